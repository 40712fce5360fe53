/*
 * Tests of the key-word list's stream reading and writing, record layout, headings, p-value export
 * and cell display. Fixtures are laid out byte by byte with the Bytes writer: ListHead and RowTail
 * frame the rows, EmptyStatsStream supplies the trailing statistics part, and ReadList feeds the
 * result to a fresh list through a memory stream. Each case checks the list against values worked
 * out here. Tests that change the store's display settings read them first and put them back at
 * the end.
 */
#include "engine/wordlists/keyword_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/cvm/list_export.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/statistics.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/xlsx_cells.h"

namespace cv {
namespace {

// Calls RegisterSettingsBlock during this file's static initialisation; the value itself is never
// read.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// Little-endian byte writer for fixtures laid out by hand.
struct Bytes {
  std::string b;
  template <typename T>
  Bytes& put(T v) {
    // Copies the object bytes of v in host order, so these layouts match the little-endian stream
    // only on a little-endian machine.
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& u8(uint8_t v) { return put(v); }
  Bytes& i32(int32_t v) { return put(v); }
  Bytes& f32(float v) { return put(v); }
  // Fills padding and the blocks a fixture leaves unused.
  Bytes& zeros(size_t n) {
    b.append(n, '\0');
    return *this;
  }
  // The runtime's string form: count of units, then the units.
  Bytes& str(const std::u16string& s, bool unicode) {
    // The count is of code units, not bytes: Unicode writes two bytes per unit, otherwise only the
    // low byte of each unit. For example, u"the" takes 4 + 6 = 10 bytes in Unicode and 4 + 3 = 7
    // otherwise.
    i32(static_cast<int32_t>(s.size()));
    for (char16_t c : s) {
      if (unicode)
        put(static_cast<uint16_t>(c));
      else
        u8(static_cast<uint8_t>(c));
    }
    return *this;
  }
};

// The first part of every list stream and the result-list part, for rows
// without private data or joins.
void ListHead(Bytes& out, int32_t version, uint8_t list_type, int32_t rows, bool unicode) {
  // A fixed 4-byte signature, the version, the list-type byte and the row count, then zeroed
  // fields.
  out.i32(0x314C5643).i32(version).u8(list_type).i32(rows).i32(0).put<uint32_t>(0).i32(0).i32(0);
  out.zeros(104);  // sort settings
  // The text-format byte (1 for Unicode) and a zero byte; the row strings that follow must use the
  // same format.
  out.u8(unicode ? 1 : 0).u8(0);
}
// Two zero bytes close each row, since fixture rows carry no private data and no joins.
void RowTail(Bytes& out) { out.u8(0).u8(0); }

// The statistics list of the study texts, as its own unit writes it (empty).
std::string EmptyStatsStream() {
  // Saves a real empty statistics list, so the fixture's tail is exactly what that unit writes and
  // not a copy laid out by hand.
  TCVStatsList stats(nullptr, rt::TListKind{kFilenamesListType}, rt::TGridKind{kKWStatsGridKind});
  platform::MemoryStream m;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(stats.SaveToStream(m).ok());
  return std::string(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
}

bool ReadList(TKeyWordList& list, const std::string& bytes) {
  platform::MemoryStream m;
  m.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end; without the rewind the read would find no bytes.
  m.Seek(0);
  return list.ReadFromStream(m).ok();
}

struct FixtureRow {
  int32_t freq, ref_freq;
  float keyness;
  int32_t n_texts;
  float bic;
  float log_ratio;
  // Written only for versions 11 and later; older rows have no byte for it.
  uint8_t stored_negative;  // versions 11 and later
  const char16_t* word;
  const char16_t* prefix;
  const char16_t* suffix;
};

std::string KeywordListFixture(int32_t version, const std::vector<FixtureRow>& rows, bool unicode) {
  Bytes out;
  out.u8(0);  // spare byte
  ListHead(out, version, kKeyWordListType, static_cast<int32_t>(rows.size()), unicode);
  for (const FixtureRow& r : rows) {
    out.i32(r.freq).i32(r.ref_freq).f32(r.keyness);
    if (version <= 10) {
      out.str(r.word, unicode);
    } else {
      // Of the 44 numeric bytes, these are n_texts, BIC, stat_value_a (a marker value), log ratio,
      // the negative byte and 3 padding bytes.
      out.i32(r.n_texts).f32(r.bic).put<uint32_t>(0xA1).f32(r.log_ratio).u8(r.stored_negative).zeros(3);
      // ref_n_texts is written as n_texts + 1 so the test can tell the two fields apart; the two
      // markers go into stat_value_b and stat_value_c.
      out.i32(r.n_texts + 1).put<uint32_t>(0xB2).put<uint32_t>(0xC3);
      // The 4-byte slot of versions 11 to 22, filled with a marker that must show up in no field
      // after reading.
      if (version <= 22) out.put<uint32_t>(0xDEADBEEF);  // the ignored slot
      // Version 23 notes: a line count of 1, then the line, always in Unicode form.
      if (version >= 23) out.i32(1).str(u"a note", true);
      out.str(r.prefix, unicode).str(r.suffix, unicode).str(r.word, unicode);
    }
    RowTail(out);
  }
  // The statistics part follows the last row; the reader has to get through it for the read to
  // succeed.
  out.b += EmptyStatsStream();
  return out.b;
}

// Rows of every stored version read with the fields the layout holds; the
// negative flag comes from the keyness below version 22 and from the stored
// byte after.
TEST(KeyWordListStreamTest, RowsOfEveryVersionReadFromHandMadeLayouts) {
  // For "ship" the two sources disagree (keyness -0.5, stored byte 0), so its flag shows which
  // rule was used; "the" agrees under both rules.
  const std::vector<FixtureRow> rows = {
      {12, 3, 25.5f, 2, 7.25f, 1.5f, 0, u"whale", u"<b>", u"</b>"},
      {1, 40, -3.2f, 1, 2.0f, -2.75f, 1, u"the", u"", u""},
      {5, 5, -0.5f, 3, 0.0f, 0.0f, 0, u"ship", u"", u"'s"},
  };
  struct Case {
    int32_t version;
    bool unicode;
    bool has_affixes_and_extras;
    bool negative_from_keyness;
  } cases[] = {
      {10, false, false, true}, {10, true, false, true}, {15, true, true, true},
      {21, false, true, true},  {22, true, true, false}, {23, true, true, false},
  };
  // Each case reads into a fresh list. The text format is set first because the fixture strings
  // are written in that format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TKeyWordList list(nullptr);
    list.SetTextFormat(c.unicode ? rt::kTextFormatUnicode : 1);
    ASSERT_TRUE(ReadList(list, KeywordListFixture(c.version, rows, c.unicode)));
    ASSERT_EQ(list.EntryCount(), 3);
    // Rows come back in alphabetical order; each is found by its word.
    for (int32_t i = 0; i < 3; ++i) {
      const FixtureRow& want = rows[static_cast<size_t>(i)];
      // Find_Word is used because reading reorders the rows alphabetically, so a row's index
      // cannot be relied on.
      const TKeyWordEntry* r = list.Row(list.Find_Word(want.word));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->data.rec.freq, want.freq);
      EXPECT_EQ(r->data.rec.ref_freq, want.ref_freq);
      EXPECT_EQ(r->data.rec.keyness, want.keyness);
      EXPECT_EQ(r->data.word, want.word);
      // For "ship", versions up to 21 expect negative (keyness below zero) and versions 22 and 23
      // expect not negative (stored 0).
      const bool want_negative = c.negative_from_keyness ? want.keyness < 0 : want.stored_negative != 0;
      EXPECT_EQ(r->data.rec.negative != 0, want_negative) << i;
      if (c.has_affixes_and_extras) {
        EXPECT_EQ(r->data.prefix, want.prefix);
        EXPECT_EQ(r->data.suffix, want.suffix);
        EXPECT_EQ(r->data.rec.n_texts, want.n_texts);
        // The fixture wrote n_texts + 1; for "whale" that is 3.
        EXPECT_EQ(r->data.rec.ref_n_texts, want.n_texts + 1);
        EXPECT_EQ(r->data.rec.BIC, want.bic);
        EXPECT_EQ(r->data.rec.log_ratio, want.log_ratio);
        EXPECT_EQ(r->data.rec.stat_value_a, 0xA1u);
        EXPECT_EQ(r->data.rec.stat_value_c, 0xC3u);
      } else {
        EXPECT_EQ(r->data.prefix, u"");
        EXPECT_EQ(r->data.suffix, u"");
        EXPECT_EQ(r->data.rec.n_texts, 0);
        EXPECT_EQ(r->data.rec.BIC, 0.0f);
      }
      // Only version 23 streams carry notes; each fixture row has one note.
      EXPECT_EQ(r->data.notes.Count(), c.version >= 23 ? 1 : 0);
    }
    // Scores present only where some row has them; texts missing when no row has any.
    EXPECT_EQ(list.has_BIC_Scores, c.has_affixes_and_extras);
    EXPECT_EQ(list.has_LOGR_scores, c.has_affixes_and_extras);
    EXPECT_EQ(list.StoredListInfo.Has(rt::slSomeDataFieldsMissing), !c.has_affixes_and_extras);
    EXPECT_EQ(list.StoredListInfo.Has(rt::slHasAffixes), c.has_affixes_and_extras);
    // Frequencies 12, 1 and 5 give the lowest seen as 1 ("the") and the highest as 12 ("whale").
    EXPECT_EQ(list.LowestFreqSeen, 1);
    EXPECT_EQ(list.HighestFreqSeen, 12);
    // Columns 7 and 9 stand aside for lists without the scores.
    EXPECT_EQ(list.NumericalData(7, list.Find_Word(u"whale")).shown,
              c.has_affixes_and_extras ? 7.25f : kKWNotApplicable);
    EXPECT_EQ(list.NumericalData(9, list.Find_Word(u"the")).shown,
              c.has_affixes_and_extras ? -2.75f : kKWNotApplicable);
  }
}

// n_texts and ref_n_texts come from the counts (freq 50 gives 50 % 3 + 1 = 3; ref 2 gives 2 % 5 +
// 1 = 3). The stat values are fixed, so a round trip can compare them bit for bit.
TKeywordRowData MakeRow(int32_t freq, int32_t ref, float keyness, float bic, float lr, const char16_t* w) {
  TKeywordRowData d;
  d.rec.freq = freq;
  d.rec.ref_freq = ref;
  d.rec.keyness = keyness;
  d.rec.BIC = bic;
  d.rec.log_ratio = lr;
  d.rec.n_texts = freq % 3 + 1;
  d.rec.ref_n_texts = ref % 5 + 1;
  d.rec.negative = keyness < 0;
  d.rec.stat_value_a = 0x12345678;
  d.rec.stat_value_b = 0x9ABCDEF0;
  d.rec.stat_value_c = 7;
  d.word = w;
  return d;
}

// Rows are matched by word rather than by index, because reading sorts them.
void ExpectSameRows(const TKeyWordList& a, const TKeyWordList& b) {
  ASSERT_EQ(a.EntryCount(), b.EntryCount());
  for (int32_t i = 0; i < a.EntryCount(); ++i) {
    const TKeywordRowData& x = a.Row(i)->data;
    int32_t found = -1;
    for (int32_t j = 0; j < b.EntryCount(); ++j)
      if (b.Row(j)->data.word == x.word) found = j;
    ASSERT_GE(found, 0) << i;
    const TKeywordRowData& y = b.Row(found)->data;
    // memcmp over the 44 stored numeric bytes compares the subnormal and infinite floats bit for
    // bit, which float == would not do for every value. The reference slots after those bytes are
    // left out.
    EXPECT_EQ(std::memcmp(&x.rec, &y.rec, kKeywordNumericBytes), 0) << i;
    EXPECT_EQ(x.word, y.word);
    EXPECT_EQ(x.prefix, y.prefix);
    EXPECT_EQ(x.suffix, y.suffix);
    EXPECT_EQ(x.notes.lines, y.notes.lines);
  }
}

// A saved list reads back bit for bit (odd floats included) in both text
// formats, with its statistics list; every cut of the stream is refused
// without a crash.
TEST(KeyWordListStreamTest, RoundTripIsExactAndEveryTruncationIsRefused) {
  // The same list is checked in both text formats, because every string is stored according to the
  // format.
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    TKeyWordList list(nullptr);
    list.SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
    list.Add(TKeyWordEntry::Create(&list, MakeRow(50, 2, 101.25f, 93.5f, 3.0f, u"harpoon")));
    // A subnormal BIC and a log ratio of negative infinity must come back exactly.
    TKeywordRowData odd = MakeRow(3, 300, -47.0f, -1e-40f, -std::numeric_limits<float>::infinity(), u"and");
    odd.prefix = u"<i>";
    odd.suffix = u"</i>";
    odd.notes.Add(u"first note");
    // An empty note line must keep its place in the notes.
    odd.notes.Add(u"");
    list.Add(TKeyWordEntry::Create(&list, std::move(odd)));
    list.Add(TKeyWordEntry::Create(
        &list, MakeRow(9, 0, 12.0f, 0.1f, 7.125f, unicode ? u"Ahab\u00e9\u4e2d" : u"Ahab")));
    TOne_text_stats_rec t;
    t.running_words = 12345;
    t.file_name = u"/texts/moby.txt";
    // One statistics entry, so the statistics part of the stream is not empty.
    list.fKWStats->Add(TCVBaseStatsEntry::Create(t, list.fKWStats.get(), false));

    platform::MemoryStream m;
    ASSERT_TRUE(list.SaveToStream(m).ok());
    // Saving raises the list version to 23.
    EXPECT_EQ(list.GetVersionNumber(), kKeyWordStreamVersion);
    const std::string bytes(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
    EXPECT_EQ(bytes[0], '\0');  // the spare byte

    TKeyWordList back(nullptr);
    back.SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
    ASSERT_TRUE(ReadList(back, bytes));
    ExpectSameRows(list, back);
    ASSERT_EQ(back.fKWStats->EntryCount(), 1);
    EXPECT_EQ(back.fKWStats->Row(0)->fdata.running_words, 12345);
    EXPECT_EQ(back.fKWStats->ListType(), kFilenamesListType);
    EXPECT_EQ(back.fKWStats->GridKind(), kKWStatsGridKind);
    EXPECT_TRUE(back.Row(back.Find_Word(u"and"))->data.rec.negative);

    // Every prefix of the stream, from empty up to one byte short, must be refused. A fresh list
    // for each cut keeps state from carrying between reads.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      TKeyWordList partial(nullptr);
      partial.SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
      EXPECT_FALSE(ReadList(partial, bytes.substr(0, cut))) << cut;
    }
  }
}

// An empty list reads with the some-data-fields-missing mark.
TEST(KeyWordListStreamTest, EmptyListReadsAsMissingTextCounts) {
  // Saved with no rows: reading it back sets the missing-fields mark and clears the BIC flag,
  // since no row has these values.
  TKeyWordList list(nullptr);
  platform::MemoryStream m;
  ASSERT_TRUE(list.SaveToStream(m).ok());
  TKeyWordList back(nullptr);
  m.Seek(0);
  ASSERT_TRUE(back.ReadFromStream(m).ok());
  EXPECT_EQ(back.EntryCount(), 0);
  EXPECT_TRUE(back.StoredListInfo.Has(rt::slSomeDataFieldsMissing));
  EXPECT_FALSE(back.has_BIC_Scores);
}

// The record callers read: fixed offsets, and rows past the end give nothing.
TEST(KeyWordListTest, RecordAndWordLookUps) {
  TKeyWordList list(nullptr);
  list.Add(TKeyWordEntry::Create(&list, MakeRow(11, 4, 8.5f, 1.0f, 1.0f, u"sea")));
  const TKeyword_entry_rec rec = list.KeywordData(0);
  // Reading raw bytes at offsets 0, 4 and 8 checks the packed layout as callers see it, not only
  // the field names.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&rec);
  int32_t f = 0, rf = 0;
  float k = 0;
  std::memcpy(&f, raw + 0, 4);
  std::memcpy(&rf, raw + 4, 4);
  std::memcpy(&k, raw + 8, 4);
  EXPECT_EQ(f, 11);
  EXPECT_EQ(rf, 4);
  EXPECT_EQ(k, 8.5f);
  EXPECT_EQ(list.GetKeyWordAsString(0), u"sea");
  // Indexes 1 and -1 are both out of range for a one-row list, so both give an empty string.
  EXPECT_EQ(list.GetKeyWordAsString(1), u"");
  EXPECT_EQ(list.GetKeyWordAsString(-1), u"");
  EXPECT_EQ(list.KeywordData(1).freq, 0);
  EXPECT_EQ(list.Row(0)->GetAWordAsString(0, 128 + 5), u"4");
  EXPECT_EQ(list.KWSAsStringList(), std::vector<std::u16string>{u"sea"});
}

// Every column stands under its own heading: the value under "BIC",
// "Keyness", "Log ratio" and "P" is the row's, and the set column is the
// last standard one (the p value is a number, not a set).
TEST(KeyWordListTest, HeadingsNameTheirColumns) {
  TKeyWordList list(nullptr);
  list.Add(TKeyWordEntry::Create(&list, MakeRow(11, 4, 8.5f, 2.25f, 1.75f, u"sea")));
  const rt::TGridHeaderList& h = list.GridHeadings();
  // 13 headings, one for each true column 0 to 12. Other columns are found by caption, so only the
  // Set column's position is checked directly.
  ASSERT_EQ(h.Count(), 13);
  auto column = [&](const std::u16string& caption) {
    for (int32_t c = 0; c < h.Count(); ++c)
      if (h.GetDatum(c).caption == caption) return c;
    return -1;
  };
  const struct {
    const char16_t* caption;
    double value;
  } cases[] = {{u"Freq.", 11},    {u"RC. Freq.", 4},    {u"BIC", 2.25},
               {u"Keyness", 8.5}, {u"Log ratio", 1.75}, {u"P", rt::PValueOfKeyness(8.5)}};
  for (const auto& c : cases) {
    const int32_t col = column(c.caption);
    ASSERT_GE(col, 0) << platform::ToUtf8(c.caption);
    // The tolerance is absolute plus relative, so both the small p and the large keyness compare
    // fairly.
    EXPECT_NEAR(list.NumericalData(col, 0).shown, c.value, 1e-6 + 1e-6 * std::fabs(c.value))
        << platform::ToUtf8(c.caption);
    EXPECT_FALSE(h.IsASetColumn(col)) << platform::ToUtf8(c.caption);
  }
  EXPECT_EQ(column(u"Set"), 12);
  EXPECT_TRUE(h.IsASetColumn(12));
}

// The p column in every export format: each row's p as a number that reads
// back within 0.5% of erfc(sqrt(keyness / 2)) computed here, however small
// (a p of 1e-45 is still not "0.00"); the text shows the p as written here,
// and each spreadsheet cell takes the number format of its value.
TEST(KeyWordListTest, PValuesExportReadably) {
  TKeyWordList list(nullptr);
  // These keyness values give p values from about 0.11 down to about 1e-198, well below the float
  // range, so the exports must handle doubles.
  const float keyness[] = {2.5f, 9.0f, 20.0f, 60.0f, 210.0f, 900.0f, 12.0f, 8.0f};
  const char16_t* words[] = {u"ark", u"boat", u"cubit", u"dove", u"east", u"flood", u"gopher", u"hail"};
  // erfc(sqrt(keyness / 2)) as text, worked out separately.
  const char16_t* texts[] = {u"0.1138",   u"0.0027",    u"7.74E-06", u"9.49E-15",
                             u"1.37E-47", u"9.81E-198", u"5.32E-04", u"0.0047"};
  for (size_t i = 0; i < std::size(keyness); ++i)
    list.Add(TKeyWordEntry::Create(
        &list, MakeRow(40 - static_cast<int32_t>(i), 3, keyness[i], 1.0f, 1.0f, words[i])));
  std::vector<double> want;
  // The expected p values are worked out in double, independently of the list.
  for (float k : keyness) want.push_back(std::erfc(std::sqrt(static_cast<double>(k) / 2.0)));
  // Accepts a value within 0.5 % of the expected one.
  auto near = [](double got, double expected) { return std::fabs(got - expected) <= 0.005 * expected; };
  // The process id keeps parallel runs out of each other's directories.
  const std::string dir = ::testing::TempDir() + "kw_p_" + std::to_string(getpid());
  ASSERT_TRUE(platform::ForceDirectories(dir));
  TListExporter e(list, TListExportChoices{});
  // Text: the cell under "P" on each word's line.
  std::u16string text;
  ASSERT_TRUE(e.ListAsTXT(text));
  std::vector<std::vector<std::u16string>> lines;
  // Splits the text export into CRLF lines and tab-separated cells.
  for (size_t a = 0; a < text.size();) {
    size_t b = text.find(u"\r\n", a);
    if (b == std::u16string::npos) b = text.size();
    std::vector<std::u16string> cells;
    for (size_t c = a;;) {
      const size_t t = text.find(u'\t', c);
      // A tab past the line end belongs to a later line, so this cell ends at the line end.
      if (t == std::u16string::npos || t > b) {
        cells.push_back(text.substr(c, b - c));
        break;
      }
      cells.push_back(text.substr(c, t - c));
      c = t + 1;
    }
    lines.push_back(cells);
    // Skips the CRLF; after the last line b is the text size, so a moves past the end and the loop
    // stops.
    a = b + 2;
  }
  int32_t p_col = -1;
  // The P column is found from whichever line holds the heading "P".
  for (const auto& l : lines)
    for (size_t c = 0; c < l.size() && p_col < 0; ++c)
      if (l[c] == u"P") p_col = static_cast<int32_t>(c);
  ASSERT_GE(p_col, 0);
  for (size_t i = 0; i < std::size(words); ++i) {
    bool seen = false;
    for (const auto& l : lines) {
      // Skips lines that do not hold this word or are too short to reach the P cell.
      if (std::find(l.begin(), l.end(), std::u16string(words[i])) == l.end() ||
          static_cast<int32_t>(l.size()) <= p_col)
        continue;
      seen = true;
      const std::string cell = platform::ToUtf8(l[static_cast<size_t>(p_col)]);
      EXPECT_TRUE(near(std::strtod(cell.c_str(), nullptr), want[i])) << cell << " for p " << want[i];
      // The text must match exactly, and the same cell must also parse to within 0.5 % of the
      // expected value.
      EXPECT_EQ(l[static_cast<size_t>(p_col)], std::u16string(texts[i]));
    }
    EXPECT_TRUE(seen) << platform::ToUtf8(words[i]);
  }
  // XML, RTF and the spreadsheet: every p appears as a number that reads back.
  auto numbers_in = [](const std::string& s, const char* open, const char* close) {
    std::vector<double> out;
    for (size_t a = s.find(open); a != std::string::npos; a = s.find(open, a + 1)) {
      const size_t from = a + std::strlen(open);
      const size_t to = s.find(close, from);
      if (to == std::string::npos) break;
      char* end = nullptr;
      const std::string v = s.substr(from, to - from);
      const double d = std::strtod(v.c_str(), &end);
      if (end && end != v.c_str()) out.push_back(d);
    }
    return out;
  };
  const std::string xml = e.ListAsXML();
  std::string rtf;
  ASSERT_TRUE(e.ListAsRTF(rtf));
  const std::string xlsx = dir + "/p.xlsx";
  ASSERT_TRUE(e.SaveListAsExcel(platform::FromUtf8(xlsx)));
  std::string sheet;
  {
    auto zip = platform::ZipArchive::Open(xlsx, platform::ZipArchive::Mode::Read);
    ASSERT_TRUE(zip);
    std::vector<uint8_t> bytes;
    // The 1 << 26 argument caps the extracted worksheet size.
    ASSERT_TRUE(zip->Extract(zip->FindEntry("xl/worksheets/sheet1.xml"), 1 << 26, bytes));
    sheet.assign(bytes.begin(), bytes.end());
  }
  const struct {
    const char* format;
    std::vector<double> numbers;
  } formats[] = {{"xml", numbers_in(xml, "<Col_11_P>\"", "\"<")},
                 {"rtf", numbers_in(rtf, "\\cf1 ", "\\tab")},
                 {"xlsx", numbers_in(sheet, "<v>", "</v>")}};
  // These checks only require each p to appear somewhere in each format; the per-row cell is
  // checked in the workbook below.
  for (const auto& f : formats)
    for (double p : want)
      EXPECT_TRUE(std::any_of(f.numbers.begin(), f.numbers.end(), [&](double v) { return near(v, p); }))
          << f.format << ": no cell reads " << p;
  // Each word's p cell in the workbook, through its style.
  const cv_test::XlsxCells cells(xlsx);
  // The p cell of each word's row is the heading's column combined with that word's row on sheet
  // 1.
  const std::string p_heading = cells.RefOfText(1, "P");
  ASSERT_FALSE(p_heading.empty());
  for (size_t i = 0; i < std::size(words); ++i) {
    const std::string at = cells.RefOfText(1, platform::ToUtf8(words[i]));
    ASSERT_FALSE(at.empty()) << platform::ToUtf8(words[i]);
    const std::string cell =
        cv_test::XlsxCells::ColumnOf(p_heading) + std::to_string(cv_test::XlsxCells::RowOf(at));
    // For example p 0.1138 takes "0.0000", and 5.32E-04 is below 0.001 and takes "0.00E+00".
    EXPECT_EQ(cells.NumberFormat(1, cell), want[i] >= 0.001 ? "0.0000" : "0.00E+00") << "p " << want[i];
  }
  std::filesystem::remove_all(dir);
}

// Cells of a head word with its lemma forms: the texts column stands only
// when the texts of the forms are known (lemmatisation state 3, a list not
// lemmatised, or texts checked), and no negative mark; other rows keep
// theirs. Percentages take the store's colour of their rounded value.
TEST(KeyWordListTest, HeadWordCellsAndPercentageColours) {
  // These are store-wide settings, so they are read here and restored at the end of the test.
  const uint8_t display = GetDisplayWordsPerMillion();
  const uint8_t colour_them = GetShouldColourPercentages();
  int32_t kept_colours[4];
  GetPercentColourRanges(kept_colours);
  SetDisplayWordsPerMillion(2);
  ASSERT_EQ(GetDisplayWordsPerMillion(), 2);
  // Four distinct colours, so each percentage range can be identified by its result.
  const int32_t colours[4] = {0x000011, 0x000022, 0x000033, 0x000044};
  SetPercentColourRanges(colours);
  SetShouldColourPercentages(1);
  TKeyWordList list(nullptr);
  list.KWSettings.study_tokens = 400;
  list.KWSettings.ref_tokens = 2000;
  list.Add(TKeyWordEntry::Create(&list, MakeRow(300, 20, -8.5f, 1.0f, 1.0f, u"go")));  // 75 %, negative
  list.Add(TKeyWordEntry::Create(&list, MakeRow(40, 2, 3.0f, 1.0f, 1.0f, u"went")));   // joined to "go"
  list.Add(TKeyWordEntry::Create(&list, MakeRow(140, 1, -4.0f, 1.0f, 1.0f, u"sea")));  // 35 %, negative
  // Joins row 1 ("went") to row 0 ("go"), making "go" a head word with a lemma form; "sea" stays a
  // plain row at index 2.
  ASSERT_TRUE(list.Join(0, 1, false));
  // Read after the join: this is what column 4 must show whenever the texts are shown.
  const int32_t go_texts = list.Row(0)->data.rec.n_texts;
  const struct {
    bool lemmatised, texts_checked;
    uint8_t busy;
    bool texts_shown;
  } cases[] = {
      {true, false, 0, false}, {true, false, 3, true}, {true, true, 0, true}, {false, false, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lemmatised << c.texts_checked << int(c.busy));
    list.StoredListInfo.Set(rt::slIsLemmatised, c.lemmatised);
    list.StoredListInfo.Set(rt::slTextsChecked, c.texts_checked);
    list.SetListBusy(c.busy);
    // DrawgridDataRec takes the row by reference and may change it, so each case starts from a
    // fresh 0.
    int32_t row = 0;
    const rt::TDrawGridDataRec texts = list.DrawgridDataRec(4, row, list.GridKind());
    EXPECT_TRUE(texts.is_numeric);
    EXPECT_EQ(texts.number.shown, c.texts_shown ? static_cast<float>(go_texts) : kKWNotApplicable);
  }
  list.SetListBusy(0);
  int32_t head = 0, plain = 2;
  // "go" has keyness -8.5 but, as a head word, shows no negative mark; plain "sea" (-4.0) does.
  EXPECT_EQ(list.DrawgridDataRec(2, head, list.GridKind()).number.unit, u"")
      << "no negative mark on a head word";
  EXPECT_EQ(list.DrawgridDataRec(2, plain, list.GridKind()).number.unit.substr(0, 1), u"-");
  // 300 of 400 is 75 % (68-85), 140 of 400 is 35 % (34-67), 20 of 2000 is 1 % (0-33).
  EXPECT_EQ(list.DrawgridDataRec(3, head, list.GridKind()).colour, 0x000033u);
  EXPECT_EQ(list.DrawgridDataRec(3, plain, list.GridKind()).colour, 0x000022u);
  // Column 6 is the reference percentage: 20 of 2000 tokens is 1 %, which falls in the first
  // range.
  EXPECT_EQ(list.DrawgridDataRec(6, head, list.GridKind()).colour, 0x000011u);
  EXPECT_EQ(list.DrawgridDataRec(2, head, list.GridKind()).colour, 0u) << "not a percentage";
  SetShouldColourPercentages(0);
  // A list with no holder takes the settings an export hands it.
  list.TakeOwnSettings(THolderRunSettings::FromStore(0));
  EXPECT_EQ(list.DrawgridDataRec(3, head, list.GridKind()).colour, 0u);
  SetPercentColourRanges(kept_colours);
  SetShouldColourPercentages(colour_them);
  SetDisplayWordsPerMillion(display);
}

// Percent columns against hand-computed values; a total of 0 stands aside.
TEST(KeyWordListTest, PercentColumnsOfStudyAndReferenceTokens) {
  TKeyWordList list(nullptr);
  list.Add(TKeyWordEntry::Create(&list, MakeRow(5, 20, 8.5f, 1.0f, 1.0f, u"sea")));
  // The display mode is read, not set, so each expectation follows it: 5 of 1000 tokens shows 0.5,
  // 5.0 or 5000.
  const uint8_t display = GetDisplayWordsPerMillion();
  list.KWSettings.study_tokens = 1000;
  list.KWSettings.ref_tokens = 0;
  const float col3 = list.NumericalData(3, 0).shown;
  if (display == 4)
    EXPECT_NEAR(col3, 5000.0f, 1e-3);
  else if (display == 3)
    EXPECT_NEAR(col3, 5.0f, 1e-4);
  else
    EXPECT_NEAR(col3, 0.5f, 1e-5);
  // A reference total of 0 gives no percentage, so column 6 stands aside.
  EXPECT_EQ(list.NumericalData(6, 0).shown, kKWNotApplicable);
  list.KWSettings.use_text_dispersion = 1;
  list.KWSettings.study_texts = 4;
  // With text dispersion, column 3 becomes 100 × n_texts / study texts: freq 5 gives n_texts 3, so
  // 75.
  EXPECT_NEAR(list.NumericalData(3, 0).shown, 100.0f * list.Row(0)->data.rec.n_texts / 4, 1e-4);
}

// Sorting by each numeric kind agrees with a stable sort done here.
TEST(KeyWordListTest, SortsAgreeWithAReferenceSort) {
  const std::vector<TKeywordRowData> rows = {
      MakeRow(5, 20, 8.5f, 3.0f, 1.0f, u"sea"),    MakeRow(9, 1, 40.0f, 30.0f, 4.0f, u"whale"),
      MakeRow(2, 90, -15.0f, 9.0f, -3.0f, u"the"), MakeRow(7, 7, 0.5f, -1.0f, 0.2f, u"boat"),
      MakeRow(1, 3, 2.0f, 0.5f, 2.5f, u"oar"),
  };
  struct Case {
    int32_t column;
    // Column 7's key gives negative rows -|BIC|, so "the" (BIC 9, negative) sorts as -9, below the
    // positive rows.
    std::function<double(const TKeywordRowData&)> key;
  } cases[] = {
      {2, [](const TKeywordRowData& d) { return d.rec.freq; }},
      {5, [](const TKeywordRowData& d) { return d.rec.ref_freq; }},
      {8, [](const TKeywordRowData& d) { return d.rec.keyness; }},
      {9, [](const TKeywordRowData& d) { return d.rec.log_ratio; }},
      {4, [](const TKeywordRowData& d) { return d.rec.n_texts; }},
      {7, [](const TKeywordRowData& d) { return d.rec.negative ? -std::fabs(d.rec.BIC) : d.rec.BIC; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TKeyWordList list(nullptr);
    for (const TKeywordRowData& r : rows) list.Add(TKeyWordEntry::Create(&list, r));
    // Clearing the sort settings first keeps earlier sort levels from affecting this column's
    // order.
    list.SetSortSettingsToDefault(true);
    ASSERT_TRUE(list.Set1Sort(0, c.column, 0));
    list.SortThem(0, list.EntryCount() - 1);
    std::vector<TKeywordRowData> want = rows;
    std::stable_sort(want.begin(), want.end(),
                     [&](const TKeywordRowData& a, const TKeywordRowData& b) { return c.key(a) < c.key(b); });
    // The reference sort is ascending; it is reversed when the list's first sort level is
    // descending.
    if (!list.GetSortAscending(0)) std::reverse(want.begin(), want.end());
    for (int32_t i = 0; i < list.EntryCount(); ++i)
      EXPECT_EQ(list.Row(i)->data.word, want[static_cast<size_t>(i)].word) << i;
  }
  EXPECT_EQ(KeyWordSortKindName(8), u"BIC score");
  // 16 is one past the last sort kind (0 to 15), so it has no name.
  EXPECT_EQ(KeyWordSortKindName(16), u"");
}

}  // namespace
}  // namespace cv
