// The word list: one row per word type (its row, TWordlistEntry, is in
// wordlist_entry.h), kept in alphabetical order, with an array that gives the
// rows in descending order of frequency (made in wordlist_frequency_order.cpp).
// A merge of two lists is TWordlistMerge (wordlist_merge.h).
//
// Views: grid kind 6 shows the rows as they stand, grid kind 7 by frequency.
// In the by-frequency view a grid row r is the row of rank r (fFreqNums[r]);
// a rank at or past the end of fFreqNums gives no row.
//
// Sort kinds of a sort level (the byte `sort_kind` of each level):
//   0 alphabetical   1 case sensitive  2 reverse alphabetical  3 word length
//   4 prefix         5 suffix          6 texts (consistency)   7 dispersion
//   8 set            9 lemmas          10 computed column      11 frequency
//   12 relative entropy                13 words in a cluster
//
// Text is held as UTF-16 in every list; the list's text format only says how
// strings are stored in streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cvm/list_export.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_base.h"
#include "engine/wordlists/wordlist_entry.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"
#include "runtime/paced_yield.h"

namespace cv {

constexpr int32_t kWordlistAlphaGridKind = 6;
constexpr int32_t kWordlistFreqGridKind = 7;
constexpr float kNoDispersion = -999999.0f;
// Columns and sort kinds of a word list the code names.
constexpr int32_t kWordlistLemmasColumn = 7;
constexpr int32_t kWordlistSetColumn = 8;
constexpr int32_t kWordlistSetSort = 8;
constexpr int32_t kWordlistComputedSort = 10;
constexpr int32_t kWordlistEntropySort = 12;
constexpr int32_t kWordlistClusterLengthSort = 13;
// Where the cluster settings (40 bytes) sit in the word-list index settings;
// their bytes 26 and 27 leave plain clusters and clusters with a gap out of
// saved word lists.
constexpr size_t kIndexClusterSettingsOffset = 3244;

class TTypeIndexTree;

// Where a word list's lemmas go when an index is saved: each head word and
// each of its forms in turn. Words are NUL-terminated, char16_t when the flag
// says Unicode, else 8-bit. The results are the index's own numbers of the
// word (negative when it has none).
class TIndexLemmaExtras {
 public:
  virtual ~TIndexLemmaExtras() = default;
  virtual int32_t AddHeadWordToExtras(bool hw_in_Unicode, const void* head_word, int32_t a_total) = 0;
  virtual int32_t AddVariantToExtras(bool variant_in_Unicode, const void* lemma_variant,
                                     int32_t head_word_number, int32_t afreq) = 0;
};

// What a word list needs of the holder that owns it. The word-list holder
// implements it; a list under any other holder has no statistics and no index.
class TWordlistHolderServices {
 public:
  virtual ~TWordlistHolderServices() = default;
  virtual TCVStatsList* WordlistStats() = 0;
  virtual bool HasIndexHandler() const = 0;
  // The holder's main word list; none when the holder has no word list.
  virtual TCVWordList* MainWordlist() { return nullptr; }
  // Number of forms a lemma's relative entropy is taken over (0: its own forms).
  virtual int32_t EntropyBasis() const { return 0; }
  // Whether the holder's words were counted keeping their case (its word-list
  // settings, from the run or from the file read).
  virtual bool WordsCaseSensitive() const { return false; }
  // The rows the holder's word lists draw from and merges give back to;
  // none: rows are made new and freed.
  virtual std::shared_ptr<TWordlistRowPool> RowPool() { return nullptr; }
};

class TCVWordList : public TCVEldestSister, public TExportExactNumbers, public rt::TWordCloudData {
 public:
  TCVWordList(rt::TCVBaseHolder* APatrao,
              rt::TCVBaseListObjectClass TheEntriesClass = &TWordlistEntry::MakeRow,
              rt::TListSignature signature = {0}, rt::TListKind ListType = {kWordListType});
  ~TCVWordList() override;

  // ---- rows ----
  TWordlistEntry* Row(int32_t i) const;
  // The row a grid row of the current view stands for; null when none.
  TWordlistEntry* RowForView(int32_t ARowNum) const;
  // A copy of the row's data; in frequency order, when the order is
  // available and ARow is within it, ARow becomes the list row. A row out of
  // range gives an empty record.
  TWordlist_entry_rec WordlistData(bool ByFrequency, int32_t& ARow) const;
  TWordlistEntry* EntryInOrder(bool ByFrequency, int32_t& ARow) const;
  // The row's frequency, with its joined forms' when asked; 0 out of range.
  int32_t CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const;
  // The frequency of a row's joined forms that its own frequency does not hold yet.
  int64_t FormsNotYetCounted(const rt::TCVBaseListObject& r) const;
  int64_t ComputedCurrentTokens() const;
  // Notes the tokens the list counts now in the holder's statistics list.
  void RecomputeTokens();
  void SortForLanguage(uint32_t language, int32_t column);
  // The rows were just put in the code-unit order of their words, each word
  // capitals A-Z alone with no prefix or suffix, no two alike: the next sort
  // leaves them as they are without comparing them when it sorts on the word
  // ascending in `language` (SortForLanguage's) and that language orders
  // such words as their code units; otherwise it compares them.
  void NoteRowsInCodeOrderOfCapitals(uint32_t language);
  void DeleteAllTaggedWords(bool deleting_marked_words);
  // ---- the frequency order (wordlist_frequency_order.cpp) ----
  // The frequency rank of each row (after ComputedRankOrdersOfWords).
  bool ComputedRankOrders();
  // Puts the frequency order beside the rows (after every sort).
  void DoAnyFreqSorting();
  // The frequency order (fFreqNums), made first when a merge left it due.
  const std::vector<int32_t>& FrequencyOrder() const;
  // While deferred, the frequency order the sorts and steps make is left
  // due, to be made (quietly) when first asked for, as after a merge: from
  // the rows as they are when the deferral ends, which later rows come after.
  void DeferFrequencyOrder(bool deferring);

  // ---- overrides ----
  void AdjustEntryCount() override;
  void ReserveRows(int32_t rows) override;
  void AdjustStopListWordLengths(rt::TCVBaseListObject* AObject) override;
  std::u16string CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum);
  void AddJoinedWordDataToStringlist(int32_t ARow, rt::TStringList& aList) override;
  bool BasedOnOneTextFile() override;
  int32_t Converted_Freq_Overall(int32_t adatarow, rt::TGrid_alternatives window_type) override;
  int32_t ConvertedToFrequency(int32_t adatarow, rt::TGrid_alternatives window_type);
  bool DataHasAssociatedIndexData();
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  bool CloudDataNeedsSorting() override { return false; }
  rt::TCloudDatum GetNextCloudDatum() override;
  int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  void Remove(int32_t index) override;
  // Merges another word list into this one: a row whose word, prefix and
  // suffix this list already has (words compared after the list's own
  // upper-casing unless its words were counted case-sensitively) adds its
  // frequency and texts to that row; any other row (with its joined forms)
  // moves over. The other list is walked in this list's order (its own
  // language's order left aside), and only words the collation puts
  // together are joined. The list is then in alphabetical order with a
  // fresh frequency order. A join has no dispersion: the list has none.
  // A list with rows counted in the other case mode is refused (see
  // MergeRefusalFor), and neither list changes. (TWordlistMerge,
  // wordlist_merge.h.)
  bool MergeWith(rt::TCVSister* Another) override;
  // Why this list cannot take the other's rows, or empty when it can. Rows
  // counted in another case mode cannot join: a case-insensitive list would
  // keep each spelling of the other's as a row of its own (and add their
  // texts, which the spellings may share), a case-sensitive one would take
  // a row of all spellings as one spelling. A list without rows brings none.
  std::u16string MergeRefusalFor(const TCVWordList& other) const;
  // Whether the list's words were counted keeping their case (its holder's
  // word-list settings); false under any other holder.
  bool WordsCountedWithCase() const;
  void DoASort(int32_t ATrueCol, int32_t start, int32_t finish) override;
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortAlphAscending() override;
  void SetSortSettingsToDefault(bool clearing) override;
  int CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) override;
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  int32_t Find_Word(const std::u16string& w) override;
  int32_t Find_Word(const std::u16string& w, const std::u16string& prefix,
                    const std::u16string& suffix) override;
  using TCVEldestSister::Find_Word;

  // The list's columns (word lists and index word lists): caption, kind,
  // sort and cell of each.
  static const rt::TColumnTable& StandardColumns();
  // A head word's forms as the lemma column shows them; empty for other rows.
  std::u16string LemmaForms(int32_t grid_row);

  // The word comparison of sort kind 0: the words by the holder's language,
  // then prefixes, then suffixes.
  int CompareWordPair(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const;
  // Widens the lowest and highest frequency seen.
  void WidenFrequencies(int32_t f);

  // ---- operations on the whole list ----
  // Replaces the rows by one per line (the word, its frequency the line's
  // number), cut to the store's word lengths; counts the statistics of the
  // holder's statistics list and applies stop and lemma lists. The total
  // frequency, or aPredefinedTotal when larger.
  int64_t ImportDataFromStringList(const rt::TStringList& lines, int64_t aPredefinedTotal);
  // Joins every pair of rows where one word holds the other as whole words
  // ("CAT SAT" holds "CAT", "BOBCAT SAT" does not): the longer under the
  // shorter, or the shorter under the longer when small_to_large.
  void JoinClusters(bool small_to_large);
  // Neighbouring rows whose words compare equal (the list in word order):
  // the row of lower frequency first (the earlier row when equal).
  struct T2StringsAnd2IntegersRec {
    int32_t first = 0;   // the row to merge away
    int32_t second = 0;  // the row that keeps the frequency
    std::u16string first_word, second_word;
  };
  std::vector<T2StringsAnd2IntegersRec> CheckForEqualStrings();
  // Deletes rec.first and adds its frequency to rec.second.
  void MergeEqualWords(const T2StringsAnd2IntegersRec& rec);
  // Appends a zero width space to row n's word.
  void AddASpaceToWordNumber(int32_t n);

  // ---- lemmas ----
  // The lemma pass of every result list; when adjusting, each head word's
  // frequency then takes in its forms' and the forms leave the rows (their
  // head keeps them).
  void CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage, bool case_sensitive,
                   bool adjusting_frequencies_and_zapping) override;
  // Counts, for each head word, the texts of the index `anIndexName` in
  // which it or one of its forms occurs, as its number of texts. Only a
  // word-list holder without an index handler opens one (and keeps it).
  void CheckLemmasForConsistency(const std::u16string& anIndexName);
  // Hands each head word (with its forms' frequencies added) and each of its
  // forms (frequency negated) to the index.
  void CopyLemmasToIndex(TIndexLemmaExtras& anIndex);
  // The base's lines, then one line per head word: "HEAD -> FORM1,FORM2".
  bool LemmaListFromThisList(rt::TStringList& out) override;
  // Replaces the rows by the types of an index's type tree (words in the
  // holder's stop list left out when it is in use); aCodepage is not used.
  // False at a stop, with the types met before it.
  bool LoadedIndexData(TTypeIndexTree& DataSource, const uint8_t (&AClusterSettings)[40], uint32_t aCodepage);
  // Writes the compounds of the list: words of at least 2 x minlen letters
  // and minfreq that are a head and a tail both in the list. A spreadsheet
  // for ".xls"/".xlsx" names, else UTF-16 text. False for a list of no rows
  // or a file that could not be written.
  bool ExportedCompounds(const std::u16string& aFname, const std::u16string& aPrefixFname,
                         const std::u16string& aSuffixFname, int32_t minfreq, int32_t minlen);

  TWordlistHolderServices* HolderServices() const;
  TCVStatsList* StatsList() const;
  // The pool the list's rows are made from and a merge's spare rows go to
  // (the holder's when the list is made; none: rows are new and freed).
  TWordlistRowPool* RowPool() const { return row_pool_.get(); }
  void UseRowPool(std::shared_ptr<TWordlistRowPool> pool) { row_pool_ = std::move(pool); }
  // Counts exactly, where the number record's float cannot hold them.
  bool ExactWholeNumber(int32_t true_col, int32_t row, rt::TGrid_alternatives grid_kind,
                        int64_t& out) override;

  uint8_t fClusterSettings[40] = {};
  std::vector<int32_t> fRankOrders;
  std::vector<int32_t> fFreqNums;
  // The extra column that sort kind 10 sorts on.
  int32_t computed_sort_column = -1;
  // Whether the list holds multi-word units (clusters).
  bool IsMultiWordUnitList() const { return StoredListInfo.Has(rt::slBasedOnClusters); }

 protected:
  int64_t MinRowStreamBytes() const override { return 8 + 12; }

 private:
  friend class TWordlistEntry;
  // A column's number record with, for a whole number, its exact value.
  struct TColumnNumber {
    rt::TNumberDisplayAndSinglesRec rec;
    bool has_whole = false;
    int64_t whole = 0;
  };
  TColumnNumber NumberOfColumn(int32_t ATrueCol, int32_t ARow);
  // The merge joins two lists' rows and keeps their word and frequency
  // orders (the members below).
  friend class TWordlistMerge;
  // Lists of more rows than this show the progress of their sorts.
  static constexpr int32_t kProgressRowThreshold = 2048;
  // Whether the rows are still in the word order the last merge or read
  // left (a read sorts on the word): nothing added, put or exchanged, no
  // word edited and no other sort since.
  bool RowsInKnownWordOrder() const;
  void NoteWordOrderKnown();
  bool word_order_known_ = false;
  // Hands a row the list no longer needs to its pool (freed when none).
  void LetGoOf(rt::TCVRowPtr row);
  std::shared_ptr<TWordlistRowPool> row_pool_;
  // The last merge cleared every row's dispersion.
  bool cleared_by_merge_ = false;
  // The frequency order of the first `rows` rows, when due; and its making,
  // with the host's yields and progress when loud (wordlist_frequency_order.cpp).
  void MakeDueFrequencyOrder(int32_t rows);
  void FillFrequencyOrder(int32_t rows, bool loud);
  // Rows 0 .. rows - 1 with their numbers, in the order of the rows'
  // memory, near enough for reading each stretch of it once; each row a
  // step of `pace` (when given) in each pass.
  struct TRowAt {
    const rt::TCVBaseListObject* row;
    int32_t number;
  };
  std::unique_ptr<TRowAt[]> RowsInMemoryOrder(int32_t rows, rt::TPacedYield* pace) const;
  bool frequency_order_due_ = false;
  bool defer_frequency_order_ = false;
  int32_t merged_row_count_ = 0;
  rt::TSortSettingsRec word_order_sort_{};
  // The number a grid cell shows (head words of lemmas included).
  TColumnNumber CellNumber(int32_t ACurrentCol, int32_t asked_row, const rt::TGridHeading& h,
                           TWordlistEntry* r);
  std::unordered_map<const rt::TCVBaseListObject*, double> computed_values_;
};

// Relative entropy of a head word and its joined forms: the entropy of their
// frequencies over log2 of `basis` forms (of their own number when basis < 2).
float LemmasRelativeEntropy(const rt::TCVBaseListObject* head, int32_t basis);

// Sort-kind names 0..13.
std::u16string WordlistSortKindName(int32_t kind);

// A relative-frequency column's heading with the unit the display uses
// (" per 1,000", " per million" or " %").
std::u16string WithRelativeFrequencyUnit(const std::u16string& caption, uint8_t per_million);

}  // namespace cv
