// The result-list base of the dispersion plots (concordance plot, key-word
// plot) and the base of their rows.
//
//   TConcOrKWPlotEntry  a row that owns one TGeneralPlotDataList (its marks)
//                       and the measures the plot column sorts by
//   TCVPlottingList     the sort preferences shared with the timeline, the
//                       plot settings in streams, and the helpers a plot
//                       display uses to find the hit under the mouse and to
//                       step from hit to hit
//
// The plot settings (60 bytes) are the holder's; a list whose holder is not
// an engine holder keeps a copy of its own, taken from the store.
// Stepping from hit to hit moves the current hit only when a hit is reached:
// at either end of the rows nothing changes, so stepping back and forth again
// resumes from the hit shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/concordance/general_plot_data.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"
#include "settings_store/keelbox_block.h"

namespace cv {

constexpr int32_t kPlotPeriodsChosen = 5;
using TPeriodsChosenArray = int32_t[kPlotPeriodsChosen];

#pragma pack(push, 1)
// The store's timeline-or-plot sort preferences with the fields the plot
// lists and the timeline read.
struct TTimelineOrPlotMainSortPreferencesRec {
  uint8_t head[164];
  int32_t periods_chosen[kPlotPeriodsChosen];
  float min_burst_gap_percent;
  int32_t min_burst_members;
  uint8_t periods_sort_active;
  uint8_t timeline_sort_measure;
  uint8_t plot_sort_measure;  // 0 segments percent, 1 burstiness, 2 first, 3+ last
  uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(TTimelineOrPlotMainSortPreferencesRec) == 196);
static_assert(sizeof(TTimelineOrPlotMainSortPreferencesRec) ==
              sizeof(keelbox::TTimelineOrPlotMainSortPreferencesRec));
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, periods_chosen) == 164);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, min_burst_gap_percent) == 184);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, min_burst_members) == 188);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, periods_sort_active) == 192);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, timeline_sort_measure) == 193);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, plot_sort_measure) == 194);

// The store's copy, as named fields.
TTimelineOrPlotMainSortPreferencesRec StoreSortPreferences();
// The copy a list is made with: that of the display settings it took.
TTimelineOrPlotMainSortPreferencesRec SortPreferencesInUse(const THolderRunSettings& taken);
// The fields of the 60-byte plot settings that the plots read.
inline bool PlotContextWanted(const keelbox::TGeneralPlotSettings& s) { return s.bytes0_3[1] != 0; }
inline int32_t PlotContextLength(const keelbox::TGeneralPlotSettings& s) { return s.value12; }
inline int32_t PlotContextMaxLines(const keelbox::TGeneralPlotSettings& s) { return s.value16; }
// The number of ruler segments the store sets for plots, at least two. A
// row's measures take memory by its marks, never by its segments, so any
// number of segments is honoured. A plot row of a file may hold any count
// (0 stands for a row with no segments yet, 1 for one written elsewhere);
// only a negative count, which no writer makes, is refused.
constexpr int32_t kLeastRulerSegments = 2;
int32_t StoreRulerSegments();
// The ruler segments `taken` holds, never fewer than the least.
int32_t RulerSegmentsInUse(const THolderRunSettings& taken);
inline bool StoredRulerSegmentsSound(int32_t segments) { return segments >= 0; }

// The plot display's current hit.
struct TContextHitnumAndWordnum_rec {
  std::u16string ctx;
  int32_t grid_row_number = 0;  // 1-based; 0 none yet
  int32_t total_hits = 0;
  int32_t hitnum = 0;  // -99: the last mark of the row
  int32_t wrdnum = 0;
};
constexpr int32_t kLastHitOfRow = -99;

// What a plot cell hands the display.
struct TPlotGridCell {
  uint8_t cell_kind = 0;  // 2 a plot
  bool is_overall = false;
  std::u16string label;
  std::vector<TV2GeneralPlotDataRec> marks;
  int32_t scale = 0;  // the words the positions refer to
  bool periods_sort_active = false;
  int32_t periods_chosen[kPlotPeriodsChosen] = {-1, -1, -1, -1, -1};
  int32_t divisions = 0;
  int32_t words_in_largest_file = 0;
  int32_t words_in_all_relevant_files = 0;
};

class TConcOrKWPlotEntry : public rt::TCVBaseListObject {
 public:
  using rt::TCVBaseListObject::TCVBaseListObject;

  virtual TGeneralPlotDataList* GetPlotPositions() = 0;
  virtual int32_t PrimeiraPosition();
  virtual int32_t UltimaPosition();
  virtual float FirstPositionAsPercent();
  virtual float LastPositionAsPercent();
  virtual double Burstiness(float min_burst_gap_percent, int32_t min_burst_members);
  // The summed percentage of the marks in the chosen segments; an entry
  // outside 0 .. segments - 1 is skipped, one chosen twice counts twice.
  double RulerSegmentsHitsPercent(const int32_t (&periods_chosen)[kPlotPeriodsChosen]);
};

class TCVPlottingList : public TCVYoungerSister_W_Overall, public rt::TWordCloudData {
 public:
  TCVPlottingList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, TCVBaseListObjectClass TheEntriesClass,
                  const rt::TListIdentity& identity);

  // ---- word cloud: each row's word and frequency, sorted on their values ----
  bool CloudDataNeedsSorting() override { return true; }
  rt::TCloudDatum GetNextCloudDatum() override { return rt::RowCloudDatum(*this, cloud_cursor_++); }

  // Whether level `index` now sorts by another column, and only while the
  // first chosen segment is still the one last chosen.
  bool SortColumnChanged(int32_t index, int32_t newColumn);
  using TCVYoungerSister_W_Overall::SortColumnChanged;
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  // The marks of a grid row; none in the base.
  virtual TGeneralPlotDataList* PlotPositionsOfRow(int32_t ARow);

  static void FillGridDataWithPlotPositions(TPlotGridCell& cell, const TGeneralPlotDataList& list);
  // Reads the 60 bytes into the settings set by ReadPlotSettingsInto, else
  // into the holder's; nothing changes on a short read.
  bool ReadPlotSettingsFromStream(platform::Stream& s);
  // A list read as part of a whole file leaves the holder's settings alone:
  // what it reads goes to `target` (null: the holder's again), which the
  // holder takes with the rest of the file.
  void ReadPlotSettingsInto(keelbox::TGeneralPlotSettings* target) { plot_settings_target_ = target; }
  bool SavePlotSettingsToStream(platform::Stream& s);
  // The mark of aList nearest wordnum within words_in_file div 100; the
  // earliest of equally near marks. None near enough: a zeroed record, and the
  // current hit stays.
  TContextHitnumAndWordnum_rec NearestContextWord(const TGeneralPlotDataList* aList, int32_t words_in_file,
                                                  int32_t wordnum, int32_t plot_width, int32_t GridRownum);
  // Moves the current hit by `next` marks across grid rows, passing over rows
  // without marks; the list of the row reached (datarow its 0-based grid
  // row), or null at either end with the current hit as it was.
  TGeneralPlotDataList* NextGeneralPlotList(int32_t next, int32_t& datarow);
  // The word under a pixel of a plot rect_width pixels wide: the list's words
  // for the overall row, else words_in_file; 0 for a width of 0.
  static int32_t WordNumFromPlotPixelPosition(const TGeneralPlotDataList* aList, bool IsOverallEntry,
                                              int32_t words_in_file, int32_t pixel_position,
                                              int32_t rect_width);

  keelbox::TGeneralPlotSettings& PlotSettings();

  int32_t last_period_chosen = -1;
  TTimelineOrPlotMainSortPreferencesRec plot_data_sort{};
  TContextHitnumAndWordnum_rec LastGoodContextHitnumAndWordNumRec;

 private:
  keelbox::TGeneralPlotSettings own_plot_settings_{};
  keelbox::TGeneralPlotSettings* plot_settings_target_ = nullptr;
};

// Round half to even of a product taken in single precision, as the plots
// scale word numbers: Round(a × (b ÷ c)); none when it is outside int32_t
// (only damaged counts give one).
std::optional<int32_t> ScaledWordNumber(int32_t a, int32_t b, int32_t c);

}  // namespace cv
