// One concordance line: the stored records, the in-memory line, its row class
// and the routines that read word positions out of a line.
//
// Word positions 0..101: 50 is the hit, 49, 48, ... the words to its left,
// 51, 52, ... those to its right. Positions 45..55 live in the base record,
// 0..44 and 56..101 in two overflow lists (nearest first).
//
// Line stream of one line (little-endian):
//   224 bytes  TConcordEntryRecBase (sentinel 500, ExtraConcordEntryDatNum 2)
//   240 bytes  TConcordEntryRecExtraBase (zeros in lines made here)
//   string     the line text          \ the runtime's string form, UTF-16
//   string     the tag context        / when the list's text format is 4
//   int32 n, n x 6 bytes   context words
//   int32 -n   tag positions; when n > 0: 64-byte TTagPositionsExtraRec
//              (version at least 2), then n x 16 bytes
//   int32 n, n x 6 bytes   positions 44, 43, ... (left overflow)
//   int32 n, n x 6 bytes   positions 56, 57, ... (right overflow)
// Every write is checked whole; every stored count is checked against the
// bytes left before anything is read. Older lists: below version 25 there is
// no extra record; below 24 a line whose first int32 is neither 0 nor 500
// is in the old 104-byte layout (followed by a 60-byte old extra record in
// place of the context words).
//
// In memory a line keeps its texts as UTF-16 whatever the list's text format
// (which only decides the stored form), the line text compactly (one byte a
// character when all are below 256), its overflow lists as plain vectors,
// and no extra record unless one read from a file held something.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/conc_line_text.h"
#include "engine/texts/tag_swap_lists.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"

namespace keelbox {
struct TConcSettingsRec32;
}

namespace rt {
class TLemMatchStopRelHolder;
}

namespace cv {

static_assert(sizeof(void*) >= 4);
static_assert(static_cast<uint16_t>(0x0102) == 0x0102 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "stored records are little-endian");

class TConcordFilenamelist;
class TCVWordList;

using TConcordance_span = uint8_t;  // a word position 0..101
constexpr TConcordance_span kHitPosition = 50;
constexpr int32_t kLinePositions = 102;
constexpr int32_t kConcordSentinel = 500;

// A set over the positions 0..103 (13 bytes).
struct TConcordance_span_Set {
  uint8_t bits[13] = {};
  bool Has(int32_t p) const { return p >= 0 && p < 104 && (bits[p >> 3] >> (p & 7)) & 1; }
  void Include(int32_t p) {
    if (p >= 0 && p < 104) bits[p >> 3] = static_cast<uint8_t>(bits[p >> 3] | (1u << (p & 7)));
  }
  bool Empty() const {
    for (uint8_t b : bits)
      if (b) return false;
    return true;
  }
  void Clear() { *this = TConcordance_span_Set{}; }
};
static_assert(sizeof(TConcordance_span_Set) == 13);

#pragma pack(push, 1)
// One word position.
struct TSortInfoRec {
  int16_t start_position;     // first character, relative to midpoint
  int16_t coll_length;        // characters; 0: no word here
  uint8_t barrier;            // boundary after the word: 0 none .. 5 section end
  uint8_t Tag_number_1Based;  // low byte of the tag in force before the word
};

// Statistics of the text at the hit. Per unit (sentence, paragraph, heading,
// section): its number, the hit's 1-based word place in it and its length
// in words (written when the unit ends; 0 until then).
struct TSearchStatsRec {
  int32_t words_in_chunk;
  int32_t unit_numbers[4];  // units of each kind ended before the hit
  int32_t spare_20;
  int32_t places[4];        // the hit's place within each unit
  int32_t hit_words;        // words of the search word's alternative that matched
  int32_t unit_lengths[4];  // each unit's length
};

struct TConcordEntryRecBase {
  int32_t sentinel;
  int32_t byte_position;
  int32_t hit_characters;
  int32_t word_num;
  int32_t filenum_1_based_original;
  int32_t sw_number;
  int32_t concordance_line_mean_word_rank;
  uint8_t spare_percent_of_file;
  uint8_t has_percent;
  uint8_t ExtraConcordEntryDatNum;
  uint8_t tag_context_sort_Ptrpos;
  int16_t midpoint;
  TSortInfoRec fixed_sort_positions[11];  // positions 45..55
  int32_t tag_context_distance_from_SW;
  int16_t sw_starts;
  int16_t sw_finishes;
  uint8_t is_current_grid_row;
  uint8_t spare_showing_empty_tag_by_SW;
  uint8_t sw_contains_a_tag;
  uint8_t converted_to_Unicode;
  int32_t merge_num;
  int32_t conc_line_chars;
  uint32_t pExtraBase;  // meaningless on disk; 0 in memory
  float percent_of_file;
  uint8_t context_word_span;
  uint8_t spare_bytes[7];
  int32_t tag_number_1_based;
  uint8_t spare[12];
  double textfile_date;
  TSearchStatsRec extras;
  uint8_t padding[4];
};

struct TConcordEntryRecExtraBase {
  int32_t sentinel;
  int16_t tag_sort_numbers_1Based[kLinePositions];
  uint8_t spare[24];
  uint8_t spareBools[8];
};

struct TTagPositionRec {
  int16_t used_length;       // characters the tag occupies in the line
  int16_t tag_position;      // index of its first character in the line
  int32_t tag_colours[2];    // foreground, background
  int16_t tagnumber_1Based;  // 1024 a kept blanked run, 2048 + code a text marker
  uint8_t padding[2];
};

struct TTagPositionsExtraRec {
  int32_t version;
  int32_t centre_sw_position;
  uint8_t search_word_started_with_Tag;
  uint8_t pad_9;
  int16_t tag_sort_numbers_1Based[11];  // positions 45..55
  uint8_t spare1[28];
  uint8_t spare2[4];
};

// The line layout of old concordance files (104 bytes).
struct TOldConcordEntryRec {
  int32_t hit_characters;
  int32_t byte_position;
  int32_t word_num;
  int32_t unused_12;
  int32_t filenum_1_based_original;
  int32_t sw_number;
  uint8_t percent_of_file;
  uint8_t has_percent;
  uint8_t ExtraConcordEntryDatNum;
  uint8_t tag_context_sort_Ptrpos;
  int16_t midpoint;
  uint8_t unused_30[6];
  TSortInfoRec fixed_sort_positions[11];
  uint8_t unused_102[2];
};
#pragma pack(pop)

static_assert(sizeof(TSortInfoRec) == 6);
static_assert(offsetof(TSortInfoRec, coll_length) == 2);
static_assert(offsetof(TSortInfoRec, barrier) == 4);
static_assert(offsetof(TSortInfoRec, Tag_number_1Based) == 5);
static_assert(sizeof(TSearchStatsRec) == 60);
static_assert(offsetof(TSearchStatsRec, unit_numbers) == 4);
static_assert(offsetof(TSearchStatsRec, places) == 24);
static_assert(offsetof(TSearchStatsRec, hit_words) == 40);
static_assert(offsetof(TSearchStatsRec, unit_lengths) == 44);
static_assert(sizeof(TConcordEntryRecBase) == 224);
static_assert(offsetof(TConcordEntryRecBase, byte_position) == 4);
static_assert(offsetof(TConcordEntryRecBase, hit_characters) == 8);
static_assert(offsetof(TConcordEntryRecBase, word_num) == 12);
static_assert(offsetof(TConcordEntryRecBase, filenum_1_based_original) == 16);
static_assert(offsetof(TConcordEntryRecBase, sw_number) == 20);
static_assert(offsetof(TConcordEntryRecBase, concordance_line_mean_word_rank) == 24);
static_assert(offsetof(TConcordEntryRecBase, spare_percent_of_file) == 28);
static_assert(offsetof(TConcordEntryRecBase, has_percent) == 29);
static_assert(offsetof(TConcordEntryRecBase, ExtraConcordEntryDatNum) == 30);
static_assert(offsetof(TConcordEntryRecBase, tag_context_sort_Ptrpos) == 31);
static_assert(offsetof(TConcordEntryRecBase, midpoint) == 32);
static_assert(offsetof(TConcordEntryRecBase, fixed_sort_positions) == 34);
static_assert(offsetof(TConcordEntryRecBase, tag_context_distance_from_SW) == 100);
static_assert(offsetof(TConcordEntryRecBase, sw_starts) == 104);
static_assert(offsetof(TConcordEntryRecBase, sw_finishes) == 106);
static_assert(offsetof(TConcordEntryRecBase, is_current_grid_row) == 108);
static_assert(offsetof(TConcordEntryRecBase, spare_showing_empty_tag_by_SW) == 109);
static_assert(offsetof(TConcordEntryRecBase, sw_contains_a_tag) == 110);
static_assert(offsetof(TConcordEntryRecBase, converted_to_Unicode) == 111);
static_assert(offsetof(TConcordEntryRecBase, merge_num) == 112);
static_assert(offsetof(TConcordEntryRecBase, conc_line_chars) == 116);
static_assert(offsetof(TConcordEntryRecBase, pExtraBase) == 120);
static_assert(offsetof(TConcordEntryRecBase, percent_of_file) == 124);
static_assert(offsetof(TConcordEntryRecBase, context_word_span) == 128);
static_assert(offsetof(TConcordEntryRecBase, spare_bytes) == 129);
static_assert(offsetof(TConcordEntryRecBase, tag_number_1_based) == 136);
static_assert(offsetof(TConcordEntryRecBase, spare) == 140);
static_assert(offsetof(TConcordEntryRecBase, textfile_date) == 152);
static_assert(offsetof(TConcordEntryRecBase, extras) == 160);
static_assert(offsetof(TConcordEntryRecBase, padding) == 220);
static_assert(sizeof(TConcordEntryRecExtraBase) == 240);
static_assert(offsetof(TConcordEntryRecExtraBase, tag_sort_numbers_1Based) == 4);
static_assert(offsetof(TConcordEntryRecExtraBase, spare) == 208);
static_assert(offsetof(TConcordEntryRecExtraBase, spareBools) == 232);
static_assert(sizeof(TTagPositionRec) == 16);
static_assert(offsetof(TTagPositionRec, tag_position) == 2);
static_assert(offsetof(TTagPositionRec, tag_colours) == 4);
static_assert(offsetof(TTagPositionRec, tagnumber_1Based) == 12);
static_assert(sizeof(TTagPositionsExtraRec) == 64);
static_assert(offsetof(TTagPositionsExtraRec, centre_sw_position) == 4);
static_assert(offsetof(TTagPositionsExtraRec, search_word_started_with_Tag) == 8);
static_assert(offsetof(TTagPositionsExtraRec, tag_sort_numbers_1Based) == 10);
static_assert(offsetof(TTagPositionsExtraRec, spare1) == 32);
static_assert(offsetof(TTagPositionsExtraRec, spare2) == 60);
static_assert(sizeof(TOldConcordEntryRec) == 104);
static_assert(offsetof(TOldConcordEntryRec, filenum_1_based_original) == 16);
static_assert(offsetof(TOldConcordEntryRec, percent_of_file) == 24);
static_assert(offsetof(TOldConcordEntryRec, midpoint) == 28);
static_assert(offsetof(TOldConcordEntryRec, fixed_sort_positions) == 36);

// The tag positions of a line.
class TTagPositionsList {
 public:
  TTagPositionsExtraRec extrainfo{};
  std::vector<TTagPositionRec> items;

  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  void Clear() {
    extrainfo = TTagPositionsExtraRec{};
    items.clear();
  }
  // n < 0: the 64-byte header first; then |n| records of 16 bytes.
  bool ReadFromStream(int32_t n, platform::Stream& s);
  // The header (version at least 2) and the records.
  bool SaveToStream(platform::Stream& s);
  // Every item whose tag number n is 1..count takes the colours of stored tag n.
  void ChangeColoursTo(const std::vector<TStoredTagRec>& tags);
  void SetToZeroLength(int32_t index);
};
// Item n, or zeros with tagnumber_1Based -1 at or past the end.
void GetTagPositionRec(const TTagPositionsList& list, int32_t n, TTagPositionRec& rec);
// Item n's tag number, or 0 at or past the end.
int32_t TagNumberAtIndex(const TTagPositionsList& list, int32_t n);

using TSortInfoRecList = std::vector<TSortInfoRec>;
// Item n, zeros out of range.
void GetSortInfoRec(const TSortInfoRecList& list, int32_t n, TSortInfoRec& rec);

// The in-memory line.
struct TConcordEntryRec {
  TConcordEntryRecBase base{};
  TSortInfoRecList other_context_words;
  TTagPositionsList tag_positions_in_line;
  TSortInfoRecList other_left_collocs;   // positions 44, 43, ...
  TSortInfoRecList other_right_collocs;  // positions 56, 57, ...
  std::u16string tagfile_tag_context;
  TConcLineText conc_line;
  // A non-zero extra record read from a file; lines made here have none.
  std::unique_ptr<TConcordEntryRecExtraBase> extra;

  TConcordEntryRec() = default;
  TConcordEntryRec(TConcordEntryRec&&) = default;
  TConcordEntryRec& operator=(TConcordEntryRec&&) = default;
  TConcordEntryRec Clone() const;
};

// The word position pos of a line; zeros where there is none.
void ContextWordPosition(const TConcordEntryRec& rec, int32_t pos, TSortInfoRec& r);
// The reach of the context from the hit, rightwards or leftwards, up to
// limit, stopping at a missing word or at a barrier of at least stop_at
// (0: no barrier stops). Rightwards the first position not included,
// leftwards the first position included.
uint8_t ContextExtent(bool rightwards, uint8_t limit, uint8_t stop_at, const TConcordEntryRec& rec);
// For positions 45..55: the 1-based index of the tag that ends exactly where
// the word begins (searched onwards from the last match), else unchanged.
void MatchContextWordsToTags(TConcordEntryRec& rec);
// `numchars` characters of the line from half of them before its midpoint
// (1-based, at least the first); empty when the line ends before that.
std::u16string CharactersAroundMidpoint(const TConcordEntryRec& rec, int32_t numchars);
void FreeConcordEntryStrings(TConcordEntryRec& rec);
uint8_t SortLevelToMarkKind(uint8_t level);

// Reads 104 bytes of the old layout into rec.base; true only when all came.
bool ReadOldConcordEntryRec(TConcordEntryRec& rec, platform::Stream& s);
// Consumes an old extra record: 40 bytes for kind 1, 60 for kind 2.
bool SkipOldExtraRec(int32_t kind, platform::Stream& s);

// What reading a line needs of its list, and what it tells the list.
struct TConcordLineReadContext {
  int32_t version = 25;                                // the list's version
  bool unicode = true;                                 // strings in UTF-16
  uint32_t code_page = 0;                              // of 8-bit strings
  int32_t file_count = 0;                              // rows of the concordance's file list
  bool list_empty = true;                              // the line is the list's first
  const std::vector<uint8_t>* sw_tag_table = nullptr;  // search words holding paired tags
  // Called at the first old-layout line of a list; answers whether its texts
  // are UTF-16 (the list's text format is set from the answer).
  std::function<bool()> ask_old_unicode;
  bool cv4data = false;              // in/out: an old line layout was met
  bool dud_filenames_found = false;  // out: a file number outside the file list
  bool has_tag_file_data = false;    // out: a line carried tag positions
};

// Writes one line; false when any part was not written whole.
bool SaveConcordLine(platform::Stream& s, TConcordEntryRec& rec, bool unicode, uint32_t code_page);
// Reads one line into rec (zero-filled first); false on a short or damaged
// stream, rec then keeping what was read.
bool ReadConcordLine(platform::Stream& s, TConcordEntryRec& rec, TConcordLineReadContext& ctx);

// What a concordance line and list need of the holder that owns them. The
// concordance holder implements it; a list under any other holder has no
// settings, file list or reference list.
class TConcordHolderServices {
 public:
  virtual ~TConcordHolderServices() = default;
  virtual keelbox::TConcSettingsRec32* ConcSettings() = 0;
  virtual TConcordFilenamelist* ConcFileList() = 0;
  // The main list of the reference word list with its rank orders; null when none.
  virtual TCVWordList* ReferenceWordList() { return nullptr; }
  // The holder's flag that an old line layout was met while reading.
  virtual bool OldLayoutMet() const { return false; }
  virtual void SetOldLayoutMet(bool on) { (void)on; }
  // Per search word: whether it holds paired tag mark-up (empty when unknown).
  virtual const std::vector<uint8_t>* SearchWordTagTable() { return nullptr; }
  virtual const std::vector<TStoredTagRec>* SavedTags() { return nullptr; }
  // Whether tags are shown by their descriptions.
  virtual bool ReplaceTagsByDescriptions() const { return false; }
  // The lemma list in use by the concordance (null when none) and its stage.
  virtual rt::TLemMatchStopRelHolder* LemmaLists() { return nullptr; }
  virtual uint8_t LemmaStage() const { return 0; }
  virtual std::vector<std::u16string> TypedSearchWords() { return {}; }
  // Left and right span limits of the collocate list (positions).
  virtual void CollocateSpanLimits(int32_t& left, int32_t& right) {
    left = 45;
    right = 55;
  }
  // Asked at the first old-layout line of a list: whether its texts are UTF-16.
  virtual bool AskOldLinesUnicode(const std::u16string& first_file_short_name) {
    (void)first_file_short_name;
    return false;
  }
  // Reads the line again from its source text: fills `fresh` with the new
  // line text, tag positions and tag context for the text at the line's byte
  // position, capturing up to chars characters. False when it cannot.
  virtual bool RereadLineFromSource(const TConcordEntryRec& stored, int32_t chars, TConcordEntryRec& fresh) {
    (void)stored;
    (void)chars;
    (void)fresh;
    return false;
  }
  // Marks the holder as changed (tag colours).
  virtual void SetHolderChanged() {}
};

// What a line's stream needs of the list that holds it. The concordance list
// implements it; a row under any other list reads and writes as a current
// UTF-16 line.
class TConcordLineOwner {
 public:
  virtual ~TConcordLineOwner() = default;
  virtual TConcordLineReadContext BeginLineRead() = 0;
  virtual void EndLineRead(const TConcordLineReadContext& ctx) = 0;
  virtual bool LinesInUnicode() = 0;
  virtual uint32_t LinesCodePage() = 0;
};

struct THighlightNumAndPos {
  int32_t Highlight_number = -1;
  TConcordance_span_Set Highlight_span_pos_set;
};

// A row of the concordance list.
class TConcordanceEntry : public rt::TCVBaseListObject {
 public:
  TConcordanceEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // A row of AParent that takes over d.
  static std::unique_ptr<TConcordanceEntry> Create(rt::TCVBaseDataClass* AParent, TConcordEntryRec&& d);
  ~TConcordanceEntry() override;

  bool IsCurrentGridRow() const { return fData.base.is_current_grid_row != 0; }
  void SetCurrentGridRow(bool on) { fData.base.is_current_grid_row = on ? 1 : 0; }
  // Texts are held as UTF-16 already; nothing to convert.
  void ConvertEntryToUnicode(uint32_t cp) override { (void)cp; }
  // Same midpoint and the same 500 characters from midpoint - 250 (or the
  // same whole lines when either is shorter).
  bool IsDuplicateOf(const TConcordanceEntry& Another) const;
  // A hash of what IsDuplicateOf compares: lines that are duplicates have
  // the same hash.
  uint64_t DuplicateHash() const;
  float GetAValueAsSingle(int32_t rownum, int32_t TrueCol);
  std::u16string MainWordOnly() const override { return fData.conc_line.str(); }
  int32_t MainWordLength() const override { return static_cast<int32_t>(fData.conc_line.size()); }
  int32_t ThisListsConcordanceMidpoint() const { return fData.base.midpoint; }
  std::u16string GetAWordAsString(int32_t ARowNum, int32_t AColNum) override;
  void SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value);
  std::u16string ConcordanceCharactersAroundMidpoint(int32_t numchars) const;
  void ResetHighlight() { fhighlightnumAndPos = THighlightNumAndPos{}; }
  // Mean frequency rank of the line's words in the reference word list.
  int32_t LineMeanWordRank() const;

  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  THighlightNumAndPos fhighlightnumAndPos;
  TConcordEntryRec fData;
  bool found_both_ends_of_sentence = false;

 private:
  TConcordLineOwner* Owner() const;
  TConcordHolderServices* Services() const;
};

// Mean rank of the words of a line text in a word list with rank orders: each
// blank-separated piece, trimmed and stripped to letters at both ends, that
// does not begin with a capital; a word missing from the list counts as the
// list's entry count + 1000; the mean rounded half to even. 1 when there is
// no list; 0 when no piece counts.
int32_t LineMeanWordRank(const std::u16string& line, TCVWordList* reference);

}  // namespace cv
