#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

class SharedMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    SetSharedMemoryPrefix("cvtest-" + std::to_string(getpid()) + "-");
    SharedMemory::Remove(kName);
  }
  void TearDown() override {
    SharedMemory::Remove(kName);
    SetSharedMemoryPrefix("");
  }
  static constexpr const char* kName = "Corvantis Toolsfixed";
};

TEST_F(SharedMemoryTest, TwoProcessesSeeEachOthersWrites) {
  auto block = SharedMemory::Open(kName, 86144);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->created());
  auto* bytes = static_cast<volatile uint8_t*>(block->data());
  for (size_t i = 0; i < block->size(); i += 4096) EXPECT_EQ(bytes[i], 0) << "zero-filled";
  bytes[0] = 0xA5;
  bytes[86143] = 0x5A;

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mapping of its own, by name, as another process of the suite makes it.
    auto mine = SharedMemory::Open(kName, 86144);
    if (!mine || mine->created()) _exit(2);
    auto* b = static_cast<volatile uint8_t*>(mine->data());
    if (b[0] != 0xA5 || b[86143] != 0x5A) _exit(3);
    b[1] = 0xC3;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no mapping, 3: parent's writes not seen";
  EXPECT_EQ(bytes[1], 0xC3) << "child's write not seen";

  // A second mapping in this process is a view of the same block.
  auto again = SharedMemory::Open(kName, 86144);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created());
  EXPECT_EQ(static_cast<uint8_t*>(again->data())[1], 0xC3);
}

TEST_F(SharedMemoryTest, PrivateModeNamesAndGrowth) {
  EXPECT_EQ(SharedMemoryPosixName(kName), "/" + SharedMemoryPrefix() + "Corvantis_Toolsfixed");
  EXPECT_EQ(SharedMemoryPosixName("a/b c"), "/" + SharedMemoryPrefix() + "a_b_c");
  auto small = SharedMemory::Open(kName, 100);
  ASSERT_TRUE(small);
  static_cast<uint8_t*>(small->data())[99] = 7;
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm" + SharedMemoryPosixName(kName)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto large = SharedMemory::Open(kName, 10000);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->size(), 10000u);
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[99], 7) << "growing keeps the content";
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[9999], 0);
  EXPECT_FALSE(SharedMemory::Open(kName, 0));
  EXPECT_TRUE(SharedMemory::Remove(kName));
  EXPECT_FALSE(SharedMemory::Remove(kName));
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[99], 7) << "a removed name keeps existing views";
}

}  // namespace
}  // namespace platform
