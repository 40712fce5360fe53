#include "engine/api/menu_utils.h"

#include "settings_store/menus.h"

namespace cv {
namespace {

constexpr int32_t kMenuItemCount = 225;

}  // namespace

uint8_t ListTypeMenuGroup(uint8_t list_type) {
  switch (list_type) {
    case 0:
    case 19:
      return 0;
    case 1:
    case 11:
    case 18:
    case 24:
      return 1;
    case 5:
    case 10:
    case 12:
    case 13:
    case 14:
      return 10;
    default:
      return list_type;
  }
}

std::u16string FindMenuCaptionByTag(TMenuForm* form, int32_t) {
  (void)form;  // no host form in this library: no caption to find
  return {};
}

bool SetMenuShortcutIfFree(TMenuForm* form, int32_t tag, const std::u16string& caption, uint16_t shortcut) {
  if (tag < 0 || tag >= kMenuItemCount) return false;
  if (!caption.empty() && shortcut != 0) {
    for (int32_t other = 0; other < kMenuItemCount; ++other) {
      if (other == tag || GetMenuShortcut(other, 0) != shortcut) continue;
      // A form would name the clashing item in a dialog here.
      FindMenuCaptionByTag(form, other);
      return false;
    }
  }
  SetMenuShortcut(tag, 0, shortcut);
  return true;
}

void MarkPopupMenuTagsInUse(TMenuForm* form, const std::vector<std::u16string>* entries) {
  if (!entries) return;
  ClearPopupMenuTagsInUse();
  // The captions of at most the first 10 entries would be looked up among the
  // form's checkable items; with no form there is nothing to mark.
  (void)form;
}

bool SyncCheckableMenuItems(TMenuForm*, int) { return false; }

void PrepareCustomisableMenu(TMenuForm*) {}

}  // namespace cv
