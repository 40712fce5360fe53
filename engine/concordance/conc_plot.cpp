/*
 * Builds and stores dispersion plots of concordance hits, with one row per text and search word
 * and a separate overall row that merges every row's marks. ComputePlotOfHits is the single
 * engine: the two ComputePlot overloads differ only in how they read each hit and its context,
 * taken either from concordance lines or from a TConcordHitPositions store. RebuildOverallPlot
 * remakes the overall row from rows already in the list. Grid rows are shifted by one whenever
 * overall_row_wanted is set, and CPlotDatum does that mapping for cells, columns and plot drawing.
 * Streams write the list, then the overall row, then plot settings, and reading gates each part on
 * the stored version.
 */
#include "engine/concordance/conc_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/concord_list.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

bool StopAsked() { return rt::global_panic_state() >= 2; }
int CompareValues(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
std::u16string OverallCaption() { return std::u16string(rt::msg::CVOverall); }

std::shared_ptr<TGeneralPlotDataList> NewMarks(int32_t words, int32_t divisions) {
  return std::make_shared<TGeneralPlotDataList>(words, divisions);
}

}  // namespace

// Strips directories on either separator and the last extension, e.g. "C:\texts\a.b.txt" gives
// "a.b"; a name whose only dot is its first character, such as ".cfg", is kept whole.
std::u16string PlotFilename(const std::u16string& full_name) {
  const size_t slash = full_name.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? full_name : full_name.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

// ---- rows ----
TConcordancePlotEntry::TConcordancePlotEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TConcOrKWPlotEntry(list, holder) {}

// The holder comes from the parent's Patrao, or is null without a parent; the overall flag is
// stored as 0 or 1 in the record.
TConcordancePlotEntry::TConcordancePlotEntry(rt::TCVBaseDataClass* AParent, TVersion21PlotEntryRec d,
                                             bool IsOverall)
    : TConcOrKWPlotEntry(AParent, AParent ? AParent->Patrao : nullptr), data(std::move(d)) {
  data.IsOverallEntryRec = IsOverall ? 1 : 0;
}

// Replaces the whole record, marks pointer included, unlike Clear, which empties the shared marks
// list in place.
void TConcordancePlotEntry::ZeroTheDataRec() {
  TConcOrKWPlotEntry::ZeroTheDataRec();
  data = TVersion21PlotEntryRec();
}

// Empties the marks list in place, so any copy of this record sharing the same pointer (as
// CPlotDatum returns) sees it emptied too; then resets the stored fields and both strings.
void TConcordancePlotEntry::Clear() {
  if (data.general_PlotEntryList) data.general_PlotEntryList->Clear();
  static_cast<TVersion21PlotStoredRec&>(data) = TVersion21PlotStoredRec{};
  data.plot_filename.clear();
  data.plot_sw_string.clear();
}

// Writes the fixed record as raw bytes, then file name, search word and marks; a row without marks
// writes an empty list so the reader always finds one.
bool TConcordancePlotEntry::SaveToStream(platform::Stream& s) {
  const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
  TGeneralPlotDataList none(0, 0);
  const TGeneralPlotDataList& marks = data.general_PlotEntryList ? *data.general_PlotEntryList : none;
  return s.WriteExact(static_cast<const TVersion21PlotStoredRec*>(&data), sizeof(TVersion21PlotStoredRec)) &&
         rt::WriteAString(s, data.plot_filename, unicode) &&
         rt::WriteAString(s, data.plot_sw_string, unicode) && marks.SaveToStream(s);
}

bool TConcordancePlotEntry::ReadFromStream(platform::Stream& s) {
  // Everything is read into a local record and moved into data only at the end, so a failed or
  // short read leaves the row's current data unchanged.
  return rt::ReadGuarded("TConcordancePlotEntry::ReadFromStream", [&]() -> bool {
    const int32_t v = list_ ? list_->GetVersionNumber() : kPlotStreamVersion;
    const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
    TVersion21PlotEntryRec d;
    // Streams before version 15 hold no fixed record: dispersion, hits and a signed word count,
    // with 8 divisions assumed.
    if (v < 15) {
      int32_t words = 0;
      if (!s.ReadValue(d.dispersion_value) || !s.ReadValue(d.hits) || !s.ReadValue(words)) return false;
      d.plot_file_number = d.plot_search_word_number = -1;
      // A negative count flags that file and search-word numbers follow; e.g. -500 reads both and
      // gives 500 words. INT32_MIN maps to INT32_MAX because negating it would overflow.
      if (words < 0) {
        int32_t numbers[2] = {-1, -1};
        if (s.Read(numbers, sizeof numbers) == 0) return false;
        d.plot_file_number = numbers[0];
        d.plot_search_word_number = numbers[1];
        words = words == INT32_MIN ? INT32_MAX : -words;
      }
      d.words_in_file = words;
      d.divisions = 8;
      if (v > 11) {
        if (!rt::ReadAString(s, d.plot_filename, unicode)) return false;
      } else {
        uint8_t len = 0;
        std::string bytes;
        if (!s.ReadValue(len)) return false;
        bytes.resize(len);
        if (len > 0 && !s.ReadExact(bytes.data(), len)) return false;
        d.plot_filename = platform::DecodeText(bytes, rt::SystemCodePage());
      }
      // Old rows carry no overall flag; one is recognised by its name equalling the overall
      // caption.
      if (d.plot_filename == OverallCaption()) d.IsOverallEntryRec = 1;
    } else {
      if (!s.ReadExact(static_cast<TVersion21PlotStoredRec*>(&d), sizeof(TVersion21PlotStoredRec)) ||
          !rt::ReadAString(s, d.plot_filename, unicode))
        return false;
      // Only version 21 on stores the search-word string; older rows keep it empty and
      // FilenameWithSW falls back on holder_search_words.
      if (v >= 21 && !rt::ReadAString(s, d.plot_sw_string, unicode)) return false;
    }
    // The division count is checked before it sizes the marks list that is about to be read.
    if (!StoredRulerSegmentsSound(d.divisions)) return false;
    d.general_PlotEntryList = NewMarks(d.words_in_file, d.divisions);
    if (!d.general_PlotEntryList->ReadFromStream(s)) return false;
    d.general_PlotEntryList->SortByPosition();
    data = std::move(d);
    return true;
  });
}

// ---- list ----
TConcPlotList::TConcPlotList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, rt::TListSignature signature)
    : TCVPlottingList(APatrao, AMainList, &rt::MakeRowOf<TConcordancePlotEntry>,
                      {rt::TGridKind{kPlotGridKind}, rt::TListKind{kPlotListType}, signature}) {
  // The overall row starts with no words and 8 divisions until a plot is computed or read.
  TVersion21PlotEntryRec d;
  d.general_PlotEntryList = NewMarks(0, 8);
  Overall_PlotEntry = std::make_unique<TConcordancePlotEntry>(this, d, true);
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
}

TConcordancePlotEntry* TConcPlotList::Row(int32_t i) const {
  // Yields null for an entry of another kind or an index Get rejects, and every caller checks for
  // that.
  return dynamic_cast<TConcordancePlotEntry*>(Get(i));
}

// ---------------------------------------------------------------------------
// The hits of a search that keeps only their places.

std::u16string TConcordHitPositions::Context(int32_t i) const {
  // A negative index turns into a huge size_t and so also returns an empty string, as does any hit
  // whose context was not kept.
  return static_cast<size_t>(i) < contexts_.size() ? contexts_[static_cast<size_t>(i)] : std::u16string();
}

void TConcordHitPositions::Add(const TConcordHit& hit, std::u16string context) {
  rt::AppendWithYields(hits_, hit);
  // Contexts are appended only while kept, so contexts_ can be shorter than hits_; Context covers
  // the gap.
  if (KeepsContexts()) contexts_.push_back(std::move(context));
}

bool TConcordHitPositions::Take(const TConcordHit& hit, TConcordEntryRec* line) {
  std::u16string context;
  if (line && KeepsContexts()) context = CharactersAroundMidpoint(*line, ContextChars());
  Add(hit, std::move(context));
  return true;
}

void TConcordHitPositions::RemoveFrom(int32_t first, const std::vector<bool>& drop) {
  // drop[k] refers to hit first+k; hits before first and past drop's end are kept, in order. E.g.
  // six hits, first 2, drop {true,false,true} keeps hits 0, 1, 3 and 5.
  size_t to = static_cast<size_t>(std::max(first, 0));
  for (size_t from = to; from < hits_.size(); ++from) {
    if (from - static_cast<size_t>(first) < drop.size() && drop[from - static_cast<size_t>(first)]) continue;
    if (to != from) {
      if (from < contexts_.size()) contexts_[to] = std::move(contexts_[from]);
      hits_[to] = hits_[from];
    }
    ++to;
  }
  hits_.resize(to);
  // Only shrinks contexts_, since it may already hold fewer entries than the kept hits.
  if (contexts_.size() > to) contexts_.resize(to);
}

void TConcordHitPositions::Settle() {
  // Once hits outnumber context_max_hits_, every stored context is dropped; swapping with an empty
  // vector releases the memory as well.
  if (!KeepsContexts() || Count() <= context_max_hits_) return;
  context_chars_ = 0;
  std::vector<std::u16string>().swap(contexts_);
}

// ---------------------------------------------------------------------------

bool TConcPlotList::ComputePlot(TConcordanceList& lines, TConcordFilenamelist& texts_list,
                                const std::vector<std::u16string>& sws, int32_t segments) {
  return ComputePlotOfHits(
      lines.EntryCount(),
      [&lines](int32_t i, TConcordHit& hit) {
        const TConcordanceEntry* line = lines.Row(i);
        // Missing or deleted lines are skipped; the file number is the original one, so it matches
        // texts_list even if lines were re-ordered.
        if (!line || line->GetDeleted()) return false;
        hit.word_num = line->fData.base.word_num;
        hit.filenum_1_based = line->fData.base.filenum_1_based_original;
        hit.sw_number = line->fData.base.sw_number;
        return true;
      },
      [&lines](int32_t i, int32_t chars) { return lines.Row(i)->ConcordanceCharactersAroundMidpoint(chars); },
      texts_list, sws, segments, true);
}

bool TConcPlotList::ComputePlot(const TConcordHitPositions& hits, TConcordFilenamelist& texts_list,
                                const std::vector<std::u16string>& sws, int32_t segments,
                                bool overall_marks) {
  return ComputePlotOfHits(
      hits.Count(),
      [&hits](int32_t i, TConcordHit& hit) {
        hit = hits.Hit(i);
        return true;
      },
      [&hits](int32_t i, int32_t) { return hits.Context(i); }, texts_list, sws, segments, overall_marks);
}

bool TConcPlotList::ComputePlotOfHits(int32_t n, const THitOfPlot& hit_of, const TContextOfHit& context_of,
                                      TConcordFilenamelist& texts_list,
                                      const std::vector<std::u16string>& sws, int32_t segments,
                                      bool overall_marks) {
  // Clear runs before the empty-input return, so a call with no texts or no hits leaves an empty
  // list; a missing search word throws only once both are present.
  segments = std::max(segments, kLeastRulerSegments);
  Clear();
  const int32_t texts = texts_list.EntryCount();
  const int32_t n_sws = static_cast<int32_t>(sws.size());
  if (texts == 0 || n == 0) return false;
  if (n_sws == 0) throw std::runtime_error("ComputePlot error: no search-words");
  ReportProgressShortMessage(u"plots");

  Overall_PlotEntry->Clear();
  words_in_all_relevant_files = words_in_largest_file = 0;
  auto& o = Overall_PlotEntry->data;
  o.IsOverallEntryRec = 1;
  o.divisions = segments;
  o.plot_file_number = o.plot_search_word_number = -1;
  o.general_PlotEntryList = NewMarks(0, segments);

  std::vector<std::u16string> names(static_cast<size_t>(texts));
  std::vector<int32_t> words(static_cast<size_t>(texts));
  for (int32_t t = 0; t < texts; ++t) {
    const TConcordFilenameEntryRecPlus rec = texts_list.FileRecord(t, false);
    names[static_cast<size_t>(t)] = PlotFilename(rec.full_filename);
    const int32_t w = rec.base.words_in_source_file;
    // A stored count may be negative; its size is used, with INT32_MIN mapped to INT32_MAX so abs
    // cannot overflow.
    words[static_cast<size_t>(t)] = w == INT32_MIN ? INT32_MAX : std::abs(w);
    words_in_all_relevant_files += words[static_cast<size_t>(t)];
    words_in_largest_file = std::max(words_in_largest_file, words[static_cast<size_t>(t)]);
  }
  const keelbox::TGeneralPlotSettings& ps = PlotSettings();
  // Contexts are collected only when the whole run has few enough hits and the settings ask for
  // them.
  const bool contexts = n <= PlotContextMaxLines(ps) && PlotContextWanted(ps);
  std::vector<std::unique_ptr<TVersion21PlotEntryRec>> rows(static_cast<size_t>(texts) * n_sws);
  for (int32_t i = 0; i < n; ++i) {
    // A stop leaves the hits taken so far; the rows and overall row are still finished from them
    // below.
    if (StopAsked()) break;
    rt::MyYieldProcess();
    if (i % 256 == 0) ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
    TConcordHit hit;
    if (!hit_of(i, hit)) continue;
    const int32_t t = hit.filenum_1_based - 1;
    const int32_t s = hit.sw_number;
    // Hits naming an unknown text or search word, or a text with no words, are left out of every
    // count.
    if (t < 0 || t >= texts || s < 0 || s >= n_sws || words[static_cast<size_t>(t)] <= 0) continue;
    TV2GeneralPlotDataRec mark;
    mark.position = hit.word_num;
    if (contexts) mark.context = context_of(i, PlotContextLength(ps));
    // Overall marks are positions rescaled to the largest text's length; if scaling yields nothing
    // the mark goes at that largest count.
    if (overall_marks) {
      TV2GeneralPlotDataRec scaled = mark;
      // A hit's word number is below its text's count: the scaled one fits.
      scaled.position = ScaledWordNumber(mark.position, words_in_largest_file, words[static_cast<size_t>(t)])
                            .value_or(words_in_largest_file);
      o.general_PlotEntryList->Add(scaled);
    }
    // The overall hit count grows even when overall marks are not kept.
    ++o.hits;
    // The slot groups rows by text or by search word; with 3 texts and 2 words, t=1 and s=1 gives
    // 1+1*2=3 with texts first, else 1+1*3=4. Rows are added in slot order, so this also orders
    // the list.
    const size_t r =
        plot_files_before_sws ? static_cast<size_t>(s + t * n_sws) : static_cast<size_t>(t + s * texts);
    // Rows are made on a pair's first hit, so a text and search word with no hits get no row.
    if (!rows[r]) {
      auto d = std::make_unique<TVersion21PlotEntryRec>();
      d->plot_file_number = t + 1;
      d->plot_search_word_number = s;
      d->words_in_file = words[static_cast<size_t>(t)];
      d->divisions = segments;
      d->plot_sw_string = sws[static_cast<size_t>(s)];
      d->plot_filename = names[static_cast<size_t>(t)];
      d->general_PlotEntryList = NewMarks(words[static_cast<size_t>(t)], segments);
      rows[r] = std::move(d);
    }
    ++rows[r]->hits;
    rows[r]->general_PlotEntryList->Add(mark);
  }
  o.words_in_file = words_in_all_relevant_files;
  // The overall marks were scaled to the largest text, so that is their length, while the row's
  // word total is the sum over texts.
  o.general_PlotEntryList->SetWords(words_in_largest_file);
  o.general_PlotEntryList->SortByPosition();
  // With one search word the overall label reads "word (Overall caption)".
  o.plot_filename = n_sws == 1 ? rt::FormatText(u"%s (%s)", {sws[0], OverallCaption()}) : OverallCaption();
  o.dispersion_value = o.general_PlotEntryList->ComputedDispersion();
  // Once a stop is asked, the rows of the hits taken are made without
  // calling the host for each: the run returns soon after.
  const bool stopped = StopAsked();
  for (auto& d : rows) {
    if (!stopped) rt::MyYieldProcess();
    if (!d) continue;
    d->general_PlotEntryList->SortByPosition();
    d->dispersion_value = d->general_PlotEntryList->ComputedDispersion();
    Add(std::make_unique<TConcordancePlotEntry>(this, std::move(*d), false));
  }
  // Rows now carry their search-word strings, which only version 21 on stores.
  SetVersionNumber(std::max(GetVersionNumber(), 21));
  // An overall row is shown only when it merges more than one text or search word.
  overall_row_wanted = texts > 1 || n_sws > 1;
  ReportProgressShortMessage(u"");
  return EntryCount() > 0;
}

// Remakes the overall row from the list's rows alone, without the source texts; the divisions come
// from the last row read.
bool TConcPlotList::RebuildOverallPlot() {
  words_in_all_relevant_files = words_in_largest_file = 0;
  Overall_PlotEntry->Clear();
  auto& o = Overall_PlotEntry->data;
  o.plot_file_number = o.plot_search_word_number = -1;
  o.general_PlotEntryList = NewMarks(0, 0);
  std::set<int32_t> files, search_words;
  int64_t all_words = 0;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TConcordancePlotEntry* r = Row(i);
    if (!r) continue;
    const auto& d = r->data;
    o.hits += d.hits;
    o.divisions = d.divisions;
    o.general_PlotEntryList->SetDivisions(d.divisions);
    words_in_largest_file = std::max<int32_t>(words_in_largest_file, int32_t{d.words_in_file});
    // Each text counts once, as when computing; rows of unknown texts each count.
    if (d.plot_file_number < 0 || files.insert(d.plot_file_number).second) all_words += d.words_in_file;
    search_words.insert(d.plot_search_word_number);
  }
  // Summed in 64 bits and clamped, so many large texts cannot wrap the 32-bit total.
  words_in_all_relevant_files = static_cast<int32_t>(std::clamp<int64_t>(all_words, 0, INT32_MAX));
  std::u16string single_sw;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TConcordancePlotEntry* r = Row(i);
    if (!r || r->data.words_in_file <= 0 || !r->data.general_PlotEntryList) continue;
    // The label uses the first non-empty search-word string found, and only when a single
    // non-negative search-word number was seen.
    if (single_sw.empty()) single_sw = r->data.plot_sw_string;
    const TGeneralPlotDataList& marks = *r->data.general_PlotEntryList;
    for (int32_t k = 0; k < marks.Count(); ++k) {
      TV2GeneralPlotDataRec m = marks.GetAPlot(k);
      const std::optional<int32_t> scaled =
          ScaledWordNumber(m.position, words_in_largest_file, r->data.words_in_file);
      // A mark that cannot be scaled stops the rebuild with false, leaving the overall row only
      // partly filled.
      if (!scaled) return false;
      m.position = *scaled;
      o.general_PlotEntryList->Add(m);
    }
  }
  o.IsOverallEntryRec = 1;
  o.words_in_file = words_in_all_relevant_files;
  o.general_PlotEntryList->SetWords(words_in_largest_file);
  o.general_PlotEntryList->SortByPosition();
  const bool one_sw = search_words.size() == 1 && *search_words.begin() >= 0 && !single_sw.empty();
  o.plot_filename = one_sw ? rt::FormatText(u"%s (%s)", {single_sw, OverallCaption()}) : OverallCaption();
  o.dispersion_value = o.general_PlotEntryList->ComputedDispersion();
  overall_row_wanted = files.size() > 1 || search_words.size() > 1;
  return true;
}

// Grid row 0 is the overall row when shown and the rest shift down, e.g. grid row 3 reads list row
// 2. Returns a copy whose marks pointer is shared with the row.
TVersion21PlotEntryRec TConcPlotList::CPlotDatum(int32_t ARow) {
  if (overall_row_wanted) {
    if (ARow == 0) return Overall_PlotEntry->data;
    --ARow;
  }
  const TConcordancePlotEntry* r = ARow >= 0 ? Row(ARow) : nullptr;
  return r ? r->data : TVersion21PlotEntryRec();
}

TGeneralPlotDataList* TConcPlotList::PlotPositionsOfRow(int32_t ARow) {
  // The upper bound counts the overall rows the grid shows plus every list row.
  if (ARow < 0 || ARow >= OverallCount(GridKind()) + EntryCount()) return nullptr;
  return CPlotDatum(ARow).general_PlotEntryList.get();
}

// The file name is upper-cased, and search word and name are ordered to match the row grouping
// used by ComputePlotOfHits.
std::u16string TConcPlotList::FilenameWithSW(const TVersion21PlotEntryRec& d) {
  const std::u16string F = platform::ToUpper(d.plot_filename);
  std::u16string S = d.plot_sw_string;
  // Lists older than version 21 lack the row's search-word string, so it is looked up in
  // holder_search_words by number.
  if (GetVersionNumber() < 21 && holder_search_words.size() > 1 && d.plot_search_word_number >= 0 &&
      d.plot_search_word_number < static_cast<int32_t>(holder_search_words.size()))
    S = holder_search_words[static_cast<size_t>(d.plot_search_word_number)];
  return plot_files_before_sws ? rt::FormatText(u"%s %s", {F, S}) : rt::FormatText(u"%s %s", {S, F});
}

// The rate of hits, shown as a share, takes the colour of its size.
rt::TDrawGridDataRec TConcPlotList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                    rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVPlottingList::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  ColourPercentageCell(rec);
  return rec;
}

// Compares against the full row label, upper-cased name included, before trying the base lookup.
int32_t TConcPlotList::GetEntryWhoseMainWordIs(const std::u16string& wd) {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TConcordancePlotEntry* r = Row(i); r && FilenameWithSW(r->data) == wd) return i;
  return TCVPlottingList::GetEntryWhoseMainWordIs(wd);
}

// Every column asks for sort kind 0, as stored lists hold it: a sort binds
// its column's order. A grid row without data shows zeros; the word and the
// plot show 1 as a number.
const rt::TColumnTable& TConcPlotList::StandardColumns() {
  using L = TConcPlotList;
  using R = TConcordancePlotEntry;
  using Datum = TVersion21PlotEntryRec;
  // Builds a numeric cell from a getter on the datum of the grid row, showing the value unrounded
  // with the given kind and unit.
  auto number = [](float (*get)(L&, const Datum&, int32_t row), uint8_t kind = 0,
                   std::u16string_view unit = {}) {
    return rt::NumberCell<L>([get, kind, unit](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      n.value = n.shown = get(l, l.CPlotDatum(row), row);
      n.kind = kind;
      n.unit = std::u16string(unit);
      return n;
    });
  };
  auto order = [](double (*get)(const L&, const R&)) {
    return rt::RowOrder<L, R>(
        [get](const L& l, const R& a, const R& b) { return CompareValues(get(l, a), get(l, b)); });
  };
  const rt::TColumnNumber one = number([](L&, const Datum&, int32_t) { return 1.0f; });
  // The table is built once, on first call, and shared by every list.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()},
          {u"Word", rt::hkText, rt::kMainWordSort, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
             auto& list = const_cast<L&>(l);  // the label reads the list's settings only
             return l.CompareTexts(list.FilenameWithSW(a.data), list.FilenameWithSW(b.data));
           }),
           nullptr, one},
      }
          .AddPastHeadings(
              {u"", rt::hkNumber, rt::kMainWordSort,
               order([](const L&, const R& r) -> double { return r.data.words_in_file; }), nullptr,
               number([](L&, const Datum& d, int32_t) { return static_cast<float>(d.words_in_file); })})
          .AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort,
                            order([](const L&, const R& r) -> double { return r.data.hits; }), nullptr,
                            number([](L&, const Datum& d, int32_t) { return static_cast<float>(d.hits); })})
          // Shown as a percentage or per million words as the display asks;
          // sorted on hits per 1,000 words, -1 for a text without words.
          .AddPastHeadings({u"", rt::hkNumber, rt::kMainWordSort, order([](const L&, const R& r) -> double {
                              // E.g. 5 hits in 2,000 words sorts on 2.5; the display instead asks
                              // AsPercentOrPPMOfTotal, with any words-per-million setting of 2 or
                              // less replaced by 3.
                              const auto& d = r.data;
                              return d.words_in_file <= 0 ? -1.0
                                                          : static_cast<float>(d.hits) * 1000.0f /
                                                                static_cast<float>(d.words_in_file);
                            }),
                            nullptr,
                            number(
                                [](L& l, const Datum& d, int32_t) {
                                  const uint8_t wpm = l.DisplayWordsPerMillion();
                                  return d.words_in_file <= 0
                                             ? -999999.0f
                                             : static_cast<float>(rt::AsPercentOrPPMOfTotal(
                                                   d.hits, d.words_in_file, wpm > 2 ? wpm : 3));
                                },
                                2, rt::msg::CVTokens)})
          .AddPastHeadings(
              {u"", rt::hkNumber, rt::kMainWordSort,
               order([](const L&, const R& r) -> double { return r.data.dispersion_value; }), nullptr,
               number([](L&, const Datum& d, int32_t) { return static_cast<float>(d.dispersion_value); }, 1)})
          .AddPastHeadings({u"", rt::hkText, rt::kMainWordSort,
                            order([](const L& l, const R& r) { return l.PlotMeasure(r); }), nullptr, one})
          // The set of the list row under the grid row, read as a number.
          .Beyond({u"", rt::hkSet, rt::kMainWordSort, nullptr, nullptr,
                   number([](L& l, const Datum& d, int32_t row) {
                     // The overall row has no list row and always reads 1; other rows subtract the
                     // overall rows shown, and a non-numeric category string reads 0.
                     if (d.IsOverallEntryRec) return 1.0f;
                     const int32_t list_row = row - l.OverallCount(l.GridKind());
                     return static_cast<float>(
                         std::atof(platform::ToUtf8(l.GetACategoryString(list_row)).c_str()));
                   })}));
  return *table;
}

// The overall row's scale is its marks' length, the largest text, since its positions were
// rescaled; other rows use their own word count.
TPlotGridCell TConcPlotList::PlotCell(int32_t ARow) {
  TPlotGridCell cell;
  const TVersion21PlotEntryRec d = CPlotDatum(ARow);
  cell.is_overall = d.IsOverallEntryRec != 0;
  cell.label = d.IsOverallEntryRec ? d.plot_filename : FilenameWithSW(d);
  if (d.general_PlotEntryList) {
    FillGridDataWithPlotPositions(cell, *d.general_PlotEntryList);
    cell.scale = cell.is_overall ? d.general_PlotEntryList->Words() : d.words_in_file;
  }
  // Every plot cell shares the plot data, the period choices and the two list-wide word totals,
  // copied here.
  cell.cell_kind = 2;
  cell.divisions = d.divisions;
  cell.periods_sort_active = plot_data_sort.periods_sort_active != 0;
  std::memcpy(cell.periods_chosen, plot_data_sort.periods_chosen, sizeof cell.periods_chosen);
  cell.words_in_largest_file = words_in_largest_file;
  cell.words_in_all_relevant_files = words_in_all_relevant_files;
  return cell;
}

void TConcPlotList::Remove(int32_t i) { TCVPlottingList::Remove(i); }

std::vector<std::u16string> TConcPlotList::SearchWordsAsStringlist() {
  // Appends each row's label after whatever the base list gives.
  std::vector<std::u16string> out = TCVPlottingList::SearchWordsAsStringlist();
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TConcordancePlotEntry* r = Row(i)) out.push_back(FilenameWithSW(r->data));
  return out;
}

void TConcPlotList::SetSelectedSortDataTo(const std::u16string& aname) {
  // Stays -1 when no row's label matches; otherwise the first match wins.
  selected_row_ = -1;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TConcordancePlotEntry* r = Row(i); r && FilenameWithSW(r->data) == aname) {
      selected_row_ = i;
      return;
    }
}

// ---- sorting ----
double TConcPlotList::PlotMeasure(const TConcordancePlotEntry& row) const {
  auto& r = const_cast<TConcordancePlotEntry&>(row);  // the plot measures only read the row
  // 0 is the share of hits in the chosen ruler periods, 1 burstiness, 2 the first hit and any
  // other value the last hit, each as a percentage.
  switch (plot_data_sort.plot_sort_measure) {
    case 0:
      return r.RulerSegmentsHitsPercent(plot_data_sort.periods_chosen);
    case 1:
      return r.Burstiness(plot_data_sort.min_burst_gap_percent, plot_data_sort.min_burst_members);
    case 2:
      return r.FirstPositionAsPercent();
    default:
      return r.LastPositionAsPercent();
  }
}

bool TConcPlotList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  // Nothing changes unless the base accepts the sort; a main-level sort clears period sorting, and
  // the plot column turns it on only for measure 0.
  if (!TCVPlottingList::Set1Sort(level, ColumnPressed, Toggle)) return false;
  if (level == 0) plot_data_sort.periods_sort_active = 0;
  if (ColumnPressed == kPlotColumn)
    plot_data_sort.periods_sort_active = plot_data_sort.plot_sort_measure == 0;
  return true;
}

// A sort binds the order of its column in the table (every column asks for
// sort kind 0).
rt::TRowOrder TConcPlotList::ColumnOrder(int32_t, int32_t col) {
  // Columns with no order give no comparator. The returned one holds this list, so it must not
  // outlive it.
  const rt::TListColumn* c = Columns().At(col);
  if (!c || !c->order) return nullptr;
  return [this, order = c->order, col](const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
    return order(*this, col, a, b);
  };
}

void TConcPlotList::SetSortSettingsToDefault(bool clearing) {
  TCVPlottingList::SetSortSettingsToDefault(clearing);
  // Column 1 is the Word column, so the default sort is by label.
  Set1Sort(0, 1, 0);
}

void TConcPlotList::SetSortAlphAscending() {
  // The main sort is set to alphabetical, bound to the Word column, then toggled until it ascends.
  SetMainSortAlphabetical();
  Set1Sort(0, 1, 0);
  ToggleMainSortAscendsUntilAscending();
}

// ---- streams ----
rt::Status TConcPlotList::SaveToStream(platform::Stream& s) {
  // The version is raised before the base writes its header, so readers find the overall row and
  // settings the gates below expect.
  SetVersionNumber(std::max(GetVersionNumber(), kPlotStreamVersion));
  if (rt::Status st = TCVPlottingList::SaveToStream(s); !st.ok()) return st;
  if (!Overall_PlotEntry->SaveToStream(s)) return rt::Status::IOError("writing the overall plot row failed");
  if (!SavePlotSettingsToStream(s)) return rt::Status::IOError("writing the plot settings failed");
  return rt::Status::OK();
}

rt::Status TConcPlotList::ReadFromStream(platform::Stream& s) {
  if (rt::Status st = TCVPlottingList::ReadFromStream(s); !st.ok()) return st;
  const int32_t v = GetVersionNumber();
  if (v > 15) {
    // The overall row is read into a new object and replaces the current one only after a full
    // read; versions 15 and below keep the one made by the constructor.
    auto overall = std::make_unique<TConcordancePlotEntry>(this, nullptr);
    if (!overall->ReadFromStream(s)) return rt::Status::Corruption("overall plot row cut short or damaged");
    overall->data.IsOverallEntryRec = 1;
    Overall_PlotEntry = std::move(overall);
  }
  // Plot settings follow the overall row, and only in streams newer than version 21.
  if (v > 21 && !ReadPlotSettingsFromStream(s)) return rt::Status::Corruption("plot settings cut short");
  return rt::Status::OK();
}

}  // namespace cv
