/*
 * Tests TLemMatchStopRelHolder. They check how lemma lines are read from text, how stop and match
 * lists load from files in UTF-8 and in UTF-16 of either byte order, and how a failed or on-demand
 * load affects a list. Variants flattens the holder's lemma variants into headword and variant
 * pairs. That lets a list written with AsText and read back be compared with the list it came
 * from.
 */
#include "runtime/lem_match_stop_rel_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"

namespace rt {
namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Fetches each variant by index, in index order, with its headword. Every fetch must succeed for
// the index to be counted as valid.
Pairs Variants(const TLemMatchStopRelHolder& h) {
  Pairs out;
  std::u16string head, var;
  for (int32_t i = 0; i < h.GetLemmaVariantCount(); ++i) {
    EXPECT_TRUE(h.GetLemmalistVariantWithHeadword(i, head, var));
    out.emplace_back(head, var);
  }
  return out;
}

TEST(LemMatchStopRelListsTest, LemmaLinesCommentsRepeatsAndSelfVariants) {
  TLemMatchStopRelHolder h;
  // The input mixes several cases: "//" and ";" comment lines, a blank line, stray spaces, an
  // empty item between commas, a repeated GOES, a variant equal to its head ("go"), a second GO
  // line and a head with no variants.
  ASSERT_TRUE(h.LoadFromText(lmsrLemma,
                             u"// English verbs\r\n"
                             u"; another comment\n"
                             u"\n"
                             u"  GO -> GOES, GOING ,WENT, go, GOES\n"
                             u"BE->IS,,ARE\n"
                             u"go -> GONE\n"
                             u"LONELY\n"));
  // There are three heads: the lowercase "go" line merges into GO, and LONELY counts although it
  // has no variants.
  EXPECT_EQ(h.WordCount(lmsrLemma), 3);
  // GOES is kept once, "go" is dropped as a variant of itself, and GONE from the later line is
  // appended under GO.
  EXPECT_EQ(Variants(h), (Pairs{{u"GO", u"GOES"},
                                {u"GO", u"GOING"},
                                {u"GO", u"WENT"},
                                {u"GO", u"GONE"},
                                {u"BE", u"IS"},
                                {u"BE", u"ARE"}}));
  // Written back in the same form and read back to the same list.
  const std::u16string text = h.AsText(lmsrLemma);
  // The output puts one head per line, written as "HEAD -> A, B" with a single space after each
  // comma.
  EXPECT_EQ(text, u"GO -> GOES, GOING, WENT, GONE\nBE -> IS, ARE\nLONELY\n");
  TLemMatchStopRelHolder again;
  again.LoadFromText(lmsrLemma, text);
  EXPECT_EQ(Variants(again), Variants(h));
}

TEST(LemMatchStopRelListsTest, FilesInUtf8AndUtf16AreReadAsWritten) {
  // The four lines include one non-ASCII word and a bare "#". Both must come back unchanged from
  // every encoding.
  const std::u16string words = u"the\n\u00e9t\u00e9\n*ing\n#\n";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"utf8", platform::ToUtf8(words)},
      {"utf8 bom", "\xEF\xBB\xBF" + platform::ToUtf8(words)},
      {"utf16le",
       [&] {
         // UTF-16LE: the byte-order mark, then each code unit with its low byte first.
         std::string b = "\xFF\xFE";
         for (char16_t c : words) b += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
         return b;
       }()},
      {"utf16be",
       [&] {
         // UTF-16BE: the reverse mark, then each code unit with its high byte first.
         std::string b = "\xFE\xFF";
         for (char16_t c : words) b += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
         return b;
       }()},
  };
  const std::string path = ::testing::TempDir() + "stop_list.txt";
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    {
      auto out = platform::FileStream::Open(path, platform::FileStream::Mode::Create);
      ASSERT_TRUE(out);
      ASSERT_TRUE(out->WriteExact(f.bytes.data(), f.bytes.size()));
    }
    TLemMatchStopRelHolder h;
    // The last argument is a load option, and LoadOption must report it back after the load.
    ASSERT_TRUE(h.StartUpAndLoadList(lmsrStop, platform::FromUtf8(path), 1));
    ASSERT_EQ(h.GetStoplistWordCount(), 4);
    EXPECT_EQ(h.GetStoplistWord(1), u"\u00e9t\u00e9");
    EXPECT_EQ(h.GetStoplistWord(3), u"#");
    EXPECT_EQ(h.LoadOption(lmsrStop), 1);
  }
  // Saved and loaded again.
  TLemMatchStopRelHolder h;
  // The match list is saved over the same file the stop lists were read from.
  h.LoadFromText(lmsrMatch, words);
  ASSERT_TRUE(h.SaveToFile(lmsrMatch, platform::FromUtf8(path)));
  TLemMatchStopRelHolder back;
  ASSERT_TRUE(back.StartUpAndLoadList(lmsrMatch, platform::FromUtf8(path), 0));
  EXPECT_EQ(back.AsText(lmsrMatch), h.AsText(lmsrMatch));
  std::remove(path.c_str());
}

TEST(LemMatchStopRelListsTest, AMissingFileLeavesTheKindEmptyAndTheCountLoadsOnDemand) {
  TLemMatchStopRelHolder h;
  h.LoadFromText(lmsrStop, u"a\nb\n");
  // The failed load also empties the stop list that was loaded from text just before.
  EXPECT_FALSE(h.StartUpAndLoadList(lmsrStop, u"/nonexistent/stop.txt", 0));
  EXPECT_EQ(h.GetStoplistWordCount(), 0);

  const std::string path = ::testing::TempDir() + "match_list.txt";
  {
    auto out = platform::FileStream::Open(path, platform::FileStream::Mode::Create);
    ASSERT_TRUE(out->WriteExact("x\ny\nz\n", 6));
  }
  // With loading off, the empty match list stays empty. With loading on, the file's three lines
  // are read and its name is recorded.
  EXPECT_EQ(LMSRWordCountLoadingIfEmpty(h, lmsrMatch, false, platform::FromUtf8(path), 0), 0);
  EXPECT_EQ(LMSRWordCountLoadingIfEmpty(h, lmsrMatch, true, platform::FromUtf8(path), 0), 3);
  EXPECT_EQ(h.Filename(lmsrMatch), platform::FromUtf8(path));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace rt
