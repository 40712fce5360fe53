#include "engine/texts/buffer_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/word_scanner.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "tests/support/allocation_cap.h"
#include "tests/support/drawn_cases.h"
#include "tests/support/mixed_texts.h"
#include "tests/support/settings_block.h"

CV_TEST_CAPPED_OPERATOR_NEW()

namespace cv {
namespace {

// Collects what the processor hands on: the prepared characters, their kinds
// and the byte position of every character.
class CollectingProcessor : public TBufferProcessor {
 public:
  CollectingProcessor(TBufferHolderLink* wh, TTextTagHandler* th, const std::u16string& name,
                      int32_t zipnum = 0, rt::T1LongintList* jumps = nullptr)
      : TBufferProcessor(wh, true, false, false, 2, jumps, name, zipnum, 0, 0, th, nullptr, nullptr) {}

  bool ProcessAChunkOfFile(int, int, int) override {
    ++chunks;
    longest_chunk = std::max(longest_chunk, LastChunkEndedAt() - StartReadingFromByte);
    for (int m = 0; m < 8; ++m) markers_found[m] += BufferDetailsRec.Arr_OfTextMarkersFound[m];
    // Bytes of the raw chunk left for the next one (a character cut by its end).
    if (!ChunkText().empty() && ChunkText().back() > u' ')
      held_back.push_back(StartReadingFromByte + ChunkBytes - LastChunkEndedAt());
    chunk_starts.push_back(text.size());
    text += ChunkText();
    // The words as the word scanner cuts them, with what ended each. A token
    // that only the chunk's end ends goes on in the next chunk, as the word
    // list and the concordance carry it over.
    if (collect_words) {
      std::u16string scanned = carry_text + std::u16string(ChunkText());
      std::vector<uint16_t> scanned_kinds = carry_kinds;
      scanned_kinds.insert(scanned_kinds.end(), fwchar_kinds.begin(),
                           fwchar_kinds.begin() + ValidBufferCharacters);
      const int64_t n = static_cast<int64_t>(scanned.size());
      scanned_kinds.resize(scanned_kinds.size() + 2, 0);
      carry_text.clear();
      carry_kinds.clear();
      for (int64_t p = 0; p < n;) {
        rt::TScannedToken tok;
        rt::ScanToken(scanned_kinds.data(), n, p, tok);
        if (tok.start < 0 && tok.marker == 0) continue;  // nothing more in the chunk
        if (!ChunkIsLast && tok.start >= 0 && tok.end == n && tok.marker == 0 && !tok.punct_after) {
          carry_text = scanned.substr(static_cast<size_t>(tok.start));
          carry_kinds.assign(scanned_kinds.begin() + tok.start, scanned_kinds.begin() + n);
          break;
        }
        std::u16string w;
        if (tok.start >= 0) w = scanned.substr(tok.core_from, tok.core_to - tok.core_from);
        words.push_back(platform::ToUtf8(w) + (tok.punct_after ? "|p" : "|") + std::to_string(tok.marker));
      }
    }
    kinds.insert(kinds.end(), fwchar_kinds.begin(), fwchar_kinds.begin() + ValidBufferCharacters);
    for (int64_t i = 0; i < ValidBufferCharacters; ++i) positions.push_back(BytePositionOfCharacter(i));
    EXPECT_EQ(fwchar_kinds.size(), static_cast<size_t>(ValidBufferCharacters) + 2);
    EXPECT_EQ(fwchar_kinds[ValidBufferCharacters], 0);
    EXPECT_EQ(fwchar_kinds[ValidBufferCharacters + 1], 0);
    return true;
  }

  int Run() {
    int r = 2;
    for (int pass = 0; pass < 3 && r == 2; ++pass) {
      if (SetupTheBuffer() == 0) return 0;
      r = ReadAndProcess(1);
      if (r == 2) {
        TChosenFileDetailsFullRec d;
        HandleDelayedMidStreamFileConversion(d);
      }
    }
    return r;
  }

  // Whether `words` is filled (the scan is costly on long texts).
  bool collect_words = false;
  // The token the last chunk ended in, carried into the next.
  std::u16string carry_text;
  std::vector<uint16_t> carry_kinds;
  int chunks = 0;
  // The most bytes a chunk took of the text.
  int64_t longest_chunk = 0;
  int32_t markers_found[8] = {};
  std::vector<int64_t> held_back;
  // Where each chunk starts in `text`.
  std::vector<size_t> chunk_starts;
  std::u16string text;
  std::vector<std::string> words;
  std::vector<uint16_t> kinds;
  std::vector<int64_t> positions;
};

struct PreparedRead;
enum class TSelection;

class BufferProcessorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    block_ = std::make_unique<cv_test::PrivateSettingsBlock>("pipelinetest");
    folder_ = std::make_unique<cv_test::TempFolder>("pipeline_test");
    dir_ = folder_->path();
  }
  static void TearDownTestSuite() {
    folder_.reset();
    block_.reset();
  }
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
  static inline std::unique_ptr<cv_test::TempFolder> folder_;
  void SetUp() override {
    SetAllDefaults();
    SetConvertTextFileOptions(0);
    rt::set_current_tool_var(0);
    holder_ = std::make_unique<TPlainBufferHolder>();
  }

  static std::u16string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
    return platform::FromUtf8(path);
  }

  // `text` in UTF-8, UTF-16 and code page 1252 (files `stem` 8, 16 and
  // 1252 .txt) read with `selection` whole, which `check_whole` looks at
  // first, and in chunks of each of `sizes`: every chunked read equals the
  // read whole.
  static void ExpectChunkedAsReadWhole(const std::u16string& text, const std::string& stem,
                                       TSelection selection, const std::vector<int64_t>& sizes,
                                       const std::function<void(const PreparedRead&)>& check_whole = {});

  static std::string Encoded(std::u16string_view text, uint32_t cp) {
    std::string out;
    EXPECT_TRUE(platform::Encode(text, cp, out).ok);
    return out;
  }

  // Reads a text through a processor; `text` loses the space added at the end.
  struct Read {
    int result = 0;
    int chunks = 0;
    std::vector<int64_t> held_back;
    std::u16string text;
    std::vector<uint16_t> kinds;
    std::vector<int64_t> positions;
    T1ChosenFileAlteredFields changes{};
  };
  // The store's text preparation settings as the test left them, taken by
  // the holder as a run takes them when it starts.
  void TakeSettings() { holder_->prep_settings = TextPrepSettingsFromStore(); }

  Read ReadText(const std::u16string& path, int32_t zipnum = 0, int64_t chunk_bytes = kChunkBytes) {
    TakeSettings();
    TTextTagHandler th(0x0409, 1252);
    CollectingProcessor p(holder_.get(), &th, path, zipnum);
    p.ChunkBytes = chunk_bytes;
    Read r;
    r.result = p.Run();
    r.chunks = p.chunks;
    r.held_back = p.held_back;
    r.text = p.text;
    r.kinds = p.kinds;
    r.positions = p.positions;
    if (!r.text.empty() && r.text.back() == u' ') {
      r.text.pop_back();
      r.kinds.pop_back();
      r.positions.pop_back();
    }
    r.changes = holder_->filechanges;
    return r;
  }

  static inline std::string dir_;
  std::unique_ptr<TPlainBufferHolder> holder_;
};

TEST_F(BufferProcessorTest, OneTextInEveryEncodingGivesTheSameCharactersAndKinds) {
  // Ignore tags and punctuation steps leave this text alone.
  const std::u16string latin =
      u"Caf\u00E9 cr\u00E8me, na\u00EFve \u00C6sop: \u201Cqu\u00E9?\u201D \u20AC5.\r\n";
  const std::u16string cyrillic =
      u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u0401\u0436\u0438\u043A.\n";
  struct Form {
    const char* name;
    std::string bytes;
  };
  const std::vector<Form> latin_forms = {
      {"le.txt", "\xFF\xFE" + Encoded(latin, platform::kCodePageUtf16LE)},
      {"be.txt", "\xFE\xFF" + Encoded(latin, platform::kCodePageUtf16BE)},
      {"u8bom.txt", "\xEF\xBB\xBF" + Encoded(latin, platform::kCodePageUtf8)},
      {"u8.txt", Encoded(latin, platform::kCodePageUtf8)},
      {"cp1252.txt", Encoded(latin, 1252)},
  };
  holder_->text_settings.lang.code_page = 1252;
  const Read ref = ReadText(Write(latin_forms[0].name, latin_forms[0].bytes));
  ASSERT_EQ(ref.text, latin);
  for (const auto& f : latin_forms) {
    SCOPED_TRACE(f.name);
    const Read r = ReadText(Write(f.name, f.bytes));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, ref.text);
    EXPECT_EQ(r.kinds, ref.kinds);
    EXPECT_EQ(r.changes.text_format, 4);
  }
  EXPECT_EQ(ReadText(Write("be2.txt", latin_forms[1].bytes)).changes.detected_format, 8);

  holder_->text_settings.lang.code_page = 1251;
  const Read a = ReadText(Write("cyr1251.txt", Encoded(cyrillic, 1251)));
  const Read b = ReadText(Write("cyr8.txt", Encoded(cyrillic, platform::kCodePageUtf8)));
  EXPECT_EQ(a.changes.detected_format, 2);
  EXPECT_EQ(b.changes.detected_format, 3);
  EXPECT_EQ(a.text, cyrillic);
  EXPECT_EQ(b.text, cyrillic);
  EXPECT_EQ(a.kinds, b.kinds);
}

// Units of a run of about 42000 characters without a break (beyond the
// reach of a chunk's cut back to a break) and a line with a needle; about two
// bytes a character. Of several chunks when long, whose chunk ends fall
// inside the runs, so most raw chunk ends cut a multibyte character or a pair.
std::u16string LongText(size_t units = 67) {
  std::u16string unit;
  const char16_t* pieces[] = {u"\U0001F600", u"\u65E5", u"\u00E9", u"\U00010348", u"x"};
  std::mt19937 rng(7);
  for (int i = 0; i < 30000; ++i) unit += pieces[rng() % 5];
  unit += u" needle \u0416 words\n";
  std::u16string text;
  for (size_t i = 0; i < units; ++i) text += unit;
  return text;
}

// Nine units read in chunks of 2.8 units, whose ends fall 0.8, 0.6 and 0.4
// of a unit into a run: every raw chunk end is far from a break, and a
// character or a pair is cut where the bytes fall.
TEST_F(BufferProcessorTest, ChunkedReadingEqualsOnePieceWithExactBytePositions) {
  const std::u16string text = LongText(9);
  const std::u16string unit = text.substr(0, text.find(u'\n') + 1);
  struct Form {
    const char* name;
    uint32_t cp;
    std::string bom;
  } forms[] = {
      {"long8.txt", platform::kCodePageUtf8, ""},
      {"long8bom.txt", platform::kCodePageUtf8, "\xEF\xBB\xBF"},
      {"long16le.txt", platform::kCodePageUtf16LE, "\xFF\xFE"},
      {"long16be.txt", platform::kCodePageUtf16BE, "\xFE\xFF"},
  };
  int cut_characters = 0;
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string raw = f.bom + Encoded(text, f.cp);
    const int64_t chunk_bytes = static_cast<int64_t>(Encoded(unit, f.cp).size()) * 14 / 5;
    const Read r = ReadText(Write(f.name, raw), 0, chunk_bytes);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.chunks, 4);
    ASSERT_EQ(r.text.size(), text.size());
    ASSERT_TRUE(r.text == text);
    // Every "needle" lies where a search of the raw bytes finds it.
    const std::string needle = Encoded(u" needle", f.cp);
    size_t from = 0;
    size_t k = 0;
    int checked = 0;
    while ((k = r.text.find(u" needle", k)) != std::u16string::npos) {
      const size_t at = raw.find(needle, from);
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(r.positions[k], static_cast<int64_t>(at));
      from = at + 1;
      ++k;
      ++checked;
    }
    EXPECT_GT(checked, 5);
    // Positions never go back and stay inside the file.
    for (size_t i = 1; i < r.positions.size(); ++i) ASSERT_GE(r.positions[i], r.positions[i - 1]);
    EXPECT_LT(r.positions.back(), static_cast<int64_t>(raw.size()));
    EXPECT_EQ(r.changes.file_size, static_cast<int64_t>(raw.size()));
    for (int64_t h : r.held_back) {
      EXPECT_GE(h, 0);
      EXPECT_LT(h, 4);
      if (h > 0) ++cut_characters;
    }
  }
  // Some raw chunk ends fell inside a character and were carried over.
  EXPECT_GT(cut_characters, 2);
}

// Code pages read in chunks whose raw ends are put on purpose inside runs of
// letters longer than a chunk's cut back to a break reaches: on a double-byte
// character's lead byte (its trail byte, for some in the 7-bit range, is the
// next chunk's first), just after a whole one, and for Vietnamese between a
// letter and its combining marks. The text read must be the text written and
// every character's byte position the one it was written at; a character cut
// by a chunk's end is carried whole to the next chunk, no more. Chunks are
// short (yet longer than the cut back reaches) but for one page, whose
// chunks are a piece and a bit, each decoded in two pieces.
TEST_F(BufferProcessorTest, ChunkedReadingInCodePagesEqualsOnePiece) {
  constexpr int64_t kShort = 2 * kChunkCutBackMax + 2000;
  constexpr int64_t kPieceAndABit = static_cast<int64_t>(kChunkPieceBytes) + 30000;
  struct End {
    std::u16string at;  // the characters a chunk's end falls in
    size_t cut;         // bytes of them before the end
    int64_t held_back;  // bytes left for the next chunk
  };
  struct Case {
    uint32_t cp;
    std::u16string run;  // letters, cycled
    std::vector<End> ends;
    int64_t chunk = kShort;
    std::string damage = "";  // bytes put near each chunk's start
  } cases[] = {
      {1252, u"\u00E9\u00E8\u00FCx\u00DF", {{u"\u00E9", 1, 0}}},
      {1251, u"\u0416\u0438\u0437\u043D\u044C", {{u"\u0416", 1, 0}}},
      // Shift-JIS: U+6F3E is E0 40, U+30BD 83 5C, U+8868 95 5C.
      {932,
       u"\u65E5\u672C\u8A9Ea\u30C6\u30AD\u30B9\u30C8",
       {{u"\u6F3E", 1, 1}, {u"\u30BD", 2, 0}, {u"\u8868", 1, 1}},
       kPieceAndABit},
      // Damaged bytes (a lead byte before a blank, bytes that lead nothing)
      // in a chunk, which is then decoded a character at a time.
      {932, u"\u65E5\u672C\u8A9Ea\u30C6\u30AD\u30B9\u30C8", {{u"\u8868", 1, 1}}, kShort, "\x81 \x80\xA0\xFD"},
      // GBK: U+4E02 is 81 40, U+4E57 81 5C.
      {936, u"\u4E2D\u6587\u5B57b\u4E02", {{u"\u4E02", 1, 1}, {u"\u4E57", 2, 0}, {u"\u4E57", 1, 1}}},
      // Unified Hangul: U+AC02 is 81 41.
      {949, u"\uD55C\uAD6D\uC5B4c\uAC02", {{u"\uAC02", 1, 1}, {u"\uD55C", 2, 0}, {u"\uAC03", 1, 1}}},
      // Big5: U+4E00 is A4 40, U+529F A5 5C.
      {950, u"\u4E2D\u6587\u5B57d\u4E00", {{u"\u4E00", 1, 1}, {u"\u529F", 2, 0}, {u"\u529F", 1, 1}}},
      // Vietnamese: letters, some with combining marks (dot below, grave,
      // hook above, tilde, acute), each mark a byte of its own.
      {1258,
       u"vi\u00EA\u0323t\u01A1\u0300\u01B0\u0309\u0111a\u0303o\u0301",
       {{u"e\u0323\u0301", 1, 0}, {u"\u01B0\u0309", 1, 0}, {u"o\u0303\u0300", 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cp << (c.damage.empty() ? "" : " damaged"));
    // The text, its bytes and each character's byte position as written.
    std::u16string text;
    std::string raw;
    std::vector<int64_t> positions;
    text.reserve(static_cast<size_t>(c.chunk) * 4);
    raw.reserve(static_cast<size_t>(c.chunk) * 4);
    positions.reserve(static_cast<size_t>(c.chunk) * 4);
    std::vector<std::string> bytes_of(0x10000);
    auto bytes = [&](char16_t ch) -> const std::string& {
      std::string& b = bytes_of[ch];
      if (b.empty()) b = Encoded(std::u16string(1, ch), c.cp);
      return b;
    };
    auto add = [&](std::u16string_view s) {
      for (const char16_t ch : s) {
        const std::string& b = bytes(ch);
        ASSERT_FALSE(b.empty());
        text += ch;
        positions.push_back(static_cast<int64_t>(raw.size()));
        raw += b;
      }
    };
    const std::string run_bytes = Encoded(c.run, c.cp);
    std::vector<int64_t> run_positions;
    for (size_t k = 0, at = 0; k < c.run.size(); at += bytes(c.run[k]).size(), ++k)
      run_positions.push_back(static_cast<int64_t>(at));
    // Each chunk's raw end: c.chunk bytes after the start of the one before,
    // which starts where the end's cut character does.
    int64_t chunk_start = 0;
    std::vector<int64_t> held_back;
    for (const End& e : c.ends) {
      add(u"\n");
      raw += c.damage;
      const int64_t end = chunk_start + c.chunk;
      const int64_t first = end - static_cast<int64_t>(e.cut);
      // Letters of the run up to `first` (whole runs while they fit), with
      // an 'a' where a wider one would pass it.
      while (static_cast<int64_t>(raw.size() + run_bytes.size()) < first) {
        text += c.run;
        for (const int64_t at : run_positions) positions.push_back(static_cast<int64_t>(raw.size()) + at);
        raw += run_bytes;
      }
      for (size_t k = 0; static_cast<int64_t>(raw.size()) < first; ++k) {
        const char16_t ch = c.run[k % c.run.size()];
        add(std::u16string(1, static_cast<int64_t>(raw.size() + bytes(ch).size()) > first ? u'a' : ch));
      }
      ASSERT_EQ(static_cast<int64_t>(raw.size()), first);
      add(e.at);
      held_back.push_back(e.held_back);
      chunk_start = end - e.held_back;
      add(c.run);
    }
    add(u" needle\n");
    holder_->text_settings.lang.code_page = static_cast<uint16_t>(c.cp);
    const std::u16string path = Write("cp" + std::to_string(c.cp) + ".txt", raw);
    const Read r = ReadText(path, 0, c.chunk);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.changes.detected_format, 2);
    EXPECT_EQ(r.chunks, static_cast<int>(c.ends.size()) + 1);
    EXPECT_EQ(r.held_back, held_back);
    if (c.damage.empty()) {
      ASSERT_EQ(r.text.size(), text.size());
      ASSERT_TRUE(r.text == text);
      EXPECT_EQ(r.positions, positions);
    } else {
      // What the damaged bytes give is the one-piece reading's.
      const Read one = ReadText(path);
      ASSERT_EQ(one.chunks, 1);
      ASSERT_GT(one.text.size(), text.size());
      ASSERT_EQ(r.text.size(), one.text.size());
      ASSERT_TRUE(r.text == one.text);
      EXPECT_EQ(r.positions, one.positions);
    }
  }
}

TEST_F(BufferProcessorTest, ZippedTextEqualsThePlainFile) {
  const std::u16string text = LongText().substr(0, 1200000) + u"\nThe end.";
  const std::string raw = Encoded(text, platform::kCodePageUtf8);
  const std::u16string plain = Write("plain.txt", raw);
  const std::string zip_path = dir_ + "/texts.zip";
  {
    auto zip = platform::ZipArchive::Open(zip_path, platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->AddFromMemory("other.txt", "x", 1));
    ASSERT_TRUE(zip->AddFromMemory("plain.txt", raw.data(), raw.size()));
    ASSERT_TRUE(zip->Close());
  }
  const Read a = ReadText(plain);
  const Read b = ReadText(platform::FromUtf8(zip_path) + kZipSeparator + u"plain.txt", 2);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.changes.in_zip, 1);
  EXPECT_TRUE(a.text == b.text);
  EXPECT_EQ(a.kinds, b.kinds);
  EXPECT_EQ(a.positions, b.positions);
  // A missing entry is refused, not read.
  EXPECT_EQ(ReadText(platform::FromUtf8(zip_path) + kZipSeparator + u"none", 9).result, 0);
}

TEST_F(BufferProcessorTest, NulInsideATextIsABlank) {
  const std::string raw("one\0two three", 13);
  const Read r = ReadText(Write("nul.txt", raw));
  EXPECT_EQ(r.text, u"one two three");
  EXPECT_EQ(r.positions[4], 4);
}

TEST_F(BufferProcessorTest, ConversionWritesANewFileAndKeepsTheOriginal) {
  SetConvertTextFileOptions(1);
  rt::SetRunWithoutMessages(true);
  const std::u16string text = u"Gr\u00FC\u00DFe aus K\u00F6ln.";
  const std::string raw = Encoded(text, 1252);
  const std::u16string path = Write("convert.txt", raw);
  const Read r = ReadText(path);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.changes.converted_to_unicode, 1);
  std::string now, backup;
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(path), now));
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(path) + ".bak", backup));
  EXPECT_EQ(backup, raw);
  EXPECT_EQ(now, "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE));
  rt::SetRunWithoutMessages(false);
}

TEST_F(BufferProcessorTest, AZippedTextIsNeverConvertedAndAFailedConversionIsNotRetried) {
  SetConvertTextFileOptions(1);
  rt::SetRunWithoutMessages(true);
  const std::string raw = Encoded(u"caf\u00E9 ol\u00E9", 1252);
  const std::string zip_path = dir_ + "/conv.zip";
  {
    auto zip = platform::ZipArchive::Open(zip_path, platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->AddFromMemory("a.txt", raw.data(), raw.size()));
    ASSERT_TRUE(zip->Close());
  }
  const Read z = ReadText(platform::FromUtf8(zip_path) + kZipSeparator + u"a.txt", 1);
  EXPECT_EQ(z.result, 1);
  EXPECT_EQ(z.text, u"caf\u00E9 ol\u00E9");

  // A file in a folder that cannot be written to: the conversion fails once,
  // then the text is read in memory.
  const std::string ro = dir_ + "/ro";
  ASSERT_TRUE(platform::ForceDirectories(ro));
  const std::string path = ro + "/a.txt";
  ASSERT_TRUE(platform::WriteFileAtomically(path, raw));
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, platform::FromUtf8(path) + u"/missing/part");
  EXPECT_EQ(p.SetupTheBuffer(), 0);  // a name that is no file: nothing to read
  CollectingProcessor q(holder_.get(), &th, platform::FromUtf8(path));
  ASSERT_EQ(q.SetupTheBuffer(), 1);
  ASSERT_EQ(q.ReadAndProcess(1), 2);
  EXPECT_EQ(q.chunks, 0);  // nothing counted before the conversion
  chmod(ro.c_str(), 0555);
  TChosenFileDetailsFullRec d;
  const bool converted = q.HandleDelayedMidStreamFileConversion(d);
  chmod(ro.c_str(), 0755);
  if (!converted) {
    ASSERT_EQ(q.SetupTheBuffer(), 1);
    EXPECT_EQ(q.ReadAndProcess(1), 1);
    EXPECT_EQ(q.text, u"caf\u00E9 ol\u00E9 ");
  }
  rt::SetRunWithoutMessages(false);
}

TEST_F(BufferProcessorTest, JumpListHoldsBackChunksBeforeTheFirstPosition) {
  const std::string raw(4 * 1024 * 1024, 'a');
  std::string text = raw;
  for (size_t i = 100; i < text.size(); i += 100) text[i] = ' ';
  const std::u16string path = Write("jump.txt", text);
  rt::T1LongintList jumps;
  jumps.Add(3000000);
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, path, 0, &jumps);
  ASSERT_EQ(p.Run(), 1);
  // Three chunks (each cut back to a blank): the first is held back.
  EXPECT_EQ(p.chunks, 2);
  EXPECT_GT(p.positions.front(), 2000000);
}

// One symbol per kind, so that expected kinds can be written by hand.
std::string Render(const uint16_t* kinds, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t k = kinds[i];
    char c = '?';
    if (k == 0)
      c = '0';
    else if (k == kKindBlanked)
      c = '_';
    else if (k == kKindSentenceEnd)
      c = 'E';
    else if (k > 0x800 && k < 0x1000)
      c = 'T';
    else if (k & 0x100)
      c = (k & 1) ? 'A' : 'a';
    else if (k & 4)
      c = 'd';
    else if (k == 0x200)
      c = 'D';
    else if (k & 0x10)
      c = 'p';
    else if (k & 8)
      c = 's';
    s += c;
  }
  return s;
}

// Records the kinds of the chunk each time a preparation step starts.
class StepRecordingHolder : public TPlainBufferHolder {
 public:
  void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) override {
    TPlainBufferHolder::SetCurrentBugRec(caption, routine);
    if (!p || caption == u"allocating memory") return;
    steps.emplace_back(platform::ToUtf8(caption),
                       Render(p->fwchar_kinds.data(), static_cast<size_t>(p->ValidBufferCharacters)));
  }
  TBufferProcessor* p = nullptr;
  std::vector<std::pair<std::string, std::string>> steps;
};

// The kinds of a small marked-up text after every preparation step, worked
// out by hand from the text below:
//   0         1         2         3         4         5
//   0123456789012345678901234567890123456789012345678901234567 8
//   <h>x</h>A <b>c</b> d&amp;e. F <n>z</n> 1.5 <m>g h</m>! i.j (space added)
TEST_F(BufferProcessorTest, GoldenBufferWithKindsAfterEveryStep) {
  SetEndOfDocHeader(u"</h>");
  SetWordListClusterTag(u"<m>");
  SetTagsWanted(1);
  SetTagsTranslateWanted(1);
  SetTagsExcludeWanted(1);
  const std::u16string text = u"<h>x</h>A <b>c</b> d&amp;e. F <n>z</n> 1.5 <m>g h</m>! i.j";
  const std::u16string path = Write("golden.txt", Encoded(text, platform::kCodePageUtf8));

  StepRecordingHolder holder;
  TTextTagHandler th(0x0409, 1252);
  TStoredTagRec keep;
  keep.tag = u"<b>";
  th.items.push_back(keep);
  th.PrepareTags(0);
  TStoredTagRec excl;
  excl.tag = u"<n>*</n>";
  th.FExcludeTagList.items.push_back(excl);
  th.PrepareTags(1);
  TTranslateTagRec amp;
  amp.long_form = u"&amp;";
  amp.short_form = u'&';
  amp.short_C1 = platform::CharType(u'&');
  th.ArrayOfTranslationTagfileTags = {amp};
  th.LoadCurrentTextMarkers();  // the defaults: marker 15 "auto"

  CollectingProcessor p(&holder, &th, path);
  holder.p = &p;
  ASSERT_EQ(p.Run(), 1);

  auto S = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '|'), s.end());
    return s;
  };
  const std::string s0 = S("papappapAs|papappapsa|paaapapsAs|papappapsd|pdspapasap|pappsapas");
  const std::string header = S("0000000pAs|papappapsa|paaapapsAs|papappapsd|pdspapasap|pappsapas");
  const std::string markers = S("0000000pAs|papappapsa|paaapaEsAs|papappapsd|pdspapasap|pappsapas");
  const std::string mwu = S("0000000pAs|papappapsa|paaapaEsAs|papappapsd|pdspapaaap|pappsapas");
  const std::string excluded = S("0000000pAs|papappapsa|paaapaEsAs|________sd|pdspapaaap|pappsapas");
  const std::string kept = S("0000000pAs|TTTappapsa|paaapaEsAs|________sd|pdspapaaap|pappsapas");
  const std::string translated = S("0000000pAs|TTTappapsa|p____aEsAs|________sd|pdspapaaap|pappsapas");
  const std::string ignored = S("0000000pAs|TTTa____sa|p____aEsAs|________sd|pds___aaa_|___psapas");
  const std::string allowed = S("0000000pAs|TTTa____sa|p____aEsAs|________sd|Dds___aaa_|___psapas");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"pre-processing", s0},
      {"cutting header", s0},
      {"text segments", header},
      {"mwu clusters", markers},
      {"removing unwanted tagfile tags", mwu},
      {"tags to retain file", excluded},
      {"translation tags", kept},
      {"blanking out <*>", translated},
      {"allowed characters", ignored},
      {"filtering punctuation", allowed},
  };
  EXPECT_EQ(holder.steps, expected);
  EXPECT_EQ(Render(p.kinds.data(), p.kinds.size()), allowed);
  EXPECT_EQ(p.text, u"       >A <b>c     d&    e. F          1.5    g h    ! i j ");
}

TEST_F(BufferProcessorTest, HeaderCutUsesTheFirstAlternativeFound) {
  SetEndOfDocHeader(u"<missing>;</HEAD>");
  const std::u16string path = Write("header.txt", "<head>t</head>Body text");
  const Read r = ReadText(path);
  EXPECT_EQ(r.text, u"             >Body text");
  for (int i = 0; i < 13; ++i) EXPECT_EQ(r.kinds[static_cast<size_t>(i)], 0);
}

// The header's end is found in the text's language's upper case: in Turkish
// "bitiş" is "BİTİŞ", never "BITIŞ".
TEST_F(BufferProcessorTest, HeaderCutUpperCasesInTheTextsLanguage) {
  SetEndOfDocHeader(u"biti\u015F");
  const std::u16string text = u"BA\u015ELIK BITI\u015E yok B\u0130T\u0130\u015E metin";
  const std::u16string path = Write("header_tr.txt", "\xEF\xBB\xBF" + Encoded(text, platform::kCodePageUtf8));
  holder_->text_settings.lang.language = 0x041F;
  const Read tr = ReadText(path);
  EXPECT_TRUE(tr.text == std::u16string(21, u' ') + u"\u015E metin") << platform::ToUtf8(tr.text);
  holder_->text_settings.lang.language = 0x0409;
  const Read en = ReadText(path);
  EXPECT_TRUE(en.text == std::u16string(11, u' ') + u"\u015E yok B\u0130T\u0130\u015E metin")
      << platform::ToUtf8(en.text);
}

TEST_F(BufferProcessorTest, LowerCaseWordsAreCutAndCapitalsSurvive) {
  const std::u16string path = Write("lower.txt", "Keep drop abcDEF");
  TTextTagHandler th(0x0409, 1252);
  struct P : CollectingProcessor {
    using CollectingProcessor::CollectingProcessor;
    bool ProcessAChunkOfFile(int a, int b, int c) override {
      CutLowerCaseWords();
      return CollectingProcessor::ProcessAChunkOfFile(a, b, c);
    }
  } p(holder_.get(), &th, path);
  ASSERT_EQ(p.Run(), 1);
  std::string cut;
  for (size_t i = 0; i < 16; ++i) cut += p.kinds[i] == kKindLowerCaseCut ? 'c' : '.';
  EXPECT_EQ(cut, ".....cccc.ccc...");
}

TEST_F(BufferProcessorTest, OnlyIgnorePairsBeforeTheFirstEmptyOneApply) {
  const std::u16string path = Write("pairs.txt", "a <b> [c] {d} e");
  TTextTagHandler th(0x0409, 1252);
  th.UnwantedTags = TIgnore_tag{};
  th.UnwantedTags.starters[0] = u'<';
  th.UnwantedTags.enders[0] = u'>';
  th.UnwantedTags.starters[2] = u'{';
  th.UnwantedTags.enders[2] = u'}';
  CollectingProcessor p(holder_.get(), &th, path);
  ASSERT_EQ(p.Run(), 1);
  EXPECT_EQ(p.text, u"a     [c] {d} e ");
}

TEST_F(BufferProcessorTest, MultiWordUnitsOnlyWithinTheTagSpan) {
  SetWordListClusterTag(u"<u>");
  SetIgnoreTagsSpan(20);
  TakeSettings();
  const std::string far = "<u>a b" + std::string(30, 'x') + "</u>";
  const std::u16string path = Write("mwu.txt", "<u>de facto</u> " + far);
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, path);
  ASSERT_EQ(p.Run(), 1);
  EXPECT_EQ(p.kinds[5], kKindMultiWordUnit);  // the blank in "de facto"
  const size_t far_blank = 16 + 4;
  EXPECT_EQ(p.text[far_blank], u' ');
  EXPECT_NE(p.kinds[far_blank], kKindMultiWordUnit);
}

TEST_F(BufferProcessorTest, AFailureInAStepCarriesTheStepsReport) {
  SetTagsWanted(1);
  TakeSettings();
  const std::u16string path = Write("throw.txt", "x <b>y</b>");
  TTextTagHandler th(0x0409, 1252);
  TStoredTagRec keep;
  keep.tag = u"<b>";
  th.items.push_back(keep);
  th.PrepareTags(0);
  th.PreProcessTagFoundHandler = [](uint16_t*, const char16_t*, int64_t, int32_t, bool,
                                    const TextTagRec&) -> int32_t { throw std::runtime_error("boom"); };
  CollectingProcessor p(holder_.get(), &th, path);
  try {
    p.Run();
    FAIL() << "no exception";
  } catch (const TPreparationError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("tags to retain file"), std::string::npos) << what;
    EXPECT_NE(what.find("boom"), std::string::npos) << what;
  }
}

TEST_F(BufferProcessorTest, HtmlEntitiesKeepTheByteMap) {
  const std::string raw = "<HTML>\n<p>caf&#233; &#x1F600;x &lt;y</p>";
  const Read r = ReadText(Write("page.txt", raw));
  EXPECT_EQ(r.changes.is_html, 1);
  const size_t e = r.text.find(u"caf\u00E9 ");
  ASSERT_NE(e, std::u16string::npos);
  EXPECT_EQ(r.positions[e + 3], static_cast<int64_t>(raw.find("&#233;")));
  EXPECT_EQ(r.positions[e + 4], static_cast<int64_t>(raw.find(" &#x1F")));
  const size_t x = r.text.find(u"\U0001F600x");
  ASSERT_NE(x, std::u16string::npos);
  EXPECT_EQ(r.positions[x], r.positions[x + 1]);
  EXPECT_EQ(r.positions[x + 2], static_cast<int64_t>(raw.find("x ")));
}

TEST_F(BufferProcessorTest, AWindowReadStartsAtTheNextWholeCharacter) {
  std::u16string text;
  while (text.size() < 20000) text += u"\u0416\u0438\u0437\u043D\u044C ";
  const std::string raw = Encoded(text, platform::kCodePageUtf8);
  const std::u16string path = Write("window.txt", raw);
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, path);
  p.fReadTheWholeFile = false;
  p.StartReadingFromByte = 1001;  // read from 768, inside a character
  ASSERT_EQ(p.Run(), 1);
  ASSERT_EQ(p.chunks, 1);
  const size_t first = static_cast<size_t>(p.positions[0]);
  size_t whole = 768;  // the first byte at or after 768 that starts a character
  while ((static_cast<uint8_t>(raw[whole]) & 0xC0) == 0x80) ++whole;
  EXPECT_EQ(first, whole);
  EXPECT_GT(whole, 768u);
  std::u16string expect;
  platform::Decode(std::string_view(raw).substr(first, 768 + 9998 - first), platform::kCodePageUtf8, expect);
  EXPECT_EQ(p.text.substr(0, 100), expect.substr(0, 100));
}

TEST_F(BufferProcessorTest, BufferStreamRoundTripAndDamagedStreams) {
  SetTagsWanted(1);
  const std::u16string path =
      Write("stream.txt", Encoded(u"Sch\u00F6n <b>x</b>. Ende", platform::kCodePageUtf8));
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, path);
  ASSERT_EQ(p.Run(), 1);
  platform::MemoryStream m;
  ASSERT_TRUE(p.SaveBufferToStream(m, 0, 1));
  const std::vector<uint8_t> bytes = m.TakeBytes();

  TPlainBufferHolder other;
  CollectingProcessor q(&other, &th, path);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(q.ReadBufferFromStream(in, 0, 1));
  EXPECT_EQ(q.ChunkText(), p.ChunkText());
  EXPECT_EQ(q.fwchar_kinds, p.fwchar_kinds);
  EXPECT_EQ(q.BytePositionOfCharacter(5), p.BytePositionOfCharacter(5));
  EXPECT_EQ(q.CurrentStreamSize, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::memcmp(&other.filechanges, &holder_->filechanges, 40), 0);

  // Every shortened stream fails and leaves the processor as it was.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    TPlainBufferHolder h;
    CollectingProcessor r(&h, &th, path);
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    ASSERT_FALSE(r.ReadBufferFromStream(part, 0, 1)) << cut;
    EXPECT_EQ(r.ValidBufferCharacters, 0);
    EXPECT_TRUE(r.fwchar_kinds.empty());
  }

  // The chunk start is the int64 before the byte map (count and one offset
  // per character plus the end). A start whose byte positions cannot be
  // represented, or a negative one, is a damaged stream.
  const int64_t n = static_cast<int64_t>(p.ChunkText().size());
  const int64_t last = p.BytePositionOfCharacter(n);  // the chunk starts at byte 0
  ASSERT_GT(last, 0);
  const size_t start_at = bytes.size() - 4 * static_cast<size_t>(n + 1) - 4 - 8;
  int64_t stored = -1;
  std::memcpy(&stored, bytes.data() + start_at, 8);
  ASSERT_EQ(stored, 0);
  struct StartCase {
    int64_t start;
    bool accepted;
  };
  const StartCase starts[] = {
      {0, true},
      {int64_t{1} << 40, true},
      {INT64_MAX - last, true},
      {INT64_MAX - last + 1, false},
      {INT64_MAX - 1, false},
      {INT64_MAX, false},
      {-1, false},
      {INT64_MIN, false},
  };
  for (const StartCase& c : starts) {
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(damaged.data() + start_at, &c.start, 8);
    TPlainBufferHolder h;
    CollectingProcessor r(&h, &th, path);
    platform::MemoryStream part(damaged);
    ASSERT_EQ(r.ReadBufferFromStream(part, 0, 1), c.accepted) << c.start;
    if (!c.accepted) {
      EXPECT_EQ(r.ValidBufferCharacters, 0);
      continue;
    }
    for (int64_t i = 0; i <= n; ++i)
      EXPECT_EQ(r.BytePositionOfCharacter(i), c.start + p.BytePositionOfCharacter(i)) << c.start << " " << i;
  }
}

// A memory stream that notes any read asking for more bytes than remain.
class GuardedStream : public platform::MemoryStream {
 public:
  using platform::MemoryStream::MemoryStream;
  size_t Read(void* buffer, size_t count) override {
    if (static_cast<int64_t>(count) > Remaining()) asked_past_end = true;
    return platform::MemoryStream::Read(buffer, count);
  }
  bool asked_past_end = false;
};

// A buffer stream written by hand from its layout: the 40-byte changes record,
// the text (int32 count, UTF-16 units), int32 count and kinds, 40 bytes of
// details, int32 count and sections (int64 byte, text), int64 first byte,
// int32 count and offsets. Each count is given separately from the array.
struct HandBufferStream {
  std::vector<uint8_t> b;
  size_t text_count_at = 0, kinds_count_at = 0, sections_count_at = 0, offsets_count_at = 0;
  void Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void I32(int32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  HandBufferStream(const std::u16string& text, size_t n_kinds, size_t n_offsets) {
    b.assign(40, 0);
    b[32] = 4;  // text format: UTF-16
    text_count_at = b.size();
    I32(static_cast<int32_t>(text.size()));
    Raw(text.data(), text.size() * 2);
    kinds_count_at = b.size();
    I32(static_cast<int32_t>(n_kinds));
    b.insert(b.end(), 2 * n_kinds, 0);
    b.insert(b.end(), 40, 0);
    sections_count_at = b.size();
    I32(1);
    I64(3);
    const std::u16string tag = u"<s>";
    I32(static_cast<int32_t>(tag.size()));
    Raw(tag.data(), tag.size() * 2);
    I64(0);
    offsets_count_at = b.size();
    I32(static_cast<int32_t>(n_offsets));
    for (size_t i = 0; i < n_offsets; ++i) I32(static_cast<int32_t>(2 * i));
  }
  void Patch(size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
};

// Buffer streams that declare more than they hold, or whose kinds and byte map
// do not fit their text, are refused before anything is allocated for them or
// read past their end, and leave the processor as it was.
TEST_F(BufferProcessorTest, BufferStreamsWithImpossibleCountsOrArraysAreRefused) {
  TTextTagHandler th(0x0409, 1252);
  const std::u16string text = u"Abc def";
  const size_t n = text.size();
  {  // the well-formed stream reads
    HandBufferStream good(text, n + 2, n + 1);
    TPlainBufferHolder h;
    CollectingProcessor r(&h, &th, u"x.txt");
    GuardedStream in(good.b);
    ASSERT_TRUE(r.ReadBufferFromStream(in, 0, 1));
    EXPECT_EQ(r.ChunkText(), text);
    EXPECT_EQ(r.BytePositionOfCharacter(3), 6);
    EXPECT_FALSE(in.asked_past_end);
  }
  struct Case {
    const char* what;
    size_t n_kinds, n_offsets;
    int huge;  // 0 none, 1 text, 2 kinds, 3 sections, 4 offsets count made INT32_MAX
  } cases[] = {
      {"huge text count", n + 2, n + 1, 1},
      {"huge kinds count", n + 2, n + 1, 2},
      {"huge sections count", n + 2, n + 1, 3},
      {"huge offsets count", n + 2, n + 1, 4},
      {"one kind short", n + 1, n + 1, 0},
      {"one kind over", n + 3, n + 1, 0},
      {"one offset short", n + 2, n, 0},
      {"one offset over", n + 2, n + 2, 0},
      {"no arrays", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandBufferStream hs(text, c.n_kinds, c.n_offsets);
    const size_t at[] = {0, hs.text_count_at, hs.kinds_count_at, hs.sections_count_at, hs.offsets_count_at};
    if (c.huge) hs.Patch(at[c.huge], INT32_MAX);
    TPlainBufferHolder h;
    CollectingProcessor r(&h, &th, u"x.txt");
    h.filechanges.word_count = 77;
    GuardedStream in(hs.b);
    EXPECT_FALSE(r.ReadBufferFromStream(in, 0, 1));
    EXPECT_FALSE(in.asked_past_end);
    EXPECT_EQ(r.ValidBufferCharacters, 0);
    EXPECT_TRUE(r.fwchar_kinds.empty());
    EXPECT_EQ(h.filechanges.word_count, 77);
  }
}

TEST_F(BufferProcessorTest, RefreshReloadsOnlyWhatTheStoreMarksChanged) {
  rt::SetTempFolder(platform::FromUtf8(dir_ + "/"));
  TTagsToTranslateList translate(0x0409, 1252);
  auto save_keep = [](std::vector<std::u16string> tags) {
    TTagsToKeepList l(0x0409, 1252);
    for (auto& t : tags) {
      TStoredTagRec r;
      r.tag = t;
      l.items.push_back(r);
    }
    ASSERT_TRUE(l.SavedToTempfile());
  };
  save_keep({u"<a>"});
  TTextTagHandler th(0x0409, 1252);
  // Each refresh reads the settings taken last, as an export takes them.
  auto refresh = [&] {
    th.TakeTagSettings(std::make_shared<const TTagSettingsTaken>(th.TakenTagSettings(translate)));
    th.RefreshFromSettings(translate);
  };
  SetTagsWanted(1);
  SetTagModified(1);
  refresh();
  EXPECT_EQ(th.ArrayOfTagfileTags.size(), 1u);
  save_keep({u"<a>", u"<b>"});
  SetTagModified(0);
  refresh();
  EXPECT_EQ(th.ArrayOfTagfileTags.size(), 1u);  // not marked changed: kept
  SetTagModified(1);
  refresh();
  EXPECT_EQ(th.ArrayOfTagfileTags.size(), 2u);
  save_keep({u"<a>", u"<b>", u"<c>"});
  th.RefreshFromSettings(translate);
  EXPECT_EQ(th.ArrayOfTagfileTags.size(), 2u);  // the settings taken: the file as it was
  SetTagsWanted(0);
  refresh();
  EXPECT_EQ(th.Count(), 0);                     // the list is cleared
  EXPECT_EQ(th.ArrayOfTagfileTags.size(), 2u);  // its prepared array stays
}

// A handler made outside any export reads the settings it took as it was
// made: the store changed afterwards reaches neither the markers it loads
// nor what a refresh reloads.
TEST_F(BufferProcessorTest, AHandlerReadsTheSettingsItTookWhenMade) {
  keelbox::TTextsett_rec32 was{};
  ASSERT_TRUE(GetTextSettings(&was));
  const bool selecting = GetTextSelectingWithin() != 0;
  TTextTagHandler th(0x0409, 1252);
  keelbox::TTextsett_rec32 changed = was;
  changed.ignore_tags.opening[0] = was.ignore_tags.opening[0] == u'[' ? u'{' : u'[';
  changed.ignore_tags.closing[0] = was.ignore_tags.closing[0] == u']' ? u'}' : u']';
  ASSERT_TRUE(SetTextSettings(&changed));
  ASSERT_TRUE(SetTextSelectingWithin(selecting ? 0 : 1));
  TTagsToTranslateList translate(0x0409, 1252);
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refreshed" : "markers loaded");
    if (refresh)
      th.RefreshFromSettings(translate);
    else
      th.LoadCurrentTextMarkers();
    EXPECT_EQ(th.UnwantedTags.starters[0], was.ignore_tags.opening[0]);
    EXPECT_EQ(th.UnwantedTags.enders[0], was.ignore_tags.closing[0]);
    EXPECT_EQ(th.HandlingOnlyPartsOfText, selecting);
  }
  // Settings taken again, as an export takes them, are read from then on.
  th.TakeTagSettings(std::make_shared<const TTagSettingsTaken>(th.TakenTagSettings(translate)));
  th.LoadCurrentTextMarkers();
  EXPECT_EQ(th.UnwantedTags.starters[0], changed.ignore_tags.opening[0]);
  EXPECT_EQ(th.HandlingOnlyPartsOfText, !selecting);
}

TEST_F(BufferProcessorTest, EncipheredTextsAreRefusedNotCountedAsText) {
  const std::u16string path = Write("secret.CVencrypted", "not plain text at all");
  TTextTagHandler th(0x0409, 1252);
  CollectingProcessor p(holder_.get(), &th, path);
  EXPECT_EQ(p.Run(), 0);
  EXPECT_EQ(p.chunks, 0);
  EXPECT_FALSE(p.LastMessage().empty());
}

TEST_F(BufferProcessorTest, ReadingIsLoggedWhenLoggingIsOn) {
  const std::string log = dir_ + "/run.log";
  ASSERT_TRUE(platform::WriteFileAtomically(log, std::string()));
  rt::SetLogFilename(platform::FromUtf8(log));
  rt::SetLoggingSwitch(true);
  const Read r = ReadText(Write("logged.txt", "Some text. More"));
  rt::SetLoggingSwitch(false);
  EXPECT_EQ(r.result, 1);
  std::string written;
  ASSERT_TRUE(platform::ReadWholeFile(log, written));
  for (const char* line :
       {"TEXT FILE 1 = ", " chunk 1 of 1 ********", "Last chunk ended at 0000000F, getting from 00000000",
        "TEXT FILE analysed. Size = 15 (whole file = True) and processed = True"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
}

TEST_F(BufferProcessorTest, NoEntityIsSplitBetweenChunks) {
  // The first raw chunk ends inside an entity ("<html>\n" is 7 bytes, each unit 10).
  std::string raw = "<html>\n";
  const int units = 260000;
  for (int i = 0; i < units; ++i) raw += "caf&#233; ";
  ASSERT_EQ((static_cast<size_t>(kChunkBytes) - 7) % 10, 5u);
  const Read r = ReadText(Write("entities.html", raw));
  ASSERT_EQ(r.result, 1);
  EXPECT_GE(r.chunks, 2);
  EXPECT_EQ(r.text.find(u"&#"), std::u16string::npos);
  EXPECT_EQ(std::count(r.text.begin(), r.text.end(), u'\u00E9'), units);
  const size_t k = r.text.rfind(u'\u00E9');
  EXPECT_EQ(r.positions[k], static_cast<int64_t>(raw.rfind("&#233;")));
}

// Where a chunk ends changes nothing the preparation makes of a text: ignore
// tags with blanks and across lines, comments, kept and excluded tag-file
// tags, a marker with a wildcard, translated forms, multi-word units,
// entities (decoded in an HTML text, where some make a tag), tags left open
// and pairs, read in chunks of many sizes whose ends slide over every offset
// of a stretch of units, give the characters, kinds and byte positions of the
// text read whole.
TEST_F(BufferProcessorTest, WhereAChunkEndsChangesNothingPrepared) {
  SetTagsWanted(1);
  SetTagsExcludeWanted(1);
  SetTagsTranslateWanted(1);
  SetWordListClusterTag(u"<u>");
  SetIgnoreTagsSpan(60);
  TakeSettings();
  const std::u16string units[] = {
      u"Hund, SUN <p class=\"v das\">M\u00C4DCHEN theIstanbul,\n",
      u"<!-- a comment --> Stra\u00DFe <script>var a = b;</script> after\n",
      u"keep <k id=\"a b\">this</k> and <u>de facto</u> here\n",
      u"[mark one two] x \U0001F600 y \U0001D518z <b\r\nclass=\"q r\">bold</b>\n",
      u"gro&szlig; &amp; &lt;i a=b c&gt;it&lt;/i&gt; done\n",
      u"x < y but this has no end < here, nor > that\n",
  };
  std::mt19937 gen(3);
  std::u16string text;
  while (text.size() < 1500) text += units[gen() % std::size(units)];
  struct Form {
    const char* name;
    std::string bytes;
  };
  const Form forms[] = {
      {"slide8.txt", Encoded(text, platform::kCodePageUtf8)},
      {"slide16le.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)},
      {"slide16be.txt", "\xFE\xFF" + Encoded(text, platform::kCodePageUtf16BE)},
      {"slide_html.txt", Encoded(u"<html>\n" + text, platform::kCodePageUtf8)},
  };
  struct Prepared {
    std::u16string text;
    std::vector<uint16_t> kinds;
    std::vector<int64_t> positions;
  };
  auto read = [&](const std::u16string& path, int64_t chunk_bytes) {
    TTextTagHandler th(0x0409, 1252);
    TStoredTagRec keep;
    keep.tag = u"<k *>";
    th.items.push_back(keep);
    th.PrepareTags(0);
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items.push_back(exclude);
    th.PrepareTags(1);
    TTranslateTagRec sharp;
    sharp.long_form = u"&szlig;";
    sharp.short_form = u'\u00DF';
    sharp.short_C1 = platform::CharType(u'\u00DF');
    th.ArrayOfTranslationTagfileTags = {sharp};
    th.PrepareMarker(17, u"[mark *]", false);
    CollectingProcessor p(holder_.get(), &th, path);
    p.ChunkBytes = chunk_bytes;
    EXPECT_EQ(p.Run(), 1);
    return Prepared{p.text, p.kinds, p.positions};
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::u16string path = Write(f.name, f.bytes);
    const Prepared whole = read(path, kChunkBytes);
    // The passes did act.
    EXPECT_EQ(whole.text.find(u"class"), std::u16string::npos);
    EXPECT_EQ(whole.text.find(u"var"), std::u16string::npos);
    EXPECT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), kKindFirstKeepTag), whole.kinds.end());
    EXPECT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), kKindMultiWordUnit), whole.kinds.end());
    EXPECT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), uint16_t{0x8800 + 17}), whole.kinds.end());
    for (int64_t bytes = 150; bytes < 300; ++bytes) {
      SCOPED_TRACE(bytes);
      const Prepared chunked = read(path, bytes);
      ASSERT_TRUE(chunked.text == whole.text) << platform::ToUtf8(chunked.text);
      ASSERT_EQ(chunked.kinds, whole.kinds);
      ASSERT_EQ(chunked.positions, whole.positions);
    }
  }
}

// The same over units joined by blanks, by CRLF and by nothing, so that a
// chunk's end is not drawn to a line end after every unit, with the ignore
// tags on and off: tags without blanks and with a line end, a literal and a
// wildcard marker (one left without its end), a marker overlapping itself,
// translated forms holding a blank, a multi-word unit tag inside a long
// ignore tag, sentence ends decided by the next letter, two entities in one
// word and excluded pairs. Each joining and form is read in chunks of 30
// sizes drawn from 150 to 299 bytes (other sizes each run, so runs over time
// meet every cut point of a stretch); the characters, kinds, byte positions
// and the markers counted equal those of the text read whole.
TEST_F(BufferProcessorTest, NoPieceIsSplitWhateverJoinsTheUnits) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const cv_test::ScopedTextSettings restore;
  SetTagsWanted(1);
  SetTagsExcludeWanted(1);
  SetTagsTranslateWanted(1);
  SetWordListClusterTag(u"<u>");
  SetIgnoreTagsSpan(40);
  const std::u16string units[] = {
      u"Hund, SUN <p class=\"v das\">M\u00C4DCHEN theIstanbul,",
      u"<!-- a comment --> Stra\u00DFe <script>var a = b;</script> after",
      u"keep <k id=\"a b\">this</k> and <u>de facto</u> here",
      u"[mark one two] x \U0001F600 y \U0001D518z <b\r\nclass=\"q r\">bold</b>",
      u"gro&szlig; &amp; &lt;i a=b c&gt;it&lt;/i&gt; done",
      u"x < y but no end < here, nor > that",
      u"<a\nb c=\"d e\"> line end in a tag",
      u"<i>a</i><i>b</i><i>c</i><i>d</i><i>e</i>",
      u"yde facto, ode facto",
      u"[mark a, never ended",
      u"[mark b] and [mark c]",
      u"alpha beta gamma. Delta! epsilon? zeta... Eta",
      u"t&#233;&#233;t w&#233;",
      u"<!-- <u>long one</u> -->",
      u"[mark head <b>x</b> ]",
      u"<b> <b> <b> <b> <b>",
      u"{ab} {12} and {3x}",
      u"<q title=\"Why? Because. Yes!\">Quoted</q>",
  };
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  bool ending = false;
  auto read = [&](const std::u16string& path, int64_t chunk_bytes, int32_t* found) {
    TTextTagHandler th(0x0409, 1252);
    TStoredTagRec keep;
    keep.tag = u"<k *>";
    th.items.push_back(keep);
    th.PrepareTags(0);
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items.push_back(exclude);
    th.PrepareTags(1);
    TTranslateTagRec sharp, facto;
    sharp.long_form = u"&szlig;";
    sharp.short_form = u'\u00DF';
    sharp.short_C1 = platform::CharType(u'\u00DF');
    facto.long_form = u"de facto";
    facto.short_form = u'X';
    facto.short_C1 = platform::CharType(u'X');
    th.ArrayOfTranslationTagfileTags = {sharp, facto};
    th.PrepareMarker(14, u"<b> <b>", false);
    th.PrepareMarker(15, u"", ending);
    th.PrepareMarker(17, u"[mark *]", false);
    th.PrepareMarker(18, u"{#}", false);
    TPlainBufferHolder holder;
    CollectingProcessor p(&holder, &th, path);
    p.ChunkBytes = chunk_bytes;
    EXPECT_EQ(p.Run(), 1);
    std::copy(p.markers_found, p.markers_found + 8, found);
    return std::make_tuple(p.text, p.kinds, p.positions);
  };
  // Ignore tags without sentence ends, then sentence ends (which skip tags
  // of their own) without ignore tags.
  for (const bool ignoring : {true, false}) {
    ending = !ignoring;
    cv_test::ScopedTextSettings::IgnoreAngleTags(ignoring);
    for (const std::u16string& joiner : joiners) {
      // Every unit twice, then more in a random order.
      std::mt19937 gen(11);
      std::u16string text;
      for (const std::u16string& u : units) text += u + joiner;
      for (const std::u16string& u : units) text += u + joiner;
      while (text.size() < 2400) text += units[gen() % std::size(units)] + joiner;
      const std::string forms[] = {
          Encoded(text, platform::kCodePageUtf8),
          "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE),
          "\xFE\xFF" + Encoded(text, platform::kCodePageUtf16BE),
          Encoded(u"<html>\n" + text, platform::kCodePageUtf8),
      };
      for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(testing::Message()
                     << "ignoring " << ignoring << ", joiner " << joiner.size() << ", form " << f);
        const std::u16string path = Write("joined" + std::to_string(f) + ".txt", forms[f]);
        int32_t whole_found[8], found[8];
        const auto whole = read(path, kChunkBytes, whole_found);
        EXPECT_GT(whole_found[0], 0);
        EXPECT_EQ(whole_found[1] > 0, ending);
        EXPECT_GT(whole_found[3], 0);
        EXPECT_GT(whole_found[4], 0);
        for (const int64_t bytes : drawn.Distinct(150, 300, 30)) {
          SCOPED_TRACE(bytes);
          const auto chunked = read(path, bytes, found);
          {
            const auto& a = std::get<0>(chunked);
            const auto& b = std::get<0>(whole);
            size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
            ASSERT_TRUE(a == b) << i << "\n[" << platform::ToUtf8(a.substr(i > 40 ? i - 40 : 0, 80)) << "]\n["
                                << platform::ToUtf8(b.substr(i > 40 ? i - 40 : 0, 80)) << "]";
          }
          ASSERT_EQ(std::get<1>(chunked), std::get<1>(whole));
          ASSERT_EQ(std::get<2>(chunked), std::get<2>(whole));
          ASSERT_TRUE(std::equal(found, found + 8, whole_found));
        }
      }
    }
  }
}

// What a read gives, for comparing a chunked read with the text read whole.
struct PreparedRead {
  std::u16string text;
  std::vector<std::string> words;
  std::vector<uint16_t> kinds;
  std::vector<int64_t> positions;
  std::vector<int32_t> found;
};

// Reads `path` in chunks of `chunk_bytes` through the collecting processor
// with `th`: what it prepared, its words and the markers it found.
PreparedRead ReadCollected(TPlainBufferHolder& holder, TTextTagHandler& th, const std::u16string& path,
                           int64_t chunk_bytes, int64_t* longest_chunk = nullptr) {
  CollectingProcessor p(&holder, &th, path);
  p.ChunkBytes = chunk_bytes;
  p.collect_words = true;
  EXPECT_EQ(p.Run(), 1);
  if (longest_chunk) *longest_chunk = p.longest_chunk;
  return PreparedRead{p.text, p.words, p.kinds, p.positions,
                      std::vector<int32_t>(p.markers_found, p.markers_found + 8)};
}

// The first place two reads differ, for the failure message.
std::string FirstDifference(const PreparedRead& a, const PreparedRead& b) {
  size_t i = 0;
  while (i < a.text.size() && i < b.text.size() && a.text[i] == b.text[i] && a.kinds[i] == b.kinds[i]) ++i;
  size_t w = 0;
  while (w < a.words.size() && w < b.words.size() && a.words[w] == b.words[w]) ++w;
  std::string out = "character " + std::to_string(i) + "\n[" +
                    platform::ToUtf8(a.text.substr(i > 30 ? i - 30 : 0, 60)) + "]\n[" +
                    platform::ToUtf8(b.text.substr(i > 30 ? i - 30 : 0, 60)) + "]\nword " + std::to_string(w);
  if (w < a.words.size()) out += " " + a.words[w];
  if (w < b.words.size()) out += " / " + b.words[w];
  return out;
}

// Whether a chunked read gives what the text read whole gives: characters,
// kinds, words, byte positions and sections found; where not, the first
// difference.
::testing::AssertionResult SameAsReadWhole(const PreparedRead& chunked, const PreparedRead& whole) {
  if (chunked.text != whole.text || chunked.kinds != whole.kinds || chunked.words != whole.words)
    return ::testing::AssertionFailure() << FirstDifference(chunked, whole);
  if (chunked.positions != whole.positions) {
    const auto d = std::mismatch(chunked.positions.begin(), chunked.positions.end(), whole.positions.begin(),
                                 whole.positions.end());
    return ::testing::AssertionFailure()
           << "byte positions differ from character " << (d.first - chunked.positions.begin());
  }
  if (chunked.found != whole.found)
    return ::testing::AssertionFailure() << "sections found: " << ::testing::PrintToString(chunked.found)
                                         << " for " << ::testing::PrintToString(whole.found);
  return ::testing::AssertionSuccess();
}

// Characters the decoder gives at one byte place: a damaged double-byte
// character read as U+FFFD and the 7-bit byte after its lead byte (code
// pages 936 and 932), and an entity above U+FFFF read as a pair of units
// (in an HTML text: in excluded pairs shorter and longer than a chunk, the
// pair blanking them, one of them inside a word longer than the longest
// chunk, which is cut where it must be; and outside pairs). A chunk ending
// between two of them would start the next chunk on those bytes again:
// read in chunks of many sizes, every cut point of a stretch around them,
// each text gives the characters, kinds, words and byte positions of the
// text read whole, and as many characters as the bytes read one place at a
// time give.
TEST_F(BufferProcessorTest, NoChunkEndsBetweenTwoCharactersOfOneBytePlace) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  TakeSettings();
  const std::string qs(300, 'q');
  std::string entities = "<html>\nHund ";
  for (int i = 0; i < 30; ++i) entities += "<script>a" + std::string(i % 7, 'b') + "&#x1F600;c</script>";
  entities += " end. <script>";
  for (int i = 0; i < 90; ++i) entities += std::string(i % 3, 'b') + "&#x1F600;";
  entities += "</script>" + std::string(300, 'x') + " end. x<script>";
  for (int i = 0; i < 200; ++i) entities += "b&#x1F600;";
  entities += "</script>x end. ";
  for (int i = 0; i < 30; ++i) entities += "x" + std::string(i % 5, 'y') + "&#x1F600;&#x1D518;z ";
  struct Case {
    const char* name;
    uint32_t cp;
    std::string bytes;
    size_t characters;  // as read whole
    std::vector<int64_t> chunks;
  };
  std::vector<int64_t> sweep;
  for (int64_t c = 150; c < 480; c += 3) sweep.push_back(c);
  const Case cases[] = {
      {"936", 936, "Hund " + qs + "\xFE" + qs, 5 + 300 + 1 + 300, {420}},
      {"932", 932, "Hund " + qs + "\x85" + qs, 5 + 300 + 1 + 300, {420}},
      {"936 swept", 936, "Hund " + qs + "\xFE" + qs + " " + qs + "\xFEq\xFEq" + qs,
       5 + 300 + 1 + 300 + 1 + 300 + 4 + 300, sweep},
      {"entities", 1252, entities, 0, sweep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write(std::string("place_") + c.name + ".txt", c.bytes);
    auto read = [&](int64_t chunk_bytes) {
      TTextTagHandler th(0x0409, 1252);
      TStoredTagRec exclude;
      exclude.tag = u"<script>*</script>";
      th.ExcludeTagList().items.push_back(exclude);
      th.PrepareTags(1);
      TPlainBufferHolder holder;
      holder.text_settings.lang.code_page = static_cast<uint16_t>(c.cp);
      return ReadCollected(holder, th, path, chunk_bytes);
    };
    const PreparedRead whole = read(kChunkBytes);
    if (c.characters > 0) {
      EXPECT_EQ(whole.text.size(), c.characters + 1);  // and the blank at the end
    }
    for (const int64_t chunk : c.chunks) {
      const ::testing::AssertionResult same = SameAsReadWhole(read(chunk), whole);
      if (!same) {
        ADD_FAILURE() << "chunks of " << chunk << ": " << same.message();
        break;
      }
    }
  }
}

// UTF-8 text with stray bytes read as GBK, its stretches joined by blanks
// or by nothing: a stray lead byte's U+FFFD and the character after it
// start at one byte, though the stretch has as many characters as lead
// bytes. Read whole and in chunks of many sizes, every character's byte
// position is the one worked out by hand for the character-by-character
// reading, and the characters, kinds and words are those of the text read
// whole.
TEST_F(BufferProcessorTest, DamagedDoubleByteTextHasTheSameBytePlacesInEveryChunk) {
  // "v", two characters, a stray 0x80, one more, "p".
  const std::string stretch = "\x76\xE4\xB8\xAD\xE6\x96\x87\x80\xE5\xAD\x97\x70";
  const std::vector<int64_t> places = {0, 1, 3, 3, 6, 8, 10};
  for (const char* joint : {" ", ""}) {
    SCOPED_TRACE(::testing::Message() << "joined by [" << joint << "]");
    std::string raw;
    std::vector<int64_t> want;
    for (int i = 0; raw.size() < 1500; ++i) {
      for (int a = 0; a < i % 3; ++a) {
        want.push_back(static_cast<int64_t>(raw.size()));
        raw += 'a';
      }
      for (const int64_t p : places) want.push_back(static_cast<int64_t>(raw.size()) + p);
      raw += stretch;
      if (*joint) want.push_back(static_cast<int64_t>(raw.size()));
      raw += joint;
    }
    const std::u16string path = Write(std::string("gbk_damaged") + (*joint ? "_blanks" : "") + ".txt", raw);
    auto read = [&](int64_t chunk_bytes) {
      TTextTagHandler th(0x0804, 936);
      TPlainBufferHolder holder;
      holder.text_settings.lang.code_page = 936;
      return ReadCollected(holder, th, path, chunk_bytes);
    };
    const PreparedRead whole = read(kChunkBytes);
    std::vector<int64_t> got = whole.positions;
    if (got.size() == want.size() + 1) got.pop_back();  // the blank at the end
    ASSERT_EQ(got, want);
    for (int64_t chunk = 150; chunk < 400; chunk += 7) {
      SCOPED_TRACE(chunk);
      ASSERT_TRUE(SameAsReadWhole(read(chunk), whole));
    }
  }
}

// Reads with ignore tags, automatic sentence ends, markers and translated
// forms all on.
PreparedRead ReadWithEveryPiece(const std::u16string& path, int64_t chunk_bytes,
                                int64_t* longest_chunk = nullptr) {
  TTextTagHandler th(0x0409, 1252);
  auto form = [](std::u16string long_form, char16_t short_form) {
    TTranslateTagRec t;
    t.long_form = std::move(long_form);
    t.short_form = short_form;
    t.short_C1 = platform::CharType(short_form);
    return t;
  };
  th.ArrayOfTranslationTagfileTags = {form(u"(c)", u'\u00A9'), form(u"&szlig;", u'\u00DF'),
                                      form(u"o d", u'Z')};
  th.PrepareMarker(15, u"", true);
  th.PrepareMarker(17, u"[mark *]", false);
  th.PrepareMarker(18, u"{#}", false);
  TPlainBufferHolder holder;
  return ReadCollected(holder, th, path, chunk_bytes, longest_chunk);
}

// Texts whose every blank lies inside a piece a pass treats as one, or with
// no blank at all, so that the chunk's end finds no free blank to stop at:
// a translated form after a letter (as a form, and as an entity an HTML text
// decodes), markers around blanks and digits, punctuation inside words, a
// chain of translated forms each holding the only blank; each read in chunks
// of 150 to 299 bytes gives the characters, kinds, byte positions, markers
// and words (with what ended each) of the text read whole (the chain is one
// token, which no chunk holds whole: its words are not compared).
TEST_F(BufferProcessorTest, NoFreeBlankLeavesEveryPieceAndWordWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  const std::u16string units[] = {
      u"ab(c)de",
      u"x[mark a b]y",
      u"a{12}b",
      u"xy&szlig;",
      u"Ende.Zeta",
      u"n\"o",
      u"\u6F22\uFF01\u5B57",
      u"<i\na>",
      u"w<b>v",
      u"12,5",
      // A marker right after another: a chunk may end at its first character.
      u"{7}{7}",
  };
  struct Case {
    const char* name;
    std::u16string text;
    bool words_apart;  // false: the text is one token, which any chunk's end cuts
  };
  std::vector<Case> cases;
  {
    std::mt19937 gen(5);
    std::u16string text;
    for (const std::u16string& u : units) text += u;
    while (text.size() < 2000) text += units[gen() % std::size(units)];
    cases.push_back({"joined by nothing", text, true});
  }
  {
    std::u16string text = u"A";
    while (text.size() < 2000) text += u"do ";
    cases.push_back({"a chain of translated forms", text, false});
  }
  for (const Case& c : cases) {
    for (const bool html : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (html ? ", html" : ""));
      const std::u16string path =
          Write("nofree.txt", Encoded((html ? u"<html>" : u"") + c.text, platform::kCodePageUtf8));
      const PreparedRead whole = ReadWithEveryPiece(path, kChunkBytes);
      for (int64_t bytes = 150; bytes < 300; ++bytes) {
        SCOPED_TRACE(bytes);
        const PreparedRead chunked = ReadWithEveryPiece(path, bytes);
        ASSERT_TRUE(chunked.text == whole.text && chunked.kinds == whole.kinds &&
                    (!c.words_apart || chunked.words == whole.words))
            << FirstDifference(chunked, whole);
        ASSERT_EQ(chunked.positions, whole.positions);
        ASSERT_EQ(chunked.found, whole.found);
      }
    }
  }
}

// The chunk's end looks for a cut over its last stretch alone; where that
// stretch starts inside a blanked tag glued to a word, the word still goes on
// into the tag, so the place after the tag, before punctuation, is no cut.
// The stretch starts on each character of the tag; past the tag, letters up
// to the chunk's end leave no other place within reach.
TEST_F(BufferProcessorTest, AStretchStartingInsideATagKeepsTheWordBeforeIt) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  const std::u16string text =
      u"Start w<b>)" + std::u16string(static_cast<size_t>(kChunkCutBackMax - 1), u'a') + u" end w<b>) fin.";
  const int64_t tag = static_cast<int64_t>(text.find(u"<b>"));
  const std::u16string path = Write("stretchtag.txt", Encoded(text, platform::kCodePageUtf8));
  const PreparedRead whole = ReadWithEveryPiece(path, kChunkBytes);
  for (int64_t at = tag; at < tag + 3; ++at) {
    SCOPED_TRACE(at);
    // The stretch looked through starts at character `at`.
    const PreparedRead chunked = ReadWithEveryPiece(path, at + kChunkCutBackMax);
    ASSERT_TRUE(SameAsReadWhole(chunked, whole));
  }
}

// In an HTML text a chunk's end may cut an entity short; what it leaves
// undecoded decides nothing: a tag written with entities whose span ends in
// it, a stop before a split entity (a lower-case letter in the undecoded
// rest would say the sentence goes on).
TEST_F(BufferProcessorTest, AnEntityTheChunkCutsShortDecidesNothing) {
  const cv_test::ScopedTextSettings restore;
  SetIgnoreTagsSpan(11);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  const std::u16string units[] = {
      u"w &lt;i a a a a&gt; v ",
      u"Ende. &#xC9;cole ",
      u"Ende. &gt; Zeta ",
      u"alpha beta ",
      // A stretch with no blank, ';' or control character longer than a
      // chunk: a chunk starting at one of its '&' is decoded whole.
      u"x" +
          [] {
            std::u16string refs;
            for (int i = 0; i < 80; ++i) refs += u"&#233";
            return refs;
          }() +
          u" ",
  };
  std::mt19937 gen(7);
  std::u16string text = u"<html>\n";
  while (text.size() < 2000) text += units[gen() % std::size(units)];
  const std::u16string path = Write("tail.html", Encoded(text, platform::kCodePageUtf8));
  const PreparedRead whole = ReadWithEveryPiece(path, kChunkBytes);
  EXPECT_GT(whole.found[1], 0);
  EXPECT_EQ(std::count(whole.words.begin(), whole.words.end(), "a||0"), 0);
  for (int64_t bytes = 150; bytes < 300; ++bytes) {
    SCOPED_TRACE(bytes);
    const PreparedRead chunked = ReadWithEveryPiece(path, bytes);
    ASSERT_TRUE(chunked.text == whole.text && chunked.kinds == whole.kinds && chunked.words == whole.words)
        << FirstDifference(chunked, whole);
    ASSERT_EQ(chunked.found, whole.found);
  }
}

// A stop whose stretch up to the letter that decides it (tags, numbers,
// stops inside tags and between them) is longer than any chunk: each chunk
// ends between the tags, never inside one, and the sentence ends, tags and
// words are those of the text read whole, with every piece kind on.
TEST_F(BufferProcessorTest, ASentenceStretchLongerThanTheChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  auto repeated = [](std::u16string_view unit, size_t size = 1500) {
    std::u16string s;
    while (s.size() < size) s += unit;
    return s;
  };
  const std::u16string run = repeated(u"<td>12</td> <a\nhref=\"x\">");
  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {
      {"up to the text's end", u"alpha Ende." + run},
      {"up to a capital", u"alpha Ende." + run + u" Zeta beta. Omega"},
      {"stops inside the stretch", u"alpha Ende. " + repeated(u"<td>1.5!</td> 7, <b\nc=\"?\"> ") + u"Zeta"},
      {"after a decided stop", u"Ende. Zeta." + run + u" Omega"},
      // Longer than the chunk, not than a chunk read again longer: the
      // lower-case letter says the sentence goes on.
      {"up to a lower-case letter",
       u"alpha Ende." + repeated(u"<td>12</td> <a\nhref=\"x\">", 700) + u" zeta. Omega"},
  };
  for (const Case& c : cases) {
    for (const bool html : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (html ? ", html" : ""));
      const std::u16string path =
          Write("stretch.txt", Encoded((html ? u"<html>" : u"") + c.text, platform::kCodePageUtf8));
      const PreparedRead whole = ReadWithEveryPiece(path, kChunkBytes);
      EXPECT_GT(whole.found[1], 0);
      for (int64_t bytes = 150; bytes < 300; bytes += 7) {
        SCOPED_TRACE(bytes);
        const PreparedRead chunked = ReadWithEveryPiece(path, bytes);
        ASSERT_TRUE(SameAsReadWhole(chunked, whole));
      }
    }
  }
}

// A stretch of `size` characters or more with no letter outside tags: tags
// (one across a line end, one holding stops), digits, numbers with a stop,
// runs of stops, brackets, CRLF and, in an HTML text, entities (one making a
// tag, one a stop).
std::u16string LetterlessStretch(int64_t size, bool html) {
  const std::u16string units[] = {u"<td>12</td> ", u"\r\n",
                                  u"3.5, ",        u"... ",
                                  u"!? ",          u"<a\r\nhref=\"x.y\"> ",
                                  u"(1) [2] ",     html ? u"&gt; &lt;i&gt; &#46;&ast; " : u"& ; # "};
  std::u16string s;
  s.reserve(static_cast<size_t>(size) + 32);
  for (uint32_t k = 0; static_cast<int64_t>(s.size()) < size; k = k * 1103515245u + 12345u)
    s += units[(k >> 16) % std::size(units)];
  return s;
}

// A stop whose deciding letter lies past a stretch longer than eight chunks
// (10 KB, 1 MB, 3 MB of tags, entities, CRLF, digits and stops; in UTF-8,
// code page 1252 and an HTML text in UTF-16): the text after the chunk
// decides it, as read whole, whether a small letter (no sentence end), a
// capital or the text's end comes after the stretch; no chunk is read
// longer for it. The characters, kinds, byte positions, words (with the
// marks that give their sentence numbers) and marker counts equal those of
// the text read whole.
TEST_F(BufferProcessorTest, AStopDecidedPastStretchesLongerThanEveryChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  struct Case {
    const char* name;
    const char16_t* before;
    const char16_t* after;
    bool ends;  // "Ende" ends a sentence
  };
  const Case cases[] = {
      {"small letter", u"alpha Ende.", u" zeta beta. Omega", false},
      {"capital", u"alpha Ende?", u" Zeta beta. omega", true},
      {"the text's end", u"alpha Ende!", u"", true},
  };
  enum class TForm { kUtf8, k1252, kHtml16 };
  // The long stretches, one case each (a read of megabytes takes seconds).
  struct Size {
    int64_t characters;
    std::vector<TForm> forms;
    std::vector<size_t> cases;
    size_t chunk_sizes;
  };
  const Size sizes[] = {{10000, {TForm::kUtf8, TForm::k1252, TForm::kHtml16}, {0, 1, 2}, 3},
                        {int64_t{1} << 20, {TForm::kHtml16}, {0}, 1},
                        {3 << 20, {TForm::kUtf8}, {1}, 1}};
  for (const Size& size : sizes) {
    for (const TForm form : size.forms) {
      const bool html = form == TForm::kHtml16;
      const std::u16string stretch = LetterlessStretch(size.characters, html);
      for (const size_t k : size.cases) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << size.characters << " " << static_cast<int>(form) << " " << c.name);
        const std::u16string text = (html ? u"<html>" : u"") + std::u16string(c.before) + stretch + c.after;
        const std::string bytes = form == TForm::kUtf8 ? Encoded(text, platform::kCodePageUtf8)
                                  : form == TForm::k1252
                                      ? Encoded(text, 1252)
                                      : "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE);
        const std::u16string path = Write("stop_decided.txt", bytes);
        const int64_t stretch_bytes = static_cast<int64_t>(bytes.size());
        const PreparedRead whole = ReadWithEveryPiece(path, stretch_bytes + 1);
        ASSERT_GE(whole.words.size(), 2u);
        ASSERT_EQ(whole.words[1], c.ends ? "Ende|15" : "Ende|p0");
        for (const int64_t chunk : drawn.Distinct(stretch_bytes / 40, stretch_bytes / 9, size.chunk_sizes)) {
          SCOPED_TRACE(chunk);
          int64_t longest = 0;
          const PreparedRead chunked = ReadWithEveryPiece(path, chunk, &longest);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
          EXPECT_LE(longest, chunk);
        }
      }
    }
  }
}

// Reads with the automatic sentence ends and either the selection within
// texts keeping sections between "<body>" and "</body>" (no `starts`; with
// `line_cut`, cutting that many characters at each line's start instead)
// or sentence starts marked at `starts`, with translated forms on.
PreparedRead ReadSelectingOrMarkingStarts(const std::u16string& path, int64_t chunk_bytes,
                                          std::u16string_view starts, int64_t* longest_chunk = nullptr,
                                          int32_t line_cut = 0) {
  TTextTagHandler th(0x0409, 1252);
  TTranslateTagRec sharp;
  sharp.long_form = u"&szlig;";
  sharp.short_form = u'\u00DF';
  sharp.short_C1 = platform::CharType(u'\u00DF');
  th.ArrayOfTranslationTagfileTags = {sharp};
  th.PrepareMarker(15, u"", true);
  if (starts.empty() && line_cut == 0) {
    th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
    th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
  }
  th.HandlingOnlyPartsOfText = starts.empty();
  if (!starts.empty()) th.PrepareMarker(14, starts, false);
  TPlainBufferHolder holder;
  holder.prep_settings = TextPrepSettingsFromStore();
  holder.prep_settings.line_start_cut = line_cut;
  return ReadCollected(holder, th, path, chunk_bytes, longest_chunk);
}

// A stop whose deciding letter lies past a stretch longer than eight chunks
// (10 KB, 1 MB, 3 MB of tags, entities, CRLF, digits and stops; in UTF-8,
// code page 1252 and an HTML text in UTF-16) with the selection within texts
// on (the letter right after the stretch lies outside every kept section)
// or sentence starts marked (the letter right after it is marked): the
// text after the chunk, as those passes leave it, decides the stop as the
// text read whole does, a sentence end or none, where the text as read
// says the other; no chunk is read longer for it. The characters, kinds,
// byte positions, words (with the marks that give their sentence numbers)
// and marker counts equal those of the text read whole.
TEST_F(BufferProcessorTest, AStopDecidedPastStretchesAsTheSelectionAndSentenceStartsLeaveThem) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  struct Case {
    const char* name;
    const char16_t* starts;  // the sentence-start marker; none: the selection
    const char16_t* before;
    const char16_t* after;
    bool ends;  // "Ende" ends a sentence
  };
  const Case cases[] = {
      {"a capital dropped, then a small letter", u"", u"gone <body>alpha Ende.",
       u"</body> Zeta gone <body>beta gamma. Omega</body> gone", false},
      {"a small letter dropped, then a capital", u"", u"gone <body>alpha Ende?",
       u"</body> zeta gone <body>Beta gamma. omega</body> gone", true},
      {"a capital marked, then a small letter", u"[Start]", u"alpha Ende!", u"[Start] zeta gro&szlig;. Omega",
       false},
      {"a small letter marked, then a capital", u"[start]", u"alpha Ende.", u"[start] Zeta beta. omega",
       true},
  };
  enum class TForm { kUtf8, k1252, kHtml16 };
  // The long stretches, a few cases each (a read of megabytes takes seconds).
  struct Size {
    int64_t characters;
    std::vector<TForm> forms;
    std::vector<size_t> cases;
    size_t chunk_sizes;
  };
  const Size sizes[] = {{10000, {TForm::kUtf8, TForm::k1252, TForm::kHtml16}, {0, 1, 2, 3}, 2},
                        {int64_t{1} << 20, {TForm::kHtml16}, {1}, 1},
                        {3 << 20, {TForm::kUtf8}, {2}, 1}};
  for (const Size& size : sizes) {
    for (const TForm form : size.forms) {
      const bool html = form == TForm::kHtml16;
      const std::u16string stretch = LetterlessStretch(size.characters, html);
      for (const size_t k : size.cases) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << size.characters << " " << static_cast<int>(form) << " " << c.name);
        const std::u16string text = (html ? u"<html>" : u"") + std::u16string(c.before) + stretch + c.after;
        const std::string bytes = form == TForm::kUtf8 ? Encoded(text, platform::kCodePageUtf8)
                                  : form == TForm::k1252
                                      ? Encoded(text, 1252)
                                      : "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE);
        const std::u16string path = Write("stop_prepared.txt", bytes);
        const int64_t text_bytes = static_cast<int64_t>(bytes.size());
        const PreparedRead whole = ReadSelectingOrMarkingStarts(path, text_bytes + 1, c.starts);
        ASSERT_GE(whole.words.size(), 2u);
        ASSERT_EQ(whole.words[1], c.ends ? "Ende|15" : "Ende|p0");
        ASSERT_EQ(whole.found[0], *c.starts ? 1 : 0);
        for (const int64_t chunk : drawn.Distinct(text_bytes / 40, text_bytes / 9, size.chunk_sizes)) {
          SCOPED_TRACE(chunk);
          int64_t longest = 0;
          const PreparedRead chunked = ReadSelectingOrMarkingStarts(path, chunk, c.starts, &longest);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
          EXPECT_LE(longest, chunk);
        }
      }
    }
  }
}

// A stop whose look-ahead runs into a piece the chunk's end cuts short (a
// sentence-start mark, a section's end or start text of the selection
// within texts, a line start's cut) is decided past the piece's start as
// the text read whole
// decides it, not by the letters the chunk shows there: units of stops
// followed by a mark or a section boundary, then a small letter or a
// capital, read in chunks of 150 to 299 bytes, give the characters, kinds,
// byte positions, words and marker counts of the text read whole.
TEST_F(BufferProcessorTest, AStopBeforeAPieceTheChunksEndCutsIsDecidedAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  struct Case {
    const char* name;
    const char16_t* starts;  // the sentence-start marker; none: the selection
    std::vector<std::u16string> units;
    const char16_t* first;
    int32_t line_cut = 0;  // the selection cuts line starts instead of keeping sections
  };
  const Case cases[] = {
      {"sentence starts",
       u"[Start]",
       {u"alpha Ende. [Start] zeta ", u"beta Ende? [Start] Zeta ", u"gamma! [Start]eta. ", u"12 [Start] ",
        u"delta. "},
       u""},
      {"selection",
       u"",
       {u"alpha Ende.", u" </body> Zeta gone <body> ", u" beta ", u"gamma? ", u"</body> zeta <body> Delta ",
        u"<b>x</b> "},
       u"<body>"},
      {"line starts cut",
       u"",
       {u"alpha Ende.\r\nZe zeta ", u"beta Ende?\nze Zeta ", u"gamma. ", u"12\r\n", u"Delta! eta "},
       u"",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 gen(11);
    std::u16string text = c.first;
    while (text.size() < 2000) text += c.units[gen() % c.units.size()];
    const std::u16string path = Write("piece_cut.txt", Encoded(text, platform::kCodePageUtf8));
    const PreparedRead whole = ReadSelectingOrMarkingStarts(path, kChunkBytes, c.starts, nullptr, c.line_cut);
    for (const char* ende : {"Ende|15", "Ende|p0"})
      ASSERT_NE(std::find(whole.words.begin(), whole.words.end(), ende), whole.words.end()) << ende;
    for (int64_t bytes = 150; bytes < 300; ++bytes) {
      SCOPED_TRACE(bytes);
      const PreparedRead chunked = ReadSelectingOrMarkingStarts(path, bytes, c.starts, nullptr, c.line_cut);
      ASSERT_TRUE(SameAsReadWhole(chunked, whole));
    }
  }
}

// `units` drawn at random up to `size` characters or more.
std::u16string GapOf(const std::vector<std::u16string>& units, int64_t size, std::mt19937& gen) {
  std::u16string s;
  while (static_cast<int64_t>(s.size()) < size) s += units[gen() % units.size()];
  return s;
}

// A stop whose deciding letter lies past the chunk and past two or more of
// the look-ahead's stretches (8 000 characters without a letter outside tags,
// stretches of 4 096 bytes), with the selection within texts or sentence
// starts marked, decided as read whole where what decides it is
// - the section the first stretch starts inside: the small letter right
//   after the gap lies in a kept section begun before the stop (a capital
//   follows in the next one);
// - the section a later stretch starts inside: a section begun before the
//   stop ends halfway through the gap (the small letter after it is
//   dropped; a capital follows in the next one);
// - a piece a stretch's end leaves open: marks of 22 characters with a
//   capital inside fill the gap, so that stretches end inside marks cut
//   short (letters until the mark is whole); a small letter follows.
// In UTF-8 and an HTML text in UTF-16, read in chunk sizes drawn at random,
// each gives the characters, kinds, byte positions, words (with the marks
// that give their sentence numbers) and marker counts of the text read whole.
TEST_F(BufferProcessorTest, AStopPastStretchesIsDecidedAsReadWholeWhereverTheChunksEnd) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  SetIgnoreTagsSpan(40);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const char16_t* const mark = u"[Sentence starts here]";
  struct Case {
    const char* name;
    const char16_t* starts;  // the sentence-start marker; none: the selection
    std::u16string before;
    std::vector<std::u16string> gap;
    std::u16string after;
    bool ends;  // "Ende" ends a sentence
  };
  for (const bool html : {false, true}) {
    // Entities only in the HTML text (elsewhere their names are letters).
    const std::u16string entities = html ? u"&gt; &#46; " : u"& ; # ";
    const std::vector<std::u16string> letterless = {
        u"<td>12</td> ", u"\r\n", u"3.5, ", u"... ", u"!? ", u"<a\r\nhref=\"x.y\"> ", u"(1) [2] ", entities};
    std::vector<std::u16string> marked = letterless;
    marked.push_back(mark + std::u16string(u" "));
    marked.push_back(mark);
    std::mt19937 gen(17);
    const Case cases[] = {
        {"a small letter in a section begun before", u"", u"gone <body>alpha Ende.", letterless,
         u"zeta</body> Gone <body>Beta gamma.</body> gone", false},
        {"a section ended in the gap", u"",
         u"gone <body>alpha Ende." + GapOf(letterless, 5000, gen) + u"</body>", letterless,
         u"zeta <body>Beta gamma.</body> gone", true},
        {"long marks in the gap", mark, u"alpha Ende!", marked, mark + std::u16string(u" zeta beta. Omega"),
         false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (html ? ", html" : ""));
      const std::u16string text = (html ? u"<html>" : u"") + c.before + GapOf(c.gap, 8000, gen) + c.after;
      const std::string bytes = html ? "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)
                                     : Encoded(text, platform::kCodePageUtf8);
      const std::u16string path = Write("stop_past_stretches.txt", bytes);
      const int64_t text_bytes = static_cast<int64_t>(bytes.size());
      const PreparedRead whole = ReadSelectingOrMarkingStarts(path, text_bytes + 1, c.starts);
      ASSERT_NE(std::find(whole.words.begin(), whole.words.end(), c.ends ? "Ende|15" : "Ende|p0"),
                whole.words.end());
      ASSERT_EQ(whole.found[0] > 0, *c.starts != 0);
      for (const int64_t chunk : drawn.Distinct(text_bytes / 40, text_bytes / 9, 8)) {
        SCOPED_TRACE(chunk);
        const PreparedRead chunked = ReadSelectingOrMarkingStarts(path, chunk, c.starts);
        ASSERT_TRUE(SameAsReadWhole(chunked, whole));
      }
    }
  }
}

// Reads with excluded pairs and a single excluded tag and a multi-word unit
// tag, in Turkish.
PreparedRead ReadExcludingWithUnits(const std::u16string& path, int64_t chunk_bytes) {
  TTextTagHandler th(0x041F, 1254);
  for (const char16_t* tag : {u"<script>*</script>", u"<b>"}) {
    TStoredTagRec exclude;
    exclude.tag = tag;
    th.ExcludeTagList().items.push_back(exclude);
  }
  th.PrepareTags(1);
  TPlainBufferHolder holder;
  return ReadCollected(holder, th, path, chunk_bytes);
}

// Excluded pairs between letters join them into one word, and a multi-word
// unit tag the text never closes holds the chunk open from it: each piece is
// shorter than the chunk, but a word running over pairs up to such a tag
// leaves no cut that keeps every piece and word whole. The chunk is then
// read longer, and a Turkish UTF-16 text read in chunks of 150 to 299 bytes
// gives the characters, kinds, byte positions and words of the text read
// whole, with the ignore tags on and off.
TEST_F(BufferProcessorTest, ExcludedPairsChainedWithAUnitNeverClosed) {
  const cv_test::ScopedTextSettings restore;
  restore.Language(0x041F);
  SetTagsExcludeWanted(1);
  SetWordListClusterTag(u"<u>");
  SetIgnoreTagsSpan(40);
  const std::u16string units[] = {
      u"<script>var a = b;</script>",
      u"<script>x</script>",
      u"<script>",
      u"</script>",
      u"<b>",
      u"<b>x</b>",
      u"<u>",
      u"<u>a b",
      u"\u0130stanbul",
      u"Irmak",
      u"k\u0131z, ",
      u" ",
      u".",
  };
  for (const bool ignoring : {false, true}) {
    SCOPED_TRACE(ignoring ? "ignore tags on" : "ignore tags off");
    cv_test::ScopedTextSettings::IgnoreAngleTags(ignoring);
    std::mt19937 gen(ignoring ? 1 : 0);
    std::u16string text;
    for (const std::u16string& u : units) text += u;
    while (text.size() < 2000) text += units[gen() % std::size(units)];
    const std::u16string path = Write("chain16.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE));
    const PreparedRead whole = ReadExcludingWithUnits(path, kChunkBytes);
    for (int64_t bytes = 150; bytes < 300; ++bytes) {
      SCOPED_TRACE(bytes);
      const PreparedRead chunked = ReadExcludingWithUnits(path, bytes);
      ASSERT_TRUE(chunked.text == whole.text && chunked.kinds == whole.kinds && chunked.words == whole.words)
          << FirstDifference(chunked, whole) << "\n"
          << chunked.words.size() << " words chunked, " << whole.words.size() << " whole";
      ASSERT_EQ(chunked.positions, whole.positions);
    }
  }
}

// Reads with every piece kind on: excluded pairs, a kept tag, translated
// forms, ignore tags, markers (a wildcard one and the automatic sentence
// ends) and multi-word units.
PreparedRead ReadWithEveryPieceKind(const std::u16string& path, int64_t chunk_bytes) {
  TTextTagHandler th(0x0409, 1252);
  TStoredTagRec keep;
  keep.tag = u"<k *>";
  th.items.push_back(keep);
  th.PrepareTags(0);
  TStoredTagRec exclude;
  exclude.tag = u"<script>*</script>";
  th.ExcludeTagList().items.push_back(exclude);
  th.PrepareTags(1);
  TTranslateTagRec sharp;
  sharp.long_form = u"&szlig;";
  sharp.short_form = u'\u00DF';
  sharp.short_C1 = platform::CharType(u'\u00DF');
  th.ArrayOfTranslationTagfileTags = {sharp};
  th.PrepareMarker(15, u"", true);
  th.PrepareMarker(17, u"[mark *]", false);
  th.PrepareMarker(18, u"{#}", false);
  TPlainBufferHolder holder;
  return ReadCollected(holder, th, path, chunk_bytes);
}

// Pieces longer than the chunk, every kind at once: an excluded pair and a
// sentence end's stretch of the size drawn (10 KB, 1 MB, 3 MB), and an
// ignore tag, a kept tag, a multi-word unit and a wildcard marker as long as
// their span lets them be, each read in chunks of two thirds of the size
// drawn; the characters, kinds, byte positions, markers and words equal
// those of the text read whole.
TEST_F(BufferProcessorTest, PiecesLongerThanTheChunkEveryKindAtOnce) {
  const cv_test::ScopedTextSettings restore;
  SetTagsWanted(1);
  SetTagsExcludeWanted(1);
  SetTagsTranslateWanted(1);
  SetWordListClusterTag(u"<u>");
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  constexpr int64_t kSpan = 12000;
  SetIgnoreTagsSpan(static_cast<int16_t>(kSpan));
  auto repeated = [](std::u16string_view unit, int64_t size) {
    std::u16string s;
    s.reserve(static_cast<size_t>(size) + unit.size());
    while (static_cast<int64_t>(s.size()) < size) s += unit;
    return s;
  };
  for (const int64_t size : {int64_t{10000}, int64_t{1} << 20}) {
    SCOPED_TRACE(size);
    const int64_t spanned = std::min(size, kSpan - 100);
    std::u16string text = u"alpha gro&szlig; {12} beta ";
    text += u"<script>" + repeated(u"var a = b; ", size) + u"</script> gamma ";
    text += u"<p title=\"" + repeated(u"x y. ", spanned) + u"\"> delta ";
    text += u"<k " + repeated(u"a=b ", spanned) + u">kept</k> epsilon ";
    text += u"<u>" + repeated(u"de facto ", spanned) + u"</u> zeta ";
    text += u"[mark " + repeated(u"a b ", spanned) + u"] eta ";
    text += u"Ende." + repeated(u"<td>12</td> ", size) + u"Zeta theta.";
    const std::u16string path = Write("long_pieces.txt", Encoded(text, platform::kCodePageUtf8));
    const PreparedRead whole = ReadWithEveryPieceKind(path, kChunkBytes * 4);
    EXPECT_EQ(whole.found[3], 1);
    EXPECT_EQ(whole.found[1], 2);
    EXPECT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), kKindMultiWordUnit), whole.kinds.end());
    EXPECT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), kKindFirstKeepTag), whole.kinds.end());
    const PreparedRead chunked = ReadWithEveryPieceKind(path, size * 2 / 3);
    ASSERT_TRUE(SameAsReadWhole(chunked, whole));
  }
}

// Excluded pairs of twelve chunks, longer than any chunk read longer: each
// goes on from chunk to chunk, its closer found ahead in the text's bytes (in
// UTF-8, in an HTML text in UTF-16 whose entities the look-ahead decodes too,
// and in a code page), then an opener no closer follows, which is no pair;
// the characters, kinds, byte positions, markers and words equal those of
// the text read whole.
TEST_F(BufferProcessorTest, ExcludedPairsLongerThanEveryChunkReadGoOnAcrossChunks) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  const int64_t chunk = 2048;
  std::u16string inside;
  while (static_cast<int64_t>(inside.size()) < 12 * chunk) inside += u"var a = b &amp;&amp; c; ";
  const std::u16string text = u"alpha <script>" + inside + u"&lt;/script> still inside</script> beta. " +
                              u"Gamma <script>" + inside + u"</script> delta <script>" + inside +
                              u" epsilon.";
  struct Form {
    const char* name;
    std::string bytes;
    bool html;  // "&lt;" makes a closer
  };
  const Form forms[] = {
      {"pairs8.txt", Encoded(text, platform::kCodePageUtf8), false},
      {"pairs16.htm", "\xFF\xFE" + Encoded(u"<html>\n" + text, platform::kCodePageUtf16LE), true},
      {"pairs1252.txt", Encoded(text, 1252), false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::u16string path = Write(f.name, f.bytes);
    const PreparedRead whole = ReadWithEveryPieceKind(path, kChunkBytes);
    // The last opener has no closer: its text alone is read.
    auto count = [](const std::u16string& in, std::u16string_view what) {
      size_t n = 0;
      for (size_t p = in.find(what); p != std::u16string::npos; p = in.find(what, p + 1)) ++n;
      return n;
    };
    ASSERT_EQ(count(whole.text, u"var"), count(inside, u"var"));
    ASSERT_EQ(count(whole.text, u"inside"), f.html ? 1u : 0u);
    const PreparedRead chunked = ReadWithEveryPieceKind(path, chunk);
    ASSERT_TRUE(SameAsReadWhole(chunked, whole));
  }
}

// The selection within texts a read uses: none, sections kept between
// "<body>" and "</body>", or sections cut between "[cut]" and "[/cut]".
// With kCounted, sections kept from "<body>" for 300 characters and cut
// from "[cut]" for 40. With kSentence, sections kept from "<body>" and cut
// from "[cut]" up to the next sentence end. With kFromSentence, sections
// kept from a sentence end to "</body>" and from one sentence end to the
// next (empty), and cut from a sentence end for 40 characters. With
// kConditions, sections kept from "<body>" followed by digits and a letter
// (unless no "Gamma" follows) to "</body>" followed by a letter (unless no
// "<body>" follows), and cut from "[cut]" followed by a digit to "[/cut]".
enum class TSelection { kNone, kKept, kCut, kKeptAndCut, kCounted, kSentence, kFromSentence, kConditions };

// Reads with two exclude tags whose pairs may nest and overlap
// (<script>*</script> applied first, then <pre>*</pre>) and the selection
// within texts given.
PreparedRead ReadPairsWithSelection(const std::u16string& path, int64_t chunk_bytes, TSelection selection) {
  TTextTagHandler th(0x0409, 1252);
  for (const char16_t* tag : {u"<script>*</script>", u"<pre>*</pre>"}) {
    TStoredTagRec exclude;
    exclude.tag = tag;
    th.ExcludeTagList().items.push_back(exclude);
  }
  th.PrepareTags(1);
  auto context = [](Ttext_select_W& c, std::u16string_view find) {
    c = Ttext_select_W{};
    std::copy(find.begin(), find.end(), c.find);
    c.defined_length = static_cast<int32_t>(find.size());
  };
  if (selection == TSelection::kKept || selection == TSelection::kKeptAndCut) {
    context(th.ftext_select_within_contextsW[0], u"<body>");
    context(th.ftext_select_within_contextsW[1], u"</body>");
  }
  if (selection == TSelection::kCut || selection == TSelection::kKeptAndCut) {
    context(th.ftext_select_within_contextsW[14], u"[cut]");
    context(th.ftext_select_within_contextsW[15], u"[/cut]");
  }
  if (selection == TSelection::kCounted) {
    auto count = [](Ttext_select_W& c, int16_t characters) {
      c = Ttext_select_W{};
      c.kind = 2;
      c.char_count = characters;
      c.defined_length = 1;
    };
    context(th.ftext_select_within_contextsW[0], u"<body>");
    count(th.ftext_select_within_contextsW[1], 300);
    context(th.ftext_select_within_contextsW[14], u"[cut]");
    count(th.ftext_select_within_contextsW[15], 40);
  }
  if (selection == TSelection::kSentence) {
    auto sentence_end = [](Ttext_select_W& c) {
      c = Ttext_select_W{};
      c.kind = 1;
      c.defined_length = 1;
    };
    context(th.ftext_select_within_contextsW[0], u"<body>");
    sentence_end(th.ftext_select_within_contextsW[1]);
    context(th.ftext_select_within_contextsW[14], u"[cut]");
    sentence_end(th.ftext_select_within_contextsW[15]);
  }
  if (selection == TSelection::kFromSentence) {
    th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"");
    th.ftext_select_within_contextsW[0].kind = 1;
    th.ftext_select_within_contextsW[0].defined_length = 1;
    context(th.ftext_select_within_contextsW[1], u"</body>");
    th.ftext_select_within_contextsW[2] = th.ftext_select_within_contextsW[0];
    th.ftext_select_within_contextsW[3] = th.ftext_select_within_contextsW[0];
    th.ftext_select_within_contextsW[14] = th.ftext_select_within_contextsW[0];
    Ttext_select_W& count = th.ftext_select_within_contextsW[15];
    count = Ttext_select_W{};
    count.kind = 2;
    count.char_count = 40;
    count.defined_length = 1;
  }
  if (selection == TSelection::kConditions) {
    auto conditioned = [](std::u16string_view find, std::u16string_view second,
                          std::initializer_list<char16_t> codes) {
      Ttext_select_W c = TTextTagHandler::PlainContext(find);
      std::copy(second.begin(), second.end(), c.second);
      std::copy(codes.begin(), codes.end(), c.conditions);
      c.check_conditions = codes.size() > 0;
      return c;
    };
    th.ftext_select_within_contextsW[0] = conditioned(u"<body>", u"Gamma", {27, 30});
    th.ftext_select_within_contextsW[1] = conditioned(u"</body>", u"<body>", {30});
    th.ftext_select_within_contextsW[14] = conditioned(u"[cut]", u"", {27});
    th.ftext_select_within_contextsW[15] = conditioned(u"[/cut]", u"", {});
  }
  th.HandlingOnlyPartsOfText = selection != TSelection::kNone;
  TPlainBufferHolder holder;
  CollectingProcessor p(&holder, &th, path);
  p.ChunkBytes = chunk_bytes;
  p.collect_words = true;
  EXPECT_EQ(p.Run(), 1);
  PreparedRead r{p.text, p.words, p.kinds, p.positions, {}};
  // The sections counted (a chunk with no kept section is cut whole and
  // counted so, one count a chunk: that count is left out).
  const TPartsOfTextFileCountsRec& counts = th.Parts_of_text_counts();
  const bool cutting = selection == TSelection::kCut || selection == TSelection::kKeptAndCut ||
                       selection == TSelection::kCounted || selection == TSelection::kSentence ||
                       selection == TSelection::kFromSentence || selection == TSelection::kConditions;
  r.found = {counts.keep_count, cutting ? counts.cut_count : 0};
  return r;
}

void BufferProcessorTest::ExpectChunkedAsReadWhole(
    const std::u16string& text, const std::string& stem, TSelection selection,
    const std::vector<int64_t>& sizes, const std::function<void(const PreparedRead&)>& check_whole) {
  struct Form {
    std::string name;
    std::string bytes;
  };
  const Form forms[] = {
      {stem + "8.txt", Encoded(text, platform::kCodePageUtf8)},
      {stem + "16.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)},
      {stem + "1252.txt", Encoded(text, 1252)},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::u16string path = Write(f.name, f.bytes);
    const PreparedRead whole = ReadPairsWithSelection(path, kChunkBytes, selection);
    if (check_whole) {
      check_whole(whole);
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (const int64_t bytes : sizes) {
      SCOPED_TRACE(bytes);
      const PreparedRead chunked = ReadPairsWithSelection(path, bytes, selection);
      ASSERT_TRUE(SameAsReadWhole(chunked, whole));
    }
  }
}

// Excluded pairs and selected sections longer than the chunk, over texts
// that give no easy cut: the look-ahead for a pair's closer judges the text
// after the chunk as the passes before its tag leave it, so a closer that
// lies in a part the selection drops, or inside a pair of the tag applied
// first, ends no pair, as in the text read whole, and a section goes on
// into the next chunk. Random units (pairs glued to letters, nested and
// overlapping pairs, openers with no closer, section markers, long stretches
// of words) joined by blanks, CRLF and nothing, in UTF-8, UTF-16 and code
// page 1252, each read in chunks of 12 sizes drawn from 150 to 399 bytes:
// the characters, kinds, byte positions, words and sections counted equal
// those of the text read whole.
TEST_F(BufferProcessorTest, PairsAndSectionsOverChunksAsThePassesBeforeThemLeaveTheText) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 420) words += u"lorem ipsum \u00E9t\u00E9 Stra\u00DFe dolor ";
  const std::u16string units[] = {
      u"<body>", u"</body>",       u"<script>", u"</script>",     u"<pre>",   u"</pre>", u"[cut]",
      u"[/cut]", u"alpha <b>beta", u"Gamma.",   u"word<script>",  u"</pre>x", u"y<pre>", words,
      words,     u"</script>Ende", u"\u00C4h",  u"<pre><script>", u"</body>z"};
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 12);
  for (const TSelection selection : {TSelection::kNone, TSelection::kKept, TSelection::kCut}) {
    SCOPED_TRACE(static_cast<int>(selection));
    for (const std::u16string& joiner : joiners) {
      SCOPED_TRACE(platform::ToUtf8(joiner));
      std::u16string text;
      while (text.size() < 12000) text += units[drawn.gen()() % std::size(units)] + joiner;
      ASSERT_NO_FATAL_FAILURE(ExpectChunkedAsReadWhole(text, "passes", selection, sizes));
    }
  }
}

// Sections kept and sections cut both chosen: a chunk with no kept section
// of its own is dropped whole exactly when the text read whole keeps a
// section somewhere (before the chunk, or after it), and read otherwise.
// Kept sections far apart (stretches of words many chunks long before the
// first, between and after them), or none at all, with cut sections and
// exclude pairs among them, joined by blanks, CRLF and nothing, in UTF-8,
// UTF-16 and code page 1252, each read in chunks of 8 sizes drawn from 150
// to 399 bytes: characters, kinds, byte positions, words and sections
// counted equal the read whole's.
TEST_F(BufferProcessorTest, AChunkWithNoKeptSectionIsDroppedAsInTheTextReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 700) words += u"lorem ipsum \u00E9t\u00E9 Stra\u00DFe dolor ";
  const std::u16string units[] = {
      u"[cut]", u"[/cut]", u"alpha <b>beta", u"<script>", u"</script>", u"Gamma.", words,
      words,    words,     u"\u00C4h",       u"</body>z", u"x[cut]"};
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  for (const bool keeping : {true, false}) {
    SCOPED_TRACE(keeping);
    for (const std::u16string& joiner : joiners) {
      SCOPED_TRACE(platform::ToUtf8(joiner));
      std::u16string text;
      while (text.size() < 9000) {
        // A kept section now and then, one or two units long.
        const std::u16string& unit = units[drawn.gen()() % std::size(units)];
        if (keeping && text.size() > 2500 && drawn.gen()() % 8 == 0)
          text += u"<body>" + joiner + unit + joiner + u"</body>" + joiner;
        text += unit + joiner;
      }
      // A draw may insert none: one at the end then.
      if (keeping && text.find(u"<body>") == std::u16string::npos)
        text += u"<body>" + joiner + u"Gamma." + joiner + u"</body>" + joiner;
      ASSERT_NO_FATAL_FAILURE(ExpectChunkedAsReadWhole(text, "kept", TSelection::kKeptAndCut, sizes,
                                                       [&](const PreparedRead& whole) {
                                                         // Some section kept, or none.
                                                         ASSERT_EQ(whole.found.front() > 0, keeping);
                                                       }));
    }
  }
}

// Sections ended by a count of characters (kept for 300 from "<body>", cut
// for 40 from "[cut]"), longer than a chunk and overlapping: a section goes
// on into the next chunk for the characters it has left. Random units
// joined by blanks, CRLF and nothing, in UTF-8, UTF-16 and code page 1252,
// each read in chunks of 8 sizes drawn from 150 to 399 bytes: characters,
// kinds, byte positions, words and sections counted equal the read whole's.
TEST_F(BufferProcessorTest, SectionsOfACountOfCharactersOverChunksAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 500) words += u"lorem ipsum \u00E9t\u00E9 Stra\u00DFe dolor ";
  const std::u16string units[] = {u"<body>", u"[cut]", u"alpha <b>beta", u"<script>", u"</script>", u"Gamma.",
                                  words,     words,    u"\u00C4h",       u"x[cut]",   u"<body>z"};
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  for (const std::u16string& joiner : joiners) {
    SCOPED_TRACE(platform::ToUtf8(joiner));
    std::u16string text;
    while (text.size() < 9000) text += units[drawn.gen()() % std::size(units)] + joiner;
    ASSERT_NO_FATAL_FAILURE(ExpectChunkedAsReadWhole(text, "counted", TSelection::kCounted, sizes,
                                                     [&](const PreparedRead& whole) {
                                                       ASSERT_GT(whole.found.front(), 0);
                                                       ASSERT_GT(whole.found.back(), 0);
                                                     }));
  }
}

// Sections ended by a sentence end (kept from "<body>", cut from "[cut]"):
// stops before capitals, small letters, digits, tags and long runs of
// blanks and stops, so that the letter deciding a stop often lies past a
// chunk's end; starts with no sentence end after them. Random units joined
// by blanks, CRLF and nothing, in UTF-8, UTF-16 and code page 1252, each
// read in chunks of 8 sizes drawn from 150 to 399 bytes: characters, kinds,
// byte positions, words and sections counted equal the read whole's.
TEST_F(BufferProcessorTest, SectionsEndedByASentenceEndOverChunksAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 300) words += u"lorem ipsum \u00E9t\u00E9 Stra\u00DFe dolor ";
  std::u16string gap(120, u' ');
  const std::u16string units[] = {u"<body>",      u"[cut]",       u"alpha <b>beta", u"Gamma.",
                                  u"done. Next",  u"3.5",         u"end.<i>",       u"Who? \u00C4h",
                                  u"wait... and", u"stop!" + gap, u". . . .",       words,
                                  u"x[cut]",      u"<body>z",     u"<script>",      u"</script>"};
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  for (const std::u16string& joiner : joiners) {
    SCOPED_TRACE(platform::ToUtf8(joiner));
    std::u16string text;
    while (text.size() < 6000) text += units[drawn.gen()() % std::size(units)] + joiner;
    // A start with no sentence end after it: no section.
    text += u"<body> tail with no stop";
    ASSERT_NO_FATAL_FAILURE(ExpectChunkedAsReadWhole(text, "sentence", TSelection::kSentence, sizes,
                                                     [&](const PreparedRead& whole) {
                                                       ASSERT_GT(whole.found.front(), 0);
                                                       ASSERT_GT(whole.found.back(), 0);
                                                     }));
  }
}

// Sections begun at a sentence end (kept to "</body>", kept to the next
// sentence end, cut for 40 characters), and sections marked by texts with
// second texts and conditions (digits, letters), a start or end failing
// its conditions once, two thirds of the way in, which ends its pair's
// search for the rest of the text. Stops whose deciding letter, and digit
// runs whose end, lie past a chunk's end; random units joined by blanks,
// CRLF and nothing, in UTF-8, UTF-16 and code page 1252, each read in
// chunks of 8 sizes drawn from 150 to 399 bytes: characters, kinds, byte
// positions, words and sections counted equal the read whole's.
TEST_F(BufferProcessorTest, SectionsFromSentenceEndsOrWithConditionsOverChunksAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 300) words += u"lorem ipsum \u00E9t\u00E9 Stra\u00DFe dolor ";
  const std::u16string gap(120, u' ');
  const std::u16string digits(260, u'7');
  struct Case {
    TSelection selection;
    std::vector<std::u16string> units;
    std::u16string first;    // the text's start: a section of each pair at least
    std::u16string failing;  // put in once, two thirds of the way in
  };
  const Case cases[] = {
      {TSelection::kFromSentence,
       {u"</body>", u"alpha <b>beta", u"Gamma.", u"done. Next", u"3.5", u"end.<i>", u"Who? \u00C4h",
        u"wait... and", u"stop!" + gap, u". . . .", words, words, u"x</body>z", u"<script>", u"</script>"},
       u"Gamma. Alpha </body>",
       u""},
      {TSelection::kConditions,
       {u"<body>12Go", u"<body>" + digits + u"Ab", u"</body>x", u"[cut]7", u"[cut]" + digits, u"[/cut]",
        u"Gamma.", words, words, u"alpha <b>beta", u"<script>", u"</script>", u"\u00C4h", u"x</body>z"},
       u"<body>1a </body>b [cut]2 [/cut]",
       u"<body>x [cut]x </body>"},
  };
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.selection));
    for (const std::u16string& joiner : joiners) {
      SCOPED_TRACE(platform::ToUtf8(joiner));
      std::u16string text = c.first + joiner;
      bool failed = c.failing.empty();
      while (text.size() < 6000) {
        if (!failed && text.size() > 4000) {
          text += c.failing + joiner;
          failed = true;
        }
        text += c.units[drawn.gen()() % c.units.size()] + joiner;
      }
      ASSERT_NO_FATAL_FAILURE(
          ExpectChunkedAsReadWhole(text, "other", c.selection, sizes, [&](const PreparedRead& whole) {
            ASSERT_GT(whole.found.front(), 0);
            ASSERT_GT(whole.found.back(), 0);
          }));
    }
  }
}

// Sections ended by a sentence end (kept from "<body>", cut from "[cut]")
// whose end is a stop decided past a stretch longer than eight chunks (10 KB
// and 1 MB, UTF-8 and an HTML text in UTF-16): a small letter after it (the
// section goes on), a capital (it ends at the stop), the text's end. The
// characters, kinds, byte positions, words and sections counted equal those
// of the text read whole.
TEST_F(BufferProcessorTest, SectionsEndedPastStretchesLongerThanEveryChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  for (const int64_t size : {int64_t{10000}, int64_t{1} << 20}) {
    for (const bool html : {false, true}) {
      if (size > 10000 && !html) continue;
      SCOPED_TRACE(testing::Message() << size << (html ? " html" : ""));
      const std::u16string stretch = LetterlessStretch(size, html);
      // Kept up to "on.", up to "Last!" and up to "here?"; cut from "[cut]"
      // up to "here?".
      const std::u16string text = (html ? u"<html>" : u"") + std::u16string(u"Head. <body>Alpha end.") +
                                  stretch + u" going on. Out <body>Last!" + stretch +
                                  u" Gone. <body>Tail [cut]cut here?" + stretch + u" Back, to the end." +
                                  stretch;
      const std::string bytes = html ? "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)
                                     : Encoded(text, platform::kCodePageUtf8);
      const std::u16string path = Write("sections_decided.txt", bytes);
      const int64_t stretch_bytes = static_cast<int64_t>(bytes.size()) / 4;
      const PreparedRead whole =
          ReadPairsWithSelection(path, static_cast<int64_t>(bytes.size()) + 1, TSelection::kSentence);
      for (const char16_t* kept : {u"going", u"Last", u"Tail"})
        EXPECT_NE(whole.text.find(kept), std::u16string::npos) << platform::ToUtf8(kept);
      for (const char16_t* dropped : {u"Head", u"Out", u"Gone", u"here", u"Back"})
        EXPECT_EQ(whole.text.find(dropped), std::u16string::npos) << platform::ToUtf8(dropped);
      ASSERT_EQ(whole.found, (std::vector<int32_t>{3, 1}));
      for (const int64_t chunk :
           drawn.Distinct(stretch_bytes / 40, stretch_bytes / 9, size > 10000 ? 1 : 3)) {
        SCOPED_TRACE(chunk);
        const PreparedRead chunked = ReadPairsWithSelection(path, chunk, TSelection::kSentence);
        ASSERT_TRUE(SameAsReadWhole(chunked, whole));
      }
    }
  }
}

// Hand-made cases of the same: each differs, read in chunks, from the text
// read whole when the look-ahead reads the text after the chunk as it
// stands. A closer in a part the selection drops; a closer inside a pair
// of the tag applied first (nested, and overlapping it); a closer that only
// the selection's section end makes visible; each pair longer than the
// chunks.
TEST_F(BufferProcessorTest, AClosingTagThePassesBeforeItRemoveClosesNoPair) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  std::u16string words;
  while (words.size() < 1500) words += u"alpha beta gamma ";
  struct Case {
    const char* name;
    TSelection selection;
    std::u16string text;
    std::u16string kept;  // a word the text read whole keeps
  };
  const Case cases[] = {
      {"closer outside the sections", TSelection::kKept,
       u"<body>one <script>" + words + u"</body> two </script> three <body>four " + words + u"</body>",
       u"four"},
      {"closer in a cut section", TSelection::kCut,
       u"one <script>" + words + u"[cut] </script> [/cut] two " + words + u" three", u"three"},
      {"closer inside a pair applied first", TSelection::kNone,
       u"one <pre>" + words + u"<script> </pre> </script> two " + words + u" three", u"three"},
      {"closer in a pair applied first that it overlaps", TSelection::kNone,
       u"one <pre> two <script>" + words + u"</pre> three </script> four " + words, u"two"},
  };
  // Each case alone: a failure in one still runs the others.
  auto check = [&](const Case& c) {
    const std::u16string path = Write("passes_by_hand.txt", Encoded(c.text, platform::kCodePageUtf8));
    const PreparedRead whole = ReadPairsWithSelection(path, kChunkBytes, c.selection);
    ASSERT_NE(whole.text.find(c.kept), std::u16string::npos);
    for (const int64_t bytes : {int64_t{200}, int64_t{333}, int64_t{512}}) {
      SCOPED_TRACE(bytes);
      const PreparedRead chunked = ReadPairsWithSelection(path, bytes, c.selection);
      ASSERT_TRUE(SameAsReadWhole(chunked, whole));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A look-ahead for a pair's closer reads the text after the chunk a stretch
// at a time; a stretch must start where a chunk could, not inside a line
// start's cut (here up to a tab) that reaches past where the stretch before
// it stopped deciding, or a closer the cut removes would end the pair. The
// long line is placed so that stretch starts fall at each part of its cut;
// chunks of three sizes: the characters, kinds, byte positions and words
// equal those of the text read whole.
TEST_F(BufferProcessorTest, ALookAheadStretchStartsOutsideALineStartsCut) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  std::u16string words;
  while (words.size() < 3600) words += u"alpha beta gamma ";
  auto read = [](const std::u16string& path, int64_t chunk_bytes) {
    TTextTagHandler th(0x0409, 1252);
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items.push_back(exclude);
    th.PrepareTags(1);
    th.HandlingOnlyPartsOfText = true;
    TPlainBufferHolder holder;
    holder.prep_settings = TextPrepSettingsFromStore();
    holder.prep_settings.line_start_cut = -2;
    CollectingProcessor p(&holder, &th, path);
    p.ChunkBytes = chunk_bytes;
    p.collect_words = true;
    EXPECT_EQ(p.Run(), 1);
    return PreparedRead{p.text, p.words, p.kinds, p.positions, {}};
  };
  // Every closer lies in a line start's cut: the opener is no pair.
  std::u16string text = u"x\tone <script> alpha\n";
  for (int k = 0; text.size() < 30000; ++k)
    text += std::u16string(static_cast<size_t>(80 + k % 12), u'y') + u"</script>\tword\n";
  const std::u16string path = Write("cut_at_stretch.txt", Encoded(text, platform::kCodePageUtf8));
  const PreparedRead whole = read(path, kChunkBytes);
  ASSERT_NE(whole.text.find(u"alpha"), std::u16string::npos);
  ASSERT_EQ(whole.text.find(u"yyy"), std::u16string::npos);
  for (const int64_t bytes : {int64_t{200}, int64_t{333}, int64_t{512}, int64_t{4000}}) {
    SCOPED_TRACE(bytes);
    const PreparedRead chunked = read(path, bytes);
    ASSERT_TRUE(SameAsReadWhole(chunked, whole));
  }
}

// An excluded pair of twelve chunks glued to the letters before it: a chunk
// may end inside the pair (the readers carry the word on), so no chunk is
// read longer than the chunk size, and what is read equals the text read
// whole.
TEST_F(BufferProcessorTest, APairGluedToLettersNeedsNoLongerChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  const int64_t chunk = 2048;
  std::u16string inside;
  while (static_cast<int64_t>(inside.size()) < 12 * chunk) inside += u"var a = b; ";
  const std::u16string text = u"alpha beta<script>" + inside + u"</script>omega gamma " + inside + u" delta";
  const std::u16string path = Write("glued_pair.txt", Encoded(text, platform::kCodePageUtf8));
  const PreparedRead whole = ReadPairsWithSelection(path, kChunkBytes, TSelection::kNone);
  TTextTagHandler th(0x0409, 1252);
  TStoredTagRec exclude;
  exclude.tag = u"<script>*</script>";
  th.ExcludeTagList().items.push_back(exclude);
  th.PrepareTags(1);
  TPlainBufferHolder holder;
  CollectingProcessor p(&holder, &th, path);
  p.ChunkBytes = chunk;
  p.collect_words = true;
  ASSERT_EQ(p.Run(), 1);
  EXPECT_LE(p.longest_chunk, chunk);
  EXPECT_TRUE(p.text == whole.text && p.kinds == whole.kinds && p.words == whole.words);
  EXPECT_EQ(std::count(p.words.begin(), p.words.end(), "beta|0"), 1);
}

// Hands on only a hash of every character, kind and byte position, in
// order, so that reading keeps no more than the processor's own memory.
class HashingProcessor : public TBufferProcessor {
 public:
  HashingProcessor(TBufferHolderLink* wh, TTextTagHandler* th, const std::u16string& name)
      : TBufferProcessor(wh, true, false, false, 2, nullptr, name, 0, 0, 0, th, nullptr, nullptr) {}
  bool ProcessAChunkOfFile(int, int, int) override {
    for (int64_t i = 0; i < ValidBufferCharacters; ++i) {
      for (const uint64_t v : {uint64_t{StartOfText[i]}, uint64_t{fwchar_kinds[static_cast<size_t>(i)]},
                               static_cast<uint64_t>(BytePositionOfCharacter(i))})
        hash = (hash ^ v) * 1099511628211ULL;
    }
    characters += ValidBufferCharacters;
    read_ahead = BytesReadAhead();
    return true;
  }
  uint64_t hash = 14695981039346656037ULL;
  int64_t characters = 0;
  int64_t read_ahead = 0;  // bytes the look-aheads decoded up to the last chunk
};

// A pair of 2 MB, read in chunks of 64 KB: its closer is looked for in the
// text as the exclude tag applied first leaves it (an opener of that tag
// with no closer lies between, no pair), over stretches that follow one
// another, so that no allocation grows with the distance to the closer;
// what is read equals the text read whole.
TEST_F(BufferProcessorTest, TheLookAheadOverALongPairTakesNoMoreMemoryThanAChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  const int64_t chunk = 65536;
  std::u16string words;
  while (static_cast<int64_t>(words.size()) < 32 * chunk) words += u"lorem ipsum dolor sit amet ";
  const std::u16string text = u"alpha <pre> beta " + words.substr(0, 100000) + u" <script> gamma " + words +
                              u"</pre> delta <script> epsilon";
  const std::u16string path = Write("long_look_ahead.txt", Encoded(text, platform::kCodePageUtf8));
  const PreparedRead whole =
      ReadPairsWithSelection(path, static_cast<int64_t>(text.size()) + 1, TSelection::kNone);
  ASSERT_EQ(whole.text.find(u"gamma"), std::u16string::npos);
  ASSERT_NE(whole.text.find(u"epsilon"), std::u16string::npos);
  auto read = [&](int64_t chunk_bytes, size_t* largest) {
    TTextTagHandler th(0x0409, 1252);
    for (const char16_t* tag : {u"<script>*</script>", u"<pre>*</pre>"}) {
      TStoredTagRec exclude;
      exclude.tag = tag;
      th.ExcludeTagList().items.push_back(exclude);
    }
    th.PrepareTags(1);
    TPlainBufferHolder holder;
    HashingProcessor p(&holder, &th, path);
    p.ChunkBytes = chunk_bytes;
    const cv_test::AllocationCap cap(size_t{1} << 40);
    EXPECT_EQ(p.SetupTheBuffer(), 1);
    EXPECT_EQ(p.ReadAndProcess(1), 1);
    *largest = cap.Largest();
    return std::make_pair(p.hash, p.characters);
  };
  size_t largest = 0;
  const auto read_whole = read(static_cast<int64_t>(text.size()) + 1, &largest);
  EXPECT_EQ(read_whole.second, static_cast<int64_t>(whole.text.size()));
  const auto chunked = read(chunk, &largest);
  EXPECT_EQ(chunked, read_whole);
  // A chunk read eight times longer takes 4 bytes of byte map a byte.
  EXPECT_LE(largest, static_cast<size_t>(chunk * 8 * 4 + 4096));
}

// A pair whose closer lies 300 KB past its opener, read in chunks of 8 KB:
// every chunk inside the pair asks whether the closer lies ahead, and the
// look-ahead reads the text forward once however many chunks ask, as read
// (the pair's tag the only one) or as the exclude tag applied first leaves
// it (read first as read, then stretch after stretch, each starting where
// the last left off): the bytes it decodes stay within twice the text's.
// What is read equals the text read whole.
TEST_F(BufferProcessorTest, TheLookAheadForAFarCloserReadsTheTextForwardOnce) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  const int64_t chunk = 8192;
  std::u16string words;
  while (words.size() < 300000) words += u"lorem ipsum dolor sit amet ";
  const std::u16string text = u"alpha <pre>x</pre> <script> beta " + words + u"</script> gamma " +
                              words.substr(0, 5 * chunk) + u" delta";
  const std::string bytes = Encoded(text, platform::kCodePageUtf8);
  const std::u16string path = Write("far_closer.txt", bytes);
  struct Case {
    const char* name;
    std::vector<const char16_t*> tags;  // in the order they are applied
  };
  const Case cases[] = {
      {"as read", {u"<script>*</script>"}},
      {"as the tag before leaves it", {u"<pre>*</pre>", u"<script>*</script>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = [&](int64_t chunk_bytes, int64_t* read_ahead) {
      TTextTagHandler th(0x0409, 1252);
      for (const char16_t* tag : c.tags) {
        TStoredTagRec exclude;
        exclude.tag = tag;
        th.ExcludeTagList().items.push_back(exclude);
      }
      th.PrepareTags(1);
      TPlainBufferHolder holder;
      HashingProcessor p(&holder, &th, path);
      p.ChunkBytes = chunk_bytes;
      EXPECT_EQ(p.SetupTheBuffer(), 1);
      EXPECT_EQ(p.ReadAndProcess(1), 1);
      *read_ahead = p.read_ahead;
      return std::make_pair(p.hash, p.characters);
    };
    int64_t read_ahead = 0;
    const auto read_whole = read(static_cast<int64_t>(bytes.size()) + 1, &read_ahead);
    const auto chunked = read(chunk, &read_ahead);
    EXPECT_EQ(chunked, read_whole);
    EXPECT_GT(read_ahead, static_cast<int64_t>(words.size()) / 2) << "the closer is looked for";
    EXPECT_LE(read_ahead, 2 * static_cast<int64_t>(bytes.size()));
  }
  SetTagsExcludeWanted(0);
}

// With the selection within texts on, a look-ahead over a long stretch in
// which nothing is selected (512 KB, read in chunks of 16 KB) judges each
// piece of it by what the text selects after it, carried on, instead of
// holding the whole stretch: a pair's closer with no kept section anywhere
// in the text (sections cut only), and a header's end in the first kept
// section, 512 KB on; a section going on past a stretch (its end 512 KB
// on, or at a sentence end 512 KB on); the conditions of a start checked
// over a run of 512 KB of digits.
// No allocation grows with the stretch; what is read equals the text read
// whole.
TEST_F(BufferProcessorTest, ALookAheadOverALongStretchWithNothingSelectedTakesNoMoreMemoryThanAChunk) {
  const cv_test::ScopedTextSettings restore;
  SetTagsExcludeWanted(1);
  SetEndOfDocHeader(u"</HEAD>");
  const int64_t chunk = 16384;
  std::u16string words;
  while (static_cast<int64_t>(words.size()) < 32 * chunk) words += u"lorem ipsum dolor sit amet ";
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string kept, dropped;
    bool digits_first = false;  // sections begin at "<body>" followed by digits and a letter
  };
  const Case cases[] = {
      {"a closer with nothing kept", u"alpha [cut]x[/cut] <pre> beta " + words + u"</pre> delta", u"alpha",
       u"beta"},
      {"a header end in the first kept section",
       u"alpha " + words + u"<body> beta </HEAD> gamma </body> delta <body> epsilon </body>", u"epsilon",
       u"beta"},
      {"a closer past a long kept section",
       u"<body> alpha <pre> beta </body> " + words.substr(0, 3 * chunk) + u"<body> " + words +
           u"</pre> gamma </body> delta",
       u"gamma", u"beta"},
      {"a section ended by a sentence end far on",
       u"<body> alpha <pre> beta </body> " + words.substr(0, 3 * chunk) + u"<sec> " + words +
           u"</pre> gamma. Delta",
       u"gamma", u"beta"},
      {"a run of digits a start's conditions step over",
       u"alpha <body>" + std::u16string(words.size(), u'7') + u"Go beta </body> gamma", u"beta", u"alpha",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write("long_unselected.txt", Encoded(c.text, platform::kCodePageUtf8));
    auto read = [&](int64_t chunk_bytes, size_t* largest, std::u16string* text) {
      TTextTagHandler th(0x0409, 1252);
      TStoredTagRec exclude;
      exclude.tag = u"<pre>*</pre>";
      th.ExcludeTagList().items.push_back(exclude);
      th.PrepareTags(1);
      th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
      th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
      th.ftext_select_within_contextsW[2] = TTextTagHandler::PlainContext(u"<sec>");
      th.ftext_select_within_contextsW[3].kind = 1;
      th.ftext_select_within_contextsW[3].defined_length = 1;
      th.ftext_select_within_contextsW[14] = TTextTagHandler::PlainContext(u"[cut]");
      th.ftext_select_within_contextsW[15] = TTextTagHandler::PlainContext(u"[/cut]");
      if (c.digits_first) {
        th.ftext_select_within_contextsW[0].conditions[0] = 27;
        th.ftext_select_within_contextsW[0].conditions[1] = 30;
        th.ftext_select_within_contextsW[0].check_conditions = 1;
      }
      th.HandlingOnlyPartsOfText = true;
      TPlainBufferHolder holder;
      holder.prep_settings = TextPrepSettingsFromStore();
      if (text) {
        // Read whole, collected: the same hash made of what is collected.
        CollectingProcessor p(&holder, &th, path);
        p.ChunkBytes = chunk_bytes;
        EXPECT_EQ(p.Run(), 1);
        *text = p.text;
        uint64_t hash = 14695981039346656037ULL;
        for (size_t i = 0; i < p.text.size(); ++i)
          for (const uint64_t v :
               {uint64_t{p.text[i]}, uint64_t{p.kinds[i]}, static_cast<uint64_t>(p.positions[i])})
            hash = (hash ^ v) * 1099511628211ULL;
        return std::make_pair(hash, static_cast<int64_t>(p.text.size()));
      }
      HashingProcessor p(&holder, &th, path);
      p.ChunkBytes = chunk_bytes;
      const cv_test::AllocationCap cap(size_t{1} << 40);
      EXPECT_EQ(p.SetupTheBuffer(), 1);
      EXPECT_EQ(p.ReadAndProcess(1), 1);
      *largest = cap.Largest();
      return std::make_pair(p.hash, p.characters);
    };
    size_t largest = 0;
    std::u16string whole_text;
    const auto read_whole = read(static_cast<int64_t>(c.text.size()) + 1, &largest, &whole_text);
    ASSERT_NE(whole_text.find(c.kept), std::u16string::npos);
    ASSERT_EQ(whole_text.find(c.dropped), std::u16string::npos);
    const auto chunked = read(chunk, &largest, nullptr);
    EXPECT_EQ(chunked, read_whole);
    // A chunk read eight times longer takes 4 bytes of byte map a byte; the
    // format is judged on the text's first 2 MB.
    EXPECT_LE(largest, static_cast<size_t>(std::max(chunk * 8 * 4, kChunkBytes) + 4096));
  }
}

// A stop decided past a stretch of 1.5 MB, read in chunks of 128 KB (a
// small letter after the stretch, then a capital after a second one): the
// text after the chunk is read a piece at a time and no chunk is read
// longer, so no allocation is larger than the 2 MB the format is judged on
// (a chunk read eight times longer would take 4 MB of byte map). So too,
// past stretches of 384 KB read in chunks of 32 KB (no allocation larger
// than the text; a chunk eight times longer would take 1 MB of byte map),
// with the selection within texts keeping sections (a capital, then a
// small letter, dropped right after each stretch) and with sentence starts
// marked (a capital marked after the first): the text after the chunk is
// run through those passes a piece at a time. What is read equals the text
// read whole.
TEST_F(BufferProcessorTest, AStopDecidedFarAheadTakesNoMoreMemoryThanAChunk) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  const std::u16string stretch = LetterlessStretch(int64_t{3} << 19, false);
  const std::u16string shorter = LetterlessStretch(int64_t{3} << 17, false);
  enum class TSetup { kNothing, kSelection, kSentenceStarts };
  struct Case {
    TSetup setup;
    int64_t chunk;
    std::u16string text;
  };
  const Case cases[] = {
      {TSetup::kNothing, 131072, u"alpha Ende." + stretch + u" zeta beta? " + stretch + u" Omega."},
      {TSetup::kSelection, 32768,
       u"<body>alpha Ende." + shorter + u"</body> Zeta <body> zeta beta? " + shorter +
           u"</body> omega <body> Omega.</body>"},
      {TSetup::kSentenceStarts, 32768,
       u"alpha Ende." + shorter + u"[Start] zeta beta? " + shorter + u" Omega."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setup));
    const std::string bytes = Encoded(c.text, platform::kCodePageUtf8);
    const std::u16string path = Write("stop_far_ahead.txt", bytes);
    auto read = [&](int64_t chunk_bytes, size_t* largest) {
      TTextTagHandler th(0x0409, 1252);
      th.PrepareMarker(15, u"", true);
      if (c.setup == TSetup::kSelection) {
        th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
        th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
        th.HandlingOnlyPartsOfText = true;
      }
      if (c.setup == TSetup::kSentenceStarts) th.PrepareMarker(14, u"[Start]", false);
      TPlainBufferHolder holder;
      holder.prep_settings = TextPrepSettingsFromStore();
      HashingProcessor p(&holder, &th, path);
      p.ChunkBytes = chunk_bytes;
      const cv_test::AllocationCap cap(size_t{1} << 40);
      EXPECT_EQ(p.SetupTheBuffer(), 1);
      EXPECT_EQ(p.ReadAndProcess(1), 1);
      *largest = cap.Largest();
      return std::make_tuple(p.hash, p.characters, p.BufferDetailsRec.Arr_OfTextMarkersFound[1]);
    };
    size_t largest = 0;
    const auto whole = read(static_cast<int64_t>(c.text.size()) + 1, &largest);
    ASSERT_EQ(std::get<2>(whole), 2);  // "beta?" and "Omega."
    const auto chunked = read(c.chunk, &largest);
    EXPECT_EQ(std::get<0>(chunked), std::get<0>(whole));
    EXPECT_EQ(std::get<1>(chunked), std::get<1>(whole));
    EXPECT_LE(largest,
              static_cast<size_t>(std::min<int64_t>(kChunkBytes, static_cast<int64_t>(bytes.size())) + 4096));
  }
}

// A text source that counts the bytes read from it.
class CountingSource : public TTextByteSource {
 public:
  CountingSource(std::unique_ptr<TTextByteSource> inner, int64_t* read)
      : inner_(std::move(inner)), read_(read) {}
  int64_t Size() const override { return inner_->Size(); }
  size_t ReadAt(int64_t position, uint8_t* buffer, size_t count) override {
    const size_t n = inner_->ReadAt(position, buffer, count);
    *read_ += static_cast<int64_t>(n);
    return n;
  }

 private:
  std::unique_ptr<TTextByteSource> inner_;
  int64_t* read_;
};

// Asks, in each chunk holding a start mark of a unit, whether the text holds
// an end mark of that unit, as a word list's counting does; counts the
// bytes read from the text.
class UnitAskingProcessor : public TBufferProcessor {
 public:
  UnitAskingProcessor(TBufferHolderLink* wh, TTextTagHandler* th, const std::u16string& name)
      : TBufferProcessor(wh, true, false, false, 2, nullptr, name, 0, 0, 0, th, nullptr, nullptr) {}
  bool ProcessAChunkOfFile(int, int, int) override {
    const int32_t* found = BufferDetailsRec.Arr_OfTextMarkersFound;
    for (int u = 0; u < 4; ++u) {
      if (asking && found[2 * u] > 0 && found[2 * u + 1] == 0) answers[u].push_back(TextHoldsUnitEnd(u + 1));
      ends[u] += found[2 * u + 1];
    }
    return true;
  }
  std::unique_ptr<TTextByteSource> OpenSource(std::u16string* message) override {
    auto inner = TBufferProcessor::OpenSource(message);
    if (!inner) return nullptr;
    return std::make_unique<CountingSource>(std::move(inner), &bytes_read);
  }
  bool asking = true;
  std::vector<bool> answers[4];
  int32_t ends[4] = {};
  int64_t bytes_read = 0;
};

// Texts of some 300 KB, read in chunks of 8 KB, with start marks of all
// four units throughout: no end mark at all; end marks only at the text's
// end; those only outside the sections the selection within texts keeps,
// or only at the end of a kept section of many chunks;
// automatic sentence ends whose one stop is decided by the letter after
// a letterless stretch of 200 KB (a capital: a sentence end; a small
// letter: none). Every chunk with a start mark and no end mark of its unit
// is told what the text read whole holds; the text after a chunk is read
// once a unit at most (asking reads at most four times the text's bytes
// more than the reading alone, where asking again in every chunk would read
// some eighty times as much), and a stretch at a time (no allocation larger than the text, where a stretch
// read on to the stop's letter would take a byte map of 1 MB).
TEST_F(BufferProcessorTest, UnitEndsAfterTheChunkAreLookedForOnceAPieceAtATime) {
  const cv_test::ScopedTextSettings restore;
  std::u16string blocks;
  for (int b = 0; blocks.size() < 100000; ++b)
    blocks += u"{X} {H}head " + std::u16string(b % 2 ? u"alpha" : u"omega") + u" {P} {S}beta gamma {S}delta ";
  const std::u16string stretch = LetterlessStretch(200000, false);
  struct Case {
    const char* name;
    std::u16string text;
    bool selecting, auto_ends;
    bool holds[4];  // what the text read whole holds
  };
  const Case cases[] = {
      {"none", blocks + blocks + blocks, false, false, {false, false, false, false}},
      {"at the end", blocks + blocks + blocks + u"[s] [p] [h] [x]", false, false, {true, true, true, true}},
      {"not selected",
       u"<body>" + blocks + u"</body> [s] [p] [h] [x] <body>" + blocks + blocks + u"</body>",
       true,
       false,
       {false, false, false, false}},
      {"in a long selected section",
       u"<body>" + blocks + blocks + u"[s] [p] [h] [x]</body> " + blocks,
       true,
       false,
       {true, true, true, true}},
      {"stop past a stretch",
       blocks + u"{S}Ende." + stretch + u" Omega",
       false,
       true,
       {true, false, false, false}},
      {"no stop past a stretch", blocks + u"{S}Ende." + stretch + u" omega", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Encoded(c.text, platform::kCodePageUtf8);
    const std::u16string path = Write("unit_ends.txt", bytes);
    struct Read {
      std::vector<bool> answers[4];
      int32_t ends[4] = {};
      int64_t bytes_read = 0;
    };
    auto read = [&](int64_t chunk_bytes, size_t* largest, bool asking = true) {
      TTextTagHandler th(0x0409, 1252);
      th.PrepareMarker(14, u"{S}", false);
      th.PrepareMarker(15, c.auto_ends ? u"" : u"[s]", c.auto_ends);
      const char16_t* others[] = {u"{P}", u"[p]", u"{H}", u"[h]", u"{X}", u"[x]"};
      for (int m = 16; m <= 21; ++m) th.PrepareMarker(m, others[m - 16], false);
      if (c.selecting) {
        th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
        th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
        th.HandlingOnlyPartsOfText = true;
      }
      TPlainBufferHolder holder;
      holder.prep_settings = TextPrepSettingsFromStore();
      UnitAskingProcessor p(&holder, &th, path);
      p.ChunkBytes = chunk_bytes;
      p.asking = asking;
      const cv_test::AllocationCap cap(size_t{1} << 40);
      EXPECT_EQ(p.SetupTheBuffer(), 1);
      EXPECT_EQ(p.ReadAndProcess(1), 1);
      *largest = cap.Largest();
      Read r;
      for (int u = 0; u < 4; ++u) {
        r.answers[u] = p.answers[u];
        r.ends[u] = p.ends[u];
      }
      r.bytes_read = p.bytes_read;
      return r;
    };
    size_t largest = 0;
    const Read whole = read(static_cast<int64_t>(bytes.size()) + 1, &largest);
    for (int u = 0; u < 4; ++u) EXPECT_EQ(whole.ends[u] > 0, c.holds[u]) << u;
    const Read chunked = read(8192, &largest);
    for (int u = 0; u < 4; ++u) {
      SCOPED_TRACE(u);
      EXPECT_GT(chunked.answers[u].size(), 3u);
      for (const bool answer : chunked.answers[u]) EXPECT_EQ(answer, c.holds[u]);
    }
    EXPECT_LE(largest, bytes.size() + 4096);
    // Beyond what the reading reads without asking: the rest once a unit.
    size_t largest_unasked = 0;
    const Read unasked = read(8192, &largest_unasked, false);
    EXPECT_LE(chunked.bytes_read - unasked.bytes_read, 4 * static_cast<int64_t>(bytes.size()));
  }
}

// End marks only in a header cut from the text, the header many chunks long
// (in chunks of 8 KB), with and without the selection within texts: the
// chunks the header goes on past are header whole (no marks, nothing
// asked), and every chunk after its end is told what the text read whole
// holds, which is no end mark.
TEST_F(BufferProcessorTest, UnitEndsInsideACutHeaderAreNoneAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetEndOfDocHeader(u"</head>");
  std::u16string blocks;
  for (int b = 0; blocks.size() < 40000; ++b)
    blocks += u"{X} {H}head " + std::u16string(b % 2 ? u"alpha" : u"omega") + u" {P} {S}beta gamma {S}delta ";
  std::u16string header;
  while (header.size() < 40000) header += u"[s] [p] [h] [x] words of the header ";
  for (const bool selecting : {false, true}) {
    SCOPED_TRACE(selecting);
    const std::u16string text = selecting ? u"<body>" + header + u"</head> " + blocks + u"</body>" + blocks
                                          : header + u"</head> " + blocks + blocks;
    const std::u16string path = Write("unit_header.txt", Encoded(text, platform::kCodePageUtf8));
    struct Read {
      std::vector<bool> answers[4];
      int32_t ends[4] = {};
    };
    auto read = [&](int64_t chunk_bytes) {
      TTextTagHandler th(0x0409, 1252);
      th.PrepareMarker(14, u"{S}", false);
      th.PrepareMarker(15, u"[s]", false);
      const char16_t* others[] = {u"{P}", u"[p]", u"{H}", u"[h]", u"{X}", u"[x]"};
      for (int m = 16; m <= 21; ++m) th.PrepareMarker(m, others[m - 16], false);
      if (selecting) {
        th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
        th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
        th.HandlingOnlyPartsOfText = true;
      }
      TPlainBufferHolder holder;
      holder.prep_settings = TextPrepSettingsFromStore();
      UnitAskingProcessor p(&holder, &th, path);
      p.ChunkBytes = chunk_bytes;
      EXPECT_EQ(p.SetupTheBuffer(), 1);
      EXPECT_EQ(p.ReadAndProcess(1), 1);
      Read r;
      for (int u = 0; u < 4; ++u) {
        r.answers[u] = p.answers[u];
        r.ends[u] = p.ends[u];
      }
      return r;
    };
    const Read whole = read(static_cast<int64_t>(text.size()) + 1);
    const Read chunked = read(8192);
    for (int u = 0; u < 4; ++u) {
      SCOPED_TRACE(u);
      EXPECT_EQ(whole.ends[u], 0);
      EXPECT_EQ(chunked.ends[u], 0);
      EXPECT_GT(chunked.answers[u].size(), 2u);
      for (const bool answer : chunked.answers[u]) EXPECT_FALSE(answer);
    }
  }
}

TEST_F(BufferProcessorTest, QuestionsBeforeAConversion) {
  const std::string raw = Encoded(u"caf\u00E9 ol\u00E9", 1252);
  struct Case {
    platform::DialogAnswer save;
    int result;
    uint8_t options_after;
  } cases[] = {
      {platform::DialogAnswer::NoToAll, 1, 1},  // read as it stands, never asked again
      {platform::DialogAnswer::No, 1, 5},
      {platform::DialogAnswer::Yes, 2, 5},
      {platform::DialogAnswer::YesToAll, 2, 1},
  };
  for (const auto& c : cases) {
    SetConvertTextFileOptions(1 | 4);
    TakeSettings();
    std::vector<platform::DialogCall> calls;
    platform::SetDialogHook([&](const platform::DialogCall& call) {
      calls.push_back(call);
      return call.kind == platform::DialogKind::QuestionWithAll ? c.save : platform::DialogAnswer::Yes;
    });
    const std::u16string path = Write("ask.txt", raw);
    TTextTagHandler th(0x0409, 1252);
    CollectingProcessor p(holder_.get(), &th, path);
    ASSERT_EQ(p.SetupTheBuffer(), 1);
    EXPECT_EQ(p.ReadAndProcess(1), c.result);
    platform::SetDialogHook(nullptr);
    EXPECT_EQ(GetConvertTextFileOptions(), c.options_after);
    ASSERT_EQ(calls.size(), 2u);  // the language, then saving in Unicode
    EXPECT_TRUE(th.ANSI_Language_Known);
    EXPECT_NE(calls[1].text.find(path), std::u16string::npos);
    // The run's next text: an answer for all texts is not asked again.
    int asked = 0;
    platform::SetDialogHook([&](const platform::DialogCall& call) {
      if (call.kind == platform::DialogKind::QuestionWithAll) ++asked;
      return call.kind == platform::DialogKind::QuestionWithAll ? c.save : platform::DialogAnswer::Yes;
    });
    CollectingProcessor next(holder_.get(), &th, Write("ask2.txt", raw));
    ASSERT_EQ(next.SetupTheBuffer(), 1);
    next.ReadAndProcess(1);
    platform::SetDialogHook(nullptr);
    EXPECT_EQ(asked, (c.options_after & 4) ? 1 : 0);
  }
}

// A source that gives fewer bytes than asked (at most `step` a call) or,
// from `dead_from` on, none at all.
class FlakySource : public TTextByteSource {
 public:
  FlakySource(std::string bytes, size_t step, int64_t dead_from)
      : bytes_(std::move(bytes)), step_(step), dead_from_(dead_from) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  size_t ReadAt(int64_t position, uint8_t* buffer, size_t count) override {
    if (position >= dead_from_ || position >= Size()) return 0;
    const size_t n = std::min({count, step_, bytes_.size() - static_cast<size_t>(position)});
    std::memcpy(buffer, bytes_.data() + position, n);
    return n;
  }

 private:
  std::string bytes_;
  size_t step_;
  int64_t dead_from_;
};

class FlakyProcessor : public CollectingProcessor {
 public:
  FlakyProcessor(TBufferHolderLink* wh, TTextTagHandler* th, const std::u16string& name, std::string bytes,
                 size_t step, int64_t dead_from)
      : CollectingProcessor(wh, th, name), bytes_(std::move(bytes)), step_(step), dead_from_(dead_from) {}
  std::unique_ptr<TTextByteSource> OpenSource(std::u16string*) override {
    return std::make_unique<FlakySource>(bytes_, step_, dead_from_);
  }

 private:
  std::string bytes_;
  size_t step_;
  int64_t dead_from_;
};

TEST_F(BufferProcessorTest, ShortReadsNeverLoopAndLoseNothing) {
  std::u16string text;
  while (text.size() < 3000) text += u"\u0416\u0438\u0437\u043D\u044C \U0001F600 caf\u00E9\n";
  const std::string raw = Encoded(text, platform::kCodePageUtf8);
  const std::u16string path = Write("flaky.txt", raw);  // the size comes from here
  TTextTagHandler th(0x0409, 1252);
  for (size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{1000}}) {
    SCOPED_TRACE(step);
    FlakyProcessor p(holder_.get(), &th, path, raw, step, INT64_MAX);
    ASSERT_EQ(p.Run(), 1);
    ASSERT_FALSE(p.text.empty());
    p.text.pop_back();  // the space after the last chunk
    size_t d = 0;
    while (d < p.text.size() && d < text.size() && p.text[d] == text[d]) ++d;
    EXPECT_TRUE(p.text == text) << "sizes " << p.text.size() << " " << text.size() << " first difference at "
                                << d << " chunks " << p.chunks;
  }
  // Bytes stop coming halfway: the text ends there with a failure, once.
  FlakyProcessor q(holder_.get(), &th, path, raw, 4096, static_cast<int64_t>(raw.size() / 2));
  EXPECT_EQ(q.Run(), 0);
  EXPECT_LE(q.text.size(), text.size());
}

// A UTF-8 text without a byte-order mark that holds a few stray bytes is read
// as UTF-8, each stray byte one U+FFFD, also when the text starts with
// 7-bit bytes only; a text in an 8-bit page is still read in that page.
TEST_F(BufferProcessorTest, StrayBytesInUtf8AreReplacementsNotAnEightBitReading) {
  const std::u16string line =
      u"Die Stra\u00DFe f\u00FChrt zum gro\u00DFen Geb\u00E4ude, wo M\u00FCtter fr\u00F6hlich sind.\n";
  const std::string utf8_line = Encoded(line, platform::kCodePageUtf8);
  const char strays[] = {'\xFF', '\x80', '\xE4', '\xC3'};
  for (const size_t ascii_start : {size_t{0}, size_t{3000}}) {
    SCOPED_TRACE(ascii_start);
    std::string raw(ascii_start, 'a');
    std::u16string expected(ascii_start, u'a');
    if (ascii_start > 0) {
      raw.back() = '\n';
      expected.back() = u'\n';
    }
    for (int i = 0; i < 60; ++i) {
      if (i % 6 == 0) {
        raw += strays[(i / 6) % 4];
        expected += u'\uFFFD';
      }
      raw += utf8_line;
      expected += line;
    }
    const Read r = ReadText(Write("strays.txt", raw));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.changes.detected_format, 3);
    size_t d = 0;
    while (d < r.text.size() && d < expected.size() && r.text[d] == expected[d]) ++d;
    EXPECT_TRUE(r.text == expected) << "first difference at " << d << " of " << expected.size() << ": "
                                    << platform::ToUtf8(r.text.substr(d, 20));
  }
  std::u16string german;
  for (int i = 0; i < 60; ++i) german += line;
  const Read r = ReadText(Write("german1252.txt", Encoded(german, 1252)));
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.changes.detected_format, 2);
  EXPECT_TRUE(r.text == german);
}

// A clock that moves on by a paced yield's interval at every reading.
struct RushingClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now += rt::kPacedYieldInterval; }
};

int g_yields = 0;
void CountingYield(intptr_t) { ++g_yields; }

// A chunk is read, decoded and given its kinds in pieces, with a paced yield
// between them (a 2 MB chunk is too much work for one step), and the text
// comes out as it does in one piece.
TEST_F(BufferProcessorTest, AChunkIsReadAndPreparedInPiecesWithYieldsBetween) {
  std::string raw;
  const std::string unit = Encoded(u"caf\u00E9 \u65E5\u672C \U0001F600 word ", platform::kCodePageUtf8);
  while (raw.size() + unit.size() <= static_cast<size_t>(kChunkBytes)) raw += unit;
  const std::u16string path = Write("paced.txt", raw);
  const Read plain = ReadText(path);
  RushingClock clock;
  rt::SetYieldProcess(&CountingYield, 0);
  g_yields = 0;
  Read paced;
  {
    const platform::InstalledEnv installed(clock);
    paced = ReadText(path);
  }
  rt::SetYieldProcess(nullptr, 0);
  EXPECT_EQ(paced.result, 1);
  EXPECT_EQ(paced.chunks, 1);
  EXPECT_TRUE(paced.text == plain.text);
  EXPECT_EQ(paced.kinds, plain.kinds);
  EXPECT_EQ(paced.positions, plain.positions);
  // With every clock reading due to yield, the pieces of reading, decoding
  // and typing make more than one yield per 100 KB of the chunk (the steps
  // alone make about one per 120 KB).
  EXPECT_GE(g_yields, static_cast<int>(raw.size() / 100000));
}

// The word runs of a chunk's kinds (letters, ignoring the engine's own
// marks from 0x800 up).
std::vector<std::u16string> WordsByKinds(const std::u16string& text, const std::vector<uint16_t>& kinds) {
  std::vector<std::u16string> words;
  std::u16string w;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool letter = i < text.size() && kinds[i] < 0x800 && (kinds[i] & 0x100) != 0;
    if (letter) {
      w += text[i];
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// A supplementary letter whose lead unit is the last unit of a piece of the
// character kinds keeps the kinds it has anywhere else, and the words cut
// by the kinds are the words of the text.
TEST_F(BufferProcessorTest, APairAcrossPiecesOfTheKindsKeepsItsKinds) {
  const std::u16string word = u"ab\U00010428cd";  // a Deseret letter inside
  std::u16string text = word + u" ";              // far from any piece end
  std::vector<std::u16string> words = {word};
  std::vector<size_t> lead_at;
  for (size_t end = kChunkPieceBytes; end < 5 * kChunkPieceBytes; end += kChunkPieceBytes) {
    while (text.size() + 7 <= end - 3) {
      text += u"filler ";
      words.push_back(u"filler");
    }
    text.append(end - 3 - text.size(), u' ');
    lead_at.push_back(text.size() + 2);
    text += word + u" ";
    words.push_back(word);
  }
  text += u"end";
  words.push_back(u"end");
  for (const size_t at : lead_at)
    ASSERT_TRUE(text[at] >= 0xD800 && text[at] <= 0xDBFF && (at + 1) % kChunkPieceBytes == 0);
  const std::string raw = Encoded(text, platform::kCodePageUtf8);
  ASSERT_LT(raw.size(), static_cast<size_t>(kChunkBytes));
  const Read r = ReadText(Write("pairs.txt", raw));
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.chunks, 1);
  ASSERT_TRUE(r.text == text);
  EXPECT_EQ(WordsByKinds(r.text, r.kinds), words);
  const std::vector<uint16_t> kinds_of_word(r.kinds.begin(), r.kinds.begin() + word.size());
  for (const size_t at : lead_at)
    EXPECT_EQ(std::vector<uint16_t>(r.kinds.begin() + at - 2, r.kinds.begin() + at - 2 + word.size()),
              kinds_of_word)
        << "lead unit at " << at;
}

// Characters that are no punctuation, translated to '.' and '-' beside
// digits and letters: the passes for numbers and for punctuation inside
// words treat them as the same characters typed in the text.
TEST_F(BufferProcessorTest, PunctuationFromTranslatedTagsIsSeenByTheLaterPasses) {
  SetTagsTranslateWanted(1);
  TakeSettings();
  auto translation = [](char16_t from, char16_t to) {
    TTranslateTagRec t;
    t.long_form = std::u16string(1, from);
    t.short_form = to;
    t.short_C1 = platform::CharType(to);
    return t;
  };
  // Two click letters (U+01C3 and U+01C0) that a tag file turns into '.' and '-'.
  const char16_t kDot = 0x01C3, kDash = 0x01C0;
  ASSERT_FALSE(platform::CharType(kDot) & platform::C1_PUNCT);
  ASSERT_FALSE(platform::CharType(kDash) & platform::C1_PUNCT);
  const std::u16string typed = u"pi is 3.14 or 3,5.0 and co-op, re-do 2-3 x.y 1.a b-2 end.";
  std::u16string coded = typed;
  for (char16_t& c : coded) {
    if (c == u'.') c = kDot;
    if (c == u'-') c = kDash;
  }
  auto read = [&](const std::u16string& text, const std::string& name) {
    TTextTagHandler th(0x0409, 1252);
    th.ArrayOfTranslationTagfileTags = {translation(kDot, u'.'), translation(kDash, u'-')};
    CollectingProcessor p(holder_.get(), &th, Write(name, Encoded(text, platform::kCodePageUtf8)));
    EXPECT_EQ(p.Run(), 1);
    return std::make_pair(p.text, Render(p.kinds.data(), p.kinds.size()));
  };
  const auto from_tags = read(coded, "translated.txt");
  const auto as_typed = read(typed, "typed.txt");
  EXPECT_TRUE(from_tags.first == as_typed.first);
  EXPECT_EQ(from_tags.second, as_typed.second);
  // The passes did act on them: the number keeps its point.
  EXPECT_NE(as_typed.first.find(u"3.14"), std::u16string::npos);
}

// The processor whose kinds a yield looks at, and the yields that came while
// its kinds were partly made: the first character's made, the last one's
// not yet.
const TBufferProcessor* g_typing = nullptr;
int g_yields_while_typing = 0;
void YieldLookingAtTheKinds(intptr_t) {
  const TBufferProcessor* p = g_typing;
  const size_t n = static_cast<size_t>(p->ValidBufferCharacters);
  if (n > 0 && p->fwchar_kinds.size() == n + 2 && p->fwchar_kinds[0] != 0 && p->fwchar_kinds[n - 1] == 0)
    ++g_yields_while_typing;
}

// The kinds of a chunk are made a piece at a time, with a paced check
// between the pieces: with a clock for which every check is due, the host
// is called between every two pieces of a chunk's kinds.
TEST_F(BufferProcessorTest, TheKindsOfAChunkAreMadeInPiecesWithYieldsBetween) {
  std::u16string text;
  while (text.size() < 6 * kChunkPieceBytes + 1000) text += u"word caf\u00E9 or more ";
  text += u"end";
  const std::string raw = Encoded(text, platform::kCodePageUtf8);
  ASSERT_LT(raw.size(), static_cast<size_t>(kChunkBytes));
  const std::u16string path = Write("typed_in_pieces.txt", raw);
  RushingClock clock;
  TTextTagHandler th(0x0409, 1252);
  g_yields_while_typing = 0;
  rt::SetYieldProcess(&YieldLookingAtTheKinds, 0);
  {
    const platform::InstalledEnv installed(clock);
    CollectingProcessor p(holder_.get(), &th, path);
    g_typing = &p;
    EXPECT_EQ(p.Run(), 1);
    g_typing = nullptr;
    EXPECT_EQ(p.chunks, 1);
    EXPECT_TRUE(p.text.substr(0, text.size()) == text);
  }
  rt::SetYieldProcess(nullptr, 0);
  // Seven pieces, six checks between them.
  EXPECT_EQ(g_yields_while_typing, 6);
}

// Sentence stops with no letter after them fill a text of two chunks: every
// stop of the first chunk is left open by its end, and the places they hold
// are one stretch, so preparing the chunk takes no block larger than the
// chunk's own (a record per stop would take five times its characters), and
// the text is read whole.
class CountingProcessor : public TBufferProcessor {
 public:
  CountingProcessor(TBufferHolderLink* wh, TTextTagHandler* th, const std::u16string& name)
      : TBufferProcessor(wh, true, false, false, 2, nullptr, name, 0, 0, 0, th, nullptr, nullptr) {}
  bool ProcessAChunkOfFile(int, int, int) override {
    characters += ValidBufferCharacters;
    return true;
  }
  int64_t characters = 0;
};
TEST_F(BufferProcessorTest, AChunkOfStopsIsPreparedInTheChunksOwnMemory) {
  constexpr int64_t kChunk = int64_t{1} << 18;
  std::string raw;
  while (raw.size() < static_cast<size_t>(2 * kChunk)) raw += "?! ";
  const std::u16string path = Write("stops.txt", raw);
  TTextTagHandler th(0x0409, 1252);
  th.LoadCurrentTextMarkers();  // the defaults: marker 15 "auto"
  CountingProcessor p(holder_.get(), &th, path);
  p.ChunkBytes = kChunk;
  size_t largest = 0;
  {
    const cv_test::AllocationCap cap(size_t{1} << 40);
    ASSERT_EQ(p.SetupTheBuffer(), 1);
    ASSERT_EQ(p.ReadAndProcess(1), 1);
    largest = cap.Largest();
  }
  // Every character, and the blank the processor ends a text with.
  EXPECT_EQ(p.characters, static_cast<int64_t>(raw.size()) + 1);
  // The chunk's own largest block holds four bytes a character (and a few
  // more at its end); a record per stop would take sixteen a stop. The
  // stops hold the first chunk open up to the text's end (no letter
  // decides them), so it is read again up to the text's length.
  EXPECT_LE(largest, 4 * raw.size() + 4096);
}

// What a read leaves where the passes act at their edges: the kinds, the
// words (their cores), the markers counted and the section starts found.
struct EdgeRead {
  std::vector<uint16_t> kinds;
  std::vector<std::string> words;
  std::vector<int32_t> found;
  std::vector<int64_t> sections;
};

// A reader that keeps the section starts of every chunk as an index run
// takes them.
class SectionKeepingProcessor : public CollectingProcessor {
 public:
  using CollectingProcessor::CollectingProcessor;
  bool ProcessAChunkOfFile(int f, int c, int n) override {
    for (const TSectionStartHolder& h : BufferDetailsRec.SectionStarts) sections.push_back(h.byte_position);
    BufferDetailsRec.SectionStarts.clear();
    return CollectingProcessor::ProcessAChunkOfFile(f, c, n);
  }
  std::vector<int64_t> sections;
};

EdgeRead ReadAtTheEdges(const std::u16string& path, int64_t chunk_bytes,
                        const std::function<void(TTextTagHandler&)>& tags, bool section_starts) {
  TTextTagHandler th(0x0409, 1252);
  tags(th);
  TPlainBufferHolder holder;
  SectionKeepingProcessor p(&holder, &th, path);
  p.Retaining_Section_Starts = section_starts;
  p.ChunkBytes = chunk_bytes;
  p.collect_words = true;
  EXPECT_EQ(p.Run(), 1);
  EdgeRead r{p.kinds, {}, std::vector<int32_t>(p.markers_found, p.markers_found + 8), p.sections};
  for (const std::string& w : p.words)
    if (w.front() != '|') r.words.push_back(w.substr(0, w.find('|')));
  return r;
}

// The passes at the edges of what they find, each against what the text
// holds by hand, read whole and in chunks of 150 to 299 bytes: a wildcard
// marker exactly as long as the span is one (one character longer is not);
// a kept tag with no end before the text's end marks nothing (it does not
// take the rest of the text); a header whose lines end before its last one
// is cut whole when a chunk's only line ends are its own (the chunk never
// ends at one of them, which would leave the rest of the header to the next
// chunk, uncut); a section tag right where a chunk may end (no blank to end
// at) is one section start, found once, and so is each of two glued into a
// word that a chunk's end leaves whole (both past the chunk's end).
TEST_F(BufferProcessorTest, EdgesOfThePassesReadWholeAndInChunks) {
  const cv_test::ScopedTextSettings restore;
  auto words_of = [](std::u16string_view text) {
    std::vector<std::string> words;
    std::string w;
    for (const char16_t c : text) {
      if (c == u' ') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += static_cast<char>(c);
      }
    }
    if (!w.empty()) words.push_back(w);
    return words;
  };
  // Where `what` stands in `text`, each character in [from, from + length).
  auto spans_of = [](const std::u16string& text, std::u16string_view what) {
    std::vector<bool> in(text.size() + 1, false);
    for (size_t p = text.find(what); p != std::u16string::npos; p = text.find(what, p + 1))
      std::fill(in.begin() + static_cast<std::ptrdiff_t>(p),
                in.begin() + static_cast<std::ptrdiff_t>(p + what.size()), true);
    return in;
  };
  std::mt19937 gen(13);
  struct Case {
    const char* name;
    std::u16string text;
    int16_t span;
    std::function<void()> settings;
    std::function<void(TTextTagHandler&)> tags;
    bool section_starts;
    std::function<void(const EdgeRead&)> check;  // against the text by hand
  };
  std::vector<Case> cases;
  {
    // "[mark ab]" is nine characters, the span; "[mark abc]" ten.
    std::u16string text;
    int32_t marks = 0;
    while (text.size() < 1500) {
      const bool short_one = gen() % 2 == 0;
      marks += short_one;
      text += short_one ? u"[mark ab] one " : u"[mark abc] two ";
    }
    text += u"[mark ab]";
    ++marks;
    const std::vector<bool> in = spans_of(text, u"[mark ab]");
    cases.push_back({"a wildcard marker as long as the span", text, 9, [] {},
                     [](TTextTagHandler& th) { th.PrepareMarker(17, u"[mark *]", false); }, false,
                     [in, marks](const EdgeRead& r) {
                       EXPECT_EQ(r.found[17 - 14], marks);
                       for (size_t i = 0; i < r.kinds.size(); ++i)
                         ASSERT_EQ(r.kinds[i] >= kKindMarkerRest, in[i]) << "character " << i;
                     }});
  }
  {
    std::u16string text;
    while (text.size() < 1500) text += u"alpha <k n=1>beta gamma ";
    // No ">" after this one: within the span of the text's end.
    text += u"delta <k never ended epsilon zeta";
    const std::vector<bool> in = spans_of(text, u"<k n=1>");
    const std::vector<std::string> last = {"delta", "k", "never", "ended", "epsilon", "zeta"};
    cases.push_back({"a kept tag with no end", text, 40, [] { SetTagsWanted(1); },
                     [](TTextTagHandler& th) {
                       TStoredTagRec keep;
                       keep.tag = u"<k *>";
                       th.items.push_back(keep);
                       th.PrepareTags(0);
                     },
                     false,
                     [in, last](const EdgeRead& r) {
                       for (size_t i = 0; i < r.kinds.size(); ++i)
                         ASSERT_EQ(r.kinds[i] == kKindFirstKeepTag, in[i]) << "character " << i;
                       ASSERT_GE(r.words.size(), last.size());
                       EXPECT_EQ(std::vector<std::string>(r.words.end() - 6, r.words.end()), last);
                     }});
  }
  {
    // Line ends in the header only: the body is one line.
    const std::u16string header = u"<header>\r\nTitle of the text\r\nBy its author\r\n</header>";
    std::u16string body;
    while (body.size() < 1500) body += u" alpha beta gamma delta epsilon";
    const std::vector<std::string> words = words_of(body);
    cases.push_back({"a header with line ends", header + body, 500, [] { SetEndOfDocHeader(u"</header>"); },
                     [](TTextTagHandler&) {}, false,
                     [words, cut = header.size() - 1](const EdgeRead& r) {
                       // All of the header but its last character has no kind.
                       for (size_t i = 0; i < cut; ++i) ASSERT_EQ(r.kinds[i], 0) << "character " << i;
                       EXPECT_NE(r.kinds[cut], 0);
                       EXPECT_EQ(r.words, words);
                     }});
  }
  {
    // No blank: a chunk ends before a "<" or a "!" (never inside a tag);
    // or only before a word two section tags are glued into, so that both
    // lie past the chunk's end.
    std::u16string text;
    while (text.size() < 1500) {
      const uint32_t k = gen() % 3;
      text += k == 0 ? u"<section>alpha!beta!" : k == 1 ? u"gamma!" : u" al<section>pha<section>beta";
    }
    std::vector<int64_t> starts;
    for (size_t p = text.find(u"<section>"); p != std::u16string::npos; p = text.find(u"<section>", p + 1))
      starts.push_back(static_cast<int64_t>(p));
    cases.push_back({"section tags with no blank between", text, 500, [] {},
                     [](TTextTagHandler& th) {
                       TStoredTagRec section;
                       section.tag = u"<section>";
                       section.description = u"section";
                       th.items.push_back(section);
                       th.PrepareTags(0);
                     },
                     true, [starts](const EdgeRead& r) { EXPECT_EQ(r.sections, starts); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetAllDefaults();
    SetIgnoreTagsSpan(c.span);
    c.settings();
    const std::u16string path = Write("edges.txt", Encoded(c.text, platform::kCodePageUtf8));
    const EdgeRead whole = ReadAtTheEdges(path, kChunkBytes, c.tags, c.section_starts);
    c.check(whole);
    if (HasFailure()) return;
    for (int64_t bytes = 150; bytes < 300; ++bytes) {
      SCOPED_TRACE(bytes);
      const EdgeRead chunked = ReadAtTheEdges(path, bytes, c.tags, c.section_starts);
      c.check(chunked);
      ASSERT_EQ(chunked.kinds, whole.kinds);
      ASSERT_EQ(chunked.words, whole.words);
      ASSERT_EQ(chunked.found, whole.found);
      ASSERT_EQ(chunked.sections, whole.sections);
    }
  }
}

// Reads with the header cut at the end of header set in the store, and
// counts the texts whose header was cut.
// With `selecting`, the selection within texts keeps sections between
// "<body>" and "</body>" and cuts sections between "[cut]" and "[/cut]".
PreparedRead ReadCuttingHeader(const std::u16string& path, int64_t chunk_bytes, bool selecting = false) {
  TTextTagHandler th(0x0409, 1252);
  if (selecting) {
    th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
    th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
    th.ftext_select_within_contextsW[14] = TTextTagHandler::PlainContext(u"[cut]");
    th.ftext_select_within_contextsW[15] = TTextTagHandler::PlainContext(u"[/cut]");
    th.HandlingOnlyPartsOfText = true;
  }
  TPlainBufferHolder holder;
  holder.prep_settings = TextPrepSettingsFromStore();
  CollectingProcessor p(&holder, &th, path);
  p.ChunkBytes = chunk_bytes;
  p.collect_words = true;
  const int32_t cuts = GetTimesEndOfTextHeaderCut();
  EXPECT_EQ(p.Run(), 1);
  return PreparedRead{p.text, p.words, p.kinds, p.positions, {GetTimesEndOfTextHeaderCut() - cuts}};
}

// A header whose end lies chunks after the text's start: every chunk before
// its end is header, the chunk that holds the end cuts up to it, and the
// header is counted once, as in the text read whole. The end's alternatives
// are "<missing>;</HEAD>", found in any case; the texts hold the second
// alone, both (the first, further on, wins), the second within the first
// chunk, pieces of the end cut short, or no end at all. Random units joined
// by blanks, CRLF and nothing, in UTF-8, UTF-16 and code page 1252, each
// read in chunks of 10 sizes drawn from 150 to 399 bytes: the characters,
// kinds, byte positions, words and header counts equal the read whole's.
TEST_F(BufferProcessorTest, AHeaderEndingChunksOnIsCutAsInTheTextReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetEndOfDocHeader(u"<missing>;</HEAD>");
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const std::u16string units[] = {u"lorem ipsum",   u"\u00E9t\u00E9 Stra\u00DFe",
                                  u"</hea",         u"d >",
                                  u"<MISSIN",       u"Gamma.",
                                  u"\u00C4h dolor", u"<b>x</b>",
                                  u"12,5"};
  auto stretch = [&](size_t length, const std::u16string& joiner) {
    std::u16string out;
    while (out.size() < length) out += units[drawn.gen()() % std::size(units)] + joiner;
    return out;
  };
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 10);
  for (const std::u16string& joiner : joiners) {
    SCOPED_TRACE(platform::ToUtf8(joiner));
    const std::u16string texts[] = {
        stretch(4000, joiner) + u"</hEaD>" + stretch(1500, joiner),
        stretch(1500, joiner) + u"</head>" + stretch(2500, joiner) + u"<Missing>" + stretch(1000, joiner),
        stretch(40, joiner) + u"</HEAD>" + stretch(3000, joiner),
        stretch(3000, joiner),
    };
    for (size_t t = 0; t < std::size(texts); ++t) {
      SCOPED_TRACE(t);
      struct Form {
        const char* name;
        std::string bytes;
      };
      const Form forms[] = {
          {"header8.txt", Encoded(texts[t], platform::kCodePageUtf8)},
          {"header16.txt", "\xFF\xFE" + Encoded(texts[t], platform::kCodePageUtf16LE)},
          {"header1252.txt", Encoded(texts[t], 1252)},
      };
      for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::u16string path = Write(f.name, f.bytes);
        const PreparedRead whole = ReadCuttingHeader(path, kChunkBytes);
        ASSERT_EQ(whole.found, std::vector<int32_t>{t < 3 ? 1 : 0});
        for (const int64_t bytes : sizes) {
          SCOPED_TRACE(bytes);
          const PreparedRead chunked = ReadCuttingHeader(path, bytes);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
        }
      }
    }
  }
  // Where a chunk may end before any "/", chunks of 290 to 319 bytes end
  // inside the end's first characters too: the next chunk starts no later
  // than the end's start.
  std::u16string slashes;
  while (slashes.size() < 300) slashes += u"ab/";
  const std::u16string path =
      Write("header_slashes.txt", Encoded(slashes + u"</head>" + slashes + u"body", platform::kCodePageUtf8));
  const PreparedRead whole = ReadCuttingHeader(path, kChunkBytes);
  for (int64_t bytes = 290; bytes < 320; ++bytes) {
    SCOPED_TRACE(bytes);
    const PreparedRead chunked = ReadCuttingHeader(path, bytes);
    ASSERT_TRUE(chunked.text == whole.text && chunked.kinds == whole.kinds && chunked.words == whole.words)
        << FirstDifference(chunked, whole);
    ASSERT_EQ(chunked.found, whole.found);
  }
}

// With the selection within texts on, a header's end is looked for in the
// text as the selection leaves it, in the chunk and after it alike: an end
// only in a part the selection drops (before the first kept section, after
// the last, in a cut section) ends no header; one in a kept section further
// on ends it there. Random units joined by blanks, CRLF and nothing, in
// UTF-8, UTF-16 and code page 1252, each read in chunks of 8 sizes drawn
// from 150 to 399 bytes: characters, kinds, byte positions, words and
// header counts equal the read whole's.
TEST_F(BufferProcessorTest, AHeaderEndIsLookedForInTheTextAsTheSelectionLeavesIt) {
  const cv_test::ScopedTextSettings restore;
  SetEndOfDocHeader(u"</HEAD>");
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const std::u16string units[] = {u"lorem ipsum", u"\u00E9t\u00E9 Stra\u00DFe",
                                  u"</hea",       u"d >",
                                  u"Gamma.",      u"\u00C4h dolor",
                                  u"<b>x</b>",    u"12,5"};
  auto stretch = [&](size_t length, const std::u16string& joiner) {
    std::u16string out;
    while (out.size() < length) out += units[drawn.gen()() % std::size(units)] + joiner;
    return out;
  };
  const std::u16string joiners[] = {u" ", u"\r\n", u""};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  for (const std::u16string& joiner : joiners) {
    SCOPED_TRACE(platform::ToUtf8(joiner));
    auto s = [&](size_t length) { return stretch(length, joiner); };
    struct Text {
      std::u16string text;
      int32_t headers;  // cut as read whole
    };
    const Text texts[] = {
        {s(1500) + u"</head>" + s(1500) + u"<body>" + s(600) + u"</body>" + s(500), 0},
        {s(1500) + u"</head>" + s(1000) + u"<body>" + s(1500) + u"</HEAD>" + s(300) + u"</body>" + s(300), 1},
        {s(300) + u"<body>" + s(600) + u"</body>" + s(1500) + u"</head>" + s(800), 0},
        {u"<body>" + s(1200) + u"[cut]" + s(300) + u"</head>" + s(300) + u"[/cut]" + s(900) + u"</Head>" +
             s(300) + u"</body>",
         1},
    };
    for (size_t t = 0; t < std::size(texts); ++t) {
      SCOPED_TRACE(t);
      struct Form {
        const char* name;
        std::string bytes;
      };
      const Form forms[] = {
          {"selheader8.txt", Encoded(texts[t].text, platform::kCodePageUtf8)},
          {"selheader16.txt", "\xFF\xFE" + Encoded(texts[t].text, platform::kCodePageUtf16LE)},
          {"selheader1252.txt", Encoded(texts[t].text, 1252)},
      };
      for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::u16string path = Write(f.name, f.bytes);
        const PreparedRead whole = ReadCuttingHeader(path, kChunkBytes, true);
        ASSERT_EQ(whole.found, std::vector<int32_t>{texts[t].headers});
        for (const int64_t bytes : sizes) {
          SCOPED_TRACE(bytes);
          const PreparedRead chunked = ReadCuttingHeader(path, bytes, true);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
        }
      }
    }
  }
}

// Reads with the selection within texts cutting `line_cut` characters at
// each line's start (-1: up to the first letter, -2: up to a tab).
PreparedRead ReadCuttingLineStarts(const std::u16string& path, int64_t chunk_bytes, int32_t line_cut) {
  TTextTagHandler th(0x0409, 1252);
  th.HandlingOnlyPartsOfText = true;
  TPlainBufferHolder holder;
  holder.prep_settings = TextPrepSettingsFromStore();
  holder.prep_settings.line_start_cut = line_cut;
  CollectingProcessor p(&holder, &th, path);
  p.ChunkBytes = chunk_bytes;
  p.collect_words = true;
  EXPECT_EQ(p.Run(), 1);
  return PreparedRead{p.text, p.words, p.kinds, p.positions, {}};
}

// The cut of line starts over chunk ends: a line whose start lies in one
// chunk and whose cut reaches into the next, and a chunk starting inside a
// line, cut as in the text read whole. Lines of random units (numbers and
// marks before letters, tabs, long lines) ended by LF, CRLF or nothing,
// cutting 3 characters, up to the first letter and up to a tab (a line with
// no tab ends the cuts), in UTF-8, UTF-16 and code page 1252, each read in
// chunks of 10 sizes drawn from 150 to 399 bytes: the characters, kinds,
// byte positions and words equal the read whole's.
TEST_F(BufferProcessorTest, LineStartsCutOverChunksAsInTheTextReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 120) words += u"lorem ipsum \u00E9t\u00E9 ";
  const std::u16string units[] = {u"12. Alpha",   u"-- beta", u"\u00C4h dolor",
                                  u"7\tgamma",    u"x\ty",    u" (3) delta",
                                  u"Stra\u00DFe", words,      u"\t"};
  const std::u16string ends[] = {u"\n", u"\r\n", u" "};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 10);
  for (const int32_t line_cut : {3, -1, -2}) {
    SCOPED_TRACE(line_cut);
    for (const std::u16string& end : ends) {
      SCOPED_TRACE(platform::ToUtf8(end));
      // The first line is cut in every way (chunks before the first cut
      // line are tested below).
      std::u16string text = u"12. a\tb" + end;
      while (text.size() < 6000) {
        // Cutting up to tabs, only the last lines lack one.
        if (line_cut == -2 && text.size() < 5000) text += u"a\t";
        text += units[drawn.gen()() % std::size(units)] + end;
      }
      struct Form {
        const char* name;
        std::string bytes;
      };
      const Form forms[] = {
          {"lines8.txt", Encoded(text, platform::kCodePageUtf8)},
          {"lines16.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)},
          {"lines1252.txt", Encoded(text, 1252)},
      };
      for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::u16string path = Write(f.name, f.bytes);
        const PreparedRead whole = ReadCuttingLineStarts(path, kChunkBytes, line_cut);
        ASSERT_NE(whole.text, ReadCuttingLineStarts(path, kChunkBytes, 0).text);
        for (const int64_t bytes : sizes) {
          SCOPED_TRACE(bytes);
          const PreparedRead chunked = ReadCuttingLineStarts(path, bytes, line_cut);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
        }
      }
    }
  }
}

// A line whose cut the chunk's end leaves undecided (no letter yet, no tab
// yet, fewer characters than the count) decides how the text before it is
// read only as read whole: a tag from the line before that closes in it
// (the line too long to be cut, or cut), a text whose only line that might
// be cut is too long (nothing selected: the text goes whole), a line too
// long to be cut with no tab in it, which ends the cuts for the lines after
// it; a chunk of a line end alone, before such a line (the next chunk
// starts at a line's start). Each text in UTF-8 and UTF-16, read in every
// chunk size from 60 bytes to its length: characters, kinds, byte
// positions and words equal the read whole's.
TEST_F(BufferProcessorTest, ALineCutUndecidedAtAChunksEndAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  SetIgnoreTagsSpan(40);
  auto punctuation = [](size_t length) {
    const std::u16string cycle = u"!.;?#,& ";
    std::u16string s;
    while (s.size() < length) s += cycle[s.size() % cycle.size()];
    return s;
  };
  struct Case {
    const char* name;
    int32_t line_cut;
    std::u16string text;
  };
  const Case cases[] = {
      {"a tag closing in a line too long to be cut", -1, u"\r\ntr<\n>" + punctuation(101) + u"\nalpha"},
      {"a tag closing in a line cut", -1, u"\r\ntr<\n>" + punctuation(60) + u"\nalpha"},
      {"nothing selected", -1, u"tm\n" + punctuation(101)},
      {"nothing selected, a line from the chunk's start", -1, punctuation(101) + u"\n" + punctuation(101)},
      {"a line after a lone line end", -1, u"\n" + punctuation(100)},
      {"a long line with no tab", -2, std::u16string(400, u'7') + u"\r\n \tbeta\n \tgamma"},
      {"a long line with a tab", -2, std::u16string(400, u'7') + u"\t\r\n \tbeta\n \tgamma"},
      {"a line cut by a count", 3, u"alpha\n<b\n>" + punctuation(80) + u"\nbeta"},
  };
  for (const Case& c : cases) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (wide ? ", UTF-16" : ", UTF-8"));
      const std::string bytes = wide ? "\xFF\xFE" + Encoded(c.text, platform::kCodePageUtf16LE)
                                     : Encoded(c.text, platform::kCodePageUtf8);
      const std::u16string path = Write("undecided_line.txt", bytes);
      const PreparedRead whole = ReadCuttingLineStarts(path, kChunkBytes, c.line_cut);
      for (int64_t chunk = 60; chunk <= static_cast<int64_t>(bytes.size()); ++chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(SameAsReadWhole(ReadCuttingLineStarts(path, chunk, c.line_cut), whole));
      }
    }
  }
}

// Line starts cut alone, the first cut line many chunks into the text (or
// none): a chunk before it is read, as in the text read whole, where a text
// with no line cut is dropped whole. Lines that no cut touches (empty ones
// cutting 3 characters, ones starting with a letter cutting up to the first
// letter, ones starting with a tab cutting up to a tab), some longer than a
// chunk, then random lines as above, ended by LF, CRLF or nothing, in UTF-8,
// UTF-16 and code page 1252, each read in chunks of 8 sizes drawn from 150 to
// 399 bytes: characters, kinds, byte positions and words equal the read
// whole's.
TEST_F(BufferProcessorTest, AChunkBeforeTheFirstCutLineIsReadAsInTheTextReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::u16string words;
  while (words.size() < 500) words += u"lorem ipsum \u00E9t\u00E9 ";
  const std::u16string units[] = {u"12. Alpha", u"-- beta", u"\u00C4h dolor", u"7\tgamma",
                                  u"x\ty",      u"(3) d",   u"Stra\u00DFe",   words};
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 8);
  struct Uncut {
    int32_t line_cut;
    std::u16string line;  // a line no cut touches
  };
  const Uncut uncut[] = {{3, u""}, {-1, u"Alpha beta"}, {-1, words}, {-2, u"\tlorem"}, {-2, u"\t" + words}};
  for (const Uncut& u : uncut) {
    SCOPED_TRACE(u.line_cut);
    SCOPED_TRACE(platform::ToUtf8(u.line.substr(0, 12)));
    for (const std::u16string end : {u"\n", u"\r\n", u" "}) {
      // CR ends no line: a line of it alone is cut.
      if (u.line.empty() && end != u"\n") continue;
      SCOPED_TRACE(platform::ToUtf8(end));
      for (const bool cut_later : {true, false}) {
        SCOPED_TRACE(cut_later);
        std::u16string text;
        while (text.size() < 1500) text += u.line + end;
        if (cut_later)
          while (text.size() < 4000) {
            if (u.line_cut == -2) text += u"a\t";
            text += units[drawn.gen()() % std::size(units)] + end;
          }
        struct Form {
          const char* name;
          std::string bytes;
        };
        const Form forms[] = {
            {"uncut8.txt", Encoded(text, platform::kCodePageUtf8)},
            {"uncut16.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)},
            {"uncut1252.txt", Encoded(text, 1252)},
        };
        for (const Form& f : forms) {
          SCOPED_TRACE(f.name);
          const std::u16string path = Write(f.name, f.bytes);
          const PreparedRead whole = ReadCuttingLineStarts(path, kChunkBytes, u.line_cut);
          // Read only where some line is cut (with no line end, the first
          // line, uncut, is the text).
          const bool any_word = std::any_of(whole.text.begin(), whole.text.end(),
                                            [](char16_t c) { return c == u'l' || c == u'A'; });
          ASSERT_EQ(any_word, cut_later && end != u" ");
          for (const int64_t bytes : sizes) {
            SCOPED_TRACE(bytes);
            const PreparedRead chunked = ReadCuttingLineStarts(path, bytes, u.line_cut);
            ASSERT_TRUE(SameAsReadWhole(chunked, whole));
          }
        }
      }
    }
  }
}

// Punctuation glued to runs of letters, digits and ideographs longer than
// any chunk: a run with no break leaves a chunk's cut no place but its raw
// end, which falls anywhere in the run, also right before the punctuation
// or right after it. Runs of drawn lengths joined to '"', '\'', '-', '.',
// ',', '!' and an ideographic '!' (inside words, which the passes blank or
// join, and at a word's start or end), the units joined by blanks, CRLF and
// nothing, in UTF-8 and UTF-16, each read in chunks of 40 sizes drawn from
// 150 to 399 bytes: characters, kinds, byte positions and words equal the
// read whole's.
TEST_F(BufferProcessorTest, MidWordPunctuationAfterRunsLongerThanTheChunkAsReadWhole) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const std::u16string glues[] = {u"\"", u"'", u"-", u".", u",", u"!", u"\uFF01"};
  const std::u16string alphabets[] = {u"abcdefghij", u"0123456789", u"\u6F22\u5B57\u65E5\u672C"};
  auto run_of = [&](size_t alphabet, size_t length) {
    const std::u16string& a = alphabets[alphabet];
    std::u16string r;
    for (size_t i = 0; i < length; ++i) r += a[i % a.size()];
    return r;
  };
  auto run = [&](size_t length) { return run_of(drawn.gen()() % std::size(alphabets), length); };
  auto read = [&](const std::u16string& path, int64_t chunk_bytes, std::vector<size_t>* starts) {
    TTextTagHandler th(0x0409, 1252);
    TPlainBufferHolder holder;
    CollectingProcessor p(&holder, &th, path);
    p.ChunkBytes = chunk_bytes;
    p.collect_words = true;
    EXPECT_EQ(p.Run(), 1);
    if (starts) *starts = p.chunk_starts;
    return PreparedRead{p.text, p.words, p.kinds, p.positions, {}};
  };
  const std::vector<int64_t> sizes = drawn.Distinct(150, 400, 40);
  // Chunks that start right after a letter or digit on a character that a
  // pass judges by its left neighbour: the case looked for was met.
  int judged_starts = 0;
  for (const std::u16string joiner : {u" ", u"\r\n", u""}) {
    SCOPED_TRACE(platform::ToUtf8(joiner));
    // Each glue inside short words of each kind first, then drawn units.
    std::u16string text;
    for (const std::u16string& glue : glues)
      for (size_t a = 0; a < std::size(alphabets); ++a) text += run_of(a, 3) + glue + run_of(a, 3) + joiner;
    while (text.size() < 5000) {
      const std::u16string& glue = glues[drawn.gen()() % std::size(glues)];
      const size_t long_run = 150 + drawn.gen()() % 350, short_run = 1 + drawn.gen()() % 5;
      switch (drawn.gen()() % 4) {
        case 0:  // inside a word
        case 1:
          text += run(long_run) + glue + run(drawn.gen()() % 2 ? long_run : short_run);
          break;
        case 2:  // at its end
          text += run(long_run) + glue;
          break;
        default:  // at its start
          text += glue + run(long_run);
      }
      text += joiner;
    }
    struct Form {
      const char* name;
      std::string bytes;
    };
    const Form forms[] = {
        {"glued8.txt", Encoded(text, platform::kCodePageUtf8)},
        {"glued16.txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)},
    };
    for (const Form& f : forms) {
      SCOPED_TRACE(f.name);
      const std::u16string path = Write(f.name, f.bytes);
      const PreparedRead whole = read(path, kChunkBytes, nullptr);
      ASSERT_GE(whole.text.size(), text.size());  // and the space closing the last chunk
      // The passes did act: quotes blanked, numbers joined across points.
      ASSERT_NE(whole.text.substr(0, text.size()), text);
      ASSERT_NE(std::find(whole.kinds.begin(), whole.kinds.end(), platform::C1_DEFINED), whole.kinds.end());
      for (const int64_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        std::vector<size_t> starts;
        const PreparedRead chunked = read(path, bytes, &starts);
        ASSERT_TRUE(SameAsReadWhole(chunked, whole));
        for (const size_t s : starts) {
          if (s == 0 || s >= text.size()) continue;
          const bool after_word =
              (platform::CharType(text[s - 1]) & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
          if (after_word && std::any_of(std::begin(glues), std::end(glues),
                                        [&](const std::u16string& g) { return g[0] == text[s]; }))
            ++judged_starts;
        }
      }
    }
  }
  EXPECT_GT(judged_starts, 0);
}

// The same cut put on purpose: a text of a run, a glue and a run, each run
// as long as the chunk, read in chunks that end right before the glue and
// right after it, for every glue and run kind, in UTF-8 and UTF-16.
TEST_F(BufferProcessorTest, AChunkEndingRightAtMidWordPunctuationAsReadWhole) {
  const std::u16string glues[] = {u"\"", u"'", u"-", u".", u",", u"!", u"\uFF01"};
  const std::u16string runs[] = {std::u16string(200, u'x'), std::u16string(200, u'7'),
                                 std::u16string(200, u'\u6F22')};
  auto read = [&](const std::u16string& path, int64_t chunk_bytes) {
    TTextTagHandler th(0x0409, 1252);
    TPlainBufferHolder holder;
    CollectingProcessor p(&holder, &th, path);
    p.ChunkBytes = chunk_bytes;
    p.collect_words = true;
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(p.chunks > 1, chunk_bytes != kChunkBytes);
    return PreparedRead{p.text, p.words, p.kinds, p.positions, {}};
  };
  for (const std::u16string& glue : glues) {
    for (const std::u16string& run : runs) {
      const std::u16string text = run + glue + run + u" tail";
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(testing::Message() << platform::ToUtf8(glue) << platform::ToUtf8(run.substr(0, 1))
                                        << (wide ? " UTF-16" : " UTF-8"));
        const uint32_t cp = wide ? platform::kCodePageUtf16LE : platform::kCodePageUtf8;
        const std::string bom = wide ? "\xFF\xFE" : "";
        const std::u16string path = Write("glue.txt", bom + Encoded(text, cp));
        const PreparedRead whole = read(path, kChunkBytes);
        const int64_t before = static_cast<int64_t>((bom + Encoded(run, cp)).size());
        for (const int64_t bytes : {before, before + static_cast<int64_t>(Encoded(glue, cp).size())}) {
          SCOPED_TRACE(bytes);
          const PreparedRead chunked = read(path, bytes);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
        }
      }
    }
  }
}

// Words joined by punctuation alone ("word.word.…" and "word,word,…",
// longer than the cut's reach: no blank anywhere), in UTF-8 read in chunks
// of 150 bytes (each raw end falls right after the punctuation of a word)
// and of a few sizes around it: characters, kinds, byte positions and words
// equal the read whole's.
TEST_F(BufferProcessorTest, ChunksForcedToEndRightAfterAWordsPunctuationAsReadWhole) {
  for (const std::u16string unit : {u"word.", u"word,", u"Word."}) {
    std::u16string text;
    while (text.size() <= static_cast<size_t>(kChunkCutBackMax) + 50) text += unit;
    text += u" tail";
    const std::u16string path = Write("stops.txt", Encoded(text, platform::kCodePageUtf8));
    auto read = [&](int64_t chunk_bytes) {
      TTextTagHandler th(0x0409, 1252);
      TPlainBufferHolder holder;
      return ReadCollected(holder, th, path, chunk_bytes);
    };
    const PreparedRead whole = read(static_cast<int64_t>(text.size()) + 1);
    for (const int64_t bytes : {150, 149, 151, 153}) {
      SCOPED_TRACE(testing::Message() << platform::ToUtf8(unit) << " in chunks of " << bytes);
      ASSERT_TRUE(SameAsReadWhole(read(bytes), whole));
    }
  }
}

// A chunk keeping its length (no cut in the run it ends in) whose last
// character only the one after it decides, with no place within the cut's
// reach where the next chunk may start: separators ('.', ',', '#', ';',
// '>') and allowed characters ending in an allowed character that starts a
// word of letters, digits, ideographs or letters of two units (allowed at a
// word's start), and in a full stop before a capital (a sentence end). Each
// text is read in UTF-8 and UTF-16 in chunks whose raw end falls right
// before that character, right after it and one character later; the
// separators shorter than the reach (drawn lengths, over the whole chunk)
// and, after a word, longer: characters, kinds, words, byte positions and
// sentence ends found equal the read whole's.
TEST_F(BufferProcessorTest, AnUndecidedLastCharacterWithNoPlaceWithinReachAsReadWhole) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  auto read = [&](const std::u16string& path, int64_t chunk_bytes) {
    TTextTagHandler th(0x0409, 1252);
    th.PrepareMarker(15, u"", true);
    TPlainBufferHolder holder;
    // Allowed characters "'" and '-', also at a word's start and end.
    uint8_t* raw = reinterpret_cast<uint8_t*>(&holder.text_settings);
    raw[0] = 1;
    raw[1] = 1;
    raw[45] = 0;
    std::memset(raw + 50, 0, 20);
    std::memcpy(raw + 50, u"'", 2);
    return ReadCollected(holder, th, path, chunk_bytes);
  };
  // Separators and allowed characters, each allowed one between two
  // separators (so that the passes judge it alone); a separator last.
  auto separators = [](size_t length) {
    const std::u16string cycle = u"#,;>'.,#-;>.,";
    std::u16string s;
    while (s.size() + 1 < length) s += cycle[s.size() % cycle.size()];
    return s + u'#';
  };
  struct Case {
    const char* name;
    std::u16string last, word;
    bool stops;  // the separators may hold full stops
  };
  const Case cases[] = {
      {"an allowed character before letters", u"'", u"abc", true},
      {"a hyphen before digits", u"-", u"789", true},
      {"an allowed character before ideographs", u"'", u"\u6F22\u5B57", true},
      {"an allowed character before a pair", u"'", u"\U00010348\U00010349", true},
      {"a full stop before a capital", u".", u"Zeta", false},
  };
  const std::vector<int64_t> short_lengths = drawn.Distinct(150, 400, 2);
  for (const Case& c : cases) {
    for (const bool beyond_reach : {false, true}) {
      std::u16string run = separators(beyond_reach ? kChunkCutBackMax + 50 : short_lengths[c.stops ? 0 : 1]);
      if (!c.stops) std::replace(run.begin(), run.end(), u'.', u',');
      // Beyond the reach, a word before the separators: a place to cut, out of reach.
      const std::u16string head = (beyond_reach ? u"Start" : u"") + run;
      const std::u16string text = head + c.last + c.word + u" tail";
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (beyond_reach ? ", beyond the reach" : "")
                                        << (wide ? ", UTF-16" : ", UTF-8"));
        const uint32_t cp = wide ? platform::kCodePageUtf16LE : platform::kCodePageUtf8;
        const std::string bom = wide ? "\xFF\xFE" : "";
        const std::u16string path = Write("undecided.txt", bom + Encoded(text, cp));
        const PreparedRead whole = read(path, kChunkBytes);
        const int64_t before = static_cast<int64_t>((bom + Encoded(head, cp)).size());
        const int64_t after = before + static_cast<int64_t>(Encoded(c.last, cp).size());
        const size_t first =
            c.word[0] >= 0xD800 && c.word[0] <= 0xDBFF ? 2 : 1;  // the word's first character
        const int64_t later = after + static_cast<int64_t>(Encoded(c.word.substr(0, first), cp).size());
        for (const int64_t bytes : {before, after, later}) {
          SCOPED_TRACE(bytes);
          ASSERT_TRUE(SameAsReadWhole(read(path, bytes), whole));
        }
      }
    }
  }
}

// A chunk with no break within reach keeps its length unless a piece
// goes on across its end: a translated form cut short ("o d" after a run
// of digits), or one after punctuation that the form, translated, makes
// mid-word ("t]&szlig;": the ']' judged with the 'ß' as read whole, never
// with the '&' of the form cut short). Each text in UTF-8 and UTF-16, read
// in every chunk size from 60 bytes to its length: characters, kinds, byte
// positions and words equal the read whole's.
TEST_F(BufferProcessorTest, APieceAtTheEndOfAChunkWithNoBreakAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  SetTagsTranslateWanted(1);
  const std::u16string texts[] = {
      std::u16string(48, u'7') + u"o d",
      u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst]&szlig;",
      u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst]&szlig;xyz(c)n\"o d!" + std::u16string(30, u'q'),
  };
  for (const std::u16string& text : texts) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << platform::ToUtf8(text.substr(text.size() - 12)) << (wide ? ", UTF-16" : ", UTF-8"));
      const std::string bytes = wide ? "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)
                                     : Encoded(text, platform::kCodePageUtf8);
      const std::u16string path = Write("open_piece.txt", bytes);
      const PreparedRead whole = ReadWithEveryPiece(path, kChunkBytes);
      for (int64_t chunk = 60; chunk <= static_cast<int64_t>(bytes.size()); ++chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(SameAsReadWhole(ReadWithEveryPiece(path, chunk), whole));
      }
    }
  }
}

// Text markers chained over runs several chunks long, so that no place
// inside a run keeps every marker whole: two markers each overlapping the
// other ("ab" and "bca" over "abcabc..."), a wildcard marker whose end is
// the start of the next ("xx*xx" over "xxxx...", where each marker begins
// shows in the kinds), and markers each overlapping itself and the others
// ("aba", "bab" and "ba" over "abab...", where each search goes on past the
// marker it found: a carried marker's rest, and where its search goes on,
// decide the next chunk's marks). The runs are parted now and then by a blank,
// CRLF or nothing, between words, in UTF-8 and UTF-16. Read in chunks of
// 120 to 499 bytes (twelve sizes drawn, and sizes ending the first chunk
// around the first run's start), the characters, kinds, byte positions,
// markers found and words equal those of the text read whole, and no chunk
// is read longer than the chunk size: the chunk ends inside the markers,
// the next starting inside them.
TEST_F(BufferProcessorTest, MarkersChainedOverManyChunksKeepTheChunksSize) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::u16string>> markers;
    std::u16string unit;
  };
  const Case cases[] = {
      {"overlapping", {{15, u"ab"}, {16, u"bca"}}, u"abc"},
      {"wildcard", {{17, u"xx*xx"}}, u"x"},
      {"overlapping themselves", {{15, u"aba"}, {16, u"bab"}, {17, u"ba"}}, u"ab"},
  };
  const std::u16string partings[] = {u" ", u"\r\n", u""};
  for (const Case& c : cases) {
    for (const std::u16string& parting : partings) {
      std::mt19937 gen(static_cast<uint32_t>(parting.size() * 31 + c.unit.size()));
      const std::u16string lead = u"Alpha beta gamma. Delta epsilon zeta eta theta iota kappa lambda. ";
      std::u16string text = lead;
      for (int run = 0; run < 2; ++run) {
        // A run of 700 to 1,600 characters, parted once in a while.
        const size_t until = text.size() + 700 + gen() % 900;
        while (text.size() < until) text += gen() % 40 == 0 ? parting + c.unit : c.unit;
        text += u" Mu nu xi. Omicron pi rho sigma. ";
      }
      const std::string forms[] = {Encoded(text, platform::kCodePageUtf8),
                                   "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)};
      for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(testing::Message() << c.name << ", parting of " << parting.size() << ", form " << f);
        const std::u16string path = Write("chained_markers.txt", forms[f]);
        auto read = [&](int64_t chunk_bytes, int64_t* largest) {
          TTextTagHandler th(0x0409, 1252);
          for (const auto& [n, marker] : c.markers) th.PrepareMarker(n, marker, false);
          TPlainBufferHolder holder;
          CollectingProcessor p(&holder, &th, path);
          p.ChunkBytes = chunk_bytes;
          p.collect_words = true;
          EXPECT_EQ(p.Run(), 1);
          *largest = p.LargestChunkRead();
          return PreparedRead{p.text, p.words, p.kinds, p.positions,
                              std::vector<int32_t>(p.markers_found, p.markers_found + 8)};
        };
        int64_t largest = 0;
        const PreparedRead whole = read(static_cast<int64_t>(forms[f].size()) + 1, &largest);
        ASSERT_GT(whole.found[c.markers[0].first - 14], 100);
        std::vector<int64_t> chunks = drawn.Distinct(120, 500, 12);
        const auto run_at = static_cast<int64_t>(f == 0 ? lead.size() : 2 + 2 * lead.size());
        for (int64_t d = -3; d <= 3; ++d) chunks.push_back(run_at + d);
        for (const int64_t chunk : chunks) {
          SCOPED_TRACE(chunk);
          const PreparedRead chunked = read(chunk, &largest);
          ASSERT_TRUE(SameAsReadWhole(chunked, whole));
          ASSERT_LE(largest, chunk);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A differential sweep: texts that mix every piece kind at once, in several
// languages and encodings, read whole and in chunks of many sizes.

using cv_test::DrawMixedCase;
using cv_test::MixedBytes;
using cv_test::TMixedCase;

// Reads a drawn case's text with its settings (the store's set by the caller).
PreparedRead ReadMixed(const TMixedCase& c, const std::u16string& path, int64_t chunk_bytes) {
  TTextTagHandler th(c.lcid, c.code_page);
  cv_test::PrepareMixedTags(th, c);
  if (c.sentence_ends) th.PrepareMarker(15, u"", true);
  if (c.markers) {
    th.PrepareMarker(17, u"[mark *]", false);
    th.PrepareMarker(18, u"{#}", false);
  }
  if (c.starts) th.PrepareMarker(14, u"[Start]", false);
  TPlainBufferHolder holder;
  holder.prep_settings = TextPrepSettingsFromStore();
  holder.prep_settings.line_start_cut = c.line_cut;
  holder.text_settings.lang.language = static_cast<int32_t>(c.lcid);
  holder.text_settings.lang.code_page = static_cast<uint16_t>(c.code_page);
  if (c.allowed) cv_test::AllowApostrophe(&holder.text_settings);
  return ReadCollected(holder, th, path, chunk_bytes);
}

// Sets the store's text settings a drawn case reads with.
void SetMixedStore(const TMixedCase& c) {
  SetAllDefaults();
  SetConvertTextFileOptions(0);
  cv_test::StoreMixedTagSettings(c);
}

// Every piece kind at once, drawn: texts of about 1,200 to 3,700
// characters mixing tags (one across a line end), entities (cut anywhere,
// decoded in the HTML ones), excluded pairs, kept tags, multi-word units,
// sections of the selection within texts, sentence-start marks, translated
// forms, header ends, markers, stops before capitals and small letters,
// numbers with separators, punctuation inside words, allowed characters and
// long runs with no blank, joined by blanks, CRLF, LF or nothing; in
// English, German, Turkish, Russian, Chinese and Arabic, in UTF-8, UTF-16
// (both orders) and the language's code page; each with its own drawn set
// of those settings on and line starts cut or not. 200 texts (fixed seeds),
// each read whole and in chunks of 8 sizes drawn from 100 to 899 bytes:
// characters, kinds, byte positions, words (with the marks that end them)
// and markers found equal the read whole's.
TEST_F(BufferProcessorTest, EveryPieceKindAtOnceInDrawnTextsAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  int failures = 0;
  for (uint32_t seed = 1; seed <= 200 && failures < 5; ++seed) {
    std::mt19937 gen(seed);
    const TMixedCase c = DrawMixedCase(gen, 1200 + gen() % 2500);
    SetMixedStore(c);
    const std::string bytes = MixedBytes(c);
    const std::u16string path = Write("mixed.txt", bytes);
    const PreparedRead whole = ReadMixed(c, path, static_cast<int64_t>(bytes.size()) + 1);
    std::uniform_int_distribution<int64_t> any(100, 899);
    for (int s = 0; s < 8; ++s) {
      const int64_t chunk = any(gen);
      const ::testing::AssertionResult same = SameAsReadWhole(ReadMixed(c, path, chunk), whole);
      if (!same) {
        ADD_FAILURE() << "seed " << seed << ", chunks of " << chunk << ": " << c.Describe() << "\n"
                      << same.message();
        ++failures;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace cv
