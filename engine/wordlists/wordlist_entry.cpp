/*
 * Serves one row of a word list: it holds a TWordlist_entry_rec, answers the grid's reads and
 * writes by column number, and reads and writes the row's stream form. A row that belongs to a
 * list acts on the row the list's RowForView maps the row number to, which need not be this one.
 * MakeRow takes rows from the list's TWordlistRowPool when the list has one. LetGo resets rows
 * back into that pool, and ReadFromStream reads the word into the string the row already holds, so
 * a reused row keeps its buffer.
 */
#include "engine/wordlists/wordlist_entry.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "engine/wordlists/wordlist_base.h"
#include "platform/code_pages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/string_stream.h"

namespace cv {
namespace {

using rt::Num;

// Accepts an optional sign and then one or more decimal digits, at most 11 units in all, so
// "-2147483648" fits. Digits build up in an int64, so ten digits cannot overflow before the range
// check. For example, "2147483648" is read in full and then rejected, and a lone "+" is rejected
// at the next check. On any rejection, out is left unchanged.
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
  // With no list, or a Unicode list, the value is returned as it is. If encoding or decoding
  // fails, the original value is also returned. Otherwise the result is whatever survives a round
  // trip through the system code page.
  if (!list || list->IsTextFormatUnicode()) return value;
  std::string bytes;
  if (!platform::Encode(value, rt::SystemCodePage(), bytes).ok) return value;
  std::u16string back;
  if (!platform::Decode(bytes, rt::SystemCodePage(), back).ok) return value;
  return back;
}

}  // namespace

TWordlistEntry::TWordlistEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

std::unique_ptr<TWordlistEntry> TWordlistEntry::Create(TCVWordList* AParent, const TWordlist_entry_rec& d) {
  // The holder is the parent's Patrao, or null when there is no parent, as in the tests.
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
  // A kept row may have served another list, so it is pointed at the new list and holder.
  row->list_ = list;
  row->holder_ = holder;
  return row;
}

void TWordlistRowPool::LetGo(rt::TCVRowPtr row) {
  // A row is not kept if it is null, if the pool is full, if its type is not exactly
  // TWordlistEntry, if it has a private object, or if it is joined to another row. Such a row is
  // simply not taken.
  if (!row || rows_.size() >= kMostSpareRows || typeid(*row) != typeid(TWordlistEntry) ||
      row->PrivateObjExists() || row->IsJoinedToAnother())
    return;
  // The exact-type check above is what makes this static_cast valid.
  auto* r = static_cast<TWordlistEntry*>(row.release());
  r->ResetForReuse();
  // A fresh record; only the word's room is kept.
  std::u16string word;
  // Only a word buffer of up to kMostSpareUnits is carried over. A word with 100 units of room
  // leaves with the old record, and the kept row starts with no room.
  if (r->data.word.capacity() <= kMostSpareUnits) {
    word.swap(r->data.word);
    word.clear();
  }
  // Resetting the record clears the numbers and the affixes. The cleared buffer is then swapped
  // back in.
  r->data = TWordlist_entry_rec();
  r->data.word.swap(word);
  rows_.emplace_back(r);
}

rt::TCVRowPtr TWordlistEntry::MakeRow(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder) {
  // A list that is not a word list, or one with no pool, gets a new row.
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
  // Counts the UTF-16 units of the prefix, the word and the suffix together. For example, "<b>" +
  // "cat" + "" gives 6.
  return static_cast<int32_t>(data.prefix.size() + data.word.size() + data.suffix.size());
}

std::u16string TWordlistEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(ARowNum) : this;
  if (!r) return {};
  // Columns 1, 2, 4 and 8 are handled here. Every other column goes to the base class for the same
  // row r.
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
  // Only column 1 gains the prefix and suffix.
  if (ColNum != 1) return GetAWordAsString(rownum, ColNum);
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(rownum) : this;
  return r ? r->MainWordPlusPrefixAndSuffix() : std::u16string();
}

void TWordlistEntry::SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value) {
  TCVWordList* l = WordList();
  TWordlistEntry* r = l ? l->RowForView(ARowNum) : this;
  if (!r) return;
  // The edited flag is set before the column is checked. So an unknown column, or text that fails
  // to parse, still marks the list as edited.
  if (l) l->ListModifications |= rt::ModBit(rt::lmEdited);
  int32_t v = 0;
  switch (AColNum) {
    case 1:
      r->data.word = InListFormat(l, Value);
      // A changed word makes the list's word order unknown.
      if (l) l->word_order_known_ = false;
      break;
    case 2:
      // Text that does not parse leaves the value unchanged.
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
  // ColNum is ignored, so the prefix is set whatever the column.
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
  // Without a list the value is 0.
  return l ? l->NumericalData(ColNum, rownum).shown : 0.0f;
}

bool TWordlistEntry::SaveToStream(platform::Stream& s) {
  TCVWordList* l = WordList();
  // Without a list the row is written in the Unicode string form.
  const bool unicode = !l || l->IsTextFormatUnicode();
  const TWordlist_entry_numbers n = data.Numbers();
  return s.WriteValue(n.n_files) && s.WriteValue(n.freq) && s.WriteValue(n.dispersion) &&
         rt::WriteAString(s, data.word, unicode) && rt::WriteAString(s, data.prefix.str(), unicode) &&
         rt::WriteAString(s, data.suffix.str(), unicode);
}

bool TWordlistEntry::ReadFromStream(platform::Stream& s) {
  TCVWordList* l = WordList();
  // Without a list the version is taken as 24, so both the dispersion and the affixes are read.
  const int32_t version = l ? l->GetVersionNumber() : 24;
  const bool unicode = !l || l->IsTextFormatUnicode();
  TWordlist_entry_rec d;
  if (!s.ReadValue(d.n_files) || !s.ReadValue(d.freq)) return false;
  // Older versions have no dispersion in the stream, so it stays 0.
  if (version >= 22 && !s.ReadValue(d.dispersion)) return false;
  // A NaN or infinite dispersion is stored as 0.
  if (!std::isfinite(d.dispersion)) d.dispersion = 0;
  // The word goes straight into the row's own string, whose room a row
  // taken back from a merge still has; a row that fails to read is dropped.
  d.word.swap(data.word);
  // If this fails, data.word holds d's empty string and the rest of data is untouched.
  if (!rt::ReadAStringInPlace(s, d.word, unicode)) return false;
  // Before version 11 there are no affixes, so they stay empty.
  if (version >= 11) {
    std::u16string prefix, suffix;
    if (!rt::ReadAString(s, prefix, unicode) || !rt::ReadAString(s, suffix, unicode)) return false;
    d.prefix = std::move(prefix);
    d.suffix = std::move(suffix);
  }
  // data is replaced only after every field has been read.
  data = std::move(d);
  if (l) {
    // One nonzero dispersion in a word list is enough to mark the whole list as holding dispersion
    // data.
    if (data.dispersion != 0.0f && l->ListType() == kWordListType)
      l->StoredListInfo.Set(rt::slHasDispersionData, true);
    // The frequency of every row read is passed to the list's WidenFrequencies.
    l->WidenFrequencies(data.freq);
  }
  return true;
}

}  // namespace cv
