#include "runtime/process_state.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/lasting.h"
#include "platform/temp_folder.h"
#include "platform/utf.h"

namespace rt {
namespace {

constinit std::atomic<uint8_t> g_tool{kStoreLoadedTool};
constinit std::atomic<uint8_t> g_panic{0};
constinit std::atomic<bool> g_ending{false};
// The thread that ends the engine; read only while g_ending is set.
std::atomic<std::thread::id> g_ending_thread{};
constinit std::atomic<int32_t> g_run_depth{0};
constinit std::atomic<bool> g_run_yielded{false};
constinit std::atomic<int32_t> g_settings_depth{0};
constinit std::atomic<bool> g_settings_yielded{false};
// The host's code running (its yield method) on the engine's behalf.
constinit std::atomic<int32_t> g_host_depth{0};
constinit std::atomic<bool> g_access_check{false};
constinit std::mutex g_access_mutex;
constinit std::atomic<YieldProc> g_yield_code{nullptr};
constinit std::atomic<intptr_t> g_yield_data{0};
constinit std::atomic<uint32_t> g_own_window{0};
constinit std::atomic<uint32_t> g_code_page{1252};
constinit std::atomic<bool> g_no_messages{false};
constinit std::atomic<uint32_t> g_default_sort{kCompareIgnoreCase};
constinit std::mutex g_temp_mutex;
constinit bool g_temp_set = false;
std::u16string& Temp() {
  static platform::Lasting<std::u16string> temp;
  return *temp;
}
// The store reads noted while the check is on (under g_access_mutex).
std::vector<std::string>& Accesses() {
  static platform::Lasting<std::vector<std::string>> accesses;
  return *accesses;
}

// The pacing of the host's yield method. Times are steady-clock ticks; the
// fields are relaxed atomics, as one thread runs the engine at a time.
using Ticks = std::chrono::steady_clock::rep;
constexpr Ticks kNever = std::numeric_limits<Ticks>::min();
constexpr Ticks kHostTicks =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kHostYieldInterval).count();
constexpr Ticks kReadTicks =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kClockReadInterval).count();

constinit std::atomic<uint32_t> g_countdown{0};  // calls before the clock is read
constinit std::atomic<uint32_t> g_stride{1};
constinit std::atomic<Ticks> g_last_read{kNever};
constinit std::atomic<Ticks> g_last_host{kNever};

}  // namespace

uint8_t current_tool_var() { return g_tool.load(); }
void set_current_tool_var(uint8_t tool) { g_tool.store(tool); }

uint8_t global_panic_state() {
  const uint8_t state = g_panic.load();
  return state < 2 && g_ending.load() ? 2 : state;
}
void set_global_panic_state(uint8_t state) { g_panic.store(state); }

TComputeRunScope::TComputeRunScope() {
  if (g_run_depth.fetch_add(1) == 0) {
    g_run_yielded.store(false);
    g_panic.store(0);
    // The run's first yield reads the clock.
    g_countdown.store(0, std::memory_order_relaxed);
  }
}

TComputeRunScope::~TComputeRunScope() { g_run_depth.fetch_sub(1); }

bool InComputeRun() { return g_run_depth.load() > 0; }

TSettingsRunScope::TSettingsRunScope() {
  if (g_settings_depth.fetch_add(1) == 0) g_settings_yielded.store(false);
}

TSettingsRunScope::~TSettingsRunScope() { g_settings_depth.fetch_sub(1); }

void SetStoreAccessCheck(bool on) {
  std::lock_guard<std::mutex> lock(g_access_mutex);
  g_access_check.store(on);
  Accesses().clear();
}

void NoteStoreAccess(const char* accessor) {
  if (!g_access_check.load(std::memory_order_relaxed)) return;
  if (g_settings_depth.load() == 0 || !g_settings_yielded.load() || g_host_depth.load() > 0) return;
  std::lock_guard<std::mutex> lock(g_access_mutex);
  const std::string name = accessor ? accessor : "?";
  std::vector<std::string>& noted = Accesses();
  if (std::find(noted.begin(), noted.end(), name) == noted.end()) noted.push_back(name);
}

std::vector<std::string> TakeStoreAccessesNoted() {
  std::lock_guard<std::mutex> lock(g_access_mutex);
  std::vector<std::string> taken;
  taken.swap(Accesses());
  return taken;
}

void SetProcessEnding(bool on) {
  if (on) g_ending_thread.store(std::this_thread::get_id());
  g_ending.store(on);
}

bool ProcessEnding() { return g_ending.load(); }

bool ProcessEndingOnOtherThread() {
  return g_ending.load() && g_ending_thread.load() != std::this_thread::get_id();
}

void ClearStopStateAtRunStart() {
  if (g_run_depth.load() > 0 && g_run_yielded.load()) return;
  g_panic.store(0);
}

namespace {

Ticks Now() { return platform::SteadyNow().time_since_epoch().count(); }

// Whether `interval` has passed since `since` (or the clock went back, as
// only a test's clock does).
bool Passed(Ticks now, Ticks since, Ticks interval) {
  return since == kNever || now < since || now - since >= interval;
}

void RestartPacing() {
  g_countdown.store(0, std::memory_order_relaxed);
  g_stride.store(1, std::memory_order_relaxed);
  g_last_read.store(kNever, std::memory_order_relaxed);
  g_last_host.store(kNever, std::memory_order_relaxed);
}

void MarkRunYielded() {
  // Called for every token and tree node: the flag is written only when it
  // changes (a write is a locked instruction, a read is not).
  if (g_run_depth.load() > 0 && !g_run_yielded.load()) g_run_yielded.store(true);
  if (g_settings_depth.load() > 0 && !g_settings_yielded.load()) g_settings_yielded.store(true);
}

// The host's code runs: what it reads or sets in the store is its own.
struct THostCodeRunning {
  THostCodeRunning() { g_host_depth.fetch_add(1); }
  ~THostCodeRunning() { g_host_depth.fetch_sub(1); }
  THostCodeRunning(const THostCodeRunning&) = delete;
  THostCodeRunning& operator=(const THostCodeRunning&) = delete;
};

// Reads the clock and calls the host when it is due. A reading at the end
// of a countdown (`adapt`) also sets the next stride from the pace of the
// calls since the last such reading.
bool ReadClockAndYield(YieldProc code, bool adapt) {
  const Ticks now = Now();
  if (adapt) {
    const Ticks last_read = g_last_read.load(std::memory_order_relaxed);
    uint32_t stride = g_stride.load(std::memory_order_relaxed);
    if (last_read == kNever || now < last_read) {
      stride = 1;
    } else if (const Ticks elapsed = now - last_read; elapsed < kReadTicks / 2) {
      stride = std::min(stride * 2, kMaxYieldStride);
    } else if (elapsed > kReadTicks * 2) {
      stride = static_cast<uint32_t>(std::max<Ticks>(1, stride * kReadTicks / elapsed));
    }
    g_stride.store(stride, std::memory_order_relaxed);
    g_last_read.store(now, std::memory_order_relaxed);
    g_countdown.store(stride, std::memory_order_relaxed);
  }
  if (!Passed(now, g_last_host.load(std::memory_order_relaxed), kHostTicks)) return false;
  // Set before the call: the host may call exports that yield again.
  g_last_host.store(now, std::memory_order_relaxed);
  // The host's method may be gone with the host's code at the process's end.
  if (g_ending.load()) return false;
  const THostCodeRunning host;
  code(g_yield_data.load());
  return true;
}

}  // namespace

void HostCodeCalled() { MarkRunYielded(); }

void SetYieldProcess(YieldProc code, intptr_t data) {
  g_yield_data.store(data);
  g_yield_code.store(code);
  RestartPacing();
}

void MyYieldProcess() {
  MarkRunYielded();
  const YieldProc code = g_yield_code.load();
  if (!code) return;
  const uint32_t left = g_countdown.load(std::memory_order_relaxed);
  if (left > 1) {
    g_countdown.store(left - 1, std::memory_order_relaxed);
    return;
  }
  ReadClockAndYield(code, true);
}

void MyYieldProcessTimes(int32_t times) {
  if (times <= 0) return;
  MarkRunYielded();
  uint32_t calls = static_cast<uint32_t>(times);
  while (const YieldProc code = g_yield_code.load()) {
    // The call that reads the clock is the countdown's last (the first when
    // none is left).
    const uint32_t reading = std::max<uint32_t>(g_countdown.load(std::memory_order_relaxed), 1);
    if (calls < reading) {
      g_countdown.store(reading - calls, std::memory_order_relaxed);
      return;
    }
    calls -= reading;
    ReadClockAndYield(code, true);
    if (calls == 0) return;
  }
}

bool MyYieldProcessNow() {
  MarkRunYielded();
  const YieldProc code = g_yield_code.load();
  return code && ReadClockAndYield(code, false);
}

namespace {
// A wait for the disk calls the host as a run's loop does; a run asked to
// stop gives up a save's wait.
bool YieldWhileTheDiskWorks() {
  MyYieldProcessNow();
  return RunStopped();
}
struct DiskWaitsYield {
  DiskWaitsYield() { platform::SetDiskWaitHook(&YieldWhileTheDiskWorks); }
};
const DiskWaitsYield g_disk_waits_yield;
}  // namespace

uint32_t global_own_HWnd() { return g_own_window.load(); }
void set_global_own_HWnd(uint32_t window) { g_own_window.store(window); }

std::u16string TempFolder() {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  if (!g_temp_set) {
    Temp() = platform::FromUtf8(platform::SystemTempFolder());
    g_temp_set = true;
  }
  return Temp();
}

void SetTempFolder(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/') folder.push_back(u'/');
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  Temp() = std::move(folder);
  g_temp_set = true;
}

uint32_t SystemCodePage() { return g_code_page.load(); }
void SetSystemCodePage(uint32_t code_page) { g_code_page.store(code_page); }

uint32_t my_default_sort() { return g_default_sort.load(); }
void set_my_default_sort(uint32_t flags) { g_default_sort.store(flags); }

bool RunWithoutMessages() { return g_no_messages.load(); }
void SetRunWithoutMessages(bool on) { g_no_messages.store(on); }

}  // namespace rt
