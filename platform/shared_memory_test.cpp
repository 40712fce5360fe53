/*
 * Tests SharedMemory across processes made by fork. It checks that writes are seen both ways, the
 * object names, mode 0600 and growth, and that a block lasts while some mapping holds it and
 * starts anew once none does. It also checks that openers wait for a new block's initialiser and
 * that a block owned by another user is refused. Every test uses the block name kName alongside
 * the fixture's names_.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/test_env.h"

namespace platform {
namespace {

class SharedMemoryTest : public testing::Test {
 protected:
  static constexpr const char* kName = "Corvantis Toolsfixed";
  const cv_test::PrivateSharedMemory names_{"cvtest", {kName}};
};

TEST_F(SharedMemoryTest, TwoProcessesSeeEachOthersWrites) {
  auto block = SharedMemory::Open(kName, 86144);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->created());
  auto* bytes = static_cast<volatile uint8_t*>(block->data());
  // Checking every 4096th byte is enough to see that the new block was zero-filled.
  for (size_t i = 0; i < block->size(); i += 4096) EXPECT_EQ(bytes[i], 0) << "zero-filled";
  bytes[0] = 0xA5;
  bytes[86143] = 0x5A;

  // The child's own Open gets a new open file description, whose exclusive lock the parent's
  // shared hold refuses, so the child must find the block not new.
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
  const std::string uid = "." + std::to_string(geteuid());
  EXPECT_EQ(SharedMemoryPosixName(kName), "/" + SharedMemoryPrefix() + "Corvantis_Toolsfixed" + uid);
  EXPECT_EQ(SharedMemoryPosixName("a/b c"), "/" + SharedMemoryPrefix() + "a_b_c" + uid);
  auto small = SharedMemory::Open(kName, 100);
  ASSERT_TRUE(small);
  static_cast<uint8_t*>(small->data())[99] = 7;
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm" + SharedMemoryPosixName(kName)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // This is opened while the 100-byte mapping still holds the block, so the block is grown by
  // ftruncate rather than emptied: byte 99 stays and byte 9999 is new zero.
  auto large = SharedMemory::Open(kName, 10000);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->size(), 10000u);
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[99], 7) << "growing keeps the content";
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[9999], 0);
  EXPECT_FALSE(SharedMemory::Open(kName, 0));
  EXPECT_TRUE(SharedMemory::Remove(kName));
  // The name is already gone after the first Remove, so shm_unlink fails.
  EXPECT_FALSE(SharedMemory::Remove(kName));
  EXPECT_EQ(static_cast<uint8_t*>(large->data())[99], 7) << "a removed name keeps existing views";
}

// A child that maps the block, writes a mark and then either exits or keeps
// its mapping until told to go. Returns the child's pid.
struct Peer {
  pid_t pid = -1;
  int go[2] = {-1, -1};
};
// The ready pipe holds the parent back until the child has mapped and marked. With keep_mapping
// the child then blocks on go until the caller writes to it; without it the parent waits for the
// child to end, so the child's lock is gone. A failed pipe leaves pid at -1.
Peer MapInChildAndMark(const char* name, bool keep_mapping) {
  Peer peer;
  int ready[2];
  if (pipe(ready) != 0 || pipe(peer.go) != 0) return peer;
  peer.pid = fork();
  if (peer.pid == 0) {
    auto mine = SharedMemory::Open(name, 4096);
    if (mine) static_cast<uint8_t*>(mine->data())[10] = 0xA5;
    char c = mine ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    if (keep_mapping) (void)!read(peer.go[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  (void)!read(ready[0], &c, 1);
  if (!keep_mapping) waitpid(peer.pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  return peer;
}

TEST_F(SharedMemoryTest, ABlockLastsWhileSomeProcessMapsIt) {
  struct Case {
    bool child_keeps_mapping;
    bool new_block;
    uint8_t mark;
  };
  std::unique_ptr<SharedMemory> last;
  // When the child is alive, its shared hold keeps the block, so its mark 0xA5 is seen and the
  // initialiser never runs. When the child has ended, nothing holds the block, so it is emptied,
  // the mark goes and the initialiser sets byte 20.
  for (const Case c : {Case{true, false, 0xA5}, Case{false, true, 0}}) {
    SCOPED_TRACE(c.child_keeps_mapping ? "child alive" : "child ended");
    // Each case starts on a new object, while the previous case's block, kept in last, maps an
    // unlinked one.
    SharedMemory::Remove(kName);
    Peer peer = MapInChildAndMark(kName, c.child_keeps_mapping);
    ASSERT_GT(peer.pid, 0);
    int initialised = 0;
    auto block = SharedMemory::Open(kName, 4096, [&](void* data, size_t size) {
      ++initialised;
      EXPECT_EQ(static_cast<uint8_t*>(data)[10], 0) << "a new block is emptied before it is filled";
      EXPECT_EQ(size, 4096u);
      static_cast<uint8_t*>(data)[20] = 7;
    });
    ASSERT_TRUE(block);
    EXPECT_EQ(block->created(), c.new_block);
    EXPECT_EQ(initialised, c.new_block ? 1 : 0);
    EXPECT_EQ(static_cast<uint8_t*>(block->data())[10], c.mark);
    EXPECT_EQ(static_cast<uint8_t*>(block->data())[20], c.new_block ? 7 : 0);
    if (c.child_keeps_mapping) {
      (void)!write(peer.go[1], "g", 1);
      waitpid(peer.pid, nullptr, 0);
    }
    close(peer.go[0]);
    close(peer.go[1]);
    last = std::move(block);
  }
  // Each mapping in this process counts; when the last one goes, the next starts anew.
  auto again = SharedMemory::Open(kName, 4096);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created()) << "a second mapping in a process that maps the block";
  static_cast<uint8_t*>(again->data())[30] = 9;
  // Once both of this process's mappings are gone no lock remains, so the next Open empties the
  // block and byte 30 reads 0.
  last.reset();
  again.reset();
  auto anew = SharedMemory::Open(kName, 4096);
  ASSERT_TRUE(anew);
  EXPECT_TRUE(anew->created());
  EXPECT_EQ(static_cast<uint8_t*>(anew->data())[30], 0);
}

TEST_F(SharedMemoryTest, OthersWaitUntilANewBlockIsFilled) {
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    if (read(started[0], &c, 1) != 1) _exit(2);
    // The child starts only once the parent is inside its initialiser holding the exclusive lock.
    // It must wait for the downgrade to shared, never run its own initialiser (exit 3), and then
    // read the parent's 0x5A.
    auto mine = SharedMemory::Open(kName, 4096, [](void*, size_t) { _exit(3); });
    if (!mine || mine->created()) _exit(4);
    _exit(static_cast<uint8_t*>(mine->data())[0] == 0x5A ? 0 : 5);
  }
  auto block = SharedMemory::Open(kName, 4096, [&](void* data, size_t) {
    (void)!write(started[1], "s", 1);
    usleep(300 * 1000);  // the child opens meanwhile
    static_cast<uint8_t*>(data)[0] = 0x5A;
  });
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->created());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: filled twice, 4: not mapped or new, 5: read before it was filled";
  close(started[0]);
  close(started[1]);
}

TEST_F(SharedMemoryTest, ABlockOfAnotherUserIsRefusedWithAReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to hand an object to another user";
  const std::string posix = SharedMemoryPosixName(kName);
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Handing the object to another user needs root. Open must then fail with a message naming both
  // the object and that owner.
  ASSERT_EQ(fchown(fd, 4242, 4242), 0);
  close(fd);
  std::string error;
  EXPECT_FALSE(SharedMemory::Open(kName, 4096, {}, &error));
  EXPECT_NE(error.find(posix), std::string::npos) << error;
  EXPECT_NE(error.find("4242"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
