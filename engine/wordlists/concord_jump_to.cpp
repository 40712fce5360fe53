/*
 * Keeps a list of jump places, each a text number and a byte position, and moves it to and from a
 * stream as an int32 count followed by packed 8-byte records. Saving reorders the list by byte
 * position; reading appends to what is held.
 */
#include "engine/wordlists/concord_jump_to.h"

#include <algorithm>

namespace cv {

rt::T1LongintList TConcordJumpToList::Filenumbers() const {
  rt::T1LongintList out;
  for (const TConcordJumpTo& j : items_) out.AddIfAbsent(j.file_number);
  return out;
}

bool TConcordJumpToList::SaveToStream(platform::Stream& s) {
  if (items_.size() >= 2)
    std::stable_sort(items_.begin(), items_.end(), [](const TConcordJumpTo& a, const TConcordJumpTo& b) {
      return a.byte_position < b.byte_position;
    });
  if (!s.WriteValue(static_cast<int32_t>(items_.size()))) return false;
  return items_.empty() || s.WriteExact(items_.data(), items_.size() * sizeof(TConcordJumpTo));
}

bool TConcordJumpToList::ReadFromStream(platform::Stream& s) {
  int32_t n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  // A count whose records would need more bytes than the stream has left is refused before the
  // vector is grown by it.
  if (static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(TConcordJumpTo)) > s.Remaining()) return false;
  const size_t first = items_.size();
  items_.resize(first + static_cast<size_t>(n));
  if (n > 0 && !s.ReadExact(items_.data() + first, static_cast<size_t>(n) * sizeof(TConcordJumpTo))) {
    items_.resize(first);
    return false;
  }
  return true;
}

}  // namespace cv
