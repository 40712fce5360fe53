/*
 * Keeps the per-text lists of a concordance: the file list, whose rows hold each text's status,
 * name, word count and additional record; the list of chosen texts that gave no line; and a merge
 * scratch list. A file-list row is reached either by row index or by original file number.
 * EnsureOrderTableAllocated rebuilds the order table from each row's stored number after every
 * sort and read, so RowOf keeps mapping numbers to the right rows. Reading a list keeps the stored
 * row order, rebuilds the table, checks which texts are still on disk and announces the new choice
 * of texts. The list version picks the row layout read from a stream.
 */
#include "engine/concordance/conc_file_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/cvm/stats_unit.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

constexpr int32_t kShortStringsUpTo = 10;  // list versions storing names as 8-bit short strings
constexpr int32_t kAdditionalFrom = 12;    // list versions storing the additional record
// Head written in place of a negative count when the unused list is empty; reading it discards the
// version that follows and sets the version to 0.
constexpr int32_t kEmptyUnusedList = 0x7FFFFFFF;

// Only a to z change, so every comparison built on this ignores case for ASCII letters alone.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool IsDelimiter(char16_t c) { return c == u'/' || c == u'\\'; }

// The folder (with its trailing delimiter) and the name of a full file name.
void SplitName(const std::u16string& full, std::u16string& folder, std::u16string& name) {
  // Walks back to the last slash or backslash. For "C:/a/b.txt" the folder is "C:/a/" and the name
  // is "b.txt"; with no delimiter the folder is empty and the name is the whole text.
  size_t i = full.size();
  while (i > 0 && !IsDelimiter(full[i - 1])) --i;
  folder = full.substr(0, i);
  name = full.substr(i);
}

bool IsNetworkPath(const std::u16string& p) {
  // Two leading delimiters of either kind, as in "//host/share/", mark a network folder.
  return p.size() >= 2 && IsDelimiter(p[0]) && IsDelimiter(p[1]);
}

// Position of the upper-cased needle in text ignoring case; npos when absent.
size_t UpperedPos(const std::u16string& upper_needle, const std::u16string& text, uint32_t lcid) {
  // An empty needle never matches, so a search-and-replace with an empty search changes nothing.
  if (upper_needle.empty()) return std::u16string::npos;
  // The needle must already be upper-cased with the same lcid; the position found is within the
  // upper-cased text.
  return platform::ToUpper(text, lcid).find(upper_needle);
}

// "YYYY.MM.DD" of a Julian date; empty for 0.
std::u16string JulianAsText(double julian) {
  // Zero stands for no date and shows as an empty cell.
  if (julian == 0) return {};
  // The floor drops the time of day, leaving whole days since 1970-01-01.
  const int64_t days = static_cast<int64_t>(std::floor(rt::JulianToDateTimeRemovingConst(julian))) - 25569;
  // Days since 1970-01-01 to a civil date.
  const int64_t z = days + 719468;
  // Era-based conversion. For days = 0: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306,
  // mp = 10, d = 1, m = 1, y = 1970, giving "1970.01.01".
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  auto two = [](int64_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  std::string year = std::to_string(y);
  // Years below 1000 are padded to four digits, e.g. 987 becomes "0987"; negative years are not
  // padded.
  if (y >= 0 && year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return platform::FromUtf8(year + "." + two(m) + "." + two(d));
}

}  // namespace

// Compares UTF-16 units after ASCII upper-casing; on a shared prefix the shorter text sorts first,
// so "abc" against "ABCD" gives -1.
int CompareTextAscii(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// ---------------------------------------------------------------------------
TConcordFilenameEntry::TConcordFilenameEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

std::unique_ptr<TConcordFilenameEntry> TConcordFilenameEntry::Create(
    rt::TCVBaseDataClass* AParent, int64_t ASize, const std::u16string& AFullFilname,
    double ATextualDateAndTime, int32_t aVersion, uint8_t aKindOfFile, int32_t filenum) {
  // The holder is the parent's Patrao, or null when there is no parent.
  auto e = std::make_unique<TConcordFilenameEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->fData.other_data.zero_based_filename_num = filenum;
  e->fData.other_data.file_size = ASize;
  e->fData.full_filename = AFullFilname;
  e->fData.other_data.TextualDateAndTime = ATextualDateAndTime;
  e->fData.other_data.version = aVersion;
  e->fData.other_data.KindOfFile = aKindOfFile;
  e->fData.base.filestatus = fsPresent;
  // -1 marks a word count that has not been counted yet.
  e->fData.base.words_in_source_file = -1;
  return e;
}

std::unique_ptr<TConcordFilenameEntry> TConcordFilenameEntry::CreateCopy(
    rt::TCVBaseDataClass* AParent, const TConcordFilenameEntryRecPlus& e) {
  auto r = std::make_unique<TConcordFilenameEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  r->fData = e;
  return r;
}

float TConcordFilenameEntry::GetAValueAsSingle(int32_t rownum, int32_t ColNum) {
  // Reads the owning list's numeric cell rather than this row's fields; 0 without a list.
  return list_ ? list_->NumericalData(ColNum, rownum).value : 0.0f;
}

void TConcordFilenameEntry::SetAWordAsString(int32_t, int32_t, const std::u16string& Value) {
  fData.full_filename = Value;
}

bool TConcordFilenameEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TConcordFilenameEntry::SaveToStream", [&]() -> bool {
    // The write order (base, name, additional record) matches the row layout the reader expects.
    // The name goes through ConvertedAppFolderInFilename with 1 here, and with 0 when read back.
    return s.WriteValue(fData.base) &&
           rt::WriteAString(s, ConvertedAppFolderInFilename(fData.full_filename, 1), true) &&
           s.WriteValue(fData.other_data);
  });
}

bool TConcordFilenameEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TConcordFilenameEntry::ReadFromStream", [&]() -> bool {
    // Reset first so a failed read leaves no data from an earlier row.
    fData = TConcordFilenameEntryRecPlus{};
    // Without an owning list the row is read as the current stream version.
    const int32_t version = list_ ? list_->GetVersionNumber() : kConcFilenamesStreamVersion;
    if (!s.ReadValue(fData.base)) return false;
    if (version <= kShortStringsUpTo) {
      uint8_t n = 0;
      // The length byte is checked against the bytes left before the buffer is allocated.
      if (!s.ReadValue(n) || n > s.Remaining()) return false;
      std::string bytes(n, '\0');
      if (n > 0 && !s.ReadExact(bytes.data(), n)) return false;
      std::u16string name;
      // Names up to version 10 are decoded with the system code page; these rows have no
      // additional record and no folder conversion.
      if (!platform::Decode(bytes, rt::SystemCodePage(), name).ok) return false;
      fData.full_filename = std::move(name);
      return true;
    }
    std::u16string name;
    if (!rt::ReadAString(s, name, true)) return false;
    fData.full_filename = ConvertedAppFolderInFilename(name, 0);
    // Version 11 rows have the newer string form but no additional record.
    if (version >= kAdditionalFrom) {
      if (!s.ReadValue(fData.other_data)) return false;
      // A text's date outside the calendar would start an endless period walk.
      if (!rt::StoredDateIsSound(fData.other_data.TextualDateAndTime)) return false;
      // Only a number above 0 proves the list stored original numbers, since 0 is also what a
      // zeroed record holds.
      if (fData.other_data.zero_based_filename_num > 0)
        if (auto* l = dynamic_cast<TConcordFilenamelist*>(list_)) l->OriginalFilenumbersKnown = true;
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
TConcordFilenamelist::TConcordFilenamelist(rt::TCVBaseHolder* APatrao,
                                           rt::TCVBaseListObjectClass TheEntriesClass,
                                           rt::TListSignature signature, rt::TListKind AlistType)
    : TCVEldestSister(APatrao, TheEntriesClass,
                      {rt::TGridKind{kConcFilenamesGridKind}, AlistType, signature}) {
  SetColumns(StandardColumns());
  // Searches order rows by full file name, ignoring ASCII case.
  SetSearchComparison([](rt::TCVBaseListObject* row, const std::u16string& w) {
    return CompareTextAscii(static_cast<TConcordFilenameEntry*>(row)->FullFilename(), w);
  });
  SetPosComparison([this](rt::TCVBaseListObject* row, const std::u16string& w, bool case_sensitively,
                          bool at_start, bool at_end, bool is_number) {
    const std::u16string& name = static_cast<TConcordFilenameEntry*>(row)->FullFilename();
    // The list's own setting also forces a case-sensitive match; otherwise both name and word are
    // upper-cased with the list's LCID.
    const bool cs = case_sensitively || SearchCaseSensitive();
    return rt::WordHoldsAtPosition(cs ? name : platform::ToUpper(name, LCID()),
                                   cs ? w : platform::ToUpper(w, LCID()), true, at_start, at_end, is_number,
                                   LCID());
  });
  SetSortSettingsToDefault(true);
  SetUnicode(true);
}

TConcordFilenameEntry* TConcordFilenamelist::Row(int32_t i) const {
  return static_cast<TConcordFilenameEntry*>(Get(i));
}

int32_t TConcordFilenamelist::RowOf(int32_t i, bool by_original) const {
  int32_t row = i;
  // The order table is used only for numbers inside its range; any other index is taken as a row
  // as it is.
  if (by_original && i >= 0 && i < static_cast<int32_t>(OriginalFilenumbers.size())) {
    const auto it = row_of_original_.find(i);
    row = it == row_of_original_.end() ? -1 : it->second;
  }
  // The final range and null check lets every per-text accessor treat -1 as "no row".
  return row >= 0 && row < EntryCount() && Get(row) ? row : -1;
}

int32_t TConcordFilenamelist::IndexOfAFilename(const std::u16string& fname,
                                               bool based_on_filename_num_original) const {
  // Linear scan. With based_on_filename_num_original the value returned is the original number i,
  // not a row.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (SameTextAscii(FullFilename(i, based_on_filename_num_original), fname)) return i;
  return -1;
}

uint8_t TConcordFilenamelist::FileStatus(int32_t i, bool by_original) const {
  const int32_t r = RowOf(i, by_original);
  return r < 0 ? 0 : Row(r)->Status();
}

void TConcordFilenamelist::SetFileStatus(int32_t i, bool by_original, uint8_t status) {
  const int32_t r = RowOf(i, by_original);
  if (r >= 0) Row(r)->SetStatus(status);
}

bool TConcordFilenamelist::StillInConcordance(int32_t i, bool by_original) const {
  const int32_t r = RowOf(i, by_original);
  return r >= 0 && Row(r)->fData.other_data.StillInConcordance != 0;
}

void TConcordFilenamelist::SetStillInConcordance(int32_t i, bool by_original, bool value) {
  const int32_t r = RowOf(i, by_original);
  if (r >= 0) Row(r)->SetStillInConcordance(value);
}

std::u16string TConcordFilenamelist::FullFilename(int32_t i, bool by_original) const {
  const int32_t r = RowOf(i, by_original);
  return r < 0 ? std::u16string() : Row(r)->FullFilename();
}

TConcordFilenameEntryRecPlus TConcordFilenamelist::FileRecord(int32_t i, bool by_original) const {
  const int32_t r = RowOf(i, by_original);
  return r < 0 ? TConcordFilenameEntryRecPlus{} : Row(r)->fData;
}

void TConcordFilenamelist::SetHits(int32_t i, bool by_original, int32_t hits) {
  const int32_t r = RowOf(i, by_original);
  if (r >= 0) Row(r)->SetHits(hits);
}

void TConcordFilenamelist::SetWordsInSourceFile(int32_t i, bool by_original, int32_t words) {
  const int32_t r = RowOf(i, by_original);
  if (r >= 0) Row(r)->fData.base.words_in_source_file = words;
}

void TConcordFilenamelist::SetOriginalFilenumber(int32_t n) {
  // Stamps row n with its own index as its original number, so after a sort the order table still
  // leads from n to that row; out-of-range n is ignored.
  if (n >= 0 && n < EntryCount() && Row(n)) Row(n)->fData.other_data.zero_based_filename_num = n;
}

void TConcordFilenamelist::EnsureOrderTableAllocated() {
  // Both the table and the map are rebuilt from scratch, sized to the current row count.
  OriginalFilenumbers.assign(static_cast<size_t>(EntryCount()), 0);
  row_of_original_.clear();
  for (int32_t r = 0; r < EntryCount(); ++r) {
    const TConcordFilenameEntry* e = Row(r);
    const int32_t n = e ? e->fData.other_data.zero_based_filename_num : 0;
    OriginalFilenumbers[static_cast<size_t>(r)] = n;
    // emplace does not overwrite, so if rows 0 and 3 both hold number 5, number 5 leads to row 0.
    // A null row records 0.
    row_of_original_.emplace(n, r);  // the first row keeps the number
  }
}

int32_t TConcordFilenamelist::DoAFilenameSearchAndReplace(const std::u16string& search,
                                                          const std::u16string& replace,
                                                          bool within_path_only) {
  // The search is upper-cased once here; UpperedPos upper-cases each folder or name it scans.
  const std::u16string upper = platform::ToUpper(search, LCID());
  int32_t count = 0;
  for (int32_t r = 0; r < EntryCount(); ++r) {
    // Yields to the process between rows, since the list can be long.
    rt::MyYieldProcess();
    TConcordFilenameEntry* e = Row(r);
    if (!e) continue;
    std::u16string folder, name;
    SplitName(e->FullFilename(), folder, name);
    if (within_path_only) {
      const size_t p = UpperedPos(upper, folder, LCID());
      if (p == std::u16string::npos) continue;
      // Only the first occurrence in the folder is replaced.
      std::u16string nf = folder.substr(0, p) + replace + folder.substr(p + upper.size());
      // Keeps the folder ending in a delimiter. With folder "C:/old/", search "old/" and replace
      // "new", the folder becomes "C:/new" and then "C:/new/".
      if (nf.empty() || !IsDelimiter(nf.back())) nf.push_back(folder.empty() ? u'/' : folder.back());
      e->SetFullFilename(nf + name);
    } else {
      const size_t p = UpperedPos(upper, name, LCID());
      if (p == std::u16string::npos) continue;
      // The folder stays untouched; only the first occurrence in the name is replaced.
      e->SetFullFilename(folder + name.substr(0, p) + replace + name.substr(p + upper.size()));
    }
    ++count;
  }
  return count;
}

// The columns of a file list. The row number sorts the names as the name
// column does and is drawn as text, as are the columns past the standard
// ones.
const rt::TColumnTable& TConcordFilenamelist::StandardColumns() {
  using L = TConcordFilenamelist;
  using R = TConcordFilenameEntry;
  // This one order is shared by the N and File columns, so sorting by row number sorts by name.
  const rt::TColumnOrder name = rt::RowOrder<L, R>(
      [](const L&, const R& a, const R& b) { return CompareTextAscii(a.FullFilename(), b.FullFilename()); });
  const rt::TColumnText row_number =
      rt::TextCell<L>([](L&, int32_t row, int32_t) { return platform::FromUtf8(std::to_string(row + 1)); });
  // The table is built once on the first call; later calls return the same table.
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, 0, name, nullptr, nullptr, row_number},
      {u"File", rt::hkText, 1, name, nullptr, nullptr,
       rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->fData.full_filename; })},
      {u"Words", rt::hkNumber, 2, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         return rt::IntegerComparison(a.fData.base.words_in_source_file, b.fData.base.words_in_source_file);
       }),
       nullptr, rt::NumberCell<L>([](L& l, int32_t row, int32_t) {
         rt::TNumberDisplayAndSinglesRec n;
         if (const R* e = l.Row(row))
           n.value = n.shown = static_cast<float>(e->fData.base.words_in_source_file);
         return n;
       })},
      {u"Date", rt::hkText, 3, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         // Dates sort by their Julian values, not by the shown text.
         return rt::CompareJulianDates(a.fData.other_data.TextualDateAndTime,
                                       b.fData.other_data.TextualDateAndTime);
       }),
       nullptr, nullptr, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
         return JulianAsText(l.Row(row)->fData.other_data.TextualDateAndTime);
       })},
  }
                                                             .Beyond({u"", rt::hkText, 0, nullptr, nullptr,
                                                                      nullptr, row_number}));
  return *table;
}

// Kept beside the table: a cell is a number or a text by its column, not by
// its heading, and a file name is coloured by whether its text is there.
rt::TDrawGridDataRec TConcordFilenamelist::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                           rt::TGrid_alternatives aGridKind) {
  // The base class fills the record first; this adds the cell value and, for the file column, its
  // colour.
  rt::TDrawGridDataRec rec = TCVEldestSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  const TConcordFilenameEntry* e = Row(ARow);
  if (rec.dont_draw || !e) return rec;
  const rt::TListColumn* c = Columns().At(ACurrentCol);
  // An index with no column, such as one below 0, falls back to column 0, the row number.
  if (!c) c = Columns().At(0);  // columns below 0 show the row number
  // A column with a number cell is drawn as a number; every other column is drawn through its text
  // cell.
  rec.is_numeric = c->number != nullptr;
  if (rec.is_numeric)
    rec.number = NumericalData(ACurrentCol, ARow);
  else
    rec.text = c->text(*this, ARow, ACurrentCol);
  // The file column checks the disk on each draw; network folders stay fsNotChecked unless network
  // checking is on.
  if (ACurrentCol == 1) {
    const std::u16string& full = e->fData.full_filename;
    std::u16string folder, name;
    SplitName(full, folder, name);
    const bool unchecked = IsNetworkPath(folder) && !GetUNCNetworkFilesChecking();
    rec.colour =
        unchecked ? fsNotChecked : (platform::FileExists(platform::ToUtf8(full)) ? fsPresent : fsMissing);
  }
  return rec;
}

void TConcordFilenamelist::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  TCVEldestSister::DoASort(ATrueCol, start, finish);
  // Sorting moves rows, so the order table must be rebuilt or original numbers would point at the
  // wrong rows.
  EnsureOrderTableAllocated();
}

void TConcordFilenamelist::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  // Sort kind 1 is the sort kind the File column carries in StandardColumns; BindLevelOrder must
  // follow so level 0 uses it.
  SortSettings.levels[0].sort_kind = 1;
  BindLevelOrder(0);
}

int32_t TConcordFilenamelist::TimelineWordCount(int32_t index) {
  // Timeline indices are original file numbers, not rows.
  const int32_t r = RowOf(index, true);
  return r < 0 ? 0 : Row(r)->fData.base.words_in_source_file;
}

double TConcordFilenamelist::TextualDateAndTime(int32_t index) {
  const int32_t r = RowOf(index, true);
  return r < 0 ? 0.0 : Row(r)->fData.other_data.TextualDateAndTime;
}

int32_t TConcordFilenamelist::FilesStillExisting(bool checkUNC_files) {
  // Starts at none found and becomes some found on the first text present on disk.
  fTextFilesStillInPlace = tbNoneFound;
  int32_t found = 0;
  std::vector<std::u16string> missing_folders;
  const int32_t n = EntryCount();
  for (int32_t r = 0; r < n; ++r) {
    rt::MyYieldProcess();
    // Computed in 64 bits; n is above 0 inside the loop. For r = 3 and n = 8 this reports 37.
    ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(r) * 100 / n));
    rt::MyYieldProcess();
    TConcordFilenameEntry* e = Row(r);
    if (!e) continue;
    std::u16string folder, name;
    SplitName(e->FullFilename(), folder, name);
    // Once a folder is known to be missing, every later text in it is marked missing without
    // touching the disk again.
    if (std::find(missing_folders.begin(), missing_folders.end(), folder) != missing_folders.end()) {
      e->SetStatus(fsMissing);
    } else if (IsNetworkPath(folder) && !checkUNC_files) {
      e->SetStatus(fsNotChecked);
    } else if (!platform::DirectoryExists(platform::ToUtf8(folder.empty() ? u"." : folder))) {
      e->SetStatus(fsMissing);
      missing_folders.push_back(folder);
    } else if (platform::FileExists(platform::ToUtf8(e->FullFilename()))) {
      e->SetStatus(fsPresent);
      ++found;
      fTextFilesStillInPlace = tbSomeFound;
    } else {
      e->SetStatus(fsMissing);
    }
  }
  return found;
}

rt::Status TConcordFilenamelist::SaveToStream(platform::Stream& s) {
  // The saved version is never below the current stream version; a list with a higher version
  // keeps it.
  SetVersionNumber(std::max(kConcFilenamesStreamVersion, GetVersionNumber()));
  return TCVEldestSister::SaveToStream(s);
}

rt::Status TConcordFilenamelist::ReadFromStream(platform::Stream& s) {
  // The rows keep their stored order: lines of lists without original file
  // numbers name their text by its stored row.
  const bool saved = ListSavedFlag;
  // While the flag is set the base read keeps rows in stored order; the caller's value is restored
  // afterwards.
  ListSavedFlag = true;
  rt::Status result = TCVEldestSister::ReadFromStream(s);
  ListSavedFlag = saved;
  // Order matters: the table first, then statuses without network checks, then the announcement of
  // the new text choice.
  EnsureOrderTableAllocated();
  FilesStillExisting(false);
  SetNewChoiceOfTextFiles(rt::kConcordTool, 1);
  return result;
}

// ---------------------------------------------------------------------------
void TUnusedFileList::Clear() {
  // The version is kept at 1 or more so a later save writes names.
  fversion_num = std::max(fversion_num, 1);
  items_.clear();
}

TUnusedFileRec TUnusedFileList::Item(int32_t n) const {
  // An out-of-range n gives a zero-filled record rather than failing.
  return n >= 0 && n < Count() ? items_[static_cast<size_t>(n)] : TUnusedFileRec{};
}

int32_t TUnusedFileList::IndexOfAFilename(const std::u16string& fname) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameTextAscii(items_[static_cast<size_t>(i)].filename, fname)) return i;
  return -1;
}

void TUnusedFileList::SortAlphabetically() {
  // Case-sensitive order by UTF-16 unit; equal names keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TUnusedFileRec& a, const TUnusedFileRec& b) { return a.filename < b.filename; });
}

bool TUnusedFileList::SaveToStream(platform::Stream& s, bool) {
  return rt::ReadGuarded("TUnusedFileList::SaveToStream", [&]() -> bool {
    fversion_num = std::max(fversion_num, 1);
    // Three items give a head of -3, which tells the reader a version and names follow.
    const int32_t head = items_.empty() ? kEmptyUnusedList : -Count();
    if (!s.WriteValue(head) || !s.WriteValue(fversion_num)) return false;
    for (const TUnusedFileRec& e : items_) {
      if (!s.WriteValue(e.old)) return false;
      const std::u16string& name = e.filename;
      // The name is cut at its first NUL, since a NUL ends the name in the stream.
      const size_t len = std::min(name.find(u'\0'), name.size());
      // Two bytes per UTF-16 unit; an empty name writes only the terminating NUL.
      if (len > 0 && !s.WriteExact(name.data(), len * 2)) return false;
      if (!s.WriteValue(static_cast<char16_t>(0))) return false;
    }
    return true;
  });
}

bool TUnusedFileList::ReadFromStream(platform::Stream& s, bool) {
  return rt::ReadGuarded("TUnusedFileList::ReadFromStream", [&]() -> bool {
    items_.clear();
    int32_t head = 0;
    if (!s.ReadValue(head)) return false;
    int64_t count = 0;
    // The empty marker is followed by a version value that is read and then dropped.
    if (head == kEmptyUnusedList) {
      if (!s.ReadValue(fversion_num)) return false;
      fversion_num = 0;
      return true;
    }
    // A positive head marks an old list with no version and no names.
    if (head < 0) {
      if (!s.ReadValue(fversion_num)) return false;
    } else {
      fversion_num = 0;
    }
    count = std::llabs(static_cast<int64_t>(head));
    // Each item needs at least one fixed record, so the count is checked against the bytes left
    // before the loop.
    if (count * static_cast<int64_t>(sizeof(TUnusedFileRecOLd)) > s.Remaining()) return false;
    bool ok = true;
    for (int64_t i = 0; i < count; ++i) {
      TUnusedFileRec e;
      if (ok) ok = s.ReadValue(e.old);
      if (ok && fversion_num > 0) {
        std::u16string name;
        char16_t c = 0;
        while ((ok = s.ReadValue(c)) && c != 0) name.push_back(c);
        if (ok) e.filename = std::move(name);
      }
      // After a failure, this item and every later one are added zero-filled, and the read reports
      // failure.
      if (!ok) e = TUnusedFileRec{};
      items_.push_back(std::move(e));
    }
    return ok;
  });
}

// ---------------------------------------------------------------------------
int32_t TConcEntryMergeRecList::IndexOfN(int32_t n) const {
  // Linear scan for the first record with merge number n; -1 when none.
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].merge_num == n) return i;
  return -1;
}

}  // namespace cv
