#include "runtime/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/dialogs.h"
#include "platform/utf.h"

namespace rt {
namespace {

std::atomic<bool> g_switch{false};
std::mutex g_mutex;
std::u16string g_name;

std::string LogPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return platform::ToUtf8(g_name);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Dialog texts reach the log once the runtime is loaded.
const bool g_dialogs_logged = [] {
  platform::SetDialogLogger([](std::u16string_view text) { AddToLogFile(text); });
  return true;
}();

}  // namespace

void SetLoggingSwitch(bool on) { g_switch.store(on); }
bool LoggingSwitch() { return g_switch.load(); }

bool global_keeping_log() { return g_switch.load() && IsRegularFile(LogPath()); }

void SetLogFilename(std::u16string name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_name = std::move(name);
}

std::u16string GetLogFilename() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_name;
}

bool AddToLogFile(std::string_view utf8_line) {
  if (!g_switch.load()) return false;
  const std::string path = LogPath();
  if (path.empty()) return false;
  // O_NOFOLLOW and the regular-file check keep a planted link or device from
  // receiving the log; O_NONBLOCK keeps a planted named pipe from blocking the
  // open (it changes nothing for a regular file).
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    std::string line(utf8_line);
    line.push_back('\n');
    ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  close(fd);
  return ok;
}

bool AddToLogFile(std::u16string_view line) { return AddToLogFile(platform::ToUtf8(line)); }

}  // namespace rt
