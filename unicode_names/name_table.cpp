#include "unicode_names/name_table.h"

#include <algorithm>

namespace cv::unicode_names {

namespace {

// Index of the entry for `offset` (code point minus table.first, already
// known to lie in the span), or -1.
int FindEntry(const NameTable& table, uint32_t offset) {
  if (table.slots != nullptr) return static_cast<int>(table.slots[offset]) - 1;
  const uint32_t* end = table.offsets + table.entry_count;
  const uint32_t* it = std::lower_bound(table.offsets, end, offset);
  return (it != end && *it == offset) ? static_cast<int>(it - table.offsets) : -1;
}

}  // namespace

void BuildName(const NameTable& table, int32_t code_point, std::u16string& name) {
  // Unsigned wrap-around sends values below `first` (and negative ones) far
  // above the span, so one comparison bounds both sides.
  const uint32_t offset = static_cast<uint32_t>(code_point) - table.first;
  const int entry = offset <= table.last - table.first ? FindEntry(table, offset) : -1;
  if (entry < 0) {
    name.assign(NameWord(kUnknownWord));
    return;
  }

  const uint16_t* word = table.words + table.entry_start[entry];
  const uint16_t* const end = table.words + table.entry_start[entry + 1];
  std::size_t length = static_cast<std::size_t>(end - word) - 1;  // the blanks
  for (const uint16_t* w = word; w != end; ++w) length += NameWord(*w).size();

  name.clear();
  name.reserve(length);
  name.append(NameWord(*word));
  for (++word; word != end; ++word) {
    name.push_back(u' ');
    name.append(NameWord(*word));
  }
}

}  // namespace cv::unicode_names
