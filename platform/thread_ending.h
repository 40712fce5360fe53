// The unwind with which the C library ends a thread (pthread_exit, a
// cancellation). It must pass every catch-all: one that keeps it makes the
// C library abort the process.
#pragma once
#include <cxxabi.h>

namespace platform {

using ThreadEnding = abi::__forced_unwind;

}  // namespace platform

// On a function that catches ThreadEnding: the unwind carries no object, and
// the sanitizer's null check would take the catch's reference for a null one.
#define CV_CATCHES_THREAD_ENDING __attribute__((no_sanitize("null")))
