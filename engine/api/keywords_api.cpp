#include "engine/api/keywords_api.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "engine/api/api_state.h"
#include "engine/api/list_save.h"
#include "engine/api/run_record.h"
#include "engine/api/tool_common.h"
#include "engine/keywords/keywords_base.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/status.h"

namespace cv {
namespace {

T_WholeKeywordsHolder* KeywordsHolder(TApiState& s) { return s.global_keywords_holder.get(); }

// The results file of a key-word list takes ".kws" when the name has no extension.
std::u16string KeyWordsSaveName(const std::u16string& filename, uint8_t format) {
  if (format == kSaveAsResultsFile && platform::ExtractFileExt(platform::ToUtf8(filename)).empty())
    return filename + u".kws";
  return ChangedFileNameForSaveASFormat(filename, format);
}

}  // namespace

bool SetUpWholeKeywordsHolder(TApiState& s, const TTagHandlers& tags,
                              const std::shared_ptr<const THolderRunSettings>& run_taken) {
  return HolderSetUp(s, __func__, FreedWholeKeywordsHolder, [&] {
    auto holder =
        std::make_shared<T_WholeKeywordsHolder>(nullptr, nullptr, tags.text, tags.to_translate, run_taken);
    holder->IsAPIRun = true;
    s.global_keywords_holder = std::move(holder);
  });
}

rt::TDone ComputeKeyWordsOf(TApiState& s, const TRunRecord& run, const std::u16string& study_file,
                            const std::u16string& reference_file) {
  if (!SetUpWholeKeywordsHolder(s, run.tags, run.holders)) return rt::TRefusal("no key-word holder was made");
  // The run works on this holder to its end whatever a callback frees (the
  // tag refresh's yields among them).
  const TRunHolder<T_WholeKeywordsHolder> keep(s, s.global_keywords_holder);
  T_WholeKeywordsHolder* holder = keep.get();
  if (!holder) return rt::TRefusal("no key-word holder was made");
  if (run.tags.text) RefreshRunTagHandler(run, *run.tags.text);
  if (!study_file.empty() && Lowered(study_file) == Lowered(reference_file))
    return rt::TRefusal("reference file", reference_file, "the study file itself");
  // The key-word plots search with the options the run took. The whole run
  // reads the key-word settings the holder was made with (its lemma and stop
  // lists, word-list and display settings too).
  holder->PlotSearch.concord = run.concord;
  const TCVComputeResultRec r =
      holder->ComputeKWs({study_file}, reference_file, u"", 0, 0, kKeyWordListType, false);
  // A stopped run answers false whatever its result says: a stop once the
  // reference list is read ends the run with no key words and OK still true,
  // a later one may leave the plots part made.
  if (r.OK && !r.suspended && !rt::StopRequested() && holder->KWList()) {
    holder->StartStandardNotes(0, kKeyWordListType, u"", u"");
    s.global_API_rec.keywordlist_count = holder->KWList()->EntryCount();
    return true;
  }
  // A run that read its study list and kept no key word from it answers
  // false too, with the line that says why.
  std::optional<rt::TRefusal> none;
  if (!r.refusal && !r.suspended && !rt::StopRequested() && holder->KWList() &&
      holder->RunCounters().lists_read > 0 && holder->RunCounters().lists_computed == 0) {
    const keelbox::TCV_keywords_settings_type32& k = holder->KWList()->KWSettings;
    std::ostringstream why;
    if (holder->FailureMessage.empty())
      why << "no key word reached the minimum frequency (" << k.min_freq << ") within the maximum p ("
          << k.max_p << ")";
    else
      why << "no key words: " << platform::ToUtf8(holder->FailureMessage);
    none = rt::TRefusal(why.str());
  }
  // The run's reference is the holder's last: its lists go with yields as
  // the export returns, or, after a stop, with the next run's.
  FreedWholeKeywordsHolder(s);
  if (r.refusal && !rt::StopRequested()) return *r.refusal;
  if (none) return *none;
  return false;
}

void KeyWordRowOf(TApiState& s, KeyWordDetailsRec& rec, int32_t row) {
  std::memset(&rec, 0, sizeof rec);
  T_WholeKeywordsHolder* holder = KeywordsHolder(s);
  TKeyWordList* list = holder ? holder->KWList() : nullptr;
  if (!list || row < 0 || row >= list->EntryCount()) return;
  const TKeyword_entry_rec d = list->KeywordData(row);
  rec.value0 = d.freq;
  rec.value4 = d.ref_freq;
  rec.value8 = static_cast<double>(d.keyness);
  s.tempwide = list->GetKeyWordAsString(row);
  size_t n = std::min(s.tempwide.size(), kApiRowWordUnits - 1);
  // A word cut at its end never ends in half a surrogate pair.
  if (n < s.tempwide.size() && n > 0 && s.tempwide[n - 1] >= 0xD800 && s.tempwide[n - 1] <= 0xDBFF) --n;
  std::memcpy(rec.word, s.tempwide.data(), n * sizeof(char16_t));
}

rt::TDone SaveKeyWordListOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit) {
  const std::shared_ptr<TCorvantisholder> keep = s.global_keywords_holder;
  T_WholeKeywordsHolder* holder = KeywordsHolder(s);
  // Key words that no run computed (a run refused before it began) are
  // nothing to save over a file.
  if (!holder || !holder->KWList() || holder->RunCounters().lists_computed == 0)
    return rt::TRefusal("no key words computed");
  std::u16string written;
  const rt::TDone saved =
      SaveHolderList(*holder, holder->KWList(), filename, format, rich_edit, KeyWordsSaveName, written);
  if (saved.Or(false)) SetApiName(s.global_API_rec.keywords_filename, written.c_str(), written.size());
  return saved;
}

}  // namespace cv
