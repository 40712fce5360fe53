// The state the engine keeps between a host's calls: one holder per kind of
// result, the tag handlers the holders use, the four search-word lists, one
// chosen-texts object per tool, the host's callbacks and the exchange record.
// One object per process, made when the library loads and freed when it
// unloads; every export works on it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/api_structures.h"
#include "engine/api/font_basics.h"
#include "engine/api/inifile_u.h"
#include "engine/api/shell_only.h"
#include "engine/api/tool_pages.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/tag_swap_lists.h"
#include "engine/texts/texts_framework_state.h"
#include "runtime/list_bases.h"
#include "runtime/process_state.h"
#include "runtime/search_items.h"

namespace cv {

class TCorvantisholder;
struct THolderRunSettings;
class T_WholeConcordHolder;
class T_WholeKeywordsHolder;
class T_WholeWordlistHolder;
class TMovingWindow;
struct TIndexTypes;
class TTextTagHandler;
class TConcordTextTagHandler;

// The four search-word lists the exports fill, each of its own kind. The
// exports name a list by its number: 0 the search words, 1 the tag-context
// words, 2 the exclusion words, 3 the context words.
struct TSearchWordLists {
  std::unique_ptr<rt::TSearchWordItems> search_words;
  std::unique_ptr<rt::TTagContextWordItems> tag_contexts;
  std::unique_ptr<rt::TExclusionWordItems> exclusions;
  std::unique_ptr<rt::TContextWordItems> contexts;
  // The list of that number; null when it is not made or no list has it.
  rt::TBaseSearchItems* operator[](uint8_t number) const;
};

// The tag handlers a holder reads texts with; a run and its holder share
// them with the host's slots, so the host freeing them frees no run's.
struct TTagHandlers {
  std::shared_ptr<TTagsToTranslateList> to_translate;
  std::shared_ptr<TConcordTextTagHandler> concord;
  std::shared_ptr<TTextTagHandler> text;
};

// A host callback: code and data, both pointer-sized; zero until set.
struct THostCallback {
  void* code = nullptr;
  intptr_t data = 0;
  // Set, and the process not ending: at its end the host's code may be gone.
  bool Callable() const { return code && !rt::ProcessEnding(); }
  // Callable, and a stop the host asks for from the call is kept to the
  // run's end: for use right before the call.
  bool CallingNow() const {
    if (!Callable()) return false;
    rt::HostCodeCalled();
    return true;
  }
};

struct TApiState {
  TApiState();
  ~TApiState();

  // Holders are shared so that a holder freed while a run still refers to it
  // (or tag handlers freed under a holder) never leaves a dangling pointer.
  std::shared_ptr<T_WholeWordlistHolder> global_wordlist_holder;
  std::shared_ptr<T_WholeConcordHolder> global_concord_holder;
  std::shared_ptr<T_WholeKeywordsHolder> global_keywords_holder;
  std::shared_ptr<TTagsToTranslateList> global_tags_to_translate;
  std::shared_ptr<TConcordTextTagHandler> global_concord_tag_handler;
  std::shared_ptr<TTextTagHandler> global_text_tag_handler;
  TSearchWordLists global_search_word_lists;
  // Shared with the run that took them: a free or a change by the host
  // during a run gives the slot a list of its own.
  std::array<std::shared_ptr<TCVFileDetails>, rt::kToolCount> global_chosen_files;
  // The tool the host chose while a compute export ran; -1 when none.
  int16_t tool_chosen_in_run = -1;
  TChosenFileDetailsFullRec global_current_file_details;
  THostCallback global_progress_show_proc;
  THostCallback global_progress_bar_proc;
  TAPI_rec global_API_rec{};
  // The text last copied out by a row export.
  std::u16string tempwide;

  TTextsFrameworkState texts;
  TCharsetFontLists font_lists;
  TIniFileUnitState ini_unit;
  std::unique_ptr<TOneToolWindowList> global_tool_pages;
  TToolWindowLists tool_windows;
  // Rows a stopped run let go of without freeing them (LeaveRowsToFree).
  std::vector<rt::TCVRowPtr> rows_left_to_free;
  // The same for the windows of stopped moving-window runs
  // (LeaveWindowsToFree), and the types stopped index runs counted
  // (LeaveIndexTypesToFree).
  std::vector<std::unique_ptr<TMovingWindow>> windows_left_to_free;
  std::vector<std::unique_ptr<TIndexTypes>> index_types_left_to_free;
  // Holders a stopped run let go of last (LetGoOfHolder).
  std::vector<std::shared_ptr<TCorvantisholder>> holders_left_to_free;
};

// The engine's state; null before the library's start-up and after its shutdown.
TApiState* ApiState();

// Internal routines of the exports.
void SetUpTagHandlers(TApiState& s);
// The tag handlers of the slots, made when missing.
TTagHandlers TakenTagHandlers(TApiState& s);
void FreeTagHandlers(TApiState& s);
bool SetUpSearchWordItems(TApiState& s, uint8_t list_index);
void FreeChosenFilesOfAllTools(TApiState& s);
// Empties one tool's slot of chosen texts (a run that took them keeps them).
void FreeChosenFiles(TApiState& s, uint8_t tool);
// What freeing a holder does to the counts its run left in `TAPI_rec`: the
// compute exports clear them with the holder (no rows stand behind them any
// more), the host's free exports keep them.
enum class TCountsOnFree { Cleared, Kept };
// Frees the word-list holder; `wordlist_count` goes with it unless kept.
// Letting go of a holder cannot fail.
void FreedWholeWordlistHolder(TApiState& s, TCountsOnFree counts = TCountsOnFree::Cleared);
// Frees the word-list holder and makes a new one on the tag handlers given,
// with the settings its run took (TRunRecord::holders; none: the store's),
// marked as a run of the exports; for an index its results are index files.
// False, with no holder, when anything threw.
bool SetUpWholeWordlistHolder(TApiState& s, bool for_index, const TTagHandlers& tags,
                              const std::shared_ptr<const THolderRunSettings>& run_taken);
// Free the concordance holder (with `concordance_count` and
// `collocate_count`) and the key-words holder (with `keywordlist_count`).
void FreedWholeConcordHolder(TApiState& s, TCountsOnFree counts = TCountsOnFree::Cleared);
void FreedWholeKeywordsHolder(TApiState& s, TCountsOnFree counts = TCountsOnFree::Cleared);
// Runs the set-up of a holder, `make`, after its old holder is freed with
// `free_holder`: true when it went through; when it threw, false, with the
// failure logged under `who` (the set-up's name).
bool HolderSetUp(TApiState& s, const char* who, void (*free_holder)(TApiState&, TCountsOnFree),
                 const std::function<void()>& make);
// A stopped run returns without freeing its many rows (a concordance's
// lines, millions for a frequent word): it leaves them here, and the next
// compute run frees them before its first step, with yields (a stop asked at
// one of them leaves the rest for the run after), as do the frees of
// everything.
void LeaveRowsToFree(TApiState& s, std::vector<rt::TCVRowPtr> rows);
// The same for the windows of a stopped moving-window run, and the types a
// stopped index run counted.
void LeaveWindowsToFree(TApiState& s, std::unique_ptr<TMovingWindow> windows);
void LeaveIndexTypesToFree(TApiState& s, std::unique_ptr<TIndexTypes> types);
// Lets go of a reference to a holder (a slot's or a run's). The last owner
// frees the holder's large lists with yields; when that owner is a stopped
// run (rt::RunStopped), or an exception is on its way, the holder goes to the
// pile the next compute export frees, so the run returns at once.
void LetGoOfHolder(TApiState& s, std::shared_ptr<TCorvantisholder> holder);
// A run's own reference to its holder, kept whatever the host frees from its
// yield method; it lets go of the holder through LetGoOfHolder.
template <typename Holder>
class TRunHolder {
 public:
  TRunHolder(TApiState& s, std::shared_ptr<Holder> holder) : s_(s), holder_(std::move(holder)) {}
  ~TRunHolder() { LetGoOfHolder(s_, std::move(holder_)); }
  TRunHolder(const TRunHolder&) = delete;
  TRunHolder& operator=(const TRunHolder&) = delete;
  Holder* get() const { return holder_.get(); }
  Holder* operator->() const { return holder_.get(); }
  Holder& operator*() const { return *holder_; }
  explicit operator bool() const { return holder_ != nullptr; }
  const std::shared_ptr<Holder>& shared() const { return holder_; }
  // The run goes on with another holder; the one before is let go of.
  void Reset(std::shared_ptr<Holder> holder) {
    std::shared_ptr<Holder> before = std::exchange(holder_, std::move(holder));
    LetGoOfHolder(s_, std::move(before));
  }

 private:
  TApiState& s_;
  std::shared_ptr<Holder> holder_;
};
// Frees the rows, windows, index types and holders left; `stop_level` as for
// FreeRowsWithYields.
void FreeLeftRows(TApiState& s, uint8_t stop_level);
// The holders, tag handlers and chosen texts, and the rows left to free; the
// counts are kept.
void FreeAllAPIObjects(TApiState& s);
// The host's current tool: the one it chose during a run, else the current tool.
uint8_t HostTool(const TApiState& s);
// The chosen texts of the host's current tool, made on first use when `make`
// is set. The slot's list, which a run may share: to change it, use
// ChosenFilesToChange.
TCVFileDetails* CurrentChosenFiles(TApiState& s, bool make);
std::shared_ptr<TCVFileDetails> CurrentChosenFilesShared(TApiState& s);
// The same, made when missing, for the host to change: a list a run shares
// is first copied into the slot, so the run's list stays as it took it.
TCVFileDetails* ChosenFilesToChange(TApiState& s);

}  // namespace cv
