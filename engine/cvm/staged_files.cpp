#include "engine/cvm/staged_files.h"

#include <algorithm>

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
                      std::vector<bool>& had_older) {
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
      if (had) platform::DeleteFile(m.aside);
      break;
    }
    had_older[i] = had;
    moved[i] = true;
  }
  if (ok) return true;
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
    hidden = platform::HiddenNameFor(name, TagText(tag));
  } else {
    const size_t cut = ExtensionAt(name);
    const std::string extension = name.substr(cut);
    hidden = platform::HiddenNameFor(name.substr(0, cut), TagText(tag),
                                     std::max(form.extension_room, extension.size())) +
             extension;
  }
  const std::string dir = platform::ExtractFileDir(target);
  return dir.empty() ? hidden : platform::JoinPath(dir, hidden);
}

bool MovedOverNames(const std::vector<TNameMove>& moves, std::vector<bool>& had_older) {
  return MovedOverNamesAs(moves, TNoNewFile::kFails, true, had_older);
}

bool MovedOverNamesEmptyingThoseWithoutANewFile(const std::vector<TNameMove>& moves,
                                                std::vector<bool>& had_older) {
  return MovedOverNamesAs(moves, TNoNewFile::kEmptiesTheName, false, had_older);
}

// ---- TStagedFiles ----
std::string TStagedFiles::Staged(const std::string& target) {
  std::string real;
  if (target.empty() || target.back() == '/' || !platform::SaveTargetOf(target, real) ||
      platform::DirectoryExists(real))
    return {};
  // A link whose file's folder is missing: a save through it never makes
  // the folder.
  const std::string real_dir = platform::ExtractFileDir(real);
  if (real != target && !real_dir.empty() && !platform::DirectoryExists(real_dir)) return {};
  for (const TNameMove& f : files_)
    if (f.target == real) return {};
  TNameMove f{real, HiddenNameOf(real, THiddenTag::kNew), HiddenNameOf(real, THiddenTag::kOld)};
  // What a killed run left: its new file, and a second name of a file that
  // is whole under the target's name whichever it is.
  for (const std::string* left : {&f.staged, &f.aside})
    if (platform::FileExists(*left) && !platform::DeleteFile(*left)) return {};
  files_.push_back(f);
  return files_.back().staged;
}

bool TStagedFiles::MovedIntoPlace() {
  std::vector<bool> had;
  if (!MovedOverNames(files_, had)) return false;
  // The older files' data is freed on the worker: the export does not wait.
  for (size_t i = 0; i < files_.size(); ++i)
    if (had[i]) platform::DiscardFile(files_[i].aside);
  files_.clear();
  return true;
}

void TStagedFiles::Abandon() {
  for (const TNameMove& f : files_)
    if (platform::FileExists(f.staged)) platform::DiscardFile(f.staged);
  files_.clear();
}

// ---- TFileSetMove ----
TFileSetMove::TFileSetMove() = default;
TFileSetMove::~TFileSetMove() = default;

bool TFileSetMove::Of(const std::vector<std::string>& names, size_t extension_room, TSetReads reads) {
  Release();
  target_.clear();
  built_.clear();
  aside_.clear();
  lock_.clear();
  reads_ = std::move(reads);
  if (names.empty()) return false;
  const THiddenForm form{true, extension_room};
  for (const std::string& name : names) {
    std::string file;
    if (!platform::SaveTargetOf(name, file) || platform::DirectoryExists(file)) return false;
    aside_.push_back(HiddenNameOf(file, THiddenTag::kOld, form));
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
    built_.push_back(HiddenNameOf(beside(stem + own.substr(extension_at(own))), THiddenTag::kNew, form));
  }
  // The lock beside the first file, named after its stem (after its whole
  // name where that is all extension).
  lock_ = HiddenNameOf(beside(stem.empty() ? first : stem), THiddenTag::kLock);
  return true;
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
  if (!locks_->Lock(byte + kTurnOf, kind, most, give_up)) return false;
  const bool held = locks_->Lock(byte, kind, Left(most, start), give_up);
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
  RemoveBuilt();
  return true;
}

std::string TFileSetMove::Older(size_t i) const {
  if (platform::FileExists(aside_[i])) return aside_[i];
  if (platform::FileExists(built_[i])) return target_[i];
  return std::string();
}

bool TFileSetMove::OlderBecomeBackup() const {
  std::vector<std::string> older, backup;
  for (size_t i = 0; i < target_.size(); ++i) {
    older.push_back(Older(i));
    backup.push_back(target_[i] + ".bak");
  }
  return reads_(older) || !reads_(backup);
}

void TFileSetMove::AsideFilesBecomeBackup(bool to_backup) const {
  for (size_t i = aside_.size(); i-- > 0;) {
    if (!platform::FileExists(aside_[i])) continue;
    if (to_backup)
      platform::RenameFile(aside_[i], target_[i] + ".bak", true);
    else
      platform::DiscardFile(aside_[i]);
  }
}

bool TFileSetMove::AnyAside() const {
  return std::any_of(aside_.begin(), aside_.end(),
                     [](const std::string& f) { return platform::FileExists(f); });
}

bool TFileSetMove::MovedIntoPlace(const TGiveUp& give_up) {
  if (target_.empty() || !OpenLocks()) return false;
  if (!Take(THold::kNamesAlone, rt::TLockFile::kNoEnd, give_up)) return false;
  if (locks_->LostAHold()) {
    // Another run may have started meanwhile and built under the same
    // hidden names: what is built here is not known to be this run's.
    rt::AddToLogFile(
        "index: the lock file " + lock_ +
        " was removed or replaced while a run held it; that run's files were not moved into place");
    RemoveBuilt();
    locks_->Unlock(kNamesByte);
    return false;
  }
  const bool to_backup = OlderBecomeBackup();
  std::vector<TNameMove> moves;
  for (size_t i = 0; i < target_.size(); ++i) moves.push_back({target_[i], built_[i], aside_[i]});
  std::vector<bool> had;
  const bool moved = MovedOverNamesEmptyingThoseWithoutANewFile(moves, had);
  if (moved)
    AsideFilesBecomeBackup(to_backup);
  else
    RemoveBuilt();
  locks_->Unlock(kNamesByte);
  return moved;
}

bool TFileSetMove::HeldForReading(std::chrono::milliseconds most, const TGiveUp& give_up) {
  if (target_.empty()) return false;
  if (!OpenLocks()) return true;
  const auto start = platform::SteadyNow();
  auto left = [&] { return Left(most, start); };
  if (!Take(THold::kNamesShared, most, give_up)) return false;
  if (!AnyAside()) return true;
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
  if (!AnyAside()) return;
  const bool to_backup = OlderBecomeBackup();
  for (size_t i = 0; i < target_.size(); ++i) {
    if (!platform::FileExists(built_[i])) continue;
    if (platform::FileExists(target_[i]) && !platform::FileExists(aside_[i]))
      platform::LinkOrCopyFile(target_[i], aside_[i]);
    platform::RenameFile(built_[i], target_[i], true);
  }
  AsideFilesBecomeBackup(to_backup);
}

void TFileSetMove::RemoveBuilt() const {
  for (const std::string& f : built_)
    if (platform::FileExists(f)) platform::DiscardFile(f);
}

}  // namespace cv
