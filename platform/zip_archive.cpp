#include "platform/zip_archive.h"

#include <time.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

zip_t* Z(void* handle) { return static_cast<zip_t*>(handle); }

bool ValidIndex(zip_t* za, int64_t index) {
  return za != nullptr && index >= 0 && index < zip_get_num_entries(za, 0);
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& path, Mode mode) {
  if (path.empty()) return nullptr;
  int flags = 0;
  switch (mode) {
    case Mode::Read:
      flags = ZIP_RDONLY;
      break;
    case Mode::Create:
      flags = ZIP_CREATE | ZIP_TRUNCATE;
      break;
    case Mode::Modify:
      flags = ZIP_CREATE;
      break;
  }
  int error = 0;
  zip_t* za = zip_open(path.c_str(), flags, &error);
  if (za == nullptr) return nullptr;
  return std::unique_ptr<ZipArchive>(new ZipArchive(za));
}

ZipArchive::~ZipArchive() {
  if (handle_ != nullptr && zip_close(Z(handle_)) != 0) zip_discard(Z(handle_));
}

bool ZipArchive::Close() {
  if (handle_ == nullptr) return false;
  zip_t* za = Z(handle_);
  handle_ = nullptr;
  if (zip_close(za) == 0) return true;
  zip_discard(za);
  return false;
}

void ZipArchive::Discard() {
  if (handle_ == nullptr) return;
  zip_discard(Z(handle_));
  handle_ = nullptr;
}

std::string ZipArchive::Comment() const {
  if (handle_ == nullptr) return {};
  int length = 0;
  const char* comment = zip_get_archive_comment(Z(handle_), &length, ZIP_FL_ENC_GUESS);
  if (comment == nullptr || length <= 0) return {};
  return std::string(comment, static_cast<size_t>(length));
}

bool ZipArchive::SetComment(std::string_view comment) {
  if (handle_ == nullptr || comment.size() > 0xFFFF) return false;
  return zip_set_archive_comment(Z(handle_), comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
}

int64_t ZipArchive::EntryCount() const {
  if (handle_ == nullptr) return 0;
  const zip_int64_t n = zip_get_num_entries(Z(handle_), 0);
  return n < 0 ? 0 : n;
}

int64_t ZipArchive::FindEntry(const std::string& name, bool ignore_case) const {
  if (handle_ == nullptr || name.empty()) return -1;
  const zip_int64_t index = zip_name_locate(Z(handle_), name.c_str(), ignore_case ? ZIP_FL_NOCASE : 0);
  return index < 0 ? -1 : index;
}

bool ZipArchive::EntryDetails(int64_t index, ZipEntryInfo& info) const {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) return false;
  if (!(st.valid & ZIP_STAT_NAME) || st.name == nullptr) return false;
  ZipEntryInfo out;
  out.name = st.name;
  out.is_directory = !out.name.empty() && out.name.back() == '/';
  out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  out.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  out.modified = (st.valid & ZIP_STAT_MTIME) ? UnixTimeToFileDateTime(st.mtime) : 0;
  info = std::move(out);
  return true;
}

bool ZipArchive::Extract(int64_t index, uint64_t max_size, std::vector<uint8_t>& bytes) const {
  zip_t* za = Z(handle_);
  if (!ValidIndex(za, index)) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  if (st.size > max_size) return false;
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return false;
  std::vector<uint8_t> data(static_cast<size_t>(st.size));
  uint64_t done = 0;
  bool ok = true;
  while (done < st.size) {
    const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  // Reading on to the end makes libzip check the checksum; nothing may follow.
  if (ok) {
    uint8_t extra;
    ok = zip_fread(file, &extra, 1) == 0;
  }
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
  if (name.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!Extract(index, max_size, bytes)) return false;
  const std::string path = JoinPath(folder, name);
  if (!WriteFileAtomically(path, bytes.data(), bytes.size())) return false;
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
  if (size > 0) {
    copy = std::malloc(size);
    if (copy == nullptr) return false;
    std::memcpy(copy, data, size);
  }
  zip_source_t* source = zip_source_buffer(za, copy, size, copy != nullptr ? 1 : 0);
  if (source == nullptr) {
    std::free(copy);
    return false;
  }
  const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  int64_t seconds = static_cast<int64_t>(time(nullptr));
  int32_t ns = 0;
  if (modified != 0 && !FileDateTimeToUnixTime(modified, seconds, ns)) seconds = static_cast<int64_t>(time(nullptr));
  zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), static_cast<time_t>(seconds), 0);
  return true;
}

bool ZipArchive::AddFromFile(const std::string& name, const std::string& path) {
  zip_t* za = Z(handle_);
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
  return zip_delete(za, static_cast<zip_uint64_t>(index)) == 0;
}

std::string ZipArchive::SafeEntryFileName(std::string_view entry_name) {
  const size_t cut = entry_name.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? entry_name : entry_name.substr(cut + 1);
  if (last.empty()) return {};
  return SafeComponent(last);
}

}  // namespace platform
