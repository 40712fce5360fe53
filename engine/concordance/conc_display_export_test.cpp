/*
 * Tests how TConcordanceList lays out concordance lines for display and exports them. The
 * DisplayTest fixture adds lines built by LineOf, where an asterisk marks the search word, to a
 * list bound to a Holder. It then calls BuildDisplayedLine with display, hide and blank options
 * and checks the laid-out text, the search-word mark and the merged mark list. The free functions
 * CutToDisplayWidth and TagCodeHidden are checked directly. The export tests write into a
 * temporary folder and read the files back, either as UTF-16 text split on CRLF or as worksheet
 * XML taken from the xlsx zip, and compare every column with the source tokens.
 */
#include "engine/concordance/conc_display_export.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/concordance/concord_list.h"
#include "engine/cvm/list_export.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// Runs at static initialisation, so the settings block is registered before any test body runs.
const bool kRegistered = cv_test::RegisterSettingsBlock();

using testlines::Holder;
using testlines::LineOf;

class DisplayTest : public ::testing::Test {
 protected:
  // Adds a copy of the record as a new entry and returns its 0-based row, which is the last entry.
  int32_t Add(const TConcordEntryRec& r) {
    lines.Add(TConcordanceEntry::Create(&lines, r.Clone()));
    return lines.EntryCount() - 1;
  }
  // Lays out one row and fails the test if the layout reports failure; disp, hide and blank are
  // passed through as the display, hide and blank options.
  TConcLineCell Lay(int32_t row, uint8_t disp = 0, uint8_t hide = 0, uint8_t blank = 0) {
    TConcLineCell c;
    EXPECT_TRUE(lines.BuildDisplayedLine(row, c, disp, hide, blank));
    return c;
  }
  // A line "left <tag>hit right" whose hit word position begins at the tag.
  int32_t TaggedHit(const std::u16string& left, const std::u16string& tag, const std::u16string& hit,
                    const std::u16string& right, int16_t code) {
    // mid is the 0-based index just after "left ". For left "the" it is 4, so "<b>" lands directly
    // before "cat".
    TConcordEntryRec r = LineOf(left + u" *" + hit + u" " + right);
    const int32_t mid = static_cast<int32_t>(left.size()) + 1;
    r.conc_line = r.conc_line.str().insert(static_cast<size_t>(mid), tag);
    const int16_t t = static_cast<int16_t>(tag.size());
    // The hit's sort entry is widened to cover tag plus word, and the following entry is moved
    // right by the tag length so it still starts on its word.
    r.base.fixed_sort_positions[5].coll_length = static_cast<int16_t>(hit.size() + tag.size());
    r.base.fixed_sort_positions[6].start_position += t;
    TTagPositionRec tp{};
    tp.used_length = t;
    tp.tag_position = static_cast<int16_t>(mid);
    tp.tagnumber_1Based = code;
    r.tag_positions_in_line.items.push_back(tp);
    return Add(r);
  }
  // holder is declared before lines so that it is constructed first; lines is given its address.
  Holder holder;
  TConcordanceList lines{&holder};
};

TEST_F(DisplayTest, BlankingShowsTheWidestHitInEveryLine) {
  Add(LineOf(u"the *dog ran"));
  Add(LineOf(u"the *donkey ran"));
  // With the widest hit set to 6, the blank stands 6 wide in every line: "the", a space, six
  // blanks, a space, then "ran". That puts "ran" at 1-based 12.
  lines.fFattest_hit = 6;
  const std::u16string want = u"the" + std::u16string(8, u' ') + u"ran ";
  for (int32_t row : {0, 1}) {
    const TConcLineCell c = Lay(row, 0, 0, 1);
    EXPECT_EQ(c.full_text, want) << row;
    // R1 starts after the six-character blank in both lines (1-based 12).
    EXPECT_EQ(lines.Srt_Pos_info[51].start_position, 12) << row;
    EXPECT_EQ(c.sw_length, 6);
  }
  // The stored lines are not changed by display.
  EXPECT_EQ(lines.Row(0)->fData.conc_line, u"the dog ran  ");
  EXPECT_EQ(lines.Row(0)->fData.base.fixed_sort_positions[6].start_position, 4);
}

TEST_F(DisplayTest, HiddenTagsAndDescriptions) {
  struct Case {
    uint8_t hide, disp;
    std::u16string text;
    int32_t sw_start;
  };
  // The search word is a 3-character tag followed by a 3-letter word.
  const Case cases[] = {
      {0, 0, u"the <b>cat sat ", 8},  // kept: the mark starts after the tag
      {1, 0, u"the cat sat ", 5},     // code 0 hidden by hide option 1
      {2, 0, u"the <b>cat sat ", 8},  // another option leaves code 0 alone
  };
  // Hide option 1 drops the three characters of "<b>", so the mark moves from 8 to 5 while its
  // length stays 3.
  const int32_t row = TaggedHit(u"the", u"<b>", u"cat", u"sat", 0);
  for (const Case& c : cases) {
    const TConcLineCell cell = Lay(row, c.disp, c.hide);
    EXPECT_EQ(cell.full_text, c.text) << int(c.hide);
    EXPECT_EQ(cell.sw_start, c.sw_start) << int(c.hide);
    EXPECT_EQ(cell.sw_length, 3) << int(c.hide);
    EXPECT_EQ(cell.full_text.substr(static_cast<size_t>(cell.sw_start - 1), 3), u"cat");
  }
  // A 10-character tag before the hit whose description has 4 characters.
  TStoredTagRec emphasis;
  emphasis.tag = u"<emphasis>";
  emphasis.description = u"EMPH";
  holder.tags = {emphasis};
  holder.descriptions = true;
  TConcordEntryRec r = LineOf(u"a big *cat sat");
  r.conc_line = r.conc_line.str().insert(2, u"<emphasis>");
  r.base.midpoint += 10;
  // tagnumber_1Based 1 below selects the first stored tag, the one given the description "EMPH".
  r.base.fixed_sort_positions[4].start_position = -4;  // "big" right after the tag
  TTagPositionRec tp{};
  tp.used_length = 10;
  tp.tag_position = 2;
  tp.tagnumber_1Based = 1;
  r.tag_positions_in_line.items.push_back(tp);
  const int32_t d = Add(r);
  const TConcLineCell cell = Lay(d);
  EXPECT_EQ(cell.full_text, u"a EMPHbig cat sat ");
  EXPECT_EQ(cell.full_text.size() + 6, std::u16string(u"a <emphasis>big cat sat ").size());
  // The search word sits at 17 in "a <emphasis>big cat"; replacing 10 characters by 4 moves it
  // back to 11.
  EXPECT_EQ(cell.midpoint, 11);  // moved back by 6
  EXPECT_EQ(cell.sw_start, 11);
  bool tag_mark = false;
  // Any tag mark must point at the 4-character description in the laid-out text, not at the
  // original tag.
  for (const TSortAndTagMergedRec& m : lines.SortAndTagPosList)
    if (m.is_tag) {
      tag_mark = true;
      EXPECT_EQ(cell.full_text.substr(static_cast<size_t>(m.start - 1), static_cast<size_t>(m.tag_length)),
                u"EMPH");
    }
  EXPECT_TRUE(tag_mark);
}

TEST_F(DisplayTest, SentenceViewAndTagStringView) {
  const std::u16string line = u"He left. The price was 3.5 *dollars today. Then more";
  const int32_t row = Add(LineOf(line));
  const TConcLineCell c = Lay(row, 8);
  // Blanks through the full stop of "left.", cut before "Then"; the full
  // stop of "3.5" ends no sentence.
  EXPECT_EQ(c.full_text, std::u16string(8, u' ') + u" The price was 3.5 dollars today. ");
  EXPECT_EQ(c.sentence_start, 9);
  EXPECT_TRUE(lines.Row(row)->found_both_ends_of_sentence);
  // A given marker in place of the automatic one.
  lines.sentence_end_automatic = false;
  lines.sentence_end_marker = u"|";
  const int32_t m = Add(LineOf(u"x | a b *c d | e"));
  const TConcLineCell cm = Lay(m, 8);
  // The text up to the leading marker becomes blanks, the closing marker stays, and everything
  // after it is cut.
  EXPECT_EQ(cm.full_text, u"    a b c d |");
  EXPECT_EQ(cm.sentence_start, 4);
  // Tag-string view: outside the chosen tags every visible character is an ellipsis.
  lines.tag_string_only_on = u"[on]";
  lines.tag_string_only_off = u"[off]";
  const int32_t t = Add(LineOf(u"ab [on] *cd [off] ef"));
  const TConcLineCell ct = Lay(t, 16);
  // The spaces and the chosen tags stay as they are; "ab" and "ef" become two ellipses each.
  EXPECT_EQ(ct.full_text, u"\u2026\u2026 [on] cd [off] \u2026\u2026 ");
}

TEST(DisplayWidth, CutAroundTheSearchWord) {
  const std::u16string s = u"abcdefghijklmnopqrstuvwxyz";
  const struct {
    int32_t width, start, len;
    std::u16string want;
  } cases[] = {
      {10, 2, 4, u" abcdefghi"},
      {10, 3, 4, u"abcdefghij"},
      {10, 11, 4, u"hijklmnopq"},
      {6, 1, 2, u" abcde"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutToDisplayWidth(s, c.width, c.start, c.len), c.want) << c.start;
  EXPECT_TRUE(TagCodeHidden(1024, 1, 0));
  EXPECT_TRUE(TagCodeHidden(2065, 4, 0));
  EXPECT_FALSE(TagCodeHidden(2065, 2, 0));
  EXPECT_TRUE(TagCodeHidden(7, 0, 1));
  // The hide options cover only their listed codes, so code 7 needs display option 1 even when all
  // hide bits are set.
  EXPECT_FALSE(TagCodeHidden(7, 31, 0));
}

TEST_F(DisplayTest, PlaceInUnitAndMissingStatistics) {
  const struct {
    int32_t length, place;
    uint8_t kind;
    float shown;
  } cases[] = {{10, 0, 0, 0}, {10, 10, 2, 100}, {10, 1, 2, 100.0f / 9}, {11, 6, 2, 50}};
  for (const auto& c : cases) {
    TConcordEntryRec r = LineOf(u"*a b");
    r.base.ExtraConcordEntryDatNum = 2;
    r.base.extras.unit_lengths[1] = c.length;  // paragraph
    r.base.extras.places[1] = c.place;
    r.base.extras.unit_numbers[1] = 4;
    const int32_t row = Add(r);
    const rt::TNumberDisplayAndSinglesRec n = lines.NumericalData(8, row);
    EXPECT_EQ(n.kind, c.kind) << c.place;
    EXPECT_FLOAT_EQ(n.shown, c.shown) << c.place;
    // Column 7 gives the paragraph number, taken from unit_numbers[1].
    EXPECT_EQ(lines.NumericalData(7, row).value, 4);
  }
  const int32_t none = Add(LineOf(u"*a b"));
  // A line without extra data shows -999999 in every unit column, 5 through 12, while column 0
  // gives its 1-based row.
  for (int32_t col = 5; col <= 12; ++col) EXPECT_EQ(lines.NumericalData(col, none).value, -999999.0f);
  EXPECT_EQ(lines.NumericalData(0, none).value, none + 1);
}

// ---- exports ----

std::u16string ReadUtf16File(const std::string& path) {
  // Expects a little-endian BOM and decodes each pair of bytes as a low byte then a high byte; an
  // odd trailing byte is dropped.
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  std::u16string s;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    s += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return s;
}

// Keeps empty pieces, so text ending in the separator yields a final empty string.
std::vector<std::u16string> Split(const std::u16string& s, const std::u16string& sep) {
  std::vector<std::u16string> out;
  size_t from = 0;
  while (true) {
    const size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
    if (at == std::u16string::npos) break;
    from = at + sep.size();
  }
  return out;
}

std::string ZipMember(const std::string& path, const std::string& name) {
  auto zip = platform::ZipArchive::Open(path, platform::ZipArchive::Mode::Read);
  // Failures return marker strings instead of empty ones, so later comparisons fail with something
  // readable. Members are extracted only up to 1<<24 bytes.
  if (!zip) return "<no zip>";
  std::vector<uint8_t> bytes;
  const int64_t i = zip->FindEntry(name);
  if (i < 0 || !zip->Extract(i, 1 << 24, bytes)) return "<no member>";
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(DisplayTest, ExportedInColumnsAgainstAnIndependentSplit) {
  cv_test::TempFolder dir("cdx");
  const std::vector<std::u16string> texts = {
      u"f1 f2 w44 a b c d e *hit g h i j k w56 f3",
      u"f1 f2 w44 one two three four five *caf\u00e9 six seven eight nine ten w56 f3",
      u"f1 f2 w44 x y z *q r s",
  };
  // An empty list exports nothing and creates no file.
  EXPECT_FALSE(lines.ExportedInColumnsTo(platform::FromUtf8(dir.File("empty.txt"))));
  EXPECT_FALSE(platform::FileExists(dir.File("empty.txt")));
  for (const auto& t : texts) Add(LineOf(t));
  // Capitals: not a spreadsheet extension.
  for (const char* name : {"cols.txt", "cols.XLSX"}) {
    ASSERT_TRUE(lines.ExportedInColumnsTo(platform::FromUtf8(dir.File(name)))) << name;
    const std::vector<std::u16string> rows = Split(ReadUtf16File(dir.File(name)), u"\r\n");
    // Three header rows, one row per line, and the empty piece after the final CRLF.
    ASSERT_EQ(rows.size(), 3 + texts.size() + 1) << name;
    EXPECT_EQ(rows[2], std::u16string(60, u'*'));
    for (size_t n = 0; n < texts.size(); ++n) {
      // The words at positions 45..55 from the source tokens.
      int32_t hit = 0;
      const auto toks = testlines::Tokens(texts[n], hit);
      std::u16string want = std::u16string(1, static_cast<char16_t>(u'1' + n));
      for (int32_t p = 45; p <= 55; ++p) {
        // Position 50 is the search word, so p maps to token index hit + p - 50. Indices outside
        // the line leave an empty field after the tab.
        const int32_t k = hit + p - 50;
        want += u'\t';
        if (k >= 0 && k < static_cast<int32_t>(toks.size())) want += toks[static_cast<size_t>(k)].word;
      }
      EXPECT_EQ(rows[3 + n], want) << name;
    }
  }
  ASSERT_TRUE(lines.ExportedInColumnsTo(platform::FromUtf8(dir.File("cols.xlsx"))));
  // The sheet's inline strings by cell reference.
  const std::string sheet = ZipMember(dir.File("cols.xlsx"), "xl/worksheets/sheet1.xml");
  std::map<std::string, std::string> cells;
  // Each cell reference is paired with the first <t> text before the next cell; cells with no <t>
  // are skipped.
  for (size_t at = sheet.find("<c r=\""); at != std::string::npos; at = sheet.find("<c r=\"", at + 1)) {
    const size_t ref_end = sheet.find('"', at + 6);
    const size_t next = sheet.find("<c r=\"", at + 1);
    const size_t t = sheet.find("<t>", at);
    if (t == std::string::npos || (next != std::string::npos && t > next)) continue;
    cells[sheet.substr(at + 6, ref_end - at - 6)] = sheet.substr(t + 3, sheet.find("</t>", t) - t - 3);
  }
  for (size_t n = 0; n < texts.size(); ++n) {
    int32_t hit = 0;
    const auto toks = testlines::Tokens(texts[n], hit);
    const std::string row = std::to_string(5 + n);
    // Data starts on sheet row 5. Column B holds the line number as an inline string, and columns
    // C to M hold positions 45 to 55.
    EXPECT_EQ(cells["B" + row], std::to_string(n + 1));
    for (int32_t p = 45; p <= 55; ++p) {
      const int32_t k = hit + p - 50;
      const std::string want = k >= 0 && k < static_cast<int32_t>(toks.size())
                                   ? platform::ToUtf8(toks[static_cast<size_t>(k)].word)
                                   : "";
      EXPECT_EQ(cells[std::string(1, static_cast<char>('C' + (p - 45))) + row], want) << row << " " << p;
    }
  }
}

TEST_F(DisplayTest, TheListExporterShowsLaidOutLines) {
  cv_test::TempFolder dir("cdx");
  // Hide option 1 in the holder's settings hides the code-0 "<b>" tag in both exports.
  holder.settings.HideOptions = 1;
  TaggedHit(u"the", u"<b>", u"cat", u"sat & ran", 0);
  Add(LineOf(u"a *dog <i> barked"));
  TListExportChoices ch;
  TListExporter e(lines, ch);
  std::u16string txt;
  ASSERT_TRUE(e.ListAsTXT(txt));
  // The hidden tag is gone in the text export; other tags stay.
  EXPECT_NE(txt.find(u"the cat sat & ran"), std::u16string::npos) << platform::ToUtf8(txt);
  EXPECT_EQ(txt.find(u"<b>"), std::u16string::npos);
  EXPECT_NE(txt.find(u"a dog <i> barked"), std::u16string::npos);

  TListExporter x(lines, ch);
  ASSERT_TRUE(x.SaveListAsExcel(platform::FromUtf8(dir.File("lines.xlsx"))));
  const std::string strings = ZipMember(dir.File("lines.xlsx"), "xl/worksheets/sheet1.xml");
  // The search word in a run of its own colour, the "&" escaped in the
  // file, the tag in the tag colour as its own run.
  EXPECT_NE(strings.find("FF0000FF"), std::string::npos) << strings;
  EXPECT_NE(strings.find(">cat<"), std::string::npos) << strings;
  EXPECT_NE(strings.find("&amp;"), std::string::npos) << strings;
  EXPECT_NE(strings.find("&lt;i&gt;"), std::string::npos) << strings;
  EXPECT_NE(strings.find("FF808080"), std::string::npos) << strings;
}

}  // namespace
}  // namespace cv
