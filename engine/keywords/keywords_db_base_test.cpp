/*
 * Checks the key-word database list against small databases built by hand. The tests cover the
 * store's defaults, the sorted-integer search, association strengths, associates and the shown
 * associate list, related clusters, the list and row streams, text export, centrality, clumps,
 * holder merge, timeline, settings notes, the holder's result lists, case by language and columns
 * outside the table. SmallDatabase fills the holder's statistics list and database rows directly,
 * with no tree build. Each test starts and ends with every setting at its default. A test that
 * changes the store through StoreDBSettings only sees the change after the holder takes the
 * store's settings and the database reads them with GetSettingsFromTEXTBUF, in that order.
 */
#include "engine/keywords/keywords_db_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/keywords/keywords_base.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/signatures.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// Runs at static initialisation, so the settings block is registered before any test's SetUp; the
// constant only exists to force the call.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// One database word: its 1-based text numbers and its key-word frequency in each, paired by
// position.
struct Word {
  const char16_t* w;
  std::vector<int32_t> texts, freqs;
};

// A database made by hand: texts named /corpus/tN.txt and the given words.
class SmallDatabase {
 public:
  // Text t is named after number first_name + t - 1.
  explicit SmallDatabase(int32_t texts, const std::vector<Word>& words, int32_t first_name = 1) {
    h.IsAPIRun = true;
    // With the UTF-16 text format, the list and row streams write their strings as UTF-16.
    db().SetTextFormat(rt::kTextFormatUnicode);
    for (int32_t t = 1; t <= texts; ++t) {
      TOne_text_stats_rec r;
      r.file_name =
          u"/corpus/t" + std::u16string(1, static_cast<char16_t>(u'0' + first_name + t - 1)) + u".txt";
      r.running_words = 1000 * t;
      db().StatsList()->Add(TCVBaseStatsEntry::Create(r, db().StatsList(), false));
    }
    // The texts' total is set here by hand; ComputeAllAssociates is still given its own total by
    // each test.
    db().database_total_text_files = texts;
    for (const Word& w : words) {
      db().BaseWords.push_back(w.w);
      TKWDB_entry_rec d;
      // Rows follow the order of `words`, and each refers to its word by its index in BaseWords,
      // so word number k is the k-th word given.
      d.base_word_entry_number = static_cast<int32_t>(db().BaseWords.size()) - 1;
      d.n_files = static_cast<int32_t>(w.texts.size());
      d.KWDB_file_numbers_1Based = w.texts;
      d.KW_freqs_0Based = w.freqs;
      // The overall frequency is the sum of the per-text frequencies, e.g. {3, 4} gives 7.
      for (int32_t f : w.freqs) d.overall_tokenfreq += f;
      db().Add(TKWDBEntry::Create(&db(), d));
    }
  }
  TKWDBList& db() { return *h.Database(); }
  T_WholeKeywordsHolder h{nullptr, nullptr, nullptr, nullptr};
};

class KWDBListTest : public ::testing::Test {
 protected:
  // Every test runs as the key-words tool with store defaults, so settings changed by one test
  // never reach the next.
  void SetUp() override {
    rt::set_current_tool_var(kKeyWordsTool);
    rt::set_global_panic_state(0);
    SetAllDefaults();
  }
  void TearDown() override { SetAllDefaults(); }
};

// Copies the 68 packed bytes of the changed settings into the store's raw block, relying on both
// having the same layout.
void StoreDBSettings(const std::function<void(TKeyWord_Database_settings&)>& change) {
  TKeyWord_Database_settings s = StoreKWDBSettings();
  change(s);
  keelbox::TKeyWord_Database_settings raw{};
  std::memcpy(raw.bytes, &s, sizeof s);
  SetKeywordsDatabaseSettings(&raw);
}

TEST_F(KWDBListTest, StoreDefaultsOfTheSettings) {
  const TKeyWord_Database_settings s = StoreKWDBSettings();
  EXPECT_EQ(s.total_text_files, 0);
  EXPECT_EQ(s.min_texts, 1);
  EXPECT_EQ(s.min_associate_texts, 5);
  EXPECT_EQ(s.min_kws_per_text, 5);
  EXPECT_EQ(s.relationship, 2);
  EXPECT_EQ(s.min_associate_strength, 5.0f);
  EXPECT_EQ(s.min_followup_overlap_percent, 30);
  EXPECT_EQ(s.max_followup_words, 100);
  EXPECT_EQ(s.max_associates, 200);
}

// Every prefix length from 0 to 7 is tried, including lengths past the six values, and every value
// from 0 to 41, so both absent values and values beyond the prefix must give -1.
TEST_F(KWDBListTest, IndexInSortedIntegersAgainstALinearSearch) {
  const std::vector<int32_t> a = {1, 3, 4, 9, 12, 40};
  for (int32_t n = 0; n <= 7; ++n)
    for (int32_t v = 0; v <= 41; ++v) {
      int32_t expect = -1;
      for (int32_t i = 0; i < std::min<int32_t>(n, 6); ++i)
        if (a[static_cast<size_t>(i)] == v) expect = i;
      EXPECT_EQ(IndexInSortedIntegers(v, n, a), expect) << n << " " << v;
    }
  // An empty array gives -1 even when n claims three values.
  EXPECT_EQ(IndexInSortedIntegers(1, 3, {}), -1);
}

// Strengths of nA = 4, nB = 6, j = 3 of N = 10 texts, worked out by hand.
TEST_F(KWDBListTest, AssociationStrengthsByRelationship) {
  // With e = nA x nB / N = 24 / 10 = 2.4: kind 1 is log2(3 / 2.4) = log2(1.25); kind 2 is log2(27
  // / 2.4), i.e. j cubed over e; kind 5 is (3 - 2.4) / sqrt(3), about 0.346; kinds 7 and 8 are j /
  // nA = 0.75 and j / nB = 0.5.
  const double e = 4.0 * 6.0 / 10.0;  // expected joint texts 2.4
  struct Case {
    uint8_t rel;
    double want;
  };
  // P(A|not B) is 1/4 because A is key in 4 - 3 = 1 of the 10 - 6 = 4 texts without B. P(B|not A)
  // is 3/6 because B is key in 6 - 3 = 3 of the 10 - 4 = 6 texts without A.
  const Case cases[] = {
      {0, 0},
      {1, std::log2(3 / e)},
      {2, std::log2(27 / e)},
      {3, 0},
      {5, (3 - e) / std::sqrt(3.0)},
      {7, 3.0 / 4},
      {8, 3.0 / 6},
      {9, 3.0 / 6 - 1.0 / 4},   // P(A|B) - P(A|not B)
      {10, 3.0 / 4 - 3.0 / 6},  // P(B|A) - P(B|not A)
      {11, 0},
      {255, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(KWDBAssociationStrength(c.rel, 4, 6, 3, 10), c.want, 1e-5) << int(c.rel);
  // Log likelihood of the table 3 1 / 3 3.
  const double o[4] = {3, 1, 3, 3}, ex[4] = {2.4, 1.6, 3.6, 2.4};
  double g2 = 0;
  for (int i = 0; i < 4; ++i) g2 += 2 * o[i] * std::log(o[i] / ex[i]);
  EXPECT_NEAR(KWDBAssociationStrength(4, 4, 6, 3, 10), g2, 1e-4);
}

TEST_F(KWDBListTest, AssociatesJointTextsWorthShowingAndTheShownList) {
  // Delta is key in all six texts, alpha in 1-3, beta in 2-3 and gamma in 4-6. Word numbers follow
  // this order, so RowOfWord(1) asks for beta and RowOfWord(2) for gamma.
  SmallDatabase s(6, {{u"alpha", {1, 2, 3}, {1, 1, 1}},
                      {u"beta", {2, 3}, {2, 2}},
                      {u"gamma", {4, 5, 6}, {1, 1, 1}},
                      {u"delta", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}}});
  TKWDBList& db = s.db();
  db.ComputeAllAssociates(6);
  auto row = [&](const char16_t* w) { return db.Row(db.Find_Word(w)); };
  const TKWDBAssociateList& a = *row(u"alpha")->associates;
  ASSERT_EQ(a.RowOfWord(1), a.RowOfWord(1));
  ASSERT_GE(a.RowOfWord(1), 0);
  EXPECT_EQ(a.AssociateData(a.RowOfWord(1)).linked_file_numbers, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(a.RowOfWord(2), -1);  // gamma shares no text with alpha
  // A word that is not among the associates gives strength -1.
  EXPECT_EQ(a.StrengthOfWord(2), -1.0f);
  // After ComputeAllAssociates, Row(0) is delta, the word with the most texts.
  EXPECT_EQ(db.Row(0)->MainWordOnly(), u"delta");  // most texts first

  // Worth showing under the defaults: 5 joint texts and strength 5.0.
  TKWDBAssociateList probe(&s.h, &db);
  // With limits of 5 texts and 5.0, the 4-text case fails despite strength 100, and 5.0 passes
  // while 4.99 fails, so both limits include their own value.
  const std::pair<TKWDBAssociate_rec, bool> cases[] = {{{0, 4, 100.0f, {}}, false},
                                                       {{0, 5, 5.0f, {}}, true},
                                                       {{0, 5, 4.99f, {}}, false},
                                                       {{0, 9, 9.0f, {}}, true}};
  for (const auto& [rec, worth] : cases)
    EXPECT_EQ(TKWDBAssociateEntry::Create(&probe, rec)->IsWorthShowing(), worth);

  // Filling the shown list: row numbers outside the list leave it as it was.
  StoreDBSettings([](TKeyWord_Database_settings& k) {
    k.min_associate_texts = 1;
    k.min_associate_strength = -100.0f;
  });
  s.h.TakeSettings(THolderRunSettings::FromStore(rt::current_tool_var()));
  db.GetSettingsFromTEXTBUF();
  const int32_t delta = db.Find_Word(u"delta");
  // Delta shares texts with alpha, beta and gamma, hence 3. A row number equal to EntryCount, or
  // negative, gives -1.
  EXPECT_EQ(db.FillAListOfAssociatesOf_KKWDnumber(delta), 3);
  EXPECT_EQ(db.FillAListOfAssociatesOf_KKWDnumber(db.EntryCount()), -1);
  EXPECT_EQ(db.FillAListOfAssociatesOf_KKWDnumber(-1), -1);
  TKWDBAssociateList& shown = *db.fShowingAssociatesList;
  EXPECT_EQ(shown.EntryCount(), 3);
  EXPECT_EQ(shown.GetParentPromptWD(), u"delta");
  // Column 4: 3 joint texts of a word key in 6 texts is 50 %.
  const int32_t g = shown.RowOfWord(2);
  ASSERT_GE(g, 0);
  EXPECT_EQ(shown.NumericalData(3, g).value, 3.0f);
  EXPECT_NEAR(shown.NumericalData(4, g).shown, 50.0f, 1e-4);
}

TEST_F(KWDBListTest, RelatedClustersAreLaterRowsHoldingTheWordWhole) {
  // "war crimes" and "civil war" hold "war" as a whole word, while "warden" and "postwar" hold it
  // only inside a word and stay out.
  SmallDatabase s(1, {{u"war", {1}, {1}},
                      {u"war crimes", {1}, {1}},
                      {u"civil war", {1}, {1}},
                      {u"warden", {1}, {1}},
                      {u"postwar", {1}, {1}}});
  s.db().ComputeRelatedClusters();
  EXPECT_EQ(s.db().Row(0)->related_clusters, (std::vector<std::u16string>{u"war crimes", u"civil war"}));
  // The clusters found are counted into the settings, which also mark that clusters exist.
  EXPECT_EQ(s.db().fSettings.related_clusters_count, 2);
  EXPECT_EQ(s.db().fSettings.has_related_clusters, 1);
}

// The list stream: a round trip, and every cut of it refused.
TEST_F(KWDBListTest, ListStreamRoundTripAndEveryCutRefused) {
  SmallDatabase s(3,
                  {{u"alpha", {1, 2}, {3, 4}}, {u"beta", {2, 3}, {5, 6}}, {u"gamma", {1, 2, 3}, {1, 2, 3}}});
  // Associates are computed and row 0 is given a cluster, so the associate streams and the
  // version-11 cluster branch both carry data.
  s.db().ComputeAllAssociates(3);
  s.db().Row(0)->related_clusters = {u"alpha beta"};
  platform::MemoryStream out;
  ASSERT_TRUE(s.db().SaveToStream(out).ok());
  const std::vector<uint8_t> bytes = out.bytes();
  EXPECT_EQ(bytes[0], 0);  // the spare byte
  TKeyWord_Database_settings saved{};
  // The settings begin after the spare byte and are copied out as the 68 packed bytes.
  std::memcpy(&saved, bytes.data() + 1, sizeof saved);
  EXPECT_EQ(saved.total_text_files, 3);
  EXPECT_EQ(saved.max_associates, 200);

  {
    // The reader starts from an empty database and must rebuild the statistics list, BaseWords and
    // the settings from the stream alone.
    SmallDatabase back(0, {});
    platform::MemoryStream in(bytes);
    ASSERT_TRUE(back.db().ReadFromStream(in).ok());
    // The reader must consume the stream exactly, leaving no unread bytes.
    EXPECT_EQ(in.Position(), in.Size());
    ASSERT_EQ(back.db().EntryCount(), 3);
    EXPECT_EQ(back.db().database_total_text_files, 3);
    EXPECT_EQ(back.db().StatsList()->EntryCount(), 3);
    EXPECT_EQ(back.db().BaseWords, s.db().BaseWords);
    // The clusters count is summed from the rows as they are read, so it matches the one cluster
    // written on row 0.
    EXPECT_EQ(back.db().fSettings.related_clusters_count, 1);
    EXPECT_EQ(back.db().fSettings.has_related_clusters, 1);
    for (int32_t i = 0; i < 3; ++i) {
      const TKWDBEntry* a = s.db().Row(i);
      const TKWDBEntry* b = back.db().Row(i);
      EXPECT_EQ(b->MainWordOnly(), a->MainWordOnly());
      EXPECT_EQ(b->data.KWDB_file_numbers_1Based, a->data.KWDB_file_numbers_1Based);
      EXPECT_EQ(b->data.KW_freqs_0Based, a->data.KW_freqs_0Based);
      EXPECT_EQ(b->data.overall_tokenfreq, a->data.overall_tokenfreq);
      EXPECT_EQ(b->related_clusters, a->related_clusters);
      ASSERT_EQ(b->associates->EntryCount(), a->associates->EntryCount());
      for (int32_t k = 0; k < a->associates->EntryCount(); ++k) {
        EXPECT_EQ(b->associates->AssociateData(k).linked_file_numbers,
                  a->associates->AssociateData(k).linked_file_numbers);
        EXPECT_EQ(b->associates->AssociateData(k).association_strength,
                  a->associates->AssociateData(k).association_strength);
      }
    }
  }
  // Every proper prefix, the empty one included, is refused: the counts are checked against what
  // remains, and BaseWords ends the stream.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SmallDatabase back(0, {});
    platform::MemoryStream in(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_FALSE(back.db().ReadFromStream(in).ok()) << cut;
  }
  // A text number past the texts is refused.
  {
    // Alpha names text 3 of only two texts. Saving accepts it, but the check after the whole list
    // refuses it on reading.
    SmallDatabase bad(2, {{u"alpha", {1, 3}, {1, 1}}});
    platform::MemoryStream o;
    ASSERT_TRUE(bad.db().SaveToStream(o).ok());
    SmallDatabase back(0, {});
    platform::MemoryStream in(o.bytes());
    EXPECT_FALSE(back.db().ReadFromStream(in).ok());
  }
}

// Rows of older lists, written here from their layouts.
TEST_F(KWDBListTest, RowsOfOlderListVersions) {
  // The database has two texts and no words. Each pass writes one row in the layout of a list
  // version: 10 has neither clusters nor frequencies, 11 adds clusters, and 12 and later add
  // frequencies.
  SmallDatabase s(2, {});
  TKWDBList& db = s.db();
  platform::MemoryStream empty_associates;
  {
    // An empty associate list is saved once, and its stream ends every hand-written row.
    TKWDBAssociateList l(&s.h, &db);
    ASSERT_TRUE(l.SaveToStream(empty_associates).ok());
  }
  for (int32_t version : {10, 11, 12, 22}) {
    SCOPED_TRACE(version);
    platform::MemoryStream m;
    auto i32 = [&](int32_t v) { m.WriteValue(v); };
    i32(0);  // word number
    i32(2);  // texts
    i32(9);  // overall frequency
    i32(1);  // text numbers
    i32(2);
    if (version > 10) {
      i32(1);  // related clusters: one string
      rt::WriteAString(m, u"alpha beta", true);
    }
    if (version > 11) {
      i32(4);
      i32(5);
    }
    m.Write(empty_associates.bytes().data(), empty_associates.bytes().size());
    // The row reader follows the list's version number, so the version is set before each row is
    // read.
    db.SetVersionNumber(version);
    // The count is reset because reading a row with clusters adds them to it.
    db.fSettings.related_clusters_count = 0;
    auto row = db.NewRow();
    platform::MemoryStream in(m.bytes());
    ASSERT_TRUE(row->ReadFromStream(in));
    EXPECT_EQ(in.Position(), in.Size());
    auto* r = static_cast<TKWDBEntry*>(row.get());
    EXPECT_EQ(r->data.KWDB_file_numbers_1Based, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(r->data.KW_freqs_0Based,
              version > 11 ? (std::vector<int32_t>{4, 5}) : (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r->related_clusters.size(), version > 10 ? 1u : 0u);
    EXPECT_EQ(db.fSettings.related_clusters_count, version > 10 ? 1 : 0);
    // A count larger than the stream is refused before anything is made.
    std::vector<uint8_t> bad = m.bytes();
    const int32_t huge = 0x7FFFFFF0;
    // Bytes 4 to 7 hold n_files, the count the text numbers follow.
    std::memcpy(bad.data() + 4, &huge, 4);
    platform::MemoryStream bin(bad);
    EXPECT_FALSE(db.NewRow()->ReadFromStream(bin));
  }
}

TEST_F(KWDBListTest, TextExportOfTwoTextsAndOneRow) {
  SmallDatabase s(2, {{u"alpha", {1, 2}, {3, 4}}});
  cv_test::TempFolder folder("kwdb_export");
  const std::string path = folder.File("db.txt");
  // The export is UTF-16 with a byte-order mark and CRLF line ends: the texts first, then the
  // words, then each word with its texts and frequencies.
  ASSERT_TRUE(s.db().ExportAsText(platform::FromUtf8(path)));
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  std::u16string text;
  // The bytes after the mark are paired into little-endian UTF-16 units.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  EXPECT_EQ(text,
            u"Texts\r\n"
            u"\tText1: (1) /corpus/t1.txt\r\n"
            u"\tText2: (2) /corpus/t2.txt\r\n"
            u"\r\n"
            u"Key word database\r\n"
            u"1 words\r\n"
            u"\tWord 1 is alpha\r\n"
            u"\r\n"
            u"1 words: text file (freq.)\r\n"
            u"alpha\r\n"
            u"\t1 (3)\t2 (4)\r\n");
  // A path in a folder that does not exist makes the export fail.
  EXPECT_FALSE(s.db().ExportAsText(platform::FromUtf8(folder.File("missing/db.txt"))));
}

TEST_F(KWDBListTest, CentralityAgainstHandComputedMeansAndDeviations) {
  // A minimum of zero associate texts lets every database word count for its texts.
  StoreDBSettings([](TKeyWord_Database_settings& k) { k.min_associate_texts = 0; });
  SmallDatabase s(4, {{u"alpha", {1, 2}, {3, 4}},      // 7
                      {u"beta", {2, 3}, {2, 3}},       // 5
                      {u"gamma", {1, 2}, {10, 20}}});  // 30
  s.h.TakeSettings(THolderRunSettings::FromStore(rt::current_tool_var()));
  s.db().GetSettingsFromTEXTBUF();
  std::vector<TTextFileCentralityRec> scores;
  s.db().GenerateTextCentralityScores(scores);
  ASSERT_EQ(scores.size(), 4u);
  // Each text's numbers match the overall frequencies of its words with a sample deviation. Text 1
  // holds alpha 7 and gamma 30: mean 18.5, deviations of 11.5, sqrt(2 x 132.25 / 1) = 16.26. Text
  // 2 holds 7, 5 and 30: mean 14, squares 49 + 81 + 256 = 386, sqrt(386 / 2) = 13.89.
  EXPECT_NEAR(scores[0].mean, 18.5, 1e-4);
  EXPECT_NEAR(scores[0].sd, 16.2634559673, 1e-4);
  EXPECT_NEAR(scores[1].mean, 14.0, 1e-4);
  EXPECT_NEAR(scores[1].sd, 13.8924439894, 1e-4);
  EXPECT_NEAR(scores[2].mean, 5.0, 1e-6);
  // Text 3 holds only beta, and a single value gives a deviation of 0.
  EXPECT_EQ(scores[2].sd, 0.0f);  // one value
  EXPECT_TRUE(scores[3].KW_Numbers.empty());
  const auto lines = s.db().TextCentralityScoresAsStringlist(scores);
  // Texts 3 and 4 give no line; the remaining lines name their words joined by commas.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"/corpus/t2.txt");
  EXPECT_EQ(lines[1].text, u"/corpus/t1.txt");
  EXPECT_EQ(lines[1].words, u"alpha,gamma");
}

TEST_F(KWDBListTest, ClumpPercentagesAndFollowUpWithNothingShown) {
  SmallDatabase s(2, {{u"alpha", {1, 2}, {30, 40}}, {u"beta", {2}, {10}}});
  TWord_string_numsList nums;
  // With no rows, the follow-up words are empty and the rows list stays empty.
  EXPECT_EQ(s.db().GenerateAssocFollowupWords(nums), u"");
  EXPECT_EQ(nums.Count(), 0);
  // Column 3 holds a word's number of texts and column 4 its database row: alpha (row 0) is key in
  // 2 texts, beta (row 1) in 1.
  TWord_string_numsList::Row a, b;
  a.v[3] = 2;
  a.v[4] = 0;
  b.v[3] = 1;
  b.v[4] = 1;
  nums.Add(a);
  nums.Add(b);
  std::vector<TClumpFileRec> clumps;
  s.db().ComputeFilenumbersOfAssocClump(nums, clumps);
  ASSERT_EQ(clumps.size(), 2u);
  // Text 1 holds only alpha: 2 texts, frequency 30, and 30 / 1000 x 100 = 3 %. Text 2 holds both
  // words: 2 + 1 = 3 texts, 40 + 10 = 50, and 50 of 2000 is 2.5 %.
  EXPECT_EQ(clumps[0].n_texts_sum, 2);
  EXPECT_EQ(clumps[0].freq_sum, 30);
  EXPECT_NEAR(clumps[0].percent, 3.0, 1e-4);  // 30 of 1,000 running words
  EXPECT_EQ(clumps[1].n_texts_sum, 3);
  EXPECT_EQ(clumps[1].freq_sum, 50);
  EXPECT_NEAR(clumps[1].percent, 2.5, 1e-4);  // 50 of 2,000
  // Each text of a word is listed as its file name, a tab and its frequency in brackets.
  EXPECT_EQ(s.db().FillAListOfTextsOf_KKWDnumber(0),
            (std::vector<std::u16string>{u"/corpus/t1.txt\t(30)", u"/corpus/t2.txt\t(40)"}));
  // A word number past the words, here 7, gives an empty string.
  EXPECT_EQ(s.db().WordNumbersToStringList({1, 0, 7}), (std::vector<std::u16string>{u"beta", u"alpha", u""}));
}

// Two holders' databases merged: each text once, by file name (the other's
// "t2" is this one's text 2, its "t3" a new text 3); a word key in a text
// both databases hold keeps this database's frequency there; the associates
// are computed again over the three texts.
TEST_F(KWDBListTest, HolderMergeNumbersTheOtherDatabasesTextsByFileName) {
  SmallDatabase a(2, {{u"alpha", {1, 2}, {3, 4}}, {u"beta", {2}, {5}}});
  // b's texts are named t2 and t3 because first_name is 2.
  SmallDatabase b(2, {{u"alpha", {1, 2}, {10, 20}}, {u"gamma", {1}, {7}}}, 2);
  ASSERT_TRUE(a.h.MergeWith(&b.h, u"b.kdb"));
  TKWDBList& db = a.db();
  ASSERT_EQ(db.StatsList()->EntryCount(), 3);
  for (int32_t t = 0; t < 3; ++t)
    EXPECT_EQ(db.StatsList()->Row(t)->GetDataFormatted().file_name,
              u"/corpus/t" + std::u16string(1, static_cast<char16_t>(u'1' + t)) + u".txt");
  EXPECT_EQ(db.database_total_text_files, 3);
  struct Want {
    std::vector<int32_t> texts, freqs;
    int32_t total;
  };
  // Alpha keeps a's 3 and 4 in texts 1 and 2, ignores b's 10 for the shared t2, and gains b's 20
  // in the new text 3, for 27 in all. Gamma's only text, b's t2, becomes text 2.
  const std::map<std::u16string, Want> want = {
      {u"alpha", {{1, 2, 3}, {3, 4, 20}, 27}}, {u"beta", {{2}, {5}, 5}}, {u"gamma", {{2}, {7}, 7}}};
  ASSERT_EQ(db.EntryCount(), 3);
  for (int32_t i = 0; i < db.EntryCount(); ++i) {
    const TKWDBEntry& r = *db.Row(i);
    SCOPED_TRACE(platform::ToUtf8(r.MainWordOnly()));
    ASSERT_TRUE(want.count(r.MainWordOnly()));
    const Want& w = want.at(r.MainWordOnly());
    EXPECT_EQ(r.data.KWDB_file_numbers_1Based, w.texts);
    EXPECT_EQ(r.data.KW_freqs_0Based, w.freqs);
    EXPECT_EQ(r.data.n_files, static_cast<int32_t>(w.texts.size()));
    EXPECT_EQ(r.data.overall_tokenfreq, w.total);
  }
  const TKWDBAssociateList& alpha = *db.Row(db.Find_Word(u"alpha"))->associates;
  const int32_t gamma = db.Row(db.Find_Word(u"gamma"))->data.base_word_entry_number;
  // Alpha and gamma are associates after the merge, joined only by text 2.
  ASSERT_GE(alpha.RowOfWord(gamma), 0);
  EXPECT_EQ(alpha.AssociateData(alpha.RowOfWord(gamma)).linked_file_numbers, (std::vector<int32_t>{2}));
}

// The holder's timeline is its database's: true only with database rows
// and the timeline procedure switched on.
TEST_F(KWDBListTest, HolderTimelineIsTheDatabases) {
  SmallDatabase s(3, {{u"alpha", {1, 2, 3}, {1, 2, 3}}});
  // The test's own answer replaces the list's settings, so the switch can be set directly.
  s.db().TimelineProcedureOn = [] { return true; };
  EXPECT_TRUE(s.h.ComputedTimeline());
  EXPECT_GT(s.db().fKWDBTimelineList->EntryCount(), 0);
  s.db().TimelineProcedureOn = [] { return false; };
  EXPECT_FALSE(s.h.ComputedTimeline());
  // Without database rows, no timeline is computed even with the procedure switched on.
  SmallDatabase empty(1, {});
  empty.db().TimelineProcedureOn = [] { return true; };
  EXPECT_FALSE(empty.h.ComputedTimeline());
}

// Database notes: the key-word lists that did not meet the database
// settings are counted and the first four named, with "etc." past four.
TEST_F(KWDBListTest, DatabaseNotesNameTheListsNotMeetingTheSettings) {
  // Refused counts of 0, 1, 4, 5 and 7 cover none, some, exactly four named, and past four with
  // "etc."; each stays one digit for the expected total line.
  for (int32_t refused : {0, 1, 4, 5, 7}) {
    SCOPED_TRACE(refused);
    SmallDatabase s(1, {{u"alpha", {1}, {1}}});
    // The results file is marked as a database list before AddSettingsNotes runs.
    s.h.ResultsFile().MainFile.list_type = kKWDatabaseListType;
    TKWDBList& db = s.db();
    db.fComputeKWDBFiles.push_back({u"/in/accepted.kws", 0});  // not marked: not counted
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < refused; ++i) {
      names.push_back(u"/in/refused" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".kws");
      db.fComputeKWDBFiles.push_back({names.back(), -1});
    }
    s.h.Notes().lines.lines.clear();
    s.h.AddSettingsNotes();
    const std::vector<std::u16string>& lines = s.h.Notes().lines.lines;
    // The last settings detail appears twice in the notes when lists were refused, and once when
    // none were.
    const std::u16string last_detail = db.DetailsOfCurrentSettings().back();
    int32_t details = 0;
    for (const auto& l : lines) details += l.find(last_detail) != std::u16string::npos ? 1 : 0;
    auto total = std::find_if(lines.begin(), lines.end(), [](const std::u16string& l) {
      return l.rfind(u"\ttotal files not meeting database settings = ", 0) == 0;
    });
    if (refused == 0) {
      EXPECT_EQ(total, lines.end());
      EXPECT_EQ(details, 1);
      continue;
    }
    EXPECT_EQ(details, 2);
    ASSERT_NE(total, lines.end());
    EXPECT_EQ(*total, u"\ttotal files not meeting database settings = " +
                          std::u16string(1, static_cast<char16_t>(u'0' + refused)));
    std::vector<std::u16string> want;
    for (int32_t i = 0; i < std::min(refused, 4); ++i)
      want.push_back(u"\t\t" + names[static_cast<size_t>(i)]);
    if (refused > 4) want.push_back(u"\t\tetc.");
    want.push_back(u"\t\tsaving the data as a text file can list them all");
    // At least one line must follow the total line for each expected name line, "etc." and the
    // closing line.
    ASSERT_GE(lines.end() - total, static_cast<ptrdiff_t>(want.size()) + 1);
    EXPECT_EQ(std::vector<std::u16string>(total + 1, total + 1 + static_cast<ptrdiff_t>(want.size())), want);
  }
}

// The shown-associates list is one of the holder's result lists, between
// the database and the statistics, so walks over them all reach it.
TEST_F(KWDBListTest, ShownAssociatesListIsAResultListOfTheHolder) {
  SmallDatabase s(1, {});
  T_WholeKeywordsHolder& h = s.h;
  TKWDBAssociateList* shown = s.db().fShowingAssociatesList.get();
  const std::vector<TCVBaseLemmaMatchCapableList*> want = {
      h.KWList(), h.Plots(), h.Links(), h.LinkClusters(), h.Database(), shown, h.KWList()->fKWStats.get()};
  ASSERT_EQ(h.CVBaseLists().Count(), static_cast<int32_t>(want.size()));
  for (int32_t i = 0; i < h.CVBaseLists().Count(); ++i)
    EXPECT_EQ(h.CVBaseLists().Get(i), want[static_cast<size_t>(i)]) << i;
  shown->ListModifications = rt::ModBit(3);
  // Marking the shown list as modified must add its list type to the holder's modified lists.
  EXPECT_NE(h.GetModifiedLists() & (TListTypeSet{1} << kKWDBAssociateListType), TListTypeSet{0});
  shown->ClearGridHeadings();
  h.ResetGridHeadings();
  // Resetting the holder's headings gives the cleared shown list back its full set of standard
  // columns.
  EXPECT_EQ(shown->GridHeadings().Count(), TKWDBAssociateList::StandardColumns().Count());
}

// Words shown in lower case (the database's "Associated" column) or in
// capitals (an associate list's word, the follow-up heading) go through
// the one case table of the word list in the list's language.
TEST_F(KWDBListTest, AssociatedWordsInTheCaseOfTheirLanguage) {
  struct Case {
    uint32_t lcid;
    std::vector<std::u16string> upper, lower;
  };
  const Case cases[] = {
      {0x0407, {u"GRÖßE", u"ÜBERSEE", u"МОСКВА"}, {u"größe", u"übersee", u"москва"}},
      {0x041F, {u"IRMAK", u"İSTANBUL"}, {u"ırmak", u"istanbul"}},
  };
  // One joint text and a strength of -100 make every pair of words associates, since each word is
  // key in all three texts.
  StoreDBSettings([](TKeyWord_Database_settings& k) {
    k.min_associate_texts = 1;
    k.min_associate_strength = -100.0f;
  });
  auto in_every_text = [](const std::vector<std::u16string>& ws) {
    std::vector<Word> words;
    for (const auto& w : ws) words.push_back({w.c_str(), {1, 2, 3}, {1, 1, 1}});
    return words;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    SmallDatabase capitals(3, in_every_text(c.upper));
    TKWDBList& db = capitals.db();
    db.SetLCID(c.lcid);
    db.ComputeAllAssociates(3);
    for (int32_t r = 0; r < db.EntryCount(); ++r) {
      const std::u16string own = db.Row(r)->MainWordOnly();
      std::set<std::u16string> want;
      for (size_t i = 0; i < c.upper.size(); ++i)
        if (c.upper[i] != own) want.insert(c.lower[i]);
      int32_t row = r;
      // Column 6 of a row joins its associates in lower case with middle dots (U+00B7). The text
      // is split on them into a set, so the check does not depend on order.
      const std::u16string text = db.DrawgridDataRec(6, row, db.GridKind()).text;
      std::set<std::u16string> got;
      for (size_t from = 0;;) {
        const size_t dot = text.find(u'\u00B7', from);
        got.insert(text.substr(from, dot == std::u16string::npos ? std::u16string::npos : dot - from));
        if (dot == std::u16string::npos) break;
        from = dot + 1;
      }
      EXPECT_EQ(got, want) << platform::ToUtf8(text);
    }
    // The same words stored in lower case, so the associate list's word column must show them in
    // capitals.
    SmallDatabase small(3, in_every_text(c.lower));
    TKWDBList& lower = small.db();
    lower.SetLCID(c.lcid);
    lower.ComputeAllAssociates(3);
    TKWDBAssociateList& a = *lower.Row(0)->associates;
    ASSERT_EQ(a.EntryCount(), static_cast<int32_t>(c.lower.size()) - 1);
    for (int32_t k = 0; k < a.EntryCount(); ++k) {
      const std::u16string word = a.Row(k)->MainWordOnly();
      const size_t i = static_cast<size_t>(std::find(c.lower.begin(), c.lower.end(), word) - c.lower.begin());
      ASSERT_LT(i, c.upper.size());
      EXPECT_EQ(a.Row(k)->GetAWordAsString(k, 1), c.upper[i]);
    }
    std::vector<std::u16string> lines;
    // With no rows at all, the first line still carries the shown word in capitals.
    TWord_string_numsList().CopiedToStringlist(c.lower[0], &lines, &lower.BaseWords, c.lcid);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(c.upper[0]), std::u16string::npos) << platform::ToUtf8(lines[0]);
  }
}

// A numeric column that is no column of the database lists answers 1.
TEST_F(KWDBListTest, NumbersOfAColumnOutsideTheTable) {
  StoreDBSettings([](TKeyWord_Database_settings& k) {
    k.min_associate_texts = 1;
    k.min_associate_strength = -100.0f;
  });
  SmallDatabase s(2, {{u"alpha", {1, 2}, {1, 1}}, {u"beta", {1, 2}, {2, 2}}});
  TKWDBList& db = s.db();
  db.ComputeAllAssociates(2);
  // Alpha and beta share both texts, so alpha has exactly one associate.
  ASSERT_EQ(db.FillAListOfAssociatesOf_KKWDnumber(0), 1);
  TKWDBAssociateList& shown = *db.fShowingAssociatesList;
  for (int32_t col : {-1, -5}) {
    EXPECT_EQ(db.NumericalData(col, 0).value, 1.0f) << col;
    EXPECT_EQ(shown.NumericalData(col, 0).value, 1.0f) << col;
  }
  // Columns that are part of the table keep their values: database column 2 is the 2 texts, and
  // shown column 3 is the 2 joint texts.
  EXPECT_EQ(db.NumericalData(2, 0).value, 2.0f);  // still the texts
  EXPECT_EQ(shown.NumericalData(3, 0).value, 2.0f);
}

}  // namespace
}  // namespace cv
