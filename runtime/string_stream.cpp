/*
 * Writes and reads the stored string form: an int32 count, then UTF-16 units or code-page bytes.
 * On writing, the count is checked before anything is written, and the 8-bit path encodes into a
 * buffer first, so a conversion failure writes nothing. On reading, ReadStringLength bounds the
 * count by the stream's remaining bytes and the safety limit before any string is sized.
 * ReadAString reads into a local string and assigns it only on success.
 */
#include "runtime/string_stream.h"

#include <atomic>
#include <limits>
#include <vector>

#include "platform/code_pages.h"

namespace rt {
namespace {

// Held in thousands of units; being atomic, a store and a load from different threads do not race.
std::atomic<int32_t> g_string_safety_limit{kDefaultStringSafetyLimit};

bool WriteCount(platform::Stream& s, size_t count) {
  // A count past int32's maximum cannot be stored; false here comes before any byte is written.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const int32_t n = static_cast<int32_t>(count);
  return s.WriteValue(n);
}

}  // namespace

int32_t global_string_safety_limit() { return g_string_safety_limit.load(); }
void set_global_string_safety_limit(int32_t thousands) { g_string_safety_limit.store(thousands); }

bool WriteAString(platform::Stream& s, std::u16string_view text, bool unicode, uint32_t code_page) {
  if (unicode) {
    // Halving the int32 maximum keeps the units' byte length, twice the count, within int32 as
    // well.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 2) return false;
    if (!WriteCount(s, text.size())) return false;
    return text.empty() || s.WriteExact(text.data(), text.size() * sizeof(char16_t));
  }
  std::string bytes;
  if (!platform::Encode(text, code_page ? code_page : SystemCodePage(), bytes).ok) return false;
  if (!WriteCount(s, bytes.size())) return false;
  return bytes.empty() || s.WriteExact(bytes.data(), bytes.size());
}

namespace {

// A stored string's length in characters of `unit` bytes: not negative,
// within what the stream holds and within the safety limit.
bool ReadStringLength(platform::Stream& s, int64_t unit, int32_t& n) {
  n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  // Widened to int64 so the count times two cannot overflow: a unicode count of 2^31-1 with 2
  // bytes left fails here.
  if (static_cast<int64_t>(n) * unit > s.Remaining()) return false;
  const int32_t limit = global_string_safety_limit();
  // With limit 2, counts up to 2000 pass and 2001 fails; a limit of 0 or below skips this test.
  return limit <= 0 || static_cast<int64_t>(n) <= static_cast<int64_t>(limit) * 1000;
}

}  // namespace

bool ReadAString(platform::Stream& s, std::u16string& text, bool unicode, uint32_t code_page) {
  if (unicode) {
    std::u16string result;
    // Reading into a fresh string and moving it in only on success leaves `text` unchanged on
    // failure.
    if (!ReadAStringInPlace(s, result, true)) return false;
    text = std::move(result);
    return true;
  }
  int32_t n = 0;
  if (!ReadStringLength(s, 1, n)) return false;
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && !s.ReadExact(bytes.data(), bytes.size())) return false;
  std::u16string decoded;
  if (!platform::Decode(bytes, code_page ? code_page : SystemCodePage(), decoded).ok) return false;
  text = std::move(decoded);
  return true;
}

bool ReadAStringInPlace(platform::Stream& s, std::u16string& text, bool unicode) {
  if (!unicode) return ReadAString(s, text, false);
  int32_t n = 0;
  if (!ReadStringLength(s, 2, n)) return false;
  text.resize(static_cast<size_t>(n));
  return n == 0 || s.ReadExact(text.data(), static_cast<size_t>(n) * 2);
}

}  // namespace rt
