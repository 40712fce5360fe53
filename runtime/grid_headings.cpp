#include "runtime/grid_headings.h"

#include <cmath>

namespace rt {

TGridHeading TGridHeaderList::GetDatum(int32_t true_col) const {
  for (const auto& h : items_)
    if (h.true_col == true_col) return h;
  TGridHeading none;
  none.true_col = true_col;
  none.kind = hkText;
  return none;
}

bool TGridHeaderList::PutDatum(const TGridHeading& h) {
  for (auto& old : items_) {
    if (old.true_col == h.true_col) {
      old = h;
      return true;
    }
  }
  return false;
}

void TGridHeaderList::SetOutputCase(uint8_t output_case) {
  for (auto& h : items_) h.output_case = output_case;
}

int32_t PixelWidth(double print_units, uint8_t unit_of_measurement) {
  constexpr double kPixelsPerInch = 96;
  const double inches = unit_of_measurement == 0 ? print_units / 2.54 : print_units;
  return static_cast<int32_t>(std::lround(inches * kPixelsPerInch));
}

}  // namespace rt
