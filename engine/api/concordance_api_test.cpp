#include "engine/api/concordance_api.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/api_state.h"
#include "engine/api/run_record.h"
#include "engine/concordance/concord_holder.h"
#include "engine/texts/chosen_files.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/search_items.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// A results file as compared: each line's record and text in order, the
// texts with lines and the search words.
struct SavedConcordance {
  std::vector<std::string> lines;
  std::vector<std::u16string> texts, words;
  bool operator==(const SavedConcordance&) const = default;
};
SavedConcordance ReadBack(const std::u16string& file) {
  SavedConcordance c;
  T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(back.ReadWholeFromFile(file, 1).read_ok) << platform::ToUtf8(file);
  for (int32_t r = 0; r < back.ConcordanceList()->EntryCount(); ++r) {
    const TConcordEntryRec& d = back.ConcordanceList()->Row(r)->fData;
    std::string line(sizeof d.base, '\0');
    std::memcpy(line.data(), &d.base, sizeof d.base);
    c.lines.push_back(line + platform::ToUtf8(d.conc_line.str()));
  }
  for (int32_t r = 0; r < back.TextsWithSearchWord()->EntryCount(); ++r)
    c.texts.push_back(back.TextsWithSearchWord()->Row(r)->FullFilename());
  c.words = back.SearchWords()->TypedInWordsAsStringlist();
  return c;
}

// One concordance per search word from a case-sensitive list whose words
// have records of their own (the hits wanted, the span of the hit kept,
// context words of the word's own): each word's results file holds the lines,
// texts and search word of a concordance of that word with its record (the
// set column aside, which names the word in a batch of several).
TEST(ConcordanceApi, EachWordsFileIsAConcordanceOfTheWordWithItsRecord) {
  const cv_test::PrivateSettingsBlock block("concapi_records");
  const cv_test::TempFolder folder("concapi_records");
  const std::u16string text =
      platform::FromUtf8(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  rt::set_current_tool_var(rt::kConcordTool);
  TApiState s;
  ASSERT_TRUE(CurrentChosenFiles(s, true)->ToolAddAFile(text));
  for (uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(SetUpSearchWordItems(s, i));
  auto& sws = static_cast<rt::TSearchWordItems&>(*s.global_search_word_lists[0]);
  sws.SetCaseSensitive(true);
  struct Word {
    std::u16string typed;
    int32_t hits_wanted;
    bool span;
  };
  // "And" as typed, not "and"; "waters" with "firmament" near it; "earth"
  // with its span kept and hits of its own wanted.
  const std::vector<Word> words = {
      {u"And", 0, false}, {u"waters | firmament", 0, false}, {u"earth", 7, true}};
  std::vector<rt::TSearch_word_format_rec> records;
  for (const Word& w : words) {
    const std::vector<int> added = sws.AddedSearchWords(w.typed, w.hits_wanted);
    ASSERT_EQ(added.size(), 1u);
    rt::TSearch_word_format_rec rec = sws.GetSWR(added[0]);
    if (w.span) rec.span_wanted = 1;
    ASSERT_TRUE(sws.PutSWR(added[0], rec));
    records.push_back(sws.GetSWR(added[0]));
  }
  const std::u16string out = platform::FromUtf8(folder.File("each"));
  ASSERT_TRUE(ComputeConcordancesOf(s, ConcordanceRunRecord(s), out, 4, nullptr).Or(false));
  const std::vector<std::u16string> names = SearchWordSaveNames(sws.TypedInWordsAsStringlist(), out);
  ASSERT_EQ(names.size(), words.size());

  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(platform::ToUtf8(words[i].typed));
    const SavedConcordance batch = ReadBack(names[i] + u".cnc");
    sws.Clear();
    sws.SetProcess1SpecificNumber(-1);
    ASSERT_EQ(sws.AddedSearchWords(words[i].typed).size(), 1u);
    ASSERT_TRUE(sws.PutSWR(0, records[i]));
    ASSERT_TRUE(ComputeConcordanceOf(s, ConcordanceRunRecord(s)).Or(false));
    const std::u16string alone = platform::FromUtf8(folder.File("alone" + std::to_string(i) + ".cnc"));
    ASSERT_TRUE(SaveConcordanceOf(s, alone, 4, nullptr).Or(false));
    const SavedConcordance want = ReadBack(alone);
    EXPECT_GT(want.lines.size(), 2u);
    EXPECT_EQ(batch.lines.size(), want.lines.size());
    EXPECT_TRUE(batch.lines == want.lines) << "the lines differ";
    EXPECT_EQ(batch.texts, want.texts);
    EXPECT_EQ(batch.words, want.words);
  }
  // What each record changes: "And" finds its own tokens and no "and",
  // "waters" not every one, "earth" keeps the span of its hits.
  std::string genesis;
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(text), genesis));
  auto tokens = [&](const std::string& word, bool any_case) {
    size_t n = 0;
    std::string w;
    for (const char c : genesis + " ") {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        w += any_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
      } else {
        n += w == word;
        w.clear();
      }
    }
    return n;
  };
  ASSERT_LT(tokens("And", false), tokens("and", true));
  EXPECT_EQ(ReadBack(names[0] + u".cnc").lines.size(), tokens("And", false));
  const size_t waters = ReadBack(names[1] + u".cnc").lines.size();
  EXPECT_GT(waters, 0u);
  EXPECT_LT(waters, tokens("waters", true));
  const TConcordanceList& earth = *ConcHolder(s)->ConcordanceList();
  ASSERT_GT(earth.EntryCount(), 0);
  for (int32_t r = 0; r < earth.EntryCount(); ++r) {
    const TConcordEntryRecBase& b = earth.Row(r)->fData.base;
    EXPECT_EQ(b.sw_finishes - b.sw_starts, 5) << r;
  }
  rt::set_current_tool_var(0);
}

// A row of a concordance as compared: its record and its text.
std::string RowOf(const TConcordanceEntry& e) {
  std::string row(sizeof e.fData.base, '\0');
  std::memcpy(row.data(), &e.fData.base, sizeof e.fData.base);
  return row + platform::ToUtf8(e.fData.conc_line.str());
}

// Duplicate removal as a comparison of each line with every later one, the
// oracle of the test: a line not removed yet removes each later line that is
// its duplicate.
std::vector<std::string> WithoutDuplicatesOneByOne(const TConcordanceList& lines) {
  const int32_t n = lines.EntryCount();
  std::vector<bool> gone(static_cast<size_t>(n), false);
  std::vector<std::string> kept;
  for (int32_t i = 0; i < n; ++i) {
    if (gone[static_cast<size_t>(i)]) continue;
    kept.push_back(RowOf(*lines.Row(i)));
    for (int32_t j = i + 1; j < n; ++j)
      if (!gone[static_cast<size_t>(j)] && lines.Row(j)->IsDuplicateOf(*lines.Row(i)))
        gone[static_cast<size_t>(j)] = true;
  }
  return kept;
}

// A concordance run with duplicate removal on keeps the lines the one-by-one
// comparison keeps, in their order, over texts with duplicates of every kind:
// a copy of a text, a copy with words changed near some hits and far from
// others, a passage repeated within a text; with lines short enough to be
// compared whole and, saving many characters, long enough to be compared on
// the characters about their hits.
TEST(ConcordanceApi, DuplicateRemovalKeepsTheLinesOfTheOneByOneComparison) {
  const cv_test::PrivateSettingsBlock block("concapi_duplicates");
  const cv_test::TempFolder folder("concapi_duplicates");
  std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
  const std::string genesis((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(genesis.size(), 4000u);
  const std::string chapter = genesis.substr(0, genesis.find('\n', 4000) + 1);
  std::string changed = chapter;
  for (size_t at = changed.find("darkness"); at != std::string::npos; at = changed.find("darkness", at + 9))
    changed.replace(at, 8, "shadows!");
  const std::string verse = "And God said, Let there be light: and there was light.\n";
  std::string repeated;
  for (int i = 0; i < 12; ++i) repeated += verse + (i % 3 == 0 ? "And God saw the light.\n" : "");
  rt::set_current_tool_var(rt::kConcordTool);
  TApiState s;
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"a.txt", chapter}, {"b.txt", chapter}, {"c.txt", changed}, {"d.txt", repeated}})
    ASSERT_TRUE(CurrentChosenFiles(s, true)->ToolAddAFile(platform::FromUtf8(folder.Write(name, text))));
  for (uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(SetUpSearchWordItems(s, i));
  auto& sws = static_cast<rt::TSearchWordItems&>(*s.global_search_word_lists[0]);
  sws.AddedSearchWords(u"God");
  sws.AddedSearchWords(u"light");
  for (const uint16_t characters : {200, 1200}) {
    SCOPED_TRACE(characters);
    keelbox::TConcSettingsRec32 set{};
    GetConcSaveRec(&set);
    set.CharactersToSaveOnDisk = characters;
    SetConcSaveRec(&set);
    SetRemoveDuplicatesAutomatically(rt::kConcordTool, 0);
    ASSERT_EQ(GetRemoveDuplicatesAutomatically(rt::kConcordTool), 0);
    ASSERT_TRUE(ComputeConcordanceOf(s, ConcordanceRunRecord(s)).Or(false));
    const TConcordanceList& all = *ConcHolder(s)->ConcordanceList();
    const std::vector<std::string> want = WithoutDuplicatesOneByOne(all);
    const size_t lines = static_cast<size_t>(all.EntryCount());
    // Most of the first two texts' lines, and the repeated verse's, go.
    EXPECT_LT(want.size(), lines * 2 / 3);
    EXPECT_GT(want.size(), lines / 4);
    SetRemoveDuplicatesAutomatically(rt::kConcordTool, 1);
    ASSERT_EQ(GetRemoveDuplicatesAutomatically(rt::kConcordTool), 1);
    ASSERT_TRUE(ComputeConcordanceOf(s, ConcordanceRunRecord(s)).Or(false));
    const TConcordanceList& kept = *ConcHolder(s)->ConcordanceList();
    std::vector<std::string> got;
    for (int32_t r = 0; r < kept.EntryCount(); ++r) got.push_back(RowOf(*kept.Row(r)));
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "other lines kept";
    // Lines compared whole, or on the characters about their hits.
    const size_t middle_line = kept.Row(kept.EntryCount() / 2)->fData.conc_line.size();
    if (characters > 1000)
      EXPECT_GT(middle_line, 1000u);
    else
      EXPECT_LT(middle_line, 300u);
  }
  rt::set_current_tool_var(0);
}

}  // namespace
}  // namespace cv
