#include "engine/cvm/staged_files.h"

#include <algorithm>

#include "platform/files.h"

namespace cv {
namespace {

// The tags, written here once (a save's comes from platform/files.h).
constexpr std::string_view kNewTag = ".cvnew~";
constexpr std::string_view kOldTag = ".cvold~";
constexpr size_t kHashDigits = 16;

std::string_view TagText(THiddenTag tag) { return tag == THiddenTag::kNew ? kNewTag : kOldTag; }

// Where a file name's extension starts: its last '.', unless that is its
// first character; the name's size when it has none.
size_t ExtensionAt(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

bool IsHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

bool IsLeftover(std::string_view n, TLeftover* what) {
  TLeftover found;
  auto answer = [&](THiddenTag tag, std::string name) {
    found.tag = tag;
    found.name = std::move(name);
    if (what) *what = found;
    return true;
  };
  if (n.size() < 2 || n.front() != '.') return false;
  const std::string_view save_hashed = platform::kSaveTempHashedStart;
  if (n.size() == save_hashed.size() + kHashDigits + 1 && n.starts_with(save_hashed) && n.back() == '~' &&
      IsHex(n.substr(save_hashed.size(), kHashDigits)))
    return answer(THiddenTag::kSave, std::string(n.substr(save_hashed.size(), kHashDigits)));
  if (n.size() > platform::kSaveTempTag.size() + 1 && n.ends_with(platform::kSaveTempTag))
    return answer(THiddenTag::kSave, std::string(n.substr(1, n.size() - 1 - platform::kSaveTempTag.size())));
  for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
    const std::string_view text = TagText(tag);
    if (n.size() > text.size() + 1 && n.ends_with(text))
      return answer(tag, std::string(n.substr(1, n.size() - 1 - text.size())));
    // The tag before an extension: "." and at least one character, no
    // further dot.
    const size_t at = n.rfind(text);
    if (at == std::string_view::npos || at < 1) continue;
    const std::string_view extension = n.substr(at + text.size());
    if (extension.size() < 2 || extension.front() != '.' || extension.find('.', 1) != std::string_view::npos)
      continue;
    return answer(tag, std::string(n.substr(1, at - 1)) + std::string(extension));
  }
  return false;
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
  for (size_t i = 0; i < files_.size(); ++i)
    if (had[i]) platform::DeleteFile(files_[i].aside);
  files_.clear();
  return true;
}

void TStagedFiles::Abandon() {
  for (const TNameMove& f : files_)
    if (platform::FileExists(f.staged)) platform::DeleteFile(f.staged);
  files_.clear();
}

// ---- TFileSetMove ----
bool TFileSetMove::Of(const std::vector<std::string>& names, size_t extension_room, TSetReads reads) {
  target_.clear();
  built_.clear();
  aside_.clear();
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
  for (const std::string& name : names) {
    const std::string own = platform::ExtractFileName(name);
    const std::string file = stem + own.substr(extension_at(own));
    built_.push_back(
        HiddenNameOf(dir.empty() ? file : platform::JoinPath(dir, file), THiddenTag::kNew, form));
  }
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
      platform::DeleteFile(aside_[i]);
  }
}

bool TFileSetMove::MovedIntoPlace() const {
  const bool to_backup = OlderBecomeBackup();
  std::vector<TNameMove> moves;
  for (size_t i = 0; i < target_.size(); ++i) moves.push_back({target_[i], built_[i], aside_[i]});
  std::vector<bool> had;
  if (!MovedOverNamesEmptyingThoseWithoutANewFile(moves, had)) return false;
  AsideFilesBecomeBackup(to_backup);
  return true;
}

void TFileSetMove::FinishCutShortMove() const {
  if (std::none_of(aside_.begin(), aside_.end(),
                   [](const std::string& f) { return platform::FileExists(f); }))
    return;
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
    if (platform::FileExists(f)) platform::DeleteFile(f);
}

}  // namespace cv
