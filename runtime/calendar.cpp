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
  return d <= days[m - 1] && !(m == 2 && d == 29 && !leap);
}

// Days from 1899-12-30 to the given civil date.
double CivilToDateTime(int y, int m, int d) {
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil).
  y -= m <= 2;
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
  if (std::fabs(diff) * kSecondsPerDay < 0.001) return 0;
  return diff < 0 ? -1 : 1;
}

double UnixTimeToDateTime(int64_t seconds) {
  return kUnixEpochDateTime + static_cast<double>(seconds + LocalOffsetSeconds(seconds)) / kSecondsPerDay;
}

int64_t DateTimeToUnixTime(double date_time) {
  const int64_t local = std::llround((date_time - kUnixEpochDateTime) * kSecondsPerDay);
  return local - LocalOffsetSeconds(local);
}

double NowAsDateTime() { return UnixTimeToDateTime(static_cast<int64_t>(time(nullptr))); }

std::u16string DateTimeToText(double date_time) {
  const int64_t secs = std::llround((date_time - kUnixEpochDateTime) * kSecondsPerDay);
  const time_t t = static_cast<time_t>(secs);
  struct tm parts {};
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
  if (std::sscanf(s.c_str(), " %d%c%d%c%d%n", &a, &sep1, &b, &sep2, &c, &used) < 5 || sep1 != sep2 ||
      (sep1 != '-' && sep1 != '/' && sep1 != '.'))
    return false;
  int y, m, d;
  if (sep1 == '-' && a > 31) {
    y = a, m = b, d = c;
  } else {
    d = a, m = b, y = c;
  }
  if (!ValidDate(y, m, d)) return false;
  const char* rest = s.c_str() + used;
  int n = 0;
  const int got = std::sscanf(rest, " %d:%d%n:%d%n", &hh, &mm, &n, &ss, &n);
  if (got >= 2) {
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    rest += n;
  } else {
    hh = mm = ss = 0;
  }
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (*rest) return false;
  date_time = CivilToDateTime(y, m, d) + (hh * 3600.0 + mm * 60.0 + ss) / kSecondsPerDay;
  return true;
}

}  // namespace rt
