/*
 * Converts between the suite's local date-times, Unix seconds, Julian dates and year-month-day
 * triples, and builds timeline periods from them. Both day counts use the era-based civil-day
 * arithmetic, shifted to the date-time or Julian origin. RoundedDownYMD finds a period's start and
 * IncrementedYMD steps past it. EdgeOfPeriod and ComputedAllPeriodsTrue alternate these two calls
 * on dates that TrueDateOfDate has clamped. One process-wide flag is the only shared state.
 */
#include "runtime/calendar.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/utf.h"

namespace rt {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 as a date-time.
constexpr double kUnixEpochDateTime = 25569.0;

// Gives local time's offset east of UTC at that instant. The offset changes with daylight saving,
// so it is looked up for each instant.
int64_t LocalOffsetSeconds(int64_t utc_seconds) {
  const time_t t = static_cast<time_t>(utc_seconds);
  struct tm local {};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

bool ValidDate(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows 29 February for every year; this line then rejects it outside Gregorian leap
  // years (divisible by 4, not by 100 unless by 400).
  return d <= days[m - 1] && !(m == 2 && d == 29 && !leap);
}

// Days from 1899-12-30 to the given civil date.
double CivilToDateTime(int y, int m, int d) {
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil).
  y -= m <= 2;
  // Counts whole 400-year eras of 146097 days on a year that starts in March, so the leap day
  // falls at the year's end. The 719468 offset makes 1970-01-01 day 0, and 25569 then moves the
  // count to the date-time origin.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  return kUnixEpochDateTime + static_cast<double>(days);
}

}  // namespace

int CompareJulianDates(double a, double b) {
  const double diff = a - b;
  // diff is in days, so multiplying by 86400 gives seconds. Differences under a thousandth of a
  // second compare equal.
  if (std::fabs(diff) * kSecondsPerDay < 0.001) return 0;
  return diff < 0 ? -1 : 1;
}

double UnixTimeToDateTime(int64_t seconds) {
  // Adds the local offset before dividing. With UTC+1, 0 seconds gives 25569 + 3600 / 86400 =
  // 25569.0417.
  return kUnixEpochDateTime + static_cast<double>(seconds + LocalOffsetSeconds(seconds)) / kSecondsPerDay;
}

int64_t DateTimeToUnixTime(double date_time) {
  const int64_t local = std::llround((date_time - kUnixEpochDateTime) * kSecondsPerDay);
  // Reverses UnixTimeToDateTime, subtracting the offset found at the local seconds value.
  return local - LocalOffsetSeconds(local);
}

double NowAsDateTime() { return UnixTimeToDateTime(static_cast<int64_t>(time(nullptr))); }

std::u16string DateTimeToText(double date_time) {
  const int64_t secs = std::llround((date_time - kUnixEpochDateTime) * kSecondsPerDay);
  const time_t t = static_cast<time_t>(secs);
  struct tm parts {};
  // The seconds already hold local time, so gmtime_r splits them into fields without shifting the
  // zone a second time.
  gmtime_r(&t, &parts);
  char buf[80];  // room for six full-width int fields
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return platform::FromUtf8(buf);
}

bool UserStrDateAndTimeParsed(std::u16string_view text, double& date_time) {
  const std::string s = platform::ToUtf8(text);
  int a = 0, b = 0, c = 0, hh = 0, mm = 0, ss = 0, used = 0;
  char sep1 = 0, sep2 = 0;
  // Needs three numbers joined by two equal separators, each '-', '/' or '.'. %n records where the
  // date ended, so the time is read from there.
  if (std::sscanf(s.c_str(), " %d%c%d%c%d%n", &a, &sep1, &b, &sep2, &c, &used) < 5 || sep1 != sep2 ||
      (sep1 != '-' && sep1 != '/' && sep1 != '.'))
    return false;
  int y, m, d;
  // Only a '-' date whose first number exceeds 31 reads year first: "2024-03-05" gives 2024, 3, 5,
  // while "05-03-2024" gives day 5, month 3, year 2024.
  if (sep1 == '-' && a > 31) {
    y = a, m = b, d = c;
  } else {
    d = a, m = b, y = c;
  }
  if (!ValidDate(y, m, d)) return false;
  const char* rest = s.c_str() + used;
  int n = 0;
  // n is set after the minutes and set again after the seconds when they are present, so rest
  // skips exactly what was read. With no seconds, ss keeps 0.
  const int got = std::sscanf(rest, " %d:%d%n:%d%n", &hh, &mm, &n, &ss, &n);
  if (got >= 2) {
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    rest += n;
  } else {
    // Without "HH:MM", rest stays at the end of the date, so leftover text such as a lone hour
    // fails the check below.
    hh = mm = ss = 0;
  }
  while (*rest == ' ' || *rest == '\t') ++rest;
  // Only spaces or tabs may follow the date and time.
  if (*rest) return false;
  date_time = CivilToDateTime(y, m, d) + (hh * 3600.0 + mm * 60.0 + ss) / kSecondsPerDay;
  return true;
}

// ---- year-month-day and timeline periods ----
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back (Howard
// Hinnant's days_from_civil and civil_from_days).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TYearMonthDay CivilFromDays(int64_t z) {
  z += 719468;
  // Inverse of DaysFromCivil: finds the era, then the year of the era, the day of the March-based
  // year and the month. January and February belong to the next civil year, hence the m <= 2 added
  // to the year.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  TYearMonthDay out;
  out.year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
  out.month = static_cast<int32_t>(m);
  out.day = static_cast<int32_t>(d);
  return out;
}

// The Julian date of 1970-01-01 00:00.
constexpr double kJulianOfUnixEpoch = 2440587.5;

int64_t DaysOf(const TYearMonthDay& ymd) { return DaysFromCivil(ymd.year, ymd.month, ymd.day); }

int32_t FloorTo(int32_t year, int32_t n) {
  // Floor division, so negative years round down: -4001 by 10 gives -((4001 + 9) / 10) = -401, so
  // -4010.
  const int32_t q = year >= 0 ? year / n : -((-year + n - 1) / n);
  return q * n;
}

// Any basis other than the runs of years gives 1.
int32_t YearsOf(TTimeLineDisplayBasis b) {
  switch (b) {
    case tlFiveYears:
      return 5;
    case tlDecade:
      return 10;
    case tlQuarterCentury:
      return 25;
    case tlHalfCentury:
      return 50;
    case tlCentury:
      return 100;
    case tlMillennium:
      return 1000;
    default:
      return 1;
  }
}

TYearMonthDay AddMonths(const TYearMonthDay& ymd, int32_t months) {
  // Counts months from year 0. For example, 2024-11 plus 3 gives 24301, which is year 2025, month
  // 2, day 1.
  const int64_t total = static_cast<int64_t>(ymd.year) * 12 + (ymd.month - 1) + months;
  TYearMonthDay out;
  out.year = static_cast<int32_t>(total >= 0 ? total / 12 : -((-total + 11) / 12));
  out.month = static_cast<int32_t>(total - static_cast<int64_t>(out.year) * 12) + 1;
  out.day = 1;
  return out;
}

// Process-wide flag, read and written only through the two accessors at the end of the file.
bool dates_untrustworthy = false;

std::u16string Ascii(const std::string& s) { return platform::FromUtf8(s); }

}  // namespace

bool operator==(const TYearMonthDay& a, const TYearMonthDay& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

int CompareYMD(const TYearMonthDay& a, const TYearMonthDay& b) {
  const int64_t da = DaysOf(a), db = DaysOf(b);
  return da < db ? -1 : (da > db ? 1 : 0);
}

double JulianOfYMD(const TYearMonthDay& ymd) { return kJulianOfUnixEpoch + static_cast<double>(DaysOf(ymd)); }

TYearMonthDay TrueDateOfDate(double julian) {
  // Far beyond any year an int32 holds: the day count is kept within it.
  constexpr double kMostDays = 500000000.0;
  // Flooring the days since the 1970 midnight makes every time of a day give that day: 2440588.49
  // gives day 0, 1970-01-01.
  double days = std::floor(julian - kJulianOfUnixEpoch);
  // The negated test sends NaN to the lower edge as well. Plus or minus 5e8 days is about 1.37
  // million years, so years still fit in int32.
  if (!(days >= -kMostDays)) days = -kMostDays;
  if (days > kMostDays) days = kMostDays;
  return CivilFromDays(static_cast<int64_t>(days));
}

bool DateInCalendarRange(double julian) {
  // Half-open: the range runs from 1 January -4000 up to, but not including, 1 January 10000.
  return julian >= JulianOfYMD({kEarliestCalendarYear, 1, 1}) &&
         julian < JulianOfYMD({kLatestCalendarYear + 1, 1, 1});
}

TTimeLineDisplayBasis CheckedBasis(uint8_t basis) {
  // Values of 12 and above count as a year, so tables indexed by the result stay within bounds.
  return basis < kTimeLineBases ? static_cast<TTimeLineDisplayBasis>(basis) : tlYear;
}

TYearMonthDay RoundedDownYMD(const TYearMonthDay& ymd, uint8_t basis) {
  const TTimeLineDisplayBasis b = CheckedBasis(basis);
  switch (b) {
    case tlDay:
      return ymd;
    case tlWeek: {
      const int64_t days = DaysOf(ymd);
      // 1970-01-01 was a Thursday: Monday is weekday 0.
      const int64_t weekday = ((days + 3) % 7 + 7) % 7;
      return CivilFromDays(days - weekday);
    }
    case tlMonth:
      return {ymd.year, ymd.month, 1};
    case tlQuarter:
      // Month 11 gives (10 / 3) * 3 + 1 = 10, the start of Q4.
      return {ymd.year, (ymd.month - 1) / 3 * 3 + 1, 1};
    case tlHalfYear:
      return {ymd.year, (ymd.month - 1) / 6 * 6 + 1, 1};
    default:
      // A run of years starts at a multiple of its length, counting negative years downward.
      return {FloorTo(ymd.year, YearsOf(b)), 1, 1};
  }
}

TYearMonthDay IncrementedYMD(const TYearMonthDay& ymd, uint8_t basis) {
  const TTimeLineDisplayBasis b = CheckedBasis(basis);
  switch (b) {
    case tlDay:
      return CivilFromDays(DaysOf(ymd) + 1);
    case tlWeek:
      return CivilFromDays(DaysOf(ymd) + 7);
    case tlMonth:
      // AddMonths always returns day 1.
      return AddMonths(ymd, 1);
    case tlQuarter:
      return AddMonths(ymd, 3);
    case tlHalfYear:
      return AddMonths(ymd, 6);
    default:
      // Jumps to 1 January, N years on, whatever day ymd held.
      return {ymd.year + YearsOf(b), 1, 1};
  }
}

bool YearMonthDayWithin(const TYearMonthDay& ymd, const TYearMonthDay& start, const TYearMonthDay& next) {
  return CompareYMD(start, ymd) <= 0 && CompareYMD(ymd, next) < 0;
}

double EdgeOfPeriod(double julian, uint8_t basis, bool at_end) {
  const TYearMonthDay start = RoundedDownYMD(TrueDateOfDate(julian), basis);
  if (!at_end) return JulianOfYMD(start);
  // The end is the next period's start minus one day, that is, midnight of the period's last day.
  // Rounding the next start again keeps it a period start.
  return JulianOfYMD(RoundedDownYMD(IncrementedYMD(start, basis), basis)) - 1.0;
}

std::vector<TYearMonthDay> ComputedAllPeriodsTrue(double earliest, double latest, uint8_t basis) {
  std::vector<TYearMonthDay> out;
  const double first_day = JulianOfYMD({kEarliestCalendarYear, 1, 1});
  const double last_day = JulianOfYMD({kLatestCalendarYear, 12, 31});
  // Negated tests clamp NaN too, so the walk below stays within the range's periods and always
  // ends.
  if (!(earliest >= first_day)) earliest = first_day;
  if (!(latest <= last_day)) latest = last_day;
  const TYearMonthDay last = TrueDateOfDate(latest);
  for (TYearMonthDay p = RoundedDownYMD(TrueDateOfDate(earliest), basis); CompareYMD(p, last) <= 0;
       p = RoundedDownYMD(IncrementedYMD(p, basis), basis))
    out.push_back(p);
  return out;
}

std::u16string PeriodText(const TYearMonthDay& start, uint8_t basis) {
  const TTimeLineDisplayBasis b = CheckedBasis(basis);
  char buf[64];
  switch (b) {
    case tlDay:
    case tlWeek:
      std::snprintf(buf, sizeof buf, "%d-%02d-%02d", start.year, start.month, start.day);
      break;
    case tlMonth:
      std::snprintf(buf, sizeof buf, "%d-%02d", start.year, start.month);
      break;
    case tlQuarter:
      std::snprintf(buf, sizeof buf, "%d Q%d", start.year, (start.month - 1) / 3 + 1);
      break;
    case tlHalfYear:
      std::snprintf(buf, sizeof buf, "%d H%d", start.year, (start.month - 1) / 6 + 1);
      break;
    case tlYear:
      std::snprintf(buf, sizeof buf, "%d", start.year);
      break;
    default:
      // Labels a run by its first and last years: "1990-1999". Negative years keep their minus
      // sign, giving "-4010--4001".
      std::snprintf(buf, sizeof buf, "%d-%d", start.year, start.year + YearsOf(b) - 1);
      break;
  }
  return Ascii(buf);
}

std::u16string BasisName(uint8_t basis) {
  static const char* const kNames[kTimeLineBases] = {"day",       "week",     "month",   "quarter",
                                                     "half-year", "year",     "5 years", "decade",
                                                     "25 years",  "50 years", "century", "millennium"};
  // CheckedBasis keeps the index within the twelve names.
  return Ascii(kNames[CheckedBasis(basis)]);
}

bool global_dates_Untrustworthy() { return dates_untrustworthy; }
void set_global_dates_Untrustworthy(bool on) { dates_untrustworthy = on; }

}  // namespace rt
