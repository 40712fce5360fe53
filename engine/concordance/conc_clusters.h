// Concordance clusters: the runs of consecutive words (n-grams of the chosen
// sizes) that recur in the concordance lines inside a window of positions
// around the search word, one row per cluster (list type 13, a younger list
// of the concordance list).
//
// Counting: for every live line, every start position p of the window and
// every size n, the words p .. p+n-1 form a cluster when each position holds
// a word, the run lies inside the window (both ends included: with 5 and 5
// the window is 45..55, as for patterns and collocates), and no word but the
// last is followed by a boundary at or above the stop level (stop level 0:
// no boundary stops a cluster, as for collocates). Texts are joined by single
// blanks; lines are upper-cased first unless collocates are case-sensitive.
//
// Related clusters: when sizes differ, a cluster of fewer words is related to
// one of more words that holds it as whole words ("of the" is in "end of the
// day", not in "of theirs"); each keeps the other as an item "text<TAB>freq",
// items joined by "," in row order (highest frequency first), each once.
//
// Row stream (little-endian; texts in the runtime string form, UTF-16 when
// the concordance list's text format is 4, else 8-bit in the holder's code
// page):
//   int32 frequency, text cluster, [list version >= 11: int32 length,
//   text related line]
// A related line without a TAB is of the older form "text (12),other (3)"
// and is read as "text<TAB>12,other<TAB>3". The list stream is the result
// list's, written as version 11 at least.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/concord_list.h"
#include "engine/concordance/lines_list_row.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"

namespace keelbox {
struct TConcSettingsRec32;
}

namespace cv {

class TLineWordSource;
struct TClusterCount;
// Owns a count under way (its type is complete only where it counts).
struct TClusterCountEnd {
  void operator()(TClusterCount* run) const;
};
using TClusterCountPtr = std::unique_ptr<TClusterCount, TClusterCountEnd>;

constexpr int32_t kClusterGridKind = 1;
constexpr int32_t kClusterStreamVersion = 11;

#pragma pack(push, 1)
// One cluster as the row record lays it out; the two texts are held beside
// the record in the row, the pointer fields are 0.
struct TClusterEntryRec {
  int32_t frequency;
  int32_t cluster_length;
  uint32_t line;
  uint32_t related_line;
};
#pragma pack(pop)
static_assert(sizeof(TClusterEntryRec) == 16);
static_assert(offsetof(TClusterEntryRec, cluster_length) == 4);
static_assert(offsetof(TClusterEntryRec, line) == 8);
static_assert(offsetof(TClusterEntryRec, related_line) == 12);

// A cluster with its texts.
struct TClusterData {
  int32_t frequency = 0;
  int32_t cluster_length = 0;
  std::u16string line;
  std::u16string related_line;
};

// Highest frequency first: -1 when a's is larger, 1 when b's, 0 when equal.
// Yields to the host first.
int CompareClusterFrequency(const TClusterData& a, const TClusterData& b);

// Gives the line copy its own text, upper-cased by the language unless case
// counts, and answers its length (0 for a line without text). Yields once.
int32_t PreparedLineLength(TConcordEntryRec& copy, bool case_sensitive, uint32_t lcid);

// "a b<TAB>3,c<TAB>12" -> "a b (3),c (12)".
std::u16string TabbedNumbersToBracketedNumbers(const std::u16string& s);
// The older bracket form "a b (3),c (12)" -> "a b<TAB>3,c<TAB>12"; a text
// with no bracketed number at its end stays as it is.
std::u16string BracketedNumbersToTabbed(const std::u16string& s);
// Whether text holds part as whole blank-separated words.
bool HoldsAsWholeWords(const std::u16string& text, const std::u16string& part);

// What a cluster computation takes from the concordance settings.
struct TClusterComputeSettings {
  int32_t n_min = 2, n_max = 3;
  int32_t to_left = 5, to_right = 5;
  int32_t min_freq = 2;
  uint8_t stop_at = 0;
  bool case_sensitive = false;
  uint32_t lcid = 0x0409;
};
TClusterComputeSettings ClusterSettingsFrom(const keelbox::TConcSettingsRec32& s, uint32_t lcid);

class TConcordanceClusterEntry : public TLinesListRow {
 public:
  TConcordanceClusterEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override { return line; }
  int32_t MainWordFrequency() const override { return data.frequency; }
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  void SetAWordAsString(int32_t row, int32_t col, const std::u16string& value);
  float GetAValueAsSingle(int32_t row, int32_t col);
  const char16_t* MainWordAsPointer() const { return line.c_str(); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  alignas(4) TClusterEntryRec data{};
  std::u16string line;
  std::u16string related_line;
};

class TConcordanceClusterList : public TCVYoungerSister, public rt::TWordCloudData {
 public:
  TConcordanceClusterList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                          rt::TListSignature signature = rt::TListSignature{0},
                          rt::TListKind ListType = rt::TListKind{kClusterListType},
                          rt::TGridKind AGridKind = rt::TGridKind{kClusterGridKind});
  // A run's clusters may be hundreds of thousands: they go with yields.
  ~TConcordanceClusterList() override;

  TConcordanceClusterEntry* Row(int32_t i) const { return dynamic_cast<TConcordanceClusterEntry*>(Get(i)); }
  TClusterData ClusterData(int32_t row) const;

  // Empties the list and counts the clusters of the live lines of `lines`;
  // true when rows were made. A stop request (stop state 2 or more) skips the
  // remaining lines and leaves the list empty: the count is freed, unsorted.
  // Related clusters are linked only when the sizes differ and no stop is
  // requested.
  bool ComputeClusters(TConcordanceList& lines, const TClusterComputeSettings& settings);
  // The same in three steps, for a walk over the lines that feeds other
  // lists too: the start (empties the list; null without lines), one line
  // read through `words` (set to that line), and the end, which makes the
  // rows.
  TClusterCountPtr StartClusters(TConcordanceList& lines, const TClusterComputeSettings& settings);
  void ClustersOfLine(TClusterCount& run, const TConcordEntryRec& line, TLineWordSource& words);
  bool FinishClusters(TClusterCount& run);
  // Every row's length from its text: 1 + the blanks in the trimmed text.
  void SetClusterLengths();

  int32_t max_clusters_found = 0;

  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();

  // ---- overrides ----
  bool CloudDataNeedsSorting() override { return false; }
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  rt::TCloudDatum GetNextCloudDatum() override;
  void Remove(int32_t index) override;
  void SetSortSettingsToDefault(bool clearing) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  int32_t Find_Word(const std::u16string& w) override;
  using TCVYoungerSister::Find_Word;

 protected:
  int64_t MinRowStreamBytes() const override { return 4 + 4; }

 private:
  void LinkRelatedClusters(std::vector<TClusterData*>& items, int32_t n_min, int32_t n_max);
};

}  // namespace cv
