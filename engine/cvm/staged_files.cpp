#include "engine/cvm/staged_files.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "platform/env.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "runtime/lock_file.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

namespace cv {
namespace {

std::string_view TagText(THiddenTag tag) {
  switch (tag) {
    case THiddenTag::kNew:
      return kNewTag;
    case THiddenTag::kOld:
      return kOldTag;
    case THiddenTag::kRun:
      return kRunTag;
    default:
      return kLockTag;
  }
}

// The bytes of a set's lock file (see TFileSetMove; TFileSetMove::Take
// takes them, in the order said there).
constexpr uint32_t kRunByte = 0;
constexpr uint32_t kNamesByte = 1;
constexpr uint32_t kTurnOf = 2;  // a byte's turn byte is this much further on
using Kind = rt::TLockFile::Kind;

// Where a file name's extension starts: its last '.', unless that is its
// first character; the name's size when it has none.
size_t ExtensionAt(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Moves each new file over its name (see MovedOverNames). `moved_in`, when
// given, is asked after each rename whether the name now holds the file
// meant for it: false fails the move. Answers whether it moved; a failure
// puts the older files back, and `put_back` tells whether every name is as
// it was with no second name left.
bool MovedOverNamesAs(const std::vector<TNameMove>& moves, bool keep_permissions,
                      std::vector<bool>& had_older, const std::function<bool(size_t)>& moved_in,
                      bool* put_back) {
  had_older.assign(moves.size(), false);
  std::vector<bool> moved(moves.size(), false);
  bool ok = true, all_back = true;
  for (size_t i = 0; ok && i < moves.size(); ++i) {
    const TNameMove& m = moves[i];
    const bool had = platform::FileExists(m.target);
    if (had) {
      ok = platform::LinkOrCopyFile(m.target, m.aside);
      if (!ok) break;
      if (keep_permissions) platform::CopyPermissions(m.target, m.staged);
    }
    ok = platform::RenameFile(m.staged, m.target, true);
    if (!ok) {
      // The second name this step made names no older file of a move.
      all_back = !had || platform::DeleteFile(m.aside);
      break;
    }
    had_older[i] = had;
    moved[i] = true;
    ok = !moved_in || moved_in(i);
  }
  if (!ok) {
    // Back as it was, last moved first.
    for (size_t i = moves.size(); i-- > 0;) {
      if (!moved[i]) continue;
      const bool back = had_older[i] ? platform::RenameFile(moves[i].aside, moves[i].target, true)
                                     : platform::DeleteFile(moves[i].target);
      all_back = all_back && back;
    }
  }
  if (put_back) *put_back = all_back;
  return ok;
}

}  // namespace

std::string HiddenNameOf(const std::string& target, THiddenTag tag, THiddenForm form) {
  if (tag == THiddenTag::kSave) return platform::SaveTempNameFor(target);
  const std::string name = platform::ExtractFileName(target);
  std::string hidden;
  if (!form.before_extension) {
    // A marked name leaves room for the longest mark, as a set's does (a
    // run file always has one).
    const std::string_view run = form.run.substr(0, kRunMarkRoom);
    const bool marked = !run.empty() || tag == THiddenTag::kRun;
    hidden = platform::HiddenNameFor(name, std::string(TagText(tag)) + std::string(run),
                                     marked ? kRunMarkRoom - run.size() : 0);
  } else {
    const size_t cut = ExtensionAt(name);
    const std::string extension = name.substr(cut);
    const std::string_view run = form.run.substr(0, kRunMarkRoom);
    // Room for the longest mark, so that whether a set's name is hashed does
    // not hang on its run.
    hidden =
        platform::HiddenNameFor(name.substr(0, cut), std::string(TagText(tag)) + std::string(run),
                                std::max(form.extension_room, extension.size()) + kRunMarkRoom - run.size()) +
        extension;
  }
  const std::string dir = platform::ExtractFileDir(target);
  return dir.empty() ? hidden : platform::JoinPath(dir, hidden);
}

bool MovedOverNames(const std::vector<TNameMove>& moves, std::vector<bool>& had_older) {
  return MovedOverNamesAs(moves, true, had_older, nullptr, nullptr);
}

namespace {

// A mark no other run of any process has: this process's number and a
// count of the sets it has made.
std::string NewRunMark() {
  static std::atomic<uint64_t> made{0};
  return std::to_string(platform::ProcessNumber()) + "-" + std::to_string(++made);
}

// Whether `s` may be a run's mark: digits and '-', or empty (the names of
// runs of earlier versions carried none).
bool IsRunMark(std::string_view s) {
  return s.size() <= kRunMarkRoom &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

// ---- TStagedFiles ----
TStagedFiles::TStagedFiles() : run_(NewRunMark()) {}

void TStagedFiles::ClearLeftOvers(const std::string& real) {
  // The names of earlier versions, which no run marked, and the temporary
  // file of a save into the new one.
  for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
    const std::string left = HiddenNameOf(real, tag);
    for (const std::string& file : {left, platform::SaveTempNameFor(left)})
      if (platform::FileExists(file)) platform::DeleteFile(file);
  }
  // The names of runs whose process has ended (a killed run's new file, the
  // temporary file of a save into it cut short, and a second name of a file
  // that is whole under the target's name whichever it is); a live run's are
  // its own. The folder is read once.
  const std::string dir = platform::ExtractFileDir(real);
  auto listed = hidden_in_.find(dir);
  if (listed == hidden_in_.end()) {
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> hidden;
    if (platform::ListFolder(dir.empty() ? "." : dir, entries))
      for (const platform::FolderEntry& e : entries)
        if (!e.is_directory && e.name.size() > 1 && e.name.front() == '.') hidden.push_back(e.name);
    listed = hidden_in_.emplace(dir, std::move(hidden)).first;
  }
  const std::string name = platform::ExtractFileName(real);
  for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
    const std::string prefix = platform::HiddenNameFor(name, TagText(tag), kRunMarkRoom);
    for (const std::string& h : listed->second) {
      std::string_view staged = h;
      if (staged.ends_with(platform::kSaveTempTag))
        staged = staged.substr(1, staged.size() - 1 - platform::kSaveTempTag.size());
      if (!staged.starts_with(prefix)) continue;
      const std::string_view run = staged.substr(prefix.size());
      const size_t dash = run.find('-');
      if (run.empty() || !IsRunMark(run) || dash == 0 || dash == std::string_view::npos) continue;
      // A process number no number holds names no process this system
      // knows of: its files are left alone.
      int64_t pid = 0;
      const auto [end, ec] = std::from_chars(run.data(), run.data() + dash, pid);
      if (ec != std::errc() || end != run.data() + dash || !platform::ProcessGone(pid)) continue;
      const std::string left = dir.empty() ? h : platform::JoinPath(dir, h);
      if (platform::FileExists(left)) platform::DeleteFile(left);
    }
  }
}

std::string TStagedFiles::Staged(const std::string& target) {
  std::string real;
  if (target.empty() || target.back() == '/' || !platform::SaveTargetOf(target, real) ||
      platform::DirectoryExists(real))
    return {};
  // A link whose file's folder is missing: a save through it never makes
  // the folder.
  const std::string real_dir = platform::ExtractFileDir(real);
  if (real != target && !real_dir.empty() && !platform::DirectoryExists(real_dir)) return {};
  if (targets_.count(real)) return {};
  // Names of this run's own: another run staging the same target at once
  // (another process, or another run of this one) never writes or removes
  // them.
  const THiddenForm own{false, 0, run_};
  TNameMove f{real, HiddenNameOf(real, THiddenTag::kNew, own), HiddenNameOf(real, THiddenTag::kOld, own)};
  ClearLeftOvers(real);
  files_.push_back(f);
  targets_.insert(real);
  return files_.back().staged;
}

bool TStagedFiles::MovedIntoPlace() {
  std::vector<bool> had;
  if (!MovedOverNames(files_, had)) return false;
  // The older files' data is freed on the worker: the export does not wait.
  for (size_t i = 0; i < files_.size(); ++i)
    if (had[i]) platform::DiscardFile(files_[i].aside);
  files_.clear();
  targets_.clear();
  return true;
}

void TStagedFiles::Abandon() {
  for (const TNameMove& f : files_)
    if (platform::FileExists(f.staged)) platform::DiscardFile(f.staged);
  files_.clear();
  targets_.clear();
}

// ---- TFileSetMove ----
namespace {

// The bytes of a run file: held alone by its run from its start to its end,
// and while it changes the names.
constexpr uint32_t kAliveByte = 0;
constexpr uint32_t kChangingByte = 1;
// A run file's note: how many names its move has renamed its new files over
// (1 to 254), or that its move failed and its older files, aside, are to be
// put back.
constexpr uint8_t kUndoNote = 0xFF;

// Another run's run file with its byte 0 taken here: that run has ended.
// Null while it lives, or when its run file is not there (or not this
// user's to lock): its life cannot be asked, so it is left alone.
std::unique_ptr<platform::FileLocks> EndedRunLock(const std::string& run_file) {
  auto l = platform::FileLocks::Open(run_file, true);
  if (!l || !l->CanLockAlone() || !l->TryLock(kAliveByte, Kind::kExclusive) || !l->NameHoldsIt())
    return nullptr;
  return l;
}

// Whether the run of `run_file` is changing the names now.
bool ChangingNames(const std::string& run_file) {
  auto l = platform::FileLocks::Open(run_file, true);
  return l && !l->TryLock(kChangingByte, Kind::kShared);
}

bool AnyExists(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& f) { return platform::FileExists(f); });
}

// Whether `path` names the file `info` was read of.
bool SameFile(const std::string& path, const platform::FileInfo& info) {
  platform::FileInfo now;
  return platform::GetFileInfo(path, now) && now.device == info.device && now.inode == info.inode;
}

// What is left of `most` since `start`.
std::chrono::milliseconds Left(std::chrono::milliseconds most, std::chrono::steady_clock::time_point start) {
  if (most == rt::TLockFile::kNoEnd) return most;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow() - start);
  return std::max(most - spent, std::chrono::milliseconds(0));
}

// One pause of a wait for another process that holds no lock of the set's
// lock file here (its own run file's): the host is called, and the wait
// ends (false) at a stop, when `give_up` answers true or `most` has passed.
// The pauses grow from 1 to about 10 ms.
bool PausedAWhile(std::chrono::milliseconds most, std::chrono::steady_clock::time_point start,
                  const TFileSetMove::TGiveUp& give_up, std::chrono::milliseconds& pause) {
  rt::MyYieldProcessNow();
  if (rt::StopRequested() || (give_up && give_up()) || Left(most, start).count() == 0) return false;
  // A little more for some processes than for others, so that two that back
  // off from each other's change do not come back in step.
  platform::CurrentEnv().SleepFor(pause + std::chrono::microseconds(platform::ProcessNumber() % 997));
  pause = std::min(pause * 2, std::chrono::milliseconds(10));
  return true;
}

void Log(const std::string& first, const std::string& what) {
  rt::AddToLogFile("index: " + first + ": " + what);
}

}  // namespace

TFileSetMove::TFileSetMove() = default;
TFileSetMove::~TFileSetMove() { Release(); }

std::string TFileSetMove::TNameForm::Of(std::string_view run) const {
  const std::string name = prefix + std::string(run) + suffix;
  return dir.empty() ? name : platform::JoinPath(dir, name);
}

TFileSetMove::TRunNames TFileSetMove::NamesOf(std::string_view run) const {
  TRunNames r{std::string(run), {}, {}, run_file_form_.Of(run)};
  for (const TNameForm& f : built_form_) r.built.push_back(f.Of(run));
  for (const TNameForm& f : aside_form_) r.aside.push_back(f.Of(run));
  return r;
}

std::string TFileSetMove::RunFile() const { return run_file_form_.Of(run_); }

bool TFileSetMove::Of(const std::vector<std::string>& names, size_t extension_room, TSetReads reads) {
  Release();
  target_.clear();
  built_.clear();
  aside_.clear();
  built_form_.clear();
  aside_form_.clear();
  run_file_form_ = {};
  lock_.clear();
  reads_ = std::move(reads);
  // A run file counts the names its move has done in one byte.
  if (names.empty() || names.size() >= kUndoNote) return false;
  run_ = NewRunMark();
  // The forms of the hidden names: each made with no mark, the mark going
  // right after the tag.
  const THiddenForm form{true, extension_room};
  auto form_of = [](const std::string& hidden, THiddenTag tag) {
    const std::string name = platform::ExtractFileName(hidden);
    const size_t after_tag = name.rfind(TagText(tag)) + TagText(tag).size();
    return TNameForm{platform::ExtractFileDir(hidden), name.substr(0, after_tag), name.substr(after_tag)};
  };
  for (const std::string& name : names) {
    std::string file;
    if (!platform::SaveTargetOf(name, file) || platform::DirectoryExists(file)) return false;
    aside_form_.push_back(form_of(HiddenNameOf(file, THiddenTag::kOld, form), THiddenTag::kOld));
    target_.push_back(std::move(file));
  }
  // Built beside the first name's file, under that file's name with each
  // name's extension (a name that is all extension, such as ".tokens",
  // keeps it, so that no two files of the set are built under one name).
  auto extension_at = [](const std::string& name) { return std::min(name.find_last_of('.'), name.size()); };
  const std::string first = platform::ExtractFileName(target_[0]);
  const std::string stem = first.substr(0, extension_at(first));
  const std::string dir = platform::ExtractFileDir(target_[0]);
  auto beside = [&](const std::string& file) { return dir.empty() ? file : platform::JoinPath(dir, file); };
  for (const std::string& name : names) {
    const std::string own = platform::ExtractFileName(name);
    built_form_.push_back(
        form_of(HiddenNameOf(beside(stem + own.substr(extension_at(own))), THiddenTag::kNew, form),
                THiddenTag::kNew));
  }
  TRunNames own = NamesOf(run_);
  built_ = std::move(own.built);
  aside_ = std::move(own.aside);
  // The lock and the run files beside the first file, named after its stem
  // (after its whole name where that is all extension).
  const std::string locked = beside(stem.empty() ? first : stem);
  lock_ = HiddenNameOf(locked, THiddenTag::kLock);
  run_file_form_ = form_of(HiddenNameOf(locked, THiddenTag::kRun), THiddenTag::kRun);
  return true;
}

std::vector<TFileSetMove::TRunNames> TFileSetMove::RunsLeft() const {
  // The folders to look in, each once, with the forms found there.
  std::vector<std::pair<std::string, std::vector<TNameForm>>> folders;
  auto add = [&](const TNameForm& f) {
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& d) { return d.first == f.dir; });
    if (it == folders.end()) it = folders.insert(folders.end(), {f.dir, {}});
    it->second.push_back(f);
  };
  for (const TNameForm& f : aside_form_) add(f);
  // A built file, or the temporary file of its save (the run killed before
  // its first built file had its name); a save's name hashed for its length
  // is not known by its form.
  for (const TNameForm& f : built_form_) {
    add(f);
    add(TNameForm{f.dir, "." + f.prefix, f.suffix + std::string(platform::kSaveTempTag)});
  }
  add(run_file_form_);
  std::vector<std::string> runs;
  for (const auto& [dir, forms] : folders) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(dir.empty() ? "." : dir, entries)) continue;
    for (const platform::FolderEntry& e : entries) {
      if (e.is_directory) continue;
      const std::string_view n = e.name;
      for (const TNameForm& f : forms) {
        if (n.size() < f.prefix.size() + f.suffix.size() || !n.starts_with(f.prefix) ||
            !n.ends_with(f.suffix))
          continue;
        const std::string_view run = n.substr(f.prefix.size(), n.size() - f.prefix.size() - f.suffix.size());
        if (IsRunMark(run) && !(own_ && run == own_run_) &&
            std::find(runs.begin(), runs.end(), run) == runs.end())
          runs.emplace_back(run);
      }
    }
  }
  std::vector<TRunNames> left;
  for (const std::string& run : runs) left.push_back(NamesOf(run));
  return left;
}

bool TFileSetMove::OpenLocks() {
  if (!locks_) locks_ = rt::TLockFile::Open(lock_);
  return locks_ != nullptr;
}

// The one order in which the bytes of a set's lock file are taken, by any
// holder in any process:
//
//   1. the run byte (0), alone, by a run only, before its build; held until
//      its run ends;
//   2. the names byte (1): alone to change the names (a run's move, a finish
//      of an ended run's, a change in place), shared to open the files; held
//      only for that step, and never while the run byte is waited for;
//   each after its turn byte (2 for the run, 3 for the names), taken as the
//   byte is asked for and let go as soon as the byte is had or given up, so
//   that a turn byte is held only while waiting and those who wait are
//   served in the order they came.
//
// So a holder waits for one byte at a time, holding at most the run byte
// meanwhile, and a names holder never waits for the run: no two holders
// wait for each other. A byte this process holds already through another
// opening is never waited for (rt::TLockFile answers false at once). The
// run files' bytes are taken after these, without waiting on them.
bool TFileSetMove::Take(THold hold, std::chrono::milliseconds most, const TGiveUp& give_up) {
  const uint32_t byte = hold == THold::kRun ? kRunByte : kNamesByte;
  const Kind kind = hold == THold::kNamesShared ? Kind::kShared : Kind::kExclusive;
  const auto start = platform::SteadyNow();
  held_here_ = false;
  if (!locks_->Lock(byte + kTurnOf, kind, most, give_up)) {
    held_here_ = locks_->HeldHere();
    return false;
  }
  const bool held = locks_->Lock(byte, kind, Left(most, start), give_up);
  held_here_ = !held && locks_->HeldHere();
  locks_->Unlock(byte + kTurnOf);
  return held;
}

bool TFileSetMove::HoldOwnRunFile(const std::string& run) {
  if (own_) return true;
  const std::string path = run_file_form_.Of(run);
  // One who finds it made and not yet locked takes it for an ended run's
  // and removes it: it is then made again.
  for (int tries = 0; tries < 100; ++tries) {
    auto l = platform::FileLocks::Open(path);
    if (!l || !l->CanLockAlone()) return false;
    if (l->TryLock(kAliveByte, Kind::kExclusive) && l->NameHoldsIt()) {
      own_ = std::move(l);
      own_run_ = run;
      return true;
    }
    l.reset();
    platform::CurrentEnv().SleepFor(std::chrono::milliseconds(1));
  }
  return false;
}

void TFileSetMove::EndOwnRunFile() {
  if (!own_) return;
  // A failed move whose older files could not be put back (its folder moved
  // away, with its run file) leaves it saying so, for whoever finds them;
  // older files still aside otherwise are a move's to finish.
  if (undo_left_)
    own_->WriteNote(kUndoNote);
  else if (!AnyExists(NamesOf(own_run_).aside))
    own_->RemoveName();
  undo_left_ = false;
  own_.reset();
  own_run_.clear();
}

void TFileSetMove::Release() {
  if (own_ && own_run_ == run_) RemoveBuilt();
  EndOwnRunFile();
  locks_.reset();
}

std::vector<TFileSetMove::TOtherRun> TFileSetMove::OtherRuns(bool& live_change) const {
  live_change = false;
  std::vector<TOtherRun> ended;
  for (TRunNames& r : RunsLeft()) {
    // Runs of earlier versions carried no mark and had no run file: they
    // have ended.
    std::unique_ptr<platform::FileLocks> lock;
    if (!r.run.empty()) {
      lock = EndedRunLock(r.run_file);
      if (!lock) {
        // A live run, left alone: one changing the names, or with older
        // files aside (its move under way, or failed and not yet put back),
        // is waited for.
        if (ChangingNames(r.run_file) || (platform::FileExists(r.run_file) && AnyExists(r.aside)))
          live_change = true;
        continue;
      }
    }
    ended.push_back(TOtherRun{std::move(r), std::move(lock)});
  }
  return ended;
}

bool TFileSetMove::AnnouncedChange(std::chrono::milliseconds most, const TGiveUp& give_up) {
  const auto start = platform::SteadyNow();
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    // Taken before looking at the others: of two that come at once, at
    // least one sees the other's.
    if (own_->TryLock(kChangingByte, Kind::kExclusive)) {
      bool live_change = false;
      std::vector<TOtherRun> ended = OtherRuns(live_change);
      if (!live_change) {
        for (TOtherRun& r : ended) ClearEnded(r);
        return true;
      }
      own_->Unlock(kChangingByte);
    }
    if (!PausedAWhile(most, start, give_up, pause)) return false;
  }
}

std::string TFileSetMove::Older(const TRunNames& r, size_t i) const {
  if (platform::FileExists(r.aside[i])) return r.aside[i];
  if (platform::FileExists(r.built[i])) return target_[i];
  return std::string();
}

bool TFileSetMove::OlderBecomeBackup(const TRunNames& r) const {
  std::vector<std::string> older, backup;
  for (size_t i = 0; i < target_.size(); ++i) {
    older.push_back(Older(r, i));
    backup.push_back(target_[i] + ".bak");
  }
  return reads_(older) || !reads_(backup);
}

void TFileSetMove::AsideFilesBecomeBackup(const TRunNames& r, bool to_backup) const {
  for (size_t i = r.aside.size(); i-- > 0;) {
    if (!platform::FileExists(r.aside[i])) continue;
    if (to_backup && !platform::RenameFile(r.aside[i], target_[i] + ".bak", true))
      Log(target_[0], "the older file could not become " + target_[i] + ".bak; it is not kept");
    if (platform::FileExists(r.aside[i])) platform::DiscardFile(r.aside[i]);
  }
}

void TFileSetMove::ClearEnded(TOtherRun& ended) const {
  const TRunNames& r = ended.names;
  if (AnyExists(r.aside)) {
    // How many names its move had renamed its new files over, as its run
    // file says; runs of earlier versions said nothing: a name whose built
    // file is gone was moved.
    const uint8_t note = ended.lock ? ended.lock->Note() : 0;
    std::vector<bool> moved(target_.size());
    for (size_t i = 0; i < target_.size(); ++i)
      moved[i] = ended.lock && note != kUndoNote ? i < note : !platform::FileExists(r.built[i]);
    // The set its move was putting in place, whole: each name moved, and
    // each built file of the others there.
    std::vector<std::string> set;
    bool whole = note != kUndoNote;
    for (size_t i = 0; i < target_.size(); ++i) {
      set.push_back(moved[i] ? target_[i] : r.built[i]);
      whole = whole && (moved[i] || platform::FileExists(r.built[i]));
    }
    if (!whole || !reads_(set)) {
      // A failed move, or not one whole build: the names moved get their
      // older files back, the rest keep theirs.
      for (size_t i = 0; i < target_.size(); ++i) {
        platform::FileInfo aside;
        if (!platform::GetFileInfo(r.aside[i], aside)) continue;
        // A name still holding its older file keeps it: a rename of one
        // name of a file over another of the same file would leave both.
        if (!moved[i] || SameFile(target_[i], aside))
          platform::DiscardFile(r.aside[i]);
        else
          platform::RenameFile(r.aside[i], target_[i], true);
      }
    } else {
      const bool to_backup = OlderBecomeBackup(r);
      for (size_t i = 0; i < target_.size(); ++i) {
        if (moved[i]) continue;
        // Each step to a name that must not be there yet (a link fails on
        // one), or checked once made: anything else there stops the finish,
        // the run's files left as they are.
        platform::FileInfo built;
        const bool set_aside = !platform::FileExists(target_[i]) || platform::FileExists(r.aside[i]) ||
                               platform::LinkOrCopyFile(target_[i], r.aside[i]);
        if (!platform::GetFileInfo(r.built[i], built) || !set_aside ||
            !platform::RenameFile(r.built[i], target_[i], true) || !SameFile(target_[i], built)) {
          Log(target_[0], "the move of an ended run was not finished: its names changed under it");
          return;
        }
      }
      AsideFilesBecomeBackup(r, to_backup);
    }
  }
  RemoveBuiltOf(r);
  if (ended.lock) ended.lock->RemoveName();
  ended.lock.reset();
}

bool TFileSetMove::StartRun(const TGiveUp& give_up) {
  if (lock_.empty() || !OpenLocks() || !Take(THold::kRun, rt::TLockFile::kNoEnd, give_up) ||
      !HoldOwnRunFile(run_) || !Take(THold::kNamesAlone, rt::TLockFile::kNoEnd, give_up)) {
    Release();
    return false;
  }
  const bool cleared = AnnouncedChange(rt::TLockFile::kNoEnd, give_up);
  if (cleared) own_->Unlock(kChangingByte);
  locks_->Unlock(kNamesByte);
  if (!cleared) Release();
  return cleared;
}

bool TFileSetMove::MovedWhileAnnounced(const TGiveUp& give_up) {
  auto refused = [&](const std::string& why) {
    failure_ = why + "; the files built were not moved into place";
    return false;
  };
  const std::string dir = platform::ExtractFileDir(target_[0]);
  if (!dir.empty() && !platform::DirectoryExists(dir)) return refused("its folder is gone");
  // The built files as they are checked: each must be the one moved in.
  std::vector<platform::FileInfo> checked(built_.size());
  for (size_t i = 0; i < built_.size(); ++i)
    if (!platform::GetFileInfo(built_[i], checked[i]) || checked[i].is_directory)
      return refused("the built file " + built_[i] + " is missing");
  if (!reads_(built_)) return refused("the files built do not read as one set");
  const TRunNames own = NamesOf(run_);
  const bool to_backup = OlderBecomeBackup(own);
  for (size_t i = 0; to_backup && i < target_.size(); ++i) {
    platform::FileInfo bak;
    if (platform::GetFileInfo(target_[i] + ".bak", bak) && bak.is_directory && !bak.is_symlink)
      return refused(target_[i] + ".bak is a folder, where the older file would be kept");
  }
  // The checks call the host: a stop asked for there ends the run before
  // any name changes.
  if (give_up && give_up()) return false;
  std::vector<TNameMove> moves;
  for (size_t i = 0; i < target_.size(); ++i) moves.push_back({target_[i], built_[i], aside_[i]});
  std::vector<bool> had;
  bool put_back = true;
  // Each name, once its new file is renamed over it, is checked to hold it
  // and counted in the run file, so that whoever finishes a move cut short
  // knows which names it had moved.
  auto moved_in = [&](size_t i) {
    return SameFile(target_[i], checked[i]) && own_->WriteNote(static_cast<uint8_t>(i + 1));
  };
  if (!MovedOverNamesAs(moves, false, had, moved_in, &put_back)) {
    undo_left_ = !put_back;
    return refused(put_back ? "a step of the move failed, or a built file was missing or changed; "
                              "the older files were put back"
                            : "a step of the move failed and the older files could not be put back "
                              "(the folder moved?); whoever opens the index there next puts them back");
  }
  AsideFilesBecomeBackup(own, to_backup);
  return true;
}

bool TFileSetMove::MovedIntoPlace(const TGiveUp& give_up) {
  failure_.clear();
  if (target_.empty() || !OpenLocks()) {
    failure_ = "its lock file cannot be had; the files built were not moved into place";
    return false;
  }
  if (!Take(THold::kNamesAlone, rt::TLockFile::kNoEnd, give_up)) return false;
  bool moved = false;
  if (!HoldOwnRunFile(run_))
    failure_ = "its run file cannot be had; the files built were not moved into place";
  else if (AnnouncedChange(rt::TLockFile::kNoEnd, give_up))
    moved = MovedWhileAnnounced(give_up);
  // The run ends here.
  RemoveBuilt();
  EndOwnRunFile();
  locks_->Unlock(kNamesByte);
  return moved;
}

bool TFileSetMove::HeldForReading(std::chrono::milliseconds most, const TGiveUp& give_up) {
  if (target_.empty()) return false;
  if (!OpenLocks()) return true;
  const auto start = platform::SteadyNow();
  auto left = [&] { return Left(most, start); };
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    if (!Take(THold::kNamesShared, left(), give_up)) return false;
    bool live_change = false, to_finish = false;
    {
      const std::vector<TOtherRun> ended = OtherRuns(live_change);
      to_finish = std::any_of(ended.begin(), ended.end(),
                              [](const TOtherRun& r) { return AnyExists(r.names.aside); });
    }
    if (!live_change && !to_finish) return true;
    locks_->Unlock(kNamesByte);
    if (!live_change) {
      // An ended run's move: finished with the names held alone, then held
      // shared again (the change from alone to shared is one step).
      if (!locks_->CanLockAlone() || !HoldOwnRunFile(NewRunMark())) {
        // A folder this user can only read: the files are read as they are.
        return Take(THold::kNamesShared, left(), give_up);
      }
      const bool finished = Take(THold::kNamesAlone, left(), give_up) && AnnouncedChange(left(), give_up);
      EndOwnRunFile();
      if (!finished) {
        locks_->Unlock(kNamesByte);
        return false;
      }
      return locks_->TryLock(kNamesByte, Kind::kShared);
    }
    // A live run changing the names beside a lock file made anew (the one
    // it holds was removed): waited for as its hold would be.
    if (!PausedAWhile(most, start, give_up, pause)) return false;
  }
}

bool TFileSetMove::HeldForChanging(std::chrono::milliseconds most, const TGiveUp& give_up) {
  if (target_.empty()) return false;
  if (!OpenLocks() || !locks_->CanLockAlone()) return true;
  const auto start = platform::SteadyNow();
  if (!Take(THold::kNamesAlone, most, give_up)) return false;
  // Held as a run's move is, so that no other process's changes the names
  // meanwhile, whatever became of the lock file.
  if (!HoldOwnRunFile(NewRunMark())) return true;
  if (AnnouncedChange(Left(most, start), give_up)) return true;
  EndOwnRunFile();
  locks_->Unlock(kNamesByte);
  return false;
}

void TFileSetMove::RemoveBuiltOf(const TRunNames& r) {
  for (const std::string& f : r.built)
    for (const std::string& name : {f, HiddenNameOf(f, THiddenTag::kSave)})
      if (platform::FileExists(name)) platform::DiscardFile(name);
}

void TFileSetMove::RemoveBuilt() const {
  for (const std::string& f : built_)
    if (platform::FileExists(f)) platform::DiscardFile(f);
}

}  // namespace cv
