#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

class WordlistOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetWordlistSettings(&saved_);
    holder_ = std::make_unique<T_WholeWordlistHolder>(
        nullptr, nullptr, std::make_shared<TTextTagHandler>(0x0409, 1252), nullptr);
  }
  void TearDown() override { SetWordlistSettings(&saved_); }

  TCVWordList& List() { return *holder_->MainWordlist(); }
  void Fill(const std::vector<std::pair<std::u16string, int32_t>>& rows) {
    List().Clear();
    List().SetLCID(0x0409);
    for (const auto& [w, f] : rows) {
      TWordlist_entry_rec d;
      d.word = w;
      d.freq = f;
      d.n_files = 1;
      List().Add(TWordlistEntry::Create(&List(), d));
    }
  }
  int32_t RowOf(const std::u16string& w) {
    for (int32_t i = 0; i < List().EntryCount(); ++i)
      if (List().Row(i) && List().Row(i)->data.word == w) return i;
    return -1;
  }
  // The word each joined row is joined under.
  std::map<std::u16string, std::u16string> Joins() {
    std::map<std::u16string, std::u16string> out;
    for (int32_t i = 0; i < List().EntryCount(); ++i) {
      const TWordlistEntry* head = List().Row(i);
      if (!head || !head->GetHasJoined()) continue;
      for (const rt::TCVBaseListObject* j : head->GetJoinListAndDetails())
        out[j->MainWordOnly()] = head->data.word;
    }
    return out;
  }

  keelbox::TWordlist_settings_rec saved_{};
  std::unique_ptr<T_WholeWordlistHolder> holder_;
};

// Import: lines shorter than the shortest word are left out, longer ones
// cut with "+" as the last letter (the lengths of the holder's settings,
// whatever the store says meanwhile); the statistics count the lengths as
// the lines had them; the result is the larger of the total and the given
// one.
TEST_F(WordlistOperationsTest, ImportAsATable) {
  keelbox::TWordlist_settings_rec ws = saved_;
  ws.min_length = 2;
  ws.max_length = 5;
  holder_->WordlistSettings = ws;
  keelbox::TWordlist_settings_rec store = saved_;
  store.min_length = 1;
  store.max_length = 40;
  SetWordlistSettings(&store);
  struct Case {
    std::vector<std::pair<std::u16string, int64_t>> lines;
    int64_t predefined;
    int64_t result;
    std::map<std::u16string, int32_t> rows;
  } cases[] = {
      {{{u"a", 9}, {u"go", 4}, {u"seventy", 3}, {u"house", 2}},
       0,
       9,
       {{u"GO", 4}, {u"SEVE+", 3}, {u"HOUSE", 2}}},
      {{{u"go", 4}}, 1000, 1000, {{u"GO", 4}}},
      {{}, 1000, 1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TCVStatsList& stats = *holder_->WordlistStats();
    stats.Overall_stats = TOne_text_stats_rec();
    rt::TStringList lines;
    for (const auto& [w, f] : c.lines) {
      std::u16string up = w;
      for (char16_t& ch : up) ch = static_cast<char16_t>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
      lines.push_back({up, f});
    }
    EXPECT_EQ(List().ImportDataFromStringList(lines, c.predefined), c.result);
    std::map<std::u16string, int32_t> got;
    for (int32_t i = 0; i < List().EntryCount(); ++i)
      got[List().Row(i)->data.word] = List().Row(i)->data.freq;
    EXPECT_EQ(got, c.rows);
    // Word lengths as the lines had them; the row count as the word count,
    // and the mean beside it left alone.
    int32_t lengths[51] = {};
    for (const auto& [w, f] : c.lines)
      if (w.size() >= 2) lengths[w.size()] += static_cast<int32_t>(f);
    for (int L = 0; L <= 50; ++L) EXPECT_EQ(stats.Overall_stats.word_lengths[L], lengths[L]) << L;
    EXPECT_EQ(stats.Overall_stats.wordlist_tokens, static_cast<int32_t>(c.rows.size()));
    EXPECT_EQ(stats.Overall_stats.wordlist_tokens_mean, 0.0f);
    if (!c.rows.empty()) {
      EXPECT_EQ(stats.Overall_stats.types, static_cast<int32_t>(c.rows.size()));
      for (int32_t i = 1; i < List().EntryCount(); ++i)
        EXPECT_LE(rt::CompareListWords(List().Row(i - 1)->data.word, List().Row(i)->data.word, 0x0409, false),
                  0);
    }
  }
}

// Clusters join by whole words only, the shorter under the longer when
// small_to_large, else the longer under the shorter.
TEST_F(WordlistOperationsTest, JoinClustersByWholeWords) {
  struct Case {
    std::vector<std::u16string> rows;
    bool small_to_large;
    std::map<std::u16string, std::u16string> joined_under;
  } cases[] = {
      {{u"CAT", u"BOBCAT SAT"}, true, {}},
      {{u"CAT", u"CAT SAT"}, true, {{u"CAT", u"CAT SAT"}}},
      {{u"CAT", u"CAT SAT"}, false, {{u"CAT SAT", u"CAT"}}},
      {{u"BOBCAT SAT", u"CAT", u"CAT SAT", u"SAT"}, true, {{u"CAT", u"CAT SAT"}, {u"SAT", u"BOBCAT SAT"}}},
      {{u"THE MAT", u"ON THE MAT", u"MAT"}, false, {{u"THE MAT", u"MAT"}, {u"ON THE MAT", u"MAT"}}},
      {{u"AT THE", u"CAT THE"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.rows[0]) + (c.small_to_large ? " small" : " large"));
    std::vector<std::pair<std::u16string, int32_t>> rows;
    for (const auto& w : c.rows) rows.emplace_back(w, 1);
    Fill(rows);
    List().DoAlphabeticalAscendingSort();
    List().JoinClusters(c.small_to_large);
    EXPECT_EQ(Joins(), c.joined_under);
  }
}

// Neighbouring rows equal under the list's comparison merge, the lower
// frequency into the higher; a zero width space keeps them apart.
TEST_F(WordlistOperationsTest, EqualWordsAndTheZeroWidthSpace) {
  Fill({{u"CAFE", 5}, {u"CAFE\u200B", 2}, {u"DOG", 1}});
  EXPECT_TRUE(List().CheckForEqualStrings().empty());
  Fill({{u"THE", 5}, {u"the", 3}, {u"ZOO", 1}});
  List().SortSettings.case_sensitive = 0;
  auto pairs = List().CheckForEqualStrings();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first_word, u"the");
  EXPECT_EQ(pairs[0].second_word, u"THE");
  List().MergeEqualWords(pairs[0]);
  List().Zap(false);
  ASSERT_EQ(RowOf(u"the"), -1);
  ASSERT_GE(RowOf(u"THE"), 0);
  EXPECT_EQ(List().Row(RowOf(u"THE"))->data.freq, 8);
  // Equal frequencies: the earlier row goes.
  Fill({{u"dog", 2}, {u"DOG", 2}});
  List().SortSettings.case_sensitive = 0;
  pairs = List().CheckForEqualStrings();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, 0);
  List().AddASpaceToWordNumber(1);
  EXPECT_EQ(List().Row(1)->data.word, u"DOG\u200B");
  EXPECT_TRUE(List().CheckForEqualStrings().empty());
}

// Compounds: a word is a compound of a head and a tail that are both words
// of the list; prefix and suffix lists and the limits leave some out.
TEST_F(WordlistOperationsTest, CompoundsAsATable) {
  cv_test::TempFolder folder("compounds");
  const std::u16string prefixes = platform::FromUtf8(folder.Write("prefixes.txt", ";comment\nHOUSE\nAB\n"));
  struct Case {
    int32_t minfreq, minlen;
    bool prefix_list;
    std::vector<std::u16string> lines;  // lines after the header
  } cases[] = {
      {1, 3, false, {u"BLACKBIRD\t{BLACK,BIRD}", u"HOUSEBOAT\t{HOUSE,BOAT}", u"TOPCAT\t{TOP,CAT}"}},
      {2, 3, false, {u"HOUSEBOAT\t{HOUSE,BOAT}"}},
      {1, 3, true, {u"BLACKBIRD\t{BLACK,BIRD}", u"TOPCAT\t{TOP,CAT}"}},
      {1, 4, false, {u"BLACKBIRD\t{BLACK,BIRD}", u"HOUSEBOAT\t{HOUSE,BOAT}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minfreq << " " << c.minlen << " " << c.prefix_list);
    Fill({{u"BLACK", 3},
          {u"BIRD", 1},
          {u"BLACKBIRD", 1},
          {u"HOUSE", 2},
          {u"BOAT", 2},
          {u"HOUSEBOAT", 2},
          {u"TOP", 1},
          {u"CAT", 1},
          {u"TOPCAT", 1},
          {u"TOPCA", 4},
          {u"DON'T", 1},
          {u"DONTCAT", 1}});
    const std::u16string out = platform::FromUtf8(folder.File("out.txt"));
    ASSERT_TRUE(List().ExportedCompounds(out, c.prefix_list ? prefixes : u"", u"", c.minfreq, c.minlen));
    std::u16string text;
    ASSERT_TRUE(platform::ReadTextFile(platform::ToUtf8(out), 1252, text));
    const size_t stars = text.rfind(std::u16string(60, u'*'));
    ASSERT_NE(stars, std::u16string::npos);
    std::vector<std::u16string> lines;
    size_t start = stars + 62;
    while (start < text.size()) {
      size_t end = text.find(u"\r\n", start);
      if (end == std::u16string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.lines);
  }
  // A spreadsheet holds the same: the word and its head and tail as cells.
  Fill({{u"HOUSE", 2}, {u"BOAT", 2}, {u"HOUSEBOAT", 2}});
  const std::string xlsx = folder.File("out.xlsx");
  ASSERT_TRUE(List().ExportedCompounds(platform::FromUtf8(xlsx), u"", u"", 1, 3));
  auto zip = platform::ZipArchive::Open(xlsx, platform::ZipArchive::Mode::Read);
  ASSERT_TRUE(zip);
  std::string shared;  // the texts, shared or inline
  for (const char* member : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    std::vector<uint8_t> bytes;
    const int64_t i = zip->FindEntry(member);
    if (i >= 0 && zip->Extract(i, 1 << 20, bytes)) shared.append(bytes.begin(), bytes.end());
  }
  for (const char* s : {"HOUSEBOAT", "HOUSE", "BOAT", "COMPOUNDS"})
    EXPECT_NE(shared.find(s), std::string::npos) << s;
  // No rows, no file.
  List().Clear();
  EXPECT_FALSE(List().ExportedCompounds(platform::FromUtf8(folder.File("none.txt")), u"", u"", 1, 3));
  EXPECT_FALSE(platform::FileExists(folder.File("none.txt")));
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// A list that ignores case sorts by the letters alone in every language,
// the language the holder takes from the store included ("the" before
// "ZOO"); one that heeds case keeps "The" and "the" apart, side by side.
TEST(WordlistCaseOrder, IgnoringCaseInEveryLanguage) {
  auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr,
                                                   std::make_shared<TTextTagHandler>(0x0409, 1252), nullptr);
  TCVWordList& l = *h->MainWordlist();
  const std::vector<std::u16string> words = {u"ZOO", u"the", u"Apple", u"bee", u"Moon", u"moth", u"The"};
  // The reference: ASCII words ordered by their upper-case letters.
  auto upper = [](std::u16string w) {
    for (char16_t& c : w)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return w;
  };
  const uint32_t store_language = h->GetLCID();
  for (const uint32_t lcid :
       {store_language, 0x7Fu, 0u, 0x0409u, 0x0809u, 0x0407u, 0x040Cu, 0x0410u, 0x0419u}) {
    SCOPED_TRACE(lcid);
    for (const bool case_sensitive : {false, true}) {
      l.Clear();
      l.SetLCID(lcid);
      for (const std::u16string& w : words) {
        TWordlist_entry_rec d;
        d.word = w;
        d.freq = 1;
        l.Add(TWordlistEntry::Create(&l, d));
      }
      l.SortSettings.case_sensitive = case_sensitive ? 1 : 0;
      l.DoAlphabeticalAscendingSort();
      std::vector<std::u16string> got, got_upper;
      for (int32_t i = 0; i < l.EntryCount(); ++i) got.push_back(l.Row(i)->data.word);
      for (const std::u16string& w : got) got_upper.push_back(upper(w));
      std::vector<std::u16string> want_upper = got_upper;
      std::stable_sort(want_upper.begin(), want_upper.end());
      EXPECT_EQ(got_upper, want_upper);
      const auto the = std::find(got.begin(), got.end(), u"the");
      EXPECT_LT(the - got.begin(), std::find(got.begin(), got.end(), u"ZOO") - got.begin());
      if (case_sensitive) {
        const auto The = std::find(got.begin(), got.end(), u"The");
        EXPECT_EQ(std::abs(the - The), 1);
      }
    }
  }
}

}  // namespace
}  // namespace cv
