// The row records the engine writes into records its host provides
// (GetWordListDetails, GetKeyWordDetails, GetCollocateDetails,
// ConcordanceLine): packed, little-endian, UTF-16 texts NUL-terminated,
// every byte not named zero. Their sizes and offsets are fixed.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace cv {

static_assert(std::endian::native == std::endian::little, "the host records are little-endian");

constexpr size_t kApiRowWordUnits = 200;    // 199 characters and a NUL
constexpr size_t kApiCollocateUnits = 100;  // 99 characters and a NUL
constexpr size_t kApiCollocatePositions = 51;
constexpr size_t kApiSortPositions = 11;
constexpr size_t kApiSearchStats = 15;

// ---- the row records the host provides; every byte not named is zero ----
#pragma pack(push, 1)
// One word-list row.
struct WordListDetailsRec {
  int32_t n_texts;  // texts the word occurs in
  int32_t freq;
  char16_t word[kApiRowWordUnits];
  uint8_t zero_408[4];
};

// One key-word row: the first two integers and the single of the row
// record, the single widened.
struct KeyWordDetailsRec {
  int32_t value0;  // frequency
  int32_t value4;  // frequency in the reference
  double value8;   // keyness
  char16_t word[kApiRowWordUnits];
  uint8_t zero_416[8];
};

// One collocate row: seven integers from offset 80 of the row record, four
// from offset 4, the row's positions (count and at most 51 values), the
// collocate, and the integer at offset 24 of the row record.
struct TAPICollocateEntryRec {
  int32_t values_80[7];
  int32_t values_4[4];
  int32_t position_count;
  int32_t positions[kApiCollocatePositions];
  char16_t collocate[kApiCollocateUnits];
  uint8_t zero_452[4];
  int32_t value_24;
};

// A sort position of a concordance line.
struct TAPISortPosition {
  int32_t start_position;
  int32_t coll_length;
  int32_t barrier;
};

// One concordance line, without its text.
struct TAPIConcordEntryRec {
  int32_t hit_characters;
  int32_t byte_position;
  int32_t word_num;
  int32_t midpoint;
  uint8_t zero_16[4];
  int32_t filenum_1_based_original;
  int32_t sw_number;
  int32_t tag_context_sort_Ptrpos;
  int32_t percent_of_file;  // rounded, halves to even
  uint16_t has_percent;     // 0xFFFF when set
  uint8_t zero_38[2];
  TAPISortPosition fixed_sort_positions[kApiSortPositions];
  uint8_t zero_172[12];
  int32_t extras[kApiSearchStats];  // the line's search statistics
  uint8_t zero_244[20004];
};
#pragma pack(pop)

static_assert(sizeof(WordListDetailsRec) == 412);
static_assert(offsetof(WordListDetailsRec, n_texts) == 0);
static_assert(offsetof(WordListDetailsRec, freq) == 4);
static_assert(offsetof(WordListDetailsRec, word) == 8);
static_assert(offsetof(WordListDetailsRec, zero_408) == 408);

static_assert(sizeof(KeyWordDetailsRec) == 424);
static_assert(offsetof(KeyWordDetailsRec, value0) == 0);
static_assert(offsetof(KeyWordDetailsRec, value4) == 4);
static_assert(offsetof(KeyWordDetailsRec, value8) == 8);
static_assert(offsetof(KeyWordDetailsRec, word) == 16);
static_assert(offsetof(KeyWordDetailsRec, zero_416) == 416);

static_assert(sizeof(TAPICollocateEntryRec) == 460);
static_assert(offsetof(TAPICollocateEntryRec, values_80) == 0);
static_assert(offsetof(TAPICollocateEntryRec, values_4) == 28);
static_assert(offsetof(TAPICollocateEntryRec, position_count) == 44);
static_assert(offsetof(TAPICollocateEntryRec, positions) == 48);
static_assert(offsetof(TAPICollocateEntryRec, collocate) == 252);
static_assert(offsetof(TAPICollocateEntryRec, zero_452) == 452);
static_assert(offsetof(TAPICollocateEntryRec, value_24) == 456);

static_assert(sizeof(TAPISortPosition) == 12);
static_assert(offsetof(TAPISortPosition, coll_length) == 4);
static_assert(offsetof(TAPISortPosition, barrier) == 8);
static_assert(sizeof(TAPIConcordEntryRec) == 20248);
static_assert(offsetof(TAPIConcordEntryRec, hit_characters) == 0);
static_assert(offsetof(TAPIConcordEntryRec, byte_position) == 4);
static_assert(offsetof(TAPIConcordEntryRec, word_num) == 8);
static_assert(offsetof(TAPIConcordEntryRec, midpoint) == 12);
static_assert(offsetof(TAPIConcordEntryRec, zero_16) == 16);
static_assert(offsetof(TAPIConcordEntryRec, filenum_1_based_original) == 20);
static_assert(offsetof(TAPIConcordEntryRec, sw_number) == 24);
static_assert(offsetof(TAPIConcordEntryRec, tag_context_sort_Ptrpos) == 28);
static_assert(offsetof(TAPIConcordEntryRec, percent_of_file) == 32);
static_assert(offsetof(TAPIConcordEntryRec, has_percent) == 36);
static_assert(offsetof(TAPIConcordEntryRec, zero_38) == 38);
static_assert(offsetof(TAPIConcordEntryRec, fixed_sort_positions) == 40);
static_assert(offsetof(TAPIConcordEntryRec, zero_172) == 172);
static_assert(offsetof(TAPIConcordEntryRec, extras) == 184);
static_assert(offsetof(TAPIConcordEntryRec, zero_244) == 244);

}  // namespace cv
