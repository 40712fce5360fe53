#include "runtime/word_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/char_types.h"

namespace rt {
namespace {

// Kinds written one character each, independent of the character tables:
// a letter, d digit, ' C1_DEFINED alone (an allowed character inside a word),
// space a blank, . punctuation, b blanked, t a keep-list tag character (tag 3),
// u a keep-list tag character of tag 5, | a sentence-end marker, _ the
// skipped marker 0x8800.
std::vector<uint16_t> Kinds(const std::string& s) {
  using namespace platform;
  std::vector<uint16_t> k;
  for (char c : s) {
    switch (c) {
      case 'a':
        k.push_back(C1_DEFINED | C1_ALPHA | C1_LOWER);
        break;
      case 'd':
        k.push_back(C1_DEFINED | C1_DIGIT);
        break;
      case '\'':
        k.push_back(C1_DEFINED);
        break;
      case ' ':
        k.push_back(C1_DEFINED | C1_SPACE | C1_BLANK);
        break;
      case '.':
        k.push_back(C1_DEFINED | C1_PUNCT);
        break;
      case 'b':
        k.push_back(0x0800);
        break;
      case 't':
        k.push_back(0x0803);
        break;
      case 'u':
        k.push_back(0x0805);
        break;
      case '|':
        k.push_back(0x8800 + 15);
        break;
      case '_':
        k.push_back(0x8800);
        break;
      default:
        ADD_FAILURE() << "kind letter " << c;
        break;
    }
  }
  return k;
}

// The tokens as "core" spans with their numbers, tags and end marks, written
// as [from,to) tN #(number) p(punctuation after) mM (marker).
std::string Describe(const std::string& s) {
  const std::vector<uint16_t> k = Kinds(s);
  std::string out;
  int64_t p = 0;
  const int64_t n = static_cast<int64_t>(k.size());
  while (p < n) {
    TScannedToken tok;
    ScanToken(k.data(), n, p, tok);
    if (tok.start >= 0) {
      out += "[" + std::to_string(tok.core_from) + "," + std::to_string(tok.core_to) + ")";
      if (tok.tag_number) out += "t" + std::to_string(tok.tag_number);
      if (tok.digit) out += "#";
      if (tok.punct_after) out += "p";
    }
    if (tok.marker) out += "m" + std::to_string(tok.marker);
    out += ' ';
  }
  return out;
}

TEST(WordScanner, CutsTokensAsATable) {
  struct Case {
    const char* kinds;
    const char* tokens;
  } cases[] = {
      {"aaa aa", "[0,3) [4,6) "},
      {"  aa.  ", "[2,4)p "},
      {"a'a", "[0,3) "},             // an allowed character inside a word joins it
      {"'aa", "[1,3) "},             // ... but never starts one
      {"ad.d", "[0,2)#p [3,4)# "},   // a digit makes a number
      {"aa|aa", "[0,2)m15 [3,5) "},  // a marker ends a word and is reported with it
      {"|aa", "m15 [1,3) "},
      {"a_a", "[0,1) [2,3) "},  // the skipped marker still ends the word
      {"_aa", "[1,3) "},
      {"aabbaa a", "[0,2) [7,8) "},       // the part past a blanked character is no word
      {"bbaa", "[2,4) "},                 // blanked characters before a word are skipped
      {"tttaa ttt", "[3,5)t3 [9,9)t3 "},  // tag characters at the start are the tag
      {"aattt", "[0,2) "},                // after the word they are cut off, no tag
      {"aatta", "[0,5) "},                // inside the word they stay in it, no tag
      {"uuaattt", "[2,4)t5 "},            // the tag at the start is the word's
      {"aatbba", "[0,2) "},
      {"", ""},
      {"  .. ", ""},
  };
  for (const Case& c : cases) {
    std::string got = Describe(c.kinds);
    // Positions with nothing to report add a blank each; keep the tokens only.
    std::string squeezed;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != ' ' || (i > 0 && got[i - 1] != ' ')) squeezed += got[i];
    EXPECT_EQ(squeezed, c.tokens) << "kinds \"" << c.kinds << "\"";
  }
}

// Boundaries a hit may not use: strictly inside a token and not at its word's
// start or end. Checked against the tokens themselves, at every boundary.
TEST(WordScanner, BoundaryInsideWordAgreesWithTheTokens) {
  const std::string texts[] = {"aa a'a ad.dd aabbaa bb tttaatt aa", "aatbbaa.aa|a_aa 'aa aa' uuaa", "a",
                               "bbbb", "ttaabtaa"};
  for (const std::string& s : texts) {
    const std::vector<uint16_t> k = Kinds(s);
    const size_t n = k.size();
    std::vector<int> allowed(n + 1, 1);
    int64_t p = 0;
    while (p < static_cast<int64_t>(n)) {
      TScannedToken tok;
      ScanToken(k.data(), static_cast<int64_t>(n), p, tok);
      if (tok.start < 0) continue;
      for (int64_t b = tok.start + 1; b < tok.end; ++b)
        if (b != tok.core_from && b != tok.core_to) allowed[static_cast<size_t>(b)] = 0;
    }
    for (size_t b = 0; b <= n; ++b)
      EXPECT_EQ(ScanBoundaryInsideWord(k.data(), n, b), allowed[b] == 0) << s << " at " << b;
  }
}

}  // namespace
}  // namespace rt
