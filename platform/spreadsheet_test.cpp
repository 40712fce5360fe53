#include "platform/spreadsheet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/zip_archive.h"
#include "tests/support/test_env.h"

namespace platform {
namespace {

class SpreadsheetTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-xlsx");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  // The text of one member of the saved workbook.
  static std::string Member(const std::string& xlsx, const std::string& name) {
    auto zip = ZipArchive::Open(xlsx, ZipArchive::Mode::Read);
    if (!zip) return "<no zip>";
    const int64_t i = zip->FindEntry(name);
    std::vector<uint8_t> bytes;
    if (i < 0 || !zip->Extract(i, 1 << 24, bytes)) return "<no " + name + ">";
    return std::string(bytes.begin(), bytes.end());
  }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
};

TEST_F(SpreadsheetTest, SavedWorkbookHoldsMergesFormatsWidthsAndSheets) {
  Spreadsheet s;
  SpreadsheetFormat two;
  two.num_format = "#,##0.00";
  two.font_colour = 0x102030;
  const int32_t f2 = s.DefineFormat(two);
  EXPECT_TRUE(s.MergeCells(0, 0, 2, 6, u"Title \u00e9\u4e2d", -1));
  EXPECT_FALSE(s.MergeCells(1, 1, 4, 4, u"overlap", -1));
  EXPECT_TRUE(s.WriteNumber(4, 1, 1234.5, f2));
  EXPECT_TRUE(s.WriteInteger(5, 1, 7));
  EXPECT_TRUE(s.SetColumnWidth(1, 12));
  EXPECT_TRUE(
      s.WriteHtml(6, 0, u"<font color = \"#FF0000\">left</font><font color = \"#0000FF\">&lt;b&gt;</font>"));
  EXPECT_FALSE(s.WriteString(0, kSpreadsheetMaxColumns, u"too far"));
  EXPECT_FALSE(s.WriteString(kSpreadsheetMaxRows, 0, u"too far"));
  const int32_t second = s.AddSheet(u"Plot: positions/[x]");
  ASSERT_EQ(second, 1);
  ASSERT_TRUE(s.ActivateSheet(second));
  EXPECT_TRUE(s.WriteString(0, 0, u"on sheet two"));
  EXPECT_EQ(s.AddSheet(u"plot_ positions__x_"), 2);
  EXPECT_EQ(s.SheetName(2), u"plot_ positions__x_(2)");

  const std::string path = dir_ + "/book.xlsx";
  ASSERT_TRUE(s.Save(path));
  const std::string sheet1 = Member(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet1.find("<mergeCell ref=\"A1:G3\"/>"), std::string::npos) << sheet1;
  EXPECT_NE(sheet1.find("<col min=\"2\" max=\"2\" width=\"12.7"), std::string::npos) << sheet1;
  EXPECT_NE(sheet1.find("<c r=\"B5\" s=\""), std::string::npos);
  EXPECT_NE(sheet1.find("<v>1234.5</v>"), std::string::npos);
  const std::string styles = Member(path, "xl/styles.xml");
  EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << styles;
  EXPECT_NE(styles.find("FF102030"), std::string::npos);
  const std::string book = Member(path, "xl/workbook.xml");
  EXPECT_NE(book.find("name=\"Plot_ positions__x_\""), std::string::npos) << book;
  EXPECT_NE(Member(path, "xl/worksheets/sheet2.xml").find("<c r=\"A1\""), std::string::npos);
  // Strings stand in the sheet itself (rows are written as they come).
  const std::string& strings = sheet1;
  EXPECT_NE(strings.find("Title \xC3\xA9\xE4\xB8\xAD"), std::string::npos);
  EXPECT_NE(strings.find("FFFF0000"), std::string::npos) << strings;
  EXPECT_NE(strings.find("&lt;b&gt;"), std::string::npos);
}

TEST_F(SpreadsheetTest, UnwritableWorkbookIsFailureAndLeavesNothing) {
  Spreadsheet s;
  s.WriteString(0, 0, u"x");
  EXPECT_FALSE(s.Save(dir_ + "/missing-folder/book.xlsx"));
  EXPECT_FALSE(FileExists(dir_ + "/missing-folder/book.xlsx"));
  // An existing workbook stays as it was when the new one cannot be written
  // over it (the target is a folder here).
  ASSERT_TRUE(ForceDirectories(dir_ + "/folder.xlsx"));
  EXPECT_FALSE(s.Save(dir_ + "/folder.xlsx"));
  std::vector<FolderEntry> left;
  ListFolder(dir_, left);
  ASSERT_EQ(left.size(), 1u);
  RemoveFolder(dir_ + "/folder.xlsx");
}

// Rows go out in order: a write to a row before one already written on that
// sheet is refused and counted; each sheet has its own order.
TEST_F(SpreadsheetTest, RowsBeforeAWrittenRowAreRefusedAndCounted) {
  const std::string path = dir_ + "/rows.xlsx";
  Spreadsheet s(path);
  EXPECT_TRUE(s.WriteString(5, 3, u"five"));
  EXPECT_TRUE(s.WriteNumber(5, 0, 1));  // the same row, an earlier column
  EXPECT_FALSE(s.WriteString(4, 0, u"late"));
  EXPECT_FALSE(s.MergeCells(2, 0, 6, 1, u"late"));
  EXPECT_EQ(s.RefusedWrites(), 2);
  EXPECT_FALSE(s.NameSheet(0, u"renamed"));  // it already holds cells
  ASSERT_EQ(s.AddSheet(u"two"), 1);
  ASSERT_TRUE(s.ActivateSheet(1));
  EXPECT_TRUE(s.WriteString(0, 0, u"first on two"));
  ASSERT_TRUE(s.ActivateSheet(0));
  EXPECT_TRUE(s.WriteString(6, 0, u"six"));
  EXPECT_EQ(s.LastRow(0), 6);
  EXPECT_EQ(s.LastRow(1), 0);
  ASSERT_TRUE(s.Save(path));
  const std::string sheet1 = Member(path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet1.find("late"), std::string::npos);
  EXPECT_NE(sheet1.find("<c r=\"A7\""), std::string::npos) << sheet1;
  EXPECT_NE(Member(path, "xl/worksheets/sheet2.xml").find("first on two"), std::string::npos);
  // Only the workbook is left in the folder; a workbook never saved leaves nothing.
  {
    Spreadsheet unsaved(dir_ + "/never.xlsx");
    unsaved.WriteString(0, 0, u"x");
  }
  std::vector<FolderEntry> left;
  ListFolder(dir_, left);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "rows.xlsx");
}

// A format is defined once however often it is asked for.
TEST_F(SpreadsheetTest, EqualFormatsShareOneDefinition) {
  Spreadsheet s;
  SpreadsheetFormat f;
  f.num_format = "#,##0.00";
  f.font_colour = 0x0000FF;
  const int32_t first = s.DefineFormat(f);
  for (int k = 0; k < 100000; ++k) ASSERT_EQ(s.DefineFormat(f), first);
  f.bold = true;
  EXPECT_NE(s.DefineFormat(f), first);
  EXPECT_EQ(s.FormatCount(), 2);
  for (int32_t r = 0; r < 1000; ++r)
    s.WriteHtml(r, 0, u"<font color = \"#00FF00\">a</font><font color = \"#FF0000\">b</font>", first);
  EXPECT_EQ(s.FormatCount(), 4);  // one per colour, not per cell
  const std::string path = dir_ + "/formats.xlsx";
  ASSERT_TRUE(s.Save(path));
  const std::string styles = Member(path, "xl/styles.xml");
  const size_t xfs = styles.find("<cellXfs count=\"");
  ASSERT_NE(xfs, std::string::npos);
  EXPECT_LE(std::stoi(styles.substr(xfs + 16)), 5) << styles;
}

// Names made in the folders an inotify descriptor watches (watch id and name),
// read without waiting.
std::vector<std::pair<int, std::string>> CreatedNames(int inotify) {
  std::vector<std::pair<int, std::string>> names;
  alignas(inotify_event) char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(inotify, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & IN_CREATE) names.emplace_back(e->wd, e->len ? e->name : "");
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

// A workbook's scratch files (the library makes one per rich-text cell) go to
// the private folder it is given, in one folder of the workbook's own that
// goes with it, never to $TMPDIR.
TEST_F(SpreadsheetTest, ScratchFilesStayInOneFolderOfThePrivateFolder) {
  cv_test::TempFolder system_tmp("cv-sys-tmp");
  cv_test::ScopedEnv tmpdir("TMPDIR", system_tmp.path().c_str());
  const std::string private_folder = dir_ + "/private/";
  ASSERT_TRUE(ForceDirectories(private_folder));
  const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  const int system_watch = inotify_add_watch(in, system_tmp.path().c_str(), IN_CREATE);
  const int private_watch = inotify_add_watch(in, private_folder.c_str(), IN_CREATE);
  ASSERT_GE(system_watch, 0);
  ASSERT_GE(private_watch, 0);
  for (const std::string& target : {dir_ + "/beside.xlsx", std::string()}) {
    SCOPED_TRACE(target);
    Spreadsheet s(target, private_folder);
    for (int32_t r = 0; r < 40; ++r) ASSERT_TRUE(s.WriteHtml(r, 0, u"<b>key</b> word"));
    ASSERT_TRUE(s.Save(target.empty() ? dir_ + "/copied.xlsx" : target));
  }
  const auto created = CreatedNames(in);
  close(in);
  int in_system = 0, in_private = 0;
  for (const auto& [watch, name] : created) {
    if (watch == system_watch) ++in_system;
    if (watch == private_watch) ++in_private;
  }
  EXPECT_EQ(in_system, 0) << "files made in $TMPDIR";
  EXPECT_EQ(in_private, 2) << "one scratch folder per workbook";
  std::vector<FolderEntry> left;
  ListFolder(private_folder, left);
  EXPECT_TRUE(left.empty());
  EXPECT_NE(Member(dir_ + "/copied.xlsx", "xl/worksheets/sheet1.xml").find("key"), std::string::npos);
}

// The scratch folder of a killed workbook is taken away by the next workbook;
// that of a live one is not.
TEST_F(SpreadsheetTest, AKilledWorkbooksScratchFolderGoesWithTheNextWorkbook) {
  const std::string private_folder = dir_ + "/private/";
  ASSERT_TRUE(ForceDirectories(private_folder));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Spreadsheet s(dir_ + "/killed.xlsx", private_folder);
    s.WriteHtml(0, 0, u"<b>key</b> word");
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::vector<FolderEntry> left;
  ListFolder(private_folder, left);
  ASSERT_EQ(left.size(), 1u) << "the killed workbook's scratch folder";

  Spreadsheet live({}, private_folder);
  ASSERT_TRUE(live.WriteHtml(0, 0, u"<b>live</b> one"));
  {
    Spreadsheet next({}, private_folder);
    ListFolder(private_folder, left);
    EXPECT_EQ(left.size(), 2u) << "the live workbook's folder and the next one's";
  }
  ASSERT_TRUE(live.Save(dir_ + "/live.xlsx"));
  ListFolder(private_folder, left);
  EXPECT_TRUE(left.empty());
}

TEST(SpreadsheetHtml, FragmentsFollowFontTagsAndReferences) {
  Spreadsheet s;
  const auto rich = s.HtmlToRich(u"a&amp;b<font color = \"#00FF00\">c&#x4E2D;&#20013;</font><br>d &x", -1);
  ASSERT_EQ(rich.size(), 3u);
  EXPECT_EQ(rich[0].text, u"a&b");
  EXPECT_EQ(rich[0].format, -1);
  EXPECT_EQ(rich[1].text, u"c\u4e2d\u4e2d");
  ASSERT_NE(s.GetFormat(rich[1].format), nullptr);
  EXPECT_EQ(s.GetFormat(rich[1].format)->font_colour, 0x00FF00u);
  EXPECT_EQ(rich[2].text, u"\nd &x");
}

TEST(SpreadsheetWidth, PixelsToCharacters) {
  EXPECT_DOUBLE_EQ(ColumnWidthInChars(64), 8.43);
  EXPECT_DOUBLE_EQ(ColumnWidthInChars(0), 0);
}

}  // namespace
}  // namespace platform
