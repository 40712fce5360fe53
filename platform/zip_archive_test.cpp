/*
 * Tests ZipArchive and ZipArchiveCache, each test working in a fresh temporary folder. The global
 * operator new is replaced here, so one test can record the largest single allocation and refuse
 * huge ones. The tests read a fixed archive written by another program and refuse damaged or
 * non-zip files. Hand-built archives whose stated sizes lie check Extract and ExtractPrefix. Other
 * tests check that the cache reopens only changed files, and run a write, read back and modify
 * cycle. The rest cover a Close that cannot write, hostile entry names on extraction, and adding
 * files by mask with moving.
 */
#include "platform/zip_archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/files.h"
#include "tests/support/test_env.h"

// While a check watches, allocations are recorded and any single request
// above 256 MiB is refused, so a reader that believes a huge stated size
// fails at once instead of taking the memory.
namespace {
// Turned on only around the Extract call in the stated-size test, so allocations by gtest and by
// the setup are neither limited nor recorded.
std::atomic<bool> g_watch_allocations{false};
std::atomic<size_t> g_largest_allocation{0};
}  // namespace

// Every new expression in the test binary comes through here, including the vector growth inside
// ZipArchive. Size 0 becomes a 1-byte malloc so that a distinct non-null pointer is returned.
void* operator new(size_t size) {
  if (g_watch_allocations.load(std::memory_order_relaxed)) {
    size_t seen = g_largest_allocation.load();
    // On failure, compare_exchange_weak reloads `seen`, so the loop retries until the stored
    // maximum is at least `size`; the empty body is all it needs.
    while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
    }
    // 1 << 28 bytes is 256 MiB. A reader that trusted a 2 GiB stated size would throw here, which
    // EXPECT_NO_THROW then reports.
    if (size > (size_t{1} << 28)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms free with std::free to match the malloc above; the sized form ignores its
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace platform {
namespace {

using namespace std::string_literals;

// Written by another zip writer (Python's zipfile): comment "Corvan Batch
// file .txt"; "hello.txt" stored, 12 bytes, 2020-05-17 10:30:00;
// "sub/data.txt" deflated, "abc" x 100, 2021-01-02 03:04:06.
const std::string kForeignZip =
    "\x50\x4B\x03\x04\x14\x00\x00\x00\x00\x00\xC0\x53\xB1\x50\xD6\x9B\x38\xD6\x0C\x00\x00\x00\x0C\x00"
    "\x00\x00\x09\x00\x00\x00\x68\x65\x6C\x6C\x6F\x2E\x74\x78\x74\x48\x65\x6C\x6C\x6F\x2C\x20\x7A\x69"
    "\x70\x21\x0A\x50\x4B\x03\x04\x14\x00\x00\x00\x08\x00\x83\x18\x22\x52\x84\xB8\xC4\xD0\x09\x00\x00"
    "\x00\x2C\x01\x00\x00\x0C\x00\x00\x00\x73\x75\x62\x2F\x64\x61\x74\x61\x2E\x74\x78\x74\x4B\x4C\x4A"
    "\x4E\x1C\x45\xC4\x21\x00\x50\x4B\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\xC0\x53\xB1\x50\xD6\x9B"
    "\x38\xD6\x0C\x00\x00\x00\x0C\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01"
    "\x00\x00\x00\x00\x68\x65\x6C\x6C\x6F\x2E\x74\x78\x74\x50\x4B\x01\x02\x14\x03\x14\x00\x00\x00\x08"
    "\x00\x83\x18\x22\x52\x84\xB8\xC4\xD0\x09\x00\x00\x00\x2C\x01\x00\x00\x0C\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x80\x01\x33\x00\x00\x00\x73\x75\x62\x2F\x64\x61\x74\x61\x2E\x74\x78\x74\x50"
    "\x4B\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x71\x00\x00\x00\x66\x00\x00\x00\x16\x00\x43\x6F\x72"
    "\x76\x61\x6E\x20\x42\x61\x74\x63\x68\x20\x66\x69\x6C\x65\x20\x2E\x74\x78\x74"s;
// The damaged-archive test overwrites the byte at this offset and expects only entry 0 to fail.
constexpr size_t kHelloContentOffset = 39;

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class ZipTest : public testing::Test {
 protected:
  // TearDown resets the folder, so it is removed before the next test starts.
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-zip");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
};

TEST_F(ZipTest, ReadsAnArchiveFromAnotherWriter) {
  ASSERT_TRUE(WriteFileAtomically(P("f.zip"), kForeignZip));
  auto zip = ZipArchive::Open(P("f.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->Comment(), "Corvan Batch file .txt");
  ASSERT_EQ(zip->EntryCount(), 2);
  EXPECT_EQ(zip->FindEntry("hello.txt"), 0);
  EXPECT_EQ(zip->FindEntry("sub/data.txt"), 1);
  // Matching is exact by default: only ignore_case finds the upper-case spelling, and a bare last
  // part never finds a name under a folder.
  EXPECT_EQ(zip->FindEntry("HELLO.TXT"), -1);
  EXPECT_EQ(zip->FindEntry("HELLO.TXT", true), 0);
  EXPECT_EQ(zip->FindEntry("data.txt"), -1);

  struct Expected {
    const char* name;
    uint64_t size, compressed;
    double modified;
    std::string content;
  };
  const Expected expected[] = {
      {"hello.txt", 12, 12, 43968 + 10.5 / 24, "Hello, zip!\n"},
      {"sub/data.txt", 300, 9, 44198 + (3 * 3600 + 4 * 60 + 6) / 86400.0, std::string(300, ' ')},
  };
  std::string abc;
  for (int i = 0; i < 100; ++i) abc += "abc";
  for (int64_t i = 0; i < 2; ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    ZipEntryInfo info;
    ASSERT_TRUE(zip->EntryDetails(i, info));
    EXPECT_EQ(info.name, e.name);
    EXPECT_FALSE(info.is_directory);
    EXPECT_EQ(info.size, e.size);
    EXPECT_EQ(info.compressed_size, e.compressed);
    EXPECT_NEAR(info.modified, e.modified, 1e-7);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zip->Extract(i, e.size, bytes));
    EXPECT_EQ(AsString(bytes), i == 0 ? e.content : abc);
    // The sentinel byte shows that a refused Extract leaves the output vector as it was.
    std::vector<uint8_t> kept{7};
    // A cap one below the stated size is refused before the entry is opened.
    EXPECT_FALSE(zip->Extract(i, e.size - 1, kept)) << "over the cap";
    EXPECT_EQ(kept, std::vector<uint8_t>{7});
  }
  ZipEntryInfo info;
  // Index 2 equals the entry count and -1 is negative; ValidIndex rejects both.
  EXPECT_FALSE(zip->EntryDetails(2, info));
  EXPECT_FALSE(zip->EntryDetails(-1, info));
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(zip->Extract(2, 1000, bytes));
}

TEST_F(ZipTest, DamagedArchivesAreRefused) {
  std::string bad_crc = kForeignZip;
  // One content byte changes but the structure stays readable, so Open succeeds and only Extract
  // of entry 0 fails, on its checksum; entry 1 is unaffected.
  bad_crc[kHelloContentOffset] = 'J';
  ASSERT_TRUE(WriteFileAtomically(P("crc.zip"), bad_crc));
  auto zip = ZipArchive::Open(P("crc.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(zip->Extract(0, 100, bytes)) << "checksum mismatch";
  EXPECT_TRUE(zip->Extract(1, 1000, bytes)) << "the other entry is sound";

  // With the end of the archive cut away, Open returns null.
  ASSERT_TRUE(WriteFileAtomically(P("cut.zip"), kForeignZip.substr(0, 150)));
  EXPECT_FALSE(ZipArchive::Open(P("cut.zip"), ZipArchive::Mode::Read));
  ASSERT_TRUE(WriteFileAtomically(P("text.zip"), "this is no zip at all"));
  EXPECT_FALSE(ZipArchive::Open(P("text.zip"), ZipArchive::Mode::Read));
  // Modify opens without ZIP_TRUNCATE, so libzip refuses a file that holds no archive, and the
  // read that follows shows the file unchanged.
  EXPECT_FALSE(ZipArchive::Open(P("text.zip"), ZipArchive::Mode::Modify))
      << "a file that is no zip is not changed";
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(P("text.zip"), kept));
  EXPECT_EQ(kept, "this is no zip at all");
  {
    // Create opens with ZIP_TRUNCATE, so the same file is replaced once Close writes. One entry is
    // added, because a new archive with no entries is not written.
    auto fresh = ZipArchive::Open(P("text.zip"), ZipArchive::Mode::Create);
    ASSERT_TRUE(fresh) << "creating replaces whatever was there";
    ASSERT_TRUE(fresh->AddFromMemory("a", "a", 1));
    ASSERT_TRUE(fresh->Close());
  }
  EXPECT_TRUE(ZipArchive::Open(P("text.zip"), ZipArchive::Mode::Read));
  EXPECT_FALSE(ZipArchive::Open(P("missing.zip"), ZipArchive::Mode::Read));
  // An empty path is refused before libzip is called.
  EXPECT_FALSE(ZipArchive::Open("", ZipArchive::Mode::Read));
}

// A zip of one deflated entry "a.txt" holding `content` (as one stored
// deflate block), whose headers state `stated_size` as its uncompressed size.
std::string ZipWithStatedSize(const std::string& content, uint32_t stated_size) {
  // The standard reflected CRC-32 (polynomial 0xEDB88320), computed bit by bit, so the checksum
  // always matches the true content whatever size is stated.
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : content) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  crc = ~crc;
  // Appends the low `bytes` bytes of v, least significant first, as ZIP headers store numbers.
  const auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Header byte 0x01 marks the final block as stored, that is, not compressed. LEN and its ones'
  // complement NLEN follow. For 17 bytes of content, LEN is 0x0011 and NLEN is 0xFFEE, and `data`
  // is 1 + 2 + 2 + 17 = 22 bytes.
  std::string data = "\x01";  // final block, stored
  le(data, static_cast<uint32_t>(content.size()), 2);
  le(data, static_cast<uint32_t>(~content.size()), 2);
  data += content;
  const std::string name = "a.txt";
  // The 26 bytes of fields shared by the local header and the directory record, in the same order.
  // Only stated_size can differ from the truth; the compressed size is the real length of `data`.
  const auto common = [&](std::string& out) {
    le(out, 20, 2);  // version needed
    le(out, 0, 2);   // flags
    le(out, 8, 2);   // deflated
    le(out, 0, 4);   // DOS time and date
    le(out, crc, 4);
    le(out, static_cast<uint32_t>(data.size()), 4);
    le(out, stated_size, 4);
    le(out, static_cast<uint32_t>(name.size()), 2);
    le(out, 0, 2);  // extra field
  };
  std::string zip = "PK\x03\x04";
  common(zip);
  zip += name + data;
  // For 17 bytes of content, the directory starts at 4 + 26 + 5 + 22 = 57.
  const uint32_t directory_at = static_cast<uint32_t>(zip.size());
  zip += "PK\x01\x02";
  le(zip, 20, 2);  // made by
  common(zip);
  le(zip, 0, 2);  // comment
  le(zip, 0, 2);  // disk
  le(zip, 0, 2);  // internal attributes
  le(zip, 0, 4);  // external attributes
  le(zip, 0, 4);  // local header offset
  zip += name;
  // For this one entry, 4 + 2 + 26 + 2 + 2 + 2 + 4 + 4 + 5 = 51 bytes.
  const uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory_at;
  zip += "PK\x05\x06";
  // This disk's number and the directory's disk number, both 0, are written as one 4-byte zero;
  // one entry on this disk and one in all follow.
  le(zip, 0, 4);
  le(zip, 1, 2);
  le(zip, 1, 2);
  le(zip, directory_size, 4);
  le(zip, directory_at, 4);
  // The archive comment is empty.
  le(zip, 0, 2);
  return zip;
}

// An entry's stated size is believed only as far as its bytes bear it out:
// a lie either way is a clean failure, and a huge stated size costs no
// memory up front. A prefix read takes only the first bytes.
TEST_F(ZipTest, StatedSizesThatLieAreCleanFailures) {
  const std::string content = "Hello, lying zip!";
  struct Case {
    uint32_t stated;
    bool extracts;
  };
  const Case cases[] = {
      {static_cast<uint32_t>(content.size()), true},
      {0x80000000u, false},  // 2 GiB stated, 17 bytes held
      {0xFFFFFFF0u, false},
      {static_cast<uint32_t>(content.size()) + 1, false},
      {static_cast<uint32_t>(content.size()) - 1, false},
      {0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stated);
    ASSERT_TRUE(WriteFileAtomically(P("lie.zip"), ZipWithStatedSize(content, c.stated)));
    auto zip = ZipArchive::Open(P("lie.zip"), ZipArchive::Mode::Read);
    ASSERT_TRUE(zip);
    ZipEntryInfo info;
    ASSERT_TRUE(zip->EntryDetails(0, info));
    EXPECT_EQ(info.size, c.stated);
    std::vector<uint8_t> bytes{7};
    // The high-water mark is reset so the check below sees only Extract's allocations.
    g_largest_allocation = 0;
    g_watch_allocations = true;
    bool ok = false;
    // The cap of 2^32 is above every stated size, so only the bytes decide. With 0x80000000
    // stated, Extract reserves 1 MiB and ReadUpTo grows by one 64 KiB step. It reads 17 bytes,
    // sees the end, and 17 != stated fails the call.
    EXPECT_NO_THROW(ok = zip->Extract(0, uint64_t{1} << 32, bytes));
    g_watch_allocations = false;
    EXPECT_EQ(ok, c.extracts);
    // 1 << 24 is 16 MiB: above the 1 MiB reserve plus one 64 KiB step, and far below any stated
    // size trusted in full.
    EXPECT_LT(g_largest_allocation.load(), size_t{1} << 24);
    EXPECT_EQ(AsString(bytes), c.extracts ? content : "\x07");
    // The prefix read is checked only when the stated size is not below the real content.
    if (c.stated >= content.size()) {
      std::vector<uint8_t> head;
      ASSERT_TRUE(zip->ExtractPrefix(0, 5, head));
      EXPECT_EQ(AsString(head), "Hello");
    }
  }
  ASSERT_TRUE(WriteFileAtomically(P("f.zip"), kForeignZip));
  auto zip = ZipArchive::Open(P("f.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  std::vector<uint8_t> head;
  ASSERT_TRUE(zip->ExtractPrefix(1, 7, head));
  EXPECT_EQ(AsString(head), "abcabca");
  // A prefix longer than the entry succeeds with all 12 bytes, since ReadUpTo stops at the entry's
  // end.
  ASSERT_TRUE(zip->ExtractPrefix(0, 65536, head)) << "an entry shorter than the prefix";
  EXPECT_EQ(AsString(head), "Hello, zip!\n");
  // Index 2 is past the last entry, so the prefix read fails.
  EXPECT_FALSE(zip->ExtractPrefix(2, 10, head));
}

// The cache opens each archive once while it stays the same file, and again
// once it has been replaced.
TEST_F(ZipTest, CacheOpensEachArchiveOncePerChange) {
  ASSERT_TRUE(WriteFileAtomically(P("f.zip"), kForeignZip));
  ASSERT_TRUE(WriteFileAtomically(P("g.zip"), kForeignZip));
  // Capacity 2 holds both archives, so alternating between them never evicts one.
  ZipArchiveCache cache(2);
  const uint64_t before = ZipArchive::OpenCount();
  for (int i = 0; i < 100; ++i) {
    ZipArchive* a = cache.Get(P(i % 2 ? "f.zip" : "g.zip"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FindEntry("sub/data.txt"), 1);
  }
  // 100 Gets open each file once; every later Get finds a kept entry whose device, inode, size and
  // time still match.
  EXPECT_EQ(ZipArchive::OpenCount() - before, 2u);
  EXPECT_EQ(cache.Get(P("missing.zip")), nullptr);
  {
    // Replacing f.zip leaves the kept entry stale, so the next Get reopens it and sees only the
    // new entry.
    auto w = ZipArchive::Open(P("f.zip"), ZipArchive::Mode::Create);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->AddFromMemory("new.txt", "new", 3));
    ASSERT_TRUE(w->Close());
  }
  ZipArchive* a = cache.Get(P("f.zip"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->EntryNames(), std::vector<std::string>{"new.txt"});
}

TEST_F(ZipTest, WrittenArchiveReadsBackThenChanges) {
  std::string big;
  // The bytes repeat every 251, so deflate shrinks them, which the compressed-size check below
  // relies on.
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>((i * 7919) % 251));
  ASSERT_TRUE(WriteFileAtomically(P("big.bin"), big));
  const double when = 45000.5 + 2.0 / 86400;  // even seconds: zip times have 2 s steps
  {
    auto zip = ZipArchive::Open(P("w.zip"), ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->SetComment("Corvan Batch file .lst"));
    // 65536 is one byte over the 0xFFFF limit in SetComment.
    EXPECT_FALSE(zip->SetComment(std::string(65536, 'c')));
    ASSERT_TRUE(zip->AddFromMemory("a.txt", "alpha", 5, when));
    ASSERT_TRUE(zip->AddFromFile("b.bin", P("big.bin")));
    // A zero-length entry passes a null copy to libzip, and its UTF-8 name must read back byte for
    // byte.
    ASSERT_TRUE(zip->AddFromMemory("sub/\xC3\xA9t\xC3\xA9.txt", "", 0));
    EXPECT_FALSE(zip->AddFromFile("c.bin", P("missing")));
    EXPECT_FALSE(zip->AddFromMemory("", "x", 1));
    ASSERT_TRUE(zip->Close());
    // The first Close cleared the handle, so a second Close, EntryCount and any add all fail or
    // report nothing.
    EXPECT_FALSE(zip->Close()) << "closed once";
    EXPECT_EQ(zip->EntryCount(), 0);
    EXPECT_FALSE(zip->AddFromMemory("late", "x", 1));
  }
  {
    auto zip = ZipArchive::Open(P("w.zip"), ZipArchive::Mode::Read);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->Comment(), "Corvan Batch file .lst");
    ASSERT_EQ(zip->EntryCount(), 3);
    ZipEntryInfo info;
    ASSERT_TRUE(zip->EntryDetails(zip->FindEntry("a.txt"), info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_NEAR(info.modified, when, 1e-7);
    ASSERT_TRUE(zip->EntryDetails(zip->FindEntry("b.bin"), info));
    EXPECT_EQ(info.size, big.size());
    EXPECT_LT(info.compressed_size, info.size);
    double file_time = 0;
    ASSERT_TRUE(GetFileDateTime(P("big.bin"), file_time));
    // A tolerance of 2.5 seconds, expressed in days, covers the two-second step of zip times.
    EXPECT_NEAR(info.modified, file_time, 2.5 / 86400);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zip->Extract(zip->FindEntry("b.bin"), big.size(), bytes));
    EXPECT_EQ(AsString(bytes), big);
    // A cap of 0 suffices for an empty entry, because only a stated size above the cap is refused.
    ASSERT_TRUE(zip->Extract(zip->FindEntry("sub/\xC3\xA9t\xC3\xA9.txt"), 0, bytes));
    EXPECT_TRUE(bytes.empty());
  }
  {
    auto zip = ZipArchive::Open(P("w.zip"), ZipArchive::Mode::Modify);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->DeleteEntry(zip->FindEntry("a.txt")));
    // 99 is past the entry count, so ValidIndex refuses it.
    EXPECT_FALSE(zip->DeleteEntry(99));
    // ZIP_FL_OVERWRITE replaces the existing b.bin instead of adding a second entry with that
    // name; the comment written earlier must survive the Modify pass.
    ASSERT_TRUE(zip->AddFromMemory("b.bin", "replaced", 8));
    ASSERT_TRUE(zip->Close());
  }
  auto zip = ZipArchive::Open(P("w.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->EntryCount(), 2);
  EXPECT_EQ(zip->FindEntry("a.txt"), -1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zip->Extract(zip->FindEntry("b.bin"), 100, bytes));
  EXPECT_EQ(AsString(bytes), "replaced");
  EXPECT_EQ(zip->Comment(), "Corvan Batch file .lst");
}

TEST_F(ZipTest, CloseReportsAnArchiveThatCannotBeWritten) {
  // Open succeeds even though the folder is missing; the failure appears only when Close tries to
  // write.
  auto zip = ZipArchive::Open(P("no-such-folder/x.zip"), ZipArchive::Mode::Create);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->AddFromMemory("a", "a", 1));
  EXPECT_FALSE(zip->Close());
}

TEST_F(ZipTest, HostileEntryNamesStayInsideTheFolder) {
  const char* names[] = {"../x", "/etc/x", "a/../../y", "..\\..\\z", "sub/..", "ok.txt", "c:\\w.txt"};
  {
    auto zip = ZipArchive::Open(P("evil.zip"), ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    // Each entry holds its own name as content.
    for (const char* n : names) ASSERT_TRUE(zip->AddFromMemory(n, n, std::strlen(n))) << n;
    // A folder entry, marked by its trailing '/'.
    ASSERT_TRUE(zip->AddFromMemory("dir/", "", 0));
    ASSERT_TRUE(zip->Close());
  }
  ASSERT_TRUE(ForceDirectories(P("a/out")));
  const std::string out = P("a/out");
  auto zip = ZipArchive::Open(P("evil.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  std::vector<std::string> written;
  for (int64_t i = 0; i < zip->EntryCount(); ++i) {
    ZipEntryInfo info;
    ASSERT_TRUE(zip->EntryDetails(i, info));
    std::string path;
    const bool ok = zip->ExtractToFolder(i, out, 1000, &path);
    // A folder entry's safe name is empty, so ExtractToFolder refuses it.
    if (info.is_directory) {
      EXPECT_FALSE(ok) << info.name;
      continue;
    }
    ASSERT_TRUE(ok) << info.name;
    // Every written path lies directly inside the output folder.
    EXPECT_EQ(ExtractFileDir(path), out) << info.name;
    written.push_back(ExtractFileName(path));
  }
  // The names come in archive order. "../x" and "/etc/x" both reduce to "x", the second replacing
  // the first, and "sub/.." becomes "_".
  EXPECT_EQ(written, (std::vector<std::string>{"x", "x", "y", "z", "_", "ok.txt", "w.txt"}));
  // Nothing appeared beside the folder or above it.
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(P("a"), entries));
  // Only the out folder sits inside a/.
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(ListFolder(dir_, entries));
  EXPECT_EQ(entries.size(), 2u);  // a/ and evil.zip
  EXPECT_FALSE(FileExists(P("x")));
  EXPECT_FALSE(FileExists(P("y")));

  struct Case {
    const char* entry;
    const char* file;
  };
  const Case cases[] = {{"../x", "x"}, {"/etc/passwd", "passwd"}, {"..", "_"},
                        {"a/b/", ""},  {"a\\..\\b", "b"},         {"c:evil", "c_evil"},
                        {"", ""},      {"dir/ . ", "_"},          {"n\x01ul.txt", "n_ul.txt"}};
  // The last part after '/' or '\\' goes to SafeComponent; an empty last part, as in "a/b/" or "",
  // gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(ZipArchive::SafeEntryFileName(c.entry), c.file) << c.entry;
}

TEST_F(ZipTest, AddFilesByMaskMovesOnlyAfterAGoodClose) {
  ASSERT_TRUE(ForceDirectories(P("batch/sub")));
  for (const char* n : {"batch/a.lst", "batch/b.LST", "batch/c.txt", "batch/sub/d.lst"})
    ASSERT_TRUE(WriteFileAtomically(P(n), std::string(n)));
  {
    // The archive inside the folder it packs is not packed into itself.
    auto zip = ZipArchive::Open(P("batch/all.lst"), ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    std::vector<std::string> told;
    // Recursion adds d.lst as "sub/d.lst", c.txt does not match, and "b.LST" is accepted by the
    // "*.lst" mask.
    EXPECT_EQ(zip->AddFiles(P("batch"), u"*.lst", true, false,
                            [&](const std::string& name, uint64_t size) {
                              told.push_back(name);
                              // Each file holds its own path text, so its size equals the length
                              // of that path.
                              EXPECT_EQ(size, ("batch/" + name).size());
                            }),
              3);
    EXPECT_EQ(told, (std::vector<std::string>{"a.lst", "b.LST", "sub/d.lst"}));
    std::vector<double> progress;
    // Registered after the files are added, the handler is called while Close writes, and its last
    // report is 1.0.
    zip->SetProgressHandler([&](double done) { progress.push_back(done); });
    ASSERT_TRUE(zip->Close());
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  }
  auto back = ZipArchive::Open(P("batch/all.lst"), ZipArchive::Mode::Read);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->EntryNames(true), (std::vector<std::string>{"a.lst", "b.LST", "sub/d.lst"}));
  // The reading handle is released before the moving pass; it made no change, so discarding writes
  // nothing.
  back->Discard();

  // Moving: the sources go once the archive is written...
  {
    auto zip = ZipArchive::Open(P("moved.zip"), ZipArchive::Mode::Modify);
    ASSERT_TRUE(zip);
    // Two masks separated by ';'. Without recursion, the four files directly in batch are added,
    // including the all.lst written above.
    EXPECT_EQ(zip->AddFiles(P("batch"), u"*.txt;*.lst", false, true), 4);
    EXPECT_TRUE(FileExists(P("batch/a.lst"))) << "not before Close";
    ASSERT_TRUE(zip->Close());
  }
  EXPECT_FALSE(FileExists(P("batch/a.lst")));
  EXPECT_FALSE(FileExists(P("batch/c.txt")));
  EXPECT_TRUE(FileExists(P("batch/sub/d.lst"))) << "not recursing";
  // all.lst was packed and moved too, since it is a different file from moved.zip.
  EXPECT_FALSE(FileExists(P("batch/all.lst")));
  // ...and stay when it cannot be written.
  {
    auto zip = ZipArchive::Open(P("gone/x.zip"), ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    // Close fails at the missing folder and then clears the queued deletions, so d.lst stays.
    EXPECT_EQ(zip->AddFiles(P("batch/sub"), u"*", false, true), 1);
    EXPECT_FALSE(zip->Close());
  }
  EXPECT_TRUE(FileExists(P("batch/sub/d.lst")));
  auto zip = ZipArchive::Open(P("moved.zip"), ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->EntryNames(), (std::vector<std::string>{"a.lst", "all.lst", "b.LST", "c.txt"}));
  // A folder that cannot be listed gives -1.
  EXPECT_EQ(zip->AddFiles(P("missing"), u"*", false, false), -1);
}

}  // namespace
}  // namespace platform
