/*
 * Checks the kinds GetStringTypeExNT2000 gives for UTF-16, single-byte and multibyte text. It then
 * runs the allowed-character and number passes and reads words back off the kinds with a small
 * word loop. A reference copy of both passes, working one character at a time, is compared with
 * the real passes on thousands of random texts carrying random marks. IsWordKind is also compared
 * with the reference over every 16-bit value.
 */
#include "runtime/char_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/char_types.h"

namespace {

using platform::C1_ALPHA;
using platform::C1_DEFINED;

std::vector<uint16_t> Kinds(std::u16string_view text) {
  std::vector<uint16_t> kinds(text.size());
  // This is the wide path, where the language id is never read. EXPECT rather than ASSERT lets the
  // helper still return its vector.
  EXPECT_TRUE(rt::GetStringTypeExNT2000(true, 0x0409, rt::CT_CTYPE1, text.data(), text.size(), kinds.data()));
  return kinds;
}

// Words as the word loop reads them off the kinds.
std::vector<std::u16string> Words(std::u16string_view text, const std::vector<uint16_t>& kinds) {
  std::vector<std::u16string> words;
  std::u16string word;
  // The loop runs one past the end with kind 0, so a word that ends the text is still pushed.
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint16_t k = i < text.size() ? kinds[i] : 0;
    const bool starts = k < 0x800 && (k & C1_DEFINED) && (k & (C1_ALPHA | platform::C1_DIGIT));
    // A word opens only at a defined letter or digit, then goes on over any IsWordKind character.
    if (word.empty() ? starts : rt::IsWordKind(k)) {
      word.push_back(text[i]);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

TEST(CharKinds, WideKindsAreTheCharacterTypes) {
  const std::u16string text = u"Ab1 \u00E9,\U0001F600";
  std::vector<uint16_t> kinds(text.size());
  ASSERT_TRUE(rt::GetStringTypeExNT2000(true, 0x0409, rt::CT_CTYPE1, text.data(), text.size(), kinds.data()));
  // Only the six units before the emoji's surrogate pair are compared.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(kinds[i], platform::CharType(text[i])) << i;
  // Information type 2 is refused, and so is a null text with a non-zero length. A zero length
  // passes even with null pointers.
  EXPECT_FALSE(rt::GetStringTypeExNT2000(true, 0x0409, 2, text.data(), text.size(), kinds.data()));
  EXPECT_FALSE(rt::GetStringTypeExNT2000(true, 0x0409, rt::CT_CTYPE1, nullptr, 3, kinds.data()));
  EXPECT_TRUE(rt::GetStringTypeExNT2000(true, 0x0409, rt::CT_CTYPE1, nullptr, 0, nullptr));
}

TEST(CharKinds, EightBitKindsFollowTheLanguageCodePage) {
  // 0xE9 is e-acute in 1252 (English) and Cyrillic small "shcha" in 1251 (Russian);
  // 0xC0 is A-grave in 1252 and Cyrillic capital A in 1251: letters in both.
  const std::string bytes = "a\xE9\xC0 1.";
  std::vector<uint16_t> kinds(bytes.size());
  // The same bytes are typed under English and under Russian.
  for (uint32_t lcid : {0x0409u, 0x0419u}) {
    ASSERT_TRUE(
        rt::GetStringTypeExNT2000(false, lcid, rt::CT_CTYPE1, bytes.data(), bytes.size(), kinds.data()));
    EXPECT_EQ(kinds[0], platform::CharType(u'a'));
    EXPECT_EQ(kinds[1] & (C1_ALPHA | platform::C1_LOWER), C1_ALPHA | platform::C1_LOWER) << lcid;
    EXPECT_EQ(kinds[2] & (C1_ALPHA | platform::C1_UPPER), C1_ALPHA | platform::C1_UPPER) << lcid;
    EXPECT_EQ(kinds[3], platform::CharType(u' '));
    EXPECT_EQ(kinds[4], platform::CharType(u'1'));
    EXPECT_EQ(kinds[5], platform::CharType(u'.'));
  }
  // 0x98 is undefined in 1251 (Windows maps it to U+0098, a control) but the
  // small tilde in 1252.
  const std::string tilde = "\x98";
  uint16_t k = 0;
  ASSERT_TRUE(rt::GetStringTypeExNT2000(false, 0x0409, rt::CT_CTYPE1, tilde.data(), 1, &k));
  EXPECT_EQ(k, platform::CharType(u'\u02DC'));
  ASSERT_TRUE(rt::GetStringTypeExNT2000(false, 0x0419, rt::CT_CTYPE1, tilde.data(), 1, &k));
  EXPECT_EQ(k, platform::CharType(u'\u0098'));
  // Hindi has no ANSI code page: the system code page (1252 here) serves.
  ASSERT_TRUE(rt::GetStringTypeExNT2000(false, 0x0439, rt::CT_CTYPE1, tilde.data(), 1, &k));
  EXPECT_EQ(k, platform::CharType(u'\u02DC'));
}

TEST(CharKinds, EightBitMultiByteGivesEachByteItsCharactersKind) {
  // Japanese (code page 932): "A" then HIRAGANA LETTER A (82 A0) then "1".
  const std::string bytes =
      "A\x82\xA0"
      "1";
  std::vector<uint16_t> kinds(bytes.size());
  ASSERT_TRUE(
      rt::GetStringTypeExNT2000(false, 0x0411, rt::CT_CTYPE1, bytes.data(), bytes.size(), kinds.data()));
  EXPECT_EQ(kinds[1], platform::CharType(u'\u3042'));
  EXPECT_EQ(kinds[2], platform::CharType(u'\u3042'));
  EXPECT_EQ(kinds[3], platform::CharType(u'1'));
}

// One allowed-character case: the text, the allowed set, the left and right switches, and the
// words expected.
struct MiddleCase {
  std::u16string text;
  std::u16string allowed;
  uint8_t left, right;
  std::vector<std::u16string> words;
};

TEST(CharKinds, AllowedCharactersInsideAndAtTheEdgesOfWords) {
  // In "'a'" with both switches on, the left apostrophe starts the word and the right one ends it.
  // In "a ' b", the lone apostrophe has no word before it and no letter after it, so it joins
  // nothing. The empty set returns early and leaves "don't" split.
  const MiddleCase cases[] = {
      {u"don't stop", u"'", 0, 0, {u"don't", u"stop"}},
      {u"rock'n'roll", u"'", 0, 0, {u"rock'n'roll"}},
      {u"e-mail me", u"-", 0, 0, {u"e-mail", u"me"}},
      {u"yes--no", u"-", 0, 0, {u"yes", u"no"}},
      {u"dogs' 'tis", u"'", 0, 0, {u"dogs", u"tis"}},
      {u"dogs' 'tis", u"'", 1, 0, {u"dogs", u"'tis"}},
      {u"dogs' 'tis", u"'", 0, 1, {u"dogs'", u"tis"}},
      {u"'a'", u"'", 1, 1, {u"'a'"}},
      {u"a ' b", u"'", 1, 1, {u"a", u"b"}},
      {u"it\u2019s", rt::CheckForCurlyApostrophes(u"'"), 0, 0, {u"it\u2019s"}},
      {u"don't", u"", 0, 0, {u"don", u"t"}},
  };
  for (const MiddleCase& c : cases) {
    std::vector<uint16_t> kinds = Kinds(c.text);
    // No before is given, so text[0]'s left neighbour has kind 0 and is not allowed.
    rt::HandleMiddleChars(c.text.data(), kinds.data(), c.allowed, c.text.size(), true, c.left, c.right);
    EXPECT_EQ(Words(c.text, kinds), c.words) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(CharKinds, MarkedCharactersAreNeverJoined) {
  const std::u16string text = u"ab'cd";
  std::vector<uint16_t> kinds = Kinds(text);
  // A kind of 0x800 or more is skipped even with both switches on.
  kinds[2] = 0x800;  // blanked
  rt::HandleMiddleChars(text.data(), kinds.data(), u"'", text.size(), true, 1, 1);
  EXPECT_EQ(kinds[2], 0x800);
  kinds = Kinds(text);
  // The apostrophe has a word before it and a non-word mark after it; with the right switch off,
  // no rule applies.
  kinds[3] = 0x880F;  // a sentence end right after the apostrophe
  rt::HandleMiddleChars(text.data(), kinds.data(), u"'", text.size(), true, 0, 0);
  EXPECT_EQ(kinds[2], platform::CharType(u'\''));
}

TEST(CharKinds, EightBitAllowedCharactersInTheCodePage) {
  // U+00B7 MIDDLE DOT is byte 0xB7 in 1252 (Catalan "l·l").
  const std::string bytes = "col\xB7la";
  std::vector<uint16_t> kinds(bytes.size());
  ASSERT_TRUE(
      rt::GetStringTypeExNT2000(false, 0x0403, rt::CT_CTYPE1, bytes.data(), bytes.size(), kinds.data()));
  // The byte path, with an explicit code page: the middle dot encodes to a single byte, so it is
  // allowed, and with 'l' on both sides it becomes C1_DEFINED alone.
  rt::HandleMiddleChars(bytes.data(), kinds.data(), u"\u00B7", bytes.size(), false, 0, 0, 1252);
  EXPECT_EQ(kinds[3], C1_DEFINED);
}

TEST(CharKinds, NumbersJoinAcrossSeparatorsUnlessSwitchedOff) {
  // "end." has no digit after its '.'; in "5,x" the ',' is followed by a letter; in ",7" the ','
  // has a space before it. None of these join.
  const std::u16string text = u"3.14 1,000,000 end. 5,x ,7";
  std::vector<uint16_t> kinds = Kinds(text);
  rt::HandleMiddleCharsInNumbers(true, 0, text.data(), kinds.data(), text.size());
  EXPECT_EQ(Words(text, kinds),
            (std::vector<std::u16string>{u"3.14", u"1,000,000", u"end", u"5", u"x", u"7"}));
  kinds = Kinds(text);
  rt::HandleMiddleCharsInNumbers(true, 1, text.data(), kinds.data(), text.size());
  // With the switch on, no separator joins.
  EXPECT_EQ(Words(text, kinds).size(), 9u);  // 3 14 1 000 000 end 5 x 7
  const std::string bytes = "pi 3.14";
  std::vector<uint16_t> k8(bytes.size());
  ASSERT_TRUE(rt::GetStringTypeExNT2000(false, 0x0409, rt::CT_CTYPE1, bytes.data(), bytes.size(), k8.data()));
  // The byte path joins the '.' at index 4 between '3' and '1'.
  rt::HandleMiddleCharsInNumbers(false, 0, bytes.data(), k8.data(), bytes.size());
  EXPECT_EQ(k8[4], C1_DEFINED);
}

}  // namespace

// The allowed-character and number rules as first written (one character at
// a time, every neighbour judged through IsWordKind), kept here to pin the
// faster pass to the same results on random texts.
namespace {
namespace reference {

// Written apart from rt::IsWordKind so the final loop can check one against the other.
bool WordKind(uint16_t kind) {
  const bool letter_or_digit =
      kind < 0x800 && (kind & C1_DEFINED) && (kind & (C1_ALPHA | platform::C1_DIGIT));
  return letter_or_digit || kind == C1_DEFINED || (kind > 0x800 && kind < 0x1000);
}

bool LetterOrDigit(uint16_t kind) {
  return kind < 0x800 && (kind & C1_DEFINED) && (kind & (C1_ALPHA | platform::C1_DIGIT));
}

void MiddleChars(const char16_t* text, uint16_t* kinds, std::u16string_view allowables, size_t length,
                 uint8_t allow_at_left, uint8_t allow_at_right) {
  if (length == 0 || allowables.empty()) return;
  auto is_allowed = [&](size_t i) { return allowables.find(text[i]) != std::u16string_view::npos; };
  // prev takes each character's kind before any change, so a rewritten character is never seen as
  // its new kind.
  uint16_t prev = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint16_t here = kinds[i];
    const uint16_t next = i + 1 < length ? kinds[i + 1] : 0;
    if (here < 0x800 && !WordKind(here) && is_allowed(i)) {
      const bool word_before = WordKind(prev);
      const bool word_after = WordKind(next);
      const bool allowed_next = i + 1 < length && is_allowed(i + 1) && !WordKind(next);
      const bool allowed_prev = i > 0 && is_allowed(i - 1) && !WordKind(prev);
      if (!allowed_next && !allowed_prev) {
        if (word_before && word_after) {
          kinds[i] = C1_DEFINED;
        } else if (!word_before && allow_at_left && LetterOrDigit(next)) {
          kinds[i] = C1_ALPHA | C1_DEFINED;
        } else if (word_before && !word_after && allow_at_right) {
          kinds[i] = C1_DEFINED;
        }
      }
    }
    prev = here;
  }
}

void MiddleCharsInNumbers(uint8_t keep_apart, const char16_t* text, uint16_t* kinds, size_t length) {
  // A separator needs a neighbour on each side, so texts shorter than three are skipped and
  // position 0 is never checked.
  if (keep_apart || length < 3) return;
  auto digit = [](uint16_t k) { return k < 0x800 && (k & platform::C1_DIGIT) && (k & C1_DEFINED); };
  uint16_t prev = kinds[0];
  for (size_t i = 1; i + 1 < length; ++i) {
    const uint16_t here = kinds[i];
    const char16_t c = text[i];
    if ((c == u'.' || c == u',') && here < 0x800 && digit(prev) && digit(kinds[i + 1])) kinds[i] = C1_DEFINED;
    prev = here;
  }
}

}  // namespace reference
}  // namespace

TEST(CharKinds, AllowedCharacterAndNumberRulesMatchTheOneByOneRulesOnRandomTexts) {
  // Letters, digits, separators, allowed characters in and out of the Latin-1
  // range, marks and kept-tag kinds, drawn at random.
  const std::u16string alphabet = u"aZ9 .,'-\u2019\u00E9\u00A0\u3000\u0416!?\n";
  const std::u16string allowable_sets[] = {u"'-\u2019", u"'", u"\u2019\u00B7", u"-_."};
  const uint16_t marks[] = {0x800, 0x801, 0x900, 0xFFF, 0x1000, 0x1234, C1_DEFINED, C1_ALPHA | C1_DEFINED};
  uint32_t seed = 12345;
  // A linear congruential step gives values in [0, n). The fixed seed makes every failing round
  // reproducible.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 39, including the empty text.
    const size_t length = next(40);
    std::u16string text;
    for (size_t i = 0; i < length; ++i)
      text.push_back(alphabet[next(static_cast<uint32_t>(alphabet.size()))]);
    std::vector<uint16_t> kinds = Kinds(text);
    // About one kind in eight is replaced by a mark, a kept-tag kind or a plain word kind.
    for (auto& k : kinds)
      if (next(8) == 0) k = marks[next(8)];
    const std::u16string& allowables = allowable_sets[round % 4];
    const uint8_t left = static_cast<uint8_t>(next(2)), right = static_cast<uint8_t>(next(2));
    // About one round in four keeps separators apart.
    const uint8_t apart = static_cast<uint8_t>(next(4) == 0);
    // Both sides run the number pass and then the allowed pass on copies of the same kinds, so
    // their results can be compared whole.
    std::vector<uint16_t> want = kinds, got = kinds;
    reference::MiddleCharsInNumbers(apart, text.data(), want.data(), length);
    reference::MiddleChars(text.data(), want.data(), allowables, length, left, right);
    rt::HandleMiddleCharsInNumbers(true, apart, text.data(), got.data(), length);
    rt::HandleMiddleChars(text.data(), got.data(), allowables, length, true, left, right);
    ASSERT_EQ(got, want) << "round " << round;
  }
  // Every 16-bit kind is checked, covering the boundaries at 0x800, 0x801, 0xFFF and 0x1000.
  for (uint32_t k = 0; k < 0x10000; ++k)
    ASSERT_EQ(rt::IsWordKind(static_cast<uint16_t>(k)), reference::WordKind(static_cast<uint16_t>(k))) << k;
}
