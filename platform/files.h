// Files and folders: existence, sizes (64-bit), modification times as the
// suite's date-time double, copying, renaming, whole-file reads and atomic
// writes, folder listings with Windows-style masks, free disk space, and safe
// names. Paths are UTF-8; names in listings are UTF-8 as they are on disk.
//
// A date-time is a double counting days since 1899-12-30 00:00 in local time,
// its fraction the time of day.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"
#include "platform/stream.h"

CV_RT_BEGIN
namespace platform {

// Seconds (with a fraction) since the Unix epoch to a local date-time and back.
double UnixTimeToFileDateTime(int64_t seconds, int32_t nanoseconds = 0);
bool FileDateTimeToUnixTime(double date_time, int64_t& seconds, int32_t& nanoseconds);

struct FileInfo {
  bool is_directory = false;
  bool is_symlink = false;  // the name itself is a symbolic link (the rest is of its target)
  int64_t size = 0;
  double modified = 0;  // date-time of the last write
  // Two paths with the same device and inode name one file.
  uint64_t device = 0, inode = 0;
};
// Follows symbolic links. False when nothing is there.
bool GetFileInfo(const std::string& path, FileInfo& info);

// True for anything that is there and is not a directory.
bool FileExists(const std::string& path);
// True when the path names a regular file (links followed).
bool IsRegularFile(const std::string& path);
// True when the path itself (not a symbolic link) names a regular file that
// this user may write; a file without any write permission bit is read-only
// whoever asks.
bool IsWritableRegularFile(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when the system takes no file by this name: a part of it longer than
// a name may be, or the whole longer than a path may be.
bool NameTooLong(std::string_view path);
// Size in bytes; -1 when the file is missing or is a directory.
int64_t FileSize(const std::string& path);
bool GetFileDateTime(const std::string& path, double& date_time);
bool SetFileDateTime(const std::string& path, double date_time);

// Copies a regular file with its permission bits and modification time. The
// copy is written beside the target and renamed into place, so a failed copy
// leaves no partial file. With `fail_if_exists` an existing target is kept
// and the copy fails; copying a file onto itself fails.
bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists);
// Renames a file or folder. An existing target is replaced only when
// `replace` is set (never a directory by a file or the reverse).
bool RenameFile(const std::string& from, const std::string& to, bool replace = false);
// Gives the file `from` the second name `to` (a hard link), so that a move
// over `from` leaves the file it replaces under `to`; where the file system
// has no hard links (or refuses one for this file), `to` becomes a copy
// instead. Fails when `to` is there.
bool LinkOrCopyFile(const std::string& from, const std::string& to);
// Gives `to` the permission bits of `from` (links followed), as a file saved
// in the place of `from` keeps them.
bool CopyPermissions(const std::string& from, const std::string& to);
// Removes a file (not a folder).
bool DeleteFile(const std::string& path);
// Removes a file (not a folder) that is no longer wanted, as DeleteFile
// does, without waiting for the system to free its data (for a large file
// just written, tens of milliseconds of pages still going to the disk): a
// descriptor of the file is kept over the removal and closed on CloseLater's
// worker (env.h). The name is gone when it returns.
bool DiscardFile(const std::string& path);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// Creates the folder and every missing parent (mode 0777 less the umask).
// True when the folder exists afterwards. The folders it made are added to
// `made` (parents first), so that a save that fails can take them away again.
bool ForceDirectories(const std::string& path, std::vector<std::string>* made = nullptr);
// Removes the folders in `made`, deepest first, as far as they are empty.
void RemoveMadeFolders(const std::vector<std::string>& made);

// Reads a whole regular file; false when it cannot be read or is larger than
// `max_size` (nothing is allocated for it then).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                   uint64_t max_size = UINT64_C(1) << 34);
bool ReadWholeFile(const std::string& path, std::string& bytes, uint64_t max_size = UINT64_C(1) << 34);
// Reads at most `max_bytes` from the start of a file.
bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& head);
// Reads a text file: a byte-order mark names its Unicode form (and is
// dropped); without one the bytes are decoded in `code_page` (see
// code_pages.h). False when the file cannot be read or the page is unknown.
bool ReadTextFile(const std::string& path, uint32_t code_page, std::u16string& text);
// The temporary name every save of `path` writes first: hidden, in the same
// folder, made from the target's name alone, so that the next save of the
// same target takes over (and so removes) one that a killed process left:
// "." + name + kSaveTempTag, or, for a name too long for that,
// kSaveTempHashedStart + 16 hex digits of the name's hash + "~".
std::string SaveTempNameFor(const std::string& path);
inline constexpr std::string_view kSaveTempTag = ".cvsave~";
inline constexpr std::string_view kSaveTempHashedStart = ".cvsave-";
// A hidden name for files a save builds beside `name` (a name alone, UTF-8):
// "." + name + tag, or, when that with `extra` more bytes would be too long
// for a file name, "." + 16 hex digits of the name's hash (the hash the
// temporary names above use) + tag.
std::string HiddenNameFor(std::string_view name, std::string_view tag, size_t extra = 0);

// The file a save of `path` replaces: `path` itself, or, when it is a
// symbolic link, the file its chain of links ends at, which need not exist
// yet (a dangling link names where the file goes). False (errno ELOOP) for a
// chain longer than the system follows, as a loop is.
bool SaveTargetOf(const std::string& path, std::string& target);

// Asked between the tries of a save that waits for another save of the same
// target (see WholeFileSave): true gives the save up. The runtime installs
// one that yields to the host and answers whether a stop was asked for;
// without one a save waits until the other ends.
using SaveWait = std::function<bool()>;
void SetSaveWait(SaveWait wait);

// One save of a whole file: written to the target's temporary name (locked
// against another save of the same target, in this process or another,
// waited for as SetSaveWait says),
// flushed to disk and renamed over the target; a stop asked while the flush
// waits for the disk fails the save (SyncWaiting), unless the save is one
// that a stopped run makes too (SetStopEndsFlush(false)). A target that is a symbolic
// link is saved through: the file the link names is replaced (see
// SaveTargetOf) and the link stays. On any failure, and when destroyed
// before Commit, the temporary file is removed (its name at once, its data
// freed on CloseLater's worker, see DiscardFile) and the target is untouched.
// An existing target keeps its permission bits; a new one gets 0666 less the
// umask (or the mode given by SetMode).
class WholeFileSave {
 public:
  WholeFileSave() = default;
  ~WholeFileSave() { Abandon(); }
  WholeFileSave(const WholeFileSave&) = delete;
  WholeFileSave& operator=(const WholeFileSave&) = delete;

  // False when the temporary file cannot be made, the target is a folder,
  // its links loop, or the wait for another save of it is given up.
  bool Begin(const std::string& path);
  const std::string& temp_path() const { return temp_; }
  // The temporary file, empty at Begin.
  FileStream& stream() { return *stream_; }
  void SetMode(unsigned mode) { mode_ = static_cast<int>(mode); }
  void SetStopEndsFlush(bool on) { stop_ends_flush_ = on; }
  // With `replace` false an existing target makes the save fail.
  bool Commit(bool replace = true);
  void Abandon();

 private:
  std::string target_, temp_;
  std::unique_ptr<FileStream> stream_;
  int mode_ = -1;
  bool stop_ends_flush_ = true;
};

// Saves a file whole through WholeFileSave: `write` fills the stream and
// answers whether it wrote everything. Without `a_stop_ends_it` a stop
// asked while the flush waits for the disk does not end the save.
bool SaveFileWhole(const std::string& path, const std::function<bool(Stream&)>& write,
                   bool a_stop_ends_it = true);
// Writes a whole file as SaveFileWhole does: readers see the old or the new
// content, never a part.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, bool a_stop_ends_it = true);
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
// Appends bytes to a regular file that exists already; never creates one. A
// symbolic link, a device or a named pipe at the path gets nothing (and the
// call never blocks on a pipe).
bool AppendToExistingFile(const std::string& path, std::string_view bytes);

// Masks as Windows writes them: '*' any run of characters, '?' one character,
// several masks separated by ';' (blanks around each are dropped), matched
// case-insensitively against the whole name. "*.*" and "*" match every name,
// with or without a dot; a mask ending in '.' ("*.") matches names without one.
std::vector<std::u16string> SplitMasks(std::u16string_view masks);
bool MatchesMask(std::u16string_view name, std::u16string_view mask);
// True when any mask matches; an empty list matches everything.
bool MatchesAnyMask(std::u16string_view name, const std::vector<std::u16string>& masks);

struct FolderEntry {
  std::string name;  // the name alone, UTF-8
  bool is_directory = false;
  bool is_symlink = false;
  int64_t size = 0;
  double modified = 0;
};
// The entries of a folder (without "." and ".."), sorted by name. Entries that
// vanish while being read are left out. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);
// The files whose names match `masks` (as SplitMasks reads them), and, when
// `with_folders`, every subfolder, sorted by name.
bool ListFolder(const std::string& folder, std::u16string_view masks, bool with_folders,
                std::vector<FolderEntry>& entries);

// Walks the folder tree from `root` depth first. For each folder read,
// `visit` gets the folder's path and its entries (as ListFolder gives them);
// then, when `recurse`, its subfolders are walked in name order, those that
// `enter` (optional) allows. A folder reached through a symbolic link is
// never entered, and no folder is entered twice (the same device and inode,
// as bind mounts can give), so the walk always ends and meets each file once.
// `stop` (optional) is asked before each folder and ends the walk when it
// answers true; so does `visit` answering false. Folders that cannot be read
// are passed over.
using FolderVisitor = std::function<bool(const std::string& folder, const std::vector<FolderEntry>& entries)>;
void WalkFolderTree(const std::string& root, bool recurse, const FolderVisitor& visit,
                    const std::function<bool(const std::string& folder)>& enter = nullptr,
                    const std::function<bool()>& stop = nullptr);

// Bytes free for this user on the file system that holds `path`; -1 on failure.
int64_t FreeDiskSpace(const std::string& path);

// Reduces any name to one safe path component: '/', '\\', NUL, control
// characters and the characters Windows forbids in names (":*?\"<>|") become
// '_'; leading blanks and trailing blanks and dots go; "", "." and ".." become
// "_"; the result is cut to 255 bytes at a character boundary.
std::string SafeComponent(std::string_view name);

// Path pieces, '/' only.
std::string ExtractFileName(std::string_view path);  // after the last '/'
std::string ExtractFileDir(std::string_view path);   // before the last '/', "" when none; "/" for "/x"
std::string ExtractFileExt(std::string_view path);   // from the last '.' of the name (".txt"); "" when none
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string JoinPath(std::string_view folder, std::string_view name);
// The process's current folder, without a trailing '/' (except "/"); empty
// when it cannot be read.
std::string CurrentFolder();

}  // namespace platform
CV_RT_END
