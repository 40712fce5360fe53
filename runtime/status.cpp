/*
 * Turns failures into Status values and log lines. FailedInput logs a caught exception through
 * LogFailure. It then returns NoMemory for a bad_alloc and Corruption for any other exception,
 * with the location as the message. Both stay noexcept by catching bad_alloc.
 */
#include "runtime/status.h"

#include <new>
#include <stdexcept>

#include "platform/utf.h"
#include "runtime/logging.h"

namespace rt {

// kOk returns early, so its message is never shown. Other codes give "Name: message", or the bare
// name when the message is empty.
std::string Status::ToString() const {
  const char* name = "OK";
  switch (code_) {
    case Code::kOk:
      return "OK";
    case Code::kNotFound:
      name = "Not found";
      break;
    case Code::kCorruption:
      name = "Corruption";
      break;
    case Code::kIOError:
      name = "IO error";
      break;
    case Code::kNoMemory:
      name = "Out of memory";
      break;
    case Code::kInvalidArgument:
      name = "Invalid argument";
      break;
  }
  std::string text(name);
  if (!message_.empty()) text += ": " + message_;
  return text;
}

void LogFailure(std::string_view where, std::string_view what) noexcept {
  try {
    if (!global_keeping_log()) return;
    std::string line(where);
    line += " failed: ";
    line += what;
    AddToLogFile(std::string_view(line));
  } catch (const std::bad_alloc&) {
    // Out of memory while logging: the failure still goes back to the caller.
  }
}

Status FailedInput(std::string_view where, const std::exception& e) noexcept {
  const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
  LogFailure(where, e.what());
  try {
    // Copying `where` into the message can throw bad_alloc; the catch below keeps the noexcept
    // promise.
    return memory ? Status::NoMemory(std::string(where)) : Status::Corruption(std::string(where));
  } catch (const std::bad_alloc&) {
    return Status::NoMemory({});  // an empty message needs no allocation
  }
}

}  // namespace rt
