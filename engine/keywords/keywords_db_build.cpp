// Building a key-word database: every saved key-word list (a ".kws" file or
// an entry of a zip of them) is read into a fresh key-words holder, its key
// words merged in the database's word tree, and the tree turned into rows
// with their associates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/cvm/results_file_parts.h"
#include "engine/keywords/keywords_base.h"
#include "engine/keywords/keywords_db_base.h"
#include "engine/texts/multi_tool_base.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// A key-word list larger than this is not read from a zip: the entry is
// held whole while it is read, and no list of key words comes near it.
constexpr uint64_t kMaxKeyWordFileBytes = uint64_t{256} << 20;
constexpr size_t kResultsHeaderBytes = sizeof(rt::TCheckSignature);

// True only for a non-empty name that refers to an existing entry which is not a directory, so
// folders and blank names go to the dud list instead of being read.
bool PlainFileExists(const std::u16string& name) {
  platform::FileInfo info;
  return !name.empty() && platform::GetFileInfo(platform::ToUtf8(name), info) && !info.is_directory;
}

// The state of one ComputeKWDatabase run.
struct TKWDBRun {
  T_WholeKeywordsHolder& main;
  TKWDBList& db;
  int32_t files_handled = 0;
  std::u16string current_name;
  keelbox::TCV_keywords_settings_type32 settings{};
  bool settings_taken = false;

  // Each list is read into its own holder built from the main holder's form callbacks, tag
  // handlers and settings, so reading one list never disturbs the main holder's own lists.
  std::unique_ptr<T_WholeKeywordsHolder> FreshHolder() const {
    auto h = std::make_unique<T_WholeKeywordsHolder>(
        main.fOnGetCentreOfMainForm, main.fOnMainListEntriesKnown, main.TextTagHandlerShared(),
        main.TextTranslateTagHandlerShared(), main.Taken());
    h->IsAPIRun = main.IsAPIRun;
    return h;
  }

  void AddHolderListToDatabase(T_WholeKeywordsHolder& fresh) {
    TKeyWordList* list = fresh.KWList();
    if (!list) return;
    // The first accepted list fixes the run: its key-word settings are kept for the main list, its
    // language is set on holder and database, and the tree is cleared and reseeded as Unicode or
    // not to match its text format.
    if (files_handled == 0) {
      settings = list->KWSettings;
      settings_taken = true;
      main.SetLCID(fresh.GetLCID());
      db.SetLCID(fresh.GetLCID());
      db.CheckSeed(list->GetTextFormat() == rt::kTextFormatUnicode);
    }
    ++files_handled;
    rt::MyYieldProcess();
    // Only the low seven bits of the format are counted, and only values 0 to 8 have a slot in the
    // per-format tally.
    const uint8_t format = static_cast<uint8_t>(list->GetTextFormat() & 0x7F);
    if (format < 9) main.Notes().AllFilesHandledInfo.per_format[format] += 1;
    const TCVStatsList* stats = list->fKWStats.get();
    bool added = false;
    // A list joins the database only when it has statistics and at least min_kws_per_text rows;
    // any other list is recorded in fComputeKWDBFiles with -1 and gets no text number.
    if (stats && stats->EntryCount() > 0 && list->EntryCount() >= db.fSettings.min_kws_per_text) {
      rt::MyYieldProcess();
      added = db.AddToDatabase(*list, current_name);
    } else {
      db.fComputeKWDBFiles.push_back({current_name, -1});
    }
    (void)added;
  }

  // A panic state stops any further file from being read; each name that cannot be read as a
  // key-word list is noted as a dud.
  void ReadOneKeyWordFile(const std::u16string& name) {
    if (rt::global_panic_state() != 0) return;
    current_name = name;
    auto fresh = FreshHolder();
    if (PlainFileExists(name) && fresh->ReadWholeFromFile(name, kKeyWordsTool).read_ok &&
        fresh->MainListType() == kKeyWordListType)
      AddHolderListToDatabase(*fresh);
    else
      main.Notes().dud_compute_files.Add(name);
  }

  void ReadOneKeyWordZip(const std::u16string& name) {
    auto zip = platform::ZipArchive::Open(platform::ToUtf8(name), platform::ZipArchive::Mode::Read);
    if (!zip) {
      main.Notes().dud_compute_files.Add(name);
      return;
    }
    const int64_t n = zip->EntryCount();
    for (int64_t c = 0; c < n && rt::global_panic_state() == 0; ++c) {
      rt::MyYieldProcess();
      platform::ZipEntryInfo info;
      if (!zip->EntryDetails(c, info) || info.is_directory) continue;
      // current_name carries the zip's path and is what the database records, while entry_name
      // (the entry alone, e.g. "big.kws") is what goes on the dud list.
      current_name = name + u"/" + platform::FromUtf8(info.name);
      const std::u16string entry_name = platform::FromUtf8(info.name);
      // The header first, and the whole entry only when it is a key-word
      // list of our tool of a sound size: an entry of anything else, however
      // large it unpacks, costs its first bytes.
      if (info.size == 0) continue;
      rt::TCheckSignature h{};
      size_t got = 0;
      if (!ReadZipEntryHeader(*zip, c, h, got)) {
        main.Notes().dud_compute_files.Add(entry_name);
        continue;
      }
      // Entries shorter than the header are skipped without being noted as duds.
      if (got < kResultsHeaderBytes || info.size < kResultsHeaderBytes) continue;
      // The first entry that is not a key-word list ends the reading of the whole zip, not just
      // that entry; lists read before it stay in the database.
      if (rt::DiskFileType(h) != kKeyWordListType) {
        if (!rt::RunWithoutMessages())
          platform::ShowDialog(platform::DialogKind::Information,
                               u"not a key words list within the zip file");
        break;
      }
      // A zero signature, another tool's signature or a size above kMaxKeyWordFileBytes refuses
      // the entry before anything past its header is unpacked.
      if (h.signature == 0 || h.signature != rt::CurrentSignature(kKeyWordsTool) ||
          info.size > kMaxKeyWordFileBytes) {
        main.Notes().dud_compute_files.Add(entry_name);
        continue;
      }
      std::vector<uint8_t> bytes;
      // Extraction is capped at the same limit, so an entry that unpacks larger than its recorded
      // size still cannot grow past it.
      if (!zip->Extract(c, kMaxKeyWordFileBytes, bytes) || bytes.size() < kResultsHeaderBytes) {
        main.Notes().dud_compute_files.Add(entry_name);
        continue;
      }
      platform::MemoryStream s(std::move(bytes));
      // The header was already read into h, so the stream starts just past it and h is handed to
      // the holder as the file's check record.
      s.Seek(static_cast<int64_t>(kResultsHeaderBytes));
      auto fresh = FreshHolder();
      fresh->ResultsFile().fCheck = h;
      if (fresh->ReadWholeFromStream(s).ok() && fresh->MainListType() == kKeyWordListType)
        AddHolderListToDatabase(*fresh);
      else
        main.Notes().dud_compute_files.Add(entry_name);
    }
  }
};

}  // namespace

// ===========================================================================
// The list's part of a build.
bool TKWDBList::BeganTheDatabase() {
  // Text k is statistics row k-1: a build starts from no rows, no words and
  // no texts.
  Clear();
  BaseWords.clear();
  fComputeKWDBFiles.clear();
  if (fStatsFileList) fStatsFileList->Clear();
  // The old tree is replaced and seeded with the stored text language; CheckSeed reseeds it again
  // once the first list's format is known.
  TreeList = std::make_unique<TKWDBTree>(this);
  TreeList->Seed_Tree(StoreTextLCID());
  database_total_text_files = 0;
  // This refreshes fSettings, which supplies min_kws_per_text for the reading of lists.
  GetSettingsFromTEXTBUF();
  return true;
}

void TKWDBList::CheckSeed(bool in_unicode) {
  if (!TreeList) TreeList = std::make_unique<TKWDBTree>(this);
  TreeList->Clear();
  TreeList->SetTreeInUnicode(in_unicode);
  if (in_unicode) SetTextFormat(rt::kTextFormatUnicode);
  TreeList->Seed_Tree(StoreTextLCID());
}

bool TKWDBList::AddToDatabase(TKeyWordList& aList, const std::u16string& aFullFilename) {
  TCVStatsList* stats = aList.fKWStats.get();
  if (!stats || stats->EntryCount() == 0 || !TreeList || !fStatsFileList) return false;
  const TOne_text_stats_rec first = stats->Row(0)->GetDataFormatted();
  const TCVFileFormat theirs = aList.GetTextFormat();
  // A database with format 0 takes the first list's format, converting the tree when that is
  // Unicode; after that, a non-Unicode list joining a Unicode database has its entries converted
  // with Patrao's code page, or the system's when Patrao is null.
  if (OwnTextFormat() != theirs) {
    if (OwnTextFormat() == 0) {
      SetTextFormat(theirs);
      if (theirs == rt::kTextFormatUnicode) TreeList->ConvertToUnicode();
    }
    if (theirs != rt::kTextFormatUnicode && OwnTextFormat() == rt::kTextFormatUnicode) {
      ++lists_converted_to_unicode;
      aList.ConvertEntriesToUnicode(Patrao ? Patrao->CodePage() : rt::SystemCodePage());
    }
  }
  if (TreeList->TreeInUnicode() != (OwnTextFormat() == rt::kTextFormatUnicode))
    TreeList->SetTreeInUnicode(OwnTextFormat() == rt::kTextFormatUnicode);
  TreeList->ClearModified();
  const int32_t nodes_before = TreeList->Count();
  // Text numbers are 1-based and issued in reading order; the number is spent only if this list
  // changes the tree.
  const int32_t text_number = database_total_text_files + 1;
  for (int32_t i = 0; i < aList.EntryCount(); ++i) {
    TKeyWordEntry* row = aList.Row(i);
    // Rows joined to another and negative key words never reach the tree.
    if (!row || row->IsJoinedToAnother() || row->data.rec.negative) continue;
    rt::MyYieldProcess();
    TKWDB_tree_rec item;
    item.n_text_files = 1;
    item.overall_freq = row->data.rec.freq;
    item.KW_freqs_0Based = {row->data.rec.freq};
    item.zipfile_nums_1Based = {text_number};
    item.w = row->data.word;
    TreeList->current_KWDB_filenum = text_number;
    TreeList->current_KW_freq = row->data.rec.freq;
    TreeList->Add_One(std::move(item));
  }
  // A list counts as a text only when it added nodes or modified existing ones; then its first
  // statistics row is appended, keeping text k at statistics row k-1. A list that changed nothing
  // is recorded with -1 instead.
  if (TreeList->TreeModified() || TreeList->Count() > nodes_before) {
    fStatsFileList->Add(TCVBaseStatsEntry::Create(first, fStatsFileList, false));
    database_total_text_files += 1;
  } else {
    fComputeKWDBFiles.push_back({aFullFilename, -1});
  }
  return true;
}

uint32_t TKWDBList::StoreTextLCID() {
  keelbox::TTextsett_rec32 t{};
  GetTextSettings(&t);
  return t.lang.LanguageId();
}

bool TKWDBList::FinishedTheDatabase(int32_t total_texts) {
  // Traversal turns the tree into the database rows; the tree is dropped afterwards, so any later
  // list needs BeganTheDatabase or CheckSeed first.
  if (TreeList) TreeList->Traverse();
  // Associates are computed only when there are rows and at least one text; otherwise the build
  // reports failure.
  const bool result = EntryCount() > 0 && total_texts > 0;
  TreeList.reset();
  if (result) ComputeAllAssociates(total_texts);
  ListModifications = rt::ModBit(3);
  ReportProgressShortMessage(Num32(EntryCount()) + u" key words in database");
  return result;
}

// Each character of the decimal string is an ASCII digit or a minus sign, so widening it one char
// at a time gives the same text in UTF-16.
std::u16string TKWDBList::Num32(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

void TKWDBList::ComputeAllAssociates(int32_t total_texts) {
  GetSettingsFromTEXTBUF();
  fSettings.has_related_clusters = 0;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TKWDBEntry* r = Row(i);
    if (!r) continue;
    // Every row gets an empty associate list with worth_displaying at -1 before any pair is
    // compared, so rows skipped later still have a list.
    if (!r->associates) r->associates = std::make_unique<TKWDBAssociateList>(Patrao, this);
    r->associates->Clear();
    r->associates->SetDatabase(this);
    r->associates->worth_displaying = -1;
  }
  SetSortAlphAscending();
  DoASort(-1, 0, EntryCount() - 1);
  // Rows found in more texts than this are named in the progress line: 1000 texts gives round(5.0)
  // = 5, while 3 texts gives round(0.015) = 0, raised to the floor of 2.
  const int32_t threshold = std::max(static_cast<int32_t>(std::nearbyint(total_texts / 200.0)), 2);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    // At panic level 2 or above, the remaining rows keep their cleared associate lists, but the
    // loop still runs to the end.
    if (rt::global_panic_state() >= 2) continue;
    rt::MyYieldProcess();
    TKWDBEntry* a = Row(i);
    if (!a) continue;
    if (a->data.n_files > threshold) ReportProgressShortMessage(a->MainWordOnly());
    // Each pair of rows is visited once, with the earlier row in alphabetical order calling into
    // the later one.
    for (int32_t j = i + 1; j < EntryCount(); ++j) {
      rt::MyYieldProcess();
      a->ComputeAssociateMatchesIn(Row(j));
    }
    TKWDBAssociateList& l = *a->associates;
    l.Pack();
    if (l.EntryCount() > 1) {
      l.SetSortSettingsToDefault(true);
      l.DoASort(-1, 0, l.EntryCount() - 1);
      // After the default sort, entries are taken off the end until at most max_associates remain;
      // a negative setting is treated as 0 and empties the list.
      const int32_t keep = std::max(fSettings.max_associates, 0);
      while (l.EntryCount() > keep) (void)l.Extract(l.EntryCount() - 1), l.Pack();
    }
  }
  // The rows finish in descending order on sort column 2; the tests expect this to mean the most
  // texts first.
  Set1Sort(0, 2, 0);
  SetSortAscending(0, false);
  DoASort(2, 0, EntryCount() - 1);
}

void TKWDBList::ComputeRelatedClusters() {
  fSettings.related_clusters_count = 0;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TKWDBEntry* r = Row(i);
    if (!r) continue;
    r->related_clusters.clear();
    const std::u16string w = r->MainWordOnly();
    if (w.empty()) continue;
    for (int32_t j = i + 1; j < EntryCount(); ++j) {
      rt::MyYieldProcess();
      const TKWDBEntry* other = Row(j);
      if (!other) continue;
      const std::u16string v = other->MainWordOnly();
      const size_t p = v.find(w);
      if (p == std::u16string::npos) continue;
      // A later row is related when its word holds this word followed by a space at the start, or
      // a space followed by this word elsewhere. For example, with "ARK", the word "ARK OF"
      // matches at p = 0, and "NOAH ARK" matches through " ARK".
      const bool related =
          p == 0 ? v.find(w + u" ") != std::u16string::npos : v.find(u" " + w) != std::u16string::npos;
      if (!related) continue;
      r->related_clusters.push_back(v);
      ++fSettings.related_clusters_count;
    }
  }
  fSettings.has_related_clusters = fSettings.related_clusters_count > 0 ? 1 : 0;
}

// Returns -1 for a missing row; otherwise only the associates worth showing are copied, and their
// count is returned.
int32_t TKWDBList::FillAListOfAssociatesOf_KKWDnumber(TKWDBAssociateList& aList, int32_t n) {
  TKWDBEntry* r = Row(n);
  if (!r) return -1;
  aList.Clear();
  aList.SetDatabase(this);
  aList.order_in_ParentList = n;
  aList.Base_KWDB_entry_rec = r->data;
  if (r->associates)
    for (int32_t k = 0; k < r->associates->EntryCount(); ++k) {
      rt::MyYieldProcess();
      const TKWDBAssociateEntry* a = r->associates->Row(k);
      if (a && a->IsWorthShowing()) aList.Add(TKWDBAssociateEntry::Create(&aList, a->data));
    }
  aList.worth_displaying = aList.CountWorthShowing();
  return aList.EntryCount();
}

bool TKWDBList::ComputedTimeLine() {
  // The timeline is built only when the callback (or, without one, the taken settings) asks for
  // it. Its steps run in the order shown, with dates set up from the statistics rows before any
  // entries are made.
  if (!(TimelineProcedureOn ? TimelineProcedureOn() : Taken().timeline_wanted)) return false;
  if (!fKWDBTimelineList || !fStatsFileList) return false;
  fKWDBTimelineList->Clear();
  if (EntryCount() == 0) return false;
  ReportProgressShortMessage(u"timelines");
  fKWDBTimelineList->AssignTimelineSettings(TimelineSettingsInUse(Taken()));
  fKWDBTimelineList->ComputingTimeline_1_SetupDates(*fStatsFileList);
  fKWDBTimelineList->ComputingTimeline_2_InitEntries(*this);
  fKWDBTimelineList->ComputingTimeline_3_AddWordCounts(*fStatsFileList);
  fKWDBTimelineList->ComputingTimeline_4_InsertTimeData(*this);
  fKWDBTimelineList->FinalCompute();
  ReportProgressShortMessage(u"");
  return fKWDBTimelineList->EntryCount() > 0;
}

// ===========================================================================
// The holder's run.
rt::Status T_WholeKeywordsHolder::ComputeKWDatabase(const std::vector<std::u16string>& fnames) {
  // The busy flag holds for this call only and is released on every return, including the early
  // ones.
  const rt::TBusyDontShowData busy(true, false);
  if (!fKWDBList() || !fKWList())
    return rt::Status::InvalidArgument("no key-word list to build the database with");
  TKWDBList& db = *fKWDBList();
  TKWDBRun run{*this, db, 0, {}, {}, false};
  CheckWhetherLMSRListNeeded();
  rt::ClearStopStateAtRunStart();
  Notes().dud_compute_files.Clear();
  Notes().fTotalFilesToProcess = static_cast<int32_t>(fnames.size());
  // The database's statistics rows are stored in the main key-word list's statistics, so text k's
  // name comes from that list's row k-1.
  db.SetStatsList(fKWList()->fKWStats.get());
  // The dud list and file total are reset even when no names were given.
  if (fnames.empty()) return rt::Status::InvalidArgument("no key-word files were given");
  if (!db.BeganTheDatabase()) return rt::Status::InvalidArgument("the database could not be begun");
  CheckAllFnamesForZippedEntries(fnames);
  // When CheckAllFnamesForZippedEntries leaves nothing to process, the files are still read but
  // the database is not finished, and the run reports that no key words were found.
  bool flag = Notes().fTotalFilesToProcess > 0;
  rt::Status why;
  why = rt::ReadGuarded("T_WholeKeywordsHolder::ComputeKWDatabase", [&]() -> rt::Status {
    for (const std::u16string& name : fnames) {
      if (IsAZipFile(name))
        run.ReadOneKeyWordZip(name);
      else
        run.ReadOneKeyWordFile(name);
    }
    if (flag) flag = db.FinishedTheDatabase(db.database_total_text_files);
    if (!flag) why = rt::Status::NotFound("no key words were found in the files given");
    return why;
  });
  // A failure inside the guarded read clears the flag, so a failed build never relabels the holder
  // as a database.
  if (!why.ok()) flag = false;
  if (flag) {
    if (run.settings_taken) fKWList()->KWSettings = run.settings;
    // The holder's main list is now the database: it saves as one.
    ResultsFile().MainFile.list_type = kKWDatabaseListType;
    StartStandardNotes(0, kKWDatabaseListType, u"key word database", u"");
    // Duds are listed in the notes only after a successful build.
    if (Notes().dud_compute_files.Count() > 0) {
      Notes().Add(u"failed to read key words lists:");
      for (const std::u16string& n : Notes().dud_compute_files.items) Notes().Add(u"\t\t" + n);
    }
  }
  return why;
}

}  // namespace cv
