/*
 * Keeps the API's shared state: tag handlers, four search word lists, chosen files for each tool,
 * and the wordlist, concordance and keywords holders. HolderSetUp frees the old holder, runs the
 * maker, and turns exceptions into a logged false answer, except thread ending, which passes on. A
 * holder whose last owner is this state is freed at once with yields, unless a run has stopped or
 * an exception is unwinding; then it goes onto a pile. FreeLeftRows empties the piles in a fixed
 * order: rows, moving windows, index types, then holders. Chosen files are shared pointers that
 * ChosenFilesToChange copies before a change whenever another owner holds them.
 */
#include "engine/api/api_state.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "engine/concordance/concord_holder.h"
#include "engine/cvm/work_derived.h"
#include "engine/keywords/keywords_base.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/index_moving_window.h"
#include "engine/wordlists/wordlist_holder.h"
#include "runtime/export_guard.h"
#include "runtime/paced_yield.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {

TApiState::TApiState() = default;
TApiState::~TApiState() = default;

// The whole field is zeroed first and at most kApiNameUnits - 1 units are copied, so the last unit
// always stays zero; a longer text is cut, and a null text leaves an empty field.
void SetApiName(char16_t (&field)[kApiNameUnits], const char16_t* text, size_t length) {
  std::memset(field, 0, sizeof field);
  if (!text) return;
  if (length > kApiNameUnits - 1) length = kApiNameUnits - 1;
  std::memcpy(field, text, length * sizeof(char16_t));
}

namespace {

// The language of the current text settings: its LCID and code page.
void CurrentLanguage(uint32_t& lcid, uint16_t& code_page) {
  keelbox::TTextsett_rec32 settings{};
  GetTextSettings(&settings);
  lcid = settings.lang.LanguageId();
  code_page = settings.lang.code_page;
}

// A holder's destructor cannot throw, so letting go of it cannot fail; the
// slot is empty before the holder goes.
template <typename Holder>
void FreedHolder(TApiState& s, std::shared_ptr<Holder>& slot) {
  std::shared_ptr<Holder> old = std::move(slot);
  slot.reset();
  LetGoOfHolder(s, std::move(old));
}

}  // namespace

void SetUpTagHandlers(TApiState& s) {
  uint32_t lcid = 0;
  uint16_t code_page = 0;
  CurrentLanguage(lcid, code_page);
  // Each handler is made only when missing, so handlers already made keep the language they were
  // made with, even if the text settings have changed since.
  if (!s.global_tags_to_translate)
    s.global_tags_to_translate = std::make_shared<TTagsToTranslateList>(lcid, code_page);
  if (!s.global_concord_tag_handler)
    s.global_concord_tag_handler = std::make_shared<TConcordTextTagHandler>(lcid, code_page);
  if (!s.global_text_tag_handler)
    s.global_text_tag_handler = std::make_shared<TTextTagHandler>(lcid, code_page);
}

// The caller gets its own shared owners, so the handlers outlive a later FreeTagHandlers for as
// long as the caller holds them.
TTagHandlers TakenTagHandlers(TApiState& s) {
  SetUpTagHandlers(s);
  return {s.global_tags_to_translate, s.global_concord_tag_handler, s.global_text_tag_handler};
}

void FreeTagHandlers(TApiState& s) {
  s.global_tags_to_translate.reset();
  s.global_concord_tag_handler.reset();
  s.global_text_tag_handler.reset();
}

rt::TBaseSearchItems* TSearchWordLists::operator[](uint8_t number) const {
  // Index 0 is the search words, 1 the tag contexts, 2 the exclusions and 3 the contexts; any
  // other number gives null.
  switch (number) {
    case 0:
      return search_words.get();
    case 1:
      return tag_contexts.get();
    case 2:
      return exclusions.get();
    case 3:
      return contexts.get();
    default:
      return nullptr;
  }
}

bool SetUpSearchWordItems(TApiState& s, uint8_t list_index) {
  // An index above 3, or a list that already exists, answers true without building anything, so
  // the caller cannot tell these cases from a fresh build.
  if (list_index > 3 || s.global_search_word_lists[list_index]) return true;
  keelbox::TTextsett_rec32 settings{};
  GetTextSettings(&settings);
  const uint32_t lcid = settings.lang.LanguageId();
  TSearchWordLists& lists = s.global_search_word_lists;
  switch (list_index) {
    case 0:
      lists.search_words = std::make_unique<rt::TSearchWordItems>(lcid);
      break;
    case 1:
      lists.tag_contexts = std::make_unique<rt::TTagContextWordItems>(lcid);
      break;
    case 2:
      lists.exclusions = std::make_unique<rt::TExclusionWordItems>(lcid);
      break;
    case 3:
      lists.contexts = std::make_unique<rt::TContextWordItems>(lcid);
      break;
  }
  // Never null here: the switch above builds a list for each index from 0 to 3.
  rt::TBaseSearchItems* slot = lists[list_index];
  // The tag marks of the words are those the text settings ignore.
  const keelbox::TIgnoreTagsRec& tags = settings.ignore_tags;
  slot->SetTagPairs(rt::TagPairsOf(std::u16string_view(tags.opening, keelbox::kIgnoreTagTextLen),
                                   std::u16string_view(tags.closing, keelbox::kIgnoreTagTextLen)));
  return true;
}

void FreeChosenFiles(TApiState& s, uint8_t tool) {
  // A tool number at or past kToolCount is ignored.
  if (tool >= rt::kToolCount) return;
  s.global_chosen_files[tool].reset();
}

void FreeChosenFilesOfAllTools(TApiState& s) {
  for (uint8_t tool = 0; tool < rt::kToolCount; ++tool) FreeChosenFiles(s, tool);
}

void FreedWholeWordlistHolder(TApiState& s, TCountsOnFree counts) {
  // Cleared zeroes the wordlist count; Kept leaves it as it is.
  if (counts == TCountsOnFree::Cleared) s.global_API_rec.wordlist_count = 0;
  FreedHolder(s, s.global_wordlist_holder);
}

CV_CATCHES_THREAD_ENDING bool HolderSetUp(TApiState& s, const char* who,
                                          void (*free_holder)(TApiState&, TCountsOnFree),
                                          const std::function<void()>& make) {
  // The old holder goes and the counts are cleared before make runs, so if make throws, the slot
  // stays empty and the counts stay zero.
  free_holder(s, TCountsOnFree::Cleared);
  try {
    make();
    return true;
  } catch (const std::exception& e) {
    // The export answers false as before; the log says why.
    rt::LogFailure(who, e.what());
    return false;
  } catch (const rt::TThreadEnding&) {
    throw;  // a thread ended inside the host's code ends here too
  } catch (...) {
    rt::LogFailure(who, "an exception of unknown type");
    return false;
  }
}

bool SetUpWholeWordlistHolder(TApiState& s, bool for_index, const TTagHandlers& tags,
                              const std::shared_ptr<const THolderRunSettings>& run_taken) {
  return HolderSetUp(s, __func__, FreedWholeWordlistHolder, [&] {
    auto holder =
        std::make_shared<T_WholeWordlistHolder>(nullptr, nullptr, tags.text, tags.to_translate, run_taken);
    // An index run marks the main results file with the index list type; otherwise the holder's
    // own type stays.
    if (for_index) holder->ResultsFile().MainFile.list_type = kIndexWordListType;
    holder->IsAPIRun = true;
    holder->KeywordsHolderMaker = MakeKeywordsHolderLink;
    s.global_wordlist_holder = std::move(holder);
  });
}

void FreedWholeConcordHolder(TApiState& s, TCountsOnFree counts) {
  if (counts == TCountsOnFree::Cleared) {
    s.global_API_rec.concordance_count = 0;
    s.global_API_rec.collocate_count = 0;
  }
  FreedHolder(s, s.global_concord_holder);
}

void FreedWholeKeywordsHolder(TApiState& s, TCountsOnFree counts) {
  if (counts == TCountsOnFree::Cleared) s.global_API_rec.keywordlist_count = 0;
  FreedHolder(s, s.global_keywords_holder);
}

void LeaveRowsToFree(TApiState& s, std::vector<rt::TCVRowPtr> rows) {
  std::vector<rt::TCVRowPtr>& left = s.rows_left_to_free;
  // An empty pile takes the whole vector by swap; otherwise the rows are moved onto its end, in
  // order.
  if (left.empty())
    left.swap(rows);
  else
    left.insert(left.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

void LeaveWindowsToFree(TApiState& s, std::unique_ptr<TMovingWindow> windows) {
  if (windows) s.windows_left_to_free.push_back(std::move(windows));
}

void LeaveIndexTypesToFree(TApiState& s, std::unique_ptr<TIndexTypes> types) {
  if (types) s.index_types_left_to_free.push_back(std::move(types));
}

void LetGoOfHolder(TApiState& s, std::shared_ptr<TCorvantisholder> holder) {
  // The use_count check means freeing happens only when this is the last owner.
  if (!holder || holder.use_count() != 1) return;  // another owner lets go of it later
  // With a run stopped or an exception unwinding, the holder is piled for FreeLeftRows instead of
  // running its yielding frees now.
  if (rt::RunStopped() || std::uncaught_exceptions() != 0) {
    try {
      s.holders_left_to_free.push_back(std::move(holder));
      return;
    } catch (const std::bad_alloc&) {
      // No room on the pile: the holder goes here, at once.
    }
  }
  // While unwinding, the yielding free of list rows is skipped and the holder is only dropped.
  if (holder && std::uncaught_exceptions() == 0) holder->FreeListRowsWithYields();
  holder.reset();
}

void FreeLeftRows(TApiState& s, uint8_t stop_level) {
  // Taken out first: a free the host calls from one of the yields finds
  // none of them.
  std::vector<rt::TCVRowPtr> rows = std::move(s.rows_left_to_free);
  s.rows_left_to_free.clear();
  // If the rows stop freeing partway, the rest go back on the pile, and the windows, index types
  // and holders wait for a later call.
  if (!rt::FreeRowsWithYields(rows, stop_level)) {
    LeaveRowsToFree(s, std::move(rows));
    return;
  }
  std::vector<std::unique_ptr<TMovingWindow>> windows = std::move(s.windows_left_to_free);
  s.windows_left_to_free.clear();
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i]->FreeWindowsWithYields(stop_level)) {
      windows[i].reset();
      continue;
    }
    // The window that stopped and every one after it go back on the pile, in their order.
    for (size_t k = i; k < windows.size(); ++k) LeaveWindowsToFree(s, std::move(windows[k]));
    return;
  }
  std::vector<std::unique_ptr<TIndexTypes>> types = std::move(s.index_types_left_to_free);
  s.index_types_left_to_free.clear();
  rt::TPacedYield pace(stop_level);
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i]->FreeWithYields(pace)) {
      types[i].reset();
      continue;
    }
    // As with the windows, the index types from the one that stopped onward are piled again.
    for (size_t k = i; k < types.size(); ++k) LeaveIndexTypesToFree(s, std::move(types[k]));
    return;
  }
  std::vector<std::shared_ptr<TCorvantisholder>> holders = std::move(s.holders_left_to_free);
  s.holders_left_to_free.clear();
  for (size_t i = 0; i < holders.size(); ++i) {
    // The first holder is always freed; before each later one, a panic state at or above
    // stop_level sends it and the rest back to the pile, unless stop_level never stops.
    if (i > 0 && stop_level != rt::kPacedYieldNeverStops && rt::global_panic_state() >= stop_level) {
      for (size_t k = i; k < holders.size(); ++k) s.holders_left_to_free.push_back(std::move(holders[k]));
      return;
    }
    holders[i]->FreeListRowsWithYields();
    holders[i].reset();
  }
}

void FreeAllAPIObjects(TApiState& s) {
  // Kept leaves the API counts as they are while all objects go.
  FreedWholeKeywordsHolder(s, TCountsOnFree::Kept);
  FreedWholeWordlistHolder(s, TCountsOnFree::Kept);
  FreedWholeConcordHolder(s, TCountsOnFree::Kept);
  // After the holders: one a stopped run's frees put on the pile goes too.
  FreeLeftRows(s, rt::kPacedYieldNeverStops);
  FreeTagHandlers(s);
  FreeChosenFilesOfAllTools(s);
}

uint8_t HostTool(const TApiState& s) {
  // A negative tool_chosen_in_run means no tool was chosen in the run, so the current tool is
  // used.
  return s.tool_chosen_in_run >= 0 ? static_cast<uint8_t>(s.tool_chosen_in_run) : rt::current_tool_var();
}

std::shared_ptr<TCVFileDetails> CurrentChosenFilesShared(TApiState& s) {
  const uint8_t tool = HostTool(s);
  // A tool out of range gives null instead of indexing past the array.
  return tool < rt::kToolCount ? s.global_chosen_files[tool] : nullptr;
}

TCVFileDetails* CurrentChosenFiles(TApiState& s, bool make) {
  const uint8_t tool = HostTool(s);
  if (tool >= rt::kToolCount) return nullptr;
  auto& slot = s.global_chosen_files[tool];
  // With make set, an empty details object is made for the tool on first use; without it a missing
  // slot gives null.
  if (!slot && make) slot = std::make_shared<TCVFileDetails>(true, tool);
  return slot.get();
}

TCVFileDetails* ChosenFilesToChange(TApiState& s) {
  TCVFileDetails* files = CurrentChosenFiles(s, true);
  if (!files) return nullptr;
  auto& slot = s.global_chosen_files[HostTool(s)];
  // Copy on write: if, say, CurrentChosenFilesShared handed out an owner and use_count is 2, the
  // slot gets its own copy, so that owner's files stay as they were.
  if (slot.use_count() > 1) {
    auto own = std::make_shared<TCVFileDetails>(files->RestrictTo3LetterExtensions, files->Tool());
    own->CopyFrom(*files);
    slot = std::move(own);
  }
  return slot.get();
}

}  // namespace cv
