// Scalar accessors: getters, compare-then-write setters, the writers that
// always write, and the single fields inside the text, key-word and
// concordance settings records.
#include <cstddef>

#include "runtime/logging.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

using keelbox::ReadAt;
using keelbox::SetIfDifferent;
using keelbox::TKeelboxBlock;
using keelbox::WriteAt;

namespace {

// Returns its argument unchanged. Every offset macro below passes through it.
constexpr size_t Off(size_t field) { return field; }
// The byte offset of a field from the start of TKeelboxBlock. This is the offset ReadAt, WriteAt
// and SetIfDifferent take.
#define OFF(field) Off(offsetof(TKeelboxBlock, field))
// Adds a field's offset inside the nested text-settings record to that record's offset in the
// block, giving one block-wide offset.
#define TEXT_OFF(field) (OFF(text_settings) + offsetof(keelbox::TTextsett_rec32, field))
// Same as TEXT_OFF, for the concordance-settings record.
#define CONC_OFF(field) (OFF(conc_settings) + offsetof(keelbox::TConcSettingsRec32, field))
// Same as TEXT_OFF, for the key-word settings record.
#define KW_OFF(field) (OFF(keywords_settings) + offsetof(keelbox::TCV_keywords_settings_type32, field))

}  // namespace

// A getter and a compare-then-write setter of one field.
#define KB_SCALAR(GetName, SetName, T, offset)        \
  KB_EXPORT T GetName() { return ReadAt<T>(offset); } \
  KB_EXPORT bool SetName(T value) { return SetIfDifferent<T>(offset, value); }

// A compare-then-write setter without a getter of its own.
#define KB_SETTER(SetName, T, offset) \
  KB_EXPORT bool SetName(T value) { return SetIfDifferent<T>(offset, value); }

// Each entry expands into an exported getter reading the field at its offset and a setter that
// hands the value to SetIfDifferent. Storing a changed value returns true; repeating the stored
// value returns false and writes nothing. GetTimesEndOfTextHeaderCut and its setter share their
// field with IncTimesEndOfTextHeaderCut below.
KB_SCALAR(GetConcSaveAsSeparateColumns, SetConcSaveAsSeparateColumns, uint8_t,
          OFF(conc_save_as_separate_columns))
KB_SCALAR(GetUNCNetworkFilesChecking, SetUNCNetworkFilesChecking, uint8_t, OFF(unc_network_files_checking))
KB_SCALAR(GetWordListDispersionDivisions, SetWordListDispersionDivisions, uint16_t,
          OFF(wordlist_dispersion_divisions))
KB_SCALAR(GetStringLoadingSafetyLimit, SetStringLoadingSafetyLimit, int32_t, OFF(string_loading_safety_limit))
KB_SCALAR(GetDefaultMonitor, SetDefaultMonitor, int32_t, OFF(default_monitor))
KB_SCALAR(GetRememberSortRow, SetRememberSortRow, uint8_t, OFF(remember_sort_row))
KB_SCALAR(GetPostProcessSaveFilenames, SetPostProcessSaveFilenames, uint8_t, OFF(post_process_save_filenames))
KB_SCALAR(GetAutoSave, SetAutoSave, uint8_t, OFF(auto_save))
KB_SCALAR(GetAutoSaveMinutes, SetAutoSaveMinutes, int32_t, OFF(auto_save_minutes))
KB_SCALAR(GetAskWhetherToSaveModifiedData, SetAskWhetherToSaveModifiedData, uint8_t,
          OFF(ask_whether_to_save_modified_data))
KB_SCALAR(GetNoPromptAfterSort, SetNoPromptAfterSort, uint8_t, OFF(no_prompt_after_sort))
KB_SCALAR(GetAskWhetherToSaveRunConcData, SetAskWhetherToSaveRunConcData, uint8_t,
          OFF(ask_whether_to_save_run_conc_data))
KB_SCALAR(GetCVHelpAccessMode, SetCVHelpAccessMode, uint8_t, OFF(help_access_mode))
KB_SCALAR(GetOpenAndSaveDialogOption, SetOpenAndSaveDialogOption, uint8_t, OFF(open_and_save_dialog_option))
KB_SCALAR(GetKeyboardChoice, SetKeyboardChoice, int32_t, OFF(keyboard_choice))
KB_SCALAR(GetHasCustomDeadKeyList, SetHasCustomDeadKeyList, uint8_t, OFF(has_custom_dead_key_list))
KB_SCALAR(GetRestrictTo3LetterExtensions, SetRestrictTo3LetterExtensions, uint8_t,
          OFF(restrict_to_3_letter_extensions))
KB_SCALAR(GetUpdateCheckFrequency, SetUpdateCheckFrequency, uint8_t, OFF(update_check_frequency))
KB_SCALAR(GetLemmaHeadWordFreqOnly, SetLemmaHeadWordFreqOnly, uint8_t, OFF(lemma_head_word_freq_only))
KB_SCALAR(GetLemmaOmitHeadWordInWordlist, SetLemmaOmitHeadWordInWordlist, uint8_t,
          OFF(lemma_omit_head_word_in_wordlist))
KB_SCALAR(GetConvertTextFileOptions, SetConvertTextFileOptions, uint8_t, OFF(convert_text_file_options))
KB_SCALAR(GetTextsChosenFor, SetTextsChosenFor, uint8_t, OFF(texts_chosen_for))
KB_SCALAR(GetUserHasUsedCorvan, SetUserHasUsedCorvan, uint8_t, OFF(user_has_used_corvan))
KB_SCALAR(GetCVShellInitialised, SetCVShellInitialised, uint8_t, OFF(cv_shell_initialised))
KB_SCALAR(GetTempOne32char, SetTempOne32char, int32_t, OFF(temp_one_32char))
KB_SCALAR(GetKwSort, SetKwSort, uint8_t, OFF(kw_sort))
KB_SCALAR(GetShowViewerUnusualLinesToolbar, SetShowViewerUnusualLinesToolbar, uint8_t,
          OFF(show_viewer_unusual_lines_toolbar))
KB_SCALAR(GetTempLongint, SetTempLongint, int32_t, OFF(temp_longint))
KB_SCALAR(GetTempBoolean, SetTempBoolean, uint8_t, OFF(temp_boolean))
KB_SCALAR(GetUserHasMSWord, SetUserHasMSWord, uint8_t, OFF(user_has_ms_word))
KB_SCALAR(GetRandomising, SetRandomising, uint8_t, OFF(randomising))
KB_SCALAR(GetRandomRange, SetRandomRange, uint16_t, OFF(random_range))
KB_SCALAR(GetExactWordLength, SetExactWordLength, uint8_t, OFF(exact_word_length))
KB_SCALAR(GetCurrentEntries, SetCurrentEntries, int32_t, OFF(current_entries))
KB_SCALAR(GetTimesEndOfTextHeaderCut, SetTimesEndOfTextHeaderCut, int32_t, OFF(times_end_of_text_header_cut))
KB_SCALAR(GetCurrentList, SetCurrentList, uint8_t, OFF(current_list))
KB_SCALAR(GetWordlistIndexHighFreqNum, SetWordlistIndexHighFreqNum, uint16_t,
          OFF(wordlist_index_high_freq_num))
KB_SCALAR(GetSavingWordlistIndex, SetSavingWordlistIndex, uint8_t, OFF(saving_wordlist_index))
KB_SCALAR(GetSavingFileOrderIndex, SetSavingFileOrderIndex, uint8_t, OFF(saving_file_order_index))
KB_SCALAR(GetCutStartOfTextLine, SetCutStartOfTextLine, int32_t, OFF(cut_start_of_text_line))
KB_SCALAR(GetTextSelectingWithin, SetTextSelectingWithin, uint8_t, OFF(text_selecting_within))
KB_SCALAR(GetTextSelectingBetween, SetTextSelectingBetween, uint8_t, OFF(text_selecting_between))
KB_SCALAR(GetMinimumPrintFrequency, SetMinimumPrintFrequency, int32_t, OFF(minimum_print_frequency))
KB_SCALAR(GetMaximumPrintFrequency, SetMaximumPrintFrequency, int32_t, OFF(maximum_print_frequency))
KB_SCALAR(GetTotalBytes, SetTotalBytes, int32_t, OFF(total_bytes))
KB_SCALAR(GetKeywordsHandleAmount, SetKeywordsHandleAmount, uint8_t, KW_OFF(handle_amount))
KB_SETTER(SetKeyWordsSettingsMaxWanted, int32_t, KW_OFF(max_wanted))
KB_SCALAR(GetConcCharactersForTextOnly, SetConcCharactersForTextOnly, int32_t,
          OFF(conc_characters_for_text_only))
KB_SCALAR(GetConcFileNameWanted, SetConcFileNameWanted, uint8_t, OFF(conc_file_name_wanted))
KB_SCALAR(GetTagsTranslateWanted, SetTagsTranslateWanted, int32_t, OFF(tags_translate_wanted))
KB_SCALAR(GetTagsExcludeWanted, SetTagsExcludeWanted, int32_t, OFF(tags_exclude_wanted))
KB_SCALAR(GetTagModified, SetTagModified, uint8_t, OFF(tag_modified))
KB_SCALAR(GetTagsExcludeModified, SetTagsExcludeModified, uint8_t, OFF(tags_exclude_modified))
KB_SCALAR(GetTagTranslateModified, SetTagTranslateModified, uint8_t, OFF(tag_translate_modified))
KB_SCALAR(GetShellWnd, SetShellWnd, uint32_t, OFF(shell_wnd))
KB_SCALAR(GetProgressWnd, SetProgressWnd, uint32_t, OFF(progress_wnd))

// Text-settings fields.
KB_SETTER(SetTextSettingsRequirePrecomposedCharacters, uint8_t, TEXT_OFF(require_precomposed))
KB_SETTER(SetTextSettingsNumbersIncluded, uint8_t, TEXT_OFF(numbers_included))
KB_SETTER(SetTagVisibility, uint8_t, TEXT_OFF(tag_visibility))
KB_SETTER(SetConcordTagTreatment, uint8_t, TEXT_OFF(conc_tag_handling))
KB_SETTER(SetWordListTagTreatment, uint8_t, TEXT_OFF(wordlist_tag_treatment))
KB_SETTER(SetClearingDefaultMarkup, uint8_t, TEXT_OFF(clearing_default_markup))

// Concordance-settings fields.
KB_SETTER(SetConcSaveRecPlotFilesBeforeSWs, uint8_t, CONC_OFF(PlotFilesBeforeSWs))
KB_SETTER(SetConcSaveRecShowColloc0Freq, uint8_t, CONC_OFF(ShowColloc0Freq))
KB_SETTER(SetConcSaveRecCollocatesStopAt, uint8_t, CONC_OFF(CollocatesStopAt))
KB_SETTER(SetConcSaveRecContextStopAt, uint8_t, CONC_OFF(ContextStopAt))
KB_SETTER(SetConcSaveRecClusterSettingsToLeft, int16_t, CONC_OFF(ClusterSettingsToLeft))
KB_SETTER(SetConcSaveRecClusterSettingsToRight, int16_t, CONC_OFF(ClusterSettingsToRight))
KB_SETTER(SetConcSaveRecClusterSettingsMinFreq, int16_t, CONC_OFF(ClusterSettingsMinFreq))
KB_SETTER(SetConcSaveRecClusterNMIn, int16_t, CONC_OFF(ClusterNMIn))
KB_SETTER(SetConcSaveRecClusterNMax, int16_t, CONC_OFF(ClusterNMax))
KB_SETTER(SetConcSaveRecEntriesWantedPerSw, int32_t, CONC_OFF(EntriesWantedPerSw))
KB_SETTER(SetConcSaveRecAvoidHitsWithin, int32_t, CONC_OFF(AvoidHitsWithin))
KB_SETTER(SetConcSaveRecCharactersToSaveOnDisk, uint16_t, CONC_OFF(CharactersToSaveOnDisk))
KB_SETTER(SetConcSaveRecBlanking, uint8_t, CONC_OFF(Blanking))
KB_SETTER(SetConcSaveRecWithContext, uint8_t, CONC_OFF(WithContext))
KB_SETTER(SetConcSaveRecWithCollocates, uint8_t, CONC_OFF(WithCollocates))
KB_SETTER(SetConcSaveRecCollocatesCaseSensitive, uint8_t, CONC_OFF(CollocatesCaseSensitive))
KB_SETTER(SetConcSaveRecIgnoreConcTextStats, uint8_t, CONC_OFF(IgnoreConcTextStats))
KB_SETTER(SetConcSaveRecMergeSWSForCollocs, uint8_t, CONC_OFF(MergeSWSForCollocs))
KB_SETTER(SetConcSaveRecSkipPunctuation, uint8_t, CONC_OFF(SkipPunctuation))
KB_SETTER(SetConcSaveRecSWPadded, uint8_t, CONC_OFF(SWPadded))
KB_SETTER(SetConcSaveRecShowFullFilenamePath, uint8_t, CONC_OFF(ShowFullFilenamePath))
KB_SETTER(SetConcSaveRecCollocMinFreq, uint16_t, CONC_OFF(CollocMinFreq))
KB_SETTER(SetConcSaveRecDisplayOptions, uint8_t, CONC_OFF(DisplayOptions))
KB_SETTER(SetConcSaveRecHideOptions, uint8_t, CONC_OFF(HideOptions))
KB_SETTER(SetConcSaveRecColouringOptions, uint8_t, CONC_OFF(ColouringOptions))
KB_SETTER(SetConcSaveRecCollocHorizons, int32_t, CONC_OFF(CollocHorizons))
KB_SETTER(SetConcSaveRecContextHorizons, int32_t, CONC_OFF(ContextHorizons))

// Setters with rules of their own.

KB_EXPORT bool SetConcSaveRecCollocMinLength(uint16_t value) {
  // The parameter is 16-bit but the field is a single byte.
  const size_t off = CONC_OFF(CollocMinLength);
  // The stored byte is compared with the full 16-bit value, so any value above 255 never matches
  // and is written on every call. When the block is not mapped, it returns false without reading.
  if (!keelbox::Mapped() || keelbox::ReadToCompare<uint8_t>(off) == value) return false;
  // Only the low byte is kept, so 256 stores 0 and 259 stores 3.
  WriteAt<uint8_t>(off, static_cast<uint8_t>(value));
  return true;
}

// The field is 16-bit while the setter accepts a 32-bit value.
KB_EXPORT int16_t GetFileChooseListStyle() { return ReadAt<int16_t>(OFF(file_choose_list_style)); }
KB_EXPORT bool SetFileChooseListStyle(int32_t value) {
  const size_t off = OFF(file_choose_list_style);
  // The stored 16 bits are sign-extended before the comparison. With 0xFFFE stored, -2 matches and
  // returns false, but 0x1FFFE (131070) differs and is written.
  if (!keelbox::Mapped() || keelbox::ReadToCompare<int16_t>(off) == value) return false;
  // Only the low 16 bits are stored: 0x1FFFE stores 0xFFFE (-2), and 70000 stores 4464.
  WriteAt<int16_t>(off, static_cast<int16_t>(value));
  return true;
}

KB_EXPORT int16_t GetIgnoreTagsSpan() { return ReadAt<int16_t>(OFF(ignore_tags_span)); }
// Same pattern as SetFileChooseListStyle: the comparison uses the sign-extended field and only the
// low 16 bits are stored.
KB_EXPORT bool SetIgnoreTagsSpan(int32_t value) {
  const size_t off = OFF(ignore_tags_span);
  if (!keelbox::Mapped() || keelbox::ReadToCompare<int16_t>(off) == value) return false;
  WriteAt<int16_t>(off, static_cast<int16_t>(value));
  return true;
}

KB_EXPORT uint8_t GetDisplayWordsPerMillion() { return ReadAt<uint8_t>(OFF(display_words_per_million)); }
KB_EXPORT bool SetDisplayWordsPerMillion(uint8_t value) {
  // Values outside 2 to 4 are refused before any read or write, so the field keeps its previous
  // value and the call returns false. For example 5, 1, 0 and 255 are all refused.
  if (value < 2 || value > 4) return false;
  return SetIfDifferent<uint8_t>(OFF(display_words_per_million), value);
}

KB_EXPORT bool SetTextSettingsMaxTexts(int32_t value) {
  // Zero or a negative count is stored as 2147483647, the largest int32. A call with 0 followed by
  // one with -1 therefore writes once, and the second returns false.
  if (value <= 0) value = 2147483647;
  return SetIfDifferent<int32_t>(TEXT_OFF(max_texts), value);
}

KB_EXPORT int32_t GetTagsWanted() { return ReadAt<int32_t>(OFF(tags_wanted)); }
KB_EXPORT bool SetTagsWanted(int32_t value) {
  // The side effect below happens only when the field really changed. Repeating the stored count
  // returns false and leaves the word-list tag treatment alone.
  if (!SetIfDifferent<int32_t>(OFF(tags_wanted), value)) return false;
  // A positive count sets the word-list tag treatment to 1 through its compare-then-write setter.
  // Zero or a negative count never touches it, so it is never cleared here.
  if (value > 0) SetWordListTagTreatment(1);
  return true;
}

KB_EXPORT uint8_t GetThisTextFileWanted() {
  // This getter tests keelbox::Block() rather than Mapped(), and returns 0 without reading when
  // that test fails.
  if (!keelbox::Block()) return 0;
  // The block stores the opposite flag. XOR 1 flips its lowest bit, so a stored 0 reads as 1
  // (wanted) and a stored 1 reads as 0.
  return ReadAt<uint8_t>(OFF(this_text_file_not_wanted)) ^ 1;
}

// Writers that always write.

KB_EXPORT uint8_t GetConcordParam() { return ReadAt<uint8_t>(OFF(concord_param)); }
// Writes without comparing, so repeating the stored value still returns true. It returns false
// only when the block is not mapped.
KB_EXPORT bool SetConcordParam(uint8_t value) {
  if (!keelbox::Mapped()) return false;
  WriteAt<uint8_t>(OFF(concord_param), value);
  return true;
}

KB_EXPORT uint8_t GetCutLowerCaseWordsFromWordlists() {
  return ReadAt<uint8_t>(OFF(cut_lower_case_words_from_wordlists));
}
// Always writes once mapped, like SetConcordParam.
KB_EXPORT bool SetCutLowerCaseWordsFromWordlists(uint8_t value) {
  if (!keelbox::Mapped()) return false;
  WriteAt<uint8_t>(OFF(cut_lower_case_words_from_wordlists), value);
  return true;
}

KB_EXPORT uint8_t GetIsDoublingWords() { return ReadAt<uint8_t>(OFF(is_doubling_words)); }
// Always writes once mapped, like SetConcordParam.
KB_EXPORT bool SetIsDoublingWords(uint8_t value) {
  if (!keelbox::Mapped()) return false;
  WriteAt<uint8_t>(OFF(is_doubling_words), value);
  return true;
}

KB_EXPORT uint8_t GetCallingTool() { return ReadAt<uint8_t>(OFF(calling_tool)); }
// Has no mapped check and no result; the byte is written on every call.
KB_EXPORT void SetCallingTool(uint8_t value) { WriteAt<uint8_t>(OFF(calling_tool), value); }

KB_EXPORT uint8_t GetLogging() { return ReadAt<uint8_t>(OFF(logging)); }
// Always writes once mapped, and the byte is written before the process-wide switch is updated.
KB_EXPORT bool SetLogging(uint8_t value) {
  if (!keelbox::Mapped()) return false;
  WriteAt<uint8_t>(OFF(logging), value);
  // Any non-zero byte turns the logging switch on and 0 turns it off, so 0x5A turns it on.
  rt::SetLoggingSwitch(value != 0);
  return true;
}

// Each of these two functions writes the constant 1 with no mapped check and no result. Calling
// one again leaves the byte unchanged.
KB_EXPORT void SetDefDirDone() { WriteAt<uint8_t>(OFF(def_dir_done), 1); }
KB_EXPORT void SetAllSettingsDone() { WriteAt<uint8_t>(OFF(all_settings_done), 1); }

// Does nothing when the block is not mapped.
KB_EXPORT void IncTimesEndOfTextHeaderCut() {
  if (!keelbox::Mapped()) return;
  // This is the same field Get/SetTimesEndOfTextHeaderCut use. The counter read as 41 becomes 42,
  // and 2147483647 becomes -2147483648.
  const size_t off = OFF(times_end_of_text_header_cut);
  // Wraps like the 32-bit add it is, without signed overflow.
  WriteAt<int32_t>(off,
                   static_cast<int32_t>(static_cast<uint32_t>(keelbox::ReadToCompare<int32_t>(off)) + 1u));
}
