// The unwind with which the C library ends a thread (pthread_exit, a
// cancellation). It must pass every catch-all: one that keeps it makes the
// C library abort the process.
#pragma once
#include <cxxabi.h>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

using ThreadEnding = abi::__forced_unwind;

// Makes the C library load its unwinder now. It does so the first time a
// thread is ended, under the loader's lock: a host thread ended inside an
// export while the host unloads the engine (which holds that lock while it
// waits for the thread to leave) would wait for the unload, and go on in
// code that is gone. Called when the engine is loaded (the loader's lock is
// taken again by the same thread there, which it allows).
void ReadyForThreadEnding() noexcept;

}  // namespace platform
CV_RT_END

// On a function that catches ThreadEnding: the unwind carries no object, and
// the sanitizer's null check would take the catch's reference for a null one.
#define CV_CATCHES_THREAD_ENDING __attribute__((no_sanitize("null")))
