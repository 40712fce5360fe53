// T1LongintList: a growable list of int32 values.
//
// Stream form (SaveToStream / LoadFromStream): an int32 little-endian count,
// then that many int32 little-endian values. Loading checks the count
// against what remains in the stream before allocating; a negative count,
// a count larger than the stream holds or a short read gives false and
// leaves the list as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rt_visibility.h"
#include "platform/stream.h"

CV_RT_BEGIN
namespace rt {

class T1LongintList {
 public:
  T1LongintList() = default;
  explicit T1LongintList(std::vector<int32_t> values) : items_(std::move(values)) {}

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Index of the new value.
  int32_t Add(int32_t value) {
    items_.push_back(value);
    return Count() - 1;
  }
  // Adds the value unless it is there already; its index either way.
  int32_t AddIfAbsent(int32_t value);
  // The value at `index`; 0 for an index outside the list.
  int32_t Get(int32_t index) const { return InRange(index) ? items_[static_cast<size_t>(index)] : 0; }
  // Sets the value at `index`; false for an index outside the list.
  bool Put(int32_t index, int32_t value);
  // Inserts before `index` (0..Count); false otherwise.
  bool Insert(int32_t index, int32_t value);
  // Removes the value at `index`; false for an index outside the list.
  bool Delete(int32_t index);
  // First index of the value, -1 when absent.
  int32_t IndexOf(int32_t value) const;
  bool Contains(int32_t value) const { return IndexOf(value) >= 0; }
  int32_t First() const { return Get(0); }
  int32_t Last() const { return Get(Count() - 1); }
  void Clear() { items_.clear(); }
  void Sort();
  void Assign(const T1LongintList& other) { items_ = other.items_; }

  bool SaveToStream(platform::Stream& s) const;
  bool LoadFromStream(platform::Stream& s);

  const std::vector<int32_t>& items() const { return items_; }
  std::vector<int32_t>& items() { return items_; }

 private:
  bool InRange(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }
  std::vector<int32_t> items_;
};

}  // namespace rt
CV_RT_END
