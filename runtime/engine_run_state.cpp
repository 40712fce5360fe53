/*
 * Keeps the engine's process-wide run state behind plain getters and setters: scalars in
 * constant-initialised globals, the two texts in a Lasting object, and the error hook in a heap
 * object made on first use and never deleted. Only the hook is guarded by a mutex; the other
 * values are read and written without locking.
 */
#include "runtime/engine_run_state.h"

#include <mutex>
#include <utility>

#include "platform/lasting.h"

namespace rt {

namespace {
constinit uint8_t g_progress_was_at = 0;
constinit int32_t g_sample_number = 0;
// What a run writes as it goes; left to the process's end, as a run may
// still write it then.
struct RunTexts {
  TBugRec bug_rec;
  std::u16string sample_text;
};
RunTexts& Texts() {
  static platform::Lasting<RunTexts> texts;
  return *texts;
}
int64_t g_process_times[kProcessTimeSlots] = {};
constinit bool g_busy_dont_show = false;
constinit std::mutex g_hook_mutex;
// Made on first use: std::function has no constant initialiser.
ErrorMessageHook& ErrorHook() {
  static ErrorMessageHook* const hook = new ErrorMessageHook;
  return *hook;
}
}  // namespace

uint8_t global_progress_was_at() { return g_progress_was_at; }
void set_global_progress_was_at(uint8_t where) { g_progress_was_at = where; }

TBugRec global_bug_rec() { return Texts().bug_rec; }
void set_global_bug_rec(TBugRec rec) { Texts().bug_rec = std::move(rec); }

void SetProgressSample(int32_t n, std::u16string text) {
  g_sample_number = n;
  Texts().sample_text = std::move(text);
}
int32_t ProgressSampleNumber() { return g_sample_number; }
std::u16string ProgressSampleText() { return Texts().sample_text; }

void SetProcessTimeMs(int list_type, int64_t ms) {
  // Out-of-range types, such as -1 or 48, are ignored here and read back as 0 by ProcessTimeMs.
  if (list_type >= 0 && list_type < kProcessTimeSlots) g_process_times[list_type] = ms;
}
int64_t ProcessTimeMs(int list_type) {
  return list_type >= 0 && list_type < kProcessTimeSlots ? g_process_times[list_type] : 0;
}

bool Global_Busy_Dont_Show_Data() { return g_busy_dont_show; }
void Set_Global_Busy_Dont_Show_Data(bool on) { g_busy_dont_show = on; }

void SetErrorMessageHook(ErrorMessageHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  ErrorHook() = std::move(hook);
}

bool CallErrorMessageHook(int kind, std::u16string_view text) {
  ErrorMessageHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    // The hook is copied under the lock and called outside it, so a hook that calls
    // SetErrorMessageHook does not deadlock and a concurrent replacement cannot destroy the
    // callable mid-call.
    hook = ErrorHook();
  }
  if (!hook) return false;
  hook(kind, text);
  return true;
}

}  // namespace rt
