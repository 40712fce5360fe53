/*
 * Checks that mappings of one name share memory, both within this process and with a forked child,
 * and that a size of 0 or less maps nothing.
 */
#include "runtime/flexible_size_map.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/test_env.h"

namespace {

class FlexibleSizeMapTest : public ::testing::Test {
 protected:
  const cv_test::PrivateSharedMemory names_{"cvtest", {"Flex Test"}};
};

TEST_F(FlexibleSizeMapTest, TwoMappingsAndAChildProcessShareTheBlock) {
  rt::TFlexibleSizeMap a(u"Flex Test", 4096);
  ASSERT_TRUE(a.Mapped());
  EXPECT_TRUE(a.Created());
  EXPECT_GE(a.Size(), 4096);
  auto* pa = static_cast<uint8_t*>(a.Memory());
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(pa[i], 0) << "a new block is zero-filled";

  rt::TFlexibleSizeMap b(u"Flex Test", 4096);
  ASSERT_TRUE(b.Mapped());
  EXPECT_FALSE(b.Created());
  // The two views of one block have their own addresses. The write through a and the read through
  // b below show that they share the memory behind them.
  EXPECT_NE(a.Memory(), b.Memory());
  std::memcpy(pa + 100, "hello", 5);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(b.Memory()) + 100, "hello", 5), 0);

  // The forked child maps the name afresh, checks the parent's write, and leaves its own bytes at
  // offset 200 for the parent to read through b.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rt::TFlexibleSizeMap c(u"Flex Test", 4096);
    const bool seen = c.Mapped() && std::memcmp(static_cast<uint8_t*>(c.Memory()) + 100, "hello", 5) == 0;
    if (c.Mapped()) std::memcpy(static_cast<uint8_t*>(c.Memory()) + 200, "child", 5);
    // _exit ends the child without running exit handlers or the test framework's teardown. Its
    // status tells the parent whether the child saw the parent's bytes.
    _exit(seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(b.Memory()) + 200, "child", 5), 0);
}

TEST_F(FlexibleSizeMapTest, NothingMappedForNoSize) {
  rt::TFlexibleSizeMap m(u"Flex Test", 0);
  EXPECT_FALSE(m.Mapped());
  EXPECT_EQ(m.Memory(), nullptr);
  EXPECT_EQ(m.Size(), 0);
  rt::TFlexibleSizeMap n(u"Flex Test", -5);
  EXPECT_FALSE(n.Mapped());
}

}  // namespace
