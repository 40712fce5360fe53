#include "engine/concordance/general_plot_data.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/paced_yield.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"

namespace cv {

const TV2GeneralPlotDataRec& TGeneralPlotDataList::GetAPlot(int32_t i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("plot mark index out of range");
  return marks_[static_cast<size_t>(i)];
}

void TGeneralPlotDataList::SortByPosition() {
  std::stable_sort(
      marks_.begin(), marks_.end(),
      [](const TV2GeneralPlotDataRec& a, const TV2GeneralPlotDataRec& b) { return a.position < b.position; });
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
  for (const auto& m : marks_) ++counts[static_cast<size_t>(SegmentOf(m.position))];
  return counts;
}

std::vector<double> TGeneralPlotDataList::PlotFrequencies() const {
  const std::vector<int32_t> counts = SegmentCounts();
  std::vector<double> out(counts.size(), 0.0);
  if (marks_.empty()) return out;
  for (size_t i = 0; i < counts.size(); ++i) out[i] = rt::PercentageOfTotal(counts[i], Count());
  return out;
}

double TGeneralPlotDataList::SegmentPercent(int32_t segment) const {
  if (marks_.empty() || segment < 0 || segment >= divisions_) return 0.0;
  int32_t in = 0;
  for (const auto& m : marks_) in += SegmentOf(m.position) == segment ? 1 : 0;
  return rt::PercentageOfTotal(in, Count());
}

std::vector<int32_t> TGeneralPlotDataList::OccupiedSegmentCounts() const {
  std::vector<int32_t> segs;
  segs.reserve(marks_.size());
  for (const auto& m : marks_) segs.push_back(SegmentOf(m.position));
  std::sort(segs.begin(), segs.end());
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
  if (marks_.empty() || words_ <= 0) return 0.0;
  std::vector<int64_t> pos;
  pos.reserve(marks_.size());
  for (const auto& m : marks_) pos.push_back(m.position);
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

int32_t TGeneralPlotDataList::GetFirstPlot() const { return marks_.empty() ? 0 : marks_.front().position; }
int32_t TGeneralPlotDataList::GetLastPlot() const { return marks_.empty() ? 0 : marks_.back().position; }

float TGeneralPlotDataList::FirstPlotPosAsPercentageOfWords() const {
  return words_ > 0 ? static_cast<float>(GetFirstPlot() * 100.0 / words_) : 0.0f;
}
float TGeneralPlotDataList::LastPlotPosAsPercentageOfWords() const {
  return words_ > 0 ? static_cast<float>(GetLastPlot() * 100.0 / words_) : 0.0f;
}

bool TGeneralPlotDataList::SaveToStream(platform::Stream& s) const {
  if (!s.WriteValue(static_cast<int32_t>(marks_.size()))) return false;
  // An overall row holds a mark per line: the host gets its yields while
  // many are written (a save is never left half done for a stop).
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  for (const auto& m : marks_) {
    pace.Step();
    if (!s.WriteValue(m.position) || !rt::WriteAString(s, m.context, true)) return false;
  }
  return true;
}

bool TGeneralPlotDataList::ReadFromStream(platform::Stream& s) {
  int32_t n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  constexpr int64_t kLeastMarkBytes = 8;  // position and an empty context
  if (static_cast<int64_t>(n) * kLeastMarkBytes > s.Remaining()) return false;
  std::vector<TV2GeneralPlotDataRec> read(static_cast<size_t>(n));
  for (auto& m : read)
    if (!s.ReadValue(m.position) || !rt::ReadAString(s, m.context, true)) return false;
  marks_ = std::move(read);
  return true;
}

}  // namespace cv
