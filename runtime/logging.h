// The log file.
//
// Logging is on only when it is switched on and the named log file exists as
// a regular file; the file is never created here, only appended to. Each line
// is written as UTF-8 followed by '\n'. Dialog texts are logged too.
#pragma once
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

void SetLoggingSwitch(bool on);
bool LoggingSwitch();
// True when switched on and the log file exists as a regular file.
bool global_keeping_log();

void SetLogFilename(std::u16string name);
std::u16string GetLogFilename();

// Appends one line when logging is on; false when nothing was written.
bool AddToLogFile(std::u16string_view line);
bool AddToLogFile(std::string_view utf8_line);

}  // namespace rt
CV_RT_END
