// Errors as values.
//
// A `Status` is what a load, save or compute path answers: ok, or a code and
// a message saying what went wrong. Exceptions are left for allocation
// failures and programming errors, which the export guard catches and logs.
//
// `FailedInput` is the one place a reader or writer turns a failure it
// expects (an allocation refused for a hostile count, a length past a
// container's maximum) into a logged, failed Status; anything else it does
// not catch, so a programming error reaches the export guard.
#pragma once
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

class [[nodiscard]] Status {
 public:
  enum class Code { kOk = 0, kNotFound, kCorruption, kIOError, kNoMemory, kInvalidArgument };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Code::kCorruption, std::move(msg)); }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status NoMemory(std::string msg) { return Status(Code::kNoMemory, std::move(msg)); }
  static Status InvalidArgument(std::string msg) { return Status(Code::kInvalidArgument, std::move(msg)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // "OK", or "<code name>: <message>".
  std::string ToString() const;

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// Logs "<where> failed: <what>" when the log is on. Never throws.
void LogFailure(std::string_view where, std::string_view what) noexcept;

// For a catch of std::bad_alloc or std::length_error in a reader or writer:
// logs the reason against `where` and answers the failed Status.
Status FailedInput(std::string_view where, const std::exception& e) noexcept;

// The same, answering false, for the readers and writers that answer a bool.
inline bool Failed(std::string_view where, const std::exception& e) noexcept {
  return FailedInput(where, e).ok();
}

}  // namespace rt
CV_RT_END
