/*
 * Parses INI text into an ordered list of sections, each holding an ordered list of key and value
 * pairs, and answers lookups, typed reads and writes against that list in memory. LoadFromFile
 * reads and decodes the bytes, taking the code page from a byte-order mark when there is one, then
 * hands the text to Parse. SaveToFile renders the list with ToText and writes it as UTF-8. Every
 * name match goes through SameName, which folds each UTF-16 code unit on its own, so names match
 * only when they have the same length. Parse merges repeated sections and keeps the first of
 * repeated keys, so lookups stop at their first match.
 */
#include "platform/ini_file.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace platform {
namespace {

// U+FEFF counts as blank too, so one at the start of a passed text is dropped with the blanks
// rather than kept in the first name.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; }

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds one UTF-16 unit: ASCII by a quick A to Z shift, surrogate halves unchanged, the rest
// through ICU simple folding; a fold leaving the BMP keeps the unit, so one unit always gives one
// unit, e.g. U+00C9 becomes U+00E9.
char16_t Folded(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
  return f <= 0xFFFF ? static_cast<char16_t>(f) : c;
}

// The ASCII digits and signs of a number, or false when any other character
// is there.
bool AsciiText(std::u16string_view text, std::string& out) {
  out.clear();
  for (char16_t c : text) {
    // Any non-ASCII unit fails the whole text, so digits of other scripts, such as U+0661, are not
    // numbers here.
    if (c >= 0x80) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

IniFile::IniFile(std::u16string_view text) { Parse(text); }

bool IniFile::SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

void IniFile::Parse(std::u16string_view text) {
  sections_.clear();
  Section* current = nullptr;
  size_t pos = 0;
  // Runs while pos <= size, so a last line without a break is still read; an empty text runs once
  // on an empty line, and pos passing the size ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view line = Trimmed(text.substr(pos, end - pos));
    pos = end + 1;
    // A CR directly followed by LF is one break; a lone CR or LF also ends a line.
    if (end < text.size() && text[end] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      // A '[' without ']' is skipped and current stays on the previous section, so the following
      // keys still go there; text after ']' is ignored.
      if (close == std::u16string_view::npos) continue;
      const std::u16string_view name = Trimmed(line.substr(1, close - 1));
      // A repeated header, in any case, reopens the earlier section, so its keys join the earlier
      // ones.
      current = FindSection(name);
      if (!current) {
        sections_.push_back(Section{std::u16string(name), {}});
        // current is taken again after push_back, since the vector may move its sections.
        current = &sections_.back();
      }
      continue;
    }
    const size_t eq = line.find(u'=');
    // Lines before any header are dropped; the first '=' splits, so "a=b=c" gives key a and value
    // "b=c".
    if (eq == std::u16string_view::npos || !current) continue;
    const std::u16string_view key = Trimmed(line.substr(0, eq));
    if (key.empty()) continue;
    bool seen = false;
    for (const Entry& e : current->entries)
      if (SameName(e.key, key)) seen = true;
    if (!seen)
      current->entries.push_back(Entry{std::u16string(key), std::u16string(Trimmed(line.substr(eq + 1)))});
  }
}

bool IniFile::LoadFromFile(const std::string& path, uint32_t code_page) {
  // Clears first, so a failed load leaves no sections; file_name_ is set even when the load fails.
  Clear();
  file_name_ = path;
  std::string bytes;
  if (!ReadWholeFile(path, bytes, UINT64_C(64) << 20)) return false;
  size_t bom = 0;
  // A mark decides the page and its length goes into bom so Decode skips it; 0 means no mark, and
  // the caller's page is used.
  uint32_t page = BomCodePage(bytes, &bom);
  if (page == 0) page = code_page;
  std::u16string text;
  if (!Decode(std::string_view(bytes).substr(bom), page, text).ok) return false;
  Parse(text);
  return true;
}

const IniFile::Section* IniFile::FindSection(std::u16string_view name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

// The non-const twin lets Parse and WriteString add entries to the found section.
IniFile::Section* IniFile::FindSection(std::u16string_view name) {
  for (Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::u16string_view section, std::u16string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (SameName(e.key, key)) return &e;
  return nullptr;
}

bool IniFile::SectionExists(std::u16string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
  return FindEntry(section, key) != nullptr;
}

std::u16string IniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view def) const {
  const Entry* e = FindEntry(section, key);
  return std::u16string(e ? std::u16string_view(e->value) : def);
}

bool IniFile::ParseInteger(std::u16string_view text, int32_t& value) {
  std::string s;
  if (!AsciiText(Trimmed(text), s) || s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  // One sign at most; a second one reaches from_chars and fails, as in "+-5".
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  // from_chars takes no prefix, so "$" or "0x" is stripped here; "0x" alone leaves nothing and
  // fails below.
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (base == 16 && !negative && magnitude <= UINT32_MAX) {
    // Hexadecimal texts name the 32 bits, as "$FFFFFFFF" is -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return true;
  }
  // Decimal text, negative hex and hex above 32 bits land here: only a minus allows 2147483648, so
  // "-2147483648" gives INT32_MIN and "2147483648" fails; negating in 64 bits avoids overflow.
  if (negative ? magnitude > UINT64_C(2147483648) : magnitude > UINT64_C(2147483647)) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

bool IniFile::ParseFloat(std::u16string_view text, double& value) {
  std::string s;
  if (!AsciiText(Trimmed(text), s) || s.empty()) return false;
  const char* first = s.data();
  // from_chars takes '-' but not '+', so one '+' is skipped here; a bare "+" or "++" is refused.
  if (*first == '+') ++first;
  if (first == s.data() + s.size() || *first == '+') return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
  // from_chars reads "inf" and "nan", so isfinite rejects them; "1,5" stops at the comma and fails
  // the end check.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int32_t IniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int32_t def) const {
  const Entry* e = FindEntry(section, key);
  int32_t v = def;
  return e && ParseInteger(e->value, v) ? v : def;
}

double IniFile::ReadFloat(std::u16string_view section, std::u16string_view key, double def) const {
  const Entry* e = FindEntry(section, key);
  double v = def;
  return e && ParseFloat(e->value, v) ? v : def;
}

void IniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back(Section{std::u16string(Trimmed(section)), {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries)
    if (SameName(e.key, key)) {
      e.value = std::u16string(value);
      return;
    }
  s->entries.push_back(Entry{std::u16string(Trimmed(key)), std::u16string(value)});
}

void IniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value) {
  WriteString(section, key, FromUtf8(std::to_string(value)));
}

void IniFile::WriteFloat(std::u16string_view section, std::u16string_view key, double value) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back the same, e.g. 1.25 as
  // "1.25"; failure writes an empty value, and "inf" or "nan" are later refused by ReadFloat.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key, FromUtf8(std::string_view(buffer, ec == std::errc() ? end - buffer : 0)));
}

void IniFile::EraseSection(std::u16string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameName(it->name, section)) {
      // Erase invalidates the iterator, so the loop returns at once; only the first match goes.
      sections_.erase(it);
      return;
    }
}

void IniFile::Clear() { sections_.clear(); }

std::u16string IniFile::ToText() const {
  std::u16string out;
  for (const Section& s : sections_) {
    // Breaks are LF only and each section ends with an empty line, so section a with b=c gives
    // "[a]\nb=c\n\n".
    out += u"[" + s.name + u"]\n";
    for (const Entry& e : s.entries) out += e.key + u"=" + e.value + u"\n";
    out += u"\n";
  }
  return out;
}

bool IniFile::SaveToFile(const std::string& path) const {
  // The UTF-8 mark makes a later load ignore the code page it is given; file_name_ is left
  // unchanged.
  return WriteFileAtomically(path, "\xEF\xBB\xBF" + ToUtf8(ToText()));
}

bool FolderIsWritable(const std::string& folder) {
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
