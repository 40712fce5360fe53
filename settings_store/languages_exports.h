// Favourite-language exports of the store.
//
// The list itself is the process's language list (runtime/languages.h); the
// store keeps only the names of all favourites (one text of 261 units) and
// the preferred language's details (the first 1,040 bytes of the text
// settings) in the shared block. The list's file is "CV8_language_choices.ini"
// in the user read-write folder named in the block; while that folder is
// empty there is no file, and loading and saving fail.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/languages.h"
#include "settings_store/keelbox8.h"

namespace keelbox {

// The favourites file's full name; empty while the user read-write folder is.
std::u16string FavouriteLanguagesFilename();

}  // namespace keelbox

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
