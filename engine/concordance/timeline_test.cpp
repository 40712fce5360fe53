#include "engine/concordance/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "engine/cvm/stats_unit.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/statistics.h"
#include "tests/support/allocation_cap.h"
#include "tests/support/settings_block.h"

CV_TEST_CAPPED_OPERATOR_NEW()

namespace cv {
namespace {

// A row of a source list; the lines hold no text of their own here.
class Line : public rt::TCVBaseListObject {
 public:
  using rt::TCVBaseListObject::TCVBaseListObject;
  bool ReadFromStream(platform::Stream&) override { return true; }
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string MainWordOnly() const override { return {}; }
};

// Concordance lines as the timeline reads them: a date (that of the line's
// text), a search-word number and its word.
struct Hit {
  double date;
  int32_t sw;
  bool deleted = false;
};
class Lines : public TCVEldestSister, public rt::TTimelineSource {
 public:
  Lines(std::vector<Hit> hits, std::vector<std::u16string> sws)
      : TCVEldestSister(nullptr, &rt::MakeRowOf<Line>,
                        {rt::TGridKind{0}, rt::TListKind{10}, rt::TListSignature{0}}),
        hits_(std::move(hits)),
        sws_(std::move(sws)) {
    SetTextFormat(rt::kTextFormatUnicode);
    for (size_t i = 0; i < hits_.size(); ++i) {
      Add(NewRow());
      Get(static_cast<int32_t>(i))->SetDeleted(hits_[i].deleted);
    }
  }
  bool OKtoAddTimelineEntry(int32_t i) override { return rt::RowNotDeleted(*this, i); }
  int32_t TimelineWordCount(int32_t) override { return 0; }
  double TextualDateAndTime(int32_t i) override { return hits_[static_cast<size_t>(i)].date; }
  int32_t TimelineDataNumber(int32_t i) override { return hits_[static_cast<size_t>(i)].sw; }
  std::u16string TimelineSearchword(int32_t i) override {
    const int32_t sw = hits_[static_cast<size_t>(i)].sw;
    return sw >= 0 && sw < static_cast<int32_t>(sws_.size()) ? sws_[static_cast<size_t>(sw)] : u"?";
  }

 private:
  std::vector<Hit> hits_;
  std::vector<std::u16string> sws_;
};

// A copy of a packed field, so that no reference binds to it.
template <typename T>
T V(T v) {
  return v;
}

double J(int32_t y, int32_t m = 6, int32_t d = 15) { return rt::JulianOfYMD({y, m, d}); }

class Timeline : public ::testing::Test {
 protected:
  // Texts with their dates and running words, in a real statistics list.
  void AddText(double date, int32_t words) {
    TOne_text_stats_rec r;
    r.file_name = u"/t/text" + std::u16string(1, char16_t(u'a' + texts_.EntryCount())) + u".txt";
    r.running_words = words;
    auto row = TCVBaseStatsEntry::Create(r, &texts_, false);
    row->SetTextualDate(date);
    texts_.Add(std::move(row));
  }
  // The concordance holder's order of steps.
  void Compute(TCVTimelineList& tl, Lines& lines, const std::vector<std::u16string>& sws) {
    tl.Clear();
    tl.ComputingTimeline_1_SetupDates(lines);
    tl.ComputingTimeline_2_InitEntries(sws);
    tl.ComputingTimeline_3_AddWordCounts(texts_);
    tl.ComputingTimeline_4_InsertTimeData(lines);
    tl.FinalCompute();
  }
  cv_test::PrivateSettingsBlock block_{"timeline", cv_test::PrivateSettingsBlock::Start::kDefaults};
  TCVStatsList texts_{nullptr};
};

TEST_F(Timeline, HitsAndWordsPerYearAgainstIndependentBucketing) {
  std::mt19937 gen(5);
  const std::vector<std::u16string> sws{u"alpha", u"beta", u"gamma"};
  std::vector<int32_t> text_year;
  std::vector<int32_t> text_words;
  for (int t = 0; t < 12; ++t) {
    const int32_t year = 1990 + static_cast<int32_t>(gen() % 9);
    const int32_t words = 100 + static_cast<int32_t>(gen() % 5000);
    text_year.push_back(year);
    text_words.push_back(words);
    AddText(J(year, 1 + gen() % 12, 1 + gen() % 28), words);
  }
  std::vector<Hit> hits;
  // Independent expectation: per search word and year, the hits; per year the words.
  std::map<std::pair<int32_t, int32_t>, uint32_t> expected_hits;
  std::map<int32_t, uint32_t> year_words;
  for (int t = 0; t < 12; ++t) year_words[text_year[t]] += text_words[t];
  for (int i = 0; i < 300; ++i) {
    const int t = static_cast<int>(gen() % 12);
    const int32_t sw = static_cast<int32_t>(gen() % 3);
    const bool deleted = gen() % 10 == 0;
    hits.push_back({rt::JulianOfYMD({text_year[t], 3, 3}), sw, deleted});
    if (!deleted) ++expected_hits[{sw, text_year[t]}];
  }
  hits.push_back({0, 1});        // no date: no part in the periods
  hits.push_back({J(1995), 7});  // a search-word number with no row: passed over
  Lines lines(hits, sws);
  TCVTimelineList tl(nullptr, &lines);
  TTimelineSettings s = StoreTimelineSettings();
  ASSERT_EQ(s.display_basis, rt::tlYear);
  Compute(tl, lines, sws);

  int32_t first_year = 9999, last_year = -9999;
  for (const auto& [k, v] : expected_hits) {
    first_year = std::min(first_year, k.second);
    last_year = std::max(last_year, k.second);
  }
  ASSERT_EQ(V(tl.Overall().data.n_periods), last_year - first_year + 1);
  ASSERT_EQ(tl.EntryCount(), 3);
  uint64_t all_hits = 0;
  for (int32_t sw = 0; sw < 3; ++sw) {
    const TTimeLineEntry* row = tl.Row(sw);
    ASSERT_EQ(row->data.word, sws[static_cast<size_t>(sw)]);
    uint32_t total = 0, words = 0;
    for (int32_t p = 0; p < row->data.n_periods; ++p) {
      const int32_t year = first_year + p;
      const auto it = expected_hits.find({sw, year});
      const uint32_t h = it == expected_hits.end() ? 0 : it->second;
      EXPECT_EQ(row->data.periods[static_cast<size_t>(p)].hits, h) << sw << " " << year;
      // Words count only in periods where the row has hits.
      EXPECT_EQ(row->data.periods[static_cast<size_t>(p)].words, h ? year_words[year] : 0u);
      total += h;
      words += h ? year_words[year] : 0;
    }
    EXPECT_EQ(V(row->data.total_hits), total);
    EXPECT_EQ(V(row->data.total_words), words);
    EXPECT_FLOAT_EQ(V(row->data.per_1000), static_cast<float>(total * 1000.0 / words));
    all_hits += total;
  }
  const auto& o = tl.Overall().data;
  EXPECT_EQ(V(o.total_hits), all_hits);
  uint32_t all_words = 0;
  for (const auto& [y, w] : year_words) all_words += w;
  EXPECT_EQ(V(o.total_words), all_words);  // the overall row counts the words of every period
  // Dispersion against the statistics routine over the period hits.
  std::vector<double> per;
  for (const auto& p : o.periods) per.push_back(p.hits);
  EXPECT_FLOAT_EQ(V(o.dispersion), static_cast<float>(rt::DispersionValue(per)));
  // Grid: three rows, the overall row first.
  EXPECT_EQ(V(tl.TimeLineData(0).is_overall), 1);
  EXPECT_EQ(tl.TimeLineData(1).word, u"alpha");
  EXPECT_EQ(tl.TimeLineDataDateHeaders().front(), platform::FromUtf8(std::to_string(first_year)));
}

TEST_F(Timeline, DatesOfYearMinus4001) {
  AddText(J(2000), 1000);
  Lines lines({{J(-4001), 0}, {J(2000), 0}, {J(2003), 0}}, {u"w"});
  TCVTimelineList tl(nullptr, &lines);
  Compute(tl, lines, {u"w"});
  // Not the earliest; the -4001 hit falls in no period.
  EXPECT_EQ(tl.earliest_ymd, (rt::TYearMonthDay{2000, 1, 1}));
  EXPECT_EQ(tl.latest_ymd, (rt::TYearMonthDay{2003, 12, 31}));
  EXPECT_EQ(V(tl.Row(0)->data.total_hits), 2u);
  EXPECT_EQ(tl.PeriodOfDate(J(-4001)), -1);
  EXPECT_EQ(tl.PeriodOfDate(J(2001)), 1);
  // Next to a date of year -3999, the -3999 date is the first and the last.
  Lines old({{J(-4001), 0}, {J(-3999), 0}}, {u"w"});
  TCVTimelineList t2(nullptr, &old);
  Compute(t2, old, {u"w"});
  EXPECT_EQ(t2.earliest_ymd.year, -3999);
  EXPECT_EQ(t2.latest_ymd.year, -3999);
  EXPECT_EQ(V(t2.Overall().data.n_periods), 1);
  EXPECT_EQ(V(t2.Row(0)->data.total_hits), 1u);
  // Only dates before -4000: no period at all.
  Lines older({{J(-4001), 0}, {J(-4500), 0}}, {u"w"});
  TCVTimelineList t3(nullptr, &older);
  Compute(t3, older, {u"w"});
  EXPECT_EQ(V(t3.Overall().data.n_periods), 0);
  EXPECT_EQ(V(t3.Row(0)->data.total_hits), 0u);
}

TEST_F(Timeline, PeriodOfDateFindsEveryDay) {
  TTimelineSettings s = StoreTimelineSettings();
  s.display_basis = rt::tlMonth;
  Lines lines({{J(2019, 11, 30), 0}, {J(2021, 2, 1), 0}}, {u"w"});
  TCVTimelineList tl(nullptr, &lines);
  tl.AssignTimelineSettings(s);
  tl.ComputingTimeline_1_SetupDates(lines);
  ASSERT_EQ(tl.truedatearr.size(), 16u);
  // Every day of the span against a month count of its own.
  for (double j = J(2019, 11, 1); j < J(2021, 3, 1); j += 1) {
    const rt::TYearMonthDay d = rt::TrueDateOfDate(j);
    EXPECT_EQ(tl.PeriodOfDate(j + 0.5), (d.year - 2019) * 12 + d.month - 11);
  }
  EXPECT_EQ(tl.PeriodOfDate(J(2019, 10, 31)), -1);
  EXPECT_EQ(tl.PeriodOfDate(J(2021, 3, 1)), -1);
}

TTimeLineDataRecApr2020 RowOf(const std::vector<std::pair<uint32_t, uint32_t>>& periods) {
  TTimeLineDataRecApr2020 d;
  d.word = u"w";
  d.n_periods = static_cast<int32_t>(periods.size());
  for (auto [h, w] : periods) d.periods.push_back({h, w});
  ComputeTotals(d);
  ComputePeaks(d);
  return d;
}

TEST_F(Timeline, ChosenPeriodMeasures) {
  Lines lines({}, {});
  TCVTimelineList tl(nullptr, &lines);
  TTimelineSettings s = StoreTimelineSettings();  // 2 active periods, 0.19999 per 1000
  tl.AssignTimelineSettings(s);
  // Hits 2, 0, 0, 6, 0, 2 over 1000 words each: 10 hits.
  tl.Add(std::make_unique<TTimeLineEntry>(
      &tl, RowOf({{2, 1000}, {0, 1000}, {0, 1000}, {6, 1000}, {0, 1000}, {2, 1000}})));
  TTimeLineEntry* r = tl.Row(0);
  EXPECT_EQ(V(r->data.active_periods), 3);
  EXPECT_EQ(V(r->data.total_words), 3000u);  // periods without hits lose their words
  struct Case {
    int32_t chosen[5];
    double percent, per_1000;
  } cases[] = {
      {{3, -1, 5, -1, -1}, 60.0, 6.0},  // stops at the first negative entry
      {{0, 5, -1, -1, -1}, 40.0, 2.0},
      {{0, 3, 5, 9, -1}, 100.0, 10.0 / 3.0 * 1.0},  // 9 is beyond the periods
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(r->PeriodHitsPercent(c.chosen), c.percent);
    EXPECT_NEAR(r->PeriodPer1000(c.chosen), c.per_1000, 1e-9);
    EXPECT_EQ(V(r->data.measure_state), 0);
  }
  const int32_t zero[5] = {1, 2, -1, -1, -1};
  EXPECT_DOUBLE_EQ(r->PeriodHitsPercent(zero), 0.0);
  EXPECT_EQ(V(r->data.measure_state), 2);
  // Fewer active periods than asked: the measures do not apply.
  tl.Add(std::make_unique<TTimeLineEntry>(&tl, RowOf({{5, 1000}, {0, 1000}})));
  const int32_t first[5] = {0, -1, -1, -1, -1};
  EXPECT_FLOAT_EQ(static_cast<float>(tl.Row(1)->PeriodHitsPercent(first)), -999.999f);
  EXPECT_FLOAT_EQ(static_cast<float>(tl.Row(1)->PeriodPer1000(first)), -999.999f);
  EXPECT_EQ(V(tl.Row(1)->data.measure_state), 1);
  // Peaks: scores 2, 0, 0, 6, 0, 2 per 1000; mean 10/6, sample sd by hand.
  const double mean = 10.0 / 6.0;
  double ss = 0;
  for (double v : {2.0, 0.0, 0.0, 6.0, 0.0, 2.0}) ss += (v - mean) * (v - mean);
  EXPECT_FLOAT_EQ(V(r->data.score_mean), static_cast<float>(mean));
  EXPECT_FLOAT_EQ(V(r->data.score_sd), static_cast<float>(std::sqrt(ss / 5)));
  EXPECT_EQ(PeakClass(r->data, 3), 1);
  EXPECT_EQ(PeakPeriodCount(r->data), 1);
  EXPECT_DOUBLE_EQ(FirstOrLastPeakPeriod(r->data, true), 3.0);
  EXPECT_FLOAT_EQ(PeakScoreSum(r->data), 6.0f);
}

// Writes a row as lists before version 22 stored it: int32 L, a 109-byte
// record whose first 46 bytes are the present ones, the word, the periods.
std::vector<uint8_t> OldRowBytes(const TTimeLineDataRecApr2020& d) {
  platform::MemoryStream s;
  const int32_t L = static_cast<int32_t>(d.periods.size());
  s.WriteValue(L);
  uint8_t rec[109] = {};
  std::memcpy(rec, static_cast<const TTimeLineStoredRec*>(&d), 46);
  std::memset(rec + 46, 0xAB, 63);  // whatever the old layout held after byte 45
  s.WriteExact(rec, sizeof rec);
  const int32_t n = static_cast<int32_t>(d.word.size());
  s.WriteValue(n);
  s.WriteExact(d.word.data(), d.word.size() * 2);
  s.WriteExact(d.periods.data(), d.periods.size() * 8);
  return s.bytes();
}

TEST_F(Timeline, RowStreamsOfEveryVersion) {
  Lines lines({}, {});
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TCVTimelineList tl(nullptr, &lines);
  TTimeLineDataRecApr2020 d = RowOf({{3, 500}, {0, 100}, {1, 400}});
  d.word = u"wörd";
  d.basis = 7;
  d.first_date = J(1990, 1, 1);
  // Version 21: the record's first 46 bytes, no scores (made afresh later).
  tl.SetVersionNumber(21);
  {
    const auto bytes = OldRowBytes(d);
    platform::MemoryStream in(bytes);
    TTimeLineEntry r(&tl, TTimeLineDataRecApr2020());
    ASSERT_TRUE(r.ReadFromStream(in));
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(r.data.word, u"wörd");
    EXPECT_EQ(V(r.data.basis), 7);
    EXPECT_DOUBLE_EQ(V(r.data.first_date), d.first_date);
    EXPECT_EQ(V(r.data.total_hits), 4u);
    EXPECT_EQ(V(r.data.is_overall), d.is_overall);
    EXPECT_EQ(V(r.data.measure_state), 0);  // byte 46 on is not taken
    EXPECT_EQ(V(r.data.active_periods), 0);
    ASSERT_EQ(r.data.periods.size(), 3u);
    EXPECT_EQ(r.data.periods[2].words, 400u);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      platform::MemoryStream part(
          std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
      TTimeLineEntry q(&tl, d);
      EXPECT_FALSE(q.ReadFromStream(part)) << cut;
      EXPECT_EQ(q.data.word, u"wörd");
    }
  }
  // The present layout, scores read from the stream.
  tl.SetVersionNumber(23);
  TTimeLineEntry w(&tl, d);
  platform::MemoryStream out;
  ASSERT_TRUE(w.SaveToStream(out));
  const auto bytes = out.bytes();
  ASSERT_EQ(bytes.size(), 4u + 105 + 4 + 8 + 3 * 8 + 3 * 4);
  TTimeLineEntry back(&tl, TTimeLineDataRecApr2020());
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in));
  EXPECT_EQ(
      std::memcmp(static_cast<TTimeLineStoredRec*>(&back.data), static_cast<TTimeLineStoredRec*>(&d), 105),
      0);
  EXPECT_EQ(back.data.period_scores, d.period_scores);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    TTimeLineEntry q(&tl, TTimeLineDataRecApr2020());
    EXPECT_FALSE(q.ReadFromStream(part)) << cut;
  }
  // A row whose n_periods is not its number of periods is refused.
  auto bad = bytes;
  bad[4 + 25] = 9;
  platform::MemoryStream b(bad);
  TTimeLineEntry q(&tl, TTimeLineDataRecApr2020());
  EXPECT_FALSE(q.ReadFromStream(b));
}

// What a row holds comes from its periods: a row of a list before version 22
// whose record says more periods than it holds has the periods read, and a
// save writes no more than those. Dates outside the calendar are refused in
// every version, so no period walk starts from them.
TEST_F(Timeline, RowsTrustTheirPeriodsAndRefuseDatesOutsideTheCalendar) {
  Lines lines({}, {});
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TCVTimelineList tl(nullptr, &lines);
  const TTimeLineDataRecApr2020 sound = RowOf({{3, 500}, {0, 100}, {1, 400}});
  for (const int32_t stated : {0, 1, 2, 4, 1000, 0x7FFFFFFF, -1}) {
    SCOPED_TRACE(stated);
    TTimeLineDataRecApr2020 d = sound;
    d.n_periods = stated;
    tl.SetVersionNumber(21);
    platform::MemoryStream in(OldRowBytes(d));
    TTimeLineEntry r(&tl, TTimeLineDataRecApr2020());
    ASSERT_TRUE(r.ReadFromStream(in));
    EXPECT_EQ(V(r.data.n_periods), 3);
    tl.SetVersionNumber(23);
    platform::MemoryStream out;
    ASSERT_TRUE(r.SaveToStream(out));
    EXPECT_EQ(out.bytes().size(), 4u + 105 + 4 + 2 + 3 * 8 + 3 * 4);
  }
  // A period count far beyond the bytes left is refused before anything is
  // allocated for it, in either layout.
  for (const int32_t version : {21, 23}) {
    SCOPED_TRACE(version);
    tl.SetVersionNumber(version);
    std::vector<uint8_t> bytes;
    if (version == 21) {
      bytes = OldRowBytes(sound);
    } else {
      TTimeLineEntry w(&tl, sound);
      platform::MemoryStream out;
      ASSERT_TRUE(w.SaveToStream(out));
      bytes = out.bytes();
      const int32_t huge = 0x7FFFFFFF;
      std::memcpy(bytes.data() + 4 + 25, &huge, 4);  // n_periods, which must equal the count
    }
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(bytes.data(), &huge, 4);
    cv_test::ExpectRefusedWithinCap(bytes.size(), [&] {
      platform::MemoryStream in(bytes);
      TTimeLineEntry r(&tl, TTimeLineDataRecApr2020());
      return r.ReadFromStream(in);
    });
  }
  const double first = rt::JulianOfYMD({-4000, 1, 1}), after = rt::JulianOfYMD({10000, 1, 1});
  struct Case {
    double first_date, last_date;
    bool read;
  } cases[] = {
      {0, 0, true},
      {J(1990), J(2020), true},
      {first, after - 1, true},
      {first - 1, J(2020), false},
      {J(1990), after, false},
      {1e300, 1e300, false},
      {-1e300, J(2020), false},
      {std::nan(""), 0, false},
      {0, HUGE_VAL, false},
  };
  for (const int32_t version : {21, 23}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(version) + ": " + std::to_string(c.first_date) + " " +
                   std::to_string(c.last_date));
      TTimeLineDataRecApr2020 d = sound;
      d.first_date = c.first_date;
      d.last_date = c.last_date;
      tl.SetVersionNumber(version);
      std::vector<uint8_t> bytes;
      if (version == 21) {
        bytes = OldRowBytes(d);
      } else {
        TTimeLineEntry w(&tl, d);
        platform::MemoryStream out;
        ASSERT_TRUE(w.SaveToStream(out));
        bytes = out.bytes();
      }
      platform::MemoryStream in(bytes);
      TTimeLineEntry r(&tl, TTimeLineDataRecApr2020());
      EXPECT_EQ(r.ReadFromStream(in), c.read);
    }
  }
}

TEST_F(Timeline, ListStreamRoundTripAndOldListsRecomputeScores) {
  AddText(J(2001), 1000);
  AddText(J(2003), 3000);
  Lines lines({{J(2001), 0}, {J(2003), 1}, {J(2003), 1}}, {u"one", u"two"});
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TCVTimelineList tl(nullptr, &lines);
  Compute(tl, lines, {u"one", u"two"});
  platform::MemoryStream s;
  ASSERT_TRUE(tl.SaveToStream(s).ok());
  EXPECT_EQ(tl.GetVersionNumber(), 23);
  const auto bytes = s.bytes();

  TCVTimelineList back(nullptr, &lines);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  ASSERT_EQ(back.EntryCount(), 2);
  EXPECT_EQ(V(back.Row(1)->data.total_hits), 2u);
  EXPECT_EQ(V(back.Overall().data.total_words), 4000u);
  EXPECT_EQ(back.truedatearr, tl.truedatearr);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    TCVTimelineList q(nullptr, &lines);
    EXPECT_FALSE(q.ReadFromStream(part).ok()) << cut;
  }

  // The same list as version 21 wrote it: version 21 in the header, old row
  // records, no settings; the scores come back by computation.
  TTimeLineEntry overall_copy(&tl, tl.Overall().data);
  platform::MemoryStream ov;
  ASSERT_TRUE(overall_copy.SaveToStream(ov));
  const size_t rows_end = bytes.size() - 48 - ov.bytes().size();
  size_t rows_start = rows_end;
  for (int32_t i = 0; i < 2; ++i) {
    platform::MemoryStream r;
    ASSERT_TRUE(tl.Row(i)->SaveToStream(r));
    rows_start -= r.bytes().size() + 2;  // each row is followed by its two flag bytes
  }
  std::vector<uint8_t> old(bytes.begin(), bytes.begin() + static_cast<long>(rows_start));
  old[4] = 21;
  for (int32_t i = 0; i < 2; ++i) {
    TTimeLineDataRecApr2020 d = tl.Row(i)->data;
    d.period_scores.clear();
    const auto rb = OldRowBytes(d);
    old.insert(old.end(), rb.begin(), rb.end());
    old.push_back(0);
    old.push_back(0);
  }
  const auto ob = OldRowBytes(tl.Overall().data);
  old.insert(old.end(), ob.begin(), ob.end());
  TCVTimelineList v21(nullptr, &lines);
  platform::MemoryStream in21(old);
  ASSERT_TRUE(v21.ReadFromStream(in21).ok());
  ASSERT_EQ(v21.EntryCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(v21.Row(i)->data.period_scores, tl.Row(i)->data.period_scores);
    EXPECT_FLOAT_EQ(V(v21.Row(i)->data.score_mean), tl.Row(i)->data.score_mean);
  }
  EXPECT_EQ(v21.Overall().data.period_scores, tl.Overall().data.period_scores);
}

// The column tables of both timeline grids: the standard headings, the
// numbers of each row against counts made here, and each number column
// ordering the rows on its own value.
TEST_F(Timeline, ColumnTables) {
  AddText(J(2001), 2000);
  AddText(J(2002), 1000);
  AddText(J(2003), 500);
  // alpha: 1 hit in 2001, 2 in 2002; beta: 4 in 2001; gamma: 2 in 2003. Each
  // column below puts the three in another order.
  const std::vector<Hit> hits = {{J(2001), 0}, {J(2002), 0}, {J(2002), 0}, {J(2001), 1}, {J(2001), 1},
                                 {J(2001), 1}, {J(2001), 1}, {J(2003), 2}, {J(2003), 2}};
  const std::vector<std::u16string> sws = {u"alpha", u"beta", u"gamma"};
  struct Want {
    double words, hits;
    std::u16string set;
  };
  // Words count in the periods where the row has hits.
  const std::map<std::u16string, Want> want = {
      {u"alpha", {3000, 3, u"7"}}, {u"beta", {2000, 4, u"0.5"}}, {u"gamma", {500, 2, u"2.5"}}};
  const struct {
    int32_t grid;
    int32_t words, hits, rate, dispersion, set, plot;  // columns; -1 none
    const char16_t* rate_unit;
  } grids[] = {{kTimelineGridKind, 2, 3, 4, 5, 6, 7, u"tokens"},
               {kKWDBTimelineGridKind, -1, 2, 3, 4, 5, 6, u"key words"}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid);
    Lines lines(hits, sws);
    TCVTimelineList tl(nullptr, &lines, &rt::MakeRowOf<TTimeLineEntry>, {0}, {kTimelineListType}, {g.grid});
    Compute(tl, lines, sws);
    tl.timeline_data_sort.timeline_sort_measure = 2;  // the key-word rate: hits per 1,000 words
    ASSERT_EQ(tl.EntryCount(), 3);
    for (int32_t i = 0; i < 3; ++i) tl.Row(i)->SetCategory(want.at(tl.Row(i)->data.word).set);

    const rt::TGridHeaderList& h = tl.GridHeadings();
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetDatum(0).caption, u"N");
    EXPECT_EQ(h.GetDatum(0).kind, rt::hkNumber);
    EXPECT_EQ(h.GetDatum(1).caption, u"Word");
    EXPECT_EQ(h.GetDatum(1).kind, rt::hkText);

    // Grid row 0 is the overall row; grid row i + 1 list row i.
    ASSERT_EQ(tl.OverallCount(g.grid), 1);
    for (int32_t i = 0; i < 3; ++i) {
      const Want& w = want.at(tl.Row(i)->data.word);
      const int32_t r = i + 1;
      EXPECT_EQ(tl.NumericalData(0, r).value, r + 1);
      EXPECT_EQ(tl.NumericalData(1, r).value, 1);
      if (g.words >= 0) {
        EXPECT_EQ(tl.NumericalData(g.words, r).value, w.words);
      }
      EXPECT_EQ(tl.NumericalData(g.hits, r).value, w.hits);
      const rt::TNumberDisplayAndSinglesRec rate = tl.NumericalData(g.rate, r);
      EXPECT_FLOAT_EQ(rate.value, static_cast<float>(w.hits * 1000 / w.words));
      EXPECT_EQ(rate.kind, 2);
      EXPECT_EQ(rate.unit, g.rate_unit);
      EXPECT_EQ(tl.NumericalData(g.dispersion, r).kind, 1);
      // The set read as a number, in the set column and past the periods.
      const float set = static_cast<float>(std::atof(platform::ToUtf8(w.set).c_str()));
      EXPECT_EQ(tl.NumericalData(g.set, r).value, set);
      EXPECT_EQ(tl.NumericalData(g.plot + 1, r).value, set);
      EXPECT_EQ(tl.NumericalData(g.plot + 3, r).value, set);
    }
    EXPECT_EQ(tl.NumericalData(g.hits, 0).value, 9);  // the overall row
    EXPECT_EQ(tl.NumericalData(g.set, 0).value, 0);

    // Each number column and the set column sort on their own values.
    const struct {
      int32_t column;
      std::function<double(const Want&)> key;
    } sorts[] = {{g.words, [](const Want& w) { return w.words; }},
                 {g.hits, [](const Want& w) { return w.hits; }},
                 {g.rate, [](const Want& w) { return w.hits / w.words; }},
                 {g.set, [](const Want& w) { return std::atof(platform::ToUtf8(w.set).c_str()); }}};
    for (const auto& s : sorts) {
      if (s.column < 0) continue;
      for (const bool ascending : {true, false}) {
        ASSERT_TRUE(tl.Set1Sort(0, s.column, 0));
        tl.SetSortAscending(0, ascending);
        tl.DoASort(-1, 0, tl.EntryCount() - 1);
        for (int32_t i = 1; i < 3; ++i) {
          const double a = s.key(want.at(tl.Row(i - 1)->data.word)), b = s.key(want.at(tl.Row(i)->data.word));
          EXPECT_TRUE(ascending ? a < b : a > b) << s.column << " row " << i;
        }
      }
    }
  }
}

TEST_F(Timeline, StringListOfACell) {
  AddText(J(2001), 2000);
  AddText(J(2002), 1000);
  Lines lines({{J(2001), 0}, {J(2002), 0}, {J(2002), 0}}, {u"alpha"});
  TCVTimelineList tl(nullptr, &lines);
  Compute(tl, lines, {u"alpha"});
  // One search word: grid row 0 is the row itself.
  const auto lines0 = tl.TimeLineDataAsStringList(7, 0, u"\t", false, 0);
  ASSERT_EQ(lines0.size(), 3u);
  EXPECT_EQ(lines0[0], u"ALPHA\t3\t\t3,000");
  EXPECT_EQ(lines0[1], u"01 2001\t1\t33.33\t2,000\t66.67\t0.50");
  EXPECT_EQ(lines0[2], u"02 2002\t2\t66.67\t1,000\t33.33\t2.00");
  EXPECT_TRUE(tl.TimeLineDataAsStringList(3, 0, u"\t", false, 0).empty());
}

}  // namespace
}  // namespace cv
