/*
 * Converts between shortcut texts such as "Ctrl+F8" and the 16-bit values described in
 * shortcut_text.h. TextToShortCut strips any run of modifier prefixes, ORs their bits together and
 * then looks up the remaining key name through KeyOfName. ShortCutToText goes the other way:
 * NameOfKey names the low byte and the modifier prefixes are prepended. Both directions share
 * kNamedKeys and the same letter, digit, F-key and number-pad rules, so any text TextToShortCut
 * accepts turns back into text in a fixed spelling and modifier order.
 */
#include "settings_store/shortcut_text.h"

#include <array>

namespace keelbox {
namespace {

struct KeyName {
  uint8_t key;
  std::u16string_view name;
};

// Keys whose names follow no numeric pattern. KeyOfName and NameOfKey both scan this table in
// order, after their pattern checks have failed.
constexpr KeyName kNamedKeys[] = {
    {0x08, u"BkSp"},  {0x09, u"Tab"},   {0x0D, u"Enter"}, {0x1B, u"Esc"},   {0x20, u"Space"},
    {0x21, u"PgUp"},  {0x22, u"PgDn"},  {0x23, u"End"},   {0x24, u"Home"},  {0x25, u"Left"},
    {0x26, u"Up"},    {0x27, u"Right"}, {0x28, u"Down"},  {0x2D, u"Ins"},   {0x2E, u"Del"},
    {0x6A, u"Num *"}, {0x6B, u"Num +"}, {0x6D, u"Num -"}, {0x6E, u"Num ."}, {0x6F, u"Num /"},
    {0xBA, u";"},     {0xBB, u"="},     {0xBC, u","},     {0xBD, u"-"},     {0xBE, u"."},
    {0xBF, u"/"},     {0xC0, u"`"},     {0xDB, u"["},     {0xDC, u"\\"},    {0xDD, u"]"},
    {0xDE, u"'"},
};

// Folds only ASCII a to z, so other characters must match exactly.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithText(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The key code of a key name; 0 when unknown.
uint8_t KeyOfName(std::u16string_view name) {
  // A single letter or digit maps to its upper-case ASCII code, so "a" and "A" both give 0x41.
  if (name.size() == 1) {
    const char16_t c = AsciiUpper(name[0]);
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return static_cast<uint8_t>(c);
  }
  // "F1" to "F24" map to 0x70 to 0x87, so "F24" gives 0x70 + 23. "F0", "F05", "F25" and "Fx" all
  // return 0 rather than trying the table.
  if (name.size() >= 2 && name.size() <= 3 && AsciiUpper(name[0]) == u'F') {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < u'0' || name[i] > u'9') return 0;
      n = n * 10 + (name[i] - u'0');
    }
    if (name[1] != u'0' && n >= 1 && n <= 24) return static_cast<uint8_t>(0x70 + n - 1);
    return 0;
  }
  // "Num 0" to "Num 9" become 0x60 plus the digit. "Num *" and the other pad symbols fail the
  // digit test and are found in kNamedKeys.
  if (name.size() == 5 && StartsWithText(name, u"Num ") && name[4] >= u'0' && name[4] <= u'9')
    return static_cast<uint8_t>(0x60 + (name[4] - u'0'));
  for (const KeyName& k : kNamedKeys)
    if (SameText(k.name, name)) return k.key;
  return 0;
}

std::u16string NameOfKey(uint8_t key) {
  // Only upper-case letters are tested here, so codes 0x61 to 0x7A reach the later checks, for
  // example 0x6A becomes "Num *".
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::u16string(1, char16_t(key));
  if (key >= 0x70 && key <= 0x87) {
    const int n = key - 0x70 + 1;
    std::u16string s = u"F";
    if (n >= 10) s += static_cast<char16_t>(u'0' + n / 10);
    s += static_cast<char16_t>(u'0' + n % 10);
    return s;
  }
  if (key >= 0x60 && key <= 0x69) return std::u16string(u"Num ") + static_cast<char16_t>(u'0' + key - 0x60);
  for (const KeyName& k : kNamedKeys)
    if (k.key == key) return std::u16string(k.name);
  return {};
}

}  // namespace

uint16_t TextToShortCut(std::u16string_view text) {
  uint16_t modifiers = 0;
  for (;;) {
    // Prefixes may repeat and come in any order. "Ctrl+Ctrl+A" just ORs the same bit twice.
    if (StartsWithText(text, u"Shift+")) {
      modifiers |= kShortcutShift;
      text.remove_prefix(6);
    } else if (StartsWithText(text, u"Ctrl+")) {
      modifiers |= kShortcutCtrl;
      text.remove_prefix(5);
    } else if (StartsWithText(text, u"Alt+")) {
      modifiers |= kShortcutAlt;
      text.remove_prefix(4);
    } else {
      break;
    }
  }
  const uint8_t key = KeyOfName(text);
  // An unknown key name gives 0 even when modifiers were parsed, so "Ctrl+" alone is no shortcut.
  return key == 0 ? 0 : static_cast<uint16_t>(modifiers | key);
}

std::u16string ShortCutToText(uint16_t shortcut) {
  // Bits 0x0100 to 0x1F00 are ignored. A low byte of 0 or any unnamed code gives empty text
  // whatever the modifier bits.
  const std::u16string key = NameOfKey(static_cast<uint8_t>(shortcut & 0xFF));
  if (key.empty()) return {};
  std::u16string text;
  if (shortcut & kShortcutShift) text += u"Shift+";
  if (shortcut & kShortcutCtrl) text += u"Ctrl+";
  if (shortcut & kShortcutAlt) text += u"Alt+";
  return text + key;
}

}  // namespace keelbox
