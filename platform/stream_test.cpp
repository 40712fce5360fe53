#include "platform/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/env.h"
#include "platform/files.h"
#include "tests/support/test_env.h"

namespace platform {
namespace {

// A stream that transfers at most `limit` bytes in all, then nothing: a full
// disk or a cut file.
class CutStream : public MemoryStream {
 public:
  explicit CutStream(size_t limit, std::vector<uint8_t> bytes = {})
      : MemoryStream(std::move(bytes)), left_(limit) {}
  size_t Read(void* buffer, size_t count) override { return MemoryStream::Read(buffer, Take(count)); }
  size_t Write(const void* buffer, size_t count) override { return MemoryStream::Write(buffer, Take(count)); }

 private:
  size_t Take(size_t count) {
    const size_t n = std::min(count, left_);
    left_ -= n;
    return n;
  }
  size_t left_;
};

TEST(Streams, ShortTransfersAreReported) {
  CutStream cut(6);
  const uint32_t value = 0x11223344;
  EXPECT_TRUE(cut.WriteValue(value));
  EXPECT_FALSE(cut.WriteValue(value)) << "only 2 of 4 bytes fit";
  EXPECT_EQ(cut.Size(), 6);
  EXPECT_EQ(cut.Write("x", 1), 0u);

  CutStream source(5, {1, 2, 3, 4, 5, 6, 7, 8});
  uint32_t got = 0;
  EXPECT_TRUE(source.ReadValue(got));
  EXPECT_EQ(got, 0x04030201u) << "little-endian";
  uint8_t buffer[4];
  EXPECT_EQ(source.Read(buffer, 4), 1u);
  EXPECT_FALSE(source.ReadExact(buffer, 1));
}

TEST(Streams, MemoryStreamPositionsAndEnd) {
  MemoryStream m;
  EXPECT_EQ(m.Write("abcdef", 6), 6u);
  EXPECT_EQ(m.Position(), 6);
  EXPECT_TRUE(m.Seek(2));
  EXPECT_EQ(m.Write("XY", 2), 2u);
  EXPECT_EQ(m.Remaining(), 2);
  EXPECT_FALSE(m.Seek(7));
  EXPECT_FALSE(m.Seek(-1));
  EXPECT_TRUE(m.Seek(4));
  char buffer[8] = {};
  EXPECT_EQ(m.Read(buffer, 8), 2u);
  EXPECT_STREQ(buffer, "ef");
  EXPECT_EQ(m.Read(buffer, 8), 0u);
  EXPECT_EQ(std::string(m.bytes().begin(), m.bytes().end()), "abXYef");
  EXPECT_TRUE(m.Seek(6));
  uint64_t big = 0;
  EXPECT_FALSE(m.ReadValue(big));
}

TEST(Streams, FileStreamModesAndShortReads) {
  const cv_test::TempFolder folder("cv-stream");
  const std::string templ = folder.path();
  const std::string path = templ + "/f.bin";
  {
    auto f = FileStream::Open(path, FileStream::Mode::Create);
    ASSERT_TRUE(f);
    const int64_t far = (int64_t{1} << 32) + 10;  // positions past 4 GiB
    ASSERT_TRUE(f->Seek(far));
    EXPECT_TRUE(f->WriteValue<uint16_t>(0xBEEF));
    EXPECT_EQ(f->Size(), far + 2);
    EXPECT_EQ(f->Position(), far + 2);
    EXPECT_TRUE(f->Flush());
  }
  auto r = FileStream::Open(path, FileStream::Mode::Read);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Seek(r->Size() - 2));
  uint16_t v = 0;
  EXPECT_TRUE(r->ReadValue(v));
  EXPECT_EQ(v, 0xBEEF);
  uint32_t w = 0;
  ASSERT_TRUE(r->Seek(r->Size() - 1));
  EXPECT_FALSE(r->ReadValue(w)) << "one byte left";
  EXPECT_EQ(r->Write("x", 1), 0u) << "opened for reading";
  EXPECT_FALSE(FileStream::Open(templ + "/missing", FileStream::Mode::Read));
  EXPECT_FALSE(FileStream::Open(templ + "/missing", FileStream::Mode::ReadWrite));
  EXPECT_FALSE(FileStream::Open(templ, FileStream::Mode::Read)) << "a folder";
  r.reset();
  unlink(path.c_str());
  rmdir(templ.c_str());
}

// Writes are gathered: many small values cost a few writes of the file,
// each seen by the file-system object.
TEST(Streams, FileStreamGathersSmallWrites) {
  const cv_test::TempFolder folder("cv-stream");
  FaultyEnv env;
  InstalledEnv installed(env);
  auto f = FileStream::Open(folder.path() + "/many.bin", FileStream::Mode::Create);
  ASSERT_TRUE(f);
  constexpr int32_t kValues = 200000;
  for (int32_t i = 0; i < kValues; ++i) ASSERT_TRUE(f->WriteValue(i));
  EXPECT_EQ(f->Size(), int64_t{kValues} * 4);
  ASSERT_TRUE(f->Flush());
  EXPECT_LE(env.writes.load(), int64_t{kValues} * 4 / 65536 + 2);
  EXPECT_EQ(env.bytes_written.load(), int64_t{kValues} * 4);
  f.reset();
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(folder.path() + "/many.bin", back));
  ASSERT_EQ(back.size(), size_t{kValues} * 4);
  for (int32_t i = 0; i < kValues; i += 997) {
    int32_t v = 0;
    std::memcpy(&v, back.data() + size_t(i) * 4, 4);
    EXPECT_EQ(v, i);
  }
}

// A random mix of writes (small and large), seeks back, reads and size
// queries on a file stream gives what a memory stream gives, at every step
// and in the file's bytes.
TEST(Streams, FileStreamWithItsBufferActsAsAMemoryStream) {
  const cv_test::TempFolder folder("cv-stream");
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::string path = folder.path() + "/mix" + std::to_string(seed);
    auto f = FileStream::Open(path, FileStream::Mode::Create);
    ASSERT_TRUE(f);
    MemoryStream m;
    std::vector<uint8_t> data;
    for (int step = 0; step < 600; ++step) {
      const uint32_t op = rng() % 10;
      if (op < 6) {
        // Mostly small writes, now and then one past the buffer's size.
        const size_t n = rng() % 20 == 0 ? FileStream::kWriteBuffer + rng() % 5000 : rng() % 300;
        data.resize(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(f->Write(data.data(), n), m.Write(data.data(), n));
      } else if (op < 8) {
        const int64_t to =
            m.Size() == 0 ? 0 : static_cast<int64_t>(rng() % static_cast<uint64_t>(m.Size() + 1));
        ASSERT_TRUE(f->Seek(to));
        ASSERT_TRUE(m.Seek(to));
      } else {
        const size_t n = rng() % 400;
        std::vector<uint8_t> a(n), b(n);
        ASSERT_EQ(f->Read(a.data(), n), m.Read(b.data(), n));
        ASSERT_EQ(a, b);
      }
      ASSERT_EQ(f->Position(), m.Position());
      ASSERT_EQ(f->Size(), m.Size());
    }
    ASSERT_TRUE(f->Close());
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadWholeFile(path, back));
    EXPECT_EQ(back, m.bytes());
  }
}

// A write the disk refuses after the stream took the bytes fails the flush,
// every later write, the close, and the save: the earlier file stays whole.
TEST(Streams, AFailedTransferFailsTheFlushAndTheSave) {
  const cv_test::TempFolder folder("cv-stream");
  const std::string target = folder.path() + "/kept.bin";
  ASSERT_TRUE(WriteFileAtomically(target, std::string("earlier")));
  struct Case {
    const char* name;
    int64_t fail_write_at, disk_bytes;
  } cases[] = {{"the first write fails", 1, -1}, {"the disk fills", 0, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyEnv env;
    env.fail_write_at = c.fail_write_at;
    env.disk_bytes = c.disk_bytes;
    InstalledEnv installed(env);
    {
      auto f = FileStream::Open(folder.path() + "/direct.bin", FileStream::Mode::Create);
      ASSERT_TRUE(f);
      for (int i = 0; i < 500; ++i) ASSERT_TRUE(f->WriteValue(i)) << "taken into the buffer";
      EXPECT_FALSE(f->Flush());
      EXPECT_FALSE(f->WriteValue(1));
      EXPECT_FALSE(f->Close());
    }
    const bool saved = SaveFileWhole(target, [](Stream& out) {
      for (int i = 0; i < 500; ++i)
        if (!out.WriteValue(i)) return false;
      return true;
    });
    EXPECT_FALSE(saved);
  }
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(target, kept));
  EXPECT_EQ(kept, "earlier");
}

// A disk that takes half of the first large write and refuses the rest of
// it once, then takes every write again: a passing fault that leaves a hole
// in the file.
class HiccupEnv : public Env {
 public:
  int64_t WriteAt(int fd, const void* data, size_t size, int64_t offset) override {
    if (state_ == 0 && size >= FileStream::kWriteBuffer) {
      state_ = 1;
      return Env::WriteAt(fd, data, size / 2, offset);
    }
    if (state_ == 1) {
      state_ = 2;
      errno = EIO;
      return -1;
    }
    return Env::WriteAt(fd, data, size, offset);
  }
  bool hiccuped() const { return state_ == 2; }

 private:
  int state_ = 0;
};

// A block of a buffer's size or more goes straight to the file; when the
// file takes only part of it the stream has failed for good: later writes,
// the flush and the close answer false, though the disk takes writes again.
TEST(Streams, AShortDirectWriteFailsTheStream) {
  const cv_test::TempFolder folder("cv-stream");
  for (const size_t size : {FileStream::kWriteBuffer, 3 * FileStream::kWriteBuffer + 5}) {
    for (const bool after_a_seek : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << " bytes" << (after_a_seek ? " after a seek" : ""));
      HiccupEnv env;
      InstalledEnv installed(env);
      auto f = FileStream::Open(folder.path() + "/direct.bin", FileStream::Mode::Create);
      ASSERT_TRUE(f);
      if (after_a_seek) {  // bytes in the buffer, sent out before the block
        ASSERT_TRUE(f->WriteValue(int64_t{7}));
        ASSERT_TRUE(f->Seek(100));
      }
      const std::vector<uint8_t> block(size, 0x5A);
      EXPECT_LT(f->Write(block.data(), block.size()), block.size());
      ASSERT_TRUE(env.hiccuped());
      EXPECT_FALSE(f->WriteValue(int32_t{1}));
      EXPECT_EQ(f->Write(block.data(), block.size()), 0u);
      EXPECT_FALSE(f->Flush());
      EXPECT_FALSE(f->Close());
    }
  }
}

}  // namespace
}  // namespace platform
