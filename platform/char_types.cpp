#include "platform/char_types.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <mutex>
#include <unordered_map>

#include "platform/utf.h"

namespace platform {
namespace {

bool IsXDigit(char32_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

uint16_t Classify(char32_t c) {
  uint16_t bits = 0;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_TITLECASE_LETTER:
      bits = C1_UPPER | C1_ALPHA | C1_DEFINED;
      break;
    case U_LOWERCASE_LETTER:
      bits = C1_LOWER | C1_ALPHA | C1_DEFINED;
      break;
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      bits = C1_ALPHA | C1_DEFINED;
      break;
    case U_LETTER_NUMBER:
      bits = C1_ALPHA | C1_DEFINED;
      if (u_isUUppercase(static_cast<UChar32>(c))) bits |= C1_UPPER;
      if (u_isULowercase(static_cast<UChar32>(c))) bits |= C1_LOWER;
      break;
    case U_DECIMAL_DIGIT_NUMBER:
      bits = C1_DIGIT | C1_DEFINED;
      break;
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      bits = C1_PUNCT | C1_DEFINED;
      break;
    case U_SPACE_SEPARATOR:
      bits = C1_SPACE | C1_BLANK | C1_DEFINED;
      break;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      bits = C1_SPACE | C1_DEFINED;
      break;
    case U_CONTROL_CHAR:
      bits = C1_CNTRL | C1_DEFINED;
      if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) bits |= C1_SPACE;
      if (c == 0x09) bits |= C1_BLANK;
      break;
    case U_FORMAT_CHAR:
      bits = c == 0x00AD ? (C1_PUNCT | C1_DEFINED) : (C1_CNTRL | C1_DEFINED);
      break;
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
      bits = C1_DEFINED;
      break;
    default:  // unassigned
      return 0;
  }
  if (IsXDigit(c)) bits |= C1_XDIGIT;
  return bits;
}

const std::array<uint16_t, 65536>& Table() {
  static const std::array<uint16_t, 65536> table = [] {
    std::array<uint16_t, 65536> t{};
    for (char32_t c = 0; c < 65536; ++c) t[c] = Classify(c);
    return t;
  }();
  return table;
}

std::string LocaleForCase(uint32_t lcid) { return lcid == 0 ? std::string() : LocaleNameFromLCID(lcid); }

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string MapCase(std::u16string_view text, uint32_t lcid, CaseFn fn) {
  if (text.empty()) return {};
  const std::string locale = LocaleForCase(lcid);
  std::u16string out(text.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                   reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                   locale.c_str(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::u16string(text);
}

// A collator, and whether it orders texts of the capitals A-Z alone by their
// code units. It does unless its language tailors one of those letters
// (Danish "AA", Lithuanian "Y", Czech "CH" and the like), since the root
// collation gives each of them one primary weight, rising from A to Z, and a
// text of capitals alone equals only itself at every strength.
struct Collator {
  UCollator* coll = nullptr;
  bool capitals_in_code_order = false;
};

bool CapitalsInCodeOrder(const UCollator* coll) {
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(coll, &status);
  if (U_FAILURE(status) || tailored == nullptr) return false;
  auto latin_letter = [](UChar32 c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  bool untouched = true;
  // Ranges of code points, and strings (contractions), any with a letter.
  std::u16string text(64, u'\0');
  for (int32_t i = 0, n = uset_getItemCount(tailored); untouched && i < n; ++i) {
    UChar32 start = 0, end = 0;
    status = U_ZERO_ERROR;
    int32_t len = uset_getItem(tailored, i, &start, &end, reinterpret_cast<UChar*>(text.data()),
                               static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
      untouched = false;
    } else if (len == 0) {
      untouched = end < u'A' || start > u'z' || (start > u'Z' && end < u'a');
    } else {
      for (int32_t k = 0; k < len && k < static_cast<int32_t>(text.size()); ++k)
        if (latin_letter(text[static_cast<size_t>(k)])) untouched = false;
    }
  }
  uset_close(tailored);
  return untouched;
}

// Collators by (LCID, ignore case), made once and kept for the life of the
// process (never freed, so that no thread can compare with a closed one at
// exit). A collator, once made, is only read, which ICU allows from several
// threads at once.
Collator SharedCollatorFor(uint32_t lcid, bool ignore_case) {
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<uint64_t, Collator>();
  const uint64_t key = (static_cast<uint64_t>(lcid) << 1) | (ignore_case ? 1 : 0);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  UErrorCode status = U_ZERO_ERROR;
  // The invariant language (0x7F) is "en_US_POSIX" to ICU, whose collation
  // orders by code point with case as a primary difference: it collates as
  // the root, so that comparing without case works there too.
  std::string locale = lcid == 0 ? std::string("root") : LocaleNameFromLCID(lcid);
  if (locale == "en_US_POSIX") locale = "root";
  UCollator* coll = ucol_open(locale.empty() ? "root" : locale.c_str(), &status);
  if (U_FAILURE(status) || coll == nullptr) {
    status = U_ZERO_ERROR;
    coll = ucol_open("root", &status);
    if (U_FAILURE(status)) return {};
  }
  if (ignore_case) ucol_setStrength(coll, UCOL_SECONDARY);
  const Collator made{coll, CapitalsInCodeOrder(coll)};
  cache->emplace(key, made);
  return made;
}

// Sorting compares in one language over and over: the last collator used is
// remembered per thread, which skips the lock.
const Collator& CachedCollatorFor(uint32_t lcid, bool ignore_case) {
  thread_local uint64_t last_key = ~uint64_t{0};
  thread_local Collator last;
  const uint64_t wanted = (static_cast<uint64_t>(lcid) << 1) | (ignore_case ? 1 : 0);
  if (wanted == last_key && last.coll != nullptr) return last;
  last = SharedCollatorFor(lcid, ignore_case);
  last_key = wanted;
  return last;
}

UCollator* CollatorFor(uint32_t lcid, bool ignore_case) { return CachedCollatorFor(lcid, ignore_case).coll; }

// ANSI code pages by full LCID where the language alone does not decide it.
struct LcidCodePage {
  uint32_t lcid;
  uint32_t code_page;
};
constexpr LcidCodePage kByLcid[] = {
    {0x0404, 950},  {0x0804, 936},  {0x0C04, 950},  {0x1004, 936},  {0x1404, 950},  {0x041A, 1250},
    {0x081A, 1250}, {0x0C1A, 1251}, {0x101A, 1250}, {0x141A, 1250}, {0x181A, 1250}, {0x1C1A, 1251},
    {0x201A, 1251}, {0x241A, 1250}, {0x281A, 1251}, {0x2C1A, 1250}, {0x301A, 1251}, {0x042C, 1254},
    {0x082C, 1251}, {0x0443, 1254}, {0x0843, 1251}, {0x0850, 0},    {0x0450, 1251},
};

// ANSI code pages by primary language (the low 10 bits of the LCID). Languages
// of a known locale missing here are written only in Unicode.
constexpr LcidCodePage kByLanguage[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x04, 936},  {0x05, 1250}, {0x06, 1252}, {0x07, 1252},
    {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0D, 1255}, {0x0E, 1250},
    {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252}, {0x14, 1252}, {0x15, 1250},
    {0x16, 1252}, {0x17, 1252}, {0x18, 1250}, {0x19, 1251}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250},
    {0x1D, 1252}, {0x1E, 874},  {0x1F, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251},
    {0x24, 1250}, {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x28, 1251}, {0x29, 1256}, {0x2A, 1258},
    {0x2C, 1254}, {0x2D, 1252}, {0x2E, 1252}, {0x2F, 1251}, {0x32, 1252}, {0x34, 1252}, {0x35, 1252},
    {0x36, 1252}, {0x38, 1252}, {0x3B, 1252}, {0x3C, 1252}, {0x3E, 1252}, {0x3F, 1251}, {0x40, 1251},
    {0x41, 1252}, {0x42, 1250}, {0x43, 1254}, {0x44, 1251}, {0x50, 1251}, {0x52, 1252}, {0x56, 1252},
    {0x62, 1252}, {0x64, 1252}, {0x68, 1252}, {0x6A, 1252}, {0x6E, 1252}, {0x6F, 1252}, {0x70, 1252},
    {0x7E, 1252}, {0x80, 1256}, {0x82, 1252}, {0x83, 1252}, {0x86, 1252}, {0x87, 1252}, {0x88, 1252},
    {0x8C, 1256},
};

std::u16string FromUChars(const UChar* text, int32_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
}

}  // namespace

uint16_t CharType(char16_t c) { return Table()[c]; }

uint16_t CodePointType(char32_t c) {
  if (c < 0x10000) return Table()[c];
  if (c > 0x10FFFF) return 0;
  return Classify(c);
}

void CharTypes(const char16_t* text, size_t length, uint16_t* kinds) {
  const uint16_t* table = Table().data();
  size_t i = 0;
  while (i < length) {
    // Runs without surrogate units: one look-up per unit, nothing called,
    // four units at a time while none of the four is a surrogate.
    using unit_search::HasZeroLane;
    using unit_search::kLow;
    for (; i + 4 <= length; i += 4) {
      const uint64_t v = unit_search::Load4(text + i);
      if (HasZeroLane((v & (kLow * 0xF800)) ^ (kLow * 0xD800))) break;
      for (int k = 0; k < 4; ++k) kinds[i + k] = table[(v >> (16 * k)) & 0xFFFF];
    }
    while (i < length && !U16_IS_SURROGATE(text[i])) {
      kinds[i] = table[text[i]];
      ++i;
    }
    if (i >= length) break;
    const char16_t c = text[i];
    if (U16_IS_LEAD(c) && i + 1 < length && U16_IS_TRAIL(text[i + 1])) {
      const uint16_t bits = Classify(U16_GET_SUPPLEMENTARY(c, text[i + 1]));
      kinds[i] = bits;
      kinds[i + 1] = bits;
      i += 2;
      continue;
    }
    kinds[i] = table[c];  // a lone surrogate unit
    ++i;
  }
}

char16_t ToUpperChar(char16_t c) {
  const UChar32 u = u_toupper(c);
  return u < 0x10000 ? static_cast<char16_t>(u) : c;
}

const char16_t* UpperCaseTable() {
  static const std::array<char16_t, 65536> table = [] {
    std::array<char16_t, 65536> t{};
    for (uint32_t c = 0; c < 65536; ++c) t[c] = ToUpperChar(static_cast<char16_t>(c));
    return t;
  }();
  return table.data();
}

namespace {

// Primary languages whose one-to-one upper-casing differs from the
// language-neutral one.
constexpr uint32_t kLangTurkish = 0x1F, kLangAzeri = 0x2C;

std::array<char16_t, 65536> LanguageUpperCaseTable(uint32_t lcid) {
  std::array<char16_t, 65536> t{};
  const char16_t* neutral = UpperCaseTable();
  for (uint32_t c = 0; c < 65536; ++c) {
    t[c] = neutral[c];
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(c);
    const std::u16string mapped = MapCase(std::u16string_view(&unit, 1), lcid, u_strToUpper);
    if (mapped.size() == 1) t[c] = mapped[0];
  }
  return t;
}

}  // namespace

const char16_t* UpperCaseTableFor(uint32_t lcid) {
  switch (lcid & 0x3FF) {
    case kLangTurkish: {
      static const std::array<char16_t, 65536> table = LanguageUpperCaseTable(0x041F);
      return table.data();
    }
    case kLangAzeri: {
      static const std::array<char16_t, 65536> table = LanguageUpperCaseTable(0x042C);
      return table.data();
    }
    default:
      return UpperCaseTable();
  }
}

char16_t ToLowerChar(char16_t c) {
  const UChar32 u = u_tolower(c);
  return u < 0x10000 ? static_cast<char16_t>(u) : c;
}

namespace {

std::array<char16_t, 65536> LanguageLowerCaseTable(uint32_t lcid) {
  std::array<char16_t, 65536> t{};
  for (uint32_t c = 0; c < 65536; ++c) {
    t[c] = ToLowerChar(static_cast<char16_t>(c));
    if (lcid == 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const char16_t unit = static_cast<char16_t>(c);
    const std::u16string mapped = MapCase(std::u16string_view(&unit, 1), lcid, u_strToLower);
    if (mapped.size() == 1) t[c] = mapped[0];
  }
  return t;
}

}  // namespace

const char16_t* LowerCaseTableFor(uint32_t lcid) {
  switch (lcid & 0x3FF) {
    case kLangTurkish: {
      static const std::array<char16_t, 65536> table = LanguageLowerCaseTable(0x041F);
      return table.data();
    }
    case kLangAzeri: {
      static const std::array<char16_t, 65536> table = LanguageLowerCaseTable(0x042C);
      return table.data();
    }
    default: {
      static const std::array<char16_t, 65536> table = LanguageLowerCaseTable(0);
      return table.data();
    }
  }
}

std::u16string ToUpper(std::u16string_view text, uint32_t lcid) { return MapCase(text, lcid, u_strToUpper); }

std::u16string ToLower(std::u16string_view text, uint32_t lcid) { return MapCase(text, lcid, u_strToLower); }

bool AllCapitals(std::u16string_view s) {
  for (char16_t c : s)
    if (c < u'A' || c > u'Z') return false;
  return true;
}

namespace {

// Texts of capitals A-Z alone compare as their code units: no collation, or
// one that leaves those letters as the root orders them.
bool CodeOrderForCapitals(const Collator& c) { return c.coll == nullptr || c.capitals_in_code_order; }

}  // namespace

bool CapitalsCompareInCodeOrder(uint32_t lcid, bool ignore_case) {
  return CodeOrderForCapitals(CachedCollatorFor(lcid, ignore_case));
}

int CompareText(std::u16string_view a, std::u16string_view b, uint32_t lcid, bool ignore_case) {
  const Collator& c = CachedCollatorFor(lcid, ignore_case);
  UCollator* coll = c.coll;
  // Words of a word list are mostly capitals A-Z alone (upper-cased), where
  // the collation's order is that of the code units.
  if (coll == nullptr || (CodeOrderForCapitals(c) && AllCapitals(a) && AllCapitals(b)))
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const UCollationResult r =
      ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                   reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

std::string CollationSortKey(std::u16string_view text, uint32_t lcid, bool ignore_case) {
  UCollator* coll = CollatorFor(lcid, ignore_case);
  std::string key;
  if (coll == nullptr) {
    // Ordinal order: each unit as three 7-bit groups, high first, each + 1.
    for (char16_t c : text) {
      key.push_back(static_cast<char>(1 + (c >> 14)));
      key.push_back(static_cast<char>(1 + ((c >> 7) & 0x7F)));
      key.push_back(static_cast<char>(1 + (c & 0x7F)));
    }
    key.push_back('\0');
    return key;
  }
  const UChar* src = reinterpret_cast<const UChar*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  key.resize(64 + text.size() * 4);
  int32_t n = ucol_getSortKey(coll, src, len, reinterpret_cast<uint8_t*>(key.data()),
                              static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(n));
    n = ucol_getSortKey(coll, src, len, reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
  }
  key.resize(static_cast<size_t>(n > 0 ? n : 0));
  if (key.empty() || key.back() != '\0') key.push_back('\0');
  return key;
}

std::string LocaleNameFromLCID(uint32_t lcid) {
  if (lcid == 0) return {};
  char buffer[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getLocaleForLCID(lcid & 0xFFFF, buffer, sizeof(buffer) - 1, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

uint32_t SystemDefaultLCID() {
  // ICU names the C and POSIX locales (a fresh container, a batch job)
  // en_US_POSIX, the invariant language 0x7F; a host there means US English.
  // The invariant language stays for whoever chooses it as a text language.
  const std::string_view name = uloc_getDefault();
  if (name.substr(0, 11) == "en_US_POSIX") return kLcidEnglishUS;
  const uint32_t lcid = uloc_getLCID(uloc_getDefault());
  if (lcid == 0 || LocaleNameFromLCID(lcid).empty()) return kLcidEnglishUS;
  return lcid;
}

std::u16string LanguageNameFromLCID(uint32_t lcid) {
  const std::string locale = LocaleNameFromLCID(lcid);
  if (locale.empty()) return {};
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getDisplayLanguage(locale.c_str(), "en", buffer, 256, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return FromUChars(buffer, n);
}

std::u16string LanguageDisplayNameFromLCID(uint32_t lcid) {
  const std::string locale = LocaleNameFromLCID(lcid);
  if (locale.empty()) return {};
  UChar buffer[512];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getDisplayName(locale.c_str(), "en", buffer, 512, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  return FromUChars(buffer, n);
}

uint32_t WindowsCodePageFromLCID(uint32_t lcid) {
  const uint32_t id = lcid & 0xFFFF;
  if (LocaleNameFromLCID(id).empty()) return 0;
  for (const auto& row : kByLcid)
    if (row.lcid == id) return row.code_page;
  for (const auto& row : kByLanguage)
    if (row.lcid == (id & 0x3FF)) return row.code_page;
  return 0;
}

bool LanguageRequiresUnicode(uint32_t lcid) {
  switch (WindowsCodePageFromLCID(lcid)) {
    case 0:
    case 932:
    case 936:
    case 949:
    case 950:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
