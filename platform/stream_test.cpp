#include "platform/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace
}  // namespace platform
