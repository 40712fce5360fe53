/*
 * Unit tests of T1LongintList. The first test drives one list through edits, lookups and a sort,
 * checking the result after each step. The second saves two lists into one memory stream and loads
 * them back in order. It then loads truncated and malformed streams and checks that each failed
 * load leaves the list as it was.
 */
#include "runtime/longint_list.h"

#include <gtest/gtest.h>

namespace {

TEST(T1LongintList, EditsAndLooksUp) {
  rt::T1LongintList l;
  EXPECT_EQ(l.Add(5), 0);
  EXPECT_EQ(l.Add(-3), 1);
  EXPECT_EQ(l.AddIfAbsent(5), 0);
  EXPECT_EQ(l.AddIfAbsent(9), 2);
  EXPECT_TRUE(l.Insert(0, 7));
  EXPECT_FALSE(l.Insert(6, 1));
  EXPECT_EQ(l.items(), (std::vector<int32_t>{7, 5, -3, 9}));
  // This removes 5 and leaves {7, -3, 9}, so index 3 is now past the end and IndexOf(5) finds
  // nothing.
  EXPECT_TRUE(l.Delete(1));
  EXPECT_FALSE(l.Delete(3));
  EXPECT_FALSE(l.Put(-1, 0));
  EXPECT_EQ(l.Get(99), 0);
  EXPECT_EQ(l.IndexOf(9), 2);
  EXPECT_EQ(l.IndexOf(5), -1);
  l.Sort();
  EXPECT_EQ(l.items(), (std::vector<int32_t>{-3, 7, 9}));
  EXPECT_EQ(l.First(), -3);
  EXPECT_EQ(l.Last(), 9);
}

TEST(T1LongintList, StreamRoundTripAndBadStreams) {
  rt::T1LongintList l({1, -2, 0x7FFFFFFF});
  platform::MemoryStream s;
  ASSERT_TRUE(l.SaveToStream(s));
  // The empty list's stream follows the first one in the same buffer, so the second load reads it
  // and empties `back`.
  rt::T1LongintList().SaveToStream(s);
  EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{3,    0,    0,    0,    1,    0,    0, 0, 0xFE, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0,    0}));
  ASSERT_TRUE(s.Seek(0));
  rt::T1LongintList back({42});
  ASSERT_TRUE(back.LoadFromStream(s));
  EXPECT_EQ(back.items(), l.items());
  ASSERT_TRUE(back.LoadFromStream(s));
  EXPECT_TRUE(back.Empty());

  // These are the first list's whole stream: a 4-byte count and three 4-byte values. Every shorter
  // prefix must fail as a short read.
  const std::vector<uint8_t> full(s.bytes().begin(), s.bytes().begin() + 16);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    platform::MemoryStream part(std::vector<uint8_t>(full.begin(), full.begin() + cut));
    rt::T1LongintList kept({42});
    EXPECT_FALSE(kept.LoadFromStream(part)) << cut;
    EXPECT_EQ(kept.items(), (std::vector<int32_t>{42}));
  }
  for (std::vector<uint8_t> bad :
       {std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2}}) {
    platform::MemoryStream b(bad);
    rt::T1LongintList kept({42});
    EXPECT_FALSE(kept.LoadFromStream(b));
    EXPECT_EQ(kept.Count(), 1);
  }
}

}  // namespace
