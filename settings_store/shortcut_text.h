// Menu shortcut texts and their 16-bit values.
//
// A shortcut value holds the virtual-key code in its low byte plus 0x2000 for
// Shift, 0x4000 for Ctrl and 0x8000 for Alt; 0 is no shortcut. A text names
// its modifiers first, each followed by '+', in any order ("Shift+Ctrl+F8",
// "Alt+Ctrl+F8"), then one key name: a letter, a digit, F1 to F24, one of
// BkSp Tab Enter Esc Space PgUp PgDn End Home Left Up Right Down Ins Del, a
// key of the number pad ("Num 0" to "Num 9", "Num *", "Num +", "Num -",
// "Num .", "Num /"), or a punctuation key of the US layout (; = , - . / ` [ \ ] ').
// Names and modifiers are matched ignoring the case of ASCII letters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace keelbox {

inline constexpr uint16_t kShortcutShift = 0x2000;
inline constexpr uint16_t kShortcutCtrl = 0x4000;
inline constexpr uint16_t kShortcutAlt = 0x8000;

// The value of a shortcut text; 0 when the text names no known key.
uint16_t TextToShortCut(std::u16string_view text);
// The text of a shortcut value, modifiers in the order Shift, Ctrl, Alt;
// empty for 0 or an unknown key.
std::u16string ShortCutToText(uint16_t shortcut);

}  // namespace keelbox
