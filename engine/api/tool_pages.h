// The pages of one tool window (grids, memos, rich-edit pages with their
// result lists), as the tool programs keep them. The engine makes the one
// page list when it loads and frees it when it unloads; there are no window
// controls in this library, so a page's control is an opaque reference.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cv {

enum TTool_window_type : uint8_t { tw_mainscreen = 0, tw_grid = 1, tw_Memo = 2, tw_Richedit = 3 };

struct TOneToolWindowDataRec {
  uint8_t ListType = 0;
  uint8_t GridType = 0;
  uint8_t KindOfDisplay = 0;
  TTool_window_type datatype = tw_mainscreen;
  void* the_object = nullptr;  // the page's control, not owned
  void* CVList = nullptr;      // the page's result list, not owned
  int32_t page_index = 0;
};

struct TMenuFittingRec {
  uint8_t for_list = 0;
  uint8_t for_page = 0;
  uint8_t for_grid = 0;
};

class TOneToolWindowList {
 public:
  int Count() const { return static_cast<int>(pages_.size()); }
  void Add(const TOneToolWindowDataRec& page) { pages_.push_back(page); }
  const TOneToolWindowDataRec& Page(int i) const { return pages_[static_cast<size_t>(i)]; }
  void Clear();
  // The current page's control when it is a grid, else the first grid page's
  // from index 1 on; null when there is none.
  void* CurrentGrid() const;
  // Forgets the result list of page n (0 < n < count).
  void ClearBaseList(int n);
  // Makes the first page with that page index current; its kind, or
  // tw_mainscreen when there is none.
  TTool_window_type SetCurrentGridToTab(int32_t n);
  // Lines the tool is loading: clears the progress bars, shows the message as
  // the long progress message and yields to the host.
  void SetNLines(int32_t n, const std::u16string& message);
  void ShowDLLProgress(int32_t n);

  int32_t DLLN_Lines = 1;
  bool fHasData = false;
  std::u16string Last_actions;
  TMenuFittingRec last_menu_fit;
  std::vector<void*> SubPageLists;

 private:
  std::vector<TOneToolWindowDataRec> pages_;
  int current_ = -1;
};

}  // namespace cv
