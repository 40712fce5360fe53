// The chosen texts of one tool: the text files a run will analyse.
//
// A list of file records, each pointing into a list of folder paths, with
// free notes and a small record of totals. `TCVFileDetails` adds reading and
// writing whole lists: the chosen-texts file (a binary stream headed by a
// `TCheckSignature`), a plain list of names, and the tool's temporary file.
//
// A text inside a zip archive is a record whose `zip_entry` is the entry's
// 1-based number and whose `short_name` is the archive's name, the zip
// separator `kZipSeparator` and the entry's name.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/stream.h"
#include "runtime/longint_list.h"
#include "runtime/signatures.h"

namespace platform {
class ZipArchiveCache;
}

namespace cv {

// Joins an archive's name to the name of an entry inside it.
inline constexpr char16_t kZipSeparator[] = u"|";

// What a run found of a text.
enum TFileWantedType : uint8_t { fw_not_yet_known = 0, fw_found = 1, fw_not_found = 2 };

#pragma pack(push, 1)
// The first 64 bytes of a chosen text's record: its stored form.
struct TChosenFile_StoredPart {
  int32_t folder_index;    // index into the folder list; -1 not yet known
  int32_t zip_entry;       // 1-based entry number inside a zip; <= 0 plain file
  double last_write_time;  // date-time
  int64_t size;            // bytes
  int32_t word_count;      // running words; <= 0 unknown
  uint8_t enciphered;      // ".CVencrypted" text
  uint8_t unused29[3];
  uint8_t wanted;  // TFileWantedType
  uint8_t unused33;
  uint8_t text_format;  // 0 unknown, 1 8-bit, 2 ANSI, 3 UTF-8, 4 UTF-16 LE, 8 UTF-16 BE
  uint8_t unused35;
  int32_t record_version;  // at least 2 when written
  double julian_date;      // last-write time as a Julian date
  int32_t altered_value;
  uint8_t unused52[8];
  uint32_t jump_list_slot;  // meaningless in a file; ignored by readers
};
#pragma pack(pop)
static_assert(sizeof(TChosenFile_StoredPart) == 64);
static_assert(offsetof(TChosenFile_StoredPart, zip_entry) == 4);
static_assert(offsetof(TChosenFile_StoredPart, last_write_time) == 8);
static_assert(offsetof(TChosenFile_StoredPart, size) == 16);
static_assert(offsetof(TChosenFile_StoredPart, word_count) == 24);
static_assert(offsetof(TChosenFile_StoredPart, enciphered) == 28);
static_assert(offsetof(TChosenFile_StoredPart, wanted) == 32);
static_assert(offsetof(TChosenFile_StoredPart, text_format) == 34);
static_assert(offsetof(TChosenFile_StoredPart, record_version) == 36);
static_assert(offsetof(TChosenFile_StoredPart, julian_date) == 40);
static_assert(offsetof(TChosenFile_StoredPart, altered_value) == 48);
static_assert(offsetof(TChosenFile_StoredPart, jump_list_slot) == 60);

// One chosen text. The jump list (byte positions where reading is to start)
// is shared by every copy of the record, as the list of its holder.
struct TChosenFile_BaseRec : TChosenFile_StoredPart {
  std::shared_ptr<rt::T1LongintList> jump_list;
  std::u16string short_name;

  TChosenFile_BaseRec() : TChosenFile_StoredPart{} {}
};

struct TChosenFileDetailsFullRec : TChosenFile_BaseRec {
  std::u16string folder_name;
};

#pragma pack(push, 1)
// What a buffer processor learned of a text (the holder's `filechanges`),
// applied to the chosen text by `AdjustDetailsOf`.
struct T1ChosenFileAlteredFields {
  uint8_t moved_to_temp;  // copied into the folder's temporary sub-folder
  uint8_t converted_to_unicode;
  uint8_t unused2[2];
  int32_t altered_value;
  int32_t word_count;
  uint8_t unused12[4];
  int64_t file_size;
  uint8_t is_html;
  uint8_t in_zip;
  uint8_t format_extra;
  uint8_t big_endian;
  int32_t format_detail;
  uint8_t text_format;      // format used for counting
  uint8_t detected_format;  // becomes the chosen text's format
  uint8_t wanted_state;
  uint8_t unused35[5];
};
#pragma pack(pop)
static_assert(sizeof(T1ChosenFileAlteredFields) == 40);
static_assert(offsetof(T1ChosenFileAlteredFields, altered_value) == 4);
static_assert(offsetof(T1ChosenFileAlteredFields, word_count) == 8);
static_assert(offsetof(T1ChosenFileAlteredFields, file_size) == 16);
static_assert(offsetof(T1ChosenFileAlteredFields, is_html) == 24);
static_assert(offsetof(T1ChosenFileAlteredFields, format_detail) == 28);
static_assert(offsetof(T1ChosenFileAlteredFields, text_format) == 32);
static_assert(offsetof(T1ChosenFileAlteredFields, detected_format) == 33);
static_assert(offsetof(T1ChosenFileAlteredFields, wanted_state) == 34);

#pragma pack(push, 1)
// Totals of a set of chosen texts, stored whole in the chosen-texts file.
struct TFileInfoExtraStatsRec {
  int64_t total_bytes;
  int32_t zips_added;
  int32_t format_version;
  uint8_t unused[24];
};
#pragma pack(pop)
static_assert(sizeof(TFileInfoExtraStatsRec) == 40);

enum TChosenFileSort_type : uint8_t {
  chosen_caminho = 0,
  chosen_nome_arquivo = 1,
  chosen_tamanho = 2,
  chosen_palavras = 3,
  chosen_tipo_de_arquivo = 4,
  chosen_randomico = 5,
  chosen_data_textual = 6,
  chosen_whether_unwanted = 7,
};

struct TChosenDirRec {
  bool brand_new = false;
  int32_t index = -1;
};

enum TVLFileReadMode : uint8_t { tvl_failed = 0, tvl_CV_Format = 1, tvl_txt = 2 };

// A folder walk reports each file it finds.
struct TPeruseFound {
  std::u16string name;  // short name, or a full name when full_name_given
  bool full_name_given = false;
  int32_t zip_entry = 0;  // 1-based entry of a zipped text
  int64_t size = 0;
  double date_time = 0;
};

class TChosenFileHolder {
 public:
  explicit TChosenFileHolder(const TChosenFile_BaseRec& e);
  TChosenFile_BaseRec data;
  bool SaveToStream(platform::Stream& s);
  bool ReadFromStream(platform::Stream& s, int32_t version);
};

class TChosenFilesList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TChosenFileHolder& operator[](int i) { return *items_[static_cast<size_t>(i)]; }
  const TChosenFileHolder& operator[](int i) const { return *items_[static_cast<size_t>(i)]; }
  void Add(std::unique_ptr<TChosenFileHolder> h) { items_.push_back(std::move(h)); }
  void Delete(int i) { items_.erase(items_.begin() + i); }
  void Clear() { items_.clear(); }
  void Exchange(int a, int b) { std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]); }

  // A copy of record i; a zeroed record outside the list.
  TChosenFile_BaseRec GetRecord(int i) const;
  void SetBase(int i) { base = GetRecord(i); }
  int CompareWithBase(int i, TChosenFileSort_type key) const;
  void SortTheJumps();

  bool SaveToStream(platform::Stream& s);
  bool LoadFromStream(platform::Stream& s, int32_t version);

  TChosenFile_BaseRec base;

 private:
  std::vector<std::unique_ptr<TChosenFileHolder>> items_;
};

// A list of lines (folder paths or notes) stored as one UTF-16 text.
class TChosenStringList {
 public:
  std::vector<std::u16string> lines;
  int Count() const { return static_cast<int>(lines.size()); }
  int IndexOf(const std::u16string& s) const;
  std::u16string Text() const;  // each line followed by CR LF
  void SetText(std::u16string_view text);
  bool SaveToStream(platform::Stream& s) const;
  // `format_version` 0 stores 8-bit text in the system code page.
  bool ReadFromStream(platform::Stream& s, int32_t format_version);
};
using TChosenFoldersList = TChosenStringList;
using TChosenNotesList = TChosenStringList;

class TExtraStats {
 public:
  TFileInfoExtraStatsRec data{};
  bool SaveToStream(platform::Stream& s);
  bool LoadFromStream(platform::Stream& s);
};

class TSharedChosenFilesClass {
 public:
  using ErrorEvent = std::function<void(TSharedChosenFilesClass*)>;
  using ZipReadEvent = std::function<void(int32_t, int32_t)>;
  using FolderEvent = std::function<void(const std::u16string&)>;
  using PercentEvent = std::function<void(int32_t)>;

  TSharedChosenFilesClass(bool restrict_to_3_letter_extensions, ErrorEvent on_error, uint8_t tool);
  virtual ~TSharedChosenFilesClass();

  // Empties notes, files and folders and resets the byte total.
  void ClearThem();
  // Removes record i and subtracts its size from the total.
  void Delete(int index);

  bool AddedAFile(TChosenFile_BaseRec d, const std::u16string& path);
  bool AddIfNotInAlready(const TChosenFile_BaseRec& d, const std::u16string& path);
  // The first record of that size, folder and name; -1 when none. A set of
  // the records' keys answers "none" at once, so adding many files is not
  // quadratic; the set follows adding and is made again from the list after
  // any other change this class makes or a change of the number of records.
  // Whoever edits a record's size, name or folder in place through fFiles or
  // the folder list calls ForgetFileKeys().
  int FileIndex(int64_t size, const std::u16string& path, const std::u16string& short_name) const;
  void ForgetFileKeys() { file_keys_valid_ = false; }
  bool ToolAddAFile(const std::u16string& long_filename);
  // Adds the files of a folder matching `mask` (";"-separated wildcards),
  // optionally its subfolders and the entries of zip archives; returns how
  // many records were added.
  int AddedFolderContents(const std::u16string& path, const std::u16string& mask, bool with_sub_dirs,
                          bool within_zips);
  void CopyFrom(const TSharedChosenFilesClass& another);

  TChosenFileDetailsFullRec GetFullFileDetails(int index);
  std::u16string FolderName(int file_index) const;
  std::u16string FullFilename(int index) const;
  int GetFolderIndex(const std::u16string& path) const;
  TChosenDirRec GetFolderInfo(const std::u16string& dir);
  double FileDate(int i) const;
  uint8_t FileFormat(int i) const;
  void SetFileFormat(int i, uint8_t value);
  // The entry of a zipped text extracted into the temporary folder; empty for
  // a plain file or on failure.
  std::u16string TempFilewithZipOpened(int index) const;
  std::u16string SuggestedFilename() const;
  std::vector<int64_t> ComputedByteDivisions(int32_t divisions) const;
  void StopCollecting();
  void AdjustDetailsOf(int item_num, const T1ChosenFileAlteredFields& details);

  void CheckDuplicates();
  void RemoveDuplicates();
  int CheckFilesExist();
  void CheckForUnicode(bool& mixed_formats, bool& some_utf8, bool& some_ansi);
  void ConvertUTF8sToUnicode(uint32_t lcid);

  void DoASort(bool main_sort_ascending);
  void SetSortTo(const TChosenFileSort_type value[3]);

  bool SaveToStream(platform::Stream& s);
  bool ReadFromStream(platform::Stream& s);

  int FileCount() const { return fFiles.Count(); }
  int FolderCount() const { return fFolders.Count(); }
  int64_t TotalBytes() const { return fExtraStats.data.total_bytes; }
  void SetTotalBytes(int64_t v) { fExtraStats.data.total_bytes = v; }
  int32_t ZipsAdded() const { return fExtraStats.data.zips_added; }
  void SetZipsAdded(int32_t v) { fExtraStats.data.zips_added = v; }
  uint8_t Tool() const { return fTool; }

  int32_t version = 1;
  rt::TCheckSignature fCheck{};
  TChosenFilesList fFiles;
  TChosenNotesList fNotes;
  TChosenFoldersList fFolders;
  TExtraStats fExtraStats;
  ErrorEvent fErrorEvent;
  ZipReadEvent fOnZipRead;
  FolderEvent fOnFolder;
  PercentEvent fOnFilesPercent;
  bool RestrictTo3LetterExtensions;
  bool fthorough_check = false;
  bool check_duplicates_needed = false;
  int32_t tempfolderPos = -1;
  uint8_t fTool;
  bool SortsAscending[3] = {true, true, true};
  bool SortsWanted[3] = {true, true, false};
  TChosenFileSort_type CurrentSort[3] = {chosen_caminho, chosen_nome_arquivo, chosen_tamanho};
  bool Has_Sorted = false;
  bool Sorting = false;
  bool starting_a_folder = false;
  bool finishing_a_folder = false;

 protected:
  // Appends the records of `other` and takes its header, totals, folders and notes.
  void TakeContentsOf(TSharedChosenFilesClass& other);
  void FoundAFolder(const std::u16string& dir);
  void FoundAFile(const TPeruseFound& found);

 private:
  void SortRange(int low, int high, TChosenFileSort_type key, bool ascending);
  // `archives` keeps the archives of a pass open, so each is read once.
  bool ZipEntryExists(const std::u16string& name, platform::ZipArchiveCache& archives) const;
  static std::u16string FileKey(int64_t size, const std::u16string& path, const std::u16string& short_name);
  // Keys of the records (a key may stand for several), valid for keyed_files_ records.
  mutable std::unordered_set<std::u16string> file_keys_;
  mutable bool file_keys_valid_ = false;
  mutable int keyed_files_ = 0;
};

class TCVFileDetails : public TSharedChosenFilesClass {
 public:
  TCVFileDetails(bool restrict_to_3_letter_extensions, uint8_t tool, ErrorEvent on_error = {})
      : TSharedChosenFilesClass(restrict_to_3_letter_extensions, std::move(on_error), tool) {}

  std::u16string TempFilename() const;
  // Writes the chosen-texts file: a new file renamed into place. With
  // `a_stop_ends_it` a stop asked while its flush waits for the disk ends
  // the save (for a run that answers false at a stop); a run answered with
  // what it did before a stop hands its texts over whole.
  bool SaveAllChosenToFile(const std::u16string& filename, bool a_stop_ends_it = false);
  bool SavedToTempFile(bool a_stop_ends_it = false);
  // Reads a chosen-texts file or a plain ".txt" list. On failure the lists
  // are left as they were.
  TVLFileReadMode ReadChosenFromFile(const std::u16string& filename);
  bool LoadedChosenFromTempFile();
  TVLFileReadMode ReadChosenFromPlainTextFile(const std::u16string& filename);
  bool WriteAllChosenToFileAsPlainText(const std::u16string& filename);

  static std::u16string SizeAsString(int64_t size);
  static std::u16string WordsAsString(int32_t words);
  static std::u16string WantedAsString(uint8_t wanted);
};

// Jump lists: the first byte position to read from (at least 1), 0 when none.
int32_t FirstJumpPosition(const rt::T1LongintList* list);
// Drops the first position and returns the next, 0 when none is left.
int32_t PopFirstJumpPosition(rt::T1LongintList* list);

// Splits a zipped text's short name into archive name and entry name; false
// for a plain file's name.
bool SplitZipShortName(const std::u16string& short_name, std::u16string& archive, std::u16string& entry);

}  // namespace cv
