#include "engine/api/wordlist_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "engine/api/api_state.h"
#include "engine/api/list_save.h"
#include "engine/cvm/progress.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlist_stuff/wordlist_holder.h"
#include "engine/wordlist_stuff/wordlist_holder_index.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

std::string U8(const std::u16string& s) { return platform::ToUtf8(s); }
using rt::U16;

std::u16string Lowered(std::u16string s) {
  for (char16_t& c : s) c = platform::ToLowerChar(c);
  return s;
}

// The text's name without folder, archive and extension.
std::u16string BareTextName(const std::u16string& short_name) {
  std::u16string name = short_name;
  const size_t cut = name.find_last_of(u"/|");
  if (cut != std::u16string::npos) name.erase(0, cut + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::u16string(u"text") : name;
}

}  // namespace

void RefreshTagHandler(TApiState& s, TTextTagHandler& handler) {
  if (s.global_tags_to_translate) handler.RefreshFromSettings(*s.global_tags_to_translate);
  keelbox::TTextsett_rec32 settings{};
  GetTextSettings(&settings);
  handler.LCID = static_cast<uint32_t>(settings.lang.language);
}

bool HandOverChosenTexts(TApiState& s) {
  TCVFileDetails* files = CurrentChosenFiles(s, false);
  if (!files || !files->SavedToTempFile()) return false;
  PostCodeToShell(kChosenTextsSavedCode);
  return true;
}

std::u16string ChangedFileNameForSaveASFormat(const std::u16string& filename, uint8_t format) {
  static const char* const kExtensions[] = {".txt", ".xml", ".xlsx", ".rtf"};
  const std::string name = U8(filename);
  if (format < 4) return U16(platform::ChangeFileExt(name, kExtensions[format]));
  if (platform::ExtractFileExt(name).empty()) return filename + u".lst";
  return filename;
}

std::u16string InCurrentFolderWhenBare(const std::u16string& filename) {
  if (filename.empty() || filename.find(u'/') != std::u16string::npos) return filename;
  const std::string here = platform::CurrentFolder();
  if (here.empty()) return filename;
  return U16(platform::JoinPath(here, U8(filename)));
}

std::vector<std::u16string> PerTextSaveNames(TCVFileDetails& files, const std::u16string& folder) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  std::set<std::u16string> used;
  std::vector<std::u16string> names;
  for (int i = 0; i < files.FileCount(); ++i) {
    const std::u16string bare = BareTextName(files.GetFullFileDetails(i).short_name);
    std::u16string name = bare;
    for (int n = 2; used.count(Lowered(name)); ++n) name = bare + u"_" + U16(std::to_string(n));
    used.insert(Lowered(name));
    names.push_back(base + name);
  }
  return names;
}

bool SaveWordListOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit) {
  // The holder is kept alive through the save whatever a callback frees.
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  if (!holder) return false;
  std::u16string written;
  const bool ok = SaveHolderList(*holder, holder->MainWordlist(), filename, format, rich_edit,
                                 ChangedFileNameForSaveASFormat, written);
  if (ok) SetApiName(s.global_API_rec.wordlist_filename, written.c_str(), written.size());
  return ok;
}

void WordListRowOf(TApiState& s, WordListDetailsRec& rec, int32_t index, bool by_frequency) {
  std::memset(&rec, 0, sizeof rec);
  T_WholeWordlistHolder* holder = s.global_wordlist_holder.get();
  TCVWordList* list = holder ? holder->MainWordlist() : nullptr;
  if (!list || index < 0 || index >= list->EntryCount()) return;
  int32_t row = index;
  const TWordlist_entry_rec d = list->WordlistData(by_frequency, row);
  rec.n_texts = d.n_files;
  rec.freq = d.freq;
  s.tempwide = d.word;
  size_t n = std::min(s.tempwide.size(), kApiRowWordUnits - 1);
  // A word cut at its end never ends in half a surrogate pair.
  if (n < s.tempwide.size() && n > 0 && s.tempwide[n - 1] >= 0xD800 && s.tempwide[n - 1] <= 0xDBFF) --n;
  std::memcpy(rec.word, s.tempwide.data(), n * sizeof(char16_t));
}

bool ComputeWordListOf(TApiState& s, bool one_list_per_text, uint8_t save_format, const std::u16string& folder,
                       void* rich_edit) {
  TCVFileDetails* files = CurrentChosenFiles(s, false);
  if (!files || files->FileCount() == 0) return false;
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, false)) return false;
  // The run keeps its holder and tag handler alive whatever the host's yield
  // method frees meanwhile.
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  const std::shared_ptr<TTextTagHandler> tags = s.global_text_tag_handler;
  if (!holder || !tags) return false;
  RefreshTagHandler(s, *tags);
  bool ok = false;
  if (!one_list_per_text) {
    int32_t converted = 0;
    ok = holder->MakeWordlist(*files, bmNone, kWordListType, converted);
    // The run has applied the stop list; the lemma list applies to the
    // finished list.
    if (ok) holder->ApplyLemmaStep();
  } else {
    const std::u16string where = folder.empty() ? U16(platform::CurrentFolder()) : folder;
    ok = !where.empty() && platform::ForceDirectories(U8(where));
    if (ok) {
      const std::vector<std::u16string> names = PerTextSaveNames(*files, where);
      size_t next = 0;
      ok = holder->MakeOneListPerText(*files, [&](const TChosenFileDetailsFullRec& d) {
        s.global_current_file_details = d;
        return next < names.size() && SaveWordListOf(s, names[next++], save_format, rich_edit);
      });
    }
  }
  if (!ok) {
    FreedWholeWordlistHolder(s);
    return false;
  }
  s.global_API_rec.wordlist_count = one_list_per_text ? files->FileCount() : holder->MainWordlist()->EntryCount();
  HandOverChosenTexts(s);
  return true;
}

namespace {

// A new index never mixes with an old one of the same name: the old files
// are kept as "<file>.bak" (replacing older backups), then whatever is left
// of them is deleted.
void TryToBackupIndexFiles(const std::u16string& index_file) {
  const TIndexFileNames n = TIndexFileNames::Of(index_file);
  for (const std::u16string* f : {&n.tokens, &n.types, &n.stats, &n.markup})
    if (platform::FileExists(U8(*f))) platform::RenameFile(U8(*f), U8(*f) + ".bak", true);
}

void TryToDeleteIndexFiles(const std::u16string& index_file) {
  const TIndexFileNames n = TIndexFileNames::Of(index_file);
  for (const std::u16string* f : {&n.tokens, &n.types, &n.stats, &n.markup})
    if (platform::FileExists(U8(*f))) platform::DeleteFile(U8(*f));
}

int32_t Int32At(const uint8_t* bytes, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

}  // namespace

bool ComputeWordListIndexOf(TApiState& s, const std::u16string& index_file) {
  TCVFileDetails* files = CurrentChosenFiles(s, false);
  if (!files || files->FileCount() == 0 || index_file.empty()) return false;
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, true)) return false;
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  const std::shared_ptr<TTextTagHandler> tags = s.global_text_tag_handler;
  if (!holder || !tags) return false;
  RefreshTagHandler(s, *tags);
  s.texts.global_main_file = TCV_MainFile_rec{};
  s.texts.global_main_file.fname = index_file;
  s.texts.global_main_file.list_type = kIndexWordListType;
  SetLastUsedFile(kIndexWordListType, index_file.c_str());
  TryToBackupIndexFiles(index_file);
  TryToDeleteIndexFiles(index_file);
  if (!StartAnIndexHandler(*holder, index_file, kIndexCreate)) return false;
  TIndexHandler& index = *holder->fIndexHandler;
  if (!index.fOk || !index.LoadedTheFiles() || index.fCancel_pressed) return false;
  GetWordlistSettings(&holder->WordlistSettings);
  int32_t converted = 0;
  if (!holder->MakeWordlist(*files, bmNone, kIndexWordListType, converted)) return false;
  index.fStats = holder->fStats.get();
  holder->StartStandardNotes(0, kIndexWordListType, u"", u"");
  if (!index.ProcessAfterWordHandling(static_cast<float>(files->FileCount()), holder->Notes().Text())) return false;
  SetApiName(s.global_API_rec.wordlist_index_filename, index_file.c_str(), index_file.size());
  FreedWholeWordlistHolder(s);
  return true;
}

bool ComputeWordListClustersOf(TApiState& s, int32_t cluster_size, const std::u16string& index_file,
                               const std::u16string& output_file) {
  if (index_file.empty() || !platform::FileExists(U8(index_file))) return false;
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, true)) return false;
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  const std::shared_ptr<TTextTagHandler> tags = s.global_text_tag_handler;
  if (!holder || !tags) return false;
  RefreshTagHandler(s, *tags);
  s.texts.global_main_file = TCV_MainFile_rec{};
  s.texts.global_main_file.fname = index_file;
  s.texts.global_main_file.list_type = kIndexWordListType;
  SetLastUsedFile(kIndexWordListType, index_file.c_str());
  if (!StartAnIndexHandler(*holder, index_file, kIndexReadOnly)) return false;
  TIndexHandler& index = *holder->fIndexHandler;
  if (!index.fOk || !index.LoadedTheFiles() || index.fCancel_pressed) return false;
  // Clusters of exactly the size asked for.
  keelbox::TWordlist_index_settings_rec settings{};
  GetWordlistIndexSettings(&settings);
  SetIndexSetting<int32_t>(settings, index_settings::kMinClusterSize, cluster_size);
  SetIndexSetting<int32_t>(settings, index_settings::kMaxClusterSize, cluster_size);
  SetWordlistIndexSettings(&settings);
  try {
    if (!ComputeClusters(*holder)) return false;
  } catch (const std::exception&) {
    return false;  // no cluster list was made
  }
  holder->fWLWords->DoAlphabeticalAscendingSort();
  holder->ApplyStopAndLemmaSteps();
  holder->StartStandardNotes(0, kWordListType, u"", u"");
  return SaveWordListOf(s, output_file, kSaveAsResultsFile, nullptr);
}

bool ComputeAndSaveIndexMovingWindowOf(TApiState& s, const std::u16string& index_file) {
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, nullptr, 0);
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, true)) return false;
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  if (!holder || !OpenAnIndexAndLoadWords(*holder, index_file).read_ok) return false;
  keelbox::TMovingWindowSettings settings{};
  GetMovingWindowSettings(&settings);
  const TMovingWindowFNamesRec names =
      MakeAndSaveMovingWindow(*holder, Int32At(settings.bytes, 0), Int32At(settings.bytes, 16));
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, names.TXTFName.c_str(), names.TXTFName.size());
  return true;
}

}  // namespace cv
