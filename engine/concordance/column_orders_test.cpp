// Sorting on several levels at once, each list against a stable sort made
// here by hand-written keys of its rows: ties on the first levels must fall
// to the next ones, a descending level must keep equal rows in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/collocates.h"
#include "engine/concordance/conc_clusters.h"
#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/conc_patterns.h"
#include "engine/concordance/conc_plot.h"
#include "engine/concordance/concord_list.h"
#include "platform/utf.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/settings_block.h"
#include "tests/support/sort_reference.h"

namespace cv {
namespace {

using cv_test::ExpectSortedAsReference;
using cv_test::Level;
using cv_test::Three;

// The call runs during static initialisation, so it is made before any test in this file starts;
// the bool only gives it a place to go.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// A name compared as the file list does: ASCII letters without case.
std::u16string AsciiUpper(std::u16string s) {
  // Only a..z move, by the distance from 'a' to 'A', and every other code unit stays: "/t/b.txt"
  // becomes "/T/B.TXT", and "_" (above 'Z') still sorts after the letters.
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Collocates: the word, the search word, and the numbers, whose larger values
// come first on an ascending level; a position column orders by that
// position's frequency.
TEST(ColumnOrders, CollocateLevels) {
  // One collocate's input: freqs[k] is what the position(k) comparer reads, and the other numbers
  // fill the total, texts and left columns.
  struct In {
    const char16_t *word, *sw;
    int32_t total, texts, left;
    std::vector<int32_t> freqs;
  };
  const In in[] = {
      {u"sea", u"god", 5, 2, 1, {1, 0, 4}},  {u"oar", u"light", 5, 1, 3, {2, 0, 3}},
      {u"the", u"god", 9, 2, 3, {1, 5, 3}},  {u"boat", u"light", 3, 2, 1, {0, 2, 1}},
      {u"sail", u"god", 5, 2, 0, {1, 2, 2}}, {u"keel", u"light", 9, 1, 1, {2, 7, 0}},
  };
  using R = TCollocateEntry;
  // Three gives a three-way answer on one key; the same comparer serves an ascending and a
  // descending level, and the Level's bool says which.
  auto word = [](const R& a, const R& b) { return Three(a.d.word, b.d.word); };
  auto sw = [](const R& a, const R& b) { return Three(a.d.search_word, b.d.search_word); };
  // Larger first.
  auto total = [](const R& a, const R& b) { return Three(b.d.rec.total, a.d.rec.total); };
  auto texts = [](const R& a, const R& b) { return Three(b.d.rec.n_texts, a.d.rec.n_texts); };
  auto left = [](const R& a, const R& b) { return Three(b.d.rec.left_total, a.d.rec.left_total); };
  // Builds a comparer on freqs[k], larger first. The case below pairs column
  // kCollocStandardColumns + 1 with position(1): keel (7) comes first, then the (5), while boat
  // and sail (2) tie and fall to the total level.
  auto position = [](size_t k) {
    return [k](const R& a, const R& b) { return Three(b.d.freqs[k], a.d.freqs[k]); };
  };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // Each Level is a column, its direction and the comparer for its key. For "total, word": the 9s
  // (the, keel) tie, so the word puts keel before the; the 5s follow as oar, sail, sea, and boat
  // (3) comes last.
  const Case cases[] = {
      {"total, word", {{kCollocTotalColumn, true, total}, {kCollocWordColumn, true, word}}},
      {"texts down, search word, word down",
       {{kCollocTextsColumn, false, texts}, {kCollocSWColumn, true, sw}, {kCollocWordColumn, false, word}}},
      {"search word, left", {{kCollocSWColumn, true, sw}, {kCollocLeftColumn, true, left}}},
      {"second position, total down",
       {{kCollocStandardColumns + 1, true, position(1)}, {kCollocTotalColumn, false, total}}},
  };
  // Each case builds a fresh list from the same input order, so no case sees the order an earlier
  // sort left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCollocateList list(nullptr, nullptr);
    // rows keeps the rows in input order for the reference; the pointers stay valid after Add
    // because moving a unique_ptr moves ownership, not the row.
    std::vector<const R*> rows;
    for (const In& r : in) {
      auto row = std::make_unique<R>(&list, nullptr);
      row->d.word = r.word;
      row->d.search_word = r.sw;
      row->d.rec.total = r.total;
      row->d.rec.n_texts = r.texts;
      row->d.rec.left_total = r.left;
      row->d.freqs = r.freqs;
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// Clusters: the cluster, its frequency, the set column, its length and the
// related clusters.
TEST(ColumnOrders, ClusterLevels) {
  // One cluster row; an empty set string means SetCategory is never called for that row.
  struct In {
    const char16_t* line;
    int32_t freq, length;
    const char16_t *set, *related;
  };
  const In in[] = {
      {u"in the sea", 4, 3, u"b", u"x"}, {u"of the", 4, 2, u"a", u"y"},    {u"the sea", 2, 2, u"b", u"x"},
      {u"and the", 4, 2, u"", u"x"},     {u"of the sea", 2, 3, u"a", u""}, {u"to the", 1, 2, u"a", u"y"},
  };
  using R = TConcordanceClusterEntry;
  auto line = [](const R& a, const R& b) { return Three(a.line, b.line); };
  auto freq = [](const R& a, const R& b) { return Three(a.data.frequency, b.data.frequency); };
  auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
  auto length = [](const R& a, const R& b) { return Three(a.data.cluster_length, b.data.cluster_length); };
  auto related = [](const R& a, const R& b) { return Three(a.related_line, b.related_line); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // Column numbers follow the cluster list's StandardColumns: 1 cluster, 2 frequency, 3 set, 4
  // length, 5 related. For "frequency down, cluster", the 4s order as "and the", "in the sea", "of
  // the", then the 2s as "of the sea", "the sea", and "to the" last.
  const Case cases[] = {
      {"frequency down, cluster", {{2, false, freq}, {1, true, line}}},
      {"length, set, cluster down", {{4, true, length}, {3, true, set}, {1, false, line}}},
      {"related down, frequency", {{5, false, related}, {2, true, freq}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TConcordanceClusterList list(nullptr, nullptr);
    std::vector<const R*> rows;
    for (const In& r : in) {
      auto row = std::make_unique<R>(&list, nullptr);
      row->line = r.line;
      row->data.frequency = r.freq;
      row->data.cluster_length = r.length;
      row->related_line = r.related;
      if (*r.set) row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// File lists: the name (ASCII letters without case), the words and the date.
TEST(ColumnOrders, FileListLevels) {
  struct In {
    const char16_t* name;
    int32_t words;
    double date;
  };
  // "/t/A.txt" and "/t/a.txt" upper-case to the same name, so on the "name" case alone they tie
  // and keep input order, A before a. "/t/c.txt" and "/t/b.txt" tie on both words and date.
  const In in[] = {
      {u"/t/c.txt", 30, 2460000.5}, {u"/t/A.txt", 10, 2460002.5}, {u"/t/b.txt", 30, 2460000.5},
      {u"/t/a.txt", 10, 2459000.5}, {u"/t/d.txt", 20, 2460002.5},
  };
  using R = TConcordFilenameEntry;
  // Keys the full path, upper-cased in ASCII only, as the file list compares names.
  auto name = [](const R& a, const R& b) {
    return Three(AsciiUpper(a.FullFilename()), AsciiUpper(b.FullFilename()));
  };
  auto words = [](const R& a, const R& b) {
    return Three(a.fData.base.words_in_source_file, b.fData.base.words_in_source_file);
  };
  auto date = [](const R& a, const R& b) {
    return Three(a.fData.other_data.TextualDateAndTime, b.fData.other_data.TextualDateAndTime);
  };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  const Case cases[] = {
      {"words down, name", {{2, false, words}, {1, true, name}}},
      {"date, words down, name down", {{3, true, date}, {2, false, words}, {1, false, name}}},
      {"name", {{1, true, name}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own holder and list, so one sort never carries into the next.
    rt::TCVBaseHolder holder;
    TConcordFilenamelist list(&holder);
    std::vector<const R*> rows;
    int32_t original = 0;
    for (const In& r : in) {
      // original++ numbers the rows 0, 1, 2 … in input order. words_in_source_file is set after
      // Create, so the words level reads r.words.
      auto row = TConcordFilenameEntry::Create(&list, 1000 + r.words, r.name, r.date, 3, 2, original++);
      row->fData.base.words_in_source_file = r.words;
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    list.EnsureOrderTableAllocated();
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// Hits per 1,000 words: a text without words counts -1 whichever row it is
// compared with, so the order does not hang on the order the rows came in.
TEST(ColumnOrders, PlotRowWithoutWordsSortsTheSameFromEveryStart) {
  struct In {
    const char16_t* name;
    int32_t hits, words;
  };
  // "none" has 0 words and ranks -1; "one" has 1 hit per 1,000 words and "two" has 4. Ascending
  // therefore gives none, one, two, whatever order the rows came in.
  const In in[] = {{u"none", 2, 0}, {u"one", 1, 1000}, {u"two", 4, 1000}};
  // Four of the six input orders, with "none" first, in the middle and last.
  const std::vector<std::vector<size_t>> starts = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}};
  for (const std::vector<size_t>& start : starts) {
    // The trace shows the input order as three digits, e.g. "102".
    SCOPED_TRACE(testing::Message() << start[0] << start[1] << start[2]);
    TConcPlotList plot(nullptr, nullptr);
    // Rows are added in this start's order, so only the sort can give the expected order.
    for (size_t i : start) {
      auto row = std::make_unique<TConcordancePlotEntry>(&plot, nullptr);
      row->data.plot_filename = in[i].name;
      row->data.hits = in[i].hits;
      row->data.words_in_file = in[i].words;
      plot.Add(std::move(row));
    }
    // Puts column 4 on the first level; ASSERT ends this test if the list refuses it.
    ASSERT_TRUE(plot.Set1Sort(0, 4, 0));
    // Only that first level takes part in the sort.
    plot.SortSettings.levels_in_use = 1;
    plot.DoASort(-1, 0, plot.EntryCount() - 1);
    std::vector<std::u16string> got;
    for (int32_t r = 0; r < plot.EntryCount(); ++r) got.push_back(plot.Row(r)->data.plot_filename);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"none", u"one", u"two"}));
  }
}

// The column tables of the concordance, pattern and file lists: each standard
// heading as written here, a few cells against the fixture's values, and a
// sort on each sorting column against a stable sort by keys made here.
TEST(ColumnOrders, ConcordancePatternAndFileListTables) {
  // A standard column: caption, kind, and the sort kind (stored in list
  // streams) that pressing it sets on the first level.
  struct Heading {
    const char16_t* caption;
    rt::THeadingKind kind;
    int32_t sort_kind;
  };
  auto expect_headings = [](rt::TCVBaseDataClass& list, const std::vector<Heading>& want) {
    SCOPED_TRACE(testing::Message() << "list type " << int(list.ListType()));
    // ASSERT returns from the lambda on a wrong count, so GetDatum is never indexed past the
    // headings that exist.
    ASSERT_EQ(list.GridHeadings().Count(), static_cast<int32_t>(want.size()));
    for (size_t col = 0; col < want.size(); ++col) {
      const rt::TGridHeading h = list.GridHeadings().GetDatum(static_cast<int32_t>(col));
      EXPECT_EQ(h.caption, want[col].caption) << col;
      EXPECT_EQ(h.kind, want[col].kind) << col;
      // Text columns are 160 wide and every other kind is 60.
      EXPECT_EQ(h.width, want[col].kind == rt::hkText ? 160 : 60) << col;
      EXPECT_EQ(list.HeaderColumnToSortNeeded(0, static_cast<int32_t>(col)), want[col].sort_kind) << col;
    }
  };
  // Returns one cell's drawn text, drawn with the list's own grid kind.
  auto text = [](rt::TCVBaseDataClass& list, int32_t col, int32_t row) {
    return list.DrawgridDataRec(col, row, rt::TGrid_alternatives(list.GridKind())).text;
  };

  // The concordance: three lines in three texts.
  {
    testlines::Holder holder;
    holder.settings.CharactersToSaveOnDisk = 40;  // the whole line
    holder.settings.sort_kinds[0] = 7;            // the concordance column sorts R2
    struct Text {
      const char16_t* name;
      double date;
    };
    // Indexed by file number minus one; the lines below name files 1 to 3.
    const Text texts[] = {
        {u"/t/zeta.txt", 2460000.5}, {u"/t/Alpha.txt", 2459000.5}, {u"/u/mid.txt", 2459500.5}};
    int32_t n = 0;
    for (const Text& t : texts)
      holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 10, t.name, t.date, 3, 2, n++));
    holder.files.EnsureOrderTableAllocated();
    struct In {
      const char16_t* line;
      int32_t word_num, file;
      float percent;
      const char16_t *set, *tag;
    };
    // The '*' marks the hit word; the check below erases it before looking for the line in the
    // drawn concordance text.
    const In in[] = {{u"the big *cat sat", 40, 1, 12.5f, u"b", u""},
                     {u"a *dog ran", 7, 2, 80.0f, u"a", u"<p>"},
                     {u"one *cat two", 19, 3, 3.25f, u"", u""}};
    TConcordanceList lines(&holder);
    std::vector<const TConcordanceEntry*> rows;
    for (const In& r : in) {
      TConcordEntryRec d = testlines::LineOf(r.line);
      d.base.word_num = r.word_num;
      d.base.filenum_1_based_original = r.file;
      d.base.percent_of_file = r.percent;
      // Each line takes its file's date, so the date column orders lines by their files' dates.
      d.base.textfile_date = texts[r.file - 1].date;
      d.tagfile_tag_context = r.tag;
      if (r.file == 1) {  // a paragraph of 11 words whose sixth is the hit
        d.base.ExtraConcordEntryDatNum = 2;
        d.base.extras.unit_numbers[1] = 4;
        d.base.extras.unit_lengths[1] = 11;
        d.base.extras.places[1] = 6;
      }
      auto e = TConcordanceEntry::Create(&lines, d.Clone());
      if (*r.set) e->SetCategory(r.set);
      rows.push_back(e.get());
      lines.Add(std::move(e));
    }
    // The Concordance column reports the 7 put in sort_kinds[0] above; every other column reports
    // its own fixed kind.
    expect_headings(lines, {{u"N", rt::hkNumber, -999},
                            {u"Concordance", rt::hkText, 7},
                            {u"Set", rt::hkSet, 12},
                            {u"Tag", rt::hkText, 15},
                            {u"Word #", rt::hkNumber, 18},
                            {u"Sent. #", rt::hkNumber, 19},
                            {u"Sent. Pos.", rt::hkPercent, 20},
                            {u"Para. #", rt::hkNumber, 21},
                            {u"Para. Pos.", rt::hkPercent, 22},
                            {u"Head. #", rt::hkNumber, 23},
                            {u"Head. Pos.", rt::hkPercent, 24},
                            {u"Sect. #", rt::hkNumber, 25},
                            {u"Sect. Pos.", rt::hkPercent, 26},
                            {u"File", rt::hkText, 13},
                            {u"Date", rt::hkText, 14},
                            {u"%", rt::hkPercent, 17}});
    // The standard table has exactly the 16 columns just checked.
    EXPECT_EQ(TConcordanceList::StandardColumns().Count(), 16);
    for (int32_t row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const In& r = in[row];
      // The N column counts from 1.
      EXPECT_EQ(lines.NumericalData(0, row).value, row + 1);
      EXPECT_EQ(lines.NumericalData(4, row).value, r.word_num);
      EXPECT_EQ(lines.NumericalData(15, row).value, r.percent);
      EXPECT_EQ(lines.NumericalData(15, row).kind, 2);
      EXPECT_EQ(text(lines, 2, row), r.set);
      EXPECT_EQ(text(lines, 3, row), r.tag);
      const std::u16string name = texts[r.file - 1].name;
      // The File column shows only what follows the last '/', e.g. "zeta.txt".
      EXPECT_EQ(text(lines, 13, row), name.substr(name.rfind(u'/') + 1));
      std::u16string shown = r.line;
      shown.erase(shown.find(u'*'), 1);
      // The drawn line only has to contain the line's words; on failure the drawn text is printed
      // as UTF-8.
      EXPECT_NE(text(lines, 1, row).find(shown), std::u16string::npos)
          << platform::ToUtf8(text(lines, 1, row));
    }
    // Para. #, and Para. Pos. as the place among the paragraph's other words:
    // 5 of 10, 50 per cent; a line without these numbers has none.
    EXPECT_EQ(lines.NumericalData(7, 0).value, 4);
    EXPECT_EQ(lines.NumericalData(8, 0).value, 5);
    EXPECT_EQ(lines.NumericalData(8, 0).shown, 50);
    EXPECT_EQ(lines.NumericalData(7, 1).value, -999999.0f);
    using R = TConcordanceEntry;
    auto word_num = [](const R& a, const R& b) {
      return Three(a.fData.base.word_num, b.fData.base.word_num);
    };
    auto percent = [](const R& a, const R& b) {
      return Three(a.fData.base.percent_of_file, b.fData.base.percent_of_file);
    };
    auto date = [](const R& a, const R& b) {
      return Three(a.fData.base.textfile_date, b.fData.base.textfile_date);
    };
    // Maps each line's 1-based file number back to its text's name, upper-cased as the file list
    // compares names: "/T/ALPHA.TXT", then "/T/ZETA.TXT", then "/U/MID.TXT".
    auto file = [&texts](const R& a, const R& b) {
      return Three(AsciiUpper(texts[a.fData.base.filenum_1_based_original - 1].name),
                   AsciiUpper(texts[b.fData.base.filenum_1_based_original - 1].name));
    };
    auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
    // Single-level sorts, one per sorting column. Word # ascending gives the dog line (7), "one
    // cat two" (19), then the big cat line (40). Date descending gives files 1, 3, 2, which is
    // rows 0, 2, 1.
    const std::vector<Level<R>> sorts[] = {
        {{4, true, word_num}}, {{4, false, word_num}}, {{15, true, percent}},
        {{14, false, date}},   {{13, true, file}},     {{2, true, set}},
    };
    for (const auto& levels : sorts) {
      SCOPED_TRACE(testing::Message() << "concordance column " << levels[0].column);
      ExpectSortedAsReference(lines, rows, levels);
    }
  }

  // Patterns: two lines make one row; every column sorts the main words.
  {
    testlines::Holder holder;
    TConcordanceList lines(&holder);
    TPatternsList patterns(&holder, &lines);
    // Both lines have "f" as the hit and "g" after it; the second line's "x" sits where the first
    // has "e".
    for (const char16_t* l : {u"a b c d e *f g h i j k", u"x *f g"})
      lines.Add(TConcordanceEntry::Create(&lines, testlines::LineOf(l).Clone()));
    TPatternComputeSettings st;
    st.min_length = 0;
    // ASSERT ends the test here if ComputePatterns returns false, before any heading or cell is
    // read.
    ASSERT_TRUE(patterns.ComputePatterns(lines, st));
    expect_headings(patterns, {{u"N", rt::hkNumber, rt::kMainWordSort},
                               {u"L5", rt::hkText, rt::kMainWordSort},
                               {u"L4", rt::hkText, rt::kMainWordSort},
                               {u"L3", rt::hkText, rt::kMainWordSort},
                               {u"L2", rt::hkText, rt::kMainWordSort},
                               {u"L1", rt::hkText, rt::kMainWordSort},
                               {u"Centre", rt::hkText, rt::kMainWordSort},
                               {u"R1", rt::hkText, rt::kMainWordSort},
                               {u"R2", rt::hkText, rt::kMainWordSort},
                               {u"R3", rt::hkText, rt::kMainWordSort},
                               {u"R4", rt::hkText, rt::kMainWordSort},
                               {u"R5", rt::hkText, rt::kMainWordSort}});
    // Column k + 1 holds position 45 + k: a .. k of the first line, with
    // "e" and "x" both at L1 and "f" and "g" twice.
    const char16_t* words[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J", u"K"};
    for (int32_t col = 1; col <= 11; ++col) {
      SCOPED_TRACE(col);
      // F (column 6) and G (column 7) occur in both lines. E and X share column 5 but are
      // different words, so each counts 1.
      const int32_t freq = col == 6 || col == 7 ? 2 : 1;
      // Pattern words are shown upper-cased: 'a' is drawn as "A".
      EXPECT_EQ(text(patterns, col, 0), words[col - 1]);
      EXPECT_EQ(patterns.NumericalData(col, 0).value, freq);
      int32_t row = 0;
      // The number drawn in the cell must equal the one NumericalData gives.
      EXPECT_EQ(patterns.DrawgridDataRec(col, row, rt::TGrid_alternatives(kPatternGridKind)).number.value,
                freq);
    }
    EXPECT_EQ(text(patterns, 5, 1), u"X");
    EXPECT_EQ(patterns.NumericalData(0, 1).value, 2);

    // Right to left, column k shows the mirrored position's word, and its
    // number (drawn or asked for) is that word's frequency.
    holder.SetLCID(0x040D);
    for (int32_t col = 1; col <= 11; ++col) {
      SCOPED_TRACE(col);
      const int32_t shown = 11 - col;  // the word's index in a .. k
      // Example: column 1 shows index 10, "K", and column 6 shows index 5, "F". F and G (index 6)
      // are the two words counted twice.
      const int32_t freq = shown == 5 || shown == 6 ? 2 : 1;
      EXPECT_EQ(text(patterns, col, 0), words[shown]);
      EXPECT_EQ(patterns.NumericalData(col, 0).value, freq);
      int32_t row = 0;
      EXPECT_EQ(patterns.DrawgridDataRec(col, row, rt::TGrid_alternatives(kPatternGridKind)).number.value,
                freq);
    }
  }

  // The file list: the row number is drawn as text and sorts the names, as
  // the name column does: by ASCII letters without case, so "_" comes after
  // the letters.
  {
    rt::TCVBaseHolder holder;
    TConcordFilenamelist list(&holder);
    struct In {
      const char16_t* name;
      int32_t words;
      double date;
      const char16_t* date_text;
    };
    // Each date_text is the Date column's drawn text for that row; the names mix case and include
    // a leading "_".
    const In in[] = {{u"/t/c.txt", 30, 2460000.5, u"2023.02.25"},
                     {u"/t/B.txt", 10, 2451545.5, u"2000.01.02"},
                     {u"/t/a.txt", 20, 2440587.5, u"1970.01.01"},
                     {u"/t/_z.txt", 40, 2440588.5, u"1970.01.02"}};
    std::vector<const TConcordFilenameEntry*> rows;
    int32_t original = 0;
    for (const In& r : in) {
      // words_in_source_file is set after Create, so the Words column and the words level read the
      // table's numbers.
      auto row = TConcordFilenameEntry::Create(&list, 100, r.name, r.date, 3, 2, original++);
      row->fData.base.words_in_source_file = r.words;
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    list.EnsureOrderTableAllocated();
    expect_headings(list, {{u"N", rt::hkNumber, 0},
                           {u"File", rt::hkText, 1},
                           {u"Words", rt::hkNumber, 2},
                           {u"Date", rt::hkText, 3}});
    for (int32_t row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      // A copy is needed because DrawgridDataRec takes the row as a non-const reference, as the
      // cluster list's override shows, and the loop counter must not move.
      int32_t r = row;
      const rt::TDrawGridDataRec n = list.DrawgridDataRec(0, r, rt::TGrid_alternatives(list.GridKind()));
      EXPECT_FALSE(n.is_numeric);
      // The row number is drawn as text: u'1' + row gives "1" to "4".
      EXPECT_EQ(n.text, std::u16string(1, static_cast<char16_t>(u'1' + row)));
      EXPECT_EQ(text(list, 1, row), in[row].name);
      EXPECT_EQ(list.NumericalData(2, row).value, in[row].words);
      EXPECT_EQ(text(list, 3, row), in[row].date_text);
    }
    using R = TConcordFilenameEntry;
    auto name = [](const R& a, const R& b) {
      return Three(AsciiUpper(a.FullFilename()), AsciiUpper(b.FullFilename()));
    };
    auto words = [](const R& a, const R& b) {
      return Three(a.fData.base.words_in_source_file, b.fData.base.words_in_source_file);
    };
    auto date = [](const R& a, const R& b) {
      return Three(a.fData.other_data.TextualDateAndTime, b.fData.other_data.TextualDateAndTime);
    };
    // Name ascending orders the rows a, B, c, _z (indexes 2, 1, 0, 3), because after upper-casing
    // 'A' to 'C' come before '_'. Words ascending orders them B (10), a (20), c (30), _z (40).
    const std::vector<Level<R>> sorts[] = {
        {{0, true, name}}, {{1, false, name}}, {{2, true, words}}, {{3, true, date}}, {{3, false, date}},
    };
    for (const auto& levels : sorts) {
      SCOPED_TRACE(testing::Message() << "file list column " << levels[0].column);
      ExpectSortedAsReference(list, rows, levels);
    }
  }
}

}  // namespace
}  // namespace cv
