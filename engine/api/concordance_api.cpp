#include "engine/api/concordance_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/api/api_state.h"
#include "engine/api/list_save.h"
#include "engine/api/run_record.h"
#include "engine/api/tool_common.h"
#include "engine/concordance/concord_holder.h"
#include "engine/cvm/staged_files.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "include/cv_general_api.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

using rt::U16;

// A search word's text as a bare file name.
std::u16string AcceptableFilename(const std::u16string& word) {
  constexpr std::u16string_view kRefused = u"/\\:*?\"<>|";
  std::u16string name;
  for (char16_t c : word) name += (c < 0x20 || kRefused.find(c) != std::u16string_view::npos) ? u'_' : c;
  size_t start = 0;
  while (start < name.size() && (name[start] == u'.' || name[start] == u' ')) ++start;
  name.erase(0, start);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  if (name.empty()) name = u"search_word";
  return name;
}

std::u16string SaveNameFor(const std::u16string& filename, uint8_t format) {
  if (format < kSaveAsResultsFile) return ChangedFileNameForSaveASFormat(filename, format);
  if (platform::ExtractFileExt(U8(filename)).empty()) return filename + u".cnc";
  return filename;
}

void CallProgressBar(const THostCallback& cb, int32_t percent, bool show) {
  if (!cb.CallingNow()) return;
  reinterpret_cast<CVProgressBarCode>(cb.code)(cb.data, percent, show);
}

void FillLine(TAPIConcordEntryRec& rec, const TConcordEntryRec& line) {
  const TConcordEntryRecBase& b = line.base;
  rec.hit_characters = b.hit_characters;
  rec.byte_position = b.byte_position;
  rec.word_num = b.word_num;
  rec.midpoint = b.midpoint;
  rec.filenum_1_based_original = b.filenum_1_based_original;
  rec.sw_number = b.sw_number;
  rec.tag_context_sort_Ptrpos = b.tag_context_sort_Ptrpos;
  rec.percent_of_file = static_cast<int32_t>(std::nearbyint(b.percent_of_file));
  rec.has_percent = b.has_percent ? 0xFFFF : 0;
  for (size_t i = 0; i < kApiSortPositions; ++i) {
    rec.fixed_sort_positions[i].start_position = b.fixed_sort_positions[i].start_position;
    rec.fixed_sort_positions[i].coll_length = b.fixed_sort_positions[i].coll_length;
    rec.fixed_sort_positions[i].barrier = b.fixed_sort_positions[i].barrier;
  }
  static_assert(sizeof(TSearchStatsRec) == kApiSearchStats * sizeof(int32_t));
  std::memcpy(rec.extras, &b.extras, sizeof rec.extras);
}

// The search-word lists as the run takes them.
struct TRunLists {
  rt::TSearchWordItems* sws;
  rt::TContextWordItems* contexts;
  rt::TExclusionWordItems* exclusions;
  rt::TTagContextWordItems* tag_contexts;
};
TRunLists RunLists(const TRunRecord& run) {
  const TSearchWordLists& l = run.lists;
  return {l.search_words.get(), l.contexts.get(), l.exclusions.get(), l.tag_contexts.get()};
}

// Steps common to the runs: the run's chosen texts, a new holder (the host's
// from now on, and kept by the run whatever the host frees), the tag refresh
// (when `refresh_tags`: a run of several holders refreshes for its first
// only, and its later holders read the tags as the run's start found them);
// each holder reads the settings the run took. The
// holder goes to `holder`, so that the run holds it alone and its free
// (with yields) is not put off by a copy left here.
std::optional<rt::TRefusal> StartRun(TApiState& s, const TRunRecord& run,
                                     std::shared_ptr<T_WholeConcordHolder>& holder,
                                     bool refresh_tags = true) {
  holder.reset();
  if (!run.files || run.files->FileCount() == 0) return rt::TRefusal("no texts chosen");
  if (!run.tags.concord || !run.lists.search_words || !SetUpWholeConcordHolder(s, run.tags, run.holders))
    return rt::TRefusal("no concordance holder was made");
  holder = s.global_concord_holder;
  if (!holder) return rt::TRefusal("no concordance holder was made");
  holder->TakeRunSettings(run.concord);
  if (refresh_tags) RefreshRunTagHandler(run, *run.tags.concord);
  // The tag handler reads in the run's language.
  run.tags.concord->LCID = run.concord.holder_settings.ftextsettings.lang.LanguageId();
  return std::nullopt;
}

bool Make(T_WholeConcordHolder& h, TCVFileDetails& files, const TRunLists& l,
          const TConcordSearchOptions& options) {
  int32_t converted = 0;
  return h
      .MakeConcordance(options, nullptr, nullptr, files, *l.sws, *l.contexts, *l.exclusions, *l.tag_contexts,
                       0, converted, kConcordanceListType, 0, false, false)
      .ok();
}

// A batch of concordances leaves the host's search words limited to the last
// word it searched, for the runs after it, unless the host changed its words
// meanwhile.
struct LimitLeftForTheHost {
  TApiState& s;
  const rt::TSearchWordItems& run_words;
  ~LimitLeftForTheHost() {
    rt::TBaseSearchItems* host = s.global_search_word_lists[0];
    if (host && host->TypedInWordsAsStringlist() == run_words.TypedInWordsAsStringlist())
      host->SetProcess1SpecificNumber(run_words.Process1SpecificNumber());
  }
};

}  // namespace

T_WholeConcordHolder* ConcHolder(TApiState& s) { return s.global_concord_holder.get(); }

TRunRecord ConcordanceRunRecord(TApiState& s) {
  rt::set_current_tool_var(rt::kConcordTool);
  return TakenRunRecord(s, true);
}

bool SetUpWholeConcordHolder(TApiState& s, const TTagHandlers& tags,
                             const std::shared_ptr<const THolderRunSettings>& run_taken) {
  return HolderSetUp(s, __func__, FreedWholeConcordHolder, [&] {
    auto holder =
        std::make_shared<T_WholeConcordHolder>(nullptr, nullptr, tags.concord, tags.to_translate, run_taken);
    holder->IsAPIRun = true;
    s.global_concord_holder = std::move(holder);
  });
}

std::vector<std::u16string> SearchWordSaveNames(const std::vector<std::u16string>& words,
                                                const std::u16string& folder) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  TNumberedNames given;
  std::vector<std::u16string> names;
  for (const std::u16string& w : words) names.push_back(base + given.Next(AcceptableFilename(w)));
  return names;
}

rt::TDone ComputeConcordanceOf(TApiState& s, const TRunRecord& run) {
  // The run keeps its holder alive whatever the host's yield method frees.
  std::shared_ptr<T_WholeConcordHolder> started;
  if (auto refused = StartRun(s, run, started)) return *refused;
  const TRunHolder<T_WholeConcordHolder> keep(s, std::move(started));
  T_WholeConcordHolder* h = keep.get();
  if (!Make(*h, *run.files, RunLists(run), run.concord)) {
    FreedWholeConcordHolder(s);
    const rt::TSearchWordItems* words = RunLists(run).sws;
    return rt::TRefusal(!words || words->Count() == 0 ? "no search words" : "no concordance was made");
  }
  // The run wrote its standard notes and the notes on the search words.
  s.global_API_rec.collocate_count = h->Collocates() ? h->Collocates()->EntryCount() : 0;
  s.global_API_rec.concordance_count = h->ConcordanceList()->EntryCount();
  HandOverChosenTexts(*run.files);
  return true;
}

rt::TDone ComputeConcordancesOf(TApiState& s, const TRunRecord& run, const std::u16string& folder,
                                uint8_t save_format, void* rich_edit) {
  std::shared_ptr<T_WholeConcordHolder> started;
  if (auto refused = StartRun(s, run, started)) return *refused;
  TRunHolder<T_WholeConcordHolder> keep(s, std::move(started));
  T_WholeConcordHolder* h = keep.get();
  TCVFileDetails& files = *run.files;
  const TRunLists lists = RunLists(run);
  LimitLeftForTheHost limit_left{s, *lists.sws};
  const std::u16string where = folder.empty() ? U16(platform::CurrentFolder()) : folder;
  const std::vector<std::u16string> names = SearchWordSaveNames(lists.sws->TypedInWordsAsStringlist(), where);
  const int32_t n_words = std::min<int32_t>(lists.sws->Count(), static_cast<int32_t>(names.size()));
  if (n_words <= 0) return rt::TRefusal("no search words");
  if (save_format > kSaveAsResultsFile) return rt::TRefusal("save format", save_format, "not 0 to 4");
  if (auto refused = rt::FolderToMakeRefusal("folder", where)) return *refused;
  // The folder a run makes goes again when the run fails.
  std::vector<std::string> made;
  if (!platform::ForceDirectories(U8(where), &made)) return rt::TRefusal("folder", where, "not made");
  // Every word's file is made under a hidden name and all move into place
  // once every word's concordance is made and saved: a run that fails or is
  // stopped leaves the folder as it was.
  TStagedFiles staged;
  auto as_given = [](const std::u16string& f, uint8_t) { return f; };
  bool ok = true;
  std::u16string last;
  for (int32_t i = 0; i < n_words; ++i) {
    if (rt::StopRequested()) {
      ok = false;
      break;
    }
    lists.sws->SetProcess1SpecificNumber(i);
    // Each word is searched as a concordance of it alone, in a holder of its
    // own: its lines, derived lists, texts, notes and search words are its
    // own, not the run's so far.
    if (i > 0) {
      std::shared_ptr<T_WholeConcordHolder> next;
      (void)StartRun(s, run, next, false);  // a word without a holder fails the run
      keep.Reset(std::move(next));
      h = keep.get();
      if (!h) {
        ok = false;
        break;
      }
    }
    rt::TSearchWordItems one(lists.sws->LCID());
    one.CopySettingsFrom(*lists.sws);
    one.SetProcess1SpecificNumber(-1);
    const std::vector<int> added = one.AddedSearchWords(lists.sws->TypedInWord(i));
    if (added.size() == 1) one.PutSWR(added[0], lists.sws->GetSWR(i));
    TRunLists own = lists;
    own.sws = &one;
    // Its lines carry their word in the set column as when the words are
    // searched together.
    TConcordSearchOptions options = run.concord;
    options.one_at_a_time = lists.sws->Count() > 1;
    // A stopped search answers true with the lines found so far.
    bool word_ok = Make(*h, files, own, options) && !rt::StopRequested();
    if (word_ok) {
      last = SaveNameFor(names[static_cast<size_t>(i)], save_format);
      const std::string file = staged.Staged(U8(last));
      std::u16string written;
      // A word without lines is no failure: its text file holds no line,
      // as its results file does.
      if (file.empty())
        word_ok = false;
      else if (save_format == kSaveAsText && h->ConcordanceList()->EntryCount() == 0)
        word_ok = platform::WriteFileAtomically(file, std::string_view("\xFF\xFE", 2));
      else
        word_ok =
            SaveHolderList(*h, h->ConcordanceList(), U16(file), save_format, rich_edit, as_given, written)
                .Or(false);
    }
    ok = ok && word_ok;
    // A stop fails the run: a stop ends this save as it ends the word's.
    HandOverChosenTexts(files, true);
  }
  ok = ok && !rt::StopRequested() && staged.MovedIntoPlace();
  if (!ok) {
    staged.Abandon();
    platform::RemoveMadeFolders(made);
    return false;
  }
  SetApiName(s.global_API_rec.conc_filename, last.c_str(), last.size());
  return true;
}

rt::TOrRefused<int32_t> ComputeConcordanceHitsOf(TApiState& s, const TRunRecord& run,
                                                 const std::u16string& report_file, int32_t limit,
                                                 int32_t example_lines, bool per_search_word) {
  TCVFileDetails* files = run.files.get();
  if (!files || files->FileCount() == 0) return rt::TRefusal("no texts chosen");
  // A report asked for goes where a file can be written: a name that is a
  // folder, or whose folder is missing, is refused before any text is read.
  if (!report_file.empty()) {
    if (auto refused = rt::FileToWriteRefusal("report file", report_file)) return *refused;
    const std::string folder = platform::ExtractFileDir(U8(InCurrentFolderWhenBare(report_file)));
    if (!folder.empty() && !platform::DirectoryExists(folder))
      return rt::TRefusal("report file", report_file, "its folder is missing");
  }
  if (!run.tags.concord || !run.lists.search_words || !SetUpWholeConcordHolder(s, run.tags, run.holders))
    return rt::TRefusal("no concordance holder was made");
  TRunHolder<T_WholeConcordHolder> keep(s, s.global_concord_holder);
  T_WholeConcordHolder* h = keep.get();
  if (!h) return rt::TRefusal("no concordance holder was made");
  h->TakeRunSettings(run.concord);
  const TRunLists lists = RunLists(run);
  // Every search word's hits are counted, also after a batch of
  // concordances left the host's list limited to its last word (the run's
  // copy goes; the host's limit stays).
  lists.sws->SetProcess1SpecificNumber(-1);
  rt::TSearchAndDoEngine engine(lists.sws->LCID());
  h->CopySearchWordItemsToFSWSEtc(*lists.sws);
  run.tags.concord->LCID = run.concord.holder_settings.ftextsettings.lang.LanguageId();
  TChosenNotesList& notes = files->fNotes;
  notes.lines.clear();
  TConcordanceList& lines = *h->ConcordanceList();
  int64_t total = 0;
  const int32_t n_texts = files->FileCount();
  const int32_t examples = std::min(10, example_lines);
  // Appends a word's hits and its first example lines to the report text.
  auto add_report_lines = [&](std::u16string& report, int32_t index, const std::u16string& word,
                              int32_t hits) {
    report += rt::FormatText(u"(%.0n) %s", {static_cast<double>(index + 1), word}) + u"\t" +
              U16(std::to_string(hits));
    if (hits <= 0) return;
    for (int32_t k = 0; k < examples && k < lines.EntryCount(); ++k) {
      if (k > 0) report += u"\r\n\t";
      int32_t row = k + 1;
      const std::u16string cell = lines.DrawgridDataRec(1, row, rt::TGrid_alternatives{0}).text;
      report += u"\t" + rt::FormatText(u"(%d) %s", {k + 1, cell});
    }
  };
  // A stopped run leaves its lines for the next run to free: its return does
  // not wait for millions of them to go.
  auto let_lines_go = [&] {
    if (rt::StopRequested())
      LeaveRowsToFree(s, lines.TakeLines());
    else
      lines.Clear();
  };
  // The lines of a stopped search are dropped: the search need not finish them.
  TConcordSearchOptions options = run.concord;
  options.lines_dropped_at_stop = true;
  auto one_text = [&](int32_t j, int32_t sw) {
    TChosenFileDetailsFullRec d = files->GetFullFileDetails(j);
    return h->MadeOneFileConcordance(j, n_texts, sw, false, d, nullptr, engine, *lists.sws, *lists.contexts,
                                     *lists.exclusions, *lists.tag_contexts, 0, kConcordanceListType,
                                     options);
  };
  if (per_search_word) {
    const std::vector<std::u16string> words = h->SearchWords()->TypedInWordsAsStringlist();
    const int32_t nw = static_cast<int32_t>(words.size());
    for (int32_t i = 0; i < nw; ++i) {
      if (rt::global_panic_state() != 0) continue;
      std::u16string report;
      CallProgressBar(s.global_progress_bar_proc, i * 100 / nw, true);
      lists.sws->Clear();
      lists.sws->AddedSearchWords(words[static_cast<size_t>(i)]);
      for (int32_t j = 0; j < n_texts; ++j) {
        // A stop ends the word's texts too: each would still be opened and
        // measured before its reading saw the stop.
        if (rt::global_panic_state() != 0) break;
        let_lines_go();
        if (!lines.sws_found_counter.empty()) lines.sws_found_counter[0] = 0;
        if (!one_text(j, 0)) continue;
        const int32_t hits = lines.EntryCount();
        if (hits > 0 || j == n_texts - 1) {
          total += hits;
          add_report_lines(report, i, words[static_cast<size_t>(i)], hits);
          if (hits >= limit) break;
        }
      }
      notes.lines.push_back(report);
    }
  } else {
    for (int32_t j = 0; j < n_texts; ++j) {
      // Each text's hits alone.
      let_lines_go();
      lines.sws_found_counter.assign(lines.sws_found_counter.size(), 0);
      if (!one_text(j, -1)) continue;
      lists.sws->SetHits(lines.sws_found_counter);
      std::u16string report;
      for (int32_t i = 0; i < lists.sws->Count(); ++i) {
        if (i > 0) report += u"\r\n";
        const int32_t hits = lists.sws->GetHitsFound(i);
        total += hits;
        add_report_lines(report, i, lists.sws->TypedInWord(i), hits);
      }
      notes.lines.push_back(u"");
      notes.lines.push_back(report);
    }
  }
  if (rt::StopRequested()) let_lines_go();
  // The holder goes before the stop is looked at: a stop asked at one of
  // the yields of its free is one asked during the run.
  FreedWholeConcordHolder(s);
  h = nullptr;
  keep.Reset(nullptr);
  // A stopped run counted part of the hits at most: no report of them
  // replaces the one there, and the answer is no hits.
  if (rt::StopRequested()) {
    notes.lines.clear();
    return 0;
  }
  if (total > 0) {
    std::string bytes = "\xFF\xFE";
    const std::u16string text = notes.Text();
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    // A report asked for and not written (a full disk, a folder that
    // refuses it) answers the failure value, not the hits.
    if (!report_file.empty() && !platform::WriteFileAtomically(U8(report_file), bytes)) {
      if (rt::StopRequested()) return 0;
      return rt::TRefusal("report file", report_file, "not written");
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void ConcordanceLineOf(TApiState& s, TAPIConcordEntryRec& rec, int32_t row) {
  TAPIConcordEntryRec& out = s.global_API_rec.conc_entry;
  std::memset(&out, 0, sizeof out);
  T_WholeConcordHolder* h = ConcHolder(s);
  if (h && row >= 0 && row < h->ConcordanceList()->EntryCount())
    if (const TConcordEntryRec* line = h->ConcordanceList()->ConcordData(row, false)) FillLine(out, *line);
  std::memcpy(&rec, &out, sizeof rec);
}

rt::TDone SaveConcordanceOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit) {
  const std::shared_ptr<TCorvantisholder> keep = s.global_concord_holder;
  T_WholeConcordHolder* h = ConcHolder(s);
  if (!h) return rt::TRefusal("no concordance to save");
  std::u16string written;
  const rt::TDone saved =
      SaveHolderList(*h, h->ConcordanceList(), filename, format, rich_edit, SaveNameFor, written);
  if (saved.Or(false)) SetApiName(s.global_API_rec.conc_filename, written.c_str(), written.size());
  return saved;
}

}  // namespace cv
