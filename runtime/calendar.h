// Calendar routines: date-times as the suite stores them.
//
// A date-time is a double counting days since 1899-12-30 00:00 (local time),
// its fraction the time of day. A Julian date counts days from noon of
// 1 January 4713 BC; the two differ by a constant, 2,415,018.5 days.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace rt
CV_RT_END
