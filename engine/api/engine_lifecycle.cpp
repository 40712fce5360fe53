// Start-up and shutdown of the engine library, run when it is loaded and
// unloaded (dlopen and dlclose, or the process's start and end).
#include "engine/api/engine_lifecycle.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/api/api_state.h"
#include "engine/api/inifile_u.h"
#include "engine/cvm/progress.h"
#include "platform/environment.h"
#include "platform/lasting.h"
#include "platform/message_sink.h"
#include "platform/thread_ending.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

TApiState* g_state = nullptr;

void LogQuit(std::u16string_view line) {
  if (rt::global_keeping_log()) rt::AddToLogFile(line);
}

}  // namespace

TApiState* ApiState() { return g_state; }

uint8_t HostProgramTool() {
  if (const std::string env = platform::EnvironmentValue("CORVANTIS_TOOL"); !env.empty()) {
    char* end = nullptr;
    const long tool = std::strtol(env.c_str(), &end, 10);
    if (end != env.c_str() && *end == '\0' && tool >= 0 && tool < rt::kToolCount)
      return static_cast<uint8_t>(tool);
  }
  std::string name = program_invocation_short_name ? program_invocation_short_name : "";
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int t = 0; t < rt::kToolCount; ++t)
    if (platform::ToUtf8(rt::GetShortToolFilename(t)) == name) return static_cast<uint8_t>(t);
  return rt::current_tool_var();
}

void StartEngine() {
  if (g_state) return;
  // A library loaded again after an unload calls the host as before.
  rt::SetProcessEnding(false);
  g_state = new TApiState();
  TApiState& s = *g_state;
  // The texts framework: batch record, temporary folder, Wine test, entity list.
  StartTextsFramework(s.texts);
  s.font_lists.CreateOrFreeCharsetFontLists(true);
  CreateGridHeadingCopies(s.ini_unit);
  // The binding of the settings store.
  rt::set_current_tool_var(HostProgramTool());
  SetupKeelboxSharing();
  if (rt::current_tool_var() == rt::kShellTool && GetShellWnd() == 0) SetAllDefaults();
  rt::SetLogFilename(rt::GetLogFilename());
  rt::set_global_own_HWnd(0);
  CreateGlobalProgress();
  s.global_tool_pages = std::make_unique<TOneToolWindowList>();
  // A shell is running already: a second one would be asked to end. The
  // library never ends its host; the request is recorded and logged.
  if (const uint32_t shell = GetShellWnd(); shell != 0) {
    platform::RecordHostRequest("terminate: a shell window is already registered");
    if (rt::global_keeping_log()) rt::AddToLogFile(u"a shell window is already registered");
  }
  s.tool_windows.CreateToolWindowLists();
  s.global_API_rec = TAPI_rec{};
}

void StopEngine() {
  if (!g_state) return;
  // The state goes at the end also when a step throws, so that no export runs
  // on a half-freed engine.
  struct FreeState {
    ~FreeState() {
      delete g_state;
      g_state = nullptr;
    }
  } free_state;
  TApiState& s = *g_state;
  // Process detach: the holders, then the tag handlers and the current tool's texts.
  FreedWholeKeywordsHolder(s);
  FreedWholeWordlistHolder(s);
  FreedWholeConcordHolder(s);
  FreeTagHandlers(s);
  if (rt::current_tool_var() < rt::kToolCount) s.global_chosen_files[rt::current_tool_var()].reset();
  // The units finish in reverse order.
  FreeAllAPIObjects(s);
  s.global_current_file_details = TChosenFileDetailsFullRec();
  s.tempwide.clear();
  LogQuit(u"quit CV_Shell_Only, ");
  s.tool_windows.FreeToolWindowLists();
  FinishIniFileUnit(s.ini_unit);
  s.global_tool_pages.reset();
  s.font_lists.CreateOrFreeCharsetFontLists(false);
  FinishTextsFramework(s.texts);
  LogQuit(u"quit corvan_minimal_progress, ");
  FreeGlobalProgress();
  UnsetOwnWindow();
  LogQuit(u"quit TEXTBUF8");
}

namespace {

// Start-up runs under the export guard: a failure is logged and kept as the
// last error, what was made is freed again, and every export then answers its
// failure value.
__attribute__((constructor)) void EngineLoaded() {
  platform::ReadyForThreadEnding();
  if (!rt::GuardedExportVoid("engine start-up", StartEngine))
    rt::GuardedExportVoid("engine shutdown", StopEngine);
}
// How long the unload hook waits for a run still in progress on another
// thread to see its stop and return.
constexpr std::chrono::milliseconds kRunLeavesWithin{2000};

// From here on the engine calls nothing of the host's (its code may be gone
// with the host's runtime or a library it unloaded first), and a run in
// progress is asked to stop. A host thread still inside an export is given a
// bounded time to return; when it does not, the engine's state is left to the
// process's end instead of being freed under the run.
// This hook runs after exit has destroyed the statics of every library; what
// a run reads is therefore never such a static (platform::Lasting). The
// engine's lasting objects go last: the holders' destructors use them.
__attribute__((destructor)) void EngineUnloaded() {
  rt::SetProcessEnding(true);
  if (!rt::OtherThreadsLeftExports(kRunLeavesWithin)) {
    LogQuit(u"engine shutdown: a run on another thread is still in progress; its state is left in place");
    return;
  }
  rt::GuardedExportVoid("engine shutdown", StopEngine);
  platform::FreeLastingOf(&__dso_handle);
  // The process's end stays set: an export that another host thread calls
  // from here on answers its failure value untouched instead of running on
  // what was just freed. A library loaded again starts afresh.
}

}  // namespace

}  // namespace cv
