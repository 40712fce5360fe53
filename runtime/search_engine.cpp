/*
 * Finds search patterns in a text buffer that has a parallel array of character kinds, and reports
 * each accepted hit with running statistics to a found method. A TSearchAndDoEngine gets its
 * buffer from PrepareForConcordancing, or from TAdditionalSearchAndDoEngine's PrepareFirst calls,
 * which keep their own copy of the text and make its kinds. SearchAndDo then scans for one item's
 * pattern, and SearchPlainWordsAndDo looks up whole word runs in a TPlainWordIndex; both build a
 * record per hit and end by storing the buffer's statistics. The unit-end hooks and the
 * per-code-page byte tables are shared by every engine. TWLSearchAndDo only answers whether an
 * item occurs in a short text, under the same word-bound rule.
 */
#include "runtime/search_engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "runtime/char_kinds.h"
#include "runtime/search_stats_counter.h"
#include "runtime/word_scanner.h"

namespace rt {

namespace {

// One hook set shared by all engines: SetUnitEndHooks replaces it, and HooksSet and the statistics
// counters read it.
TUnitEndHooks& HooksStore() {
  static platform::Lasting<TUnitEndHooks> hooks;
  return *hooks;
}

// The character of each byte, per single-byte code page, made once through
// the code-page layer and kept for the life of the process.
struct ByteTable {
  std::array<char16_t, 256> map{};
};

}  // namespace

// A code page that is not single-byte falls back to kCodePageWesternEurope. Each table is built
// once, under the mutex, and is owned by its map entry, so the returned pointer to 256 characters
// stays valid. Later calls for the same page return the same table.
const char16_t* ByteToUnicodeTable(uint32_t code_page) {
  static std::mutex mutex;
  static platform::Lasting<std::map<uint32_t, std::unique_ptr<ByteTable>>> tables;
  if (!platform::IsSingleByteCodePage(code_page)) code_page = platform::kCodePageWesternEurope;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<ByteTable>& t = (*tables)[code_page];
  if (!t) {
    t = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::u16string c = platform::DecodeText(std::string_view(&byte, 1), code_page);
      // A byte whose decoding is empty or longer than one UTF-16 unit maps to the character with
      // its own value, so every entry is set.
      t->map[b] = c.size() == 1 ? c[0] : static_cast<char16_t>(b);
    }
  }
  return t->map.data();
}

void SetUnitEndHooks(TUnitEndHooks hooks) { HooksStore() = std::move(hooks); }
const TUnitEndHooks& UnitEndHooks() { return HooksStore(); }

namespace {

// A boundary of a hit that the word scanner may reject. The pattern's own
// test already keeps two word characters together, so only a boundary beside
// a blanked or keep-list tag character needs the scanner.
inline bool BesideTagOrBlank(const uint16_t* k, size_t n, size_t b) {
  // The buffer's two edges never need the scanner.
  if (b == 0 || b >= n) return false;
  return (k[b - 1] & 0x8800) == 0x0800 || (k[b] & 0x8800) == 0x0800;
}

// A hit [start, end) that starts and ends where a word of the word scanner does
// (or outside words).
inline bool HitWordBounded(const uint16_t* k, size_t n, size_t start, size_t end) {
  // A hit is rejected only when one of its ends lies beside a tag or blank character and the
  // scanner places that end inside a word. The start is tested first.
  if (BesideTagOrBlank(k, n, start) && ScanBoundaryInsideWord(k, n, start)) return false;
  return !(BesideTagOrBlank(k, n, end) && ScanBoundaryInsideWord(k, n, end));
}

}  // namespace

// A hit starts and ends where a word of the word scanner does (or outside
// words): the pattern's own test lets a word character meet only a non-word
// one, and the scanner also keeps a hit off the part of a word past a blanked
// character, which the word list does not count.
inline bool TSearchAndDoEngine::WordBounded(size_t start, size_t end) const {
  return HitWordBounded(kinds_, n_, start, end);
}

// Reads 8-bit text through the 1252 table until SetCodePage picks another.
TSearchAndDoEngine::TSearchAndDoEngine(uint32_t lcid) : lcid_(lcid), byte_map_(ByteToUnicodeTable(1252)) {}
TSearchAndDoEngine::~TSearchAndDoEngine() = default;

void TSearchAndDoEngine::SetCodePage(uint32_t code_page) { byte_map_ = ByteToUnicodeTable(code_page); }

void TSearchAndDoEngine::ClearChunkTextStats() { chunk_stats_ = TSearchStatsRec{}; }

void TSearchAndDoEngine::PrepareForConcordancing(std::u16string filename, const void* text,
                                                 const uint16_t* kinds_start, const uint16_t* kinds_end,
                                                 int64_t file_change_value, int64_t valid_chars,
                                                 int64_t file_byte_position, bool converted_to_unicode,
                                                 bool skip_punctuation, TSearchFoundMethod found,
                                                 TWordCountMethod word_count) {
  filename_ = std::move(filename);
  // The length is the smallest of valid_chars (a negative one becomes 0) and the kinds range. For
  // example, valid_chars 500 with kinds 300 apart gives 300. A null text or kinds gives 0, so
  // every search then returns at once.
  int64_t n = std::max<int64_t>(valid_chars, 0);
  if (kinds_start && kinds_end >= kinds_start) n = std::min<int64_t>(n, kinds_end - kinds_start);
  if (!text || !kinds_start) n = 0;
  SetBuffer(text, kinds_start, static_cast<size_t>(n));
  file_change_value_ = file_change_value;
  file_byte_position_ = file_byte_position;
  converted_ = converted_to_unicode;
  skip_punctuation_ = skip_punctuation;
  SetMethods(std::move(found), std::move(word_count));
  // The found method may set enough_ to end a search; each new buffer and each search starts with
  // it cleared.
  enough_ = false;
}

bool TSearchAndDoEngine::HooksSet() const {
  // True only when this engine calls unit-end hooks and at least one of the four hooks is set.
  return CallsUnitEndHooks() &&
         (HooksStore().sentence || HooksStore().paragraph || HooksStore().heading || HooksStore().section);
}

TSearchFound_Rec TSearchAndDoEngine::HitRecord(size_t start, size_t end, int item, size_t alt, int words,
                                               const TSearchStatsCounter& counter) const {
  const size_t char_size = IsUnicode() ? 2 : 1;
  TSearchFound_Rec r{};
  // Offsets are in bytes of the buffer: in UTF-16 text a hit at character 10 is at byte 20.
  r.hit_byte_offset = static_cast<uint32_t>(start * char_size);
  r.hit_char_index = static_cast<int32_t>(start);
  r.file_byte_position = file_byte_position_;
  // With a known file size the percentage is of the whole file. For example, chunk position 1000,
  // 8-bit hit at 500 and file size 3000 give 50. Otherwise it is of the buffer: a hit at 25 of 100
  // gives 25.
  r.percent_of_file =
      file_size_ > 0 ? static_cast<float>((file_byte_position_ + static_cast<int64_t>(start * char_size)) *
                                          100.0 / static_cast<double>(file_size_))
                     : static_cast<float>(start * 100.0 / static_cast<double>(n_));
  r.hit_length = static_cast<int32_t>(end - start);
  r.sw_number = item;
  r.found_position = static_cast<int32_t>(start);
  r.stats = counter.Stats();
  // A hit record never carries unit-end values; only FinishCount's whole-buffer statistics set
  // them.
  std::memset(r.stats.unit_end_values, 0, sizeof r.stats.unit_end_values);
  r.stats.alternative = static_cast<int32_t>(alt);
  r.stats.hit_words = words;
  return r;
}

void TSearchAndDoEngine::FinishCount(TSearchStatsCounter& counter, bool hooks_set) {
  // A word-count method or a set hook needs the whole buffer counted: the counter runs to the end,
  // every unit still open ends at the total word count, and the per-hit fields are zeroed.
  // Otherwise chunk_stats_ holds the counter's state at the last hit, or at its start when there
  // was none.
  if (word_count_ || hooks_set) {
    // The statistics of the whole buffer; units still open end at its end.
    counter.AdvanceTo(n_);
    TSearchStatsRec s = counter.Stats();
    for (int u = 0; u < 4; ++u) s.unit_end_values[u] = s.words;
    s.alternative = s.hit_words = 0;
    chunk_stats_ = s;
    if (word_count_) word_count_(*this, s);
  } else {
    chunk_stats_ = counter.Stats();
  }
}

int TSearchAndDoEngine::SearchAndDo(const TBaseSearchItems& items, int i, const TSqueezedRunMatches* runs,
                                    size_t from) {
  enough_ = false;
  const TSearchPattern* pattern = items.Pattern(i);
  // Returns before FinishCount, so chunk_stats_ keeps its earlier value.
  if (!pattern || pattern->Empty() || !text_ || !kinds_ || n_ == 0) return 0;
  const bool unicode = IsUnicode();
  // Only the UTF-16 scanner gets the squeezed runs; the 8-bit one reads bytes through byte_map_.
  std::unique_ptr<TPatternScanner> scanner =
      unicode ? std::make_unique<TPatternScanner>(*pattern, static_cast<const char16_t*>(text_), kinds_, n_,
                                                  skip_punctuation_, runs)
              : std::make_unique<TPatternScanner>(*pattern, static_cast<const uint8_t*>(text_), byte_map_,
                                                  kinds_, n_, skip_punctuation_);
  const bool hooks_set = HooksSet();
  TSearchStatsCounter counter(kinds_, n_, hooks_set ? &HooksStore() : nullptr);
  int hits = 0;
  size_t start = 0, end = 0, alt = 0;
  while (!enough_ && scanner->Next(from, start, end, alt)) {
    // A hit kept off a word boundary may still count through another alternative at the same start
    // (which may change end and alt). Otherwise the search resumes one character on, so a shorter,
    // overlapping match can still be found.
    if (!WordBounded(start, end) && !OtherAlternativeAt(*pattern, start, end, alt, runs)) {
      from = start + 1;
      continue;
    }
    // The counter is advanced to the hit's start, so the record's statistics cover the text before
    // the hit.
    counter.AdvanceTo(start);
    const TSearchFound_Rec r = HitRecord(start, end, i, alt, pattern->Alternatives()[alt].words, counter);
    ++hits;
    if (found_) found_(*this, r);
    // Hits do not overlap: the next search starts at this one's end. An empty hit moves on by one
    // character so that the loop ends.
    from = end > start ? end : start + 1;
  }
  FinishCount(counter, hooks_set);
  return hits;
}

int TSearchAndDoEngine::SearchPlainWordsAndDo(const TBaseSearchItems& items, const TPlainWordIndex& index) {
  enough_ = false;
  if (index.Empty() || !text_ || !kinds_ || n_ == 0) return 0;
  const bool unicode = IsUnicode();
  const char16_t* t16 = static_cast<const char16_t*>(text_);
  const uint8_t* t8 = static_cast<const uint8_t*>(text_);
  const char16_t* fold = index.Fold();
  const bool hooks_set = HooksSet();
  TSearchStatsCounter counter(kinds_, n_, hooks_set ? &HooksStore() : nullptr);
  const uint16_t* k = kinds_;
  int hits = 0;
  std::u16string key;
  size_t i = 0;
  // Only a whole run of word characters is looked up: non-word characters are skipped, and the run
  // is read to its end and folded through the index's table (none when case-sensitive).
  while (i < n_ && !enough_) {
    while (i < n_ && !KindIsWordChar(k[i])) ++i;
    if (i >= n_) break;
    // A whole run of word characters: the only place a plain word can match.
    const size_t start = i;
    key.clear();
    for (; i < n_ && KindIsWordChar(k[i]); ++i) {
      const char16_t c = unicode ? t16[i] : byte_map_[t8[i]];
      key += fold ? fold[c] : c;
    }
    const std::vector<int>* found = index.Find(key);
    // After a miss, i already lies past the run, so the loop goes on with the next run.
    if (!found || !WordBounded(start, i)) continue;
    counter.AdvanceTo(start);
    // Several items can share one key; each gets its own record, in index order, and enough_ set
    // by the found method stops after the current one.
    for (int item : *found) {
      if (!items.Pattern(item)) continue;
      const TSearchFound_Rec r = HitRecord(start, i, item, 0, 1, counter);
      ++hits;
      if (found_) found_(*this, r);
      if (enough_) break;
    }
  }
  FinishCount(counter, hooks_set);
  return hits;
}

// ---------------------------------------------------------------------------

TPlainWordIndex::TPlainWordIndex(const TBaseSearchItems& items)
    : case_sensitive_(items.CaseSensitive()),
      fold_(items.CaseSensitive() ? nullptr : CaseFoldTable(items.LCID())) {
  // indexed_ marks the items that went into the index. An item is indexed only when it is a plain
  // word with the items' own case sensitivity and fold table; its key is the characters of its
  // single alternative.
  indexed_.assign(static_cast<size_t>(std::max(items.Count(), 0)), false);
  for (int i = 0; i < items.Count(); ++i) {
    const TSearchPattern* p = items.Pattern(i);
    if (!p || !IsPlainWord(*p) || p->CaseSensitive() != case_sensitive_ || p->Fold() != fold_) continue;
    std::u16string key;
    for (const TPatternElem& e : p->Alternatives()[0].elems) key += e.ch;
    // Items with the same key are appended in index order.
    words_[key].push_back(i);
    indexed_[static_cast<size_t>(i)] = true;
  }
}

// Plain means one alternative, no wildcards, exactly one word, and every element a word literal;
// an alternative with no elements is not plain.
bool TPlainWordIndex::IsPlainWord(const TSearchPattern& pattern) {
  if (pattern.Alternatives().size() != 1 || pattern.HasWildcards()) return false;
  const TPatternAlternative& a = pattern.Alternatives()[0];
  if (a.elems.empty() || a.words != 1) return false;
  for (const TPatternElem& e : a.elems)
    if (e.op != TPatternElem::kWordLit) return false;
  return true;
}

// The longest other alternative of `pattern` that matches at `start` within
// the word bounds; false when none does.
bool TSearchAndDoEngine::OtherAlternativeAt(const TSearchPattern& pattern, size_t start, size_t& end,
                                            size_t& alt, const TSqueezedRunMatches* runs) const {
  bool found = false;
  // The alternative the scanner matched is skipped. The longest other one wins, and on equal ends
  // the lower index stays, because the test is strict. end and alt change only when one is found.
  const size_t was = alt;
  for (size_t a = 0; a < pattern.Alternatives().size(); ++a) {
    if (a == was) continue;
    size_t e = 0;
    const bool hit = IsUnicode() ? pattern.MatchAt(a, static_cast<const char16_t*>(text_), kinds_, n_, start,
                                                   skip_punctuation_, e, runs)
                                 : pattern.MatchAt8(a, static_cast<const uint8_t*>(text_), byte_map_, kinds_,
                                                    n_, start, skip_punctuation_, e, runs);
    if (hit && WordBounded(start, e) && (!found || e > end)) {
      found = true;
      end = e;
      alt = a;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------

void TAdditionalSearchAndDoEngine::PrepareFirst(std::u16string_view text, TSearchFoundMethod found,
                                                TWordCountMethod word_count) {
  // The format is set before MakeKinds, which reads it. The other format's copy is cleared so that
  // a later HandleAllowables rebuilds from the right text.
  SetTextFormat(kTextFormatUnicode);
  text16_.assign(text);
  text8_.clear();
  MakeKinds();
  SetBuffer(text16_.data(), own_kinds_.data(), text16_.size());
  SetMethods(std::move(found), std::move(word_count));
}

void TAdditionalSearchAndDoEngine::PrepareFirst8(std::string_view text, TSearchFoundMethod found,
                                                 TWordCountMethod word_count) {
  // Same as the UTF-16 form, with the 8-bit format and byte copy.
  SetTextFormat(1);
  text8_.assign(text);
  text16_.clear();
  MakeKinds();
  SetBuffer(text8_.data(), own_kinds_.data(), text8_.size());
  SetMethods(std::move(found), std::move(word_count));
}

// Dispatches on the current format; a null text becomes an empty one of length 0.
void TAdditionalSearchAndDoEngine::PrepareFirst(const void* text, size_t length, TSearchFoundMethod found,
                                                TWordCountMethod word_count) {
  if (IsUnicode())
    PrepareFirst(std::u16string_view(text ? static_cast<const char16_t*>(text) : u"", text ? length : 0),
                 std::move(found), std::move(word_count));
  else
    PrepareFirst8(std::string_view(text ? static_cast<const char*>(text) : "", text ? length : 0),
                  std::move(found), std::move(word_count));
}

void TAdditionalSearchAndDoEngine::MakeKinds() {
  // The kinds of the characters themselves (8-bit text through its code page).
  std::u16string wide;
  if (!IsUnicode()) {
    wide.resize(text8_.size());
    // 8-bit text is widened through the byte map, so the kinds come from the characters
    // themselves.
    for (size_t i = 0; i < text8_.size(); ++i) wide[i] = ByteMap()[static_cast<uint8_t>(text8_[i])];
  }
  const std::u16string& t = IsUnicode() ? text16_ : wide;
  own_kinds_ = KindsOfPlainText(t);
  // Allowables adjust the kinds only when some are set, with the start and end flags saved by
  // HandleAllowables.
  if (!allowables_.empty())
    HandleMiddleChars(t.data(), own_kinds_.data(), allowables_, t.size(), true, allow_start_, allow_end_);
}

void TAdditionalSearchAndDoEngine::HandleAllowables(std::u16string_view allowables, bool at_start,
                                                    bool at_end) {
  allowables_.assign(allowables);
  allow_start_ = at_start;
  allow_end_ = at_end;
  // MakeKinds replaces own_kinds_, so the buffer is set again to point at the new kinds; before
  // any text is prepared, the settings are only stored.
  if (!text16_.empty() || !text8_.empty()) {
    MakeKinds();
    SetBuffer(IsUnicode() ? static_cast<const void*>(text16_.data()) : text8_.data(), own_kinds_.data(),
              IsUnicode() ? text16_.size() : text8_.size());
  }
}

// ---------------------------------------------------------------------------

void TWLSearchAndDo::SetBuffer(std::u16string_view text) {
  text_.assign(text);
  kinds_ = KindsOfPlainText(text_);
  // Every character from a '<' to the next '>' inclusive becomes kKindBlanked; for "a<b>c"
  // positions 1 to 3 are blanked. A '<' with no later '>' ends the marking.
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] != u'<') continue;
    const size_t j = text_.find(u'>', i + 1);
    if (j == std::u16string::npos) break;
    for (size_t q = i; q <= j; ++q) kinds_[q] = kKindBlanked;
    i = j;
  }
}

// A hit counts as the search engine's do: its ends where a word of the word
// scanner starts or ends; when the longest alternative is kept off a place,
// another that fits there still finds the row.
bool TWLSearchAndDo::Found(const TSearchPattern& pattern, bool skip_punctuation) const {
  // Uses the same acceptance rule as SearchAndDo, without stats, and stops at the first accepted
  // hit; a rejected place resumes one character on.
  if (text_.empty() || pattern.Empty()) return false;
  const size_t n = text_.size();
  const uint16_t* k = kinds_.data();
  TPatternScanner scanner(pattern, text_.data(), k, n, skip_punctuation);
  size_t from = 0, s = 0, e = 0, a = 0;
  while (scanner.Next(from, s, e, a)) {
    if (HitWordBounded(k, n, s, e)) return true;
    for (size_t other = 0; other < pattern.Alternatives().size(); ++other) {
      size_t other_end = 0;
      if (other != a && pattern.MatchAt(other, text_.data(), k, n, s, skip_punctuation, other_end) &&
          HitWordBounded(k, n, s, other_end))
        return true;
    }
    from = s + 1;
  }
  return false;
}

// Returns the index of the first item found, or -1 when none is.
int TWLSearchAndDo::FirstItemFound(const TBaseSearchItems& items, bool skip_punctuation) const {
  for (int i = 0; i < items.Count(); ++i)
    if (Found(*items.Pattern(i), skip_punctuation)) return i;
  return -1;
}

// ---------------------------------------------------------------------------

std::u16string CleanToTagOnOff(std::u16string_view text) {
  // Reduces each tag to its opener, an optional leading '/', its name, an optional self-closing
  // '/' and '>'. For example, "< /b class=x>" gives "</b>" and "<br />" gives "<br/>". Character
  // 25 opens a tag like '<' and character 24 closes one like '>'; the output always uses '<' and
  // '>'.
  std::u16string r;
  r.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'<' && c != 25) {
      r += c;
      ++i;
      continue;
    }
    // Find the tag's end; an unclosed "<" is plain text.
    size_t j = i + 1;
    while (j < text.size() && text[j] != u'>' && text[j] != 24 && text[j] != u'<' && text[j] != 25) ++j;
    // An opener with no closer before the next opener or the end is written as '<' alone, and
    // scanning goes on from the next character.
    if (j >= text.size() || text[j] == u'<' || text[j] == 25) {
      r += u'<';
      ++i;
      continue;
    }
    r += u'<';
    size_t k = i + 1;
    while (k < j && text[k] == u' ') ++k;
    if (k < j && text[k] == u'/') {
      r += u'/';
      ++k;
    }
    // The name ends at a space, slash, tab, CR or LF, so attributes are dropped.
    while (k < j && text[k] != u' ' && text[k] != u'/' && text[k] != u'\t' && text[k] != u'\r' &&
           text[k] != u'\n')
      r += text[k++];
    // A self-closing tag keeps its slash.
    size_t last = j;
    while (last > k && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
    // Trailing spaces and tabs are skipped before looking for the self-closing slash; a slash that
    // is the name's own end is not added again.
    if (last > k && text[last - 1] == u'/') r += u'/';
    r += u'>';
    i = j + 1;
  }
  return r;
}

// ---------------------------------------------------------------------------

TSearchWordItems::TSearchWordItems(uint32_t lcid)
    : TBaseSearchItems(kSearchWords, lcid), own_context_(lcid) {}
TSearchWordItems::~TSearchWordItems() = default;

TAdditionalSearchAndDoEngine& TSearchWordItems::OwnEngine() {
  // Made on first use, with the items' LCID.
  if (!own_engine_) own_engine_ = std::make_unique<TAdditionalSearchAndDoEngine>(LCID());
  return *own_engine_;
}

void TSearchWordItems::LoadOwnContextItems(int i) {
  // The context items are rebuilt for item i: cleared and given these items' LCID, case
  // sensitivity and tag pairs before its words are added. With no context words they stay empty.
  own_context_.Clear();
  own_context_.SetLCID(LCID());
  own_context_.SetCaseSensitive(CaseSensitive());
  own_context_.SetTagPairs(TagPairs());
  const std::u16string ctx = OwnContextWords(i);
  if (!ctx.empty()) own_context_.AddedSearchWords(ctx);
}

}  // namespace rt
