// The small lists about the source texts of a concordance:
//
//   TConcordFilenamelist   one row per text that gave lines (a result list,
//                          grid kind 9); lines name their text by its
//                          original number, which the order table turns into
//                          a row after the list was sorted
//   TUnusedFileList        the chosen texts that gave no line
//   TConcEntryMergeRecList scratch records of one merge of two concordances
//   TConcordJumpToList     (text number, byte position) places to jump to
//                          (concord_jump_to.h: the word-list index makes them too)
//
// File-list row stream (list version v):
//   8 bytes    filestatus, 3 bytes padding, int32 words_in_source_file
//   string     the full file name (v <= 10: a length byte and 8-bit
//              characters; else the runtime's string form), with the program
//              folder at its start stored as a placeholder
//   112 bytes  the additional record (v >= 12)
// Unused-file stream: int32 minus the count (0x7FFFFFFF when empty; a
// positive count marks an old list without version and names), int32
// version, then per item 56 bytes (date, word count, spare) and the file
// name as NUL-terminated UTF-16 (versions above 0).
// Jump-list stream: int32 count, then count x (int32 text, uint32 byte
// position), sorted by byte position.
// Every write is checked whole; every count is checked against the bytes
// left before anything is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cvm/work_base.h"
#include "engine/wordlists/concord_jump_to.h"
#include "platform/stream.h"
#include "runtime/longint_list.h"

namespace cv {

constexpr int32_t kConcFilenamesGridKind = 9;
constexpr int32_t kConcFilenamesStreamVersion = 22;

// The state of a source text.
enum TCVFilestatus : uint8_t { fsNotChecked = 0, fsPresent = 1, fsMissing = 2 };
// Whether the texts of a file list are still in place.
enum TTextsInPlaceState : uint8_t { tbNotChecked = 0, tbNoneFound = 1, tbSomeFound = 2 };

#pragma pack(push, 1)
struct TConcordFilenameEntryRecOld {
  uint8_t filestatus;
  uint8_t padding[3];
  int32_t words_in_source_file;
};
struct TConcordFilenameEntryAdditionalRec {
  int32_t version;
  uint8_t spare_IsUTF16;
  uint8_t StillInConcordance;
  uint8_t spare2;
  uint8_t spare3;
  uint8_t KindOfFile;
  uint8_t padding_9[7];
  double TextualDateAndTime;
  int32_t hits_this_file;
  uint8_t padding_28[4];
  int64_t file_size;
  int32_t zero_based_filename_num;
  uint8_t spare[68];
};
struct TUnusedFileRecOLd {
  double Juliandate;
  int32_t wordcount;
  uint8_t spare[44];
};
#pragma pack(pop)
static_assert(sizeof(TConcordFilenameEntryRecOld) == 8);
static_assert(offsetof(TConcordFilenameEntryRecOld, words_in_source_file) == 4);
static_assert(sizeof(TConcordFilenameEntryAdditionalRec) == 112);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, spare_IsUTF16) == 4);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, StillInConcordance) == 5);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, KindOfFile) == 8);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, TextualDateAndTime) == 16);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, hits_this_file) == 24);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, file_size) == 32);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, zero_based_filename_num) == 40);
static_assert(offsetof(TConcordFilenameEntryAdditionalRec, spare) == 44);
static_assert(sizeof(TUnusedFileRecOLd) == 56);
static_assert(offsetof(TUnusedFileRecOLd, wordcount) == 8);
static_assert(offsetof(TUnusedFileRecOLd, spare) == 12);

// The record of one source text.
struct TConcordFilenameEntryRecPlus {
  TConcordFilenameEntryRecOld base{};
  std::u16string full_filename;
  TConcordFilenameEntryAdditionalRec other_data{};
};

class TConcordFilenamelist;

class TConcordFilenameEntry : public rt::TCVBaseListObject {
 public:
  TConcordFilenameEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // A present text with an unknown word count.
  static std::unique_ptr<TConcordFilenameEntry> Create(rt::TCVBaseDataClass* AParent, int64_t ASize,
                                                       const std::u16string& AFullFilname,
                                                       double ATextualDateAndTime, int32_t aVersion,
                                                       uint8_t aKindOfFile, int32_t filenum);
  static std::unique_ptr<TConcordFilenameEntry> CreateCopy(rt::TCVBaseDataClass* AParent,
                                                           const TConcordFilenameEntryRecPlus& e);

  const std::u16string& FullFilename() const { return fData.full_filename; }
  void SetFullFilename(const std::u16string& name) { fData.full_filename = name; }
  uint8_t Status() const { return fData.base.filestatus; }
  void SetStatus(uint8_t s) { fData.base.filestatus = s; }
  void SetHits(int32_t Value) { fData.other_data.hits_this_file = Value; }
  void SetStillInConcordance(bool Value) { fData.other_data.StillInConcordance = Value ? 1 : 0; }

  void ZeroTheDataRec() override { fData = TConcordFilenameEntryRecPlus{}; }
  float GetAValueAsSingle(int32_t rownum, int32_t ColNum);
  // Sets the full file name, whatever the column.
  void SetAWordAsString(int32_t rownum, int32_t TrueCol, const std::u16string& Value);
  std::u16string MainWordOnly() const override { return fData.full_filename; }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TConcordFilenameEntryRecPlus fData;
};

class TConcordFilenamelist : public TCVEldestSister, public rt::TTimelineSource, public rt::TFileStatusData {
 public:
  TConcordFilenamelist(rt::TCVBaseHolder* APatrao,
                       rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TConcordFilenameEntry>,
                       rt::TListSignature signature = rt::TListSignature{0},
                       rt::TListKind AlistType = rt::TListKind{17});

  TConcordFilenameEntry* Row(int32_t i) const;
  // The row of index i: i itself, or with by_original the row of original
  // file number i (through the order table); -1 when there is none.
  int32_t RowOf(int32_t i, bool by_original) const;
  // The first row whose name, fetched by row or by original number, equals
  // fname ignoring ASCII case; -1 when none.
  int32_t IndexOfAFilename(const std::u16string& fname, bool based_on_filename_num_original) const;

  // Per-text accessors: empty values and no change for an index without a row.
  uint8_t FileStatus(int32_t i, bool by_original) const;
  void SetFileStatus(int32_t i, bool by_original, uint8_t status);
  bool StillInConcordance(int32_t i, bool by_original) const;
  void SetStillInConcordance(int32_t i, bool by_original, bool value);
  std::u16string FullFilename(int32_t i, bool by_original) const;
  TConcordFilenameEntryRecPlus FileRecord(int32_t i, bool by_original) const;
  void SetHits(int32_t i, bool by_original, int32_t hits);
  void SetWordsInSourceFile(int32_t i, bool by_original, int32_t words);

  void SetOriginalFilenumber(int32_t n);
  void EnsureOrderTableAllocated();

  // Replaces the first occurrence of search (ignoring case) in each row's
  // folder (within_path_only) or file name; the number of rows changed.
  int32_t DoAFilenameSearchAndReplace(const std::u16string& search, const std::u16string& replace,
                                      bool within_path_only) override;

  // ---- file status ----
  int32_t GetAFileStatus(int32_t row) override { return FileStatus(row, false); }
  void SetAFileStatus(int32_t row, int32_t status) override {
    SetFileStatus(row, false, static_cast<uint8_t>(status));
  }
  int32_t FilesStillExisting(bool checkUNC_files) override;

  // ---- timeline source: the words and date of each text ----
  bool OKtoAddTimelineEntry(int32_t index) override { return rt::RowNotDeleted(*this, index); }
  double TextualDateAndTime(int32_t index) override;
  int32_t TimelineDataNumber(int32_t) override { return 0; }
  int32_t TimelineWordCount(int32_t index) override;
  std::u16string TimelineSearchword(int32_t) override { return {}; }

  // The list's columns: caption, kind, sort kind, order and cell of each.
  static const rt::TColumnTable& StandardColumns();

  // ---- overrides ----
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  void DoASort(int32_t ATrueCol, int32_t start, int32_t finish) override;
  void SetSortSettingsToDefault(bool clearing) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;

  uint8_t fTextFilesStillInPlace = tbNotChecked;
  std::vector<int32_t> OriginalFilenumbers;
  bool OriginalFilenumbersKnown = false;

 protected:
  int64_t MinRowStreamBytes() const override { return 8 + 1; }

 private:
  // First row of each original number in the order table.
  std::unordered_map<int32_t, int32_t> row_of_original_;
};

// A chosen text that gave no line.
struct TUnusedFileRec {
  TUnusedFileRecOLd old{};
  std::u16string filename;
};

class TUnusedFileList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear();
  void Add(const TUnusedFileRec& e) { items_.push_back(e); }
  // A copy of item n; zero-filled at or beyond the count.
  TUnusedFileRec Item(int32_t n) const;
  int32_t IndexOfAFilename(const std::u16string& fname) const;
  void SortAlphabetically();
  // The list read replaces what the list held.
  bool ReadFromStream(platform::Stream& s, bool use_Unicode);
  bool SaveToStream(platform::Stream& s, bool use_Unicode);

  int32_t fversion_num = 0;

 private:
  std::vector<TUnusedFileRec> items_;
};

struct TConcEntryMergeRec {
  int32_t merge_num = 0;
  std::u16string full_filename;
  std::u16string search_word;
};

class TConcEntryMergeRecList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }
  void Add(const TConcEntryMergeRec& e) { items_.push_back(e); }
  const TConcEntryMergeRec& Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  int32_t IndexOfN(int32_t n) const;

 private:
  std::vector<TConcEntryMergeRec> items_;
};

// Compares two texts with their ASCII letters upper-cased, unit by unit.
int CompareTextAscii(const std::u16string& a, const std::u16string& b);
inline bool SameTextAscii(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

}  // namespace cv
