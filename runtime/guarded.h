// Running a reader's or writer's body with its expected failures turned into
// values, and scope guards for clean-up that must happen on every way out.
//
// A reader or writer expects two exceptions: an allocation refused (a hostile
// count, memory short) and a length past a container's maximum. `Guarded`
// runs a body and answers what the failure handler makes of those two; any
// other exception goes on to the caller, so a programming error still reaches
// the export guard.
#pragma once
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/rt_visibility.h"
#include "runtime/status.h"

CV_RT_BEGIN
namespace rt {

// Answers `body()`; when it throws std::bad_alloc or std::length_error,
// answers `on_failure(e)` instead.
template <typename Body, typename OnFailure>
auto Guarded(Body&& body, OnFailure&& on_failure) -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (const std::bad_alloc& e) {
    return on_failure(static_cast<const std::exception&>(e));
  } catch (const std::length_error& e) {
    return on_failure(static_cast<const std::exception&>(e));
  }
}

// The usual case: `body` answers a bool or a Status; either failure is logged
// against `where` and answers false (see Failed) or the failed Status (see
// FailedInput).
template <typename Body>
auto ReadGuarded(std::string_view where, Body&& body) -> std::invoke_result_t<Body&> {
  using Result = std::invoke_result_t<Body&>;
  static_assert(std::is_same_v<Result, bool> || std::is_same_v<Result, Status>,
                "a guarded reader or writer answers a bool or a Status");
  return Guarded(body, [where](const std::exception& e) -> Result {
    if constexpr (std::is_same_v<Result, bool>) {
      return Failed(where, e);
    } else {
      return FailedInput(where, e);
    }
  });
}

// Runs `undo` when the scope it lives in is left by an exception, which then
// goes on; a normal exit leaves `undo` unrun. `undo` runs while the exception
// unwinds, so it must not throw.
template <typename Undo>
class TUndoOnThrow {
 public:
  explicit TUndoOnThrow(Undo undo) : undo_(std::move(undo)), unwinding_(std::uncaught_exceptions()) {}
  ~TUndoOnThrow() {
    if (std::uncaught_exceptions() > unwinding_) undo_();
  }
  TUndoOnThrow(const TUndoOnThrow&) = delete;
  TUndoOnThrow& operator=(const TUndoOnThrow&) = delete;

 private:
  Undo undo_;
  int unwinding_;
};

// Runs `done` whenever the scope it lives in is left, by return or by
// exception. `done` must not throw.
template <typename Done>
class TScopeExit {
 public:
  explicit TScopeExit(Done done) : done_(std::move(done)) {}
  ~TScopeExit() { done_(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  Done done_;
};

}  // namespace rt
CV_RT_END
