// Tests of the library's export, loaded the way a host program loads it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using CardinalToUnicodeNameFn = void (*)(uint32_t, char16_t*);

constexpr std::size_t kClearedUnits = 101;
// Room beyond the 101 units the export may touch, to catch writes past them.
constexpr std::size_t kBufferUnits = 128;
constexpr char16_t kSentinel = 0xABCD;

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Code point -> Name field of every line of the character data.
std::map<uint32_t, std::u16string> ReadNames() {
  std::ifstream in(CV_UNICODE_DATA_FILE);
  std::map<uint32_t, std::u16string> names;
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(';');
    const auto b = line.find(';', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    names[static_cast<uint32_t>(std::stoul(line.substr(0, a), nullptr, 16))] =
        Widen(line.substr(a + 1, b - a - 1));
  }
  return names;
}

class UnicodeNamesExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = dlopen(CV_LIB_DIR "/libCV8UnicodeNames.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    name_ = reinterpret_cast<CardinalToUnicodeNameFn>(dlsym(handle_, "CardinalToUnicodeName"));
    ASSERT_NE(name_, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    name_ = nullptr;
  }

  // Calls the export on `buffer` and returns what a problem with the buffer
  // contract looks like ("" when the buffer holds `expected`, then zeros up to
  // unit 101, and is untouched beyond).
  static std::string CallAndCheck(uint32_t code_point, std::array<char16_t, kBufferUnits>& buffer,
                                  const std::u16string& expected) {
    name_(code_point, buffer.data());
    std::u16string got;
    for (std::size_t i = 0; i < kClearedUnits && buffer[i] != 0; ++i) got.push_back(buffer[i]);
    char where[32];
    std::snprintf(where, sizeof where, "0x%X: ", static_cast<unsigned>(code_point));
    if (got != expected)
      return where + ("got \"" + Narrow(got) + "\", expected \"" + Narrow(expected) + "\"");
    for (std::size_t i = got.size(); i < kClearedUnits; ++i)
      if (buffer[i] != 0) return where + ("unit " + std::to_string(i) + " not cleared");
    for (std::size_t i = kClearedUnits; i < kBufferUnits; ++i)
      if (buffer[i] != kSentinel) return where + ("unit " + std::to_string(i) + " written");
    return "";
  }

  static std::u16string Name(uint32_t code_point) {
    std::array<char16_t, kBufferUnits> buffer{};
    name_(code_point, buffer.data());
    return std::u16string(buffer.data());
  }

  static inline void* handle_ = nullptr;
  static inline CardinalToUnicodeNameFn name_ = nullptr;
};

// Every code point, and values beyond the code space, against the data file:
// its Name field where it has a line, "unknown" elsewhere. The buffer arrives
// holding either junk or the previous call's name, and must always leave as
// the name followed by zeros up to unit 101, with nothing written beyond.
TEST_F(UnicodeNamesExportTest, EveryCodePointMatchesTheDataFile) {
  const auto names = ReadNames();
  ASSERT_EQ(names.size(), 17720u);

  std::vector<uint32_t> values;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) values.push_back(cp);
  for (uint32_t cp : {0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) values.push_back(cp);

  const std::u16string unknown = u"unknown";
  std::array<char16_t, kBufferUnits> buffer;
  buffer.fill(kSentinel);
  std::vector<std::string> failures;
  for (uint32_t cp : values) {
    if (cp % 2 == 0) std::fill(buffer.begin(), buffer.begin() + kClearedUnits, u'#');
    const auto it = names.find(cp);
    const std::u16string& expected = it != names.end() ? it->second : unknown;
    std::string problem = CallAndCheck(cp, buffer, expected);
    if (!problem.empty() && failures.size() < 20) failures.push_back(std::move(problem));
  }
  for (const auto& failure : failures) ADD_FAILURE() << failure;
}

// Names written out here rather than read from the data file: the boundaries
// of every name table, the ends of the ranges listed only by their first and
// last lines, the longest names, and awkward words.
TEST_F(UnicodeNamesExportTest, KnownNames) {
  const std::vector<std::pair<uint32_t, std::u16string>> cases = {
      // first and last line of each name table
      {0x0000, u"<control>"},
      {0x0410, u"CYRILLIC CAPITAL LETTER A"},
      {0x0411, u"CYRILLIC CAPITAL LETTER BE"},
      {0x09A5, u"BENGALI LETTER THA"},
      {0x09A6, u"BENGALI LETTER DA"},
      {0x0FBC, u"TIBETAN SUBJOINED LETTER FIXED-FORM RA"},
      {0x0FBE, u"TIBETAN KU RU KHA"},
      {0x148A, u"CANADIAN SYLLABICS CAAI"},
      {0x148B, u"CANADIAN SYLLABICS CI"},
      {0x1955, u"TAI LE LETTER YA"},
      {0x1956, u"TAI LE LETTER TA"},
      {0x202F, u"NARROW NO-BREAK SPACE"},
      {0x2030, u"PER MILLE SIGN"},
      {0x24C2, u"CIRCLED LATIN CAPITAL LETTER M"},
      {0x24C3, u"CIRCLED LATIN CAPITAL LETTER N"},
      {0x292D, u"SOUTH EAST ARROW CROSSING NORTH EAST ARROW"},
      {0x292E, u"NORTH EAST ARROW CROSSING SOUTH EAST ARROW"},
      {0x2EE8, u"CJK RADICAL SIMPLIFIED WHEAT"},
      {0x2EE9, u"CJK RADICAL SIMPLIFIED YELLOW"},
      {0x3355, u"SQUARE REMU"},
      {0x3356, u"SQUARE RENTOGEN"},
      {0xA311, u"YI SYLLABLE SAX"},
      {0xA312, u"YI SYLLABLE SA"},
      {0xFAC9, u"CJK COMPATIBILITY IDEOGRAPH-FAC9"},
      {0xFACA, u"CJK COMPATIBILITY IDEOGRAPH-FACA"},
      {0xFF7E, u"HALFWIDTH KATAKANA LETTER SE"},
      {0xFF7F, u"HALFWIDTH KATAKANA LETTER SO"},
      {0x12076, u"CUNEIFORM SIGN DIM2"},
      {0x12077, u"CUNEIFORM SIGN DIN"},
      {0x1D0A0, u"BYZANTINE MUSICAL SYMBOL AGOGI GORGOTERI"},
      {0x1D0A1, u"BYZANTINE MUSICAL SYMBOL AGOGI POLI GORGI"},
      {0x1D638, u"MATHEMATICAL SANS-SERIF ITALIC SMALL W"},
      {0x1D639, u"MATHEMATICAL SANS-SERIF ITALIC SMALL X"},
      {0xE003B, u"TAG SEMICOLON"},
      {0xE003C, u"TAG LESS-THAN SIGN"},
      {0x10FFFD, u"<Plane 16 Private Use, Last>"},
      // gaps between tables
      {0x0FBD, u"unknown"},
      // ranges listed by their first and last lines only: the ends keep
      // their mixed case, the code points between are unnamed
      {0x3400, u"<CJK Ideograph Extension A, First>"},
      {0x3401, u"unknown"},
      {0x4DB5, u"<CJK Ideograph Extension A, Last>"},
      {0x4E00, u"<CJK Ideograph, First>"},
      {0x9FBB, u"<CJK Ideograph, Last>"},
      {0x9FBC, u"unknown"},  // assigned after 5.0
      {0xAC00, u"<Hangul Syllable, First>"},
      {0xAC01, u"unknown"},
      {0xD7A3, u"<Hangul Syllable, Last>"},
      {0xD800, u"<Non Private Use High Surrogate, First>"},
      {0xDB7F, u"<Non Private Use High Surrogate, Last>"},
      {0xDB80, u"<Private Use High Surrogate, First>"},
      {0xDBFF, u"<Private Use High Surrogate, Last>"},
      {0xDC00, u"<Low Surrogate, First>"},
      {0xDFFF, u"<Low Surrogate, Last>"},
      {0xE000, u"<Private Use, First>"},
      {0xF8FF, u"<Private Use, Last>"},
      {0x20000, u"<CJK Ideograph Extension B, First>"},
      {0x20001, u"unknown"},
      {0x2A6D6, u"<CJK Ideograph Extension B, Last>"},
      {0xF0000, u"<Plane 15 Private Use, First>"},
      {0xF0001, u"unknown"},
      {0xFFFFD, u"<Plane 15 Private Use, Last>"},
      {0x100000, u"<Plane 16 Private Use, First>"},
      {0x10FFFE, u"unknown"},
      {0x10FFFF, u"unknown"},
      // the five 13-word names, the longest 83 characters
      {0x0753, u"ARABIC LETTER BEH WITH THREE DOTS POINTING UPWARDS BELOW AND TWO DOTS ABOVE"},
      {0xFBF9, u"ARABIC LIGATURE UIGHUR KIRGHIZ YEH WITH HAMZA ABOVE WITH ALEF MAKSURA ISOLATED FORM"},
      {0xFBFA, u"ARABIC LIGATURE UIGHUR KIRGHIZ YEH WITH HAMZA ABOVE WITH ALEF MAKSURA FINAL FORM"},
      {0xFBFB, u"ARABIC LIGATURE UIGHUR KIRGHIZ YEH WITH HAMZA ABOVE WITH ALEF MAKSURA INITIAL FORM"},
      {0x1203D, u"CUNEIFORM SIGN ASH OVER ASH OVER ASH CROSSING ASH OVER ASH OVER ASH"},
      // one-word names, repeated words, hyphens at a word's ends
      {0x0020, u"SPACE"},
      {0x0041, u"LATIN CAPITAL LETTER A"},
      {0x00A0, u"NO-BREAK SPACE"},
      {0x0600, u"ARABIC NUMBER SIGN"},
      {0x0E0B, u"THAI CHARACTER SO SO"},
      {0x0F60, u"TIBETAN LETTER -A"},
      {0x0F68, u"TIBETAN LETTER A"},
      {0x0F0A, u"TIBETAN MARK BKA- SHOG YIG MGO"},
      {0x11C4, u"HANGUL JONGSEONG KIYEOK-SIOS-KIYEOK"},
      {0xE0100, u"VARIATION SELECTOR-17"},
      {0xE01EF, u"VARIATION SELECTOR-256"},
      // 5.0 names, not later corrections; later assignments stay unnamed
      {0x0CDE, u"KANNADA LETTER FA"},
      {0x0E9D, u"LAO LETTER FO TAM"},
      {0x07C0, u"NKO DIGIT ZERO"},
      {0x0370, u"unknown"},
      {0x0378, u"unknown"},
      {0x0A51, u"unknown"},
      // beyond the code space
      {0x110000, u"unknown"},
      {0x7FFFFFFF, u"unknown"},
      {0x80000000, u"unknown"},
      {0xFFFFFFFF, u"unknown"},
  };
  for (const auto& [code_point, expected] : cases)
    EXPECT_EQ(Narrow(Name(code_point)), Narrow(expected)) << std::hex << "U+" << code_point;
}

TEST_F(UnicodeNamesExportTest, ControlCharactersAreNamedControl) {
  for (uint32_t cp = 0; cp <= 0xA0; ++cp) {
    const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    if (control)
      EXPECT_EQ(Narrow(Name(cp)), "<control>") << std::hex << "U+" << cp;
    else
      EXPECT_NE(Narrow(Name(cp)), "<control>") << std::hex << "U+" << cp;
  }
}

// A short name written over a long one leaves no trace of the long one.
TEST_F(UnicodeNamesExportTest, ShortNameOverLongNameClearsTheRest) {
  std::array<char16_t, kBufferUnits> buffer;
  buffer.fill(kSentinel);
  EXPECT_EQ(
      CallAndCheck(0xFBF9, buffer,
                   u"ARABIC LIGATURE UIGHUR KIRGHIZ YEH WITH HAMZA ABOVE WITH ALEF MAKSURA ISOLATED FORM"),
      "");
  EXPECT_EQ(CallAndCheck(0x0020, buffer, u"SPACE"), "");
  EXPECT_EQ(CallAndCheck(0x0378, buffer, u"unknown"), "");
}

// The library keeps no state: concurrent callers each get their own answers.
TEST_F(UnicodeNamesExportTest, ConcurrentCallsAgreeWithSequentialOnes) {
  constexpr uint32_t kEnd = 0x20000;
  std::vector<std::u16string> sequential(kEnd);
  for (uint32_t cp = 0; cp < kEnd; ++cp) sequential[cp] = Name(cp);

  constexpr unsigned kThreads = 4;
  std::vector<std::size_t> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Every thread walks the whole range, from a different start.
      for (uint32_t i = 0; i < kEnd; ++i) {
        const uint32_t cp = (i + t * (kEnd / kThreads)) % kEnd;
        if (Name(cp) != sequential[cp]) ++mismatches[t];
      }
    });
  for (auto& thread : threads) thread.join();
  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
