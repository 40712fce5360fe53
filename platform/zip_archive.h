// ZIP archives on libzip: open or create, the archive comment, entries by
// index or name, their details, extraction to memory (size capped and checked)
// or to a folder, adding from memory or from a file, deleting, and closing with
// a report of failure.
//
// Entry names are UTF-8 (names stored in the old DOS code page are converted).
// An entry's name never becomes a path: extraction to a folder writes to
// SafeEntryFileName(name) inside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

struct ZipEntryInfo {
  std::string name;  // as stored, '/' between folders
  bool is_directory = false;
  uint64_t size = 0;  // uncompressed
  uint64_t compressed_size = 0;
  double modified = 0;  // local date-time
};

class ZipArchive {
 public:
  enum class Mode {
    Read,    // an existing archive, read only
    Create,  // a new archive; an existing file of that name is replaced on Close
    Modify,  // an existing archive (or a new one) to change
  };
  // Null when the archive cannot be opened (missing, not a zip, damaged).
  static std::unique_ptr<ZipArchive> Open(const std::string& path, Mode mode);
  // Writes the changes when Close was not called; a failure there is lost, so
  // call Close to know.
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Writes the changes (if any) and closes; false when the archive could not
  // be written. A new archive that got no entry is not written at all (libzip
  // writes no empty archive). Every other call fails after Close.
  bool Close();
  // Closes without writing any change.
  void Discard();

  // The archive comment as stored: bytes, not converted (at most 65,535).
  std::string Comment() const;
  bool SetComment(std::string_view comment);

  int64_t EntryCount() const;
  // Names of the entries (folder entries too), sorted when asked, else in
  // archive order.
  std::vector<std::string> EntryNames(bool sorted = false) const;
  // Index of the entry with that name, -1 when none.
  int64_t FindEntry(const std::string& name, bool ignore_case = false) const;
  bool EntryDetails(int64_t index, ZipEntryInfo& info) const;
  // Reads an entry whole. Fails (leaving `bytes` unchanged) when its size is
  // above `max_size`, when fewer or more bytes than its stated size come out,
  // or when its checksum does not match. Memory grows with the bytes that
  // really come out, so a stated size that lies costs nothing up front.
  bool Extract(int64_t index, uint64_t max_size, std::vector<uint8_t>& bytes) const;
  // Reads the first `count` bytes of an entry (all of it when shorter),
  // unchecked against its stated size and checksum; false when the entry
  // cannot be read.
  bool ExtractPrefix(int64_t index, size_t count, std::vector<uint8_t>& bytes) const;
  // Extracts an entry into `folder` as SafeEntryFileName of its name (replacing
  // a file there); false for a folder entry. `written` gets the path.
  bool ExtractToFolder(int64_t index, const std::string& folder, uint64_t max_size,
                       std::string* written = nullptr) const;

  // Adds an entry (replacing one of the same name), compressed. The data is
  // copied. `modified` is a local date-time; 0 means now.
  bool AddFromMemory(const std::string& name, const void* data, size_t size, double modified = 0);
  // Adds a file's content, read when the archive is closed, with the file's
  // modification time.
  bool AddFromFile(const std::string& name, const std::string& path);
  bool DeleteEntry(int64_t index);
  // Adds every regular file of `folder` whose name matches `masks` (files.h
  // masks, e.g. "*.lst"), under its name relative to `folder` ('/' between
  // sub-folders when `recurse`), except the archive itself. With `move`, the files are deleted once Close
  // has written the archive, and kept when it fails. `on_added` (optional) is
  // told each entry name and size. The number of files added, -1 when the
  // folder cannot be read.
  int64_t AddFiles(const std::string& folder, std::u16string_view masks, bool recurse, bool move,
                   const std::function<void(const std::string& name, uint64_t size)>& on_added = nullptr);
  // Told the fraction done (0 to 1) while Close writes the archive.
  void SetProgressHandler(std::function<void(double)> handler);

  // The file name that an entry may have outside the archive: its last part
  // after '/' or '\\', made one safe component (files.h SafeComponent); empty
  // for a folder entry.
  static std::string SafeEntryFileName(std::string_view entry_name);

  // Archives opened so far by this process (successful or not): a measure of
  // how often a pass reads a central directory.
  static uint64_t OpenCount();

 private:
  explicit ZipArchive(void* handle) : handle_(handle) {}
  int64_t AddFolder(const std::string& folder, const std::string& prefix,
                    const std::vector<std::u16string>& masks, bool recurse, bool move,
                    const std::function<void(const std::string&, uint64_t)>& on_added);
  void* handle_;  // zip_t*
  std::string path_;
  std::vector<std::string> to_delete_;  // files moved in, deleted after a good Close
  std::unique_ptr<std::function<void(double)>> progress_;
};

// Archives kept open for reading during a pass over many entries, so each
// archive's central directory is read once per pass, not once per entry. An
// archive is opened again when its file has changed since (another file at
// the path, or a new size or time). Keeps the few archives used last.
class ZipArchiveCache {
 public:
  explicit ZipArchiveCache(size_t capacity = 4) : capacity_(capacity < 1 ? 1 : capacity) {}
  // The archive at `path`, open for reading; null when it cannot be opened.
  // Valid until the next call or Clear.
  ZipArchive* Get(const std::string& path);
  void Clear() { kept_.clear(); }

 private:
  struct Kept {
    std::string path;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0;
    std::unique_ptr<ZipArchive> archive;
  };
  size_t capacity_;
  std::vector<Kept> kept_;  // most recently used last
};

}  // namespace platform
CV_RT_END
