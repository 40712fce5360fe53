/*
 * A growable list of int32 values kept in a vector, with int32 indices. An index outside the list
 * makes Put, Insert and Delete return false, and nothing is thrown. On a stream the list is its
 * count followed by the raw values.
 */
#include "runtime/longint_list.h"

#include <algorithm>

namespace rt {

int32_t T1LongintList::AddIfAbsent(int32_t value) {
  const int32_t at = IndexOf(value);
  // An existing value is not added twice; its first index is returned instead.
  return at >= 0 ? at : Add(value);
}

bool T1LongintList::Put(int32_t index, int32_t value) {
  if (!InRange(index)) return false;
  items_[static_cast<size_t>(index)] = value;
  return true;
}

bool T1LongintList::Insert(int32_t index, int32_t value) {
  // An index equal to the count is accepted and appends.
  if (index < 0 || static_cast<size_t>(index) > items_.size()) return false;
  items_.insert(items_.begin() + index, value);
  return true;
}

bool T1LongintList::Delete(int32_t index) {
  if (!InRange(index)) return false;
  items_.erase(items_.begin() + index);
  return true;
}

int32_t T1LongintList::IndexOf(int32_t value) const {
  const auto it = std::find(items_.begin(), items_.end(), value);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void T1LongintList::Sort() { std::sort(items_.begin(), items_.end()); }

bool T1LongintList::SaveToStream(platform::Stream& s) const {
  if (!s.WriteValue(Count())) return false;
  return items_.empty() || s.WriteExact(items_.data(), items_.size() * sizeof(int32_t));
}

bool T1LongintList::LoadFromStream(platform::Stream& s) {
  int32_t n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  // Checked before allocating: n = 1000 needs 4000 bytes. The product is taken in 64 bits so a
  // large count cannot overflow.
  if (static_cast<int64_t>(n) * 4 > s.Remaining()) return false;
  std::vector<int32_t> values(static_cast<size_t>(n));
  if (n > 0 && !s.ReadExact(values.data(), values.size() * sizeof(int32_t))) return false;
  // The list is replaced only after a complete read, so it is left unchanged on any failure.
  items_ = std::move(values);
  return true;
}

}  // namespace rt
