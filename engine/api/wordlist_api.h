// The word-list work of the front door: the computations the exports run on
// the engine's word-list holder, the rows handed to the host, saving, and the
// names of the files written.
//
// Order of a computation over the run's chosen texts (its TRunRecord): the texts
// must exist; the old holder goes and a new one is made; the word-list tag
// handler re-reads its settings and takes the text settings' language; the
// run; on success the count goes into the exchange record, the chosen texts
// are written to their temporary ".chosen_texts" file and code 561 is posted
// to the shell; on failure the holder is freed.
//
// One list per text: each text's list is saved at once in the folder given,
// under the text's name without its extension. Names are kept unique within
// one run: when a name (compared without regard to case) was used already by
// an earlier text of the run, "_2", "_3", ... is added to it, the first
// number that gives an unused name. So "a/gen.txt" and "b/gen.txt" are saved
// as "gen" and "gen_2", in the order of the chosen texts.
//
// A save name without a folder names a file in the process's current folder;
// the saved-name field then holds the full name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/api_structures.h"
#include "engine/api/tool_common.h"
#include "runtime/refusal.h"

namespace cv {

struct TApiState;
struct TRunRecord;
class TCVFileDetails;

rt::TDone ComputeWordListOf(TApiState& s, const TRunRecord& run, bool one_list_per_text, uint8_t save_format,
                            const std::u16string& folder, void* rich_edit);
// A new index of the chosen texts; the holder goes afterwards. Old index
// files of the same name are kept as "<file>.bak" first.
rt::TDone ComputeWordListIndexOf(TApiState& s, const TRunRecord& run, const std::u16string& index_file);
// The clusters of `cluster_size` words of an index, saved as a word-list
// file (format 4) under `output_file`; the holder stays with the clusters as
// its main word list.
rt::TDone ComputeWordListClustersOf(TApiState& s, const TRunRecord& run, int32_t cluster_size,
                                    const std::u16string& index_file, const std::u16string& output_file);
// The moving window of an index, saved beside it; the holder stays with the
// index open.
rt::TDone ComputeAndSaveIndexMovingWindowOf(TApiState& s, const TRunRecord& run,
                                            const std::u16string& index_file);

// The host's word-list row `index` (alphabetical or by frequency); an
// all-zero record when there is no such row.
void WordListRowOf(TApiState& s, WordListDetailsRec& rec, int32_t index, bool by_frequency);
// Saves the holder's main word list; refused for a missing holder, a
// folder that cannot be made, an unknown format, RTF without a control, or
// a failing writer (the saved-name field then keeps its value).
rt::TDone SaveWordListOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit);

// The save names of one list per text (see above), in the texts' order. With
// a save format (0-4) a name whose saved form would be a chosen text gets a
// number as a repeated name does, so that no text is written over.
std::vector<std::u16string> PerTextSaveNames(TCVFileDetails& files, const std::u16string& folder,
                                             int save_format = -1);

}  // namespace cv
