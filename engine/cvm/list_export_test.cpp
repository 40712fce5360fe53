#include "engine/cvm/list_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/process_state.h"
#include "tests/support/test_env.h"
#include "tests/support/xlsx_cells.h"

namespace cv {
namespace {

using rt::TCVBaseDataClass;

std::u16string Num16(int n) { return platform::FromUtf8(std::to_string(n)); }

class WordRow : public TCVBaseListObject {
 public:
  WordRow(TCVBaseDataClass* list, TCVBaseHolder* holder) : TCVBaseListObject(list, holder) {}
  std::u16string MainWordOnly() const override { return word; }
  int32_t MainWordFrequency() const override { return freq; }
  std::u16string GetAWordAsString(int32_t, int32_t col) override { return col == 1 ? word : u""; }
  bool ReadFromStream(platform::Stream&) override { return true; }  // never saved here
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string word;
  int32_t freq = 0;
};

// A word list: N, Word, Freq. and a hidden percentage column.
class Words : public TCVEldestSister {
 public:
  explicit Words(TCVBaseHolder* h)
      : TCVEldestSister(h, rt::MakeRowOf<WordRow>, {TGridKind{0}, TListKind{0}, TListSignature{7}}) {
    auto head = [](const char16_t* caption, int32_t col, rt::THeadingKind kind, bool visible) {
      rt::TGridHeading g;
      g.caption = caption;
      g.true_col = col;
      g.kind = kind;
      g.visible = visible;
      g.width = col == 1 ? 117 : 54;
      return g;
    };
    rt::TGridHeaderList hl;
    hl.Add(head(u"N", 0, rt::hkNumber, true));
    hl.Add(head(u"Word", 1, rt::hkText, true));
    hl.Add(head(u"Freq.", 2, rt::hkNumber, true));
    hl.Add(head(u"No. of %", 3, rt::hkPercent, false));
    SetGridHeadings(hl);
    SetTextFormat(rt::kTextFormatUnicode);
  }
  int32_t AddWord(const std::u16string& w, int32_t f) {
    auto r = std::make_unique<WordRow>(this, Patrao);
    r->word = w;
    r->freq = f;
    return Add(std::move(r));
  }
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t col, int32_t row) override {
    rt::TNumberDisplayAndSinglesRec n;
    auto* r = static_cast<WordRow*>(Get(row));
    if (col == 0) n.value = n.shown = static_cast<float>(row + 1);
    if (col == 2) n.value = n.shown = static_cast<float>(r->freq);
    if (col == 3) {
      // A percentage: the raw value is the count, the value shown its share.
      n.kind = 2;
      n.value = static_cast<float>(r->freq);
      n.shown = static_cast<float>(r->freq) / 4;
    }
    return n;
  }
};

// The columns a concordance starts with; the cells of the fake below come
// from its rows.
const rt::TColumnTable& ConcordanceColumns() {
  static const rt::TColumnTable table = {
      {u"N", rt::hkNumber},           {u"Concordance", rt::hkText},   {u"Set", rt::hkSet},
      {u"Tag", rt::hkText},           {u"Word #", rt::hkNumber},      {u"Sent. #", rt::hkNumber},
      {u"Sent. Pos.", rt::hkPercent}, {u"Para. #", rt::hkNumber},     {u"Para. Pos.", rt::hkPercent},
      {u"Head. #", rt::hkNumber},     {u"Head. Pos.", rt::hkPercent}, {u"Sect. #", rt::hkNumber},
      {u"Sect. Pos.", rt::hkPercent}, {u"File", rt::hkText},          {u"Date", rt::hkText},
      {u"%", rt::hkPercent}};
  return table;
}

// A concordance whose cells come from the list itself: N and the line.
class LinesWithoutDates : public TCVEldestSister, public TExportCellSource {
 public:
  explicit LinesWithoutDates(TCVBaseHolder* h)
      : TCVEldestSister(h, rt::MakeRowOf<WordRow>, {TGridKind{0}, TListKind{10}, TListSignature{7}}) {
    SetColumns(ConcordanceColumns());
    SetTextFormat(rt::kTextFormatUnicode);
  }
  struct Line {
    std::u16string text;
    int32_t pos, len;
  };
  std::vector<Line> lines;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  uint8_t second_kind = gckText;
  void AddLine(const std::u16string& t, int32_t pos, int32_t len) {
    lines.push_back({t, pos, len});
    auto r = std::make_unique<WordRow>(this, Patrao);
    r->word = t;
    Add(std::move(r));
  }
  bool ExportCells(int32_t row, int32_t list_row, bool, TGridDataArrayRec& out) override {
    TGrid_data_rec n, line;
    n.col = 0;
    n.column_kind = 0;
    line.col = 1;
    line.column_kind = kConcLineColumnKind;
    if (row == 0) {
      n.text = u"N";
      line.text = u"Concordance";
    } else {
      n.content_kind = gckNumber;
      n.number.value = n.number.shown = static_cast<float>(row);
      const Line& l = lines[static_cast<size_t>(list_row)];
      line.content_kind = second_kind;
      line.text = l.text;
      line.sw_pos = l.pos;
      line.sw_len = l.len;
      line.pairs = pairs;
    }
    out.cells = {n, line};
    return true;
  }
  int32_t totals = 0;
  int32_t ColumnTotalRows() override { return totals; }
  std::u16string ColumnTotalLabel(int32_t b) override { return u"Total " + std::u16string(1, u'0' + b); }
  double ColumnTotal(int32_t b, int32_t col) override { return b * 1000 + col + 0.25; }
};

// The same with the date headers of a timeline.
class Lines : public LinesWithoutDates, public rt::TTimelineData {
 public:
  using LinesWithoutDates::LinesWithoutDates;
  std::vector<std::u16string> TimeLineDataDateHeaders() override { return {u"2001", u"2002"}; }
  std::vector<uint8_t> GetTimelineSettings() override { return {}; }
  void SetTimelineFocussedSegment(int32_t) override {}
};

class ListExportTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-export");
    dir_ = folder_->path();
    words_.AddWord(u"the", 10);
    words_.AddWord(u"went", 5);
    words_.AddWord(u"go", 7);
    words_.AddWord(u"goes", 2);
    ASSERT_TRUE(words_.Join(2, 3, false));
    words_.DeleteOne(1, true);
  }
  void TearDown() override { folder_.reset(); }
  std::u16string Path(const char* name) const { return platform::FromUtf8(dir_ + "/" + name); }
  static std::string Read(const std::u16string& p) {
    std::string s;
    platform::ReadWholeFile(platform::ToUtf8(p), s);
    return s;
  }
  // Runs xmllint on a file: its exit status, and what it printed.
  static int XmlLint(const std::string& args, std::string* out = nullptr) {
    FILE* f = popen(("xmllint " + args + " 2>&1").c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const int st = pclose(f);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Every text of a workbook's sheets, wherever the writer keeps it.
  static std::string SheetTexts(const std::u16string& xlsx) {
    std::string all;
    all += ZipMember(xlsx, "xl/sharedStrings.xml");
    for (int k = 1; k <= 6; ++k) all += ZipMember(xlsx, "xl/worksheets/sheet" + std::to_string(k) + ".xml");
    return all;
  }
  static std::string ZipMember(const std::u16string& xlsx, const std::string& name) {
    auto zip = platform::ZipArchive::Open(platform::ToUtf8(xlsx), platform::ZipArchive::Mode::Read);
    if (!zip) return "<no zip>";
    std::vector<uint8_t> bytes;
    const int64_t i = zip->FindEntry(name);
    if (i < 0 || !zip->Extract(i, 1 << 24, bytes)) return "<no " + name + ">";
    return std::string(bytes.begin(), bytes.end());
  }
  static bool Has(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
  }

  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
  rt::TCVBaseHolder holder_;
  Words words_{&holder_};
};

TEST(HeadingToXMLNameTest, NamesAreValidXMLNames) {
  const struct {
    const char16_t* heading;
    int32_t n;
    const char16_t* name;
  } cases[] = {
      {u"No. of %", 0, u"No_of_Percent"},
      {u"Freq.", 3, u"Col_3_Freq"},
      {u"Corvantis Tools", 0, u"Corvantis_Tools"},
      {u"# texts", 2, u"Col_2_Num_texts"},
      {u"1st (a/b)", 0, u"_1st_a_b"},
      {u"", 0, u"_"},
      {u"W\u00f6rt\u4e2d", 1, u"Col_1_W\u00f6rt\u4e2d"},
      {u"a\x18<b>\x19", 0, u"a_b_"},
      {u"-x", 0, u"_-x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HeadingToXMLName(c.heading, c.n), c.name) << platform::ToUtf8(c.heading);
}

TEST_F(ListExportTest, TextGoldenWithDeletedLemmaAndHiddenColumn) {
  TListExportChoices ch;
  ch.ExportIncludeDeleted = true;
  TListExporter e(words_, ch);
  std::u16string text;
  ASSERT_TRUE(e.ListAsTXT(text));
  EXPECT_EQ(text,
            u"N\tWord\tFreq.\t\r\n"
            u"1\tthe\t10\t\r\n"
            u"2\twent\t5\t<deleted>\r\n"
            u"3\tgo\t7\t<goes>\r\n");
  ASSERT_TRUE(e.SaveListAsTXT(Path("list.txt")));
  const std::string bytes = Read(Path("list.txt"));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEN\0", 4));
  EXPECT_EQ(bytes.size(), 2 + text.size() * 2);

  // Without deleted rows, and with everything: the hidden column in angle brackets.
  ch.ExportIncludeDeleted = false;
  ch.ExportEverything = true;
  TListExporter all(words_, ch);
  ASSERT_TRUE(all.ListAsTXT(text));
  EXPECT_EQ(text,
            u"N\tWord\tFreq.\t<No. of %>\t\r\n"
            u"1\tthe\t10\t<2.50>\t\r\n"
            u"3\tgo\t7\t<1.75>\t<goes>\r\n");
}

// Whatever a cell holds, the text file keeps one line per row and one TAB
// between cells, shows tags as the other formats do and is valid UTF-16.
TEST_F(ListExportTest, TextCellsNeverBreakRowsColumnsOrTheEncoding) {
  const struct {
    const char16_t* word;
    const char16_t* shown;
  } cases[] = {
      {u"a\tb", u"a b"},
      {u"line\r\nbreak", u"line break"},
      {u"cr\ronly\nlf", u"cr only lf"},
      {u"\x19tag\x18", u"<tag>"},
      {u"bell\x07nul", u"bell nul"},
      {u"lone\xd800high", u"lone\ufffdhigh"},
      {u"lone\xdc00low", u"lone\ufffdlow"},
      {u"pair\xd83d\xde00", u"pair\xd83d\xde00"},
      {u"end\xd800", u"end\ufffd"},
  };
  Words odd(&holder_);
  for (const auto& c : cases) odd.AddWord(c.word, 3);
  TListExporter e(odd, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsTXT(Path("odd.txt")));
  const std::string bytes = Read(Path("odd.txt"));
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  std::u16string expected = u"N\tWord\tFreq.\t\r\n";
  int n = 0;
  for (const auto& c : cases) expected += Num16(++n) + u"\t" + c.shown + u"\t3\t\r\n";
  EXPECT_EQ(platform::ToUtf8(text), platform::ToUtf8(expected));
}

TEST_F(ListExportTest, ListWithoutExportableRowsWritesNoTextFile) {
  Words empty(&holder_);
  empty.AddWord(u"gone", 1);
  empty.DeleteOne(0, true);
  TListExporter e(empty, TListExportChoices{});
  EXPECT_FALSE(e.SaveListAsTXT(Path("none.txt")));
  EXPECT_FALSE(platform::FileExists(dir_ + "/none.txt"));
}

TEST_F(ListExportTest, XmlGoldenParsedBackByXmllint) {
  TListExportChoices ch;
  ch.ExportAllColumns = false;
  ch.ExportColumns = {1, 2, 3};
  TListExporter e(words_, ch);
  const std::string x = e.ListAsXML();
  EXPECT_EQ(x,
            "<Corvantis_Tools>\r\n<word_list>\r\n"
            "\t<Row_0>\r\n\t\t<Col_2_Word>\"Word\"</Col_2_Word>\r\n\t\t<Col_3_Freq>\"Freq.\"</Col_3_Freq>\r\n"
            "\t</Row_0>\r\n"
            "\t<Row_1>\r\n\t\t<Col_2_Word>\"the\"</Col_2_Word>\r\n\t\t<Col_3_Freq>\"10\"</Col_3_Freq>\r\n"
            "\t</Row_1>\r\n"
            "\t<Row_2>\r\n\t\t<Col_2_Word>\"go\"</Col_2_Word>\r\n\t\t<Col_3_Freq>\"7\"</Col_3_Freq>\r\n"
            "\t\t<Lemma>\"goes\"</Lemma>\r\n"
            "\t</Row_2>\r\n"
            "</word_list>\r\n</Corvantis_Tools>");
  ASSERT_TRUE(e.SaveListAsXML(Path("list.xml")));
  std::string out;
  EXPECT_EQ(XmlLint("--noout '" + dir_ + "/list.xml'", &out), 0) << out;
  EXPECT_EQ(
      XmlLint("--xpath 'string(/Corvantis_Tools/word_list/Row_2/Col_2_Word)' '" + dir_ + "/list.xml'", &out),
      0);
  EXPECT_EQ(out, "\"go\"");
}

// The whole XML document as the exporter once built it, in one string from
// the same cells: what a saved file must equal byte for byte.
std::string XmlBuiltWhole(TListExporter& e, const std::string& type) {
  std::string x = "<Corvantis_Tools>\r\n<" + type + ">\r\n";
  const int32_t rows = static_cast<int32_t>(e.ExportedRows().size());
  for (int32_t i = 0; rows > 0 && i <= rows; ++i) {
    const std::string row = "Row_" + std::to_string(i);
    x += "\t<" + row + ">\r\n";
    TGridDataArrayRec recs;
    if (e.EntryDetailsAsGridDataRecs(i, e.choices.ExportEverything, recs)) {
      for (const TGrid_data_rec& c : recs.cells)
        if (e.CellExported(c)) x += "\t\t" + e.DoExportaCellToXML(c, i) + "\r\n";
      if (recs.is_lemma || recs.is_deleted) {
        const std::string mark = recs.is_lemma ? "Lemma" : "Deleted";
        x +=
            "\t\t<" + mark + ">\"" + platform::ToUtf8(XMLSafeText(e.RowMark(recs))) + "\"</" + mark + ">\r\n";
      }
    }
    x += "\t</" + row + ">\r\n";
  }
  return x + "</" + type + ">\r\n</Corvantis_Tools>";
}

// Where two byte strings first differ (their common length when one is the
// other's start), for a readable failure.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A clock that moves on by the host's yield interval at every reading, so
// that every yield reaches the host.
struct EveryYieldClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now += rt::kHostYieldInterval; }
};

// The size of the save's hidden file at each of the host's yields.
std::string g_hidden_file;
std::vector<int64_t> g_hidden_sizes;
void RecordHiddenSize(intptr_t) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(g_hidden_file, ec);
  g_hidden_sizes.push_back(ec ? -1 : static_cast<int64_t>(size));
}

// A list of many rows is saved as XML as it is made: the file holds the
// bytes of the whole document built at once (rows of every script, joined
// and deleted rows, with and without everything exported), the hidden file
// grows while the rows are still being made (so the document is never held
// whole), and a write that fails part way leaves the earlier file whole and
// nothing beside it.
TEST_F(ListExportTest, XmlIsWrittenAsItIsMadeWithTheBytesOfTheWholeDocument) {
  Words big(&holder_);
  const char16_t* scripts[] = {u"a", u"\u00e9", u"\u4e2d", u"\U0001F600", u"&", u"<"};
  constexpr int32_t kRows = 6000;
  for (int32_t i = 0; i < kRows; ++i) {
    std::u16string w;
    for (int32_t k = 0; k <= i % 23; ++k) w += scripts[(i + k) % 6];
    big.AddWord(w + Num16(i), kRows - i);
  }
  for (int32_t i = 0; i + 1 < kRows; i += 97) ASSERT_TRUE(big.Join(i, i + 1, false));
  for (int32_t i = 50; i < kRows; i += 101) big.DeleteOne(i, true);
  const std::string target = dir_ + "/big.xml";
  std::string earlier;
  for (const bool everything : {false, true}) {
    SCOPED_TRACE(everything);
    TListExportChoices ch;
    ch.ExportEverything = everything;
    TListExporter e(big, ch);
    const std::string whole = XmlBuiltWhole(e, "word_list");
    ASSERT_GT(whole.size(), 4 * platform::FileStream::kWriteBuffer);
    ASSERT_TRUE(e.SaveListAsXML(platform::FromUtf8(target)));
    const std::string saved = Read(platform::FromUtf8(target));
    EXPECT_EQ(saved.size(), whole.size());
    EXPECT_EQ(FirstDifference(saved, whole), whole.size());
    earlier = saved;
  }
  std::string out;
  EXPECT_EQ(XmlLint("--noout '" + target + "'", &out), 0) << out.substr(0, 2000);

  // The hidden file grows while the rows are made.
  {
    EveryYieldClock clock;
    const platform::InstalledEnv installed(clock);
    g_hidden_file = platform::SaveTempNameFor(target);
    g_hidden_sizes.clear();
    rt::SetYieldProcess(&RecordHiddenSize, 0);
    TListExporter e(big, TListExportChoices{});
    const bool saved = e.SaveListAsXML(platform::FromUtf8(target));
    rt::SetYieldProcess(nullptr, 0);
    ASSERT_TRUE(saved);
    ASSERT_GE(g_hidden_sizes.size(), static_cast<size_t>(kRows / 2));
    const int64_t halfway = g_hidden_sizes[g_hidden_sizes.size() / 2];
    EXPECT_GT(halfway, static_cast<int64_t>(earlier.size() / 4))
        << "nothing written halfway through the rows";
    EXPECT_LT(halfway, static_cast<int64_t>(earlier.size()));
    earlier = Read(platform::FromUtf8(target));
  }
  // A write that fails part way.
  for (const int64_t n : {1, 3}) {
    platform::FaultyEnv env;
    env.fail_write_at = n;
    bool saved = true;
    {
      const platform::InstalledEnv installed(env);
      TListExporter e(big, TListExportChoices{});
      saved = e.SaveListAsXML(platform::FromUtf8(target));
    }
    EXPECT_FALSE(saved) << n;
    EXPECT_GT(env.failures.load(), 0) << n;
    EXPECT_TRUE(Read(platform::FromUtf8(target)) == earlier) << n;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
              1)
        << n;
  }
}

// A long list saved as text: the file holds the list's text whole (UTF-16
// little-endian after its mark, every character of every script), and the
// host's yields go on while the file is written, not only while the rows are
// made (its hidden file is seen part written at some yield).
TEST_F(ListExportTest, TextOfALongListIsWrittenWithYieldsBetweenItsPieces) {
  Words big(&holder_);
  const char16_t* scripts[] = {u"a", u"\u00e9", u"\u4e2d", u"\U0001F600", u"\u0101"};
  constexpr int32_t kRows = 30000;
  for (int32_t i = 0; i < kRows; ++i) {
    std::u16string w;
    for (int32_t k = 0; k <= i % 19; ++k) w += scripts[(i + k) % 5];
    big.AddWord(w + Num16(i), kRows - i);
  }
  std::u16string text;
  {
    TListExporter e(big, TListExportChoices{});
    ASSERT_TRUE(e.ListAsTXT(text));
  }
  std::string expected("\xFF\xFE", 2);
  for (const char16_t c : text) {
    expected += static_cast<char>(c & 0xFF);
    expected += static_cast<char>(c >> 8);
  }
  ASSERT_GT(expected.size(), 8 * platform::FileStream::kWriteBuffer);
  const std::string target = dir_ + "/big.txt";
  EveryYieldClock clock;
  const platform::InstalledEnv installed(clock);
  g_hidden_file = platform::SaveTempNameFor(target);
  g_hidden_sizes.clear();
  rt::SetYieldProcess(&RecordHiddenSize, 0);
  TListExporter e(big, TListExportChoices{});
  const bool saved = e.SaveListAsTXT(platform::FromUtf8(target));
  rt::SetYieldProcess(nullptr, 0);
  ASSERT_TRUE(saved);
  const std::string bytes = Read(platform::FromUtf8(target));
  EXPECT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(FirstDifference(bytes, expected), expected.size());
  const auto part_written = std::count_if(g_hidden_sizes.begin(), g_hidden_sizes.end(), [&](int64_t n) {
    return n > 0 && n < static_cast<int64_t>(expected.size());
  });
  EXPECT_GE(part_written, 4) << "no yield while the file was written";
}

TEST_F(ListExportTest, XmlOfConcordanceTextWithTagBracketsAndControlsIsWellFormed) {
  Lines conc(&holder_);
  conc.AddLine(
      u"a \x19"
      u"b\x18 & \"x\" <y> \x01\x1f \\ \u00e9 \u4e2d \xd800 end",
      3, 1);
  conc.AddLine(u"plain line", 1, 5);
  TListExporter e(conc, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsXML(Path("conc.xml")));
  std::string out;
  EXPECT_EQ(XmlLint("--noout '" + dir_ + "/conc.xml'", &out), 0) << out << Read(Path("conc.xml"));
  EXPECT_EQ(XmlLint("--xpath 'string(//Row_1/Col_2_Concordance)' '" + dir_ + "/conc.xml'", &out), 0);
  EXPECT_EQ(out, "\"a <b> & \"x\" <y>    \\ \xC3\xA9 \xE4\xB8\xAD \xEF\xBF\xBD end\"");
}

TEST_F(ListExportTest, XmlOfEveryCodeUnitAndOddHeadingsIsWellFormed) {
  Words odd(&holder_);
  rt::TGridHeaderList hl;
  const char16_t* captions[] = {u"N", u"!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~", u"9\x01\x18\xd800\xfffe\u00b7",
                                u""};
  for (int32_t c = 0; c < 4; ++c) {
    rt::TGridHeading g;
    g.caption = captions[c];
    g.true_col = c;
    g.kind = c == 0 ? rt::hkNumber : rt::hkText;
    hl.Add(g);
  }
  odd.SetGridHeadings(hl);
  // Every UTF-16 code unit, 256 to a row.
  for (int32_t block = 0; block < 256; ++block) {
    std::u16string w;
    for (int32_t k = 0; k < 256; ++k) w += static_cast<char16_t>(block * 256 + k);
    odd.AddWord(w, block);
  }
  TListExporter e(odd, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsXML(Path("odd.xml")));
  std::string out;
  EXPECT_EQ(XmlLint("--noout '" + dir_ + "/odd.xml'", &out), 0) << out.substr(0, 2000);
  EXPECT_EQ(XmlLint("--xpath 'count(//Row_256/*)' '" + dir_ + "/odd.xml'", &out), 0);
  EXPECT_EQ(out, "4");
}

TEST_F(ListExportTest, TextOfConcordanceLineWithSearchWordPlace) {
  Lines conc(&holder_);
  conc.AddLine(u"the cat sat on the mat today", 9, 3);
  TListExportChoices ch;
  ch.ConcCharactersForTextOnly = 8;
  TListExporter e(conc, ch);
  std::u16string text;
  ASSERT_TRUE(e.ListAsTXT(text));
  // The place is the hit's in the cell as exported, its left context cut.
  EXPECT_EQ(text, u"N\tConcordance\t\r\n1\t(search_word_position 5, length 3) cat sat on \t\r\n");
  ch.ConcCharactersForTextOnly = 0;
  TListExporter whole(conc, ch);
  ASSERT_TRUE(whole.ListAsTXT(text));
  EXPECT_EQ(text,
            u"N\tConcordance\t\r\n1\t(search_word_position 9, length 3) the cat sat on the mat today\t\r\n");
}

TEST_F(ListExportTest, ConcordanceLineSections) {
  TListExportChoices ch;
  TListExporter e(words_, ch);
  TGrid_data_rec d;
  d.text = u"the cat sat on the mat today";
  d.sw_pos = 9;
  d.sw_len = 3;
  auto s = e.ConcLinein3Sections(d);
  EXPECT_EQ(s.left, u"the cat ");
  EXPECT_EQ(s.centre, u"sat");
  EXPECT_EQ(s.right, u" on the mat today");
  d.left_start = 5;
  s = e.ConcLinein3Sections(d);
  EXPECT_EQ(s.left, u"cat ");
  EXPECT_EQ(s.right, u" on the mat today");

  const auto all = e.ConcLineinAllSections(d, 0, 101);
  EXPECT_EQ(all[50], u"sat");
  EXPECT_EQ(all[49], u"cat");
  EXPECT_EQ(all[48], u"");  // reaches the start of the line
  EXPECT_EQ(all[51], u"on");
  EXPECT_EQ(all[53], u"mat");
  EXPECT_EQ(all[54], u"");  // reaches the end of the line
  const auto narrow = e.ConcLineinAllSections(d, 49, 51);
  EXPECT_EQ(narrow[49], u"cat");
  EXPECT_EQ(narrow[52], u"");
}

TEST_F(ListExportTest, RtfHasBalancedBracesAndUnicodeEscapes) {
  words_.AddWord(u"\u03b1\u03b2{x}\\", 1);
  words_.AddWord(u"\u4e2d", 1);
  TListExporter e(words_, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsRTF(Path("list.rtf")));
  const std::string r = Read(Path("list.rtf"));
  int depth = 0;
  bool never_negative = true;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '\\') {
      ++i;  // an escaped character or the first letter of a control word
      continue;
    }
    if (r[i] == '{') ++depth;
    if (r[i] == '}' && --depth < 0) never_negative = false;
    EXPECT_LT(static_cast<unsigned char>(r[i]), 0x80);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_TRUE(never_negative);
  EXPECT_EQ(r.rfind("{\\rtf1", 0), 0u);
  EXPECT_TRUE(Has(r, "\\u945?\\u946?\\{x\\}\\\\\\tab "));
  EXPECT_TRUE(Has(r, "\\u20013?"));
  EXPECT_TRUE(Has(r, "the\\tab "));
}

TEST_F(ListExportTest, SpreadsheetHasTitleFormatsWidthsAndHeadings) {
  TListExportChoices ch;
  ch.OpenedFilename = u"/data/my.lst";
  ch.ExportHeaderNote = u"note";
  TListExporter e(words_, ch);
  ASSERT_TRUE(e.SaveListAsExcel(Path("list.xlsx")));
  const std::string sheet = ZipMember(Path("list.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<mergeCell ref=\"A1:G3\"/>")) << sheet;
  // Headings in row 6, the first data row in row 7; N and Freq. as numbers.
  EXPECT_TRUE(Has(sheet, "<c r=\"A6\"")) << sheet;
  EXPECT_TRUE(Has(sheet, "<c r=\"C7\" s=\"")) << sheet;
  EXPECT_TRUE(Has(sheet, "<v>10</v>"));
  EXPECT_FALSE(Has(sheet, "r=\"A9\""));  // the deleted row stays out
  // Widths: the word column from its pixels; the hidden column is left out
  // (no heading, no width), the lemma row's forms follow its last cell.
  EXPECT_TRUE(Has(sheet, "<col min=\"2\" max=\"2\" width=\"16."));
  EXPECT_FALSE(Has(sheet, "<col min=\"4\" max=\"4\""));
  EXPECT_FALSE(Has(sheet, "r=\"D6\""));
  EXPECT_TRUE(Has(sheet, "r=\"D8\""));
  const std::string styles = ZipMember(Path("list.xlsx"), "xl/styles.xml");
  EXPECT_TRUE(Has(styles, "formatCode=\"#,##0\""));
  const std::string strings = SheetTexts(Path("list.xlsx"));
  EXPECT_TRUE(Has(strings, "Corvantis Tools 8.0 word list (my.lst)")) << strings;
  EXPECT_TRUE(Has(strings, ">note<"));
  const std::string book = ZipMember(Path("list.xlsx"), "xl/workbook.xml");
  EXPECT_TRUE(Has(book, "name=\"List_ word list\"")) << book;
}

// A list of p values: N, Word and P, whose cells are p values (kind 3) as
// the key-word list gives them, the single beside the double.
class PValues : public TCVEldestSister {
 public:
  explicit PValues(TCVBaseHolder* h)
      : TCVEldestSister(h, rt::MakeRowOf<WordRow>, {TGridKind{0}, TListKind{1}, TListSignature{7}}) {
    static const rt::TColumnTable table = {{u"N", rt::hkNumber}, {u"Word", rt::hkText}, {u"P", rt::hkNumber}};
    SetColumns(table);
    SetTextFormat(rt::kTextFormatUnicode);
  }
  void AddP(const std::u16string& w, double p) {
    auto r = std::make_unique<WordRow>(this, Patrao);
    r->word = w;
    Add(std::move(r));
    ps.push_back(p);
  }
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t col, int32_t row) override {
    rt::TNumberDisplayAndSinglesRec n;
    if (col == 0) n.value = n.shown = static_cast<float>(row + 1);
    if (col == 2) {
      n.kind = 3;
      n.p_value = ps[static_cast<size_t>(row)];
      n.value = n.shown = static_cast<float>(n.p_value);
    }
    return n;
  }
  std::vector<double> ps;
};

// Each p cell of the workbook, read back through its style: four decimals
// from 0.001 up and for 0, an exponent below, whatever the sign; the value
// is the double, also below the smallest single.
TEST_F(ListExportTest, SpreadsheetPCellsTakeTheFormatOfTheirValue) {
  const struct {
    const char16_t* word;
    double p;
    const char* format;
  } cases[] = {{u"a", 0.5, "0.0000"},      {u"b", 0.01, "0.0000"},      {u"c", 0.0099, "0.0000"},
               {u"d", 0.002, "0.0000"},    {u"e", 0.001, "0.0000"},     {u"f", 0.000999, "0.00E+00"},
               {u"g", 0.0005, "0.00E+00"}, {u"h", 1e-10, "0.00E+00"},   {u"i", 1e-300, "0.00E+00"},
               {u"j", 0.0, "0.0000"},      {u"k", -0.0005, "0.00E+00"}, {u"l", -0.004, "0.0000"}};
  PValues list(&holder_);
  for (const auto& c : cases) list.AddP(c.word, c.p);
  TListExporter e(list, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsExcel(Path("p.xlsx")));
  const cv_test::XlsxCells book(platform::ToUtf8(Path("p.xlsx")));
  const std::string p_heading = book.RefOfText(1, "P");
  ASSERT_FALSE(p_heading.empty());
  const std::string p_col = cv_test::XlsxCells::ColumnOf(p_heading);
  for (const auto& c : cases) {
    const std::string word = platform::ToUtf8(c.word);
    SCOPED_TRACE(word);
    const std::string at = book.RefOfText(1, word);
    ASSERT_FALSE(at.empty());
    const std::string cell = p_col + std::to_string(cv_test::XlsxCells::RowOf(at));
    EXPECT_EQ(book.NumberFormat(1, cell), c.format) << "p " << c.p;
    const std::string v = book.Value(1, cell);
    const double got = std::strtod(v.c_str(), nullptr);
    EXPECT_TRUE(c.p == 0 ? got == 0 : std::fabs(got - c.p) <= 1e-12 * std::fabs(c.p))
        << v << " for p " << c.p;
  }
}

TEST_F(ListExportTest, SpreadsheetPlotAndTimelineGoOnASecondSheet) {
  for (uint8_t kind : {gckPlot, gckTimeline}) {
    Lines plot(&holder_);
    plot.second_kind = kind;
    plot.pairs = {{4, 40}, {9, 90}};
    plot.AddLine(u"the", 1, 3);
    plot.AddLine(u"cat", 1, 3);
    TListExporter e(plot, TListExportChoices{});
    ASSERT_TRUE(e.SaveListAsExcel(Path("plot.xlsx")));
    EXPECT_TRUE(kind == gckPlot ? e.PlotSheetMade : e.TimelineSheetMade);
    const std::string book = ZipMember(Path("plot.xlsx"), "xl/workbook.xml");
    EXPECT_TRUE(Has(book, kind == gckPlot ? "name=\"plot positions\"" : "name=\"Timeline\"")) << book;
    const std::string sheet2 = ZipMember(Path("plot.xlsx"), "xl/worksheets/sheet2.xml");
    if (kind == gckPlot) {
      // Heading at row 5, title merged over 20 columns at row 6, rows at 7 and 8.
      EXPECT_TRUE(Has(sheet2, "<mergeCell ref=\"C6:V6\"/>")) << sheet2;
      EXPECT_TRUE(Has(sheet2, "<c r=\"C7\"><v>4</v></c><c r=\"D7\"><v>9</v></c>")) << sheet2;
      EXPECT_TRUE(Has(sheet2, "<c r=\"A8\"><v>2</v>"));
    } else {
      EXPECT_TRUE(Has(sheet2, "<c r=\"D2\" s=\"")) << sheet2;
      EXPECT_TRUE(Has(sheet2, "<v>90</v>"));
      EXPECT_TRUE(Has(sheet2, "<c r=\"A4\""));  // first row, its second values below it
      EXPECT_TRUE(Has(sheet2, "<c r=\"A6\""));  // second row one further down
    }
  }
}

// A list that is no timeline has no date headers, so its timeline cells
// give the details sheet no period columns.
TEST_F(ListExportTest, SpreadsheetTimelineCellsOfAListWithoutDatesHaveNoPeriods) {
  LinesWithoutDates lines(&holder_);
  lines.second_kind = gckTimeline;
  lines.pairs = {{4, 40}, {9, 90}};
  lines.AddLine(u"the", 1, 3);
  TListExporter e(lines, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsExcel(Path("timeline.xlsx")));
  EXPECT_TRUE(e.TimelineSheetMade);
  const std::string sheet2 = ZipMember(Path("timeline.xlsx"), "xl/worksheets/sheet2.xml");
  EXPECT_TRUE(Has(sheet2, "<c r=\"A4\"")) << sheet2;   // the row is there
  EXPECT_FALSE(Has(sheet2, "<c r=\"D2\"")) << sheet2;  // no period headings or words
  EXPECT_FALSE(Has(sheet2, "<c r=\"D4\"")) << sheet2;  // and no hits
  EXPECT_FALSE(Has(sheet2, "<v>90</v>")) << sheet2;
}

TEST_F(ListExportTest, SpreadsheetColumnTotalsUnderTheTitle) {
  Lines conc(&holder_);
  conc.totals = 1;
  conc.AddLine(u"the cat sat", 5, 3);
  TListExporter e(conc, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsExcel(Path("totals.xlsx")));
  EXPECT_EQ(e.SheetRowOffset, 4);
  const std::string strings = SheetTexts(Path("totals.xlsx"));
  EXPECT_TRUE(Has(strings, "concordance (with column totals)")) << strings;
  EXPECT_TRUE(Has(strings, "Total 1: "));
  const std::string sheet = ZipMember(Path("totals.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<c r=\"B4\" s=\"")) << sheet;  // the label, in the word column
  EXPECT_TRUE(Has(sheet, "<c r=\"E4\" s=\"")) << sheet;  // Word # (column 4)
  EXPECT_TRUE(Has(sheet, "<v>1004.25</v>"));
  EXPECT_TRUE(Has(sheet, "<c r=\"A7\""));  // headings one row further down
  // The line with its search word in its own colour.
  EXPECT_TRUE(Has(strings, "<t xml:space=\"preserve\">the </t>")) << strings;
  EXPECT_TRUE(Has(strings, "<color rgb=\"FF0000FF\"/>"));
  EXPECT_TRUE(Has(strings, "<t>cat</t>"));
}

// A line longer than a cell holds keeps its search word and context around it.
TEST_F(ListExportTest, SpreadsheetCutsALongConcordanceLineAroundItsSearchWord) {
  TThreeSectionsOFConcLine s;
  const struct {
    size_t left, centre, right, limit;
    size_t want_left, want_centre, want_right;
  } cases[] = {
      {10, 3, 10, 30, 10, 3, 10},    // fits
      {100, 4, 100, 24, 10, 4, 10},  // even context
      {100, 4, 2, 24, 18, 4, 2},     // the right side needs little
      {1, 4, 100, 24, 1, 4, 19},     // the left side needs little
      {5, 40, 5, 24, 0, 24, 0},      // the word alone is longer
  };
  for (const auto& c : cases) {
    s.left = std::u16string(c.left, u'l');
    s.centre = std::u16string(c.centre, u'c');
    s.right = std::u16string(c.right, u'r');
    CutAroundCentre(s, c.limit);
    EXPECT_EQ(s.left, std::u16string(c.want_left, u'l'));
    EXPECT_EQ(s.centre, std::u16string(c.want_centre, u'c'));
    EXPECT_EQ(s.right, std::u16string(c.want_right, u'r'));
  }
  // A pair cut in two at either edge is dropped whole.
  s.left =
      u"\xd83d\xde00"
      u"ab";
  s.centre = u"c";
  s.right =
      u"de"
      u"\xd83d\xde00";
  CutAroundCentre(s, 6);
  EXPECT_EQ(s.left, u"ab");
  EXPECT_EQ(s.right, u"de");

  Lines conc(&holder_);
  const std::u16string line = std::u16string(39000, u'a') + u" FOUND " + std::u16string(1000, u'b');
  conc.AddLine(line, 39002, 5);
  TListExporter e(conc, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsExcel(Path("long.xlsx")));
  const std::string all =
      ZipMember(Path("long.xlsx"), "xl/worksheets/sheet1.xml") + SheetTexts(Path("long.xlsx"));
  EXPECT_TRUE(Has(all, ">FOUND<"));
  EXPECT_TRUE(Has(all, " " + std::string(1000, 'b') + "<"));
  // The left context is cut from its start, within the cell's limit.
  const size_t from = all.find(std::string(100, 'a'));
  ASSERT_NE(from, std::string::npos);
  const size_t a = all.find_first_not_of('a', from) - from;
  EXPECT_GT(a, 30000u);
  EXPECT_LE(a + 1 + 5 + 1001, platform::kSpreadsheetMaxCellChars);
  EXPECT_TRUE(Has(all, std::string(a, 'a') + " <"));
}

// The text or value of one cell of a sheet's XML; "<none>" when missing.
std::string SheetCell(const std::string& sheet, const std::string& ref) {
  const size_t p = sheet.find("<c r=\"" + ref + "\"");
  if (p == std::string::npos) return "<none>";
  const size_t end = sheet.find("</c>", p);
  const size_t t = sheet.find("<t", p);
  if (t != std::string::npos && t < end) {
    const size_t open = sheet.find('>', t);
    return sheet.substr(open + 1, sheet.find("</t>", open) - open - 1);
  }
  const size_t v = sheet.find("<v>", p);
  if (v != std::string::npos && v < end) return sheet.substr(v + 3, sheet.find("</v>", v) - v - 3);
  return "";
}

// A list longer than a sheet goes on on further sheets under its headings;
// detail rows past their sheet are said in the file and in the result.
TEST_F(ListExportTest, SpreadsheetListLongerThanASheetGoesOnOnFurtherSheets) {
  Words many(&holder_);
  std::vector<std::string> words;
  for (int k = 0; k < 50; ++k) {
    words.push_back("w" + std::to_string(100 + k));
    many.AddWord(platform::FromUtf8(words.back()), k);
  }
  TListExporter e(many, TListExportChoices{});
  e.SheetRowLimit = 20;
  ASSERT_TRUE(e.SaveListAsExcel(Path("long.xlsx")));
  EXPECT_EQ(e.ListSheets, 3);
  const std::string book = ZipMember(Path("long.xlsx"), "xl/workbook.xml");
  EXPECT_TRUE(Has(book, "name=\"List_ word list (2)\"")) << book;
  EXPECT_TRUE(Has(book, "name=\"List_ word list (3)\""));
  // Every word once, in order, across the sheets; headings on top of each.
  std::vector<std::string> seen;
  const struct {
    int sheet, heading_row, first, last;  // 1-based sheet rows
  } sheets[] = {{1, 6, 7, 20}, {2, 1, 2, 20}, {3, 1, 2, 18}};
  for (const auto& sh : sheets) {
    const std::string x =
        ZipMember(Path("long.xlsx"), "xl/worksheets/sheet" + std::to_string(sh.sheet) + ".xml");
    EXPECT_EQ(SheetCell(x, "B" + std::to_string(sh.heading_row)), "Word") << sh.sheet;
    EXPECT_EQ(SheetCell(x, "C" + std::to_string(sh.heading_row)), "Freq.") << sh.sheet;
    for (int r = sh.first; r <= sh.last; ++r) {
      seen.push_back(SheetCell(x, "B" + std::to_string(r)));
      EXPECT_EQ(SheetCell(x, "A" + std::to_string(r)), std::to_string(seen.size()));
    }
    EXPECT_EQ(SheetCell(x, "B" + std::to_string(sh.last + 1)), "<none>");
  }
  EXPECT_EQ(seen, words);

  // Plot rows past the details sheet's end: the file says so, the save fails.
  Lines plot(&holder_);
  plot.second_kind = gckPlot;
  plot.pairs = {{4, 40}};
  for (int k = 0; k < 30; ++k) plot.AddLine(u"line", 1, 4);
  TListExporter p(plot, TListExportChoices{});
  p.SheetRowLimit = 20;
  EXPECT_FALSE(p.SaveListAsExcel(Path("plot.xlsx")));
  EXPECT_EQ(p.DroppedRows, 16);  // details of rows 15 to 30 would start at row 20
  EXPECT_TRUE(Has(SheetTexts(Path("plot.xlsx")), "16 rows or cells of this list could not be written"));
}

TEST_F(ListExportTest, SpreadsheetThatCannotBeWrittenIsFailure) {
  TListExporter e(words_, TListExportChoices{});
  EXPECT_FALSE(e.SaveListAsExcel(Path("no-such-folder/list.xlsx")));
  EXPECT_FALSE(platform::FileExists(dir_ + "/no-such-folder/list.xlsx"));
}

TEST_F(ListExportTest, SpreadsheetStopsAtTheColumnLimit) {
  Words wide(&holder_);
  rt::TGridHeaderList hl;
  for (int32_t c = 0; c < platform::kSpreadsheetMaxColumns + 3; ++c) {
    rt::TGridHeading g;
    g.caption = u"c";
    g.true_col = c;
    g.kind = rt::hkText;
    hl.Add(g);
  }
  wide.SetGridHeadings(hl);
  wide.AddWord(u"w", 1);
  TListExporter e(wide, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsExcel(Path("wide.xlsx")));
  const std::string sheet = ZipMember(Path("wide.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<c r=\"XFD6\"")) << sheet.size();
  EXPECT_TRUE(Has(sheet, "<c r=\"B7\""));
  EXPECT_TRUE(Has(sheet, "<dimension ref=\"A1:XFD7\"/>"));
}

TEST_F(ListExportTest, ConcordanceSpansInColumnsOfTheirOwn) {
  Lines conc(&holder_);
  conc.AddLine(u"the cat sat on the mat today", 9, 3);
  TListExportChoices ch;
  ch.ExportConcSeparateColumns = true;
  ch.CurrentContextSpans = 49 | (51 << 8);
  TListExporter e(conc, ch);
  ASSERT_TRUE(e.SaveListAsExcel(Path("conc.xlsx")));
  const std::string strings = SheetTexts(Path("conc.xlsx"));
  for (const char* s : {">L1<", ">Centre<", ">R1<", ">cat<", ">sat<", ">on<"})
    EXPECT_TRUE(Has(strings, s)) << s;
  const std::string sheet = ZipMember(Path("conc.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<c r=\"D6\"")) << sheet;  // R1 heading: B, C, D
  EXPECT_TRUE(Has(sheet, "<c r=\"D7\""));
  EXPECT_TRUE(Has(sheet, "<col min=\"3\" max=\"3\" width=\"12.7"));
}

const keelbox::TTextsett_rec32 kNoTextSettings{};

TEST_F(ListExportTest, HolderExportsThroughItsVirtualOperations) {
  TCorvantisholder holder(nullptr, nullptr, &kNoTextSettings, nullptr, nullptr);
  holder.Exports().ExportAllColumns = false;
  holder.Exports().ExportColumns = {1};
  TCorvantisholder& h = holder;
  ASSERT_TRUE(h.SaveListAsTXT(&words_, Path("h.txt")));
  const char kExpected[] =
      "\xFF\xFEW\0o\0r\0d\0\t\0\r\0\n\0t\0h\0e\0\t\0\r\0\n\0g\0o\0\t\0<\0g\0o\0e\0s\0>\0\r\0\n\0";
  EXPECT_EQ(Read(Path("h.txt")), std::string(kExpected, sizeof kExpected - 1));
  EXPECT_TRUE(h.SaveListAsXML(&words_, Path("h.xml")));
  EXPECT_TRUE(h.SaveListAsRTF(&words_, Path("h.rtf")));
  EXPECT_TRUE(h.SaveListAsExcel(&words_, Path("h.xlsx")));
  EXPECT_FALSE(h.SaveListAsExcel(&words_, Path("missing/h.xlsx")));
  EXPECT_FALSE(h.SaveListAsTXT(nullptr, Path("n.txt")));
}

TEST_F(ListExportTest, DetailsOfAListBesideABatchName) {
  TCorvantisholder holder(nullptr, nullptr, &kNoTextSettings, nullptr, nullptr);
  std::vector<std::u16string> series;
  const std::u16string base = platform::FromUtf8(dir_ + "/run");
  const rt::TStringList headers = ExportedDetailsOfAList(holder, base, series, 0, &words_, nullptr);
  ASSERT_EQ(series, std::vector<std::u16string>{base + u"__WORD LIST.txt"});
  EXPECT_TRUE(platform::FileExists(dir_ + "/run__WORD LIST.txt"));
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].text, u"<Name=\"LIST\";Value=\"word list\">");
  EXPECT_EQ(headers[1].text, u"<Name=\"TOTAL ENTRIES\";Value=\"4\">");
  const rt::TStringList notes{{u"a note", 0}};
  EXPECT_EQ(ExportedDetailsOfAList(holder, base, series, 19, nullptr, &notes).size(), 1u);
  EXPECT_TRUE(platform::FileExists(dir_ + "/run__STATISTICS.txt"));
  EXPECT_TRUE(ExportedDetailsOfAList(holder, base, series, 5, nullptr, nullptr).empty());
  EXPECT_EQ(series.size(), 3u);
}

TEST_F(ListExportTest, PlainTextExportNameAskedFor) {
  TCorvantisholder holder(nullptr, nullptr, &kNoTextSettings, nullptr, nullptr);
  holder.ResultsFile().OpenedFilename = u"/data/../my list.lst";
  platform::SetDialogHook([](const platform::DialogCall&) { return platform::DialogAnswer::No; });
  EXPECT_EQ(SetupPlainTextExportFilename(holder), u"");
  platform::SetDialogHook([](const platform::DialogCall&) { return platform::DialogAnswer::Yes; });
  const std::string name = platform::ToUtf8(SetupPlainTextExportFilename(holder));
  platform::SetDialogHook(nullptr);
  const std::string last = platform::ExtractFileName(name);
  EXPECT_EQ(last.find("_my list_CV8_(exported_"), last.find('_')) << last;
  EXPECT_EQ(last.size(), last.find("(exported_") + 10 + 16 + 1) << last;
}

TEST_F(ListExportTest, ItemsWhichMatchFindsRowsBySearchWords) {
  EXPECT_EQ(words_.ItemsWhichMatch({u"go*"}, false, 1, false), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(words_.ItemsWhichMatch({u"*en*", u"the"}, false, 1, true), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(words_.ItemsWhichMatch({u"*en*"}, false, 1, false).empty());
  // Case is ignored as the list's language pairs letters: in Turkish "ilik"
  // is the row İLİK and "ılık" the row ILIK; elsewhere both are ILIK.
  const int32_t dotless = words_.AddWord(u"ILIK", 1), dotted = words_.AddWord(u"İLİK", 1);
  for (const auto& [lcid, ilik] : {std::pair{0x041Fu, dotted}, std::pair{0x0409u, dotless}}) {
    words_.SetLCID(lcid);
    EXPECT_EQ(words_.ItemsWhichMatch({u"ilik"}, false, 1, false), std::vector<int32_t>{ilik}) << lcid;
    EXPECT_EQ(words_.ItemsWhichMatch({u"ılık"}, false, 1, false), std::vector<int32_t>{dotless}) << lcid;
  }
}

}  // namespace
}  // namespace cv
