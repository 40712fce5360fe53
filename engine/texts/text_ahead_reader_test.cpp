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
  Reading(const std::string& bytes, TTextEncoding encoding, const TEntityRecList* entities,
          uint32_t cp = 1252)
      : source(MemoryTextSource(std::vector<uint8_t>(bytes.begin(), bytes.end()))), decoder(encoding, cp) {
    TTextAheadReader::TSetup setup;
    setup.source = source.get();
    setup.decoder = &decoder;
    setup.entities = entities;
    setup.kinds = [](const char16_t* text, uint16_t* kinds, size_t n) {
      for (size_t i = 0; i < n; ++i) kinds[i] = static_cast<uint16_t>(text[i]);
      return true;
    };
    setup.pace = [this] { return ++paced > stop_after; };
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
  // The pacer's calls, and how many pass before a stop is asked for.
  int64_t paced = 0, stop_after = INT64_MAX;
};

// Read in pieces of every size from one byte up, from the text's start and
// from a character inside it, the text is the text read in one piece: no
// character cut by a piece's end (a UTF-8 sequence, a surrogate pair) is
// lost or doubled, no entity cut by one is left undecoded or decoded short
// (runs of references with no ";" and nothing between them, a reference of
// hundreds of digits, a name cut before its ";"), and every character keeps
// its byte. A piece that would be all one character or reference its end
// may cut is read longer.
TEST(TextAheadReader, PiecesOfEverySizeReadTheTextReadInOnePiece) {
  const auto entities = CreateDefaultEntityList();
  std::u16string digits;
  for (int i = 0; i < 60; ++i) digits += u"abc";
  const std::u16string words =
      u"caf\u00E9 &lt;/script> \u65E5\u672C \U0001F600 a&amp;b &eacute;t&#233; x&#x1F600;y &lt;b&gt; "
      u"&unknown; &lt end &#233&#233&#233&#233&#32&#32&#160&#x1F600&#x" +
      digits + u"MADCHEN &#0000000000000000000065x &#x0000000000000000000 &lt";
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
      for (int64_t piece = 1; piece < 120; ++piece) {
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

// A walk always moves on: an asker that can judge nothing past a piece's
// first character (here, one that always goes on from character 1, the
// second unit of a pair or of a damaged double-byte place, or the character
// after an entity) gets that piece read longer, never the same piece again,
// and reaches the text's end; the pacer is called at every step, and a stop
// asked for ends the walk.
TEST(TextAheadReader, AWalkAlwaysMovesOnAndEndsAtAStop) {
  const auto entities = CreateDefaultEntityList();
  auto times = [](const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TTextEncoding encoding;
    uint32_t cp;
    bool html;
  };
  const Case cases[] = {
      {"pairs", times("\xF0\x9F\x98\x80", 3000), TTextEncoding::Utf8, 0, false},
      {"damaged double-byte places", times("x\xFEq", 3000), TTextEncoding::CodePage, 936, false},
      {"entities above U+FFFF", "<html>" + times("&#x1F600;", 2000), TTextEncoding::Utf8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool stopping : {false, true}) {
      Reading r(c.bytes, c.encoding, c.html ? entities.get() : nullptr, c.cp);
      r.stop_after = stopping ? 3 : INT64_MAX;
      TAheadWalk walk(r.reader, c.html ? 6 : 0, 16, INT64_MAX, true);
      int steps = 0;
      int64_t at = -1, length = 0;
      for (const TAheadPiece* p; steps < 100 && (p = walk.Piece()) != nullptr; ++steps) {
        ASSERT_TRUE(p->from > at || static_cast<int64_t>(p->got) > length) << "the same piece again";
        at = p->from;
        length = static_cast<int64_t>(p->got);
        walk.OnFrom(1);
      }
      EXPECT_EQ(r.paced, steps + 1) << "a pace at every step";
      EXPECT_LT(steps, 20);
      EXPECT_EQ(walk.Failed(), stopping);
      if (stopping) {
        EXPECT_EQ(steps, 3);
      }
    }
  }
}

}  // namespace
}  // namespace cv
