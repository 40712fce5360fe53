/*
 * Both Wine probes return false, so DetectRunningUnderWine is false and the one-argument
 * AvoidDodgyRoutine always lets the routine go ahead. Only a caller that passes running_under_wine
 * as true can reach the log and the question.
 */
#include "engine/texts/chosen_files_base_types.h"

#include "platform/dialogs.h"
#include "runtime/logging.h"
#include "runtime/messages.h"

namespace cv {

bool WineVersionAvailable() { return false; }
bool WineUnixFilenameAvailable() { return false; }
bool DetectRunningUnderWine() { return WineVersionAvailable() || WineUnixFilenameAvailable(); }

bool AvoidDodgyRoutine(const std::u16string& RoutineName, bool running_under_wine) {
  if (!running_under_wine) return false;
  if (!rt::global_keeping_log()) return true;
  rt::AddToLogFile(u"check run in " + RoutineName);
  // The answer from AskYes is logged and then returned as it is, so Yes means the routine is
  // avoided.
  const bool avoid = platform::AskYes(rt::msg::kAvoidDodgyRoutine);
  rt::AddToLogFile(avoid ? std::u16string_view(u"avoiding") : std::u16string_view(u"trying dodgy routine"));
  return avoid;
}

bool AvoidDodgyRoutine(const std::u16string& RoutineName) {
  return AvoidDodgyRoutine(RoutineName, DetectRunningUnderWine());
}

}  // namespace cv
