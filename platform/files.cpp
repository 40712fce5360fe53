#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <set>

#include "platform/code_pages.h"
#include "platform/env.h"
#include "platform/utf.h"

namespace platform {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kDateTimeZeroDays = DaysFromCivil(1899, 12, 30);

int RetryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int64_t n = CurrentEnv().Write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads until `size` bytes or the end of the file; the count read, -1 on error.
ssize_t ReadUpTo(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string FolderOf(const std::string& path) {
  const std::string dir = ExtractFileDir(path);
  return dir.empty() ? std::string(".") : dir;
}

// What a save asks between its tries of a temporary file another save holds
// (see SetSaveWait). Never destroyed: a save may run during static
// destruction.
struct SaveWaitState {
  std::mutex mutex;
  SaveWait wait;
};

SaveWaitState& SaveWaitHeld() {
  static SaveWaitState* const state = new SaveWaitState;
  return *state;
}

SaveWait CurrentSaveWait() {
  SaveWaitState& st = SaveWaitHeld();
  const std::lock_guard<std::mutex> hold(st.mutex);
  return st.wait;
}

// Locks `fd` alone, trying again while another save holds it: between tries
// the save wait is asked (and gives the save up when it answers true) and
// the pause grows from 1 to 10 ms. 0, or -1 with errno set.
int LockSaveTemp(int fd) {
  const SaveWait wait = CurrentSaveWait();
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return -1;
    if (wait && wait()) {
      errno = ECANCELED;
      return -1;
    }
    CurrentEnv().SleepFor(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
  return 0;
}

// Takes the temporary file of a save of `path` (see SaveTempNameFor): made
// or taken over, locked, emptied. Another save of the same target is waited
// for (LockSaveTemp); a name that changed hands meanwhile (renamed into
// place or removed by that save) is opened again. The descriptor, or -1.
int OpenSaveTemp(const std::string& path, std::string& temp_path) {
  temp_path = SaveTempNameFor(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = CurrentEnv().Open(temp_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    struct stat held, named;
    if (LockSaveTemp(fd) != 0 || ::fstat(fd, &held) != 0) {
      const int error = errno;
      CurrentEnv().Close(fd);
      errno = error;
      return -1;
    }
    if (::lstat(temp_path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && S_ISREG(held.st_mode)) {
      if (CurrentEnv().Truncate(fd, 0) != 0) {
        CurrentEnv().Close(fd);
        return -1;
      }
      return fd;
    }
    CurrentEnv().Close(fd);
  }
  errno = EBUSY;
  return -1;
}

bool CloseChecked(int fd) { return CurrentEnv().Close(fd) == 0 || errno == EINTR; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return CurrentEnv().RenameNoReplace(from.c_str(), to.c_str()) == 0;
}

double ToDateTime(const struct timespec& ts) {
  return UnixTimeToFileDateTime(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

char16_t Fold(char16_t c) { return static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)); }

// '*' and '?' matching over folded units, with backtracking to the last '*'.
bool Glob(std::u16string_view name, std::u16string_view mask) {
  size_t n = 0, m = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == u'?' || Fold(mask[m]) == Fold(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::u16string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

void SetSaveWait(SaveWait wait) {
  SaveWaitState& st = SaveWaitHeld();
  const std::lock_guard<std::mutex> hold(st.mutex);
  st.wait = std::move(wait);
}

double UnixTimeToFileDateTime(int64_t seconds, int32_t nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  const int64_t days = DaysFromCivil(tm.tm_year + int64_t{1900}, static_cast<unsigned>(tm.tm_mon + 1),
                                     static_cast<unsigned>(tm.tm_mday)) -
                       kDateTimeZeroDays;
  const double fraction = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + nanoseconds / 1e9) / 86400.0;
  // Before the zero day the whole part counts back and the fraction forward.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

bool FileDateTimeToUnixTime(double date_time, int64_t& seconds, int32_t& nanoseconds) {
  if (!std::isfinite(date_time) || std::fabs(date_time) > 3.0e6) return false;
  const double whole = std::trunc(date_time);
  // A double near today holds about a microsecond; finer digits are noise.
  int64_t day_ns = std::llround(std::fabs(date_time - whole) * 86400e6) * 1000;
  int64_t days = static_cast<int64_t>(whole);
  if (day_ns >= int64_t{86400} * 1000000000) {
    day_ns -= int64_t{86400} * 1000000000;
    days += date_time >= 0 ? 1 : -1;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + kDateTimeZeroDays, y, m, d);
  struct tm tm {};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  const int64_t day_seconds = day_ns / 1000000000;
  tm.tm_hour = static_cast<int>(day_seconds / 3600);
  tm.tm_min = static_cast<int>(day_seconds / 60 % 60);
  tm.tm_sec = static_cast<int>(day_seconds % 60);
  tm.tm_isdst = -1;
  errno = 0;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  seconds = static_cast<int64_t>(t);
  nanoseconds = static_cast<int32_t>(day_ns % 1000000000);
  return true;
}

bool GetFileInfo(const std::string& path, FileInfo& info) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  struct stat lst;
  info.is_symlink = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  info.is_directory = S_ISDIR(st.st_mode);
  info.size = info.is_directory ? 0 : static_cast<int64_t>(st.st_size);
  info.modified = ToDateTime(st.st_mtim);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWritableRegularFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file without any write permission is read-only, also for root.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NameTooLong(std::string_view path) {
  if (path.size() >= PATH_MAX) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool GetFileDateTime(const std::string& path, double& date_time) {
  FileInfo info;
  if (!GetFileInfo(path, info)) return false;
  date_time = info.modified;
  return true;
}

bool SetFileDateTime(const std::string& path, double date_time) {
  int64_t seconds;
  int32_t ns;
  if (path.empty() || !FileDateTimeToUnixTime(date_time, seconds, ns)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = ns;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  if (from.empty() || to.empty()) return false;
  const int in = RetryOpen(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  struct stat src;
  if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat dst;
  if (::stat(to.c_str(), &dst) == 0) {
    const bool same = dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
    if (same || fail_if_exists || S_ISDIR(dst.st_mode)) {
      ::close(in);
      return false;
    }
  }
  WholeFileSave save;
  if (!save.Begin(to)) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t n = ReadUpTo(in, buffer.data(), buffer.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = save.stream().WriteExact(buffer.data(), static_cast<size_t>(n));
  }
  ::close(in);
  if (ok) {
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    save.SetMode(src.st_mode & 07777);
    // The buffered bytes go first, so that no write follows the times.
    ok = save.stream().WriteOut() && ::futimens(save.stream().descriptor(), times) == 0;
  }
  return ok && save.Commit(!fail_if_exists);
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (from.empty() || to.empty()) return false;
  if (!replace) return RenameNoReplace(from, to);
  return CurrentEnv().Rename(from.c_str(), to.c_str()) == 0;
}

bool LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  if (CurrentEnv().Link(from.c_str(), to.c_str()) == 0) return true;
  // FAT and some network shares have no hard links; a protected file may not
  // get one from this user. A copy keeps the same bytes.
  if (errno != EPERM && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS) return false;
  return CopyFile(from, to, true);
}

bool CopyPermissions(const std::string& from, const std::string& to) {
  struct stat st;
  return !from.empty() && !to.empty() && ::stat(from.c_str(), &st) == 0 &&
         ::chmod(to.c_str(), st.st_mode & 07777) == 0;
}

bool DeleteFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return CurrentEnv().Unlink(path.c_str()) == 0;
}

bool DiscardFile(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // The descriptor keeps the file, so the removal only takes its name; the
  // last close, which frees its data, is the worker's. A name that cannot
  // be opened so is removed all the same.
  const int held = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const bool removed = CurrentEnv().Unlink(path.c_str()) == 0;
  CloseLater(held);
  return removed;
}

bool RemoveFolder(const std::string& path) {
  return !path.empty() && CurrentEnv().RemoveFolder(path.c_str()) == 0;
}

bool ForceDirectories(const std::string& path, std::vector<std::string>* made) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::vector<std::string> made_here;
  bool ok = true;
  size_t pos = 0;
  while (ok && pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty() || part == "." || part == "..") continue;
    if (CurrentEnv().MakeFolder(part.c_str(), 0777) == 0)
      made_here.push_back(part);
    else if (errno != EEXIST)
      ok = false;
  }
  ok = ok && DirectoryExists(path);
  if (!ok) {
    // Nothing half-made is left: the folders made here go again.
    RemoveMadeFolders(made_here);
    return false;
  }
  if (made) made->insert(made->end(), made_here.begin(), made_here.end());
  return true;
}

void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto f = made.rbegin(); f != made.rend(); ++f) CurrentEnv().RemoveFolder(f->c_str());
}

bool ReadWholeFile(const std::string& path, std::string& bytes, uint64_t max_size) {
  const int fd = RetryOpen(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    return false;
  }
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  ssize_t n = ReadUpTo(fd, data.data(), data.size());
  bool ok = n >= 0;
  if (ok) data.resize(static_cast<size_t>(n));
  // A file that grew since it was measured: take the rest, within the limit.
  char more[65536];
  while (ok && static_cast<size_t>(n) == static_cast<size_t>(st.st_size)) {
    const ssize_t extra = ReadUpTo(fd, more, sizeof(more));
    if (extra < 0) ok = false;
    if (extra <= 0) break;
    if (data.size() + static_cast<uint64_t>(extra) > max_size)
      ok = false;
    else
      data.append(more, static_cast<size_t>(extra));
  }
  ::close(fd);
  if (ok) bytes = std::move(data);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t max_size) {
  std::string data;
  if (!ReadWholeFile(path, data, max_size)) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& head) {
  const int fd = RetryOpen(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::vector<uint8_t> data(std::min<uint64_t>(max_bytes, S_ISREG(st.st_mode) ? st.st_size : max_bytes));
  const ssize_t n = ReadUpTo(fd, data.data(), data.size());
  ::close(fd);
  if (n < 0) return false;
  data.resize(static_cast<size_t>(n));
  head = std::move(data);
  return true;
}

bool ReadTextFile(const std::string& path, uint32_t code_page, std::u16string& text) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  size_t bom = 0;
  const uint32_t named = BomCodePage(bytes, &bom);
  std::u16string out;
  const Conversion c = Decode(std::string_view(bytes).substr(bom), named != 0 ? named : code_page, out);
  if (!c.ok) return false;
  text = std::move(out);
  return true;
}

namespace {

constexpr size_t kLongestFileName = 255;

// 16 hex digits of the FNV-1a hash of a name.
std::string NameHash(std::string_view name) {
  uint64_t h = 14695981039346656037ULL;
  for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace

std::string SaveTempNameFor(const std::string& path) {
  const std::string name = ExtractFileName(path);
  std::string temp = "." + name + std::string(kSaveTempTag);
  // Too long for a name: the target's name is hashed.
  if (temp.size() > kLongestFileName) temp = std::string(kSaveTempHashedStart) + NameHash(name) + "~";
  return JoinPath(FolderOf(path), temp);
}

std::string HiddenNameFor(std::string_view name, std::string_view tag, size_t extra) {
  std::string hidden = "." + std::string(name) + std::string(tag);
  if (hidden.size() + extra > kLongestFileName) hidden = "." + NameHash(name) + std::string(tag);
  return hidden;
}

bool SaveTargetOf(const std::string& path, std::string& target) {
  // As many links as the system itself follows in one path.
  constexpr int kMostLinks = 40;
  std::string at = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Not a link: the file itself, or a name still free (a dangling link
      // names it), or one the save then fails to write with the reason.
      target = std::move(at);
      return true;
    }
    std::string named(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(at.c_str(), named.data(), named.size())) >= static_cast<ssize_t>(named.size()))
      named.resize(named.size() * 2);
    if (n <= 0) return false;
    named.resize(static_cast<size_t>(n));
    at = named.front() == '/' ? named : JoinPath(FolderOf(at), named);
  }
  errno = ELOOP;
  return false;
}

bool WholeFileSave::Begin(const std::string& path) {
  Abandon();
  if (path.empty() || path.back() == '/') return false;
  // Saved through a link to the file it names, so that the link and that
  // file stay one; the temporary file is made beside that file.
  std::string target;
  if (!SaveTargetOf(path, target) || DirectoryExists(target)) return false;
  std::string temp;
  const int fd = OpenSaveTemp(target, temp);
  if (fd < 0) return false;
  target_ = std::move(target);
  temp_ = std::move(temp);
  stream_ = FileStream::Adopt(fd);
  mode_ = -1;
  return true;
}

bool WholeFileSave::Commit(bool replace) {
  if (!stream_) return false;
  const int fd = stream_->descriptor();
  struct stat existing;
  bool ok = true;
  if (mode_ >= 0)
    ok = ::fchmod(fd, static_cast<mode_t>(mode_)) == 0;
  else if (::stat(target_.c_str(), &existing) == 0)
    ok = !S_ISDIR(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) == 0;
  // A stop asked while the disk is waited for gives the save up: the run
  // that makes it replaces no file then.
  ok = ok && stream_->Flush(stop_ends_flush_);
  // Renamed while the lock is held, so that a waiting save of the same
  // target sees the name change hands.
  ok = ok &&
       (replace ? CurrentEnv().Rename(temp_.c_str(), target_.c_str()) == 0 : RenameNoReplace(temp_, target_));
  if (!ok) {
    Abandon();
    return false;
  }
  const bool closed = stream_->Close();
  stream_.reset();
  temp_.clear();
  return closed;
}

void WholeFileSave::Abandon() {
  if (!stream_) return;
  // Removed while still locked: a waiting save opens the name afresh. Its
  // data goes with the last close, which waits for the pages still going to
  // the disk; that close is the worker's, so a stopped save returns at once.
  CurrentEnv().Unlink(temp_.c_str());
  CloseLater(stream_->Release());
  stream_.reset();
  temp_.clear();
}

bool SaveFileWhole(const std::string& path, const std::function<bool(Stream&)>& write, bool a_stop_ends_it) {
  WholeFileSave save;
  if (!save.Begin(path)) return false;
  save.SetStopEndsFlush(a_stop_ends_it);
  return write(save.stream()) && save.Commit();
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, bool a_stop_ends_it) {
  return SaveFileWhole(
      path, [&](Stream& out) { return out.WriteExact(data, size); }, a_stop_ends_it);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool AppendToExistingFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  // O_NOFOLLOW and the regular-file check keep a planted link or device from
  // receiving the bytes; O_NONBLOCK keeps a planted named pipe from blocking
  // the open (it changes nothing for a regular file).
  const int fd = RetryOpen(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, bytes.data(), bytes.size());
  return CloseChecked(fd) && ok;
}

std::vector<std::u16string> SplitMasks(std::u16string_view masks) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= masks.size()) {
    size_t end = masks.find(u';', start);
    if (end == std::u16string_view::npos) end = masks.size();
    std::u16string_view part = masks.substr(start, end - start);
    while (!part.empty() && (part.front() == u' ' || part.front() == u'\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == u' ' || part.back() == u'\t')) part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*.*") return true;
  if (mask.size() > 1 && mask.back() == u'.' && mask != u"..") {
    if (name.find(u'.') != std::u16string_view::npos) return false;
    mask.remove_suffix(1);
  }
  return Glob(name, mask);
}

bool MatchesAnyMask(std::u16string_view name, const std::vector<std::u16string>& masks) {
  if (masks.empty()) return true;
  for (const auto& mask : masks)
    if (MatchesMask(name, mask)) return true;
  return false;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const int dfd = ::dirfd(dir);
  std::vector<FolderEntry> found;
  while (true) {
    errno = 0;
    const struct dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;  // gone, or a dangling link
    struct stat lst;
    FolderEntry entry;
    entry.name = name;
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.is_symlink = ::fstatat(dfd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
    entry.size = entry.is_directory ? 0 : static_cast<int64_t>(st.st_size);
    entry.modified = ToDateTime(st.st_mtim);
    found.push_back(std::move(entry));
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  if (!ok) return false;
  std::sort(found.begin(), found.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  entries = std::move(found);
  return true;
}

bool ListFolder(const std::string& folder, std::u16string_view masks, bool with_folders,
                std::vector<FolderEntry>& entries) {
  std::vector<FolderEntry> all;
  if (!ListFolder(folder, all)) return false;
  const std::vector<std::u16string> mask_list = SplitMasks(masks);
  entries.clear();
  for (auto& e : all) {
    if (e.is_directory ? with_folders : MatchesAnyMask(FromUtf8(e.name), mask_list))
      entries.push_back(std::move(e));
  }
  return true;
}

void WalkFolderTree(const std::string& root, bool recurse, const FolderVisitor& visit,
                    const std::function<bool(const std::string&)>& enter, const std::function<bool()>& stop) {
  std::set<std::pair<uint64_t, uint64_t>> entered;  // device, inode
  std::vector<std::string> pending{root.empty() ? std::string(".") : root};
  while (!pending.empty()) {
    if (stop && stop()) return;
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!entered.emplace(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)).second) continue;
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, entries)) continue;
    if (!visit(folder, entries)) return;
    if (!recurse) continue;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    // Pushed last to first, so that they are walked in name order.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (!e->is_directory || e->is_symlink) continue;
      std::string path = prefix + e->name;
      if (enter && !enter(path)) continue;
      pending.push_back(std::move(path));
    }
  }
}

int64_t FreeDiskSpace(const std::string& path) {
  struct statvfs vfs;
  if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

std::string SafeComponent(std::string_view name) {
  // Through UTF-16 and back, so that malformed UTF-8 becomes U+FFFD.
  std::u16string text = FromUtf8(name);
  for (char16_t& c : text) {
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
        c == u'"' || c == u'<' || c == u'>' || c == u'|')
      c = u'_';
  }
  size_t begin = 0;
  while (begin < text.size() && text[begin] == u' ') ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'.')) --end;
  std::string out = ToUtf8(std::u16string_view(text).substr(begin, end - begin));
  if (out.size() > 255) {
    size_t cut = 255;
    while (cut > 0 && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") out.assign(1, '_');
  return out;
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::string old = ExtractFileExt(path);
  return std::string(path.substr(0, path.size() - old.size())) + std::string(ext);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out.append(name);
  return out;
}

std::string CurrentFolder() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

}  // namespace platform
