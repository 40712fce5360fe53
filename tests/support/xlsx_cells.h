// Cells of a written workbook as a spreadsheet program reads them: unzip
// takes the part out of the archive and xmllint parses it and picks out the
// elements by XPath, so neither the archive nor the XML is parsed by code of
// this project; what is left here is reading the attributes and text of the
// elements that xmllint prints, one element a line.
//
// A cell is named as in the sheet ("K7"); sheets count from 1. A cell's
// number format is the formatCode of the numFmt that its style (the cell's
// "s", an index into cellXfs) names; a cell without a style, or a style with
// a built-in format, reads as "General" (built-in 0) or "builtin N".
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cv_test {

class XlsxCells {
 public:
  explicit XlsxCells(std::string xlsx) : xlsx_(std::move(xlsx)) {}

  // The cell's content: a number's stored value, a string's text; empty when
  // the cell is missing or empty.
  std::string Value(int sheet, const std::string& ref) const {
    const auto& cells = Sheet(sheet);
    auto it = cells.find(ref);
    return it == cells.end() ? std::string() : it->second.value;
  }
  // The first cell of the sheet (in sheet order) whose content is `text`;
  // empty when none.
  std::string RefOfText(int sheet, const std::string& text) const {
    Sheet(sheet);
    for (const std::string& ref : order_[sheet])
      if (sheets_[sheet][ref].value == text) return ref;
    return {};
  }
  // The number format the cell is shown with.
  std::string NumberFormat(int sheet, const std::string& ref) const {
    const auto& cells = Sheet(sheet);
    auto it = cells.find(ref);
    if (it == cells.end() || it->second.style.empty()) return "General";
    LoadStyles();
    const size_t xf = static_cast<size_t>(std::stoul(it->second.style));
    if (xf >= xf_formats_.size()) return "no such style";
    const std::string& id = xf_formats_[xf];
    auto code = format_codes_.find(id);
    if (code != format_codes_.end()) return code->second;
    return id.empty() || id == "0" ? "General" : "builtin " + id;
  }
  // Column letters and row number of a cell name.
  static std::string ColumnOf(const std::string& ref) {
    return ref.substr(0, ref.find_first_of("0123456789"));
  }
  static int RowOf(const std::string& ref) {
    const size_t d = ref.find_first_of("0123456789");
    return d == std::string::npos ? 0 : std::stoi(ref.substr(d));
  }

 private:
  struct Cell {
    std::string value, style;
  };

  const std::map<std::string, Cell>& Sheet(int sheet) const {
    if (sheets_.count(sheet)) return sheets_[sheet];
    std::map<std::string, Cell>& cells = sheets_[sheet];
    std::vector<std::string>& order = order_[sheet];
    const std::string part = "xl/worksheets/sheet" + std::to_string(sheet) + ".xml";
    for (const std::string& e : Elements(part, "//*[local-name()=\"c\"]")) {
      const std::string ref = Attribute(e, "r");
      cells[ref] = Cell{Text(e), Attribute(e, "s")};
      order.push_back(ref);
    }
    return cells;
  }
  void LoadStyles() const {
    if (styles_loaded_) return;
    styles_loaded_ = true;
    for (const std::string& e :
         Elements("xl/styles.xml", "//*[local-name()=\"cellXfs\"]/*[local-name()=\"xf\"]"))
      xf_formats_.push_back(Attribute(e, "numFmtId"));
    for (const std::string& e : Elements("xl/styles.xml", "//*[local-name()=\"numFmt\"]"))
      format_codes_[Attribute(e, "numFmtId")] = Attribute(e, "formatCode");
  }

  // The elements an XPath expression (double quotes only) picks from a part
  // of the archive, as xmllint prints them.
  std::vector<std::string> Elements(const std::string& part, const std::string& xpath) const {
    const std::string cmd =
        "unzip -p '" + xlsx_ + "' '" + part + "' 2>/dev/null | xmllint --xpath '" + xpath + "' - 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    // Each element starts a line with "<" and its name; text inside an
    // element never holds a raw "<".
    std::vector<std::string> elements;
    size_t start = std::string::npos;
    for (size_t i = 0; i <= out.size(); ++i) {
      const bool begins = i < out.size() && out[i] == '<' && (i == 0 || out[i - 1] == '\n') &&
                          i + 1 < out.size() && out[i + 1] != '/';
      if (i == out.size() || begins) {
        if (start != std::string::npos) elements.push_back(out.substr(start, i - start));
        start = i;
      }
    }
    return elements;
  }
  static std::string Unescaped(const std::string& s) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      bool replaced = false;
      for (const auto& [name, c] : entities) {
        const std::string n = name;
        if (s.compare(i, n.size(), n) == 0) {
          out += c;
          i += n.size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) out += s[i];
    }
    return out;
  }
  // An attribute of the element's start tag; empty when it has none.
  static std::string Attribute(const std::string& element, const std::string& name) {
    const size_t tag_end = element.find('>');
    const std::string key = " " + name + "=\"";
    const size_t a = element.find(key);
    if (a == std::string::npos || a > tag_end) return {};
    const size_t from = a + key.size();
    return Unescaped(element.substr(from, element.find('"', from) - from));
  }
  // The text of the element: everything outside its tags.
  static std::string Text(const std::string& element) {
    std::string out;
    bool in_tag = false;
    for (char c : element) {
      if (c == '<')
        in_tag = true;
      else if (c == '>')
        in_tag = false;
      else if (!in_tag)
        out += c;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return Unescaped(out);
  }

  std::string xlsx_;
  mutable std::map<int, std::map<std::string, Cell>> sheets_;
  mutable std::map<int, std::vector<std::string>> order_;
  mutable bool styles_loaded_ = false;
  mutable std::vector<std::string> xf_formats_;  // numFmtId of each cellXfs entry
  mutable std::map<std::string, std::string> format_codes_;
};

}  // namespace cv_test
