// Collocates of a concordance: every word that stands within the collocate
// horizons of the hit in the live concordance lines, counted per position
// from the left horizon to the right one, with its totals, the number of
// texts it came from and, once computed, eleven association values.
//
// One row (TCollocateEntry) per collocate, tag and search word; one row per
// collocate and tag when search words are merged (sw_number -2). The hit
// itself is counted at position 50 like any other word of the span; a
// lemmatised hit gives a row with sw_number -99 that no minimum removes.
//
// Columns (true columns): 0 N, 1 word, 2 search word, 3..13 association
// values of kinds 0..10, 14 set, 15 texts, 16 total, 17 left, 18 right, then
// one column per span position (19 is the left slot). Numeric columns sort
// highest first when a level ascends.
//
// Row stream (little-endian): bytes 0-27 of the record, the 20-byte lemma
// block, bytes 72-271; word, prefix, suffix and search word as strings of
// the list's text format; int32 n and n int32 per-position counts; int32 n
// and n int32 lemma counts. Lists of version 10 and older, 11 and 12 are
// read in their own layouts.
//
// Counting: a hash of the collocate keys in front of the rows, the texts of
// a collocate a set; the rows are put in key order at the end. One pass over
// the lines, at most one insertion per word position of the span.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/concord_base.h"
#include "engine/concordance/context_exclusion.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"

namespace cv {

class TConcordanceList;
class TLineWordSource;
struct TCollocateCount;
// Owns a count under way (its type is complete only where it counts).
struct TCollocateCountEnd {
  void operator()(TCollocateCount* run) const;
};
using TCollocateCountPtr = std::unique_ptr<TCollocateCount, TCollocateCountEnd>;

constexpr int32_t kCollocateGridKind = 4;
constexpr int32_t kCollocListStreamVersion = 23;
constexpr int32_t kCollocStandardColumns = 19;  // columns before the per-position ones
constexpr int32_t kCollocWordColumn = 1;
constexpr int32_t kCollocSWColumn = 2;
constexpr int32_t kCollocFirstRelationColumn = 3;
constexpr int32_t kCollocSetColumn = 14;
constexpr int32_t kCollocTextsColumn = 15;
constexpr int32_t kCollocTotalColumn = 16;
constexpr int32_t kCollocLeftColumn = 17;
constexpr int32_t kCollocRightColumn = 18;
constexpr float kCollocNotApplicable = -999998.0f;
constexpr float kCollocNoColumn = -999999.0f;
constexpr int32_t kSWNumberMerged = -2;
constexpr int32_t kSWNumberLemmatisedNode = -99;
constexpr int32_t kCollocRelationships = 48;

#pragma pack(push, 1)
// The row record. The four references (bytes 28-47, 68-71) are never
// stored; in memory the row keeps its texts and arrays beside the record.
struct TCollocateEntryRec32 {
  float relationship;  // the single value of lists of version 12 and older
  int32_t max_freq;
  int32_t total;
  int32_t left_total;
  int32_t right_total;
  int32_t n_texts;
  int32_t sw_number;
  uint32_t freqs_ref;
  uint32_t word_ref;
  uint32_t prefix_ref;
  uint32_t suffix_ref;
  uint32_t search_word_ref;
  int32_t lemma_total;
  int32_t lemma_left_total;
  int32_t lemma_right_total;
  int32_t lemma_n_texts;
  int32_t lemma_max_freq;
  uint32_t lemma_freqs_ref;
  uint8_t is_lemmatised;
  uint8_t is_current_grid_row;
  uint8_t reserved[6];
  float relationships[kCollocRelationships];
};
#pragma pack(pop)
static_assert(sizeof(TCollocateEntryRec32) == 272);
static_assert(offsetof(TCollocateEntryRec32, max_freq) == 4);
static_assert(offsetof(TCollocateEntryRec32, total) == 8);
static_assert(offsetof(TCollocateEntryRec32, left_total) == 12);
static_assert(offsetof(TCollocateEntryRec32, right_total) == 16);
static_assert(offsetof(TCollocateEntryRec32, n_texts) == 20);
static_assert(offsetof(TCollocateEntryRec32, sw_number) == 24);
static_assert(offsetof(TCollocateEntryRec32, freqs_ref) == 28);
static_assert(offsetof(TCollocateEntryRec32, word_ref) == 32);
static_assert(offsetof(TCollocateEntryRec32, search_word_ref) == 44);
static_assert(offsetof(TCollocateEntryRec32, lemma_total) == 48);
static_assert(offsetof(TCollocateEntryRec32, lemma_max_freq) == 64);
static_assert(offsetof(TCollocateEntryRec32, lemma_freqs_ref) == 68);
static_assert(offsetof(TCollocateEntryRec32, is_lemmatised) == 72);
static_assert(offsetof(TCollocateEntryRec32, is_current_grid_row) == 73);
static_assert(offsetof(TCollocateEntryRec32, reserved) == 74);
static_assert(offsetof(TCollocateEntryRec32, relationships) == 80);

// A row's record with the texts and arrays it owns.
struct TCollocateData {
  TCollocateEntryRec32 rec{};
  std::vector<int32_t> freqs;        // element k: position (left slot + k)
  std::vector<int32_t> lemma_freqs;  // with the joined rows' counts
  std::u16string word;
  std::u16string prefix;  // the tag that came with the collocate
  std::u16string suffix;  // always empty
  std::u16string search_word;
};

// The collocate span (TColloc_span, the first and last line position
// counted) comes from CollocSpan, each horizon clamped to what a line holds.
int32_t CollocSpanLength(const TColloc_span& span);

// What the collocate computation needs of the concordance holder beyond the
// concordance services.
class TCollocateHolderServices {
 public:
  virtual ~TCollocateHolderServices() = default;
  // The form a word of a line is counted in: upper-cased by the holder's
  // language unless collocates are case sensitive.
  virtual std::u16string CollocateForm(const std::u16string& word) = 0;
  // True when CollocateForm reads every word through one upper-case table
  // (null: leaves it as it is), given in `table`: the words can then be read
  // from the lines in that form at once.
  virtual bool CollocateFormTable(const char16_t*& table) {
    (void)table;
    return false;
  }
  // The search-word text of a line (as the line holds it).
  virtual std::u16string SearchWordOfLine(const TConcordEntryRec& rec) = 0;
  // The stop level the store's current concordance settings give.
  virtual uint8_t CurrentCollocatesStopAt() = 0;
  // Whether words with digits count as themselves (else as "#").
  virtual bool NumbersIncluded() = 0;
  // Whether the stop list applies to collocates (the words from StopWords).
  virtual bool StopListInUse() { return false; }
  // The lemma stage at which joining runs after the count (0: none).
  virtual uint8_t LemmaJoinStage() { return 0; }
  // Texts that gave lines (the basis of text percentages).
  virtual int32_t TextsWithHits() { return 0; }
  // Whether association values have been computed (sorting on them).
  virtual bool AssociationComputed() { return false; }
  // Called when a computation of collocates ends (the work-done flag).
  virtual void SetCollocatesComputed(bool on) { (void)on; }
};

class TCollocateList;

// One collocate row.
class TCollocateEntry : public rt::TCVBaseListObject {
 public:
  TCollocateEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);

  bool IsCurrentGridRow() const { return d.rec.is_current_grid_row != 0; }
  void SetCurrentGridRow(bool on) { d.rec.is_current_grid_row = on ? 1 : 0; }
  void ZeroTheDataRec() override { d = TCollocateData{}; }
  std::u16string MainWordOnly() const override { return d.word; }
  std::u16string MainWordPrefix() const override { return d.prefix; }
  std::u16string MainWordSuffix() const override { return d.suffix; }
  void SetMainWord(const std::u16string& w) override { d.word = w; }
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  void SetAWordAsString(int32_t row, int32_t col, const std::u16string& value);
  std::u16string GetAPrefixAsString(int32_t col) const { return col == kCollocWordColumn ? d.prefix : u""; }
  std::u16string GetASuffixAsString(int32_t col) const { return col == kCollocWordColumn ? d.suffix : u""; }
  void SetAPrefixAsString(int32_t col, const std::u16string& value);
  void SetASuffixAsString(int32_t col, const std::u16string& value);
  int32_t MainWordFrequency() const override { return d.rec.total; }
  int32_t MainNTexts() const override { return d.rec.n_texts; }
  void ClearLemmaData();
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TCollocateData d;

 private:
  TCollocateList* Owner() const;
};

// Reads a row of a list of version 10 or older (sub-version: 0 plain, 1 with
// the search-word number, 2 also with the number of texts).
bool ReadCollocateEntryRec(platform::Stream& s, bool unicode, uint8_t sub_version, TCollocateData& out);

struct TCollocateSettings {
  TColloc_span setting_of_spans;
  int32_t Current_CollocFreqnum = 0;
  bool current_has_set_column = false;
  bool current_most_frequent = false;
  bool saved_relationships_computed = false;
  bool saved_relations_computed_before21_04_16 = false;
  bool spare_setting_of_showing_percentage = false;
};

// A column value of a row: number, display kind and whether it is the row's
// largest per-position value.
struct TCollocColumnValue {
  rt::TNumberDisplayAndSinglesRec number;
  bool most_frequent = false;
};

class TCollocateList : public TCVYoungerSister, public rt::TWordCloudData {
 public:
  TCollocateList(rt::TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                 rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TCollocateEntry>,
                 rt::TListSignature signature = rt::TListSignature{0},
                 rt::TListKind ListType = rt::TListKind{kCollocateListType});

  TCollocateEntry* Row(int32_t i) const { return dynamic_cast<TCollocateEntry*>(Get(i)); }
  TCollocateHolderServices* Collocs() const { return dynamic_cast<TCollocateHolderServices*>(Patrao); }
  TConcordHolderServices* Conc() const { return dynamic_cast<TConcordHolderServices*>(Patrao); }

  // Fills the list from the live lines; true when at least one row results.
  // Without lines nothing changes and the result is false.
  bool ComputeCollocates(TConcordanceList& lines);
  // The same in three steps, for a walk over the lines that feeds other
  // lists too: the start (null without lines; nothing changes then), line i
  // read through `words` (set to that line), and the end, which makes the
  // rows. The caller stops feeding lines once a stop is asked for. With
  // `read_in_form` words are read in the form they are counted in when the
  // holder's form is an upper-case table's; else (as ComputeCollocates
  // does) each is read as the line has it and then put in its form.
  TCollocateCountPtr StartCollocates(TConcordanceList& lines, bool read_in_form);
  void CollocatesOfLine(TCollocateCount& run, int32_t i, const TConcordEntryRec& line,
                        TLineWordSource& words);
  bool FinishCollocates(TCollocateCount& run);
  // The collocate span from the settings' horizons; the context span of the
  // line capture from the context horizons when the exclusion switch is on.
  bool ComputeLeftAndRightSpan();
  // A copy of the row's record, texts and arrays; all zero out of range.
  TCollocateData CollocateData(int32_t row) const;
  TCollocColumnValue CollocateColumnValue(int32_t column, int32_t row, bool lemma);
  rt::TNumberDisplayAndSinglesRec LemmaFrequencies(int32_t column, int32_t row);
  // The line position of a per-position column; 102 otherwise.
  int32_t ColToSpan(int32_t column, int32_t row, bool use_main);
  void CompleteResort(uint32_t locale, int32_t column);
  // Adds the per-position headings after the standard ones.
  void MakeHeadings();
  // Joins rows under their headwords and fills the lemma blocks.
  void CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage, bool case_sensitive,
                   bool adjusting_frequencies_and_zapping) override;
  // Shows (or hides) the association columns 3..13.
  void ShowRelationshipColumns(bool visible);

  // The list's columns: caption, kind, sort and cell of each; the per-position
  // columns are the table's beyond column.
  static const rt::TColumnTable& StandardColumns();
  // The same columns with the lemma values of a row that has joined forms.
  static const rt::TColumnTable& LemmaColumns();

  // ---- overrides ----
  bool CloudDataNeedsSorting() override;
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  rt::TCloudDatum GetNextCloudDatum() override;
  int32_t HeaderColumnToSortNeeded(int32_t level, int32_t ATrueCol) override;
  bool LemmaListFromThisList(rt::TStringList& out) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  void SetSortAlphAscending() override;
  void SetSortSettingsToDefault(bool clearing) override;
  int CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) override;

  TCollocateSettings CollocateSettings;
  // The context span of the line capture (left, right), written by
  // ComputeLeftAndRightSpan.
  TColloc_span context_span{kHitPosition, kHitPosition};
  // Distinct search-word texts that produced rows in the last computation.
  int32_t node_sw_count = 0;
  bool lemma_data_in_use = false;
  bool show_percentages = false;
  int32_t cloud_value_column = kCollocTotalColumn;
  // The relationship kind of single values in old lists.
  uint8_t old_relationship_kind = 0;
  // The collocate sub-version of old rows (from the results file).
  uint8_t collocate_sub_version = 3;

 protected:
  int64_t MinRowStreamBytes() const override { return 28; }
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  bool LemmaValuesApply(const TCollocateEntry* r) const;
  // Sums each head row's joined forms into its lemma values (after a lemma
  // pass).
  void DoPostJoinOrUnjoiningOperation();
  static rt::TColumnTable MakeColumns(bool lemma);
};

}  // namespace cv
