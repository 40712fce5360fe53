// The concordance list: one row (TConcordanceEntry) per concordance line,
// the eldest list of a concordance holder (list type 10, grid kind 0).
//
// Sort kinds (each of three sort levels holds one):
//   0-10  the word at a line position: 0 the hit, 1-5 L1-L5, 6-10 R1-R5
//         (collation of the holder's language, case by the process-wide
//         compare flags)
//   11 first context word (ordinal)    12 set-column text   13 file name
//   14 text date        15 tag context     16 tag distance    17 per cent
//   18 word number      19/21/23/25 sentence/paragraph/heading/section
//   20/22/24/26 place in that unit as a percentage
//   27 mean word rank   28 highlight count  29 whole line     30 byte position
// A sort computes each line's key once per level (collation sort keys for
// texts) and sorts stably on the keys, so lines equal on every level keep
// their order. A line's text is named through the file list's order table,
// so sorting the file list does not change which text a line names.
//
// Stream: the result-list stream with each line's stream, then 192 bytes of
// colours (left out in lists read in the old line layout). A list read
// without percentages gets them from the word numbers and the texts' word
// counts.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/concordance/conc_display_export.h"
#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/concord_base.h"
#include "engine/cvm/list_export.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"
#include "runtime/process_state.h"

namespace cv {

constexpr int32_t kConcordanceGridKind = 0;
constexpr int32_t kConcordListStreamVersion = 25;
constexpr uint8_t kNoSortKind = 255;
constexpr int32_t kMergeNumberOffset = 536870911;
// The sort kind of a column that does not sort (the row number, columns past
// the standard ones), and the concordance column's kind without settings.
constexpr int32_t kNotSortingColumn = -999;
constexpr int32_t kDefaultLineSort = 6;

// The line position a word sort kind (0..10) stands for.
uint8_t SortSpanFromSort(uint8_t kind);

struct TConcordanceHighlightRec {
  bool active = false;
  bool all = false;
  bool only_left = false;
  bool only_right = false;
  int32_t sw_number = 0;
  int32_t instances = 0;
  std::u16string colloc_w;
  uint8_t span_pos = 0;
};

// The word at a line position with its tag and lemma headword.
struct TWordAtPosition {
  int32_t tag_number = 0;
  std::u16string word;
  std::u16string tag_text;
  bool headword = false;
};

// Where the word at a line position lies before its trailing non-letters
// are cut: [start, end) of the line, with the tag before it.
struct TWordBounds {
  int32_t start = 0, end = 0;
  int32_t tag_number = 0;
};

class TConcordanceList : public TCVEldestSister,
                         public TConcordLineOwner,
                         public TExportCellSource,
                         public rt::TTimelineSource {
 public:
  TConcordanceList(rt::TCVBaseHolder* APatrao,
                   rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TConcordanceEntry>,
                   rt::TListSignature signature = rt::TListSignature{0},
                   rt::TListKind ListType = rt::TListKind{kConcordanceListType},
                   rt::TGridKind AGridKind = rt::TGridKind{kConcordanceGridKind});
  ~TConcordanceList() override;
  // Frees every line (with paced yields, as the list's destruction does).
  void Clear();
  // Every line taken out unfreed, the list left empty as Clear leaves it.
  std::vector<rt::TCVRowPtr> TakeLines() { return TakeAllRows(); }

  TConcordanceEntry* Row(int32_t i) const { return static_cast<TConcordanceEntry*>(Get(i)); }
  // The holder's services; the cross-cast is made once per holder, as the
  // derived lists ask for it for every word of every line.
  TConcordHolderServices* Services() const {
    if (services_of_ != Patrao) {
      services_ = dynamic_cast<TConcordHolderServices*>(Patrao);
      services_of_ = Patrao;
    }
    return services_;
  }

  // The stored line of a row (null when none), read again from its source
  // text first when asked and the line is shorter than 5000 characters; the
  // re-read line is taken only when its hit is the stored hit.
  const TConcordEntryRec* ConcordData(int32_t ARow, bool re_reading_from_source);
  // With `upper` (an upper-case table, UpperCaseTableFor) the line is read
  // as though upper-cased through it first: the same word as the line's
  // upper-cased copy gives, without copying or upper-casing the whole line.
  TWordAtPosition WordAtPosition(const TConcordEntryRec& rec, int32_t position, int32_t limit,
                                 const char16_t* upper = nullptr);
  // WordAtPosition in two steps, for reading a position once and taking
  // its word in more than one case: where the word lies (false when the
  // position has none), then the word from there, read through `upper`
  // when given (out's strings keep their storage from call to call).
  bool WordBounds(const TConcordEntryRec& rec, int32_t position, int32_t limit, TWordBounds& out) const;
  void WordFromBounds(const TConcordEntryRec& rec, int32_t position, const TWordBounds& bounds,
                      const char16_t* upper, TWordAtPosition& out);
  int32_t HighlightCount(TConcordanceEntry& line);
  // Whether the lines (or `taken` hits, where a search keeps hits without
  // lines) reach the planned searches times `wanted`.
  bool EnoughLinesFound(int32_t wanted) const { return EnoughLinesFound(wanted, EntryCount()); }
  bool EnoughLinesFound(int32_t wanted, int64_t taken) const;
  void ClearHighlightRec() { HighlightRec = TConcordanceHighlightRec{}; }
  void ClearHighlightCollocFreqs();
  void ChangeTagColours(const std::vector<TStoredTagRec>& colours);
  void CompleteResort(uint32_t newLCID, int32_t TrueCol);
  void CompleteResort(int32_t TrueCol);
  int32_t HeaderColumnFromConcSort(int32_t AConcSort) const;
  // The column that stands for the default main sort (on R1).
  int32_t DefaultMainSortColumn() const { return -5; }
  void Set2ConcSorts(int32_t one, int32_t two, int32_t max_sort);
  void Set3ConcSorts(int32_t one, int32_t two, int32_t three, int32_t max_sort);
  void TryToSetCaseSensitive();
  void RebuildFilenameFilenumbersFromConcLines(TConcordFilenamelist* Afnamelist);

  // ---- overrides ----
  int32_t Add(rt::TCVRowPtr AObject) override;
  void DoASort(int32_t ATrueCol, int32_t start, int32_t finish) override;
  int32_t HeaderColumnToSortNeeded(int32_t index, int32_t ATrueCol) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  std::vector<std::u16string> SearchWordsAsStringlist() override;
  bool Set1Sort(int32_t index, int32_t ColumnPressed, int32_t Toggle) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  void SetSortAlphAscending() override;
  void SetSortSettingsToDefault(bool clearing) override;
  // ---- timeline source ----
  bool OKtoAddTimelineEntry(int32_t index) override;
  int32_t TimelineDataNumber(int32_t index) override;
  double TextualDateAndTime(int32_t index) override;
  int32_t TimelineWordCount(int32_t) override { return 0; }
  std::u16string TimelineSearchword(int32_t) override { return {}; }

  int CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) override;
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  int32_t Find_Word(const std::u16string& w) override;
  using TCVEldestSister::Find_Word;
  bool MergeWith(rt::TCVSister* Another) override;

  // ---- what the lines' streams need ----
  TConcordLineReadContext BeginLineRead() override;
  void EndLineRead(const TConcordLineReadContext& ctx) override;
  bool LinesInUnicode() override { return GetTextFormat() == rt::kTextFormatUnicode; }
  uint32_t LinesCodePage() override { return Patrao ? Patrao->CodePage() : 0; }

  // ---- display and export (conc_display_export.cpp) ----
  // Lays row out into cell: false when the line has no text.
  bool BuildDisplayedLine(int32_t row, TConcLineCell& cell, uint8_t DisplayOptions, uint8_t HideOptions,
                          uint8_t Blanking);
  // The laid-out text cut to the width of the display (the export width
  // when exporting or for the status bar, else the stored line width).
  std::u16string CutToDisplayWidth(const std::u16string& text, bool for_statusbar) const;
  // The sentence view: blanks what precedes the search word's sentence and
  // cuts what follows it; the 1-based start of the sentence, or -1.
  int32_t CutToSentence(std::u16string& text, int32_t midpoint1);
  // The tag-string view (see tag_string_only_on and _off).
  void TagStringView(std::u16string& text, int32_t midpoint1) const;
  // The list's columns: caption, kind, sort kind and cell of each.
  static const rt::TColumnTable& StandardColumns();
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  bool ExportCells(int32_t row, int32_t list_row, bool all_fields, TGridDataArrayRec& out) override;
  bool ExportConcLineToExcel(TListExporter& exporter, const TGrid_data_rec& cell, int32_t row,
                             int32_t col) override;
  // The whole concordance, one word position per column, as a spreadsheet
  // (".xls" or ".xlsx" exactly) or as tab-separated UTF-16 text with a
  // byte-order mark; false for an empty concordance or a failed write.
  bool ExportedInColumnsTo(const std::u16string& aFname);

  // Writes marks into the source texts at the hits (mark_source_texts.cpp):
  // how 1 each line's set-column text (with the initials when given), how 2
  // the words of multi-word hits joined by the first character of SW_char
  // (marked when dated or with initials). Later hits of a changed text move
  // with it. Answers the marks inserted; how 0 runs the framework's marking.
  int32_t ModifySourceTexts(uint8_t how, const std::u16string& SW_char, const std::u16string& initials,
                            bool dated);
  using TCVEldestSister::ModifySourceTexts;

  std::vector<TSortAndTagMergedRec> SortAndTagPosList;
  TConcordEntryRec last_ConcordEntryRec;
  // Widths: the export width (0: the line's), and whether it is in force.
  int32_t conc_characters_to_export = 0;
  bool use_export_width = false;
  // Set while the list is saved as plain text: markers go into the lines.
  bool saving_as_plain_text = false;
  std::u16string context_word_marker, search_word_marker;
  // Puts the two markers into a laid-out line (search word at sw_start,
  // 1-based); sw_pos, a place in the same text, moves with them.
  void InsertPlainTextMarkers(std::u16string& text, int32_t sw_start, int32_t& sw_pos) const;
  // The end-of-sentence marker of the text settings; automatic or empty:
  // "!", "." and "?" end sentences.
  std::u16string sentence_end_marker;
  bool sentence_end_automatic = true;
  // Export colours (0xRRGGBB): tags, the search word, sort levels 0..2.
  uint32_t tag_colour = 0x808080, search_word_colour = 0x0000FF;
  uint32_t sort_colours[3] = {0xFF0000, 0x008000, 0x800080};
  bool export_in_separate_columns = false;

  std::u16string tag_string_only_on, tag_string_only_off;
  std::array<TSortInfoRec, kLinePositions> Srt_Pos_info{};
  int32_t fsearch_words_to_seek = 1;
  int32_t fFattest_hit = 0;
  uint8_t fcurrentsort_span = kHitPosition;
  std::array<uint8_t, 192> fSpare_colours{};
  bool fHasTagFileData = false;
  TConcordFilenameEntry* current_ConcFileEntry = nullptr;  // not owned
  const TConcordanceEntry* last_ConcordEntry = nullptr;    // not owned
  TConcordanceHighlightRec HighlightRec;
  bool Dud_CNC_Filenames_found = false;
  bool releia_arquivo = false;
  bool sw_limit_reached = false;
  std::vector<int32_t> sws_found_counter;

 protected:
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  mutable rt::TCVBaseHolder* services_of_ = nullptr;
  mutable TConcordHolderServices* services_ = nullptr;
  // A line's sort key of one kind.
  struct Key {
    int64_t i = 0;
    double f = 0;
    std::string bytes;
  };
  Key KeyOf(TConcordanceEntry* line, uint8_t kind);
  int CompareKeys(uint8_t kind, const Key& a, const Key& b) const;
  std::u16string WordAt(const TConcordEntryRec& rec, int32_t pos) const;
  std::u16string LineFileName(const TConcordEntryRec& rec) const;
  bool CaseSensitiveWords() const { return rt::my_default_sort() == 0; }

  bool old_layout_met_ = false;  // without a holder
};

}  // namespace cv
