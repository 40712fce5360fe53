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

// One name of a set whose files move into place together: the new file
// under `staged` goes over `target`, whose older file first gets the second
// name `aside`.
struct TNameMove {
  std::string target, staged, aside;
};
struct TNameMoveRules {
  // The new file takes the permission bits of the file it replaces.
  bool keep_permissions = true;
  // A name with no new file is emptied (its older file set aside); else a
  // missing new file fails the move.
  bool empty_names_without_new_file = false;
};
// Moves each new file over its name, one name after the other, safe
// against a kill at any moment: the older file is given its second name
// before the new one is renamed over the name. The older files stay under
// their second names for the caller to remove or keep; `had_older` tells
// which names had one. A failure puts every older file back, removes the
// new files of names that had none, and answers false.
bool MovedOverNames(const std::vector<TNameMove>& moves, const TNameMoveRules& rules,
                    std::vector<bool>& had_older);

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
  std::vector<TNameMove> files_;
};

}  // namespace cv
