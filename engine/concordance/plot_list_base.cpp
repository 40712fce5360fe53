/*
 * Turns stored records into the plot lists' named sort preferences and ruler segment counts, and
 * gives the dispersion-plot rows and list their shared behaviour. Each row measure reads the row's
 * own mark list from GetPlotPositions and answers 0 when there is none. NearestContextWord and
 * NextGeneralPlotList share LastGoodContextHitnumAndWordNumRec as the display's current hit, and
 * stepping asks PlotPositionsOfRow for each grid row. The base's PlotPositionsOfRow answers null,
 * so stepping finds nothing until a subclass overrides it. Pixel positions become word numbers
 * through ScaledWordNumber.
 */
#include "engine/concordance/plot_list_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/cvm/work_derived.h"
#include "platform/char_types.h"
#include "platform/utf.h"
#include "runtime/messages.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {

// The raw store record is copied byte for byte; the header's static_asserts hold both records to
// the same 196 bytes, so the copy fills every named field.
TTimelineOrPlotMainSortPreferencesRec StoreSortPreferences() {
  keelbox::TTimelineOrPlotMainSortPreferencesRec raw{};
  GetTimeLineOrPlotSortPreferences(&raw);
  TTimelineOrPlotMainSortPreferencesRec out;
  std::memcpy(&out, &raw, sizeof out);
  return out;
}

// Answers the list's taken display settings rather than the store, so a list keeps the preferences
// it was made with after the store changes.
TTimelineOrPlotMainSortPreferencesRec SortPreferencesInUse(const THolderRunSettings& taken) {
  TTimelineOrPlotMainSortPreferencesRec out;
  std::memcpy(&out, &taken.display.sort_preferences, sizeof out);
  return out;
}

// A stored 0 or 1 becomes 2, so there are never fewer than two ruler segments; 8 stays 8.
int32_t StoreRulerSegments() {
  keelbox::TRulerPlotWordCloudColoursRec r{};
  GetRulerPlotWordCloudFeatures(&r);
  return std::max(r.ruler_segments, kLeastRulerSegments);
}

int32_t RulerSegmentsInUse(const THolderRunSettings& taken) {
  return std::max(taken.ruler_segments, kLeastRulerSegments);
}

// A divisor of 0 answers 0, not none, so a zero width or count never divides.
std::optional<int32_t> ScaledWordNumber(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  // Single precision throughout: for a = 3, b = 5, c = 2, q is 2.5 and 7.5 rounds to 8, while a =
  // 1 gives 2.5, which rounds to 2.
  const float q = static_cast<float>(b) / static_cast<float>(c);
  const float p = std::nearbyint(static_cast<float>(a) * q);  // the default rounding: halves to even
  // 2^31 is the first float past the range; a NaN fails both tests.
  if (!(p >= -2147483648.0f && p < 2147483648.0f)) return std::nullopt;
  // The range test above keeps this conversion within int32_t.
  return static_cast<int32_t>(p);
}

// ---- rows ----
int32_t TConcOrKWPlotEntry::PrimeiraPosition() {
  // Each of these measures answers 0 for a row without a mark list, so a sort by that measure puts
  // such rows among the zeros.
  const TGeneralPlotDataList* l = GetPlotPositions();
  return l ? l->GetFirstPlot() : 0;
}
int32_t TConcOrKWPlotEntry::UltimaPosition() {
  const TGeneralPlotDataList* l = GetPlotPositions();
  return l ? l->GetLastPlot() : 0;
}
float TConcOrKWPlotEntry::FirstPositionAsPercent() {
  const TGeneralPlotDataList* l = GetPlotPositions();
  return l ? l->FirstPlotPosAsPercentageOfWords() : 0.0f;
}
float TConcOrKWPlotEntry::LastPositionAsPercent() {
  const TGeneralPlotDataList* l = GetPlotPositions();
  return l ? l->LastPlotPosAsPercentageOfWords() : 0.0f;
}
double TConcOrKWPlotEntry::Burstiness(float min_burst_gap_percent, int32_t min_burst_members) {
  const TGeneralPlotDataList* l = GetPlotPositions();
  return l ? l->ComputedBurstiness(min_burst_gap_percent, min_burst_members) : 0.0;
}

double TConcOrKWPlotEntry::RulerSegmentsHitsPercent(const int32_t (&periods_chosen)[kPlotPeriodsChosen]) {
  const TGeneralPlotDataList* l = GetPlotPositions();
  if (!l) return 0.0;
  double sum = 0.0;
  // With 8 segments and {8, 3, -1, 9, -5} chosen, only segment 3 is summed.
  for (int32_t p : periods_chosen)
    if (p >= 0 && p < l->Divisions()) sum += l->SegmentPercent(p);
  return sum;
}

// ---- list ----
TCVPlottingList::TCVPlottingList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                                 TCVBaseListObjectClass TheEntriesClass, const rt::TListIdentity& identity)
    : TCVYoungerSister_W_Overall(APatrao, AMainList, TheEntriesClass, identity) {
  // Taken from the display settings the list took, not from the store.
  plot_data_sort = SortPreferencesInUse(Taken());
  // Read only by a list with no tool holder (PlotSettings).
  own_plot_settings_ = Taken().settings.plot_settings;
  SetSortSettingsToDefault(true);
}

keelbox::TGeneralPlotSettings& TCVPlottingList::PlotSettings() {
  // A null or non-engine holder fails the cast, and the list's own copy is used.
  if (auto* h = dynamic_cast<TCorvantisholder*>(Patrao)) return h->Settings().plot_settings;
  return own_plot_settings_;
}

bool TCVPlottingList::SortColumnChanged(int32_t index, int32_t newColumn) {
  // Only sort levels 0 to 2 are checked; any other index answers false.
  const bool changed = index >= 0 && index < 3 && SortSettings.levels[index].true_col != newColumn;
  return changed && plot_data_sort.periods_chosen[0] == last_period_chosen;
}

std::vector<std::u16string> TCVPlottingList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVYoungerSister_W_Overall::DetailsOfCurrentSettings();
  const keelbox::TGeneralPlotSettings& ps = PlotSettings();
  const auto number = [](int32_t n) { return platform::FromUtf8(std::to_string(n)); };
  // Lowercased as a whole, for example "compute plot contexts: yes".
  lines.push_back(platform::ToLower(
      rt::FormatText(u"%s: %s", {u"compute plot contexts", PlotContextWanted(ps) ? u"yes" : u"no"})));
  lines.push_back(rt::FormatText(rt::msg::kMaximumXIs, {rt::msg::kEntries, number(PlotContextMaxLines(ps))}));
  lines.push_back(rt::FormatText(rt::msg::kMaximumXIs, {u"context length", number(PlotContextLength(ps))}));
  return lines;
}

// With no rows of marks in the base, NextGeneralPlotList answers null at once.
TGeneralPlotDataList* TCVPlottingList::PlotPositionsOfRow(int32_t) { return nullptr; }

void TCVPlottingList::FillGridDataWithPlotPositions(TPlotGridCell& cell, const TGeneralPlotDataList& list) {
  // Kind 2 marks the cell as a plot; its marks are copied in the list's order.
  cell.cell_kind = 2;
  cell.marks.clear();
  cell.marks.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) cell.marks.push_back(list.GetAPlot(i));
}

bool TCVPlottingList::ReadPlotSettingsFromStream(platform::Stream& s) {
  keelbox::TGeneralPlotSettings read{};
  // Reading into a local first leaves the settings untouched when the stream is short.
  if (!s.ReadExact(&read, sizeof read)) return false;
  (plot_settings_target_ ? *plot_settings_target_ : PlotSettings()) = read;
  return true;
}

bool TCVPlottingList::SavePlotSettingsToStream(platform::Stream& s) {
  // Writes the whole settings struct, the 60 bytes that ReadPlotSettingsFromStream expects back.
  return s.WriteExact(&PlotSettings(), sizeof(keelbox::TGeneralPlotSettings));
}

TContextHitnumAndWordnum_rec TCVPlottingList::NearestContextWord(const TGeneralPlotDataList* aList,
                                                                 int32_t words_in_file, int32_t wordnum,
                                                                 int32_t /*plot_width*/, int32_t GridRownum) {
  TContextHitnumAndWordnum_rec out;
  if (!aList) return out;
  // Integer division: 99 words give a tolerance of 0, and 1000 words give 10.
  const int64_t tolerance = words_in_file / 100;
  int32_t best = -1;
  int64_t best_distance = 0;
  for (int32_t i = 0; i < aList->Count(); ++i) {
    const int64_t pos = aList->GetAPlot(i).position;
    // Marks are taken in ascending position, so the search ends at the first mark more than the
    // tolerance past wordnum.
    if (pos - wordnum > tolerance) break;
    const int64_t distance = std::llabs(pos - wordnum);
    // Strictly nearer only, so the earliest of equal distances wins: for wordnum 100, marks at 95
    // and 105 are both 5 away and index 1 is kept.
    if (distance <= tolerance && (best < 0 || distance < best_distance)) {
      best = i;
      best_distance = distance;
    }
  }
  // No mark is near enough: a default record is answered and the current hit is not touched.
  if (best < 0) return out;
  const TV2GeneralPlotDataRec& m = aList->GetAPlot(best);
  out.grid_row_number = GridRownum;
  out.hitnum = best;
  out.wrdnum = m.position;
  out.ctx = m.context;
  LastGoodContextHitnumAndWordNumRec = out;
  return out;
}

TGeneralPlotDataList* TCVPlottingList::NextGeneralPlotList(int32_t next, int32_t& datarow) {
  // Works on a copy and writes it back only when a hit is reached, so a failed step leaves the
  // current hit as it was.
  TContextHitnumAndWordnum_rec r = LastGoodContextHitnumAndWordNumRec;
  // Grid row 0 means no current hit yet; stepping then starts from the first grid row with hitnum
  // 0 + next.
  if (r.grid_row_number == 0) r.grid_row_number = 1;
  int32_t row = r.grid_row_number - 1;
  if (r.hitnum != kLastHitOfRow) r.hitnum += next;
  // Counts the overall rows as grid rows too; row stays inside 0 .. rows - 1 or the loop ends.
  const int32_t rows = OverallCount(GridKind()) + EntryCount();
  TGeneralPlotDataList* kept = nullptr;
  for (;;) {
    TGeneralPlotDataList* l = PlotPositionsOfRow(row);
    if (!l) return nullptr;
    r.total_hits = l->Count();
    if (r.hitnum == kLastHitOfRow) r.hitnum = l->Count() - 1;
    // An overshoot is not carried: stepping 2 from hit 1 of a three-mark row lands on hit 0 of the
    // next row, and an empty row passes on at once.
    if (r.hitnum >= l->Count()) {
      r.hitnum = 0;
      ++row;
    } else if (r.hitnum < 0) {
      // Going back, the previous row is entered at its last mark, resolved on the next pass; an
      // empty row has last index -1 and passes back again.
      r.hitnum = kLastHitOfRow;
      --row;
    } else {
      kept = l;
    }
    if (kept || row < 0 || row >= rows) break;
  }
  if (!kept) return nullptr;
  r.grid_row_number = row + 1;
  // total_hits was already set from this row's count during the loop.
  r.wrdnum = kept->GetAPlot(r.hitnum).position;
  r.ctx = kept->GetAPlot(r.hitnum).context;
  LastGoodContextHitnumAndWordNumRec = r;
  datarow = row;
  return kept;
}

int32_t TCVPlottingList::WordNumFromPlotPixelPosition(const TGeneralPlotDataList* aList, bool IsOverallEntry,
                                                      int32_t words_in_file, int32_t pixel_position,
                                                      int32_t rect_width) {
  // Answers 0 before any division when the plot has no width.
  if (rect_width == 0) return 0;
  // The list's own word count is used only for the overall row and only when a list is given.
  const int32_t length = (IsOverallEntry && aList) ? aList->Words() : words_in_file;
  // A pixel too far out for any word number stands for the end it is beyond.
  return ScaledWordNumber(pixel_position, length, std::abs(rect_width))
      .value_or(pixel_position < 0 ? 0 : std::max(length, 0));
}

}  // namespace cv
