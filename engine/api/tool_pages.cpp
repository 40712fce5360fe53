/*
 * Keeps the pages of one tool window and which of them is current. SetCurrentGridToTab picks the
 * current page by its page index, and CurrentGrid reads that choice, falling back to a grid page
 * when the current page is no grid. Clear drops the pages and the selection together. SetNLines
 * records how many lines a tool is loading and shows a progress message before yielding to the
 * host.
 */
#include "engine/api/tool_pages.h"

#include <algorithm>

#include "engine/cvm/progress.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"

namespace cv {
namespace {

// The %s is filled with at most the first 100 units of the message.
constexpr std::u16string_view kLoading = u"loading %s";

}  // namespace

void TOneToolWindowList::Clear() {
  pages_.clear();
  SubPageLists.clear();
  current_ = -1;
}

void* TOneToolWindowList::CurrentGrid() const {
  if (current_ < 0) return nullptr;
  // current_ is either -1 or an index set by SetCurrentGridToTab; Clear resets it to -1 together
  // with the pages.
  if (pages_[static_cast<size_t>(current_)].datatype == tw_grid)
    return pages_[static_cast<size_t>(current_)].the_object;
  // The search starts at 1, so page 0 is never the fallback grid.
  for (size_t i = 1; i < pages_.size(); ++i)
    if (pages_[i].datatype == tw_grid && pages_[i].the_object) return pages_[i].the_object;
  return nullptr;
}

void TOneToolWindowList::ClearBaseList(int n) {
  // Page 0 and out-of-range numbers are ignored.
  if (n > 0 && n < Count()) pages_[static_cast<size_t>(n)].CVList = nullptr;
}

TTool_window_type TOneToolWindowList::SetCurrentGridToTab(int32_t n) {
  const auto it =
      std::find_if(pages_.begin(), pages_.end(), [n](const auto& p) { return p.page_index == n; });
  if (it == pages_.end()) {
    // An unknown tab clears the selection, so CurrentGrid then returns null.
    current_ = -1;
    return tw_mainscreen;
  }
  current_ = static_cast<int>(it - pages_.begin());
  return it->datatype;
}

void TOneToolWindowList::SetNLines(int32_t n, const std::u16string& message) {
  // A count of 0 or less is stored as 1.
  DLLN_Lines = std::max<int32_t>(n, 1);
  if (TProgressClass* progress = global_progress()) {
    progress->ClearBarsOnly();
    progress->ProgressLongMessage(rt::FormatText(kLoading, {std::u16string_view(message).substr(0, 100)}));
  }
  rt::MyYieldProcess();
}

// The count is ignored; the call only yields to the host.
void TOneToolWindowList::ShowDLLProgress(int32_t) { rt::MyYieldProcess(); }

}  // namespace cv
