// A row of a list counted from the concordance lines (clusters, patterns).
// Its texts are kept in the lines' form: Unicode, or 8-bit in the holder's
// code page; a row outside such a list keeps Unicode.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/list_bases.h"

namespace cv {

class TLinesListRow : public rt::TCVBaseListObject {
 public:
  using rt::TCVBaseListObject::TCVBaseListObject;

 protected:
  bool Unicode() const;
  uint32_t CodePage() const;
  // `value` as the row keeps it: an 8-bit row only what its code page holds.
  std::u16string Kept(const std::u16string& value) const;
};

}  // namespace cv
