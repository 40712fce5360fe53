/*
 * Checks the API's front-door helpers: list-type menu groups, per-tool window lists and the
 * messages they post, menu shortcuts and popup tags, charset font lists, cut name fields, tag
 * handlers, search lists and chosen files in a TApiState. The fixture makes one private settings
 * block for the whole suite. Settings written by one test, such as tool counts, shortcuts and text
 * settings, therefore stay visible to later tests. Before each test the posted-message record is
 * cleared, so message checks see only their own posts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/api/api_state.h"
#include "engine/api/api_structures.h"
#include "engine/api/font_basics.h"
#include "engine/api/menu_utils.h"
#include "engine/api/shell_only.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/message_sink.h"
#include "platform/shared_memory.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

class FrontDoorTest : public ::testing::Test {
 protected:
  // One block serves every test; this is why the tag-mark test restores the text settings it
  // changes.
  static void SetUpTestSuite() { block_ = std::make_unique<cv_test::PrivateSettingsBlock>("frontdoor"); }
  static void TearDownTestSuite() { block_.reset(); }
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
  void SetUp() override { platform::ClearPostedMessages(); }
};

TEST_F(FrontDoorTest, ListTypeMenuGroups) {
  // Each pair is (list type, expected menu group). Several types fold into group 1 or group 10,
  // others map to themselves, and 19 maps to 0.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0},   {19, 0}, {1, 1},   {11, 1},  {18, 1},
                                               {24, 1},  {5, 10}, {10, 10}, {12, 10}, {13, 10},
                                               {14, 10}, {7, 7},  {23, 23}, {2, 2}};
  for (auto [type, group] : cases) EXPECT_EQ(ListTypeMenuGroup(type), group) << int(type);
}

TEST_F(FrontDoorTest, ToolWindowListsCountAndPost) {
  // A list for tool 4; GetToolsOpen(4) reflects its count, so adding and deleting windows updates
  // the shared per-tool count.
  TToolWindowList list(4);
  list.AddAWindow(100);
  list.AddAWindow(200);
  EXPECT_EQ(GetToolsOpen(4), 2);
  // The window added most recently becomes the active one.
  EXPECT_EQ(list.ActiveWindow(), 200u);
  list.AddAWindow(100);  // listed already: nothing changes
  EXPECT_EQ(list.Count(), 2);
  list.Activate(100);
  EXPECT_EQ(list.ActiveWindow(), 100u);
  list.SetEmptiness(200, true);
  EXPECT_EQ(list.GetAnEmptyWindow(), 200u);
  // Delete takes a position, not a window handle; 7 is past the two entries.
  list.Delete(7);  // outside the list: nothing changes
  EXPECT_EQ(list.Count(), 2);

  rt::set_global_own_HWnd(100);
  list.TellAllToolWindows(42);
  // The own window is never told; the other gets the command with tool 16.
  const auto posts = platform::PostedMessages();
  ASSERT_EQ(posts.size(), 1u);
  // The wparam packs the command in the low 16 bits and 16 above them: 42 + 16·65536 = 1048618.
  EXPECT_EQ(posts[0], (platform::PostedMessage{200, platform::WM_USER + 1, 42u | (16u << 16), 16}));
  platform::ClearPostedMessages();
  rt::set_global_own_HWnd(0);
  // With no own window set, both listed windows receive this command, under a different message
  // than command 42.
  list.TellAllToolWindows(703);
  ASSERT_EQ(platform::PostedMessages().size(), 2u);
  EXPECT_EQ(platform::PostedMessages()[0].message, platform::WM_USER + 232);
  EXPECT_EQ(platform::PostedMessages()[0].wparam, 1049279u);

  list.Delete(0);
  EXPECT_EQ(GetToolsOpen(4), 1);
  list.Clear();
  EXPECT_EQ(GetToolsOpen(4), 0);
}

TEST_F(FrontDoorTest, FreeingListsResetsOnlyRegisteredTools) {
  // Tool 6's count is set by hand, and no list in this test adds to it.
  SetToolsOpen(6, 3);  // windows of another process
  TToolWindowLists lists;
  lists.CreateToolWindowLists();
  lists.lists[2]->AddAWindow(55);
  EXPECT_EQ(GetToolsOpen(2), 1);
  // Freeing puts tool 2's count back to 0 but leaves tool 6 at 3.
  lists.FreeToolWindowLists();
  EXPECT_EQ(GetToolsOpen(2), 0);
  EXPECT_EQ(GetToolsOpen(6), 3);
}

TEST_F(FrontDoorTest, ShortcutsSetOnlyWhenFree) {
  SetMenuShortcut(10, 0, 0x4046);
  // Another item already has it: refused.
  EXPECT_FALSE(SetMenuShortcutIfFree(nullptr, 11, u"Find", 0x4046));
  EXPECT_TRUE(SetMenuShortcutIfFree(nullptr, 11, u"Find", 0x4047));
  EXPECT_EQ(GetMenuShortcut(11, 0), 0x4047);
  // Shortcut 0 is always stored.
  EXPECT_TRUE(SetMenuShortcutIfFree(nullptr, 11, u"Find", 0));
  EXPECT_EQ(GetMenuShortcut(11, 0), 0);

  // Tag 3 is marked in use, then the pass over twelve "Copy: c" entries leaves it at 0.
  SetPopupMenuTagInUse(3, 1);
  const std::vector<std::u16string> entries(12, u"Copy: c");
  MarkPopupMenuTagsInUse(nullptr, &entries);
  EXPECT_EQ(GetPopupMenuTagInUse(3), 0);
}

TEST_F(FrontDoorTest, FontListsAndSubrangeNames) {
  TCharsetFontLists fonts;
  EXPECT_EQ(fonts.Row(0).fonts, nullptr);
  fonts.CreateOrFreeCharsetFontLists(true);
  for (int i = 0; i < kCharsetCount; ++i) ASSERT_NE(fonts.Row(i).fonts, nullptr);
  EXPECT_EQ(fonts.Row(14).n, 0);
  EXPECT_EQ(std::u16string(fonts.Row(8).nome), u"Cyrillic symbols");
  fonts.AddFont(8, u"Times");
  fonts.AddFont(8, u"Arial");
  EXPECT_FALSE(fonts.AddFont(8, u"Arial"));
  EXPECT_EQ(*fonts.Row(8).fonts, (std::vector<std::u16string>{u"Arial", u"Times"}));
  fonts.CreateOrFreeCharsetFontLists(false);
  EXPECT_EQ(fonts.Row(8).fonts, nullptr);

  EXPECT_EQ(UnicodeSubrangeName(0), u"Basic Latin");
  EXPECT_EQ(UnicodeSubrangeName(8), u"Greek Symbols And Coptic");
  // Both bits fall on the repeated reserved entry.
  EXPECT_EQ(UnicodeSubrangeName(57), UnicodeSubrangeName(58));
  EXPECT_EQ(UnicodeSubrangeName(82), u"Braille");
  EXPECT_EQ(UnicodeSubrangeName(83), u"Yi, Yi Radicals");
  EXPECT_EQ(UnicodeSubrangeName(84), u"");
}

TEST_F(FrontDoorTest, NameFieldsAreCutAndCleared) {
  TAPI_rec rec{};
  std::u16string longer(300, u'x');
  // A 300-character name is cut to 260 characters, and the next field stays zero, so the cut stays
  // inside wordlist_filename.
  SetApiName(rec.wordlist_filename, longer.c_str(), longer.size());
  EXPECT_EQ(std::u16string(rec.wordlist_filename).size(), 260u);
  SetApiName(rec.wordlist_filename, u"ab", 2);
  EXPECT_EQ(std::u16string(rec.wordlist_filename), u"ab");
  // Index 3 held 'x' from the longer name; writing "ab" clears the rest of the field as well.
  EXPECT_EQ(rec.wordlist_filename[3], 0);
  EXPECT_EQ(rec.wordlist_saveAsTXT_Filename[0], 0);  // the next field is untouched
}

TEST_F(FrontDoorTest, TagHandlersAndSearchListsOfTheState) {
  TApiState s;
  SetUpTagHandlers(s);
  ASSERT_TRUE(s.global_tags_to_translate && s.global_concord_tag_handler && s.global_text_tag_handler);
  const auto* handler = s.global_text_tag_handler.get();
  SetUpTagHandlers(s);  // kept, not made again
  EXPECT_EQ(s.global_text_tag_handler.get(), handler);
  // A holder keeps what it was given even after the state lets go.
  std::shared_ptr<TTextTagHandler> held = s.global_text_tag_handler;
  FreeTagHandlers(s);
  EXPECT_FALSE(s.global_text_tag_handler || s.global_concord_tag_handler || s.global_tags_to_translate);
  // A use count of 1 shows the state released every reference it held to the handler.
  EXPECT_EQ(held.use_count(), 1);

  // Index 7 still returns true but fills none of the slots 0..7; only 0..3 make lists.
  EXPECT_TRUE(SetUpSearchWordItems(s, 7));
  for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(s.global_search_word_lists[i], nullptr);
  for (uint8_t i = 0; i < 4; ++i) EXPECT_TRUE(SetUpSearchWordItems(s, i));
  EXPECT_EQ(s.global_search_word_lists[2]->ListKind(), rt::TBaseSearchItems::kExclusionWords);

  rt::set_current_tool_var(5);
  // With false, nothing is made for tool 5; with true, a file-details object tied to tool 5 is
  // created.
  EXPECT_EQ(CurrentChosenFiles(s, false), nullptr);
  TCVFileDetails* files = CurrentChosenFiles(s, true);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Tool(), 5);
  FreeAllAPIObjects(s);
  EXPECT_EQ(CurrentChosenFiles(s, false), nullptr);
  // FreeAllAPIObjects drops the chosen files but leaves the search lists in place.
  EXPECT_NE(s.global_search_word_lists[0], nullptr);  // search lists live on
}

// The four search lists take their tag marks from the text settings' ignore
// tags: a word holding a starter and later its ender is flagged as mark-up.
TEST_F(FrontDoorTest, SearchListsTakeTheTagMarksOfTheTextSettings) {
  struct Case {
    const char16_t* opening;
    const char16_t* closing;
    const char16_t* word;
    bool markup;
  };
  // Each opening character counts as a starter and each closing character as an ender. So "[{"
  // with "]}" flags both [b] and {b}, while empty marks flag nothing.
  const Case cases[] = {
      {u"<", u">", u"<b>bank", true},  {u"<", u">", u"{b}bank", false},  {u"{", u"}", u"{b}bank", true},
      {u"{", u"}", u"<b>bank", false}, {u"[{", u"]}", u"[b]bank", true}, {u"[{", u"]}", u"{b}bank", true},
      {u"", u"", u"<b>bank", false},
  };
  // The settings are saved here and written back at the end, because the suite's block is shared.
  keelbox::TTextsett_rec32 saved{};
  GetTextSettings(&saved);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    keelbox::TTextsett_rec32 t = saved;
    // Zeroing both fields first keeps an earlier case's longer marks from surviving, and leaves
    // the copied text zero-terminated.
    std::memset(&t.ignore_tags, 0, sizeof t.ignore_tags);
    std::char_traits<char16_t>::copy(t.ignore_tags.opening, c.opening,
                                     std::char_traits<char16_t>::length(c.opening));
    std::char_traits<char16_t>::copy(t.ignore_tags.closing, c.closing,
                                     std::char_traits<char16_t>::length(c.closing));
    SetTextSettings(&t);
    // A fresh state for each case builds its search lists from the settings just written.
    TApiState s;
    for (uint8_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(SetUpSearchWordItems(s, i));
      auto& list = *s.global_search_word_lists[i];
      ASSERT_EQ(list.AddedSearchWords(c.word).size(), 1u);
      EXPECT_EQ(list.GetSWR(0).paired_tag_markup != 0, c.markup) << int(i);
    }
  }
  SetTextSettings(&saved);
}

}  // namespace
}  // namespace cv
