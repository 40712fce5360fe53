/*
 * Decides whether a row keeps Unicode and otherwise passes values through the holder's code page,
 * or the system's, so they keep only what that code page holds.
 */
#include "engine/concordance/lines_list_row.h"

#include "engine/cvm/work_base.h"
#include "platform/code_pages.h"
#include "runtime/process_state.h"

namespace cv {

bool TLinesListRow::Unicode() const {
  auto* l = dynamic_cast<TCVYoungerSister*>(list_);
  // A row outside a younger-sister list, or one with no elder sister, keeps Unicode.
  if (!l || !l->fElderSister) return true;
  return l->GetTextFormat() == rt::kTextFormatUnicode;
}

uint32_t TLinesListRow::CodePage() const { return holder_ ? holder_->CodePage() : rt::SystemCodePage(); }

std::u16string TLinesListRow::Kept(const std::u16string& value) const {
  if (Unicode()) return value;
  return platform::DecodeText(platform::EncodeText(value, CodePage()), CodePage());
}

}  // namespace cv
