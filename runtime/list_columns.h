// The column table of a result list: one place that says, for each true
// column, what it is called, what it holds, how two rows order on it and
// what its cell shows.
//
// A list builds its table once (a function-local static) and hands it to
// the list base with SetColumns in its constructor. The base then answers
// from it:
//   - the standard grid headings (caption and kind, in true-column order);
//   - the sort kind a pressed column asks for (HeaderColumnToSortNeeded);
//   - the order of two rows on a sort level (bound once by Set1Sort);
//   - byte keys for a sort that must move rows (word columns);
//   - the number of a number cell (NumericalData) and the text of a text
//     cell (DrawgridDataRec).
// Columns a list adds while it runs (one per word list, period or set) take
// the table's `beyond` column, when it has one.
//
// Every function gets the list it belongs to; the `Cast` helpers below turn
// it and the rows into the list's own types. Rows of a list are always of
// the list's row class, so the casts are static.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rt_visibility.h"
#include "runtime/grid_headings.h"

CV_RT_BEGIN
namespace rt {

class TCVBaseDataClass;
class TCVBaseListObject;
struct TNumberDisplayAndSinglesRec;

// Order of two rows on a column: < 0 when a comes first in an ascending
// sort, 0 when the column does not tell them apart.
using TColumnOrder = std::function<int(const TCVBaseDataClass& list, int32_t true_col,
                                       const TCVBaseListObject& a, const TCVBaseListObject& b)>;
// A byte key of a row that stands for the column's order (see TRowSortKey in
// list_bases.h); made by `sort_key` as a sort begins, or none (null).
using TRowKeyMaker = std::function<std::string(const TCVBaseListObject& row)>;
using TColumnKey = std::function<TRowKeyMaker(const TCVBaseDataClass& list, int32_t true_col)>;
// The cells of a column: a grid row (as the grid counts it) and the column.
using TColumnNumber =
    std::function<TNumberDisplayAndSinglesRec(TCVBaseDataClass& list, int32_t grid_row, int32_t true_col)>;
using TColumnText = std::function<std::u16string(TCVBaseDataClass& list, int32_t grid_row, int32_t true_col)>;

// The sort kind of a column that does not sort on anything of its own:
// pressing it sorts the main words.
inline constexpr int32_t kMainWordSort = 0;

struct TListColumn {
  TListColumn() = default;
  TListColumn(std::u16string caption_, THeadingKind kind_, int32_t sort_kind_ = kMainWordSort,
              TColumnOrder order_ = {}, TColumnKey sort_key_ = {}, TColumnNumber number_ = {},
              TColumnText text_ = {})
      : caption(std::move(caption_)),
        kind(kind_),
        sort_kind(sort_kind_),
        order(std::move(order_)),
        sort_key(std::move(sort_key_)),
        number(std::move(number_)),
        text(std::move(text_)) {}

  std::u16string caption;
  THeadingKind kind = hkNumber;
  int32_t sort_kind = kMainWordSort;
  TColumnOrder order;    // null: the main words
  TColumnKey sort_key;   // null: the order compares rows
  TColumnNumber number;  // number columns; null: the grid row's number in column 0, else nothing
  TColumnText text;      // text columns; null: the row's GetAWordAsString
};

class TColumnTable {
 public:
  TColumnTable() = default;
  TColumnTable(std::initializer_list<TListColumn> columns) : columns_(columns) {}

  // Appends the next true column.
  TColumnTable& Add(TListColumn c) {
    columns_.push_back(std::move(c));
    return *this;
  }
  // Appends a column past the standard ones: it has no standard heading (the
  // host names it) and takes the next true column after the standard columns
  // and those added before it.
  TColumnTable& AddPastHeadings(TListColumn c) {
    past_.push_back(std::move(c));
    return *this;
  }
  // The column every true column past the standard ones (and those added
  // past the headings) takes.
  TColumnTable& Beyond(TListColumn c) {
    beyond_ = std::move(c);
    has_beyond_ = true;
    return *this;
  }
  // Standard columns (the headings a new list starts with).
  int32_t Count() const { return static_cast<int32_t>(columns_.size()); }
  // The column of a true column: a standard one, one added past the
  // headings, the beyond column past them all, or null.
  const TListColumn* At(int32_t true_col) const;
  // The column whose order a sort kind binds: the column true_col when it
  // has that kind and an order, else the first such column; null when none
  // has (the level then compares main words).
  const TListColumn* OfSortKind(int32_t sort_kind, int32_t true_col) const;
  // The standard headings: one per standard column, text columns 160 pixels
  // wide and the others 60.
  TGridHeaderList Headings(uint8_t list_type, uint8_t options = 0) const;

 private:
  std::vector<TListColumn> columns_;
  std::vector<TListColumn> past_;
  TListColumn beyond_;
  bool has_beyond_ = false;
};

// The table of a list without columns of its own: a row number and a word.
const TColumnTable& PlainColumns();
// What most lists share: the order of set-column texts (case ignored), and
// the row-number cell (the grid row counted from 1).
TColumnOrder CategoryOrder();
TColumnNumber RowNumberCell();

// Typed forms of the column functions, for a list class L with rows R.
template <class L, class R, class F>
TColumnOrder RowOrder(F f) {
  return
      [f](const TCVBaseDataClass& list, int32_t col, const TCVBaseListObject& a, const TCVBaseListObject& b) {
        if constexpr (std::is_invocable_v<F, const L&, int32_t, const R&, const R&>)
          return f(static_cast<const L&>(list), col, static_cast<const R&>(a), static_cast<const R&>(b));
        else
          return f(static_cast<const L&>(list), static_cast<const R&>(a), static_cast<const R&>(b));
      };
}
template <class L, class F>
TColumnNumber NumberCell(F f) {
  return [f](TCVBaseDataClass& list, int32_t row, int32_t col) { return f(static_cast<L&>(list), row, col); };
}
template <class L, class F>
TColumnText TextCell(F f) {
  return [f](TCVBaseDataClass& list, int32_t row, int32_t col) { return f(static_cast<L&>(list), row, col); };
}

}  // namespace rt
CV_RT_END
