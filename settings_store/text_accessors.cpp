// Text accessors: pointer getters, copying getters, text setters (cut to the
// slot length minus one) and folder setters.
#include <cstddef>
#include <cstring>
#include <string>

#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

using keelbox::kPathLen;
using keelbox::ReadCallerText;
using keelbox::ReadSlot;
using keelbox::SetSlotIfDifferent;
using keelbox::SlotPointer;
using keelbox::TKeelboxBlock;

namespace {

// OFF gives a field's byte offset in TKeelboxBlock. SLOT_LEN gives a char16_t array field's length
// in units, so a 522-byte path slot gives 261.
constexpr size_t Off(size_t field) { return field; }
#define OFF(field) Off(offsetof(TKeelboxBlock, field))
#define SLOT_LEN(field) (sizeof(TKeelboxBlock::field) / sizeof(char16_t))

// Lists are stored tool by tool, kListKinds slots per tool, each 2 * kPathLen bytes. With the
// layout the tests use (list_file_names at 4300, 522-byte slots, 2088 bytes per tool), tool 2,
// kind 3 lands at 4300 + 522 * (2 * 4 + 3) = 10042. No bounds are checked here, so callers test
// ValidListSlot first.
size_t ListFileOffset(uint8_t tool, uint8_t kind) {
  return OFF(list_file_names) + 2 * kPathLen * (static_cast<size_t>(tool) * keelbox::kListKinds + kind);
}
bool ValidListSlot(uint8_t tool, uint8_t kind) {
  return tool < keelbox::kListTools && kind < keelbox::kListKinds;
}

// Places one path slot per tool after base, with no check; callers bound the index by kTools or
// kMainTools first. Tool 17 of default_folder at 23492 lands at 23492 + 522 * 17 = 32366.
size_t MainToolSlot(size_t base, uint8_t main_tool) { return base + 2 * kPathLen * main_tool; }

// Only index 1 selects temp_string_1; 0, 7, negatives and every other value select temp_string_2.
size_t TempStringOffset(int32_t index) { return index == 1 ? OFF(temp_string_1) : OFF(temp_string_2); }

// Slot of a last-used file by list type; 0 for a type without one.
size_t LastUsedOffset(uint8_t list_type) {
  if (list_type == 23) return OFF(last_used_index_file);
  if (list_type == 2) return OFF(last_used_kdb_file);
  return 0;
}

// The folder setter rule: normalise, compare, copy the whole slot.
bool SetFolder(size_t offset, const char16_t* folder) {
  // With an unmapped block nothing is compared or written, and false is returned.
  if (!keelbox::Mapped()) return false;
  const std::u16string normalised = keelbox::NormalisedPath(ReadCallerText(folder));
  // The normalised text is compared, so two spellings of one folder, such as '/home/u\texts' and
  // '/home/u/texts', count as equal and the second call writes nothing.
  if (keelbox::SlotToCompare(offset, kPathLen) == normalised) return false;
  // The whole slot is written: the folder, then zeros.
  std::memset(keelbox::BlockBytesToWrite() + offset, 0, 2 * kPathLen);
  // WriteSlot cuts an over-long text to kPathLen - 1 units, so the slot keeps a terminating zero
  // from the memset.
  keelbox::WriteSlot(offset, kPathLen, normalised);
  return true;
}

// Runs f under rt::GuardedExport, which reports a thrown body under the name in where and returns
// failure instead. failure takes f's own return type, so callers pass false, int32_t{0} or a null
// pointer to match their lambda.
template <class F>
auto Guarded(const char* where, F f, decltype(f()) failure) noexcept {
  return rt::GuardedExport(where, failure, f);
}

// A pointer into the block, or to a bounded copy of a damaged slot (which
// allocates).
const char16_t* GuardedSlotPointer(const char* where, size_t offset, size_t slot_len) noexcept {
  // A throw yields nullptr, so callers of the pointer getters must handle null as well as text.
  return Guarded(
      where, [&] { return SlotPointer(offset, slot_len); }, static_cast<const char16_t*>(nullptr));
}

}  // namespace

// Pointer getters.
#define KB_TEXT_POINTER(GetName, field) \
  KB_EXPORT const char16_t* GetName() { return GuardedSlotPointer(__func__, OFF(field), SLOT_LEN(field)); }

// Each expansion passes __func__, which inside the expanded body is the export's own name, so a
// fault is reported under that name.
KB_TEXT_POINTER(GetCustomLanguageTagsLoaded, custom_language_tags_loaded)
KB_TEXT_POINTER(GetTempPathFolder, temp_path_folder)
KB_TEXT_POINTER(GetUserReadWriteFolder, user_read_write_folder)
KB_TEXT_POINTER(GetHelpfilename, help_filename)
KB_TEXT_POINTER(GetTempURL, temp_url)
KB_TEXT_POINTER(GetDownloadMediaFolder, download_media_folder)
KB_TEXT_POINTER(GetMyTempFilename, my_temp_filename)
KB_TEXT_POINTER(GetUserDLLFileName, user_dll_filename)
KB_TEXT_POINTER(GetEndOfDocHeader, end_of_doc_header)
KB_TEXT_POINTER(GetInstructionsFolder, instructions_folder)
KB_TEXT_POINTER(GetTheLogFilename, log_filename)
KB_TEXT_POINTER(GetConcordanceSWFilename, concordance_sw_filename)
KB_TEXT_POINTER(GetTempZipFolder, temp_zip_folder)
KB_TEXT_POINTER(GetDefaultTextFolder, default_text_folder)
KB_TEXT_POINTER(GetWordListClusterTag, wordlist_cluster_tag)
KB_TEXT_POINTER(GetTagsToExcludeFilename, tags_to_exclude_filename)
KB_TEXT_POINTER(GetTagsToIncludeFilename, tags_to_include_filename)
KB_TEXT_POINTER(GetTagsToTranslateFilename, tags_to_translate_filename)

KB_EXPORT const char16_t* GetDefaultFolder(uint8_t tool) {
  // An out-of-range tool gives nullptr before the guard runs and without reading the block.
  if (tool >= keelbox::kTools) return nullptr;
  return GuardedSlotPointer(__func__, MainToolSlot(OFF(default_folder), tool), kPathLen);
}

// Both indexes are checked here because ListFileOffset does not check them.
KB_EXPORT const char16_t* GetLemmaMatchStopRelFilename(uint8_t tool, uint8_t kind) {
  if (!ValidListSlot(tool, kind)) return nullptr;
  return GuardedSlotPointer(__func__, ListFileOffset(tool, kind), kPathLen);
}

KB_EXPORT const char16_t* GetDefaultTextSpecs() {
  // ReadAt reads the block directly, so the case of a missing block is ruled out first.
  if (!keelbox::Block()) return nullptr;
  // A slot whose first unit is zero reads as the literal '*.*', not as a pointer into the block.
  // SetDefaultTextSpecs stores '.' for an empty text, so this default shows only for a slot left
  // zeroed.
  if (keelbox::ReadAt<char16_t>(OFF(default_text_specs)) == 0) return u"*.*";
  return GuardedSlotPointer(__func__, OFF(default_text_specs), SLOT_LEN(default_text_specs));
}

KB_EXPORT const char16_t* GetLastUsedFile(uint8_t list_type) {
  // List types other than 2 and 23 get offset 0 and so give nullptr.
  const size_t off = LastUsedOffset(list_type);
  return off ? GuardedSlotPointer(__func__, off, kPathLen) : nullptr;
}

KB_EXPORT const char16_t* GetLastMainToolFileName(uint8_t main_tool) {
  // main_tool is checked against kMainTools here because MainToolSlot does not check it.
  if (main_tool >= keelbox::kMainTools) return nullptr;
  return GuardedSlotPointer(__func__, MainToolSlot(OFF(last_main_tool_file_name), main_tool), kPathLen);
}

KB_EXPORT const char16_t* GetLastOpenedFolder(uint8_t main_tool) {
  if (main_tool >= keelbox::kMainTools) return nullptr;
  return GuardedSlotPointer(__func__, MainToolSlot(OFF(last_opened_folder), main_tool), kPathLen);
}

// Copying getters.
#define KB_TEXT_COPY(GetName, field)                                                                    \
  KB_EXPORT int32_t GetName(char16_t* buffer, int32_t capacity) {                                       \
    return Guarded(                                                                                     \
        __func__,                                                                                       \
        [&] { return keelbox::CopyToCaller(ReadSlot(OFF(field), SLOT_LEN(field)), buffer, capacity); }, \
        int32_t{0});                                                                                    \
  }

// CopyToCaller returns the stored text's full length even when the buffer is smaller. The tests
// show 'prefix.txt' copied into 4 units as 'pre' plus NUL while 10 is returned, and a null buffer
// with capacity 0 still returns 10. A throw returns 0.
KB_TEXT_COPY(GetPrefixFname, prefix_file_name)
KB_TEXT_COPY(GetSuffixFname, suffix_file_name)
KB_TEXT_COPY(GetConc_Context_W_TXT_Marker, conc_context_w_txt_marker)
KB_TEXT_COPY(GetConc_SW_TXT_Marker, conc_sw_txt_marker)

KB_EXPORT int32_t GetATempString(int32_t index, char16_t* buffer, int32_t capacity) {
  // index picks the scratch slot the same way TempStringOffset does, so any index but 1 reads the
  // second scratch text.
  return Guarded(
      __func__,
      [&] { return keelbox::CopyToCaller(ReadSlot(TempStringOffset(index), kPathLen), buffer, capacity); },
      int32_t{0});
}

// Whole-array copies; the last unit is always a NUL, also when the block's
// slot holds none.
KB_EXPORT void GetSplitterEOTMarker(char16_t* out31) {
  // out31 must hold kMarkerTextLen units. The whole slot is copied, then its last unit is forced
  // to zero, so a slot filled to the end still reads as a terminated text of kMarkerTextLen - 1
  // units.
  if (!out31 || !keelbox::Block()) return;
  keelbox::CopyOut(OFF(splitter_eot_marker), out31, sizeof(TKeelboxBlock::splitter_eot_marker));
  out31[keelbox::kMarkerTextLen - 1] = 0;
}

KB_EXPORT void GetKeywordsSettingsReferenceCorpus(char16_t* out261) {
  if (!out261 || !keelbox::Block()) return;
  // The reference corpus sits inside the keywords_settings record at the member's offset in
  // TCV_keywords_settings_type32. A full 2 * kPathLen-byte slot is copied into out261, and its
  // last unit is then zeroed.
  keelbox::CopyOut(OFF(keywords_settings) + offsetof(TCV_keywords_settings_type32, reference_corpus), out261,
                   2 * kPathLen);
  out261[kPathLen - 1] = 0;
}

// Text setters.
#define KB_TEXT_SETTER(SetName, offset, slot_len)                                                     \
  KB_EXPORT bool SetName(const char16_t* text) {                                                      \
    return Guarded(                                                                                   \
        __func__, [&] { return SetSlotIfDifferent(offset, slot_len, ReadCallerText(text)); }, false); \
  }

// SetSlotIfDifferent compares the stored slot with the whole given text, then stores the text cut
// to slot_len - 1 units. An over-long text therefore never compares equal and reports a change on
// every call. An equal text that fits returns false and writes nothing.
KB_TEXT_SETTER(SetPrefixFilename, OFF(prefix_file_name), kPathLen)
KB_TEXT_SETTER(SetSuffixFilename, OFF(suffix_file_name), kPathLen)
KB_TEXT_SETTER(SetTempPathFolder, OFF(temp_path_folder), kPathLen)
KB_TEXT_SETTER(SetHelpfilename, OFF(help_filename), kPathLen)
KB_TEXT_SETTER(SetTempURL, OFF(temp_url), kPathLen)
KB_TEXT_SETTER(SetMyTempFilename, OFF(my_temp_filename), kPathLen)
KB_TEXT_SETTER(SetUserDLLFileName, OFF(user_dll_filename), kPathLen)
KB_TEXT_SETTER(SetConcordanceSWFilename, OFF(concordance_sw_filename), kPathLen)
KB_TEXT_SETTER(SetKeywordsSettingsReferenceCorpus,
               OFF(keywords_settings) + offsetof(TCV_keywords_settings_type32, reference_corpus), kPathLen)
KB_TEXT_SETTER(SetCustomLanguageTagsLoaded, OFF(custom_language_tags_loaded), keelbox::kCustomTagsLen)
KB_TEXT_SETTER(SetConc_Context_W_TXT_Marker, OFF(conc_context_w_txt_marker), keelbox::kMarkerTextLen)
KB_TEXT_SETTER(SetConc_SW_TXT_Marker, OFF(conc_sw_txt_marker), keelbox::kMarkerTextLen)
KB_TEXT_SETTER(SetSplitterEOTMarker, OFF(splitter_eot_marker), keelbox::kMarkerTextLen)
KB_TEXT_SETTER(SetTagsToExcludeFilename, OFF(tags_to_exclude_filename), kPathLen)
KB_TEXT_SETTER(SetTagsToIncludeFilename, OFF(tags_to_include_filename), kPathLen)
KB_TEXT_SETTER(SetTagsToTranslateFilename, OFF(tags_to_translate_filename), kPathLen)

KB_EXPORT bool SetLemmaMatchStopRelFilename(uint8_t tool, uint8_t kind, const char16_t* text) {
  // An invalid pair returns false outside the guard, and nothing is written.
  if (!ValidListSlot(tool, kind)) return false;
  return Guarded(
      __func__,
      [&] { return SetSlotIfDifferent(ListFileOffset(tool, kind), kPathLen, ReadCallerText(text)); }, false);
}

// The text comes first and the index second, the reverse of GetATempString.
KB_EXPORT bool SetATempString(const char16_t* text, int32_t index) {
  return Guarded(
      __func__, [&] { return SetSlotIfDifferent(TempStringOffset(index), kPathLen, ReadCallerText(text)); },
      false);
}

KB_EXPORT bool SetTheLogFileName(const char16_t* text) {
  return Guarded(
      __func__,
      [&] {
        const std::u16string name = ReadCallerText(text);
        // The process log name is handed on only after the slot has changed; an unchanged name
        // leaves logging as it is.
        if (!SetSlotIfDifferent(OFF(log_filename), kPathLen, name)) return false;
        // The name is read back from the slot, so logging gets the text as stored, cut to kPathLen
        // - 1 units, not the caller's text.
        rt::SetLogFilename(ReadSlot(OFF(log_filename), kPathLen));
        return true;
      },
      false);
}

KB_EXPORT bool SetChosenTextFiles(uint8_t index, const char16_t* text, int32_t value) {
  if (index >= keelbox::kChosenTextFiles || !keelbox::Mapped()) return false;
  return Guarded(
      __func__,
      [&] {
        // Each record is a path slot followed by an int32 value; the tests show records 528 bytes
        // apart, with the value at byte 524.
        const size_t rec = OFF(chosen_text_files) + sizeof(TChosenTextFileRec) * index;
        const size_t value_off = rec + offsetof(TChosenTextFileRec, value);
        const std::u16string name = ReadCallerText(text);
        // A write happens when either the name or the value differs, and both are written then.
        if (ReadSlot(rec, kPathLen) == name && keelbox::ReadAt<int32_t>(value_off) == value) return false;
        keelbox::WriteSlot(rec, kPathLen, name);
        keelbox::WriteAt<int32_t>(value_off, value);
        return true;
      },
      false);
}

namespace {

// Clears the whole slot, then writes the text cut to the slot length minus one.
bool ClearAndSetIfDifferent(size_t offset, size_t slot_len, const std::u16string& text) {
  // These slots are zeroed before writing, so a shorter text leaves no tail of the previous one.
  // After 'a long header text' and then 'ab', every unit past 'ab' and its NUL is zero.
  if (!keelbox::Mapped() || keelbox::SlotToCompare(offset, slot_len) == text) return false;
  std::memset(keelbox::BlockBytesToWrite() + offset, 0, 2 * slot_len);
  // An empty text leaves the slot all zeros without calling WriteSlot.
  if (!text.empty()) keelbox::WriteSlot(offset, slot_len, text);
  return true;
}

}  // namespace

KB_EXPORT bool SetWordListClusterTag(const char16_t* text) {
  return Guarded(
      __func__,
      [&] {
        return ClearAndSetIfDifferent(OFF(wordlist_cluster_tag), SLOT_LEN(wordlist_cluster_tag),
                                      ReadCallerText(text));
      },
      false);
}

KB_EXPORT bool SetEndOfDocHeader(const char16_t* text) {
  return Guarded(
      __func__,
      [&] {
        return ClearAndSetIfDifferent(OFF(end_of_doc_header), SLOT_LEN(end_of_doc_header),
                                      ReadCallerText(text));
      },
      false);
}

KB_EXPORT bool SetDefaultTextSpecs(const char16_t* text) {
  return Guarded(
      __func__,
      [&] {
        const size_t off = OFF(default_text_specs);
        const std::u16string specs = ReadCallerText(text);
        // kTextSpecsLen bounds both the compare and the write; the tests show '*.abcdefghijk'
        // stored as its first ten units, '*.abcdefgh'.
        if (!keelbox::Mapped() || keelbox::SlotToCompare(off, keelbox::kTextSpecsLen) == specs) return false;
        // An empty text is stored as '.', so the getter then returns '.' rather than its '*.*'
        // default. The comparison uses the given text, so setting an empty text again writes again
        // and returns true.
        keelbox::WriteSlot(off, keelbox::kTextSpecsLen, specs.empty() ? std::u16string(u".") : specs);
        return true;
      },
      false);
}

// 81 units by reference: compared as texts of at most 81 units, copied whole.
#define KB_CONC_WORD(SetName, field)                                                   \
  KB_EXPORT bool SetName(const char16_t* word81) {                                     \
    if (!word81 || !keelbox::Mapped()) return false;                                   \
    return Guarded(                                                                    \
        __func__,                                                                      \
        [&] {                                                                          \
          const size_t off = OFF(conc_settings) + offsetof(TConcSettingsRec32, field); \
          if (keelbox::SlotToCompare(off, keelbox::kConcWordLen) ==                    \
              ReadCallerText(word81, keelbox::kConcWordLen))                           \
            return false;                                                              \
          return keelbox::CopyIn(off, word81, 2 * keelbox::kConcWordLen);              \
        },                                                                             \
        false);                                                                        \
  }

// A null word or an unmapped block returns false before the guard. Only the text up to its NUL is
// compared, but all 2 * kConcWordLen bytes are copied. The caller's array must therefore hold
// kConcWordLen units, and a difference that lies only after the NUL counts as no change and is not
// stored.
KB_CONC_WORD(SetConcSaveRecSearchword, Searchword)
KB_CONC_WORD(SetConcSaveRecContextword, Contextword)
KB_CONC_WORD(SetConcSaveRecExclusionword, Exclusionword)

KB_EXPORT bool SetLastUsedFile(uint8_t list_type, const char16_t* text) {
  const size_t off = LastUsedOffset(list_type);
  if (!off || !keelbox::Mapped()) return false;
  return Guarded(
      __func__,
      [&] {
        // No comparison is made: the slot is rewritten and true returned even when the name is
        // equal.
        keelbox::WriteSlot(off, kPathLen, ReadCallerText(text));
        return true;
      },
      false);
}

KB_EXPORT bool SetLastMainToolFileName(const char16_t* text) {
  if (!keelbox::Mapped()) return false;
  return Guarded(
      __func__,
      [&] {
        const std::u16string name = ReadCallerText(text);
        const size_t dot = name.rfind(u'.');
        // The extension starts at the last dot anywhere in the name, so '/d.x/file' gives
        // '.x/file'; a name without a dot gives an empty extension.
        const std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
        // Only the exact lower-case extensions go to the last-used slots, passing on the caller's
        // original pointer; '.KDB' falls through to the tool-type lookup.
        if (ext == u".kdb") return SetLastUsedFile(2, text);
        if (ext == u".tokens") return SetLastUsedFile(23, text);
        // A name whose tool type is not below kMainTools writes nothing, and the call still
        // returns true.
        const uint8_t tool = keelbox::ToolTypeFromFileExt(name);
        if (tool < keelbox::kMainTools)
          keelbox::WriteSlot(MainToolSlot(OFF(last_main_tool_file_name), tool), kPathLen, name);
        return true;
      },
      false);
}

// Folder setters.
KB_EXPORT bool SetUserReadWriteFolder(const char16_t* folder) {
  return Guarded(
      __func__, [&] { return SetFolder(OFF(user_read_write_folder), folder); }, false);
}
KB_EXPORT bool SetDownloadMediaFolder(const char16_t* folder) {
  return Guarded(
      __func__, [&] { return SetFolder(OFF(download_media_folder), folder); }, false);
}
KB_EXPORT bool SetTempZipFolder(const char16_t* folder) {
  return Guarded(
      __func__, [&] { return SetFolder(OFF(temp_zip_folder), folder); }, false);
}
KB_EXPORT bool SetDefaultTextFolder(const char16_t* folder) {
  return Guarded(
      __func__, [&] { return SetFolder(OFF(default_text_folder), folder); }, false);
}
KB_EXPORT bool SetDefaultFolder(uint8_t tool, const char16_t* folder) {
  // Default folders are bounded by kTools, not kMainTools.
  if (tool >= keelbox::kTools) return false;
  return Guarded(
      __func__, [&] { return SetFolder(MainToolSlot(OFF(default_folder), tool), folder); }, false);
}
KB_EXPORT bool SetLastOpenedFolder(uint8_t main_tool, const char16_t* folder) {
  // last_opened_folder has kMainTools slots, so its bound differs from SetDefaultFolder's.
  if (main_tool >= keelbox::kMainTools) return false;
  return Guarded(
      __func__, [&] { return SetFolder(MainToolSlot(OFF(last_opened_folder), main_tool), folder); }, false);
}

// Compares the folder as given; only the stored value is normalised.
KB_EXPORT bool SetInstructionsFolder(const char16_t* folder) {
  return Guarded(
      __func__,
      [&] {
        const size_t off = OFF(instructions_folder);
        const std::u16string given = ReadCallerText(folder);
        // Because of this comparison, '/i' is stored as '/i/' and then differs on every later '/i'
        // call, so it is written again each time; only '/i/' compares equal.
        if (!keelbox::Mapped() || keelbox::SlotToCompare(off, kPathLen) == given) return false;
        keelbox::WriteSlot(off, kPathLen, keelbox::NormalisedPath(given));
        return true;
      },
      false);
}
