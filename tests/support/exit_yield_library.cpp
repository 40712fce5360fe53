// The yield method of a host, in a library of its own that the host loads
// and unloads before it returns from main (as a host whose method lives in a
// plug-in, or in a script runtime torn down before the process's end, does):
// once it is unloaded, any call of the method jumps to unmapped memory.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<int64_t> g_calls{0};
}

extern "C" __attribute__((visibility("default"))) void ExitHostYield(intptr_t) { g_calls.fetch_add(1); }
extern "C" __attribute__((visibility("default"))) int64_t ExitHostYieldCalls() { return g_calls.load(); }
