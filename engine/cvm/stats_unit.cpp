/*
 * Keeps per-text statistics as rows of a list, with one overall record for the whole list, and
 * serves them to a statistics grid and a file-name grid. Each row stores only its short file name
 * and an index into the list's folderlist; GetDataFormatted rejoins the two, and SetDataFormatted
 * splits them and adds new folders. The two column tables give each column its number cell, text
 * cell and row order, and the statistics columns take their values from the StatsFigures table. In
 * the statistics grid the overall record is shown as grid row 0 only when the list holds more than
 * one text, and RecordOfGridRow maps grid rows to records with that offset. A saved list holds the
 * base list, the overall record, the folders with the program folder replaced by a placeholder,
 * and the overall name, while each row stores its record followed by its name.
 */
#include "engine/cvm/stats_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <unordered_set>

#include "engine/cvm/results_file_parts.h"
#include "engine/cvm/work_derived.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/list_bases.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

constexpr char16_t kAppPlaceholder[] = u"<CVAPP>";

// Three-way result used by every numeric row order, so ascending and descending only swap the
// arguments.
int CompareDoubles(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::u16string UpperKey(std::u16string_view s) { return platform::ToUpper(s); }

// Compares case-insensitively by upper-casing both texts first, so "a.txt" and "A.TXT" compare
// equal and neither sorts ahead of the other.
int CompareText(const std::u16string& a, const std::u16string& b) {
  const std::u16string ua = UpperKey(a), ub = UpperKey(b);
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// Splits a whole name into its folder (no trailing delimiter) and short name.
void SplitName(const std::u16string& whole, std::u16string& folder, std::u16string& short_name) {
  // Either delimiter counts, so both "dir/a.txt" and "dir\a.txt" give folder "dir" and short name
  // "a.txt"; a name with no delimiter gets an empty folder.
  const size_t slash = whole.find_last_of(u"/\\");
  if (slash == std::u16string::npos) {
    folder.clear();
    short_name = whole;
  } else {
    folder = whole.substr(0, slash);
    short_name = whole.substr(slash + 1);
  }
}

// Picks one of the record's four count/mean/sd triples by k: 1 sentences, 2 paragraphs, 3
// headings, and any other k sections.
const TText_stats_rec& Triple(const TOne_text_stats_rec& r, int k) {
  switch (k) {
    case 1:
      return r.sentences;
    case 2:
      return r.paragraphs;
    case 3:
      return r.headings;
    default:
      return r.sections;
  }
}

// Part 0 gives the count, part 1 the mean and any other part the standard deviation, so each
// triple fills three adjacent grid columns.
float TriplePart(const TText_stats_rec& t, int part) {
  return part == 0 ? static_cast<float>(t.count) : (part == 1 ? t.mean : t.sd);
}

bool WriteStatsRecord(platform::Stream& s, const TOne_text_stats_rec& r) {
  // Writes a copy so the row's own record keeps its sentinel field untouched; only the stored,
  // fixed-size part of the record goes out, and the name is written separately by the caller.
  TOne_text_stats_stored stored = r;
  stored.sentinel = kStatsSentinel;
  return s.WriteExact(&stored, sizeof stored);
}

// Reads one record of the list's version into r (the name is left alone);
// a record without its STTR basis takes that of the word-list settings
// its list took (none when it is read without a list).
bool ReadStatsRecord(platform::Stream& s, TOne_text_stats_rec& r, int32_t version,
                     const THolderRunSettings* taken) {
  TOne_text_stats_stored stored;
  if (version >= kStatsStreamVersion) {
    if (!s.ReadExact(&stored, sizeof stored)) return false;
  } else {
    // Lists older than kStatsStreamVersion hold a shorter record, which is widened into the
    // current layout with its extra fields zeroed.
    uint8_t old[kStatsOldStoredSize];
    if (!s.ReadExact(old, sizeof old)) return false;
    stored = OneTextStatsRecFromOld(old);
  }
  // Assigns only the stored base part of the record, which is why the name and any other
  // non-stored fields of r keep their values.
  static_cast<TOne_text_stats_stored&>(r) = stored;
  if (r.sttr_basis == 0 && taken) r.sttr_basis = WordlistSettingsInUse(*taken).sttr_basis;
  return true;
}

}  // namespace

// ---- helpers ----
TMeanAndSd MeanAndSdWordLength(const TOne_text_stats_rec& r) {
  // Reads the word-length histogram for lengths 1 to 50 only; slot 0 is never counted. With two
  // words of length 3 and two of length 5, n is 4 and the mean is 4; the squares add to 4, giving
  // a sample sd of sqrt(4/3), about 1.155.
  TMeanAndSd out;
  double n = 0, sum = 0;
  for (int len = 1; len <= 50; ++len) {
    n += r.word_lengths[len];
    sum += static_cast<double>(len) * r.word_lengths[len];
  }
  // With no words the result keeps whatever TMeanAndSd holds by default for both mean and sd.
  if (n <= 0) return out;
  out.mean = sum / n;
  double squares = 0;
  for (int len = 1; len <= 50; ++len) squares += (out.mean - len) * (out.mean - len) * r.word_lengths[len];
  // A single word, or words all of one length, leave the sd at its default instead of dividing by
  // zero.
  if (n > 1 && squares > 0) out.sd = std::sqrt(squares / (n - 1));
  return out;
}

// Average number of word-list tokens per type; a record with no types gives 0 instead of dividing
// by zero.
double TokensPerType(const TOne_text_stats_rec& r) {
  return r.types <= 0 ? 0.0 : static_cast<double>(r.wordlist_tokens) / r.types;
}

// A zero total gives 0; otherwise, for example, 250 out of 1000 gives 25.
double AsPercentOrPPMOfTotal(double value, double total) { return total == 0 ? 0.0 : value * 100.0 / total; }

TText_stats_rec MergedTextStats(const TText_stats_rec& a, const TText_stats_rec& b) {
  // Negative counts are treated as empty so they cannot lower the merged count.
  const int64_t n1 = std::max(a.count, 0), n2 = std::max(b.count, 0);
  const int64_t n = n1 + n2;
  // The merged count is capped at INT32_MAX so it still fits the 32-bit count field.
  TText_stats_rec out{static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), 0, 0};
  if (n == 0) return out;
  // Pools two groups' means weighted by their counts, and their deviations with the between-group
  // term n1*n2/n*d*d. Merging count 2, mean 1, sd 0 with count 2, mean 3, sd 0 gives count 4, mean
  // 2, and squares 2*2/4*4 = 4, so the sd is sqrt(4/3), about 1.155.
  const double mean = (n1 * static_cast<double>(a.mean) + n2 * static_cast<double>(b.mean)) / n;
  out.mean = static_cast<float>(mean);
  // A single value has no sample deviation, so the sd stays 0 when n is 1.
  if (n > 1) {
    const double d = static_cast<double>(a.mean) - b.mean;
    const double squares = (n1 > 1 ? (n1 - 1) * static_cast<double>(a.sd) * a.sd : 0) +
                           (n2 > 1 ? (n2 - 1) * static_cast<double>(b.sd) * b.sd : 0) +
                           static_cast<double>(n1) * n2 / n * d * d;
    out.sd = static_cast<float>(std::sqrt(squares / (n - 1)));
  }
  return out;
}

TOne_text_stats_stored OneTextStatsRecFromOld(const uint8_t (&old)[kStatsOldStoredSize]) {
  TOne_text_stats_stored r;
  // Zeroing first leaves every field that the shorter old layout lacks at zero once the old bytes
  // are copied over the start.
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, old, kStatsOldStoredSize);
  return r;
}

std::u16string ConvertedAppFolderInFilename(const std::u16string& folder, int direction) {
  // Trailing delimiters are stripped so the program folder matches whether or not it ends in one.
  std::u16string app = platform::FromUtf8(platform::ProgramFolder());
  while (!app.empty() && (app.back() == u'/' || app.back() == u'\\')) app.pop_back();
  const std::u16string placeholder(kAppPlaceholder);
  // Direction 1 replaces the program-folder prefix with the placeholder; any other direction
  // expands the placeholder back. With the program in /opt/cv, "/opt/cv/texts" becomes
  // "<CVAPP>/texts" and back again, while "/opt/cvx" stays as it is because the prefix must end at
  // a delimiter or at the end of the name.
  if (direction == 1) {
    if (!app.empty() && folder.compare(0, app.size(), app) == 0 &&
        (folder.size() == app.size() || folder[app.size()] == u'/' || folder[app.size()] == u'\\'))
      return placeholder + folder.substr(app.size());
    return folder;
  }
  if (folder.compare(0, placeholder.size(), placeholder) == 0) return app + folder.substr(placeholder.size());
  return folder;
}

// A missing file, an archive that cannot be opened or a negative entry count all give 0; larger
// counts are capped at INT32_MAX.
int32_t ZipEntryCount(const std::u16string& file_name) {
  const std::string path = platform::ToUtf8(file_name);
  if (!platform::FileExists(path)) return 0;
  auto zip = platform::ZipArchive::Open(path, platform::ZipArchive::Mode::Read);
  if (!zip) return 0;
  const int64_t n = zip->EntryCount();
  return n < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// ---- rows ----
TCVBaseStatsEntry::TCVBaseStatsEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

TCVStatsList* TCVBaseStatsEntry::StatsList() const { return dynamic_cast<TCVStatsList*>(list_); }

std::unique_ptr<TCVBaseStatsEntry> TCVBaseStatsEntry::Create(const TOne_text_stats_rec& d,
                                                             TCVStatsList* owned, bool clear_folderlist) {
  // A row made without a list has no holder and gets folder index -1 from SetDataFormatted.
  auto row = std::make_unique<TCVBaseStatsEntry>(owned, owned ? owned->Patrao : nullptr);
  // The folders are cleared before the record is set so the new row's folder index is taken from
  // the cleared folder list.
  if (owned && clear_folderlist) owned->ClearFolders();
  row->SetDataFormatted(d);
  return row;
}

// Stores the short name and a folder index instead of the whole name, so rows from one folder
// share that folder's single entry in folderlist.
void TCVBaseStatsEntry::SetDataFormatted(const TOne_text_stats_rec& d) {
  std::u16string folder, short_name;
  SplitName(d.file_name, folder, short_name);
  fdata = d;
  fdata.file_name = short_name;
  // A zero date means the record was never dated, and the current time is stored in its place.
  if (fdata.textual_date == 0) fdata.textual_date = rt::DateTimeToJulianAddingConst(rt::NowAsDateTime());
  TCVStatsList* list = StatsList();
  // FolderIndex appends the folder when it is new, so calling this changes the list's folderlist.
  fdata.folder_index = list ? list->FolderIndex(folder) : -1;
}

TOne_text_stats_rec TCVBaseStatsEntry::GetDataFormatted() const {
  TOne_text_stats_rec r = fdata;
  const TCVStatsList* list = StatsList();
  // An out-of-range index, or -1, leaves the bare short name; otherwise folder and short name are
  // always rejoined with a forward slash.
  if (list && fdata.folder_index >= 0 && fdata.folder_index < static_cast<int32_t>(list->folderlist.size()))
    r.file_name = list->folderlist[static_cast<size_t>(fdata.folder_index)] + u"/" + fdata.file_name;
  return r;
}

void TCVBaseStatsEntry::ZeroTheDataRec() {
  rt::TCVBaseListObject::ZeroTheDataRec();
  fdata = TOne_text_stats_rec();
}

// The short name comes from fdata while the folder comes from splitting the rejoined whole name,
// so the chosen-file record gets the folder text itself and folder index -1.
TChosenFileDetailsFullRec TCVBaseStatsEntry::DataAsChosenFileRec() const {
  TChosenFileDetailsFullRec c;
  c.folder_index = -1;
  c.short_name = fdata.file_name;
  c.size = fdata.bytes;
  c.julian_date = fdata.textual_date;
  c.last_write_time = rt::JulianToDateTimeRemovingConst(fdata.textual_date);
  c.wanted = fw_found;
  c.jump_list = std::make_shared<rt::T1LongintList>();
  const std::u16string whole = GetDataFormatted().file_name;
  std::u16string folder, short_name;
  SplitName(whole, folder, short_name);
  c.folder_name = folder;
  return c;
}

std::u16string TCVBaseStatsEntry::MainWordOnly() const { return GetDataFormatted().file_name; }

bool TCVBaseStatsEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TCVBaseStatsEntry::SaveToStream", [&]() -> bool {
    TCVStatsList* list = StatsList();
    // Without a list the name is written as Unicode, the same default that ReadFromStream uses
    // when it has no list.
    const bool unicode = !list || list->IsTextFormatUnicode();
    return WriteStatsRecord(s, fdata) && rt::WriteAString(s, fdata.file_name, unicode);
  });
}

bool TCVBaseStatsEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TCVBaseStatsEntry::ReadFromStream", [&]() -> bool {
    TCVStatsList* list = StatsList();
    // Without a list the stream is assumed to be in the current layout.
    const int32_t version = list ? list->GetVersionNumber() : kStatsStreamVersion;
    // Reads into a fresh record so that fdata is left unchanged when any part of the read fails.
    TOne_text_stats_rec fresh;
    if (!ReadStatsRecord(s, fresh, version, list ? &list->Taken() : nullptr)) return false;
    // A text's date outside the calendar would start an endless period walk.
    if (!rt::StoredDateIsSound(fresh.textual_date)) return false;
    // A list reads the name the way its version stored it; without a list the name is read as a
    // Unicode string.
    if (list ? !list->ReadName(s, fresh.file_name, version) : !rt::ReadAString(s, fresh.file_name, true))
      return false;
    fdata = std::move(fresh);
    return true;
  });
}

// ---- list ----
TCVStatsList::TCVStatsList(rt::TCVBaseHolder* APatrao, rt::TListKind AlistType, rt::TGridKind AbaseGridKind,
                           rt::TCVBaseListObjectClass TheEntriesClass, rt::TListSignature signature)
    : TCVEldestSister(APatrao, TheEntriesClass, {AbaseGridKind, AlistType, signature}) {
  // A list made as a file-name list (the key-word list's texts) has the
  // file-name headings from the start.
  SetColumns(AlistType.value == kFilenamesListType ? FilenameColumns() : StandardColumns());
  // The overall record is named with the message text so it shows as the overall row in the grid's
  // name column.
  Overall_stats.file_name = std::u16string(rt::msg::CVOverall);
  SetTextFormat(rt::kTextFormatUnicode);
  SetVersionNumber(kStatsStreamVersion);
}

// Clears the rows while this object's own members are still intact.
TCVStatsList::~TCVStatsList() { Clear(); }

TCVBaseStatsEntry* TCVStatsList::Row(int32_t i) const { return dynamic_cast<TCVBaseStatsEntry*>(Get(i)); }

int64_t TCVStatsList::MinRowStreamBytes() const {
  // The size of the stored record in the list's version, plus one byte for the name that follows
  // it.
  return (GetVersionNumber() >= kStatsStreamVersion ? kStatsStoredSize : kStatsOldStoredSize) + 1;
}

// Linear search with an exact, case-sensitive match; an unknown folder is appended, so indices
// handed out earlier stay valid until the list is cleared.
int32_t TCVStatsList::FolderIndex(const std::u16string& folder) {
  for (size_t i = 0; i < folderlist.size(); ++i)
    if (folderlist[i] == folder) return static_cast<int32_t>(i);
  folderlist.push_back(folder);
  return static_cast<int32_t>(folderlist.size() - 1);
}

int32_t TCVStatsList::OverallCount(rt::TGrid_alternatives AGridKind) {
  // The overall row exists only in the statistics grid and only when the list has at least two
  // texts, since with one text it would repeat that text's row.
  return EntryCount() > 1 && AGridKind == kStatsGridKind ? 1 : 0;
}

const TOne_text_stats_rec* TCVStatsList::RecordOfGridRow(int32_t grid_row) const {
  const int32_t overall = const_cast<TCVStatsList*>(this)->OverallCount(GridKind());
  // Grid row 0 is the overall record when that row exists; every other grid row is shifted down by
  // one. With three texts, grid row 2 shows Row(1).
  if (overall == 1 && grid_row == 0) return &Overall_stats;
  const TCVBaseStatsEntry* row = Row(grid_row - overall);
  return row ? &row->fdata : nullptr;
}

// ---- columns ----
namespace {

using R = TOne_text_stats_rec;

// What a column of the statistics grid shows of a record: a whole number
// (which exports also take exactly), a number with decimals (none where the
// record gives no value), or neither (the row number and file name).
struct TStatsFigure {
  // Set for columns whose value is a count; its value is also what ExactWholeNumber hands out.
  std::function<int64_t(const R&)> whole;
  // Set for columns with a fractional value; returning nullopt leaves the cell without a value.
  std::function<std::optional<double>(const R&)> decimal;
};

// The figures of the statistics grid, by true column (0 .. kStatsColumns - 1).
const std::vector<TStatsFigure>& StatsFigures() {
  // Built once on first use and then shared by every list and column.
  static const platform::Lasting<std::vector<TStatsFigure>> figures([] {
    std::vector<TStatsFigure> f(static_cast<size_t>(kStatsColumns));
    auto whole = [&f](int32_t col, std::function<int64_t(const R&)> get) {
      f[static_cast<size_t>(col)].whole = std::move(get);
    };
    auto decimal = [&f](int32_t col, std::function<std::optional<double>(const R&)> get) {
      f[static_cast<size_t>(col)].decimal = std::move(get);
    };
    whole(2, [](const R& r) { return static_cast<int64_t>(r.bytes); });
    whole(3, [](const R& r) { return static_cast<int64_t>(r.running_words); });
    whole(4, [](const R& r) { return static_cast<int64_t>(r.wordlist_tokens); });
    whole(5, [](const R& r) { return static_cast<int64_t>(r.recomputed_tokens); });
    whole(6, [](const R& r) { return static_cast<int64_t>(r.types); });
    // None of these is a share of a total to be shown otherwise: the value
    // is the value shown.
    decimal(7, [](const R& r) -> std::optional<double> {
      if (r.wordlist_tokens <= 0) return std::nullopt;
      // The types as a percentage of the word-list tokens: 250 types over 1000 tokens shows 25.
      return AsPercentOrPPMOfTotal(r.types, r.wordlist_tokens);
    });
    decimal(8, [](const R& r) -> std::optional<double> {
      // The standardised type/token mean and sd are shown as percentages of their basis; a record
      // without a basis has no value in either column.
      if (r.sttr_basis <= 0) return std::nullopt;
      return AsPercentOrPPMOfTotal(r.sttr_mean, r.sttr_basis);
    });
    decimal(9, [](const R& r) -> std::optional<double> {
      if (r.sttr_basis <= 0) return std::nullopt;
      return static_cast<double>(r.sttr_sd) * 100.0 / r.sttr_basis;
    });
    whole(10, [](const R& r) { return static_cast<int64_t>(r.sttr_basis); });
    decimal(11, [](const R& r) -> std::optional<double> { return MeanAndSdWordLength(r).mean; });
    decimal(12, [](const R& r) -> std::optional<double> { return MeanAndSdWordLength(r).sd; });
    // Four triples of count, mean and standard deviation.
    for (int32_t col = 13; col <= 24; ++col) {
      // Column 13 is the sentence count, 14 its mean and 15 its sd; each group of three moves on
      // to the next triple, up to the sections' sd in column 24.
      const int k = (col - 13) / 3 + 1, part = (col - 13) % 3;
      if (part == 0)
        whole(col, [k](const R& r) { return static_cast<int64_t>(Triple(r, k).count); });
      else
        decimal(col,
                [k, part](const R& r) -> std::optional<double> { return TriplePart(Triple(r, k), part); });
    }
    whole(25, [](const R& r) { return static_cast<int64_t>(r.numbers_removed); });
    whole(26, [](const R& r) { return static_cast<int64_t>(r.stoplisted_tokens); });
    whole(27, [](const R& r) { return static_cast<int64_t>(r.stoplisted_types); });
    // From column 28 on, each column shows the number of words of one length, from length 1
    // upward, so column 28 counts one-letter words.
    for (int32_t col = 28; col < kStatsColumns; ++col)
      whole(col, [len = col - 27](const R& r) { return static_cast<int64_t>(r.word_lengths[len]); });
    return f;
  }());
  return *figures;
}

const TStatsFigure* StatsFigureOf(int32_t col) {
  const std::vector<TStatsFigure>& f = StatsFigures();
  // Any column outside the table gives null, and its cells then have no value.
  return col >= 0 && col < static_cast<int32_t>(f.size()) ? &f[static_cast<size_t>(col)] : nullptr;
}

rt::TNumberDisplayAndSinglesRec NoValue() {
  rt::TNumberDisplayAndSinglesRec n;
  // kNoValue marks a cell without a value; DrawgridDataRec leaves such cells undrawn and passes on
  // no number for them.
  n.value = n.shown = kNoValue;
  return n;
}

// The number cell of a figure, from the record a grid row shows.
rt::TColumnNumber FigureCell(int32_t col) {
  return rt::NumberCell<TCVStatsList>([col](TCVStatsList& l, int32_t row, int32_t) {
    rt::TNumberDisplayAndSinglesRec n = NoValue();
    const R* r = l.RecordOfGridRow(row);
    const TStatsFigure* f = StatsFigureOf(col);
    if (!r || !f) return n;
    std::optional<double> v;
    // A column has either a whole or a decimal getter, and kind 0 marks a whole number, 1 a
    // decimal.
    if (f->whole) v = static_cast<double>(f->whole(*r));
    if (f->decimal) v = f->decimal(*r);
    if (v) {
      n.value = n.shown = static_cast<float>(*v);
      n.kind = f->whole ? 0 : 1;
    }
    return n;
  });
}

// Orders of two rows: on a number of their records, either way round, or on
// their whole file names. Rows of another class do not order.
rt::TColumnOrder By(std::function<double(const R&)> get, bool ascending) {
  return [get = std::move(get), ascending](const rt::TCVBaseDataClass&, int32_t,
                                           const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
    // Returning 0 for rows of another class leaves them equal, so they keep their relative places
    // under a stable sort.
    const auto* ra = dynamic_cast<const TCVBaseStatsEntry*>(&a);
    const auto* rb = dynamic_cast<const TCVBaseStatsEntry*>(&b);
    if (!ra || !rb) return 0;
    const double x = get(ra->fdata), y = get(rb->fdata);
    return ascending ? CompareDoubles(x, y) : CompareDoubles(y, x);
  };
}

rt::TColumnOrder ByNames() {
  return [](const rt::TCVBaseDataClass&, int32_t, const rt::TCVBaseListObject& a,
            const rt::TCVBaseListObject& b) {
    const auto* ra = dynamic_cast<const TCVBaseStatsEntry*>(&a);
    const auto* rb = dynamic_cast<const TCVBaseStatsEntry*>(&b);
    // Compares the rejoined whole names case-insensitively, so texts sort by folder first and then
    // by short name.
    return ra && rb ? CompareText(ra->GetDataFormatted().file_name, rb->GetDataFormatted().file_name) : 0;
  };
}

// A text cell of the row a file-name grid row shows (no overall row there).
rt::TColumnText FileRowText(std::u16string (*text)(const TCVBaseStatsEntry&, int32_t grid_row)) {
  return rt::TextCell<TCVStatsList>([text](TCVStatsList& l, int32_t row, int32_t) {
    // The file-name grid has no overall row, so its grid row is used as the entry index with no
    // offset.
    const TCVBaseStatsEntry* e = l.Row(row);
    return e ? text(*e, row) : std::u16string();
  });
}

std::u16string DateText(double julian) {
  // The stored Julian value is turned into Unix time and formatted in UTC as year.month.day with
  // zero-padded month and day.
  const int64_t t = rt::DateTimeToUnixTime(rt::JulianToDateTimeRemovingConst(julian));
  char buf[16];
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // The time is read as UTC, so the day shown does not depend on the local time zone.
  gmtime_r(&tt, &tm);
  std::strftime(buf, sizeof buf, "%Y.%m.%d", &tm);
  return platform::FromUtf8(buf);
}

}  // namespace

// The statistics grid: the row number, the file name and a figure of the
// record in each further column (those past the file name have no standard
// heading). Every column asks for sort kind 0; the columns with an order
// sort on it, the columns whose larger numbers come first the other way
// round, and the others on the main words.
const rt::TColumnTable& TCVStatsList::StandardColumns() {
  using L = TCVStatsList;
  static const platform::Lasting<rt::TColumnTable> table([] {
    rt::TColumnTable t;
    // The number cell is the grid row plus one, and it is set for the overall row too.
    t.Add({u"N", rt::hkNumber, 0, nullptr, nullptr, rt::NumberCell<L>([](L& l, int32_t row, int32_t) {
             rt::TNumberDisplayAndSinglesRec n = NoValue();
             if (l.RecordOfGridRow(row)) n.value = n.shown = static_cast<float>(static_cast<double>(row) + 1);
             return n;
           }),
           // Drawn as the grid row's number, none on the overall row.
           rt::TextCell<L>([](L& l, int32_t row, int32_t) {
             const R* r = l.RecordOfGridRow(row);
             // The text is the grid row index itself, and it is empty on the overall row.
             return r && r != &l.Overall_stats ? platform::FromUtf8(std::to_string(row)) : std::u16string();
           })});
    t.Add({u"Word", rt::hkText, 0, ByNames(), nullptr,
           rt::NumberCell<L>([](L&, int32_t, int32_t) { return NoValue(); }),
           rt::TextCell<L>([](L& l, int32_t row, int32_t) {
             const R* r = l.RecordOfGridRow(row);
             return r ? r->file_name : std::u16string();
           })});
    // Gives the row order of each column past the name; columns without an order return null.
    auto order = [](int32_t col) -> rt::TColumnOrder {
      switch (col) {
        case 2:
          return By([](const R& r) { return static_cast<double>(r.bytes); }, true);
        case 3:
          return By([](const R& r) { return static_cast<double>(r.running_words); }, true);
        case 6:
          return By([](const R& r) { return static_cast<double>(r.types); }, true);
        case 7:
          return By([](const R& r) { return TokensPerType(r); }, true);
        case 8:
          // Columns 8, 11 and 12 put the largest values first.
          return By([](const R& r) { return static_cast<double>(r.sttr_mean); }, false);
        case 10:
          // Column 10, the STTR basis, is ordered on the file names.
          return ByNames();
        case 11:
          return By([](const R& r) { return MeanAndSdWordLength(r).mean; }, false);
        case 12:
          return By([](const R& r) { return MeanAndSdWordLength(r).sd; }, false);
        default:
          break;
      }
      if (col >= 13 && col <= 24) {
        // Counts ascend; means and deviations descend.
        const int k = (col - 13) / 3 + 1, part = (col - 13) % 3;
        return By([k, part](const R& r) { return static_cast<double>(TriplePart(Triple(r, k), part)); },
                  part == 0);
      }
      if (col >= 28)
        return By([len = col - 27](const R& r) { return static_cast<double>(r.word_lengths[len]); }, true);
      return nullptr;
    };
    // Columns past the file name get an empty heading and a number cell.
    for (int32_t col = 2; col < kStatsColumns; ++col)
      t.AddPastHeadings({u"", rt::hkNumber, 0, order(col), nullptr, FigureCell(col), nullptr});
    return t;
  }());
  return *table;
}

// The file-name grid: every cell a text of the row; all columns ask for
// sort kind 0.
const rt::TColumnTable& TCVStatsList::FilenameColumns() {
  using E = TCVBaseStatsEntry;
  // Each cell is a text drawn from the entry itself; none of these columns has a number cell.
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, 0, ByNames(), nullptr, nullptr,
       FileRowText([](const E&, int32_t row) { return platform::FromUtf8(std::to_string(row + 1)); })},
      {u"File", rt::hkText, 0, ByNames(), nullptr, nullptr,
       FileRowText([](const E& e, int32_t) { return e.GetDataFormatted().file_name; })},
      {u"Words", rt::hkNumber, 0, By([](const R& r) { return static_cast<double>(r.running_words); }, true),
       nullptr, nullptr, FileRowText([](const E& e, int32_t) {
         return platform::FromUtf8(std::to_string(e.fdata.running_words));
       })},
      {u"Date", rt::hkText, 0, By([](const R& r) { return r.textual_date; }, true), nullptr, nullptr,
       FileRowText([](const E& e, int32_t) { return DateText(e.fdata.textual_date); })},
  });
  return *table;
}

const rt::TColumnTable& TCVStatsList::ColumnsOfGrid(int32_t grid_kind) {
  return grid_kind == kFilenamesGridKind ? FilenameColumns() : StandardColumns();
}

// The figures of the record, whichever grid shows the list: the file-name
// grid draws texts only.
rt::TNumberDisplayAndSinglesRec TCVStatsList::NumericalData(int32_t ATrueCol, int32_t ARow) {
  // Always looks at the statistics table, so asking for a file-name grid column gives the figure
  // of the statistics column with that number.
  const rt::TListColumn* c = StandardColumns().At(ATrueCol);
  return c && c->number ? c->number(*this, ARow, ATrueCol) : NoValue();
}

bool TCVStatsList::ExactWholeNumber(int32_t true_col, int32_t row, rt::TGrid_alternatives grid_kind,
                                    int64_t& out) {
  // The file-name grid holds only texts and never gives an exact number.
  if (grid_kind == kFilenamesGridKind) return false;
  // Setting the grid kind first makes RecordOfGridRow apply the overall-row offset of that grid.
  SetGridKind(grid_kind);
  const TOne_text_stats_rec* r = RecordOfGridRow(row);
  if (!r) return false;
  // Column 0 is the row number, one-based, just as the N column shows it.
  if (true_col == 0) {
    out = static_cast<int64_t>(row) + 1;
    return true;
  }
  const TStatsFigure* f = StatsFigureOf(true_col);
  // Columns with decimals and the name column have no exact whole number.
  if (!f || !f->whole) return false;
  out = f->whole(*r);
  return true;
}

// Two grids with a table each, picked by the grid kind; the busy flag and
// the list's own flag draw nothing, and a statistics cell without a value is
// not drawn.
rt::TDrawGridDataRec TCVStatsList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                   rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec cell;
  cell.col = ACurrentCol;
  cell.row = ARow;
  if (rt::Global_Busy_Dont_Show_Data() || forbid_data_cells) return cell;
  const bool files = aGridKind == kFilenamesGridKind;
  // Rows beyond the data give an empty cell; the file-name grid checks the entry directly because
  // it has no overall row.
  if (files ? !Row(ARow) : !RecordOfGridRow(ARow)) return cell;
  const rt::TListColumn* c = ColumnsOfGrid(aGridKind).At(ACurrentCol);
  if (c && c->text) {
    cell.text = c->text(*this, ARow, ACurrentCol);
  } else if (!files) {
    cell.number = NumericalData(ACurrentCol, ARow);
    // A cell whose figure has no value is marked neither numeric nor drawn.
    cell.is_numeric = cell.number.value != kNoValue;
    cell.dont_draw = !cell.is_numeric;
  }
  return cell;
}

// The file-name grid always shows its standard headings.
rt::TGridHeading TCVStatsList::OneGridHeading(int32_t index) {
  if (GridKind() == kFilenamesGridKind) return FilenameColumns().Headings(kFilenamesListType).GetDatum(index);
  return TCVEldestSister::OneGridHeading(index);
}

bool TCVStatsList::IsEmptyDataColumn(int32_t ATrueCol) {
  // The row-number and name columns are judged by the base list.
  if (ATrueCol <= 1) return TCVEldestSister::IsEmptyDataColumn(ATrueCol);
  const int32_t overall = OverallCount(GridKind());
  // Only the text rows are checked, shifted past the overall row, so a column is empty when no
  // text has a positive value in it; zero and negative values both count as empty.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (NumericalData(ATrueCol, i + overall).value > 0) return false;
  return true;
}

// ---- sorting ----
// The order of the column in the table of the list's grid; only the two
// grids sort on their columns, and a column without an order sorts on the
// main words.
rt::TRowOrder TCVStatsList::ColumnOrder(int32_t, int32_t true_col) {
  // In other grid kinds no order is given.
  if (GridKind() != kStatsGridKind && GridKind() != kFilenamesGridKind) return nullptr;
  const rt::TListColumn* c = ColumnsOfGrid(GridKind()).At(true_col);
  if (!c || !c->order) return nullptr;
  // The comparator keeps a pointer to this list, so it must not be used after the list is gone.
  return [this, order = c->order, true_col](const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
    return order(*this, true_col, a, b);
  };
}

// ---- rows ----
int32_t TCVStatsList::Find_Word(const std::u16string& w) {
  // Case-insensitive match on the whole rejoined name, scanning every row; -1 when no row matches.
  const std::u16string key = UpperKey(w);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const TCVBaseStatsEntry* row = Row(i);
    if (row && UpperKey(row->GetDataFormatted().file_name) == key) return i;
  }
  return -1;
}

void TCVStatsList::Remove(int32_t index) { TCVEldestSister::Remove(index); }

// Only the overall word-list token count is recomputed; the sum is taken in 64 bits and clamped
// into the 32-bit field.
void TCVStatsList::ComputeTotalWordStats() {
  int64_t total = 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TCVBaseStatsEntry* row = Row(i)) total += row->fdata.wordlist_tokens;
  Overall_stats.wordlist_tokens = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

// Takes the stop-listed types, tokens and length counts off the overall totals and records them;
// each call subtracts again, so calling it twice removes them twice.
void TCVStatsList::SetStopListInfo(int32_t types, int32_t tokens, const int32_t (&lengths)[51]) {
  Overall_stats.types -= types;
  Overall_stats.wordlist_tokens -= tokens;
  for (int i = 0; i < 51; ++i) Overall_stats.word_lengths[i] -= lengths[i];
  Overall_stats.stoplisted_tokens = tokens;
  Overall_stats.stoplisted_types = types;
}

std::u16string TCVStatsList::FirstTextAlsoIn(const TCVStatsList& other) const {
  // Rows with an empty short name are left out, so texts without a name never match.
  std::unordered_set<std::u16string> mine;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TCVBaseStatsEntry* row = Row(i)) {
      const std::u16string name = row->GetDataFormatted().file_name;
      if (!row->fdata.file_name.empty()) mine.insert(UpperKey(name));
    }
  for (int32_t i = 0; i < other.EntryCount(); ++i)
    if (const TCVBaseStatsEntry* row = other.Row(i); row && !row->fdata.file_name.empty()) {
      std::u16string name = row->GetDataFormatted().file_name;
      // Returns the name as the other list spells it, for the first of its rows that matches
      // case-insensitively; empty when none match.
      if (mine.count(UpperKey(name))) return name;
    }
  return {};
}

bool TCVStatsList::MergeWith(TCVStatsList* Another, int32_t EntriesCount, int32_t tokenlimit,
                             int32_t another_tokenlimit) {
  if (!Another) return false;
  ReportProgressShortMessage(
      rt::FormatText(rt::msg::CVVerbNoun, {rt::msg::CVMerging, rt::msg::CVStatistics}));
  // The texts counted here, by name: a text of the other list that is one of
  // them is not added again. A row without a name (a text that could not be
  // read) names no text.
  std::unordered_set<std::u16string> counted;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TCVBaseStatsEntry* row = Row(i); row && !row->fdata.file_name.empty())
      counted.insert(UpperKey(row->GetDataFormatted().file_name));
  const int32_t n = Another->EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    // Progress is reported every 255 rows, starting at row 0.
    if (i % 255 == 0 && n > 0) ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
    const TCVBaseStatsEntry* theirs = Another->Row(i);
    if (!theirs) continue;
    TOne_text_stats_rec d = theirs->GetDataFormatted();
    // Rows without a short name are always added, even when several of them arrive.
    if (!theirs->fdata.file_name.empty() && !counted.insert(UpperKey(d.file_name)).second) continue;
    // Numbered as one run over this list's texts and then the other's.
    d.text_number = EntryCount();
    Add(TCVBaseStatsEntry::Create(d, this, false));
  }
  TOne_text_stats_rec& o = Overall_stats;
  const TOne_text_stats_rec& a = Another->Overall_stats;
  // The STTR figures are pooled only when both lists used the same token limit; otherwise the mean
  // is set to 0 and the count and sd are left as they were.
  if (tokenlimit == another_tokenlimit) {
    const TText_stats_rec m =
        MergedTextStats({o.sttr_count, o.sttr_mean, o.sttr_sd}, {a.sttr_count, a.sttr_mean, a.sttr_sd});
    o.sttr_count = m.count;
    o.sttr_mean = m.mean;
    o.sttr_sd = m.sd;
  } else {
    o.sttr_mean = 0;
  }
  o.bytes += a.bytes;
  // The type count is replaced by the caller's EntriesCount instead of being summed.
  o.types = EntriesCount;
  // The number of the last text, as one run over all the texts leaves it.
  if (EntryCount() > 0) o.text_number = EntryCount();
  o.running_words += a.running_words;
  o.stoplisted_tokens += a.stoplisted_tokens;
  o.stoplisted_types += a.stoplisted_types;
  o.numbers_removed += a.numbers_removed;
  // The word-list tokens are pooled with their mean and sd as one triple, so the count is the sum
  // of both lists' counts, capped at INT32_MAX.
  const TText_stats_rec first =
      MergedTextStats({o.wordlist_tokens, o.wordlist_tokens_mean, o.wordlist_tokens_sd},
                      {a.wordlist_tokens, a.wordlist_tokens_mean, a.wordlist_tokens_sd});
  o.wordlist_tokens = first.count;
  o.wordlist_tokens_mean = first.mean;
  o.wordlist_tokens_sd = first.sd;
  o.sentences = MergedTextStats(o.sentences, a.sentences);
  o.paragraphs = MergedTextStats(o.paragraphs, a.paragraphs);
  o.headings = MergedTextStats(o.headings, a.headings);
  o.sections = MergedTextStats(o.sections, a.sections);
  // All 51 length slots are summed, slot 0 included.
  for (int i = 0; i < 51; ++i) o.word_lengths[i] += a.word_lengths[i];
  // Resets the progress display once the merge is done.
  ReportProgressPercent(0);
  return true;
}

// ---- files and streams ----
bool TCVStatsList::ReadName(platform::Stream& s, std::u16string& text, int32_t version) {
  // From kStatsStringVersion on, names are strings in the list's text format.
  if (version >= kStatsStringVersion) return rt::ReadAString(s, text, IsTextFormatUnicode());
  // Older lists store a one-byte length, so a name there is at most 255 bytes, decoded in the
  // system code page.
  uint8_t len = 0;
  if (!s.ReadValue(len)) return false;
  std::string bytes(len, '\0');
  if (len > 0 && !s.ReadExact(bytes.data(), len)) return false;
  text = platform::DecodeText(bytes, rt::SystemCodePage());
  return true;
}

rt::Status TCVStatsList::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TCVStatsList::SaveToStream", [&]() -> rt::Status {
    // The list is always written in the current layout, so a list read from an older version is
    // upgraded when it is saved.
    if (GetVersionNumber() < kStatsStreamVersion) SetVersionNumber(kStatsStreamVersion);
    // The order written here (base list, overall record, folder count, folders, overall name) is
    // the order ReadFromStream expects.
    if (rt::Status st = TCVEldestSister::SaveToStream(s); !st.ok()) return st;
    if (!WriteStatsRecord(s, Overall_stats))
      return rt::Status::IOError("writing the overall statistics failed");
    if (!s.WriteValue(static_cast<int32_t>(folderlist.size())))
      return rt::Status::IOError("writing the folder count failed");
    const bool unicode = IsTextFormatUnicode();
    for (const std::u16string& folder : folderlist)
      if (!rt::WriteAString(s, ConvertedAppFolderInFilename(folder, 1), unicode))
        return rt::Status::IOError("writing a folder failed");
    if (!rt::WriteAString(s, Overall_stats.file_name, unicode))
      return rt::Status::IOError("writing the overall file name failed");
    return rt::Status::OK();
  });
}

rt::Status TCVStatsList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TCVStatsList::ReadFromStream", [&]() -> rt::Status {
    // The base read sets the version number that the reads below use.
    if (rt::Status st = TCVEldestSister::ReadFromStream(s); !st.ok()) return st;
    const int32_t version = GetVersionNumber();
    TOne_text_stats_rec overall;
    if (!ReadStatsRecord(s, overall, version, &Taken()))
      return rt::Status::Corruption("overall statistics cut short or damaged");
    int32_t folders = 0;
    // A count larger than the bytes left in the stream cannot be real, and rejecting it avoids a
    // long loop of failed reads.
    if (!s.ReadValue(folders) || folders < 0 || folders > s.Remaining())
      return rt::Status::Corruption("folder count missing, negative or more than the stream holds");
    std::vector<std::u16string> read_folders;
    for (int32_t i = 0; i < folders; ++i) {
      std::u16string folder;
      if (!ReadName(s, folder, version))
        return rt::Status::Corruption("folder " + std::to_string(i + 1) + " cut short or damaged");
      // The placeholder is expanded back to the current program folder.
      read_folders.push_back(ConvertedAppFolderInFilename(folder, 0));
    }
    if (!ReadName(s, overall.file_name, version))
      return rt::Status::Corruption("overall file name cut short or damaged");
    // Records and folders are taken only after every read has succeeded; the folders are appended
    // to any already held.
    Overall_stats = std::move(overall);
    for (std::u16string& f : read_folders) folderlist.push_back(std::move(f));
    return rt::Status::OK();
  });
}

bool TCVStatsList::SaveToFile(const std::u16string& name) {
  return rt::ReadGuarded("TCVStatsList::SaveToFile", [&]() -> bool {
    // The header carries a signature for the current tool and the statistics list type, which
    // ReadFromFile checks.
    const rt::TCheckSignature h = rt::MakeCheckSignature(rt::current_tool_var(), kStatsListType);
    return platform::SaveFileWhole(platform::ToUtf8(name), [&](platform::Stream& f) {
      // The whole file fails when either the header or the stream fails.
      return WriteHeader(f, h) && SaveToStream(f).ok();
    });
  });
}

bool TCVStatsList::ReadFromFile(const std::u16string& name) {
  return rt::ReadGuarded("TCVStatsList::ReadFromFile", [&]() -> bool {
    auto f = platform::FileStream::Open(platform::ToUtf8(name), platform::FileStream::Mode::Read);
    if (!f) return false;
    rt::TCheckSignature h;
    // A file made by another tool or for another list type is rejected before any data is read.
    if (!ReadHeader(*f, h) || !rt::DiskSignatureISOKForToolAndList(h, rt::current_tool_var(), kStatsListType))
      return false;
    return ReadFromStream(*f).ok();
  });
}

int32_t TCVStatsList::DoAFilenameSearchAndReplace(const std::u16string& search, const std::u16string& replace,
                                                  bool within_path_only) {
  if (search.empty()) return 0;
  // Matching is case-insensitive, using upper-casing for the list's locale.
  const std::u16string key = platform::ToUpper(search, LCID());
  int32_t changed = 0;
  auto replace_in = [&](std::u16string& text) {
    // Only the first match in each text is replaced, and the count is of texts changed, not of
    // matches.
    const size_t at = platform::ToUpper(text, LCID()).find(key);
    if (at == std::u16string::npos) return;
    text.replace(at, search.size(), replace);
    ++changed;
  };
  // Editing a folder changes the whole name of every row in that folder; otherwise only the short
  // names are edited.
  if (within_path_only) {
    for (size_t i = 0; i < folderlist.size(); ++i) {
      replace_in(folderlist[i]);
      ReportProgressPercent(static_cast<int32_t>(i * 100 / folderlist.size()));
    }
  } else {
    for (int32_t i = 0; i < EntryCount(); ++i) {
      if (TCVBaseStatsEntry* row = Row(i)) replace_in(row->fdata.file_name);
      ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / EntryCount()));
    }
  }
  ReportProgressPercent(0);
  return changed;
}

int32_t TCVStatsList::FilesStillExisting(bool /*checkUNC_files*/) {
  std::set<int32_t> missing_folders;
  int32_t found = 0;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TCVBaseStatsEntry* row = Row(i);
    if (!row) continue;
    // Once a file in a folder is found missing, the later rows of that folder are marked missing
    // without checking the disk.
    if (missing_folders.count(row->fdata.folder_index)) {
      row->fdata.file_exists = 0;
      continue;
    }
    if (platform::FileExists(platform::ToUtf8(row->GetDataFormatted().file_name))) {
      row->fdata.file_exists = 1;
      ++found;
    } else {
      missing_folders.insert(row->fdata.folder_index);
      row->fdata.file_exists = 0;
    }
  }
  // Counts only the files that were checked and found.
  return found;
}

void TCVStatsList::ReReadFileDates() {
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TCVBaseStatsEntry* row = Row(i);
    double dt = 0;
    // A file whose date cannot be read keeps its stored date.
    if (row && platform::GetFileDateTime(platform::ToUtf8(row->GetDataFormatted().file_name), dt))
      row->fdata.textual_date = rt::DateTimeToJulianAddingConst(dt);
  }
  // Marks the list as modified in the same way as SetSelectedToJulianDate.
  ListModifications |= 0x10;
}

void TCVStatsList::SetSelectedToJulianDate(const std::vector<int32_t>& rows, double julian) {
  for (int32_t i : rows)
    if (TCVBaseStatsEntry* row = Row(i)) row->fdata.textual_date = julian;
  ListModifications |= 0x10;
}

std::vector<std::u16string> TCVStatsList::AllFilenamesASList() const {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TCVBaseStatsEntry* row = Row(i)) names.push_back(row->GetDataFormatted().file_name);
  return names;
}

bool TCVStatsList::BuildCVFileDetails(TSharedChosenFilesClass* list) const {
  if (!list) return false;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const TCVBaseStatsEntry* row = Row(i);
    if (!row) continue;
    const TChosenFileDetailsFullRec c = row->DataAsChosenFileRec();
    // Stops at the first record that cannot be added and returns false; the records added up to
    // then stay in the shared list.
    if (!list->AddIfNotInAlready(c, c.folder_name)) return false;
  }
  return true;
}

void TCVStatsList::ConvertToFilenamesList() {
  // Retypes the list, then switches the grid kind, then the columns, so the grid and its table
  // agree.
  Retype(kFilenamesListType);
  SetGridKind(kFilenamesGridKind);
  SetColumns(FilenameColumns());
}

void TCVStatsList::ClearCentralityScores() {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TCVBaseStatsEntry* row = Row(i)) row->fdata.centrality_mean = row->fdata.centrality_sd = 0;
}

std::pair<float, float> TCVStatsList::GetCentralityScores(int32_t i) const {
  const TCVBaseStatsEntry* row = Row(i);
  // A missing row gives a pair of zeros.
  return row ? std::make_pair(row->fdata.centrality_mean, row->fdata.centrality_sd)
             : std::make_pair(0.0f, 0.0f);
}

void TCVStatsList::SetCentralityScores(int32_t i, std::pair<float, float> scores) {
  if (TCVBaseStatsEntry* row = Row(i)) {
    row->fdata.centrality_mean = scores.first;
    row->fdata.centrality_sd = scores.second;
  }
}

std::u16string TCVStatsList::GetFormattedFilename(int32_t i) const {
  const TCVBaseStatsEntry* row = Row(i);
  return row ? row->GetDataFormatted().file_name : std::u16string();
}

// Returns the running words shown in statistics column 3, or 0 for a missing row.
int32_t TCVStatsList::GetRoundedColumn3Value(int32_t i) {
  const TCVBaseStatsEntry* row = Row(i);
  return row ? row->fdata.running_words : 0;
}

// Returns the stored Julian value, or 0 when there is no such row.
double TCVStatsList::TextualDateAndTime(int32_t index) {
  const TCVBaseStatsEntry* row = Row(index);
  return row ? row->fdata.textual_date : 0;
}

}  // namespace cv
