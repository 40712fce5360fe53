#include "engine/wordlists/wordlist_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace cv {
namespace {

constexpr int32_t kProgressRowThreshold = 2048;
constexpr int32_t kProgressStep = 4096;
constexpr int32_t kNoValueInt = -999999;

const char16_t* const kSortKindNames[14] = {
    u"alphabetical", u"case sensitive", u"reverse alphabetical", u"word length", u"prefix",
    u"suffix",       u"consistency",    u"dispersion",           u"set",         u"lemmas",
    u"computed",     u"frequency",      u"relative entropy",     u"N in cluster"};
constexpr std::u16string_view kSortingMsg = u"sorting";
constexpr std::u16string_view kFreqInputMsg = u"preparing frequency order";
constexpr std::u16string_view kFreqSortMsg = u"sorting by frequency";
constexpr std::u16string_view kFreqOutputMsg = u"frequency order ready";
constexpr std::u16string_view kTokensCaption = u"tokens";
constexpr std::u16string_view kTextFilesCaption = u"texts";

using rt::Num;

// Sorts 64-bit keys ascending, 16 bits a pass from the lowest, each pass
// stable; a pass whose digit is alike in every key is left out.
void RadixSortKeys(std::vector<uint64_t>& keys) {
  if (keys.empty()) return;
  std::vector<uint64_t> spare(keys.size());
  std::vector<uint32_t> counts(size_t{1} << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const uint64_t k : keys) ++counts[(k >> shift) & 0xFFFF];
    if (counts[(keys.front() >> shift) & 0xFFFF] == keys.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const uint64_t k : keys) spare[counts[(k >> shift) & 0xFFFF]++] = k;
    keys.swap(spare);
  }
}

bool ParseInt32(const std::u16string& text, int32_t& out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = 0;
  bool neg = false;
  if (text[0] == u'-' || text[0] == u'+') {
    neg = text[0] == u'-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Text typed into an 8-bit list keeps only what the system code page holds.
std::u16string InListFormat(TCVWordList* list, const std::u16string& value) {
  if (!list || list->IsTextFormatUnicode()) return value;
  std::string bytes;
  if (!platform::Encode(value, rt::SystemCodePage(), bytes).ok) return value;
  std::u16string back;
  if (!platform::Decode(bytes, rt::SystemCodePage(), back).ok) return value;
  return back;
}

// 1 when the word's first character is a capital letter.
int64_t FirstIsCapital(const std::u16string& w) {
  return (!w.empty() && (platform::CharType(w[0]) & platform::C1_UPPER) != 0) ? 1 : 0;
}

}  // namespace

std::u16string WordlistSortKindName(int32_t kind) {
  return (kind >= 0 && kind < 14) ? std::u16string(kSortKindNames[kind]) : std::u16string();
}

float LemmasRelativeEntropy(const rt::TCVBaseListObject* head, int32_t basis) {
  if (!head) return 0;
  std::vector<double> f{static_cast<double>(head->MainWordFrequency())};
  for (const rt::TCVBaseListObject* j : head->GetJoinListAndDetails()) f.push_back(j->MainWordFrequency());
  double total = 0;
  for (double v : f) total += std::max(v, 0.0);
  if (total <= 0) return 0;
  double h = 0;
  for (double v : f)
    if (v > 0) h -= (v / total) * std::log2(v / total);
  const double n = basis >= 2 ? basis : static_cast<double>(f.size());
  return n >= 2 ? static_cast<float>(h / std::log2(n)) : 0.0f;
}

// ---------------------------------------------------------------------------
TWordlistEntry::TWordlistEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

std::unique_ptr<TWordlistEntry> TWordlistEntry::Create(TCVWordList* AParent, const TWordlist_entry_rec& d) {
  auto e = std::make_unique<TWordlistEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->data = d;
  return e;
}

namespace {

// At most kMostSpareRows kept, each keeping the room of a word of up to
// kMostSpareUnits (about 25 MB in all).
constexpr size_t kMostSpareRows = 1 << 17;
constexpr size_t kMostSpareUnits = 32;

}  // namespace

TWordlistRowPool::TWordlistRowPool() = default;
TWordlistRowPool::~TWordlistRowPool() = default;

rt::TCVRowPtr TWordlistRowPool::Make(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder) {
  if (rows_.empty()) return std::make_unique<TWordlistEntry>(list, holder);
  std::unique_ptr<TWordlistEntry> row = std::move(rows_.back());
  rows_.pop_back();
  row->list_ = list;
  row->holder_ = holder;
  return row;
}

void TWordlistRowPool::LetGo(rt::TCVRowPtr row) {
  if (!row || rows_.size() >= kMostSpareRows || typeid(*row) != typeid(TWordlistEntry) ||
      row->PrivateObjExists() || row->IsJoinedToAnother())
    return;
  auto* r = static_cast<TWordlistEntry*>(row.release());
  r->list_ = nullptr;
  r->holder_ = nullptr;
  r->SetDeleted(false);
  r->SetMatched(false);
  r->SetNotForSaving(false);
  // A fresh record; only the word's room is kept.
  std::u16string word;
  if (r->data.word.capacity() <= kMostSpareUnits) {
    word.swap(r->data.word);
    word.clear();
  }
  r->data = TWordlist_entry_rec();
  r->data.word.swap(word);
  rows_.emplace_back(r);
}

rt::TCVRowPtr TWordlistEntry::MakeRow(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder) {
  auto* words = dynamic_cast<TCVWordList*>(list);
  if (TWordlistRowPool* pool = words ? words->RowPool() : nullptr) return pool->Make(list, holder);
  return std::make_unique<TWordlistEntry>(list, holder);
}

// Joined rows are the base row's to free (list_bases.h).
TWordlistEntry::~TWordlistEntry() = default;

TCVWordList* TWordlistEntry::WordList() const { return dynamic_cast<TCVWordList*>(list_); }

void TWordlistEntry::ZeroTheDataRec() {
  rt::TCVBaseListObject::ZeroTheDataRec();
  data = TWordlist_entry_rec();
}

// Words are held as UTF-16 from the start; nothing to convert.
void TWordlistEntry::ConvertEntryToUnicode(uint32_t cp) { (void)cp; }

int32_t TWordlistEntry::MainWordLength() const {
  return static_cast<int32_t>(data.prefix.size() + data.word.size() + data.suffix.size());
}

std::u16string TWordlistEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(ARowNum) : this;
  if (!r) return {};
  switch (AColNum) {
    case 1:
      return r->data.word;
    case 2:
      return Num(r->data.freq);
    case 4:
      return Num(r->data.n_files);
    case 8:
      return r->GetCategory();
    default:
      return r->rt::TCVBaseListObject::GetAWordAsString(ARowNum, AColNum);
  }
}

std::u16string TWordlistEntry::GetAWordPlusAffixesAsString(int32_t rownum, int32_t ColNum) {
  if (ColNum != 1) return GetAWordAsString(rownum, ColNum);
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(rownum) : this;
  return r ? r->MainWordPlusPrefixAndSuffix() : std::u16string();
}

void TWordlistEntry::SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value) {
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(ARowNum) : this;
  if (!r) return;
  if (l) l->ListModifications |= rt::ModBit(rt::lmEdited);
  int32_t v = 0;
  switch (AColNum) {
    case 1:
      r->data.word = InListFormat(l, Value);
      if (l) l->word_order_known_ = false;
      break;
    case 2:
      if (ParseInt32(Value, v)) r->data.freq = v;
      break;
    case 4:
      if (ParseInt32(Value, v)) r->data.n_files = v;
      break;
    case 8:
      r->SetCategory(Value);
      break;
    default:
      break;
  }
}

std::u16string TWordlistEntry::GetAPrefixAsString(int32_t ColNum) const {
  return ColNum == 1 ? data.prefix.str() : std::u16string();
}
std::u16string TWordlistEntry::GetASuffixAsString(int32_t ColNum) const {
  return ColNum == 1 ? data.suffix.str() : std::u16string();
}

void TWordlistEntry::SetAPrefixAsString(int32_t rownum, int32_t ColNum, const std::u16string& Value) {
  (void)ColNum;
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(rownum) : this;
  if (r) r->data.prefix = InListFormat(l, Value);
}

void TWordlistEntry::SetASuffixAsString(int32_t rownum, int32_t ColNum, const std::u16string& Value) {
  (void)ColNum;
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(rownum) : this;
  if (r) r->data.suffix = InListFormat(l, Value);
}

float TWordlistEntry::GetAValueAsSingle(int32_t rownum, int32_t ColNum) {
  TCVWordList* l = WordList();
  return l ? l->NumericalData(ColNum, rownum).shown : 0.0f;
}

bool TWordlistEntry::SaveToStream(platform::Stream& s) {
  TCVWordList* l = WordList();
  const bool unicode = !l || l->IsTextFormatUnicode();
  const TWordlist_entry_numbers n = data.Numbers();
  return s.WriteValue(n.n_files) && s.WriteValue(n.freq) && s.WriteValue(n.dispersion) &&
         rt::WriteAString(s, data.word, unicode) && rt::WriteAString(s, data.prefix.str(), unicode) &&
         rt::WriteAString(s, data.suffix.str(), unicode);
}

bool TWordlistEntry::ReadFromStream(platform::Stream& s) {
  TCVWordList* l = WordList();
  const int32_t version = l ? l->GetVersionNumber() : 24;
  const bool unicode = !l || l->IsTextFormatUnicode();
  TWordlist_entry_rec d;
  if (!s.ReadValue(d.n_files) || !s.ReadValue(d.freq)) return false;
  if (version >= 22 && !s.ReadValue(d.dispersion)) return false;
  if (!std::isfinite(d.dispersion)) d.dispersion = 0;
  // The word goes straight into the row's own string, whose room a row
  // taken back from a merge still has; a row that fails to read is dropped.
  d.word.swap(data.word);
  if (!rt::ReadAStringInPlace(s, d.word, unicode)) return false;
  if (version >= 11) {
    std::u16string prefix, suffix;
    if (!rt::ReadAString(s, prefix, unicode) || !rt::ReadAString(s, suffix, unicode)) return false;
    d.prefix = std::move(prefix);
    d.suffix = std::move(suffix);
  }
  data = std::move(d);
  if (l) {
    if (data.dispersion != 0.0f && l->ListType() == kWordListType)
      l->StoredListInfo.Set(rt::slHasDispersionData, true);
    l->WidenFrequencies(data.freq);
  }
  return true;
}

// ---------------------------------------------------------------------------
TCVWordList::TCVWordList(rt::TCVBaseHolder* APatrao, rt::TCVBaseListObjectClass TheEntriesClass,
                         rt::TListSignature signature, rt::TListKind ListType)
    : TCVEldestSister(APatrao, TheEntriesClass,
                      {rt::TGridKind{kWordlistAlphaGridKind}, ListType, signature}) {
  SetColumns(StandardColumns());
  StoredListInfo.Set(rt::slHasDispersionData, ListType.value == kWordListType);
  SetSortSettingsToDefault(true);
  if (TWordlistHolderServices* h = HolderServices()) row_pool_ = h->RowPool();
}

void TCVWordList::LetGoOf(rt::TCVRowPtr row) {
  if (row_pool_) row_pool_->LetGo(std::move(row));
}

TCVWordList::~TCVWordList() = default;

TWordlistEntry* TCVWordList::Row(int32_t i) const { return dynamic_cast<TWordlistEntry*>(Get(i)); }

TWordlistEntry* TCVWordList::RowForView(int32_t ARowNum) const {
  if (ARowNum < 0) return nullptr;
  if (GridKind() == kWordlistFreqGridKind && FrequencyOrderAvailable) {
    FrequencyOrder();
    if (ARowNum >= static_cast<int32_t>(fFreqNums.size())) return nullptr;
    return Row(fFreqNums[static_cast<size_t>(ARowNum)]);
  }
  return Row(ARowNum);
}

TWordlistEntry* TCVWordList::EntryInOrder(bool ByFrequency, int32_t& ARow) const {
  if (ByFrequency) FrequencyOrder();
  if (ByFrequency && FrequencyOrderAvailable && ARow >= 0 && ARow < static_cast<int32_t>(fFreqNums.size()))
    ARow = fFreqNums[static_cast<size_t>(ARow)];
  return Row(ARow);
}

TWordlist_entry_rec TCVWordList::WordlistData(bool ByFrequency, int32_t& ARow) const {
  const TWordlistEntry* r = EntryInOrder(ByFrequency, ARow);
  return r ? r->data : TWordlist_entry_rec();
}

// Once a lemma list has been applied, each head word's frequency already
// holds its forms' (the list is marked lemmatised); before, they are added.
int64_t TCVWordList::FormsNotYetCounted(const rt::TCVBaseListObject& r) const {
  return StoredListInfo.Has(rt::slIsLemmatised) ? 0 : r.GetTotalJoinedFreq();
}

int32_t TCVWordList::CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const {
  const TWordlistEntry* r = Row(ARow);
  if (!r) return 0;
  int64_t f = r->data.freq;
  if (Afull_lemma_processing) f += FormsNotYetCounted(*r);
  return static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
}

int64_t TCVWordList::ComputedCurrentTokens() const {
  int64_t total = 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TWordlistEntry* r = Row(i)) total += r->data.freq;
  return total;
}

void TCVWordList::SortForLanguage(uint32_t language, int32_t column) {
  if (Patrao) Patrao->SetLCID(language);
  SetLCID(language);
  rt::TListProgress* p = rt::ListProgress();
  if (EntryCount() > kProgressRowThreshold && p && !p->Hidden()) {
    keelbox::TTextsett_rec32 ts{};
    GetTextSettings(&ts);
    std::u16string lang(ts.lang.language_name, std::char_traits<char16_t>::length(ts.lang.language_name));
    if (lang.size() > 51) lang.resize(51);
    p->ProgressShortMessage(std::u16string(kSortingMsg) + u": " +
                            WordlistSortKindName(SortSettings.levels[0].sort_kind) + u" (" + lang + u")");
  }
  DoASort(column, 0, EntryCount() - 1);
}

void TCVWordList::DeleteAllTaggedWords(bool deleting_marked_words) {
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TWordlistEntry* r = Row(i);
    if (!r) continue;
    const std::u16string w = r->MainWordPlusPrefixAndSuffix();
    const bool tagged = w.find(u'<') != std::u16string::npos && w.find(u'>') != std::u16string::npos;
    DeleteOne(i, tagged ? deleting_marked_words : !deleting_marked_words);
  }
}

bool TCVWordList::ComputedRankOrders() {
  FrequencyOrder();
  fRankOrders.assign(static_cast<size_t>(EntryCount()), 0);
  for (size_t k = 0; k < fFreqNums.size(); ++k) {
    const int32_t row = fFreqNums[k];
    if (row >= 0 && row < EntryCount()) fRankOrders[static_cast<size_t>(row)] = static_cast<int32_t>(k);
  }
  return true;
}

void TCVWordList::WidenFrequencies(int32_t f) {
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
  TCVEldestSister::AdjustEntryCount();
  const int32_t n = EntryCount();
  MakeDueFrequencyOrder(std::min(n, merged_row_count_));
  fFreqNums.resize(static_cast<size_t>(n));
  if (n > 0) fFreqNums.back() = n - 1;
}

void TCVWordList::AdjustStopListWordLengths(rt::TCVBaseListObject* AObject) {
  if (!AObject) return;
  const int32_t len = AObject->MainWordLength();
  if (len >= 0 && len <= 50) StopListWordLengths[len] += AObject->MainWordFrequency();
}

std::u16string WithRelativeFrequencyUnit(const std::u16string& caption) {
  switch (GetDisplayWordsPerMillion()) {
    case 3:
      return caption + u" per 1,000";
    case 4:
      return caption + u" per million";
    default:
      return caption + u" %";
  }
}

std::u16string TCVWordList::CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum) {
  if (column_kind != 3) return datum.caption;
  return WithRelativeFrequencyUnit(datum.caption);
}

void TCVWordList::DoAnyFreqSorting() {
  frequency_order_due_ = false;
  const int32_t rows = EntryCount();
  if (rows <= 0) return;
  if (defer_frequency_order_) {  // made when first asked for
    FrequencyOrderAvailable = true;
    frequency_order_due_ = true;
    return;
  }
  SetListBusy(3);
  FillFrequencyOrder(rows, true);
  SetListBusy(0);
}

// A merge leaves the order to be made when first asked for: a chain of
// merges makes it once. It is made quietly (no progress or yields from a
// getter), over the rows the merge left, which later rows come after.
void TCVWordList::MakeDueFrequencyOrder(int32_t rows) {
  if (!frequency_order_due_) return;
  frequency_order_due_ = false;
  if (rows > 0) FillFrequencyOrder(rows, false);
}

const std::vector<int32_t>& TCVWordList::FrequencyOrder() const {
  const_cast<TCVWordList*>(this)->MakeDueFrequencyOrder(EntryCount());
  return fFreqNums;
}

void TCVWordList::FillFrequencyOrder(int32_t rows, bool loud) {
  rt::TListProgress* p = loud ? rt::ListProgress() : nullptr;
  const bool report = rows > kProgressRowThreshold && p && !p->Hidden();
  if (report) {
    p->ThisPercent(0);
    p->ProgressShortMessage(std::u16string(kFreqInputMsg));
  }
  // Descending total, and rows of equal total in descending row order. While
  // every total fits 32 bits unsigned (the usual case) each row is one key,
  // its total and row number both inverted, sorted ascending by radix;
  // otherwise row numbers are sorted over 64-bit totals.
  std::vector<uint64_t> keys(static_cast<size_t>(rows));
  std::vector<int64_t> totals64;
  for (int32_t i = 0; i < rows; ++i) {
    if (loud) rt::MyYieldProcess();
    if (report && i % kProgressStep == 0) p->ThisPercent(static_cast<int32_t>(int64_t{i} * 100 / rows));
    const rt::TCVBaseListObject* r = Get(i);
    const int64_t total = r ? static_cast<int64_t>(r->MainWordFrequency()) + FormsNotYetCounted(*r) : 0;
    if (totals64.empty() && total >= 0 && total <= int64_t{UINT32_MAX}) {
      keys[static_cast<size_t>(i)] = (uint64_t{UINT32_MAX - static_cast<uint32_t>(total)} << 32) |
                                     (UINT32_MAX - static_cast<uint32_t>(i));
      continue;
    }
    if (totals64.empty()) {
      totals64.resize(static_cast<size_t>(rows));
      for (int32_t k = 0; k < i; ++k)
        totals64[static_cast<size_t>(k)] = UINT32_MAX - (keys[static_cast<size_t>(k)] >> 32);
      std::vector<uint64_t>().swap(keys);
    }
    totals64[static_cast<size_t>(i)] = total;
  }
  if (rows > kProgressRowThreshold && p) p->ProgressShortMessage(std::u16string(kFreqSortMsg));
  fFreqNums.resize(static_cast<size_t>(rows));
  if (totals64.empty()) {
    RadixSortKeys(keys);
    for (int32_t k = 0; k < rows; ++k)
      fFreqNums[static_cast<size_t>(k)] =
          static_cast<int32_t>(UINT32_MAX - static_cast<uint32_t>(keys[static_cast<size_t>(k)]));
  } else {
    for (int32_t i = 0; i < rows; ++i) fFreqNums[static_cast<size_t>(i)] = i;
    std::sort(fFreqNums.begin(), fFreqNums.end(), [&totals64](int32_t a, int32_t b) {
      const int64_t ta = totals64[static_cast<size_t>(a)];
      const int64_t tb = totals64[static_cast<size_t>(b)];
      return ta != tb ? ta > tb : a > b;
    });
  }
  if (report) p->ProgressShortMessage(std::u16string(kFreqOutputMsg));
  for (int32_t i = 0; loud && i < rows; ++i) {  // the host's yields and progress as the order is handed out
    rt::MyYieldProcess();
    if (report && i % kProgressStep == 0)
      p->ThisPercent(static_cast<int32_t>(int64_t{rows - i} * 100 / rows));
  }
  FrequencyOrderAvailable = true;
}

void TCVWordList::AddJoinedWordDataToStringlist(int32_t ARow, rt::TStringList& aList) {
  TCVEldestSister::AddJoinedWordDataToStringlist(ARow, aList);
  const rt::TCVBaseListObject* r = Get(ARow);
  if (!r) return;
  for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
    aList.push_back({j->MainWordPlusPrefixAndSuffix(), j->MainWordFrequency()});
}

bool TCVWordList::BasedOnOneTextFile() {
  const TCVStatsList* s = StatsList();
  return s && s->EntryCount() == 1;
}

int32_t TCVWordList::Converted_Freq_Overall(int32_t adatarow, rt::TGrid_alternatives window_type) {
  if (window_type == kWordlistFreqGridKind) FrequencyOrder();
  if (window_type == kWordlistFreqGridKind && FrequencyOrderAvailable && adatarow >= 0 &&
      adatarow < static_cast<int32_t>(fFreqNums.size()))
    return fFreqNums[static_cast<size_t>(adatarow)];
  return adatarow;
}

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
  auto rows = [](int (*order)(const R& a, const R& b)) {
    return rt::RowOrder<L, R>([order](const L&, const R& a, const R& b) { return order(a, b); });
  };
  // The list's own comparisons (virtual, not const).
  auto compare = [](int (L::*order)(const rt::TCVBaseListObject&, const rt::TCVBaseListObject&)) {
    return rt::RowOrder<L, R>(
        [order](const L& l, const R& a, const R& b) { return (const_cast<L&>(l).*order)(a, b); });
  };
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
    const uint32_t lcid = list.LCID();
    return [lcid](const rt::TCVBaseListObject& r) {
      return platform::CollationSortKey(static_cast<const R&>(r).data.word, lcid, true);
    };
  };
  static const rt::TColumnTable table =
      rt::TColumnTable{
          {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
          {u"Word", rt::hkText, 0,
           rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) { return l.CompareWordPair(a, b); }),
           word_keys, nullptr, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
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
                        return l.CompareTexts(a.data.prefix.str(), b.data.prefix.str());
                      })})
          .AlsoSorts({u"", rt::hkText, 5, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        return l.CompareTexts(a.data.suffix.str(), b.data.suffix.str());
                      })})
          // A host's number column: its values, taken by DoASort before rows move.
          .AlsoSorts({u"", rt::hkNumber, kWordlistComputedSort,
                      rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        auto value = [&l](const R& r) {
                          const auto it = l.computed_values_.find(&r);
                          return it == l.computed_values_.end() ? 0.0 : it->second;
                        };
                        return FloatComparison(value(a), value(b));
                      })})
          .AlsoSorts({u"", rt::hkRelativeEntropy, kWordlistEntropySort,
                      rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                        const TWordlistHolderServices* h = l.HolderServices();
                        const int32_t basis = h ? h->EntropyBasis() : 0;
                        return FloatComparison(LemmasRelativeEntropy(&a, basis),
                                               LemmasRelativeEntropy(&b, basis));
                      })})
          // Words of a cluster.
          .AlsoSorts({u"", rt::hkText, kWordlistClusterLengthSort, rows([](const R& a, const R& b) {
                        auto words = [](const std::u16string& w) {
                          return static_cast<int64_t>(std::count(w.begin(), w.end(), u' ')) + 1;
                        };
                        return IntegerComparison(words(a.data.word), words(b.data.word));
                      })});
  return table;
}

// A head word's forms as the lemma column shows them: "[1] HEAD [2] FORM"
// (the head left out when the settings say so); empty for other rows.
std::u16string TCVWordList::LemmaForms(int32_t grid_row) {
  TWordlistEntry* r = RowForView(grid_row);
  if (!r || !r->GetHasJoined()) return {};
  int32_t row = grid_row;
  EntryInOrder(GridKind() == kWordlistFreqGridKind, row);
  rt::TStringList lines;
  AddJoinedWordDataToStringlist(row, lines);
  if (GetLemmaOmitHeadWordInWordlist() == 0)
    lines.insert(lines.begin(), {r->MainWordPlusPrefixAndSuffix(), r->data.freq});
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%zu] ", i + 1);
    text += std::u16string(buf, buf + std::char_traits<char>::length(buf)) + lines[i].text + u" ";
  }
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

TCVWordList::TColumnNumber TCVWordList::NumberOfColumn(int32_t ATrueCol, int32_t ARow) {
  TColumnNumber out;
  rt::TNumberDisplayAndSinglesRec& rec = out.rec;
  const TWordlistEntry* r = RowForView(ARow);
  // A whole number is kept exactly beside the record's float.
  auto set_shown = [&out, &rec](double v) {
    rec.value = static_cast<float>(v);
    rec.shown = static_cast<float>(v);
    out.has_whole = v != kNoValueInt && v == std::floor(v);
    out.whole = out.has_whole ? static_cast<int64_t>(v) : 0;
  };
  if (ATrueCol == 0) {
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
      if (stats && stats->Overall_stats.running_words > 0) {
        const int kind = GetDisplayWordsPerMillion();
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
      if (ListType() == kWordListType && (StoredListInfo.Has(rt::slHasDispersionData) || ListBusy == 3)) {
        set_shown(r->data.dispersion);
        rec.kind = 1;
        out.has_whole = false;
      } else {
        set_shown(kNoValueInt);
      }
      break;
    case 7:
      if (GetLemmaHeadWordFreqOnly()) {
        set_shown(r->data.freq);
      } else {
        int64_t f = FormsNotYetCounted(*r);
        const bool cluster_with_gap = r->data.word.find(u' ') != std::u16string::npos &&
                                      r->data.word.find(u'*') != std::u16string::npos;
        if (!cluster_with_gap) f += r->data.freq;
        set_shown(static_cast<double>(f));
      }
      break;
    default:
      break;
  }
  if (rec.kind != 0) out.has_whole = false;
  return out;
}

TCVWordList::TColumnNumber TCVWordList::CellNumber(int32_t ACurrentCol, int32_t asked_row,
                                                   const rt::TGridHeading& h, TWordlistEntry* r) {
  TColumnNumber out;
  const bool headword = r->GetHasJoined();
  const TWordlistHolderServices* hs = HolderServices();
  auto not_applicable = [&out]() {
    out = TColumnNumber();
    out.rec.shown = out.rec.value = static_cast<float>(kNoValueInt);
  };
  if (ACurrentCol > 8 && h.kind == rt::hkRelativeEntropy) {
    if (headword)
      out.rec.shown = out.rec.value = LemmasRelativeEntropy(r, hs ? hs->EntropyBasis() : 0);
    else
      not_applicable();
  } else if (headword && ListBusy != 3 && ACurrentCol >= 2 && ACurrentCol <= 6) {
    if (ACurrentCol == 2) {
      out = NumberOfColumn(7, asked_row);
    } else if (ACurrentCol == 3) {
      out = NumberOfColumn(7, asked_row);
      const TCVStatsList* stats = StatsList();
      if (stats && stats->Overall_stats.running_words > 0) {
        const double total = static_cast<double>(stats->Overall_stats.running_words);
        out.rec.kind = 2;
        out.rec.total = static_cast<float>(total);
        out.rec.shown = static_cast<float>(
            rt::AsPercentOrPPMOfTotal(static_cast<double>(out.whole), total, GetDisplayWordsPerMillion()));
        out.has_whole = false;
      }
    } else if (ACurrentCol == 6) {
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
  SetGridKind(grid_kind);
  TWordlistEntry* r = RowForView(row);
  if (!r) return false;
  const rt::TGridHeading h = GridHeadings().GetDatum(true_col);
  const TColumnNumber n = CellNumber(true_col, row, h, r);
  if (!n.has_whole || n.rec.kind != 0) return false;
  out = n.whole;
  return true;
}

// Two views (rows as they stand or by frequency), head words' counts with
// their forms', and set columns added while the list runs: more than one
// column's cell. Text cells come from the table.
rt::TDrawGridDataRec TCVWordList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                  rt::TGrid_alternatives aGridKind) {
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
  rec.is_numeric = h.kind == rt::hkNumber || h.kind == rt::hkPercent || h.kind == rt::hkRelativeEntropy;
  // The row number, the word, the lemmas and the set draw as the table has
  // them, whatever the headings say.
  if (ACurrentCol == 0) rec.is_numeric = true;
  if (standard && (c->kind == rt::hkText || c->kind == rt::hkSet)) rec.is_numeric = false;
  if (rec.is_numeric) {
    rec.number = CellNumber(ACurrentCol, asked_row, h, r).rec;
  } else if (standard && c->text) {
    rec.text = c->text(*this, asked_row, ACurrentCol);
  } else if (ACurrentCol == kWordlistSetColumn || h.kind == rt::hkSet) {
    rec.text = r->GetCategory();
    rec.colour = r->GetCategoryColour();
  } else {
    rec.text = r->GetAWordAsString(asked_row, ACurrentCol);
  }
  return rec;
}

rt::TCloudDatum TCVWordList::GetNextCloudDatum() {
  rt::TCloudDatum d;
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
  const int32_t kind = TCVEldestSister::HeaderColumnToSortNeeded(sort_level, ATrueCol);
  const bool set_column = GridHeadings().IsASetColumn(ATrueCol) || ATrueCol == kWordlistSetColumn;
  if (sort_level == 1 || sort_level == 2) {
    if (set_column) return kWordlistSetSort;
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
      computed_sort_column = ATrueCol;
      return kWordlistComputedSort;
    }
  }
  return kind;
}

void TCVWordList::RecomputeTokens() {
  if (TCVStatsList* s = StatsList())
    s->Overall_stats.recomputed_tokens = static_cast<int32_t>(static_cast<uint32_t>(ComputedCurrentTokens()));
}

rt::Status TCVWordList::SaveToStream(platform::Stream& s) {
  // Clusters the index settings leave out of saved lists: rows holding a
  // blank, without "*" (plain clusters) or with it (clusters with a gap).
  keelbox::TWordlist_index_settings_rec index{};
  GetWordlistIndexSettings(&index);
  const uint8_t* clusters = reinterpret_cast<const uint8_t*>(&index) + kIndexClusterSettingsOffset;
  const bool leave_plain = clusters[26] != 0, leave_gapped = clusters[27] != 0;
  std::vector<int32_t> marked;
  if (leave_plain || leave_gapped) {
    StoredListInfo.LeftOutCount = 0;
    for (int32_t i = EntryCount() - 1; i >= 0; --i) {
      rt::MyYieldProcess();
      TWordlistEntry* r = Row(i);
      if (!r || r->GetNotForSaving()) continue;
      const std::u16string w = r->MainWordPlusPrefixAndSuffix();
      if (w.find(u' ') == std::u16string::npos) continue;
      const bool gapped = w.find(u'*') != std::u16string::npos;
      if ((leave_plain && !gapped) || (leave_gapped && gapped)) {
        r->SetNotForSaving(true);
        ++StoredListInfo.LeftOutCount;
        marked.push_back(i);
      }
    }
  }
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

rt::Status TCVWordList::ReadFromStream(platform::Stream& s) {
  word_order_known_ = false;
  cleared_by_merge_ = false;
  frequency_order_due_ = false;
  StoredListInfo.Set(rt::slHasDispersionData, false);
  uint8_t reserved = 0;
  int32_t n = 0;
  if (!s.ReadValue(reserved) || !s.ReadValue(n)) return rt::Status::Corruption("frequency order cut short");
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
  defer_frequency_order_ = false;
  if (!read.ok()) return read;  // an order due is made when first asked for
  frequency_order_due_ = false;
  const int32_t rows = EntryCount();
  bool order_ok = n == rows;
  if (order_ok) {
    // Each row exactly once, or the order is made again.
    std::vector<uint8_t> seen(static_cast<size_t>(rows), 0);
    for (int32_t v : order) {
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
    DoAlphabeticalAscendingSort();
    DoAnyFreqSorting();
  }
  if (!StoredListInfo.Has(rt::slHasDispersionData)) StoredListInfo.Set(rt::slSomeDataFieldsMissing, true);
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
  ListModifications = 0;
  return rt::Status::OK();
}

// The base frees the row of a valid index and drops its slot; an index
// outside the rows frees nothing.
void TCVWordList::Remove(int32_t index) {
  MakeDueFrequencyOrder(EntryCount());
  TCVEldestSister::Remove(index);
}

namespace {

// A row met in both lists: its frequency and texts add up.
void AddMergedCounts(TWordlistEntry& to, const TWordlistEntry& from) {
  to.data.freq = static_cast<int32_t>(std::min<int64_t>(int64_t{to.data.freq} + from.data.freq, INT32_MAX));
  to.data.n_files =
      static_cast<int32_t>(std::min<int64_t>(int64_t{to.data.n_files} + from.data.n_files, INT32_MAX));
}

bool HasJoinedRows(const std::vector<rt::TCVRowPtr>& rows) {
  constexpr size_t kAhead = 16;  // rows lie apart in the heap
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k + kAhead < rows.size()) __builtin_prefetch(rows[k + kAhead].get());
    const rt::TCVRowPtr& r = rows[k];
    if (r && (r->IsJoinedToAnother() || r->GetHasJoined())) return true;
  }
  return false;
}

}  // namespace

// Words are one word when they are spelt alike after the word list's own
// upper-casing (unit by unit through the language's table, as a run makes
// its words); null when the list's words were counted keeping their case
// (or it sorts with case), where only the same spelling is one word.
const char16_t* TCVWordList::MergeUpperCase() const {
  const TWordlistHolderServices* h = HolderServices();
  const bool case_sensitive = SortSettings.case_sensitive != 0 || (h && h->WordsCaseSensitive());
  return case_sensitive ? nullptr : platform::UpperCaseTableFor(LCID());
}

bool TCVWordList::SameMergeWord(const TWordlistEntry& a, const TWordlistEntry& b, const char16_t* upper) {
  const std::u16string& x = a.data.word;
  const std::u16string& y = b.data.word;
  if (x.size() != y.size() || a.data.prefix.str() != b.data.prefix.str() ||
      a.data.suffix.str() != b.data.suffix.str())
    return false;
  if (x == y) return true;
  if (!upper) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i] && upper[x[i]] != upper[y[i]]) return false;
  return true;
}

bool TCVWordList::MergeWith(rt::TCVSister* Another) {
  auto* other = dynamic_cast<TCVWordList*>(Another);
  if (!other || other == this || !DonePreMergeChecks(Another)) return false;
  // Both lists in word order: one pass over the two joins them. Lists with
  // joined forms go row by row. A list an earlier merge left in word order
  // is not compared again (a chain of merges compares only the new rows).
  // The sorts leave the frequency orders due: this list's is made when first
  // asked for after the merge, the other's is never needed.
  defer_frequency_order_ = other->defer_frequency_order_ = true;
  frequency_order_due_ = other->frequency_order_due_ = false;
  // Rows an earlier merge left had their dispersion cleared then.
  const bool chained = RowsInKnownWordOrder();
  NextSortFindsRowsInOrder = chained;
  DoAlphabeticalAscendingSort();
  // The other list in this list's order: a list of another language (or
  // comparing otherwise) is sorted as this one sorts, then gets its own
  // settings back.
  const uint32_t their_lcid = other->LCID();
  const uint8_t their_case = other->SortSettings.case_sensitive;
  const bool their_prefix = other->CanCompareAffix(0), their_suffix = other->CanCompareAffix(2);
  const bool same_order = their_lcid == LCID() && their_case == SortSettings.case_sensitive &&
                          their_prefix == CanCompareAffix(0) && their_suffix == CanCompareAffix(2);
  if (!same_order) {
    other->SetLCID(LCID());
    other->SortSettings.case_sensitive = SortSettings.case_sensitive;
    other->SetCanCompareAffix(0, CanCompareAffix(0));
    other->SetCanCompareAffix(2, CanCompareAffix(2));
  }
  other->NextSortFindsRowsInOrder = same_order && other->RowsInKnownWordOrder();
  other->DoAlphabeticalAscendingSort();
  other->word_order_known_ = false;
  std::vector<rt::TCVRowPtr> mine = TakeAllRows();
  std::vector<rt::TCVRowPtr> theirs = other->TakeAllRows();
  if (!same_order) {
    other->SetLCID(their_lcid);
    other->SortSettings.case_sensitive = their_case;
    other->SetCanCompareAffix(0, their_prefix);
    other->SetCanCompareAffix(2, their_suffix);
  }
  const bool with_forms = HasJoinedRows(mine) || HasJoinedRows(theirs);
  bool in_word_order = false;
  if (with_forms)
    MergeRowsWithForms(std::move(mine), std::move(theirs));
  else
    in_word_order =
        MergeSortedRows(std::move(mine), std::move(theirs), true, !(chained && cleared_by_merge_));
  // A word's dispersion is over the byte divisions of its own run: no
  // run's values make the joined corpus's (a list without rows still had
  // texts), so a join has none.
  for (int32_t i = 0; with_forms && i < EntryCount(); ++i)
    if (TWordlistEntry* r = Row(i)) {
      r->data.dispersion = 0;
      for (rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
        static_cast<TWordlistEntry*>(j)->data.dispersion = 0;
    }
  StoredListInfo.Set(rt::slHasDispersionData, false);
  StoredListInfo.Set(rt::slSomeDataFieldsMissing, true);
  ListModifications |= rt::ModBit(rt::lmMerged);
  NextSortFindsRowsInOrder = in_word_order;
  DoAlphabeticalAscendingSort();
  NoteWordOrderKnown();
  cleared_by_merge_ = true;
  defer_frequency_order_ = other->defer_frequency_order_ = false;
  return true;
}

void TCVWordList::NoteWordOrderKnown() {
  word_order_known_ = true;
  merged_row_count_ = EntryCount();
  word_order_sort_ = LastSortSettings;
}

bool TCVWordList::RowsInKnownWordOrder() const {
  return word_order_known_ && WholeListSortedAscending && merged_row_count_ == EntryCount() &&
         std::memcmp(&word_order_sort_, &LastSortSettings, sizeof word_order_sort_) == 0;
}

// Rows in word order, without joined forms: one pass. Rows that compare
// equal in word order and are not one word (words alike but for case or
// accents the collation leaves aside) are put in code-unit order of word,
// prefix and suffix, as a run's stable sort leaves them.
//
// The joined rows are written into a's own storage, a's rows having moved
// to its end first: a row is written only after it was read, so writing
// never overtakes reading, and no second array of all the rows is made. Only
// the other list's rows are made this list's and touched for their
// dispersion; this list's are touched once each, for the comparison, unless
// their own dispersion must go too.
bool TCVWordList::MergeSortedRows(std::vector<rt::TCVRowPtr> a, std::vector<rt::TCVRowPtr> b,
                                  bool clear_dispersion, bool clear_own_dispersion) {
  const char16_t* upper = MergeUpperCase();
  std::erase(a, nullptr);
  std::erase(b, nullptr);
  auto entry = [](const rt::TCVRowPtr& r) -> TWordlistEntry& { return static_cast<TWordlistEntry&>(*r); };
  const size_t na = a.size(), nb = b.size(), end = na + nb;
  a.resize(end);
  std::move_backward(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), a.end());
  size_t i = nb, j = 0, k = 0;
  auto put = [&a, &k](rt::TCVRowPtr& r) {
    rt::TCVRowPtr row = std::move(r);
    a[k++] = std::move(row);
  };
  auto put_mine = [&](rt::TCVRowPtr& r) {
    if (clear_own_dispersion) entry(r).data.dispersion = 0;
    put(r);
  };
  auto put_theirs = [&](rt::TCVRowPtr& r) {
    TakeRow(r.get());
    if (clear_dispersion) entry(r).data.dispersion = 0;
    put(r);
  };
  // Rows lie in the heap in the order they were made, not in word order:
  // each row's counts and strings (which lie past the first cache line of
  // the row), and then its word's characters, are fetched a few rows ahead.
  constexpr size_t kRowAhead = 16, kWordAhead = 8;
  auto fetch_row = [](const rt::TCVRowPtr& r) {
    const TWordlist_entry_rec& d = static_cast<const TWordlistEntry*>(r.get())->data;
    __builtin_prefetch(&d.n_files);
    __builtin_prefetch(&d.suffix);
  };
  std::vector<rt::TCVRowPtr> group;
  bool in_word_order = true;
  uint32_t step = 0;
  while (i < end && j < nb) {
    if ((++step & 4095) == 0) rt::MyYieldProcess();
    if (i + kRowAhead < end) fetch_row(a[i + kRowAhead]);
    if (i + kWordAhead < end) __builtin_prefetch(entry(a[i + kWordAhead]).data.word.data());
    if (j + kRowAhead < nb) fetch_row(b[j + kRowAhead]);
    if (j + kWordAhead < nb) __builtin_prefetch(entry(b[j + kWordAhead]).data.word.data());
    TWordlistEntry& x = entry(a[i]);
    TWordlistEntry& y = entry(b[j]);
    // The same spelling is one word, and next in either order. Words alike
    // only after upper-casing are one word only where the collation puts
    // them together (below): dotless "ı" is not "I" in any order.
    if (SameMergeWord(x, y, nullptr)) {
      AddMergedCounts(x, y);
      LetGoOf(std::move(b[j++]));
      // The other list's next row may be this word in other capitals: it
      // is met with this row again.
      if (!upper || j == nb || !SameMergeWord(x, entry(b[j]), upper)) put_mine(a[i++]);
      continue;
    }
    const int c = CompareWordPair(x, y);
    if (c < 0) {
      put_mine(a[i++]);
    } else if (c > 0) {
      put_theirs(b[j++]);
    } else {
      // The rows of each list that compare equal to these: one word each
      // at most in either list, matched by spelling. Each is compared with
      // the first of its list's, kept apart from the rows as they move.
      in_word_order = false;
      group.clear();
      const TWordlistEntry& first_mine = x;
      const TWordlistEntry& first_theirs = y;
      while (i < end && (group.empty() || CompareWordPair(first_mine, entry(a[i])) == 0))
        group.push_back(std::move(a[i++]));
      const size_t mine = group.size();
      std::vector<rt::TCVRowPtr> matched;
      for (const size_t j0 = j; j < nb && (j == j0 || CompareWordPair(first_theirs, entry(b[j])) == 0); ++j) {
        TWordlistEntry& t = entry(b[j]);
        auto same = std::find_if(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(mine),
                                 [&](const rt::TCVRowPtr& g) { return SameMergeWord(entry(g), t, upper); });
        if (same != group.begin() + static_cast<std::ptrdiff_t>(mine)) {
          AddMergedCounts(entry(*same), t);
          matched.push_back(std::move(b[j]));  // freed once the group is out
        } else {
          TakeRow(b[j].get());
          group.push_back(std::move(b[j]));
        }
      }
      for (rt::TCVRowPtr& m : matched) LetGoOf(std::move(m));
      std::stable_sort(group.begin(), group.end(), [&](const rt::TCVRowPtr& p, const rt::TCVRowPtr& q) {
        const TWordlist_entry_rec& u = entry(p).data;
        const TWordlist_entry_rec& v = entry(q).data;
        if (u.word != v.word) return u.word < v.word;
        if (u.prefix.str() != v.prefix.str()) return u.prefix.str() < v.prefix.str();
        return u.suffix.str() < v.suffix.str();
      });
      for (rt::TCVRowPtr& g : group) {
        if (clear_dispersion) entry(g).data.dispersion = 0;
        put(g);
      }
    }
  }
  if (clear_own_dispersion || k < i) {
    while (i < end) put_mine(a[i++]);
  } else {
    k = end;  // the rest of this list's rows are in place already
  }
  while (j < nb) put_theirs(b[j++]);
  b.clear();
  a.resize(k);
  PutAllRows(std::move(a));
  return in_word_order;
}

// Rows with joined forms: each of the other list's rows is looked up among
// this list's, with its forms.
void TCVWordList::MergeRowsWithForms(std::vector<rt::TCVRowPtr> own_rows,
                                     std::vector<rt::TCVRowPtr> their_rows) {
  for (rt::TCVRowPtr& r : own_rows)
    if (r) Add(std::move(r));
  own_rows.clear();
  const char16_t* upper = MergeUpperCase();
  auto key = [upper](const rt::TCVBaseListObject* r) {
    std::u16string k = r->MainWordOnly();
    if (upper) platform::UpperCaseWord(k, upper);
    k += u'\0';
    k += r->MainWordPrefix();
    k += u'\0';
    k += r->MainWordSuffix();
    return k;
  };
  auto add_counts = [](rt::TCVBaseListObject* to_row, const rt::TCVBaseListObject* from_row) {
    AddMergedCounts(static_cast<TWordlistEntry&>(*to_row), static_cast<const TWordlistEntry&>(*from_row));
  };
  // This list's rows before the merge (heads only): the other's rows and
  // forms are looked up among these.
  std::unordered_map<std::u16string, int32_t> mine;
  const int32_t m = EntryCount();
  for (int32_t i = 0; i < m; ++i)
    if (const rt::TCVBaseListObject* r = Get(i); r && !r->IsJoinedToAnother()) mine.emplace(key(r), i);

  // The other's rows: heads in order, and the forms it holds as rows of its
  // own (by address, so that whoever takes a form takes it whole).
  std::vector<rt::TCVRowPtr> heads;
  std::unordered_map<const rt::TCVBaseListObject*, rt::TCVRowPtr> held_forms;
  for (rt::TCVRowPtr& r : their_rows) {
    if (!r) continue;
    if (r->IsJoinedToAnother()) {
      const rt::TCVBaseListObject* at = r.get();
      held_forms.emplace(at, std::move(r));
    } else {
      heads.push_back(std::move(r));
    }
  }
  // Takes a form out of its head's joins, with whatever owns it.
  auto take_form = [&held_forms](rt::TCVBaseListObject* head, rt::TCVBaseListObject* form) {
    rt::TCVRowPtr taken;
    head->Unjoin(form, &taken);
    if (!taken) {
      if (auto it = held_forms.find(form); it != held_forms.end()) {
        taken = std::move(it->second);
        held_forms.erase(it);
      }
    }
    return taken;
  };

  std::vector<rt::TCVRowPtr> moving;
  for (rt::TCVRowPtr& r : heads) {
    rt::MyYieldProcess();
    const std::vector<rt::TCVBaseListObject*> forms = r->GetJoinListAndDetails();
    const auto found = mine.find(key(r.get()));
    if (found == mine.end()) {
      // A new row: it comes over with its forms, except forms that are rows
      // here already, whose counts go to those rows.
      for (rt::TCVBaseListObject* form : forms) {
        const auto f = mine.find(key(form));
        if (f == mine.end()) continue;
        add_counts(Get(f->second), form);
        take_form(r.get(), form);
      }
      moving.push_back(std::move(r));
      continue;
    }
    // A row met here too: its counts go to ours, and each of its forms to
    // our row of that word, to our row's form of that word, or else in among
    // our row's forms.
    rt::TCVBaseListObject* ours = Get(found->second);
    add_counts(ours, r.get());
    ours->EnsurePrivateObjExists();
    for (rt::TCVBaseListObject* form : forms) {
      rt::TCVRowPtr taken = take_form(r.get(), form);
      if (!taken) continue;
      const std::u16string k = key(taken.get());
      if (const auto f = mine.find(k); f != mine.end()) {
        add_counts(Get(f->second), taken.get());
        continue;
      }
      rt::TCVBaseListObject* same = nullptr;
      for (rt::TCVBaseListObject* j : ours->GetJoinListAndDetails())
        if (key(j) == k) {
          same = j;
          break;
        }
      if (same) {
        add_counts(same, taken.get());
        continue;
      }
      TakeRow(taken.get());
      ours->AddPrivateJoinInstance(std::move(taken));
    }
  }
  heads.clear();  // the rows merged into ours, their forms already taken
  // Forms the other list held as rows now belong to their heads, which come
  // over whole.
  for (auto& [at, form] : held_forms) {
    if (form->IsJoinedToAnother())
      GiveToItsHead(std::move(form));
    else
      moving.push_back(std::move(form));
  }
  held_forms.clear();
  for (rt::TCVRowPtr& r : moving) Add(std::move(r));
}

void TCVWordList::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  MakeDueFrequencyOrder(EntryCount());  // the order is of the rows as they were
  computed_values_.clear();
  bool computed = false;
  for (int32_t level = 0; level <= GetSortLevelsAvailable() && level < 3; ++level)
    computed = computed || SortSettings.levels[level].sort_kind == 10;
  if (computed && computed_sort_column >= 0) {
    // The computed column's value of each row, taken before rows move.
    const rt::TGrid_alternatives kept = GridKind();
    SetGridKind(kWordlistAlphaGridKind);
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (rt::TCVBaseListObject* r = Get(i))
        computed_values_[r] = NumericalData(computed_sort_column, i).shown;
    SetGridKind(kept);
  }
  TCVEldestSister::DoASort(ATrueCol, start, finish);
  DoAnyFreqSorting();
  computed_values_.clear();
}

bool TCVWordList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  const bool r = TCVEldestSister::Set1Sort(level, ColumnPressed, Toggle);
  if (r && level == 0 && SortSettings.levels[0].sort_kind == 0) SetMainSortAlphabetical();
  return r;
}

void TCVWordList::SetSortAlphAscending() {
  SetMainSortAlphabetical();
  SetSortSettingsToDefault(false);
}

void TCVWordList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, MainWordColumn(), 0);
  ToggleMainSortAscendsUntilAscending();
}

int TCVWordList::CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
  return TCVEldestSister::CompareWordsReverse(a, b);
}

int TCVWordList::CompareWordPair(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const {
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
  keelbox::TWordlist_settings_rec ws{};
  GetWordlistSettings(&ws);
  keelbox::TTextsett_rec32 ts{};
  GetTextSettings(&ts);
  lines.push_back(u"minimum frequency is " + Num(ws.min_freq));
  lines.push_back(u"maximum frequency is " + Num(ws.max_freq));
  lines.push_back(u"minimum texts is " + Num(ws.min_texts));
  lines.push_back(u"maximum texts is " + Num(ts.max_texts));
  lines.push_back(u"minimum word length is " + Num(ws.min_length));
  lines.push_back(u"maximum word length is " + Num(ws.max_length));
  lines.push_back(std::u16string(u"case sensitive: ") + (ws.case_sensitive ? u"yes" : u"no"));
  return lines;
}

int32_t TCVWordList::Find_Word(const std::u16string& w) {
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w);
}

int32_t TCVWordList::Find_Word(const std::u16string& w, const std::u16string& prefix,
                               const std::u16string& suffix) {
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w, prefix, suffix);
}

}  // namespace cv
