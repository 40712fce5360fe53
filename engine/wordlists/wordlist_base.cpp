/*
 * Keeps a word list whose rows carry a word, its prefix and suffix, a frequency, a count of texts,
 * a dispersion and the forms joined under a head word, and serves it to a grid in two views: rows
 * as stored, or by frequency through fFreqNums, which maps each frequency-view row to a stored
 * row. A shared column table gives each column its cell and its sort order. DrawgridDataRec and
 * CellNumber choose each cell's number or text, and for head words they show counts that include
 * their forms. DoASort takes any computed column's values before rows move and rebuilds the
 * frequency order afterwards. Saving writes that order ahead of the base's data, and reading keeps
 * it only if it is a whole permutation of the rows; otherwise the order is made again by sorting.
 */
#include "engine/wordlists/wordlist_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace cv {
namespace {

// Marks a cell with no value. set_shown never treats it as a whole number, and not_applicable
// fills cells with it.
constexpr int32_t kNoValueInt = -999999;

// Indexed by sort kind, so kind 10 is "computed" and kind 11 is "frequency". WordlistSortKindName
// checks the index against these 14 entries.
const char16_t* const kSortKindNames[14] = {
    u"alphabetical", u"case sensitive", u"reverse alphabetical", u"word length", u"prefix",
    u"suffix",       u"consistency",    u"dispersion",           u"set",         u"lemmas",
    u"computed",     u"frequency",      u"relative entropy",     u"N in cluster"};
constexpr std::u16string_view kSortingMsg = u"sorting";
constexpr std::u16string_view kTokensCaption = u"tokens";
constexpr std::u16string_view kTextFilesCaption = u"texts";

using rt::Num;

// 1 when the word's first character is a capital letter.
int64_t FirstIsCapital(const std::u16string& w) {
  // Gives 0 for an empty word or a lowercase first character and 1 for a capital, so an ascending
  // sort on it puts lowercase-initial words before capitalised ones.
  return (!w.empty() && (platform::CharType(w[0]) & platform::C1_UPPER) != 0) ? 1 : 0;
}

}  // namespace

// Any kind outside 0..13, such as -1 or 14, gives an empty name rather than reading past the
// array.
std::u16string WordlistSortKindName(int32_t kind) {
  return (kind >= 0 && kind < 14) ? std::u16string(kSortKindNames[kind]) : std::u16string();
}

// Finds the Shannon entropy of the frequencies of a head word and its joined forms, divided by
// log2 of the basis. For example, head 6 and one form 2 give a total of 8 and shares of 0.75 and
// 0.25, so h = 0.311 + 0.5 = 0.811. With basis 0 the entries are counted (2), giving 0.811; with
// basis 4 the result is 0.811 / 2 = 0.406.
float LemmasRelativeEntropy(const rt::TCVBaseListObject* head, int32_t basis) {
  if (!head) return 0;
  // The head word's own frequency is the first entry, followed by one entry for each joined form.
  std::vector<double> f{static_cast<double>(head->MainWordFrequency())};
  for (const rt::TCVBaseListObject* j : head->GetJoinListAndDetails()) f.push_back(j->MainWordFrequency());
  double total = 0;
  for (double v : f) total += std::max(v, 0.0);
  // When every frequency is zero or negative there is no distribution, so 0 is returned instead of
  // dividing by zero.
  if (total <= 0) return 0;
  double h = 0;
  for (double v : f)
    if (v > 0) h -= (v / total) * std::log2(v / total);
  // A basis of at least 2 overrides the entry count. A lone head word with no basis gives n = 1,
  // whose log would be 0, so the result is 0.
  const double n = basis >= 2 ? basis : static_cast<double>(f.size());
  return n >= 2 ? static_cast<float>(h / std::log2(n)) : 0.0f;
}

// Sets up the columns from the shared table and marks dispersion data as present only for
// kWordListType lists. It then applies the default sort, which ends with the first level ascending
// on the main word column.
TCVWordList::TCVWordList(rt::TCVBaseHolder* APatrao, rt::TCVBaseListObjectClass TheEntriesClass,
                         rt::TListSignature signature, rt::TListKind ListType)
    : TCVEldestSister(APatrao, TheEntriesClass,
                      {rt::TGridKind{kWordlistAlphaGridKind}, ListType, signature}) {
  SetColumns(StandardColumns());
  StoredListInfo.Set(rt::slHasDispersionData, ListType.value == kWordListType);
  SetSortSettingsToDefault(true);
  // row_pool_ stays null when the holder is not a TWordlistHolderServices. LetGoOf then drops the
  // row without returning it to a pool.
  if (TWordlistHolderServices* h = HolderServices()) row_pool_ = h->RowPool();
}

void TCVWordList::LetGoOf(rt::TCVRowPtr row) {
  if (row_pool_) row_pool_->LetGo(std::move(row));
}

TCVWordList::~TCVWordList() = default;

// Gives null when Get has no object at that index or the object is not a TWordlistEntry, so every
// caller checks the result.
TWordlistEntry* TCVWordList::Row(int32_t i) const { return dynamic_cast<TWordlistEntry*>(Get(i)); }

// In the frequency view, a grid row is looked up through fFreqNums. For example, with fFreqNums
// {2,0,1}, view row 0 is stored row 2. In the other view, or while no frequency order is
// available, the grid row is the stored row.
TWordlistEntry* TCVWordList::RowForView(int32_t ARowNum) const {
  if (ARowNum < 0) return nullptr;
  if (GridKind() == kWordlistFreqGridKind && FrequencyOrderAvailable) {
    FrequencyOrder();
    if (ARowNum >= static_cast<int32_t>(fFreqNums.size())) return nullptr;
    return Row(fFreqNums[static_cast<size_t>(ARowNum)]);
  }
  return Row(ARowNum);
}

// Rewrites ARow in place to the stored row, so callers such as LemmaForms and DrawgridDataRec get
// both the entry and its stored index. A row outside fFreqNums is left as it was and passed to Row
// unchanged.
TWordlistEntry* TCVWordList::EntryInOrder(bool ByFrequency, int32_t& ARow) const {
  if (ByFrequency) FrequencyOrder();
  if (ByFrequency && FrequencyOrderAvailable && ARow >= 0 && ARow < static_cast<int32_t>(fFreqNums.size()))
    ARow = fFreqNums[static_cast<size_t>(ARow)];
  return Row(ARow);
}

TWordlist_entry_rec TCVWordList::WordlistData(bool ByFrequency, int32_t& ARow) const {
  const TWordlistEntry* r = EntryInOrder(ByFrequency, ARow);
  // With no entry, a default-constructed record is returned.
  return r ? r->data : TWordlist_entry_rec();
}

// Once a lemma list has been applied, each head word's frequency already
// holds its forms' (the list is marked lemmatised); before, they are added.
int64_t TCVWordList::FormsNotYetCounted(const rt::TCVBaseListObject& r) const {
  return StoredListInfo.Has(rt::slIsLemmatised) ? 0 : r.GetTotalJoinedFreq();
}

// The sum is capped at INT32_MAX. For example, a frequency of 2,147,483,000 plus 1,000 in forms
// comes out as 2,147,483,647.
int32_t TCVWordList::CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const {
  const TWordlistEntry* r = Row(ARow);
  if (!r) return 0;
  int64_t f = r->data.freq;
  if (Afull_lemma_processing) f += FormsNotYetCounted(*r);
  return static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
}

// Adds the frequencies of all stored rows, skipping slots that hold no TWordlistEntry.
// RecomputeTokens stores this total in the stats list.
int64_t TCVWordList::ComputedCurrentTokens() const {
  int64_t total = 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TWordlistEntry* r = Row(i)) total += r->data.freq;
  return total;
}

// The language is set on the holder as well as the list, so both sort and compare with the same
// LCID.
void TCVWordList::SortForLanguage(uint32_t language, int32_t column) {
  if (Patrao) Patrao->SetLCID(language);
  SetLCID(language);
  rt::TListProgress* p = rt::ListProgress();
  // The progress message appears only for lists above kProgressRowThreshold rows while the
  // progress window is visible. It names the first level's sort kind and the language, cut to 51
  // characters.
  if (EntryCount() > kProgressRowThreshold && p && !p->Hidden()) {
    keelbox::TTextsett_rec32 ts{};
    GetTextSettings(&ts);
    std::u16string lang(ts.lang.language_name, std::char_traits<char16_t>::length(ts.lang.language_name));
    if (lang.size() > 51) lang.resize(51);
    p->ProgressShortMessage(std::u16string(kSortingMsg) + u": " +
                            WordlistSortKindName(SortSettings.levels[0].sort_kind) + u" (" + lang + u")");
  }
  // Sorts the whole list. An empty list passes finish = -1.
  DoASort(column, 0, EntryCount() - 1);
}

void TCVWordList::NoteRowsInCodeOrderOfCapitals(uint32_t language) {
  // Two such words differ as the first level compares them (the words
  // without case first): no later level is asked.
  const rt::TSortLevelRec& l = SortSettings.levels[0];
  // True only for an ascending main-word sort on the main word column, in a language whose
  // capitals the platform says compare in code order.
  NextSortFindsRowsInOrder = l.true_col == MainWordColumn() && l.sort_kind == rt::kMainWordSort &&
                             l.ascending != 0 && platform::CapitalsCompareInCodeOrder(language, true);
}

// Yields on each row so that a long list does not block. A word counts as tagged when it contains
// both '<' and '>' anywhere, in either order, so "a>b<" counts as well as "<b>".
void TCVWordList::DeleteAllTaggedWords(bool deleting_marked_words) {
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TWordlistEntry* r = Row(i);
    if (!r) continue;
    const std::u16string w = r->MainWordPlusPrefixAndSuffix();
    const bool tagged = w.find(u'<') != std::u16string::npos && w.find(u'>') != std::u16string::npos;
    // Passes true to DeleteOne for tagged words when deleting_marked_words is set, and for
    // untagged words otherwise.
    DeleteOne(i, tagged ? deleting_marked_words : !deleting_marked_words);
  }
}

void TCVWordList::WidenFrequencies(int32_t f) {
  // Widens the range of frequencies seen, so the lowest and highest values survive any order of
  // calls.
  LowestFreqSeen = std::min(LowestFreqSeen, f);
  HighestFreqSeen = std::max(HighestFreqSeen, f);
}

TWordlistHolderServices* TCVWordList::HolderServices() const {
  return dynamic_cast<TWordlistHolderServices*>(Patrao);
}

TCVStatsList* TCVWordList::StatsList() const {
  TWordlistHolderServices* h = HolderServices();
  return h ? h->WordlistStats() : nullptr;
}

// ---- overrides ----
void TCVWordList::AdjustEntryCount() {
  // Any due frequency order is made first, limited to rows that were both present and merged (min
  // of n and merged_row_count_).
  TCVEldestSister::AdjustEntryCount();
  const int32_t n = EntryCount();
  MakeDueFrequencyOrder(std::min(n, merged_row_count_));
  // Rows added at the end take their own places until the order is made.
  const size_t had = fFreqNums.size();
  fFreqNums.resize(static_cast<size_t>(n));
  for (size_t k = had; k < fFreqNums.size(); ++k) fFreqNums[k] = static_cast<int32_t>(k);
}

void TCVWordList::ReserveRows(int32_t rows) {
  TCVEldestSister::ReserveRows(rows);
  // A negative count is clamped to 0 before the cast to size_t.
  fFreqNums.reserve(static_cast<size_t>(std::max(rows, 0)));
}

void TCVWordList::AdjustStopListWordLengths(rt::TCVBaseListObject* AObject) {
  if (!AObject) return;
  const int32_t len = AObject->MainWordLength();
  // Only words of length 0..50 are tallied. Each tally adds the word's frequency, not 1.
  if (len >= 0 && len <= 50) StopListWordLengths[len] += AObject->MainWordFrequency();
}

// With per_million 3, "Freq." becomes "Freq. per 1,000"; with 4 it becomes "Freq. per million".
// Any other value appends " %".
std::u16string WithRelativeFrequencyUnit(const std::u16string& caption, uint8_t per_million) {
  switch (per_million) {
    case 3:
      return caption + u" per 1,000";
    case 4:
      return caption + u" per million";
    default:
      return caption + u" %";
  }
}

std::u16string TCVWordList::CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum) {
  // Only column kind 3 takes a unit; every other heading keeps its caption.
  if (column_kind != 3) return datum.caption;
  return WithRelativeFrequencyUnit(datum.caption, DisplayWordsPerMillion());
}

void TCVWordList::AddJoinedWordDataToStringlist(int32_t ARow, rt::TStringList& aList) {
  // The base's lines come first. After them comes one line per joined form, giving its word with
  // prefix and suffix and its frequency. The row index is a stored row, not a view row.
  TCVEldestSister::AddJoinedWordDataToStringlist(ARow, aList);
  const rt::TCVBaseListObject* r = Get(ARow);
  if (!r) return;
  for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
    aList.push_back({j->MainWordPlusPrefixAndSuffix(), j->MainWordFrequency()});
}

bool TCVWordList::BasedOnOneTextFile() {
  const TCVStatsList* s = StatsList();
  // True only when a stats list exists and holds exactly one entry. The Texts columns then show 1
  // for every word.
  return s && s->EntryCount() == 1;
}

// Maps a frequency-view row to its stored row, as RowForView does. In the other view, or for a row
// outside the order, the row is returned unchanged.
int32_t TCVWordList::Converted_Freq_Overall(int32_t adatarow, rt::TGrid_alternatives window_type) {
  if (window_type == kWordlistFreqGridKind) FrequencyOrder();
  if (window_type == kWordlistFreqGridKind && FrequencyOrderAvailable && adatarow >= 0 &&
      adatarow < static_cast<int32_t>(fFreqNums.size()))
    return fFreqNums[static_cast<size_t>(adatarow)];
  return adatarow;
}

// Does the reverse mapping, stored row to frequency-view position, by a linear search of
// fFreqNums. With {2,0,1}, stored row 0 is at view row 1.
int32_t TCVWordList::ConvertedToFrequency(int32_t adatarow, rt::TGrid_alternatives window_type) {
  if (window_type == kWordlistFreqGridKind) FrequencyOrder();
  if (window_type == kWordlistFreqGridKind && FrequencyOrderAvailable && adatarow >= 0 &&
      adatarow < static_cast<int32_t>(fFreqNums.size())) {
    const auto it = std::find(fFreqNums.begin(), fFreqNums.end(), adatarow);
    if (it != fFreqNums.end()) return static_cast<int32_t>(it - fFreqNums.begin());
  }
  return adatarow;
}

bool TCVWordList::DataHasAssociatedIndexData() {
  const TWordlistHolderServices* h = HolderServices();
  return h && h->HasIndexHandler();
}

// The columns of a word list (and of an index's word list). The counts are
// made exactly by NumberOfColumn (a whole count can pass what the cell's
// float holds); the cells show its record. The word column sorts as the
// word-sort setting asks and the columns a host adds past the set column
// sort on their values (see HeaderColumnToSortNeeded): those sort kinds
// stand beside the columns.
const rt::TColumnTable& TCVWordList::StandardColumns() {
  using L = TCVWordList;
  using R = TWordlistEntry;
  using rt::FloatComparison;
  using rt::IntegerComparison;
  // Wraps a plain row comparison as a RowOrder that ignores the list.
  auto rows = [](int (*order)(const R& a, const R& b)) {
    return rt::RowOrder<L, R>([order](const L&, const R& a, const R& b) { return order(a, b); });
  };
  // The list's own comparisons (virtual, not const).
  auto compare = [](int (L::*order)(const rt::TCVBaseListObject&, const rt::TCVBaseListObject&)) {
    return rt::RowOrder<L, R>(
        [order](const L& l, const R& a, const R& b) { return (const_cast<L&>(l).*order)(a, b); });
  };
  // Every numeric column shares this cell, and it takes its record from NumberOfColumn for the
  // true column.
  const rt::TColumnNumber count =
      rt::NumberCell<L>([](L& l, int32_t row, int32_t col) { return l.NumberOfColumn(col, row).rec; });
  const rt::TColumnOrder freq =
      rows([](const R& a, const R& b) { return IntegerComparison(a.data.freq, b.data.freq); });
  const rt::TColumnOrder texts =
      rows([](const R& a, const R& b) { return IntegerComparison(a.data.n_files, b.data.n_files); });
  // The word column's keys: each word's collation key without case. Two
  // words whose keys differ compare as their keys in CompareWordPair, which
  // goes on to case and affixes only for words equal without case; not so
  // when a descending first level keeps words ascending (reversed word order).
  const rt::TColumnKey word_keys = [](const rt::TCVBaseDataClass& list, int32_t) -> rt::TRowKeyMaker {
    if (list.SortSettings.reverse_word_order && !list.GetSortAscending(0)) return nullptr;
    // The LCID is captured by value when the key maker is made, so every key in one sort uses the
    // same collation.
    const uint32_t lcid = list.LCID();
    return [lcid](const rt::TCVBaseListObject& r) {
      return platform::CollationSortKey(static_cast<const R&>(r).data.word, lcid, true);
    };
  };
  // Built once and shared by every word list. The lambdas therefore hold no list of their own and
  // reach each list's state through their L argument.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
          {u"Word", rt::hkText, 0,
           rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) { return l.CompareWordPair(a, b); }),
           word_keys, nullptr, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
             // The word cell goes through RowForView, so it follows the frequency view as well as
             // the stored order.
             const R* r = l.RowForView(row);
             return r ? r->MainWordPlusPrefixAndSuffix() : std::u16string();
           })},
          {u"Freq.", rt::hkNumber, 11, freq, nullptr, count},
          {u"%", rt::hkPercent, 11, freq, nullptr, count},
          {u"Texts", rt::hkNumber, 6, texts, nullptr, count},
          {u"%", rt::hkPercent, 6, texts, nullptr, count},
          {u"Dispersion", rt::hkNumber, 7,
           rows([](const R& a, const R& b) { return FloatComparison(a.GetDispersion(), b.GetDispersion()); }),
           nullptr, count},
          {u"Lemmas", rt::hkText, 9, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
             return rt::TCVBaseDataClass::CompareLemmas(a, b);
           }),
           nullptr, count, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.LemmaForms(row); })},
          {u"Set", rt::hkSet, kWordlistSetSort, rt::CategoryOrder()},
      }
          .Beyond({u"", rt::hkText, 0})
          .AlsoSorts({u"", rt::hkText, 1, rows([](const R& a, const R& b) {
                        return IntegerComparison(FirstIsCapital(a.data.word), FirstIsCapital(b.data.word));
                      })})
          .AlsoSorts({u"", rt::hkText, 2, compare(&L::CompareWordsReverse)})
          .AlsoSorts({u"", rt::hkText, 3, compare(&L::CompareWordsByLength)})
          .AlsoSorts({u"", rt::hkText, 4, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        // The prefix and suffix sorts compare only the affix strings, using the
                        // list's own CompareTexts.
                        return l.CompareTexts(a.data.prefix.str(), b.data.prefix.str());
                      })})
          .AlsoSorts({u"", rt::hkText, 5, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        return l.CompareTexts(a.data.suffix.str(), b.data.suffix.str());
                      })})
          // A host's number column: its values, taken by DoASort before rows move.
          .AlsoSorts({u"", rt::hkNumber, kWordlistComputedSort,
                      rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        // Values are keyed by row pointer, so they stay attached to their rows
                        // while the sort moves them. A row missing from the map compares as 0.0.
                        auto value = [&l](const R& r) {
                          const auto it = l.computed_values_.find(&r);
                          return it == l.computed_values_.end() ? 0.0 : it->second;
                        };
                        return FloatComparison(value(a), value(b));
                      })})
          .AlsoSorts({u"", rt::hkRelativeEntropy, kWordlistEntropySort,
                      rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        // Entropy is recomputed on each comparison. Without holder services the
                        // basis is 0, so each row's own count of entries is used.
                        const TWordlistHolderServices* h = l.HolderServices();
                        const int32_t basis = h ? h->EntropyBasis() : 0;
                        return FloatComparison(LemmasRelativeEntropy(&a, basis),
                                               LemmasRelativeEntropy(&b, basis));
                      })})
          // Words of a cluster.
          .AlsoSorts({u"", rt::hkText, kWordlistClusterLengthSort, rows([](const R& a, const R& b) {
                        auto words = [](const std::u16string& w) {
                          // Counts blanks plus one, so "in the end" gives 3 and a single word
                          // gives 1.
                          return static_cast<int64_t>(std::count(w.begin(), w.end(), u' ')) + 1;
                        };
                        return IntegerComparison(words(a.data.word), words(b.data.word));
                      })}));
  return *table;
}

// A head word's forms as the lemma column shows them: "[1] HEAD [2] FORM"
// (the head left out when the settings say so); empty for other rows.
std::u16string TCVWordList::LemmaForms(int32_t grid_row) {
  // Gives an empty string for a missing row or one with no joined forms. For example, with head
  // "GO" shown and two forms, the lines read "[1] GO [2] … [3] …", numbered from 1 across every
  // line.
  TWordlistEntry* r = RowForView(grid_row);
  if (!r || !r->GetHasJoined()) return {};
  int32_t row = grid_row;
  // Turns the view row into a stored row, because AddJoinedWordDataToStringlist reads its row
  // through Get on stored indices.
  EntryInOrder(GridKind() == kWordlistFreqGridKind, row);
  rt::TStringList lines;
  AddJoinedWordDataToStringlist(row, lines);
  if (!LemmaOmitHeadWordInUse(Taken()))
    lines.insert(lines.begin(), {r->MainWordPlusPrefixAndSuffix(), r->data.freq});
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    char buf[32];
    // The ASCII label is widened character by character into the UTF-16 text.
    std::snprintf(buf, sizeof buf, "[%zu] ", i + 1);
    text += std::u16string(buf, buf + std::char_traits<char>::length(buf)) + lines[i].text + u" ";
  }
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

// Gives the number shown for each true column: 0 is the row number, 2 the frequency, 3 its
// percentage or per-million share of running words, 4 the count of texts, 5 that count as a share
// of all texts, 6 the dispersion, and 7 the frequency including forms not yet counted.
TCVWordList::TColumnNumber TCVWordList::NumberOfColumn(int32_t ATrueCol, int32_t ARow) {
  TColumnNumber out;
  rt::TNumberDisplayAndSinglesRec& rec = out.rec;
  const TWordlistEntry* r = RowForView(ARow);
  // A whole number is kept exactly beside the record's float.
  auto set_shown = [&out, &rec](double v) {
    rec.value = static_cast<float>(v);
    rec.shown = static_cast<float>(v);
    // For example, 12.0 sets has_whole with whole 12, while 0.5 and kNoValueInt leave has_whole
    // false.
    out.has_whole = v != kNoValueInt && v == std::floor(v);
    out.whole = out.has_whole ? static_cast<int64_t>(v) : 0;
  };
  if (ATrueCol == 0) {
    // The row number is the view row plus one, and it is shown even when no entry exists there.
    set_shown(static_cast<double>(ARow) + 1);
    return out;
  }
  if (!r) return out;
  const TCVStatsList* stats = StatsList();
  switch (ATrueCol) {
    case 2:
      set_shown(r->data.freq);
      break;
    case 3:
      // A share is shown only when running words are known. Otherwise the plain frequency is shown
      // instead.
      if (stats && stats->Overall_stats.running_words > 0) {
        const int kind = DisplayWordsPerMillion();
        rec.kind = 2;
        rec.unit = std::u16string(kTokensCaption);
        rec.value = static_cast<float>(r->data.freq);
        rec.total = static_cast<float>(stats->Overall_stats.running_words);
        rec.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(
            r->data.freq, static_cast<double>(stats->Overall_stats.running_words), kind));
      } else {
        set_shown(r->data.freq);
      }
      break;
    case 4:
      // A list built from one text shows 1 text for each word, whatever n_files holds.
      set_shown(BasedOnOneTextFile() ? 1 : r->data.n_files);
      break;
    case 5: {
      rec.kind = 2;
      const int32_t texts = BasedOnOneTextFile() ? 1 : r->data.n_files;
      rec.value = static_cast<float>(texts);
      rec.shown = rec.value;
      if (stats && stats->EntryCount() > 0) {
        rec.total = static_cast<float>(stats->EntryCount());
        rec.unit = std::u16string(kTextFilesCaption);
        rec.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(texts, stats->EntryCount(), 2));
      }
      break;
    }
    case 6:
      // Dispersion appears only for kWordListType lists with dispersion data or while ListBusy is
      // 3. Other lists show kNoValueInt.
      if (ListType() == kWordListType && (StoredListInfo.Has(rt::slHasDispersionData) || ListBusy == 3)) {
        set_shown(r->data.dispersion);
        rec.kind = 1;
        // Dispersion is a fraction, so it is never given as a whole number.
        out.has_whole = false;
      } else {
        set_shown(kNoValueInt);
      }
      break;
    case 7:
      if (LemmaHeadWordFreqOnly()) {
        set_shown(r->data.freq);
      } else {
        int64_t f = FormsNotYetCounted(*r);
        // A cluster with a gap contains both a blank and '*'. For such a row only its forms not
        // yet counted are shown. For other rows, an unlemmatised head of 10 with forms of 6 shows
        // 16.
        const bool cluster_with_gap = r->data.word.find(u' ') != std::u16string::npos &&
                                      r->data.word.find(u'*') != std::u16string::npos;
        if (!cluster_with_gap) f += r->data.freq;
        set_shown(static_cast<double>(f));
      }
      break;
    default:
      break;
  }
  // Any share or fraction kind cancels the exact whole number, so ExactWholeNumber refuses it.
  if (rec.kind != 0) out.has_whole = false;
  return out;
}

TCVWordList::TColumnNumber TCVWordList::CellNumber(int32_t ACurrentCol, int32_t asked_row,
                                                   const rt::TGridHeading& h, TWordlistEntry* r) {
  TColumnNumber out;
  // r must not be null. Both callers check it first.
  const bool headword = r->GetHasJoined();
  const TWordlistHolderServices* hs = HolderServices();
  auto not_applicable = [&out]() {
    out = TColumnNumber();
    out.rec.shown = out.rec.value = static_cast<float>(kNoValueInt);
  };
  // Relative-entropy columns past column 8 are filled only for head words. Other rows show
  // kNoValueInt.
  if (ACurrentCol > 8 && h.kind == rt::hkRelativeEntropy) {
    if (headword)
      out.rec.shown = out.rec.value = LemmasRelativeEntropy(r, hs ? hs->EntropyBasis() : 0);
    else
      not_applicable();
  } else if (headword && ListBusy != 3 && ACurrentCol >= 2 && ACurrentCol <= 6) {
    if (ACurrentCol == 2) {
      // A head word's Freq. cell shows its total with forms, taken from column 7.
      out = NumberOfColumn(7, asked_row);
    } else if (ACurrentCol == 3) {
      out = NumberOfColumn(7, asked_row);
      const TCVStatsList* stats = StatsList();
      if (stats && stats->Overall_stats.running_words > 0) {
        const double total = static_cast<double>(stats->Overall_stats.running_words);
        out.rec.kind = 2;
        out.rec.total = static_cast<float>(total);
        out.rec.shown = static_cast<float>(
            rt::AsPercentOrPPMOfTotal(static_cast<double>(out.whole), total, DisplayWordsPerMillion()));
        out.has_whole = false;
      }
    } else if (ACurrentCol == 6) {
      // A head word's dispersion is not shown. Its Texts columns are shown only when
      // StoredListInfo.NotLemmatisedOrNTextsChecked allows.
      not_applicable();
    } else if (StoredListInfo.NotLemmatisedOrNTextsChecked()) {
      out = NumberOfColumn(ACurrentCol, asked_row);
    } else {
      not_applicable();
    }
  } else {
    out = NumberOfColumn(ACurrentCol, asked_row);
  }
  return out;
}

bool TCVWordList::ExactWholeNumber(int32_t true_col, int32_t row, rt::TGrid_alternatives grid_kind,
                                   int64_t& out) {
  // The grid kind set here stays on the list after the call returns.
  SetGridKind(grid_kind);
  TWordlistEntry* r = RowForView(row);
  if (!r) return false;
  const rt::TGridHeading h = GridHeadings().GetDatum(true_col);
  const TColumnNumber n = CellNumber(true_col, row, h, r);
  // Refuses a missing row, a fraction, or any share (a nonzero kind), so only plain counts come
  // back.
  if (!n.has_whole || n.rec.kind != 0) return false;
  out = n.whole;
  return true;
}

// Two views (rows as they stand or by frequency), head words' counts with
// their forms', and set columns added while the list runs: more than one
// column's cell. Text cells come from the table.
rt::TDrawGridDataRec TCVWordList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                  rt::TGrid_alternatives aGridKind) {
  // Kept because EntryInOrder rewrites ARow to the stored row, which goes back to the caller. The
  // cells themselves are read by view row, since NumberOfColumn and the table's text cells map
  // through RowForView again.
  const int32_t asked_row = ARow;
  SetGridKind(aGridKind);
  TWordlistEntry* r = RowForView(asked_row);
  rt::TDrawGridDataRec rec;
  rec.col = ACurrentCol;
  rec.row = asked_row;
  if (!r) {
    rec.dont_draw = true;
    return rec;
  }
  EntryInOrder(aGridKind == kWordlistFreqGridKind, ARow);
  const rt::TGridHeading h = GridHeadings().GetDatum(ACurrentCol);
  const rt::TListColumn* c = Columns().At(ACurrentCol);
  const bool standard = ACurrentCol >= 0 && ACurrentCol < Columns().Count();
  // The heading's kind decides first, then the two overrides below.
  rec.is_numeric = h.kind == rt::hkNumber || h.kind == rt::hkPercent || h.kind == rt::hkRelativeEntropy;
  // The row number, the word, the lemmas and the set draw as the table has
  // them, whatever the headings say.
  if (ACurrentCol == 0) rec.is_numeric = true;
  // c may be null for columns a host adds, so it is read only when the column is one of the
  // table's own.
  if (standard && (c->kind == rt::hkText || c->kind == rt::hkSet)) rec.is_numeric = false;
  if (rec.is_numeric) {
    rec.number = CellNumber(ACurrentCol, asked_row, h, r).rec;
  } else if (standard && c->text) {
    rec.text = c->text(*this, asked_row, ACurrentCol);
  } else if (ACurrentCol == kWordlistSetColumn || h.kind == rt::hkSet) {
    rec.text = r->GetCategory();
    rec.colour = r->GetCategoryColour();
  } else {
    // Any other column falls back to the entry's own text for that column.
    rec.text = r->GetAWordAsString(asked_row, ACurrentCol);
  }
  return rec;
}

rt::TCloudDatum TCVWordList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  // The cursor moves in view order and advances on every call. Past the end it returns a default
  // datum, with an index one above the row.
  if (cloud_cursor_ >= 0 && cloud_cursor_ < EntryCount()) {
    if (const TWordlistEntry* r = RowForView(cloud_cursor_)) {
      d.word = r->data.word;
      d.frequency = r->data.freq;
      d.index = cloud_cursor_ + 1;
    }
  }
  ++cloud_cursor_;
  return d;
}

// Set columns added while the list runs sort on sets; a second or third level
// sorts only on sets, lemmas or words; the word column sorts as the
// word-sort setting asks; a host's column past the set column sorts on its
// values (noted for DoASort) or on relative entropy.
int32_t TCVWordList::HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) {
  // Example: on level 0, a click on the word column with word_sort_kind 2 gives
  // kWordlistClusterLengthSort for a multi-word-unit list and 3 (word length) otherwise. Kinds 1,
  // 3, 4 and 5 give reverse alphabetical, case sensitive, prefix and suffix, by the indices of
  // kSortKindNames.
  const int32_t kind = TCVEldestSister::HeaderColumnToSortNeeded(sort_level, ATrueCol);
  const bool set_column = GridHeadings().IsASetColumn(ATrueCol) || ATrueCol == kWordlistSetColumn;
  if (sort_level == 1 || sort_level == 2) {
    if (set_column) return kWordlistSetSort;
    // On levels 1 and 2, any column other than a set or lemmas column gives 0, the alphabetical
    // kind.
    return ATrueCol == kWordlistLemmasColumn ? kind : 0;
  }
  if (sort_level != 0) return kind;
  if (set_column) return kWordlistSetSort;
  if (ATrueCol == 1) {
    switch (SortSettings.word_sort_kind) {
      case 1:
        return 2;
      case 2:
        return IsMultiWordUnitList() ? kWordlistClusterLengthSort : 3;
      case 3:
        return 1;
      case 4:
        return 4;
      case 5:
        return 5;
      default:
        return kind;
    }
  }
  if (ATrueCol > kWordlistSetColumn) {
    const rt::TGridHeading h = GridHeadings().GetDatum(ATrueCol);
    if (h.kind == rt::hkRelativeEntropy) return kWordlistEntropySort;
    if (h.kind == rt::hkNumber || h.kind == rt::hkPercent) {
      // Remembered so that DoASort can read this column's values before the rows move.
      computed_sort_column = ATrueCol;
      return kWordlistComputedSort;
    }
  }
  return kind;
}

void TCVWordList::RecomputeTokens() {
  // Stores the token sum into the stats list's recomputed_tokens, overwriting what was there.
  if (TCVStatsList* s = StatsList())
    s->Overall_stats.recomputed_tokens = static_cast<int32_t>(static_cast<uint32_t>(ComputedCurrentTokens()));
}

// Writes a reserved byte, the row count and one int32 per row of the frequency order, then the
// base's data. The version number is raised to at least 24.
rt::Status TCVWordList::SaveToStream(platform::Stream& s) {
  // Clusters the index settings leave out of saved lists: rows holding a
  // blank, without "*" (plain clusters) or with it (clusters with a gap).
  const keelbox::TWordlist_index_settings_rec index = IndexSettingsInUse(Taken());
  const uint8_t* clusters = reinterpret_cast<const uint8_t*>(&index) + kIndexClusterSettingsOffset;
  // These two flags choose whether plain clusters, gapped clusters, or both are left out.
  const bool leave_plain = clusters[26] != 0, leave_gapped = clusters[27] != 0;
  std::vector<int32_t> marked;
  if (leave_plain || leave_gapped) {
    StoredListInfo.LeftOutCount = 0;
    for (int32_t i = EntryCount() - 1; i >= 0; --i) {
      rt::MyYieldProcess();
      TWordlistEntry* r = Row(i);
      // Rows already marked not for saving are skipped, so they are not added to marked and the
      // restore below leaves their mark alone.
      if (!r || r->GetNotForSaving()) continue;
      const std::u16string w = r->MainWordPlusPrefixAndSuffix();
      // A row without a blank is a single word and is never left out here.
      if (w.find(u' ') == std::u16string::npos) continue;
      const bool gapped = w.find(u'*') != std::u16string::npos;
      if ((leave_plain && !gapped) || (leave_gapped && gapped)) {
        r->SetNotForSaving(true);
        ++StoredListInfo.LeftOutCount;
        marked.push_back(i);
      }
    }
  }
  // The status stays a failure unless every write, and then the base's save, succeeds.
  rt::Status ok = rt::Status::IOError("writing the frequency order failed");
  const uint8_t reserved = 0;
  if (s.WriteValue(reserved)) {
    SetVersionNumber(std::max(24, GetVersionNumber()));
    FrequencyOrder();
    const int32_t n = EntryCount();
    bool written = s.WriteValue(n);
    // Yields while the order of a list of millions of rows is written.
    rt::TPacedYield pace(rt::kPacedYieldNeverStops);
    for (int32_t i = 0; written && i < n; ++i) {
      pace.Step();
      // Rows beyond the order's size are written as their own index.
      const int32_t v = i < static_cast<int32_t>(fFreqNums.size()) ? fFreqNums[static_cast<size_t>(i)] : i;
      written = s.WriteValue(v);
    }
    if (written) ok = TCVEldestSister::SaveToStream(s);
  }
  // The marks were for this save only: the rows stay in the list as they were.
  for (int32_t i : marked)
    if (TWordlistEntry* r = Row(i)) r->SetNotForSaving(false);
  return ok;
}

// Clears the merge and order flags and the dispersion mark before reading, so the stream alone
// decides them.
rt::Status TCVWordList::ReadFromStream(platform::Stream& s) {
  word_order_known_ = false;
  cleared_by_merge_ = false;
  frequency_order_due_ = false;
  StoredListInfo.Set(rt::slHasDispersionData, false);
  uint8_t reserved = 0;
  int32_t n = 0;
  if (!s.ReadValue(reserved) || !s.ReadValue(n)) return rt::Status::Corruption("frequency order cut short");
  // A negative count, or one needing more than 4 bytes per entry than remain, is refused before
  // the vector is sized. For example, n = 1000 needs 4000 bytes left.
  if (n < 0 || static_cast<int64_t>(n) * 4 > s.Remaining())
    return rt::Status::Corruption("frequency order count " + std::to_string(n) +
                                  " negative or more than the stream holds");
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    if (!s.ReadValue(order[static_cast<size_t>(i)]))
      return rt::Status::Corruption("frequency order cut short");
  // The read's sort leaves the frequency order to the stored one, which is
  // made again only when it does not fit the rows.
  defer_frequency_order_ = true;
  const rt::Status read = TCVEldestSister::ReadFromStream(s);
  // Reset before the status is checked, so a failed read does not leave later sorts deferring the
  // order.
  defer_frequency_order_ = false;
  if (!read.ok()) return read;  // an order due is made when first asked for
  frequency_order_due_ = false;
  const int32_t rows = EntryCount();
  // A count that does not match the rows read means the stored order is thrown away.
  bool order_ok = n == rows;
  if (order_ok) {
    // Each row exactly once, or the order is made again.
    std::vector<uint8_t> seen(static_cast<size_t>(rows), 0);
    for (int32_t v : order) {
      // For example, with 3 rows, {0,2,2} repeats row 2 and {0,1,3} goes past the end; either one
      // sends the list to a fresh sort.
      if (v < 0 || v >= rows || seen[static_cast<size_t>(v)]) {
        order_ok = false;
        break;
      }
      seen[static_cast<size_t>(v)] = 1;
    }
  }
  if (order_ok) {
    fFreqNums = std::move(order);
    FrequencyOrderAvailable = true;
  } else {
    // Rebuilt from the data itself: an alphabetical sort first, then the frequency order.
    DoAlphabeticalAscendingSort();
    DoAnyFreqSorting();
  }
  if (!StoredListInfo.Has(rt::slHasDispersionData)) StoredListInfo.Set(rt::slSomeDataFieldsMissing, true);
  // For old versions, or lists marked with neither words nor affixes, the rows are scanned to set
  // the cluster, word and affix marks. The scan stops at the first row with an affix.
  if (GetVersionNumber() < 24 ||
      (!StoredListInfo.Has(rt::slHasAffixes) && !StoredListInfo.Has(rt::slHasWords))) {
    bool clusters_marked = false;
    for (int32_t i = 0; i < rows; ++i) {
      const TWordlistEntry* r = Row(i);
      if (!r) continue;
      if (!clusters_marked && r->data.word.find(u' ') != std::u16string::npos) {
        StoredListInfo.Set(rt::slBasedOnClusters, true);
        clusters_marked = true;
      }
      if (!r->data.word.empty()) StoredListInfo.Set(rt::slHasWords, true);
      if (StoredListInfo.Has(rt::slHasWords) && StoredListInfo.Has(rt::slHasAffixes)) break;
      if (!r->data.prefix.empty() || !r->data.suffix.empty()) {
        StoredListInfo.Set(rt::slHasAffixes, true);
        break;
      }
    }
  }
  // The read left the rows sorted on the word: a merge need not check them.
  if (WholeListSortedAscending) NoteWordOrderKnown();
  // A list just read counts as unmodified.
  ListModifications = 0;
  return rt::Status::OK();
}

// The base frees the row of a valid index and drops its slot; an index
// outside the rows frees nothing.
void TCVWordList::Remove(int32_t index) {
  // The due order is made while the indices still match the rows, because removal shifts the rows
  // after index.
  MakeDueFrequencyOrder(EntryCount());
  TCVEldestSister::Remove(index);
}

// Records the row count and sort settings, which RowsInKnownWordOrder compares later.
void TCVWordList::NoteWordOrderKnown() {
  word_order_known_ = true;
  merged_row_count_ = EntryCount();
  word_order_sort_ = LastSortSettings;
}

bool TCVWordList::RowsInKnownWordOrder() const {
  // The sort settings must match byte for byte, and the row count must be unchanged since the note
  // was taken.
  return word_order_known_ && WholeListSortedAscending && merged_row_count_ == EntryCount() &&
         std::memcmp(&word_order_sort_, &LastSortSettings, sizeof word_order_sort_) == 0;
}

void TCVWordList::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  MakeDueFrequencyOrder(EntryCount());  // the order is of the rows as they were
  computed_values_.clear();
  bool computed = false;
  // Checks at most the first three levels, looking for sort kind 10 ("computed").
  for (int32_t level = 0; level <= GetSortLevelsAvailable() && level < 3; ++level)
    computed = computed || SortSettings.levels[level].sort_kind == 10;
  if (computed && computed_sort_column >= 0) {
    // The computed column's value of each row, taken before rows move.
    const rt::TGrid_alternatives kept = GridKind();
    // Values are read in the stored-order view, so NumericalData's row i is the object Get(i)
    // keyed in the map.
    SetGridKind(kWordlistAlphaGridKind);
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (rt::TCVBaseListObject* r = Get(i))
        computed_values_[r] = NumericalData(computed_sort_column, i).shown;
    SetGridKind(kept);
  }
  TCVEldestSister::DoASort(ATrueCol, start, finish);
  // The frequency order is made again once the rows have their new places.
  DoAnyFreqSorting();
  // The values hold only for this sort, so the map is emptied.
  computed_values_.clear();
}

bool TCVWordList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  const bool r = TCVEldestSister::Set1Sort(level, ColumnPressed, Toggle);
  // After any successful level-0 setting whose sort kind is 0, the main sort is set to
  // alphabetical.
  if (r && level == 0 && SortSettings.levels[0].sort_kind == 0) SetMainSortAlphabetical();
  return r;
}

void TCVWordList::SetSortAlphAscending() {
  // The alphabetical main sort is set before the defaults are applied, and the defaults then make
  // level 0 ascending.
  SetMainSortAlphabetical();
  SetSortSettingsToDefault(false);
}

void TCVWordList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  // Level 0 is set on the main word column without a toggle. The main sort is then toggled until
  // it ascends.
  Set1Sort(0, MainWordColumn(), 0);
  ToggleMainSortAscendsUntilAscending();
}

int TCVWordList::CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
  return TCVEldestSister::CompareWordsReverse(a, b);
}

int TCVWordList::CompareWordPair(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const {
  // Compares words first. Only words equal at this step go on to the prefix (when
  // CanCompareAffix(0) allows) and then the suffix (when CanCompareAffix(2) allows).
  const bool cs = SortSettings.case_sensitive != 0;
  // The rows' own strings: no copies while sorting.
  const TWordlist_entry_rec& x = static_cast<const TWordlistEntry&>(a).data;
  const TWordlist_entry_rec& y = static_cast<const TWordlistEntry&>(b).data;
  int r = rt::CompareListWords(x.word, y.word, LCID(), cs);
  if (r != 0) {
    // A descending first level with reversed word order: words keep ascending.
    if (SortSettings.reverse_word_order && !GetSortAscending(0)) return -r;
    return r;
  }
  if (CanCompareAffix(0)) r = rt::CompareListWords(x.prefix.str(), y.prefix.str(), LCID(), cs);
  if (r == 0 && CanCompareAffix(2)) r = rt::CompareListWords(x.suffix.str(), y.suffix.str(), LCID(), cs);
  return r;
}

std::vector<std::u16string> TCVWordList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVEldestSister::DetailsOfCurrentSettings();
  const keelbox::TWordlist_settings_rec ws = WordlistSettingsInUse(Taken());
  // Adds the word-list limits after the base's lines. The maximum count of texts comes from the
  // text settings, not the word-list settings.
  lines.push_back(u"minimum frequency is " + Num(ws.min_freq));
  lines.push_back(u"maximum frequency is " + Num(ws.max_freq));
  lines.push_back(u"minimum texts is " + Num(ws.min_texts));
  lines.push_back(u"maximum texts is " + Num(TextSettingsInUse(Taken()).max_texts));
  lines.push_back(u"minimum word length is " + Num(ws.min_length));
  lines.push_back(u"maximum word length is " + Num(ws.max_length));
  lines.push_back(std::u16string(u"case sensitive: ") + (ws.case_sensitive ? u"yes" : u"no"));
  return lines;
}

int32_t TCVWordList::Find_Word(const std::u16string& w) {
  // An empty search comparison is set before each search, so nothing left from an earlier search
  // applies.
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w);
}

int32_t TCVWordList::Find_Word(const std::u16string& w, const std::u16string& prefix,
                               const std::u16string& suffix) {
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w, prefix, suffix);
}

}  // namespace cv
