// The user's folders as the suite sees them: the documents folder, the
// suite's own folder inside it, and the folder of the running program.
//
// Each can be set by a caller (tests, or a host that knows better); an empty
// setting returns to the system's answer. Paths are UTF-8, without a trailing
// '/'.
#pragma once
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// $XDG_DOCUMENTS_DIR when it is an absolute path, else $HOME/Documents;
// empty when neither can be had.
std::string UserDocumentsFolder();
void SetUserDocumentsFolder(std::string folder);

// The suite's folder in the user's documents: UserDocumentsFolder() + "/Corvantis".
std::string SuiteDocumentsFolder();

// The folder of the running program (from /proc/self/exe).
std::string ProgramFolder();
void SetProgramFolder(std::string folder);

}  // namespace platform
CV_RT_END
