// Libraries loaded by file name and functions found in them (dlopen/dlsym).
// Failures give null; LastLibraryError() tells why.
#pragma once
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// Loads a library by path, or by bare name through the system's search path.
// Symbols are bound at once and kept local to the library. Null on failure.
void* LoadDynamicLibrary(const std::string& file_name);
// The address of an exported function or variable; null when the library is
// null or lacks the name.
void* FindLibrarySymbol(void* library, const std::string& name);
// Releases one load; false for null or on failure.
bool FreeDynamicLibrary(void* library);
// The loader's message for the last failure on this thread ("" when none).
std::string LastLibraryError();

// A loaded library released when it goes out of scope.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(const std::string& file_name) : handle_(LoadDynamicLibrary(file_name)) {}
  ~DynamicLibrary() { FreeDynamicLibrary(handle_); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  // The symbol as a function pointer of type F; null when missing.
  template <typename F>
  F Find(const std::string& name) const {
    return reinterpret_cast<F>(FindLibrarySymbol(handle_, name));
  }

 private:
  void* handle_;
};

}  // namespace platform
CV_RT_END
