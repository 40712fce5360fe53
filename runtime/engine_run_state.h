// Process-wide state of the engine's runs that outlives any one object: the
// progress object's remembered place, the report context of the current
// text-preparation step, the latest progress sample of a concordance run,
// the elapsed time of each list type's computation, the busy flag that keeps
// grids from reading lists being torn down, and the hook that hears error
// messages (no dialog is ever shown for them).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

// Where progress was shown before it was hidden for a while (0 shell, 1 tool).
uint8_t global_progress_was_at();
void set_global_progress_was_at(uint8_t where);

// Report context: the step text and routine name of the current step.
struct TBugRec {
  std::u16string caption;
  std::u16string routine;
};
TBugRec global_bug_rec();
void set_global_bug_rec(TBugRec rec);

// Latest progress sample of a concordance run.
void SetProgressSample(int32_t n, std::u16string text);
int32_t ProgressSampleNumber();
std::u16string ProgressSampleText();

// Elapsed milliseconds of the last computation of each list type (0..47).
constexpr int kProcessTimeSlots = 48;
void SetProcessTimeMs(int list_type, int64_t ms);
int64_t ProcessTimeMs(int list_type);

bool Global_Busy_Dont_Show_Data();
void Set_Global_Busy_Dont_Show_Data(bool on);

// The one way the busy flag is held for a span: sets it to `during` now and
// to `after` when the guard ends, by return or by exception. The one-argument
// form leaves the flag as it is until then.
class TBusyDontShowData {
 public:
  explicit TBusyDontShowData(bool after) noexcept : after_(after) {}
  TBusyDontShowData(bool during, bool after) noexcept : after_(after) {
    Set_Global_Busy_Dont_Show_Data(during);
  }
  ~TBusyDontShowData() { Set_Global_Busy_Dont_Show_Data(after_); }
  TBusyDontShowData(const TBusyDontShowData&) = delete;
  TBusyDontShowData& operator=(const TBusyDontShowData&) = delete;

 private:
  bool after_;
};

// Error messages of the engine: kind 11 an error, kind 12 a fatal error.
using ErrorMessageHook = std::function<void(int kind, std::u16string_view text)>;
// An empty hook removes it.
void SetErrorMessageHook(ErrorMessageHook hook);
// Calls the hook when one is set; false when none is.
bool CallErrorMessageHook(int kind, std::u16string_view text);

}  // namespace rt
CV_RT_END
