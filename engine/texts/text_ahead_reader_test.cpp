#include "engine/texts/text_ahead_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace cv {
namespace {

std::string Bytes(std::u16string_view text, uint32_t cp) {
  std::string out;
  EXPECT_TRUE(platform::Encode(text, cp, out).ok);
  return out;
}

// A reader over `bytes` in `encoding`, an HTML text's entities decoded when
// `entities` is given, kinds made as the character's code unit.
struct Reading {
  Reading(const std::string& bytes, TTextEncoding encoding, const TEntityRecList* entities)
      : source(MemoryTextSource(std::vector<uint8_t>(bytes.begin(), bytes.end()))), decoder(encoding, 1252) {
    TTextAheadReader::TSetup setup;
    setup.source = source.get();
    setup.decoder = &decoder;
    setup.entities = entities;
    setup.kinds = [](const char16_t* text, uint16_t* kinds, size_t n) {
      for (size_t i = 0; i < n; ++i) kinds[i] = static_cast<uint16_t>(text[i]);
      return true;
    };
    reader.Start(std::move(setup));
  }
  // The text read from `from` on in pieces of `piece` bytes, each starting
  // where the last one left off; each character's byte.
  std::pair<std::u16string, std::vector<int64_t>> InPieces(int64_t from, int64_t piece) {
    std::u16string text;
    std::vector<int64_t> bytes;
    for (int64_t pos = from; pos < reader.Size();) {
      const std::shared_ptr<const TAheadPiece> p = reader.Read(pos, piece, true);
      if (!p) {
        ADD_FAILURE() << "nothing read at " << pos;
        break;
      }
      EXPECT_EQ(p->kinds.size(), p->text.size() + 2);
      text += p->text;
      for (size_t i = 0; i < p->text.size(); ++i) bytes.push_back(p->ByteOf(static_cast<int64_t>(i)));
      EXPECT_GT(p->Next(), pos);
      pos = p->Next();
    }
    return {text, bytes};
  }
  std::unique_ptr<TTextByteSource> source;
  TTextDecoder decoder;  // the chunks' decoder
  TTextAheadReader reader;
};

// Read in pieces of every size from a few bytes up, from the text's start
// and from a character inside it, the text is the text read in one piece:
// no character cut by a piece's end (a UTF-8 sequence, a surrogate pair) is
// lost or doubled, no entity cut by one is left undecoded, and every
// character keeps its byte.
TEST(TextAheadReader, PiecesOfEverySizeReadTheTextReadInOnePiece) {
  const auto entities = CreateDefaultEntityList();
  const std::u16string words =
      u"caf\u00E9 &lt;/script> \u65E5\u672C \U0001F600 a&amp;b &eacute;t&#233; x&#x1F600;y &lt;b&gt; "
      u"&unknown; &lt end";
  std::u16string text;
  for (int i = 0; i < 6; ++i) text += words;
  struct Case {
    const char* name;
    std::string bytes;
    TTextEncoding encoding;
    bool html;
    int64_t from;  // a character's first byte
  };
  const Case cases[] = {
      {"utf8", Bytes(text, platform::kCodePageUtf8), TTextEncoding::Utf8, false, 5},
      {"utf16le", Bytes(text, platform::kCodePageUtf16LE), TTextEncoding::Utf16LE, false, 8},
      {"utf16be", Bytes(text, platform::kCodePageUtf16BE), TTextEncoding::Utf16BE, false, 8},
      {"html utf8", Bytes(text, platform::kCodePageUtf8), TTextEncoding::Utf8, true, 5},
      {"html utf16le", Bytes(text, platform::kCodePageUtf16LE), TTextEncoding::Utf16LE, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r(c.bytes, c.encoding, c.html ? entities.get() : nullptr);
    const int64_t size = static_cast<int64_t>(c.bytes.size());
    for (const int64_t from : {int64_t{0}, c.from}) {
      const auto whole = r.InPieces(from, size);
      ASSERT_EQ(whole.first.back(), u' ') << "a space after the text's end";
      if (c.html) {
        EXPECT_EQ(whole.first.find(u"&lt;/script>"), std::u16string::npos);
        EXPECT_NE(whole.first.find(u"</script>"), std::u16string::npos);
      }
      // (A piece holds a blank before an entity whenever it is longer than
      // every stretch without one, as a look-ahead's always is.)
      for (int64_t piece = c.html ? 40 : 4; piece < 120; ++piece) {
        SCOPED_TRACE(piece);
        const auto pieces = r.InPieces(from, piece);
        ASSERT_EQ(pieces.first, whole.first);
        ASSERT_EQ(pieces.second, whole.second);
      }
    }
  }
}

// A piece read again is taken from those kept, not decoded again; one read
// first without its kinds is decoded again with them; a new text keeps
// nothing.
TEST(TextAheadReader, PiecesReadAgainAreKeptForTheText) {
  std::string bytes;
  while (bytes.size() < 5000) bytes += "alpha beta ";
  Reading r(bytes, TTextEncoding::Utf8, nullptr);
  ASSERT_NE(r.reader.Read(0, 1000, false), nullptr);
  ASSERT_NE(r.reader.Read(1000, 1000, false), nullptr);
  EXPECT_EQ(r.reader.BytesDecoded(), 2000);
  const std::shared_ptr<const TAheadPiece> again = r.reader.Read(0, 1000, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->from, 0);
  EXPECT_EQ(again->text, std::u16string(bytes.begin(), bytes.begin() + 1000));
  EXPECT_EQ(r.reader.BytesDecoded(), 2000);
  const std::shared_ptr<const TAheadPiece> with_kinds = r.reader.Read(0, 1000, true);
  ASSERT_NE(with_kinds, nullptr);
  EXPECT_EQ(with_kinds->kinds.size(), 1002u);
  EXPECT_EQ(r.reader.BytesDecoded(), 3000);
  ASSERT_NE(r.reader.Read(0, 1000, false), nullptr);
  EXPECT_EQ(r.reader.BytesDecoded(), 3000);
  // A longer piece from the same byte is another piece.
  ASSERT_NE(r.reader.Read(0, 1500, false), nullptr);
  EXPECT_EQ(r.reader.BytesDecoded(), 4500);
  r.reader.Start({});
  EXPECT_FALSE(r.reader.Reading());
  EXPECT_EQ(r.reader.Read(0, 1000, false), nullptr);
  EXPECT_EQ(r.reader.BytesDecoded(), 0);
}

// 7-bit text is decided between UTF-8 and the fallback page by the chunk
// that first holds a higher byte, for the rest of the text. A piece read
// after that chunk, whose bytes alone would decide otherwise (UTF-8 after
// the page was chosen, stray 8-bit bytes after UTF-8 was), reads as the
// text read whole reads it; one kept from before the chunk decided is read
// again.
TEST(TextAheadReader, PiecesReadAsTheChunksDecidedTheText) {
  auto times = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Case {
    const char* name;
    std::string chunk;  // decides
    std::string ahead;  // would decide otherwise
  };
  // (Text read whole is decided on all its bytes: UTF-8 wants eight valid
  // characters for each stray byte.)
  const Case cases[] = {
      {"page, then UTF-8 ahead", "plain words caf\xE9 na\xEFve ", "Ende. \xC3\xA9t\xC3\xA9 words"},
      {"UTF-8, then 8-bit ahead", "plain words " + times("caf\xC3\xA9 ", 8), "Ende. \xC9tat words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.chunk + c.ahead;
    std::u16string whole;
    std::vector<uint32_t> offsets;
    TTextDecoder one(TTextEncoding::AsciiUndecided, 1252);
    DecodeTextStretch(one, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, nullptr, whole,
                      offsets, 0, 0, {});
    const auto from = static_cast<int64_t>(c.chunk.size());
    const auto at = static_cast<size_t>(std::find(offsets.begin(), offsets.end(), from) - offsets.begin());
    ASSERT_LT(at, whole.size());
    Reading r(bytes, TTextEncoding::AsciiUndecided, nullptr);
    const int64_t want = static_cast<int64_t>(c.ahead.size());
    // Before any chunk decided, the piece decides alone.
    const std::shared_ptr<const TAheadPiece> before = r.reader.Read(from, want, false);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before->text, whole.substr(at)) << "the bytes ahead would decide as the chunk does";
    std::u16string chunk_text;
    std::vector<uint32_t> chunk_offsets;
    DecodeTextStretch(r.decoder, reinterpret_cast<const uint8_t*>(c.chunk.data()), c.chunk.size(), false,
                      nullptr, chunk_text, chunk_offsets, 0, 0, {});
    ASSERT_EQ(chunk_text, whole.substr(0, at));
    const std::shared_ptr<const TAheadPiece> after = r.reader.Read(from, want, false);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->text, whole.substr(at));
  }
}

}  // namespace
}  // namespace cv
