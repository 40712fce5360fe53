/*
 * Builds a concordance timeline: one row per search word plus an overall row, each counting hits
 * and words per calendar period of the display basis. Computing runs in numbered steps. Step 1
 * scans the source list for its date span and lists each period's start in truedatearr. Step 2
 * makes a zeroed row per word and maps data numbers to row indexes in data_number_rows_. Step 3
 * adds word counts per period, and step 4 adds one hit per dated source row. FinalCompute then
 * derives totals, dispersion and peak scores. Grid cells and sorts both read the column tables
 * built in MakeColumns, and the row and list stream layouts depend on the list's version number.
 */
#include "engine/concordance/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/cvm/work_derived.h"
#include "platform/char_types.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// Loops of the timeline go on while the stop state is below 2.
bool StopAsked() { return rt::global_panic_state() >= 2; }

// Three-way compare for column orders: (2.0, 5.0) gives -1, equal values give 0, and a NaN on
// either side also gives 0.
int CompareValues(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// With decimals 0 the value is truncated toward zero to int64 and printed with %n, so 12.9 prints
// as 12. Any other decimals value prints with two decimals, so the count matters only as zero or
// not.
std::u16string NumberText(double v, int decimals) {
  return rt::FormatText(decimals == 0 ? u"%n" : u"%.2n",
                        {decimals == 0 ? rt::FormatArg(static_cast<int64_t>(v)) : rt::FormatArg(v)});
}

}  // namespace

// Copies the store's timeline settings byte for byte into the engine's type, which relies on both
// structs sharing size and layout.
TTimelineSettings StoreTimelineSettings() {
  keelbox::TTimelineSettings raw{};
  GetTimeLineSettings(&raw);
  TTimelineSettings out;
  std::memcpy(&out, &raw, sizeof out);
  return out;
}

// The same byte copy, taken from a run's display settings instead of the store.
TTimelineSettings TimelineSettingsInUse(const THolderRunSettings& taken) {
  TTimelineSettings out;
  std::memcpy(&out, &taken.display.timeline, sizeof out);
  return out;
}

// ---- row measures ----
void ComputeTotals(TTimeLineDataRecApr2020& d) {
  // All four totals are reset first, so calling this again on the same row gives the same result.
  d.total_words = d.total_hits = d.max_period_hits = d.max_period_words = 0;
  uint64_t words = 0, hits = 0;
  for (auto& p : d.periods) {
    // On word rows a period without hits has its words zeroed, so totals and per_1000 cover only
    // periods where the word occurs. The overall row keeps every period's words.
    if (!d.is_overall && p.hits == 0) p.words = 0;
    words += p.words;
    hits += p.hits;
    const uint32_t h = p.hits, w = p.words;  // packed fields: copied, never bound to references
    if (h > d.max_period_hits) d.max_period_hits = h;
    if (w > d.max_period_words) d.max_period_words = w;
  }
  // Sums run in 64 bits and are clamped to UINT32_MAX when stored, so many large periods cannot
  // wrap the 32-bit totals.
  d.total_words = static_cast<uint32_t>(std::min<uint64_t>(words, UINT32_MAX));
  d.total_hits = static_cast<uint32_t>(std::min<uint64_t>(hits, UINT32_MAX));
  // For example, 12 hits over 4,000 words gives 3.0. A row without words gets -1 to mark that no
  // rate exists.
  d.per_1000 = d.total_words > 0 ? static_cast<float>(d.total_hits * 1000.0 / d.total_words) : -1.0f;
}

// Scores each period from its hits and words and stores the scores, the main peak, the count of
// periods with a positive score, and the scores' mean and sample standard deviation. PeakClass and
// the peak measures read only these stored values.
void ComputePeaks(TTimeLineDataRecApr2020& d) {
  std::vector<rt::THitWordCount> counts;
  counts.reserve(d.periods.size());
  // Counts are clamped to INT32_MAX because the scorer takes signed 32-bit counts.
  for (const auto& p : d.periods)
    counts.push_back({static_cast<int32_t>(std::min<uint32_t>(p.hits, INT32_MAX)),
                      static_cast<int32_t>(std::min<uint32_t>(p.words, INT32_MAX))});
  const std::vector<double> scores = rt::PeriodHitWordCountScores(counts, d.n_periods);
  d.period_scores.assign(scores.begin(), scores.end());
  const std::vector<int32_t> peak = rt::MainPeakBreakdown(scores, d.n_periods);
  // The first two entries of the breakdown are written to both main_peak and main_peak_again.
  d.main_peak[0] = d.main_peak_again[0] = peak[0];
  d.main_peak[1] = d.main_peak_again[1] = peak[1];
  d.zero65 = 0;
  d.active_periods =
      static_cast<int32_t>(std::count_if(scores.begin(), scores.end(), [](double s) { return s > 0; }));
  const double n = static_cast<double>(scores.size());
  const double mean = scores.empty() ? 0.0 : std::accumulate(scores.begin(), scores.end(), 0.0) / n;
  double ss = 0;
  for (double s : scores) ss += (s - mean) * (s - mean);
  d.score_mean = static_cast<float>(mean);
  // This is the sample deviation, dividing by n-1. For scores 1, 2 and 3 the mean is 2, ss is 2
  // and sd is 1. With one score or none, sd is 0, and an empty list also gives a mean of 0.
  d.score_sd = scores.size() > 1 ? static_cast<float>(std::sqrt(ss / (n - 1))) : 0.0f;
}

namespace {
void RecheckScores(TTimeLineDataRecApr2020& d) {
  // Scores are worked out again when their count no longer matches n_periods or the mean is
  // negative, so the peak readers below also work on rows loaded from streams.
  if (static_cast<int32_t>(d.period_scores.size()) != d.n_periods || d.score_mean < 0) ComputePeaks(d);
}
}  // namespace

int32_t PeakClass(TTimeLineDataRecApr2020& d, int32_t period) {
  RecheckScores(d);
  if (period < 0 || period >= static_cast<int32_t>(d.period_scores.size())) return 0;
  const double s = d.period_scores[static_cast<size_t>(period)];
  if (s > static_cast<double>(d.score_mean) + d.score_sd) return 1;
  if (s < static_cast<double>(d.score_mean) - d.score_sd) return 2;
  return 0;
}

// Adds up the scores of peak periods only, and gives 0 when no period is a peak.
float PeakScoreSum(TTimeLineDataRecApr2020& d) {
  RecheckScores(d);
  float sum = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(d.period_scores.size()); ++i)
    if (PeakClass(d, i) == 1) sum += d.period_scores[static_cast<size_t>(i)];
  return sum;
}

// Returns the first peak's index, or the last one's when last is true, as a double. With peaks at
// periods 2 and 5 it gives 2 or 5, and -1 when there is no peak.
double FirstOrLastPeakPeriod(TTimeLineDataRecApr2020& d, bool last) {
  RecheckScores(d);
  double found = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(d.period_scores.size()); ++i)
    if (PeakClass(d, i) == 1) {
      found = i;
      if (!last) break;
    }
  return found;
}

int32_t PeakPeriodCount(TTimeLineDataRecApr2020& d) {
  RecheckScores(d);
  int32_t n = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(d.period_scores.size()); ++i) n += PeakClass(d, i) == 1;
  return n;
}

// ---- rows ----
TTimeLineEntry::TTimeLineEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

// Holds a copy of d. The holder is the list's Patrao, or null when no list is given.
TTimeLineEntry::TTimeLineEntry(rt::TCVBaseDataClass* list, const TTimeLineDataRecApr2020& d)
    : rt::TCVBaseListObject(list, list ? list->Patrao : nullptr), data(d) {}

// Null when the row has no list or its list is not a TCVTimelineList.
TCVTimelineList* TTimeLineEntry::Timeline() const { return dynamic_cast<TCVTimelineList*>(list_); }

void TTimeLineEntry::ZeroTheDataRec() {
  rt::TCVBaseListObject::ZeroTheDataRec();
  data = TTimeLineDataRecApr2020();
}

// Resets only the stored part through a TTimeLineStoredRec reference, then empties the scores,
// periods and word. Step 1 uses this on the overall row before filling it again.
void TTimeLineEntry::Clear() {
  static_cast<TTimeLineStoredRec&>(data) = TTimeLineStoredRec{};
  data.period_scores.clear();
  data.periods.clear();
  data.word.clear();
}

// Layout: period count L, the raw stored record, the word, L period records, then n_periods float
// scores padded with 0 where fewer are held. Readers of version 22 and above reject a row whose
// n_periods differs from L. Without a list, text is written as unicode.
bool TTimeLineEntry::SaveToStream(platform::Stream& s) {
  const int32_t L = static_cast<int32_t>(data.periods.size());
  const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
  if (!s.WriteValue(L) ||
      !s.WriteExact(static_cast<const TTimeLineStoredRec*>(&data), sizeof(TTimeLineStoredRec)) ||
      !rt::WriteAString(s, data.word, unicode))
    return false;
  if (L > 0 && !s.WriteExact(data.periods.data(), data.periods.size() * sizeof(THitAndWordCountRec)))
    return false;
  for (int32_t i = 0; i < data.n_periods; ++i) {
    const float v = i < static_cast<int32_t>(data.period_scores.size())
                        ? data.period_scores[static_cast<size_t>(i)]
                        : 0.0f;
    if (!s.WriteValue(v)) return false;
  }
  return true;
}

// Everything is read into a local record and moved into data only at the end, so a failed read
// leaves the row unchanged. Without a list, the version is kTimelineStreamVersion.
bool TTimeLineEntry::ReadFromStream(platform::Stream& s) {
  const int32_t v = list_ ? list_->GetVersionNumber() : kTimelineStreamVersion;
  const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
  TTimeLineDataRecApr2020 d;
  int32_t L = 0;
  // A negative period count fails at once.
  if (!s.ReadValue(L) || L < 0) return false;
  // For version 21 and below, the whole older record is read so the stream stays in step. Only its
  // first kOldTimelineRecKept bytes are copied in, and the other fields stay at their defaults.
  if (v <= 21) {
    uint8_t old[kOldTimelineRecSize];
    if (!s.ReadExact(old, sizeof old)) return false;
    std::memcpy(static_cast<TTimeLineStoredRec*>(&d), old, kOldTimelineRecKept);
  } else if (!s.ReadExact(static_cast<TTimeLineStoredRec*>(&d), sizeof(TTimeLineStoredRec))) {
    return false;
  }
  if (!rt::ReadAString(s, d.word, unicode)) return false;
  // Dates outside the calendar would start a walk over periods without end.
  if (!rt::StoredDateIsSound(d.first_date) || !rt::StoredDateIsSound(d.last_date)) return false;
  const bool with_scores = v >= 22;
  // From version 22 the scores follow the periods, and the record's period count must equal L.
  if (with_scores && d.n_periods != L) return false;
  // Older rows hold their periods' number in the record too; the periods read
  // are what the row has.
  if (!with_scores) d.n_periods = L;
  // The check counts 8 bytes per period plus 4 per score against what the stream has left before
  // anything is resized, so a huge L from a damaged stream fails instead of allocating. For
  // example, L=10 with scores needs 120 bytes.
  const int64_t need = static_cast<int64_t>(L) * 8 + (with_scores ? static_cast<int64_t>(L) * 4 : 0);
  if (need > s.Remaining()) return false;
  d.periods.resize(static_cast<size_t>(L));
  // Older versions keep all-zero scores here. The list's ReadFromStream recomputes them for
  // version 21 and below.
  d.period_scores.assign(static_cast<size_t>(L), 0.0f);
  if (L > 0 && !s.ReadExact(d.periods.data(), d.periods.size() * sizeof(THitAndWordCountRec))) return false;
  if (with_scores && L > 0 && !s.ReadExact(d.period_scores.data(), d.period_scores.size() * sizeof(float)))
    return false;
  data = std::move(d);
  return true;
}

// A measure applies only when the row has hits, at least min_active_periods active periods, and a
// per_1000 no lower than min_per_1000. Otherwise measure_state becomes 1 and both period measures
// return kChosenMeasureNotApplying. Without a timeline list, both limits are 0.
bool TTimeLineEntry::MeasureApplies() {
  const TCVTimelineList* t = Timeline();
  const int32_t min_active = t ? t->fTimeLine_Settings.min_active_periods : 0;
  const float min_per_1000 = t ? t->fTimeLine_Settings.min_per_1000 : 0.0f;
  if (data.total_hits == 0 || min_active > data.active_periods || min_per_1000 > data.per_1000) {
    data.measure_state = 1;
    return false;
  }
  return true;
}

double TTimeLineEntry::PeriodHitsPercent(const int32_t (&periods_chosen)[kPlotPeriodsChosen]) {
  if (!MeasureApplies()) return kChosenMeasureNotApplying;
  double sum = 0;
  // The chosen list ends at its first negative entry, and indexes past the row's periods are
  // skipped.
  for (int32_t p : periods_chosen) {
    if (p < 0) break;
    if (p >= static_cast<int32_t>(data.periods.size())) continue;
    const uint32_t hits = data.periods[static_cast<size_t>(p)].hits;
    if (hits > 0) sum += rt::PercentageOfTotal(hits, data.total_hits);
  }
  // A zero result sets measure_state to 2, apart from 1, which marks a row the measure does not
  // apply to.
  if (sum == 0) data.measure_state = 2;
  return sum;
}

// Pools hits and words over the chosen periods before dividing, so it gives the periods' joint
// rate rather than a mean of their rates. For example, 3 hits in 1,000 words and 1 hit in 3,000
// words give 4*1000/4000 = 1.0.
double TTimeLineEntry::PeriodPer1000(const int32_t (&periods_chosen)[kPlotPeriodsChosen]) {
  if (!MeasureApplies()) return kChosenMeasureNotApplying;
  double value = 0, hits = 0, words = 0;
  for (int32_t p : periods_chosen) {
    if (p < 0) break;
    if (p < static_cast<int32_t>(data.periods.size())) {
      hits += data.periods[static_cast<size_t>(p)].hits;
      words += data.periods[static_cast<size_t>(p)].words;
    }
    // chosen_per_1000 is updated as periods are added. If no chosen period has words, it keeps the
    // value from an earlier call.
    if (words > 0) {
      value = hits * 1000.0 / words;
      data.chosen_per_1000 = static_cast<float>(value);
    }
  }
  if (value == 0) data.measure_state = 2;
  return value;
}

// ---- list ----
TCVTimelineList::TCVTimelineList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                                 TCVBaseListObjectClass TheEntriesClass, rt::TListSignature signature,
                                 rt::TListKind ListType, rt::TGridKind grid_kind)
    : TCVYoungerSister_W_Overall(APatrao, AMainList, TheEntriesClass, {grid_kind, ListType, signature}),
      Overall_TimeLineEntry(std::make_unique<TTimeLineEntry>(this, TTimeLineDataRecApr2020())) {
  // The overall row has already been made with an empty record, so every later step can use it
  // without checking for null. Settings and sort preferences come from the run's taken settings.
  fTimeLine_Settings = TimelineSettingsInUse(Taken());
  timeline_data_sort = SortPreferencesInUse(Taken());
  SetColumns(GridColumns());
  SetSortSettingsToDefault(true);
}

// Null when the item at i is not a TTimeLineEntry.
TTimeLineEntry* TCVTimelineList::Row(int32_t i) const { return dynamic_cast<TTimeLineEntry*>(Get(i)); }

void TCVTimelineList::AssignTimelineSettings(const TTimelineSettings& settings) {
  // The settings are compared byte for byte and assigned only when they differ.
  if (std::memcmp(&settings, &fTimeLine_Settings, sizeof settings) != 0) fTimeLine_Settings = settings;
}

// Returns the raw bytes of the settings, in the layout SaveToStream writes.
std::vector<uint8_t> TCVTimelineList::GetTimelineSettings() {
  const auto* p = reinterpret_cast<const uint8_t*>(&fTimeLine_Settings);
  return std::vector<uint8_t>(p, p + sizeof fTimeLine_Settings);
}

namespace {
// The timeline data of AList's rows; a list that feeds no timeline offers
// every row that is not deleted, with no date, data number, word count or word.
class SourceRows {
 public:
  explicit SourceRows(rt::TCVBaseDataClass& list)
      : list_(list), source_(dynamic_cast<rt::TTimelineSource*>(&list)) {}
  bool OK(int32_t i) const {
    return source_ ? source_->OKtoAddTimelineEntry(i) : rt::RowNotDeleted(list_, i);
  }
  double Date(int32_t i) const { return source_ ? source_->TextualDateAndTime(i) : 0; }
  int32_t DataNumber(int32_t i) const { return source_ ? source_->TimelineDataNumber(i) : 0; }
  int32_t WordCount(int32_t i) const { return source_ ? source_->TimelineWordCount(i) : 0; }
  std::u16string Searchword(int32_t i) const {
    return source_ ? source_->TimelineSearchword(i) : std::u16string();
  }

 private:
  rt::TCVBaseDataClass& list_;
  rt::TTimelineSource* source_;
};
}  // namespace

// Finds the span of dates over usable source rows, widens it to whole periods of the display
// basis, and lists each period's start. Years 4000 and -4000 serve as starting bounds that the
// first dated row replaces. A date of 0 counts as undated and is skipped.
void TCVTimelineList::ComputingTimeline_1_SetupDates(rt::TCVBaseDataClass& AList) {
  const SourceRows src(AList);
  const uint8_t basis = fTimeLine_Settings.display_basis;
  earliest_ymd = latest_ymd = rt::TYearMonthDay{};
  Overall_TimeLineEntry->Clear();
  Overall_TimeLineEntry->data.basis = basis;
  earliest_valid = rt::JulianOfYMD({4000, 1, 1});
  latest = rt::JulianOfYMD({-4000, 1, 1});
  // StopAsked ends the scan early, and the span found so far is then used.
  for (int32_t i = 0; i < AList.EntryCount() && !StopAsked(); ++i) {
    rt::MyYieldProcess();
    if (!src.OK(i)) continue;
    const double date = src.Date(i);
    if (date == 0) continue;
    // Only dates whose year is above -4001 can lower the earliest date, while any date can raise
    // the latest.
    if (rt::TrueDateOfDate(date).year > -4001 && date < earliest_valid) earliest_valid = date;
    if (date > latest) latest = date;
  }
  // The earliest date is moved to the start of its period and the latest to the end of its period.
  // When no row has a date, the starting bounds themselves go through these calls.
  earliest_valid = rt::EdgeOfPeriod(rt::JulianOfYMD(rt::TrueDateOfDate(earliest_valid)), basis, false);
  latest = rt::EdgeOfPeriod(rt::JulianOfYMD(rt::TrueDateOfDate(latest)), basis, true);
  earliest_ymd = rt::TrueDateOfDate(earliest_valid);
  latest_ymd = rt::TrueDateOfDate(latest);
  // Holds one start date per period. PeriodOfDate searches it by binary search, which needs
  // ascending order, and its size becomes the overall row's period count.
  truedatearr = rt::ComputedAllPeriodsTrue(earliest_valid, latest, basis);
  auto& o = Overall_TimeLineEntry->data;
  o.n_periods = static_cast<int32_t>(truedatearr.size());
  o.periods.assign(truedatearr.size(), THitAndWordCountRec{0, 0});
  o.word = std::u16string(rt::msg::CVOverall);
  // The rounded span is stored on the overall row. RebuildDatesFromOverall rebuilds truedatearr
  // from these two dates after loading.
  o.first_date = rt::JulianOfYMD(earliest_ymd);
  o.last_date = rt::JulianOfYMD(latest_ymd);
}

// Rows are matched by word. A row with the same word takes the new record and keeps its index;
// otherwise a new row is appended. Repeated words therefore share one row, and each call scans
// every row.
int32_t TCVTimelineList::AddOrReplaceRow(const TTimeLineDataRecApr2020& d) {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TTimeLineEntry* r = Row(i); r && r->data.word == d.word) {
      r->SetData(d);
      return i;
    }
  return Add(std::make_unique<TTimeLineEntry>(this, d));
}

namespace {
// Gives a row with the overall row's dates and period count and every period at zero hits and
// words. A negative count gives no periods.
TTimeLineDataRecApr2020 FreshRow(const TTimeLineDataRecApr2020& overall, uint8_t basis,
                                 const std::u16string& word) {
  TTimeLineDataRecApr2020 d;
  d.basis = basis;
  d.first_date = overall.first_date;
  d.last_date = overall.last_date;
  d.n_periods = overall.n_periods;
  d.periods.assign(static_cast<size_t>(std::max<int32_t>(int32_t{overall.n_periods}, 0)),
                   THitAndWordCountRec{0, 0});
  d.word = word;
  return d;
}
}  // namespace

void TCVTimelineList::ComputingTimeline_2_InitEntries(const std::vector<std::u16string>& search_words) {
  data_number_rows_.clear();
  // Keys are positions 0, 1, 2 and so on in search_words, and step 4 looks up source rows' data
  // numbers among these keys.
  for (size_t k = 0; k < search_words.size(); ++k)
    data_number_rows_[static_cast<int32_t>(k)] = AddOrReplaceRow(
        FreshRow(Overall_TimeLineEntry->data, fTimeLine_Settings.display_basis, search_words[k]));
}

void TCVTimelineList::ComputingTimeline_2_InitEntries(rt::TCVBaseDataClass& AList) {
  const SourceRows src(AList);
  data_number_rows_.clear();
  for (int32_t i = 0; i < AList.EntryCount(); ++i) {
    if (!src.OK(i)) continue;
    // When two source rows share a data number, the map keeps the row index of the later one.
    data_number_rows_[src.DataNumber(i)] = AddOrReplaceRow(
        FreshRow(Overall_TimeLineEntry->data, fTimeLine_Settings.display_basis, src.Searchword(i)));
  }
}

// Adds each source row's word count into its period, on the overall row and on every word row, so
// all rows share the same word counts per period. Rows without words or outside every period are
// skipped. The work grows with source rows times timeline rows.
void TCVTimelineList::ComputingTimeline_3_AddWordCounts(rt::TCVBaseDataClass& AList) {
  const SourceRows src(AList);
  for (int32_t i = 0; i < AList.EntryCount() && !StopAsked(); ++i) {
    rt::MyYieldProcess();
    const int32_t words = src.WordCount(i);
    if (words == 0) continue;
    const int32_t p = PeriodOfDate(src.Date(i));
    if (p < 0) continue;
    const auto add = [&](TTimeLineDataRecApr2020& d) {
      if (p < static_cast<int32_t>(d.periods.size()))
        d.periods[static_cast<size_t>(p)].words += static_cast<uint32_t>(words);
    };
    add(Overall_TimeLineEntry->data);
    for (int32_t r = 0; r < EntryCount(); ++r)
      if (TTimeLineEntry* row = Row(r)) add(row->data);
  }
}

// Each usable dated source row adds one hit to its own row's period and to the overall row's. Rows
// whose data number has no timeline row, or whose date falls outside the periods, are skipped.
void TCVTimelineList::ComputingTimeline_4_InsertTimeData(rt::TCVBaseDataClass& AList) {
  const SourceRows src(AList);
  for (int32_t i = 0; i < AList.EntryCount() && !StopAsked(); ++i) {
    rt::MyYieldProcess();
    if (!src.OK(i)) continue;
    const double date = src.Date(i);
    if (date == 0) continue;
    const auto found = data_number_rows_.find(src.DataNumber(i));
    if (found == data_number_rows_.end()) continue;
    TTimeLineEntry* row = Row(found->second);
    const int32_t p = PeriodOfDate(date);
    if (!row || p < 0 || p >= row->data.n_periods || p >= static_cast<int32_t>(row->data.periods.size()))
      continue;
    row->data.periods[static_cast<size_t>(p)].hits += 1;
    if (p < static_cast<int32_t>(Overall_TimeLineEntry->data.periods.size()))
      Overall_TimeLineEntry->data.periods[static_cast<size_t>(p)].hits += 1;
  }
}

// Totals for word rows come first. The overall row is flagged before its own totals so that it
// keeps the words of periods without hits. Every row, overall included, then gets its dispersion
// from per-period hits and its peak scores, and the list is marked as matched.
void TCVTimelineList::FinalCompute() {
  std::vector<TTimeLineDataRecApr2020*> all;
  for (int32_t r = 0; r < EntryCount(); ++r)
    if (TTimeLineEntry* row = Row(r)) all.push_back(&row->data);
  for (auto* d : all) ComputeTotals(*d);
  Overall_TimeLineEntry->data.is_overall = 1;
  all.push_back(&Overall_TimeLineEntry->data);
  ComputeTotals(Overall_TimeLineEntry->data);
  for (auto* d : all) {
    std::vector<double> hits;
    for (const auto& p : d->periods) hits.push_back(p.hits);
    d->dispersion = static_cast<float>(rt::DispersionValue(hits));
    ComputePeaks(*d);
  }
  ListModifications |= rt::ModBit(rt::lmMatched);
}

int32_t TCVTimelineList::PeriodOfDate(double aDate) const {
  // Finds the last period starting on or before the date. The date must then lie between that
  // start and the next period's start, as YearMonthDayWithin decides. Dates before the first start
  // or past that period give -1.
  if (truedatearr.empty()) return -1;
  const rt::TYearMonthDay ymd = rt::TrueDateOfDate(aDate);
  // The last period that starts on or before the date.
  const auto after = std::upper_bound(
      truedatearr.begin(), truedatearr.end(), ymd,
      [](const rt::TYearMonthDay& a, const rt::TYearMonthDay& b) { return rt::CompareYMD(a, b) < 0; });
  if (after == truedatearr.begin()) return -1;
  const size_t i = static_cast<size_t>(after - truedatearr.begin()) - 1;
  const uint8_t basis = fTimeLine_Settings.display_basis;
  // The next start is computed from the basis rather than read from the following entry, so the
  // last period also has an end.
  const rt::TYearMonthDay next = rt::RoundedDownYMD(rt::IncrementedYMD(truedatearr[i], basis), basis);
  return rt::YearMonthDayWithin(ymd, truedatearr[i], next) ? static_cast<int32_t>(i) : -1;
}

// The overall row's period gains 1 on each call, while the row at index gains the given hits.
// Dates outside every period change nothing.
void TCVTimelineList::AddHitsTo(int32_t index, uint32_t hits, double aDate) {
  const int32_t p = PeriodOfDate(aDate);
  if (p < 0) return;
  auto& o = Overall_TimeLineEntry->data;
  if (p < static_cast<int32_t>(o.periods.size())) o.periods[static_cast<size_t>(p)].hits += 1;
  if (TTimeLineEntry* row = Row(index); row && p < static_cast<int32_t>(row->data.periods.size()))
    row->data.periods[static_cast<size_t>(p)].hits += hits;
}

// When the grid kind shows an overall row, grid row 0 is that row and the other grid rows map to
// list rows offset by the overall count; with one overall row, grid row 3 is list row 2. Returns a
// copy, and an unknown row gives a default record.
TTimeLineDataRecApr2020 TCVTimelineList::TimeLineData(int32_t ARow) {
  TTimeLineDataRecApr2020 d;
  const int32_t overall = OverallCount(GridKind());
  if (overall > 0 && ARow == 0) {
    d = Overall_TimeLineEntry->data;
    d.is_overall = 1;
  } else if (TTimeLineEntry* r = ARow >= 0 ? Row(ARow - overall) : nullptr) {
    d = r->data;
    d.is_overall = 0;
  }
  return d;
}

// Returns one heading per period, in truedatearr order.
std::vector<std::u16string> TCVTimelineList::TimeLineDataDateHeaders() {
  std::vector<std::u16string> out;
  for (const auto& p : truedatearr) out.push_back(rt::PeriodText(p, fTimeLine_Settings.display_basis));
  return out;
}

void TCVTimelineList::SetSelectedSortDataTo(const std::u16string& aname) {
  // Stays -1 when no row has the word, and the first match wins.
  selected_row_ = -1;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TTimeLineEntry* r = Row(i); r && r->data.word == aname) {
      selected_row_ = i;
      return;
    }
}

// ---- grid ----
double TCVTimelineList::MeasureValue(TTimeLineEntry* row) {
  // Copies the chosen periods into a local array of the size the period measures take. Measures 0
  // and 1 are period measures that can also set measure_state. Measures 2 to 4 read peak scores,
  // and any other value counts peak periods.
  int32_t chosen[kPlotPeriodsChosen];
  std::memcpy(chosen, timeline_data_sort.periods_chosen, sizeof chosen);
  switch (timeline_data_sort.timeline_sort_measure) {
    case 0:
      return row->PeriodHitsPercent(chosen);
    case 1:
      return row->PeriodPer1000(chosen);
    case 2:
      return PeakScoreSum(row->data);
    case 3:
      return FirstOrLastPeakPeriod(row->data, false);
    case 4:
      return FirstOrLastPeakPeriod(row->data, true);
    default:
      return PeakPeriodCount(row->data);
  }
}

// Uses the same row mapping as TimeLineData but returns the entry itself, and null for a negative
// or unknown row.
TTimeLineEntry* TCVTimelineList::GridRowEntry(int32_t ARow) {
  const int32_t overall = OverallCount(GridKind());
  if (overall > 0 && ARow == 0) return Overall_TimeLineEntry.get();
  return ARow >= 0 ? Row(ARow - overall) : nullptr;
}

const rt::TColumnTable& TCVTimelineList::StandardColumns() {
  // Built on the first call and then shared by every list that uses the standard grid.
  static const platform::Lasting<rt::TColumnTable> table(MakeColumns(false));
  return *table;
}

const rt::TColumnTable& TCVTimelineList::KWDBColumns() {
  static const platform::Lasting<rt::TColumnTable> table(MakeColumns(true));
  return *table;
}

const rt::TColumnTable& TCVTimelineList::GridColumns() const {
  // The KWDB grid kind takes the table that has hits and a key-word rate; every other kind takes
  // the standard table.
  return GridKind() == kKWDBTimelineGridKind ? KWDBColumns() : StandardColumns();
}

// Every column asks for sort kind 0, as stored lists hold it: a sort binds
// its column's order. Numbers order on their values (the word gives 1, a
// grid row without data too); the columns past the periods leave the rows
// as they are.
rt::TColumnTable TCVTimelineList::MakeColumns(bool kwdb) {
  using L = TCVTimelineList;
  using R = TTimeLineEntry;
  using Value = double (*)(L&, R&);
  auto number = [](Value get, uint8_t kind = 0, std::u16string_view unit = {}) {
    return rt::NumberCell<L>([get, kind, unit](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      R* e = l.GridRowEntry(row);
      // Grid rows without an entry show 1 in every number column.
      n.value = e ? static_cast<float>(get(l, *e)) : 1.0f;
      n.shown = n.value;
      n.kind = kind;
      n.unit = std::u16string(unit);
      return n;
    });
  };
  // Working out a measure marks the row (measure_state); the order reads only the value.
  auto order = [](Value get) {
    return rt::RowOrder<L, R>([get](const L& l, const R& a, const R& b) {
      // Orders receive a const list and const rows, but the measures take non-const ones, so
      // constness is cast away here.
      L& list = const_cast<L&>(l);
      return CompareValues(get(list, const_cast<R&>(a)), get(list, const_cast<R&>(b)));
    });
  };
  // The row's set read as a number (0 for the overall row).
  const rt::TColumnNumber set_number = rt::NumberCell<L>([](L& l, int32_t row, int32_t) {
    rt::TNumberDisplayAndSinglesRec n;
    if (R* e = l.GridRowEntry(row); e && e != l.Overall_TimeLineEntry.get())
      n.value = static_cast<float>(std::atof(platform::ToUtf8(e->GetCategory()).c_str()));
    n.shown = n.value;
    return n;
  });
  // Always returns 0, so every pair of rows compares equal under this order.
  const rt::TColumnOrder keep = [](const rt::TCVBaseDataClass&, int32_t, const rt::TCVBaseListObject&,
                                   const rt::TCVBaseListObject&) { return 0; };
  const Value one = [](L&, R&) { return 1.0; };
  const Value hits = [](L&, R& e) -> double { return e.data.total_hits; };
  const Value dispersion = [](L&, R& e) -> double { return e.data.dispersion; };
  const Value measure = [](L& l, R& e) { return l.MeasureValue(&e); };

  rt::TColumnTable t;
  t.Add({u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()});
  t.Add({u"Word", rt::hkText, rt::kMainWordSort, nullptr, nullptr, number(one)});
  if (kwdb) {
    // Hits per 1,000 words of the chosen periods when a period measure is chosen.
    const Value rate = [](L& l, R& e) -> double {
      // Measures 0 and 1 are period measures, so the column then shows the chosen periods' rate;
      // otherwise it shows the row's whole rate.
      return l.timeline_data_sort.timeline_sort_measure < 2 ? e.data.chosen_per_1000 : e.data.per_1000;
    };
    t.AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort, order(hits), nullptr, number(hits)});
    t.AddPastHeadings(
        {u"", rt::hkNumber, rt::kMainWordSort, order(rate), nullptr, number(rate, 2, u"key words")});
  } else {
    const Value words = [](L&, R& e) -> double { return e.data.total_words; };
    const Value rate = [](L&, R& e) -> double { return e.data.per_1000; };
    t.AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort, order(words), nullptr, number(words)});
    t.AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort, order(hits), nullptr, number(hits)});
    t.AddPastHeadings(
        {u"", rt::hkNumber, rt::kMainWordSort, order(rate), nullptr, number(rate, 2, rt::msg::CVTokens)});
  }
  t.AddPastHeadings(
      {u"", rt::hkNumber, rt::kMainWordSort, order(dispersion), nullptr, number(dispersion, 1)});
  t.AddPastHeadings({u"", rt::hkSet, rt::kMainWordSort, rt::CategoryOrder(), nullptr, set_number});
  t.AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort, order(measure), nullptr, number(measure)});
  t.Beyond({u"", rt::hkSet, rt::kMainWordSort, keep, nullptr, set_number});
  return t;
}

// The grid drawn picks the table: the two grids lay their columns out apart.
rt::TNumberDisplayAndSinglesRec TCVTimelineList::NumericalData(int32_t ATrueCol, int32_t ARow) {
  const rt::TListColumn* c = GridColumns().At(ATrueCol);
  // Columns without a number cell fall back to the base class.
  if (c && c->number) return c->number(*this, ARow, ATrueCol);
  return TCVYoungerSister_W_Overall::NumericalData(ATrueCol, ARow);
}

// Rates shown as shares take the colour of their size.
rt::TDrawGridDataRec TCVTimelineList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                      rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister_W_Overall::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  ColourPercentageCell(rec);
  return rec;
}

rt::TDrawGridDataRec TCVTimelineList::GetTopRowDataRec(int32_t col) {
  rt::TDrawGridDataRec rec = TCVYoungerSister_W_Overall::GetTopRowDataRec(col);
  // Only the plot or timeline column's heading changes. Mode 2 clears it; otherwise the basis name
  // is appended. Spans shorter than 365.25 days also show the year of the last date, as in
  // "heading (year) (basis)".
  if (col != GetPlotOrTimelineColumnNumber()) return rec;
  if (fTimeLine_Settings.timeline_heading_mode == 2) {
    rec.text.clear();
    return rec;
  }
  const auto& o = Overall_TimeLineEntry->data;
  const std::u16string basis = rt::BasisName(fTimeLine_Settings.display_basis);
  if (o.last_date - o.first_date >= 365.25)
    rec.text = rt::FormatText(u"%s (%s)", {rec.text, basis});
  else
    rec.text = rt::FormatText(u"%s (%d) (%s)", {rec.text, rt::TrueDateOfDate(o.last_date).year, basis});
  return rec;
}

std::vector<std::u16string> TCVTimelineList::SearchWordsAsStringlist() {
  // The base class's words come first, then every row's word in row order.
  std::vector<std::u16string> out = TCVYoungerSister_W_Overall::SearchWordsAsStringlist();
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TTimeLineEntry* r = Row(i)) out.push_back(r->data.word);
  return out;
}

std::vector<std::u16string> TCVTimelineList::TimeLineDataAsStringList(int32_t TrueCol, int32_t ARow,
                                                                      const std::u16string& Separator,
                                                                      bool includeZeroHits,
                                                                      int32_t destination) {
  std::vector<std::u16string> out;
  // Writes a head line with the word in upper case, its hits, an empty field and its words. Then
  // each period gets a line with its hits, share of the row's hits, words, share of the row's
  // words, and ten times the hits-to-words percentage. Periods without hits are left out unless
  // includeZeroHits is set.
  const auto describe = [&](const TTimeLineDataRecApr2020& d) {
    out.push_back(platform::ToUpper(d.word) + Separator + NumberText(d.total_hits, 0) + Separator +
                  Separator + NumberText(d.total_words, 0));
    for (size_t i = 0; i < d.periods.size(); ++i) {
      const auto& p = d.periods[i];
      if (p.hits == 0 && !includeZeroHits) continue;
      std::u16string line;
      if (destination == 0)
        line = (i + 1 < 10 ? u"0" : u"") + platform::FromUtf8(std::to_string(i + 1)) + u" ";
      line += i < truedatearr.size() ? rt::PeriodText(truedatearr[i], fTimeLine_Settings.display_basis) : u"";
      line += Separator + NumberText(p.hits, 0) + Separator +
              NumberText(rt::PercentageOfTotal(p.hits, d.total_hits), 2) + Separator +
              NumberText(p.words, 0) + Separator +
              NumberText(rt::PercentageOfTotal(p.words, d.total_words), 2) + Separator +
              NumberText(rt::PercentageOfTotal(p.hits, p.words) * 10, 2);
      out.push_back(line);
    }
  };
  const int32_t overall = OverallCount(GridKind());
  if (TrueCol == GetPlotOrTimelineColumnNumber()) {
    describe(TimeLineData(ARow));
  } else if (TrueCol == MainWordColumn() && destination == 0) {
    // Grid rows below the overall count give no row, so nothing is written for them.
    TTimeLineEntry* row = ARow >= overall ? Row(ARow - overall) : nullptr;
    if (row && row->GetHasJoined()) {
      uint64_t hits = row->data.total_hits;
      for (auto* j : row->GetJoinListAndDetails())
        if (auto* e = dynamic_cast<TTimeLineEntry*>(j)) hits += e->data.total_hits;
      // For a joined row, the first line sums the hits of the row and every joined entry. It is
      // followed by one block for the row and one for each joined entry.
      out.push_back(platform::ToUpper(rt::msg::CVOverall) + Separator +
                    NumberText(static_cast<double>(hits), 0) + Separator + Separator + u"-1");
      describe(row->data);
      for (auto* j : row->GetJoinListAndDetails())
        if (auto* e = dynamic_cast<TTimeLineEntry*>(j)) describe(e->data);
    }
  }
  return out;
}

// ---- sorting ----
bool TCVTimelineList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  // When the base class refuses the sort, nothing here changes. Level 0 turns periods_sort_active
  // off, and pressing the plot column turns it back on only for the period measures 0 and 1.
  if (!TCVYoungerSister_W_Overall::Set1Sort(level, ColumnPressed, Toggle)) return false;
  if (level == 0) timeline_data_sort.periods_sort_active = 0;
  if (ColumnPressed == GetPlotOrTimelineColumnNumber())
    timeline_data_sort.periods_sort_active = timeline_data_sort.timeline_sort_measure < 2;
  return true;
}

// A sort binds the order of its column in the grid's table (every column
// asks for sort kind 0).
rt::TRowOrder TCVTimelineList::ColumnOrder(int32_t, int32_t col) {
  // Returns null when the column is absent or has no order. Otherwise it wraps the column's order
  // with this list and column number.
  const rt::TListColumn* c = GridColumns().At(col);
  if (!c || !c->order) return nullptr;
  return [this, order = c->order, col](const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
    return order(*this, col, a, b);
  };
}

void TCVTimelineList::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  // Every row's measure_state is cleared, so the marks left after the sort come from this sort
  // alone.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TTimeLineEntry* r = Row(i)) r->data.measure_state = 0;
  TCVYoungerSister_W_Overall::DoASort(ATrueCol, start, finish);
}

// Focuses on one period: the chosen list holds only m, followed by -1 entries. The first sort
// level is the plot column, descending. The second is column 3 descending on the KWDB grid, or the
// word column ascending otherwise. Then every row is sorted.
void TCVTimelineList::SetTimelineFocussedSegment(int32_t m) {
  timeline_data_sort.periods_chosen[0] = m;
  for (int32_t i = 1; i < kPlotPeriodsChosen; ++i) timeline_data_sort.periods_chosen[i] = -1;
  Set1Sort(0, GetPlotOrTimelineColumnNumber(), 0);
  if (GridKind() == kKWDBTimelineGridKind) {
    Set1Sort(1, 3, 0);
    SetSortAscending(1, false);
  } else {
    Set1Sort(1, MainWordColumn(), 0);
    SetSortAscending(1, true);
  }
  SetSortAscending(0, false);
  DoASort(-1, 0, EntryCount() - 1);
}

bool TCVTimelineList::SortColumnChanged(int32_t index, int32_t newColumn) {
  // True only for levels 0 to 2 whose column would change, and only while the first chosen period
  // equals last_period_chosen.
  const bool changed = index >= 0 && index < 3 && SortSettings.levels[index].true_col != newColumn;
  return changed && timeline_data_sort.periods_chosen[0] == last_period_chosen;
}

void TCVTimelineList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister_W_Overall::SetSortSettingsToDefault(clearing);
  // After the base class's defaults, the first level sorts on the word column.
  Set1Sort(0, MainWordColumn(), 0);
}

void TCVTimelineList::SetSortAlphAscending() {
  SetMainSortAlphabetical();
  Set1Sort(0, MainWordColumn(), 0);
  ToggleMainSortAscendsUntilAscending();
}

// ---- streams ----
rt::Status TCVTimelineList::SaveToStream(platform::Stream& s) {
  // The version is raised to at least kTimelineStreamVersion, so readers expect the newest row
  // layout. The base list, the overall row and the raw settings are written in the order
  // ReadFromStream reads them.
  SetVersionNumber(std::max(GetVersionNumber(), kTimelineStreamVersion));
  if (rt::Status st = TCVYoungerSister_W_Overall::SaveToStream(s); !st.ok()) return st;
  if (!Overall_TimeLineEntry->SaveToStream(s))
    return rt::Status::IOError("writing the overall timeline row failed");
  if (!s.WriteExact(&fTimeLine_Settings, sizeof fTimeLine_Settings))
    return rt::Status::IOError("writing the timeline settings failed");
  return rt::Status::OK();
}

void TCVTimelineList::RebuildDatesFromOverall() {
  earliest_valid = Overall_TimeLineEntry->data.first_date;
  latest = Overall_TimeLineEntry->data.last_date;
  earliest_ymd = rt::TrueDateOfDate(earliest_valid);
  latest_ymd = rt::TrueDateOfDate(latest);
  // Both dates at 0, as in an overall row never computed, give an empty period list.
  truedatearr = (earliest_valid == 0 && latest == 0)
                    ? std::vector<rt::TYearMonthDay>{}
                    : rt::ComputedAllPeriodsTrue(earliest_valid, latest, fTimeLine_Settings.display_basis);
}

rt::Status TCVTimelineList::ReadFromStream(platform::Stream& s) {
  rt::set_global_dates_Untrustworthy(false);
  if (rt::Status st = TCVYoungerSister_W_Overall::ReadFromStream(s); !st.ok()) return st;
  const int32_t v = GetVersionNumber();
  // The overall row is read into a new entry and swapped in only after the settings have been
  // read, so a failure keeps the previous overall row.
  auto overall = std::make_unique<TTimeLineEntry>(this, TTimeLineDataRecApr2020());
  if (!overall->ReadFromStream(s)) return rt::Status::Corruption("overall timeline row cut short or damaged");
  overall->data.is_overall = 1;
  TTimelineSettings settings = fTimeLine_Settings;
  // Only version 23 and above store the settings; older streams keep the current ones.
  if (v >= 23 && !s.ReadExact(&settings, sizeof settings))
    return rt::Status::Corruption("timeline settings cut short");
  Overall_TimeLineEntry = std::move(overall);
  // Version 21 and below stored no scores, so every row's scores and peaks are recomputed.
  if (v <= 21) {
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (TTimeLineEntry* r = Row(i)) ComputePeaks(r->data);
    ComputePeaks(Overall_TimeLineEntry->data);
  }
  if (v < 23) {
    TTimeLineEntry* first = Row(0);
    // Before version 23, a zero display basis takes the first row's basis when that row has one.
    if (settings.display_basis == 0 && first && first->data.basis != 0)
      settings.display_basis = first->data.basis;
  }
  fTimeLine_Settings = settings;
  // The periods are rebuilt from the overall row's dates using the final basis, and the settings
  // are then written back to the store.
  RebuildDatesFromOverall();
  keelbox::TTimelineSettings raw;
  std::memcpy(&raw, &fTimeLine_Settings, sizeof raw);
  SetTimeLineSettings(&raw);
  return rt::Status::OK();
}

}  // namespace cv
