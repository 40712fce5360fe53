/*
 * Tests the file helpers of platform/files.h, mostly on a fresh temporary folder that each
 * FilesTest test gets. POSIX calls build the situations: sparse files, permission bits, symbolic
 * links, and a file-size limit in a forked child. std::filesystem and realpath give independent
 * answers to check against. Most tests run a table of cases in order, and SCOPED_TRACE names the
 * failing case. Later cases may rely on what earlier ones left behind. The date-time tests set TZ,
 * so local time is fixed for them.
 */
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/test_env.h"

namespace platform {
namespace {

class FilesTest : public testing::Test {
 protected:
  // A new temporary folder for every test, so names and listings start empty; the `dir_` copy
  // keeps paths cheap to build.
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-files");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  // `P("")` gives `dir_` plus a trailing '/', which equals no path the walk reports; the
  // folder-walk cases use this to mean "refuse nothing".
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& body) {
    ASSERT_TRUE(WriteFileAtomically(P(name), body)) << name;
  }
  std::string Get(const std::string& name) {
    std::string body;
    EXPECT_TRUE(ReadWholeFile(P(name), body)) << name;
    return body;
  }
  // Names in the folder, for checking that nothing was left behind.
  std::vector<std::string> Names() {
    // ListFolder sorts by name, so callers can compare against a vector in byte order.
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(dir_, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
};

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : tz_(std::make_unique<cv_test::ScopedEnv>("TZ", tz)) { tzset(); }
  // The environment variable is restored before tzset runs again, so the C library reads the
  // earlier zone and not "UTC" or "XYZ-3".
  ~ScopedTimeZone() {
    tz_.reset();
    tzset();
  }

 private:
  std::unique_ptr<cv_test::ScopedEnv> tz_;
};

TEST(FileDateTime, UnixTimesAgainstHandComputedDays) {
  ScopedTimeZone utc("UTC");
  struct Case {
    int64_t seconds;
    int32_t ns;
    double date_time;
  };
  // Day 0 is 1899-12-30, so the Unix epoch falls on day 25569. As a worked case, 86400 + 43200
  // seconds is 1.5 days, which gives 25570.5.
  const Case cases[] = {
      {0, 0, 25569.0},                          // 1970-01-01
      {86400 + 43200, 0, 25570.5},              // 1970-01-02 12:00
      {-2209161600, 0, 0.0},                    // 1899-12-30
      {-2209161600 - 86400 + 21600, 0, -1.25},  // 1899-12-29 06:00: whole part back, fraction forward
      {951782400, 0, 36585.0},                  // 2000-02-29
      {1700000000, 500000000, 25569 + 1700000000.5 / 86400},  // 2023-11-14 22:13:20.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_NEAR(UnixTimeToFileDateTime(c.seconds, c.ns), c.date_time, 1e-9);
    int64_t s;
    int32_t ns;
    ASSERT_TRUE(FileDateTimeToUnixTime(c.date_time, s, ns));
    EXPECT_EQ(s, c.seconds);
    // Near day 45000 a double resolves about 45000 × 2^-52 days, under a microsecond. Nanoseconds
    // therefore survive the round trip only to within 1000.
    EXPECT_NEAR(ns, c.ns, 1000);
  }
  int64_t s;
  int32_t ns;
  // Input that is not a number, or lies far outside any representable Unix time, must be refused
  // rather than converted.
  EXPECT_FALSE(FileDateTimeToUnixTime(NAN, s, ns));
  EXPECT_FALSE(FileDateTimeToUnixTime(1e300, s, ns));
}

TEST(FileDateTime, LocalTimeIsUsed) {
  ScopedTimeZone east("XYZ-3");  // three hours ahead of UTC, no tz data needed
  // Three hours are 3/24 = 0.125 day, so the epoch reads as 25569.125 in this zone.
  EXPECT_NEAR(UnixTimeToFileDateTime(0), 25569.125, 1e-9);
}

TEST_F(FilesTest, SizesTimesAndKinds) {
  Put("a.txt", "hello");
  ASSERT_TRUE(ForceDirectories(P("sub")));
  // A sparse file past 4 GiB checks the 64-bit size path.
  const int fd = open(P("big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 5 × 2^30 + 3 = 5368709123. Cut to 32 bits it would read as 1073741827, so a narrow size type
  // cannot pass the check below.
  const int64_t big = (int64_t{5} << 30) + 3;
  ASSERT_EQ(ftruncate(fd, big), 0);
  close(fd);

  EXPECT_TRUE(FileExists(P("a.txt")));
  EXPECT_FALSE(FileExists(P("sub")));
  EXPECT_FALSE(FileExists(P("missing")));
  EXPECT_TRUE(DirectoryExists(P("sub")));
  EXPECT_FALSE(DirectoryExists(P("a.txt")));
  EXPECT_EQ(FileSize(P("a.txt")), 5);
  EXPECT_EQ(FileSize(P("big")), big);
  EXPECT_EQ(FileSize(P("sub")), -1);
  EXPECT_EQ(FileSize(P("missing")), -1);

  // The extra second is 1/86400 day. The tolerance 1e-8 day is about 0.86 ms, so a stored time
  // that is a whole second off fails.
  const double when = 45000.75 + 1.0 / 86400;  // 2023-03-15 18:00:01 local
  ASSERT_TRUE(SetFileDateTime(P("a.txt"), when));
  double back = 0;
  ASSERT_TRUE(GetFileDateTime(P("a.txt"), back));
  EXPECT_NEAR(back, when, 1e-8);
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(P("a.txt"), info));
  EXPECT_EQ(info.size, 5);
  EXPECT_FALSE(info.is_directory);
  EXPECT_NEAR(info.modified, when, 1e-8);
  EXPECT_FALSE(SetFileDateTime(P("missing"), when));
  EXPECT_FALSE(GetFileInfo(P("missing"), info));
}

TEST_F(FilesTest, CopyFileSemantics) {
  Put("src", "source");
  ASSERT_EQ(chmod(P("src").c_str(), 0640), 0);
  ASSERT_TRUE(SetFileDateTime(P("src"), 44000.5));
  Put("old", "old");
  struct Case {
    const char* to;
    bool fail_if_exists;
    bool ok;
    const char* content_after;
  };
  // The cases run in order: "old" is first kept under `fail_if_exists`, then replaced. The failed
  // "sub/x" case leaves nothing to read.
  const Case cases[] = {
      {"new", true, true, "source"},    {"old", true, false, "old"},  // kept
      {"old", false, true, "source"},                                 // replaced
      {"src", false, false, "source"},   // onto itself: the source is not truncated
      {"sub/x", false, false, nullptr},  // missing folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(CopyFile(P("src"), P(c.to), c.fail_if_exists), c.ok);
    if (c.content_after != nullptr) {
      EXPECT_EQ(Get(c.to), c.content_after);
    }
  }
  struct stat st;
  ASSERT_EQ(stat(P("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  double when = 0;
  ASSERT_TRUE(GetFileDateTime(P("new"), when));
  EXPECT_NEAR(when, 44000.5, 1e-8);
  // A missing source and a folder source both fail before any target or temporary name is made, as
  // the final listing shows.
  EXPECT_FALSE(CopyFile(P("missing"), P("x"), false));
  EXPECT_FALSE(CopyFile(dir_, P("x"), false));  // a folder is not copied
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "old", "src"})) << "no temporary file left behind";
}

TEST_F(FilesTest, AtomicWritesRenamesAndDeletes) {
  Put("f", "one");
  // 0604 is a mode the test sets by hand, so the check below can only pass if the save copies the
  // old file's mode.
  ASSERT_EQ(chmod(P("f").c_str(), 0604), 0);
  ASSERT_TRUE(WriteFileAtomically(P("f"), "two and more"));
  EXPECT_EQ(Get("f"), "two and more");
  struct stat st;
  ASSERT_EQ(stat(P("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u) << "mode of the replaced file kept";

  // A symbolic link in the target's place is saved through (see
  // SavesGoThroughLinks): the link stays, the file it names changes.
  Put("victim", "safe");
  // An absolute link, so it resolves the same whichever folder the process is in.
  ASSERT_EQ(symlink(P("victim").c_str(), P("link").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(P("link"), "new"));
  EXPECT_EQ(Get("victim"), "new");
  // This restores the content the rename cases below expect; the write through `link` changed it.
  Put("victim", "safe");

  ASSERT_TRUE(ForceDirectories(P("d")));
  EXPECT_FALSE(WriteFileAtomically(P("d"), "x"));
  EXPECT_FALSE(WriteFileAtomically(P("nofolder/x"), "x"));

  // Without `replace`, an existing target makes the rename fail and stay untouched. With it, "f"
  // takes the place of "victim".
  EXPECT_FALSE(RenameFile(P("f"), P("victim")));
  EXPECT_EQ(Get("victim"), "safe");
  EXPECT_TRUE(RenameFile(P("f"), P("victim"), true));
  EXPECT_EQ(Get("victim"), "two and more");
  EXPECT_FALSE(FileExists(P("f")));
  EXPECT_TRUE(RenameFile(P("victim"), P("renamed")));
  EXPECT_FALSE(RenameFile(P("missing"), P("x")));

  EXPECT_FALSE(DeleteFile(P("d")));
  EXPECT_TRUE(DeleteFile(P("renamed")));
  EXPECT_FALSE(DeleteFile(P("renamed")));
  EXPECT_TRUE(RemoveFolder(P("d")));
  // `link` still exists, as the next line checks. ListFolder leaves out a link whose file is gone,
  // so the listing comes back empty.
  EXPECT_EQ(Names(), (std::vector<std::string>{}));  // the link names a file gone
  EXPECT_TRUE(std::filesystem::is_symlink(P("link")));
}

// A file-size limit makes writes fail as a full disk would: the old content
// must survive and no partial or temporary file may stay behind.
TEST_F(FilesTest, FailedWritesLeaveTheOldFileAndNoLeftovers) {
  Put("keep", "old content");
  Put("big", std::string(200000, 'b'));
  // The limit and the ignored signal apply only in the child. The parent then checks, with no
  // limit in force, what the child's failures left on disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // process, just as a full disk makes writes fail.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      65536, 65536
    };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(9);
    // One bit per call that went the wrong way. Exiting with 0 means every call behaved as
    // expected.
    int failures = 0;
    if (WriteFileAtomically(P("keep"), std::string(100000, 'n'))) failures |= 1;
    if (CopyFile(P("big"), P("copy"), false)) failures |= 2;
    if (CopyFile(P("big"), P("keep"), false)) failures |= 4;
    if (!WriteFileAtomically(P("small"), "fits")) failures |= 8;
    // _exit ends the child without running the gtest and static teardown that belongs to the
    // parent.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1, 2, 4: a write past the limit claimed success; 8: a small one failed";
  EXPECT_EQ(Get("keep"), "old content");
  // Neither "copy" nor any hidden temporary name may be left; the 100000- and 200000-byte writes
  // both crossed the 65536-byte limit.
  EXPECT_EQ(Names(), (std::vector<std::string>{"big", "keep", "small"}));
}

TEST_F(FilesTest, ReadsWithLimitsAndTextForms) {
  Put("hundred", std::string(100, 'x'));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(P("hundred"), bytes, 100));
  EXPECT_EQ(bytes.size(), 100u);
  // A sentinel content, so a read that fails but still clears or shrinks the vector would be
  // caught.
  bytes = {1, 2, 3};
  // A limit of exactly the size (100) succeeds; one byte less is refused.
  EXPECT_FALSE(ReadWholeFile(P("hundred"), bytes, 99));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << "unchanged on failure";
  EXPECT_FALSE(ReadWholeFile(dir_, bytes));
  EXPECT_FALSE(ReadWholeFile(P("missing"), bytes));
  Put("empty", "");
  EXPECT_TRUE(ReadWholeFile(P("empty"), bytes));
  EXPECT_TRUE(bytes.empty());
  std::vector<uint8_t> head;
  ASSERT_TRUE(ReadFileHead(P("hundred"), 10, head));
  EXPECT_EQ(head.size(), 10u);
  ASSERT_TRUE(ReadFileHead(P("empty"), 10, head));
  EXPECT_TRUE(head.empty());

  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    uint32_t code_page;
    std::u16string text;
  };
  // The first three cases begin with a byte-order mark, so the code page given does not decide the
  // decoding. The last two have no mark and are decoded in 1251 and 1252.
  const Case cases[] = {
      {"\xFF\xFE"
       "A\0\x16\x04"s,
       1252, u"A\u0416"},
      {"\xFE\xFF\0A"s, 1252, u"A"},
      {"\xEF\xBB\xBF\xC3\xA9", 1251, u"\u00E9"},
      {"\xCF\xF0", 1251, u"\u041F\u0440"},
      {"caf\xE9", 1252, u"caf\u00E9"},
  };
  for (const auto& c : cases) {
    Put("t", c.bytes);
    std::u16string text;
    ASSERT_TRUE(ReadTextFile(P("t"), c.code_page, text));
    EXPECT_EQ(text, c.text);
  }
  std::u16string text;
  // "t" still holds the last case's bytes. The failure comes only from the unknown code page.
  EXPECT_FALSE(ReadTextFile(P("t"), 12345, text));
}

TEST_F(FilesTest, ForceDirectoriesAndFreeSpace) {
  EXPECT_TRUE(ForceDirectories(P("a/b/c")));
  EXPECT_TRUE(DirectoryExists(P("a/b/c")));
  // A trailing '/' on a folder that already exists still succeeds.
  EXPECT_TRUE(ForceDirectories(P("a/b/c/")));
  Put("file", "x");
  // A regular file in the middle of the path cannot become a folder, so the call fails.
  EXPECT_FALSE(ForceDirectories(P("file/sub")));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_GT(FreeDiskSpace(dir_), 0);
  EXPECT_EQ(FreeDiskSpace(P("missing")), -1);
}

TEST(Masks, WindowsStyleMatching) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  };
  // "*.*" matches a name with no dot, while "*." matches only such names. "*abd" on "abcabd" must
  // retry after the first "ab" fails to end the name. The É case checks case folding beyond ASCII.
  const Case cases[] = {
      {u"a.txt", u"*.txt", true},
      {u"A.TXT", u"*.txt", true},
      {u"a.txt.bak", u"*.txt", false},
      {u"a.html", u"*.htm", false},
      {u"noext", u"*.*", true},
      {u"noext", u"*.", true},
      {u"a.b", u"*.", false},
      {u"ab", u"a?", true},
      {u"a", u"a?", false},
      {u"abcabd", u"*abd", true},
      {u"ÉTÉ.txt", u"été.*", true},
      {u"x", u"*", true},
      {u"", u"*", true},
      {u"a.txt", u"b*", false},
      {u"file1.txt", u"file?.t?t", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << testing::PrintToString(std::u16string(c.name)) << " "
                                                    << testing::PrintToString(std::u16string(c.mask));
  }
  // Blanks around each mask are dropped, and the empty pieces left by ";;" are dropped too.
  EXPECT_EQ(SplitMasks(u" *.txt ; *.htm;;"), (std::vector<std::u16string>{u"*.txt", u"*.htm"}));
  EXPECT_TRUE(MatchesAnyMask(u"x.htm", SplitMasks(u"*.txt;*.htm")));
  EXPECT_FALSE(MatchesAnyMask(u"x.doc", SplitMasks(u"*.txt;*.htm")));
  // An empty mask list lets every name through.
  EXPECT_TRUE(MatchesAnyMask(u"x.doc", {}));
}

// A save to a symbolic link replaces the file at the end of its chain of
// links, as editors save, so that the link and that file stay one: its
// hidden temporary file is made beside that file and renamed over it, the
// links stay links and the file keeps its mode. A link that names no file
// yet gets the file it names; a loop, a link to a folder or a link into a
// missing folder fails and changes nothing.
TEST_F(FilesTest, SavesGoThroughLinks) {
  ASSERT_TRUE(ForceDirectories(P("real")));
  ASSERT_TRUE(ForceDirectories(P("links")));
  Put("real/file.cnc", "earlier");
  ASSERT_EQ(chmod(P("real/file.cnc").c_str(), 0640), 0);
  // An absolute link, a relative one, and a link to a link.
  ASSERT_EQ(symlink(P("real/file.cnc").c_str(), P("links/abs.cnc").c_str()), 0);
  ASSERT_EQ(symlink("../real/file.cnc", P("links/rel.cnc").c_str()), 0);
  ASSERT_EQ(symlink("rel.cnc", P("links/chain.cnc").c_str()), 0);
  // A link naming a file not made yet, and one into a missing folder.
  ASSERT_EQ(symlink("../real/new.cnc", P("links/dangling.cnc").c_str()), 0);
  ASSERT_EQ(symlink("../nowhere/x.cnc", P("links/nowhere.cnc").c_str()), 0);
  ASSERT_EQ(symlink("loop2.cnc", P("links/loop1.cnc").c_str()), 0);
  ASSERT_EQ(symlink("loop1.cnc", P("links/loop2.cnc").c_str()), 0);
  ASSERT_EQ(symlink("../real", P("links/folder.cnc").c_str()), 0);
  ASSERT_EQ(symlink("self.cnc", P("links/self.cnc").c_str()), 0);

  // In `cases`, "result N" goes to the Nth link. The chain link is the last one that lands on
  // real/file.cnc, so that file ends with "result 3".
  struct Case {
    const char* link;
    bool saved;
    const char* lands;  // the file that must hold the new bytes
  } cases[] = {{"links/abs.cnc", true, "real/file.cnc"},   {"links/rel.cnc", true, "real/file.cnc"},
               {"links/chain.cnc", true, "real/file.cnc"}, {"links/dangling.cnc", true, "real/new.cnc"},
               {"links/nowhere.cnc", false, nullptr},      {"links/loop1.cnc", false, nullptr},
               {"links/self.cnc", false, nullptr},         {"links/folder.cnc", false, nullptr}};
  // A trailing "@" marks a link, so a link replaced by a regular file of the same name changes
  // this listing.
  const auto links_and_files = [&] {
    std::vector<std::string> out;
    for (const char* folder : {"links", "real"})
      for (const auto& e : std::filesystem::directory_iterator(P(folder)))
        out.push_back(std::string(folder) + "/" + e.path().filename().string() + (e.is_symlink() ? "@" : ""));
    std::sort(out.begin(), out.end());
    return out;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Each case writes a distinct body, so a file holding a stale body shows which save reached
    // it.
    const std::string body = "result " + std::to_string(++n);
    std::vector<std::string> before = links_and_files();
    std::string target;
    // The target is resolved before the save, so the test can check that SaveTargetOf agrees with
    // where the bytes landed.
    const bool resolved = SaveTargetOf(P(c.link), target);
    ASSERT_EQ(WriteFileAtomically(P(c.link), body), c.saved);
    struct stat st;
    // lstat does not follow the link, so this checks the name itself is still a link, whether the
    // save succeeded or failed.
    ASSERT_EQ(lstat(P(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    if (c.saved) {
      EXPECT_TRUE(resolved);
      EXPECT_EQ(Get(c.lands), body);
      std::string through;
      ASSERT_TRUE(ReadWholeFile(P(c.link), through));
      EXPECT_EQ(through, body) << "the link and the file it names are one";
      if (std::string(c.lands) == "real/file.cnc") {
        ASSERT_EQ(stat(P(c.lands).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
      }
      // A save through a dangling link creates the file the link names. That one file is the only
      // new entry allowed.
      if (std::string(c.lands) == "real/new.cnc") before.push_back("real/new.cnc");
      std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(links_and_files(), before) << "no file made or left elsewhere, no link replaced";
  }
  std::string target;
  // errno is cleared first, so the ELOOP seen afterward must come from this call.
  errno = 0;
  EXPECT_FALSE(SaveTargetOf(P("links/loop1.cnc"), target));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(Get("real/file.cnc"), "result 3");
}

TEST_F(FilesTest, ListFolderWithMasks) {
  // Each file's body is its own name, so "a.txt" is 5 bytes long.
  for (const char* n : {"b.TXT", "a.txt", "c.htm", "d.html", "noext", ".hidden.txt"}) Put(n, n);
  ASSERT_TRUE(ForceDirectories(P("sub.txt")));
  // The link matches "*.txt" but names nothing, so the masked listing leaves it out.
  ASSERT_EQ(symlink(P("nowhere").c_str(), P("dangling.txt").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir_, u"*.txt; *.htm", false, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Byte order puts '.' (0x2E) before letters, so the hidden name comes first. "d.html" fails
  // "*.htm" because the mask must cover the whole name.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.txt", "a.txt", "b.TXT", "c.htm"}));
  EXPECT_EQ(entries[1].size, 5);
  // `with_folders` adds every subfolder, whatever the masks. "sub.txt" follows "c.htm" in name
  // order.
  ASSERT_TRUE(ListFolder(dir_, u"*.htm", true, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "sub.txt");
  EXPECT_TRUE(entries[1].is_directory);
  EXPECT_FALSE(ListFolder(P("missing"), entries));
}

// The walk meets every file of the tree once, in depth-first name order,
// whatever links to folders the tree holds; it is checked against the
// standard library's recursive listing, which does not follow links either.
TEST_F(FilesTest, FolderWalkMeetsEachFileOnceDespiteLinks) {
  for (const char* n : {"a.txt", "sub/b.txt", "sub/deep/c.txt", "sub2/d.txt", "z.txt"}) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(P(n))));
    Put(n, n);
  }
  // Three links lead back to folders already in the tree: one to the root, one two levels up, and
  // one to a sibling. A walk that followed any of them would meet some files twice or never end.
  ASSERT_EQ(symlink("..", P("sub/up").c_str()), 0);                        // back to the root
  ASSERT_EQ(symlink("../..", P("sub/deep/top").c_str()), 0);               // two levels up
  ASSERT_EQ(symlink(P("sub2").c_str(), P("sub/side").c_str()), 0);         // a sibling
  ASSERT_EQ(symlink(P("z.txt").c_str(), P("sub2/zlink.txt").c_str()), 0);  // a linked file is a file

  // is_directory follows links, so links to folders count as folders and drop out here. The link
  // to a file stays and is counted as a file.
  std::vector<std::string> expected;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    if (!e.is_directory()) expected.push_back(e.path().string());
  std::sort(expected.begin(), expected.end());

  std::vector<std::string> files, folders;
  WalkFolderTree(dir_, true, [&](const std::string& folder, const std::vector<FolderEntry>& entries) {
    folders.push_back(folder);
    for (const auto& e : entries)
      if (!e.is_directory) files.push_back(folder + "/" + e.name);
    return true;
  });
  // "sub/side" names sub2 through a link and is never entered. Sub2 is visited only under its own
  // path.
  EXPECT_EQ(folders, (std::vector<std::string>{dir_, P("sub"), P("sub/deep"), P("sub2")}));
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  // The six files are a.txt, z.txt, sub/b.txt, sub/deep/c.txt, sub2/d.txt and sub2/zlink.txt. The
  // count would fall if a link to a folder came out as a file in FolderEntry.
  EXPECT_EQ(files.size(), 6u);

  struct Case {
    bool recurse;
    const char* refused;  // a folder `enter` refuses
    int stop_after;       // folders visited before `stop` answers true; -1 never
    bool visit_ends;      // `visit` answers false at the first folder
    std::vector<std::string> folders;
  };
  // `stop` is asked before each folder. With stop_after 2 it answers true once two folders are
  // seen, so the third is never read; with 0 nothing is visited. Refusing "sub" also drops
  // "sub/deep", which is reached only through it.
  const Case cases[] = {
      {false, "", -1, false, {dir_}},
      {true, "sub", -1, false, {dir_, P("sub2")}},
      {true, "sub/deep", -1, false, {dir_, P("sub"), P("sub2")}},
      {true, "", 2, false, {dir_, P("sub")}},
      {true, "", 0, false, {}},
      {true, "", -1, true, {dir_}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    WalkFolderTree(
        dir_, c.recurse,
        [&](const std::string& folder, const std::vector<FolderEntry>&) {
          seen.push_back(folder);
          return !c.visit_ends;
        },
        [&](const std::string& folder) { return folder != P(c.refused); },
        [&] { return c.stop_after >= 0 && static_cast<int>(seen.size()) >= c.stop_after; });
    EXPECT_EQ(seen, c.folders) << c.refused << " " << c.stop_after;
  }
  // A link given as the root is followed; a missing root visits nothing.
  ASSERT_EQ(symlink(P("sub").c_str(), P("rootlink").c_str()), 0);
  std::vector<std::string> seen;
  const auto record = [&](const std::string& folder, const std::vector<FolderEntry>&) {
    seen.push_back(folder);
    return true;
  };
  // A root that is itself a link is entered, and the paths reported keep the link's name rather
  // than the folder it resolves to.
  WalkFolderTree(P("rootlink"), true, record);
  EXPECT_EQ(seen, (std::vector<std::string>{P("rootlink"), P("rootlink/deep")}));
  seen.clear();
  WalkFolderTree(P("missing"), true, record);
  EXPECT_TRUE(seen.empty());
}

TEST(SafeNames, OneComponentFromAnyName) {
  struct Case {
    std::string in, out;
  };
  // "../x" keeps its dots, since only a whole "." or ".." becomes "_". Blanks and dots are
  // stripped from the end only, so "trail. . " loses all of its tail. The byte that is not valid
  // UTF-8 comes out as the three-byte sequence shown.
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"../x", ".._x"},
      {"/etc/passwd", "_etc_passwd"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"a\\b", "a_b"},
      {"c:evil", "c_evil"},
      {"  lead", "lead"},
      {"trail. . ", "trail"},
      {"t\tab\n", "t_ab_"},
      {"été.txt", "été.txt"},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
      {"a*?\"<>|b", "a______b"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeComponent(c.in), c.out) << testing::PrintToString(c.in);
  // 254 + 2 = 256 bytes is one over the limit. Cutting at 255 would split the two-byte é, so all
  // of it goes and 254 bytes remain.
  const std::string long_name = std::string(254, 'a') + "é";  // 256 bytes: the é must go whole
  EXPECT_EQ(SafeComponent(long_name), std::string(254, 'a'));
}

TEST(PathPieces, Table) {
  EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
  EXPECT_EQ(ExtractFileName("b.txt"), "b.txt");
  EXPECT_EQ(ExtractFileDir("/a/b.txt"), "/a");
  EXPECT_EQ(ExtractFileDir("/b.txt"), "/");
  EXPECT_EQ(ExtractFileDir("b.txt"), "");
  // The extension starts at the last '.' after the last '/', so the dot in the folder "a.d" never
  // counts.
  EXPECT_EQ(ExtractFileExt("/a.d/b.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileExt("/a.d/b"), "");
  EXPECT_EQ(ChangeFileExt("/a.d/b.txt", ".lst"), "/a.d/b.lst");
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".lst"), "/a.d/b.lst");
  // The two slashes that meet at the join become one. An empty folder gives the name alone.
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

// The current folder as the system resolves it, also past the first buffer's
// size; the earlier folder comes back at the end.
TEST(PathPieces, CurrentFolderFollowsChdir) {
  char* before = ::getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  std::string deep = ::testing::TempDir();
  if (deep.empty() || deep.back() != '/') deep += '/';
  deep += "cwd-" + std::to_string(getpid());
  const std::string top = deep;
  // Fifteen levels of 200-byte names add 15 × 201 = 3015 bytes to the path.
  for (int i = 0; i < 15; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i % 26));
  ASSERT_TRUE(ForceDirectories(deep));
  for (const std::string& folder : {top, deep}) {
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // realpath resolves links, just as the system does when reporting the current folder, so a
    // temporary folder reached through a link still compares equal.
    char* real = ::realpath(".", nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(CurrentFolder(), std::string(real));
    std::free(real);
  }
  // The process leaves the tree before it is removed. The error_code form of remove_all reports
  // failure without throwing.
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
}

}  // namespace
}  // namespace platform
