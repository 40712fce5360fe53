#include "runtime/logging.h"

#include <atomic>
#include <mutex>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace rt {
namespace {

constinit std::atomic<bool> g_switch{false};

// The log's name is made on first use and never destroyed: other libraries
// log from their unload code, which can run after this library's static
// objects are gone.
struct LogName {
  std::mutex mutex;
  std::u16string name;
};

LogName& Name() {
  static LogName* const name = new LogName;
  return *name;
}

std::string LogPath() {
  LogName& n = Name();
  std::lock_guard<std::mutex> lock(n.mutex);
  return platform::ToUtf8(n.name);
}

// Dialog texts reach the log once the runtime is loaded.
const bool g_dialogs_logged = [] {
  platform::SetDialogLogger([](std::u16string_view text) { AddToLogFile(text); });
  return true;
}();

}  // namespace

void SetLoggingSwitch(bool on) { g_switch.store(on); }
bool LoggingSwitch() { return g_switch.load(); }

bool global_keeping_log() { return g_switch.load() && platform::IsRegularFile(LogPath()); }

void SetLogFilename(std::u16string name) {
  LogName& n = Name();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.name = std::move(name);
}

std::u16string GetLogFilename() {
  LogName& n = Name();
  std::lock_guard<std::mutex> lock(n.mutex);
  return n.name;
}

bool AddToLogFile(std::string_view utf8_line) {
  if (!g_switch.load()) return false;
  std::string line(utf8_line);
  line.push_back('\n');
  return platform::AppendToExistingFile(LogPath(), line);
}

bool AddToLogFile(std::u16string_view line) { return AddToLogFile(platform::ToUtf8(line)); }

}  // namespace rt
