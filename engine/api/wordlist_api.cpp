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
#include "engine/wordlists/wordlist_holder.h"
#include "engine/wordlists/wordlist_holder_index.h"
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
  // save must never replace.
  std::set<std::u16string> chosen;
  for (int i = 0; i < files.FileCount() && save_format >= 0; ++i) {
    const TChosenFileDetailsFullRec d = files.GetFullFileDetails(i);
    std::u16string dir = d.folder_name;
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
    chosen.insert(Lowered(LexicalPath(dir + d.short_name.substr(0, d.short_name.find(u'|')))));
  }
  std::set<std::u16string> used;
  auto taken = [&](const std::u16string& name) {
    if (used.count(Lowered(name))) return true;
    if (save_format < 0) return false;
    const std::u16string saved =
        ChangedFileNameForSaveASFormat(base + name, static_cast<uint8_t>(save_format));
    return chosen.count(Lowered(LexicalPath(saved))) > 0;
  };
  std::vector<std::u16string> names;
  for (int i = 0; i < files.FileCount(); ++i) {
    const std::u16string bare = BareTextName(files.GetFullFileDetails(i).short_name);
    std::u16string name = bare;
    for (int n = 2; taken(name); ++n) name = bare + u"_" + U16(std::to_string(n));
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

// A hidden name beside `path`, made from its name and `mark`.
std::string HiddenNameBeside(const std::string& path, const char* mark) {
  const std::string dir = platform::ExtractFileDir(path);
  return (dir.empty() ? std::string() : dir + "/") + "." + platform::ExtractFileName(path) + mark;
}

// The lists of one run of one list per text. Each is saved under a hidden
// name beside the file it is to become, and all move into place together
// once every text's list is saved: a run that fails or is stopped leaves
// every file of the folder as it was.
class TPerTextLists {
 public:
  TPerTextLists(TApiState& s, uint8_t format, void* rich_edit)
      : s_(s), format_(format), rich_edit_(rich_edit) {}
  ~TPerTextLists() {
    for (const List& l : lists_) platform::DeleteFile(l.staged);
  }
  TPerTextLists(const TPerTextLists&) = delete;
  TPerTextLists& operator=(const TPerTextLists&) = delete;

  // Saves the holder's list for the file `name` asks for (the format's
  // extension added as a save adds it).
  bool Saved(const std::u16string& name) {
    const std::shared_ptr<T_WholeWordlistHolder> holder = s_.global_wordlist_holder;
    if (!holder) return false;
    const std::u16string target = ChangedFileNameForSaveASFormat(InCurrentFolderWhenBare(name), format_);
    List l{U8(target), HiddenNameBeside(U8(target), ".cvnew~")};
    std::u16string written;
    auto as_given = [](const std::u16string& f, uint8_t) { return f; };
    if (!SaveHolderList(*holder, holder->MainWordlist(), U16(l.staged), format_, rich_edit_, as_given,
                        written))
      return false;
    lists_.push_back(std::move(l));
    return true;
  }

  // Every saved list under its own name; the files they replace go only
  // when all are in place, and a failure on the way puts them back.
  bool MovedIntoPlace() {
    std::vector<size_t> set_aside, moved;
    bool ok = true;
    for (size_t i = 0; ok && i < lists_.size(); ++i) {
      if (!platform::FileExists(lists_[i].target)) continue;
      ok = platform::RenameFile(lists_[i].target, Aside(i), true);
      if (ok) set_aside.push_back(i);
    }
    for (size_t i = 0; ok && i < lists_.size(); ++i) {
      ok = platform::RenameFile(lists_[i].staged, lists_[i].target, true);
      if (ok) moved.push_back(i);
    }
    if (!ok) {
      for (const size_t i : moved) platform::RenameFile(lists_[i].target, lists_[i].staged, true);
      for (const size_t i : set_aside) platform::RenameFile(Aside(i), lists_[i].target, true);
      return false;
    }
    for (const size_t i : set_aside) platform::DeleteFile(Aside(i));
    if (!lists_.empty()) {
      const std::u16string last = U16(lists_.back().target);
      SetApiName(s_.global_API_rec.wordlist_filename, last.c_str(), last.size());
    }
    lists_.clear();
    return true;
  }

 private:
  struct List {
    std::string target, staged;
  };
  std::string Aside(size_t i) const { return HiddenNameBeside(lists_[i].target, ".cvold~"); }

  TApiState& s_;
  const uint8_t format_;
  void* const rich_edit_;
  std::vector<List> lists_;
};

}  // namespace

bool ComputeWordListOf(TApiState& s, bool one_list_per_text, uint8_t save_format,
                       const std::u16string& folder, void* rich_edit) {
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
    // The run applies the lemma list (at its chosen stage) and the stop list.
    ok = holder->MakeWordlist(*files, bmNone, kWordListType, converted).ok();
  } else {
    const std::u16string where = folder.empty() ? U16(platform::CurrentFolder()) : folder;
    ok = !where.empty() && platform::ForceDirectories(U8(where));
    if (ok) {
      const std::vector<std::u16string> names = PerTextSaveNames(*files, where, save_format);
      size_t next = 0;
      TPerTextLists lists(s, save_format, rich_edit);
      ok = holder->MakeOneListPerText(*files, [&](const TChosenFileDetailsFullRec& d) {
        s.global_current_file_details = d;
        return next < names.size() && lists.Saved(names[next++]);
      });
      ok = ok && lists.MovedIntoPlace();
    }
  }
  if (!ok) {
    FreedWholeWordlistHolder(s);
    return false;
  }
  s.global_API_rec.wordlist_count =
      one_list_per_text ? files->FileCount() : holder->MainWordlist()->EntryCount();
  HandOverChosenTexts(s);
  return true;
}

namespace {

std::vector<std::string> IndexFiles(const std::u16string& index_file) {
  const TIndexFileNames n = TIndexFileNames::Of(index_file);
  return {U8(n.tokens), U8(n.types), U8(n.stats), U8(n.markup)};
}

// The name a new index is built under, beside the index it is to become:
// hidden, made from the index's name alone, so that the next run of the same
// name removes a set a killed run left. A name too long to carry the hidden
// mark and the longest extension (".tokens", ".markup") is hashed.
std::u16string IndexBuildName(const std::u16string& index_file) {
  const std::u16string base = TIndexFileNames::Of(index_file).base;
  const size_t slash = base.find_last_of(u'/');
  const size_t name_at = slash == std::u16string::npos ? 0 : slash + 1;
  constexpr size_t kLongestExtension = 7;
  const std::string hidden = platform::HiddenNameFor(U8(base.substr(name_at)), ".cvnew~", kLongestExtension);
  return base.substr(0, name_at) + platform::FromUtf8(hidden) + u".tokens";
}

void TryToDeleteIndexFiles(const std::u16string& index_file) {
  for (const std::string& f : IndexFiles(index_file))
    if (platform::FileExists(f)) platform::DeleteFile(f);
}

// True when the tokens and types files of an index (with `suffix` added to
// their names) are there and read.
bool IndexFilesRead(const std::u16string& index_file, const std::u16string& suffix = u"") {
  const TIndexFileNames n = TIndexFileNames::Of(index_file);
  const std::u16string tokens_name = n.tokens + suffix, types_name = n.types + suffix;
  if (!platform::IsRegularFile(U8(tokens_name)) || !platform::IsRegularFile(U8(types_name))) return false;
  TTokenFileStream tokens(nullptr, tokens_name, kFileModeRead);
  TTypeFileStream types(nullptr, types_name, kFileModeRead);
  return tokens.ReadNEntries() >= 0 && types.ReadNEntries() >= 0;
}

// The hidden name an older index waits under while a new one moves in.
std::u16string IndexAsideName(const std::u16string& index_file) {
  std::u16string name = IndexBuildName(index_file);
  name.replace(name.rfind(u".cvnew~"), 7, u".cvold~");
  return name;
}

// Moves a finished index from its build name to its own: the older files
// step aside, the new ones move in, and the older ones become the backup
// ("<file>.bak"), except that a backup that reads is never replaced by files
// that do not (those are deleted). A failure before the new index is wholly
// in place moves the new files out and the older ones back, and answers
// false.
bool MovedIndexIntoPlace(const std::u16string& building, const std::u16string& index_file) {
  const std::vector<std::string> from = IndexFiles(building), to = IndexFiles(index_file),
                                 aside = IndexFiles(IndexAsideName(index_file));
  const bool older_reads = IndexFilesRead(index_file) || !IndexFilesRead(index_file, u".bak");
  std::vector<size_t> set_aside, moved;
  bool ok = true;
  for (size_t i = 0; ok && i < to.size(); ++i) {
    if (!platform::FileExists(to[i])) continue;
    ok = platform::RenameFile(to[i], aside[i], true);
    if (ok) set_aside.push_back(i);
  }
  for (size_t i = 0; ok && i < from.size(); ++i) {
    if (!platform::FileExists(from[i])) continue;
    ok = platform::RenameFile(from[i], to[i], true);
    if (ok) moved.push_back(i);
  }
  if (!ok) {
    for (const size_t i : moved) platform::RenameFile(to[i], from[i], true);
    for (const size_t i : set_aside) platform::RenameFile(aside[i], to[i], true);
    return false;
  }
  // The new index is in place: the older one becomes the backup.
  for (const size_t i : set_aside) {
    if (older_reads)
      platform::RenameFile(aside[i], to[i] + ".bak", true);
    else
      platform::DeleteFile(aside[i]);
  }
  return true;
}

// Files a killed move left aside: when the index under its own name reads,
// they are the index before it and become the backup; else they are put
// back under the index's name.
void RecoverSetAsideIndex(const std::u16string& index_file) {
  const std::vector<std::string> to = IndexFiles(index_file), aside = IndexFiles(IndexAsideName(index_file));
  bool any = false;
  for (const std::string& f : aside) any = any || platform::FileExists(f);
  if (!any) return;
  const bool in_place = IndexFilesRead(index_file);
  for (size_t i = 0; i < to.size(); ++i) {
    if (!platform::FileExists(aside[i])) continue;
    platform::RenameFile(aside[i], in_place ? to[i] + ".bak" : to[i], true);
  }
}

int32_t Int32At(const uint8_t* bytes, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

}  // namespace

namespace {

bool BuildIndexFiles(T_WholeWordlistHolder& holder, TCVFileDetails& files, const std::u16string& index_file) {
  if (!StartAnIndexHandler(holder, index_file, kIndexCreate)) return false;
  TIndexHandler& index = *holder.fIndexHandler;
  if (!index.fOk || !index.LoadedTheFiles() || index.fCancel_pressed) return false;
  GetWordlistSettings(&holder.WordlistSettings);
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

bool ComputeWordListIndexOf(TApiState& s, const std::u16string& index_file) {
  TCVFileDetails* files = CurrentChosenFiles(s, false);
  if (!files || files->FileCount() == 0 || index_file.empty()) return false;
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, true)) return false;
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  const std::shared_ptr<TTextTagHandler> tags = s.global_text_tag_handler;
  if (!holder || !tags) return false;
  RefreshTagHandler(s, *tags);
  s.texts.global_main_file = TCV_MainFile_rec{};
  // Built under another name and moved into place only when every file is
  // written: a failed or killed run leaves the older index as it was.
  const std::u16string building = IndexBuildName(index_file);
  s.texts.global_main_file.fname = building;
  s.texts.global_main_file.list_type = kIndexWordListType;
  SetLastUsedFile(kIndexWordListType, index_file.c_str());
  RecoverSetAsideIndex(index_file);
  TryToDeleteIndexFiles(building);
  bool ok = false;
  try {
    ok = BuildIndexFiles(*holder, *files, building);
  } catch (...) {
    s.texts.global_main_file.fname = index_file;
    FreedWholeWordlistHolder(s);
    TryToDeleteIndexFiles(building);
    throw;
  }
  s.texts.global_main_file.fname = index_file;
  FreedWholeWordlistHolder(s);
  if (!ok || !MovedIndexIntoPlace(building, index_file)) {
    TryToDeleteIndexFiles(building);
    return false;
  }
  SetApiName(s.global_API_rec.wordlist_index_filename, index_file.c_str(), index_file.size());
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
  holder->MainWordlist()->DoAlphabeticalAscendingSort();
  holder->ApplyStopAndLemmaSteps();
  holder->StartStandardNotes(0, kWordListType, u"", u"");
  // A stop asked for while the list was sorted: nothing is saved.
  if (rt::StopRequested()) return false;
  return SaveWordListOf(s, output_file, kSaveAsResultsFile, nullptr);
}

bool ComputeAndSaveIndexMovingWindowOf(TApiState& s, const std::u16string& index_file) {
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, nullptr, 0);
  if (!FreedWholeWordlistHolder(s) || !SetUpWholeWordlistHolder(s, true)) return false;
  const std::shared_ptr<T_WholeWordlistHolder> holder = s.global_wordlist_holder;
  if (!holder || !OpenAnIndexAndLoadWords(*holder, index_file).read_ok) return false;
  keelbox::TMovingWindowSettings settings{};
  GetMovingWindowSettings(&settings);
  // A single run saves nothing by design and names no file; a save that
  // failed answers false.
  TMovingWindowFNamesRec names;
  const bool ok =
      MakeAndSaveMovingWindow(*holder, Int32At(settings.bytes, 0), Int32At(settings.bytes, 16), names);
  SetApiName(s.global_API_rec.wordlist_index_moving_window_filename, names.TXTFName.c_str(),
             names.TXTFName.size());
  return ok;
}

}  // namespace cv
