// The engine's exports. Each one runs under the export guard: no exception
// reaches the host, it is logged and kept as the last error, and the export
// answers its failure value.
#include "include/cv_general_api.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/api/api_state.h"
#include "engine/api/collocates_api.h"
#include "engine/api/concordance_api.h"
#include "engine/api/inifile_u.h"
#include "engine/api/keywords_api.h"
#include "engine/api/run_record.h"
#include "engine/api/wordlist_api.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace {

using cv::TApiState;

constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;

int32_t Bool32(bool b) { return b ? kTrue : kFalse; }
rt::TOrRefused<int32_t> Bool32(const rt::TDone& done) {
  if (done.Refused()) return done.Refusal();
  return Bool32(done.Value());
}

// Runs `body` on the engine's state under the export guard; `fail` when the
// library is not started, anything was thrown or the body refused the call
// (answering a TRefusal, which the guard writes in the log). Not noexcept,
// as the guard is not: the unwind that ends a thread passes through.
template <typename R, typename F>
R Guarded(const char* where, R fail, F body) {
  return rt::GuardedExport(where, fail, [&]() -> rt::TOrRefused<R> {
    TApiState* s = cv::ApiState();
    if (!s) return fail;
    return body(*s);
  });
}

// A body may answer an optional TRefusal, which the guard writes.
template <typename F>
void GuardedVoid(const char* where, F body) {
  using R = decltype(body(std::declval<TApiState&>()));
  rt::GuardedExportVoid(where, [&]() -> R {
    TApiState* s = cv::ApiState();
    if (!s) return R();
    return body(*s);
  });
}

// The same for the exports that do not need the engine's state.
template <typename R, typename F>
R Stateless(const char* where, R fail, F body) {
  return rt::GuardedExport(where, fail, body);
}

template <typename F>
void StatelessVoid(const char* where, F body) {
  rt::GuardedExportVoid(where, body);
}

std::u16string Text(const char16_t* p) { return platform::U16FromPtr(p); }

// A compute export: refused as busy while a run is in progress (asked for
// from a run's yield); else one run for the stop state, in which a tool the
// host chooses waits for the run's end. `body` fills the run's record first
// (which then frees what a stopped run left) and runs on it alone.
template <typename R, typename F>
R ComputeExport(const char* where, R fail, F body) {
  return Guarded(where, fail, [&](TApiState& s) -> rt::TOrRefused<R> {
    if (auto busy = cv::BusyRefusal()) return *busy;
    const rt::TComputeRunScope run;
    const rt::TSettingsRunScope settings_run;
    const cv::TToolChosenDuringRun tool(s);
    return body(s);
  });
}

// A save export: refused as busy while a run is in progress; the holders it
// saves show their lists with the display settings as the save found them.
template <typename F>
int32_t SaveExport(const char* where, F body) {
  return Guarded(where, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    if (auto busy = cv::BusyRefusal()) return *busy;
    const rt::TSettingsRunScope settings_run;
    cv::TakeSettingsForSave(s);
    return Bool32(body(s));
  });
}

// A compute run that ends by an exception (memory running out among others),
// in its run or while its record is taken, frees its holder, as a run that
// answers false does, so that nothing half-made can be saved or read
// afterwards. The exception goes on to the export guard.
template <typename F>
auto FreedOnFailure(TApiState& s, void (*free_holder)(TApiState&, cv::TCountsOnFree), F run)
    -> decltype(run()) {
  try {
    return run();
  } catch (...) {
    free_holder(s, cv::TCountsOnFree::Cleared);
    throw;
  }
}

// The folder of the suite's settings file: CORVANTIS_SETTINGS_FOLDER when it
// names an absolute path, else the host program's folder.
std::string SettingsFolder() {
  std::string env = platform::EnvironmentValue("CORVANTIS_SETTINGS_FOLDER");
  if (!env.empty() && env[0] == '/') return env;
  return platform::ProgramFolder();
}

std::u16string WithoutTrailingSlash(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Setup

CV_API void ReadSettingsAndSetupWindowMessaging(uint32_t shell_window, void* yield_code,
                                                intptr_t yield_data) {
  GuardedVoid(__func__, [&](TApiState& s) {
    rt::set_global_own_HWnd(1);
    SetShellWnd(shell_window);
    SetProcessMessages(yield_code, yield_data);
    std::string folder = SettingsFolder();
    if (folder.empty()) folder = platform::SuiteDocumentsFolder();
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    const std::u16string name = platform::FromUtf8(
        platform::ChangeFileExt(platform::ToUtf8(rt::GetShortToolFilename(rt::kShellTool)), ".ini"));
    std::u16string path = platform::FromUtf8(folder) + name;
    cv::TIniReadOptions options;
    options.state = &s.ini_unit;
    cv::ReadOrWriteIniSettings(path, true, options);
  });
}

CV_API int32_t SetCurrentTool(int32_t tool) {
  // The tool the host sees: during a run (from its yield) the host's choice
  // waits for the run's end.
  const auto host_tool = []() -> int32_t {
    const TApiState* s = cv::ApiState();
    return s && rt::InComputeRun() ? cv::HostTool(*s) : rt::current_tool_var();
  };
  return Stateless(__func__, host_tool(), [&]() -> rt::TOrRefused<int32_t> {
    const uint8_t t = static_cast<uint8_t>(tool & 0xFF);
    // The chosen-texts table has 18 slots: other numbers are refused, the
    // tool left as it is.
    if (t >= rt::kToolCount) return rt::TRefusal("tool", t, "not 0 to 17");
    TApiState* s = cv::ApiState();
    if (s && rt::InComputeRun())
      s->tool_chosen_in_run = t;
    else
      rt::set_current_tool_var(t);
    return host_tool();
  });
}

CV_API void SetProcessMessages(void* code, intptr_t data) {
  StatelessVoid(__func__, [&] { rt::SetYieldProcess(reinterpret_cast<rt::YieldProc>(code), data); });
}

CV_API void SetProgressShowProc(void* code, intptr_t data) {
  GuardedVoid(__func__, [&](TApiState& s) { s.global_progress_show_proc = {code, data}; });
}

CV_API void SetProgressBarPositionProc(void* code, intptr_t data) {
  GuardedVoid(__func__, [&](TApiState& s) { s.global_progress_bar_proc = {code, data}; });
}

CV_API void StopProcessing() {
  StatelessVoid(__func__, [] { rt::set_global_panic_state(2); });
}

// ---------------------------------------------------------------------------
// Chosen texts

CV_API int32_t AddAFileToProcess(const char16_t* filename) {
  return Guarded(__func__, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    const std::u16string name = Text(filename);
    if (auto refused = rt::FileToReadRefusal("file name", name)) return *refused;
    platform::FileInfo info;
    if (!platform::GetFileInfo(platform::ToUtf8(name), info))
      return rt::TRefusal("file name", name, "no such file, or a name too long");
    cv::TCVFileDetails* files = cv::ChosenFilesToChange(s);
    if (!files) return rt::TRefusal("current tool", rt::current_tool_var(), "no chosen texts");
    const size_t slash = name.find_last_of(u'/');
    const std::u16string path =
        slash == std::u16string::npos ? u"" : WithoutTrailingSlash(name.substr(0, slash + 1));
    cv::TChosenFile_BaseRec d;
    d.folder_index = files->GetFolderIndex(path);
    d.zip_entry = -1;
    d.word_count = -1;
    d.last_write_time = info.modified;
    d.size = info.size;
    d.short_name = slash == std::u16string::npos ? name : name.substr(slash + 1);
    if (files->FileIndex(d.size, path, d.short_name) >= 0)
      return rt::TRefusal("file name", name, "chosen already");
    // The chosen texts turn away the files of an index, saved lists and the
    // like: an extension longer than three letters other than .html.
    if (!files->AddIfNotInAlready(d, path))
      return rt::TRefusal("file name", name, "not a text: its extension is not taken");
    return kTrue;
  });
}

CV_API void AddAllFiles(const char16_t* path_and_mask, const char16_t* excluded_folders,
                        int32_t include_subfolders) {
  GuardedVoid(__func__, [&](TApiState&) -> std::optional<rt::TRefusal> {
    const std::u16string given = Text(path_and_mask);
    // No folder and no mask: nothing to walk (the current folder would be
    // walked whole, under names relative to it).
    if (given.empty()) return rt::TRefusal("path and mask", given, "empty");
    const size_t slash = given.find_last_of(u'/');
    const std::u16string start =
        slash == std::u16string::npos ? u"." : given.substr(0, slash == 0 ? 1 : slash);
    if (!platform::DirectoryExists(platform::ToUtf8(start)))
      return rt::TRefusal("path and mask", given, "no such folder");
    const std::u16string mask = slash == std::u16string::npos ? given : given.substr(slash + 1);
    // Excluded folders: full paths or folder names, separated by ';'.
    std::vector<std::u16string> excluded;
    const std::u16string ex = Text(excluded_folders);
    for (size_t i = 0; i <= ex.size();) {
      size_t e = ex.find(u';', i);
      if (e == std::u16string::npos) e = ex.size();
      std::u16string item = WithoutTrailingSlash(ex.substr(i, e - i));
      if (!item.empty()) excluded.push_back(item);
      i = e + 1;
    }
    auto is_excluded = [&](const std::u16string& folder) {
      const std::u16string leaf = folder.substr(folder.find_last_of(u'/') + 1);
      for (const auto& x : excluded)
        if (x == folder || x == leaf) return true;
      return false;
    };
    const bool subfolders = (include_subfolders & 0xFFFF) != 0;
    // A walk of its own starts with the stop state cleared and ends at a
    // stop. One the host calls from its yield method while a compute run is
    // in progress acts on the host's side alone: the stop state is the
    // run's, neither cleared nor read here.
    const bool own_run = !rt::InComputeRun();
    if (own_run) rt::ClearStopStateAtRunStart();
    auto stopped = [own_run] { return own_run && rt::StopRequested(); };
    const std::vector<std::u16string> masks = platform::SplitMasks(mask.empty() ? u"*" : mask);
    platform::WalkFolderTree(
        platform::ToUtf8(WithoutTrailingSlash(start)), subfolders,
        [&](const std::string& folder_u8, const std::vector<platform::FolderEntry>& entries) {
          const std::u16string folder = platform::FromUtf8(folder_u8);
          for (const auto& e : entries) {
            if (e.is_directory) continue;
            const std::u16string name = platform::FromUtf8(e.name);
            if (!platform::MatchesAnyMask(name, masks)) continue;
            rt::MyYieldProcess();
            if (stopped()) return false;
            AddAFileToProcess(((folder == u"/" ? folder : folder + u"/") + name).c_str());
          }
          return true;
        },
        [&](const std::string& folder) { return !is_excluded(platform::FromUtf8(folder)); }, stopped);
    return std::nullopt;
  });
}

CV_API int32_t GetFilesToProcessCount() {
  return Guarded(__func__, 0, [](TApiState& s) {
    cv::TCVFileDetails* files = cv::CurrentChosenFiles(s, false);
    return files ? files->FileCount() : 0;
  });
}

CV_API const char16_t* GetAFileToProcess(int32_t index) {
  return Guarded<const char16_t*>(__func__, nullptr, [&](TApiState& s) -> const char16_t* {
    cv::TCVFileDetails* files = cv::CurrentChosenFiles(s, false);
    if (!files) return nullptr;
    // An index outside the list gives an empty name.
    const std::u16string name = files->FullFilename(index);
    cv::SetApiName(s.global_API_rec.temp_filename, name.c_str(), name.size());
    return s.global_API_rec.temp_filename;
  });
}

CV_API int32_t FreeFilesToProcess() {
  return Guarded(__func__, kFalse, [](TApiState& s) {
    cv::FreeTagHandlers(s);
    cv::FreeChosenFiles(s, cv::HostTool(s));
    return kTrue;
  });
}

// ---------------------------------------------------------------------------
// Search words

CV_API int32_t SetupSearchWords(int32_t list_index) {
  return Guarded(__func__, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    const uint8_t i = static_cast<uint8_t>(list_index & 0xFF);
    if (i > 3) return rt::TRefusal("list", list_index, "not 0 to 3");
    cv::SetUpSearchWordItems(s, i);
    // A list set up again searches all its words (a batch of concordances
    // leaves it limited to its last word).
    if (s.global_search_word_lists[i]) s.global_search_word_lists[i]->SetProcess1SpecificNumber(-1);
    return kTrue;
  });
}

CV_API int32_t AddASearchWord(const char16_t* word, int32_t list_index) {
  return Guarded(__func__, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    const uint8_t i = static_cast<uint8_t>(list_index & 0xFF);
    // Nothing can be added to a list that does not exist.
    if (i > 3) return rt::TRefusal("list", list_index, "not 0 to 3");
    if (!s.global_search_word_lists[i]) return rt::TRefusal("list", list_index, "not set up");
    const std::u16string text = Text(word);
    if (text.empty()) return rt::TRefusal("word", text, "empty");
    if (s.global_search_word_lists[i]->AddedSearchWords(text).empty())
      return rt::TRefusal("word", text, "no search word added: none in it, or each one there already");
    return kTrue;
  });
}

CV_API int32_t ClearSearchWords(int32_t list_index) {
  return Guarded(__func__, kFalse, [&](TApiState& s) {
    const uint8_t i = static_cast<uint8_t>(list_index & 0xFF);
    if (i <= 3 && s.global_search_word_lists[i]) {
      s.global_search_word_lists[i]->Clear();
      s.global_search_word_lists[i]->SetProcess1SpecificNumber(-1);
    }
    return kTrue;
  });
}

CV_API int32_t LoadSearchWordsFromFile(const char16_t* filename, int32_t load_option) {
  return Guarded(__func__, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    const std::u16string name = Text(filename);
    if (!s.global_search_word_lists[0]) return rt::TRefusal("search words not set up");
    if (auto refused = rt::FileToReadRefusal("file name", name)) return *refused;
    if (!s.global_search_word_lists[0]->LoadFromFile(name, load_option))
      return rt::TRefusal("file name", name, "no search word read");
    return kTrue;
  });
}

// ---------------------------------------------------------------------------
// Computations. Each is one run for the stop state (see TComputeRunScope).

CV_API int32_t ComputeWordList(int32_t one_list_per_text, int32_t save_format, const char16_t* folder) {
  return ComputeExport(__func__, kFalse, [&](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] { return cv::TakenRunRecord(s, false); });
    return Bool32(FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] {
      return cv::ComputeWordListOf(s, run, (one_list_per_text & 0xFFFF) != 0,
                                   static_cast<uint8_t>(save_format & 0xFF), Text(folder), nullptr);
    }));
  });
}
CV_API int32_t ComputeWordListIndex(const char16_t* index_file) {
  return ComputeExport(__func__, kFalse, [&](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] { return cv::TakenRunRecord(s, false); });
    return Bool32(FreedOnFailure(s, cv::FreedWholeWordlistHolder,
                                 [&] { return cv::ComputeWordListIndexOf(s, run, Text(index_file)); }));
  });
}
CV_API int32_t ComputeWordListClusters(int32_t cluster_size, const char16_t* index_file,
                                       const char16_t* output_file) {
  return ComputeExport(__func__, kFalse, [&](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] { return cv::TakenRunRecord(s, false); });
    return Bool32(FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] {
      return cv::ComputeWordListClustersOf(s, run, cluster_size, Text(index_file), Text(output_file));
    }));
  });
}
CV_API int32_t ComputeAndSaveIndexMovingWindow(const char16_t* index_file) {
  return ComputeExport(__func__, kFalse, [&](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] { return cv::TakenRunRecord(s, false); });
    return Bool32(FreedOnFailure(s, cv::FreedWholeWordlistHolder, [&] {
      return cv::ComputeAndSaveIndexMovingWindowOf(s, run, Text(index_file));
    }));
  });
}
CV_API int32_t ComputeAndSaveCollocatesForWholeWordList(int32_t* counts, const char16_t* save_folder,
                                                        const char16_t* wordlist_file) {
  if (counts) counts[0] = counts[1] = 0;
  return ComputeExport(__func__, kFalse, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] { return cv::TakenRunRecord(s, false); });
    // The run answers false in any case; its concordance is freed when it throws.
    std::optional<rt::TRefusal> refused;
    try {
      refused = cv::ComputeAndSaveCollocatesForWholeWordListOf(s, run, counts, Text(save_folder),
                                                               Text(wordlist_file));
    } catch (...) {
      cv::FreedWholeConcordHolder(s);
      throw;
    }
    return rt::TOrRefused<int32_t>(std::move(refused), kFalse);
  });
}
CV_API uint32_t ComputeKeyWords(int32_t, int32_t, const char16_t* study_file,
                                const char16_t* reference_file) {
  return ComputeExport(__func__, uint32_t{0}, [&](TApiState& s) -> rt::TOrRefused<uint32_t> {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeKeywordsHolder, [&] { return cv::TakenRunRecord(s, false); });
    const rt::TDone done = FreedOnFailure(s, cv::FreedWholeKeywordsHolder, [&] {
      return cv::ComputeKeyWordsOf(s, run, Text(study_file), Text(reference_file));
    });
    if (done.Refused()) return done.Refusal();
    return done.Value() ? uint32_t{0xFFFF} : uint32_t{0};
  });
}
CV_API int32_t ComputeConcordance(int32_t) {
  return ComputeExport(__func__, kFalse, [](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] { return cv::ConcordanceRunRecord(s); });
    return Bool32(
        FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] { return cv::ComputeConcordanceOf(s, run); }));
  });
}
CV_API int32_t ComputeConcordances(int32_t, const char16_t* folder, int32_t save_format, void* rich_edit) {
  return ComputeExport(__func__, kFalse, [&](TApiState& s) {
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] { return cv::ConcordanceRunRecord(s); });
    return Bool32(FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] {
      return cv::ComputeConcordancesOf(s, run, Text(folder), static_cast<uint8_t>(save_format & 0xFF),
                                       rich_edit);
    }));
  });
}
CV_API int32_t ComputeConcordanceHits(const char16_t* report_file, int32_t limit, int32_t example_lines,
                                      int32_t per_search_word) {
  return ComputeExport(__func__, 0, [&](TApiState& s) -> rt::TOrRefused<int32_t> {
    // The hits are counted over the current tool's chosen texts.
    const cv::TRunRecord run =
        FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] { return cv::TakenRunRecord(s, true); });
    return FreedOnFailure(s, cv::FreedWholeConcordHolder, [&] {
      return cv::ComputeConcordanceHitsOf(s, run, Text(report_file), limit, example_lines,
                                          (per_search_word & 0xFFFF) != 0);
    });
  });
}

// ---------------------------------------------------------------------------
// Counts

CV_API int32_t GetWordlistCount() {
  return Guarded(__func__, 0, [](TApiState& s) { return s.global_API_rec.wordlist_count; });
}
CV_API int32_t GetKeyWordlistCount() {
  return Guarded(__func__, 0, [](TApiState& s) { return s.global_API_rec.keywordlist_count; });
}
CV_API int32_t GetCollocateCount() {
  return Guarded(__func__, 0, [](TApiState& s) { return s.global_API_rec.collocate_count; });
}
CV_API int32_t GetConcordanceCount() {
  return Guarded(__func__, 0, [](TApiState& s) { return s.global_API_rec.concordance_count; });
}
CV_API void SetConcordanceCount(int32_t count) {
  GuardedVoid(__func__, [&](TApiState& s) { s.global_API_rec.concordance_count = count; });
}

// ---------------------------------------------------------------------------
// Rows: an all-zero record when there is no such row.

CV_API void GetWordListDetails(void* record, int32_t index, int32_t in_frequency_order) {
  StatelessVoid(__func__, [&] {
    if (!record) return;
    cv::WordListDetailsRec rec{};
    if (TApiState* s = cv::ApiState()) cv::WordListRowOf(*s, rec, index, (in_frequency_order & 0xFF) != 0);
    std::memcpy(record, &rec, sizeof rec);
  });
}
CV_API void GetKeyWordDetails(void* record, int32_t row) {
  StatelessVoid(__func__, [&] {
    if (!record) return;
    cv::KeyWordDetailsRec rec{};
    if (TApiState* s = cv::ApiState()) cv::KeyWordRowOf(*s, rec, row);
    std::memcpy(record, &rec, sizeof rec);
  });
}
CV_API void GetCollocateDetails(void* record, int32_t row) {
  StatelessVoid(__func__, [&] {
    if (!record) return;
    cv::TAPICollocateEntryRec rec{};
    if (TApiState* s = cv::ApiState()) cv::CollocateRowOf(*s, rec, row);
    std::memcpy(record, &rec, sizeof rec);
  });
}
CV_API void ConcordanceLine(void* record, int32_t row) {
  StatelessVoid(__func__, [&] {
    if (!record) return;
    auto rec = std::make_unique<cv::TAPIConcordEntryRec>();
    if (TApiState* s = cv::ApiState()) cv::ConcordanceLineOf(*s, *rec, row);
    std::memcpy(record, rec.get(), sizeof *rec);
  });
}

// ---------------------------------------------------------------------------
// Saving.

CV_API int32_t SaveWordList(const char16_t* filename, int32_t format, void* rich_edit) {
  return SaveExport(__func__, [&](TApiState& s) {
    return cv::SaveWordListOf(s, Text(filename), static_cast<uint8_t>(format & 0xFF), rich_edit);
  });
}
CV_API int32_t SaveConcordance(const char16_t* filename, int32_t format, void* rich_edit) {
  return SaveExport(__func__, [&](TApiState& s) {
    return cv::SaveConcordanceOf(s, Text(filename), static_cast<uint8_t>(format & 0xFF), rich_edit);
  });
}
CV_API int32_t SaveKeyWordList(const char16_t* filename, int32_t format, void* rich_edit) {
  return SaveExport(__func__, [&](TApiState& s) {
    return cv::SaveKeyWordListOf(s, Text(filename), static_cast<uint8_t>(format & 0xFF), rich_edit);
  });
}

// ---------------------------------------------------------------------------
// Names of the files written

#define CV_NAME_EXPORT(export_name, field)                                                                   \
  CV_API const char16_t* export_name() {                                                                     \
    return Guarded<const char16_t*>(__func__, nullptr, [](TApiState& s) { return s.global_API_rec.field; }); \
  }

CV_NAME_EXPORT(GetSavedWordlistFilename, wordlist_filename)
CV_NAME_EXPORT(GetSavedConcordanceFilename, conc_filename)
CV_NAME_EXPORT(GetSavedKeyWordlistFilename, keywords_filename)
CV_NAME_EXPORT(GetSavedWordlistIndexFilename, wordlist_index_filename)
CV_NAME_EXPORT(GetSavedWordlistIndexMovingWindowFilename, wordlist_index_moving_window_filename)
CV_NAME_EXPORT(GetReferenceCorpusFilename, reference_Corpus_filename)

// ---------------------------------------------------------------------------
// Freeing

CV_API int32_t FreeUpConc() {
  return Guarded(__func__, kFalse, [](TApiState& s) {
    cv::FreeLeftRows(s, rt::kPacedYieldNeverStops);
    cv::FreedWholeConcordHolder(s, cv::TCountsOnFree::Kept);
    return kTrue;
  });
}
CV_API int32_t FreeUpWordlist() {
  return Guarded(__func__, kFalse, [](TApiState& s) {
    cv::FreedWholeWordlistHolder(s, cv::TCountsOnFree::Kept);
    return kTrue;
  });
}
CV_API int32_t FreeUpKeywords() {
  return Guarded(__func__, kFalse, [](TApiState& s) {
    cv::FreedWholeKeywordsHolder(s, cv::TCountsOnFree::Kept);
    return kTrue;
  });
}
CV_API void FreeupEverything() {
  GuardedVoid(__func__, [](TApiState& s) { cv::FreeAllAPIObjects(s); });
}
