/*
 * Holds the part of the counting tree that does not depend on the item type: red-black linking,
 * taking nodes out in key order, the bookkeeping after a clear, and the seed keys. LinkNew
 * attaches a red leaf and Rebalance restores the colours with rotations. Every change of shape
 * bumps shape_version_, so NearestStart falls back to the root after any change since the last
 * search. UnlinkFirst is meant to be called again and again with one cursor, which only works
 * while every earlier node in key order is already gone.
 */
#include "engine/texts/general_trees.h"

#include "platform/code_pages.h"
#include "runtime/process_state.h"

namespace cv {

namespace {

// Default seed characters by index: the first levels of the tree split the
// alphabet.
constexpr char16_t kDefaultSeedChars[kSeedCount] = {u'M', u'F',      u'S', u'C', u'U', u'\u00C0', u'}',
                                                    u'P', u'\u00E0', u'J', u'T', u'm', u'f',      u's',
                                                    u'c', u'u',      u'p', u'j', u't'};
// Appended after every seed character, in both the UTF-16 and the 8-bit form.
constexpr char16_t kSeedTail[] = u"_\u00A3";
// Only seed indexes below this count take a language-specific character.
constexpr int kLanguageSeedChars = 7;

struct LanguageSeeds {
  uint32_t primary_language;
  char16_t chars[kLanguageSeedChars];
};

// Rows are matched by primary language and the first match wins; an LCID not listed keeps the
// default characters.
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

}  // namespace

// Needs a non-null x->right: that child y takes x's place, and y's old left subtree becomes x's
// right.
void TTreeCore::RotateLeft(TTreeLinks* x) {
  TTreeLinks* y = x->right;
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

// Mirror of RotateLeft: needs a non-null x->left, whose right subtree becomes x's left.
void TTreeCore::RotateRight(TTreeLinks* x) {
  TTreeLinks* y = x->left;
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

void TTreeCore::Rebalance(TTreeLinks* z) {
  // Loops while a red node has a red parent. A red uncle means recolouring and moving two levels
  // up; otherwise rotations end the loop. Example: keys 1, 2, 3 added in order put red 3 right of
  // red 2 under 1. The uncle is null, so 2 turns black, 1 turns red, and RotateLeft(1) makes 2 the
  // root.
  while (z->parent && z->parent->red) {
    TTreeLinks* p = z->parent;
    TTreeLinks* g = p->parent;
    if (!g) break;
    if (p == g->left) {
      TTreeLinks* u = g->right;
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
      TTreeLinks* u = g->left;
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
  // The root is always left black.
  froot->red = false;
}

void TTreeCore::LinkNew(TTreeLinks* node, TTreeLinks* parent, int sign) {
  node->left = nullptr;
  node->right = nullptr;
  node->parent = parent;
  node->red = true;
  if (!parent)
    froot = node;
  else if (sign < 0)
    parent->left = node;
  else
    parent->right = node;
  Rebalance(node);
  ++counter;
  fTreeModified = true;
  ++shape_version_;
}

// Trace on root 2 with children 1 and 3. The first call finds 1 and leaves cursor at 2. The next
// takes 2, making 3 the root and the cursor. The third takes 3 and leaves the tree empty. Colours
// are not touched.
TTreeLinks* TTreeCore::UnlinkFirst(TTreeLinks*& cursor) {
  TTreeLinks* n = cursor;
  if (!n) {
    n = froot;
    if (!n) return nullptr;
    while (n->left) n = n->left;
  }
  // Everything before the node in key order is gone, so the node is the
  // root or a left child: its right subtree takes its place.
  TTreeLinks* r = n->right;
  TTreeLinks* p = n->parent;
  if (r) r->parent = p;
  if (p)
    p->left = r;
  else
    froot = r;
  // counter counts linked nodes only; unlinked ones are added to it in Count().
  --counter;
  ++shape_version_;
  if (r) {
    while (r->left) r = r->left;
    cursor = r;
  } else {
    cursor = p;
  }
  return n;
}

void TTreeCore::MarkCleared(bool complete) {
  if (complete) {
    // complete means every node was freed. Otherwise the remaining nodes stay linked and only the
    // root is re-blackened.
    froot = nullptr;
    counter = 0;
  } else if (froot) {
    froot->red = false;
  }
  // The remembered search node may have been freed.
  nearest_find = nullptr;
  fTreeModified = true;
  ++shape_version_;
}

std::u16string TTreeCore::GetASeedW(int index, uint32_t LCID) {
  if (index < 0 || index >= kSeedCount) return {};
  char16_t c = kDefaultSeedChars[index];
  if (index < kLanguageSeedChars) {
    // The low ten bits of an LCID are its primary language.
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

std::string TTreeCore::GetASeedA(int index) {
  if (index < 0 || index >= kSeedCount) return {};
  std::u16string key(1, kDefaultSeedChars[index]);
  key += kSeedTail;
  // The 8-bit form always uses the default characters, whatever the language.
  return platform::EncodeText(key, rt::SystemCodePage());
}

}  // namespace cv
