/*
 * Holds the lines of a concordance and sorts them on up to three levels, each level using one of
 * sort kinds 0..30. Set1Sort and the Set*ConcSorts helpers turn header columns into sort kinds in
 * SortSettings. DoASort then makes each line's key once per level with KeyOf, orders line indexes
 * with CompareKeys, and puts the rows back in that order. fcurrentsort_span and HighlightRec are
 * shared by the sort, the finders and the highlight counts. Lines can be read again from their
 * source text by ConcordData. ReadFromStream rebuilds file numbers and percentages after the base
 * list's data.
 */
#include "engine/concordance/concord_list.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/concordance/conc_file_lists.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/guarded.h"
#include "runtime/lem_match_stop_rel_lists.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/stoppable_sort.h"
#include "settings_store/keelbox_block.h"

namespace cv {
namespace {

// ConcordData reads a line again from its source only while the line's stored character count is
// under this; a line of 5000 characters or more is always returned as stored.
constexpr int32_t kRereadBelowChars = 5000;
// Characters added to the stored count when a line is read again: a line of 3000 characters asks
// for 5000, and 5000 is stored if the fresh line is kept.
constexpr int32_t kRereadExtraChars = 2000;

// Which field of a Key CompareKeys compares: i as an integer, f as a float, f as a Julian date, or
// bytes compared byte by byte.
enum class KeyKind { Integer, Single, Date, Bytes };

// Must agree with the field KeyOf fills for each kind: 17 fills percent_of_file as Single and 18
// fills word_num as Integer, for example. Kinds 0..13, 15 and 29 build byte keys, and so does any
// kind not listed.
KeyKind KindOfKey(uint8_t kind) {
  switch (kind) {
    case 14:
      return KeyKind::Date;
    case 17:
    case 20:
    case 22:
    case 24:
    case 26:
      return KeyKind::Single;
    case 16:
    case 18:
    case 19:
    case 21:
    case 23:
    case 25:
    case 27:
    case 28:
    case 30:
      return KeyKind::Integer;
    default:
      return KeyKind::Bytes;
  }
}

// Ordinal key of a text: each unit as two bytes, high first.
std::string OrdinalKey(const std::u16string& s) {
  // std::string compares its chars as unsigned bytes, so putting the high byte first orders keys
  // by code unit. 'A' becomes 0x00 0x41 and sorts before 'a', which becomes 0x00 0x61.
  std::string k;
  k.reserve(s.size() * 2);
  for (char16_t c : s) {
    k.push_back(static_cast<char>(c >> 8));
    k.push_back(static_cast<char>(c & 0xFF));
  }
  return k;
}

// WordFromBounds uses this to trim trailing punctuation from a word.
bool IsLetterOrDigit(char16_t c) {
  return (platform::CharType(c) & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
}

}  // namespace

// Maps sort kinds to context positions 45..55, with 50 in the middle. Kinds 1..5 count leftward (1
// gives 49, 3 gives 47). Kinds 6..10 count rightward (6 gives 51, 7 gives 52). Kind 0 and every
// kind above 10 give 50.
uint8_t SortSpanFromSort(uint8_t kind) {
  if (kind == 0) return 50;
  if (kind <= 5) return static_cast<uint8_t>(50 - kind);
  if (kind <= 10) return static_cast<uint8_t>(45 + kind);
  return 50;
}

TConcordanceList::TConcordanceList(rt::TCVBaseHolder* APatrao, rt::TCVBaseListObjectClass TheEntriesClass,
                                   rt::TListSignature signature, rt::TListKind ListType,
                                   rt::TGridKind AGridKind)
    : TCVEldestSister(APatrao, TheEntriesClass, {AGridKind, ListType, signature}), sws_found_counter(1, 0) {
  SetColumns(StandardColumns());
  fcurrentsort_span = kHitPosition;
  // Finding by position looks through the whole line, upper-cased unless the
  // search is case-sensitive.
  SetPosComparison([this](rt::TCVBaseListObject* row, const std::u16string& w, bool case_sensitively,
                          bool at_start, bool at_end, bool is_number) {
    // The holder's locale is used when there is a holder; otherwise the list's own locale is used.
    const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
    const std::u16string line = static_cast<TConcordanceEntry*>(row)->fData.conc_line.str();
    const bool cs = case_sensitively || SearchCaseSensitive();
    return rt::WordHoldsAtPosition(cs ? line : platform::ToUpper(line, lcid),
                                   cs ? w : platform::ToUpper(w, lcid), true, at_start, at_end, is_number,
                                   lcid);
  });
  // The defaults put sort level 0 on column 1. The copy taken next keeps them apart from later
  // changes to SortSettings.
  SetSortSettingsToDefault(true);
  SavedDefaultSortSettings = SortSettings;
}

TConcordanceList::~TConcordanceList() { FreeAllRowsWithYields(); }

void TConcordanceList::Clear() { FreeAllRowsWithYields(); }

// fFattest_hit keeps the largest hit_characters of any line added through this method. A row that
// is not a TConcordanceEntry counts as 0, and a failed add (negative index) leaves it unchanged.
int32_t TConcordanceList::Add(rt::TCVRowPtr AObject) {
  const auto* e = dynamic_cast<TConcordanceEntry*>(AObject.get());
  const int32_t hit = e ? e->fData.base.hit_characters : 0;
  const int32_t index = TCVEldestSister::Add(std::move(AObject));
  if (index >= 0) fFattest_hit = std::max(fFattest_hit, hit);
  return index;
}

// ---- words and names of a line ----
std::u16string TConcordanceList::WordAt(const TConcordEntryRec& rec, int32_t pos) const {
  TSortInfoRec w;
  ContextWordPosition(rec, pos, w);
  const int32_t c = rec.base.midpoint + w.start_position;
  if (w.coll_length <= 0 || c < 0 || c >= static_cast<int32_t>(rec.conc_line.size())) return {};
  return rec.conc_line.substr(static_cast<size_t>(c), static_cast<size_t>(w.coll_length));
}

std::u16string TConcordanceList::LineFileName(const TConcordEntryRec& rec) const {
  TConcordHolderServices* h = Services();
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  // Lines store 1-based file numbers while FullFilename takes 0-based ones. Without services or a
  // file list, the name is empty.
  return files ? files->FullFilename(rec.base.filenum_1_based_original - 1, true) : std::u16string();
}

// ---- sorting ----
TConcordanceList::Key TConcordanceList::KeyOf(TConcordanceEntry* line, uint8_t kind) {
  Key k;
  if (!line) return k;
  const TConcordEntryRec& r = line->fData;
  const TConcordEntryRecBase& b = r.base;
  const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
  const bool ignore_case = !CaseSensitiveWords();
  // u runs 1..4 and gives the line's place within that unit as a percent of the unit's length.
  // Place 30 in a unit of length 120 gives 25.0; a unit of length 0 or less gives 0.
  auto unit_percent = [&](int u) -> double {
    const int32_t len = b.extras.unit_lengths[u - 1];
    return len > 0 ? 100.0 * b.extras.places[u - 1] / len : 0.0;
  };
  // Kinds 0..10 collate the word at the kind's context position, ignoring case unless words are
  // case-sensitive.
  if (kind <= 10) {
    k.bytes = platform::CollationSortKey(WordAt(r, SortSpanFromSort(kind)), lcid, ignore_case);
    return k;
  }
  switch (kind) {
    // Kind 11 uses the first other context word, ordered strictly by code unit so case always
    // counts.
    case 11: {
      std::u16string w;
      if (!r.other_context_words.empty()) {
        const TSortInfoRec& c = r.other_context_words[0];
        const int32_t at = b.midpoint + c.start_position;
        if (c.coll_length > 0 && at >= 0 && at < static_cast<int32_t>(r.conc_line.size()))
          w = r.conc_line.substr(static_cast<size_t>(at), static_cast<size_t>(c.coll_length));
      }
      k.bytes = OrdinalKey(w);
      break;
    }
    case 12:
      // Categories always collate ignoring case.
      k.bytes = platform::CollationSortKey(line->GetCategory(), lcid, true);
      break;
    case 13: {
      const std::u16string name = LineFileName(r);
      k.bytes = platform::CollationSortKey(name, lcid, true);
      // When the sort is case-sensitive, names equal apart from case are ordered next by a
      // case-sensitive key and last by code unit.
      if (SortSettings.case_sensitive)
        k.bytes += platform::CollationSortKey(name, lcid, false) + OrdinalKey(name);
      break;
    }
    case 14:
      k.f = b.textfile_date;
      break;
    case 15: {
      const std::u16string& t = r.tagfile_tag_context;
      // The start is clamped to the tag context's length, so substr never throws on a stale
      // pointer.
      const size_t from = std::min<size_t>(b.tag_context_sort_Ptrpos, t.size());
      k.bytes = platform::CollationSortKey(std::u16string_view(t).substr(from), lcid, ignore_case);
      break;
    }
    case 16:
      k.i = b.tag_context_distance_from_SW;
      break;
    case 17:
      k.f = b.percent_of_file;
      break;
    case 18:
      k.i = b.word_num;
      break;
    case 19:
    case 21:
    case 23:
    case 25:
      // Kinds 19, 21, 23 and 25 take unit_numbers[0..3]; for example (25-19)/2 gives 3.
      k.i = b.extras.unit_numbers[(kind - 19) / 2];
      break;
    case 20:
    case 22:
    case 24:
    case 26:
      // Kinds 20, 22, 24 and 26 give units 1..4 ((20-18)/2 is 1), so each odd kind and the even
      // kind after it sort the same unit by number and by percent.
      k.f = static_cast<float>(unit_percent((kind - 18) / 2));
      break;
    case 27:
      k.i = line->LineMeanWordRank();
      break;
    case 28:
      // HighlightCount caches its result on the line, so a sort on kind 28 counts each line once.
      k.i = HighlightCount(*line);
      break;
    case 29:
      k.bytes = platform::CollationSortKey(r.conc_line.str(), lcid, ignore_case);
      break;
    case 30:
      k.i = b.byte_position;
      break;
    default:
      break;
  }
  return k;
}

int TConcordanceList::CompareKeys(uint8_t kind, const Key& a, const Key& b) const {
  switch (KindOfKey(kind)) {
    case KeyKind::Integer:
      return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    case KeyKind::Single:
      return a.f < b.f ? -1 : (a.f > b.f ? 1 : 0);
    case KeyKind::Date:
      return rt::CompareJulianDates(a.f, b.f);
    case KeyKind::Bytes:
    default: {
      // Byte keys compare lexicographically, and a key that is a prefix of another sorts first.
      const int r = a.bytes.compare(b.bytes);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
}

// Kept instead of the table's orders: every sort kind up to 30, most of them
// without a column of their own, orders the lines' keys of that kind
// (DoASort makes each line's keys once per sort instead).
rt::TRowOrder TConcordanceList::ColumnOrder(int32_t kind, int32_t) {
  // Kinds outside 0..30 get no order.
  if (kind < 0 || kind > 30) return nullptr;
  const auto k = static_cast<uint8_t>(kind);
  return [this, k](const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
    // fcurrentsort_span is left at the span of the last kind compared; DoASort and Find_Word also
    // set it.
    if (k <= 10) fcurrentsort_span = SortSpanFromSort(k);
    if (k == 28)
      fcurrentsort_span =
          HighlightRec.span_pos >= 45 && HighlightRec.span_pos <= 55 ? HighlightRec.span_pos : 50;
    auto line = [](const rt::TCVBaseListObject& r) {
      return static_cast<TConcordanceEntry*>(const_cast<rt::TCVBaseListObject*>(&r));
    };
    return CompareKeys(k, KeyOf(line(a), k), KeyOf(line(b), k));
  };
}

void TConcordanceList::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  ClearHighlightCollocFreqs();
  ReportProgressPercent(0);
  // A negative column keeps the current SortColumn.
  if (ATrueCol >= 0) SortColumn = ATrueCol;
  start = std::max(start, 0);
  // The range is clamped to the list. When start is not below finish, no rows move but the
  // settings still count as sorted.
  finish = std::min(finish, EntryCount() - 1);
  bool sorted = true;
  if (start < finish) {
    // Only the first three levels are used, whatever the settings hold beyond them.
    const int32_t top = std::min(GetSortLevelsAvailable(), 2);  // levels 0..2
    const size_t n = static_cast<size_t>(finish - start + 1);
    // A stop in a run ends the making of the keys and the sort.
    const uint8_t stop_level = rt::RunSortStopLevel();
    // Each line's key per level, made once.
    std::vector<std::array<Key, 3>> keys(n);
    std::array<uint8_t, 3> kinds{};
    // Mean word ranks look every word of every line up in the reference list.
    std::optional<rt::TFinderIndexScope> rank_index;
    // The reference-list index is opened once if any level sorts by mean rank (kind 27), and it
    // stays open until the sort ends. It is opened only when the holder gives services with a
    // reference list.
    for (int32_t level = 0; level <= top && !rank_index; ++level)
      if (SortSettings.levels[level].sort_kind == 27)
        if (auto* services = dynamic_cast<TConcordHolderServices*>(Patrao))
          if (TCVWordList* reference = services->ReferenceWordList()) rank_index.emplace(*reference);
    for (int32_t level = 0; level <= top; ++level) {
      kinds[static_cast<size_t>(level)] = SortSettings.levels[level].sort_kind;
      if (kinds[static_cast<size_t>(level)] <= 10)
        fcurrentsort_span = SortSpanFromSort(kinds[static_cast<size_t>(level)]);
      // After a stop, the remaining keys stay default, but no sort runs, because sorted is false.
      for (size_t i = 0; i < n && sorted; ++i) {
        rt::MyYieldProcess();
        sorted = rt::global_panic_state() < stop_level;
        keys[i][static_cast<size_t>(level)] =
            KeyOf(Row(start + static_cast<int32_t>(i)), kinds[static_cast<size_t>(level)]);
      }
    }
    // Sorting indexes into the key table leaves the keys in place. Each index is an offset from
    // start.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The host gets its yields while many lines are compared, and a stop in
    // a run ends the sort: the lines move by the order as it was left, each
    // line once.
    rt::TPacedYield pace(stop_level);
    // Short-circuits: a stop while keys were being made skips the sort.
    sorted =
        sorted && rt::StoppableStableSort(
                      order.begin(), order.end(),
                      [&](size_t a, size_t b) {
                        // The first level whose keys differ decides, in that level's direction.
                        // Lines equal on every level return false, so the stable sort keeps their
                        // input order.
                        for (int32_t level = 0; level <= top; ++level) {
                          const uint8_t kind = kinds[static_cast<size_t>(level)];
                          int r = 0;
                          if (kind <= 30) {
                            r = CompareKeys(kind, keys[a][static_cast<size_t>(level)],
                                            keys[b][static_cast<size_t>(level)]);
                          } else {
                            // Kinds above 30 have no precomputed key; the main words are compared
                            // afresh on each comparison, case-sensitively when the settings say
                            // so.
                            r = rt::CompareListWords(Get(start + static_cast<int32_t>(a))->MainWordOnly(),
                                                     Get(start + static_cast<int32_t>(b))->MainWordOnly(),
                                                     LCID(), SortSettings.case_sensitive != 0);
                          }
                          if (r != 0) return GetSortAscending(level) ? r < 0 : r > 0;
                        }
                        return false;
                      },
                      pace);
    // All rows are taken out and added back. Rows before start and after finish return to their
    // places, and the range follows order, which is still 0..n-1 if the sort never ran.
    std::vector<rt::TCVRowPtr> rows = TakeAllRows();
    std::vector<rt::TCVRowPtr> moved;
    moved.reserve(rows.size());
    for (int32_t i = 0; i < start; ++i) moved.push_back(std::move(rows[static_cast<size_t>(i)]));
    for (size_t i : order) moved.push_back(std::move(rows[static_cast<size_t>(start) + i]));
    for (size_t i = static_cast<size_t>(finish) + 1; i < rows.size(); ++i)
      moved.push_back(std::move(rows[i]));
    // The base Add is called directly, so this class's Add does not recompute fFattest_hit for
    // rows that merely move.
    for (auto& r : moved) TCVEldestSister::Add(std::move(r));
  }
  // LastSortSettings is recorded only when neither key making nor the sort was stopped.
  if (sorted) LastSortSettings = SortSettings;
  ReportProgressPercent(0);
}

// Kept beside the table: the concordance column sorts on the word position
// the settings give for the level, columns -6 .. -9 stand for the sorts that
// have no column (mean rank, highlights, whole line, byte position), -5
// (the default main sort column) sorts on R1, and columns count modulo 128.
int32_t TConcordanceList::HeaderColumnToSortNeeded(int32_t index, int32_t ATrueCol) {
  switch (ATrueCol) {
    case -9:
      return 30;
    case -8:
      return 29;
    case -7:
      return 28;
    case -6:
      return 27;
    case -5:
      return kDefaultLineSort;
    default:
      break;
  }
  // Negative columns other than -5..-9 sort nothing.
  if (ATrueCol < 0) return kNotSortingColumn;
  // Column 129, for example, is treated as column 1.
  const int32_t col = ATrueCol % 128;
  if (col == 1) {
    TConcordHolderServices* h = Services();
    const keelbox::TConcSettingsRec32* set = h ? h->ConcSettings() : nullptr;
    // Column 1 takes the settings' sort kind for levels 0..2; otherwise the reduced column goes to
    // the base mapping.
    if (set && index >= 0 && index <= 2) return set->sort_kinds[index];
  }
  return TCVEldestSister::HeaderColumnToSortNeeded(index, col);
}

int32_t TConcordanceList::HeaderColumnFromConcSort(int32_t AConcSort) const {
  switch (AConcSort) {
    case 12:
      return 2;
    case 13:
      return 13;
    case 14:
      return 14;
    case 15:
    case 16:
      return 3;
    case 17:
      return 15;
    case 18:
      return 4;
    case 27:
      return -6;
    case 28:
      return -7;
    case 29:
      return -8;
    case 30:
      return -9;
    default:
      if (AConcSort >= 19 && AConcSort <= 26) return AConcSort - 14;
      return 1;
  }
}

// The base decides whether the level can be set; when it refuses, SortSettings is left as it was.
bool TConcordanceList::Set1Sort(int32_t index, int32_t ColumnPressed, int32_t Toggle) {
  const bool result = TCVEldestSister::Set1Sort(index, ColumnPressed, Toggle);
  if (!result) return result;
  const int32_t kind = HeaderColumnToSortNeeded(index, ColumnPressed);
  // Kinds outside 0..30, including kNotSortingColumn, are stored as kNoSortKind.
  SortSettings.levels[index].sort_kind = kind >= 0 && kind <= 30 ? static_cast<uint8_t>(kind) : kNoSortKind;
  const uint8_t k = SortSettings.levels[index].sort_kind;
  BindLevelOrder(index);
  // Kinds above 30 return here, before the case and alphabetical settings are touched.
  if (k > 30) return result;
  // Word-position kinds, category and highlight sorts set the process-wide default comparison from
  // the settings; kind 11 does not, because its key always counts case.
  if (k <= 12 || k == 28) {
    if (k != 11) TryToSetCaseSensitive();
  }
  // Only level 0 on a word-position kind marks the main sort as alphabetical.
  if (k <= 10 && index == 0) SortSettings.main_sort_alphabetical = 1;
  return result;
}

// max_sort counts the extra levels allowed: 0 keeps only level 0, and 1 also sets level 1.
void TConcordanceList::Set2ConcSorts(int32_t one, int32_t two, int32_t max_sort) {
  Set1Sort(0, HeaderColumnFromConcSort(one), 0);
  SortSettings.levels_in_use = 1;
  if (max_sort > 0) Set1Sort(1, HeaderColumnFromConcSort(two), 0);
}

void TConcordanceList::Set3ConcSorts(int32_t one, int32_t two, int32_t three, int32_t max_sort) {
  Set2ConcSorts(one, two, max_sort);
  if (max_sort > 1) Set1Sort(2, HeaderColumnFromConcSort(three), 0);
}

// Sorts by file name (kind 13) and then by word number (kind 18).
void TConcordanceList::SetSortAlphAscending() {
  Set1Sort(0, HeaderColumnFromConcSort(13), 0);
  Set1Sort(1, HeaderColumnFromConcSort(18), 0);
  SortSettings.levels_in_use = 2;
}

void TConcordanceList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  // Column 1 takes level 0's kind from the concordance settings when there are any.
  Set1Sort(0, 1, 0);
}

// Changes the default comparison for the whole process. With no settings it stays as it was.
void TConcordanceList::TryToSetCaseSensitive() {
  TConcordHolderServices* h = Services();
  const keelbox::TConcSettingsRec32* set = h ? h->ConcSettings() : nullptr;
  if (!set) return;
  rt::set_my_default_sort(set->case_sensitive_sorting ? 0 : rt::kCompareIgnoreCase);
}

// Without a holder the LCID is not changed, but the resort still runs.
void TConcordanceList::CompleteResort(uint32_t newLCID, int32_t TrueCol) {
  if (Patrao) Patrao->SetLCID(newLCID);
  CompleteResort(TrueCol);
}

void TConcordanceList::CompleteResort(int32_t TrueCol) { DoASort(TrueCol, 0, EntryCount() - 1); }

// Reversing the code units compares words by their endings, ignoring case: "sing" and "ring"
// become "gnis" and "gnir".
static int CompareWordsReverseOf(const std::u16string& a, const std::u16string& b, uint32_t lcid) {
  std::u16string ra(a.rbegin(), a.rend()), rb(b.rbegin(), b.rend());
  return rt::CompareListWords(ra, rb, lcid, false);
}

int TConcordanceList::CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
  const auto& x = static_cast<const TConcordanceEntry&>(a);
  const auto& y = static_cast<const TConcordanceEntry&>(b);
  // The whole concordance line is reversed, not just the hit word.
  return CompareWordsReverseOf(x.fData.conc_line.str(), y.fData.conc_line.str(), LCID());
}

// ---- lines ----
bool TConcordanceList::EnoughLinesFound(int32_t wanted, int64_t taken) const {
  // In 64-bit integers: the planned searches times a wanted count up to
  // 0x7FFFFFFF neither wraps nor loses units to a float's 24 bits.
  return taken >= static_cast<int64_t>(fsearch_words_to_seek) * wanted;
}

// Clears each line's cached highlight count so that HighlightCount recounts against the current
// HighlightRec. DoASort calls this first.
void TConcordanceList::ClearHighlightCollocFreqs() {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TConcordanceEntry* e = Row(i)) e->ResetHighlight();
}

void TConcordanceList::ChangeTagColours(const std::vector<TStoredTagRec>& colours) {
  // The holder is marked as changed before the lines are recoloured.
  if (TConcordHolderServices* h = Services()) h->SetHolderChanged();
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TConcordanceEntry* e = Row(i)) e->fData.tag_positions_in_line.ChangeColoursTo(colours);
}

bool TConcordanceList::OKtoAddTimelineEntry(int32_t index) {
  const rt::TCVBaseListObject* r = Get(index);
  // Rows that are missing or marked deleted are left off the timeline.
  return r && !r->GetDeleted();
}

std::vector<std::u16string> TConcordanceList::SearchWordsAsStringlist() {
  TConcordHolderServices* h = Services();
  return h ? h->TypedSearchWords() : std::vector<std::u16string>{};
}

std::vector<std::u16string> TConcordanceList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVEldestSister::DetailsOfCurrentSettings();
  std::u16string all;
  for (const std::u16string& w : SearchWordsAsStringlist()) {
    if (!all.empty()) all += u' ';
    all += w;
  }
  // Search words are joined by single spaces; with none, the label stands alone.
  lines.push_back(u"Search word(s): " + all);
  return lines;
}

int32_t TConcordanceList::TimelineDataNumber(int32_t index) {
  const TConcordanceEntry* e = Row(index);
  return e ? e->fData.base.sw_number : 0;
}

double TConcordanceList::TextualDateAndTime(int32_t index) {
  rt::MyYieldProcess();
  const TConcordanceEntry* e = Row(index);
  // Gives 0 for a missing row, a file number below 1 or a negative search-word number.
  if (!e || e->fData.base.filenum_1_based_original < 1 || e->fData.base.sw_number < 0) return 0;
  TConcordHolderServices* h = Services();
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  return files ? files->TextualDateAndTime(e->fData.base.filenum_1_based_original - 1) : 0;
}

int32_t TConcordanceList::Find_Word(const std::u16string& w) {
  // Finding by word compares only the hit word, ignoring case unless words are case-sensitive.
  fcurrentsort_span = kHitPosition;
  SetSearchComparison([this](rt::TCVBaseListObject* row, const std::u16string& word) {
    const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
    return platform::CompareText(WordAt(static_cast<TConcordanceEntry*>(row)->fData, kHitPosition), word,
                                 lcid, !CaseSensitiveWords());
  });
  return TCVEldestSister::Find_Word(w);
}

bool TConcordanceList::MergeWith(rt::TCVSister* Another) {
  auto* other = dynamic_cast<TConcordanceList*>(Another);
  // Nothing of the other list changes unless the merge goes ahead.
  if (!other || other == this) return false;
  // The merged bit is set on this list before the other list's numbers change.
  ListModifications |= rt::ModBit(rt::lmMerged);
  for (int32_t i = 0; i < other->EntryCount(); ++i) {
    if (TConcordanceEntry* e = other->Row(i)) {
      // Both numbers of each line in the other list are raised by kMergeNumberOffset before the
      // base merge takes its rows.
      e->fData.base.filenum_1_based_original += kMergeNumberOffset;
      e->fData.base.sw_number += kMergeNumberOffset;
    }
  }
  return TCVEldestSister::MergeWith(Another);
}

const TConcordEntryRec* TConcordanceList::ConcordData(int32_t ARow, bool re_reading_from_source) {
  TConcordanceEntry* e = Row(ARow);
  if (!e) return nullptr;
  // last_ConcordEntry keeps the row asked for, whether or not it is read again.
  last_ConcordEntry = e;
  TConcordEntryRec& stored = e->fData;
  if (!re_reading_from_source || stored.base.conc_line_chars >= kRereadBelowChars) return &stored;
  TConcordHolderServices* h = Services();
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  if (!files) return &stored;
  const int32_t original = stored.base.filenum_1_based_original - 1;
  const std::u16string name = files->FullFilename(original, true);
  // A file already marked missing is not looked for again, and a file that cannot be found is
  // marked missing.
  if (files->FileStatus(original, true) >= fsMissing || name.empty() ||
      !platform::FileExists(platform::ToUtf8(name))) {
    files->SetFileStatus(original, true, fsMissing);
    return &stored;
  }
  // The busy state is cleared by the scope guard on every way out, exceptions included.
  SetListBusy(5);
  const rt::TScopeExit not_busy([this] { SetListBusy(0); });
  files->SetFileStatus(original, true, fsPresent);
  const int32_t chars = stored.base.conc_line_chars + kRereadExtraChars;
  try {
    TConcordEntryRec fresh;
    if (h->RereadLineFromSource(stored, chars, fresh)) {
      // Only a line that still holds the hit where it was replaces the stored one.
      const size_t hit = static_cast<size_t>(std::max(stored.base.hit_characters, 0));
      // hit_of gives the text at the midpoint with the stored hit's length. Midpoint 100 with hit
      // 5 gives characters 100..104. A line too short for that gives a single NUL, which never
      // counts as a match.
      const auto hit_of = [hit](const TConcordEntryRec& r) {
        const size_t m = static_cast<size_t>(std::max<int32_t>(r.base.midpoint, 0));
        return m + hit <= r.conc_line.size() ? r.conc_line.substr(m, hit) : std::u16string(1, u'\0');
      };
      if (hit_of(fresh) == hit_of(stored) && hit_of(fresh) != std::u16string(1, u'\0')) {
        // Only the text, tags, collocates, midpoint and sort positions are replaced; file and word
        // numbers stay as stored.
        stored.conc_line = std::move(fresh.conc_line);
        stored.tagfile_tag_context = std::move(fresh.tagfile_tag_context);
        stored.tag_positions_in_line = std::move(fresh.tag_positions_in_line);
        stored.other_left_collocs = std::move(fresh.other_left_collocs);
        stored.other_right_collocs = std::move(fresh.other_right_collocs);
        stored.other_context_words = std::move(fresh.other_context_words);
        stored.base.midpoint = fresh.base.midpoint;
        std::copy(std::begin(fresh.base.fixed_sort_positions), std::end(fresh.base.fixed_sort_positions),
                  std::begin(stored.base.fixed_sort_positions));
        // A line of 3200 characters becomes 5200 here, so the next call returns it without reading
        // again.
        stored.base.conc_line_chars = chars;
      }
    }
  } catch (const std::runtime_error& e) {
    // The text could not be read again: the stored line stands.
    rt::LogFailure("TConcordanceList::ConcordData", e.what());
  } catch (const std::bad_alloc& e) {
    // Exceptions of other types are not caught here.
    rt::LogFailure("TConcordanceList::ConcordData", e.what());
  }
  return &stored;
}

// Gives the character range of the word at a context position. It returns false when there is no
// word, when the word's end reaches limit, or when the word falls outside the line.
bool TConcordanceList::WordBounds(const TConcordEntryRec& rec, int32_t position, int32_t limit,
                                  TWordBounds& out) const {
  out = TWordBounds{};
  TSortInfoRec w;
  ContextWordPosition(rec, position, w);
  int32_t c = rec.base.midpoint + w.start_position;
  int32_t d = c + w.coll_length;
  const int32_t size = static_cast<int32_t>(rec.conc_line.size());
  if (w.coll_length <= 0 || d >= limit || c < 0 || d > size) return false;
  const TConcLineText& text = rec.conc_line;
  // Angle brackets are the same in every upper-case table: the line is read
  // as it stands.
  auto line = [&](int32_t i) -> char16_t { return text[static_cast<size_t>(i)]; };
  if (position == kHitPosition) {
    // A '<' just before the hit is taken into the word, so that the tag-stripping loop below can
    // skip a tag that starts there.
    if (c > 0 && line(c - 1) == u'<') --c;
    if (rec.base.sw_contains_a_tag) {
      // For a hit spanning "<b>cat</b>" (c 0, d 10), this loop moves c to 3 and the next moves d
      // to 6, leaving "cat". A tag that does not close before d is kept.
      while (c < d && line(c) == u'<') {
        int32_t close = c;
        while (close < size && line(close) != u'>') ++close;
        if (close >= d) break;
        c = close + 1;
      }
      while (d > c && line(d - 1) == u'>') {
        int32_t open = d - 1;
        while (open >= 0 && line(open) != u'<') --open;
        if (open < c) break;
        d = open;
      }
    }
  }
  if (position >= 45 && position <= 55) {
    // Tag sort numbers are 1-based and 0 means no tag; TagNumberAtIndex takes a 0-based index.
    const int16_t t = rec.tag_positions_in_line.extrainfo.tag_sort_numbers_1Based[position - 45];
    if (t > 0) out.tag_number = TagNumberAtIndex(rec.tag_positions_in_line, t - 1);
  }
  out.start = c;
  out.end = d;
  return true;
}

void TConcordanceList::WordFromBounds(const TConcordEntryRec& rec, int32_t position, const TWordBounds& b,
                                      const char16_t* upper, TWordAtPosition& out) {
  const TConcLineText& text = rec.conc_line;
  auto line = [&](int32_t i) -> char16_t {
    const char16_t ch = text[static_cast<size_t>(i)];
    // upper, when given, is a table indexed by code unit, so both the trim test and the copied
    // word use the mapped characters.
    return upper ? upper[ch] : ch;
  };
  const int32_t c = b.start;
  int32_t d = b.end;
  while (d > c && !IsLetterOrDigit(line(d - 1))) --d;
  out.tag_text.clear();
  out.headword = false;
  // A range holding only punctuation gives an empty word and no tag.
  if (d <= c) {
    out.tag_number = 0;
    out.word.clear();
    return;
  }
  out.tag_number = b.tag_number;
  text.CopyTo(static_cast<size_t>(c), static_cast<size_t>(d - c), out.word);
  if (upper) platform::UpperCaseWord(out.word, upper);
  TConcordHolderServices* h = Services();
  if (h && out.tag_number > 0) {
    const std::vector<TStoredTagRec>* tags = h->SavedTags();
    if (tags && out.tag_number <= static_cast<int32_t>(tags->size())) {
      const TStoredTagRec& t = (*tags)[static_cast<size_t>(out.tag_number - 1)];
      // The tag's description is shown in angle brackets when descriptions are asked for and one
      // exists; otherwise the raw tag is shown.
      out.tag_text =
          h->ReplaceTagsByDescriptions() && !t.description.empty() ? u"<" + t.description + u">" : t.tag;
    }
  }
  rt::TLemMatchStopRelHolder* lemmas = h ? h->LemmaLists() : nullptr;
  // Lemmas are looked up only at lemma stage 0, and the first variant matching case-insensitively
  // wins. Away from the hit the word becomes its headword, while the hit keeps its own spelling.
  if (lemmas && h->LemmaStage() == 0) {
    const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
    std::u16string head, variant;
    for (int32_t i = 0; i < lemmas->GetLemmaVariantCount(); ++i) {
      if (!lemmas->GetLemmalistVariantWithHeadword(i, head, variant)) continue;
      if (platform::CompareText(variant, out.word, lcid, true) == 0) {
        out.headword = true;
        if (position != kHitPosition) out.word = head;
        break;
      }
    }
  }
}

TWordAtPosition TConcordanceList::WordAtPosition(const TConcordEntryRec& rec, int32_t position, int32_t limit,
                                                 const char16_t* upper) {
  TWordAtPosition out;
  TWordBounds b;
  if (WordBounds(rec, position, limit, b)) WordFromBounds(rec, position, b, upper, out);
  return out;
}

int32_t TConcordanceList::HighlightCount(TConcordanceEntry& line) {
  // A count of 0 or more is a cached result; ClearHighlightCollocFreqs resets it.
  if (line.fhighlightnumAndPos.Highlight_number >= 0) return line.fhighlightnumAndPos.Highlight_number;
  TConcordHolderServices* h = Services();
  int32_t left_limit = 45, right_limit = 55;
  // Without a holder the span is 45..55.
  if (h) h->CollocateSpanLimits(left_limit, right_limit);
  const keelbox::TConcSettingsRec32* set = h ? h->ConcSettings() : nullptr;
  const uint8_t stop_at = set ? set->CollocatesStopAt : 0;
  const TConcordEntryRec& r = line.fData;
  auto passes = [&](int32_t p) {
    TSortInfoRec w;
    ContextWordPosition(r, p, w);
    // A position passes when it holds a word and, unless stop_at is 0, its barrier is below
    // stop_at.
    return w.coll_length > 0 && (stop_at == 0 || w.barrier < stop_at);
  };
  int32_t left = kHitPosition;
  while (left - 1 >= left_limit && passes(left - 1)) --left;
  int32_t right = kHitPosition;
  while (right < right_limit && passes(right)) ++right;
  const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
  int32_t count = 0;
  TConcordance_span_Set set_of;
  auto try_pos = [&](int32_t p) {
    // An empty collocate word matches nothing.
    if (!HighlightRec.colloc_w.empty() &&
        platform::CompareText(WordAt(r, p), HighlightRec.colloc_w, lcid, !CaseSensitiveWords()) == 0) {
      ++count;
      set_of.Include(p);
    }
  };
  // span_pos 101 means any position in the span. only_left and only_right restrict it to one side;
  // any other span_pos checks that one position if it lies in the span.
  if (HighlightRec.span_pos == 101) {
    try_pos(kHitPosition);
    if (!HighlightRec.only_right)
      for (int32_t p = kHitPosition - 1; p >= left; --p) try_pos(p);
    if (!HighlightRec.only_left)
      for (int32_t p = kHitPosition + 1; p <= right; ++p) try_pos(p);
  } else if (HighlightRec.span_pos >= left && HighlightRec.span_pos <= right) {
    try_pos(HighlightRec.span_pos);
  }
  // The matching positions are cached with the count, for later use with this line.
  line.fhighlightnumAndPos.Highlight_number = count;
  line.fhighlightnumAndPos.Highlight_span_pos_set = set_of;
  return count;
}

void TConcordanceList::RebuildFilenameFilenumbersFromConcLines(TConcordFilenamelist* Afnamelist) {
  // Does nothing once the list already knows its original file numbers. Line numbers outside the
  // list are skipped.
  if (!Afnamelist || Afnamelist->OriginalFilenumbersKnown) return;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const TConcordanceEntry* e = Row(i);
    if (!e) continue;
    const int32_t n = e->fData.base.filenum_1_based_original - 1;
    if (n >= 0 && n < Afnamelist->EntryCount()) Afnamelist->SetOriginalFilenumber(n);
  }
}

// ---- streams ----
TConcordLineReadContext TConcordanceList::BeginLineRead() {
  TConcordLineReadContext ctx;
  TConcordHolderServices* h = Services();
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  ctx.version = GetVersionNumber();
  ctx.unicode = LinesInUnicode();
  ctx.code_page = LinesCodePage();
  ctx.file_count = files ? files->EntryCount() : 0;
  ctx.list_empty = EntryCount() == 0;
  ctx.sw_tag_table = h ? h->SearchWordTagTable() : nullptr;
  // The old-layout flag comes from the holder when there is one, otherwise from the list.
  ctx.cv4data = h ? h->OldLayoutMet() : old_layout_met_;
  // The callback keeps this list, its holder and the file list by pointer, so it may be called
  // only while they exist. It asks about the bare name of the first file and stores the answer
  // with SetUnicode.
  ctx.ask_old_unicode = [this, h, files]() {
    std::u16string name = files ? files->FullFilename(0, false) : std::u16string();
    const size_t cut = name.find_last_of(u"/\\");
    if (cut != std::u16string::npos) name.erase(0, cut + 1);
    const bool unicode = h ? h->AskOldLinesUnicode(name) : false;
    SetUnicode(unicode);
    return unicode;
  };
  return ctx;
}

void TConcordanceList::EndLineRead(const TConcordLineReadContext& ctx) {
  // The flag goes back to the place BeginLineRead read it from. The dud and tag-file flags below
  // are only ever set here, never cleared.
  if (TConcordHolderServices* h = Services())
    h->SetOldLayoutMet(ctx.cv4data);
  else
    old_layout_met_ = ctx.cv4data;
  if (ctx.dud_filenames_found) Dud_CNC_Filenames_found = true;
  if (ctx.has_tag_file_data) fHasTagFileData = true;
}

rt::Status TConcordanceList::SaveToStream(platform::Stream& s) {
  // The version is raised to at least this class's stream version before the base list writes it.
  SetVersionNumber(std::max(kConcordListStreamVersion, GetVersionNumber()));
  if (rt::Status st = TCVEldestSister::SaveToStream(s); !st.ok()) return st;
  if (!s.WriteExact(fSpare_colours.data(), fSpare_colours.size()))
    return rt::Status::IOError("writing the spare colours failed");
  return rt::Status::OK();
}

rt::Status TConcordanceList::ReadFromStream(platform::Stream& s) {
  rt::Status result = TCVEldestSister::ReadFromStream(s);
  TConcordHolderServices* h = Services();
  const bool old = h ? h->OldLayoutMet() : old_layout_met_;
  // Lists in the old layout have no spare colours after the base data.
  if (result.ok() && !old && !s.ReadExact(fSpare_colours.data(), fSpare_colours.size()))
    result = rt::Status::Corruption("spare colours cut short");
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  // File numbers and the order table are rebuilt even when reading failed.
  RebuildFilenameFilenumbersFromConcLines(files);
  if (files) files->EnsureOrderTableAllocated();
  // Only the first line is checked. If it lacks a percent, every line's percent is recomputed:
  // word 250 of 1000 gives 25.0, and a file with no word count gives 0.01.
  if (result.ok() && EntryCount() > 0 && Row(0) && !Row(0)->fData.base.has_percent) {
    for (int32_t i = 0; i < EntryCount(); ++i) {
      TConcordanceEntry* e = Row(i);
      if (!e) continue;
      TConcordEntryRecBase& b = e->fData.base;
      const int32_t words =
          files ? files->FileRecord(b.filenum_1_based_original - 1, true).base.words_in_source_file : 0;
      b.percent_of_file =
          words > 0 ? static_cast<float>(b.word_num) * 100.0f / static_cast<float>(words) : 0.01f;
      b.has_percent = 1;
    }
  }
  return result;
}

}  // namespace cv
