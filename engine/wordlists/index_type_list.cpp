/*
 * Builds and searches an alphabetical copy of an index's types, and answers look-ups against an
 * open index handler: by word through a binary search of that copy, by type number through the
 * handler's type tree, and along a word's token chain in the token file. TIndexLookups fills its
 * sorted list on the first word look-up that needs it and reuses it afterwards. Phrase search
 * takes every place of the first word and checks the records that follow it by type number.
 * ExportData walks the whole token file to count text and sentence lengths, and writes the lines
 * that AppendCountToList builds.
 */
#include "engine/wordlists/index_type_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/cvm/stats_unit.h"
#include "engine/wordlists/index_handler.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/status.h"

namespace cv {
namespace {

// WordNumberFromWord returns this for a word that is not in the list.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// One stored record: the type record's stored bytes plus the 4-byte reference slot; ReadFromStream
// bounds the count with it.
constexpr size_t kStoredTypeRecWithWord = kTypeRecStoredSize + 4;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Widens the ASCII output of std::to_string character by character, so -42 gives u"-42".
std::u16string Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Splits on spaces only and drops empty pieces: u"  a  b " gives {u"a", u"b"}, and a text of
// blanks gives an empty vector.
std::vector<std::u16string> SplitAtBlanks(std::u16string_view w) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < w.size()) {
    while (i < w.size() && w[i] == u' ') ++i;
    size_t j = i;
    while (j < w.size() && w[j] != u' ') ++j;
    if (j > i) out.emplace_back(w.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
TIndexTypeList::TIndexTypeList(TIndexHandler* anIndexHandler) : pertenceA(anIndexHandler) {
  // Without a handler or tree, TheLCID stays 0 until SetupSortedWords sets it.
  if (pertenceA && pertenceA->TypeIndexTree) TheLCID = pertenceA->TypeIndexTree->fLCID;
}

void TIndexTypeList::Clear() {
  for (size_t i = 0; i < items_.size(); ++i) rt::MyYieldProcess();
  items_.clear();
  // fByte is reset with the items, so a cleared list saves as count 0 and byte 0.
  fByte = 0;
}

int TIndexTypeList::Compare(std::u16string_view a, std::u16string_view b) const {
  // Both the sort and Find use this compare with TheLCID, so changing TheLCID after sorting leaves
  // the order out of step with the search.
  return platform::CompareText(a, b, TheLCID, false);
}

void TIndexTypeList::DoASingleSort() {
  // A stable sort keeps words that the compare calls equal in traversal order; Find may return any
  // one of them.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const auto& a, const auto& b) { return Compare(a->data.w, b->data.w) < 0; });
}

int32_t TIndexTypeList::Find(std::u16string_view S) const {
  std::u16string key(S);
  const bool unicode =
      pertenceA && GetIndexSetting<uint8_t>(pertenceA->IndexSettings, index_settings::kWordsUnicode) != 0;
  // Round-tripping through the code page makes characters the page cannot hold come out as they
  // did when the 8-bit index stored its words.
  if (!unicode) {
    // The words of an 8-bit index went through its code page.
    uint32_t cp = platform::AnsiCodePageOfLCID(TheLCID);
    if (!cp) cp = rt::SystemCodePage();
    std::string bytes;
    platform::Encode(S, cp, bytes);
    key.clear();
    platform::Decode(bytes, cp, key);
  }
  // Binary search over [lo, hi]: an empty list gives hi = -1 and returns -1 at once. With 4 items
  // and the key at 2, mid is 1, then lo becomes 2, then mid is 2 and it returns 2.
  int32_t lo = 0, hi = Count() - 1;
  while (hi >= lo) {
    rt::MyYieldProcess();
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = Compare(key, items_[static_cast<size_t>(mid)]->data.w);
    if (c > 0)
      lo = mid + 1;
    else if (c < 0)
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

bool TIndexTypeList::SaveToStream(platform::Stream& s) const {
  // The tests show a memory failure turning into false with a log line naming this function, while
  // other exceptions reach the caller.
  return rt::ReadGuarded("TIndexTypeList::SaveToStream", [&]() -> bool {
    if (!s.WriteValue(Count()) || !s.WriteValue(fByte)) return false;
    for (const auto& e : items_) {
      // The reference slot is written as 0 and ReadFromStream ignores it.
      const uint32_t no_reference = 0;
      if (!s.WriteValue(e->data.rec) || !s.WriteValue(no_reference)) return false;
    }
    return true;
  });
}

bool TIndexTypeList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TIndexTypeList::ReadFromStream", [&]() -> bool {
    int32_t n = 0;
    uint8_t b = 0;
    if (!s.ReadValue(n) || !s.ReadValue(b)) return false;
    // Rejects a negative count or more records than the bytes left can hold: with 100 bytes left,
    // at most 2 records of 40 bytes. This also bounds the reserve below.
    if (n < 0 || n > s.Remaining() / static_cast<int64_t>(kStoredTypeRecWithWord)) return false;
    // Records are built aside, so a read that fails part-way leaves items_ and fByte unchanged.
    std::vector<std::unique_ptr<TIndexTypeHolder>> fresh;
    fresh.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      TIndexTypeRec r;
      uint32_t reference = 0;
      if (!s.ReadValue(r.rec) || !s.ReadValue(reference)) return false;
      // The stored reference named memory of the program that wrote it: the
      // word comes from this index's own types.
      TIndexTypeRec probe;
      // Only the masked type number is set in the probe, so the tree is searched by number alone,
      // without flag bits.
      probe.rec.word_type_num = r.rec.word_type_num & kTypeNumberMask;
      const TIndexTypeRec* known =
          pertenceA && pertenceA->TypeIndexTree ? pertenceA->TypeIndexTree->WhereIs(probe) : nullptr;
      // One number the tree lacks fails the whole read.
      if (!known) return false;
      r.w = known->w;
      fresh.push_back(std::make_unique<TIndexTypeHolder>(r));
    }
    items_ = std::move(fresh);
    fByte = b;
    return true;
  });
}

// ---------------------------------------------------------------------------
void AppendCountToList(std::vector<std::u16string>& list, int64_t& value, int32_t& counter) {
  // The test is strictly greater, so a line of exactly 200 characters still takes another count.
  // Thirty-four five-digit counts make 203 characters, and the 35th starts a new line.
  const bool fresh = list.empty() || list.back().size() > kExportLineLimit;
  std::u16string line = fresh ? std::u16string() : list.back();
  // A comma follows only a digit, so after a label ending in a space the count follows directly.
  if (!line.empty() && IsDigit(line.back())) line += u',';
  line += Decimal(value);
  if (fresh)
    list.push_back(std::move(line));
  else
    list.back() = std::move(line);
  ++counter;
  // Zeroing restarts the caller's running count; ExportData relies on this for its text and
  // sentence counters.
  value = 0;
}

// ---------------------------------------------------------------------------
TIndexLookups::TIndexLookups(TIndexHandler& handler) : h_(handler) {}
TIndexLookups::~TIndexLookups() = default;

bool TIndexLookups::Unicode() const {
  return GetIndexSetting<uint8_t>(h_.IndexSettings, index_settings::kWordsUnicode) != 0;
}

uint32_t TIndexLookups::CodePage() const {
  // A language with no ANSI code page falls back to the system code page, as Find does.
  const uint32_t cp = platform::AnsiCodePageOfLCID(h_.TypeIndexTree->fLCID);
  return cp ? cp : rt::SystemCodePage();
}

void TIndexLookups::SetupSortedWords() {
  // The list object is reused and cleared rather than replaced, so a pointer from SortedWords
  // stays valid across rebuilds.
  if (!sorted_)
    sorted_ = std::make_unique<TIndexTypeList>(&h_);
  else
    sorted_->Clear();
  // Reset on each rebuild so the sort follows the tree's current language.
  sorted_->TheLCID = h_.TypeIndexTree->fLCID;
  h_.TypeIndexTree->Traverse([this](TIndexTypeRec& r) { sorted_->Add(r); });
  sorted_->DoASingleSort();
}

void TIndexLookups::BuildWordsInNumberOrder() {
  in_number_order_.clear();
  h_.TypeIndexTree->Traverse([this](TIndexTypeRec& r) {
    const size_t t = r.rec.word_type_num & kTypeNumberMask;
    // The vector grows to the largest masked number + 1; numbers absent from the tree stay empty
    // strings.
    if (t >= in_number_order_.size()) in_number_order_.resize(t + 1);
    in_number_order_[t] = r.w;
  });
}

std::u16string TIndexLookups::WordOfNumber(uint32_t i) const {
  return i < in_number_order_.size() ? in_number_order_[i] : std::u16string();
}

// Unlike WordNumberFromWord, this does not build the list: before SetupSortedWords it gives -1.
int32_t TIndexLookups::FindSortedWord(std::u16string_view text) { return sorted_ ? sorted_->Find(text) : -1; }

uint32_t TIndexLookups::WordNumberFromWord(std::u16string_view w) {
  if (!sorted_) SetupSortedWords();
  const int32_t i = sorted_->Find(w);
  // The stored number keeps its flag bits; AllContextsOf masks them off.
  return i < 0 ? kAllBits : (*sorted_)[i].data.rec.word_type_num;
}

const TIndexTypeRec* TIndexLookups::PointerFromWordType(uint32_t w) const {
  TIndexTypeRec probe;
  probe.rec.word_type_num = w;
  return h_.TypeIndexTree->WhereIs(probe);
}

const std::u16string* TIndexLookups::WordFromWordType(uint32_t w) const {
  const TIndexTypeRec* r = PointerFromWordType(w);
  return r ? &r->w : nullptr;
}

TTokensFileRec TIndexLookups::IndexTokenRecFromN(int64_t where_in_index) const {
  TTokensFileRec r{};
  // A missing token stream and a failed read both throw.
  if (!h_.TokenFileStream() || !h_.TokenFileStream()->ReadTokenRec(where_in_index, r))
    throw std::runtime_error("Index Seek problem");
  return r;
}

TTokenRecAndPlaceList TIndexLookups::ListOfAllContextsToAWord(std::u16string_view w) {
  TTokenRecAndPlaceList out;
  if (!sorted_) SetupSortedWords();
  const int32_t at = sorted_->Find(w);
  // An absent word or a missing token file gives an empty list.
  if (at < 0 || !h_.TokenFileStream()) return out;
  h_.TokenFileStream()->VisitChain((*sorted_)[at].data.rec.first_token_place,
                                   [&](int64_t i, const TTokensFileRec& r) {
                                     rt::MyYieldProcess();
                                     // The place is narrowed to int32 to fit
                                     // TTokenAndPlaceRec.index_place.
                                     out.push_back({static_cast<int32_t>(i), r});
                                   });
  return out;
}

void TIndexLookups::AddListOfAllContextsTo(std::u16string_view w, TConcordJumpToList& AList) {
  if (!sorted_) SetupSortedWords();
  const int32_t at = sorted_->Find(w);
  if (at < 0 || !h_.TokenFileStream()) return;
  h_.TokenFileStream()->VisitChain((*sorted_)[at].data.rec.first_token_place,
                                   [&](int64_t, const TTokensFileRec& r) {
                                     // Token records count files from 1, jump entries from 0.
                                     AList.Add({r.file_number - 1, r.file_byte_position});
                                   });
}

std::unique_ptr<TConcordJumpToList> TIndexLookups::AllContextsOf(std::u16string_view w) {
  auto result = std::make_unique<TConcordJumpToList>();
  const std::vector<std::u16string> words = SplitAtBlanks(w);
  // The phrase is compared from one read of consecutive records.
  if (words.empty() || words.size() > static_cast<size_t>(kSeveralTokenRecs)) return result;
  std::vector<uint32_t> numbers;
  // Masked so the numbers compare with TypeRecWithoutTextMarker of the records that are read.
  for (const std::u16string& x : words) numbers.push_back(WordNumberFromWord(x) & kTypeNumberMask);
  // Each place of the first word is a candidate start that is checked forward.
  const TTokenRecAndPlaceList contexts = ListOfAllContextsToAWord(words.front());
  const bool logging = rt::global_keeping_log();
  if (logging)
    rt::AddToLogFile(platform::ToUtf8(words.front()) + " has " + std::to_string(contexts.size()) +
                     " contexts: ");
  const int32_t k = static_cast<int32_t>(words.size());
  std::string log_line;
  TTokensFileRecArray recs;
  for (const TTokenAndPlaceRec& c : contexts) {
    rt::MyYieldProcess();
    const TConcordJumpTo jump{c.data.file_number - 1, c.data.file_byte_position};
    if (logging) {
      char hex[16];
      // Every candidate's byte position is logged as six hex digits, whether or not it matches.
      std::snprintf(hex, sizeof hex, "%.6x,", jump.byte_position);
      log_line += hex;
    }
    // A place whose k records cannot be read in one call is skipped.
    if (!h_.TokenFileStream()->ReadSeveralTextOrderRecs(c.index_place, k, recs)) continue;
    bool match = true;
    // Marker bits are stripped before comparing, so "IN THE" still matches when IN carries a
    // sentence end.
    for (int32_t i = 0; i < k && match; ++i)
      match = numbers[static_cast<size_t>(i)] == TypeRecWithoutTextMarker(recs[i].word_type_number);
    if (match) result->Add(jump);
  }
  // The collected positions go to the log as one line after the loop.
  if (logging && !contexts.empty()) rt::AddToLogFile(log_line);
  return result;
}

std::u16string TIndexLookups::WordOfArgument(bool unicode, const void* p) const {
  std::u16string w;
  if (!p) return w;
  if (unicode) {
    w = static_cast<const char16_t*>(p);
  } else {
    platform::Decode(static_cast<const char*>(p), CodePage(), w);
  }
  return w;
}

int32_t TIndexLookups::AddHeadWordToExtras(bool hw_in_Unicode, const void* head_word, int32_t) {
  const int32_t at = FindSortedWord(WordOfArgument(hw_in_Unicode, head_word));
  // Returns the masked type number, whereas AddVariantToExtras returns the alphabetical position;
  // both give -1 before SetupSortedWords.
  return at < 0 ? -1 : static_cast<int32_t>((*sorted_)[at].data.rec.word_type_num & kTypeNumberMask);
}

int32_t TIndexLookups::AddVariantToExtras(bool variant_in_Unicode, const void* lemma_variant, int32_t,
                                          int32_t) {
  return FindSortedWord(WordOfArgument(variant_in_Unicode, lemma_variant));
}

bool TIndexLookups::ExportData(const std::u16string& aFilename, uint8_t stats, std::u16string_view aWord) {
  std::vector<std::u16string> output, text_lengths, sentence_lengths, positions;
  int32_t texts = 0, sentences = 0, entries = 0;
  TTokenFileStream* tokens = h_.TokenFileStream();
  TTypeFileStream* types = h_.TypeFileStream();
  TCVStatsList* st = h_.IndexStats();
  const uint32_t lcid = h_.TypeIndexTree->fLCID;
  // Words match without regard to case, because both sides are upper-cased under the index's
  // language.
  const std::u16string word_upper = platform::ToUpper(aWord, lcid);
  if (!aWord.empty() && types && tokens) {
    for (int32_t t = 0; t < types->fTypeEntries; ++t) {
      rt::MyYieldProcess();
      TIndexTypeRec r;
      if (!types->ReadTypeRecInto(t, r)) continue;
      // The type file is scanned in order, and the break below stops at the first type whose
      // upper-cased word matches.
      if (platform::ToUpper(r.w, lcid) != word_upper) continue;
      int32_t last_text = -1;
      tokens->VisitChain(r.rec.first_token_place, [&](int64_t, const TTokensFileRec& tok) {
        rt::MyYieldProcess();
        // A heading starts whenever the file number changes, so a chain that returns to an earlier
        // text heads it again.
        if (tok.file_number != last_text) {
          last_text = tok.file_number;
          std::u16string name;
          // Without a stats entry for the file, the heading has an empty name.
          if (st && tok.file_number >= 1 && tok.file_number <= st->EntryCount())
            name = st->GetFormattedFilename(tok.file_number - 1);
          positions.push_back(name + u"\r\nByte positions: ");
        }
        // A copy, because AppendCountToList zeroes its argument.
        int64_t v = tok.file_byte_position;
        AppendCountToList(positions, v, entries);
      });
      break;
    }
  }
  if (tokens) {
    // i counts tokens since the last text end, j since the last sentence end. For the test texts
    // "a b c. D e" and "f g. H i j k a", the text ends give 5 and 7. j is not reset at a text end,
    // so the sentences are 3, then 4 (D e f g), then 5 after the loop.
    int64_t i = 0, j = 0;
    for (int32_t n = 0; n < tokens->Count(); ++n) {
      TTokensFileRec tok{};
      if (!tokens->ReadTokenRec(n, tok)) break;
      ++i;
      ++j;
      if (TypeRecIsTextEnd(tok.word_type_number)) AppendCountToList(text_lengths, i, texts);
      if (stats == kExportSentenceLengths && TypeRecIsSentEnd(tok.word_type_number))
        AppendCountToList(sentence_lengths, j, sentences);
    }
    if (stats == kExportSentenceLengths && j > 0) AppendCountToList(sentence_lengths, j, sentences);
    // A count is left over only when the last token is not a text end.
    if (i > 0) AppendCountToList(text_lengths, i, texts);
  }
  output.push_back(Decimal(texts) + u" texts\r\nText lengths in words:");
  output.insert(output.end(), text_lengths.begin(), text_lengths.end());
  if (!positions.empty()) {
    output.push_back(word_upper + u": " + Decimal(entries) + u" entries found");
    output.insert(output.end(), positions.begin(), positions.end());
  }
  if (stats == kExportSentenceLengths) {
    output.push_back(Decimal(sentences) + u" sentences\r\nSentence lengths in words:");
    output.insert(output.end(), sentence_lengths.begin(), sentence_lengths.end());
  }
  std::u16string text = u"\uFEFF";
  for (const std::u16string& line : output) text += line + u"\r\n";
  // A byte-order mark then CRLF lines; the size is doubled because the char16_t units are written
  // as raw bytes.
  return platform::WriteFileAtomically(platform::ToUtf8(aFilename), text.data(), text.size() * 2);
}

}  // namespace cv
