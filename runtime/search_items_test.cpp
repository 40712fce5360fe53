/*
 * Checks how typed entries split into search part, own context words and span, the paired tag
 * mark-up test, how a list fills its format records and hit counts, the stream form's round trip
 * and its refusal of damaged input, and loading entries from UTF-16 and UTF-8 files. Each test
 * builds its own lists. The damaged-stream test computes byte offsets from the stream layout in
 * search_items.h, so those offsets must follow any change to that layout.
 */
#include "runtime/search_items.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/stream.h"
#include "platform/utf.h"
#include "tests/support/test_env.h"

namespace rt {
namespace {

// One row: the typed entry, whether ParseSearchEntry should succeed, and the parts and spans it
// should give; the parts are compared only when it succeeds.
struct EntryCase {
  const char16_t* typed;
  bool ok;
  const char16_t* search;
  const char16_t* context;
  int left, right;
};

TEST(ParseSearchEntry, Table) {
  // "99L99R" shows the cap at 50. "3R4L" is no span because L must come first, so the whole text
  // stays context. " / " fails because both alternatives are empty, and "| river" fails because
  // the search part is empty.
  const EntryCase cases[] = {
      {u"house", true, u"house", u"", 5, 5},
      {u"  new york  ", true, u"new york", u"", 5, 5},
      {u"bank|river", true, u"bank", u"river", 5, 5},
      {u"bank | 3L4R river/money", true, u"bank", u"river/money", 3, 4},
      {u"bank | 7r money", true, u"bank", u"money", 5, 7},
      {u"bank | 2L money", true, u"bank", u"money", 2, 5},
      {u"bank | 99L99R money", true, u"bank", u"money", 50, 50},   // spans are capped
      {u"bank | 3R4L money", true, u"bank", u"3R4L money", 5, 5},  // L must come first: not a span
      {u"bank | L money", true, u"bank", u"L money", 5, 5},
      {u"a\\|b", true, u"a\\|b", u"", 5, 5},  // an escaped bar is part of the word
      {u"", false, u"", u"", 5, 5},
      {u"   ", false, u"", u"", 5, 5},
      {u" / ", false, u"", u"", 5, 5},
      {u"| river", false, u"", u"", 5, 5},
  };
  for (const EntryCase& c : cases) {
    TParsedSearchEntry e;
    const bool ok = ParseSearchEntry(c.typed, e);
    // &c - cases is the row index, printed so a failure names its row.
    EXPECT_EQ(ok, c.ok) << "case " << (&c - cases);
    // When either side fails the parts are not compared; a wrong success shows up only in the ok
    // check above.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(e.search, c.search) << "case " << (&c - cases);
    EXPECT_EQ(e.context, c.context) << "case " << (&c - cases);
    EXPECT_EQ(e.left, c.left) << "case " << (&c - cases);
    EXPECT_EQ(e.right, c.right) << "case " << (&c - cases);
  }
}

TEST(ContainsPairedTagMarkup, Table) {
  EXPECT_TRUE(ContainsPairedTagMarkup(u"<>", u"<b>house"));
  // An ender before its starter does not count; the starter must come first.
  EXPECT_FALSE(ContainsPairedTagMarkup(u"<>", u"a>b<c"));
  EXPECT_FALSE(ContainsPairedTagMarkup(u"<>", u"house"));
  EXPECT_TRUE(ContainsPairedTagMarkup(u"<>[]", u"[x]"));
  EXPECT_FALSE(ContainsPairedTagMarkup(u"", u"<b>"));
  EXPECT_TRUE(ContainsPairedTagMarkup(u"<[", u">]", u"a [x]"));
  // The 0 in the second slot of each string ends the pairs, so "[" and "]" are never read and "a
  // [x]" is no mark-up.
  EXPECT_FALSE(ContainsPairedTagMarkup(std::u16string(u"<\0[", 3), std::u16string(u">\0]", 3), u"a [x]"));
}

TEST(TBaseSearchItems, AddedSearchWordsFillsRecords) {
  TSearchWordItems items(0x0409);
  std::vector<int> added =
      items.AddedSearchWords(u"house\r\nnew york\n\ncolo?r/colour | 2L3R paint\nhouse\n<b>x</b>");
  EXPECT_EQ(added, (std::vector<int>{0, 1, 2, 3}));  // the second "house" is not added again
  ASSERT_EQ(items.Count(), 4);
  // "new york" has one word gap, so 1.
  EXPECT_EQ(items.GetSpacesInSW(1), 1);
  EXPECT_EQ(items.GetSWR(0).span_wanted, 0);
  const TSearch_word_format_rec r = items.GetSWR(2);
  EXPECT_EQ(r.alternatives, 2);
  // Item 0 has no own context and item 2 has, and span_wanted is 0 and 1 for them.
  EXPECT_EQ(r.span_wanted, 1);
  EXPECT_EQ(r.own_context_present, 1);
  EXPECT_EQ(r.own_context_left, 2);
  EXPECT_EQ(r.own_context_right, 3);
  EXPECT_EQ(items.OwnContextWords(2), u"paint");
  EXPECT_EQ(items.PlainWord(2), u"colo?r/colour");
  // "<b>x</b>" is matched against the default tag pairs "<>".
  EXPECT_EQ(items.GetSWR(3).paired_tag_markup, 1);
  EXPECT_EQ(items.TypeInIndexOf(u"new york"), 1);
  EXPECT_EQ(items.TypeInIndexOf(u"york"), -1);
  // By default the search parts are joined, so item 2 appears without its "| 2L3R paint".
  EXPECT_EQ(items.AllTypedSearchWordsAsOne(), u"house, new york, colo?r/colour, <b>x</b>");
  EXPECT_TRUE(items.AddedSearchWords(u"house").empty());
  // hits_wanted goes only into the new item; item 0 keeps 0.
  EXPECT_EQ(items.AddedSearchWords(u"barn", 25), std::vector<int>{4});
  EXPECT_EQ(items.GetSWR(4).hits_wanted, 25);
  EXPECT_EQ(items.GetSWR(0).hits_wanted, 0);

  items.LoadOwnContextItems(2);
  ASSERT_EQ(items.OwnContextItems().Count(), 1);
  EXPECT_EQ(items.OwnContextItems().TypedInWord(0), u"paint");

  items.SetProcess1SpecificNumber(1);
  EXPECT_EQ(items.SearchesPlannedCount(), 1);
  EXPECT_FALSE(items.ShouldProcess(0));
  items.SetProcess1SpecificNumber(-1);
  // Five items now that "barn" has been added.
  EXPECT_EQ(items.SearchesPlannedCount(), 5);
}

TEST(TBaseSearchItems, HitsPerItem) {
  TExclusionWordItems items;
  items.AddedSearchWords(u"a\nb\nc");
  // Two values set items 0 and 1 only; item 2 keeps 0 until AddHits makes it 3.
  items.SetHits({4, 5});
  items.AddHits(2, 3);
  EXPECT_EQ(items.GetHitsFound(0), 4);
  EXPECT_EQ(items.GetHitsFound(1), 5);
  EXPECT_EQ(items.GetHitsFound(2), 3);
  // Index 3 is out of range and reads as 0.
  EXPECT_EQ(items.GetHitsFound(3), 0);
  items.ClearHits();
  EXPECT_EQ(items.GetHitsFound(1), 0);
}

// The EXPECT reports a failed save but still returns whatever bytes were written.
std::vector<uint8_t> Saved(const TBaseSearchItems& items) {
  platform::MemoryStream s;
  EXPECT_TRUE(items.SaveToStream(s));
  return s.bytes();
}

TEST(TBaseSearchItems, StreamRoundTrip) {
  TContextWordItems items(0x0407);
  items.SetCaseSensitive(true);
  items.SetRequiredOffset(-3);
  items.SetExactPosition(true);
  items.SetAllWordsRequired(true);
  items.AddedSearchWords(u"Haus\nneu* | 1L1R Straße\n\\*star");
  items.SetHits({7, 0, 2});
  const std::vector<uint8_t> bytes = Saved(items);

  TContextWordItems back;
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in));
  EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(back.LCID(), 0x0407u);
  EXPECT_TRUE(back.CaseSensitive());
  EXPECT_EQ(back.RequiredOffset(), -3);
  EXPECT_TRUE(back.ExactPosition());
  EXPECT_TRUE(back.AllWordsRequired());
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.TypedInWord(i), items.TypedInWord(i));
    EXPECT_EQ(back.OwnContextWords(i), items.OwnContextWords(i));
    EXPECT_EQ(back.GetHitsFound(i), items.GetHitsFound(i));
    // The string slots are 0 on both sides, so whole records, hit counts included, must be equal.
    EXPECT_EQ(0, std::memcmp(back.GetPtr(i), items.GetPtr(i), sizeof(TSearch_word_format_rec)));
  }
  EXPECT_EQ(back.TypeInIndexOf(u"\\*star"), 2);
  // The patterns work again after reading.
  EXPECT_TRUE(WordMatchesPattern(u"neuer", *back.Pattern(1)));
  // Case sensitivity survives the read, so "Neuer" does not match "neu*".
  EXPECT_FALSE(WordMatchesPattern(u"Neuer", *back.Pattern(1)));
  EXPECT_EQ(Saved(back), bytes);
}

TEST(TBaseSearchItems, DamagedStreamGivesFalseAndChangesNothing) {
  TSearchWordItems items;
  items.AddedSearchWords(u"alpha\nbeta gamma | delta");
  const std::vector<uint8_t> good = Saved(items);

  TSearchWordItems target;
  // Its saved bytes are compared after every failed read.
  target.AddedSearchWords(u"keep me");
  const std::vector<uint8_t> before = Saved(target);

  // Every truncation fails.
  for (size_t len = 0; len < good.size(); ++len) {
    platform::MemoryStream s(std::vector<uint8_t>(good.begin(), good.begin() + len));
    EXPECT_FALSE(target.ReadFromStream(s)) << "length " << len;
  }
  // A wrong magic, a wrong list kind, a huge item count, a huge string length.
  auto patched = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // Header fields before the item count: 4+4+1+4+1+4+4+1+1 = 24.
  const size_t count_at = 4 + 4 + 1 + 4 + 1 + 4 + 4 + 1 + 1;
  // 24 + 4 (count) + 116 (first record) = 144, the length of the first item's typed text.
  const size_t first_string_at = count_at + 4 + sizeof(TSearch_word_format_rec);
  std::vector<std::vector<uint8_t>> bad = {patched(0, 0x12345678), patched(count_at, 0x7FFFFFFF),
                                           patched(count_at, -1), patched(first_string_at, 0x7FFFFFF0),
                                           patched(first_string_at, 0)};  // an empty search word
  std::vector<uint8_t> kind = good;
  // Byte 8 is the list kind; a search-words list must refuse an exclusion-words stream.
  kind[8] = TBaseSearchItems::kExclusionWords;
  bad.push_back(kind);
  for (const auto& b : bad) {
    platform::MemoryStream s(b);
    EXPECT_FALSE(target.ReadFromStream(s));
  }
  EXPECT_EQ(Saved(target), before);
}

TEST(TBaseSearchItems, LoadFromFileReadsUtf16AndUtf8) {
  const cv_test::TempFolder folder("search_items");
  const std::string file = folder.File("words.txt");
  const char* path = file.c_str();
  const std::u16string text = u"déjà vu\r\nnaïve*\r\n";
  {
    auto f = platform::FileStream::Open(path, platform::FileStream::Mode::Create);
    ASSERT_TRUE(f);
    // FF FE marks little-endian UTF-16.
    const uint8_t bom[2] = {0xFF, 0xFE};
    f->WriteExact(bom, 2);
    f->WriteExact(text.data(), text.size() * 2);
  }
  TSearchWordItems items;
  items.AddedSearchWords(u"old");
  // Option 0 replaces "old", leaving only the two file entries.
  ASSERT_TRUE(items.LoadFromFile(platform::FromUtf8(path), 0));
  EXPECT_EQ(items.TypedInWordsAsStringlist(), (std::vector<std::u16string>{u"déjà vu", u"naïve*"}));
  {
    auto f = platform::FileStream::Open(path, platform::FileStream::Mode::Create);
    // With no byte-order mark the file is read as UTF-8.
    const std::string utf8 = platform::ToUtf8(u"café\n");
    f->WriteExact(utf8.data(), utf8.size());
  }
  ASSERT_TRUE(items.LoadFromFile(platform::FromUtf8(path), 1));
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(items.TypedInWord(2), u"café");
  std::remove(path);
  // The file is gone, so the load fails and the list keeps its 3 items.
  EXPECT_FALSE(items.LoadFromFile(platform::FromUtf8(path), 0));
  EXPECT_EQ(items.Count(), 3);
}

}  // namespace
}  // namespace rt
