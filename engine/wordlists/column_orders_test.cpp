// Sorting on several levels at once, each list against a stable sort made
// here by hand-written keys of its rows: ties on the first levels must fall
// to the next ones, a descending level must keep equal rows in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/wordlists/detailed_consist.h"
#include "engine/wordlists/index_relationships.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "tests/support/settings_block.h"
#include "tests/support/sort_reference.h"

namespace cv {
namespace {

using cv_test::ExpectSortedAsReference;
using cv_test::Level;
using cv_test::Three;

// A namespace-scope initializer, so the settings environment is registered before the tests run.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// Takes its argument by value and reverses that copy, e.g. "sea" gives "aes".
std::u16string Reversed(std::u16string w) {
  std::reverse(w.begin(), w.end());
  return w;
}

// A minimal holder for word lists: no statistics list and no index handler.
class WlHolder : public rt::TCVBaseHolder, public TWordlistHolderServices {
 public:
  TCVStatsList* WordlistStats() override { return nullptr; }
  bool HasIndexHandler() const override { return false; }
};

// Word list: frequency, texts, dispersion, the set column, and the word
// column as word, reversed word, length, prefix and suffix.
TEST(ColumnOrders, WordListLevels) {
  struct In {
    const char16_t *word, *prefix, *suffix;
    int32_t freq, texts;
    float dispersion;
    const char16_t* set;
  };
  const In in[] = {
      {u"sea", u"", u"", 5, 2, 0.5f, u"b"},    {u"oar", u"", u"", 5, 1, 0.9f, u"a"},
      {u"ship", u"x", u"", 3, 2, 0.5f, u"a"},  {u"sail", u"", u"y", 5, 2, 0.1f, u"b"},
      {u"ea", u"", u"", 3, 1, 0.9f, u""},      {u"sea", u"y", u"", 1, 2, 0.1f, u"a"},
      {u"boats", u"", u"x", 3, 1, 0.5f, u"b"}, {u"keel", u"x", u"y", 1, 1, 0.9f, u""},
  };
  using R = TWordlistEntry;
  // Compares the word first, then the prefix, then the suffix. The two "sea" rows differ only in
  // prefix, so the one with "" comes before the one with "y".
  auto word = [](const R& a, const R& b) {
    int r = Three(a.data.word, b.data.word);
    if (r == 0) r = Three(a.data.prefix, b.data.prefix);
    return r != 0 ? r : Three(a.data.suffix, b.data.suffix);
  };
  auto freq = [](const R& a, const R& b) { return Three(a.data.freq, b.data.freq); };
  auto texts = [](const R& a, const R& b) { return Three(a.data.n_files, b.data.n_files); };
  auto dispersion = [](const R& a, const R& b) { return Three(a.data.dispersion, b.data.dispersion); };
  auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
  auto reversed = [](const R& a, const R& b) { return Three(Reversed(a.data.word), Reversed(b.data.word)); };
  // Length counts prefix, word and suffix together: "ship" with prefix "x" is 5.
  auto length = [](const R& a, const R& b) {
    return Three(a.data.prefix.size() + a.data.word.size() + a.data.suffix.size(),
                 b.data.prefix.size() + b.data.word.size() + b.data.suffix.size());
  };
  auto prefix = [](const R& a, const R& b) { return Three(a.data.prefix, b.data.prefix); };
  auto suffix = [](const R& a, const R& b) { return Three(a.data.suffix, b.data.suffix); };
  // Each level in `levels` is a column, whether it sorts ascending, and the reference key for that
  // column.
  struct Case {
    const char* name;
    uint8_t word_sort_kind;  // how the word column sorts on level 0
    std::vector<Level<R>> levels;
  };
  // In the first case the rows with frequency 5 (sea, oar, sail) come first and tie by word
  // ascending: oar, sail, sea. The "sea" and "ship" rows with frequency 3 fall below them and are
  // ordered by word as well.
  const Case cases[] = {
      {"frequency down, word", 0, {{2, false, freq}, {1, true, word}}},
      {"texts, set, word down", 0, {{4, true, texts}, {8, true, set}, {1, false, word}}},
      {"dispersion down, set down", 0, {{6, false, dispersion}, {8, false, set}}},
      {"frequency, set, word", 0, {{3, true, freq}, {8, true, set}, {1, true, word}}},
      {"reversed word, set", 1, {{1, true, reversed}, {8, true, set}}},
      {"length down, word", 2, {{1, false, length}, {1, true, word}}},
      {"prefix, word", 4, {{1, true, prefix}, {1, true, word}}},
      {"suffix down, word down", 5, {{1, false, suffix}, {1, false, word}}},
      {"set, frequency (words on later levels)", 0, {{8, true, set}, {2, true, word}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh holder and list, so no sort state carries over from one case to the
    // next.
    WlHolder holder;
    TCVWordList list(&holder);
    std::vector<const R*> rows;
    for (const In& r : in) {
      TWordlist_entry_rec d;
      d.word = r.word;
      d.prefix = r.prefix;
      d.suffix = r.suffix;
      d.freq = r.freq;
      d.n_files = r.texts;
      d.dispersion = r.dispersion;
      auto row = TWordlistEntry::Create(&list, d);
      // A category is set only for a non-empty set string.
      if (*r.set) row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    // Sets how the word column sorts when it is on level 0; the reference keys in the case must
    // match that choice.
    list.SortSettings.word_sort_kind = c.word_sort_kind;
    // The rows are passed in the order they were added, which is the order the reference's stable
    // sort starts from.
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// Key-word list: frequencies, keyness, texts, the set column and the words.
TEST(ColumnOrders, KeyWordListLevels) {
  struct In {
    const char16_t* word;
    int32_t freq, ref, texts;
    float keyness, log_ratio;
    const char16_t* set;
  };
  const In in[] = {
      {u"whale", 9, 1, 2, 40.0f, 4.0f, u"b"}, {u"sea", 5, 20, 1, 8.5f, 1.0f, u"a"},
      {u"the", 9, 90, 2, -15.0f, -3.0f, u""}, {u"boat", 5, 7, 2, 8.5f, 0.2f, u"a"},
      {u"oar", 1, 3, 1, 2.0f, 2.5f, u"b"},    {u"ahab", 5, 1, 1, 40.0f, 1.0f, u"b"},
  };
  using R = TKeyWordEntry;
  auto word = [](const R& a, const R& b) { return Three(a.data.word, b.data.word); };
  auto freq = [](const R& a, const R& b) { return Three(a.data.rec.freq, b.data.rec.freq); };
  auto ref = [](const R& a, const R& b) { return Three(a.data.rec.ref_freq, b.data.rec.ref_freq); };
  auto keyness = [](const R& a, const R& b) { return Three(a.data.rec.keyness, b.data.rec.keyness); };
  auto texts = [](const R& a, const R& b) { return Three(a.data.rec.n_texts, b.data.rec.n_texts); };
  auto set = [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // In "keyness down, reference frequency", whale and ahab tie on 40 and again on reference
  // frequency 1, so whale stays first. Boat (reference 7) comes before sea (reference 20) at 8.5.
  const Case cases[] = {
      {"frequency down, keyness, word", {{2, false, freq}, {8, true, keyness}, {1, true, word}}},
      {"texts, set down, word", {{4, true, texts}, {12, false, set}, {1, true, word}}},
      {"keyness down, reference frequency", {{8, false, keyness}, {5, true, ref}}},
      {"set, frequency down", {{12, true, set}, {2, false, freq}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built with no holder.
    TKeyWordList list(nullptr);
    std::vector<const R*> rows;
    for (const In& r : in) {
      TKeywordRowData d;
      d.word = r.word;
      d.rec.freq = r.freq;
      d.rec.ref_freq = r.ref;
      d.rec.n_texts = r.texts;
      d.rec.keyness = r.keyness;
      d.rec.log_ratio = r.log_ratio;
      // The negative flag follows the sign of keyness, so only "the" (-15) is marked.
      d.rec.negative = r.keyness < 0;
      auto row = TKeyWordEntry::Create(&list, d);
      if (*r.set) row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// Consistency list: total, lists holding the word, one list's frequency and
// the word.
TEST(ColumnOrders, ConsistencyListLevels) {
  struct In {
    const char16_t* word;
    std::vector<int32_t> freqs;
  };
  const In in[] = {
      {u"sea", {3, 0, 2}},  {u"oar", {1, 4, 0}},  {u"the", {2, 2, 1}},
      {u"boat", {0, 1, 4}}, {u"sail", {3, 2, 0}}, {u"keel", {1, 0, 0}},
  };
  using R = TDetailedConsistencyEntry;
  auto word = [](const R& a, const R& b) { return Three(a.data.w, b.data.w); };
  auto total = [](const R& a, const R& b) { return Three(a.data.row_total, b.data.row_total); };
  auto lists = [](const R& a, const R& b) { return Three(a.data.n_wlist_files, b.data.n_wlist_files); };
  // Makes a key for list `k`'s frequency, indexed from 0.
  auto list_freq = [](size_t k) {
    return [k](const R& a, const R& b) { return Three(a.data.freqs[k], b.data.freqs[k]); };
  };
  struct Case {
    const char* name;
    std::vector<Level<R>> levels;
  };
  // kConsistencyFirstListColumn + k is the column of list k, so "+ 1" is the second list.
  const Case cases[] = {
      {"total down, word", {{2, false, total}, {1, true, word}}},
      {"lists, second list down, word down",
       {{3, true, lists}, {kConsistencyFirstListColumn + 1, false, list_freq(1)}, {1, false, word}}},
      {"first list, total", {{kConsistencyFirstListColumn, true, list_freq(0)}, {2, true, total}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDetailedConsistencyList list(nullptr);
    std::vector<const R*> rows;
    for (const In& r : in) {
      TDetailedConsistency_rec_Jan2020 d;
      d.w = r.word;
      d.freqs = r.freqs;
      // Derives the total and the count of lists with a non-zero frequency: sea {3, 0, 2} gives
      // total 5 in 2 lists.
      for (int32_t f : r.freqs) {
        d.row_total += f;
        d.n_wlist_files += f > 0 ? 1 : 0;
      }
      auto row = TDetailedConsistencyEntry::Create(&list, d);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    ExpectSortedAsReference(list, rows, c.levels);
  }
}

// The word column sorts rows that must move by each word's collation key,
// made once per sort. Its order must be the plain comparison's, ties by case
// and affixes included, in languages whose collation differs: accents,
// Turkish dotted and dotless i, German sharp s, CJK, decomposed and
// precomposed forms.
TEST(ColumnOrders, WordColumnKeysKeepThePlainOrder) {
  const char16_t* const words[] = {
      u"r\u00E9sum\u00E9",
      u"resume",
      u"R\u00E9sum\u00E9",
      u"r\u00E8sume",
      u"cote",
      u"c\u00F4te",
      u"cot\u00E9",
      u"c\u00F4t\u00E9",
      u"\u0131l\u0131k",
      u"Il\u0131k",
      u"\u0130stanbul",
      u"istanbul",
      u"Istanbul",
      u"\u0131rmak",
      u"irmak",
      u"Stra\u00DFe",
      u"Strasse",
      u"strasse",
      u"STRASSE",
      u"Ma\u00DF",
      u"Masse",
      u"\u6771\u4EAC",
      u"\u4EAC\u90FD",
      u"\u5927\u962A",
      u"\u65E5\u672C",
      u"\u4E2D\u56FD",
      u"e\u0301te",
      u"\u00E9te",
      u"A\u030A",
      u"\u00C5",
      u"apple",
      u"Apple",
      u"APPLE",
      u"zebra",
      u"\u00E6ther",
      u"aether",
  };
  const uint32_t lcids[] = {0x0409, 0x041F, 0x0407, 0x0411, 0x040C, 0x041D};
  // Keys order the words as the comparison without case does.
  for (uint32_t lcid : lcids)
    for (const char16_t* a : words)
      for (const char16_t* b : words) {
        const std::string ka = platform::CollationSortKey(a, lcid, true);
        const std::string kb = platform::CollationSortKey(b, lcid, true);
        // The collation keys compare bytewise and are reduced to -1, 0 or 1.
        const int by_key = ka < kb ? -1 : (kb < ka ? 1 : 0);
        // An exact match, so CompareText must itself answer -1, 0 or 1. It runs over every ordered
        // pair of the 36 words, the same word twice included, for each locale id.
        ASSERT_EQ(by_key, platform::CompareText(a, b, lcid, true)) << std::hex << lcid;
      }
  // Whole sorts: rows in a scrambled order, some words twice with different
  // affixes, against std::stable_sort by the plain comparison.
  struct Case {
    bool case_sensitive, ascending, reverse_word_order;
  };
  const Case cases[] = {{false, true, false},
                        {true, true, false},
                        {false, false, false},
                        {true, false, false},
                        {true, false, true}};
  for (uint32_t lcid : lcids)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << lcid << std::dec << " case " << c.case_sensitive
                                      << " up " << c.ascending << " reversed " << c.reverse_word_order);
      WlHolder holder;
      TCVWordList list(&holder);
      std::vector<const TWordlistEntry*> rows;
      const size_t n = std::size(words);
      // Two passes over the words. Because 7 and 36 share no factor, (k * 7 + 3) % n visits every
      // word once in each pass, in a scrambled order. Row 36 is word 3 again, like row 0: since 36
      // is divisible by 3 and even, it gets both the prefix and the suffix that row 0 lacks.
      for (size_t k = 0; k < 2 * n; ++k) {
        TWordlist_entry_rec d;
        d.word = words[(k * 7 + 3) % n];
        if (k >= n) d.prefix = k % 3 == 0 ? u"<b>" : u"";
        if (k >= n) d.suffix = k % 2 == 0 ? u"</i>" : u"";
        d.freq = 1;
        auto row = TWordlistEntry::Create(&list, d);
        rows.push_back(row.get());
        list.Add(std::move(row));
      }
      list.SortSettings.case_sensitive = c.case_sensitive;
      list.SortSettings.reverse_word_order = c.reverse_word_order;
      // The result and level 0's sort kind are checked before the direction is set.
      ASSERT_TRUE(list.Set1Sort(0, 1, 0));
      ASSERT_EQ(list.SortSettings.levels[0].sort_kind, 0);
      list.SetSortAscending(0, c.ascending);
      // Only level 0 is used, so affix ties are settled by the word column's own ordering.
      list.SortSettings.levels_in_use = 1;
      list.SortForLanguage(lcid, -1);
      std::vector<const TWordlistEntry*> want = rows;
      std::stable_sort(want.begin(), want.end(), [&](const TWordlistEntry* a, const TWordlistEntry* b) {
        int r = rt::CompareListWords(a->data.word, b->data.word, lcid, c.case_sensitive);
        // Reverse word order only flips the word comparison on a descending sort. Combined with
        // the r > 0 below, this gives words ascending and prefix and suffix ties descending. It
        // applies to the last case only.
        if (r != 0 && c.reverse_word_order && !c.ascending) r = -r;
        if (r == 0)
          r = rt::CompareListWords(a->data.prefix.str(), b->data.prefix.str(), lcid, c.case_sensitive);
        if (r == 0)
          r = rt::CompareListWords(a->data.suffix.str(), b->data.suffix.str(), lcid, c.case_sensitive);
        return c.ascending ? r < 0 : r > 0;
      });
      // Row pointers are compared, so rows with equal text must also match in which row they are.
      for (int32_t i = 0; i < list.EntryCount(); ++i)
        EXPECT_EQ(list.Get(i), want[static_cast<size_t>(i)]) << i;
    }
}

// Each list's column table: the captions and kinds of its standard columns
// (as a new list's headings), a few cells against values worked out here, and
// a sort on every sortable column, both ways, against std::stable_sort by the
// test's own key of that column.
// Three of two values taken by value (fields of packed records cannot bind
// to references).
template <typename T>
int ThreeOf(T a, T b) {
  return Three(a, b);
}

struct Heading {
  const char16_t* caption;
  rt::THeadingKind kind;
};

// The column table and the list's own grid headings must both have one entry per expected heading.
// Caption and kind are then checked column by column against the grid headings.
void ExpectHeadings(rt::TCVBaseDataClass& list, const rt::TColumnTable& table,
                    const std::vector<Heading>& want) {
  ASSERT_EQ(table.Count(), static_cast<int32_t>(want.size()));
  ASSERT_EQ(list.GridHeadings().Count(), static_cast<int32_t>(want.size()));
  for (size_t c = 0; c < want.size(); ++c) {
    const rt::TGridHeading h = list.GridHeadings().GetDatum(static_cast<int32_t>(c));
    EXPECT_EQ(h.caption, want[c].caption) << "column " << c;
    EXPECT_EQ(h.kind, want[c].kind) << "column " << c;
  }
}

template <typename Row, typename List>
void ExpectEveryColumnSorts(
    List& list, const std::vector<const Row*>& rows,
    const std::vector<std::pair<int32_t, std::function<int(const Row&, const Row&)>>>& keys) {
  // Every column is sorted up and then down, each sort starting from the order the previous one
  // left.
  for (const auto& [column, key] : keys)
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(testing::Message() << "column " << column << (ascending ? " up" : " down"));
      // Ties keep the order the rows have now.
      std::vector<const Row*> now;
      // The present order is read again before each sort, since the reference's stable sort must
      // break ties the same way the list does.
      for (int32_t i = 0; i < list.EntryCount(); ++i) now.push_back(static_cast<const Row*>(list.Get(i)));
      // Checks that no earlier sort lost or repeated a row.
      ASSERT_TRUE(std::is_permutation(now.begin(), now.end(), rows.begin(), rows.end()));
      // Resets the sort settings, so only the single level given next is in force.
      list.SetSortSettingsToDefault(false);
      ExpectSortedAsReference<Row>(list, now, {{column, ascending, key}});
    }
}

// The cell text as the list draws it for its current grid kind.
std::u16string Text(rt::TCVBaseDataClass& list, int32_t col, int32_t row) {
  return list.DrawgridDataRec(col, row, list.GridKind()).text;
}

TEST(ColumnTables, CaptionsCellsAndSortsOfEveryList) {
  const std::vector<Heading> word_list = {
      {u"N", rt::hkNumber},          {u"Word", rt::hkText},    {u"Freq.", rt::hkNumber},
      {u"%", rt::hkPercent},         {u"Texts", rt::hkNumber}, {u"%", rt::hkPercent},
      {u"Dispersion", rt::hkNumber}, {u"Lemmas", rt::hkText},  {u"Set", rt::hkSet}};
  {
    SCOPED_TRACE("word list");
    using R = TWordlistEntry;
    WlHolder holder;
    // The plain and index word lists must show the same standard headings.
    for (uint8_t type : {kWordListType, kIndexWordListType}) {
      TCVWordList fresh(&holder, &rt::MakeRowOf<TWordlistEntry>, rt::TListSignature{0}, rt::TListKind{type});
      ExpectHeadings(fresh, TCVWordList::StandardColumns(), word_list);
    }
    TCVWordList list(&holder);
    struct In {
      const char16_t *prefix, *word;
      int32_t freq, texts;
      float dispersion;
      const char16_t* set;
    } const in[] = {{u"", u"sea", 5, 2, 0.5f, u"b"},
                    {u"", u"oar", 7, 1, 0.25f, u"a"},
                    {u"x", u"ship", 3, 3, 0.75f, u""},
                    {u"", u"keel", 5, 1, 0.125f, u"c"},
                    {u"", u"boat", 1, 2, 0.875f, u"a"}};
    std::vector<const R*> rows;
    for (const In& r : in) {
      TWordlist_entry_rec d;
      d.prefix = r.prefix;
      d.word = r.word;
      d.freq = r.freq;
      d.n_files = r.texts;
      d.dispersion = r.dispersion;
      auto row = TWordlistEntry::Create(&list, d);
      row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    // "keel" takes "keels" as a form: a head word with one joined form (the
    // form stays a row of the list).
    TWordlist_entry_rec form;
    form.word = u"keels";
    form.freq = 2;
    auto form_row = TWordlistEntry::Create(&list, form);
    rows.push_back(form_row.get());
    list.Add(std::move(form_row));
    // Joins row 3 (keel) with row 5 (keels). The count stays 6, since the form remains a row.
    ASSERT_TRUE(list.Join(3, 5, false));
    ASSERT_EQ(list.EntryCount(), 6);
    list.SetGridKind(kWordlistAlphaGridKind);
    // The word column shows the prefix joined to the word.
    EXPECT_EQ(Text(list, 1, 2), u"xship");
    EXPECT_EQ(Text(list, 7, 3), u"[1] keel [2] keels");
    EXPECT_EQ(Text(list, 8, 0), u"b");
    // Column 0 of row index 4 shows 5, so N counts rows from 1.
    EXPECT_EQ(list.NumericalData(0, 4).shown, 5.0f);
    EXPECT_EQ(list.NumericalData(2, 1).shown, 7.0f);
    EXPECT_EQ(list.NumericalData(4, 2).shown, 3.0f);
    // Column 7 adds the head word's frequency to its form's. Its sort key below, however, is the
    // number of joined forms.
    EXPECT_EQ(list.NumericalData(7, 3).shown, 5.0f + 2.0f);  // the head word with its form
    auto word = [](const R& a, const R& b) { return Three(a.data.word, b.data.word); };
    auto freq = [](const R& a, const R& b) { return Three(a.data.freq, b.data.freq); };
    auto texts = [](const R& a, const R& b) { return Three(a.data.n_files, b.data.n_files); };
    auto forms = [](const R& a, const R& b) { return Three(a.GetJoinCount(), b.GetJoinCount()); };
    // Each % column sorts by the count it shares, so 3 uses frequency and 5 uses texts.
    ExpectEveryColumnSorts<R>(
        list, rows,
        {{1, word},
         {2, freq},
         {3, freq},
         {4, texts},
         {5, texts},
         {6, [](const R& a, const R& b) { return Three(a.data.dispersion, b.data.dispersion); }},
         {7, forms},
         {8, [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); }}});
  }
  {
    SCOPED_TRACE("key-word list");
    using R = TKeyWordEntry;
    TKeyWordList list(nullptr);
    ExpectHeadings(list, TKeyWordList::StandardColumns(),
                   {{u"N", rt::hkNumber},
                    {u"Key word", rt::hkText},
                    {u"Freq.", rt::hkNumber},
                    {u"%", rt::hkPercent},
                    {u"Texts", rt::hkNumber},
                    {u"RC. Freq.", rt::hkNumber},
                    {u"RC. %", rt::hkPercent},
                    {u"BIC", rt::hkNumber},
                    {u"Keyness", rt::hkNumber},
                    {u"Log ratio", rt::hkNumber},
                    {u"P", rt::hkNumber},
                    {u"Lemmas", rt::hkText},
                    {u"Set", rt::hkSet}});
    struct In {
      const char16_t* word;
      int32_t freq, ref, texts;
      float keyness, bic, log_ratio;
      const char16_t* set;
    } const in[] = {{u"whale", 9, 1, 2, 40.0f, 12.0f, 4.0f, u"b"},
                    {u"sea", 5, 20, 1, 8.5f, 30.0f, 1.0f, u"a"},
                    {u"boat", 4, 7, 3, 12.5f, 2.0f, 0.5f, u"c"},
                    {u"oar", 1, 3, 1, 2.0f, 7.0f, 2.5f, u"b"},
                    {u"ahab", 6, 2, 2, 30.0f, 9.0f, 1.5f, u"a"}};
    // The study's token count is the total the % column divides by: at row 3, oar's frequency of 1
    // out of 200 tokens.
    list.KWSettings.study_tokens = 200;
    std::vector<const R*> rows;
    for (const In& r : in) {
      TKeywordRowData d;
      d.word = r.word;
      d.rec.freq = r.freq;
      d.rec.ref_freq = r.ref;
      d.rec.n_texts = r.texts;
      d.rec.keyness = r.keyness;
      d.rec.BIC = r.bic;
      d.rec.log_ratio = r.log_ratio;
      auto row = TKeyWordEntry::Create(&list, d);
      row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    EXPECT_EQ(Text(list, 1, 1), u"sea");
    EXPECT_EQ(Text(list, 12, 2), u"c");
    EXPECT_EQ(list.NumericalData(2, 0).shown, 9.0f);
    EXPECT_EQ(list.NumericalData(5, 1).shown, 20.0f);
    EXPECT_EQ(list.NumericalData(8, 2).shown, 12.5f);
    const rt::TNumberDisplayAndSinglesRec share = list.NumericalData(3, 3);
    EXPECT_EQ(share.value, 1.0f);
    EXPECT_EQ(share.total, 200.0f);
    EXPECT_EQ(share.unit, u"tokens");
    EXPECT_EQ(list.NumericalData(10, 0).kind, 3);
    // Builds a key from a pointer to a member of the packed record. ThreeOf copies the field
    // values because they cannot bind to references.
    auto rec = [](auto field) {
      return [field](const R& a, const R& b) { return ThreeOf(a.data.rec.*field, b.data.rec.*field); };
    };
    // Column 11, Lemmas, is left out. Column 10 sorts by keyness.
    ExpectEveryColumnSorts<R>(
        list, rows,
        {{1, [](const R& a, const R& b) { return Three(a.data.word, b.data.word); }},
         {2, rec(&TKeyword_entry_rec::freq)},
         {3, rec(&TKeyword_entry_rec::freq)},
         {4, rec(&TKeyword_entry_rec::n_texts)},
         {5, rec(&TKeyword_entry_rec::ref_freq)},
         {6, rec(&TKeyword_entry_rec::ref_freq)},
         {7, rec(&TKeyword_entry_rec::BIC)},
         {8, rec(&TKeyword_entry_rec::keyness)},
         {9, rec(&TKeyword_entry_rec::log_ratio)},
         {10, rec(&TKeyword_entry_rec::keyness)},
         {12, [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); }}});
  }
  {
    SCOPED_TRACE("consistency list");
    using R = TDetailedConsistencyEntry;
    TDetailedConsistencyList list(nullptr);
    ExpectHeadings(list, TDetailedConsistencyList::StandardColumns(),
                   {{u"N", rt::hkNumber},
                    {u"Word", rt::hkText},
                    {u"Total", rt::hkNumber},
                    {u"Lists", rt::hkNumber},
                    {u"Lemmas", rt::hkNumber},
                    {u"Set", rt::hkSet}});
    struct In {
      const char16_t* word;
      std::vector<int32_t> freqs;
      int32_t lemmas;
      const char16_t* set;
    } const in[] = {{u"sea", {3, 0, 2}, 1, u"b"},
                    {u"oar", {1, 4, 0}, 0, u"a"},
                    {u"the", {2, 2, 1}, 3, u"c"},
                    {u"boat", {0, 1, 5}, 2, u"a"},
                    {u"keel", {1, 0, 0}, 4, u""}};
    std::vector<const R*> rows;
    for (const In& r : in) {
      TDetailedConsistency_rec_Jan2020 d;
      d.w = r.word;
      d.freqs = r.freqs;
      d.lemma_count = r.lemmas;
      for (int32_t f : r.freqs) {
        d.row_total += f;
        d.n_wlist_files += f > 0 ? 1 : 0;
      }
      auto row = TDetailedConsistencyEntry::Create(&list, d);
      row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    // Three lists add per-list columns from kConsistencyFirstListColumn on.
    list.SetListCount(3);
    EXPECT_EQ(Text(list, 1, 3), u"boat");
    EXPECT_EQ(list.NumericalData(2, 2).shown, 5.0f);
    EXPECT_EQ(list.NumericalData(3, 0).shown, 2.0f);
    EXPECT_EQ(list.NumericalData(4, 4).shown, 4.0f);
    // Boat's frequency in the third list.
    EXPECT_EQ(list.NumericalData(kConsistencyFirstListColumn + 2, 3).shown, 5.0f);
    EXPECT_EQ(list.NumericalData(kConsistencyFirstListColumn + 3, 3).shown, 0.0f);  // no fourth list
    auto in_list = [](size_t k) {
      return [k](const R& a, const R& b) { return Three(a.data.freqs[k], b.data.freqs[k]); };
    };
    // Of the per-list columns only the first and third are sorted.
    ExpectEveryColumnSorts<R>(
        list, rows,
        {{1, [](const R& a, const R& b) { return Three(a.data.w, b.data.w); }},
         {2, [](const R& a, const R& b) { return Three(a.data.row_total, b.data.row_total); }},
         {3, [](const R& a, const R& b) { return Three(a.data.n_wlist_files, b.data.n_wlist_files); }},
         {4, [](const R& a, const R& b) { return Three(a.data.lemma_count, b.data.lemma_count); }},
         {5, [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); }},
         {kConsistencyFirstListColumn, in_list(0)},
         {kConsistencyFirstListColumn + 2, in_list(2)}});
  }
  {
    SCOPED_TRACE("relations of a consistency list");
    using R = TDetailedConsistencyRelationsEntry;
    // A relations list with no holder and no host list.
    TDetailedConsistencyRelationsList list(nullptr, nullptr, &rt::MakeRowOf<R>, rt::TListSignature{0},
                                           rt::TListKind{kConsistencyRelationsListType}, 3);
    ExpectHeadings(list, TDetailedConsistencyRelationsList::StandardColumns(),
                   {{u"N", rt::hkNumber},
                    {u"Word list", rt::hkText},
                    {u"Rows", rt::hkNumber},
                    {u"Word list", rt::hkText},
                    {u"Rows", rt::hkNumber},
                    {u"Shared", rt::hkNumber},
                    {u"Dice", rt::hkNumber},
                    {u"Set", rt::hkSet}});
    struct In {
      const char16_t *one, *two;
      int32_t rows1, rows2, shared;
      const char16_t* set;
    } const in[] = {{u"moby", u"typee", 40, 25, 10, u"b"},
                    {u"moby", u"omoo", 40, 30, 12, u"a"},
                    {u"typee", u"omoo", 25, 30, 20, u"c"}};
    std::vector<const R*> rows;
    for (const In& r : in) {
      TInterFileRelation d;
      d.file1_name = r.one;
      d.file2_name = r.two;
      d.file1_Total = r.rows1;
      d.file2_total = r.rows2;
      d.word_type_matches = r.shared;
      // The Dice coefficient of the two word lists. For moby and omoo it is 2 × 12 / (40 + 30) =
      // 24/70, which is checked below.
      d.relation = 2.0f * r.shared / (r.rows1 + r.rows2);
      auto row = R::Create(&list, d);
      row->SetCategory(r.set);
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    EXPECT_EQ(Text(list, 1, 2), u"typee");
    EXPECT_EQ(Text(list, 3, 1), u"omoo");
    EXPECT_EQ(list.NumericalData(4, 0).shown, 25.0f);
    EXPECT_EQ(list.NumericalData(5, 2).shown, 20.0f);
    EXPECT_FLOAT_EQ(list.NumericalData(6, 1).shown, 24.0f / 70.0f);
    EXPECT_EQ(list.NumericalData(6, 1).kind, 1);
    auto dice = [](const R& a, const R& b) { return ThreeOf(a.dcr_data.relation, b.dcr_data.relation); };
    // Column 0 sorts by the Dice value, as column 6 does.
    ExpectEveryColumnSorts<R>(
        list, rows,
        {{0, dice},
         {1, [](const R& a, const R& b) { return Three(a.dcr_data.file1_name, b.dcr_data.file1_name); }},
         {2, [](const R& a, const R& b) { return ThreeOf(a.dcr_data.file1_Total, b.dcr_data.file1_Total); }},
         {3, [](const R& a, const R& b) { return Three(a.dcr_data.file2_name, b.dcr_data.file2_name); }},
         {4, [](const R& a, const R& b) { return ThreeOf(a.dcr_data.file2_total, b.dcr_data.file2_total); }},
         {5, [](const R& a,
                const R& b) { return ThreeOf(a.dcr_data.word_type_matches, b.dcr_data.word_type_matches); }},
         {6, dice},
         {7, [](const R& a, const R& b) { return Three(a.GetCategory(), b.GetCategory()); }}});
  }
  {
    SCOPED_TRACE("relationships list");
    using R = TRelationshipEntry;
    WlHolder holder;
    TCVWordList words(&holder);
    TRelation_settings32 settings{};
    // Its only standard headings are N and Word, yet cells up to column 13 are read and sorted
    // below.
    TRelationshipsList list(nullptr, &words, nullptr, u"", settings, 0);
    ExpectHeadings(list, TRelationshipsList::StandardColumns(),
                   {{u"N", rt::hkNumber}, {u"Word", rt::hkText}});
    struct In {
      const char16_t *one, *two;
      int32_t freq1, freq2, texts, joint;
      float first_measure, second_measure;
    } const in[] = {{u"sea", u"ship", 9, 4, 2, 3, 1.5f, 0.25f},
                    {u"oar", u"boat", 3, 7, 1, 2, 0.5f, 2.0f},
                    {u"whale", u"sea", 6, 9, 3, 1, 2.5f, 1.0f},
                    {u"keel", u"oar", 2, 3, 1, 2, 0.75f, 0.5f}};
    std::vector<const R*> rows;
    for (const In& r : in) {
      // Rows are made directly rather than through Create, and their fields are filled in
      // afterwards.
      auto row = std::make_unique<R>(&list, nullptr);
      row->word1 = r.one;
      row->word2 = r.two;
      row->data.freq1 = r.freq1;
      row->data.freq2 = r.freq2;
      row->data.n_texts = r.texts;
      row->data.joint_freq = r.joint;
      row->data.measures[0] = r.first_measure;
      row->data.measures[1] = r.second_measure;
      rows.push_back(row.get());
      list.Add(std::move(row));
    }
    EXPECT_EQ(Text(list, 1, 2), u"whale");
    EXPECT_EQ(Text(list, 3, 2), u"sea");
    EXPECT_EQ(list.NumericalData(2, 1).shown, 3.0f);
    EXPECT_EQ(list.NumericalData(7, 0).shown, 3.0f);
    // Row 3 (keel) shows 0.5 here, which is its measures[1]. Column 13 shows measures[0], as for
    // whale's 2.5.
    EXPECT_EQ(list.NumericalData(8, 3).shown, 0.5f);  // the host's first measure column
    EXPECT_EQ(list.NumericalData(8, 3).kind, 1);
    EXPECT_EQ(list.NumericalData(13, 2).shown, 2.5f);
    // Columns 6 and 9 to 12 are not sorted. The keys for 8 and 13 follow the measures that the
    // cells above show.
    ExpectEveryColumnSorts<R>(
        list, rows,
        {{1, [](const R& a, const R& b) { return Three(a.word1, b.word1); }},
         {2, [](const R& a, const R& b) { return ThreeOf(a.data.freq1, b.data.freq1); }},
         {3, [](const R& a, const R& b) { return Three(a.word2, b.word2); }},
         {4, [](const R& a, const R& b) { return ThreeOf(a.data.freq2, b.data.freq2); }},
         {5, [](const R& a, const R& b) { return ThreeOf(a.data.n_texts, b.data.n_texts); }},
         {7, [](const R& a, const R& b) { return ThreeOf(a.data.joint_freq, b.data.joint_freq); }},
         {8, [](const R& a, const R& b) { return ThreeOf(a.data.measures[1], b.data.measures[1]); }},
         {13, [](const R& a, const R& b) { return ThreeOf(a.data.measures[0], b.data.measures[0]); }}});
  }
}

}  // namespace
}  // namespace cv
