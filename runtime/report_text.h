// Small helpers of report and log lines: an integer as decimal text, UTF-8
// text (numbers and dates formatted with snprintf among it) as UTF-16, and a
// line added to the log (written only while logging is on; see logging.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf.h"
#include "runtime/logging.h"

namespace rt {

inline std::u16string Num(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

inline std::u16string U16(std::string_view utf8) { return platform::FromUtf8(utf8); }

inline void Log(std::u16string_view line) { AddToLogFile(line); }
inline void Log(std::string_view utf8_line) { AddToLogFile(utf8_line); }

}  // namespace rt
