/*
 * Checks the whole-word-list holder by running it over three Bible books, each written in its own
 * encoding, and comparing the result with an independent count. That count is built by CountText
 * and Combined, which upper-case runs of letters; the holder's rows are compared with it through
 * ListContent. The suite fixture writes the books and caches their counts once, and each test
 * builds holders through NewHolder and Run. Later tests save, read back, cut and damage list
 * files: Bytes, ListHead and OldWordlistBody lay out older list versions by hand, and
 * ReferenceBytes writes a save's sections in their expected order. Several tests steer runs
 * through the global yield hook, the busy flag and the panic state, which TearDown puts back.
 */
#include "engine/wordlists/wordlist_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cvm/results_file_parts.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/message_sink.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"
#include "tests/support/bible_text.h"
#include "tests/support/holder_file_checks.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"
#include "tests/support/throwing_stream.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

// RegisterSettingsBlock runs during static initialisation, so it has run before any test; the bool
// only gives the call a place to happen.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// ---------------------------------------------------------------------------
// An independent count of what a word list of default settings holds: words
// are runs of letters (ASCII and Latin-1 letters), upper-cased.
bool IsLetter(char16_t c) {
  // Letters are ASCII a–z and A–Z, plus the Latin-1 block 0xC0–0xFF without 0xD7 and 0xF7. An
  // apostrophe is not a letter, so "Élise's" counts as the two words ÉLISE and S.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}
// Upper-casing here is a plain subtraction of 32, which holds for ASCII and for the Latin-1
// lower-case block. For example, 'a' (0x61) becomes 'A' (0x41) and é (0xE9) becomes É (0xC9).
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Only 0xE0–0xFE is shifted, and 0xF7 is skipped. So 0xFF and 0xDF (below the range) come back
  // unchanged, as does every code unit above 0xFF.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}
// The expected figures for one text. freq maps each upper-cased word to its number of occurrences,
// tokens is the total number of words, and lengths[L] counts the tokens of L characters for L from
// 1 to 50. Index 0 is never written by CountText.
struct TextCount {
  std::map<std::u16string, int32_t> freq;
  int32_t tokens = 0;
  int32_t lengths[51] = {};
};
// The word being built is held in w, and every non-letter flushes it. A flush of an empty w adds
// nothing, so runs of blanks or punctuation make no empty words. For "Café naïve." the result is
// tokens 2, freq {CAFÉ:1, NAÏVE:1}, lengths[4] = 1 and lengths[5] = 1.
TextCount CountText(const std::u16string& text) {
  TextCount out;
  std::u16string w;
  auto flush = [&] {
    if (w.empty()) return;
    out.freq[w] += 1;
    out.tokens += 1;
    // A word longer than 50 characters still counts in freq and tokens but gets no length bucket,
    // so the array stays in bounds.
    if (w.size() <= 50) out.lengths[w.size()] += 1;
    w.clear();
  };
  for (char16_t c : text) {
    if (IsLetter(c))
      w += Upper(c);
    else
      flush();
  }
  // This last flush picks up a word that runs to the very end of the text, with no non-letter
  // after it.
  flush();
  return out;
}
// The frequency and the number of texts a word is expected to have in the holder's list. These two
// fields match freq and n_files of a list row.
struct Expected {
  int32_t freq = 0;
  int32_t texts = 0;
};
// Adds up the per-text counts. freq is summed, and texts rises by one for each count that has the
// word at all. For example, THE appearing 10 times in one text and 20 in another gives {30, 2}.
std::map<std::u16string, Expected> Combined(const std::vector<const TextCount*>& counts) {
  std::map<std::u16string, Expected> out;
  for (const TextCount* c : counts)
    for (const auto& [w, f] : c->freq) {
      out[w].freq += f;
      out[w].texts += 1;
    }
  return out;
}
// Turns every row of a holder's list into the same word-to-Expected shape as Combined, so the two
// can be compared as whole maps. Prefix, suffix and dispersion are left out. A word met a second
// time is reported as a failure, and the later row then overwrites the earlier one.
std::map<std::u16string, Expected> ListContent(TCVWordList& list) {
  std::map<std::u16string, Expected> out;
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const TWordlist_entry_rec& d = list.Row(i)->data;
    EXPECT_TRUE(out.find(d.word) == out.end()) << platform::ToUtf8(d.word);
    out[d.word] = {d.freq, d.n_files};
  }
  return out;
}
// Needed so that EXPECT_EQ can compare two maps of Expected values and print a difference.
bool operator==(const Expected& a, const Expected& b) { return a.freq == b.freq && a.texts == b.texts; }

// A book of the King James Bible (Debian package bible-kjv), verse
// references cut, every character but letters, blanks and sentence
// punctuation made a blank, and a line of accented words added.
std::u16string Book(const char* range) {
  // Each line starts with its verse reference. Everything up to the first blank is dropped, and a
  // line with no blank is skipped altogether.
  const std::string bytes = cv_test::BibleWithReferences(range);
  std::u16string out;
  size_t line_start = 0;
  while (line_start < bytes.size()) {
    size_t end = bytes.find('\n', line_start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(line_start, end - line_start);
    line_start = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    for (char c : line.substr(space + 1)) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '.' ||
                        c == ',' || c == ';' || c == ':' || c == '?' || c == '!';
      // Every other byte becomes one blank, so the text keeps its length per line and word breaks
      // fall where they were.
      out += keep ? static_cast<char16_t>(c) : u' ';
    }
    // Each kept line ends in CR LF, whatever the line ending of the source.
    out += u"\r\n";
  }
  // The accented line is added only when the book gave some text. A missing source therefore stays
  // empty, and SetUpTestSuite's size check then marks the suite unavailable.
  if (!out.empty()) out += u"Caf\u00e9 na\u00efve r\u00e9sum\u00e9 and \u00c9lise's caf\u00e9.\r\n";
  return out;
}

// The suite fixture. Its statics hold the three books in index order 0 Ruth, 1 Jonah and 2
// Obadiah, and tests pick texts by these indexes. Each test gets its own tag handler and builds
// holders that share it.
class WordlistHolderTest : public ::testing::Test {
 protected:
  // Writes each book once for the whole suite. If any book comes back shorter than 1000
  // characters, available_ stays false and setup returns at once; the vectors may then be partly
  // filled, but every fixture test skips.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("wordlist_holder_test");
    const struct {
      const char* range;
      const char* name;
      int encoding;  // 0 UTF-8, 1 UTF-16LE with BOM, 2 windows-1252
    } books[] = {{"Ruth1:1-4:22", "ruth.txt", 0},
                 {"Jonah1:1-4:11", "jonah.txt", 1},
                 {"Obad1:1-1:21", "obadiah.txt", 2}};
    for (const auto& b : books) {
      const std::u16string text = Book(b.range);
      if (text.size() < 1000) {
        available_ = false;
        return;
      }
      std::string bytes;
      if (b.encoding == 0) {
        platform::Encode(text, platform::kCodePageUtf8, bytes);
      } else if (b.encoding == 1) {
        platform::Encode(text, platform::kCodePageUtf16LE, bytes);
        // The two-byte order mark is put in front of the UTF-16 bytes here. sizes_ therefore
        // counts it, and the statistics' byte figures are compared with that size.
        bytes = "\xFF\xFE" + bytes;
      } else {
        platform::Encode(text, 1252, bytes);
      }
      texts_.push_back(text);
      // Write returns the UTF-8 path of the file made in the temporary folder. The holder takes
      // paths as UTF-16, so each is converted once here.
      paths_.push_back(platform::FromUtf8(folder_->Write(b.name, bytes)));
      sizes_.push_back(static_cast<uint32_t>(bytes.size()));
      // The expected counts come from the UTF-16 text, not from the bytes written. A decoding slip
      // for one encoding therefore shows as a difference rather than being copied into the
      // expected figures.
      counts_.push_back(CountText(text));
    }
    available_ = true;
  }
  // Resetting the folder at the end of the suite removes the book files that every test shared.
  static void TearDownTestSuite() { folder_.reset(); }

  void JoinedShardsEqualOneRun(bool from_files);

  // Skips each fixture test when the books are missing. Otherwise it clears any panic state left
  // behind, and gives the test a fresh tag handler that has loaded the current text markers.
  void SetUp() override {
    if (!available_) GTEST_SKIP() << "the bible-kjv package is not installed";
    rt::set_global_panic_state(0);
    tags_ = std::make_shared<TTextTagHandler>(0x0409, 1252);
    tags_->LoadCurrentTextMarkers();
  }
  // Removes the yield hook and clears the panic state. A test that stopped a run or threw from the
  // hook therefore cannot leave either of them for the next test.
  void TearDown() override {
    rt::SetYieldProcess(nullptr, 0);
    rt::set_global_panic_state(0);
  }

  // Each holder is built with nullptr for three of its constructor arguments and the fixture's tag
  // handler for the other. It is then marked IsAPIRun before any run.
  std::unique_ptr<T_WholeWordlistHolder> NewHolder() {
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags_, nullptr);
    h->IsAPIRun = true;
    return h;
  }
  // A run over the given texts (indexes into the books; a path may be given).
  bool Run(T_WholeWordlistHolder& h, const std::vector<std::u16string>& paths) {
    TCVFileDetails files(false, 0);
    for (const std::u16string& p : paths) EXPECT_TRUE(files.ToolAddAFile(p)) << platform::ToUtf8(p);
    int32_t converted = -1;
    const bool ok = h.MakeWordlist(files, bmNone, kWordListType, converted).ok();
    EXPECT_EQ(converted, 0);
    return ok;
  }

  // Owns the temporary folder of the whole suite; TearDownTestSuite releases it.
  static std::unique_ptr<cv_test::TempFolder> folder_;
  static std::vector<std::u16string> texts_, paths_;
  static std::vector<uint32_t> sizes_;
  static std::vector<TextCount> counts_;
  // Stays false until all three books have been written; SetUp reads it to skip every test.
  static bool available_;
  std::shared_ptr<TTextTagHandler> tags_;
};
std::unique_ptr<cv_test::TempFolder> WordlistHolderTest::folder_;
std::vector<std::u16string> WordlistHolderTest::texts_, WordlistHolderTest::paths_;
std::vector<uint32_t> WordlistHolderTest::sizes_;
std::vector<TextCount> WordlistHolderTest::counts_;
bool WordlistHolderTest::available_ = false;

// Three texts in three encodings: every word with its frequency and number
// of texts, and each text's statistics, as the independent count has them.
TEST_F(WordlistHolderTest, ThreeTextsAgreeWithAnIndependentCount) {
  auto h = NewHolder();
  ASSERT_TRUE(Run(*h, paths_));
  EXPECT_EQ(ListContent(*h->MainWordlist()), Combined({&counts_[0], &counts_[1], &counts_[2]}));
  ASSERT_EQ(h->WordlistStats()->EntryCount(), 3);
  int64_t tokens = 0;
  for (int32_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const TOne_text_stats_rec& s = h->WordlistStats()->Row(t)->fdata;
    EXPECT_EQ(s.text_number, t);
    // With default settings every letter run counts, so running words and word-list tokens both
    // equal the independent token count.
    EXPECT_EQ(s.running_words, counts_[static_cast<size_t>(t)].tokens);
    EXPECT_EQ(s.wordlist_tokens, counts_[static_cast<size_t>(t)].tokens);
    EXPECT_EQ(s.types, static_cast<int32_t>(counts_[static_cast<size_t>(t)].freq.size()));
    // The byte figure is the size of the file on disk, so Jonah's order mark is included.
    EXPECT_EQ(s.bytes, sizes_[static_cast<size_t>(t)]);
    for (int L = 1; L <= 50; ++L)
      EXPECT_EQ(s.word_lengths[L], counts_[static_cast<size_t>(t)].lengths[L]) << L;
    // Book keeps full stops, question marks and exclamation marks, so every text has at least one
    // sentence.
    EXPECT_GT(s.sentences.count, 0);
    tokens += s.running_words;
  }
  const TOne_text_stats_rec& o = h->WordlistStats()->Overall_stats;
  // The overall row sums the three texts: the running words must equal the tokens added up in the
  // loop above.
  EXPECT_EQ(o.running_words, tokens);
  EXPECT_EQ(o.bytes, sizes_[0] + sizes_[1] + sizes_[2]);
  EXPECT_EQ(h->WordlistCounts.tokens, tokens);
  EXPECT_EQ(h->WordlistCounts.rows, h->MainWordlist()->EntryCount());
  EXPECT_EQ(o.types, h->MainWordlist()->EntryCount());
  // Rows are in alphabetical order, with a frequency order over all of them.
  for (int32_t i = 1; i < h->MainWordlist()->EntryCount(); ++i)
    EXPECT_LE(rt::CompareListWords(h->MainWordlist()->Row(i - 1)->data.word,
                                   h->MainWordlist()->Row(i)->data.word, 0x0409, false),
              0);
  ASSERT_EQ(static_cast<int32_t>(h->MainWordlist()->FrequencyOrder().size()),
            h->MainWordlist()->EntryCount());
  int32_t most = 0;
  // The highest frequency over all three texts, taken from the independent count. Only the first
  // entry of the frequency order is checked against it.
  for (const auto& [w, e] : Combined({&counts_[0], &counts_[1], &counts_[2]})) most = std::max(most, e.freq);
  EXPECT_EQ(h->MainWordlist()->Row(h->MainWordlist()->FrequencyOrder()[0])->data.freq, most);
  // After a run that finished, the busy flag must be down so grids may show data again.
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
}

// A holder made outside any export counts by the settings of the store as
// it was made: the shortest word counted, changed after it was made, changes
// none of its rows; a holder made after the change counts by it.
TEST_F(WordlistHolderTest, AHolderMadeOutsideAnExportCountsByTheSettingsOfItsMaking) {
  // was keeps the store's current settings, and a copy of it with min_length 6 is applied between
  // the making of the two holders.
  keelbox::TWordlist_settings_rec was{};
  GetWordlistSettings(&was);
  keelbox::TWordlist_settings_rec longer = was;
  longer.min_length = 6;
  auto made_before = NewHolder();
  SetWordlistSettings(&longer);
  auto made_after = NewHolder();
  // The holder made before the change has its run first. Both runs happen with the store's
  // settings as the test found them, once was has been restored; only the moment each holder was
  // made differs.
  const bool ran_before = Run(*made_before, {paths_[0]});
  SetWordlistSettings(&was);
  const bool ran_after = Run(*made_after, {paths_[0]});
  ASSERT_TRUE(ran_before && ran_after);
  EXPECT_EQ(ListContent(*made_before->MainWordlist()), Combined({&counts_[0]}));
  const std::map<std::u16string, Expected> shorter_left_out = ListContent(*made_after->MainWordlist());
  // This difference needs at least one word shorter than six letters in Ruth. The next line then
  // checks that none of them is left in the list.
  EXPECT_NE(shorter_left_out, Combined({&counts_[0]}));
  for (const auto& [word, row] : shorter_left_out) EXPECT_GE(word.size(), 6u) << platform::ToUtf8(word);
}

// An unreadable text keeps its place: the statistics row of every later text
// is still its text number, the list holds the other texts, and the run is true.
TEST_F(WordlistHolderTest, AnUnreadableTextKeepsItsPlace) {
  // The third file is added while it exists and removed afterwards, so the run meets a path that
  // can no longer be read.
  const std::string gone = folder_->Write("gone.txt", "soon removed");
  TCVFileDetails files(false, 0);
  ASSERT_TRUE(files.ToolAddAFile(paths_[0]));
  ASSERT_TRUE(files.ToolAddAFile(platform::FromUtf8(gone)));
  ASSERT_TRUE(files.ToolAddAFile(paths_[2]));
  // It is removed only after ToolAddAFile accepted it, so the file list keeps the path.
  std::filesystem::remove(gone);
  auto h = NewHolder();
  int32_t converted = 0;
  ASSERT_TRUE(h->MakeWordlist(files, bmNone, kWordListType, converted).ok());
  EXPECT_EQ(ListContent(*h->MainWordlist()), Combined({&counts_[0], &counts_[2]}));
  ASSERT_EQ(h->WordlistStats()->EntryCount(), 3);
  // The unreadable text keeps row 1 with no running words. Obadiah keeps row 2 and text number 2,
  // not row 1.
  EXPECT_EQ(h->WordlistStats()->Row(1)->fdata.running_words, 0);
  EXPECT_EQ(h->WordlistStats()->Row(2)->fdata.text_number, 2);
  EXPECT_EQ(h->WordlistStats()->Row(2)->fdata.running_words, counts_[2].tokens);
  // Exactly one text is noted as unusable, and a line of the holder's notes says the list rests on
  // the two texts that were read.
  EXPECT_EQ(h->Notes().dud_compute_files.Count(), 1);
  bool noted = false;
  for (const std::u16string& l : h->Notes().lines.lines)
    noted = noted || l.find(u"based on 2 text files") != std::u16string::npos;
  EXPECT_TRUE(noted);
}

// A run that ends by an exception (here thrown by the host's yield while
// the texts are read) leaves the grids free to show data again.
TEST_F(WordlistHolderTest, ARunEndedByAnExceptionClearsTheBusyFlag) {
  // Per its comment, this makes the first yield while the run is busy reach the host hook
  // installed below.
  const cv_test::EveryYieldReachesTheHost every_yield;  // the first yield while busy reaches the host
  auto h = NewHolder();
  // Lowered first, so that the hook throws only once the run itself has raised the flag.
  rt::Set_Global_Busy_Dont_Show_Data(false);
  rt::SetYieldProcess(
      [](intptr_t) {
        if (rt::Global_Busy_Dont_Show_Data()) throw std::runtime_error("the host stops");
      },
      0);
  // The exception comes out of MakeWordlist through Run. The hook is removed before the flag is
  // checked, so no later yield can throw.
  EXPECT_THROW(Run(*h, {paths_[0]}), std::runtime_error);
  rt::SetYieldProcess(nullptr, 0);
  // The flag the run raised must be down again even though the run ended by an exception.
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
}

// Stop requests, seen while the first of three texts is read.
TEST_F(WordlistHolderTest, StopRequestsDuringTheFirstText) {
  // Per its comment, the yields counted here reach the host hook.
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  // state is the panic value set halfway through text 1. list_of_first_text says whether the list
  // must then hold part of Ruth, or be empty.
  struct Case {
    uint8_t state;
    bool list_of_first_text;
  } cases[] = {{1, true}, {2, true}, {3, false}};
  // These are static so that the captureless lambdas below can reach them; each run resets the
  // ones it uses.
  static T_WholeWordlistHolder* running = nullptr;
  static uint8_t wanted = 0;
  static int yields = 0, stop_at = 0;
  // Yields while text 1 is read; the request comes halfway through them.
  const auto counter = [](intptr_t) {
    // Counts a yield only while the run is busy, a file size is known and no statistics row exists
    // yet. That is, only while the first text is still being read, and only before a stop has been
    // asked for. When the count reaches stop_at, the wanted panic state is set once.
    if (rt::Global_Busy_Dont_Show_Data() && running->FileChanges().file_size > 0 &&
        running->WordlistStats()->EntryCount() == 0 && rt::global_panic_state() == 0 && ++yields == stop_at)
      rt::set_global_panic_state(wanted);
  };
  {
    auto h = NewHolder();
    running = h.get();
    yields = 0;
    // ++yields never equals -1, so this run over Ruth alone is never stopped, and yields ends as
    // the number of counted yields during text 1.
    stop_at = -1;
    rt::SetYieldProcess(counter, 0);
    ASSERT_TRUE(Run(*h, {paths_[0]}));
    rt::SetYieldProcess(nullptr, 0);
  }
  const int text1_yields = yields;
  // More than 20 yields, so that the midpoint falls well inside the text rather than at its edges.
  ASSERT_GT(text1_yields, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    auto h = NewHolder();
    running = h.get();
    wanted = c.state;
    yields = 0;
    // If text 1 gave 60 counted yields, the stop request comes at the 30th.
    stop_at = text1_yields / 2;
    rt::SetYieldProcess(counter, 0);
    // A stopped run still answers true.
    ASSERT_TRUE(Run(*h, paths_));
    rt::SetYieldProcess(nullptr, 0);
    // The request was actually made: the counter reached the midpoint.
    ASSERT_GE(yields, stop_at);
    if (c.list_of_first_text) {
      // What was counted of text 1, and nothing of the texts after it.
      const auto got = ListContent(*h->MainWordlist());
      EXPECT_GT(got.size(), 20u);
      // Every word kept must be one of Ruth's, with no more occurrences than Ruth has and one
      // text. Nothing from Jonah or Obadiah has been added.
      for (const auto& [w, e] : got) {
        ASSERT_TRUE(counts_[0].freq.count(w)) << platform::ToUtf8(w);
        EXPECT_LE(e.freq, counts_[0].freq.at(w));
        EXPECT_EQ(e.texts, 1);
      }
      EXPECT_LE(h->WordlistStats()->EntryCount(), 1);
    } else {
      // For this state nothing of the partly read text is kept.
      EXPECT_EQ(h->MainWordlist()->EntryCount(), 0);
    }
    // Cleared for each case, because the counter only counts while the panic state is 0.
    rt::set_global_panic_state(0);
  }
}

// A stopped run answers its list at once and leaves its frequency order to
// be made when first read; the list is then an ordinary list again: a row
// added before the order is read comes after the rows the run counted, which
// are in descending frequency. Stopped halfway through the first text, as
// above.
TEST_F(WordlistHolderTest, AStoppedListTakesRowsAddedBeforeItsOrderIsRead) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  static T_WholeWordlistHolder* running = nullptr;
  static int yields = 0, stop_at = -1;
  const auto stopping = [](intptr_t) {
    if (rt::Global_Busy_Dont_Show_Data() && running->FileChanges().file_size > 0 &&
        running->WordlistStats()->EntryCount() == 0 && rt::global_panic_state() == 0 && ++yields == stop_at)
      rt::set_global_panic_state(2);
  };
  auto h = NewHolder();
  running = h.get();
  yields = 0;
  stop_at = 200;
  rt::SetYieldProcess(stopping, 0);
  ASSERT_TRUE(Run(*h, paths_));
  rt::SetYieldProcess(nullptr, 0);
  // A text with fewer than 200 counted yields would leave the run unstopped; that fails here
  // instead of testing an ordinary list.
  ASSERT_EQ(yields, stop_at) << "the run was not stopped";
  rt::set_global_panic_state(0);
  TCVWordList& l = *h->MainWordlist();
  const int32_t counted = l.EntryCount();
  ASSERT_GT(counted, 20);
  TWordlist_entry_rec d;
  // The added row has frequency 1. It is expected at index counted, which is the end of the rows.
  d.word = u"ZZZ ADDED";
  d.freq = 1;
  d.n_files = 1;
  l.Add(TWordlistEntry::Create(&l, d));
  // The first read of the order comes after the Add, so the order must cover the added row as
  // well.
  const std::vector<int32_t> order = l.FrequencyOrder();
  ASSERT_EQ(static_cast<int32_t>(order.size()), counted + 1);
  std::vector<int32_t> seen = order;
  std::sort(seen.begin(), seen.end());
  // The sorted copy must be exactly 0..counted, so each row appears in the order once.
  for (int32_t i = 0; i <= counted; ++i)
    ASSERT_EQ(seen[static_cast<size_t>(i)], i) << "a row twice or missing";
  int32_t out_of_order = 0;
  // Only the first counted entries of the order are checked for descending frequency. The added
  // row is checked by its place at the end alone.
  for (int32_t k = 1; k < counted; ++k)
    if (l.Row(order[static_cast<size_t>(k - 1)])->data.freq < l.Row(order[static_cast<size_t>(k)])->data.freq)
      ++out_of_order;
  EXPECT_EQ(out_of_order, 0) << "the counted rows are not in descending frequency";
  EXPECT_EQ(order.back(), counted) << "the added row is not after the counted rows";
}

// Merging the holders of two runs gives what one run over all texts gives.
TEST_F(WordlistHolderTest, MergingTwoRunsEqualsOneRun) {
  auto a = NewHolder();
  auto b = NewHolder();
  auto all = NewHolder();
  // a holds Ruth and Obadiah, b holds Jonah, and all holds the three in one run.
  ASSERT_TRUE(Run(*a, {paths_[0], paths_[2]}));
  ASSERT_TRUE(Run(*b, {paths_[1]}));
  ASSERT_TRUE(Run(*all, paths_));
  // The second argument is the name given to the list merged in. A true answer means b was taken
  // into a.
  ASSERT_TRUE(a->MergeWith(b.get(), u"b.lst"));
  EXPECT_EQ(ListContent(*a->MainWordlist()), ListContent(*all->MainWordlist()));
  EXPECT_EQ(a->WordlistStats()->EntryCount(), 3);
  EXPECT_EQ(a->WordlistCounts.tokens, all->WordlistCounts.tokens);
  // rows_too is compared with the one run's row count. WordlistCounts.rows is not compared here.
  EXPECT_EQ(a->WordlistCounts.rows_too, all->MainWordlist()->EntryCount());
  // The frequency order covers the merged rows in descending frequency.
  const TCVWordList& l = *a->MainWordlist();
  ASSERT_EQ(static_cast<int32_t>(l.FrequencyOrder().size()), l.EntryCount());
  for (size_t i = 1; i < l.FrequencyOrder().size(); ++i)
    EXPECT_GE(l.Row(l.FrequencyOrder()[i - 1])->data.freq, l.Row(l.FrequencyOrder()[i])->data.freq);
}

// Shards joined one after another give one run over all texts in every row
// (in order) and every statistic: each text keeps its row, numbered as in
// the one run, and the overall figures agree. Dispersion aside: the join has
// none. Joining a shard again is refused and changes nothing. The shards are
// joined as made, and as a batch system joins them: each saved, the files
// read back and joined.
TEST_F(WordlistHolderTest, JoinedShardsEqualOneRunAndAShardJoinsOnce) {
  // The same checks run twice: on the shard holders as made, and on holders that read each shard
  // back from a saved file.
  for (const bool from_files : {false, true}) {
    SCOPED_TRACE(from_files ? "shards saved and read back" : "shards as made");
    JoinedShardsEqualOneRun(from_files);
  }
}

// Shards are joined into shard 0 in index order, 1 and then 2. The texts therefore keep the
// numbers 0, 1 and 2 they have in the one run, and rows can be compared by index.
void WordlistHolderTest::JoinedShardsEqualOneRun(bool from_files) {
  auto all = NewHolder();
  ASSERT_TRUE(Run(*all, paths_));
  // Makes a holder for text k alone. When reading from files, the holder is saved as shard<k>.lst
  // and a fresh holder that read that file is returned in its place.
  auto shard_of = [&](size_t k) {
    auto made = NewHolder();
    EXPECT_TRUE(Run(*made, {paths_[k]}));
    if (!from_files) return made;
    const std::u16string path = platform::FromUtf8(folder_->File("shard" + std::to_string(k) + ".lst"));
    EXPECT_TRUE(made->SaveToFile(path, 0, 0, 0).ok());
    auto back = NewHolder();
    EXPECT_TRUE(back->ReadWholeFromFile(path, 0).read_ok);
    return back;
  };
  auto joined = shard_of(0);
  for (size_t k = 1; k < paths_.size(); ++k) {
    auto shard = shard_of(k);
    // MergeRefusal holds the holder's reason when a merge is refused, and is printed if a join
    // fails.
    ASSERT_TRUE(joined->MergeWith(shard.get(), u"shard.lst")) << platform::ToUtf8(joined->MergeRefusal);
  }
  const TCVWordList& j = *joined->MainWordlist();
  const TCVWordList& w = *all->MainWordlist();
  ASSERT_EQ(j.EntryCount(), w.EntryCount());
  for (int32_t i = 0; i < w.EntryCount(); ++i) {
    ASSERT_EQ(j.Row(i)->data.word, w.Row(i)->data.word) << "row " << i;
    EXPECT_EQ(j.Row(i)->data.freq, w.Row(i)->data.freq) << platform::ToUtf8(w.Row(i)->data.word);
    EXPECT_EQ(j.Row(i)->data.n_files, w.Row(i)->data.n_files) << platform::ToUtf8(w.Row(i)->data.word);
    // A join keeps no dispersion: every row holds 0 and the list does not claim dispersion data.
    EXPECT_EQ(j.Row(i)->data.dispersion, 0.0f);
  }
  EXPECT_FALSE(j.StoredListInfo.Has(rt::slHasDispersionData));
  ASSERT_EQ(joined->WordlistStats()->EntryCount(), all->WordlistStats()->EntryCount());
  for (int32_t t = 0; t < all->WordlistStats()->EntryCount(); ++t) {
    SCOPED_TRACE(t);
    const TOne_text_stats_rec& a = all->WordlistStats()->Row(t)->fdata;
    const TOne_text_stats_rec& b = joined->WordlistStats()->Row(t)->fdata;
    EXPECT_EQ(b.text_number, t);
    EXPECT_EQ(b.text_number, a.text_number);
    // Each statistics row must also keep its text's file name, so a row cannot be matched with the
    // wrong text.
    EXPECT_EQ(joined->WordlistStats()->Row(t)->GetDataFormatted().file_name,
              all->WordlistStats()->Row(t)->GetDataFormatted().file_name);
    EXPECT_EQ(b.running_words, a.running_words);
    EXPECT_EQ(b.types, a.types);
    EXPECT_EQ(b.sentences.count, a.sentences.count);
  }
  const TOne_text_stats_rec& a = all->WordlistStats()->Overall_stats;
  const TOne_text_stats_rec& b = joined->WordlistStats()->Overall_stats;
  EXPECT_EQ(b.running_words, a.running_words);
  EXPECT_EQ(b.types, a.types);
  EXPECT_EQ(b.bytes, a.bytes);
  EXPECT_EQ(b.wordlist_tokens, a.wordlist_tokens);
  EXPECT_EQ(b.text_number, a.text_number);
  for (auto unit : {&TOne_text_stats_rec::sentences, &TOne_text_stats_rec::paragraphs}) {
    EXPECT_EQ((b.*unit).count, (a.*unit).count);
    // The tolerances are relative, with a floor of 1. A sentence mean of 15.0 may differ by
    // 0.0015; a mean of 0.5 may differ by 0.0001.
    EXPECT_NEAR((b.*unit).mean, (a.*unit).mean, 1e-4 * std::max(1.0f, (a.*unit).mean));
    EXPECT_NEAR((b.*unit).sd, (a.*unit).sd, 1e-3 * std::max(1.0f, (a.*unit).sd));
  }
  // All 51 word-length buckets are compared, bucket 0 included.
  for (int i = 0; i < 51; ++i) EXPECT_EQ(b.word_lengths[i], a.word_lengths[i]) << i;
  // The counts a run holds are the run's, not a file's.
  if (!from_files) {
    EXPECT_EQ(joined->WordlistCounts.tokens, all->WordlistCounts.tokens);
  }

  // The last shard again: its words would count twice and its text once.
  auto again = NewHolder();
  ASSERT_TRUE(Run(*again, {paths_[2]}));
  const auto before = ListContent(*joined->MainWordlist());
  const int32_t texts_before = joined->WordlistStats()->EntryCount();
  const int32_t words_before = joined->WordlistStats()->Overall_stats.running_words;
  // The second join of the same text is refused as a whole, and the reason names the text's file.
  EXPECT_FALSE(joined->MergeWith(again.get(), u"again.lst"));
  EXPECT_NE(joined->MergeRefusal.find(u"obadiah.txt"), std::u16string::npos)
      << platform::ToUtf8(joined->MergeRefusal);
  EXPECT_EQ(ListContent(*joined->MainWordlist()), before);
  EXPECT_EQ(joined->WordlistStats()->EntryCount(), texts_before);
  EXPECT_EQ(joined->WordlistStats()->Overall_stats.running_words, words_before);
  // A refusal takes nothing from the holder that was offered.
  EXPECT_GT(again->MainWordlist()->EntryCount(), 0) << "the refused list keeps its rows";
}

// An index run hands every token to the index and makes no word list; the
// statistics take the index's type count.
TEST_F(WordlistHolderTest, AnIndexRunFillsTheIndex) {
  // The index handler is made in create mode. Its token file is named after base, and it fills the
  // holder's index list and statistics.
  auto h = NewHolder();
  const std::string base = folder_->File("three_index");
  h->fIndexHandler = std::make_unique<TIndexHandler>(h.get(), h->IndexWordList(), h->WordlistStats(),
                                                     platform::FromUtf8(base + ".tokens"), kIndexCreate);
  ASSERT_TRUE(h->fIndexHandler->LoadedTheFiles().Or(false));
  TCVFileDetails files(false, 0);
  for (const std::u16string& p : paths_) ASSERT_TRUE(files.ToolAddAFile(p));
  int32_t converted = 0;
  // An index run over all three texts. Tokens go to the index, and the main word list stays empty.
  ASSERT_TRUE(h->MakeWordlist(files, bmNone, kIndexWordListType, converted).ok());
  EXPECT_EQ(h->ResultsFile().MainFile.list_type, kIndexWordListType);
  EXPECT_EQ(h->MainWordlist()->EntryCount(), 0);
  // In an index run the eldest list is the index list, not the main list.
  EXPECT_EQ(h->EldestSister(), h->IndexWordList());
  // The index's type count must equal the number of distinct words over the three texts, as the
  // independent count has them.
  const int32_t types = static_cast<int32_t>(Combined({&counts_[0], &counts_[1], &counts_[2]}).size());
  EXPECT_EQ(h->fIndexHandler->overall_index_types, types);
  EXPECT_EQ(h->WordlistStats()->Overall_stats.types, types);
  ASSERT_EQ(h->WordlistStats()->EntryCount(), 3);
  for (int32_t t = 0; t < 3; ++t)
    EXPECT_EQ(h->WordlistStats()->Row(t)->fdata.running_words, counts_[static_cast<size_t>(t)].tokens) << t;
}

// One list per text: each list and its statistics are those of its text
// alone, whatever came before it.
TEST_F(WordlistHolderTest, OneListPerTextStartsAfreshForEachText) {
  // Each call of the callback comes after one text has been listed. The callback compares the
  // holder's current list and statistics with that text's count alone.
  auto h = NewHolder();
  TCVFileDetails files(false, 0);
  for (const std::u16string& p : paths_) ASSERT_TRUE(files.ToolAddAFile(p));
  size_t seen = 0;
  // MakeOneListPerText answers false here because the callback answered false for the second text,
  // after which no third text is listed.
  EXPECT_FALSE(h->MakeOneListPerText(files, [&](const TChosenFileDetailsFullRec& d) {
    SCOPED_TRACE(seen);
    // short_name is a bare name; joined with the folder it must be the path of the seen-th text,
    // so texts come in the order they were added.
    EXPECT_EQ(platform::FromUtf8(folder_->File(platform::ToUtf8(d.short_name))), paths_[seen]);
    EXPECT_EQ(ListContent(*h->MainWordlist()), Combined({&counts_[seen]}));
    EXPECT_EQ(h->WordlistStats()->EntryCount(), 1);
    EXPECT_EQ(h->WordlistStats()->Overall_stats.running_words, counts_[seen].tokens);
    EXPECT_EQ(h->WordlistStats()->Overall_stats.bytes, sizes_[seen]);
    // The text's own divisions: every word of the list has a dispersion.
    bool some_dispersion = false;
    // A list made from one text has dispersion over that text's own divisions, so at least one row
    // must be above 0.
    for (int32_t i = 0; i < h->MainWordlist()->EntryCount(); ++i)
      some_dispersion = some_dispersion || h->MainWordlist()->Row(i)->data.dispersion > 0;
    EXPECT_TRUE(some_dispersion);
    ++seen;
    return seen < 2;  // the second save fails: no third list
  }));
  EXPECT_EQ(seen, 2u);
}

// One list per text reads each text as the combined run does: the text
// settings' asking for composed characters holds (a zero-width non-joiner
// stays inside its word), and the post at each text's end carries the
// text's number.
TEST_F(WordlistHolderTest, OneListPerTextKeepsTheTextSettingsAndNumbersItsPosts) {
  const cv_test::TempFolder own("wordlist_holder_per_text");
  std::vector<std::u16string> paths;
  // Three files with the same words, each UTF-8 with its three-byte order mark, holding "ab", a
  // zero-width non-joiner, "cd" and then "ef".
  for (int t = 0; t < 3; ++t) {
    std::string bytes;
    platform::Encode(u"ab\u200Ccd ef", platform::kCodePageUtf8, bytes);
    paths.push_back(platform::FromUtf8(own.Write("t" + std::to_string(t) + ".txt", "\xEF\xBB\xBF" + bytes)));
  }
  for (const bool composed : {false, true}) {
    SCOPED_TRACE(composed);
    auto h = NewHolder();
    h->Settings().ftextsettings.require_precomposed = composed ? 1 : 0;
    TCVFileDetails files(false, 0);
    for (const std::u16string& p : paths) ASSERT_TRUE(files.ToolAddAFile(p));
    // The window number is kept here and put back after the posts are read, so later tests see the
    // window they had.
    const uint32_t window_before = rt::global_own_HWnd();
    rt::set_global_own_HWnd(4242);
    // Cleared so that only posts made by this run are counted.
    platform::ClearPostedMessages();
    std::vector<std::map<std::u16string, int32_t>> lists;
    EXPECT_TRUE(h->MakeOneListPerText(files, [&](const TChosenFileDetailsFullRec&) {
      std::map<std::u16string, int32_t> l;
      for (const auto& [w, e] : ListContent(*h->MainWordlist())) l[w] = e.freq;
      lists.push_back(l);
      return true;
    }));
    std::vector<uint32_t> numbers;
    // Only posts to window 4242 with the text-done message count. Their wparam must give the text
    // numbers 0, 1 and 2 in order.
    for (const platform::PostedMessage& m : platform::PostedMessages())
      if (m.window == 4242 && m.message == kMsgWordlistTextDone)
        numbers.push_back(static_cast<uint32_t>(m.wparam));
    rt::set_global_own_HWnd(window_before);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(lists.size(), 3u);
    const std::map<std::u16string, int32_t> want =
        composed ? std::map<std::u16string, int32_t>{{u"AB\u200CCD", 1}, {u"EF", 1}}
                 : std::map<std::u16string, int32_t>{{u"AB", 1}, {u"CD", 1}, {u"EF", 1}};
    for (const auto& l : lists) EXPECT_EQ(l, want);
  }
}

// A text converted to UTF-16 on disk when first met is read twice; its bytes
// count once in the run's figures.
TEST_F(WordlistHolderTest, AConvertedTextCountsItsBytesOnce) {
  const uint8_t options_before = GetConvertTextFileOptions();
  // The convert option is set to 1 for this run only; the value the test found is kept in
  // options_before.
  SetConvertTextFileOptions(1);
  std::string bytes;
  platform::Encode(texts_[0], platform::kCodePageUtf8, bytes);
  const cv_test::TempFolder own("wordlist_holder_convert");
  const std::u16string path = platform::FromUtf8(own.Write("ruth_converted.txt", bytes));
  auto h = NewHolder();
  const bool ok = Run(*h, {path});
  // Put back before ASSERT_TRUE, so a failed run, which returns from the test, cannot leave the
  // option set for later tests.
  SetConvertTextFileOptions(options_before);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ListContent(*h->MainWordlist()), Combined({&counts_[0]}));
  ASSERT_EQ(h->WordlistStats()->EntryCount(), 1);
  // The row's bytes, the overall bytes and the holder's total of bytes done must all agree, even
  // though the text is read twice.
  const uint32_t text_bytes = h->WordlistStats()->Row(0)->fdata.bytes;
  EXPECT_GT(text_bytes, 0u);
  EXPECT_EQ(h->WordlistStats()->Overall_stats.bytes, text_bytes);
  EXPECT_EQ(h->overall_file_bytes_done, text_bytes);
}

// Batch runs: one result per text, or per folder, saved into the batch
// folder; each saved list holds exactly its texts.
TEST_F(WordlistHolderTest, BatchRunsSaveOneResultPerTextOrFolder) {
  const cv_test::TempFolder place("wordlist_holder_batch");
  // Ruth and Jonah in one folder, Obadiah in another.
  std::vector<std::u16string> paths;
  // Ruth and Jonah share folder a, and Obadiah is alone in folder b. A per-folder run must
  // therefore give two results.
  const char* where[] = {"a/ruth.txt", "a/jonah.txt", "b/obadiah.txt"};
  for (size_t t = 0; t < 3; ++t) {
    std::string bytes;
    // Each book is copied byte for byte from the suite's file, so the expected counts in counts_
    // still hold.
    FILE* f = std::fopen(platform::ToUtf8(paths_[t]).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    paths.push_back(platform::FromUtf8(place.Write(where[t], bytes)));
  }
  struct Case {
    TBatchMode mode;
    bool zip;
    // Each pair is a saved file name and the text indexes, in order, that the file must hold. The
    // zip case lists none and checks only the entry count.
    std::vector<std::pair<std::string, std::vector<size_t>>> results;  // file, texts in it
  } cases[] = {
      {bmEveryText, false, {{"ruth.lst", {0}}, {"jonah.lst", {1}}, {"obadiah.lst", {2}}}},
      {bmEveryFolder, false, {{"these files jonah.lst", {0, 1}}, {"these files obadiah.lst", {2}}}},
      {bmEveryText, true, {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // Each case writes under its own folder, out0, out1 and out2, so a file from one case cannot
    // be read as another case's result.
    const std::string root = place.File("out" + std::to_string(round++));
    TDummy dummy;
    TBatchProceduresRec batch;
    // The batch record is set up with InitBatchProcedures first. Its root folder and zip flag are
    // then set, and the holder points to it.
    InitBatchProcedures(batch, dummy);
    batch.BatchRootFolder = platform::FromUtf8(root);
    batch.Zip_Too = c.zip;
    auto h = NewHolder();
    h->BatchProcedures = &batch;
    TCVFileDetails files(false, 0);
    for (const std::u16string& p : paths) ASSERT_TRUE(files.ToolAddAFile(p));
    int32_t converted = 0;
    ASSERT_TRUE(h->MakeWordlist(files, c.mode, kWordListType, converted).ok());
    // In batch mode every result goes to its file, so the holder's own list ends empty.
    EXPECT_EQ(h->MainWordlist()->EntryCount(), 0);  // each result went to its file
    if (c.zip) {
      const std::string zip = root + "/" + platform::ToUtf8(batch.ZipShortFilename);
      // With Zip_Too set, the batch ends with one zip named by ZipShortFilename, holding three
      // entries, one for each text.
      EXPECT_EQ(ZipEntryCount(platform::FromUtf8(zip)), 3) << zip;
      continue;
    }
    for (const auto& [file, texts] : c.results) {
      SCOPED_TRACE(file);
      auto back = NewHolder();
      // Each saved result is read into a fresh holder, and its words must be exactly those of the
      // texts listed for it.
      ASSERT_TRUE(back->ReadWholeFromFile(platform::FromUtf8(root + "/" + file), 0).read_ok);
      std::vector<const TextCount*> counts;
      for (size_t t : texts) counts.push_back(&counts_[t]);
      EXPECT_EQ(ListContent(*back->MainWordlist()), Combined(counts));
      ASSERT_EQ(back->WordlistStats()->EntryCount(), static_cast<int32_t>(texts.size()));
      for (size_t k = 0; k < texts.size(); ++k)
        EXPECT_EQ(back->WordlistStats()->Row(static_cast<int32_t>(k))->fdata.running_words,
                  counts_[texts[k]].tokens);
    }
  }
}

// ---------------------------------------------------------------------------
// Word-list files.
struct FileRow {
  std::u16string word, prefix, suffix;
  int32_t freq, texts;
  float dispersion;
};

// Rows are matched by word, prefix and suffix through Find_Word, not by index, so the two lists
// may order rows differently.
void ExpectSameHolder(T_WholeWordlistHolder& a, T_WholeWordlistHolder& b) {
  ASSERT_EQ(a.MainWordlist()->EntryCount(), b.MainWordlist()->EntryCount());
  for (int32_t i = 0; i < a.MainWordlist()->EntryCount(); ++i) {
    const TWordlist_entry_rec& x = a.MainWordlist()->Row(i)->data;
    const int32_t j = b.MainWordlist()->Find_Word(x.word, x.prefix, x.suffix);
    ASSERT_GE(j, 0) << platform::ToUtf8(x.word);
    const TWordlist_entry_rec& y = b.MainWordlist()->Row(j)->data;
    EXPECT_EQ(x.freq, y.freq);
    EXPECT_EQ(x.n_files, y.n_files);
    // Dispersion is compared with memcmp, not ==, so the float must match bit for bit: 0.0 against
    // -0.0 fails, and two equal NaN patterns pass.
    EXPECT_EQ(std::memcmp(&x.dispersion, &y.dispersion, 4), 0) << platform::ToUtf8(x.word);
  }
  ASSERT_EQ(a.WordlistStats()->EntryCount(), b.WordlistStats()->EntryCount());
  for (int32_t i = 0; i < a.WordlistStats()->EntryCount(); ++i) {
    const auto* x = reinterpret_cast<const uint8_t*>(&a.WordlistStats()->Row(i)->fdata);
    const auto* y = reinterpret_cast<const uint8_t*>(&b.WordlistStats()->Row(i)->fdata);
    // Statistics rows are compared byte by byte in two ranges only: everything before
    // folder_index, and from centrality_mean up to spare_336. Bytes outside those ranges may
    // differ.
    for (size_t at = 0; at < sizeof(TOne_text_stats_stored); ++at)
      if (at < offsetof(TOne_text_stats_stored, folder_index) ||
          (at >= offsetof(TOne_text_stats_stored, centrality_mean) &&
           at < offsetof(TOne_text_stats_stored, spare_336))) {
        ASSERT_EQ(x[at], y[at]) << "row " << i << " byte " << at;
      }
  }
  EXPECT_EQ(a.Notes().lines.lines, b.Notes().lines.lines);
  // Only the first 24 bytes of the word-list settings are compared.
  EXPECT_EQ(std::memcmp(&a.WordlistSettings, &b.WordlistSettings, 24), 0);
  ASSERT_EQ(a.KeyWordList()->EntryCount(), b.KeyWordList()->EntryCount());
  for (int32_t i = 0; i < a.KeyWordList()->EntryCount(); ++i) {
    const TKeywordRowData& x = a.KeyWordList()->Row(i)->data;
    // Key words are matched by word. A word missing in b makes Row answer a null entry, which the
    // next line turns into a failure.
    const TKeyWordEntry* y = b.KeyWordList()->Row(b.KeyWordList()->Find_Word(x.word));
    ASSERT_NE(y, nullptr);
    // The numeric part of each key-word record is compared over kKeywordNumericBytes bytes, so
    // floats must match bit for bit.
    EXPECT_EQ(std::memcmp(&x.rec, &y->data.rec, kKeywordNumericBytes), 0);
    EXPECT_EQ(x.notes.lines, y->data.notes.lines);
  }
  EXPECT_EQ(a.KeyWordList()->fKWStats->EntryCount(), b.KeyWordList()->fKWStats->EntryCount());
}

// Reads the whole file in binary. A missing or empty file is reported as a failure, and the empty
// string is still returned.
std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  EXPECT_FALSE(out.empty()) << path;
  return out;
}

// A list of three real texts, with affixes and key words added, saved and
// read back: the same rows (floats bit for bit), statistics, notes and key
// words. The file carries tool 0's signature whatever tool saved it.
TEST_F(WordlistHolderTest, WordListFileRoundTrip) {
  auto h = NewHolder();
  ASSERT_TRUE(Run(*h, paths_));
  // Rows 3 and 5 get a prefix and a suffix, and the list is marked as having affixes, so the save
  // must carry both strings.
  h->MainWordlist()->Row(3)->data.prefix = u"<b>";
  h->MainWordlist()->Row(5)->data.suffix = u"</i>";
  h->MainWordlist()->StoredListInfo.Set(rt::slHasAffixes, true);
  TKeywordRowData k;
  k.rec.freq = 30;
  k.rec.ref_freq = 2;
  // These values are exact in binary floats, so the bit-for-bit check after the round trip depends
  // on the file alone.
  k.rec.keyness = 91.625f;
  k.rec.BIC = 80.0625f;
  k.rec.log_ratio = 3.5f;
  k.word = u"NAOMI";
  k.notes.Add(u"from Ruth");
  h->KeyWordList()->Add(TKeyWordEntry::Create(h->KeyWordList(), std::move(k)));
  TOne_text_stats_rec study;
  study.file_name = u"ruth.lst";
  h->KeyWordList()->fKWStats->Add(TCVBaseStatsEntry::Create(study, h->KeyWordList()->fKWStats.get(), false));
  const uint8_t tool_before = rt::current_tool_var();
  // The tool is switched to 1 for the save and switched back right after. The file must still
  // start with tool 0's signature.
  rt::set_current_tool_var(1);
  const std::string path = folder_->File("three.lst");
  ASSERT_TRUE(h->SaveToFile(platform::FromUtf8(path), 0, 0, 96).ok());
  rt::set_current_tool_var(tool_before);
  const std::string bytes = ReadAll(path);
  int32_t signature = 0;
  std::memcpy(&signature, bytes.data(), 4);
  EXPECT_EQ(signature, rt::CurrentSignature(0));

  auto back = NewHolder();
  // The second argument of ReadWholeFromFile is 5 for this read; the reads elsewhere pass 0.
  const T2_BooleanRec r = back->ReadWholeFromFile(platform::FromUtf8(path), 5);
  ASSERT_TRUE(r.read_ok);
  EXPECT_EQ(back->ResultsFile().MainFile.list_type, kWordListType);
  ExpectSameHolder(*h, *back);
  EXPECT_TRUE(back->MainWordlist()->StoredListInfo.Has(rt::slHasAffixes));
  EXPECT_EQ(back->TextSettings().wordlist_tag_treatment != 0, true);

  // Cut files: always false, and the holder that read them stays as it was.
  const std::string header = bytes.substr(0, sizeof(rt::TCheckSignature));
  std::vector<size_t> cuts;
  // Cut points start after the header, with a step of about a 150th of the file; a 30000-byte file
  // gives a step of 201. The last 64 offsets are all added as well, where the final sections end.
  for (size_t c = sizeof(rt::TCheckSignature); c < bytes.size(); c += bytes.size() / 150 + 1)
    cuts.push_back(c);
  for (size_t c = bytes.size() > 64 ? bytes.size() - 64 : 0; c < bytes.size(); ++c) cuts.push_back(c);
  for (size_t c : cuts) {
    const std::string cut_path = folder_->Write("cut.lst", bytes.substr(0, c));
    // Each cut file is read into the same holder that read the whole file. The final
    // ExpectSameHolder shows that no failed read changed it.
    EXPECT_FALSE(back->ReadWholeFromFile(platform::FromUtf8(cut_path), 0).read_ok) << c;
  }
  ExpectSameHolder(*h, *back);
}

// ---------------------------------------------------------------------------
// Word-list files of older list versions, laid out byte by byte.
struct Bytes {
  std::string b;
  template <typename T>
  Bytes& put(T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    b.append(static_cast<const char*>(p), n);
    return *this;
  }
  // Writes a 32-bit character count and then each character, as 16 bits or as its low 8 bits
  // alone. u"RUTH" gives 4 followed by 8 bytes in unicode, or 4 bytes otherwise.
  Bytes& str(const std::u16string& s, bool unicode) {
    put(static_cast<int32_t>(s.size()));
    for (char16_t c : s) {
      if (unicode)
        put(static_cast<uint16_t>(c));
      else
        put(static_cast<uint8_t>(c));
    }
    return *this;
  }
  // Runs a save into a memory stream and appends what it wrote. A save answering false is
  // reported, but the bytes are still appended.
  Bytes& stream(const std::function<bool(platform::Stream&)>& write) {
    platform::MemoryStream m;
    EXPECT_TRUE(write(m));
    b.append(reinterpret_cast<const char*>(m.bytes().data()), m.bytes().size());
    return *this;
  }
};

// Writes a list head of 135 bytes: the leading marker, version, list type byte and row count, four
// zero 32-bit fields, 104 zero bytes, the unicode flag and a final zero byte.
void ListHead(Bytes& out, int32_t version, uint8_t type, int32_t rows, bool unicode) {
  out.put<int32_t>(0x314C5643).put<int32_t>(version).put<uint8_t>(type).put<int32_t>(rows).put<int32_t>(0);
  out.put<uint32_t>(0).put<int32_t>(0).put<int32_t>(0);
  out.b.append(104, '\0');
  out.put<uint8_t>(unicode ? 1 : 0).put<uint8_t>(0);
}

struct OldRow {
  const char16_t* word;
  const char16_t* prefix;
  int32_t freq, texts;
};

// The body of a word-list file (after the 57-byte header) of list version v.
std::string OldWordlistBody(int32_t v, const std::vector<OldRow>& rows, bool unicode) {
  Bytes out;
  TCorvantisHolderExtraStuffHolder extra;
  extra.data.stored.CorvantisHolderVersion = 19;
  extra.data.stored.main_list_count = static_cast<int32_t>(rows.size());
  out.stream([&](platform::Stream& s) { return extra.SaveToStream(s); });
  keelbox::TWordlist_settings_rec ws{};
  const int16_t chunk = 500;
  // The first two bytes of the settings record are set to 500. The test reads them back from the
  // holder as the same 16-bit value.
  std::memcpy(&ws, &chunk, 2);
  out.raw(&ws, sizeof ws);
  out.put<int32_t>(2).str(u"an old list", true).str(u"line two", true);
  keelbox::TTextsett_rec32 ts{};
  GetTextSettings(&ts);
  out.stream([&](platform::Stream& s) { return SaveTextSettingsBlock(s, ts); });
  // The word list: reserved byte, frequency order, list head and rows.
  out.put<uint8_t>(0x5A).put<int32_t>(static_cast<int32_t>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) out.put<int32_t>(static_cast<int32_t>(i));
  ListHead(out, v, 0, static_cast<int32_t>(rows.size()), unicode);
  for (const OldRow& r : rows) {
    out.put<int32_t>(r.texts).put<int32_t>(r.freq).str(r.word, unicode);
    // From version 11 each row carries a prefix and an empty suffix. Version 10 rows have neither,
    // which is why empty prefixes are expected there.
    if (v >= 11) out.str(r.prefix, unicode).str(u"", unicode);
    out.put<uint8_t>(0).put<uint8_t>(0);
  }
  // The statistics of two texts.
  TCVStatsList stats(nullptr);
  for (int t = 0; t < 2; ++t) {
    TOne_text_stats_rec rec;
    rec.running_words = 100 + t;
    rec.file_name = u"/old/t" + std::u16string(1, static_cast<char16_t>(u'1' + t)) + u".txt";
    stats.Add(TCVBaseStatsEntry::Create(rec, &stats, false));
  }
  out.stream([&](platform::Stream& s) { return stats.SaveToStream(s).ok(); });
  // The key-word list at the same version: one negative and one positive row.
  out.put<uint8_t>(0);
  ListHead(out, v, 1, 2, unicode);
  const struct {
    int32_t f, rf;
    float k;
    const char16_t* w;
  } kws[] = {{4, 90, -12.5f, u"OF"}, {40, 3, 60.25f, u"BOAZ"}};
  for (const auto& k : kws) {
    out.put(k.f).put(k.rf).put(k.k);
    if (v >= 11) {
      // From version 11 each key-word row carries these further fields and two empty strings
      // before the word. The first 32-bit value, 1, is what the test reads back as n_texts.
      out.put<int32_t>(1).put(1.5f).put<uint32_t>(0).put(0.75f).put<uint8_t>(0).put<uint8_t>(0).put<uint16_t>(
          0);
      out.put<int32_t>(2).put<uint32_t>(0).put<uint32_t>(0).put<uint32_t>(0);
      out.str(u"", unicode).str(u"", unicode);
    }
    out.str(k.w, unicode);
    out.put<uint8_t>(0).put<uint8_t>(0);
  }
  TCVStatsList kwstats(nullptr, rt::TListKind{kFilenamesListType}, rt::TGridKind{kKWStatsGridKind});
  out.stream([&](platform::Stream& s) { return kwstats.SaveToStream(s).ok(); });
  keelbox::TCV_keywords_settings_type32 kwsett{};
  kwsett.max_wanted = 500;
  out.stream([&](platform::Stream& s) { return KWSettingsSaved(s, kwsett); });
  // The colour block is kColourBlockSize zero bytes and ends the body.
  out.b.append(kColourBlockSize, '\0');
  return out.b;
}

// A results-file header for this body. It is marked as having an extra record, which is what
// OldWordlistBody starts with.
rt::TCheckSignature ListHeader() {
  rt::TCheckSignature h = MakeResultsFileHeader(0, 0, 0, 0, 96);
  MarkExtraRecordFollows(h);
  return h;
}

// The header is placed in the holder directly instead of being read, and then only the body is
// read from memory.
bool ReadBody(T_WholeWordlistHolder& h, const std::string& body) {
  h.ResultsFile().fCheck = ListHeader();
  platform::MemoryStream m(std::vector<uint8_t>(body.begin(), body.end()));
  return h.ReadWholeFromStream(m).ok();
}

TEST(WordlistFileTest, OldListVersionsReadFromHandMadeLayouts) {
  const std::vector<OldRow> rows = {{u"RUTH", u"<n>", 12, 2}, {u"BOAZ", u"", 20, 1}, {u"AND", u"", 300, 2}};
  for (const int32_t v : {10, 21}) {
    for (const bool unicode : {false, true}) {
      SCOPED_TRACE(v * 10 + unicode);
      T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
      // The lists' text format is set before the read to match the string width Bytes::str used
      // for the body.
      h.MainWordlist()->SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
      h.KeyWordList()->SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
      ASSERT_TRUE(ReadBody(h, OldWordlistBody(v, rows, unicode)));
      ASSERT_EQ(h.MainWordlist()->EntryCount(), 3);
      for (const OldRow& r : rows) {
        const int32_t i = h.MainWordlist()->Find_Word(r.word);
        ASSERT_GE(i, 0);
        const TWordlist_entry_rec& d = h.MainWordlist()->Row(i)->data;
        EXPECT_EQ(d.freq, r.freq);
        EXPECT_EQ(d.n_files, r.texts);
        EXPECT_EQ(d.dispersion, 0.0f);
        // A version 10 file has no affixes, so RUTH's <n> prefix is lost there and present only
        // from version 11.
        EXPECT_EQ(d.prefix, v >= 11 ? std::u16string(r.prefix) : u"");
        EXPECT_EQ(d.suffix, u"");
      }
      // No dispersion in lists before 22; affixes only from version 11.
      EXPECT_TRUE(h.MainWordlist()->StoredListInfo.Has(rt::slSomeDataFieldsMissing));
      EXPECT_FALSE(h.ResultsFile().HasAllDataFields);
      EXPECT_EQ(h.MainWordlist()->StoredListInfo.Has(rt::slHasAffixes), v >= 11);
      EXPECT_EQ(h.WordlistStats()->EntryCount(), 2);
      EXPECT_EQ(h.Notes().lines.lines, (std::vector<std::u16string>{u"an old list", u"line two"}));
      int16_t chunk = 0;
      std::memcpy(&chunk, &h.WordlistSettings, 2);
      EXPECT_EQ(chunk, 500);
      ASSERT_EQ(h.KeyWordList()->EntryCount(), 2);
      const TKeyWordEntry* of = h.KeyWordList()->Row(h.KeyWordList()->Find_Word(u"OF"));
      const TKeyWordEntry* boaz = h.KeyWordList()->Row(h.KeyWordList()->Find_Word(u"BOAZ"));
      ASSERT_TRUE(of && boaz);
      EXPECT_TRUE(of->data.rec.negative);
      EXPECT_FALSE(boaz->data.rec.negative);
      EXPECT_EQ(of->data.rec.ref_freq, 90);
      EXPECT_EQ(boaz->data.rec.n_texts, v >= 11 ? 1 : 0);
      EXPECT_EQ(h.KeyWordList()->KWSettings.max_wanted, 500);
    }
  }
}

// Every cut of a file gives false and leaves the holder as it was.
TEST(WordlistFileTest, EveryTruncationIsACleanFalse) {
  const std::vector<OldRow> rows = {{u"RUTH", u"<n>", 12, 2}, {u"BOAZ", u"", 20, 1}};
  const std::string body = OldWordlistBody(21, rows, true);
  T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
  h.MainWordlist()->SetTextFormat(rt::kTextFormatUnicode);
  h.KeyWordList()->SetTextFormat(rt::kTextFormatUnicode);
  // A full read first, so the holder has two rows, two statistics rows, two key words and two note
  // lines to keep.
  ASSERT_TRUE(ReadBody(h, body));
  const keelbox::TTextsett_rec32 settings_before = h.TextSettings();
  const int32_t version_before = h.ResultsFile().Version();
  // Every prefix of the body, from empty up to one byte short, must be refused without changing
  // counts, notes, text settings or the results-file version.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    ASSERT_FALSE(ReadBody(h, body.substr(0, cut))) << cut;
    ASSERT_EQ(h.MainWordlist()->EntryCount(), 2) << cut;
    ASSERT_EQ(h.WordlistStats()->EntryCount(), 2) << cut;
    ASSERT_EQ(h.KeyWordList()->EntryCount(), 2) << cut;
    ASSERT_EQ(h.Notes().Count(), 2) << cut;
    ASSERT_EQ(std::memcmp(&settings_before, &h.TextSettings(), sizeof settings_before), 0) << cut;
    ASSERT_EQ(h.ResultsFile().Version(), version_before) << cut;
  }
  // A damaged count in the middle is refused too.
  std::string damaged = body;
  // Finds the first UTF-16 RUTH. The four bytes before it are read as that string's length and
  // made huge.
  const size_t words_at = damaged.find(std::string("R\0U\0T\0H\0", 8));
  ASSERT_NE(words_at, std::string::npos);
  const int32_t huge = 0x7fffff00;
  std::memcpy(&damaged[words_at - 4], &huge, 4);
  EXPECT_FALSE(ReadBody(h, damaged));
  EXPECT_EQ(h.MainWordlist()->EntryCount(), 2);
}

// The lists of the holder as other parts of the engine reach them.
TEST(WordlistHolderListsTest, ListsByTypeAndTheirOwners) {
  T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(h.WordListOfType(5), h.MainWordlist());
  EXPECT_EQ(h.WordListOfType(0), h.MainWordlist());
  EXPECT_EQ(h.WordListOfType(kIndexWordListType), h.IndexWordList());
  // A negative cluster index gives no list.
  EXPECT_EQ(h.TempClusterWordlist(-1), nullptr);
  EXPECT_EQ(h.EldestSister(), h.MainWordlist());
  EXPECT_EQ(h.KeyWordList()->Signature(), rt::CurrentSignature(2));
  EXPECT_EQ(h.WordlistStats()->ListType(), kStatsListType);
  EXPECT_EQ(h.WordlistStats()->GridKind(), kStatsGridKind);
  // Six base lists, counting the consistency list and its relations list, per the comment on this
  // line.
  EXPECT_EQ(h.CVBaseLists().Count(), 6);  // with the consistency list and its relations
  // Exchange hands back the list it replaces; the holder lists only its own.
  TCVWordList* const main = h.MainWordlist();
  // Exchange hands the main list out to the caller. The holder then has no list of type 0, lists
  // five, and none of them is the list taken.
  std::unique_ptr<TCVWordList> taken = h.Exchange(0, nullptr);
  EXPECT_EQ(taken.get(), main);
  EXPECT_EQ(h.WordListOfType(0), nullptr);
  EXPECT_EQ(h.CVBaseLists().Count(), 5);
  for (int32_t i = 0; i < h.CVBaseLists().Count(); ++i) EXPECT_NE(h.CVBaseLists().Get(i), main) << i;
  auto other = std::make_unique<TCVWordList>(&h);
  TCVWordList* const fresh = other.get();
  // Exchanging into an empty slot gives nothing back, and the new list becomes the list of type 0.
  EXPECT_EQ(h.Exchange(0, std::move(other)), nullptr);
  EXPECT_EQ(h.WordListOfType(0), fresh);
  // Putting the first list back hands out the one in its place, and the count returns to six.
  std::unique_ptr<TCVWordList> back = h.Exchange(0, std::move(taken));
  EXPECT_EQ(back.get(), fresh);
  EXPECT_EQ(h.WordListOfType(0), main);
  EXPECT_EQ(h.CVBaseLists().Count(), 6);
  // A run without texts, or an index run without an index, is refused.
  TCVFileDetails none(false, 0);
  int32_t converted = 5;
  EXPECT_FALSE(h.MakeWordlist(none, bmNone, kWordListType, converted).ok());
  // converted went in as 5 and comes back 0, so a refused run still resets it.
  EXPECT_EQ(converted, 0);
  EXPECT_FALSE(h.MakeWordlist(none, bmNone, kIndexWordListType, converted).ok());
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Clusters the index settings leave out are not saved, and the list keeps
// them afterwards with no mark left on them.
TEST(WordlistFileTest, ClustersLeftOutOfASavedList) {
  // Three plain words and three clusters: OF THE and THE LORD without a gap, and OF * THE with
  // one.
  const std::vector<std::u16string> words = {u"OF", u"OF THE", u"OF * THE", u"THE LORD", u"LORD"};
  struct Case {
    uint8_t plain, gapped;
    std::set<std::u16string> saved;
  } cases[] = {
      {0, 0, {u"OF", u"OF THE", u"OF * THE", u"THE LORD", u"LORD"}},
      {1, 0, {u"OF", u"OF * THE", u"LORD"}},
      {0, 1, {u"OF", u"OF THE", u"THE LORD", u"LORD"}},
      {1, 1, {u"OF", u"LORD"}},
  };
  keelbox::TWordlist_index_settings_rec before{};
  GetWordlistIndexSettings(&before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain * 2 + c.gapped);
    keelbox::TWordlist_index_settings_rec ix = before;
    // The byte at offset +26 is set from plain and the byte at +27 from gapped. The table shows
    // which words each setting leaves out of the save.
    reinterpret_cast<uint8_t*>(&ix)[kIndexClusterSettingsOffset + 26] = c.plain;
    reinterpret_cast<uint8_t*>(&ix)[kIndexClusterSettingsOffset + 27] = c.gapped;
    // The answer is not checked, because the first case can leave the settings unchanged.
    SetWordlistIndexSettings(&ix);  // false when nothing changed
    TCVWordList list(nullptr);
    for (const std::u16string& w : words) {
      TWordlist_entry_rec d;
      d.word = w;
      d.freq = 2;
      d.n_files = 1;
      list.Add(TWordlistEntry::Create(&list, d));
    }
    platform::MemoryStream m;
    ASSERT_TRUE(list.SaveToStream(m).ok());
    EXPECT_EQ(m.bytes()[0], 0);  // the reserved byte
    // LeftOutCount is the number of rows not written; with both settings on, 5 words less the 2
    // kept gives 3.
    EXPECT_EQ(list.StoredListInfo.LeftOutCount, static_cast<int32_t>(words.size() - c.saved.size()));
    // After the save no row stays marked as not for saving, so the list in memory keeps every row
    // as it was.
    for (int32_t i = 0; i < list.EntryCount(); ++i) EXPECT_FALSE(list.Row(i)->GetNotForSaving()) << i;
    TCVWordList back(nullptr);
    // The same stream is read back from its start into a second list.
    m.Seek(0);
    ASSERT_TRUE(back.ReadFromStream(m).ok());
    std::set<std::u16string> got;
    for (int32_t i = 0; i < back.EntryCount(); ++i) got.insert(back.Row(i)->data.word);
    EXPECT_EQ(got, c.saved);
    // The frequency order is made again for the rows read.
    EXPECT_EQ(back.fFreqNums.size(), c.saved.size());
  }
  // The index settings are put back to what the test found.
  SetWordlistIndexSettings(&before);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// A key-words holder as the word-list holder sees it: it reads the reference
// list, and its key words are the study list's words missing from it.
class FakeKeywordsHolder : public rt::TCVBaseHolder, public TKeywordsHolderLink {
 public:
  // The key-word list is owned through unique_ptr until the word-list holder takes it with
  // TakeKWList.
  FakeKeywordsHolder() : list(std::make_unique<TKeyWordList>(this)) {}
  // freed and copied are static, so they outlive each holder that counts into them; the test
  // resets them before use.
  ~FakeKeywordsHolder() override { ++freed; }
  // Checks the arguments ComparedWordlists passes: one study file, no batch file, no batch mode,
  // amount 7, the key-word type and no warning. It then reads both files into holders of its own.
  // If either read fails, r is returned as default-built and no key words are made.
  TCVComputeResultRec ComputeKWs(const std::vector<std::u16string>& study, const std::u16string& reference,
                                 const std::u16string& batch_file, TBatchMode mode, uint8_t amount,
                                 rt::TCorvantisList type, bool warn) override {
    EXPECT_EQ(study.size(), 1u);
    EXPECT_TRUE(batch_file.empty());
    EXPECT_EQ(mode, bmNone);
    EXPECT_EQ(amount, 7);
    EXPECT_EQ(type, kKeyWordListType);
    EXPECT_FALSE(warn);
    TCVComputeResultRec r;
    T_WholeWordlistHolder s(nullptr, nullptr, nullptr, nullptr), ref(nullptr, nullptr, nullptr, nullptr);
    if (!s.ReadWholeFromFile(study[0], 0).read_ok || !ref.ReadWholeFromFile(reference, 0).read_ok) return r;
    for (int32_t i = 0; i < s.MainWordlist()->EntryCount(); ++i) {
      const TWordlist_entry_rec& d = s.MainWordlist()->Row(i)->data;
      // A study word found in the reference list is skipped. The rest become key words with
      // keyness equal to their frequency.
      if (ref.MainWordlist()->Find_Word(d.word) >= 0) continue;
      TKeywordRowData k;
      k.rec.freq = d.freq;
      k.rec.keyness = static_cast<float>(d.freq);
      k.word = d.word;
      list->Add(TKeyWordEntry::Create(list.get(), std::move(k)));
    }
    list->fKWStats->Add(TCVBaseStatsEntry::Create(TOne_text_stats_rec(), list->fKWStats.get(), false));
    // The Dice counts are the row counts of the two lists read, and the coefficient is set to
    // 0.25. The holder's note is expected to mention Dice.
    list->wds_considered_for_Dice[0] = s.MainWordlist()->EntryCount();
    list->wds_considered_for_Dice[1] = ref.MainWordlist()->EntryCount();
    list->DiceCoefficient = 0.25f;
    r.OK = true;
    r.TextFormat = rt::kTextFormatUnicode;
    return r;
  }
  TKeyWordList* KWList() override { return list.get(); }
  std::unique_ptr<TKeyWordList> TakeKWList() override { return std::move(list); }
  void CopyUnicodeSettingsFrom(TCorvantisholder*) override { ++copied; }

  std::unique_ptr<TKeyWordList> list;
  static inline int freed = 0, copied = 0;
};

TEST_F(WordlistHolderTest, ComparingTwoSavedWordLists) {
  auto ruth = NewHolder();
  auto jonah = NewHolder();
  ASSERT_TRUE(Run(*ruth, {paths_[0]}));
  ASSERT_TRUE(Run(*jonah, {paths_[1]}));
  const std::string ruth_lst = folder_->File("ruth_alone.lst"), jonah_lst = folder_->File("jonah_alone.lst");
  // Both lists are saved with the same arguments, so the comparison reads two files of the same
  // kind.
  ASSERT_TRUE(ruth->SaveToFile(platform::FromUtf8(ruth_lst), 0, 0, 96).ok());
  ASSERT_TRUE(jonah->SaveToFile(platform::FromUtf8(jonah_lst), 0, 0, 96).ok());

  auto h = NewHolder();
  // Every holder made for a comparison is a FakeKeywordsHolder, so its counters show each one
  // being made and freed.
  h->KeywordsHolderMaker = [](auto, auto, auto, auto) { return std::make_unique<FakeKeywordsHolder>(); };
  FakeKeywordsHolder::freed = FakeKeywordsHolder::copied = 0;
  // A reference that cannot be read changes nothing.
  TKeyWordList* before = h->KeyWordList();
  const int32_t notes_before = h->Notes().Count();
  // The study file exists but the reference does not. The comparison fails, the key-word list and
  // the notes stay as they were, and the holder made for the call is freed.
  EXPECT_FALSE(h->ComparedWordlists(platform::FromUtf8(ruth_lst), u"/nowhere/none.lst", 7).OK);
  EXPECT_EQ(h->KeyWordList(), before);
  EXPECT_EQ(h->Notes().Count(), notes_before);
  EXPECT_EQ(FakeKeywordsHolder::freed, 1);

  const TCVComputeResultRec r =
      h->ComparedWordlists(platform::FromUtf8(ruth_lst), platform::FromUtf8(jonah_lst), 7);
  ASSERT_TRUE(r.OK);
  // Counted over both calls: two holders were freed, and CopyUnicodeSettingsFrom was called twice
  // in all.
  EXPECT_EQ(FakeKeywordsHolder::freed, 2);
  EXPECT_EQ(FakeKeywordsHolder::copied, 2);
  // The key words of Ruth missing from Jonah, now this holder's.
  std::set<std::u16string> want;
  // The expected key words are Ruth's words that Jonah lacks, from the independent counts.
  for (const auto& [w, f] : counts_[0].freq)
    if (!counts_[1].freq.count(w)) want.insert(w);
  std::set<std::u16string> got;
  TKeyWordList& kw = *h->KeyWordList();
  for (int32_t i = 0; i < kw.EntryCount(); ++i) {
    got.insert(kw.Row(i)->data.word);
    // The list was taken from the key-words holder, so its rows, its statistics and their rows
    // must now answer this holder as theirs.
    EXPECT_EQ(kw.Row(i)->Holder(), h.get());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(kw.Patrao, h.get());
  EXPECT_EQ(kw.fKWStats->Patrao, h.get());
  EXPECT_EQ(kw.fKWStats->Row(0)->Holder(), h.get());
  EXPECT_TRUE(kw.IsTextFormatUnicode());
  EXPECT_EQ(h->Notes().Count(), notes_before + 1);
  EXPECT_NE(h->Notes().lines.lines.back().find(u"Dice"), std::u16string::npos);
  // The captions are checked only when the list has more than five grid headings.
  if (kw.GridHeadings().Count() > 5) {
    EXPECT_NE(kw.GridHeadings().GetDatum(2).caption.find(u"ruth_alone"), std::u16string::npos);
    EXPECT_NE(kw.GridHeadings().GetDatum(5).caption.find(u"jonah_alone"), std::u16string::npos);
  }
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
}

// ---------------------------------------------------------------------------
// A consistency file (list type 4): the consistency list, its pairs of
// lists and the statistics, and nothing after them.
std::map<std::u16string, std::vector<int32_t>> ConsistencyRows(const TDetailedConsistencyList& l) {
  std::map<std::u16string, std::vector<int32_t>> out;
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    const TDetailedConsistency_rec_Jan2020 d = l.DetailedConsistencyData(i);
    std::vector<int32_t> v = d.freqs;
    v.push_back(d.row_total);
    out[d.w] = v;
  }
  return out;
}

TEST(WordlistFileTest, ConsistencyFileRoundTrip) {
  cv_test::TempFolder dir("wlh_consist");
  T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
  TDetailedConsistencyList& list = *h.ConsistencyList();
  list.SetTextFormat(rt::kTextFormatUnicode);
  const struct {
    const char16_t* w;
    int32_t a, b;
  } rows[] = {{u"THE", 10, 20}, {u"CAT", 3, 0}, {u"\u00c9T\u00c9", 0, 4}};
  for (const auto& r : rows) {
    TDetailedConsistency_rec_Jan2020 d;
    d.w = r.w;
    d.freqs = {r.a, r.b};
    // The number of lists that hold the word: THE gives 2, CAT 1 and ÉTÉ 1.
    d.n_wlist_files = (r.a > 0) + (r.b > 0);
    list.Add(TDetailedConsistencyEntry::Create(&list, d));
  }
  list.SetListCount(2);
  list.running_words = {50, 60};
  list.Column_totals.assign(2, 0);
  // The finalised list must give row totals that are the sums of the frequencies; the expected
  // rows below show them.
  list.FinalUpdate(2);
  TInterFileRelation pair;
  pair.relation = 0.5f;
  pair.word_type_matches = 1;
  pair.file1_Total = 2;
  pair.file2_total = 2;
  pair.file1_name = u"first";
  pair.file2_name = u"second";
  // square_n is set to 2 for the two lists before the one relation row is added.
  list.Relations()->square_n = 2;
  list.Relations()->Add(TDetailedConsistencyRelationsEntry::Create(list.Relations(), pair));
  for (const int32_t words : {50, 60}) {
    TOne_text_stats_rec rec;
    rec.running_words = words;
    h.WordlistStats()->Add(TCVBaseStatsEntry::Create(rec, h.WordlistStats(), false));
  }
  h.Notes().Add(u"consistency of two lists");
  h.ResultsFile().MainFile.list_type = kConsistencyListType;
  const std::string path = dir.File("consistency.lst");
  ASSERT_TRUE(h.SaveToFile(platform::FromUtf8(path), 0, 0, 96).ok());
  const std::string bytes = ReadAll(path);

  // Every byte written is read, and nothing more is looked for.
  T_WholeWordlistHolder back(nullptr, nullptr, nullptr, nullptr);
  {
    platform::MemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    rt::TCheckSignature header;
    // The header is read first and handed to the holder, as a file read does, and then the body is
    // read.
    ASSERT_TRUE(ReadHeader(m, header));
    back.ResultsFile().fCheck = header;
    ASSERT_TRUE(back.ReadWholeFromStream(m).ok());
    // The reader stops exactly at the end of the file: it neither leaves bytes nor looks for more.
    EXPECT_EQ(m.Position(), static_cast<int64_t>(bytes.size()));
  }
  const std::map<std::u16string, std::vector<int32_t>> want = {
      {u"THE", {10, 20, 30}}, {u"CAT", {3, 0, 3}}, {u"\u00c9T\u00c9", {0, 4, 4}}};
  EXPECT_EQ(ConsistencyRows(*back.ConsistencyList()), want);
  EXPECT_EQ(back.ResultsFile().MainFile.list_type, kConsistencyListType);
  EXPECT_EQ(back.ResultsFile().MainListCount(), 3);
  EXPECT_EQ(back.ConsistencyList()->running_words, (std::vector<int32_t>{50, 60}));
  ASSERT_EQ(back.ConsistencyList()->Relations()->EntryCount(), 1);
  const TInterFileRelation& p = back.ConsistencyList()->Relations()->Row(0)->dcr_data;
  EXPECT_EQ(p.relation, 0.5f);
  EXPECT_EQ(p.file1_name, u"first");
  EXPECT_EQ(p.file2_name, u"second");
  ASSERT_EQ(back.WordlistStats()->EntryCount(), 2);
  EXPECT_EQ(back.Notes().lines.lines, h.Notes().lines.lines);
  // The lists read are the holder's registered lists.
  const TListTypeSet bit = TListTypeSet{1} << kConsistencyListType;
  EXPECT_EQ(back.GetModifiedLists() & bit, 0u);
  back.ConsistencyList()->ListModifications = rt::ModBit(rt::lmMerged);
  EXPECT_NE(back.GetModifiedLists() & bit, 0u);
  back.ConsistencyList()->ListModifications = 0;
  // Its settings notes are the consistency list's.
  back.Notes().lines.lines.clear();
  // The notes are cleared first, so the settings notes added can be compared with the consistency
  // list's settings, each indented by two blanks.
  back.AddSettingsNotes();
  std::vector<std::u16string> tail;
  for (const std::u16string& l : back.ConsistencyList()->DetailsOfCurrentSettings())
    tail.push_back(u"  " + l);
  const std::vector<std::u16string>& got = back.Notes().lines.lines;
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(std::vector<std::u16string>(got.end() - static_cast<long>(tail.size()), got.end()), tail);
  // The notes are put back, so the cut loop below can compare them with h's notes.
  back.Notes().lines = h.Notes().lines;

  // Every cut is a clean false that leaves the holder as it was.
  for (size_t cut = sizeof(rt::TCheckSignature); cut < bytes.size(); ++cut) {
    platform::MemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    rt::TCheckSignature header;
    ASSERT_TRUE(ReadHeader(m, header));
    back.ResultsFile().fCheck = header;
    ASSERT_FALSE(back.ReadWholeFromStream(m).ok()) << cut;
    ASSERT_EQ(back.ConsistencyList()->EntryCount(), 3) << cut;
    ASSERT_EQ(back.WordlistStats()->EntryCount(), 2) << cut;
    ASSERT_EQ(back.ResultsFile().MainFile.list_type, kConsistencyListType) << cut;
    ASSERT_EQ(back.Notes().lines.lines, h.Notes().lines.lines) << cut;
  }
  EXPECT_EQ(ConsistencyRows(*back.ConsistencyList()), want);

  // A programming error while reading is not turned into false: it goes on
  // (to the export guard, which logs it), and the holder is as it was.
  for (const int at : {1, 4, 12}) {
    // ThrowingStream runs the given throwing function at position at of the read, 1, 4 or 12,
    // after the header has been read.
    cv_test::ThrowingStream m(std::vector<uint8_t>(bytes.begin(), bytes.end()), at,
                              [] { throw std::logic_error("broken invariant"); });
    rt::TCheckSignature header;
    ASSERT_TRUE(ReadHeader(m, header));
    back.ResultsFile().fCheck = header;
    EXPECT_THROW((void)back.ReadWholeFromStream(m).ok(), std::logic_error) << at;
    EXPECT_EQ(ConsistencyRows(*back.ConsistencyList()), want) << at;
    EXPECT_EQ(back.WordlistStats()->EntryCount(), 2) << at;
    EXPECT_EQ(back.ResultsFile().MainFile.list_type, kConsistencyListType) << at;
    EXPECT_EQ(back.Notes().lines.lines, h.Notes().lines.lines) << at;
  }
}

// The bytes of a save, section by section as the holder has always written
// them, for each kind of word-list file: the reference below is the
// hand-written sequence of sections kept here for the comparison.
std::vector<uint8_t> ReferenceBytes(T_WholeWordlistHolder& h) {
  platform::MemoryStream s;
  const uint8_t type = h.ResultsFile().MainFile.list_type;
  if (type == kWordListType) h.ResultsFile().SetMainListCount(h.MainWordlist()->EntryCount());
  if (type == kConsistencyListType) h.ResultsFile().SetMainListCount(h.ConsistencyList()->EntryCount());
  if (type == kRelationshipsListType && h.fIndexHandler)
    h.ResultsFile().SetMainListCount(h.fIndexHandler->RelationshipsList()->EntryCount());
  EXPECT_TRUE(h.TCorvantisholder::SaveToStream(s).ok());
  EXPECT_EQ(s.Write(&h.WordlistSettings, sizeof h.WordlistSettings), sizeof h.WordlistSettings);
  EXPECT_TRUE(h.Notes().lines.SaveToStream(s));
  EXPECT_TRUE(h.ResultsFile().SavedTextSettings(s, h.Settings().ftextsettings));
  // The main list's version is raised to at least 11 before any list is written; a list at version
  // 10 is saved as 11.
  h.MainWordlist()->SetVersionNumber(std::max(11, h.MainWordlist()->GetVersionNumber()));
  if (type == kWordListType) {
    EXPECT_TRUE(h.MainWordlist()->SaveToStream(s).ok());
    EXPECT_TRUE(h.WordlistStats()->SaveToStream(s).ok());
    EXPECT_TRUE(h.KeyWordList()->SaveToStream(s).ok());
    EXPECT_TRUE(h.ResultsFile().KWSettingsSaved(s, h.KeyWordList()->KWSettings));
    EXPECT_TRUE(h.ResultsFile().SavedColours(s));
  } else if (type == kRelationshipsListType && h.fIndexHandler) {
    EXPECT_TRUE(h.fIndexHandler->RelationshipsList()->SaveToStream(s).ok());
  } else if (type == kConsistencyListType) {
    EXPECT_TRUE(h.ConsistencyList()->SaveToStream(s).ok());
    EXPECT_TRUE(h.WordlistStats()->SaveToStream(s).ok());
  }
  return s.bytes();
}

// Builds a holder whose index handler opens base.tokens read-only, so the relationships list can
// be saved and read back.
std::unique_ptr<T_WholeWordlistHolder> HolderWithAnIndex(const std::string& base) {
  auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, nullptr, nullptr);
  h->fIndexHandler = std::make_unique<TIndexHandler>(h.get(), h->IndexWordList(), h->WordlistStats(),
                                                     platform::FromUtf8(base + ".tokens"), kIndexReadOnly);
  return h;
}

// Reads a saved file from memory: the header first, then the body. Bytes too short for a header
// give a Corruption status.
rt::Status ReadSaved(T_WholeWordlistHolder& h, const std::vector<uint8_t>& bytes) {
  platform::MemoryStream m(bytes);
  rt::TCheckSignature header;
  if (!ReadHeader(m, header)) return rt::Status::Corruption("no header");
  h.ResultsFile().fCheck = header;
  return h.ReadWholeFromStream(m);
}

// Word lists with and without key words, a consistency list, relationships
// with and without an index and an index's words: each saves as the
// sequence does; each kind a holder reads back saves the same bytes again.
TEST_F(WordlistHolderTest, SectionsAreSavedInTheirOrderForEachKindOfFile) {
  // Each holder here is the source of one or more of the cases below.
  auto plain = NewHolder();
  ASSERT_TRUE(Run(*plain, {paths_[0]}));
  auto with_key_words = NewHolder();
  ASSERT_TRUE(Run(*with_key_words, {paths_[1], paths_[2]}));
  with_key_words->Notes().lines.lines = {u"two texts", u"and a key word"};
  TKeywordRowData k;
  k.rec.freq = 30;
  k.rec.keyness = 91.625f;
  k.word = u"JONAH";
  with_key_words->KeyWordList()->Add(TKeyWordEntry::Create(with_key_words->KeyWordList(), std::move(k)));
  with_key_words->KeyWordList()->KWSettings.min_freq = 3;
  auto consistency = NewHolder();
  {
    TDetailedConsistencyList& list = *consistency->ConsistencyList();
    TDetailedConsistency_rec_Jan2020 d;
    d.w = u"THE";
    d.freqs = {10, 20};
    d.n_wlist_files = 2;
    list.Add(TDetailedConsistencyEntry::Create(&list, d));
    list.SetListCount(2);
    list.running_words = {50, 60};
    list.Column_totals.assign(2, 0);
    list.FinalUpdate(2);
    TOne_text_stats_rec rec;
    rec.running_words = 50;
    consistency->WordlistStats()->Add(TCVBaseStatsEntry::Create(rec, consistency->WordlistStats(), false));
  }
  const std::string index_base = folder_->File("sections_index");
  auto relationships = HolderWithAnIndex(index_base);
  relationships->Notes().Add(u"relations");
  auto no_index = NewHolder();
  auto index_words = NewHolder();

  // The no_index holder serves two cases, each of which sets its list type and header afresh.
  // reads_back is false where the read is not checked.
  const struct {
    const char* what;
    T_WholeWordlistHolder* h;
    uint8_t type;
    bool reads_back;
  } kCases[] = {{"word list", plain.get(), kWordListType, true},
                {"word list with key words", with_key_words.get(), kWordListType, true},
                {"nothing computed", no_index.get(), kWordListType, true},
                {"consistency list", consistency.get(), kConsistencyListType, true},
                {"relationships", relationships.get(), kRelationshipsListType, true},
                {"relationships without an index", no_index.get(), kRelationshipsListType, false},
                {"index words", index_words.get(), kIndexWordListType, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    T_WholeWordlistHolder& h = *c.h;
    h.ResultsFile().MainFile.list_type = c.type;
    h.ResultsFile().fCheck = MakeResultsFileHeader(0, c.type, 0, 0, 96);
    // HolderBytes is the holder's own save. ReferenceBytes then writes the expected sections of
    // the same holder in order.
    const std::vector<uint8_t> saved = cv_test::HolderBytes(h);
    EXPECT_EQ(saved, ReferenceBytes(h));
    if (!c.reads_back) continue;
    // What is read back saves as the sequence does, and that file reads
    // back to the same bytes again.
    auto back = c.type == kRelationshipsListType ? HolderWithAnIndex(index_base) : NewHolder();
    ASSERT_TRUE(ReadSaved(*back, saved).ok());
    const std::vector<uint8_t> again = cv_test::HolderBytes(*back);
    EXPECT_EQ(again, ReferenceBytes(*back));
    auto third = c.type == kRelationshipsListType ? HolderWithAnIndex(index_base) : NewHolder();
    ASSERT_TRUE(ReadSaved(*third, again).ok());
    // A third holder read from the second save must save the same bytes again, so reading and
    // saving agree.
    EXPECT_EQ(cv_test::HolderBytes(*third), again);
    EXPECT_EQ(third->MainWordlist()->EntryCount(),
              c.type == kWordListType ? h.MainWordlist()->EntryCount() : 0);
    EXPECT_EQ(third->KeyWordList()->EntryCount(),
              c.type == kWordListType ? h.KeyWordList()->EntryCount() : 0);
    EXPECT_EQ(third->WordlistStats()->EntryCount(), h.WordlistStats()->EntryCount());
    // A file with bytes after its last section is expected to be logged under the reader's name,
    // for each kind that reads back.
    cv_test::ExpectBytesAfterTheLastSectionLogged(
        [&]() -> std::unique_ptr<TCorvantisholder> {
          if (c.type == kRelationshipsListType) return HolderWithAnIndex(index_base);
          return NewHolder();
        },
        saved, kWordlistFileTool, "T_WholeWordlistHolder::ReadWholeFromStream");
  }
}

// A word-list file damaged at any of a table of places (cut short, a count
// made huge or negative): the read fails with a status that names what was
// damaged, logs it once, and the holder keeps its lists, rows, notes and
// settings as they were; the whole file then replaces them.
TEST_F(WordlistHolderTest, ADamagedFileFailsWithItsReasonAndChangesNothing) {
  auto source = NewHolder();
  ASSERT_TRUE(Run(*source, {paths_[0]}));
  source->Notes().lines.lines = {u"NOTE MARK of the source"};
  const std::string path = folder_->File("damage_source.lst");
  ASSERT_TRUE(source->SaveToFile(platform::FromUtf8(path), 0, 0, 96).ok());
  const std::string text = ReadAll(path);
  const std::vector<uint8_t> file(text.begin(), text.end());
  // The notes: a count of one line, the line's length, the line.
  const size_t note = cv_test::FindUtf16(file, u"NOTE MARK of the source");
  ASSERT_NE(note, std::string::npos);
  ASSERT_EQ(cv_test::Int32At(file, note - 8), 1);
  ASSERT_EQ(cv_test::Int32At(file, note - 4), 23);
  // A word of the list after the notes, with its length before it.
  const std::u16string& word =
      source->MainWordlist()->Row(source->MainWordlist()->EntryCount() / 2)->data.word;
  // note + 46 skips the note's 23 UTF-16 units, so the word is looked for only past the notes.
  const size_t word_at = cv_test::FindUtf16(file, word, note + 46);
  ASSERT_NE(word_at, std::string::npos);
  ASSERT_EQ(cv_test::Int32At(file, word_at - 4), static_cast<int32_t>(word.size()));
  // The statistics list's stream after the word list's: its head (marker,
  // version and list type, as the list saves them alone) and its row count.
  platform::MemoryStream stats_alone;
  ASSERT_TRUE(source->WordlistStats()->SaveToStream(stats_alone).ok());
  // The first 9 bytes of the statistics list saved alone: its marker, version and list type. They
  // are searched for after the word to find where the statistics begin.
  const std::vector<uint8_t> stats_head(stats_alone.bytes().begin(), stats_alone.bytes().begin() + 9);
  const auto stats_at = std::search(file.begin() + static_cast<std::ptrdiff_t>(word_at), file.end(),
                                    stats_head.begin(), stats_head.end());
  ASSERT_NE(stats_at, file.end());
  const size_t stats_count = static_cast<size_t>(stats_at - file.begin()) + stats_head.size();
  ASSERT_EQ(cv_test::Int32At(file, stats_count), source->WordlistStats()->EntryCount());

  auto target = NewHolder();
  ASSERT_TRUE(Run(*target, {paths_[1]}));
  const int32_t rows = target->MainWordlist()->EntryCount(), stats = target->WordlistStats()->EntryCount();
  // The target's row count differs from the source's, so a read that changed the list would show
  // in the count.
  ASSERT_NE(rows, source->MainWordlist()->EntryCount());
  cv_test::HolderBytes(*target);  // saving marks the text settings as saved
  const keelbox::TTextsett_rec32 settings = target->TextSettings();
  // Each damage is a cut, or a count made huge or negative at one of the four places, each paired
  // with the words the failing status must contain. The callback checks that rows, statistics and
  // text settings are unchanged after every one.
  cv_test::ExpectDamagedFilesChangeNothing(
      *target, 0,
      cv_test::Damages(file, cv_test::SpreadCuts(file.size()),
                       {{note - 8, "the notes"},
                        {note - 4, "the notes"},
                        {word_at - 4, "the word list: row "},
                        {stats_count, "the statistics: "}}),
      "T_WholeWordlistHolder::ReadWholeFromStream", [&](const std::string&) {
        EXPECT_EQ(target->MainWordlist()->EntryCount(), rows);
        EXPECT_EQ(target->WordlistStats()->EntryCount(), stats);
        EXPECT_EQ(std::memcmp(&settings, &target->TextSettings(), sizeof settings), 0);
      });
  auto fresh_reader = NewHolder();
  // After the damaged files, the whole file must replace the target's state, so its rows and notes
  // become the source's.
  cv_test::ExpectGoodFileReplacesTheState(*target, *fresh_reader, file, 0);
  EXPECT_EQ(target->MainWordlist()->EntryCount(), source->MainWordlist()->EntryCount());
  EXPECT_EQ(target->Notes().lines.lines, source->Notes().lines.lines);
  // A save into a folder that does not exist must fail and log why.
  cv_test::ExpectFailedSaveLogsWhy(*target, folder_->File("no/such/folder/x.lst"));
}

// A run that cannot be made answers a status that says why.
TEST(WordlistRunTest, ARunThatCannotBeMadeSaysWhy) {
  const cv_test::TempFolder folder("wordlist_run_why");
  auto tags = std::make_shared<TTextTagHandler>(0x0409, 1252);
  TCVFileDetails none(false, 0), one(false, 0);
  // One small text whose three words each occur once.
  ASSERT_TRUE(one.ToolAddAFile(platform::FromUtf8(folder.Write("a.txt", "one two three\n"))));
  const struct {
    TCVFileDetails* files;
    TBatchMode mode;
    rt::TCorvantisList type;
    const char* why;
  } cases[] = {{&none, bmNone, kWordListType, "no texts"},
               {&one, bmEveryText, kWordListType, "batch record"},
               {&one, bmNone, kIndexWordListType, "index"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    int32_t converted = -1;
    const rt::Status st = h.MakeWordlist(*c.files, c.mode, c.type, converted);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(c.why), std::string::npos) << st.message();
    EXPECT_EQ(h.MainWordlist()->EntryCount(), 0);
  }
  T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
  h.IsAPIRun = true;
  int32_t converted = -1;
  const rt::Status st = h.MakeWordlist(one, bmNone, kWordListType, converted);
  EXPECT_TRUE(st.ok()) << st.ToString();
  // The same holder kind runs the one text and keeps three rows: ONE, TWO and THREE.
  EXPECT_EQ(h.MainWordlist()->EntryCount(), 3);
}

}  // namespace
}  // namespace cv
