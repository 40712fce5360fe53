// Test helper for the word-list index: a reader of the index files written
// straight from their layout, not through the index's own classes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/texts/buffer_processor.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_tree_u.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace index_test {

// Reads a T from byte offset `off`, returning a zero T when the value would run past the buffer,
// so a short file yields zeros rather than an out-of-range read.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t off) {
  T v{};
  if (off + sizeof v <= b.size()) std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

// One 16-byte token record, read as four 4-byte fields at offsets 0, 4, 8 and 12.
struct Token {
  uint32_t type;  // with the marker nibble
  int32_t next;
  int32_t text;
  uint32_t pos;
};
// The six numbers of a type record, read from offsets 0 to 20 of that record; the word comes from
// its length at offset 36 and its characters from offset 40.
struct Type {
  int32_t first, last;
  uint32_t num;
  int32_t running, n_texts, freq;
  std::u16string word;
};

// The files as the layout reads: head, records, settings marker; the types
// with their words (UTF-16 or 8-bit in code page `cp`).
struct ParsedIndex {
  std::vector<uint8_t> tokens_bytes, types_bytes;
  // Stay -1 until Parse reads the counts at offset 57 of each file.
  int32_t token_count = -1, type_count = -1;
  std::vector<Token> tokens;
  std::vector<Type> types;
  int32_t settings_marker = 0;
  bool ok = false;

  // Appends to `tokens` and `types` without clearing them, so a second Parse on the same object
  // adds to the earlier entries.
  bool Parse(const std::string& base, bool unicode, uint32_t cp) {
    if (!platform::ReadWholeFile(base + ".tokens", tokens_bytes)) return false;
    if (!platform::ReadWholeFile(base + ".types", types_bytes)) return false;
    token_count = At<int32_t>(tokens_bytes, 57);
    // The file holds a 61-byte head, 16 bytes per token, then 3352 more bytes; with 10 tokens it
    // needs 61 + 160 + 3352 = 3573 bytes.
    if (tokens_bytes.size() < 61 + 16ull * token_count + 3352) return false;
    for (int32_t i = 0; i < token_count; ++i) {
      const size_t o = 61 + 16 * static_cast<size_t>(i);
      tokens.push_back({At<uint32_t>(tokens_bytes, o), At<int32_t>(tokens_bytes, o + 4),
                        At<int32_t>(tokens_bytes, o + 8), At<uint32_t>(tokens_bytes, o + 12)});
    }
    // The marker sits right after the last token record.
    settings_marker = At<int32_t>(tokens_bytes, 61 + 16 * static_cast<size_t>(token_count));
    type_count = At<int32_t>(types_bytes, 57);
    for (int32_t t = 0; t < type_count; ++t) {
      // The types file starts its table of 4-byte record offsets at byte 61, one entry per type.
      const size_t p = static_cast<size_t>(At<int32_t>(types_bytes, 61 + 4 * static_cast<size_t>(t)));
      Type y{At<int32_t>(types_bytes, p),
             At<int32_t>(types_bytes, p + 4),
             At<uint32_t>(types_bytes, p + 8),
             At<int32_t>(types_bytes, p + 12),
             At<int32_t>(types_bytes, p + 16),
             At<int32_t>(types_bytes, p + 20),
             {}};
      const int32_t len = At<int32_t>(types_bytes, p + 36);
      // A UTF-16 word of length 5 at p needs p + 50 bytes in the file.
      if (len < 0 || p + 40 + static_cast<size_t>(len) * (unicode ? 2 : 1) > types_bytes.size()) return false;
      if (unicode) {
        y.word.resize(static_cast<size_t>(len));
        std::memcpy(y.word.data(), types_bytes.data() + p + 40, static_cast<size_t>(len) * 2);
      } else {
        platform::Decode(std::string_view(reinterpret_cast<const char*>(types_bytes.data() + p + 40),
                                          static_cast<size_t>(len)),
                         cp, y.word);
      }
      types.push_back(y);
    }
    // Set only once every token and type has been read.
    ok = true;
    return true;
  }
};

}  // namespace index_test
