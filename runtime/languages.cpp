/*
 * Keeps a mutex-guarded list of fixed-size language records, looked up by English name compared
 * case-insensitively over ASCII letters. It saves and loads the list as an INI-style text.
 * ToFileText writes a header section with Version and Count, then one [Language] section per
 * record. FromFileText parses such text into a separate list and hands it over only if the whole
 * text checks out. LoadedFromFile and SavedToFile do the file input and output outside the lock,
 * and hold the lock only to swap in the list or to copy it out as text.
 */
#include "runtime/languages.h"

#include <charconv>
#include <cstring>

#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/stream.h"
#include "platform/utf.h"

namespace rt {
namespace {

constexpr std::string_view kHeaderSection = "Favourite languages";
constexpr std::string_view kLanguageSection = "Language";
constexpr int kFileVersion = 1;
// 1 << 20 is 1,048,576 bytes; a larger file is refused before anything is read.
constexpr int64_t kMaxFileSize = 1 << 20;

// A run of bytes inside the raw record, given by offset and length.
struct ByteRange {
  size_t offset;
  size_t size;
};
// The reserved bytes of the record, in order.
constexpr ByteRange kReserved[] = {{0, 4}, {8, 32}, {44, 2}, {330, 1}, {534, 402}, {1038, 2}};
// Sums the ranges: 4 + 32 + 2 + 1 + 402 + 2 = 443 bytes, so a Reserved value is 886 hex digits.
constexpr size_t ReservedSize() {
  size_t n = 0;
  for (const ByteRange& r : kReserved) n += r.size;
  return n;
}

// Shifts only A to Z by 32. Any other unit, including accented letters, is compared exactly.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Names of different lengths never match; otherwise the names are compared unit by unit after
// AsciiLower.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Rewrites a fixed text field from the text FixedText reads out of it, so the stored field is what
// SetFixedText writes for that text.
template <size_t N>
void Normalise(char16_t (&text)[N]) {
  SetFixedText(text, FixedText(text));
}

// Applied to the copy AddALanguage stores, for each of the three text fields.
void Normalise(Tfixed_lang_details32& d) {
  Normalise(d.mid_word_chars);
  Normalise(d.font_name);
  Normalise(d.english_name);
}

// ---- file text ----

void AppendHex4(std::string& out, unsigned value) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

std::string QuoteText(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += platform::ToUtf8(text.substr(i, 2));
      ++i;
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      AppendHex4(out, c);
    } else if (c == u'"') {
      out += "\\\"";
    } else if (c == u'\\') {
      out += "\\\\";
    } else {
      out += platform::ToUtf8(text.substr(i, 1));
    }
  }
  out += '"';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool UnquoteText(std::string_view value, std::u16string& text) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  value = value.substr(1, value.size() - 2);
  text.clear();
  std::string run;
  auto flush = [&] {
    text += platform::FromUtf8(run);
    run.clear();
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return false;  // an unescaped quote inside
    if (c != '\\') {
      run += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the text counts as damaged.
    if (++i >= value.size()) return false;
    const char e = value[i];
    if (e == '"' || e == '\\') {
      run += e;
    } else if (e == 'u') {
      // Four hex digits must follow the 'u'. For example, with 'u' at index 1 of a 6-character
      // value, 6 - 1 - 1 = 4 digits remain.
      if (value.size() - i - 1 < 4) return false;
      unsigned unit = 0;
      for (size_t k = 1; k <= 4; ++k) {
        const int d = HexDigit(value[i + k]);
        if (d < 0) return false;
        unit = unit * 16 + static_cast<unsigned>(d);
      }
      flush();
      text += static_cast<char16_t>(unit);
      i += 4;
    } else {
      return false;
    }
  }
  flush();
  return true;
}

// The whole value must be one number that std::from_chars reads, so a leading '+', a space or a
// trailing character fails. The bounds are inclusive.
bool ParseNumber(std::string_view value, int64_t low, int64_t high, int64_t& out) {
  int64_t v = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, v);
  if (ec != std::errc() || ptr != end || v < low || v > high) return false;
  out = v;
  return true;
}

// Strips only spaces and tabs; the caller has already removed the '\r' of a CRLF ending.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text must fit in N - 1 units, which leaves room for the terminator, and must hold no NUL. On
// failure, dest is left as it was.
template <size_t N>
bool ReadText(std::string_view value, char16_t (&dest)[N]) {
  std::u16string text;
  if (!UnquoteText(value, text) || text.size() > N - 1 || text.find(u'\0') != std::u16string::npos)
    return false;
  SetFixedText(dest, text);
  return true;
}

// One key of a [Language] section into the record; false when damaged.
bool ReadLanguageKey(std::string_view key, std::string_view value, Tfixed_lang_details32& d, bool& has_name,
                     bool& has_lcid) {
  // Sets has_name and has_lcid so that FromFileText can require both keys in every [Language]
  // section.
  int64_t n = 0;
  if (key == "EnglishName") {
    has_name = true;
    return ReadText(value, d.english_name);
  }
  if (key == "MidWordChars") return ReadText(value, d.mid_word_chars);
  if (key == "FontName") return ReadText(value, d.font_name);
  if (key == "LCID") {
    if (!ParseNumber(value, INT32_MIN, INT32_MAX, n)) return false;
    d.LCID = static_cast<int32_t>(n);
    has_lcid = true;
    return true;
  }
  // Both fields are 16-bit, so values from 0 to 65535 are accepted.
  if (key == "CodePage" || key == "Value48") {
    if (!ParseNumber(value, 0, 0xFFFF, n)) return false;
    (key == "CodePage" ? d.code_page : d.value48) = static_cast<uint16_t>(n);
    return true;
  }
  uint8_t* byte = nullptr;
  if (key == "Preference") byte = &d.preference;
  if (key == "AllowAtLeft") byte = &d.allow_at_left;
  if (key == "AllowAtRight") byte = &d.allow_at_right;
  if (key == "HyphenBreaks") byte = &d.hyphen_breaks;
  if (key == "FontSize") byte = &d.font_size;
  // The five byte fields share one parse, with values from 0 to 255.
  if (byte) {
    if (!ParseNumber(value, 0, 255, n)) return false;
    *byte = static_cast<uint8_t>(n);
    return true;
  }
  // The 886 hex digits, two per byte, fill the reserved ranges in kReserved order and write
  // straight into the record's raw bytes.
  if (key == "Reserved") {
    if (value.size() != 2 * ReservedSize()) return false;
    auto* raw = reinterpret_cast<uint8_t*>(&d);
    size_t at = 0;
    for (const ByteRange& r : kReserved) {
      for (size_t k = 0; k < r.size; ++k, at += 2) {
        const int hi = HexDigit(value[at]), lo = HexDigit(value[at + 1]);
        if (hi < 0 || lo < 0) return false;
        raw[r.offset + k] = static_cast<uint8_t>(hi * 16 + lo);
      }
    }
    return true;
  }
  return true;  // unknown keys are skipped
}

}  // namespace

// Each public method takes mutex_ for the whole of its work, so the answer reflects one consistent
// state of the list.
int TLinguaCorvan::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(list_.size());
}

// The caller must hold mutex_. Answers the first record whose English name matches, or -1.
int TLinguaCorvan::IndexOfNameLocked(std::u16string_view name) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (SameName(FixedText(list_[i].english_name), name)) return static_cast<int>(i);
  return -1;
}

// The pointer stays usable only while the caller keeps the lock and the list is not changed.
Tfixed_lang_details32* TLinguaCorvan::FindLocked(std::u16string_view name) {
  const int i = IndexOfNameLocked(name);
  return i < 0 ? nullptr : &list_[static_cast<size_t>(i)];
}

// Normalises a copy before taking the lock. Refuses an empty name, a name already present
// (ignoring ASCII case) and a list already at kMaxLanguages, answering -1. Otherwise it answers
// the new record's index.
int TLinguaCorvan::AddALanguage(const Tfixed_lang_details32& details) {
  Tfixed_lang_details32 copy = details;
  Normalise(copy);
  const std::u16string name = FixedText(copy.english_name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (name.empty() || IndexOfNameLocked(name) >= 0 || list_.size() >= static_cast<size_t>(kMaxLanguages))
    return -1;
  list_.push_back(copy);
  return static_cast<int>(list_.size() - 1);
}

bool TLinguaCorvan::RemoveALanguage(std::u16string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = IndexOfNameLocked(name);
  if (i < 0) return false;
  // Records after the removed one move down by one index.
  list_.erase(list_.begin() + i);
  return true;
}

void TLinguaCorvan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  list_.clear();
}

// Copies the record out under the lock, so the caller's copy does not change with later edits.
bool TLinguaCorvan::GetALingua(int index, Tfixed_lang_details32& details) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= list_.size()) return false;
  details = list_[static_cast<size_t>(index)];
  return true;
}

// Answers the first record with this LCID; later records with the same LCID are not reachable this
// way.
int TLinguaCorvan::IndexOfLCID(int32_t lcid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].LCID == lcid) return static_cast<int>(i);
  return -1;
}

int TLinguaCorvan::IndexOfLanguageName(std::u16string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IndexOfNameLocked(name);
}

// Joins the names in list order with ", ", for example "English, German"; an empty list gives an
// empty string.
std::u16string TLinguaCorvan::GetNamesOfALLLanguages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::u16string names;
  for (const Tfixed_lang_details32& d : list_) {
    if (!names.empty()) names += u", ";
    names += FixedText(d.english_name);
  }
  return names;
}

// The range is checked before the lock is taken.
bool TLinguaCorvan::SetLangPreference(std::u16string_view name, int preference) {
  if (preference < 0 || preference > 255) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d) return false;
  d->preference = static_cast<uint8_t>(preference);
  return true;
}

bool TLinguaCorvan::SetLangAllowAtLeft(std::u16string_view name, bool allow) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d) return false;
  d->allow_at_left = allow ? 1 : 0;
  return true;
}

bool TLinguaCorvan::SetLangAllowAtRight(std::u16string_view name, bool allow) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d) return false;
  d->allow_at_right = allow ? 1 : 0;
  return true;
}

bool TLinguaCorvan::SetLangMidWordChars(std::u16string_view name, std::u16string_view chars) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  // The text must be shorter than the array, leaving one unit for the terminator.
  if (!d || chars.size() >= std::size(d->mid_word_chars)) return false;
  SetFixedText(d->mid_word_chars, chars);
  return true;
}

bool TLinguaCorvan::SetLangHyphenBreaks(std::u16string_view name, bool breaks) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d) return false;
  d->hyphen_breaks = breaks ? 1 : 0;
  return true;
}

bool TLinguaCorvan::SetLangFontName(std::u16string_view name, std::u16string_view font) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d || font.size() >= std::size(d->font_name)) return false;
  SetFixedText(d->font_name, font);
  return true;
}

// Sizes from 1 to 255 are accepted; 0 is refused here.
bool TLinguaCorvan::SetLangFontSize(std::u16string_view name, int size) {
  if (size < 1 || size > 255) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  Tfixed_lang_details32* d = FindLocked(name);
  if (!d) return false;
  d->font_size = static_cast<uint8_t>(size);
  return true;
}

// Writes the fields as decimal numbers and quoted texts. The Reserved line appears only when some
// reserved byte is not zero; when it is left out, FromFileText's zero-initialised record keeps
// those bytes at zero.
std::string TLinguaCorvan::ToFileText(const std::vector<Tfixed_lang_details32>& list) {
  std::string out = "[" + std::string(kHeaderSection) + "]\n";
  out += "Version=" + std::to_string(kFileVersion) + "\n";
  out += "Count=" + std::to_string(list.size()) + "\n";
  for (const Tfixed_lang_details32& d : list) {
    out += "\n[" + std::string(kLanguageSection) + "]\n";
    out += "EnglishName=" + QuoteText(FixedText(d.english_name)) + "\n";
    out += "LCID=" + std::to_string(d.LCID) + "\n";
    out += "Preference=" + std::to_string(d.preference) + "\n";
    out += "CodePage=" + std::to_string(d.code_page) + "\n";
    out += "Value48=" + std::to_string(d.value48) + "\n";
    out += "AllowAtLeft=" + std::to_string(d.allow_at_left) + "\n";
    out += "AllowAtRight=" + std::to_string(d.allow_at_right) + "\n";
    out += "HyphenBreaks=" + std::to_string(d.hyphen_breaks) + "\n";
    out += "MidWordChars=" + QuoteText(FixedText(d.mid_word_chars)) + "\n";
    out += "FontName=" + QuoteText(FixedText(d.font_name)) + "\n";
    out += "FontSize=" + std::to_string(d.font_size) + "\n";
    std::string hex;
    bool any = false;
    const auto* raw = reinterpret_cast<const uint8_t*>(&d);
    for (const ByteRange& r : kReserved) {
      for (size_t k = 0; k < r.size; ++k) {
        static const char kHex[] = "0123456789abcdef";
        const uint8_t b = raw[r.offset + k];
        any = any || b != 0;
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
      }
    }
    if (any) out += "Reserved=" + hex + "\n";
  }
  return out;
}

// Reads the text line by line. Blank lines and lines starting with ';' or '#' are skipped. A key
// line before any section fails. Keys in unknown sections are ignored. Any damage answers false
// and leaves list untouched. close_language checks the [Language] section just ended: it needs
// EnglishName and LCID, a non-empty name, and a name not already used by an earlier record.
bool TLinguaCorvan::FromFileText(std::string_view text, std::vector<Tfixed_lang_details32>& list) {
  enum class Section { None, Header, Language, Other };
  Section section = Section::None;
  bool seen_header = false, has_version = false, has_count = false;
  int64_t count = 0;
  std::vector<Tfixed_lang_details32> result;
  bool has_name = false, has_lcid = false;
  auto close_language = [&]() -> bool {
    if (section != Section::Language) return true;
    if (!has_name || !has_lcid) return false;
    const std::u16string name = FixedText(result.back().english_name);
    if (name.empty()) return false;
    for (size_t i = 0; i + 1 < result.size(); ++i)
      if (SameName(FixedText(result[i].english_name), name)) return false;
    return true;
  };
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // Without a newline the rest of the text is the last line, so the loop ends after it.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return false;
      if (!close_language()) return false;
      // Blanks inside the brackets are ignored, so "[ Language ]" also names a language section.
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name == kHeaderSection) {
        if (seen_header) return false;
        seen_header = true;
        section = Section::Header;
      } else if (name == kLanguageSection) {
        // A language section before the header fails, and so does one beyond kMaxLanguages; the
        // list is not cut short.
        if (!seen_header || result.size() >= static_cast<size_t>(kMaxLanguages)) return false;
        // Starts from a zero-initialised record, so any key the section leaves out stays zero.
        result.push_back(Tfixed_lang_details32{});
        has_name = has_lcid = false;
        section = Section::Language;
      } else {
        section = Section::Other;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    switch (section) {
      case Section::None:
        return false;
      case Section::Header:
        if (key == "Version") {
          int64_t v = 0;
          if (!ParseNumber(value, kFileVersion, kFileVersion, v)) return false;
          has_version = true;
        } else if (key == "Count") {
          if (!ParseNumber(value, 0, kMaxLanguages, count)) return false;
          has_count = true;
        }
        break;
      case Section::Language:
        if (!ReadLanguageKey(key, value, result.back(), has_name, has_lcid)) return false;
        break;
      case Section::Other:
        break;
    }
  }
  if (!close_language()) return false;
  // Count must equal the number of [Language] sections read; for example, Count=2 with three
  // sections fails.
  if (!has_version || !has_count || count != static_cast<int64_t>(result.size())) return false;
  list = std::move(result);
  return true;
}

// Reads the whole file, up to kMaxFileSize, and parses it without holding the lock. list_ is
// replaced only after parsing succeeds, so any failure leaves it as it was.
bool TLinguaCorvan::LoadedFromFile(const std::string& path) {
  auto file = platform::FileStream::Open(path, platform::FileStream::Mode::Read);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > kMaxFileSize) return false;
  std::string text(static_cast<size_t>(size), '\0');
  if (!file->ReadExact(text.data(), text.size())) return false;
  std::vector<Tfixed_lang_details32> list;
  if (!FromFileText(text, list)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  list_ = std::move(list);
  return true;
}

// Builds the text under the lock and writes it after releasing it, so file output never holds
// mutex_.
bool TLinguaCorvan::SavedToFile(const std::string& path) const {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text = ToFileText(list_);
  }
  return platform::WriteFileAtomically(path, text);
}

// A function-local static, made on first call; the language rules make that first initialisation
// happen only once, even when several threads call at the same time.
TLinguaCorvan& LinguasCorvan() {
  static platform::Lasting<TLinguaCorvan> list;
  return *list;
}

bool LanguageHasCombiningCharacters(uint32_t lcid) {
  // Only the low 10 bits of the LCID count. For example, 0x0401 & 0x3FF = 0x01, which is listed
  // and gives true, while 0x0409 gives 0x09, which is not listed and gives false.
  switch (lcid & 0x3FF) {
    case 0x01:
    case 0x0D:
    case 0x1E:
    case 0x2A:
    case 0x39:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x57:
      return true;
    default:
      return false;
  }
}

}  // namespace rt
