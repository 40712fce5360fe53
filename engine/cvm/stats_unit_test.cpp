/*
 * Tests for the statistics list, which turns one record per text into grid rows with an overall
 * row, derived figures, shared folders and sort columns. `Text` fills the few fields each test
 * needs, and the rest of each record is set by hand. The tests check cells against figures worked
 * out in the comments, saving and reading at version 22 and an older version-10 byte layout,
 * refusal of damaged or out-of-calendar streams, merging, stop-list figures, file details,
 * renaming and both grids' column tables. The suite shares one private settings block. Each test
 * gets a fresh temp folder and a reset tool and panic state.
 */
#include "engine/cvm/stats_unit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/le_bytes.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

class StatsTest : public ::testing::Test {
 protected:
  // The settings block lives for the whole suite, so every test reads and writes the same private
  // store rather than the user's.
  static void SetUpTestSuite() { block_ = std::make_unique<cv_test::PrivateSettingsBlock>("statstest"); }
  static void TearDownTestSuite() { block_.reset(); }
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
  void SetUp() override {
    // Tool and panic state are global; resetting them here keeps a test that switches tool (the
    // other-tool read below) from affecting the tests after it.
    rt::set_current_tool_var(0);
    rt::set_global_panic_state(0);
    folder_ = std::make_unique<cv_test::TempFolder>("stats");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  // Builds a UTF-16 path inside this test's temp folder, which is removed again in TearDown.
  std::u16string Path(const std::string& name) { return platform::FromUtf8((dir_ / name).string()); }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::filesystem::path dir_;
};

// Fills only name, token, type and running-word counts. The date is fixed at a day the date test
// shows to be readable, so a record made here always survives a save and read.
TOne_text_stats_rec Text(const std::u16string& name, int32_t tokens, int32_t types, int32_t running) {
  TOne_text_stats_rec r;
  r.file_name = name;
  r.wordlist_tokens = tokens;
  r.types = types;
  r.running_words = running;
  r.textual_date = 2450000.5;
  return r;
}

TEST_F(StatsTest, RatiosAndWordLengthsAgainstHandComputedValues) {
  TCVStatsList list(nullptr);
  TOne_text_stats_rec r = Text(u"/c/a.txt", 1000, 400, 1100);
  r.sttr_basis = 1000;
  r.sttr_mean = 450;
  r.sttr_sd = 30;
  // Two words of 1 letter, one of 3, one of 5: mean 10/4 = 2.5;
  // squares 1.5²·2 + 0.5² + 2.5² = 11, sd = √(11/3).
  r.word_lengths[1] = 2;
  r.word_lengths[3] = 1;
  r.word_lengths[5] = 1;
  list.Add(TCVBaseStatsEntry::Create(r, &list, false));
  ASSERT_EQ(list.OverallCount(kStatsGridKind), 0);  // one row shows no overall row
  // Column 7 is types per hundred tokens: 400 / 1000 · 100 = 40.
  EXPECT_FLOAT_EQ(list.NumericalData(7, 0).value, 40.0f);
  // Column 8 is the STTR mean over ten: 450 / 10 = 45. Column 9 then shows 3 for a standard
  // deviation of 30.
  EXPECT_FLOAT_EQ(list.NumericalData(8, 0).value, 45.0f);
  EXPECT_FLOAT_EQ(list.NumericalData(9, 0).value, 3.0f);
  EXPECT_FLOAT_EQ(list.NumericalData(11, 0).value, 2.5f);
  EXPECT_NEAR(list.NumericalData(12, 0).value, std::sqrt(11.0 / 3.0), 1e-5);
  // The word-length columns start here: column 28 holds words of length 1, and column 30 (in the
  // column-table test) words of length 3.
  EXPECT_FLOAT_EQ(list.NumericalData(28, 0).value, 2.0f);  // words of length 1
  EXPECT_FLOAT_EQ(list.NumericalData(3, 0).value, 1100.0f);
  // Tokens per type is 1000 / 400 = 2.5.
  EXPECT_DOUBLE_EQ(TokensPerType(r), 2.5);
  // Cells without a value.
  TOne_text_stats_rec empty = Text(u"/c/b.txt", 0, 0, 0);
  // With zero tokens and types, the ratio columns would divide by zero and show kNoValue instead.
  list.Add(TCVBaseStatsEntry::Create(empty, &list, false));
  ASSERT_EQ(list.OverallCount(kStatsGridKind), 1);  // two rows show one
  // Grid row 2 is this empty text, because row 0 is now the overall row and row 1 the first text.
  EXPECT_EQ(list.NumericalData(7, 2).value, kNoValue);
  EXPECT_EQ(list.NumericalData(8, 2).value, kNoValue);
  EXPECT_EQ(list.NumericalData(78, 1).value, kNoValue);
  // Grid row 0 maps to the overall record. Row 3 lies past the overall row and both texts, so it
  // has no record.
  EXPECT_EQ(list.RecordOfGridRow(0), &list.Overall_stats);
  EXPECT_EQ(list.RecordOfGridRow(3), nullptr);
}

TEST_F(StatsTest, RowsKeepShortNamesAndShareFolders) {
  TCVStatsList list(nullptr);
  list.Add(TCVBaseStatsEntry::Create(Text(u"/corpus/x/a.txt", 1, 1, 1), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/corpus/y/b.txt", 1, 1, 1), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/corpus/x/c.txt", 1, 1, 1), &list, false));
  // Three texts in two folders: c.txt reuses the folder entry of a.txt instead of adding a third.
  ASSERT_EQ(list.folderlist.size(), 2u);
  // A row keeps only its short name plus a folder index; the full name is put back together on
  // demand.
  EXPECT_EQ(list.Row(2)->fdata.file_name, u"c.txt");
  EXPECT_EQ(list.Row(2)->fdata.folder_index, 0);
  EXPECT_EQ(list.GetFormattedFilename(1), u"/corpus/y/b.txt");
  // An index past the last row gives an empty name rather than failing.
  EXPECT_EQ(list.GetFormattedFilename(5), u"");
  // Full names are found without regard to case; a name not in the list gives -1.
  EXPECT_EQ(list.Find_Word(u"/CORPUS/X/C.TXT"), 2);
  EXPECT_EQ(list.Find_Word(u"/corpus/x/d.txt"), -1);
}

TEST_F(StatsTest, StatisticsFileRoundTripsAtVersion22) {
  TCVStatsList list(nullptr);
  TOne_text_stats_rec a = Text(u"/corpus/x/ä.txt", 500, 200, 520);
  a.sentences = {10, 12.5f, 2.25f};
  // Index 50 is the last word-length slot (the arrays hold 51), so this checks that the highest
  // slot survives the round trip.
  a.word_lengths[50] = 7;
  a.centrality_mean = 0.5f;
  list.Add(TCVBaseStatsEntry::Create(a, &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/corpus/y/b.txt", 300, 100, 310), &list, false));
  // Types and STTR basis of the overall record are set by hand. The total-word pass fills only the
  // token sum here: 500 + 300 = 800, while types keep the hand-set 250.
  list.Overall_stats.types = 250;
  list.Overall_stats.sttr_basis = 1000;
  list.ComputeTotalWordStats();
  EXPECT_EQ(list.Overall_stats.wordlist_tokens, 800);
  const std::u16string file = Path("run.stats");
  ASSERT_TRUE(list.SaveToFile(file));

  TCVStatsList back(nullptr);
  ASSERT_TRUE(back.ReadFromFile(file));
  ASSERT_EQ(back.EntryCount(), 2);
  EXPECT_EQ(back.GetVersionNumber(), 22);
  EXPECT_EQ(back.GetFormattedFilename(0), u"/corpus/x/ä.txt");
  EXPECT_EQ(back.GetFormattedFilename(1), u"/corpus/y/b.txt");
  const TOne_text_stats_rec& r = back.Row(0)->fdata;
  EXPECT_EQ(r.sentences.count, 10);
  EXPECT_FLOAT_EQ(r.sentences.mean, 12.5f);
  EXPECT_EQ(r.word_lengths[50], 7);
  // Reading sets the sentinel of each record, although the record built here never set it.
  EXPECT_EQ(r.sentinel, kStatsSentinel);
  EXPECT_FLOAT_EQ(r.centrality_mean, 0.5f);
  EXPECT_EQ(back.Overall_stats.wordlist_tokens, 800);
  EXPECT_EQ(back.Overall_stats.types, 250);
  EXPECT_EQ(back.Overall_stats.file_name, u"overall");

  // Another tool's file is refused before anything is read.
  rt::set_current_tool_var(2);
  TCVStatsList other(nullptr);
  EXPECT_FALSE(other.ReadFromFile(file));
  EXPECT_EQ(other.EntryCount(), 0);
}

// Writes a one-byte length followed by the raw bytes, the 8-bit short-string form of the
// version-10 layout; the cast keeps only the low byte of longer lengths.
void PutShortString(std::vector<uint8_t>& b, const std::string& s) {
  b.push_back(static_cast<uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// A version-10 statistics stream as an old writer laid it out: 328-byte
// records and 8-bit short strings.
std::vector<uint8_t> Version10Stream() {
  // Built field by field in little-endian order; the reader must consume exactly these bytes, as
  // the test checks with Remaining().
  std::vector<uint8_t> b;
  cv_test::AppendLE<int32_t>(b, 0x314C5643);
  cv_test::AppendLE<int32_t>(b, 10);
  cv_test::AppendLE<uint8_t>(b, 19);
  cv_test::AppendLE<int32_t>(b, 1);  // stored count
  cv_test::AppendLE<int32_t>(b, 0);  // stored base
  cv_test::AppendLE<uint32_t>(b, 0);
  cv_test::AppendLE<int32_t>(b, 0);
  cv_test::AppendLE<int32_t>(b, 0);
  // The sort-settings record, all zero; a zero settings version makes the reader fall back to
  // default sort settings.
  std::vector<uint8_t> sort(104, 0);
  b.insert(b.end(), sort.begin(), sort.end());
  // The unicode flag is 0, so the row names that follow are 8-bit strings.
  cv_test::AppendLE<uint8_t>(b, 0);  // 8-bit rows
  cv_test::AppendLE<uint8_t>(b, 0);
  // One 328-byte record with tokens at offset 0, STTR basis at 80 and folder index at 324; every
  // other byte stays zero.
  std::vector<uint8_t> rec(328, 0);
  int32_t tokens = 321, basis = 0, folder = 0;
  std::memcpy(rec.data(), &tokens, 4);
  std::memcpy(rec.data() + 80, &basis, 4);
  std::memcpy(rec.data() + 324, &folder, 4);
  b.insert(b.end(), rec.begin(), rec.end());
  // The single byte 0xE9 is Latin-1 é, and the reader turns it into the UTF-16 é of "café.txt".
  PutShortString(b, "caf\xe9.txt");  // Latin-1 é
  cv_test::AppendLE<uint8_t>(b, 0);  // no private data
  cv_test::AppendLE<uint8_t>(b, 0);  // no joined rows
  // The overall record has the same 328-byte layout, with only its token count set.
  std::vector<uint8_t> overall(328, 0);
  int32_t all = 321;
  std::memcpy(overall.data(), &all, 4);
  b.insert(b.end(), overall.begin(), overall.end());
  // Folder count, then one folder name, then the overall record's name.
  cv_test::AppendLE<int32_t>(b, 1);
  PutShortString(b, "/old/texts");
  PutShortString(b, "Overall");
  return b;
}

TEST_F(StatsTest, Version10StreamReadsOldRecordsAndShortStrings) {
  keelbox::TWordlist_settings_rec w;
  // The wordlist settings are zeroed and their first two bytes set to 500. A stored STTR basis of
  // 0 is replaced by this value on reading.
  std::memset(&w, 0, sizeof w);
  const int16_t chunk = 500;
  std::memcpy(&w, &chunk, 2);
  SetWordlistSettings(&w);
  platform::MemoryStream s(Version10Stream());
  TCVStatsList list(nullptr);
  ASSERT_TRUE(list.ReadFromStream(s).ok());
  // Every byte of the old stream is consumed, with none left over or short.
  EXPECT_EQ(s.Remaining(), 0);
  ASSERT_EQ(list.EntryCount(), 1);
  EXPECT_EQ(list.GetFormattedFilename(0), u"/old/texts/café.txt");
  EXPECT_EQ(list.Row(0)->fdata.wordlist_tokens, 321);
  EXPECT_EQ(list.Row(0)->fdata.sttr_basis, 500);  // taken from the store when 0
  EXPECT_EQ(list.Overall_stats.file_name, u"Overall");
  EXPECT_EQ(list.Overall_stats.wordlist_tokens, 321);
  // Saving writes version 22 again.
  platform::MemoryStream out;
  // Saving upgrades the stream: the list read from version 10 writes version 22, and that reads
  // back with the same full name.
  ASSERT_TRUE(list.SaveToStream(out).ok());
  out.Seek(0);
  TCVStatsList again(nullptr);
  ASSERT_TRUE(again.ReadFromStream(out).ok());
  EXPECT_EQ(again.GetVersionNumber(), 22);
  EXPECT_EQ(again.GetFormattedFilename(0), u"/old/texts/café.txt");
}

TEST_F(StatsTest, DamagedStreamsAnswerFalse) {
  std::vector<uint8_t> good = Version10Stream();
  // Folder count far larger than what remains.
  std::vector<uint8_t> huge = good;
  // The stream ends with "Overall" (1 + 7 bytes) after "/old/texts" (1 + 10 bytes), and the 4-byte
  // folder count sits just before both.
  const size_t folder_count_at = good.size() - (1 + 10) - (1 + 7) - 4;
  int32_t big = 0x7FFFFFF0;
  std::memcpy(huge.data() + folder_count_at, &big, 4);
  // Two damaged streams: one claims about two billion folders, and the other lacks the last three
  // bytes, which cuts into the overall name.
  for (const auto& bytes : {huge, std::vector<uint8_t>(good.begin(), good.end() - 3)}) {
    platform::MemoryStream s(bytes);
    TCVStatsList list(nullptr);
    EXPECT_FALSE(list.ReadFromStream(s).ok());
    // A failed read leaves no folders behind and keeps the overall record's default name.
    EXPECT_TRUE(list.folderlist.empty());
    EXPECT_EQ(list.Overall_stats.file_name, u"overall");
  }
}

// A text's date outside the calendar (years -4000 to 9999) makes the
// statistics unreadable: a timeline over them would walk periods without end.
TEST_F(StatsTest, DatesOutsideTheCalendarAreRefused) {
  // The calendar's bounds as Julian dates: the first day of year -4000 is readable, and so is the
  // day before year 10000.
  const double after = rt::JulianOfYMD({10000, 1, 1}), first = rt::JulianOfYMD({-4000, 1, 1});
  struct Case {
    double date;
    bool read;
  } cases[] = {{2450000.5, true},  {first, true},  {after - 1, true}, {after, false},
               {first - 1, false}, {1e300, false}, {-1e300, false},   {std::nan(""), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    TCVStatsList list(nullptr);
    TOne_text_stats_rec r = Text(u"/corpus/a.txt", 10, 5, 12);
    r.textual_date = c.date;
    list.Add(TCVBaseStatsEntry::Create(r, &list, false));
    platform::MemoryStream s;
    // Saving never refuses a date; only reading does, which is why each case saves and then reads
    // back.
    ASSERT_TRUE(list.SaveToStream(s).ok());
    TCVStatsList back(nullptr);
    platform::MemoryStream in(s.bytes());
    EXPECT_EQ(back.ReadFromStream(in).ok(), c.read);
  }
}

TEST_F(StatsTest, MergingWithEqualAndDifferentSTTRBases) {
  // Each list gets one text plus hand-set overall figures; both lists get the same bytes, running
  // words and word-length count, so the merge should double them.
  auto make = [](TCVStatsList& l, const std::u16string& name, TText_stats_rec sttr) {
    l.Add(TCVBaseStatsEntry::Create(Text(name, 100, 50, 110), &l, false));
    l.Overall_stats.sttr_count = sttr.count;
    l.Overall_stats.sttr_mean = sttr.mean;
    l.Overall_stats.sttr_sd = sttr.sd;
    l.Overall_stats.bytes = 1000;
    l.Overall_stats.running_words = 110;
    l.Overall_stats.word_lengths[4] = 9;
  };
  {
    TCVStatsList mine(nullptr), theirs(nullptr);
    make(mine, u"/t/a.txt", {4, 10, 2});
    make(theirs, u"/t/b.txt", {6, 20, 3});
    // "/T/A.TXT" matches mine's "/t/a.txt" when case is ignored, so the merge skips it and mine
    // ends with two rows, not three.
    theirs.Add(TCVBaseStatsEntry::Create(Text(u"/T/A.TXT", 1, 1, 1), &theirs, false));  // already there
    // The 77 becomes the merged type count as given; both STTR bases are 1000, so the STTR figures
    // are pooled.
    ASSERT_TRUE(mine.MergeWith(&theirs, 77, 1000, 1000));
    EXPECT_EQ(mine.EntryCount(), 2);
    // n = 10, mean (4·10 + 6·20)/10 = 16, sd √((3·4 + 5·9 + 4·6/10·100)/9) = √33.
    EXPECT_EQ(mine.Overall_stats.sttr_count, 10);
    EXPECT_FLOAT_EQ(mine.Overall_stats.sttr_mean, 16.0f);
    EXPECT_NEAR(mine.Overall_stats.sttr_sd, std::sqrt(33.0), 1e-4);
    EXPECT_EQ(mine.Overall_stats.types, 77);
    // Bytes, running words and word-length counts are summed: 1000 + 1000, 110 + 110 and 9 + 9.
    EXPECT_EQ(mine.Overall_stats.bytes, 2000u);
    EXPECT_EQ(mine.Overall_stats.running_words, 220);
    EXPECT_EQ(mine.Overall_stats.word_lengths[4], 18);
  }
  {
    TCVStatsList mine(nullptr), theirs(nullptr);
    make(mine, u"/t/a.txt", {4, 10, 2});
    make(theirs, u"/t/b.txt", {6, 20, 3});
    // The STTR bases differ (1000 against 500), so the merged STTR mean is zeroed and the count
    // stays mine's 4.
    ASSERT_TRUE(mine.MergeWith(&theirs, 5, 1000, 500));
    EXPECT_EQ(mine.Overall_stats.sttr_mean, 0.0f);
    EXPECT_EQ(mine.Overall_stats.sttr_count, 4);
  }
}

// The texts of a merged list are numbered as one run over them in the same
// order numbers them (0, 1, ... by row), whatever number each had in its own
// run; a text the list has already is not added again, and the texts two
// lists share are found by name without case.
TEST_F(StatsTest, MergedTextsAreNumberedAsOneRun) {
  TCVStatsList mine(nullptr), theirs(nullptr);
  for (const char16_t* n : {u"/s1/a.txt", u"/s1/b.txt"}) {
    TOne_text_stats_rec r = Text(n, 10, 5, 12);
    // Each text is numbered within its own list, so c.txt and d.txt start at 0 and 2 in theirs.
    r.text_number = mine.EntryCount();
    mine.Add(TCVBaseStatsEntry::Create(r, &mine, false));
  }
  for (const char16_t* n : {u"/s2/c.txt", u"/S1/A.TXT", u"/s2/d.txt"}) {
    TOne_text_stats_rec r = Text(n, 10, 5, 12);
    r.text_number = theirs.EntryCount();
    theirs.Add(TCVBaseStatsEntry::Create(r, &theirs, false));
  }
  // The shared text is reported as theirs spells it, in capitals.
  EXPECT_EQ(mine.FirstTextAlsoIn(theirs), u"/S1/A.TXT");
  TCVStatsList other(nullptr);
  other.Add(TCVBaseStatsEntry::Create(Text(u"/s3/e.txt", 1, 1, 1), &other, false));
  EXPECT_EQ(mine.FirstTextAlsoIn(other), u"");
  ASSERT_TRUE(mine.MergeWith(&theirs, 9, 1000, 1000));
  EXPECT_EQ(mine.AllFilenamesASList(),
            (std::vector<std::u16string>{u"/s1/a.txt", u"/s1/b.txt", u"/s2/c.txt", u"/s2/d.txt"}));
  // After the merge the four rows are numbered 0 to 3, whatever numbers they carried in theirs.
  for (int32_t t = 0; t < mine.EntryCount(); ++t) EXPECT_EQ(mine.Row(t)->fdata.text_number, t);
}

TEST_F(StatsTest, SortingByColumns) {
  TCVStatsList list(nullptr);
  list.Add(TCVBaseStatsEntry::Create(Text(u"/t/b.txt", 1, 1, 300), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/t/C.txt", 1, 1, 100), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/t/a.txt", 1, 1, 200), &list, false));
  // One sort level in use, so only the column set by Set1Sort decides the order.
  list.SortSettings.levels_in_use = 1;
  // Column 3 is running words, sorted ascending: C (100), a (200), b (300).
  ASSERT_TRUE(list.Set1Sort(0, 3, 0));
  list.SortThem(0, 2);
  EXPECT_EQ(list.AllFilenamesASList(), (std::vector<std::u16string>{u"/t/C.txt", u"/t/a.txt", u"/t/b.txt"}));
  // Column 1 is the name, compared without case: a, b, C, although "C" would sort first by code
  // unit.
  ASSERT_TRUE(list.Set1Sort(0, 1, 0));
  list.SortThem(0, 2);
  EXPECT_EQ(list.AllFilenamesASList(), (std::vector<std::u16string>{u"/t/a.txt", u"/t/b.txt", u"/t/C.txt"}));
}

TEST_F(StatsTest, StopListInfoAndOutOfRangeAnswers) {
  TCVStatsList list(nullptr);
  list.Overall_stats.types = 100;
  list.Overall_stats.wordlist_tokens = 1000;
  list.Overall_stats.word_lengths[3] = 50;
  int32_t lengths[51] = {};
  lengths[3] = 20;
  // The stop-list figures are subtracted from the overall record: types 100 - 10 = 90, tokens 1000
  // - 300 = 700, and length-3 words 50 - 20 = 30.
  list.SetStopListInfo(10, 300, lengths);
  EXPECT_EQ(list.Overall_stats.types, 90);
  EXPECT_EQ(list.Overall_stats.wordlist_tokens, 700);
  EXPECT_EQ(list.Overall_stats.word_lengths[3], 30);
  EXPECT_EQ(list.Overall_stats.stoplisted_tokens, 300);
  // The list has no rows, so each lookup below is out of range and answers zero or does nothing.
  EXPECT_EQ(list.GetRoundedColumn3Value(0), 0);
  EXPECT_EQ(list.GetCentralityScores(-1), std::make_pair(0.0f, 0.0f));
  list.SetCentralityScores(3, {1.0f, 2.0f});  // nothing to set
  EXPECT_EQ(list.TextualDateAndTime(9), 0.0);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(StatsTest, RowsBecomeChosenTexts) {
  TCVStatsList list(nullptr);
  // Without a target to fill, the answer is false.
  EXPECT_FALSE(list.BuildCVFileDetails(nullptr));
  TOne_text_stats_rec a = Text(u"/corpus/x/a.txt", 1, 1, 1);
  a.bytes = 1234;
  list.Add(TCVBaseStatsEntry::Create(a, &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/corpus/y/b.txt", 1, 1, 1), &list, false));
  TCVFileDetails chosen(false, 0);
  // Each row becomes a chosen file with its full name rebuilt from the folder, and its bytes
  // become the file size.
  ASSERT_TRUE(list.BuildCVFileDetails(&chosen));
  ASSERT_EQ(chosen.FileCount(), 2);
  EXPECT_EQ(chosen.FullFilename(0), u"/corpus/x/a.txt");
  EXPECT_EQ(chosen.GetFullFileDetails(0).size, 1234);
  EXPECT_EQ(chosen.FullFilename(1), u"/corpus/y/b.txt");
  // A row already there is not added again, and the answer is false.
  EXPECT_FALSE(list.BuildCVFileDetails(&chosen));
  EXPECT_EQ(chosen.FileCount(), 2);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(StatsTest, FileNameSearchAndReplaceAndFilesStillExisting) {
  const std::string real = (dir_ / "here.txt").string();
  {
    std::FILE* f = std::fopen(real.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  TCVStatsList list(nullptr);
  list.Add(TCVBaseStatsEntry::Create(Text(platform::FromUtf8(real), 1, 1, 1), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/gone/away/a.txt", 1, 1, 1), &list, false));
  list.Add(TCVBaseStatsEntry::Create(Text(u"/gone/away/b.txt", 1, 1, 1), &list, false));
  // Only the file made above exists; each row's file_exists flag records the answer.
  EXPECT_EQ(list.FilesStillExisting(false), 1);
  EXPECT_EQ(list.Row(0)->fdata.file_exists, 1);
  EXPECT_EQ(list.Row(2)->fdata.file_exists, 0);
  // Folders, searched without regard to case; the first occurrence only.
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u"/GONE", u"/back", true), 1);
  EXPECT_EQ(list.GetFormattedFilename(1), u"/back/away/a.txt");
  // Short names.
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u".TXT", u".text", false), 3);
  EXPECT_EQ(list.GetFormattedFilename(2), u"/back/away/b.text");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Both grids of the statistics list from their column tables: the captions
// and kinds of the standard columns, cells against values worked out here,
// and a sort on each ordering column in the table's direction.
TEST_F(StatsTest, ColumnTablesOfBothGrids) {
  struct Heading {
    const char16_t* caption;
    rt::THeadingKind kind;
  };
  // The statistics grid has only two headed columns; the figures after the name have no headings
  // of their own.
  const std::vector<Heading> stats_headings = {{u"N", rt::hkNumber}, {u"Word", rt::hkText}};
  const std::vector<Heading> file_headings = {
      {u"N", rt::hkNumber}, {u"File", rt::hkText}, {u"Words", rt::hkNumber}, {u"Date", rt::hkText}};
  auto check_headings = [](const rt::TColumnTable& table, uint8_t type, const std::vector<Heading>& want) {
    ASSERT_EQ(table.Count(), static_cast<int32_t>(want.size()));
    const rt::TGridHeaderList h = table.Headings(type);
    for (int32_t c = 0; c < table.Count(); ++c) {
      EXPECT_EQ(h.GetDatum(c).caption, want[static_cast<size_t>(c)].caption) << c;
      EXPECT_EQ(h.GetDatum(c).kind, want[static_cast<size_t>(c)].kind) << c;
    }
  };
  check_headings(TCVStatsList::StandardColumns(), kStatsListType, stats_headings);
  check_headings(TCVStatsList::FilenameColumns(), kFilenamesListType, file_headings);
  // A list made as a file-name list (the key-word list's texts) starts with
  // the file-name headings; a statistics list with its own.
  for (const uint8_t type : {kStatsListType, kFilenamesListType}) {
    TCVStatsList made(nullptr, rt::TListKind{type}, rt::TGridKind{kStatsGridKind},
                      &rt::MakeRowOf<TCVBaseStatsEntry>, rt::TListSignature{0});
    const std::vector<Heading>& want = type == kFilenamesListType ? file_headings : stats_headings;
    ASSERT_EQ(made.GridHeadings().Count(), static_cast<int32_t>(want.size())) << int(type);
    for (int32_t c = 0; c < made.GridHeadings().Count(); ++c)
      EXPECT_EQ(made.GridHeadings().GetDatum(c).caption, want[static_cast<size_t>(c)].caption);
  }
  // The figures follow the file name without headings of their own.
  EXPECT_NE(TCVStatsList::StandardColumns().At(kStatsColumns - 1), nullptr);
  EXPECT_EQ(TCVStatsList::StandardColumns().At(kStatsColumns), nullptr);

  // Three texts whose figures order differently column by column.
  struct Fixture {
    const char16_t* name;
    // 16777217 is 2²⁴ + 1, the first whole number a float cannot hold. Sizes past this check that
    // the exact count comes from the record and not from the float cell.
    uint32_t bytes;  // past what a single holds exactly
    int32_t running, tokens, types;
    float sttr_mean;
    int32_t sentences;
    float sentence_mean;
    int32_t words_of_3;
    int32_t day;  // days after 2000-01-01
  };
  // Each column orders the three texts differently, so a sort on the wrong column would show up.
  const Fixture texts[] = {
      {u"/t/x/b.txt", 4000000001u, 300, 250, 100, 400, 9, 11.5f, 40, 45},
      {u"/t/y/C.txt", 16777217u, 100, 80, 40, 700, 3, 20.25f, 70, 3},
      {u"/t/x/a.txt", 123456789u, 200, 160, 20, 500, 6, 7.0f, 10, 366},
  };
  const char16_t* dates[] = {u"2000.02.15", u"2000.01.04", u"2001.01.01"};
  rt::Set_Global_Busy_Dont_Show_Data(false);  // a holder freed by an earlier test leaves it set
  TCVStatsList list(nullptr);
  for (const Fixture& f : texts) {
    TOne_text_stats_rec r = Text(f.name, f.tokens, f.types, f.running);
    r.bytes = f.bytes;
    r.sttr_basis = 1000;
    r.sttr_mean = f.sttr_mean;
    r.sentences = {f.sentences, f.sentence_mean, 0};
    r.word_lengths[3] = f.words_of_3;
    // 2451544.5 is the Julian date of 2000-01-01 at midnight. Day 45 gives 2000.02.15 and day 366
    // gives 2001.01.01, because 2000 is a leap year.
    r.textual_date = 2451544.5 + f.day + 0.5;  // noon
    list.Add(TCVBaseStatsEntry::Create(r, &list, false));
  }
  ASSERT_EQ(list.OverallCount(kStatsGridKind), 1);
  for (int32_t i = 0; i < 3; ++i) {
    const Fixture& f = texts[i];
    // Three texts put the overall row at grid row 0, so text i is at grid row i + 1.
    int32_t grid_row = i + 1;  // under the overall row
    EXPECT_EQ(list.DrawgridDataRec(0, grid_row, kStatsGridKind).text,
              platform::FromUtf8(std::to_string(i + 1)));
    EXPECT_EQ(list.DrawgridDataRec(1, grid_row, kStatsGridKind).text,
              std::u16string(f.name).substr(std::u16string(f.name).rfind(u'/') + 1));
    EXPECT_EQ(list.NumericalData(3, grid_row).value, static_cast<float>(f.running));
    // For b: 100 · 100 / 250 = 40.
    EXPECT_FLOAT_EQ(list.NumericalData(7, grid_row).value, 100.0f * f.types / f.tokens);
    EXPECT_FLOAT_EQ(list.NumericalData(8, grid_row).value, f.sttr_mean / 10);
    // Column 14 shows the sentence mean as stored, with no scaling.
    EXPECT_EQ(list.NumericalData(14, grid_row).value, f.sentence_mean);
    EXPECT_EQ(list.NumericalData(30, grid_row).value, static_cast<float>(f.words_of_3));
    int64_t exact = 0;
    ASSERT_TRUE(list.ExactWholeNumber(2, grid_row, kStatsGridKind, exact));
    EXPECT_EQ(exact, f.bytes);
    // Column 7 is a ratio, so it has no exact whole number to give.
    EXPECT_FALSE(list.ExactWholeNumber(7, grid_row, kStatsGridKind, exact)) << "not a whole number";
    // The file-name grid has no overall row.
    int32_t file_row = i;
    EXPECT_EQ(list.DrawgridDataRec(0, file_row, kFilenamesGridKind).text,
              platform::FromUtf8(std::to_string(i + 1)));
    EXPECT_EQ(list.DrawgridDataRec(1, file_row, kFilenamesGridKind).text, f.name);
    EXPECT_EQ(list.DrawgridDataRec(2, file_row, kFilenamesGridKind).text,
              platform::FromUtf8(std::to_string(f.running)));
    // The file-name grid shows the date as year.month.day with zero-padded parts.
    EXPECT_EQ(list.DrawgridDataRec(3, file_row, kFilenamesGridKind).text, dates[i]);
  }

  // Each ordering column sorts the texts by its figure, in its direction.
  struct SortCase {
    int32_t grid_kind, col;
    std::function<double(const Fixture&)> key;  // null: whole names, case ignored
    bool ascending;
  };
  const SortCase sorts[] = {
      {kStatsGridKind, 1, nullptr, true},
      {kStatsGridKind, 2, [](const Fixture& f) { return static_cast<double>(f.bytes); }, true},
      {kStatsGridKind, 3, [](const Fixture& f) { return static_cast<double>(f.running); }, true},
      {kStatsGridKind, 6, [](const Fixture& f) { return static_cast<double>(f.types); }, true},
      {kStatsGridKind, 7, [](const Fixture& f) { return static_cast<double>(f.tokens) / f.types; }, true},
      {kStatsGridKind, 8, [](const Fixture& f) { return static_cast<double>(f.sttr_mean); }, false},
      {kStatsGridKind, 13, [](const Fixture& f) { return static_cast<double>(f.sentences); }, true},
      {kStatsGridKind, 14, [](const Fixture& f) { return static_cast<double>(f.sentence_mean); }, false},
      {kStatsGridKind, 30, [](const Fixture& f) { return static_cast<double>(f.words_of_3); }, true},
      {kFilenamesGridKind, 2, [](const Fixture& f) { return static_cast<double>(f.running); }, true},
      {kFilenamesGridKind, 3, [](const Fixture& f) { return static_cast<double>(f.day); }, true},
  };
  for (const SortCase& c : sorts) {
    std::vector<const Fixture*> want = {&texts[0], &texts[1], &texts[2]};
    // The expected order is worked out independently; for names, only ASCII letters are raised,
    // which is enough for these names.
    std::sort(want.begin(), want.end(), [&c](const Fixture* a, const Fixture* b) {
      if (!c.key) {
        auto upper = [](std::u16string s) {
          for (char16_t& ch : s)
            if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
          return s;
        };
        return upper(a->name) < upper(b->name);
      }
      return c.ascending ? c.key(*a) < c.key(*b) : c.key(*a) > c.key(*b);
    });
    std::vector<std::u16string> want_names;
    for (const Fixture* f : want) want_names.push_back(f->name);
    // The grid kind must be set first, because column 2 or 3 means a different figure in the
    // file-name grid.
    list.SetGridKind(c.grid_kind);
    EXPECT_EQ(list.HeaderColumnToSortNeeded(0, c.col), 0) << c.col;
    ASSERT_TRUE(list.Set1Sort(0, c.col, 0));
    list.SortThem(0, 2);
    EXPECT_EQ(list.AllFilenamesASList(), want_names) << "grid " << c.grid_kind << " column " << c.col;
  }

  // Turned into a file-name list, the list's own headings are that grid's.
  list.ConvertToFilenamesList();
  ASSERT_EQ(list.GridHeadings().Count(), 4);
  for (int32_t c = 0; c < 4; ++c)
    EXPECT_EQ(list.GridHeadings().GetDatum(c).caption, file_headings[c].caption);
}

}  // namespace
}  // namespace cv
