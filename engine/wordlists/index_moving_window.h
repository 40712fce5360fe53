// The moving window over a word-list index: the token file is cut into
// windows of a fixed number of tokens, and each window's set of content types
// is compared with the set of the window before it (Dice coefficient of the
// two sets). Several runs start their windows at staggered offsets, run r at
// r x (window size div runs). Types counted fewer times in a window than the
// least count, and the grammar words (the most frequent words of the index),
// are left out of the sets. Where the index knows section starts, windows
// near a section start are compared with those far from one.
//
// Windows and their bounds. A window is closed by the token that makes its
// count reach the window size; that closing token is counted in the next
// window. A window's start and end are the indexes of the first and last
// tokens counted in it, so the windows of a run share no token and leave
// none out: a run's first window holds window size - 1 tokens, later ones
// window size tokens (the previous closing token first). When the index's
// last token would close a window, it stays in that window, which is then
// the run's last: no window of one unclosed token is left over. The last
// window ends at the index's last token.
//
// Coefficients. Window k's coefficient (k from 1) sits in slot k - 1 of the
// run's overlap values; window 0 has none. A last window whose coefficient
// is 0 takes the coefficient of the window before it when there is one (a
// second window has none to take and keeps 0). The mean and standard
// deviation (n - 1 in the divisor, 0 below two values) are those of the
// written slots; the run's array then holds one value per closed window
// after the first.
//
// Files (both named after the index with "_moving_window" inserted):
// ".plotdata", little-endian:
//   int32 runs, int32 window size, int32 total tokens
//   float32 near mean, far mean, near sd, far sd
//   per-run SD, mean, maximum, minimum: each int32 count c and c float32
//   per run its overlap values: int32 count c and c float32
//   int32 sections; per section its name (runtime string form, UTF-16) and
//   int32 token index
// ".txt": the report, UTF-16 little-endian with a byte-order mark, CR LF lines.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "runtime/paced_yield.h"

namespace cv {

class TIndexHandler;

// Type numbers with their counts, kept sorted on the number.
class TCardinalAndFreqList {
 public:
  struct Item {
    uint32_t number;
    int32_t count;
  };
  // Adds num with count 1 or raises its count by 1.
  void AddOrCount(uint32_t num);
  bool Contains(uint32_t num) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::vector<Item>& Items() const { return items_; }
  // Deletes the items for which drop(item) holds, keeping the others in
  // order, in one pass.
  template <typename Drop>
  void DeleteWhere(Drop&& drop) {
    items_.erase(std::remove_if(items_.begin(), items_.end(), drop), items_.end());
  }
  // The items by count, highest first (equal counts by number).
  std::vector<Item> ByCountDescending() const;

 private:
  std::vector<Item> items_;
};

struct TMovingWindowRec {
  TCardinalAndFreqList wordnums;
  int32_t window_ended = 0;    // last token counted (0 until closed)
  int32_t Window_started = 0;  // first token counted
  std::vector<uint32_t> overlap_wordnumbers;
  std::u16string sections;
  std::u16string last_few_words;
  std::u16string first_few_words;
};

struct TMovingWindowSection {
  std::u16string name;
  int32_t token_index = 0;
};

class TMovingWindowPlotDataHolder {
 public:
  TMovingWindowPlotDataHolder(int32_t aWindow_size, int32_t aPlannedRuns);
  void AddAWindow(int32_t start_wordnum, int32_t run_number);
  bool SavePlotDataToStream(platform::Stream& s) const;
  // Reads what SavePlotDataToStream wrote; false when any of the figures or
  // arrays fails, else whether the section count was read.
  bool ReadPlotDataFromStream(platform::Stream& s);

  std::vector<std::vector<TMovingWindowRec>> Windows;
  float sd_section_near_overlaps = 0, sd_section_far_overlaps = 0;
  float mean_section_near_overlaps = 0, mean_section_far_overlaps = 0;
  int32_t Total_Tokens = 0;
  int32_t PlannedRuns = 0;
  int32_t window_size = 0;
  std::vector<TMovingWindowSection> Sections_Info;
  std::vector<std::vector<float>> OverlapValues;
  std::vector<float> OverlapSD, OverlapMean, OverlapMax, OverlapMin;
};

struct TMovingWindowFNamesRec {
  std::u16string TXTFName, PlotFName;
};
// The two names beside an index (any extension): base + "_moving_window" +
// ".txt" and ".plotdata".
TMovingWindowFNamesRec MovingWindowFileNames(const std::u16string& index_file_name);

// Mean and standard deviation (n - 1 divisor); both 0 for no values, sd 0
// for one value.
void MeanAndStdDev(const std::vector<float>& values, float& mean, float& sd);

class TMovingWindow {
 public:
  using TGetAWordAsStringFunct = std::function<std::u16string(uint32_t)>;
  TMovingWindow(int32_t aWindowSize, int32_t aPlannedRuns, TGetAWordAsStringFunct aGetAWordFunct);

  void AddANewWindow(int32_t start_wordnum, int32_t run_number);
  void AddANumber(uint32_t num, int32_t run);
  void FilterLowFreqItems(int32_t min_freq, int32_t run);
  // grammar_words sorted ascending.
  void FilterGrammarItems(int32_t run, const std::vector<uint32_t>& grammar_words);
  void ComputeOverlapCoefficientWithPrevious(int32_t run, bool islastwindow);
  void DeclareWindowEndInfo(int32_t run, int32_t AEnded, const std::u16string& previous_sections,
                            const std::u16string& previous_starting_words,
                            const std::u16string& previous_closing_words);
  void ComputeMeanAndSD(int32_t run);
  void ComputeTTest();
  void TryToAddSection(const std::u16string& nome, int32_t word_number);
  bool IsOverlapWord(int32_t window_num, int32_t run, uint32_t c) const;
  // The number of runs.
  int32_t NumberOfWindows() const { return static_cast<int32_t>(PlotDataHolder->Windows.size()); }
  std::u16string WindowResultsAsText(int32_t run, int32_t n, int32_t this_count,
                                     int32_t previous_count) const;
  // The report's lines.
  std::vector<std::u16string> ReportLines() const;
  // Hands the report's lines to `take` one at a time, in order, stepping
  // `pace` at every word and line; ends once it reports a stop or `take`
  // answers false.
  void EachReportLine(rt::TPacedYield& pace, const std::function<bool(std::u16string&&)>& take) const;
  // The plot data, then the report (none when the plot data failed); false
  // when either was not written, or when a stop was asked for at a yield
  // while the report was made or written (then neither is written).
  bool SaveToFiles(const TMovingWindowFNamesRec& fnames) const;
  // Frees the windows, last first, each with everything it holds, then the
  // words of the word table, stepping a pacer of `stop_level` (the
  // allocator settling what was freed as it goes); a stop seen at a yield
  // ends it with the rest kept. True when all went.
  bool FreeWindowsWithYields(uint8_t stop_level);

  int32_t TotalTokens() const { return PlotDataHolder->Total_Tokens; }
  void SetTotalTokens(int32_t n) { PlotDataHolder->Total_Tokens = n; }

  std::unique_ptr<TMovingWindowPlotDataHolder> PlotDataHolder;
  TGetAWordAsStringFunct fGetAWordAsString;
  // The words by type number that fGetAWordAsString reads, when the window
  // was made over an index (one per type): freed with the windows.
  std::shared_ptr<std::vector<std::u16string>> WordTable;
  int32_t fWindowSize;
};

// The pass over an opened index. grammar_words are the words to leave out
// (as the index spells them); min_freq the least count a type needs in a
// window to stay in its set. A failed reload of the types gives runs with no
// windows; a stop, asked before the pass or in it, ends it (no window closed
// after the stop, no figure computed).
std::unique_ptr<TMovingWindow> ComputeMovingWindow(TIndexHandler& index, int32_t aWindowSize,
                                                   int32_t aPlannedRuns,
                                                   const std::vector<std::u16string>& grammar_words,
                                                   int32_t min_freq);
// What a moving-window run reads from the settings store, taken once when
// it starts: the window's size and the runs planned, the number of grammar
// words left out and the least count a type needs in a window.
struct TMovingWindowOptions {
  int32_t window_size = 0;
  int32_t planned_runs = 0;
  int32_t grammar_words = 0;
  int32_t least_count = 0;
  static TMovingWindowOptions FromStore();
};
// The n most frequent words of the index (higher frequency first, then type
// number); reloads the types. None at a stop.
std::vector<std::u16string> MostFrequentIndexWords(TIndexHandler& index, int32_t n);
// Fills the grammar words from the settings, computes and saves both files
// beside the index when there are two runs or more (`saved` names them).
// With fewer runs nothing is saved, `saved` stays empty and the answer is
// true; false when a file that had to be saved was not written, or was not
// because a stop was asked for (then nothing is saved). The windows are
// freed before the return, with yields; a stopped run hands them unfreed to
// `left_when_stopped` when given (hundreds of thousands of blocks on a large
// index: freeing them would delay the stop), for the caller to free later.
bool MakeAndSaveMovingWindow(TIndexHandler& index, const TMovingWindowOptions& options,
                             TMovingWindowFNamesRec& saved,
                             std::unique_ptr<TMovingWindow>* left_when_stopped = nullptr);
// The same with the store's grammar words and least count, and the size
// and runs given.
bool MakeAndSaveMovingWindow(TIndexHandler& index, int32_t aWindowSize, int32_t aPlannedRuns,
                             TMovingWindowFNamesRec& saved,
                             std::unique_ptr<TMovingWindow>* left_when_stopped = nullptr);

}  // namespace cv
