// A memory stream that throws a chosen exception on its n-th read or write
// call, so that a test can see which exceptions a reader or writer turns into
// a failed answer and which it lets through to the export guard.
#pragma once
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "platform/stream.h"

namespace cv_test {

class ThrowingStream : public platform::Stream {
 public:
  // `thrower` is called (and must throw) on call number `at` (0-based) of
  // Read or Write; -1 never throws.
  ThrowingStream(std::vector<uint8_t> bytes, int at, std::function<void()> thrower)
      : inner_(std::move(bytes)), at_(at), thrower_(std::move(thrower)) {}
  size_t Read(void* buffer, size_t count) override {
    Tick();
    return inner_.Read(buffer, count);
  }
  size_t Write(const void* buffer, size_t count) override {
    Tick();
    return inner_.Write(buffer, count);
  }
  int64_t Position() const override { return inner_.Position(); }
  bool Seek(int64_t position) override { return inner_.Seek(position); }
  int64_t Size() const override { return inner_.Size(); }
  int calls() const { return calls_; }

 private:
  void Tick() {
    if (calls_++ == at_) thrower_();
  }
  platform::MemoryStream inner_;
  int at_;
  int calls_ = 0;
  std::function<void()> thrower_;
};

}  // namespace cv_test
