// The parts every holder results file shares: the 57-byte header, the
// holder's versioned extra record, and the stored colour block, text settings
// and key-word settings.
//
// A holder results file:
//   57 bytes   TCheckSignature (byte 56 = 9 once the extra record follows)
//   464 bytes  the fixed part of the extra record
//   string     the parent file name (runtime string form, UTF-16), holder
//              versions 18 and later; versions before 18 have 20 ignored
//              bytes instead
//   ...        the tool holder's own parts
//
// Readers read into a scratch copy and change nothing on a short or damaged
// read; no routine here lets an exception out.
//
// Older key-word settings layouts (holder versions below 5):
//   1,212 bytes (version 4): the present layout's first 1,212 bytes; the
//                            int32 at offset 640 is 0 or more in this layout.
//   2,256 bytes (old version 5): the present layout's first 2,256 bytes, its
//                            int32 at offset 1184 is 3.
// Holder version 5 stored the display font as a 34-byte record at offset 8:
// size byte, character-set byte, 16 UTF-16 units of name; it becomes the
// 204-byte font record at offset 330 (character set, size, 101 units of name).
// Text settings are stored in the present 3,028-byte layout at every version.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cvm/list_types.h"
#include "platform/stream.h"
#include "platform/zip_archive.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox_block.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "results files are little-endian");

namespace cv {

// The holder version every save raises the extra record to.
constexpr int32_t kHolderVersionOnSave = 19;
// From this holder version on, the parent file name follows the fixed part.
constexpr int32_t kHolderVersionWithParentName = 18;
// Bytes that follow the fixed part in extra records older than version 18.
constexpr size_t kOldExtraRecordTail = 20;
constexpr size_t kColourBlockSize = 192;
constexpr size_t kKWSettingsV4Size = 1212;
constexpr size_t kKWSettingsOldV5Size = 2256;

#pragma pack(push, 1)
// The fixed, stored part of the extra record.
struct TCorvantisHolderExtraStuffStored {
  int32_t CorvantisHolderVersion;
  uint8_t spare_Bools[52];
  int32_t main_list_count;
  int32_t Saved_RelativeEntropyBasis;
  int32_t spare_integers[24];
  float spare_singles[26];
  double spare_doubles[25];
};
#pragma pack(pop)
static_assert(sizeof(TCorvantisHolderExtraStuffStored) == 464);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, CorvantisHolderVersion) == 0);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, spare_Bools) == 4);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, main_list_count) == 56);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, Saved_RelativeEntropyBasis) == 60);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, spare_integers) == 64);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, spare_singles) == 160);
static_assert(offsetof(TCorvantisHolderExtraStuffStored, spare_doubles) == 264);

struct TCorvantisHolderExtraStuff {
  TCorvantisHolderExtraStuffStored stored{};
  std::u16string parent_filename;
  int32_t spare_extra = 0;  // kept in memory only
};

class TCorvantisHolderExtraStuffHolder {
 public:
  TCorvantisHolderExtraStuffHolder() = default;
  virtual ~TCorvantisHolderExtraStuffHolder() = default;

  // False on a short read or a damaged parent name; the record is then left
  // as it was.
  virtual bool ReadFromStream(platform::Stream& s);
  virtual bool SaveToStream(platform::Stream& s);

  int32_t MainListCount() const { return data.stored.main_list_count; }
  void SetMainListCount(int32_t n) { data.stored.main_list_count = n; }
  int32_t Version() const { return data.stored.CorvantisHolderVersion; }
  // Keeps the larger of the present and the new version.
  void RaiseVersion(int32_t v) {
    if (v > data.stored.CorvantisHolderVersion) data.stored.CorvantisHolderVersion = v;
  }

  TCorvantisHolderExtraStuff data;
};

// ---- header ----
// A zeroed header: the tool's signature, minus the pixels per inch, client
// height and width, and the list type's signature cut to 40 characters.
rt::TCheckSignature MakeResultsFileHeader(int tool, int list_type, int32_t cheight, int32_t cwidth,
                                          int32_t pixels);
// The same with the list signature given as text.
rt::TCheckSignature MakeResultsFileHeaderWithSignature(int tool, std::string_view list_signature,
                                                       int32_t cheight, int32_t cwidth, int32_t pixels);
inline uint8_t* HeaderBytes(rt::TCheckSignature& h) { return reinterpret_cast<uint8_t*>(&h); }
inline const uint8_t* HeaderBytes(const rt::TCheckSignature& h) {
  return reinterpret_cast<const uint8_t*>(&h);
}
inline void MarkExtraRecordFollows(rt::TCheckSignature& h) {
  HeaderBytes(h)[rt::kExtraRecordMarkOffset] = rt::kExtraRecordMark;
}
inline bool ExtraRecordFollows(const rt::TCheckSignature& h) {
  return HeaderBytes(h)[rt::kExtraRecordMarkOffset] == rt::kExtraRecordMark;
}
bool WriteHeader(platform::Stream& s, const rt::TCheckSignature& h);
// Reads 57 bytes; false (h unchanged) when fewer came.
bool ReadHeader(platform::Stream& s, rt::TCheckSignature& h);
// Reads the header at the start of a zip entry without unpacking the rest,
// so that an entry of anything else, however large it unpacks, costs only
// its first bytes. False when the entry cannot be read; otherwise `got` is
// how many of the header's 57 bytes the entry holds, and h is set only when
// all of them came.
bool ReadZipEntryHeader(const platform::ZipArchive& zip, int64_t index, rt::TCheckSignature& h, size_t& got);

// ---- stored blocks ----
bool SaveColourBlock(platform::Stream& s, const uint8_t (&block)[kColourBlockSize]);
bool ReadColourBlock(platform::Stream& s, uint8_t (&block)[kColourBlockSize]);

// Sets byte 2 (saved) of the record to 1 and writes its 3,028 bytes.
bool SaveTextSettingsBlock(platform::Stream& s, keelbox::TTextsett_rec32& rec);
// Reads the text settings stored by a holder of that version.
bool ReadTextSettingsBlock(platform::Stream& s, keelbox::TTextsett_rec32& rec, int32_t holder_version);

// Writes the 2,664 bytes with settings_version raised to at least 7,
// max_wanted stored as min(-1, -|max_wanted|) and byte 2 set to 1; the
// caller's record keeps its max_wanted and takes the version and byte 2.
bool KWSettingsSaved(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett);
// Reads the key-word settings stored by a holder of that version (older
// layouts converted); max_wanted comes back as its absolute value.
bool KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett,
                    int32_t holder_version);

}  // namespace cv
