/*
 * Tests the batch save and zip functions in a temporary folder, using a holder whose save writes a
 * small file naming itself. The tests check folder layout, saved names, archive contents and
 * comments, and what survives when an archive cannot be written. Each test gets a fresh TempFolder
 * as the batch root with a staging folder inside it. Dialog calls are cleared and recorded, so
 * replace questions can be answered by a hook and counted. SaveAll saves texts 0 to out_of-1 from
 * "/corpus/textN.txt", and Files lists a folder's entries, marking sub-folders with a trailing
 * '/'.
 */
#include "engine/cvm/batch_save_zip.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

// Default-built text settings handed to every FakeHolder.
const keelbox::TTextsett_rec32 kNoTextSettings{};

// A holder whose results file is one line naming itself.
class FakeHolder : public TCorvantisholder {
 public:
  FakeHolder() : TCorvantisholder(nullptr, nullptr, &kNoTextSettings, nullptr, nullptr) {}
  // Writes "saved <path>" to the file, or returns an IOError when fail is set, so tests can drive
  // both outcomes.
  rt::Status SaveToFile(const std::u16string& fname, int32_t, int32_t, int32_t) override {
    if (fail) return rt::Status::IOError("asked to fail");
    FILE* f = std::fopen(ToUtf8(fname).c_str(), "wb");
    if (!f) return rt::Status::IOError("cannot open");
    const std::string body = "saved " + ToUtf8(fname);
    std::fwrite(body.data(), 1, body.size(), f);
    // A failed close counts as a failed save.
    return std::fclose(f) == 0 ? rt::Status::OK() : rt::Status::IOError("cannot close");
  }
  bool fail = false;
};

class BatchTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-batch");
    root_ = folder_->path();
    // The trailing slash makes the functions strip it before joining paths.
    batch_.BatchRootFolder = FromUtf8(root_ + "/");
    batch_.BatchRootCopyTo = FromUtf8(root_ + "/staging");
    // Cleared so that DialogCalls counts only this test's dialogs.
    platform::ClearDialogCalls();
  }
  void TearDown() override {
    // The hook is removed so later tests get default answers.
    platform::SetDialogHook(nullptr);
    folder_.reset();
  }
  void SaveAll(int32_t out_of) {
    for (int32_t n = 0; n < out_of; ++n)
      ASSERT_TRUE(BatchSaveToTempDir(holder_, batch_, u"/corpus/text" + Num(n) + u".txt", n, out_of, 0));
  }
  static std::u16string Num(int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<platform::FolderEntry> e;
    platform::ListFolder(folder, e);
    std::vector<std::string> names;
    // Folders are marked with '/' so the listings below tell sub-folders from files.
    for (const auto& x : e) names.push_back(x.name + (x.is_directory ? "/" : ""));
    return names;
  }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string root_;
  FakeHolder holder_;
  TBatchProceduresRec batch_;
};

TEST_F(BatchTest, FoldersOf512Texts) {
  const struct {
    int32_t out_of;
    uint8_t mode;
    int32_t folders;        // ExtraFoldersUsed afterwards
    const char* last_file;  // where the last text went
  } cases[] = {
      {511, 1, 0, "text510.lst"},
      {512, 1, 1, "0gFg7guj/text511.lst"},
      {513, 0, 2, "1gFg7guj/text512.lst"},
      {513, 2, 0, "text512.lst"},  // batch modes above 1 never use sub-folders
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out_of);
    // The record is reset and each case gets its own root, since ExtraFoldersUsed and
    // BatchTempFileNames accumulate across saves.
    batch_ = TBatchProceduresRec();
    batch_.BatchRootFolder =
        FromUtf8(root_ + "/case" + std::to_string(c.out_of) + "_" + std::to_string(c.mode));
    batch_.mode = c.mode;
    SaveAll(c.out_of);
    const std::string base = ToUtf8(batch_.BatchRootFolder);
    EXPECT_EQ(batch_.ExtraFoldersUsed, c.folders);
    EXPECT_EQ(batch_.UseExtraFolders, c.folders > 0);
    // Names are recorded only when sub-folders are used, one per text.
    EXPECT_EQ(batch_.BatchTempFileNames.size(), c.folders > 0 ? static_cast<size_t>(c.out_of) : 0u);
    EXPECT_TRUE(platform::FileExists(base + "/" + c.last_file));
    EXPECT_EQ(ToUtf8(holder_.Exports().OneBatchFname), base + "/" + c.last_file);
    if (c.folders == 2) {
      EXPECT_EQ(Files(base + "/0gFg7guj").size(), 512u);
      EXPECT_EQ(Files(base + "/1gFg7guj"), std::vector<std::string>{"text512.lst"});
    }
  }
}

TEST_F(BatchTest, SavedNameIsOneSafeComponentWithTheListTypesExtensionAndDate) {
  // The expected names show that this list type's default extension is ".cnc".
  holder_.ResultsFile().MainFile.list_type = 10;
  batch_.Preserve_FileDates = true;
  // A day-count date value; the check below allows one second of difference.
  const double date = 40000.5;  // 2009-07-06 12:00
  // Only "a:b*.txt" after the last backslash is used, and its unsafe characters become '_', giving
  // "a_b_.cnc".
  ASSERT_TRUE(BatchSaveToTempDir(holder_, batch_, u"C:\\texts\\..\\a:b*.txt", 0, 3, date));
  // The last part "escape" has no extension, so ".cnc" is added.
  ASSERT_TRUE(BatchSaveToTempDir(holder_, batch_, u"../../escape", 1, 3, date));
  EXPECT_EQ(Files(root_), (std::vector<std::string>{"a_b_.cnc", "escape.cnc"}));
  double got = 0;
  ASSERT_TRUE(platform::GetFileDateTime(root_ + "/a_b_.cnc", got));
  EXPECT_NEAR(got, date, 1.0 / 86400);
  holder_.fail = true;
  EXPECT_FALSE(BatchSaveToTempDir(holder_, batch_, u"x.txt", 2, 3, date));
}

TEST_F(BatchTest, ZipInOneMovesTheResultsInWithTheComment) {
  SaveAll(3);
  // Does not match "*.lst", so it must stay out of the archive.
  ASSERT_TRUE(platform::WriteFileAtomically(root_ + "/other.txt", std::string("not a result")));
  std::vector<std::string> added;
  batch_.OnAddingToZip = [&](const std::u16string& n, int64_t, int64_t, int64_t) {
    added.push_back(ToUtf8(n));
  };
  // The suggested name becomes one safe component plus ".zip", giving ".._results.zip" inside the
  // root.
  ASSERT_TRUE(BatchZipFromTempDir(holder_, batch_, u".lst", u"../results", 3));
  EXPECT_EQ(batch_.ZipShortFilename, u".._results.zip");
  EXPECT_EQ(holder_.Exports().fzips_added, 3);
  EXPECT_EQ(added.size(), 3u);
  // The results were moved into the archive; only the archive and the unmatched file remain.
  EXPECT_EQ(Files(root_), (std::vector<std::string>{".._results.zip", "other.txt"}));
  auto zip = platform::ZipArchive::Open(root_ + "/.._results.zip", platform::ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  // The fixed comment text followed by the data file extensions.
  EXPECT_EQ(zip->Comment(), "Corvan Batch file .lst");
  EXPECT_EQ(zip->EntryNames(true), (std::vector<std::string>{"text0.lst", "text1.lst", "text2.lst"}));
}

TEST_F(BatchTest, ZipThatCannotBeWrittenKeepsTheResults) {
  SaveAll(2);
  // A folder where the archive should go: the archive cannot be written.
  ASSERT_TRUE(platform::ForceDirectories(root_ + "/out.zip"));
  // The archive cannot be written, so the zipping reports false and the results stay.
  EXPECT_FALSE(BatchZipFromTempDir(holder_, batch_, u".lst", u"out", 2));
  EXPECT_TRUE(platform::FileExists(root_ + "/text0.lst"));
  EXPECT_TRUE(platform::FileExists(root_ + "/text1.lst"));
  EXPECT_EQ(holder_.Exports().fzips_added, 0);
}

TEST_F(BatchTest, ReplacingAnExistingZipAsksFirst) {
  SaveAll(2);
  ASSERT_TRUE(platform::WriteFileAtomically(root_ + "/old.zip", std::string("old archive")));
  platform::SetDialogHook([](const platform::DialogCall&) { return platform::DialogAnswer::No; });
  // Answering No returns true and leaves everything untouched.
  EXPECT_TRUE(BatchZipFromTempDir(holder_, batch_, u".lst", u"old.zip", 2));
  EXPECT_EQ(Files(root_), (std::vector<std::string>{"old.zip", "text0.lst", "text1.lst"}));
  std::string bytes;
  platform::ReadWholeFile(root_ + "/old.zip", bytes);
  EXPECT_EQ(bytes, "old archive");
  ASSERT_EQ(platform::DialogCalls().size(), 1u);
  // The only dialog is the replace question; no error was shown.
  EXPECT_EQ(platform::DialogCalls()[0].kind, platform::DialogKind::Question);

  platform::SetDialogHook([](const platform::DialogCall&) { return platform::DialogAnswer::Yes; });
  // Answering Yes keeps the old archive as ".bak" and moves both results into the new one.
  EXPECT_TRUE(BatchZipFromTempDir(holder_, batch_, u".lst", u"old.zip", 2));
  EXPECT_EQ(Files(root_), (std::vector<std::string>{"old.zip", "old.zip.bak"}));
  auto zip = platform::ZipArchive::Open(root_ + "/old.zip", platform::ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->EntryCount(), 2);
}

TEST_F(BatchTest, SectionsZippedThroughTheStagingFolder) {
  // 513 stays within one archive, while 70000 exceeds kMaxFilesInOneBatchZip and gives each
  // section its own archive, although only 513 texts are saved.
  for (int32_t total : {513, 70000}) {
    SCOPED_TRACE(total);
    batch_ = TBatchProceduresRec();
    const std::string base = root_ + "/run" + std::to_string(total);
    batch_.BatchRootFolder = FromUtf8(base);
    batch_.BatchRootCopyTo = FromUtf8(base + "/staging");
    batch_.Delete_Results_After_Zipping = true;
    std::vector<std::vector<int32_t>> sections;
    batch_.OnZippingASection = [&](int32_t upto, int32_t end, bool multiple, bool last) {
      sections.push_back({upto, end, multiple, last});
    };
    SaveAll(513);
    ASSERT_TRUE(BatchZipFromTempDir(holder_, batch_, u".lst", u"batch", total));
    // Two sections, each reported with the total 2 and multiple true; only the second has last
    // true.
    EXPECT_EQ(sections, (std::vector<std::vector<int32_t>>{{1, 2, 1, 0}, {2, 2, 1, 1}}));
    EXPECT_EQ(holder_.Exports().fzips_added, 513);
    if (total == 513) {
      // One archive; sub-folders and staging folder gone with the results.
      EXPECT_EQ(Files(base), std::vector<std::string>{"batch.zip"});
      auto zip = platform::ZipArchive::Open(base + "/batch.zip", platform::ZipArchive::Mode::Read);
      ASSERT_TRUE(zip);
      EXPECT_EQ(zip->EntryCount(), 513);
      EXPECT_EQ(zip->Comment(), "Corvan Batch file .lst");
    } else {
      EXPECT_EQ(Files(base), (std::vector<std::string>{"batch_1.zip", "batch_2.zip"}));
      auto z1 = platform::ZipArchive::Open(base + "/batch_1.zip", platform::ZipArchive::Mode::Read);
      auto z2 = platform::ZipArchive::Open(base + "/batch_2.zip", platform::ZipArchive::Mode::Read);
      ASSERT_TRUE(z1 && z2);
      EXPECT_EQ(z1->EntryCount(), 512);
      EXPECT_EQ(z2->EntryNames(), std::vector<std::string>{"text512.lst"});
    }
  }
}

TEST_F(BatchTest, SectionThatCannotBeZippedKeepsItsResults) {
  batch_.Delete_Results_After_Zipping = true;
  SaveAll(513);
  // A folder named "out.zip" blocks every section's archive.
  ASSERT_TRUE(platform::ForceDirectories(root_ + "/out.zip"));
  EXPECT_FALSE(BatchZipFromTempDir(holder_, batch_, u".lst", u"out", 513));
  EXPECT_EQ(Files(root_ + "/0gFg7guj").size(), 512u);
  EXPECT_EQ(Files(root_ + "/1gFg7guj"), std::vector<std::string>{"text512.lst"});
  // Staging copies and the staging folder go even when zipping fails.
  EXPECT_FALSE(platform::DirectoryExists(root_ + "/staging"));  // the copies went
  EXPECT_EQ(holder_.Exports().fzips_added, 0);
}

TEST(BatchNames, SubFolderAndSectionArchiveNames) {
  EXPECT_EQ(BatchSubFolderPart(0), u"/0gFg7guj/");
  EXPECT_EQ(BatchSubFolderPart(12), u"/12gFg7guj/");
  EXPECT_EQ(SectionZipName(u"batch.ZIP", 0), u"batch_1.zip");
  EXPECT_EQ(SectionZipName(u"x", 4), u"x_5.zip");
}

}  // namespace
}  // namespace cv
