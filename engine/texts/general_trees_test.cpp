#include "engine/texts/general_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

// Counts live items, so that a test can tell that the tree frees each item
// exactly once.
int g_live_items = 0;

struct Item {
  Item() { ++g_live_items; }
  explicit Item(std::u16string k, int f = 1, bool s = false) : key(std::move(k)), freq(f), seed(s) {
    ++g_live_items;
  }
  Item(const Item& o) : key(o.key), freq(o.freq), seed(o.seed) { ++g_live_items; }
  Item(Item&& o) noexcept : key(std::move(o.key)), freq(o.freq), seed(o.seed) { ++g_live_items; }
  Item& operator=(const Item&) = default;
  ~Item() { --g_live_items; }
  std::u16string key;
  int freq = 1;
  bool seed = false;
};

// A word-counting tree: repeats raise the frequency of the item already in
// the tree; every event is recorded.
class CountingTree : public TCVGeneralTree<Item> {
 public:
  CountingTree() { SetTreeInUnicode(true); }
  ~CountingTree() override { Clear(); }

  int CompareItems(const Item& a, const Item& b) const override { return a.key.compare(b.key); }
  bool IsASeed(const Item& item) const override { return item.seed; }
  void Seed_Tree(uint32_t lcid) override {
    for (int i = 0; i < kSeedCount; ++i) Add_One(Item(GetASeedW(i, lcid), 0, true));
  }
  void Do_Found_Match(Item& in_tree, const Item& offered) override {
    ++found;
    EXPECT_EQ(in_tree.key, offered.key);
    in_tree.freq++;
  }
  void Do_Added_One(Item&) override { ++added; }
  void Do_In_Order(Item& item) override { in_order.push_back(item.key); }
  void Do_Deleting(Item& item) override {
    if (throw_on_delete_at == static_cast<int>(deleted.size())) throw std::runtime_error("refused");
    deleted.push_back(item.key);
  }

  bool Tally(const std::u16string& key) { return Add_One(Item(key)); }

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

int Height(const TTreeLinks* n) {
  // Iterative, so that a degenerate tree cannot overflow the test's stack.
  int best = 0;
  std::vector<std::pair<const TTreeLinks*, int>> stack;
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
  tree.Traverse([&](Item& item) { counted[item.key] = item.freq; });
  EXPECT_EQ(counted, reference);

  tree.Clear();
  EXPECT_EQ(tree.deleted, expected);
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_EQ(g_live_items, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, CountingOrder,
                         ::testing::Values(OrderCase{"Ascending", 20000, OrderCase::Ascending},
                                           OrderCase{"Descending", 20000, OrderCase::Descending},
                                           OrderCase{"Shuffled", 20000, OrderCase::Shuffled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CountingTree, RepeatLeavesCounterAndAnswersFalse) {
  CountingTree tree;
  Item* first = tree.Add_OnePtr(Item(u"cat"));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(tree.Add_One(Item(u"cat")));
  EXPECT_EQ(tree.Add_OnePtr(Item(u"cat")), nullptr);
  EXPECT_EQ(tree.Count(), 1);
  EXPECT_EQ(tree.found, 2);
  EXPECT_EQ(first->freq, 3);   // the event saw the item already in the tree
  EXPECT_EQ(g_live_items, 1);  // the offered duplicates are gone
  Item* dog = tree.Add_OnePtr(Item(u"dog"));
  ASSERT_NE(dog, nullptr);
  EXPECT_EQ(dog->key, u"dog");
  // Items stay where they are while the tree grows and rebalances.
  for (int i = 0; i < 1000; ++i) tree.Tally(Key(i));
  EXPECT_EQ(tree.WhereIs(Item(u"cat")), first);
  EXPECT_EQ(tree.WhereIs(Item(u"dog")), dog);
}

// Compare methods may answer any magnitude; only the sign counts. Values
// whose low 16 bits are 0 (or look negative) must not pass for equal (or
// for "less").
class ScaledIntTree : public TBase_Tree<int> {
 public:
  explicit ScaledIntTree(int scale) : scale_(scale) {}
  int CompareItems(const int& a, const int& b) const override { return (a - b) * scale_; }

 private:
  int scale_;
};

TEST(CountingTree, SearchAndInsertUseTheSignOfLargeCompareValues) {
  const std::vector<int> values = {50, 20, 80, 10, 30, 70, 90, 25};
  const std::vector<int> missing = {0, 15, 55, 100};
  const std::vector<int> scales = {1, 0x10000, 0x18000, 0x7FFF0000 / 100};
  for (int scale : scales) {
    ScaledIntTree tree(scale);
    for (int v : values) ASSERT_TRUE(tree.Add_One(v)) << "scale " << scale;
    for (int v : values) {
      int* n = tree.WhereIs(v);
      ASSERT_NE(n, nullptr) << "scale " << scale << " value " << v;
      EXPECT_EQ(*n, v);
    }
    for (int v : missing) EXPECT_EQ(tree.WhereIs(v), nullptr) << "scale " << scale << " value " << v;
    std::vector<int> walked;
    tree.Traverse([&](int& v) { walked.push_back(v); });
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "scale " << scale;
  }
}

TEST(CountingTree, AddToNearestAfterSearch) {
  CountingTree tree;
  std::mt19937 rng(3);
  std::map<std::u16string, int> reference;
  for (int i = 0; i < 5000; ++i) {
    const std::u16string k = Key(static_cast<int>(rng() % 3000));
    Item* hit = tree.WhereIs(Item(k));
    ASSERT_EQ(hit != nullptr, reference.count(k) == 1);
    if (!hit) {
      ASSERT_TRUE(tree.Add_One_To_Nearest(Item(k)));
    }
    ++reference[k];
  }
  // A search followed by other inserts: the nearest node is stale, and the
  // insertion must still land in key order.
  tree.WhereIs(Item(u"a"));
  tree.Tally(u"zz");
  tree.Tally(u"b");
  ASSERT_TRUE(tree.Add_One_To_Nearest(Item(u"a")));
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
    EXPECT_EQ(TTreeCore::GetASeedW(c.index, c.lcid), expected) << c.index << " " << c.lcid;
  }
  EXPECT_EQ(TTreeCore::GetASeedW(19, 0x409), u"");
  EXPECT_EQ(TTreeCore::GetASeedW(-1, 0x409), u"");

  const uint32_t saved = rt::SystemCodePage();
  rt::SetSystemCodePage(1252);
  EXPECT_EQ(TTreeCore::GetASeedA(5), "\xC0_\xA3");
  EXPECT_EQ(TTreeCore::GetASeedA(0), "M_\xA3");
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
      [&](Item& item, int32_t position) {
        positions.push_back(position);
        return item.key == u"emu";
      },
      [&](Item& item) { visited.push_back(item.key); });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(tree.BuiltLen(), 3);
  EXPECT_EQ(visited, (std::vector<std::u16string>{u"ant", u"cat", u"dog"}));
  EXPECT_EQ(positions.size(), 4u);  // the filter never sees a seed

  // Without a filter and without a visit.
  EXPECT_EQ(tree.BuildPtrArray(), 4);
  // The built array is cleared with the tree.
  tree.Clear();
  EXPECT_EQ(tree.BuiltLen(), 0);
  EXPECT_TRUE(tree.BuiltPtrArray().empty());
}

TEST(CountingTree, ReorderingAndSortingUseTheNewCompare) {
  CountingTree tree;
  const std::vector<std::u16string> words = {u"pear", u"fig", u"banana", u"kiwi", u"apple", u"date", u"plum"};
  for (const auto& w : words) tree.Tally(w);
  auto by_length_then_reverse = [](const Item& a, const Item& b) {
    const auto& x = a.key;
    const auto& y = b.key;
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return y.compare(x);
  };
  std::vector<std::u16string> visited;
  tree.TraverseReordering(by_length_then_reverse, [&](Item& item) { visited.push_back(item.key); });
  std::vector<std::u16string> expected = words;
  std::sort(expected.begin(), expected.end(),
            [&](const auto& a, const auto& b) { return by_length_then_reverse(Item(a), Item(b)) < 0; });
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(tree.ReorderPtrArray().size(), words.size());
  // The tree keeps its own order and its own in-order event.
  tree.Traverse();
  std::vector<std::u16string> ascending = words;
  std::sort(ascending.begin(), ascending.end());
  EXPECT_EQ(tree.in_order, ascending);

  tree.BuildPtrArray();
  tree.SortBuiltArray([](const Item& a, const Item& b) { return b.key.compare(a.key); });
  std::vector<std::u16string> sorted;
  for (Item* p : tree.BuiltPtrArray()) sorted.push_back(p->key);
  std::vector<std::u16string> descending = words;
  std::sort(descending.rbegin(), descending.rend());
  EXPECT_EQ(sorted, descending);
  tree.SortBuiltArray();
  sorted.clear();
  for (Item* p : tree.BuiltPtrArray()) sorted.push_back(p->key);
  EXPECT_EQ(sorted, ascending);
}

TEST(CountingTree, QuickSortAgreesWithStdSort) {
  for (int size : {0, 1, 2, 3, 10, 1000, 4097}) {
    std::mt19937 rng(static_cast<unsigned>(size));
    std::vector<int> values(static_cast<size_t>(size));
    for (int& v : values) v = static_cast<int>(rng() % 50);  // many duplicates
    std::vector<int*> ptrs;
    for (int& v : values) ptrs.push_back(&v);
    TBase_Tree<int>::QuickSortItems(ptrs, [](const int& a, const int& b) { return a - b; });
    std::vector<int> got;
    for (int* p : ptrs) got.push_back(*p);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(got, values) << size;
  }
}

// A tree of 8-bit items converts each item once when it goes to UTF-16, and
// then compares by the UTF-16 keys.
struct Entry {
  std::string narrow;
  std::u16string wide;
  bool unicode = false;
};

class EightBitTree : public TCVGeneralTree<Entry> {
 public:
  EightBitTree() { SetTreeInUnicode(false); }
  int CompareItems(const Entry& x, const Entry& y) const override {
    return x.unicode ? x.wide.compare(y.wide) : x.narrow.compare(y.narrow);
  }
  void ReplaceWithUnicode(Entry& e) override {
    e.wide = platform::DecodeText(e.narrow, 1252);
    e.unicode = true;
    ++conversions;
  }
  void Seed_Tree(uint32_t) override {}
  int conversions = 0;
};

TEST(CountingTree, ConvertsToUnicodeOnce) {
  EightBitTree tree;
  for (const char* s : {"caf\xE9", "abc", "zed"}) tree.Add_One(Entry{s, u"", false});
  tree.SetTreeInUnicode(true);
  EXPECT_TRUE(tree.TreeInUnicode());
  EXPECT_EQ(tree.conversions, 3);
  tree.SetTreeInUnicode(true);
  EXPECT_EQ(tree.conversions, 3);
  Entry* found = tree.WhereIs(Entry{"", u"caf\u00E9", true});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->narrow, "caf\xE9");
}

// The tree frees what it owns: on Clear, on destruction without events, and
// the offered duplicates at once.
TEST(CountingTree, OwnsItsItems) {
  {
    CountingTree tree;
    tree.Seed_Tree(0x0409);
    for (int i = 0; i < 500; ++i) tree.Tally(Key(i % 300));
    EXPECT_EQ(g_live_items, kSeedCount + 300);
    tree.Clear();
    EXPECT_EQ(g_live_items, 0);
    for (int i = 0; i < 50; ++i) tree.Tally(Key(i));
  }
  EXPECT_EQ(g_live_items, 0);
  {
    ScaledIntTree ints(1);
    for (int i = 0; i < 100; ++i) ints.Add_One(i);
  }  // destroyed without Clear: the sanitizer reports any node left behind
}

// The tree's shape as text: every node in pre-order, "." for a missing child.
void ShapeOf(const TTreeLinks* n, std::u16string& out) {
  std::vector<const TTreeLinks*> stack{n};
  while (!stack.empty()) {
    const TTreeLinks* x = stack.back();
    stack.pop_back();
    if (!x) {
      out += u'.';
      continue;
    }
    out += static_cast<const TTreeNode<Item>*>(x)->item.key;
    out += x->red ? u'r' : u'b';
    stack.push_back(x->right);
    stack.push_back(x->left);
  }
}

// Items added unlinked (as a tree with its own index of keys adds new keys)
// against the same keys added one by one: the same count at once, the key
// order of a sorted walk before any linking, and, once anything needs the
// tree, the very same tree (shape and colours), events and freeing.
TEST(CountingTree, UnlinkedItemsMakeTheTreeAddingOneByOneMakes) {
  enum Then { Walk, Search, Insert, InsertRepeat, ClearIt, Destroy };
  for (const Then then : {Walk, Search, Insert, InsertRepeat, ClearIt, Destroy}) {
    SCOPED_TRACE(static_cast<int>(then));
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(then + 1));
    {
      CountingTree plain, deferred;
      plain.Seed_Tree(0x0409);
      deferred.Seed_Tree(0x0409);
      std::map<std::u16string, int> reference;
      for (int n : order) {
        ASSERT_TRUE(plain.Tally(Key(n)));
        ASSERT_NE(deferred.AddUnlinked(Item(Key(n))), nullptr);
        reference[Key(n)] = 1;
      }
      EXPECT_EQ(deferred.Count(), plain.Count());
      EXPECT_EQ(deferred.added, plain.added);
      ASSERT_TRUE(deferred.HasUnlinked());
      std::vector<std::u16string> sorted_walk;
      deferred.TraverseSorted(
          [](std::vector<Item*>& items) {
            std::sort(items.begin(), items.end(), [](Item* a, Item* b) { return a->key < b->key; });
          },
          [&](Item& item) {
            if (!item.seed) sorted_walk.push_back(item.key);
          });
      std::vector<std::u16string> expected;
      for (const auto& [k, f] : reference) expected.push_back(k);
      EXPECT_EQ(sorted_walk, expected);
      EXPECT_TRUE(deferred.HasUnlinked());  // the sorted walk links nothing

      switch (then) {
        case Walk:
          plain.Traverse();
          deferred.Traverse();
          EXPECT_EQ(deferred.in_order, plain.in_order);
          break;
        case Search:
          ASSERT_NE(deferred.WhereIs(Item(Key(order[10]))), nullptr);
          break;
        case Insert:
          EXPECT_TRUE(plain.Tally(u"zzz"));
          EXPECT_TRUE(deferred.Tally(u"zzz"));
          break;
        case InsertRepeat:  // the repeat of an unlinked key is found
          EXPECT_FALSE(plain.Tally(Key(order[5])));
          EXPECT_FALSE(deferred.Tally(Key(order[5])));
          EXPECT_EQ(deferred.found, 1);
          break;
        case ClearIt:
          plain.Clear();
          deferred.Clear();
          EXPECT_EQ(deferred.deleted, plain.deleted);
          EXPECT_EQ(deferred.Count(), 0);
          break;
        case Destroy:
          break;  // the destructor frees the unlinked items
      }
      if (then != Destroy && then != ClearIt) {
        EXPECT_FALSE(deferred.HasUnlinked());
        std::u16string a, b;
        ShapeOf(plain.RootLinks(), a);
        ShapeOf(deferred.RootLinks(), b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(deferred.Count(), plain.Count());
      }
    }
    EXPECT_EQ(g_live_items, 0);
  }
}

// The draining walk against a map of the same keys: linked items (seeds and
// a few keys added one by one) and unlinked ones come in key order, each is
// freed right after its visit (the live count falls as the walk goes), the
// deleting event runs on each, and the tree is empty afterwards and usable
// again. A visit that throws leaves the items not yet visited in the tree.
TEST(CountingTree, DrainingWalkVisitsInKeyOrderAndFreesAsItGoes) {
  auto by_key = [](std::vector<Item*>& items) {
    std::sort(items.begin(), items.end(), [](Item* a, Item* b) { return a->key < b->key; });
  };
  for (const int throw_at : {-1, 0, 700, 1518}) {
    SCOPED_TRACE(throw_at);
    std::vector<int> order(1500);
    for (int i = 0; i < 1500; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    {
      CountingTree tree;
      tree.Seed_Tree(0x0409);
      std::map<std::u16string, int> reference;
      for (size_t i = 0; i < order.size(); ++i) {
        const std::u16string k = Key(order[i]);
        // Every tenth key linked at once, the rest left unlinked.
        if (i % 10 == 0)
          ASSERT_TRUE(tree.Tally(k));
        else
          ASSERT_NE(tree.AddUnlinked(Item(k)), nullptr);
        reference[k] = 1;
      }
      ASSERT_TRUE(tree.HasUnlinked());
      for (int i = 0; i < kSeedCount; ++i) reference[CountingTree::GetASeedW(i, 0x0409)] = 0;
      const int live_before = g_live_items;
      std::vector<std::u16string> walked;
      bool live_fell = true;
      auto visit = [&](Item& item) {
        if (static_cast<int>(walked.size()) == throw_at) throw std::runtime_error("stop");
        // Every item visited before this one is freed already.
        live_fell = live_fell && g_live_items == live_before - static_cast<int>(walked.size());
        walked.push_back(std::move(item.key));  // a visit may take from the item
      };
      std::vector<std::u16string> expected;
      for (const auto& [k, f] : reference) expected.push_back(k);
      if (throw_at < 0) {
        tree.DrainSorted(by_key, visit);
        EXPECT_EQ(walked, expected);
        EXPECT_TRUE(live_fell);
        EXPECT_EQ(tree.deleted.size(), expected.size());
        EXPECT_EQ(tree.Count(), 0);
        EXPECT_EQ(tree.RootLinks(), nullptr);
        EXPECT_FALSE(tree.HasUnlinked());
        EXPECT_EQ(g_live_items, 0);
        // Usable again.
        EXPECT_TRUE(tree.Tally(u"again"));
        EXPECT_FALSE(tree.Tally(u"again"));
        EXPECT_EQ(tree.Count(), 1);
      } else {
        EXPECT_THROW(tree.DrainSorted(by_key, visit), std::runtime_error);
        EXPECT_TRUE(live_fell);
        ASSERT_EQ(walked.size(), static_cast<size_t>(throw_at));
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), expected.begin()));
        // The rest are still there, in key order, found by a search.
        EXPECT_EQ(tree.Count(), static_cast<int32_t>(expected.size()) - throw_at);
        std::vector<std::u16string> rest;
        tree.Traverse([&](Item& item) { rest.push_back(item.key); });
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), expected.begin() + throw_at, expected.end()));
        EXPECT_NE(tree.WhereIs(Item(expected.back())), nullptr);
      }
    }
    EXPECT_EQ(g_live_items, 0);
  }
}

// The draining walk merges the sorted unlinked items with the linked ones
// wherever they fall: before the first seed, between seeds, after the last
// seed (so the walk ends on unlinked items), with or without linked keys of
// their own and with no linked item at all. Checked against a map of the
// same keys.
TEST(CountingTree, DrainingWalkPlacesUnlinkedKeysBeforeBetweenAndAfterTheLinked) {
  auto by_key = [](std::vector<Item*>& items) {
    std::sort(items.begin(), items.end(), [](Item* a, Item* b) { return a->key < b->key; });
  };
  const uint32_t lcid = 0x0409;
  std::vector<std::u16string> seeds;
  for (int i = 0; i < kSeedCount; ++i) seeds.push_back(CountingTree::GetASeedW(i, lcid));
  std::sort(seeds.begin(), seeds.end());
  ASSERT_GT(seeds.front()[0], u'!');
  std::vector<std::u16string> before, between, after;
  for (const char16_t* tail : {u"a", u"b", u"zz"}) {
    before.push_back(std::u16string(1, static_cast<char16_t>(seeds.front()[0] - 1)) + tail);
    after.push_back(seeds.back() + tail);
  }
  before.push_back(u"!");
  after.push_back(u"\uFFFD");
  for (size_t i = 0; i + 1 < seeds.size(); ++i) {
    ASSERT_LT(seeds[i][0], seeds[i + 1][0]);
    between.push_back(seeds[i] + u"m");  // after seed i, before seed i + 1
  }
  auto join = [](std::initializer_list<const std::vector<std::u16string>*> parts) {
    std::vector<std::u16string> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
  };
  const std::vector<std::u16string> none;
  const std::vector<std::u16string> linked_keys = {before[1], between[3], after[1]};
  struct Case {
    const char* name;
    bool seeded;
    std::vector<std::u16string> unlinked;
    std::vector<std::u16string> linked;
  };
  const Case cases[] = {
      {"after every seed", true, after, none},
      {"before every seed", true, before, none},
      {"between seeds", true, between, none},
      {"everywhere", true, join({&before, &between, &after}), none},
      {"everywhere, linked keys among them", true, join({&before, &between, &after}), linked_keys},
      {"after linked keys only", false, after, {before[0], between[0]}},
      {"nothing linked", false, join({&after, &before}), none},
      {"seeds only", true, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CountingTree tree;
      std::map<std::u16string, int> reference;
      if (c.seeded) {
        tree.Seed_Tree(lcid);
        for (const std::u16string& k : seeds) reference[k] = 0;
      }
      std::vector<std::u16string> unlinked = c.unlinked;
      std::shuffle(unlinked.begin(), unlinked.end(), std::mt19937(11));
      for (const std::u16string& k : c.linked) {
        ASSERT_TRUE(tree.Tally(k));
        reference[k] = 1;
      }
      for (const std::u16string& k : unlinked) {
        if (reference.count(k)) continue;  // a key is linked or unlinked, never both
        ASSERT_NE(tree.AddUnlinked(Item(k)), nullptr);
        reference[k] = 1;
      }
      std::vector<std::u16string> expected;
      for (const auto& [k, f] : reference) expected.push_back(k);
      std::vector<std::u16string> walked;
      tree.DrainSorted(by_key, [&](Item& item) { walked.push_back(item.key); });
      EXPECT_EQ(walked, expected);
      EXPECT_EQ(tree.deleted, expected);
      EXPECT_EQ(tree.Count(), 0);
      EXPECT_FALSE(tree.HasUnlinked());
      EXPECT_EQ(tree.RootLinks(), nullptr);
    }
    EXPECT_EQ(g_live_items, 0);
  }
}

// The drain in added order: the linked items (seeds and the keys added one
// by one) in key order, then the unlinked ones in the order they were added,
// each freed right after its visit; the tree is empty afterwards. A visit
// that throws leaves the items not yet visited in the tree.
TEST(CountingTree, DrainInAddedOrderFreesLinkedThenUnlinkedAsAdded) {
  for (const int throw_at : {-1, 3, 25, 300}) {
    SCOPED_TRACE(throw_at);
    std::vector<int> order(300);
    for (int i = 0; i < 300; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    {
      CountingTree tree;
      tree.Seed_Tree(0x0409);
      std::map<std::u16string, int> linked;
      std::vector<std::u16string> unlinked;
      for (int i = 0; i < kSeedCount; ++i) linked[CountingTree::GetASeedW(i, 0x0409)] = 0;
      // A key added one by one links every unlinked item first: those come
      // first, then the unlinked ones.
      for (size_t i = 0; i < order.size(); ++i) {
        const std::u16string k = Key(order[i]);
        if (i < 40) {
          ASSERT_TRUE(tree.Tally(k));
          linked[k] = 1;
        } else {
          ASSERT_NE(tree.AddUnlinked(Item(k)), nullptr);
          unlinked.push_back(k);
        }
      }
      std::vector<std::u16string> expected;
      for (const auto& [k, f] : linked) expected.push_back(k);
      expected.insert(expected.end(), unlinked.begin(), unlinked.end());
      const int live_before = g_live_items;
      std::vector<std::u16string> walked;
      bool live_fell = true;
      auto visit = [&](Item& item) {
        if (static_cast<int>(walked.size()) == throw_at) throw std::runtime_error("stop");
        live_fell = live_fell && g_live_items == live_before - static_cast<int>(walked.size());
        walked.push_back(std::move(item.key));
      };
      if (throw_at < 0) {
        tree.DrainInAddedOrder(visit);
        EXPECT_EQ(walked, expected);
        EXPECT_TRUE(live_fell);
        EXPECT_EQ(tree.deleted.size(), expected.size());
        EXPECT_EQ(tree.Count(), 0);
        EXPECT_EQ(tree.RootLinks(), nullptr);
        EXPECT_FALSE(tree.HasUnlinked());
        EXPECT_EQ(g_live_items, 0);
        EXPECT_TRUE(tree.Tally(u"again"));
      } else {
        EXPECT_THROW(tree.DrainInAddedOrder(visit), std::runtime_error);
        EXPECT_TRUE(live_fell);
        ASSERT_EQ(walked.size(), static_cast<size_t>(throw_at));
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), expected.begin()));
        EXPECT_EQ(tree.Count(), static_cast<int32_t>(expected.size()) - throw_at);
        std::vector<std::u16string> rest;
        tree.Traverse([&](Item& item) { rest.push_back(item.key); });
        std::vector<std::u16string> rest_expected(expected.begin() + throw_at, expected.end());
        std::sort(rest_expected.begin(), rest_expected.end());
        EXPECT_EQ(rest, rest_expected);
      }
    }
    EXPECT_EQ(g_live_items, 0);
  }
}

// Adding an unlinked item yields to the host as often as the descent of an
// insertion into a balanced tree of that size: once per bit of the count.
TEST(CountingTree, AddingUnlinkedYieldsOncePerLevel) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  static int calls = 0;
  const cv_test::ScopedYieldProcess yield([](intptr_t) { ++calls; });
  {
    CountingTree tree;
    for (const int n : {0, 1, 2, 5, 1000}) {
      while (tree.Count() < n) ASSERT_TRUE(tree.Tally(Key(tree.Count() + 100000)));
      calls = 0;
      ASSERT_NE(tree.AddUnlinked(Item(Key(n))), nullptr);
      int levels = 0;
      for (int c = n; c > 0; c >>= 1) ++levels;
      EXPECT_EQ(calls, levels) << n;
      tree.Clear();
    }
  }
}

// A paced free gives each item back once, without deleting events, calling
// the host every few hundred items; a stop asked at one of those calls ends
// it with the items not yet freed (linked and unlinked alike) a sound tree
// that walks in key order and takes new keys, and a later free ends the rest.
TEST(CountingTree, APacedFreeEndsAtAStopWithTheRestASoundTree) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  static int calls = 0, stop_at = 0;
  const cv_test::ScopedYieldProcess yield([](intptr_t) {
    if (++calls == stop_at) rt::set_global_panic_state(2);
  });
  constexpr int kLinked = 3000, kUnlinked = 1000;
  for (const int stop : {1, 3, 8}) {
    SCOPED_TRACE(stop);
    {
      CountingTree tree;
      for (int i = 0; i < kLinked; ++i) tree.Tally(Key(i * 7 % kLinked));
      for (int i = 0; i < kUnlinked; ++i) tree.AddUnlinked(Item(Key(kLinked + i)));
      ASSERT_EQ(g_live_items, kLinked + kUnlinked);
      calls = 0;
      stop_at = stop;
      rt::set_global_panic_state(0);
      rt::TPacedYield pace(1);
      EXPECT_FALSE(tree.FreeWithYields(pace));
      rt::set_global_panic_state(0);
      EXPECT_EQ(calls, stop);
      // A few hundred items per call, and none given to the deleting event.
      EXPECT_LE(kLinked + kUnlinked - g_live_items, stop * 256);
      EXPECT_GT(g_live_items, 0);
      EXPECT_EQ(tree.Count(), g_live_items);
      EXPECT_TRUE(tree.deleted.empty());
      tree.in_order.clear();
      tree.Traverse();
      EXPECT_EQ(static_cast<int>(tree.in_order.size()), g_live_items);
      EXPECT_TRUE(std::is_sorted(tree.in_order.begin(), tree.in_order.end()));
      EXPECT_TRUE(tree.Tally(Key(-1)));
      EXPECT_FALSE(tree.Tally(tree.in_order.back()));
      rt::TPacedYield rest(rt::kPacedYieldNeverStops);
      EXPECT_TRUE(tree.FreeWithYields(rest));
      EXPECT_EQ(tree.Count(), 0);
      EXPECT_EQ(g_live_items, 0);
      EXPECT_TRUE(tree.Tally(Key(1)));
    }
    EXPECT_EQ(g_live_items, 0);
  }
}

}  // namespace
}  // namespace cv
