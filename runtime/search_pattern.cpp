#include "runtime/search_pattern.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/lasting.h"

namespace rt {

// For each folded value the units that fold to it, in code order.
struct TFoldVariants {
  std::array<uint32_t, 65537> first;  // into `units`, by folded value
  std::array<char16_t, 65536> units;
  explicit TFoldVariants(const char16_t* fold) {
    std::array<uint32_t, 65537> count{};
    for (uint32_t c = 0; c < 65536; ++c) ++count[fold[c]];
    uint32_t sum = 0;
    for (uint32_t f = 0; f < 65536; ++f) {
      first[f] = sum;
      sum += count[f];
    }
    first[65536] = sum;
    std::array<uint32_t, 65536> fill{};
    for (uint32_t c = 0; c < 65536; ++c) units[first[fold[c]] + fill[fold[c]]++] = static_cast<char16_t>(c);
  }
};

namespace {

using platform::C1_PUNCT;

// The variants of a folding table, made on its first use and kept (there is
// one table per language whose upper-casing differs).
const TFoldVariants& VariantsOf(const char16_t* fold) {
  static std::mutex mutex;
  static platform::Lasting<std::vector<std::pair<const char16_t*, std::unique_ptr<TFoldVariants>>>> made;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [table, variants] : *made)
    if (table == fold) return *variants;
  made->emplace_back(fold, std::make_unique<TFoldVariants>(fold));
  return *made->back().second;
}

inline bool IsGapKind(uint16_t k, bool skip_punctuation) {
  if (k == 0) return false;
  if (KindIsMarker(k)) return skip_punctuation;
  if (KindIsTagOrBlanked(k) || k == kKindKeptBlankRun) return true;
  if (KindIsWordChar(k)) return false;
  if (k & C1_PUNCT) return skip_punctuation;
  return true;
}

struct Src16 {
  const char16_t* t;
  char16_t at(size_t i) const { return t[i]; }
};
struct Src8 {
  const uint8_t* t;
  const char16_t* map;
  char16_t at(size_t i) const { return map[t[i]]; }
};

// Backtracking matcher. The answer for (element, position, word begun) does
// not depend on how the matcher got there, so failed states are remembered:
// from the start when a run is long (texts without spaces between words give
// runs of thousands of letters), and otherwise as soon as a match has taken
// more than a few steps (patterns with many stars). Each state then fails at
// most once, which keeps the work polynomial in pattern and text length
// whatever the pattern. Only failures are remembered, so the first success,
// and with it the end found, is the one plain backtracking finds.
template <class S>
struct Matcher {
  const TPatternElem* first;
  const TPatternElem* last;
  const S& s;
  const uint16_t* k;
  size_t n;
  size_t start;
  const char16_t* fold;  // null when case counts
  bool skip;
  // The text's squeezed runs (null when none) and the alternative matched.
  const TSqueezedRunMatches* runs;
  size_t alt;
  std::unique_ptr<std::unordered_set<uint64_t>> failed;

  size_t run_from = 1, run_end = 0;  // the last run of word characters measured
  uint64_t steps = 0;                // states tried

  // Steps tried before failures start being remembered: enough for every
  // ordinary word, few enough that no pattern can take long.
  static constexpr uint64_t kMemoAfter = 32;

  // End of the run of word characters from pos (pos itself when none).
  size_t RunEnd(size_t pos) {
    if (pos >= run_from && pos <= run_end) return run_end;
    size_t q = pos;
    while (q < n && KindIsWordChar(k[q])) ++q;
    run_from = pos;
    run_end = q;
    return q;
  }
  char16_t At(size_t i) const { return fold ? fold[s.at(i)] : s.at(i); }
  // The squeezed run that starts at pos, when e may stand at a run's start
  // (null otherwise).
  const TSqueezedRunMatch* RunAt(const TPatternElem* e, size_t pos) const {
    if (e->op == TPatternElem::kGap) return nullptr;
    if (e != first && e[-1].op != TPatternElem::kGap && e[-1].op != TPatternElem::kOtherLit) return nullptr;
    for (const TSqueezedRunMatch& r : *runs) {
      if (r.from == pos) return &r;
      if (r.from > pos) break;
    }
    return nullptr;
  }
  // A state: the element, the position, and whether the current word of the
  // pattern has matched anything yet (every word must match at least one
  // character, so a lone "*" never matches nothing).
  uint64_t Key(const TPatternElem* e, size_t pos, bool word_used) const {
    return static_cast<uint64_t>(e - first) << 41 | static_cast<uint64_t>(word_used) << 40 |
           static_cast<uint64_t>(pos - start);
  }

  bool Match(const TPatternElem* e, size_t pos, size_t word_begin, size_t& out) {
    if (++steps > kMemoAfter && !failed) failed = std::make_unique<std::unordered_set<uint64_t>>();
    const uint64_t key = Key(e, pos, pos > word_begin);
    if (failed && failed->count(key)) return false;
    if (Walk(e, pos, word_begin, out)) return true;
    if (failed) failed->insert(key);
    return false;
  }

  bool Walk(const TPatternElem* e, size_t pos, size_t word_begin, size_t& out) {
    for (; e != last; ++e) {
      if (runs) {
        if (const TSqueezedRunMatch* r = RunAt(e, pos)) {
          // What the run's middle holds decides, not what the buffer keeps
          // of it: the match goes on at the run's end with each element it
          // may stand at there, in the order backtracking over the whole
          // run would try them.
          for (const uint32_t next : r->ends[alt][static_cast<size_t>(e - first)])
            if (Match(first + next, r->to, word_begin, out)) return true;
          return false;
        }
      }
      switch (e->op) {
        case TPatternElem::kWordLit:
          if (pos >= n || !KindIsWordChar(k[pos]) || At(pos) != e->ch) return false;
          ++pos;
          break;
        case TPatternElem::kOtherLit:
          if (pos >= n || k[pos] == 0 || At(pos) != e->ch) return false;
          ++pos;
          break;
        case TPatternElem::kAnyOne:
          if (pos >= n || !KindIsWordChar(k[pos])) return false;
          ++pos;
          break;
        case TPatternElem::kAnyRun: {
          if (failed && failed->count(Key(e, pos, pos > word_begin))) return false;
          const size_t q = RunEnd(pos);
          if (q - pos > 64 && !failed) failed = std::make_unique<std::unordered_set<uint64_t>>();
          // The run from pos + 1 tried every end but pos: when it failed, only pos is left.
          const size_t high = failed && pos < q && failed->count(Key(e, pos + 1, true)) ? pos : q;
          // Longest first; when a literal follows, only where it stands.
          const TPatternElem* next = e + 1;
          const bool lit =
              next != last && (next->op == TPatternElem::kWordLit || next->op == TPatternElem::kOtherLit);
          for (size_t r = high + 1; r-- > pos;) {
            if (lit && (r >= n || At(r) != next->ch)) continue;
            if (Match(next, r, word_begin, out)) return true;
          }
          if (failed) failed->insert(Key(e, pos, pos > word_begin));
          return false;
        }
        case TPatternElem::kGap: {
          if (pos == word_begin) return false;
          size_t q = pos;
          while (q < n && IsGapKind(k[q], skip)) ++q;
          if (q == pos) return false;
          if (e + 1 != last && e[1].op == TPatternElem::kOtherLit) {
            // A literal such as "<" may itself stand among the separators.
            for (size_t r = q; r > pos; --r)
              if (Match(e + 1, r, r, out)) return true;
            return false;
          }
          pos = q;
          word_begin = q;
          break;
        }
      }
    }
    if (pos == word_begin) return false;
    if (pos < n && KindIsWordChar(k[pos]) && KindIsWordChar(k[pos - 1])) return false;
    out = pos;
    return true;
  }
};

thread_local uint64_t t_match_steps = 0;

template <class S>
bool MatchAltAt(const TPatternAlternative& a, size_t alt, const char16_t* fold, const S& s, const uint16_t* k,
                size_t n, size_t start, bool skip, const TSqueezedRunMatches* runs, size_t& end) {
  if (start >= n) return false;
  if (start > 0 && KindIsWordChar(k[start]) && KindIsWordChar(k[start - 1])) return false;
  if (runs && runs->empty()) runs = nullptr;
  Matcher<S> m{
      a.elems.data(), a.elems.data() + a.elems.size(), s, k, n, start, fold, skip, runs, alt, nullptr, 1, 0};
  const bool ok = m.Walk(m.first, start, start, end);
  t_match_steps += m.steps + 1;
  return ok;
}

}  // namespace

std::vector<std::u16string> SplitUnescaped(std::u16string_view text, char16_t sep) {
  std::vector<std::u16string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      parts.back() += c;
      parts.back() += text[++i];
    } else if (c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::u16string Unescaped(std::u16string_view text) {
  std::u16string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) ++i;
    r += text[i];
  }
  return r;
}

static bool IsPatternBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0x3000;
}

TSearchPattern TSearchPattern::Compile(std::u16string_view pattern, bool case_sensitive,
                                       std::u16string_view tag_pairs, uint32_t lcid) {
  TSearchPattern p;
  p.case_sensitive_ = case_sensitive;
  const char16_t* fold = CaseFoldTable(lcid);
  p.fold_ = fold;
  if (!case_sensitive) p.variants_ = &VariantsOf(fold);
  for (const std::u16string& alt_text : SplitUnescaped(pattern, u'/')) {
    TPatternAlternative alt;
    char16_t open_tag_ender = 0;  // inside mark-up: the ender being waited for
    bool pending_gap = false;
    for (size_t i = 0; i < alt_text.size(); ++i) {
      char16_t c = alt_text[i];
      bool escaped = false;
      if (c == u'\\' && i + 1 < alt_text.size()) {
        c = alt_text[++i];
        escaped = true;
      }
      if (!escaped && open_tag_ender == 0 && IsPatternBlank(c)) {
        if (!alt.elems.empty()) pending_gap = true;
        continue;
      }
      if (pending_gap) {
        alt.elems.push_back({TPatternElem::kGap, 0});
        alt.text += u' ';
        pending_gap = false;
      }
      if (!escaped && open_tag_ender == 0 && c == u'*') {
        if (alt.elems.empty() || alt.elems.back().op != TPatternElem::kAnyRun)
          alt.elems.push_back({TPatternElem::kAnyRun, 0});
        p.has_wildcards_ = true;
        alt.text += c;
        continue;
      }
      if (!escaped && open_tag_ender == 0 && c == u'?') {
        alt.elems.push_back({TPatternElem::kAnyOne, 0});
        p.has_wildcards_ = true;
        alt.text += c;
        continue;
      }
      bool markup = open_tag_ender != 0;
      if (open_tag_ender == 0 && !escaped) {
        for (size_t t = 0; t + 1 < tag_pairs.size(); t += 2)
          if (tag_pairs[t] == c) {
            open_tag_ender = tag_pairs[t + 1];
            markup = true;
            break;
          }
      } else if (c == open_tag_ender) {
        open_tag_ender = 0;
      }
      const uint16_t type = platform::CharType(c);
      const bool word = !markup && (type & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
      alt.elems.push_back(
          {word ? TPatternElem::kWordLit : TPatternElem::kOtherLit, case_sensitive ? c : fold[c]});
      alt.text += c;
    }
    if (alt.elems.empty()) continue;
    alt.words = 1;
    for (const TPatternElem& e : alt.elems) alt.words += e.op == TPatternElem::kGap;
    for (size_t i = 0; i < alt.elems.size(); ++i) {
      const TPatternElem& e = alt.elems[i];
      if (e.op == TPatternElem::kGap) break;
      if (e.op == TPatternElem::kAnyOne) ++alt.prefix_one;
      if (e.op == TPatternElem::kAnyRun) alt.prefix_run = true;
      if (e.op == TPatternElem::kWordLit || e.op == TPatternElem::kOtherLit) {
        alt.anchor = static_cast<int>(i);
        break;
      }
    }
    p.alts_.push_back(std::move(alt));
  }
  return p;
}

bool TSearchPattern::MatchAt(size_t alt, const char16_t* text, const uint16_t* kinds, size_t n, size_t start,
                             bool skip_punctuation, size_t& end, const TSqueezedRunMatches* runs) const {
  if (alt >= alts_.size()) return false;
  return MatchAltAt(alts_[alt], alt, Fold(), Src16{text}, kinds, n, start, skip_punctuation, runs, end);
}

bool TSearchPattern::MatchAt8(size_t alt, const uint8_t* text, const char16_t* to_unicode,
                              const uint16_t* kinds, size_t n, size_t start, bool skip_punctuation,
                              size_t& end, const TSqueezedRunMatches* runs) const {
  if (alt >= alts_.size()) return false;
  return MatchAltAt(alts_[alt], alt, Fold(), Src8{text, to_unicode}, kinds, n, start, skip_punctuation, runs,
                    end);
}

// ---------------------------------------------------------------------------

namespace {
// The literal right after the anchor: a cheap second test before a match is tried.
char16_t NextLiteral(const TPatternAlternative& alt) {
  const size_t i = static_cast<size_t>(alt.anchor) + 1;
  if (i >= alt.elems.size()) return 0;
  const TPatternElem& e = alt.elems[i];
  return e.op == TPatternElem::kWordLit || e.op == TPatternElem::kOtherLit ? e.ch : 0;
}
}  // namespace

TPatternScanner::TPatternScanner(const TSearchPattern& pattern, const char16_t* text, const uint16_t* kinds,
                                 size_t n, bool skip_punctuation, const TSqueezedRunMatches* runs)
    : pattern_(pattern),
      text16_(text),
      kinds_(kinds),
      n_(n),
      skip_(skip_punctuation),
      runs_(runs && !runs->empty() ? runs : nullptr) {
  const TFoldVariants* t = pattern.FoldVariants();
  alts_.resize(pattern.Alternatives().size());
  for (size_t a = 0; a < alts_.size(); ++a) {
    const TPatternAlternative& alt = pattern.Alternatives()[a];
    if (alt.anchor < 0) continue;
    alts_[a].next = NextLiteral(alt);
    auto variants = [&](char16_t ch, std::vector<char16_t>& out) {
      if (pattern.CaseSensitive() || !t) {
        out.push_back(ch);
      } else {
        for (uint32_t i = t->first[ch]; i < t->first[ch + 1]; ++i) out.push_back(t->units[i]);
      }
    };
    variants(alt.elems[alt.anchor].ch, alts_[a].variants);
    if (alts_[a].next) variants(alts_[a].next, alts_[a].next_variants);
  }
}

TPatternScanner::TPatternScanner(const TSearchPattern& pattern, const uint8_t* text,
                                 const char16_t* to_unicode, const uint16_t* kinds, size_t n,
                                 bool skip_punctuation)
    : pattern_(pattern), text8_(text), map8_(to_unicode), kinds_(kinds), n_(n), skip_(skip_punctuation) {
  const char16_t* fold = pattern.Fold();
  alts_.resize(pattern.Alternatives().size());
  for (size_t a = 0; a < alts_.size(); ++a) {
    const TPatternAlternative& alt = pattern.Alternatives()[a];
    if (alt.anchor < 0) continue;
    alts_[a].next = NextLiteral(alt);
    auto variants = [&](char16_t ch, std::vector<uint8_t>& out) {
      for (int b = 0; b < 256; ++b) {
        char16_t c = to_unicode[b];
        if (fold) c = fold[c];
        if (c == ch) out.push_back(static_cast<uint8_t>(b));
      }
    };
    variants(alt.elems[alt.anchor].ch, alts_[a].variants8);
    if (alts_[a].next) variants(alts_[a].next, alts_[a].next_variants8);
  }
}

namespace {

// Four copies of up to four values (repeating the first), for SSE2 compares.
template <class T>
void Splat(const std::vector<T>& v, __m128i out[4]) {
  for (size_t i = 0; i < 4; ++i) {
    const T c = v[i < v.size() ? i : 0];
    out[i] = sizeof(T) == 2 ? _mm_set1_epi16(static_cast<short>(c)) : _mm_set1_epi8(static_cast<char>(c));
  }
}

template <class T>
inline __m128i AnyEqual(__m128i x, const __m128i v[4]) {
  if constexpr (sizeof(T) == 2)
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, v[0]), _mm_cmpeq_epi16(x, v[1])),
                        _mm_or_si128(_mm_cmpeq_epi16(x, v[2]), _mm_cmpeq_epi16(x, v[3])));
  else
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, v[0]), _mm_cmpeq_epi8(x, v[1])),
                        _mm_or_si128(_mm_cmpeq_epi8(x, v[2]), _mm_cmpeq_epi8(x, v[3])));
}

template <class T>
bool In(T c, const std::vector<T>& v) {
  for (T x : v)
    if (x == c) return true;
  return false;
}

// The first position at or after q holding one of `first`, followed (when
// `second` is not empty) by one of `second`; n when none.
template <class T>
size_t ScanFor(const T* t, size_t n, size_t q, const std::vector<T>& first, const std::vector<T>& second) {
  constexpr size_t kLanes = 16 / sizeof(T);
  if (first.empty()) return n;
  if (first.size() <= 4 && second.size() <= 4) {
    __m128i v[4], w[4];
    Splat(first, v);
    if (second.empty()) {
      while (q + kLanes <= n) {
        const int mask =
            _mm_movemask_epi8(AnyEqual<T>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q)), v));
        if (mask) return q + __builtin_ctz(mask) / sizeof(T);
        q += kLanes;
      }
    } else {
      Splat(second, w);
      while (q + kLanes + 1 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + q + 1));
        const int mask = _mm_movemask_epi8(_mm_and_si128(AnyEqual<T>(x, v), AnyEqual<T>(y, w)));
        if (mask) return q + __builtin_ctz(mask) / sizeof(T);
        q += kLanes;
      }
    }
  }
  for (; q < n; ++q)
    if (In(t[q], first) && (second.empty() || (q + 1 < n && In(t[q + 1], second)))) return q;
  return n;
}

}  // namespace

// The first position at or after q whose character is one of the anchor's
// variants (and the next one of the next literal's); n_ when none.
size_t TPatternScanner::Scan(const AltState& st, size_t q) const {
  if (text16_) return ScanFor(text16_, n_, q, st.variants, st.next_variants);
  if (st.next_variants8.empty() && st.variants8.size() == 1) {
    const void* p = q < n_ ? std::memchr(text8_ + q, st.variants8[0], n_ - q) : nullptr;
    return p ? static_cast<size_t>(static_cast<const uint8_t*>(p) - text8_) : n_;
  }
  return ScanFor(text8_, n_, q, st.variants8, st.next_variants8);
}

bool TPatternScanner::Match(size_t alt, size_t start, size_t& end) const {
  if (text16_) return pattern_.MatchAt(alt, text16_, kinds_, n_, start, skip_, end, runs_);
  return pattern_.MatchAt8(alt, text8_, map8_, kinds_, n_, start, skip_, end, runs_);
}

bool TPatternScanner::FindAlt(size_t a, size_t from, size_t& start, size_t& end) const {
  const bool found = ScanAlt(a, from, start, end);
  if (!runs_) return found;
  // The characters scanned for may lie in a squeezed run's middle, which the
  // buffer leaves out: a hit at a run's start before the one found comes first.
  for (const TSqueezedRunMatch& r : *runs_) {
    if (r.from < from) continue;
    if (found && r.from >= start) break;
    size_t e = 0;
    if (Match(a, r.from, e)) {
      start = r.from;
      end = e;
      return true;
    }
  }
  return found;
}

bool TPatternScanner::ScanAlt(size_t a, size_t from, size_t& start, size_t& end) const {
  const TPatternAlternative& alt = pattern_.Alternatives()[a];
  const uint16_t* k = kinds_;
  const size_t n = n_;
  if (alt.anchor < 0) {
    // The first word is all wildcards: try every word start.
    size_t p = from;
    while (p < n) {
      while (p < n && !KindIsWordChar(k[p])) ++p;
      if (p >= n) break;
      if ((p == 0 || !KindIsWordChar(k[p - 1])) && Match(a, p, end)) {
        start = p;
        return true;
      }
      while (p < n && KindIsWordChar(k[p])) ++p;
    }
    return false;
  }
  const AltState& st = alts_[a];
  size_t q = from + alt.prefix_one;
  size_t last_tried = static_cast<size_t>(-1);
  const char16_t* fold = pattern_.Fold();
  while ((q = Scan(st, q)) < n) {
    if (st.next) {
      if (q + 1 >= n) break;
      char16_t c = text16_ ? text16_[q + 1] : map8_[text8_[q + 1]];
      if (fold) c = fold[c];
      if (c != st.next) {
        ++q;
        continue;
      }
    }
    if (alt.anchor == 0 || !alt.prefix_run) {
      const size_t ws = q - alt.prefix_one;  // "?" before the anchor are word characters
      if (ws != last_tried) {
        last_tried = ws;
        if (Match(a, ws, end)) {
          start = ws;
          return true;
        }
      }
    } else {
      // Behind a star the hit starts where the word starts, or, when the star
      // matches nothing and the anchor is no word character, at the anchor.
      size_t ws = q;
      while (ws > from && KindIsWordChar(k[ws - 1])) --ws;
      const bool began_before = ws > 0 && KindIsWordChar(k[ws - 1]);
      if (!began_before && ws != last_tried) {
        last_tried = ws;
        if (Match(a, ws, end)) {
          start = ws;
          return true;
        }
      }
      if (!KindIsWordChar(k[q]) && (ws != q || began_before) && Match(a, q, end)) {
        start = q;
        return true;
      }
    }
    ++q;
    // Behind a star every later anchor in the same word gives the same start.
    if (alt.prefix_run && KindIsWordChar(k[q - 1]))
      while (q < n && KindIsWordChar(k[q])) ++q;
  }
  return false;
}

bool TPatternScanner::Next(size_t from, size_t& start, size_t& end, size_t& alternative) {
  bool any = false;
  for (size_t a = 0; a < alts_.size(); ++a) {
    AltState& st = alts_[a];
    // A cached answer stays right for any later `from` up to its start.
    if (!st.valid || from < st.from || (st.found && st.start < from)) {
      st.valid = true;
      st.from = from;
      st.found = FindAlt(a, from, st.start, st.end);
    }
    if (!st.found) continue;
    if (!any || st.start < start || (st.start == start && st.end > end)) {
      any = true;
      start = st.start;
      end = st.end;
      alternative = a;
    }
  }
  return any;
}

// ---------------------------------------------------------------------------

namespace {
// Adds position p and, over each "*" standing there, the positions after it
// (a run may be empty), each once; `to` has room for every position.
inline void Reach(const TPatternElem* elems, uint32_t size, uint32_t p, uint32_t* to, uint32_t& count,
                  uint8_t* marks) {
  for (;;) {
    if (marks[p]) return;
    marks[p] = 1;
    to[count++] = p;
    if (p >= size || elems[p].op != TPatternElem::kAnyRun) return;
    ++p;
  }
}
}  // namespace

TWordRunMatcher::TWordRunMatcher(const TSearchPattern& pattern) : fold_(pattern.Fold()) {
  size_t longest = 0;
  for (const TPatternAlternative& a : pattern.Alternatives()) {
    const uint32_t alt = static_cast<uint32_t>(alts_.size());
    alts_.push_back(a.elems);
    longest = std::max(longest, a.elems.size());
    // The elements a match may stand at on a run's first character: the
    // alternative's first, and those after a gap or a literal that is no
    // word character (a word's elements before them read the character
    // before the run, which is none).
    for (uint32_t i = 0; i < a.elems.size(); ++i) {
      const TPatternElem::Op before = i > 0 ? a.elems[i - 1].op : TPatternElem::kGap;
      if (a.elems[i].op != TPatternElem::kGap &&
          (before == TPatternElem::kGap || before == TPatternElem::kOtherLit))
        starts_.push_back({alt, i});
    }
  }
  marks_.assign(longest + 1, 0);
  next_.resize(longest + 1);
  reached_.resize(starts_.size());
  for (size_t t = 0; t < starts_.size(); ++t) {
    const TStart& st = starts_[t];
    const std::vector<TPatternElem>& elems = alts_[st.alt];
    uint32_t count = 0;
    Reach(elems.data() + st.first, static_cast<uint32_t>(elems.size()) - st.first, 0, next_.data(), count,
          marks_.data());
    reached_[t].assign(next_.begin(), next_.begin() + count);
    for (const uint32_t p : reached_[t]) marks_[p] = 0;
  }
}

void TWordRunMatcher::Feed(const char16_t* text, size_t n) {
  const char16_t* fold = fold_;
  uint8_t* marks = marks_.data();
  for (size_t t = 0; t < starts_.size(); ++t) {
    std::vector<uint32_t>& reached = reached_[t];
    if (reached.empty()) continue;  // the run no longer matches from this start
    const TStart& st = starts_[t];
    const TPatternElem* elems = alts_[st.alt].data() + st.first;
    const uint32_t size = static_cast<uint32_t>(alts_[st.alt].size()) - st.first;
    // Positions reached, in two arrays used in turn. Each keeps the order in
    // which backtracking reaches them: a "*" takes one more character before
    // it lets the next element try it.
    uint32_t count = static_cast<uint32_t>(reached.size());
    reached.resize(size + 1);
    uint32_t* from = reached.data();
    uint32_t* to = next_.data();
    for (size_t i = 0; i < n && count > 0; ++i) {
      const char16_t c = fold ? fold[text[i]] : text[i];
      uint32_t next = 0;
      for (uint32_t j = 0; j < count; ++j) {
        const uint32_t p = from[j];
        if (p >= size) continue;
        const TPatternElem& e = elems[p];
        switch (e.op) {
          case TPatternElem::kAnyRun:
            Reach(elems, size, p, to, next, marks);
            break;
          case TPatternElem::kAnyOne:
            Reach(elems, size, p + 1, to, next, marks);
            break;
          case TPatternElem::kWordLit:
          case TPatternElem::kOtherLit:
            // Punctuation the text makes a word character is one of the
            // run's characters too.
            if (e.ch == c) Reach(elems, size, p + 1, to, next, marks);
            break;
          case TPatternElem::kGap:  // separators are never inside a run
            break;
        }
      }
      for (uint32_t j = 0; j < next; ++j) marks[to[j]] = 0;
      std::swap(from, to);
      count = next;
    }
    if (from != reached.data()) std::copy(from, from + count, reached.data());
    reached.resize(count);
  }
}

std::vector<std::vector<std::vector<uint32_t>>> TWordRunMatcher::RunEnds() const {
  std::vector<std::vector<std::vector<uint32_t>>> ends(alts_.size());
  for (size_t a = 0; a < alts_.size(); ++a) ends[a].resize(alts_[a].size());
  for (size_t t = 0; t < starts_.size(); ++t) {
    const TStart& st = starts_[t];
    const std::vector<TPatternElem>& elems = alts_[st.alt];
    std::vector<uint32_t>& out = ends[st.alt][st.first];
    // Past the run stands no word character: only the alternative's end, a
    // gap or a literal that is none may go on there (a "*" matches nothing
    // more, and the element after it, reached with it, goes on in its place).
    for (const uint32_t p : reached_[t]) {
      const uint32_t e = st.first + p;
      if (e == elems.size() || elems[e].op == TPatternElem::kGap || elems[e].op == TPatternElem::kOtherLit)
        out.push_back(e);
    }
  }
  return ends;
}

// ---------------------------------------------------------------------------

bool MatchReadsRunMiddle(const TSearchPattern& pattern) {
  for (const TPatternAlternative& a : pattern.Alternatives()) {
    bool star = false, literal_after_star = false;
    for (const TPatternElem& e : a.elems) {
      if (e.op == TPatternElem::kGap) {
        star = literal_after_star = false;
      } else if (e.op == TPatternElem::kAnyRun) {
        if (literal_after_star) return true;
        star = true;
      } else if (e.op != TPatternElem::kAnyOne && star) {
        literal_after_star = true;
      }
    }
  }
  return false;
}

uint64_t PatternMatchSteps() { return t_match_steps; }

std::vector<uint16_t> KindsOfPlainText(std::u16string_view text) {
  std::vector<uint16_t> kinds(text.size() + 2, 0);
  platform::CharTypes(text.data(), text.size(), kinds.data());
  return kinds;
}

bool WordMatchesPattern(std::u16string_view word, const TSearchPattern& pattern) {
  if (word.empty()) return false;
  std::vector<uint16_t> kinds = KindsOfPlainText(word);
  for (size_t a = 0; a < pattern.Alternatives().size(); ++a) {
    size_t end = 0;
    if (pattern.MatchAt(a, word.data(), kinds.data(), word.size(), 0, false, end) && end == word.size())
      return true;
  }
  return false;
}

bool WordMatchesPattern(std::u16string_view word, std::u16string_view pattern, bool case_sensitive,
                        uint32_t lcid) {
  return WordMatchesPattern(word, TSearchPattern::Compile(pattern, case_sensitive, u"<>", lcid));
}

bool TextContainsPattern(std::u16string_view text, const TSearchPattern& pattern, bool skip_punctuation) {
  if (text.empty() || pattern.Empty()) return false;
  std::vector<uint16_t> kinds = KindsOfPlainText(text);
  TPatternScanner scanner(pattern, text.data(), kinds.data(), text.size(), skip_punctuation);
  size_t s = 0, e = 0, a = 0;
  return scanner.Next(0, s, e, a);
}

bool TextContainsPattern(std::u16string_view text, std::u16string_view pattern, bool case_sensitive,
                         bool skip_punctuation, uint32_t lcid) {
  return TextContainsPattern(text, TSearchPattern::Compile(pattern, case_sensitive, u"<>", lcid),
                             skip_punctuation);
}

}  // namespace rt
