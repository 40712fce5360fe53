// Allocations that fail on purpose, as when memory runs out: while armed,
// the n-th allocation of at least a given size, and every one after it,
// throws std::bad_alloc. Include in one source file of a test program only:
// it replaces the program's global operator new and delete (which also
// serve a library the program loads).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace cv_test {

inline std::atomic<int64_t> g_allocs_until_failure{0};  // 0: not armed
inline std::atomic<size_t> g_failing_alloc_min_size{0};
inline std::atomic<int64_t> g_failed_allocs{0};

// Armed for the life of the object.
class FailingAllocations {
 public:
  FailingAllocations(int64_t nth, size_t min_size) {
    g_failed_allocs = 0;
    g_failing_alloc_min_size = min_size;
    g_allocs_until_failure = nth;
  }
  ~FailingAllocations() { g_allocs_until_failure = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  static int64_t Failed() { return g_failed_allocs; }
};

inline void* Allocate(size_t size) {
  if (g_allocs_until_failure.load(std::memory_order_relaxed) != 0 &&
      size >= g_failing_alloc_min_size.load()) {
    // Counts down to 1 and stays there: that allocation and every later one fail.
    int64_t left = g_allocs_until_failure.load();
    while (left > 1 && !g_allocs_until_failure.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 1) {
      ++g_failed_allocs;
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace cv_test

void* operator new(size_t size) { return cv_test::Allocate(size); }
void* operator new[](size_t size) { return cv_test::Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return cv_test::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
