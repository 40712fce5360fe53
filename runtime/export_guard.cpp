#include "runtime/export_guard.h"

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/utf.h"
#include "runtime/logging.h"

namespace rt {
namespace {

// Made on first use and never destroyed: exports run from unload code too.
struct GuardState {
  std::mutex mutex;
  std::u16string last_error;
  std::string fault_at;
};

GuardState& State() {
  static GuardState* const state = new GuardState;
  return *state;
}

// Checked before taking the lock, so that exports pay nothing for the hook.
constinit std::atomic<bool> g_fault_set{false};

}  // namespace

void NoteExportFailure(std::string_view where, std::string_view what) noexcept {
  try {
    std::string line(where);
    line += ": ";
    line += what.empty() ? std::string_view("unknown exception") : what;
    std::u16string text = platform::FromUtf8(line);
    {
      GuardState& s = State();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.last_error = text;
    }
    if (global_keeping_log()) AddToLogFile(u"exception in " + text);
  } catch (...) {
    // Out of memory while reporting: the failure value still goes back.
  }
}

std::u16string LastExportError() {
  GuardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.last_error;
}

void ClearLastExportError() {
  GuardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.last_error.clear();
}

void SetExportFaultForTesting(std::string_view where) {
  GuardState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fault_at = std::string(where);
  g_fault_set.store(!s.fault_at.empty());
}

void ThrowIfExportFaultSet(std::string_view where) {
  if (!g_fault_set.load(std::memory_order_relaxed)) return;
  bool hit;
  {
    GuardState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    hit = s.fault_at == where;
  }
  if (hit) throw std::runtime_error("fault set for testing");
}

std::string CurrentExceptionText() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown exception";
    }
  } catch (...) {
    return {};
  }
}

}  // namespace rt
