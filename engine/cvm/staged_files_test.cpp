#include "engine/cvm/staged_files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "tests/support/leftovers.h"
#include "tests/support/paused_process.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Every entry of a folder with its bytes and inode number.
struct Entry {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Listing(const std::string& dir) {
  std::map<std::string, Entry> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    Entry& x = m[e.path().filename().string()];
    struct stat st;
    if (::lstat(e.path().c_str(), &st) == 0) x.inode = st.st_ino;
    std::ifstream in(e.path(), std::ios::binary);
    x.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  return m;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Four targets: two with earlier files, two new; the new bytes differ.
struct Fixture {
  cv_test::TempFolder folder{"staged_files_test"};
  std::vector<std::string> targets;
  std::map<std::string, std::string> old_bytes, new_bytes;
  Fixture() {
    for (const char* name : {"a.cnc", "b.cnc", "c.cnc", "d.cnc"}) {
      const std::string t = folder.File(name);
      targets.push_back(t);
      new_bytes[t] = std::string("new ") + name + std::string(1000, 'n');
    }
    for (const std::string& t : {targets[0], targets[2]}) {
      old_bytes[t] = "old " + t;
      folder.Write(fs::path(t).filename().string(), old_bytes[t]);
    }
  }
  // Stages every target and writes its new file.
  void Stage(TStagedFiles& staged) const {
    for (const std::string& t : targets) {
      const std::string file = staged.Staged(t);
      ASSERT_FALSE(file.empty()) << t;
      ASSERT_TRUE(platform::WriteFileAtomically(file, new_bytes.at(t)));
    }
  }
};

TEST(StagedFilesTest, EveryFileMovesIntoPlaceAndNothingIsLeftBeside) {
  Fixture f;
  ASSERT_EQ(::chmod(f.targets[0].c_str(), 0604), 0);
  TStagedFiles staged;
  f.Stage(staged);
  ASSERT_TRUE(staged.MovedIntoPlace());
  const auto after = Listing(f.folder.path());
  ASSERT_EQ(after.size(), f.targets.size()) << "nothing hidden is left";
  for (const std::string& t : f.targets) EXPECT_EQ(Bytes(t), f.new_bytes.at(t)) << t;
  struct stat st;
  ASSERT_EQ(::stat(f.targets[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u) << "a replaced file keeps its permissions";
}

// A move whose n-th rename fails, or whose earlier files can get no second
// name (no hard link and no copy), leaves every name as it was (the same
// bytes in the same inode, no new name), and the staged files go. Without
// hard links the earlier files are copied aside and the move goes on.
TEST(StagedFilesTest, AFailedMoveLeavesEveryNameAsItWas) {
  // Runs a move with `env`; answers whether it moved.
  auto move = [](Fixture& f, platform::FaultyEnv& env) {
    TStagedFiles staged;
    f.Stage(staged);
    platform::InstalledEnv installed(env);
    return staged.MovedIntoPlace();
  };
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("rename " + std::to_string(n));
    Fixture f;
    const auto before = Listing(f.folder.path());
    platform::FaultyEnv env;
    env.fail_rename_at = n;
    env.keep_failing = false;
    const bool moved = move(f, env);
    if (env.failures == 0) {
      EXPECT_TRUE(moved);
      EXPECT_GT(n, 4) << "a move of four files renames four times";
      break;
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(Listing(f.folder.path()), before);
    if (::testing::Test::HasFailure()) return;
  }
  {
    SCOPED_TRACE("no second name");
    Fixture f;
    const auto before = Listing(f.folder.path());
    platform::FaultyEnv env;
    env.fail_link_at = 1;
    env.fail_sync_at = 1;
    EXPECT_FALSE(move(f, env));
    EXPECT_GT(env.failures, 0);
    EXPECT_EQ(Listing(f.folder.path()), before);
  }
  {
    SCOPED_TRACE("no hard links");
    Fixture f;
    platform::FaultyEnv env;
    env.fail_link_at = 1;
    env.link_error = EPERM;
    EXPECT_TRUE(move(f, env));
    EXPECT_EQ(env.failures, 2) << "one link for each earlier file";
    EXPECT_EQ(Listing(f.folder.path()).size(), f.targets.size());
    for (const std::string& t : f.targets) EXPECT_EQ(Bytes(t), f.new_bytes.at(t)) << t;
  }
}

// A name whose new file is missing when the move comes to it (removed from
// outside after it was written): the move fails there and puts every older
// file back; no name is emptied, none keeps a new file, and nothing hidden
// is left beside them but the new files not moved.
TEST(StagedFilesTest, ANameWhoseNewFileIsMissingFailsTheMoveAndEveryNameComesBack) {
  for (size_t missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE("new file " + std::to_string(missing) + " missing");
    cv_test::TempFolder folder{"moved_over_names"};
    // a and b: an older and a new file; c: a new file only.
    std::vector<TNameMove> moves;
    for (const std::string name : {"a", "b", "c"}) {
      moves.push_back(
          {folder.File(name), folder.File("." + name + ".new"), folder.File("." + name + ".old")});
      if (name != "c") folder.Write(name, "old " + name);
      folder.Write("." + name + ".new", "new " + name);
    }
    ASSERT_TRUE(fs::remove(moves[missing].staged));
    auto names = [&] {
      auto m = Listing(folder.path());
      std::erase_if(m, [](const auto& e) { return e.first.ends_with(".new"); });
      return m;
    };
    const auto before = names();
    std::vector<bool> had;
    EXPECT_FALSE(MovedOverNames(moves, had));
    EXPECT_EQ(names(), before);
  }
}

// An Env that kills its process just before the n-th link or rename.
struct KillingEnv : platform::Env {
  int64_t kill_at = 0, calls = 0;
  void Maybe() {
    if (++calls == kill_at) ::kill(::getpid(), SIGKILL);
  }
  int Link(const char* from, const char* to) override {
    Maybe();
    return platform::Env::Link(from, to);
  }
  int Rename(const char* from, const char* to) override {
    Maybe();
    return platform::Env::Rename(from, to);
  }
};

// Runs `prepare` and then `move` in a child process that is killed just
// before the n-th link or rename of the move: true when the kill came,
// false when the move ended first, which it must then have done whole.
bool KilledBeforeCall(int64_t n, const std::function<void()>& prepare, const std::function<bool()>& move) {
  const pid_t pid = fork();
  EXPECT_GE(pid, 0);
  if (pid < 0) return false;
  if (pid == 0) {
    prepare();
    KillingEnv env;
    env.kill_at = n;
    platform::InstallEnv(&env);
    const bool moved = move();
    platform::InstallEnv(nullptr);
    std::_Exit(moved ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) return true;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return false;
}

// A process killed just before any link or rename of the move: every name
// holds its earlier file or the whole new one (a name that had none holds
// none or the new one); the next staging of the same targets removes what
// the killed run left beside them.
TEST(StagedFilesTest, AKillAtAnyStepOfTheMoveLeavesEveryNameWhole) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n));
    Fixture f;
    // Staged in the child alone.
    std::optional<TStagedFiles> staged;
    const bool killed = KilledBeforeCall(
        n,
        [&] {
          staged.emplace();
          f.Stage(*staged);
        },
        [&] { return staged->MovedIntoPlace(); });
    if (!killed) {
      EXPECT_GT(n, 4) << "a move of four files links and renames more";
    }
    for (const std::string& t : f.targets) {
      const bool had = f.old_bytes.count(t) > 0;
      if (!fs::exists(t)) {
        EXPECT_FALSE(had) << t << " lost its earlier file";
        continue;
      }
      const std::string b = Bytes(t);
      EXPECT_TRUE(b == f.new_bytes.at(t) || (had && b == f.old_bytes.at(t))) << t << " holds part of a file";
      if (!killed) {
        EXPECT_EQ(b, f.new_bytes.at(t));
      }
    }
    // The next run of the same targets clears what this one left.
    {
      TStagedFiles next;
      for (const std::string& t : f.targets) {
        ASSERT_FALSE(next.Staged(t).empty());
      }
    }
    EXPECT_LE(Listing(f.folder.path()).size(), f.targets.size()) << "a hidden file is left";
    if (::testing::Test::HasFailure() || !killed) return;
  }
}

// A target that is a symbolic link: the file it names is replaced, the link
// stays. A target that is a folder, or one staged already, is refused.
TEST(StagedFilesTest, LinksAreFollowedAndFoldersRefused) {
  cv_test::TempFolder folder{"staged_files_links"};
  const std::string real = folder.Write("real/file.cnc", "old");
  fs::create_directories(folder.File("links"));
  fs::create_symlink("../real/file.cnc", folder.File("links/file.cnc"));
  fs::create_directories(folder.File("links/dir.cnc"));
  TStagedFiles staged;
  const std::string file = staged.Staged(folder.File("links/file.cnc"));
  ASSERT_TRUE(fs::equivalent(fs::path(file).parent_path(), fs::path(real).parent_path()));
  EXPECT_TRUE(staged.Staged(folder.File("links/file.cnc")).empty()) << "the same file twice";
  EXPECT_TRUE(staged.Staged(folder.File("links/dir.cnc")).empty());
  ASSERT_TRUE(platform::WriteFileAtomically(file, "new"));
  ASSERT_TRUE(staged.MovedIntoPlace());
  EXPECT_TRUE(fs::is_symlink(folder.File("links/file.cnc")));
  EXPECT_EQ(Bytes(real), "new");
  EXPECT_EQ(Listing(folder.File("real")).size(), 1u);
}

// Each form of hidden name, as made and as runs of earlier versions left
// them on disk, is recognised with its tag and the name of its file; names
// of no form are not. A name too long to carry its tag is hashed, and a set
// hashes the names of all its files or of none.
TEST(StagedFilesTest, HiddenNamesAreMadeAndRecognised) {
  const THiddenForm index{true, 7};
  const THiddenForm marked{true, 7, "4242-17"};
  // "." + 220 + ".cvnew~" + the longest mark + ".markup" is 256 bytes
  const std::string hashed_stem(220, 'k');
  struct Case {
    std::string target;
    THiddenTag tag;
    THiddenForm form;
    std::string hidden;  // the name made, "" when it is hashed
    std::string recognised_name;
  };
  const Case cases[] = {
      {"/d/a.cnc", THiddenTag::kNew, {}, "/d/.a.cnc.cvnew~", "a.cnc"},
      {"/d/a.cnc", THiddenTag::kOld, {}, "/d/.a.cnc.cvold~", "a.cnc"},
      {"/d/a.cnc", THiddenTag::kSave, {}, "/d/.a.cnc.cvsave~", "a.cnc"},
      {"b.txt", THiddenTag::kNew, {}, ".b.txt.cvnew~", "b.txt"},
      {"/d/a.cnc", THiddenTag::kNew, {false, 0, "4242-17"}, "/d/.a.cnc.cvnew~4242-17", "a.cnc"},
      {"/d/a.cnc", THiddenTag::kOld, {false, 0, "4242-17"}, "/d/.a.cnc.cvold~4242-17", "a.cnc"},
      {"/d/" + std::string(240, 's'), THiddenTag::kNew, {false, 0, "4242-17"}, "", ""},
      {"/d/kjv", THiddenTag::kLock, {}, "/d/.kjv.cvlock~", "kjv"},
      {"/d/kjv", THiddenTag::kRun, {false, 0, "4242-17"}, "/d/.kjv.cvrun~4242-17", "kjv"},
      {"/d/" + std::string(240, 's'), THiddenTag::kRun, {false, 0, "4242-17"}, "", ""},
      {"/d/" + std::string(250, 's'), THiddenTag::kLock, {}, "", ""},
      {"/d/kjv.tokens", THiddenTag::kNew, index, "/d/.kjv.cvnew~.tokens", "kjv.tokens"},
      {"/d/kjv.markup", THiddenTag::kOld, index, "/d/.kjv.cvold~.markup", "kjv.markup"},
      {"/d/noext", THiddenTag::kOld, index, "/d/.noext.cvold~", "noext"},
      {"/d/.hidden", THiddenTag::kOld, index, "/d/..hidden.cvold~", ".hidden"},
      {"/d/" + hashed_stem.substr(1) + ".tokens", THiddenTag::kNew, index,
       "/d/." + hashed_stem.substr(1) + ".cvnew~.tokens", hashed_stem.substr(1) + ".tokens"},
      {"/d/kjv.tokens", THiddenTag::kNew, marked, "/d/.kjv.cvnew~4242-17.tokens", "kjv.tokens"},
      {"/d/kjv.markup", THiddenTag::kOld, marked, "/d/.kjv.cvold~4242-17.markup", "kjv.markup"},
      {"/d/.hidden", THiddenTag::kOld, marked, "/d/..hidden.cvold~4242-17", ".hidden"},
      {"/d/" + hashed_stem.substr(1) + ".tokens", THiddenTag::kNew, marked,
       "/d/." + hashed_stem.substr(1) + ".cvnew~4242-17.tokens", hashed_stem.substr(1) + ".tokens"},
      {"/d/" + hashed_stem + ".tokens", THiddenTag::kNew, marked, "", ""},
      {"/d/" + hashed_stem + ".tokens", THiddenTag::kNew, index, "", ""},
      {"/d/" + hashed_stem + ".types", THiddenTag::kOld, index, "", ""},
      {"/d/" + std::string(250, 's'), THiddenTag::kNew, {}, "", ""},
      {"/d/" + std::string(250, 's'), THiddenTag::kSave, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden.empty() ? c.target.substr(0, 20) + "... (hashed)" : c.hidden);
    const std::string made = HiddenNameOf(c.target, c.tag, c.form);
    const std::string name = fs::path(made).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(c.target).parent_path());
    if (!c.hidden.empty()) {
      EXPECT_EQ(made, c.hidden);
    }
    cv_test::TLeftover left;
    ASSERT_TRUE(cv_test::IsLeftover(name, &left)) << name;
    EXPECT_EQ(left.tag, c.tag);
    if (!c.recognised_name.empty()) {
      EXPECT_EQ(left.name, c.recognised_name);
    }
    // A hashed name: the hash of the name without extension, the same for
    // every file of a set.
    if (c.hidden.empty()) {
      EXPECT_EQ(left.name.substr(0, 16).find_first_not_of("0123456789abcdef"), std::string::npos);
    }
  }
  EXPECT_EQ(fs::path(HiddenNameOf("/d/" + hashed_stem + ".tokens", THiddenTag::kNew, index)).stem(),
            fs::path(HiddenNameOf("/d/" + hashed_stem + ".stats", THiddenTag::kNew, index)).stem());
  // A mark does not change whether a set's name is hashed, nor its hash.
  EXPECT_EQ(HiddenNameOf("/d/" + hashed_stem + ".stats", THiddenTag::kNew, marked),
            HiddenNameOf("/d/" + hashed_stem + ".stats", THiddenTag::kNew, index).substr(0, 3 + 1 + 16 + 7) +
                "4242-17.stats");
  // A set's files are built under names of their own, also when the names
  // are extensions alone.
  for (const std::string& stem : std::vector<std::string>{"/d/kjv", "/d/", "/d/" + hashed_stem}) {
    TFileSetMove move;
    ASSERT_TRUE(move.Of({stem + ".tokens", stem + ".types", stem + ".stats", stem + ".markup"}, 7,
                        [](const std::vector<std::string>&) { return true; }));
    EXPECT_EQ(std::set<std::string>(move.Built().begin(), move.Built().end()).size(), 4u) << stem;
    for (const std::string& built : move.Built())
      EXPECT_TRUE(cv_test::IsLeftover(fs::path(built).filename().string()));
    // Another move of the same set builds under other names.
    TFileSetMove other;
    ASSERT_TRUE(other.Of({stem + ".tokens", stem + ".types", stem + ".stats", stem + ".markup"}, 7,
                         [](const std::vector<std::string>&) { return true; }));
    for (const std::string& built : other.Built())
      EXPECT_EQ(std::count(move.Built().begin(), move.Built().end(), built), 0) << built;
    EXPECT_EQ(other.LockFile(), move.LockFile());
    cv_test::TLeftover lock;
    EXPECT_TRUE(cv_test::IsLeftover(fs::path(move.LockFile()).filename().string(), &lock) &&
                lock.tag == THiddenTag::kLock)
        << move.LockFile();
    EXPECT_EQ(fs::path(move.LockFile()).parent_path(), "/d");
    // Each run has a run file of its own beside the lock.
    cv_test::TLeftover run;
    EXPECT_TRUE(cv_test::IsLeftover(fs::path(move.RunFile()).filename().string(), &run) &&
                run.tag == THiddenTag::kRun)
        << move.RunFile();
    EXPECT_NE(other.RunFile(), move.RunFile());
    EXPECT_EQ(fs::path(move.RunFile()).parent_path(), "/d");
  }
  // Names as runs of earlier versions left them.
  for (const char* name : {".kjv.cvnew~.tokens", ".kjv.cvold~.types", ".0123456789abcdef.cvnew~.markup",
                           ".kjv.cvnew~12-3.tokens", "..hidden.cvold~12-3", ".a.cnc.cvnew~", ".a.cnc.cvold~",
                           ".a.cnc.cvsave~", ".cvsave-0123456789abcdef~"})
    EXPECT_TRUE(cv_test::IsLeftover(name)) << name;
  for (const char* name : {"kjv.tokens", ".bashrc", "a.cvnew~", ".cvnew~", ".a.cvnew~x", ".a.cvold~.b.c",
                           ".kjv.cvnew~12x.tokens", ".kjv.cvnew~12-3.tokens.x", ".a.cvold~.", ".cvsave-0123~",
                           "kjv.tokens.bak", ".cvsave~", ".kjv.cvrun~", ".kjv.cvrun~12x", "kjv.cvrun~1-2"})
    EXPECT_FALSE(cv_test::IsLeftover(name)) << name;
}

// A set of four files moved as one over names of an older set with a
// backup of its own. Each file's bytes name its build; a set reads when its
// first two files are of one build.
struct SetFixture {
  cv_test::TempFolder folder{"file_set_move"};
  std::vector<std::string> names;
  static constexpr const char* kExtensions[] = {".tokens", ".types", ".stats", ".markup"};
  // Read through the platform's calls, so that a run can be paused at each
  // opening of a file it reads.
  static std::string BytesRead(const std::string& path) {
    const int fd = platform::CurrentEnv().OpenToRead(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes(4096, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  static bool Reads(const std::vector<std::string>& files) {
    const std::string a = BytesRead(files[0]), b = BytesRead(files[1]);
    return !files[0].empty() && !files[1].empty() && a.starts_with("build ") &&
           a.substr(0, 8) == b.substr(0, 8);
  }
  // Writes build `b`'s files under the names + `suffix`; a build "X?" does
  // not read.
  void Write(const std::string& b, const std::vector<std::string>& to) const {
    for (size_t i = 0; i < to.size(); ++i)
      ASSERT_TRUE(platform::WriteFileAtomically(to[i], (b.back() == '?' ? "junk " : "build ") +
                                                           b.substr(0, 1) + " " + kExtensions[i] +
                                                           std::string(100, 'x')));
  }
  std::vector<std::string> With(const std::string& suffix) const {
    std::vector<std::string> v;
    for (const std::string& n : names) v.push_back(n + suffix);
    return v;
  }
  // The build a set of files is of: "" for one of no build, "mixed" for
  // files of several.
  static std::string BuildOf(const std::vector<std::string>& files) {
    std::set<std::string> builds;
    for (const std::string& f : files) builds.insert(fs::exists(f) ? Bytes(f).substr(0, 7) : "none");
    return builds.size() == 1 ? *builds.begin() : "mixed";
  }
  SetFixture() {
    for (const char* ext : kExtensions) names.push_back(folder.File(std::string("kjv") + ext));
  }
};

// A set's move killed just before each of its links and renames (older
// files set aside, new ones moved in, the older ones made the backup), with
// an older set that reads and with one that does not: every name holds its
// older file or the whole new one. Once the cut-short move is finished, as
// a reader does before it opens the set, the names hold one build and the
// backup another: the new set with the older as its backup (or the older
// backup kept, where the older set does not read), or, when the move had
// not begun, all as before. Nothing hidden is left once the next run has
// cleared the killed one's files (its run file among them).
TEST(StagedFilesTest, AKilledSetMoveIsFinishedIntoOneBuildAndItsBackup) {
  for (const bool older_reads : {true, false}) {
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(older_reads ? "older set reads" : "older set does not read") +
                   ", killed before call " + std::to_string(n));
      SetFixture f;
      f.Write(older_reads ? "B" : "B?", f.names);
      f.Write("A", f.With(".bak"));
      TFileSetMove move;
      ASSERT_TRUE(move.Of(f.names, 7, SetFixture::Reads));
      f.Write("C", move.Built());
      const bool killed = KilledBeforeCall(
          n, [] {}, [&] { return move.MovedIntoPlace(); });
      if (!killed) {
        EXPECT_GT(n, older_reads ? 12 : 8) << "four links and four renames, and four backups made";
      }
      const std::string older = older_reads ? "build B" : "junk B ";
      for (const std::string& name : f.names) {
        const std::string b = Bytes(name).substr(0, 7);
        EXPECT_TRUE(b == "build C" || b == older) << name;
      }
      ASSERT_TRUE(move.HeldForReading(std::chrono::seconds(10)));
      move.Release();
      const std::string now = SetFixture::BuildOf(f.names), backup = SetFixture::BuildOf(f.With(".bak"));
      EXPECT_TRUE(now == "build C" || now == older) << now;
      EXPECT_EQ(backup, now == older ? "build A" : (older_reads ? older : "build A"));
      // The next run clears what the killed one left.
      TFileSetMove next;
      ASSERT_TRUE(next.Of(f.names, 7, SetFixture::Reads) && next.StartRun(nullptr));
      next.Release();
      for (const auto& [name, e] : Listing(f.folder.path()))
        EXPECT_FALSE(cv_test::IsLeftoverWithData(name)) << name;
      if (::testing::Test::HasFailure() || !killed) break;
    }
  }
}

// A set whose files do not read as one build is never moved in: a run's
// built files that do not read move nothing (the move answers false and
// its files go), and a move killed after each of its first steps, whose
// built files left were damaged afterwards, is undone by the reader that
// finds it instead of finished. Either way the older set and its backup
// stay as they were, with nothing hidden left.
TEST(StagedFilesTest, ASetThatDoesNotReadIsNeverMovedIn) {
  for (const int64_t killed_at : {0, 2, 3, 4}) {
    SCOPED_TRACE(killed_at == 0 ? std::string("the run's own move")
                                : "killed before call " + std::to_string(killed_at));
    SetFixture f;
    f.Write("B", f.names);
    f.Write("A", f.With(".bak"));
    TFileSetMove move;
    ASSERT_TRUE(move.Of(f.names, 7, SetFixture::Reads));
    if (killed_at == 0) {
      f.Write("C?", move.Built());
      EXPECT_FALSE(move.MovedIntoPlace());
    } else {
      f.Write("C", move.Built());
      ASSERT_TRUE(KilledBeforeCall(
          killed_at, [] {}, [&] { return move.MovedIntoPlace(); }));
      // The types file, not yet moved in, damaged.
      ASSERT_TRUE(fs::exists(move.Built()[1]));
      f.Write("C?", {move.Built()[1]});
      ASSERT_TRUE(move.HeldForReading(std::chrono::seconds(10)));
      move.Release();
    }
    EXPECT_EQ(SetFixture::BuildOf(f.names), "build B");
    EXPECT_EQ(SetFixture::BuildOf(f.With(".bak")), "build A");
    for (const auto& [name, e] : Listing(f.folder.path()))
      EXPECT_FALSE(cv_test::IsLeftoverWithData(name)) << name;
    if (::testing::Test::HasFailure()) break;
  }
}

// A run of the set in a child process: its run started, build `b` written
// and moved in. 0 when it moved, 1 when the move failed, 2 when the run was
// not had.
int RunOfTheSet(const SetFixture& f, const std::string& b) {
  TFileSetMove run;
  if (!run.Of(f.names, 7, SetFixture::Reads) || !run.StartRun(nullptr)) return 2;
  // A save that fails (its folder moved away, its file removed) fails the
  // move that follows.
  for (size_t i = 0; i < run.Built().size(); ++i)
    platform::WriteFileAtomically(run.Built()[i],
                                  "build " + b + " " + SetFixture::kExtensions[i] + std::string(100, 'x'));
  return run.MovedIntoPlace() ? 0 : 1;
}

// A reader in a child process: what it read with the set held, 10 + the
// build letter ('B', 'C', ...); 1 for files of no build or several, 2 when
// the set was not had.
int ReaderOfTheSet(const SetFixture& f) {
  TFileSetMove reader;
  if (!reader.Of(f.names, 7, SetFixture::Reads) || !reader.HeldForReading(std::chrono::seconds(20))) return 2;
  const std::string b = SetFixture::BuildOf(f.names);
  return b.starts_with("build ") ? 10 + b[6] - 'A' : 1;
}

// A run paused just before each change of a name in it (its build's saves,
// the older files set aside, the new ones moved in, the backup) while
// another process reads the set: the reader reads the older set while the
// run builds, and waits while the move is under way and then reads the new
// one, never moving the run's files; the run's move succeeds and leaves
// the new set with the older as its backup.
TEST(StagedFilesTest, AReaderNeverFinishesTheMoveOfALiveRun) {
  int waited = 0;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("paused before name change " + std::to_string(n));
    SetFixture f;
    f.Write("B", f.names);
    f.Write("A", f.With(".bak"));
    cv_test::PausedProcess run(n, [&] { return RunOfTheSet(f, "C"); });
    if (!run.Paused()) {
      EXPECT_EQ(run.Wait(), 0);
      EXPECT_GT(n, 12) << "four saves, four links, four renames and four backups made";
      EXPECT_GT(waited, 0) << "no pause fell in the move";
      break;
    }
    // The reader reads while the run stands still, or waits for it.
    cv_test::WatchedProcess reader([&] { return ReaderOfTheSet(f); });
    const bool waits = reader.Waits();
    run.Resume();
    EXPECT_EQ(run.Wait(), 0) << "the run's move failed";
    // The older set, or, when it waited for the move under way, the new.
    EXPECT_EQ(reader.Wait(), 10 + (waits ? 'C' : 'B') - 'A');
    waited += waits;
    EXPECT_EQ(SetFixture::BuildOf(f.names), "build C");
    EXPECT_EQ(SetFixture::BuildOf(f.With(".bak")), "build B");
    for (const auto& [name, e] : Listing(f.folder.path()))
      EXPECT_FALSE(cv_test::IsLeftoverWithData(name)) << name;
    if (::testing::Test::HasFailure()) break;
  }
}

// A move killed after its first file was set aside, finished by a reader
// that is paused just before each change of a name in the finish, while a
// new run of the set starts: the new run waits until the finish is done,
// so the names end with the new run's set and the killed run's as its
// backup.
TEST(StagedFilesTest, ANewRunWaitsForTheFinishOfAKilledMove) {
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("finish paused before name change " + std::to_string(n));
    SetFixture f;
    f.Write("B", f.names);
    f.Write("A", f.With(".bak"));
    {
      TFileSetMove killed;
      ASSERT_TRUE(killed.Of(f.names, 7, SetFixture::Reads));
      f.Write("C", killed.Built());
      ASSERT_TRUE(KilledBeforeCall(
          2, [] {}, [&] { return killed.MovedIntoPlace(); }));
    }
    cv_test::PausedProcess finish(n, [&] { return ReaderOfTheSet(f); });
    if (!finish.Paused()) {
      EXPECT_EQ(finish.Wait(), 10 + 'C' - 'A');
      EXPECT_GT(n, 10) << "three links, four renames and four backups made";
      break;
    }
    cv_test::WatchedProcess next([&] { return RunOfTheSet(f, "D"); });
    EXPECT_TRUE(next.Waits()) << "a run went on while a finish was under way";
    finish.Resume();
    EXPECT_EQ(finish.Wait(), 10 + 'C' - 'A');
    EXPECT_EQ(next.Wait(), 0);
    EXPECT_EQ(SetFixture::BuildOf(f.names), "build D");
    EXPECT_EQ(SetFixture::BuildOf(f.With(".bak")), "build C");
    for (const auto& [name, e] : Listing(f.folder.path()))
      EXPECT_FALSE(cv_test::IsLeftoverWithData(name)) << name;
    if (::testing::Test::HasFailure()) break;
  }
}

// What a run of the table below meets where it is paused.
enum class RunFault { kLockFileRemoved, kBuiltFilesRemoved, kFolderRenamed };
// In what order a second run and an opener come: the second run (to its end
// where it does not wait for the paused one) and then the opener, before the
// paused run goes on; the paused run first; or the opener alone.
enum class Comers { kSecondRunFirst, kPausedRunFirst, kOpenerAlone };

// The builds at the names and at ".bak" after the runs that answered true,
// in the order they moved, starting from build B with A as its backup.
std::pair<std::string, std::string> AfterRuns(const std::string& moved) {
  std::string names = "build B", backup = "build A";
  for (const char b : moved) {
    backup = names;
    names = std::string("build ") + b;
  }
  return {names, backup};
}

// Whether a run of the set lives or has ended is asked of the run itself.
// A run (of build C over B, with A as its backup) paused before each of its
// steps (each file it opens to read, each rename, link and removal of its
// build and its move); there the set's lock file is removed, or its own
// built files are, or the folder is moved away; then a second run (of D)
// and an opener come in three orders, and the paused run goes on, or is
// killed instead. Once a next run has cleared what ended runs left: every
// run that answered true has its build at the names and the set the names
// held before it at ".bak", in the order they moved; a run that answered
// false changed neither; every opening read one whole build (or none where
// the folder was gone); and nothing hidden is left. Steps times three faults
// times three orders, for a run let go and for a run killed.
class RunsAskedOfTheRunTest : public ::testing::TestWithParam<std::tuple<RunFault, Comers, bool>> {};

TEST_P(RunsAskedOfTheRunTest, AtEachStepOfARunEveryAnswerMatchesTheNames) {
  const auto [fault, comers, killed] = GetParam();
  const auto steps = cv_test::Steps::kNameChangesAndReads;
  int cells = 0;
  std::set<std::string> seen_opened;
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE("paused before step " + std::to_string(n));
    SetFixture f;
    f.Write("B", f.names);
    f.Write("A", f.With(".bak"));
    const fs::path dir = f.folder.path(), moved_away = dir.string() + ".moved";
    cv_test::PausedProcess run(
        n, [&] { return RunOfTheSet(f, "C"); }, steps);
    if (!run.Paused()) {
      EXPECT_EQ(run.Wait(), 0);
      EXPECT_GT(n, 20) << "four saves, reads, four links, four renames and four backups";
      break;
    }
    ++cells;
    switch (fault) {
      case RunFault::kLockFileRemoved:
        fs::remove(dir / ".kjv.cvlock~");
        break;
      case RunFault::kBuiltFilesRemoved:
        for (const auto& e : fs::directory_iterator(dir)) {
          const std::string name = e.path().filename().string();
          if (name.starts_with(".kjv.cvnew~") || name.starts_with("..kjv.cvnew~")) fs::remove(e.path());
        }
        break;
      case RunFault::kFolderRenamed:
        fs::rename(dir, moved_away);
        break;
    }
    bool gone_on = false;
    auto let_go = [&] {
      if (gone_on) return;
      gone_on = true;
      if (killed)
        run.Kill();
      else
        run.Resume();
    };
    // The reader's answer: 10 + its build, or 3 for no names at all.
    auto opener = [&] {
      return [&f] {
        const int read = ReaderOfTheSet(f);
        return read == 1 && SetFixture::BuildOf(f.names) == "none" ? 3 : read;
      };
    };
    int second = -1, opened = -1;
    bool second_waited = false;
    if (comers == Comers::kPausedRunFirst) {
      let_go();
      run.Wait();
    }
    if (comers != Comers::kOpenerAlone) {
      cv_test::WatchedProcess next([&] { return RunOfTheSet(f, "D"); });
      second_waited = next.Waits();
      if (second_waited && comers == Comers::kSecondRunFirst) let_go();
      second = next.Wait();
    }
    {
      cv_test::WatchedProcess reader(opener());
      if (reader.Waits()) let_go();
      opened = reader.Wait();
    }
    let_go();
    const int first = run.Wait();
    if (fault == RunFault::kFolderRenamed) fs::rename(moved_away, dir);
    EXPECT_TRUE(killed ? first == -1 : (first == 0 || first == 1)) << first;
    EXPECT_TRUE(second == -1 || second == 0 || second == 1 ||
                (second == 2 && fault == RunFault::kFolderRenamed))
        << second;
    EXPECT_TRUE((opened >= 10 && opened <= 13) || opened == 2 ||
                (opened == 3 && fault == RunFault::kFolderRenamed))
        << "the opener read " << opened;
    seen_opened.insert(std::to_string(opened));
    // A next run clears what ended runs left.
    {
      TFileSetMove next;
      ASSERT_TRUE(next.Of(f.names, 7, SetFixture::Reads) && next.StartRun(nullptr));
    }
    const auto now = std::make_pair(SetFixture::BuildOf(f.names), SetFixture::BuildOf(f.With(".bak")));
    // The runs that answered true in the order they moved: the second
    // first only where it ended before the paused run went on.
    std::string moved;
    const bool second_before = comers == Comers::kSecondRunFirst && !second_waited;
    if (second == 0 && second_before) moved += 'D';
    if (first == 0) moved += 'C';
    if (second == 0 && !second_before) moved += 'D';
    if (killed) {
      // A move cut short by the kill is finished by whoever comes next
      // (before the second run's: that one waited for it).
      std::string with_killed = "C" + moved;
      EXPECT_TRUE(now == AfterRuns(moved) || now == AfterRuns(with_killed))
          << now.first << " / " << now.second << " after " << moved;
    } else {
      EXPECT_EQ(now, AfterRuns(moved)) << "after " << moved;
    }
    for (const auto& [name, e] : Listing(f.folder.path()))
      EXPECT_FALSE(cv_test::IsLeftoverWithData(name)) << name;
    if (::testing::Test::HasFailure()) return;
  }
  std::string opened;
  for (const std::string& o : seen_opened) opened += o + " ";
  std::printf("%d cells; openers answered %s\n", cells, opened.c_str());
}

INSTANTIATE_TEST_SUITE_P(EachFaultLetGoOrKilled, RunsAskedOfTheRunTest,
                         ::testing::Combine(::testing::Values(RunFault::kLockFileRemoved,
                                                              RunFault::kBuiltFilesRemoved,
                                                              RunFault::kFolderRenamed),
                                            ::testing::Values(Comers::kSecondRunFirst,
                                                              Comers::kPausedRunFirst, Comers::kOpenerAlone),
                                            ::testing::Bool()));

// What a next run of a set clears beside it: the files of runs that have
// ended (their run file's lock taken) and unmarked ones of earlier versions;
// never a live run's (one paused in its build, the set's lock file removed
// meanwhile so that nothing else keeps the next run out), nor a run's whose
// run file is gone (its life cannot be asked), nor names of a build's form
// with another mark that are no run's.
TEST(StagedFilesTest, ANextRunClearsOnlyWhatEndedRunsLeft) {
  SetFixture f;
  f.Write("B", f.names);
  cv_test::PausedProcess live(2, [&] { return RunOfTheSet(f, "C"); });
  ASSERT_TRUE(live.Paused());
  ASSERT_TRUE(fs::remove(f.folder.File(".kjv.cvlock~")));
  const auto live_files = Listing(f.folder.path());
  // An ended run's built files, a set-aside file and run file; another's
  // without its run file; an earlier version's; look-alikes.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child) + "-7", orphan = std::to_string(child) + "-8";
  const std::vector<std::string> cleared = {".kjv.cvnew~" + ended + ".tokens",
                                            ".kjv.cvnew~" + ended + ".types",
                                            "..kjv.cvnew~" + ended + ".stats.cvsave~",
                                            ".kjv.cvrun~" + ended,
                                            ".kjv.cvnew~.tokens",
                                            ".kjv.cvnew~.markup"};
  const std::vector<std::string> kept = {
      ".kjv.cvnew~" + orphan + ".tokens",  ".kjv.cvnew~" + orphan + ".types",
      ".kjv.cvnew~" + ended + "x.tokens",  ".kjv.cvnew~x" + ended + ".types",
      ".kjv.cvnew~" + ended + ".tokens.1", ".kjv.cvrun~" + ended + "x",
      ".kjv.cvnew~" + ended + ".txt"};
  for (const std::string& name : cleared) f.folder.Write(name, "left");
  for (const std::string& name : kept) f.folder.Write(name, "not a run's");
  {
    TFileSetMove next;
    ASSERT_TRUE(next.Of(f.names, 7, SetFixture::Reads) && next.StartRun(nullptr));
    for (const std::string& name : cleared) EXPECT_FALSE(fs::exists(f.folder.File(name))) << name;
    for (const std::string& name : kept) EXPECT_EQ(Bytes(f.folder.File(name)), "not a run's") << name;
    const auto now = Listing(f.folder.path());
    for (const auto& [name, e] : live_files)
      EXPECT_TRUE(now.count(name) && now.at(name) == e) << "a live run's file was touched: " << name;
  }
  live.Resume();
  EXPECT_EQ(live.Wait(), 0);
  EXPECT_EQ(SetFixture::BuildOf(f.names), "build C");
}

// Runs of one set take turns: a run that waits while another runs goes
// before that one's next run.
TEST(StagedFilesTest, WaitingRunsTakeTurns) {
  SetFixture f;
  f.Write("B", f.names);
  const std::string order = f.folder.File("order");
  auto runs = [&](char who, int count) {
    for (int i = 0; i < count; ++i) {
      TFileSetMove run;
      if (!run.Of(f.names, 7, SetFixture::Reads) || !run.StartRun(nullptr)) return 2;
      platform::AppendToExistingFile(order, std::string(1, who));
      // A build takes a while: longer than a waiting run's pause between
      // its tries.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      f.Write(std::string(1, who), run.Built());
      if (!run.MovedIntoPlace()) return 1;
    }
    return 0;
  };
  ASSERT_TRUE(platform::WriteFileAtomically(order, ""));
  // The first run pauses in its build's saves, the second comes meanwhile.
  cv_test::PausedProcess first(2, [&] { return runs('C', 3); });
  ASSERT_TRUE(first.Paused());
  cv_test::WatchedProcess second([&] { return runs('D', 2); });
  ASSERT_TRUE(second.Waits());
  first.Resume();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(Bytes(order), "CDCDC");
}

// Two runs staging the same names at once (two processes saving into one
// folder, or a run of this one and a run after it) each write and move
// their own files: neither removes nor moves the other's, each name ends
// whole with the files of the run that moved last, and nothing is left.
// What a run of an ended process left is cleared by the next staging of the
// name; what a live process's run has staged is not touched.
TEST(StagedFilesTest, RunsStagingOneNameAtOnceKeepTheirOwnFiles) {
  Fixture f;
  std::map<std::string, std::string> second_bytes;
  for (const std::string& t : f.targets) second_bytes[t] = "second " + t + std::string(500, 's');
  {
    TStagedFiles first, second;
    std::vector<std::string> first_files;
    for (const std::string& t : f.targets) {
      first_files.push_back(first.Staged(t));
      ASSERT_FALSE(first_files.back().empty());
      // The second run stages the name while the first writes its file.
      const std::string other = second.Staged(t);
      ASSERT_FALSE(other.empty());
      EXPECT_NE(other, first_files.back());
      ASSERT_TRUE(platform::WriteFileAtomically(other, second_bytes.at(t)));
    }
    for (size_t i = 0; i < f.targets.size(); ++i)
      ASSERT_TRUE(platform::WriteFileAtomically(first_files[i], f.new_bytes.at(f.targets[i])));
    ASSERT_TRUE(second.MovedIntoPlace());
    for (const std::string& t : f.targets) EXPECT_EQ(Bytes(t), second_bytes.at(t)) << t;
    ASSERT_TRUE(first.MovedIntoPlace());
    for (const std::string& t : f.targets) EXPECT_EQ(Bytes(t), f.new_bytes.at(t)) << t;
  }
  EXPECT_EQ(Listing(f.folder.path()).size(), f.targets.size()) << "a hidden file is left";

  // Names a run of an ended process left, and a live process's (the
  // parent of this one's, which outlives the test).
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = std::to_string(child) + "-1", live = std::to_string(::getppid()) + "-1";
  // A mark whose process number is beyond any number: nobody's to clear,
  // and no reason to fail the save.
  const std::string beyond = "9999999999999999999-1";
  // Names of the form with another mark, which no run makes: not a run's.
  const std::vector<std::string> look_alikes = {ended + "x", ended + ".bak", "x" + ended, "-" + ended};
  const std::string& t = f.targets[0];
  // A save into a new file cut short leaves its temporary file too.
  const auto with_save = [](const std::string& staged) {
    return std::vector<std::string>{staged, platform::SaveTempNameFor(staged)};
  };
  for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
    for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, ended})))
      ASSERT_TRUE(platform::WriteFileAtomically(file, "left"));
    for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, live})))
      ASSERT_TRUE(platform::WriteFileAtomically(file, "live"));
    for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, beyond})))
      ASSERT_TRUE(platform::WriteFileAtomically(file, "beyond"));
    for (const std::string& mark : look_alikes)
      ASSERT_TRUE(platform::WriteFileAtomically(HiddenNameOf(t, tag, {false, 0, mark}), "look-alike"));
    for (const std::string& file : with_save(HiddenNameOf(t, tag)))
      ASSERT_TRUE(platform::WriteFileAtomically(file, "earlier version"));
  }
  {
    TStagedFiles next;
    ASSERT_FALSE(next.Staged(t).empty());
    for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
      for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, ended})))
        EXPECT_FALSE(fs::exists(file)) << file;
      for (const std::string& file : with_save(HiddenNameOf(t, tag))) EXPECT_FALSE(fs::exists(file)) << file;
      for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, live})))
        EXPECT_EQ(Bytes(file), "live") << "a live run's file was touched: " << file;
      for (const std::string& file : with_save(HiddenNameOf(t, tag, {false, 0, beyond})))
        EXPECT_EQ(Bytes(file), "beyond") << file;
      for (const std::string& mark : look_alikes)
        EXPECT_EQ(Bytes(HiddenNameOf(t, tag, {false, 0, mark})), "look-alike") << mark;
    }
  }
}

// Files staged and never moved are removed.
TEST(StagedFilesTest, StagedFilesNotMovedAreRemoved) {
  Fixture f;
  const auto before = Listing(f.folder.path());
  {
    TStagedFiles staged;
    f.Stage(staged);
    EXPECT_EQ(Listing(f.folder.path()).size(), before.size() + f.targets.size());
  }
  EXPECT_EQ(Listing(f.folder.path()), before);
}

}  // namespace
}  // namespace cv
