/*
 * Reads and writes the files of a word-list index: a token file, a types file and a section-starts
 * file, each opened through one common stream class that maps the file read-only and checks its
 * head. The token file is a signed head with a count, then fixed-size token records, then a
 * settings block and further data. When built from scratch, records pass through one open
 * descriptor and are linked at save time, from the last token to the first, to the next token of
 * the same type. The types file is built in memory as head, count, an offset table, each type's
 * record followed by its word, then grid headings and notes, and is replaced whole. Free helpers
 * check that a token file and a types file agree, and hold an index's file set while it is read,
 * changed or moved into place.
 */
#include "engine/wordlists/wordlist_index_files.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/cvm/work_base.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"

namespace cv {

// Copies sizeof(T) bytes from a byte offset inside the settings record through memcpy, so the
// field needs no alignment; the caller keeps offset + sizeof(T) within the record, which nothing
// here checks.
template <typename T>
T GetIndexSetting(const keelbox::TWordlist_index_settings_rec& s, size_t offset) {
  T v{};
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + offset, sizeof v);
  return v;
}
template <typename T>
void SetIndexSetting(keelbox::TWordlist_index_settings_rec& s, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&s) + offset, &value, sizeof value);
}
// Explicit instantiations for int32, uint8 and float, so other files can call these with the
// definitions kept here.
template int32_t GetIndexSetting<int32_t>(const keelbox::TWordlist_index_settings_rec&, size_t);
template uint8_t GetIndexSetting<uint8_t>(const keelbox::TWordlist_index_settings_rec&, size_t);
template float GetIndexSetting<float>(const keelbox::TWordlist_index_settings_rec&, size_t);
template void SetIndexSetting<int32_t>(keelbox::TWordlist_index_settings_rec&, size_t, int32_t);
template void SetIndexSetting<uint8_t>(keelbox::TWordlist_index_settings_rec&, size_t, uint8_t);
template void SetIndexSetting<float>(keelbox::TWordlist_index_settings_rec&, size_t, float);

// Every byte of rec is set to 0xFF, unlike ReadTypeRecInto below, which starts from all zeros.
TIndexTypeRec TIndexTypeRec::Blank() {
  TIndexTypeRec r;
  std::memset(&r.rec, 0xFF, sizeof r.rec);
  return r;
}

// Only '/' counts as a separator, and the extension is cut only when the last dot comes after it:
// "a/b.idx" gives base "a/b" and "a/b.tokens", while "d.x/list" keeps "d.x/list" whole and gives
// "d.x/list.tokens".
TIndexFileNames TIndexFileNames::Of(const std::u16string& index_file_name) {
  TIndexFileNames n;
  const size_t slash = index_file_name.find_last_of(u'/');
  const size_t dot = index_file_name.find_last_of(u'.');
  n.base = (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
               ? index_file_name.substr(0, dot)
               : index_file_name;
  n.tokens = n.base + u".tokens";
  n.types = n.base + u".types";
  n.stats = n.base + u".stats";
  n.markup = n.base + u".markup";
  return n;
}

// Any mode other than create or add-to opens the file read-only.
uint16_t IndexOpenModeToFileMode(TIndexFileOpeningMode mode) {
  if (mode == kIndexCreate) return kFileModeCreate;
  if (mode == kIndexAddTo) return kFileModeReadWrite;
  return kFileModeRead;
}

// CheckSignature later requires both this tool's signature and a list signature that reads back as
// kIndexWordListType. Readers below pick the record size by Version(), so the version written here
// decides that size.
rt::TCheckSignature MakeIndexHead() {
  rt::TCheckSignature h{};
  h.signature = rt::CurrentSignature(rt::current_tool_var());
  h.value1 = 0;
  h.value2 = 1;   // version
  h.value3 = -1;  // save width
  rt::SetListSignature(h, rt::list_signature32(kIndexWordListType));
  return h;
}

// ---- headings, section starts ----
// Headings: int32 count, then per true column 0..count-1 its caption (UTF-16
// string), int32 true column, kind, visible, int32 width, output case.
bool WriteGridHeadings(platform::Stream& s, const rt::TGridHeaderList& h) {
  // Fields go out in the order ReadGridHeadings reads them, with kind and visible narrowed to one
  // byte each. The first failed write returns false and leaves the stream partly written.
  const int32_t n = h.Count();
  if (!s.WriteValue(n)) return false;
  for (int32_t col = 0; col < n; ++col) {
    const rt::TGridHeading d = h.GetDatum(col);
    if (!rt::WriteAString(s, d.caption, true) || !s.WriteValue(d.true_col) ||
        !s.WriteValue(static_cast<uint8_t>(d.kind)) || !s.WriteValue(static_cast<uint8_t>(d.visible)) ||
        !s.WriteValue(d.width) || !s.WriteValue(d.output_case))
      return false;
  }
  return true;
}

// Headings are read into a fresh vector, so h is left unchanged when any read fails.
bool ReadGridHeadings(platform::Stream& s, rt::TGridHeaderList& h) {
  int32_t n = 0;
  // The smallest size one heading can take, used only to bound the count read.
  constexpr int64_t kMinHeading = 4 + 4 + 1 + 1 + 4 + 1;
  // A negative count is refused, as is one that cannot fit in the bytes left: with 150 bytes
  // remaining, at most 10 headings are accepted. This stops a damaged count from forcing a huge
  // allocation.
  if (!s.ReadValue(n) || n < 0 || n > s.Remaining() / kMinHeading) return false;
  std::vector<rt::TGridHeading> fresh(static_cast<size_t>(n));
  for (rt::TGridHeading& d : fresh) {
    uint8_t kind = 0, visible = 0;
    if (!rt::ReadAString(s, d.caption, true) || !s.ReadValue(d.true_col) || !s.ReadValue(kind) ||
        !s.ReadValue(visible) || !s.ReadValue(d.width) || !s.ReadValue(d.output_case))
      return false;
    // An unknown kind byte becomes hkText instead of failing the read. Any nonzero visible byte
    // counts as true.
    d.kind = kind <= rt::hkPercent ? static_cast<rt::THeadingKind>(kind) : rt::hkText;
    d.visible = visible != 0;
  }
  // The headings read, as an index word list's, keeping the options and
  // whether they are fixed.
  rt::TGridHeaderList read(std::move(fresh), kIndexWordListType, h.Options());
  read.SetFixed(h.Fixed());
  h = std::move(read);
  return true;
}

// The whole file is built in memory first, then written in one atomic step. A list longer than the
// int32 range is cut to that many entries, so the count and the entries written agree.
bool SaveSectionStarts(const std::u16string& file_name, const TSectionStartsList& list) {
  platform::MemoryStream m;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(list.size(), 0x7FFFFFFF));
  if (!m.WriteValue(n)) return false;
  for (int32_t i = 0; i < n; ++i) {
    const TSectionStartHolder& e = list[static_cast<size_t>(i)];
    if (!m.WriteValue(e.byte_position) || !rt::WriteAString(m, e.tag_text, true)) return false;
  }
  return platform::WriteFileAtomically(platform::ToUtf8(file_name), m.bytes().data(), m.bytes().size());
}

// The file is mapped read-only. On any failure the caller's list is left as it was.
bool ReadSectionStarts(const std::u16string& file_name, TSectionStartsList& list) {
  auto map = platform::ReadOnlyFileMap::Open(platform::ToUtf8(file_name));
  if (!map) return false;
  SpanStream s(map->data(), static_cast<int64_t>(map->size()));
  int32_t n = 0;
  // The count is capped at one entry per 12 remaining bytes: 120 bytes left allow at most 10
  // entries.
  if (!s.ReadValue(n) || n < 0 || n > s.Remaining() / 12) return false;
  TSectionStartsList fresh(static_cast<size_t>(n));
  for (TSectionStartHolder& e : fresh)
    if (!s.ReadValue(e.byte_position) || !rt::ReadAString(s, e.tag_text, true)) return false;
  list = std::move(fresh);
  return true;
}

// ---- span stream ----
size_t SpanStream::Read(void* buffer, size_t count) {
  // A short read is normal. With size 10, pos 8 and count 5, it copies 2 bytes and moves pos to
  // 10; at the end it returns 0.
  if (pos_ >= size_ || count == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - pos_));
  std::memcpy(buffer, data_ + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

// The end position itself is a valid target, but nothing beyond it is.
bool SpanStream::Seek(int64_t position) {
  if (position < 0 || position > size_) return false;
  pos_ = position;
  return true;
}

// ---- common part ----
TIndexFileStream::TIndexFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename,
                                   uint16_t FileMode)
    : CVMainList(ACVMainList), path_(platform::ToUtf8(filename)), filename_(filename), file_mode_(FileMode) {
  // In create mode the name is made to exist at once as an empty file. Otherwise the file is
  // mapped, and its device and inode are kept so StillUnderItsName can tell later whether the name
  // still points at this file.
  if (FileMode == kFileModeCreate) {
    // Created now with an empty head; written in full when saved.
    open_ = platform::WriteFileAtomically(path_, std::string());
  } else {
    platform::FileInfo info;
    open_ = MapFile() && platform::GetFileInfo(path_, info);
    device_ = info.device;
    inode_ = info.inode;
  }
}

// Always false in create mode. It is also false once the name resolves to another file, for
// example after another writer replaced it atomically.
bool TIndexFileStream::StillUnderItsName() const {
  platform::FileInfo info;
  return open_ && file_mode_ != kFileModeCreate && platform::GetFileInfo(path_, info) &&
         info.device == device_ && info.inode == inode_;
}

TIndexFileStream::~TIndexFileStream() = default;

// Replaces any earlier map. On failure map_ is null, so CheckSignature and every mapped read after
// it fail.
bool TIndexFileStream::MapFile() {
  map_ = platform::ReadOnlyFileMap::Open(path_);
  return map_ != nullptr;
}

// Needs at least kIndexCountOffset bytes. The head is copied into fcheck, and list records the
// file type it names.
bool TIndexFileStream::CheckSignature() {
  if (!map_ || FileSizeAtOpen() < kIndexCountOffset) return false;
  std::memcpy(&fcheck, Bytes(), sizeof fcheck);
  if (fcheck.signature != rt::CurrentSignature(rt::current_tool_var())) return false;
  list = rt::DiskFileType(fcheck);
  return list == kIndexWordListType;
}

// Returns -1 on a bad head or a file shorter than kIndexHeadSize. Otherwise it returns the int32
// stored at kIndexCountOffset; checking that count against the file size is left to the
// subclasses.
int32_t TIndexFileStream::ReadNEntries() {
  if (!CheckSignature() || FileSizeAtOpen() < kIndexHeadSize) return -1;
  int32_t n = 0;
  std::memcpy(&n, Bytes() + kIndexCountOffset, 4);
  return n;
}

// False when the stream has no main list, as with the streams IndexFilesReadAsOneBuild opens.
bool TIndexFileStream::WordsUnicode() const { return CVMainList && CVMainList->IsTextFormatUnicode(); }

// ---- tokens ----
TTokenFileStream::TTokenFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename,
                                   uint16_t FileMode)
    : TIndexFileStream(ACVMainList, filename, FileMode) {
  // building_ means records are kept and changed in memory, as in add-to mode. spilling_, set only
  // in create mode, means they are also written out through spill_ as they come.
  building_ = FileMode != kFileModeRead;
  spilling_ = FileMode == kFileModeCreate;
  // The records go through this one descriptor from the head on, and are
  // read back through it: never through the name, which another process
  // may have taken meanwhile.
  if (spilling_ && open_) {
    spill_ = platform::FileStream::Open(path_, platform::FileStream::Mode::Create);
    open_ = spill_ != nullptr;
  }
}

// The count is accepted only if n records plus the settings block fit in the file. When building,
// all records are copied into records_, so WriteAtEnd appends after them and Saved writes them all
// again.
int32_t TTokenFileStream::ReadNEntries() {
  const int32_t n = TIndexFileStream::ReadNEntries();
  if (n < 0) return -1;
  // The records and the settings block must be there.
  if (TokenOffset(n) + kIndexSettingsSize > FileSizeAtOpen()) return -1;
  fTokenEntries = n;
  if (building_) {
    records_.resize(static_cast<size_t>(n));
    if (n > 0) std::memcpy(records_.data(), Bytes() + kIndexHeadSize, static_cast<size_t>(kTokenRecSize) * n);
  }
  return n;
}

// The head carries this run's signature and the given count. When spilling, it overwrites the
// start of the spill file through the descriptor; otherwise the file is replaced by the head
// alone, and the records remain only in records_. The map is dropped because its bytes no longer
// match the file.
bool TTokenFileStream::WriteNEntries(int32_t total_entries_now) {
  rt::MyYieldProcess();
  const rt::TCheckSignature h = MakeIndexHead();
  fcheck = h;
  uint8_t head[kIndexHeadSize];
  std::memcpy(head, &h, sizeof h);
  std::memcpy(head + kIndexCountOffset, &total_entries_now, 4);
  if (spilling_) {
    if (!spill_ || !spill_->Seek(0) || !spill_->WriteExact(head, sizeof head)) return false;
  } else if (!platform::WriteFileAtomically(path_, head, sizeof head)) {
    return false;
  }
  map_.reset();
  return true;
}

// Looks in one of three places: the in-memory buffer, the spill file, or the map. When spilling
// with spilled_ = 1000, index 1005 is records_[5], while index 20 is read back into read_back_. A
// pointer to read_back_ stays valid only until the next read-back.
const TTokensFileRec* TTokenFileStream::RecordAt(int64_t i) const {
  if (i < 0 || i >= fTokenEntries) return nullptr;
  if (spilling_) {
    if (i >= spilled_) return &records_[static_cast<size_t>(i - spilled_)];
    // Written already (its link not made yet): read back.
    if (spill_failed_ || !spill_ || !spill_->Seek(TokenOffset(i)) ||
        !spill_->ReadExact(&read_back_, sizeof read_back_))
      return nullptr;
    return &read_back_;
  }
  if (building_)
    return i < static_cast<int64_t>(records_.size()) ? &records_[static_cast<size_t>(i)] : nullptr;
  if (TokenOffset(i + 1) > FileSizeAtOpen()) return nullptr;
  return reinterpret_cast<const TTokensFileRec*>(Bytes() + TokenOffset(i));
}

// The record lands in the member fTokenFileRec.
bool TTokenFileStream::ReadTextOrderRec(int64_t index) {
  rt::MyYieldProcess();
  return ReadTokenRec(index, fTokenFileRec);
}

bool TTokenFileStream::ReadTokenRec(int64_t i, TTokensFileRec& rec) const {
  const TTokensFileRec* r = RecordAt(i);
  if (!r) return false;
  std::memcpy(&rec, r, sizeof rec);
  return true;
}

// into is set to all 0xFF bytes before the checks, so slots past how_many, or the whole array
// after a refusal, hold that pattern. A read failing part-way leaves the earlier slots filled.
bool TTokenFileStream::ReadSeveralTextOrderRecs(int64_t index, int32_t how_many,
                                                TTokensFileRecArray& into) const {
  rt::MyYieldProcess();
  std::memset(into, 0xFF, sizeof(TTokensFileRecArray));
  if (how_many < 0 || how_many > kSeveralTokenRecs || index < 0 || index + how_many > fTokenEntries)
    return false;
  for (int32_t k = 0; k < how_many; ++k)
    if (!ReadTokenRec(index + k, into[k])) return false;
  return true;
}

// The type number is returned without the text-end marker, both in number and as the result; -1
// means the token could not be read.
int32_t TTokenFileStream::ReadTypeNumberOfToken(int64_t i, uint32_t& number) const {
  TTokensFileRec r{};
  if (!ReadTokenRec(i, r)) return -1;
  number = TypeRecWithoutTextMarker(r.word_type_number);
  return static_cast<int32_t>(number);
}

// Writes the records held, after those written before.
bool TTokenFileStream::WriteSpill() {
  if (records_.empty()) return true;
  if (!spill_ || !spill_->Seek(TokenOffset(spilled_)) ||
      !spill_->WriteExact(records_.data(), records_.size() * sizeof(TTokensFileRec)))
    return false;
  spilled_ += static_cast<int64_t>(records_.size());
  records_.clear();
  return true;
}

// When spilling, the record count is spilled_ plus the buffer size. highest_type_ tracks the
// largest type number seen, which sizes the link table in SavedSpilled.
void TTokenFileStream::WriteAtEnd(const TTokensFileRec& data) {
  if (spilling_) {
    // The buffer is written out only when a record follows, so that the
    // last record stays in memory for MakeLastEntryEOT.
    if (records_.size() >= spill_records_) {
      // After a failed write the buffer is dropped but still counted, so fTokenEntries keeps
      // growing; SavedSpilled then refuses because spill_failed_ is set.
      if (!spill_failed_ && !WriteSpill()) spill_failed_ = true;
      if (spill_failed_) {
        spilled_ += static_cast<int64_t>(records_.size());
        records_.clear();
      }
    }
    records_.push_back(data);
    highest_type_ = std::max<int64_t>(highest_type_, data.word_type_number & kTypeNumberMask);
    // Clamped to the int32 range; SavedSpilled checks the true total itself before saving.
    fTokenEntries = static_cast<int32_t>(std::min<int64_t>(spilled_ + static_cast<int64_t>(records_.size()),
                                                           std::numeric_limits<int32_t>::max()));
    return;
  }
  records_.push_back(data);
  fTokenEntries = static_cast<int32_t>(records_.size());
}

// Ignored when spilling, because links are made at save time there. Also ignored for an index
// outside the records held.
void TTokenFileStream::UpdateNextKnownToken(int64_t old_index, int32_t new_next_known_position) {
  if (spilling_ || old_index < 0 || old_index >= static_cast<int64_t>(records_.size())) return;
  records_[static_cast<size_t>(old_index)].next_known_token = new_next_known_position;
}

// The type bits are kept and kMarkTextEnd is set on the last record held. When spilling,
// WriteAtEnd keeps that record in memory, so this still reaches it. With nothing held it returns
// false.
bool TTokenFileStream::MakeLastEntryEOT() {
  if (records_.empty()) return false;
  TTokensFileRec& r = records_.back();
  r.word_type_number = (r.word_type_number & kTypeNumberMask) | kMarkTextEnd;
  rt::MyYieldProcess();
  return true;
}

// The settings block sits right after the last token record. fTokenEntries must already hold the
// file's count, as set by ReadNEntries.
bool TTokenFileStream::ReadIndexSettings(keelbox::TWordlist_index_settings_rec& into) const {
  const int64_t at = TokenOffset(fTokenEntries);
  if (!map_ || at + kIndexSettingsSize > FileSizeAtOpen()) return false;
  std::memcpy(&into, Bytes() + at, sizeof into);
  return true;
}

// The span points into map_, so it is valid only while that map is kept. A missing map or a short
// file gives an empty span.
SpanStream TTokenFileStream::AfterIndexSettings() const {
  const int64_t at = TokenOffset(fTokenEntries) + kIndexSettingsSize;
  if (!map_ || at > FileSizeAtOpen()) return SpanStream(nullptr, 0);
  return SpanStream(Bytes() + at, FileSizeAtOpen() - at);
}

namespace {

// Links a batch of records (tokens from..from+n-1) to the nearest later
// token of their type; `next_of` holds, per type of the run, the nearest
// token after the batch and is left holding the nearest from the batch on.
// False at a type number the run never wrote: the records read back are
// not the ones written.
bool LinkBatch(TTokensFileRec* recs, size_t n, int64_t from, std::vector<int32_t>& next_of) {
  // The loop walks backwards. With types A, B, A from token 10 and next_of[A] = -1, token 12 gets
  // -1 and next_of[A] becomes 12; token 11 gets next_of[B]; token 10 gets 12, and next_of[A] ends
  // at 10.
  for (size_t k = n; k-- > 0;) {
    const uint32_t t = recs[k].word_type_number & kTypeNumberMask;
    if (t >= next_of.size()) return false;
    recs[k].next_known_token = next_of[t];
    next_of[t] = static_cast<int32_t>(from + static_cast<int64_t>(k));
  }
  return true;
}

}  // namespace

bool TTokenFileStream::SavedSpilled(const keelbox::TWordlist_index_settings_rec& settings) {
  const int64_t total = spilled_ + static_cast<int64_t>(records_.size());
  // Refuses after any failed spill write, or when the total does not fit the int32 count in the
  // head.
  if (spill_failed_ || total > std::numeric_limits<int32_t>::max()) return false;
  fTokenEntries = static_cast<int32_t>(total);
  map_.reset();
  if (!spill_) return false;
  // Used when a record read back, or one still held, carries a type number outside the table sized
  // from highest_type_.
  auto damaged = [this] {
    rt::AddToLogFile(
        u"index: " + filename_ +
        u" holds a type number beyond the types this run made; the file was changed from outside, "
        u"the index is not saved");
    return false;
  };
  // The links, last token first: the records still held, then the written
  // ones a batch at a time, each read back, linked and written again.
  std::vector<int32_t> next_of(static_cast<size_t>(highest_type_ + 1), -1);
  const int64_t written_before = spilled_;
  // The records still held are the last tokens of the index, so they are linked first and then
  // written after the others.
  if (!LinkBatch(records_.data(), records_.size(), spilled_, next_of)) return damaged();
  if (!WriteSpill()) return false;
  std::vector<TTokensFileRec> batch;
  // After the swap records_ is empty, and batch reuses its storage for the read-backs.
  batch.swap(records_);
  for (int64_t end = written_before; end > 0;) {
    rt::MyYieldProcess();
    // Batches run from the end backwards: with spill_records_ = 1000 and 2500 records written
    // before, they are 1500..2499, 500..1499, then 0..499. next_of then carries each type's
    // nearest later token across batches.
    const int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(spill_records_));
    batch.resize(static_cast<size_t>(end - from));
    const size_t bytes = batch.size() * sizeof(TTokensFileRec);
    if (!spill_->Seek(TokenOffset(from)) || !spill_->ReadExact(batch.data(), bytes)) return false;
    if (!LinkBatch(batch.data(), batch.size(), from, next_of)) return damaged();
    if (!spill_->Seek(TokenOffset(from)) || !spill_->WriteExact(batch.data(), bytes)) return false;
    end = from;
  }
  // The head is written only after every record is linked, and the settings go right after the
  // last record. Flush must succeed as well.
  const rt::TCheckSignature h = MakeIndexHead();
  fcheck = h;
  uint8_t head[kIndexHeadSize];
  std::memcpy(head, &h, sizeof h);
  std::memcpy(head + kIndexCountOffset, &fTokenEntries, 4);
  const bool ok = spill_->Seek(0) && spill_->WriteExact(head, sizeof head) &&
                  spill_->Seek(TokenOffset(total)) && spill_->WriteValue(settings) && spill_->Flush();
  // The descriptor is closed whether or not the writes succeeded.
  spill_.reset();
  if (!ok) return false;
  // Read from the file from now on.
  spilling_ = false;
  building_ = false;
  spilled_ = 0;
  // Reads go through a fresh map of the finished file from here on.
  return MapFile();
}

// Outside spill mode, the file is reopened in create mode and written as signature, count, records
// and settings in that order.
bool TTokenFileStream::Saved(const keelbox::TWordlist_index_settings_rec& settings) {
  if (spilling_) return SavedSpilled(settings);
  if (records_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  fTokenEntries = static_cast<int32_t>(records_.size());
  map_.reset();
  auto f = platform::FileStream::Open(path_, platform::FileStream::Mode::Create);
  if (!f) return false;
  const rt::TCheckSignature h = MakeIndexHead();
  fcheck = h;
  bool ok = f->WriteValue(h) && f->WriteValue(fTokenEntries);
  // Large writes in slices, so that the host is yielded to between them.
  constexpr size_t kSlice = size_t{1} << 16;
  // kSlice counts records, not bytes: 200000 records go out in four writes, three of 65536 and one
  // of 3392. A stopped run ends the loop and makes the save return false.
  for (size_t i = 0; ok && i < records_.size(); i += kSlice) {
    const size_t n = std::min(kSlice, records_.size() - i);
    ok = f->WriteExact(records_.data() + i, n * sizeof(TTokensFileRec));
    rt::MyYieldProcess();
    if (rt::RunStopped()) ok = false;
  }
  ok = ok && f->WriteValue(settings) && f->Flush();
  return ok;
}

// ---- types ----
TTypeFileStream::TTypeFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename,
                                 uint16_t FileMode)
    : TIndexFileStream(ACVMainList, filename, FileMode) {
  // A new types file starts with the standard columns of an index word list. fUse_Unicode decides
  // how words are read and written, and is false without a main list.
  if (FileMode == kFileModeCreate)
    fGridHeadings = TCVWordList::StandardColumns().Headings(kIndexWordListType);
  fUse_Unicode = WordsUnicode();
}

// The count is accepted only if the offset table for n types fits in the file.
int32_t TTypeFileStream::ReadNEntries() {
  const int32_t n = TIndexFileStream::ReadNEntries();
  if (n < 0 || OffsetSlotPosition(n) > FileSizeAtOpen()) return -1;
  return n;
}

// rec.rec stays zeroed unless both the stored record and its word read. The word's offset is found
// again from the table and starts right after the record, whose size depends on the file version.
bool TTypeFileStream::ReadTypeRecInto(int32_t t, TIndexTypeRec& rec) {
  rec = TIndexTypeRec();
  std::memset(&rec.rec, 0, sizeof rec.rec);
  TIndexTypeRecStored r{};
  if (!ReadTypeRecStored(t, r)) return false;
  // The word follows the record.
  SpanStream s = Whole();
  int32_t p = 0;
  const size_t stored = Version() == 0 ? kTypeRecStoredSizeV0 : kTypeRecStoredSize;
  if (!s.Seek(OffsetSlotPosition(t)) || !s.ReadValue(p) || !s.Seek(p + static_cast<int64_t>(stored)) ||
      !rt::ReadAString(s, rec.w, fUse_Unicode, code_page))
    return false;
  rec.rec = r;
  return true;
}

// Refuses a type outside 0..fTypeEntries-1, and an offset pointing inside the head or the offset
// table.
bool TTypeFileStream::ReadTypeRecStored(int32_t t, TIndexTypeRecStored& r) const {
  r = TIndexTypeRecStored{};
  if (t < 0 || t >= fTypeEntries) return false;
  SpanStream s = Whole();
  int32_t p = 0;
  if (!s.Seek(OffsetSlotPosition(t)) || !s.ReadValue(p)) return false;
  // A record lies after the table.
  if (p < OffsetSlotPosition(fTypeEntries) || !s.Seek(p)) return false;
  const size_t stored = Version() == 0 ? kTypeRecStoredSizeV0 : kTypeRecStoredSize;
  // The record must carry its own type number, which catches a table slot pointing at another
  // type's record.
  return s.ReadExact(&r, stored) && r.word_type_num == static_cast<uint32_t>(t);
}

namespace {

std::u16string Number(int64_t v) { return platform::FromUtf8(std::to_string(v)); }

// Whether the files (tokens, types, stats, markup) read as an index of one
// build: the token and type files read and agree.
bool IndexFilesReadAsOneBuild(const std::vector<std::string>& files) {
  if (files.size() < 2 || !platform::IsRegularFile(files[0]) || !platform::IsRegularFile(files[1]))
    return false;
  TTokenFileStream tokens(nullptr, platform::FromUtf8(files[0]), kFileModeRead);
  TTypeFileStream types(nullptr, platform::FromUtf8(files[1]), kFileModeRead);
  if (tokens.ReadNEntries() < 0) return false;
  // Set on the stream itself, because TokensAndTypesDisagree walks fTypeEntries.
  types.fTypeEntries = types.ReadNEntries();
  return types.fTypeEntries >= 0 && TokensAndTypesDisagree(tokens, types).empty();
}

// The order matters: IndexFilesReadAsOneBuild takes the first entry as the token file and the
// second as the types file.
std::vector<std::string> IndexFiles(const std::u16string& index_file) {
  const TIndexFileNames n = TIndexFileNames::Of(index_file);
  return {platform::ToUtf8(n.tokens), platform::ToUtf8(n.types), platform::ToUtf8(n.stats),
          platform::ToUtf8(n.markup)};
}

}  // namespace

// An empty result means the files agree; otherwise it is a message naming the first disagreement.
// Each type's first and last token places must hold tokens of that type, and the frequencies must
// add up to the token count: types with freq 3 and 5 need exactly 8 tokens.
std::u16string TokensAndTypesDisagree(const TTokenFileStream& tokens, const TTypeFileStream& types) {
  int64_t total = 0;
  // A few reads of mapped files per type, many pages of a large token file
  // in all: the host is called on the way. A stop is not heard here; an
  // index run's move, which asks this of its files, acts on one once its
  // checks are done, before any name changes.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  for (int32_t t = 0; t < types.fTypeEntries; ++t) {
    pace.Step();
    TIndexTypeRecStored r{};
    if (!types.ReadTypeRecStored(t, r)) return u"type " + Number(t) + u" does not read";
    total += r.freq;
    uint32_t first = 0, latest = 0;
    if (tokens.ReadTypeNumberOfToken(r.first_token_place, first) < 0 ||
        tokens.ReadTypeNumberOfToken(r.last_token_place, latest) < 0 || first != static_cast<uint32_t>(t) ||
        latest != static_cast<uint32_t>(t))
      return u"the tokens that type " + Number(t) + u" names are not of that type";
  }
  if (total != tokens.Count())
    return u"the types count " + Number(total) + u" tokens, the token file holds " + Number(tokens.Count());
  return {};
}

// The move covers the four files of the index and uses IndexFilesReadAsOneBuild to judge them.
bool IndexMoveOf(const std::u16string& index_file, TFileSetMove& move) {
  return move.Of(IndexFiles(index_file), kLongestIndexExtension, IndexFilesReadAsOneBuild);
}

rt::TDone HeldForReadingIndex(const std::u16string& index_file, TFileSetMove& hold,
                              const std::u16string& shown_as) {
  if (!IndexMoveOf(index_file, hold)) return true;  // the opening refuses such names itself
  // Waits up to kIndexMoveWait, giving up early when a stop is requested.
  if (hold.HeldForReading(kIndexMoveWait, [] { return rt::StopRequested(); })) return true;
  if (hold.HeldHere()) return IndexHeldHereRefusal(shown_as);
  if (rt::StopRequested()) return false;
  return rt::TRefusal("index file", shown_as,
                      "being moved into place by another process; not opened, try again later");
}

// Used when the hold cannot be taken because this process holds the same files already.
rt::TRefusal IndexHeldHereRefusal(const std::u16string& index_file) {
  return rt::TRefusal("index file", index_file,
                      "held by this process already (a run of the same files is under way here)");
}

// Returns false when the files cannot be held for changing. The log line is written only when the
// failure was not caused by a stop.
bool HeldForChangingIndex(const std::u16string& index_file, TFileSetMove& hold) {
  if (!IndexMoveOf(index_file, hold)) return true;
  if (hold.HeldForChanging(kIndexMoveWait, [] { return rt::StopRequested(); })) return true;
  if (!rt::StopRequested())
    rt::AddToLogFile(u"index: " + index_file +
                     u" is being moved into place by another process; not saved, try again later");
  return false;
}

// The whole file is built in a MemoryStream and written atomically at the end, so readers see
// either the old file or the new one.
bool TTypeFileStream::WriteAllData(TTypeIndexTree& ATree, uint32_t cp) {
  return rt::ReadGuarded("TTypeFileStream::WriteAllData", [&]() -> bool {
    code_page = cp;
    const bool unicode = fUse_Unicode;
    platform::MemoryStream m;
    const rt::TCheckSignature h = MakeIndexHead();
    fcheck = h;
    if (!m.WriteValue(h) || !m.WriteValue(fTypeEntries)) return false;
    // The offset table is written as zeros first. Offsets become known only during the walk, and
    // the table is patched into the bytes at kIndexHeadSize afterwards.
    std::vector<int32_t> table(static_cast<size_t>(std::max(fTypeEntries, 0)), 0);
    if (!table.empty() && !m.WriteExact(table.data(), table.size() * 4)) return false;
    bool ok = true;
    int32_t written = 0;
    // The walk yields at each type; a stopped index run ends its save there
    // (its files are not moved in; its types go with whoever takes them,
    // with yields).
    ATree.TraverseWhile([&](TIndexTypeRec& r) {
      if (rt::RunStopped()) {
        ok = false;
        return false;
      }
      const uint32_t t = r.rec.word_type_num;
      const int64_t p = m.Position();
      // A type number outside the table, or a record starting beyond the int32 range, ends the
      // walk as a failure.
      if (t >= table.size() || p > std::numeric_limits<int32_t>::max()) {
        ok = false;
        return false;
      }
      ok = m.WriteValue(r.rec) && rt::WriteAString(m, r.w, unicode, code_page);
      table[t] = static_cast<int32_t>(p);
      ++written;
      return ok;
    });
    // The types written go with yields; a stopped index run leaves the rest
    // to whoever takes its types.
    rt::TPacedYield pace(rt::InComputeRun() ? 1 : rt::kPacedYieldNeverStops);
    // The tree is freed even when the walk failed, before that failure is returned.
    if (!ATree.FreeWithYields(pace)) return false;
    // The number of records written must equal the count already stored in the head.
    if (!ok || written != fTypeEntries) return false;
    // Kept so RewriteHeadingsAndNotes can overwrite the headings and notes in place.
    fGridHeadingsStart = m.Position();
    if (!WriteGridHeadings(m, fGridHeadings) || !fNotes.SaveToStream(m)) return false;
    std::vector<uint8_t> bytes = m.TakeBytes();
    if (!table.empty()) std::memcpy(bytes.data() + kIndexHeadSize, table.data(), table.size() * 4);
    map_.reset();
    return platform::WriteFileAtomically(path_, bytes.data(), bytes.size());
  });
}

// Needs fGridHeadingsStart from an earlier WriteAllData or ReadAllData. The new headings and notes
// are written over the file from that point.
bool TTypeFileStream::RewriteHeadingsAndNotes(const TMyStreamableStringlist& ANotes,
                                              const rt::TGridHeaderList& AHeadings) {
  return rt::ReadGuarded("TTypeFileStream::RewriteHeadingsAndNotes", [&]() -> bool {
    if (fGridHeadingsStart < kIndexHeadSize) return false;
    platform::MemoryStream tail;
    if (!WriteGridHeadings(tail, AHeadings) || !ANotes.SaveToStream(tail)) return false;
    // The map is dropped before the file is written and mapped again afterwards, even when the
    // write failed.
    map_.reset();
    auto f = platform::FileStream::Open(path_, platform::FileStream::Mode::ReadWrite);
    if (!f || !f->Seek(fGridHeadingsStart)) return false;
    const bool ok = f->WriteExact(tail.bytes().data(), tail.bytes().size()) && f->Flush();
    f.reset();
    MapFile();
    return ok;
  });
}

// Builds the type tree, and in create or add-to modes the token tree, from the types file.
bool TTypeFileStream::ReadAllData(TIndexFileOpeningMode mode, TTypeIndexTree* ATypeTree,
                                  TTokenIndexTree* ATokenTree, int32_t least_freq_to_show,
                                  int32_t& least_seen, int64_t token_count, uint32_t cp) {
  code_page = cp;
  return rt::ReadGuarded("TTypeFileStream::ReadAllData", [&]() -> bool {
    // A file just written is mapped again before it is read.
    if (!map_ && !MapFile()) return false;
    fTypeEntries = ReadNEntries();
    // A file with no types, or a missing type tree, is refused.
    if (fTypeEntries <= 0 || !ATypeTree) return false;
    // Modes below read-only add to the index, so they need a token tree.
    if (mode < kIndexReadOnly && !ATokenTree) return false;
    ATypeTree->Clear();
    if (ATokenTree) ATokenTree->fTotal_tokens = 0;
    int64_t total = 0;
    const int32_t n = fTypeEntries;
    // Types 0..n-2 in a shuffled order (the trees are plain search trees
    // underneath), then n-1 last.
    rt::TShuffledNumbers order(n - 1);
    bool ok = true;
    // Types read only to be shown end at a stop; the tree is then marked
    // changed, so whoever reads it next loads it again whole. Types read for
    // adding to the index are always read whole.
    const bool stops = mode >= kIndexReadOnly;
    for (int32_t k = 0; k < n && ok; ++k) {
      rt::MyYieldProcess();
      if (stops && rt::StopRequested()) {
        ATypeTree->MarkModified();
        return false;
      }
      // With n = 4, k = 0..2 take 0, 1 and 2 in shuffled order, and k = 3 takes type 3.
      const int32_t t = k < n - 1 ? order.GetANumber(k) : n - 1;
      TIndexTypeRec r;
      if (!ReadTypeRecInto(t, r)) {
        ok = false;
        break;
      }
      // Token places must lie in the token file, the first not after the last.
      if (token_count >= 0 &&
          (r.rec.first_token_place < 0 || r.rec.last_token_place < r.rec.first_token_place ||
           r.rec.last_token_place >= token_count || r.rec.freq < 1 || r.rec.n_texts < 1)) {
        ok = false;
        break;
      }
      total += r.rec.freq;
      // When only showing, types under least_freq_to_show are skipped but still added to the
      // total.
      if (mode >= kIndexReadOnly) {
        if (r.rec.freq < least_freq_to_show) continue;
        least_seen = std::min(least_seen, r.rec.freq);
        ATypeTree->Add_One(std::move(r));
      } else {
        least_seen = std::min(least_seen, r.rec.freq);
        // The token tree can see the record read while Add_One runs; the pointer is cleared before
        // r goes out of scope.
        ATokenTree->fFileReadData = &r;
        TIndexTypeRec copy = r;
        ATokenTree->Add_One(std::move(copy));
        ATokenTree->fFileReadData = nullptr;
      }
    }
    // The totals are set even when reading failed part-way.
    if (ATokenTree) ATokenTree->fTotal_tokens = total;
    ATypeTree->fTotal_tokens = total;
    if (!ok) return false;
    // The headings and notes follow the last record.
    SpanStream s = Whole();
    int32_t p = 0;
    if (!s.Seek(OffsetSlotPosition(n - 1)) || !s.ReadValue(p) || !s.Seek(p)) return false;
    const size_t stored = Version() == 0 ? kTypeRecStoredSizeV0 : kTypeRecStoredSize;
    std::u16string w;
    if (!s.Seek(p + static_cast<int64_t>(stored)) || !rt::ReadAString(s, w, fUse_Unicode, code_page))
      return false;
    // Remembered so RewriteHeadingsAndNotes knows where the tail starts.
    fGridHeadingsStart = s.Position();
    rt::TGridHeaderList headings;
    TMyStreamableStringlist notes;
    if (!ReadGridHeadings(s, headings) || !notes.ReadFromStream(s)) return false;
    fGridHeadings = std::move(headings);
    fNotes = std::move(notes);
    return true;
  });
}

}  // namespace cv
