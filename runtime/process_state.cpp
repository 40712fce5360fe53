#include "runtime/process_state.h"

#include <atomic>
#include <mutex>

#include "platform/temp_folder.h"
#include "platform/utf.h"

namespace rt {
namespace {

constinit std::atomic<uint8_t> g_tool{kStoreLoadedTool};
constinit std::atomic<uint8_t> g_panic{0};
constinit std::atomic<int32_t> g_run_depth{0};
constinit std::atomic<bool> g_run_yielded{false};
constinit std::atomic<YieldProc> g_yield_code{nullptr};
constinit std::atomic<intptr_t> g_yield_data{0};
constinit std::atomic<uint32_t> g_own_window{0};
constinit std::atomic<uint32_t> g_code_page{1252};
constinit std::atomic<bool> g_no_messages{false};
constinit std::atomic<uint32_t> g_default_sort{kCompareIgnoreCase};
constinit std::mutex g_temp_mutex;
constinit bool g_temp_set = false;
constinit std::u16string g_temp;

}  // namespace

uint8_t current_tool_var() { return g_tool.load(); }
void set_current_tool_var(uint8_t tool) { g_tool.store(tool); }

uint8_t global_panic_state() { return g_panic.load(); }
void set_global_panic_state(uint8_t state) { g_panic.store(state); }

TComputeRunScope::TComputeRunScope() {
  if (g_run_depth.fetch_add(1) == 0) {
    g_run_yielded.store(false);
    g_panic.store(0);
  }
}

TComputeRunScope::~TComputeRunScope() { g_run_depth.fetch_sub(1); }

void ClearStopStateAtRunStart() {
  if (g_run_depth.load() > 0 && g_run_yielded.load()) return;
  g_panic.store(0);
}

void SetYieldProcess(YieldProc code, intptr_t data) {
  g_yield_data.store(data);
  g_yield_code.store(code);
}

// Called for every token and tree node: the flag is written only when it
// changes (a write is a locked instruction, a read is not).
void MyYieldProcess() {
  if (g_run_depth.load() > 0 && !g_run_yielded.load()) g_run_yielded.store(true);
  if (YieldProc code = g_yield_code.load()) code(g_yield_data.load());
}

void MyYieldProcessTimes(int32_t times) {
  for (int32_t i = 0; i < times; ++i) {
    if (g_run_depth.load() > 0 && !g_run_yielded.load()) g_run_yielded.store(true);
    if (YieldProc code = g_yield_code.load()) code(g_yield_data.load());
  }
}

uint32_t global_own_HWnd() { return g_own_window.load(); }
void set_global_own_HWnd(uint32_t window) { g_own_window.store(window); }

std::u16string TempFolder() {
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  if (!g_temp_set) {
    g_temp = platform::FromUtf8(platform::SystemTempFolder());
    g_temp_set = true;
  }
  return g_temp;
}

void SetTempFolder(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/') folder.push_back(u'/');
  std::lock_guard<std::mutex> lock(g_temp_mutex);
  g_temp = std::move(folder);
  g_temp_set = true;
}

uint32_t SystemCodePage() { return g_code_page.load(); }
void SetSystemCodePage(uint32_t code_page) { g_code_page.store(code_page); }

uint32_t my_default_sort() { return g_default_sort.load(); }
void set_my_default_sort(uint32_t flags) { g_default_sort.store(flags); }

bool RunWithoutMessages() { return g_no_messages.load(); }
void SetRunWithoutMessages(bool on) { g_no_messages.store(on); }

}  // namespace rt
