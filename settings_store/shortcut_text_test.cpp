/*
 * Checks TextToShortCut against a table of shortcut texts and their packed values. It also checks
 * that ShortCutToText reads canonical texts back unchanged.
 */
#include "settings_store/shortcut_text.h"

#include <gtest/gtest.h>

namespace keelbox {
namespace {

TEST(ShortcutText, ParsesModifiersAndKeys) {
  struct Case {
    std::u16string_view text;
    uint16_t value;
  };
  // Modifier order and repeated modifiers do not change the value. These texts all give 0: an
  // empty text, a trailing or lone modifier, an unknown modifier or key, a modifier after the key,
  // and spaces around '+'.
  const Case cases[] = {
      {u"Ctrl+Shift+F8", 0x6077},  // modifiers in either order
      {u"Shift+Ctrl+F8", 0x6077},
      {u"Alt+Ctrl+F8", 0xC077},
      {u"Ctrl+N", 0x404E},
      {u"F3", 0x0072},
      {u"F10", 0x0079},
      {u"ctrl+f24", 0x4087},  // case of ASCII letters ignored
      {u"Alt+X", 0x8058},
      {u"Shift+Alt+F5", 0xA074},
      {u"Ctrl+Alt+E", 0xC045},
      {u"Ctrl+1", 0x4031},
      {u"Ctrl+Del", 0x402E},
      {u"Shift+Num 5", 0x2065},
      {u"Ctrl+,", 0x40BC},
      {u"Space", 0x0020},
      {u"Ctrl+Ctrl+A", 0x4041},
      // no key, or one that is not known
      {u"", 0},
      {u"Ctrl+", 0},
      {u"Ctrl+Shift", 0},
      {u"F0", 0},
      {u"F25", 0},
      {u"F01", 0},
      {u"Meta+A", 0},
      {u"A+Ctrl", 0},
      {u"Ctrl+AB", 0},
      {u"Ctrl + A", 0},
  };
  // The failure message narrows each UTF-16 unit to char, which is readable for these ASCII texts.
  for (const Case& c : cases)
    EXPECT_EQ(TextToShortCut(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(ShortcutText, CanonicalTextsReadBack) {
  for (std::u16string_view text : {u"Shift+Ctrl+F8", u"Ctrl+Alt+E", u"Alt+BkSp", u"Num /",
                                   u"Shift+Ctrl+Alt+'", u"PgDn", u"F24", u"Z", u"9"})
    EXPECT_EQ(ShortCutToText(TextToShortCut(text)), text);
  EXPECT_EQ(ShortCutToText(0), u"");
  // A nonzero value that has no known text reads back as empty, just as 0 does.
  EXPECT_EQ(ShortCutToText(0x40FF), u"");
}

}  // namespace
}  // namespace keelbox
