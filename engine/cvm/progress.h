// Progress of long computations and the small services of posting codes to
// the shell window and to the tool's own window.
//
// The single TProgressClass object routes each report either to a status bar
// inside a tool window or, through the shared settings block, to the shell:
// the whole 832-byte progress record is copied into the block, then the
// report's code is posted (WM_USER+228 with the tool and own window, then
// WM_USER+1 with the packed code). While the object is hidden nothing is
// reported. Errors never raise a dialog: they go to the log and to the
// runtime's error-message hook, and a fatal error stops the run (stop state
// 3) and returns to the caller instead of ending the process.
//
// Codes posted to the shell: 6100 show, 6101 memory, 6102 time to go, 6104
// this-text percentage, 6105 overall percentage, 6106 long message, 6107
// hide, 6108 running words, 6112 clear all and show, 6113 short message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/list_bases.h"
#include "settings_store/keelbox_block.h"

namespace cv {

using TShellOrTool = uint8_t;  // 0 the shell's progress window, 1 the tool's status bar
constexpr TShellOrTool kAtShell = 0;
constexpr TShellOrTool kAtTool = 1;

constexpr uint32_t kMsgShellNotice = 1024 + 228;  // WM_USER+228
constexpr uint32_t kMsgCode = 1024 + 1;           // WM_USER+1
constexpr uint16_t kCodeShowProgress = 6100;
constexpr uint16_t kCodeMemory = 6101;
constexpr uint16_t kCodeTimeToGo = 6102;
constexpr uint16_t kCodeThisPercent = 6104;
constexpr uint16_t kCodeOverallPercent = 6105;
constexpr uint16_t kCodeLongMessage = 6106;
constexpr uint16_t kCodeHideProgress = 6107;
constexpr uint16_t kCodeRunningWords = 6108;
constexpr uint16_t kCodeClearAllAndShow = 6112;
constexpr uint16_t kCodeShortMessage = 6113;
constexpr uint16_t kCodeChosenTextsSaved = 561;
constexpr uint16_t kCodeScriptProgress = 5640;
constexpr size_t kProgressMessageMax = 200;

enum class ProgressKind : uint8_t {
  ThisPercent = 0,
  OverallPercent = 1,
  ShortMessage = 2,
  LongMessage = 3,
  Show = 4,
  RunningWords = 5,
  Unused6 = 6,
  Memory = 7,
  ClearAll = 8,
  Unused9 = 9,
  TimeToGo = 10,
  Error = 11,
  Fatal = 12,
};

// A status bar inside a tool window. Panels: 0 percentage text, 1 short
// message, 2 overall bar, 3 this-text bar, 10 information (long message).
class TProgressStatusBar {
 public:
  virtual ~TProgressStatusBar() = default;
  virtual int PanelCount() const { return 0; }
  virtual void ShowBar(int panel, int32_t percent) { (void)panel, (void)percent; }
  virtual void ClearBar(int panel) { (void)panel; }
  virtual void SetPanelText(int panel, const std::u16string& text) { (void)panel, (void)text; }
  virtual void SetPanelStyle(int panel, int style) { (void)panel, (void)style; }
};

class TProgressClass {
 public:
  TProgressClass();
  ~TProgressClass();
  TProgressClass(const TProgressClass&) = delete;
  TProgressClass& operator=(const TProgressClass&) = delete;

  void ClearAllAndShow(int32_t centre_x, int32_t centre_y, TShellOrTool where);
  void ClearBarsOnly();
  bool ThisPercent(int32_t value);
  bool OverallPercent(int32_t value);
  void ProgressShortMessage(std::u16string_view text);
  void ProgressLongMessage(std::u16string_view text);
  void ProgressShortMessageOutOf(std::u16string_view text, int32_t position, int32_t out_of);
  void RunningWords(int32_t value);
  void Memory();
  void ShowWhere(TShellOrTool where);
  void ShowTimeToGo();
  void ShowError(std::u16string_view text);
  void FatalError(std::u16string_view text);
  void Hide();
  void SetProgressStatusBar(TProgressStatusBar* bar) { ProgressStatusBar = bar; }

  bool Using_statusbar_progress_THIS() const { return fuse_statusbar_progress_THIS; }
  bool Using_statusbar_progress_OVERALL() const { return fuse_statusbar_progress_OVERALL; }
  void SetUsing_statusbar_progress_THIS(bool value);
  void SetUsing_statusbar_progress_OVERALL(bool value);

  const keelbox::tProgressParams& Params() const { return fparams; }

  bool Hidden() const { return fHidden; }
  void SetHidden(bool hidden) { fHidden = hidden; }
  TShellOrTool AtShellOrTool() const { return fAtShellOrTool; }
  void SetAtShellOrTool(TShellOrTool where) { fAtShellOrTool = where; }

  // The face the result lists report through (registered with the runtime).
  rt::TListProgress& AsListProgress() { return list_face_; }
  static TProgressClass* FromListProgress(rt::TListProgress* p);

 private:
  void ReportProgress(ProgressKind kind);
  void ReportToStatusBar(ProgressKind kind);
  void ReportError(ProgressKind kind);
  void ResetProgressRecord(int32_t centre_x, int32_t centre_y);
  static void CopyMessage(char16_t (&field)[201], std::u16string_view text);

  bool fuse_statusbar_progress_THIS = false;
  bool fuse_statusbar_progress_OVERALL = false;
  keelbox::tProgressParams fparams{};
  TProgressStatusBar* ProgressStatusBar = nullptr;  // not owned
  bool fHidden = false;
  TShellOrTool fAtShellOrTool = kAtShell;

  class ListFace : public rt::TListProgress {
   public:
    explicit ListFace(TProgressClass* owner) : owner_(owner) {}
    void ThisPercent(int32_t percent) override { owner_->ThisPercent(percent); }
    void ProgressShortMessage(const std::u16string& text) override { owner_->ProgressShortMessage(text); }
    bool Hidden() const override { return owner_->Hidden(); }
    bool AtShellOrTool() const override { return owner_->AtShellOrTool() == kAtShell; }
    void SetAtShellOrTool(bool at_shell) override { owner_->SetAtShellOrTool(at_shell ? kAtShell : kAtTool); }
    void ClearAllAndShow(int32_t x, int32_t y, bool at_shell) override {
      owner_->ClearAllAndShow(x, y, at_shell ? kAtShell : kAtTool);
    }
    TProgressClass* owner_;
  };
  ListFace list_face_{this};
};

// The one progress object of the engine (registered with the runtime), or
// null. CreateGlobalProgress makes it when there is none; FreeGlobalProgress
// unregisters and frees it.
TProgressClass* global_progress();
TProgressClass* CreateGlobalProgress();
void FreeGlobalProgress();

bool HideProgressTemporarily();
bool RestoreProgress();

// wParam of WM_USER+1: the code in bits 0-15, the current tool in 16-23.
uint32_t PackedToolCode(uint16_t code);
void PostShellNotice();
bool PostCodeToShell(uint16_t code);
// False, posting nothing, while the own window is 0.
bool PostCodeToOwnWindow(uint16_t code);
void UnsetOwnWindow();

void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine);
std::u16string CurrentBugReportText();
void SetupLoggingFromSettings();
// List kind 0 lemma, 1 match, 2 stop; any other kind false.
bool LemmaMatchStopRelLoadOption(uint8_t tool, uint8_t list_kind);

}  // namespace cv
