/*
 * Holds the key-word database: TKWDBList keeps one row per word with its ascending texts and
 * per-text frequencies, the BaseWords table that rows and associates index by number, and a
 * statistics list where text t is row t - 1. TKWDBTree gathers words across texts and, walked in
 * order, turns those meeting the minimum text count into rows. ComputeAssociateMatchesIn links two
 * rows through their joint texts, adding an associate to each row's own list with a strength from
 * KWDBAssociationStrength. The list saves and reads settings, rows, statistics, timeline and words
 * in one fixed order, and MergeWith folds another database in by renumbering its words and texts.
 */
#include "engine/keywords/keywords_db_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/cvm/work_derived.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "platform/lasting.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// The signature of the current tool, given to every list built here.
rt::TListSignature ToolSignature() {
  return rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())};
}

// Database words in lower or upper case, unit for unit in the list's
// language, by the case table the word list uses.
std::u16string Lower(const std::u16string& s, const rt::TCVBaseDataClass* l) {
  return platform::LowerCasedWord(s, l ? l->LCID() : 0);
}

std::u16string Upper(const std::u16string& s, const rt::TCVBaseDataClass* l) {
  return platform::UpperCasedWord(s, l ? l->LCID() : 0);
}

// Used by CompareWordsReverse to compare words from their last character back.
std::u16string Reversed(std::u16string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// Writes only the first n values; callers pass the vector's size or a count already checked
// against it.
bool WriteInts(platform::Stream& s, const std::vector<int32_t>& v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!s.WriteValue(v[static_cast<size_t>(i)])) return false;
  return true;
}

bool ReadInts(platform::Stream& s, std::vector<int32_t>& v, int32_t n) {
  // Refuses a negative count or one whose four-byte values would overrun what remains in the
  // stream, before taking memory; after a failed read v holds the values read so far, zero after
  // them.
  if (n < 0 || static_cast<int64_t>(n) * 4 > s.Remaining()) return false;
  v.assign(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i)
    if (!s.ReadValue(v[static_cast<size_t>(i)])) return false;
  return true;
}

uint32_t CodePageOf(rt::TCVBaseDataClass* l) {
  return l && l->Patrao ? l->Patrao->CodePage() : rt::SystemCodePage();
}

// The count goes first as a 32-bit value, then each string through WriteAString in Unicode or the
// given code page; ReadStrings reads the same layout.
bool WriteStrings(platform::Stream& s, const std::vector<std::u16string>& v, bool unicode, uint32_t cp) {
  if (!s.WriteValue(static_cast<int32_t>(v.size()))) return false;
  for (const std::u16string& t : v)
    if (!rt::WriteAString(s, t, unicode, cp)) return false;
  return true;
}

bool ReadStrings(platform::Stream& s, std::vector<std::u16string>& v, bool unicode, uint32_t cp) {
  int32_t n = 0;
  // A count is refused when even four bytes per string would overrun what remains; strings go into
  // a fresh vector, so v is untouched unless every string reads.
  if (!s.ReadValue(n) || n < 0 || static_cast<int64_t>(n) * 4 > s.Remaining()) return false;
  std::vector<std::u16string> fresh(static_cast<size_t>(n));
  for (std::u16string& t : fresh)
    if (!rt::ReadAString(s, t, unicode, cp)) return false;
  v = std::move(fresh);
  return true;
}

// Associates worth showing of a row, counted once and kept.
int32_t WorthShowingOf(const TKWDBEntry* r) {
  if (!r || !r->associates) return 0;
  // worth_displaying below 0 means not yet counted; TKWDBAssociateList::ReadFromStream sets it to
  // -1, so the count is redone after each read.
  if (r->associates->worth_displaying < 0)
    r->associates->worth_displaying = r->associates->CountWorthShowing();
  return r->associates->worth_displaying;
}

using rt::Num;

}  // namespace

// ===========================================================================
// The word order both lists share.
template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
int32_t TKWDBWordOrder<Sister, SetSort, ReversedWordSort>::HeaderColumnToSortNeeded(int32_t sort_level,
                                                                                    int32_t ATrueCol) {
  // Set columns sort by the class's set sort kind, and column 1 sorts by word endings when
  // word_sort_kind is 1; everything else falls to the base class.
  if (this->GridHeadings().IsASetColumn(ATrueCol)) return SetSort;
  if (ATrueCol == 1 && this->SortSettings.word_sort_kind == 1) return ReversedWordSort;
  return Sister::HeaderColumnToSortNeeded(sort_level, ATrueCol);
}

template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
int TKWDBWordOrder<Sister, SetSort, ReversedWordSort>::CompareWords(const rt::TCVBaseListObject& a,
                                                                    const rt::TCVBaseListObject& b) const {
  int r = rt::CompareListWords(a.MainWordOnly(), b.MainWordOnly(), this->LCID(), false);
  // The comparison is flipped only when reverse_word_order is set and the first sort level is not
  // ascending.
  if (r != 0 && this->SortSettings.reverse_word_order && !this->GetSortAscending(0)) r = -r;
  return r;
}

template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
int TKWDBWordOrder<Sister, SetSort, ReversedWordSort>::CompareWordsReverse(const rt::TCVBaseListObject& a,
                                                                           const rt::TCVBaseListObject& b) {
  // Compares the words spelled backwards, so "walked" and "talked" are ordered by "deklaw" against
  // "deklat", that is, from their endings.
  return rt::CompareListWords(Reversed(a.MainWordOnly()), Reversed(b.MainWordOnly()), this->LCID(), false);
}

template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
rt::TRowOrder TKWDBWordOrder<Sister, SetSort, ReversedWordSort>::ColumnOrder(int32_t kind, int32_t true_col) {
  // Only the reversed-word kind gets its own order here; every other kind comes from the base
  // class.
  if (kind == ReversedWordSort)
    return [this](const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
      return CompareWordsReverse(a, b);
    };
  return Sister::ColumnOrder(kind, true_col);
}

template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
int32_t TKWDBWordOrder<Sister, SetSort, ReversedWordSort>::Find_Word(const std::u16string& w) {
  // This comparison is installed for this search only and cleared after, so later searches fall
  // back to the base class's comparison.
  this->SetSearchComparison([this](rt::TCVBaseListObject* row, const std::u16string& word) {
    return rt::CompareListWords(row->MainWordOnly(), word, this->LCID(), false);
  });
  const int32_t r = Sister::Find_Word(w);
  this->SetSearchComparison({});
  return r;
}

// Explicit instantiations for the associates list and the database list, each with its own set and
// reversed-word sort kinds.
template class TKWDBWordOrder<TCVYoungerSister, kAssociateSetSort, kAssociateReversedWordSort>;
template class TKWDBWordOrder<TCVEldestSister, kDatabaseSetSort, kDatabaseReversedWordSort>;

namespace {

TKeyWord_Database_settings KWDBSettingsOf(const keelbox::TKeyWord_Database_settings& raw) {
  // The stored settings are a raw byte block copied straight into the struct; the static_assert
  // stops the build if the two sizes differ.
  static_assert(sizeof(raw.bytes) == sizeof(TKeyWord_Database_settings));
  TKeyWord_Database_settings s{};
  std::memcpy(&s, raw.bytes, sizeof s);
  return s;
}

}  // namespace

// Reads the settings now held in the settings store, whereas KWDBSettingsInUse reads those taken
// with a run.
TKeyWord_Database_settings StoreKWDBSettings() {
  keelbox::TKeyWord_Database_settings raw{};
  GetKeywordsDatabaseSettings(&raw);
  return KWDBSettingsOf(raw);
}

TKeyWord_Database_settings KWDBSettingsInUse(const THolderRunSettings& taken) {
  return KWDBSettingsOf(taken.keyword_database);
}

// Binary search over the first n values, which must be ascending; n is capped at the vector's
// size. For {2, 5, 9} and 5, mid is 1 and 1 is returned; for 6, lo becomes 2 and hi 1, and -1 is
// returned.
int32_t IndexInSortedIntegers(int32_t value, int32_t n, const std::vector<int32_t>& array) {
  n = std::min<int32_t>(n, static_cast<int32_t>(array.size()));
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t v = array[static_cast<size_t>(mid)];
    if (v == value) return mid;
    if (v < value)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Maps the relationship code to a statistics routine given A's text count, B's text count, their
// joint text count j and the total N; an unknown code gives 0. Codes 7 and 8, and 9 and 10, call
// the same routine with A and B swapped.
float KWDBAssociationStrength(uint8_t relationship, int32_t nA, int32_t nB, int32_t j, int32_t N) {
  const double a = nA, b = nB, jj = j, n = N;
  double r = 0;
  switch (relationship) {
    case 1:
      r = rt::SpecificMutualInformation(a, b, jj, n);
      break;
    case 2:
      r = rt::MI3(a, b, jj, n);
      break;
    case 4:
      r = rt::AssociationLogLikelihood(a, b, jj, n);
      break;
    case 5:
      r = rt::T_Score(a, b, jj, n);
      break;
    case 6:
      // B's share of A's texts against its share of its own texts outside A.
      r = rt::Log_Ratio(jj, a, b - jj, b);
      break;
    case 7:
      r = rt::ConditionalProbability(a, jj);
      break;
    case 8:
      r = rt::ConditionalProbability(b, jj);
      break;
    case 9:
      r = rt::DeltaP(jj, a, b, n);
      break;
    case 10:
      r = rt::DeltaP(jj, b, a, n);
      break;
    default:
      r = 0;
  }
  return static_cast<float>(r);
}

// ===========================================================================
// Associates.
TKWDBAssociateEntry::TKWDBAssociateEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

std::unique_ptr<TKWDBAssociateEntry> TKWDBAssociateEntry::Create(TKWDBAssociateList* AParent,
                                                                 const TKWDBAssociate_rec& d) {
  // The entry belongs to AParent and its holder; a null parent gives an entry with neither.
  auto e = std::make_unique<TKWDBAssociateEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->data = d;
  return e;
}

TKWDBList* TKWDBAssociateEntry::Database() const {
  // The database is reached through the associates list, so an entry outside a TKWDBAssociateList
  // has none and shows an empty word.
  auto* l = dynamic_cast<TKWDBAssociateList*>(List());
  return l ? l->fpatraoList : nullptr;
}

void TKWDBAssociateEntry::ZeroTheDataRec() { data = TKWDBAssociate_rec(); }

std::u16string TKWDBAssociateEntry::MainWordOnly() const {
  TKWDBList* db = Database();
  return db ? db->BaseWord(data.parent_base_word_entry_number) : std::u16string();
}

std::u16string TKWDBAssociateEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  // Column 1 shows the word upper-cased in the database's language; column 5 is the set.
  if (AColNum == 1) return Upper(MainWordOnly(), Database());
  if (AColNum == 5) return GetCategory();
  return rt::TCVBaseListObject::GetAWordAsString(ARowNum, AColNum);
}

void TKWDBAssociateEntry::SetAWordAsString(int32_t, int32_t AColNum, const std::u16string& Value) {
  TKWDBList* db = Database();
  // Editing column 1 renames the shared base word, so every row and associate using that word
  // number shows the new text.
  if (AColNum == 1 && db && data.parent_base_word_entry_number >= 0 &&
      data.parent_base_word_entry_number < static_cast<int32_t>(db->BaseWords.size()))
    db->BaseWords[static_cast<size_t>(data.parent_base_word_entry_number)] = Value;
  else if (AColNum == 5)
    SetCategory(Value);
}

bool TKWDBAssociateEntry::IsWorthShowing() const {
  TKWDBList* db = Database();
  if (!db) return false;
  // Both thresholds are inclusive: an associate with exactly the minimum texts and strength
  // counts.
  return data.n_text_files >= db->fSettings.min_associate_texts &&
         data.association_strength >= db->fSettings.min_associate_strength;
}

bool TKWDBAssociateEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWDBAssociateEntry::SaveToStream", [&]() -> bool {
    // Layout: word number, joint text count, strength, count of linked texts, then the linked text
    // numbers; ReadFromStream reads the same order.
    const int32_t n = static_cast<int32_t>(data.linked_file_numbers.size());
    return s.WriteValue(data.parent_base_word_entry_number) && s.WriteValue(data.n_text_files) &&
           s.WriteValue(data.association_strength) && s.WriteValue(n) &&
           WriteInts(s, data.linked_file_numbers, n);
  });
}

bool TKWDBAssociateEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWDBAssociateEntry::ReadFromStream", [&]() -> bool {
    // data is zeroed first and replaced only once every field reads, so a short stream leaves a
    // zero record.
    ZeroTheDataRec();
    TKWDBAssociate_rec d;
    int32_t n = 0;
    if (!s.ReadValue(d.parent_base_word_entry_number) || !s.ReadValue(d.n_text_files) ||
        !s.ReadValue(d.association_strength) || !s.ReadValue(n) || !ReadInts(s, d.linked_file_numbers, n))
      return false;
    data = std::move(d);
    return true;
  });
}

TKWDBAssociateList::TKWDBAssociateList(rt::TCVBaseHolder* APatrao, TKWDBList* patraoList)
    : TKWDBAssociateOrder(
          APatrao, patraoList, &rt::MakeRowOf<TKWDBAssociateEntry>,
          {rt::TGridKind{kKWDBAssociateGridKind}, rt::TListKind{kKWDBAssociateListType}, ToolSignature()}),
      fpatraoList(patraoList) {
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
}

// The columns of an associates list: the word, its strength, its joint texts
// as a number and as a share of the shown word's texts, and the set. Columns
// other than numbers answer 1 as a number.
const rt::TColumnTable& TKWDBAssociateList::StandardColumns() {
  using L = TKWDBAssociateList;
  using R = TKWDBAssociateEntry;
  // Builds a number cell that looks the row up and fills the record only when the row exists; a
  // missing row shows the record's defaults.
  auto number = [](void (*fill)(const L&, const R&, rt::TNumberDisplayAndSinglesRec&)) {
    return rt::NumberCell<L>([fill](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      if (const R* r = l.Row(row)) fill(l, *r, n);
      return n;
    });
  };
  const rt::TColumnNumber one =
      number([](const L&, const R&, rt::TNumberDisplayAndSinglesRec& n) { n.value = n.shown = 1; });
  const rt::TColumnOrder joint_texts = rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
    return rt::IntegerComparison(a.data.n_text_files, b.data.n_text_files);
  });
  // The table is built on the first call and shared by later calls and every list, so its cells
  // take the list as an argument instead of capturing one.
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()},
      {u"Word", rt::hkText, rt::kMainWordSort,
       rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) { return l.CompareWords(a, b); }), nullptr,
       one, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->MainWordOnly(); })},
      {u"Strength", rt::hkNumber, 1, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         return rt::FloatComparison(a.data.association_strength, b.data.association_strength);
       }),
       nullptr, number([](const L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         n.kind = 1;
         n.value = n.shown = r.data.association_strength;
       })},
      {u"Texts", rt::hkNumber, 2, joint_texts, nullptr,
       number([](const L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         n.value = n.shown = static_cast<float>(r.data.n_text_files);
       })},
      {u"%", rt::hkPercent, 2, joint_texts, nullptr,
       number([](const L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         // The share is of the shown word's own texts: 3 joint texts of a word in 12 texts shows
         // 25 as a percentage; a total of 0 is taken as 1.
         const int32_t total = l.Base_KWDB_entry_rec.n_files;
         n.kind = 2;
         n.value = static_cast<float>(r.data.n_text_files);
         n.total = static_cast<float>(total);
         n.shown = static_cast<float>(
             rt::AsPercentOrPPMOfTotal(r.data.n_text_files, std::max(total, 1), l.DisplayWordsPerMillion()));
       })},
      {u"Set", rt::hkSet, kAssociateSetSort, rt::CategoryOrder(), nullptr, one},
  }
                                                             .Beyond({u"", rt::hkText, rt::kMainWordSort,
                                                                      nullptr, nullptr, one}));
  return *table;
}

void TKWDBAssociateList::SetDatabase(TKWDBList* db) {
  // The database becomes both the owner of the word numbers and the elder sister; a null database
  // clears the sister flag.
  fpatraoList = db;
  fElderSister = db;
  fHasElderSister = db != nullptr;
}

TKWDBAssociateEntry* TKWDBAssociateList::Row(int32_t i) const {
  return dynamic_cast<TKWDBAssociateEntry*>(Get(i));
}

TKWDBAssociate_rec TKWDBAssociateList::AssociateData(int32_t ARow) const {
  const TKWDBAssociateEntry* r = Row(ARow);
  return r ? r->data : TKWDBAssociate_rec();
}

std::vector<int32_t> TKWDBAssociateList::RelevantFilenumbers(int32_t ARow) const {
  const TKWDBAssociateEntry* r = Row(ARow);
  return r ? r->data.linked_file_numbers : std::vector<int32_t>();
}

std::u16string TKWDBAssociateList::GetParentPromptWD() const {
  return fpatraoList ? fpatraoList->BaseWord(Base_KWDB_entry_rec.base_word_entry_number) : std::u16string();
}

// Linear search by word number, -1 when absent; StrengthOfWord answers -1 for a missing word.
int32_t TKWDBAssociateList::RowOfWord(int32_t n) const {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TKWDBAssociateEntry* r = Row(i); r && r->data.parent_base_word_entry_number == n) return i;
  return -1;
}

float TKWDBAssociateList::StrengthOfWord(int32_t n) const {
  const int32_t i = RowOfWord(n);
  return i < 0 ? -1.0f : Row(i)->data.association_strength;
}

int32_t TKWDBAssociateList::CountWorthShowing() const {
  int32_t n = 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TKWDBAssociateEntry* r = Row(i); r && r->IsWorthShowing()) ++n;
  return n;
}

std::u16string TKWDBAssociateList::CheckedPPMFormatHeading(int32_t column_kind,
                                                           const rt::TGridHeading& datum) {
  if (column_kind != 4) return datum.caption;
  return WithRelativeFrequencyUnit(datum.caption, DisplayWordsPerMillion());
}

// Each call yields the current row's word with its joint text count as frequency and a 1-based
// index, then advances; past the end it still advances and returns an empty datum.
rt::TCloudDatum TKWDBAssociateList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  if (cloud_cursor_ >= 0 && cloud_cursor_ < EntryCount()) {
    const TKWDBAssociateEntry* r = Row(cloud_cursor_);
    if (r) {
      d.word = r->MainWordOnly();
      d.frequency = r->data.n_text_files;
      d.index = cloud_cursor_ + 1;
    }
  }
  ++cloud_cursor_;
  return d;
}

bool TKWDBAssociateList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  if (!TCVYoungerSister::Set1Sort(level, ColumnPressed, Toggle)) return false;
  // Once the base sort is set, a level-0 sort of kind 0 also switches the main sort to
  // alphabetical.
  if (level == 0 && SortSettings.levels[level].sort_kind == 0) SetMainSortAlphabetical();
  return true;
}

void TKWDBAssociateList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  // Column 2 is Strength in this list's table.
  Set1Sort(0, 2, 0);
  // Strongest first: the associates kept are the strongest.
  SetSortAscending(0, false);
}

std::vector<std::u16string> TKWDBAssociateList::SelectedStatsFilenames() {
  return SelectedStatsFilenames(-1);
}

// With OfADataRow at -1 every row is scanned, else only that row. Each line reads "position (text)
// name", position being the 1-based place among the associate's linked texts; identical lines
// appear once.
std::vector<std::u16string> TKWDBAssociateList::SelectedStatsFilenames(int32_t OfADataRow) {
  std::vector<std::u16string> out;
  TCVStatsList* stats = fpatraoList ? fpatraoList->StatsList() : nullptr;
  if (!stats) return out;
  for (int32_t row = 0; row < EntryCount(); ++row) {
    if (OfADataRow >= 0 && row != OfADataRow) continue;
    const TKWDBAssociateEntry* r = Row(row);
    if (!r) continue;
    int32_t i = 0;
    for (int32_t t : r->data.linked_file_numbers) {
      ++i;
      if (t < 1 || t > stats->EntryCount()) continue;
      const std::u16string name = stats->GetFormattedFilename(t - 1);
      if (name.empty()) continue;
      const std::u16string line = Num(i) + u" (" + Num(t) + u") " + name;
      if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    }
  }
  return out;
}

rt::Status TKWDBAssociateList::ReadFromStream(platform::Stream& s) {
  // Resets the cached worth-showing count before the base read replaces the rows.
  worth_displaying = -1;
  return TCVYoungerSister::ReadFromStream(s);
}

// ===========================================================================
// Rows.
TKWDBEntry::TKWDBEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {
  // Each row owns its associates list, tied to the row's list as database.
  associates = std::make_unique<TKWDBAssociateList>(holder, dynamic_cast<TKWDBList*>(list));
}

TKWDBEntry::~TKWDBEntry() = default;

std::unique_ptr<TKWDBEntry> TKWDBEntry::Create(TKWDBList* AParent, const TKWDB_entry_rec& d) {
  auto e = std::make_unique<TKWDBEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->data = d;
  return e;
}

TKWDBList* TKWDBEntry::Database() const { return dynamic_cast<TKWDBList*>(List()); }

void TKWDBEntry::ZeroTheDataRec() { data = TKWDB_entry_rec(); }

std::u16string TKWDBEntry::MainWordOnly() const {
  TKWDBList* db = Database();
  return db ? db->BaseWord(data.base_word_entry_number) : std::u16string();
}

std::u16string TKWDBEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  if (AColNum == 1) return MainWordOnly();
  if (AColNum == 7) return GetCategory();
  return rt::TCVBaseListObject::GetAWordAsString(ARowNum, AColNum);
}

void TKWDBEntry::SetAWordAsString(int32_t, int32_t AColNum, const std::u16string& Value) {
  TKWDBList* db = Database();
  if (AColNum == 1 && db && data.base_word_entry_number >= 0 &&
      data.base_word_entry_number < static_cast<int32_t>(db->BaseWords.size()))
    db->BaseWords[static_cast<size_t>(data.base_word_entry_number)] = Value;
  else if (AColNum == 7)
    SetCategory(Value);
}

bool TKWDBEntry::SaveToStream(platform::Stream& s) {
  // Layout: word number, text count, overall frequency, text numbers, then related clusters above
  // version 10, per-text frequencies above version 11, and the associates list. A row whose arrays
  // are shorter than n_files is refused before anything is written; without a database the current
  // stream version is assumed.
  return rt::ReadGuarded("TKWDBEntry::SaveToStream", [&]() -> bool {
    TKWDBList* db = Database();
    const int32_t version = db ? db->GetVersionNumber() : kKWDBStreamVersion;
    const int32_t n = data.n_files;
    if (n < 0 || static_cast<int32_t>(data.KWDB_file_numbers_1Based.size()) < n ||
        static_cast<int32_t>(data.KW_freqs_0Based.size()) < n)
      return false;
    if (!s.WriteValue(data.base_word_entry_number) || !s.WriteValue(data.n_files) ||
        !s.WriteValue(data.overall_tokenfreq) || !WriteInts(s, data.KWDB_file_numbers_1Based, n))
      return false;
    if (version > 10 && !WriteStrings(s, related_clusters, db && db->StreamUnicode(), CodePageOf(db)))
      return false;
    if (version > 11 && !WriteInts(s, data.KW_freqs_0Based, n)) return false;
    return associates && associates->SaveToStream(s).ok();
  });
}

bool TKWDBEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWDBEntry::ReadFromStream", [&]() -> bool {
    TKWDBList* db = Database();
    ZeroTheDataRec();
    related_clusters.clear();
    // A fresh associates list replaces any old one before reading.
    associates = std::make_unique<TKWDBAssociateList>(Holder(), db);
    const int32_t version = db ? db->GetVersionNumber() : kKWDBStreamVersion;
    TKWDB_entry_rec d;
    if (!s.ReadValue(d.base_word_entry_number) || !s.ReadValue(d.n_files) ||
        !s.ReadValue(d.overall_tokenfreq))
      return false;
    if (!ReadInts(s, d.KWDB_file_numbers_1Based, d.n_files)) return false;
    // Streams at version 11 or below carry no per-text frequencies, so each is left at 0.
    d.KW_freqs_0Based.assign(static_cast<size_t>(d.n_files), 0);
    if (version > 10) {
      if (!ReadStrings(s, related_clusters, db && db->StreamUnicode(), CodePageOf(db))) return false;
      // Each row adds its cluster count to the database total, which TKWDBList::ReadFromStream
      // resets before the rows and turns into has_related_clusters after.
      if (db) db->fSettings.related_clusters_count += static_cast<int32_t>(related_clusters.size());
    }
    if (version > 11 && !ReadInts(s, d.KW_freqs_0Based, d.n_files)) return false;
    if (!associates->ReadFromStream(s).ok()) return false;
    data = std::move(d);
    return true;
  });
}

// Joint texts are those of this row found by binary search in Another's ascending texts; texts
// below Another's first skip the search. With this row in {2, 4, 9} and Another in {4, 7, 9},
// joint is {4, 9} and n_text_files 2. The same texts and strength go into both rows' associates,
// each naming the other's word.
void TKWDBEntry::ComputeAssociateMatchesIn(TKWDBEntry* Another) {
  if (!Another || data.n_files <= 0 || Another->data.n_files <= 0) return;
  rt::MyYieldProcess();
  const TKWDB_entry_rec& a = data;
  const TKWDB_entry_rec& b = Another->data;
  const int32_t b_first = b.KWDB_file_numbers_1Based.empty() ? 0 : b.KWDB_file_numbers_1Based[0];
  std::vector<int32_t> joint;
  for (int32_t i = 0; i < a.n_files && i < static_cast<int32_t>(a.KWDB_file_numbers_1Based.size()); ++i) {
    const int32_t t = a.KWDB_file_numbers_1Based[static_cast<size_t>(i)];
    if (t >= b_first && IndexInSortedIntegers(t, b.n_files, b.KWDB_file_numbers_1Based) >= 0)
      joint.push_back(t);
  }
  if (joint.empty()) return;
  TKWDBList* db = Database();
  TKWDBAssociate_rec r;
  r.n_text_files = static_cast<int32_t>(joint.size());
  r.linked_file_numbers = joint;
  // Without a database the strength is 0.
  r.association_strength = db ? KWDBAssociationStrength(db->fSettings.relationship, a.n_files, b.n_files,
                                                        r.n_text_files, db->database_total_text_files)
                              : 0.0f;
  TKWDBAssociate_rec to_a = r, to_b = r;
  to_a.parent_base_word_entry_number = b.base_word_entry_number;
  to_b.parent_base_word_entry_number = a.base_word_entry_number;
  associates->Add(TKWDBAssociateEntry::Create(associates.get(), to_a));
  Another->associates->Add(TKWDBAssociateEntry::Create(Another->associates.get(), to_b));
}

// ===========================================================================
// Clumps and timeline.
TKWDBClumpsList::TKWDBClumpsList(rt::TCVBaseHolder* APatrao, TKWDBList* ApatraoList)
    : TCVYoungerSister(
          APatrao, ApatraoList, &rt::MakeRowOf<TKWDBClumpEntry>,
          {rt::TGridKind{kKWDBClumpsGridKind}, rt::TListKind{kKWDBClumpsListType}, ToolSignature()}),
      fpatraoList(ApatraoList) {}

TKWDBTimelineList::TKWDBTimelineList(rt::TCVBaseHolder* APatrao, TKWDBList* AMainList)
    : TCVTimelineList(APatrao, AMainList, &rt::MakeRowOf<TKWDBTimelineEntry>, ToolSignature(),
                      rt::TListKind{kKWDBTimelineListType}, rt::TGridKind{kKWDBTimelineGridKind}) {
  SetSortSettingsToDefault(true);
}

// Adds hits to existing timeline rows only: each undeleted database row whose word exactly matches
// a timeline row's word adds its key-word frequency in each text at that text's date, a negative
// frequency counting as 0.
void TKWDBTimelineList::ComputingTimeline_4_InsertTimeData(rt::TCVBaseDataClass& AList) {
  auto* db = dynamic_cast<TKWDBList*>(&AList);
  if (!db || !db->StatsList()) return;
  TCVStatsList& stats = *db->StatsList();
  std::map<std::u16string, int32_t> row_of_word;
  for (int32_t r = 0; r < EntryCount(); ++r)
    if (TTimeLineEntry* e = Row(r)) row_of_word.emplace(e->data.word, r);
  for (int32_t i = 0; i < db->EntryCount(); ++i) {
    if (!db->OKtoAddTimelineEntry(i)) continue;
    const auto found = row_of_word.find(db->TimelineSearchword(i));
    if (found == row_of_word.end()) continue;
    const TKWDB_entry_rec& d = db->Row(i)->data;
    for (int32_t k = 0; k < d.n_files; ++k) {
      rt::MyYieldProcess();
      const int32_t t = d.KWDB_file_numbers_1Based[static_cast<size_t>(k)];
      if (t < 1 || t > stats.EntryCount()) continue;
      AddHitsTo(found->second, static_cast<uint32_t>(std::max(d.KW_freqs_0Based[static_cast<size_t>(k)], 0)),
                stats.Row(t - 1)->GetTextualDate());
    }
  }
}

// ===========================================================================
// The tree.
TKWDBTree::TKWDBTree(TKWDBList* AKWDBase) : KWDBlist(AKWDBase) {
  // The tree works in Unicode only when the database's own text format is Unicode.
  fTreeInUnicode = AKWDBase && AKWDBase->OwnTextFormat() == rt::kTextFormatUnicode;
}

TKWDBTree::~TKWDBTree() { Clear(); }

int TKWDBTree::CompareItems(const TKWDB_tree_rec& a, const TKWDB_tree_rec& b) const {
  return a.w.compare(b.w);
}

// Called when a word already in the tree is met for the current text: adds current_KW_freq and one
// text, and records current_KWDB_filenum and the frequency at the new last place.
void TKWDBTree::Do_Found_Match(TKWDB_tree_rec& in_tree, const TKWDB_tree_rec&) {
  fTreeModified = true;
  in_tree.overall_freq += current_KW_freq;
  in_tree.n_text_files += 1;
  const size_t n = static_cast<size_t>(in_tree.n_text_files);
  in_tree.KW_freqs_0Based.resize(n, 0);
  // Text numbers grow 64 places ahead: a seed holding one place gets 65 on its first text, and the
  // next resize comes at the 65th text.
  if (in_tree.zipfile_nums_1Based.size() <= n) in_tree.zipfile_nums_1Based.resize(n + 64, 0);
  in_tree.zipfile_nums_1Based[n - 1] = current_KWDB_filenum;
  in_tree.KW_freqs_0Based[n - 1] = current_KW_freq;
}

// Called for each item in tree order; an item with at least min_texts texts appends its word to
// BaseWords and becomes a row whose word number is that new last index, with both arrays cut or
// zero-padded to n_files. Every item's strings and arrays are emptied afterwards, whether it
// became a row or not.
void TKWDBTree::Do_In_Order(TKWDB_tree_rec& item) {
  // Seeds (no texts) never become rows, whatever the minimum.
  if (KWDBlist && item.n_text_files >= 1 && item.n_text_files >= KWDBlist->fSettings.min_texts) {
    KWDBlist->BaseWords.push_back(item.w);
    TKWDB_entry_rec d;
    d.n_files = item.n_text_files;
    d.overall_tokenfreq = item.overall_freq;
    d.base_word_entry_number = static_cast<int32_t>(KWDBlist->BaseWords.size()) - 1;
    d.KW_freqs_0Based = item.KW_freqs_0Based;
    d.KW_freqs_0Based.resize(static_cast<size_t>(d.n_files), 0);
    d.KWDB_file_numbers_1Based.assign(
        item.zipfile_nums_1Based.begin(),
        item.zipfile_nums_1Based.begin() +
            std::min<ptrdiff_t>(d.n_files, static_cast<ptrdiff_t>(item.zipfile_nums_1Based.size())));
    d.KWDB_file_numbers_1Based.resize(static_cast<size_t>(d.n_files), 0);
    KWDBlist->Add(TKWDBEntry::Create(KWDBlist, d));
  }
  item.w.clear();
  item.w.shrink_to_fit();
  item.KW_freqs_0Based.clear();
  item.zipfile_nums_1Based.clear();
}

// Adds kSeedCount seed words, each with one zero place for text number and frequency.
void TKWDBTree::Seed_Tree(uint32_t TheLCID) {
  for (int i = 0; i < kSeedCount; ++i) {
    TKWDB_tree_rec seed;
    if (fTreeInUnicode) {
      seed.w = GetASeedW(i, TheLCID);
    } else {
      const std::string a = GetASeedA(i);
      seed.w.assign(a.begin(), a.end());
      // Each byte is widened as unsigned, so a byte above 127 becomes the unit of the same value
      // instead of a sign-extended one.
      for (size_t k = 0; k < a.size(); ++k) seed.w[k] = static_cast<unsigned char>(a[k]);
    }
    seed.KW_freqs_0Based = {0};
    seed.zipfile_nums_1Based = {0};
    Add_One(std::move(seed));
  }
}

void TKWDBTree::SetTreeInUnicode(bool b) {
  TCVGeneralTree<TKWDB_tree_rec>::SetTreeInUnicode(b);
  // temp_codepage takes the holder's code page, or the system's when there is no holder.
  temp_codepage = KWDBlist && KWDBlist->Patrao ? KWDBlist->Patrao->CodePage() : rt::SystemCodePage();
}

// ===========================================================================
// The list.
TKWDBList::TKWDBList(rt::TCVBaseHolder* APatrao, TCVStatsList* AStatsList)
    : TKWDBDatabaseOrder(APatrao, &rt::MakeRowOf<TKWDBEntry>,
                         {rt::TGridKind{kKWDBGridKind}, rt::TListKind{kKWDatabaseListType}, ToolSignature()}),
      fStatsFileList(AStatsList) {
  SetColumns(StandardColumns());
  fClumpsList = std::make_unique<TKWDBClumpsList>(APatrao, this);
  fKWDBTimelineList = std::make_unique<TKWDBTimelineList>(APatrao, this);
  fShowingAssociatesList = std::make_unique<TKWDBAssociateList>(APatrao, this);
  // Settings are read after the timeline list exists, since GetSettingsFromTEXTBUF also passes
  // timeline settings to it.
  GetSettingsFromTEXTBUF();
  TreeList = std::make_unique<TKWDBTree>(this);
  SetSortSettingsToDefault(true);
}

// The columns of a key-word database: the word, its texts as a number and as
// a share of the database's texts, its frequency, its associates worth
// showing, the associated words (its related clusters when the database has
// them, else up to kKWDBAssociatesShown associates worth showing, in lower
// case) and the set. The associated words sort on how many there are.
// Columns other than numbers answer 1 as a number.
const rt::TColumnTable& TKWDBList::StandardColumns() {
  using L = TKWDBList;
  using R = TKWDBEntry;
  auto number = [](void (*fill)(L&, int32_t, const R&, rt::TNumberDisplayAndSinglesRec&)) {
    return rt::NumberCell<L>([fill](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      if (const R* r = l.Row(row)) fill(l, row, *r, n);
      return n;
    });
  };
  // Builds an integer sort order from a field getter, as the Texts, Freq. and Associates columns
  // use.
  auto by = [](int64_t (*get)(const R&)) {
    return rt::RowOrder<L, R>(
        [get](const L&, const R& a, const R& b) { return rt::IntegerComparison(get(a), get(b)); });
  };
  const rt::TColumnNumber one =
      number([](L&, int32_t, const R&, rt::TNumberDisplayAndSinglesRec& n) { n.value = n.shown = 1; });
  const rt::TColumnOrder texts = by([](const R& r) -> int64_t { return r.data.n_files; });
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()},
      {u"Word", rt::hkText, rt::kMainWordSort,
       rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) { return l.CompareWords(a, b); }), nullptr,
       one, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->MainWordOnly(); })},
      {u"Texts", rt::hkNumber, 1, texts, nullptr,
       number([](L&, int32_t, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         n.value = n.shown = static_cast<float>(r.data.n_files);
       })},
      {u"%", rt::hkPercent, 1, texts, nullptr,
       number([](L& l, int32_t, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         // A share of the database's texts: a word in 30 of 120 texts shows 25 as a percentage; a
         // total below 1 is taken as 1.
         const int32_t total = std::max(l.database_total_text_files, 1);
         n.kind = 2;
         n.value = static_cast<float>(r.data.n_files);
         n.total = static_cast<float>(total);
         n.unit = u"text files";
         const uint8_t per_million = l.DisplayWordsPerMillion();
         n.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(r.data.n_files, total, per_million));
       })},
      {u"Freq.", rt::hkNumber, 3, by([](const R& r) -> int64_t { return r.data.overall_tokenfreq; }), nullptr,
       number([](L&, int32_t, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
         n.value = n.shown = static_cast<float>(r.data.overall_tokenfreq);
       })},
      {u"Associates", rt::hkNumber, 4, by([](const R& r) -> int64_t { return WorthShowingOf(&r); }), nullptr,
       number([](L& l, int32_t row, const R&, rt::TNumberDisplayAndSinglesRec& n) {
         n.value = n.shown = static_cast<float>(l.AssociatesWorthShowing(row));
       })},
      {u"Associated", rt::hkText, 5, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
         auto count = [&l](const R& r) -> int64_t {
           return l.fSettings.has_related_clusters ? static_cast<int64_t>(r.related_clusters.size())
                                                   : WorthShowingOf(&r);
         };
         return rt::IntegerComparison(count(a), count(b));
       }),
       nullptr, one, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
         const R& r = *l.Row(row);
         std::vector<std::u16string> words;
         // With related clusters stored, the cell shows all of them; otherwise the first
         // kKWDBAssociatesShown associates worth showing, in the associates list's current order.
         if (l.fSettings.has_related_clusters) {
           words = r.related_clusters;
         } else if (r.associates) {
           for (int32_t i = 0;
                i < r.associates->EntryCount() && static_cast<int32_t>(words.size()) < kKWDBAssociatesShown;
                ++i)
             if (TKWDBAssociateEntry* a = r.associates->Row(i); a && a->IsWorthShowing())
               words.push_back(a->MainWordOnly());
         }
         std::u16string text;
         for (const std::u16string& w : words) {
           // Words are joined by a middle dot, U+00B7.
           if (!text.empty()) text += u'\u00B7';
           text += Lower(w, &l);
         }
         return text;
       })},
      {u"Set", rt::hkSet, kDatabaseSetSort, rt::CategoryOrder(), nullptr, one},
  }
                                                             .Beyond({u"", rt::hkText, rt::kMainWordSort,
                                                                      nullptr, nullptr, one}));
  return *table;
}

TKWDBList::~TKWDBList() {
  // The owned lists and the tree are released before Clear removes the rows.
  TreeList.reset();
  fShowingAssociatesList.reset();
  fKWDBTimelineList.reset();
  fClumpsList.reset();
  Clear();
}

TKWDBEntry* TKWDBList::Row(int32_t i) const { return dynamic_cast<TKWDBEntry*>(Get(i)); }

void TKWDBList::GetSettingsFromTEXTBUF() {
  fSettings = KWDBSettingsInUse(Taken());
  if (fKWDBTimelineList) fKWDBTimelineList->AssignTimelineSettings(TimelineSettingsInUse(Taken()));
}

TKWDB_entry_rec TKWDBList::KWDBData(int32_t ARow) const {
  const TKWDBEntry* r = Row(ARow);
  return r ? r->data : TKWDB_entry_rec();
}

// Linear scan by word number, -1 when no row has it.
int32_t TKWDBList::RowOfBaseWord(int32_t n) const {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TKWDBEntry* r = Row(i); r && r->data.base_word_entry_number == n) return i;
  return -1;
}

std::u16string TKWDBList::BaseWord(int32_t n) const {
  // Out-of-range numbers give an empty word.
  return n >= 0 && n < static_cast<int32_t>(BaseWords.size()) ? BaseWords[static_cast<size_t>(n)]
                                                              : std::u16string();
}

std::vector<TKWDBFileAndFreqRec> TKWDBList::FileNumbersAndFreqOfARow(int32_t aDataRow) const {
  std::vector<TKWDBFileAndFreqRec> out;
  const TKWDBEntry* r = Row(aDataRow);
  if (!r) return out;
  for (int32_t k = 0; k < r->data.n_files; ++k)
    out.push_back({r->data.KWDB_file_numbers_1Based[static_cast<size_t>(k)], 0,
                   r->data.KW_freqs_0Based[static_cast<size_t>(k)]});
  return out;
}

// Every text named by the chosen row, or by all rows when OfADataRow is -1, with each file name
// listed once.
std::vector<std::u16string> TKWDBList::SelectedStatsFilenames(int32_t OfADataRow) {
  std::vector<std::u16string> out;
  if (!fStatsFileList) return out;
  for (int32_t row = 0; row < EntryCount(); ++row) {
    if (OfADataRow >= 0 && row != OfADataRow) continue;
    const TKWDBEntry* r = Row(row);
    if (!r) continue;
    for (int32_t k = 0; k < r->data.n_files; ++k) {
      const int32_t t = r->data.KWDB_file_numbers_1Based[static_cast<size_t>(k)];
      if (t < 1 || t > fStatsFileList->EntryCount()) continue;
      const std::u16string name = fStatsFileList->GetFormattedFilename(t - 1);
      if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
  }
  return out;
}

int32_t TKWDBList::AssociatesWorthShowing(int32_t row) { return WorthShowingOf(Row(row)); }

std::u16string TKWDBList::TimelineSearchword(int32_t index) {
  const TKWDBEntry* r = Row(index);
  return r ? r->MainWordOnly() : std::u16string();
}

bool TKWDBList::OKtoAddTimelineEntry(int32_t index) {
  const TKWDBEntry* r = Row(index);
  return r && !r->GetDeleted();
}

// ---- grid ----
std::u16string TKWDBList::CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum) {
  // Only column kind 3 gets its caption given the relative-frequency unit.
  if (column_kind != 3) return datum.caption;
  return WithRelativeFrequencyUnit(datum.caption, DisplayWordsPerMillion());
}

rt::TCloudDatum TKWDBList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  if (cloud_cursor_ >= 0 && cloud_cursor_ < EntryCount()) {
    if (const TKWDBEntry* r = Row(cloud_cursor_)) {
      d.word = r->MainWordOnly();
      d.frequency = r->data.overall_tokenfreq;
      d.index = cloud_cursor_ + 1;
    }
  }
  ++cloud_cursor_;
  return d;
}

// ---- sorting ----
void TKWDBList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  // Default sort on column 1, the Word column.
  Set1Sort(0, 1, 0);
}

// Sets the main sort to the word column and toggles it until it ascends, as ExportLines needs
// before numbering words.
void TKWDBList::SetSortAlphAscending() {
  SetSortSettingsToDefault(false);
  SetMainSortAlphabetical();
  Set1Sort(0, MainWordColumn(), 0);
  ToggleMainSortAscendsUntilAscending();
}

std::vector<std::u16string> TKWDBList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> out = TCVEldestSister::DetailsOfCurrentSettings();
  char buf[64];
  // The strength is shown with two decimals.
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(fSettings.min_associate_strength));
  const std::string strength = buf;
  out.push_back(u"total files in database: " + Num(database_total_text_files));
  out.push_back(u"negative key words excluded: True");
  out.push_back(u"minimum texts for database: " + Num(fSettings.min_texts));
  out.push_back(u"minimum key words per text: " + Num(fSettings.min_kws_per_text));
  out.push_back(u"associate procedure: " + rt::RelationshipAsString(fSettings.relationship));
  out.push_back(u"minimum associate texts: " + Num(fSettings.min_associate_texts));
  out.push_back(u"maximum associates: " + Num(fSettings.max_associates));
  out.push_back(u"minimum associate strength: " + std::u16string(strength.begin(), strength.end()));
  return out;
}

// ---- streams ----
rt::Status TKWDBList::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWDBList::SaveToStream", [&]() -> rt::Status {
    // The stream version never drops below kKWDBStreamVersion, and a newer one read earlier is
    // kept.
    SetVersionNumber(std::max(kKWDBStreamVersion, GetVersionNumber()));
    fSettings.total_text_files = database_total_text_files;
    const uint8_t spare = 0;
    // Layout: one spare byte, the settings as raw bytes carrying the current text count, the base
    // list, the statistics list, the timeline list, then BaseWords; ReadFromStream reads the same
    // order.
    if (!s.WriteValue(spare) || s.Write(&fSettings, sizeof fSettings) != sizeof fSettings)
      return rt::Status::IOError("writing the database settings failed");
    if (rt::Status st = TCVEldestSister::SaveToStream(s); !st.ok()) return st;
    if (!fStatsFileList) return rt::Status::InvalidArgument("no statistics list to save");
    if (rt::Status st = fStatsFileList->SaveToStream(s); !st.ok())
      return rt::InPart(st, "the statistics list");
    if (!fKWDBTimelineList) return rt::Status::InvalidArgument("no timeline list to save");
    if (rt::Status st = fKWDBTimelineList->SaveToStream(s); !st.ok())
      return rt::InPart(st, "the timeline list");
    if (!WriteStrings(s, BaseWords, StreamUnicode(), CodePageOf(this)))
      return rt::Status::IOError("writing the base words failed");
    return rt::Status::OK();
  });
}

rt::Status TKWDBList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWDBList::ReadFromStream", [&]() -> rt::Status {
    uint8_t spare = 0;
    TKeyWord_Database_settings settings{};
    if (!s.ReadValue(spare) || s.Read(&settings, sizeof settings) != sizeof settings)
      return rt::Status::Corruption("database settings cut short");
    fSettings = settings;
    // The stored total_text_files sets the text count, checked below against the statistics rows.
    database_total_text_files = fSettings.total_text_files;
    // Reset because each row read below adds its related-cluster count to it.
    fSettings.related_clusters_count = 0;
    if (rt::Status st = TCVEldestSister::ReadFromStream(s); !st.ok()) return st;
    if (!fStatsFileList) return rt::Status::InvalidArgument("no statistics list to read into");
    {
      // The statistics rows keep their stored order: text k is row k - 1.
      struct KeepStoredOrder {
        TCVStatsList& l;
        // The guard restores the flag on every return, including the early returns on failure.
        const bool was = l.ListSavedFlag;
        explicit KeepStoredOrder(TCVStatsList& list) : l(list) { l.ListSavedFlag = true; }
        ~KeepStoredOrder() { l.ListSavedFlag = was; }
      } keep(*fStatsFileList);
      if (rt::Status st = fStatsFileList->ReadFromStream(s); !st.ok())
        return rt::InPart(st, "the statistics list");
    }
    // Streams before version 22 carry no timeline list.
    if (GetVersionNumber() >= 22) {
      if (!fKWDBTimelineList) return rt::Status::InvalidArgument("no timeline list to read into");
      if (rt::Status st = fKWDBTimelineList->ReadFromStream(s); !st.ok())
        return rt::InPart(st, "the timeline list");
    }
    fSettings.has_related_clusters = fSettings.related_clusters_count > 0 ? 1 : 0;
    std::vector<std::u16string> words;
    if (!ReadStrings(s, words, StreamUnicode(), CodePageOf(this)))
      return rt::Status::Corruption("base words cut short or damaged");
    BaseWords = std::move(words);
    // Every word index and text number must name a word and a text.
    const int32_t n_words = static_cast<int32_t>(BaseWords.size());
    const int32_t n_texts = fStatsFileList->EntryCount();
    // A stored count of 50 with 40 statistics rows is refused, and every row's and associate's
    // text numbers must lie in 1 to 40.
    if (database_total_text_files < 0 || database_total_text_files > n_texts)
      return rt::Status::Corruption("text count " + std::to_string(database_total_text_files) +
                                    " outside the " + std::to_string(n_texts) + " texts stored");
    for (int32_t i = 0; i < EntryCount(); ++i) {
      const TKWDBEntry* r = Row(i);
      if (!r) continue;
      if (r->data.base_word_entry_number < 0 || r->data.base_word_entry_number >= n_words)
        return rt::Status::Corruption("row " + std::to_string(i + 1) + " names a word not stored");
      for (int32_t t : r->data.KWDB_file_numbers_1Based)
        if (t < 1 || t > n_texts)
          return rt::Status::Corruption("row " + std::to_string(i + 1) + " names a text not stored");
      for (int32_t k = 0; k < r->associates->EntryCount(); ++k) {
        const TKWDBAssociateEntry* a = r->associates->Row(k);
        if (!a) continue;
        if (a->data.parent_base_word_entry_number < 0 || a->data.parent_base_word_entry_number >= n_words)
          return rt::Status::Corruption("row " + std::to_string(i + 1) +
                                        ": an associate names a word not stored");
        for (int32_t t : a->data.linked_file_numbers)
          if (t < 1 || t > n_texts)
            return rt::Status::Corruption("row " + std::to_string(i + 1) +
                                          ": an associate names a text not stored");
      }
    }
    return rt::Status::OK();
  });
}

// Every numeric column that is not one of the table's shows 1.
rt::TNumberDisplayAndSinglesRec TKWDBList::NumericalData(int32_t ATrueCol, int32_t ARow) {
  if (ATrueCol >= 0) return TCVEldestSister::NumericalData(ATrueCol, ARow);
  rt::TNumberDisplayAndSinglesRec n;
  n.value = n.shown = 1;
  return n;
}

rt::TNumberDisplayAndSinglesRec TKWDBAssociateList::NumericalData(int32_t ATrueCol, int32_t ARow) {
  if (ATrueCol >= 0) return TCVYoungerSister::NumericalData(ATrueCol, ARow);
  rt::TNumberDisplayAndSinglesRec n;
  n.value = n.shown = 1;
  return n;
}

// ---- merge ----
namespace {

// Adds texts (with their key-word frequencies) to a row's ascending texts;
// a text the row already has keeps the row's frequency.
void AddTextsTo(TKWDB_entry_rec& row, const std::vector<int32_t>& texts, const std::vector<int32_t>& freqs) {
  std::map<int32_t, int32_t> merged;
  const size_t own = static_cast<size_t>(std::max(row.n_files, 0));
  for (size_t i = 0; i < own && i < row.KWDB_file_numbers_1Based.size(); ++i)
    merged.emplace(row.KWDB_file_numbers_1Based[i],
                   i < row.KW_freqs_0Based.size() ? row.KW_freqs_0Based[i] : 0);
  // emplace keeps the first value for a key: row texts {2, 5} at {3, 1} plus texts {5, 7} at {4,
  // 2} give {2, 5, 7} at {3, 1, 2}, total 6, n_files 3; the map also leaves the texts ascending.
  for (size_t i = 0; i < texts.size(); ++i) merged.emplace(texts[i], i < freqs.size() ? freqs[i] : 0);
  row.KWDB_file_numbers_1Based.clear();
  row.KW_freqs_0Based.clear();
  // overall_tokenfreq is recomputed as the sum of the kept per-text frequencies, replacing the
  // stored value.
  row.overall_tokenfreq = 0;
  for (const auto& [t, f] : merged) {
    row.KWDB_file_numbers_1Based.push_back(t);
    row.KW_freqs_0Based.push_back(f);
    row.overall_tokenfreq += f;
  }
  row.n_files = static_cast<int32_t>(merged.size());
}

}  // namespace

bool TKWDBList::MergeWith(rt::TCVSister* AnotherSister) {
  auto* Another = dynamic_cast<TKWDBList*>(AnotherSister);
  if (!Another || Another == this) return false;
  // Another's text t becomes the text of this list whose statistics row has
  // the same file name. The holder merges the statistics first, by file
  // name; a text still missing here (a list merged on its own) is appended.
  TCVStatsList* theirs = Another->fStatsFileList;
  const int32_t other_texts = theirs ? theirs->EntryCount() : Another->database_total_text_files;
  // text_here[t] is the number here of Another's text t, 0 where unmapped; without a statistics
  // list Another's own text count sizes it.
  std::vector<int32_t> text_here(static_cast<size_t>(std::max(other_texts, 0)) + 1, 0);
  if (fStatsFileList && theirs && theirs != fStatsFileList) {
    std::map<std::u16string, int32_t> row_of;
    for (int32_t i = 0; i < fStatsFileList->EntryCount(); ++i)
      if (const TCVBaseStatsEntry* r = fStatsFileList->Row(i))
        row_of.emplace(platform::ToUpper(r->GetDataFormatted().file_name), i);
    for (int32_t t = 1; t <= other_texts; ++t) {
      const TCVBaseStatsEntry* e = theirs->Row(t - 1);
      if (!e) continue;
      const TOne_text_stats_rec d = e->GetDataFormatted();
      auto it = row_of.find(platform::ToUpper(d.file_name));
      if (it == row_of.end()) {
        fStatsFileList->Add(TCVBaseStatsEntry::Create(d, fStatsFileList, false));
        it = row_of.emplace(platform::ToUpper(d.file_name), fStatsFileList->EntryCount() - 1).first;
      }
      text_here[static_cast<size_t>(t)] = it->second + 1;
    }
  } else {
    // Sharing one statistics list keeps numbers as they are; otherwise Another's texts follow this
    // list's, so with 10 texts here its text 3 becomes 13.
    const int32_t shift = theirs == fStatsFileList ? 0 : database_total_text_files;
    for (int32_t t = 1; t <= other_texts; ++t) text_here[static_cast<size_t>(t)] = t + shift;
  }
  auto mapped = [&](const std::vector<int32_t>& texts, size_t n) {
    std::vector<int32_t> out;
    for (size_t i = 0; i < n && i < texts.size(); ++i) {
      const int32_t t = texts[i];
      // Text numbers outside Another's range become 0.
      out.push_back(t >= 1 && t <= other_texts ? text_here[static_cast<size_t>(t)] : 0);
    }
    return out;
  };
  std::map<std::u16string, int32_t> mine;
  for (int32_t i = 0; i < static_cast<int32_t>(BaseWords.size()); ++i)
    mine.emplace(BaseWords[static_cast<size_t>(i)], i);
  // Old word index of Another -> index here.
  std::vector<int32_t> renumber(Another->BaseWords.size(), -1);
  // Each of Another's words gets an index here, appending words this list lacks.
  for (size_t i = 0; i < Another->BaseWords.size(); ++i) {
    auto it = mine.find(Another->BaseWords[i]);
    if (it == mine.end()) {
      BaseWords.push_back(Another->BaseWords[i]);
      it = mine.emplace(Another->BaseWords[i], static_cast<int32_t>(BaseWords.size()) - 1).first;
    }
    renumber[i] = it->second;
  }
  auto new_index = [&](int32_t old) {
    return old >= 0 && old < static_cast<int32_t>(renumber.size()) ? renumber[static_cast<size_t>(old)] : -1;
  };
  const int32_t own_rows = EntryCount();
  for (int32_t i = 0; i < Another->EntryCount() && rt::global_panic_state() == 0; ++i) {
    rt::MyYieldProcess();
    TKWDBEntry* e = Another->Row(i);
    if (!e) continue;
    if (e->associates) {
      // Associates get this database, renumbered words and remapped texts, sorted and deduplicated
      // since two of Another's texts can map to one text here.
      e->associates->SetDatabase(this);
      for (int32_t k = 0; k < e->associates->EntryCount(); ++k)
        if (TKWDBAssociateEntry* a = e->associates->Row(k)) {
          a->data.parent_base_word_entry_number = new_index(a->data.parent_base_word_entry_number);
          std::vector<int32_t> linked =
              mapped(a->data.linked_file_numbers, a->data.linked_file_numbers.size());
          std::sort(linked.begin(), linked.end());
          linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
          a->data.linked_file_numbers = std::move(linked);
        }
    }
    const size_t n = static_cast<size_t>(std::max(e->data.n_files, 0));
    const std::vector<int32_t> texts = mapped(e->data.KWDB_file_numbers_1Based, n);
    std::vector<int32_t> freqs(e->data.KW_freqs_0Based.begin(),
                               e->data.KW_freqs_0Based.begin() +
                                   static_cast<ptrdiff_t>(std::min(n, e->data.KW_freqs_0Based.size())));
    const std::u16string word = Another->BaseWord(e->data.base_word_entry_number);
    // Every word of Another is in mine after the word loop, so here is the word's row among this
    // list's rows, or -1.
    const int32_t here = RowOfBaseWord(mine.count(word) ? mine[word] : -1);
    // A word that had rows here before the merge takes e's texts.
    if (here >= 0 && here < own_rows) {
      for (int32_t r = 0; r < own_rows; ++r) {
        TKWDBEntry* m = Row(r);
        if (m && m->MainWordOnly() == word) AddTextsTo(m->data, texts, freqs);
      }
      // -1 marks a row folded into this list's rows, removed below; a kept row has its texts
      // remapped and re-sorted through AddTextsTo.
      e->data.n_files = -1;
    } else {
      e->data.n_files = 0;
      e->data.KWDB_file_numbers_1Based.clear();
      e->data.KW_freqs_0Based.clear();
      AddTextsTo(e->data, texts, freqs);
    }
  }
  // Rows merged into this list's go; the rest take this list's word numbers.
  for (int32_t i = Another->EntryCount() - 1; i >= 0; --i) {
    TKWDBEntry* e = Another->Row(i);
    if (e && e->data.n_files == -1) (void)Another->Extract(i);
  }
  // Extraction runs from the last row down so unvisited indices stay valid.
  Another->Pack();
  // Word numbers are renumbered only for the rows left after the folded ones go.
  for (int32_t i = 0; i < Another->EntryCount(); ++i)
    if (TKWDBEntry* e = Another->Row(i))
      e->data.base_word_entry_number = new_index(e->data.base_word_entry_number);
  int32_t texts_now = database_total_text_files;
  for (int32_t t = 1; t <= other_texts; ++t)
    texts_now = std::max(texts_now, text_here[static_cast<size_t>(t)]);
  // With a statistics list the text count becomes its row count; texts_now is used only without
  // one.
  database_total_text_files = fStatsFileList ? fStatsFileList->EntryCount() : texts_now;
  const bool ok = TCVEldestSister::MergeWith(Another);
  // After the base merge, every row's associates are pointed at this list again.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TKWDBEntry* e = Row(i); e && e->associates) e->associates->SetDatabase(this);
  return ok;
}

}  // namespace cv
