// What a compute export reads, taken once when it starts. The export fills a
// TRunRecord before its run and the run reads only the record (and the holder
// it makes, which it keeps) to its end, never the host's slots in TApiState:
// what the host does from its yield method (frees, clears, new search words,
// new texts, another tool) acts on its slots alone, and the run goes on with
// what it took. A compute or save export asked for while a run is in
// progress is refused as busy (BusyRefusal).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/api/api_state.h"
#include "engine/concordance/conc_search.h"
#include "engine/cvm/work_derived.h"
#include "engine/keywords/kw_run_settings.h"
#include "engine/wordlists/index_moving_window.h"
#include "engine/wordlists/wordlist_tree_u.h"
#include "runtime/refusal.h"

namespace cv {

struct TTagSettingsTaken;

struct TRunRecord {
  // The tool the run works for, and its chosen texts (shared with the
  // host's slot until the host frees or changes it).
  uint8_t tool = 0;
  std::shared_ptr<TCVFileDetails> files;
  TTagHandlers tags;
  // What the tag handlers' refreshes read (the tag-file settings, the swap
  // files, the markers), taken with the rest, before any yield, and set on
  // the handlers.
  std::shared_ptr<const TTagSettingsTaken> tag_settings;
  // The run's own copies of the four search-word lists (all four for a
  // concordance run, none for the others).
  TSearchWordLists lists;
  // What its concordance searches run with (a concordance, the collocates of
  // a whole word list, the key-word plots), for its tool.
  TConcordSearchOptions concord;
  // What its word lists count by (a word list, the lists per text, an index).
  TWordlistRunSettings wordlist;
  // What a moving window over an index reads.
  TMovingWindowOptions moving_window;
  // What every holder the run makes is made with and reads to the run's
  // end (the holders those holders make in the run too): their own text,
  // plot, tag, concordance, key-word and key-word database settings; the
  // tool's lemma, match, stop and relation lists (loaded or not, their
  // files, the lemma stage and the case bytes); the word-list and index
  // settings (the word-list settings a saved list or index keeps, the index
  // settings of an index, its clusters and a moving window, what the
  // collocates of a whole list and a list's statistics read, and the index
  // settings the run itself sets in the store later); what the lists are
  // shown and saved with (the columns, the plots' and timelines' settings
  // and sorts).
  std::shared_ptr<const THolderRunSettings> holders;
};

// What the run reads, taken now: the current tool's chosen texts, the tag
// handlers (made when missing) and what their refreshes read, the
// concordance search options, the key-word run's settings, the word-list
// counting and moving-window settings and the lemma and stop lists from the
// settings store and, when `with_search_words`, copies of the four
// search-word lists (the host's made when missing, as a concordance run
// always did). Then frees, with yields, what a stopped run left to free.
TRunRecord TakenRunRecord(TApiState& s, bool with_search_words);

// Refreshes a tag handler of the run from what the run took, in the run's
// language.
void RefreshRunTagHandler(const TRunRecord& run, TTextTagHandler& handler);

// The refusal of a compute or save export asked for from a run's yield,
// while a compute export runs; none otherwise.
std::optional<rt::TRefusal> BusyRefusal();

// A save export takes, as it starts, the settings the holders it may save
// read (see THolderRunSettings): they show their lists with the display
// settings as the save found them.
void TakeSettingsForSave(TApiState& s);

// For the life of a compute export: a tool the host chooses meanwhile
// (SetCurrentTool from its yield method) is kept for the host and becomes
// the current tool when the run ends, so the run works for its own tool
// throughout.
class TToolChosenDuringRun {
 public:
  explicit TToolChosenDuringRun(TApiState& s);
  ~TToolChosenDuringRun();
  TToolChosenDuringRun(const TToolChosenDuringRun&) = delete;
  TToolChosenDuringRun& operator=(const TToolChosenDuringRun&) = delete;

 private:
  TApiState& s_;
};

}  // namespace cv
