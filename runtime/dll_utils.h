// A function found in a library named by file, as a user filter library is
// bound: the library is loaded, the function looked up, and both are handed
// back together, or neither.
#pragma once
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

struct TLibraryRec {
  void* function = nullptr;  // the exported function; null when missing
  void* library = nullptr;   // the library's handle; null when not loaded
};

// Loads `library_file` and finds `function_name` in it. When the library
// cannot be loaded or lacks the function, both fields are null (a library
// loaded without the function is released again). A name without a folder
// means the file in the current folder, never one found on the system's
// library search path, so the file that a caller checked is the one loaded.
TLibraryRec FindLibraryFunction(std::u16string_view library_file, std::string_view function_name);

// Releases the library of a record found above and empties the record.
void FreeLibraryRec(TLibraryRec& rec);

}  // namespace rt
CV_RT_END
