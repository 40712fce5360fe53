// TCorvantisholder, the base of the holder of one computation of any tool:
// its result lists and tag handlers, and the parts it owns (holder_parts.h):
// notes and timings, settings copies, the results file, the exports.
//
// Saving and reading a results file answer a status: a failure carries its
// reason and is logged once; allocation and length failures become a failed
// status, nothing else is caught. A file that is short, of another tool or
// damaged is refused before anything is read from its counts. Every read goes
// through THolderResultsFile::ReadAllOrNothing: the file is read into a fresh
// state and taken into the holder only when all of it was read.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cvm/holder_parts.h"
#include "engine/cvm/results_file_parts.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/stream.h"
#include "runtime/engine_run_state.h"
#include "runtime/languages.h"
#include "runtime/lem_match_stop_rel_lists.h"
#include "runtime/list_bases.h"
#include "runtime/refusal.h"
#include "runtime/status.h"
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
  // Why the read failed (OK when read_ok).
  rt::Status status;
  // Why the file asked for was refused, when it was.
  std::optional<rt::TRefusal> refusal;
};

// The refusal of the file `name`, given as `argument`, that `read` did not
// read as a list of the kind `what` (a read that found no list in it is
// refused too).
rt::TRefusal ReadRefusal(std::string_view argument, const std::u16string& name, const T2_BooleanRec& read,
                         std::string_view what);

enum TExcel_job_task : uint8_t { exc_saveas = 0, exc_in_kw_batch = 1, exc_other = 2 };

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

// What the store says of a tool's lemma, match, stop and relation lists: each
// kind's "loaded" switch, file and load option, and the lemma and stop-list
// settings (the lemma stage in the low byte, the case bytes). A run takes it
// when it starts; none for a tool without such lists.
struct TListsInUse {
  bool tool_has_lists = false;
  bool loaded[keelbox::kListKinds] = {};
  std::u16string filename[keelbox::kListKinds];
  bool load_option[keelbox::kListKinds] = {};
  uint16_t lemma_settings = 0;
  int32_t stop_settings = 0;
  // Lemma forms and stop-list words matched with their case.
  bool LemmasCaseSensitive() const { return ((lemma_settings >> 8) & 0xFF) != 0; }
  bool StopsCaseSensitive() const { return ((static_cast<uint32_t>(stop_settings) >> 24) & 0xFF) != 0; }
};
// The lists' settings of `tool` as the store holds them now.
TListsInUse ListsInUseNow(uint8_t tool);

// The word-list settings and the word-list index settings a run took from
// the store as it started, with the concordance settings' collocate
// horizons an index's settings keep. What the run itself sets in the
// store's index settings later (an opened index's own settings, the cluster
// sizes asked for) is set here too: the run reads what it took and what it
// set, never what the host or another process sets meanwhile.
struct TWordlistSettingsTaken {
  keelbox::TWordlist_settings_rec wordlist{};
  keelbox::TWordlist_index_settings_rec index{};
  int16_t collocate_horizons[2] = {};
  // The text settings (the most texts a word may be in, which a list's
  // notes give; the language of an index that keeps none).
  keelbox::TTextsett_rec32 text{};
  // The favourite languages (a list read in another language than the
  // run's is read with the user's settings of its language, when that is a
  // favourite).
  std::vector<rt::Tfixed_lang_details32> favourite_languages;
  static TWordlistSettingsTaken FromStore();
};
// The settings a holder and its lists read: taken from the store once, as an
// export starts, and read from then on instead of the store. One rule: a
// compute export takes one for the holders its run makes (they make the
// holders they make in the run with it too), and a save export takes one for
// the holders it may save as it starts; a holder made outside any export (a
// unit test's) takes one from the store when it is made. A list reads its
// holder's; a list whose holder keeps none (no holder, a test's stand-in)
// takes its own from the store when it is made. What the host sets during a
// run thus reaches the holders at the next export that takes one.
// The menu item whose procedure switch turns the timelines on.
constexpr int32_t kTimelineMenuItem = 58;
struct THolderRunSettings {
  // The text settings, plot settings, tag preferences and text preparation.
  THolderSettings settings;
  // A concordance holder's own settings, a key-word holder's (of the run's
  // tool) and a key-word database's.
  keelbox::TConcSettingsRec32 concord{};
  keelbox::TCV_keywords_settings_type32 keywords{};
  keelbox::TKeyWord_Database_settings keyword_database{};
  // The plots' ruler segments.
  int32_t ruler_segments = 8;
  // The derived lists left out (the tool's fast minimal processing), and the
  // timeline wanted (the procedure switch of kTimelineMenuItem).
  bool fast_minimal = false;
  bool timeline_wanted = false;
  TListsInUse lists;
  std::shared_ptr<TWordlistSettingsTaken> wordlist_settings;
  TDisplaySettings display;
  // The tags to ignore, the markers and the selection within texts that a
  // key-word plot reads its source text with.
  TTextMarkerSettings text_markers;
  // All of it as the store holds it now, `tool`'s where a part is a tool's.
  static std::shared_ptr<const THolderRunSettings> FromStore(uint8_t tool);
};

// The user's settings of the language `lcid` when it is a favourite
// language, as `taken` holds them; false when it is none.
bool FavouriteLanguageInUse(const THolderRunSettings& taken, uint32_t lcid, rt::Tfixed_lang_details32& lang);
// The word-list, index and text settings `taken` holds, and the
// concordance settings' collocate horizons (left, right).
keelbox::TWordlist_settings_rec WordlistSettingsInUse(const THolderRunSettings& taken);
keelbox::TWordlist_index_settings_rec IndexSettingsInUse(const THolderRunSettings& taken);
keelbox::TTextsett_rec32 TextSettingsInUse(const THolderRunSettings& taken);
void CollocateHorizonsInUse(const THolderRunSettings& taken, int16_t (&horizons)[2]);
// Whether a lemma's forms are shown without its head word.
bool LemmaOmitHeadWordInUse(const THolderRunSettings& taken);
// Sets the store's index settings and those `taken` holds, which the rest
// of the run reads.
void SetIndexSettingsInUse(const THolderRunSettings& taken,
                           const keelbox::TWordlist_index_settings_rec& settings);

class TCorvantisholder : public rt::TCVBaseHolder {
 public:
  // The holder shares the tag handlers it is given with whoever else holds
  // them, so they live as long as the holder whatever the others do. It
  // reads the settings it is given (`ATaken`), else takes them from the
  // store now (with `ATextSettings`, when given, for the text settings).
  TCorvantisholder(TGetCentreOfMainFormEvent AOnCentreOfMainForm, TOnMainListEntriesKnown AOnMainEntriesKnown,
                   const keelbox::TTextsett_rec32* ATextSettings,
                   std::shared_ptr<TTextTagHandler> ATextTagHandler,
                   std::shared_ptr<TTagsToTranslateList> aTextTranslateTagHandler,
                   std::shared_ptr<const THolderRunSettings> ATaken = nullptr);
  // Sets the busy flag. The tool holders free their lists first.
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
  // Frees the rows of the holder's large lists with paced yields that never
  // stop: the next run frees the last run's holder before its first step,
  // and a list of millions of words or clusters takes a while to free.
  virtual void FreeListRowsWithYields() {}
  virtual void CheckMenuItemsAfterLoadFromFile();
  virtual bool ComputedTimeline();
  virtual void CopyUnicodeSettingsFrom(TCorvantisholder* Another);
  // Spreadsheets of the holder's own: none in this base.
  virtual void DoCloseAnExcelfile(const std::u16string& aFilename, int32_t aprocedure_signal);
  virtual void DoStartAnExcelFile(TExcel_job_task disambiguator, TCVBaseLemmaMatchCapableList* aList);
  // The main list; none in this base.
  virtual TCVEldestSister* EldestSister();
  virtual bool MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename);
  // Reads what follows the header; ResultsFile().fCheck holds the header.
  virtual rt::Status ReadWholeFromStream(platform::Stream& Stream);
  virtual rt::Status SaveToStream(platform::Stream& Stream);
  virtual T2_BooleanRec ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool);
  virtual bool SaveListAsExcel(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsRTF(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual bool SaveListAsXML(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname);
  virtual rt::Status SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth, int32_t pixels);
  // Holders whose rows name texts rename them; nothing to rename in this base.
  virtual void UpdateSearchReplaceFilenames(const std::u16string& original,
                                            const std::u16string& replacement);
  virtual void UpdateSettingsFromTextbuf(int32_t aTag);
  virtual void UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                         uint8_t aListType);
  // Tool holders log their own settings; nothing to log in this base.
  virtual void WriteSettingsToLog(bool AResult, const std::u16string& aProcedure);

  // ---- the parts ----
  THolderNotes& Notes() { return notes_; }
  THolderSettings& Settings() { return settings_; }
  const THolderSettings& Settings() const { return settings_; }
  THolderResultsFile& ResultsFile() { return results_file_; }
  const THolderResultsFile& ResultsFile() const { return results_file_; }
  THolderExports& Exports() { return exports_; }
  TCVBaseListList& CVBaseLists() { return fCVBaseLists; }
  TTextTagHandler* TextTagHandler() const { return text_tag_handler_.get(); }
  TTagsToTranslateList* TextTranslateTagHandler() const { return text_translate_tag_handler_.get(); }
  // The shares of the tag handlers, for holders this holder makes.
  std::shared_ptr<TTextTagHandler> TextTagHandlerShared() const { return text_tag_handler_; }
  std::shared_ptr<TTagsToTranslateList> TextTranslateTagHandlerShared() const {
    return text_translate_tag_handler_;
  }

  // ---- what needs the holder as a whole ----
  // A run that reads texts starts its count of headers cut at 0, the
  // holder's and the store's.
  void StartCountingHeaderCuts();
  // Clears the notes and starts them with the list type, batch number,
  // message, texts handled, text-selection and list notes, then the settings.
  void StartStandardNotes(int32_t aBatchNumber, rt::TCorvantisList aListType,
                          const std::u16string& aProcedure, const std::u16string& aMessage);
  // The language part of the text settings, and the LCID of every list.
  void SetTextSettings_Language(const keelbox::TTextsett_rec32& rec);
  void SetCVBaseListsLCIDToTextSettingsLCID();
  // Upper-cases the word in place by the holder's language; its length.
  int32_t Capitalised(std::u16string& word, bool in_Unicode);
  void CheckAllFnamesForZippedEntries(const std::vector<std::u16string>& fnames);
  // The settings the holder reads (see THolderRunSettings): never none.
  const THolderRunSettings* TakenSettings() const override { return taken_.get(); }
  const std::shared_ptr<const THolderRunSettings>& Taken() const { return taken_; }
  // An export takes the settings the holder reads from here on.
  void TakeSettings(std::shared_ptr<const THolderRunSettings> taken);
  // The lemma, match, stop and relation lists' settings it took.
  const TListsInUse& ListsInUse() const { return taken_->lists; }
  // The display settings it took.
  const TDisplaySettings& Display() const { return taken_->display; }
  // A save takes the display settings as it starts: the lists show the
  // columns and the words' width they give, whatever they showed when they
  // were made. (The plots keep the plot settings they were made with.)
  void ShowListsByDisplay();
  bool IsLMSRListNeeded(uint8_t option);
  bool IsLMSRListNeeded(uint8_t option, const TListsInUse& lists);
  void CheckWhetherLMSRListNeeded();
  void CheckWhetherLMSRListNeeded(const TListsInUse& lists);
  bool Using_List(uint8_t option);
  bool Using_List(uint8_t option, const TListsInUse& lists);
  bool InStoplist(const std::u16string& str);
  bool DoesListModifiedMatter(rt::TListModifications_Set aListModSet);
  void StartProcessUsingTextTagHandler();
  void HandleScriptProgress(int32_t n, int32_t out_of);
  bool SetProgressShowProc(TShowProgressNOutOfandMessageProc callback);
  void UpdateCVShell(int32_t aTag);
  void WarnAboutMixedFormats();
  void WarnTooManyFilesInZipfile(int32_t n);
  void TryToSetAMenuItemChecked(int32_t n, bool Value);
  bool ToolParsesSourceText() const;
  // Writes the file-information text (found and not-found names) as UTF-16
  // and returns its name; empty when it could not be written. Nothing is
  // opened for editing.
  std::u16string CopyFilenamesInfoToNotepad(const std::vector<std::pair<std::u16string, bool>>& TextFiles);
  std::u16string FileInfoFilename() const;
  std::u16string SelectingOrCuttingTextFiles() const;
  rt::TDrawGridDataRec AStatsFilenameDataRec(rt::TCVBaseDataClass* aList, int32_t TheCol, int32_t TheRow);
  uint32_t TextSettingsLCID() const { return settings_.TextSettingsLCID(); }

  // ---- state the tools set and read ----
  TtriBool fAtLeastOneTextFileInPlace = TtriBool::tbUnknown;
  TCVBaseLemmaMatchCapableList* fCVBaseFilenames = nullptr;  // not owned
  TMessageStringEvent fOnDudFile;
  TOnMainListEntriesKnown fOnMainListEntriesKnown;
  TGetCentreOfMainFormEvent fOnGetCentreOfMainForm;
  TShowProgressNOutOfandMessageProc ShowProgressNOutOfandMessageProc;
  rt::TLemMatchStopRelHolder LemMatchStopRelHolder;
  bool TagsChecked = false;
  bool IsAPIRun = false;
  // Set while a batch run saves: no progress messages around each save.
  bool BatchMode = false;

 protected:
  // The holder base's share of a read (ReadAllOrNothing): a state starting
  // from the parts as they are; the extra record (when the header says it
  // follows) read into it; and the state swapped into the parts.
  void StartFileState(THolderFileState& fresh) const;
  rt::Status ReadBaseParts(platform::Stream& Stream, THolderFileState& fresh);
  void TakeFileState(THolderFileState& fresh) noexcept;
  // The default headings of one list, as ResetGridHeadings gives every list.
  void ResetGridHeadingsOf(TCVBaseLemmaMatchCapableList& list);
  // The words' width and the columns shown of `h`, by the display settings.
  void ShowColumnsByDisplay(rt::TGridHeaderList& h, const TDisplaySettings& display) const;
  // Logs a failed save of `name` with its reason; answers `st`.
  rt::Status LoggedSaveFailure(const std::u16string& name, rt::Status st);

 private:
  THolderNotes notes_;
  THolderSettings settings_;
  // Never none once the holder is made.
  std::shared_ptr<const THolderRunSettings> taken_;
  THolderResultsFile results_file_;
  THolderExports exports_;
  TCVBaseListList fCVBaseLists;
  std::shared_ptr<TTextTagHandler> text_tag_handler_;
  std::shared_ptr<TTagsToTranslateList> text_translate_tag_handler_;
  // Clears the busy flag as the holder starts and sets it as the holder
  // ends: a grid may still point at the lists that go with the holder and
  // must not read them until a new holder starts. Last, so it is made just
  // before the constructor's body runs and ended right after the
  // destructor's.
  rt::TBusyDontShowData busy_{false, true};
};

// Turns the sums of squares of the four units and of the STTR figures into
// standard deviations: √(sum / (n - 1)) for n > 1, else 0.
void FinishTextStatsDeviations(TOne_text_stats_rec& stats);
// Menu item of word-list tag treatment i (0..3).
int32_t WLTagTreatment_optionsToTagnumber(int i);
// The latest progress sample of a concordance run.
void SetProgressSampleText(int32_t n, const std::u16string& text);

}  // namespace cv
