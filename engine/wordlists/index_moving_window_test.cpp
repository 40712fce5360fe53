#include "engine/wordlists/index_moving_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "tests/support/allocation_cap.h"
#include "tests/support/index_derived_test_support.h"
#include "tests/support/yield_clock.h"

CV_TEST_CAPPED_OPERATOR_NEW()

namespace cv {
namespace {

using index_derived_test::BuildIndex;
using index_derived_test::OpenIndex;
using index_derived_test::TempDir;

const bool kRegistered = cv_test::RegisterSettingsBlock();

TempDir& Dir() {
  static TempDir d;
  return d;
}

const char* const kVocabulary[] = {"the",       "and",   "of",      "light", "darkness", "waters",  "face",
                                   "spirit",    "earth", "heaven",  "void",  "form",     "deep",    "moved",
                                   "said",      "good",  "divided", "day",   "night",    "evening", "morning",
                                   "firmament", "seas",  "grass",   "seed",  "fruit",    "tree",    "kind"};

// Exactly `words` words from a skewed choice of the vocabulary.
std::string MakeText(int words, uint32_t seed) {
  std::mt19937 gen(seed);
  const char* seps[] = {" ", " ", ", ", ". ", ";\r\n", " ("};
  std::string t;
  const size_t n = sizeof kVocabulary / sizeof kVocabulary[0];
  for (int i = 0; i < words; ++i) {
    const size_t k = std::min(n - 1, static_cast<size_t>(gen() % n) * static_cast<size_t>(gen() % 4) / 3);
    t += kVocabulary[k];
    t += seps[gen() % 6];
  }
  return t;
}

// ---- the reference: windows and coefficients computed from the token list
// with its own cutting of the runs ----
struct RefWindow {
  int32_t start, end;
  std::set<uint32_t> set;
};
struct RefRun {
  std::vector<RefWindow> windows;
  std::vector<float> values;  // coefficient of window k at k - 1
  float mean = 0, sd = 0;
};

RefRun Reference(const std::vector<uint32_t>& types, int32_t size, int32_t runs, int32_t r, int32_t min_freq,
                 const std::set<uint32_t>& grammar) {
  RefRun out;
  const int32_t count = static_cast<int32_t>(types.size());
  const int32_t b = r * (size / runs);
  // Starts: b, then every closing token b + j*size - 1 that is not the last token.
  std::vector<int32_t> starts{b};
  for (int32_t j = 1; b + j * size - 1 < count - 1; ++j) starts.push_back(b + j * size - 1);
  for (size_t i = 0; i < starts.size(); ++i) {
    RefWindow w{starts[i], i + 1 < starts.size() ? starts[i + 1] - 1 : count - 1, {}};
    std::map<uint32_t, int> counts;
    for (int32_t t = w.start; t <= w.end; ++t) ++counts[types[static_cast<size_t>(t)]];
    for (const auto& [t, c] : counts)
      if (c >= min_freq && !grammar.count(t)) w.set.insert(t);
    out.windows.push_back(w);
  }
  for (size_t k = 1; k < out.windows.size(); ++k) {
    int shared = 0;
    for (uint32_t t : out.windows[k].set) shared += out.windows[k - 1].set.count(t) ? 1 : 0;
    const size_t total = out.windows[k].set.size() + out.windows[k - 1].set.size();
    float d = total ? static_cast<float>(2.0 * shared / static_cast<double>(total)) : 0.0f;
    if (k + 1 == out.windows.size() && d == 0.0f && k >= 2) d = out.values.back();
    out.values.push_back(d);
  }
  double sum = 0;
  for (float v : out.values) sum += v;
  if (!out.values.empty()) out.mean = static_cast<float>(sum / static_cast<double>(out.values.size()));
  if (out.values.size() >= 2) {
    double sq = 0;
    for (float v : out.values) sq += (v - out.mean) * (v - out.mean);
    out.sd = static_cast<float>(std::sqrt(sq / static_cast<double>(out.values.size() - 1)));
  }
  return out;
}

class MovingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { index_derived_test::TestSettings(); }
};

// Windows, their bounds and sets, and the Dice values of several runs equal
// an independent cutting of the token list; every token is in exactly one
// window of each run.
TEST_F(MovingWindowTest, WindowsAndDiceValuesMatchAnIndependentComputation) {
  // 900 tokens: with windows of 50 the last token is a closing position of run 0.
  ASSERT_TRUE(BuildIndex({MakeText(400, 1), MakeText(200, 2), MakeText(300, 3)}, "mw", Dir()));
  index_test::ParsedIndex parsed;
  ASSERT_TRUE(index_derived_test::ParseIndex(Dir().Path("mw"), parsed));
  ASSERT_EQ(parsed.token_count, 900);
  std::vector<uint32_t> types;
  for (const auto& t : parsed.tokens) types.push_back(t.type & 0x0FFFFFFF);
  std::map<std::u16string, uint32_t> number_of;
  for (const auto& y : parsed.types) number_of[y.word] = y.num;

  struct Case {
    int32_t size, runs, min_freq;
    std::vector<std::u16string> grammar;
  };
  const Case cases[] = {
      {50, 3, 1, {u"THE", u"AND"}},
      {50, 4, 2, {u"THE"}},
      {37, 5, 1, {}},
      {120, 2, 3, {u"THE", u"AND", u"OF", u"NOT_IN_THE_INDEX"}},
      {899, 2, 1, {}},  // one closed window and the rest
      {4, 9, 1, {}},    // more runs than the window size: all start at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " runs " << c.runs << " min " << c.min_freq);
    OpenIndex open;
    ASSERT_TRUE(open.Open(Dir().Path("mw")));
    std::unique_ptr<TMovingWindow> mw =
        ComputeMovingWindow(*open.index, c.size, c.runs, c.grammar, c.min_freq);
    ASSERT_EQ(mw->NumberOfWindows(), c.runs);
    EXPECT_EQ(mw->TotalTokens(), 900);
    std::set<uint32_t> grammar;
    for (const auto& g : c.grammar)
      if (number_of.count(g)) grammar.insert(number_of[g]);
    const auto& h = *mw->PlotDataHolder;
    for (int32_t r = 0; r < c.runs; ++r) {
      SCOPED_TRACE(r);
      const RefRun ref = Reference(types, c.size, c.runs, r, c.min_freq, grammar);
      const auto& windows = h.Windows[static_cast<size_t>(r)];
      ASSERT_EQ(windows.size(), ref.windows.size());
      int32_t next = r * (c.size / c.runs);
      for (size_t k = 0; k < windows.size(); ++k) {
        EXPECT_EQ(windows[k].Window_started, next) << k;  // no gap, no overlap
        EXPECT_EQ(windows[k].Window_started, ref.windows[k].start) << k;
        EXPECT_EQ(windows[k].window_ended, ref.windows[k].end) << k;
        next = windows[k].window_ended + 1;
        std::set<uint32_t> got;
        for (const auto& i : windows[k].wordnums.Items()) got.insert(i.number);
        EXPECT_EQ(got, ref.windows[k].set) << k;
      }
      EXPECT_EQ(next, 900);
      const auto& values = h.OverlapValues[static_cast<size_t>(r)];
      ASSERT_EQ(values.size(), ref.values.size());
      for (size_t k = 0; k < values.size(); ++k) EXPECT_FLOAT_EQ(values[k], ref.values[k]) << k;
      EXPECT_NEAR(h.OverlapMean[static_cast<size_t>(r)], ref.mean, 1e-5);
      EXPECT_NEAR(h.OverlapSD[static_cast<size_t>(r)], ref.sd, 1e-5);
      if (!ref.values.empty()) {
        EXPECT_FLOAT_EQ(h.OverlapMax[static_cast<size_t>(r)],
                        *std::max_element(ref.values.begin(), ref.values.end()));
        EXPECT_FLOAT_EQ(h.OverlapMin[static_cast<size_t>(r)],
                        *std::min_element(ref.values.begin(), ref.values.end()));
      }
    }
  }
}

// The first window of a run holds size - 1 tokens, the middle ones size; a
// last token that would close a window stays in it (no one-token window is
// left over to pull the mean down), otherwise the last window holds the rest.
TEST_F(MovingWindowTest, SizesOfFirstAndLastWindows) {
  ASSERT_TRUE(BuildIndex({MakeText(400, 1), MakeText(200, 2), MakeText(300, 3)}, "sizes", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("sizes")));
  ASSERT_EQ(open.index->TokenFileStream()->Count(), 900);
  struct Case {
    int32_t size, runs, run;
    int32_t first, middle, last, windows;
  };
  const Case cases[] = {
      // run 0 of size 50: 49, 50 x 16, then token 899 closes nothing: 51
      {50, 3, 0, 49, 50, 51, 18},
      // run 1 starts at 16: 49, then 50s; 900 - 16 = 884 = 49 + 16 x 50 + 35
      {50, 3, 1, 49, 50, 35, 18},
      {100, 1, 0, 99, 100, 101, 9},
      {300, 2, 1, 299, 300, 151, 3},  // starts at 150: 299 + 300 + 151
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.runs << " run " << c.run);
    std::unique_ptr<TMovingWindow> mw = ComputeMovingWindow(*open.index, c.size, c.runs, {}, 1);
    const auto& w = mw->PlotDataHolder->Windows[static_cast<size_t>(c.run)];
    ASSERT_EQ(static_cast<int32_t>(w.size()), c.windows);
    auto len = [](const TMovingWindowRec& x) { return x.window_ended - x.Window_started + 1; };
    EXPECT_EQ(len(w.front()), c.first);
    for (size_t k = 1; k + 1 < w.size(); ++k) EXPECT_EQ(len(w[k]), c.middle) << k;
    EXPECT_EQ(len(w.back()), c.last);
  }
}

// Expected plot bytes: ints exact, floats within a tolerance.
struct PlotBytes {
  std::vector<uint8_t> bytes;
  std::vector<bool> is_float;  // per 4-byte word
  void Ints(std::initializer_list<int32_t> v) {
    for (int32_t i : v) Word(&i, false);
  }
  void Floats(std::initializer_list<float> v) {
    for (float f : v) Word(&f, true);
  }
  void Word(const void* p, bool f) {
    const auto* x = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), x, x + 4);
    is_float.push_back(f);
  }
};

// Ten tokens by hand: A B C A B D A B C D, windows of 4, two runs.
// Run 0: {A,B,C} [0-2], {A,B,D} [3-6], {B,C,D} [7-9]: 2/3, 2/3.
// Run 1 (from 2): {A,B,C} [2-4], then 5 to 9 (the last token stays): {A,B,C,D}: 6/7.
// No sections: every value is far.
TEST_F(MovingWindowTest, PlotDataBytesOfASmallCase) {
  ASSERT_TRUE(BuildIndex({"alpha beta gamma alpha beta delta alpha beta gamma delta"}, "small", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("small")));
  // No grammar words, least count 1.
  keelbox::TMovingWindowSettings mws{};
  GetMovingWindowSettings(&mws);
  const int32_t zero = 0, one = 1;
  std::memcpy(mws.bytes + 4, &zero, 4);
  std::memcpy(mws.bytes + 12, &one, 4);
  SetMovingWindowSettings(&mws);
  TMovingWindowFNamesRec names;
  ASSERT_TRUE(MakeAndSaveMovingWindow(*open.index, 4, 2, names));
  EXPECT_EQ(platform::ToUtf8(names.PlotFName), Dir().Path("small_moving_window.plotdata"));
  EXPECT_EQ(platform::ToUtf8(names.TXTFName), Dir().Path("small_moving_window.txt"));
  std::vector<uint8_t> got;
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(names.PlotFName), got));

  const float a = 2.0f / 3.0f, b = 6.0f / 7.0f;
  const double fm = (2.0 * a + b) / 3;
  const float far_sd = static_cast<float>(std::sqrt(((a - fm) * (a - fm) * 2 + (b - fm) * (b - fm)) / 2));
  PlotBytes want;
  want.Ints({2, 4, 10});
  want.Floats({0.0f, static_cast<float>(fm), 0.0f, far_sd});
  want.Ints({2});
  want.Floats({0.0f, 0.0f});  // SD per run
  want.Ints({2});
  want.Floats({a, b});  // mean
  want.Ints({2});
  want.Floats({a, b});  // maximum
  want.Ints({2});
  want.Floats({a, b});  // minimum
  want.Ints({2});
  want.Floats({a, a});  // run 0
  want.Ints({1});
  want.Floats({b});  // run 1
  want.Ints({0});    // sections
  ASSERT_EQ(got.size(), want.bytes.size());
  for (size_t i = 0; i < want.bytes.size(); i += 4) {
    if (want.is_float[i / 4]) {
      float x, y;
      std::memcpy(&x, got.data() + i, 4);
      std::memcpy(&y, want.bytes.data() + i, 4);
      EXPECT_NEAR(x, y, 1e-6) << "at byte " << i;
    } else {
      EXPECT_EQ(std::memcmp(got.data() + i, want.bytes.data() + i, 4), 0) << "at byte " << i;
    }
  }
  // Read back into a fresh holder gives the same bytes.
  TMovingWindowPlotDataHolder back(0, 0);
  platform::MemoryStream in(got);
  ASSERT_TRUE(back.ReadPlotDataFromStream(in));
  platform::MemoryStream again;
  ASSERT_TRUE(back.SavePlotDataToStream(again));
  EXPECT_EQ(again.bytes(), got);
  // Cut anywhere before the section count, the stream is refused.
  for (size_t n = 0; n < got.size(); ++n) {  // the section count is the last word here
    TMovingWindowPlotDataHolder cut(0, 0);
    platform::MemoryStream part(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_FALSE(cut.ReadPlotDataFromStream(part)) << n;
  }

  // A number of runs or an array count far beyond the bytes left is refused
  // before anything is allocated for it: the runs are the first int32, the
  // first array's count follows the three ints and four floats of the head.
  for (const size_t at : {size_t{0}, size_t{28}}) {
    std::vector<uint8_t> bad = got;
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(bad.data() + at, &huge, 4);
    SCOPED_TRACE(at);
    cv_test::ExpectRefusedWithinCap(bad.size(), [&] {
      TMovingWindowPlotDataHolder holder(0, 0);
      platform::MemoryStream s(bad);
      return holder.ReadPlotDataFromStream(s);
    });
  }

  // The saved report is UTF-16LE with a byte-order mark.
  std::vector<uint8_t> txt;
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(names.TXTFName), txt));
  ASSERT_GE(txt.size(), 4u);
  EXPECT_EQ(txt[0], 0xFF);
  EXPECT_EQ(txt[1], 0xFE);
  EXPECT_EQ(txt[2], 'F');
  EXPECT_EQ(txt[3], 0);
}

// A single run has no other run to set its windows against: it saves no
// file, names none and answers true, as does no run at all; a second window
// that is the last and shares nothing keeps 0 (there is no earlier value to
// take).
TEST_F(MovingWindowTest, OneRunSavesNothingAndALastSecondWindowKeepsZero) {
  ASSERT_TRUE(BuildIndex({"alpha beta gamma delta epsilon zeta"}, "one", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("one")));
  const TMovingWindowFNamesRec beside = MovingWindowFileNames(platform::FromUtf8(Dir().Path("one")));
  for (const int32_t runs : {1, 0}) {
    SCOPED_TRACE(runs);
    TMovingWindowFNamesRec names{u"left from before", u"left from before"};
    ASSERT_TRUE(MakeAndSaveMovingWindow(*open.index, 4, runs, names));
    EXPECT_EQ(names.TXTFName, u"");
    EXPECT_EQ(names.PlotFName, u"");
    EXPECT_FALSE(platform::FileExists(platform::ToUtf8(beside.PlotFName)));
    EXPECT_FALSE(platform::FileExists(platform::ToUtf8(beside.TXTFName)));
  }
  std::unique_ptr<TMovingWindow> mw = ComputeMovingWindow(*open.index, 4, 1, {}, 1);
  const auto& h = *mw->PlotDataHolder;
  ASSERT_EQ(h.Windows[0].size(), 2u);
  ASSERT_EQ(h.OverlapValues[0].size(), 1u);
  EXPECT_EQ(h.OverlapValues[0][0], 0.0f);
  EXPECT_EQ(h.OverlapMin[0], 0.0f);
}

// Two runs save both files; a write or a rename that fails in either save
// answers false with no names, and leaves no file half written.
TEST_F(MovingWindowTest, AFailedSaveAnswersFalseAndNamesNothing) {
  ASSERT_TRUE(BuildIndex({MakeText(400, 7)}, "fails", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("fails")));
  const TMovingWindowFNamesRec beside = MovingWindowFileNames(platform::FromUtf8(Dir().Path("fails")));
  const std::string plot = platform::ToUtf8(beside.PlotFName), report = platform::ToUtf8(beside.TXTFName);
  struct Case {
    const char* what;
    std::atomic<int64_t> platform::FaultyEnv::*at;
    int64_t n;
  };
  const Case cases[] = {{"plot write", &platform::FaultyEnv::fail_write_at, 1},
                        {"report write", &platform::FaultyEnv::fail_write_at, 2},
                        {"plot rename", &platform::FaultyEnv::fail_rename_at, 1},
                        {"report rename", &platform::FaultyEnv::fail_rename_at, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DeleteFile(plot);
    platform::DeleteFile(report);
    platform::FaultyEnv env;
    (env.*c.at) = c.n;
    env.keep_failing = false;
    TMovingWindowFNamesRec names;
    bool ok = true;
    {
      platform::InstalledEnv installed(env);
      ok = MakeAndSaveMovingWindow(*open.index, 40, 2, names);
    }
    EXPECT_EQ(env.failures, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(names.TXTFName, u"");
    EXPECT_EQ(names.PlotFName, u"");
    EXPECT_FALSE(platform::FileExists(report));
  }
  TMovingWindowFNamesRec names;
  ASSERT_TRUE(MakeAndSaveMovingWindow(*open.index, 40, 2, names));
  EXPECT_EQ(names.TXTFName, beside.TXTFName);
  EXPECT_TRUE(platform::FileExists(plot));
  EXPECT_TRUE(platform::FileExists(report));
}

// Near and far: a window within window size div 10 tokens of a section start
// is near.
TEST_F(MovingWindowTest, NearAndFarSplitBySectionStarts) {
  TMovingWindow mw(100, 1, nullptr);
  const int32_t bounds[][2] = {{0, 98}, {99, 198}, {199, 298}, {299, 398}};
  for (const auto& b : bounds) {
    mw.AddANewWindow(b[0], 0);
    mw.DeclareWindowEndInfo(0, b[1], u"", u"", u"");
  }
  mw.PlotDataHolder->OverlapValues[0] = {0.1f, 0.2f, 0.3f, 0.4f};
  mw.TryToAddSection(u"one", 5);    // 5 from window 0's start: near
  mw.TryToAddSection(u"one", 300);  // a name already there is not added again
  mw.TryToAddSection(u"two", 310);  // 11 from window 3's start, 12 from window 2's end: far
  mw.ComputeTTest();
  const auto& h = *mw.PlotDataHolder;
  EXPECT_FLOAT_EQ(h.mean_section_near_overlaps, 0.1f);
  EXPECT_FLOAT_EQ(h.sd_section_near_overlaps, 0.0f);
  EXPECT_NEAR(h.mean_section_far_overlaps, 0.3, 1e-6);
  EXPECT_NEAR(h.sd_section_far_overlaps, 0.1, 1e-6);
  ASSERT_EQ(h.Sections_Info.size(), 2u);
}

// The t-test sets every window of every run against every section start: a
// large index has thousands of each, so the host is called in proportion to
// the pairs, and the figures are those of the split by hand (every window
// of run 0 near a section, run 1's far).
int64_t g_ttest_yields = 0;
void CountTTestYields(intptr_t) { ++g_ttest_yields; }
TEST_F(MovingWindowTest, TheTTestOfManyWindowsAndSectionsYields) {
  constexpr int32_t kWindows = 400, kSections = kWindows, kSize = 1000;
  TMovingWindow mw(kSize, 2, nullptr);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t w = 0; w < kWindows; ++w) {
      // Run 1's windows lie past every section start.
      const int32_t start = (r * 2 * kWindows + w) * kSize;
      mw.AddANewWindow(start, r);
      mw.DeclareWindowEndInfo(r, start + kSize - 1, u"", u"", u"");
      mw.PlotDataHolder->OverlapValues[static_cast<size_t>(r)][static_cast<size_t>(w)] =
          r == 0 ? 0.5f : 0.25f;
    }
  for (int32_t k = 0; k < kSections; ++k)
    mw.TryToAddSection(u"s" + platform::FromUtf8(std::to_string(k)), k * kSize);
  const cv_test::EveryYieldReachesTheHost every_yield;
  const cv_test::ScopedYieldProcess yields(&CountTTestYields);
  g_ttest_yields = 0;
  mw.ComputeTTest();
  const auto& h = *mw.PlotDataHolder;
  EXPECT_FLOAT_EQ(h.mean_section_near_overlaps, 0.5f);
  EXPECT_FLOAT_EQ(h.mean_section_far_overlaps, 0.25f);
  // Run 1's windows are each tested against every section.
  EXPECT_GE(g_ttest_yields, int64_t{kWindows} * kSections / 256 - 1);
}

// A clock that moves on by a paced yield's interval at every reading, so
// every reading of a pacer yields.
struct RushingClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now += std::chrono::milliseconds(50); }
};

int g_yields = 0;
int g_stop_at_yield = 0;
void CountingYield(intptr_t) {
  if (++g_yields == g_stop_at_yield) rt::set_global_panic_state(2);
}

// A report of many windows of many words is made with paced yields, and a
// stop asked for at any of them leaves both files as they were and answers
// false; unstopped, the report holds its lines in UTF-16 with CR LF.
TEST_F(MovingWindowTest, TheReportYieldsWhileItIsMadeAndAStopSavesNothing) {
  TMovingWindow mw(500, 2, [](uint32_t t) { return u"w" + platform::FromUtf8(std::to_string(t)); });
  constexpr int kWindows = 60, kWords = 500;
  for (int32_t r = 0; r < 2; ++r)
    for (int w = 0; w < kWindows; ++w) {
      mw.AddANewWindow(w * kWords, r);
      for (uint32_t t = 0; t < kWords; ++t) mw.AddANumber((t + static_cast<uint32_t>(w) * 7) % 1000, r);
      mw.ComputeOverlapCoefficientWithPrevious(r, w + 1 == kWindows);
      mw.DeclareWindowEndInfo(r, (w + 1) * kWords - 1, u"", u"a b", u"c d");
    }
  for (int32_t r = 0; r < 2; ++r) mw.ComputeMeanAndSD(r);
  const TMovingWindowFNamesRec names{platform::FromUtf8(Dir().Path("paced_mw.txt")),
                                     platform::FromUtf8(Dir().Path("paced_mw.plotdata"))};
  const std::string txt = platform::ToUtf8(names.TXTFName), plot = platform::ToUtf8(names.PlotFName);
  auto content = [](const std::string& path) {
    std::string bytes;
    return platform::ReadWholeFile(path, bytes) ? bytes : std::string("(none)");
  };
  RushingClock clock;
  const cv_test::ScopedYieldProcess yield(&CountingYield);
  const int words_in_report = 2 * kWindows * kWords;
  for (const int stop_at : {1, 2, 40, 500, 0}) {
    SCOPED_TRACE(stop_at);
    ASSERT_TRUE(platform::WriteFileAtomically(txt, std::string("earlier report")));
    ASSERT_TRUE(platform::WriteFileAtomically(plot, std::string("earlier plot")));
    rt::set_global_panic_state(0);
    g_yields = 0;
    g_stop_at_yield = stop_at;
    bool saved;
    {
      const platform::InstalledEnv installed(clock);
      saved = mw.SaveToFiles(names);
    }
    rt::set_global_panic_state(0);
    if (stop_at > 0) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(g_yields, stop_at) << "no yield after the stop";
      EXPECT_TRUE(content(txt) == "earlier report");
      EXPECT_TRUE(content(plot) == "earlier plot");
      continue;
    }
    EXPECT_TRUE(saved);
    // A yield for at most every few hundred words, never one per word.
    EXPECT_GE(g_yields, words_in_report / 256);
    EXPECT_GT(g_yields, 500) << "a stop at yield 500 comes while the report is written";
    EXPECT_LT(g_yields, words_in_report / 64);
    std::string want = "\xFF\xFE";
    for (const std::u16string& l : mw.ReportLines())
      for (const char16_t c : l + u"\r\n") want += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    EXPECT_TRUE(content(txt) == want);
    EXPECT_TRUE(content(plot) != "earlier plot");
  }
}

// The report is written as it is made, a line at a time: a stop asked for
// while a report of thousands of lines is saved has none of its lines left
// to free before the save returns (the blocks freed from the stop to the
// return are a few dozen, not one or more per line).
uint64_t g_freed_at_stop = 0;
void StopAndNoteFrees(intptr_t) {
  if (++g_yields == g_stop_at_yield) {
    rt::set_global_panic_state(2);
    g_freed_at_stop = cv_test::g_blocks_freed.load();
  }
}

TEST_F(MovingWindowTest, AStopWhileTheReportIsSavedLeavesNoLinesToFree) {
  TMovingWindow mw(50, 2, [](uint32_t t) { return u"w" + platform::FromUtf8(std::to_string(t)); });
  constexpr int kWindows = 600, kWords = 50;
  for (int32_t r = 0; r < 2; ++r)
    for (int w = 0; w < kWindows; ++w) {
      mw.AddANewWindow(w * kWords, r);
      for (uint32_t t = 0; t < kWords; ++t) mw.AddANumber((t + static_cast<uint32_t>(w) * 7) % 300, r);
      mw.ComputeOverlapCoefficientWithPrevious(r, w + 1 == kWindows);
      mw.DeclareWindowEndInfo(r, (w + 1) * kWords - 1, u"", u"a b", u"c d");
    }
  for (int32_t r = 0; r < 2; ++r) mw.ComputeMeanAndSD(r);
  const size_t lines = mw.ReportLines().size();
  ASSERT_GT(lines, 3000u);
  const TMovingWindowFNamesRec names{platform::FromUtf8(Dir().Path("stopped_mw.txt")),
                                     platform::FromUtf8(Dir().Path("stopped_mw.plotdata"))};
  RushingClock clock;
  const cv_test::ScopedYieldProcess yield(&StopAndNoteFrees);
  auto save = [&](int stop_at) {
    rt::set_global_panic_state(0);
    g_yields = 0;
    g_stop_at_yield = stop_at;
    const platform::InstalledEnv installed(clock);
    const bool saved = mw.SaveToFiles(names);
    rt::set_global_panic_state(0);
    return saved;
  };
  ASSERT_TRUE(save(0));
  const int all = g_yields;
  for (const int stop_at : {all / 4, all / 2, all * 3 / 4}) {
    SCOPED_TRACE(std::to_string(stop_at) + " of " + std::to_string(all));
    EXPECT_FALSE(save(stop_at));
    const uint64_t freed = cv_test::g_blocks_freed.load() - g_freed_at_stop;
    EXPECT_LT(freed, 100u) << "blocks freed from the stop to the return, of a report of " << lines
                           << " lines";
  }
}

// The windows of a large index are hundreds of thousands of blocks. A
// stopped run hands them to the caller unfreed (a few dozen blocks go from
// the stop to the return, where the run's windows hold thousands), and the
// caller frees them later; a whole run frees each window whole between its
// yields, so fewer blocks than half its windows go after its last yield.
uint64_t g_freed_at_last_yield = 0;
void NoteFreesAtEveryYield(intptr_t data) {
  g_freed_at_last_yield = cv_test::g_blocks_freed.load();
  StopAndNoteFrees(data);
}

TEST_F(MovingWindowTest, AStoppedRunLeavesItsWindowsUnfreedAndAWholeOneFreesThemWithYields) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  constexpr int32_t kTokens = 6000, kSize = 10, kRuns = 2;
  constexpr uint64_t kWindows = kTokens / kSize * kRuns;
  ASSERT_TRUE(BuildIndex({MakeText(kTokens, 5)}, "many_windows", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("many_windows")));
  ASSERT_EQ(open.index->TokenFileStream()->Count(), kTokens);
  const cv_test::ScopedYieldProcess yield(&NoteFreesAtEveryYield);
  auto run = [&](int stop_at, std::unique_ptr<TMovingWindow>* left) {
    rt::set_global_panic_state(0);
    g_yields = 0;
    g_stop_at_yield = stop_at;
    TMovingWindowFNamesRec names;
    const bool saved = MakeAndSaveMovingWindow(*open.index, kSize, kRuns, names, left);
    rt::set_global_panic_state(0);
    return saved;
  };
  ASSERT_TRUE(run(0, nullptr));
  EXPECT_LT(cv_test::g_blocks_freed.load() - g_freed_at_last_yield, kWindows / 2)
      << "blocks freed after the last yield of a whole run of " << kWindows << " windows";
  const int all = g_yields;
  // In the pass, and in the report's save.
  for (const int stop_at : {all / 3, all * 9 / 10}) {
    SCOPED_TRACE(std::to_string(stop_at) + " of " + std::to_string(all));
    std::unique_ptr<TMovingWindow> left;
    EXPECT_FALSE(run(stop_at, &left));
    EXPECT_LT(cv_test::g_blocks_freed.load() - g_freed_at_stop, 100u)
        << "blocks freed from the stop to the return";
    ASSERT_TRUE(left);
    EXPECT_GT(left->PlotDataHolder->Windows[0].size(), kWindows / 4);
    // Freed later, a stop at a yield ending it with the rest kept.
    rt::set_global_panic_state(2);
    EXPECT_FALSE(left->FreeWindowsWithYields(1));
    EXPECT_GT(left->PlotDataHolder->Windows[0].size(), 0u);
    rt::set_global_panic_state(0);
    EXPECT_TRUE(left->FreeWindowsWithYields(1));
    for (const auto& windows : left->PlotDataHolder->Windows) EXPECT_EQ(windows.size(), 0u);
  }
}

// A stop asked for at a yield of the pass (its first, or one in the middle)
// saves neither file and answers false.
TEST_F(MovingWindowTest, AStopInThePassSavesNothing) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  ASSERT_TRUE(BuildIndex({MakeText(400, 9)}, "stopped", Dir()));
  OpenIndex open;
  ASSERT_TRUE(open.Open(Dir().Path("stopped")));
  const TMovingWindowFNamesRec beside = MovingWindowFileNames(platform::FromUtf8(Dir().Path("stopped")));
  const cv_test::ScopedYieldProcess yield(&CountingYield);
  for (const int stop_at : {1, 200}) {
    SCOPED_TRACE(stop_at);
    platform::DeleteFile(platform::ToUtf8(beside.PlotFName));
    platform::DeleteFile(platform::ToUtf8(beside.TXTFName));
    rt::set_global_panic_state(0);
    g_yields = 0;
    g_stop_at_yield = stop_at;
    TMovingWindowFNamesRec names;
    EXPECT_FALSE(MakeAndSaveMovingWindow(*open.index, 40, 2, names));
    rt::set_global_panic_state(0);
    EXPECT_GE(g_yields, stop_at);
    EXPECT_EQ(names.TXTFName, u"");
    EXPECT_FALSE(platform::FileExists(platform::ToUtf8(beside.PlotFName)));
    EXPECT_FALSE(platform::FileExists(platform::ToUtf8(beside.TXTFName)));
  }
}

}  // namespace
}  // namespace cv
