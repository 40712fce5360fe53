#include "engine/cvm/staged_files.h"

#include "platform/files.h"

namespace cv {
namespace {

// A hidden name beside `path`, made from its name and `tag`.
std::string HiddenBeside(const std::string& path, const char* tag) {
  const std::string dir = platform::ExtractFileDir(path);
  const std::string hidden = platform::HiddenNameFor(platform::ExtractFileName(path), tag);
  return dir.empty() ? hidden : platform::JoinPath(dir, hidden);
}

}  // namespace

std::string TStagedFiles::Staged(const std::string& target) {
  std::string real;
  if (target.empty() || target.back() == '/' || !platform::SaveTargetOf(target, real) ||
      platform::DirectoryExists(real))
    return {};
  for (const TNameMove& f : files_)
    if (f.target == real) return {};
  TNameMove f{real, HiddenBeside(real, ".cvnew~"), HiddenBeside(real, ".cvold~")};
  // What a killed run left: its new file, and a second name of a file that
  // is whole under the target's name whichever it is.
  for (const std::string* left : {&f.staged, &f.aside})
    if (platform::FileExists(*left) && !platform::DeleteFile(*left)) return {};
  files_.push_back(f);
  return files_.back().staged;
}

bool MovedOverNames(const std::vector<TNameMove>& moves, const TNameMoveRules& rules,
                    std::vector<bool>& had_older) {
  had_older.assign(moves.size(), false);
  std::vector<bool> moved(moves.size(), false);
  bool ok = true;
  for (size_t i = 0; ok && i < moves.size(); ++i) {
    const TNameMove& m = moves[i];
    const bool empties = rules.empty_names_without_new_file && !platform::FileExists(m.staged);
    const bool had = platform::FileExists(m.target);
    if (empties && !had) continue;
    if (had) {
      ok = platform::LinkOrCopyFile(m.target, m.aside);
      if (!ok) break;
      if (rules.keep_permissions && !empties) platform::CopyPermissions(m.target, m.staged);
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

bool TStagedFiles::MovedIntoPlace() {
  std::vector<bool> had;
  if (!MovedOverNames(files_, TNameMoveRules{}, had)) return false;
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

}  // namespace cv
