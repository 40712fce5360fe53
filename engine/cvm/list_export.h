// Exporting a result list as tab-separated text, XML, a spreadsheet or RTF.
//
// The list is seen through its grid cells: row 0 holds the headings, rows 1
// onwards the list's rows that are not joined under another (deleted ones only
// when asked). Every cell has a content kind (text, number, plot positions,
// none, timeline periods) and the kind of its column (6: a concordance line).
// Lists whose cells carry more than the grid's text (concordance lines with
// the search word's place, plots, timelines, column totals) say so through
// TExportCellSource; every other list is read through its grid operations.
//
// Files:
//   text         UTF-16 little-endian with a byte-order mark; one line per
//                row, cells separated by TAB, lines ended by CR LF
//   XML          UTF-8; <Corvantis_Tools>, the list type's element, one
//                <Row_n> per row holding one element per cell, named after
//                its heading (HeadingToXMLName). Always well-formed: names
//                keep only characters that may stand in XML names; values
//                are escaped, characters 24 and 25 (tag brackets inside
//                concordance text) become &lt; and &gt;, other control
//                characters and unpaired surrogates are replaced
//   spreadsheet  .xlsx: the title merged over rows 1 to 3, column totals,
//                number formats with the decimals each cell is shown with,
//                widths, concordance spans in columns of their own, a sheet
//                for a plot or timeline; a list longer than a sheet goes on
//                on further sheets under its headings; written row by row
//   RTF          written directly, ASCII with \uN escapes for the rest
//
// Every format shows the same thing: numbers as the list shows them (whole
// counts exactly), each cell's text through ExportCellText, the same columns
// (CellExported) and a deleted or lemma row's mark in a last cell.
//
// Every file is written whole through a temporary file, so a failed export
// leaves any earlier file as it was. Every format yields at each row, and an
// export a compute run makes ends at a stop asked for there (ExportRowGoesOn):
// it fails, its temporary file removed.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cvm/work_base.h"
#include "platform/spreadsheet.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"

namespace cv {

class TCorvantisholder;

// Content kind of a cell.
enum TGridContentKind : uint8_t { gckText = 0, gckNumber = 1, gckPlot = 2, gckNone = 3, gckTimeline = 4 };
// Column kinds of an exported heading (the grid's heading kinds, and 6).
constexpr uint8_t kConcLineColumnKind = 6;
constexpr uint32_t kNoColour = platform::kNoSpreadsheetColour;
// Characters standing for the angle brackets of tags inside concordance text.
constexpr char16_t kTagStartStandIn = 25;
constexpr char16_t kTagEndStandIn = 24;

struct TDataStringSegment {
  std::u16string text;
  uint32_t colour = 0;  // 0xRRGGBB
};

// One grid cell.
struct TGrid_data_rec {
  uint8_t content_kind = gckText;
  uint8_t column_kind = 1;
  bool visible = true;
  int32_t col = 0;  // true column
  std::u16string text, prefix, suffix;
  bool is_tag = false;          // the text is a tag: exported in angle brackets
  bool bracket_before = false;  // text export: the cell goes in angle brackets
  bool bracket_after = false;
  rt::TNumberDisplayAndSinglesRec number;
  // A whole number held exactly beside the record's float (counts past 2^24).
  bool has_count = false;
  int64_t count = 0;
  int32_t sw_pos = 0;  // 1-based place of the search word in a concordance line
  int32_t sw_len = 0;
  int32_t left_start = 0;                          // 1-based start of the left context kept, below 2 none
  std::vector<TDataStringSegment> segments;        // up to three coloured parts; empty: the text
  std::vector<std::pair<int32_t, int32_t>> pairs;  // plot positions, timeline period values
};

struct TGridDataArrayRec {
  std::vector<TGrid_data_rec> cells;
  bool is_lemma = false;
  bool is_deleted = false;
  std::u16string lemma_text, deleted_text;
};

// A heading as the exports see it.
struct TExportHeading {
  std::u16string caption;
  int32_t true_col = 0;
  uint8_t kind = 1;  // 0 number, 1 text, 2 relative entropy, 3 set, 4 percent, 6 concordance line
  uint8_t decimals = 0;
  bool numeric = false;
  bool visible = true;
  int32_t pixel_width = 60;
  uint32_t font_colour = kNoColour;
  uint32_t bg_colour = kNoColour;
};

class TListExporter;

// What a list whose whole numbers may pass a float's 24 bits of precision
// offers the exports: the exact number of column `true_col` in grid row `row`
// of grid kind `grid_kind` (the row as DrawgridDataRec takes it); false when
// the cell holds no whole number.
class TExportExactNumbers {
 public:
  virtual ~TExportExactNumbers() = default;
  virtual bool ExactWholeNumber(int32_t true_col, int32_t row, rt::TGrid_alternatives grid_kind,
                                int64_t& out) = 0;
};

// What a list with cells of its own offers the exports. A list derives from
// this beside its list base; the exports find it by dynamic_cast.
class TExportCellSource {
 public:
  virtual ~TExportCellSource() = default;
  // The cells of grid row `row` (0 the headings) of list row `list_row`;
  // false when the row has none.
  virtual bool ExportCells(int32_t row, int32_t list_row, bool all_fields, TGridDataArrayRec& out) = 0;
  // A heading of its own for heading index `index`; false keeps the grid's.
  virtual bool ExportHeading(int32_t index, TExportHeading& h) {
    (void)index;
    (void)h;
    return false;
  }
  // Rows of column totals, their labels and values.
  virtual int32_t ColumnTotalRows() { return 0; }
  virtual std::u16string ColumnTotalLabel(int32_t b) {
    (void)b;
    return {};
  }
  virtual double ColumnTotal(int32_t b, int32_t true_col) {
    (void)b;
    (void)true_col;
    return 0;
  }
  // Writes a concordance line into the spreadsheet cell (0-based row and
  // column of the active sheet); false leaves it to the exporter.
  virtual bool ExportConcLineToExcel(TListExporter& exporter, const TGrid_data_rec& cell, int32_t row,
                                     int32_t col) {
    (void)exporter;
    (void)cell;
    (void)row;
    (void)col;
    return false;
  }
};

// The export choices and the holder's state the exports read.
struct TListExportChoices {
  bool ExportAllColumns = true;
  std::vector<int32_t> ExportColumns;
  bool ExportConcSeparateColumns = false;
  uint8_t ExportSpanFirst = 0, ExportSpanLast = 0;
  bool ExportEverything = false;
  int32_t ExportColumnCount = 0;
  bool ExportIncludeDeleted = false;
  std::u16string ExportHeaderNote;
  std::u16string OpenedFilename;
  int32_t CurrentContextSpans = 0;  // low byte first span, high byte last
  int32_t ConcCharactersForTextOnly = 0;
  int32_t Tool = 0;
  double TextFontSize = 0;  // points; 0 the spreadsheet's default
  // Colours (0xRRGGBB) of RTF and spreadsheet text.
  uint32_t BaseTextColour = 0x000000;
  uint32_t SearchWordColour = 0x0000FF;
  uint32_t HeadingColour = 0x800000;
  uint32_t HeaderBackground = kNoColour;
  // Texts of a deleted row and of the header of an export.
  std::u16string DeletedText = u"deleted";
};

// The choices a holder holds, with the store's export settings.
TListExportChoices ExportChoicesOf(TCorvantisholder& holder);

// The step of every row loop of an export, in every format: yields to the
// host, then answers whether the export goes on. An export a compute run
// makes ends at a stop asked for in that run (it fails, writing nothing); one
// the host calls outside a run goes on to its end.
bool ExportRowGoesOn();
// Saves a workbook at `path` (UTF-8), yielding to the host as its rows do
// while its last write runs: a save a compute run makes ends at a stop asked
// for there (false, the file it began removed, none replaced).
bool SavedSpreadsheet(platform::Spreadsheet& book, const std::string& path);

// Concordance line in sections.
struct TThreeSectionsOFConcLine {
  std::u16string left, centre, right;
};
using TAllConcSpanSectionsOFConcLine = std::array<std::u16string, 102>;
// Cuts a line's sections to at most `limit` code units in all, keeping the
// search word (its start, when it alone is longer) and as much context on
// each side as fits, evenly; never splits a surrogate pair.
void CutAroundCentre(TThreeSectionsOFConcLine& s, size_t limit);

// ---------------------------------------------------------------------------
class TListExporter {
 public:
  TListExporter(TCVBaseLemmaMatchCapableList& list, TListExportChoices choices);

  bool SaveListAsTXT(const std::u16string& fname);
  bool SaveListAsXML(const std::u16string& fname);
  bool SaveListAsExcel(const std::u16string& fname);
  bool SaveListAsRTF(const std::u16string& fname);

  // The text of one export, without writing it (false: nothing to export).
  bool ListAsTXT(std::u16string& out);
  std::string ListAsXML();
  // False at a stop (ExportRowGoesOn).
  bool ListAsRTF(std::string& out);
  // Writes the XML to `out` as it is made (yielding at every row); false
  // when a write failed.
  bool WriteListAsXML(platform::Stream& out);

  // ---- rows and cells ----
  // List rows exported, in grid order (grid row n is list row ExportedRows()[n-1]).
  const std::vector<int32_t>& ExportedRows() const { return rows_; }
  int32_t HeadingCount();
  TExportHeading ExportHeadingAt(int32_t index);
  bool ColumnExported(int32_t true_col) const;
  // The one rule every writer follows: a column goes out when it is chosen
  // and visible, or when everything is exported; a deleted or lemma row gets
  // its mark (the lemma's forms, or the deleted text) in a last cell of its
  // own, which RowMark answers (empty for other rows).
  bool CellExported(const TGrid_data_rec& c) const;
  bool HeadingExported(const TExportHeading& h) const;
  std::u16string RowMark(const TGridDataArrayRec& recs) const;
  // Cells of grid row `row`.
  bool EntryDetailsAsGridDataRecs(int32_t row, bool all_fields, TGridDataArrayRec& out);
  // A cell as the text export writes it (before ExportCellText). For a
  // concordance line whose hit it holds, `hit_place` (when given) becomes the
  // hit's 1-based place in the exported text (left context cut or not).
  std::u16string DoExportaCellToTXT(const TGrid_data_rec& data, int32_t ADataRow,
                                    int32_t* hit_place = nullptr);
  std::string DoExportaCellToXML(const TGrid_data_rec& data, int32_t ADataRow);

  // ---- concordance lines ----
  int32_t ConcCharactersToExport(bool DataIsForStatusbar, int32_t source_len) const;
  TThreeSectionsOFConcLine ConcLinein3Sections(const TGrid_data_rec& dr) const;
  TAllConcSpanSectionsOFConcLine ConcLineinAllSections(const TGrid_data_rec& dr, int32_t leftmost,
                                                       int32_t rightmost) const;

  // ---- spreadsheet ----
  platform::Spreadsheet* Book() { return book_.get(); }
  void DoStartAnExcelFile();
  void StartAndDefineHeaderExcelFile(const std::u16string& added_header_str = {});
  void DefineExcelFormats();
  int32_t GetExtraColsAndDefineXLColWidthsAndColFormats();
  int32_t DefineColumnNumberFormat(const TExportHeading& heading);
  int32_t DefineTwoDecimalsFormat();
  // The format of a number cell: its column's, with the decimals the cell
  // is shown with.
  int32_t NumberFormatFor(const TGrid_data_rec& data, int32_t format_index, int32_t column_format);
  // Saves and drops the workbook; false (with the failed-to-save message) when
  // it could not be written.
  bool DoCloseAnExcelfile(const std::u16string& fname);
  void DoExportaCellToExcel(const TGrid_data_rec& data, int32_t ADataRow, int32_t ATrueColumn, int32_t row,
                            int32_t col, int32_t format_index);
  std::u16string GridDataToColouredHTML(const TGrid_data_rec& data) const;

  std::vector<int32_t> ColumnFormats;
  int32_t TwoDecimalsFormat = -1, TextCellFormat = -1, NumberCellFormat = -1;
  std::u16string HeaderStyleName;
  int32_t SheetRowOffset = 0;
  int32_t ColumnTotalRows = 0;
  bool PlotSheetMade = false, TimelineSheetMade = false;
  // Rows a sheet may hold (the format's limit; smaller only to try the
  // continuation). A list longer than a sheet goes on on further sheets, each
  // under the headings again; ListSheets counts them. Detail rows past their
  // sheet's end are counted in DroppedRows, said in the file, and make the
  // save answer false.
  int32_t SheetRowLimit = platform::kSpreadsheetMaxRows;
  int32_t ListSheets = 1;
  int64_t DroppedRows = 0;
  TListExportChoices choices;

 private:
  void CollectRows();
  void LoadHeadings();
  TExportHeading ReadHeading(int32_t index);
  TExportCellSource* Source() const;
  std::u16string ListTypeName() const;
  void AddSecondSheet(const std::u16string& name);
  void WriteExcelGridRow(const TGridDataArrayRec& recs, int32_t i, int32_t row, bool conc_columns,
                         int32_t extra);
  void ExportPlotCell(const TGrid_data_rec& data, int32_t ADataRow, int32_t row);
  void ExportTimelineCell(const TGrid_data_rec& data, int32_t ADataRow, int32_t row);

  TCVBaseLemmaMatchCapableList& list_;
  std::vector<int32_t> rows_;
  std::vector<TExportHeading> headings_;
  bool headings_loaded_ = false;
  std::unique_ptr<platform::Spreadsheet> book_;
  std::map<std::pair<int32_t, std::string>, int32_t> number_formats_;
  std::u16string excel_target_;  // the spreadsheet being written
  int32_t list_sheet_ = 0;       // the sheet the list's rows go to now
  int32_t detail_sheet_ =
      -1;  // the plot or timeline sheet, once made  // (column format, decimals) -> format
};

// ---------------------------------------------------------------------------
// Free routines.

// The element name of a heading (n > 0 prefixes "Col_n_"). Blanks and
// punctuation become one "_" (never doubled, never first or last), "#" is
// "Num", "%" is "Percent"; characters that cannot stand in an XML name are
// treated as punctuation, and a name that would not start as an XML name must
// is given a leading "_".
std::u16string HeadingToXMLName(const std::u16string& heading, int32_t n);
// What a cell's text becomes in every export: one line of visible text.
// Characters 24 and 25 become the tag brackets they stand for; TAB, line
// breaks (CR LF as one) and the other control characters become a space, so
// no cell can break a row or a column; non-characters and unpaired
// surrogates become U+FFFD, so every file is valid in its encoding.
std::u16string ExportCellText(const std::u16string& text);
// Text made safe for XML character data and attribute values (see above;
// TAB and LF kept, CR as a character reference).
std::u16string XMLSafeText(const std::u16string& text);
// RTF of a text: ASCII as it stands (with \, { and } escaped), TAB as \tab,
// line ends as \line, everything else \uN? (N signed 16-bit).
std::string RTFEscaped(const std::u16string& text);
std::u16string SearchWordHeading(int32_t tool);
// Decimals a number cell is shown with: none for a whole number (display
// kind 0), two for decimals and percentages.
int32_t ShownDecimals(const TGrid_data_rec& data);
// The number a cell shows: the value shown (never the raw value behind a
// percentage), rounded to its decimals; a whole number exactly when the list
// gave it exactly. False for a cell without a number to show.
bool ShownNumber(const TGrid_data_rec& data, double& out);
// The cell's text as shown: numbers formatted by their display kind.
std::u16string FormatDataAsString(const TGrid_data_rec& data);
// Writes a numeric cell as it is shown (see ShownNumber).
bool SetANumberCellWithFormat(platform::Spreadsheet& book, const TGrid_data_rec& data, int32_t row,
                              int32_t col, int32_t format);

// Holder operations over a holder's export choices. Each first lets the
// holder check its export settings.
bool SaveListAsTXT(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname);
bool SaveListAsXML(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname);
bool SaveListAsExcel(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                     const std::u16string& fname);
bool SaveListAsRTF(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname);

// Asks whether to export the current tool's data as plain text; when the
// user agrees, the name to export under: the user's read-write folder and
// "<tool>_<opened file's name without extension>_CV8_(exported_yyyy_mm_dd_hh_nn)"
// as one safe name. Empty when the user declines.
std::u16string SetupPlainTextExportFilename(TCorvantisholder& holder);

// The tab-separated export of a list beside a batch's base name: the series
// name ("__" + list type name in capitals + ".txt") is added to `series`;
// a string list is saved as it is (its header lines are answered), a result
// list is exported as text (its ExportAsTabDelimitedTextHeaders answered).
// Nothing is written and an empty list answered for anything else.
rt::TStringList ExportedDetailsOfAList(TCorvantisholder& holder, const std::u16string& base_fname,
                                       std::vector<std::u16string>& series, rt::TCorvantisList lt,
                                       TCVBaseLemmaMatchCapableList* aList, const rt::TStringList* aStrings);

}  // namespace cv
