// Process-wide state shared by every library of the process: the current
// tool, the stop state, the host's yield method, the engine's own window, the
// temporary folder, the system code page and the run-without-messages flag.
// It lives only here, in the shared runtime library, so the settings store and
// the engine see one value.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

constexpr int kToolCount = 18;  // tools 0..17
constexpr uint8_t kConcordTool = 1;
constexpr uint8_t kShellTool = 16;
constexpr uint8_t kStoreLoadedTool = 17;

uint8_t current_tool_var();
void set_current_tool_var(uint8_t tool);

// The stop state: 0 run on, 2 stop requested, 3 and more stop harder. While
// the process ends (ProcessEnding) it reads as 2 at least.
uint8_t global_panic_state();
void set_global_panic_state(uint8_t state);
inline bool StopRequested() { return global_panic_state() != 0; }

// The process's end, as the engine's unload hook sees it (the process
// exiting, or the engine unloaded). From then on nothing of the host's is
// called (its yield method, its progress callbacks): the host's code and
// runtime may be gone already. A run still in progress is asked to stop, and
// exports called on other threads than the one ending the engine answer
// their failure value at once. The hook sets it on the thread that frees the
// engine; it stays set until an engine starts again.
void SetProcessEnding(bool on);
bool ProcessEnding();
// True while the process ends and the calling thread is not the one ending it.
bool ProcessEndingOnOtherThread();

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
// True while a compute export runs (inside a TComputeRunScope).
bool InComputeRun();
// A compute export asked to stop: what it does from here ends at once (a
// save it makes ends, its staged file removed) or goes to the next run (the
// lists it lets go of). Saves and frees the host calls outside a run are
// not affected.
inline bool RunStopped() { return InComputeRun() && StopRequested(); }
// The host's code is called outside a yield (a progress callback): a stop it
// asks for there is kept to the run's end, as one asked at a yield is.
void HostCodeCalled();

// A compute or save export takes what it reads of the settings store when
// it starts and reads only that to its end: the host (from its yield
// method) and the suite's other processes may change the store meanwhile.
// Each such export is one settings run; nested scopes count as one.
class TSettingsRunScope {
 public:
  TSettingsRunScope();
  ~TSettingsRunScope();
  TSettingsRunScope(const TSettingsRunScope&) = delete;
  TSettingsRunScope& operator=(const TSettingsRunScope&) = delete;
};
// A check of that, switched on by tests: while on, every access to the
// settings store made inside a settings run after its first yield, outside
// the host's own code, is noted by the name of the store's accessor. The
// settings store reports each access here.
void SetStoreAccessCheck(bool on);
void NoteStoreAccess(const char* accessor);
// The accessors noted since the check was switched on or last taken, each
// once, in the order first noted; the list starts empty again.
std::vector<std::string> TakeStoreAccessesNoted();

// The host's yield method: a code and a data word, both pointer-sized; the
// code is called with the data as its first argument. The stop state may
// change inside it. Installing a method (or none) starts the pacing anew.
using YieldProc = void (*)(intptr_t data);
void SetYieldProcess(YieldProc code, intptr_t data);

// The one rule for a long loop: a new loop calls MyYieldProcess once per
// step, however short the step, and reads the stop state right after it
// (StopRequested, or the level the loop stops at). Only a loop whose steps
// are a few instructions (a sort's comparisons, a line's words), where even
// a call per step shows, counts them inline with TPacedYield
// (runtime/paced_yield.h) instead. Both are paced here, so no loop paces
// itself, and nothing else calls the host's method.
//
// MyYieldProcess is paced: it calls the host's method at most once per
// kHostYieldInterval of the steady clock (read through platform::Env, so a
// test can drive it). A call only counts down; the clock is read every
// `stride` calls, the stride adapting to the calls' pace so that the clock
// is read about every kClockReadInterval (doubling while calls come faster,
// up to kMaxYieldStride; falling at once when they come slower). A step
// therefore costs a counter, and a stop asked for inside the host's method
// is seen by the step that yielded. The first call after a method is
// installed, and the first of each compute run, read the clock.
inline constexpr std::chrono::milliseconds kHostYieldInterval{10};
inline constexpr std::chrono::microseconds kClockReadInterval{1000};
inline constexpr uint32_t kMaxYieldStride = 64;
void MyYieldProcess();
// `times` calls of MyYieldProcess in one.
void MyYieldProcessTimes(int32_t times);
// MyYieldProcess with the clock read now, whatever the count (and the count
// left as it is): for a loop that counts its steps itself (TPacedYield), and
// for every wait (for a lock, a save, the disk), whose steps are pauses: a
// countdown of pauses would keep the host waiting for many of them. True
// when the host's method was called.
bool MyYieldProcessNow();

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
