// Byte streams with 64-bit sizes and positions, as every saved file and list
// stream of the suite uses them. Reads and writes report what they did; the
// Exact forms fail (and leave the position unspecified) on a short transfer.
// Values are little-endian, as stored.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes actually read or written.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t Position() const = 0;
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Size() const = 0;

  int64_t Remaining() const {
    const int64_t r = Size() - Position();
    return r > 0 ? r : 0;
  }
  bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
  bool WriteExact(const void* buffer, size_t count) { return Write(buffer, count) == count; }

  template <typename T>
  bool ReadValue(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadExact(&value, sizeof(T));
  }
  template <typename T>
  bool WriteValue(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return WriteExact(&value, sizeof(T));
  }
};

// A growable stream in memory.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Position() const override { return static_cast<int64_t>(pos_); }
  bool Seek(int64_t position) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() {
    pos_ = 0;
    return std::move(bytes_);
  }
  void Clear() {
    bytes_.clear();
    pos_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// A file on disk. Paths are UTF-8.
//
// Writes are gathered in a buffer of kWriteBuffer bytes and go to the file
// (through the current Env, so that a test's faults see them) when the
// buffer is full, before a read, a write elsewhere in the file, Flush,
// WriteOut or Close; a write of a buffer's size or more goes straight on.
// Write therefore answers the bytes taken, and a failure of a later transfer
// shows in the Write, Flush, WriteOut or Close that made it: from then on
// every write and flush of the stream fails. Size counts the bytes taken.
class FileStream : public Stream {
 public:
  enum class Mode {
    Read,       // existing file, read only
    Create,     // new or truncated file, read and write
    ReadWrite,  // existing file, read and write
  };
  static std::unique_ptr<FileStream> Open(const std::string& path, Mode mode);
  // Takes over an open descriptor (closed with the stream).
  static std::unique_ptr<FileStream> Adopt(int fd) { return std::unique_ptr<FileStream>(new FileStream(fd)); }
  ~FileStream() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t position) override;
  int64_t Size() const override;
  static constexpr size_t kWriteBuffer = size_t{1} << 17;
  // Writes the buffered bytes and syncs the file; false when any write of
  // the stream, or the sync, failed. With `a_stop_ends_it` the wait for the
  // sync also ends, false, once the disk wait's hook says a stop was asked
  // (SyncWaiting): for a file that a stop makes useless.
  bool Flush(bool a_stop_ends_it = false);
  // Writes the buffered bytes to the file, without a sync (before the
  // descriptor is used directly); false when any write of the stream failed.
  bool WriteOut();
  int descriptor() const { return fd_; }
  // Writes the buffered bytes and closes now; false when a write of the
  // stream failed or the close reported an error.
  bool Close();
  // Gives up the descriptor without writing the buffered bytes (the file's
  // content is no longer wanted): the caller closes it. -1 when closed.
  int Release();

 private:
  explicit FileStream(int fd) : fd_(fd) {}
  size_t ReadUnbuffered(uint8_t* p, size_t count, int64_t at);
  // Writes `count` bytes at `at` through the Env; the bytes written.
  size_t WriteThrough(const uint8_t* p, size_t count, int64_t at);
  int fd_;
  int64_t pos_ = 0;
  // Bytes taken and not yet written: they belong at file offset wstart_.
  std::vector<uint8_t> wbuf_;
  int64_t wstart_ = 0;
  // Bytes written since the disk was last asked to start writing the file.
  int64_t unsynced_ = 0;
  static constexpr int64_t kWritebackStep = int64_t{8} << 20;
  bool write_failed_ = false;
  // A file opened to be read is read ahead in blocks, so that the many small
  // reads of a results file cost no system call each; its size is taken once.
  bool read_only_ = false;
  int64_t size_ = 0;
  std::vector<uint8_t> ahead_;
  int64_t ahead_start_ = 0;
  size_t ahead_len_ = 0;
};

}  // namespace platform
CV_RT_END
