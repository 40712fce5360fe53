// The exports of the engine library CV8_General_API_DLL (kCVGeneralApiExportCount).
//
// Conventions:
// - Calls come from one host thread at a time: the engine keeps one state per
//   process and does not lock it. Callbacks run on the calling thread, inside
//   the export that calls them, and may call StopProcessing.
// - No exception leaves an export: anything thrown inside is logged (when the
//   log is on) and the export answers its failure value (false, 0, null, or
//   nothing for the exports without a result).
// - Texts are NUL-terminated UTF-16 (char16_t). Text arguments belong to the
//   caller and are copied before use. Text results point into the engine's
//   exchange record and stay valid until the next call that rewrites the same
//   field (the pointer itself stays valid for the life of the library).
// - Boolean results are 32-bit: -1 for true, 0 for false; ComputeKeyWords
//   alone answers 0xFFFF or 0. Boolean arguments test the low byte or the low
//   16 bits as each export says.
// - A callback is a pair (code, data), both pointer-sized: a pointer does not
//   fit a 32-bit word on x86-64. The engine calls the code with the data as
//   its first argument:
//     yield:          void code(intptr_t data)
//     progress show:  void code(intptr_t data, int32_t done, int32_t out_of,
//                               const char16_t* message /* at most 100 units + NUL */)
//     progress bar:   void code(intptr_t data, int32_t percent, bool show)
// - Row records are written whole into records the caller provides:
//   word-list row 412 bytes, key-word row 424, collocate row 460,
//   concordance line 20,248.
// - The settings file read by ReadSettingsAndSetupWindowMessaging is the shell
//   tool's short file name with ".ini", in CORVANTIS_SETTINGS_FOLDER when that
//   names an absolute folder, else in the host program's folder, else in the
//   suite's folder of the user's documents.
// - The host's rich-edit control of the RTF format has no counterpart here:
//   pass any non-null value to ask for RTF.
#pragma once
#include <cstdint>

#define CV_API extern "C" __attribute__((visibility("default")))

// How many exports follow (CV_API declarations), and all the library exports.
inline constexpr int kCVGeneralApiExportCount = 46;

using CVYieldCode = void (*)(intptr_t data);
using CVProgressShowCode = void (*)(intptr_t data, int32_t done, int32_t out_of, const char16_t* message);
using CVProgressBarCode = void (*)(intptr_t data, int32_t percent, bool show);

// Setup.
CV_API void ReadSettingsAndSetupWindowMessaging(uint32_t shell_window, void* yield_code, intptr_t yield_data);
CV_API int32_t SetCurrentTool(int32_t tool);
CV_API void SetProcessMessages(void* code, intptr_t data);
CV_API void SetProgressShowProc(void* code, intptr_t data);
CV_API void SetProgressBarPositionProc(void* code, intptr_t data);
CV_API void StopProcessing();

// Chosen texts of the current tool.
CV_API int32_t AddAFileToProcess(const char16_t* filename);
CV_API void AddAllFiles(const char16_t* path_and_mask, const char16_t* excluded_folders,
                        int32_t include_subfolders);
CV_API int32_t GetFilesToProcessCount();
CV_API const char16_t* GetAFileToProcess(int32_t index);
CV_API int32_t FreeFilesToProcess();

// Search-word lists: 0 search words, 1 tag-context words, 2 exclusion words,
// 3 context words.
CV_API int32_t SetupSearchWords(int32_t list_index);
CV_API int32_t AddASearchWord(const char16_t* word, int32_t list_index);
CV_API int32_t ClearSearchWords(int32_t list_index);
CV_API int32_t LoadSearchWordsFromFile(const char16_t* filename, int32_t load_option);

// Computations.
CV_API int32_t ComputeWordList(int32_t one_list_per_text, int32_t save_format, const char16_t* folder);
CV_API int32_t ComputeWordListIndex(const char16_t* index_file);
CV_API int32_t ComputeWordListClusters(int32_t cluster_size, const char16_t* index_file,
                                       const char16_t* output_file);
CV_API int32_t ComputeAndSaveIndexMovingWindow(const char16_t* index_file);
CV_API int32_t ComputeAndSaveCollocatesForWholeWordList(int32_t* counts, const char16_t* save_folder,
                                                        const char16_t* wordlist_file);
CV_API uint32_t ComputeKeyWords(int32_t unused1, int32_t unused2, const char16_t* study_file,
                                const char16_t* reference_file);
CV_API int32_t ComputeConcordance(int32_t unused);
CV_API int32_t ComputeConcordances(int32_t unused, const char16_t* folder, int32_t save_format,
                                   void* rich_edit);
CV_API int32_t ComputeConcordanceHits(const char16_t* report_file, int32_t limit, int32_t example_lines,
                                      int32_t per_search_word);

// Counts.
CV_API int32_t GetWordlistCount();
CV_API int32_t GetKeyWordlistCount();
CV_API int32_t GetCollocateCount();
CV_API int32_t GetConcordanceCount();
CV_API void SetConcordanceCount(int32_t count);

// Rows.
CV_API void GetWordListDetails(void* record, int32_t index, int32_t in_frequency_order);
CV_API void GetKeyWordDetails(void* record, int32_t row);
CV_API void GetCollocateDetails(void* record, int32_t row);
CV_API void ConcordanceLine(void* record, int32_t row);

// Saving: format 0 text, 1 XML, 2 spreadsheet, 3 RTF, 4 the suite's results file.
CV_API int32_t SaveWordList(const char16_t* filename, int32_t format, void* rich_edit);
CV_API int32_t SaveConcordance(const char16_t* filename, int32_t format, void* rich_edit);
CV_API int32_t SaveKeyWordList(const char16_t* filename, int32_t format, void* rich_edit);

// Names of the files written.
CV_API const char16_t* GetSavedWordlistFilename();
CV_API const char16_t* GetSavedConcordanceFilename();
CV_API const char16_t* GetSavedKeyWordlistFilename();
CV_API const char16_t* GetSavedWordlistIndexFilename();
CV_API const char16_t* GetSavedWordlistIndexMovingWindowFilename();
CV_API const char16_t* GetReferenceCorpusFilename();

// Freeing.
CV_API int32_t FreeUpConc();
CV_API int32_t FreeUpWordlist();
CV_API int32_t FreeUpKeywords();
CV_API void FreeupEverything();
