/*
 * Wraps dlopen, dlsym and dlclose, keeping the text of the last failure in a thread-local string,
 * so a failure on one thread never overwrites another's message.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

thread_local std::string last_error;

void NoteError() {
  const char* e = dlerror();
  last_error = e != nullptr ? e : "";
}

}  // namespace

void* LoadDynamicLibrary(const std::string& file_name) {
  if (file_name.empty()) {
    last_error = "no library name";
    return nullptr;
  }
  // Clears any message left by an earlier loader call, so NoteError reads only this call's.
  dlerror();
  void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    NoteError();
  else
    last_error.clear();
  return handle;
}

void* FindLibrarySymbol(void* library, const std::string& name) {
  if (library == nullptr || name.empty()) {
    last_error = library == nullptr ? "no library" : "no symbol name";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, name.c_str());
  if (symbol == nullptr) {
    NoteError();
    // dlsym can return null for a symbol whose value is null without raising an error; a message
    // is made so the failure still reads as one.
    if (last_error.empty()) last_error = "symbol is null: " + name;
  } else {
    last_error.clear();
  }
  return symbol;
}

bool FreeDynamicLibrary(void* library) {
  if (library == nullptr) return false;
  if (dlclose(library) == 0) return true;
  NoteError();
  return false;
}

std::string LastLibraryError() { return last_error; }

}  // namespace platform
