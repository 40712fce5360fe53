/*
 * Opens a word-list index, puts its word types in as the holder's index word list, and makes
 * moving-window files from the opened index. Both of the other functions work through
 * holder.fIndexHandler, which StartAnIndexHandler replaces. Opening calls it first, so the handler
 * is already replaced even when a later check fails.
 */
#include "engine/wordlist_stuff/wordlist_holder_index.h"

#include <cstring>
#include <memory>

#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"

namespace cv {

bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const std::u16string& filename,
                         TIndexFileOpeningMode mode) {
  // The handler is built before the old one goes, so a failure keeps it.
  auto handler = std::make_unique<TIndexHandler>(&holder, holder.fIndexWords.get(), holder.fStats.get(), filename,
                                                 mode);
  // Assigning the new handler frees the one held before.
  holder.fIndexHandler = std::move(handler);
  return true;
}

T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const std::u16string& filename) {
  T2_BooleanRec result;
  holder.CheckWhetherLMSRListNeeded();
  StartAnIndexHandler(holder, filename, kIndexReadOnly);
  TIndexHandler& index = *holder.fIndexHandler;
  // Any failed step returns the default record, leaving the word lists and results file untouched.
  if (!index.fOk || !index.LoadedTheFiles() || !index.ReloadTypesForReading()) return result;
  // The types, read into a list of their own and taken over whole.
  auto words = std::make_unique<TCVWordList>(&holder, &rt::MakeRowOf<TWordlistEntry>,
                                             rt::TListSignature{holder.fIndexWords->Signature},
                                             rt::TListKind{kIndexWordListType});
  words->SetLCID(holder.GetLCID());
  words->SetGridHeadings(holder.fIndexWords->GridHeadings());
  keelbox::TWordlist_index_settings_rec settings{};
  GetWordlistIndexSettings(&settings);
  // Forty bytes of the index settings, copied from kIndexClusterSettingsOffset, go to
  // LoadedIndexData.
  uint8_t cluster_settings[40];
  std::memcpy(cluster_settings, reinterpret_cast<const uint8_t*>(&settings) + kIndexClusterSettingsOffset,
              sizeof cluster_settings);
  if (!words->LoadedIndexData(*index.TypeIndexTree, cluster_settings, holder.CodePage())) return result;
  words->DoAlphabeticalAscendingSort();
  // Zeroed after the sort, so the sort done here is not left counted.
  words->ListModifications = 0;
  // The list this replaces is handed back and adopted by `old`, so it is deleted when the function
  // returns.
  std::unique_ptr<TCVWordList> old(holder.SetWordListOfType(kIndexWordListType, words.release()));
  // Set after the swap: the pointer given to the handler when it was made was read before it.
  index.fMaeList = holder.fIndexWords.get();
  holder.ResultsFile().MainFile.list_type = kIndexWordListType;
  holder.ResultsFile().OpenedFilename = filename;
  result.read_ok = true;
  return result;
}

TMovingWindowFNamesRec MakeAndSaveMovingWindow(T_WholeWordlistHolder& holder, int32_t window_size,
                                               int32_t planned_runs) {
  TMovingWindowFNamesRec names;
  if (!holder.fIndexHandler) return names;
  // A failed save discards any names the overload filled in.
  if (!MakeAndSaveMovingWindow(*holder.fIndexHandler, window_size, planned_runs, names)) names = {};
  return names;
}

}  // namespace cv
