/*
 * Three tag lists share TBaseSwapList: tags to keep, tags to delete and character entities to
 * translate. The base parses a user's text file into entries and swaps the list to and from a
 * temporary file in a count-prefixed binary form. Each derived list supplies ParseATagLine for
 * user text and ReadItemFromStream and SaveItemToStream for the binary form. It also supplies
 * MakeEmpty and TakeItemsFrom, so loading fills a fresh list and moves its items in only once
 * every item has been read. Kept tags carry colours parsed from names and are paired after loading
 * with their closing partners.
 */
#include "engine/texts/tag_swap_lists.h"

#include <algorithm>

#include "platform/char_types.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "runtime/web_colours.h"

namespace cv {
namespace {

// Most translation entries reported per file; the rest are only counted.
constexpr uint16_t kMaxFussReports = 5;
// The %s receives the first tag that could not be kept.
constexpr std::u16string_view kTooManyTags = u"Too many tags to keep: %s and the tags after it are left out";

// Drops every character up to U+0020 from both ends.
std::u16string Trimmed(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

// Only ASCII a to z change; every other character keeps its case.
std::u16string UpperAscii(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

std::u16string WithoutSpaces(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s)
    if (c != u' ') out.push_back(c);
  return out;
}

bool IsEntryEnd(char16_t c) {
  // U+2029 also ends an entry here, while U+2028 ends only a line, through IsLineEnd.
  return c == 0 || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x2029;
}
bool IsLineEnd(char16_t c) { return IsEntryEnd(c) || c == 0x2028; }

bool IsHashOrBrace(char16_t c) { return c == u'#' || c == u'{'; }

// Reads a character number: "#233", "#xE9", "#$E9", "{233}", "{xE9}" or a bare
// decimal number. -1 when the text is no valid number or lies outside the BMP.
int32_t ReadCharacterNumber(std::u16string_view s) {
  size_t i = 0;
  bool brace = false;
  if (i < s.size() && s[i] == u'#')
    ++i;
  else if (i < s.size() && s[i] == u'{')
    ++i, brace = true;
  int base = 10;
  // A hex marker after the prefix switches to base 16; "#x" with no digits then fails on the digit
  // count below.
  if (i < s.size() && (s[i] == u'x' || s[i] == u'X' || s[i] == u'$')) ++i, base = 16;
  int64_t v = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    const char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      break;
    v = v * base + d;
    // Checked after each digit, so an overlong number fails before v can grow further; for example
    // "#x10000" returns -1.
    if (v > 0xFFFF) return -1;
  }
  if (brace) {
    if (i >= s.size() || s[i] != u'}') return -1;
    ++i;
  }
  // The whole text must be consumed, so "#233a" and "{233" both give -1.
  if (digits == 0 || i != s.size()) return -1;
  return static_cast<int32_t>(v);
}

bool IsDecimalNumber(std::u16string_view s) {
  // At least two digits are required, so a single digit stays a literal character in
  // ParseATagLine.
  return s.size() >= 2 && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Removes `keyword` followed by a double quote, the value up to the next
// double quote and that quote. 0 keyword absent, 1 value taken, -1 no closing quote.
int TakeQuotedValue(std::u16string& entry, std::u16string_view keyword, std::u16string& value) {
  const std::u16string key = std::u16string(keyword) + u"\"";
  // Only the first occurrence of the keyword is taken.
  const size_t at = entry.find(key);
  if (at == std::u16string::npos) return 0;
  const size_t start = at + key.size();
  const size_t close = entry.find(u'"', start);
  if (close == std::u16string::npos) return -1;
  value = entry.substr(start, close - start);
  // Erases from the keyword through the closing quote; entry `<b> /description "bold"` with
  // keyword ` /description ` leaves `<b>` and sets value to `bold`.
  entry.erase(at, close + 1 - at);
  return 1;
}

bool TakeKeyword(std::u16string& entry, std::u16string_view keyword) {
  const size_t at = entry.find(keyword);
  if (at == std::u16string::npos) return false;
  entry.erase(at, keyword.size());
  return true;
}

}  // namespace

int32_t ColourFromName(std::u16string_view name) {
  const std::u16string upper = UpperAscii(Trimmed(name));
  // Some colour names are mapped onto web colour names first. Anything else goes to
  // NameToWebColour with blanks removed, and a negative result is treated by the callers below as
  // no colour.
  if (upper == u"CREAM") return rt::NameToWebColour(u"Ivory");
  if (upper == u"LIGHT BLUE" || upper == u"SKY BLUE") return rt::NameToWebColour(WithoutSpaces(upper));
  if (upper == u"DOLLAR GREEN") return 0xC0DCC0;
  if (upper == u"GREY-GREEN") return rt::NameToWebColour(u"DarkSeaGreen");
  if (upper == u"LIGHT PURPLE") return rt::NameToWebColour(u"Orchid");
  if (upper == u"GREY" || upper == u"DARK GREY" || upper == u"MEDIUM GREY") {
    std::u16string n = WithoutSpaces(upper);
    // Only the first GREY is replaced, which covers all three accepted names.
    n.replace(n.find(u"GREY"), 4, u"GRAY");
    // "MEDIUMGRAY" is no web colour: a medium grey is the plain one.
    const int32_t c = rt::NameToWebColour(n);
    return c >= 0 ? c : rt::NameToWebColour(u"Gray");
  }
  return rt::NameToWebColour(WithoutSpaces(upper));
}

// ---------------------------------------------------------------------------
// Base list

TBaseSwapList::TBaseSwapList(uint32_t lcid, uint16_t code_page, std::u16string file_name,
                             std::u16string tag_type)
    : CurrentTagType(std::move(tag_type)),
      LCID(lcid),
      Codepage(code_page),
      file_name_(std::move(file_name)) {}

// The temp folder text is joined directly with the list's file name.
std::u16string TBaseSwapList::TempFilename() const { return rt::TempFolder() + file_name_; }

bool TBaseSwapList::LoadFromTempFile() {
  std::optional<std::vector<uint8_t>> bytes = TempFileBytes();
  // Fails without touching the list when the temp file cannot be read.
  return bytes && LoadFromSwapBytes(std::move(*bytes));
}

std::optional<std::vector<uint8_t>> TBaseSwapList::TempFileBytes() const {
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(platform::ToUtf8(TempFilename()), bytes)) return std::nullopt;
  return bytes;
}

bool TBaseSwapList::LoadFromSwapBytes(std::vector<uint8_t> bytes) {
  platform::MemoryStream m(std::move(bytes));
  return LoadFromSwapStream(m);
}

bool TBaseSwapList::LoadFromSwapStream(platform::Stream& s) {
  return rt::ReadGuarded("TBaseSwapList::LoadFromSwapStream", [&]() -> bool {
    int32_t count = 0;
    if (!s.ReadValue(count)) return false;
    int32_t version = 0;
    // A negative count marks the versioned layout, in which a version number follows the count;
    // with a non-negative count, version stays 0.
    if (count < 0 && !s.ReadValue(version)) return false;
    // Widened to 64 bits so negating INT32_MIN cannot overflow.
    const int64_t n = count < 0 ? -static_cast<int64_t>(count) : count;
    // Every item takes at least four bytes.
    if (n * 4 > s.Remaining()) return false;
    // Items are read into a fresh list from MakeEmpty, so a failure midway leaves the current
    // items untouched; only after all n items succeed are they cleared and replaced.
    auto incoming = MakeEmpty();
    for (int64_t i = 0; i < n; ++i)
      if (!incoming->ReadItemFromStream(s, version)) return false;
    Clear();
    TakeItemsFrom(*incoming);
    // fVersion changes only for the versioned layout; an unversioned stream keeps the list's
    // previous version.
    if (count < 0) fVersion = version;
    return true;
  });
}

bool TBaseSwapList::SaveToSwapStream(platform::Stream& s) {
  return rt::ReadGuarded("TBaseSwapList::SaveToSwapStream", [&]() -> bool {
    // The count is always written negative, so every saved stream uses the versioned layout.
    if (!s.WriteValue(static_cast<int32_t>(-Count()))) return false;
    // Versions below 1 are raised to 1, so on reading back TTagStringList::ReadItemFromStream
    // takes the full fixed record size.
    fVersion = std::max(fVersion, 1);
    if (!s.WriteValue(fVersion)) return false;
    for (int i = 0; i < Count(); ++i)
      if (!SaveItemToStream(s, i)) return false;
    return true;
  });
}

bool TBaseSwapList::SavedToTempfile() {
  platform::MemoryStream m;
  // Serialised into memory first, so the temp file is written only when the whole list has been
  // serialised.
  if (!SaveToSwapStream(m)) return false;
  return platform::WriteFileAtomically(platform::ToUtf8(TempFilename()), m.bytes().data(), m.bytes().size());
}

bool TBaseSwapList::ReadFromUserSpecifiedFile(const std::u16string& filename) {
  bad_lines = 0;
  quotes = 0;
  fWrong_Format_strs = 0;
  const std::string path = platform::ToUtf8(filename);
  // Only a missing file returns false; an unreadable or empty file still returns true with nothing
  // parsed.
  if (!platform::FileExists(path)) return false;
  std::u16string text;
  if (platform::ReadTextFile(path, Codepage, text) && text.size() > 0) ParseUserText(text);
  return true;
}

void TBaseSwapList::ParseUserText(std::u16string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t start = i;
    // quotes counts double quotes seen so far on the line, and a comma ends the entry only while
    // that count is even, so commas inside quotes stay in the entry.
    while (i < n && !IsEntryEnd(text[i])) {
      if (text[i] == u'"')
        ++quotes;
      else if (text[i] == u',' && quotes % 2 == 0)
        break;
      ++i;
    }
    const std::u16string entry = Trimmed(text.substr(start, i - start));
    if (!entry.empty()) {
      if (entry[0] == u';') {
        while (i < n && !IsLineEnd(text[i])) ++i;
      } else {
        ParseATagLine(entry);
      }
    }
    if (i >= n) break;
    if (IsEntryEnd(text[i])) quotes = 0;  // quoting restarts at each line end
    // CR LF is treated as one end.
    if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    ++i;
  }
}

// ---------------------------------------------------------------------------
// Tag lists

bool TTagStringList::GetItem(int i, TStoredTagRec& rec) const {
  // An index out of range yields a default record with partner 0, and false.
  if (i < 0 || i >= Count()) {
    rec = TStoredTagRec();
    rec.partner = 0;
    return false;
  }
  rec = items[static_cast<size_t>(i)];
  return true;
}

void TTagStringList::PutItem(int i, const TStoredTagRec& rec) {
  if (i >= 0 && i < Count()) items[static_cast<size_t>(i)] = rec;
}

bool TTagStringList::ReadItemFromStream(platform::Stream& s, int32_t version) {
  TStoredTagRec rec;
  TStoredTagFixed fixed{};
  // Records read with version 0 hold only the first 12 bytes of the fixed part; the rest stays
  // zero from the value-initialised fixed.
  if (!s.ReadExact(&fixed, version > 0 ? sizeof fixed : 12)) return false;
  // Copies the fixed base part into the record; the tag and description strings follow it in the
  // stream.
  static_cast<TStoredTagFixed&>(rec) = fixed;
  if (!rt::ReadAString(s, rec.tag, true) || !rt::ReadAString(s, rec.description, true)) return false;
  items.push_back(std::move(rec));
  return true;
}

bool TTagStringList::SaveItemToStream(platform::Stream& s, int i) {
  const TStoredTagRec& rec = items[static_cast<size_t>(i)];
  const TStoredTagFixed& fixed = rec;
  return s.WriteValue(fixed) && rt::WriteAString(s, rec.tag, true) &&
         rt::WriteAString(s, rec.description, true);
}

void TTagStringList::TakeItemsFrom(TBaseSwapList& other) {
  // The cast relies on other coming from this class's MakeEmpty, as LoadFromSwapStream arranges.
  items = std::move(static_cast<TTagStringList&>(other).items);
}

TTagsToKeepList::TTagsToKeepList(uint32_t lcid, uint16_t code_page)
    : TTagStringList(lcid, code_page, u"tags_to_keep.dat", std::u16string(rt::msg::kTags)) {}

std::unique_ptr<TBaseSwapList> TTagsToKeepList::MakeEmpty() const {
  return std::make_unique<TTagsToKeepList>(LCID, Codepage);
}

bool TTagsToKeepList::ReadFromUserSpecifiedFile(const std::u16string& filename) {
  const bool ok = TBaseSwapList::ReadFromUserSpecifiedFile(filename);
  // Partners are linked only after a successful read, so a missing file leaves them as they were.
  if (ok) CheckTagPartners();
  return ok;
}

void TTagsToKeepList::SetTagType(int i, uint8_t value) {
  if (i >= 0 && i < Count()) items[static_cast<size_t>(i)].tag_type = value;
}

int16_t TTagsToKeepList::GetPartner(int i) const {
  // -1 for an index out of range.
  return i >= 0 && i < Count() ? items[static_cast<size_t>(i)].partner : int16_t{-1};
}

void TTagsToKeepList::SetPartner(int i, int16_t value) {
  if (i >= 0 && i < Count()) items[static_cast<size_t>(i)].partner = value;
}

int TTagsToKeepList::IndexOf(const TStoredTagRec& t) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& r = items[static_cast<size_t>(i)];
    // Every listed field must match, and the first matching index is returned.
    if (r.tag_type == t.tag_type && r.partner == t.partner && r.isMediaTag == t.isMediaTag &&
        r.tag == t.tag && r.description == t.description && r.background_colour == t.background_colour &&
        r.foreground_colour == t.foreground_colour)
      return i;
  }
  return -1;
}

void TTagsToKeepList::ParseATagLine(const std::u16string& s) {
  TStoredTagRec rec;
  // The defaults are set first, so a colour entry that names an unknown colour leaves them in
  // place.
  rec.foreground_colour = default_tag_foreground;
  rec.background_colour = default_tag_background;
  std::u16string entry = s;
  std::u16string value;
  // Both spellings are tried in turn; if both appear, the later key's known colours override the
  // earlier ones.
  for (std::u16string_view key : {std::u16string_view(u" /colour="), std::u16string_view(u" /color=")}) {
    const int got = TakeQuotedValue(entry, key, value);
    if (got < 0) {
      ++bad_lines;
      return;
    }
    if (got == 0) continue;
    const std::u16string upper = UpperAscii(value);
    const size_t on = upper.find(u" ON ");
    int32_t fg, bg;
    // For example "red on yellow" gives foreground red and background yellow; without " ON " only
    // the foreground is named, and the background becomes default_background.
    if (on != std::u16string::npos) {
      fg = ColourFromName(Trimmed(std::u16string_view(upper).substr(0, on)));
      bg = ColourFromName(Trimmed(std::u16string_view(upper).substr(on + 4)));
    } else {
      fg = ColourFromName(upper);
      bg = default_background;
    }
    if (fg >= 0) rec.foreground_colour = fg;
    if (bg >= 0) rec.background_colour = bg;
    // An identical foreground and background are replaced by black on white.
    if (rec.foreground_colour == rec.background_colour) {
      rec.foreground_colour = kBlack;
      rec.background_colour = kWhite;
    }
  }
  // The description keyword is cut out of the entry before the tag is taken from what remains.
  const int got = TakeQuotedValue(entry, u" /description ", value);
  if (got < 0) {
    ++bad_lines;
    return;
  }
  if (got > 0) rec.description = value;
  if (TakeKeyword(entry, u" /play media")) rec.isMediaTag = 1;
  if (TakeKeyword(entry, u" /tagstring_only")) rec.added.isTagForTagStringOnlyDisplay = 1;
  rec.tag = Trimmed(entry);
  // Tags shorter than three characters are dropped without counting a bad line.
  if (rec.tag.size() < 3) return;
  // A tag not written in angle brackets counts as a bad line and is kept only when the user
  // answers yes, which cannot happen while messages are suppressed.
  bool wanted = rec.tag.front() == u'<' && rec.tag.back() == u'>';
  if (!wanted) {
    ++bad_lines;
    if (!rt::RunWithoutMessages())
      wanted = platform::AskYes(rt::FormatText(rt::msg::kIncludeEntry, {std::u16string_view(rec.tag)}));
  }
  if (!wanted) return;
  // Each kept tag is numbered in the character kinds of a text: beyond what
  // those codes can hold a tag is refused rather than wrapped onto another.
  if (Count() >= kMaxKeepTags) {
    ++bad_lines;
    // Each tag refused here raises its own warning.
    platform::ShowDialog(platform::DialogKind::Warning,
                         rt::FormatText(kTooManyTags, {std::u16string_view(rec.tag)}));
    return;
  }
  items.push_back(std::move(rec));
}

void TTagsToKeepList::CheckTagPartners() {
  // The key ignores blanks, '*' and '/', so "<b>" and "</b>" share the key "<b>"; a tag containing
  // '/' is an off tag, any other an on tag.
  auto key_of = [](const std::u16string& tag) {
    std::u16string k;
    for (char16_t c : tag)
      if (c > u' ' && c != u'*' && c != u'/') k.push_back(c);
    return k;
  };
  auto kind_of = [](const std::u16string& tag) {
    return tag.find(u'/') == std::u16string::npos ? uint8_t{on_tag} : uint8_t{off_tag};
  };
  std::vector<std::u16string> keys;
  keys.reserve(items.size());
  for (const auto& r : items) keys.push_back(key_of(r.tag));
  for (size_t i = 0; i < items.size(); ++i) {
    // Yields once per outer item, because the search compares every pair of items.
    rt::MyYieldProcess();
    for (size_t j = 0; j < items.size(); ++j) {
      // Every same-key item sets both tag types, even when the two kinds are equal and no pair
      // forms.
      if (j == i || keys[j] != keys[i]) continue;
      const uint8_t ki = kind_of(items[i].tag), kj = kind_of(items[j].tag);
      items[i].tag_type = ki;
      items[j].tag_type = kj;
      if (ki == kj) continue;
      // Only a tag whose partner is still negative gets one, so an earlier link stays; the break
      // stops at the first on/off match for item i.
      if (items[i].partner < 0) items[i].partner = static_cast<int16_t>(j);
      if (items[j].partner < 0) items[j].partner = static_cast<int16_t>(i);
      break;
    }
  }
}

TTagsToDeleteList::TTagsToDeleteList(uint32_t lcid, uint16_t code_page)
    : TTagStringList(lcid, code_page, u"tags_to_exclude.dat", std::u16string(rt::msg::kTags)) {}

std::unique_ptr<TBaseSwapList> TTagsToDeleteList::MakeEmpty() const {
  return std::make_unique<TTagsToDeleteList>(LCID, Codepage);
}

void TTagsToDeleteList::ParseATagLine(const std::u16string& s) {
  // An entry with no '/' anywhere is refused as a bad line.
  if (s.find(u'/') == std::u16string::npos) {
    ++bad_lines;
    return;
  }
  TStoredTagRec rec;
  // Every delete entry gets this same tag type.
  rec.tag_type = on_middle_and_off_again_tag;
  std::u16string entry = s, value;
  const int got = TakeQuotedValue(entry, u" /description ", value);
  if (got < 0) {
    ++bad_lines;
    return;
  }
  if (got > 0) rec.description = value;
  rec.tag = Trimmed(entry);
  items.push_back(std::move(rec));
}

// ---------------------------------------------------------------------------
// Translation list

TTagsToTranslateList::TTagsToTranslateList(uint32_t lcid, uint16_t code_page)
    : TBaseSwapList(lcid, code_page, u"entity_tags.dat", std::u16string(rt::msg::kCharacterEntities)) {}

std::unique_ptr<TBaseSwapList> TTagsToTranslateList::MakeEmpty() const {
  return std::make_unique<TTagsToTranslateList>(LCID, Codepage);
}

bool TTagsToTranslateList::GetItem(int i, TTranslateTagRec& rec) const {
  if (i < 0 || i >= Count()) {
    rec = TTranslateTagRec();
    return false;
  }
  rec = items[static_cast<size_t>(i)];
  return true;
}

void TTagsToTranslateList::PutItem(int i, const TTranslateTagRec& rec) {
  if (i >= 0 && i < Count()) items[static_cast<size_t>(i)] = rec;
}

int TTagsToTranslateList::IndexOf(const TTranslateTagRec& rec) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& r = items[static_cast<size_t>(i)];
    if (r.short_form == rec.short_form && r.short_C1 == rec.short_C1 && r.long_form == rec.long_form)
      return i;
  }
  return -1;
}

bool TTagsToTranslateList::ReadItemFromStream(platform::Stream& s, int32_t) {
  TTranslateTagRec rec;
  uint16_t pair[2];
  if (!s.ReadExact(pair, sizeof pair)) return false;
  rec.short_form = static_cast<char16_t>(pair[0]);
  // Each item starts with two 16-bit values, the replacement character and its character type,
  // followed by the long form.
  rec.short_C1 = pair[1];
  if (!rt::ReadAString(s, rec.long_form, true)) return false;
  items.push_back(std::move(rec));
  return true;
}

bool TTagsToTranslateList::SaveItemToStream(platform::Stream& s, int i) {
  const auto& rec = items[static_cast<size_t>(i)];
  const uint16_t pair[2] = {static_cast<uint16_t>(rec.short_form), rec.short_C1};
  return s.WriteExact(pair, sizeof pair) && rt::WriteAString(s, rec.long_form, true);
}

void TTagsToTranslateList::TakeItemsFrom(TBaseSwapList& other) {
  items = std::move(static_cast<TTagsToTranslateList&>(other).items);
}

void TTagsToTranslateList::TryToFuss(const std::u16string& s) {
  ++bad_lines;
  // Only the first kMaxFussReports bad entries of a read raise a warning, because the counters are
  // reset at each user-file read; all of them are counted.
  if (fWrong_Format_strs < kMaxFussReports)
    platform::ShowDialog(platform::DialogKind::Warning,
                         rt::FormatText(rt::msg::kWrongTagFormat,
                                        {std::u16string_view(s), std::u16string_view(CurrentTagType)}),
                         rt::msg::kWarning);
  ++fWrong_Format_strs;
}

void TTagsToTranslateList::ParseATagLine(const std::u16string& s) {
  // An entry is the text to find, a blank, and the character that replaces
  // it (or its number). Entries without a blank have nothing to find and are
  // refused.
  const size_t blank = s.find(u' ');
  if (blank == std::u16string::npos || blank == 0) {
    TryToFuss(s);
    return;
  }
  const std::u16string rest = Trimmed(std::u16string_view(s).substr(blank + 1));
  if (rest.empty()) {
    TryToFuss(s);
    return;
  }
  TTranslateTagRec rec;
  // For example "&eacute; #233" stores 233 as short_form and "x 42" reads decimal 42, while "x 4"
  // and "x #" keep the literal first character.
  if ((IsHashOrBrace(rest[0]) && rest.size() > 1) || IsDecimalNumber(rest)) {
    const int32_t v = ReadCharacterNumber(rest);
    if (v < 0) {
      TryToFuss(s);
      return;
    }
    rec.short_form = static_cast<char16_t>(v);
  } else {
    rec.short_form = rest[0];
  }
  // long_form is the text before the first blank, and short_C1 stores the character type of the
  // replacement.
  rec.long_form = s.substr(0, blank);
  rec.short_C1 = platform::CharType(rec.short_form);
  items.push_back(std::move(rec));
}

void StoredTagToDisplayRec(const TStoredTagRec& stored, TString2IntegersAndStringArrayrec& display) {
  // Starts from a default record, so any field not set below is cleared.
  display = TString2IntegersAndStringArrayrec();
  display.int1 = stored.foreground_colour;
  display.int2 = stored.background_colour;
  if (!stored.description.empty()) display.str = u"<" + stored.description + u">";
  size_t i = 0;
  while (i < stored.tag.size()) {
    // Splits the tag at blanks; runs of blanks give empty pieces, which are skipped, so "<a
    // href>" gives "<a" and "href>".
    size_t e = stored.tag.find(u' ', i);
    if (e == std::u16string::npos) e = stored.tag.size();
    if (e > i) display.strs.push_back(stored.tag.substr(i, e - i));
    i = e + 1;
  }
}

}  // namespace cv
