/*
 * Keeps a list of chosen texts: file records holding size, dates, folder index, short name, format
 * and jump list, plus a list of folder paths that records point into by index, and a list of
 * notes. Records arrive through folder walks (optionally reaching inside zip archives), single
 * paths, copies from another list or a plain text list of paths. Each add updates a running byte
 * total and, where it can, a set of size/folder/name keys that lets duplicates be skipped. Sorting
 * uses a quicksort over the holder list against a pivot copy, with a second key applied within
 * runs equal under the first. The whole set is written to a signed stream and read back into a
 * separate instance before being moved over.
 */
#include "engine/texts/chosen_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <tuple>

#include "engine/texts/chosen_files_base_types.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/byte_divisions.h"
#include "runtime/calendar.h"
#include "runtime/file_buffer_type.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"

namespace cv {
namespace {

// Floor for record_version. SaveToStream raises any smaller value to this before writing.
constexpr int32_t kMinRecordVersion = 2;
// Floor for the extra stats format_version. Readers pass that version to the folder and note
// readers, where 0 selects 8-bit strings.
constexpr int32_t kMinFormatVersion = 2;
// A zipped text is read whole into memory; larger entries are refused.
constexpr uint64_t kMaxZipEntryBytes = 1ull << 31;
// Names a set of texts by its folders.
constexpr std::u16string_view kSetOfFilesIn = u"files in %s";

using platform::U8;

// Drops every trailing '/' but keeps a lone root: "/a/b//" becomes "/a/b" and "/" stays "/".
std::u16string WithoutTrailingDelimiter(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// Splits at the last '/'. "/a/b.txt" gives "/a" and "b.txt". "/b.txt" gives "/" rather than an
// empty folder. A name with no slash gives an empty folder and the whole name.
void SplitPath(const std::u16string& full, std::u16string& folder, std::u16string& name) {
  const size_t slash = full.find_last_of(u'/');
  if (slash == std::u16string::npos) {
    folder.clear();
    name = full;
  } else {
    folder = full.substr(0, slash == 0 ? 1 : slash);
    name = full.substr(slash + 1);
  }
}

// The extension of a name, the dot included; empty when there is none.
std::u16string ExtensionOf(const std::u16string& name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  // A dot before the last slash belongs to a folder, so "/a.d/file" has no extension. "x.tar.gz"
  // gives ".gz".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Only ASCII A to Z are shifted. Other code units pass through unchanged, so extension tests stay
// exact for non-ASCII names.
std::u16string LowerAscii(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// Every code unit at or below space counts as blank, so tab, CR and LF are trimmed along with
// spaces.
std::u16string Trimmed(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

template <typename T>
int Sign(T a, T b) {
  // Three-way result built only from operator<. It turns numeric fields into the -1, 0 or 1 that
  // the sort expects.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// UTF-16 formats in either byte order count as one for the mixed-format test.
bool VariantFlavoursOfUTF16(uint8_t a, uint8_t b) { return (a == 4 || a == 8) && (b == 4 || b == 8); }

}  // namespace

// The part before the first kZipSeparator is the archive's file name, and the rest is the entry
// path inside it. With no separator both outputs are left untouched and false marks a plain file.
bool SplitZipShortName(const std::u16string& short_name, std::u16string& archive, std::u16string& entry) {
  const size_t sep = short_name.find(kZipSeparator);
  if (sep == std::u16string::npos) return false;
  archive = short_name.substr(0, sep);
  entry = short_name.substr(sep + std::char_traits<char16_t>::length(kZipSeparator));
  return true;
}

// ---------------------------------------------------------------------------
// Holder and record list

TChosenFileHolder::TChosenFileHolder(const TChosenFile_BaseRec& e) : data(e) {
  // Every holder ends up with a jump list, so SortTheJumps and SaveToStream dereference it without
  // checking.
  if (!data.jump_list) data.jump_list = std::make_shared<rt::T1LongintList>();
}

bool TChosenFileHolder::SaveToStream(platform::Stream& s) {
  // Works on a copy so the in-memory folder index keeps its ordinary sign; only the written form
  // is encoded.
  TChosenFile_StoredPart stored = data;
  // The folder index is stored as the complement of its absolute value, so
  // that a stored value of 0 or more marks the older layout.
  const int32_t idx = stored.folder_index;
  // Example: index 5 is written as ~5 = -6, and so is -5. ReadFromStream sees -6 < 0 and restores
  // ~(-6) = 5.
  stored.folder_index = ~(idx < 0 ? -idx : idx);
  if (stored.record_version < kMinRecordVersion) stored.record_version = kMinRecordVersion;
  // The slot is always written as 0. The jump list's contents follow the name instead.
  stored.jump_list_slot = 0;
  if (!s.WriteValue(stored)) return false;
  // The raised version is kept so the holder matches what was written.
  data.record_version = stored.record_version;
  if (!rt::WriteAString(s, data.short_name, true)) return false;
  return data.jump_list->SaveToStream(s);
}

// The version argument is unused. The fixed part, name and jump list are read into locals, and the
// holder changes only after all three succeed, so a failed read leaves the old record intact.
bool TChosenFileHolder::ReadFromStream(platform::Stream& s, int32_t /*version*/) {
  TChosenFile_StoredPart stored{};
  if (!s.ReadValue(stored)) return false;
  // Older records kept the folder index itself in the first field.
  if (stored.folder_index < 0) stored.folder_index = ~stored.folder_index;
  stored.jump_list_slot = 0;
  auto jumps = std::make_shared<rt::T1LongintList>();
  std::u16string name;
  if (!rt::ReadAString(s, name, true) || !jumps->LoadFromStream(s)) return false;
  static_cast<TChosenFile_StoredPart&>(data) = stored;
  data.short_name = std::move(name);
  data.jump_list = std::move(jumps);
  return true;
}

TChosenFile_BaseRec TChosenFilesList::GetRecord(int i) const {
  // An out-of-range index yields a default record instead of failing.
  if (i < 0 || i >= Count()) return TChosenFile_BaseRec();
  return (*this)[i].data;
}

// Compares record i with the pivot copy stored by SetBase; i is not range-checked. The folder key
// compares folder-list positions, not path text. The unwanted and random keys both compare the
// wanted field.
int TChosenFilesList::CompareWithBase(int i, TChosenFileSort_type key) const {
  const TChosenFile_BaseRec& r = (*this)[i].data;
  switch (key) {
    case chosen_caminho:
      return Sign(r.folder_index, base.folder_index);
    case chosen_nome_arquivo:
      return platform::CompareText(r.short_name, base.short_name, 0, true);
    case chosen_tamanho:
      return Sign(r.size, base.size);
    case chosen_palavras:
      return Sign(r.word_count, base.word_count);
    case chosen_tipo_de_arquivo:
      return Sign(r.text_format, base.text_format);
    case chosen_whether_unwanted:
    case chosen_randomico:
      return Sign(r.wanted, base.wanted);
    case chosen_data_textual:
      return rt::CompareJulianDates(r.julian_date, base.julian_date);
  }
  // Any key outside the switch compares equal.
  return 0;
}

void TChosenFilesList::SortTheJumps() {
  for (auto& h : items_) h->data.jump_list->Sort();
}

// Writes the count, then each holder in list order. The first failing write stops it, leaving the
// stream partly written.
bool TChosenFilesList::SaveToStream(platform::Stream& s) {
  if (!s.WriteValue(static_cast<int32_t>(items_.size()))) return false;
  for (auto& h : items_) {
    rt::MyYieldProcess();
    if (!h->SaveToStream(s)) return false;
  }
  return true;
}

// Read records are appended to whatever the list already holds. A failure part-way leaves the
// records read so far in place.
bool TChosenFilesList::LoadFromStream(platform::Stream& s, int32_t version) {
  int32_t n = 0;
  if (!s.ReadValue(n)) return false;
  // Each record takes at least its 64 bytes, a string count and a list count.
  if (n > 0 && static_cast<int64_t>(n) * 72 > s.Remaining()) return false;
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    auto h = std::make_unique<TChosenFileHolder>(TChosenFile_BaseRec());
    if (!h->ReadFromStream(s, version)) return false;
    Add(std::move(h));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Folder and note lists

int TChosenStringList::IndexOf(const std::u16string& s) const {
  // Linear, exact-case search. With duplicate lines the lowest index wins, and -1 means absent.
  // GetFolderInfo uses this, so each folder lookup costs time in proportion to the folder count.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == s) return static_cast<int>(i);
  return -1;
}

// Every line, the last included, is followed by CRLF. ["a","b"] gives "a\r\nb\r\n", and an empty
// list gives "".
std::u16string TChosenStringList::Text() const {
  std::u16string t;
  for (const auto& l : lines) {
    t += l;
    t += u"\r\n";
  }
  return t;
}

// CR, LF and CRLF each count as one break. "a\r\nb\n\nc" gives "a", "b", "", "c". A final break
// adds no empty line because the loop ends with the text, and empty text gives no lines.
void TChosenStringList::SetText(std::u16string_view text) {
  lines.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t e = i;
    while (e < text.size() && text[e] != u'\r' && text[e] != u'\n') ++e;
    lines.emplace_back(text.substr(i, e - i));
    if (e < text.size() && text[e] == u'\r' && e + 1 < text.size() && text[e + 1] == u'\n') ++e;
    i = e + 1;
  }
}

// Writes the code-unit count, then the raw UTF-16 units at 2 bytes each in memory order. Empty
// text writes only a count of 0.
bool TChosenStringList::SaveToStream(platform::Stream& s) const {
  const std::u16string t = Text();
  if (!s.WriteValue(static_cast<int32_t>(t.size()))) return false;
  return t.empty() || s.WriteExact(t.data(), t.size() * 2);
}

// Format version 0 reads c bytes of 8-bit text and decodes them with the system code page. Any
// other version reads c UTF-16 units. A count of 0 or less succeeds and leaves the lines as they
// were.
bool TChosenStringList::ReadFromStream(platform::Stream& s, int32_t format_version) {
  int32_t c = 0;
  if (!s.ReadValue(c)) return false;
  if (c <= 0) return true;
  const int64_t bytes = format_version == 0 ? c : static_cast<int64_t>(c) * 2;
  // Checked before allocating, so a damaged count cannot ask for more than the stream holds.
  if (bytes > s.Remaining()) return false;
  std::u16string text;
  if (format_version == 0) {
    std::string raw(static_cast<size_t>(c), '\0');
    if (!s.ReadExact(raw.data(), raw.size())) return false;
    text = platform::DecodeText(raw, rt::SystemCodePage());
  } else {
    text.resize(static_cast<size_t>(c));
    if (!s.ReadExact(text.data(), static_cast<size_t>(bytes))) return false;
  }
  // Trimming first removes the writer's final CRLF, along with any leading and trailing blank
  // lines. The first line's leading spaces and the last line's trailing spaces go too.
  SetText(Trimmed(text));
  return true;
}

bool TExtraStats::SaveToStream(platform::Stream& s) {
  // The floor is stored back into data, so the in-memory version matches the stream.
  if (data.format_version < kMinFormatVersion) data.format_version = kMinFormatVersion;
  return s.WriteValue(data);
}

bool TExtraStats::LoadFromStream(platform::Stream& s) {
  // Read into a local so data changes only when the read succeeds.
  TFileInfoExtraStatsRec r{};
  if (!s.ReadValue(r)) return false;
  data = r;
  return true;
}

// ---------------------------------------------------------------------------
// The chosen texts

TSharedChosenFilesClass::TSharedChosenFilesClass(bool restrict_to_3_letter_extensions, ErrorEvent on_error,
                                                 uint8_t tool)
    : fErrorEvent(std::move(on_error)),
      RestrictTo3LetterExtensions(restrict_to_3_letter_extensions),
      fTool(tool) {}

TSharedChosenFilesClass::~TSharedChosenFilesClass() { ClearThem(); }

// Drops the key set and empties the notes, records and folders. Folder indexes held elsewhere
// become meaningless after this.
void TSharedChosenFilesClass::ClearThem() {
  ForgetFileKeys();
  fNotes.lines.clear();
  fFiles.Clear();
  fFolders.lines.clear();
  // A cleared list has no bytes: the divisions of the next run start afresh.
  fExtraStats.data.total_bytes = 0;
}

// An out-of-range index does nothing. Subtracting the size keeps total_bytes equal to the sum of
// the record sizes. Each delete drops the key set, which the next FileIndex rebuilds from all
// records.
void TSharedChosenFilesClass::Delete(int index) {
  if (index < 0 || index >= FileCount()) return;
  fExtraStats.data.total_bytes -= fFiles[index].data.size;
  fFiles.Delete(index);
  ForgetFileKeys();
}

// Takes d by value and adjusts it. There is no duplicate check here: AddIfNotInAlready does that.
// The result is false only for refused extensions.
bool TSharedChosenFilesClass::AddedAFile(TChosenFile_BaseRec d, const std::u16string& path) {
  rt::MyYieldProcess();
  const std::u16string ext = ExtensionOf(d.short_name);
  // Extensions of up to three letters, such as ".txt" at 4 units, skip this block and keep the
  // enciphered value they came with.
  if (ext.size() > 4) {
    // Case-sensitive, so this name is refused even when restriction is off.
    if (ext == u".CVpreparsed") return false;
    const std::u16string lower = LowerAscii(ext);
    // Only whole extensions pass: ".html" and ".cvencrypted".
    if (RestrictTo3LetterExtensions && lower != u".html" && lower != u".cvencrypted") return false;
    d.enciphered = lower == u".cvencrypted" ? 1 : 0;
  }
  // A negative index means the caller gave only a path. The path is looked up, or appended to the
  // folder list.
  if (d.folder_index < 0) d.folder_index = GetFolderInfo(path).index;
  fExtraStats.data.total_bytes += d.size;
  // The key set can grow by one only if it already covers every record. Otherwise it is marked
  // stale for FileIndex to rebuild.
  const bool keys_follow = file_keys_valid_ && keyed_files_ == FileCount();
  fFiles.Add(std::make_unique<TChosenFileHolder>(d));
  if (keys_follow) {
    // The key uses the folder text stored at the new record's index, which can differ from the
    // path argument when the caller supplied an index.
    file_keys_.insert(FileKey(d.size, FolderName(FileCount() - 1), d.short_name));
    keyed_files_ = FileCount();
  } else {
    file_keys_valid_ = false;
  }
  return true;
}

bool TSharedChosenFilesClass::AddIfNotInAlready(const TChosenFile_BaseRec& d, const std::u16string& path) {
  // A duplicate has the same size, folder text and short name; dates are not compared. False
  // covers both duplicates and refused extensions.
  if (FileIndex(d.size, path, d.short_name) >= 0) return false;
  return AddedAFile(d, path);
}

// The key is the size as four 16-bit units, lowest first, then the path, a NUL, then the name. The
// fixed-width size and the NUL keep "/a" + "bc" apart from "/ab" + "c". Example: size 70000 =
// 0x11170 gives units 0x1170, 0x0001, 0, 0.
std::u16string TSharedChosenFilesClass::FileKey(int64_t size, const std::u16string& path,
                                                const std::u16string& short_name) {
  std::u16string key;
  key.reserve(path.size() + short_name.size() + 6);
  for (int shift = 0; shift < 64; shift += 16)
    key += static_cast<char16_t>(static_cast<uint64_t>(size) >> shift);
  key += path;
  key += u'\0';
  key += short_name;
  return key;
}

int TSharedChosenFilesClass::FileIndex(int64_t size, const std::u16string& path,
                                       const std::u16string& short_name) const {
  // Though const, this rebuilds the mutable key set when it is stale or the count has moved on
  // since it was built.
  if (!file_keys_valid_ || keyed_files_ != FileCount()) {
    file_keys_.clear();
    for (int i = 0; i < FileCount(); ++i)
      file_keys_.insert(FileKey(fFiles[i].data.size, FolderName(i), fFiles[i].data.short_name));
    keyed_files_ = FileCount();
    file_keys_valid_ = true;
  }
  // The set only answers present or absent. A miss costs one lookup, and a hit is followed by a
  // linear scan for the index.
  if (!file_keys_.count(FileKey(size, path, short_name))) return -1;
  for (int i = 0; i < FileCount(); ++i) {
    const auto& r = fFiles[i].data;
    if (r.size == size && r.short_name == short_name && FolderName(i) == path) return i;
  }
  return -1;
}

bool TSharedChosenFilesClass::ToolAddAFile(const std::u16string& long_filename) {
  rt::MyYieldProcess();
  platform::FileInfo info;
  // Missing paths and folders are refused.
  if (!platform::GetFileInfo(U8(long_filename), info) || info.is_directory) return false;
  TChosenFile_BaseRec d;
  // -1 makes AddedAFile resolve the folder from its path text.
  d.folder_index = -1;
  d.last_write_time = info.modified;
  d.julian_date = rt::DateTimeToJulianAddingConst(info.modified);
  d.size = info.size;
  d.word_count = -1;
  std::u16string folder;
  SplitPath(long_filename, folder, d.short_name);
  // Empty files are never added.
  if (d.size == 0) return false;
  // Trailing slashes are removed so "/a/" and "/a" find the same folder entry.
  return AddIfNotInAlready(d, WithoutTrailingDelimiter(folder));
}

// Sets the folder that later short-name FoundAFile calls attach to. A folder already in the list
// may already have records, so AddedFolderContents runs a duplicate pass at the end.
void TSharedChosenFilesClass::FoundAFolder(const std::u16string& dir) {
  const TChosenDirRec info = GetFolderInfo(dir);
  tempfolderPos = info.index;
  if (!info.brand_new) check_duplicates_needed = true;
  if (fOnFolder) fOnFolder(dir);
  rt::MyYieldProcess();
}

void TSharedChosenFilesClass::FoundAFile(const TPeruseFound& found) {
  TChosenFile_BaseRec d;
  std::u16string path;
  // Zip entries come with a full name, and their folder is resolved from it. Plain files use the
  // folder set by the last FoundAFolder.
  if (found.full_name_given) {
    SplitPath(found.name, path, d.short_name);
    d.folder_index = GetFolderInfo(path).index;
    d.zip_entry = found.zip_entry;
  } else {
    d.short_name = found.name;
    d.folder_index = tempfolderPos;
  }
  d.size = found.size;
  d.last_write_time = found.date_time;
  d.julian_date = rt::DateTimeToJulianAddingConst(found.date_time);
  d.word_count = -1;
  // Here path is empty for plain files, but the index is already set, so AddedAFile needs no path.
  // A refused extension simply drops the record.
  AddedAFile(d, path);
  rt::MyYieldProcess();
}

// Returns how many records the walk added. Masks default to "*.*". With within_zips, a ".zip"
// file, whatever the masks, is replaced by its matching non-folder entries, and the archive itself
// is never added.
int TSharedChosenFilesClass::AddedFolderContents(const std::u16string& path, const std::u16string& mask,
                                                 bool with_sub_dirs, bool within_zips) {
  const int before = FileCount();
  // Reset first, so only folders met in this walk can request the duplicate pass.
  check_duplicates_needed = false;
  rt::ClearStopStateAtRunStart();
  const std::vector<std::u16string> masks = platform::SplitMasks(mask.empty() ? u"*.*" : mask);
  int zips_seen = 0;
  const auto visit = [&](const std::string& folder, const std::vector<platform::FolderEntry>& entries) {
    const std::u16string dir = platform::FromUtf8(folder);
    FoundAFolder(dir);
    for (const auto& e : entries) {
      if (rt::StopRequested()) break;
      if (e.is_directory) continue;
      const std::u16string name = platform::FromUtf8(e.name);
      // Avoids a double slash under the root.
      const std::u16string full = (dir == u"/" ? dir : dir + u"/") + name;
      if (within_zips && LowerAscii(ExtensionOf(name)) == u".zip") {
        auto zip = platform::ZipArchive::Open(U8(full), platform::ZipArchive::Mode::Read);
        // An unreadable archive is skipped, and it is not added as a file either.
        if (!zip) continue;
        ++zips_seen;
        const int64_t n = zip->EntryCount();
        for (int64_t k = 0; k < n && !rt::StopRequested(); ++k) {
          platform::ZipEntryInfo info;
          if (!zip->EntryDetails(k, info) || info.is_directory) continue;
          const std::u16string entry_name = platform::FromUtf8(info.name);
          if (!platform::MatchesAnyMask(entry_name, masks)) continue;
          TPeruseFound f;
          f.full_name_given = true;
          f.name = dir + u"/" + name + kZipSeparator + entry_name;
          // The entry's position is stored plus one, so zip_entry 0 means a plain file. Readers
          // subtract one again.
          f.zip_entry = static_cast<int32_t>(k + 1);
          f.size = static_cast<int64_t>(info.size);
          f.date_time = info.modified;
          FoundAFile(f);
          // Progress is reported as entry k+1 of n. For example, 3 of 40 after the third entry.
          if (fOnZipRead) fOnZipRead(static_cast<int32_t>(k + 1), static_cast<int32_t>(n));
          rt::MyYieldProcess();
        }
        continue;
      }
      if (!platform::MatchesAnyMask(name, masks)) continue;
      TPeruseFound f;
      f.name = name;
      f.size = e.size;
      f.date_time = e.modified;
      FoundAFile(f);
    }
    // Returning false asks the walk to stop.
    return !rt::StopRequested();
  };
  platform::WalkFolderTree(U8(WithoutTrailingDelimiter(path)), with_sub_dirs, visit, nullptr,
                           [] { return rt::StopRequested(); });
  fExtraStats.data.zips_added += zips_seen;
  // The pass runs only when some walked folder was already listed before the walk.
  if (check_duplicates_needed) CheckDuplicates();
  return FileCount() - before;
}

// Folder indexes differ between lists, so each record's folder is resolved by path text in this
// list. A null jump list makes the holder create a fresh empty one instead of sharing the other's.
// Records pass through this list's extension filter, and duplicates are not checked.
void TSharedChosenFilesClass::CopyFrom(const TSharedChosenFilesClass& another) {
  for (int i = 0; i < another.FileCount(); ++i) {
    TChosenFile_BaseRec d = another.fFiles[i].data;
    d.folder_index = -1;
    d.jump_list = nullptr;
    AddedAFile(d, another.FolderName(i));
  }
}

TChosenFileDetailsFullRec TSharedChosenFilesClass::GetFullFileDetails(int index) {
  TChosenFileDetailsFullRec r;
  // An out-of-range index fires the error event and returns a default record.
  if (index < 0 || index >= FileCount()) {
    if (fErrorEvent) fErrorEvent(this);
    return r;
  }
  static_cast<TChosenFile_BaseRec&>(r) = fFiles[index].data;
  const int32_t fi = r.folder_index;
  if (fi >= 0 && fi < FolderCount()) {
    r.folder_name = fFolders.lines[static_cast<size_t>(fi)];
    // Both flags compare neighbouring records' folder indexes, so they mark folder boundaries only
    // when the list is grouped by folder. Example: indexes [0,0,1] at position 1 give starting
    // false and finishing true. An invalid folder index leaves the flags as they were.
    starting_a_folder = index == 0 || fFiles[index - 1].data.folder_index != fi;
    finishing_a_folder = index == FileCount() - 1 || fFiles[index + 1].data.folder_index != fi;
  }
  return r;
}

std::u16string TSharedChosenFilesClass::FolderName(int file_index) const {
  if (file_index < 0 || file_index >= FileCount()) return {};
  const int32_t fi = fFiles[file_index].data.folder_index;
  // Gives an empty string for a bad file index, or for a folder index outside the folder list.
  return fi >= 0 && fi < FolderCount() ? fFolders.lines[static_cast<size_t>(fi)] : std::u16string();
}

std::u16string TSharedChosenFilesClass::FullFilename(int index) const {
  if (index < 0 || index >= FileCount()) return {};
  std::u16string folder = FolderName(index);
  // The root gives "/x" rather than "//x". A record with no folder gives "/name".
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder + fFiles[index].data.short_name;
}

int TSharedChosenFilesClass::GetFolderIndex(const std::u16string& path) const {
  return fFolders.IndexOf(path);
}

// Exact text comparison, so "/a" and "/a/" become separate folders. brand_new is set only when the
// path had to be appended.
TChosenDirRec TSharedChosenFilesClass::GetFolderInfo(const std::u16string& dir) {
  TChosenDirRec r;
  r.index = fFolders.IndexOf(dir);
  if (r.index < 0) {
    fFolders.lines.push_back(dir);
    r.index = FolderCount() - 1;
    r.brand_new = true;
  }
  return r;
}

double TSharedChosenFilesClass::FileDate(int i) const {
  // Gives 0.0 for a bad index.
  return i >= 0 && i < FileCount() ? fFiles[i].data.julian_date : 0.0;
}

uint8_t TSharedChosenFilesClass::FileFormat(int i) const {
  return i >= 0 && i < FileCount() ? fFiles[i].data.text_format : 0;
}

void TSharedChosenFilesClass::SetFileFormat(int i, uint8_t value) {
  if (i >= 0 && i < FileCount()) fFiles[i].data.text_format = value;
}

// Only zipped records qualify. The archive is opened beside the record's folder, and the entry is
// written into the temporary folder up to kMaxZipEntryBytes. The path actually written is
// returned, or an empty string on any failure.
std::u16string TSharedChosenFilesClass::TempFilewithZipOpened(int index) const {
  if (index < 0 || index >= FileCount() || fFiles[index].data.zip_entry <= 0) return {};
  std::u16string archive, entry;
  if (!SplitZipShortName(fFiles[index].data.short_name, archive, entry)) return {};
  auto zip =
      platform::ZipArchive::Open(U8(FolderName(index) + u"/" + archive), platform::ZipArchive::Mode::Read);
  if (!zip) return {};
  // The entry's name is reduced to one safe component inside the temporary folder.
  std::string written;
  if (!zip->ExtractToFolder(fFiles[index].data.zip_entry - 1, U8(rt::TempFolder()), kMaxZipEntryBytes,
                            &written))
    return {};
  return platform::FromUtf8(written);
}

std::u16string TSharedChosenFilesClass::SuggestedFilename() const {
  // A single file gives its name without the extension: "report.txt" becomes "report".
  if (FileCount() == 1) {
    std::u16string name = fFiles[0].data.short_name;
    const std::u16string ext = ExtensionOf(name);
    return name.substr(0, name.size() - ext.size());
  }
  std::u16string folders;
  // Only the first four folders contribute, each by its last component. The root "/" stays as it
  // is because of the size test below.
  for (int i = 0; i < std::min(4, FolderCount()); ++i) {
    std::u16string f = WithoutTrailingDelimiter(fFolders.lines[static_cast<size_t>(i)]);
    const size_t slash = f.find_last_of(u'/');
    if (slash != std::u16string::npos && f.size() > 1) f = f.substr(slash + 1);
    if (!folders.empty()) folders += u", ";
    folders += f;
  }
  // The joined text is cut to 60 code units, which may end mid-name. Only trailing slashes are
  // then removed.
  if (folders.size() > 60) folders.resize(60);
  folders = WithoutTrailingDelimiter(folders);
  return rt::FormatText(kSetOfFilesIn, {std::u16string_view(folders)});
}

std::vector<int64_t> TSharedChosenFilesClass::ComputedByteDivisions(int32_t divisions) const {
  // The total counts sizes added through AddedAFile, less those taken out by Delete.
  return rt::ComputedByteDivisions(divisions, fExtraStats.data.total_bytes);
}

void TSharedChosenFilesClass::StopCollecting() {
  // Raises the global panic state by one; the uint8_t cast makes it wrap after 255.
  rt::set_global_panic_state(static_cast<uint8_t>(rt::global_panic_state() + 1));
  rt::MyYieldProcess();
}

void TSharedChosenFilesClass::AdjustDetailsOf(int item_num, const T1ChosenFileAlteredFields& details) {
  if (item_num < 0 || item_num >= FileCount()) return;
  auto& r = fFiles[item_num].data;
  // The record is moved to a CVTemp subfolder of its old folder, which is appended to the folder
  // list if new. Keys are dropped because the folder text changed.
  if (details.moved_to_temp) {
    std::u16string folder = FolderName(item_num);
    if (folder.empty() || folder.back() != u'/') folder += u'/';
    r.folder_index = GetFolderInfo(folder + std::u16string(rt::msg::CVTemp)).index;
    ForgetFileKeys();
  }
  // These four fields are overwritten on every call, whether or not the record moved.
  r.altered_value = details.altered_value;
  r.word_count = details.word_count;
  r.wanted = details.wanted_state;
  r.text_format = details.detected_format;
}

// Keeps the first occurrence in the current order. Comparison uses last_write_time, not
// julian_date.
void TSharedChosenFilesClass::CheckDuplicates() {
  // Every record equal to an earlier one in size, date, zip entry, folder and
  // name is removed, wherever the sort placed it; the earlier one stays.
  std::set<std::tuple<int64_t, double, int32_t, int32_t, std::u16string>> seen;
  for (int i = 0; i < FileCount();) {
    const auto& r = fFiles[i].data;
    if (!seen.emplace(r.size, r.last_write_time, r.zip_entry, r.folder_index, r.short_name).second) {
      Delete(i);
    } else {
      ++i;
    }
  }
}

void TSharedChosenFilesClass::RemoveDuplicates() {
  // The size key is left in CurrentSort[0] afterwards, so a later DoASort also sorts by size.
  CurrentSort[0] = chosen_tamanho;
  DoASort(true);
  // Zip entry and dates are ignored here. A zipped record's short name carries the entry path, so
  // different entries still differ.
  std::set<std::tuple<int64_t, int32_t, std::u16string>> seen;
  for (int i = 0; i < FileCount();) {
    const auto& r = fFiles[i].data;
    if (!seen.emplace(r.size, r.folder_index, r.short_name).second) {
      Delete(i);
    } else {
      ++i;
    }
  }
}

// Splits the full name into folder and short name, then the short name into archive and entry. The
// cache lets repeated checks in one archive reuse it. True only when the entry is found.
bool TSharedChosenFilesClass::ZipEntryExists(const std::u16string& name,
                                             platform::ZipArchiveCache& archives) const {
  std::u16string folder, short_name, archive, entry;
  SplitPath(name, folder, short_name);
  if (!SplitZipShortName(short_name, archive, entry) || AvoidDodgyRoutine(u"ZipFileExists")) return false;
  if (rt::global_keeping_log()) rt::AddToLogFile(u"checking zip " + name);
  const platform::ZipArchive* zip = archives.Get(U8(folder + u"/" + archive));
  return zip && zip->FindEntry(U8(entry)) >= 0;
}

// Deletes each record whose file or zip entry is missing and returns the count left. The index
// advances only past kept records, because Delete shifts the rest down.
int TSharedChosenFilesClass::CheckFilesExist() {
  rt::ClearStopStateAtRunStart();
  int last_percent = -1;
  // Percent uses the starting count, so it reaches 100 when all have been examined. Example: 3 of
  // 200 gives 1. The floor of 1 avoids dividing by zero on an empty list.
  const int total = std::max(1, FileCount());
  int examined = 0;
  platform::ZipArchiveCache archives;
  for (int i = 0; i < FileCount() && !rt::StopRequested();) {
    rt::MyYieldProcess();
    ++examined;
    const std::u16string full = FullFilename(i);
    const bool exists =
        fFiles[i].data.zip_entry > 0 ? ZipEntryExists(full, archives) : platform::FileExists(U8(full));
    if (!exists) {
      Delete(i);
    } else {
      ++i;
    }
    const int percent = examined * 100 / total;
    if (fOnFilesPercent && percent != last_percent) fOnFilesPercent(percent);
    last_percent = percent;
  }
  return FileCount();
}

// Reads up to 65536 bytes from each file or zip entry, classifies them with FileBufferType and
// stores the code in text_format. A record that cannot be read is skipped and keeps its old
// format, which the next record is still compared against.
void TSharedChosenFilesClass::CheckForUnicode(bool& mixed_formats, bool& some_utf8, bool& some_ansi) {
  rt::ClearStopStateAtRunStart();
  mixed_formats = some_utf8 = some_ansi = false;
  int last_percent = -1;
  platform::ZipArchiveCache archives;
  for (int i = 0; i < FileCount() && !rt::StopRequested(); ++i) {
    rt::MyYieldProcess();
    // Example: the 3rd of 200 records gives (3*100)/200 = 1.
    const int percent = (i + 1) * 100 / FileCount();
    if (fOnFilesPercent && percent != last_percent) fOnFilesPercent(percent);
    last_percent = percent;
    auto& r = fFiles[i].data;
    std::vector<uint8_t> head;
    if (r.zip_entry > 0) {
      std::u16string archive, entry;
      if (!SplitZipShortName(r.short_name, archive, entry) || AvoidDodgyRoutine(u"CheckforUnicode")) continue;
      if (rt::global_keeping_log()) rt::AddToLogFile(u"unzipping within " + archive);
      const platform::ZipArchive* zip = archives.Get(U8(FolderName(i) + u"/" + archive));
      if (!zip || !zip->ExtractPrefix(r.zip_entry - 1, 65536, head)) continue;
    } else if (!platform::ReadFileHead(U8(FullFilename(i)), 65536, head)) {
      continue;
    }
    const uint8_t* start = head.data();
    const uint8_t format = rt::FileBufferType(start, head.size()).code;
    if (i > 0 && format != fFiles[i - 1].data.text_format &&
        !VariantFlavoursOfUTF16(format, fFiles[i - 1].data.text_format))
      mixed_formats = true;
    r.text_format = format;
    if (format == 2) some_ansi = true;
    if (format == 3) some_utf8 = true;
  }
  // 100 is reported only when the run was not stopped.
  if (!rt::StopRequested() && fOnFilesPercent) fOnFilesPercent(100);
}

// Rewrites formats 1 to 3 of plain files as UTF-16 with an FF FE mark, then sets format 4. Code
// page 65001 is used for 3, the LCID's ANSI page for 2, and the system page for 1. Failed reads,
// lossy conversions and failed writes leave both file and format unchanged.
void TSharedChosenFilesClass::ConvertUTF8sToUnicode(uint32_t lcid) {
  rt::ClearStopStateAtRunStart();
  for (int i = 0; i < FileCount() && !rt::StopRequested(); ++i) {
    auto& r = fFiles[i].data;
    if (r.text_format < 1 || r.text_format > 3 || r.zip_entry > 0) continue;
    const std::string path = U8(FullFilename(i));
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) continue;
    const uint8_t* start = bytes.data();
    rt::FileBufferType(start, bytes.size());
    const uint32_t cp =
        r.text_format == 3 ? 65001
                           : (r.text_format == 2 ? platform::AnsiCodePageOfLCID(lcid) : rt::SystemCodePage());
    std::u16string text;
    // FileBufferType may move start forward, and the bytes before it are not decoded.
    const size_t skip = static_cast<size_t>(start - bytes.data());
    const platform::Conversion c = platform::Decode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip), cp, text);
    // Only a conversion that lost nothing replaces the text.
    if (!c.ok || c.lossy) continue;
    std::vector<uint8_t> out{0xFF, 0xFE};
    out.resize(2 + text.size() * 2);
    std::memcpy(out.data() + 2, text.data(), text.size() * 2);
    // The converted text replaces the file only once it is complete.
    if (platform::WriteFileAtomically(path, out.data(), out.size())) r.text_format = 4;
  }
}

// ---------------------------------------------------------------------------
// Sorting

void TSharedChosenFilesClass::SetSortTo(const TChosenFileSort_type value[3]) {
  // Copies all three keys. DoASort uses only the first two.
  for (int i = 0; i < 3; ++i) CurrentSort[i] = value[i];
}

// Sorts the inclusive range [low, high]. SetBase copies the pivot aside, so Exchange cannot move
// it. Scans stop at records equal to the pivot, which keeps i and j inside the range. Descending
// order swaps the comparison signs.
void TSharedChosenFilesClass::SortRange(int low, int high, TChosenFileSort_type key, bool ascending) {
  while (low < high) {
    int i = low, j = high;
    // Example: low 0, high 9 picks record 4 as pivot.
    fFiles.SetBase((low + high) / 2);
    do {
      if (ascending) {
        while (fFiles.CompareWithBase(i, key) < 0) ++i;
        while (fFiles.CompareWithBase(j, key) > 0) --j;
      } else {
        while (fFiles.CompareWithBase(i, key) > 0) ++i;
        while (fFiles.CompareWithBase(j, key) < 0) --j;
      }
      if (i <= j) {
        fFiles.Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part, loop on the larger: the depth stays small.
    if (j - low < high - i) {
      if (low < j) SortRange(low, j, key, ascending);
      low = i;
    } else {
      if (i < high) SortRange(i, high, key, ascending);
      high = j;
    }
  }
}

// The third sort key is never used, since SortsWanted[2] is false. Has_Sorted is set only with two
// or more records, and Sorting stays true for the duration.
void TSharedChosenFilesClass::DoASort(bool main_sort_ascending) {
  Sorting = true;
  SortsAscending[0] = main_sort_ascending;
  SortsAscending[1] = SortsAscending[2] = true;
  SortsWanted[0] = SortsWanted[1] = true;
  SortsWanted[2] = false;
  const int n = FileCount();
  if (n >= 2) {
    Has_Sorted = true;
    if (CurrentSort[0] == chosen_randomico) {
      // Random order swaps each position with a uniformly picked one, seeded from the steady
      // clock.
      std::mt19937 rng(static_cast<uint32_t>(platform::SteadyNow().time_since_epoch().count()));
      std::uniform_int_distribution<int> pick(0, n - 1);
      for (int i = 0; i < n; ++i) {
        rt::MyYieldProcess();
        const int k = pick(rng);
        if (k != i) fFiles.Exchange(i, k);
      }
    } else {
      if (SortsWanted[0]) SortRange(0, n - 1, CurrentSort[0], SortsAscending[0]);
      // After the main sort, each run equal under key 0 is sorted by key 1. Example: folder
      // indexes [0,0,0,1,1] sort records 0 to 2, then 3 to 4.
      if (SortsWanted[1]) {
        int start = 0;
        while (start < n) {
          fFiles.SetBase(start);
          int end = start + 1;
          while (end < n && fFiles.CompareWithBase(end, CurrentSort[0]) == 0) ++end;
          if (end - start >= 2) SortRange(start, end - 1, CurrentSort[1], SortsAscending[1]);
          start = end;
        }
      }
    }
  }
  Sorting = false;
}

// ---------------------------------------------------------------------------
// The chosen-texts stream

namespace {

// The header text is built from the signature number. The reader rebuilds it from its own current
// signature and requires a match.
std::string ChosenTextsSignatureText(int32_t signature) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "CORVANTIS_CHOSEN_TEXTS_(%d)", signature);
  return buf;
}

}  // namespace

// Writes a fresh header with the current signature and version, then the extra stats, records,
// folders and notes, in the order ReadFromStream expects.
bool TSharedChosenFilesClass::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TSharedChosenFilesClass::SaveToStream", [&]() -> bool {
    fCheck = rt::TCheckSignature{};
    fCheck.signature = rt::CurrentSignature(rt::kShellTool);
    fCheck.value2 = version;
    rt::SetListSignature(fCheck, ChosenTextsSignatureText(fCheck.signature));
    if (!s.WriteValue(fCheck)) return false;
    return fExtraStats.SaveToStream(s) && fFiles.SaveToStream(s) && fFolders.SaveToStream(s) &&
           fNotes.SaveToStream(s);
  });
}

bool TSharedChosenFilesClass::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TSharedChosenFilesClass::ReadFromStream", [&]() -> bool {
    rt::TCheckSignature check{};
    if (!s.ReadValue(check)) return false;
    const int32_t expected = rt::CurrentSignature(rt::kShellTool);
    // A header with another signature is refused before anything else is read.
    if (check.signature != expected || rt::ListSignatureOf(check) != ChosenTextsSignatureText(expected))
      return false;
    // Everything is read aside first, so a damaged stream changes nothing.
    TSharedChosenFilesClass incoming(RestrictTo3LetterExtensions, {}, fTool);
    if (!incoming.fExtraStats.LoadFromStream(s)) return false;
    // The stats' format version decides how the records, folders and notes are read.
    const int32_t fv = incoming.fExtraStats.data.format_version;
    if (!incoming.fFiles.LoadFromStream(s, fv) || !incoming.fFolders.ReadFromStream(s, fv) ||
        !incoming.fNotes.ReadFromStream(s, fv))
      return false;
    incoming.fCheck = check;
    incoming.version = check.value2;
    // Reached only after every part has been read.
    TakeContentsOf(incoming);
    return true;
  });
}

// Appends the other's records as new holders instead of replacing them. ReadChosenFromFile clears
// first, and ReadFromStream does not. Stats, total_bytes included, are replaced. Folders and notes
// are replaced only when the other's are non-empty. The other is left with no records.
void TSharedChosenFilesClass::TakeContentsOf(TSharedChosenFilesClass& other) {
  ForgetFileKeys();
  other.ForgetFileKeys();
  fCheck = other.fCheck;
  version = other.version;
  fExtraStats = other.fExtraStats;
  for (int i = 0; i < other.FileCount(); ++i)
    fFiles.Add(std::make_unique<TChosenFileHolder>(other.fFiles[i].data));
  other.fFiles.Clear();
  if (!other.fFolders.lines.empty()) fFolders = other.fFolders;
  if (!other.fNotes.lines.empty()) fNotes = other.fNotes;
}

// ---------------------------------------------------------------------------
// Files

std::u16string TCVFileDetails::TempFilename() const {
  // One file per tool: the temporary folder, then the tool's name, then ".chosen_texts".
  return rt::TempFolder() + rt::Tool_Name(fTool) + u".chosen_texts";
}

bool TCVFileDetails::SaveAllChosenToFile(const std::u16string& filename, bool a_stop_ends_it) {
  // Serialised to memory first, so a failed serialisation writes nothing to disk.
  platform::MemoryStream m;
  if (!SaveToStream(m)) return false;
  return platform::WriteFileAtomically(U8(filename), m.bytes().data(), m.bytes().size(), a_stop_ends_it);
}

bool TCVFileDetails::SavedToTempFile(bool a_stop_ends_it) {
  const std::u16string name = TempFilename();
  const bool ok = SaveAllChosenToFile(name, a_stop_ends_it);
  if (ok && rt::global_keeping_log()) rt::AddToLogFile(name + u" saved YES");
  return ok;
}

TVLFileReadMode TCVFileDetails::ReadChosenFromFile(const std::u16string& filename) {
  // A ".txt" name, in any case, is read as a plain list of paths. Anything else is read as a saved
  // stream.
  if (LowerAscii(ExtensionOf(filename)) == u".txt") return ReadChosenFromPlainTextFile(filename);
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(U8(filename), bytes)) return tvl_failed;
  platform::MemoryStream m(std::move(bytes));
  TCVFileDetails incoming(RestrictTo3LetterExtensions, fTool);
  if (!incoming.ReadFromStream(m)) return tvl_failed;
  // Current contents are cleared only after the stream has been read successfully.
  ClearThem();
  TakeContentsOf(incoming);
  return tvl_CV_Format;
}

bool TCVFileDetails::LoadedChosenFromTempFile() {
  // True only when the saved stream form was read.
  return ReadChosenFromFile(TempFilename()) == tvl_CV_Format;
}

TVLFileReadMode TCVFileDetails::ReadChosenFromPlainTextFile(const std::u16string& filename) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(U8(filename), bytes)) return tvl_failed;
  // A byte-order mark names the form; without one, valid UTF-8 is read as
  // UTF-8 and anything else as 8-bit text in the system code page.
  const uint8_t* start = bytes.data();
  const uint8_t format = rt::FileBufferType(start, bytes.size()).code;
  const size_t skip = static_cast<size_t>(start - bytes.data());
  const std::string_view body(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
  const uint32_t cp = format == rt::kFormatUtf8      ? platform::kCodePageUtf8
                      : format == rt::kFormatUtf16LE ? platform::kCodePageUtf16LE
                      : format == rt::kFormatUtf16BE ? platform::kCodePageUtf16BE
                                                     : rt::SystemCodePage();
  const std::u16string text = platform::DecodeText(body, cp);
  // Cleared before parsing, so even a list with no usable line empties this one.
  ClearThem();
  TChosenStringList lines;
  lines.SetText(text);
  std::u16string date_text;
  for (const auto& raw : lines.lines) {
    const std::u16string line = Trimmed(raw);
    if (line.empty()) continue;
    std::u16string name;
    size_t i = 0;
    // Fields split on tabs. One that starts with '/' and names an existing file becomes the name.
    // Any other non-blank field becomes the date text, with later fields overwriting earlier ones.
    // Date text carries over to later lines that have none.
    while (i <= line.size()) {
      size_t e = line.find(u'\t', i);
      if (e == std::u16string::npos) e = line.size();
      const std::u16string field = Trimmed(std::u16string_view(line).substr(i, e - i));
      if (!field.empty()) {
        if (field.front() == u'/' && platform::FileExists(U8(field)))
          name = field;
        else
          date_text = field;
      }
      i = e + 1;
    }
    if (name.empty()) continue;
    platform::FileInfo info;
    if (!platform::GetFileInfo(U8(name), info)) continue;
    TChosenFile_BaseRec d;
    std::u16string folder;
    SplitPath(name, folder, d.short_name);
    folder = WithoutTrailingDelimiter(folder);
    // GetFolderIndex adds nothing. An unknown folder gives -1, and AddedAFile then appends it from
    // the path.
    d.folder_index = GetFolderIndex(folder);
    d.last_write_time = info.modified;
    double parsed = 0;
    // A parsed date is used when the text parses, otherwise the file's modified time.
    d.julian_date = !date_text.empty() && rt::UserStrDateAndTimeParsed(date_text, parsed)
                        ? rt::DateTimeToJulianAddingConst(parsed)
                        : rt::DateTimeToJulianAddingConst(info.modified);
    d.size = info.size;
    d.word_count = -1;
    rt::MyYieldProcess();
    AddIfNotInAlready(d, folder);
  }
  fNotes.lines.push_back(rt::FormatText(rt::msg::kTextsLoadedFromFile,
                                        {static_cast<double>(FileCount()), std::u16string_view(filename)}));
  // Fails when no records were added, though the note is still appended.
  return FileCount() > 0 ? tvl_txt : tvl_failed;
}

bool TCVFileDetails::WriteAllChosenToFileAsPlainText(const std::u16string& filename) {
  // A U+FEFF mark, then each full path followed by CRLF, written as raw UTF-16 units in memory
  // order.
  std::u16string text = u"\uFEFF";
  for (int i = 0; i < FileCount(); ++i) text += FullFilename(i) + u"\r\n";
  return platform::WriteFileAtomically(U8(filename), text.data(), text.size() * 2);
}

std::u16string TCVFileDetails::SizeAsString(int64_t size) {
  std::string digits = std::to_string(size < 0 ? -size : size), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each group of three digits from the right: 1234567 gives "1,234,567".
    // The sign is added in front at the end.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return platform::FromUtf8((size < 0 ? "-" : "") + out);
}

std::u16string TCVFileDetails::WordsAsString(int32_t words) {
  return words <= 0 ? u"??" : SizeAsString(words);
}

std::u16string TCVFileDetails::WantedAsString(uint8_t wanted) {
  switch (wanted) {
    case 1:
      return std::u16string(rt::msg::kOK);
    case 2:
      return rt::FormatText(rt::msg::kFileNotFound, {std::u16string_view()});
    default:
      return u"??";
  }
}

// ---------------------------------------------------------------------------
// Jump lists

int32_t FirstJumpPosition(const rt::T1LongintList* list) {
  // Gives 0 for a null or empty list. Otherwise the first entry is raised to at least 1 and, when
  // logging, written in decimal and hex.
  if (!list || list->Count() == 0) return 0;
  const int32_t v = std::max<int32_t>(1, list->First());
  if (rt::global_keeping_log()) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Jumping to position %d (hex %08X)", v, static_cast<uint32_t>(v));
    rt::AddToLogFile(std::string_view(buf));
  }
  return v;
}

int32_t PopFirstJumpPosition(rt::T1LongintList* list) {
  // Removes the first entry and returns the new first, or 0 once the list is empty.
  if (!list || list->Count() == 0) return 0;
  list->Delete(0);
  return FirstJumpPosition(list);
}

}  // namespace cv
