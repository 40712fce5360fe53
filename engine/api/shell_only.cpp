/*
 * Keeps one list of open tool windows per tool, front-most first, and sends commands to them.
 * Adding, deleting or clearing windows, and marking one empty, all go through ReportCount, which
 * tells the settings store the tool's window count and marks the list as registered.
 * FreeToolWindowLists later resets only the counts of registered lists. A command reaches a window
 * through its holder, which skips null handles and the shell's own window. The style-changed
 * command is sent as its own message, carrying the current colour style instead of the tool
 * number.
 */
#include "engine/api/shell_only.h"

#include <algorithm>

#include "platform/message_sink.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

constexpr uint16_t kStyleChangedCommand = 703;
constexpr uint32_t kShellTool = 16;

// The command fills the low 16 bits and the shell's tool number 16 the high ones; for example,
// command 5 packs to 0x100005.
uint32_t PackedCommand(uint16_t command) { return command | (kShellTool << 16); }

}  // namespace

void TToolWindowHolder::TellACommand(uint16_t command) const {
  if (command == kStyleChangedCommand) {
    TellStyleChanged();
    return;
  }
  // A handle of 0 and the shell's own window are never posted to, so the shell never messages
  // itself.
  if (aHwnd != 0 && aHwnd != rt::global_own_HWnd())
    platform::PostWindowMessage(aHwnd, platform::WM_USER + 1, PackedCommand(command), 16);
}

void TToolWindowHolder::TellStyleChanged() const {
  if (aHwnd != 0 && aHwnd != rt::global_own_HWnd())
    platform::PostWindowMessage(aHwnd, platform::WM_USER + 232, PackedCommand(kStyleChangedCommand),
                                static_cast<int32_t>(GetCurrentTMSStyle()));
}

TToolWindowList::~TToolWindowList() = default;

void TToolWindowList::ReportCount() {
  // Set before the count is told, so that FreeToolWindowLists later sets this tool's count back to
  // 0.
  registered_ = true;
  SetToolsOpen(ttype, Count());
}

void TToolWindowList::AddAWindow(uint32_t window) {
  if (IndexOfAWindow(window) >= 0) return;
  // A new window goes to the front and becomes the active one, and it starts as not empty; a
  // window already listed keeps its place.
  holders_.insert(holders_.begin(), TToolWindowHolder(window, false));
  ReportCount();
}

void TToolWindowList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  holders_.erase(holders_.begin() + index);
  ReportCount();
}

void TToolWindowList::Clear() {
  holders_.clear();
  ReportCount();
}

void TToolWindowList::SetEmptiness(uint32_t window, bool is_empty) {
  // The count is told even when the window is not listed, which also marks the list as registered.
  ReportCount();
  const int i = IndexOfAWindow(window);
  if (i >= 0) holders_[static_cast<size_t>(i)].EmptyOfData = is_empty;
}

void TToolWindowList::Activate(uint32_t window) {
  const int i = IndexOfAWindow(window);
  // The rotate moves window i to the front and shifts those before it back by one: A,B,C with C
  // activated becomes C,A,B. Index 0 is already in front, and an unknown window (-1) changes
  // nothing.
  if (i > 0) std::rotate(holders_.begin(), holders_.begin() + i, holders_.begin() + i + 1);
}

uint32_t TToolWindowList::GetAnEmptyWindow() const {
  // The first empty window in front-to-back order; 0 when none is empty.
  for (const auto& h : holders_)
    if (h.EmptyOfData) return h.aHwnd;
  return 0;
}

uint32_t TToolWindowList::ActiveWindow() const { return holders_.empty() ? 0 : holders_.front().aHwnd; }

int TToolWindowList::IndexOfAWindow(uint32_t window) const {
  for (size_t i = 0; i < holders_.size(); ++i)
    if (holders_[i].aHwnd == window) return static_cast<int>(i);
  return -1;
}

void TToolWindowList::TellAllToolWindows(uint16_t command) const {
  for (const auto& h : holders_)
    if (h.aHwnd != 0) h.TellACommand(command);
}

void TToolWindowLists::CreateToolWindowLists() {
  for (uint8_t t = 0; t < rt::kToolCount; ++t) lists[t] = std::make_unique<TToolWindowList>(t);
}

void TToolWindowLists::FreeToolWindowLists() {
  for (uint8_t t = 0; t < rt::kToolCount; ++t) {
    // Only a list that told the store a count zeroes it, so a tool this process never opened keeps
    // the count set elsewhere.
    if (lists[t] && lists[t]->registered()) SetToolsOpen(t, 0);
    lists[t].reset();
  }
}

}  // namespace cv
