#include "runtime/search_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf.h"
#include "runtime/char_kinds.h"

namespace rt {
namespace {

struct WordCase {
  const char16_t* word;
  const char16_t* pattern;
  bool case_sensitive;
  bool expected;
};

TEST(WordMatchesPattern, Table) {
  const WordCase cases[] = {
      {u"house", u"house", false, true},
      {u"House", u"house", false, true},
      {u"House", u"house", true, false},
      {u"HOUSE", u"HoUsE", false, true},
      {u"houses", u"house", false, false},  // whole words only
      {u"houses", u"house*", false, true},  // star at the end
      {u"house", u"house*", false, true},   // a star matches nothing too
      {u"farmhouse", u"*house", false, true},
      {u"farmhouse", u"*hous", false, false},
      {u"lighthouses", u"*hous*", false, true},
      {u"light", u"l?ght", false, true},
      {u"lght", u"l?ght", false, false},  // "?" is exactly one character
      {u"light", u"?ight", false, true},
      {u"light", u"ligh?", false, true},
      {u"light", u"l*t", false, true},
      {u"lit", u"l*i*t", false, true},
      {u"sassy", u"*s", false, false},  // backtracking never ends inside a word
      {u"sass", u"*s", false, true},
      {u"colour", u"color/colour", false, true},
      {u"color", u"color/colour", false, true},
      {u"colr", u"color/colour", false, false},
      {u"a*b", u"a\\*b", false, true},  // an escaped star is literal
      {u"axb", u"a\\*b", false, false},
      {u"well-known", u"well-*", false, true},
      {u"well-known", u"well*", false, false},
      {u"ÉCOLE", u"école", false, true},
      {u"straße", u"STRASSE", false, false},  // simple one-to-one folding only
      {u"Ωμέγα", u"ωμέγα", false, true},
      {u"", u"*", false, false},
      {u"redcar", u"red car", false, false},  // two words never match one
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(WordMatchesPattern(c.word, c.pattern, c.case_sensitive), c.expected) << "case " << (&c - cases);
  }
}

// Long runs of letters (texts written without spaces) with many stars must
// not make the matcher backtrack without end.
TEST(WordMatchesPattern, LongRunsStayFast) {
  const std::u16string run(20000, u'a');
  EXPECT_FALSE(WordMatchesPattern(run, u"*a*a*a*c", false));
  EXPECT_TRUE(WordMatchesPattern(run, u"*a*a*a*a", false));
  EXPECT_FALSE(WordMatchesPattern(run + u"b", u"*a*?a*a", false));
  EXPECT_TRUE(WordMatchesPattern(run + u"b", u"*a*?*b", false));
  std::u16string han;
  for (int i = 0; i < 5000; ++i) han += i % 7 ? u'中' : u'国';
  EXPECT_TRUE(TextContainsPattern(han, u"*国*中", false));
  EXPECT_FALSE(TextContainsPattern(han, u"*国*文*", false));
}

// Many stars against a word that nearly matches: the matcher's work must stay
// polynomial (each state of pattern element, position and "word begun" tried
// a bounded number of times), not grow with the number of ways to place the
// stars.
TEST(WordMatchesPattern, ManyStarsStayPolynomial) {
  struct Case {
    const char16_t* unit;  // repeated to make the pattern, then "b" appended
    int repeats;
    size_t letters;  // a word of this many "a"
  };
  const Case cases[] = {{u"*a", 8, 24}, {u"*a", 12, 30}, {u"*?", 10, 30}, {u"*a", 20, 60}, {u"*a?", 15, 80}};
  for (const Case& c : cases) {
    std::u16string pattern;
    for (int i = 0; i < c.repeats; ++i) pattern += c.unit;
    pattern += u'b';
    const std::u16string word(c.letters, u'a');
    const uint64_t m = pattern.size(), n = c.letters;
    const uint64_t before = PatternMatchSteps();
    EXPECT_FALSE(WordMatchesPattern(word, pattern, false)) << platform::ToUtf8(pattern);
    EXPECT_TRUE(WordMatchesPattern(word + u'b', pattern, false)) << platform::ToUtf8(pattern);
    const uint64_t steps = PatternMatchSteps() - before;
    EXPECT_LE(steps, 4 * (m + 1) * (n + 3) * (n + 3)) << platform::ToUtf8(pattern);
  }
}

// Whole-word matching equals a plain glob match written independently here,
// for patterns dense in stars (where failed states are remembered).
TEST(WordMatchesPattern, EqualsNaiveGlob) {
  struct Glob {
    static bool Match(std::u16string_view p, std::u16string_view w, bool cs) {
      if (p.empty()) return w.empty();
      if (p[0] == u'*') return Match(p.substr(1), w, cs) || (!w.empty() && Match(p, w.substr(1), cs));
      if (w.empty()) return false;
      const auto low = [](char16_t c) { return c == u'A' ? u'a' : c == u'B' ? u'b' : c; };
      const bool same = p[0] == u'?' || (cs ? p[0] == w[0] : low(p[0]) == low(w[0]));
      return same && Match(p.substr(1), w.substr(1), cs);
    }
  };
  std::mt19937 rng(18);
  const char16_t word_chars[] = u"aabA";
  const char16_t pattern_chars[] = u"**?abB";
  for (int round = 0; round < 20000; ++round) {
    std::u16string word, pattern;
    const int wl = rng() % 15, pl = 1 + rng() % 12;
    for (int i = 0; i < wl; ++i) word += word_chars[rng() % 4];
    for (int i = 0; i < pl; ++i) pattern += pattern_chars[rng() % 6];
    const bool cs = rng() % 2;
    const bool expected = !word.empty() && Glob::Match(pattern, word, cs);
    ASSERT_EQ(WordMatchesPattern(word, pattern, cs), expected)
        << "word [" << platform::ToUtf8(word) << "] pattern [" << platform::ToUtf8(pattern) << "] case "
        << cs;
  }
}

// The elements a backtracking match, standing at element `first` on a
// word's first character, goes on with at the word's end, in the order it
// first reaches them: "*" tries its longest run first, every character of
// the word (punctuation too) is a word character, and a state once tried is
// not tried again. Of those, the ones that may match past a word: the
// alternative's end, a gap, punctuation.
std::vector<uint32_t> BacktrackingEnds(const std::vector<TPatternElem>& elems, uint32_t first,
                                       const std::u16string& word, const char16_t* fold) {
  std::vector<uint32_t> ends;
  std::vector<std::vector<uint8_t>> tried(elems.size() + 1, std::vector<uint8_t>(word.size() + 1, 0));
  auto walk = [&](auto&& self, uint32_t e, size_t pos) -> void {
    if (tried[e][pos]) return;
    tried[e][pos] = 1;
    if (e == elems.size()) {
      if (pos == word.size()) ends.push_back(e);
      return;
    }
    const TPatternElem& el = elems[e];
    if (el.op == TPatternElem::kAnyRun) {
      for (size_t r = word.size() + 1; r-- > pos;) self(self, e + 1, r);
      return;
    }
    if (pos == word.size()) {
      ends.push_back(e);
      return;
    }
    const char16_t c = fold ? fold[word[pos]] : word[pos];
    if (el.op == TPatternElem::kAnyOne ||
        ((el.op == TPatternElem::kWordLit || el.op == TPatternElem::kOtherLit) && el.ch == c))
      self(self, e + 1, pos + 1);
  };
  walk(walk, first, 0);
  return ends;
}

// A word fed to the run matcher in pieces, punctuation inside it a word
// character as allowed characters make it: from every element that may
// stand at a word's start (an alternative's first, or after a blank or
// punctuation), the matcher goes on at the word's end with the elements a
// backtracking match over the whole word reaches there, in its order,
// whatever the pieces.
TEST(WordRunMatcher, RunEndsAreThoseOfBacktrackingOverTheWholeWordFedInAnyPieces) {
  std::mt19937 rng(29);
  const char16_t word_chars[] = u"aabA'-";
  const char16_t pattern_chars[] = u"**?abB'-";
  const char16_t* between[] = {u" ", u".", u"-", u" (", u"<b>", u"'", u""};
  for (int round = 0; round < 5000; ++round) {
    std::u16string word;
    const int wl = 1 + rng() % 40;
    for (int i = 0; i < wl; ++i) word += word_chars[rng() % 6];
    std::u16string typed;
    for (int a = 1 + rng() % 3; a-- > 0;) {
      typed += typed.empty() ? u"" : u"/";
      for (int t = 1 + rng() % 3; t-- > 0;) {
        if (typed.size() && typed.back() != u'/') typed += between[rng() % 7];
        for (int i = 1 + rng() % 8; i-- > 0;) typed += pattern_chars[rng() % 8];
      }
    }
    const bool cs = rng() % 2;
    const TSearchPattern pattern = TSearchPattern::Compile(typed, cs);
    TWordRunMatcher m(pattern);
    for (size_t at = 0; at < word.size();) {
      const size_t piece = std::min<size_t>(word.size() - at, rng() % 7);
      m.Feed(word.data() + at, piece);
      at += piece;
    }
    const std::vector<std::vector<std::vector<uint32_t>>> ends = m.RunEnds();
    ASSERT_EQ(ends.size(), pattern.Alternatives().size());
    for (size_t a = 0; a < ends.size(); ++a) {
      const std::vector<TPatternElem>& elems = pattern.Alternatives()[a].elems;
      ASSERT_EQ(ends[a].size(), elems.size());
      for (uint32_t e = 0; e < elems.size(); ++e) {
        const bool starts =
            elems[e].op != TPatternElem::kGap &&
            (e == 0 || elems[e - 1].op == TPatternElem::kGap || elems[e - 1].op == TPatternElem::kOtherLit);
        std::vector<uint32_t> want;
        if (starts)
          for (const uint32_t end : BacktrackingEnds(elems, e, word, pattern.Fold()))
            if (end == elems.size() || elems[end].op == TPatternElem::kGap ||
                elems[end].op == TPatternElem::kOtherLit)
              want.push_back(end);
        ASSERT_EQ(ends[a][e], want) << "word [" << platform::ToUtf8(word) << "] pattern ["
                                    << platform::ToUtf8(typed) << "] alternative " << a << " element " << e
                                    << " case " << cs;
      }
    }
  }
  // A long word: its middle decides as much as its ends, however long it is.
  const std::u16string word =
      u"a'ho" + std::u16string(50000, u'x') + u"gatt" + std::u16string(50000, u'x') + u"ing's";
  using Ends = std::vector<std::vector<uint32_t>>;
  for (const auto& [typed, expected] : std::vector<std::pair<std::u16string, Ends>>{
           {u"a'ho*", {{5}, {}, {}, {}, {}}},
           {u"*'s", {{1, 3}, {}, {}}},
           {u"*", {{1}}},
           {u"*xxx", {{}, {}, {}, {}}},
           {u"*gatt*", {{6}, {}, {}, {}, {}, {}}},
           {u"*gut*", {{}, {}, {}, {}, {}}},
           {u"*gatt*'s", {{6, 8}, {}, {}, {}, {}, {}, {}, {}}},
           {u"a'*gatt*'", {{8}, {}, {8}, {}, {}, {}, {}, {}, {}}},
           {u"*'*gatt*", {{1, 8}, {}, {8}, {}, {}, {}, {}, {}}},
           {u"the *gatt*.", {{}, {}, {}, {}, {10}, {}, {}, {}, {}, {}, {}}},
           {word, Ends(word.size())}}) {
    TWordRunMatcher m(TSearchPattern::Compile(typed, false));
    for (size_t at = 0; at < word.size(); at += 4096)
      m.Feed(word.data() + at, std::min<size_t>(4096, word.size() - at));
    Ends want = expected;
    if (typed == word) want[0] = {static_cast<uint32_t>(word.size())};
    EXPECT_EQ(m.RunEnds().at(0), want) << platform::ToUtf8(typed.substr(0, 8));
  }
}

// Only a literal between two stars of one word makes a run's match read
// more than the run's two ends.
TEST(WordRunMatcher, MatchReadsRunMiddleOnlyForALiteralBetweenStars) {
  for (const auto& [typed, reads] : std::vector<std::pair<std::u16string, bool>>{{u"*gatt*", true},
                                                                                 {u"a*b*c", true},
                                                                                 {u"aho*/*x*y", true},
                                                                                 {u"a*b c*d*e", true},
                                                                                 {u"aho*", false},
                                                                                 {u"*ing", false},
                                                                                 {u"*x?ng", false},
                                                                                 {u"a*?*b", false},
                                                                                 {u"a*b *c", false},
                                                                                 {u"walking. aho*", false}})
    EXPECT_EQ(MatchReadsRunMiddle(TSearchPattern::Compile(typed, false)), reads) << platform::ToUtf8(typed);
}

struct TextCase {
  const char16_t* text;
  const char16_t* pattern;
  bool skip_punctuation;
  bool expected;
};

TEST(TextContainsPattern, PhrasesAndBoundaries) {
  const TextCase cases[] = {
      {u"in New York today", u"new york", false, true},
      {u"in New\r\n  York today", u"new york", false, true},  // any run of separators
      {u"in New, York today", u"new york", false, false},     // punctuation stops a phrase
      {u"in New, York today", u"new york", true, true},       // unless it is skipped
      {u"a Newt York", u"new york", false, false},
      {u"Mr. Smith came", u"mr. smith", false, true},  // punctuation typed in the word
      {u"the <b>house</b> stood", u"<b>house</b>", false, true},
      {u"the <b>house</b> stood", u"house", false, true},
      {u"rehouse", u"house", false, false},
      {u"a 3.14 b", u"3.14", false, true},
      {u"", u"a", false, false},
      {u"a xax b", u"?*x", false, true},  // the anchor's first place leaves too little for "?"
      {u"a xa b", u"?*x", false, false},
      {u"nineteen", u"*teen*", false, true},
      {u"the redcar went", u"red car", false, false},  // the words of a phrase need a separator
      {u"the redcar went", u"red car", true, false},
      {u"the redcar went", u"red *", true, false},
      {u"the red car went", u"red *", true, true},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(TextContainsPattern(c.text, c.pattern, false, c.skip_punctuation), c.expected)
        << "case " << (&c - cases);
}

TEST(TSearchPattern, CompileShape) {
  TSearchPattern p = TSearchPattern::Compile(u" new  york / *ing ", false);
  ASSERT_EQ(p.Alternatives().size(), 2u);
  EXPECT_EQ(p.Alternatives()[0].words, 2);
  EXPECT_EQ(p.Alternatives()[0].anchor, 0);
  EXPECT_EQ(p.Alternatives()[1].words, 1);
  EXPECT_TRUE(p.Alternatives()[1].prefix_run);
  EXPECT_EQ(p.Alternatives()[1].anchor, 1);
  EXPECT_TRUE(p.HasWildcards());
  EXPECT_TRUE(TSearchPattern::Compile(u" / ", false).Empty());
  EXPECT_EQ(p.Alternatives()[0].text, u"new york");
  // Letters inside typed mark-up are matched as mark-up; an escaped "<" opens none.
  const auto ops = [](const TSearchPattern& q) {
    std::u16string r;
    for (const TPatternElem& e : q.Alternatives()[0].elems) r += e.op == TPatternElem::kWordLit ? u'w' : u'o';
    return r;
  };
  EXPECT_EQ(ops(TSearchPattern::Compile(u"<b>x", false)), u"ooow");
  EXPECT_EQ(ops(TSearchPattern::Compile(u"\\<b>x", false)), u"owow");
}

// Hits inside a tag or a blanked span are never found by letters, whatever
// the characters there.
TEST(TPatternScanner, SkipsTagAndBlankedCharacters) {
  std::u16string text = u"light <p class=light> light";
  std::vector<uint16_t> kinds = KindsOfPlainText(text);
  for (size_t i = 6; i < 21; ++i) kinds[i] = kKindBlanked + 1;  // a kept tag
  TSearchPattern p = TSearchPattern::Compile(u"light", false);
  TPatternScanner sc(p, text.data(), kinds.data(), text.size(), false);
  std::vector<size_t> starts;
  size_t from = 0, s, e, a;
  while (sc.Next(from, s, e, a)) {
    starts.push_back(s);
    from = e;
  }
  EXPECT_EQ(starts, (std::vector<size_t>{0, 22}));
}

TEST(TPatternScanner, AlternativesLongestFirstAndNoOverlap) {
  std::u16string text = u"new york new new york";
  std::vector<uint16_t> kinds = KindsOfPlainText(text);
  TSearchPattern p = TSearchPattern::Compile(u"new/new york/york new", false);
  TPatternScanner sc(p, text.data(), kinds.data(), text.size(), false);
  std::vector<std::pair<size_t, size_t>> hits;
  size_t from = 0, s, e, a;
  while (sc.Next(from, s, e, a)) {
    hits.emplace_back(s, e);
    from = e;
  }
  EXPECT_EQ(hits, (std::vector<std::pair<size_t, size_t>>{{0, 8}, {9, 12}, {13, 21}}));
}

// The scanner (anchors, skips, cached answers, merged alternatives) finds
// exactly what trying the matcher at every position finds.
TEST(TPatternScanner, EqualsTryingEveryPosition) {
  std::mt19937 rng(7);
  const char16_t text_chars[] = u"aAbc ,.-";
  const char16_t pattern_chars[] = u"abB*? ,-";
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int len = 1 + rng() % 40;
    for (int i = 0; i < len; ++i) text += text_chars[rng() % 8];
    std::u16string typed;
    const int alts = 1 + rng() % 2;
    for (int a = 0; a < alts; ++a) {
      if (a) typed += u'/';
      const int plen = 1 + rng() % 5;
      for (int i = 0; i < plen; ++i) typed += pattern_chars[rng() % 8];
    }
    const bool skip = rng() % 2;
    TSearchPattern p = TSearchPattern::Compile(typed, rng() % 2);
    std::vector<uint16_t> kinds = KindsOfPlainText(text);
    for (size_t i = 0; i < text.size(); ++i) {  // some sentence ends and tag characters
      if (text[i] == u'.' && rng() % 2) kinds[i] = kKindMarker + kMarkerSentenceEnd;
      if (rng() % 12 == 0) kinds[i] = kKindBlanked + 1;
    }
    std::vector<std::pair<size_t, size_t>> expected, got;
    for (size_t pos = 0; pos < text.size();) {
      size_t best = 0;
      for (size_t a = 0; a < p.Alternatives().size(); ++a) {
        size_t end = 0;
        if (p.MatchAt(a, text.data(), kinds.data(), text.size(), pos, skip, end)) best = std::max(best, end);
      }
      if (best) {
        expected.emplace_back(pos, best);
        pos = best;
      } else {
        ++pos;
      }
    }
    TPatternScanner sc(p, text.data(), kinds.data(), text.size(), skip);
    size_t from = 0, st, e, a;
    while (sc.Next(from, st, e, a)) {
      got.emplace_back(st, e);
      from = e;
    }
    ASSERT_EQ(got, expected) << "round " << round << " text [" << platform::ToUtf8(text) << "] pattern ["
                             << platform::ToUtf8(typed) << "] skip " << skip << " case " << p.CaseSensitive();
  }
}

// A text whose long words are squeezed to their ends, scanned with what each
// pattern makes of the whole words: its hits are those of the text itself,
// for words and phrases that hold the long words anywhere, with punctuation
// around them or inside them, letters between stars that stand in a long
// word's middle, in its ends or nowhere, and an apostrophe or hyphen at a
// long word's start, in its middle, at its end or nowhere, with those
// allowed inside words (and at their edges) or not.
TEST(TPatternScanner, SqueezedRunsMatchAsTheWordsTheyStandFor) {
  std::mt19937 rng(11);
  const size_t kept = 12;  // characters kept of each end
  auto letters = [&](size_t n) {
    std::u16string s(n, u'x');
    for (char16_t& c : s) c = u"xwvgt"[rng() % 5];
    return s;
  };
  const std::vector<std::u16string> patterns = {u"*gatt*",
                                                u"the *gatt*",
                                                u"*gatt* walks",
                                                u"the *gatt* walks",
                                                u"walking *gatt*.",
                                                u"*gatt*.",
                                                u"(*gatt*",
                                                u"*gatt*) the",
                                                u"a*gatt*x",
                                                u"*gatt* *gatt*",
                                                u"*g*t*g*",
                                                u"the */*gatt*",
                                                u"*t?t*x w*",
                                                u"the",
                                                u"walks",
                                                u"*gatt*'s",
                                                u"*'*gatt*",
                                                u"'*gatt*",
                                                u"*gatt*'",
                                                u"*gatt*-*",
                                                u"*-*gatt*",
                                                u"a'*gatt*x",
                                                u"(*gatt*'s",
                                                u"the *gatt*'s walks",
                                                u"*'*",
                                                u"*gatt*-x*/*'s"};
  struct Allowed {
    uint8_t left, right;
    const char16_t* chars;
  };
  for (const Allowed allowed : {Allowed{0, 0, u""}, Allowed{0, 0, u"'-"}, Allowed{1, 1, u"'-"}}) {
    SCOPED_TRACE(testing::Message() << "allowed [" << platform::ToUtf8(allowed.chars) << "] at the edges "
                                    << int{allowed.left});
    for (int round = 0; round < 200; ++round) {
      // Words and long words between separators; "gatt" in a long word's
      // middle, at one of its ends, or nowhere; so is an apostrophe or a
      // hyphen.
      std::u16string text;
      const int words = 2 + rng() % 8;
      for (int w = 0; w < words; ++w) {
        const char16_t* between[] = {u" ", u". ", u" (", u") ", u", ", u" '", u"' "};
        if (w) text += between[rng() % 7];
        if (rng() % 2) {
          const char16_t* shorts[] = {u"the",     u"walks",  u"walking", u"gatt",
                                      u"axgattx", u"gatt's", u"a'gattx"};
          text += shorts[rng() % 7];
          continue;
        }
        const size_t n = 3 * kept + rng() % 200;
        std::u16string word = letters(n);
        const size_t gatt_at = std::vector<size_t>{n / 2, 0, n - 4, n}[rng() % 4];
        if (gatt_at < n) word.replace(gatt_at, 4, u"gatt");
        if (rng() % 2) word[0] = u'a';
        const size_t punct_at = std::vector<size_t>{0, 1, n / 3, n - 2, n - 1, n}[rng() % 6];
        if (punct_at < n) word[punct_at] = u"'-"[rng() % 2];
        text += word;
      }
      // The kinds of the text as a buffer's preparation makes them.
      std::vector<uint16_t> kinds = KindsOfPlainText(text);
      HandleMiddleChars(text.data(), kinds.data(), allowed.chars, text.size(), true, allowed.left,
                        allowed.right);
      // The squeezed text, its kinds, and the place in the text of each of
      // its characters: runs of word characters longer than both kept ends
      // and a stretch between them lose their middles.
      std::u16string squeezed;
      std::vector<uint16_t> squeezed_kinds;
      std::vector<size_t> place;
      std::vector<std::pair<size_t, size_t>> long_runs, runs_at;
      for (size_t at = 0; at < text.size();) {
        size_t to = at;
        while (to < text.size() && KindIsWordChar(kinds[to])) ++to;
        if (to - at >= 3 * kept) {
          long_runs.emplace_back(at, to);
          runs_at.emplace_back(squeezed.size(), squeezed.size() + 2 * kept);
        }
        for (size_t i = at; i < std::max(to, at + 1); ++i)
          if (to - at < 3 * kept || i < at + kept || i >= to - kept) {
            squeezed += text[i];
            squeezed_kinds.push_back(kinds[i]);
            place.push_back(i);
          }
        at = std::max(to, at + 1);
      }
      place.push_back(text.size());
      squeezed_kinds.resize(squeezed.size() + 2, 0);
      auto hits = [](const TSearchPattern& p, const std::u16string& t, const std::vector<uint16_t>& k,
                     const TSqueezedRunMatches* runs) {
        TPatternScanner sc(p, t.data(), k.data(), t.size(), false, runs);
        std::vector<std::pair<size_t, size_t>> v;
        size_t from = 0, s = 0, e = 0, a = 0;
        while (sc.Next(from, s, e, a)) {
          v.emplace_back(s, e);
          from = e;
        }
        return v;
      };
      for (const std::u16string& typed : patterns) {
        const TSearchPattern p = TSearchPattern::Compile(typed, false);
        TSqueezedRunMatches runs;
        for (size_t r = 0; r < long_runs.size(); ++r) {
          TWordRunMatcher m(p);
          m.Feed(text.data() + long_runs[r].first, long_runs[r].second - long_runs[r].first);
          runs.push_back({runs_at[r].first, runs_at[r].second, m.RunEnds()});
        }
        std::vector<std::pair<size_t, size_t>> got;
        for (const auto& [s, e] : hits(p, squeezed, squeezed_kinds, &runs))
          got.emplace_back(place[s], place[e]);
        ASSERT_EQ(got, hits(p, text, kinds, nullptr))
            << "round " << round << " text [" << platform::ToUtf8(text) << "] pattern ["
            << platform::ToUtf8(typed) << "]";
      }
    }
  }
}

}  // namespace
}  // namespace rt
