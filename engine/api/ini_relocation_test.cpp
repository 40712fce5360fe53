/*
 * Exercises the settings-file copying against real files in a scratch folder, with every dialog
 * answered through DialogRecorder. Each test starts with a program folder holding four settings
 * files, one interfaces file and one file that is not a settings file. The user folder already
 * holds a.ini and c.ini with old text. Because files are taken in sorted order, a.ini is the first
 * question in every copy, and the dialog counts depend on that.
 */
#include "engine/api/ini_relocation.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/utf.h"
#include "settings_store/keelbox8.h"
#include "tests/support/ini_test_support.h"

namespace cv {
namespace {

using ini_test::DialogRecorder;
using ini_test::ScratchFolder;
using platform::DialogAnswer;

class CopySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    from_ = scratch_.path() + "/program";
    to_ = scratch_.path() + "/user";
    // Each file's text is "new " plus its relative name, so a target's text tells which copy wrote
    // it.
    for (const char* name : {"a.ini", "b.ini", "c.ini", "d.dat", "interfaces/e.txt"})
      scratch_.Write(std::string("program/") + name, std::string("new ") + name);
    scratch_.Write("program/ignored.txt", "not a settings file");
    // Only a.ini and c.ini exist in the target, so only they can raise the replace question.
    scratch_.Write("user/a.ini", "old a");
    scratch_.Write("user/c.ini", "old c");
  }
  std::string Target(const std::string& name) const { return ScratchFolder::Read(to_ + "/" + name); }
  bool Copy() { return CopySettingsFiles(platform::FromUtf8(from_), platform::FromUtf8(to_)); }

  ScratchFolder scratch_;
  std::string from_, to_;
};

TEST_F(CopySettingsTest, ListsTheSettingsFilesOfAFolder) {
  const std::vector<std::u16string> expected = {u"a.ini", u"b.ini", u"c.ini", u"d.dat", u"interfaces/e.txt"};
  EXPECT_EQ(AllSettingsAndInterfaceFiles(platform::FromUtf8(from_)), expected);
}

TEST_F(CopySettingsTest, SameFolderCopiesNothing) {
  DialogRecorder dialogs;
  // The trailing slash checks that the folders are compared without it; no backup appearing shows
  // that nothing was copied.
  EXPECT_FALSE(CopySettingsFiles(platform::FromUtf8(from_), platform::FromUtf8(from_ + "/")));
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_FALSE(platform::FileExists(from_ + "/a.bak"));
}

TEST_F(CopySettingsTest, YesToAllReplacesEveryLaterFileWithoutAsking) {
  DialogRecorder dialogs({DialogAnswer::YesToAll});
  EXPECT_TRUE(Copy());
  // Yes to all on a.ini clears asking, so c.ini is replaced without a second question.
  ASSERT_EQ(dialogs.calls.size(), 1u);  // only a.ini was asked about
  EXPECT_NE(dialogs.calls[0].text.find(u"a.ini"), std::u16string::npos);
  for (const char* name : {"a.ini", "b.ini", "c.ini", "d.dat", "interfaces/e.txt"})
    EXPECT_EQ(Target(name), std::string("new ") + name) << name;
  EXPECT_FALSE(platform::FileExists(to_ + "/ignored.txt"));
  // Each source also has its backup copy beside it.
  EXPECT_EQ(ScratchFolder::Read(from_ + "/a.bak"), "new a.ini");
  EXPECT_EQ(ScratchFolder::Read(from_ + "/interfaces/e.bak"), "new interfaces/e.txt");
}

TEST_F(CopySettingsTest, NoKeepsOneFileNoToAllStopsAtOnce) {
  {
    // No keeps a.ini and Yes replaces c.ini; the other targets did not exist and needed no
    // question.
    DialogRecorder dialogs({DialogAnswer::No, DialogAnswer::Yes});
    EXPECT_TRUE(Copy());
    EXPECT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(Target("a.ini"), "old a");
    EXPECT_EQ(Target("c.ini"), "new c.ini");
  }
  // After the first run every target exists; a.ini is reset and d.dat removed so the second run
  // shows what it skipped.
  scratch_.Write("user/a.ini", "old a");
  platform::DeleteFile(to_ + "/d.dat");
  {
    DialogRecorder dialogs({DialogAnswer::NoToAll});
    // No to all on a.ini stops the loop, so d.dat is not copied back; the result stays true
    // because nothing failed.
    EXPECT_TRUE(Copy());
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(Target("a.ini"), "old a");
    EXPECT_FALSE(platform::FileExists(to_ + "/d.dat"));
  }
}

TEST_F(CopySettingsTest, AFailedCopyIsReportedAndTheRestStillCopied) {
  // A folder where b.ini should go: the copy of b.ini cannot succeed.
  ASSERT_TRUE(platform::ForceDirectories(to_ + "/b.ini/inside"));
  // With no listed answers, the fallback Yes to all answers every question.
  DialogRecorder dialogs({}, DialogAnswer::YesToAll);
  // One failed file makes the result false, while c.ini and d.dat after it are still copied.
  EXPECT_FALSE(Copy());
  bool reported = false;
  for (const auto& call : dialogs.calls)
    if (call.kind == platform::DialogKind::Error && call.text.find(u"b.ini") != std::u16string::npos)
      reported = true;
  EXPECT_TRUE(reported);
  EXPECT_EQ(Target("c.ini"), "new c.ini");
  EXPECT_EQ(Target("d.dat"), "new d.dat");
}

TEST_F(CopySettingsTest, AFailedBackupCopyDoesNotStopTheCopy) {
  // The backup of a.ini cannot be written (a folder holds its name), as in a
  // read-only program folder.
  ASSERT_TRUE(platform::ForceDirectories(from_ + "/a.bak/inside"));
  DialogRecorder dialogs({}, DialogAnswer::YesToAll);
  EXPECT_TRUE(Copy());
  EXPECT_TRUE(platform::DirectoryExists(from_ + "/a.bak"));
  EXPECT_EQ(Target("a.ini"), "new a.ini");
  EXPECT_EQ(Target("b.ini"), "new b.ini");
  // A failed backup is only logged, so no error dialog appears.
  for (const auto& call : dialogs.calls) EXPECT_NE(call.kind, platform::DialogKind::Error);
}

TEST_F(CopySettingsTest, LittleDiskSpaceAsksBeforeGoingAhead) {
  {
    DialogRecorder dialogs;
    // One byte is within the free space here, so no question is asked.
    EXPECT_TRUE(ProceedIfLittleDiskSpace(platform::FromUtf8(to_), 1));
    EXPECT_TRUE(dialogs.calls.empty());
  }
  {
    DialogRecorder dialogs({DialogAnswer::No});
    // INT64_MAX exceeds any free space, so the question comes and its answer decides the result.
    EXPECT_FALSE(ProceedIfLittleDiskSpace(platform::FromUtf8(to_), INT64_MAX));
    EXPECT_EQ(dialogs.calls.size(), 1u);
  }
  DialogRecorder dialogs({DialogAnswer::Yes});
  EXPECT_TRUE(ProceedIfLittleDiskSpace(platform::FromUtf8(to_), INT64_MAX));
}

TEST_F(CopySettingsTest, OneFileMissingSourceAndAskFlag) {
  // `failed` starts true to show that a missing source resets it.
  bool ask = true, failed = true;
  EXPECT_EQ(CopyOneSettingsFile(platform::FromUtf8(from_ + "/none.ini"),
                                platform::FromUtf8(to_ + "/none.ini"), ask, 1, failed),
            kAnswerOk);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(platform::FileExists(to_ + "/none.ini"));
  // Asking off: an existing target is replaced without a question.
  DialogRecorder dialogs;
  ask = false;
  // The "new" folder does not exist yet and is made for the target; with `ask` off, neither call
  // shows a dialog.
  EXPECT_EQ(CopyOneSettingsFile(platform::FromUtf8(from_ + "/a.ini"), platform::FromUtf8(to_ + "/new/a.ini"),
                                ask, 1, failed),
            kAnswerOk);
  EXPECT_EQ(CopyOneSettingsFile(platform::FromUtf8(from_ + "/c.ini"), platform::FromUtf8(to_ + "/c.ini"), ask,
                                2, failed),
            kAnswerOk);
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(Target("new/a.ini"), "new a.ini");
  EXPECT_EQ(Target("c.ini"), "new c.ini");
}

}  // namespace
}  // namespace cv
