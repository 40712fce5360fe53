// The favourite-language list of the process.
//
// A user keeps a short list of favourite languages, each described by one
// 1,040-byte `Tfixed_lang_details32` record (the same record opens the text
// settings of the shared settings block). The list lives here, once per
// process, so every library of the process sees the same list; it is kept in
// a file of its own and is never put whole into the shared block.
//
// Matching by name uses the English name, ignoring the case of ASCII letters.
//
// The favourites file (written by SavedToFile, read by LoadedFromFile) is a
// UTF-8 text file in INI form, lines ending in LF (CR LF accepted):
//
//   [Favourite languages]
//   Version=1
//   Count=2
//
//   [Language]
//   EnglishName="English"
//   LCID=2057
//   Preference=3
//   CodePage=1252
//   Value48=477
//   AllowAtLeft=0
//   AllowAtRight=0
//   HyphenBreaks=1
//   MidWordChars="'-"
//   FontName="Segoe UI"
//   FontSize=10
//   Reserved=00ff...        (only when a reserved byte is not 0)
//
//   [Language]
//   ...
//
// One [Language] section per language, in list order. Numbers are decimal.
// Texts are in double quotes; inside them \" \\ stand for " and \, and
// \uXXXX (four hex digits) for any UTF-16 unit below U+0020, U+007F or a
// surrogate that is not part of a pair, so every text reads back unit for
// unit. Reserved holds the record's reserved bytes (see the record) in order
// as hex. Unknown keys are skipped. Count must equal the number of
// [Language] sections. A file that breaks any of these rules, holds more than
// kMaxLanguages languages or is larger than 1 MB is refused as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

#pragma pack(push, 1)
// Details of one language. Texts are NUL-terminated UTF-16 in fixed arrays.
struct Tfixed_lang_details32 {
  uint8_t reserved0[4];          // +0
  int32_t LCID;                  // +4   locale number
  uint8_t reserved8[32];         // +8
  uint8_t allow_at_left;         // +40  word may start with a mid-word character
  uint8_t allow_at_right;        // +41  word may end with a mid-word character
  uint8_t hyphen_breaks;         // +42  a hyphen breaks words
  uint8_t preference;            // +43  3 marks the preferred language
  uint8_t reserved44[2];         // +44
  uint16_t code_page;            // +46  Windows code page of the language
  uint16_t value48;              // +48  477 by default
  char16_t mid_word_chars[140];  // +50  characters allowed inside words
  uint8_t reserved330;           // +330
  uint8_t font_size;             // +331 10 by default
  char16_t font_name[101];       // +332
  uint8_t reserved534[402];      // +534
  char16_t english_name[51];     // +936
  uint8_t reserved1038[2];       // +1038
};
#pragma pack(pop)
static_assert(sizeof(Tfixed_lang_details32) == 1040);
static_assert(offsetof(Tfixed_lang_details32, LCID) == 4);
static_assert(offsetof(Tfixed_lang_details32, allow_at_left) == 40);
static_assert(offsetof(Tfixed_lang_details32, allow_at_right) == 41);
static_assert(offsetof(Tfixed_lang_details32, hyphen_breaks) == 42);
static_assert(offsetof(Tfixed_lang_details32, preference) == 43);
static_assert(offsetof(Tfixed_lang_details32, code_page) == 46);
static_assert(offsetof(Tfixed_lang_details32, value48) == 48);
static_assert(offsetof(Tfixed_lang_details32, mid_word_chars) == 50);
static_assert(offsetof(Tfixed_lang_details32, font_size) == 331);
static_assert(offsetof(Tfixed_lang_details32, font_name) == 332);
static_assert(offsetof(Tfixed_lang_details32, english_name) == 936);

constexpr uint8_t kPreferredLanguage = 3;

// The text of a fixed array (up to the first NUL, at most the array's length).
template <size_t N>
std::u16string FixedText(const char16_t (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n] != 0) ++n;
  return std::u16string(text, n);
}
// Stores at most N-1 units of `text`, NUL-terminated, the rest of the array 0.
template <size_t N>
void SetFixedText(char16_t (&dest)[N], std::u16string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) dest[i] = i < n ? text[i] : u'\0';
}

// The language list. Every operation locks the list, so it may be called
// from any thread.
class TLinguaCorvan {
 public:
  static constexpr int kMaxLanguages = 256;

  int Count() const;
  // Adds a copy, its texts NUL-terminated within their arrays and 0 after the
  // NUL. Returns the new index; -1 when the English name is empty, already
  // in the list, or the list is full.
  int AddALanguage(const Tfixed_lang_details32& details);
  // True when a language of that name was removed.
  bool RemoveALanguage(std::u16string_view name);
  void Clear();
  // False, and `details` untouched, when the index is outside the list.
  bool GetALingua(int index, Tfixed_lang_details32& details) const;
  int IndexOfLCID(int32_t lcid) const;                      // -1 when absent
  int IndexOfLanguageName(std::u16string_view name) const;  // -1 when absent
  // The English names in list order, joined by ", ".
  std::u16string GetNamesOfALLLanguages() const;

  // Property setters by language name: false when no language has that name
  // or the value does not fit its field; true when the value is stored.
  bool SetLangPreference(std::u16string_view name, int preference);
  bool SetLangAllowAtLeft(std::u16string_view name, bool allow);
  bool SetLangAllowAtRight(std::u16string_view name, bool allow);
  bool SetLangMidWordChars(std::u16string_view name, std::u16string_view chars);  // at most 139 units
  bool SetLangHyphenBreaks(std::u16string_view name, bool breaks);
  bool SetLangFontName(std::u16string_view name, std::u16string_view font);  // at most 100 units
  bool SetLangFontSize(std::u16string_view name, int size);                  // 1..255

  // Replaces the list by the file's languages; false (list unchanged) when
  // the file is missing, unreadable or damaged. Path in UTF-8.
  bool LoadedFromFile(const std::string& path);
  // Writes the list; false when the file could not be written whole.
  bool SavedToFile(const std::string& path) const;

  // The file form of a list, and its reader; exposed for tests.
  static std::string ToFileText(const std::vector<Tfixed_lang_details32>& list);
  static bool FromFileText(std::string_view text, std::vector<Tfixed_lang_details32>& list);

 private:
  int IndexOfNameLocked(std::u16string_view name) const;
  Tfixed_lang_details32* FindLocked(std::u16string_view name);

  mutable std::mutex mutex_;
  std::vector<Tfixed_lang_details32> list_;
};

// The process's one language list.
TLinguaCorvan& LinguasCorvan();

// Languages whose texts use combining marks, which a run asks to be
// precomposed first: Arabic, Hebrew, Thai, Vietnamese and the Indic scripts.
bool LanguageHasCombiningCharacters(uint32_t lcid);

}  // namespace rt
CV_RT_END
