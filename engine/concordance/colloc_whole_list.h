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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/concordance/collocates.h"
#include "engine/concordance/conc_search.h"
#include "settings_store/keelbox_block.h"

namespace cv {

class TCVWordList;
class TCVStatsList;
class TCVFileDetails;
class T_WholeConcordHolder;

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
  // The collocates of a concordance of row `row`'s word (null when the
  // concordance failed); the list stays valid until `release`. Rows are
  // asked for in increasing order.
  std::function<TCollocateList*(int32_t row, const std::u16string& word)> collocates_of;
  std::function<void()> release;
  std::function<void(int32_t row, int32_t rows)> script_progress;
  TShowProgressNOutOf progress;
};

// The name of a word's file within the folder, unique among `used` (which
// receives it).
std::u16string WordFileName(const std::u16string& word, std::set<std::string>& used);

// Runs the batch; the number of files written. The files move into place
// together when the run ends: 0, and every file of the folder as it was,
// when the folder cannot be made, the run is stopped, the move fails or
// anything thrown ends the run.
int32_t SaveCollocatesForWholeWordList(TWholeListCollocRun& run);

// Lines of a batch of words, the sum of their word-list frequencies, that one
// pass over the texts may hold at once (about 1-2.5 KB a line), unless the
// most frequent word handled has more: its own concordance holds all its
// lines at once, and a batch may then hold as many.
constexpr int64_t kWholeListBatchLines = 400000;

// The concordances of a whole-list run, many words at a time: one run over
// the texts finds the lines of a batch of words (the plain words in one pass
// over each chunk, see TPlainWordIndex), and each word then gets a holder of
// its own with exactly the lines, texts and collocates that a concordance of
// that word alone gives. A batch is the words of the next rows within the
// limits, in list order, up to `batch_lines` (or the frequency of the most
// frequent word handled, when higher); it ends before a word already in it. The lines of one batch at most
// are held at a time, and each word's lines leave the batch when its holder is made.
//
// Where a word's lines could depend on the other words searched beside it
// (random sampling, tag-file tags, a user filter, jump positions), nothing is
// batched; a word with context words of its own is never batched. The caller
// then makes that word's concordance alone. Each word keeps the gap rule
// between hits to itself (TConcordBufferProcessor with plain_words_at_once).
// Every concordance searches with the run's options.
class TWholeListConcordances {
 public:
  // `within` tells whether a row's word is handled (the limits only, no stop
  // state). The chosen texts and the word list outlive this object.
  TWholeListConcordances(
      T_WholeConcordHolder& owner, TCVFileDetails& chosen, TCVWordList& words,
      std::function<bool(const std::u16string& word, int32_t n_texts, int32_t freq)> within,
      int64_t batch_lines, const TConcordSearchOptions& options);
  ~TWholeListConcordances();
  // False when the settings keep every word's concordance alone.
  bool Batching() const { return batching_; }
  // The holder of row `row`'s word with its concordance lines and, as its own
  // run computes them, its collocates. False when the row's word is not
  // batched or its batch failed: the caller then makes its concordance
  // alone.
  bool TakeHolder(int32_t row, const std::u16string& word, std::unique_ptr<T_WholeConcordHolder>& out);
  // A holder as the run makes one per word: the owner's tag handlers,
  // Unicode settings and API mark, no events.
  std::unique_ptr<T_WholeConcordHolder> NewWordHolder() const;
  // The lines of the batch held now, taken out of it (none when no batch).
  std::vector<rt::TCVRowPtr> TakeBatchLines();

 private:
  bool Batchable(const std::u16string& word) const;
  void PlanAndRunBatch(int32_t row);
  struct Batch;
  T_WholeConcordHolder& owner_;
  TCVFileDetails& chosen_;
  TCVWordList& words_;
  std::function<bool(const std::u16string&, int32_t, int32_t)> within_;
  int64_t batch_lines_;
  const TConcordSearchOptions options_;
  bool batching_ = false;
  std::unique_ptr<Batch> batch_;
};

}  // namespace cv
