/*
 * Keeps the engine's single progress record and sends each change either to a tool window's status
 * bar or, through the shared settings block and a posted window code, to the shell. Every public
 * report updates the fields in fparams and then calls ReportProgress. ReportProgress yields, skips
 * hidden objects, hands errors to the log and the error hook, and otherwise picks the status bar
 * or the shell. The global object is registered with the runtime through its ListFace and found
 * again by casting back from it. Smaller helpers post window codes, keep the bug record, switch
 * logging on from settings and read list-load switches.
 */
#include "engine/cvm/progress.h"

#include <cstring>

#include "platform/files.h"
#include "platform/message_sink.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// Status-bar panels and styles.
constexpr int kPanelPercentText = 0;
constexpr int kPanelShortMessage = 1;
constexpr int kPanelOverall = 2;
constexpr int kPanelThisText = 3;
constexpr int kPanelInformation = 10;
// Styles passed to SetPanelStyle: a panel drawn as a progress bar, or as plain text when the bar
// is not in use.
constexpr int kStyleProgressBar = 8;
constexpr int kStyleText = 12;

// The current tool number, which PackedToolCode puts into bits 16-23 of the posted code.
int32_t ToolByte() { return rt::current_tool_var(); }

// Only records the request with the platform; nothing here changes focus directly.
void BringApplicationToFront() { platform::RecordHostRequest("bring application to front"); }

}  // namespace

// ---- TProgressClass ----
TProgressClass::TProgressClass() { std::memset(&fparams, 0, sizeof fparams); }

// Unregisters only when the runtime still points at this object's face, so destroying a local
// object leaves the registered global one alone.
TProgressClass::~TProgressClass() {
  if (rt::ListProgress() == &list_face_) rt::SetListProgress(nullptr);
}

TProgressClass* TProgressClass::FromListProgress(rt::TListProgress* p) {
  // Null when nothing is registered or when the registered progress is some other TListProgress,
  // so global_progress is null in both cases.
  auto* face = dynamic_cast<ListFace*>(p);
  return face ? face->owner_ : nullptr;
}

// Fields hold 201 characters; at most 200 are copied and the rest is zero-filled, so the last slot
// always ends the string. A 300-character text keeps its first 200. A shorter text leaves no
// leftovers from an earlier, longer one.
void TProgressClass::CopyMessage(char16_t (&field)[201], std::u16string_view text) {
  std::memset(field, 0, sizeof field);
  const size_t n = text.size() < kProgressMessageMax ? text.size() : kProgressMessageMax;
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

// Order matters: ShowWhere posts the show code first, then the bar styles are set, then the reset
// posts the clear-all code. At the shell that gives 6100 followed by 6112.
void TProgressClass::ClearAllAndShow(int32_t centre_x, int32_t centre_y, TShellOrTool where) {
  fAtShellOrTool = where;
  if (where == kAtShell) {
    const uint32_t wnd = GetProgressWnd();
    platform::RecordHostRequest("bring window " + std::to_string(wnd) + " to foreground");
  }
  ShowWhere(where);
  SetUsing_statusbar_progress_THIS(where == kAtTool);
  SetUsing_statusbar_progress_OVERALL(where == kAtTool);
  ResetProgressRecord(centre_x, centre_y);
}

// Zeroes every field, messages and percentages included, and keeps only the centre. A later
// ThisPercent(0) therefore equals the stored value and reports nothing.
void TProgressClass::ResetProgressRecord(int32_t centre_x, int32_t centre_y) {
  std::memset(&fparams, 0, sizeof fparams);
  fparams.centre_x = centre_x;
  fparams.centre_y = centre_y;
  ReportProgress(ProgressKind::ClearAll);
}

void TProgressClass::ClearBarsOnly() {
  ThisPercent(0);
  OverallPercent(0);
}

// Reports only on a change and returns whether it did. While hidden the record is still updated
// and true is returned, but nothing is shown.
bool TProgressClass::ThisPercent(int32_t value) {
  if (value == fparams.this_text_percent) return false;
  fparams.this_text_percent = value;
  ReportProgress(ProgressKind::ThisPercent);
  return true;
}

// The overall percentage is compared with its own stored value only, so an equal this-text value
// does not suppress it.
bool TProgressClass::OverallPercent(int32_t value) {
  if (value == fparams.overall_percent) return false;
  fparams.overall_percent = value;
  ReportProgress(ProgressKind::OverallPercent);
  return true;
}

void TProgressClass::ProgressShortMessage(std::u16string_view text) {
  CopyMessage(fparams.short_message, text);
  ReportProgress(ProgressKind::ShortMessage);
}

void TProgressClass::ProgressLongMessage(std::u16string_view text) {
  CopyMessage(fparams.long_message, text);
  ReportProgress(ProgressKind::LongMessage);
}

// The product is widened to 64 bits so large positions cannot overflow: 30,000,000 × 100 exceeds
// int32. Position 3 of 4 gives 75. When out_of is zero or negative, only the message is reported.
void TProgressClass::ProgressShortMessageOutOf(std::u16string_view text, int32_t position, int32_t out_of) {
  ProgressShortMessage(text);
  if (out_of > 0) ThisPercent(static_cast<int32_t>(static_cast<int64_t>(position) * 100 / out_of));
}

void TProgressClass::RunningWords(int32_t value) {
  fparams.running_words = value;
  ReportProgress(ProgressKind::RunningWords);
}

void TProgressClass::Memory() { ReportProgress(ProgressKind::Memory); }

// Clearing fHidden before reporting lets the Show report copy the whole record, including values
// set while hidden, into the block for the shell.
void TProgressClass::ShowWhere(TShellOrTool where) {
  fAtShellOrTool = where;
  fHidden = false;
  ReportProgress(ProgressKind::Show);
}

void TProgressClass::ShowTimeToGo() {
  fHidden = false;
  ReportProgress(ProgressKind::TimeToGo);
}

void TProgressClass::ShowError(std::u16string_view text) {
  CopyMessage(fparams.long_message, text);
  ReportProgress(ProgressKind::Error);
}

void TProgressClass::FatalError(std::u16string_view text) {
  CopyMessage(fparams.long_message, text);
  ReportProgress(ProgressKind::Fatal);
}

// The bars are switched off and zeroed before fHidden is set, so those last reports still go out.
// The hide code is posted to the shell directly, whichever place the progress was showing.
void TProgressClass::Hide() {
  SetUsing_statusbar_progress_THIS(false);
  SetUsing_statusbar_progress_OVERALL(false);
  ClearBarsOnly();
  PostCodeToShell(kCodeHideProgress);
  if (ProgressStatusBar) {
    ProgressStatusBar->ClearBar(kPanelThisText);
    ProgressStatusBar->ClearBar(kPanelOverall);
    ProgressStatusBar->SetPanelText(kPanelInformation, u"");
  }
  fHidden = true;
  BringApplicationToFront();
}

void TProgressClass::SetUsing_statusbar_progress_THIS(bool value) {
  fuse_statusbar_progress_THIS = value;
  if (ProgressStatusBar)
    ProgressStatusBar->SetPanelStyle(kPanelThisText, value ? kStyleProgressBar : kStyleText);
}

void TProgressClass::SetUsing_statusbar_progress_OVERALL(bool value) {
  fuse_statusbar_progress_OVERALL = value;
  if (ProgressStatusBar)
    ProgressStatusBar->SetPanelStyle(kPanelOverall, value ? kStyleProgressBar : kStyleText);
}

// Errors never show a dialog: the text goes to the log and the error hook;
// a fatal error stops the run so that it returns to its caller.
void TProgressClass::ReportError(ProgressKind kind) {
  // long_message is always zero-terminated by CopyMessage, so this copy stops at 200 characters at
  // most.
  const std::u16string text(fparams.long_message);
  const std::u16string line =
      rt::FormatText(kind == ProgressKind::Fatal ? rt::msg::kHalting : rt::msg::kError, {text});
  // A fatal error logs the formatted halting line; a plain error logs the error text, a colon and
  // the message.
  rt::AddToLogFile(kind == ProgressKind::Fatal ? line : std::u16string(rt::msg::kError) + u": " + text);
  // The hook receives the kind as a number: 11 for an error, 12 for a fatal error.
  rt::CallErrorMessageHook(static_cast<int>(kind), text);
  // The stop state is only raised to 3, never lowered, so a higher state already set is kept.
  if (kind == ProgressKind::Fatal && rt::global_panic_state() < 3) rt::set_global_panic_state(3);
}

// Only called by ReportProgress after it has checked that the status bar exists and has panels.
// Kinds without a case here (show, running words, memory, time to go) change nothing at the tool.
void TProgressClass::ReportToStatusBar(ProgressKind kind) {
  TProgressStatusBar& bar = *ProgressStatusBar;
  switch (kind) {
    case ProgressKind::ThisPercent:
      // When the bar is not in use, a value of 7 shows "7%" in panel 0; a value below 1 empties
      // panel 3 instead.
      if (fuse_statusbar_progress_THIS)
        bar.ShowBar(kPanelThisText, fparams.this_text_percent);
      else if (fparams.this_text_percent >= 1)
        bar.SetPanelText(kPanelPercentText,
                         platform::FromUtf8(std::to_string(fparams.this_text_percent)) + u"%");
      else
        bar.SetPanelText(kPanelThisText, u"");
      break;
    case ProgressKind::OverallPercent:
      // A positive overall value shows the bar even when the bar is not switched on; zero clears
      // it in that case.
      if (fuse_statusbar_progress_OVERALL || fparams.overall_percent > 0)
        bar.ShowBar(kPanelOverall, fparams.overall_percent);
      else
        bar.ClearBar(kPanelOverall);
      break;
    case ProgressKind::ShortMessage:
      bar.SetPanelText(kPanelShortMessage, std::u16string(fparams.short_message));
      break;
    case ProgressKind::LongMessage:
      bar.SetPanelText(kPanelInformation, std::u16string(fparams.long_message));
      break;
    case ProgressKind::ClearAll:
      bar.ShowBar(kPanelThisText, 0);
      bar.ShowBar(kPanelOverall, 0);
      bar.SetPanelText(kPanelInformation, u"");
      bar.SetPanelText(kPanelShortMessage, u"");
      break;
    default:
      break;
  }
}

// Yields before and after each report. Errors take priority over routing. Tool reports go to the
// status bar only when it exists and has panels; otherwise they fall back to the shell path.
void TProgressClass::ReportProgress(ProgressKind kind) {
  rt::MyYieldProcess();
  if (fHidden) {
    // Nothing is shown or posted while hidden; an error still reaches the log.
    if (kind == ProgressKind::Error || kind == ProgressKind::Fatal) ReportError(kind);
    return;
  }
  if (kind == ProgressKind::Error || kind == ProgressKind::Fatal) {
    ReportError(kind);
  } else if (fAtShellOrTool == kAtTool && ProgressStatusBar && ProgressStatusBar->PanelCount() > 0) {
    ReportToStatusBar(kind);
  } else {
    uint16_t code = 0;
    switch (kind) {
      case ProgressKind::ThisPercent:
        code = kCodeThisPercent;
        break;
      case ProgressKind::OverallPercent:
        code = kCodeOverallPercent;
        break;
      case ProgressKind::ShortMessage:
        code = kCodeShortMessage;
        break;
      case ProgressKind::LongMessage:
        code = kCodeLongMessage;
        break;
      case ProgressKind::Show:
        code = kCodeShowProgress;
        break;
      case ProgressKind::RunningWords:
        code = kCodeRunningWords;
        break;
      case ProgressKind::Memory:
        code = kCodeMemory;
        break;
      case ProgressKind::ClearAll:
        code = kCodeClearAllAndShow;
        break;
      case ProgressKind::TimeToGo:
        code = kCodeTimeToGo;
        break;
      default:
        break;
    }
    // The record is written to the block before the code is posted, so the shell finds the new
    // values when the code arrives. Kinds without a code still refresh the block but post nothing.
    SetProgressParams(&fparams);
    if (code != 0) PostCodeToShell(code);
  }
  rt::MyYieldProcess();
}

// ---- the one progress object ----
TProgressClass* global_progress() { return TProgressClass::FromListProgress(rt::ListProgress()); }

// Returns the already-registered object instead of making a second one.
TProgressClass* CreateGlobalProgress() {
  if (TProgressClass* p = global_progress()) return p;
  auto* p = new TProgressClass();
  rt::SetListProgress(&p->AsListProgress());
  return p;
}

// Deleting null does nothing. Otherwise the destructor removes the registration, so
// global_progress becomes null.
void FreeGlobalProgress() { delete global_progress(); }

// Unlike Hide, this leaves the bars, styles and record untouched. It saves where the progress was
// so that RestoreProgress can show it in the same place.
bool HideProgressTemporarily() {
  TProgressClass* p = global_progress();
  if (!p) return false;
  PostCodeToShell(kCodeHideProgress);
  rt::set_global_progress_was_at(p->AtShellOrTool());
  p->SetHidden(true);
  BringApplicationToFront();
  return true;
}

bool RestoreProgress() {
  TProgressClass* p = global_progress();
  if (!p) return false;
  // Showing again reports Show from the kept record, so changes made while hidden reach the block.
  p->ShowWhere(rt::global_progress_was_at());
  BringApplicationToFront();
  return true;
}

// ---- codes to windows ----
uint32_t PackedToolCode(uint16_t code) { return code | (static_cast<uint32_t>(ToolByte() & 0xFF) << 16); }

void PostShellNotice() {
  platform::PostWindowMessage(GetShellWnd(), kMsgShellNotice, static_cast<uint32_t>(ToolByte()),
                              static_cast<int32_t>(rt::global_own_HWnd()));
}

// Posts nothing without an own window or a shell window, or when the two are the same window. The
// notice always comes before the code.
bool PostCodeToShell(uint16_t code) {
  const uint32_t own = rt::global_own_HWnd();
  if (own == 0) return false;
  const uint32_t shell = GetShellWnd();
  if (shell == 0 || shell == own) return false;
  PostShellNotice();
  platform::PostWindowMessage(shell, kMsgCode, PackedToolCode(code), static_cast<int32_t>(own));
  return true;
}

// Without an own window there is nowhere to post: false, nothing posted.
bool PostCodeToOwnWindow(uint16_t code) {
  const uint32_t own = rt::global_own_HWnd();
  if (own == 0) return false;
  platform::PostWindowMessage(own, kMsgCode, PackedToolCode(code), static_cast<int32_t>(own));
  return true;
}

// The log line is written before anything changes. The shell tool never unsets itself, but the own
// window is zeroed in every case.
void UnsetOwnWindow() {
  const uint8_t tool = rt::current_tool_var();
  if (rt::global_keeping_log())
    rt::AddToLogFile(
        rt::FormatText(u"unset %s main window and quit corvan_minimal", {rt::GetShortToolFilename(tool)}));
  const uint32_t own = rt::global_own_HWnd();
  if (own != 0 && tool != rt::kShellTool) UnSetWnd(tool, own);
  rt::set_global_own_HWnd(0);
}

// ---- report context, logging, list options ----
void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) {
  // The log line has the form "caption: routine", written only while logging is on.
  if (rt::global_keeping_log()) rt::AddToLogFile(rt::FormatText(u"%s: %s", {caption, routine}));
  rt::set_global_bug_rec({std::u16string(caption), std::u16string(routine)});
}

std::u16string CurrentBugReportText() {
  const rt::TBugRec rec = rt::global_bug_rec();
  return rt::FormatText(rt::msg::kBugReport, {rec.caption, rec.routine});
}

// Logging needs the switch, a non-empty name and an existing file; this never creates the file.
void SetupLoggingFromSettings() {
  const std::u16string name = platform::U16FromPtr(GetTheLogFilename());
  rt::SetLogFilename(name);
  rt::SetLoggingSwitch(GetLogging() != 0 && !name.empty() && platform::FileExists(platform::ToUtf8(name)));
}

bool LemmaMatchStopRelLoadOption(uint8_t tool, uint8_t list_kind) {
  switch (list_kind) {
    case 0:
      // The switch is the high byte: 0x0100 gives true and 0x00FF gives false.
      return (GetLemmaListSettings(tool) >> 8) != 0;
    case 1: {
      TMatchListSettings m;
      std::memset(&m, 0, sizeof m);
      GetMatchListSettings(tool, &m);
      return reinterpret_cast<const uint8_t*>(&m)[104] != 0;
    }
    case 2:
      // The switch is the top byte: 0x01000000 gives true and 0x00FFFFFF gives false.
      return (static_cast<uint32_t>(GetStopListSettings(tool)) >> 24) != 0;
    default:
      return false;
  }
}

}  // namespace cv
