/*
 * Checks that a map holds the bytes written to disk, even for a file made read-only, that an empty
 * file maps to no bytes, and that a missing name or a folder gives null.
 */
#include "platform/file_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

std::string TempName(const char* what) {
  return "/tmp/file_map_test_" + std::to_string(getpid()) + "_" + what;
}

TEST(ReadOnlyFileMapTest, MapsWhatIsOnDiskAndRefusesWhatIsNoFile) {
  // The NUL at index 4 shows the size comes from the file, not from a string end; the file is 9 +
  // 70000 = 70009 bytes in all.
  const std::string bytes = std::string("head\0tail", 9) + std::string(70000, 'x');
  const std::string path = TempName("data");
  ASSERT_TRUE(WriteFileAtomically(path, bytes));
  ::chmod(path.c_str(), 0400);  // read-only on disk: still maps
  auto map = ReadOnlyFileMap::Open(path);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), bytes.size());
  EXPECT_EQ(std::memcmp(map->data(), bytes.data(), bytes.size()), 0);
  // Unmapped before the mode is restored and the file deleted.
  map.reset();
  ::chmod(path.c_str(), 0600);
  DeleteFile(path);

  const std::string empty = TempName("empty");
  ASSERT_TRUE(WriteFileAtomically(empty, std::string()));
  auto none = ReadOnlyFileMap::Open(empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), 0u);
  EXPECT_EQ(none->data(), nullptr);
  DeleteFile(empty);

  EXPECT_EQ(ReadOnlyFileMap::Open(TempName("missing")), nullptr);
  EXPECT_EQ(ReadOnlyFileMap::Open("/tmp"), nullptr);
}

}  // namespace
}  // namespace platform
