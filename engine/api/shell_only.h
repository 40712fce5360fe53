// The shell's lists of open tool windows: one list per tool, the front-most
// window first. Each change tells the settings store how many windows of the
// tool are open.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/process_state.h"

namespace cv {

class TToolWindowHolder {
 public:
  TToolWindowHolder(uint32_t window, bool is_empty) : aHwnd(window), EmptyOfData(is_empty) {}
  // Command 703 tells the window that the colour style changed; any other is
  // posted as WM_USER+1 with the command and the shell's tool number.
  void TellACommand(uint16_t command) const;
  void TellStyleChanged() const;

  uint32_t aHwnd;
  bool EmptyOfData;
};

class TToolWindowList {
 public:
  explicit TToolWindowList(uint8_t tool) : ttype(tool) {}
  ~TToolWindowList();

  void AddAWindow(uint32_t window);
  void Delete(int index);
  void Clear();
  void SetEmptiness(uint32_t window, bool is_empty);
  void Activate(uint32_t window);
  uint32_t GetAnEmptyWindow() const;
  uint32_t ActiveWindow() const;
  int IndexOfAWindow(uint32_t window) const;
  void TellAllToolWindows(uint16_t command) const;
  int Count() const { return static_cast<int>(holders_.size()); }
  // True once this list has told the store a count of its tool.
  bool registered() const { return registered_; }

  uint8_t ttype;

 private:
  void ReportCount();
  std::vector<TToolWindowHolder> holders_;
  bool registered_ = false;
};

// The 18 lists of the shell, list i for tool i.
struct TToolWindowLists {
  std::array<std::unique_ptr<TToolWindowList>, rt::kToolCount> lists;
  void CreateToolWindowLists();
  // Frees the lists. The open-window count of a tool goes to 0 only when this
  // process registered windows of it: counts of tool processes running
  // elsewhere are left alone.
  void FreeToolWindowLists();
};

}  // namespace cv
