// The marks of one dispersion-plot row and the measures taken from them.
//
// A row is a text of `words` running words cut into `divisions` equal ruler
// segments; each mark is the word number of one hit, with an optional context.
// Word numbers count from 0 or 1 alike: a mark belongs to segment
// position * divisions / words, kept within 0 .. divisions - 1.
//
// Measures:
//   ComputedDispersion   Juilland's D of the marks per segment (the statistics
//                        routine DispersionValue); 0 with fewer than two
//                        segments or no marks
//   ComputedBurstiness   the percentage of marks that lie in bursts: runs of
//                        marks (by position) whose neighbours are at most
//                        min_burst_gap_percent of the words apart, counted as
//                        a burst when they hold at least min_burst_members
//                        marks (and never fewer than two)
//   PlotFrequencies      per segment, the percentage of the marks in it
// Only SegmentCounts and PlotFrequencies take memory by the segments; the
// measures take it by the marks, so a row may have any number of segments.
//
// Stream (little-endian): int32 number of marks, then per mark an int32
// position and its context in the runtime string form, always UTF-16 (a
// context may hold any character, whatever the text format of the list). The
// words and divisions are the row's and are not stored here. The reader
// checks the count against the bytes left and changes nothing on failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace cv {

// One plot mark.
struct TV2GeneralPlotDataRec {
  int32_t position = 0;
  std::u16string context;
};

class TGeneralPlotDataList {
 public:
  TGeneralPlotDataList(int32_t words, int32_t divisions) : words_(words), divisions_(divisions) {}

  // Appends a copy of the mark.
  void Add(const TV2GeneralPlotDataRec& mark);
  // Appends a mark without context.
  void AddPosition(int32_t position);
  void Reserve(size_t marks) { positions_.reserve(marks); }
  int32_t Count() const { return static_cast<int32_t>(positions_.size()); }
  // The i-th mark in list order (a copy); std::out_of_range outside
  // 0 .. Count - 1.
  TV2GeneralPlotDataRec GetAPlot(int32_t i) const;
  // The positions of the marks in list order, and whether any mark has a
  // context.
  const std::vector<int32_t>& Positions() const { return positions_; }
  bool HasContexts() const { return !contexts_.empty(); }

  int32_t Words() const { return words_; }
  void SetWords(int32_t words) { words_ = words; }
  int32_t Divisions() const { return divisions_; }
  void SetDivisions(int32_t divisions) { divisions_ = divisions; }

  // Ascending position; marks of one position keep their order.
  void SortByPosition();
  // The segment of a position (0 when there are no segments or no words).
  int32_t SegmentOf(int32_t position) const;
  std::vector<int32_t> SegmentCounts() const;
  std::vector<double> PlotFrequencies() const;
  // The percentage of the marks in one segment (PlotFrequencies()[segment]);
  // 0 outside 0 .. divisions - 1.
  double SegmentPercent(int32_t segment) const;
  float ComputedDispersion() const;
  double ComputedBurstiness(float min_burst_gap_percent, int32_t min_burst_members) const;
  // Position of the first and the last mark in list order; 0 without marks.
  int32_t GetFirstPlot() const;
  int32_t GetLastPlot() const;
  // Those positions as a percentage of the words; 0 without words.
  float FirstPlotPosAsPercentageOfWords() const;
  float LastPlotPosAsPercentageOfWords() const;

  bool SaveToStream(platform::Stream& s) const;
  bool ReadFromStream(platform::Stream& s);
  void Clear() {
    positions_.clear();
    contexts_.clear();
  }
  // The same, the contexts (a block each) given back with yields to the
  // host: a row may hold a mark per word of its text.
  void ClearWithYields();

 private:
  int32_t words_;
  int32_t divisions_;
  // The marks of each segment that holds any, in segment order.
  std::vector<int32_t> OccupiedSegmentCounts() const;

  // The marks as two columns: the positions, and their contexts in step
  // with them, kept only once some mark has a context (most plots have
  // none, and a row may hold a mark per word of its text).
  std::vector<int32_t> positions_;
  std::vector<std::u16string> contexts_;
};

}  // namespace cv
