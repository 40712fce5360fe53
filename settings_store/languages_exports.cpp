/*
 * Exports the favourite-language list, pairing the process-wide list from LinguasCorvan() with two
 * slots of the shared block: the names of every listed language, and the chosen language's details
 * at the head of the text settings. The list is read from and saved to a file in the block's user
 * read-write folder. The getters load that file when the list is empty, and a load also pushes the
 * names and details into the block. The per-language property setters change only the list in
 * memory, so SavedFavouriteLanguages must follow before their changes reach the file.
 */
#include "settings_store/languages_exports.h"

#include <cstdio>
#include <cstring>

#include "platform/char_types.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "settings_store/keelbox_shared.h"

using namespace keelbox;
using rt::LinguasCorvan;
using LangRec = rt::Tfixed_lang_details32;

namespace {

constexpr size_t kTextSettings = offsetof(TKeelboxBlock, text_settings);
constexpr size_t kLangDetailsSize = sizeof(LangRec);
constexpr size_t kFavouriteNames = offsetof(TKeelboxBlock, favourite_language_names);
// These asserts tie the block's own language record to the runtime's record in size and field
// positions, and place it first in the text settings, so a runtime record can be copied byte for
// byte to kTextSettings.
static_assert(sizeof(keelbox::Tfixed_lang_details32) == kLangDetailsSize);
static_assert(offsetof(TTextsett_rec32, lang) == 0);
static_assert(offsetof(keelbox::Tfixed_lang_details32, language) == offsetof(LangRec, LCID));
static_assert(offsetof(keelbox::Tfixed_lang_details32, code_page) == offsetof(LangRec, code_page));
static_assert(offsetof(keelbox::Tfixed_lang_details32, language_name) == offsetof(LangRec, english_name));
constexpr size_t kCodePage = kTextSettings + offsetof(LangRec, code_page);
constexpr size_t kRequiresUnicode = kTextSettings + offsetof(TTextsett_rec32, requires_unicode);
constexpr size_t kEnglishName = kTextSettings + offsetof(LangRec, english_name);

std::u16string Text(const char16_t* text) { return ReadCallerText(text, 4096); }

}  // namespace

namespace keelbox {

std::u16string FavouriteLanguagesFilename() {
  // An empty folder slot gives an empty name, and load and save treat that as no file. For
  // example, the folder "/some/folder" becomes "/some/folder/CV8_language_choices.ini", and a
  // folder that already ends in '/' gets no second one.
  std::u16string folder = ReadSlot(offsetof(TKeelboxBlock, user_read_write_folder), kPathLen);
  if (folder.empty()) return {};
  if (folder.back() != u'/') folder += u'/';
  char name[64];
  std::snprintf(name, sizeof name, "CV%d_language_choices.ini", 8);
  return folder + platform::FromUtf8(name);
}

}  // namespace keelbox

extern "C" {

KB_EXPORT int32_t GetFavouriteLanguagesFilename(char16_t* buffer, int32_t capacity) {
  return rt::GuardedExport(__func__, int32_t{0}, [&]() -> int32_t {
    // The full length is returned even when capacity truncates:
    // "/some/folder/CV8_language_choices.ini" gives 37 with a 5-unit buffer that holds "/som".
    return CopyToCaller(FavouriteLanguagesFilename(), buffer, capacity);
  });
}

KB_EXPORT bool GetFavouriteLanguagesLoaded() {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    // The file is read only while the list is empty, so a list already filled by adds is pushed to
    // the block as it stands. A missing name or a failed read returns false before anything is
    // written to the block.
    if (LinguasCorvan().Count() <= 0) {
      const std::u16string file = FavouriteLanguagesFilename();
      if (file.empty() || !LinguasCorvan().LoadedFromFile(platform::ToUtf8(file))) return false;
    }
    SetNamesOfFavouriteLanguages(LinguasCorvan().GetNamesOfALLLanguages().c_str());
    // When no language carries the preferred mark, the first one is taken. An empty list leaves
    // the text settings as they were but still writes the names.
    int index = GetFavouriteLanguageIndexOfPreferred();
    if (index < 0 && LinguasCorvan().Count() > 0) index = 0;
    LangRec details{};
    if (index >= 0 && LinguasCorvan().GetALingua(index, details)) SetFavouriteLanguageDetails(&details);
    return true;
  });
}

KB_EXPORT int32_t GetFavouriteLanguageCount() {
  return rt::GuardedExport(__func__, int32_t{0}, [&]() -> int32_t {
    // An empty list triggers a load, and that load also refreshes the block's names and details
    // when the file can be read.
    if (LinguasCorvan().Count() == 0) GetFavouriteLanguagesLoaded();
    return LinguasCorvan().Count();
  });
}

KB_EXPORT int32_t GetIndexOfFavouriteLanguageLCID(int32_t lcid) {
  return rt::GuardedExport(__func__, int32_t{-1}, [&]() -> int32_t {
    if (GetFavouriteLanguageCount() == 0) GetFavouriteLanguagesLoaded();
    return LinguasCorvan().IndexOfLCID(lcid);
  });
}

KB_EXPORT int32_t GetIndexOfFavouriteLanguageName(const char16_t* name) {
  return rt::GuardedExport(__func__, int32_t{-1}, [&]() -> int32_t {
    if (GetFavouriteLanguageCount() == 0) GetFavouriteLanguagesLoaded();
    return LinguasCorvan().IndexOfLanguageName(Text(name));
  });
}

KB_EXPORT int32_t GetFavouriteLanguageIndexOfPreferred() {
  return rt::GuardedExport(__func__, int32_t{-1}, [&]() -> int32_t {
    LangRec details{};
    // Walks indexes from 0 until GetALingua fails and returns the first one with the preferred
    // mark. It never loads the file, so it gives -1 on an empty list.
    for (int i = 0; LinguasCorvan().GetALingua(i, details); ++i)
      if (details.preference == rt::kPreferredLanguage) return i;
    return -1;
  });
}

KB_EXPORT void GetAFavouriteLanguage(int32_t index, LangRec* result) {
  rt::GuardedExportVoid(__func__, [&] {
    LangRec details{};
    if (result && LinguasCorvan().GetALingua(index, details)) std::memcpy(result, &details, sizeof details);
  });
}

KB_EXPORT bool AddAFavouriteLanguage(const LangRec* record) {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    if (!record) return false;
    LangRec details;
    // The caller's record is copied into a local first. AddALanguage gives a negative index when
    // nothing is added, as for a language already listed. Neither the block nor the file changes.
    std::memcpy(&details, record, sizeof details);
    return LinguasCorvan().AddALanguage(details) >= 0;
  });
}

KB_EXPORT bool ClearAFavouriteLanguage(const char16_t* name) {
  return rt::GuardedExport(__func__, false,
                           [&]() -> bool { return LinguasCorvan().RemoveALanguage(Text(name)); });
}

KB_EXPORT void ClearAllFavouriteLanguages() {
  // Empties only the in-memory list; the next count or index query reads the file back.
  rt::GuardedExportVoid(__func__, [&] { LinguasCorvan().Clear(); });
}

KB_EXPORT bool SavedFavouriteLanguages() {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    const std::u16string file = FavouriteLanguagesFilename();
    return !file.empty() && LinguasCorvan().SavedToFile(platform::ToUtf8(file));
  });
}

KB_EXPORT bool SetAFavouriteLanguagePreference(const char16_t* name, uint8_t preference) {
  return rt::GuardedExport(
      __func__, false, [&]() -> bool { return LinguasCorvan().SetLangPreference(Text(name), preference); });
}

KB_EXPORT bool SetAFavouriteLanguageAllowAtLeft(const char16_t* name, uint8_t allow) {
  return rt::GuardedExport(
      __func__, false, [&]() -> bool { return LinguasCorvan().SetLangAllowAtLeft(Text(name), allow != 0); });
}

KB_EXPORT bool SetAFavouriteLanguageAllowAtRight(const char16_t* name, uint8_t allow) {
  return rt::GuardedExport(
      __func__, false, [&]() -> bool { return LinguasCorvan().SetLangAllowAtRight(Text(name), allow != 0); });
}

KB_EXPORT bool SetAFavouriteLanguageMidWordChars(const char16_t* name, const char16_t* chars) {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    return LinguasCorvan().SetLangMidWordChars(Text(name), Text(chars));
  });
}

KB_EXPORT bool SetAFavouriteLanguageHyphenBreaks(const char16_t* name, uint8_t breaks) {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    return LinguasCorvan().SetLangHyphenBreaks(Text(name), breaks != 0);
  });
}

KB_EXPORT bool SetAFavouriteLanguageFontname(const char16_t* name, const char16_t* font) {
  return rt::GuardedExport(__func__, false,
                           [&]() -> bool { return LinguasCorvan().SetLangFontName(Text(name), Text(font)); });
}

KB_EXPORT bool SetAFavouriteLanguageFontSize(const char16_t* name, int32_t size) {
  return rt::GuardedExport(__func__, false,
                           [&]() -> bool { return LinguasCorvan().SetLangFontSize(Text(name), size); });
}

KB_EXPORT bool SetFavouriteLanguageDetails(const LangRec* record) {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    // When the block already holds these exact bytes, CopyInIfDifferent gives false, and then the
    // code page and the Unicode flag are not rewritten either.
    if (!record || !CopyInIfDifferent(kTextSettings, record, kLangDetailsSize)) return false;
    int32_t lcid;
    std::memcpy(&lcid, reinterpret_cast<const uint8_t*>(record) + offsetof(LangRec, LCID), 4);
    // The code page and the Unicode flag come from the LCID and overwrite whatever the record
    // carried. For example, Russian (1049) sent with code page 0 ends up with 1251 and a 0 flag in
    // the block.
    const uint32_t code_page = platform::WindowsCodePageFromLCID(static_cast<uint32_t>(lcid));
    WriteAt<uint16_t>(kCodePage, static_cast<uint16_t>(code_page));
    WriteAt<uint8_t>(kRequiresUnicode,
                     platform::LanguageRequiresUnicode(static_cast<uint32_t>(lcid)) ? 1 : 0);
    return true;
  });
}

KB_EXPORT void SetTextSettingsLanguageToLCID(int32_t lcid) {
  rt::GuardedExportVoid(__func__, [&] {
    LangRec details{};
    const int index = LinguasCorvan().IndexOfLCID(lcid);
    // Only a listed LCID is copied, straight from the list, with no recomputed code page or
    // Unicode flag. An unlisted LCID leaves the block unchanged.
    if (index >= 0 && LinguasCorvan().GetALingua(index, details))
      CopyIn(kTextSettings, &details, sizeof details);
  });
}

KB_EXPORT bool ForcedTextSettingsFavouriteLanguageIncluded() {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    if (!Block()) return false;
    // Returns true only when the text settings' language was missing from the list and has now
    // been added; a name already listed gives false.
    const std::u16string name = ReadSlot(kEnglishName, kLangNameLen);
    if (LinguasCorvan().IndexOfLanguageName(name) >= 0) return false;
    LangRec details{};
    CopyOut(kTextSettings, &details, sizeof details);
    return LinguasCorvan().AddALanguage(details) >= 0;
  });
}

KB_EXPORT const char16_t* GetNamesOfFavouriteLanguages() {
  return rt::GuardedExport<const char16_t*>(
      __func__, nullptr, [&]() -> const char16_t* { return SlotPointer(kFavouriteNames, kPathLen); });
}

KB_EXPORT bool SetNamesOfFavouriteLanguages(const char16_t* names) {
  return rt::GuardedExport(__func__, false, [&]() -> bool {
    return SetSlotIfDifferent(kFavouriteNames, kPathLen, ReadCallerText(names));
  });
}

}  // extern "C"
