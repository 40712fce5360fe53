// What a host calls from its yield method while a compute export runs (a
// user closing a window, clearing a list or pressing another button) changes
// nothing the run answers or writes: for every compute export and every free,
// clear, input-changing, compute and save export, called at the first, the
// second, a third or half of the run's yields (and, but for a compute or a
// save, at the yields after it), the run answers and writes what it answers
// and writes without the calls. A compute or save export asked
// for meanwhile answers its failure value; a free, clear or change of the
// inputs acts on the host's side and answers as it does outside a run; a
// change of the settings a concordance search reads (concordance, sampling,
// text and processing settings in the store), or a key-word run reads (the
// key-word settings), or the lemma and stop lists of the run's tool, reaches
// the next run only. Each compute export runs in a child process of its
// own, with the library loaded by dlopen, on a clock that lets every yield
// of the run reach the host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/keywords/keywords_base.h"
#include "include/cv_host_records.h"
#include "platform/env.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/child_host.h"
#include "tests/support/file_failures.h"
#include "tests/support/library_host.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace {

namespace fs = std::filesystem;
using cv_test::Library;
using cv_test::StateOf;

std::u16string U16(const std::string& s) { return platform::FromUtf8(s); }

struct Engine {
  Library lib{"libCV8_General_API_DLL.so"};
  Library store{"libKeelbox8.so"};
  template <typename F>
  F* Get(const char* name) const {
    return lib.Get<F>(name);
  }
  void (*setup)(uint32_t, void*,
                intptr_t) = Get<void(uint32_t, void*, intptr_t)>("ReadSettingsAndSetupWindowMessaging");
  int32_t (*set_tool)(int32_t) = Get<int32_t(int32_t)>("SetCurrentTool");
  void (*set_yield)(void*, intptr_t) = Get<void(void*, intptr_t)>("SetProcessMessages");
  int32_t (*add_file)(const char16_t*) = Get<int32_t(const char16_t*)>("AddAFileToProcess");
  int32_t (*free_files)() = Get<int32_t()>("FreeFilesToProcess");
  int32_t (*setup_words)(int32_t) = Get<int32_t(int32_t)>("SetupSearchWords");
  int32_t (*add_word)(const char16_t*, int32_t) = Get<int32_t(const char16_t*, int32_t)>("AddASearchWord");
  int32_t (*clear_words)(int32_t) = Get<int32_t(int32_t)>("ClearSearchWords");
  int32_t (*word_list)(int32_t, int32_t,
                       const char16_t*) = Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList");
  int32_t (*index)(const char16_t*) = Get<int32_t(const char16_t*)>("ComputeWordListIndex");
  int32_t (*clusters)(int32_t, const char16_t*, const char16_t*) =
      Get<int32_t(int32_t, const char16_t*, const char16_t*)>("ComputeWordListClusters");
  int32_t (*moving_window)(const char16_t*) =
      Get<int32_t(const char16_t*)>("ComputeAndSaveIndexMovingWindow");
  int32_t (*collocates)(int32_t*, const char16_t*, const char16_t*) =
      Get<int32_t(int32_t*, const char16_t*, const char16_t*)>("ComputeAndSaveCollocatesForWholeWordList");
  uint32_t (*key_words)(int32_t, int32_t, const char16_t*, const char16_t*) =
      Get<uint32_t(int32_t, int32_t, const char16_t*, const char16_t*)>("ComputeKeyWords");
  int32_t (*concordance)(int32_t) = Get<int32_t(int32_t)>("ComputeConcordance");
  int32_t (*concordances)(int32_t, const char16_t*, int32_t, void*) =
      Get<int32_t(int32_t, const char16_t*, int32_t, void*)>("ComputeConcordances");
  int32_t (*hits)(const char16_t*, int32_t, int32_t, int32_t) =
      Get<int32_t(const char16_t*, int32_t, int32_t, int32_t)>("ComputeConcordanceHits");
  int32_t (*wordlist_count)() = Get<int32_t()>("GetWordlistCount");
  void (*wordlist_row)(void*, int32_t, int32_t) = Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
  int32_t (*collocate_count)() = Get<int32_t()>("GetCollocateCount");
  const char16_t* (*window_file)() = Get<const char16_t*()>("GetSavedWordlistIndexMovingWindowFilename");
  int32_t (*keyword_count)() = Get<int32_t()>("GetKeyWordlistCount");
  int32_t (*concordance_count)() = Get<int32_t()>("GetConcordanceCount");
  int32_t (*save_list)(const char16_t*, int32_t,
                       void*) = Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList");
  int32_t (*save_concordance)(const char16_t*, int32_t,
                              void*) = Get<int32_t(const char16_t*, int32_t, void*)>("SaveConcordance");
  int32_t (*save_keywords)(const char16_t*, int32_t,
                           void*) = Get<int32_t(const char16_t*, int32_t, void*)>("SaveKeyWordList");
  int32_t (*free_conc)() = Get<int32_t()>("FreeUpConc");
  int32_t (*free_wordlist)() = Get<int32_t()>("FreeUpWordlist");
  int32_t (*free_keywords)() = Get<int32_t()>("FreeUpKeywords");
  void (*free_everything)() = Get<void()>("FreeupEverything");
  void (*stop)() = Get<void()>("StopProcessing");
  void (*get_script)(keelbox::TCollocateScriptSettings*) =
      store.Get<void(keelbox::TCollocateScriptSettings*)>("GetCollocateScriptSettings");
  bool (*set_script)(const keelbox::TCollocateScriptSettings*) =
      store.Get<bool(const keelbox::TCollocateScriptSettings*)>("SetCollocateScriptSettings");
  void (*get_conc)(keelbox::TConcSettingsRec32*) =
      store.Get<void(keelbox::TConcSettingsRec32*)>("GetConcSaveRec");
  bool (*set_conc)(const keelbox::TConcSettingsRec32*) =
      store.Get<bool(const keelbox::TConcSettingsRec32*)>("SetConcSaveRec");
  bool (*set_wanted)(int32_t) = store.Get<bool(int32_t)>("SetConcSaveRecEntriesWantedPerSw");
  uint8_t (*get_randomising)() = store.Get<uint8_t()>("GetRandomising");
  bool (*set_randomising)(uint8_t) = store.Get<bool(uint8_t)>("SetRandomising");
  uint16_t (*get_range)() = store.Get<uint16_t()>("GetRandomRange");
  bool (*set_range)(uint16_t) = store.Get<bool(uint16_t)>("SetRandomRange");
  uint8_t (*get_fast)(uint8_t) = store.Get<uint8_t(uint8_t)>("GetFastMinimalProcessing");
  bool (*set_fast)(uint8_t, uint8_t) = store.Get<bool(uint8_t, uint8_t)>("SetFastMinimalProcessing");
  keelbox::TTextsett_rec32* (*get_text)(keelbox::TTextsett_rec32*) =
      store.Get<keelbox::TTextsett_rec32*(keelbox::TTextsett_rec32*)>("GetTextSettings");
  bool (*set_text)(const keelbox::TTextsett_rec32*) =
      store.Get<bool(const keelbox::TTextsett_rec32*)>("SetTextSettings");
  int16_t (*get_span)() = store.Get<int16_t()>("GetIgnoreTagsSpan");
  bool (*set_span)(int32_t) = store.Get<bool(int32_t)>("SetIgnoreTagsSpan");
  const char16_t* (*get_eoh)() = store.Get<const char16_t*()>("GetEndOfDocHeader");
  bool (*set_eoh)(const char16_t*) = store.Get<bool(const char16_t*)>("SetEndOfDocHeader");
  uint8_t (*get_selecting_within)() = store.Get<uint8_t()>("GetTextSelectingWithin");
  bool (*set_selecting_within)(uint8_t) = store.Get<bool(uint8_t)>("SetTextSelectingWithin");
  int32_t (*get_headers_cut)() = store.Get<int32_t()>("GetTimesEndOfTextHeaderCut");
  bool (*set_headers_cut)(int32_t) = store.Get<bool(int32_t)>("SetTimesEndOfTextHeaderCut");
  void (*get_ruler)(keelbox::TRulerPlotWordCloudColoursRec*) =
      store.Get<void(keelbox::TRulerPlotWordCloudColoursRec*)>("GetRulerPlotWordCloudFeatures");
  bool (*set_ruler)(const keelbox::TRulerPlotWordCloudColoursRec*) =
      store.Get<bool(const keelbox::TRulerPlotWordCloudColoursRec*)>("SetRulerPlotWordCloudFeatures");
  void (*get_wordlist)(keelbox::TWordlist_settings_rec*) =
      store.Get<void(keelbox::TWordlist_settings_rec*)>("GetWordlistSettings");
  bool (*set_wordlist)(const keelbox::TWordlist_settings_rec*) =
      store.Get<bool(const keelbox::TWordlist_settings_rec*)>("SetWordlistSettings");
  void (*get_window)(keelbox::TMovingWindowSettings*) =
      store.Get<void(keelbox::TMovingWindowSettings*)>("GetMovingWindowSettings");
  bool (*set_window)(const keelbox::TMovingWindowSettings*) =
      store.Get<bool(const keelbox::TMovingWindowSettings*)>("SetMovingWindowSettings");
  uint16_t (*get_divisions)() = store.Get<uint16_t()>("GetWordListDispersionDivisions");
  bool (*set_divisions)(uint16_t) = store.Get<bool(uint16_t)>("SetWordListDispersionDivisions");
  int32_t (*get_line_cut)() = store.Get<int32_t()>("GetCutStartOfTextLine");
  bool (*set_line_cut)(int32_t) = store.Get<bool(int32_t)>("SetCutStartOfTextLine");
  bool (*set_exclude_wanted)(int32_t) = store.Get<bool(int32_t)>("SetTagsExcludeWanted");
  uint8_t (*get_exclude_modified)() = store.Get<uint8_t()>("GetTagsExcludeModified");
  bool (*set_exclude_modified)(uint8_t) = store.Get<bool(uint8_t)>("SetTagsExcludeModified");
  void (*get_keywords)(uint8_t, keelbox::TCV_keywords_settings_type32*) =
      store.Get<void(uint8_t, keelbox::TCV_keywords_settings_type32*)>("GetKeywordsSettings");
  bool (*set_keywords)(const keelbox::TCV_keywords_settings_type32*) =
      store.Get<bool(const keelbox::TCV_keywords_settings_type32*)>("SetKeywordsSettings");
  bool (*set_max_wanted)(int32_t) = store.Get<bool(int32_t)>("SetKeyWordsSettingsMaxWanted");
  void (*get_index_settings)(keelbox::TWordlist_index_settings_rec*) =
      store.Get<void(keelbox::TWordlist_index_settings_rec*)>("GetWordlistIndexSettings");
  bool (*set_index_settings)(const keelbox::TWordlist_index_settings_rec*) =
      store.Get<bool(const keelbox::TWordlist_index_settings_rec*)>("SetWordlistIndexSettings");
  void (*get_list_loaded)(uint8_t, uint8_t, keelbox::TListLoadedRec*) =
      store.Get<void(uint8_t, uint8_t, keelbox::TListLoadedRec*)>("GetLemmaMatchStopRelLoaded");
  bool (*set_list_loaded)(uint8_t, uint8_t, const keelbox::TListLoadedRec*) =
      store.Get<bool(uint8_t, uint8_t, const keelbox::TListLoadedRec*)>("SetLemmaMatchStopRelLoaded");
  const char16_t* (*get_list_file)(uint8_t, uint8_t) =
      store.Get<const char16_t*(uint8_t, uint8_t)>("GetLemmaMatchStopRelFilename");
  bool (*set_list_file)(uint8_t, uint8_t, const char16_t*) =
      store.Get<bool(uint8_t, uint8_t, const char16_t*)>("SetLemmaMatchStopRelFilename");
  uint16_t (*get_lemma_settings)(uint8_t) = store.Get<uint16_t(uint8_t)>("GetLemmaListSettings");
  bool (*set_lemma_settings)(uint8_t, uint16_t) = store.Get<bool(uint8_t, uint16_t)>("SetLemmaListSettings");
  int32_t (*get_stop_settings)(uint8_t) = store.Get<int32_t(uint8_t)>("GetStopListSettings");
  bool (*set_stop_settings)(uint8_t, int32_t) = store.Get<bool(uint8_t, int32_t)>("SetStopListSettings");
  void (*get_plot)(keelbox::TGeneralPlotSettings*) =
      store.Get<void(keelbox::TGeneralPlotSettings*)>("GetPlotSettings");
  bool (*set_plot)(const keelbox::TGeneralPlotSettings*) =
      store.Get<bool(const keelbox::TGeneralPlotSettings*)>("SetPlotSettings");
  uint8_t (*get_per_million)() = store.Get<uint8_t()>("GetDisplayWordsPerMillion");
  bool (*set_per_million)(uint8_t) = store.Get<bool(uint8_t)>("SetDisplayWordsPerMillion");
  uint8_t (*get_column_visible)(uint8_t,
                                int32_t) = store.Get<uint8_t(uint8_t, int32_t)>("GetDefaultColumnVisible");
  bool (*set_column_visible)(uint8_t, int32_t,
                             uint8_t) = store.Get<bool(uint8_t, int32_t, uint8_t)>("SetDefaultColumnVisible");
  uint16_t (*get_headings_width)(uint8_t) = store.Get<uint16_t(uint8_t)>("GetBaseHeadingsWidth");
  bool (*set_headings_width)(uint8_t, uint16_t) = store.Get<bool(uint8_t, uint16_t)>("SetBaseHeadingsWidth");
  int32_t (*get_sw_marker)(char16_t*,
                           int32_t) = store.Get<int32_t(char16_t*, int32_t)>("GetConc_SW_TXT_Marker");
  bool (*set_sw_marker)(const char16_t*) = store.Get<bool(const char16_t*)>("SetConc_SW_TXT_Marker");
  int32_t (*get_context_marker)(char16_t*, int32_t) =
      store.Get<int32_t(char16_t*, int32_t)>("GetConc_Context_W_TXT_Marker");
  bool (*set_context_marker)(const char16_t*) =
      store.Get<bool(const char16_t*)>("SetConc_Context_W_TXT_Marker");
  uint8_t (*get_head_only)() = store.Get<uint8_t()>("GetLemmaHeadWordFreqOnly");
  bool (*set_head_only)(uint8_t) = store.Get<bool(uint8_t)>("SetLemmaHeadWordFreqOnly");
  void (*clear_favourites)() = store.Get<void()>("ClearAllFavouriteLanguages");
  bool (*add_favourite)(const keelbox::Tfixed_lang_details32*) =
      store.Get<bool(const keelbox::Tfixed_lang_details32*)>("AddAFavouriteLanguage");
  int32_t (*favourite_count)() = store.Get<int32_t()>("GetFavouriteLanguageCount");
  int32_t (*get_text_only_chars)() = store.Get<int32_t()>("GetConcCharactersForTextOnly");
  bool (*set_text_only_chars)(int32_t) = store.Get<bool(int32_t)>("SetConcCharactersForTextOnly");
  void (*get_timeline)(keelbox::TTimelineSettings*) =
      store.Get<void(keelbox::TTimelineSettings*)>("GetTimeLineSettings");
  bool (*set_timeline)(const keelbox::TTimelineSettings*) =
      store.Get<bool(const keelbox::TTimelineSettings*)>("SetTimeLineSettings");
  void (*get_plot_sort)(keelbox::TTimelineOrPlotMainSortPreferencesRec*) =
      store.Get<void(keelbox::TTimelineOrPlotMainSortPreferencesRec*)>("GetTimeLineOrPlotSortPreferences");
  bool (*set_plot_sort)(const keelbox::TTimelineOrPlotMainSortPreferencesRec*) =
      store.Get<bool(const keelbox::TTimelineOrPlotMainSortPreferencesRec*)>(
          "SetTimeLineOrPlotSortPreferences");
};

// The display settings the host changes from its yield in the display
// group, kept before the runs and put back before each.
struct DisplayKept {
  keelbox::TGeneralPlotSettings plot{};
  uint8_t per_million = 0;
  uint8_t visible[11][21] = {};
  uint16_t widths[3] = {};
  std::u16string sw_marker, context_marker;
  int32_t text_only_chars = 0;
  uint8_t head_only = 0;
  keelbox::TTimelineSettings timeline{};
  keelbox::TTimelineOrPlotMainSortPreferencesRec plot_sort{};
  static std::u16string Marker(int32_t (*get)(char16_t*, int32_t)) {
    char16_t buf[64] = {};
    get(buf, 63);
    return buf;
  }
  static DisplayKept Of(Engine& e) {
    DisplayKept k;
    e.get_plot(&k.plot);
    k.per_million = e.get_per_million();
    for (uint8_t kind = 0; kind < 11; ++kind)
      for (int32_t col = 0; col < 21; ++col) k.visible[kind][col] = e.get_column_visible(kind, col);
    for (uint8_t t = 0; t < 3; ++t) k.widths[t] = e.get_headings_width(t);
    k.sw_marker = Marker(e.get_sw_marker);
    k.context_marker = Marker(e.get_context_marker);
    k.text_only_chars = e.get_text_only_chars();
    k.head_only = e.get_head_only();
    e.get_timeline(&k.timeline);
    e.get_plot_sort(&k.plot_sort);
    return k;
  }
  void PutBack(Engine& e) const {
    e.set_plot(&plot);
    e.set_per_million(per_million);
    for (uint8_t kind = 0; kind < 11; ++kind)
      for (int32_t col = 0; col < 21; ++col) e.set_column_visible(kind, col, visible[kind][col]);
    for (uint8_t t = 0; t < 3; ++t) e.set_headings_width(t, widths[t]);
    e.set_sw_marker(sw_marker.c_str());
    e.set_context_marker(context_marker.c_str());
    e.set_text_only_chars(text_only_chars);
    e.set_head_only(head_only);
    e.set_timeline(&timeline);
    e.set_plot_sort(&plot_sort);
  }
};

// The store's settings that the host changes from its yield in the settings
// group, kept before the runs and put back before each.
struct SearchSettings {
  keelbox::TConcSettingsRec32 conc{};
  uint8_t randomising = 0;
  uint16_t range = 0;
  uint8_t fast[3] = {};
  keelbox::TTextsett_rec32 text{};
  keelbox::TRulerPlotWordCloudColoursRec ruler{};
  int16_t span = 0;
  std::u16string end_of_header;
  uint8_t selecting_within = 0;
  keelbox::TCV_keywords_settings_type32 keywords{};
  keelbox::TWordlist_index_settings_rec index{};
  keelbox::TCollocateScriptSettings script{};
  int32_t line_cut = 0;
  keelbox::TWordlist_settings_rec wordlist{};
  uint16_t divisions = 0;
  keelbox::TMovingWindowSettings window{};
  static SearchSettings Of(Engine& e) {
    SearchSettings k;
    e.get_keywords(2, &k.keywords);
    e.get_index_settings(&k.index);
    e.get_conc(&k.conc);
    k.randomising = e.get_randomising();
    k.range = e.get_range();
    for (uint8_t t = 0; t < 3; ++t) k.fast[t] = e.get_fast(t);
    e.get_text(&k.text);
    e.get_ruler(&k.ruler);
    k.span = e.get_span();
    const char16_t* eoh = e.get_eoh();
    k.end_of_header = eoh ? eoh : u"";
    e.get_script(&k.script);
    k.line_cut = e.get_line_cut();
    e.get_wordlist(&k.wordlist);
    k.divisions = e.get_divisions();
    e.get_window(&k.window);
    k.selecting_within = e.get_selecting_within();
    return k;
  }
  void PutBack(Engine& e) const {
    e.set_conc(&conc);
    e.set_randomising(randomising);
    e.set_range(range);
    for (uint8_t t = 0; t < 3; ++t) e.set_fast(fast[t], t);
    e.set_text(&text);
    e.set_ruler(&ruler);
    e.set_span(span);
    e.set_eoh(end_of_header.c_str());
    e.set_selecting_within(selecting_within);
    e.set_keywords(&keywords);
    e.set_index_settings(&index);
    e.set_script(&script);
    e.set_line_cut(line_cut);
    e.set_wordlist(&wordlist);
    e.set_divisions(divisions);
    e.set_window(&window);
  }
};

// The files of the test: Genesis 1:1-12 in three chosen texts, a fourth text
// the host adds from its yield, saved word lists, an index.
// A run writes under `out`: "out" for the run, "inner" for the compute
// exports the host calls from its yield.
struct Files {
  const cv_test::TempFolder& f;
  std::string out = "out";
  std::u16string Path(const std::string& name) const { return U16(f.File(name)); }
  std::u16string Out(const std::string& name) const { return U16(f.File(out + "/" + name)); }
};

// The run's inputs, chosen anew before each run: the host's calls change
// them. `tool` 0 (word lists) or 1 (concordances).
void ChooseInputs(Engine& e, const Files& files, int32_t tool) {
  e.set_tool(tool);
  e.free_files();
  for (int t = 0; t < 3; ++t)
    ASSERT_EQ(e.add_file(files.Path("texts/gen" + std::to_string(t) + ".txt").c_str()), -1);
  ASSERT_EQ(e.setup_words(0), -1);
  e.clear_words(0);
  for (const char16_t* w : {u"the", u"God"}) ASSERT_EQ(e.add_word(w, 0), -1);
}

// A compute export as a host calls it: its answer, and what it made that
// the host reads back (a count; its files are written under "out").
struct Outer {
  const char* name;
  int32_t tool;
  std::function<int64_t(Engine&, const Files&)> run;
  std::function<int64_t(Engine&)> made = [](Engine&) { return int64_t{0}; };
};

// The host's yield method of the runs (below).
void CallingFromOneYieldOn(intptr_t);
// A run whose yields before this call do not reach the host.
void YieldFromHereOn(Engine& e);
// Makes `run` with no yield method (it must succeed), then calls the host
// from the yields after it.
void AfterAnEarlierRun(Engine& e, const std::function<int32_t()>& run);
// Makes `run` with a yield method that asks it to stop at its `n`-th
// yield, then calls the host from the yields after it.
void AfterAStoppedRun(Engine& e, int64_t n, const std::function<void()>& run);

std::vector<Outer> Outers() {
  return {
      {"word list", 0, [](Engine& e, const Files&) { return int64_t{e.word_list(0, 0, u"")}; },
       [](Engine& e) { return int64_t{e.wordlist_count()}; }},
      {"one word list per text", 0,
       [](Engine& e, const Files& f) { return int64_t{e.word_list(1, 0, f.Out("each").c_str())}; }},
      {"index", 0, [](Engine& e, const Files& f) { return int64_t{e.index(f.Out("gen.tokens").c_str())}; }},
      {"clusters", 0,
       [](Engine& e, const Files& f) {
         return int64_t{e.clusters(3, f.Path("idx/gen.tokens").c_str(), f.Out("clusters.lst").c_str())};
       }},
      // The windows are saved beside the index: their text file's bytes.
      {"moving window", 0,
       [](Engine& e, const Files& f) { return int64_t{e.moving_window(f.Path("idx/gen.tokens").c_str())}; },
       [](Engine& e) {
         const char16_t* name = e.window_file();
         std::ifstream in(platform::ToUtf8(name ? name : u""), std::ios::binary);
         const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
         return static_cast<int64_t>(std::hash<std::string>{}(bytes) >> 1);
       }},
      // Answers false in any case: the files written and the rows read.
      {"collocates of a whole word list", 1,
       [](Engine& e, const Files& f) {
         int32_t counts[2] = {0, 0};
         e.collocates(counts, f.Out("coll").c_str(), f.Path("lists/gen1.lst").c_str());
         return int64_t{counts[0]} * 100000 + counts[1];
       }},
      {"key words", 2,
       [](Engine& e, const Files& f) {
         return int64_t{
             e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str())};
       },
       [](Engine& e) { return int64_t{e.keyword_count()}; }},
      {"concordance", 1, [](Engine& e, const Files&) { return int64_t{e.concordance(0)}; },
       [](Engine& e) { return int64_t{e.concordance_count()}; }},
      {"one concordance per search word", 1,
       [](Engine& e, const Files& f) {
         return int64_t{e.concordances(0, f.Out("each").c_str(), 0, nullptr)};
       }},
      {"hits of all search words at once", 1,
       [](Engine& e, const Files& f) {
         return int64_t{e.hits(f.Out("hits.txt").c_str(), 0x7FFFFFFF, 3, 0)};
       }},
      {"hits per search word", 1,
       [](Engine& e, const Files& f) {
         return int64_t{e.hits(f.Out("hits.txt").c_str(), 0x7FFFFFFF, 3, 1)};
       }},
      // The key words with their plots, saved as a results file (the save
      // comes after the run).
      {"key words and their plots", 2,
       [](Engine& e, const Files& f) {
         const uint32_t made =
             e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str());
         return int64_t{made} * 2 + e.save_keywords(f.Out("k.kws").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.keyword_count()}; }},
      // Results files: each word's settings and derived lists are saved.
      {"one results file per search word", 1,
       [](Engine& e, const Files& f) {
         return int64_t{e.concordances(0, f.Out("each").c_str(), 4, nullptr)};
       }},
      // The key words saved as a results file, a loaded lemma list's forms
      // joined on the finished list (lemma stage 1, chosen before the run).
      {"key words with forms joined when finished", 2,
       [](Engine& e, const Files& f) {
         e.set_lemma_settings(2, 1);
         const uint32_t made =
             e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str());
         return int64_t{made} * 2 + e.save_keywords(f.Out("k.kws").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.keyword_count()}; }},
      // The concordance saved as a results file (the save comes after the
      // run): its notes name the lists it used and the text selection.
      {"concordance saved as a results file", 1,
       [](Engine& e, const Files& f) {
         return int64_t{e.concordance(0)} * 2 + e.save_concordance(f.Out("c.cnc").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.concordance_count()}; }},
      // The lists saved as text by the host, the run made before with no
      // yield method: the host's calls come from the save's yields, and
      // the save writes with the settings it found as it started (numbers
      // as percentages or per million words, columns, markers).
      {"word list saved as text", 0,
       [](Engine& e, const Files& f) {
         e.set_yield(nullptr, 0);
         const int64_t made = e.word_list(0, 0, u"");
         YieldFromHereOn(e);
         return made * 2 + e.save_list(f.Out("w.txt").c_str(), 0, nullptr);
       },
       [](Engine& e) { return int64_t{e.wordlist_count()}; }},
      {"concordance saved as text", 1,
       [](Engine& e, const Files& f) {
         e.set_yield(nullptr, 0);
         const int64_t made = e.concordance(0);
         YieldFromHereOn(e);
         return made * 2 + e.save_concordance(f.Out("c.txt").c_str(), 0, nullptr);
       },
       [](Engine& e) { return int64_t{e.concordance_count()}; }},
      {"key words saved as text", 2,
       [](Engine& e, const Files& f) {
         e.set_yield(nullptr, 0);
         const int64_t made =
             e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str());
         YieldFromHereOn(e);
         return made * 2 + e.save_keywords(f.Out("k.txt").c_str(), 0, nullptr);
       },
       [](Engine& e) { return int64_t{e.keyword_count()}; }},
      // The word list saved after the run: the file keeps the word-list
      // settings the run counted by.
      {"word list saved", 0,
       [](Engine& e, const Files& f) {
         return int64_t{e.word_list(0, 0, u"")} * 2 + e.save_list(f.Out("w.lst").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.wordlist_count()}; }},
      // The same three runs after a run of their kind made with no yield
      // method: each run frees the holder before it, with yields, as it
      // starts, so the holders it makes are made after the host's first
      // calls.
      {"word list saved, made after another", 0,
       [](Engine& e, const Files& f) {
         AfterAnEarlierRun(e, [&e] { return e.word_list(0, 0, u""); });
         return int64_t{e.word_list(0, 0, u"")} * 2 + e.save_list(f.Out("w.lst").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.wordlist_count()}; }},
      {"concordance saved as a results file, made after another", 1,
       [](Engine& e, const Files& f) {
         AfterAnEarlierRun(e, [&e] { return e.concordance(0); });
         return int64_t{e.concordance(0)} * 2 + e.save_concordance(f.Out("c.cnc").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.concordance_count()}; }},
      // A concordance saved as a results file after a count of hits stopped
      // in its search: the count leaves the lines it found for the next run
      // to free with yields, which the concordance does once it has taken
      // what it reads.
      {"concordance saved as a results file, after a stopped count of hits", 1,
       [](Engine& e, const Files& f) {
         AfterAStoppedRun(e, 40, [&] {
           // Over a text of thousands of hits, then the run's texts again.
           e.free_files();
           e.add_file(f.Path("texts/many_hits.txt").c_str());
           e.hits(f.Out("hits.txt").c_str(), 0x7FFFFFFF, 3, 0);
           ChooseInputs(e, f, 1);
         });
         return int64_t{e.concordance(0)} * 2 + e.save_concordance(f.Out("c.cnc").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.concordance_count()}; }},
      // The same for a count of hits per search word, its report with
      // example lines: the count searches with the settings it took before
      // it freed anything.
      {"hits per search word, after a stopped count of hits", 1,
       [](Engine& e, const Files& f) {
         AfterAStoppedRun(e, 40, [&] {
           e.free_files();
           e.add_file(f.Path("texts/many_hits.txt").c_str());
           e.hits(f.Out("hits.txt").c_str(), 0x7FFFFFFF, 3, 0);
           ChooseInputs(e, f, 1);
         });
         return int64_t{e.hits(f.Out("hits.txt").c_str(), 0x7FFFFFFF, 3, 1)};
       }},
      {"key words and their plots, made after others", 2,
       [](Engine& e, const Files& f) {
         const std::u16string study = f.Path("lists/gen1.lst"), reference = f.Path("lists/rest.lst");
         AfterAnEarlierRun(
             e, [&] { return static_cast<int32_t>(e.key_words(0, 0, study.c_str(), reference.c_str())); });
         const uint32_t made = e.key_words(0, 0, study.c_str(), reference.c_str());
         return int64_t{made} * 2 + e.save_keywords(f.Out("k.kws").c_str(), 4, nullptr);
       },
       [](Engine& e) { return int64_t{e.keyword_count()}; }},
  };
}

// The place of the compute export named `name` among Outers().
int OuterNamed(const std::string& name) {
  const std::vector<Outer> outers = Outers();
  for (size_t i = 0; i < outers.size(); ++i)
    if (outers[i].name == name) return static_cast<int>(i);
  return -1;
}

// A call the host makes from its yield: its answer, and the answer it must
// give (a compute or save export its failure value, the rest what they answer
// outside a run). A free or a change of the inputs is made again at the
// yields after the first (a user who goes on pressing), up to `times` in
// all, so that some fall inside a search word's search; a compute or a save
// once.
struct HostCall {
  const char* name;
  std::function<int64_t(Engine&, const Files&)> call;
  int64_t answer;
  int64_t times = 24;
};

// A value of the store changed as a settings window changes it; the call
// answers the value then read.
template <typename Set, typename Get>
HostCall ValueCall(const char* name, Set Engine::*set, Get Engine::*get, int64_t value) {
  return {name,
          [=](Engine& e, const Files&) {
            (e.*set)(value);
            return static_cast<int64_t>((e.*get)());
          },
          value};
}

// A record of the store changed as a settings window changes it: read,
// edited, written and read again; the call answers what `answer` reads in
// the record read back.
template <typename Rec, typename Get, typename Set>
HostCall RecordCall(const char* name, Get Engine::*get, Set Engine::*set, std::function<void(Rec&)> edit,
                    std::function<int64_t(const Rec&)> answer, int64_t answers, int64_t times = 24) {
  return {name,
          [=](Engine& e, const Files&) {
            Rec r{};
            (e.*get)(&r);
            edit(r);
            (e.*set)(&r);
            (e.*get)(&r);
            return answer(r);
          },
          answers, times};
}

// The settings a concordance search reads, changed in the store as a user
// changes them in a settings window: the lines wanted per search word,
// random sampling, the concordance settings (line length, the gap rule,
// horizons, cluster sizes, punctuation), the derived lists left out, the
// text settings (language, tag handling), the plots' ruler segments, the
// limits on the words of a whole word list whose collocates are saved. Each
// call answers what the store then holds.
std::vector<HostCall> SettingsCalls() {
  return {
      {"SetConcSaveRecEntriesWantedPerSw",
       [](Engine& e, const Files&) {
         e.set_wanted(1);
         keelbox::TConcSettingsRec32 c{};
         e.get_conc(&c);
         return int64_t{c.EntriesWantedPerSw};
       },
       1},
      {"SetRandomising",
       [](Engine& e, const Files&) {
         e.set_range(3);
         e.set_randomising(1);
         return int64_t{e.get_randomising() * e.get_range()};
       },
       3},
      RecordCall<keelbox::TConcSettingsRec32>(
          "SetConcSaveRec", &Engine::get_conc, &Engine::set_conc,
          [](keelbox::TConcSettingsRec32& c) {
            c.CharactersToSaveOnDisk = 40;
            c.AvoidHitsWithin = 12;
            c.SkipPunctuation = 1;
            c.CollocHorizons[0] = c.CollocHorizons[1] = 1;
            c.ContextHorizons[0] = c.ContextHorizons[1] = 1;
            c.ClusterNMIn = c.ClusterNMax = 2;
            c.CollocatesStopAt = 1;
          },
          [](const keelbox::TConcSettingsRec32& c) { return int64_t{c.CharactersToSaveOnDisk}; }, 40),
      {"SetFastMinimalProcessing",
       [](Engine& e, const Files&) {
         for (uint8_t t = 0; t < 3; ++t) e.set_fast(1, t);
         return int64_t{e.get_fast(0) + e.get_fast(1) + e.get_fast(2)};
       },
       3},
      RecordCall<keelbox::TTextsett_rec32>(
          "SetTextSettings", &Engine::get_text, &Engine::set_text,
          [](keelbox::TTextsett_rec32& t) {
            t.lang.language = 0x041F;
            t.conc_tag_handling.tag_treatment = 3;
          },
          [](const keelbox::TTextsett_rec32& t) { return int64_t{t.lang.language}; }, 0x041F),
      RecordCall<keelbox::TRulerPlotWordCloudColoursRec>(
          "SetRulerPlotWordCloudFeatures", &Engine::get_ruler, &Engine::set_ruler,
          [](keelbox::TRulerPlotWordCloudColoursRec& r) { r.ruler_segments = 3; },
          [](const keelbox::TRulerPlotWordCloudColoursRec& r) { return int64_t{r.ruler_segments}; }, 3),
      // A text marker that every "e" of the texts ends a word at.
      RecordCall<keelbox::TTextsett_rec32>(
          "SetTextSettings marker", &Engine::get_text, &Engine::set_text,
          [](keelbox::TTextsett_rec32& t) {
            keelbox::TStandardTextMarker& m = t.std_markers.markers[2];
            std::memset(&m, 0, sizeof m);
            m.text[0] = u'e';
          },
          [](const keelbox::TTextsett_rec32& t) { return int64_t{t.std_markers.markers[2].text[0]}; },
          int64_t{u'e'}),
      RecordCall<keelbox::TCollocateScriptSettings>(
          "SetCollocateScriptSettings", &Engine::get_script, &Engine::set_script,
          [](keelbox::TCollocateScriptSettings& s) {
            s.values[3] = 1000;  // the least frequency of a word: more than any has
          },
          [](const keelbox::TCollocateScriptSettings& s) { return int64_t{s.values[3]}; }, 1000),
  };
}

// The settings every tool's text preparation reads, changed in the store:
// the longest tag ignored (shorter than the texts' header tags) and the end
// of the texts' header. Over the texts of group 4, which start with a header
// in tags, either changes the words a run reads.
std::vector<HostCall> TextPrepCalls() {
  return {
      ValueCall("SetIgnoreTagsSpan", &Engine::set_span, &Engine::get_span, 3),
      {"SetEndOfDocHeader",
       [](Engine& e, const Files&) {
         e.set_eoh(u"</header>");
         return int64_t{e.get_eoh() == std::u16string(u"</header>")};
       },
       1},
  };
}

// The selection within texts, changed in the store: the cut of each line's
// start (the runs of group 9 cut two characters, the call eight, which
// takes "God" off "And God said") and the selection itself turned off.
std::vector<HostCall> LineStartCalls() {
  return {
      ValueCall("SetCutStartOfTextLine", &Engine::set_line_cut, &Engine::get_line_cut, 8),
      ValueCall("SetTextSelectingWithin", &Engine::set_selecting_within, &Engine::get_selecting_within, 0),
  };
}

// The settings a word list counts by, changed in the store: the shortest
// word counted (longer than many words of the texts), the parts of a text
// the words' dispersion is counted over, and what a moving window over an
// index leaves out (no grammar words, where the runs leave out a hundred).
std::vector<HostCall> WordListCalls() {
  return {
      RecordCall<keelbox::TWordlist_settings_rec>(
          "SetWordlistSettings", &Engine::get_wordlist, &Engine::set_wordlist,
          [](keelbox::TWordlist_settings_rec& w) { w.min_length = 6; },
          [](const keelbox::TWordlist_settings_rec& w) { return int64_t{w.min_length}; }, 6),
      ValueCall("SetWordListDispersionDivisions", &Engine::set_divisions, &Engine::get_divisions, 3),
      {"SetMovingWindowSettings",
       [](Engine& e, const Files&) {
         keelbox::TMovingWindowSettings w{};
         e.get_window(&w);
         const int32_t none = 0;
         std::memcpy(w.bytes + 4, &none, sizeof none);
         e.set_window(&w);
         e.get_window(&w);
         int32_t grammar = -1;
         std::memcpy(&grammar, w.bytes + 4, sizeof grammar);
         return int64_t{grammar};
       },
       0},
  };
}

// The selection within texts turned on in the store (with no context
// chosen), which every text's preparation and the notes read, and the
// store's count of texts whose header was cut (the runs of group 8 cut the
// texts' headers), which the notes give.
std::vector<HostCall> SelectionCalls() {
  return {
      ValueCall("SetTimesEndOfTextHeaderCut", &Engine::set_headers_cut, &Engine::get_headers_cut, 1000),
      ValueCall("SetTextSelectingWithin", &Engine::set_selecting_within, &Engine::get_selecting_within, 1),
  };
}

// Writes the swap file in which the shell hands the engine the tags to
// exclude of a user's tag file: minus the count, the version, then per tag
// its 84 fixed bytes (its kind, no partner), its text and its description.
void WriteTagsToExclude(const std::u16string& tag) {
  const char* root = std::getenv("TMPDIR");
  ASSERT_NE(root, nullptr);
  const std::string folder = std::string(root) + "/corvantis-" + std::to_string(geteuid());
  mkdir(folder.c_str(), 0700);  // the engine takes its folder only when private
  std::string bytes;
  auto put32 = [&](int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put32(-1);
  put32(1);
  std::string fixed(84, '\0');
  fixed[0] = 3;  // a tag, what it encloses and its closer
  fixed[1] = fixed[2] = '\xFF';
  bytes += fixed;
  put32(static_cast<int32_t>(tag.size()));
  bytes.append(reinterpret_cast<const char*>(tag.data()), tag.size() * sizeof(char16_t));
  put32(0);
  std::ofstream(folder + "/tags_to_exclude.dat", std::ios::binary) << bytes;
}

// The tag-file settings, changed as the shell changes them when the user
// picks another tag file: new tags to exclude (none the texts hold) in the
// swap file, marked modified in the store. Over the texts of group 5, whose
// headers the run's tags to exclude leave out, a tag handler read again for
// a later search word would find that word in the headers.
std::vector<HostCall> TagFileCalls() {
  return {
      {"tags to exclude replaced",
       [](Engine& e, const Files&) {
         WriteTagsToExclude(u"<note>*</note>");
         e.set_exclude_modified(1);
         return int64_t{e.get_exclude_modified()};
       },
       1},
  };
}

// A tool's lemma list (two words joined under two others) and stop list
// (two words left out, written in small letters), which the runs of groups 6
// and 7 use; a concordance leaves out the lines of stop words too.
constexpr uint8_t kKeyWordTool = 2;
constexpr uint8_t kConcordanceTool = 1;
void UseLists(Engine& e, const Files& files, uint8_t tool) {
  const keelbox::TListLoadedRec on{1, 0};
  for (const uint8_t kind : {0, 2}) e.set_list_loaded(tool, kind, &on);
  e.set_list_file(tool, 0, files.Path("lists/lemmas.txt").c_str());
  e.set_list_file(tool, 2, files.Path("lists/stops.txt").c_str());
  // Forms joined inside the computation, stop words matched whatever their case.
  e.set_lemma_settings(tool, 0);
  uint32_t stop = static_cast<uint32_t>(e.get_stop_settings(tool)) & 0x00FFFFFFu;
  if (tool == kConcordanceTool) stop = (stop & ~0xFFu) | 1u;
  e.set_stop_settings(tool, static_cast<int32_t>(stop));
}

// A tool's lemma and stop lists changed in the store as a user changes them
// in the lists window: unloaded, another file, the lemma stage, the stop
// words' case. Each call answers what the store then holds.
std::vector<HostCall> ListCalls(uint8_t tool) {
  return {
      {"SetLemmaMatchStopRelLoaded",
       [tool](Engine& e, const Files&) {
         const keelbox::TListLoadedRec off{0, 0};
         for (const uint8_t kind : {0, 2}) e.set_list_loaded(tool, kind, &off);
         keelbox::TListLoadedRec now{};
         e.get_list_loaded(tool, 2, &now);
         return int64_t{now.value1};
       },
       0},
      {"SetLemmaMatchStopRelFilename",
       [tool](Engine& e, const Files& f) {
         e.set_list_file(tool, 2, f.Path("lists/other_stops.txt").c_str());
         return int64_t{e.get_list_file(tool, 2) == f.Path("lists/other_stops.txt")};
       },
       1},
      {"SetLemmaListSettings",
       [tool](Engine& e, const Files&) {
         e.set_lemma_settings(tool, 2);
         return int64_t{e.get_lemma_settings(tool)};
       },
       2},
      {"SetStopListSettings",
       [tool](Engine& e, const Files&) {
         e.set_stop_settings(
             tool, static_cast<int32_t>(static_cast<uint32_t>(e.get_stop_settings(tool)) | (1u << 24)));
         return int64_t{static_cast<uint32_t>(e.get_stop_settings(tool)) >> 24};
       },
       1},
  };
}

// The settings a key-word run reads, changed in the store as a user changes
// them in the key-word settings window: the thresholds a word must pass (p,
// frequency, log ratio, BIC, negative key words, texts), the most key words
// wanted, the links' settings and the plots' measure (kept in a results
// file), the running words recomputed when a list's are taken, the tags to
// ignore the plots read their text with, the font of the texts' language
// (kept with the lists' text settings in a results file); and the tool's
// lemma and stop lists: unloaded, another file, the lemma stage, the stop
// words' case. Each call answers what the store then holds.
std::vector<HostCall> KeyWordCalls() {
  std::vector<HostCall> calls = ListCalls(kKeyWordTool);
  std::vector<HostCall> more = {
      {"SetKeywordsSettings thresholds",
       [](Engine& e, const Files&) {
         keelbox::TCV_keywords_settings_type32 k{};
         e.get_keywords(2, &k);
         k.max_p = 0.9f;
         k.min_freq = 1;
         k.min_log_ratio = -100.0f;
         k.min_BIC = -1000.0f;
         k.exclude_negative = 1;
         k.min_percent_of_texts = 0.0f;
         e.set_keywords(&k);
         e.get_keywords(2, &k);
         return int64_t{k.min_freq};
       },
       1},
      {"SetKeyWordsSettingsMaxWanted",
       [](Engine& e, const Files&) {
         e.set_max_wanted(2);
         keelbox::TCV_keywords_settings_type32 k{};
         e.get_keywords(2, &k);
         return int64_t{k.max_wanted};
       },
       2},
      {"SetKeywordsSettings links and plots",
       [](Engine& e, const Files&) {
         keelbox::TCV_keywords_settings_type32 k{};
         e.get_keywords(2, &k);
         k.min_link_span = 2;
         k.max_link_span = 9;
         k.min_link_strength = 1;
         k.min_link_types = 4;
         k.max_link_positions = 7;
         k.min_cluster_freq = 6;
         k.plots_carry_bic = k.plots_carry_bic != 0 ? 0 : 1;
         e.set_keywords(&k);
         e.get_keywords(2, &k);
         return int64_t{k.max_link_span};
       },
       9},
      RecordCall<keelbox::TTextsett_rec32>(
          "SetTextSettings tags to ignore", &Engine::get_text, &Engine::set_text,
          [](keelbox::TTextsett_rec32& t) {
            t.ignore_tags.opening[0] = u'{';
            t.ignore_tags.closing[0] = u'}';
          },
          [](const keelbox::TTextsett_rec32& t) { return int64_t{t.ignore_tags.opening[0]}; }, u'{'),
      // The font of the texts' language: a results file keeps the text
      // settings of the lists it read, the font part the run's.
      RecordCall<keelbox::TTextsett_rec32>(
          "SetTextSettings font", &Engine::get_text, &Engine::set_text,
          [](keelbox::TTextsett_rec32& t) {
            t.lang.font_name[0] = u'Q';
            t.lang.font_name[1] = 0;
          },
          [](const keelbox::TTextsett_rec32& t) { return int64_t{t.lang.font_name[0]}; }, u'Q'),
      RecordCall<keelbox::TWordlist_index_settings_rec>(
          "SetWordlistIndexSettings", &Engine::get_index_settings, &Engine::set_index_settings,
          [](keelbox::TWordlist_index_settings_rec& r) { r.recompute_tokens = 1; },
          [](const keelbox::TWordlist_index_settings_rec& r) { return int64_t{r.recompute_tokens}; }, 1),
  };
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

// The word-list index settings and the word-list settings, changed in the
// store as a user changes them: the index's least frequency shown, span,
// stop point, cluster sizes and least cluster frequency, its saved lists
// without plain clusters, the running words recomputed (an index saves the
// whole record with its tokens, clusters read them once the index is open,
// a saved cluster list leaves plain clusters out by them, the collocates of
// a whole list count its running words by them); the word lists' STTR
// basis, shortest word and least frequency (which a saved list keeps); the
// text settings' most texts a word may be in (which its notes give). Each
// call answers what the store then holds, and is made at every yield from
// its first to the run's end: a read of them anywhere after the run's
// first yield would find them changed.
constexpr int kIndexSettingsGroup = 20;
constexpr int64_t kEveryYield = INT64_MAX;
std::vector<HostCall> IndexSettingsCalls() {
  return {
      {"SetWordlistIndexSettings",
       [](Engine& e, const Files&) {
         keelbox::TWordlist_index_settings_rec r{};
         e.get_index_settings(&r);
         uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
         auto put32 = [bytes](size_t offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); };
         put32(3292, 3);  // least frequency shown
         put32(3048, 2);  // span
         put32(3276, 3);  // least cluster frequency
         put32(3244, 2);  // clusters of two to four words
         put32(3260, 4);
         bytes[3037] = 1;  // running words recomputed
         bytes[3033] = 2;  // stop at sentences
         bytes[3270] = 1;  // plain clusters left out of saved lists
         e.set_index_settings(&r);
         e.get_index_settings(&r);
         int32_t least = 0;
         std::memcpy(&least, bytes + 3292, sizeof least);
         return int64_t{least};
       },
       3, kEveryYield},
      RecordCall<keelbox::TWordlist_settings_rec>(
          "SetWordlistSettings", &Engine::get_wordlist, &Engine::set_wordlist,
          [](keelbox::TWordlist_settings_rec& w) {
            w.sttr_basis = 50;
            w.min_length = 5;
            w.min_freq = 2;
          },
          [](const keelbox::TWordlist_settings_rec& w) { return int64_t{w.sttr_basis}; }, 50, kEveryYield),
      RecordCall<keelbox::TTextsett_rec32>(
          "SetTextSettings maximum texts", &Engine::get_text, &Engine::set_text,
          [](keelbox::TTextsett_rec32& t) { t.max_texts = 7; },
          [](const keelbox::TTextsett_rec32& t) { return int64_t{t.max_texts}; }, 7, kEveryYield),
  };
}

// The settings the lists are shown and saved with, changed in the store as
// a user changes them in the display and plot windows: the plots' settings
// (contexts wanted, their length and lines), numbers per million words where
// the runs show percentages, every column hidden and the words' column wider,
// the markers of search and context words in a concordance saved as text and
// the characters it keeps, a lemma's count as its head word's alone. Each
// call answers what the store then holds.
constexpr int kDisplayGroup = 12;
std::vector<HostCall> DisplayCalls() {
  return {
      RecordCall<keelbox::TGeneralPlotSettings>(
          "SetPlotSettings", &Engine::get_plot, &Engine::set_plot,
          [](keelbox::TGeneralPlotSettings& p) {
            p.bytes0_3[1] = p.bytes0_3[1] != 0 ? 0 : 1;
            p.value12 = 37;
            p.value16 = 2;
          },
          [](const keelbox::TGeneralPlotSettings& p) { return int64_t{p.value12}; }, 37),
      ValueCall("SetDisplayWordsPerMillion", &Engine::set_per_million, &Engine::get_per_million, 4),
      {"SetDefaultColumnVisible and SetBaseHeadingsWidth",
       [](Engine& e, const Files&) {
         int64_t shown = 0;
         for (uint8_t kind = 0; kind < 11; ++kind)
           for (int32_t col = 2; col < 21; ++col) {
             e.set_column_visible(kind, col, 0);
             shown += e.get_column_visible(kind, col);
           }
         for (uint8_t t = 0; t < 3; ++t) e.set_headings_width(t, 500);
         return shown * 1000 + e.get_headings_width(0);
       },
       500},
      {"SetConc_SW_TXT_Marker and SetConcCharactersForTextOnly",
       [](Engine& e, const Files&) {
         e.set_sw_marker(u"<<");
         e.set_context_marker(u"##");
         e.set_text_only_chars(20);
         return int64_t{DisplayKept::Marker(e.get_sw_marker) == u"<<"} + e.get_text_only_chars();
       },
       21},
      // A lemma's count shown as its head word's frequency alone (the
      // runs show it with its forms').
      ValueCall("SetLemmaHeadWordFreqOnly", &Engine::set_head_only, &Engine::get_head_only, 1),
  };
}

// The timeline's settings and the sort preferences of the timelines and
// plots, changed in the store as a user changes them in their windows: the
// periods a timeline shows and the least of them active, the measure plots
// and timelines sort by and the periods chosen. Every holder a run makes
// (each search word's of one results file per word, the key-word plots')
// keeps the run's: a results file saves its timeline's settings. Each call
// answers what the store then holds, and is made at every yield.
constexpr int kTimelineGroup = 22;
std::vector<HostCall> TimelineCalls() {
  return {
      RecordCall<keelbox::TTimelineSettings>(
          "SetTimeLineSettings", &Engine::get_timeline, &Engine::set_timeline,
          [](keelbox::TTimelineSettings& t) {
            t.byte0 = t.byte0 == 2 ? 3 : 2;
            t.value4 = 4;
            t.value8 = 0.5f;
          },
          [](const keelbox::TTimelineSettings& t) { return int64_t{t.value4}; }, 4, kEveryYield),
      RecordCall<keelbox::TTimelineOrPlotMainSortPreferencesRec>(
          "SetTimeLineOrPlotSortPreferences", &Engine::get_plot_sort, &Engine::set_plot_sort,
          [](keelbox::TTimelineOrPlotMainSortPreferencesRec& p) {
            for (int32_t i = 0; i < keelbox::kTimelinePeriods; ++i) p.periods[i] = i == 0 ? 1 : -1;
            p.tail[9] = 1;   // timelines sorted by their hits per 1,000 words
            p.tail[10] = 2;  // plots by their first hit
          },
          [](const keelbox::TTimelineOrPlotMainSortPreferencesRec& p) { return int64_t{p.tail[10]}; }, 2,
          kEveryYield),
  };
}

// The favourite languages, changed as a user changes them in the languages
// window: all cleared, or the one the runs of group 21 read their texts in
// replaced by one of a Greek code page. Each call answers what the list then
// holds.
constexpr int kFavouritesGroup = 21;
constexpr char16_t kFavouriteName[] = u"Favourite English";
int32_t g_list_lcid = 0;  // the language of the runs' word list
std::vector<HostCall> FavouriteCalls() {
  return {
      {"ClearAllFavouriteLanguages",
       [](Engine& e, const Files&) {
         e.clear_favourites();
         return int64_t{e.favourite_count()};
       },
       0},
      {"AddAFavouriteLanguage",
       [](Engine& e, const Files&) {
         keelbox::Tfixed_lang_details32 lang{};
         lang.language = g_list_lcid;
         lang.code_page = 1253;
         std::memcpy(lang.language_name, kFavouriteName, sizeof kFavouriteName);
         e.clear_favourites();
         return int64_t{e.add_favourite(&lang)};
       },
       1},
  };
}

// The runs of group 21: the texts in another language than their word
// list's (German where the list was saved in the store's language), and the
// list's language a favourite whose code page is Cyrillic, so that the
// texts' last word is read "cafй" where the store's settings of that
// language read "café".
void UseFavourite(Engine& e, int32_t list_lcid) {
  g_list_lcid = list_lcid;
  e.clear_favourites();
  keelbox::Tfixed_lang_details32 lang{};
  lang.language = list_lcid;
  lang.code_page = 1251;
  std::memcpy(lang.language_name, kFavouriteName, sizeof kFavouriteName);
  ASSERT_TRUE(e.add_favourite(&lang));
  keelbox::TTextsett_rec32 t{};
  e.get_text(&t);
  t.lang.language = 0x0407;
  e.set_text(&t);
}

// The host's calls in eleven groups: frees, changes of the inputs, computes
// and saves, changes of the settings, changes of the text preparation
// settings, changes of the tag-file settings, changes of the key-word
// settings, changes of the lemma and stop lists of the run's `tool`, the
// selection within texts and the count of headers cut, changes of the cut of
// each line's start and of the selection within texts, changes of the
// word-list settings.
std::vector<HostCall> HostCalls(int group, uint8_t tool = 0) {
  // And changes of the word-list index and word-list settings.
  if (group == kIndexSettingsGroup) return IndexSettingsCalls();
  if (group == kFavouritesGroup) return FavouriteCalls();
  if (group == kDisplayGroup) return DisplayCalls();
  if (group == kTimelineGroup) return TimelineCalls();
  if (group == 7) return ListCalls(tool);
  if (group == 8) return SelectionCalls();
  if (group == 9) return LineStartCalls();
  if (group == 10) return WordListCalls();
  if (group == 3) return SettingsCalls();
  if (group == 4) return TextPrepCalls();
  if (group == 5) return TagFileCalls();
  if (group == 6) return KeyWordCalls();
  std::vector<HostCall> frees = {
      {"FreeUpConc", [](Engine& e, const Files&) { return int64_t{e.free_conc()}; }, -1},
      {"FreeUpWordlist", [](Engine& e, const Files&) { return int64_t{e.free_wordlist()}; }, -1},
      {"FreeUpKeywords", [](Engine& e, const Files&) { return int64_t{e.free_keywords()}; }, -1},
      {"FreeupEverything",
       [](Engine& e, const Files&) {
         e.free_everything();
         return int64_t{-1};
       },
       -1},
      {"FreeFilesToProcess", [](Engine& e, const Files&) { return int64_t{e.free_files()}; }, -1}};
  std::vector<HostCall> inputs = {
      {"ClearSearchWords", [](Engine& e, const Files&) { return int64_t{e.clear_words(0)}; }, -1},
      {"AddASearchWord", [](Engine& e, const Files&) { return int64_t{e.add_word(u"light", 0)}; }, -1},
      {"AddAFileToProcess",
       [](Engine& e, const Files& f) { return int64_t{e.add_file(f.Path("texts/extra.txt").c_str())}; }, -1},
      {"SetCurrentTool", [](Engine& e, const Files&) { return int64_t{e.set_tool(2)}; }, 2},
  };
  if (group == 0) return frees;
  if (group == 1) return inputs;
  // Compute exports of each holder kind, writing elsewhere, and the saves:
  // all refused.
  std::vector<HostCall> calls;
  for (const Outer& o : Outers())
    if (o.name == std::string("one word list per text") || o.name == std::string("key words") ||
        o.name == std::string("one concordance per search word") ||
        o.name == std::string("hits per search word"))
      calls.push_back({o.name,
                       [o](Engine& e, const Files& f) {
                         return o.run(e, Files{f.f, "inner"});
                       },
                       0, 1});
  calls.push_back({"SaveWordList",
                   [](Engine& e, const Files& f) {
                     return int64_t{e.save_list(Files{f.f, "inner"}.Out("w.lst").c_str(), 4, nullptr)};
                   },
                   0, 1});
  calls.push_back({"SaveConcordance",
                   [](Engine& e, const Files& f) {
                     return int64_t{e.save_concordance(Files{f.f, "inner"}.Out("c.cnc").c_str(), 4, nullptr)};
                   },
                   0, 1});
  calls.push_back({"SaveKeyWordList",
                   [](Engine& e, const Files& f) {
                     return int64_t{e.save_keywords(Files{f.f, "inner"}.Out("k.kws").c_str(), 4, nullptr)};
                   },
                   0, 1});
  return calls;
}

// Every yield reaches the host (a clock that moves on by the host's interval
// at every reading), and no file is synced to the disk: what the runs write
// is read back in this process, and a sync on a busy machine can take
// seconds.
class QuickDisk : public cv_test::SteppingClock {
 public:
  QuickDisk() : SteppingClock(rt::kHostYieldInterval) {}
  int Sync(int) override { return 0; }
};

// The host's yield method: counts the run's yields and makes its call at
// the n-th and at the ones after it, as many times as the call is made (a
// yield inside the call itself makes none).
struct CallingYield {
  Engine* e = nullptr;
  const Files* files = nullptr;
  const HostCall* call = nullptr;
  int64_t yields = 0;
  int64_t call_from = 0;  // 0: never
  int64_t calls = 0;
  int64_t first_answer = 0;
  bool in_call = false;
};
CallingYield g_yield;

void CallingFromOneYieldOn(intptr_t) {
  if (g_yield.in_call) return;
  if (++g_yield.yields < g_yield.call_from || g_yield.call_from == 0) return;
  if (g_yield.calls == g_yield.call->times) return;
  g_yield.in_call = true;
  const int64_t answer = g_yield.call->call(*g_yield.e, *g_yield.files);
  g_yield.in_call = false;
  if (g_yield.calls++ == 0) g_yield.first_answer = answer;
}

void YieldFromHereOn(Engine& e) { e.set_yield(reinterpret_cast<void*>(&CallingFromOneYieldOn), 0); }

void AfterAnEarlierRun(Engine& e, const std::function<int32_t()>& run) {
  e.set_yield(nullptr, 0);
  ASSERT_NE(run(), 0) << "the earlier run fails";
  YieldFromHereOn(e);
}

int64_t g_stop_at = 0;
void StoppingAtAYield(intptr_t) {
  if (--g_stop_at == 0) g_yield.e->stop();
}

void AfterAStoppedRun(Engine& e, int64_t n, const std::function<void()>& run) {
  g_stop_at = n;
  e.set_yield(reinterpret_cast<void*>(&StoppingAtAYield), 0);
  run();
  ASSERT_LE(g_stop_at, 0) << "the earlier run ended before its stop";
  YieldFromHereOn(e);
}

// The times a saved word list and an index keep: a text chosen by name has
// no date of its own, and its statistics row keeps the time (in seconds) of
// the run that counted it; an index's statistics keep the time it was made.
// The run alone and the run with the host's calls need not share them: each
// (a double within a day of now) is blanked.
std::string WithoutRunTimes(std::string bytes) {
  const double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 2440587.5;
  for (size_t i = 0; i + sizeof(double) <= bytes.size(); ++i) {
    double v = 0;
    std::memcpy(&v, bytes.data() + i, sizeof v);
    if (std::fabs(v - now) < 1.0) std::memset(bytes.data() + i, 0, sizeof v);
  }
  return bytes;
}

// Every file under a folder with its size and a hash of its bytes, a word
// list's and an index's statistics without the runs' times.
std::map<std::string, std::pair<size_t, size_t>> FilesUnder(const std::string& folder) {
  std::map<std::string, std::pair<size_t, size_t>> files;
  for (const auto& [name, state] : StateOf(folder)) {
    const std::string bytes =
        name.ends_with(".lst") || name.ends_with(".stats") ? WithoutRunTimes(state.bytes) : state.bytes;
    files[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
  }
  return files;
}

// The files of a case with the host's calls of `group`: three small texts
// (every yield reaches the host, so even these give the runs hundreds of
// yields, and the hits dozens), the texts of two saved word lists, a text
// of thousands of hits, lemma and stop lists, and the folders the runs
// write in.
void WriteCaseFiles(const cv_test::TempFolder& folder, int group) {
  std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  ASSERT_GT(lines.size(), 60u);
  std::string gen1, rest;
  // For the text preparation and tag-file settings, each text starts with a
  // header in tags longer than the span the host sets.
  const bool with_header = group >= 4;
  for (size_t t = 0; t < 3; ++t) {
    std::string text = with_header ? "<header>Heading words and God light</header>\n" : "";
    for (size_t i = t * 4; i < (t + 1) * 4; ++i) text += lines[i];
    // An 8-bit text, read in the code page of its language's settings.
    if (group == kFavouritesGroup) text += "And God said caf\xE9\n";
    folder.Write("texts/gen" + std::to_string(t) + ".txt", text);
    gen1 += text;
  }
  for (size_t i = 31; i < lines.size(); ++i) rest += lines[i];
  folder.Write("texts/extra.txt", "Let there be light and the light was good\n");
  std::string many_hits;
  for (int i = 0; i < 2000; ++i) many_hits += "And the God saw the light\n";
  folder.Write("texts/many_hits.txt", many_hits);
  folder.Write("lists/gen1.txt", gen1);
  folder.Write("lists/rest.txt", rest);
  folder.Write("lists/lemmas.txt", "LIGHT -> DARKNESS\nHEAVEN -> FIRMAMENT\n");
  folder.Write("lists/stops.txt", "god\nwaters\n");
  folder.Write("lists/other_stops.txt", "let\n");
  fs::create_directories(folder.File("settings"));
  fs::create_directories(folder.File("idx"));
  fs::create_directories(folder.File("inner"));
}

// What the runs read besides the chosen texts: saved word lists, an index,
// limits on the collocates of a whole word list. Everything freed after.
void MakeRunInputs(Engine& e, const Files& files) {
  for (const char* name : {"gen1", "rest"}) {
    e.set_tool(0);
    e.free_files();
    ASSERT_EQ(e.add_file(files.Path(std::string("lists/") + name + ".txt").c_str()), -1);
    ASSERT_EQ(e.word_list(0, 0, u""), -1);
    ASSERT_EQ(e.save_list(files.Path(std::string("lists/") + name + ".lst").c_str(), 4, nullptr), -1);
  }
  ChooseInputs(e, files, 0);
  ASSERT_EQ(e.index(files.Path("idx/gen.tokens").c_str()), -1);
  keelbox::TCollocateScriptSettings script{};
  e.get_script(&script);
  const int32_t limits[10] = {20, 3, 0x7FFFFFFF, 10, 0x7FFFFFFF, 1, 0x7FFFFFFF, 1, 0x7FFFFFFF, 5};
  std::memcpy(script.values, limits, sizeof limits);
  e.set_script(&script);
  e.free_everything();
}

// Runs `body` in a child host (its settings block private under `tag`):
// the shell (tool 16) with the settings folder "settings" of `folder`
// (made by the caller where the test wants it there), on a clock that lets
// every yield reach the host and a disk that never flushes (QuickDisk), the
// engine loaded and started.
void InQuickHost(const std::string& tag, const cv_test::TempFolder& folder,
                 const std::function<void(Engine&)>& body) {
  cv_test::InChildHost(tag, {.tool = "16", .settings = folder.File("settings")}, [&] {
    QuickDisk every_yield;
    const platform::InstalledEnv installed(every_yield);
    Engine e;
    ASSERT_TRUE(e.lib.ok() && e.store.ok());
    e.setup(77, nullptr, 0);
    body(e);
  });
}

// The index's clusters counted with their dispersion (the index keeps the
// switch), which they count by the run's dispersion divisions.
void ClustersWithTheirDispersion(Engine& e) {
  keelbox::TWordlist_index_settings_rec index{};
  e.get_index_settings(&index);
  reinterpret_cast<uint8_t*>(&index)[3269] = 1;
  e.set_index_settings(&index);
}

// Each case: one compute export and one group of the host's calls.
class HostYieldCallsTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(HostYieldCallsTest, WhatTheHostCallsFromItsYieldChangesNoAnswerNorFileOfTheRun) {
  const Outer outer = Outers()[static_cast<size_t>(std::get<0>(GetParam()))];
  const std::vector<HostCall> calls = HostCalls(std::get<1>(GetParam()), static_cast<uint8_t>(outer.tool));
  SCOPED_TRACE(outer.name);
  const cv_test::TempFolder folder("host_yield_calls_test");
  const Files files{folder};
  // For the text preparation and tag-file settings, each text starts with a
  // header in tags longer than the span the host sets.
  const bool tag_files = std::get<1>(GetParam()) == 5;
  const bool lists_used = std::get<1>(GetParam()) == 6 || std::get<1>(GetParam()) == 7;
  // For the selection within texts, every line's first two characters cut.
  const bool line_cut = std::get<1>(GetParam()) == 9;
  WriteCaseFiles(folder, std::get<1>(GetParam()));
  if (HasFatalFailure()) return;
  InQuickHost("host_yield_calls", folder, [&](Engine& e) {
    MakeRunInputs(e, files);
    if (HasFatalFailure()) return;
    const SearchSettings before = SearchSettings::Of(e);
    const DisplayKept display = DisplayKept::Of(e);

    const std::string out = folder.File("out");
    g_yield = CallingYield{};
    g_yield.e = &e;
    g_yield.files = &files;
    // A run as the host makes it: inputs chosen, an empty folder of results,
    // the host's call from one yield on (none at 0).
    auto run = [&](const HostCall* call, int64_t call_from) {
      e.set_yield(nullptr, 0);
      e.free_everything();
      before.PutBack(e);
      display.PutBack(e);
      // The texts' headers as tags to exclude, wanted.
      if (tag_files) {
        WriteTagsToExclude(u"<header>*</header>");
        e.set_exclude_wanted(1);
        e.set_exclude_modified(1);
      }
      if (lists_used) UseLists(e, files, static_cast<uint8_t>(outer.tool));
      if (std::get<1>(GetParam()) == kFavouritesGroup) UseFavourite(e, before.text.lang.language);
      if (std::get<1>(GetParam()) == 8) e.set_eoh(u"</header>");
      if (line_cut) {
        e.set_selecting_within(1);
        e.set_line_cut(2);
      }
      ChooseInputs(e, files, outer.tool);
      fs::remove_all(out);
      fs::create_directories(out);
      g_yield.call = call;
      g_yield.yields = g_yield.calls = 0;
      g_yield.call_from = call_from;
      e.set_yield(reinterpret_cast<void*>(&CallingFromOneYieldOn), 0);
      const int64_t answer = outer.run(e, files);
      e.set_yield(nullptr, 0);
      return std::make_pair(answer, outer.made(e));
    };
    const std::pair<int64_t, int64_t> alone = run(nullptr, 0);
    const std::map<std::string, std::pair<size_t, size_t>> written = FilesUnder(out);
    const int64_t all = g_yield.yields;
    ASSERT_NE(alone.first, 0) << "the run fails";
    ASSERT_GE(all, 12) << "too few yields to call at";

    // The key-word settings are read where each list's key words are
    // computed, the lists where a list's rows are made: late in the run,
    // nine tenths too.
    std::vector<int64_t> from = {1, 2, all / 3, all / 2};
    if (lists_used) from.push_back(all * 9 / 10);
    for (const HostCall& call : calls) {
      for (const int64_t n : from) {
        SCOPED_TRACE(std::string(call.name) + " from yield " + std::to_string(n) + " of " +
                     std::to_string(all));
        const std::pair<int64_t, int64_t> answer = run(&call, n);
        ASSERT_GT(g_yield.calls, 0) << "the host's call was not made";
        // The first call's answer: a repeated one may answer otherwise
        // outside a run too (a search word or a text added twice).
        EXPECT_EQ(g_yield.first_answer, call.answer) << "the host's call answers otherwise during a run";
        EXPECT_EQ(answer, alone) << "answer and count";
        EXPECT_EQ(FilesUnder(out), written);
      }
    }
    e.lib.Close();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryComputeExport, HostYieldCallsTest,
                         ::testing::Combine(::testing::Range(0, 11), ::testing::Range(0, 3)));
// The exports whose runs search for concordance lines (the collocates of a
// whole word list, the key-word plots, the concordance exports), with the
// host changing the settings their searches read.
INSTANTIATE_TEST_SUITE_P(ConcordanceSearches, HostYieldCallsTest,
                         ::testing::Combine(::testing::Range(5, 13), ::testing::Values(3)));
// The word list and concordance exports (the concordance saved as a results
// file too), with the host changing the settings that decide which words of
// a text are read.
INSTANTIATE_TEST_SUITE_P(TextPreparation, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(0, 1, 7, 8, 9, 12, 14),
                                            ::testing::Values(4, 9)));
// The exports that make word lists of texts, with the host changing the
// settings the words are counted by.
INSTANTIATE_TEST_SUITE_P(WordListSettings, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(0, 1, 2, 4), ::testing::Values(10)));
// The exports that read texts, with the host changing the tag-file
// settings: a run reads its tags once, as it starts (for every holder it
// makes, and one concordance per search word for all its words).
INSTANTIATE_TEST_SUITE_P(TagFiles, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(0, 1, 2, 5, 6, 7, 8, 11, 12),
                                            ::testing::Values(5)));
// The key-word exports (the key words alone, with their plots saved as a
// results file, and saved with a lemma list's forms joined at the end), with
// the host changing the key-word settings: a run takes them once, as it
// starts.
INSTANTIATE_TEST_SUITE_P(KeyWordSettings, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(6, 11, 13), ::testing::Values(6)));
// The word-list and concordance exports (a word list, one per text; a
// concordance, one per search word as text and as results files, saved as a
// results file; the collocates of a whole word list, each word's
// concordance made late in the run), with the host changing the lemma and
// stop lists of their tool: a run takes them once, as it starts.
INSTANTIATE_TEST_SUITE_P(ListSettings, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(0, 1, 7, 8, 12, 14,
                                                              OuterNamed("collocates of a whole word list")),
                                            ::testing::Values(7)));
// The concordance exports, with the host turning the selection within texts
// on or changing the count of headers cut: a run reads its texts and writes
// its notes by the selection it took and the headers it cut.
INSTANTIATE_TEST_SUITE_P(TextSelection, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(0, 1, 7, 8, 12, 14), ::testing::Values(8)));
// The exports that make, read or save word lists and indexes (a word list
// saved after it is made, one list per text, an index, its clusters, a
// moving window over it, the collocates of a whole word list), with the
// host changing the word-list index settings and the word-list settings: a
// run takes them once, as it starts, and what it saves carries them.
INSTANTIATE_TEST_SUITE_P(IndexSettings, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(OuterNamed("word list saved"),
                                                              OuterNamed("one word list per text"),
                                                              OuterNamed("index"), OuterNamed("clusters"),
                                                              OuterNamed("moving window"),
                                                              OuterNamed("collocates of a whole word list")),
                                            ::testing::Values(kIndexSettingsGroup)));
// The collocates of a whole word list in another language than the run's,
// with the host changing the favourite languages: the run reads the list's
// words with the settings of its language the favourites held as it
// started.
INSTANTIATE_TEST_SUITE_P(FavouriteLanguages, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(OuterNamed("collocates of a whole word list")),
                                            ::testing::Values(kFavouritesGroup)));
// The exports that save or plot (the lists per text, a concordance per
// search word as text and as results files, key words with their plots) and
// the saves of a word list, a concordance and key words as text, with the
// host changing the settings the lists are shown and saved with: a run and a
// save take them once, as they start.
INSTANTIATE_TEST_SUITE_P(DisplaySettings, HostYieldCallsTest,
                         ::testing::Combine(::testing::Values(1, 8, 11, 12, 15, 16, 17),
                                            ::testing::Values(kDisplayGroup)));
// A word list, a concordance and key words with their plots, each saved
// as a results file, made after a run of their kind that they free with
// yields as they start: the holders they make are made after the host's
// first calls, with the host changing the settings of the searches and the
// text settings, the display settings, the timeline's settings and the
// sort preferences of timelines and plots. Each holder reads what the run
// took, from its making on.
INSTANTIATE_TEST_SUITE_P(
    HoldersMadeAfterTheFirstYield, HostYieldCallsTest,
    ::testing::Combine(::testing::Values(OuterNamed("word list saved, made after another"),
                                         OuterNamed("concordance saved as a results file, "
                                                    "made after another"),
                                         OuterNamed("key words and their plots, made after "
                                                    "others")),
                       ::testing::Values(3, kDisplayGroup, kTimelineGroup)));

// A concordance and a count of hits after a count of hits stopped in its
// search, with the host changing the settings the run reads from the yields
// that free the lines the count left: the run takes them before it frees
// anything.
INSTANTIATE_TEST_SUITE_P(
    RunAfterAStoppedRun, HostYieldCallsTest,
    ::testing::Combine(::testing::Values(OuterNamed("concordance saved as a results file, "
                                                    "after a stopped count of hits"),
                                         OuterNamed("hits per search word, after a stopped count of hits")),
                       ::testing::Values(3)));

// The bytes of a file, a saved list's statistics without the runs' times.
std::string ListBytes(const std::u16string& name) {
  std::ifstream in(platform::ToUtf8(name), std::ios::binary);
  return WithoutRunTimes(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Clusters with their dispersion over the texts, through
// ComputeWordListClusters: the host setting the dispersion divisions from
// every yield of the run changes no row of the list it saves, which is the
// list of the divisions the run took as it started (two division counts
// give two different lists, so a list that mixes them, or follows the
// host's, differs from it).
TEST(ClustersOfOneSetting, DispersionDivisionsSetFromTheYieldReachTheNextRunOnly) {
  const cv_test::TempFolder folder("clusters_one_setting_test");
  const Files files{folder};
  WriteCaseFiles(folder, 0);
  if (HasFatalFailure()) return;
  InQuickHost("clusters_one_setting", folder, [&](Engine& e) {
    ClustersWithTheirDispersion(e);
    MakeRunInputs(e, files);
    if (HasFatalFailure()) return;
    const std::u16string list = files.Path("clusters.lst");
    auto clusters = [&](uint16_t divisions, const HostCall* call) {
      e.set_yield(nullptr, 0);
      e.set_divisions(divisions);
      ChooseInputs(e, files, 0);
      g_yield = CallingYield{};
      g_yield.e = &e;
      g_yield.files = &files;
      g_yield.call = call;
      g_yield.call_from = call ? 1 : 0;
      YieldFromHereOn(e);
      EXPECT_EQ(e.clusters(2, files.Path("idx/gen.tokens").c_str(), list.c_str()), -1);
      e.set_yield(nullptr, 0);
      return ListBytes(list);
    };
    const std::string of3 = clusters(3, nullptr), of7 = clusters(7, nullptr);
    ASSERT_GT(of3.size(), 1000u);
    ASSERT_NE(of3, of7) << "the dispersion divisions change no row";
    const HostCall to7{"SetWordListDispersionDivisions",
                       [](Engine& e, const Files&) {
                         e.set_divisions(7);
                         return int64_t{e.get_divisions()};
                       },
                       7, kEveryYield};
    EXPECT_EQ(clusters(3, &to7), of3) << "rows follow the divisions the host set from the yield";
    EXPECT_GT(g_yield.calls, 10);
    EXPECT_EQ(e.get_divisions(), 7) << "the host's setting is the store's after the run";
    e.lib.Close();
  });
}

// A list's run, then its save, as a host makes them (no yield method).
struct ListSave {
  const char* name;
  int32_t tool;
  std::function<int64_t(Engine&, const Files&)> run;
  std::function<int32_t(Engine&, const char16_t*, int32_t)> save;
};

std::vector<ListSave> ListSaves() {
  return {
      {"SaveWordList", 0, [](Engine& e, const Files&) { return int64_t{e.word_list(0, 0, u"")}; },
       [](Engine& e, const char16_t* name, int32_t format) { return e.save_list(name, format, nullptr); }},
      {"SaveConcordance", 1, [](Engine& e, const Files&) { return int64_t{e.concordance(0)}; },
       [](Engine& e, const char16_t* name, int32_t format) {
         return e.save_concordance(name, format, nullptr);
       }},
      {"SaveKeyWordList", 2,
       [](Engine& e, const Files& f) {
         return int64_t{
             e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str())};
       },
       [](Engine& e, const char16_t* name, int32_t format) {
         return e.save_keywords(name, format, nullptr);
       }},
  };
}

// What a run hands back: once a compute export returns, its lists are the
// host's and are shown and saved with the settings of the store, as a list
// made outside a run is. For each display setting (the group the host
// changes from its yield elsewhere, but the plot settings, which the plots
// are counted by and kept with) and each save export, in text and as a
// results file: a list made, then the setting changed, then saved, gives
// the file a list made and saved after the change gives, and that list
// saved again with the setting put back gives the first file. A setting
// that shows in a save makes that file differ from the one saved before the
// change; each save in text shows some.
TEST(WhatARunHandsBack, AListSavedAfterItsRunFollowsTheDisplaySettingsOfTheStore) {
  const cv_test::TempFolder folder("run_hands_back_test");
  const Files files{folder};
  WriteCaseFiles(folder, 0);
  if (HasFatalFailure()) return;
  const std::string settings = folder.File("settings");
  cv_test::InChildHost("run_hands_back", {.tool = "16", .settings = settings}, [&] {
    Engine e;
    ASSERT_TRUE(e.lib.ok() && e.store.ok());
    e.setup(77, nullptr, 0);
    MakeRunInputs(e, files);
    if (HasFatalFailure()) return;
    const DisplayKept defaults = DisplayKept::Of(e);
    const std::vector<HostCall> setters = DisplayCalls();
    for (const ListSave& kind : ListSaves()) {
      for (const int32_t format : {0, 4}) {
        const std::u16string name = files.Path(format == 0 ? "saved.txt" : "saved.res");
        auto saved = [&]() {
          EXPECT_EQ(kind.save(e, name.c_str(), format), -1);
          return ListBytes(name);
        };
        auto made = [&]() {
          ChooseInputs(e, files, kind.tool);
          EXPECT_NE(kind.run(e, files), 0) << "the run fails";
        };
        int shown = 0;
        for (const HostCall& setter : setters) {
          if (setter.name == std::string("SetPlotSettings")) continue;
          SCOPED_TRACE(std::string(kind.name) + " format " + std::to_string(format) + " after " +
                       setter.name);
          defaults.PutBack(e);
          made();
          const std::string before = saved();
          made();
          setter.call(e, files);
          const std::string after = saved();
          made();
          const std::string made_after = saved();
          ASSERT_FALSE(made_after.empty());
          EXPECT_EQ(after, made_after) << "the list saved after its run keeps the run's settings";
          if (made_after != before) ++shown;
          // The same list saved again once the setting is put back: the
          // save reads the store as it starts, not what the save before or
          // the run read.
          defaults.PutBack(e);
          EXPECT_EQ(saved(), before) << "the save keeps the settings of an earlier save or of the run";
          e.free_everything();
        }
        if (format == 0) {
          EXPECT_GT(shown, 0) << kind.name << ": no display setting shows in the text";
        }
      }
    }
    defaults.PutBack(e);
    e.lib.Close();
  });
}

// The tool the host chooses from its yield during a run: the run goes on
// for its own tool, and the host's becomes the current tool when it
// returns, so that the next run reads that tool's chosen texts.
int32_t g_tool_chosen = -1;
void ChoosingATool(intptr_t) {
  if (g_tool_chosen >= 0) g_tool_chosen = g_yield.e->set_tool(3) == 3 ? 3 : -2;
}

TEST(WhatARunHandsBack, AToolChosenDuringARunIsTheCurrentToolWhenItEnds) {
  const cv_test::TempFolder folder("tool_chosen_test");
  const Files files{folder};
  WriteCaseFiles(folder, 0);
  if (HasFatalFailure()) return;
  const std::string settings = folder.File("settings");
  cv_test::InChildHost("tool_chosen", {.tool = "16", .settings = settings}, [&] {
    Engine e;
    ASSERT_TRUE(e.lib.ok() && e.store.ok());
    e.setup(77, nullptr, 0);
    // Tool 3's text: eight words, "light" twice.
    e.set_tool(3);
    e.free_files();
    ASSERT_EQ(e.add_file(files.Path("texts/extra.txt").c_str()), -1);
    // The word list of tool 0's texts, alone.
    ChooseInputs(e, files, 0);
    ASSERT_EQ(e.word_list(0, 0, u""), -1);
    const int32_t tool0_rows = e.wordlist_count();
    ASSERT_GT(tool0_rows, 8);
    ASSERT_EQ(e.set_tool(255), 0) << "a tool out of range changes nothing";
    g_yield = CallingYield{};
    g_yield.e = &e;
    g_tool_chosen = 0;
    e.set_yield(reinterpret_cast<void*>(&ChoosingATool), 0);
    ASSERT_EQ(e.word_list(0, 0, u""), -1);
    e.set_yield(nullptr, 0);
    ASSERT_EQ(g_tool_chosen, 3) << "the host's choice during the run answers otherwise";
    EXPECT_EQ(e.wordlist_count(), tool0_rows) << "the run read another tool's texts";
    EXPECT_EQ(e.set_tool(255), 3) << "the tool chosen during the run is not the current tool after it";
    g_tool_chosen = -1;
    ASSERT_EQ(e.word_list(0, 0, u""), -1);
    EXPECT_EQ(e.wordlist_count(), 8) << "the next run does not read tool 3's texts";
    e.lib.Close();
  });
}

// What a run gives, by name: a word list's frequencies, each key-word
// plot's count of the words of its text, a concordance's count of
// collocates.
using RunGave = std::map<std::u16string, int64_t>;

// A setting a run takes from the store as it starts, and a run that shows
// it: what the run gives with the setting is worked out here from what it
// gives without (`with_it`), not by the engine.
struct TakenSetting {
  const char* name;
  int32_t tool;
  std::function<void(Engine&)> set;
  std::function<RunGave(Engine&, const Files&)> run;
  std::function<RunGave(const RunGave& without, const Files&)> with_it;
};

// A paragraph marker whose text is "God": it ends the word before it and is
// no word itself.
void MarkGod(Engine& e) {
  keelbox::TTextsett_rec32 t{};
  e.get_text(&t);
  keelbox::TStandardTextMarker& m = t.std_markers.markers[2];
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.text, u"God", 3 * sizeof(char16_t));
  e.set_text(&t);
}

// How many times a file of the test holds `word`.
int64_t TimesIn(const Files& files, const std::string& name, const std::string& word) {
  std::ifstream in(files.f.File(name), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int64_t times = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++times;
  return times;
}

std::vector<TakenSetting> TakenSettings() {
  return {
      // A marker set between two word lists: the second list reads its
      // texts with it (no GOD, every other word as before).
      {"a text marker for a word list", 0, MarkGod,
       [](Engine& e, const Files&) {
         EXPECT_EQ(e.word_list(0, 0, u""), -1);
         RunGave rows;
         for (int32_t i = 0; i < e.wordlist_count(); ++i) {
           cv::WordListDetailsRec r{};
           e.wordlist_row(&r, i, 0);
           rows[r.word] = r.freq;
         }
         return rows;
       },
       [](const RunGave& without, const Files&) {
         RunGave with = without;
         with.erase(u"GOD");
         return with;
       }},
      // The key words' plots read their text (the study list's) with the
      // markers: "God" is not counted among its words, and the key word GOD
      // is found nowhere (no plot).
      {"a text marker for the key-word plots", 2, MarkGod,
       [](Engine& e, const Files& f) {
         EXPECT_NE(e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(), f.Path("lists/rest.lst").c_str()), 0u);
         EXPECT_EQ(e.save_keywords(f.Out("k.kws").c_str(), 4, nullptr), -1);
         cv::T_WholeKeywordsHolder back(nullptr, nullptr, nullptr, nullptr);
         EXPECT_TRUE(back.ReadWholeFromFile(f.Out("k.kws"), kKeyWordTool).read_ok);
         RunGave words;
         if (back.Plots())
           for (int32_t i = 0; i < back.Plots()->EntryCount(); ++i)
             words[back.Plots()->Row(i)->data.w] = back.Plots()->Row(i)->data.words_in_file;
         return words;
       },
       [](const RunGave& without, const Files& f) {
         RunGave with = without;
         with.erase(u"GOD");
         for (auto& [word, words] : with) words -= TimesIn(f, "lists/gen1.txt", "God");
         return with;
       }},
      // Fast minimal processing: a concordance makes no collocates.
      {"fast minimal processing for a concordance", 1, [](Engine& e) { e.set_fast(1, kConcordanceTool); },
       [](Engine& e, const Files&) {
         EXPECT_NE(e.concordance(0), 0);
         return RunGave{{u"collocates", e.collocate_count()}};
       },
       [](const RunGave&, const Files&) {
         return RunGave{{u"collocates", 0}};
       }},
  };
}

// For each setting a run takes: a run, the setting changed, a run (the
// second gives what the setting gives), the setting put back, a run (it
// gives what the first gave).
TEST(WhatARunHandsBack, ARunAfterAnotherCountsByTheSettingsOfTheStore) {
  const cv_test::TempFolder folder("run_takes_settings_test");
  const Files files{folder};
  WriteCaseFiles(folder, 0);
  if (HasFatalFailure()) return;
  InQuickHost("run_takes_settings", folder, [&](Engine& e) {
    MakeRunInputs(e, files);
    if (HasFatalFailure()) return;
    fs::create_directories(folder.File("out"));
    const SearchSettings defaults = SearchSettings::Of(e);
    for (const TakenSetting& setting : TakenSettings()) {
      SCOPED_TRACE(setting.name);
      ChooseInputs(e, files, setting.tool);
      const RunGave without = setting.run(e, files);
      const RunGave with = setting.with_it(without, files);
      ASSERT_FALSE(without.empty());
      ASSERT_NE(without, with) << "the setting shows in nothing the run gives";
      setting.set(e);
      EXPECT_EQ(setting.run(e, files), with) << "the run after the change";
      defaults.PutBack(e);
      EXPECT_EQ(setting.run(e, files), without) << "the run after the setting was put back";
      e.free_everything();
    }
    e.lib.Close();
  });
}

// What a compute or save export may read of the settings store after its
// first yield: the shell's window, which its progress notices go to. (What
// it writes there, the count of headers cut it adds to, the index settings
// an opened index sets, the progress shown, is no read of a setting.)
const std::set<std::string> kStoreReadInRuns = {"GetShellWnd"};

// The saves of each kind of list as XML and as a spreadsheet (formats 1
// and 2), the run made before with no yield method: the host's calls come
// from the save's yields.
std::vector<Outer> SavesInOtherFormats() {
  std::vector<Outer> saves;
  const char* names[3][2] = {{"word list saved as XML", "word list saved as a spreadsheet"},
                             {"concordance saved as XML", "concordance saved as a spreadsheet"},
                             {"key words saved as XML", "key words saved as a spreadsheet"}};
  for (int32_t format : {1, 2}) {
    const std::string file = format == 1 ? "list.xml" : "list.xlsx";
    saves.push_back({names[0][format - 1], 0, [format, file](Engine& e, const Files& f) {
                       e.set_yield(nullptr, 0);
                       const int64_t made = e.word_list(0, 0, u"");
                       YieldFromHereOn(e);
                       return made * 2 + e.save_list(f.Out(file).c_str(), format, nullptr);
                     }});
    saves.push_back({names[1][format - 1], 1, [format, file](Engine& e, const Files& f) {
                       e.set_yield(nullptr, 0);
                       const int64_t made = e.concordance(0);
                       YieldFromHereOn(e);
                       return made * 2 + e.save_concordance(f.Out(file).c_str(), format, nullptr);
                     }});
    saves.push_back({names[2][format - 1], 2, [format, file](Engine& e, const Files& f) {
                       e.set_yield(nullptr, 0);
                       const int64_t made = e.key_words(0, 0, f.Path("lists/gen1.lst").c_str(),
                                                        f.Path("lists/rest.lst").c_str());
                       YieldFromHereOn(e);
                       return made * 2 + e.save_keywords(f.Out(file).c_str(), format, nullptr);
                     }});
  }
  return saves;
}

// Every compute export and every save, in each format but RTF.
std::vector<Outer> AuditedRuns() {
  std::vector<Outer> runs = Outers();
  for (Outer& save : SavesInOtherFormats()) runs.push_back(std::move(save));
  return runs;
}

// The audit of the store's reads: every compute and save export, run with
// the store's check on and a host that reads and sets a setting from every
// yield, reads nothing of the store after its first yield but what it
// takes when it starts. A case fails by the name of its export and the
// accessors it read late.
class RunSettingsTest : public ::testing::TestWithParam<int> {};

TEST_P(RunSettingsTest, NoSettingIsReadFromTheStoreAfterTheRunsFirstYield) {
  const Outer outer = AuditedRuns()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(outer.name);
  const cv_test::TempFolder folder("run_settings_test");
  const Files files{folder};
  WriteCaseFiles(folder, 0);
  if (HasFatalFailure()) return;
  InQuickHost("run_settings", folder, [&](Engine& e) {
    ClustersWithTheirDispersion(e);
    MakeRunInputs(e, files);
    if (HasFatalFailure()) return;
    ChooseInputs(e, files, outer.tool);
    fs::create_directories(folder.File("out"));
    // The host's own reads and sets (a setting a run counts by) are not
    // the run's.
    const HostCall host{"SetWordListDispersionDivisions",
                        [](Engine& e, const Files&) {
                          e.set_divisions(e.get_divisions() == 3 ? 4 : 3);
                          return int64_t{0};
                        },
                        0, kEveryYield};
    g_yield = CallingYield{};
    g_yield.e = &e;
    g_yield.files = &files;
    g_yield.call = &host;
    g_yield.call_from = 1;
    YieldFromHereOn(e);
    rt::SetStoreAccessCheck(true);
    const int64_t answer = outer.run(e, files);
    std::vector<std::string> late = rt::TakeStoreAccessesNoted();
    rt::SetStoreAccessCheck(false);
    e.set_yield(nullptr, 0);
    EXPECT_NE(answer, 0) << "the run fails";
    ASSERT_GT(g_yield.calls, 0) << "the host was never called";
    std::erase_if(late, [](const std::string& name) { return kStoreReadInRuns.count(name) > 0; });
    std::string names;
    for (const std::string& name : late) names += " " + name;
    EXPECT_TRUE(late.empty()) << "read from the store after the run's first yield:" << names;
    e.lib.Close();
  });
}

std::string OuterTestName(const ::testing::TestParamInfo<int>& info) {
  std::string name = AuditedRuns()[static_cast<size_t>(info.param)].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryComputeAndSaveExport, RunSettingsTest,
                         ::testing::Range(0, static_cast<int>(AuditedRuns().size())), OuterTestName);

// The audit above finds a late read: inside a settings run, a getter of the
// store read after the run's first call of the host's yield method is noted
// by its name, and one read before that call, from the host's yield method
// or after the run is not. An audit that noted nothing would pass every
// row above.
TEST(RunSettingsAudit, NotesAGetterReadAfterTheRunsFirstHostCallAlone) {
  const cv_test::TempFolder folder("run_settings_audit_test");
  const Files files{folder};
  fs::create_directories(folder.File("settings"));
  InQuickHost("run_settings_audit", folder, [&](Engine& e) {
    const HostCall host{"GetRandomising",
                        [](Engine& e, const Files&) { return int64_t{e.get_randomising()}; }, 0, kEveryYield};
    g_yield = CallingYield{};
    g_yield.e = &e;
    g_yield.files = &files;
    g_yield.call = &host;
    g_yield.call_from = 1;
    YieldFromHereOn(e);
    rt::SetStoreAccessCheck(true);
    {
      const rt::TSettingsRunScope run;
      e.get_divisions();
      rt::MyYieldProcess();
      e.get_range();
      rt::MyYieldProcess();
    }
    e.get_line_cut();
    const std::vector<std::string> noted = rt::TakeStoreAccessesNoted();
    rt::SetStoreAccessCheck(false);
    e.set_yield(nullptr, 0);
    EXPECT_EQ(g_yield.calls, 2) << "the host's yield method was not called at each yield";
    EXPECT_EQ(noted, std::vector<std::string>{"GetRandomRange"});
    e.lib.Close();
  });
}

// The chosen-texts files under the engine's temporary folder (the child's
// TMPDIR), each with its bytes.
std::map<std::string, std::string> ChosenTextsFilesWritten() {
  std::map<std::string, std::string> files;
  const char* root = std::getenv("TMPDIR");
  if (!root) return files;
  std::error_code ec;
  for (const auto& f : fs::recursive_directory_iterator(root, ec)) {
    const std::string name = f.path().filename().string();
    if (!f.is_regular_file() || !name.ends_with(".chosen_texts")) continue;
    std::ifstream in(f.path(), std::ios::binary);
    files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void RemoveChosenTextsFiles() {
  const char* root = std::getenv("TMPDIR");
  std::error_code ec;
  std::vector<fs::path> found;
  if (root)
    for (const auto& f : fs::recursive_directory_iterator(root, ec))
      if (f.path().filename().string().ends_with(".chosen_texts")) found.push_back(f.path());
  for (const fs::path& f : found) fs::remove(f, ec);
}

// The chosen texts a run hands to the shell as it ends (a chosen-texts file
// in the engine's temporary folder) are the run's own, whatever the host
// frees or adds meanwhile from its yield: the file holds the bytes a run
// without the calls writes.
TEST(HostYieldCallsHandOver, TheChosenTextsARunHandsOverAreItsOwn) {
  const cv_test::TempFolder folder("host_yield_hand_over_test");
  const Files files{folder};
  std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  ASSERT_GT(lines.size(), 12u);
  for (size_t t = 0; t < 3; ++t) {
    std::string text;
    for (size_t i = t * 4; i < (t + 1) * 4; ++i) text += lines[i];
    folder.Write("texts/gen" + std::to_string(t) + ".txt", text);
  }
  folder.Write("texts/extra.txt", "Let there be light and the light was good\n");
  fs::create_directories(folder.File("settings"));
  InQuickHost("host_yield_hand_over", folder, [&](Engine& e) {
    const std::vector<HostCall> frees = HostCalls(0), inputs = HostCalls(1);
    const std::vector<const HostCall*> calls = {&frees[3], &frees[4], &inputs[2]};
    for (const Outer& outer : Outers()) {
      const std::string name = outer.name;
      if (name != "word list" && name != "one word list per text" && name != "concordance" &&
          name != "one concordance per search word")
        continue;
      SCOPED_TRACE(name);
      auto run = [&](const HostCall* call, int64_t call_from) {
        e.set_yield(nullptr, 0);
        e.free_everything();
        ChooseInputs(e, files, outer.tool);
        fs::remove_all(folder.File("out"));
        fs::create_directories(folder.File("out"));
        RemoveChosenTextsFiles();
        g_yield = CallingYield{};
        g_yield.e = &e;
        g_yield.files = &files;
        g_yield.call = call;
        g_yield.call_from = call_from;
        e.set_yield(reinterpret_cast<void*>(&CallingFromOneYieldOn), 0);
        const int64_t answer = outer.run(e, files);
        e.set_yield(nullptr, 0);
        return answer;
      };
      ASSERT_NE(run(nullptr, 0), 0);
      const int64_t all = g_yield.yields;
      const std::map<std::string, std::string> alone = ChosenTextsFilesWritten();
      ASSERT_FALSE(alone.empty()) << "the run handed no chosen texts over";
      for (const HostCall* call : calls)
        for (const int64_t n : {int64_t{1}, all / 2, all - 1}) {
          SCOPED_TRACE(std::string(call->name) + " from yield " + std::to_string(n) + " of " +
                       std::to_string(all));
          ASSERT_NE(run(call, n), 0);
          ASSERT_GT(g_yield.calls, 0) << "the host's call was not made";
          EXPECT_EQ(ChosenTextsFilesWritten(), alone);
          if (HasFailure()) return;
        }
    }
    e.lib.Close();
  });
}

}  // namespace
