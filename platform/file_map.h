// A whole file mapped into memory for reading. The mapping is private and
// read-only; the file is opened read-only, so a file the process may not
// write can still be mapped. An empty file maps to no bytes (data() null).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class ReadOnlyFileMap {
 public:
  // Null when the file cannot be opened or mapped (a directory, no access).
  static std::unique_ptr<ReadOnlyFileMap> Open(const std::string& path);
  ~ReadOnlyFileMap();
  ReadOnlyFileMap(const ReadOnlyFileMap&) = delete;
  ReadOnlyFileMap& operator=(const ReadOnlyFileMap&) = delete;

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  ReadOnlyFileMap(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  const uint8_t* data_;
  uint64_t size_;
};

}  // namespace platform
CV_RT_END
