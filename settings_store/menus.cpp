/*
 * Keeps per-item menu state in the shared block: check marks, popup tags, carry-out tags, and two
 * 16-bit shortcut tables (current and default), each indexed by menu item. WriteDefaultShortcuts
 * fills the default table from a fixed list of shortcut texts, and
 * SetMenuCurrentShortcutsToDefaultValues copies that table into the current one. For any item that
 * ValidMenuItem rejects, the per-item getters give 0 and the setters give false.
 */
#include "settings_store/menus.h"

#include <cstring>

#include "settings_store/keelbox_shared.h"

namespace keelbox {
namespace {

// Each entry pairs a menu item index with its shortcut text. Every index must be below kMenuItems,
// because WriteDefaultShortcuts indexes its table without a check.
constexpr DefaultShortcut kDefaultShortcuts[] = {
    {1, u"Ctrl+F2"},
    {3, u"Ctrl+O"},
    {4, u"Ctrl+P"},
    {5, u"F3"},
    {8, u"Ctrl+N"},
    {10, u"F6"},
    {11, u"Ctrl+Z"},
    {18, u"Alt+F5"},
    {19, u"F4"},
    {20, u"Ctrl+F4"},
    {22, u"Ctrl+C"},
    {26, u"Ctrl+W"},
    {29, u"Ctrl+L"},
    {30, u"F8"},
    {31, u"Ctrl+F8"},
    {32, u"Shift+Ctrl+F8"},
    {33, u"F5"},
    {34, u"F10"},
    {40, u"F7"},
    {50, u"Shift+Ctrl+C"},
    {57, u"Ctrl+F3"},
    {69, u"F11"},
    {82, u"Ctrl+U"},
    {91, u"Alt+X"},
    {95, u"Ctrl+M"},
    {97, u"Ctrl+F6"},
    {98, u"Shift+Ctrl+F6"},
    {145, u"F9"},
    {167, u"Shift+Alt+F5"},
    {170, u"Ctrl+F"},
    {180, u"Ctrl+Alt+E"},
    {199, u"Alt+F8"},
    {200, u"Alt+Ctrl+F8"},
};

}  // namespace

std::span<const DefaultShortcut> DefaultShortcuts() { return kDefaultShortcuts; }

void WriteDefaultShortcuts(TKeelboxBlock& block) {
  // The table starts zeroed and is copied whole, so items not in the list get shortcut 0 and every
  // earlier default value is replaced.
  uint16_t table[kMenuItems] = {};
  for (const DefaultShortcut& d : kDefaultShortcuts) table[d.item] = TextToShortCut(d.text);
  std::memcpy(block.menu_default_shortcuts, table, sizeof table);
}

}  // namespace keelbox

using namespace keelbox;

namespace {

constexpr size_t kCurrentShortcuts = offsetof(TKeelboxBlock, menu_current_shortcuts);
constexpr size_t kDefaultShortcutTable = offsetof(TKeelboxBlock, menu_default_shortcuts);
constexpr size_t kPopupTags = offsetof(TKeelboxBlock, popup_menu_tag_in_use);
constexpr size_t kChecks = offsetof(TKeelboxBlock, menu_item_checked);
constexpr size_t kCarryout = offsetof(TKeelboxBlock, carryout_procedure_tag);
constexpr size_t kMenuAltered = offsetof(TKeelboxBlock, menu_altered);

size_t ShortcutOffset(int32_t item, bool default_table) {
  // Each entry is 2 bytes, so item 5 in the default table sits at kDefaultShortcutTable + 10.
  return (default_table ? kDefaultShortcutTable : kCurrentShortcuts) + 2 * static_cast<size_t>(item);
}

}  // namespace

extern "C" {

KB_EXPORT uint8_t GetMenuItemChecked(int32_t item) {
  return ValidMenuItem(item) ? ReadAt<uint8_t>(kChecks + static_cast<size_t>(item)) : 0;
}

KB_EXPORT bool SetMenuItemChecked(int32_t item, uint8_t checked) {
  return SetMenuItemCheckedInBlock(item, checked != 0);
}

// Copies kMenuItems bytes, one per item, so result must hold that many.
KB_EXPORT void GetAllMenuCheckStates(uint8_t* result) { CopyOut(kChecks, result, kMenuItems); }

KB_EXPORT uint8_t GetMenuAltered() { return ReadAt<uint8_t>(kMenuAltered); }

KB_EXPORT void SetMenuAltered(uint8_t value) { WriteAt<uint8_t>(kMenuAltered, value); }

KB_EXPORT uint8_t GetPopupMenuTagInUse(int32_t item) {
  return ValidMenuItem(item) ? ReadAt<uint8_t>(kPopupTags + static_cast<size_t>(item)) : 0;
}

KB_EXPORT bool SetPopupMenuTagInUse(int32_t item, uint8_t value) {
  return ValidMenuItem(item) && SetIfDifferent<uint8_t>(kPopupTags + static_cast<size_t>(item), value);
}

KB_EXPORT void ClearPopupMenuTagsInUse() {
  // Does nothing when BlockToWrite gives no block.
  if (TKeelboxBlock* b = BlockToWrite()) std::memset(b->popup_menu_tag_in_use, 0, kMenuItems);
}

KB_EXPORT uint8_t GetCarryoutProcedureTagBoolean(int32_t item) {
  return ValidMenuItem(item) ? ReadAt<uint8_t>(kCarryout + static_cast<size_t>(item)) : 0;
}

KB_EXPORT bool SetCarryoutProcedureTagBoolean(int32_t item, uint8_t value) {
  return ValidMenuItem(item) && SetIfDifferent<uint8_t>(kCarryout + static_cast<size_t>(item), value);
}

KB_EXPORT uint16_t GetMenuShortcut(int32_t item, uint8_t from_default) {
  // Any nonzero from_default selects the default table.
  return ValidMenuItem(item) ? ReadAt<uint16_t>(ShortcutOffset(item, from_default)) : 0;
}

KB_EXPORT bool SetMenuShortcut(int32_t item, uint8_t to_default, uint16_t shortcut) {
  return ValidMenuItem(item) && SetIfDifferent<uint16_t>(ShortcutOffset(item, to_default), shortcut);
}

KB_EXPORT void GetMenuCurrentShortcuts(uint16_t* result) {
  // The current table is kMenuItems entries of 2 bytes each.
  CopyOut(kCurrentShortcuts, result, 2 * kMenuItems);
}

KB_EXPORT void SetMenuCurrentShortcutsToDefaultValues() {
  // Each item is read from the default table and written to the current table through the same
  // checked per-item accessors.
  for (int32_t item = 0; item < kMenuItems; ++item) SetMenuShortcut(item, false, GetMenuShortcut(item, true));
}

}  // extern "C"
