// Files that move into place together, and the hidden names they wait
// under beside the files they are to become.
//
// Files that one run makes together (one concordance per search word, one
// list per text): each is written under a hidden name beside the file it is
// to become, and all move into place at once when every one is made, so a
// run that fails or is stopped leaves every file as it was (TStagedFiles).
// A set built whole before it moves, such as an index's files, moves the
// same way and keeps its older files as the backup (TFileSetMove).
//
// A move is safe against a kill at any moment: each name holds either its
// earlier file or the whole new one. The earlier file is first given a
// second, hidden name (a hard link, or a copy where the file system has
// none), then the new file is renamed over the name in one step; a move that
// fails puts every earlier file back from its hidden name (and takes away
// the new files of names that held none). What a killed run left beside a
// target (its new file, the earlier file's second name) is removed when the
// next run stages the same target; a set's move that a kill cut short is
// finished by the next run of the set or by a reader before it opens it.
//
// Several processes may work on one set: a run that builds and moves it
// and readers that open it. Each run of a set holds a lock of its own (its
// run file, below) from its start to its end, which the kernel lets go when
// its process ends however it ends: whether a run is alive is asked of that
// lock, and nothing of a run (its built files, its older files set aside,
// its run file) is touched by another unless that one can take the run's
// lock. A set's shared lock file orders the runs and the readers (runs take
// turns; a reader never opens the names while a move is under way), but
// anyone may remove it, so no one infers from it that another is gone.
//
// The hidden names, beside the target (HiddenNameOf makes them):
//   ".<name>.cvnew~<run>"  a new file staged for <name> by the run marked
//                          <run> ("<pid>-<n>"), so that no two runs ever
//                          write under one name (earlier versions: no mark)
//   ".<name>.cvold~<run>"  the older file of <name> while a move is under way
//   ".<stem>.cvnew~<run><ext>"  the same two for a set's files, the tag before
//   ".<stem>.cvold~<run><ext>"  the target's extension (readers go by it)
//   ".<stem>.cvlock~"      the lock of a set's runs and names (never removed:
//                          it holds no data)
//   ".<stem>.cvrun~<run>"  a set's run's own lock, held by the run marked
//                          <run> while it lives (or by one who changes the
//                          names while it does); its one byte, when there,
//                          counts the names its move has done, or says that
//                          its move failed and is to be undone
//   ".<name>.cvsave~"      a whole-file save's temporary file (platform/files.h)
// A name too long to carry its tag (and a run's mark of the longest form) is
// replaced by 16 hex digits of its hash (".cvsave-<hash>~" for a save).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FileLocks;
}
namespace rt {
class TLockFile;
}

namespace cv {

enum class THiddenTag : uint8_t { kNew, kOld, kSave, kLock, kRun };
// The tags of the hidden names, and the length of the hash that stands for
// a name too long to carry one.
inline constexpr std::string_view kNewTag = ".cvnew~";
inline constexpr std::string_view kOldTag = ".cvold~";
inline constexpr std::string_view kLockTag = ".cvlock~";
inline constexpr std::string_view kRunTag = ".cvrun~";
inline constexpr size_t kHiddenHashDigits = 16;
// The longest mark of a run ("<pid>-<n>", decimal) a set's names carry.
inline constexpr size_t kRunMarkRoom = 21;

// Where the tag goes: after the whole name, or before the target's
// extension; a name hashed for its length then leaves room for an extension
// of `extension_room` bytes (the longest of its set), so that every file of
// a set is hashed or none is. A set's names carry the mark of their run
// after the tag, and are hashed or not whatever the mark.
struct THiddenForm {
  bool before_extension = false;
  size_t extension_room = 0;
  std::string_view run = {};
};

// The hidden name beside `target` (a path) for `tag`. A save's temporary
// name has one form only: `form` is not used for it; nor for a lock, whose
// `target` is the set's first file without its extension (as for a run
// file, which carries its run's mark).
std::string HiddenNameOf(const std::string& target, THiddenTag tag, THiddenForm form = {});

// One name of a set whose files move into place together: the new file
// under `staged` goes over `target`, whose older file first gets the second
// name `aside`.
struct TNameMove {
  std::string target, staged, aside;
};
// Moves each new file over its name, one name after the other, safe
// against a kill at any moment: the older file is given its second name
// before the new one is renamed over the name, and the new file takes the
// older one's permission bits. Every name must have its new file: a missing
// one fails the move. The older files stay under their second names for the
// caller to remove or keep; `had_older` tells which names had one. A failure
// puts every older file back, removes the new files of names that had none,
// and answers false.
bool MovedOverNames(const std::vector<TNameMove>& moves, std::vector<bool>& had_older);

class TStagedFiles {
 public:
  TStagedFiles();
  // Removes the staged files that were not moved into place.
  ~TStagedFiles() { Abandon(); }
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;

  // The hidden name to write the new file for `target` under: beside the
  // file a save of `target` replaces (through symbolic links, so the link
  // stays). Empty when no file can go there: links that loop, a link whose
  // file's folder is missing (a save never makes it), a folder, or a target
  // staged already.
  std::string Staged(const std::string& target);
  // Moves every staged file over its target as said above; false, with
  // every target as before, when a move fails.
  bool MovedIntoPlace();
  // Removes the staged files not moved into place (their names at once,
  // their data on a worker: platform::DiscardFile).
  void Abandon();
  size_t Count() const { return files_.size(); }

 private:
  // Removes what runs that were killed left beside `real`.
  void ClearLeftOvers(const std::string& real);

  std::string run_;  // the mark of this run's names: no other run's carry it
  std::vector<TNameMove> files_;
  std::set<std::string> targets_;                              // the targets of files_, to find one at once
  std::map<std::string, std::vector<std::string>> hidden_in_;  // a folder's hidden names, read once
};

// A set of files (an index's) built whole under hidden names and moved over
// its names as one. Each name goes where a save of it goes: a symbolic link
// is followed to the file it names, and the link stays. Each run of the set
// builds beside its first name's file under names of its own ("." + that
// file's name without extension + ".cvnew~" + the run's mark + each name's
// extension), every one of them (a set's build has all its files); each
// older file waits beside itself (".cvold~" and the run's mark before its
// extension) while the move is under way, and then becomes "<file>.bak"
// beside it, or goes when it does not read as a set and the backup there
// does (a backup that reads is never replaced by files that do not). What
// another run writes never reaches a run's names.
//
// The backup is made last name first, so that while it is under way the
// first two names of the older set still wait aside whole: whoever finishes
// a cut-short move decides about the backup as the ended run did.
//
// Each run holds its own run file's byte 0 alone from its start to its end,
// and byte 1 alone while it changes the names (its move; one who finishes
// another's move or changes the files in place holds a run file of its own
// the same way). A run whose run file's byte 0 can be taken has ended: its
// files are cleared, and a move it cut short is finished by whoever holds
// the names next when its run file's count of names done and the built
// files left make one whole build, or undone (as when its run file says its
// move failed); a run whose byte 0
// cannot be taken, or whose run file is not there, is left alone. Before it
// changes a name, a run takes its byte 1 and then looks for another's: while
// another run's byte 1 is held, or a live run has older files set aside, it
// lets its own go and waits, so two moves never mix whatever became of the
// set's lock file.
//
// The set's lock file (".<stem>.cvlock~" beside the first name's file) has
// locks on its bytes (rt::TLockFile): the run, held by a run from before its
// build until its end, so that two runs of the set take turns; the names,
// held alone by whoever changes the names and shared by readers while they
// open the files, so that a reader never sees a move half made; and a turn
// byte for each, held while waiting, so that waiting runs take turns and a
// move waits only for the readers there before it (staged_files.cpp has the
// order they are taken in). Every wait yields to the host and ends at a
// stop; a hold this process has already (a run started again from the
// host's yield) is not waited for: the second answers false at once.
class TFileSetMove {
 public:
  // Whether these files (in the order of the set's names) read as one whole
  // set.
  using TSetReads = std::function<bool(const std::vector<std::string>& files)>;
  // Asked while waiting for a lock: true gives the wait up.
  using TGiveUp = std::function<bool()>;

  TFileSetMove();
  ~TFileSetMove();
  TFileSetMove(const TFileSetMove&) = delete;
  TFileSetMove& operator=(const TFileSetMove&) = delete;

  // The move of the set `names`, whose extensions are at most
  // `extension_room` bytes long; false when a name's links loop or a name
  // is a folder.
  bool Of(const std::vector<std::string>& names, size_t extension_room, TSetReads reads);
  // The names the set is built under, in the order of its names.
  const std::vector<std::string>& Built() const { return built_; }
  // The files the set replaces (its names, links followed).
  const std::vector<std::string>& Targets() const { return target_; }
  const std::string& LockFile() const { return lock_; }
  // This run's own lock file (its run file).
  std::string RunFile() const;

  // Starts a run of the set: takes its run file, waits, its turn among the
  // runs waiting in this process or others, until no other run is under
  // way, then clears what ended runs left (finishing a move one cut short).
  // The run is held until Release or the end of this object. False when the
  // wait is given up or a lock file cannot be had.
  bool StartRun(const TGiveUp& give_up);
  // Moves the built set over its names, then the older files become the
  // backup or go; the names are held alone meanwhile. False, with every name
  // as before and this run's built files removed, when a built file is
  // missing or is not the one checked, the built files do not read as one
  // set, the folder is gone, a ".bak" name cannot take its older file (a
  // folder there), a step of the move fails, or the wait is given up (or
  // `give_up` answers true once the files are checked, before any name
  // changes); each but a stop with its reason in Failure(). A failed move whose
  // older files cannot be put back (its folder moved away meanwhile) leaves
  // its run file saying so, and whoever finds it there puts them back. The
  // run ends here: its run file goes.
  bool MovedIntoPlace(const TGiveUp& give_up = nullptr);
  // Why the last MovedIntoPlace answered false; empty when it moved, or
  // ended at a stop or a wait given up.
  const std::string& Failure() const { return failure_; }
  // A reader's hold on the names, shared with other readers, until Release
  // or the end of this object, so that no move begins while it opens the
  // files; a move that an ended run cut short is finished first. False when
  // a move under way (or the readers' turn) is not had within `most` or the
  // wait is given up. Where no lock file can be had (a folder this user
  // cannot write, where no move of this user's can be under way either) the
  // files are read as they are.
  bool HeldForReading(std::chrono::milliseconds most, const TGiveUp& give_up = nullptr);
  // A hold on the names alone, until Release or the end of this object, for
  // one who changes the files in place; a move that an ended run cut short
  // is finished first. False when the names are not had within `most` or
  // the wait is given up; true without a hold where no lock file can be had
  // or locked alone (as for a reader).
  bool HeldForChanging(std::chrono::milliseconds most, const TGiveUp& give_up = nullptr);
  // Lets every lock of this object go (this run's built files, if any are
  // left, go first, and then its run file).
  void Release();
  // Whether the last StartRun, MovedIntoPlace or hold answered false because
  // this process holds the set already (another opening of its lock file).
  bool HeldHere() const { return held_here_; }

  // Removes this run's built files there are (a failed or stopped build's):
  // their names at once, their data on a worker (platform::DiscardFile).
  void RemoveBuilt() const;

 private:
  // The hidden names of one run of the set.
  struct TRunNames {
    std::string run;
    std::vector<std::string> built, aside;
    std::string run_file;
  };
  // A hidden name of a set's file: `prefix` + a run's mark + `suffix` in
  // `dir`.
  struct TNameForm {
    std::string dir, prefix, suffix;
    std::string Of(std::string_view run) const;
  };
  // Another run found beside the names, with its lock when it has ended.
  struct TOtherRun {
    TRunNames names;
    std::unique_ptr<platform::FileLocks> lock;
  };
  TRunNames NamesOf(std::string_view run) const;
  // The runs whose files (built, their saves' temporary files, older files
  // set aside, run files) are beside the names, found by the form of their
  // names, but the one whose run file this object holds. A save's
  // temporary name hashed for its length has no form to find it by.
  std::vector<TRunNames> RunsLeft() const;
  std::string Older(const TRunNames& r, size_t i) const;
  bool OlderBecomeBackup(const TRunNames& r) const;
  void AsideFilesBecomeBackup(const TRunNames& r, bool to_backup) const;
  // Takes this object's run file (of the run `run`): byte 0 alone.
  bool HoldOwnRunFile(const std::string& run);
  // Lets this object's run file go: removed, but left saying that its move
  // is to be undone while older files of its move wait aside.
  void EndOwnRunFile();
  // With the names held alone and this object's run file held: takes its
  // byte 1 once no other live run is changing the names (waiting, yielding,
  // until `most` passes or the wait is given up), then clears every ended
  // run's files, finishing or undoing its move. False, with byte 1 not
  // held, when the wait ends first.
  bool AnnouncedChange(std::chrono::milliseconds most, const TGiveUp& give_up);
  // The other runs beside the names, each with its lock when it has ended;
  // whether one that lives is changing the names goes to `live_change`.
  std::vector<TOtherRun> OtherRuns(bool& live_change) const;
  // Clears an ended run: finishes its move when it has older files aside
  // (and read as a whole build with its files left), or puts them back,
  // then removes its built files and its run file.
  void ClearEnded(TOtherRun& r) const;
  static void RemoveBuiltOf(const TRunNames& r);
  bool MovedWhileAnnounced(const TGiveUp& give_up);
  bool OpenLocks();
  // The holds of the lock file's bytes, taken only through Take.
  enum class THold : uint8_t { kRun, kNamesAlone, kNamesShared };
  bool Take(THold hold, std::chrono::milliseconds most, const TGiveUp& give_up);

  std::vector<std::string> target_, built_, aside_;
  std::vector<TNameForm> built_form_, aside_form_;
  TNameForm run_file_form_;
  std::string run_;
  std::string lock_;
  TSetReads reads_;
  std::unique_ptr<rt::TLockFile> locks_;
  // This object's run file and the mark it carries (the run's own, or a
  // mark of its own for one who only finishes or changes the names).
  std::unique_ptr<platform::FileLocks> own_;
  std::string own_run_;
  std::string failure_;
  // Whether this run's failed move left older files aside that could not be
  // put back.
  bool undo_left_ = false;
  bool held_here_ = false;
};

}  // namespace cv
