// Whether the engine runs under Wine, and the guard that lets a user avoid
// routines known to misbehave there.
#pragma once
#include <string>

namespace cv {

// Under Linux there is no Wine underneath: always false. (No library is
// loaded to find out: a library planted under a Windows name would run its
// code in the process.)
bool WineVersionAvailable();
bool WineUnixFilenameAvailable();
bool DetectRunningUnderWine();

// False (go ahead) when not under Wine. Under Wine: with logging on, logs
// "check run in <routine>", asks "Avoid a dodgy routine?" and logs
// "avoiding" or "trying dodgy routine", answering whether Yes was chosen;
// without logging, true (avoid) without asking.
bool AvoidDodgyRoutine(const std::u16string& RoutineName, bool running_under_wine);
// The same for this process (never under Wine here: always false).
bool AvoidDodgyRoutine(const std::u16string& RoutineName);

}  // namespace cv
