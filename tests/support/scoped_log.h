// Switches the log on into a fresh file for the life of the object and gives
// back what was written; the old switch and file name come back afterwards.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/utf.h"
#include "runtime/logging.h"
#include "tests/support/test_env.h"

namespace cv_test {

class ScopedLog {
 public:
  ScopedLog() : old_switch_(rt::LoggingSwitch()), old_name_(rt::GetLogFilename()) {
    path_ = folder_.File("log.txt");
    std::ofstream(path_).flush();
    rt::SetLogFilename(platform::FromUtf8(path_));
    rt::SetLoggingSwitch(true);
  }
  ~ScopedLog() {
    rt::SetLoggingSwitch(old_switch_);
    rt::SetLogFilename(old_name_);
  }
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;

  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  TempFolder folder_{"cvlog"};
  std::string path_;
  bool old_switch_;
  std::u16string old_name_;
};

}  // namespace cv_test
