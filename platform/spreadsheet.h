// Spreadsheets (.xlsx) on libxlsxwriter.
//
// A workbook is written while it is built, row by row, so its memory stays
// bounded however many rows it has: each sheet takes its rows in order (cells
// of one row in any order), and a write to a row before one already written
// on that sheet is refused and counted (RefusedWrites), never lost silently.
// Sheets can be added, named (until they hold cells) and switched between in
// any order. Save finishes the file and moves it into place: a workbook that
// could not be written leaves no partial file and Save says false.
//
// Rows and columns are 0-based here; a sheet holds at most kMaxRows rows and
// kMaxColumns columns, and writing outside them fails.
//
// Formats are defined once and referred to by their 0-based id; defining a
// format equal to one already defined answers that one's id. -1 is "no
// format". Rich text is a list of fragments, each with its own format; an
// HTML cell is rich text read from a small subset of HTML (<font
// color="#RRGGBB">, <b>, <i>, <br>, character references); other tags are
// dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

constexpr int32_t kSpreadsheetMaxRows = 1048576;
constexpr int32_t kSpreadsheetMaxColumns = 16384;
constexpr uint32_t kNoSpreadsheetColour = 0xFFFFFFFFu;
constexpr size_t kSpreadsheetMaxCellChars = 32767;  // UTF-16 units of text in one cell

struct SpreadsheetFormat {
  std::string num_format;  // e.g. "#,##0.00"; empty for General
  bool wrap = false;
  bool bold = false;
  bool italic = false;
  double font_size = 0;                         // points; 0 the default
  uint32_t font_colour = kNoSpreadsheetColour;  // 0xRRGGBB
  uint32_t bg_colour = kNoSpreadsheetColour;    // 0xRRGGBB, solid fill
};

struct SpreadsheetRichFragment {
  std::u16string text;
  int32_t format = -1;
};

class WholeFileSave;

class Spreadsheet {
 public:
  // A new workbook with one sheet ("Sheet1"), which is active. Its file is
  // written beside `target_path` when one is given (Save there only renames
  // it), else in the temporary folder. Scratch files go to a folder of the
  // workbook's own in `temp_folder` (the suite's private temporary folder;
  // empty for the system's one, SystemTempFolder), removed when the workbook
  // goes; a folder a killed process left is removed by the next workbook.
  explicit Spreadsheet(const std::string& target_path = {}, const std::string& temp_folder = {});
  ~Spreadsheet();
  Spreadsheet(const Spreadsheet&) = delete;
  Spreadsheet& operator=(const Spreadsheet&) = delete;

  // ---- formats ----
  int32_t DefineFormat(const SpreadsheetFormat& f);
  int32_t FormatCount() const { return static_cast<int32_t>(formats_.size()); }
  const SpreadsheetFormat* GetFormat(int32_t id) const;

  // ---- sheets ----
  int32_t SheetCount() const { return static_cast<int32_t>(sheets_.size()); }
  // Adds a sheet and answers its index. The name is made a valid sheet name
  // (at most 31 characters, none of []:*?/\, unique in the workbook).
  int32_t AddSheet(const std::u16string& name);
  // False when the sheet already holds cells.
  bool NameSheet(int32_t index, const std::u16string& name);
  std::u16string SheetName(int32_t index) const;
  bool ActivateSheet(int32_t index);
  int32_t ActiveSheet() const { return active_; }
  // The last row written on a sheet, -1 when none.
  int32_t LastRow(int32_t index) const;

  // ---- cells of the active sheet ----
  bool WriteString(int32_t row, int32_t col, const std::u16string& text, int32_t format = -1);
  bool WriteNumber(int32_t row, int32_t col, double value, int32_t format = -1);
  bool WriteInteger(int32_t row, int32_t col, int64_t value, int32_t format = -1) {
    return WriteNumber(row, col, static_cast<double>(value), format);
  }
  bool WriteRich(int32_t row, int32_t col, const std::vector<SpreadsheetRichFragment>& fragments,
                 int32_t format = -1);
  // Rich text read from HTML (see above); the base format applies to the cell.
  bool WriteHtml(int32_t row, int32_t col, const std::u16string& html, int32_t format = -1);
  bool MergeCells(int32_t first_row, int32_t first_col, int32_t last_row, int32_t last_col,
                  const std::u16string& text, int32_t format = -1);
  bool SetColumnWidth(int32_t col, double width_in_chars);
  // Writes refused because their row came after a later one, or because the
  // library could not take them.
  int64_t RefusedWrites() const { return refused_; }

  // Finishes the workbook and puts it at `path` (UTF-8). False, and no file
  // changed, when it could not be written. A workbook is saved once.
  //
  // The workbook's last write (its sheets packed into the file, long for a
  // big workbook) runs on a thread of its own while the caller's thread
  // calls `waiting` every few milliseconds, so the caller's code runs on
  // its own thread alone. When `waiting` answers false the save waits for
  // that write to end, removes the file it began and answers false.
  bool Save(const std::string& path, const std::function<bool()>& waiting = {});

  // The fragments WriteHtml makes of an HTML text; formats with colours are
  // defined as needed on top of base_format.
  std::vector<SpreadsheetRichFragment> HtmlToRich(const std::u16string& html, int32_t base_format);

  static bool ValidCell(int32_t row, int32_t col) {
    return row >= 0 && row < kSpreadsheetMaxRows && col >= 0 && col < kSpreadsheetMaxColumns;
  }

 private:
  struct Merge {
    int32_t first_row, first_col, last_row, last_col;
  };
  struct Sheet {
    std::u16string name;
    void* ws = nullptr;  // the library's worksheet, made at its first cell
    int32_t last_row = -1;
    std::vector<Merge> merges;
    std::map<int32_t, double> widths;  // column -> width in characters
  };
  Sheet* Active() { return &sheets_[static_cast<size_t>(active_)]; }
  std::u16string UniqueSheetName(const std::u16string& wanted, int32_t except) const;
  // The active sheet's worksheet ready for `row`; null (and counted) when the
  // row comes too late or the sheet cannot be made.
  void* SheetFor(int32_t row);
  bool Materialise(int32_t index);
  bool Refuse() {
    ++refused_;
    return false;
  }
  void Discard();

  std::vector<SpreadsheetFormat> formats_;
  std::map<std::string, int32_t> format_ids_;
  std::vector<void*> lxw_formats_;
  std::vector<Sheet> sheets_;
  int32_t active_ = 0;
  int64_t refused_ = 0;
  void* wb_ = nullptr;
  std::string tmp_;      // the file being written
  std::string scratch_;  // the workbook's scratch folder, locked through scratch_fd_
  int scratch_fd_ = -1;
  std::string target_;
  std::unique_ptr<WholeFileSave> save_;  // when written beside the target
  bool failed_ = false;
};

// Width in characters of a column of `pixels` at 96 pixels per inch (the
// default font's character is 7 pixels wide with 5 pixels of padding).
double ColumnWidthInChars(int32_t pixels);

}  // namespace platform
CV_RT_END
