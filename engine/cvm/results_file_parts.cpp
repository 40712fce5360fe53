/*
 * Reads and writes the fixed parts of a holder results file: the 57-byte header, the versioned
 * extra record, and the colour, text-settings and key-word-settings blocks. Every reader fills a
 * local scratch value and copies it to the caller only after the whole read succeeded, so a short
 * read leaves the caller's value as it was. Key-word settings are stored with max_wanted negated
 * and read back as its absolute value. Older key-word layouts are recognised by probing marker
 * words and are converted on read. Records are copied byte for byte, which the header's
 * little-endian assertion makes portable.
 */
#include "engine/cvm/results_file_parts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/guarded.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"

namespace cv {

namespace {

constexpr int32_t kKWSettingsLeastVersion = 7;
constexpr size_t kOldFontOffset = 8;
constexpr size_t kOldFontNameUnits = 16;
constexpr size_t kOldFontSize = 2 + kOldFontNameUnits * 2;
constexpr size_t kFontRecordOffset = 330;
constexpr size_t kFontRecordNameUnits = 101;
constexpr size_t kV4MarkerOffset = 640;
constexpr size_t kOldV5VersionOffset = 1184;

template <typename T>
uint8_t* Bytes(T& rec) {
  return reinterpret_cast<uint8_t*>(&rec);
}

// Copies through memcpy because offsets such as 640 or 1184 are not guaranteed to be aligned for a
// direct int32 load.
int32_t Int32At(const uint8_t* p, size_t offset) {
  int32_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// Widens to int64 before negating, because -INT32_MIN overflows int32; the result is clamped, so
// INT32_MIN gives INT32_MAX.
int32_t AbsoluteValue(int32_t v) {
  const int64_t a = v < 0 ? -static_cast<int64_t>(v) : v;
  return a > INT32_MAX ? INT32_MAX : static_cast<int32_t>(a);
}

// Version 5 kept the display font as a short record near the start; move it
// into the present font record and clear the old bytes.
void ConvertVersion5Font(keelbox::TCV_keywords_settings_type32& rec) {
  // The 34-byte copy is taken before the old bytes are cleared, because the clearing would
  // otherwise destroy the source.
  uint8_t* p = Bytes(rec);
  uint8_t old_font[kOldFontSize];
  std::memcpy(old_font, p + kOldFontOffset, kOldFontSize);
  std::memset(p + kOldFontOffset, 0, kOldFontSize);
  uint8_t* font = p + kFontRecordOffset;
  // Clears the whole 204-byte target so that the copied name, at most 16 of its 101 units, is
  // always followed by zero units.
  std::memset(font, 0, 2 + kFontRecordNameUnits * 2);
  // The two leading bytes swap order: the old record has size then character set, the new one has
  // character set then size.
  font[0] = old_font[1];  // character set
  font[1] = old_font[0];  // size
  size_t n = 0;
  while (n < kOldFontNameUnits && (old_font[2 + 2 * n] | old_font[3 + 2 * n]) != 0) ++n;
  std::memcpy(font + 2, old_font + 2, n * 2);
}

}  // namespace

// ---- extra record ----
bool TCorvantisHolderExtraStuffHolder::ReadFromStream(platform::Stream& s) {
  // ReadGuarded turns a memory failure into false plus a log line naming this routine, while a
  // logic error still reaches the caller, as the tests check.
  return rt::ReadGuarded("TCorvantisHolderExtraStuffHolder::ReadFromStream", [&]() -> bool {
    TCorvantisHolderExtraStuff fresh;
    if (!s.ReadExact(&fresh.stored, sizeof fresh.stored)) return false;
    // From version 18 on, a parent name follows the fixed part; older records have a 20-byte tail
    // that is skipped, and their parent name stays empty because fresh starts empty.
    if (fresh.stored.CorvantisHolderVersion >= kHolderVersionWithParentName) {
      if (!rt::ReadAString(s, fresh.parent_filename, true)) return false;
    } else {
      uint8_t tail[kOldExtraRecordTail];
      if (!s.ReadExact(tail, sizeof tail)) return false;
    }
    // spare_extra is never stored, so it is carried over from the present record instead of being
    // reset by the read.
    fresh.spare_extra = data.spare_extra;
    data = std::move(fresh);
    return true;
  });
}

bool TCorvantisHolderExtraStuffHolder::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TCorvantisHolderExtraStuffHolder::SaveToStream", [&]() -> bool {
    // The version is written exactly as RaiseVersion left it; the parent name is written whatever
    // that version is.
    if (!s.WriteExact(&data.stored, sizeof data.stored)) return false;
    return rt::WriteAString(s, data.parent_filename, true);
  });
}

// ---- header ----
rt::TCheckSignature MakeResultsFileHeaderWithSignature(int tool, std::string_view list_signature,
                                                       int32_t cheight, int32_t cwidth, int32_t pixels) {
  rt::TCheckSignature h;
  // Zeroing first leaves every byte not set below, including the mark byte at 56, at zero.
  std::memset(&h, 0, sizeof h);
  h.signature = rt::CurrentSignature(tool);
  // The pixels per inch are kept negated; 96 is stored as -96.
  h.value1 = -pixels;
  rt::SetListSignature(h, list_signature);
  h.value2 = cheight;
  h.value3 = cwidth;
  return h;
}

rt::TCheckSignature MakeResultsFileHeader(int tool, int list_type, int32_t cheight, int32_t cwidth,
                                          int32_t pixels) {
  return MakeResultsFileHeaderWithSignature(tool, rt::list_signature32(list_type), cheight, cwidth, pixels);
}

bool WriteHeader(platform::Stream& s, const rt::TCheckSignature& h) { return s.WriteExact(&h, sizeof h); }

bool ReadHeader(platform::Stream& s, rt::TCheckSignature& h) {
  rt::TCheckSignature fresh;
  if (!s.ReadExact(&fresh, sizeof fresh)) return false;
  h = fresh;
  return true;
}

bool ReadZipEntryHeader(const platform::ZipArchive& zip, int64_t index, rt::TCheckSignature& h, size_t& got) {
  got = 0;
  std::vector<uint8_t> head;
  if (!zip.ExtractPrefix(index, sizeof(rt::TCheckSignature), head)) return false;
  // An entry shorter than 57 bytes still returns true, with got below 57 and h untouched, so the
  // caller must check got.
  got = std::min(head.size(), sizeof(rt::TCheckSignature));
  if (got == sizeof(rt::TCheckSignature)) std::memcpy(&h, head.data(), got);
  return true;
}

// ---- stored blocks ----
bool SaveColourBlock(platform::Stream& s, const uint8_t (&block)[kColourBlockSize]) {
  return s.WriteExact(block, kColourBlockSize);
}

bool ReadColourBlock(platform::Stream& s, uint8_t (&block)[kColourBlockSize]) {
  uint8_t fresh[kColourBlockSize];
  if (!s.ReadExact(fresh, sizeof fresh)) return false;
  std::memcpy(block, fresh, sizeof fresh);
  return true;
}

bool SaveTextSettingsBlock(platform::Stream& s, keelbox::TTextsett_rec32& rec) {
  // Marks the caller's own record as saved, not just the bytes that are written.
  Bytes(rec)[2] = 1;
  return s.WriteExact(&rec, sizeof rec);
}

bool ReadTextSettingsBlock(platform::Stream& s, keelbox::TTextsett_rec32& rec, int32_t /*holder_version*/) {
  keelbox::TTextsett_rec32 fresh;
  if (!s.ReadExact(&fresh, sizeof fresh)) return false;
  rec = fresh;
  return true;
}

bool KWSettingsSaved(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett) {
  // A version below 7 is raised to 7 in the caller's record itself; a higher version is kept.
  if (ASett.settings_version < kKWSettingsLeastVersion) ASett.settings_version = kKWSettingsLeastVersion;
  Bytes(ASett)[2] = 1;
  keelbox::TCV_keywords_settings_type32 stored = ASett;
  const int32_t magnitude = AbsoluteValue(ASett.max_wanted);
  // Stored negative and never zero: 500 is stored as -500, 0 as -1, and INT32_MIN as -INT32_MAX
  // after clamping.
  stored.max_wanted = magnitude < 1 ? -1 : -magnitude;
  return s.WriteExact(&stored, sizeof stored);
}

bool KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett,
                    int32_t holder_version) {
  return rt::ReadGuarded("KWSettingsRead", [&]() -> bool {
    keelbox::TCV_keywords_settings_type32 fresh;
    std::memset(&fresh, 0, sizeof fresh);
    uint8_t* p = Bytes(fresh);
    // Remembers where the block starts, because each rejected layout probe has to seek back here
    // before the next try.
    const int64_t start = s.Position();
    if (holder_version < 5) {
      std::vector<uint8_t> old(kKWSettingsV4Size);
      if (!s.ReadExact(old.data(), old.size())) return false;
      // A version-4 block has a non-negative word at 640; it fills only the first 1,212 bytes, and
      // the rest stays zeroed.
      if (Int32At(old.data(), kV4MarkerOffset) >= 0) {
        std::memcpy(p, old.data(), old.size());
        fresh.settings_version = 4;
      } else {
        old.resize(kKWSettingsOldV5Size);
        if (!s.Seek(start) || !s.ReadExact(old.data(), old.size())) return false;
        // Clears the word at 1184 after copying, because the value 3 there only marked the old
        // version-5 layout.
        if (Int32At(old.data(), kOldV5VersionOffset) == 3) {
          std::memcpy(p, old.data(), old.size());
          std::memset(p + kOldV5VersionOffset, 0, sizeof(int32_t));
          fresh.settings_version = 5;
        } else if (!s.Seek(start) || !s.ReadExact(p, sizeof fresh)) {
          return false;
        }
      }
    } else {
      if (!s.ReadExact(p, sizeof fresh)) return false;
      // Only holder version 5 kept the short font record at offset 8.
      if (holder_version == 5) ConvertVersion5Font(fresh);
    }
    // Undoes the negation from KWSettingsSaved: a stored -30 reads as 30.
    fresh.max_wanted = AbsoluteValue(fresh.max_wanted);
    ASett = fresh;
    return true;
  });
}

}  // namespace cv
