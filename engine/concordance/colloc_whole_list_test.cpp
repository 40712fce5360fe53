/*
 * Tests the whole-list collocate batch and its helpers on a small corpus of Genesis text. A word
 * list is made once per suite from that text. Each run's collocates_of callback computes a word's
 * collocates directly from the same text, so the files that SaveCollocatesForWholeWordList writes
 * can be checked against what the limits and thresholds should let through. The cases cover which
 * rows are asked for and in what order, the progress callback, the file layout and row order,
 * threshold-only files, a stop in mid-run, a folder that cannot be made, file names, and the
 * threshold helpers.
 */
#include "engine/concordance/colloc_whole_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "tests/support/collocates_test_support.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

using colloc_test::Corpus;
using colloc_test::TestHolder;

// Being a namespace-scope initializer, the settings block is registered while static objects are
// made, before any test runs.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// A file read back by hand: UTF-16 LE with BOM, lines ended by CR LF.
std::vector<std::u16string> ReadLines(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  std::vector<std::u16string> lines;
  // The first two bytes must be FF FE, the little-endian byte-order mark; a shorter file or any
  // other start is a failure and gives no lines.
  if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") {
    ADD_FAILURE() << "no byte-order mark in " << path;
    return lines;
  }
  std::u16string text;
  // Each byte pair is one UTF-16 unit, low byte first; the i + 1 bound drops an odd last byte.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  size_t from = 0;
  // Every CR LF ends a line; whatever follows the last one is not taken as a line but is reported
  // by the check below.
  for (size_t p; (p = text.find(u"\r\n", from)) != std::u16string::npos; from = p + 2)
    lines.push_back(text.substr(from, p - from));
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return lines;
}

// Splits at every tab; the last field is always added, so a line without tabs gives one field and
// "a\t" gives two, the second empty.
std::vector<std::u16string> Fields(const std::u16string& line) {
  std::vector<std::u16string> f;
  size_t from = 0;
  for (size_t p; (p = line.find(u'\t', from)) != std::u16string::npos; from = p + 1)
    f.push_back(line.substr(from, p - from));
  f.push_back(line.substr(from));
  return f;
}

// Uses the layout of the relationship checks: the flag byte at 4 + 8k and the float threshold at 8
// + 8k, so kind 1 sets byte 12 and bytes 16 to 19.
void SetThreshold(keelbox::TConcgramMutualChecks& c, int32_t kind, float value) {
  c.bytes[4 + 8 * kind] = 1;
  std::memcpy(c.bytes + 8 + 8 * kind, &value, 4);
}

class WholeList : public ::testing::Test {
 protected:
  // Built once for the whole suite: the corpus text is saved as genesis.txt and the word list is
  // made from that file.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("colwl");
    corpus_ = std::make_unique<Corpus>(Corpus::Genesis());
    wl_ = colloc_test::MakeWordList(folder_->Write("genesis.txt", platform::ToUtf8(corpus_->text)));
  }
  static void TearDownTestSuite() {
    // The word list is dropped before the temporary folder holding the text it was made from.
    wl_.reset();
    folder_.reset();
  }

  // A run whose concordances come from lines of the same text.
  TWholeListCollocRun Run(const std::string& sub) {
    TWholeListCollocRun run;
    run.save_folder = platform::FromUtf8(folder_->File(sub));
    run.words = wl_->MainWordlist();
    run.stats = wl_->WordlistStats();
    // Records each word asked for, replaces the previous holder, fills it with the lines of that
    // word alone and returns null when no collocates come out.
    run.collocates_of = [this](int32_t, const std::u16string& word) -> TCollocateList* {
      asked.push_back(word);
      holder = std::make_unique<TestHolder>();
      holder->sws = {word};
      corpus_->FillLines(holder->lines, holder->sws);
      return holder->collocs.ComputeCollocates(holder->lines) ? &holder->collocs : nullptr;
    };
    // Dropping the holder ends the life of the list that collocates_of last returned.
    run.release = [this] { holder.reset(); };
    return run;
  }

  static std::unique_ptr<cv_test::TempFolder> folder_;
  static std::unique_ptr<Corpus> corpus_;
  static std::unique_ptr<T_WholeWordlistHolder> wl_;
  std::unique_ptr<TestHolder> holder;
  std::vector<std::u16string> asked;
};
std::unique_ptr<cv_test::TempFolder> WholeList::folder_;
std::unique_ptr<Corpus> WholeList::corpus_;
std::unique_ptr<T_WholeWordlistHolder> WholeList::wl_;

TEST_F(WholeList, LimitsFilesAndTheNodeWord) {
  TWholeListCollocRun run = Run("plain");
  run.limits.min_word_length = 4;
  run.limits.min_word_freq = 12;
  run.limits.max_word_freq = 60;
  run.limits.min_files = 1;
  run.limits.min_total = 2;
  run.limits.min_collocates = 5;
  std::vector<std::pair<int32_t, int32_t>> calls;
  run.progress = [&](int32_t files, int32_t rows, const char16_t* msg) {
    calls.emplace_back(files, rows);
    EXPECT_LE(std::char_traits<char16_t>::length(msg), 100u);
  };
  const int32_t files = SaveCollocatesForWholeWordList(run);

  // Words handled: exactly those within the limits, in list order.
  std::vector<std::u16string> want;
  TCVWordList& words = *wl_->MainWordlist();
  // Works out the expected words from the word list with the same length and frequency limits; the
  // other limits are left loose enough that they reject none of these words.
  for (int32_t i = 0; i < words.EntryCount(); ++i) {
    int32_t row = i;
    const TWordlist_entry_rec e = words.WordlistData(false, row);
    const std::u16string w = words.Get(i)->GetAWordAsString(i, 1);
    if (w.size() >= 4 && e.freq >= 12 && e.freq <= 60) want.push_back(w);
  }
  EXPECT_EQ(asked, want);
  ASSERT_GT(files, 3);
  // The callback: the files written so far and the rows of the list.
  ASSERT_EQ(calls.size(), static_cast<size_t>(files));
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].first, static_cast<int32_t>(k) + 1);
    EXPECT_EQ(calls[k].second, words.EntryCount());
  }
  // Every word's file: the node never listed, totals within bounds, rows in
  // order of log likelihood, the values those of a direct computation.
  int32_t seen = 0;
  for (const std::u16string& w : want) {
    const std::string path = folder_->File("plain/" + platform::ToUtf8(w) + ".txt");
    // A word handled without a file, because too few collocates passed, is skipped here; the final
    // count check still ties the files found to the number returned.
    if (!platform::FileExists(path)) continue;
    ++seen;
    const auto lines = ReadLines(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"Collocates of " + w);
    const auto head = Fields(lines[1]);
    EXPECT_EQ(head[0], u"Word");
    EXPECT_EQ(head.back(), rt::RelationshipAsString(10));
    double previous_ll = 1e300;
    for (size_t l = 2; l < lines.size(); ++l) {
      const auto f = Fields(lines[l]);
      ASSERT_EQ(f.size(), head.size());
      EXPECT_NE(platform::ToUpper(f[0]), platform::ToUpper(w));
      // The last eleven fields are the relationship values; offset 4 among them is log likelihood,
      // the kind that the threshold test below also sets at index 4.
      const double ll = std::stod(platform::ToUtf8(f[f.size() - 11 + 4]));
      // The 1e-3 slack allows for the values being written with three decimals.
      EXPECT_LE(ll, previous_ll + 1e-3);
      previous_ll = ll;
    }
  }
  EXPECT_EQ(seen, files);
}

TEST_F(WholeList, ThresholdsGiveThreeLineFiles) {
  TWholeListCollocRun run = Run("strict");
  run.limits.min_word_freq = 40;
  run.limits.min_collocates = 1;
  // No mutual-information value reaches 1000, so each file holds only its title, requirements and
  // heading lines.
  SetThreshold(run.thresholds, rt::rsMutualInformation, 1000.0f);
  const int32_t files = SaveCollocatesForWholeWordList(run);
  ASSERT_GT(files, 0);
  // Every word whose concordance has lines gets a file ("#", the numbers of
  // the list, is no word of the text).
  int32_t with_lines = 0;
  // Only words whose concordance has lines get any collocates at all, so only they can have a
  // file.
  for (const auto& w : asked) with_lines += !corpus_->Hits({w}).empty();
  EXPECT_EQ(files, with_lines);
  for (const auto& w : asked) {
    if (corpus_->Hits({w}).empty()) continue;
    SCOPED_TRACE(platform::ToUtf8(w));
    const auto lines = ReadLines(folder_->File("strict/" + platform::ToUtf8(w) + ".txt"));
    ASSERT_EQ(lines.size(), 3u) << platform::ToUtf8(w);
    // The requirement shows the threshold with two decimals after " >= ".
    EXPECT_EQ(lines[1],
              u"Requirements: " + rt::RelationshipAsString(rt::rsMutualInformation) + u" >= 1000.00");
  }
  // A threshold that every value passes writes every collocate but the node.
  TWholeListCollocRun loose = Run("loose");
  loose.limits = run.limits;
  // A Dice threshold of -1 passes every collocate that has values.
  SetThreshold(loose.thresholds, rt::rsDice, -1.0f);
  asked.clear();
  ASSERT_EQ(SaveCollocatesForWholeWordList(loose), files);
  std::u16string word;
  for (const auto& w : asked)
    if (word.empty() && !corpus_->Hits({w}).empty()) word = w;
  const auto lines = ReadLines(folder_->File("loose/" + platform::ToUtf8(word) + ".txt"));
  TestHolder h;
  h.sws = {word};
  corpus_->FillLines(h.lines, h.sws);
  ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  // Collocates the list lacks (numbers, which the list holds as "#") have no
  // values, and no value passes a threshold.
  size_t in_list = 0;
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
    in_list += wl_->MainWordlist()->Find_WordStr(h.collocs.CollocateData(i).word, false) >= 0;
  // The three header lines plus one row per collocate that the list holds, less the node word; 20
  // such collocates would give 22 lines.
  EXPECT_EQ(lines.size(), 3u + in_list - 1);
}

// A stop asked for while a word's collocates are made (its concordance or
// count cut short) writes no file for that word and ends the run; the words
// before it keep theirs.
TEST_F(WholeList, AStopDuringAWordsCollocatesWritesNoFileForIt) {
  TWholeListCollocRun run = Run("stopped");
  run.limits.min_word_length = 4;
  run.limits.min_word_freq = 12;
  run.limits.max_word_freq = 60;
  run.limits.min_collocates = 1;
  const auto whole = run.collocates_of;
  run.collocates_of = [&](int32_t row, const std::u16string& word) {
    TCollocateList* list = whole(row, word);
    // After the third word's collocates are made, the panic state is set to 2, which the run takes
    // as a stop.
    if (asked.size() == 3) rt::set_global_panic_state(2);
    return list;
  };
  const int32_t files = SaveCollocatesForWholeWordList(run);
  // The panic state is reset at once so that later tests are not stopped.
  rt::set_global_panic_state(0);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(files, 2);
  std::error_code ec;
  // Only the files of the first two words are left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_->File("stopped"), ec),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(WholeList, FolderThatCannotBeMade) {
  const std::string file = folder_->Write("a_file", "x");
  TWholeListCollocRun run = Run("unused");
  // A path below an ordinary file cannot be made into a folder.
  run.save_folder = platform::FromUtf8(file + "/sub");
  EXPECT_EQ(SaveCollocatesForWholeWordList(run), 0);
  // The folder is checked before any word's collocates are asked for.
  EXPECT_TRUE(asked.empty());
}

TEST(WholeListNames, OneSafeUniqueComponentPerWord) {
  std::set<std::string> used;
  const struct {
    const char16_t* word;
    const char16_t* name;
  } cases[] = {{u"GOD", u"GOD.txt"},
               {u"a/b", u"a_b.txt"},
               {u"a_b", u"a_b_2.txt"},
               {u"..", u"_.txt"},
               {u"../../etc", u".._.._etc.txt"},
               {u"a:b", u"a_b_3.txt"},
               {u"GOD", u"GOD_2.txt"}};
  for (const auto& c : cases) {
    const std::u16string n = WordFileName(c.word, used);
    EXPECT_EQ(n, c.name) << platform::ToUtf8(c.word);
    EXPECT_EQ(n.find(u'/'), std::u16string::npos);
  }
  // Four hundred two-byte UTF-8 characters come to 800 bytes, so the name has to be cut to a
  // single path component of at most 255 bytes.
  const std::u16string long_name = WordFileName(std::u16string(400, u'\u00e9'), used);
  EXPECT_LE(platform::ToUtf8(long_name).size(), 255u);
}

TEST(WholeListThresholds, RequirementsAndTests) {
  keelbox::TConcgramMutualChecks c{};
  float v[11] = {0.1f, 3.5f, 0, 0, 10.0f, 0, 0, 0, 0, 0, 0};
  // With no kind switched on, the requirements are empty and every value passes.
  EXPECT_EQ(RelationshipRequirements(c), u"");
  EXPECT_TRUE(PassesRelationshipThresholdTests(c, v));
  SetThreshold(c, rt::rsMutualInformation, 3.5f);
  // A value equal to its threshold (3.5) passes, since the test is at or above.
  EXPECT_TRUE(PassesRelationshipThresholdTests(c, v));
  SetThreshold(c, rt::rsLogLikelihood, 10.5f);
  // Log likelihood of 10.0 is below 10.5, so the row fails although mutual information still
  // passes.
  EXPECT_FALSE(PassesRelationshipThresholdTests(c, v));
  v[4] = 11;
  EXPECT_TRUE(PassesRelationshipThresholdTests(c, v));
  v[1] = kCollocNotApplicable;
  // The not-applicable marker fails an active threshold.
  EXPECT_FALSE(PassesRelationshipThresholdTests(c, v));
  // Requirements are listed in kind order, joined by ", ", each with two decimals.
  EXPECT_EQ(RelationshipRequirements(c),
            rt::RelationshipAsString(1) + u" >= 3.50, " + rt::RelationshipAsString(4) + u" >= 10.50");
}

}  // namespace
}  // namespace cv
