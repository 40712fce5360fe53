// Files that one run makes together (one concordance per search word, one
// list per text): each is written under a hidden name beside the file it is
// to become, and all move into place at once when every one is made, so a
// run that fails or is stopped leaves every file as it was.
//
// The move is safe against a kill at any moment: each name holds either its
// earlier file or the whole new one. The earlier file is first given a
// second, hidden name (a hard link, or a copy where the file system has
// none), then the new file is renamed over the name in one step; a move that
// fails puts every earlier file back from its hidden name (and takes away
// the new files of names that held none). What a killed run left beside a
// target (its new file, the earlier file's second name) is removed when the
// next run stages the same target.
#pragma once
#include <string>
#include <vector>

namespace cv {

class TStagedFiles {
 public:
  TStagedFiles() = default;
  // Removes the staged files that were not moved into place.
  ~TStagedFiles() { Abandon(); }
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;

  // The hidden name to write the new file for `target` under: beside the
  // file a save of `target` replaces (through symbolic links, so the link
  // stays). Empty when no file can go there: links that loop, a folder, or
  // a target staged already.
  std::string Staged(const std::string& target);
  // Moves every staged file over its target as said above; false, with
  // every target as before, when a move fails.
  bool MovedIntoPlace();
  // Removes the staged files not moved into place.
  void Abandon();
  size_t Count() const { return files_.size(); }

 private:
  struct File {
    std::string target, staged, aside;
  };
  std::vector<File> files_;
};

}  // namespace cv
