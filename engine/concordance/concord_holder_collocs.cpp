// The concordance holder's collocate operations: the collocates of its
// lines, their association values, and the collocates of a whole word list.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/concordance/colloc_whole_list.h"
#include "engine/concordance/concord_holder.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"

namespace cv {

// Gives false at once when there is no collocate list or the concordance has no lines. While a
// derived walk is under way, the collocates are only started: the walk keeps the handle, and
// success means a handle came back. Otherwise the collocate list computes them from the lines in
// one call.
bool T_WholeConcordHolder::ComputeCollocates() {
  if (!fCollocateList() || fConcordanceList()->EntryCount() == 0) return false;
  // Runs before either path, so the lemma and stop list check is made whichever way the collocates
  // are then computed.
  CheckWhetherLMSRListNeeded();
  if (derived_walk_) {
    derived_walk_->collocates = fCollocateList()->StartCollocates(*fConcordanceList(), true);
    return derived_walk_->collocates != nullptr;
  }
  return fCollocateList()->ComputeCollocates(*fConcordanceList());
}

// With case-sensitive collocates the word comes back as given. Otherwise a copy is passed through
// Capitalised and returned, and the argument is left as it was.
std::u16string T_WholeConcordHolder::CollocateForm(const std::u16string& word) {
  if (fSettings.CollocatesCaseSensitive) return word;
  std::u16string w = word;
  Capitalised(w, true);
  return w;
}

// Always gives true. The table is null when collocates are case sensitive; otherwise it is the
// upper-case table of the text settings' language.
bool T_WholeConcordHolder::CollocateFormTable(const char16_t*& table) {
  // As Capitalised reads a word.
  table = fSettings.CollocatesCaseSensitive ? nullptr : platform::UpperCaseTableFor(TextSettingsLCID());
  return true;
}

// Gives an empty string when there are no search words or when the line's search-word number is
// outside them; with two search words, a number of 2 or of -1 gives an empty string. Otherwise the
// word comes back as it appears in the line, found from both its typed-in and plain forms.
std::u16string T_WholeConcordHolder::SearchWordOfLine(const TConcordEntryRec& rec) {
  const int32_t n = rec.base.sw_number;
  if (!fSWs() || n < 0 || n >= fSWs()->Count()) return {};
  return SearchWordAsFoundInLine(rec, fSWs()->TypedInWord(n), fSWs()->PlainWord(n));
}

// Taken from the derived list settings, not from fSettings.
uint8_t T_WholeConcordHolder::CurrentCollocatesStopAt() { return DerivedListSettings().CollocatesStopAt; }

// Zero stands for no lemma list in use; otherwise the stage is the one the lemma holder reports.
uint8_t T_WholeConcordHolder::LemmaJoinStage() {
  if (!Using_List(rt::lmsrLemma)) return 0;
  return LemMatchStopRelHolder.LemmaStage();
}

// Without a collocate list, both limits come from a default-constructed span.
void T_WholeConcordHolder::CollocateSpanLimits(int32_t& left, int32_t& right) {
  const TColloc_span s =
      fCollocateList() ? fCollocateList()->CollocateSettings.setting_of_spans : TColloc_span{};
  left = s.left;
  right = s.right;
}

// Gives the holder's own member, not a copy, when a lemma or a stop list is in use, and null when
// neither is.
rt::TLemMatchStopRelHolder* T_WholeConcordHolder::LemmaLists() {
  return Using_List(rt::lmsrLemma) || Using_List(rt::lmsrStop) ? &LemMatchStopRelHolder : nullptr;
}

// Stores the joint column on the holder, packs the holder's horizons and the caller's choices into
// one argument record, and hands the work to the free function of the same name over the collocate
// list.
TIntegerAndBooleanRec T_WholeConcordHolder::REComputeCollocateAssociation(
    const std::u16string& aReferenceCorpusWLName, std::u16string& aExportDetailsFilename,
    int32_t Acolumn_for_joint, bool case_sensitively, bool Full_lemma_processing,
    TGetUserSpecifiedFrequencyEvent AGetUserSpecifiedFrequency) {
  preferred_column_for_joint = Acolumn_for_joint;
  TCollocAssociationArgs args;
  // Falls back to a count of one when the holder has no search-word list.
  args.search_word_count = fSWs() ? fSWs()->Count() : 1;
  args.horizons[0] = fSettings.CollocHorizons[0];
  args.horizons[1] = fSettings.CollocHorizons[1];
  args.joint_column = Acolumn_for_joint;
  args.case_sensitively = case_sensitively;
  args.full_lemma_processing = Full_lemma_processing;
  args.user_frequency = std::move(AGetUserSpecifiedFrequency);
  // The flag goes through a local because the free function updates it by reference. It is written
  // back to work_done whatever the result.
  bool computed = work_done.Association_computed;
  const TIntegerAndBooleanRec r = cv::REComputeCollocateAssociation(*fCollocateList(), aReferenceCorpusWLName,
                                                                    aExportDetailsFilename, args, computed);
  work_done.Association_computed = computed;
  return r;
}

// Runs with the holder's own search options.
int32_t T_WholeConcordHolder::ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder,
                                                                       TCVWordList* word_list,
                                                                       TCVStatsList* stats) {
  return ComputeAndSaveCollocatesForWholeWordList(save_folder, word_list, stats, search_options_);
}

// Returns the count SaveCollocatesForWholeWordList gives. It returns 0 without a word list or
// stats, and 0 when the stats build no text details or name no texts.
int32_t T_WholeConcordHolder::ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder,
                                                                       TCVWordList* word_list,
                                                                       TCVStatsList* stats,
                                                                       const TConcordSearchOptions& options) {
  if (!word_list || !stats) return 0;
  // The tag handler is refreshed before any concordance is made for the list's words, so every
  // word is searched with the same tags.
  if (TextTagHandler() && TextTranslateTagHandler())
    TextTagHandler()->RefreshFromSettings(*TextTranslateTagHandler());
  TWholeListCollocRun run;
  run.save_folder = save_folder;
  run.words = word_list;
  run.stats = stats;
  run.limits = TCollocScriptLimits::From(options.collocate_script);
  run.thresholds = options.concgram_checks;
  run.horizons[0] = options.settings.CollocHorizons[0];
  run.horizons[1] = options.settings.CollocHorizons[1];

  // The texts of the word list, chosen once for every word.
  TCVFileDetails chosen(false, rt::current_tool_var());
  if (!stats->BuildCVFileDetails(&chosen) || chosen.FileCount() == 0) return 0;
  // The limits are copied by value into both lambdas below, so neither depends on run.limits
  // staying alive.
  const TCollocateLimits limits{run.limits.max_word_length, run.limits.min_word_length,
                                run.limits.max_word_freq,   run.limits.min_word_freq,
                                run.limits.max_files,       run.limits.min_files};
  run.within_limits = [this, limits](const std::u16string& word, int32_t n_texts, int32_t freq) {
    return WithinCollocateLimits(limits, word, n_texts, freq);
  };
  // Script progress is reported only on API runs, and the other progress only when a callback is
  // set.
  if (IsAPIRun) run.script_progress = [this](int32_t i, int32_t n) { HandleScriptProgress(i, n); };
  if (ShowProgressNOutOfandMessageProc)
    run.progress = [this](int32_t files, int32_t rows, const char16_t* msg) {
      ShowProgressNOutOfandMessageProc(files, rows, std::u16string(msg));
    };
  // Both counters are reset for each run. A pass is counted for each word that needs its own
  // concordance, and the peak is the largest line count of those concordances.
  WholeListPasses = 0;
  WholeListPeakLines = 0;
  std::unique_ptr<T_WholeConcordHolder> temp;
  TWholeListConcordances batches(
      *this, chosen, *word_list,
      [limits](const std::u16string& word, int32_t n_texts, int32_t freq) {
        // A word passes when its length, frequency and text count all lie within the limits. With
        // a minimum length of 3, "of" (size 2) fails whatever its frequency.
        return static_cast<int32_t>(word.size()) >= limits.min_length &&
               static_cast<int32_t>(word.size()) <= limits.max_length && freq >= limits.min_freq &&
               freq <= limits.max_freq && n_texts >= limits.min_texts && n_texts <= limits.max_texts;
      },
      WholeListBatchLines, options);
  // First asks the batches for a holder already made for this row. Otherwise it makes a fresh
  // holder and concordance for the single word. The pointer it returns belongs to temp, so it
  // lasts only until the next word replaces temp or release resets it.
  run.collocates_of = [&](int32_t row, const std::u16string& word) -> TCollocateList* {
    if (!batches.TakeHolder(row, word, temp)) {
      // The word's holder is in the list's language, and its run searches
      // in the holder's language whatever the lists were made with.
      temp = batches.NewWordHolder();
      const uint32_t lcid = temp->GetLCID();
      rt::TSearchWordItems sws(lcid);
      sws.AddedSearchWords(word);
      rt::TContextWordItems cws(lcid);
      rt::TExclusionWordItems xws(lcid);
      rt::TTagContextWordItems tws(lcid);
      int32_t converted = 0;
      const bool made = temp->MakeConcordance(options, nullptr, nullptr, chosen, sws, cws, xws, tws, 0,
                                              converted, kConcordanceListType, 0, false, false)
                            .ok();
      ++WholeListPasses;
      // The peak is raised even when the concordance failed, before made is checked.
      WholeListPeakLines = std::max<int64_t>(WholeListPeakLines, temp->fConcordanceList()->EntryCount());
      if (!made) return nullptr;
    }
    // The collocates come with the run; without lines there are none.
    if (!temp || !temp->work_done.Collocates_computed) return nullptr;
    return temp->fCollocateList().get();
  };
  // Frees the current word's holder and its lines.
  run.release = [&temp] { temp.reset(); };
  const int32_t files = SaveCollocatesForWholeWordList(run);
  // A stopped run does not wait for the lines it holds to go: they are left
  // to its caller.
  if (rt::RunStopped()) {
    // The batches' lines are taken first, and then the lines of the word holder still in temp are
    // appended after them.
    lines_left_by_stop_ = batches.TakeBatchLines();
    if (temp && temp->fConcordanceList()) {
      std::vector<rt::TCVRowPtr> word_lines = temp->fConcordanceList()->TakeLines();
      lines_left_by_stop_.insert(lines_left_by_stop_.end(), std::make_move_iterator(word_lines.begin()),
                                 std::make_move_iterator(word_lines.end()));
    }
  }
  return files;
}

}  // namespace cv
