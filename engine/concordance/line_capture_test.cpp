#include "engine/concordance/line_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/char_types.h"

namespace cv {
namespace {

constexpr uint16_t L = 0x0302;   // letter
constexpr uint16_t D = 0x0204;   // digit
constexpr uint16_t A = 0x0200;   // allowed inside words
constexpr uint16_t P = 0x0210;   // punctuation
constexpr uint16_t S = 0x0248;   // blank
constexpr uint16_t C = 0x0220;   // control
constexpr uint16_t T3 = 0x0803;  // inside tag 3
constexpr uint16_t T5 = 0x0805;  // inside tag 5
constexpr uint16_t B = 0x0800;   // blanked
constexpr uint16_t SENT = 0x880F, PARA = 0x8811, SECT = 0x8815, START = 0x880E;

// Kinds of a text: letters L, digits D, punctuation P, blanks S, controls C.
std::vector<uint16_t> KindsOf(const std::u16string& s) {
  std::vector<uint16_t> k;
  for (char16_t c : s) {
    if (c < 128 && std::isalpha(static_cast<int>(c)))
      k.push_back(L);
    else if (c < 128 && std::isdigit(static_cast<int>(c)))
      k.push_back(D);
    else if (c == u' ')
      k.push_back(S);
    else if (c < 32)
      k.push_back(C);
    else
      k.push_back(P);
  }
  return k;
}

// ---- the line cleaning ------------------------------------------------------

// A reference of the cleaning, written as two passes: first what each
// character becomes (kept, dropped, a forced blank or a collapsible blank),
// then the collapsing of blanks that follow a stored blank.
struct Cleaned {
  std::u16string text;  // the stored characters, without the closing
  std::vector<uint16_t> kinds;
  int32_t hit = 0;
  uint16_t gaps = 0;
  int32_t read = 0;  // where reading stopped
};
Cleaned RefClean(const std::u16string& src, const std::vector<uint16_t>& kinds, int32_t hs, int32_t he,
                 int32_t count) {
  enum Act { Keep, Drop, Forced, Soft };
  struct Item {
    Act act;
    char16_t c;
    uint16_t k;
    bool in_hit;
  };
  std::vector<Item> items;
  Cleaned r;
  int32_t i = 0;
  for (; i < count && i < static_cast<int32_t>(kinds.size()); ++i) {
    const bool in_hit = i >= hs && i < he;
    if (in_hit && (kinds[i] & 0x68)) ++r.gaps;
    const char16_t c = src[static_cast<size_t>(i)];
    if (c == 0) {
      if (in_hit) items.push_back({Drop, 0, 0, true});
      break;
    }
    Act a = Keep;
    char16_t out = c;
    if (c == 1)
      a = Drop;
    else if (c == 25)
      out = u'<';
    else if (c == 24)
      out = u'>';
    else if (c <= 32) {
      out = u' ';
      a = kinds[i] > 0x8800 ? Forced : Soft;
    }
    items.push_back({a, out, kinds[i], in_hit});
  }
  r.read = i;
  int32_t hit = -1;
  for (const Item& it : items) {
    const bool store =
        it.act == Keep || it.act == Forced || (it.act == Soft && (r.text.empty() || r.text.back() != u' '));
    if (it.in_hit && hit < 0) hit = static_cast<int32_t>(r.text.size());
    if (!store) continue;
    r.text.push_back(it.c);
    r.kinds.push_back(it.k);
  }
  r.hit = hit < 0 ? 0 : hit;
  return r;
}

template <typename Ch>
std::u16string Widen(const std::vector<Ch>& v, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(v[i]));
  return s;
}

// Runs the cleaning on buffers of exactly the sizes it may use, separately
// and in place, and checks both against the reference.
void CheckClean(const std::u16string& src, const std::vector<uint16_t>& kinds, int32_t hs, int32_t he,
                int32_t count, bool wide, const std::string& what) {
  const Cleaned ref = RefClean(src, kinds, hs, he, count);
  const size_t n = static_cast<size_t>(std::max(count, 0));
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(what + (wide ? " wide" : " narrow") + (in_place ? " in place" : ""));
    uint16_t gaps = 99;
    std::vector<uint16_t> kin(kinds), kout(n + 1, 0xEEEE);
    int32_t hit = 0;
    std::u16string got;
    if (wide) {
      std::vector<char16_t> s(src.begin(), src.end());
      s.resize(std::max(s.size(), n + 3));
      std::vector<char16_t> d(n + 3, u'#');
      char16_t* dst = in_place ? s.data() : d.data();
      int32_t written = -1;
      hit = CopyBufferStretchToLine(hs, he, s.data(), dst, gaps, kin.data(), static_cast<int32_t>(kin.size()),
                                    in_place ? kin.data() : kout.data(), count, true, &written);
      const std::vector<char16_t> out(dst, dst + n + 3);
      const size_t w = ref.text.size();
      EXPECT_EQ(written, static_cast<int32_t>(w + 2));
      got = Widen(out, w);
      EXPECT_EQ(Widen(out, w + 3), got + u"  " + std::u16string(1, u'\0'));
    } else {
      std::vector<uint8_t> s(src.begin(), src.end());
      s.resize(std::max(s.size(), n + 1));
      std::vector<uint8_t> d(n + 1, '#');
      uint8_t* dst = in_place ? s.data() : d.data();
      int32_t written = -1;
      hit = CopyBufferStretchToLine(hs, he, s.data(), dst, gaps, kin.data(), static_cast<int32_t>(kin.size()),
                                    in_place ? kin.data() : kout.data(), count, false, &written);
      const std::vector<uint8_t> out(dst, dst + n + 1);
      const size_t w = ref.text.size();
      EXPECT_EQ(written, ref.read);
      got = Widen(out, w);
      // Blanks up to where reading stopped, then the NUL.
      const size_t r = static_cast<size_t>(ref.read);
      EXPECT_EQ(Widen(out, r + 1), got + std::u16string(r - w, u' ') + std::u16string(1, u'\0'));
    }
    EXPECT_EQ(got, ref.text);
    EXPECT_EQ(hit, ref.hit);
    EXPECT_EQ(gaps, ref.gaps);
    const std::vector<uint16_t>& ko = in_place ? kin : kout;
    EXPECT_EQ(std::vector<uint16_t>(ko.begin(), ko.begin() + static_cast<std::ptrdiff_t>(ref.kinds.size())),
              ref.kinds);
  }
}

TEST(LineCapture, CleaningTable) {
  struct Case {
    const char* what;
    std::u16string text;
    std::vector<uint16_t> kinds;  // empty: from the text
    int32_t hs, he;
    std::u16string expect;
    int32_t hit;
    uint16_t gaps;
  };
  const std::vector<Case> cases = {
      {"two blanks become one", u"a  b", {}, 3, 4, u"a b", 2, 0},
      {"a control after a blank is dropped", u"a \tb", {}, 3, 4, u"a b", 2, 0},
      {"tag delimiters",
       u"\x19"
       u"b\x18x",
       {},
       3,
       4,
       u"<b>x",
       3,
       0},
      {"a marker between blanks stays a blank",
       u"a \x01"
       u"  b",
       {L, S, B, SENT, S, L},
       5,
       6,
       u"a  b",
       3,
       0},
      {"fill characters vanish",
       u"ab\x01\x01\x01"
       u"cd",
       {},
       5,
       6,
       u"abcd",
       2,
       0},
      {"the hit at the first character", u"hit it", {}, 0, 3, u"hit it", 0, 0},
      {"gaps inside the hit", u"x a\t b y", {}, 2, 6, u"x a b y", 2, 2},
      {"a dropped first hit character",
       u"ab\x01"
       u"cd",
       {L, L, B, L, L},
       2,
       4,
       u"abcd",
       2,
       0},
      {"no character from the hit", u"abc", {}, 5, 7, u"abc", 0, 0},
      {"a character 0 ends the line", std::u16string(u"ab\0cd", 5), {}, 4, 5, u"ab", 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint16_t> kinds = c.kinds.empty() ? KindsOf(c.text) : c.kinds;
    const Cleaned ref = RefClean(c.text, kinds, c.hs, c.he, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(ref.text, c.expect) << c.what;
    EXPECT_EQ(ref.hit, c.hit) << c.what;
    EXPECT_EQ(ref.gaps, c.gaps) << c.what;
    for (bool wide : {false, true})
      CheckClean(c.text, kinds, c.hs, c.he, static_cast<int32_t>(c.text.size()), wide, c.what);
  }
  // An 8-bit stretch with three characters dropped ends with three blanks.
  const std::u16string t =
      u"a\x01\x01\x01"
      u"b";
  std::vector<uint8_t> buf(t.begin(), t.end());
  buf.push_back('#');
  std::vector<uint16_t> k = KindsOf(t), kout(6);
  uint16_t gaps = 0;
  CopyBufferStretchToLine(0, 1, buf.data(), buf.data(), gaps, k.data(), 5, kout.data(), 5, false);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string("ab   ") + '\0');
  // Ended by the kinds, not the count.
  std::vector<uint8_t> buf2 = {'a', 'b', 'c', 'd', '#'};
  std::vector<uint16_t> k2 = {L, L, L, L};
  CopyBufferStretchToLine(0, 1, buf2.data(), buf2.data(), gaps, k2.data(), 2, kout.data(), 4, false);
  EXPECT_EQ(buf2[2], 0);
}

TEST(LineCapture, CleaningMatchesTheReferenceOnRandomStretches) {
  std::mt19937 rng(20240611);
  const char16_t chars[] = {u'a', u'b', u' ', u'\t', 1, 24, 25, 0, u'.', 0xE9, u'\n'};
  const uint16_t kinds[] = {L, D, A, P, S, C, T3, B, SENT, PARA, 0x0400, 0x8800};
  for (int round = 0; round < 4000; ++round) {
    const int32_t len = static_cast<int32_t>(rng() % 24);
    std::u16string s;
    std::vector<uint16_t> k;
    for (int32_t i = 0; i < len; ++i) {
      s.push_back(chars[rng() % std::size(chars)]);
      k.push_back(kinds[rng() % std::size(kinds)]);
    }
    const int32_t count = len == 0 ? 0 : static_cast<int32_t>(rng() % (len + 1));
    const int32_t hs = len == 0 ? 0 : static_cast<int32_t>(rng() % (len + 1));
    const int32_t he = hs + static_cast<int32_t>(rng() % 5);
    CheckClean(s, k, hs, he, count, round % 2 == 0, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

// Long stretches of mostly plain text, as real lines are: whole blocks of
// letters and single blanks are stored at once, so the blocks that hold a
// control, a second blank, a fill character or a marker's blank (the one
// before a block included) must still go a character at a time.
TEST(LineCapture, CleaningMatchesTheReferenceOnLongMostlyPlainStretches) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 3000; ++round) {
    const int32_t len = 16 + static_cast<int32_t>(rng() % 120);
    std::u16string s;
    std::vector<uint16_t> k;
    // One rare character kind per round, so a block holds it now and then.
    const uint32_t rare = rng() % 6;
    for (int32_t i = 0; i < len; ++i) {
      const uint32_t r = rng() % 40;
      if (r < 6) {
        s.push_back(u' ');
        k.push_back(S);
      } else if (r == 6) {
        const char16_t rare_chars[] = {u'\n', 1, 24, 25, u' ', 0};
        s.push_back(rare_chars[rare]);
        k.push_back(rare == 4 ? SENT : rare == 1 ? B : C);
      } else {
        s.push_back(static_cast<char16_t>(r % 2 ? u'a' + r % 26 : 0x00C0 + r));
        k.push_back(L);
      }
    }
    const int32_t count = static_cast<int32_t>(rng() % (len + 1));
    const int32_t hs = static_cast<int32_t>(rng() % (len + 1));
    const int32_t he = hs + static_cast<int32_t>(rng() % 9);
    CheckClean(s, k, hs, he, count, round % 2 == 0, "long round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

TEST(LineCapture, MarkingBlankedRuns) {
  // xx[BB]hit[B]yy[BBB]z with the hit at 4..7; the run before the hit and
  // the one inside it are kept as 0x0400, the others filled with 1.
  struct Case {
    std::vector<uint16_t> kinds;
    int32_t hit_start, hit_len;
    std::vector<uint16_t> kinds_after;
    std::string chars_after;  // '1' where filled
  } cases[] = {
      {{L, L, B, B, L, L, L, B, L, L, B, B, B, L},
       4,
       3,
       {L, L, 0x400, 0x400, L, L, L, B, L, L, B, B, B, L},
       "xxBBhhhByyBBBz"},
      {{L, L, B, B, L, L, L, B, L, L, B, B, B, L},
       4,
       4,
       {L, L, 0x400, 0x400, L, L, L, 0x400, L, L, B, B, B, L},
       "xxBBhhhByyBBBz"},
      {{B, L, B, L, L, B, L}, 3, 2, {B, L, 0x400, L, L, B, L}, "BxBhhBx"},
      {{B, B, L, L}, 2, 2, {0x400, 0x400, L, L}, "BBhh"},
      {{L, B, B, B, L}, 1, 2, {L, 0x400, 0x400, 0x400, L}, "xBBBx"},  // a run from inside goes on
  };
  for (size_t ci = 0; ci < std::size(cases); ++ci) {
    const Case& c = cases[ci];
    for (bool wide : {false, true}) {
      std::vector<uint16_t> k = c.kinds;
      std::u16string text;
      for (size_t i = 0; i < k.size(); ++i) text.push_back(k[i] == B ? u'B' : u'x');
      std::vector<char16_t> w(text.begin(), text.end());
      std::vector<uint8_t> n(text.begin(), text.end());
      MarkKindRunsInLine(c.hit_start, wide ? static_cast<void*>(w.data()) : static_cast<void*>(n.data()),
                         k.data(), B, 1, c.hit_len, static_cast<int32_t>(k.size()), wide);
      EXPECT_EQ(k, c.kinds_after) << ci;
      // Every B whose kind is still B was filled; kept runs keep their characters.
      for (size_t i = 0; i < k.size(); ++i) {
        const char16_t got = wide ? w[i] : n[i];
        const char16_t expect = k[i] == B ? 1 : text[i];
        EXPECT_EQ(got, expect) << ci << " at " << i;
      }
      (void)c.chars_after;
    }
  }
}

// ---- the word walks ---------------------------------------------------------

TEST(LineCapture, WalksTable) {
  TCaptureScratch sc;
  int32_t tags = 0;
  {  // n = 2 over a run of 5 word characters
    const std::vector<uint16_t> k = {L, L, L, L, L};
    int32_t n = 2;
    EXPECT_EQ(CountBackOverWordKinds(k.data(), n, tags, sc), 3);
    EXPECT_EQ(n, -1);
  }
  {  // a word with its tag, then a second tag stops the count
    const std::vector<uint16_t> k = {L, T5, T5, T3, T3, L, L};
    int32_t n = 6;
    EXPECT_EQ(CountBackOverWordKinds(k.data(), n, tags, sc), 2);
    EXPECT_EQ(tags, 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sc.second_tag, 1);
    EXPECT_EQ(sc.current_tag, 3);
  }
  {  // a marker or a blank ends the backward count; the flag is cleared at the start
    const std::vector<uint16_t> k = {SENT, L, L, S, D, A, L};
    int32_t n = 6;
    EXPECT_EQ(CountBackOverWordKinds(k.data(), n, tags, sc), 3);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sc.second_tag, 0);
    n = 2;
    EXPECT_EQ(CountBackOverWordKinds(k.data(), n, tags, sc), 2);
    EXPECT_EQ(n, 0);
  }
  {  // forward: tag characters attached to the word are walked
    const std::vector<uint16_t> k = {T3, L, L, T3, P, L};
    int32_t n = 0;
    EXPECT_EQ(CountForwardOverWordKinds(k.data(), 6, n, tags), 4);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(tags, 2);
    n = 5;
    EXPECT_EQ(CountForwardOverWordKinds(k.data(), 6, n, tags), 1);
    EXPECT_EQ(n, 6);  // the end of the kinds
  }
  {  // a full stop and a blank, a paragraph end, then a word: level 3
    const std::vector<uint16_t> k = {L, P, S, PARA, L};
    int32_t n = 1;
    uint8_t end = 0;
    EXPECT_EQ(ForwardBoundaryLevel(k.data(), 5, n, end, sc), 3);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(end, 0);
    n = 3;
    uint8_t start = 0;
    EXPECT_EQ(BackwardBoundaryLevel(k.data(), n, start, sc), 3);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(start, 0);
  }
  {  // a start marker gives no level; tags become current; the end sets the flag
    const std::vector<uint16_t> k = {L, S, START, T5, S, 0};
    int32_t n = 1;
    uint8_t end = 0;
    EXPECT_EQ(ForwardBoundaryLevel(k.data(), 6, n, end, sc), 0);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(sc.current_tag, 5);
    const std::vector<uint16_t> k2 = {S, SECT, P};
    n = 2;
    uint8_t start = 0;
    EXPECT_EQ(BackwardBoundaryLevel(k2.data(), n, start, sc), 5);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(n, 0);
  }
  for (uint16_t code = 0; code < 32; ++code) {
    const uint8_t expect = code == 15 ? 2 : code == 17 ? 3 : code == 19 ? 4 : code == 21 ? 5 : 0;
    EXPECT_EQ(MarkerCodeToLevel(static_cast<uint16_t>(0x8800 + code)), expect) << code;
  }
}

// Random kinds: every walk stays inside the array and stops where its
// definition says, checked from the kinds themselves.
TEST(LineCapture, WalksStayInBoundsOnRandomKinds) {
  std::mt19937 rng(7);
  const uint16_t palette[] = {L, D, A, P, S, C, T3, T5, B, SENT, PARA, SECT, START, 0x0400, 0x0220};
  auto level_of = [](uint16_t k) -> uint8_t {
    if (IsMarkerKind(k)) return MarkerCodeToLevel(k);
    if (IsTagKind(k)) return 0;
    return (k & 0x10) ? 1 : 0;
  };
  for (int round = 0; round < 3000; ++round) {
    const int32_t len = 1 + static_cast<int32_t>(rng() % 20);
    std::vector<uint16_t> k(static_cast<size_t>(len));
    for (auto& x : k) x = palette[rng() % std::size(palette)];
    const int32_t start = static_cast<int32_t>(rng() % len);
    TCaptureScratch sc;
    int32_t tags = 0;

    int32_t n = start;
    const int32_t fwd = CountForwardOverWordKinds(k.data(), len, n, tags);
    ASSERT_GE(n, start);
    ASSERT_LE(n, len);
    EXPECT_EQ(fwd, n - start);
    for (int32_t i = start; i < n; ++i) EXPECT_TRUE(IsWordKind(k[i]) || IsTagKind(k[i]));
    if (n < len) {
      EXPECT_FALSE((IsWordKind(k[n]) || IsTagKind(k[n])) && !IsMarkerKind(k[n]));
    }

    n = start;
    const int32_t back = CountBackOverWordKinds(k.data(), n, tags, sc);
    ASSERT_GE(n, -1);
    ASSERT_LE(n, start);
    EXPECT_EQ(back + tags, start - n);
    for (int32_t i = n + 1; i <= start; ++i) EXPECT_TRUE(IsWordKind(k[i]) || IsTagKind(k[i]));

    n = start;
    uint8_t at_end = 0;
    const uint8_t fl = ForwardBoundaryLevel(k.data(), len, n, at_end, sc);
    ASSERT_GE(n, start);
    ASSERT_LE(n, len);
    uint8_t want = 0;
    for (int32_t i = start; i < n; ++i) {
      EXPECT_FALSE(IsWordKind(k[i]) && !IsMarkerKind(k[i]) && !IsTagKind(k[i]));
      want = std::max(want, level_of(k[i]));
    }
    EXPECT_EQ(fl, want);
    EXPECT_EQ(at_end == 1, n == len);

    n = start;
    uint8_t at_start = 0;
    const uint8_t bl = BackwardBoundaryLevel(k.data(), n, at_start, sc);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, start);
    want = 0;
    const int32_t last = at_start ? n : n + 1;  // the word that stopped it is not in the gap
    for (int32_t i = last; i <= start; ++i) want = std::max(want, level_of(k[i]));
    EXPECT_EQ(bl, want);
    if (!at_start) {
      EXPECT_TRUE(IsWordKind(k[n]) && !IsMarkerKind(k[n]) && !IsTagKind(k[n]));
    }
    if (HasFailure()) break;
  }
}

// Real text: walking a passage word by word gives the words of a simple
// tokenizer (runs of letters and digits) and the boundaries it sees between
// them (a sentence-end marker after each full stop, punctuation otherwise).
std::string RealText() {
  std::string text;
  if (FILE* p = popen("bible -f Gen1:1-Gen4:26 2>/dev/null", "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  if (text.size() < 1000)
    text =
        "In the beginning God created the heaven and the earth. And the earth was without form, and void; "
        "and darkness was upon the face of the deep. And the Spirit of God moved upon the face of the "
        "waters. "
        "And God said, Let there be light: and there was light. 1:5 And God called the light Day.";
  return text;
}

TEST(LineCapture, WalkingRealTextMatchesATokenizer) {
  const std::string raw = RealText();
  // Text with a sentence-end marker character after every full stop.
  std::u16string text;
  std::vector<uint16_t> kinds;
  for (unsigned char c : raw) {
    text.push_back(c);
    kinds.push_back(0);
    if (c == '.') {
      text.push_back(u' ');
      kinds.push_back(0);
    }
  }
  platform::CharTypes(text.data(), text.size(), kinds.data());
  for (size_t i = 0; i < text.size(); ++i)
    if (i > 0 && text[i - 1] == u'.' && text[i] == u' ') kinds[i] = SENT;
  kinds.push_back(0);
  const int32_t len = static_cast<int32_t>(text.size());

  // The reference: ASCII runs of letters and digits, and per gap its level.
  std::vector<std::string> words;
  std::vector<int> levels;  // level of the gap after each word
  {
    size_t i = 0;
    while (i < raw.size()) {
      while (i < raw.size() && !std::isalnum(static_cast<unsigned char>(raw[i]))) ++i;
      if (i >= raw.size()) break;
      size_t j = i;
      while (j < raw.size() && std::isalnum(static_cast<unsigned char>(raw[j]))) ++j;
      words.push_back(raw.substr(i, j - i));
      int level = 0;
      size_t g = j;
      while (g < raw.size() && !std::isalnum(static_cast<unsigned char>(raw[g]))) {
        if (raw[g] == '.')
          level = 2;
        else if (std::ispunct(static_cast<unsigned char>(raw[g])))
          level = std::max(level, 1);
        ++g;
      }
      levels.push_back(level);
      i = j;
    }
  }
  ASSERT_GT(words.size(), 50u);

  // Forwards.
  TCaptureScratch sc;
  std::vector<std::string> got;
  std::vector<int> got_levels;
  int32_t n = 0;
  uint8_t at_end = 0;
  ForwardBoundaryLevel(kinds.data(), len, n, at_end, sc);
  while (!at_end) {
    int32_t tags = 0;
    const int32_t from = n;
    CountForwardOverWordKinds(kinds.data(), len, n, tags);
    std::string w;
    for (int32_t i = from; i < n; ++i) w.push_back(static_cast<char>(text[static_cast<size_t>(i)]));
    got.push_back(w);
    got_levels.push_back(ForwardBoundaryLevel(kinds.data(), len, n, at_end, sc));
  }
  EXPECT_EQ(got, words);
  EXPECT_EQ(got_levels, levels);

  // Backwards, from the last character.
  std::vector<std::string> back;
  n = len - 1;
  uint8_t at_start = 0;
  BackwardBoundaryLevel(kinds.data(), n, at_start, sc);
  while (n >= 0 && IsWordKind(kinds[static_cast<size_t>(n)])) {
    int32_t tags = 0;
    const int32_t to = n;
    CountBackOverWordKinds(kinds.data(), n, tags, sc);
    std::string w;
    for (int32_t i = n + 1; i <= to; ++i) w.push_back(static_cast<char>(text[static_cast<size_t>(i)]));
    back.push_back(w);
    if (n < 0) break;
    at_start = 0;
    BackwardBoundaryLevel(kinds.data(), n, at_start, sc);
    if (at_start && !IsWordKind(kinds[0])) break;
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, words);
}

}  // namespace
}  // namespace cv
