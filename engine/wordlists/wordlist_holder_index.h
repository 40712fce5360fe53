// The word-list holder's work on a word-list index instead of texts: the
// index handler started on an index file, an index opened with its word
// types loaded as the index word list (list type 23), and the moving-window
// files of an opened index; the clusters of the holder's index as word lists.
//
// The holder owns its index handler: starting another one frees the one
// before. The grammar words the moving window leaves out are the most
// frequent words of the index itself (the main word list is empty once an
// index is opened).
#pragma once
#include <functional>
#include <string>

#include "engine/wordlists/index_moving_window.h"
#include "engine/wordlists/wordlist_holder.h"

namespace cv {

// Makes the holder's index handler on `filename` in `mode`; true.
bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const std::u16string& filename,
                         TIndexFileOpeningMode mode);
// Opens an index read-only and loads its types into the index word list,
// sorted alphabetically; the current results become list type 23 and
// OpenedFilename the index. Only the first Boolean is set: whether it opened.
// A failure leaves the list type and the word lists as they were; an index
// refused (not an index, held, damaged) gives its refusal.
T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const std::u16string& filename);
// The clusters of the holder's started index, as word lists: one list, or
// one per text when the index settings ask for it (byte 3285). Each cluster
// becomes a row (its word count as category); unless phrase frames are left
// out (byte 3268), the frames shared by two or more clusters become rows of
// the first list with their clusters joined to them.
//
// The holder owns every cluster list. Without `save_per_text` (or with one
// text only), the first list becomes the main word list (the one before it
// is freed) and its slot is left empty; the others stay in their slots
// until the next computation or the holder's end. With `save_per_text` and
// several texts, it is called instead and the lists stay in their slots.
// True when the statistics and the main word list both have rows. Throws
// when no first list was made.
bool ComputeClusters(T_WholeWordlistHolder& holder,
                     const std::function<void(T_WholeWordlistHolder&)>& save_per_text = {});

// The moving window over the opened index, saved beside it; `names` are
// the files written, empty when nothing was saved. False without an index
// handler or when a file that had to be saved was not written; a single run
// saves nothing and answers true. A stopped run's windows go unfreed to
// `left_when_stopped` when given.
bool MakeAndSaveMovingWindow(T_WholeWordlistHolder& holder, const TMovingWindowOptions& options,
                             TMovingWindowFNamesRec& names,
                             std::unique_ptr<TMovingWindow>* left_when_stopped = nullptr);

}  // namespace cv
