// Collocates of a whole word list: for every row of a saved word list within
// the collocate-script limits, a concordance of that word over the texts the
// list was made from, its collocates with association values against the
// list itself, and one file per word of the collocates that pass the totals
// and the relationship thresholds.
//
// A word's file: "<folder>/<name>.txt", UTF-16 LE with a byte-order mark,
// lines ending in CR LF, fields separated by tabs:
//   "Collocates of <word>"
//   "Requirements: <thresholds>"          only when some threshold applies
//   the headings of the visible grid columns from 1 on (the search-word
//   column left out), then the names of the eleven relationship kinds
//   one line per collocate written: its cells, then its eleven values with
//   three decimals; rows in order of log likelihood, then word
// The name is the word reduced to one safe path component; a name already
// written in the run gets "_2", "_3", ... so no word's file replaces another.
// A file is written when it has more than the two first lines (with
// thresholds, a word whose collocates all fail still gets a file).
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/concordance/collocates.h"
#include "settings_store/keelbox_block.h"

namespace cv {

class TCVWordList;
class TCVStatsList;

// The relationship thresholds: kind r is on when byte 4 + 8r is not 0, its
// threshold the single at 8 + 8r; a value passes at or above it.
std::u16string RelationshipRequirements(const keelbox::TConcgramMutualChecks& checks);
bool PassesRelationshipThresholdTests(const keelbox::TConcgramMutualChecks& checks, const float* values);

// Fields 1..10 of the collocate-script settings.
struct TCollocScriptLimits {
  int32_t max_word_length = 100, min_word_length = 1;
  int32_t max_word_freq = 0x7FFFFFFF, min_word_freq = 10;
  int32_t max_files = 0x7FFFFFFF, min_files = 1;
  int32_t max_total = 0x7FFFFFFF, min_total = 1;
  int32_t max_collocates = 0x7FFFFFFF, min_collocates = 5;
  static TCollocScriptLimits From(const keelbox::TCollocateScriptSettings& s);
};

// Host callback: files written so far, rows of the word list, a message of at
// most 100 characters (NUL-terminated in a buffer of 101).
using TShowProgressNOutOf = std::function<void(int32_t files, int32_t rows, const char16_t* message)>;

struct TWholeListCollocRun {
  std::u16string save_folder;
  TCVWordList* words = nullptr;
  TCVStatsList* stats = nullptr;
  TCollocScriptLimits limits;
  keelbox::TConcgramMutualChecks thresholds{};
  int16_t horizons[2] = {5, 5};
  // Whether a word is handled (length, frequency, texts and the stop state).
  std::function<bool(const std::u16string& word, int32_t n_texts, int32_t freq)> within_limits;
  // The collocates of a concordance of the word (null when the concordance
  // failed); the list stays valid until `release`.
  std::function<TCollocateList*(const std::u16string& word)> collocates_of;
  std::function<void()> release;
  std::function<void(int32_t row, int32_t rows)> script_progress;
  TShowProgressNOutOf progress;
};

// The name of a word's file within the folder, unique among `used` (which
// receives it).
std::u16string WordFileName(const std::u16string& word, std::set<std::string>& used);

// Runs the batch; the number of files written. 0 when the folder cannot be
// made.
int32_t SaveCollocatesForWholeWordList(TWholeListCollocRun& run);

}  // namespace cv
