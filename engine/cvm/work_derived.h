// TCorvantisholder, the base of the holder of one computation of any tool:
// its result lists, notes, text settings, results-file header and extra
// record, file names and the lists of texts that failed.
//
// Saving and reading a results file never lets an exception out: a failure
// is false with the reason in the log. A file that is short, of another tool
// or damaged is refused before anything is read from its counts.
//
// Runs made through the exports (IsAPIRun) never show a dialog: texts that
// cannot be read, mixed formats and oversized zips go into the notes and the
// log. Nothing here opens an editor or starts another program.
//
// Exports of a list (text, XML, spreadsheet, RTF) go through the holder's
// virtual operations to the list-export unit; the batch save and zip are in
// batch_save_zip. Starting and closing a spreadsheet of the holder's own do
// nothing in this base.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cvm/results_file_parts.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/multi_tool_base.h"
#include "platform/stream.h"
#include "runtime/lem_match_stop_rel_lists.h"
#include "runtime/list_bases.h"
#include "settings_store/keelbox_block.h"

namespace cv {

class TTextTagHandler;
class TTagsToTranslateList;

using TGetCentreOfMainFormEvent = std::function<void(int32_t& x, int32_t& y)>;
using TOnMainListEntriesKnown = std::function<void(int32_t count)>;
using TMessageStringEvent = std::function<void(const std::u16string& text)>;
// The host's progress callback: files done, total, a message.
using TShowProgressNOutOfandMessageProc =
    std::function<void(int32_t n, int32_t out_of, const std::u16string& msg)>;

enum class TtriBool : uint8_t { tbFalse = 0, tbTrue = 1, tbUnknown = 2 };

struct T2_BooleanRec {
  bool read_ok = false;
  bool all_data_fields = false;
};

struct TIntegerAndBooleanRec {
  int32_t value = 0;
  bool valid = false;
};

enum TExcel_job_task : uint8_t { exc_saveas = 0, exc_in_kw_batch = 1, exc_other = 2 };

// Texts handled in a run, by kind.
#pragma pack(push, 1)
struct TMultipleFilesHandledRec {
  int32_t per_format[9];  // text formats 0..8
  int32_t copied_to_temp;
  int32_t html;
  int32_t zipped;
  int32_t fourth;
  int32_t unused[2];
  int32_t converted;
};
#pragma pack(pop)
static_assert(sizeof(TMultipleFilesHandledRec) == 64);
static_assert(offsetof(TMultipleFilesHandledRec, copied_to_temp) == 36);
static_assert(offsetof(TMultipleFilesHandledRec, converted) == 60);

// Notes: lines with their own stream (int32 count, then each line as a
// UTF-16 string).
class TMyStreamableStringlist {
 public:
  void Add(std::u16string line) { lines.push_back(std::move(line)); }
  void Clear() { lines.clear(); }
  int32_t Count() const { return static_cast<int32_t>(lines.size()); }
  // Lines joined by "\r\n".
  std::u16string Text() const;
  bool SaveToStream(platform::Stream& s) const;
  // False (lines unchanged) on a short or damaged stream.
  bool ReadFromStream(platform::Stream& s);

  std::vector<std::u16string> lines;
};

// A string list that ignores duplicates.
class TUniqueStringList {
 public:
  bool Add(const std::u16string& s);
  void Clear() { items.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  std::vector<std::u16string> items;
};

// The holder's result lists; the lists belong to the tool holders.
class TCVBaseListList {
 public:
  int32_t Add(TCVBaseLemmaMatchCapableList* p, const TGetCentreOfMainFormEvent& aOnGetFormCentre);
  // Null outside 0..Count-1.
  TCVBaseLemmaMatchCapableList* Get(int32_t i) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TCVBaseLemmaMatchCapableList*> items_;
};

// A set of list types 0..47.
using TListTypeSet = uint64_t;

class TCorvantisholder : public rt::TCVBaseHolder {
 public:
  TCorvantisholder(TGetCentreOfMainFormEvent AOnCentreOfMainForm, TOnMainListEntriesKnown AOnMainEntriesKnown,
                   const keelbox::TTextsett_rec32& ATextSettings, TTextTagHandler* ATextTagHandler,
                   TTagsToTranslateList* aTextTranslateTagHandler);
  // Sets the busy flag, frees the file-name lists, the extra record, the
  // notes and the list of lists. The tool holders free their lists first.
  ~TCorvantisholder() override;

  // ---- virtual operations (CurrentContextSpans, the first, is the outside base's) ----
  virtual int32_t GetRelativeEntropyBasis();
  virtual void AddSettingsNotes();
  virtual void AddStopListNotes();
  virtual TListTypeSet GetModifiedLists();
  virtual void AddDudComputeFile(const std::u16string& text);
  virtual void ClearListsModified(bool flag);
  virtual void ResetGridHeadings();
  virtual void ClearBaseLists();
  virtual void CheckMenuItemsAfterLoadFromFile();
  virtual bool ComputedTimeline();
  virtual void CopyUnicodeSettingsFrom(TCorvantisholder* Another);
  virtual void DoCloseAnExcelfile(const std::u16string& aFilename, int32_t aprocedure_signal);
  virtual void DoStartAnExcelFile(TExcel_job_task disambiguator, TCVBaseLemmaMatchCapableList* aList);
  virtual TCVEldestSister* EldestSister();
  virtual bool MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename);
  virtual bool ReadWholeFromStream(platform::Stream& Stream);
  virtual bool SaveToStream(platform::Stream& Stream);
  virtual T2_BooleanRec ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool);
  virtual bool SaveListAsExcel(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsRTF(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsXML(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth, int32_t pixels);
  virtual bool AddToZipFile(void* AZip, const std::u16string& fname);
  virtual void UpdateSearchReplaceFilenames(const std::u16string& original,
                                            const std::u16string& replacement);
  virtual void UpdateSettingsFromTextbuf(int32_t aTag);
  virtual void UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                         uint8_t aListType);
  virtual void WriteSettingsToLog(bool AResult, const std::u16string& aProcedure);


  // ---- results file ----
  bool StartSaveToFile(platform::Stream& s, const std::u16string& fname, int32_t cheight, int32_t cwidth,
                       int32_t pixels);
  bool StartReadFromStream(platform::Stream& s);
  bool SavedColours(platform::Stream& s);
  bool ReadColours(platform::Stream& s, int32_t aVersionNumber);
  bool SavedTextSettings(platform::Stream& s);
  bool ReadTextSettings(platform::Stream& s);
  bool KWSettingsSaved(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett);
  bool KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett);

  // ---- notes ----
  void AddATimingNote(rt::TCorvantisList list);
  void AddNoteDetails(std::vector<std::u16string> Details, int32_t tabs);
  void AddOneDuringMainComputationNote(const std::u16string& aMessage);
  void AddOneLaterNote(const std::u16string& aMessage, const std::u16string& AProcedureName);
  void StartStandardNotes(int32_t aBatchNumber, rt::TCorvantisList aListType,
                          const std::u16string& aProcedure, const std::u16string& aMessage);

  // ---- small services ----
  // Upper-cases the word in place by the holder's language; its length.
  int32_t Capitalised(std::u16string& word, bool in_Unicode);
  void CheckAllFnamesForZippedEntries(const std::vector<std::u16string>& fnames);
  bool IsLMSRListNeeded(uint8_t option);
  void CheckWhetherLMSRListNeeded();
  bool Using_List(uint8_t option);
  bool InStoplist(const std::u16string& str);
  void ClearMainFile() { MainFile = TCV_MainFile_rec(); }
  bool DoesListModifiedMatter(rt::TListModifications_Set aListModSet);
  void StartProcessUsingTextTagHandler();
  void ReCheckTags();
  void HandleScriptProgress(int32_t n, int32_t out_of);
  bool SetProgressShowProc(TShowProgressNOutOfandMessageProc callback);
  void UpdateCVShell(int32_t aTag);
  void UpdateAllFileHandledInfo(bool first_file);
  int32_t TotalCVFormats() const;
  std::u16string TotalCVFormatStrs() const;
  void WarnAboutMixedFormats();
  void WarnTooManyFilesInZipfile(int32_t n);
  TIntegerAndBooleanRec TryToGetClientHeightOrWidth(int32_t aScreenMax, bool is_height) const;
  void TryToSetAMenuItemChecked(int32_t n, bool Value);
  bool ToolParsesSourceText() const;
  // Writes the file-information text (found and not-found names) as UTF-16
  // and returns its name; empty when it could not be written. Nothing is
  // opened for editing.
  std::u16string CopyFilenamesInfoToNotepad(const std::vector<std::pair<std::u16string, bool>>& TextFiles);
  std::u16string FileInfoFilename() const;
  std::u16string SelectingOrCuttingTextFiles() const;
  rt::TDrawGridDataRec AStatsFilenameDataRec(rt::TCVBaseDataClass* aList, int32_t TheCol, int32_t TheRow);
  std::u16string ExtraStuffParentFilename() const { return CorvantisExtraStuff->data.parent_filename; }
  void SaveAParentFilenameInExtraStuff(const std::u16string& aFname) {
    CorvantisExtraStuff->data.parent_filename = aFname;
  }
  void SetTextSettings(const keelbox::TTextsett_rec32& rec);
  void SetTextSettings_Language(const keelbox::TTextsett_rec32& rec);
  void SetTextSettingsTagDisplay(uint8_t how) { ftextsettings.tag_visibility = how; }
  void SetCVBaseListsLCIDToTextSettingsLCID();

  // ---- properties ----
  TtriBool GetAtLeastOneTextFileInPlace() const { return fAtLeastOneTextFileInPlace; }
  void SetAtLeastOneTextFileInPlace(TtriBool v) { fAtLeastOneTextFileInPlace = v; }
  void SetCVBaseFilenames(TCVBaseLemmaMatchCapableList* l) { fCVBaseFilenames = l; }
  int32_t GetCorvantisHolderMainListCount() const { return CorvantisExtraStuff->MainListCount(); }
  void SetCorvantisHolderMainListCount(int32_t n) { CorvantisExtraStuff->SetMainListCount(n); }
  int32_t GetCorvantisHolderVersionNumber() const { return CorvantisExtraStuff->Version(); }
  void SetCorvantisHolderVersionNumber(int32_t v) { CorvantisExtraStuff->RaiseVersion(v); }
  void SetRelativeEntropyBasis(int32_t v) { CorvantisExtraStuff->data.stored.Saved_RelativeEntropyBasis = v; }
  uint32_t TextSettingsLCID() const { return static_cast<uint32_t>(ftextsettings.lang.language); }
  TCVBaseListList& CVBaseLists() { return fCVBaseLists; }
  TMyStreamableStringlist& Notes() { return fNotes; }

  // ---- fields ----
  rt::TCheckSignature fCheck{};
  uint8_t vestigial_spare[kColourBlockSize] = {};
  TtriBool fAtLeastOneTextFileInPlace = TtriBool::tbUnknown;
  TCVBaseLemmaMatchCapableList* fCVBaseFilenames = nullptr;  // not owned
  int32_t fzips_added = 0;
  int32_t fTotalFilesToProcess = 0;
  keelbox::TTextsett_rec32 ftextsettings{};
  TMyStreamableStringlist fNotes;
  std::unique_ptr<TCorvantisHolderExtraStuffHolder> CorvantisExtraStuff;
  TMessageStringEvent fOnDudFile;
  TCVBaseListList fCVBaseLists;
  TOnMainListEntriesKnown fOnMainListEntriesKnown;
  TGetCentreOfMainFormEvent fOnGetCentreOfMainForm;
  TTagsToTranslateList* TextTranslateTagHandler = nullptr;  // not owned
  TShowProgressNOutOfandMessageProc ShowProgressNOutOfandMessageProc;
  std::u16string OpenedFilename, SuggestedFilename;
  TMultipleFilesHandledRec AllFilesHandledInfo{};
  T1ChosenFileAlteredFields filechanges{};
  keelbox::TGeneralPlotSettings plot_settings{};
  TTextTagHandler* TextTagHandler = nullptr;  // not owned
  TUniqueStringList dud_source_Files, dud_compute_files;
  bool ReplaceTagsWithDescriptions = false;
  bool HasAllDataFields = false;
  std::u16string OneBatchFname;
  TCV_MainFile_rec MainFile;
  std::u16string error_filename, SourceTextFilename, ResultsToExcelFilename;
  bool NewTabsheetMade = false;

  // What the outside holder base keeps for the lists and exports.
  rt::TLemMatchStopRelHolder LemMatchStopRelHolder;
  bool ExportAllColumns = true;
  std::vector<int32_t> ExportColumns;
  bool ExportConcSeparateColumns = false;
  uint8_t ExportSpanFirst = 0, ExportSpanLast = 0;
  bool ExportEverything = false;
  int32_t ExportColumnCount = 0;
  std::u16string ExportHeaderNote;
  bool PlotSheetMade = false, TimelineSheetMade = false, TagsChecked = false;
  bool IsAPIRun = false;
  // Set while a batch run saves: no progress messages around each save.
  bool BatchMode = false;
};

// Turns the sums of squares of the four units and of the STTR figures into
// standard deviations: √(sum / (n - 1)) for n > 1, else 0.
void FinishTextStatsDeviations(TOne_text_stats_rec& stats);
// Menu item of word-list tag treatment i (0..3).
int32_t WLTagTreatment_optionsToTagnumber(int i);
// The latest progress sample of a concordance run.
void SetProgressSampleText(int32_t n, const std::u16string& text);

}  // namespace cv
