#include "engine/texts/general_trees.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/code_pages.h"
#include "runtime/process_state.h"

namespace cv {

namespace {

// Default seed characters by index: the first levels of the tree split the
// alphabet.
constexpr char16_t kDefaultSeedChars[kSeedCount] = {u'M', u'F',      u'S', u'C', u'U', u'\u00C0', u'}',
                                                    u'P', u'\u00E0', u'J', u'T', u'm', u'f',      u's',
                                                    u'c', u'u',      u'p', u'j', u't'};
constexpr char16_t kSeedTail[] = u"_\u00A3";
constexpr int kLanguageSeedChars = 7;

struct LanguageSeeds {
  uint32_t primary_language;
  char16_t chars[kLanguageSeedChars];
};

constexpr LanguageSeeds kLanguageSeeds[] = {
    {1, {0x0643, 0x0621, 0x0669, 0x068E, 0x06AE, 0x06FC, 0x06CB}},   // Arabic
    {41, {0x0643, 0x0621, 0x0669, 0x068E, 0x06AE, 0x06FC, 0x06CB}},  // Farsi
    {8, {0x03B4, 0x038A, 0x03DA, 0x03F3, 0x03A5, 0x039B, 0x03EB}},   // Greek
    {4, {0xF9D0, 0xD43F, 0x99FF, 0x86E0, 0x7C60, 0x63E0, 0x4EE0}},   // Chinese
    {25, {0x0485, 0x04A5, 0x04D5, 0x04E5, 0x04F5, 0x04F4, 0x04A5}},  // Russian
    {34, {0x0485, 0x04A5, 0x04D5, 0x04E5, 0x04F5, 0x04F4, 0x04A5}},  // Ukrainian
    {13, {0x05D7, 0x05E7, 0x05DB, 0x05F2, 0x0598, 0x05B8, 0x05F4}},  // Hebrew
    {17, {0x3050, 0x3090, 0x30D0, 0x30A0, 0x30FF, 0x72C0, 0xC3A0}},  // Japanese
    {18, {0x1148, 0x0472, 0x1158, 0x1168, 0x1178, 0xB13F, 0xC7FF}},  // Korean
    {30, {0x0E25, 0x0E46, 0x0E56, 0x0E08, 0x0E01, 0x0E5A, 0x0E0C}},  // Thai
    {42, {0x3050, 0x1138, 0x30D0, 0x1168, 0xB13F, 0xC3A0, 0xC7FF}},  // Vietnamese
};

int CompareNothing(const void*, const void*) { return 0; }

}  // namespace

TBase_Tree::TBase_Tree(TCompare2FunctOfObject ACompfunctOfObject) {
  fCompareFunctOfObject = ACompfunctOfObject ? std::move(ACompfunctOfObject) : CompareNothing;
  fDoFoundMatchFunct = [this](anything& n) { Do_Found_Match(n); };
  fDoAddedOneFunct = [this](anything& n) { Do_Added_One(n); };
  fDoInOrderFunct = [this](anything& n) { Do_In_Order(n); };
  fDoDeletingFunct = [this](anything& n) { Do_Deleting(n); };
}

TBase_Tree::~TBase_Tree() {
  // Nodes are freed whatever the events do; an event that throws here would
  // end the process, so the nodes go without events when one fails.
  try {
    Clear();
  } catch (...) {
    FreeAllNodes();
  }
}

void TBase_Tree::ConvertToUnicode() {
  if (already_converted_to_Unicode) return;
  already_converted_to_Unicode = true;
  TDo_Something saved = fDoInOrderFunct;
  try {
    Traverse([this](anything& n) { ReplaceWithUnicode(n->item); });
  } catch (...) {
    fDoInOrderFunct = std::move(saved);
    throw;
  }
  fDoInOrderFunct = std::move(saved);
  SetTreeInUnicode(true);
}

void TBase_Tree::SetTreeInUnicode(bool value) {
  if (counter > 0 && !fTreeInUnicode) ConvertToUnicode();
  fTreeInUnicode = value;
}

int TBase_Tree::ApproxCompare(const void*, const void*) { return 0; }
bool TBase_Tree::IsASeed(const void*) { return false; }
void TBase_Tree::ReplaceWithUnicode(void*) {}
void TBase_Tree::Do_Found_Match(anything&) {}
void TBase_Tree::Do_Added_One(anything&) {}
void TBase_Tree::Do_In_Order(anything&) {}
void TBase_Tree::Do_Deleting(anything&) {}
void TBase_Tree::Do_Nowt(anything&) {}

void TBase_Tree::SetCompareFunct(TCompare2FunctOfObject compare) {
  fCompareFunctOfObject = compare ? std::move(compare) : CompareNothing;
}

void TBase_Tree::FreeAllNodes() {
  std::vector<anything> stack;
  if (froot) stack.push_back(froot);
  while (!stack.empty()) {
    anything n = stack.back();
    stack.pop_back();
    if (n->left) stack.push_back(n->left);
    if (n->right) stack.push_back(n->right);
    delete n;
  }
  froot = nullptr;
  counter = 0;
}

void TBase_Tree::Clear() {
  // In-order walk that frees each node after its left subtree; the right
  // child is taken before the node goes.
  std::vector<anything> stack;
  anything cur = froot;
  going = counter;
  try {
    while (cur || !stack.empty()) {
      while (cur) {
        stack.push_back(cur);
        cur = cur->left;
      }
      anything n = stack.back();
      stack.pop_back();
      cur = n->right;
      --going;
      rt::MyYieldProcess();
      // Everything before the node in key order is gone, so the node is the
      // root or a left child: its right subtree takes its place before the
      // event, so a failing event leaves no freed node reachable.
      anything p = n->parent;
      if (cur) cur->parent = p;
      if (p)
        p->left = cur;
      else
        froot = cur;
      --counter;
      anything ref = n;
      std::unique_ptr<TreeNode> owner(n);
      fDoDeletingFunct(ref);
    }
  } catch (...) {
    if (froot) froot->red = false;
    fTreeModified = true;
    ++shape_version_;
    throw;
  }
  froot = nullptr;
  counter = 0;
  nearest_find = nullptr;
  fBuiltPtrArray.clear();
  built_len = 0;
  fReorderPtrArray.clear();
  fTreeModified = true;
  ++shape_version_;
}

void TBase_Tree::RotateLeft(anything x) {
  anything y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    froot = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

void TBase_Tree::RotateRight(anything x) {
  anything y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (!x->parent)
    froot = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  x->parent = y;
}

void TBase_Tree::Rebalance(anything z) {
  while (z->parent && z->parent->red) {
    anything p = z->parent;
    anything g = p->parent;
    if (!g) break;
    if (p == g->left) {
      anything u = g->right;
      if (u && u->red) {
        p->red = false;
        u->red = false;
        g->red = true;
        z = g;
      } else {
        if (z == p->right) {
          z = p;
          RotateLeft(z);
          p = z->parent;
        }
        p->red = false;
        g->red = true;
        RotateRight(g);
      }
    } else {
      anything u = g->left;
      if (u && u->red) {
        p->red = false;
        u->red = false;
        g->red = true;
        z = g;
      } else {
        if (z == p->left) {
          z = p;
          RotateRight(z);
          p = z->parent;
        }
        p->red = false;
        g->red = true;
        RotateLeft(g);
      }
    }
  }
  froot->red = false;
}

anything TBase_Tree::Insert(anything start, void* item) {
  anything cur = start;
  anything last = nullptr;
  int sign = 0;
  while (cur) {
    rt::MyYieldProcess();
    const int c = fCompareFunctOfObject(item, cur->item);
    if (c == 0) {
      fDoFoundMatchFunct(cur);
      return nullptr;
    }
    last = cur;
    sign = c;
    cur = c < 0 ? cur->left : cur->right;
  }
  auto* node = new TreeNode;
  node->item = item;
  anything ref = node;
  try {
    fDoAddedOneFunct(ref);
  } catch (...) {
    delete node;
    throw;
  }
  node->left = nullptr;
  node->right = nullptr;
  node->parent = last;
  node->red = true;
  if (!last)
    froot = node;
  else if (sign < 0)
    last->left = node;
  else
    last->right = node;
  Rebalance(node);
  ++counter;
  fTreeModified = true;
  ++shape_version_;
  return node;
}

bool TBase_Tree::Add_One(const TreeNode& new_node) { return Insert(froot, new_node.item) != nullptr; }
bool TBase_Tree::Add_One(void* item) { return Insert(froot, item) != nullptr; }

bool TBase_Tree::Add_One_To_Nearest(const TreeNode& new_node) { return Add_One_To_Nearest(new_node.item); }
bool TBase_Tree::Add_One_To_Nearest(void* item) {
  anything start = (nearest_find && nearest_version_ == shape_version_) ? nearest_find : froot;
  return Insert(start, item) != nullptr;
}

anything TBase_Tree::Add_OnePtr(const TreeNode& new_node) { return Insert(froot, new_node.item); }
anything TBase_Tree::Add_OnePtr(void* item) { return Insert(froot, item); }

anything TBase_Tree::WhereIs(const void* item) {
  anything cur = froot;
  nearest_version_ = shape_version_;
  while (cur) {
    rt::MyYieldProcess();
    nearest_find = cur;
    const int c = fCompareFunctOfObject(item, cur->item);
    if (c == 0) return cur;
    cur = c < 0 ? cur->left : cur->right;
  }
  return nullptr;
}

anything TBase_Tree::WhereIsApproxMatch(const void* item) {
  anything cur = froot;
  nearest_version_ = shape_version_;
  while (cur) {
    rt::MyYieldProcess();
    nearest_find = cur;
    const int c = ApproxCompare(item, cur->item);
    if (c == 0) return cur;
    cur = c < 0 ? cur->left : cur->right;
  }
  return nullptr;
}

void TBase_Tree::Traverse(const TDo_Something& DoInOrder) {
  fTreeModified = false;
  if (!froot) return;
  going = 0;
  std::vector<anything> stack;
  anything cur = froot;
  while (cur || !stack.empty()) {
    while (cur) {
      stack.push_back(cur);
      cur = cur->left;
    }
    anything n = stack.back();
    stack.pop_back();
    cur = n->right;
    ++going;
    rt::MyYieldProcess();
    DoInOrder(n);
  }
}

void TBase_Tree::Traverse() {
  // A copy, so that an event that rebinds the in-order event does not pull
  // the walk's own method from under it.
  TDo_Something visit = fDoInOrderFunct;
  Traverse(visit);
}

void TBase_Tree::TraverseArray(const std::vector<void*>& items) {
  for (void* item : items) {
    if (!item) continue;
    TreeNode temp;
    temp.item = item;
    anything ref = &temp;
    fDoInOrderFunct(ref);
  }
}

void TBase_Tree::TraverseArray(const std::vector<anything>& nodes) {
  for (anything n : nodes) {
    if (!n || !n->item) continue;
    TreeNode temp;
    temp.item = n->item;
    anything ref = &temp;
    fDoInOrderFunct(ref);
  }
}

void TBase_Tree::CollectInOrder(std::vector<void*>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(counter));
  Traverse([&out](anything& n) { out.push_back(n->item); });
}

int32_t TBase_Tree::BuildPtrArray(TFilterFunct FilterOutCriterion, TDo_Something DoInOrderAfterwards) {
  fFilterItOut = std::move(FilterOutCriterion);
  fBuiltPtrArray.clear();
  fBuiltPtrArray.reserve(static_cast<size_t>(counter));
  int32_t position = 0;
  Traverse([this, &position](anything& n) {
    void* item = n->item;
    const int32_t at = position++;
    if (IsASeed(item)) return;
    if (fFilterItOut && fFilterItOut(item, at)) return;
    fBuiltPtrArray.push_back(item);
  });
  built_len = static_cast<int32_t>(fBuiltPtrArray.size());
  if (DoInOrderAfterwards) {
    fDoInOrderFunct = std::move(DoInOrderAfterwards);
    TraverseArray(fBuiltPtrArray);
  }
  return built_len;
}

void TBase_Tree::QuickSortItems(std::vector<void*>& items, const TCompare2FunctOfObject& compare) {
  if (items.size() < 2) return;
  // Hoare partition around the middle element; the smaller part is sorted
  // first by recursion, the larger one by the loop, so the depth stays log n.
  std::function<void(ptrdiff_t, ptrdiff_t)> sort = [&](ptrdiff_t lo, ptrdiff_t hi) {
    while (lo < hi) {
      void* pivot = items[static_cast<size_t>(lo + (hi - lo) / 2)];
      ptrdiff_t i = lo;
      ptrdiff_t j = hi;
      while (i <= j) {
        while (i <= hi && compare(items[static_cast<size_t>(i)], pivot) < 0) ++i;
        while (j >= lo && compare(pivot, items[static_cast<size_t>(j)]) < 0) --j;
        if (i <= j) {
          std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      }
      if (j - lo < hi - i) {
        if (lo < j) sort(lo, j);
        lo = i;
      } else {
        if (i < hi) sort(i, hi);
        hi = j;
      }
    }
  };
  sort(0, static_cast<ptrdiff_t>(items.size()) - 1);
}

void TBase_Tree::SortBuiltArray() { QuickSortItems(fBuiltPtrArray, fCompareFunctOfObject); }

void TBase_Tree::SortBuiltArray(TCompare2FunctOfObject NewCompare) {
  SetCompareFunct(std::move(NewCompare));
  SortBuiltArray();
}

void TBase_Tree::TraverseReordering(TCompare2FunctOfObject NewCompare, TDo_Something NewDoInOrder) {
  CollectInOrder(fReorderPtrArray);
  SetCompareFunct(std::move(NewCompare));
  QuickSortItems(fReorderPtrArray, fCompareFunctOfObject);
  fDoInOrderFunct = std::move(NewDoInOrder);
  if (fDoInOrderFunct) TraverseArray(fReorderPtrArray);
}

void TBase_Tree::CopyFrom(TBase_Tree& Another, const TDo_Something& AnothersDoInOrder, bool ClearSelf,
                          bool ClearAnother) {
  if (ClearSelf) Clear();
  Another.Traverse(AnothersDoInOrder);
  if (ClearAnother) Another.Clear();
}

std::u16string TBase_Tree::GetASeedW(int index, uint32_t LCID) {
  if (index < 0 || index >= kSeedCount) return {};
  char16_t c = kDefaultSeedChars[index];
  if (index < kLanguageSeedChars) {
    const uint32_t primary = LCID & 0x3FF;
    for (const LanguageSeeds& row : kLanguageSeeds) {
      if (row.primary_language == primary) {
        c = row.chars[index];
        break;
      }
    }
  }
  std::u16string key(1, c);
  key += kSeedTail;
  return key;
}

std::string TBase_Tree::GetASeedA(int index) {
  if (index < 0 || index >= kSeedCount) return {};
  std::u16string key(1, kDefaultSeedChars[index]);
  key += kSeedTail;
  return platform::EncodeText(key, rt::SystemCodePage());
}

// ---------------------------------------------------------------------------

TCVGeneralTree::TCVGeneralTree(TCompare2FunctOfObject ACompfunctOfObject)
    : TBase_Tree(std::move(ACompfunctOfObject)) {
  newfunct = NewKeyA;
  deletefunct = DeleteKeyA;
}

void TCVGeneralTree::SetTreeInUnicode(bool value) {
  TBase_Tree::SetTreeInUnicode(value);
  SetCompareFunct([this](const void* a, const void* b) { return CompareItems(a, b); });
  newfunct = fTreeInUnicode ? NewKeyW : NewKeyA;
  deletefunct = fTreeInUnicode ? DeleteKeyW : DeleteKeyA;
}

void TCVGeneralTree::Seed_Tree(uint32_t) {}

int TCVGeneralTree::CompareItems(const void*, const void*) { return 0; }

void* NewKeyW(const void* key) {
  const auto* s = static_cast<const char16_t*>(key);
  size_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  auto* copy = new char16_t[n + 1];
  if (n) std::memcpy(copy, s, n * sizeof(char16_t));
  copy[n] = 0;
  return copy;
}

void DeleteKeyW(void* key) { delete[] static_cast<char16_t*>(key); }

void* NewKeyA(const void* key) {
  const auto* s = static_cast<const char*>(key);
  const size_t n = s ? std::strlen(s) : 0;
  auto* copy = new char[n + 1];
  if (n) std::memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

void DeleteKeyA(void* key) { delete[] static_cast<char*>(key); }

}  // namespace cv
