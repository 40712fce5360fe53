// Search patterns: the one set of matching rules for search words, context
// words, exclusion words, tag-context words, match and lemma lists by pattern
// and the row matching of result lists.
//
// Rules
// - A pattern is one or more alternatives separated by "/" ("colour/color").
// - An alternative is one or more words separated by blanks; a phrase matches
//   the same words in the text with any run of separators between them:
//   blanks, line breaks, control characters, tags and blanked characters.
//   Punctuation and text markers (sentence, paragraph ... ends) between the
//   words stop a phrase unless punctuation is skipped (the concordance
//   settings' SkipPunctuation).
// - Inside a word, "*" matches any run of word characters (also none) and
//   "?" exactly one word character; both may stand at either end or inside.
//   Every word of a pattern matches at least one character ("*" alone is any
//   one word).
//   A backslash makes the next character literal ("\*", "\?", "\/", "\\").
// - Whole words only: a hit never starts or ends inside a word of the text.
//   Word characters are those the prepared buffer's character kinds call so
//   (letters, digits, characters defined alone and allowed characters made
//   word characters by the buffer preparation); never the raw bytes.
// - Letters and digits of a pattern match word characters of the text only,
//   so a hit never falls inside a tag or a blanked span. Other characters of
//   a pattern (punctuation, and everything inside tag mark-up such as "<b>")
//   match the same character whatever its kind, so a search word may hold
//   mark-up or punctuation ("<b>house</b>", "Mr.").
// - Case is ignored unless the search asks for case, by the pairs the word
//   list of the same language makes: two characters are alike when the
//   language's one-to-one upper-casing (platform::UpperCaseTableFor) gives
//   the same unit. So a search finds the tokens the word list counts under
//   the word's row: Turkish and Azeri keep i/İ apart from ı/I, the Greek
//   final sigma goes with sigma, and ß matches neither SS nor ẞ.
// - Among alternatives that match at the same place the longest wins; hits
//   do not overlap (the next hit starts at or after the end of the last).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/char_types.h"
#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

// Engine marks in a character-kind array.
inline constexpr uint16_t kKindBlanked = 0x0800;       // 0x800 + tag number (0 = blanked)
inline constexpr uint16_t kKindKeptBlankRun = 0x0400;  // blanked run kept in a concordance line
inline constexpr uint16_t kKindMarker = 0x8800;        // 0x8800 + text-marker code
inline constexpr uint16_t kMarkerSentenceEnd = 15;
inline constexpr uint16_t kMarkerParagraphEnd = 17;
inline constexpr uint16_t kMarkerHeadingEnd = 19;
inline constexpr uint16_t kMarkerSectionEnd = 21;

inline bool KindIsMarker(uint16_t k) { return (k & kKindMarker) == kKindMarker; }
// A character inside a tag or blanked (not a text marker).
inline bool KindIsTagOrBlanked(uint16_t k) { return (k & 0xF800) == kKindBlanked; }
// A word character: a letter or digit, or a character defined alone, that is
// neither in a tag, blanked nor a marker.
inline bool KindIsWordChar(uint16_t k) {
  if (k & 0x0800) return false;
  return (k & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0 || (k & 0x03FF) == platform::C1_DEFINED;
}
// A character at which a counted word starts (a letter or digit).
inline bool KindStartsWord(uint16_t k) {
  return (k & 0x0800) == 0 && (k & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
}

// The case folding of every comparison that ignores case in the language of
// `lcid`: the word lists' own upper-casing table of that language.
inline const char16_t* CaseFoldTable(uint32_t lcid) { return platform::UpperCaseTableFor(lcid); }

// The units that fold to each folded value (for scans that look for every
// case variant of a character), made once per folding table.
struct TFoldVariants;

// One compiled element of an alternative.
struct TPatternElem {
  enum Op : uint8_t { kWordLit, kOtherLit, kAnyOne, kAnyRun, kGap };
  Op op;
  char16_t ch;  // folded when case is ignored
};

struct TPatternAlternative {
  std::vector<TPatternElem> elems;
  int words = 0;            // words of the alternative (gaps + 1)
  int anchor = -1;          // first literal of the first word, -1 when none
  int prefix_one = 0;       // "?" before the anchor
  bool prefix_run = false;  // a "*" before the anchor
  std::u16string text;      // the alternative as typed (escapes removed)
};

// A run of word characters whose middle a buffer leaves out (a word longer
// than the chunks a text is read in, kept squeezed to its two ends), with
// what a pattern's alternatives make of the whole run. A match reaches the
// run's first character at an element that starts an alternative or follows
// a gap or a literal that is no letter or digit (punctuation, mark-up); from
// there it matches every character of the run, punctuation the text makes a
// word character ("don't", "e-mail") included, and goes on at the run's end
// with a later element. Where the matcher stands at a run's start, it takes
// these answers in place of reading the buffer's characters of the run.
struct TSqueezedRunMatch {
  size_t from = 0, to = 0;  // the run in the buffer, [from, to)
  // Per alternative, per element standing at the run's start: the elements
  // (the alternative's size for its end) the match goes on with at the
  // run's end, in the order plain backtracking reaches them; none when it
  // cannot match the run whole from there.
  std::vector<std::vector<std::vector<uint32_t>>> ends;
};
// A buffer's squeezed runs, in the buffer's order.
using TSqueezedRunMatches = std::vector<TSqueezedRunMatch>;

// A compiled pattern. Built from the search part of a typed entry.
class TSearchPattern {
 public:
  TSearchPattern() = default;
  // `tag_pairs` holds tag starters and enders (e.g. u"<>"); characters from a
  // starter to its ender are mark-up.
  // Case is ignored (unless `case_sensitive`) as in the language of `lcid`.
  static TSearchPattern Compile(std::u16string_view pattern, bool case_sensitive,
                                std::u16string_view tag_pairs = u"<>", uint32_t lcid = 0);
  bool Empty() const { return alts_.empty(); }
  bool CaseSensitive() const { return case_sensitive_; }
  // The folding table of the comparisons; null when case counts.
  const char16_t* Fold() const { return case_sensitive_ ? nullptr : fold_; }
  const TFoldVariants* FoldVariants() const { return variants_; }
  const std::vector<TPatternAlternative>& Alternatives() const { return alts_; }
  bool HasWildcards() const { return has_wildcards_; }

  // Matches alternative `alt` at `start` of a text given by characters and
  // kinds (n characters). On success gives the end (one past the last
  // character). Applies the whole-word rule at both ends. `runs`: the
  // text's squeezed runs, matched as they say.
  bool MatchAt(size_t alt, const char16_t* text, const uint16_t* kinds, size_t n, size_t start,
               bool skip_punctuation, size_t& end, const TSqueezedRunMatches* runs = nullptr) const;
  // 8-bit text: `to_unicode` maps each byte to its character.
  bool MatchAt8(size_t alt, const uint8_t* text, const char16_t* to_unicode, const uint16_t* kinds, size_t n,
                size_t start, bool skip_punctuation, size_t& end,
                const TSqueezedRunMatches* runs = nullptr) const;

 private:
  std::vector<TPatternAlternative> alts_;
  bool case_sensitive_ = false;
  bool has_wildcards_ = false;
  const char16_t* fold_ = nullptr;
  const TFoldVariants* variants_ = nullptr;
};

// Finds the hits of one pattern in a text with its character kinds, in text
// order, by a first-character scan: each alternative is anchored on its first
// literal character (all its case variants), found with a vectorised scan,
// and only there is the pattern matched. A squeezed run's start (`runs`,
// which must outlive the scanner) is tried too, as the characters scanned
// for may lie in the run's middle.
class TPatternScanner {
 public:
  TPatternScanner(const TSearchPattern& pattern, const char16_t* text, const uint16_t* kinds, size_t n,
                  bool skip_punctuation, const TSqueezedRunMatches* runs = nullptr);
  // 8-bit text; `to_unicode` (256 entries) must outlive the scanner.
  TPatternScanner(const TSearchPattern& pattern, const uint8_t* text, const char16_t* to_unicode,
                  const uint16_t* kinds, size_t n, bool skip_punctuation);
  // The first hit that starts at or after `from` (alternatives merged: the
  // earliest start, then the longest). False when there is none.
  bool Next(size_t from, size_t& start, size_t& end, size_t& alternative);

 private:
  struct AltState {
    std::vector<char16_t> variants;       // anchor characters (16-bit text)
    std::vector<uint8_t> variants8;       // anchor bytes (8-bit text)
    char16_t next = 0;                    // the literal after the anchor (folded), 0 when none
    std::vector<char16_t> next_variants;  // its case variants, scanned for together with the anchor
    std::vector<uint8_t> next_variants8;
    bool valid = false;
    bool found = false;
    size_t from = 0, start = 0, end = 0;
  };
  bool FindAlt(size_t alt, size_t from, size_t& start, size_t& end) const;
  bool ScanAlt(size_t alt, size_t from, size_t& start, size_t& end) const;
  bool Match(size_t alt, size_t start, size_t& end) const;
  size_t Scan(const AltState& st, size_t q) const;

  const TSearchPattern& pattern_;
  const char16_t* text16_ = nullptr;
  const uint8_t* text8_ = nullptr;
  const char16_t* map8_ = nullptr;
  const uint16_t* kinds_;
  size_t n_;
  bool skip_;
  const TSqueezedRunMatches* runs_ = nullptr;
  std::vector<AltState> alts_;
};

// Follows a pattern over one run of word characters given a piece at a
// time (a word longer than any buffer that holds it whole), by the rules of
// TSearchPattern::MatchAt, from each element that may stand at the run's
// start (see TSqueezedRunMatch): it keeps only the element positions each
// such start has reached, so what it holds is the pattern's size whatever
// the run's length.
class TWordRunMatcher {
 public:
  explicit TWordRunMatcher(const TSearchPattern& pattern);
  // The next n characters of the run (all word characters).
  void Feed(const char16_t* text, size_t n);
  // What the pattern makes of the whole run fed (TSqueezedRunMatch::ends).
  // A run is at least one character: fed none, a "*" would match it.
  std::vector<std::vector<std::vector<uint32_t>>> RunEnds() const;

 private:
  // An element that may stand at the run's start: its alternative and its
  // index there.
  struct TStart {
    uint32_t alt, first;
  };
  // The alternatives' elements (a copy, so that the matcher may outlive its
  // pattern) and the folding of the comparisons (null when case counts).
  std::vector<std::vector<TPatternElem>> alts_;
  const char16_t* fold_ = nullptr;
  std::vector<TStart> starts_;
  // Per start: the element positions reached (from its first), each once,
  // in the order plain backtracking reaches them.
  std::vector<std::vector<uint32_t>> reached_;
  std::vector<uint32_t> next_;
  std::vector<uint8_t> marks_;
};

// Whether the pattern's match of a run of word characters may depend on more
// than the run's length and its first and last characters (as many as the
// pattern has elements): a word of the pattern holds a literal between two
// stars ("*gatt*", "a*b*c").
bool MatchReadsRunMiddle(const TSearchPattern& pattern);

// States tried by the matcher on this thread so far (a measure of matching
// work, for checks that it stays polynomial).
uint64_t PatternMatchSteps();

// Splits a typed text at unescaped `sep` characters (backslash escapes are
// kept for the pattern compiler).
std::vector<std::u16string> SplitUnescaped(std::u16string_view text, char16_t sep);
// Removes backslash escapes.
std::u16string Unescaped(std::u16string_view text);

// The character kinds of a plain text, as the search engine computes them for
// texts that come without a prepared kind array (CT_CTYPE1 bits), plus two
// zero entries at the end.
std::vector<uint16_t> KindsOfPlainText(std::u16string_view text);

// True when the whole of `word` is one match of `pattern` (a typed pattern
// with the rules above), e.g. for lemma, match and stop lists by pattern.
bool WordMatchesPattern(std::u16string_view word, std::u16string_view pattern, bool case_sensitive,
                        uint32_t lcid = 0);
bool WordMatchesPattern(std::u16string_view word, const TSearchPattern& pattern);
// True when `text` holds at least one hit of `pattern` (row matching). The
// text gets the kinds of plain text, with neither blanked nor tag characters,
// so the pattern's own word test (never inside a run of word characters)
// already keeps every hit to the words of runtime/word_scanner.h.
bool TextContainsPattern(std::u16string_view text, std::u16string_view pattern, bool case_sensitive,
                         bool skip_punctuation = false, uint32_t lcid = 0);
bool TextContainsPattern(std::u16string_view text, const TSearchPattern& pattern,
                         bool skip_punctuation = false);

}  // namespace rt
CV_RT_END
