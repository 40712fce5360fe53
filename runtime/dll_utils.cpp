/*
 * Loads a library by file, finds one exported function in it, and hands both back as one record
 * that FreeLibraryRec later releases and empties.
 */
#include "runtime/dll_utils.h"

#include "platform/dynamic_library.h"
#include "platform/utf.h"

namespace rt {

TLibraryRec FindLibraryFunction(std::u16string_view library_file, std::string_view function_name) {
  if (library_file.empty() || function_name.empty()) return {};
  std::string path = platform::ToUtf8(library_file);
  // A slash anywhere keeps the path as given; only a bare name becomes "./name".
  if (path.find('/') == std::string::npos) path = "./" + path;
  void* library = platform::LoadDynamicLibrary(path);
  if (library == nullptr) return {};
  void* function = platform::FindLibrarySymbol(library, std::string(function_name));
  if (function == nullptr) {
    platform::FreeDynamicLibrary(library);
    return {};
  }
  return {function, library};
}

void FreeLibraryRec(TLibraryRec& rec) {
  if (rec.library) platform::FreeDynamicLibrary(rec.library);
  rec = {};
}

}  // namespace rt
