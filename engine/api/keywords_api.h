// The key-word work of the front door: making the engine's key-words holder,
// computing key words of one saved word list against another, the rows handed
// to the host and saving.
//
// ComputeKeyWordsOf: the old key-words holder goes and a new one is made; the
// text tag handler re-reads its settings; the same file given as study and
// reference list (compared without case) computes nothing and is refused,
// leaving the new, empty holder; otherwise one run over the study file, and
// on success the count of key words goes into the exchange record, on
// failure (a stopped run included) the holder is freed. A list given that
// is missing, a folder or no word list is refused. A save refuses key words
// that no run computed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/api/api_structures.h"
#include "runtime/refusal.h"

namespace cv {

struct TApiState;
struct TRunRecord;
struct TTagHandlers;
struct THolderRunSettings;

// Frees the old key-words holder (when any) and makes a new one on the tag
// handlers given, with the settings its run took (none: the store's).
bool SetUpWholeKeywordsHolder(TApiState& s, const TTagHandlers& tags,
                              const std::shared_ptr<const THolderRunSettings>& run_taken);
rt::TDone ComputeKeyWordsOf(TApiState& s, const TRunRecord& run, const std::u16string& study_file,
                            const std::u16string& reference_file);
// Row `row` of the key-word list; an all-zero record when there is none.
void KeyWordRowOf(TApiState& s, KeyWordDetailsRec& rec, int32_t row);
// Saves the key-word list as text, XML, spreadsheet or RTF, or the holder as
// a key-word file (".kws" added to a name without extension).
rt::TDone SaveKeyWordListOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit);

}  // namespace cv
