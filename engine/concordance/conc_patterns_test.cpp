#include "engine/concordance/conc_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/concordance/line_words.h"
#include "platform/char_types.h"
#include "platform/stream.h"
#include "runtime/process_state.h"
#include "runtime/string_stream.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/frees_between_yields.h"
#include "tests/support/settings_block.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

using testlines::Holder;
using testlines::LineOf;
using testlines::Tok;

class PatternTest : public ::testing::Test {
 protected:
  void Add(const TConcordEntryRec& r) { lines.Add(TConcordanceEntry::Create(&lines, r.Clone())); }
  // Column k as (word, frequency) pairs, top row first.
  std::vector<std::pair<std::u16string, int32_t>> Column(int32_t k) const {
    std::vector<std::pair<std::u16string, int32_t>> v;
    for (int32_t i = 0; i < patterns.EntryCount(); ++i) {
      const TPatternData d = patterns.PatternData(i);
      if (d.freqs[static_cast<size_t>(k)] > 0)
        v.emplace_back(d.words[static_cast<size_t>(k)], d.freqs[static_cast<size_t>(k)]);
    }
    return v;
  }
  Holder holder;
  TConcordanceList lines{&holder};
  TPatternsList patterns{&holder, &lines};
};

TEST_F(PatternTest, EveryPositionMatchesAnIndependentCount) {
  const std::vector<std::u16string> vocab = {u"a", u"of", u"Of", u"the", u"cat", u"sat", u"mats", u"dog"};
  std::mt19937 rng(11);
  for (int round = 0; round < 10; ++round) {
    lines.Clear();
    TPatternComputeSettings st;
    st.min_length = static_cast<int32_t>(rng() % 4);
    st.min_freq = 1 + static_cast<int32_t>(rng() % 3);
    st.case_sensitive = rng() % 2;
    if (round % 3 == 1) st.stop_words = {u"the", u"DOG"};
    std::map<std::u16string, int32_t> ref[kPatternColumns];
    for (int li = 0; li < 40; ++li) {
      std::vector<Tok> toks(3 + rng() % 14);
      for (Tok& t : toks) t.word = vocab[rng() % vocab.size()];
      const int32_t hit = static_cast<int32_t>(rng() % toks.size());
      Add(LineOf(toks, hit));
      if (li % 7 == 3) {
        lines.Row(lines.EntryCount() - 1)->SetDeleted(true);
        continue;
      }
      for (size_t k = 0; k < toks.size(); ++k) {
        const int32_t pos = 50 + static_cast<int32_t>(k) - hit;
        if (pos < 45 || pos > 55) continue;
        ++ref[pos - 45][st.case_sensitive ? toks[k].word : platform::ToUpper(toks[k].word)];
      }
    }
    size_t longest = 0;
    ASSERT_EQ(patterns.ComputePatterns(lines, st), true) << round;
    for (int32_t k = 0; k < kPatternColumns; ++k) {
      std::vector<std::pair<std::u16string, int32_t>> want;
      for (const auto& [w, f] : ref[k]) {
        const bool stopped = std::any_of(
            st.stop_words.begin(), st.stop_words.end(),
            [&](const std::u16string& s) { return platform::ToUpper(s) == platform::ToUpper(w); });
        if (f >= st.min_freq && static_cast<int32_t>(w.size()) > st.min_length && !stopped)
          want.emplace_back(w, f);
      }
      // Highest frequency first; equal frequencies in code-unit order.
      std::stable_sort(want.begin(), want.end(),
                       [](const auto& x, const auto& y) { return x.second > y.second; });
      EXPECT_EQ(Column(k), want) << "round " << round << " column " << k;
      longest = std::max(longest, want.size());
    }
    EXPECT_EQ(static_cast<size_t>(patterns.EntryCount()), longest);
  }
}

TEST_F(PatternTest, MinimumLengthCaseAndColumnsOfDifferentLengths) {
  // A pattern word is longer than the minimum: "of" (2 characters) counts
  // with minimum 1, not with minimum 2.
  Add(LineOf(u"big of *cat sat"));
  Add(LineOf(u"Of *Cat"));
  Add(LineOf(u"Of *cat"));
  TPatternComputeSettings st;
  st.min_length = 1;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  using V = std::vector<std::pair<std::u16string, int32_t>>;
  EXPECT_EQ(Column(4), (V{{u"OF", 3}}));
  EXPECT_EQ(Column(5), (V{{u"CAT", 3}}));
  EXPECT_EQ(Column(3), (V{{u"BIG", 1}}));
  EXPECT_EQ(Column(6), (V{{u"SAT", 1}}));
  EXPECT_EQ(patterns.EntryCount(), 1);
  st.min_length = 2;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  EXPECT_EQ(Column(4), V{});
  EXPECT_EQ(Column(5), (V{{u"CAT", 3}}));
  st.case_sensitive = true;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  EXPECT_EQ(Column(4), V{});
  EXPECT_EQ(Column(5), (V{{u"cat", 2}, {u"Cat", 1}}));
  EXPECT_EQ(patterns.EntryCount(), 2);
  // A second row with a word only in the centre column.
  EXPECT_EQ(patterns.PatternData(1).words[6], u"");
  // Numbers: column 0 the row, 1 .. 11 the frequencies (11 = position 55).
  lines.Clear();
  for (int i = 0; i < 4; ++i) Add(LineOf(u"*a b c d e f"));
  st.min_length = 0;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  EXPECT_EQ(patterns.NumericalData(0, 0).value, 1);
  EXPECT_EQ(patterns.NumericalData(11, 0).value, 4);
  EXPECT_EQ(patterns.NumericalData(6, 0).value, 4);
  EXPECT_EQ(patterns.NumericalData(5, 0).value, 0);
}

TEST_F(PatternTest, EmptyAndStopped) {
  TPatternComputeSettings st;
  st.min_length = 0;  // one-letter words count
  EXPECT_FALSE(patterns.ComputePatterns(lines, st));
  Add(LineOf(u"*a b"));
  rt::set_global_panic_state(2);
  EXPECT_FALSE(patterns.ComputePatterns(lines, st));
  rt::set_global_panic_state(0);
  EXPECT_TRUE(patterns.ComputePatterns(lines, st));
}

// The finish of a count of thousands of words per column is paced: the
// words taken from the count, the comparisons of the sort by word (at least
// log2 of n! for n words) and the words tested each count a step, so the host
// is called at least once per 256 of them, also when no word is frequent
// enough to make a row.
int64_t g_finish_yields = 0;
void CountPatternFinishYields(intptr_t) { ++g_finish_yields; }
TEST_F(PatternTest, TheFinishOfManyWordsYields) {
  constexpr int kLines = 700;
  for (int li = 0; li < kLines; ++li) {
    std::vector<Tok> toks(12);
    for (size_t k = 0; k < toks.size(); ++k)
      toks[k].word = u"w" + platform::FromUtf8(std::to_string(li) + "x" + std::to_string(k));
    Add(LineOf(toks, 6));
  }
  TPatternComputeSettings st;
  st.min_length = 0;
  st.min_freq = 1;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  std::vector<double> words;  // per column
  for (int32_t k = 0; k < kPatternColumns; ++k) words.push_back(static_cast<double>(Column(k).size()));
  ASSERT_GT(words[0], 500);
  st.min_freq = 2;  // every word is met once
  TPatternCountPtr run = patterns.StartPatterns(lines, st);
  TWordsOfOneList line_words(lines);
  for (int32_t i = 0; i < lines.EntryCount(); ++i) {
    line_words.SetLine(lines.Row(i)->fData);
    patterns.PatternsOfLine(*run, lines.Row(i)->fData, line_words);
  }
  const cv_test::EveryYieldReachesTheHost every_yield;
  const cv_test::ScopedYieldProcess yields(&CountPatternFinishYields);
  g_finish_yields = 0;
  EXPECT_FALSE(patterns.FinishPatterns(*run));
  EXPECT_EQ(patterns.EntryCount(), 0);
  // Per column of n words: n taken, log2(n!) compared, n tested.
  int64_t steps = 0;
  for (const double n : words) steps += static_cast<int64_t>(2 * n + std::lgamma(n + 1) / std::log(2.0));
  EXPECT_GE(g_finish_yields, steps / 256 - kPatternColumns);
  EXPECT_LE(g_finish_yields, 3 * steps / 256 + kPatternColumns);
}

// The finish of a count of thousands of words per column, words that are
// blocks of their own and none frequent enough to make a row: the count taken
// apart and the words left over go with yields, so no stretch between two
// of the host's calls frees more than a few paced steps' worth.
TEST_F(PatternTest, TheFinishFreesTheWordsWithYields) {
  for (int li = 0; li < 3000; ++li) {
    std::vector<Tok> toks(12);
    for (size_t k = 0; k < toks.size(); ++k)
      toks[k].word = u"pattern_word_" + platform::FromUtf8(std::to_string(li) + "_" + std::to_string(k));
    Add(LineOf(toks, 6));
  }
  TPatternComputeSettings st;
  st.min_length = 0;
  st.min_freq = 2;  // every word is met once
  TPatternCountPtr run = patterns.StartPatterns(lines, st);
  TWordsOfOneList line_words(lines);
  for (int32_t i = 0; i < lines.EntryCount(); ++i) {
    line_words.SetLine(lines.Row(i)->fData);
    patterns.PatternsOfLine(*run, lines.Row(i)->fData, line_words);
  }
  cv_test::FreesBetweenHostCalls frees;
  EXPECT_FALSE(patterns.FinishPatterns(*run));
  frees.Close();
  EXPECT_EQ(patterns.EntryCount(), 0);
  EXPECT_LE(frees.Most(), 3000u) << "after host call " << frees.MostAfterCall() << " of " << frees.Calls();
}

TEST_F(PatternTest, RightToLeftColumnsReadAndWriteTheSamePosition) {
  Add(LineOf(u"p q r s t *h u v w x y"));
  TPatternComputeSettings st;
  st.min_length = 0;  // one-letter words count
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  const struct {
    uint32_t lcid;
    std::u16string col0, col10;
  } cases[] = {{0x0409, u"P", u"Y"}, {0x0401, u"Y", u"P"}, {0x040D, u"Y", u"P"}};
  for (const auto& c : cases) {
    holder.SetLCID(c.lcid);
    TPatternEntry* r = patterns.Row(0);
    EXPECT_EQ(r->GetAWordAsString(0, 0), c.col0);
    EXPECT_EQ(r->GetAWordAsString(0, 10), c.col10);
    int32_t row = 0;
    EXPECT_EQ(patterns.DrawgridDataRec(1, row, kPatternGridKind).text, c.col0);
    r->SetAWordAsString(0, 0, u"new");
    EXPECT_EQ(r->GetAWordAsString(0, 0), u"new");
    r->SetAWordAsString(0, 0, c.col0);
    EXPECT_EQ(r->words[0], u"P");
  }
  holder.SetLCID(0x0409);
}

class PatternStreamTest : public PatternTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PatternStreamTest, RoundTripKeepsRowOrderAndEveryCutFails) {
  lines.SetTextFormat(GetParam() ? rt::kTextFormatUnicode : 1);
  for (int i = 0; i < 3; ++i) Add(LineOf(u"zebra *caf\u00e9 one"));
  Add(LineOf(u"apple *b two"));
  TPatternComputeSettings st;
  st.case_sensitive = true;
  ASSERT_TRUE(patterns.ComputePatterns(lines, st));
  patterns.Row(1)->data.sw_number = 7;
  platform::MemoryStream ms;
  ASSERT_TRUE(patterns.SaveToStream(ms).ok());
  const std::vector<uint8_t> bytes = ms.bytes();
  TPatternsList back(&holder, &lines);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  ASSERT_EQ(back.EntryCount(), patterns.EntryCount());
  for (int32_t i = 0; i < back.EntryCount(); ++i) {
    const TPatternData a = patterns.PatternData(i), b = back.PatternData(i);
    EXPECT_EQ(a.freqs, b.freqs);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.sw_number, b.sw_number);
  }
  EXPECT_EQ(back.PatternData(0).words[5], u"caf\u00e9");
  EXPECT_EQ(back.HighestFreqSeen, 3);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TPatternsList part(&holder, &lines);
    platform::MemoryStream pin(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_FALSE(part.ReadFromStream(pin).ok()) << cut;
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, PatternStreamTest, ::testing::Values(true, false));

TEST_F(PatternTest, RowOfVersion10HasNoSearchWordNumber) {
  lines.SetTextFormat(rt::kTextFormatUnicode);
  platform::MemoryStream ms;
  for (int32_t k = 0; k < kPatternColumns; ++k) ms.WriteValue<int32_t>(k + 1);
  for (int32_t k = 0; k < kPatternColumns; ++k) rt::WriteAString(ms, k == 5 ? u"hit" : u"", true);
  ms.WriteValue<int32_t>(99);  // the next row's first bytes, not this row's
  patterns.SetVersionNumber(10);
  TPatternEntry row(&patterns, &holder);
  platform::MemoryStream in(ms.bytes());
  ASSERT_TRUE(row.ReadFromStream(in));
  EXPECT_EQ(row.data.sw_number, 0);
  EXPECT_EQ(row.data.freqs[10], 11);
  EXPECT_EQ(row.words[5], u"hit");
  EXPECT_EQ(in.Position(), in.Size() - 4);
}

}  // namespace
}  // namespace cv
