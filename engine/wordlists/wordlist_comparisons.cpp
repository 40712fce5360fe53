// The word-list holder's work on saved word lists rather than on texts: the
// detailed consistency of several lists, and the batch save of the cluster
// word lists of one run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "engine/cvm/batch_save_zip.h"
#include "engine/cvm/progress.h"
#include "engine/cvm/results_file_parts.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"
#include "settings_store/languages_exports.h"

namespace cv {
namespace {

// Largest zip entry read as one word list.
constexpr uint64_t kMaxListEntryBytes = uint64_t{1} << 30;
constexpr std::u16string_view kConsistencyName = u"consistency";
constexpr std::u16string_view kFilesName = u"files";
constexpr std::u16string_view kBasedOn = u"based on %s";
constexpr std::u16string_view kClusterListsZip = u"%s cluster lists";

using rt::Num;

// Whether a zip entry begins with the results-file header of a word list of
// this tool, read before the entry is unpacked.
bool EntryIsAWordListFile(const platform::ZipArchive& zip, int64_t index) {
  rt::TCheckSignature h{};
  size_t got = 0;
  return ReadZipEntryHeader(zip, index, h, got) && got == sizeof h &&
         h.signature == rt::CurrentSignature(kWordlistFileTool);
}

std::u16string FolderOf(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : name.substr(0, slash + 1);
}

std::u16string ShortName(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"/\\");
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

std::u16string BareName(const std::u16string& name) {
  std::u16string n = ShortName(name);
  const size_t dot = n.find_last_of(u'.');
  return dot == std::u16string::npos ? n : n.substr(0, dot);
}

// The current local date and time as "ddmmhhnn".
std::u16string DayMonthHourMinute() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d%m%H%M", &t);
  return platform::FromUtf8(buf);
}

bool SamePrimaryLanguage(uint32_t a, uint32_t b) { return (a & 0x3FF) == (b & 0x3FF); }

}  // namespace

// One run of MakeDetailedConsistencyList, phase by phase: the list made
// afresh, the lists counted, a relation row set up for every pair of them,
// every list read and merged into the tree, the pairs of the lists not
// merged dropped, the pairs' figures worked out, and the list finished.
class T_WholeWordlistHolder::TConsistencyRun {
 public:
  TConsistencyRun(T_WholeWordlistHolder& holder, const std::vector<std::u16string>& files)
      : h_(holder), files_(files), capitalising_(holder.WordlistSettings.case_sensitive == 0) {}
  TConsistencyRun(const TConsistencyRun&) = delete;
  TConsistencyRun& operator=(const TConsistencyRun&) = delete;

  rt::Status Make() {
    StartList();
    n_ = CountLists();
    SetUpRelations();
    if (!ReadAndMergeLists()) return rt::Status::NotFound("no word list could be read and merged");
    const int32_t m = list_->ListCount();
    if (m < n_) DropPairsOfListsNotMerged(m);
    h_.ComputedDetConsistRelations();
    WorkOutPairs(m);
    Finish(m);
    return rt::Status::OK();
  }

 private:
  // The holder's consistency list, made when missing, emptied; the notes'
  // failed files cleared; the stop state cleared for the run.
  void StartList() {
    if (!h_.fDetailedConsistencyList())
      h_.fDetailedConsistencyList() = std::make_unique<TDetailedConsistencyList>(
          &h_, &rt::MakeRowOf<TDetailedConsistencyEntry>,
          rt::TListSignature{rt::CurrentSignature(kWordlistFileTool)}, rt::TListKind{kConsistencyListType});
    list_ = h_.fDetailedConsistencyList().get();
    list_->Clear();
    list_->Relations()->Clear();
    list_->running_words.clear();
    list_->SetListCount(0);
    list_->SetTextFormat(rt::kTextFormatUnicode);
    list_->SetLCID(h_.GetLCID());
    h_.Notes().dud_compute_files.Clear();
    rt::ClearStopStateAtRunStart();
    progress_ = global_progress();
  }

  // The name the results file is offered under, from the first file's
  // folder and a count of lists.
  void Suggest(const std::u16string& name, int64_t count) {
    h_.ResultsFile().SuggestedFilename = FolderOf(name) + std::u16string(kConsistencyName) + u"_(" +
                                         Num(count) + u"_" + std::u16string(kFilesName) + u")_" +
                                         DayMonthHourMinute();
  }

  static std::vector<std::string> EntryNames(const platform::ZipArchive& zip) {
    std::vector<std::string> names;
    for (const std::string& e : zip.EntryNames(true))
      if (!e.empty() && e.back() != '/') names.push_back(e);
    return names;
  }

  // The lists the files hold: one per file, one per entry of a zip file.
  int32_t CountLists() {
    int32_t n = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
      if (rt::global_panic_state() != 0 || !platform::FileExists(platform::ToUtf8(files_[i]))) continue;
      if (i == 0) Suggest(files_[i], static_cast<int64_t>(files_.size()));
      if (IsAZipFile(files_[i])) {
        if (auto zip =
                platform::ZipArchive::Open(platform::ToUtf8(files_[i]), platform::ZipArchive::Mode::Read))
          n += static_cast<int32_t>(EntryNames(*zip).size());
      } else {
        ++n;
      }
    }
    return n;
  }

  // The settings, and a relation row for every pair of the lists counted.
  void SetUpRelations() {
    per_list_.assign(static_cast<size_t>(n_), {});
    GetDetailedConsistencySettings(&list_->DetConsistSettings);
    list_->DetConsistSettings.running_words_reserved = 0;
    list_->SetListCount(0);  // the count starts afresh whatever the store holds
    min_individual_ = list_->DetConsistSettings.min_individual_freq;
    TDetailedConsistencyRelationsList& relations = *list_->Relations();
    relations.square_n = n_;
    for (int32_t i = 0; i < rt::SingleArrayLengthForXInterRelationships(n_ - 1); ++i)
      relations.Add(TDetailedConsistencyRelationsEntry::Create(&relations, TInterFileRelation()));
  }

  // Every list of the files, in order, read and merged into the tree; the
  // tree then walked into the list. True when a list was merged.
  bool ReadAndMergeLists() {
    TDetailedConsistencyTree tree(list_, list_->Relations(), n_, h_.GetLCID());
    int32_t k = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::u16string& f = files_[i];
      if (rt::global_panic_state() != 0 || !platform::FileExists(platform::ToUtf8(f))) continue;
      if (i == 0) Suggest(f, static_cast<int64_t>(files_.size()));
      if (IsAZipFile(f)) {
        auto zip = platform::ZipArchive::Open(platform::ToUtf8(f), platform::ZipArchive::Mode::Read);
        if (!zip) continue;
        const std::vector<std::string> names = EntryNames(*zip);
        Suggest(f, static_cast<int64_t>(names.size()));
        for (const std::string& e : names) {
          if (rt::global_panic_state() != 0) break;
          ++k;
          std::vector<uint8_t> bytes;
          const int64_t index = zip->FindEntry(e);
          if (index < 0 || !EntryIsAWordListFile(*zip, index) ||
              !zip->Extract(index, kMaxListEntryBytes, bytes) || bytes.empty())
            continue;
          platform::MemoryStream m(std::move(bytes));
          std::u16string entry = platform::FromUtf8(e);
          entry = entry.substr(0, entry.find(u'\t'));
          MergeList(m, entry, k, tree);
        }
      } else {
        ++k;
        auto stream = platform::FileStream::Open(platform::ToUtf8(f), platform::FileStream::Mode::Read);
        if (stream) MergeList(*stream, f, k, tree);
      }
    }
    tree.Traverse();
    return list_->ListCount() > 0;
  }

  // One word list from a stream, number k (1-based) of n, read into a
  // holder of its own and merged into the tree as the next column.
  void MergeList(platform::Stream& stream, const std::u16string& name, int32_t k,
                 TDetailedConsistencyTree& tree) {
    if (rt::global_panic_state() >= 2) return;
    T_WholeWordlistHolder temp(h_.fOnGetCentreOfMainForm, h_.fOnMainListEntriesKnown,
                               h_.TextTagHandlerShared(), h_.TextTranslateTagHandlerShared());
    rt::TCheckSignature header;
    if (!ReadHeader(stream, header) || header.signature != rt::CurrentSignature(kWordlistFileTool)) return;
    temp.ResultsFile().fCheck = header;
    if (!temp.ReadWholeFromStream(stream).ok()) return;
    if (texts_checked_) {
      for (int32_t r = 0; r < temp.WordlistStats()->EntryCount() && texts_checked_; ++r) {
        const TCVBaseStatsEntry* row = temp.WordlistStats()->Row(r);
        if (!row) continue;
        texts_checked_ = stats_names_.insert(row->fdata.file_name).second;
      }
    }
    TCVWordList& words = *temp.MainWordlist();
    if (!words.IsTextFormatUnicode()) words.ConvertEntriesToUnicode(temp.CodePage());
    const uint32_t their_lcid = temp.GetLCID();
    if (their_lcid != h_.GetLCID()) TakeLanguageOf(temp, tree);
    if (list_->ListCount() > 0 && !SamePrimaryLanguage(their_lcid, h_.GetLCID())) {
      h_.Notes().dud_compute_files.Add(name);
      return;
    }
    if (progress_) {
      progress_->ProgressLongMessage(name);
      progress_->OverallPercent(static_cast<int32_t>(int64_t{k} * 100 / std::max(n_, 1)));
    }
    rt::MyYieldProcess();
    types_total_ += temp.WordlistStats()->Overall_stats.types;
    // Every row of this list goes into the column of the lists merged so
    // far, whatever files before it were skipped.
    const int32_t column = list_->ListCount();
    tree.temp_wlist_num = column;
    if (column < n_) per_list_[static_cast<size_t>(column)] = {words.EntryCount(), ShortName(name)};
    AddWords(words, tree);
    list_names_.push_back(BareName(name));
    list_->SetListCount(list_->ListCount() + 1);
    list_->running_words.push_back(static_cast<int32_t>(
        std::min<int64_t>(temp.WordlistStats()->Overall_stats.running_words, INT32_MAX)));
    words.Clear();
    words.fFreqNums.clear();
    words.fRankOrders.clear();
    words.FrequencyOrderAvailable = false;
    h_.MergeWith(&temp, name);
  }

  // A list in another language than the run's: the run takes the favourite
  // language of that language when there is one, else the first list's own.
  void TakeLanguageOf(T_WholeWordlistHolder& temp, TDetailedConsistencyTree& tree) {
    const uint32_t their_lcid = temp.GetLCID();
    rt::Tfixed_lang_details32 lang{};
    if (FavouriteLanguageInUse(*h_.Taken(), their_lcid, lang)) {
      keelbox::TTextsett_rec32 t = h_.Settings().ftextsettings;
      static_assert(sizeof lang == sizeof t.lang);
      std::memcpy(&t.lang, &lang, sizeof lang);
      h_.SetTextSettings_Language(t);
    } else if (list_->ListCount() == 0) {
      // No favourite of that language: the first list's own language
      // is the run's, so that lists of its language can join it.
      h_.SetTextSettings_Language(temp.Settings().ftextsettings);
    }
    list_->SetLCID(h_.GetLCID());
    if (tree.Count() < 20) tree.Seed_Tree(their_lcid);
  }

  // The rows of one list into the tree's current column: each word with its
  // count (frequency, or texts) and its joined words' counts, those below
  // the least frequency left out.
  void AddWords(const TCVWordList& words, TDetailedConsistencyTree& tree) {
    const bool count_texts = list_->DetConsistSettings.count_texts != 0;
    for (int32_t r = 0; r < words.EntryCount() && rt::global_panic_state() == 0; ++r) {
      if (r % 1024 == 0 && progress_)
        progress_->ThisPercent(static_cast<int32_t>(int64_t{r} * 100 / std::max(words.EntryCount(), 1)));
      const TWordlistEntry* row = words.Row(r);
      if (!row || row->IsJoinedToAnother() || row->data.freq < min_individual_) continue;
      int64_t joined = 0;
      if (row->GetHasJoined())
        for (const rt::TCVBaseListObject* j : row->GetJoinListAndDetails())
          joined += count_texts ? j->MainNTexts() : j->MainWordFrequency();
      const int64_t value = (count_texts ? row->data.n_files : row->data.freq) + joined;
      std::u16string w = row->data.word;
      if (capitalising_) h_.Capitalised(w, true);
      tree.AddWord(w, static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)),
                   static_cast<int32_t>(std::min<int64_t>(joined, INT32_MAX)));
    }
  }

  // Lists counted but not merged (m of n merged) leave no column and no
  // pair: the pairs of the merged lists keep their matches.
  void DropPairsOfListsNotMerged(int32_t m) {
    TDetailedConsistencyRelationsList& relations = *list_->Relations();
    std::vector<rt::TCVRowPtr> old_pairs;
    for (int32_t i = 0; i < relations.EntryCount(); ++i) old_pairs.push_back(relations.Put(i, nullptr));
    relations.Clear();
    for (int32_t i = 0; i < rt::SingleArrayLengthForXInterRelationships(m - 1); ++i)
      relations.Add(TDetailedConsistencyRelationsEntry::Create(&relations, TInterFileRelation()));
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = i + 1; j < m; ++j) {
        auto* from = dynamic_cast<TDetailedConsistencyRelationsEntry*>(
            old_pairs[static_cast<size_t>(rt::SingleArrayPosForXYValue(i, j, n_))].get());
        relations.Row(rt::SingleArrayPosForXYValue(i, j, m))->dcr_data.word_type_matches =
            from ? from->dcr_data.word_type_matches : 0;
      }
    relations.square_n = m;
    for (int32_t r = 0; r < list_->EntryCount(); ++r)
      list_->Row(r)->data.freqs.resize(static_cast<size_t>(m));
  }

  // Every pair of the m lists: their sizes, names and Dice coefficient.
  void WorkOutPairs(int32_t m) {
    TDetailedConsistencyRelationsList& relations = *list_->Relations();
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = i + 1; j < m; ++j) {
        TInterFileRelation& d = relations.Row(rt::SingleArrayPosForXYValue(i, j, m))->dcr_data;
        d.file1_Total = per_list_[static_cast<size_t>(i)].first;
        d.file1_name = per_list_[static_cast<size_t>(i)].second;
        d.file2_total = per_list_[static_cast<size_t>(j)].first;
        d.file2_name = per_list_[static_cast<size_t>(j)].second;
        d.relation =
            static_cast<float>(rt::Dice_Coefficient(d.word_type_matches, d.file1_Total, d.file2_total));
      }
  }

  // The column totals, the headings (one column per list), the notes, the
  // sort, and the lemma and stop lists when in use.
  void Finish(int32_t m) {
    TDetailedConsistencyList& list = *list_;
    list.Column_totals.assign(static_cast<size_t>(m), 0);
    list.FinalUpdate(m);
    list.SetGridHeadings(TDetailedConsistencyList::StandardColumns().Headings(kConsistencyListType));
    list.StoredListInfo.Set(rt::slTextsChecked, texts_checked_);
    for (size_t k = 0; k < list_names_.size(); ++k) {
      rt::TGridHeading h;
      h.caption = list_names_[k];
      h.true_col = kConsistencyFirstListColumn + static_cast<int32_t>(k);
      h.kind = rt::hkNumber;
      list.GridHeadings().Add(h);
    }
    h_.Notes().fTotalFilesToProcess = static_cast<int32_t>(files_.size());
    h_.ResultsFile().MainFile.list_type = kConsistencyListType;
    std::u16string all;
    for (const std::u16string& f : files_) all += (all.empty() ? u"" : u"\n") + f;
    h_.StartStandardNotes(0, kConsistencyListType,
                          rt::FormatText(rt::msg::kListOf, {rt::msg::kDetailedConsistency}),
                          rt::FormatText(kBasedOn, {all}));
    h_.WordlistCounts.rows_too = static_cast<int32_t>(std::min<int64_t>(types_total_, INT32_MAX));
    list.DoASort(-1, 0, list.EntryCount() - 1);
    const TListsInUse lists = h_.ListsInUse();
    if (h_.Using_List(0, lists))
      list.CheckLemmas(h_.LemMatchStopRelHolder, 1, lists.LemmasCaseSensitive(), false);
    if (h_.Using_List(2, lists)) list.CheckStops(h_.LemMatchStopRelHolder, lists.StopsCaseSensitive());
    h_.fStats()->SetStopListInfo(list.StopListTypes, static_cast<int32_t>(list.StopListTokens),
                                 list.StopListWordLengths);
    list.ListModifications = rt::ModBit(rt::lmMatched);
  }

  T_WholeWordlistHolder& h_;
  const std::vector<std::u16string>& files_;
  const bool capitalising_;
  TDetailedConsistencyList* list_ = nullptr;
  TProgressClass* progress_ = nullptr;
  int32_t n_ = 0;  // the lists counted
  int32_t min_individual_ = 0;
  // Whether no text is named in two lists' statistics (so far).
  bool texts_checked_ = true;
  std::set<std::u16string> stats_names_;
  // Per merged list, in column order: its bare name; its row count and
  // short name (as many as were counted).
  std::vector<std::u16string> list_names_;
  std::vector<std::pair<int32_t, std::u16string>> per_list_;
  int64_t types_total_ = 0;
};

rt::Status T_WholeWordlistHolder::MakeDetailedConsistencyList(const std::vector<std::u16string>& files) {
  const rt::TBusyDontShowData busy(true, false);
  CheckWhetherLMSRListNeeded();
  return TConsistencyRun(*this, files).Make();
}

void T_WholeWordlistHolder::SaveTempClusterWordlists(const std::u16string& aFolder) {
  (void)aFolder;
  if (!BatchProcedures) return;
  T_WholeWordlistHolder temp(fOnGetCentreOfMainForm, fOnMainListEntriesKnown, TextTagHandlerShared(),
                             TextTranslateTagHandlerShared());
  temp.adding_cluster_wordlist_notes = true;
  std::unique_ptr<TCVWordList> own = temp.Exchange(kWordListType, nullptr);
  std::vector<std::u16string> saved;
  const int32_t slots = static_cast<int32_t>(temp_cluster_wordlists.size());
  // The slot whose list `temp` holds for the moment; it gets the list back.
  std::unique_ptr<TCVWordList>* lent = nullptr;
  // However the run ends, `temp` gives back its own list and any list it holds
  // for the moment goes back to its slot.
  const rt::TScopeExit give_back([&] {
    std::unique_ptr<TCVWordList> back = temp.Exchange(kWordListType, std::move(own));
    if (lent) *lent = std::move(back);
  });
  for (int32_t i = 0; i < slots; ++i) {
    std::unique_ptr<TCVWordList>& slot = temp_cluster_wordlists[static_cast<size_t>(i)];
    if (!slot || slot->EntryCount() == 0) continue;
    TCVWordList* l = slot.get();
    temp.WordlistStats()->Clear();
    lent = &slot;
    temp.Exchange(kWordListType, std::move(slot));
    l->SetSortSettingsToDefault(false);
    l->SortForLanguage(GetLCID(), -1);
    TOne_text_stats_rec overall;
    if (const TCVBaseStatsEntry* row = fStats()->Row(i)) overall = row->fdata;
    temp.WordlistStats()->Overall_stats = overall;
    temp.WordlistStats()->Add(TCVBaseStatsEntry::Create(overall, temp.WordlistStats(), false));
    temp.StartStandardNotes(i + 1, kWordListType, rt::ListTypeAsString(kWordListType),
                            rt::FormatText(rt::msg::kBasedOnNFiles, {int64_t{slots}}));
    const std::u16string name = BareName(overall.file_name) + u" " + std::u16string(rt::msg::kClusters) +
                                u" " + Num(i + 1) + u"_" + Num(slots) + u" " + DayMonthHourMinute();
    if (BatchSaveToTempDir(temp, *BatchProcedures, name, i + 1, slots, rt::NowAsDateTime()))
      saved.push_back(temp.Exports().OneBatchFname);
    // The cluster list stays this holder's.
    slot = temp.Exchange(kWordListType, nullptr);
    lent = nullptr;
  }
  if (BatchProcedures->Zip_Too && !saved.empty())
    BatchZipFromTempDir(temp, *BatchProcedures, u".lst",
                        rt::FormatText(kClusterListsZip, {BareName(ResultsFile().SuggestedFilename)}),
                        static_cast<int32_t>(saved.size()));
}

}  // namespace cv
