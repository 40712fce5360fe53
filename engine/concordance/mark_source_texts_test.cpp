#include "engine/concordance/mark_source_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/concordance/concord_list.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

using testlines::Holder;
using testlines::LineOf;

std::string Utf16(const std::u16string& s, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
  return out;
}

std::string Read(const std::string& path) {
  std::string b;
  EXPECT_TRUE(platform::ReadWholeFile(path, b)) << path;
  return b;
}

class MarkTest : public ::testing::Test {
 protected:
  // A text file in the list's file list; answers its path.
  std::string AddText(const std::string& name, const std::string& bytes) {
    const std::string path = dir.Write(name, bytes);
    holder.files.Add(TConcordFilenameEntry::Create(&holder.files, static_cast<int64_t>(bytes.size()),
                                                   platform::FromUtf8(path), 0, 1, 0,
                                                   holder.files.EntryCount()));
    return path;
  }
  // A line of text `file` (1-based) whose hit is `hit` at byte_position.
  int32_t AddLine(int32_t file, const std::u16string& hit, int32_t byte_position,
                  const std::u16string& category = {}, int32_t sw = 0) {
    TConcordEntryRec r = LineOf(u"left *" + hit + u" right");
    r.base.hit_characters = static_cast<int32_t>(hit.size());
    r.base.fixed_sort_positions[5].coll_length = static_cast<int16_t>(hit.size());
    r.base.filenum_1_based_original = file;
    r.base.byte_position = byte_position;
    r.base.sw_number = sw;
    lines.Add(TConcordanceEntry::Create(&lines, std::move(r)));
    const int32_t row = lines.EntryCount() - 1;
    if (!category.empty()) lines.SetACategoryString(row, category);
    return row;
  }
  int32_t Pos(int32_t row) const { return lines.Row(row)->fData.base.byte_position; }

  cv_test::TempFolder dir{"cms"};
  Holder holder;
  TConcordanceList lines{&holder};
};

TEST_F(MarkTest, EightBitAndUtf16PositionsMoveByTheInsertedMark) {
  const struct {
    bool unicode;
    int32_t first, second, shift;
  } cases[] = {{false, 100, 200, 9}, {true, 100, 200, 18}};
  for (const auto& c : cases) {
    lines.Clear();
    holder.files.Clear();
    lines.SetTextFormat(c.unicode ? rt::kTextFormatUnicode : 1);
    const size_t unit = c.unicode ? 2 : 1;
    // Hits "cat" at the two byte positions, blanks and x elsewhere.
    // The byte-order mark counts: a UTF-16 character i starts at byte 2 + 2i.
    const size_t lead = c.unicode ? 2 : 0;
    std::u16string text((300 - lead) / unit, u'x');
    for (size_t i = 10; i < text.size(); i += 10) text[i] = u' ';
    text.replace((static_cast<size_t>(c.first) - lead) / unit, 3, u"cat");
    text.replace((static_cast<size_t>(c.second) - lead) / unit, 3, u"cat");
    std::string bytes;
    if (c.unicode)
      bytes = Utf16(text, true);
    else
      for (char16_t ch : text) bytes += static_cast<char>(ch);
    ASSERT_EQ(bytes.substr(static_cast<size_t>(c.first), unit), std::string(c.unicode ? "c\0" : "c", unit));
    const std::string path = AddText(c.unicode ? "u.txt" : "a.txt", bytes);
    const int32_t a = AddLine(1, u"cat", c.first, u"abcdefg");
    const int32_t b = AddLine(1, u"cat", c.second, u"abcdefg");
    EXPECT_EQ(lines.ModifySourceTexts(1, u"", u"", false), 2);
    EXPECT_EQ(Pos(a), c.first + c.shift);
    EXPECT_EQ(Pos(b), c.second + 2 * c.shift);
    // Independently: the mark in front of each hit of the original.
    const std::string mark = c.unicode ? Utf16(u"[abcdefg]", false) : "[abcdefg]";
    std::string want = bytes;
    want.insert(static_cast<size_t>(c.second), mark);
    want.insert(static_cast<size_t>(c.first), mark);
    EXPECT_EQ(Read(path), want);
    EXPECT_EQ(Read(path + ".bak"), bytes);  // the backup equals the original
    // Each hit is now right behind its mark.
    EXPECT_EQ(Read(path).substr(static_cast<size_t>(Pos(b)), 3 * unit),
              c.unicode ? Utf16(u"cat", false) : "cat");
    // A second call backs up again without touching the first backup.
    EXPECT_EQ(lines.ModifySourceTexts(1, u"", u"AB", false), 2);
    EXPECT_EQ(Read(path + ".bak"), bytes);
    EXPECT_EQ(Read(path + ".bak2"), want);
  }
}

TEST_F(MarkTest, RefusedUnlessTheHitIsThere) {
  // UTF-8 with a two-byte character before the hit: the byte position is
  // marked; a position counted in characters misses the hit and is refused.
  const std::string text =
      "\xEF\xBB\xBF"
      "caf\xC3\xA9 and the cat sat";
  const std::string path = AddText("u8.txt", text);
  const size_t at = text.find("cat");
  const int32_t good = AddLine(1, u"cat", static_cast<int32_t>(at), u"noun");
  EXPECT_EQ(lines.ModifySourceTexts(1, u"", u"AB", false), 1);
  std::string want = text;
  want.insert(at, "[noun tid=\"AB\"]");  // the category, blank, tid, =, the initials quoted: 13 characters
  EXPECT_EQ(Read(path), want);
  EXPECT_EQ(Pos(good), static_cast<int32_t>(at + 15));

  lines.Clear();
  const std::string path2 = AddText("u8b.txt", text);
  AddLine(2, u"cat", static_cast<int32_t>(at) - 1, u"noun");
  EXPECT_EQ(lines.ModifySourceTexts(1, u"", u"", false), 0);
  EXPECT_EQ(Read(path2), text);

  // Read-only, a symbolic link, an archive and a missing file: skipped.
  lines.Clear();
  const std::string ro = AddText("ro.txt", "the cat sat");
  std::filesystem::permissions(ro, std::filesystem::perms::owner_read);
  AddLine(3, u"cat", 4, u"noun");
  const std::string target = dir.Write("target.txt", "the cat sat");
  const std::string link = dir.File("link.txt");
  std::filesystem::create_symlink(target, link);
  holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 11, platform::FromUtf8(link), 0, 1, 0, 3));
  AddLine(4, u"cat", 4, u"noun");
  AddText("z.txt", std::string("PK\x03\x04the cat sat", 15));
  AddLine(5, u"cat", 8, u"noun");
  holder.files.Add(
      TConcordFilenameEntry::Create(&holder.files, 11, platform::FromUtf8(dir.File("gone.txt")), 0, 1, 0, 5));
  AddLine(6, u"cat", 4, u"noun");
  EXPECT_EQ(lines.ModifySourceTexts(1, u"", u"", false), 0);
  EXPECT_EQ(Read(ro), "the cat sat");
  EXPECT_EQ(Read(target), "the cat sat");
  EXPECT_FALSE(platform::FileExists(ro + ".bak"));
  EXPECT_FALSE(platform::FileExists(link + ".bak"));
  std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

TEST_F(MarkTest, JoiningTheWordsOfAHit) {
  holder.sws = {u"new york", u"cat"};
  const std::string text = "in New York and New York again";
  const std::string path = AddText("ny.txt", text);
  AddLine(1, u"New York", 3, {}, 0);
  AddLine(1, u"New York", 16, {}, 0);
  // No initials, not dated: joined, no mark, nothing counted.
  EXPECT_EQ(lines.ModifySourceTexts(2, u"_", u"", false), 0);
  EXPECT_EQ(Read(path), "in New_York and New_York again");
  EXPECT_EQ(Pos(1), 16);
  // With initials the mark follows the count of marks made.
  const std::string path2 = AddText("ny2.txt", text);
  lines.Clear();
  AddLine(2, u"New York", 3, {}, 0);
  AddLine(2, u"New York", 16, {}, 0);
  AddLine(2, u"cat", 0, {}, 1);  // a one-word search word is left alone
  EXPECT_EQ(lines.ModifySourceTexts(2, u"+", u"AB", false), 2);
  EXPECT_EQ(Read(path2), "in [AB0]New+York and [AB1]New+York again");
  EXPECT_EQ(Pos(1), 16 + 5 + 5);
  // Dated: a reference goes into the folder's log.
  const std::string path3 = AddText("ny3.txt", text);
  lines.Clear();
  AddLine(3, u"New York", 3, {}, 0);
  EXPECT_EQ(lines.ModifySourceTexts(2, u"_", u"CD", true), 1);
  const std::string log = Read(dir.File("corvantis_marks.log"));
  EXPECT_NE(log.find("New_York"), std::string::npos);
  EXPECT_NE(Read(path3).find("[CD "), std::string::npos);
  // Kind 0 is the framework's own marking, nothing here.
  EXPECT_EQ(lines.ModifySourceTexts(0, u"_", u"", false), 0);
  EXPECT_EQ(NowAsInteger().size(), 14u);
}

}  // namespace
}  // namespace cv
