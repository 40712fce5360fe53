// The buffer processor's link to a holder, written once for every holder
// that reads texts: the holder's file changes and text settings, its text
// format flag, the report context of the current step and the entity list.
// The holder gives its own language (GetLCID), as holders differ in it.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "engine/texts/buffer_processor.h"
#include "engine/texts/html_utils.h"

namespace cv {

class TCorvantisholder;

class THolderBufferLink : public TBufferHolderLink {
 public:
  // `holder` is the object this link is part of; it is only used after both
  // are built.
  explicit THolderBufferLink(TCorvantisholder* holder) : holder_(*holder) {}
  T1ChosenFileAlteredFields& FileChanges() override;
  bool GetUsingUnicode() const override { return using_unicode_; }
  void SetUsingUnicode(bool value) override { using_unicode_ = value; }
  const keelbox::TTextsett_rec32& TextSettings() const override;
  const TTextPrepSettings& PrepSettings() const override;
  void ConvertOptionsAnswered(uint8_t options) override;
  // Also made the process's report context.
  void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) override;
  // "caption (routine)".
  std::u16string CurrentBugReportText() const override;
  TEntityRecList& EntityList() override;
  // Counted in the holder's notes.
  void HeaderCut() override;

 protected:
  bool using_unicode_ = false;

 private:
  TCorvantisholder& holder_;
  std::u16string bug_caption_, bug_routine_;
  std::unique_ptr<TEntityRecList> entities_;
};

}  // namespace cv
