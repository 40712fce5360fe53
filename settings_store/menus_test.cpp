/*
 * Tests the menu-state accessors against a block owned by the test fixture. After SetAllDefaults
 * each item's current shortcut equals its default, and 33 items have a non-zero one. Setters
 * return true only when a stored value really changes, and only a real check-state change raises
 * the menu-altered flag. Every accessor rejects items outside 0..224: it reads 0 and writes
 * nothing, which Snapshot and ChangedBytes confirm byte by byte.
 */
#include "settings_store/menus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "settings_store/defaults.h"
#include "tests/support/keelbox_test_fixture.h"

namespace keelbox {
namespace {

// The fixture supplies the block and its helpers, SetAllDefaults, RawBlock, Raw, Snapshot and
// ChangedBytes, that every test here relies on.
class MenuState : public keelbox_test::KeelboxTest {};

TEST_F(MenuState, DefaultShortcutsAfterReset) {
  SetAllDefaults();
  // Values worked out by hand from the key codes (N 0x4E, F8 0x77, E 0x45).
  EXPECT_EQ(GetMenuShortcut(8, 1), 0x404E);
  EXPECT_EQ(GetMenuShortcut(32, 1), 0x6077);
  EXPECT_EQ(GetMenuShortcut(200, 1), 0xC077);
  EXPECT_EQ(GetMenuShortcut(180, 1), 0xC045);
  EXPECT_EQ(GetMenuShortcut(2, 1), 0);
  int with_shortcut = 0;
  for (int32_t item = 0; item < kMenuItems; ++item) {
    // A reset writes the default table and then copies it into the current one, so the two must
    // agree item by item; the streamed item number names any item that differs.
    EXPECT_EQ(GetMenuShortcut(item, 0), GetMenuShortcut(item, 1)) << item;
    with_shortcut += GetMenuShortcut(item, 1) != 0;
  }
  // Counts the items whose default shortcut is non-zero.
  EXPECT_EQ(with_shortcut, 33);
  // 450 bytes is 225 items times two bytes, so this compares the whole current table with the
  // whole default table.
  EXPECT_EQ(std::memcmp(RawBlock()->menu_current_shortcuts, RawBlock()->menu_default_shortcuts, 450), 0);
  uint16_t current[kMenuItems];
  GetMenuCurrentShortcuts(current);
  EXPECT_EQ(std::memcmp(current, RawBlock()->menu_current_shortcuts, sizeof current), 0);
}

TEST_F(MenuState, DefaultShortcutReachesCurrentOnlyThroughCopy) {
  SetAllDefaults();
  // The second argument 1 picks the default shortcut. The second identical call returns false
  // because nothing changes.
  EXPECT_TRUE(SetMenuShortcut(8, 1, 0x4041));
  EXPECT_FALSE(SetMenuShortcut(8, 1, 0x4041));
  // Changing the default leaves the current shortcut (argument 0) alone until
  // SetMenuCurrentShortcutsToDefaultValues copies the defaults over.
  EXPECT_EQ(GetMenuShortcut(8, 0), 0x404E);
  SetMenuCurrentShortcutsToDefaultValues();
  EXPECT_EQ(GetMenuShortcut(8, 0), 0x4041);
  // The reverse also holds: setting item 224's current shortcut leaves its default at 0.
  EXPECT_TRUE(SetMenuShortcut(224, 0, 0x70));
  EXPECT_EQ(GetMenuShortcut(224, 1), 0);
}

TEST_F(MenuState, AlteredFlagRisesOnlyOnARealChange) {
  SetMenuAltered(0);
  EXPECT_FALSE(SetMenuItemChecked(5, 0));  // already 0
  EXPECT_EQ(GetMenuAltered(), 0);
  EXPECT_TRUE(SetMenuItemChecked(5, 1));
  EXPECT_EQ(GetMenuAltered(), 1);
  SetMenuAltered(0);
  EXPECT_FALSE(SetMenuItemChecked(5, 1));
  EXPECT_EQ(GetMenuAltered(), 0);
  EXPECT_TRUE(SetMenuItemChecked(5, 0));
  EXPECT_EQ(GetMenuAltered(), 1);
  SetMenuAltered(0);
  const auto before = Snapshot();
  // Items 225 and -1 fall outside 0..224, so the setter refuses them and the snapshot shows no
  // byte changed, the altered flag included.
  EXPECT_FALSE(SetMenuItemChecked(225, 1));
  EXPECT_FALSE(SetMenuItemChecked(-1, 1));
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});
}

TEST_F(MenuState, ItemRangeIsCheckedEverywhere) {
  // Filling all three tables with 1 means a 0 read for a bad item can only come from the range
  // check, never from the tables.
  std::memset(RawBlock()->popup_menu_tag_in_use, 1, kMenuItems);
  std::memset(RawBlock()->carryout_procedure_tag, 1, kMenuItems);
  std::memset(RawBlock()->menu_item_checked, 1, kMenuItems);
  const auto before = Snapshot();
  // INT32_MIN and 100000 check that the range test does not wrap around or accept large positive
  // numbers.
  for (int32_t item : {-1, 225, 100000, INT32_MIN}) {
    EXPECT_EQ(GetMenuItemChecked(item), 0);
    EXPECT_EQ(GetPopupMenuTagInUse(item), 0);
    EXPECT_EQ(GetCarryoutProcedureTagBoolean(item), 0);
    EXPECT_EQ(GetMenuShortcut(item, 0), 0);
    EXPECT_FALSE(SetPopupMenuTagInUse(item, 0));
    EXPECT_FALSE(SetCarryoutProcedureTagBoolean(item, 0));
    EXPECT_FALSE(SetMenuShortcut(item, 1, 0x41));
  }
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});

  // Clearing item 224's tag is a real change, so exactly one byte changes: the last entry of the
  // pop-up tag table.
  EXPECT_TRUE(SetPopupMenuTagInUse(224, 0));
  EXPECT_FALSE(SetPopupMenuTagInUse(224, 0));
  EXPECT_EQ(ChangedBytes(before, Snapshot()),
            std::vector<size_t>{offsetof(TKeelboxBlock, popup_menu_tag_in_use) + 224});
  ClearPopupMenuTagsInUse();
  for (int32_t item = 0; item < kMenuItems; ++item) ASSERT_EQ(GetPopupMenuTagInUse(item), 0);
  EXPECT_TRUE(SetCarryoutProcedureTagBoolean(0, 0));
  EXPECT_EQ(GetCarryoutProcedureTagBoolean(0), 0);
  EXPECT_EQ(GetCarryoutProcedureTagBoolean(1), 1);
  uint8_t checks[kMenuItems];
  GetAllMenuCheckStates(checks);
  for (uint8_t c : checks) ASSERT_EQ(c, 1);
}

// The first item past the menu tables, read from a block whose every byte
// holds a pattern: reading one entry too far would give the pattern, not 0.
TEST_F(MenuState, OnePastTheItemsReadsNothingFromAPatternedBlock) {
  // Every byte, including the menu tables, now holds 0xC3, so any value read from memory beyond
  // the tables would be non-zero.
  std::memset(Raw(), 0xC3, kBlockSize);
  const int32_t last = kMenuItems - 1;
  EXPECT_EQ(GetMenuItemChecked(last), 0xC3);  // the pattern shows inside the tables
  EXPECT_EQ(GetMenuShortcut(last, 1), 0xC3C3);
  for (int32_t item : {-1, kMenuItems}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(GetMenuItemChecked(item), 0);
    EXPECT_EQ(GetPopupMenuTagInUse(item), 0);
    EXPECT_EQ(GetCarryoutProcedureTagBoolean(item), 0);
    EXPECT_EQ(GetMenuShortcut(item, 0), 0);
    EXPECT_EQ(GetMenuShortcut(item, 1), 0);
  }
}

}  // namespace
}  // namespace keelbox
