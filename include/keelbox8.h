// Exports of the settings store library Keelbox8: accessors over the shared
// settings block.
//
// Conventions of every export here:
// - extern "C", default visibility, the x86-64 System V calling convention.
// - Calls come from one host thread at a time. Other processes of the suite
//   may write the shared block meanwhile; nothing here locks it across
//   processes.
// - No exception leaves an export: anything thrown inside is logged (when the
//   log is on) and the export answers its failure value.
// - Byte fields travel as uint8_t (Booleans: 0 false, 1 true); a setter's
//   `bool` result is true exactly when it wrote to the block.
// - Texts given to the store are NUL-terminated UTF-16 (`const char16_t*`); a
//   null pointer counts as the empty text.
// - Records are passed by pointer to the caller's storage; a null pointer
//   makes a getter do nothing and a setter return false.
// - Before SetupKeelboxSharing has mapped the block (or when mapping failed)
//   every getter returns 0, false, null or an empty text and every setter
//   writes nothing and returns false.
// - Out-of-range indices: getters return 0 / false / null (or the value named
//   at the export), setters write nothing and return false.
//
// Texts handed back:
// - Pointer getters (`const char16_t*` results) point into the mapped block
//   and stay valid until the library unloads, also after SetupKeelboxSharing
//   maps the block again (earlier views are kept). When a slot holds no NUL
//   (a damaged block), the pointer is to a NUL-terminated copy cut to the slot
//   length minus one, owned by the library with the same lifetime. A caller
//   that writes through a pointer must stay within the slot's length.
// - Copying getters take a caller buffer and its capacity in UTF-16 units,
//   copy at most capacity - 1 units and a NUL (nothing when the buffer is null
//   or the capacity is 0 or less), and return the full length of the text in
//   units, so a result >= capacity tells that the copy was cut. Nothing is
//   allocated for the caller, so nothing can leak or dangle.
#pragma once
#include <cstdint>

// The records are declared only: their layouts are in the store's block
// layout (settings_store/keelbox_block.h); a host passes pointers to records
// of the sizes the store documents.
namespace keelbox {
struct TCharGramSettings;
struct TChosenTextFileRec;
struct TClipboardSettings;
struct TCollocateScriptSettings;
struct TConcgramMutualChecks;
struct TConcgramSettings;
struct TConcordTagHandling;
struct TConcSettingsRec32;
struct TCV_keywords_settings_type32;
struct TDetConsistSettings;
struct TExportSettings;
struct TGeneralPlotSettings;
struct TIgnoreTagsRec;
struct TKeelboxVariant;
struct TKeyWord_Database_settings;
struct TListLoadedRec;
struct TMatchListSettings;
struct TMediaMarkers;
struct TMovingWindowSettings;
struct TPrinterPrefs;
struct TPrinterRec;
struct tProgressParams;
struct TProxySettings;
struct TStandardTextMarker;
struct TStandardTextMarkers;
struct TStartupOptions;
struct TTagPreferences;
struct TTextSelectContext;
struct TTextsett_rec32;
struct TTimelineOrPlotMainSortPreferencesRec;
struct TTimelineSettings;
struct TVersionInfo;
struct TWordCloudSettings;
struct TWordlist_index_settings_rec;
struct TWordlist_settings_rec;
struct TRulerPlotWordCloudColoursRec;
struct TWordHandling4ColourRec;
}  // namespace keelbox
namespace rt {
struct Tfixed_lang_details32;  // 1,040 bytes
}  // namespace rt

#define KB_EXPORT extern "C" __attribute__((visibility("default")))

using keelbox::TCharGramSettings;
using keelbox::TChosenTextFileRec;
using keelbox::TClipboardSettings;
using keelbox::TCollocateScriptSettings;
using keelbox::TConcgramMutualChecks;
using keelbox::TConcgramSettings;
using keelbox::TConcordTagHandling;
using keelbox::TConcSettingsRec32;
using keelbox::TCV_keywords_settings_type32;
using keelbox::TDetConsistSettings;
using keelbox::TExportSettings;
using keelbox::TGeneralPlotSettings;
using keelbox::TIgnoreTagsRec;
using keelbox::TKeelboxVariant;
using keelbox::TKeyWord_Database_settings;
using keelbox::TListLoadedRec;
using keelbox::TMatchListSettings;
using keelbox::TMediaMarkers;
using keelbox::TMovingWindowSettings;
using keelbox::TPrinterPrefs;
using keelbox::TPrinterRec;
using keelbox::tProgressParams;
using keelbox::TProxySettings;
using keelbox::TStandardTextMarker;
using keelbox::TStandardTextMarkers;
using keelbox::TStartupOptions;
using keelbox::TTagPreferences;
using keelbox::TTextSelectContext;
using keelbox::TTextsett_rec32;
using keelbox::TTimelineOrPlotMainSortPreferencesRec;
using keelbox::TTimelineSettings;
using keelbox::TVersionInfo;
using keelbox::TWordCloudSettings;
using keelbox::TWordlist_index_settings_rec;
using keelbox::TWordlist_settings_rec;

// The scratch pairs.
struct TTemp2Longint {
  int32_t first;
  int32_t second;
};
struct TTemp2Int64 {
  int64_t first;
  int64_t second;
};
static_assert(sizeof(TTemp2Longint) == 8 && sizeof(TTemp2Int64) == 16);

// Scratch variant type tags (the subset of variant types kept in the block).
enum : uint16_t {
  kVarEmpty = 0,
  kVarNull = 1,
  kVarSmallint = 2,
  kVarInteger = 3,
  kVarSingle = 4,
  kVarDouble = 5,
  kVarCurrency = 6,
  kVarDate = 7,
  kVarString = 8,  // text inline, at most 7 UTF-16 units
  kVarBoolean = 11,
  kVarShortInt = 16,
  kVarByte = 17,
  kVarWord = 18,
  kVarLongWord = 19,
  kVarInt64 = 20,
  kVarUInt64 = 21,
};

// ---------------------------------------------------------------------------
// Sharing.
KB_EXPORT void SetupKeelboxSharing();

// ---------------------------------------------------------------------------
// Scalar getters and compare-then-write setters.
KB_EXPORT uint8_t GetConcSaveAsSeparateColumns();
KB_EXPORT bool SetConcSaveAsSeparateColumns(uint8_t value);
KB_EXPORT uint8_t GetUNCNetworkFilesChecking();
KB_EXPORT bool SetUNCNetworkFilesChecking(uint8_t value);
KB_EXPORT uint8_t GetDisplayWordsPerMillion();
KB_EXPORT bool SetDisplayWordsPerMillion(uint8_t value);  // 2, 3 or 4 only
KB_EXPORT uint16_t GetWordListDispersionDivisions();
KB_EXPORT bool SetWordListDispersionDivisions(uint16_t value);
KB_EXPORT int32_t GetStringLoadingSafetyLimit();
KB_EXPORT bool SetStringLoadingSafetyLimit(int32_t value);
KB_EXPORT int32_t GetDefaultMonitor();
KB_EXPORT bool SetDefaultMonitor(int32_t value);
KB_EXPORT uint8_t GetRememberSortRow();
KB_EXPORT bool SetRememberSortRow(uint8_t value);
KB_EXPORT uint8_t GetPostProcessSaveFilenames();
KB_EXPORT bool SetPostProcessSaveFilenames(uint8_t value);
KB_EXPORT uint8_t GetAutoSave();
KB_EXPORT bool SetAutoSave(uint8_t value);
KB_EXPORT int32_t GetAutoSaveMinutes();
KB_EXPORT bool SetAutoSaveMinutes(int32_t value);
KB_EXPORT uint8_t GetAskWhetherToSaveModifiedData();
KB_EXPORT bool SetAskWhetherToSaveModifiedData(uint8_t value);
KB_EXPORT uint8_t GetNoPromptAfterSort();
KB_EXPORT bool SetNoPromptAfterSort(uint8_t value);
KB_EXPORT uint8_t GetAskWhetherToSaveRunConcData();
KB_EXPORT bool SetAskWhetherToSaveRunConcData(uint8_t value);
KB_EXPORT uint8_t GetCVHelpAccessMode();
KB_EXPORT bool SetCVHelpAccessMode(uint8_t value);
KB_EXPORT uint8_t GetOpenAndSaveDialogOption();
KB_EXPORT bool SetOpenAndSaveDialogOption(uint8_t value);
KB_EXPORT int32_t GetKeyboardChoice();
KB_EXPORT bool SetKeyboardChoice(int32_t value);
KB_EXPORT uint8_t GetHasCustomDeadKeyList();
KB_EXPORT bool SetHasCustomDeadKeyList(uint8_t value);
KB_EXPORT uint8_t GetRestrictTo3LetterExtensions();
KB_EXPORT bool SetRestrictTo3LetterExtensions(uint8_t value);
KB_EXPORT uint8_t GetUpdateCheckFrequency();
KB_EXPORT bool SetUpdateCheckFrequency(uint8_t value);
KB_EXPORT uint8_t GetLemmaHeadWordFreqOnly();
KB_EXPORT bool SetLemmaHeadWordFreqOnly(uint8_t value);
KB_EXPORT uint8_t GetLemmaOmitHeadWordInWordlist();
KB_EXPORT bool SetLemmaOmitHeadWordInWordlist(uint8_t value);
KB_EXPORT uint8_t GetConvertTextFileOptions();
KB_EXPORT bool SetConvertTextFileOptions(uint8_t value);
KB_EXPORT uint8_t GetTextsChosenFor();
KB_EXPORT bool SetTextsChosenFor(uint8_t value);
KB_EXPORT uint8_t GetUserHasUsedCorvan();
KB_EXPORT bool SetUserHasUsedCorvan(uint8_t value);
KB_EXPORT uint8_t GetCVShellInitialised();
KB_EXPORT bool SetCVShellInitialised(uint8_t value);
KB_EXPORT int16_t GetFileChooseListStyle();
KB_EXPORT bool SetFileChooseListStyle(int32_t value);  // stores the low 16 bits
KB_EXPORT int32_t GetTempOne32char();
KB_EXPORT bool SetTempOne32char(int32_t value);
KB_EXPORT uint8_t GetKwSort();
KB_EXPORT bool SetKwSort(uint8_t value);
KB_EXPORT uint8_t GetShowViewerUnusualLinesToolbar();
KB_EXPORT bool SetShowViewerUnusualLinesToolbar(uint8_t value);
KB_EXPORT int32_t GetTempLongint();
KB_EXPORT bool SetTempLongint(int32_t value);
KB_EXPORT uint8_t GetTempBoolean();
KB_EXPORT bool SetTempBoolean(uint8_t value);
KB_EXPORT uint8_t GetUserHasMSWord();
KB_EXPORT bool SetUserHasMSWord(uint8_t value);
KB_EXPORT uint8_t GetRandomising();
KB_EXPORT bool SetRandomising(uint8_t value);
KB_EXPORT uint16_t GetRandomRange();
KB_EXPORT bool SetRandomRange(uint16_t value);
KB_EXPORT uint8_t GetExactWordLength();
KB_EXPORT bool SetExactWordLength(uint8_t value);
KB_EXPORT int32_t GetCurrentEntries();
KB_EXPORT bool SetCurrentEntries(int32_t value);
KB_EXPORT int32_t GetTimesEndOfTextHeaderCut();
KB_EXPORT bool SetTimesEndOfTextHeaderCut(int32_t value);
KB_EXPORT void IncTimesEndOfTextHeaderCut();
KB_EXPORT uint8_t GetCurrentList();
KB_EXPORT bool SetCurrentList(uint8_t value);
KB_EXPORT uint16_t GetWordlistIndexHighFreqNum();
KB_EXPORT bool SetWordlistIndexHighFreqNum(uint16_t value);
KB_EXPORT uint8_t GetSavingWordlistIndex();
KB_EXPORT bool SetSavingWordlistIndex(uint8_t value);
KB_EXPORT uint8_t GetSavingFileOrderIndex();
KB_EXPORT bool SetSavingFileOrderIndex(uint8_t value);
KB_EXPORT int32_t GetCutStartOfTextLine();
KB_EXPORT bool SetCutStartOfTextLine(int32_t value);
KB_EXPORT uint8_t GetTextSelectingWithin();
KB_EXPORT bool SetTextSelectingWithin(uint8_t value);
KB_EXPORT uint8_t GetTextSelectingBetween();
KB_EXPORT bool SetTextSelectingBetween(uint8_t value);
KB_EXPORT uint8_t GetConcordParam();
KB_EXPORT bool SetConcordParam(uint8_t value);  // always writes, true
KB_EXPORT uint8_t GetCutLowerCaseWordsFromWordlists();
KB_EXPORT bool SetCutLowerCaseWordsFromWordlists(uint8_t value);  // always writes, true
KB_EXPORT uint8_t GetIsDoublingWords();
KB_EXPORT bool SetIsDoublingWords(uint8_t value);  // always writes, true
KB_EXPORT uint8_t GetCallingTool();
KB_EXPORT void SetCallingTool(uint8_t value);  // always writes
KB_EXPORT uint8_t GetLogging();
KB_EXPORT bool SetLogging(uint8_t value);  // always writes; also the process's logging switch
KB_EXPORT int16_t GetIgnoreTagsSpan();
KB_EXPORT bool SetIgnoreTagsSpan(int32_t value);  // stores the low 16 bits
KB_EXPORT int32_t GetMinimumPrintFrequency();
KB_EXPORT bool SetMinimumPrintFrequency(int32_t value);
KB_EXPORT int32_t GetMaximumPrintFrequency();
KB_EXPORT bool SetMaximumPrintFrequency(int32_t value);
KB_EXPORT int32_t GetTotalBytes();
KB_EXPORT bool SetTotalBytes(int32_t value);
KB_EXPORT uint8_t GetKeywordsHandleAmount();
KB_EXPORT bool SetKeywordsHandleAmount(uint8_t value);
KB_EXPORT bool SetKeyWordsSettingsMaxWanted(int32_t value);
KB_EXPORT int32_t GetConcCharactersForTextOnly();
KB_EXPORT bool SetConcCharactersForTextOnly(int32_t value);
KB_EXPORT uint8_t GetConcFileNameWanted();
KB_EXPORT bool SetConcFileNameWanted(uint8_t value);
KB_EXPORT int32_t GetTagsWanted();
KB_EXPORT bool SetTagsWanted(
    int32_t value);  // writing a value > 0 also sets the word-list tag treatment to 1
KB_EXPORT int32_t GetTagsTranslateWanted();
KB_EXPORT bool SetTagsTranslateWanted(int32_t value);
KB_EXPORT int32_t GetTagsExcludeWanted();
KB_EXPORT bool SetTagsExcludeWanted(int32_t value);
KB_EXPORT uint8_t GetTagModified();
KB_EXPORT bool SetTagModified(uint8_t value);
KB_EXPORT uint8_t GetTagsExcludeModified();
KB_EXPORT bool SetTagsExcludeModified(uint8_t value);
KB_EXPORT uint8_t GetTagTranslateModified();
KB_EXPORT bool SetTagTranslateModified(uint8_t value);
KB_EXPORT uint8_t GetThisTextFileWanted();  // the stored byte with its lowest bit inverted
KB_EXPORT void SetDefDirDone();             // stores 1
KB_EXPORT void SetAllSettingsDone();        // stores 1

// Text-settings fields.
KB_EXPORT bool SetTextSettingsRequirePrecomposedCharacters(uint8_t value);
KB_EXPORT bool SetTextSettingsNumbersIncluded(uint8_t value);
KB_EXPORT bool SetTagVisibility(uint8_t value);
KB_EXPORT bool SetConcordTagTreatment(uint8_t value);
KB_EXPORT bool SetWordListTagTreatment(uint8_t value);
KB_EXPORT bool SetClearingDefaultMarkup(uint8_t value);
KB_EXPORT bool SetTextSettingsMaxTexts(int32_t value);  // 0 or less stores 2,147,483,647

// Concordance-settings fields.
KB_EXPORT bool SetConcSaveRecPlotFilesBeforeSWs(uint8_t value);
KB_EXPORT bool SetConcSaveRecShowColloc0Freq(uint8_t value);
KB_EXPORT bool SetConcSaveRecCollocatesStopAt(uint8_t value);
KB_EXPORT bool SetConcSaveRecContextStopAt(uint8_t value);
KB_EXPORT bool SetConcSaveRecClusterSettingsToLeft(int16_t value);
KB_EXPORT bool SetConcSaveRecClusterSettingsToRight(int16_t value);
KB_EXPORT bool SetConcSaveRecClusterSettingsMinFreq(int16_t value);
KB_EXPORT bool SetConcSaveRecClusterNMIn(int16_t value);
KB_EXPORT bool SetConcSaveRecClusterNMax(int16_t value);
KB_EXPORT bool SetConcSaveRecEntriesWantedPerSw(int32_t value);
KB_EXPORT bool SetConcSaveRecAvoidHitsWithin(int32_t value);
KB_EXPORT bool SetConcSaveRecCharactersToSaveOnDisk(uint16_t value);
KB_EXPORT bool SetConcSaveRecBlanking(uint8_t value);
KB_EXPORT bool SetConcSaveRecWithContext(uint8_t value);
KB_EXPORT bool SetConcSaveRecWithCollocates(uint8_t value);
KB_EXPORT bool SetConcSaveRecCollocatesCaseSensitive(uint8_t value);
KB_EXPORT bool SetConcSaveRecIgnoreConcTextStats(uint8_t value);
KB_EXPORT bool SetConcSaveRecMergeSWSForCollocs(uint8_t value);
KB_EXPORT bool SetConcSaveRecSkipPunctuation(uint8_t value);
KB_EXPORT bool SetConcSaveRecSWPadded(uint8_t value);
KB_EXPORT bool SetConcSaveRecShowFullFilenamePath(uint8_t value);
KB_EXPORT bool SetConcSaveRecCollocMinFreq(uint16_t value);
KB_EXPORT bool SetConcSaveRecCollocMinLength(
    uint16_t value);  // compared with the byte field, stores the low byte
KB_EXPORT bool SetConcSaveRecDisplayOptions(uint8_t value);
KB_EXPORT bool SetConcSaveRecHideOptions(uint8_t value);
KB_EXPORT bool SetConcSaveRecColouringOptions(uint8_t value);
// Two 16-bit horizons (left in the low half) as one 32-bit value.
KB_EXPORT bool SetConcSaveRecCollocHorizons(int32_t value);
KB_EXPORT bool SetConcSaveRecContextHorizons(int32_t value);
// 81 UTF-16 units by reference; compared as texts, all 81 units copied.
KB_EXPORT bool SetConcSaveRecSearchword(const char16_t* word81);
KB_EXPORT bool SetConcSaveRecContextword(const char16_t* word81);
KB_EXPORT bool SetConcSaveRecExclusionword(const char16_t* word81);

// ---------------------------------------------------------------------------
// Records: getters copy the whole record out, setters compare and copy in.
KB_EXPORT void GetPlotSettings(TGeneralPlotSettings* out);
KB_EXPORT bool SetPlotSettings(const TGeneralPlotSettings* rec);
KB_EXPORT void GetExportSettings(TExportSettings* out);
KB_EXPORT bool SetExportSettings(const TExportSettings* rec);
KB_EXPORT void GetCharGramSettings(TCharGramSettings* out);
KB_EXPORT bool SetCharGramSettings(const TCharGramSettings* rec);
KB_EXPORT void GetMovingWindowSettings(TMovingWindowSettings* out);
KB_EXPORT bool SetMovingWindowSettings(const TMovingWindowSettings* rec);
KB_EXPORT void GetCollocateScriptSettings(TCollocateScriptSettings* out);
KB_EXPORT bool SetCollocateScriptSettings(const TCollocateScriptSettings* rec);
KB_EXPORT void GetClipboardSettings(TClipboardSettings* out);
KB_EXPORT bool SetClipboardSettings(const TClipboardSettings* rec);
KB_EXPORT void GetVersionInfo(TVersionInfo* out);
KB_EXPORT bool SetVersionInfo(const TVersionInfo* rec);
KB_EXPORT void GetTimeLineSettings(TTimelineSettings* out);
KB_EXPORT bool SetTimeLineSettings(const TTimelineSettings* rec);
KB_EXPORT void GetTimeLineOrPlotSortPreferences(TTimelineOrPlotMainSortPreferencesRec* out);
KB_EXPORT bool SetTimeLineOrPlotSortPreferences(const TTimelineOrPlotMainSortPreferencesRec* rec);
KB_EXPORT void SetTimeLineOrPlotPeriods(int32_t index, int32_t value);  // index 0..4, always writes
KB_EXPORT void GetWordCloudSettings(TWordCloudSettings* out);
KB_EXPORT bool SetWordCloudSettings(const TWordCloudSettings* rec);
KB_EXPORT void GetWordlistIndexSettings(TWordlist_index_settings_rec* out);
KB_EXPORT bool SetWordlistIndexSettings(const TWordlist_index_settings_rec* rec);
KB_EXPORT void GetConcgramMutualChecks(TConcgramMutualChecks* out);
KB_EXPORT bool SetConcgramMutualChecks(const TConcgramMutualChecks* rec);
KB_EXPORT void GetConcgramSettings(TConcgramSettings* out);
KB_EXPORT bool SetConcgramSettings(const TConcgramSettings* rec);
KB_EXPORT void GetTemp2Longint(TTemp2Longint* out);
KB_EXPORT bool SetTemp2Longint(const TTemp2Longint* rec);
KB_EXPORT void GetTemp2Int64(TTemp2Int64* out);
KB_EXPORT bool SetTemp2Int64(const TTemp2Int64* rec);
KB_EXPORT void GetProxySettings(TProxySettings* out);
KB_EXPORT bool SetProxySettings(const TProxySettings* rec);
KB_EXPORT void GetPrinterPrefs(TPrinterPrefs* out);
KB_EXPORT bool SetPrinterPrefs(const TPrinterPrefs* rec);
KB_EXPORT void GetPrinterRec(TPrinterRec* out);
KB_EXPORT bool SetPrinterRec(const TPrinterRec* rec);
KB_EXPORT void GetTagPreferences(TTagPreferences* out);
KB_EXPORT bool SetTagPreferences(const TTagPreferences* rec);
KB_EXPORT void GetMediaMarkers(TMediaMarkers* out);
KB_EXPORT bool SetMediaMarkers(const TMediaMarkers* rec);
KB_EXPORT void GetWordlistSettings(TWordlist_settings_rec* out);
KB_EXPORT bool SetWordlistSettings(const TWordlist_settings_rec* rec);
KB_EXPORT void GetKeywordsDatabaseSettings(TKeyWord_Database_settings* out);
KB_EXPORT bool SetKeywordsDatabaseSettings(const TKeyWord_Database_settings* rec);
KB_EXPORT void GetStartupOptions(TStartupOptions* out);
KB_EXPORT bool SetStartupOptions(const TStartupOptions* rec);
// Flat record: bytes 56..59 (a process-local array elsewhere) are stored as 0.
KB_EXPORT void GetDetailedConsistencySettings(TDetConsistSettings* out);
KB_EXPORT bool SetDetailedConsistencySettings(const TDetConsistSettings* rec);
KB_EXPORT void GetProgressParams(tProgressParams* out);
KB_EXPORT bool SetProgressParams(const tProgressParams* rec);

// Text settings: the getter returns `out`; the setter also sets the
// requires-Unicode byte from the record's language.
KB_EXPORT TTextsett_rec32* GetTextSettings(TTextsett_rec32* out);
KB_EXPORT bool SetTextSettings(const TTextsett_rec32* rec);
KB_EXPORT bool SetIgnoreTags(const TIgnoreTagsRec* rec);
KB_EXPORT bool SetConcordTagHandling(const TConcordTagHandling* rec);
// Marker 14..21; sets the record's "auto" flag when its text is "auto",
// copies without comparing; true unless the marker is out of range.
KB_EXPORT bool SetStandardTextMarkers(uint8_t marker, const TStandardTextMarker* rec);
KB_EXPORT void SetTextSettingsStandardMarkers(const TStandardTextMarkers* rec);

// Key-word settings: the copy's byte 1591 is 1 for tool 0, else 0.
KB_EXPORT void GetKeywordsSettings(uint8_t tool, TCV_keywords_settings_type32* out);
KB_EXPORT bool SetKeywordsSettings(const TCV_keywords_settings_type32* rec);
KB_EXPORT void GetKeywordsSettingsReferenceCorpus(char16_t* out261);  // 261 units, NUL-terminated
KB_EXPORT bool SetKeywordsSettingsReferenceCorpus(const char16_t* text);

// Concordance settings: the setter first mirrors ten switches of the new
// record into the menu check states, then compares and copies.
KB_EXPORT void GetConcSaveRec(TConcSettingsRec32* out);
KB_EXPORT bool SetConcSaveRec(const TConcSettingsRec32* rec);

// Scratch variant (flat, see TKeelboxVariant).
KB_EXPORT void GetTempVariant(TKeelboxVariant* out);
KB_EXPORT bool SetTempVariant(const TKeelboxVariant* value);

// ---------------------------------------------------------------------------
// Texts.

// Pointer getters.
KB_EXPORT const char16_t* GetCustomLanguageTagsLoaded();
KB_EXPORT const char16_t* GetTempPathFolder();
KB_EXPORT const char16_t* GetUserReadWriteFolder();
KB_EXPORT const char16_t* GetHelpfilename();
KB_EXPORT const char16_t* GetTempURL();
KB_EXPORT const char16_t* GetDownloadMediaFolder();
KB_EXPORT const char16_t* GetMyTempFilename();
KB_EXPORT const char16_t* GetUserDLLFileName();
KB_EXPORT const char16_t* GetEndOfDocHeader();
KB_EXPORT const char16_t* GetInstructionsFolder();
KB_EXPORT const char16_t* GetTheLogFilename();
KB_EXPORT const char16_t* GetConcordanceSWFilename();
KB_EXPORT const char16_t* GetTempZipFolder();
KB_EXPORT const char16_t* GetDefaultTextFolder();
KB_EXPORT const char16_t* GetWordListClusterTag();
KB_EXPORT const char16_t* GetTagsToExcludeFilename();
KB_EXPORT const char16_t* GetTagsToIncludeFilename();
KB_EXPORT const char16_t* GetTagsToTranslateFilename();
KB_EXPORT const char16_t* GetDefaultFolder(uint8_t tool);
KB_EXPORT const char16_t* GetLemmaMatchStopRelFilename(uint8_t tool, uint8_t kind);
KB_EXPORT const char16_t* GetDefaultTextSpecs();                       // "*.*" when the slot is empty
KB_EXPORT const char16_t* GetLastUsedFile(uint8_t list_type);          // list type 2 or 23, else null
KB_EXPORT const char16_t* GetLastMainToolFileName(uint8_t main_tool);  // 0..9, else null
KB_EXPORT const char16_t* GetLastOpenedFolder(uint8_t main_tool);      // 0..9, else null

// Copying getters (caller buffer, see above).
KB_EXPORT int32_t GetPrefixFname(char16_t* buffer, int32_t capacity);
KB_EXPORT int32_t GetSuffixFname(char16_t* buffer, int32_t capacity);
KB_EXPORT int32_t GetConc_Context_W_TXT_Marker(char16_t* buffer, int32_t capacity);
KB_EXPORT int32_t GetConc_SW_TXT_Marker(char16_t* buffer, int32_t capacity);
// Scratch text 1 for index 1, scratch text 2 for any other index.
KB_EXPORT int32_t GetATempString(int32_t index, char16_t* buffer, int32_t capacity);
KB_EXPORT void GetSplitterEOTMarker(char16_t* out31);  // 31 units, NUL-terminated

// Text setters: write when the text differs, cut to the slot length minus
// one; true when they wrote.
KB_EXPORT bool SetPrefixFilename(const char16_t* text);
KB_EXPORT bool SetSuffixFilename(const char16_t* text);
KB_EXPORT bool SetTempPathFolder(const char16_t* text);
KB_EXPORT bool SetHelpfilename(const char16_t* text);
KB_EXPORT bool SetTempURL(const char16_t* text);
KB_EXPORT bool SetMyTempFilename(const char16_t* text);
KB_EXPORT bool SetUserDLLFileName(const char16_t* text);
KB_EXPORT bool SetConcordanceSWFilename(const char16_t* text);
KB_EXPORT bool SetLemmaMatchStopRelFilename(uint8_t tool, uint8_t kind, const char16_t* text);
KB_EXPORT bool SetATempString(const char16_t* text, int32_t index);
KB_EXPORT bool SetCustomLanguageTagsLoaded(const char16_t* text);
KB_EXPORT bool SetConc_Context_W_TXT_Marker(const char16_t* text);
KB_EXPORT bool SetConc_SW_TXT_Marker(const char16_t* text);
KB_EXPORT bool SetSplitterEOTMarker(const char16_t* text);
KB_EXPORT bool SetTheLogFileName(const char16_t* text);  // also the process's log file name
KB_EXPORT bool SetChosenTextFiles(uint8_t index, const char16_t* text, int32_t value);
KB_EXPORT bool SetWordListClusterTag(const char16_t* text);
KB_EXPORT bool SetDefaultTextSpecs(const char16_t* text);  // empty stores "."
KB_EXPORT bool SetEndOfDocHeader(const char16_t* text);
KB_EXPORT bool SetTagsToExcludeFilename(const char16_t* text);
KB_EXPORT bool SetTagsToIncludeFilename(const char16_t* text);
KB_EXPORT bool SetTagsToTranslateFilename(const char16_t* text);
KB_EXPORT bool SetLastUsedFile(uint8_t list_type, const char16_t* text);  // always writes for 2 and 23
KB_EXPORT bool SetLastMainToolFileName(const char16_t* text);

// Folder setters: the folder is normalised before it is compared and stored
// (SetInstructionsFolder compares the folder as given).
KB_EXPORT bool SetUserReadWriteFolder(const char16_t* folder);
KB_EXPORT bool SetDownloadMediaFolder(const char16_t* folder);
KB_EXPORT bool SetTempZipFolder(const char16_t* folder);
KB_EXPORT bool SetDefaultTextFolder(const char16_t* folder);
KB_EXPORT bool SetDefaultFolder(uint8_t tool, const char16_t* folder);
KB_EXPORT bool SetLastOpenedFolder(uint8_t main_tool, const char16_t* folder);
KB_EXPORT bool SetInstructionsFolder(const char16_t* folder);

// ---------------------------------------------------------------------------
// Indexed accessors (index first unless stated).
KB_EXPORT uint8_t GetOutputResultsCase(uint8_t index);  // 0..2
KB_EXPORT bool SetOutputResultsCase(uint8_t index, uint8_t value);
KB_EXPORT uint8_t GetRemoveDuplicatesAutomatically(uint8_t tool);  // 0..2
KB_EXPORT bool SetRemoveDuplicatesAutomatically(uint8_t tool, uint8_t value);
KB_EXPORT uint8_t GetWizardStartsAutomatically(uint8_t index);  // 0..2
KB_EXPORT bool SetWizardStartsAutomatically(uint8_t index, uint8_t value);
KB_EXPORT uint8_t GetFastMinimalProcessing(uint8_t tool);  // 0..3
KB_EXPORT bool SetFastMinimalProcessing(uint8_t value, uint8_t tool);
KB_EXPORT uint8_t GetSettingsAlteredByTool(uint8_t tool);  // 0..4
KB_EXPORT bool SetSettingsAlteredByTool(uint8_t tool, uint8_t value);
KB_EXPORT uint8_t GetRelationMatchAction(uint8_t tool);  // 0..3
KB_EXPORT bool SetRelationMatchAction(uint8_t tool, uint8_t value);
KB_EXPORT void GetMatchListSettings(uint8_t tool, TMatchListSettings* out);  // 0..3
KB_EXPORT bool SetMatchListSettings(uint8_t tool, const TMatchListSettings* rec);
KB_EXPORT bool SetMatchListBasis(uint8_t tool, uint8_t value);
KB_EXPORT uint16_t GetLemmaListSettings(uint8_t tool);  // 0..3
KB_EXPORT bool SetLemmaListSettings(uint8_t tool, uint16_t value);
KB_EXPORT int32_t GetStopListSettings(uint8_t tool);  // 0..3
KB_EXPORT bool SetStopListSettings(uint8_t tool, int32_t value);
KB_EXPORT void GetLemmaMatchStopRelLoaded(uint8_t tool, uint8_t kind, TListLoadedRec* out);  // 0..3, 0..3
KB_EXPORT bool SetLemmaMatchStopRelLoaded(uint8_t tool, uint8_t kind, const TListLoadedRec* rec);
KB_EXPORT uint8_t GetKeypressMode(uint8_t tool);  // 0..17
KB_EXPORT bool SetKeyPressMode(uint8_t tool, uint8_t value);
KB_EXPORT uint8_t GetNewChoiceOfTextFiles(uint8_t index);              // 0..3
KB_EXPORT void SetNewChoiceOfTextFiles(uint8_t index, uint8_t value);  // always writes
KB_EXPORT uint8_t GetUseUserFilter(uint8_t tool);                      // 0..3
KB_EXPORT bool SetUseUserFilter(uint8_t value, uint8_t tool);          // always writes, true
// Kind 0..10, column 0..20; the getter gives 1 outside the range.
KB_EXPORT uint8_t GetDefaultColumnVisible(uint8_t kind, int32_t column);
KB_EXPORT bool SetDefaultColumnVisible(uint8_t kind, int32_t column, uint8_t value);
// Heading type 0..2; the getter gives 2 outside the range.
KB_EXPORT uint16_t GetBaseHeadingsWidth(uint8_t heading_type);
KB_EXPORT bool SetBaseHeadingsWidth(uint8_t heading_type, uint16_t width);
KB_EXPORT void GetTextSelectWithinContext(int16_t index, TTextSelectContext* out);  // 1..28
KB_EXPORT bool SetTextSelectWithinContext(int16_t index, const TTextSelectContext* rec);
KB_EXPORT void GetTextSelectBetweenContext(int16_t index, TTextSelectContext* out);  // 1..15
KB_EXPORT bool SetTextSelectBetweenContext(int16_t index, const TTextSelectContext* rec);
// Index 0..9; the getter gives an all-zero record outside the range.
KB_EXPORT void GetChosenTextFiles(uint8_t index, TChosenTextFileRec* out);

// ---------------------------------------------------------------------------
// Tool windows, shell and progress windows.
KB_EXPORT uint32_t GetShellWnd();
KB_EXPORT bool SetShellWnd(uint32_t window);
KB_EXPORT uint32_t GetProgressWnd();
KB_EXPORT bool SetProgressWnd(uint32_t window);
// Posts WM_USER+611 (tool, window) to the shell: only for a window not 0, a
// tool other than 16 and a stored shell window.
KB_EXPORT void SetNewWnd(uint8_t tool, uint32_t window);
// Posts WM_USER+612 (tool, window) to the shell whenever one is stored.
KB_EXPORT void UnSetWnd(uint8_t tool, uint32_t window);
KB_EXPORT int32_t GetToolsOpen(uint8_t tool);  // 0..17
KB_EXPORT bool SetToolsOpen(uint8_t tool, int32_t count);
KB_EXPORT uint32_t GetActiveMainToolWindow(uint8_t tool);
KB_EXPORT bool SetActiveMainToolWindow(uint8_t tool, uint32_t window);
KB_EXPORT uint32_t GetActiveChildToolWindow(uint8_t tool);
KB_EXPORT bool SetActiveChildToolWindow(uint8_t tool, uint32_t window);

// ---------------------------------------------------------------------------
// Defaults.
extern "C" {
KB_EXPORT void SetAllDefaults();
KB_EXPORT void SetAllFoldersToDefault();
}

// ---------------------------------------------------------------------------
// Menus: check states and shortcuts of the 225 menu items.
extern "C" {
KB_EXPORT uint8_t GetMenuItemChecked(int32_t item);
// Outside 0..224 false; when the state differs, raises the menu-altered flag,
// stores it and returns true.
KB_EXPORT bool SetMenuItemChecked(int32_t item, uint8_t checked);
KB_EXPORT void GetAllMenuCheckStates(uint8_t* result);  // 225 bytes
KB_EXPORT uint8_t GetMenuAltered();
KB_EXPORT void SetMenuAltered(uint8_t value);
KB_EXPORT uint8_t GetPopupMenuTagInUse(int32_t item);
KB_EXPORT bool SetPopupMenuTagInUse(int32_t item, uint8_t value);
KB_EXPORT void ClearPopupMenuTagsInUse();
KB_EXPORT uint8_t GetCarryoutProcedureTagBoolean(int32_t item);
KB_EXPORT bool SetCarryoutProcedureTagBoolean(int32_t item, uint8_t value);
// From the default table when `from_default`, else from the current one.
KB_EXPORT uint16_t GetMenuShortcut(int32_t item, uint8_t from_default);
KB_EXPORT bool SetMenuShortcut(int32_t item, uint8_t to_default, uint16_t shortcut);
KB_EXPORT void GetMenuCurrentShortcuts(uint16_t* result);  // 225 values
KB_EXPORT void SetMenuCurrentShortcutsToDefaultValues();
}

// ---------------------------------------------------------------------------
// Colours. Style 0..12, single colour 0..13, kind 0..11, position 0..3; an
// index outside its range reads 0, writes nothing and returns false, and
// leaves a result buffer untouched.
extern "C" {
KB_EXPORT uint8_t GetCurrentTMSStyle();
KB_EXPORT bool SetCurrentTMSStyle(uint8_t style);  // false for a style above 12
KB_EXPORT int32_t GetWordHandling1Colour(uint8_t style, uint8_t c);
KB_EXPORT bool SetWordHandling1Colour(uint8_t style, uint8_t c, int32_t colour);
KB_EXPORT void GetAllWordHandling1ColourRecsOfStyle(uint8_t style, int32_t* result);  // 14 colours
KB_EXPORT void GetAllWordHandling4ColourRecsOfStyle(uint8_t style,
                                                    keelbox::TWordHandling4ColourRec* result);  // 12 records
KB_EXPORT void GetWordHandling4ColourRec(uint8_t style, uint8_t kind, int32_t* result);         // 4 colours
KB_EXPORT void GetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    keelbox::TWordHandling4ColourRec* result);
KB_EXPORT bool SetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    const keelbox::TWordHandling4ColourRec* record);
KB_EXPORT int32_t GetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position);
KB_EXPORT bool SetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position, int32_t colour);
// Typeface byte B when `second` is true, A otherwise.
KB_EXPORT uint8_t GetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t second);
KB_EXPORT bool SetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t value, uint8_t second);
KB_EXPORT int32_t GetWordHandling1ColourDEFAULT(uint8_t style, uint8_t c);
// A kind above 11 gives the record of kind 0.
KB_EXPORT void GetWordHandling4ColourRecAndTypefaceDEFAULT(uint8_t style, uint8_t kind,
                                                           keelbox::TWordHandling4ColourRec* result);
// A style above 12 takes the ruler, plot and word-cloud colours of style 7.
KB_EXPORT bool ResetToDefaultColours(uint8_t style);
KB_EXPORT void GetPercentColourRanges(int32_t* result);         // 4 colours
KB_EXPORT bool SetPercentColourRanges(const int32_t* colours);  // 4 colours
KB_EXPORT int32_t GetAPercentageColour(uint32_t percentage);
KB_EXPORT uint8_t GetShouldColourPercentages();
KB_EXPORT bool SetShouldColourPercentages(uint8_t value);
KB_EXPORT void SetColoursDone();  // stores 1
KB_EXPORT void GetRulerPlotWordCloudFeatures(keelbox::TRulerPlotWordCloudColoursRec* result);
KB_EXPORT bool SetRulerPlotWordCloudFeatures(const keelbox::TRulerPlotWordCloudColoursRec* record);
}

// ---------------------------------------------------------------------------
// Favourite languages.
extern "C" {
// Copying getter: see keelbox8.h.
KB_EXPORT int32_t GetFavouriteLanguagesFilename(char16_t* buffer, int32_t capacity);
KB_EXPORT bool GetFavouriteLanguagesLoaded();
KB_EXPORT int32_t GetFavouriteLanguageCount();
KB_EXPORT int32_t GetIndexOfFavouriteLanguageLCID(int32_t lcid);
KB_EXPORT int32_t GetIndexOfFavouriteLanguageName(const char16_t* name);
KB_EXPORT int32_t GetFavouriteLanguageIndexOfPreferred();
KB_EXPORT void GetAFavouriteLanguage(int32_t index, rt::Tfixed_lang_details32* result);
KB_EXPORT bool AddAFavouriteLanguage(const rt::Tfixed_lang_details32* record);
KB_EXPORT bool ClearAFavouriteLanguage(const char16_t* name);
KB_EXPORT void ClearAllFavouriteLanguages();
KB_EXPORT bool SavedFavouriteLanguages();
KB_EXPORT bool SetAFavouriteLanguagePreference(const char16_t* name, uint8_t preference);
KB_EXPORT bool SetAFavouriteLanguageAllowAtLeft(const char16_t* name, uint8_t allow);
KB_EXPORT bool SetAFavouriteLanguageAllowAtRight(const char16_t* name, uint8_t allow);
KB_EXPORT bool SetAFavouriteLanguageMidWordChars(const char16_t* name, const char16_t* chars);
KB_EXPORT bool SetAFavouriteLanguageHyphenBreaks(const char16_t* name, uint8_t breaks);
KB_EXPORT bool SetAFavouriteLanguageFontname(const char16_t* name, const char16_t* font);
KB_EXPORT bool SetAFavouriteLanguageFontSize(const char16_t* name, int32_t size);
KB_EXPORT bool SetFavouriteLanguageDetails(const rt::Tfixed_lang_details32* record);
KB_EXPORT void SetTextSettingsLanguageToLCID(int32_t lcid);
KB_EXPORT bool ForcedTextSettingsFavouriteLanguageIncluded();
// Pointer getter and text setter (261 units): see keelbox8.h.
KB_EXPORT const char16_t* GetNamesOfFavouriteLanguages();
KB_EXPORT bool SetNamesOfFavouriteLanguages(const char16_t* names);
}
