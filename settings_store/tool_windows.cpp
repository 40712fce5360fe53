// Tool windows: per-tool window handles and open-window counts, and the
// notices posted to the shell window when a tool window opens or closes.
#include <cstddef>

#include "platform/message_sink.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

using keelbox::ReadAt;
using keelbox::SetIfDifferent;
using keelbox::TKeelboxBlock;

namespace {

constexpr size_t Off(size_t field) { return field; }
#define OFF(field) Off(offsetof(TKeelboxBlock, field))

// Two notice ids above WM_USER: one is posted when a tool window opens, the other when it closes.
constexpr uint32_t kNewToolWindow = platform::WM_USER + 611;
constexpr uint32_t kToolWindowClosed = platform::WM_USER + 612;

}  // namespace

KB_EXPORT void SetNewWnd(uint8_t tool, uint32_t window) {
  // The shell window handle comes from the block; 0 means there is none, and then nothing is
  // posted.
  const uint32_t shell = ReadAt<uint32_t>(OFF(shell_wnd));
  // A zero window or the shell tool itself posts no open notice.
  if (window == 0 || tool == rt::kShellTool || shell == 0) return;
  // Only the tool's low seven bits are sent, so 0x85 goes as 5; the handle is passed as a signed
  // 32-bit value.
  platform::PostWindowMessage(shell, kNewToolWindow, tool & 0x7F, static_cast<int32_t>(window));
}

KB_EXPORT void UnSetWnd(uint8_t tool, uint32_t window) {
  const uint32_t shell = ReadAt<uint32_t>(OFF(shell_wnd));
  if (shell == 0) return;
  // Unlike in SetNewWnd, a zero window or the shell tool is still posted.
  platform::PostWindowMessage(shell, kToolWindowClosed, tool & 0x7F, static_cast<int32_t>(window));
}

#define KB_PER_TOOL(GetName, SetName, T, field)                                               \
  KB_EXPORT T GetName(uint8_t tool) {                                                         \
    return tool < keelbox::kTools ? ReadAt<T>(OFF(field) + sizeof(T) * tool) : T{0};          \
  }                                                                                           \
  KB_EXPORT bool SetName(uint8_t tool, T value) {                                             \
    return tool < keelbox::kTools && SetIfDifferent<T>(OFF(field) + sizeof(T) * tool, value); \
  }

// Each expansion reads or writes one element of a per-tool array at field + sizeof(T) * tool, so
// tool 3 of tools_open is at +12. An out-of-range tool reads as 0, and its set returns false
// without writing.
KB_PER_TOOL(GetToolsOpen, SetToolsOpen, int32_t, tools_open)
KB_PER_TOOL(GetActiveMainToolWindow, SetActiveMainToolWindow, uint32_t, active_main_tool_window)
KB_PER_TOOL(GetActiveChildToolWindow, SetActiveChildToolWindow, uint32_t, active_child_tool_window)
