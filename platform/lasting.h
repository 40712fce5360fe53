// Statics that the C++ runtime never destroys.
//
// At the process's end, exit() destroys the statics of every library before
// any library's unload hook runs, and a run on a host thread may still read
// them then: the engine's hook is what stops the run and waits for it. So a
// static that a run or an export can reach is a Lasting<T>: made on first
// use as any static, never destroyed by exit (it has no destructor to
// register), and freed by its own library's unload hook through
// FreeLastingOf, once no run can reach it, so that unloading a library
// leaves nothing of it behind.
//
//   const TColumnTable& Columns() {
//     static const platform::Lasting<TColumnTable> table(MakeColumns());
//     return *table;
//   }
#pragma once
#include <new>
#include <type_traits>
#include <utility>

#include "platform/rt_visibility.h"

// The handle the C runtime knows the library (or program) being built by,
// one of its own in each: it tells whose unload frees an object.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

CV_RT_BEGIN
namespace platform {

// A made object, on the process's chain of them.
struct LastingLink {
  LastingLink* older = nullptr;
  const void* library = nullptr;
  void (*destroy)(LastingLink*) = nullptr;
};

// Puts a made object on the chain.
void KeepLasting(LastingLink* link) noexcept;
// Destroys every object of `library` (its &__dso_handle), the newest first,
// and takes them off the chain. For the library's unload hook alone, once
// nothing can reach them: an object's static is not made again.
void FreeLastingOf(const void* library) noexcept;

}  // namespace platform
CV_RT_END

namespace platform {

// Hidden, so that each library uses its own copy, which names that library.
template <typename T>
class __attribute__((visibility("hidden"))) Lasting : LastingLink {
 public:
  template <typename... Args>
  explicit Lasting(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<Lasting>, "exit must have nothing to destroy");
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    library = &__dso_handle;
    destroy = [](LastingLink* link) { static_cast<Lasting*>(link)->Get().~T(); };
    KeepLasting(this);
  }
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;

  T& operator*() { return Get(); }
  const T& operator*() const { return Get(); }
  T* operator->() { return &Get(); }
  const T* operator->() const { return &Get(); }

 private:
  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& Get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
