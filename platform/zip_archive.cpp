/*
 * Wraps a libzip handle: Open turns the mode into libzip flags and keeps the path, and every other
 * method starts by checking that the handle is still open. Changes are only staged in libzip;
 * Close writes them and, only after a successful write, deletes the files that AddFolder queued
 * when moving. Extract and ExtractPrefix read through ReadUpTo in 64 KiB steps, so memory follows
 * the bytes that really arrive rather than any stated size. ZipArchiveCache keeps archives opened
 * for reading and, on each Get, compares the file's current stat against what it recorded.
 */
#include "platform/zip_archive.h"

#include <sys/stat.h>
#include <time.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/utf.h"

namespace platform {
namespace {

// The class holds libzip's handle as void*; this gives it back its type.
zip_t* Z(void* handle) { return static_cast<zip_t*>(handle); }

// Equal strings count as the same file. Otherwise both paths must stat and share device and inode,
// so a path that cannot be stat'ed never matches another.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Also false when the archive is closed, because the handle is then null; every method taking an
// index fails after Close.
bool ValidIndex(zip_t* za, int64_t index) {
  return za != nullptr && index >= 0 && index < zip_get_num_entries(za, 0);
}

// Incremented before zip_open, so failed opens are counted too. Relaxed order is enough for a
// counter that guards no other data.
std::atomic<uint64_t> g_open_count{0};

// Reads from an open entry until `out` holds `limit` bytes or the entry ends,
// growing `out` as the bytes come. False on a read error (damaged data, bad
// checksum at the end).
bool ReadUpTo(zip_file_t* file, uint64_t limit, std::vector<uint8_t>& out) {
  // Each read asks for at most 64 KiB, so `out` never grows by more than this beyond the bytes
  // that have really arrived.
  constexpr uint64_t kStep = 1 << 16;
  while (out.size() < limit) {
    const size_t have = out.size();
    // With limit 17 and nothing read yet, this asks for 17 bytes. With limit 2^31 it asks for
    // 65536.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kStep, limit - have));
    out.resize(have + want);
    const zip_int64_t n = zip_fread(file, out.data() + have, want);
    // Trims `out` back to the bytes actually read, dropping the unused tail of the step. A
    // negative result counts as none read.
    out.resize(have + static_cast<size_t>(std::max<zip_int64_t>(n, 0)));
    if (n < 0) return false;
    // A read of 0 means the entry has ended, which can happen before `limit` is reached.
    if (n == 0) break;
  }
  return true;
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& path, Mode mode) {
  // An empty path is refused before libzip or the open count is touched.
  if (path.empty()) return nullptr;
  int flags = 0;
  switch (mode) {
    case Mode::Read:
      flags = ZIP_RDONLY;
      break;
    case Mode::Create:
      // With ZIP_TRUNCATE libzip starts from an empty archive even when the file already holds
      // one. The file on disk changes only when Close writes.
      flags = ZIP_CREATE | ZIP_TRUNCATE;
      break;
    case Mode::Modify:
      // Without ZIP_TRUNCATE an existing archive is kept and changed; ZIP_CREATE lets a missing
      // file become a new archive.
      flags = ZIP_CREATE;
      break;
  }
  int error = 0;
  g_open_count.fetch_add(1, std::memory_order_relaxed);
  zip_t* za = zip_open(path.c_str(), flags, &error);
  if (za == nullptr) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<ZipArchive> archive(new ZipArchive(za));
  // Kept so AddFolder can leave out the archive's own file.
  archive->path_ = path;
  return archive;
}

ZipArchive::~ZipArchive() {
  if (handle_ != nullptr) Close();
}

bool ZipArchive::Close() {
  if (handle_ == nullptr) return false;
  zip_t* za = Z(handle_);
  // Cleared before zip_close, so the handle is never used again whatever the outcome, and the
  // destructor does not close twice.
  handle_ = nullptr;
  if (zip_close(za) == 0) {
    // Moved-in sources are deleted only now that the archive holding them is written; DeleteFile's
    // result is not checked.
    for (const auto& path : to_delete_) DeleteFile(path);
    to_delete_.clear();
    return true;
  }
  // zip_discard frees the handle that the failed zip_close left open, without writing. The queued
  // sources are dropped from the list, not deleted, so they remain on disk.
  zip_discard(za);
  to_delete_.clear();
  return false;
}

void ZipArchive::Discard() {
  if (handle_ == nullptr) return;
  zip_discard(Z(handle_));
  handle_ = nullptr;
  // Nothing was written, so no moved-in source may be deleted.
  to_delete_.clear();
}

std::string ZipArchive::Comment() const {
  if (handle_ == nullptr) return {};
  int length = 0;
  // ZIP_FL_ENC_RAW returns the stored bytes with no conversion; a null or empty comment gives an
  // empty string.
  const char* comment = zip_get_archive_comment(Z(handle_), &length, ZIP_FL_ENC_RAW);
  if (comment == nullptr || length <= 0) return {};
  return std::string(comment, static_cast<size_t>(length));
}

bool ZipArchive::SetComment(std::string_view comment) {
  // The length goes to libzip as 16 bits, so 65536 would wrap to 0; anything above 0xFFFF is
  // refused.
  if (handle_ == nullptr || comment.size() > 0xFFFF) return false;
  return zip_set_archive_comment(Z(handle_), comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
}

int64_t ZipArchive::EntryCount() const {
  if (handle_ == nullptr) return 0;
  const zip_int64_t n = zip_get_num_entries(Z(handle_), 0);
  // A negative answer from libzip is reported as no entries.
  return n < 0 ? 0 : n;
}

std::vector<std::string> ZipArchive::EntryNames(bool sorted) const {
  std::vector<std::string> names;
  const int64_t n = EntryCount();
  for (int64_t i = 0; i < n; ++i) {
    // ZIP_FL_ENC_GUESS converts names that are not marked UTF-8. An entry whose name comes back
    // null is left out, so the list can be shorter than EntryCount.
    const char* name = zip_get_name(Z(handle_), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name != nullptr) names.emplace_back(name);
  }
  if (sorted) std::sort(names.begin(), names.end());
  return names;
}

int64_t ZipArchive::FindEntry(const std::string& name, bool ignore_case) const {
  if (handle_ == nullptr || name.empty()) return -1;
  const zip_int64_t index = zip_name_locate(Z(handle_), name.c_str(), ignore_case ? ZIP_FL_NOCASE : 0);
  // Any negative answer from libzip becomes -1.
  return index < 0 ? -1 : index;
}

bool ZipArchive::EntryDetails(int64_t index, ZipEntryInfo& info) const {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) return false;
  if (!(st.valid & ZIP_STAT_NAME) || st.name == nullptr) return false;
  // Filled locally and moved in last, so `info` is untouched on every failure.
  ZipEntryInfo out;
  out.name = st.name;
  // A name ending in '/' marks a folder entry, e.g. "dir/".
  out.is_directory = !out.name.empty() && out.name.back() == '/';
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  // Fields libzip did not supply stay 0; for the time, 0 also tells ExtractToFolder that it is
  // unknown.
  out.modified = (st.valid & ZIP_STAT_MTIME) ? UnixTimeToFileDateTime(st.mtime) : 0;
  info = std::move(out);
  return true;
}

bool ZipArchive::Extract(int64_t index, uint64_t max_size, std::vector<uint8_t>& bytes) const {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return false;
  // Refused before the entry is opened, so a size over the cap costs no read.
  if (st.size > max_size) return false;
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return false;
  // The stated size is only believed as far as the bytes bear it out.
  std::vector<uint8_t> data;
  // At most 1 MiB is reserved. A stated size of 0x80000000 reserves 1048576 bytes; a stated 17
  // reserves 17.
  data.reserve(static_cast<size_t>(std::min<uint64_t>(st.size, 1 << 20)));
  // Fewer bytes than stated fail on the size compare; a read error fails in ReadUpTo.
  bool ok = ReadUpTo(file, st.size, data) && data.size() == st.size;
  // Reading on to the end makes libzip check the checksum; nothing may follow.
  if (ok) {
    uint8_t extra;
    // One more byte must not arrive; if it does, the entry holds more than its stated size.
    ok = zip_fread(file, &extra, 1) == 0;
  }
  // Closed on every path once opened; `bytes` is replaced only on success.
  zip_fclose(file);
  if (!ok) return false;
  bytes = std::move(data);
  return true;
}

bool ZipArchive::ExtractPrefix(int64_t index, size_t count, std::vector<uint8_t>& bytes) const {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return false;
  std::vector<uint8_t> data;
  // There is no size or checksum test here; only a read error fails.
  const bool ok = ReadUpTo(file, count, data);
  zip_fclose(file);
  if (!ok) return false;
  bytes = std::move(data);
  return true;
}

bool ZipArchive::ExtractToFolder(int64_t index, const std::string& folder, uint64_t max_size,
                                 std::string* written) const {
  ZipEntryInfo info;
  if (!EntryDetails(index, info)) return false;
  const std::string name = SafeEntryFileName(info.name);
  // A folder entry, or a name with an empty last part, yields an empty name and fails before
  // anything is read.
  if (name.empty()) return false;
  std::vector<uint8_t> bytes;
  // The whole entry is checked in memory before any file is written, so a size or checksum failure
  // leaves the folder unchanged.
  if (!Extract(index, max_size, bytes)) return false;
  const std::string path = JoinPath(folder, name);
  if (!WriteFileAtomically(path, bytes.data(), bytes.size())) return false;
  // The time is set only when it is known, and failing to set it does not fail the extraction.
  if (info.modified != 0) SetFileDateTime(path, info.modified);
  if (written != nullptr) *written = path;
  return true;
}

bool ZipArchive::AddFromMemory(const std::string& name, const void* data, size_t size, double modified) {
  zip_t* za = Z(handle_);
  if (za == nullptr || name.empty()) return false;
  // libzip reads the data when the archive is written, so it gets a copy
  // (which it frees).
  void* copy = nullptr;
  // An empty entry passes a null buffer with freep 0, so libzip has nothing to free.
  if (size > 0) {
    copy = std::malloc(size);
    if (copy == nullptr) return false;
    std::memcpy(copy, data, size);
  }
  // freep 1 hands the copy to libzip, which frees it with the source.
  zip_source_t* source = zip_source_buffer(za, copy, size, copy != nullptr ? 1 : 0);
  if (source == nullptr) {
    // No source took the copy, so it is still freed here.
    std::free(copy);
    return false;
  }
  const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // After a failed add the source still belongs to this code and must be freed.
    zip_source_free(source);
    return false;
  }
  // The current time is the default, and it is also used when `modified` cannot be converted.
  int64_t seconds = static_cast<int64_t>(time(nullptr));
  int32_t ns = 0;
  if (modified != 0 && !FileDateTimeToUnixTime(modified, seconds, ns))
    seconds = static_cast<int64_t>(time(nullptr));
  // The result is not checked; the entry has already been added.
  zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), static_cast<time_t>(seconds), 0);
  return true;
}

bool ZipArchive::AddFromFile(const std::string& name, const std::string& path) {
  zip_t* za = Z(handle_);
  // The file must exist now, but its content is read only when Close writes, so changes made
  // before Close go into the archive. Start 0 and length -1 take the whole file.
  if (za == nullptr || name.empty() || !FileExists(path)) return false;
  zip_source_t* source = zip_source_file(za, path.c_str(), 0, -1);
  if (source == nullptr) return false;
  if (zip_file_add(za, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    return false;
  }
  return true;
}

bool ZipArchive::DeleteEntry(int64_t index) {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  // The entry is only marked deleted; the archive on disk changes at Close.
  return zip_delete(za, static_cast<zip_uint64_t>(index)) == 0;
}

int64_t ZipArchive::AddFiles(const std::string& folder, std::u16string_view masks, bool recurse, bool move,
                             const std::function<void(const std::string&, uint64_t)>& on_added) {
  if (handle_ == nullptr) return -1;
  // The masks are split once here and shared by every level of the recursion.
  return AddFolder(folder, "", SplitMasks(masks), recurse, move, on_added);
}

int64_t ZipArchive::AddFolder(const std::string& folder, const std::string& prefix,
                              const std::vector<std::u16string>& masks, bool recurse, bool move,
                              const std::function<void(const std::string&, uint64_t)>& on_added) {
  std::vector<FolderEntry> entries;
  // Only the top folder can produce -1 for the caller; a subfolder's -1 is dropped by the `inner >
  // 0` test below.
  if (!ListFolder(folder, entries)) return -1;
  int64_t added = 0;
  for (const auto& e : entries) {
    const std::string path = JoinPath(folder, e.name);
    if (e.is_directory) {
      // Symbolic links to folders are not followed. Each level adds its folder name and '/' to the
      // prefix, so d.lst in sub becomes "sub/d.lst".
      if (recurse && !e.is_symlink) {
        const int64_t inner = AddFolder(path, prefix + e.name + "/", masks, recurse, move, on_added);
        if (inner > 0) added += inner;
      }
      continue;
    }
    // The masks are UTF-16, so the UTF-8 name is converted before matching. The archive's own file
    // is skipped even when its name matches.
    if (!MatchesAnyMask(FromUtf8(e.name), masks) || SameFile(path, path_)) continue;
    const std::string name = prefix + e.name;
    // A file that cannot be added is skipped silently: it is not counted, queued or reported.
    if (!AddFromFile(name, path)) continue;
    ++added;
    if (move) to_delete_.push_back(path);
    // The size reported is the one from the folder listing, not one read from the archive.
    if (on_added) on_added(name, static_cast<uint64_t>(e.size));
  }
  return added;
}

void ZipArchive::SetProgressHandler(std::function<void(double)> handler) {
  if (handle_ == nullptr) return;
  // An empty handler unregisters libzip's callback and drops the stored function.
  if (!handler) {
    progress_.reset();
    zip_register_progress_callback_with_state(Z(handle_), 0, nullptr, nullptr, nullptr);
    return;
  }
  // Kept on the heap, so the pointer given to libzip as state stays fixed while progress_ holds
  // it.
  progress_ = std::make_unique<std::function<void(double)>>(std::move(handler));
  // 0.01 asks libzip to report after steps of about 1%. The captureless lambda converts to a plain
  // function pointer and reaches the stored handler through the state pointer.
  zip_register_progress_callback_with_state(
      Z(handle_), 0.01,
      [](zip_t*, double done, void* state) { (*static_cast<std::function<void(double)>*>(state))(done); },
      nullptr, progress_.get());
}

uint64_t ZipArchive::OpenCount() { return g_open_count.load(std::memory_order_relaxed); }

ZipArchive* ZipArchiveCache::Get(const std::string& path) {
  struct stat now;
  // A path that cannot be stat'ed now gives null, even when an archive for it is kept.
  if (path.empty() || ::stat(path.c_str(), &now) != 0) return nullptr;
  // An mtime of 5 s and 7 ns gives 5000000007, so a change within the same second is still seen.
  const int64_t modified_ns = static_cast<int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].path != path) continue;
    // The entry is taken out in either case. It is pushed back at the end when the file still
    // matches, and is otherwise dropped and its archive destroyed.
    Kept k = std::move(kept_[i]);
    kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(i));
    if (k.device == static_cast<uint64_t>(now.st_dev) && k.inode == static_cast<uint64_t>(now.st_ino) &&
        k.size == static_cast<uint64_t>(now.st_size) && k.modified_ns == modified_ns) {
      kept_.push_back(std::move(k));
      return kept_.back().archive.get();
    }
    break;  // changed since: opened again below
  }
  auto archive = ZipArchive::Open(path, ZipArchive::Mode::Read);
  if (!archive) return nullptr;
  // The front is the least recently used entry; erasing it destroys that ZipArchive.
  if (kept_.size() >= capacity_) kept_.erase(kept_.begin());
  kept_.push_back({path, static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino),
                   static_cast<uint64_t>(now.st_size), modified_ns, std::move(archive)});
  return kept_.back().archive.get();
}

std::string ZipArchive::SafeEntryFileName(std::string_view entry_name) {
  // Both separators count, so "a\\..\\b" gives "b" just as "a/../../y" gives "y".
  const size_t cut = entry_name.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? entry_name : entry_name.substr(cut + 1);
  // A folder entry such as "dir/" or an empty name has nothing after its last separator.
  if (last.empty()) return {};
  return SafeComponent(last);
}

}  // namespace platform
