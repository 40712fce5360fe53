#include "engine/cvm/staged_files.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "platform/env.h"
#include "platform/files.h"
#include "runtime/lock_file.h"
#include "runtime/logging.h"

namespace cv {
namespace {

std::string_view TagText(THiddenTag tag) {
  return tag == THiddenTag::kNew ? kNewTag : (tag == THiddenTag::kOld ? kOldTag : kLockTag);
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

enum class TNoNewFile { kFails, kEmptiesTheName };

bool MovedOverNamesAs(const std::vector<TNameMove>& moves, TNoNewFile no_new_file, bool keep_permissions,
                      std::vector<bool>& had_older, const std::function<bool()>& may_put_back) {
  had_older.assign(moves.size(), false);
  std::vector<bool> moved(moves.size(), false);
  bool ok = true;
  for (size_t i = 0; ok && i < moves.size(); ++i) {
    const TNameMove& m = moves[i];
    const bool empties = no_new_file == TNoNewFile::kEmptiesTheName && !platform::FileExists(m.staged);
    const bool had = platform::FileExists(m.target);
    if (empties && !had) continue;
    if (had) {
      ok = platform::LinkOrCopyFile(m.target, m.aside);
      if (!ok) break;
      if (keep_permissions && !empties) platform::CopyPermissions(m.target, m.staged);
    }
    ok = empties ? platform::DeleteFile(m.target) : platform::RenameFile(m.staged, m.target, true);
    if (!ok) {
      // The second name this step made names no older file of a move.
      if (had) platform::DeleteFile(m.aside);
      break;
    }
    had_older[i] = had;
    moved[i] = true;
  }
  if (ok || (may_put_back && !may_put_back())) return ok;
  // Back as it was, last moved first.
  for (size_t i = moves.size(); i-- > 0;) {
    if (!moved[i]) continue;
    if (had_older[i])
      platform::RenameFile(moves[i].aside, moves[i].target, true);
    else
      platform::DeleteFile(moves[i].target);
  }
  return false;
}

}  // namespace

std::string HiddenNameOf(const std::string& target, THiddenTag tag, THiddenForm form) {
  if (tag == THiddenTag::kSave) return platform::SaveTempNameFor(target);
  const std::string name = platform::ExtractFileName(target);
  std::string hidden;
  if (!form.before_extension) {
    // A marked name leaves room for the longest mark, as a set's does.
    const std::string_view run = form.run.substr(0, kRunMarkRoom);
    hidden = platform::HiddenNameFor(name, std::string(TagText(tag)) + std::string(run),
                                     run.empty() ? 0 : kRunMarkRoom - run.size());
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
  return MovedOverNamesAs(moves, TNoNewFile::kFails, true, had_older, nullptr);
}

bool MovedOverNamesEmptyingThoseWithoutANewFile(const std::vector<TNameMove>& moves,
                                                std::vector<bool>& had_older,
                                                const std::function<bool()>& may_put_back) {
  return MovedOverNamesAs(moves, TNoNewFile::kEmptiesTheName, false, had_older, may_put_back);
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
TFileSetMove::TFileSetMove() = default;
TFileSetMove::~TFileSetMove() = default;

std::string TFileSetMove::TNameForm::Of(std::string_view run) const {
  const std::string name = prefix + std::string(run) + suffix;
  return dir.empty() ? name : platform::JoinPath(dir, name);
}

TFileSetMove::TRunNames TFileSetMove::NamesOf(std::string_view run) const {
  TRunNames r{std::string(run), {}, {}};
  for (const TNameForm& f : built_form_) r.built.push_back(f.Of(run));
  for (const TNameForm& f : aside_form_) r.aside.push_back(f.Of(run));
  return r;
}

bool TFileSetMove::Of(const std::vector<std::string>& names, size_t extension_room, TSetReads reads) {
  Release();
  target_.clear();
  built_.clear();
  aside_.clear();
  built_form_.clear();
  aside_form_.clear();
  lock_.clear();
  reads_ = std::move(reads);
  if (names.empty()) return false;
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
  // The lock beside the first file, named after its stem (after its whole
  // name where that is all extension).
  lock_ = HiddenNameOf(beside(stem.empty() ? first : stem), THiddenTag::kLock);
  return true;
}

std::vector<TFileSetMove::TRunNames> TFileSetMove::RunsLeft(bool aside_only) const {
  // The folders to look in, each once, with the forms found there.
  std::vector<std::pair<std::string, std::vector<TNameForm>>> folders;
  auto add = [&](const TNameForm& f) {
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& d) { return d.first == f.dir; });
    if (it == folders.end()) it = folders.insert(folders.end(), {f.dir, {}});
    it->second.push_back(f);
  };
  for (const TNameForm& f : aside_form_) add(f);
  if (!aside_only) {
    // A built file, or the temporary file of its save (the run killed
    // before its first built file had its name); a save's name hashed for
    // its length is not known by its form.
    for (const TNameForm& f : built_form_) {
      add(f);
      add(TNameForm{f.dir, "." + f.prefix, f.suffix + std::string(platform::kSaveTempTag)});
    }
  }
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
        if (IsRunMark(run) && std::find(runs.begin(), runs.end(), run) == runs.end()) runs.emplace_back(run);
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

namespace {

// What is left of `most` since `start`.
std::chrono::milliseconds Left(std::chrono::milliseconds most, std::chrono::steady_clock::time_point start) {
  if (most == rt::TLockFile::kNoEnd) return most;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow() - start);
  return std::max(most - spent, std::chrono::milliseconds(0));
}

}  // namespace

// The one order in which the bytes of a set's lock file are taken, by any
// holder in any process:
//
//   1. the run byte (0), alone, by a run only, before its build; held until
//      its move ends;
//   2. the names byte (1): alone to change the names (a run's finish of a
//      killed move and its own move, a change in place), shared to open the
//      files; held only for that step, and never while the run byte is
//      waited for;
//   each after its turn byte (2 for the run, 3 for the names), taken as the
//   byte is asked for and let go as soon as the byte is had or given up, so
//   that a turn byte is held only while waiting and those who wait are
//   served in the order they came.
//
// So a holder waits for one byte at a time, holding at most the run byte
// meanwhile, and a names holder never waits for the run: no two holders
// wait for each other. A byte this process holds already through another
// opening is never waited for (rt::TLockFile answers false at once).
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

void TFileSetMove::Release() { locks_.reset(); }

bool TFileSetMove::StartRun(const TGiveUp& give_up) {
  if (lock_.empty() || !OpenLocks() || !Take(THold::kRun, rt::TLockFile::kNoEnd, give_up)) {
    Release();
    return false;
  }
  if (!Take(THold::kNamesAlone, rt::TLockFile::kNoEnd, give_up)) {
    Release();
    return false;
  }
  FinishWhileHeld();
  locks_->Unlock(kNamesByte);
  // With the run held, any other run's built files are a killed run's, or
  // those of a run whose lock file was taken away (which moves nothing).
  RemoveOtherRunsBuilt();
  RemoveBuilt();
  return true;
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
    if (to_backup)
      platform::RenameFile(r.aside[i], target_[i] + ".bak", true);
    else
      platform::DiscardFile(r.aside[i]);
  }
}

bool TFileSetMove::MovedIntoPlace(const TGiveUp& give_up) {
  if (target_.empty() || !OpenLocks()) return false;
  if (!Take(THold::kNamesAlone, rt::TLockFile::kNoEnd, give_up)) return false;
  auto lost = [&] {
    rt::AddToLogFile(
        "index: the lock file " + lock_ +
        " was removed or replaced while a run held it; that run's files were not moved into place");
  };
  if (locks_->LostAHold()) {
    // Another run may have started meanwhile: this run's build is not
    // known to be the set's next.
    lost();
    RemoveBuilt();
    locks_->Unlock(kNamesByte);
    return false;
  }
  if (!reads_(built_)) {
    rt::AddToLogFile("index: the files built for " + target_[0] +
                     " do not read as one set; not moved into place");
    RemoveBuilt();
    locks_->Unlock(kNamesByte);
    return false;
  }
  const TRunNames own{run_, built_, aside_};
  const bool to_backup = OlderBecomeBackup(own);
  // The checks call the host: a stop asked for there ends the run before
  // any name changes.
  if (give_up && give_up()) {
    RemoveBuilt();
    locks_->Unlock(kNamesByte);
    return false;
  }
  std::vector<TNameMove> moves;
  for (size_t i = 0; i < target_.size(); ++i) moves.push_back({target_[i], built_[i], aside_[i]});
  // A move that fails puts the older files back only while the lock file's
  // name still holds the file locked here: once it does not, another
  // process may have gone on from the names as they were (finishing this
  // move, as a killed run's, or moving a set of its own in), and the move
  // is left as a killed run's would be.
  const auto still_held = [&] { return locks_->StillNamed(); };
  std::vector<bool> had;
  const bool moved = MovedOverNamesEmptyingThoseWithoutANewFile(moves, had, still_held);
  if (moved)
    AsideFilesBecomeBackup(own, to_backup);
  else if (still_held())
    RemoveBuilt();
  else
    lost();
  locks_->Unlock(kNamesByte);
  return moved;
}

bool TFileSetMove::HeldForReading(std::chrono::milliseconds most, const TGiveUp& give_up) {
  if (target_.empty()) return false;
  if (!OpenLocks()) return true;
  const auto start = platform::SteadyNow();
  auto left = [&] { return Left(most, start); };
  if (!Take(THold::kNamesShared, most, give_up)) return false;
  if (RunsLeft(true).empty()) return true;
  // A killed run's move: finished with the names held alone, then held
  // shared again (the change from alone to shared is one step).
  locks_->Unlock(kNamesByte);
  if (!locks_->CanLockAlone()) {
    // A lock file this user can only read: the files are read as they are.
    return Take(THold::kNamesShared, left(), give_up);
  }
  if (!Take(THold::kNamesAlone, left(), give_up)) return false;
  FinishWhileHeld();
  return locks_->TryLock(kNamesByte, Kind::kShared);
}

bool TFileSetMove::HeldForChanging(std::chrono::milliseconds most, const TGiveUp& give_up) {
  if (target_.empty()) return false;
  if (!OpenLocks() || !locks_->CanLockAlone()) return true;
  if (!Take(THold::kNamesAlone, most, give_up)) return false;
  FinishWhileHeld();
  return true;
}

void TFileSetMove::FinishWhileHeld() const {
  for (const TRunNames& r : RunsLeft(true)) {
    // The set the move was putting in place: each name's built file where
    // it is still there, else what the name holds.
    std::vector<std::string> set;
    for (size_t i = 0; i < target_.size(); ++i)
      set.push_back(platform::FileExists(r.built[i]) ? r.built[i] : target_[i]);
    if (!reads_(set)) {
      // Not one whole build: the names moved get their older files back,
      // the rest keep theirs.
      for (size_t i = 0; i < target_.size(); ++i) {
        if (!platform::FileExists(r.aside[i])) continue;
        if (platform::FileExists(r.built[i]))
          platform::DiscardFile(r.aside[i]);
        else
          platform::RenameFile(r.aside[i], target_[i], true);
      }
      RemoveBuiltOf(r);
      continue;
    }
    const bool to_backup = OlderBecomeBackup(r);
    for (size_t i = 0; i < target_.size(); ++i) {
      // A name whose built file is gone was moved in already.
      if (!platform::FileExists(r.built[i])) continue;
      if (platform::FileExists(target_[i]) && !platform::FileExists(r.aside[i]) &&
          !platform::LinkOrCopyFile(target_[i], r.aside[i]))
        continue;
      platform::RenameFile(r.built[i], target_[i], true);
    }
    AsideFilesBecomeBackup(r, to_backup);
  }
}

void TFileSetMove::RemoveBuiltOf(const TRunNames& r) {
  for (const std::string& f : r.built)
    for (const std::string& name : {f, HiddenNameOf(f, THiddenTag::kSave)})
      if (platform::FileExists(name)) platform::DiscardFile(name);
}

void TFileSetMove::RemoveOtherRunsBuilt() const {
  for (const TRunNames& r : RunsLeft(false))
    if (r.run != run_) RemoveBuiltOf(r);
}

void TFileSetMove::RemoveBuilt() const {
  for (const std::string& f : built_)
    if (platform::FileExists(f)) platform::DiscardFile(f);
}

}  // namespace cv
