#include "runtime/grid_headings.h"

#include <cmath>
#include <initializer_list>

#include "runtime/statistics.h"

namespace rt {
namespace {

struct Std {
  const char16_t* caption;
  THeadingKind kind;
};

// Standard headings of the list types that have their own; the other types
// get a row number and a word column.
std::vector<Std> StandardSet(uint8_t list_type) {
  switch (list_type) {
    case 0:   // word list
    case 23:  // index word list
      return {{u"N", hkNumber},          {u"Word", hkText},    {u"Freq.", hkNumber},
              {u"%", hkPercent},         {u"Texts", hkNumber}, {u"%", hkPercent},
              {u"Dispersion", hkNumber}, {u"Lemmas", hkText},  {u"Set", hkSet}};
    case 1:  // key words
      return {{u"N", hkNumber},         {u"Key word", hkText},    {u"Freq.", hkNumber},  {u"%", hkPercent},
              {u"Texts", hkNumber},     {u"RC. Freq.", hkNumber}, {u"RC. %", hkPercent}, {u"BIC", hkNumber},
              {u"Keyness", hkNumber},   {u"Log ratio", hkNumber}, {u"P", hkNumber},      {u"Lemmas", hkText},
              {u"Set", hkSet}};
    case 10:  // concordance
      return {{u"N", hkNumber},           {u"Concordance", hkText},   {u"Set", hkSet},
              {u"Tag", hkText},           {u"Word #", hkNumber},      {u"Sent. #", hkNumber},
              {u"Sent. Pos.", hkPercent}, {u"Para. #", hkNumber},     {u"Para. Pos.", hkPercent},
              {u"Head. #", hkNumber},     {u"Head. Pos.", hkPercent}, {u"Sect. #", hkNumber},
              {u"Sect. Pos.", hkPercent}, {u"File", hkText},          {u"Date", hkText},
              {u"%", hkPercent}};
    case 4:  // detailed consistency: one more column per word list after these
      return {{u"N", hkNumber},      {u"Word", hkText},   {u"Total", hkNumber},
              {u"Lists", hkNumber}, {u"Lemmas", hkNumber}, {u"Set", hkSet}};
    case 22:  // pairs of word lists of a detailed consistency
      return {{u"N", hkNumber},        {u"Word list", hkText}, {u"Rows", hkNumber}, {u"Word list", hkText},
              {u"Rows", hkNumber},     {u"Shared", hkNumber},  {u"Dice", hkNumber}, {u"Set", hkSet}};
    case 5: {  // collocates: then one column per span position
      std::vector<Std> v = {{u"N", hkNumber}, {u"Word", hkText}, {u"With", hkText}};
      for (int32_t k = 0; k < kRelationshipKinds; ++k) v.push_back({nullptr, hkNumber});
      v.insert(v.end(), {{u"Set", hkSet},
                         {u"Texts", hkNumber},
                         {u"Total", hkNumber},
                         {u"Total Left", hkNumber},
                         {u"Total Right", hkNumber}});
      return v;
    }
    case 13:  // concordance clusters
      return {{u"N", hkNumber},     {u"Cluster", hkText}, {u"Freq.", hkNumber},
              {u"Set", hkSet},      {u"Length", hkNumber}, {u"Related", hkText}};
    case 14:  // patterns: L5 .. L1, Centre, R1 .. R5
      return {{u"N", hkNumber},  {u"L5", hkText}, {u"L4", hkText}, {u"L3", hkText},
              {u"L2", hkText},   {u"L1", hkText}, {u"Centre", hkText}, {u"R1", hkText},
              {u"R2", hkText},   {u"R3", hkText}, {u"R4", hkText},     {u"R5", hkText}};
    case 11:  // key-word plots: then set columns
      return {{u"N", hkNumber},     {u"Key word", hkText}, {u"Dispersion", hkNumber}, {u"Keyness", hkNumber},
              {u"Links", hkNumber}, {u"Hits", hkNumber},   {u"Plot", hkText}};
    case 18:  // key-word links: then set columns
      return {{u"N", hkNumber},     {u"Word", hkText},          {u"Links", hkNumber},
              {u"Hits", hkNumber},  {u"Linked words", hkText}};
    case 24:  // key-word link clusters: then set columns
      return {{u"N", hkNumber}, {u"Cluster", hkText}, {u"Freq.", hkNumber}};
    case 2:  // key-word database
      return {{u"N", hkNumber},      {u"Word", hkText},          {u"Texts", hkNumber},
              {u"%", hkPercent},     {u"Freq.", hkNumber},       {u"Associates", hkNumber},
              {u"Associated", hkText}, {u"Set", hkSet}};
    case 15:  // associates of a key-word database word
      return {{u"N", hkNumber},  {u"Word", hkText},  {u"Strength", hkNumber},
              {u"Texts", hkNumber}, {u"%", hkPercent}, {u"Set", hkSet}};
    case 17:  // file names
      return {{u"N", hkNumber}, {u"File", hkText}, {u"Words", hkNumber}, {u"Date", hkText}};
    default:
      return {{u"N", hkNumber}, {u"Word", hkText}};
  }
}

}  // namespace

TGridHeading TGridHeaderList::GetDatum(int32_t true_col) const {
  for (const auto& h : items_)
    if (h.true_col == true_col) return h;
  TGridHeading none;
  none.true_col = true_col;
  none.kind = hkText;
  return none;
}

void TGridHeaderList::LoadStandardSet(uint8_t list_type) {
  items_.clear();
  list_type_ = list_type;
  int32_t col = 0;
  for (const auto& s : StandardSet(list_type)) {
    TGridHeading h;
    // Unnamed columns of the collocate list are its association values.
    h.caption = s.caption ? std::u16string(s.caption) : RelationshipAsString(col - 3);
    h.kind = s.kind;
    h.true_col = col++;
    h.width = s.kind == hkText ? 160 : 60;
    items_.push_back(h);
  }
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

TGridHeaderList TGridHeaderList::CopyOfBaseHeadings(uint8_t list_type, uint8_t options) {
  TGridHeaderList l;
  l.LoadStandardSet(list_type);
  l.options_ = options;
  return l;
}

int32_t OfficialStandardNOfHeaders(uint8_t list_type) {
  return static_cast<int32_t>(StandardSet(list_type).size());
}

int32_t PixelWidth(double print_units, uint8_t unit_of_measurement) {
  constexpr double kPixelsPerInch = 96;
  const double inches = unit_of_measurement == 0 ? print_units / 2.54 : print_units;
  return static_cast<int32_t>(std::lround(inches * kPixelsPerInch));
}

}  // namespace rt
