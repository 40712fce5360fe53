// The merge of two word lists: the rows of one list go into the other, a row
// met in both adding its frequency and texts to the row already there.
#pragma once
#include <vector>

#include "runtime/list_bases.h"

namespace cv {

class TCVWordList;
class TWordlistEntry;

// Merges `from` into `into` (TCVWordList::MergeWith makes the checks every
// merge makes, then runs it). In the comments of the merge, "this list" is
// `into` and "the other list" is `from`; `from` is left with no rows.
class TWordlistMerge {
 public:
  TWordlistMerge(TCVWordList& into, TCVWordList& from) : into_(into), from_(from) {}
  TWordlistMerge(const TWordlistMerge&) = delete;
  TWordlistMerge& operator=(const TWordlistMerge&) = delete;
  void Run();

 private:
  // The upper-case table that makes two words one (null when
  // case-sensitive), and the test (the same spelling when `upper` is null).
  const char16_t* MergeUpperCase() const;
  static bool SameMergeWord(const TWordlistEntry& a, const TWordlistEntry& b, const char16_t* upper);
  // The joins of the two lists' rows. True when the rows it leaves are in
  // the order a sort on the word would leave them (no rows alike in that
  // order but for spelling met); the other list's rows' dispersion cleared
  // as they go in when asked, and this list's own rows' too when asked apart.
  bool MergeSortedRows(std::vector<rt::TCVRowPtr> a, std::vector<rt::TCVRowPtr> b, bool clear_dispersion,
                       bool clear_own_dispersion);
  void MergeRowsWithForms(std::vector<rt::TCVRowPtr> own_rows, std::vector<rt::TCVRowPtr> their_rows);

  TCVWordList& into_;
  TCVWordList& from_;
};

}  // namespace cv
