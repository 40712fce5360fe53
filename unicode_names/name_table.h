// Internals of the character-name library: the shared word table, the form of
// a name table, and the per-range name functions and their dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::unicode_names {

// The word table (generated): every distinct word of the names, letter case
// kept, plus "unknown" as word 0.
extern const std::size_t kNameWordCount;
extern const char16_t kNameWordText[];
extern const uint32_t kNameWordStart[];  // kNameWordCount + 1 offsets

inline constexpr uint16_t kUnknownWord = 0;

inline std::u16string_view NameWord(uint16_t number) {
  return {kNameWordText + kNameWordStart[number],
          static_cast<std::size_t>(kNameWordStart[number + 1] - kNameWordStart[number])};
}

// One name table: the named code points of [first, last], each entry an
// ordered list of word numbers. An entry is found either through `slots`
// (one value per code point of the span: entry index + 1, 0 for none) or, for
// sparse spans, by searching `offsets` (ascending offsets from `first`).
struct NameTable {
  uint32_t first;
  uint32_t last;
  uint32_t entry_count;
  const uint16_t* slots;
  const uint32_t* offsets;
  const uint16_t* entry_start;  // entry_count + 1 indexes into words
  const uint16_t* words;
};

// Sets `name` to the name that `table` holds for `code_point`, or to
// "unknown" when it holds none (any value outside the table's span included).
void BuildName(const NameTable& table, int32_t code_point, std::u16string& name);

// The name tables, each over one run of 1,024 lines of the character data
// (the last over the remaining 312), in code-point order.
void NameTableChunk1(int32_t code_point, std::u16string& name);
void NameTableChunk2(int32_t code_point, std::u16string& name);
void NameTableChunk3(int32_t code_point, std::u16string& name);
void NameTableChunk4(int32_t code_point, std::u16string& name);
void NameTableChunk5(int32_t code_point, std::u16string& name);
void NameTableChunk6(int32_t code_point, std::u16string& name);
void NameTableChunk7(int32_t code_point, std::u16string& name);
void NameTableChunk8(int32_t code_point, std::u16string& name);
void NameTableChunk9(int32_t code_point, std::u16string& name);
void NameTableChunk10(int32_t code_point, std::u16string& name);
void NameTableChunk11(int32_t code_point, std::u16string& name);
void NameTableChunk12(int32_t code_point, std::u16string& name);
void NameTableChunk13(int32_t code_point, std::u16string& name);
void NameTableChunk14(int32_t code_point, std::u16string& name);
void NameTableChunk15(int32_t code_point, std::u16string& name);
void NameTableChunk16(int32_t code_point, std::u16string& name);
void NameTableChunk17(int32_t code_point, std::u16string& name);
void NameTableChunk18(int32_t code_point, std::u16string& name);

// Sets `name` to the character name of `code_point`: the table whose range
// holds it answers; values in no range (gaps, above U+10FFFD, negative) get
// "unknown".
void NameOfCodePoint(int32_t code_point, std::u16string& name);

}  // namespace cv::unicode_names
