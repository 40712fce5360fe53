#include "engine/concordance/general_plot_data.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "runtime/paced_yield.h"
#include "runtime/statistics.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"

namespace cv {

void TGeneralPlotDataList::Add(const TV2GeneralPlotDataRec& mark) {
  if (!contexts_.empty() || !mark.context.empty()) {
    // The marks before the first context get empty ones.
    contexts_.resize(positions_.size());
    contexts_.push_back(mark.context);
  }
  positions_.push_back(mark.position);
}

void TGeneralPlotDataList::AddPosition(int32_t position) {
  positions_.push_back(position);
  if (!contexts_.empty()) contexts_.emplace_back();
}

TV2GeneralPlotDataRec TGeneralPlotDataList::GetAPlot(int32_t i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("plot mark index out of range");
  TV2GeneralPlotDataRec m;
  m.position = positions_[static_cast<size_t>(i)];
  if (!contexts_.empty()) m.context = contexts_[static_cast<size_t>(i)];
  return m;
}

void TGeneralPlotDataList::SortByPosition() {
  if (std::is_sorted(positions_.begin(), positions_.end())) return;
  // An overall row holds a mark per hit: the comparisons are paced steps,
  // and the strongest stop in a run ends the sort (the marks left each with
  // its context, in some order).
  rt::TPacedYield pace(rt::RunSortStopLevel(2));
  if (contexts_.empty()) {
    // Marks of one position are alike without contexts.
    rt::StoppableStableSort(positions_.begin(), positions_.end(), std::less<int32_t>(), pace);
    return;
  }
  std::vector<uint32_t> order(positions_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  rt::StoppableStableSort(
      order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return positions_[a] < positions_[b]; },
      pace);
  std::vector<int32_t> positions(order.size());
  std::vector<std::u16string> contexts(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    positions[i] = positions_[order[i]];
    contexts[i] = std::move(contexts_[order[i]]);
  }
  positions_ = std::move(positions);
  contexts_ = std::move(contexts);
}

int32_t TGeneralPlotDataList::SegmentOf(int32_t position) const {
  if (divisions_ <= 0 || words_ <= 0) return 0;
  // Positions are 1-based word numbers: words 1 .. words/divisions fill the
  // first segment.
  const int64_t seg = (static_cast<int64_t>(std::max(position, 1)) - 1) * divisions_ / words_;
  return static_cast<int32_t>(std::clamp<int64_t>(seg, 0, divisions_ - 1));
}

std::vector<int32_t> TGeneralPlotDataList::SegmentCounts() const {
  std::vector<int32_t> counts(static_cast<size_t>(std::max(divisions_, 0)), 0);
  if (counts.empty()) return counts;
  for (const int32_t p : positions_) ++counts[static_cast<size_t>(SegmentOf(p))];
  return counts;
}

std::vector<double> TGeneralPlotDataList::PlotFrequencies() const {
  const std::vector<int32_t> counts = SegmentCounts();
  std::vector<double> out(counts.size(), 0.0);
  if (positions_.empty()) return out;
  for (size_t i = 0; i < counts.size(); ++i) out[i] = rt::PercentageOfTotal(counts[i], Count());
  return out;
}

double TGeneralPlotDataList::SegmentPercent(int32_t segment) const {
  if (positions_.empty() || segment < 0 || segment >= divisions_) return 0.0;
  int32_t in = 0;
  for (const int32_t p : positions_) in += SegmentOf(p) == segment ? 1 : 0;
  return rt::PercentageOfTotal(in, Count());
}

std::vector<int32_t> TGeneralPlotDataList::OccupiedSegmentCounts() const {
  // An overall row holds a mark per hit: its segments are taken, sorted
  // when the marks are not, and counted as paced steps (never stopping: the
  // figure is never left half made). Marks sorted by position, as a row's
  // are, give sorted segments and need no sort.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  std::vector<int32_t> segs;
  segs.reserve(positions_.size());
  bool sorted = true;
  for (const int32_t p : positions_) {
    pace.Step();
    const int32_t seg = SegmentOf(p);
    sorted = sorted && (segs.empty() || segs.back() <= seg);
    segs.push_back(seg);
  }
  if (!sorted) rt::StoppableStableSort(segs.begin(), segs.end(), std::less<int32_t>(), pace);
  std::vector<int32_t> counts;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i == 0 || segs[i] != segs[i - 1]) counts.push_back(0);
    ++counts.back();
  }
  return counts;
}

float TGeneralPlotDataList::ComputedDispersion() const {
  if (divisions_ <= 0) return 0.0f;
  return static_cast<float>(rt::DispersionValueOfOccupied(OccupiedSegmentCounts(), divisions_));
}

double TGeneralPlotDataList::ComputedBurstiness(float min_burst_gap_percent,
                                                int32_t min_burst_members) const {
  if (positions_.empty() || words_ <= 0) return 0.0;
  std::vector<int64_t> pos(positions_.begin(), positions_.end());
  std::sort(pos.begin(), pos.end());
  const double max_gap = static_cast<double>(min_burst_gap_percent) * words_ / 100.0;
  const size_t least = static_cast<size_t>(std::max(min_burst_members, 2));
  size_t in_bursts = 0, run = 1;
  for (size_t i = 1; i <= pos.size(); ++i) {
    if (i < pos.size() && static_cast<double>(pos[i] - pos[i - 1]) <= max_gap) {
      ++run;
      continue;
    }
    if (run >= least) in_bursts += run;
    run = 1;
  }
  return static_cast<double>(in_bursts) * 100.0 / static_cast<double>(pos.size());
}

int32_t TGeneralPlotDataList::GetFirstPlot() const { return positions_.empty() ? 0 : positions_.front(); }
int32_t TGeneralPlotDataList::GetLastPlot() const { return positions_.empty() ? 0 : positions_.back(); }

float TGeneralPlotDataList::FirstPlotPosAsPercentageOfWords() const {
  return words_ > 0 ? static_cast<float>(GetFirstPlot() * 100.0 / words_) : 0.0f;
}
float TGeneralPlotDataList::LastPlotPosAsPercentageOfWords() const {
  return words_ > 0 ? static_cast<float>(GetLastPlot() * 100.0 / words_) : 0.0f;
}

bool TGeneralPlotDataList::SaveToStream(platform::Stream& s) const {
  if (!s.WriteValue(static_cast<int32_t>(positions_.size()))) return false;
  // An overall row holds a mark per line: the host gets its yields while
  // many are written (a save is never left half done for a stop).
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  const std::u16string none;
  for (size_t i = 0; i < positions_.size(); ++i) {
    pace.Step();
    if (!s.WriteValue(positions_[i]) || !rt::WriteAString(s, contexts_.empty() ? none : contexts_[i], true))
      return false;
  }
  return true;
}

bool TGeneralPlotDataList::ReadFromStream(platform::Stream& s) {
  int32_t n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  constexpr int64_t kLeastMarkBytes = 8;  // position and an empty context
  if (static_cast<int64_t>(n) * kLeastMarkBytes > s.Remaining()) return false;
  std::vector<int32_t> positions(static_cast<size_t>(n));
  std::vector<std::u16string> contexts(static_cast<size_t>(n));
  bool any_context = false;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (!s.ReadValue(positions[i]) || !rt::ReadAString(s, contexts[i], true)) return false;
    any_context = any_context || !contexts[i].empty();
  }
  positions_ = std::move(positions);
  if (any_context)
    contexts_ = std::move(contexts);
  else
    contexts_.clear();
  return true;
}

void TGeneralPlotDataList::ClearWithYields() {
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  while (!contexts_.empty()) {
    contexts_.pop_back();
    pace.Step();
  }
  Clear();
}

}  // namespace cv
