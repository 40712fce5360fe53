// Menu state shared by the suite's tools: 225 menu items (0..224), each with
// a check state, a pop-up menu tag flag, a carry-out flag and two shortcuts
// (current and default), plus one menu-altered flag for the whole table.
//
// Shortcut values and texts: settings_store/shortcut_text.h.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"
#include "settings_store/shortcut_text.h"

namespace keelbox {

struct DefaultShortcut {
  int item;
  std::u16string_view text;
};
// The items that have a default shortcut, with its text.
std::span<const DefaultShortcut> DefaultShortcuts();
// Writes the default shortcut table: the listed items get their values,
// every other item 0.
void WriteDefaultShortcuts(TKeelboxBlock& block);

inline bool ValidMenuItem(int32_t item) { return item >= 0 && item < kMenuItems; }

}  // namespace keelbox

extern "C" {
KB_EXPORT uint8_t GetMenuItemChecked(int32_t item);
// Outside 0..224 false; when the state differs, raises the menu-altered flag,
// stores it and returns true.
KB_EXPORT bool SetMenuItemChecked(int32_t item, uint8_t checked);
KB_EXPORT void GetAllMenuCheckStates(uint8_t* result);  // 225 bytes
KB_EXPORT uint8_t GetMenuAltered();
KB_EXPORT void SetMenuAltered(uint8_t value);
KB_EXPORT uint8_t GetPopupMenuTagInUse(int32_t item);
KB_EXPORT bool SetPopupMenuTagInUse(int32_t item, uint8_t value);
KB_EXPORT void ClearPopupMenuTagsInUse();
KB_EXPORT uint8_t GetCarryoutProcedureTagBoolean(int32_t item);
KB_EXPORT bool SetCarryoutProcedureTagBoolean(int32_t item, uint8_t value);
// From the default table when `from_default`, else from the current one.
KB_EXPORT uint16_t GetMenuShortcut(int32_t item, uint8_t from_default);
KB_EXPORT bool SetMenuShortcut(int32_t item, uint8_t to_default, uint16_t shortcut);
KB_EXPORT void GetMenuCurrentShortcuts(uint16_t* result);  // 225 values
KB_EXPORT void SetMenuCurrentShortcutsToDefaultValues();
}
