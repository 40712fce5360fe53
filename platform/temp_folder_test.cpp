#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    std::string templ = std::string(had_ && *old == '/' ? old : "/tmp") + "/cv-temp-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    base_ = templ;
    setenv("TMPDIR", base_.c_str(), 1);
    expected_ = base_ + "/corvantis-" + std::to_string(geteuid());
  }
  void TearDown() override {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::system(("rm -rf '" + base_ + "'").c_str());
  }
  bool had_ = false;
  std::string old_, base_, expected_;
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
