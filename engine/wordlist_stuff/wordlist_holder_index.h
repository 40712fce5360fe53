// The word-list holder's work on a word-list index instead of texts: the
// index handler started on an index file, an index opened with its word
// types loaded as the index word list (list type 23), and the moving-window
// files of an opened index.
//
// The holder owns its index handler: starting another one frees the one
// before. The grammar words the moving window leaves out are the most
// frequent words of the index itself (the main word list is empty once an
// index is opened).
#pragma once
#include <string>

#include "engine/wordlist_stuff/index_moving_window.h"
#include "engine/wordlist_stuff/wordlist_holder.h"

namespace cv {

// Makes the holder's index handler on `filename` in `mode`; true.
bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const std::u16string& filename,
                         TIndexFileOpeningMode mode);
// Opens an index read-only and loads its types into the index word list,
// sorted alphabetically; the current results become list type 23 and
// OpenedFilename the index. Only the first Boolean is set: whether it opened.
// A failure leaves the list type and the word lists as they were.
T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const std::u16string& filename);
// The moving window over the opened index, saved beside it; empty names
// when there is no index handler or nothing was saved.
TMovingWindowFNamesRec MakeAndSaveMovingWindow(T_WholeWordlistHolder& holder, int32_t window_size,
                                               int32_t planned_runs);

}  // namespace cv
