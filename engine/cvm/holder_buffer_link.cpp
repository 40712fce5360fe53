/*
 * Implements the buffer processor's link by forwarding to the owning holder's settings and notes,
 * keeping only the report context and the entity list itself.
 */
#include "engine/cvm/holder_buffer_link.h"

#include "engine/cvm/work_derived.h"
#include "runtime/engine_run_state.h"

namespace cv {

T1ChosenFileAlteredFields& THolderBufferLink::FileChanges() { return holder_.Notes().filechanges; }

const keelbox::TTextsett_rec32& THolderBufferLink::TextSettings() const {
  // Cast to const so the read-only Settings is used.
  return static_cast<const TCorvantisholder&>(holder_).Settings().ftextsettings;
}

const TTextPrepSettings& THolderBufferLink::PrepSettings() const {
  return static_cast<const TCorvantisholder&>(holder_).Settings().text_prep;
}

void THolderBufferLink::ConvertOptionsAnswered(uint8_t options) {
  holder_.Settings().text_prep.convert_options = options;
}

void THolderBufferLink::SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) {
  bug_caption_ = caption;
  bug_routine_ = routine;
  // Stored first so the global record is built from the link's own copies of the texts.
  rt::set_global_bug_rec(rt::TBugRec{bug_caption_, bug_routine_});
}

std::u16string THolderBufferLink::CurrentBugReportText() const {
  return bug_caption_ + u" (" + bug_routine_ + u")";
}

void THolderBufferLink::HeaderCut() { ++holder_.Notes().header_cuts; }

TEntityRecList& THolderBufferLink::EntityList() {
  // Made on first use and kept for the link's lifetime.
  if (!entities_) entities_ = CreateDefaultEntityList();
  return *entities_;
}

}  // namespace cv
