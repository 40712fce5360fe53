// The guard around every export of the store and the engine.
//
// No exception ever reaches a host: the guard runs an export's body, and when
// anything is thrown it logs the exception's text (when the log is on), keeps
// it as the last error and answers the export's failure value. The one
// exception is the unwind with which the C library ends a thread
// (pthread_exit, a cancellation; a script runtime ends its daemon threads so
// from inside a call of the host's): it goes on, as the C library requires,
// and the export's scope is left on the way. Exports are
// called from one host thread at a time; the last error is the process's one
// text, not one per thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/rt_visibility.h"
#include "platform/thread_ending.h"
#include "runtime/refusal.h"

CV_RT_BEGIN
namespace rt {

// Records a failed export: "<where>: <what>" becomes the last error and a log
// line. Never throws.
void NoteExportFailure(std::string_view where, std::string_view what) noexcept;
// The text of the last failure, "" when none since the last clearing.
std::u16string LastExportError();
void ClearLastExportError();

// Makes the body of the export (or start-up step) named `where` throw a
// std::runtime_error before it runs, so that tests can see the failure path
// of a real export; "" stops it.
void SetExportFaultForTesting(std::string_view where);
// Throws when a fault is set for `where`.
void ThrowIfExportFaultSet(std::string_view where);

// The text of the exception being handled; for use inside a catch block only.
std::string CurrentExceptionText() noexcept;

// Counts an export in progress, on every thread and on the calling one, for
// its life, so that the engine's unload hook can tell whether another thread
// is still inside an export. Entered() is false while the process ends
// (rt::ProcessEndingOnOtherThread): the export then answers its failure
// value without running.
class TExportScope {
 public:
  TExportScope() noexcept;
  ~TExportScope();
  TExportScope(const TExportScope&) = delete;
  TExportScope& operator=(const TExportScope&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_;
};

// Writes the line of a refusal of the export `where` (when the log is on);
// for the guard below, which answers the export's failure value with it.
void NoteRefusal(std::string_view where, const TRefusal& refusal);

template <typename T>
inline constexpr bool kMayBeRefused = false;
template <typename T>
inline constexpr bool kMayBeRefused<TOrRefused<T>> = true;

// For tests: a function every export's scope calls between counting the
// export and reading the process's end (none by default), so that a test
// can hold an export there while the process ends. Answers the one it
// replaces; it must not throw.
using ExportEntryPause = void (*)();
ExportEntryPause SetExportEntryPauseForTesting(ExportEntryPause pause);

// Waits, up to `limit`, until no thread other than the calling one is inside
// an export; true when none is left.
bool OtherThreadsLeftExports(std::chrono::milliseconds limit) noexcept;

// The unwind with which the C library ends a thread (pthread_exit, a
// cancellation): a catch-all that does not rethrow must let it go on first,
// or the C library aborts the process.
using TThreadEnding = platform::ThreadEnding;

// Runs body() and answers its result, or `failure` when it throws. A body
// may answer a TOrRefused: its refusal answers `failure`, with the
// refusal's line. Not noexcept: the unwind that ends a thread passes
// through (TThreadEnding).
template <typename R, typename F>
CV_CATCHES_THREAD_ENDING R GuardedExport(std::string_view where, R failure, F&& body) {
  const TExportScope in_export;
  if (!in_export.Entered()) return failure;
  try {
    ThrowIfExportFaultSet(where);
    if constexpr (kMayBeRefused<std::decay_t<decltype(body())>>) {
      const auto result = std::forward<F>(body)();
      if (!result.Refused()) return result.Value();
      NoteRefusal(where, result.Refusal());
      return failure;
    } else {
      return std::forward<F>(body)();
    }
  } catch (const TThreadEnding&) {
    throw;  // the thread is being ended (pthread_exit, pthread_cancel)
  } catch (...) {
    NoteExportFailure(where, CurrentExceptionText());
    return failure;
  }
}

// The same for an export without a result; false when it threw. A body may
// answer an optional TRefusal: a refusal writes its line and answers false.
template <typename F>
CV_CATCHES_THREAD_ENDING bool GuardedExportVoid(std::string_view where, F&& body) {
  const TExportScope in_export;
  if (!in_export.Entered()) return false;
  try {
    ThrowIfExportFaultSet(where);
    if constexpr (std::is_same_v<std::decay_t<decltype(body())>, std::optional<TRefusal>>) {
      const std::optional<TRefusal> refused = std::forward<F>(body)();
      if (!refused) return true;
      NoteRefusal(where, *refused);
      return false;
    } else {
      std::forward<F>(body)();
      return true;
    }
  } catch (const TThreadEnding&) {
    throw;  // the thread is being ended (pthread_exit, pthread_cancel)
  } catch (...) {
    NoteExportFailure(where, CurrentExceptionText());
    return false;
  }
}

}  // namespace rt
CV_RT_END
