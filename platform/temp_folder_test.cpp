#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_env.h"

namespace platform {
namespace {

class TempFolderTest : public testing::Test {
 protected:
  // A base folder of the test's own, which TMPDIR names while the test runs.
  const cv_test::TempFolder folder_{"cv-temp"};
  const std::string base_ = folder_.path();
  cv_test::ScopedEnv tmpdir_{"TMPDIR", base_.c_str()};
  const std::string expected_ = base_ + "/corvantis-" + std::to_string(geteuid());
};

TEST_F(TempFolderTest, PrivateFolderMadeWithMode0700) {
  EXPECT_EQ(SystemTempFolder(), expected_ + "/");
  struct stat st;
  ASSERT_EQ(lstat(expected_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(SystemTempFolder(), expected_ + "/") << "found again";
  setenv("TMPDIR", (base_ + "///").c_str(), 1);
  EXPECT_EQ(SystemTempFolder(), expected_ + "/") << "trailing slashes";
}

TEST_F(TempFolderTest, UnsafeFoldersAreRefused) {
  // Open to others.
  ASSERT_EQ(mkdir(expected_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(expected_.c_str(), 0755), 0);
  EXPECT_EQ(SystemTempFolder(), "");
  ASSERT_EQ(rmdir(expected_.c_str()), 0);
  // A symbolic link put in its place, even to a private folder.
  const std::string elsewhere = base_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), expected_.c_str()), 0);
  EXPECT_EQ(SystemTempFolder(), "");
  ASSERT_EQ(unlink(expected_.c_str()), 0);
  // A file in its place.
  FILE* f = fopen(expected_.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(SystemTempFolder(), "");
}

}  // namespace
}  // namespace platform
