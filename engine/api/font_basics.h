// The Windows character sets with a sorted list of font names for each, and
// the names of the Unicode subranges of a font signature. The engine makes
// the (empty) font lists when it loads and frees them when it unloads.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cv {

struct charset_info {
  const char16_t* nome;  // display name of the character set
  uint8_t n;             // Windows character-set number
  bool installed = false;
  // Font names, kept sorted; null while the lists are not made.
  std::unique_ptr<std::vector<std::u16string>> fonts;
};

constexpr int kCharsetCount = 15;
constexpr int kUnicodeSubrangeCount = 84;

class TCharsetFontLists {
 public:
  TCharsetFontLists();
  void CreateOrFreeCharsetFontLists(bool create);
  const charset_info& Row(int i) const { return rows_[static_cast<size_t>(i)]; }
  // Adds a font name to a row's list, keeping it sorted and without repeats.
  bool AddFont(int row, const std::u16string& name);

 private:
  std::array<charset_info, kCharsetCount> rows_;
};

// Name of bit 0..83 of a font signature's Unicode-subset field; empty outside.
std::u16string UnicodeSubrangeName(int bit);

}  // namespace cv
