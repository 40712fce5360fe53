// Column headings of a result list's grid.
//
// Each list has a standard set of headings (its "official" columns), made
// from its column table (runtime/list_columns.h); lists may add extra
// columns after them. Column numbers are true columns: the place of the
// column in the standard set, whatever the display order.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

// Kind of a column's content.
enum THeadingKind : uint8_t {
  hkNumber = 0,           // an integer or real shown as a number
  hkText = 1,             // text
  hkRelativeEntropy = 2,  // a relative-entropy column (word lists)
  hkSet = 3,              // a set (category) column
  hkPercent = 4,          // a percentage or per-million column
};

struct TGridHeading {
  std::u16string caption;
  int32_t true_col = 0;
  THeadingKind kind = hkNumber;
  bool visible = true;
  int32_t width = 60;       // pixels
  uint8_t output_case = 0;  // 0 as written, 3 capitals
};

class TGridHeaderList {
 public:
  TGridHeaderList() = default;
  TGridHeaderList(std::vector<TGridHeading> items, uint8_t list_type, uint8_t options);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The heading of a true column; an empty heading for unknown columns.
  TGridHeading GetDatum(int32_t true_col) const;
  void Add(const TGridHeading& h) {
    in_place_ = in_place_ && h.true_col == Count();
    items_.push_back(h);
  }
  void Clear() {
    items_.clear();
    in_place_ = true;
  }
  uint8_t ListType() const { return list_type_; }
  bool IsASetColumn(int32_t true_col) const { return GetDatum(true_col).kind == hkSet; }
  // A fixed heading list keeps its widths and visibility as they are.
  bool Fixed() const { return fixed_; }
  void SetFixed(bool on) { fixed_ = on; }
  // Sets a heading of a true column; false when there is none.
  bool PutDatum(const TGridHeading& h);
  // Output case of every heading (3: capitals).
  void SetOutputCase(uint8_t output_case);
  // The options byte the headings were made with (timeline lists use it).
  uint8_t Options() const { return options_; }

 private:
  // The index of the first heading of a true column; -1 when there is none.
  int32_t IndexOf(int32_t true_col) const;
  std::vector<TGridHeading> items_;
  // Every heading sits at the index of its true column (as lists make them),
  // so that a wide list finds a column's heading without a search.
  bool in_place_ = true;
  uint8_t list_type_ = 0;
  uint8_t options_ = 0;
  bool fixed_ = false;
};

// Pixels (at 96 per inch) of a width in print units: centimetres when the
// unit of measurement is 0 (metric), inches otherwise.
int32_t PixelWidth(double print_units, uint8_t unit_of_measurement);

}  // namespace rt
CV_RT_END
