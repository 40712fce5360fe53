#include "runtime/search_engine.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/code_pages.h"
#include "runtime/char_kinds.h"
#include "runtime/word_scanner.h"

namespace rt {

namespace {

TUnitEndHooks& HooksStore() {
  static TUnitEndHooks hooks;
  return hooks;
}

// Per kind: bit 0 word character, bit 1 starts a word, bits 4..6 the unit
// that a text marker ends (1 sentence .. 4 section).
struct KindClasses {
  std::array<uint8_t, 65536> cls{};
  KindClasses() {
    for (uint32_t k = 0; k < 65536; ++k) {
      const uint16_t v = static_cast<uint16_t>(k);
      uint8_t c = 0;
      if (KindIsWordChar(v)) c |= 1;
      if (KindStartsWord(v)) c |= 2;
      if (KindIsMarker(v)) {
        switch (v & 0x07FF) {
          case kMarkerSentenceEnd:
            c |= 1 << 4;
            break;
          case kMarkerParagraphEnd:
            c |= 2 << 4;
            break;
          case kMarkerHeadingEnd:
            c |= 3 << 4;
            break;
          case kMarkerSectionEnd:
            c |= 4 << 4;
            break;
          default:
            break;
        }
      }
      cls[k] = c;
    }
  }
};

const uint8_t* Classes() {
  static const std::unique_ptr<KindClasses> t = std::make_unique<KindClasses>();
  return t->cls.data();
}

// The character of each byte, per single-byte code page, made once through
// the code-page layer and kept for the life of the process.
struct ByteTable {
  std::array<char16_t, 256> map{};
};

}  // namespace

const char16_t* ByteToUnicodeTable(uint32_t code_page) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<ByteTable>> tables;
  if (!platform::IsSingleByteCodePage(code_page)) code_page = platform::kCodePageWesternEurope;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<ByteTable>& t = tables[code_page];
  if (!t) {
    t = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const std::u16string c = platform::DecodeText(std::string_view(&byte, 1), code_page);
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
  if (b == 0 || b >= n) return false;
  return (k[b - 1] & 0x8800) == 0x0800 || (k[b] & 0x8800) == 0x0800;
}

// Counts the words that start in k[p ..) eight characters at a time, up to
// `to` or to the first group of eight that holds a text marker; gives the
// position it stopped at. A word starts at a letter or digit whose left
// neighbour is no word character (`prev_word` carries the last one over).
// Same rule as KindStartsWord / KindIsWordChar, on eight kinds at once.
size_t CountWordStarts(const uint16_t* k, size_t p, size_t to, bool& prev_word, int32_t& words) {
  if (p + 8 > to) return p;
  const __m128i zero = _mm_setzero_si128();
  const __m128i marker = _mm_set1_epi16(static_cast<short>(kKindMarker));
  const __m128i mark_bit = _mm_set1_epi16(static_cast<short>(kKindBlanked));
  const __m128i letter_or_digit = _mm_set1_epi16(static_cast<short>(platform::C1_ALPHA | platform::C1_DIGIT));
  const __m128i low_bits = _mm_set1_epi16(0x03FF);
  const __m128i defined_alone = _mm_set1_epi16(static_cast<short>(platform::C1_DEFINED));
  const __m128i ones = _mm_set1_epi16(1);
  __m128i carry = prev_word ? _mm_cvtsi32_si128(0xFFFF) : zero;
  __m128i acc = zero;  // per lane, minus the starts counted (at most 0x4000 before a flush)
  int in_acc = 0;
  int64_t total = 0;
  auto flush = [&] {
    const __m128i sums = _mm_madd_epi16(_mm_sub_epi16(zero, acc), ones);
    alignas(16) int32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), sums);
    total += static_cast<int64_t>(lane[0]) + lane[1] + lane[2] + lane[3];
    acc = zero;
    in_acc = 0;
  };
  for (; p + 8 <= to; p += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, marker), marker))) break;
    const __m128i unmarked = _mm_cmpeq_epi16(_mm_and_si128(x, mark_bit), zero);
    const __m128i starts = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(x, letter_or_digit), zero), unmarked);
    const __m128i word = _mm_or_si128(
        starts, _mm_and_si128(unmarked, _mm_cmpeq_epi16(_mm_and_si128(x, low_bits), defined_alone)));
    const __m128i word_before = _mm_or_si128(_mm_slli_si128(word, 2), carry);
    acc = _mm_add_epi16(acc, _mm_andnot_si128(word_before, starts));
    carry = _mm_srli_si128(word, 14);
    if (++in_acc == 0x4000) flush();
  }
  flush();
  words += static_cast<int32_t>(total);
  prev_word = _mm_cvtsi128_si32(carry) & 1;
  return p;
}

}  // namespace

// A hit starts and ends where a word of the word scanner does (or outside
// words): the pattern's own test lets a word character meet only a non-word
// one, and the scanner also keeps a hit off the part of a word past a blanked
// character, which the word list does not count.
inline bool TSearchAndDoEngine::WordBounded(size_t start, size_t end) const {
  if (BesideTagOrBlank(kinds_, n_, start) && ScanBoundaryInsideWord(kinds_, n_, start)) return false;
  return !(BesideTagOrBlank(kinds_, n_, end) && ScanBoundaryInsideWord(kinds_, n_, end));
}

// Running statistics over the buffer, advanced up to each hit.
struct TSearchAndDoEngine::Counter {
  const uint16_t* kinds;
  size_t n;
  bool hooks;
  const uint8_t* cls = Classes();
  size_t pos = 0;
  bool prev_word = false;
  TSearchStatsRec s{};

  void CloseUnit(int u) {
    s.unit_end_values[u] = s.words;
    if (hooks) {
      const TUnitEndHooks& h = HooksStore();
      const TUnitEndHook* hook = u == 0   ? &h.sentence
                                 : u == 1 ? &h.paragraph
                                 : u == 2 ? &h.heading
                                          : &h.section;
      if (*hook) (*hook)(s.units[u], s.words);
    }
    ++s.units[u];
    s.unit_start_words[u] = s.words;
  }
  void EndUnit(int u) {
    for (int l = 0; l < u; ++l)
      if (s.words > s.unit_start_words[l]) CloseUnit(l);
    CloseUnit(u);
  }
  // One character by the classes table (a unit end is handled at once).
  void Step(uint8_t c, bool& pw, int32_t& words) {
    if (c & 2) {
      words += !pw;
    } else if (c & 0x70) {
      s.words = words;
      EndUnit((c >> 4) - 1);
    }
    pw = c & 1;
  }
  void AdvanceTo(size_t to) {
    to = std::min(to, n);
    const uint16_t* k = kinds;
    bool pw = prev_word;
    int32_t words = s.words;
    size_t p = pos;
    while (p < to) {
      // Runs of eight characters without a text marker are counted together;
      // a run holding a marker goes one character at a time.
      p = CountWordStarts(k, p, to, pw, words);
      for (const size_t stop = std::min(p + 8, to); p < stop; ++p) Step(cls[k[p]], pw, words);
    }
    s.words = words;
    prev_word = pw;
    pos = std::max(pos, to);
  }
};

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
  int64_t n = std::max<int64_t>(valid_chars, 0);
  if (kinds_start && kinds_end >= kinds_start) n = std::min<int64_t>(n, kinds_end - kinds_start);
  if (!text || !kinds_start) n = 0;
  SetBuffer(text, kinds_start, static_cast<size_t>(n));
  file_change_value_ = file_change_value;
  file_byte_position_ = file_byte_position;
  converted_ = converted_to_unicode;
  skip_punctuation_ = skip_punctuation;
  SetMethods(std::move(found), std::move(word_count));
  enough_ = false;
}

int TSearchAndDoEngine::SearchAndDo(const TBaseSearchItems& items, int i) {
  enough_ = false;
  const TSearchPattern* pattern = items.Pattern(i);
  if (!pattern || pattern->Empty() || !text_ || !kinds_ || n_ == 0) return 0;
  const bool unicode = IsUnicode();
  std::unique_ptr<TPatternScanner> scanner =
      unicode ? std::make_unique<TPatternScanner>(*pattern, static_cast<const char16_t*>(text_), kinds_, n_,
                                                  skip_punctuation_)
              : std::make_unique<TPatternScanner>(*pattern, static_cast<const uint8_t*>(text_), byte_map_,
                                                  kinds_, n_, skip_punctuation_);
  const bool hooks_set = CallsUnitEndHooks() && (HooksStore().sentence || HooksStore().paragraph ||
                                                 HooksStore().heading || HooksStore().section);
  Counter counter{kinds_, n_, hooks_set};
  const size_t char_size = unicode ? 2 : 1;
  int hits = 0;
  size_t from = 0, start = 0, end = 0, alt = 0;
  while (!enough_ && scanner->Next(from, start, end, alt)) {
    if (!WordBounded(start, end) && !OtherAlternativeAt(*pattern, start, end, alt)) {
      from = start + 1;
      continue;
    }
    counter.AdvanceTo(start);
    TSearchFound_Rec r{};
    r.hit_byte_offset = static_cast<uint32_t>(start * char_size);
    r.hit_char_index = static_cast<int32_t>(start);
    r.file_byte_position = file_byte_position_;
    r.percent_of_file =
        file_size_ > 0 ? static_cast<float>((file_byte_position_ + static_cast<int64_t>(start * char_size)) *
                                            100.0 / static_cast<double>(file_size_))
                       : static_cast<float>(start * 100.0 / static_cast<double>(n_));
    r.hit_length = static_cast<int32_t>(end - start);
    r.sw_number = i;
    r.found_position = static_cast<int32_t>(start);
    r.stats = counter.s;
    std::memset(r.stats.unit_end_values, 0, sizeof r.stats.unit_end_values);
    r.stats.alternative = static_cast<int32_t>(alt);
    r.stats.hit_words = pattern->Alternatives()[alt].words;
    ++hits;
    if (found_) found_(*this, r);
    from = end > start ? end : start + 1;
  }
  if (word_count_ || hooks_set) {
    // The statistics of the whole buffer; units still open end at its end.
    counter.AdvanceTo(n_);
    TSearchStatsRec s = counter.s;
    for (int u = 0; u < 4; ++u) s.unit_end_values[u] = s.words;
    s.alternative = s.hit_words = 0;
    chunk_stats_ = s;
    if (word_count_) word_count_(*this, s);
  } else {
    chunk_stats_ = counter.s;
  }
  return hits;
}


// The longest other alternative of `pattern` that matches at `start` within
// the word bounds; false when none does.
bool TSearchAndDoEngine::OtherAlternativeAt(const TSearchPattern& pattern, size_t start, size_t& end,
                                            size_t& alt) const {
  bool found = false;
  const size_t was = alt;
  for (size_t a = 0; a < pattern.Alternatives().size(); ++a) {
    if (a == was) continue;
    size_t e = 0;
    const bool hit =
        IsUnicode() ? pattern.MatchAt(a, static_cast<const char16_t*>(text_), kinds_, n_, start,
                                      skip_punctuation_, e)
                    : pattern.MatchAt8(a, static_cast<const uint8_t*>(text_), byte_map_, kinds_, n_, start,
                                       skip_punctuation_, e);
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
  SetTextFormat(kTextFormatUnicode);
  text16_.assign(text);
  text8_.clear();
  MakeKinds();
  SetBuffer(text16_.data(), own_kinds_.data(), text16_.size());
  SetMethods(std::move(found), std::move(word_count));
}

void TAdditionalSearchAndDoEngine::PrepareFirst8(std::string_view text, TSearchFoundMethod found,
                                                 TWordCountMethod word_count) {
  SetTextFormat(1);
  text8_.assign(text);
  text16_.clear();
  MakeKinds();
  SetBuffer(text8_.data(), own_kinds_.data(), text8_.size());
  SetMethods(std::move(found), std::move(word_count));
}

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
    for (size_t i = 0; i < text8_.size(); ++i) wide[i] = ByteMap()[static_cast<uint8_t>(text8_[i])];
  }
  const std::u16string& t = IsUnicode() ? text16_ : wide;
  own_kinds_ = KindsOfPlainText(t);
  if (!allowables_.empty())
    HandleMiddleChars(t.data(), own_kinds_.data(), allowables_, t.size(), true, allow_start_, allow_end_);
}

void TAdditionalSearchAndDoEngine::HandleAllowables(std::u16string_view allowables, bool at_start,
                                                    bool at_end) {
  allowables_.assign(allowables);
  allow_start_ = at_start;
  allow_end_ = at_end;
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
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] != u'<') continue;
    const size_t j = text_.find(u'>', i + 1);
    if (j == std::u16string::npos) break;
    for (size_t q = i; q <= j; ++q) kinds_[q] = kKindBlanked;
    i = j;
  }
}

bool TWLSearchAndDo::Found(const TSearchPattern& pattern, bool skip_punctuation) const {
  if (text_.empty() || pattern.Empty()) return false;
  TPatternScanner scanner(pattern, text_.data(), kinds_.data(), text_.size(), skip_punctuation);
  size_t s = 0, e = 0, a = 0;
  return scanner.Next(0, s, e, a);
}

int TWLSearchAndDo::FirstItemFound(const TBaseSearchItems& items, bool skip_punctuation) const {
  for (int i = 0; i < items.Count(); ++i)
    if (Found(*items.Pattern(i), skip_punctuation)) return i;
  return -1;
}

// ---------------------------------------------------------------------------

std::u16string CleanToTagOnOff(std::u16string_view text) {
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
    while (k < j && text[k] != u' ' && text[k] != u'/' && text[k] != u'\t' && text[k] != u'\r' &&
           text[k] != u'\n')
      r += text[k++];
    // A self-closing tag keeps its slash.
    size_t last = j;
    while (last > k && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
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
  if (!own_engine_) own_engine_ = std::make_unique<TAdditionalSearchAndDoEngine>(LCID());
  return *own_engine_;
}

void TSearchWordItems::LoadOwnContextItems(int i) {
  own_context_.Clear();
  own_context_.SetLCID(LCID());
  own_context_.SetCaseSensitive(CaseSensitive());
  own_context_.SetTagPairs(TagPairs());
  const std::u16string ctx = OwnContextWords(i);
  if (!ctx.empty()) own_context_.AddedSearchWords(ctx);
}

}  // namespace rt
