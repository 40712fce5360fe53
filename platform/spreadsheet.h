// Spreadsheets (.xlsx) on libxlsxwriter.
//
// A workbook is built in memory (sheets, cells, merged ranges, column widths)
// and written in one go by Save, so sheets can be added, named and switched
// between in any order while a list is exported. Save writes beside the
// target and renames into place: a workbook that could not be written leaves
// no partial file and Save says false.
//
// Rows and columns are 0-based here; a sheet holds at most kMaxRows rows and
// kMaxColumns columns, and writing outside them fails.
//
// Formats are defined once and referred to by their 0-based id; -1 is "no
// format". Rich text is a list of fragments, each with its own format; an HTML
// cell is rich text read from a small subset of HTML (<font color="#RRGGBB">,
// <b>, <i>, <br>, character references); other tags are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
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

class Spreadsheet {
 public:
  enum class CellKind : uint8_t { String, Number, Rich };
  struct Cell {
    CellKind kind = CellKind::String;
    int32_t format = -1;
    std::u16string text;
    double number = 0;
    std::vector<SpreadsheetRichFragment> rich;
  };
  struct Merge {
    int32_t first_row, first_col, last_row, last_col;
    std::u16string text;
    int32_t format;
  };
  struct Sheet {
    std::u16string name;
    std::map<std::pair<int32_t, int32_t>, Cell> cells;  // (row, col)
    std::vector<Merge> merges;
    std::map<int32_t, double> widths;  // column -> width in characters
  };

  // A new workbook with one sheet ("Sheet1"), which is active.
  Spreadsheet();

  // ---- formats ----
  int32_t DefineFormat(const SpreadsheetFormat& f);
  int32_t FormatCount() const { return static_cast<int32_t>(formats_.size()); }
  const SpreadsheetFormat* GetFormat(int32_t id) const;

  // ---- sheets ----
  int32_t SheetCount() const { return static_cast<int32_t>(sheets_.size()); }
  // Adds a sheet and answers its index. The name is made a valid sheet name
  // (at most 31 characters, none of []:*?/\, unique in the workbook).
  int32_t AddSheet(const std::u16string& name);
  bool NameSheet(int32_t index, const std::u16string& name);
  std::u16string SheetName(int32_t index) const;
  bool ActivateSheet(int32_t index);
  int32_t ActiveSheet() const { return active_; }
  const Sheet* GetSheet(int32_t index) const;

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
  const Cell* GetCell(int32_t row, int32_t col) const;

  // Writes the workbook as `path` (UTF-8). False, and no file changed, when it
  // could not be written.
  bool Save(const std::string& path) const;

  // The fragments WriteHtml makes of an HTML text; formats with colours are
  // defined as needed on top of base_format.
  std::vector<SpreadsheetRichFragment> HtmlToRich(const std::u16string& html, int32_t base_format);

  static bool ValidCell(int32_t row, int32_t col) {
    return row >= 0 && row < kSpreadsheetMaxRows && col >= 0 && col < kSpreadsheetMaxColumns;
  }

 private:
  Sheet* Active() { return &sheets_[static_cast<size_t>(active_)]; }
  std::u16string UniqueSheetName(const std::u16string& wanted, int32_t except) const;
  std::vector<SpreadsheetFormat> formats_;
  std::vector<Sheet> sheets_;
  int32_t active_ = 0;
};

// Width in characters of a column of `pixels` at 96 pixels per inch (the
// default font's character is 7 pixels wide with 5 pixels of padding).
double ColumnWidthInChars(int32_t pixels);

}  // namespace platform
CV_RT_END
