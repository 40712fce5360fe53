/*
 * Runs the collocate exports on the engine's state. The whole-word-list run reads a saved word
 * list into a new word-list holder, then sets up a concordance holder. It hands that holder the
 * run's settings, the list and a progress callback that wraps the host's, and counts what it
 * wrote. CollocateRowOf fills the state's exchange record with one row of the concordance holder's
 * collocate list, and gives the host a copy of it.
 */
#include "engine/api/collocates_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/api/api_state.h"
#include "engine/api/concordance_api.h"
#include "engine/api/run_record.h"
#include "engine/concordance/concord_holder.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"

namespace cv {

std::optional<rt::TRefusal> ComputeAndSaveCollocatesForWholeWordListOf(TApiState& s, const TRunRecord& run,
                                                                       int32_t* counts,
                                                                       const std::u16string& save_folder,
                                                                       const std::u16string& wordlist_file) {
  // `counts` may be null; when set, both entries are written on every path.
  auto zero = [counts] {
    if (counts) counts[0] = counts[1] = 0;
  };
  zero();
  if (auto refused = rt::FileToReadRefusal("word list", wordlist_file)) return refused;
  if (auto refused = rt::FolderToMakeRefusal("folder", save_folder)) return refused;
  if (!platform::ForceDirectories(platform::ToUtf8(save_folder)))
    return rt::TRefusal("folder", save_folder, "not made");
  if (!SetUpWholeWordlistHolder(s, false, run.tags, run.holders))
    return rt::TRefusal("no word-list holder was made");
  // Both holders are kept alive through the run whatever a callback frees
  // (the tag refresh's yields among them).
  const TRunHolder<T_WholeWordlistHolder> words(s, s.global_wordlist_holder);
  if (run.tags.concord && run.tags.to_translate)
    run.tags.concord->RefreshFromSettings(*run.tags.to_translate);
  // Cleared again, so that each early return below leaves both counts at zero.
  zero();
  if (!words) return rt::TRefusal("no word-list holder was made");
  const T2_BooleanRec read = words->ReadWholeFromFile(wordlist_file, kWordlistFileTool);
  if (!read.read_ok || !words->MainWordlist()) {
    // A stop asked for while reading is no refusal: the run just ends with zero counts.
    if (rt::StopRequested()) return std::nullopt;
    return ReadRefusal("word list", wordlist_file, read, "word list");
  }
  if (!SetUpWholeConcordHolder(s, run.tags, run.holders))
    return rt::TRefusal("no concordance holder was made");
  const TRunHolder<T_WholeConcordHolder> keep(s, s.global_concord_holder);
  T_WholeConcordHolder* holder = keep.get();
  if (!holder) return rt::TRefusal("no concordance holder was made");
  holder->TakeRunSettings(run.concord);
  // Taken by value, so the lambda keeps this code and data whatever the host later sets in the
  // slot.
  const THostCallback proc = s.global_progress_show_proc;
  TShowProgressNOutOfandMessageProc show;
  if (proc.code) {
    show = [proc](int32_t n, int32_t out_of, const std::u16string& msg) {
      if (!proc.CallingNow()) return;
      // The message is cut to 100 units in a zeroed 101-unit buffer, so the host always gets a
      // NUL-terminated text; a 150-unit message arrives as its first 100.
      char16_t buffer[101] = {};
      std::memcpy(buffer, msg.data(), std::min<size_t>(msg.size(), 100) * sizeof(char16_t));
      reinterpret_cast<void (*)(intptr_t, int32_t, int32_t, const char16_t*)>(proc.code)(proc.data, n, out_of,
                                                                                         buffer);
    };
  }
  // When the holder does not take the callback, the run ends with no refusal and zero counts.
  if (!holder->SetProgressShowProc(show)) return std::nullopt;
  TCVWordList* list = words->MainWordlist();
  if (!list) return std::nullopt;
  // The word list's row count is read before the run, for counts[1].
  const int32_t rows = list->EntryCount();
  const int32_t files = holder->ComputeAndSaveCollocatesForWholeWordList(save_folder, list,
                                                                         words->WordlistStats(), run.concord);
  // A stopped run's lines go with the next run, with yields.
  LeaveRowsToFree(s, holder->TakeLinesLeftByStop());
  if (counts) {
    counts[1] = rows;
    counts[0] = files;
  }
  return std::nullopt;
}

bool CollocateRowOf(TApiState& s, TAPICollocateEntryRec& out, int32_t row) {
  T_WholeConcordHolder* holder = s.global_concord_holder.get();
  if (!holder || !holder->Collocates() || row < 0 || row >= holder->Collocates()->EntryCount()) return false;
  const TCollocateData d = holder->Collocates()->CollocateData(row);
  TAPICollocateEntryRec& rec = s.global_API_rec.colloc_entry;
  // Cleared first, so that positions past the row's count and units past its word read zero.
  rec = TAPICollocateEntryRec{};
  // These are raw copies that follow d.rec's layout; the test checks that they become the
  // association values and the max, total, left and right counts.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&d.rec);
  std::memcpy(rec.values_80, bytes + 80, sizeof rec.values_80);
  std::memcpy(rec.values_4, bytes + 4, sizeof rec.values_4);
  // This holds the row's full position count, even when only kApiCollocatePositions are copied.
  // With horizons of 5 and 5 it is 11, and positions 11 onward stay zero.
  rec.position_count = static_cast<int32_t>(d.freqs.size());
  const size_t n = std::min<size_t>(d.freqs.size(), kApiCollocatePositions);
  if (n) std::memcpy(rec.positions, d.freqs.data(), n * sizeof(int32_t));
  // The word is kept in s.tempwide and cut to one unit short of the field, so the cleared record
  // still ends in a NUL.
  s.tempwide = holder->Collocates()->Row(row)->GetAWordAsString(row, kCollocWordColumn);
  const size_t w = std::min<size_t>(s.tempwide.size(), kApiCollocateUnits - 1);
  std::memcpy(rec.collocate, s.tempwide.data(), w * sizeof(char16_t));
  rec.value_24 = d.rec.sw_number;
  out = rec;
  return true;
}

}  // namespace cv
