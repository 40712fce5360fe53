// ComputePlots of the keywords holder: a one-text concordance of the key
// words in their source text, whose plot becomes the key-word plot.
//
// The concordance takes every hit of each search word and skips
// punctuation: the run hands it those options itself; the shared store's
// concordance settings, which every tool of the user reads, are never
// written.
// Each search word a key word yields remembers the key word's row, so a plot
// row found through any of them carries the key word's keyness.
//
// The concordance keeps only the places of the hits, not their lines (a
// plot row needs a word number per hit); the plots are those its lines
// would give.
#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "engine/concordance/concord_holder.h"
#include "engine/keywords/keywords_base.h"
#include "engine/keywords/kw_plots.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/search_engine.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

}  // namespace

std::u16string T_WholeKeywordsHolder::SourceTextName() const {
  const keelbox::TCV_keywords_settings_type32 k = KWSettings();
  const std::u16string field = FieldText(k.source_filename);
  // A full field may hold the name cut to its size: the whole name is the
  // one kept, else found in the statistics; a cut name is never answered.
  if (field.size() < std::size(k.source_filename) - 1) return field;
  if (source_text_name_.compare(0, field.size(), field) == 0) return source_text_name_;
  return WholeNameInStatistics(field);
}

namespace {

// The search words of the positive key words, each with the key-word row it
// came from.
struct TPlotSearchWords {
  explicit TPlotSearchWords(uint32_t lcid) : sws(lcid) {}
  rt::TSearchWordItems sws;
  std::vector<int32_t> kw_row_of_sw;
};

bool IsPlotted(const TKeyWordEntry* row) { return row && !row->GetDeleted() && row->data.rec.negative == 0; }

void CollectPlotSearchWords(TKeyWordList& list, TPlotSearchWords& out) {
  for (int32_t i = 0; i < list.EntryCount() && rt::global_panic_state() < 2; ++i) {
    rt::MyYieldProcess();
    TKeyWordEntry* row = list.Row(i);
    if (!IsPlotted(row)) continue;
    for (int added : out.sws.AddedSearchWords(row->data.word)) {
      if (added >= static_cast<int>(out.kw_row_of_sw.size()))
        out.kw_row_of_sw.resize(static_cast<size_t>(added) + 1, -1);
      out.kw_row_of_sw[static_cast<size_t>(added)] = i;
    }
  }
}

// The one-text concordance of the search words: the options it runs with,
// the plain key words it finds in one pass and, when it keeps the hits'
// places alone, those places.
struct TPlotSearch {
  TConcordSearchOptions options;
  std::unique_ptr<rt::TPlainWordIndex> at_once;
  std::unique_ptr<TConcordHitPositions> places;
  int32_t words_at_once = 0;
};

// Sets up the one-text concordance of the search words: what it keeps of
// each hit, the chunks it reads the text in and the words it finds in one
// pass.
TPlotSearch PrepareThePlotSearch(T_WholeConcordHolder& conc, TKeyWordList& list,
                                 const TPlotSearchWords& words, const TTextTagHandler& tags,
                                 int64_t text_bytes, const TKWPlotSearchOptions& options) {
  TPlotSearch run;
  // Every hit of each search word, punctuation skipped.
  run.options = *options.concord;
  run.options.wanted_per_sw = 0x7FFFFFFF;
  run.options.skip_punctuation = true;
  // A plot row needs each hit's word number, not its line. The key words'
  // frequencies in the study list tell about how many hits will come (a
  // hint, never more than the text has bytes).
  if (options.from_hit_positions) {
    run.places = conc.NewHitPositions();
    int64_t expected = 0;
    for (int32_t i = 0; i < list.EntryCount(); ++i)
      if (TKeyWordEntry* row = list.Row(i); IsPlotted(row)) expected += std::max(row->data.rec.freq, 0);
    run.places->Reserve(std::min<int64_t>(expected, text_bytes));
  }
  conc.CopySearchWordItemsToFSWSEtc(words.sws);
  // Where no hit's taking depends on the hits taken before it, the hits
  // are the same however the text is cut into chunks: the text is then read
  // in chunks smaller than a concordance's (a plot keeps no lines, so the
  // buffers are most of what it holds while it reads), though never so
  // small that a line and the text carried to the next chunk crowd them.
  const keelbox::TConcSettingsRec32& settings = run.options.settings;
  const bool hits_independent = !run.options.randomising && run.options.user_filter.empty() &&
                                tags.ArrayOfTagfileTags.empty() && settings.AvoidHitsWithin < 0;
  if (options.chunk_bytes > 0)
    conc.ChunkBytesOfTexts = options.chunk_bytes;
  else if (hits_independent && options.from_hit_positions)
    conc.ChunkBytesOfTexts = std::min<int64_t>(
        kChunkBytes, std::max<int64_t>(kPlotChunkBytes,
                                       16 * (int64_t{settings.CharactersToSaveOnDisk} + kChunkCutBackMax)));
  // The plain key words are found in one pass over each chunk, the others
  // each in a search of its own; every word still gets the lines its own
  // search gives, and the plot rows follow the search words, not the order
  // of the lines. Lines that depend on the lines found before them (random
  // sampling, a user filter, tag-file tags, the gap rule between the hits
  // of different search words) keep every word to its own search.
  if (options.plain_words_at_once && hits_independent) {
    auto index = std::make_unique<rt::TPlainWordIndex>(words.sws);
    for (int32_t i = 0; i < words.sws.Count(); ++i) run.words_at_once += index->Indexed(i) ? 1 : 0;
    if (!index->Empty()) run.at_once = std::move(index);
  }
  run.options.plain_words_at_once = run.at_once.get();
  return run;
}

// The overall row: the figures and marks of all rows, the marks sorted by
// position.
TKWPlot_entry_rec OverallPlotRow(TConcPlotList& cplot, const TConcordHitPositions* hits, int32_t segments) {
  TKWPlot_entry_rec overall;
  overall.plot_positions = std::make_shared<TGeneralPlotDataList>(-1, segments);
  overall.w = std::u16string(rt::msg::CVOverall);
  overall.divisions = segments;
  // Without contexts (which would keep the rows' order among marks of one
  // position) and when every hit made a mark, the marks are the places of
  // the hits, taken in the order the search took them: that of the text,
  // chunk by chunk, for the words found in one pass.
  int64_t row_marks = 0;
  bool any_contexts = false;
  for (int32_t j = 0; j < cplot.EntryCount(); ++j)
    if (const TConcordancePlotEntry* c = cplot.Row(j); c && c->data.general_PlotEntryList) {
      row_marks += c->data.general_PlotEntryList->Count();
      any_contexts = any_contexts || c->data.general_PlotEntryList->HasContexts();
    }
  const bool overall_from_hits = hits && !any_contexts && row_marks == hits->Count();
  // A mark per hit, millions in a large text: the marks are taken, sorted
  // and counted with paced yields.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  if (overall_from_hits) {
    overall.plot_positions->Reserve(static_cast<size_t>(hits->Count()));
    for (int32_t i = 0; i < hits->Count(); ++i) {
      pace.Step();
      overall.plot_positions->AddPosition(hits->Hit(i).word_num);
    }
  }
  for (int32_t j = 0; j < cplot.EntryCount(); ++j) {
    const TConcordancePlotEntry* c = cplot.Row(j);
    if (!c) continue;
    const TVersion21PlotEntryRec& cd = c->data;
    overall.words_in_file = std::max(overall.words_in_file, cd.words_in_file);
    overall.hits += cd.hits;
    if (cd.general_PlotEntryList && !overall_from_hits)
      for (int32_t m = 0; m < cd.general_PlotEntryList->Count(); ++m) {
        pace.Step();
        overall.plot_positions->Add(cd.general_PlotEntryList->GetAPlot(m));
      }
  }
  // The overall marks fall over the text's words, as every row's do.
  overall.plot_positions->SetWords(overall.words_in_file);
  overall.plot_positions->SortByPosition();
  overall.dispersion = overall.plot_positions->ComputedDispersion();
  return overall;
}

// The key-word plot rows, one per row of the concordance's plot (whose
// marks they take), each with the keyness of the key word its search word
// came from.
void AddKeyWordPlotRows(TConcPlotList& cplot, TKeyWordList& list, const TPlotSearchWords& words, bool bic,
                        int32_t segments, TKWPlotList& plots) {
  const rt::TSearchWordItems& sws = words.sws;
  for (int32_t j = 0; j < cplot.EntryCount(); ++j) {
    TConcordancePlotEntry* c = cplot.Row(j);
    if (!c) continue;
    TVersion21PlotEntryRec& cd = c->data;
    const int32_t s = cd.plot_search_word_number;
    const int32_t kw = s >= 0 && s < static_cast<int32_t>(words.kw_row_of_sw.size())
                           ? words.kw_row_of_sw[static_cast<size_t>(s)]
                           : -1;
    TKeyWordEntry* key = kw >= 0 ? list.Row(kw) : nullptr;
    TKWPlot_entry_rec d;
    d.plot_positions = std::move(cd.general_PlotEntryList);
    if (!d.plot_positions)
      d.plot_positions = std::make_shared<TGeneralPlotDataList>(cd.words_in_file, segments);
    d.dispersion = cd.dispersion_value;
    d.divisions = segments;
    d.words_in_file = cd.words_in_file;
    d.hits = cd.hits;
    d.plot_keyness = key ? (bic ? key->data.rec.BIC : key->data.rec.keyness) : 0.0f;
    d.wd_entry_number = plots.EntryCount() + 1;
    d.w = s >= 0 && s < sws.Count() ? sws.TypedInWord(s) : cd.plot_sw_string;
    plots.Add(std::make_unique<TKWPlotEntry>(&plots, std::move(d), false));
  }
}

// The source text as the concordance takes it: its folder, name and size.
TChosenFileDetailsFullRec PlotSourceText(const std::u16string& path, const platform::FileInfo& info) {
  TChosenFileDetailsFullRec chosen;
  const size_t slash = path.find_last_of(u'/');
  chosen.folder_name = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
  chosen.short_name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  chosen.size = info.size;
  chosen.folder_index = -1;
  chosen.word_count = -1;
  return chosen;
}

// Searches the source text for the search words, each taken alone (main
// search word 555), with the run's options, and makes the concordance's plot
// of what it found: false when either failed.
bool SearchedThePlotText(T_WholeConcordHolder& conc, const TPlotSearch& run, TPlotSearchWords& words,
                         TChosenFileDetailsFullRec chosen, uint32_t lcid) {
  rt::TSearchAndDoEngine engine(lcid);
  TConcordLineSink lines = conc.LineSinkFor(words.sws, true);
  THitSink& hits = run.places ? static_cast<THitSink&>(*run.places) : lines;
  hits.SizeCounts(words.sws.Count());
  rt::TContextWordItems contexts(lcid);
  rt::TExclusionWordItems exclusions(lcid);
  rt::TTagContextWordItems tag_contexts(lcid);
  // Precomposed or not as the text settings the run's search options took
  // (the holder searching read the store's as they are now).
  const bool precomposed = run.options.holder_settings.ftextsettings.require_precomposed != 0;
  if (!conc.MadeOneFileConcordance(0, 1, 555, precomposed, chosen, nullptr, engine, words.sws, contexts,
                                   exclusions, tag_contexts, 0, kConcordanceListType, run.options, hits))
    return false;
  return run.places ? conc.ComputePlotOfHits(*run.places, false) : conc.ComputePlot(true);
}

// The plots' rows from the concordance's plot: the word count of the text,
// the overall row and a row per row of that plot.
void TakePlotRows(T_WholeConcordHolder& conc, const TConcordHitPositions* places, TKeyWordList& list,
                  const TPlotSearchWords& words, int32_t ruler_segments, TKWPlotList& plots) {
  TConcPlotList& cplot = *conc.Plots();
  const int32_t segments = std::max(ruler_segments, kLeastRulerSegments);
  int32_t text_words = 0;
  if (conc.TextsWithSearchWord()->EntryCount() > 0)
    text_words = conc.TextsWithSearchWord()->FileRecord(0, false).base.words_in_source_file;
  plots.spare_words_in_the_file = text_words;

  // The overall row, from the rows before they are taken.
  TKWPlot_entry_rec overall = OverallPlotRow(cplot, places, segments);

  // The rows, each with its key word's keyness.
  AddKeyWordPlotRows(cplot, list, words, list.KWSettings.plots_carry_bic != 0, segments, plots);
  plots.SetOverall(std::move(overall));
  plots.reliable_Kwlink_numbers = true;
}

}  // namespace

// What one plot pass makes: the concordance that searches the text, the
// search words and the search.
struct TPlotPass {
  TPlotPass(std::unique_ptr<T_WholeConcordHolder> c, uint32_t lcid) : conc(std::move(c)), words(lcid) {}
  std::unique_ptr<T_WholeConcordHolder> conc;
  TPlotSearchWords words;
  TPlotSearch run;
};

bool T_WholeKeywordsHolder::FoundPlotSourceText(const std::u16string& path, platform::FileInfo& info) {
  if (!path.empty() && platform::GetFileInfo(platform::ToUtf8(path), info) && !info.is_directory) return true;
  if (rt::global_keeping_log()) rt::AddToLogFile(u"Failed to find " + path);
  if (rt::RunWithoutMessages()) {
    FailureMessage = rt::FormatText(rt::msg::kFileNotFound, {path});
  } else if (!FailedToFindAText) {
    platform::ShowDialog(platform::DialogKind::Error, rt::FormatText(rt::msg::kFileNotFound, {path}));
    FailedToFindAText = true;
  }
  return false;
}

std::unique_ptr<T_WholeConcordHolder> T_WholeKeywordsHolder::NewPlotConcordance() {
  const keelbox::TTextsett_rec32 text = Settings().ftextsettings;
  // The text is read with the markers the settings name, as a concordance
  // and the word list read it: a marker ends the word before it (the run's
  // markers, taken when it started).
  auto tags = std::make_shared<TConcordTextTagHandler>(text.lang.LanguageId(), rt::SystemCodePage(), text);
  tags->LoadTextMarkers(KWRunSettings().text_markers);
  // It reads what this holder's run took (its lemma and stop lists,
  // word-list and display settings), made with them.
  auto conc = std::make_unique<T_WholeConcordHolder>(fOnGetCentreOfMainForm, nullptr, tags,
                                                     TextTranslateTagHandlerShared(), Taken());
  conc->CopyUnicodeSettingsFrom(this);
  // It plots with this holder's plot settings (the run's, when a run made
  // it).
  conc->Settings().plot_settings = Settings().plot_settings;
  return conc;
}

void T_WholeKeywordsHolder::EmptyPlotsAndWhatTheyGave() {
  fPlots()->ClearForComputing();
  // The links were counted on the rows just emptied and name them by
  // numbers the new rows take again.
  if (fKWLinks()) fKWLinks()->Clear();
  if (fClusterList()) fClusterList()->Clear();
  fKWList()->KWSettings.links_computed = 0;
}

bool T_WholeKeywordsHolder::ComputePlots() {
  FailureMessage.clear();
  plot_words_searched_at_once_ = 0;
  if (!fKWList() || !fPlots()) return false;
  if (fKWList()->KWSettings.several_study_texts != 0) return false;

  const std::u16string path = SourceTextName();
  platform::FileInfo info;
  if (!FoundPlotSourceText(path, info)) return false;
  if (fPlots()->ListBusy != 0) {
    if (rt::global_keeping_log()) rt::AddToLogFile(u"Quitting ComputePlots because busy");
    return false;
  }

  fPlots()->SetListBusy(16);
  bool result = false;
  struct Finish {
    T_WholeKeywordsHolder& h;
    bool& result;
    ~Finish() {
      h.fKWList()->KWSettings.plots_computed = result ? 1 : 0;
      h.fPlots()->SetListBusy(0);
    }
  } finish{*this, result};
  auto made = std::make_shared<TPlotPass>(NewPlotConcordance(), TextSettingsLCID());
  result = MadeThePlots(*made, path, info);
  // The search words go with yields; once the run is asked to stop, they
  // and the rest the pass made go to the next run instead.
  if (!rt::RunStopped() && made->words.sws.ClearWithYieldsUnlessStopped()) return result;
  result = false;
  auto before = std::exchange(plots_left_by_stop_, nullptr);
  plots_left_by_stop_ = [made, before] {
    if (before) before();
    made->words.sws.ClearWithYields();
    made->conc->FreeListRowsWithYields();
  };
  return false;
}

bool T_WholeKeywordsHolder::MadeThePlots(TPlotPass& made, const std::u16string& path,
                                         const platform::FileInfo& info) {
  TPlotSearchWords& words = made.words;
  T_WholeConcordHolder& conc = *made.conc;
  CollectPlotSearchWords(*fKWList(), words);
  EmptyPlotsAndWhatTheyGave();
  if (words.sws.Count() == 0 || !PlotSearch.concord || rt::RunStopped()) return false;

  // The search: its hits as places or lines.
  made.run = PrepareThePlotSearch(conc, *fKWList(), words, *conc.TextTagHandler(),
                                  static_cast<int64_t>(info.size), PlotSearch);
  const TPlotSearch& run = made.run;
  plot_words_searched_at_once_ = run.words_at_once;
  if (!SearchedThePlotText(conc, run, words, PlotSourceText(path, info), TextSettingsLCID())) return false;
  if (rt::RunStopped()) return false;
  TakePlotRows(conc, run.places.get(), *fKWList(), words, run.options.ruler_segments, *fPlots());
  spare_words_in_the_file = fPlots()->spare_words_in_the_file;
  return true;
}

}  // namespace cv
