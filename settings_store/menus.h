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
