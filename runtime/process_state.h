// Process-wide state shared by every library of the process: the current
// tool, the stop state, the host's yield method, the engine's own window, the
// temporary folder, the system code page and the run-without-messages flag.
// It lives only here, in the shared runtime library, so the settings store and
// the engine see one value.
#pragma once
#include <cstdint>
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

constexpr int kToolCount = 18;  // tools 0..17
constexpr uint8_t kConcordTool = 1;
constexpr uint8_t kShellTool = 16;
constexpr uint8_t kStoreLoadedTool = 17;

uint8_t current_tool_var();
void set_current_tool_var(uint8_t tool);

// The stop state: 0 run on, 2 stop requested, 3 and more stop harder.
uint8_t global_panic_state();
void set_global_panic_state(uint8_t state);
inline bool StopRequested() { return global_panic_state() != 0; }

// A compute export is one run, however many holders and passes it makes: the
// stop state goes back to 0 when it begins, before its first yield, and the
// resets that holder creations and run starts make (ClearStopStateAtRunStart)
// are skipped once it has yielded, so a request made at any of its yields is
// kept to its end. Outside an export the resets work as before.
class TComputeRunScope {
 public:
  TComputeRunScope();
  ~TComputeRunScope();
  TComputeRunScope(const TComputeRunScope&) = delete;
  TComputeRunScope& operator=(const TComputeRunScope&) = delete;
};
void ClearStopStateAtRunStart();

// The host's yield method: a code and a data word, both pointer-sized; the
// code is called with the data as its first argument. The stop state may
// change inside it.
using YieldProc = void (*)(intptr_t data);
void SetYieldProcess(YieldProc code, intptr_t data);
void MyYieldProcess();
// MyYieldProcess `times` times in one call.
void MyYieldProcessTimes(int32_t times);

uint32_t global_own_HWnd();
void set_global_own_HWnd(uint32_t window);

// The temporary folder, with a trailing '/'. Set at engine start-up from the
// system's private folder; a test may point it elsewhere.
std::u16string TempFolder();
void SetTempFolder(std::u16string folder);

// Windows code page used for 8-bit texts that name no other (default 1252).
uint32_t SystemCodePage();
void SetSystemCodePage(uint32_t code_page);

// The compare flags that word sorts of the lists read: 0 case-sensitive, 16
// (kCompareIgnoreCase) ignoring case. Set by a list from its settings before
// a word sort.
constexpr uint32_t kCompareIgnoreCase = 16;
uint32_t my_default_sort();
void set_my_default_sort(uint32_t flags);

// Set while a caller wants no messages shown (batch runs).
bool RunWithoutMessages();
void SetRunWithoutMessages(bool on);

}  // namespace rt
CV_RT_END
