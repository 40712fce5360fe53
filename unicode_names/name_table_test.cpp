// Tests of the word table, the name tables and the dispatcher behind the export.

#include "unicode_names/name_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "unicode_names/name_table_ranges.h"

namespace cv::unicode_names {
namespace {

using NameTableFunction = void (*)(int32_t, std::u16string&);

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string Call(NameTableFunction table, uint32_t code_point) {
  std::u16string name = u"left over from before";
  table(static_cast<int32_t>(code_point), name);
  return Narrow(name);
}

TEST(UnicodeNamesWordTable, HoldsEveryDistinctWordOnceWithCaseKept) {
  ASSERT_EQ(kNameWordCount, 7292u);
  EXPECT_EQ(Narrow(NameWord(kUnknownWord)), "unknown");

  std::set<std::string> seen;
  for (std::size_t n = 0; n < kNameWordCount; ++n) {
    const std::string word = Narrow(NameWord(static_cast<uint16_t>(n)));
    EXPECT_FALSE(word.empty()) << "word " << n;
    EXPECT_EQ(word.find(' '), std::string::npos) << "word " << n << ": " << word;
    EXPECT_TRUE(seen.insert(word).second) << "word " << n << " twice: " << word;
  }
  // Words differing only in case are different words.
  for (const char* word : {"IDEOGRAPH", "Ideograph", "PRIVATE", "Private", "USE", "Use,", "<control>", "-A",
                           "A", "BKA-", "SELECTOR-256", "<Plane", "First>", "Last>"})
    EXPECT_EQ(seen.count(word), 1u) << word;
}

// The tables split the code space exactly where the documented ranges lie.
TEST(UnicodeNamesTables, RangesAreTheDocumentedOnes) {
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x0000, 0x0410},   {0x0411, 0x09A5},   {0x09A6, 0x0FBC},    {0x0FBE, 0x148A},  {0x148B, 0x1955},
      {0x1956, 0x202F},   {0x2030, 0x24C2},   {0x24C3, 0x292D},    {0x292E, 0x2EE8},  {0x2EE9, 0x3355},
      {0x3356, 0xA311},   {0xA312, 0xFAC9},   {0xFACA, 0xFF7E},    {0xFF7F, 0x12076}, {0x12077, 0x1D0A0},
      {0x1D0A1, 0x1D638}, {0x1D639, 0xE003B}, {0xE003C, 0x10FFFD},
  };
  ASSERT_EQ(kNameTableCount, expected.size());
  for (std::size_t t = 0; t < kNameTableCount; ++t) {
    EXPECT_EQ(kNameTableFirst[t], expected[t].first) << "table " << t + 1;
    EXPECT_EQ(kNameTableLast[t], expected[t].second) << "table " << t + 1;
  }
}

const NameTableFunction kTables[] = {
    NameTableChunk1,  NameTableChunk2,  NameTableChunk3,  NameTableChunk4,  NameTableChunk5,
    NameTableChunk6,  NameTableChunk7,  NameTableChunk8,  NameTableChunk9,  NameTableChunk10,
    NameTableChunk11, NameTableChunk12, NameTableChunk13, NameTableChunk14, NameTableChunk15,
    NameTableChunk16, NameTableChunk17, NameTableChunk18,
};

// Each table names the ends of its own range and answers "unknown" for
// everything outside it, whoever else names that value.
TEST(UnicodeNamesTables, EachTableAnswersOnlyForItsOwnRange) {
  static_assert(std::size(kTables) == kNameTableCount);
  for (std::size_t t = 0; t < kNameTableCount; ++t) {
    SCOPED_TRACE("table " + std::to_string(t + 1));
    const uint32_t first = kNameTableFirst[t];
    const uint32_t last = kNameTableLast[t];
    EXPECT_NE(Call(kTables[t], first), "unknown");
    EXPECT_NE(Call(kTables[t], last), "unknown");
    if (first > 0) {
      EXPECT_EQ(Call(kTables[t], first - 1), "unknown");
    }
    EXPECT_EQ(Call(kTables[t], last + 1), "unknown");
    for (uint32_t outside : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
      EXPECT_EQ(Call(kTables[t], outside), "unknown") << std::hex << outside;
    for (std::size_t other = 0; other < kNameTableCount; ++other) {
      if (other == t) continue;
      EXPECT_EQ(Call(kTables[t], kNameTableFirst[other]), "unknown") << "first of table " << other + 1;
      EXPECT_EQ(Call(kTables[t], kNameTableLast[other]), "unknown") << "last of table " << other + 1;
    }
  }
}

// The dispatcher hands every value to the table holding it: at each table's
// ends it agrees with that table, and between tables it answers "unknown".
TEST(UnicodeNamesDispatcher, ReachesTheTableHoldingTheCodePoint) {
  for (std::size_t t = 0; t < kNameTableCount; ++t) {
    SCOPED_TRACE("table " + std::to_string(t + 1));
    for (uint32_t cp : {kNameTableFirst[t], kNameTableFirst[t] + 1, kNameTableLast[t] - 1, kNameTableLast[t]})
      EXPECT_EQ(Call(NameOfCodePoint, cp), Call(kTables[t], cp)) << std::hex << cp;
    if (t + 1 < kNameTableCount) {
      for (uint32_t gap = kNameTableLast[t] + 1; gap < kNameTableFirst[t + 1]; ++gap)
        EXPECT_EQ(Call(NameOfCodePoint, gap), "unknown") << std::hex << gap;
    }
  }
  for (uint32_t beyond : {0x10FFFEu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_EQ(Call(NameOfCodePoint, beyond), "unknown") << std::hex << beyond;
}

// Direct-index and searched tables alike: a name replaces what the string
// held, and unnamed code points inside a span answer "unknown".
TEST(UnicodeNamesTables, NamesInsideDenseAndSparseSpans) {
  const std::vector<std::pair<uint32_t, const char*>> cases = {
      {0x0041, "LATIN CAPITAL LETTER A"},       // direct index
      {0x0378, "unknown"},                      // direct index, no entry
      {0x4E00, "<CJK Ideograph, First>"},       // searched
      {0x4E01, "unknown"},                      // searched, no entry
      {0xE0041, "TAG LATIN CAPITAL LETTER A"},  // searched, last table
      {0xEFFFF, "unknown"},
  };
  for (const auto& [cp, expected] : cases) EXPECT_EQ(Call(NameOfCodePoint, cp), expected) << std::hex << cp;
}

}  // namespace
}  // namespace cv::unicode_names
