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
#include "engine/concordance/conc_plot.h"
#include "tests/support/settings_block.h"
#include "tests/support/sort_reference.h"

namespace cv {
namespace {

using cv_test::ExpectSortedAsReference;
using cv_test::Level;
using cv_test::Three;

const bool kRegistered = cv_test::RegisterSettingsBlock();

// A name compared as the file list does: ASCII letters without case.
std::u16string AsciiUpper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Collocates: the word, the search word, and the numbers, whose larger values
// come first on an ascending level; a position column orders by that
// position's frequency.
TEST(ColumnOrders, CollocateLevels) {
  struct In {
    const char16_t *word, *sw;
    int32_t total, texts, left;
    std::vector<int32_t> freqs;
  };
  const In in[] = {
      {u"sea", u"god", 5, 2, 1, {1, 0, 4}}, {u"oar", u"light", 5, 1, 3, {2, 0, 3}},
      {u"the", u"god", 9, 2, 3, {1, 5, 3}}, {u"boat", u"light", 3, 2, 1, {0, 2, 1}},
      {u"sail", u"god", 5, 2, 0, {1, 2, 2}}, {u"keel", u"light", 9, 1, 1, {2, 7, 0}},
  };
  using R = TCollocateEntry;
  auto word = [](const R& a, const R& b) { return Three(a.d.word, b.d.word); };
  auto sw = [](const R& a, const R& b) { return Three(a.d.search_word, b.d.search_word); };
  // Larger first.
  auto total = [](const R& a, const R& b) { return Three(b.d.rec.total, a.d.rec.total); };
  auto texts = [](const R& a, const R& b) { return Three(b.d.rec.n_texts, a.d.rec.n_texts); };
  auto left = [](const R& a, const R& b) { return Three(b.d.rec.left_total, a.d.rec.left_total); };
  auto position = [](size_t k) {
    return [k](const R& a, const R& b) { return Three(b.d.freqs[k], a.d.freqs[k]); };
  };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  const Case cases[] = {
      {"total, word", {{kCollocTotalColumn, true, total}, {kCollocWordColumn, true, word}}},
      {"texts down, search word, word down",
       {{kCollocTextsColumn, false, texts}, {kCollocSWColumn, true, sw}, {kCollocWordColumn, false, word}}},
      {"search word, left", {{kCollocSWColumn, true, sw}, {kCollocLeftColumn, true, left}}},
      {"second position, total down",
       {{kCollocStandardColumns + 1, true, position(1)}, {kCollocTotalColumn, false, total}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCollocateList list(nullptr, nullptr);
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
  struct In {
    const char16_t* line;
    int32_t freq, length;
    const char16_t *set, *related;
  };
  const In in[] = {
      {u"in the sea", 4, 3, u"b", u"x"}, {u"of the", 4, 2, u"a", u"y"},   {u"the sea", 2, 2, u"b", u"x"},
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
  const In in[] = {
      {u"/t/c.txt", 30, 2460000.5}, {u"/t/A.txt", 10, 2460002.5}, {u"/t/b.txt", 30, 2460000.5},
      {u"/t/a.txt", 10, 2459000.5}, {u"/t/d.txt", 20, 2460002.5},
  };
  using R = TConcordFilenameEntry;
  auto name = [](const R& a, const R& b) { return Three(AsciiUpper(a.FullFilename()), AsciiUpper(b.FullFilename())); };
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
    rt::TCVBaseHolder holder;
    TConcordFilenamelist list(&holder);
    std::vector<const R*> rows;
    int32_t original = 0;
    for (const In& r : in) {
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
  const In in[] = {{u"none", 2, 0}, {u"one", 1, 1000}, {u"two", 4, 1000}};
  const std::vector<std::vector<size_t>> starts = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}};
  for (const std::vector<size_t>& start : starts) {
    SCOPED_TRACE(testing::Message() << start[0] << start[1] << start[2]);
    TConcPlotList plot(nullptr, nullptr);
    for (size_t i : start) {
      auto row = std::make_unique<TConcordancePlotEntry>(&plot, nullptr);
      row->data.plot_filename = in[i].name;
      row->data.hits = in[i].hits;
      row->data.words_in_file = in[i].words;
      plot.Add(std::move(row));
    }
    ASSERT_TRUE(plot.Set1Sort(0, 4, 0));
    plot.SortSettings.levels_in_use = 1;
    plot.DoASort(-1, 0, plot.EntryCount() - 1);
    std::vector<std::u16string> got;
    for (int32_t r = 0; r < plot.EntryCount(); ++r) got.push_back(plot.Row(r)->data.plot_filename);
    EXPECT_EQ(got, (std::vector<std::u16string>{u"none", u"one", u"two"}));
  }
}

}  // namespace
}  // namespace cv
