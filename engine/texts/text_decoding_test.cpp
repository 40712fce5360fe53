#include "engine/texts/text_decoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace cv {
namespace {

// A text with one-, two-, three- and four-byte UTF-8 characters and a NUL.
const std::u16string kSample =
    u"Tom's caf\u00E9 \u0416\u0438\u0437\u043D\u044C \u65E5\u672C "
    u"\U0001F600 end\u0000x\r\n";

std::u16string WithoutNul(std::u16string s) {
  for (auto& c : s)
    if (c == 0) c = u' ';
  return s;
}

std::string Bytes(std::u16string_view text, uint32_t cp) {
  std::string out;
  EXPECT_TRUE(platform::Encode(text, cp, out).ok);
  return out;
}

// Byte offsets of each UTF-16 unit, found by encoding every prefix.
std::vector<uint32_t> PrefixOffsets(const std::u16string& text, uint32_t cp, uint32_t skip = 0) {
  std::vector<uint32_t> offs;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t start = i;
    if (i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF) start = i - 1;  // the pair's offset
    offs.push_back(skip + static_cast<uint32_t>(Bytes(text.substr(0, start), cp).size()));
  }
  return offs;
}

// Feeds the bytes in stretches of random length, each starting where the
// previous one stopped, as a chunked reading does.
void DecodeInStretches(TTextDecoder& d, const std::string& raw, unsigned seed, std::u16string& out,
                       std::vector<uint32_t>& offs) {
  std::mt19937 rng(seed);
  size_t pos = 0;
  size_t want = 1;
  int guard = 0;
  while (pos < raw.size()) {
    ASSERT_LT(++guard, 100000);
    const size_t k = std::min(raw.size() - pos, want + rng() % 6);
    const bool at_end = pos + k == raw.size();
    const size_t used = d.Decode(reinterpret_cast<const uint8_t*>(raw.data()) + pos, k, at_end, out, offs,
                                 static_cast<uint32_t>(pos));
    ASSERT_LE(used, k);
    if (at_end) {
      ASSERT_EQ(used, k);
    }
    want = used == 0 ? want + 1 : 1;  // a cut character needs a longer stretch
    pos += used;
  }
}

struct EncodingCase {
  const char* name;
  TTextEncoding encoding;
  uint32_t cp;
};

TEST(TextDecoder, StretchedDecodingEqualsWholeInEveryEncodingWithByteOffsets) {
  const EncodingCase cases[] = {
      {"utf8", TTextEncoding::Utf8, platform::kCodePageUtf8},
      {"utf16le", TTextEncoding::Utf16LE, platform::kCodePageUtf16LE},
      {"utf16be", TTextEncoding::Utf16BE, platform::kCodePageUtf16BE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string raw = Bytes(kSample, c.cp);
    for (unsigned seed = 1; seed <= 20; ++seed) {
      TTextDecoder d(c.encoding, 0);
      std::u16string out;
      std::vector<uint32_t> offs;
      DecodeInStretches(d, raw, seed, out, offs);
      ASSERT_EQ(out, WithoutNul(kSample));
      ASSERT_EQ(offs, PrefixOffsets(kSample, c.cp));
    }
  }
}

// Long runs of 7-bit text (with NULs) between characters of two to four
// bytes, decoded whole and in stretches of up to a hundred bytes: the units
// and the byte offsets equal those found character by character.
TEST(TextDecoder, LongAsciiRunsBetweenWiderCharactersKeepTheirUnitsAndOffsets) {
  const std::u16string wide[] = {u"\u00E9", u"\u0416", u"\u65E5", u"\U0001F600"};
  std::mt19937 rng(7);
  std::u16string text;
  while (text.size() < 6000) {
    const size_t run = rng() % 70;
    for (size_t i = 0; i < run; ++i) {
      const unsigned r = rng() % 40;
      text += r == 0 ? u'\0' : r == 1 ? u'\n' : static_cast<char16_t>(u'a' + r % 26);
    }
    text += wide[rng() % std::size(wide)];
  }
  std::vector<uint32_t> expected_offsets;
  uint32_t at = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    const size_t n = pair ? 2 : 1;
    for (size_t k = 0; k < n; ++k) expected_offsets.push_back(at);
    at += static_cast<uint32_t>(Bytes(text.substr(i, n), platform::kCodePageUtf8).size());
    i += n - 1;
  }
  const std::string raw = Bytes(text, platform::kCodePageUtf8);
  {
    TTextDecoder d(TTextEncoding::Utf8, 0);
    std::u16string out;
    std::vector<uint32_t> offs;
    EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), true, out, offs, 1000),
              raw.size());
    ASSERT_EQ(out, WithoutNul(text));
    ASSERT_EQ(offs.size(), expected_offsets.size());
    for (size_t i = 0; i < offs.size(); ++i) ASSERT_EQ(offs[i], expected_offsets[i] + 1000) << i;
  }
  for (unsigned seed = 1; seed <= 5; ++seed) {
    TTextDecoder d(TTextEncoding::Utf8, 0);
    std::u16string out;
    std::vector<uint32_t> offs;
    std::mt19937 stretch(seed);
    size_t pos = 0;
    while (pos < raw.size()) {
      const size_t k = std::min(raw.size() - pos, size_t{4} + stretch() % 100);
      const bool at_end = pos + k == raw.size();
      const size_t used = d.Decode(reinterpret_cast<const uint8_t*>(raw.data()) + pos, k, at_end, out, offs,
                                   static_cast<uint32_t>(pos));
      ASSERT_GT(used, 0u);
      pos += used;
    }
    ASSERT_EQ(out, WithoutNul(text));
    ASSERT_EQ(offs, expected_offsets);
  }
}

TEST(TextDecoder, CodePagesDecodeLikeTheirUtf8Form) {
  struct Case {
    std::u16string text;
    uint32_t cp;
  } cases[] = {
      {u"Fa\u00E7ade na\u00EFve \u20AC5 \u2014 done", 1252},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u0401\u0436", 1251},
      {u"abc \u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 \u30BD\u8868 z", 932},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    const std::string raw = Bytes(c.text, c.cp);
    for (unsigned seed = 1; seed <= 10; ++seed) {
      TTextDecoder d(TTextEncoding::CodePage, c.cp);
      std::u16string out;
      std::vector<uint32_t> offs;
      DecodeInStretches(d, raw, seed, out, offs);
      ASSERT_EQ(out, c.text);
      ASSERT_EQ(offs, PrefixOffsets(c.text, c.cp));
    }
  }
}

TEST(TextDecoder, DamagedUtf8GivesReplacementsAndAlwaysMovesOn) {
  // A stray continuation byte, an overlong form, a surrogate, a lead byte
  // followed by ASCII, and a sequence cut by the end of the text.
  const std::string raw =
      "a\x80"
      "b\xC0\xAF"
      "c\xED\xA0\x80"
      "d\xE2"
      "e\xF0\x9F\x98";
  TTextDecoder d(TTextEncoding::Utf8, 0);
  std::u16string out;
  std::vector<uint32_t> offs;
  const size_t used = d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), true, out, offs);
  EXPECT_EQ(used, raw.size());
  EXPECT_EQ(out, u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFDe\uFFFD\uFFFD\uFFFD");
  ASSERT_EQ(offs.size(), out.size());
  EXPECT_EQ(offs[1], 1u);
  EXPECT_EQ(offs[13], 13u);
  // Not at the end, the cut sequence is left for the next stretch.
  out.clear();
  offs.clear();
  EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), false, out, offs),
            raw.size() - 3);
}

TEST(TextDecoder, DamagedDoubleByteTextStillMovesOnWithItsOffsets) {
  // A Shift-JIS lead byte followed by a byte that cannot end the character.
  const std::string raw = "x\x81 y\x93\xFA";  // ... then a whole character (U+65E5)
  TTextDecoder d(TTextEncoding::CodePage, 932);
  std::u16string out;
  std::vector<uint32_t> offs;
  EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), true, out, offs), raw.size());
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.back(), u'\u65E5');
  EXPECT_EQ(offs.back(), 4u);
  EXPECT_EQ(out[out.size() - 2], u'y');
  EXPECT_EQ(offs[offs.size() - 2], 3u);
}

// How a double-byte stretch whose decoded characters do not pair up with its
// lead bytes reads, defined character by character: at each byte, the shortest prefix of up to 4 bytes that
// decodes whole is the character (each of its units at the character's offset); a byte that starts none
// becomes U+FFFD; not at the text's end, a failure in the last 3 bytes stops the reading there.
size_t DecodeByCharacter(const std::string& raw, uint32_t cp, bool at_end, uint32_t base, std::u16string& out,
                         std::vector<uint32_t>& offs) {
  std::u16string one;
  size_t i = 0;
  while (i < raw.size()) {
    size_t used = 0;
    for (size_t n = 1; n <= 4 && i + n <= raw.size(); ++n) {
      if (platform::DecodeChunk(std::string_view(raw).substr(i, n), cp, one).consumed == n && !one.empty()) {
        used = n;
        break;
      }
    }
    if (used == 0) {
      if (!at_end && raw.size() - i < 4) break;
      one = u"\uFFFD";
      used = 1;
    }
    for (const char16_t c : one) {
      out.push_back(c == 0 ? u' ' : c);
      offs.push_back(base + static_cast<uint32_t>(i));
    }
    i += used;
  }
  return i;
}

// Damaged bytes in long double-byte texts, at the start, in the middle, two
// in a row, at the end of a stretch that is not the last, and a lone lead
// byte at the text's end: characters, offsets and bytes used are those of
// the character-by-character reading, whole or in pieces.
TEST(TextDecoder, DamagedDoubleByteTextReadsAsCharacterByCharacter) {
  const std::u16string words[] = {
      u"\u65E5\u672C\u8A9E \u30C6\u30AD\u30B9\u30C8 ab ",
      u"\u4E2D\u6587 \u6587\u5B57 \u8BED\u6599 x ",
      u"\uD55C\uAD6D\uC5B4 \uB9D0\uBB49\uCE58 q ",
      u"\u4E2D\u6587 \u6587\u5B57 \u8A9E\u6599 z ",
  };
  const uint32_t pages[] = {932, 936, 949, 950};
  for (int p = 0; p < 4; ++p) {
    const uint32_t cp = pages[p];
    std::string clean;
    while (clean.size() < 1500) clean += Bytes(words[p], cp);
    const std::string lead_then_space = "\x81 ", lead_then_7f = "\x81\x7F", two_bad = "\xFF\xFF";
    const struct {
      const char* name;
      std::string raw;
    } cases[] = {
        {"at the start", lead_then_space + clean},
        {"in the middle", clean + lead_then_7f + clean},
        {"two in a row", clean.substr(0, 601) + two_bad + clean},
        {"several", two_bad + clean.substr(0, 301) + lead_then_space + clean + "\xFF" + clean + lead_then_7f},
        {"stretch end", clean + "\x81\x7F\x81"},
        {"lone lead byte at the end", clean + lead_then_7f + clean + "\x81"},
    };
    for (const auto& c : cases) {
      for (const bool at_end : {true, false}) {
        SCOPED_TRACE(std::to_string(cp) + " " + c.name + (at_end ? " at end" : ""));
        std::u16string want;
        std::vector<uint32_t> want_offs;
        const size_t want_used = DecodeByCharacter(c.raw, cp, at_end, 7, want, want_offs);
        if (at_end) {
          ASSERT_NE(want.find(u'\uFFFD'), std::u16string::npos);
        }
        const auto* raw = reinterpret_cast<const uint8_t*>(c.raw.data());
        for (const size_t piece : {size_t{0}, size_t{97}}) {
          TTextDecoder d(TTextEncoding::CodePage, cp);
          std::u16string out;
          std::vector<uint32_t> offs;
          EXPECT_EQ(d.DecodeReplacingInPieces(raw, c.raw.size(), at_end, out, offs, 7, piece, nullptr),
                    want_used);
          EXPECT_EQ(out, want);
          EXPECT_EQ(offs, want_offs);
        }
      }
    }
  }
}

// Damaged double-byte text with as many characters as lead bytes: UTF-8
// text with a stray byte read as GBK, where a damaged lead byte's U+FFFD and
// the character after it start at one byte. Its offsets are those of the
// character-by-character reading (worked out by hand), decoded in one call,
// in pieces, with text before and after it, and from any byte a reading
// stops at.
TEST(TextDecoder, DamagedCharactersAsManyAsLeadBytesReadAsCharacterByCharacter) {
  const struct {
    uint32_t cp;
    std::string raw;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {936, "\x76\xE4\xB8\xAD\xE6\x96\x87\x80\xE5\xAD\x97\x70", {0, 1, 3, 3, 6, 8, 10}},
      {936, "q\xAD\xE6\x96\x87\x80q", {0, 1, 1, 4, 6}},
  };
  for (const auto& c : cases) {
    for (const std::string& around : {std::string(), std::string("x ")}) {
      const std::string raw = around + c.raw + around;
      SCOPED_TRACE(::testing::Message() << c.cp << " [" << raw << "]");
      std::vector<uint32_t> want;
      for (uint32_t k = 0; k < around.size(); ++k) want.push_back(k);
      for (const uint32_t o : c.offsets) want.push_back(static_cast<uint32_t>(around.size()) + o);
      for (size_t k = 0; k < around.size(); ++k)
        want.push_back(static_cast<uint32_t>(around.size() + c.raw.size() + k));
      std::u16string ref;
      std::vector<uint32_t> ref_offs;
      DecodeByCharacter(raw, c.cp, true, 0, ref, ref_offs);
      ASSERT_EQ(ref_offs, want) << "the reference";
      // From each place the reading gives: the rest of the reading.
      for (size_t from = 0; from < want.size(); ++from) {
        if (from > 0 && want[from] == want[from - 1]) continue;
        for (const size_t piece : {size_t{0}, size_t{3}}) {
          TTextDecoder d(TTextEncoding::CodePage, c.cp);
          std::u16string out;
          std::vector<uint32_t> offs;
          const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data()) + want[from];
          d.DecodeReplacingInPieces(bytes, raw.size() - want[from], true, out, offs, want[from], piece,
                                    nullptr);
          EXPECT_EQ(out, ref.substr(from)) << "from " << from << " piece " << piece;
          EXPECT_EQ(offs, std::vector<uint32_t>(want.begin() + static_cast<std::ptrdiff_t>(from), want.end()))
              << "from " << from << " piece " << piece;
        }
      }
    }
  }
}

TEST(TextDecoder, DecodingReplacingEqualsDecodingIntoEmptyBuffers) {
  // Stretches of every kind, each decoded over the leftovers of a longer or a
  // shorter earlier one, as a chunked reading reuses its buffers.
  struct Case {
    const char* name;
    TTextEncoding encoding;
    uint32_t cp;
    std::string raw;
  };
  const std::string utf8 = Bytes(kSample, platform::kCodePageUtf8);
  const Case cases[] = {
      {"utf8", TTextEncoding::Utf8, 0, utf8},
      {"utf8 cut", TTextEncoding::Utf8, 0, utf8.substr(0, 12)},
      {"7-bit", TTextEncoding::Utf8, 0, "plain text\r\n"},
      {"1251", TTextEncoding::CodePage, 1251, Bytes(u"x \u0416\u0438", 1251)},
      {"utf16le", TTextEncoding::Utf16LE, 0, Bytes(kSample, platform::kCodePageUtf16LE)},
      {"1252", TTextEncoding::CodePage, 1252, Bytes(u"caf\u00E9", 1252)},
  };
  for (const auto& c : cases) {
    for (const bool at_end : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (at_end ? " at end" : ""));
      TTextDecoder fresh(c.encoding, c.cp), reusing(c.encoding, c.cp);
      std::u16string want;
      std::vector<uint32_t> want_offs;
      const auto* raw = reinterpret_cast<const uint8_t*>(c.raw.data());
      const size_t want_used = fresh.Decode(raw, c.raw.size(), at_end, want, want_offs, 5);
      for (const size_t old_size : {size_t{0}, size_t{3}, c.raw.size() + 40}) {
        TTextDecoder d = reusing;
        std::u16string out(old_size, u'#');
        std::vector<uint32_t> offs(old_size, 7);
        EXPECT_EQ(d.DecodeReplacing(raw, c.raw.size(), at_end, out, offs, 5), want_used);
        EXPECT_EQ(out, want);
        EXPECT_EQ(offs, want_offs);
      }
    }
  }
}

// A stretch that is UTF-8 apart from a stray byte (even one that comes
// first) is UTF-8, the byte read as one U+FFFD.
TEST(TextDecoder, AStretchOfUtf8WithAStrayByteFirstIsUtf8) {
  const std::u16string words = u" gr\u00FC\u00DFe, M\u00FCller, K\u00F6ln, \u00C4pfel, Stra\u00DFe\n";
  std::string more = std::string(100, 'a') + "\xFF";
  std::u16string expected = std::u16string(100, u'a') + u"\uFFFD";
  for (int i = 0; i < 4; ++i) {
    more += Bytes(words, platform::kCodePageUtf8);
    expected += words;
  }
  const TTextFormatFound f = DetectTextFormatOf(reinterpret_cast<const uint8_t*>(more.data()), more.size());
  ASSERT_EQ(f.code, 3);
  TTextDecoder d(TTextEncoding::Utf8, 0);
  std::u16string out;
  std::vector<uint32_t> offs;
  d.Decode(reinterpret_cast<const uint8_t*>(more.data()), more.size(), true, out, offs);
  EXPECT_TRUE(out == expected);
}

// Wherever a stretch of UTF-8 ends, even inside a character above 0x7F,
// that character is left for the next stretch, one call or in pieces.
TEST(TextDecoder, AWideCharacterCutByAStretchsEndIsLeftForTheNext) {
  const std::u16string text =
      u"plain words first, " + std::u16string(u"M\u00C4DCHEN \u0451\u043B\u043A\u0430 \U0001F600 end");
  const std::string raw = Bytes(text, platform::kCodePageUtf8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  for (size_t cut = 1; cut < raw.size(); ++cut) {
    SCOPED_TRACE(cut);
    for (const bool pieces : {false, true}) {
      TTextDecoder d(TTextEncoding::Utf8, 0);
      std::u16string out, more;
      std::vector<uint32_t> offs, more_offs;
      const size_t used = pieces ? d.DecodeReplacingInPieces(bytes, cut, false, out, offs, 0, 4, nullptr)
                                 : d.Decode(bytes, cut, false, out, offs);
      ASSERT_LE(used, cut);
      ASSERT_GT(used + 4, cut);
      d.Decode(bytes + used, raw.size() - used, true, more, more_offs, static_cast<uint32_t>(used));
      EXPECT_TRUE(out + more == text);
    }
  }
}

TEST(TextDecoder, Utf16KeepsAPairAndAnOddByteForTheNextStretch) {
  const std::string raw = Bytes(u"a\U0001F600", platform::kCodePageUtf16LE);  // 6 bytes
  TTextDecoder d(TTextEncoding::Utf16LE, 0);
  std::u16string out;
  std::vector<uint32_t> offs;
  EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), 4, false, out, offs), 2u);
  EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), 3, false, out, offs), 2u);
  out.clear();
  offs.clear();
  EXPECT_EQ(d.Decode(reinterpret_cast<const uint8_t*>(raw.data()), 5, true, out, offs), 5u);
  EXPECT_EQ(out, u"a\xD83D");
}

TEST(TextDecoder, FormatDetectionSkipsTheByteOrderMark) {
  const std::string le = "\xFF\xFE" + Bytes(u"hello world", platform::kCodePageUtf16LE);
  TTextFormatFound f = DetectTextFormatOf(reinterpret_cast<const uint8_t*>(le.data()), le.size());
  EXPECT_EQ(f.code, 4);
  EXPECT_EQ(f.bom_length, 2u);
  const std::string u8 = "\xEF\xBB\xBFhello";
  f = DetectTextFormatOf(reinterpret_cast<const uint8_t*>(u8.data()), u8.size());
  EXPECT_EQ(f.code, 3);
  EXPECT_EQ(f.bom_length, 3u);
}

// Decoding a long stretch in pieces (with a call between them, where a
// reading yields; damaged double-byte text too) gives what one call gives: characters, offsets and bytes
// used, whatever the piece cuts (a UTF-8 sequence, a surrogate pair, an odd
// byte, a double-byte character, a damaged one), at the text's end or not.
TEST(TextDecoder, DecodingInPiecesEqualsOneCall) {
  struct Case {
    const char* name;
    TTextEncoding encoding;
    uint32_t cp;
    std::string raw;
  };
  std::string sample8, sample16le, sample16be, latin, sjis, sjis_damaged;
  for (int i = 0; i < 6; ++i) {
    sample8 += Bytes(kSample, platform::kCodePageUtf8);
    sample16le += Bytes(kSample, platform::kCodePageUtf16LE);
    sample16be += Bytes(kSample, platform::kCodePageUtf16BE);
    latin += Bytes(u"Fa\u00E7ade na\u00EFve \u20AC5 \u2014 ", 1252);
    sjis += Bytes(u"abc \u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 \u30BD\u8868 z", 932);
    // Lead bytes followed by bytes that cannot end their character, and
    // bytes that lead nothing and end nothing, far from them.
    sjis_damaged += Bytes(u"x \u65E5\u672C", 932) +
                    (i == 0 ? "\x81 y\x93\xFA\x85\x7F" : "\x80\xA0 \xFD\xFE\xFF") + Bytes(u"\u30C6 q", 932);
  }
  for (const std::string once = sjis_damaged; sjis_damaged.size() < 2000;) sjis_damaged += once;
  const Case cases[] = {
      {"utf8", TTextEncoding::Utf8, 0, sample8},
      {"7-bit", TTextEncoding::Utf8, 0, std::string(300, 'w') + "\r\n"},
      {"utf16le", TTextEncoding::Utf16LE, 0, sample16le + "\x41"},
      {"utf16be", TTextEncoding::Utf16BE, 0, sample16be},
      {"1252", TTextEncoding::CodePage, 1252, latin},
      {"shift-jis", TTextEncoding::CodePage, 932, sjis},
      {"shift-jis damaged", TTextEncoding::CodePage, 932, sjis_damaged},
  };
  const size_t pieces[] = {1, 2, 3, 4, 5, 6, 7, 16, 61, 1000};
  for (const auto& c : cases) {
    const auto* raw = reinterpret_cast<const uint8_t*>(c.raw.data());
    for (const bool at_end : {true, false}) {
      TTextDecoder whole(c.encoding, c.cp);
      std::u16string want;
      std::vector<uint32_t> want_offs;
      const size_t want_used = whole.DecodeReplacing(raw, c.raw.size(), at_end, want, want_offs, 3);
      for (const size_t piece : pieces) {
        SCOPED_TRACE(std::string(c.name) + (at_end ? " at end" : "") + ", pieces of " +
                     std::to_string(piece));
        TTextDecoder d(c.encoding, c.cp);
        std::u16string out(17, u'#');
        std::vector<uint32_t> offs(5, 9);
        int calls = 0;
        EXPECT_EQ(d.DecodeReplacingInPieces(raw, c.raw.size(), at_end, out, offs, 3, piece, [&] { ++calls; }),
                  want_used);
        EXPECT_EQ(out, want);
        EXPECT_EQ(offs, want_offs);
        // Damaged double-byte text is decoded again from its start a
        // character at a time, with a call after every 256 bytes at least.
        if (piece < 8) {
          const bool damaged = std::string(c.name).find("damaged") != std::string::npos;
          EXPECT_GE(calls, static_cast<int>(c.raw.size() / (damaged ? 512 : piece * 8)))
              << "a call between pieces";
        }
      }
    }
  }
}

}  // namespace
}  // namespace cv
