// A real word list, counted from a real text through the word-list tree,
// exported in every format and read back with readers that are not the
// exporter's: xmllint for XML, libzip and a small sheet reader for .xlsx, a
// UTF-16 decoder for text, a control-word reader for RTF. Every cell of a
// sample of rows must read as the list shows it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_export.h"
#include "engine/cvm/stats_unit.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_tree_u.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/byte_divisions.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// Calling this at static initialisation registers the settings block before any test runs.
const bool kRegistered = cv_test::RegisterSettingsBlock();

using Table = std::vector<std::vector<std::string>>;  // rows of cells, UTF-8

// The holder gives the lists the statistics list that supplies running words and text counts, and
// reports no index handler.
class Holder : public rt::TCVBaseHolder, public TWordlistHolderServices {
 public:
  TCVStatsList* WordlistStats() override { return stats; }
  bool HasIndexHandler() const override { return false; }
  TCVStatsList* stats = nullptr;
};

// ---- readers -------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  // The result of the read is ignored. A missing file gives "", which the readers then reject; for
  // example, DecodeUtf16 needs at least 2 bytes.
  std::string s;
  platform::ReadWholeFile(path, s);
  return s;
}

int Shell(const std::string& cmd, std::string* out = nullptr) {
  // stderr is merged into the output, so xmllint's message appears in a failed assertion.
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  std::string text;
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Trailing newlines are stripped so that xmllint's --xpath output compares as a plain string.
  const int st = pclose(f);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (out) *out = text;
  // The exit code counts only for a normal exit. A process ended by a signal, or a failed pclose,
  // gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Strict UTF-16LE with a byte-order mark: false on a lone surrogate.
bool DecodeUtf16(const std::string& bytes, std::u16string& out) {
  // The input must have an even length and start with the FF FE mark. For example, 5 bytes, or
  // text that starts without the mark, fails.
  if (bytes.size() < 2 || bytes.size() % 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return false;
  out.clear();
  for (size_t i = 2; i < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  for (size_t i = 0; i < out.size(); ++i) {
    // A high surrogate must be followed at once by a low one, and ++i steps over the pair. A low
    // surrogate that is not part of a pair fails.
    if (out[i] >= 0xD800 && out[i] <= 0xDBFF) {
      if (i + 1 >= out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (out[i] >= 0xDC00 && out[i] <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Empty fields are kept. For example, "a\t\tb" splits into three parts, "" gives one empty part,
// and a trailing separator gives a trailing empty part.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + sep.size();
  }
}

// The text export as rows of cells (the trailing mark column kept).
bool ReadText(const std::string& path, Table& t) {
  std::u16string text;
  if (!DecodeUtf16(ReadFile(path), text)) return false;
  std::vector<std::string> lines = Split(platform::ToUtf8(text), "\r\n");
  // The file must end with CRLF, which leaves an empty last part; that part is dropped.
  if (lines.empty() || !lines.back().empty()) return false;
  lines.pop_back();
  t.clear();
  for (const std::string& l : lines) {
    // Once the text is split on CRLF, any CR or LF left inside a line means a line break got
    // through inside a cell.
    if (l.find_first_of("\r\n") != std::string::npos) return false;
    t.push_back(Split(l, "\t"));
  }
  return true;
}

// RTF read by its control words: rows end at \par, cells at \tab; \uN? and
// escaped characters decoded, other control words skipped. The first three
// paragraphs are the header.
bool ReadRtf(const std::string& path, Table& t) {
  const std::string r = ReadFile(path);
  t.clear();
  std::vector<std::string> row;
  std::u16string cell;
  // Brace depth is tracked, and only plain text at depth 1 becomes cell content. Text inside
  // nested groups such as the font table is skipped.
  int depth = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const char c = r[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '\r' || c == '\n') {
    } else if (c == '\\') {
      const char n = i + 1 < r.size() ? r[i + 1] : 0;
      // Escaped backslashes and braces are literal characters.
      if (n == '\\' || n == '{' || n == '}') {
        cell += static_cast<char16_t>(n);
        ++i;
        continue;
      }
      size_t k = i + 1;
      while (k < r.size() && isalpha(static_cast<unsigned char>(r[k]))) ++k;
      const std::string word = r.substr(i + 1, k - i - 1);
      size_t d = k;
      // The argument is an optional minus sign followed by digits. One space after it ends the
      // control word and is consumed.
      if (d < r.size() && (r[d] == '-' || isdigit(static_cast<unsigned char>(r[d])))) ++d;
      while (d < r.size() && isdigit(static_cast<unsigned char>(r[d]))) ++d;
      const std::string arg = r.substr(k, d - k);
      if (d < r.size() && r[d] == ' ') ++d;
      if (word == "u") {
        const int v = std::stoi(arg);
        cell += static_cast<char16_t>(v < 0 ? v + 65536 : v);
        if (d < r.size() && r[d] == '?') ++d;
      } else if (word == "tab") {
        row.push_back(platform::ToUtf8(cell));
        cell.clear();
      } else if (word == "par") {
        // An empty last cell is not added. So a row that ends in \tab\par has no trailing empty
        // cell, unlike the text export.
        if (!cell.empty()) row.push_back(platform::ToUtf8(cell));
        cell.clear();
        t.push_back(row);
        row.clear();
      } else if (word == "line") {
        cell += u'\n';
      }
      // The loop's ++i then lands on the first character after the control word.
      i = d - 1;
    } else if (depth == 1) {
      cell += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
  }
  // Unbalanced braces, or fewer than three paragraphs, fail. The three header paragraphs are
  // removed.
  if (depth != 0) return false;
  if (t.size() < 3) return false;
  t.erase(t.begin(), t.begin() + 3);
  return true;
}

std::string XmlUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // Named entities other than the five standard ones are dropped.
    const size_t semi = s.find(';', i);
    const std::string e = s.substr(i + 1, semi - i - 1);
    if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "amp")
      out += '&';
    else if (e == "quot")
      out += '"';
    else if (e == "apos")
      out += '\'';
    else if (!e.empty() && e[0] == '#') {
      // Numeric references may be decimal or "x" hex. Code points above 0xFFFF become a surrogate
      // pair before conversion to UTF-8; for example, 0x1F600 gives D83D DE00.
      const uint32_t cp = e[1] == 'x' ? std::stoul(e.substr(2), nullptr, 16) : std::stoul(e.substr(1));
      std::u16string u;
      if (cp >= 0x10000) {
        u += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        u += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        u += static_cast<char16_t>(cp);
      }
      out += platform::ToUtf8(u);
    }
    // The loop's ++i then moves past the ';'.
    i = semi;
  }
  return out;
}

// A small reader of one worksheet: cells by reference ("C7"), their shown
// text: strings as they stand (inline, shared or rich), numbers through
// their style's number format ("#,##0.00": that many decimals).
class SheetReader {
 public:
  bool Open(const std::string& xlsx, int sheet) {
    auto zip = platform::ZipArchive::Open(xlsx, platform::ZipArchive::Mode::Read);
    if (!zip) return false;
    auto member = [&](const std::string& name, std::string& out) {
      const int64_t i = zip->FindEntry(name);
      std::vector<uint8_t> bytes;
      // Each part of the archive is extracted with a limit of 1 << 32 bytes.
      if (i < 0 || !zip->Extract(i, int64_t(1) << 32, bytes)) return false;
      out.assign(bytes.begin(), bytes.end());
      return true;
    };
    std::string styles, strings;
    if (!member("xl/worksheets/sheet" + std::to_string(sheet) + ".xml", xml) ||
        !member("xl/styles.xml", styles))
      return false;
    // The shared strings part is optional, since a workbook with only inline strings has none.
    member("xl/sharedStrings.xml", strings);
    // Number formats: built-in 0 is General, 3 "#,##0", 4 "#,##0.00".
    std::map<int, std::string> codes{{0, "General"}, {3, "#,##0"}, {4, "#,##0.00"}, {49, "@"}};
    for (size_t p = styles.find("<numFmt "); p != std::string::npos; p = styles.find("<numFmt ", p + 1))
      codes[std::stoi(Attr(styles, p, "numFmtId"))] = XmlUnescape(Attr(styles, p, "formatCode"));
    const size_t xfs = styles.find("<cellXfs");
    const size_t xfs_end = styles.find("</cellXfs>");
    // Only xf entries inside cellXfs are counted. A cell's s attribute is an index into this
    // order.
    for (size_t p = styles.find("<xf ", xfs); p != std::string::npos && p < xfs_end;
         p = styles.find("<xf ", p + 1))
      style_codes.push_back(codes[std::stoi(Attr(styles, p, "numFmtId"))]);
    for (size_t p = strings.find("<si>"); p != std::string::npos; p = strings.find("<si>", p + 1))
      shared.push_back(Texts(strings.substr(p, strings.find("</si>", p) - p)));
    return true;
  }
  // The cell's shown text; "" for a blank or missing cell.
  bool Cell(const std::string& ref, std::string& shown, std::string* code = nullptr) const {
    // The cell is found by its exact r attribute. A missing cell returns false and leaves shown
    // unchanged.
    const size_t p = xml.find("<c r=\"" + ref + "\"");
    if (p == std::string::npos) return false;
    const size_t tag_end = xml.find('>', p);
    const std::string tag = xml.substr(p, tag_end - p);
    // A self-closing tag has an empty body, so the cell shows "".
    const bool empty = xml[tag_end - 1] == '/';
    const std::string body =
        empty ? std::string() : xml.substr(tag_end + 1, xml.find("</c>", tag_end) - tag_end - 1);
    const std::string s = Attr(tag, 0, "s"), t = Attr(tag, 0, "t");
    // A cell with no s attribute uses General.
    const std::string fmt = s.empty() ? "General" : style_codes.at(static_cast<size_t>(std::stoi(s)));
    if (code) *code = fmt;
    if (t == "inlineStr") {
      shown = Texts(body);
    } else if (t == "s") {
      shown = shared.at(static_cast<size_t>(std::stoi(Between(body, "<v>", "</v>"))));
    } else if (body.find("<v>") != std::string::npos) {
      const std::string v = Between(body, "<v>", "</v>");
      // The decimals are the zeros after the first dot. For example, "#,##0.00" gives 2 and
      // "#,##0" gives 0.
      const size_t dot = fmt.find('.');
      int decimals = 0;
      if (dot != std::string::npos)
        while (dot + 1 + decimals < fmt.size() && fmt[dot + 1 + decimals] == '0') ++decimals;
      if (fmt == "General") {
        shown = v;
      } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, std::stod(v));
        shown = buf;
        // an integer above a double's exact range would show here as
        // rounded; the written text must hold every digit
        if (decimals == 0 && v.find_first_of(".eE") == std::string::npos) shown = v;
      }
    } else {
      shown.clear();
    }
    return true;
  }
  // Turns a zero-based column and row into an A1 reference, with the column written in bijective
  // base 26. Column 0 is A, 25 is Z and 26 is AA, and Ref(1, 5) is "B6".
  static std::string Ref(int col, int row) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
  }
  std::string xml;

 private:
  // Looks only inside the tag that begins at from, up to its first '>'. The value starts
  // name.size() + 3 units after the match, which skips the leading space, the '=' and the '"'.
  static std::string Attr(const std::string& s, size_t from, const std::string& name) {
    const size_t end = s.find('>', from);
    const size_t p = s.find(" " + name + "=\"", from);
    if (p == std::string::npos || p > end) return {};
    const size_t v = p + name.size() + 3;
    return s.substr(v, s.find('"', v) - v);
  }
  static std::string Between(const std::string& s, const std::string& a, const std::string& b) {
    const size_t p = s.find(a);
    if (p == std::string::npos) return {};
    // b is searched for from where a begins, and the first match is used.
    return s.substr(p + a.size(), s.find(b, p) - p - a.size());
  }
  // Every <t> of a string item, joined and unescaped.
  static std::string Texts(const std::string& s) {
    std::string out;
    for (size_t p = s.find("<t"); p != std::string::npos; p = s.find("<t", p + 1)) {
      // Only "<t>" or "<t ..." counts as text, so other tags that start with "<t" are skipped.
      if (s[p + 2] != '>' && s[p + 2] != ' ') continue;
      const size_t open = s.find('>', p);
      out += XmlUnescape(s.substr(open + 1, s.find("</t>", open) - open - 1));
    }
    return out;
  }
  std::vector<std::string> style_codes;
  std::vector<std::string> shared;
};

// ---- the real list -------------------------------------------------------

class WordlistExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Global settings and run state are reset so that every test starts the same way.
    SetAllDefaults();
    SetConvertTextFileOptions(0);
    rt::set_current_tool_var(0);
    rt::set_global_panic_state(0);
    // A holder freed earlier in the process leaves the lists showing no data.
    rt::Set_Global_Busy_Dont_Show_Data(false);
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/cv-wlexport-XXXXXX";
    // Each test gets its own directory under TMPDIR, or /tmp if TMPDIR is unset or empty. TearDown
    // removes it.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { Shell("rm -rf '" + dir_ + "'"); }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  // Counts the texts through the tree into list_, with statistics for the
  // percentages and byte divisions for the dispersion.
  void Count(const std::vector<std::string>& texts) {
    std::vector<std::u16string> paths;
    // The total bytes of all texts set the eight byte divisions the tree computes dispersion from.
    int64_t total = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string p = P("text" + std::to_string(i) + ".txt");
      ASSERT_TRUE(platform::WriteFileAtomically(p, texts[i]));
      paths.push_back(platform::FromUtf8(p));
      total += static_cast<int64_t>(texts[i].size());
    }
    TWordlistRunSettings settings = TWordlistRunSettings::FromStore();
    stats_ = std::make_unique<TCVStatsList>(&holder_);
    holder_.stats = stats_.get();
    list_ = std::make_unique<TCVWordList>(&holder_);
    TPlainBufferHolder buffers;
    TTextTagHandler tags(0x0409, 1252);
    tags.LoadCurrentTextMarkers();
    TWordlistTree tree(nullptr, list_.get(), TOne_text_stats_rec(), rt::ComputedByteDivisions(8, total),
                       &settings);
    int64_t done = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      tree.StartText(static_cast<int32_t>(i + 1), paths[i]);
      // The second argument is true only for the first text.
      TWordlistBufferProcessor p(&buffers, i == 0, false, false, 0, nullptr, paths[i], 0, 0, 0, &tree, &tags,
                                 done);
      ASSERT_NE(p.SetupTheBuffer(), 0);
      ASSERT_EQ(p.ReadAndProcess(static_cast<int>(i + 1)), 1);
      TOne_text_stats_rec s = tree.ftemp_stats;
      // The per-text statistics and the summed running words are what Expected divides by for the
      // percentages.
      stats_->Add(TCVBaseStatsEntry::Create(s, stats_.get(), false));
      stats_->Overall_stats.running_words += s.running_words;
      done += static_cast<int64_t>(texts[i].size());
    }
    // Rows are made only after every text has been counted, and are then sorted.
    tree.MakeRows();
    list_->SortForLanguage(0x0409, 1);
  }

  static std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

  // What the list shows in each exported column of list row `i` (grid row
  // n), from the row's own data: counts in decimal, shares of the running
  // words and of the texts, dispersion with two decimals.
  std::map<int32_t, std::string> Expected(int32_t i, int32_t n) const {
    // For example, with 1000 running words and two texts, a word counted 50 times in both texts
    // shows "5.00" in column 3 and "100.00" in column 5. Columns 7 and 8 are expected to be blank.
    const TWordlist_entry_rec& d = list_->Row(i)->data;
    const double running = stats_->Overall_stats.running_words;
    const int32_t texts = stats_->EntryCount();
    return {{0, std::to_string(n)},
            {1, platform::ToUtf8(d.word)},
            {2, std::to_string(d.freq)},
            {3, Fixed2(d.freq * 100.0 / running)},
            {4, std::to_string(texts == 1 ? 1 : d.n_files)},
            {5, Fixed2((texts == 1 ? 1 : d.n_files) * 100.0 / texts)},
            {6, Fixed2(d.dispersion)},
            {7, ""},
            {8, ""}};
  }

  Holder holder_;
  std::unique_ptr<TCVStatsList> stats_;
  std::unique_ptr<TCVWordList> list_;
  std::string dir_;
};

TEST_F(WordlistExportTest, EveryFormatReadsBackAsTheListShowsIt) {
  const std::string text = ReadFile(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  ASSERT_GT(text.size(), 10000u);
  // Two texts: chapters 1-2 and 3-4, so the texts column varies.
  const size_t half = text.find("Now the serpent");
  ASSERT_NE(half, std::string::npos);
  Count({text.substr(0, half), text.substr(half)});
  ASSERT_GT(list_->EntryCount(), 300);

  TListExporter e(*list_, TListExportChoices{});
  ASSERT_TRUE(e.SaveListAsTXT(platform::FromUtf8(P("l.txt"))));
  ASSERT_TRUE(e.SaveListAsXML(platform::FromUtf8(P("l.xml"))));
  ASSERT_TRUE(e.SaveListAsRTF(platform::FromUtf8(P("l.rtf"))));
  ASSERT_TRUE(e.SaveListAsExcel(platform::FromUtf8(P("l.xlsx"))));
  const std::vector<int32_t>& rows = e.ExportedRows();
  // Grid row n, counting from 1, is list row rows[n-1]. Every list row is exported.
  ASSERT_EQ(static_cast<int32_t>(rows.size()), list_->EntryCount());

  // The exported columns: the list's visible headings, in order.
  std::vector<int32_t> cols;
  std::vector<std::string> captions;
  // cols holds the true column of each visible heading, in the order exported. Position c in cols
  // is cell c of a row.
  for (int32_t k = 0; k < list_->GridHeadings().Count(); ++k) {
    const rt::TGridHeading h = list_->OneGridHeading(k);
    if (!h.visible) continue;
    cols.push_back(h.true_col);
    captions.push_back(platform::ToUtf8(h.caption));
  }
  ASSERT_GE(cols.size(), 7u);

  Table txt, rtf;
  ASSERT_TRUE(ReadText(P("l.txt"), txt));
  ASSERT_TRUE(ReadRtf(P("l.rtf"), rtf));
  // The +1 is the heading row.
  ASSERT_EQ(txt.size(), rows.size() + 1);
  ASSERT_EQ(rtf.size(), rows.size() + 1);
  std::string out;
  ASSERT_EQ(Shell("xmllint --noout '" + P("l.xml") + "'", &out), 0) << out;
  // The word_list element has one child for each list row and one for the headings.
  ASSERT_EQ(Shell("xmllint --xpath 'count(/Corvantis_Tools/word_list/*)' '" + P("l.xml") + "'", &out), 0);
  EXPECT_EQ(out, std::to_string(rows.size() + 1));
  SheetReader sheet;
  ASSERT_TRUE(sheet.Open(P("l.xlsx"), 1));
  // The sheet's data row n is at head_row + n.
  const int head_row = 5;  // 0-based row of the headings

  // Headings.
  for (size_t c = 0; c < cols.size(); ++c) {
    EXPECT_EQ(txt[0][c], captions[c]);
    EXPECT_EQ(rtf[0][c], captions[c]);
    std::string shown;
    ASSERT_TRUE(sheet.Cell(SheetReader::Ref(static_cast<int>(c), head_row), shown));
    EXPECT_EQ(shown, captions[c]);
  }

  // A sample of rows, "THE" among them.
  std::vector<int32_t> sample;
  // Every 37th grid row from 1 is sampled, and the row of "THE" is added.
  for (int32_t n = 1; n <= static_cast<int32_t>(rows.size()); n += 37) sample.push_back(n);
  for (int32_t n = 1; n <= static_cast<int32_t>(rows.size()); ++n)
    if (list_->Row(rows[static_cast<size_t>(n - 1)])->data.word == u"THE") sample.push_back(n);
  ASSERT_GT(sample.size(), 8u);
  bool saw_the = false;
  for (int32_t n : sample) {
    const int32_t i = rows[static_cast<size_t>(n - 1)];
    const auto expected = Expected(i, n);
    if (list_->Row(i)->data.word == u"THE") {
      saw_the = true;
      // By hand: 7.49 of every 100 running words of the whole of Genesis are
      // "the"; here a share well above 1 and both texts.
      EXPECT_GT(std::stod(expected.at(3)), 4.0);
      // "THE" is in both texts, so 2 * 100 / 2 gives 100.00.
      EXPECT_EQ(expected.at(5), "100.00");
    }
    for (size_t c = 0; c < cols.size(); ++c) {
      SCOPED_TRACE("row " + std::to_string(n) + " " + captions[c]);
      const std::string& want = expected.at(cols[c]);
      EXPECT_EQ(txt[static_cast<size_t>(n)].at(c), want);
      EXPECT_EQ(rtf[static_cast<size_t>(n)].at(c), want);
      // The xpath selects the (c+1)th child of Row_n. xmllint prints a string result in double
      // quotes, hence the quotes in the expected value.
      const std::string xpath = "string(//Row_" + std::to_string(n) + "/*[" + std::to_string(c + 1) + "])";
      ASSERT_EQ(Shell("xmllint --xpath '" + xpath + "' '" + P("l.xml") + "'", &out), 0) << out;
      EXPECT_EQ(out, "\"" + want + "\"");
      std::string shown, code;
      const bool present = sheet.Cell(SheetReader::Ref(static_cast<int>(c), head_row + n), shown, &code);
      // A blank expected cell may be missing from the sheet or be present and empty.
      if (want.empty()) {
        EXPECT_TRUE(!present || shown.empty());
      } else {
        ASSERT_TRUE(present);
        EXPECT_EQ(shown, want) << code;
      }
    }
  }
  EXPECT_TRUE(saw_the);
}

// Counts past a float's 24 bits: every format writes every digit.
TEST_F(WordlistExportTest, CountsAreExactIntegersInEveryFormat) {
  // The list is built by hand with no counting, so Count's statistics are not needed.
  stats_ = std::make_unique<TCVStatsList>(&holder_);
  holder_.stats = stats_.get();
  list_ = std::make_unique<TCVWordList>(&holder_);
  // 16777217 and 16777219 are 2^24 + 1 and 2^24 + 3, which a float would round to 16777216 and
  // 16777220. 2147483647 is INT32_MAX.
  const int32_t counts[] = {16777217, 16777219, 2147483647, 5};
  const char16_t* words[] = {u"A", u"B", u"C", u"D"};
  for (size_t k = 0; k < 4; ++k) {
    TWordlist_entry_rec d;
    d.word = words[k];
    d.freq = counts[k];
    d.n_files = 1;
    list_->Add(TWordlistEntry::Create(list_.get(), d));
  }
  TListExportChoices ch;
  ch.ExportAllColumns = false;
  // Only the word and the frequency are exported, so the frequency is cell 1.
  ch.ExportColumns = {1, 2};
  TListExporter e(*list_, ch);
  ASSERT_TRUE(e.SaveListAsTXT(platform::FromUtf8(P("c.txt"))));
  ASSERT_TRUE(e.SaveListAsXML(platform::FromUtf8(P("c.xml"))));
  ASSERT_TRUE(e.SaveListAsRTF(platform::FromUtf8(P("c.rtf"))));
  ASSERT_TRUE(e.SaveListAsExcel(platform::FromUtf8(P("c.xlsx"))));
  Table txt, rtf;
  ASSERT_TRUE(ReadText(P("c.txt"), txt));
  ASSERT_TRUE(ReadRtf(P("c.rtf"), rtf));
  SheetReader sheet;
  ASSERT_TRUE(sheet.Open(P("c.xlsx"), 1));
  for (int n = 1; n <= 4; ++n) {
    const std::string want = std::to_string(counts[n - 1]);
    EXPECT_EQ(txt.at(static_cast<size_t>(n)).at(1), want);
    EXPECT_EQ(rtf.at(static_cast<size_t>(n)).at(1), want);
    std::string out;
    ASSERT_EQ(
        Shell("xmllint --xpath 'string(//Row_" + std::to_string(n) + "/Col_3_Freq)' '" + P("c.xml") + "'",
              &out),
        0);
    EXPECT_EQ(out, "\"" + want + "\"");
    std::string shown;
    // Column B of data row n, below heading row 5.
    ASSERT_TRUE(sheet.Cell(SheetReader::Ref(1, 5 + n), shown));
    EXPECT_EQ(shown, want);
  }
}

// The statistics list's byte sizes and counts past a float's 24 bits are
// written exactly too.
TEST_F(WordlistExportTest, StatisticsCountsAreExactIntegers) {
  stats_ = std::make_unique<TCVStatsList>(&holder_);
  TOne_text_stats_rec d;
  d.file_name = u"/corpus/big.txt";
  // This byte count is above INT32_MAX but fits in 32 unsigned bits.
  d.bytes = 4294967291u;
  d.running_words = 16777217;
  d.wordlist_tokens = 2147483647;
  d.types = 16777219;
  stats_->Add(TCVBaseStatsEntry::Create(d, stats_.get(), false));
  rt::TGridHeaderList headings;
  const char16_t* captions[] = {u"N",          u"Text", u"Bytes", u"Tokens", u"Word-list tokens",
                                u"Recomputed", u"Types"};
  // Column 1 is text and the other six are numbers.
  for (int32_t c = 0; c < 7; ++c) headings.Add({captions[c], c, c == 1 ? rt::hkText : rt::hkNumber});
  stats_->SetGridHeadings(headings);
  TListExportChoices ch;
  ch.ExportAllColumns = true;
  TListExporter e(*stats_, ch);
  ASSERT_TRUE(e.SaveListAsTXT(platform::FromUtf8(P("s.txt"))));
  Table txt;
  ASSERT_TRUE(ReadText(P("s.txt"), txt));
  // The overall row comes first, then the text's row: both hold the same
  // numbers here only in the text's row, so look for it by its bytes.
  bool found = false;
  for (const auto& row : txt) {
    // The text's row is the only row with these bytes, so it is found by them.
    if (row.size() < 7 || row.at(2) != "4294967291") continue;
    found = true;
    EXPECT_EQ(row.at(3), "16777217");
    EXPECT_EQ(row.at(4), "2147483647");
    EXPECT_EQ(row.at(6), "16777219");
  }
  EXPECT_TRUE(found);
}

// Cells holding what could break a file, and the special rows and columns:
// every format stays valid and keeps one row per list row, the same columns
// in every row, and the same visible text.
TEST_F(WordlistExportTest, OddCellsAndSpecialRowsKeepEveryFormatValidAndInShape) {
  stats_ = std::make_unique<TCVStatsList>(&holder_);
  holder_.stats = stats_.get();
  list_ = std::make_unique<TCVWordList>(&holder_);
  // Each word is paired with what every reader must show, as the table sets it out. Tabs and line
  // breaks (CRLF counted as one) become spaces, \x07 and \x01 become spaces, \x19 and \x18 show as
  // < and >, and lone surrogates become U+FFFD.
  const struct {
    const char16_t* word;
    const char* shown;  // UTF-8
  } cells[] = {
      {u"a\tb", "a b"},
      {u"line\r\nbreak\nhere", "line break here"},
      {u"bell\x07\x01x", "bell  x"},
      {u"\x19tag\x18", "<tag>"},
      {u"lone\xd800x\xdc01", "lone\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {u"a&b<c>\"d\"", "a&b<c>\"d\""},
      {u"go", "go"},
      {u"went", "went"},
      {u"gone", "gone"},
  };
  for (const auto& c : cells) {
    TWordlist_entry_rec d;
    d.word = c.word;
    d.freq = 3;
    d.n_files = 1;
    list_->Add(TWordlistEntry::Create(list_.get(), d));
  }
  // After the join, "went" is no row of its own. "gone" is deleted but still exported because of
  // ExportIncludeDeleted, so 9 words give 8 rows.
  ASSERT_TRUE(list_->Join(6, 7, false));  // "go" heads "went"
  list_->DeleteOne(8, true);              // "gone" deleted
  rt::TGridHeaderList hl = list_->GridHeadings();
  rt::TGridHeading h4 = hl.GetDatum(4);
  // The hidden texts column is left out of the visible-columns pass but included when everything
  // is exported.
  h4.visible = false;  // the texts column hidden
  hl.PutDatum(h4);
  list_->SetGridHeadings(hl);

  for (const bool everything : {false, true}) {
    SCOPED_TRACE(everything ? "everything" : "visible columns");
    TListExportChoices ch;
    ch.ExportIncludeDeleted = true;
    ch.ExportEverything = everything;
    TListExporter e(*list_, ch);
    int32_t ncols = 0, word_col = -1;
    // ncols counts the exported columns, and word_col is the position of true column 1 among them.
    for (int32_t k = 0; k < e.HeadingCount(); ++k) {
      const TExportHeading h = e.ExportHeadingAt(k);
      if (!h.visible && !everything) continue;
      if (h.true_col == 1) word_col = ncols;
      ++ncols;
    }
    ASSERT_GE(word_col, 0);
    const size_t nrows = e.ExportedRows().size();
    ASSERT_EQ(nrows, 8u);  // the joined form is no row of its own; the deleted one is
    ASSERT_TRUE(e.SaveListAsTXT(platform::FromUtf8(P("o.txt"))));
    ASSERT_TRUE(e.SaveListAsXML(platform::FromUtf8(P("o.xml"))));
    ASSERT_TRUE(e.SaveListAsRTF(platform::FromUtf8(P("o.rtf"))));
    ASSERT_TRUE(e.SaveListAsExcel(platform::FromUtf8(P("o.xlsx"))));

    Table txt, rtf;
    ASSERT_TRUE(ReadText(P("o.txt"), txt)) << "text is not one valid UTF-16 line per row";
    ASSERT_TRUE(ReadRtf(P("o.rtf"), rtf));
    ASSERT_EQ(txt.size(), nrows + 1);
    ASSERT_EQ(rtf.size(), nrows + 1);
    std::string out;
    ASSERT_EQ(Shell("xmllint --noout '" + P("o.xml") + "'", &out), 0) << out;
    SheetReader sheet;
    ASSERT_TRUE(sheet.Open(P("o.xlsx"), 1));
    // The worksheet XML is written out so that xmllint can check it as well.
    ASSERT_TRUE(platform::WriteFileAtomically(P("sheet.xml"), sheet.xml));
    ASSERT_EQ(Shell("xmllint --noout '" + P("sheet.xml") + "'", &out), 0) << out;
    // Every RTF \u escape is a whole character.
    const std::string r = ReadFile(P("o.rtf"));
    // & 0xFFFF maps negative arguments to their units. A high surrogate's escape must be followed,
    // right after its '?', by a low surrogate's escape.
    for (size_t p = r.find("\\u"); p != std::string::npos; p = r.find("\\u", p + 2)) {
      if (!isdigit(static_cast<unsigned char>(r[p + 2])) && r[p + 2] != '-') continue;
      const int v = std::stoi(r.substr(p + 2)) & 0xFFFF;
      if (v >= 0xD800 && v <= 0xDBFF) {
        const size_t q = r.find("\\u", p + 2);
        ASSERT_EQ(q, r.find('?', p) + 1);
        const int low = std::stoi(r.substr(q + 2)) & 0xFFFF;
        EXPECT_TRUE(low >= 0xDC00 && low <= 0xDFFF);
        p = q;
      } else {
        EXPECT_FALSE(v >= 0xDC00 && v <= 0xDFFF);
      }
    }

    for (size_t n = 0; n <= nrows; ++n) {
      SCOPED_TRACE("row " + std::to_string(n));
      const int32_t i = n == 0 ? -1 : e.ExportedRows()[n - 1];
      const bool lemma = i == 6, deleted = i == 8;
      // The row that heads a join and the deleted row each carry one extra mark cell.
      const size_t marks = lemma || deleted ? 1 : 0;
      // Text: the cells, then a TAB and the mark (empty for other rows).
      ASSERT_EQ(txt[n].size(), static_cast<size_t>(ncols) + 1);
      EXPECT_EQ(rtf[n].size(), static_cast<size_t>(ncols) + marks);
      ASSERT_EQ(
          Shell("xmllint --xpath 'count(//Row_" + std::to_string(n) + "/*)' '" + P("o.xml") + "'", &out), 0);
      EXPECT_EQ(out, std::to_string(ncols + static_cast<int32_t>(marks)));
      std::string shown;
      const int sheet_row = 5 + static_cast<int>(n);
      // The sheet has a cell in column ncols only for marked rows, and never one in the column
      // after it.
      EXPECT_EQ(sheet.Cell(SheetReader::Ref(ncols, sheet_row), shown), marks == 1);
      EXPECT_FALSE(sheet.Cell(SheetReader::Ref(ncols + 1, sheet_row), shown));
      if (n == 0) continue;
      const std::string want = cells[static_cast<size_t>(i)].shown;
      EXPECT_EQ(txt[n][static_cast<size_t>(word_col)], want);
      EXPECT_EQ(rtf[n][static_cast<size_t>(word_col)], want);
      ASSERT_EQ(
          Shell("xmllint --xpath 'string(//Row_" + std::to_string(n) + "/Col_2_Word)' '" + P("o.xml") + "'",
                &out),
          0);
      EXPECT_EQ(out, "\"" + want + "\"");
      ASSERT_TRUE(sheet.Cell(SheetReader::Ref(word_col, sheet_row), shown));
      EXPECT_EQ(shown, want);
      const std::string mark = lemma ? "went" : deleted ? "deleted" : "";
      // The text export writes the mark in angle brackets, for example "<went>". The RTF, XML and
      // sheet forms write it bare.
      EXPECT_EQ(txt[n].back(), marks ? "<" + mark + ">" : "");
      if (marks) {
        EXPECT_EQ(rtf[n].back(), mark);
        ASSERT_EQ(
            Shell("xmllint --xpath 'string(//Row_" + std::to_string(n) + "/*[last()])' '" + P("o.xml") + "'",
                  &out),
            0);
        EXPECT_EQ(out, "\"" + mark + "\"");
        ASSERT_TRUE(sheet.Cell(SheetReader::Ref(ncols, sheet_row), shown));
        EXPECT_EQ(shown, mark);
      }
    }
  }
}

}  // namespace
}  // namespace cv
