// Key-word links and link clusters, made from the key-word plot.
//
// Two plotted key words co-occur when a position of one lies between the
// minimum and the maximum link distance (in words, both included) of a
// position of the other in the same text (a merged plot list holds the
// plots of several texts). Each plotted word with few enough positions gets a
// link row listing the later plot rows it co-occurs with most often; every
// co-occurrence also counts a two-word cluster text, and the frequent ones
// become rows of the cluster list.
//
// Cluster text of words A and B (A at the smaller position) at distance d:
//   d = 1   "A B"
//   d > 1   "A [" + (d - 1) full stops + "] B"     ("A [..] B" at 3)
//   d = 0   "A [] B"  (two key words found at one place)
// As a concordance search word each full stop becomes a wildcard word:
// "A [..] B" gives "A * * B".
//
// A linked word is the number of its plot row (wd_entry_number), which
// stays with the row whatever order the plot list is in. A merge makes a
// number that names no row (the row was taken out) name none for good, in
// both holders, before the other's rows are numbered after this one's.
//
// Link row stream: int32 minus the hits, the word (runtime string form,
// UTF-16 when the list's text format is 4), int32 n, then n pairs of int32
// (plot row number from 1, count). Rows saved beside a plot list older than
// 22 have n row numbers followed, when the stored hits is negative, by n
// counts; their linked words are dropped on reading, as the plot rows they
// name were not numbered reliably.
// Cluster row stream: the cluster text (UTF-16 runtime string), int32 count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cvm/work_base.h"
#include "platform/stream.h"

namespace cv {

class TKWPlotList;

#pragma pack(push, 1)
struct TKWLinkEntryLinkedInfoRec {
  int32_t link_wordtype_nums_1based;
  int32_t freq;
};
#pragma pack(pop)
static_assert(sizeof(TKWLinkEntryLinkedInfoRec) == 8);
static_assert(offsetof(TKWLinkEntryLinkedInfoRec, freq) == 4);

struct TKWLink_entry_rec {
  int32_t hits = 0;
  std::u16string w;
  std::vector<TKWLinkEntryLinkedInfoRec> linked_words_info;  // strongest first
};

struct TKWLinkClusterRec {
  std::u16string cluster;
  int32_t freq = 0;
};

class TKWLinkList;

class TKWLinkEntry : public rt::TCVBaseListObject {
 public:
  TKWLinkEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  TKWLinkEntry(rt::TCVBaseDataClass* AParent, TKWLink_entry_rec d);

  void ZeroTheDataRec() override { data = TKWLink_entry_rec(); }
  void ConvertEntryToUnicode(uint32_t cp) override;
  float GetAValueAsSingle(int32_t rownum, int32_t ColNum);
  std::u16string GetAWordAsString(int32_t, int32_t col) override {
    return col == 1 ? data.w : std::u16string();
  }
  void SetAWordAsString(int32_t col, const std::u16string& value);
  std::u16string MainWordOnly() const override { return data.w; }
  void SetMainWord(const std::u16string& word) override { data.w = word; }
  int32_t MainWordFrequency() const override { return data.hits; }
  int32_t MainWordLength() const override { return static_cast<int32_t>(data.w.size()); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TKWLink_entry_rec data;
};

class TKWLinkClusterEntry : public rt::TCVBaseListObject {
 public:
  TKWLinkClusterEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  TKWLinkClusterEntry(rt::TCVBaseDataClass* AParent, TKWLinkClusterRec d);

  void ZeroTheDataRec() override { data = TKWLinkClusterRec(); }
  std::u16string GetAWordAsString(int32_t, int32_t col) override {
    return col == 1 ? data.cluster : std::u16string();
  }
  void SetAWordAsString(int32_t col, const std::u16string& value) {
    if (col == 1) data.cluster = value;
  }
  std::u16string MainWordOnly() const override { return data.cluster; }
  void SetMainWord(const std::u16string& word) override { data.cluster = word; }
  int32_t MainWordFrequency() const override { return data.freq; }
  int32_t MainWordLength() const override { return static_cast<int32_t>(data.cluster.size()); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TKWLinkClusterRec data;
};

class TKWLinkList : public TCVYoungerSister {
 public:
  TKWLinkList(TCVBaseHolder* APatrao, TCVEldestSister* AElder, TKWPlotList* aPlots,
              rt::TListSignature signature);

  TKWLinkEntry* Row(int32_t i) const;
  TKWLink_entry_rec LinkData(int32_t ARow) const;
  // The words of the plot rows a link row names, joined with ",".
  std::u16string LinkedWordsText(int32_t ARow) const;
  // Raises by `by` every linked number that names a row of the plot list;
  // a number that names none becomes 0 (it still names none). Run before
  // the plot list's rows are numbered again (a merge).
  void ShiftLinkedNumbers(int32_t by);

  // The list's columns: caption, kind, sort and cell of each; the columns
  // past them are set columns.
  static const rt::TColumnTable& StandardColumns();
  // Columns past the standard ones show their set's colour too, with a
  // heading or before they have one.
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;

  rt::Status ReadFromStream(platform::Stream& s) override;
  void SetSortSettingsToDefault(bool clearing) override;

  TKWPlotList* fPlots = nullptr;  // not owned
  bool links_limit_reached = false;

 protected:
  int64_t MinRowStreamBytes() const override { return 12; }
};

class TKWClusterList : public TCVYoungerSister {
 public:
  TKWClusterList(TCVBaseHolder* APatrao, TCVEldestSister* AElder, rt::TListSignature signature);

  TKWLinkClusterEntry* Row(int32_t i) const;
  TKWLinkClusterRec ClusterData(int32_t ARow) const;
  static std::u16string ClusterFormattedByDistance(const std::u16string& chunk1, const std::u16string& chunk2,
                                                   int32_t distance);
  static std::u16string ClusterAsConcordanceSW(const std::u16string& cluster);

  // The list's columns: caption, kind, sort and cell of each; the columns
  // past them are set columns.
  static const rt::TColumnTable& StandardColumns();
  // Columns past the standard ones show their set's colour too, with a
  // heading or before they have one.
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;

  void SetSortAlphAscending() override;
  void SetSortSettingsToDefault(bool clearing) override;

 protected:
  int64_t MinRowStreamBytes() const override { return 8; }
};

}  // namespace cv
