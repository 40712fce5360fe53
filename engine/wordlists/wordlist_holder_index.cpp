#include "engine/wordlists/wordlist_holder_index.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "engine/wordlists/index_clusters.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace cv {

bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const std::u16string& filename,
                         TIndexFileOpeningMode mode) {
  // The handler is built before the old one goes, so a failure keeps it.
  auto handler = std::make_unique<TIndexHandler>(&holder, holder.IndexWordList(), holder.WordlistStats(),
                                                 filename, mode);
  holder.fIndexHandler = std::move(handler);
  return true;
}

T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const std::u16string& filename) {
  T2_BooleanRec result;
  holder.CheckWhetherLMSRListNeeded();
  StartAnIndexHandler(holder, filename, kIndexReadOnly);
  TIndexHandler& index = *holder.fIndexHandler;
  // Each step ends at a stop (the loads of the types, the list made of
  // them, its sort), and a stop asked in one is not forgotten by the next:
  // a stopped run has no words loaded.
  if (!index.fOk) return result;
  const rt::TDone loaded = index.LoadedTheFiles();
  if (loaded.Refused()) {
    result.refusal = loaded.Refusal();
    return result;
  }
  if (!loaded.Value() || rt::StopRequested() || !index.ReloadTypesForReading() || rt::StopRequested())
    return result;
  // The types, read into a list of their own and taken over whole.
  auto words = std::make_unique<TCVWordList>(&holder, &TWordlistEntry::MakeRow,
                                             rt::TListSignature{holder.IndexWordList()->Signature()},
                                             rt::TListKind{kIndexWordListType});
  words->SetLCID(holder.GetLCID());
  words->SetGridHeadings(holder.IndexWordList()->GridHeadings());
  const keelbox::TWordlist_index_settings_rec settings = IndexSettingsInUse(*holder.Taken());
  uint8_t cluster_settings[40];
  std::memcpy(cluster_settings, reinterpret_cast<const uint8_t*>(&settings) + kIndexClusterSettingsOffset,
              sizeof cluster_settings);
  if (!words->LoadedIndexData(*index.TypeIndexTree, cluster_settings, holder.CodePage()) ||
      rt::StopRequested())
    return result;
  words->DoAlphabeticalAscendingSort();
  if (rt::StopRequested()) return result;
  words->ListModifications = 0;
  std::unique_ptr<TCVWordList> old = holder.Exchange(kIndexWordListType, std::move(words));
  index.fMaeList = holder.IndexWordList();
  holder.ResultsFile().MainFile.list_type = kIndexWordListType;
  holder.ResultsFile().OpenedFilename = filename;
  // The notes and headings the index was saved with.
  if (const TTypeFileStream* types = index.TypeFileStream()) {
    holder.Notes().lines = types->fNotes;
    if (types->fGridHeadings.Count() > 0) holder.IndexWordList()->SetGridHeadings(types->fGridHeadings);
  }
  result.read_ok = true;
  return result;
}

namespace {

namespace is = index_settings;

// Busy states while clusters are computed: set on construction, cleared
// again however the computation ends.
class TIndexClusterProcess {
 public:
  explicit TIndexClusterProcess(T_WholeWordlistHolder& h) : h_(h) { Set(true); }
  ~TIndexClusterProcess() { Set(false); }

 private:
  void Set(bool starting) {
    h_.WordlistStats()->SetListBusy(starting ? 10 : 0);
    h_.MainWordlist()->SetListBusy(h_.WordlistStats()->ListBusy);
    h_.IndexWordList()->SetListBusy(h_.WordlistStats()->ListBusy);
  }
  rt::TBusyDontShowData busy_{true, false};
  T_WholeWordlistHolder& h_;
};

// One cluster computation: the cluster lists filled from the pass's events,
// then the phrase frames among the clusters kept.
class TClusterRun {
 public:
  TClusterRun(T_WholeWordlistHolder& h, TIndexHandler& index, TIndexClusters& pass)
      : h_(h), index_(index), pass_(pass) {
    const auto& st = index.IndexSettings;
    omit_frames_ = GetIndexSetting<uint8_t>(st, is::kOmitPhraseFrames) != 0;
    dispersion_ = GetIndexSetting<uint8_t>(st, is::kIncludeDispersion) != 0;
    drop_stop_clusters_ = GetIndexSetting<uint8_t>(st, is::kDropStopListClusters) != 0;
    omit_hash_ = GetIndexSetting<uint8_t>(st, is::kOmitHash) != 0;
    per_text_ = GetIndexSetting<uint8_t>(st, is::kClustersPerText) != 0;
    frames_min_freq_ = GetIndexSetting<int32_t>(st, is::kLeastClusterFreq);
    divisions_ = h.run_settings.dispersion_divisions;
  }

  bool PerText() const { return per_text_; }

  // A new list per slot: one per statistics row of the index with one set
  // per text, else one.
  void SetupTempWordlists() {
    frames_.Clear();
    h_.temp_cluster_wordlists.clear();
    const int32_t n = per_text_ ? std::max(1, h_.WordlistStats()->EntryCount()) : 1;
    const auto& st = index_.IndexSettings;
    const bool unicode_set = GetIndexSetting<uint8_t>(st, is::kUnicodeSet) != 0;
    const bool unicode = GetIndexSetting<uint8_t>(st, is::kWordsUnicode) != 0;
    for (int32_t i = 0; i < n; ++i) {
      auto list = std::make_unique<TCVWordList>(
          &h_, &TWordlistEntry::MakeRow, rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())},
          rt::TListKind{kWordListType});
      if (unicode_set) list->SetUnicode(unicode);
      list->SetLCID(h_.GetLCID());
      list->SetGridHeadings(TCVWordList::StandardColumns().Headings(kWordListType));
      h_.temp_cluster_wordlists.push_back(std::move(list));
    }
  }

  void ClusterAddToWordlist(const TNeighbourRec& e, int32_t file_number, int32_t n_files) {
    rt::MyYieldProcess();
    try {
      if (!h_.EldestSister()) return;
      const TStringAndBooleanRec text = pass_.TypeRecArrayToString(e.neighbours);
      bool accepted = text.b;
      if (accepted && drop_stop_clusters_ && h_.Using_List(2)) accepted = !AnyStopListWordIn(text.s);
      if (!accepted || text.s.empty() || (omit_hash_ && text.s.find(u'#') != std::u16string::npos)) return;
      TCVWordList* list = h_.TempClusterWordlist(n_files >= 2 ? file_number : 0);
      if (!list) return;
      TWordlist_entry_rec d;
      d.n_files = e.neighbour_n_files;
      d.freq = e.freq;
      d.word = text.s;
      d.dispersion = dispersion_ ? ClusterDispersion(index_.IndexStats(), e, divisions_) : 0;
      std::unique_ptr<TWordlistEntry> row = TWordlistEntry::Create(list, d);
      row->SetCategory(platform::FromUtf8(std::to_string(e.neighbours.size())));
      if (!omit_frames_) frames_.AddANeighbourRec(row.get(), e);
      list->Add(std::move(row));
    } catch (const std::exception& x) {
      rt::AddToLogFile(std::string("cluster dropped: ") + x.what());
    }
  }

  void ClustersDoneFindPhrases() {
    if (omit_frames_ || frames_.Count() == 0) return;
    TCVWordList* first = h_.TempClusterWordlist(0);
    if (!first) return;
    // The rows of the first list by their place; frames are added after
    // them, so the places of the cluster rows stay as they are.
    places_.clear();
    for (int32_t i = 0; i < first->EntryCount(); ++i) places_[first->Get(i)] = i;
    frames_.min_freq = frames_min_freq_;
    std::unique_ptr<TPhraseFrameTree> tree =
        frames_.PhraseFrames([this](const TPhraseFrame_Rec& np, int32_t) { PhraseFramesAddToWordList(np); });
    // A stop ends the frames where they were found: none becomes a row.
    if (!rt::StopRequested()) tree->Traverse();
    tree.reset();
    frames_.Clear();  // its row references are of no use once the frames are rows
  }

 private:
  bool AnyStopListWordIn(const std::u16string& text) {
    size_t at = 0;
    while (at <= text.size()) {
      const size_t blank = std::min(text.find(u' ', at), text.size());
      if (blank > at && h_.InStoplist(text.substr(at, blank - at))) return true;
      at = blank + 1;
    }
    return false;
  }

  // A frame becomes a row of the first list; the clusters of that list it
  // was found in are joined to it (a cluster of another text's list cannot
  // be joined under a row of this one).
  void PhraseFramesAddToWordList(const TPhraseFrame_Rec& np) {
    if (!h_.EldestSister()) return;
    TCVWordList* first = h_.TempClusterWordlist(0);
    const TStringAndBooleanRec text = pass_.TypeRecArrayToString(np.neighbour_pattern);
    if (!first || !text.b || text.s.empty()) return;
    TWordlist_entry_rec d;
    d.n_files = h_.WordlistStats()->EntryCount() == 1 ? 1 : 0;
    d.freq = np.frequency;
    d.word = text.s;
    first->Add(TWordlistEntry::Create(first, d));
    const int32_t head = first->EntryCount() - 1;
    for (TWordlistRowRef r : np.linked_WL_entries) {
      const auto it = places_.find(r);
      if (it != places_.end()) first->Join(head, it->second, false);
    }
  }

  T_WholeWordlistHolder& h_;
  TIndexHandler& index_;
  TIndexClusters& pass_;
  TPhraseFramesList frames_;
  std::unordered_map<const rt::TCVBaseListObject*, int32_t> places_;
  bool omit_frames_ = true, dispersion_ = false, drop_stop_clusters_ = false, omit_hash_ = false,
       per_text_ = false;
  int32_t frames_min_freq_ = 1;
  int32_t divisions_ = 0;  // the run's dispersion divisions
};

// The settings a cluster list was made with, for its notes.
}  // namespace

bool ComputeClusters(T_WholeWordlistHolder& holder,
                     const std::function<void(T_WholeWordlistHolder&)>& save_per_text) {
  if (!holder.fIndexHandler) return false;
  TIndexHandler& index = *holder.fIndexHandler;
  holder.IndexWordList()->SetListBusy(16);
  index.ResetTheSettingsFromTextbuf();
  if (GetIndexSetting<int32_t>(index.IndexSettings, is::kLeastFreqToShow) <
      index.least_frequent_entry_showing)
    index.TypeIndexTree->MarkModified();

  bool ok = false;
  bool per_text = false;
  bool main_is_clusters = false;
  {
    const TIndexClusterProcess busy(holder);
    TIndexClusters pass(index);
    TClusterRun run(holder, index, pass);
    per_text = run.PerText();
    pass.fOnClusterAddToWordlist = [&run](TIndexHandler&, const TIndexTypeRec&, float, const TNeighbourRec& e,
                                          int32_t, int32_t, int32_t file_number, int32_t n_files) {
      run.ClusterAddToWordlist(e, file_number, n_files);
    };
    pass.fOnClustersDoneFindPhrases = [&run] { run.ClustersDoneFindPhrases(); };
    if (holder.LemMatchStopRelHolder.GetStoplistWordCount() > 0)
      pass.fStopListHas = [&holder](std::u16string_view w) { return holder.InStoplist(std::u16string(w)); };
    run.SetupTempWordlists();
    pass.ComputeClusters();
    // A stop leaves the clusters of part of the types: they are neither
    // saved nor made the main word list.
    if (rt::StopRequested()) return false;

    if (per_text && holder.WordlistStats()->EntryCount() > 1 && save_per_text) {
      save_per_text(holder);
    } else {
      if (holder.temp_cluster_wordlists.empty() || !holder.temp_cluster_wordlists.front())
        throw std::runtime_error("clusters went wrong");
      // The first list becomes the main word list; the one it replaces goes.
      std::unique_ptr<TCVWordList> old =
          holder.Exchange(kWordListType, std::move(holder.temp_cluster_wordlists.front()));
      main_is_clusters = true;
    }
    ok = holder.WordlistStats()->EntryCount() > 0 && holder.MainWordlist()->EntryCount() > 0;
  }
  // The results are the clusters of the main word list whenever it holds
  // them (with one set per text: the first text's).
  if (ok && main_is_clusters) holder.ResultsFile().MainFile.list_type = kWordListType;
  if (!per_text && ok) {
    holder.Notes().AddOneLaterNote(u"procedure = clusters", u"computed:");
    for (const std::u16string& l : index.DetailsOfCurrentSettings(true)) holder.Notes().Add(u"  " + l);
  }
  return ok;
}

bool MakeAndSaveMovingWindow(T_WholeWordlistHolder& holder, const TMovingWindowOptions& options,
                             TMovingWindowFNamesRec& names,
                             std::unique_ptr<TMovingWindow>* left_when_stopped) {
  names = {};
  if (!holder.fIndexHandler) return false;
  if (MakeAndSaveMovingWindow(*holder.fIndexHandler, options, names, left_when_stopped)) return true;
  names = {};
  return false;
}

}  // namespace cv
