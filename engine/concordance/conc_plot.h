// The concordance plot: one row per text and search word with accepted lines,
// one mark per line at the hit's word number in its text, and an overall row
// that gathers every mark scaled to the length of the largest text.
//
// Row stream: the 52 fixed bytes of TVersion21PlotEntryRec, the file name and
// the search word (runtime string form), then the mark list's stream. Lists
// before version 21 hold no search word; before version 15 a row is 12 bytes
// (dispersion, hits, words; negative words: 8 more bytes, the file and
// search-word numbers), then the file name, an 8-bit short string before
// version 12.
// List stream: the result-list stream, the overall row (from version 16), then
// the holder's 60-byte plot settings (from version 22).
//
// After a list is read, RebuildOverallPlot makes the overall row as a
// computation would: each text's words count once, one search word gives the
// label "word (overall)", and the row is shown when there are several texts
// or search words.
#pragma once
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/hit_sink.h"
#include "engine/concordance/plot_list_base.h"
#include "engine/cvm/list_types.h"
#include "platform/stream.h"

namespace cv {

class TConcordanceList;
class TConcordFilenamelist;

constexpr int32_t kPlotGridKind = 2;
constexpr int32_t kPlotStreamVersion = 22;
constexpr int32_t kPlotColumn = 6;

#pragma pack(push, 1)
struct TVersion21PlotStoredRec {
  float dispersion_value;
  int32_t divisions;
  int32_t hits;
  int32_t words_in_file;
  int32_t plot_file_number;         // 1-based; -1 overall or unknown
  int32_t plot_search_word_number;  // 0-based; -1 overall or unknown
  uint8_t spare[24];
  uint8_t IsOverallEntryRec;
  uint8_t spareB2, spareB3, spareB4;
};
#pragma pack(pop)
static_assert(sizeof(TVersion21PlotStoredRec) == 52);
static_assert(offsetof(TVersion21PlotStoredRec, divisions) == 4);
static_assert(offsetof(TVersion21PlotStoredRec, hits) == 8);
static_assert(offsetof(TVersion21PlotStoredRec, words_in_file) == 12);
static_assert(offsetof(TVersion21PlotStoredRec, plot_file_number) == 16);
static_assert(offsetof(TVersion21PlotStoredRec, plot_search_word_number) == 20);
static_assert(offsetof(TVersion21PlotStoredRec, spare) == 24);
static_assert(offsetof(TVersion21PlotStoredRec, IsOverallEntryRec) == 48);

struct TVersion21PlotEntryRec : TVersion21PlotStoredRec {
  TVersion21PlotEntryRec() : TVersion21PlotStoredRec{} {}
  std::u16string plot_filename;  // no folder, no extension; the overall row's label
  std::u16string plot_sw_string;
  std::shared_ptr<TGeneralPlotDataList> general_PlotEntryList;  // the row's marks
};

class TConcordancePlotEntry : public TConcOrKWPlotEntry {
 public:
  TConcordancePlotEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  TConcordancePlotEntry(rt::TCVBaseDataClass* AParent, TVersion21PlotEntryRec d, bool IsOverall);

  void ZeroTheDataRec() override;
  TGeneralPlotDataList* GetPlotPositions() override { return data.general_PlotEntryList.get(); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  std::u16string MainWordOnly() const override { return data.plot_filename; }
  // Empties the marks (keeping the list), the fixed bytes and the strings.
  void Clear();

  TVersion21PlotEntryRec data;
};

// The plain form of a text's name: no folder, no extension.
std::u16string PlotFilename(const std::u16string& full_name);

// The hits of a concordance search that keeps only their places, for a
// plot made without concordance lines: per hit its text, search word and
// word number, in the order the lines would have been added. While the plot
// may still give its marks contexts (contexts wanted and no more hits than
// the most lines with contexts), each hit also keeps the characters around
// its line's midpoint; once the hits are past that number for good, the
// contexts are dropped and no more are kept.
class TConcordHitPositions : public THitSink {
 public:
  // context_chars 0: no contexts wanted.
  TConcordHitPositions(int32_t context_chars, int32_t context_max_hits)
      : context_chars_(std::max(context_chars, 0)), context_max_hits_(context_max_hits) {}

  int32_t Count() const override { return static_cast<int32_t>(hits_.size()); }
  const TConcordHit& Hit(int32_t i) const { return hits_[static_cast<size_t>(i)]; }
  // The hit's context; empty once contexts were dropped.
  std::u16string Context(int32_t i) const;
  // Whether the next hit is to keep its context, and of how many characters.
  bool KeepsContexts() const { return context_chars_ > 0; }
  int32_t ContextChars() const { return context_chars_; }
  // Room for this many hits (a hint: more may come).
  void Reserve(int64_t hits) { hits_.reserve(static_cast<size_t>(std::clamp<int64_t>(hits, 0, INT32_MAX))); }
  // `context` is ignored unless contexts are kept.
  void Add(const TConcordHit& hit, std::u16string context);

  // ---- as a search's sink: a hit's line gives its context ----
  bool NeedsLine() const override { return KeepsContexts(); }
  bool Take(const TConcordHit& hit, TConcordEntryRec* line) override;
  std::optional<int32_t> WordNum(int32_t i) const override { return Hit(i).word_num; }
  void RemoveFrom(int32_t first, const std::vector<bool>& drop) override;
  // Past the most hits with contexts, the contexts are dropped for good.
  void Settle() override;

 private:
  int32_t context_chars_;
  int32_t context_max_hits_;
  std::vector<TConcordHit> hits_;
  std::vector<std::u16string> contexts_;
};

class TConcPlotList : public TCVPlottingList {
 public:
  TConcPlotList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, rt::TListSignature signature = {0});

  // The list's columns: N and the file with its search word have standard
  // headings; the numbers and the plot after them are named by the host;
  // every column past the plot shows the row's set as a number.
  static const rt::TColumnTable& StandardColumns();

  TConcordancePlotEntry* Row(int32_t i) const;
  TConcordancePlotEntry& Overall() { return *Overall_PlotEntry; }

  // Fills the list from concordance lines: texts from the file list, plain
  // search words, at least 2 segments. False when there are no texts or no
  // lines; std::runtime_error when there are no search words.
  bool ComputePlot(TConcordanceList& lines, TConcordFilenamelist& texts,
                   const std::vector<std::u16string>& sws, int32_t segments);
  // The same from the hits of a search that kept only their places: the
  // rows and marks the lines of those hits would give. Without
  // `overall_marks` the overall row gets its figures but no marks (for a
  // caller that makes an overall row of its own).
  bool ComputePlot(const TConcordHitPositions& hits, TConcordFilenamelist& texts,
                   const std::vector<std::u16string>& sws, int32_t segments, bool overall_marks = true);
  // False when a row's mark does not scale to a word number (a damaged list).
  bool RebuildOverallPlot();

  TVersion21PlotEntryRec CPlotDatum(int32_t ARow);
  TGeneralPlotDataList* PlotPositionsOfRow(int32_t ARow) override;
  std::u16string FilenameWithSW(const TVersion21PlotEntryRec& d);
  int32_t GetEntryWhoseMainWordIs(const std::u16string& wd) override;
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  int32_t OverallCount(rt::TGrid_alternatives) override { return overall_row_wanted ? 1 : 0; }
  int32_t Converted_Freq_Overall(int32_t i, rt::TGrid_alternatives g) override {
    return std::max(0, i - OverallCount(g));
  }
  TPlotGridCell PlotCell(int32_t ARow);
  void Remove(int32_t i) override;
  std::vector<std::u16string> SearchWordsAsStringlist() override;
  void SetSelectedSortDataTo(const std::u16string& aname);
  int32_t SelectedRow() const { return selected_row_; }

  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortSettingsToDefault(bool clearing) override;
  void SetSortAlphAscending() override;

  rt::Status SaveToStream(platform::Stream& s) override;
  rt::Status ReadFromStream(platform::Stream& s) override;

  bool overall_row_wanted = false;
  int32_t words_in_all_relevant_files = 0;
  int32_t words_in_largest_file = 0;
  // The holder's switch: labels and rows put the file before the search word.
  bool plot_files_before_sws = false;
  // The holder's search words, for labels of lists before version 21.
  std::vector<std::u16string> holder_search_words;

 protected:
  int64_t MinRowStreamBytes() const override { return 12 + 4 + 4; }
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  // The value the plot column sorts on (the sort preferences' measure).
  double PlotMeasure(const TConcordancePlotEntry& row) const;
  // Both ComputePlots: hit i of n (false when it is left out, as a deleted
  // line is) and, when the marks carry contexts, its context of `chars`.
  using THitOfPlot = std::function<bool(int32_t i, TConcordHit& hit)>;
  using TContextOfHit = std::function<std::u16string(int32_t i, int32_t chars)>;
  bool ComputePlotOfHits(int32_t n, const THitOfPlot& hit_of, const TContextOfHit& context_of,
                         TConcordFilenamelist& texts, const std::vector<std::u16string>& sws,
                         int32_t segments, bool overall_marks);
  std::unique_ptr<TConcordancePlotEntry> Overall_PlotEntry;
  int32_t selected_row_ = -1;
};

}  // namespace cv
