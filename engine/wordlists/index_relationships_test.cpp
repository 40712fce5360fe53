#include "engine/wordlists/index_relationships.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/index_derived_test_support.h"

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

const char* const kVocabulary[] = {"the",   "and",    "of",   "light", "darkness", "waters", "face", "spirit",
                                   "earth", "heaven", "void", "form",  "deep",     "moved",  "said", "good"};

// Words separated by blanks, commas, full stops and paragraph breaks.
std::string MakeText(int words, uint32_t seed) {
  std::mt19937 gen(seed);
  const char* seps[] = {" ", " ", " ", ", ", ". ", ".\r\n\r\n", " ", "; "};
  std::string t;
  const size_t n = sizeof kVocabulary / sizeof kVocabulary[0];
  for (int i = 0; i < words; ++i) {
    t += kVocabulary[static_cast<size_t>(gen() % n) * static_cast<size_t>(gen() % 3) / 2];
    t += seps[gen() % 8];
  }
  return t;
}

TRelation_settings32 OpenSettings(int32_t span, bool left_right, uint8_t stop_at, bool omit_same,
                                  bool both_ways) {
  TRelation_settings32 s{};
  s.span = span;
  s.left_and_right = left_right ? 1 : 0;
  s.stop_at = stop_at;
  s.omit_same = omit_same ? 1 : 0;
  s.both_ways = both_ways ? 1 : 0;
  s.min_joint_freq = 1;
  for (float& m : s.min_strength) m = -1e30f;
  return s;
}

// The counting the pass must agree with, written straight from the token
// list: a marker ends its token's unit; a stop level stops at its own ends
// and those above it; text ends always stop.
bool Stops(uint32_t type_with_mark, uint8_t stop_at) {
  const uint32_t m = type_with_mark >> 28;
  if (m & 8) return true;
  if (stop_at == 1) return (m & 7) != 0;
  if (stop_at == 2) return (m & 6) != 0;
  if (stop_at >= 3 && stop_at <= 5) return (m & 4) != 0;
  return false;
}

using Key = std::tuple<uint32_t, uint32_t, int32_t>;  // word 1, word 2, distance
std::map<Key, int32_t> ReferenceCounts(const index_test::ParsedIndex& idx, const TRelation_settings32& s) {
  std::map<Key, int32_t> out;
  const int32_t n = idx.token_count;
  for (int32_t a = 0; a < n; ++a) {
    const uint32_t base = idx.tokens[static_cast<size_t>(a)].type & 0x0FFFFFFF;
    auto add = [&](int32_t at, int32_t g) {
      const uint32_t t = idx.tokens[static_cast<size_t>(at)].type & 0x0FFFFFFF;
      if (s.omit_same && t == base) return;
      ++out[{base, t, g}];
    };
    for (int32_t g = 1; g <= s.span && a + g < n; ++g) {
      bool crossed = false;
      for (int32_t k = a; k < a + g; ++k)
        crossed = crossed || Stops(idx.tokens[static_cast<size_t>(k)].type, s.stop_at);
      if (crossed) break;
      add(a + g, g);
    }
    if (s.left_and_right)
      for (int32_t g = 1; g <= s.span && a - g >= 0; ++g) {
        if (Stops(idx.tokens[static_cast<size_t>(a - g)].type, s.stop_at)) break;
        add(a - g, g);
      }
  }
  return out;
}

class RelationshipsTest : public ::testing::Test {
 protected:
  void SetUp() override { index_derived_test::TestSettings(); }

  // Opens the index and lets every type be a word 1.
  void Open(const std::string& name) {
    ASSERT_TRUE(open_.Open(Dir().Path(name)));
    SetIndexSetting<float>(open_.index->IndexSettings, index_settings::kWorkingPercent, 100.0f);
    SetIndexSetting<int32_t>(open_.index->IndexSettings, index_settings::kLeastClusterFreq, 1);
  }
  OpenIndex open_;
};

// Joint frequencies per (word 1, word 2, distance), right only and left and
// right, at every stop level, with and without pairs of one type, equal an
// independent count; every pair is there, and none is lost at the index's
// end (the last text ends with a word 1 close to it).
TEST_F(RelationshipsTest, JointFrequenciesPerDistanceMatchAnIndependentCount) {
  ASSERT_TRUE(
      BuildIndex({MakeText(500, 11), MakeText(300, 12), MakeText(200, 13) + " the light the"}, "rel", Dir()));
  index_test::ParsedIndex idx;
  ASSERT_TRUE(index_derived_test::ParseIndex(Dir().Path("rel"), idx));
  std::set<uint32_t> marks;
  for (const auto& t : idx.tokens) marks.insert(t.type >> 28);
  ASSERT_GE(marks.size(), 3u) << "the texts must carry several kinds of end";

  struct Case {
    int32_t span;
    bool left_right;
    uint8_t stop_at;
    bool omit_same;
  };
  const Case cases[] = {{5, false, 0, false}, {5, true, 0, false}, {5, true, 2, false}, {3, false, 1, true},
                        {4, true, 3, true},   {2, true, 1, false}, {1, false, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "span " << c.span << " lr " << c.left_right << " stop "
                                    << int(c.stop_at) << " omit " << c.omit_same);
    Open("rel");
    const TRelation_settings32 s = OpenSettings(c.span, c.left_right, c.stop_at, c.omit_same, false);
    TRelationshipsList list(nullptr, &open_.list, open_.index.get(), u"rel", s, 7);
    TRelationshipsPass pass(*open_.index, list, s);
    std::map<Key, int32_t> got;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int32_t, int32_t>> texts_and_joint;
    pass.OnCollocate = [&](uint32_t base, const TIndexCollocatesPairedRec& info) {
      ASSERT_EQ(info.gaps.size(), static_cast<size_t>(c.span) + 1);
      EXPECT_EQ(info.gaps, info.joint_freqs);
      for (int32_t g = 0; g <= c.span; ++g)
        if (info.joint_freqs[static_cast<size_t>(g)] > 0)
          got[{base, info.word_type_number, g}] = info.joint_freqs[static_cast<size_t>(g)];
      texts_and_joint[{base, info.word_type_number}] = {info.n_files, info.joint_freq_over_span};
    };
    ASSERT_TRUE(pass.ComputeMIAssociation());
    const std::map<Key, int32_t> want = ReferenceCounts(idx, s);
    EXPECT_EQ(got, want);

    // Rows: one per pair, with its joint frequency, texts and most frequent distance.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<int32_t>> by_pair;
    std::map<std::pair<uint32_t, uint32_t>, std::set<int32_t>> texts;
    for (const auto& [k, v] : want) {
      auto& d = by_pair[{std::get<0>(k), std::get<1>(k)}];
      d.resize(static_cast<size_t>(c.span) + 1);
      d[static_cast<size_t>(std::get<2>(k))] = v;
    }
    ASSERT_EQ(list.EntryCount(), static_cast<int32_t>(by_pair.size()));
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
      const TMutualInfo_recFeb2016 r = list.MIData(i);
      const auto& d = by_pair[{r.type1, r.type2}];
      ASSERT_FALSE(d.empty()) << i;
      int32_t sum = 0, best = 0, best_g = 0;
      for (int32_t g = 1; g <= c.span; ++g) {
        sum += d[static_cast<size_t>(g)];
        if (d[static_cast<size_t>(g)] > best) best = d[static_cast<size_t>(g)], best_g = g;
      }
      EXPECT_EQ(r.joint_freq, sum) << i;
      EXPECT_EQ(r.distance, best_g) << i;
      EXPECT_EQ(r.freq1, idx.types[r.type1].freq);
      EXPECT_EQ(r.freq2, idx.types[r.type2].freq);
      EXPECT_EQ(list.Row(i)->word1, idx.types[r.type1].word);
      EXPECT_EQ(list.Row(i)->word2, idx.types[r.type2].word);
      EXPECT_EQ(r.n_texts, (texts_and_joint[{r.type1, r.type2}].first));
    }
    // Sorted on word 1, then joint frequency.
    for (int32_t i = 1; i < list.EntryCount(); ++i)
      EXPECT_LE(rt::CompareListWords(list.Row(i - 1)->word1, list.Row(i)->word1, list.LCID(), false), 0);
  }
}

// The number of texts of a pair counts the texts its pairings fall in; the
// index's end keeps its pairs; both ways doubles the rows with the
// frequencies exchanged; one measure suffices or all must.
TEST_F(RelationshipsTest, TextsEndsBothWaysAndMeasureFilters) {
  ASSERT_TRUE(BuildIndex({"alpha beta gamma", "alpha beta", "delta alpha beta"}, "small", Dir()));
  Open("small");
  TRelation_settings32 s = OpenSettings(5, false, 0, false, true);
  TRelationshipsList list(nullptr, &open_.list, open_.index.get(), u"small", s, 7);
  TRelationshipsPass pass(*open_.index, list, s);
  ASSERT_TRUE(pass.ComputeMIAssociation());
  std::map<std::pair<std::u16string, std::u16string>, TMutualInfo_recFeb2016> rows;
  for (int32_t i = 0; i < list.EntryCount(); ++i)
    rows[{list.Row(i)->word1, list.Row(i)->word2}] = list.MIData(i);
  // Pairs never cross a text end: alpha-beta (3 texts), beta-gamma, alpha-gamma, delta-alpha, delta-beta;
  // each both ways.
  EXPECT_EQ(rows.size(), 10u);
  const auto ab = rows.at({u"ALPHA", u"BETA"});
  EXPECT_EQ(ab.joint_freq, 3);
  EXPECT_EQ(ab.n_texts, 3);
  EXPECT_EQ(ab.distance, 1);
  EXPECT_EQ(ab.freq1, 3);
  EXPECT_EQ(ab.freq2, 3);
  const auto dg = rows.at({u"DELTA", u"BETA"});
  const auto gd = rows.at({u"BETA", u"DELTA"});
  EXPECT_EQ(dg.distance, 2);
  EXPECT_EQ(dg.freq1, 1);
  EXPECT_EQ(dg.freq2, 3);
  EXPECT_EQ(gd.freq1, 3);
  EXPECT_EQ(gd.freq2, 1);
  EXPECT_EQ(gd.type1, dg.type2);
  EXPECT_EQ(rows.count({u"GAMMA", u"ALPHA"}), 1u);  // the reversed row of alpha-gamma
  // The reversed row keeps the pair's figures; only the two sides change places.
  EXPECT_EQ(gd.joint_freq, dg.joint_freq);
  EXPECT_EQ(gd.n_texts, dg.n_texts);
  EXPECT_EQ(std::memcmp(gd.measures, dg.measures, sizeof gd.measures), 0);

  // Minimum strengths: Dice 1.0 keeps only pairs whose words always occur together.
  struct Case {
    bool one_suffices;
    float dice_min, mi_min;
    size_t rows;
  };
  const Case cases[] = {
      {false, 1.0f, -1e30f, 2},  // alpha-beta both ways
      {true, 1.0f, 1e30f, 2},    // the Dice minimum alone suffices
      {false, 1.0f, 1e30f, 0},   // both must
      {true, 1e30f, 1e30f, 0},
  };
  for (const Case& c : cases) {
    s.one_measure_suffices = c.one_suffices;
    for (float& m : s.min_strength) m = c.one_suffices ? 1e30f : -1e30f;
    s.min_strength[rt::rsDice] = c.dice_min;
    s.min_strength[rt::rsMutualInformation] = c.mi_min;
    TRelationshipsList l(nullptr, &open_.list, open_.index.get(), u"small", s, 7);
    TRelationshipsPass p(*open_.index, l, s);
    ASSERT_TRUE(p.ComputeMIAssociation());
    EXPECT_EQ(static_cast<size_t>(l.EntryCount()), c.rows) << c.one_suffices << " " << c.dice_min;
  }
}

// Filters of a row: least texts, least frequency of word 2, the stop list
// by which word it is asked for.
TEST_F(RelationshipsTest, RowFilters) {
  ASSERT_TRUE(BuildIndex({"alpha beta gamma", "alpha beta", "delta alpha beta"}, "filters", Dir()));
  struct Case {
    int32_t min_texts, min_freq2;
    uint8_t stop_use;
    size_t rows;
    int32_t stopped;
  };
  // All pairs: alpha-beta(3 texts), alpha-gamma, beta-gamma, delta-alpha, delta-beta.
  const Case cases[] = {
      {0, 0, 0, 5, 0}, {2, 0, 0, 1, 0},  // only alpha-beta is in two texts or more
      {0, 2, 0, 3, 0},                   // word 2 of frequency 2 or more: beta, alpha
      {0, 0, 1, 3, 2},                   // word 1 "DELTA" stopped
      {0, 0, 2, 3, 2},                   // word 2 "GAMMA" stopped
      {0, 0, 3, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min_texts << " " << c.min_freq2 << " " << int(c.stop_use));
    Open("filters");
    TRelation_settings32 s = OpenSettings(5, false, 0, false, false);
    s.min_texts = c.min_texts;
    s.min_freq2 = c.min_freq2;
    s.stoplist_use = c.stop_use;
    TRelationshipsList list(nullptr, &open_.list, open_.index.get(), u"filters", s, 7);
    TRelationshipsPass pass(*open_.index, list, s);
    pass.IsStopWord = [&](const std::u16string& w) {
      return (c.stop_use == 1 && w == u"DELTA") || (c.stop_use == 2 && w == u"GAMMA") ||
             (c.stop_use == 3 && (w == u"DELTA" || w == u"GAMMA"));
    };
    ASSERT_TRUE(pass.ComputeMIAssociation());
    EXPECT_EQ(static_cast<size_t>(list.EntryCount()), c.rows);
    EXPECT_EQ(pass.stoplist_MI_words_found, c.stopped);
  }
}

// The list's stream reads back row for row; every shorter stream gives
// false; the name may come without the magic number or as an old short
// string.
TEST_F(RelationshipsTest, StreamRoundTripTruncationAndOldNames) {
  ASSERT_TRUE(BuildIndex({MakeText(40, 21)}, "stream", Dir()));
  Open("stream");
  const TRelation_settings32 s = OpenSettings(3, true, 2, false, false);
  TRelationshipsList list(nullptr, &open_.list, open_.index.get(), u"C:\\corpus\\stream.tokens", s, 7);
  TRelationshipsPass pass(*open_.index, list, s);
  ASSERT_TRUE(pass.ComputeMIAssociation());
  ASSERT_GT(list.EntryCount(), 5);
  platform::MemoryStream saved;
  ASSERT_TRUE(list.SaveToStream(saved).ok());
  const std::vector<uint8_t> bytes = saved.bytes();
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0xDC);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[2], 0xCD);
  EXPECT_EQ(bytes[3], 0xAB);

  // Reading sorts the rows again (on word 1): compare them by their two words.
  auto rows_of = [](TRelationshipsList& l) {
    std::map<std::pair<std::u16string, std::u16string>, std::vector<uint8_t>> m;
    for (int32_t i = 0; i < l.EntryCount(); ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(&l.Row(i)->data);
      m[{l.Row(i)->word1, l.Row(i)->word2}] = std::vector<uint8_t>(p, p + sizeof(TMutualInfo_recFeb2016));
    }
    return m;
  };
  const auto want_rows = rows_of(list);
  ASSERT_EQ(want_rows.size(), static_cast<size_t>(list.EntryCount()));
  auto same = [&](TRelationshipsList& back) {
    ASSERT_EQ(back.EntryCount(), list.EntryCount());
    EXPECT_EQ(rows_of(back), want_rows);
  };
  {
    TRelationshipsList back(nullptr, &open_.list, nullptr, u"", s, 7);
    platform::MemoryStream in(bytes);
    ASSERT_TRUE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.fSourceIndexFilename, u"C:\\corpus\\stream.tokens");
    same(back);
  }
  for (size_t n = 0; n < bytes.size(); ++n) {
    TRelationshipsList back(nullptr, &open_.list, nullptr, u"", s, 7);
    platform::MemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_FALSE(back.ReadFromStream(in).ok()) << "cut at " << n;
  }
  // Other heads: the name without the magic number, and an old short string.
  const std::u16string name = u"C:\\corpus\\stream.tokens";
  const size_t list_part = 4 + 4 + 2 * name.size();
  const std::vector<uint8_t> rest(bytes.begin() + static_cast<ptrdiff_t>(list_part), bytes.end());
  std::vector<uint8_t> plain(bytes.begin() + 4, bytes.end());
  std::vector<uint8_t> old_short{static_cast<uint8_t>(name.size())};
  for (char16_t ch : name) old_short.push_back(static_cast<uint8_t>(ch));
  old_short.insert(old_short.end(), rest.begin(), rest.end());
  std::vector<uint8_t> bad = bytes;
  bad[0] ^= 1;
  struct Case {
    const char* what;
    const std::vector<uint8_t>* stream;
    bool ok;
  };
  const Case cases[] = {
      {"no magic", &plain, true}, {"old short string", &old_short, true}, {"bad magic", &bad, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRelationshipsList back(nullptr, &open_.list, nullptr, u"", s, 7);
    platform::MemoryStream in(*c.stream);
    ASSERT_EQ(back.ReadFromStream(in).ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(back.fSourceIndexFilename, name);
      same(back);
    }
  }
}

// Sorting by a column orders the rows by that column's value.
TEST_F(RelationshipsTest, SortByMeasureColumn) {
  ASSERT_TRUE(BuildIndex({MakeText(300, 31)}, "sort", Dir()));
  Open("sort");
  const TRelation_settings32 s = OpenSettings(4, false, 0, false, false);
  TRelationshipsList list(nullptr, &open_.list, open_.index.get(), u"sort", s, 7);
  TRelationshipsPass pass(*open_.index, list, s);
  ASSERT_TRUE(pass.ComputeMIAssociation());
  ASSERT_GT(list.EntryCount(), 5);
  struct Case {
    int32_t column, measure;
  };
  for (const Case& c : {Case{12, rt::rsTScore}, Case{8, rt::rsMutualInformation}, Case{13, rt::rsDice},
                        Case{18, rt::rsDeltaPBGivenA}}) {
    list.Set1Sort(0, c.column, 0);
    list.DoASort(c.column, 0, list.EntryCount() - 1);
    for (int32_t i = 1; i < list.EntryCount(); ++i)
      EXPECT_LE(list.MIData(i - 1).measures[c.measure], list.MIData(i).measures[c.measure])
          << c.column << " " << i;
  }
}

}  // namespace
}  // namespace cv
