// The standard grid headings of a list type, for callers that have a list
// type and no list (the settings file's heading sections): the headings of
// the column table of the list class that has that type.
#pragma once
#include <cstdint>

#include "runtime/grid_headings.h"
#include "runtime/list_columns.h"

namespace cv {

// The column table of the list class of a list type; a row number and a word
// for types without columns of their own.
const rt::TColumnTable& StandardColumnsOfListType(uint8_t list_type);
rt::TGridHeaderList StandardHeadingsOf(uint8_t list_type, uint8_t options = 0);

}  // namespace cv
