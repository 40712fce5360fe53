/*
 * Runs a moving-window comparison over an index's token stream, keeps the results and writes them
 * out as a plot-data file and a text report. For each planned run the tokens are cut into windows,
 * each starting a fixed offset later than in the previous run. Each window counts its type numbers
 * and drops rare and grammar words, then gets a Dice overlap with the window before it.
 * TMovingWindowPlotDataHolder keeps one list of windows and one list of overlap values per run,
 * plus the section starts met in run 0. When all runs are done, per-run figures and a near/far
 * split around section starts are computed. MakeAndSaveMovingWindow drives the pass in order: find
 * grammar words, compute, save, then free memory with yields.
 */
#include "engine/wordlists/index_moving_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>

#include "engine/wordlists/index_handler.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/freed_memory.h"
#include "platform/utf.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// Width in characters of the pieces the OVERLAPS and OTHER word lists are cut into in the report.
constexpr size_t kChunkChars = 120;

// Each byte becomes one UTF-16 unit of the same value; the callers here pass only text formatted
// from numbers.
std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

// Three decimals, so 0.5 gives "0.500"; every overlap figure in the report goes through this.
std::u16string Fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.3f", v);
  return Ascii(buf);
}

std::u16string Int(int64_t v) { return Ascii(std::to_string(v).c_str()); }

// A whole number with thousands separators.
std::u16string Thousands(int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 there are seven digits and a comma goes before i = 1 and i = 4, where (7 - i) %
    // 3 == 0, giving "1,234,567"; the sign is put back in front afterwards.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  if (v < 0) out.insert(out.begin(), '-');
  return Ascii(out.c_str());
}

std::u16string Lower(std::u16string s) {
  // Lowers one UTF-16 unit at a time, so the length never changes.
  for (char16_t& c : s) c = platform::ToLowerChar(c);
  return s;
}

// Cuts text into pieces of at most n characters, each ending after a comma
// where one falls inside it; the pieces are joined by a line break and a tab.
std::u16string InNCharacterChunks(const std::u16string& text, size_t n) {
  std::u16string out;
  size_t i = 0;
  while (text.size() - i > n) {
    // rfind searches back from the piece's last character toward the start of the whole text, so a
    // comma found before i belongs to an earlier piece and is rejected by the cut < i test.
    // Example with n = 120: a comma at index 100 gives the piece 0..100, comma included, and with
    // no comma in 0..119 the cut is a hard one at 120.
    size_t cut = text.rfind(u',', i + n - 1);
    cut = (cut == std::u16string::npos || cut < i) ? i + n : cut + 1;
    out += text.substr(i, cut - i);
    out += u"\r\n\t";
    i = cut;
  }
  out += text.substr(i);
  return out;
}

template <typename T>
bool Put(platform::Stream& s, T v) {
  return s.WriteValue(v);
}

// An int32 count and then the floats: the layout GetArray reads back.
bool PutArray(platform::Stream& s, const std::vector<float>& a) {
  if (!Put<int32_t>(s, static_cast<int32_t>(a.size()))) return false;
  for (float f : a)
    if (!Put(s, f)) return false;
  return true;
}

// An int32 count and that many floats; a count below 1 leaves `a` as it was.
bool GetArray(platform::Stream& s, std::vector<float>& a) {
  int32_t c = 0;
  if (!s.ReadValue(c)) return false;
  if (c < 1) return true;
  // Each float takes 4 bytes, so a count larger than the remaining bytes / 4 cannot be satisfied
  // and is refused before anything is allocated.
  if (c > s.Remaining() / 4) return false;
  // Values are read into a fresh vector and moved in only when all have been read, so a failed
  // read leaves `a` unchanged.
  std::vector<float> fresh(static_cast<size_t>(c));
  for (float& f : fresh)
    if (!s.ReadValue(f)) return false;
  a = std::move(fresh);
  return true;
}

}  // namespace

// ---- set of type numbers ----
void TCardinalAndFreqList::AddOrCount(uint32_t num) {
  // items_ is kept sorted by number: the binary search finds either the existing entry, whose
  // count is raised, or the place where the new entry with count 1 keeps that order.
  auto it = std::lower_bound(items_.begin(), items_.end(), num,
                             [](const Item& a, uint32_t n) { return a.number < n; });
  if (it != items_.end() && it->number == num)
    ++it->count;
  else
    items_.insert(it, Item{num, 1});
}

bool TCardinalAndFreqList::Contains(uint32_t num) const {
  // Uses the same ordering as AddOrCount, so it holds only while items_ stays sorted by number.
  auto it = std::lower_bound(items_.begin(), items_.end(), num,
                             [](const Item& a, uint32_t n) { return a.number < n; });
  return it != items_.end() && it->number == num;
}

std::vector<TCardinalAndFreqList::Item> TCardinalAndFreqList::ByCountDescending() const {
  std::vector<Item> v = items_;
  // The sort is stable, so equal counts keep ascending number order: {5:2, 9:3, 12:2} becomes
  // 9(3), 5(2), 12(2).
  std::stable_sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.count > b.count; });
  return v;
}

void MeanAndStdDev(const std::vector<float>& values, float& mean, float& sd) {
  mean = 0;
  sd = 0;
  if (values.empty()) return;
  double sum = 0;
  for (float v : values) sum += v;
  const double m = sum / static_cast<double>(values.size());
  mean = static_cast<float>(m);
  if (values.size() < 2) return;
  double sq = 0;
  for (float v : values) sq += (v - m) * (v - m);
  sd = static_cast<float>(std::sqrt(sq / static_cast<double>(values.size() - 1)));
}

TMovingWindowFNamesRec MovingWindowFileNames(const std::u16string& index_file_name) {
  // Both names come from the index's base name, so the text report and the plot data sit side by
  // side.
  const TIndexFileNames n = TIndexFileNames::Of(index_file_name);
  return {n.base + u"_moving_window.txt", n.base + u"_moving_window.plotdata"};
}

// ---- plot data ----
TMovingWindowPlotDataHolder::TMovingWindowPlotDataHolder(int32_t aWindow_size, int32_t aPlannedRuns)
    : PlannedRuns(aPlannedRuns), window_size(aWindow_size) {
  // Negative planned runs give zero runs. Max starts at -1 and Min at 2 so that the first Dice
  // value (0 to 1) replaces both; a run that never gets a value keeps -1 and 2.
  const size_t runs = static_cast<size_t>(std::max(0, aPlannedRuns));
  OverlapSD.assign(runs, 0.0f);
  OverlapMean.assign(runs, 0.0f);
  OverlapMax.assign(runs, -1.0f);
  OverlapMin.assign(runs, 2.0f);
  Windows.resize(runs);
  OverlapValues.resize(runs);
}

void TMovingWindowPlotDataHolder::AddAWindow(int32_t start_wordnum, int32_t run_number) {
  // An out-of-range run is ignored. Each window also gets a 0 placeholder in OverlapValues, so a
  // run has one value per window until ComputeMeanAndSD drops the last one.
  if (run_number < 0 || static_cast<size_t>(run_number) >= Windows.size()) return;
  TMovingWindowRec w;
  w.Window_started = start_wordnum;
  Windows[static_cast<size_t>(run_number)].push_back(std::move(w));
  OverlapValues[static_cast<size_t>(run_number)].push_back(0.0f);
}

bool TMovingWindowPlotDataHolder::SavePlotDataToStream(platform::Stream& s) const {
  // Write order, which ReadPlotDataFromStream must mirror: header fields, the four near/far
  // figures, the four per-run arrays, one overlap array per run, then the section count and
  // name/token pairs. The windows themselves are not written.
  if (!Put(s, PlannedRuns) || !Put(s, window_size) || !Put(s, Total_Tokens)) return false;
  for (float f : {mean_section_near_overlaps, mean_section_far_overlaps, sd_section_near_overlaps,
                  sd_section_far_overlaps})
    if (!Put(s, f)) return false;
  for (const auto* a : {&OverlapSD, &OverlapMean, &OverlapMax, &OverlapMin})
    if (!PutArray(s, *a)) return false;
  for (const std::vector<float>& a : OverlapValues)
    if (!PutArray(s, a)) return false;
  if (!Put<int32_t>(s, static_cast<int32_t>(Sections_Info.size()))) return false;
  for (const TMovingWindowSection& e : Sections_Info)
    if (!rt::WriteAString(s, e.name, true) || !Put(s, e.token_index)) return false;
  return true;
}

bool TMovingWindowPlotDataHolder::ReadPlotDataFromStream(platform::Stream& s) {
  // Sections are cleared first, so a failed read never leaves sections from an earlier load.
  Sections_Info.clear();
  if (!s.ReadValue(PlannedRuns) || !s.ReadValue(window_size) || !s.ReadValue(Total_Tokens)) return false;
  for (float* f : {&mean_section_near_overlaps, &mean_section_far_overlaps, &sd_section_near_overlaps,
                   &sd_section_far_overlaps})
    if (!s.ReadValue(*f)) return false;
  // GetArray keeps an array as it was when its stored count is below 1.
  for (auto* a : {&OverlapSD, &OverlapMean, &OverlapMax, &OverlapMin})
    if (!GetArray(s, *a)) return false;
  // Every run's array needs at least its 4-byte count, so more runs than remaining bytes / 4
  // cannot be present and the read fails.
  if (PlannedRuns < 0 || PlannedRuns > s.Remaining() / 4) return false;
  OverlapValues.resize(static_cast<size_t>(PlannedRuns));
  for (std::vector<float>& a : OverlapValues)
    if (!GetArray(s, a)) return false;
  int32_t n = 0;
  if (!s.ReadValue(n)) return false;
  for (int32_t i = 0; i < n; ++i) {
    TMovingWindowSection e;
    // A truncated section list ends reading here, yet the read still succeeds with the sections
    // read so far.
    if (!rt::ReadAString(s, e.name, true) || !s.ReadValue(e.token_index)) break;
    Sections_Info.push_back(std::move(e));
  }
  return true;
}

// ---- window object ----
TMovingWindow::TMovingWindow(int32_t aWindowSize, int32_t aPlannedRuns, TGetAWordAsStringFunct aGetAWordFunct)
    : PlotDataHolder(std::make_unique<TMovingWindowPlotDataHolder>(aWindowSize, aPlannedRuns)),
      fGetAWordAsString(std::move(aGetAWordFunct)),
      fWindowSize(aWindowSize) {}

void TMovingWindow::AddANewWindow(int32_t start_wordnum, int32_t run_number) {
  PlotDataHolder->AddAWindow(start_wordnum, run_number);
}

void TMovingWindow::AddANumber(uint32_t num, int32_t run) {
  // Counts into the run's newest window; with no window yet the number is dropped.
  auto& w = PlotDataHolder->Windows[static_cast<size_t>(run)];
  if (!w.empty()) w.back().wordnums.AddOrCount(num);
}

void TMovingWindow::FilterLowFreqItems(int32_t min_freq, int32_t run) {
  auto& w = PlotDataHolder->Windows[static_cast<size_t>(run)];
  // With min_freq 2, every type seen only once in the window is removed.
  if (!w.empty()) w.back().wordnums.DeleteWhere([&](const auto& i) { return i.count < min_freq; });
}

void TMovingWindow::FilterGrammarItems(int32_t run, const std::vector<uint32_t>& grammar_words) {
  auto& w = PlotDataHolder->Windows[static_cast<size_t>(run)];
  if (!w.empty())
    w.back().wordnums.DeleteWhere([&](const auto& i) {
      // binary_search needs grammar_words in ascending order; ComputeMovingWindow builds it from a
      // std::set, which gives that order.
      return std::binary_search(grammar_words.begin(), grammar_words.end(), i.number);
    });
}

// Must follow both filters, so that the overlap and the counts use the filtered sets. Window k's
// value goes to values[k - 1]: on closing window 2, values[1] gets window 2 against window 1, and
// values[0] already holds window 1 against window 0.
void TMovingWindow::ComputeOverlapCoefficientWithPrevious(int32_t run, bool islastwindow) {
  TMovingWindowPlotDataHolder& h = *PlotDataHolder;
  auto& windows = h.Windows[static_cast<size_t>(run)];
  auto& values = h.OverlapValues[static_cast<size_t>(run)];
  if (windows.size() < 2) return;
  const size_t k = windows.size() - 1;
  TMovingWindowRec& cur = windows[k];
  const TMovingWindowRec& prev = windows[k - 1];
  cur.overlap_wordnumbers.clear();
  // Items come in ascending number order, so overlap_wordnumbers is sorted, which IsOverlapWord's
  // binary search relies on.
  for (const auto& i : cur.wordnums.Items())
    if (prev.wordnums.Contains(i.number)) cur.overlap_wordnumbers.push_back(i.number);
  float d = static_cast<float>(rt::Dice_Coefficient(static_cast<double>(cur.overlap_wordnumbers.size()),
                                                    cur.wordnums.Count(), prev.wordnums.Count()));
  // A last window with nothing in common takes its predecessor's value;
  // the second window has no earlier value to take.
  if (islastwindow && d == 0.0f && k >= 2) d = values[k - 2];
  values[k - 1] = d;
  h.OverlapMax[static_cast<size_t>(run)] = std::max(h.OverlapMax[static_cast<size_t>(run)], d);
  h.OverlapMin[static_cast<size_t>(run)] = std::min(h.OverlapMin[static_cast<size_t>(run)], d);
}

void TMovingWindow::DeclareWindowEndInfo(int32_t run, int32_t AEnded, const std::u16string& previous_sections,
                                         const std::u16string& previous_starting_words,
                                         const std::u16string& previous_closing_words) {
  auto& w = PlotDataHolder->Windows[static_cast<size_t>(run)];
  // The end token and the three texts feed WindowResultsAsText for this window.
  if (w.empty()) return;
  w.back().window_ended = AEnded;
  w.back().sections = previous_sections;
  w.back().first_few_words = previous_starting_words;
  w.back().last_few_words = previous_closing_words;
}

void TMovingWindow::ComputeMeanAndSD(int32_t run) {
  auto& values = PlotDataHolder->OverlapValues[static_cast<size_t>(run)];
  // Drops the placeholder of the run's last window, which is never compared with a later one. Call
  // this once per run, after the last close; a run with one window ends with no values, so mean
  // and sd are 0.
  if (!values.empty()) values.pop_back();
  MeanAndStdDev(values, PlotDataHolder->OverlapMean[static_cast<size_t>(run)],
                PlotDataHolder->OverlapSD[static_cast<size_t>(run)]);
}

void TMovingWindow::ComputeTTest() {
  TMovingWindowPlotDataHolder& h = *PlotDataHolder;
  // Near means within a tenth of the window size: with size 1000, a window ending at token 2999 is
  // near a section starting at 3050, since |2999 - 3050| = 51 ≤ 100.
  const int64_t near = h.window_size / 10;
  std::vector<float> near_values, far_values;
  // Every window against every section: paced, never left half done.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  for (size_t r = 0; r < h.OverlapValues.size(); ++r) {
    const auto& values = h.OverlapValues[r];
    const auto& windows = h.Windows[r];
    // values[i] holds the overlap of window i + 1 with window i, and it is classed by window i's
    // start and end.
    for (size_t i = 0; i < values.size() && i < windows.size(); ++i) {
      bool is_near = false;
      for (const TMovingWindowSection& s : h.Sections_Info) {
        pace.Step();
        const int64_t a = std::llabs(static_cast<int64_t>(windows[i].Window_started) - s.token_index);
        const int64_t b = std::llabs(static_cast<int64_t>(windows[i].window_ended) - s.token_index);
        if (std::min(a, b) <= near) {
          is_near = true;
          break;
        }
      }
      (is_near ? near_values : far_values).push_back(values[i]);
    }
  }
  // Each group may be empty, which gives 0 for both its mean and its sd.
  MeanAndStdDev(near_values, h.mean_section_near_overlaps, h.sd_section_near_overlaps);
  MeanAndStdDev(far_values, h.mean_section_far_overlaps, h.sd_section_far_overlaps);
}

void TMovingWindow::TryToAddSection(const std::u16string& nome, int32_t word_number) {
  // The first section of a given name keeps its token number; later ones of that name are ignored.
  // ComputeMovingWindow calls this only in run 0.
  for (const TMovingWindowSection& s : PlotDataHolder->Sections_Info)
    if (s.name == nome) return;
  PlotDataHolder->Sections_Info.push_back({nome, word_number});
}

bool TMovingWindow::IsOverlapWord(int32_t window_num, int32_t run, uint32_t c) const {
  const auto& w = PlotDataHolder->Windows[static_cast<size_t>(run)];
  // A window number outside the run gives false rather than an out-of-range access.
  if (window_num < 0 || static_cast<size_t>(window_num) >= w.size()) return false;
  // Filled in the window's number order, so sorted.
  const auto& o = w[static_cast<size_t>(window_num)].overlap_wordnumbers;
  return std::binary_search(o.begin(), o.end(), c);
}

std::u16string TMovingWindow::WindowResultsAsText(int32_t run, int32_t n, int32_t this_count,
                                                  int32_t previous_count) const {
  const TMovingWindowRec& w = PlotDataHolder->Windows[static_cast<size_t>(run)][static_cast<size_t>(n)];
  const auto& values = PlotDataHolder->OverlapValues[static_cast<size_t>(run)];
  // Window 0 has no previous window to be compared with: 0 is shown.
  const float d =
      (n >= 1 && static_cast<size_t>(n - 1) < values.size()) ? values[static_cast<size_t>(n - 1)] : 0.0f;
  // Shown numbers are 1-based: run 0 is "run 1", and a window over tokens 0..999 shows "words
  // 1-1,000".
  std::u16string s = u"run " + Int(run + 1) + u", window " + Int(n + 1) + u", words " +
                     Thousands(int64_t{w.Window_started} + 1) + u"-" + Thousands(int64_t{w.window_ended} + 1);
  s += u"\r\n\t(" + Int(static_cast<int64_t>(w.overlap_wordnumbers.size())) + u" matches, this: " +
       Int(this_count) + u", last: " + Int(previous_count) + u")";
  s += u"\r\n\tDice coefficient of overlap: " + Fixed3(d);
  s += u"\r\n\t" + w.sections + u"\t..." + w.first_few_words + u"......" + w.last_few_words + u"...";
  return s;
}

std::vector<std::u16string> TMovingWindow::ReportLines() const {
  const TMovingWindowPlotDataHolder& h = *PlotDataHolder;
  // Room for every line first: a vector of a million lines grown step by
  // step is copied whole at each step, a long stretch without a yield.
  size_t planned = 16 + h.Sections_Info.size();
  // rows is the longest run's value count, which bounds the rows of the FOR EXCEL table.
  size_t rows = 0;
  for (const std::vector<float>& v : h.OverlapValues) rows = std::max(rows, v.size());
  planned += rows;
  for (const std::vector<TMovingWindowRec>& run : h.Windows) planned += 4 + 3 * run.size();
  std::vector<std::u16string> lines;
  lines.reserve(planned);
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  EachReportLine(pace, [&](std::u16string&& l) {
    lines.push_back(std::move(l));
    return true;
  });
  return lines;
}

// Produces the report one line at a time in a fixed order: the FOR EXCEL table, the sections with
// near/far figures (only when sections exist), then DETAILS per run. A false from take, or a stop
// from pace, ends it at once.
void TMovingWindow::EachReportLine(rt::TPacedYield& pace,
                                   const std::function<bool(std::u16string&&)>& take) const {
  const TMovingWindowPlotDataHolder& h = *PlotDataHolder;
  if (!take(u"FOR EXCEL")) return;
  for (size_t i = 0;; ++i) {
    bool all = !h.OverlapValues.empty();
    // A row is written only while every run has a value at i, so runs with 5 and 4 values give 4
    // rows; a row of all zeros is skipped, yet the next row keeps its number i + 1.
    for (const auto& v : h.OverlapValues) all = all && i < v.size();
    if (!all) break;
    std::u16string values;
    bool any = false;
    for (size_t r = 0; r < h.OverlapValues.size(); ++r) {
      if (r) values += u"\t";
      values += Fixed3(h.OverlapValues[r][i]);
      any = any || h.OverlapValues[r][i] > 0;
    }
    if (any && !take(Int(static_cast<int64_t>(i) + 1) + u"\t" + values)) return;
    if (pace.Step()) return;
  }
  if (!take(u"")) return;
  if (!h.Sections_Info.empty()) {
    if (!take(u"SECTION\tWord #\tWindow #")) return;
    for (const TMovingWindowSection& s : h.Sections_Info)
      if (!take(s.name + u"\t" + Int(s.token_index) + u"\t" +
                Int(fWindowSize > 0 ? s.token_index / fWindowSize + 1 : 1)))
        return;
    if (!take(u"")) return;
    if (!take(u"Mean near overlaps " + Fixed3(h.mean_section_near_overlaps) + u" (sd " +
              Fixed3(h.sd_section_near_overlaps) + u")\r\nMean far overlaps " +
              Fixed3(h.mean_section_far_overlaps) + u" (sd " + Fixed3(h.sd_section_far_overlaps) + u")"))
      return;
    if (!take(u"")) return;
  }
  if (!take(u"")) return;
  if (!take(u"DETAILS")) return;
  for (size_t r = 0; r < h.Windows.size(); ++r) {
    const int64_t R = static_cast<int64_t>(r) + 1;
    if (!take(u"********** Run " + Int(R) + u" *****************")) return;
    if (!take(u"Minimum overlap: " + Fixed3(h.OverlapMin[r]) + u"\r\nMaximum overlap: " +
              Fixed3(h.OverlapMax[r]) + u"\r\nMean overlap: " + Fixed3(h.OverlapMean[r]) +
              u"\r\nStandard deviation of overlaps: " + Fixed3(h.OverlapSD[r])))
      return;
    // The first window of a run shows "last: -1", having no earlier window.
    int32_t last = -1;
    for (size_t n = 0; n < h.Windows[r].size(); ++n) {
      const TMovingWindowRec& w = h.Windows[r][n];
      const int32_t this_count = w.wordnums.Count();
      if (!take(WindowResultsAsText(static_cast<int32_t>(r), static_cast<int32_t>(n), this_count, last)))
        return;
      last = this_count;
      std::u16string overlaps, others;
      // Most frequent first. A word shared with the previous window goes to OVERLAPS and every
      // other word to OTHER, written as text plus count, such as "the(12)".
      for (const auto& item : w.wordnums.ByCountDescending()) {
        if (pace.Step()) return;
        const std::u16string word = (fGetAWordAsString ? fGetAWordAsString(item.number) : std::u16string()) +
                                    u"(" + Int(item.count) + u")";
        std::u16string& into =
            IsOverlapWord(static_cast<int32_t>(n), static_cast<int32_t>(r), item.number) ? overlaps : others;
        if (!into.empty()) into += u",";
        into += word;
      }
      if (!take(u"OVERLAPS: " + InNCharacterChunks(Lower(overlaps), kChunkChars))) return;
      if (!take(u"OTHER: " + InNCharacterChunks(Lower(others), kChunkChars))) return;
    }
    if (!take(u"********** END OF Run " + Int(R) + u" *****************")) return;
    if (!take(u"\r\n")) return;
  }
}

bool TMovingWindow::SaveToFiles(const TMovingWindowFNamesRec& fnames) const {
  // The plot data is built in memory first, so a failed write to it fails before either file is
  // begun.
  platform::MemoryStream plot;
  if (!PlotDataHolder->SavePlotDataToStream(plot)) return false;
  // The report is made and written line by line with paced yields (a large
  // index has many windows of many words, a report of hundreds of MB: no
  // line is kept once written, so a stop has none to free), and both files
  // are moved into place only when the report is whole: a stop asked for
  // meanwhile leaves both as they were.
  platform::WholeFileSave plot_save, report_save;
  if (!plot_save.Begin(platform::ToUtf8(fnames.PlotFName)) ||
      !plot_save.stream().WriteExact(plot.bytes().data(), plot.bytes().size()) ||
      !report_save.Begin(platform::ToUtf8(fnames.TXTFName)))
    return false;
  platform::Stream& out = report_save.stream();
  // Reused buffer: it starts with the two leading bytes of the report, which go out together with
  // the first line.
  std::string bytes = "\xFF\xFE";
  bool written = true;
  rt::TPacedYield pace;
  EachReportLine(pace, [&](std::u16string&& l) {
    for (const std::u16string_view part : {std::u16string_view(l), std::u16string_view(u"\r\n")})
      for (const char16_t c : part) {
        // Each UTF-16 unit is written low byte first, and every line is followed by CR LF.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
    written = out.WriteExact(bytes.data(), bytes.size());
    bytes.clear();
    // Ending the line loop on a stop or a failed write leaves the report unfinished, which the
    // check below turns into a failed save.
    return written && !pace.Check();
  });
  // The buffer is empty after any written line; this last write sends only what is left over.
  if (!written || pace.Stopped() || !out.WriteExact(bytes.data(), bytes.size())) return false;
  // The report is the file the caller names to the host: a report that was
  // not written fails the save.
  return plot_save.Commit() && report_save.Commit();
}

// ---- the pass ----
namespace {

// The words of an index by type number, from its type tree.
std::vector<std::u16string> WordsInNumberOrder(TIndexHandler& index) {
  // Indexed by type number with the marker bits masked off; numbers never seen leave empty
  // strings, so types 0 and 3 give four entries with 1 and 2 empty.
  std::vector<std::u16string> words;
  index.TypeIndexTree->Traverse([&](const TIndexTypeRec& r) {
    const uint32_t t = r.rec.word_type_num & kTypeNumberMask;
    if (t >= words.size()) words.resize(static_cast<size_t>(t) + 1);
    words[t] = r.w;
  });
  return words;
}

}  // namespace

std::unique_ptr<TMovingWindow> ComputeMovingWindow(TIndexHandler& index, int32_t aWindowSize,
                                                   int32_t aPlannedRuns,
                                                   const std::vector<std::u16string>& grammar_words,
                                                   int32_t min_freq) {
  // Shared between the lookup and mw->WordTable, so FreeWindowsWithYields can empty the table
  // while the lookup still refers to the same vector.
  auto words = std::make_shared<std::vector<std::u16string>>();
  auto mw = std::make_unique<TMovingWindow>(aWindowSize, aPlannedRuns, [words](uint32_t t) {
    return t < words->size() ? (*words)[t] : std::u16string();
  });
  mw->WordTable = words;
  TTokenFileStream* tokens = index.TokenFileStream();
  // A stop asked in a step before this one (or in the reload) ends it.
  if (!tokens || rt::StopRequested() || !index.ReloadTypesForReading()) return mw;
  // A window has at least one token, and negative runs give no runs at all.
  const int32_t size = std::max(1, aWindowSize);
  const int32_t runs = std::max(0, aPlannedRuns);

  // Section starts by byte position, ascending, each with its section.
  const TSectionStartsList& starts = index.fMarkupSectionStarts;
  std::vector<std::pair<int64_t, size_t>> section_at;
  // Pairs of byte position and index into starts, sorted so that upper_bound can find the section
  // each token falls in; the stable sort keeps equal positions in list order.
  for (size_t i = 0; i < starts.size(); ++i) section_at.emplace_back(starts[i].byte_position, i);
  rt::TPacedYield pace(rt::RunSortStopLevel());
  // A stopped sort returns the object before any window is made.
  if (!rt::StoppableStableSort(
          section_at.begin(), section_at.end(),
          [](const auto& a, const auto& b) { return a.first < b.first; }, pace))
    return mw;

  *words = WordsInNumberOrder(index);

  // Grammar-word numbers, as the tokens meet them.
  std::unordered_set<std::u16string> grammar(grammar_words.begin(), grammar_words.end());
  std::set<uint32_t> found;
  const int32_t count = tokens->Count();
  // Scans tokens until every grammar word's type has been found or the tokens run out; found is a
  // std::set, so grammar_numbers comes out ascending.
  for (int32_t i = 0; i < count && found.size() < grammar.size() && !rt::StopRequested(); ++i) {
    rt::MyYieldProcess();
    TTokensFileRec rec{};
    if (!tokens->ReadTokenRec(i, rec)) break;
    const uint32_t t = TypeRecWithoutTextMarker(rec.word_type_number);
    if (t < words->size() && grammar.count((*words)[t])) found.insert(t);
    rt::MyYieldProcess();
  }
  const std::vector<uint32_t> grammar_numbers(found.begin(), found.end());
  mw->SetTotalTokens(count);

  // Joins the lowered words of tokens from..to, both ends included and clamped to 0..count-1, with
  // single spaces.
  auto words_of = [&](int64_t from, int64_t to) {
    std::u16string s;
    for (int64_t i = std::max<int64_t>(0, from); i <= to && i < count; ++i) {
      TTokensFileRec rec{};
      if (!tokens->ReadTokenRec(i, rec)) break;
      if (!s.empty()) s += u" ";
      s += Lower(mw->fGetAWordAsString(TypeRecWithoutTextMarker(rec.word_type_number)));
    }
    return s;
  };

  for (int32_t r = 0; r < runs; ++r) {
    int64_t last_section = -1;
    std::u16string sections_text;
    // Run r starts at r * (size / runs): size 1000 with 4 runs gives 0, 250, 500 and 750; with
    // more runs than size the step is 0 and every run starts at 0.
    int32_t b = r * (size / runs);
    mw->AddANewWindow(b, r);
    int32_t n = 0;
    int32_t last_counted = -1;
    // Filters come before the overlap so the Dice value uses the filtered sets. Resetting
    // last_section lets the next window's section text begin with the section current at its first
    // token. The first words are tokens b..b+10 and the last a-10..a.
    auto close = [&](int32_t a, bool last) {
      mw->FilterLowFreqItems(min_freq, r);
      mw->FilterGrammarItems(r, grammar_numbers);
      mw->ComputeOverlapCoefficientWithPrevious(r, last);
      last_section = -1;
      mw->DeclareWindowEndInfo(r, a, sections_text, words_of(b, std::min<int64_t>(int64_t{b} + 10, a)),
                               words_of(std::max<int64_t>(0, int64_t{a} - 10), a));
    };
    for (int32_t w = b; w < count && !rt::StopRequested(); ++w) {
      TTokensFileRec rec{};
      if (!tokens->ReadTokenRec(w, rec)) break;
      if (!section_at.empty()) {
        // The last section starting at or before the token's byte position.
        const auto it =
            std::upper_bound(section_at.begin(), section_at.end(), int64_t{rec.file_byte_position},
                             [](int64_t v, const auto& e) { return v < e.first; });
        // With sections at bytes 0 and 5000, a token at byte 4999 gives c = 1, so section 0 is
        // used; c = 0 means the token comes before every section start.
        const int64_t c = it - section_at.begin();
        if (c > 0 && c != last_section) {
          const std::u16string& name = starts[section_at[static_cast<size_t>(c - 1)].second].tag_text;
          if (r == 0) mw->TryToAddSection(name, w);
          if (!sections_text.empty()) sections_text += u"-";
          sections_text += name;
          last_section = c;
        }
      }
      const uint32_t t = TypeRecWithoutTextMarker(rec.word_type_number);
      rt::MyYieldProcess();
      ++n;
      // The closing token opens the next window; the index's last token
      // stays in the window it would close.
      if (n >= size && w < count - 1) {
        close(w - 1, false);
        mw->AddANewWindow(w, r);
        sections_text.clear();
        n = 0;
        b = w;
      }
      mw->AddANumber(t, r);
      last_counted = w;
    }
    // A stop ends the pass: no window is closed, no later run made and no
    // figure computed (nothing is saved).
    if (rt::StopRequested()) return mw;
    // The last window is closed only if it counted a token, and islastwindow lets a zero overlap
    // take its predecessor's value.
    if (last_counted >= b) close(last_counted, true);
    mw->ComputeMeanAndSD(r);
  }
  // Runs only after every run has its overlap values.
  mw->ComputeTTest();
  return mw;
}

TMovingWindowOptions TMovingWindowOptions::FromStore() {
  keelbox::TMovingWindowSettings s{};
  GetMovingWindowSettings(&s);
  // Each option is a 4-byte int copied from the stored settings bytes at a fixed offset; memcpy
  // needs no alignment.
  auto at = [&s](size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, s.bytes + offset, 4);
    return v;
  };
  TMovingWindowOptions o;
  o.window_size = at(0);
  o.grammar_words = at(4);
  o.least_count = at(12);
  o.planned_runs = at(16);
  return o;
}

std::vector<std::u16string> MostFrequentIndexWords(TIndexHandler& index, int32_t n) {
  std::vector<std::u16string> out;
  // Empty result for n ≤ 0, a failed reload or a stop.
  if (n <= 0 || !index.ReloadTypesForReading() || rt::StopRequested()) return out;
  std::vector<const TIndexTypeRec*> types;
  index.TypeIndexTree->Traverse([&](const TIndexTypeRec& r) {
    if (r.rec.freq > 0 && !rt::StopRequested()) types.push_back(&r);
  });
  if (rt::StopRequested()) return out;
  rt::TPacedYield pace(rt::RunSortStopLevel());
  // Most frequent first; the stable sort keeps equal frequencies in tree order, and a stopped sort
  // returns nothing.
  if (!rt::StoppableStableSort(
          types.begin(), types.end(),
          [](const TIndexTypeRec* a, const TIndexTypeRec* b) { return a->rec.freq > b->rec.freq; }, pace))
    return out;
  for (size_t i = 0; i < types.size() && out.size() < static_cast<size_t>(n); ++i) out.push_back(types[i]->w);
  return out;
}

bool MakeAndSaveMovingWindow(TIndexHandler& index, int32_t aWindowSize, int32_t aPlannedRuns,
                             TMovingWindowFNamesRec& saved,
                             std::unique_ptr<TMovingWindow>* left_when_stopped) {
  // Stored settings, with the window size and runs given here taking their place.
  TMovingWindowOptions options = TMovingWindowOptions::FromStore();
  options.window_size = aWindowSize;
  options.planned_runs = aPlannedRuns;
  return MakeAndSaveMovingWindow(index, options, saved, left_when_stopped);
}

bool MakeAndSaveMovingWindow(TIndexHandler& index, const TMovingWindowOptions& options,
                             TMovingWindowFNamesRec& saved,
                             std::unique_ptr<TMovingWindow>* left_when_stopped) {
  // Cleared first, so names are set only after a full save.
  saved = {};
  const int32_t aWindowSize = options.window_size, aPlannedRuns = options.planned_runs;
  const std::vector<std::u16string> grammar = MostFrequentIndexWords(index, options.grammar_words);
  // A stop asked while the grammar words were found ends the run there.
  if (rt::StopRequested()) return false;
  std::unique_ptr<TMovingWindow> mw =
      ComputeMovingWindow(index, aWindowSize, aPlannedRuns, grammar, options.least_count);
  if (!mw) return false;
  // A stopped pass saves nothing.
  const bool stopped = rt::StopRequested();
  // A single run has no runs to compare: nothing is saved, and that is no
  // failure.
  if (!stopped && mw->NumberOfWindows() <= 1) return true;
  const TMovingWindowFNamesRec names = MovingWindowFileNames(index.FileNameOfIndex());
  const bool ok = !stopped && mw->SaveToFiles(names);
  // A save cut short by a stop hands the object, windows intact, to a caller that asked for it, so
  // its memory can be freed later; otherwise it is freed here.
  if (!ok && rt::StopRequested() && left_when_stopped) {
    *left_when_stopped = std::move(mw);
    return false;
  }
  // Freed with a pace that never stops, so nothing is left half freed when this returns.
  mw->FreeWindowsWithYields(rt::kPacedYieldNeverStops);
  if (!ok) return false;
  saved = names;
  return true;
}

// Frees the runs from the last, each run's windows from the last, then the word table. A stop from
// the pace returns false with the rest still held, so a later call can go on from there.
bool TMovingWindow::FreeWindowsWithYields(uint8_t stop_level) {
  // A window is several blocks: a check every 64.
  rt::TPacedYield pace(stop_level, 64);
  size_t freed = 0;
  for (auto run = PlotDataHolder->Windows.rbegin(); run != PlotDataHolder->Windows.rend(); ++run) {
    while (!run->empty()) {
      if (pace.Step()) return false;
      // The whole window goes: its set, its overlaps and its strings (an
      // assignment of an empty window would keep the strings' blocks).
      run->pop_back();
      // Freed blocks are settled after every 256 pops.
      if (++freed % 256 == 0) platform::SettleFreedBlocks();
    }
    // pop_back keeps the vector's own storage; swapping with an empty vector releases it.
    std::vector<TMovingWindowRec>().swap(*run);
  }
  if (WordTable) {
    std::vector<std::u16string>& words = *WordTable;
    while (!words.empty()) {
      if (pace.Step()) return false;
      words.pop_back();
      if (++freed % 256 == 0) platform::SettleFreedBlocks();
    }
    std::vector<std::u16string>().swap(words);
  }
  return true;
}

}  // namespace cv
