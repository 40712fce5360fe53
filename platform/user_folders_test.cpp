/*
 * Checks how the documents folder is chosen among the stored setting, XDG_DOCUMENTS_DIR and HOME,
 * and how a program-folder setting overrides the /proc answer and, once cleared, gives it back.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace platform {
namespace {

using cv_test::ScopedEnv;

TEST(UserFolders, DocumentsFromTheEnvironmentOrTheSetting) {
  // The trailing '/' on HOME is trimmed before "/Documents" is added, so no double slash appears.
  ScopedEnv home("HOME", "/home/someone/");
  {
    ScopedEnv xdg("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(UserDocumentsFolder(), "/home/someone/Documents");
    EXPECT_EQ(SuiteDocumentsFolder(), "/home/someone/Documents/Corvantis");
  }
  {
    ScopedEnv xdg("XDG_DOCUMENTS_DIR", "/data/docs/");
    EXPECT_EQ(UserDocumentsFolder(), "/data/docs");
  }
  {
    ScopedEnv xdg("XDG_DOCUMENTS_DIR", "relative/docs");  // not absolute: ignored
    EXPECT_EQ(UserDocumentsFolder(), "/home/someone/Documents");
  }
  SetUserDocumentsFolder("/set/by/test//");
  EXPECT_EQ(UserDocumentsFolder(), "/set/by/test");
  EXPECT_EQ(SuiteDocumentsFolder(), "/set/by/test/Corvantis");
  // An empty setting returns to the environment, so once both variables are removed the answer
  // must be empty.
  SetUserDocumentsFolder("");
  ScopedEnv no_home("HOME", nullptr);
  ScopedEnv no_xdg("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_EQ(UserDocumentsFolder(), "");
  EXPECT_EQ(SuiteDocumentsFolder(), "");
}

TEST(UserFolders, ProgramFolder) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder.back(), '/');
  SetProgramFolder("/opt/corvantis/");
  EXPECT_EQ(ProgramFolder(), "/opt/corvantis");
  SetProgramFolder("");
  // Clearing the setting must give back the first answer, read from /proc/self/exe.
  EXPECT_EQ(ProgramFolder(), folder);
}

}  // namespace
}  // namespace platform
