#include "engine/texts/general_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "runtime/process_state.h"

namespace cv {
namespace {

struct Item {
  std::u16string key;
  int freq = 1;
  bool seed = false;
};

const Item& AsItem(const void* p) { return *static_cast<const Item*>(p); }

// A word-counting tree over items owned by the test: repeats raise the
// frequency of the item already in the tree; every event is recorded.
class CountingTree : public TCVGeneralTree {
 public:
  CountingTree() : TCVGeneralTree() { SetTreeInUnicode(true); }
  ~CountingTree() override { Clear(); }

  int CompareItems(const void* a, const void* b) override { return AsItem(a).key.compare(AsItem(b).key); }
  bool IsASeed(const void* item) override { return AsItem(item).seed; }
  void Seed_Tree(uint32_t lcid) override {
    for (int i = 0; i < kSeedCount; ++i) {
      Item& s = Make(GetASeedW(i, lcid));
      s.seed = true;
      s.freq = 0;
      Add_One(&s);
    }
  }
  void Do_Found_Match(anything& node) override {
    ++found;
    static_cast<Item*>(node->item)->freq++;
  }
  void Do_Added_One(anything&) override { ++added; }
  void Do_In_Order(anything& node) override { in_order.push_back(AsItem(node->item).key); }
  void Do_Deleting(anything& node) override {
    if (throw_on_delete_at == static_cast<int>(deleted.size())) throw std::runtime_error("refused");
    deleted.push_back(AsItem(node->item).key);
    node->item = nullptr;
  }

  Item& Make(std::u16string key) {
    items.push_back(Item{std::move(key)});
    return items.back();
  }
  bool Tally(const std::u16string& key) { return Add_One(&Make(key)); }

  std::deque<Item> items;
  int found = 0;
  int added = 0;
  int throw_on_delete_at = -1;
  std::vector<std::u16string> in_order;
  std::vector<std::u16string> deleted;
};

std::u16string Key(int n) {
  std::string s = "w" + std::to_string(1000000 + n);
  return std::u16string(s.begin(), s.end());
}

int Height(const TreeNode* n) {
  // Iterative, so that a degenerate tree cannot overflow the test's stack.
  int best = 0;
  std::vector<std::pair<const TreeNode*, int>> stack;
  if (n) stack.push_back({n, 1});
  while (!stack.empty()) {
    auto [node, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    if (node->left) stack.push_back({node->left, d + 1});
    if (node->right) stack.push_back({node->right, d + 1});
  }
  return best;
}

// Keys counted in a given order, each key 1 + (n % 3) times, checked against
// std::map as the reference: counts, events, walk order, freeing order, and
// a height that stays logarithmic for sorted input.
struct OrderCase {
  const char* name;
  int keys;
  enum { Ascending, Descending, Shuffled } order;
};

class CountingOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CountingOrder, MatchesReferenceMap) {
  const OrderCase& c = GetParam();
  std::vector<int> order(static_cast<size_t>(c.keys));
  for (int i = 0; i < c.keys; ++i) order[static_cast<size_t>(i)] = i;
  if (c.order == OrderCase::Descending) std::reverse(order.begin(), order.end());
  if (c.order == OrderCase::Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));

  CountingTree tree;
  std::map<std::u16string, int> reference;
  int repeats = 0;
  // Each key's repeats come in a later pass, as words recur through a text.
  for (int pass = 0; pass < 3; ++pass) {
    for (int n : order) {
      if (pass > n % 3) continue;
      const std::u16string k = Key(n);
      const bool is_new = reference.find(k) == reference.end();
      ++reference[k];
      if (!is_new) ++repeats;
      ASSERT_EQ(tree.Tally(k), is_new) << "key " << n;
    }
  }
  EXPECT_EQ(tree.Count(), static_cast<int32_t>(reference.size()));
  EXPECT_EQ(tree.added, static_cast<int>(reference.size()));
  EXPECT_EQ(tree.found, repeats);
  EXPECT_TRUE(tree.TreeModified());
  EXPECT_LE(Height(tree.Root()), 2 * static_cast<int>(std::ceil(std::log2(c.keys + 1))));

  tree.Traverse();
  EXPECT_FALSE(tree.TreeModified());
  EXPECT_EQ(tree.Going(), tree.Count());
  std::vector<std::u16string> expected;
  for (const auto& [k, f] : reference) expected.push_back(k);
  EXPECT_EQ(tree.in_order, expected);

  // Frequencies come from the found-match events on the first item of a key.
  std::map<std::u16string, int> counted;
  tree.Traverse([&](anything& n) { counted[AsItem(n->item).key] = AsItem(n->item).freq; });
  EXPECT_EQ(counted, reference);

  tree.Clear();
  EXPECT_EQ(tree.deleted, expected);
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Root(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, CountingOrder,
                         ::testing::Values(OrderCase{"Ascending", 100000, OrderCase::Ascending},
                                           OrderCase{"Descending", 100000, OrderCase::Descending},
                                           OrderCase{"Shuffled", 20000, OrderCase::Shuffled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CountingTree, RepeatLeavesCounterAndAnswersFalse) {
  CountingTree tree;
  Item& first = tree.Make(u"cat");
  EXPECT_TRUE(tree.Add_One(&first));
  Item& again = tree.Make(u"cat");
  EXPECT_FALSE(tree.Add_One(&again));
  EXPECT_EQ(tree.Add_OnePtr(&again), nullptr);
  EXPECT_EQ(tree.Count(), 1);
  EXPECT_EQ(tree.found, 2);
  EXPECT_EQ(first.freq, 3);  // the event saw the item already in the tree
  EXPECT_EQ(again.freq, 1);
  anything dog = tree.Add_OnePtr(&tree.Make(u"dog"));
  ASSERT_NE(dog, nullptr);
  EXPECT_EQ(AsItem(dog->item).key, u"dog");
}

// Compare methods may answer any magnitude; only the sign counts. Values
// whose low 16 bits are 0 (or look negative) must not pass for equal (or
// for "less").
TEST(CountingTree, SearchAndInsertUseTheSignOfLargeCompareValues) {
  std::vector<int> values = {50, 20, 80, 10, 30, 70, 90, 25};
  std::vector<int> missing = {0, 15, 55, 100};
  const std::vector<int> scales = {1, 0x10000, 0x18000, 0x7FFF0000 / 100};
  for (int scale : scales) {
    TBase_Tree tree([scale](const void* a, const void* b) {
      return (*static_cast<const int*>(a) - *static_cast<const int*>(b)) * scale;
    });
    for (int& v : values) ASSERT_TRUE(tree.Add_One(&v)) << "scale " << scale;
    for (int& v : values) {
      anything n = tree.WhereIs(&v);
      ASSERT_NE(n, nullptr) << "scale " << scale << " value " << v;
      EXPECT_EQ(*static_cast<int*>(n->item), v);
    }
    for (int& v : missing) EXPECT_EQ(tree.WhereIs(&v), nullptr) << "scale " << scale << " value " << v;
    std::vector<int> walked;
    tree.Traverse([&](anything& n) { walked.push_back(*static_cast<int*>(n->item)); });
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "scale " << scale;
  }
}

TEST(CountingTree, AddToNearestAfterSearch) {
  CountingTree tree;
  std::mt19937 rng(3);
  std::map<std::u16string, int> reference;
  for (int i = 0; i < 5000; ++i) {
    const std::u16string k = Key(static_cast<int>(rng() % 3000));
    Item& item = tree.Make(k);
    anything hit = tree.WhereIs(&item);
    ASSERT_EQ(hit != nullptr, reference.count(k) == 1);
    if (!hit) {
      ASSERT_TRUE(tree.Add_One_To_Nearest(&item));
    }
    ++reference[k];
  }
  // A search followed by other inserts: the nearest node is stale, and the
  // insertion must still land in key order.
  Item& late = tree.Make(u"a");
  tree.WhereIs(&late);
  tree.Tally(u"zz");
  tree.Tally(u"b");
  ASSERT_TRUE(tree.Add_One_To_Nearest(&late));
  reference[u"a"];
  reference[u"zz"];
  reference[u"b"];
  tree.Traverse();
  std::vector<std::u16string> expected;
  for (const auto& [k, f] : reference) expected.push_back(k);
  EXPECT_EQ(tree.in_order, expected);
  EXPECT_EQ(tree.Count(), static_cast<int32_t>(reference.size()));
}

TEST(CountingTree, ClearEmptyTreeMarksModified) {
  CountingTree tree;
  tree.Traverse();
  EXPECT_FALSE(tree.TreeModified());
  tree.Clear();
  EXPECT_TRUE(tree.TreeModified());
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_TRUE(tree.deleted.empty());
}

// A deleting event that fails stops the clearing; what is left is a sound
// tree of the nodes not yet freed.
TEST(CountingTree, FailedDeletingEventLeavesRestWalkable) {
  CountingTree tree;
  for (int i = 0; i < 200; ++i) tree.Tally(Key(i));
  tree.throw_on_delete_at = 57;
  EXPECT_THROW(tree.Clear(), std::runtime_error);
  EXPECT_EQ(tree.Count(), 200 - 58);
  tree.in_order.clear();
  tree.Traverse();
  std::vector<std::u16string> rest;
  for (int i = 58; i < 200; ++i) rest.push_back(Key(i));
  EXPECT_EQ(tree.in_order, rest);
  tree.throw_on_delete_at = -1;
  tree.Tally(Key(5));  // still takes keys in order
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
}

TEST(CountingTree, SeedKeys) {
  struct Case {
    int index;
    uint32_t lcid;
    char16_t first;
  } cases[] = {
      {3, 0x0408, 0x03F3},                       // Greek
      {9, 0x0408, u'J'},                         // past the language row
      {9, 0x0411, u'J'},   {0, 0x0411, 0x3050},  // Japanese
      {6, 0x0419, 0x04A5},                       // Russian
      {6, 0x0422, 0x04A5},                       // Ukrainian
      {1, 0x0429, 0x0621},                       // Farsi
      {4, 0x0804, 0x7C60},                       // Chinese (PRC): primary language 4
      {5, 0x0409, 0x00C0},                       // English: defaults
      {7, 0x0401, u'P'},                         // Arabic row ends at key 6
      {18, 0x0409, u't'},
  };
  for (const Case& c : cases) {
    std::u16string expected(1, c.first);
    expected += u"_\u00A3";
    EXPECT_EQ(TBase_Tree::GetASeedW(c.index, c.lcid), expected) << c.index << " " << c.lcid;
  }
  EXPECT_EQ(TBase_Tree::GetASeedW(19, 0x409), u"");
  EXPECT_EQ(TBase_Tree::GetASeedW(-1, 0x409), u"");

  const uint32_t saved = rt::SystemCodePage();
  rt::SetSystemCodePage(1252);
  EXPECT_EQ(TBase_Tree::GetASeedA(5), "\xC0_\xA3");
  EXPECT_EQ(TBase_Tree::GetASeedA(0), "M_\xA3");
  rt::SetSystemCodePage(saved);
}

// Seeds spread the first levels; result walks drop them, and a seed equal to
// an earlier one counts as a repeat of it.
TEST(CountingTree, BuildPtrArrayDropsSeedsAndFiltered) {
  CountingTree tree;
  tree.Seed_Tree(0x0409);
  EXPECT_EQ(tree.Count(), kSeedCount);
  tree.Seed_Tree(0x0409);
  EXPECT_EQ(tree.Count(), kSeedCount);
  EXPECT_EQ(tree.found, kSeedCount);
  for (const char16_t* w : {u"dog", u"cat", u"emu", u"ant", u"cat"}) tree.Tally(w);

  std::vector<std::u16string> visited;
  std::vector<int32_t> positions;
  const int32_t n = tree.BuildPtrArray(
      [&](void*& item, int32_t position) {
        positions.push_back(position);
        return AsItem(item).key == u"emu";
      },
      [&](anything& node) { visited.push_back(AsItem(node->item).key); });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(tree.BuiltLen(), 3);
  EXPECT_EQ(visited, (std::vector<std::u16string>{u"ant", u"cat", u"dog"}));
  EXPECT_EQ(positions.size(), 4u);  // the filter never sees a seed

  // Without a filter and without a visit.
  EXPECT_EQ(tree.BuildPtrArray(), 4);
}

TEST(CountingTree, ReorderingAndSortingUseTheNewCompare) {
  CountingTree tree;
  const std::vector<std::u16string> words = {u"pear", u"fig", u"banana", u"kiwi", u"apple", u"date", u"plum"};
  for (const auto& w : words) tree.Tally(w);
  auto by_length_then_reverse = [](const void* a, const void* b) {
    const auto& x = AsItem(a).key;
    const auto& y = AsItem(b).key;
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return y.compare(x);
  };
  std::vector<std::u16string> visited;
  tree.TraverseReordering(by_length_then_reverse,
                          [&](anything& node) { visited.push_back(AsItem(node->item).key); });
  std::vector<std::u16string> expected = words;
  std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
    Item x{a}, y{b};
    return by_length_then_reverse(&x, &y) < 0;
  });
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(tree.ReorderPtrArray().size(), words.size());
  // Both stay set: a plain walk now uses the reordering visit.
  visited.clear();
  tree.Traverse();
  EXPECT_EQ(visited.size(), words.size());

  tree.BuildPtrArray();
  tree.SortBuiltArray([](const void* a, const void* b) { return AsItem(b).key.compare(AsItem(a).key); });
  std::vector<std::u16string> sorted;
  for (void* p : tree.BuiltPtrArray()) sorted.push_back(AsItem(p).key);
  std::vector<std::u16string> descending = words;
  std::sort(descending.rbegin(), descending.rend());
  EXPECT_EQ(sorted, descending);
}

TEST(CountingTree, QuickSortAgreesWithStdSort) {
  for (int size : {0, 1, 2, 3, 10, 1000, 4097}) {
    std::mt19937 rng(static_cast<unsigned>(size));
    std::vector<int> values(static_cast<size_t>(size));
    for (int& v : values) v = static_cast<int>(rng() % 50);  // many duplicates
    std::vector<void*> ptrs;
    for (int& v : values) ptrs.push_back(&v);
    TBase_Tree::QuickSortItems(ptrs, [](const void* a, const void* b) {
      return *static_cast<const int*>(a) - *static_cast<const int*>(b);
    });
    std::vector<int> got;
    for (void* p : ptrs) got.push_back(*static_cast<int*>(p));
    std::sort(values.begin(), values.end());
    EXPECT_EQ(got, values) << size;
  }
}

// A tree of 8-bit items converts each item once when it goes to UTF-16, and
// then compares through its own CompareItems.
class EightBitTree : public TCVGeneralTree {
 public:
  EightBitTree() { SetTreeInUnicode(false); }
  ~EightBitTree() override { Clear(); }
  int CompareItems(const void* a, const void* b) override {
    const auto* x = static_cast<const Entry*>(a);
    const auto* y = static_cast<const Entry*>(b);
    return x->unicode ? x->wide.compare(y->wide) : x->narrow.compare(y->narrow);
  }
  void ReplaceWithUnicode(void* item) override {
    auto* e = static_cast<Entry*>(item);
    e->wide = platform::DecodeText(e->narrow, 1252);
    e->unicode = true;
    ++conversions;
  }
  struct Entry {
    std::string narrow;
    std::u16string wide;
    bool unicode = false;
  };
  int conversions = 0;
};

TEST(CountingTree, ConvertsToUnicodeOnce) {
  EightBitTree tree;
  EXPECT_EQ(tree.newfunct, &NewKeyA);
  std::deque<EightBitTree::Entry> entries = {
      {"caf\xE9", u"", false}, {"abc", u"", false}, {"zed", u"", false}};
  for (auto& e : entries) tree.Add_One(&e);
  tree.SetTreeInUnicode(true);
  EXPECT_TRUE(tree.TreeInUnicode());
  EXPECT_EQ(tree.conversions, 3);
  EXPECT_EQ(tree.newfunct, &NewKeyW);
  EXPECT_EQ(entries[0].wide, u"caf\u00E9");
  tree.SetTreeInUnicode(true);
  EXPECT_EQ(tree.conversions, 3);
  EightBitTree::Entry probe{"", u"caf\u00E9", true};
  EXPECT_NE(tree.WhereIs(&probe), nullptr);
}

TEST(CountingTree, KeyCopies) {
  const char16_t wide[] = u"\u00E9t\u00E9";
  void* w = NewKeyW(wide);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(w)), wide);
  EXPECT_NE(w, static_cast<const void*>(wide));
  DeleteKeyW(w);
  void* a = NewKeyA("abc");
  EXPECT_STREQ(static_cast<char*>(a), "abc");
  DeleteKeyA(a);
  void* empty = NewKeyW(nullptr);
  EXPECT_EQ(static_cast<char16_t*>(empty)[0], 0);
  DeleteKeyW(empty);
}

}  // namespace
}  // namespace cv
