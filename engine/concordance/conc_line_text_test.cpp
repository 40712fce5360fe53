#include "engine/concordance/conc_line_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace cv {
namespace {

// Every reading of a line text against the same reading of a UTF-16 string
// holding the same characters.
void CheckAgainst(const std::u16string& ref, const std::string& what) {
  SCOPED_TRACE(what);
  const TConcLineText t(ref);
  char16_t high = 0;
  for (char16_t c : ref) high = std::max(high, c);
  EXPECT_EQ(t.wide(), high >= 256);
  ASSERT_EQ(t.size(), ref.size());
  EXPECT_EQ(t.empty(), ref.empty());
  EXPECT_EQ(t.str(), ref);
  EXPECT_TRUE(t == ref);
  for (size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(t[i], ref[i]) << i;
  for (size_t pos = 0; pos <= ref.size(); ++pos)
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}, ref.size(), TConcLineText::npos})
      EXPECT_EQ(t.substr(pos, n), ref.substr(pos, n)) << pos << " " << n;
  EXPECT_THROW((void)t.substr(ref.size() + 1), std::out_of_range);
  for (char16_t c : {u'a', u'<', u'>', u' ', char16_t{0xFF}, char16_t{0x100}, char16_t{0x3B1}})
    for (size_t from :
         {size_t{0}, size_t{1}, ref.size() / 2, ref.size(), ref.size() + 2, TConcLineText::npos}) {
      EXPECT_EQ(t.find(c, from), ref.find(c, from)) << int(c) << " " << from;
      EXPECT_EQ(t.rfind(c, from), ref.rfind(c, from)) << int(c) << " " << from;
    }
  for (const std::u16string& s : {std::u16string(), std::u16string(u"a "), std::u16string(u"\u00FF\u0100")})
    for (size_t from : {size_t{0}, size_t{2}, ref.size(), ref.size() + 1})
      EXPECT_EQ(t.find(s, from), ref.find(s, from)) << from;
  // Copies, moves and whole assignment.
  TConcLineText copy = t;
  EXPECT_TRUE(copy == t);
  TConcLineText moved = std::move(copy);
  EXPECT_TRUE(moved == ref);
  moved = u"other";
  EXPECT_TRUE(moved == u"other");
  EXPECT_TRUE(t == ref);
}

TEST(ConcLineText, ReadsAsTheUtf16StringItHolds) {
  const std::vector<std::pair<const char*, std::u16string>> cases = {
      {"empty", u""},
      {"plain", u"And the LORD said unto Moses  "},
      {"Latin-1 up to 255", u"caf\u00E9 \u00FF na\u00EFve  "},
      {"one character of 256 makes it wide", u"abc\u0100def"},
      {"Greek", u"\u03B1\u03B2\u03B3 abc  "},
      {"tags and a NUL inside", std::u16string(u"<b>x</b>\0y", 10)},
  };
  for (const auto& [what, text] : cases) CheckAgainst(text, what);
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    std::u16string s;
    const size_t n = rng() % 40;
    const char16_t pool[] = {u'a', u'b', u' ', u'<', u'>', 0xE9, 0xFF, 0x100, 0x3B1, 0};
    const size_t pool_size = round % 2 ? std::size(pool) : 7;  // half the rounds narrow
    for (size_t i = 0; i < n; ++i) s.push_back(pool[rng() % pool_size]);
    CheckAgainst(s, "random " + std::to_string(round));
    if (HasFailure()) break;
  }
}

TEST(ConcLineText, ComparesAcrossWidthsByCharacters) {
  const TConcLineText narrow(u"abc"), wide(u"ab\u0100"), longer(u"abcd"), same(std::u16string(u"abc"));
  EXPECT_TRUE(narrow == same);
  EXPECT_FALSE(narrow == wide);
  EXPECT_FALSE(narrow == longer);
  const std::u16string a = u"abc", b = u"ab\u0100", c = u"abcd";
  EXPECT_EQ(narrow.compare(0, 3, wide, 0, 3) < 0, a.compare(0, 3, b, 0, 3) < 0);
  EXPECT_EQ(narrow.compare(0, 3, longer, 0, 4), a.compare(0, 3, c, 0, 4));
  EXPECT_EQ(longer.compare(1, 2, narrow, 1, 2), c.compare(1, 2, a, 1, 2));
  EXPECT_EQ(wide.compare(0, 3, narrow, 0, 3) > 0, b.compare(0, 3, a, 0, 3) > 0);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Lines cut from overlapping stretches of one text, as a search captures
// them: every line reads back exactly as given (with its closing blanks),
// whatever it shares; lines of a text in order share what they overlap, so
// far fewer characters are written than the lines hold; and lines that go
// back, change buffer, change width, or were cleaned differently from their
// neighbour (a blank dropped) are written whole and still read right.
TEST(ConcLineStore, EveryLineReadsAsGivenAndOverlapsAreShared) {
  std::mt19937 rng(99);
  std::u16string text;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = rng() % 30;
    text.push_back(r < 5 ? u' ' : r == 5 ? char16_t{0x3B1} : static_cast<char16_t>(u'a' + r % 26));
  }
  struct Kept {
    TConcLineText line;
    std::u16string want;
  };
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    auto store = std::make_unique<TConcLineStore>();
    std::vector<Kept> kept;
    uint64_t chars = 0;
    int64_t start = 0;
    uint64_t buffer = 1;
    for (int i = 0; i < 400; ++i) {
      // mode 0: in order; 1: now and then backwards; 2: now and then another
      // buffer; 3: the cleaning now and then dropped a character.
      start += 1 + static_cast<int64_t>(rng() % 300);
      if (mode == 1 && rng() % 5 == 0) start = std::max<int64_t>(0, start - 500);
      if (mode == 2 && rng() % 5 == 0) ++buffer;
      // Lines as long as the characters saved, some cut short by a text's end.
      const size_t len = rng() % 4 == 0 ? 200 + rng() % 800 : 1000;
      if (static_cast<size_t>(start) + len > text.size()) start = 0;
      std::u16string line = text.substr(static_cast<size_t>(start), len);
      if (mode == 3 && rng() % 3 == 0) line.erase(rng() % line.size(), 1);
      const uint8_t pad = static_cast<uint8_t>(rng() % 3);
      kept.push_back(
          {store->Add(buffer, start, line.data(), line.size(), pad), line + std::u16string(pad, u' ')});
      store->Keep();
      chars += line.size();
    }
    if (mode == 0) {
      EXPECT_LT(store->CharactersWritten() * 2, chars);
    }
    EXPECT_LE(store->CharactersWritten(), chars);
    // The lines outlive the store; a copy outlives its line.
    store.reset();
    const TConcLineText copy = kept.front().line;
    kept.front().line = u"replaced";
    EXPECT_EQ(copy.str(), kept.front().want);
    EXPECT_EQ(kept.front().line.str(), u"replaced");
    kept.front().want = u"replaced";
    for (size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(kept[i].line.str(), kept[i].want) << i;
      ASSERT_EQ(kept[i].line.size(), kept[i].want.size());
      ASSERT_TRUE(kept[i].line == kept[i].want);
      const size_t from = kept[i].want.size() / 3;
      ASSERT_EQ(kept[i].line.substr(from, 40), kept[i].want.substr(from, 40));
    }
  }
}

// Lines a search drops are never kept: the next line takes back what they
// wrote, so the store ends as though they had never come, and the lines kept
// read right.
TEST(ConcLineStore, DroppedLinesLeaveNothing) {
  std::mt19937 rng(5);
  std::u16string text;
  for (int i = 0; i < 30000; ++i)
    text.push_back(rng() % 6 == 0 ? u' ' : static_cast<char16_t>(u'a' + rng() % 26));
  TConcLineStore with_dropped, kept_only;
  std::vector<std::pair<TConcLineText, std::u16string>> kept;
  int64_t start = 0;
  for (int i = 0; i < 300; ++i) {
    start += 1 + static_cast<int64_t>(rng() % 400);
    if (static_cast<size_t>(start) + 1000 > text.size()) start = 0;
    // Now and then a wide line, dropped or kept.
    std::u16string line = text.substr(static_cast<size_t>(start), 1000);
    if (rng() % 10 == 0) line[rng() % line.size()] = u'\u0416';
    const bool keep = rng() % 2 == 0 || i == 299;
    TConcLineText t = with_dropped.Add(1, start, line.data(), line.size(), 2);
    if (!keep) continue;  // t goes before the next line comes
    with_dropped.Keep();
    kept_only.Add(1, start, line.data(), line.size(), 2);
    kept_only.Keep();
    kept.emplace_back(std::move(t), line + u"  ");
  }
  EXPECT_EQ(with_dropped.CharactersWritten(), kept_only.CharactersWritten());
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i].first.str(), kept[i].second) << i;
}

// A text with one line keeps no more than that line's characters once its
// search is over; a long run's blocks grow to hold many lines each.
TEST(ConcLineStore, BlocksHoldNoMoreThanTheirLinesOnceTheStoreGoes) {
  const std::u16string line(1000, u'x'), wide_line = u"\u0416" + std::u16string(999, u'y');
  TConcLineText one, two;
  {
    TConcLineStore store;
    one = store.Add(1, 0, line.data(), line.size(), 2);
    store.Keep();
    two = store.Add(1, 5000, wide_line.data(), wide_line.size(), 2);
    store.Keep();
    EXPECT_GT(one.BlockCharacters(), line.size());
  }
  EXPECT_EQ(one.BlockCharacters(), line.size());
  EXPECT_EQ(two.BlockCharacters(), wide_line.size());
  EXPECT_EQ(one.str(), line + u"  ");
  EXPECT_EQ(two.str(), wide_line + u"  ");
  TConcLineStore store;
  std::vector<TConcLineText> many;
  for (int i = 0; i < 3000; ++i) {
    many.push_back(store.Add(1, i * 2000, line.data(), line.size(), 2));
    store.Keep();
  }
  EXPECT_EQ(many.back().BlockCharacters(), size_t{1} << 20);
  for (const TConcLineText& t : many) ASSERT_EQ(t.str(), line + u"  ");
}

}  // namespace
}  // namespace cv
