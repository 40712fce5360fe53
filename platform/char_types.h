// Character types, case mapping, locale-aware comparison and locale numbers,
// on ICU.
//
// Character types are the Windows CT_CTYPE1 bits of a UTF-16 unit. They do
// not depend on the language (as with the wide form on Windows): one table of
// 65,536 entries, built once from ICU's character properties on first use.
// How each Unicode general category maps:
//   Lu           C1_UPPER | C1_ALPHA | C1_DEFINED
//   Lt           C1_UPPER | C1_ALPHA | C1_DEFINED
//   Ll           C1_LOWER | C1_ALPHA | C1_DEFINED
//   Lm, Lo, Nl   C1_ALPHA | C1_DEFINED (Nl also C1_UPPER/C1_LOWER by case)
//   Mn, Mc, Me   C1_ALPHA | C1_DEFINED: combining marks belong to the letter
//                they extend, so a decomposed "e" + U+0301 is one word
//   Nd           C1_DIGIT | C1_DEFINED (every script's decimal digits)
//   No           C1_PUNCT | C1_DEFINED (superscripts, fractions)
//   P*, S*       C1_PUNCT | C1_DEFINED
//   Zs           C1_SPACE | C1_BLANK | C1_DEFINED (U+0020, NBSP U+00A0, U+3000)
//   Zl, Zp       C1_SPACE | C1_DEFINED
//   Cc           C1_CNTRL | C1_DEFINED, plus C1_SPACE for U+0009..U+000D,
//                U+001C..U+001F and U+0085, plus C1_BLANK for TAB
//   Cf           C1_CNTRL | C1_DEFINED (ZWJ, ZWNJ, BOM, bidi marks), except
//                the soft hyphen U+00AD, which is C1_PUNCT | C1_DEFINED
//   Cs           C1_DEFINED alone (a lone surrogate unit)
//   Co           C1_DEFINED alone (private use)
//   Cn           0 (unassigned, and the noncharacters U+FFFE/U+FFFF)
// C1_XDIGIT is added to 0-9, A-F, a-f and their full-width forms.
// The bulk form CharTypes() is the per-unit table, except that a valid
// surrogate pair gives both of its units the bits of the supplementary
// character (so a CJK Extension B letter is C1_ALPHA | C1_DEFINED).
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

inline constexpr uint16_t C1_UPPER = 0x0001;
inline constexpr uint16_t C1_LOWER = 0x0002;
inline constexpr uint16_t C1_DIGIT = 0x0004;
inline constexpr uint16_t C1_SPACE = 0x0008;
inline constexpr uint16_t C1_PUNCT = 0x0010;
inline constexpr uint16_t C1_CNTRL = 0x0020;
inline constexpr uint16_t C1_BLANK = 0x0040;
inline constexpr uint16_t C1_XDIGIT = 0x0080;
inline constexpr uint16_t C1_ALPHA = 0x0100;
inline constexpr uint16_t C1_DEFINED = 0x0200;

// CT_CTYPE1 bits of one UTF-16 unit (table look-up).
uint16_t CharType(char16_t c);
// CT_CTYPE1 bits of a code point (supplementary ones through ICU directly).
uint16_t CodePointType(char32_t c);
// Fills kinds[0 .. length) with the bits of text[0 .. length); see above for
// surrogate pairs. `kinds` must hold `length` entries.
void CharTypes(const char16_t* text, size_t length, uint16_t* kinds);

// Simple (one-to-one) case mapping of one unit, locale-independent.
char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
// ToUpperChar of every unit, a table of 65,536 units made once on first use
// (safe from any thread): for upper-casing long texts a unit at a time.
const char16_t* UpperCaseTable();
// The one-to-one upper-casing of every unit in the language of `lcid`: the
// shared UpperCaseTable() itself for languages whose upper-casing is the
// language-neutral one, a table of its own (made once, on first use, safe
// from any thread) for Turkish and Azeri, where "i" becomes U+0130 and the
// dotless U+0131 "I", so that the two stay apart.
const char16_t* UpperCaseTableFor(uint32_t lcid);
// True when `table` maps 7-bit units as plain ASCII does: a-z to A-Z, every
// other one to itself (not so in Turkish, where i becomes U+0130).
inline bool AsciiUpperIsPlain(const char16_t* table) {
  for (char16_t c = 0; c < 0x80; ++c)
    if (table[c] != ((c >= u'a' && c <= u'z') ? c - 0x20 : c)) return false;
  return true;
}
// Upper-cases text[0 .. length) in place, unit by unit, through `table`.
// Long texts whose table keeps ASCII plain go eight units at a time (SSE2)
// through 7-bit stretches.
inline void ToUpperChars(char16_t* text, size_t length, const char16_t* table) {
  size_t i = 0;
  if (length >= 256 && AsciiUpperIsPlain(table)) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128(),
                  before_a = _mm_set1_epi16(u'a' - 1), after_z = _mm_set1_epi16(u'z' + 1),
                  gap = _mm_set1_epi16(0x20);
    for (; i + 8 <= length; i += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(x, high), zero)) != 0xFFFF) {
        for (size_t k = i; k < i + 8; ++k) text[k] = table[text[k]];
        continue;
      }
      const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(x, before_a), _mm_cmpgt_epi16(after_z, x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + i), _mm_sub_epi16(x, _mm_and_si128(lower, gap)));
    }
  }
  for (; i + 4 <= length; i += 4) {  // four units read at once, then written
    uint64_t v;
    std::memcpy(&v, text + i, 8);
    for (int k = 0; k < 4; ++k) text[i + k] = table[(v >> (16 * k)) & 0xFFFF];
  }
  for (; i < length; ++i) text[i] = table[text[i]];
}
// Upper-cases text[0 .. length) in place, unit by unit, as ToUpperChar does.
inline void ToUpperChars(char16_t* text, size_t length) { ToUpperChars(text, length, UpperCaseTable()); }
// The one upper-casing the engine gives words in every list it makes (word
// lists and index, concordance clusters and patterns, collocates, key
// words): unit for unit through the language's table, so a word keeps its
// length and "ß" stays as the word list spells it. Take the table once per
// run (UpperCaseTableFor) and upper-case each word once.
inline void UpperCaseWord(std::u16string& word, const char16_t* table) {
  ToUpperChars(word.data(), word.size(), table);
}
inline std::u16string UpperCasedWord(std::u16string_view word, uint32_t lcid) {
  std::u16string w(word);
  UpperCaseWord(w, UpperCaseTableFor(lcid));
  return w;
}
// The lower-casing that goes with UpperCaseTableFor: one unit for one unit
// in the language of `lcid` (Turkish and Azeri "I" to dotless U+0131 and
// U+0130 to "i"), so a word the lists show in capitals reads back in lower
// case with its length kept. Made once per language on first use.
const char16_t* LowerCaseTableFor(uint32_t lcid);
inline std::u16string LowerCasedWord(std::u16string_view word, uint32_t lcid) {
  std::u16string w(word);
  const char16_t* table = LowerCaseTableFor(lcid);
  for (char16_t& c : w) c = table[c];
  return w;
}
// Full case mapping of a text in the language of `lcid` (Turkish and Azeri
// dotted/dotless i, Lithuanian accents); lcid 0 means language-neutral. The
// result may differ in length from the input (German sharp s upper-cases to SS).
std::u16string ToUpper(std::u16string_view text, uint32_t lcid = 0);
std::u16string ToLower(std::u16string_view text, uint32_t lcid = 0);

// Compares two texts by the collation of the language of `lcid` (0: the
// root collation). Result < 0, 0 or > 0. Lower case sorts before upper case;
// punctuation and spaces count as characters (no "word sort" that skips
// hyphens). Case-insensitive comparison still tells accents apart, but not
// the width of a character (full-width "Ａ" equals "a"). Collators are made
// once per language and kept for the life of the process; safe from any
// thread.
int CompareText(std::u16string_view a, std::u16string_view b, uint32_t lcid, bool ignore_case);
// Whether a text is capitals A-Z alone (an empty one is).
bool AllCapitals(std::u16string_view s);
// Whether CompareText, in this language and case rule, orders any two texts
// that are capitals A-Z alone as their code units do (std::u16string's
// compare): so a list of such words in code-unit order is in its order.
bool CapitalsCompareInCodeOrder(uint32_t lcid, bool ignore_case);

// The collation sort key of a text (as CompareText orders texts: comparing
// two keys bytewise gives the sign of CompareText). The key ends in a 0 byte
// and holds no other 0 byte, so keys can be joined into multi-part keys.
std::string CollationSortKey(std::u16string_view text, uint32_t lcid, bool ignore_case);

// Locale numbers (Windows LCID).
inline constexpr uint32_t kLcidEnglishUS = 0x0409;
// The ICU locale name of an LCID ("en_US", "sr_Latn_RS"); empty when unknown.
std::string LocaleNameFromLCID(uint32_t lcid);
// The LCID of the process's locale (from LANG/LC_ALL through ICU): US
// English for the C and POSIX locales and for one without an LCID.
uint32_t SystemDefaultLCID();
// English name of the language alone ("German"), as LOCALE_SENGLANGUAGE;
// empty when the LCID is unknown.
std::u16string LanguageNameFromLCID(uint32_t lcid);
// English name with the region ("German (Switzerland)"); empty when unknown.
std::u16string LanguageDisplayNameFromLCID(uint32_t lcid);
// The ANSI (Windows) code page of the language; 0 for languages that are
// written only in Unicode (Hindi, Armenian, Georgian...) and for unknown ones.
uint32_t WindowsCodePageFromLCID(uint32_t lcid);
inline uint32_t AnsiCodePageOfLCID(uint32_t lcid) { return WindowsCodePageFromLCID(lcid); }
// True when texts of the language cannot be handled one byte per character:
// the language has no ANSI code page, or its code page is a double-byte one
// (Japanese, Chinese, Korean). Unknown LCIDs need Unicode.
bool LanguageRequiresUnicode(uint32_t lcid);

}  // namespace platform
CV_RT_END
