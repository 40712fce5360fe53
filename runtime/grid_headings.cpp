/*
 * Looks up column headings by true column. It indexes directly when every heading sits at its own
 * true column, and searches the list otherwise. It also converts print widths to pixels.
 */
#include "runtime/grid_headings.h"

#include <cmath>

namespace rt {

TGridHeaderList::TGridHeaderList(std::vector<TGridHeading> items, uint8_t list_type, uint8_t options)
    : items_(std::move(items)), list_type_(list_type), options_(options) {
  // Stops at the first heading whose true column differs from its index. For example, true columns
  // 0, 1, 3 leave in_place_ false, so IndexOf has to search.
  for (int32_t i = 0; in_place_ && i < Count(); ++i) in_place_ = items_[static_cast<size_t>(i)].true_col == i;
}

int32_t TGridHeaderList::IndexOf(int32_t true_col) const {
  if (in_place_) return true_col >= 0 && true_col < Count() ? true_col : -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].true_col == true_col) return i;
  return -1;
}

TGridHeading TGridHeaderList::GetDatum(int32_t true_col) const {
  const int32_t i = IndexOf(true_col);
  if (i >= 0) return items_[static_cast<size_t>(i)];
  // An unknown column gets a default heading of kind text that carries the true column asked for.
  TGridHeading none;
  none.true_col = true_col;
  none.kind = hkText;
  return none;
}

// The heading replaced keeps its true column, so the headings stay in place.
bool TGridHeaderList::PutDatum(const TGridHeading& h) {
  const int32_t i = IndexOf(h.true_col);
  if (i < 0) return false;
  items_[static_cast<size_t>(i)] = h;
  return true;
}

void TGridHeaderList::SetOutputCase(uint8_t output_case) {
  for (auto& h : items_) h.output_case = output_case;
}

int32_t PixelWidth(double print_units, uint8_t unit_of_measurement) {
  constexpr double kPixelsPerInch = 96;
  // For example, 2.54 cm is 1 inch, which is 96 pixels; std::lround rounds halves away from zero.
  const double inches = unit_of_measurement == 0 ? print_units / 2.54 : print_units;
  return static_cast<int32_t>(std::lround(inches * kPixelsPerInch));
}

}  // namespace rt
