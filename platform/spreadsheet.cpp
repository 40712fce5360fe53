/*
 * Writes an .xlsx workbook through libxlsxwriter in constant-memory mode, so each sheet's rows
 * must come in non-decreasing order and finished rows go to temporary files in a flock-locked
 * scratch folder. Sheets are kept as names and are made in the library, in order, only when first
 * written or at Save. Formats are deduplicated by a text key into ids that index both formats_ and
 * lxw_formats_. Text is cut to the cell limit, and a small HTML subset becomes rich-text
 * fragments. Save closes the workbook, optionally polling a callback meanwhile, then commits or
 * copies the file, and Discard cleans up on every path.
 */
#include "platform/spreadsheet.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "platform/files.h"
#include "platform/temp_folder.h"
#include "platform/utf.h"

namespace platform {
namespace {

constexpr size_t kMaxSheetName = 31;
constexpr size_t kMaxCellChars = kSpreadsheetMaxCellChars;

// Only ASCII A–Z are folded, so names that differ only in the case of other letters count as
// distinct.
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
  // A high surrogate left last would be half a pair. For s = "ab" followed by one pair and n = 3,
  // the cut keeps only "ab".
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
  // Zero, values past U+10FFFF and surrogate values become U+FFFD. Above U+FFFF a pair is made:
  // 0x1F600 gives 0xD83D 0xDE00.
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
  // A reference ends at a ';' at most 10 units after the '&', so the body between them has at most
  // 9 units.
  if (semi != std::u16string::npos && semi - i <= 10) {
    const std::u16string body = s.substr(i + 1, semi - i - 1);
    if (body.size() > 1 && body[0] == u'#') {
      uint32_t cp = 0;
      bool ok = true;
      const bool hex = body[1] == u'x' || body[1] == u'X';
      // Once the value passes U+10FFFF the next digit sets ok to false, so cp stays within 32
      // bits. A last digit that carries it past the limit yields U+FFFD from AppendCodePoint. Both
      // "&#65;" and "&#x41;" give 'A'.
      for (size_t k = hex ? 2 : 1; k < body.size() && ok; ++k) {
        const int v = hex ? HexValue(body[k]) : (body[k] >= u'0' && body[k] <= u'9' ? body[k] - u'0' : -1);
        if (v < 0 || cp > 0x10FFFF) ok = false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      // At least one digit is needed, so "&#;" and "&#x;" fall through to the names and end as a
      // literal '&'.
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
  // Case is folded first, so COLOR and #ff0000 both match. Exactly six hex digits are needed after
  // the first '#' that follows "color": color="#FF0000" gives 0xFF0000, while "#F00" gives none.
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

// Each defined format becomes one library format, and a background colour needs a solid pattern to
// show.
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

// Closes `wb` on a thread of its own, calling `waiting` on this thread every
// few milliseconds until the close ends; none when `waiting` answered false
// meanwhile (the close still ends first: the library cannot be interrupted).
std::optional<lxw_error> ClosedWhileWaiting(lxw_workbook* wb, const std::function<bool()>& waiting) {
  // With no callback the close runs on this thread and its result is returned as is.
  if (!waiting) return workbook_close(wb);
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  lxw_error result = LXW_NO_ERROR;
  std::thread closer([&] {
    const lxw_error r = workbook_close(wb);
    const std::lock_guard<std::mutex> lock(m);
    result = r;
    done = true;
    ended.notify_one();
  });
  // The close is waited for however this thread leaves (a throwing
  // `waiting` among others): the thread reads this frame.
  struct Joined {
    std::thread& t;
    ~Joined() { t.join(); }
  } joined{closer};
  bool wanted = true;
  std::unique_lock<std::mutex> lock(m);
  while (!done) {
    // The closer is checked every 2 ms. waiting is called with the lock released, and once it has
    // answered false it is not called again while the close runs on.
    if (ended.wait_for(lock, std::chrono::milliseconds(2), [&] { return done; })) break;
    if (!wanted) continue;
    lock.unlock();
    wanted = waiting();
    lock.lock();
  }
  if (!wanted) return std::nullopt;
  return result;
}

}  // namespace

double ColumnWidthInChars(int32_t pixels) {
  if (pixels <= 12) return pixels <= 0 ? 0 : pixels / 12.0;
  // Up to 12 pixels a width is pixels/12, so 6 gives 0.5 and 12 gives 1. Above that it is (pixels
  // − 5)/7 rounded to hundredths, so 75 gives 10 and 40 gives 5.
  return std::round((pixels - 5) / 7.0 * 100) / 100;
}

namespace {
std::string FormatKey(const SpreadsheetFormat& f) {
  char buf[128];
  // The key holds every field that MakeLxwFormat uses, so equal keys make the same library format.
  // Font size counts to four decimals.
  std::snprintf(buf, sizeof buf, "|%d|%d|%d|%.4f|%u|%u", f.wrap, f.bold, f.italic, f.font_size, f.font_colour,
                f.bg_colour);
  return f.num_format + buf;
}

}  // namespace

namespace {

// Each workbook keeps its scratch files (the library's and, with no target,
// the workbook itself) in a folder of its own in the private temporary
// folder, locked while the workbook lives: a folder nobody holds is what a
// killed save left, and the next workbook takes it away.
constexpr char kScratchPrefix[] = ".cv-xlsx-";

// Removes a scratch folder and the files in it (it holds no subfolders);
// the files' data is freed on the worker of late closes.
void RemoveScratch(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") DiscardFile(folder + "/" + name);
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}

void RemoveAbandonedScratch(const std::string& parent) {
  std::vector<std::string> found;
  if (DIR* d = opendir(parent.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // parent ends in '/', so each match is a full path.
      if (name.compare(0, sizeof kScratchPrefix - 1, kScratchPrefix) == 0) found.push_back(parent + name);
    }
    closedir(d);
  }
  for (const std::string& folder : found) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A live workbook holds its folder's exclusive flock for as long as it lives, so only a folder
    // that nobody holds is taken. The descriptor is closed after the removal, keeping others out
    // meanwhile.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveScratch(folder);
    close(fd);
  }
}

// Makes and locks a new scratch folder in `parent` (ending in '/'); the
// folder's path and its locked descriptor, or false.
bool MakeScratch(const std::string& parent, std::string& folder, int& fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = parent + kScratchPrefix + "XXXXXX";
    // mkdtemp fills the X's in place, so name becomes the folder's path. A failure here ends all
    // attempts.
    if (!mkdtemp(name.data())) return false;
    fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Another workbook may have taken the new folder for an abandoned one
    // before it was locked: then it is gone, and another is made.
    struct stat held {
    }, named{};
    // Between mkdtemp and flock, another workbook may remove the unlocked folder and a new one may
    // take its name. The same inode and device under the path prove that the locked folder is the
    // one named.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      folder = std::move(name);
      return true;
    }
    close(fd);
    fd = -1;
  }
  return false;
}

}  // namespace

Spreadsheet::Spreadsheet(const std::string& target_path, const std::string& temp_folder) {
  // Sheet1 exists from the start, unmade in the library until it is written or saved.
  sheets_.push_back(Sheet{u"Sheet1", nullptr, -1, {}, {}});
  std::string parent = temp_folder.empty() ? SystemTempFolder() : temp_folder;
  if (!parent.empty() && parent.back() != '/') parent += '/';
  if (parent.empty()) {
    failed_ = true;
    return;
  }
  RemoveAbandonedScratch(parent);
  if (!MakeScratch(parent, scratch_, scratch_fd_)) {
    failed_ = true;
    return;
  }
  if (!target_path.empty()) {
    // Beside the target under its save name, so that a killed save leaves
    // nothing the next save of the same target does not take over.
    save_ = std::make_unique<WholeFileSave>();
    if (!save_->Begin(target_path)) {
      save_.reset();
      failed_ = true;
      return;
    }
    target_ = target_path;
    tmp_ = save_->temp_path();
  } else {
    // With no target, the workbook is written inside the scratch folder and Save copies it to the
    // path it is given.
    tmp_ = scratch_ + "/book.xlsx";
  }
  // Rows go to the library's temporary files as they are finished.
  lxw_workbook_options options{};
  // Constant-memory mode writes each row out once a later row begins, which is why SheetFor
  // refuses a row before the last one written.
  options.constant_memory = LXW_TRUE;
  // The library's temporary files go into the locked scratch folder, so if this workbook is
  // abandoned a later workbook sweeps them.
  options.tmpdir = scratch_.data();
  options.use_zip64 = LXW_TRUE;
  wb_ = workbook_new_opt(tmp_.c_str(), &options);
  if (!wb_) {
    failed_ = true;
    // Only a temporary file in the scratch folder is deleted here. A target's save file is left to
    // save_, which Discard abandons.
    if (!save_) unlink(tmp_.c_str());
    tmp_.clear();
  }
}

Spreadsheet::~Spreadsheet() { Discard(); }

void Spreadsheet::Discard() {
  // Freeing the workbook without closing it does not write it out. Discard runs on every failure
  // and at destruction, so each step checks whether its resource is still held.
  if (wb_) lxw_workbook_free(static_cast<lxw_workbook*>(wb_));
  wb_ = nullptr;
  if (save_)
    save_->Abandon();
  else if (!tmp_.empty())
    DiscardFile(tmp_);
  save_.reset();
  tmp_.clear();
  // The folder is removed while its lock is still held, so no other workbook can take it in
  // between.
  if (!scratch_.empty()) RemoveScratch(scratch_);
  scratch_.clear();
  if (scratch_fd_ >= 0) close(scratch_fd_);
  scratch_fd_ = -1;
}

int32_t Spreadsheet::DefineFormat(const SpreadsheetFormat& f) {
  const std::string key = FormatKey(f);
  const auto it = format_ids_.find(key);
  // An identical format returns its first id without making another library format.
  if (it != format_ids_.end()) return it->second;
  lxw_format* x = wb_ ? MakeLxwFormat(static_cast<lxw_workbook*>(wb_), f) : nullptr;
  // A failed format still gets an id, which keeps ids equal to indexes into formats_ and
  // lxw_formats_. failed_ then makes Save refuse.
  if (!x) failed_ = true;
  formats_.push_back(f);
  lxw_formats_.push_back(x);
  const int32_t id = static_cast<int32_t>(formats_.size()) - 1;
  format_ids_.emplace(key, id);
  return id;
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
  // A name already used by another sheet, compared without ASCII case, gets "(2)", "(3)" and so
  // on. The base is cut so that name and suffix stay within 31 units, so when "Data" is taken the
  // result is "Data(2)".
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
  // Once a sheet is made in the library its name is fixed, so renaming it is refused.
  if (index < 0 || index >= SheetCount() || sheets_[static_cast<size_t>(index)].ws) return false;
  sheets_[static_cast<size_t>(index)].name = UniqueSheetName(name, index);
  return true;
}

std::u16string Spreadsheet::SheetName(int32_t index) const {
  if (index < 0 || index >= SheetCount()) return {};
  return sheets_[static_cast<size_t>(index)].name;
}

bool Spreadsheet::ActivateSheet(int32_t index) {
  if (index < 0 || index >= SheetCount()) return false;
  active_ = index;
  return true;
}

int32_t Spreadsheet::LastRow(int32_t index) const {
  if (index < 0 || index >= SheetCount()) return -1;
  return sheets_[static_cast<size_t>(index)].last_row;
}

// Sheets are made in the library in their order, so a later sheet written
// first makes the earlier ones too.
bool Spreadsheet::Materialise(int32_t index) {
  if (!wb_) return false;
  // Every sheet up to index is made, in order, so the library's sheet order matches sheets_.
  for (int32_t i = 0; i <= index; ++i) {
    Sheet& s = sheets_[static_cast<size_t>(i)];
    if (s.ws) continue;
    const std::string name = ToUtf8(s.name);
    s.ws = workbook_add_worksheet(static_cast<lxw_workbook*>(wb_), name.c_str());
    if (!s.ws) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

void* Spreadsheet::SheetFor(int32_t row) {
  Sheet* s = Active();
  // Rows of a sheet only go forward: an equal row adds cells to the same row, while an earlier row
  // is refused.
  if (row < s->last_row || !Materialise(active_)) {
    Refuse();
    return nullptr;
  }
  return s->ws;
}

namespace {
lxw_format* LxwFormat(const std::vector<void*>& formats, int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < formats.size()
             ? static_cast<lxw_format*>(formats[static_cast<size_t>(id)])
             : nullptr;
}
}  // namespace

bool Spreadsheet::WriteString(int32_t row, int32_t col, const std::u16string& text, int32_t format) {
  if (!ValidCell(row, col)) return false;
  auto* ws = static_cast<lxw_worksheet*>(SheetFor(row));
  if (!ws) return false;
  const auto r = static_cast<lxw_row_t>(row);
  const auto c = static_cast<lxw_col_t>(col);
  lxw_format* f = LxwFormat(lxw_formats_, format);
  // An empty text is written as a blank cell rather than as an empty string.
  const lxw_error e = text.empty() ? worksheet_write_blank(ws, r, c, f)
                                   : worksheet_write_string(ws, r, c, CellUtf8(text).c_str(), f);
  if (e != LXW_NO_ERROR) return Refuse();
  // last_row moves only after the library has accepted the cell.
  Active()->last_row = row;
  return true;
}

bool Spreadsheet::WriteNumber(int32_t row, int32_t col, double value, int32_t format) {
  if (!ValidCell(row, col) || !std::isfinite(value)) return false;
  auto* ws = static_cast<lxw_worksheet*>(SheetFor(row));
  if (!ws) return false;
  if (worksheet_write_number(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), value,
                             LxwFormat(lxw_formats_, format)) != LXW_NO_ERROR)
    return Refuse();
  Active()->last_row = row;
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
    // Text beyond the cell limit, counted over all fragments together, is dropped. With room for 5
    // units left, a fragment of 8 keeps 5 and every later fragment goes.
    if (f.text.empty() || total >= kMaxCellChars) continue;
    std::u16string t = CutTo(f.text, kMaxCellChars - total);
    total += t.size();
    if (!merged.empty() && merged.back().format == f.format)
      merged.back().text += t;
    else
      merged.push_back({std::move(t), f.format});
  }
  // With fewer than two fragments there is no rich text. An empty or single fragment goes to
  // WriteString, and a fragment with a negative format id takes the cell's format.
  if (merged.size() < 2) {
    // One fragment: a plain string in that fragment's format (or the cell's).
    const int32_t fmt = merged.empty() || merged[0].format < 0 ? format : merged[0].format;
    return WriteString(row, col, merged.empty() ? std::u16string() : merged[0].text, fmt);
  }
  auto* ws = static_cast<lxw_worksheet*>(SheetFor(row));
  if (!ws) return false;
  std::vector<std::string> texts;
  texts.reserve(merged.size());
  // The UTF-8 texts are kept in texts so that the pointers in tuples stay valid through the
  // library call, and the pointer list ends with null.
  for (const auto& f : merged) texts.push_back(ToUtf8(f.text));
  std::vector<lxw_rich_string_tuple> tuples(merged.size());
  std::vector<lxw_rich_string_tuple*> ptrs;
  for (size_t k = 0; k < merged.size(); ++k) {
    tuples[k].format = LxwFormat(lxw_formats_, merged[k].format);
    tuples[k].string = const_cast<char*>(texts[k].c_str());
    ptrs.push_back(&tuples[k]);
  }
  ptrs.push_back(nullptr);
  const lxw_error e =
      worksheet_write_rich_string(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), ptrs.data(),
                                  LxwFormat(lxw_formats_, format));
  // This fallback keeps the cell's format only, dropping the fragments' own formats.
  if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
    // The limit counts the fragments' markup too: the text alone still fits.
    std::u16string plain;
    for (const auto& f : merged) plain += f.text;
    return WriteString(row, col, plain, format);
  }
  if (e != LXW_NO_ERROR) return Refuse();
  Active()->last_row = row;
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
  // The stack starts from the base format's colour, bold and italic. Each opening b, i or font tag
  // pushes a changed copy, and any closing one of them pops the latest state, but never the base
  // state.
  std::vector<State> stack{{base.font_colour, base.bold, base.italic}};
  std::map<std::tuple<uint32_t, bool, bool>, int32_t> made;
  // Text in the base state keeps base_format itself. Every other state is defined once per call
  // and remembered in made.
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
      // A '<' with no '>' after it is kept as text together with the rest of the input.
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
      // br becomes a newline. Tags other than br, font, b and i are dropped with their attributes,
      // while the text around them is kept.
      if (name == u"br") {
        text += u'\n';
      } else if (name == u"font" || name == u"b" || name == u"i") {
        // Text gathered so far is written in the state that applied before this tag changes it.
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
  // Only merges on the active sheet are checked. Two ranges are apart when one lies wholly above,
  // below, left or right of the other.
  for (const Merge& m : s->merges) {
    const bool apart =
        last_row < m.first_row || first_row > m.last_row || last_col < m.first_col || first_col > m.last_col;
    if (!apart) return false;  // overlapping merged ranges make a damaged workbook
  }
  auto* ws = static_cast<lxw_worksheet*>(SheetFor(first_row));
  if (!ws) return false;
  if (worksheet_merge_range(ws, static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                            static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col),
                            CellUtf8(text).c_str(), LxwFormat(lxw_formats_, format)) != LXW_NO_ERROR)
    return Refuse();
  s->merges.push_back({first_row, first_col, last_row, last_col});
  // The merge's last row becomes the sheet's last row, so later writes into the merge's earlier
  // rows are refused.
  s->last_row = last_row;
  return true;
}

bool Spreadsheet::SetColumnWidth(int32_t col, double width_in_chars) {
  // !(width >= 0) also turns away NaN. Widths are kept per active sheet and applied only at Save.
  if (col < 0 || col >= kSpreadsheetMaxColumns || !(width_in_chars >= 0) || width_in_chars > 255)
    return false;
  Active()->widths[col] = width_in_chars;
  return true;
}

bool Spreadsheet::Save(const std::string& path, const std::function<bool()>& waiting) {
  if (path.empty() || !wb_ || failed_) {
    Discard();
    return false;
  }
  // Every sheet is made, written or not, so each one has a worksheet to set widths on.
  bool ok = Materialise(SheetCount() - 1);
  for (const Sheet& s : sheets_) {
    if (!ok) break;
    for (const auto& [col, width] : s.widths)
      if (worksheet_set_column(static_cast<lxw_worksheet*>(s.ws), static_cast<lxw_col_t>(col),
                               static_cast<lxw_col_t>(col), width, nullptr) != LXW_NO_ERROR)
        ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  // The workbook is closed (and freed) in any case; its result decides.
  auto* wb = static_cast<lxw_workbook*>(wb_);
  // Cleared first because the close frees the workbook whatever its result, so Discard must not
  // free it again.
  wb_ = nullptr;
  const std::optional<lxw_error> closed = ClosedWhileWaiting(wb, waiting);
  // A nullopt, from a waiting callback that answered false, also compares unequal, so the file is
  // discarded.
  if (closed != LXW_NO_ERROR) {
    Discard();
    return false;
  }
  // Only a save to the target given at construction commits the save file. Any other path gets a
  // copy, and the temporary then goes with Discard.
  if (save_ && path == target_) {
    ok = save_->Commit();
  } else {
    // Written elsewhere: copied into place whole.
    ok = CopyFile(tmp_, path, false);
  }
  Discard();
  return ok;
}

}  // namespace platform
