#include "runtime/calendar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rt {
namespace {

TEST(CalendarYMD, KnownJulianDates) {
  // Published Julian dates of midnights (start of the civil day).
  struct Case {
    TYearMonthDay ymd;
    double julian;
  } cases[] = {
      {{2000, 1, 1}, 2451544.5},   {{1970, 1, 1}, 2440587.5},
      {{1858, 11, 17}, 2400000.5},  // the modified Julian date's origin
      {{-4713, 11, 25}, 0.5},       // day 0 began at noon of 24 November 4714 BC
      {{1600, 3, 1}, 2305507.5},    // Python: date(1600, 3, 1).toordinal() + 1721424.5
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(JulianOfYMD(c.ymd), c.julian) << c.ymd.year;
    EXPECT_EQ(TrueDateOfDate(c.julian), c.ymd);
    EXPECT_EQ(TrueDateOfDate(c.julian + 0.99), c.ymd);  // any time of that day
  }
  // The date-time form of the suite and the Julian form agree on 1899-12-30.
  EXPECT_EQ(TrueDateOfDate(DateTimeToJulianAddingConst(0)), (TYearMonthDay{1899, 12, 30}));
  // Every day from -4100 onwards in steps, round trip.
  for (double j = JulianOfYMD({-4100, 1, 1}); j < JulianOfYMD({4100, 1, 1}); j += 997)
    EXPECT_DOUBLE_EQ(JulianOfYMD(TrueDateOfDate(j)), j);
}

TEST(CalendarPeriods, StartsAndSteps) {
  struct Case {
    TYearMonthDay date;
    uint8_t basis;
    TYearMonthDay start, next;
    const char16_t* label;
  } cases[] = {
      {{2024, 1, 3}, tlDay, {2024, 1, 3}, {2024, 1, 4}, u"2024-01-03"},
      {{2024, 1, 3}, tlWeek, {2024, 1, 1}, {2024, 1, 8}, u"2024-01-01"},  // a Wednesday; Monday the 1st
      {{2024, 2, 29}, tlMonth, {2024, 2, 1}, {2024, 3, 1}, u"2024-02"},
      {{2024, 12, 31}, tlQuarter, {2024, 10, 1}, {2025, 1, 1}, u"2024 Q4"},
      {{2024, 6, 30}, tlHalfYear, {2024, 1, 1}, {2024, 7, 1}, u"2024 H1"},
      {{2024, 6, 30}, tlYear, {2024, 1, 1}, {2025, 1, 1}, u"2024"},
      {{1999, 12, 31}, tlDecade, {1990, 1, 1}, {2000, 1, 1}, u"1990-1999"},
      {{1999, 12, 31}, tlCentury, {1900, 1, 1}, {2000, 1, 1}, u"1900-1999"},
      {{-4001, 5, 5}, tlDecade, {-4010, 1, 1}, {-4000, 1, 1}, u"-4010--4001"},
      {{-1, 5, 5}, tlMillennium, {-1000, 1, 1}, {0, 1, 1}, u"-1000--1"},
      {{2024, 6, 30}, 200, {2024, 1, 1}, {2025, 1, 1}, u"2024"},  // unknown basis: years
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundedDownYMD(c.date, c.basis), c.start) << int(c.basis);
    EXPECT_EQ(IncrementedYMD(c.start, c.basis), c.next) << int(c.basis);
    EXPECT_TRUE(YearMonthDayWithin(c.date, c.start, c.next));
    EXPECT_FALSE(YearMonthDayWithin(c.next, c.start, c.next));  // the next start is outside
    EXPECT_EQ(PeriodText(c.start, c.basis), c.label);
    EXPECT_DOUBLE_EQ(EdgeOfPeriod(JulianOfYMD(c.date), c.basis, false), JulianOfYMD(c.start));
    EXPECT_DOUBLE_EQ(EdgeOfPeriod(JulianOfYMD(c.date), c.basis, true), JulianOfYMD(c.next) - 1.0);
  }
  EXPECT_EQ(BasisName(tlYear), u"year");
  EXPECT_EQ(BasisName(tlMillennium), u"millennium");
}

TEST(CalendarPeriods, AllPeriods) {
  const auto months = ComputedAllPeriodsTrue(JulianOfYMD({2023, 11, 15}), JulianOfYMD({2024, 2, 1}), tlMonth);
  ASSERT_EQ(months.size(), 4u);
  EXPECT_EQ(months[0], (TYearMonthDay{2023, 11, 1}));
  EXPECT_EQ(months[3], (TYearMonthDay{2024, 2, 1}));
  EXPECT_TRUE(ComputedAllPeriodsTrue(JulianOfYMD({2024, 1, 1}), JulianOfYMD({2023, 1, 1}), tlYear).empty());
  EXPECT_EQ(
      ComputedAllPeriodsTrue(JulianOfYMD({-4000, 1, 1}), JulianOfYMD({3999, 12, 31}), tlMillennium).size(),
      8u);
}

// Dates from a file may be anything: the range decides what a reader takes,
// any double still gives a day, and a walk over periods never leaves the
// range (years -4000 to 9999).
TEST(CalendarPeriods, DatesOutsideTheRange) {
  const double first = JulianOfYMD({-4000, 1, 1}), after = JulianOfYMD({10000, 1, 1});
  struct Case {
    double julian;
    bool in_range;
  } cases[] = {
      {first, true},
      {first - 1e-9, false},
      {after - 0.5, true},
      {after, false},
      {JulianOfYMD({2024, 2, 29}), true},
      {1e300, false},
      {-1e300, false},
      {1e19, false},
      {std::nan(""), false},
      {HUGE_VAL, false},
      {-HUGE_VAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.julian);
    EXPECT_EQ(DateInCalendarRange(c.julian), c.in_range);
    EXPECT_EQ(StoredDateIsSound(c.julian), c.in_range);
    const TYearMonthDay d = TrueDateOfDate(c.julian);  // defined for every double
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    if (c.in_range) {
      EXPECT_EQ(JulianOfYMD(d), std::floor(c.julian - 0.5) + 0.5);
    }
    // Beyond an end, the day is beyond it too.
    if (c.julian >= after) {
      EXPECT_GT(d.year, 9999);
    }
    if (c.julian < first) {
      EXPECT_LT(d.year, -4000);
    }
  }
  EXPECT_TRUE(StoredDateIsSound(0.0)) << "0 is no date";
  // The walk stops at the range's ends: 10 years from 9990, every millennium
  // of the range, the days of 9999 from a date far beyond it.
  EXPECT_EQ(ComputedAllPeriodsTrue(JulianOfYMD({9990, 6, 1}), 1e300, tlYear).size(), 10u);
  EXPECT_EQ(ComputedAllPeriodsTrue(-1e300, 1e300, tlMillennium).size(), 14u);
  EXPECT_EQ(ComputedAllPeriodsTrue(JulianOfYMD({9999, 1, 1}), std::nan(""), tlDay).size(), 365u);
  EXPECT_EQ(ComputedAllPeriodsTrue(std::nan(""), JulianOfYMD({-4000, 1, 31}), tlDay).size(), 31u);
}

}  // namespace
}  // namespace rt
