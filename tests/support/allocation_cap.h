// A cap on single allocations, for tests of readers that take counts from a
// file: while an AllocationCap lives, every allocation is recorded and one
// above the cap is refused with std::bad_alloc, so a reader that believes a
// huge count fails the test instead of taking the memory, even when it then
// catches the failure and answers false.
//
// The global operator new is replaced in the test program: a file that uses
// the cap writes CV_TEST_CAPPED_OPERATOR_NEW() at file scope. The operators
// are weak, so several files of one program may each write it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/status.h"

namespace cv_test {

inline std::atomic<bool> g_allocation_cap_on{false};
inline std::atomic<size_t> g_allocation_cap{0};
inline std::atomic<size_t> g_largest_allocation{0};
// Blocks given back through the replaced operator delete, counted always.
inline std::atomic<uint64_t> g_blocks_freed{0};
inline void NoteFree(void* p) {
  if (p) g_blocks_freed.fetch_add(1, std::memory_order_relaxed);
}

// Called by the replaced operator new.
inline void NoteAllocation(size_t size) {
  if (!g_allocation_cap_on.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest_allocation.load();
  while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
  }
  if (size > g_allocation_cap.load()) throw std::bad_alloc();
}

class AllocationCap {
 public:
  explicit AllocationCap(size_t cap) {
    g_largest_allocation = 0;
    g_allocation_cap = cap;
    g_allocation_cap_on = true;
  }
  ~AllocationCap() { g_allocation_cap_on = false; }
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;
  // The largest single request made while the cap was on.
  size_t Largest() const { return g_largest_allocation.load(); }
  size_t Cap() const { return g_allocation_cap.load(); }
};

// A reader's answer as a bool: its own, or whether its status is ok.
inline bool ReadAnswered(bool ok) { return ok; }
inline bool ReadAnswered(const rt::Status& st) { return st.ok(); }

// Runs a reader over a damaged stream of `stream_bytes` bytes under a cap
// of 16 times those bytes (and 64 KiB): the reader must answer false without
// a request above the cap.
template <typename F>
void ExpectRefusedWithinCap(size_t stream_bytes, F read) {
  bool answered = true;
  size_t largest = 0, cap = 0;
  {
    const AllocationCap capped(16 * stream_bytes + 65536);
    try {
      answered = ReadAnswered(read());
    } catch (const std::bad_alloc&) {
      answered = false;
    }
    largest = capped.Largest();
    cap = capped.Cap();
  }
  EXPECT_FALSE(answered);
  EXPECT_LE(largest, cap) << "the reader asked for " << largest << " bytes of a " << stream_bytes
                          << "-byte stream";
}

}  // namespace cv_test

// Every plain form is replaced (the aligned ones keep the library's), so
// each block is taken and given back by one pair.
#define CV_TEST_CAPPED_OPERATOR_NEW()                                                         \
  __attribute__((weak)) void* operator new(size_t size) {                                     \
    cv_test::NoteAllocation(size);                                                            \
    if (void* p = std::malloc(size ? size : 1)) return p;                                     \
    throw std::bad_alloc();                                                                   \
  }                                                                                           \
  __attribute__((weak)) void* operator new[](size_t size) { return operator new(size); }      \
  __attribute__((weak)) void* operator new(size_t size, const std::nothrow_t&) noexcept {     \
    try {                                                                                     \
      return operator new(size);                                                              \
    } catch (const std::bad_alloc&) {                                                         \
      return nullptr;                                                                         \
    }                                                                                         \
  }                                                                                           \
  __attribute__((weak)) void* operator new[](size_t size, const std::nothrow_t& t) noexcept { \
    return operator new(size, t);                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete(void* p) noexcept {                              \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete[](void* p) noexcept {                            \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete(void* p, size_t) noexcept {                      \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete[](void* p, size_t) noexcept {                    \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete(void* p, const std::nothrow_t&) noexcept {       \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }                                                                                           \
  __attribute__((weak)) void operator delete[](void* p, const std::nothrow_t&) noexcept {     \
    cv_test::NoteFree(p);                                                                     \
    std::free(p);                                                                             \
  }
