/*
 * Maps true columns to table entries, picks the column a sort kind binds, builds the standard
 * headings, and supplies a plain table, a category order and a row-number cell.
 */
#include "runtime/list_columns.h"

#include "platform/lasting.h"
#include "runtime/list_bases.h"

namespace rt {

const TListColumn* TColumnTable::At(int32_t true_col) const {
  if (true_col < 0) return nullptr;
  if (true_col < Count()) return &columns_[static_cast<size_t>(true_col)];
  // Past the standard columns, k indexes the columns added past the headings: with 2 standard and
  // 2 past, true column 3 gives k = 1.
  if (const size_t k = static_cast<size_t>(true_col - Count()); k < past_.size()) return &past_[k];
  // All true columns beyond those share the one beyond column, so true columns 4 and 40 answer the
  // same entry.
  return has_beyond_ ? &beyond_ : nullptr;
}

const TListColumn* TColumnTable::OfSortKind(int32_t sort_kind, int32_t true_col) const {
  // A column binds only with that sort kind and a non-null order; otherwise the search ends null,
  // meaning main words.
  auto orders = [sort_kind](const TListColumn* c) { return c && c->sort_kind == sort_kind && c->order; };
  if (const TListColumn* c = At(true_col); orders(c)) return c;
  for (const TListColumn& c : columns_)
    if (orders(&c)) return &c;
  for (const TListColumn& c : past_)
    if (orders(&c)) return &c;
  if (has_beyond_ && orders(&beyond_)) return &beyond_;
  for (const TListColumn& c : other_sorts_)
    if (orders(&c)) return &c;
  return nullptr;
}

TGridHeaderList TColumnTable::Headings(uint8_t list_type, uint8_t options) const {
  std::vector<TGridHeading> headings;
  headings.reserve(columns_.size());
  int32_t col = 0;
  for (const TListColumn& c : columns_) {
    TGridHeading h;
    h.caption = c.caption;
    h.kind = c.kind;
    h.true_col = col++;
    h.width = c.kind == hkText ? 160 : 60;
    headings.push_back(std::move(h));
  }
  return TGridHeaderList(std::move(headings), list_type, options);
}

const TColumnTable& PlainColumns() {
  static const platform::Lasting<TColumnTable> table(TColumnTable{{u"N", hkNumber}, {u"Word", hkText}});
  return *table;
}

TColumnOrder CategoryOrder() {
  return [](const TCVBaseDataClass& list, int32_t, const TCVBaseListObject& a, const TCVBaseListObject& b) {
    return list.CompareCategories(a, b);
  };
}

TColumnNumber RowNumberCell() {
  return [](TCVBaseDataClass&, int32_t row, int32_t) {
    TNumberDisplayAndSinglesRec n;
    // Counted from 1: grid row 0 shows 1.
    n.value = n.shown = static_cast<float>(row + 1);
    return n;
  };
}

}  // namespace rt
