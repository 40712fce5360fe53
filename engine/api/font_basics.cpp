/*
 * Keeps a fixed table of 15 Windows character sets, each with a sorted list of font names, plus
 * the names of the 84 Unicode subrange bits of a font signature. The constructor copies each
 * charset's name and number from kCharsets into rows_, in table order. The lists stay null until
 * CreateOrFreeCharsetFontLists(true) gives every row an empty vector. AddFont then fills a row's
 * list, and passing false drops all the lists again.
 */
#include "engine/api/font_basics.h"

#include <algorithm>

namespace cv {
namespace {

// Holds only the two fixed fields of a row; the constructor copies them into charset_info, whose
// installed and fonts fields start at their defaults.
struct CharsetRow {
  const char16_t* nome;
  uint8_t n;
};

// The position in this table is the row index that Row and AddFont take; for example, row 8 is
// Cyrillic and row 14 is Western European, with number 0. The array is sized by kCharsetCount, so
// a sixteenth initializer does not compile.
constexpr CharsetRow kCharsets[kCharsetCount] = {
    {u"Vietnamese symbols", 163},      {u"Korean Johab symbols", 130},
    {u"Korean Hangeul symbols", 129},  {u"Chinese Big 5 symbols", 136},
    {u"Chinese GB 2312 symbols", 134}, {u"Japanese Shiftjis symbols", 128},
    {u"Arabic symbols", 178},          {u"Greek symbols", 161},
    {u"Cyrillic symbols", 204},        {u"Eastern European symbols", 238},
    {u"Baltic area symbols", 186},     {u"Turkish symbols", 162},
    {u"Hebrew symbols", 177},          {u"Thai symbols", 222},
    {u"Western European symbols", 0},
};

// The index is the bit number. Entries 57 and 58 carry the same reserved text, so both bits give
// equal names.
constexpr const char16_t* kSubranges[kUnicodeSubrangeCount] = {
    u"Basic Latin",
    u"Latin-1 Supplement",
    u"Latin Extended-A",
    u"Latin Extended-B",
    u"IPA Extensions",
    u"Spacing Modifier Letters",
    u"Combining Diacritical Marks",
    u"Basic Greek",
    u"Greek Symbols And Coptic",
    u"Cyrillic",
    u"Armenian",
    u"Basic Hebrew",
    u"Hebrew Extended (A and B blocks combined)",
    u"Basic Arabic",
    u"Arabic Extended",
    u"Devanagari",
    u"Bengali",
    u"Gurmukhi",
    u"Gujarati",
    u"Oriya",
    u"Tamil",
    u"Telugu",
    u"Kannada",
    u"Malayalam",
    u"Thai",
    u"Lao",
    u"Basic Georgian",
    u"Georgian Extended",
    u"Hangul Jamo",
    u"Latin Extended Additional",
    u"Greek Extended",
    u"General Punctuation",
    u"Superscripts And Subscripts",
    u"Currency Symbols",
    u"Combining Diacritical Marks For Symbols",
    u"Letterlike Symbols",
    u"Number Forms",
    u"Arrows",
    u"Mathematical Operators",
    u"Miscellaneous Technical",
    u"Control Pictures",
    u"Optical Character Recognition",
    u"Enclosed Alphanumerics",
    u"Box Drawing",
    u"Block Elements",
    u"Geometric Shapes",
    u"Miscellaneous Symbols",
    u"Dingbats",
    u"CJK Symbols And Punctuation",
    u"Hiragana",
    u"Katakana",
    u"Bopomofo",
    u"Hangul Compatibility Jamo",
    u"CJK Miscellaneous",
    u"Enclosed CJK Letters And Months",
    u"CJK Compatibility",
    u"Hangul",
    u"Reserved for Unicode SubRanges",
    u"Reserved for Unicode SubRanges",
    u"CJK Unified Ideographs",
    u"Private Use Area",
    u"CJK Compatibility Ideographs",
    u"Alphabetic Presentation Forms",
    u"Arabic Presentation Forms-A",
    u"Combining Half Marks",
    u"CJK Compatibility Forms",
    u"Small Form Variants",
    u"Arabic Presentation Forms-B",
    u"Halfwidth And Fullwidth Forms",
    u"Specials",
    u"Tibetan",
    u"Syriac",
    u"Thaana",
    u"Sinhala",
    u"Myanmar",
    u"Ethiopic",
    u"Cherokee",
    u"Unified Canadian Aboriginal Syllabics",
    u"Ogham",
    u"Runic",
    u"Khmer",
    u"Mongolian",
    u"Braille",
    u"Yi, Yi Radicals",
};

}  // namespace

// Only nome and n are set here; fonts stays null until CreateOrFreeCharsetFontLists(true) runs.
TCharsetFontLists::TCharsetFontLists() {
  for (int i = 0; i < kCharsetCount; ++i) {
    rows_[static_cast<size_t>(i)].nome = kCharsets[i].nome;
    rows_[static_cast<size_t>(i)].n = kCharsets[i].n;
  }
}

// Passing true replaces any existing list with a new empty one, so a second call with true drops
// names already added. Passing false leaves every row null, after which AddFont refuses.
void TCharsetFontLists::CreateOrFreeCharsetFontLists(bool create) {
  for (auto& row : rows_) {
    if (create)
      row.fonts = std::make_unique<std::vector<std::u16string>>();
    else
      row.fonts.reset();
  }
}

// Returns false for a row outside 0..14, a row whose list is not made, or a name already present.
// The lower_bound search relies on the list staying sorted, and this insert is the only shown code
// that writes into it. Example: after "Times", adding "Arial" finds Times at position 0 and
// inserts before it, giving {Arial, Times}. Adding "Arial" again finds an equal entry and returns
// false. Comparison is by char16_t code units, so case counts.
bool TCharsetFontLists::AddFont(int row, const std::u16string& name) {
  if (row < 0 || row >= kCharsetCount || !rows_[static_cast<size_t>(row)].fonts) return false;
  auto& fonts = *rows_[static_cast<size_t>(row)].fonts;
  const auto it = std::lower_bound(fonts.begin(), fonts.end(), name);
  if (it != fonts.end() && *it == name) return false;
  fonts.insert(it, name);
  return true;
}

// A bit outside 0..83 gives an empty string; for example, 84 gives "".
std::u16string UnicodeSubrangeName(int bit) {
  return bit >= 0 && bit < kUnicodeSubrangeCount ? std::u16string(kSubranges[bit]) : std::u16string();
}

}  // namespace cv
