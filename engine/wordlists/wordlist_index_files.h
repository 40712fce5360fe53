// The word-list index on disk: four files sharing one base name.
//
// ".tokens"
//   0    57 bytes  results-file header: the current tool's signature, 0,
//                  version 1, save width -1, list signature of list type 23
//   57   int32     number of tokens n
//   61   n x 16    one TTokensFileRec per token, in text order over all texts
//   61 + 16n       the 3,352-byte index settings block
// ".types"
//   0    61 bytes  the same head; the count is the number of types t
//   61   t x int32 offset table: slot k holds the file position of type k's record
//        then the type records in ascending type number: 36 bytes of
//        TIndexTypeRecStored (24 in a file whose header version is 0) and the
//        word (runtime string form; UTF-16 when the index's main list is
//        UTF-16, else 8-bit in the language's code page)
//        then the grid headings and the notes
// ".stats"   the statistics list file of the indexed texts (list type 19)
// ".markup"  the section starts of the indexed texts
//
// Each token's record links to the next token of the same type; every type
// record names its first and latest token. Readers trust nothing: a link is
// followed only when it points further on and stays inside the file, so a
// damaged chain ends rather than loops; a count that the file's size does not
// hold refuses the file; a short read is a failure.
//
// Building a new index writes the token records to ".tokens" as they are
// made, in bounded batches, and makes the chain links when the index is
// saved, in one pass from the last record back that needs only the nearest
// later token of each type. Adding to an index keeps its records in memory
// and patches the links there. Reading maps the file.
// Offsets and sizes are 64-bit; a token index and the counts are 32-bit as
// the layout stores them.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_types.h"
#include "engine/cvm/staged_files.h"
#include "engine/cvm/work_derived.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/file_map.h"
#include "platform/stream.h"
#include "runtime/grid_headings.h"
#include "runtime/refusal.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox_block.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index files are little-endian");

namespace cv {

class TCVEldestSister;
class TTypeIndexTree;
class TTokenIndexTree;

constexpr int64_t kIndexHeadSize = 61;
constexpr int64_t kIndexCountOffset = 57;
constexpr int64_t kTokenRecSize = 16;
constexpr int64_t kIndexSettingsSize = 3352;
constexpr int64_t kTypeRecStoredSize = 36;
constexpr int64_t kTypeRecStoredSizeV0 = 24;
// Records a caller may ask ReadSeveralTextOrderRecs for at once.
constexpr int32_t kSeveralTokenRecs = 102;

// The marker nibble of a token's type number.
constexpr uint32_t kTypeNumberMask = 0x0FFFFFFF;
constexpr uint32_t kMarkPunctEnd = 0x10000000;
constexpr uint32_t kMarkSentEnd = 0x20000000;
constexpr uint32_t kMarkParaHeadEnd = 0x40000000;
constexpr uint32_t kMarkTextEnd = 0x80000000;

inline uint32_t TypeRecWithoutTextMarker(uint32_t v) { return v & kTypeNumberMask; }
inline bool TypeRecIsUnmarked(uint32_t v) { return (v & ~kTypeNumberMask) == 0; }
inline bool TypeRecIsPunctEnd(uint32_t v) { return (v & kMarkPunctEnd) != 0; }
inline bool TypeRecIsSentEnd(uint32_t v) { return (v & kMarkSentEnd) != 0; }
inline bool TypeRecIsParaHeadEnd(uint32_t v) { return (v & kMarkParaHeadEnd) != 0; }
inline bool TypeRecIsTextEnd(uint32_t v) { return (v & kMarkTextEnd) != 0; }

#pragma pack(push, 1)
struct TTokensFileRec {
  uint32_t word_type_number;    // bits 0-27 type, 28-31 marker
  int32_t next_known_token;     // next token of the same type; -1 none
  int32_t file_number;          // text number from 1
  uint32_t file_byte_position;  // byte offset of the token in its text as stored
};
struct TIndexTypeRecStored {
  int32_t first_token_place;
  int32_t last_token_place;
  uint32_t word_type_num;
  int32_t last_running_word_count;
  int32_t n_texts;
  int32_t freq;
  uint8_t spare[12];
};
#pragma pack(pop)
static_assert(sizeof(TTokensFileRec) == kTokenRecSize);
static_assert(offsetof(TTokensFileRec, word_type_number) == 0);
static_assert(offsetof(TTokensFileRec, next_known_token) == 4);
static_assert(offsetof(TTokensFileRec, file_number) == 8);
static_assert(offsetof(TTokensFileRec, file_byte_position) == 12);
static_assert(sizeof(TIndexTypeRecStored) == kTypeRecStoredSize);
static_assert(offsetof(TIndexTypeRecStored, first_token_place) == 0);
static_assert(offsetof(TIndexTypeRecStored, last_token_place) == 4);
static_assert(offsetof(TIndexTypeRecStored, word_type_num) == 8);
static_assert(offsetof(TIndexTypeRecStored, last_running_word_count) == 12);
static_assert(offsetof(TIndexTypeRecStored, n_texts) == 16);
static_assert(offsetof(TIndexTypeRecStored, freq) == 20);
static_assert(offsetof(TIndexTypeRecStored, spare) == 24);

// One type: the stored fields and its word (held as UTF-16 in memory
// whatever the index's width on disk).
struct TIndexTypeRec {
  TIndexTypeRecStored rec;
  std::u16string w;
  // A record as a new type starts: every byte 0xFF.
  static TIndexTypeRec Blank();
};

using TTokensFileRecArray = TTokensFileRec[kSeveralTokenRecs];

// Byte offsets of the index settings block's fields.
namespace index_settings {
constexpr size_t kMarker = 0;
constexpr size_t kTextSettings = 4;
constexpr size_t kRelationSettings = 3032;
constexpr size_t kRelationSettingsSize = 180;
constexpr size_t kStopAt = 3033;
constexpr size_t kOmitHash = 3035;
constexpr size_t kSpan = 3048;
constexpr size_t kMinJointFreq = 3052;
constexpr size_t kConcSaveValue = 3212;
constexpr size_t kClusterSettings = 3244;
constexpr size_t kClusterSettingsSize = 40;
constexpr size_t kMinClusterSize = 3244;
constexpr size_t kClusterMinTexts = 3248;
constexpr size_t kWorkingPercent = 3252;
constexpr size_t kMaxClusterSize = 3260;
constexpr size_t kSecondsPerType = 3264;
constexpr size_t kOmitPhraseFrames = 3268;
constexpr size_t kIncludeDispersion = 3269;
constexpr size_t kStopListInUse = 3272;
constexpr size_t kDropStopListClusters = 3273;
constexpr size_t kLeastClusterFreq = 3276;
constexpr size_t kClustersPerText = 3285;
constexpr size_t kWordsUnicode = 3286;
constexpr size_t kUnicodeSet = 3287;
constexpr size_t kSavedMark = 3288;
constexpr size_t kLeastFreqToShow = 3292;
constexpr size_t kRunWordsAtTextStart = 3296;
}  // namespace index_settings

template <typename T>
T GetIndexSetting(const keelbox::TWordlist_index_settings_rec& s, size_t offset);
template <typename T>
void SetIndexSetting(keelbox::TWordlist_index_settings_rec& s, size_t offset, T value);

// The four names of an index: its base name (the name without extension)
// with ".tokens", ".types", ".stats" and ".markup".
struct TIndexFileNames {
  std::u16string base, tokens, types, stats, markup;
  static TIndexFileNames Of(const std::u16string& index_file_name);
};

// Open modes: 0 create, 1 add to, 2 and above read only; and the file modes
// they map to.
using TIndexFileOpeningMode = uint8_t;
constexpr TIndexFileOpeningMode kIndexCreate = 0;
constexpr TIndexFileOpeningMode kIndexAddTo = 1;
constexpr TIndexFileOpeningMode kIndexReadOnly = 2;
constexpr uint16_t kFileModeCreate = 0xFF00;
constexpr uint16_t kFileModeReadWrite = 0x42;
constexpr uint16_t kFileModeRead = 0x40;
uint16_t IndexOpenModeToFileMode(TIndexFileOpeningMode mode);

// The head both files begin with, as written now.
rt::TCheckSignature MakeIndexHead();

// Streams of the parts after the type records and of ".markup".
bool WriteGridHeadings(platform::Stream& s, const rt::TGridHeaderList& h);
bool ReadGridHeadings(platform::Stream& s, rt::TGridHeaderList& h);
bool SaveSectionStarts(const std::u16string& file_name, const TSectionStartsList& list);
bool ReadSectionStarts(const std::u16string& file_name, TSectionStartsList& list);

// A read-only stream over bytes it does not own (a mapped file).
class SpanStream : public platform::Stream {
 public:
  SpanStream(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Position() const override { return pos_; }
  bool Seek(int64_t position) override;
  int64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// What ".tokens" and ".types" share: the file, its head and open mode.
class TIndexFileStream {
 public:
  // Opens the file in the file mode of `Mode` (see IndexOpenModeToFileMode).
  // IsOpen tells whether that worked. ACVMainList decides whether words are
  // UTF-16; not owned, may be null (8-bit).
  TIndexFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename, uint16_t FileMode);
  virtual ~TIndexFileStream();

  bool IsOpen() const { return open_; }
  const std::u16string& FileName() const { return filename_; }
  // Reads the 57-byte head; true when it carries the current tool's signature
  // and list type 23 (the type found goes to `list`).
  bool CheckSignature();
  int32_t CheckSaveWidth() const { return fcheck.value3; }
  // Whether the file opened (read-only or to add to) is still the one under
  // its name: a run of another process may have put a new index there.
  // False for a file this stream made.
  bool StillUnderItsName() const;
  int32_t Version() const { return fcheck.value2; }
  // The count at offset 57 when the head is valid; -1 otherwise.
  virtual int32_t ReadNEntries();
  bool WordsUnicode() const;

  rt::TCheckSignature fcheck{};
  uint8_t list = rt::kNoListType;
  TCVEldestSister* CVMainList;

 protected:
  // Bytes of the file as it was when opened (mapped), or null.
  const uint8_t* Bytes() const { return map_ ? map_->data() : nullptr; }
  int64_t FileSizeAtOpen() const { return map_ ? static_cast<int64_t>(map_->size()) : 0; }
  bool MapFile();
  std::string path_;
  std::u16string filename_;
  uint16_t file_mode_;
  bool open_ = false;
  std::unique_ptr<platform::ReadOnlyFileMap> map_;
  // The file opened: its device and inode.
  uint64_t device_ = 0, inode_ = 0;
};

// ".tokens". In create mode the records go to the file as they are made,
// through a buffer of SpillRecords records, each written with its link -1,
// through the one descriptor opened as the file was made; Saved makes the
// links (reading back what was written through it, a batch at a time, last
// batch first; a type number above those written fails the save) and
// writes the count and the settings block. In add mode
// the records live in memory until Saved writes the whole file. In read-only
// mode, and once saved, they are read from the map.
class TTokenFileStream : public TIndexFileStream {
 public:
  // Records held in memory while building a new index, and the size of the
  // batches the links are made in: 512 KB.
  static constexpr size_t kSpillRecords = size_t{1} << 15;

  TTokenFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename, uint16_t FileMode);

  // Reads the head; in read-only and add mode also checks that the file
  // holds the records it counts (and the settings block after them) and, in
  // add mode, takes the records into memory. -1 for a file that fails.
  int32_t ReadNEntries() override;
  // Writes the head alone with count n (a new index: count 0).
  bool WriteNEntries(int32_t total_entries_now);

  int32_t fTokenEntries = 0;
  TTokensFileRec fTokenFileRec{};

  int32_t Count() const { return fTokenEntries; }
  // Record i; false outside 0..Count-1 (a short read).
  bool ReadTextOrderRec(int64_t index);
  bool ReadTokenRec(int64_t i, TTokensFileRec& rec) const;
  // `how_many` (at most 102) records from `index`; `into` filled with 0xFF
  // first. False (nothing read) when they do not all lie in the file.
  bool ReadSeveralTextOrderRecs(int64_t index, int32_t how_many, TTokensFileRecArray& into) const;
  // The type number of token i without its marker, or -1.
  int32_t ReadTypeNumberOfToken(int64_t i, uint32_t& number) const;
  // Visits the chain of one type from `first`, each token index and record in
  // turn; false when a link is damaged (the visit stops before it). A link
  // must point past its own token and inside the file.
  template <typename Visit>
  bool VisitChain(int32_t first, Visit&& visit) const;
  // True when token i's link is -1 or a valid next token.
  bool LinkIsSound(int64_t i, int32_t next) const { return next == -1 || (next > i && next < fTokenEntries); }

  // ---- building (create and add mode) ----
  // Appends a record. A write that fails (a full disk) makes Saved fail;
  // the records after it are counted and dropped.
  void WriteAtEnd(const TTokensFileRec& data);
  // Add mode: links token old_index to new_next_known_position; nothing when
  // old_index is outside the records. Create mode makes every link when
  // saved and needs none of these (see LinksMadeWhenSaved).
  void UpdateNextKnownToken(int64_t old_index, int32_t new_next_known_position);
  bool LinksMadeWhenSaved() const { return spilling_; }
  // The buffer size while building a new index (at least 1); tests make it
  // tiny so that many batches are written.
  void SetSpillRecords(size_t n) { spill_records_ = std::max<size_t>(n, 1); }
  // The last record ends its text: bits 28-30 cleared, bit 31 set.
  bool MakeLastEntryEOT();
  // The settings block stored after the records (read-only and add mode).
  bool ReadIndexSettings(keelbox::TWordlist_index_settings_rec& into) const;
  // What follows the settings block (an older index keeps its statistics there).
  SpanStream AfterIndexSettings() const;
  // Writes the head, every record (create mode: the records not yet written
  // and every link) and the settings block; the file is mapped for reading
  // afterwards.
  bool Saved(const keelbox::TWordlist_index_settings_rec& settings);
  // Add mode: the records of the index being added to and those added.
  const std::vector<TTokensFileRec>& BuildingRecords() const { return records_; }
  bool Building() const { return building_; }

  // File position of token i (64-bit: an index may pass 4 GB).
  static int64_t TokenOffset(int64_t i) { return kIndexHeadSize + kTokenRecSize * i; }

 private:
  const TTokensFileRec* RecordAt(int64_t i) const;
  bool SavedSpilled(const keelbox::TWordlist_index_settings_rec& settings);
  bool WriteSpill();
  bool building_ = false;
  // Add mode: every record. Create mode: the records from `spilled_` on,
  // not yet written (never more than spill_records_).
  std::vector<TTokensFileRec> records_;
  // Create mode: records go to the file as made.
  bool spilling_ = false;
  bool spill_failed_ = false;
  int64_t spilled_ = 0;        // records written so far
  int64_t highest_type_ = -1;  // the highest type number of the records made
  size_t spill_records_ = kSpillRecords;
  std::unique_ptr<platform::FileStream> spill_;
  mutable TTokensFileRec read_back_{};  // a written record read again
};

// ".types".
class TTypeFileStream : public TIndexFileStream {
 public:
  TTypeFileStream(TCVEldestSister* ACVMainList, const std::u16string& filename, uint16_t FileMode);

  int32_t ReadNEntries() override;
  static int64_t OffsetSlotPosition(int64_t t) { return kIndexHeadSize + 4 * t; }
  // Type t's record and word; false when the slot points outside the file,
  // the record there carries another number, or the file ends early.
  bool ReadTypeRecInto(int32_t t, TIndexTypeRec& rec);
  // Type t's stored record alone, on the same terms (t below fTypeEntries).
  bool ReadTypeRecStored(int32_t t, TIndexTypeRecStored& rec) const;
  // Writes the whole file: head, table, the type tree's records in order
  // (freed as they go), headings and notes. fTypeEntries is the count.
  bool WriteAllData(TTypeIndexTree& ATree, uint32_t code_page);
  // Writes the headings and notes again where the headings begin.
  bool RewriteHeadingsAndNotes(const TMyStreamableStringlist& ANotes, const rt::TGridHeaderList& AHeadings);
  // Reads every type record into the trees (see the handler); mode 2 and
  // above into the type tree, 0 and 1 into the token tree. Records below
  // `least_freq_to_show` are left out in read-only mode; `least_seen` falls
  // to the smallest frequency kept. `token_count`, when not negative, bounds
  // the token places a record may name. A read-only load ends at a stop
  // (false, the type tree marked changed).
  bool ReadAllData(TIndexFileOpeningMode mode, TTypeIndexTree* ATypeTree, TTokenIndexTree* ATokenTree,
                   int32_t least_freq_to_show, int32_t& least_seen, int64_t token_count, uint32_t code_page);

  rt::TGridHeaderList fGridHeadings;
  // Whether the words are stored as UTF-16 (else 8-bit in code_page); set
  // from the main list when made, by the index's owner before reading.
  bool fUse_Unicode = false;
  TMyStreamableStringlist fNotes;
  int64_t fGridHeadingsStart = 0;
  int32_t fTypeEntries = 0;
  uint32_t code_page = 0;

 private:
  SpanStream Whole() const { return SpanStream(Bytes(), FileSizeAtOpen()); }
};

// Why a token file and a type file are not of one build of an index, as a
// line for the log; empty when they agree. They agree when the types'
// frequencies add up to the token count and each type's first and latest
// token are of that type. `types` has its count in fTypeEntries. The host's
// yield method is called on the way (paced); a stop is not heard.
std::u16string TokensAndTypesDisagree(const TTokenFileStream& tokens, const TTypeFileStream& types);

// The longest extension of an index's files (".tokens", ".markup").
constexpr size_t kLongestIndexExtension = 7;
// The move into place of the four files of a new index of the name
// `index_file` (see TFileSetMove: built under hidden names beside its
// tokens file, the older files kept as the backup when they read as one
// build); false when a name's links loop or a name is a folder.
bool IndexMoveOf(const std::u16string& index_file, TFileSetMove& move);
// How long a reader of an index waits for a move of its files under way.
constexpr std::chrono::seconds kIndexMoveWait{10};
// A reader's hold on the files of the index `index_file` (see
// TFileSetMove::HeldForReading), taken by every reader before it opens
// them: a move of them that a killed run cut short is finished first, and
// no move begins until `hold` is released. Refused when a move under way
// does not end within kIndexMoveWait or this process holds the files
// already (the refusal shows the index as `shown_as`); false when a stop is
// asked for.
rt::TDone HeldForReadingIndex(const std::u16string& index_file, TFileSetMove& hold,
                              const std::u16string& shown_as);
// The refusal of `index_file` that this process holds already.
rt::TRefusal IndexHeldHereRefusal(const std::u16string& index_file);
// The same for one who changes the files of the index in place (see
// TFileSetMove::HeldForChanging): the names are held alone.
bool HeldForChangingIndex(const std::u16string& index_file, TFileSetMove& hold);

template <typename Visit>
bool TTokenFileStream::VisitChain(int32_t first, Visit&& visit) const {
  if (first < 0 || first >= fTokenEntries) return first == -1;
  int64_t i = first;
  while (true) {
    const TTokensFileRec* r = RecordAt(i);
    if (!r) return false;
    visit(i, *r);
    const int32_t next = r->next_known_token;
    if (next == -1) return true;
    if (!LinkIsSound(i, next)) return false;
    i = next;
  }
}

}  // namespace cv
