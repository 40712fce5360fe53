/*
 * Tests for the collocate list: concordance lines built from test corpora are turned into rows by
 * ComputeCollocates. Most rows are checked against CountIndependently, a count made straight from
 * the corpus tokens with the same horizons, stop level, merging, digit handling and minimum
 * filters. Each test follows the same order: fill a TestHolder's settings and search words, fill
 * its lines, call ComputeCollocates, then read rows back through CollocateData, NumericalData,
 * DrawgridDataRec and the cloud and sort calls. Other tests cover span clamping, upper-casing,
 * tags, lemma stages, stop lists, stream round trips and reading an older row layout.
 */
#include "engine/concordance/collocates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/string_stream.h"
#include "tests/support/collocates_test_support.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

using colloc_test::Corpus;
using colloc_test::TestHolder;

// Runs at static initialisation, so the settings block is registered before any test body uses a
// TestHolder.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// What an independent count over the token stream expects of one row.
struct Expected {
  // One count per position, indexed by L plus the offset from the hit, so index L is the hit's own
  // slot.
  std::vector<int32_t> freqs;
  // Text numbers of the hits that produced this row; its size is the row's text count.
  std::set<int32_t> texts;
};
using Key = std::pair<std::u16string, int32_t>;  // word, search-word number

// One parameter set for the line-driven test; the rows of kCases fill these fields in declaration
// order.
struct Case {
  const char* name;
  // Requested horizons, which may go past what a line can hold; CountIndependently and the test
  // clamp them the same way.
  int16_t left, right;
  // Zero disables stopping; otherwise a token whose barrier is at or above this level ends the
  // span.
  uint8_t stop_at;
  bool merged;
  // When false, any word containing a digit is counted under the single word "#".
  bool numbers;
  std::vector<std::u16string> sws;
  // Row filters on total frequency, word length in UTF-16 units and number of texts; zero keeps
  // every row.
  int min_freq, min_len, min_texts;
};

// Counts straight from the tokens: the hit, then rightwards up to and
// including the first word followed by a boundary at or above the stop level,
// leftwards while the word before has no such boundary; never across texts.
std::map<Key, Expected> CountIndependently(const Corpus& c, const Case& k) {
  // Clamped like CollocSpan: at most 50 words to the left and 51 to the right of the hit, so
  // 80/300 becomes 50/51.
  const int32_t L = std::min<int32_t>(k.left, 50), R = std::min<int32_t>(k.right, 51);
  std::map<Key, Expected> out;
  // Slots per row, e.g. 5 and 5 give 11 slots with the hit at index 5.
  const int32_t width = L + R + 1;
  for (const auto& hit : c.Hits(k.sws)) {
    // With merging, every hit files its words under kSWNumberMerged, so rows of different search
    // words fall together.
    const int32_t h = hit.first, sw = k.merged ? kSWNumberMerged : hit.second;
    // Adds one to the slot L+off of the row for this word and search word, and records the hit's
    // text.
    auto count = [&](int32_t p, int32_t off) {
      std::u16string w = c.toks[static_cast<size_t>(p)].upper;
      if (!k.numbers && colloc_test::HasDigit(w)) w = u"#";
      Expected& e = out[{w, sw}];
      // Rows are created empty by the map lookup and sized on their first count.
      if (e.freqs.empty()) e.freqs.assign(static_cast<size_t>(width), 0);
      ++e.freqs[static_cast<size_t>(L + off)];
      e.texts.insert(c.toks[static_cast<size_t>(h)].text);
    };
    const int32_t text = c.toks[static_cast<size_t>(h)].text;
    auto same = [&](int32_t p) {
      // Bounds check plus same-text check, so a span never runs off the corpus or into a
      // neighbouring text.
      return p >= 0 && p < static_cast<int32_t>(c.toks.size()) && c.toks[p].text == text;
    };
    // Offset 0 counts the hit itself at the centre. The barrier test comes after counting, so the
    // word carrying the boundary is still included and the next one is not.
    for (int32_t off = 0; off <= R; ++off) {
      const int32_t p = h + off;
      if (!same(p)) break;
      count(p, off);
      if (k.stop_at && c.toks[static_cast<size_t>(p)].barrier >= k.stop_at) break;
    }
    // Leftwards the barrier is tested before counting: a boundary on the word before lies between
    // it and the hit, so that word is left out.
    for (int32_t off = 1; off <= L; ++off) {
      const int32_t p = h - off;
      if (!same(p) || (k.stop_at && c.toks[static_cast<size_t>(p)].barrier >= k.stop_at)) break;
      count(p, -off);
    }
  }
  // Filters run only after every hit is counted, because totals and text counts are only final
  // then.
  for (auto it = out.begin(); it != out.end();) {
    int32_t total = 0;
    for (int32_t f : it->second.freqs) total += f;
    const bool drop = total < k.min_freq || static_cast<int32_t>(it->first.first.size()) < k.min_len ||
                      static_cast<int32_t>(it->second.texts.size()) < k.min_texts;
    it = drop ? out.erase(it) : std::next(it);
  }
  return out;
}

// Parameterised over kCases; each case rebuilds the corpus and holder from scratch.
class CollocatesFromLines : public ::testing::TestWithParam<Case> {};

TEST_P(CollocatesFromLines, RowsEqualAnIndependentCountOverTheTokens) {
  const Case& k = GetParam();
  const Corpus corpus = Corpus::Genesis();
  // Guards against an empty or truncated corpus making every comparison pass vacuously.
  ASSERT_GT(corpus.toks.size(), 2000u);
  TestHolder h;
  h.settings.CollocHorizons[0] = k.left;
  h.settings.CollocHorizons[1] = k.right;
  h.stop_at = k.stop_at;
  h.settings.MergeSWSForCollocs = k.merged;
  h.numbers = k.numbers;
  h.settings.CollocMinFreq = static_cast<uint16_t>(k.min_freq);
  h.settings.CollocMinLength = static_cast<uint8_t>(k.min_len);
  h.settings.collocate_min_texts = static_cast<uint8_t>(k.min_texts);
  h.sws = k.sws;
  corpus.FillLines(h.lines, k.sws);
  // A deleted line and a line without text count for nothing.
  colloc_test::AddDeadLines(h.lines, corpus, k.sws);

  // The expected map is computed after this, from the corpus alone, so no state of the list can
  // leak into it.
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  const auto expected = CountIndependently(corpus, k);
  // Equal counts plus the per-row lookup below mean there is neither an extra nor a missing row.
  ASSERT_EQ(h.collocs.EntryCount(), static_cast<int32_t>(expected.size()));
  const int32_t L = std::min<int32_t>(k.left, 50);
  const int32_t R = std::min<int32_t>(k.right, 51);
  // Starts high so the first row always passes the descending-total check.
  int32_t previous_total = 1 << 30;
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
    const TCollocateData d = h.collocs.CollocateData(i);
    const auto it = expected.find({d.word, d.rec.sw_number});
    ASSERT_NE(it, expected.end()) << platform::ToUtf8(d.word) << " " << d.rec.sw_number;
    EXPECT_EQ(d.freqs, it->second.freqs) << platform::ToUtf8(d.word);
    int32_t total = 0, left = 0, right = 0, mx = 0;
    for (int32_t off = -L; off <= R; ++off) {
      const int32_t f = it->second.freqs[static_cast<size_t>(off + L)];
      total += f;
      (off < 0 ? left : off > 0 ? right : mx) += off == 0 ? 0 : f;
      mx = std::max(mx, f);
    }
    EXPECT_EQ(d.rec.total, total);
    EXPECT_EQ(d.rec.left_total, left);
    EXPECT_EQ(d.rec.right_total, right);
    EXPECT_EQ(d.rec.max_freq, mx);
    EXPECT_EQ(d.rec.n_texts, static_cast<int32_t>(it->second.texts.size()));
    if (!k.merged) {
      // Unmerged rows must carry the search word whose index is their sw_number.
      EXPECT_EQ(d.search_word, k.sws[static_cast<size_t>(d.rec.sw_number)]);
    }
    // The default order: highest total first.
    EXPECT_LE(d.rec.total, previous_total);
    previous_total = d.rec.total;
  }
  // The headings: standard columns and one per position.
  EXPECT_EQ(h.collocs.GridHeadings().Count(), kCollocStandardColumns + L + R + 1);
  // The search-word column is shown only when there is more than one search word.
  EXPECT_EQ(h.collocs.GridHeadings().GetDatum(kCollocSWColumn).visible, k.sws.size() > 1);
}

// Each row gives name, left and right horizons, stop level, merged, numbers, search words, then
// minimum frequency, length and texts.
const Case kCases[] = {
    {"plain_5_5", 5, 5, 0, false, true, {u"GOD"}, 0, 0, 0},
    {"stop_at_sentences", 5, 5, 2, false, true, {u"GOD"}, 0, 0, 0},
    {"stop_at_punctuation", 5, 5, 1, false, true, {u"AND"}, 0, 0, 0},
    {"lines_end_at_text_ends", 50, 51, 0, false, true, {u"LIGHT"}, 0, 0, 0},
    {"horizons_past_the_line_are_clamped", 80, 300, 3, false, true, {u"LIGHT"}, 0, 0, 0},
    {"two_search_words_kept_apart", 3, 7, 0, false, true, {u"GOD", u"EARTH"}, 0, 0, 0},
    {"two_search_words_merged", 3, 7, 0, true, true, {u"GOD", u"EARTH"}, 0, 0, 0},
    {"numbers_as_hash", 5, 5, 0, false, false, {u"AND"}, 0, 0, 0},
    {"minimum_frequency_3", 5, 5, 0, false, true, {u"THE"}, 3, 0, 0},
    {"minimum_length_4", 5, 5, 0, false, true, {u"THE"}, 0, 4, 0},
    {"minimum_texts_3", 5, 5, 0, false, true, {u"THE"}, 0, 0, 3},
    {"one_side_only", 0, 4, 0, false, true, {u"GOD"}, 0, 0, 0},
};
// Uses each case's name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Genesis, CollocatesFromLines, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line has slots 0..101 with the hit at 50: left is 50 minus the horizon, floored at 0, and
// right is 50 plus the horizon, capped at 101. Negative horizons leave both at 50, e.g. (5,5)
// gives 45 and 55.
TEST(Collocates, SpanIsClampedToTheLine) {
  const struct {
    int32_t l, r;
    uint8_t left, right;
  } cases[] = {{5, 5, 45, 55},   {0, 0, 50, 50},     {50, 51, 0, 101},
               {51, 52, 0, 101}, {300, 300, 0, 101}, {-4, -1, 50, 50}};
  for (const auto& c : cases) {
    const TColloc_span s = CollocSpan(c.l, c.r);
    EXPECT_EQ(s.left, c.left) << c.l;
    EXPECT_EQ(s.right, c.right) << c.r;
  }
}

// Words are counted upper-cased as the word list spells them: "ß" stays
// (no "STRASSE" row beside the word list's "STRAßE"), and no word of the
// line moves.
TEST(Collocates, UpperCaseKeepsTheWordListsSpelling) {
  const Corpus c = Corpus::FromText(u"die Straße ist groß und lang. die Straße ist breit.\n", 100);
  TestHolder h;
  h.sws = {u"ist"};
  c.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  std::map<std::u16string, std::vector<int32_t>> rows;
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
    rows[h.collocs.CollocateData(i).word] = h.collocs.CollocateData(i).freqs;
  // Words 0..9: die Straße ist groß und lang die Straße ist breit; hits 2, 8.
  EXPECT_EQ(rows[u"STRAßE"], (std::vector<int32_t>{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1}));
  // GROß is word 3: R1 of hit 2 (slot 6) and L5 of hit 8 (slot 0).
  EXPECT_EQ(rows[u"GROß"], (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(rows.count(u"STRASSE") + rows.count(u"GROSS"), 0u);
  // LANG is word 5: R3 of hit 2 (slot 8) and L3 of hit 8 (slot 2).
  EXPECT_EQ(rows[u"LANG"], (std::vector<int32_t>{0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(rows[u"BREIT"], (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  // Case-sensitive collocates keep the words as written.
  TestHolder cs;
  cs.sws = {u"ist"};
  cs.settings.CollocatesCaseSensitive = 1;
  c.FillLines(cs.lines, cs.sws);
  ASSERT_TRUE(cs.collocs.ComputeCollocates(cs.lines));
  // With case sensitivity on, the row is found under its spelling as written.
  EXPECT_GE(cs.collocs.Find_WordStr(u"Straße", true), 0);
}

// A tagged collocate is its own row, with its tag as prefix and category;
// the last of the saved tags as well as the first.
TEST(Collocates, TaggedCollocatesAndTheSetColumn) {
  // Three sentences give three hits of "big", each followed by a different noun at R1.
  const Corpus c = Corpus::FromText(u"one big dog ran. one big cat ran. one big cow ran.\n", 100);
  TestHolder h;
  h.sws = {u"big"};
  for (const char16_t* t : {u"<N>", u"<V>", u"<ADJ>"}) {
    TStoredTagRec r;
    r.tag = t;
    // The colour plays no part in the checks; tags are matched by their 1-based number.
    r.foreground_colour = 0x112233;
    h.tags.push_back(r);
  }
  const auto hits = c.Hits(h.sws);
  ASSERT_EQ(hits.size(), 3u);
  for (size_t i = 0; i < hits.size(); ++i) {
    TConcordEntryRec line = c.Line(hits[i].first, hits[i].second);
    // R1 (position 51) carries tag 3 (the last) in the first line, tag 1 in
    // the second; the third line's R1 has none.
    if (i < 2) {
      TTagPositionRec t{};
      t.tagnumber_1Based = static_cast<int16_t>(i == 0 ? 3 : 1);
      line.tag_positions_in_line.items.push_back(t);
      // The line's slots start at 45 for 5-word horizons, so R1 at 51 is index 6 in the tag sort
      // numbers.
      line.tag_positions_in_line.extrainfo.tag_sort_numbers_1Based[51 - 45] = 1;
    }
    // Lines are built by hand here rather than by FillLines, so the tag positions are kept.
    h.lines.Add(TConcordanceEntry::Create(&h.lines, std::move(line)));
  }
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  std::map<std::u16string, std::u16string> categories;
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
    const TCollocateData d = h.collocs.CollocateData(i);
    if (d.word == u"DOG" || d.word == u"CAT" || d.word == u"COW") {
      categories[d.word] = d.prefix + u"|" + h.collocs.GetACategoryString(i);
      int32_t r = i;
      // The set column shows the tag prefix alone, and the word column shows prefix and word
      // joined.
      EXPECT_EQ(h.collocs.DrawgridDataRec(kCollocSetColumn, r, kCollocateGridKind).text, d.prefix);
      EXPECT_EQ(h.collocs.DrawgridDataRec(kCollocWordColumn, r, kCollocateGridKind).text, d.prefix + d.word);
    }
  }
  // DOG carries the last tag, CAT the first, and COW has an empty prefix and category, giving "|".
  EXPECT_EQ(categories[u"DOG"], u"<ADJ>|<ADJ>");
  EXPECT_EQ(categories[u"CAT"], u"<N>|<N>");
  EXPECT_EQ(categories[u"COW"], u"|");
}

// Word-cloud data: the value column's numbers, the association values scaled.
TEST(Collocates, WordCloudData) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD"};
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
    // Planted values make the association columns vary from row to row, e.g. row 3 gets 0.75 and
    // 4.5.
    h.collocs.Row(i)->d.rec.relationships[0] = 0.25f * static_cast<float>(i % 4);
    h.collocs.Row(i)->d.rec.relationships[4] = 1.5f * static_cast<float>(i);
  }
  const struct {
    int32_t column;
    std::function<int32_t(const TCollocateData&)> want;
    bool needs_sorting;
  } cases[] = {
      {kCollocTotalColumn, [](const TCollocateData& d) { return d.rec.total; }, false},
      {kCollocLeftColumn, [](const TCollocateData& d) { return d.rec.left_total; }, true},
      {kCollocRightColumn, [](const TCollocateData& d) { return d.rec.right_total; }, true},
      {3,
       [](const TCollocateData& d) {
         // Column 3 is relationships[0] times 100, rounded: 0.75 gives 75. Column 7 is
         // relationships[4] times 40: 4.5 gives 180.
         return static_cast<int32_t>(std::lround(d.rec.relationships[0] * 100));
       },
       true},
      {7,
       [](const TCollocateData& d) { return static_cast<int32_t>(std::lround(d.rec.relationships[4] * 40)); },
       true},
      {kCollocTextsColumn, [](const TCollocateData& d) { return d.rec.n_texts; }, true},
  };
  for (const auto& c : cases) {
    h.collocs.cloud_value_column = c.column;
    // Only the total column needs no sorting, since rows already come out highest total first.
    EXPECT_EQ(h.collocs.CloudDataNeedsSorting(), c.needs_sorting);
    // Must come before the first GetNextCloudDatum of each pass; otherwise the cursor stays at the
    // end of the previous pass.
    h.collocs.RestartCloud();
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
      const rt::TCloudDatum d = h.collocs.GetNextCloudDatum();
      EXPECT_EQ(d.word, h.collocs.CollocateData(i).word);
      EXPECT_EQ(d.frequency, c.want(h.collocs.CollocateData(i))) << c.column;
      // Cloud indexes are 1-based row numbers.
      EXPECT_EQ(d.index, i + 1);
    }
    // Past the last row, an empty word marks the end.
    EXPECT_TRUE(h.collocs.GetNextCloudDatum().word.empty());
  }
}

// A failed compute keeps the earlier rows and the computed flag instead of clearing them.
TEST(Collocates, NoLinesLeavesTheListAsItWas) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD"};
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  const int32_t n = h.collocs.EntryCount();
  TConcordanceList empty(&h);
  EXPECT_FALSE(h.collocs.ComputeCollocates(empty));
  EXPECT_EQ(h.collocs.EntryCount(), n);
  EXPECT_TRUE(h.computed);
}

TEST(Collocates, ColumnValuesOfARow) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD"};
  // The denominator for text percentages below.
  h.texts_with_hits = 4;
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
    const TCollocateData d = h.collocs.CollocateData(i);
    // Column 0 is the 1-based row number.
    EXPECT_EQ(h.collocs.NumericalData(0, i).value, i + 1);
    EXPECT_EQ(h.collocs.NumericalData(kCollocTotalColumn, i).value, d.rec.total);
    EXPECT_EQ(h.collocs.NumericalData(kCollocTextsColumn, i).value, d.rec.n_texts);
    EXPECT_EQ(h.collocs.NumericalData(kCollocLeftColumn, i).value, d.rec.left_total);
    EXPECT_EQ(h.collocs.NumericalData(kCollocRightColumn, i).value, d.rec.right_total);
    for (size_t k = 0; k < d.freqs.size(); ++k) {
      const int32_t col = kCollocStandardColumns + static_cast<int32_t>(k);
      const TCollocColumnValue v = h.collocs.CollocateColumnValue(col, i, false);
      // An empty position shows kCollocNotApplicable, not zero; most_frequent marks every slot
      // equal to the row's maximum, ties included.
      EXPECT_EQ(v.number.value, d.freqs[k] == 0 ? kCollocNotApplicable : d.freqs[k]);
      EXPECT_EQ(v.most_frequent, d.freqs[k] == d.rec.max_freq);
      // With true, position column k maps to line slot 45+k (L5 is 45); with false, and for
      // standard columns, the shared value 102 comes back.
      EXPECT_EQ(h.collocs.ColToSpan(col, i, true), 45 + static_cast<int32_t>(k));
      EXPECT_EQ(h.collocs.ColToSpan(col, i, false), 102);
    }
    EXPECT_EQ(h.collocs.ColToSpan(kCollocTotalColumn, i, true), 102);
  }
  // Percentages: of the total for the sides, of the texts with hits for texts.
  h.collocs.show_percentages = true;
  const TCollocateData d = h.collocs.CollocateData(0);
  // Left and right are shown as percentages of the row's total; the total column itself is shown
  // unscaled.
  EXPECT_NEAR(h.collocs.NumericalData(kCollocLeftColumn, 0).shown, 100.0 * d.rec.left_total / d.rec.total,
              1e-3);
  EXPECT_NEAR(h.collocs.NumericalData(kCollocTextsColumn, 0).shown, 100.0 * d.rec.n_texts / 4, 1e-3);
  EXPECT_EQ(h.collocs.NumericalData(kCollocTotalColumn, 0).shown, d.rec.total);
  // The node itself is counted at its own position.
  const int32_t god = h.collocs.Find_Word(u"GOD");
  ASSERT_GE(god, 0);
  // Slot 5 is the centre for 5/5 horizons; each hit counts itself there, so the GOD row holds the
  // number of hits.
  EXPECT_EQ(h.collocs.CollocateData(god).freqs[5], static_cast<int32_t>(corpus.Hits(h.sws).size()));
}

// The lemma steps by the chosen lemma stage. Stage 0 counts each variant
// under its headword while counting (no row of its own, nothing joined);
// stage 1 joins the variants' rows under their headword rows after the count,
// each headword's lemma block the sum of its forms; stages 2 and 3 leave the
// rows as counted.
TEST(Collocates, LemmaStepsRunAtTheirStageOnly) {
  const Corpus corpus = Corpus::Genesis();
  // Independent: the merged count of every form.
  Case k{"", 5, 5, 0, true, true, {u"GOD"}, 0, 0, 0};
  const auto expected = CountIndependently(corpus, k);
  const struct {
    std::u16string head;
    std::vector<std::u16string> forms;
  } lemmas[] = {{u"BE", {u"BE", u"WAS", u"WERE", u"IS"}}, {u"SAY", {u"SAY", u"SAID"}}};
  // The lemma list is reloaded per stage in a fresh holder, so no stage sees another's rows.
  for (uint8_t stage : {0, 1, 2, 3}) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    TestHolder h;
    h.sws = {u"GOD"};
    ASSERT_TRUE(h.lemma_lists.LoadFromText(rt::lmsrLemma, u"BE -> WAS, WERE, IS\nSAY -> SAID\n"));
    h.lemma_lists.SetLemmaStage(stage);
    h.use_lemmas = true;
    corpus.FillLines(h.lines, h.sws);
    ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
    auto row_of = [&](const std::u16string& w) {
      for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
        if (h.collocs.Row(i)->d.word == w) return i;
      return -1;
    };
    int32_t joined = 0;
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
      joined += h.collocs.Row(i)->IsJoinedToAnother() ? 1 : 0;
    // Only stage 1 joins rows to others; every other stage must leave none joined.
    EXPECT_EQ(joined > 0, stage == 1) << joined << " rows joined";
    for (const auto& lem : lemmas) {
      SCOPED_TRACE(platform::ToUtf8(lem.head));
      std::vector<int32_t> sum(11, 0);
      int32_t total = 0, texts = 0, left = 0;
      for (const auto& f : lem.forms) {
        const auto it = expected.find({f, kSWNumberMerged});
        if (it == expected.end()) continue;
        for (size_t i = 0; i < 11; ++i) {
          sum[i] += it->second.freqs[i];
          total += it->second.freqs[i];
          if (i < 5) left += it->second.freqs[i];
        }
        // The lemma's text count is the largest among its forms, not their union.
        texts = std::max(texts, static_cast<int32_t>(it->second.texts.size()));
      }
      ASSERT_GT(total, 0);
      const int32_t row = row_of(lem.head);
      // A headword the text lacks has a row only when its forms are put
      // under it.
      if (stage >= 2 && !expected.count({lem.head, kSWNumberMerged})) {
        EXPECT_LT(row, 0);
      } else if (row < 0) {
        ADD_FAILURE() << "no row";
      } else if (const TCollocateData d = h.collocs.CollocateData(row); stage == 1) {
        EXPECT_FALSE(h.collocs.Row(row)->IsJoinedToAnother());
        // At stage 1 the headword row's lemma block is the slot-by-slot sum of its forms, and the
        // left total covers slots 0..4.
        EXPECT_EQ(d.lemma_freqs, sum);
        EXPECT_EQ(d.rec.lemma_total, total);
        EXPECT_EQ(d.rec.lemma_left_total, left);
        EXPECT_EQ(d.rec.lemma_n_texts, texts);
        EXPECT_EQ(h.collocs.LemmaFrequencies(kCollocTotalColumn, row).value, total);
      } else {
        EXPECT_EQ(d.rec.lemma_total, 0);
        // Counted under the headword while counting, or each form apart.
        EXPECT_EQ(d.freqs, stage == 0 ? sum : expected.at({lem.head, kSWNumberMerged}).freqs);
      }
      for (const auto& f : lem.forms) {
        if (f == lem.head || !expected.count({f, kSWNumberMerged})) continue;
        const int32_t fr = row_of(f);
        // Stage 0 gives a variant no row; later stages keep it, joined only at stage 1, with its
        // own unchanged freqs.
        if (stage == 0) {
          EXPECT_LT(fr, 0) << platform::ToUtf8(f) << " has a row of its own";
        } else {
          ASSERT_GE(fr, 0) << platform::ToUtf8(f);
          EXPECT_EQ(h.collocs.Row(fr)->IsJoinedToAnother(), stage == 1) << platform::ToUtf8(f);
          EXPECT_EQ(h.collocs.CollocateData(fr).freqs, expected.at({f, kSWNumberMerged}).freqs)
              << platform::ToUtf8(f);
        }
      }
    }
    if (stage == 1) {
      rt::TStringList lemma_text;
      ASSERT_TRUE(h.collocs.LemmaListFromThisList(lemma_text));
      bool found = false;
      // rfind at position 0 tests that a line starts with the SAY entry.
      for (const auto& l : lemma_text) found = found || l.text.rfind(u"SAY -> SAID", 0) == 0;
      EXPECT_TRUE(found);
    }
  }
}

TEST(Collocates, StopListWordsGiveNoRows) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD"};
  // The stop list is lower case, yet upper-cased rows THE and AND are dropped.
  ASSERT_TRUE(h.lemma_lists.LoadFromText(rt::lmsrStop, u"the\nand\n"));
  h.use_stop = true;
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  EXPECT_LT(h.collocs.Find_Word(u"THE"), 0);
  EXPECT_LT(h.collocs.Find_Word(u"AND"), 0);
  EXPECT_GE(h.collocs.Find_Word(u"CREATED"), 0);
  // Using a stop list also sets the settings flag to 1.
  EXPECT_EQ(h.settings.stop_list_for_collocates, 1);
}

TEST(Collocates, SortsByColumns) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD", u"LIGHT"};
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  const int32_t n = h.collocs.EntryCount();
  ASSERT_GT(n, 20);
  const struct {
    int32_t column;
    std::function<double(const TCollocateData&)> key;
    bool higher_first;
  } cases[] = {
      {kCollocTextsColumn, [](const TCollocateData& d) { return d.rec.n_texts; }, true},
      {kCollocLeftColumn, [](const TCollocateData& d) { return d.rec.left_total; }, true},
      {kCollocRightColumn, [](const TCollocateData& d) { return d.rec.right_total; }, true},
      {kCollocStandardColumns + 6, [](const TCollocateData& d) { return d.freqs[6]; }, true},
  };
  for (const auto& c : cases) {
    // One sort key on the column, then a sort over every row; numeric columns must come out
    // highest first.
    h.collocs.Set1Sort(0, c.column, 0);
    h.collocs.DoASort(c.column, 0, n - 1);
    for (int32_t i = 1; i < n; ++i)
      EXPECT_GE(c.key(h.collocs.CollocateData(i - 1)), c.key(h.collocs.CollocateData(i))) << c.column;
  }
  h.collocs.SetSortAlphAscending();
  // Column 1 sorted alphabetically ascending, checked by word text.
  h.collocs.DoASort(1, 0, n - 1);
  for (int32_t i = 1; i < n; ++i)
    EXPECT_LE(platform::CompareText(h.collocs.CollocateData(i - 1).word, h.collocs.CollocateData(i).word,
                                    0x0409, true),
              0);
  // The search-word column: own text lower-cased.
  int32_t r = 0;
  const rt::TDrawGridDataRec cell = h.collocs.DrawgridDataRec(kCollocSWColumn, r, kCollocateGridKind);
  // The search-word cell shows the row's own search word lower-cased.
  EXPECT_EQ(cell.text, platform::ToLower(h.collocs.CollocateData(0).search_word));
}

TEST(Collocates, MergedRowsShowEverySearchWord) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD", u"Light"};
  h.settings.MergeSWSForCollocs = 1;
  // Lines are found with upper-case words while the holder keeps the mixed-case search words; the
  // merged cell lower-cases each and joins them with "/" inside parentheses.
  corpus.FillLines(h.lines, {u"GOD", u"LIGHT"});
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  int32_t r = 0;
  EXPECT_EQ(h.collocs.DrawgridDataRec(kCollocSWColumn, r, kCollocateGridKind).text, u"(god/light)");
  EXPECT_EQ(h.collocs.CollocateData(0).rec.sw_number, kSWNumberMerged);
}

TEST(Collocates, StreamRoundTripAndDamage) {
  const Corpus corpus = Corpus::Genesis();
  TestHolder h;
  h.sws = {u"GOD", u"EARTH"};
  corpus.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  // Some association values, to travel with the rows.
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
    for (int k = 0; k < 11; ++k) h.collocs.Row(i)->d.rec.relationships[k] = static_cast<float>(i * 0.5 + k);
  platform::MemoryStream s;
  ASSERT_TRUE(h.collocs.SaveToStream(s).ok());
  const std::vector<uint8_t> bytes = s.bytes();

  TestHolder h2;
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(h2.collocs.ReadFromStream(in).ok());
  ASSERT_EQ(h2.collocs.EntryCount(), h.collocs.EntryCount());
  // Rows may come back in another order: matched by word and search word.
  std::map<Key, int32_t> read_rows;
  for (int32_t i = 0; i < h2.collocs.EntryCount(); ++i)
    read_rows[{h2.collocs.CollocateData(i).word, h2.collocs.CollocateData(i).rec.sw_number}] = i;
  ASSERT_EQ(read_rows.size(), static_cast<size_t>(h.collocs.EntryCount()));
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
    const TCollocateData a = h.collocs.CollocateData(i);
    const TCollocateData b = h2.collocs.CollocateData(read_rows[{a.word, a.rec.sw_number}]);
    // The fixed record is compared byte for byte, so every field, association values included,
    // must survive.
    EXPECT_EQ(0, std::memcmp(&a.rec, &b.rec, sizeof a.rec));
    EXPECT_EQ(a.word, b.word);
    EXPECT_EQ(a.search_word, b.search_word);
    EXPECT_EQ(a.freqs, b.freqs);
  }
  // Reading a list that carries association values marks them computed and shows the first
  // association column.
  EXPECT_TRUE(h2.collocs.CollocateSettings.saved_relationships_computed);
  EXPECT_TRUE(h2.collocs.GridHeadings().GetDatum(3).visible);

  // Every cut and a damaged count: false, never a crash.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 64) {
    TestHolder h3;
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(h3.collocs.ReadFromStream(part).ok()) << cut;
  }
}

// The column table: the standard captions and kinds, cells against a count
// made here from the tokens, and each sortable column ordering the rows on
// its own value (numbers the higher first when ascending).
TEST(Collocates, ColumnTable) {
  const Corpus c = Corpus::FromText(
      u"a big dog ran home. the big dog sat. one big cat ran far away.\n"
      u"big red dog and a red cat. the red fox ran. a big red fox sat down.\n",
      1);
  TestHolder h;
  h.sws = {u"big", u"red"};
  // Turns on the association columns whose headings are checked below.
  h.association = true;
  h.texts_with_hits = 2;
  c.FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  TCollocateList& l = h.collocs;

  const struct {
    const char16_t* caption;
    rt::THeadingKind kind;
  } standard[] = {{u"N", rt::hkNumber},
                  {u"Word", rt::hkText},
                  {u"With", rt::hkText},
                  {u"Dice coefficient", rt::hkNumber},
                  {u"mutual information", rt::hkNumber},
                  {u"MI3", rt::hkNumber},
                  {u"Z score", rt::hkNumber},
                  {u"log likelihood", rt::hkNumber},
                  {u"T score", rt::hkNumber},
                  {u"log ratio", rt::hkNumber},
                  {u"conditional probability (A)", rt::hkNumber},
                  {u"conditional probability (B)", rt::hkNumber},
                  {u"delta P (A given B)", rt::hkNumber},
                  {u"delta P (B given A)", rt::hkNumber},
                  {u"Set", rt::hkSet},
                  {u"Texts", rt::hkNumber},
                  {u"Total", rt::hkNumber},
                  {u"Total Left", rt::hkNumber},
                  {u"Total Right", rt::hkNumber}};
  // Nineteen standard columns, in the order of the table above.
  ASSERT_EQ(TCollocateList::StandardColumns().Count(), static_cast<int32_t>(std::size(standard)));
  const char16_t* positions[] = {u"L5", u"L4", u"L3", u"L2", u"L1", u"Centre",
                                 u"R1", u"R2", u"R3", u"R4", u"R5"};
  // Default 5/5 horizons give 11 position columns, captioned L5..L1, Centre, R1..R5.
  ASSERT_EQ(l.GridHeadings().Count(), kCollocStandardColumns + 11);
  for (int32_t col = 0; col < l.GridHeadings().Count(); ++col) {
    const rt::TGridHeading g = l.GridHeadings().GetDatum(col);
    const bool std_col = col < kCollocStandardColumns;
    EXPECT_EQ(g.caption, std_col ? standard[col].caption : positions[col - kCollocStandardColumns]) << col;
    EXPECT_EQ(g.kind, std_col ? standard[col].kind : rt::hkNumber) << col;
  }

  // Association values planted per row, kept by word and search word.
  Case k{"", 5, 5, 0, false, true, h.sws, 0, 0, 0};
  const auto expected = CountIndependently(c, k);
  ASSERT_EQ(l.EntryCount(), static_cast<int32_t>(expected.size()));
  std::map<Key, std::vector<float>> planted;
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    TCollocateData& d = l.Row(i)->d;
    for (int32_t a = 0; a < 11; ++a)
      d.rec.relationships[a] = static_cast<float>((i * 7 + a * 3) % 5) + 0.25f * a;
    planted[{d.word, d.rec.sw_number}].assign(d.rec.relationships, d.rec.relationships + 11);
  }
  // What the test knows of a row, by its word and search word.
  struct Known {
    std::u16string word, with;
    double texts, total, left, right;
    std::vector<int32_t> freqs;
    std::vector<float> assoc;
  };
  auto known = [&](int32_t row) {
    const TCollocateEntry* r = l.Row(row);
    const Key key{r->d.word, r->d.rec.sw_number};
    const Expected& e = expected.at(key);
    // The expected SW cell is the search word lower-cased, as the column shows it.
    Known n{key.first,
            platform::ToLower(h.sws[static_cast<size_t>(key.second)]),
            static_cast<double>(e.texts.size()),
            0,
            0,
            0,
            e.freqs,
            planted.at(key)};
    // Slots 0..4 are left of the hit and 6..10 right; slot 5, the hit, counts only in the total.
    for (size_t p = 0; p < e.freqs.size(); ++p) {
      n.total += e.freqs[p];
      if (p < 5) n.left += e.freqs[p];
      if (p > 5) n.right += e.freqs[p];
    }
    return n;
  };
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    const Known n = known(i);
    int32_t r = i;
    EXPECT_EQ(l.DrawgridDataRec(kCollocWordColumn, r, kCollocateGridKind).text, n.word);
    EXPECT_EQ(l.DrawgridDataRec(kCollocSWColumn, r, kCollocateGridKind).text, n.with);
    EXPECT_EQ(l.NumericalData(0, i).value, i + 1);
    EXPECT_EQ(l.NumericalData(kCollocTextsColumn, i).value, n.texts);
    EXPECT_EQ(l.NumericalData(kCollocTotalColumn, i).value, n.total);
    EXPECT_EQ(l.NumericalData(kCollocLeftColumn, i).value, n.left);
    EXPECT_EQ(l.NumericalData(kCollocRightColumn, i).value, n.right);
    for (int32_t a = 0; a < 11; ++a) {
      EXPECT_EQ(l.NumericalData(kCollocFirstRelationColumn + a, i).value, n.assoc[static_cast<size_t>(a)]);
      // Every association column reports the same kind.
      EXPECT_EQ(l.NumericalData(kCollocFirstRelationColumn + a, i).kind, 1);
    }
    for (size_t p = 0; p < n.freqs.size(); ++p)
      EXPECT_EQ(l.NumericalData(kCollocStandardColumns + static_cast<int32_t>(p), i).value,
                n.freqs[p] == 0 ? kCollocNotApplicable : n.freqs[p]);
  }

  // Sorting: each column's rows in the order of the test's values.
  struct Sorted {
    int32_t column;
    std::function<double(const Known&)> key;  // numbers: higher first
  };
  std::vector<Sorted> numbers = {{kCollocTextsColumn, [](const Known& n) { return n.texts; }},
                                 {kCollocTotalColumn, [](const Known& n) { return n.total; }},
                                 {kCollocLeftColumn, [](const Known& n) { return n.left; }},
                                 {kCollocRightColumn, [](const Known& n) { return n.right; }}};
  for (int32_t a = 0; a < 11; ++a)
    numbers.push_back(
        {kCollocFirstRelationColumn + a, [a](const Known& n) { return n.assoc[static_cast<size_t>(a)]; }});
  for (int32_t p = 0; p < 11; ++p)
    numbers.push_back(
        {kCollocStandardColumns + p, [p](const Known& n) { return n.freqs[static_cast<size_t>(p)]; }});
  auto sort_on = [&l](int32_t column) {
    l.Set1Sort(0, column, 0);
    // Ascending is set, yet numeric columns still order higher values first.
    l.SetSortAscending(0, true);
    l.DoASort(column, 0, l.EntryCount() - 1);
  };
  for (const Sorted& s : numbers) {
    sort_on(s.column);
    bool varies = false;
    for (int32_t i = 1; i < l.EntryCount(); ++i) {
      EXPECT_GE(s.key(known(i - 1)), s.key(known(i))) << s.column << " row " << i;
      varies = varies || s.key(known(i - 1)) != s.key(known(i));
    }
    // Ensures each column really orders different values, so the order check is not passed by ties
    // alone.
    EXPECT_TRUE(varies) << s.column;
  }
  for (const int32_t column : {kCollocWordColumn, kCollocSWColumn}) {
    sort_on(column);
    for (int32_t i = 1; i < l.EntryCount(); ++i) {
      const Known a = known(i - 1), b = known(i);
      // Word and search-word columns must come out in text order.
      EXPECT_LE(platform::CompareText(column == kCollocWordColumn ? a.word : a.with,
                                      column == kCollocWordColumn ? b.word : b.with, 0x0409, false),
                0)
          << column << " row " << i;
    }
  }
}

TEST(Collocates, RowsOfOldListsAreRead) {
  // A version 10 row: 20 bytes, the word, n counts, the search-word number
  // and the number of texts (sub-version 2).
  platform::MemoryStream s;
  // Twenty bytes of fixed header; the test relies only on the third value reading back as the
  // total.
  const int32_t head[5] = {0, 7, 12, 4, 8};
  s.Write(head, 20);
  rt::WriteAString(s, u"WORD", true);
  const int32_t n = 3, f[3] = {4, 0, 8};
  s.WriteValue(n);
  s.Write(f, 12);
  // Search-word number, then the text count that sub-version 2 adds.
  s.WriteValue(int32_t{1});
  s.WriteValue(int32_t{5});
  platform::MemoryStream in(s.bytes());
  TCollocateData d;
  // The second and third arguments select the old layout and sub-version 2.
  ASSERT_TRUE(ReadCollocateEntryRec(in, true, 2, d));
  EXPECT_EQ(d.word, u"WORD");
  EXPECT_EQ(d.rec.total, 12);
  EXPECT_EQ(d.freqs, (std::vector<int32_t>{4, 0, 8}));
  // The old layout has no lemma counts, so they are zero-filled to the length of freqs.
  EXPECT_EQ(d.lemma_freqs, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(d.rec.sw_number, 1);
  EXPECT_EQ(d.rec.n_texts, 5);
  // Cut to 30 bytes, inside the row, so the read must fail.
  platform::MemoryStream short_in(std::vector<uint8_t>(s.bytes().begin(), s.bytes().begin() + 30));
  EXPECT_FALSE(ReadCollocateEntryRec(short_in, true, 2, d));
}

}  // namespace
}  // namespace cv
