#include "platform/char_types.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf.h"

namespace platform {
namespace {

struct TypeCase {
  char16_t c;
  uint16_t bits;
  const char* what;
};

TEST(CharTypes, TableOfCharacters) {
  constexpr uint16_t kUpperHex = C1_UPPER | C1_XDIGIT | C1_ALPHA | C1_DEFINED;
  constexpr uint16_t kLowerHex = C1_LOWER | C1_XDIGIT | C1_ALPHA | C1_DEFINED;
  const TypeCase cases[] = {
      {u'A', kUpperHex, "A"},
      {u'f', kLowerHex, "f"},
      {u'g', C1_LOWER | C1_ALPHA | C1_DEFINED, "g"},
      {u'Z', C1_UPPER | C1_ALPHA | C1_DEFINED, "Z"},
      {u'0', C1_DIGIT | C1_XDIGIT | C1_DEFINED, "0"},
      {u'9', C1_DIGIT | C1_XDIGIT | C1_DEFINED, "9"},
      {u' ', C1_SPACE | C1_BLANK | C1_DEFINED, "space"},
      {u'\t', C1_SPACE | C1_CNTRL | C1_BLANK | C1_DEFINED, "tab"},
      {u'\n', C1_SPACE | C1_CNTRL | C1_DEFINED, "line feed"},
      {u'\r', C1_SPACE | C1_CNTRL | C1_DEFINED, "carriage return"},
      {0x0000, C1_CNTRL | C1_DEFINED, "NUL"},
      {0x007F, C1_CNTRL | C1_DEFINED, "DEL"},
      {u'!', C1_PUNCT | C1_DEFINED, "!"},
      {u'-', C1_PUNCT | C1_DEFINED, "hyphen-minus"},
      {u'$', C1_PUNCT | C1_DEFINED, "dollar"},
      {u'+', C1_PUNCT | C1_DEFINED, "plus"},
      {0x00E9, C1_LOWER | C1_ALPHA | C1_DEFINED, "e acute"},
      {0x00C9, C1_UPPER | C1_ALPHA | C1_DEFINED, "E acute"},
      {0x00DF, C1_LOWER | C1_ALPHA | C1_DEFINED, "sharp s"},
      {0x00A0, C1_SPACE | C1_BLANK | C1_DEFINED, "NBSP"},
      {0x00AD, C1_PUNCT | C1_DEFINED, "soft hyphen"},
      {0x00B2, C1_PUNCT | C1_DEFINED, "superscript two"},
      {0x00AB, C1_PUNCT | C1_DEFINED, "left guillemet"},
      {0x0627, C1_ALPHA | C1_DEFINED, "Arabic alef"},
      {0x0661, C1_DIGIT | C1_DEFINED, "Arabic-Indic one"},
      {0x064E, C1_ALPHA | C1_DEFINED, "Arabic fatha (mark)"},
      {0x060C, C1_PUNCT | C1_DEFINED, "Arabic comma"},
      {0x05D0, C1_ALPHA | C1_DEFINED, "Hebrew alef"},
      {0x0416, C1_UPPER | C1_ALPHA | C1_DEFINED, "Cyrillic Zhe"},
      {0x03B1, C1_LOWER | C1_ALPHA | C1_DEFINED, "Greek alpha"},
      {0x4E2D, C1_ALPHA | C1_DEFINED, "CJK ideograph"},
      {0x3042, C1_ALPHA | C1_DEFINED, "hiragana a"},
      {0x3000, C1_SPACE | C1_BLANK | C1_DEFINED, "ideographic space"},
      {0x3002, C1_PUNCT | C1_DEFINED, "ideographic full stop"},
      {0xAC00, C1_ALPHA | C1_DEFINED, "Hangul syllable"},
      {0x0301, C1_ALPHA | C1_DEFINED, "combining acute"},
      {0x093E, C1_ALPHA | C1_DEFINED, "Devanagari vowel sign aa"},
      {0x20DD, C1_ALPHA | C1_DEFINED, "combining enclosing circle"},
      {0x0E31, C1_ALPHA | C1_DEFINED, "Thai mai han-akat"},
      {0x200D, C1_CNTRL | C1_DEFINED, "ZWJ"},
      {0x200C, C1_CNTRL | C1_DEFINED, "ZWNJ"},
      {0xFEFF, C1_CNTRL | C1_DEFINED, "BOM"},
      {0x2028, C1_SPACE | C1_DEFINED, "line separator"},
      {0x2160, C1_UPPER | C1_ALPHA | C1_DEFINED, "Roman numeral one"},
      {0x01C5, C1_UPPER | C1_ALPHA | C1_DEFINED, "titlecase Dz"},
      {0xD800, C1_DEFINED, "lead surrogate"},
      {0xDC00, C1_DEFINED, "trail surrogate"},
      {0xE000, C1_DEFINED, "private use"},
      {0xFF21, kUpperHex, "full-width A"},
      {0xFF10, C1_DIGIT | C1_XDIGIT | C1_DEFINED, "full-width 0"},
      {0x0378, 0, "unassigned"},
      {0xFFFF, 0, "noncharacter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharType(c.c), c.bits) << c.what << " U+" << std::hex << static_cast<int>(c.c);
  }
}

TEST(CharTypes, BulkFormMatchesTableAndJoinsSurrogatePairs) {
  // "é" decomposed, NBSP, a CJK Extension B letter (U+20000), a lone lead
  // surrogate before a letter, and a lone trail surrogate at the end.
  const std::u16string text = u"e\u0301\u00A0\U00020000x\xD800y\xDC00";
  std::vector<uint16_t> kinds(text.size() + 2, 0xFFFF);
  CharTypes(text.data(), text.size(), kinds.data());
  const uint16_t expected[] = {
      C1_LOWER | C1_XDIGIT | C1_ALPHA | C1_DEFINED,
      C1_ALPHA | C1_DEFINED,
      C1_SPACE | C1_BLANK | C1_DEFINED,
      C1_ALPHA | C1_DEFINED,
      C1_ALPHA | C1_DEFINED,
      C1_LOWER | C1_ALPHA | C1_DEFINED,
      C1_DEFINED,
      C1_LOWER | C1_ALPHA | C1_DEFINED,
      C1_DEFINED,
  };
  ASSERT_EQ(text.size(), std::size(expected));
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(kinds[i], expected[i]) << "index " << i;
  EXPECT_EQ(kinds[text.size()], 0xFFFF) << "wrote past the end";
  EXPECT_EQ(CodePointType(0x1F600), C1_PUNCT | C1_DEFINED);  // emoji: a symbol
  EXPECT_EQ(CodePointType(0x110000), 0);
}

TEST(CharTypes, BulkFormMatchesTheOneByOneRuleOnRandomSurrogateMixes) {
  // Letters, spaces, lead and trail units in every order, a lead at the end.
  const char16_t units[] = {u'a',   u' ',   0x00E9, 0x4E00, 0xD800, 0xD840,
                            0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const size_t length = round % 13;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(units[(seed >> 16) % std::size(units)]);
    }
    std::vector<uint16_t> want(length), got(length + 1, 0xFFFF);
    for (size_t i = 0; i < length; ++i) {
      const char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        want[i] = want[i + 1] = CodePointType(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        ++i;
      } else {
        want[i] = CharType(c);
      }
    }
    CharTypes(text.data(), length, got.data());
    ASSERT_EQ(got[length], 0xFFFF) << "round " << round;
    got.pop_back();
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(CharTypes, TableIsBuiltOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<uint16_t> seen(8);
  for (int t = 0; t < 8; ++t) threads.emplace_back([t, &seen] { seen[t] = CharType(u'a'); });
  for (auto& th : threads) th.join();
  for (uint16_t s : seen) EXPECT_EQ(s, C1_LOWER | C1_XDIGIT | C1_ALPHA | C1_DEFINED);
}

TEST(CaseMapping, TheUpperCaseTableIsTheOneUnitMappingOfEveryUnit) {
  const char16_t* table = UpperCaseTable();
  for (uint32_t c = 0; c < 0x10000; ++c)
    ASSERT_EQ(table[c], ToUpperChar(static_cast<char16_t>(c))) << std::hex << c;
  // A text upper-cased in place: sharp s and the ligature keep one unit, surrogates stay as they are.
  std::u16string text = u"stra\u00DFe \uFB01n \u0101\u0436\u01C6 \U0001D41A x1";
  std::u16string want = text;
  for (auto& c : want) c = ToUpperChar(c);
  ToUpperChars(text.data(), text.size());
  EXPECT_EQ(text, want);
  EXPECT_EQ(text.substr(0, 6), u"STRA\u00DFE");
}

// Per language: Turkish and Azeri keep dotted and dotless i apart; every other
// language gets the shared table itself, the fast path of most texts.
TEST(CaseMapping, UpperCaseTableOfTheLanguage) {
  struct Case {
    uint32_t lcid;
    const char16_t* in;
    const char16_t* out;
    bool shared;
  };
  const Case cases[] = {
      {0x041F, u"ilik \u0131l\u0131k Irmak \u0130zmir \u00E7i\u011F \u015Fi\u015F",
       u"\u0130L\u0130K ILIK IRMAK \u0130ZM\u0130R \u00C7\u0130\u011E \u015E\u0130\u015E", false},
      {0x042C, u"bir \u0131\u015F\u0131q", u"B\u0130R I\u015EIQ", false},
      {0x082C, u"bir", u"B\u0130R", false},  // Azeri in Cyrillic: the same language's rule
      {0x0409, u"ilik \u0131l\u0131k", u"ILIK ILIK", true},
      {0x0407, u"stra\u00DFe ist", u"STRA\u00DFE IST", true},
      {0x0408, u"\u03B1\u03C3", u"\u0391\u03A3", true},
      {0, u"ilik", u"ILIK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lcid);
    const char16_t* table = UpperCaseTableFor(c.lcid);
    EXPECT_EQ(table == UpperCaseTable(), c.shared);
    std::u16string text = c.in;
    ToUpperChars(text.data(), text.size(), table);
    EXPECT_TRUE(text == c.out);
    EXPECT_EQ(table, UpperCaseTableFor(c.lcid));  // made once
  }
  // Apart from the two i's, the Turkish table is the shared one.
  const char16_t* tr = UpperCaseTableFor(0x041F);
  const char16_t* neutral = UpperCaseTable();
  int differ = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) differ += tr[c] != neutral[c];
  EXPECT_EQ(differ, 1);
  EXPECT_EQ(tr[u'i'], 0x0130);
  EXPECT_EQ(tr[0x0131], u'I');
}

// Long texts (7-bit stretches of every length with wider characters between,
// from any offset): upper-casing in place gives each unit's table entry, in
// the shared table and in the Turkish one, whose i is no plain ASCII mapping.
TEST(CaseMapping, LongTextsUpperCaseUnitByUnitThroughTheTable) {
  const std::u16string others = u"\u00E9\u0131\u0436\u00DF\u03C3\uFB01";
  std::mt19937 rng(5);
  std::u16string text;
  while (text.size() < 5000) {
    const size_t run = rng() % 40;
    for (size_t i = 0; i < run; ++i) text += static_cast<char16_t>(rng() % 0x80);
    text += others[rng() % others.size()];
  }
  for (const uint32_t lcid : {0x0409u, 0x041Fu}) {
    const char16_t* table = UpperCaseTableFor(lcid);
    for (const size_t from : {size_t{0}, size_t{1}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << std::hex << lcid << " from " << std::dec << from);
      std::u16string got = text, want = text;
      for (size_t i = from; i < want.size(); ++i) want[i] = table[want[i]];
      ToUpperChars(got.data() + from, got.size() - from, table);
      ASSERT_TRUE(got == want);
    }
  }
}

TEST(CaseMapping, CharactersAndLanguageAwareTexts) {
  EXPECT_EQ(ToUpperChar(u'a'), u'A');
  EXPECT_EQ(ToUpperChar(0x00E9), 0x00C9);
  EXPECT_EQ(ToLowerChar(0x0416), 0x0436);
  EXPECT_EQ(ToUpperChar(u'1'), u'1');
  EXPECT_EQ(ToUpperChar(0x00DF), 0x00DF);  // no one-unit upper case
  struct Case {
    std::u16string in;
    uint32_t lcid;
    bool upper;
    std::u16string out;
  };
  const Case cases[] = {
      {u"istanbul", 0x0409, true, u"ISTANBUL"},
      {u"istanbul", 0x041F, true, u"\u0130STANBUL"},  // Turkish dotted capital I
      {u"DIŞ", 0x041F, false, u"d\u0131\u015F"},      // Turkish dotless i
      {u"DIŞ", 0x0409, false, u"di\u015F"},
      {u"straße", 0x0407, true, u"STRASSE"},
      {u"ΑΣ", 0x0408, false, u"ας"},  // final sigma
      {u"", 0, true, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.upper ? ToUpper(c.in, c.lcid) : ToLower(c.in, c.lcid), c.out);
  }
}

TEST(Collation, ByLanguageWithAndWithoutCase) {
  struct Case {
    std::u16string a, b;
    uint32_t lcid;
    bool ignore_case;
    int sign;
  };
  const Case cases[] = {
      {u"apple", u"Banana", 0x0409, false, -1},  // not code-unit order
      {u"a", u"A", 0x0409, false, -1},           // lower case first
      {u"a", u"A", 0x0409, true, 0},
      {u"résumé", u"RESUME", 0x0409, true, 1},  // accents still count
      {u"resume", u"RESUME", 0x0409, true, 0},
      {u"\uFF21", u"a", 0x0409, true, 0},      // width is not told apart without case
      {u"co-op", u"coop", 0x0409, false, -1},  // the hyphen counts
      {u"ä", u"z", 0x0407, false, -1},         // German: ä with a
      {u"ä", u"z", 0x041D, false, 1},          // Swedish: ä after z
      {u"ch", u"d", 0x0405, false, 1},         // Czech: ch after h
      {u"ch", u"d", 0x0409, false, -1},
      {u"same", u"same", 0, false, 0},
      // The invariant language (the settings' default) collates as the root.
      {u"a", u"A", 0x007F, true, 0},
      {u"a", u"A", 0x007F, false, -1},
      {u"apple", u"Banana", 0x007F, false, -1},
      {u"zeta", u"Alpha", 0x007F, true, 1},
  };
  for (const auto& c : cases) {
    const int r = CompareText(c.a, c.b, c.lcid, c.ignore_case);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "lcid " << std::hex << c.lcid;
    const int back = CompareText(c.b, c.a, c.lcid, c.ignore_case);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// Texts of capitals alone are compared by their code units where the
// language leaves A-Z as the root orders them; languages that tailor them
// (Danish AA, Lithuanian Y, Czech and Slovak CH, Hungarian CS and DZ, Welsh LL,
// Croatian LJ and NJ, Estonian Z, Swedish W, and through single letters
// alone Hawaiian, whose vowels come before its consonants, and Frisian,
// whose Y goes with I) must still get their own order.
// Each answer is checked against the order of the collation's sort keys.
TEST(Collation, CapitalsCompareAsTheirLanguageOrdersThem) {
  const uint32_t lcids[] = {0,      0x0409, 0x0407, 0x0406, 0x0427, 0x0405, 0x041B, 0x040E, 0x0452, 0x041A,
                            0x0425, 0x041D, 0x040B, 0x040A, 0x041F, 0x0414, 0x0475, 0x0462, 0x007F};
  const char16_t letters[] = u"ACDEHIJKLNOSTUVWYZ";
  constexpr uint32_t kLetters = sizeof letters / sizeof letters[0] - 1;
  std::mt19937 rng(7);
  std::vector<std::u16string> words = {u"",   u"A",  u"AA", u"AB", u"Z",  u"CH", u"H",  u"I",  u"Y",
                                       u"J",  u"CS", u"D",  u"DZ", u"LL", u"LJ", u"NJ", u"W",  u"V",
                                       u"T",  u"S",  u"KA", u"OA", u"K",  u"O",  u"E",  u"U",  u"YJ",
                                       u"JY", u"IJ", u"IY", u"YI", u"JI", u"KO", u"OK", u"HA", u"EU"};
  while (words.size() < 400) {
    std::u16string w;
    for (uint32_t k = 0, n = 1 + rng() % 4; k < n; ++k) w += letters[rng() % kLetters];
    words.push_back(w);
  }
  for (const uint32_t lcid : lcids)
    for (const bool ignore_case : {true, false}) {
      std::vector<std::string> keys;
      for (const std::u16string& w : words) keys.push_back(CollationSortKey(w, lcid, ignore_case));
      int wrong = 0;
      for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = 0; j < words.size(); j += 7) {
          const int r = CompareText(words[i], words[j], lcid, ignore_case);
          const int k = keys[i].compare(keys[j]);
          if ((r > 0) - (r < 0) != (k > 0) - (k < 0) && ++wrong < 4)
            ADD_FAILURE() << "lcid " << std::hex << lcid << " ignore case " << ignore_case << ": "
                          << ToUtf8(words[i]) << " against " << ToUtf8(words[j]);
        }
      EXPECT_EQ(wrong, 0) << "lcid " << std::hex << lcid;
    }
}

TEST(Collation, ManyThreadsManyLanguages) {
  // German puts "ä" before "z", Swedish after: each thread must get its own
  // language's answer every time.
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      const uint32_t lcid = t % 2 == 0 ? 0x0407 : 0x041D;
      const int expected = t % 2 == 0 ? -1 : 1;
      for (int i = 0; i < 2000; ++i) {
        const int r = CompareText(u"\u00E4", u"z", lcid, i % 3 == 0);
        if ((r > 0) - (r < 0) != expected) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(Locales, LcidToNameCodePageAndUnicode) {
  struct Case {
    uint32_t lcid;
    const char16_t* name;
    uint32_t code_page;
    bool unicode;
  };
  const Case cases[] = {
      {0x0409, u"English", 1252, false},
      {0x0809, u"English", 1252, false},
      {0x0407, u"German", 1252, false},
      {0x0419, u"Russian", 1251, false},
      {0x0405, u"Czech", 1250, false},
      {0x0408, u"Greek", 1253, false},
      {0x041F, u"Turkish", 1254, false},
      {0x040D, u"Hebrew", 1255, false},
      {0x0401, u"Arabic", 1256, false},
      {0x0425, u"Estonian", 1257, false},
      {0x042A, u"Vietnamese", 1258, false},
      {0x041E, u"Thai", 874, false},
      {0x0411, u"Japanese", 932, true},
      {0x0804, u"Chinese", 936, true},
      {0x0404, u"Chinese", 950, true},
      {0x0412, u"Korean", 949, true},
      {0x0439, u"Hindi", 0, true},
      {0x0437, u"Georgian", 0, true},
      {0x081A, u"Serbian", 1250, false},
      {0x0C1A, u"Serbian", 1251, false},
      {0xFFFF, u"", 0, true},
      {0, u"", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lcid 0x" << std::hex << c.lcid);
    EXPECT_EQ(LanguageNameFromLCID(c.lcid), c.name);
    EXPECT_EQ(WindowsCodePageFromLCID(c.lcid), c.code_page);
    EXPECT_EQ(LanguageRequiresUnicode(c.lcid), c.unicode);
  }
  EXPECT_EQ(LanguageDisplayNameFromLCID(0x0807), u"German (Switzerland)");
  EXPECT_EQ(LocaleNameFromLCID(0x0409), "en_US");
  EXPECT_FALSE(LocaleNameFromLCID(SystemDefaultLCID()).empty());
}

}  // namespace
}  // namespace platform
