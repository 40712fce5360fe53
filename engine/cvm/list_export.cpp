/*
 * Exports one list as plain text, XML, RTF or a spreadsheet. A TListExporter collects the indices
 * of the rows to export when it is built, reads the headings once on first need, and builds each
 * row's cells with EntryDetailsAsGridDataRecs. Those cells come from the list's own
 * TExportCellSource when it has one, or else from its grid draw data. Row 0 is the headings and
 * row k is the k-th collected entry, and every format loops over rows 0..rows_.size(), calling
 * ExportRowGoesOn before each so the host keeps yielding and a stopped run ends the export. The
 * free Save* functions build an exporter from a holder's export choices and copy the sheet flags
 * it leaves back into the holder.
 */
#include "engine/cvm/list_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/cvm/work_derived.h"
#include "engine/texts/html_utils.h"
#include "platform/char_types.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// Texts of the exports.
constexpr std::u16string_view kCorvantisTools = u"Corvantis Tools";
// The %s patterns here are filled by rt::FormatText; kNotAllWritten takes the count as an already
// formatted string.
constexpr std::u16string_view kListOf = u"List: %s";
constexpr std::u16string_view kWithColumnTotals = u"with column totals";
constexpr std::u16string_view kNextWorksheet = u"%s: see the next worksheet";
constexpr std::u16string_view kPlotDetails = u"Plot details";
constexpr std::u16string_view kTimelineDetails = u"Timeline details";
constexpr std::u16string_view kPositions = u"plot positions";
constexpr std::u16string_view kNText = u"N";
constexpr std::u16string_view kFileText = u"File";
constexpr std::u16string_view kWordsText = u"words";
constexpr std::u16string_view kHitsText = u"hits";
constexpr std::u16string_view kFailedToSave = u"Could not save %s";
constexpr std::u16string_view kNotAllWritten =
    u"%s rows or cells of this list could not be written to the spreadsheet";
// The sheet column limit: row writes stop at this many exported columns, and headings past it are
// given no column format.
constexpr int32_t kMaxExportColumns = 16384;
// Caps on the value columns that a plot or timeline details row gets.
constexpr int32_t kMaxPlotValues = 16382;
constexpr int32_t kMaxTimelinePeriods = 16383;
// Sentinel values in a number record mark a cell that has no number to show; ShownNumber refuses
// both, so such cells stay empty.
constexpr float kNoSuchColumn = -999999.0f;
constexpr float kNotApplicable = -999998.0f;
constexpr uint8_t kPValueKind = 3;  // a number record holding a p value

using rt::U16;

using rt::Num;

// Upper-cases the first character and each character after a space, leaving the rest as it is:
// "plot positions" becomes "Plot Positions".
std::u16string TitleCase(const std::u16string& s) {
  std::u16string out = s;
  bool start = true;
  for (char16_t& c : out) {
    if (start) c = platform::ToUpperChar(c);
    start = c == u' ';
  }
  return out;
}

// "L3", "Centre", "R2": a word position of a concordance line (50 the centre).
std::u16string ConcordanceSpanStr(int32_t span) {
  if (span == 50) return u"Centre";
  // Span 47 gives "L3" and 52 gives "R2"; spans are the word slots filled by
  // ConcLineinAllSections.
  return span < 50 ? u"L" + Num(50 - span) : u"R" + Num(span - 50);
}

// The no-break space U+00A0 counts as space too, so trimming and word splitting treat it as a gap.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

std::u16string TrimLeft(const std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return s.substr(i);
}
std::u16string TrimRight(const std::u16string& s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(s[n - 1])) --n;
  return s.substr(0, n);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a code unit may stand in an XML name (XML 1.0, fifth edition; the
// colon is left out, as it separates name spaces).
bool XMLNameStartChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD);
}
bool XMLNameChar(char16_t c) {
  return XMLNameStartChar(c) || c == u'-' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// Every line gets CR LF, the last one included.
void AddLine(std::u16string& text, const std::u16string& line) {
  text += line;
  text += u"\r\n";
}

// The text goes out in pieces with an export row step before each, so a
// long list's file keeps the host's yields coming while it is written.
bool WriteUtf16File(const std::u16string& fname, const std::u16string& text) {
  // Each piece of 32768 characters becomes 65536 bytes written in one call.
  constexpr size_t kPiece = size_t{1} << 15;  // characters
  return platform::SaveFileWhole(platform::ToUtf8(fname), [&](platform::Stream& out) {
    // UTF-16 little-endian with its byte order mark, the low byte of each code unit first: U+00E9
    // goes out as E9 00.
    static constexpr char kByteOrderMark[2] = {'\xFF', '\xFE'};
    if (!out.WriteExact(kByteOrderMark, sizeof kByteOrderMark)) return false;
    std::string bytes;
    for (size_t at = 0; at < text.size(); at += kPiece) {
      // A stopped run makes the writer answer false partway through the text.
      if (!ExportRowGoesOn()) return false;
      const size_t n = std::min(kPiece, text.size() - at);
      bytes.resize(n * 2);
      for (size_t k = 0; k < n; ++k) {
        const char16_t c = text[at + k];
        bytes[2 * k] = static_cast<char>(c & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(c >> 8);
      }
      if (!out.WriteExact(bytes.data(), bytes.size())) return false;
    }
    return true;
  });
}

// Reads the colour as 0xRRGGBB: 0x336699 gives "\red51\green102\blue153;", the form of one RTF
// colour table entry.
std::string RTFColour(uint32_t c) {
  return "\\red" + std::to_string((c >> 16) & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
         std::to_string(c & 0xFF) + ";";
}

}  // namespace

bool ExportRowGoesOn() {
  // Yields to the host, then reports whether the run goes on; every row loop calls it before each
  // row.
  rt::MyYieldProcess();
  return !rt::RunStopped();
}

bool SavedSpreadsheet(platform::Spreadsheet& book, const std::string& path) {
  // The wait for the last write calls this every few milliseconds: each call
  // reads the clock (the countdown a fast row loop leaves would keep the
  // host uncalled for up to 64 of them).
  return book.Save(path, [] {
    rt::MyYieldProcessNow();
    return !rt::RunStopped();
  });
}

// ---------------------------------------------------------------------------
// Free routines.

std::u16string HeadingToXMLName(const std::u16string& heading, int32_t n) {
  // A positive n prefixes "Col_<n>_"; n = 0 uses the heading alone, as the root and list-type
  // element names do.
  std::u16string name = n > 0 ? u"Col_" + Num(n) + u"_" : std::u16string();
  const size_t len = heading.size();
  for (size_t i = 0; i < len; ++i) {
    const char16_t c = heading[i];
    // "#" and "%" become words instead of separators, so headings such as "%" and "#" stay apart
    // as names.
    if (c == u'#') {
      name += u"Num";
      continue;
    }
    if (c == u'%') {
      name += u"Percent";
      continue;
    }
    // A surrogate pair stands for a character of the planes above, which
    // may stand in a name (up to U+EFFFF).
    if (IsHighSurrogate(c) && i + 1 < len && IsLowSurrogate(heading[i + 1]) && c < 0xDB80) {
      name += c;
      name += heading[++i];
      continue;
    }
    const bool separator = c == u' ' || c == u'"' || c == u'&' || c == u'\'' || c == u'.' || c == u':' ||
                           c == u'<' || c == u'>' || !XMLNameChar(c);
    // A separator adds one underscore, but never at the start of the name, never after another
    // underscore, and never for the heading's last character. Trace: "Freq. %" with n = 3 gives
    // "Col_3_Freq_Percent".
    if (separator) {
      if (i != len - 1 && !name.empty() && name.back() != u'_') name += u'_';
      continue;
    }
    name += c;
  }
  // A name that would start with a digit, hyphen or other non-start character, or would be empty,
  // gets a leading underscore: "2nd" with n = 0 gives "_2nd".
  if (name.empty() || !(XMLNameStartChar(name[0]) || IsHighSurrogate(name[0]))) name.insert(0, u"_");
  return name;
}

namespace {
// Characters 24 and 25 become the tag brackets they stand for; other control
// characters (TAB, LF and CR kept), non-characters and unpaired surrogates,
// which no XML text may hold, are replaced.
std::u16string MappedControlChars(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == kTagStartStandIn) {
      c = u'<';
    } else if (c == kTagEndStandIn) {
      c = u'>';
    } else if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
      c = u' ';
    } else if (c == 0xFFFE || c == 0xFFFF) {
      c = 0xFFFD;
    } else if (IsHighSurrogate(c)) {
      // A paired surrogate is copied as a pair and its low half is skipped; a high half without a
      // low one becomes U+FFFD.
      if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        out += c;
        out += text[++i];
        continue;
      }
      c = 0xFFFD;
    } else if (IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    out += c;
  }
  return out;
}
}  // namespace

std::u16string ExportCellText(const std::u16string& text) {
  // Control characters are mapped first, and then TAB, CR and LF each become one space, with CR LF
  // counted as one break: "a\r\nb\tc" gives "a b c".
  std::u16string out = MappedControlChars(text);
  std::u16string one_line;
  one_line.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (c == u'\r' && i + 1 < out.size() && out[i + 1] == u'\n') continue;  // CR LF: one break
    one_line += c == u'\t' || c == u'\r' || c == u'\n' ? u' ' : c;
  }
  return one_line;
}

std::u16string XMLSafeText(const std::u16string& text) {
  // A raw CR would come back from a parser as a line feed.
  const std::u16string escaped = TextToHTMLEscaped(MappedControlChars(text));
  std::u16string out;
  out.reserve(escaped.size());
  for (char16_t c : escaped) {
    if (c == u'\r')
      out += u"&#13;";
    else
      out += c;
  }
  return out;
}

std::string RTFEscaped(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // An unpaired surrogate stands for nothing a reader could show.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      c = text[++i];
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c == kTagStartStandIn) c = u'<';
    if (c == kTagEndStandIn) c = u'>';
    // Backslash and braces are escaped, TAB becomes \tab and LF becomes \line; CR and every other
    // control character are dropped.
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\n') {
      out += "\\line ";
    } else if (c < 0x20) {
      // other control characters carry nothing to show
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    }
  }
  return out;
}

std::u16string SearchWordHeading(int32_t tool) { return tool == 2 ? u"Key word" : u"Search word"; }

// Whole-number records (kind 0) show no decimals and every other kind shows two;
// FormatDataAsString, NumberFormatOf and ShownNumber all round by this.
int32_t ShownDecimals(const TGrid_data_rec& data) { return data.number.kind == 0 ? 0 : 2; }

// The spreadsheet number format a cell is shown with: a p value in its own
// format (as PValueStr writes it), other numbers with their decimals.
std::string NumberFormatOf(const TGrid_data_rec& data) {
  if (data.number.kind == kPValueKind) {
    const double a = std::fabs(data.number.p_value);
    // Zero and p values of at least 0.001 show four fixed decimals, and smaller ones show
    // scientific form: 0.0004 gets "0.00E+00".
    return a == 0.0 || a >= 0.001 ? "0.0000" : "0.00E+00";
  }
  const int32_t decimals = ShownDecimals(data);
  // Two decimals give "#,##0.00", and none give "#,##0".
  return decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(decimals), '0') : "#,##0";
}

bool ShownNumber(const TGrid_data_rec& data, double& out) {
  const rt::TNumberDisplayAndSinglesRec& n = data.number;
  // A sentinel in either the stored or the shown value, or a shown value that is not finite, means
  // nothing is shown.
  if (n.value == kNoSuchColumn || n.value == kNotApplicable || n.shown == kNoSuchColumn ||
      n.shown == kNotApplicable || !std::isfinite(n.shown))
    return false;
  if (n.kind == kPValueKind) {
    out = n.p_value;
    return std::isfinite(out);
  }
  if (n.kind == 0) {
    // A whole number takes the list's exact count when it supplied one, so large counts keep every
    // digit rather than the float's rounding.
    out = data.has_count ? static_cast<double>(data.count) : std::round(static_cast<double>(n.shown));
    return true;
  }
  // The float's own shortest decimal form, rounded as the list rounds it.
  char buf[64];
  // Going through text makes the cell hold the value the list shows: a float near 0.1 with two
  // decimals becomes "0.10" and then 0.1, not 0.100000001490116.
  std::snprintf(buf, sizeof buf, "%.*f", ShownDecimals(data), static_cast<double>(n.shown));
  out = std::strtod(buf, nullptr);
  return true;
}

std::u16string FormatDataAsString(const TGrid_data_rec& data) {
  // Cells that are not numbers export their text as it stands, without any rounding or formatting.
  if (data.content_kind != gckNumber) return data.text;
  double v = 0;
  // A number ShownNumber refuses gives an empty string, so the text formats leave the cell blank.
  if (!ShownNumber(data, v)) return {};
  if (data.number.kind == 0) return Num(data.has_count ? data.count : static_cast<int64_t>(v));
  if (data.number.kind == kPValueKind) return rt::PValueStr(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", ShownDecimals(data), v);
  return U16(buf);
}

bool SetANumberCellWithFormat(platform::Spreadsheet& book, const TGrid_data_rec& data, int32_t row,
                              int32_t col, int32_t format) {
  double v = 0;
  // A number that cannot be shown writes nothing but still counts as success, so the row goes on.
  if (!ShownNumber(data, v)) return true;  // nothing to show
  // Exact counts go out as integers; everything else goes out as the rounded double.
  if (data.number.kind == 0 && data.has_count) return book.WriteInteger(row, col, data.count, format);
  return book.WriteNumber(row, col, v, format);
}

// ---------------------------------------------------------------------------
// The exporter.

TListExporter::TListExporter(TCVBaseLemmaMatchCapableList& list, TListExportChoices c)
    : choices(std::move(c)), list_(list) {
  // Rows are collected once here, so the exporter works with the list's entries as they were at
  // construction.
  CollectRows();
}

// Null when the list supplies no cells of its own; callers then build cells from the grid data.
TExportCellSource* TListExporter::Source() const { return dynamic_cast<TExportCellSource*>(&list_); }

std::u16string TListExporter::ListTypeName() const { return rt::ListTypeAsString(list_.ListType()); }

void TListExporter::CollectRows() {
  rows_.clear();
  for (int32_t i = 0; i < list_.EntryCount(); ++i) {
    rt::TCVBaseListObject* r = list_.Get(i);
    // Null entries and entries joined to another are never exported, and deleted entries are
    // exported only when the choices include them.
    if (!r || r->IsJoinedToAnother()) continue;
    if (r->GetDeleted() && !choices.ExportIncludeDeleted) continue;
    rows_.push_back(i);
  }
}

int32_t TListExporter::HeadingCount() {
  LoadHeadings();
  return static_cast<int32_t>(headings_.size());
}

TExportHeading TListExporter::ExportHeadingAt(int32_t index) {
  LoadHeadings();
  // An index outside the headings gives a default-built heading.
  if (index < 0 || index >= static_cast<int32_t>(headings_.size())) return TExportHeading{};
  return headings_[static_cast<size_t>(index)];
}

// The headings are read once per export: the list is not changed meanwhile.
void TListExporter::LoadHeadings() {
  if (headings_loaded_) return;
  headings_loaded_ = true;
  const int32_t n = list_.GridHeadings().Count();
  headings_.reserve(static_cast<size_t>(std::max(0, n)));
  for (int32_t i = 0; i < n; ++i) headings_.push_back(ReadHeading(i));
}

TExportHeading TListExporter::ReadHeading(int32_t index) {
  const rt::TGridHeading g = list_.OneGridHeading(index);
  TExportHeading h;
  h.caption = g.caption;
  h.true_col = g.true_col;
  h.visible = g.visible;
  h.pixel_width = g.width;
  // Relative entropy and percent headings are numeric with two decimals, number headings are
  // numeric without a decimal count, and text and set headings are not numeric.
  switch (g.kind) {
    case rt::hkNumber:
      h.kind = 0;
      h.numeric = true;
      break;
    case rt::hkText:
      h.kind = 1;
      break;
    case rt::hkRelativeEntropy:
      h.kind = 2;
      h.numeric = true;
      h.decimals = 2;
      break;
    case rt::hkSet:
      h.kind = 3;
      break;
    case rt::hkPercent:
      h.kind = 4;
      h.numeric = true;
      h.decimals = 2;
      break;
  }
  // The line column of a concordance.
  if (list_.ListType() == 10 && g.true_col == 1) h.kind = kConcLineColumnKind;
  // A list with its own cell source adjusts each heading last, after the kind mapping above.
  if (TExportCellSource* s = Source()) s->ExportHeading(index, h);
  return h;
}

bool TListExporter::CellExported(const TGrid_data_rec& c) const {
  // ExportEverything overrides both the visibility and the chosen columns.
  if (choices.ExportEverything) return true;
  return c.visible && ColumnExported(c.col);
}

bool TListExporter::HeadingExported(const TExportHeading& h) const {
  if (choices.ExportEverything) return true;
  return h.visible && ColumnExported(h.true_col);
}

std::u16string TListExporter::RowMark(const TGridDataArrayRec& recs) const {
  // A lemma's mark wins over the deleted mark when an entry is both.
  if (recs.is_lemma) return ExportCellText(recs.lemma_text);
  if (recs.is_deleted) return ExportCellText(recs.deleted_text);
  return {};
}

bool TListExporter::ColumnExported(int32_t true_col) const {
  if (choices.ExportAllColumns) return true;
  return std::find(choices.ExportColumns.begin(), choices.ExportColumns.end(), true_col) !=
         choices.ExportColumns.end();
}

bool TListExporter::EntryDetailsAsGridDataRecs(int32_t row, bool all_fields, TGridDataArrayRec& out) {
  out = TGridDataArrayRec();
  // Row 0 is the headings with list row -1, and row k (1..rows_.size()) is list entry rows_[k -
  // 1]; any other row gives false with `out` empty.
  if (row < 0 || row > static_cast<int32_t>(rows_.size())) return false;
  const int32_t list_row = row == 0 ? -1 : rows_[static_cast<size_t>(row - 1)];
  // A list with a cell source answers the whole row itself, lemma and deleted marks included.
  if (TExportCellSource* s = Source()) return s->ExportCells(row, list_row, all_fields, out);
  TExportExactNumbers* exact = dynamic_cast<TExportExactNumbers*>(&list_);
  const int32_t n = HeadingCount();
  for (int32_t i = 0; i < n; ++i) {
    const TExportHeading h = ExportHeadingAt(i);
    TGrid_data_rec cell;
    cell.col = h.true_col;
    cell.column_kind = h.kind;
    cell.visible = h.visible;
    if (row == 0) {
      cell.text = h.caption;
    } else {
      int32_t r = list_row;
      const rt::TDrawGridDataRec d = list_.DrawgridDataRec(h.true_col, r, list_.GridKind());
      // Draw data decides each cell: a cell not drawn has no content, a numeric one carries the
      // number record (and an exact count for whole numbers when the list offers one), and a
      // coloured text becomes one coloured segment.
      if (d.dont_draw) {
        cell.content_kind = gckNone;
      } else if (d.is_numeric) {
        cell.content_kind = gckNumber;
        cell.number = d.number;
        int64_t whole = 0;
        if (exact && d.number.kind == 0 &&
            exact->ExactWholeNumber(h.true_col, list_row, list_.GridKind(), whole)) {
          cell.has_count = true;
          cell.count = whole;
        }
      } else {
        cell.text = d.text;
        if (d.colour != 0) cell.segments.push_back({d.text, d.colour});
      }
      // Only text cells of the main word column take the entry's prefix and suffix, which
      // FormatDataAsString's callers put around the value.
      if (h.true_col == list_.MainWordColumn() && !d.is_numeric) {
        rt::TCVBaseListObject* entry = list_.Get(list_row);
        cell.prefix = entry->MainWordPrefix();
        cell.suffix = entry->MainWordSuffix();
      }
    }
    out.cells.push_back(std::move(cell));
  }
  if (row > 0) {
    rt::TCVBaseListObject* entry = list_.Get(list_row);
    out.is_deleted = entry->GetDeleted();
    out.deleted_text = choices.DeletedText;
    // An entry with joined forms becomes a lemma row, and its mark is the forms joined by ", ".
    // The forms come from the list's lemma info, or from the entry's join list when that info is
    // empty.
    if (entry->GetHasJoined()) {
      out.is_lemma = true;
      rt::TStringList forms;
      list_.PopulateAStringlistWithLemmaInfo(list_row, forms, false, false);
      if (forms.empty())
        for (const rt::TCVBaseListObject* j : entry->GetJoinListAndDetails())
          forms.push_back({j->MainWordPlusPrefixAndSuffix(), j->MainWordFrequency()});
      for (size_t k = 0; k < forms.size(); ++k) {
        if (k) out.lemma_text += u", ";
        out.lemma_text += forms[k].text;
      }
    }
  }
  // With no headings a row has no cells, and every format then skips it.
  return !out.cells.empty();
}

// ---- concordance lines ----

int32_t TListExporter::ConcCharactersToExport(bool DataIsForStatusbar, int32_t source_len) const {
  const int32_t n = choices.ConcCharactersForTextOnly;
  // A setting of 0 means the whole source outside the status bar; for the status bar, 0 stays 0.
  if (n == 0 && !DataIsForStatusbar) return source_len;
  return n;
}

TThreeSectionsOFConcLine TListExporter::ConcLinein3Sections(const TGrid_data_rec& dr) const {
  TThreeSectionsOFConcLine s;
  const std::u16string& t = dr.text;
  const int32_t len = static_cast<int32_t>(t.size());
  const int32_t pos = dr.sw_pos;
  // The hit position is 1-based; a position outside the text puts the whole text on the left, with
  // no centre or right part.
  if (pos < 1 || pos > len) {
    s.left = t;
  } else {
    // The hit's length is clamped to what follows its start: text length 20, position 8 and length
    // 30 give a centre of 13 characters.
    const int32_t centre_len = std::clamp(dr.sw_len, 0, len - (pos - 1));
    s.left = t.substr(0, static_cast<size_t>(pos - 1));
    s.centre = t.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(centre_len));
    s.right = t.substr(static_cast<size_t>(pos - 1 + centre_len));
  }
  if (dr.left_start < 2) {
    // Twice each side's length goes in and the answer is halved, so the setting counts characters
    // for both sides together: 80 keeps the last 40 characters on the left and the first 40 on the
    // right, and 0 keeps both sides whole.
    const int32_t nl = ConcCharactersToExport(false, 2 * static_cast<int32_t>(s.left.size())) / 2;
    if (nl >= 0 && static_cast<size_t>(nl) < s.left.size()) s.left = s.left.substr(s.left.size() - nl);
    const int32_t nr = ConcCharactersToExport(false, 2 * static_cast<int32_t>(s.right.size())) / 2;
    if (nr >= 0 && static_cast<size_t>(nr) < s.right.size())
      s.right = s.right.substr(0, static_cast<size_t>(nr));
  } else {
    // With a left start of 2 or more, the left context starts there (1-based) and loses its
    // leading spaces, and the right loses its trailing spaces; a start past the left part leaves
    // it empty.
    const size_t from = static_cast<size_t>(dr.left_start - 1);
    s.left = TrimLeft(from < s.left.size() ? s.left.substr(from) : std::u16string());
    s.right = TrimRight(s.right);
  }
  return s;
}

TAllConcSpanSectionsOFConcLine TListExporter::ConcLineinAllSections(const TGrid_data_rec& dr,
                                                                    int32_t leftmost,
                                                                    int32_t rightmost) const {
  TAllConcSpanSectionsOFConcLine out;
  const std::u16string& t = dr.text;
  const size_t len = t.size();
  const int32_t pos = dr.sw_pos;
  // Slots 0..101 are word positions with the hit's word in slot 50; an out-of-range hit position
  // leaves every slot empty.
  if (pos < 1 || static_cast<size_t>(pos) > len) return out;
  const size_t start = static_cast<size_t>(pos - 1);
  size_t end = start;
  while (end < len && !IsSpace(t[end])) ++end;  // to the end of the same word
  out[50] = t.substr(start, end - start);
  // Words to the left; the one reaching the start of the line may be cut.
  size_t p = start;
  // Left words fill slots 49 downwards, stopping at `leftmost` or at the start of the line; a word
  // reaching the line's first character is left out.
  for (int32_t slot = 49; slot >= 0 && slot >= leftmost; --slot) {
    while (p > 0 && IsSpace(t[p - 1])) --p;
    if (p == 0) break;
    size_t b = p;
    while (b > 0 && !IsSpace(t[b - 1])) --b;
    if (b == 0) break;
    out[static_cast<size_t>(slot)] = t.substr(b, p - b);
    p = b;
  }
  // Words to the right; the one reaching the end may be cut.
  p = end;
  // Right words fill slots 51 upwards to `rightmost` or 101; a word reaching the line's end is
  // left out.
  for (int32_t slot = 51; slot <= 101 && slot <= rightmost; ++slot) {
    while (p < len && IsSpace(t[p])) ++p;
    if (p >= len) break;
    size_t e = p;
    while (e < len && !IsSpace(t[e])) ++e;
    if (e >= len) break;
    out[static_cast<size_t>(slot)] = t.substr(p, e - p);
    p = e;
  }
  return out;
}

// The room for a line's text in one coloured cell: the cell's limit counts
// the fragments' markup and escaped characters too.
size_t RichTextRoom(const TThreeSectionsOFConcLine& s) {
  size_t specials = 0;
  for (const std::u16string* t : {&s.left, &s.centre, &s.right})
    for (char16_t c : *t) specials += c == u'&' || c == u'<' || c == u'>' || c == u'"';
  const size_t markup = 600;
  const size_t used = markup + 5 * specials;
  // 600 characters are set aside for markup, plus five per special character: ten specials leave
  // the cell limit less 650. Once that reaches half the limit, the room is half the limit.
  return used >= platform::kSpreadsheetMaxCellChars / 2 ? platform::kSpreadsheetMaxCellChars / 2
                                                        : platform::kSpreadsheetMaxCellChars - used;
}

void CutAroundCentre(TThreeSectionsOFConcLine& s, size_t limit) {
  if (s.left.size() + s.centre.size() + s.right.size() <= limit) return;
  // The centre alone may be too long: it is cut to the limit, with a high surrogate at the cut
  // dropped so no pair is split.
  if (s.centre.size() > limit) {
    size_t k = limit;
    if (k > 0 && IsHighSurrogate(s.centre[k - 1])) --k;
    s.centre.resize(k);
  }
  const size_t room = limit - s.centre.size();
  // Even context on both sides; what one side does not need goes to the other.
  size_t keep_left = std::min(s.left.size(), std::max(room / 2, room - std::min(room, s.right.size())));
  size_t keep_right = std::min(s.right.size(), room - keep_left);
  s.left = s.left.substr(s.left.size() - keep_left);
  // Cuts that leave a lone surrogate at either edge drop it, so a side can end one character
  // shorter than its share.
  if (!s.left.empty() && IsLowSurrogate(s.left.front())) s.left.erase(0, 1);
  s.right.resize(keep_right);
  if (!s.right.empty() && IsHighSurrogate(s.right.back())) s.right.pop_back();
}

// ---- text ----

std::u16string TListExporter::DoExportaCellToTXT(const TGrid_data_rec& data, int32_t ADataRow,
                                                 int32_t* hit_place) {
  std::u16string s;
  // Only concordance line cells in data rows are cut into sections; every other cell is the
  // prefix, the formatted value and the suffix.
  if (ADataRow > 0 && data.column_kind == kConcLineColumnKind && data.content_kind == gckText) {
    const TThreeSectionsOFConcLine parts = ConcLinein3Sections(data);
    s = parts.left + parts.centre + parts.right;
    // The hit follows the left context as it was cut, as ExportCellText
    // writes it.
    if (hit_place && data.sw_pos >= 1 && static_cast<size_t>(data.sw_pos) <= data.text.size())
      *hit_place = static_cast<int32_t>(ExportCellText(parts.left).size()) + (data.is_tag ? 2 : 1);
  } else {
    s = data.prefix + FormatDataAsString(data) + data.suffix;
  }
  // Tags are written in angle brackets, whichever branch built the text.
  if (data.is_tag) s = u"<" + s + u">";
  return s;
}

bool TListExporter::ListAsTXT(std::u16string& text) {
  text.clear();
  // An empty list gives false and an empty text, and so does a stopped run; rows that give no
  // cells are skipped.
  if (rows_.empty()) return false;
  bool any = false;
  for (int32_t i = 0; i <= static_cast<int32_t>(rows_.size()); ++i) {
    if (!ExportRowGoesOn()) return false;
    TGridDataArrayRec recs;
    if (!EntryDetailsAsGridDataRecs(i, choices.ExportEverything, recs)) continue;
    std::u16string line;
    bool first = true;
    for (const TGrid_data_rec& c : recs.cells) {
      if (!CellExported(c)) continue;
      // The hit place starts as the stored position and changes only for concordance line cells.
      int32_t hit_place = c.sw_pos;
      const std::u16string cell = ExportCellText(DoExportaCellToTXT(c, i, &hit_place));
      std::u16string prefix;
      if (c.sw_pos > 0 && c.sw_len > 0)
        prefix = rt::FormatText(u"(search_word_position %d, length %d) ", {hit_place, c.sw_len});
      // Bracketed cells are those with a bracket flag, and hidden cells exported under
      // ExportEverything; they show no hit prefix.
      const bool bracketed = c.bracket_before || c.bracket_after || (!c.visible && choices.ExportEverything);
      // Every cell after the first gets its TAB, so empty cells keep the
      // columns in line.
      if (!first) line += u'\t';
      first = false;
      line += bracketed ? u"<" + cell + u">" : prefix + cell;
    }
    // Every line ends with a TAB, followed by the row's lemma or deleted mark in angle brackets
    // when it has one.
    line += u'\t';
    if (recs.is_lemma || recs.is_deleted) line += u"<" + RowMark(recs) + u">";
    AddLine(text, line);
    any = true;
  }
  return any;
}

bool TListExporter::SaveListAsTXT(const std::u16string& fname) {
  std::u16string text;
  // Nothing is written when the text could not be built.
  if (!ListAsTXT(text)) return false;
  return WriteUtf16File(fname, text);
}

// ---- XML ----

std::string TListExporter::DoExportaCellToXML(const TGrid_data_rec& data, int32_t ADataRow) {
  (void)ADataRow;
  LoadHeadings();
  std::u16string heading;
  // The element is named after the heading of the cell's true column, numbered col + 1: heading
  // "Freq." on column 2 gives "Col_3_Freq". A column with no heading gets "Col_<n>" alone.
  for (const TExportHeading& h : headings_) {
    if (h.true_col == data.col) {
      heading = h.caption;
      break;
    }
  }
  const std::u16string name = HeadingToXMLName(heading, data.col + 1);
  std::u16string value = data.prefix + FormatDataAsString(data) + data.suffix;
  // A concordance line goes out as its full stored text, not cut into sections as in the text
  // export.
  if (data.column_kind == kConcLineColumnKind && data.content_kind == gckText) value = data.text;
  if (data.is_tag) value = u"<" + value + u">";
  return platform::ToUtf8(u"<" + name + u">\"" + XMLSafeText(ExportCellText(value)) + u"\"</" + name + u">");
}

bool TListExporter::WriteListAsXML(platform::Stream& out) {
  // Rows are gathered in a piece of about kXmlPiece bytes and written when
  // it is full, so the document is never held whole.
  constexpr size_t kXmlPiece = size_t{1} << 16;
  // The root and list-type elements use their names without a number, so spaces in them become
  // single underscores.
  const std::string top = platform::ToUtf8(HeadingToXMLName(std::u16string(kCorvantisTools), 0));
  const std::string type = platform::ToUtf8(HeadingToXMLName(ListTypeName(), 0));
  std::string x = "<" + top + ">\r\n<" + type + ">\r\n";
  if (!rows_.empty()) {
    for (int32_t i = 0; i <= static_cast<int32_t>(rows_.size()); ++i) {
      if (!ExportRowGoesOn()) return false;
      // Every row gets its Row_<i> element, even when it has no cells, so the row numbers stay in
      // step with the list.
      const std::string row = "Row_" + std::to_string(i);
      x += "\t<" + row + ">\r\n";
      TGridDataArrayRec recs;
      if (EntryDetailsAsGridDataRecs(i, choices.ExportEverything, recs)) {
        for (const TGrid_data_rec& c : recs.cells) {
          if (!CellExported(c)) continue;
          x += "\t\t" + DoExportaCellToXML(c, i) + "\r\n";
        }
        if (recs.is_lemma || recs.is_deleted) {
          const std::string mark = recs.is_lemma ? "Lemma" : "Deleted";
          x +=
              "\t\t<" + mark + ">\"" + platform::ToUtf8(XMLSafeText(RowMark(recs))) + "\"</" + mark + ">\r\n";
        }
      }
      x += "\t</" + row + ">\r\n";
      // Rows build up until the piece passes 64 KiB, so each write carries whole rows.
      if (x.size() >= kXmlPiece) {
        if (!out.WriteExact(x.data(), x.size())) return false;
        x.clear();
      }
    }
  }
  x += "</" + type + ">\r\n</" + top + ">";
  // The closing tags go out with whatever remains of the last piece.
  return out.WriteExact(x.data(), x.size());
}

std::string TListExporter::ListAsXML() {
  // The same document as the file export, built in a memory stream.
  platform::MemoryStream out;
  WriteListAsXML(out);
  const std::vector<uint8_t>& bytes = out.bytes();
  return std::string(bytes.begin(), bytes.end());
}

bool TListExporter::SaveListAsXML(const std::u16string& fname) {
  return platform::SaveFileWhole(platform::ToUtf8(fname),
                                 [&](platform::Stream& out) { return WriteListAsXML(out); });
}

// ---- RTF ----

bool TListExporter::ListAsRTF(std::string& r) {
  r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;" +
      RTFColour(choices.BaseTextColour) + RTFColour(choices.SearchWordColour) +
      RTFColour(choices.HeadingColour) + "}\r\n\\pard\\f0\\fs24\\cf1 ";
  // Three heading paragraphs come first: the controller caption, the list type and the opened file
  // name.
  r += RTFEscaped(rt::CorvantisControllerCaption()) + "\\par\r\n";
  r += RTFEscaped(ListTypeName()) + "\\par\r\n";
  r += RTFEscaped(choices.OpenedFilename) + "\\par\r\n";
  if (!rows_.empty()) {
    for (int32_t i = 0; i <= static_cast<int32_t>(rows_.size()); ++i) {
      if (!ExportRowGoesOn()) return false;
      TGridDataArrayRec recs;
      if (!EntryDetailsAsGridDataRecs(i, choices.ExportEverything, recs)) continue;
      for (const TGrid_data_rec& c : recs.cells) {
        if (!CellExported(c)) continue;
        // The headings row is 12 pt (\fs counts half-points) in the heading colour, and data rows
        // are 10 pt in the base colour.
        r += i == 0 ? "\\fs24\\cf3 " : "\\fs20\\cf1 ";
        // A concordance line shows its hit in colour 2 and returns to colour 1 for the right
        // context.
        if (c.column_kind == kConcLineColumnKind && c.content_kind == gckText && i > 0) {
          const TThreeSectionsOFConcLine s = ConcLinein3Sections(c);
          r += RTFEscaped(ExportCellText(s.left)) + "\\cf2 " + RTFEscaped(ExportCellText(s.centre)) +
               "\\cf1 " + RTFEscaped(ExportCellText(s.right));
        } else {
          r += RTFEscaped(ExportCellText(DoExportaCellToTXT(c, i)));
        }
        // Every cell is followed by a tab, and each row ends with \par.
        r += "\\tab ";
      }
      if (recs.is_lemma || recs.is_deleted) r += "\\fs20\\cf1 " + RTFEscaped(RowMark(recs)) + "\\tab ";
      r += "\\par\r\n";
    }
  }
  r += "}";
  return true;
}

bool TListExporter::SaveListAsRTF(const std::u16string& fname) {
  std::string rtf;
  // Nothing is written when ListAsRTF stops on a stopped run.
  return ListAsRTF(rtf) && platform::WriteFileAtomically(platform::ToUtf8(fname), rtf);
}

// ---- spreadsheet ----

int32_t TListExporter::DefineColumnNumberFormat(const TExportHeading& heading) {
  platform::SpreadsheetFormat f;
  f.num_format = "#,##0";
  if (heading.decimals > 0) f.num_format += "." + std::string(heading.decimals, '0');
  // A colour above 0xFFFFFF means none was chosen: the font falls back to the base text colour and
  // the background to kNoColour.
  f.font_colour = heading.font_colour <= 0xFFFFFF ? heading.font_colour : choices.BaseTextColour;
  f.bg_colour = heading.bg_colour <= 0xFFFFFF ? heading.bg_colour : kNoColour;
  return book_->DefineFormat(f);
}

int32_t TListExporter::NumberFormatFor(const TGrid_data_rec& data, int32_t format_index,
                                       int32_t column_format) {
  (void)format_index;
  // The column format is reused when its number format already fits. Otherwise one derived format
  // per pair of column format and number format is defined and kept in number_formats_, so each
  // one is defined once per workbook.
  const platform::SpreadsheetFormat* base = book_->GetFormat(column_format);
  platform::SpreadsheetFormat f = base ? *base : platform::SpreadsheetFormat{};
  const std::string wanted = NumberFormatOf(data);
  if (base && f.num_format == wanted) return column_format;
  const auto key = std::make_pair(column_format, wanted);
  const auto it = number_formats_.find(key);
  if (it != number_formats_.end()) return it->second;
  f.num_format = wanted;
  // Without a column format, the derived format gets only the base text colour.
  if (!base) f.font_colour = choices.BaseTextColour;
  const int32_t id = book_->DefineFormat(f);
  number_formats_[key] = id;
  return id;
}

int32_t TListExporter::DefineTwoDecimalsFormat() {
  platform::SpreadsheetFormat f;
  f.num_format = "#,##0.00";
  f.font_colour = choices.BaseTextColour;
  return book_->DefineFormat(f);
}

void TListExporter::DefineExcelFormats() {
  // The header formats share the font size and colours and differ only in number format; "@" makes
  // text cells show their text as typed.
  TwoDecimalsFormat = DefineTwoDecimalsFormat();
  HeaderStyleName = u"excelheader";
  platform::SpreadsheetFormat f;
  f.font_size = choices.TextFontSize;
  f.font_colour = choices.HeadingColour;
  f.bg_colour = choices.HeaderBackground;
  f.num_format = "#,##0";
  NumberCellFormat = book_->DefineFormat(f);
  f.num_format = "@";
  TextCellFormat = book_->DefineFormat(f);
  GetExtraColsAndDefineXLColWidthsAndColFormats();
}

int32_t TListExporter::GetExtraColsAndDefineXLColWidthsAndColFormats() {
  // Separate word columns add span last minus span first columns after the concordance line
  // column: spans 47..53 give 6 extra, seven word columns in all.
  const int32_t extra = list_.ListType() == 10 && choices.ExportConcSeparateColumns
                            ? std::max(0, choices.ExportSpanLast - choices.ExportSpanFirst)
                            : 0;
  const int32_t count = HeadingCount();
  // One format slot per heading and extra column, plus two spare; -1 means no format.
  ColumnFormats.assign(static_cast<size_t>(count + extra + 2), -1);
  int32_t j = 0, e = 0;
  for (int32_t i = 0; i <= std::min(kMaxExportColumns - 1, count - 1); ++i) {
    const TExportHeading h = ExportHeadingAt(i);
    if (!HeadingExported(h)) continue;
    ++j;
    const int32_t fmt = DefineColumnNumberFormat(h);
    // j counts exported headings and e the extra columns added so far, so the columns after a
    // concordance line shift right by the extras.
    ColumnFormats[static_cast<size_t>(j - 1 + e)] = fmt;
    double width;
    // Empty data columns are one character wide, every column is 12 wide when word columns are
    // split, a concordance line column gets its character setting times 1.1 (80 gives 88), and any
    // other column is converted from its pixel width; all are capped at 255.
    if (list_.IsEmptyDataColumn(h.true_col))
      width = 1;
    else if (extra > 0)
      width = 12;
    else if (h.kind == kConcLineColumnKind && choices.ConcCharactersForTextOnly > 0)
      width = choices.ConcCharactersForTextOnly * 11 / 10;
    else
      width = platform::ColumnWidthInChars(h.pixel_width);
    book_->SetColumnWidth(j - 1 + e, std::min(width, 255.0));
    // The extra columns follow only a visible concordance line heading and take its format.
    if (h.visible && h.kind == kConcLineColumnKind && extra > 0) {
      for (int32_t s = 0; s < extra; ++s) {
        ++e;
        ColumnFormats[static_cast<size_t>(j - 1 + e)] = fmt;
        book_->SetColumnWidth(j - 1 + e, 12);
      }
    }
  }
  return extra;
}

void TListExporter::DoStartAnExcelFile() {
  // Written while it is built, beside the file it becomes.
  book_ = std::make_unique<platform::Spreadsheet>(platform::ToUtf8(excel_target_),
                                                  platform::ToUtf8(rt::TempFolder()));
  // Format ids belong to the workbook just made, so the cache of derived formats starts empty with
  // it.
  number_formats_.clear();
  DefineExcelFormats();
  book_->NameSheet(0, rt::FormatText(kListOf, {ListTypeName()}));
}

void TListExporter::StartAndDefineHeaderExcelFile(const std::u16string& added_header_str) {
  DoStartAnExcelFile();
  TExportCellSource* src = Source();
  // Column total rows come only from a list with a cell source; other lists have none.
  ColumnTotalRows = src ? std::max(0, src->ColumnTotalRows()) : 0;
  // The title is merged over 7 to 100 columns, as many as the export's column count within those
  // bounds.
  const int32_t ncols = std::min(100, std::max(7, choices.ExportColumnCount));
  std::u16string title;
  if (ColumnTotalRows < 1)
    title = std::u16string(kCorvantisTools) + u" 8.0 " + ListTypeName();
  else
    title = ListTypeName() + u" (" + std::u16string(kWithColumnTotals) + u")";
  if (!choices.OpenedFilename.empty())
    title += u" (" + platform::FromUtf8(platform::ExtractFileName(platform::ToUtf8(choices.OpenedFilename))) +
             u")";
  // Rows 0 to 2 hold the title, row 3 holds the added header when there is one, and the header
  // note goes on row 3 or, after an added header, on row 4.
  book_->MergeCells(0, 0, 2, ncols - 1, title, TextCellFormat);
  int32_t note_row = 3;
  if (!added_header_str.empty()) {
    book_->MergeCells(3, 0, 3, ncols - 1, added_header_str, TextCellFormat);
    note_row = 4;
  }
  if (!choices.ExportHeaderNote.empty())
    book_->WriteString(note_row, 0, choices.ExportHeaderNote, TextCellFormat);
  for (int32_t b = 1; b <= ColumnTotalRows; ++b) {
    int32_t k = 0;
    for (int32_t i = 0; i < std::min(HeadingCount(), kMaxExportColumns); ++i) {
      const TExportHeading h = ExportHeadingAt(i);
      if (!HeadingExported(h)) continue;
      ++k;
      // src is used only when ColumnTotalRows is at least 1, which needs a cell source. Labels go
      // in the main word column and numeric totals in the exported column's place, on rows 3
      // onwards.
      if (h.true_col == 0)
        book_->WriteString(b + 2, list_.MainWordColumn(), src->ColumnTotalLabel(b) + u": ", TextCellFormat);
      else if (h.numeric)
        book_->WriteNumber(b + 2, k - 1, src->ColumnTotal(b, h.true_col), TwoDecimalsFormat);
    }
  }
}

bool TListExporter::DoCloseAnExcelfile(const std::u16string& fname) {
  if (!book_) return false;
  const std::string path = platform::ToUtf8(fname);
  bool ok = false;
  // A path without a file name part saves nothing and answers false. A failed save shows a dialog
  // unless the run was stopped, and the workbook is released in every case.
  if (!platform::ExtractFileName(path).empty()) {
    ok = SavedSpreadsheet(*book_, path);
    if (!ok && !rt::RunStopped())
      platform::ShowDialog(platform::DialogKind::Error, rt::FormatText(kFailedToSave, {fname}));
  }
  book_.reset();
  return ok;
}

std::u16string TListExporter::GridDataToColouredHTML(const TGrid_data_rec& data) const {
  std::vector<TDataStringSegment> segs = data.segments;
  // Cells without segments become one segment in the base text colour, built as the text export
  // builds them.
  if (segs.empty()) {
    std::u16string t = data.prefix + FormatDataAsString(data) + data.suffix;
    if (data.is_tag) t = u"<" + t + u">";
    segs.push_back({t, choices.BaseTextColour});
  }
  std::u16string html;
  // At most three segments go out, each as a font element coloured by the low 24 bits as six hex
  // digits.
  for (size_t i = 0; i < segs.size() && i < 3; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", segs[i].colour & 0xFFFFFF);
    html += u"<font color = \"#" + U16(hex) + u"\">" + XMLSafeText(ExportCellText(segs[i].text)) + u"</font>";
  }
  return html;
}

void TListExporter::AddSecondSheet(const std::u16string& name) {
  // One details sheet per workbook, made on first need and shared by plot and timeline cells.
  if (detail_sheet_ < 0) detail_sheet_ = book_->AddSheet(name);
}

void TListExporter::ExportPlotCell(const TGrid_data_rec& data, int32_t ADataRow, int32_t row) {
  book_->WriteString(row, 0, ExportCellText(data.text), TextCellFormat);
  // The first plot cell writes a pointer to the details sheet in the list row's column 5, and the
  // details heading on the sheet at that row's ADataRow + SheetRowOffset.
  if (!PlotSheetMade) {
    book_->WriteString(row, 5, rt::FormatText(kNextWorksheet, {kPlotDetails}), TextCellFormat);
    AddSecondSheet(std::u16string(kPositions));
    book_->ActivateSheet(detail_sheet_);
    const int32_t h = ADataRow + SheetRowOffset;  // 0-based row of the sheet's heading
    book_->WriteString(h, 0, std::u16string(kNText), TextCellFormat);
    book_->WriteString(h, 1, std::u16string(kFileText), TextCellFormat);
    book_->MergeCells(h + 1, 2, h + 1, 21, TitleCase(std::u16string(kPositions)), TextCellFormat);
    PlotSheetMade = true;
  }
  // Details rows sit two below the list's row numbering: with SheetRowOffset 3, data row 1 goes on
  // details row 6, below a heading on row 4.
  const int32_t r = ADataRow + SheetRowOffset + 2;
  if (r >= std::min(SheetRowLimit, platform::kSpreadsheetMaxRows)) {
    // Rows past the sheet's limit are counted, and SaveListAsExcel reports that count in the file.
    ++DroppedRows;  // past the details sheet's last row
    return;
  }
  book_->ActivateSheet(detail_sheet_);
  book_->WriteInteger(r, 0, ADataRow);
  book_->WriteString(r, 1, ExportCellText(data.text), TextCellFormat);
  const size_t n = std::min(data.pairs.size(), static_cast<size_t>(kMaxPlotValues));
  // Up to kMaxPlotValues positions go in columns from 2, each the first value of its pair.
  for (size_t k = 0; k < n; ++k) book_->WriteInteger(r, static_cast<int32_t>(2 + k), data.pairs[k].first);
  book_->ActivateSheet(list_sheet_);
}

void TListExporter::ExportTimelineCell(const TGrid_data_rec& data, int32_t ADataRow, int32_t row) {
  // A list that is no timeline has no date headers.
  auto* timeline = dynamic_cast<rt::TTimelineData*>(&list_);
  const std::vector<std::u16string> headers =
      timeline ? timeline->TimeLineDataDateHeaders() : std::vector<std::u16string>{};
  // Periods are limited by the cell's values, the date headers and the cap, so a list with no date
  // headers gets no period columns.
  const size_t periods =
      std::min({data.pairs.size(), headers.size(), static_cast<size_t>(kMaxTimelinePeriods)});
  // The first timeline cell writes the details header: dates on row 0, each pair's second value on
  // row 1 (words) and first value on row 2 (hits), in row order.
  if (!TimelineSheetMade) {
    book_->WriteString(row, 6, rt::FormatText(kNextWorksheet, {kTimelineDetails}), TextCellFormat);
    AddSecondSheet(TitleCase(rt::ListTypeAsString(choices.Tool == 2 ? 6 : 20)));
    book_->ActivateSheet(detail_sheet_);
    book_->WriteString(0, 0, std::u16string(kNText), TextCellFormat);
    book_->WriteString(0, 1, SearchWordHeading(choices.Tool), TextCellFormat);
    book_->WriteString(0, 2, u" ", TextCellFormat);
    // Row by row: the sheet is written in row order.
    for (size_t j = 0; j < periods; ++j) {
      const int32_t col = static_cast<int32_t>(j) + 3;
      book_->SetColumnWidth(col, platform::ColumnWidthInChars(50));
      book_->WriteHtml(0, col, headers[j], TextCellFormat);
    }
    book_->WriteString(1, 2, std::u16string(kWordsText), TextCellFormat);
    for (size_t j = 0; j < periods; ++j)
      book_->WriteInteger(1, static_cast<int32_t>(j) + 3, data.pairs[j].second, NumberCellFormat);
    book_->WriteString(2, 2, std::u16string(kHitsText), TextCellFormat);
    for (size_t j = 0; j < periods; ++j)
      book_->WriteInteger(2, static_cast<int32_t>(j) + 3, data.pairs[j].first, NumberCellFormat);
    TimelineSheetMade = true;
  }
  const bool first = ADataRow <= 1;
  // The first data row goes on row 3 and takes two rows, with its second values on row 4; later
  // rows shift one down, so data row 2 goes on row 5.
  const int32_t r = ADataRow + 2 + (first ? 0 : 1);
  // r + 1 is checked so that the first row's second line fits as well.
  if (r + 1 >= std::min(SheetRowLimit, platform::kSpreadsheetMaxRows)) {
    ++DroppedRows;  // past the details sheet's last row
    return;
  }
  book_->ActivateSheet(detail_sheet_);
  // All period values take the format of column slot 2, or none when there is no such slot.
  const int32_t fmt = ColumnFormats.size() > 2 ? ColumnFormats[2] : -1;
  book_->WriteInteger(r, 0, ADataRow);
  book_->WriteString(r, 1, ExportCellText(data.text), TextCellFormat);
  for (size_t j = 0; j < periods; ++j)
    book_->WriteInteger(r, static_cast<int32_t>(j) + 3, data.pairs[j].first, fmt);
  if (first)
    for (size_t j = 0; j < periods; ++j)
      book_->WriteInteger(r + 1, static_cast<int32_t>(j) + 3, data.pairs[j].second, fmt);
  book_->ActivateSheet(list_sheet_);
}

void TListExporter::DoExportaCellToExcel(const TGrid_data_rec& data, int32_t ADataRow, int32_t ATrueColumn,
                                         int32_t row, int32_t col, int32_t format_index) {
  (void)ATrueColumn;
  // A format index outside ColumnFormats means no column format (-1).
  const int32_t fmt = format_index >= 0 && static_cast<size_t>(format_index) < ColumnFormats.size()
                          ? ColumnFormats[static_cast<size_t>(format_index)]
                          : -1;
  switch (data.content_kind) {
    case gckText:
      if (data.column_kind == kConcLineColumnKind) {
        TExportCellSource* src = Source();
        // A list's cell source may write the concordance cell itself and so end the cell here.
        if (src && src->ExportConcLineToExcel(*this, data, row, col)) return;
        if (list_.ListType() == 10 && choices.ExportConcSeparateColumns) {
          // One word position per column, from the first span to the last.
          const TAllConcSpanSectionsOFConcLine words =
              ConcLineinAllSections(data, choices.ExportSpanFirst, choices.ExportSpanLast);
          // One cell per word slot from the first span to the last, never past slot 101, starting
          // at this cell's column.
          for (int32_t s = choices.ExportSpanFirst; s <= choices.ExportSpanLast && s <= 101; ++s)
            book_->WriteString(row, col + (s - choices.ExportSpanFirst),
                               ExportCellText(words[static_cast<size_t>(s)]), TextCellFormat);
          return;
        }
        TThreeSectionsOFConcLine s = ConcLinein3Sections(data);
        s.left = ExportCellText(s.left);
        s.centre = ExportCellText(s.centre);
        s.right = ExportCellText(s.right);
        // The sections are made one-line first and then cut to the rich text room, the hit in the
        // search word colour and the sides in the cell's default.
        CutAroundCentre(s, RichTextRoom(s));
        platform::SpreadsheetFormat centre;
        centre.font_colour = choices.SearchWordColour;
        const int32_t centre_fmt = book_->DefineFormat(centre);
        book_->WriteRich(row, col, {{s.left, -1}, {s.centre, centre_fmt}, {s.right, -1}}, TextCellFormat);
        return;
      }
      // Other text cells go out as coloured HTML fragments.
      book_->WriteHtml(row, col, GridDataToColouredHTML(data), TextCellFormat);
      return;
    case gckNumber:
      SetANumberCellWithFormat(*book_, data, row, col, NumberFormatFor(data, format_index, fmt));
      return;
    case gckPlot:
      ExportPlotCell(data, ADataRow, row);
      return;
    case gckTimeline:
      ExportTimelineCell(data, ADataRow, row);
      return;
    default:
      return;
  }
}

void TListExporter::WriteExcelGridRow(const TGridDataArrayRec& recs, int32_t i, int32_t row,
                                      bool conc_columns, int32_t extra) {
  // col counts exported cells from 0 and doubles as the format index into ColumnFormats.
  int32_t col = -1;
  for (const TGrid_data_rec& c : recs.cells) {
    if (!CellExported(c)) continue;
    ++col;
    if (col >= kMaxExportColumns) break;
    if (i == 0) {
      // In the headings row a concordance line heading spreads into one span label per column,
      // "L3" to "R3" for spans 47..53.
      if (conc_columns && c.column_kind == kConcLineColumnKind) {
        for (int32_t s = choices.ExportSpanFirst; s <= choices.ExportSpanLast; ++s) {
          book_->WriteString(row, col, ConcordanceSpanStr(s), TextCellFormat);
          if (s < choices.ExportSpanLast) ++col;
        }
      } else {
        book_->WriteString(row, col, ExportCellText(c.text), TextCellFormat);
      }
    } else {
      DoExportaCellToExcel(c, i, c.col, row, col, col);
      // In data rows a concordance line cell takes extra columns beyond its own, so the cells
      // after it land under their headings.
      if (conc_columns && c.column_kind == kConcLineColumnKind) col += extra;
    }
  }
  // The row's mark goes in the column after the last cell, if that column is within the limit.
  if ((recs.is_lemma || recs.is_deleted) && col + 1 < kMaxExportColumns)
    book_->WriteString(row, col + 1, RowMark(recs), TextCellFormat);
}

bool TListExporter::SaveListAsExcel(const std::u16string& fname) {
  const bool conc_columns = list_.ListType() == 10 && choices.ExportConcSeparateColumns;
  if (conc_columns) {
    // The low byte of the context spans is the first span and the next byte the last, swapped when
    // reversed: 0x352F gives 47..53.
    choices.ExportSpanFirst = static_cast<uint8_t>(choices.CurrentContextSpans & 0xFF);
    choices.ExportSpanLast = static_cast<uint8_t>((choices.CurrentContextSpans >> 8) & 0xFF);
    if (choices.ExportSpanLast < choices.ExportSpanFirst)
      std::swap(choices.ExportSpanFirst, choices.ExportSpanLast);
  }
  excel_target_ = fname;
  list_sheet_ = 0;
  detail_sheet_ = -1;
  DroppedRows = 0;
  ListSheets = 1;
  StartAndDefineHeaderExcelFile();
  // The list starts below the title rows and any column total rows: with no totals, the headings
  // go on row 5.
  SheetRowOffset = 3 + ColumnTotalRows;
  PlotSheetMade = false;
  TimelineSheetMade = false;
  // With word columns split, the column formats and widths are defined again and the count of
  // extra columns is kept for the rows.
  const int32_t extra = conc_columns ? GetExtraColsAndDefineXLColWidthsAndColFormats() : 0;
  // Each list sheet holds at least two rows and no more than the format allows.
  const int32_t limit = std::clamp(SheetRowLimit, 2, platform::kSpreadsheetMaxRows);
  int32_t row = SheetRowOffset + 2;  // 0-based row of the headings
  TGridDataArrayRec headings;
  if (!rows_.empty()) {
    for (int32_t i = 0; i <= static_cast<int32_t>(rows_.size()); ++i) {
      if (!ExportRowGoesOn()) {
        book_.reset();  // its file beside the target goes with it
        return false;
      }
      TGridDataArrayRec recs;
      if (!EntryDetailsAsGridDataRecs(i, choices.ExportEverything, recs)) continue;
      // When a sheet is full, the list goes on in a new sheet with the headings on row 0 and the
      // data from row 1; the headings are kept from row 0 for this.
      if (row >= limit) {
        // The list goes on on a further sheet, under its headings again.
        list_sheet_ =
            book_->AddSheet(rt::FormatText(kListOf, {ListTypeName()}) + u" (" + Num(++ListSheets) + u")");
        book_->ActivateSheet(list_sheet_);
        GetExtraColsAndDefineXLColWidthsAndColFormats();
        WriteExcelGridRow(headings, 0, 0, conc_columns, extra);
        row = 1;
      }
      WriteExcelGridRow(recs, i, row, conc_columns, extra);
      if (i == 0) headings = std::move(recs);
      ++row;
    }
  }
  // Nothing is left out silently: what could not be written is said in the
  // file and in the result.
  const int64_t lost = DroppedRows + book_->RefusedWrites();
  // Any lost rows or refused writes make the export answer false, even when the file is saved with
  // its note two rows below the sheet's last row.
  if (lost > 0) {
    const std::u16string note = rt::FormatText(kNotAllWritten, {Num(lost)});
    book_->ActivateSheet(list_sheet_);
    const int32_t last = book_->LastRow(list_sheet_);
    book_->WriteString(std::min(last + 2, platform::kSpreadsheetMaxRows - 1), 0, note, TextCellFormat);
    const bool saved = DoCloseAnExcelfile(fname);
    if (saved) platform::ShowDialog(platform::DialogKind::Error, note);
    return false;
  }
  return DoCloseAnExcelfile(fname);
}

// ---------------------------------------------------------------------------
// Holder operations.

TListExportChoices ExportChoicesOf(TCorvantisholder& holder) {
  TListExportChoices c;
  // A snapshot of the holder's export choices, the opened file name, the context spans and the
  // display's character setting, taken as the export starts.
  c.ExportAllColumns = holder.Exports().ExportAllColumns;
  c.ExportColumns = holder.Exports().ExportColumns;
  c.ExportConcSeparateColumns = holder.Exports().ExportConcSeparateColumns;
  c.ExportSpanFirst = holder.Exports().ExportSpanFirst;
  c.ExportSpanLast = holder.Exports().ExportSpanLast;
  c.ExportEverything = holder.Exports().ExportEverything;
  c.ExportColumnCount = holder.Exports().ExportColumnCount;
  c.ExportHeaderNote = holder.Exports().ExportHeaderNote;
  c.OpenedFilename = holder.ResultsFile().OpenedFilename;
  c.CurrentContextSpans = holder.CurrentContextSpans();
  c.ConcCharactersForTextOnly = holder.Display().conc_characters_for_text_only;
  c.Tool = rt::current_tool_var();
  return c;
}

namespace {
template <typename Fn>
bool ExportThrough(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList, Fn fn) {
  // A null list gives false without building an exporter.
  if (!aList) return false;
  return rt::ReadGuarded("ExportThrough", [&]() -> bool {
    TListExporter e(*aList, ExportChoicesOf(holder));
    const bool ok = fn(e);
    // The sheet flags the exporter leaves are copied back into the holder's exports, whatever the
    // export answered.
    holder.Exports().PlotSheetMade = e.PlotSheetMade;
    holder.Exports().TimelineSheetMade = e.TimelineSheetMade;
    return ok;
  });
}
}  // namespace

bool SaveListAsTXT(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname) {
  return ExportThrough(holder, aList, [&](TListExporter& e) { return e.SaveListAsTXT(fname); });
}
bool SaveListAsXML(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname) {
  return ExportThrough(holder, aList, [&](TListExporter& e) { return e.SaveListAsXML(fname); });
}
bool SaveListAsExcel(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                     const std::u16string& fname) {
  return ExportThrough(holder, aList, [&](TListExporter& e) { return e.SaveListAsExcel(fname); });
}
bool SaveListAsRTF(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* aList,
                   const std::u16string& fname) {
  return ExportThrough(holder, aList, [&](TListExporter& e) { return e.SaveListAsRTF(fname); });
}

std::u16string SetupPlainTextExportFilename(TCorvantisholder& holder) {
  const std::u16string tool = rt::Tool_Name(rt::current_tool_var());
  // When the user declines, the answer is an empty name.
  if (!platform::AskYes(rt::FormatText(u"Export %s data as plain text", {tool}))) return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[40];
  // The name is "<tool>_<stem>_CV8_(exported_<year>_<month>_<day>_<hour>_<minute>)" made safe as a
  // path component, where the stem is the opened file's name without its extension.
  std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M", &local);
  const std::string opened = platform::ExtractFileName(platform::ToUtf8(holder.ResultsFile().OpenedFilename));
  const std::string ext = platform::ExtractFileExt(opened);
  const std::string stem = opened.substr(0, opened.size() - ext.size());
  const std::string name =
      platform::SafeComponent(platform::ToUtf8(tool) + "_" + stem + "_CV8_(exported_" + stamp + ")");
  const char16_t* folder = GetUserReadWriteFolder();
  std::string dir = folder ? platform::ToUtf8(folder) : std::string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return platform::FromUtf8(dir.empty() ? name : platform::JoinPath(dir, name));
}

rt::TStringList ExportedDetailsOfAList(TCorvantisholder& holder, const std::u16string& base_fname,
                                       std::vector<std::u16string>& series, rt::TCorvantisList lt,
                                       TCVBaseLemmaMatchCapableList* aList, const rt::TStringList* aStrings) {
  // Each list's file is the base name plus "__", the upper-cased list type and ".txt", and its
  // name joins `series` before anything is written.
  const std::u16string name = u"__" + platform::ToUpper(rt::ListTypeAsString(lt)) + u".txt";
  const std::u16string fname = base_fname + name;
  series.push_back(fname);
  rt::TStringList out;
  // Strings are written as one file of notes and answered with a single header line; a list is
  // saved as text and answered with its tab-delimited headers; with neither, the file name is
  // still added but nothing is written and the answer is empty.
  if (aStrings) {
    std::u16string text;
    for (const auto& l : *aStrings) AddLine(text, l.text);
    WriteUtf16File(fname, text);
    out.push_back({u"<Name=\"LIST\";Value=\"NOTES\">", 0});
  } else if (aList) {
    SaveListAsTXT(holder, aList, fname);
    out = aList->ExportAsTabDelimitedTextHeaders();
  }
  return out;
}

}  // namespace cv
