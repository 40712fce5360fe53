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
  for (const File& f : files_)
    if (f.target == real) return {};
  File f{real, HiddenBeside(real, ".cvnew~"), HiddenBeside(real, ".cvold~")};
  // What a killed run left: its new file, and a second name of a file that
  // is whole under the target's name whichever it is.
  for (const std::string* left : {&f.staged, &f.aside})
    if (platform::FileExists(*left) && !platform::DeleteFile(*left)) return {};
  files_.push_back(f);
  return files_.back().staged;
}

bool TStagedFiles::MovedIntoPlace() {
  std::vector<bool> had(files_.size(), false);
  size_t moved = 0;
  bool ok = true;
  for (; ok && moved < files_.size(); ++moved) {
    const File& f = files_[moved];
    had[moved] = platform::FileExists(f.target);
    if (had[moved]) {
      ok = platform::LinkOrCopyFile(f.target, f.aside);
      // The new file keeps the permissions of the one it replaces.
      if (ok) platform::CopyPermissions(f.target, f.staged);
    }
    if (ok && !platform::RenameFile(f.staged, f.target, true)) {
      if (had[moved]) platform::DeleteFile(f.aside);
      ok = false;
    }
    if (!ok) break;
  }
  if (!ok) {
    // Back as it was, last moved first.
    while (moved-- > 0) {
      const File& f = files_[moved];
      if (had[moved])
        platform::RenameFile(f.aside, f.target, true);
      else
        platform::DeleteFile(f.target);
    }
    return false;
  }
  for (size_t i = 0; i < files_.size(); ++i)
    if (had[i]) platform::DeleteFile(files_[i].aside);
  files_.clear();
  return true;
}

void TStagedFiles::Abandon() {
  for (const File& f : files_)
    if (platform::FileExists(f.staged)) platform::DeleteFile(f.staged);
  files_.clear();
}

}  // namespace cv
