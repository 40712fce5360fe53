// What the collocate exports do with the engine's state: the collocates of a
// whole saved word list, and one collocate row for the host.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/api/api_structures.h"
#include "runtime/refusal.h"

namespace cv {

struct TApiState;
struct TRunRecord;

// The whole-word-list run: counts[0] the files written, counts[1] the rows
// of the word list (both 0 unless the list was read and the run made). The
// refusal of a word list or folder that cannot be used; none when it ran.
std::optional<rt::TRefusal> ComputeAndSaveCollocatesForWholeWordListOf(TApiState& s, const TRunRecord& run,
                                                                       int32_t* counts,
                                                                       const std::u16string& save_folder,
                                                                       const std::u16string& wordlist_file);

// The collocate row of the concordance holder for the host; false (and the
// state's record untouched) when there is no holder or no such row.
bool CollocateRowOf(TApiState& s, TAPICollocateEntryRec& out, int32_t row);

}  // namespace cv
