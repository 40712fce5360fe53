#include "engine/api/run_record.h"

#include <string>
#include <utility>

#include "engine/concordance/concord_holder.h"
#include "engine/keywords/keywords_base.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"

namespace cv {

TRunRecord TakenRunRecord(TApiState& s, bool with_search_words) {
  TRunRecord run;
  run.tool = rt::current_tool_var();
  run.files = CurrentChosenFilesShared(s);
  run.tags = TakenTagHandlers(s);
  run.tag_settings =
      std::make_shared<const TTagSettingsTaken>(run.tags.text->TakenTagSettings(*run.tags.to_translate));
  // The handlers refresh from these for this run and until the next export
  // takes its own: what the host changes from a yield reaches the next run.
  if (run.tags.text) run.tags.text->TakeTagSettings(run.tag_settings);
  if (run.tags.concord) run.tags.concord->TakeTagSettings(run.tag_settings);
  run.concord = ConcordSearchOptionsNow(run.tool);
  auto holders = std::make_shared<THolderRunSettings>();
  holders->wordlist_settings = std::make_shared<TWordlistSettingsTaken>(TWordlistSettingsTaken::FromStore());
  // One reading of the word-list settings: what the run counts by and what
  // its lists keep.
  run.wordlist = TWordlistRunSettings::FromStore(&holders->wordlist_settings->wordlist);
  run.moving_window = TMovingWindowOptions::FromStore();
  // One reading of each serves the searches and the holders: the holders'
  // own settings, the concordance and key-word settings, the store's lists.
  holders->settings = run.concord.holder_settings;
  holders->concord = run.concord.settings;
  GetKeywordsSettings(run.tool, &holders->keywords);
  GetKeywordsDatabaseSettings(&holders->keyword_database);
  holders->ruler_segments = run.concord.ruler_segments;
  holders->fast_minimal = run.concord.fast_minimal;
  holders->timeline_wanted = run.concord.timeline_wanted;
  holders->lists = ListsInUseNow(run.tool);
  holders->text_markers = run.tag_settings->markers;
  holders->display = TDisplaySettings::FromStore();
  // One reading of the plots' settings serves the holders and the saves.
  holders->display.plot = run.concord.holder_settings.plot_settings;
  run.holders = std::move(holders);
  if (with_search_words) {
    for (uint8_t i = 0; i < 4; ++i) SetUpSearchWordItems(s, i);
    const TSearchWordLists& host = s.global_search_word_lists;
    TSearchWordLists& own = run.lists;
    own.search_words = std::make_unique<rt::TSearchWordItems>();
    own.tag_contexts = std::make_unique<rt::TTagContextWordItems>();
    own.exclusions = std::make_unique<rt::TExclusionWordItems>();
    own.contexts = std::make_unique<rt::TContextWordItems>();
    for (uint8_t i = 0; i < 4; ++i) own[i]->CopyFrom(*host[i]);
  }
  // What a stopped run left to free goes now, with yields, once the record
  // is taken: what the host changes from them reaches the next run only. A
  // stop asked meanwhile is this run's.
  FreeLeftRows(s, 1);
  return run;
}

void RefreshRunTagHandler(const TRunRecord& run, TTextTagHandler& handler) {
  if (run.tags.to_translate) handler.RefreshFromSettings(*run.tags.to_translate);
  handler.LCID = run.concord.holder_settings.ftextsettings.lang.LanguageId();
}

void TakeSettingsForSave(TApiState& s) {
  const std::shared_ptr<const THolderRunSettings> taken =
      THolderRunSettings::FromStore(rt::current_tool_var());
  const std::shared_ptr<TCorvantisholder> holders[] = {s.global_wordlist_holder, s.global_concord_holder,
                                                       s.global_keywords_holder};
  for (const std::shared_ptr<TCorvantisholder>& holder : holders) {
    if (!holder) continue;
    holder->TakeSettings(taken);
    holder->ShowListsByDisplay();
  }
}

std::optional<rt::TRefusal> BusyRefusal() {
  if (!rt::InComputeRun()) return std::nullopt;
  return rt::TRefusal("busy, a run is in progress");
}

TToolChosenDuringRun::TToolChosenDuringRun(TApiState& s) : s_(s) { s_.tool_chosen_in_run = -1; }

TToolChosenDuringRun::~TToolChosenDuringRun() {
  if (s_.tool_chosen_in_run >= 0) rt::set_current_tool_var(static_cast<uint8_t>(s_.tool_chosen_in_run));
  s_.tool_chosen_in_run = -1;
}

}  // namespace cv
