#include "runtime/search_stats_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/char_types.h"
#include "runtime/word_scanner.h"

namespace rt {
namespace {

constexpr uint16_t kLetter = platform::C1_DEFINED | platform::C1_ALPHA | platform::C1_LOWER;
constexpr uint16_t kDigit = platform::C1_DEFINED | platform::C1_DIGIT;
constexpr uint16_t kSpace = platform::C1_DEFINED | platform::C1_SPACE | platform::C1_BLANK;
constexpr uint16_t kPunct = platform::C1_DEFINED | platform::C1_PUNCT;
constexpr uint16_t kAlone = platform::C1_DEFINED;  // allowed inside words, lone surrogates
constexpr uint16_t kBlanked = 0x0800;
constexpr uint16_t kTag = 0x0805;
constexpr uint16_t kSentenceEnd = 0x8800 + 15;
constexpr uint16_t kParagraphEnd = 0x8800 + 17;

// Kinds written as characters: a letter, 9 digit, space, . punctuation,
// ' defined alone, < blanked, t keep-list tag, | sentence end, P paragraph end.
std::vector<uint16_t> Kinds(const std::string& s) {
  std::vector<uint16_t> k;
  for (const char c : s) {
    switch (c) {
      case 'a':
        k.push_back(kLetter);
        break;
      case '9':
        k.push_back(kDigit);
        break;
      case ' ':
        k.push_back(kSpace);
        break;
      case '.':
        k.push_back(kPunct);
        break;
      case '\'':
        k.push_back(kAlone);
        break;
      case '<':
        k.push_back(kBlanked);
        break;
      case 't':
        k.push_back(kTag);
        break;
      case '|':
        k.push_back(kSentenceEnd);
        break;
      case 'P':
        k.push_back(kParagraphEnd);
        break;
      default:
        ADD_FAILURE() << "no kind for " << c;
    }
  }
  return k;
}

// Unit ends reported through the hooks: (unit, units before, words).
using Ends = std::vector<std::tuple<int, int32_t, int32_t>>;
TUnitEndHooks Recorder(Ends& ends) {
  auto hook = [&ends](int u) { return [&ends, u](int32_t c, int32_t v) { ends.emplace_back(u, c, v); }; };
  return {hook(0), hook(1), hook(3), hook(2)};
}

bool SameStats(const TSearchStatsRec& a, const TSearchStatsRec& b) {
  if (a.words != b.words) return false;
  for (int u = 0; u < 4; ++u)
    if (a.units[u] != b.units[u] || a.unit_start_words[u] != b.unit_start_words[u] ||
        a.unit_end_values[u] != b.unit_end_values[u])
      return false;
  return true;
}

// Hand-counted words before given positions: runs of letters and digits,
// with characters defined alone counting only after a word's first letter,
// blanked characters going on a word, tag-only tokens no word.
TEST(SearchStatsCounter, WordsBeforePositionsCountedByHand) {
  struct Case {
    std::string kinds;
    std::vector<std::pair<size_t, int32_t>> words_before;
  } cases[] = {
      {"aaaa aaaa aaaa 99 aaaa", {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {15, 3}, {22, 5}}},
      {"''''''''aaa''aa aa'''''''' aaaaaaa", {{8, 0}, {9, 1}, {13, 1}, {17, 2}, {28, 3}, {40, 3}}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.aaaaaaaaaaaaaaaaaaaa", {{1, 1}, {30, 1}, {31, 1}, {32, 2}}},
      {"aaaaaaa<aaaaaaa aa aaaaaaaaaaaaaaaaa", {{1, 1}, {16, 1}, {17, 2}, {19, 2}, {20, 3}}},
      {"        <<<<aaaa aaaaaaaa", {{12, 0}, {13, 1}, {18, 2}}},
      {"tttaaaa tttt aaa aaaaaaaaaa", {{3, 0}, {4, 1}, {13, 1}, {14, 2}, {30, 3}}},
      {"a'a'a'a'a'a'a'a'a'a 'a 'a", {{1, 1}, {19, 1}, {21, 1}, {22, 2}, {25, 3}}},
      {"aaaa aaaa|aaaa aaaa. aaaaP aaaa aaaa", {{9, 2}, {10, 2}, {11, 3}, {26, 5}, {28, 6}, {40, 7}}},
      {"9.9.9.9.9.9.9.9 aaaaaaaaaaaa", {{1, 1}, {3, 2}, {15, 8}, {17, 9}}},
      // Words and runs defined alone that go on past 64 characters.
      {std::string(62, ' ') + "aaaaaaaa aa", {{62, 0}, {63, 1}, {70, 1}, {71, 1}, {72, 2}}},
      {std::string(60, ' ') + "aaaa''''aaaa a", {{61, 1}, {69, 1}, {73, 1}, {74, 2}}},
  };
  for (const Case& c : cases) {
    // Blanks after the text, so that whole groups of kinds are read there.
    std::vector<uint16_t> k = Kinds(c.kinds);
    k.resize(k.size() + 128, kSpace);
    for (const auto& [at, expected] : c.words_before) {
      for (const bool by_token : {false, true}) {
        TSearchStatsCounter counter(k.data(), k.size(), nullptr, by_token);
        counter.AdvanceTo(at);
        EXPECT_EQ(counter.Stats().words, expected)
            << c.kinds << " at " << at << (by_token ? " by token" : "");
      }
    }
  }
}

// The positions of the words as the word scanner cuts them, one token at a
// time (each word at its first character).
std::vector<int64_t> ScannedWordStarts(const std::vector<uint16_t>& k) {
  std::vector<int64_t> starts;
  int64_t p = 0;
  const int64_t n = static_cast<int64_t>(k.size());
  while (p < n) {
    TScannedToken tok;
    ScanToken(k.data(), n, p, tok);
    if (tok.start >= 0 && tok.core_to > tok.core_from) starts.push_back(tok.core_from);
  }
  return starts;
}

// Random kind arrays: stretches of letters, digits, spaces, punctuation and
// characters defined alone (lone surrogates), with surrogate pairs, blanked
// characters, tags, every text marker and arbitrary values among them at
// several densities.
std::vector<uint16_t> RandomKinds(std::mt19937& rng, size_t length, int special_per_mille) {
  static const std::vector<uint16_t> plain = [] {
    // Letters, a digit, blanks, punctuation, a surrogate pair (a letter), a
    // lone surrogate and a soft hyphen from the character types themselves.
    const std::u16string text = u"aZ9 ,\t\U00020000\xD800\u00AD\u0301";
    std::vector<uint16_t> k(text.size());
    platform::CharTypes(text.data(), text.size(), k.data());
    for (const uint16_t v : {kLetter, kLetter, kLetter, kLetter, kLetter, kLetter, kSpace, kAlone,
                             uint16_t{0}, uint16_t(platform::C1_ALPHA), uint16_t(platform::C1_DIGIT)})
      k.push_back(v);
    return k;
  }();
  static const uint16_t special[] = {kBlanked,    0x0801,       kTag,          0x0FFF,
                                     0x8800,      kSentenceEnd, kParagraphEnd, 0x8800 + 19,
                                     0x8800 + 21, 0x8800 + 3,   0x8FFF,        0xFFFF};
  std::vector<uint16_t> k(length);
  for (uint16_t& v : k) {
    const int r = static_cast<int>(rng() % 1000);
    if (r < special_per_mille)
      v = special[rng() % std::size(special)];
    else if (r < special_per_mille + 3)
      v = static_cast<uint16_t>(rng());
    else
      v = plain[rng() % plain.size()];
  }
  return k;
}

// The counter that counts plain stretches in groups gives the statistics and
// the unit ends of the one that cuts every token, wherever it is stopped; its
// words are those the word scanner cuts before the stop.
TEST(SearchStatsCounter, GroupsCountAsTokenByTokenAtEverySplit) {
  std::mt19937 rng(4711);
  struct Case {
    size_t length;
    int special_per_mille;
    int runs;
  } cases[] = {{0, 0, 1},    {7, 100, 50}, {8, 0, 50},   {17, 30, 100}, {64, 0, 60},   {64, 20, 60},
               {129, 0, 40}, {150, 5, 40}, {200, 2, 40}, {300, 50, 20}, {300, 300, 10}};
  Ends fast_ends, ref_ends;
  const TUnitEndHooks fast_hooks = Recorder(fast_ends), ref_hooks = Recorder(ref_ends);
  for (const Case& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      const std::vector<uint16_t> k = RandomKinds(rng, c.length, c.special_per_mille);
      const std::vector<int64_t> starts = ScannedWordStarts(k);
      for (size_t split = 0; split <= k.size() + 1; ++split) {
        fast_ends.clear();
        ref_ends.clear();
        TSearchStatsCounter fast(k.data(), k.size(), &fast_hooks);
        TSearchStatsCounter ref(k.data(), k.size(), &ref_hooks, true);
        fast.AdvanceTo(split);
        ref.AdvanceTo(split);
        const std::string where = "length " + std::to_string(c.length) + " run " + std::to_string(run) +
                                  " split " + std::to_string(split);
        ASSERT_TRUE(SameStats(fast.Stats(), ref.Stats())) << where;
        ASSERT_EQ(
            fast.Stats().words,
            std::lower_bound(starts.begin(), starts.end(), static_cast<int64_t>(split)) - starts.begin())
            << where;
        ASSERT_EQ(fast_ends, ref_ends) << where;
        fast.AdvanceTo(k.size());
        ref.AdvanceTo(k.size());
        ASSERT_TRUE(SameStats(fast.Stats(), ref.Stats())) << where << " then the end";
        ASSERT_EQ(fast.Stats().words, static_cast<int32_t>(starts.size())) << where;
        ASSERT_EQ(fast_ends, ref_ends) << where << " then the end";
      }
    }
  }
}

// Long arrays advanced in many random steps (as from hit to hit), the
// special characters rare or absent.
TEST(SearchStatsCounter, GroupsCountAsTokenByTokenInRandomSteps) {
  std::mt19937 rng(1234);
  Ends fast_ends, ref_ends;
  const TUnitEndHooks fast_hooks = Recorder(fast_ends), ref_hooks = Recorder(ref_ends);
  for (const int per_mille : {0, 1, 10}) {
    for (int run = 0; run < 4; ++run) {
      const std::vector<uint16_t> k = RandomKinds(rng, 100'000 + rng() % 100, per_mille);
      const std::vector<int64_t> starts = ScannedWordStarts(k);
      fast_ends.clear();
      ref_ends.clear();
      TSearchStatsCounter fast(k.data(), k.size(), &fast_hooks);
      TSearchStatsCounter ref(k.data(), k.size(), &ref_hooks, true);
      size_t at = 0;
      while (at <= k.size()) {
        fast.AdvanceTo(at);
        ref.AdvanceTo(at);
        const std::string where = "per mille " + std::to_string(per_mille) + " at " + std::to_string(at);
        ASSERT_TRUE(SameStats(fast.Stats(), ref.Stats())) << where;
        ASSERT_EQ(fast.Stats().words,
                  std::lower_bound(starts.begin(), starts.end(), static_cast<int64_t>(at)) - starts.begin())
            << where;
        ASSERT_EQ(fast_ends, ref_ends) << where;
        at += rng() % 4 == 0 ? rng() % 3 : rng() % 2000;
      }
      fast.AdvanceTo(k.size());
      ref.AdvanceTo(k.size());
      EXPECT_TRUE(SameStats(fast.Stats(), ref.Stats()));
      EXPECT_EQ(fast.Stats().words, static_cast<int32_t>(starts.size()));
      EXPECT_EQ(fast_ends, ref_ends);
    }
  }
}

}  // namespace
}  // namespace rt
