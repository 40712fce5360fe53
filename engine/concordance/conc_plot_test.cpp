#include "engine/concordance/conc_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <sstream>
#include <tuple>
#include <vector>

#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/concord_list.h"
#include "engine/cvm/work_derived.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

template <typename T>
T V(T v) {
  return v;
}

// Texts cut from a real text, and the word numbers of two search words found
// by a tokenizer of the test's own (runs of ASCII letters, case ignored).
struct Corpus {
  std::vector<std::vector<std::string>> texts;  // words per text
  std::vector<std::string> sws{"god", "earth"};
  // hits[t][s]: 1-based word numbers of search word s in text t
  std::vector<std::vector<std::vector<int32_t>>> hits;
};

Corpus LoadCorpus() {
  std::ifstream f(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<std::string> words;
  std::string w;
  for (char c : ss.str()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += static_cast<char>(c | 0x20);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  Corpus c;
  const size_t third = words.size() / 3;
  for (int t = 0; t < 3; ++t)
    c.texts.emplace_back(words.begin() + static_cast<long>(t * third),
                         t == 2 ? words.end() : words.begin() + static_cast<long>((t + 1) * third));
  c.hits.resize(3, std::vector<std::vector<int32_t>>(c.sws.size()));
  for (int t = 0; t < 3; ++t)
    for (size_t i = 0; i < c.texts[t].size(); ++i)
      for (size_t s = 0; s < c.sws.size(); ++s)
        if (c.texts[t][i] == c.sws[s]) c.hits[t][s].push_back(static_cast<int32_t>(i + 1));
  return c;
}

TConcordEntryRec LineAt(int32_t text, int32_t sw, int32_t word_num,
                        const std::u16string& line = u"left HIT right") {
  TConcordEntryRec r;
  r.conc_line = line;
  r.base.midpoint = static_cast<int16_t>(line.size() / 2 + 1);
  r.base.word_num = word_num;
  r.base.filenum_1_based_original = text;
  r.base.sw_number = sw;
  return r;
}

class ConcPlot : public ::testing::Test {
 protected:
  void AddText(const std::u16string& name, int32_t words) {
    files.Add(TConcordFilenameEntry::Create(&files, 1, name, 0, 1, 0, files.EntryCount()));
    files.SetWordsInSourceFile(files.EntryCount() - 1, false, words);
  }
  cv_test::PrivateSettingsBlock block_{"concplot", cv_test::PrivateSettingsBlock::Start::kDefaults};
  TConcordanceList lines{nullptr};
  TConcordFilenamelist files{nullptr};
};

TEST_F(ConcPlot, MarksAreTheHitsWordNumbersOnARealText) {
  const Corpus c = LoadCorpus();
  for (int t = 0; t < 3; ++t)
    AddText(u"/texts/part" + std::u16string(1, char16_t(u'1' + t)) + u".txt",
            static_cast<int32_t>(c.texts[t].size()));
  // Lines in text order, as a run over the texts gives them.
  for (int t = 0; t < 3; ++t)
    for (size_t i = 0; i < c.texts[t].size(); ++i)
      for (size_t s = 0; s < c.sws.size(); ++s)
        if (c.texts[t][i] == c.sws[s])
          lines.Add(TConcordanceEntry::Create(
              &lines, LineAt(t + 1, static_cast<int32_t>(s), static_cast<int32_t>(i + 1))));
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"god", u"earth"}, 8));
  // Rows grouped by search word, texts in file order.
  ASSERT_EQ(plot.EntryCount(), 6);
  int32_t largest = 0;
  for (const auto& t : c.texts) largest = std::max(largest, static_cast<int32_t>(t.size()));
  for (int32_t r = 0; r < 6; ++r) {
    const int32_t t = r % 3, s = r / 3;
    const auto& d = plot.Row(r)->data;
    EXPECT_EQ(d.plot_filename, u"part" + std::u16string(1, char16_t(u'1' + t)));
    EXPECT_EQ(d.plot_sw_string, s == 0 ? u"god" : u"earth");
    EXPECT_EQ(V(d.plot_file_number), t + 1);
    EXPECT_EQ(V(d.hits), static_cast<int32_t>(c.hits[t][s].size()));
    std::vector<int32_t> marks;
    for (int32_t k = 0; k < d.general_PlotEntryList->Count(); ++k)
      marks.push_back(d.general_PlotEntryList->GetAPlot(k).position);
    EXPECT_EQ(marks, c.hits[t][s]) << r;
    // Dispersion by the statistics routine over eight equal segments of the
    // 1-based word numbers.
    std::vector<int32_t> counts(8, 0);
    for (int32_t p : c.hits[t][s])
      ++counts[std::min<size_t>(7, static_cast<size_t>(p - 1) * 8 / c.texts[t].size())];
    EXPECT_FLOAT_EQ(V(d.dispersion_value), static_cast<float>(rt::DispersionValue(counts)));
    // Segment percentages sum to 100.
    const auto f = d.general_PlotEntryList->PlotFrequencies();
    EXPECT_NEAR(std::accumulate(f.begin(), f.end(), 0.0), 100.0, 1e-9);
  }
  // The overall row: every mark, scaled to the largest text, halves to even.
  const auto& o = plot.Overall().data;
  EXPECT_EQ(V(o.hits), lines.EntryCount());
  EXPECT_EQ(o.plot_filename, u"overall");
  EXPECT_EQ(o.general_PlotEntryList->Words(), largest);
  std::vector<int32_t> scaled;
  for (int t = 0; t < 3; ++t)
    for (size_t s = 0; s < 2; ++s)
      for (int32_t p : c.hits[t][s]) {
        const float q = static_cast<float>(largest) / static_cast<float>(c.texts[t].size());
        scaled.push_back(static_cast<int32_t>(std::nearbyint(static_cast<float>(p) * q)));
      }
  std::sort(scaled.begin(), scaled.end());
  std::vector<int32_t> got;
  for (int32_t k = 0; k < o.general_PlotEntryList->Count(); ++k)
    got.push_back(o.general_PlotEntryList->GetAPlot(k).position);
  EXPECT_EQ(got, scaled);
  EXPECT_TRUE(plot.overall_row_wanted);
  EXPECT_EQ(plot.PlotPositionsOfRow(0), plot.Overall().data.general_PlotEntryList.get());
  EXPECT_EQ(plot.CPlotDatum(1).plot_filename, u"part1");

  // With files before search words the rows are grouped by text.
  TConcPlotList by_text(nullptr, &lines);
  by_text.plot_files_before_sws = true;
  ASSERT_TRUE(by_text.ComputePlot(lines, files, {u"god", u"earth"}, 8));
  EXPECT_EQ(by_text.Row(1)->data.plot_sw_string, u"earth");
  EXPECT_EQ(V(by_text.Row(1)->data.plot_file_number), 1);
  EXPECT_EQ(by_text.FilenameWithSW(by_text.Row(1)->data), u"PART1 earth");
  EXPECT_EQ(plot.FilenameWithSW(plot.Row(1)->data), u"god PART2");
}

// The rows sorted on hits per 1,000 words follow hits / words computed here,
// not the hits or the words alone.
TEST_F(ConcPlot, SortOnHitsPerThousandWords) {
  const struct {
    int32_t hits, words;
  } texts[] = {{5, 1000}, {30, 10000}, {1, 50}, {12, 3000}, {7, 700}, {2, 9000}, {40, 2500}, {3, 3001}};
  const int32_t n = static_cast<int32_t>(std::size(texts));
  for (int32_t t = 0; t < n; ++t) {
    AddText(u"/texts/r" + std::u16string(1, static_cast<char16_t>(u'a' + t)) + u".txt", texts[t].words);
    for (int32_t h = 0; h < texts[t].hits; ++h)
      lines.Add(TConcordanceEntry::Create(&lines, LineAt(t + 1, 0, h * 7 + 1)));
  }
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"x"}, 8));
  ASSERT_EQ(plot.EntryCount(), n);
  for (const int32_t toggle : {0, 1}) {
    SCOPED_TRACE(toggle);
    ASSERT_TRUE(plot.Set1Sort(0, 4, 0));
    if (toggle) {
      ASSERT_TRUE(plot.Set1Sort(0, 4, 1));
    }
    plot.DoASort(-1, 0, plot.EntryCount() - 1);
    std::vector<double> got;
    for (int32_t r = 0; r < plot.EntryCount(); ++r) {
      const auto& d = plot.Row(r)->data;
      got.push_back(static_cast<double>(V(d.hits)) / V(d.words_in_file));
    }
    std::vector<double> want = got;
    std::sort(want.begin(), want.end());
    if (toggle && got.front() > got.back()) std::reverse(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_NE(got.front(), got.back());
  }
}

// The column table: the standard headings, the numbers of each row against
// counts made here, and each sortable column ordering the rows on its own
// value.
TEST_F(ConcPlot, ColumnTable) {
  const struct {
    int32_t hits, words;
    const char16_t* set;
  } texts[] = {{3, 3000, u"7"}, {4, 2000, u"0.5"}, {2, 500, u"2.5"}};
  for (int32_t t = 0; t < 3; ++t) {
    AddText(u"/texts/part" + std::u16string(1, static_cast<char16_t>(u'1' + t)) + u".txt", texts[t].words);
    for (int32_t h = 0; h < texts[t].hits; ++h)
      lines.Add(TConcordanceEntry::Create(&lines, LineAt(t + 1, 0, h * 97 + 1)));
  }
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"x"}, 8));
  ASSERT_EQ(plot.EntryCount(), 3);
  ASSERT_TRUE(plot.overall_row_wanted);
  const rt::TGridHeaderList& h = plot.GridHeadings();
  ASSERT_EQ(h.Count(), 2);
  EXPECT_EQ(h.GetDatum(0).caption, u"N");
  EXPECT_EQ(h.GetDatum(0).kind, rt::hkNumber);
  EXPECT_EQ(h.GetDatum(1).caption, u"Word");
  EXPECT_EQ(h.GetDatum(1).kind, rt::hkText);

  // Rows in text order; grid row 0 is the overall row.
  for (int32_t t = 0; t < 3; ++t) plot.Row(t)->SetCategory(texts[t].set);
  for (const uint8_t per : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
    SetDisplayWordsPerMillion(per);
    ASSERT_EQ(GetDisplayWordsPerMillion(), per);
    // A list with no holder takes the settings an export hands it.
    plot.TakeOwnSettings(THolderRunSettings::FromStore(rt::current_tool_var()));
    const double scale = per == 4 ? 1e6 : 1e3;  // 2 shows per 1,000 as 3 does
    for (int32_t t = 0; t < 3; ++t) {
      const int32_t r = t + 1;
      EXPECT_EQ(plot.NumericalData(0, r).value, r + 1);
      EXPECT_EQ(plot.NumericalData(1, r).value, 1);
      EXPECT_EQ(plot.NumericalData(2, r).value, texts[t].words);
      EXPECT_EQ(plot.NumericalData(3, r).value, texts[t].hits);
      const rt::TNumberDisplayAndSinglesRec rate = plot.NumericalData(4, r);
      EXPECT_FLOAT_EQ(rate.value, static_cast<float>(texts[t].hits * scale / texts[t].words)) << int(per);
      EXPECT_EQ(rate.kind, 2);
      EXPECT_EQ(rate.unit, u"tokens");
      EXPECT_EQ(plot.NumericalData(5, r).kind, 1);
      EXPECT_EQ(plot.NumericalData(kPlotColumn, r).value, 1);
      EXPECT_EQ(plot.NumericalData(kPlotColumn + 1, r).value,
                std::atof(platform::ToUtf8(texts[t].set).c_str()));
    }
  }
  EXPECT_EQ(plot.NumericalData(3, 0).value, 9);  // the overall row
  EXPECT_EQ(plot.NumericalData(kPlotColumn + 1, 0).value, 1);

  // Each column sorts on its own value; the label column on "x PARTn".
  const struct {
    int32_t column;
    std::function<double(int32_t t)> key;
  } sorts[] = {{1, [](int32_t t) { return t; }},
               {2, [&texts](int32_t t) { return texts[t].words; }},
               {3, [&texts](int32_t t) { return texts[t].hits; }},
               {4, [&texts](int32_t t) { return static_cast<double>(texts[t].hits) / texts[t].words; }}};
  for (const auto& s : sorts)
    for (const bool ascending : {true, false}) {
      ASSERT_TRUE(plot.Set1Sort(0, s.column, 0));
      plot.SetSortAscending(0, ascending);
      plot.DoASort(-1, 0, plot.EntryCount() - 1);
      for (int32_t i = 1; i < 3; ++i) {
        const double a = s.key(V(plot.Row(i - 1)->data.plot_file_number) - 1);
        const double b = s.key(V(plot.Row(i)->data.plot_file_number) - 1);
        EXPECT_TRUE(ascending ? a < b : a > b) << s.column << " row " << i;
      }
    }
}

// Without an overall row (one text, one search word) grid row 0 is list
// row 0, and the set columns read that row's set.
TEST_F(ConcPlot, SetColumnsReadTheirOwnRowWithoutAnOverallRow) {
  AddText(u"/texts/only.txt", 1000);
  for (int32_t h = 0; h < 2; ++h) lines.Add(TConcordanceEntry::Create(&lines, LineAt(1, 0, h * 97 + 1)));
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"x"}, 8));
  ASSERT_EQ(plot.EntryCount(), 1);
  ASSERT_FALSE(plot.overall_row_wanted);
  plot.Row(0)->SetCategory(u"4.5");
  EXPECT_EQ(plot.NumericalData(3, 0).value, 2);
  EXPECT_EQ(plot.NumericalData(kPlotColumn + 1, 0).value, 4.5f);
}

TEST_F(ConcPlot, LinesLeftOutAndContexts) {
  AddText(u"/t/a.txt", -5000);  // a negative stored count is taken as its size
  AddText(u"/t/b.txt", 0);      // no words: left out
  for (int32_t f : {0, 1, 2, 3, 1}) lines.Add(TConcordanceEntry::Create(&lines, LineAt(f, 0, 100)));
  lines.Row(4)->SetDeleted(true);
  lines.Add(TConcordanceEntry::Create(&lines, LineAt(1, 5, 100)));  // no such search word
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"w"}, 1));
  ASSERT_EQ(plot.EntryCount(), 1);
  EXPECT_EQ(V(plot.Row(0)->data.words_in_file), 5000);
  EXPECT_EQ(V(plot.Row(0)->data.hits), 1);
  EXPECT_EQ(V(plot.Row(0)->data.divisions), 2);  // at least two segments
  EXPECT_EQ(plot.Overall().data.plot_filename, u"w (overall)");
  EXPECT_TRUE(plot.overall_row_wanted);  // two texts in the file list
  EXPECT_EQ(plot.PlotPositionsOfRow(1), plot.Row(0)->data.general_PlotEntryList.get());
  EXPECT_EQ(plot.PlotPositionsOfRow(2), nullptr);
  TConcPlotList none(nullptr, &lines);
  TConcordFilenamelist empty(nullptr);
  EXPECT_FALSE(none.ComputePlot(lines, empty, {u"w"}, 8));
  EXPECT_THROW(none.ComputePlot(lines, files, {}, 8), std::runtime_error);
}

TEST_F(ConcPlot, ContextsUpToTheLineLimit) {
  AddText(u"/t/a.txt", 100000);
  const std::u16string text = u"0123456789abcdefghijklmnopqrstuvwxyz";
  for (int32_t n : {5000, 5001}) {
    lines.Clear();
    for (int32_t i = 0; i < n; ++i) lines.Add(TConcordanceEntry::Create(&lines, LineAt(1, 0, i, text)));
    TConcPlotList plot(nullptr, &lines);
    keelbox::TGeneralPlotSettings& ps = plot.PlotSettings();
    ps.value12 = 10;
    ASSERT_TRUE(plot.ComputePlot(lines, files, {u"w"}, 8));
    const auto& marks = *plot.Row(0)->data.general_PlotEntryList;
    ASSERT_EQ(marks.Count(), n);
    // Midpoint 19: ten characters from 19 - 5.
    EXPECT_EQ(marks.GetAPlot(0).context, n == 5000 ? u"defghijklm" : u"") << n;
    EXPECT_EQ(plot.Overall().data.general_PlotEntryList->GetAPlot(0).context,
              n == 5000 ? u"defghijklm" : u"");
  }
}

// Old rows, written from their layouts.
void Str(platform::MemoryStream& s, const std::u16string& t) { rt::WriteAString(s, t, true); }
void Marks(platform::MemoryStream& s, const std::vector<int32_t>& pos) {
  s.WriteValue(static_cast<int32_t>(pos.size()));
  for (int32_t p : pos) {
    s.WriteValue(p);
    s.WriteValue(int32_t{0});
  }
}

TEST_F(ConcPlot, RowStreamsOfEveryVersion) {
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TConcPlotList plot(nullptr, &lines);
  struct Case {
    int32_t version;
    std::vector<uint8_t> bytes;
    int32_t words, file, sw, divisions;
    std::u16string name, sw_string;
    bool overall;
  };
  std::vector<Case> cases;
  {  // version 14 with file and search-word numbers (negative words)
    platform::MemoryStream s;
    s.WriteValue(0.5f);
    s.WriteValue(int32_t{3});
    s.WriteValue(int32_t{-900});
    s.WriteValue(int32_t{2});
    s.WriteValue(int32_t{1});
    Str(s, u"text");
    Marks(s, {300, 100, 200});
    cases.push_back({14, s.bytes(), 900, 2, 1, 8, u"text", u"", false});
  }
  {  // version 13 without them
    platform::MemoryStream s;
    s.WriteValue(0.5f);
    s.WriteValue(int32_t{1});
    s.WriteValue(int32_t{900});
    Str(s, u"overall");
    Marks(s, {7});
    cases.push_back({13, s.bytes(), 900, -1, -1, 8, u"overall", u"", true});
  }
  {  // version 11: an 8-bit short string
    platform::MemoryStream s;
    s.WriteValue(0.25f);
    s.WriteValue(int32_t{1});
    s.WriteValue(int32_t{50});
    const char name[] = "old";
    s.WriteValue(uint8_t{3});
    s.WriteExact(name, 3);
    Marks(s, {9});
    cases.push_back({11, s.bytes(), 50, -1, -1, 8, u"old", u"", false});
  }
  for (int32_t v : {15, 20, 21}) {
    TVersion21PlotStoredRec rec{};
    rec.dispersion_value = 0.75f;
    rec.divisions = 10;
    rec.hits = 2;
    rec.words_in_file = 400;
    rec.plot_file_number = 3;
    rec.plot_search_word_number = 0;
    platform::MemoryStream s;
    s.WriteExact(&rec, sizeof rec);
    Str(s, u"name");
    if (v >= 21) Str(s, u"sw");
    Marks(s, {20, 10});
    cases.push_back({v, s.bytes(), 400, 3, 0, 10, u"name", v >= 21 ? u"sw" : u"", false});
  }
  for (const auto& c : cases) {
    plot.SetVersionNumber(c.version);
    platform::MemoryStream in(c.bytes);
    TConcordancePlotEntry r(&plot, nullptr);
    ASSERT_TRUE(r.ReadFromStream(in)) << c.version;
    EXPECT_EQ(in.Remaining(), 0) << c.version;
    EXPECT_EQ(V(r.data.words_in_file), c.words) << c.version;
    EXPECT_EQ(V(r.data.plot_file_number), c.file) << c.version;
    EXPECT_EQ(V(r.data.plot_search_word_number), c.sw) << c.version;
    EXPECT_EQ(V(r.data.divisions), c.divisions) << c.version;
    EXPECT_EQ(r.data.plot_filename, c.name);
    EXPECT_EQ(r.data.plot_sw_string, c.sw_string);
    EXPECT_EQ(r.data.IsOverallEntryRec != 0, c.overall);
    const auto& m = *r.data.general_PlotEntryList;
    for (int32_t k = 1; k < m.Count(); ++k) EXPECT_LE(m.GetAPlot(k - 1).position, m.GetAPlot(k).position);
    EXPECT_EQ(m.Words(), c.words);
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      // Of the optional 8 bytes of old rows, any part read is enough; the
      // rest of the row then comes short.
      platform::MemoryStream part(
          std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut)));
      TConcordancePlotEntry q(&plot, nullptr);
      EXPECT_FALSE(q.ReadFromStream(part)) << c.version << " cut " << cut;
    }
  }
}

// Any number of ruler segments is honoured: a setting above a thousand gives
// rows of that many segments, and a plot of rows of 1, 2, 1,500 and 100,000
// segments (and of counts no text needs) saves and reads back equal, its
// measures the same and taken without memory by the segments (a table of
// 2^31 counts would not fit under the sanitizer). Only a negative count, or
// marks that promise more than the stream holds, is refused.
TEST_F(ConcPlot, AnyNumberOfSegmentsSavesAndReadsBack) {
  AddText(u"/t/a.txt", 5000);
  lines.SetTextFormat(rt::kTextFormatUnicode);
  for (int32_t w : {100, 101, 2600, 4999}) lines.Add(TConcordanceEntry::Create(&lines, LineAt(1, 0, w)));
  const TTimelineOrPlotMainSortPreferencesRec prefs = [] {
    TTimelineOrPlotMainSortPreferencesRec p{};
    const int32_t chosen[kPlotPeriodsChosen] = {0, 1, 1499, 99999, 2147483646};
    std::copy(std::begin(chosen), std::end(chosen), std::begin(p.periods_chosen));
    return p;
  }();
  for (const int32_t segments : {1, 2, 1500, 100000, 1 << 28, 0x7FFFFFFF}) {
    SCOPED_TRACE(segments);
    TConcPlotList plot(nullptr, &lines);
    ASSERT_TRUE(plot.ComputePlot(lines, files, {u"w"}, segments));
    const int32_t made = std::max(segments, 2);  // the least a plot is cut into
    ASSERT_EQ(V(plot.Row(0)->data.divisions), made);
    ASSERT_EQ(plot.Row(0)->data.general_PlotEntryList->Divisions(), made);
    // A row from another writer may hold any count: set it as that one would.
    plot.Row(0)->data.divisions = segments;
    plot.Row(0)->data.general_PlotEntryList->SetDivisions(segments);
    platform::MemoryStream s;
    ASSERT_TRUE(plot.SaveToStream(s).ok());
    TConcPlotList back(nullptr, &lines);
    platform::MemoryStream in(s.bytes());
    ASSERT_TRUE(back.ReadFromStream(in).ok());
    EXPECT_EQ(in.Remaining(), 0);
    back.RebuildOverallPlot();
    ASSERT_EQ(back.EntryCount(), 1);
    TConcordancePlotEntry& a = *plot.Row(0);
    TConcordancePlotEntry& b = *back.Row(0);
    EXPECT_EQ(
        std::memcmp(static_cast<const TVersion21PlotStoredRec*>(&b.data),
                    static_cast<const TVersion21PlotStoredRec*>(&a.data), sizeof(TVersion21PlotStoredRec)),
        0);
    ASSERT_EQ(b.data.general_PlotEntryList->Count(), 4);
    for (int32_t k = 0; k < 4; ++k)
      EXPECT_EQ(b.data.general_PlotEntryList->GetAPlot(k).position,
                a.data.general_PlotEntryList->GetAPlot(k).position);
    EXPECT_EQ(V(b.data.divisions), segments);
    EXPECT_EQ(b.data.general_PlotEntryList->Divisions(), segments);
    EXPECT_EQ(b.data.general_PlotEntryList->ComputedDispersion(),
              a.data.general_PlotEntryList->ComputedDispersion());
    EXPECT_EQ(V(back.Overall().data.divisions), segments);
    EXPECT_EQ(b.RulerSegmentsHitsPercent(prefs.periods_chosen),
              a.RulerSegmentsHitsPercent(prefs.periods_chosen));
  }
  // The measures by hand: marks at words 100, 101, 2600 and 4999 of 5000
  // fall in segments 29, 30, 779 and 1499 of 1,500 (3 1/3 words each): four
  // segments of one mark. Mean m = 4/1500; the sum of squares 4(1 - m)^2 +
  // 1496 m^2; D = 1 - sqrt(ss/1500) / m / sqrt(1499) = 0.50050058.
  {
    TGeneralPlotDataList marks(5000, 1500);
    for (int32_t w : {100, 101, 2600, 4999}) marks.Add({w, u""});
    EXPECT_EQ(marks.SegmentOf(100), 29);
    EXPECT_EQ(marks.SegmentOf(101), 30);
    EXPECT_EQ(marks.SegmentOf(4999), 1499);
    EXPECT_NEAR(marks.ComputedDispersion(), 0.50050058, 1e-6);
    EXPECT_FLOAT_EQ(marks.ComputedDispersion(),
                    static_cast<float>(rt::DispersionValue(marks.SegmentCounts())));
    EXPECT_DOUBLE_EQ(marks.SegmentPercent(1499), marks.PlotFrequencies()[1499]);
    EXPECT_DOUBLE_EQ(marks.SegmentPercent(29), 25.0);
    EXPECT_DOUBLE_EQ(marks.SegmentPercent(31), 0.0);
  }
  // A damaged row: a negative count of segments, or a mark count larger than
  // the stream, is refused without allocating by it.
  TConcPlotList plot(nullptr, &lines);
  plot.SetVersionNumber(21);
  struct Case {
    int32_t divisions;
    int32_t mark_count;  // -1: the two marks as written
    bool read;
  } cases[] = {{0, -1, true},          {1, -1, true},          {2, -1, true},
               {100000, -1, true},     {0x7FFFFFFF, -1, true}, {-1, -1, false},
               {INT32_MIN, -1, false}, {8, 0x7FFFFFFF, false}, {8, 1 << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisions);
    SCOPED_TRACE(c.mark_count);
    TVersion21PlotStoredRec rec{};
    rec.divisions = c.divisions;
    rec.hits = 2;
    rec.words_in_file = 0x7FFFFFFF;
    platform::MemoryStream s;
    s.WriteExact(&rec, sizeof rec);
    Str(s, u"name");
    Str(s, u"sw");
    if (c.mark_count < 0) {
      Marks(s, {20, 10});
    } else {
      s.WriteValue(c.mark_count);
    }
    platform::MemoryStream in(s.bytes());
    TConcordancePlotEntry r(&plot, nullptr);
    ASSERT_EQ(r.ReadFromStream(in), c.read);
    if (c.read) {
      EXPECT_EQ(r.data.general_PlotEntryList->Divisions(), c.divisions);
      EXPECT_EQ(r.data.general_PlotEntryList->Count(), 2);
    }
  }
}

TEST_F(ConcPlot, ListStreamAndRebuiltOverallRow) {
  AddText(u"/t/a.txt", 1000);
  AddText(u"/t/b.txt", 4000);
  for (auto [f, s, w] :
       std::vector<std::tuple<int32_t, int32_t, int32_t>>{{1, 0, 10}, {2, 0, 3000}, {2, 1, 1}, {1, 1, 999}})
    lines.Add(TConcordanceEntry::Create(&lines, LineAt(f, s, w)));
  lines.SetTextFormat(rt::kTextFormatUnicode);
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"x", u"y"}, 8));
  platform::MemoryStream s;
  ASSERT_TRUE(plot.SaveToStream(s).ok());
  EXPECT_EQ(plot.GetVersionNumber(), 22);
  const auto bytes = s.bytes();
  TConcPlotList back(nullptr, &lines);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  EXPECT_EQ(in.Remaining(), 0);
  ASSERT_EQ(back.EntryCount(), 4);
  back.RebuildOverallPlot();
  // The same overall row as the computation made: texts counted once.
  const auto& a = plot.Overall().data;
  const auto& b = back.Overall().data;
  EXPECT_EQ(V(b.words_in_file), V(a.words_in_file));
  EXPECT_EQ(V(b.words_in_file), 5000);
  EXPECT_EQ(back.words_in_largest_file, 4000);
  EXPECT_EQ(V(b.hits), 4);
  EXPECT_EQ(b.plot_filename, a.plot_filename);
  EXPECT_TRUE(back.overall_row_wanted);
  ASSERT_EQ(b.general_PlotEntryList->Count(), a.general_PlotEntryList->Count());
  for (int32_t k = 0; k < a.general_PlotEntryList->Count(); ++k)
    EXPECT_EQ(b.general_PlotEntryList->GetAPlot(k).position, a.general_PlotEntryList->GetAPlot(k).position);
  EXPECT_FLOAT_EQ(V(b.dispersion_value), V(a.dispersion_value));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    TConcPlotList q(nullptr, &lines);
    EXPECT_FALSE(q.ReadFromStream(part).ok()) << cut;
  }
  // Columns: words, hits, rate per thousand, dispersion.
  EXPECT_FLOAT_EQ(back.NumericalData(2, 1).value, 1000.0f);
  EXPECT_FLOAT_EQ(back.NumericalData(3, 1).value, 1.0f);
  EXPECT_FLOAT_EQ(back.NumericalData(4, 1).value, 1.0f);
  EXPECT_FLOAT_EQ(back.NumericalData(1, 1).value, 1.0f);
}

TEST_F(ConcPlot, OneSearchWordRebuildsItsLabel) {
  AddText(u"/t/a.txt", 1000);
  AddText(u"/t/b.txt", 2000);
  lines.Add(TConcordanceEntry::Create(&lines, LineAt(1, 0, 10)));
  lines.Add(TConcordanceEntry::Create(&lines, LineAt(2, 0, 20)));
  TConcPlotList plot(nullptr, &lines);
  ASSERT_TRUE(plot.ComputePlot(lines, files, {u"x"}, 8));
  EXPECT_EQ(plot.NumericalData(4, 1).value, 1.0f);
  const std::u16string computed = plot.Overall().data.plot_filename;
  EXPECT_EQ(computed, u"x (overall)");
  plot.RebuildOverallPlot();
  EXPECT_EQ(plot.Overall().data.plot_filename, computed);
  EXPECT_TRUE(plot.overall_row_wanted);
}

}  // namespace
}  // namespace cv
