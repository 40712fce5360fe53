/*
 * Keeps a list of named character entities built from user list entries, decodes numeric and named
 * references in a NUL-terminated UTF-16 buffer in place, and builds HTML by escaping characters or
 * wrapping angle-bracket tags in coloured font elements. TEntityRecList turns each entry into a
 * TEntity_rec and tracks the longest name. The decoder asks the list for matches through Find.
 * When it decodes a stretch of a longer text, it uses LongestName to judge whether a name cut at
 * the buffer's end could still grow. Decoding writes behind the read position, so the buffer and
 * its optional positions array only shrink.
 */
#include "engine/texts/html_utils.h"

#include <algorithm>
#include <cstdio>

namespace cv {

namespace {

// Each entry has the "name value" form that AddIfFormatOK takes, split at the blank, and
// LoadUpDefaults adds them in this order.
constexpr const char16_t* kDefaultEntities[] = {u"&gt; 62", u"&lt; 60", u"&ast; 42"};
// The first code above U+10FFFF. Numeric references also stop growing at this value, so hundreds
// of digits cannot overflow the int64_t.
constexpr uint32_t kBeyondUnicode = 0x110000;

// Only A to Z are lowered, so accented and other letters must match exactly.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A whole decimal number of 32 bits with an optional sign, nothing else.
bool ParseWholeNumber(std::u16string_view s, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  // The sign is taken only at the front. An empty text or a lone sign leaves no digits and fails
  // the next check.
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    // The check inside the loop keeps v from overflowing. 2147483648 is let through because
    // "-2147483648" fits after negation, while "+2147483648" fails the range check below.
    // "99999999999" already fails at its tenth digit.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Writes the character `code` at `out`, answering the number of units
// written (1 or 2). Codes outside Unicode become U+FFFD.
size_t WriteCode(char16_t* out, int64_t code) {
  if (code < 0 || code >= kBeyondUnicode) {
    *out = 0xFFFD;
    return 1;
  }
  // For 0x1F600: v = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00
  // + 0x200 = 0xDE00.
  if (code > 0xFFFF) {
    const uint32_t v = static_cast<uint32_t>(code) - 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
  }
  *out = static_cast<char16_t>(code);
  return 1;
}

// Widens each byte to one UTF-16 unit, so it suits only the ASCII literals and snprintf output
// used below.
void AppendAscii(std::u16string& out, const char* s) {
  while (*s) out.push_back(static_cast<char16_t>(*s++));
}

}  // namespace

void TEntityRecList::AddIfFormatOK(const std::u16string& s) {
  // A TAB anywhere takes precedence over an earlier blank, so "&a b\tc" gives the name "&a b".
  size_t sep = s.find(u'\t');
  if (sep == std::u16string::npos) sep = s.find(u' ');
  // The separator must follow at least the "&".
  if (sep == std::u16string::npos || sep < 1 || s[0] != u'&') return;
  TEntity_rec e;
  e.human = s.substr(0, sep);
  e.len = static_cast<int32_t>(e.human.size());
  // The decoder's open_at test needs the longest name to know how far a cut name might still grow.
  // Clear resets this value.
  longest_ = std::max(longest_, e.human.size());
  const std::u16string value = TrimControlAndBlank(std::u16string_view(s).substr(sep + 1));
  int32_t number = 0;
  // A value that is not a whole 32-bit number falls back to its first unit, so "99999999999" gives
  // '9'. An empty value leaves char_num at 0.
  if (ParseWholeNumber(value, number))
    e.char_num = number;
  else if (!value.empty())
    e.char_num = value[0];
  items_.push_back(std::move(e));
}

bool TEntityRecList::LoadedFromFile(const std::u16string& filename) {
  // The list is cleared before the read, so the previous entries, the defaults included, are gone
  // even when the load fails.
  Clear();
  return TSimpleUserTextFileReader::LoadedFromFile(filename);
}

void TEntityRecList::LoadUpDefaults() {
  for (const char16_t* entry : kDefaultEntities) AddIfFormatOK(entry);
}

const TEntity_rec* TEntityRecList::Find(std::u16string_view name) const {
  for (const TEntity_rec& e : items_) {
    // A linear search, so the first of duplicate names wins.
    if (SameTextAscii(e.human, name)) return &e;
  }
  return nullptr;
}

std::unique_ptr<TEntityRecList> CreateDefaultEntityList() {
  auto list = std::make_unique<TEntityRecList>();
  list->LoadUpDefaults();
  return list;
}

int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities) {
  return DecodeHTMLEntitiesInPlace(text, entities, nullptr);
}

int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities, uint32_t* positions) {
  return DecodeHTMLEntitiesInPlace(text, entities, positions, nullptr);
}

int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities, uint32_t* positions,
                              size_t* open_at) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  if (open_at) *open_at = n;
  size_t r = 0;  // reading position
  size_t w = 0;  // writing position, never ahead of r
  while (r < n) {
    const char16_t c = text[r];
    if (c != u'&') {
      // positions is indexed by both r and w. Since w never passes r, each entry is read before it
      // is overwritten.
      if (positions) positions[w] = positions[r];
      text[w++] = c;
      ++r;
      continue;
    }
    if (r + 1 < n && text[r + 1] == u'#') {
      // Numeric reference.
      size_t p = r + 2;
      // Only a lower-case x marks hex. In "&#X41;" no decimal digit follows "#", so the text stays
      // as it is.
      const bool hex = p < n && text[p] == u'x';
      if (hex) ++p;
      const size_t digits_start = p;
      int64_t code = 0;
      while (p < n) {
        const int d = hex ? HexDigit(text[p]) : ((text[p] >= u'0' && text[p] <= u'9') ? text[p] - u'0' : -1);
        if (d < 0) break;
        code = code * (hex ? 16 : 10) + d;
        if (code >= kBeyondUnicode) code = kBeyondUnicode;  // stays out of range
        ++p;
      }
      // "&#" or "&#x" at the end also gives p == n. Breaking here leaves r at the "&", which
      // becomes *open_at.
      if (open_at && p == n) break;  // more digits may follow
      // Zero is refused like an empty run of digits, so "&#0;" and "&#x00;" stay as written.
      if (p > digits_start && code != 0) {
        if (p < n && text[p] == u';') ++p;
        // The shortest reference ("&#1") is three characters, so even a
        // surrogate pair fits where the reference was.
        const size_t k = WriteCode(text + w, code);
        if (positions)
          for (size_t j = 0; j < k; ++j) positions[w + j] = positions[r];
        w += k;
        r = p;
        continue;
      }
      // Only the "&" is copied, and the read moves on one unit. The "#", "x" and digits that
      // follow are then copied as plain text by later iterations.
      if (positions) positions[w] = positions[r];
      text[w++] = c;
      ++r;
      continue;
    }
    // Named entity: from the "&" up to and including the first blank or ";".
    size_t p = r + 1;
    while (p < n && text[p] != u' ' && text[p] != u';') ++p;
    // A name that goes on past the end is at least one character longer;
    // an "&" at the end may start a numeric reference too.
    if (open_at && p == n && (r + 1 == n || n - r < entities.LongestName())) break;
    // The terminating blank or ";" is part of the name. So "&lt b" is looked up as "&lt " and does
    // not match "&lt;".
    if (p < n) ++p;
    const std::u16string_view name(text + r, p - r);
    // A one-unit name arises only from a lone "&" at the very end. The size check keeps it from
    // matching an entry named "&".
    const TEntity_rec* e = name.size() >= 2 ? entities.Find(name) : nullptr;
    if (e) {
      // The name here is at least two units long, so even a surrogate pair fits behind r. A
      // negative char_num becomes U+FFFD.
      const size_t k = WriteCode(text + w, e->char_num);
      if (positions)
        for (size_t j = 0; j < k; ++j) positions[w + j] = positions[r];
      w += k;
      r = p;
      continue;
    }
    if (positions) positions[w] = positions[r];
    text[w++] = c;
    ++r;
  }
  // r < n only after a break, so *open_at marks the "&" where the stopped reference begins.
  if (open_at && r < n) *open_at = r;
  text[w] = 0;
  return static_cast<int>(w);
}

std::u16string TextToHTMLEscaped(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'"':
        AppendAscii(out, "&quot;");
        break;
      case u'&':
        AppendAscii(out, "&amp;");
        break;
      case u'<':
        AppendAscii(out, "&lt;");
        break;
      case u'>':
        AppendAscii(out, "&gt;");
        break;
      default:
        // U+00E9 becomes "&#233;" and the backslash becomes "&#92;". Units above 255 are copied as
        // they are.
        if (c == u'\\' || (c >= 160 && c <= 255)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "&#%d;", static_cast<int>(c));
          AppendAscii(out, buf);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::u16string ColourTagsAsHTML(std::u16string_view text, int32_t colour) {
  char hex[16];
  // The colour is printed as unsigned, so 0xFF gives "0000FF" and -1 gives "FFFFFFFF".
  std::snprintf(hex, sizeof hex, "%06X", static_cast<uint32_t>(colour));
  std::u16string out;
  size_t p = 0;
  while (p < text.size()) {
    const size_t open = text.find(u'<', p);
    if (open == std::u16string_view::npos) break;
    const size_t close = text.find(u'>', open + 1);
    // Without a closing ">" the loop ends, and the append after it copies the rest, the "<"
    // included, unchanged.
    if (close == std::u16string_view::npos) break;
    out.append(text.substr(p, open - p));
    AppendAscii(out, "<font color = \"#");
    AppendAscii(out, hex);
    AppendAscii(out, "\">&lt;");
    // The tag's inner text, like the text between tags, is copied without escaping.
    out.append(text.substr(open + 1, close - open - 1));
    AppendAscii(out, "&gt;</font>");
    p = close + 1;
  }
  out.append(text.substr(p));
  return out;
}

}  // namespace cv
