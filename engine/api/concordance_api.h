// The concordance work of the front door: the runs on the engine's
// concordance holder, the lines handed to the host, saving, and the hit
// report.
//
// Order of a run: the current tool becomes the concordance tool; its chosen
// texts must exist; the old holder goes and a new one is made (the four
// search-word lists made when missing); the concordance tag handler re-reads
// its settings and takes the text settings' language; the run over search
// words (list 0), context words (3), exclusion words (2) and tag-context
// words (1); on success the counts go into the exchange record and the
// chosen texts are handed over (their ".chosen_texts" file, code 561); on
// failure the holder is freed.
//
// One concordance per search word: each is saved in the folder given under a
// name made from the search word alone: characters that cannot stand in a
// file name ('/', '\\', NUL, control characters, ':', '*', '?', '"', '<',
// '>', '|') become '_', leading dots and spaces go, and an empty result (or
// "." and "..") becomes "search_word"; a name already used in the run
// (compared without regard to case) gets "_2", "_3", ... So every file is
// written inside the folder and none overwrites another of the same run. The
// files move into place together once every word's concordance is made and
// saved (TStagedFiles); a word that no text holds is no failure and gets a
// file of no line. A run that fails or is stopped answers false and leaves
// the folder (made by the run, or there before) as it was. Of several search
// words, each word's lines carry it in the set column. The run leaves the
// search words limited to the last one, for the runs after it.
//
// The hit report (one line per search word and text block): "(n) word", a
// tab and the hits, then up to ten example lines, each "(k) line" after a
// tab, further ones on a new line after two tabs. With all search words at
// once, each word's block is named by the word's own text and blocks are
// separated by a line break. Every search word is counted, also while a
// batch of concordances has limited the list to its last word (the limit is
// kept for the runs after it). The report is written (UTF-16 with a byte
// order mark) only when something was found and the run was not stopped; a
// stopped run answers 0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/api_structures.h"
#include "runtime/refusal.h"

namespace cv {

struct TApiState;
struct TRunRecord;
struct TTagHandlers;
struct THolderRunSettings;
class T_WholeConcordHolder;

// The engine's concordance holder; null when there is none.
T_WholeConcordHolder* ConcHolder(TApiState& s);
// Frees the concordance holder and makes a new one on the tag handlers
// given, with the settings its run took (none: the store's). False when
// anything threw.
bool SetUpWholeConcordHolder(TApiState& s, const TTagHandlers& tags,
                             const std::shared_ptr<const THolderRunSettings>& run_taken);

// What a concordance run reads: the current tool becomes the concordance
// tool, and the record takes its texts, the tag handlers and copies of the
// four search-word lists.
TRunRecord ConcordanceRunRecord(TApiState& s);
// Each refused when what it is given cannot be used (no texts, no search
// words, a folder, format or report name it cannot write to); false when a
// run fails or is stopped.
rt::TDone ComputeConcordanceOf(TApiState& s, const TRunRecord& run);
rt::TDone ComputeConcordancesOf(TApiState& s, const TRunRecord& run, const std::u16string& folder,
                                uint8_t save_format, void* rich_edit);
rt::TOrRefused<int32_t> ComputeConcordanceHitsOf(TApiState& s, const TRunRecord& run,
                                                 const std::u16string& report_file, int32_t limit,
                                                 int32_t example_lines, bool per_search_word);

// The host's line `row`; the record (and the exchange record's copy) is all
// zero when there is no such line.
void ConcordanceLineOf(TApiState& s, TAPIConcordEntryRec& rec, int32_t row);
// Saves the concordance: formats 0-3 the lines as text, XML, spreadsheet or
// RTF (RTF needs the host's control), 4 the results file (".cnc" added when
// the name has no extension). Refused for a missing holder, a folder that
// cannot be made, another format or a failing writer; the saved-name field
// then keeps its value.
rt::TDone SaveConcordanceOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit);

// The file names of one concordance per search word (see above), in order.
std::vector<std::u16string> SearchWordSaveNames(const std::vector<std::u16string>& words,
                                                const std::u16string& folder);

}  // namespace cv
