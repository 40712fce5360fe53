/*
 * Tests build detailed consistency lists from small in-memory word lists and check them against
 * counts made independently with standard maps and sets. The checks cover the rows, the
 * shared-word counts of each pair of lists, the most frequent column before and after column
 * totals, and sorting. They also cover stream round trips, truncated and oversized streams, and
 * hand-laid streams of older versions. Build is the shared setup for every test. It needs the
 * relation rows to exist before the tree is walked, and it runs FinalUpdate only after the walk,
 * since FinalUpdate sets the row totals and most frequent columns from the counts the walk
 * produced.
 */
#include "engine/wordlists/detailed_consist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "runtime/statistics.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// Evaluated during static initialization, so the settings block is registered before any test body
// runs.
const bool kRegistered = cv_test::RegisterSettingsBlock();

using Lists = std::vector<std::vector<std::pair<std::u16string, int32_t>>>;

// Mirrors the row fields that are compared: freqs, n_wlist_files, row_total and
// most_frequent_column, where -1 means no list holds a count above 0.
struct Expected {
  std::vector<int32_t> freqs;
  int32_t lists = 0;
  int32_t total = 0;
  int32_t most = -1;
};

// What the rows must be, counted here with maps: a word offered twice for
// one list adds up; rows need `min_lists` lists and `min_total` in all.
std::map<std::u16string, Expected> Reference(const Lists& lists, int32_t min_lists, int32_t min_total) {
  std::map<std::u16string, Expected> all;
  const size_t n = lists.size();
  for (size_t k = 0; k < n; ++k)
    for (const auto& [w, f] : lists[k]) {
      Expected& e = all[w];
      // Resizing on every visit is harmless because n is fixed; it gives a word first seen in a
      // later list a column for every list.
      e.freqs.resize(n, 0);
      e.freqs[k] += f;
    }
  std::map<std::u16string, Expected> out;
  for (auto& [w, e] : all) {
    // Starting at 0 with a strict comparison means only a count above 0 can win, and on a tie the
    // earliest list keeps it. For counts 0, 5, 5 the result is 1.
    int32_t best = 0;
    for (size_t k = 0; k < n; ++k) {
      if (e.freqs[k] > 0) ++e.lists;
      e.total += e.freqs[k];
      if (e.freqs[k] > best) {
        best = e.freqs[k];
        e.most = static_cast<int32_t>(k);
      }
    }
    // The most >= 0 test drops a word whose counts are all 0, even when both limits are 0.
    if (e.lists >= min_lists && e.total >= min_total && e.most >= 0) out[w] = e;
  }
  return out;
}

// Words shared by lists i and j.
int32_t Shared(const Lists& lists, size_t i, size_t j) {
  // Sets count a word once however often a list repeats it, and a count of 0 does not put the word
  // in the list. For kThree lists 0 and 1 the shared words are THE, SAT and ON, so the result is
  // 3.
  std::set<std::u16string> a, b;
  for (const auto& [w, f] : lists[i])
    if (f > 0) a.insert(w);
  for (const auto& [w, f] : lists[j])
    if (f > 0) b.insert(w);
  int32_t n = 0;
  for (const auto& w : a) n += b.count(w) ? 1 : 0;
  return n;
}

// Builds the list as the word-list holder does: relation rows for every
// pair, the tree, the walk, the final update.
void Build(TDetailedConsistencyList& list, const Lists& lists, int32_t min_lists, int32_t min_total) {
  const int32_t n = static_cast<int32_t>(lists.size());
  list.DetConsistSettings = TDetConsistSettings{};
  list.DetConsistSettings.min_lists = min_lists;
  list.DetConsistSettings.min_overall_freq = min_total;
  TDetailedConsistencyRelationsList& rel = *list.Relations();
  rel.square_n = n;
  // One relation row per unordered pair must exist before the walk fills them; for three lists the
  // tests expect three rows.
  for (int32_t i = 0; i < rt::SingleArrayLengthForXInterRelationships(n - 1); ++i)
    rel.Add(TDetailedConsistencyRelationsEntry::Create(&rel, TInterFileRelation()));
  {
    TDetailedConsistencyTree tree(&list, &rel, n, 0x0409);
    for (int32_t k = 0; k < n; ++k) {
      // AddWord files each word under temp_wlist_num, so it must be set before that list's words
      // are offered.
      tree.temp_wlist_num = k;
      for (const auto& [w, f] : lists[static_cast<size_t>(k)]) tree.AddWord(w, f, 0);
    }
    tree.Traverse();
  }
  list.SetListCount(n);
  // Zeroed totals make FinalUpdate choose the most frequent column by raw counts, as the
  // column-totals test shows; ComputeColumnTotals fills the real totals later.
  list.Column_totals.assign(static_cast<size_t>(n), 0);
  list.FinalUpdate(n);
}

std::map<std::u16string, Expected> Rows(const TDetailedConsistencyList& list) {
  // The rows are keyed by word, so the comparison does not depend on row order.
  std::map<std::u16string, Expected> out;
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const TDetailedConsistency_rec_Jan2020 d = list.DetailedConsistencyData(i);
    // No word may appear in two rows.
    EXPECT_EQ(out.count(d.w), 0u);
    out[d.w] = {d.freqs, d.n_wlist_files, d.row_total, d.most_frequent_column};
  }
  return out;
}

// gtest finds PrintTo and operator== through argument-dependent lookup when it compares and prints
// maps of Expected.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{lists " << e.lists << ", total " << e.total << ", most " << e.most << ", freqs";
  for (int32_t f : e.freqs) *os << " " << f;
  *os << "}";
}

bool operator==(const Expected& a, const Expected& b) {
  return a.freqs == b.freqs && a.lists == b.lists && a.total == b.total && a.most == b.most;
}

// List 1 offers THE twice (7 and 6) to check that the counts add up. List 0 holds "THE" and "The"
// as separate strings.
const Lists kThree = {
    {{u"THE", 10}, {u"CAT", 3}, {u"SAT", 1}, {u"ON", 2}, {u"MAT", 1}, {u"The", 4}},
    {{u"THE", 7}, {u"DOG", 5}, {u"SAT", 2}, {u"ON", 2}, {u"THE", 6}},
    {{u"THE", 2}, {u"CAT", 9}, {u"RAN", 1}, {u"ON", 1}, {u"LOG", 3}, {u"DOG", 1}},
};

TEST(DetailedConsistency, RowsAndPairsAgreeWithAnIndependentCount) {
  struct Case {
    int32_t min_lists, min_total;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {1, 5}, {2, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min_lists << " " << c.min_total);
    TDetailedConsistencyList list(nullptr);
    Build(list, kThree, c.min_lists, c.min_total);
    EXPECT_EQ(Rows(list), Reference(kThree, c.min_lists, c.min_total));
    // Every pair gets its own row, filled whatever the row filters dropped.
    const TDetailedConsistencyRelationsList& rel = *list.Relations();
    ASSERT_EQ(rel.EntryCount(), 3);
    // The pair rows run (0,1), (0,2), (1,2). PairRow is then asked with the lists reversed and
    // must still return the same row.
    const std::pair<size_t, size_t> order[] = {{0, 1}, {0, 2}, {1, 2}};
    for (int32_t r = 0; r < 3; ++r) {
      const auto [i, j] = order[r];
      EXPECT_EQ(rel.Row(r)->dcr_data.word_type_matches, Shared(kThree, i, j)) << i << "," << j;
      EXPECT_EQ(rel.PairRow(static_cast<int32_t>(j), static_cast<int32_t>(i)), rel.Row(r));
    }
  }
}

TEST(DetailedConsistency, SeedsAndSingleListWordsLeaveNoTrace) {
  // One list only: no pair changes, every row from that list, no seed row.
  const Lists lists = {{{u"ALPHA", 2}, {u"BETA", 1}}, {}, {{u"GAMMA", 4}}};
  TDetailedConsistencyList list(nullptr);
  Build(list, lists, 1, 0);
  // Every word sits in exactly one list; the empty list 1 adds nothing, so three rows result.
  EXPECT_EQ(list.EntryCount(), 3);
  for (int32_t r = 0; r < list.Relations()->EntryCount(); ++r)
    EXPECT_EQ(list.Relations()->Row(r)->dcr_data.word_type_matches, 0);
  TDetailedConsistencyList two(nullptr);
  Build(two, lists, 2, 0);
  // No word is in two lists, so a minimum of 2 leaves no rows.
  EXPECT_EQ(two.EntryCount(), 0);
  // Seeds carry no count; a real word equal to a seed key is counted.
  TDetailedConsistencyList seeded(nullptr);
  const std::u16string seed = TTreeCore::GetASeedW(3, 0x0409);
  // A real word equal to a seed key gets one row totalling 2 + 1 = 3.
  Build(seeded, {{{seed, 2}}, {{seed, 1}}}, 1, 0);
  ASSERT_EQ(seeded.EntryCount(), 1);
  EXPECT_EQ(seeded.Row(0)->data.w, seed);
  EXPECT_EQ(seeded.Row(0)->data.row_total, 3);
}

TEST(DetailedConsistency, ColumnTotalsDecideTheMostFrequentColumn) {
  // A: 10 of 100 in list 0, 5 of 10 in list 1; by share list 1 leads.
  const Lists lists = {{{u"A", 10}, {u"B", 90}}, {{u"A", 5}, {u"C", 5}}};
  TDetailedConsistencyList list(nullptr);
  Build(list, lists, 1, 0);
  ASSERT_EQ(list.Row(0)->data.w, u"A");
  EXPECT_EQ(list.Row(0)->data.most_frequent_column, 0);
  list.ComputeColumnTotals();
  EXPECT_EQ(list.Column_totals, (std::vector<int32_t>{100, 10}));
  EXPECT_EQ(list.Row(0)->data.most_frequent_column, 1);
  // The cell shows the share of the column total.
  const rt::TNumberDisplayAndSinglesRec cell = list.NumericalData(kConsistencyFirstListColumn + 1, 0);
  EXPECT_EQ(cell.kind, 2);
  EXPECT_FLOAT_EQ(cell.value, 5.0f);
  EXPECT_TRUE(list.has_col_totals);
  EXPECT_TRUE(list.most_frequent);

  // Ties: the first list with the largest value above 0 wins, when counted
  // and again by share of equal column totals; a list without the word
  // never does.
  const Lists tied = {{{u"T", 0}, {u"X", 10}}, {{u"T", 5}, {u"Y", 5}}, {{u"T", 5}, {u"Z", 5}}};
  TDetailedConsistencyList ties(nullptr);
  Build(ties, tied, 1, 0);
  ASSERT_EQ(ties.Row(0)->data.w, u"T");
  EXPECT_EQ(ties.Row(0)->data.most_frequent_column, 1);
  ties.ComputeColumnTotals();
  EXPECT_EQ(ties.Column_totals, (std::vector<int32_t>{10, 10, 10}));
  EXPECT_EQ(ties.Row(0)->data.most_frequent_column, 1);
}

// ---------------------------------------------------------------------------
// Streams.
void Fill(TDetailedConsistencyList& list) {
  Build(list, kThree, 1, 0);
  // One running-words value per list, so the stream writes and reads them back.
  list.running_words = {100, 200, 300};
  list.DetConsistSettings.count_texts = 1;
  list.DetConsistSettings.min_individual_freq = 2;
  for (int32_t r = 0; r < 3; ++r) {
    TInterFileRelation& d = list.Relations()->Row(r)->dcr_data;
    d.file1_name = u"list" + std::u16string(1, static_cast<char16_t>(u'A' + r));
    // The non-ASCII character tests names in both the UTF-16 and the 8-bit text formats.
    d.file2_name = u"other\u00e9";
    d.file1_Total = 10 + r;
    d.file2_total = 20 + r;
    d.relation = 0.25f * static_cast<float>(r);
  }
  // A set category on one row checks that categories survive the stream.
  list.Row(1)->SetCategory(u"set one");
}

void ExpectSame(TDetailedConsistencyList& a, TDetailedConsistencyList& b) {
  EXPECT_EQ(Rows(a), Rows(b));
  EXPECT_EQ(a.ListCount(), b.ListCount());
  EXPECT_EQ(a.running_words, b.running_words);
  EXPECT_EQ(a.DetConsistSettings.count_texts, b.DetConsistSettings.count_texts);
  EXPECT_EQ(a.DetConsistSettings.min_individual_freq, b.DetConsistSettings.min_individual_freq);
  ASSERT_EQ(a.Relations()->EntryCount(), b.Relations()->EntryCount());
  for (int32_t r = 0; r < a.Relations()->EntryCount(); ++r) {
    const TInterFileRelation& x = a.Relations()->Row(r)->dcr_data;
    const TInterFileRelation& y = b.Relations()->Row(r)->dcr_data;
    // Comparing raw bytes checks the float relation bit for bit along with the three counts.
    EXPECT_EQ(std::memcmp(static_cast<const TInterFileRelationNumbers*>(&x),
                          static_cast<const TInterFileRelationNumbers*>(&y), 16),
              0);
    EXPECT_EQ(x.file1_name, y.file1_name);
    EXPECT_EQ(x.file2_name, y.file2_name);
  }
}

TEST(DetailedConsistencyStream, RoundTripInBothTextFormatsAndEveryCutFails) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    TDetailedConsistencyList list(nullptr);
    Fill(list);
    list.SetUnicode(unicode);
    platform::MemoryStream m;
    ASSERT_TRUE(list.SaveToStream(m).ok());
    const std::string bytes(m.bytes().begin(), m.bytes().end());
    m.Seek(0);
    TDetailedConsistencyList back(nullptr);
    ASSERT_TRUE(back.ReadFromStream(m).ok());
    // The reader must consume exactly the bytes written.
    EXPECT_EQ(m.Position(), m.Size());
    ExpectSame(list, back);
    EXPECT_EQ(back.Row(1)->GetCategory(), u"set one");
    EXPECT_EQ(back.IsTextFormatUnicode(), unicode);
    // Every proper prefix of a valid stream must be refused, wherever the cut falls.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      platform::MemoryStream part;
      part.Write(bytes.data(), cut);
      part.Seek(0);
      TDetailedConsistencyList damaged(nullptr);
      EXPECT_FALSE(damaged.ReadFromStream(part).ok()) << cut;
    }
  }
}

TEST(DetailedConsistencyStream, AListCountBeyondTheStreamIsRefused) {
  TDetailedConsistencyList list(nullptr);
  Fill(list);
  platform::MemoryStream m;
  ASSERT_TRUE(list.SaveToStream(m).ok());
  const int32_t huge = 0x40000000;
  m.Seek(0);
  // The list stream opens with the int32 count of word lists. This overwrites it with a count
  // whose rows would need far more bytes than the stream holds.
  m.WriteValue(huge);
  m.Seek(0);
  TDetailedConsistencyList back(nullptr);
  EXPECT_FALSE(back.ReadFromStream(m).ok());
}

// Hand-laid streams of older versions.
struct Bytes {
  std::string b;
  template <typename T>
  Bytes& put(T v) {
    // Appends the value's raw bytes, which is little-endian as the header asserts.
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& i32(int32_t v) { return put(v); }
  Bytes& u8(uint8_t v) { return put(v); }
  Bytes& zeros(size_t n) {
    b.append(n, '\0');
    return *this;
  }
  Bytes& str16(const std::u16string& s) {
    // The length is given in UTF-16 code units, followed by the units themselves.
    i32(static_cast<int32_t>(s.size()));
    for (char16_t c : s) put(c);
    return *this;
  }
  // The list stream's head: marker, version, type, counts and flags, the
  // sort settings, the text-format byte and a spare byte.
  Bytes& list_head(int32_t version, uint8_t type, int32_t rows) {
    i32(0x314C5643).i32(version).u8(type).i32(rows).i32(0).put(uint32_t{0}).i32(0).i32(0);
    rt::TSortSettingsRec sort{};
    sort.SortSettingsVersion = 1;
    sort.levels_in_use = 1;
    sort.levels[0] = {1, 0, 1};
    put(sort);
    return u8(1).u8(0);
  }
};

TEST(DetailedConsistencyStream, OlderVersionsAreRead) {
  struct Case {
    int32_t version;
    bool has_settings, has_running_words;
  } cases[] = {{22, true, true}, {15, true, false}, {10, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes f;
    f.i32(2);  // word lists
    f.list_head(c.version, kConsistencyListType, 2);
    // Old row head: most frequent column, lemmas, lists, total (int32 each).
    f.i32(1).i32(0).i32(2).i32(9).i32(3).i32(6).str16(u"CAT").u8(0).u8(0);
    f.i32(0).i32(0).i32(1).i32(4).i32(4).i32(0).str16(u"DOG").u8(0).u8(0);
    if (c.has_settings) {
      TDetConsistSettings s{};
      s.lists_count = 2;
      s.min_overall_freq = 7;
      // Only the first 56 bytes of the settings go into the stream.
      f.b.append(reinterpret_cast<const char*>(&s), 56);
    }
    // One running-words value per word list, present only from version 22.
    if (c.has_running_words) f.i32(1000).i32(2000);
    // Relations: one pair.
    f.list_head(10, kConsistencyRelationsListType, 1);
    f.put(0.5f).i32(1).i32(2).i32(2).str16(u"one").str16(u"two").u8(0).u8(0);
    platform::MemoryStream m;
    m.Write(f.b.data(), f.b.size());
    m.Seek(0);
    TDetailedConsistencyList list(nullptr);
    ASSERT_TRUE(list.ReadFromStream(m).ok());
    EXPECT_EQ(m.Position(), m.Size());
    ASSERT_EQ(list.EntryCount(), 2);
    EXPECT_EQ(list.ListCount(), 2);
    const TDetailedConsistency_rec_Jan2020 cat = list.DetailedConsistencyData(0);
    EXPECT_EQ(cat.w, u"CAT");
    EXPECT_EQ(cat.freqs, (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(cat.n_wlist_files, 2);
    // 3 + 6 = 9.
    EXPECT_EQ(cat.row_total, 9);             // made again by the final update
    EXPECT_EQ(cat.most_frequent_column, 1);  // the larger frequency
    EXPECT_EQ(list.DetailedConsistencyData(1).row_total, 4);
    // The extremes come from the per-list frequencies: DOG's 0 and CAT's 6.
    EXPECT_EQ(list.LowestFreqSeen, 0);
    EXPECT_EQ(list.HighestFreqSeen, 6);
    EXPECT_EQ(list.DetConsistSettings.min_overall_freq, c.has_settings ? 7 : 0);
    // Without running words in the stream, each list gets 0.
    EXPECT_EQ(list.running_words,
              c.has_running_words ? (std::vector<int32_t>{1000, 2000}) : (std::vector<int32_t>{0, 0}));
    ASSERT_EQ(list.Relations()->EntryCount(), 1);
    EXPECT_EQ(list.Relations()->Row(0)->dcr_data.file2_name, u"two");
    EXPECT_FLOAT_EQ(list.Relations()->Row(0)->dcr_data.relation, 0.5f);
  }
}

// Sorting by a word list's column and by the total.
TEST(DetailedConsistency, SortsByTotalAndByOneListsColumn) {
  TDetailedConsistencyList list(nullptr);
  Build(list, kThree, 1, 0);
  // Each check resets the sort, sorts descending by one column and requires values that never
  // increase from row to row.
  auto check = [&list](int32_t column, auto value) {
    list.SetSortSettingsToDefault(false);
    list.Set1Sort(0, column, 0);
    list.SetSortAscending(0, false);
    list.DoASort(-1, 0, list.EntryCount() - 1);
    for (int32_t i = 1; i < list.EntryCount(); ++i)
      EXPECT_GE(value(list.Row(i - 1)), value(list.Row(i))) << column;
  };
  // By the header's column layout, column 2 is the total and column 3 the number of lists.
  check(2, [](const TDetailedConsistencyEntry* r) { return r->data.row_total; });
  check(3, [](const TDetailedConsistencyEntry* r) { return r->data.n_wlist_files; });
  check(kConsistencyFirstListColumn + 2, [](const TDetailedConsistencyEntry* r) { return r->data.freqs[2]; });
  check(kConsistencyFirstListColumn + 0, [](const TDetailedConsistencyEntry* r) { return r->data.freqs[0]; });
}

}  // namespace
}  // namespace cv
