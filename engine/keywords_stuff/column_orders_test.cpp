// Sorting on several levels at once, each list against a stable sort made
// here by hand-written keys of its rows: ties on the first levels must fall
// to the next ones, a descending level must keep equal rows in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/keywords_stuff/kw_links.h"
#include "engine/keywords_stuff/kw_plots.h"
#include "tests/support/settings_block.h"
#include "tests/support/sort_reference.h"

namespace cv {
namespace {

using cv_test::ExpectSortedAsReference;
using cv_test::Level;
using cv_test::Three;

// Registers the settings block during static start-up, before any test builds a list.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// The plot rows' words, which the link rows name by 1-based row number.
const char16_t* const kPlotWords[] = {u"whale", u"sea", u"ahab", u"boat"};

// Four rows whose values tie in pairs on dispersion (0.5), keyness (9 and 3) and hits (4 and 7),
// so every level in the cases below leaves ties for the next level to break.
void FillPlots(TKWPlotList& plots, std::vector<const TKWPlotEntry*>* rows = nullptr) {
  struct In {
    float dispersion, keyness;
    int32_t hits;
  };
  const In in[] = {{0.5f, 9.0f, 4}, {0.25f, 9.0f, 7}, {0.5f, 3.0f, 7}, {0.75f, 3.0f, 4}};
  for (size_t i = 0; i < std::size(in); ++i) {
    auto row = std::make_unique<TKWPlotEntry>(&plots, nullptr);
    row->data.w = kPlotWords[i];
    row->data.dispersion = in[i].dispersion;
    row->data.plot_keyness = in[i].keyness;
    row->data.hits = in[i].hits;
    // The raw pointer is kept before ownership moves into the list, giving the reference the rows
    // in insertion order.
    if (rows) rows->push_back(row.get());
    plots.Add(std::move(row));
  }
}

// Key-word plots: the word, dispersion, keyness and hits.
TEST(ColumnOrders, KeyWordPlotLevels) {
  using R = TKWPlotEntry;
  // Three-way comparisons, one per column, from which the reference sort is made.
  auto word = [](const R& a, const R& b) { return Three(a.data.w, b.data.w); };
  auto dispersion = [](const R& a, const R& b) { return Three(a.data.dispersion, b.data.dispersion); };
  auto keyness = [](const R& a, const R& b) { return Three(a.data.plot_keyness, b.data.plot_keyness); };
  auto hits = [](const R& a, const R& b) { return Three(a.data.hits, b.data.hits); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // A level gives a column number, whether it ascends (false where the name says down) and its
  // comparison. For example, keyness down then hits gives whale (9, 4), sea (9, 7), boat (3, 4),
  // ahab (3, 7).
  const Case cases[] = {
      {"keyness down, hits, word", {{3, false, keyness}, {5, true, hits}, {1, true, word}}},
      {"dispersion, word down", {{2, true, dispersion}, {1, false, word}}},
      {"hits down, dispersion down", {{5, false, hits}, {2, false, dispersion}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, so each sort starts from the rows in insertion order.
    TKWPlotList plots(nullptr, nullptr, rt::TListSignature{0});
    std::vector<const R*> rows;
    FillPlots(plots, &rows);
    ExpectSortedAsReference(plots, rows, c.levels);
  }
}

// Links: the word, the linked words (their number and the first of them,
// case ignored), the hits and the set column.
TEST(ColumnOrders, LinkLevels) {
  struct In {
    const char16_t* word;
    int32_t hits;
    std::vector<int32_t> linked;  // plot rows, 1-based; 0 and 9 name none
    const char16_t* set;
  };
  // Hits tie at 5, 3 and 1, and several rows share a linked count or a first linked word (oar and
  // the both lead with whale), so each case reaches its last level.
  const In in[] = {
      {u"sea", 3, {2, 1}, u"b"},  {u"oar", 3, {9, 1}, u"a"},   {u"the", 5, {1}, u""},  {u"boat", 3, {3, 4, 2}, u"a"},
      {u"sail", 5, {0, 3}, u"b"}, {u"keel", 1, {4, 4}, u"a"}, {u"mast", 1, {}, u"b"},
  };
  using R = TKWLinkEntry;
  auto word = [](const R& a, const R& b) { return Three(a.data.w, b.data.w); };
  auto hits = [](const R& a, const R& b) { return Three(a.data.hits, b.data.hits); };
  auto count = [](const R& a, const R& b) {
    return Three(a.data.linked_words_info.size(), b.data.linked_words_info.size());
  };
  // The first linked word that names a plot row, in capitals.
  auto first = [](const R& r) {
    for (const TKWLinkEntryLinkedInfoRec& l : r.data.linked_words_info)
      if (l.link_wordtype_nums_1based >= 1 && l.link_wordtype_nums_1based <= 4) {
        std::u16string w = kPlotWords[l.link_wordtype_nums_1based - 1];
        // Shifting each letter by 'A' minus 'a' turns the lowercase plot words into capitals,
        // giving the case-ignored key. For example, oar {9, 1} skips 9 and gives WHALE, while mast
        // gives the empty string.
        for (char16_t& ch : w) ch = static_cast<char16_t>(ch - u'a' + u'A');
        return w;
      }
    return std::u16string();
  };
  auto linked = [first](const R& a, const R& b) { return Three(first(a), first(b)); };
  auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // With hits down, then count, then word, the expected order is the, sail, oar, sea, boat, mast,
  // keel; oar and sea both have two links, so they fall to the word.
  const Case cases[] = {
      {"hits down, linked count, word", {{3, false, hits}, {2, true, count}, {1, true, word}}},
      {"first linked word, word down", {{4, true, linked}, {1, false, word}}},
      {"set, hits, first linked word down", {{5, true, set}, {3, true, hits}, {4, false, linked}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plot list is rebuilt for each case because the link list is given it and names its rows
    // by number.
    TKWPlotList plots(nullptr, nullptr, rt::TListSignature{0});
    FillPlots(plots);
    TKWLinkList list(nullptr, nullptr, &plots, rt::TListSignature{0});
    std::vector<const R*> rows;
    for (const In& r : in) {
      TKWLink_entry_rec d;
      d.w = r.word;
      d.hits = r.hits;
      // Each linked number goes in as it is, out-of-range ones too, so the count level counts them
      // while the first-word level skips them.
      for (int32_t n : r.linked) d.linked_words_info.push_back({n, 1});
      auto row = std::make_unique<R>(&list, d);
      // An empty set string leaves the row without a category.
      if (*r.set) row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// Link clusters: the cluster, its frequency and the set column.
TEST(ColumnOrders, LinkClusterLevels) {
  struct In {
    const char16_t* cluster;
    int32_t freq;
    const char16_t* set;
  };
  // Frequencies tie at 4 and at 2, so frequency down then cluster gives ahab sea, sea ahab, boat
  // sea, sea whale, whale boat.
  const In in[] = {{u"sea whale", 2, u"b"}, {u"ahab sea", 4, u"a"}, {u"boat sea", 2, u""},
                   {u"sea ahab", 4, u"b"},  {u"whale boat", 1, u"a"}};
  using R = TKWLinkClusterEntry;
  auto cluster = [](const R& a, const R& b) { return Three(a.data.cluster, b.data.cluster); };
  auto freq = [](const R& a, const R& b) { return Three(a.data.freq, b.data.freq); };
  auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  const Case cases[] = {
      {"frequency down, cluster", {{2, false, freq}, {1, true, cluster}}},
      {"set, frequency, cluster down", {{3, true, set}, {2, true, freq}, {1, false, cluster}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cluster list takes no plot list; its rows carry their cluster text and frequency
    // directly.
    TKWClusterList list(nullptr, nullptr, rt::TListSignature{0});
    std::vector<const R*> rows;
    for (const In& r : in) {
      auto row = std::make_unique<R>(&list, TKWLinkClusterRec{r.cluster, r.freq});
      if (*r.set) row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

}  // namespace
}  // namespace cv
