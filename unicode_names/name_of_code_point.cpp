#include <algorithm>
#include <iterator>

#include "unicode_names/name_table.h"
#include "unicode_names/name_table_ranges.h"

namespace cv::unicode_names {

namespace {

using NameTableFunction = void (*)(int32_t, std::u16string&);

constexpr NameTableFunction kNameTables[] = {
    NameTableChunk1,  NameTableChunk2,  NameTableChunk3,  NameTableChunk4,  NameTableChunk5,
    NameTableChunk6,  NameTableChunk7,  NameTableChunk8,  NameTableChunk9,  NameTableChunk10,
    NameTableChunk11, NameTableChunk12, NameTableChunk13, NameTableChunk14, NameTableChunk15,
    NameTableChunk16, NameTableChunk17, NameTableChunk18,
};
static_assert(std::size(kNameTables) == kNameTableCount,
              "the generated ranges and the name table functions disagree");

}  // namespace

void NameOfCodePoint(int32_t code_point, std::u16string& name) {
  // Binary search over the tables' first code points: the last table whose
  // first code point is not above the value. A value in a gap goes to the
  // table before the gap and one at 2^31 or above (negative here) to the
  // last table; either answers "unknown" for it.
  const auto value = static_cast<uint32_t>(code_point);
  const uint32_t* const after =
      std::upper_bound(std::begin(kNameTableFirst), std::end(kNameTableFirst), value);
  const std::size_t table = after == std::begin(kNameTableFirst)
                                ? 0
                                : static_cast<std::size_t>(after - std::begin(kNameTableFirst)) - 1;
  kNameTables[table](code_point, name);
}

}  // namespace cv::unicode_names
