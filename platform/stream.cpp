/*
 * Implements the two Stream kinds. MemoryStream keeps its bytes in a vector with a cursor that
 * never passes the end. FileStream wraps a descriptor opened through the current Env. A writable
 * FileStream gathers one contiguous run of writes in wbuf_ and sends it through WriteThrough when
 * the run breaks or fills, or when a read, flush or close needs the file current. A file opened to
 * be read serves small reads from a 64 KiB read-ahead block. A failed transfer sets write_failed_,
 * which every later Write and WriteOut checks.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/env.h"

namespace platform {

size_t MemoryStream::Read(void* buffer, size_t count) {
  // A read at the end, or of zero bytes, returns 0 and leaves pos_ unchanged.
  const size_t avail = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
  const size_t n = count < avail ? count : avail;
  if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t MemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Seek keeps pos_ at or before the end, so this overwrites the tail and extends it without a
  // gap; e.g. 6 bytes, pos_ 4, writing 4 gives 8 bytes.
  if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
  std::memcpy(bytes_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

bool MemoryStream::Seek(int64_t position) {
  // Seeking exactly to Size() is allowed so that a write can append; anything past it is refused.
  if (position < 0 || position > Size()) return false;
  pos_ = static_cast<size_t>(position);
  return true;
}

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  // Only the writable modes go through Open with mode 0644, so Create may make a new file.
  const int fd = mode == Mode::Read ? CurrentEnv().OpenToRead(path.c_str(), flags)
                                    : CurrentEnv().Open(path.c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A folder or other non-regular file is refused, and its descriptor is closed before returning.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<FileStream> f(new FileStream(fd));
  // Only read mode records the size once and turns on read-ahead; a writable stream asks fstat in
  // each Size call.
  if (mode == Mode::Read) {
    f->read_only_ = true;
    f->size_ = static_cast<int64_t>(st.st_size);
  }
  return f;
}

FileStream::~FileStream() { Close(); }

bool FileStream::Close() {
  if (fd_ < 0) return true;
  const bool written = WriteOut();
  const int fd = fd_;
  fd_ = -1;
  // fd_ is cleared before the close, so a second Close or the destructor returns true at once; an
  // interrupted close counts as closed.
  const bool closed = CurrentEnv().Close(fd) == 0 || errno == EINTR;
  return written && closed;
}

int FileStream::Release() {
  const int fd = fd_;
  fd_ = -1;
  // The gathered bytes are dropped unwritten, and the stream no longer touches the descriptor.
  wbuf_.clear();
  return fd;
}

size_t FileStream::WriteThrough(const uint8_t* p, size_t count, int64_t at) {
  size_t done = 0;
  while (done < count) {
    const int64_t r = CurrentEnv().WriteAt(fd_, p + done, count - done, at + static_cast<int64_t>(done));
    // An interrupted write is retried; an error or a zero-byte write ends the loop, and the short
    // count tells the caller.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  // A large file's pages start for the disk as it is written, so that the
  // sync that ends its save waits for its last part only, not for hundreds
  // of megabytes at once. The request does not wait for the writing; a
  // system that cannot take it writes them at the sync as before.
  unsynced_ += static_cast<int64_t>(done);
  // Each time 8 MiB has been written since the last request, writeback is started once and the
  // count restarts from zero.
  if (unsynced_ >= kWritebackStep) {
    unsynced_ = 0;
    CurrentEnv().StartWriteback(fd_);
  }
  return done;
}

bool FileStream::WriteOut() {
  if (write_failed_ || fd_ < 0) return false;
  if (wbuf_.empty()) return true;
  // The buffer is cleared even on failure; write_failed_ then makes every later WriteOut and Write
  // fail.
  const bool ok = WriteThrough(wbuf_.data(), wbuf_.size(), wstart_) == wbuf_.size();
  wbuf_.clear();
  if (!ok) write_failed_ = true;
  return ok;
}

size_t FileStream::ReadUnbuffered(uint8_t* p, size_t count, int64_t at) {
  size_t done = 0;
  while (done < count) {
    // Stops at end of file, where pread returns 0, or on an error, returning what was read so far.
    const ssize_t r = pread(fd_, p + done, count - done, at + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

size_t FileStream::Read(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (!read_only_) {
    // What was written is read back from the file.
    if (!wbuf_.empty() && !WriteOut()) return 0;
    const size_t done = ReadUnbuffered(p, count, pos_);
    pos_ += static_cast<int64_t>(done);
    return done;
  }
  constexpr size_t kAhead = 65536;
  size_t done = 0;
  while (done < count) {
    // Serves from the read-ahead block when pos_ lies inside it; e.g. ahead_start_ 65536,
    // ahead_len_ 65536 and pos_ 70000 copy from offset 4464.
    if (pos_ >= ahead_start_ && pos_ < ahead_start_ + static_cast<int64_t>(ahead_len_)) {
      const size_t from = static_cast<size_t>(pos_ - ahead_start_);
      const size_t n = std::min(count - done, ahead_len_ - from);
      std::memcpy(p + done, ahead_.data() + from, n);
      done += n;
      pos_ += static_cast<int64_t>(n);
      continue;
    }
    if (count - done >= kAhead) {  // a large read goes straight to the caller
      const size_t n = ReadUnbuffered(p + done, count - done, pos_);
      done += n;
      pos_ += static_cast<int64_t>(n);
      break;
    }
    ahead_.resize(kAhead);
    ahead_start_ = pos_;
    ahead_len_ = ReadUnbuffered(ahead_.data(), kAhead, pos_);
    // A refill of 0 bytes means pos_ is at or past the end, so the read ends short.
    if (ahead_len_ == 0) break;
  }
  return done;
}

size_t FileStream::Write(const void* buffer, size_t count) {
  if (read_only_ || write_failed_ || fd_ < 0 || count == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  // The buffer holds one run of bytes: a write elsewhere sends it out first.
  if (!wbuf_.empty() && pos_ != wstart_ + static_cast<int64_t>(wbuf_.size()) && !WriteOut()) return 0;
  if (wbuf_.empty()) {
    wstart_ = pos_;
    // Only an empty buffer lets a large write bypass it; a large write that continues the run is
    // copied through the buffer one buffer's worth at a time.
    if (count >= kWriteBuffer) {
      const size_t done = WriteThrough(p, count, pos_);
      if (done < count) write_failed_ = true;
      pos_ += static_cast<int64_t>(done);
      return done;
    }
    wbuf_.reserve(kWriteBuffer);
  }
  size_t done = 0;
  while (done < count) {
    // E.g. with 131000 bytes buffered, a 100-byte write takes 72 to fill the buffer, writes it
    // out, and starts a new run of 28 at the new pos_.
    const size_t n = std::min(count - done, kWriteBuffer - wbuf_.size());
    wbuf_.insert(wbuf_.end(), p + done, p + done + n);
    done += n;
    pos_ += static_cast<int64_t>(n);
    if (wbuf_.size() == kWriteBuffer) {
      if (!WriteOut()) return 0;
      wstart_ = pos_;
    }
  }
  return done;
}

bool FileStream::Seek(int64_t position) {
  // Positions past the end are allowed; the buffered run stays until the next Write or Read
  // notices the break.
  if (position < 0) return false;
  pos_ = position;
  return true;
}

int64_t FileStream::Size() const {
  if (read_only_) return size_;
  struct stat st {};
  const int64_t on_disk = fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  // The buffered run may reach past the file's end; e.g. 10 bytes on disk and 5 buffered from
  // offset 8 give 13.
  return wbuf_.empty() ? on_disk : std::max(on_disk, wstart_ + static_cast<int64_t>(wbuf_.size()));
}

// The sync runs only when WriteOut succeeds, so a failed write skips it.
bool FileStream::Flush(bool a_stop_ends_it) { return WriteOut() && SyncWaiting(fd_, a_stop_ends_it) == 0; }

}  // namespace platform
