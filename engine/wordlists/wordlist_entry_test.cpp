#include "engine/wordlists/wordlist_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "runtime/string_stream.h"

namespace cv {
namespace {

// A prefix or suffix keeps what a string would through every way a row's
// affix is set, copied and moved; an empty one takes no block of its own, so a
// row of the list stays small (it was 160 bytes with three strings).
TEST(AffixText, ActsAsTheStringItHolds) {
  static_assert(sizeof(TAffixText) == sizeof(void*));
  EXPECT_LE(sizeof(TWordlistEntry), 112u);
  const std::vector<std::u16string> values = {u"",  u"<b>", u"", u"a much longer affix than fits inline",
                                              u"x", u""};
  TAffixText a;
  std::u16string ref;
  for (const std::u16string& v : values) {
    SCOPED_TRACE(std::string(v.begin(), v.end()));
    for (int how = 0; how < 5; ++how) {
      switch (how) {
        case 0:
          a = v;
          break;
        case 1:
          a = std::u16string(v);
          break;
        case 2:
          a = std::u16string_view(v);
          break;
        case 3:
          a.assign(v);
          break;
        default:
          a = TAffixText(v);
          break;
      }
      ref = v;
      EXPECT_EQ(a.str(), ref);
      EXPECT_EQ(a.size(), ref.size());
      EXPECT_EQ(a.empty(), ref.empty());
      TAffixText copy(a);
      EXPECT_EQ(copy.str(), ref);
      TAffixText assigned(u"before");
      assigned = copy;
      EXPECT_EQ(assigned.str(), ref);
      TAffixText moved(std::move(copy));
      EXPECT_EQ(moved.str(), ref);
      EXPECT_EQ(u"[" + a + u"]", u"[" + ref + u"]");
    }
  }

  // The row's stream holds the same bytes as three plain strings would.
  TWordlist_entry_rec d;
  d.n_files = 2;
  d.freq = 7;
  d.word = u"word";
  d.prefix = u"<i>";
  d.suffix = u"";
  auto row = TWordlistEntry::Create(nullptr, d);
  platform::MemoryStream got;
  ASSERT_TRUE(row->SaveToStream(got));
  platform::MemoryStream want;
  const int32_t n_files = 2, freq = 7;
  const float dispersion = 0;
  ASSERT_TRUE(want.WriteValue(n_files) && want.WriteValue(freq) && want.WriteValue(dispersion));
  for (const std::u16string t : {u"word", u"<i>", u""}) ASSERT_TRUE(rt::WriteAString(want, t, true));
  EXPECT_EQ(got.bytes(), want.bytes());
  platform::MemoryStream in(got.bytes());
  auto back = TWordlistEntry::Create(nullptr, TWordlist_entry_rec());
  ASSERT_TRUE(back->ReadFromStream(in));
  EXPECT_EQ(back->data.prefix, u"<i>");
  EXPECT_TRUE(back->data.suffix.empty());
}

}  // namespace
}  // namespace cv
