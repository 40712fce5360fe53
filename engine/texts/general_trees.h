// The counting tree: a binary search tree of items that every counting
// structure of the engine derives from (word lists, consistency, the index,
// clusters, collocates, key-word databases).
//
// The tree holds pointers to items that belong to the derived tree; it owns
// only its nodes. A derived tree supplies the compare method and reacts to
// four events: an equal key was inserted (found match), a node was added, a
// node is visited in key order, a node is being freed (deleting).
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
// A derived tree whose Do_Deleting frees its items must call Clear() in its
// own destructor: by the time the base destructor runs, the derived part is
// gone and only the base's (empty) Do_Deleting is reached.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

// A node of the tree: the item and its two children. The parent and colour
// serve the balancing only.
struct TreeNode {
  void* item = nullptr;
  TreeNode* left = nullptr;
  TreeNode* right = nullptr;
  TreeNode* parent = nullptr;
  bool red = false;
};
using anything = TreeNode*;

// An event: receives a reference to the node concerned.
using TDo_Something = std::function<void(anything& node)>;
// Negative, 0 or positive as a sorts before, equal to or after b.
using TCompare2FunctOfObject = std::function<int(const void* a, const void* b)>;
// Filter of BuildPtrArray: true drops the item. The integer is the item's
// position in key order (0-based, counting every item).
using TFilterFunct = std::function<bool(void*& item, int32_t position)>;

// Number of seed keys every seeded tree starts with.
constexpr int kSeedCount = 19;

class TBase_Tree {
 public:
  // Without a compare method, every key compares equal (so the tree holds at
  // most one node) until a derived tree binds its own.
  explicit TBase_Tree(TCompare2FunctOfObject ACompfunctOfObject = {});
  virtual ~TBase_Tree();
  TBase_Tree(const TBase_Tree&) = delete;
  TBase_Tree& operator=(const TBase_Tree&) = delete;

  // Virtual operations.
  // Once per tree: ReplaceWithUnicode on every item, then SetTreeInUnicode(true).
  virtual void ConvertToUnicode();
  // Converts the items first when the tree holds items and is still 8-bit.
  virtual void SetTreeInUnicode(bool value);
  virtual int ApproxCompare(const void* a, const void* b);
  virtual bool IsASeed(const void* item);
  virtual void ReplaceWithUnicode(void* item);
  // The node with the equal key that was already in the tree.
  virtual void Do_Found_Match(anything& node);
  virtual void Do_Added_One(anything& node);
  virtual void Do_In_Order(anything& node);
  virtual void Do_Deleting(anything& node);

  // Frees every node, calling the deleting event on each in key order.
  void Clear();

  // Inserts from the root: true when a node was added, false when an equal
  // key was found (then the found-match event ran on the existing node).
  bool Add_One(const TreeNode& new_node);
  bool Add_One(void* item);
  // The same, starting where the last WhereIs ended; used right after a
  // WhereIs. Starts at the root when the tree changed since that search.
  bool Add_One_To_Nearest(const TreeNode& new_node);
  bool Add_One_To_Nearest(void* item);
  // Like Add_One; answers the new node, or nullptr when the key was present.
  anything Add_OnePtr(const TreeNode& new_node);
  anything Add_OnePtr(void* item);

  // The node whose key equals the item's, or nullptr. Remembers the last
  // node visited for Add_One_To_Nearest.
  anything WhereIs(const void* item);
  anything WhereIs(const TreeNode& new_node) { return WhereIs(new_node.item); }
  // The same search with ApproxCompare.
  anything WhereIsApproxMatch(const void* item);

  // In-order walk with the given method, or with the in-order event.
  void Traverse(const TDo_Something& DoInOrder);
  void Traverse();
  // Calls the in-order event for each non-null item, in array order; the
  // event receives a temporary node holding the item.
  void TraverseArray(const std::vector<void*>& items);
  void TraverseArray(const std::vector<anything>& nodes);

  // Collects the items in key order, skipping seeds and those the filter
  // drops, into the built array; then, when DoInOrderAfterwards is given, makes
  // it the in-order event and visits the array. Answers the number collected.
  int32_t BuildPtrArray(TFilterFunct FilterOutCriterion = {}, TDo_Something DoInOrderAfterwards = {});
  void SortBuiltArray();
  // Sorts with NewCompare, which stays the tree's compare method.
  void SortBuiltArray(TCompare2FunctOfObject NewCompare);
  // Collects all items in key order, sorts them with NewCompare and visits
  // them in that order with NewDoInOrder; both stay set afterwards.
  void TraverseReordering(TCompare2FunctOfObject NewCompare, TDo_Something NewDoInOrder);
  // Clears this tree when asked, walks Another with AnothersDoInOrder (which
  // adds each item here), then clears Another when asked.
  void CopyFrom(TBase_Tree& Another, const TDo_Something& AnothersDoInOrder, bool ClearSelf,
                bool ClearAnother);

  // Seed key `index` (0..18): one character followed by "_£". The 8-bit form
  // is in the system code page; the UTF-16 form takes its first seven
  // characters from the language of the LCID. Empty outside 0..18.
  static std::string GetASeedA(int index);
  static std::u16string GetASeedW(int index, uint32_t LCID);

  void Do_Nowt(anything& node);

  // Sorts items with the quicksort every tree uses (middle pivot).
  static void QuickSortItems(std::vector<void*>& items, const TCompare2FunctOfObject& compare);

  bool TreeInUnicode() const { return fTreeInUnicode; }
  int32_t Count() const { return counter; }
  bool TreeModified() const { return fTreeModified; }
  anything Root() const { return froot; }
  int32_t Going() const { return going; }
  const std::vector<void*>& BuiltPtrArray() const { return fBuiltPtrArray; }
  int32_t BuiltLen() const { return built_len; }
  const std::vector<void*>& ReorderPtrArray() const { return fReorderPtrArray; }

  void SetCompareFunct(TCompare2FunctOfObject compare);
  const TCompare2FunctOfObject& CompareFunct() const { return fCompareFunctOfObject; }

  TDo_Something fDoFoundMatchFunct, fDoInOrderFunct, fDoAddedOneFunct, fDoDeletingFunct;
  TFilterFunct fFilterItOut;
  // A node template that callers may fill before Add_One(current).
  TreeNode current;

 protected:
  std::vector<void*> fBuiltPtrArray;
  std::vector<void*> fReorderPtrArray;
  bool fTreeInUnicode = false;
  int32_t built_len = 0;
  bool fTreeModified = false;
  TCompare2FunctOfObject fCompareFunctOfObject;
  anything froot = nullptr;
  bool already_converted_to_Unicode = false;
  anything nearest_find = nullptr;
  int32_t counter = 0;
  int32_t going = 0;

 private:
  anything Insert(anything start, void* item);
  void Rebalance(anything node);
  void RotateLeft(anything node);
  void RotateRight(anything node);
  void CollectInOrder(std::vector<void*>& out);
  void FreeAllNodes();
  // Bumped by every change of shape; WhereIs notes it for Add_One_To_Nearest.
  uint64_t shape_version_ = 0;
  uint64_t nearest_version_ = 0;
};

// Copies and frees a key string in the tree's text format: NUL-terminated
// UTF-16 or 8-bit, allocated with new[].
using TNewFunct = void* (*)(const void* key);
using TDeleteFunct = void (*)(void* key);

// The base tree with a compare method by text format and per-language seeding.
class TCVGeneralTree : public TBase_Tree {
 public:
  explicit TCVGeneralTree(TCompare2FunctOfObject ACompfunctOfObject = {});

  // The base setter, then the compare method becomes CompareItems and the key
  // routines follow the text format.
  void SetTreeInUnicode(bool value) override;
  virtual void Seed_Tree(uint32_t TheLCID);
  virtual int CompareItems(const void* a, const void* b);

  TDeleteFunct deletefunct = nullptr;
  TNewFunct newfunct = nullptr;
};

// The key routines of each text format.
void* NewKeyW(const void* key);
void DeleteKeyW(void* key);
void* NewKeyA(const void* key);
void DeleteKeyA(void* key);

}  // namespace cv
