// TAPI_rec: the engine's one exchange record, through which counts, names
// and rows are handed to the host, and the row records the host provides.
// Layouts are fixed (little-endian, UTF-16 texts NUL-terminated): the host
// receives pointers to the name fields and copies of the row records
// (include/cv_host_records.h).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "include/cv_host_records.h"

namespace cv {

constexpr size_t kApiNameUnits = 261;  // 260 characters and a NUL
constexpr size_t kApiHundredUnits = 101;
#pragma pack(push, 1)
struct TAPI_rec {
  // The engine keeps the text last copied out itself; this word stays zero
  // (a 64-bit reference would not fit it).
  uint32_t tempwide;
  char16_t temp[kApiHundredUnits];
  char16_t temp_filename[kApiNameUnits];
  char16_t conc_filename[kApiNameUnits];
  char16_t wordlist_index_moving_window_filename[kApiNameUnits];
  char16_t wordlist_index_filename[kApiNameUnits];
  char16_t wordlist_filename[kApiNameUnits];
  char16_t wordlist_saveAsTXT_Filename[kApiNameUnits];
  char16_t reference_Corpus_filename[kApiNameUnits];
  char16_t keywords_filename[kApiNameUnits];
  uint8_t gap[2];
  TAPICollocateEntryRec colloc_entry;
  TAPIConcordEntryRec conc_entry;
  int32_t keywordlist_count;
  int32_t wordlist_count;
  int32_t collocate_count;
  int32_t concordance_count;
};
#pragma pack(pop)

static_assert(sizeof(TAPI_rec) == 25108);
static_assert(offsetof(TAPI_rec, temp) == 4);
static_assert(offsetof(TAPI_rec, temp_filename) == 206);
static_assert(offsetof(TAPI_rec, conc_filename) == 728);
static_assert(offsetof(TAPI_rec, wordlist_index_moving_window_filename) == 1250);
static_assert(offsetof(TAPI_rec, wordlist_index_filename) == 1772);
static_assert(offsetof(TAPI_rec, wordlist_filename) == 2294);
static_assert(offsetof(TAPI_rec, wordlist_saveAsTXT_Filename) == 2816);
static_assert(offsetof(TAPI_rec, reference_Corpus_filename) == 3338);
static_assert(offsetof(TAPI_rec, keywords_filename) == 3860);
static_assert(offsetof(TAPI_rec, colloc_entry) == 4384);
static_assert(offsetof(TAPI_rec, conc_entry) == 4844);
static_assert(offsetof(TAPI_rec, keywordlist_count) == 25092);
static_assert(offsetof(TAPI_rec, wordlist_count) == 25096);
static_assert(offsetof(TAPI_rec, collocate_count) == 25100);
static_assert(offsetof(TAPI_rec, concordance_count) == 25104);

// Puts a name into a name field: cleared first, cut to 260 characters.
void SetApiName(char16_t (&field)[kApiNameUnits], const char16_t* text, size_t length);

}  // namespace cv
