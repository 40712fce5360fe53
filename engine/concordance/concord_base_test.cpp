/*
 * Checks how single concordance lines are laid out in bytes and read back. SaveConcordLine writes
 * a 224-byte base and a 240-byte extra record, then length-prefixed texts and counted arrays of
 * context words, tags and collocates. ReadConcordLine reads them back under a
 * TConcordLineReadContext. That context goes in with the list version, Unicode switch, code page
 * and file count, and comes back with flags such as has_tag_file_data, dud_filenames_found and
 * cv4data, so one context is carried across the lines of a list. Further tests cover refusal of
 * cut or damaged input, conversion of the 104-byte old layout, tag position helpers, word
 * positions around the hit, duplicate detection and the mean word rank of a line.
 */
#include "engine/concordance/concord_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/wordlists/wordlist_base.h"
#include "platform/stream.h"

namespace cv {
namespace {

// Reads little-endian values at absolute offsets of a byte vector.
struct Bytes {
  // The bytes are held by reference, so the vector must outlive the reader; values are copied with
  // memcpy in host order, which the offsets below read as little-endian.
  const std::vector<uint8_t>& b;
  template <typename T>
  T At(size_t off) const {
    T v{};
    // An offset running past the end records a test failure and yields a value-initialised T
    // instead of reading outside the vector.
    EXPECT_LE(off + sizeof(T), b.size());
    if (off + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + off, sizeof(T));
    return v;
  }
  // Takes units UTF-16 code units, two bytes each, from off; the caller keeps off + 2 * units
  // within the vector.
  std::u16string Str16(size_t off, size_t units) const {
    std::u16string s(units, u'\0');
    std::memcpy(s.data(), b.data() + off, units * 2);
    return s;
  }
};

// Arguments follow the record's field order: start, length, barrier, tag.
TSortInfoRec W(int16_t start, int16_t len, uint8_t barrier = 0, uint8_t tag = 0) {
  return TSortInfoRec{start, len, barrier, tag};
}

// Both colours are fixed non-zero values, so a test can tell a record ChangeColoursTo left alone
// from one it rewrote.
TTagPositionRec Tag(int16_t pos, int16_t len, int16_t number) {
  TTagPositionRec t{};
  t.tag_position = pos;
  t.used_length = len;
  t.tagnumber_1Based = number;
  t.tag_colours[0] = 0x112233;
  t.tag_colours[1] = 0x445566;
  return t;
}

// A line with every part filled.
TConcordEntryRec FullLine() {
  TConcordEntryRec r;
  r.conc_line = u"the quick <b>fox</b> jumps";
  r.tagfile_tag_context = u"<b>";
  TConcordEntryRecBase& b = r.base;
  b.byte_position = 1234;
  b.hit_characters = 3;
  b.word_num = 17;
  b.filenum_1_based_original = 2;
  b.sw_number = 1;
  b.concordance_line_mean_word_rank = 77;
  b.has_percent = 1;
  b.tag_context_sort_Ptrpos = 1;
  b.midpoint = 13;
  // Slots 0 to 10 get starts -10, -8, ... 10, one character each; slot 5 is the hit, rewritten on
  // the next line with length 3, barrier 1 and tag 2.
  for (int k = 0; k < 11; ++k) b.fixed_sort_positions[k] = W(static_cast<int16_t>(k * 2 - 10), 1, 0, 0);
  b.fixed_sort_positions[5] = W(0, 3, 1, 2);
  b.tag_context_distance_from_SW = 9;
  b.merge_num = 4;
  b.conc_line_chars = 26;
  b.percent_of_file = 12.5f;
  b.context_word_span = 52;
  b.tag_number_1_based = 3;
  b.textfile_date = 45000.5;
  b.extras.unit_numbers[0] = 8;
  b.extras.unit_lengths[3] = 99;
  r.other_context_words = {W(14, 5, 0, 0)};
  // Three tags make the writer use a negated count and a header; two left and one right collocate
  // give non-empty counted arrays.
  r.tag_positions_in_line.items = {Tag(10, 3, 1), Tag(16, 4, 1), Tag(2, 1, 7)};
  r.other_left_collocs = {W(-14, 2), W(-18, 3, 2)};
  r.other_right_collocs = {W(21, 5, 5)};
  return r;
}

// EXPECT rather than ASSERT lets a failed save still hand back whatever bytes were written; code
// page 1252 serves the 8-bit texts when unicode is false.
std::vector<uint8_t> Saved(TConcordEntryRec& r, bool unicode = true) {
  platform::MemoryStream s;
  EXPECT_TRUE(SaveConcordLine(s, r, unicode, 1252));
  return s.bytes();
}

TEST(ConcordLineStream, WrittenBytesFollowTheLayout) {
  TConcordEntryRec r = FullLine();
  const std::vector<uint8_t> v = Saved(r);
  Bytes b{v};
  EXPECT_EQ(b.At<int32_t>(0), 500);
  EXPECT_EQ(b.At<int32_t>(4), 1234);
  EXPECT_EQ(b.At<int32_t>(8), 3);
  EXPECT_EQ(b.At<int32_t>(16), 2);
  EXPECT_EQ(b.At<int32_t>(24), 77);
  EXPECT_EQ(b.At<uint8_t>(29), 1);
  EXPECT_EQ(b.At<uint8_t>(30), 2);  // extra-record number set on writing
  EXPECT_EQ(b.At<int16_t>(32), 13);
  // The eleven sort slots start at 34, six bytes each (int16 start, int16 length, barrier byte,
  // tag byte), so slot 5's length sits at 34 + 30 + 2 = 66 and its barrier at 68.
  EXPECT_EQ(b.At<int16_t>(34 + 5 * 6 + 2), 3);  // the hit's length
  EXPECT_EQ(b.At<uint8_t>(34 + 5 * 6 + 4), 1);
  EXPECT_EQ(b.At<int32_t>(100), 9);
  EXPECT_EQ(b.At<int32_t>(112), 4);
  EXPECT_EQ(b.At<float>(124), 12.5f);
  EXPECT_EQ(b.At<uint8_t>(128), 52);
  EXPECT_EQ(b.At<int32_t>(136), 3);
  EXPECT_EQ(b.At<double>(152), 45000.5);
  EXPECT_EQ(b.At<int32_t>(164), 8);
  EXPECT_EQ(b.At<int32_t>(216), 99);
  // With r.extra empty, the extra record is written as 240 zero bytes, from 224 up to 464.
  for (size_t i = 224; i < 464; ++i) ASSERT_EQ(v[i], 0) << i;  // the extra record
  size_t p = 464;
  // Each text is an int32 count of UTF-16 units followed by two bytes per unit: 26 units take 4 +
  // 52 bytes.
  ASSERT_EQ(b.At<int32_t>(p), 26);
  EXPECT_EQ(b.Str16(p + 4, 26), u"the quick <b>fox</b> jumps");
  p += 4 + 52;
  ASSERT_EQ(b.At<int32_t>(p), 3);
  EXPECT_EQ(b.Str16(p + 4, 3), u"<b>");
  p += 4 + 6;
  EXPECT_EQ(b.At<int32_t>(p), 1);  // context words
  EXPECT_EQ(b.At<int16_t>(p + 4), 14);
  p += 4 + 6;
  EXPECT_EQ(b.At<int32_t>(p), -3);     // three tags: negated count
  EXPECT_EQ(b.At<int32_t>(p + 4), 2);  // header version
  EXPECT_EQ(b.At<int32_t>(p + 8), 0);  // centre position as the line had it
  // After the negated count comes a 64-byte header, then 16-byte tag records; offset 2 of a record
  // holds its position and offset 12 its number, as the two checks below read them.
  p += 4 + 64;
  EXPECT_EQ(b.At<int16_t>(p + 16 + 2), 16);  // second tag's position
  EXPECT_EQ(b.At<int16_t>(p + 32 + 12), 7);  // third tag's number
  p += 48;
  // Left collocates: count 2 and six-byte records, so the second one's start (-18) is at p + 4 +
  // 6.
  EXPECT_EQ(b.At<int32_t>(p), 2);
  EXPECT_EQ(b.At<int16_t>(p + 4 + 6), -18);
  p += 4 + 12;
  EXPECT_EQ(b.At<int32_t>(p), 1);
  // Byte 4 of a collocate record is its barrier, 5 for the single right collocate.
  EXPECT_EQ(b.At<uint8_t>(p + 4 + 4), 5);
  p += 4 + 6;
  // The right collocates are the last part; nothing follows them.
  EXPECT_EQ(p, v.size());
}

TEST(ConcordLineStream, RoundTripKeepsEveryPart) {
  // Both the UTF-16 and the 8-bit form must round-trip; the texts here are plain ASCII, so code
  // page 1252 gives them back unchanged.
  for (bool unicode : {true, false}) {
    TConcordEntryRec r = FullLine();
    const std::vector<uint8_t> v = Saved(r, unicode);
    platform::MemoryStream s(v);
    TConcordEntryRec back;
    TConcordLineReadContext ctx;
    ctx.unicode = unicode;
    ctx.code_page = 1252;
    // A file count of 5 covers the line's file number 2, so no dud file name is reported.
    ctx.file_count = 5;
    ASSERT_TRUE(ReadConcordLine(s, back, ctx));
    EXPECT_EQ(s.Position(), static_cast<int64_t>(v.size()));
    // The whole base struct is compared byte for byte, padding included, so every field must come
    // back exactly.
    EXPECT_EQ(std::memcmp(&back.base, &r.base, sizeof(r.base)), 0);
    EXPECT_EQ(back.conc_line, r.conc_line);
    EXPECT_EQ(back.tagfile_tag_context, r.tagfile_tag_context);
    ASSERT_EQ(back.tag_positions_in_line.Count(), 3);
    EXPECT_EQ(std::memcmp(back.tag_positions_in_line.items.data(), r.tag_positions_in_line.items.data(), 48),
              0);
    EXPECT_EQ(back.tag_positions_in_line.extrainfo.version, 2);
    EXPECT_EQ(back.other_left_collocs.size(), 2u);
    EXPECT_EQ(back.other_right_collocs[0].barrier, 5);
    EXPECT_EQ(back.other_context_words[0].coll_length, 5);
    // An extra record of all zeros is read back as no extra object at all.
    EXPECT_FALSE(back.extra);
    EXPECT_TRUE(ctx.has_tag_file_data);
    EXPECT_FALSE(ctx.dud_filenames_found);
  }
}

TEST(ConcordLineStream, NoTagsIsOneZeroAndFileNumbersAreChecked) {
  TConcordEntryRec r = FullLine();
  r.tag_positions_in_line.items.clear();
  r.other_context_words.clear();
  r.other_right_collocs.clear();
  // With no tags, the tag array is written as a single int32 0 with no header; the emptied
  // context-word and right-collocate arrays become plain zero counts.
  const std::vector<uint8_t> v = Saved(r);
  // 464 + line + context + 3 counts of 0 + left (4 + 12).
  EXPECT_EQ(v.size(), 464u + (4 + 52) + (4 + 6) + 4 + 4 + (4 + 12) + 4);
  for (int32_t files : {1, 2}) {
    platform::MemoryStream s(v);
    TConcordEntryRec back;
    TConcordLineReadContext ctx;
    ctx.file_count = files;
    ASSERT_TRUE(ReadConcordLine(s, back, ctx));
    EXPECT_EQ(back.tag_positions_in_line.Count(), 0);
    EXPECT_FALSE(ctx.has_tag_file_data);
    // The line names file 2, so a file count of 1 flags a dud file name and 2 does not; the read
    // succeeds either way.
    EXPECT_EQ(ctx.dud_filenames_found, files < 2);
  }
}

TEST(ConcordLineStream, EveryTruncationAndDamageIsRefused) {
  TConcordEntryRec r = FullLine();
  const std::vector<uint8_t> v = Saved(r);
  // Every strictly shorter prefix, from zero bytes up to one byte short of the full line, must be
  // refused.
  for (size_t n = 0; n < v.size(); ++n) {
    platform::MemoryStream s(std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)));
    TConcordEntryRec back;
    TConcordLineReadContext ctx;
    EXPECT_FALSE(ReadConcordLine(s, back, ctx)) << n;
  }
  // Any byte made 0xFF, or any count made huge, reads without going past the end.
  for (size_t i = 0; i < v.size(); ++i) {
    std::vector<uint8_t> d = v;
    d[i] = 0xFF;
    platform::MemoryStream s(d);
    TConcordEntryRec back;
    TConcordLineReadContext ctx;
    (void)ReadConcordLine(s, back, ctx);
    // The result is not checked: a damaged value may read or fail, but the stream position must
    // never pass the end.
    EXPECT_LE(s.Position(), static_cast<int64_t>(d.size()));
  }
}

TEST(ConcordLineStream, ANonZeroExtraRecordIsKept) {
  TConcordEntryRec r = FullLine();
  r.extra = std::make_unique<TConcordEntryRecExtraBase>();
  r.extra->tag_sort_numbers_1Based[101] = 6;
  const std::vector<uint8_t> v = Saved(r);
  // The extra record starts at 224; entry 101 of its 16-bit tag sort numbers lies 4 + 202 bytes
  // in, 202 being 101 two-byte entries.
  EXPECT_EQ(Bytes{v}.At<int16_t>(224 + 4 + 202), 6);
  platform::MemoryStream s(v);
  TConcordEntryRec back;
  TConcordLineReadContext ctx;
  ASSERT_TRUE(ReadConcordLine(s, back, ctx));
  // Unlike the all-zero case, a record with a non-zero entry comes back as an extra object.
  ASSERT_TRUE(back.extra);
  EXPECT_EQ(back.extra->tag_sort_numbers_1Based[101], 6);
}

// An old line: the 104-byte layout written here from its byte map, then the
// two 8-bit texts, a 60-byte old extra record and three empty counts.
std::vector<uint8_t> OldLine(int32_t hit_chars, const std::string& text) {
  std::vector<uint8_t> b(104, 0);
  auto put32 = [&](size_t off, int32_t v) { std::memcpy(b.data() + off, &v, 4); };
  auto put16 = [&](size_t off, int16_t v) { std::memcpy(b.data() + off, &v, 2); };
  put32(0, hit_chars);
  put32(4, 5000);  // byte position
  put32(8, 321);   // word number
  put32(12, 0x55555555);
  put32(16, 1);  // file
  put32(20, 0);  // search word
  // A whole-number per cent in one byte; the reader is expected to turn it into percent_of_file
  // 40.0.
  b[24] = 40;    // per cent
  b[25] = 1;
  b[26] = 1;
  b[27] = 2;
  put16(28, 4);              // midpoint
  // The old layout's sort slots start at 36 rather than 34; only slot 5 (the hit) and slot 6 (R1)
  // are filled.
  put16(36 + 5 * 6, 0);      // hit start
  put16(36 + 5 * 6 + 2, 3);  // hit length
  put16(36 + 6 * 6, 4);      // R1 start
  put16(36 + 6 * 6 + 2, 4);  // R1 length
  b[102] = 0xAA;
  const int32_t n = static_cast<int32_t>(text.size());
  const uint8_t* pn = reinterpret_cast<const uint8_t*>(&n);
  // The line text: an int32 byte count followed by the 8-bit characters, with no terminator.
  b.insert(b.end(), pn, pn + 4);
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), 4, 0);      // empty tag context
  b.insert(b.end(), 60, 0x77);  // old extra record
  b.insert(b.end(), 12, 0);     // tags, left, right
  return b;
}

TEST(ConcordLineStream, OldLayoutLinesAreConvertedAndAskOnce) {
  std::vector<uint8_t> v = OldLine(12, "The cat sat");
  const std::vector<uint8_t> second = OldLine(3, "a dog ran");
  v.insert(v.end(), second.begin(), second.end());
  platform::MemoryStream s(v);
  TConcordLineReadContext ctx;
  // Version 21 selects the old layout; the context claims Unicode, but the callback answering
  // false makes the reader take the old texts as 8-bit.
  ctx.version = 21;
  ctx.unicode = true;
  ctx.file_count = 1;
  int asked = 0;
  ctx.ask_old_unicode = [&] {
    ++asked;
    return false;
  };
  TConcordEntryRec a;
  ASSERT_TRUE(ReadConcordLine(s, a, ctx));
  // After the first line the list is no longer empty, and the callback must not be asked again:
  // the answer kept in the context serves the second line.
  ctx.list_empty = false;
  TConcordEntryRec c;
  ASSERT_TRUE(ReadConcordLine(s, c, ctx));
  EXPECT_EQ(s.Position(), static_cast<int64_t>(v.size()));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ctx.cv4data);
  EXPECT_FALSE(ctx.unicode);
  EXPECT_EQ(a.base.hit_characters, 12);
  EXPECT_EQ(a.base.byte_position, 5000);
  EXPECT_EQ(a.base.word_num, 321);
  EXPECT_EQ(a.base.filenum_1_based_original, 1);
  EXPECT_EQ(a.base.percent_of_file, 40.0f);
  EXPECT_EQ(a.base.has_percent, 1);
  EXPECT_EQ(a.base.tag_context_sort_Ptrpos, 2);
  EXPECT_EQ(a.base.midpoint, 4);
  EXPECT_EQ(a.base.fixed_sort_positions[5].coll_length, 3);
  EXPECT_EQ(a.base.fixed_sort_positions[6].start_position, 4);
  EXPECT_EQ(a.base.conc_line_chars, 11);  // lists before 22 count the line's characters
  EXPECT_EQ(a.conc_line, u"The cat sat");
  EXPECT_EQ(c.conc_line, u"a dog ran");
  EXPECT_EQ(c.base.hit_characters, 3);
  // Cut anywhere, the old line is refused too.
  const std::vector<uint8_t> one = OldLine(12, "The cat sat");
  for (size_t n = 0; n < one.size(); ++n) {
    platform::MemoryStream t(std::vector<uint8_t>(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(n)));
    TConcordLineReadContext x;
    x.version = 21;
    TConcordEntryRec back;
    EXPECT_FALSE(ReadConcordLine(t, back, x)) << n;
  }
}

TEST(ConcordLineStream, OlderCurrentLayoutLineConsumesItsBase) {
  // Version 23, first int32 0: the 224 bytes are skipped and the base stays zero.
  TConcordEntryRec r = FullLine();
  r.tag_positions_in_line.items.clear();
  std::vector<uint8_t> v = Saved(r, false);
  std::memset(v.data(), 0, 4);
  v.erase(v.begin() + 224, v.begin() + 464);  // no extra record before 25
  platform::MemoryStream s(v);
  TConcordLineReadContext ctx;
  ctx.version = 23;
  ctx.unicode = false;
  TConcordEntryRec back;
  ASSERT_TRUE(ReadConcordLine(s, back, ctx));
  EXPECT_FALSE(ctx.cv4data);
  // With the first int32 zeroed the stored base is skipped, so the byte position 1234 written by
  // FullLine does not come back.
  EXPECT_EQ(back.base.byte_position, 0);
  EXPECT_EQ(back.conc_line, r.conc_line);
  EXPECT_EQ(s.Position(), static_cast<int64_t>(v.size()));
}

TEST(TagPositions, HeaderlessListsAndHelpers) {
  // Two records stored with a positive count and no header.
  TTagPositionsList l;
  // The centre is set at 16, where the second tag begins, before the read; the read is expected to
  // set search_word_started_with_Tag from it.
  l.extrainfo.centre_sw_position = 16;
  const TTagPositionRec recs[2] = {Tag(4, 3, 1), Tag(16, 3, 2)};
  // 32 bytes hold two 16-byte records with nothing before them.
  platform::MemoryStream s(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(recs),
                                                reinterpret_cast<const uint8_t*>(recs) + 32));
  ASSERT_TRUE(l.ReadFromStream(2, s));
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.extrainfo.search_word_started_with_Tag, 1);
  // 31 bytes are one short of two records: the read fails and leaves the list empty.
  platform::MemoryStream shortstream(std::vector<uint8_t>(31, 0));
  TTagPositionsList m;
  EXPECT_FALSE(m.ReadFromStream(2, shortstream));
  EXPECT_EQ(m.Count(), 0);

  TTagPositionRec t;
  // Index 5 is past the two records and gives tag number -1, while TagNumberAtIndex gives 0 for an
  // index past the end.
  GetTagPositionRec(l, 5, t);
  EXPECT_EQ(t.tagnumber_1Based, -1);
  EXPECT_EQ(TagNumberAtIndex(l, 1), 2);
  EXPECT_EQ(TagNumberAtIndex(l, 2), 0);
  TStoredTagRec tag;
  tag.tag = u"<a>";
  tag.foreground_colour = 1;
  tag.background_colour = 2;
  // A stored array of one tag changes only the records of tag number 1; the record of tag 2 keeps
  // the colour Tag gave it.
  l.ChangeColoursTo({tag});
  EXPECT_EQ(l.items[0].tag_colours[0], 1);
  EXPECT_EQ(l.items[0].tag_colours[1], 2);
  EXPECT_EQ(l.items[1].tag_colours[0], 0x112233);  // tag 2 has no stored colours
  l.SetToZeroLength(1);
  // An index past the end is ignored; only record 1 gets length 0.
  l.SetToZeroLength(9);
  EXPECT_EQ(l.items[1].used_length, 0);
}

TEST(LinePositions, PositionsExtentAndTagMatching) {
  TConcordEntryRec r;
  r.base.midpoint = 20;
  // The hit slot 5 starts at 0 and the others every 3 characters from -15 to 15, each two long;
  // with midpoint 20, slot 0 begins at character 5.
  for (int k = 0; k < 11; ++k) r.base.fixed_sort_positions[k] = W(static_cast<int16_t>((k - 5) * 3), 2);
  r.base.fixed_sort_positions[7].barrier = 2;  // after position 52
  r.other_left_collocs = {W(-18, 2), W(-21, 2)};
  r.other_right_collocs = {W(18, 2), W(21, 2), W(24, 2)};
  struct Case {
    int32_t pos;
    int16_t start;
    int16_t len;
  } cases[] = {{45, -15, 2}, {50, 0, 2},  {55, 15, 2}, {44, -18, 2}, {43, -21, 2}, {42, 0, 0},
               {56, 18, 2},  {58, 24, 2}, {59, 0, 0},  {101, 0, 0},  {0, 0, 0}};
  for (const Case& c : cases) {
    TSortInfoRec w;
    ContextWordPosition(r, c.pos, w);
    EXPECT_EQ(w.start_position, c.start) << c.pos;
    EXPECT_EQ(w.coll_length, c.len) << c.pos;
  }
  // With no barrier level, a wanted position that holds a word comes back unchanged (50 and 54 to
  // the right, 47 to the left); leftward from 0 the extent reaches 43, the farthest left
  // collocate.
  EXPECT_EQ(ContextExtent(true, 50, 0, r), 50);
  EXPECT_EQ(ContextExtent(true, 101, 0, r), 59);  // first position without a word
  EXPECT_EQ(ContextExtent(true, 101, 2, r), 52);  // the barrier after 52 stops there
  EXPECT_EQ(ContextExtent(true, 101, 3, r), 59);
  EXPECT_EQ(ContextExtent(true, 54, 0, r), 54);
  EXPECT_EQ(ContextExtent(false, 0, 0, r), 43);
  EXPECT_EQ(ContextExtent(false, 47, 0, r), 47);
  r.base.fixed_sort_positions[3].barrier = 1;  // after position 48
  // Barrier 1 on slot 3 (position 48) stops a leftward extent of level 1 at 49, the position on
  // the hit's side of it.
  EXPECT_EQ(ContextExtent(false, 0, 1, r), 49);

  // Tags ending where words 45 (index 5), 47 (11) and 51 (23) begin.
  r.tag_positions_in_line.items = {Tag(2, 3, 1), Tag(9, 2, 1), Tag(14, 1, 3), Tag(20, 3, 2)};
  MatchContextWordsToTags(r);
  const int16_t* n = r.tag_positions_in_line.extrainfo.tag_sort_numbers_1Based;
  const std::vector<int16_t> got(n, n + 11);
  // The entries are 1-based indexes into the tag list, not tag numbers: the fourth tag (number 2)
  // ends at 23, where slot 6 begins, so slot 6 gets 4; the tag ending at 15 meets no word start.
  EXPECT_EQ(got, (std::vector<int16_t>{1, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0}));
}

TEST(ConcordanceEntry, DuplicatesAndCharactersAroundTheMidpoint) {
  // Each line is all 'x' with a 'y' at change_at; 999 is past every length used, so it means no
  // change.
  auto line = [](int16_t midpoint, size_t len, size_t change_at) {
    TConcordEntryRec r;
    r.base.midpoint = midpoint;
    std::u16string text(len, u'x');
    if (change_at < len) text[change_at] = u'y';
    r.conc_line = text;
    return TConcordanceEntry::Create(nullptr, std::move(r));
  };
  struct Case {
    int16_t mid_a, mid_b;
    size_t len_a, len_b, change_at;
    bool dup;
  } cases[] = {
      {300, 300, 600, 600, 999, true},   // identical
      {300, 301, 600, 600, 999, false},  // midpoints differ
      {300, 300, 600, 600, 40, true},    // before the compared 500 (from 50)
      {300, 300, 600, 600, 60, false},   // inside them
      {300, 300, 600, 600, 560, true},   // after them
      {300, 300, 560, 600, 999, true},   // lengths differ, the compared stretch is equal
      {300, 300, 540, 540, 999, true},   // too short: whole lines equal
      {300, 300, 540, 541, 999, false},  // too short: whole lines differ
      {10, 10, 400, 400, 5, false},      // from 0
  };
  // Together the cases fix the compared stretch: 500 characters starting 250 before the midpoint
  // (from 50 for midpoint 300, clipped to 0 for midpoint 10). Whole lines are compared when one is
  // shorter than the stretch's end at 550, and a differing midpoint alone makes lines differ.
  for (const Case& c : cases) {
    auto a = line(c.mid_a, c.len_a, 999);
    auto b = line(c.mid_b, c.len_b, c.change_at);
    EXPECT_EQ(a->IsDuplicateOf(*b), c.dup) << c.len_a << " " << c.change_at;
  }
  TConcordEntryRec r;
  r.conc_line = u"0123456789abcdef";
  r.base.midpoint = 10;  // the hit "abc" is at 1-based 11
  auto e = TConcordanceEntry::Create(nullptr, std::move(r));
  // The start is 1-based midpoint minus half the width, 10 - 3 = 7, so six characters run from '6'
  // to 'b'; a width past the line's length gives the whole line and 0 gives an empty string.
  EXPECT_EQ(e->ConcordanceCharactersAroundMidpoint(6), u"6789ab");  // from 1-based 7
  EXPECT_EQ(e->ConcordanceCharactersAroundMidpoint(30), u"0123456789abcdef");
  EXPECT_EQ(e->ConcordanceCharactersAroundMidpoint(0), u"");
}

TEST(ConcordanceEntry, MeanWordRankAgainstAReferenceList) {
  rt::TCVBaseHolder holder;
  TCVWordList ref(&holder);
  const std::vector<std::u16string> words = {u"a",   u"cat", u"dog", u"ran", u"the", u"x1", u"x2",
                                             u"x3",  u"x4",  u"x5",  u"x6",  u"x7",  u"x8", u"x9",
                                             u"x10", u"x11", u"x12", u"x13", u"x14", u"x15"};
  for (const auto& w : words) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = 1;
    ref.Add(TWordlistEntry::Create(&ref, d));
  }
  // Ranks follow entry order as added; only four entries get non-zero ranks, while "the" and the x
  // words keep 0.
  ref.fRankOrders.assign(words.size(), 0);
  ref.fRankOrders[1] = 12;  // cat
  ref.fRankOrders[2] = 1;   // dog
  ref.fRankOrders[3] = 2;   // ran
  ref.fRankOrders[0] = 3;   // a
  // A word absent from the list counts as the list's size plus 1000, here 1020, so the first case
  // averages 12 and 1020 to 516.
  const int32_t missing = static_cast<int32_t>(words.size()) + 1000;
  struct Case {
    const char16_t* line;
    int32_t rank;
  } cases[] = {
      {u"The cat, sat", (12 + missing) / 2},  // "The" has a capital; sat is missing
      {u"dog ran", 2},                        // 1.5 rounds to 2
      {u"ran a", 2},                          // 2.5 rounds to the even 2
      {u"a a dog", 2},                        // 7/3
      {u"  \"dog\"  (ran) ", 2},              // stripped to letters
      {u"42 -- The", 0},                      // nothing counted
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(LineMeanWordRank(cases[i].line, &ref), cases[i].rank) << i;
  // With no reference list, a one-word line gives 1.
  EXPECT_EQ(LineMeanWordRank(u"dog", nullptr), 1);
}

}  // namespace
}  // namespace cv
