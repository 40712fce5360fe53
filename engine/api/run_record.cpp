#include "engine/api/run_record.h"

#include <string>

#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

namespace cv {

TRunRecord TakenRunRecord(TApiState& s, bool with_search_words) {
  TRunRecord run;
  run.tool = rt::current_tool_var();
  run.files = CurrentChosenFilesShared(s);
  run.tags = TakenTagHandlers(s);
  run.concord = ConcordSearchOptionsNow(run.tool);
  run.keywords = KWRunSettingsNow(run.tool);
  // One reading of the store's lists serves a key-word run and every other.
  run.lists_in_use = run.keywords.lists;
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
  return run;
}

TRunListsInHolders::~TRunListsInHolders() {
  for (const std::weak_ptr<TCorvantisholder>& h : holders_)
    if (const std::shared_ptr<TCorvantisholder> holder = h.lock()) holder->RunLists.reset();
}

void TRunListsInHolders::Give(const std::shared_ptr<TCorvantisholder>& holder) {
  if (!holder) return;
  holder->RunLists = lists_;
  holders_.push_back(holder);
}

bool RefusedAsBusy() {
  if (!rt::InComputeRun()) return false;
  rt::Refused("busy, a run is in progress");
  return true;
}

TToolChosenDuringRun::TToolChosenDuringRun(TApiState& s) : s_(s) { s_.tool_chosen_in_run = -1; }

TToolChosenDuringRun::~TToolChosenDuringRun() {
  if (s_.tool_chosen_in_run >= 0) rt::set_current_tool_var(static_cast<uint8_t>(s_.tool_chosen_in_run));
  s_.tool_chosen_in_run = -1;
}

}  // namespace cv
