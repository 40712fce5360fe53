// Menu state shared between the tool programs' main menus and the settings
// store: shortcuts, checkable items, popup-menu use and the list types whose
// menus go together.
//
// The routines that walk a host form's menus take the form; the engine
// library itself has none (a null form), and they then do only their part on
// the store.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// A host form with a customisable main menu; never made by this library.
struct TMenuForm;

// The list type whose menu a list type shares.
uint8_t ListTypeMenuGroup(uint8_t list_type);

// Sets a menu item's current shortcut unless another item already uses it.
// With a form, a clash shows the clash dialog; without one, a clash is only
// refused. A shortcut of 0 is always stored.
bool SetMenuShortcutIfFree(TMenuForm* form, int32_t tag, const std::u16string& caption, uint16_t shortcut);

// Marks the popup-menu items named by the first 10 entries ("caption: ...").
// The store's flags are cleared first whenever a list is given; without a
// form no caption can be found, so nothing is marked.
void MarkPopupMenuTagsInUse(TMenuForm* form, const std::vector<std::u16string>* entries);

// Synchronises checkable items with the store when the store's menus-altered
// flag is set; false. Without a form nothing happens.
bool SyncCheckableMenuItems(TMenuForm* form, int direction);
void PrepareCustomisableMenu(TMenuForm* form);
std::u16string FindMenuCaptionByTag(TMenuForm* form, int32_t tag);

}  // namespace cv
