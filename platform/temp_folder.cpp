/*
 * Picks $TMPDIR when it is absolute (else /tmp), trims trailing slashes, makes a per-user
 * subfolder with mode 0700, and returns it with a trailing '/', or empty on any failure.
 */
#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"

namespace platform {

std::string SystemTempFolder() {
  std::string root = EnvironmentValue("TMPDIR");
  if (root.empty() || root[0] != '/') root = "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string folder = root + "/corvantis-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat, so a symbolic link in the folder's place fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder + "/";
}

}  // namespace platform
