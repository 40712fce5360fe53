#include "engine/api/wordlist_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/api/api_state.h"
#include "engine/api/list_save.h"
#include "engine/api/run_record.h"
#include "engine/cvm/progress.h"
#include "engine/cvm/staged_files.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "engine/wordlists/wordlist_holder_index.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

using rt::U16;

// The text's name without folder, archive and extension.
std::u16string BareTextName(const std::u16string& short_name) {
  std::u16string name = short_name;
  const size_t cut = name.find_last_of(u"/|");
  if (cut != std::u16string::npos) name.erase(0, cut + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::u16string(u"text") : name;
}

// A path with repeated '/' and "./" steps taken out, so that two spellings
// of one folder compare equal.
std::u16string LexicalPath(const std::u16string& path) {
  std::u16string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == u'/' && !out.empty() && out.back() == u'/') continue;
    if (path[i] == u'.' && (out.empty() || out.back() == u'/') && i + 1 < path.size() &&
        path[i + 1] == u'/') {
      ++i;
      continue;
    }
    out += path[i];
  }
  return out;
}

}  // namespace

std::vector<std::u16string> PerTextSaveNames(TCVFileDetails& files, const std::u16string& folder,
                                             int save_format) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  // The chosen texts (an archive's entries by the archive), as the files a
  // save must never replace: by name, and by the file itself, which a name
  // that is a link (a save goes through it) or a second hard link reaches.
  std::set<std::u16string> chosen;
  std::set<std::pair<uint64_t, uint64_t>> chosen_files;
  platform::FileInfo info;
  for (int i = 0; i < files.FileCount() && save_format >= 0; ++i) {
    const TChosenFileDetailsFullRec d = files.GetFullFileDetails(i);
    std::u16string dir = d.folder_name;
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
    const std::u16string path = dir + d.short_name.substr(0, d.short_name.find(u'|'));
    chosen.insert(Lowered(LexicalPath(path)));
    if (platform::GetFileInfo(U8(path), info)) chosen_files.emplace(info.device, info.inode);
  }
  auto taken = [&](const std::u16string& name) {
    if (save_format < 0) return false;
    const std::u16string saved =
        ChangedFileNameForSaveASFormat(base + name, static_cast<uint8_t>(save_format));
    return chosen.count(Lowered(LexicalPath(saved))) > 0 ||
           (platform::GetFileInfo(U8(saved), info) && chosen_files.count({info.device, info.inode}) > 0);
  };
  TNumberedNames given;
  std::vector<std::u16string> names;
  for (int i = 0; i < files.FileCount(); ++i)
    names.push_back(base + given.Next(BareTextName(files.GetFullFileDetails(i).short_name), taken));
  return names;
}

rt::TDone SaveWordListOf(TApiState& s, const std::u16string& filename, uint8_t format, void* rich_edit) {
  // The holder is kept alive through the save whatever a callback frees.
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  if (!holder) return rt::TRefusal("no word list to save");
  std::u16string written;
  const rt::TDone saved = SaveHolderList(*holder, holder->MainWordlist(), filename, format, rich_edit,
                                         ChangedFileNameForSaveASFormat, written);
  if (saved.Or(false)) SetApiName(s.global_API_rec.wordlist_filename, written.c_str(), written.size());
  return saved;
}

void WordListRowOf(TApiState& s, WordListDetailsRec& rec, int32_t index, bool by_frequency) {
  std::memset(&rec, 0, sizeof rec);
  T_WholeWordlistHolder* holder = s.global_wordlist_holder.get();
  TCVWordList* list = holder ? holder->MainWordlist() : nullptr;
  if (!list || index < 0 || index >= list->EntryCount()) return;
  int32_t row = index;
  const TWordlistEntry* r = list->EntryInOrder(by_frequency, row);
  if (!r) {
    s.tempwide.clear();
    return;
  }
  const TWordlist_entry_rec& d = r->data;  // read in place: no copy of the row's texts
  rec.n_texts = d.n_files;
  rec.freq = d.freq;
  s.tempwide = d.word;
  size_t n = std::min(s.tempwide.size(), kApiRowWordUnits - 1);
  // A word cut at its end never ends in half a surrogate pair.
  if (n < s.tempwide.size() && n > 0 && s.tempwide[n - 1] >= 0xD800 && s.tempwide[n - 1] <= 0xDBFF) --n;
  std::memcpy(rec.word, s.tempwide.data(), n * sizeof(char16_t));
}

namespace {

// A new holder for a run on the run's tag handler, refreshed, preparing the
// texts as the run's start found the settings and reading the run's lemma
// and stop lists; the run keeps it alive whatever the host's
// yield method frees meanwhile. No holder when the set-up failed.
std::shared_ptr<T_WholeWordlistHolder> StartWordlistRun(TApiState& s, const TRunRecord& run, bool for_index) {
  if (!run.tags.text || !SetUpWholeWordlistHolder(s, for_index, run.tags, run.holders)) return nullptr;
  std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  if (!holder) return holder;
  holder->run_settings = run.wordlist;
  holder->WordlistSettings = WordlistSettingsInUse(*holder->Taken());
  RefreshRunTagHandler(run, *run.tags.text);
  return holder;
}

// The lists one run saves (one list per text, or a cluster list), staged
// beside the files they are to become and moved into place together once
// every list is saved: a run that fails or is stopped leaves every file as
// it was. A name that is a symbolic link is saved through, as every save
// is: the file it names is replaced, and keeps its permission bits.
class TStagedLists {
 public:
  // The run's holder, whatever the host's yield method frees meanwhile.
  TStagedLists(TApiState& s, std::shared_ptr<T_WholeWordlistHolder> holder, uint8_t format, void* rich_edit)
      : s_(s), holder_(std::move(holder)), format_(format), rich_edit_(rich_edit) {}

  // Saves the holder's list for the file `name` asks for (the format's
  // extension added as a save adds it), given as `argument`: refused when
  // it cannot be saved under that name.
  rt::TDone Saved(const std::u16string& name, std::string_view argument) {
    if (!holder_) return false;
    if (auto refused = rt::FileToWriteRefusal(argument, name)) return *refused;
    const std::u16string asked = ChangedFileNameForSaveASFormat(InCurrentFolderWhenBare(name), format_);
    if (auto refused = rt::FileToWriteRefusal(argument, asked)) return *refused;
    const std::string staged = files_.Staged(U8(asked));
    if (staged.empty())
      return rt::TRefusal(argument, asked,
                          "no file can be saved under this name (links that loop, a link into a missing "
                          "folder, or one file named twice)");
    std::u16string written;
    auto as_given = [](const std::u16string& f, uint8_t) { return f; };
    if (!SaveHolderList(*holder_, holder_->MainWordlist(), U16(staged), format_, rich_edit_, as_given,
                        written)
             .Or(false))
      return rt::TRefusal(argument, asked, "not written");
    last_ = asked;
    return true;
  }

  // Every saved list under its own name; the last one's name is the one
  // the host reads back.
  bool MovedIntoPlace() {
    const bool any = files_.Count() > 0;
    if (!files_.MovedIntoPlace()) return false;
    if (any) SetApiName(s_.global_API_rec.wordlist_filename, last_.c_str(), last_.size());
    return true;
  }

 private:
  TApiState& s_;
  const std::shared_ptr<T_WholeWordlistHolder> holder_;
  const uint8_t format_;
  void* const rich_edit_;
  TStagedFiles files_;
  std::u16string last_;  // the name the last list is saved under
};

}  // namespace

rt::TDone ComputeWordListOf(TApiState& s, const TRunRecord& run, bool one_list_per_text, uint8_t save_format,
                            const std::u16string& folder, void* rich_edit) {
  TCVFileDetails* files = run.files.get();
  if (!files || files->FileCount() == 0) return rt::TRefusal("no texts chosen");
  if (one_list_per_text && save_format > kSaveAsResultsFile)
    return rt::TRefusal("save format", save_format, "not 0 to 4");
  const std::u16string where = folder.empty() ? U16(platform::CurrentFolder()) : folder;
  if (one_list_per_text)
    if (auto refused = rt::FolderToMakeRefusal("folder", where)) return *refused;
  const TRunHolder<T_WholeWordlistHolder> holder(s, StartWordlistRun(s, run, false));
  if (!holder) return rt::TRefusal("no word-list holder was made");
  bool ok = false, handed_over = false;
  std::optional<rt::TRefusal> refused;
  if (!one_list_per_text) {
    int32_t converted = 0;
    // The run applies the lemma list (at its chosen stage) and the stop list.
    ok = holder->MakeWordlist(*files, bmNone, kWordListType, converted).ok();
  } else {
    ok = platform::ForceDirectories(U8(where));
    if (!ok) refused = rt::TRefusal("folder", where, "not made");
    if (ok) {
      const std::vector<std::u16string> names = PerTextSaveNames(*files, where, save_format);
      size_t next = 0;
      TStagedLists lists(s, holder.shared(), save_format, rich_edit);
      ok = holder->MakeOneListPerText(*files, [&](const TChosenFileDetailsFullRec& d) {
        s.global_current_file_details = d;
        if (next >= names.size()) return false;
        const rt::TDone saved = lists.Saved(names[next++], "folder");
        if (saved.Refused() && !refused) refused = saved.Refusal();
        return saved.Or(false);
      });
      // The chosen texts are written out for the shell before the lists
      // move in, so that a stop asked for while they are written still
      // leaves the folder as it was; the shell hears of them once the lists
      // are in place.
      handed_over = ok && files->SavedToTempFile(true);
      ok = ok && !rt::StopRequested() && lists.MovedIntoPlace();
    }
  }
  if (!ok) {
    FreedWholeWordlistHolder(s);
    // A stop is no refusal, whatever the save it ended answered.
    if (refused && !rt::StopRequested()) return *refused;
    return false;
  }
  s.global_API_rec.wordlist_count =
      one_list_per_text ? files->FileCount() : holder->MainWordlist()->EntryCount();
  if (!one_list_per_text)
    HandOverChosenTexts(*files);
  else if (handed_over)
    PostCodeToShell(kChosenTextsSavedCode);
  return true;
}

namespace {

bool BuildIndexFiles(T_WholeWordlistHolder& holder, TCVFileDetails& files, const std::u16string& index_file) {
  if (!StartAnIndexHandler(holder, index_file, kIndexCreate)) return false;
  TIndexHandler& index = *holder.fIndexHandler;
  // Files made anew under the run's own hidden names: nothing to refuse.
  if (!index.fOk || !index.LoadedTheFiles().Or(false) || index.fCancel_pressed) return false;
  holder.WordlistSettings = WordlistSettingsInUse(*holder.Taken());
  int32_t converted = 0;
  if (!holder.MakeWordlist(files, bmNone, kIndexWordListType, converted).ok()) return false;
  // A stopped run has indexed part of the texts at most: that is no index
  // to put in place of the one there.
  if (rt::StopRequested()) return false;
  index.fStats = holder.WordlistStats();
  holder.StartStandardNotes(0, kIndexWordListType, u"", u"");
  return index.ProcessAfterWordHandling(static_cast<float>(files.FileCount()), holder.Notes().Text()) &&
         !rt::StopRequested();
}

}  // namespace

rt::TDone ComputeWordListIndexOf(TApiState& s, const TRunRecord& run, const std::u16string& index_file) {
  TCVFileDetails* files = run.files.get();
  if (!files || files->FileCount() == 0) return rt::TRefusal("no texts chosen");
  if (auto refused = rt::FileToWriteRefusal("index file", index_file)) return *refused;
  const std::string folder = platform::ExtractFileDir(U8(index_file));
  if (!folder.empty() && !platform::DirectoryExists(folder))
    return rt::TRefusal("index file", index_file, "its folder is missing");
  TFileSetMove move;
  if (!IndexMoveOf(index_file, move))
    return rt::TRefusal("index file", index_file, "a folder, or a name whose links loop");
  const TRunHolder<T_WholeWordlistHolder> holder(s, StartWordlistRun(s, run, true));
  if (!holder) return rt::TRefusal("no word-list holder was made");
  s.texts.global_main_file = TCV_MainFile_rec{};
  // Built under other names and moved into place only when every file is
  // written: a failed or killed run leaves the older index as it was.
  const std::u16string building = U16(move.Built()[0]);
  s.texts.global_main_file.fname = building;
  s.texts.global_main_file.list_type = kIndexWordListType;
  SetLastUsedFile(kIndexWordListType, index_file.c_str());
  // One run of an index at a time, in this process or another: this one
  // waits for its turn, and holds the index from here until its move ends.
  if (!move.StartRun([] { return rt::StopRequested(); })) {
    if (move.HeldHere()) return IndexHeldHereRefusal(index_file);
    if (rt::StopRequested()) return false;
    return rt::TRefusal("index file", index_file, "its lock file cannot be had");
  }
  bool ok = false;
  try {
    ok = BuildIndexFiles(*holder, *files, building);
  } catch (...) {
    s.texts.global_main_file.fname = index_file;
    FreedWholeWordlistHolder(s);
    move.RemoveBuilt();
    throw;
  }
  s.texts.global_main_file.fname = index_file;
  // A stopped run leaves the types it counted to the next run to free, with
  // yields, instead of freeing them with its holder before it returns.
  if (rt::StopRequested() && holder->fIndexHandler)
    LeaveIndexTypesToFree(s, std::make_unique<TIndexTypes>(holder->fIndexHandler->TakeTypes()));
  FreedWholeWordlistHolder(s);
  if (!ok || !move.MovedIntoPlace([] { return rt::StopRequested(); })) {
    move.RemoveBuilt();
    if (ok && !move.Failure().empty()) return rt::TRefusal("index file", index_file, move.Failure());
    return false;
  }
  move.Release();
  SetApiName(s.global_API_rec.wordlist_index_filename, index_file.c_str(), index_file.size());
  return true;
}

rt::TDone ComputeWordListClustersOf(TApiState& s, const TRunRecord& run, int32_t cluster_size,
                                    const std::u16string& index_file, const std::u16string& output_file) {
  if (cluster_size < 1) return rt::TRefusal("cluster size", cluster_size, "not 1 or more");
  if (auto refused = rt::FileToReadRefusal("index file", index_file)) return *refused;
  if (auto refused = rt::FileToWriteRefusal("output file", output_file)) return *refused;
  const TRunHolder<T_WholeWordlistHolder> holder(s, StartWordlistRun(s, run, true));
  if (!holder) return rt::TRefusal("no word-list holder was made");
  s.texts.global_main_file = TCV_MainFile_rec{};
  s.texts.global_main_file.fname = index_file;
  s.texts.global_main_file.list_type = kIndexWordListType;
  SetLastUsedFile(kIndexWordListType, index_file.c_str());
  if (!StartAnIndexHandler(*holder, index_file, kIndexReadOnly))
    return rt::TRefusal("index file", index_file, "not opened as an index");
  TIndexHandler& index = *holder->fIndexHandler;
  const rt::TDone loaded = index.fOk ? index.LoadedTheFiles() : rt::TDone(false);
  // A stop asked while the types were read ends the run there, as a stop
  // in any later step does: no refusal.
  if (rt::StopRequested()) return false;
  if (loaded.Refused()) return loaded;
  if (!loaded.Value() || index.fCancel_pressed)
    return rt::TRefusal("index file", index_file, "the index's files were not read");
  // No cluster is longer than the index.
  const int64_t tokens = index.TokenFileStream() ? index.TokenFileStream()->Count() : 0;
  if (cluster_size > tokens)
    return rt::TRefusal("cluster size", cluster_size,
                        "more than the index's " + std::to_string(tokens) + " tokens");
  // Clusters of exactly the size asked for.
  keelbox::TWordlist_index_settings_rec settings = IndexSettingsInUse(*holder->Taken());
  SetIndexSetting<int32_t>(settings, index_settings::kMinClusterSize, cluster_size);
  SetIndexSetting<int32_t>(settings, index_settings::kMaxClusterSize, cluster_size);
  SetIndexSettingsInUse(*holder->Taken(), settings);
  try {
    if (!ComputeClusters(*holder)) {
      // An empty list is no failure of the run, yet nothing is saved: the
      // line tells the host which.
      const TCVWordList* list = holder->MainWordlist();
      if (rt::StopRequested() || !list || list->EntryCount() > 0) return false;
      const auto& used = index.IndexSettings;
      return rt::TRefusal(
          "no cluster of " + std::to_string(cluster_size) + " words reached the minimum frequency (" +
          std::to_string(GetIndexSetting<int32_t>(used, index_settings::kLeastClusterFreq)) +
          ") in the minimum number of texts (" +
          std::to_string(GetIndexSetting<int32_t>(used, index_settings::kClusterMinTexts)) + ")");
    }
  } catch (const std::exception&) {
    return false;  // no cluster list was made
  }
  holder->MainWordlist()->DoAlphabeticalAscendingSort();
  holder->ApplyStopAndLemmaSteps();
  holder->StartStandardNotes(0, kWordListType, u"", u"");
  // A stop asked for while the list was sorted or saved: nothing is saved.
  if (rt::StopRequested()) return false;
  TStagedLists saved(s, holder.shared(), kSaveAsResultsFile, nullptr);
  const rt::TDone staged = saved.Saved(output_file, "output file");
  if (!staged.Or(false)) return staged;
  return !rt::StopRequested() && saved.MovedIntoPlace();
}

rt::TDone ComputeAndSaveIndexMovingWindowOf(TApiState& s, const TRunRecord& run,
                                            const std::u16string& index_file) {
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, nullptr, 0);
  if (auto refused = rt::FileToReadRefusal("index file", index_file)) return *refused;
  if (!SetUpWholeWordlistHolder(s, true, run.tags, run.holders))
    return rt::TRefusal("no word-list holder was made");
  const TRunHolder<T_WholeWordlistHolder> holder(s, s.global_wordlist_holder);
  if (!holder) return rt::TRefusal("no word-list holder was made");
  holder->WordlistSettings = WordlistSettingsInUse(*holder->Taken());
  const T2_BooleanRec opened = OpenAnIndexAndLoadWords(*holder, index_file);
  if (opened.refusal && !rt::StopRequested()) return *opened.refusal;
  if (!opened.read_ok) return false;
  // A single run saves nothing by design and names no file; a save that
  // failed answers false.
  TMovingWindowFNamesRec names;
  // A stopped run leaves its windows to the next run to free.
  std::unique_ptr<TMovingWindow> left;
  const bool ok = MakeAndSaveMovingWindow(*holder, run.moving_window, names, &left);
  LeaveWindowsToFree(s, std::move(left));
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, names.TXTFName.c_str(),
             names.TXTFName.size());
  return ok;
}

}  // namespace cv
