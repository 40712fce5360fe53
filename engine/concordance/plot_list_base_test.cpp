/*
 * Tests the plot list base through a Row that owns a 1000-word mark list and a List whose grid
 * puts its own overall list at row 0 ahead of its entries. The fixture opens a private settings
 * block at its defaults, so the store values the tests expect come from there. The tests cover the
 * settings a new list takes, segment percentages and row measures, the search for the mark nearest
 * a word, stepping across grid rows in both directions, pixel to word scaling, and the plot
 * settings stream round trip, including short reads.
 */
#include "engine/concordance/plot_list_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/stream.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// A row holding a mark list of its own.
class Row : public TConcOrKWPlotEntry {
 public:
  // 1000 words in 8 segments, as the segment test counts them: segments of 125 words.
  Row(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
      : TConcOrKWPlotEntry(list, holder), marks(1000, 8) {}
  TGeneralPlotDataList* GetPlotPositions() override { return &marks; }
  // These three overrides only make the row concrete; no test streams a row or reads its word.
  bool ReadFromStream(platform::Stream&) override { return true; }
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string MainWordOnly() const override { return {}; }
  TGeneralPlotDataList marks;
};

// Grid rows as the plot lists lay them out: the overall row first when there
// are two rows or more.
class List : public TCVPlottingList {
 public:
  // A null holder makes PlotSettings use the list's own copy taken from the store.
  List(TCVEldestSister* main)
      : TCVPlottingList(nullptr, main, &rt::MakeRowOf<Row>,
                        {rt::TGridKind{2}, rt::TListKind{12}, rt::TListSignature{0}}) {}
  // Null outside the grid is what makes NextGeneralPlotList stop at either end.
  TGeneralPlotDataList* PlotPositionsOfRow(int32_t ARow) override {
    if (ARow < 0 || ARow >= OverallCount(GridKind()) + EntryCount()) return nullptr;
    if (OverallCount(GridKind()) > 0 && ARow == 0) return &overall;
    // Grid rows after the overall one map to entries by subtracting the overall count.
    return static_cast<Row*>(Get(ARow - OverallCount(GridKind())))->GetPlotPositions();
  }
  Row* AddRow(const std::vector<int32_t>& positions) {
    auto r = std::make_unique<Row>(this, nullptr);
    // Each mark's context is "c" and the position's last digit: 450 gives "c0".
    for (int32_t p : positions) r->marks.Add({p, u"c" + std::u16string(1, char16_t(u'0' + p % 10))});
    Row* raw = r.get();
    Add(std::move(r));
    return raw;
  }
  TGeneralPlotDataList overall{1000, 8};
};

class PlotListBase : public ::testing::Test {
 protected:
  // The defaults give the values CreationTakesTheStore expects: contexts wanted, length 100, at
  // most 5000 entries, 8 ruler segments.
  cv_test::PrivateSettingsBlock block_{"plotbase", cv_test::PrivateSettingsBlock::Start::kDefaults};
  TCVEldestSister main_{
      nullptr, &rt::MakeRowOf<Row>, {rt::TGridKind{0}, rt::TListKind{10}, rt::TListSignature{0}}};
};

TEST_F(PlotListBase, CreationTakesTheStore) {
  List l(&main_);
  EXPECT_EQ(l.last_period_chosen, -1);
  EXPECT_TRUE(l.CloudDataNeedsSorting());
  // Read from the list's own copy, since the list has no holder.
  EXPECT_TRUE(PlotContextWanted(l.PlotSettings()));
  EXPECT_EQ(PlotContextLength(l.PlotSettings()), 100);
  EXPECT_EQ(PlotContextMaxLines(l.PlotSettings()), 5000);
  EXPECT_EQ(StoreRulerSegments(), 8);
  const auto lines = l.DetailsOfCurrentSettings();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"compute plot contexts: yes");
  EXPECT_EQ(lines[1], u"maximum entries is 5000");
  EXPECT_EQ(lines[2], u"maximum context length is 100");
}

TEST_F(PlotListBase, RulerSegmentsHitsPercent) {
  List l(&main_);
  // 1000 words in 8 segments of 125: 4 marks in segment 0, 2 in 3, 2 in 7.
  Row* r = l.AddRow({1, 2, 3, 4, 400, 450, 900, 999});
  struct Case {
    int32_t chosen[5];
    double expected;
  } cases[] = {
      {{-1, -1, -1, -1, -1}, 0.0}, {{0, -1, -1, -1, -1}, 50.0},
      {{0, 3, 7, -1, -1}, 100.0},  {{8, 3, -1, 9, -5}, 25.0},  // 8 is the segment count: skipped
      {{3, 3, -1, -1, -1}, 50.0},                              // chosen twice, counted twice
      {{1, 2, 4, 5, 6}, 0.0},
  };
  // For {8, 3, -1, 9, -5} only segment 3 counts: 2 of 8 marks, 25 percent.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(r->RulerSegmentsHitsPercent(c.chosen), c.expected);
  EXPECT_EQ(r->PrimeiraPosition(), 1);
  EXPECT_EQ(r->UltimaPosition(), 999);
  // 999 out of 1000 words.
  EXPECT_FLOAT_EQ(r->LastPositionAsPercent(), 99.9f);
}

TEST_F(PlotListBase, NearestContextWord) {
  List l(&main_);
  TGeneralPlotDataList small(99, 8);  // under 100 words: tolerance 0
  small.Add({10, u"ten"});
  small.Add({20, u"twenty"});
  // Word 11 is 1 from mark 10, beyond a tolerance of 0: a zeroed record.
  auto got = l.NearestContextWord(&small, 99, 11, 300, 4);
  EXPECT_EQ(got.grid_row_number, 0);
  EXPECT_EQ(got.hitnum, 0);
  EXPECT_TRUE(got.ctx.empty());
  got = l.NearestContextWord(&small, 99, 20, 300, 4);
  EXPECT_EQ(got.grid_row_number, 4);
  EXPECT_EQ(got.hitnum, 1);
  EXPECT_EQ(got.wrdnum, 20);
  EXPECT_EQ(got.ctx, u"twenty");
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.ctx, u"twenty");

  // 1,000 words: tolerance 10. Marks at 95 and 105 are equally near 100.
  TGeneralPlotDataList big(1000, 8);
  for (int32_t p : {50, 95, 105, 300}) big.Add({p, {}});
  got = l.NearestContextWord(&big, 1000, 100, 300, 2);
  // 95 and 105 are both 5 from 100; the earlier, index 1, wins.
  EXPECT_EQ(got.hitnum, 1);
  got = l.NearestContextWord(&big, 1000, 103, 300, 2);
  // Word 103 is 2 from 105 and 8 from 95.
  EXPECT_EQ(got.hitnum, 2);
  // Nothing near: the current hit stays.
  got = l.NearestContextWord(&big, 1000, 200, 300, 7);
  EXPECT_EQ(got.grid_row_number, 0);
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.grid_row_number, 2);
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 2);
}

TEST_F(PlotListBase, SteppingThroughHits) {
  List l(&main_);
  l.AddRow({10, 20});
  l.AddRow({});
  l.AddRow({30});
  for (int32_t p : {10, 20, 30}) l.overall.Add({p, {}});
  // Grid rows: 0 overall (10 20 30), 1 (10 20), 2 none, 3 (30). Every hit in
  // order from the first grid row, forwards, then all the way back.
  struct Step {
    int32_t row, hit, pos;
  };
  // From an empty current hit the first step takes hitnum 0 + 1, so it lands on hit 1 of row 0,
  // not hit 0; grid row 2 has no marks and is passed over.
  const std::vector<Step> forwards{{0, 1, 20}, {0, 2, 30}, {1, 0, 10}, {1, 1, 20}, {3, 0, 30}};
  int32_t datarow = -1;
  l.LastGoodContextHitnumAndWordNumRec = {};
  for (const auto& s : forwards) {
    TGeneralPlotDataList* got = l.NextGeneralPlotList(1, datarow);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(datarow, s.row);
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.grid_row_number, s.row + 1);
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, s.hit);
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.wrdnum, s.pos);
  }
  // Past the last mark: nothing, and the current hit stays.
  EXPECT_EQ(l.NextGeneralPlotList(1, datarow), nullptr);
  // Grid row 4 is the 1-based number of grid row 3, the last one reached.
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.grid_row_number, 4);
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 0);
  // From grid row 3, hit 0, stepping back passes the empty row 2 into row 1 at its last mark.
  const std::vector<Step> backwards{{1, 1, 20}, {1, 0, 10}, {0, 2, 30}, {0, 1, 20}, {0, 0, 10}};
  for (const auto& s : backwards) {
    ASSERT_NE(l.NextGeneralPlotList(-1, datarow), nullptr);
    EXPECT_EQ(datarow, s.row);
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, s.hit);
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.wrdnum, s.pos);
  }
  // Back past the first mark: nothing; forwards again reaches the second.
  EXPECT_EQ(l.NextGeneralPlotList(-1, datarow), nullptr);
  // The failed step kept hit 0 of row 0, so stepping forward reaches hit 1.
  ASSERT_NE(l.NextGeneralPlotList(1, datarow), nullptr);
  EXPECT_EQ(datarow, 0);
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 1);
  // A step of two crosses into the next row.
  ASSERT_NE(l.NextGeneralPlotList(2, datarow), nullptr);
  EXPECT_EQ(datarow, 1);
  EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 0);
}

TEST(PlotPixels, WordNumFromPlotPixelPosition) {
  TGeneralPlotDataList overall(5000, 8);
  struct Case {
    bool is_overall;
    int32_t words, pixel, width, expected;
  } cases[] = {
      {false, 1000, 50, 100, 500}, {false, 1000, 50, -100, 500},  // the width's magnitude
      {false, 5, 1, 2, 2},         {false, 5, 3, 2, 8},           // 2.5 -> 2, 7.5 -> 8
      {true, 1000, 50, 100, 2500},                                // the list's words
      {false, 1000, 50, 0, 0},                                    // no width: nothing divided
  };
  // The overall case scales by the list's 5000 words: 50 × 50 = 2500.
  for (const auto& c : cases)
    EXPECT_EQ(
        TCVPlottingList::WordNumFromPlotPixelPosition(&overall, c.is_overall, c.words, c.pixel, c.width),
        c.expected);
}

TEST_F(PlotListBase, PlotSettingsStream) {
  List l(&main_);
  l.PlotSettings().value12 = 77;
  platform::MemoryStream s;
  ASSERT_TRUE(l.SavePlotSettingsToStream(s));
  ASSERT_EQ(s.Size(), 60);
  // Context length is the value at byte offset 12 of the 60 written.
  EXPECT_EQ(s.bytes()[12], 77);
  List m(&main_);
  // Every cut from 0 to 59 bytes fails and leaves the default length of 100.
  for (size_t cut = 0; cut < 60; ++cut) {
    platform::MemoryStream part(
        std::vector<uint8_t>(s.bytes().begin(), s.bytes().begin() + static_cast<long>(cut)));
    EXPECT_FALSE(m.ReadPlotSettingsFromStream(part));
    EXPECT_EQ(PlotContextLength(m.PlotSettings()), 100);
  }
  platform::MemoryStream whole(s.bytes());
  // Goes into m's own copy: m has no holder and no target set.
  ASSERT_TRUE(m.ReadPlotSettingsFromStream(whole));
  EXPECT_EQ(PlotContextLength(m.PlotSettings()), 77);
}

}  // namespace
}  // namespace cv
