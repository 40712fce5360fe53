// Calendar routines: date-times as the suite stores them.
//
// A date-time is a double counting days since 1899-12-30 00:00 (local time),
// its fraction the time of day. A Julian date counts days from noon of
// 1 January 4713 BC; the two differ by a constant, 2,415,018.5 days.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

constexpr double kJulianDateOfDateTimeZero = 2415018.5;

inline double DateTimeToJulianAddingConst(double date_time) { return date_time + kJulianDateOfDateTimeZero; }
inline double JulianToDateTimeRemovingConst(double julian) { return julian - kJulianDateOfDateTimeZero; }

// Negative when a comes first; dates within a millisecond compare equal.
int CompareJulianDates(double a, double b);

// Seconds since the Unix epoch (UTC) to a local date-time and back.
double UnixTimeToDateTime(int64_t seconds);
int64_t DateTimeToUnixTime(double date_time);
double NowAsDateTime();

// "YYYY-MM-DD HH:MM:SS" of a date-time.
std::u16string DateTimeToText(double date_time);
// Parses a date (with an optional time) as a user writes it: "YYYY-MM-DD",
// "DD/MM/YYYY" or "DD.MM.YYYY", then "HH:MM[:SS]". False when it is no date.
bool UserStrDateAndTimeParsed(std::u16string_view text, double& date_time);

// ---- year-month-day and timeline periods ----
// Dates here are Julian dates (0 stands for "no date"), on the proleptic
// Gregorian calendar with astronomical years (year 0 is 1 BC, -4000 is
// 4001 BC).
struct TYearMonthDay {
  int32_t year = 0;
  int32_t month = 1;  // 1..12
  int32_t day = 1;    // 1..31
};
bool operator==(const TYearMonthDay& a, const TYearMonthDay& b);
// Negative, 0 or positive as a comes before, with or after b.
int CompareYMD(const TYearMonthDay& a, const TYearMonthDay& b);
// The Julian date of the day's start (midnight) and the day of a Julian date.
double JulianOfYMD(const TYearMonthDay& ymd);
// Any double gives a day: one far outside the calendar's range (or not a
// number) gives a day at the edge of what the day count can hold.
TYearMonthDay TrueDateOfDate(double julian);

// The calendar's range: from 1 January -4000 (4001 BC) to 31 December 9999.
// A date read from a file is 0 (no date) or lies within it.
constexpr int32_t kEarliestCalendarYear = -4000;
constexpr int32_t kLatestCalendarYear = 9999;
bool DateInCalendarRange(double julian);
// A stored date a reader accepts: 0 or a date within the calendar's range.
inline bool StoredDateIsSound(double julian) { return julian == 0 || DateInCalendarRange(julian); }

// The period units of a timeline (`TTimeLineDisplayBasis`). A period starts
// at midnight of its first day; weeks start on Mondays; runs of years start
// at years divisible by their length (1990, 2000; -4000).
enum TTimeLineDisplayBasis : uint8_t {
  tlDay = 0,
  tlWeek = 1,
  tlMonth = 2,
  tlQuarter = 3,
  tlHalfYear = 4,
  tlYear = 5,
  tlFiveYears = 6,
  tlDecade = 7,
  tlQuarterCentury = 8,
  tlHalfCentury = 9,
  tlCentury = 10,
  tlMillennium = 11,
};
constexpr uint8_t kTimeLineBases = 12;
// An unknown basis counts as a year.
TTimeLineDisplayBasis CheckedBasis(uint8_t basis);
// The start of the period that holds ymd.
TYearMonthDay RoundedDownYMD(const TYearMonthDay& ymd, uint8_t basis);
// ymd moved on by one period (ymd itself need not be a period start).
TYearMonthDay IncrementedYMD(const TYearMonthDay& ymd, uint8_t basis);
// Whether ymd lies in the span from `start` up to, not including, `next`.
bool YearMonthDayWithin(const TYearMonthDay& ymd, const TYearMonthDay& start, const TYearMonthDay& next);
// The first (at_end false) or last day of the period of a Julian date, as a
// Julian date.
double EdgeOfPeriod(double julian, uint8_t basis, bool at_end);
// The starts of every period from the one of `earliest` to the one of
// `latest` (none when latest comes first), both taken within the calendar's
// range, so the walk never goes beyond its periods.
std::vector<TYearMonthDay> ComputedAllPeriodsTrue(double earliest, double latest, uint8_t basis);
// The label of a period starting at ymd: "2020-03-05", "2020-03", "2020 Q1",
// "2020 H2", "2020", "1990-1999".
std::u16string PeriodText(const TYearMonthDay& start, uint8_t basis);
// "day", "week", ... "millennium".
std::u16string BasisName(uint8_t basis);
// Reading a timeline says whether dates read so far can be trusted.
bool global_dates_Untrustworthy();
void set_global_dates_Untrustworthy(bool on);

}  // namespace rt
CV_RT_END
