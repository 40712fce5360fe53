// Text statistics: the statistics record of one text or of a whole run, the
// statistics rows and list (list type 19), and the statistics file.
//
// Statistics file: the 57-byte results-file header of the current tool and
// list type 19, then the list stream:
//   the result-list stream (version at least 22), each row as
//     360 bytes of its record (sentinel at 344) and its short name (string)
//   360 bytes  the overall record (sentinel at 344)
//   int32      number of folders, then each folder as a string, with the
//              program folder at its start replaced by "<CVAPP>"
//   string     the label of the overall row
// Strings are in the runtime's string form (UTF-16 when the list's text
// format is Unicode). Lists older than version 22 store records in the old
// 328-byte layout (the present layout's first 328 bytes); lists older than
// version 11 store names, folders and the label as 8-bit short strings (a
// length byte and up to 255 bytes in the system code page).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_export.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/chosen_files.h"
#include "platform/stream.h"

namespace cv {

constexpr int32_t kStatsGridKind = 8;
constexpr int32_t kFilenamesGridKind = 9;
constexpr int32_t kStatsStreamVersion = 22;
constexpr int32_t kStatsStringVersion = 11;
constexpr size_t kStatsStoredSize = 360;
constexpr size_t kStatsOldStoredSize = 328;
constexpr int32_t kStatsSentinel = 0x5E7711E1;
constexpr float kNoValue = -999999.0f;
constexpr int32_t kStatsColumns = 78;

#pragma pack(push, 1)
struct TText_stats_rec {
  int32_t count;
  float mean;
  float sd;  // a sum of squared deviations while counting
};
struct TOne_text_stats_stored {
  int32_t wordlist_tokens;
  float wordlist_tokens_mean;
  float wordlist_tokens_sd;
  TText_stats_rec sentences;
  TText_stats_rec paragraphs;
  TText_stats_rec headings;
  TText_stats_rec sections;
  int32_t running_words;
  int32_t stoplisted_tokens;
  int32_t stoplisted_types;
  int32_t numbers_removed;
  int32_t types;
  int32_t sttr_basis;
  int32_t recomputed_tokens;  // column 5
  double textual_date;
  uint8_t file_exists;
  uint8_t spare_97[3];
  uint32_t bytes;
  int32_t sttr_count;
  float sttr_mean;
  float sttr_sd;
  int32_t word_lengths[51];
  int32_t text_number;
  int32_t folder_index;
  float centrality_mean;
  float centrality_sd;
  uint8_t spare_336[8];
  int32_t sentinel;
  uint8_t spare_348[12];
};
#pragma pack(pop)
static_assert(sizeof(TText_stats_rec) == 12);
static_assert(sizeof(TOne_text_stats_stored) == kStatsStoredSize);
static_assert(offsetof(TOne_text_stats_stored, sentences) == 12);
static_assert(offsetof(TOne_text_stats_stored, paragraphs) == 24);
static_assert(offsetof(TOne_text_stats_stored, headings) == 36);
static_assert(offsetof(TOne_text_stats_stored, sections) == 48);
static_assert(offsetof(TOne_text_stats_stored, running_words) == 60);
static_assert(offsetof(TOne_text_stats_stored, stoplisted_tokens) == 64);
static_assert(offsetof(TOne_text_stats_stored, stoplisted_types) == 68);
static_assert(offsetof(TOne_text_stats_stored, numbers_removed) == 72);
static_assert(offsetof(TOne_text_stats_stored, types) == 76);
static_assert(offsetof(TOne_text_stats_stored, sttr_basis) == 80);
static_assert(offsetof(TOne_text_stats_stored, recomputed_tokens) == 84);
static_assert(offsetof(TOne_text_stats_stored, textual_date) == 88);
static_assert(offsetof(TOne_text_stats_stored, file_exists) == 96);
static_assert(offsetof(TOne_text_stats_stored, bytes) == 100);
static_assert(offsetof(TOne_text_stats_stored, sttr_count) == 104);
static_assert(offsetof(TOne_text_stats_stored, sttr_mean) == 108);
static_assert(offsetof(TOne_text_stats_stored, sttr_sd) == 112);
static_assert(offsetof(TOne_text_stats_stored, word_lengths) == 116);
static_assert(offsetof(TOne_text_stats_stored, text_number) == 320);
static_assert(offsetof(TOne_text_stats_stored, folder_index) == 324);
static_assert(offsetof(TOne_text_stats_stored, centrality_mean) == 328);
static_assert(offsetof(TOne_text_stats_stored, centrality_sd) == 332);
static_assert(offsetof(TOne_text_stats_stored, sentinel) == 344);

// The statistics of one text or of a run: the stored part and the name.
struct TOne_text_stats_rec : TOne_text_stats_stored {
  TOne_text_stats_rec() : TOne_text_stats_stored{} {}
  std::u16string file_name;
};

// Mean word length over lengths 1..50 and its standard deviation.
struct TMeanAndSd {
  double mean = 0;
  double sd = 0;
};
TMeanAndSd MeanAndSdWordLength(const TOne_text_stats_rec& r);
// wordlist_tokens / types; 0 when types <= 0.
double TokensPerType(const TOne_text_stats_rec& r);
// value as a percentage of total; 0 when total is 0.
double AsPercentOrPPMOfTotal(double value, double total);
// Pooled count, mean and standard deviation of two groups.
TText_stats_rec MergedTextStats(const TText_stats_rec& a, const TText_stats_rec& b);
// A record of the old 328-byte layout as the present one.
TOne_text_stats_stored OneTextStatsRecFromOld(const uint8_t (&old)[kStatsOldStoredSize]);
// direction 1: the program folder at the start of folder becomes "<CVAPP>";
// direction 0: back again.
std::u16string ConvertedAppFolderInFilename(const std::u16string& folder, int direction);
// Number of entries of a ZIP archive; 0 when it does not exist or cannot be read.
int32_t ZipEntryCount(const std::u16string& file_name);

class TCVStatsList;

class TCVBaseStatsEntry : public rt::TCVBaseListObject {
 public:
  TCVBaseStatsEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // A row holding d (file_name a whole name), under the list.
  static std::unique_ptr<TCVBaseStatsEntry> Create(const TOne_text_stats_rec& d, TCVStatsList* owned,
                                                   bool clear_folderlist);

  void SetDataFormatted(const TOne_text_stats_rec& d);
  TOne_text_stats_rec GetDataFormatted() const;
  void ZeroTheDataRec() override;
  // The row as a chosen text: short name, size, date, wanted, a new empty
  // jump list and the folder name.
  TChosenFileDetailsFullRec DataAsChosenFileRec() const;
  double GetTextualDate() const { return fdata.textual_date; }
  void SetTextualDate(double d) { fdata.textual_date = d; }

  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  std::u16string MainWordOnly() const override;

  TOne_text_stats_rec fdata;

 private:
  TCVStatsList* StatsList() const;
};

class TCVStatsList : public TCVEldestSister,
                     public TExportExactNumbers,
                     public rt::TTimelineSource,
                     public rt::TFileStatusData {
 public:
  TCVStatsList(rt::TCVBaseHolder* APatrao, rt::TListKind AlistType = {kStatsListType},
               rt::TGridKind AbaseGridKind = {kStatsGridKind},
               rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TCVBaseStatsEntry>,
               rt::TListSignature signature = {0});
  ~TCVStatsList() override;

  TCVBaseStatsEntry* Row(int32_t i) const;

  // ---- grid ----
  // The columns of the statistics grid (list type 19; the file name's
  // column is followed by the figures, which have no standard heading) and
  // of the file-name grid (list type 17), and the table of a grid kind.
  static const rt::TColumnTable& StandardColumns();
  static const rt::TColumnTable& FilenameColumns();
  static const rt::TColumnTable& ColumnsOfGrid(int32_t grid_kind);
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t ATrueCol, int32_t ARow) override;
  // Byte sizes and counts exactly, where the number record's float cannot
  // hold them.
  bool ExactWholeNumber(int32_t true_col, int32_t row, rt::TGrid_alternatives grid_kind,
                        int64_t& out) override;
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  rt::TGridHeading OneGridHeading(int32_t index) override;
  int32_t OverallCount(rt::TGrid_alternatives AGridKind) override;
  bool ShowsOverallRow() const { return GridKind() == kStatsGridKind; }
  bool IsEmptyDataColumn(int32_t ATrueCol) override;
  void ComputeColumnTotals() override {}

  // ---- rows ----
  int32_t Find_Word(const std::u16string& w) override;
  using TCVEldestSister::Find_Word;
  void Remove(int32_t index) override;
  void ComputeTotalWordStats();
  void SetOverallEntries(int32_t n) { Overall_stats.types = n; }
  void SetStopListInfo(int32_t types, int32_t tokens, const int32_t (&lengths)[51]);
  // Appends the other list's texts (but those counted here already) and
  // adds its overall figures; the overall text number becomes the number
  // of texts, as one run over them all leaves it.
  bool MergeWith(TCVStatsList* Another, int32_t EntriesCount, int32_t tokenlimit, int32_t another_tokenlimit);
  // The whole name of the first text of `other` that this list counts too
  // (names compared without case); empty when they share none.
  std::u16string FirstTextAlsoIn(const TCVStatsList& other) const;
  using TCVEldestSister::MergeWith;

  // ---- files and streams ----
  bool ReadFromFile(const std::u16string& name);
  bool SaveToFile(const std::u16string& name);
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;

  // ---- file status (rows keep whether their file exists, not a status) ----
  int32_t GetAFileStatus(int32_t) override { return 0; }
  void SetAFileStatus(int32_t, int32_t) override {}
  int32_t DoAFilenameSearchAndReplace(const std::u16string& search, const std::u16string& replace,
                                      bool within_path_only) override;
  int32_t FilesStillExisting(bool checkUNC_files) override;
  void ReReadFileDates();
  void SetSelectedToJulianDate(const std::vector<int32_t>& rows, double julian);
  std::vector<std::u16string> AllFilenamesASList() const;
  // Adds every row to the chosen texts; false for no list, and after the
  // first row that is not added no further row is tried.
  bool BuildCVFileDetails(TSharedChosenFilesClass* list) const;
  void ConvertToFilenamesList();
  void ClearFolders() { folderlist.clear(); }
  void ClearCentralityScores();
  std::pair<float, float> GetCentralityScores(int32_t i) const;
  void SetCentralityScores(int32_t i, std::pair<float, float> scores);
  std::u16string GetFormattedFilename(int32_t i) const;
  int32_t GetRoundedColumn3Value(int32_t i);

  // ---- timeline source: the words and date of each text ----
  bool OKtoAddTimelineEntry(int32_t index) override { return rt::RowNotDeleted(*this, index); }
  double TextualDateAndTime(int32_t index) override;
  int32_t TimelineDataNumber(int32_t) override { return 0; }
  int32_t TimelineWordCount(int32_t index) override { return GetRoundedColumn3Value(index); }
  std::u16string TimelineSearchword(int32_t) override { return {}; }

  // The record a grid row shows: the overall record for row 0 when the
  // overall row is shown, else the data row's; null past the end.
  const TOne_text_stats_rec* RecordOfGridRow(int32_t grid_row) const;
  // Index of folder in the folder list, added when absent.
  int32_t FolderIndex(const std::u16string& folder);

  std::vector<std::u16string> folderlist;
  TOne_text_stats_rec Overall_stats;
  bool forbid_data_cells = false;

 protected:
  int64_t MinRowStreamBytes() const override;
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  bool ReadName(platform::Stream& s, std::u16string& text, int32_t version);
  friend class TCVBaseStatsEntry;
};

}  // namespace cv
