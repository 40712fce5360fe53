// Patterns: what stands most often at each of the eleven positions around
// the search word (L5 .. R5, line positions 45 .. 55). Row i holds in every
// column the i-th most frequent word at that column's position, with its
// frequency; the columns are independent of each other (list type 14, a
// younger list of the concordance list).
//
// A word counts at a position when it is at least the minimum length long
// (the same rule as for collocates), reaches the minimum frequency and, when
// the stop list is in use, is not in it. Lines are upper-cased first unless
// collocates are case-sensitive. In a right-to-left language column c shows
// position 55 - c, and setting a column's word changes that same position.
//
// Row stream (little-endian; words in the runtime string form, UTF-16 when
// the concordance list's text format is 4, else 8-bit in the holder's code
// page): 11 x int32 frequencies, 11 words (positions 45 .. 55), and from list
// version 11 on int32 search-word number.
#pragma once
#include <array>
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
struct TPatternCount;
// Owns a count under way (its type is complete only where it counts).
struct TPatternCountEnd {
  void operator()(TPatternCount* run) const;
};
using TPatternCountPtr = std::unique_ptr<TPatternCount, TPatternCountEnd>;

constexpr int32_t kPatternGridKind = 3;
constexpr int32_t kPatternStreamVersion = 11;
constexpr int32_t kPatternColumns = 11;

#pragma pack(push, 1)
// A pattern row as the record lays it out; the words are held beside the
// record in the row, the pointer fields are 0.
struct TPatternEntryRec {
  int32_t freqs[kPatternColumns];  // column k: position 45 + k
  uint32_t words[kPatternColumns];
  int32_t sw_number;
};
#pragma pack(pop)
static_assert(sizeof(TPatternEntryRec) == 92);
static_assert(offsetof(TPatternEntryRec, words) == 44);
static_assert(offsetof(TPatternEntryRec, sw_number) == 88);

// A pattern row with its words.
struct TPatternData {
  std::array<int32_t, kPatternColumns> freqs{};
  std::array<std::u16string, kPatternColumns> words;
  int32_t sw_number = 0;
};

// A word and its frequency at one position.
struct TPatternTreeRec {
  std::u16string w;
  int32_t freq = 0;
};

// Highest frequency first: -1 when a's is larger, 1 when b's, 0 when equal.
// Yields to the host first.
int ComparePatternFrequency(const TPatternTreeRec& a, const TPatternTreeRec& b);

inline int32_t PatternColumnToPosition(int32_t c) { return 45 + c; }
inline int32_t PatternColumnToPositionReversed(int32_t c) { return 55 - c; }
// 1 for a language written right to left, else 0.
int32_t BiDiModeFromLCID(uint32_t lcid);

struct TPatternComputeSettings {
  int32_t min_length = 1;
  int32_t min_freq = 1;
  bool case_sensitive = false;
  uint32_t lcid = 0x0409;
  // Words of the stop list in use (empty: none).
  std::vector<std::u16string> stop_words;
};
TPatternComputeSettings PatternSettingsFrom(const keelbox::TConcSettingsRec32& s, uint32_t lcid);

class TPatternEntry : public TLinesListRow {
 public:
  TPatternEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override { return words[5]; }
  // Column 0 .. 10 of the row's positions, reversed in right-to-left languages.
  std::u16string GetAWordAsString(int32_t row, int32_t column) override;
  void SetAWordAsString(int32_t row, int32_t column, const std::u16string& value);
  // The position a column stands for in this row's language.
  int32_t ColumnPosition(int32_t column) const;
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  alignas(4) TPatternEntryRec data{};
  std::array<std::u16string, kPatternColumns> words;
};

class TPatternsList : public TCVYoungerSister, public rt::TWordCloudData {
 public:
  TPatternsList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                rt::TListSignature signature = rt::TListSignature{0},
                rt::TListKind ListType = rt::TListKind{kPatternListType});

  TPatternEntry* Row(int32_t i) const { return dynamic_cast<TPatternEntry*>(Get(i)); }
  TPatternData PatternData(int32_t row) const;

  // Empties the list and counts the words at positions 45 .. 55 of the live
  // lines; true when rows were made. A stop request (stop state 2 or more)
  // skips the remaining lines; what was counted becomes rows.
  bool ComputePatterns(TConcordanceList& lines, const TPatternComputeSettings& settings);
  // The same in three steps, for a walk over the lines that feeds other
  // lists too: the start (empties the list; null without lines), one line
  // read through `words` (set to that line), and the end, which makes the
  // rows.
  TPatternCountPtr StartPatterns(TConcordanceList& lines, const TPatternComputeSettings& settings);
  void PatternsOfLine(TPatternCount& run, const TConcordEntryRec& line, TLineWordSource& words);
  bool FinishPatterns(TPatternCount& run);

  // The word column of the cloud (1 .. 11).
  int32_t cloud_word_column = 6;

  // The list's columns: caption, kind, sort kind and cells of each.
  static const rt::TColumnTable& StandardColumns();

  // ---- overrides ----
  bool CloudDataNeedsSorting() override { return true; }
  // Kept beside the table: a word cell also carries the frequency of the
  // word it shows.
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  rt::TCloudDatum GetOneCloudDatum(int32_t index);
  rt::TCloudDatum GetNextCloudDatum() override;
  void Remove(int32_t index) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  // Rows keep their stored order: row i holds the i-th word of every column.
  rt::Status ReadFromStream(platform::Stream& s) override;

 protected:
  int64_t MinRowStreamBytes() const override { return 44; }
};

}  // namespace cv
