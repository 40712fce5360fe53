// Sorting on several levels at once, each list against a stable sort made
// here by hand-written keys of its rows: ties on the first levels must fall
// to the next ones, a descending level must keep equal rows in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/keywords/keywords_base.h"
#include "engine/keywords/keywords_db_base.h"
#include "engine/keywords/kw_links.h"
#include "engine/keywords/kw_plots.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/sort_reference.h"

namespace cv {
namespace {

using cv_test::ExpectSortedAsReference;
using cv_test::Level;
using cv_test::Three;

const bool kRegistered = cv_test::RegisterSettingsBlock();

// The plot rows' words, which the link rows name by 1-based row number.
const char16_t* const kPlotWords[] = {u"whale", u"sea", u"ahab", u"boat"};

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
    if (rows) rows->push_back(row.get());
    plots.Add(std::move(row));
  }
}

// Key-word plots: the word, dispersion, keyness and hits.
TEST(ColumnOrders, KeyWordPlotLevels) {
  using R = TKWPlotEntry;
  auto word = [](const R& a, const R& b) { return Three(a.data.w, b.data.w); };
  auto dispersion = [](const R& a, const R& b) { return Three(a.data.dispersion, b.data.dispersion); };
  auto keyness = [](const R& a, const R& b) { return Three(a.data.plot_keyness, b.data.plot_keyness); };
  auto hits = [](const R& a, const R& b) { return Three(a.data.hits, b.data.hits); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  const Case cases[] = {
      {"keyness down, hits, word", {{3, false, keyness}, {5, true, hits}, {1, true, word}}},
      {"dispersion, word down", {{2, true, dispersion}, {1, false, word}}},
      {"hits down, dispersion down", {{5, false, hits}, {2, false, dispersion}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  const In in[] = {
      {u"sea", 3, {2, 1}, u"b"},     {u"oar", 3, {9, 1}, u"a"},  {u"the", 5, {1}, u""},
      {u"boat", 3, {3, 4, 2}, u"a"}, {u"sail", 5, {0, 3}, u"b"}, {u"keel", 1, {4, 4}, u"a"},
      {u"mast", 1, {}, u"b"},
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
  const Case cases[] = {
      {"hits down, linked count, word", {{3, false, hits}, {2, true, count}, {1, true, word}}},
      {"first linked word, word down", {{4, true, linked}, {1, false, word}}},
      {"set, hits, first linked word down", {{5, true, set}, {3, true, hits}, {4, false, linked}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKWPlotList plots(nullptr, nullptr, rt::TListSignature{0});
    FillPlots(plots);
    TKWLinkList list(nullptr, nullptr, &plots, rt::TListSignature{0});
    std::vector<const R*> rows;
    for (const In& r : in) {
      TKWLink_entry_rec d;
      d.w = r.word;
      d.hits = r.hits;
      for (int32_t n : r.linked) d.linked_words_info.push_back({n, 1});
      auto row = std::make_unique<R>(&list, d);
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
  const In in[] = {{u"sea whale", 2, u"b"},
                   {u"ahab sea", 4, u"a"},
                   {u"boat sea", 2, u""},
                   {u"sea ahab", 4, u"b"},
                   {u"whale boat", 1, u"a"}};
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

// The column table of each list: its captions, kinds and sort kinds, a few
// cells against values worked out here, and sorts on its columns against a
// stable sort by keys written here.
TEST(ColumnOrders, ColumnTablesOfTheLists) {
  using Obj = rt::TCVBaseListObject;
  struct Cell {
    int32_t col, grid_row;
    std::u16string text;  // a text cell when not empty, else a number
    float number;
  };
  struct Built {
    std::shared_ptr<void> owner;  // keeps the list and what it needs alive
    rt::TCVBaseDataClass* list;
  };
  struct Case {
    const char* name;
    std::function<Built()> build;
    // Caption, kind and the sort kind pressing the column asks for (the
    // number a saved list keeps).
    std::vector<std::tuple<std::u16string, rt::THeadingKind, int32_t>> headings;
    std::vector<Cell> cells;
    std::vector<Level<Obj>> levels;
  };
  rt::set_current_tool_var(kKeyWordsTool);
  SetAllDefaults();

  // A database of six texts: word, texts (1-based), key-word frequency in each.
  struct DBWord {
    const char16_t* w;
    std::vector<int32_t> texts, freqs;
  };
  const std::vector<DBWord> db_words = {{u"alpha", {1, 2, 3}, {1, 1, 1}},
                                        {u"beta", {2, 3}, {4, 5}},
                                        {u"gamma", {4, 5, 6}, {1, 2, 1}},
                                        {u"delta", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}}};
  auto database = [db_words] {
    auto h = std::make_shared<T_WholeKeywordsHolder>(nullptr, nullptr, nullptr, nullptr);
    h->IsAPIRun = true;
    TKWDBList& db = *h->Database();
    db.database_total_text_files = 6;
    for (const DBWord& w : db_words) {
      db.BaseWords.push_back(w.w);
      TKWDB_entry_rec d;
      d.base_word_entry_number = static_cast<int32_t>(db.BaseWords.size()) - 1;
      d.n_files = static_cast<int32_t>(w.texts.size());
      d.KWDB_file_numbers_1Based = w.texts;
      d.KW_freqs_0Based = w.freqs;
      for (int32_t f : w.freqs) d.overall_tokenfreq += f;
      db.Add(TKWDBEntry::Create(&db, d));
    }
    return h;
  };
  auto db_row = [](const Obj& r) -> const TKWDB_entry_rec& { return static_cast<const TKWDBEntry&>(r).data; };
  auto assoc_row = [](const Obj& r) -> const TKWDBAssociate_rec& {
    return static_cast<const TKWDBAssociateEntry&>(r).data;
  };
  auto plot_row = [](const Obj& r) -> const TKWPlot_entry_rec& {
    return static_cast<const TKWPlotEntry&>(r).data;
  };
  auto link_row = [](const Obj& r) -> const TKWLink_entry_rec& {
    return static_cast<const TKWLinkEntry&>(r).data;
  };
  auto cluster_row = [](const Obj& r) -> const TKWLinkClusterRec& {
    return static_cast<const TKWLinkClusterEntry&>(r).data;
  };
  auto word = [](const Obj& a, const Obj& b) { return Three(a.MainWordOnly(), b.MainWordOnly()); };

  const Case cases[] = {
      {"key-word database",
       [database] {
         auto h = database();
         return Built{h, h->Database()};
       },
       {{u"N", rt::hkNumber, 0},
        {u"Word", rt::hkText, 0},
        {u"Texts", rt::hkNumber, 1},
        {u"%", rt::hkPercent, 1},
        {u"Freq.", rt::hkNumber, 3},
        {u"Associates", rt::hkNumber, 4},
        {u"Associated", rt::hkText, 5},
        {u"Set", rt::hkSet, 6}},
       // Row 1 is beta: key in 2 of 6 texts, 4 + 5 times.
       {{1, 1, u"beta", 0}, {2, 1, u"", 2}, {3, 1, u"", 100.0f * 2 / 6}, {4, 1, u"", 4 + 5}, {0, 3, u"", 4}},
       {{3, true,
         [db_row](const Obj& a, const Obj& b) { return Three(db_row(a).n_files, db_row(b).n_files); }},
        {4, false,
         [db_row](const Obj& a, const Obj& b) {
           return Three(db_row(a).overall_tokenfreq, db_row(b).overall_tokenfreq);
         }}}},
      {"associates of a database word",
       [database] {
         auto h = database();
         TKWDBAssociateList& a = *h->Database()->fShowingAssociatesList;
         a.Base_KWDB_entry_rec.n_files = 4;
         // Associates by base word: joint texts and strength.
         const TKWDBAssociate_rec in[] = {
             {0, 3, 2.5f, {}}, {1, 1, 7.0f, {}}, {2, 3, 0.5f, {}}, {3, 2, 7.0f, {}}};
         for (const TKWDBAssociate_rec& r : in) a.Add(TKWDBAssociateEntry::Create(&a, r));
         return Built{h, &a};
       },
       {{u"N", rt::hkNumber, 0},
        {u"Word", rt::hkText, 0},
        {u"Strength", rt::hkNumber, 1},
        {u"Texts", rt::hkNumber, 2},
        {u"%", rt::hkPercent, 2},
        {u"Set", rt::hkSet, 4}},
       {{1, 2, u"gamma", 0}, {2, 2, u"", 0.5f}, {3, 2, u"", 3}, {4, 2, u"", 100.0f * 3 / 4}},
       {{2, false,
         [assoc_row](const Obj& a, const Obj& b) {
           return Three(assoc_row(a).association_strength, assoc_row(b).association_strength);
         }},
        {3, true,
         [assoc_row](const Obj& a, const Obj& b) {
           return Three(assoc_row(a).n_text_files, assoc_row(b).n_text_files);
         }}}},
      {"key-word plot",
       [] {
         auto plots = std::make_shared<TKWPlotList>(nullptr, nullptr, rt::TListSignature{0});
         FillPlots(*plots);
         TKWPlot_entry_rec overall;
         overall.w = u"all";
         overall.hits = 22;
         plots->SetOverall(std::move(overall));
         return Built{plots, plots.get()};
       },
       {{u"N", rt::hkNumber, 0},
        {u"Key word", rt::hkText, 0},
        {u"Dispersion", rt::hkNumber, 0},
        {u"Keyness", rt::hkNumber, 0},
        {u"Links", rt::hkNumber, 0},
        {u"Hits", rt::hkNumber, 0},
        {u"Plot", rt::hkText, 0}},
       // Grid row 0 is the overall row, grid row 2 the second row (sea).
       {{1, 0, u"all", 0},
        {5, 0, u"", 22},
        {1, 2, u"sea", 0},
        {6, 2, u"sea", 0},
        {2, 2, u"", 0.25f},
        {5, 2, u"", 7}},
       {{3, false,
         [plot_row](const Obj& a, const Obj& b) {
           return Three(plot_row(a).plot_keyness, plot_row(b).plot_keyness);
         }},
        {2, true,
         [plot_row](const Obj& a, const Obj& b) {
           return Three(plot_row(a).dispersion, plot_row(b).dispersion);
         }}}},
      {"key-word links",
       [] {
         struct Links {
           TKWPlotList plots{nullptr, nullptr, rt::TListSignature{0}};
           TKWLinkList links{nullptr, nullptr, &plots, rt::TListSignature{0}};
         };
         auto l = std::make_shared<Links>();
         FillPlots(l->plots);
         const std::pair<const char16_t*, std::vector<int32_t>> in[] = {
             {u"sea", {2, 1}}, {u"oar", {4}}, {u"the", {1, 3, 4}}, {u"keel", {}}};
         int32_t hits = 5;
         for (const auto& [w, linked] : in) {
           TKWLink_entry_rec d;
           d.w = w;
           d.hits = hits--;
           for (int32_t n : linked) d.linked_words_info.push_back({n, 1});
           l->links.Add(std::make_unique<TKWLinkEntry>(&l->links, d));
         }
         return Built{l, &l->links};
       },
       {{u"N", rt::hkNumber, 0},
        {u"Word", rt::hkText, 0},
        {u"Links", rt::hkNumber, 2},
        {u"Hits", rt::hkNumber, 1},
        {u"Linked words", rt::hkText, 3}},
       // Row 0 (sea) links plot rows 2 and 1.
       {{1, 0, u"sea", 0},
        {4, 0, std::u16string(kPlotWords[1]) + u"," + kPlotWords[0], 0},
        {2, 2, u"", 3},
        {3, 2, u"", 3}},
       {{2, false,
         [link_row](const Obj& a, const Obj& b) {
           return Three(link_row(a).linked_words_info.size(), link_row(b).linked_words_info.size());
         }},
        {3, true,
         [link_row](const Obj& a, const Obj& b) { return Three(link_row(a).hits, link_row(b).hits); }}}},
      {"key-word link clusters",
       [] {
         auto l = std::make_shared<TKWClusterList>(nullptr, nullptr, rt::TListSignature{0});
         const TKWLinkClusterRec in[] = {
             {u"sea whale", 2}, {u"ahab sea", 4}, {u"boat sea", 1}, {u"whale boat", 4}};
         for (const TKWLinkClusterRec& r : in) l->Add(std::make_unique<TKWLinkClusterEntry>(l.get(), r));
         return Built{l, l.get()};
       },
       {{u"N", rt::hkNumber, 0}, {u"Cluster", rt::hkText, 0}, {u"Freq.", rt::hkNumber, 1}},
       {{1, 1, u"ahab sea", 0}, {2, 1, u"", 4}, {2, 2, u"", 1}},
       {{2, false,
         [cluster_row](const Obj& a, const Obj& b) {
           return Three(cluster_row(a).freq, cluster_row(b).freq);
         }},
        {1, true, word}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = c.build();
    rt::TCVBaseDataClass& list = *b.list;
    const rt::TGridHeaderList& h = list.GridHeadings();
    ASSERT_EQ(h.Count(), static_cast<int32_t>(c.headings.size()));
    EXPECT_EQ(list.Columns().Count(), h.Count());
    for (int32_t col = 0; col < h.Count(); ++col) {
      const auto& [caption, kind, sort_kind] = c.headings[static_cast<size_t>(col)];
      EXPECT_EQ(h.GetDatum(col).caption, caption) << col;
      EXPECT_EQ(h.GetDatum(col).kind, kind) << col;
      EXPECT_EQ(list.HeaderColumnToSortNeeded(0, col), sort_kind) << col;
    }
    for (const Cell& cell : c.cells) {
      int32_t row = cell.grid_row;
      const rt::TDrawGridDataRec d = list.DrawgridDataRec(cell.col, row, list.GridKind());
      if (!cell.text.empty()) {
        EXPECT_EQ(d.text, cell.text) << cell.col << " " << cell.grid_row;
      } else {
        EXPECT_TRUE(d.is_numeric) << cell.col << " " << cell.grid_row;
        EXPECT_FLOAT_EQ(d.number.shown, cell.number) << cell.col << " " << cell.grid_row;
      }
    }
    std::vector<const Obj*> rows;
    for (int32_t i = 0; i < list.EntryCount(); ++i) rows.push_back(list.Get(i));
    ExpectSortedAsReference(list, rows, c.levels);
  }
  SetAllDefaults();
}

}  // namespace
}  // namespace cv
