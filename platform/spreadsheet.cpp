#include "platform/spreadsheet.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/files.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr size_t kMaxSheetName = 31;
constexpr size_t kMaxCellChars = kSpreadsheetMaxCellChars;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Cuts a text to at most n UTF-16 units without splitting a surrogate pair.
std::u16string CutTo(const std::u16string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t k = n;
  if (k > 0 && s[k - 1] >= 0xD800 && s[k - 1] <= 0xDBFF) --k;
  return s.substr(0, k);
}

std::string CellUtf8(const std::u16string& s) { return ToUtf8(CutTo(s, kMaxCellChars)); }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Decodes one character reference starting at s[i] == '&'; advances i.
// Leaves '&' as it stands when no reference is recognised.
void DecodeReference(const std::u16string& s, size_t& i, std::u16string& out) {
  static const struct {
    const char16_t* name;
    char16_t ch;
  } kNamed[] = {{u"lt", u'<'},   {u"gt", u'>'},    {u"amp", u'&'},
                {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", 0xA0}};
  const size_t semi = s.find(u';', i);
  if (semi != std::u16string::npos && semi - i <= 10) {
    const std::u16string body = s.substr(i + 1, semi - i - 1);
    if (body.size() > 1 && body[0] == u'#') {
      uint32_t cp = 0;
      bool ok = true;
      const bool hex = body[1] == u'x' || body[1] == u'X';
      for (size_t k = hex ? 2 : 1; k < body.size() && ok; ++k) {
        const int v = hex ? HexValue(body[k]) : (body[k] >= u'0' && body[k] <= u'9' ? body[k] - u'0' : -1);
        if (v < 0 || cp > 0x10FFFF) ok = false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (ok && body.size() > (hex ? 2u : 1u)) {
        AppendCodePoint(out, cp);
        i = semi + 1;
        return;
      }
    }
    for (const auto& n : kNamed) {
      if (body == n.name) {
        out += n.ch;
        i = semi + 1;
        return;
      }
    }
  }
  out += u'&';
  ++i;
}

// The colour of a font tag's attributes ("color = \"#RRGGBB\""), or none.
uint32_t FontTagColour(const std::u16string& tag) {
  std::u16string lower;
  for (char16_t c : tag) lower += Lower(c);
  const size_t at = lower.find(u"color");
  if (at == std::u16string::npos) return kNoSpreadsheetColour;
  const size_t hash = lower.find(u'#', at);
  if (hash == std::u16string::npos) return kNoSpreadsheetColour;
  uint32_t v = 0;
  size_t k = hash + 1;
  int digits = 0;
  for (; k < lower.size() && digits < 6; ++k, ++digits) {
    const int h = HexValue(lower[k]);
    if (h < 0) break;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  return digits == 6 ? v : kNoSpreadsheetColour;
}

lxw_format* MakeLxwFormat(lxw_workbook* wb, const SpreadsheetFormat& f) {
  lxw_format* x = workbook_add_format(wb);
  if (!x) return nullptr;
  if (!f.num_format.empty()) format_set_num_format(x, f.num_format.c_str());
  if (f.wrap) format_set_text_wrap(x);
  if (f.bold) format_set_bold(x);
  if (f.italic) format_set_italic(x);
  if (f.font_size > 0) format_set_font_size(x, f.font_size);
  if (f.font_colour != kNoSpreadsheetColour) format_set_font_color(x, f.font_colour & 0xFFFFFF);
  if (f.bg_colour != kNoSpreadsheetColour) {
    format_set_pattern(x, LXW_PATTERN_SOLID);
    format_set_bg_color(x, f.bg_colour & 0xFFFFFF);
  }
  return x;
}

}  // namespace

double ColumnWidthInChars(int32_t pixels) {
  if (pixels <= 12) return pixels <= 0 ? 0 : pixels / 12.0;
  return std::round((pixels - 5) / 7.0 * 100) / 100;
}

Spreadsheet::Spreadsheet() { sheets_.push_back(Sheet{u"Sheet1", {}, {}, {}}); }

int32_t Spreadsheet::DefineFormat(const SpreadsheetFormat& f) {
  formats_.push_back(f);
  return static_cast<int32_t>(formats_.size()) - 1;
}

const SpreadsheetFormat* Spreadsheet::GetFormat(int32_t id) const {
  if (id < 0 || id >= FormatCount()) return nullptr;
  return &formats_[static_cast<size_t>(id)];
}

std::u16string Spreadsheet::UniqueSheetName(const std::u16string& wanted, int32_t except) const {
  std::u16string base;
  for (char16_t c : wanted) {
    if (c < 0x20 || c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\')
      c = u'_';
    base += c;
  }
  while (!base.empty() && base.front() == u'\'') base.erase(0, 1);
  while (!base.empty() && base.back() == u'\'') base.pop_back();
  if (base.empty()) base = u"Sheet";
  base = CutTo(base, kMaxSheetName);
  auto taken = [&](const std::u16string& n) {
    for (int32_t i = 0; i < SheetCount(); ++i)
      if (i != except && SameNameIgnoringCase(sheets_[static_cast<size_t>(i)].name, n)) return true;
    return false;
  };
  std::u16string name = base;
  for (int n = 2; taken(name); ++n) {
    const std::string num = "(" + std::to_string(n) + ")";
    const std::u16string suffix(num.begin(), num.end());
    name = CutTo(base, kMaxSheetName - suffix.size()) + suffix;
  }
  return name;
}

int32_t Spreadsheet::AddSheet(const std::u16string& name) {
  Sheet s;
  s.name = UniqueSheetName(name, -1);
  sheets_.push_back(std::move(s));
  return SheetCount() - 1;
}

bool Spreadsheet::NameSheet(int32_t index, const std::u16string& name) {
  if (index < 0 || index >= SheetCount()) return false;
  sheets_[static_cast<size_t>(index)].name = UniqueSheetName(name, index);
  return true;
}

std::u16string Spreadsheet::SheetName(int32_t index) const {
  const Sheet* s = GetSheet(index);
  return s ? s->name : std::u16string();
}

bool Spreadsheet::ActivateSheet(int32_t index) {
  if (index < 0 || index >= SheetCount()) return false;
  active_ = index;
  return true;
}

const Spreadsheet::Sheet* Spreadsheet::GetSheet(int32_t index) const {
  if (index < 0 || index >= SheetCount()) return nullptr;
  return &sheets_[static_cast<size_t>(index)];
}

bool Spreadsheet::WriteString(int32_t row, int32_t col, const std::u16string& text, int32_t format) {
  if (!ValidCell(row, col)) return false;
  Cell c;
  c.kind = CellKind::String;
  c.text = CutTo(text, kMaxCellChars);
  c.format = format;
  Active()->cells[{row, col}] = std::move(c);
  return true;
}

bool Spreadsheet::WriteNumber(int32_t row, int32_t col, double value, int32_t format) {
  if (!ValidCell(row, col) || !std::isfinite(value)) return false;
  Cell c;
  c.kind = CellKind::Number;
  c.number = value;
  c.format = format;
  Active()->cells[{row, col}] = std::move(c);
  return true;
}

bool Spreadsheet::WriteRich(int32_t row, int32_t col, const std::vector<SpreadsheetRichFragment>& fragments,
                            int32_t format) {
  if (!ValidCell(row, col)) return false;
  // Adjacent fragments of one format become one; empty ones go (the format
  // allows neither).
  std::vector<SpreadsheetRichFragment> merged;
  size_t total = 0;
  for (const auto& f : fragments) {
    if (f.text.empty() || total >= kMaxCellChars) continue;
    std::u16string t = CutTo(f.text, kMaxCellChars - total);
    total += t.size();
    if (!merged.empty() && merged.back().format == f.format)
      merged.back().text += t;
    else
      merged.push_back({std::move(t), f.format});
  }
  if (merged.size() < 2) {
    // One fragment: a plain string in that fragment's format (or the cell's).
    const int32_t fmt = merged.empty() || merged[0].format < 0 ? format : merged[0].format;
    return WriteString(row, col, merged.empty() ? std::u16string() : merged[0].text, fmt);
  }
  Cell c;
  c.kind = CellKind::Rich;
  c.format = format;
  c.rich = std::move(merged);
  Active()->cells[{row, col}] = std::move(c);
  return true;
}

std::vector<SpreadsheetRichFragment> Spreadsheet::HtmlToRich(const std::u16string& html,
                                                             int32_t base_format) {
  std::vector<SpreadsheetRichFragment> out;
  const SpreadsheetFormat base = GetFormat(base_format) ? *GetFormat(base_format) : SpreadsheetFormat{};
  struct State {
    uint32_t colour;
    bool bold, italic;
  };
  std::vector<State> stack{{base.font_colour, base.bold, base.italic}};
  std::map<std::tuple<uint32_t, bool, bool>, int32_t> made;
  auto format_of = [&](const State& st) {
    if (st.colour == base.font_colour && st.bold == base.bold && st.italic == base.italic) return base_format;
    auto key = std::make_tuple(st.colour, st.bold, st.italic);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    SpreadsheetFormat f = base;
    f.font_colour = st.colour;
    f.bold = st.bold;
    f.italic = st.italic;
    const int32_t id = DefineFormat(f);
    made[key] = id;
    return id;
  };
  std::u16string text;
  auto flush = [&] {
    if (!text.empty()) out.push_back({text, format_of(stack.back())});
    text.clear();
  };
  size_t i = 0;
  while (i < html.size()) {
    const char16_t c = html[i];
    if (c == u'<') {
      const size_t close = html.find(u'>', i);
      if (close == std::u16string::npos) {
        text += html.substr(i);
        break;
      }
      std::u16string tag = html.substr(i + 1, close - i - 1);
      std::u16string name;
      size_t k = 0;
      const bool ending = !tag.empty() && tag[0] == u'/';
      if (ending) k = 1;
      while (k < tag.size() && tag[k] != u' ' && tag[k] != u'/' && tag[k] != u'\t') name += Lower(tag[k++]);
      if (name == u"br") {
        text += u'\n';
      } else if (name == u"font" || name == u"b" || name == u"i") {
        flush();
        if (ending) {
          if (stack.size() > 1) stack.pop_back();
        } else {
          State st = stack.back();
          if (name == u"font") {
            const uint32_t col = FontTagColour(tag);
            if (col != kNoSpreadsheetColour) st.colour = col;
          } else if (name == u"b") {
            st.bold = true;
          } else {
            st.italic = true;
          }
          stack.push_back(st);
        }
      }
      i = close + 1;
    } else if (c == u'&') {
      DecodeReference(html, i, text);
    } else {
      text += c;
      ++i;
    }
  }
  flush();
  return out;
}

bool Spreadsheet::WriteHtml(int32_t row, int32_t col, const std::u16string& html, int32_t format) {
  if (!ValidCell(row, col)) return false;
  return WriteRich(row, col, HtmlToRich(html, format), format);
}

bool Spreadsheet::MergeCells(int32_t first_row, int32_t first_col, int32_t last_row, int32_t last_col,
                             const std::u16string& text, int32_t format) {
  if (!ValidCell(first_row, first_col) || !ValidCell(last_row, last_col) || last_row < first_row ||
      last_col < first_col || (last_row == first_row && last_col == first_col))
    return false;
  Sheet* s = Active();
  for (const Merge& m : s->merges) {
    const bool apart =
        last_row < m.first_row || first_row > m.last_row || last_col < m.first_col || first_col > m.last_col;
    if (!apart) return false;  // overlapping merged ranges make a damaged workbook
  }
  s->merges.push_back({first_row, first_col, last_row, last_col, CutTo(text, kMaxCellChars), format});
  return true;
}

bool Spreadsheet::SetColumnWidth(int32_t col, double width_in_chars) {
  if (col < 0 || col >= kSpreadsheetMaxColumns || !(width_in_chars >= 0) || width_in_chars > 255)
    return false;
  Active()->widths[col] = width_in_chars;
  return true;
}

const Spreadsheet::Cell* Spreadsheet::GetCell(int32_t row, int32_t col) const {
  const Sheet& s = sheets_[static_cast<size_t>(active_)];
  auto it = s.cells.find({row, col});
  return it == s.cells.end() ? nullptr : &it->second;
}

bool Spreadsheet::Save(const std::string& path) const {
  if (path.empty()) return false;
  const std::string dir = ExtractFileDir(path);
  std::string tmp = (dir.empty() ? std::string(".") : dir) + "/.cv-xlsx-XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  close(fd);

  lxw_workbook* wb = workbook_new(tmp.c_str());
  if (!wb) {
    unlink(tmp.c_str());
    return false;
  }
  bool ok = true;
  std::vector<lxw_format*> fmts;
  for (const auto& f : formats_) {
    fmts.push_back(MakeLxwFormat(wb, f));
    if (!fmts.back()) ok = false;
  }
  auto fmt = [&](int32_t id) -> lxw_format* {
    return id >= 0 && id < static_cast<int32_t>(fmts.size()) ? fmts[static_cast<size_t>(id)] : nullptr;
  };
  for (const Sheet& s : sheets_) {
    if (!ok) break;
    const std::string name = ToUtf8(s.name);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) {
      ok = false;
      break;
    }
    for (const auto& [col, width] : s.widths)
      if (worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width,
                               nullptr) != LXW_NO_ERROR)
        ok = false;
    for (const auto& [pos, c] : s.cells) {
      if (!ok) break;
      const auto row = static_cast<lxw_row_t>(pos.first);
      const auto col = static_cast<lxw_col_t>(pos.second);
      lxw_error e = LXW_NO_ERROR;
      switch (c.kind) {
        case CellKind::String:
          e = c.text.empty() ? worksheet_write_blank(ws, row, col, fmt(c.format))
                             : worksheet_write_string(ws, row, col, CellUtf8(c.text).c_str(), fmt(c.format));
          break;
        case CellKind::Number:
          e = worksheet_write_number(ws, row, col, c.number, fmt(c.format));
          break;
        case CellKind::Rich: {
          std::vector<std::string> texts;
          texts.reserve(c.rich.size());
          for (const auto& f : c.rich) texts.push_back(ToUtf8(f.text));
          std::vector<lxw_rich_string_tuple> tuples(c.rich.size());
          std::vector<lxw_rich_string_tuple*> ptrs;
          for (size_t k = 0; k < c.rich.size(); ++k) {
            tuples[k].format = fmt(c.rich[k].format);
            tuples[k].string = const_cast<char*>(texts[k].c_str());
            ptrs.push_back(&tuples[k]);
          }
          ptrs.push_back(nullptr);
          e = worksheet_write_rich_string(ws, row, col, ptrs.data(), fmt(c.format));
          break;
        }
      }
      if (e != LXW_NO_ERROR) ok = false;
    }
    for (const Merge& m : s.merges) {
      if (!ok) break;
      if (worksheet_merge_range(ws, static_cast<lxw_row_t>(m.first_row), static_cast<lxw_col_t>(m.first_col),
                                static_cast<lxw_row_t>(m.last_row), static_cast<lxw_col_t>(m.last_col),
                                CellUtf8(m.text).c_str(), fmt(m.format)) != LXW_NO_ERROR)
        ok = false;
    }
  }
  // The workbook is closed (and freed) in any case; its result decides.
  const lxw_error closed = workbook_close(wb);
  if (closed != LXW_NO_ERROR) ok = false;
  if (ok) {
    // mkstemp made the file private; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(tmp.c_str(), 0666 & ~mask);
    ok = RenameFile(tmp, path, true);
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace platform
