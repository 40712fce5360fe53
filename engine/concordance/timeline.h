// The timeline: per word, its hits per calendar period over the dates of the
// texts, against the running words the dated texts bring into each period.
//
// Dates are Julian dates (0: no date); the periods are the calendar's
// (runtime/calendar.h), their unit the settings' display basis:
//   0 day, 1 week, 2 month, 3 quarter, 4 half-year, 5 year, 6 five years,
//   7 decade, 8 quarter century, 9 half century, 10 century, 11 millennium;
// a period runs from its start up to, not including, the next period's start.
//
// The source lists answer through the result-list operations
// OKtoAddTimelineEntry, TextualDateAndTime, TimelineDataNumber,
// TimelineWordCount and TimelineSearchword. Hits (step 4) go to the row that
// step 2 made for the source's data number (its search-word number); a data
// number step 2 never saw is passed over.
//
// Row stream (little-endian): int32 L (periods), 105 bytes of the row record,
// the word (runtime string form), L x {uint32 hits, uint32 words}, then
// n_periods singles (the period scores). Lists before version 22 hold a
// 109-byte record whose first 46 bytes are the present ones, and no scores.
// A row whose n_periods is not L is refused (before version 22 n_periods
// becomes L), and so is one whose dates lie outside the calendar.
// List stream: the result-list stream, the overall row, then the 48-byte
// settings (from version 23).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/plot_list_base.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"
#include "runtime/calendar.h"
#include "settings_store/keelbox_block.h"

namespace cv {

constexpr int32_t kTimelineGridKind = 10;
constexpr int32_t kKWDBTimelineGridKind = 26;
constexpr int32_t kTimelineStreamVersion = 23;
constexpr float kChosenMeasureNotApplying = -999.999f;

#pragma pack(push, 1)
struct TTimelineSettings {
  uint8_t display_basis;  // a TTimeLineDisplayBasis value
  uint8_t byte1;
  uint8_t spare2[2];
  int16_t min_active_periods;
  int16_t timeline_heading_mode;  // 2: no date note in the heading
  float min_per_1000;
  uint8_t keep_timeline_rows;
  uint8_t rest[35];
};
struct THitAndWordCountRec {
  uint32_t hits;
  uint32_t words;
};
// The stored part of a timeline row.
struct TTimeLineStoredRec {
  uint8_t basis;
  double first_date;
  double last_date;
  uint32_t total_words;
  uint32_t total_hits;
  int32_t n_periods;
  uint32_t max_period_hits;
  uint32_t max_period_words;
  float per_1000;
  float dispersion;
  uint8_t is_overall;
  uint8_t measure_state;  // 1 the chosen measure did not apply, 2 it was 0
  uint8_t spare47[2];
  int32_t main_peak[2];
  int32_t main_peak_again[2];
  int32_t zero65;
  int32_t active_periods;
  float score_mean;
  float score_sd;
  float chosen_per_1000;
  uint8_t spare85[20];
};
#pragma pack(pop)
static_assert(sizeof(TTimelineSettings) == 48);
static_assert(sizeof(TTimelineSettings) == sizeof(keelbox::TTimelineSettings));
static_assert(offsetof(TTimelineSettings, min_active_periods) == 4);
static_assert(offsetof(TTimelineSettings, timeline_heading_mode) == 6);
static_assert(offsetof(TTimelineSettings, min_per_1000) == 8);
static_assert(offsetof(TTimelineSettings, keep_timeline_rows) == 12);
static_assert(sizeof(THitAndWordCountRec) == 8);
static_assert(sizeof(TTimeLineStoredRec) == 105);
static_assert(offsetof(TTimeLineStoredRec, first_date) == 1);
static_assert(offsetof(TTimeLineStoredRec, last_date) == 9);
static_assert(offsetof(TTimeLineStoredRec, total_words) == 17);
static_assert(offsetof(TTimeLineStoredRec, total_hits) == 21);
static_assert(offsetof(TTimeLineStoredRec, n_periods) == 25);
static_assert(offsetof(TTimeLineStoredRec, max_period_hits) == 29);
static_assert(offsetof(TTimeLineStoredRec, max_period_words) == 33);
static_assert(offsetof(TTimeLineStoredRec, per_1000) == 37);
static_assert(offsetof(TTimeLineStoredRec, dispersion) == 41);
static_assert(offsetof(TTimeLineStoredRec, is_overall) == 45);
static_assert(offsetof(TTimeLineStoredRec, measure_state) == 46);
static_assert(offsetof(TTimeLineStoredRec, main_peak) == 49);
static_assert(offsetof(TTimeLineStoredRec, main_peak_again) == 57);
static_assert(offsetof(TTimeLineStoredRec, zero65) == 65);
static_assert(offsetof(TTimeLineStoredRec, active_periods) == 69);
static_assert(offsetof(TTimeLineStoredRec, score_mean) == 73);
static_assert(offsetof(TTimeLineStoredRec, score_sd) == 77);
static_assert(offsetof(TTimeLineStoredRec, chosen_per_1000) == 81);
constexpr size_t kOldTimelineRecSize = 109;
constexpr size_t kOldTimelineRecKept = 46;

// The data of one row.
struct TTimeLineDataRecApr2020 : TTimeLineStoredRec {
  TTimeLineDataRecApr2020() : TTimeLineStoredRec{} {}
  std::vector<float> period_scores;
  std::vector<THitAndWordCountRec> periods;
  std::u16string word;
};

// The store's timeline settings as named fields.
TTimelineSettings StoreTimelineSettings();
// Those a list is made with: those of the display settings it took.
TTimelineSettings TimelineSettingsInUse(const THolderRunSettings& taken);

class TCVTimelineList;

class TTimeLineEntry : public rt::TCVBaseListObject {
 public:
  TTimeLineEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  TTimeLineEntry(rt::TCVBaseDataClass* list, const TTimeLineDataRecApr2020& d);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override { return data.word; }
  std::u16string GetAWordAsString(int32_t, int32_t) override { return data.word; }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  void Clear();
  void SetData(const TTimeLineDataRecApr2020& d) { data = d; }

  // The chosen-period measures, with the thresholds of settings; -999.999
  // when they do not apply.
  virtual double PeriodHitsPercent(const int32_t (&periods_chosen)[kPlotPeriodsChosen]);
  virtual double PeriodPer1000(const int32_t (&periods_chosen)[kPlotPeriodsChosen]);

  TTimeLineDataRecApr2020 data;

 private:
  bool MeasureApplies();
  TCVTimelineList* Timeline() const;
};

// Totals, dispersion and peaks of one row.
void ComputeTotals(TTimeLineDataRecApr2020& d);
void ComputePeaks(TTimeLineDataRecApr2020& d);
// 1 peak, 2 trough, 0 neither (scores recomputed first when stale).
int32_t PeakClass(TTimeLineDataRecApr2020& d, int32_t period);
float PeakScoreSum(TTimeLineDataRecApr2020& d);
double FirstOrLastPeakPeriod(TTimeLineDataRecApr2020& d, bool last);
int32_t PeakPeriodCount(TTimeLineDataRecApr2020& d);

class TCVTimelineList : public TCVYoungerSister_W_Overall, public rt::TTimelineData {
 public:
  TCVTimelineList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                  TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TTimeLineEntry>,
                  rt::TListSignature signature = {0}, rt::TListKind ListType = {kTimelineListType},
                  rt::TGridKind grid_kind = {kTimelineGridKind});

  TTimeLineEntry* Row(int32_t i) const;
  TTimeLineEntry& Overall() { return *Overall_TimeLineEntry; }

  // ---- compute steps ----
  void ComputingTimeline_1_SetupDates(rt::TCVBaseDataClass& AList);
  // One row per search word.
  void ComputingTimeline_2_InitEntries(const std::vector<std::u16string>& search_words);
  // One row per row of AList that may be added, its word TimelineSearchword.
  void ComputingTimeline_2_InitEntries(rt::TCVBaseDataClass& AList);
  void ComputingTimeline_3_AddWordCounts(rt::TCVBaseDataClass& AList);
  virtual void ComputingTimeline_4_InsertTimeData(rt::TCVBaseDataClass& AList);
  void FinalCompute();

  // ---- operations ----
  void AssignTimelineSettings(const TTimelineSettings& settings);
  int32_t PeriodOfDate(double aDate) const;
  void AddHitsTo(int32_t index, uint32_t hits, double aDate);
  TTimeLineDataRecApr2020 TimeLineData(int32_t ARow);
  std::vector<std::u16string> TimeLineDataDateHeaders() override;
  void SetOverallData(const TTimeLineDataRecApr2020& d) { Overall_TimeLineEntry->data = d; }
  void ClearOverallData() { Overall_TimeLineEntry->Clear(); }
  std::vector<uint8_t> GetTimelineSettings() override;
  // Index of the row whose word is word exactly, after overwriting it with
  // d, or of a new row holding d.
  int32_t AddOrReplaceRow(const TTimeLineDataRecApr2020& d);
  void SetSelectedSortDataTo(const std::u16string& aname);
  int32_t SelectedRow() const { return selected_row_; }

  // ---- grid ----
  // The columns of a timeline grid and of a key-word database timeline grid:
  // N and the word have standard headings; the numbers, the set and the
  // periods after them are named by the host; every column past the periods
  // shows the row's set as a number.
  static const rt::TColumnTable& StandardColumns();
  static const rt::TColumnTable& KWDBColumns();
  // The table of the grid kind the list is drawn in.
  const rt::TColumnTable& GridColumns() const;
  // The column of the periods.
  int32_t GetPlotOrTimelineColumnNumber() const { return GridKind() == kKWDBTimelineGridKind ? 6 : 7; }
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t ATrueCol, int32_t ARow) override;
  rt::TDrawGridDataRec GetTopRowDataRec(int32_t col) override;
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  std::vector<std::u16string> SearchWordsAsStringlist() override;
  // Lines describing one cell: destination 0 numbers the periods.
  std::vector<std::u16string> TimeLineDataAsStringList(int32_t TrueCol, int32_t ARow,
                                                       const std::u16string& Separator, bool includeZeroHits,
                                                       int32_t destination);

  // ---- sorting ----
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void DoASort(int32_t ATrueCol, int32_t start, int32_t finish) override;
  void SetTimelineFocussedSegment(int32_t m) override;
  bool SortColumnChanged(int32_t index, int32_t newColumn);
  using TCVYoungerSister_W_Overall::SortColumnChanged;
  void SetSortSettingsToDefault(bool clearing) override;
  void SetSortAlphAscending() override;

  // ---- streams ----
  rt::Status SaveToStream(platform::Stream& s) override;
  rt::Status ReadFromStream(platform::Stream& s) override;

  std::vector<rt::TYearMonthDay> truedatearr;
  double earliest_valid = 0;
  double latest = 0;
  TTimelineSettings fTimeLine_Settings{};
  int32_t last_period_chosen = -1;
  TTimelineOrPlotMainSortPreferencesRec timeline_data_sort{};
  rt::TYearMonthDay earliest_ymd;
  rt::TYearMonthDay latest_ymd;

 protected:
  int64_t MinRowStreamBytes() const override { return 4 + 105 + 4; }
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  double MeasureValue(TTimeLineEntry* row);
  // The row under a grid row: the overall row first when it is shown.
  TTimeLineEntry* GridRowEntry(int32_t ARow);
  static rt::TColumnTable MakeColumns(bool kwdb);
  void RebuildDatesFromOverall();
  std::unique_ptr<TTimeLineEntry> Overall_TimeLineEntry;
  std::map<int32_t, int32_t> data_number_rows_;  // data number -> row
  int32_t selected_row_ = -1;
};

}  // namespace cv
