#include "runtime/export_guard.h"

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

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

// Exports in progress on every thread, and on this one.
constinit std::atomic<int32_t> g_exports_in_progress{0};
constinit thread_local int32_t t_exports_in_progress = 0;
constinit std::atomic<ExportEntryPause> g_entry_pause{nullptr};
}  // namespace

ExportEntryPause SetExportEntryPauseForTesting(ExportEntryPause pause) {
  return g_entry_pause.exchange(pause);
}

void NoteRefusal(std::string_view where, const TRefusal& refusal) {
  if (global_keeping_log()) AddToLogFile(refusal.Line(where));
}

TExportScope::TExportScope() noexcept {
  // Counted before the ending state is read, and the hook sets that state
  // before it reads the count: either the hook waits for this export, or the
  // export sees the process ending.
  g_exports_in_progress.fetch_add(1);
  ++t_exports_in_progress;
  if (const ExportEntryPause pause = g_entry_pause.load(std::memory_order_relaxed)) pause();
  entered_ = !ProcessEndingOnOtherThread();
}

TExportScope::~TExportScope() {
  --t_exports_in_progress;
  g_exports_in_progress.fetch_sub(1);
}

bool OtherThreadsLeftExports(std::chrono::milliseconds limit) noexcept {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (g_exports_in_progress.load() > t_exports_in_progress) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// The runtime's unload (at dlclose of the last library that uses it, or at
// the process's end after the libraries above it): its lasting objects go,
// unless a run is still inside an export on another thread, which keeps
// them to the process's end.
__attribute__((destructor)) void RuntimeUnloaded() {
  if (OtherThreadsLeftExports(std::chrono::milliseconds(0))) platform::FreeLastingOf(&__dso_handle);
}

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
