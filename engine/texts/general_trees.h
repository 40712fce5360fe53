// The counting tree: a binary search tree of items that every counting
// structure of the engine derives from (word lists, consistency, the index,
// clusters, collocates, key-word databases).
//
// The tree owns its items: each node holds one item by value, and an item
// lives exactly as long as its node (a pointer or reference to an item stays
// valid until the item is cleared from the tree; rebalancing moves links,
// never items).
//
// Deriving a counting tree:
//
//   struct Count { std::u16string word; int32_t freq = 1; };
//   class TMyTree : public TCVGeneralTree<Count> {
//     int CompareItems(const Count& a, const Count& b) const override {
//       return a.word.compare(b.word);                  // only the sign counts
//     }
//     void Seed_Tree(uint32_t lcid) override {           // or leave it empty
//       for (int i = 0; i < kSeedCount; ++i) Add_One(Count{GetASeedW(i, lcid), 0});
//     }
//     bool IsASeed(const Count& c) const override { return c.freq == 0; }
//     void Do_Found_Match(Count& in_tree, const Count&) override { ++in_tree.freq; }
//   };
//
// The derived tree supplies the compare method (pure virtual, called once
// per node visited) and reacts to four events, each receiving the item
// concerned: an equal key was inserted (found match: the item already in the
// tree and the one offered), an item was added, an item is visited in key
// order, an item is about to be freed (deleting). One-off walks take any
// callable instead of the in-order event; sorting takes any compare.
//
// Insertion keeps the tree balanced (red-black), so sorted input costs
// log n per key rather than building a chain, and the walks use a growable
// stack, so no shape of tree can make them fail. Balancing changes only the
// shape: events, answers and key order are those of a plain search tree.
// Trees are still seeded with a spread of dummy keys (Seed_Tree), which the
// derived trees' result walks drop.
//
// Every insertion, search and walk yields to the host at each node.
//
// A derived tree that finds its items through an index of its own (a hash
// of the keys) may add items without linking them (AddUnlinked): they are
// counted at once and linked, in the order they were added, the first time
// anything needs the tree's shape (an insertion, a search, a walk, a clear).
// Linked in that order they give the very tree that adding them one by one
// would have given. Until then TraverseSorted walks every item in key order
// by sorting the unlinked ones once, which is far cheaper than linking each
// (a new key costs a descent of cache misses through the whole tree).
//
// The deleting event runs from Clear(). The destructor frees the items
// without events (the derived part is gone by then): a derived tree whose
// deleting event must see every item calls Clear() in its own destructor.
// FreeWithYields frees them without events too, stepping a pacer, so a
// large tree goes with yields and may be left part freed at a stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/guarded.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"

namespace cv {

// Number of seed keys every seeded tree starts with.
constexpr int kSeedCount = 19;

// The links of a node; the parent and colour serve the balancing only.
struct TTreeLinks {
  TTreeLinks* left = nullptr;
  TTreeLinks* right = nullptr;
  TTreeLinks* parent = nullptr;
  bool red = false;
};

// A node of a tree of Item: its links and the item it owns.
template <typename Item>
struct TTreeNode : TTreeLinks {
  template <typename... Args>
  explicit TTreeNode(Args&&... args) : item(std::forward<Args>(args)...) {}
  Item item;
};

// What does not depend on the item type: shape, counters, the balancing and
// the seed keys.
class TTreeCore {
 public:
  TTreeCore() = default;
  TTreeCore(const TTreeCore&) = delete;
  TTreeCore& operator=(const TTreeCore&) = delete;

  // Seed key `index` (0..18): one character followed by "_£". The 8-bit form
  // is in the system code page; the UTF-16 form takes its first seven
  // characters from the language of the LCID. Empty outside 0..18.
  static std::string GetASeedA(int index);
  static std::u16string GetASeedW(int index, uint32_t LCID);

  bool TreeInUnicode() const { return fTreeInUnicode; }
  // Items in the tree, unlinked ones included.
  int32_t Count() const { return counter + static_cast<int32_t>(unlinked_.size()); }
  bool TreeModified() const { return fTreeModified; }
  // Marks the tree as changed since its last walk (its readers reload it).
  void MarkModified() { fTreeModified = true; }
  // The linked items only (see AddUnlinked).
  const TTreeLinks* RootLinks() const { return froot; }
  int32_t Going() const { return going; }

 protected:
  ~TTreeCore() = default;
  // Links a new red node under `parent` (left when sign < 0), rebalances and
  // counts it.
  void LinkNew(TTreeLinks* node, TTreeLinks* parent, int sign);
  // Takes the first node in key order out of the tree: its right subtree
  // takes its place. Answers the node, or nullptr for an empty tree.
  // `cursor` starts null and carries the next first node between calls.
  TTreeLinks* UnlinkFirst(TTreeLinks*& cursor);
  // After a clear or a failed clear.
  void MarkCleared(bool complete);
  // Where an insertion starting near the last search may begin.
  TTreeLinks* NearestStart() const {
    return (nearest_find && nearest_version_ == shape_version_) ? nearest_find : froot;
  }
  void NoteSearch() { nearest_version_ = shape_version_; }

  TTreeLinks* froot = nullptr;
  TTreeLinks* nearest_find = nullptr;
  // Nodes added but not yet linked, in the order added.
  std::vector<TTreeLinks*> unlinked_;
  bool fTreeInUnicode = false;
  bool fTreeModified = false;
  bool already_converted_to_Unicode = false;
  int32_t counter = 0;
  int32_t going = 0;

 private:
  void Rebalance(TTreeLinks* node);
  void RotateLeft(TTreeLinks* node);
  void RotateRight(TTreeLinks* node);
  // Bumped by every change of shape; a search notes it for Add_One_To_Nearest.
  uint64_t shape_version_ = 0;
  uint64_t nearest_version_ = 0;
};

template <typename Item>
class TBase_Tree : public TTreeCore {
 public:
  using Node = TTreeNode<Item>;

  TBase_Tree() = default;
  virtual ~TBase_Tree() { FreeAllNodes(); }

  // ---- what a derived tree supplies ----
  // Negative, 0 or positive as a sorts before, equal to or after b.
  virtual int CompareItems(const Item& a, const Item& b) const = 0;
  // The search of WhereIsApproxMatch; by default the same as CompareItems.
  virtual int ApproxCompare(const Item& a, const Item& b) const { return CompareItems(a, b); }
  // Seeds are left out of BuildPtrArray.
  virtual bool IsASeed(const Item&) const { return false; }
  // Replaces an item's 8-bit keys by their UTF-16 form (trees with 8-bit keys).
  virtual void ReplaceWithUnicode(Item&) {}
  // The events; empty unless a derived tree reacts to them.
  virtual void Do_Found_Match(Item& /*in_tree*/, const Item& /*offered*/) {}
  virtual void Do_Added_One(Item&) {}
  virtual void Do_In_Order(Item&) {}
  virtual void Do_Deleting(Item&) {}

  // Once per tree: ReplaceWithUnicode on every item, then SetTreeInUnicode(true).
  virtual void ConvertToUnicode() {
    if (already_converted_to_Unicode) return;
    already_converted_to_Unicode = true;
    Traverse([this](Item& item) { ReplaceWithUnicode(item); });
    SetTreeInUnicode(true);
  }
  // Converts the items first when the tree holds items and is still 8-bit.
  virtual void SetTreeInUnicode(bool value) {
    if (counter > 0 && !fTreeInUnicode) ConvertToUnicode();
    fTreeInUnicode = value;
  }

  // Frees every item, calling the deleting event on each in key order. When
  // an event throws, the items not yet freed stay a sound tree.
  void Clear() {
    LinkUnlinked();
    going = counter;
    TTreeLinks* cursor = nullptr;
    {
      rt::TUndoOnThrow stopped([this] { StoppedClear(); });
      while (TTreeLinks* n = UnlinkFirst(cursor)) {
        --going;
        rt::MyYieldProcess();
        std::unique_ptr<Node> owner(static_cast<Node*>(n));
        Do_Deleting(owner->item);
      }
    }
    EndClear();
  }

  // Frees every item without the deleting event (as the destructor does),
  // stepping `pace` at each: a stop it reports ends the free, the items not
  // yet freed left a sound tree. True when the tree is empty. For a large
  // tree whose items need no event, freed with yields instead of at once.
  bool FreeWithYields(rt::TPacedYield& pace) {
    // The arrays of item pointers would outlive their items.
    fBuiltPtrArray.clear();
    fReorderPtrArray.clear();
    built_len = 0;
    while (!unlinked_.empty()) {
      if (pace.Step()) {
        StoppedClear();
        return false;
      }
      delete static_cast<Node*>(unlinked_.back());
      unlinked_.pop_back();
    }
    TTreeLinks* cursor = nullptr;
    while (froot) {
      if (pace.Step()) {
        StoppedClear();
        return false;
      }
      delete static_cast<Node*>(UnlinkFirst(cursor));
    }
    EndClear();
    return true;
  }

  // Inserts from the root: true when the item was added, false when an equal
  // key was found (then the found-match event ran on the item in the tree and
  // the offered item is dropped).
  bool Add_One(Item item) { return Insert(froot, std::move(item)) != nullptr; }
  // The same, starting where the last WhereIs ended; used right after a
  // WhereIs. Starts at the root when the tree changed since that search.
  bool Add_One_To_Nearest(Item item) { return Insert(NearestStart(), std::move(item)) != nullptr; }
  // Like Add_One; answers the item now in the tree, or nullptr when the key
  // was present.
  Item* Add_OnePtr(Item item) { return Insert(froot, std::move(item)); }
  // Adds an item whose key the caller knows is not in the tree, without
  // linking it yet (see the top of this file); answers the item, which stays
  // where it is for its whole life. The added event runs now. It yields to
  // the host as often as the insertion's descent through a balanced tree of
  // this size would have, so the host is called as often as before.
  Item* AddUnlinked(Item item) {
    int32_t descent = 0;
    for (int32_t n = Count(); n > 0; n >>= 1) ++descent;
    rt::MyYieldProcessTimes(descent);
    auto node = std::make_unique<Node>(std::move(item));
    Do_Added_One(node->item);
    unlinked_.push_back(nullptr);  // room first, so the node is never lost
    Node* raw = node.release();
    unlinked_.back() = raw;
    return &raw->item;
  }
  bool HasUnlinked() const { return !unlinked_.empty(); }
  // Links the unlinked items in the order they were added.
  void LinkUnlinked() {
    if (unlinked_.empty()) return;
    std::vector<TTreeLinks*> nodes;
    nodes.swap(unlinked_);
    size_t i = 0;
    // A yield that throws: what is not linked yet stays unlinked.
    rt::TUndoOnThrow put_back([&] {
      nodes.erase(nodes.begin(), nodes.begin() + static_cast<ptrdiff_t>(i));
      unlinked_.swap(nodes);
    });
    for (; i < nodes.size(); ++i) LinkNode(nodes[i]);
  }
  // Visits every item in key order, the unlinked ones without linking them:
  // those are sorted once (by an order agreeing with CompareItems, under
  // which no unlinked item equals another item) and
  // merged with the walk of the linked ones. `sort` sorts a vector of
  // item pointers in key order.
  template <typename Sort, typename Visit>
  void TraverseSorted(Sort&& sort, Visit&& visit) {
    TraverseSortedWhile(std::forward<Sort>(sort), [&](Item& item) {
      visit(item);
      return true;
    });
  }
  // The same walk while `visit` answers true; false when it ended early.
  template <typename Sort, typename Visit>
  bool TraverseSortedWhile(Sort&& sort, Visit&& visit) {
    std::vector<Item*> extra;
    extra.reserve(unlinked_.size());
    for (TTreeLinks* n : unlinked_) extra.push_back(&static_cast<Node*>(n)->item);
    sort(extra);
    size_t next = 0;
    // The walk yields at each linked item, and so at each unlinked one.
    auto visit_extra = [&] {
      rt::MyYieldProcess();
      return visit(*extra[next++]);
    };
    const bool walked = WalkLinkedWhile([&](Item& item) {
      while (next < extra.size() && CompareItems(*extra[next], item) < 0)
        if (!visit_extra()) return false;
      return visit(item);
    });
    if (!walked) return false;
    while (next < extra.size())
      if (!visit_extra()) return false;
    return true;
  }

  // TraverseSorted that empties the tree as it goes: each item is visited
  // (the visit may move from it), then gets the deleting event and is
  // freed, so the items and whatever the visits make of them are never all
  // held at once. Afterwards the tree is empty, as after Clear. When a visit
  // or event throws, the items not yet visited stay in the tree.
  template <typename Sort, typename Visit>
  void DrainSorted(Sort&& sort, Visit&& visit) {
    DrainSortedWhile(std::forward<Sort>(sort), [&](Item& item) {
      visit(item);
      return true;
    });
  }
  // The same while `visit` answers true: a visit answering false ends the
  // drain, that item and those after it left in the tree, as after a throw.
  // False when it ended so.
  template <typename Sort, typename Visit>
  bool DrainSortedWhile(Sort&& sort, Visit&& visit) {
    // The unlinked nodes' vector keeps room for every node that a throw may
    // have to put back (those not yet freed and one linked node taken out).
    unlinked_.reserve(unlinked_.size() + 1);
    std::vector<TTreeLinks*> nodes;
    nodes.swap(unlinked_);
    std::vector<Item*> extra;
    extra.reserve(nodes.size());
    for (TTreeLinks* n : nodes) extra.push_back(&static_cast<Node*>(n)->item);
    const std::ptrdiff_t offset = nodes.empty() ? 0 : ItemOffset(nodes.front());
    nodes.clear();
    size_t next = 0;
    TTreeLinks* cursor = nullptr;
    TTreeLinks* first = nullptr;  // a linked node taken out, not yet freed
    // What is left stays owned by the tree, unlinked.
    auto put_back = [&] {
      if (first) nodes.push_back(first);
      for (size_t i = next; i < extra.size(); ++i) nodes.push_back(NodeOf(extra[i], offset));
      unlinked_.swap(nodes);
      StoppedClear();
    };
    auto consume = [&](Item& item) {
      ++going;
      rt::MyYieldProcess();
      if (!visit(item)) return false;
      Do_Deleting(item);
      return true;
    };
    {
      rt::TUndoOnThrow stopped(put_back);
      sort(extra);
      going = 0;
      while ((first = UnlinkFirst(cursor)) != nullptr) {
        Item& linked = static_cast<Node*>(first)->item;
        while (next < extra.size() && CompareItems(*extra[next], linked) < 0) {
          if (!consume(*extra[next])) {
            put_back();
            return false;
          }
          delete NodeOf(extra[next++], offset);
        }
        if (!consume(linked)) {
          put_back();
          return false;
        }
        delete static_cast<Node*>(first);
        first = nullptr;
      }
      while (next < extra.size()) {
        if (!consume(*extra[next])) {
          put_back();
          return false;
        }
        delete NodeOf(extra[next++], offset);
      }
    }
    EndClear();
    return true;
  }

  // Empties the tree visiting each item once, in the order that frees the
  // memory of items added together together: the linked items first (in key
  // order), then the unlinked ones in the order they were added. Each item
  // is visited (the visit may move from it), gets the deleting event and is
  // freed. When a visit or event throws, the items not yet visited stay in
  // the tree.
  template <typename Visit>
  void DrainInAddedOrder(Visit&& visit) {
    DrainInAddedOrderWhile([&](Item& item) {
      visit(item);
      return true;
    });
  }
  // Visits every item in the order DrainInAddedOrder takes them (the linked
  // items in key order, then the unlinked ones in the order they were
  // added) while `visit` answers true, leaving the tree as it is; false
  // when it ended early. A pass over the items in the order of their memory.
  template <typename Visit>
  bool VisitInAddedOrderWhile(Visit&& visit) {
    if (!WalkLinkedWhile(visit)) return false;
    for (TTreeLinks* n : unlinked_) {
      rt::MyYieldProcess();
      if (!visit(static_cast<Node*>(n)->item)) return false;
    }
    return true;
  }
  // The same while `visit` answers true: a visit answering false ends the
  // drain, that item and those after it left in the tree, as after a throw.
  // False when it ended so.
  template <typename Visit>
  bool DrainInAddedOrderWhile(Visit&& visit) {
    // Room for putting back one linked node taken out beside the unlinked
    // ones, should the walk end early.
    unlinked_.reserve(unlinked_.size() + 1);
    std::vector<TTreeLinks*> nodes;
    nodes.swap(unlinked_);
    size_t next = 0;
    TTreeLinks* cursor = nullptr;
    TTreeLinks* first = nullptr;
    auto put_back = [&] {
      nodes.erase(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(next));
      if (first) nodes.insert(nodes.begin(), first);
      unlinked_.swap(nodes);
      StoppedClear();
    };
    auto consume = [&](Item& item) {
      ++going;
      rt::MyYieldProcess();
      if (!visit(item)) return false;
      Do_Deleting(item);
      return true;
    };
    {
      rt::TUndoOnThrow stopped(put_back);
      going = 0;
      while ((first = UnlinkFirst(cursor)) != nullptr) {
        if (!consume(static_cast<Node*>(first)->item)) {
          put_back();
          return false;
        }
        delete static_cast<Node*>(first);
        first = nullptr;
      }
      for (; next < nodes.size(); ++next) {
        if (!consume(static_cast<Node*>(nodes[next])->item)) {
          put_back();
          return false;
        }
        delete static_cast<Node*>(nodes[next]);
      }
    }
    EndClear();
    return true;
  }

  // The item whose key equals the probe's, or nullptr. Remembers the last
  // node visited for Add_One_To_Nearest.
  Item* WhereIs(const Item& probe) { return Search(probe, false); }
  // The same search with ApproxCompare.
  Item* WhereIsApproxMatch(const Item& probe) { return Search(probe, true); }

  // In-order walk with the given callable (Item&), or with the in-order event.
  template <typename Visit>
  void Traverse(Visit&& visit) {
    LinkUnlinked();
    WalkLinked(std::forward<Visit>(visit));
  }
  void Traverse() {
    Traverse([this](Item& item) { Do_In_Order(item); });
  }
  // The same walk while `visit` answers true; false when it ended early.
  template <typename Visit>
  bool TraverseWhile(Visit&& visit) {
    LinkUnlinked();
    return WalkLinkedWhile(std::forward<Visit>(visit));
  }
  // The in-order walk of the linked items only.
  template <typename Visit>
  void WalkLinked(Visit&& visit) {
    WalkLinkedWhile([&](Item& item) {
      visit(item);
      return true;
    });
  }
  // The walk of the linked items while `visit` answers true.
  template <typename Visit>
  bool WalkLinkedWhile(Visit&& visit) {
    fTreeModified = false;
    if (!froot) return true;
    going = 0;
    std::vector<TTreeLinks*> stack;
    TTreeLinks* cur = froot;
    while (cur || !stack.empty()) {
      while (cur) {
        stack.push_back(cur);
        cur = cur->left;
      }
      TTreeLinks* n = stack.back();
      stack.pop_back();
      cur = n->right;
      ++going;
      rt::MyYieldProcess();
      if (!visit(static_cast<Node*>(n)->item)) return false;
    }
    return true;
  }
  // Calls the in-order event for each non-null item, in array order.
  void TraverseArray(const std::vector<Item*>& items) {
    for (Item* item : items)
      if (item) Do_In_Order(*item);
  }

  // Collects the items in key order, skipping seeds and those the filter
  // (Item&, position in key order counting every item) drops, into the built
  // array; then, when a visit is given, visits the array with it. Answers the
  // number collected.
  int32_t BuildPtrArray() { return BuildPtrArray(nullptr, nullptr); }
  template <typename Filter, typename Visit = std::nullptr_t>
  int32_t BuildPtrArray(Filter&& FilterOutCriterion, Visit&& DoInOrderAfterwards = nullptr) {
    fBuiltPtrArray.clear();
    fBuiltPtrArray.reserve(static_cast<size_t>(counter));
    int32_t position = 0;
    Traverse([&](Item& item) {
      const int32_t at = position++;
      if (IsASeed(item)) return;
      if constexpr (!std::is_null_pointer_v<std::decay_t<Filter>>) {
        if (FilterOutCriterion(item, at)) return;
      }
      fBuiltPtrArray.push_back(&item);
    });
    built_len = static_cast<int32_t>(fBuiltPtrArray.size());
    if constexpr (!std::is_null_pointer_v<std::decay_t<Visit>>) {
      for (Item* item : fBuiltPtrArray) DoInOrderAfterwards(*item);
    }
    return built_len;
  }
  // Sorts the built array by the tree's compare, or by another compare.
  void SortBuiltArray() {
    QuickSortItems(fBuiltPtrArray, [this](const Item& a, const Item& b) { return CompareItems(a, b); });
  }
  template <typename Compare>
  void SortBuiltArray(Compare&& NewCompare) {
    QuickSortItems(fBuiltPtrArray, NewCompare);
  }
  // Collects all items in key order, sorts them with NewCompare and visits
  // them in that order with NewDoInOrder.
  template <typename Compare, typename Visit>
  void TraverseReordering(Compare&& NewCompare, Visit&& NewDoInOrder) {
    fReorderPtrArray.clear();
    fReorderPtrArray.reserve(static_cast<size_t>(counter));
    Traverse([this](Item& item) { fReorderPtrArray.push_back(&item); });
    QuickSortItems(fReorderPtrArray, NewCompare);
    for (Item* item : fReorderPtrArray) NewDoInOrder(*item);
  }
  // Clears this tree when asked, walks Another with AnothersDoInOrder (which
  // adds each item here), then clears Another when asked.
  template <typename OtherTree, typename Visit>
  void CopyFrom(OtherTree& Another, Visit&& AnothersDoInOrder, bool ClearSelf, bool ClearAnother) {
    if (ClearSelf) Clear();
    Another.Traverse(AnothersDoInOrder);
    if (ClearAnother) Another.Clear();
  }

  // Sorts items with the quicksort every tree uses (middle pivot); compare
  // answers negative, 0 or positive for two items.
  template <typename Compare>
  static void QuickSortItems(std::vector<Item*>& items, Compare&& compare) {
    if (items.size() < 2) return;
    QuickSortRange(items, compare, 0, static_cast<ptrdiff_t>(items.size()) - 1);
  }

  const Node* Root() const { return static_cast<const Node*>(froot); }
  const std::vector<Item*>& BuiltPtrArray() const { return fBuiltPtrArray; }
  int32_t BuiltLen() const { return built_len; }
  const std::vector<Item*>& ReorderPtrArray() const { return fReorderPtrArray; }

 protected:
  // Runs after Clear (also after one a failing deleting event stopped), for
  // trees that keep their own index of their items: any item may be gone.
  // It may run while an exception unwinds, so it must not throw.
  virtual void AfterClear() noexcept {}

  std::vector<Item*> fBuiltPtrArray;
  std::vector<Item*> fReorderPtrArray;
  int32_t built_len = 0;

 private:
  // The end of an emptying a throw stopped: the items left stay a sound tree.
  void StoppedClear() noexcept {
    MarkCleared(false);
    AfterClear();
  }
  // The end of an emptying that went through: the tree and its arrays empty.
  void EndClear() {
    MarkCleared(true);
    fBuiltPtrArray.clear();
    fReorderPtrArray.clear();
    built_len = 0;
    AfterClear();
  }

  Item* Insert(TTreeLinks* start, Item&& item) {
    if (!unlinked_.empty()) {
      LinkUnlinked();
      start = froot;
    }
    TTreeLinks* cur = start;
    TTreeLinks* last = nullptr;
    int sign = 0;
    while (cur) {
      rt::MyYieldProcess();
      Item& there = static_cast<Node*>(cur)->item;
      const int c = CompareItems(item, there);
      if (c == 0) {
        Do_Found_Match(there, item);
        return nullptr;
      }
      last = cur;
      sign = c;
      cur = c < 0 ? cur->left : cur->right;
    }
    auto node = std::make_unique<Node>(std::move(item));
    Do_Added_One(node->item);
    Node* raw = node.release();
    LinkNew(raw, last, sign);
    return &raw->item;
  }

  // Links a node made by AddUnlinked where Insert would have put its item.
  void LinkNode(TTreeLinks* node) {
    const Item& item = static_cast<Node*>(node)->item;
    TTreeLinks* cur = froot;
    TTreeLinks* last = nullptr;
    int sign = 0;
    while (cur) {
      rt::MyYieldProcess();
      const int c = CompareItems(item, static_cast<Node*>(cur)->item);
      last = cur;
      sign = c < 0 ? -1 : 1;  // never equal (see AddUnlinked)
      cur = c < 0 ? cur->left : cur->right;
    }
    LinkNew(node, last, sign);
  }

  Item* Search(const Item& probe, bool approx) {
    LinkUnlinked();
    TTreeLinks* cur = froot;
    NoteSearch();
    while (cur) {
      rt::MyYieldProcess();
      nearest_find = cur;
      Item& there = static_cast<Node*>(cur)->item;
      const int c = approx ? ApproxCompare(probe, there) : CompareItems(probe, there);
      if (c == 0) return &there;
      cur = c < 0 ? cur->left : cur->right;
    }
    return nullptr;
  }

  // The node that holds `item`, given where the item lies within a node
  // (the same in every node: see ItemOffset).
  static Node* NodeOf(Item* item, std::ptrdiff_t offset) {
    return reinterpret_cast<Node*>(reinterpret_cast<unsigned char*>(item) - offset);
  }
  static std::ptrdiff_t ItemOffset(TTreeLinks* node) {
    return reinterpret_cast<unsigned char*>(&static_cast<Node*>(node)->item) -
           reinterpret_cast<unsigned char*>(static_cast<Node*>(node));
  }

  void FreeAllNodes() noexcept {
    for (TTreeLinks* n : unlinked_) delete static_cast<Node*>(n);
    unlinked_.clear();
    std::vector<TTreeLinks*> stack;
    if (froot) stack.push_back(froot);
    while (!stack.empty()) {
      TTreeLinks* n = stack.back();
      stack.pop_back();
      if (n->left) stack.push_back(n->left);
      if (n->right) stack.push_back(n->right);
      delete static_cast<Node*>(n);
    }
    froot = nullptr;
    counter = 0;
  }

  // Hoare partition around the middle element; the smaller part is sorted
  // first by recursion, the larger one by the loop, so the depth stays log n.
  template <typename Compare>
  static void QuickSortRange(std::vector<Item*>& items, Compare& compare, ptrdiff_t lo, ptrdiff_t hi) {
    while (lo < hi) {
      Item* pivot = items[static_cast<size_t>(lo + (hi - lo) / 2)];
      ptrdiff_t i = lo;
      ptrdiff_t j = hi;
      while (i <= j) {
        while (i <= hi && compare(*items[static_cast<size_t>(i)], *pivot) < 0) ++i;
        while (j >= lo && compare(*pivot, *items[static_cast<size_t>(j)]) < 0) --j;
        if (i <= j) {
          std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      }
      if (j - lo < hi - i) {
        if (lo < j) QuickSortRange(items, compare, lo, j);
        lo = i;
      } else {
        if (i < hi) QuickSortRange(items, compare, i, hi);
        hi = j;
      }
    }
  }
};

// The base tree with per-language seeding: every concrete counting tree
// derives from it and says how it seeds (or that it does not).
template <typename Item>
class TCVGeneralTree : public TBase_Tree<Item> {
 public:
  // Inserts the seed keys 0..18 for the language, as items of the tree's kind.
  virtual void Seed_Tree(uint32_t TheLCID) = 0;
};

}  // namespace cv
