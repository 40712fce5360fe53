/*
 * Answers the documents and program folders from a caller's setting when one is stored, else from
 * the environment or /proc/self/exe. The settings live in one Folders object guarded by g_mutex.
 * The lock covers only the lookup of the stored value, so the fallback reads run unlocked and
 * nothing they find is stored.
 */
#include "platform/user_folders.h"

#include <unistd.h>

#include <mutex>

#include "platform/environment.h"
#include "platform/lasting.h"

namespace platform {
namespace {

constinit std::mutex g_mutex;
struct Folders {
  std::string documents;
  std::string program;
};
Folders& Set() {
  static Lasting<Folders> folders;
  return *folders;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Only absolute values count; a relative value reads as unset.
std::string Environment(const char* name) {
  std::string value = EnvironmentValue(name);
  return (!value.empty() && value[0] == '/') ? value : std::string();
}

}  // namespace

std::string UserDocumentsFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Set().documents.empty()) return Set().documents;
  }
  std::string folder = Environment("XDG_DOCUMENTS_DIR");
  if (folder.empty()) {
    folder = Environment("HOME");
    if (folder.empty()) return {};
    folder = WithoutTrailingSlash(folder) + "/Documents";
  }
  return WithoutTrailingSlash(folder);
}

void SetUserDocumentsFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Set().documents = folder.empty() ? folder : WithoutTrailingSlash(std::move(folder));
}

std::string SuiteDocumentsFolder() {
  const std::string documents = UserDocumentsFolder();
  // A documents folder of "/" becomes an empty prefix, so the result starts with a single slash.
  return documents.empty() ? documents : (documents == "/" ? "" : documents) + "/Corvantis";
}

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Set().program.empty()) return Set().program;
  }
  std::string path(4096, '\0');
  // readlink adds no terminator, so one byte is left spare and the string is cut to n. E.g.
  // /usr/bin/app gives /usr/bin, and /app gives /.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SetProgramFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Set().program = folder.empty() ? folder : WithoutTrailingSlash(std::move(folder));
}

}  // namespace platform
