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

rt::Status T_WholeWordlistHolder::MakeDetailedConsistencyList(const std::vector<std::u16string>& files) {
  const rt::TBusyDontShowData busy(true, false);
  CheckWhetherLMSRListNeeded();
  bool texts_checked = true;
  const bool capitalising = WordlistSettings.case_sensitive == 0;
  std::set<std::u16string> stats_names;
  std::vector<std::u16string> list_names;
  if (!fDetailedConsistencyList)
    fDetailedConsistencyList = std::make_unique<TDetailedConsistencyList>(
        this, &rt::MakeRowOf<TDetailedConsistencyEntry>,
        rt::TListSignature{rt::CurrentSignature(kWordlistFileTool)}, rt::TListKind{kConsistencyListType});
  TDetailedConsistencyList& list = *fDetailedConsistencyList;
  list.Clear();
  list.Relations()->Clear();
  list.running_words.clear();
  list.SetListCount(0);
  list.SetTextFormat(rt::kTextFormatUnicode);
  list.SetLCID(GetLCID());
  Notes().dud_compute_files.Clear();
  rt::ClearStopStateAtRunStart();
  TProgressClass* progress = global_progress();

  auto suggest = [this, &files](const std::u16string& name, int64_t count) {
    ResultsFile().SuggestedFilename = FolderOf(name) + std::u16string(kConsistencyName) + u"_(" + Num(count) +
                                      u"_" + std::u16string(kFilesName) + u")_" + DayMonthHourMinute();
    (void)files;
  };
  auto entry_names = [](const platform::ZipArchive& zip) {
    std::vector<std::string> names;
    for (const std::string& e : zip.EntryNames(true))
      if (!e.empty() && e.back() != '/') names.push_back(e);
    return names;
  };

  // Counting pass.
  int32_t n = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (rt::global_panic_state() != 0 || !platform::FileExists(platform::ToUtf8(files[i]))) continue;
    if (i == 0) suggest(files[i], static_cast<int64_t>(files.size()));
    if (IsAZipFile(files[i])) {
      if (auto zip = platform::ZipArchive::Open(platform::ToUtf8(files[i]), platform::ZipArchive::Mode::Read))
        n += static_cast<int32_t>(entry_names(*zip).size());
    } else {
      ++n;
    }
  }

  // Set-up: the settings, a relation row for every pair, the tree.
  std::vector<std::pair<int32_t, std::u16string>> per_list(static_cast<size_t>(n));
  GetDetailedConsistencySettings(&list.DetConsistSettings);
  list.DetConsistSettings.running_words_reserved = 0;
  list.SetListCount(0);  // the count starts afresh whatever the store holds
  const int32_t min_individual = list.DetConsistSettings.min_individual_freq;
  TDetailedConsistencyRelationsList& relations = *list.Relations();
  relations.square_n = n;
  for (int32_t i = 0; i < rt::SingleArrayLengthForXInterRelationships(n - 1); ++i)
    relations.Add(TDetailedConsistencyRelationsEntry::Create(&relations, TInterFileRelation()));
  int64_t types_total = 0;
  bool merged_any = false;
  {
    TDetailedConsistencyTree tree(&list, &relations, n, GetLCID());

    // One word list from a stream, number k (1-based) of n.
    auto process = [&](platform::Stream& stream, const std::u16string& name, int32_t k) {
      if (rt::global_panic_state() >= 2) return;
      T_WholeWordlistHolder temp(fOnGetCentreOfMainForm, fOnMainListEntriesKnown, TextTagHandlerShared(),
                                 TextTranslateTagHandlerShared());
      rt::TCheckSignature header;
      if (!ReadHeader(stream, header) || header.signature != rt::CurrentSignature(kWordlistFileTool)) return;
      temp.ResultsFile().fCheck = header;
      if (!temp.ReadWholeFromStream(stream).ok()) return;
      if (texts_checked) {
        for (int32_t r = 0; r < temp.WordlistStats()->EntryCount() && texts_checked; ++r) {
          const TCVBaseStatsEntry* row = temp.WordlistStats()->Row(r);
          if (!row) continue;
          texts_checked = stats_names.insert(row->fdata.file_name).second;
        }
      }
      TCVWordList& words = *temp.MainWordlist();
      if (!words.IsTextFormatUnicode()) words.ConvertEntriesToUnicode(temp.CodePage());
      const uint32_t their_lcid = temp.GetLCID();
      if (their_lcid != GetLCID()) {
        const int32_t fav = GetIndexOfFavouriteLanguageLCID(static_cast<int32_t>(their_lcid));
        if (fav >= 0) {
          keelbox::TTextsett_rec32 t = Settings().ftextsettings;
          rt::Tfixed_lang_details32 lang{};
          GetAFavouriteLanguage(fav, &lang);
          static_assert(sizeof lang == sizeof t.lang);
          std::memcpy(&t.lang, &lang, sizeof lang);
          SetTextSettings_Language(t);
        } else if (list.ListCount() == 0) {
          // No favourite of that language: the first list's own language
          // is the run's, so that lists of its language can join it.
          SetTextSettings_Language(temp.Settings().ftextsettings);
        }
        list.SetLCID(GetLCID());
        if (tree.Count() < 20) tree.Seed_Tree(their_lcid);
      }
      if (list.ListCount() > 0 && !SamePrimaryLanguage(their_lcid, GetLCID())) {
        Notes().dud_compute_files.Add(name);
        return;
      }
      if (progress) {
        progress->ProgressLongMessage(name);
        progress->OverallPercent(static_cast<int32_t>(int64_t{k} * 100 / std::max(n, 1)));
      }
      rt::MyYieldProcess();
      types_total += temp.WordlistStats()->Overall_stats.types;
      // Every row of this list goes into the column of the lists merged so
      // far, whatever files before it were skipped.
      const int32_t column = list.ListCount();
      tree.temp_wlist_num = column;
      if (column < n) per_list[static_cast<size_t>(column)] = {words.EntryCount(), ShortName(name)};
      const bool count_texts = list.DetConsistSettings.count_texts != 0;
      for (int32_t r = 0; r < words.EntryCount() && rt::global_panic_state() == 0; ++r) {
        if (r % 1024 == 0 && progress)
          progress->ThisPercent(static_cast<int32_t>(int64_t{r} * 100 / std::max(words.EntryCount(), 1)));
        const TWordlistEntry* row = words.Row(r);
        if (!row || row->IsJoinedToAnother() || row->data.freq < min_individual) continue;
        int64_t joined = 0;
        if (row->GetHasJoined())
          for (const rt::TCVBaseListObject* j : row->GetJoinListAndDetails())
            joined += count_texts ? j->MainNTexts() : j->MainWordFrequency();
        const int64_t value = (count_texts ? row->data.n_files : row->data.freq) + joined;
        std::u16string w = row->data.word;
        if (capitalising) Capitalised(w, true);
        tree.AddWord(w, static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)),
                     static_cast<int32_t>(std::min<int64_t>(joined, INT32_MAX)));
      }
      list_names.push_back(BareName(name));
      list.SetListCount(list.ListCount() + 1);
      list.running_words.push_back(static_cast<int32_t>(
          std::min<int64_t>(temp.WordlistStats()->Overall_stats.running_words, INT32_MAX)));
      words.Clear();
      words.fFreqNums.clear();
      words.fRankOrders.clear();
      words.FrequencyOrderAvailable = false;
      MergeWith(&temp, name);
    };

    // Processing pass.
    int32_t k = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string& f = files[i];
      if (rt::global_panic_state() != 0 || !platform::FileExists(platform::ToUtf8(f))) continue;
      if (i == 0) suggest(f, static_cast<int64_t>(files.size()));
      if (IsAZipFile(f)) {
        auto zip = platform::ZipArchive::Open(platform::ToUtf8(f), platform::ZipArchive::Mode::Read);
        if (!zip) continue;
        const std::vector<std::string> names = entry_names(*zip);
        suggest(f, static_cast<int64_t>(names.size()));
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
          process(m, entry, k);
        }
      } else {
        ++k;
        auto stream = platform::FileStream::Open(platform::ToUtf8(f), platform::FileStream::Mode::Read);
        if (stream) process(*stream, f, k);
      }
    }
    tree.Traverse();
    merged_any = list.ListCount() > 0;
  }

  const int32_t m = list.ListCount();
  if (merged_any) {
    // Lists counted but not merged leave no column and no pair.
    if (m < n) {
      std::vector<rt::TCVRowPtr> old_pairs;
      for (int32_t i = 0; i < relations.EntryCount(); ++i) old_pairs.push_back(relations.Put(i, nullptr));
      relations.Clear();
      for (int32_t i = 0; i < rt::SingleArrayLengthForXInterRelationships(m - 1); ++i)
        relations.Add(TDetailedConsistencyRelationsEntry::Create(&relations, TInterFileRelation()));
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = i + 1; j < m; ++j) {
          auto* from = dynamic_cast<TDetailedConsistencyRelationsEntry*>(
              old_pairs[static_cast<size_t>(rt::SingleArrayPosForXYValue(i, j, n))].get());
          relations.Row(rt::SingleArrayPosForXYValue(i, j, m))->dcr_data.word_type_matches =
              from ? from->dcr_data.word_type_matches : 0;
        }
      relations.square_n = m;
      for (int32_t r = 0; r < list.EntryCount(); ++r) list.Row(r)->data.freqs.resize(static_cast<size_t>(m));
    }
    ComputedDetConsistRelations();
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = i + 1; j < m; ++j) {
        TInterFileRelation& d = relations.Row(rt::SingleArrayPosForXYValue(i, j, m))->dcr_data;
        d.file1_Total = per_list[static_cast<size_t>(i)].first;
        d.file1_name = per_list[static_cast<size_t>(i)].second;
        d.file2_total = per_list[static_cast<size_t>(j)].first;
        d.file2_name = per_list[static_cast<size_t>(j)].second;
        d.relation =
            static_cast<float>(rt::Dice_Coefficient(d.word_type_matches, d.file1_Total, d.file2_total));
      }
    list.Column_totals.assign(static_cast<size_t>(m), 0);
    list.FinalUpdate(m);
    list.SetGridHeadings(TDetailedConsistencyList::StandardColumns().Headings(kConsistencyListType));
    list.StoredListInfo.Set(rt::slTextsChecked, texts_checked);
    for (size_t k = 0; k < list_names.size(); ++k) {
      rt::TGridHeading h;
      h.caption = list_names[k];
      h.true_col = kConsistencyFirstListColumn + static_cast<int32_t>(k);
      h.kind = rt::hkNumber;
      list.GridHeadings().Add(h);
    }
    Notes().fTotalFilesToProcess = static_cast<int32_t>(files.size());
    ResultsFile().MainFile.list_type = kConsistencyListType;
    std::u16string all;
    for (const std::u16string& f : files) all += (all.empty() ? u"" : u"\n") + f;
    StartStandardNotes(0, kConsistencyListType,
                       rt::FormatText(rt::msg::kListOf, {rt::msg::kDetailedConsistency}),
                       rt::FormatText(kBasedOn, {all}));
    WordlistCounts.rows_too = static_cast<int32_t>(std::min<int64_t>(types_total, INT32_MAX));
    list.DoASort(-1, 0, list.EntryCount() - 1);
    if (Using_List(0)) {
      const uint8_t case_byte = static_cast<uint8_t>(GetLemmaListSettings(rt::current_tool_var()) >> 8);
      list.CheckLemmas(LemMatchStopRelHolder, 1, case_byte != 0, false);
    }
    if (Using_List(2)) {
      const uint8_t case_byte = static_cast<uint8_t>(GetStopListSettings(rt::current_tool_var()) >> 24);
      list.CheckStops(LemMatchStopRelHolder, case_byte != 0);
    }
    fStats->SetStopListInfo(list.StopListTypes, static_cast<int32_t>(list.StopListTokens),
                            list.StopListWordLengths);
    list.ListModifications = rt::ModBit(rt::lmMatched);
  }
  if (!merged_any) return rt::Status::NotFound("no word list could be read and merged");
  return rt::Status::OK();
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
    if (const TCVBaseStatsEntry* row = fStats->Row(i)) overall = row->fdata;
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
