/*
 * Checks the association values against a reference word list saved from the same text the
 * collocates come from, so every frequency the computation uses can be read back from the list. A
 * suite-wide setup writes the text, builds and saves the list once, and keeps its running words
 * and per-word frequencies. Each test then builds collocates and runs
 * REComputeCollocateAssociation. It compares the rows with textbook formulas, the return code and
 * flag, the computed flags, and the bytes of the details report.
 */
#include "engine/concordance/colloc_association.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/concordance/concord_holder.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/collocates_test_support.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

using colloc_test::Corpus;
using colloc_test::TestHolder;

// A namespace-scope constant is initialised before main, so the settings block is registered
// before any test or suite setup runs.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// The eleven measures written out from their textbook definitions, with the
// window of w = left + right positions scaling the expected joint count:
// E = a b w / N.
std::vector<double> Reference(double j, double a, double b, double n, double w) {
  // Expected joint count under independence, e.g. a = 100, b = 50, w = 10, n = 1000 gives e = 50,
  // so a joint count of 100 makes the second measure log2(100 / 50) = 1.
  const double e = a * b * w / n;
  // G2 of the 2x2 table; a cell below 0 (a joint count above a frequency,
  // possible with a window of several positions) counts as 0.
  auto ll = [](double o11, double o12, double o21, double o22) {
    // The comma expression clamps all four cells in one statement; a joint count above b leaves
    // o21 negative without it, and the log would be of a negative ratio.
    o11 = std::max(o11, 0.0), o12 = std::max(o12, 0.0), o21 = std::max(o21, 0.0), o22 = std::max(o22, 0.0);
    const double N = o11 + o12 + o21 + o22;
    const double r[2] = {o11 + o12, o21 + o22}, c[2] = {o11 + o21, o12 + o22};
    const double o[2][2] = {{o11, o12}, {o21, o22}};
    // Cells of 0 are skipped, taking 0 * log 0 as 0.
    double g = 0;
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        if (o[x][y] > 0) g += o[x][y] * std::log(o[x][y] / (r[x] * c[y] / N));
    return 2 * g;
  };
  // Positions inside the search word's windows: each of its a hits opens w positions.
  const double in_window = a * w;
  // A zero count inside or outside the windows becomes 0.5, so the seventh measure stays finite
  // instead of taking a log of 0 or dividing by 0.
  const double f1 = j > 0 ? j : 0.5, f2 = b - j > 0 ? b - j : 0.5;
  return {2 * j / (a + b),
          std::log2(j / e),
          std::log2(j * j * j / e),
          (j - e) / std::sqrt(e),
          ll(j, a - j, b - j, n - a - b + j),
          (j - e) / std::sqrt(j),
          std::log2((f1 / in_window) / (f2 / (n - in_window))),
          j / a,
          j / b,
          j / b - (a - j) / (n - b),
          j / a - (b - j) / (n - a)};
}

class CollocAssociation : public ::testing::Test {
 protected:
  // Runs once for the whole suite, and the list saved here is the reference every test reads.
  // freq_ is keyed by each row's main word as the list stores it.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("colassoc");
    corpus_ = std::make_unique<Corpus>(Corpus::Genesis());
    const std::string text = folder_->Write("genesis.txt", platform::ToUtf8(corpus_->text));
    auto holder = colloc_test::MakeWordList(text);
    T_WholeWordlistHolder& wl = *holder;
    lst_ = folder_->File("genesis.lst");
    ASSERT_TRUE(wl.SaveToFile(platform::FromUtf8(lst_), 0, 0, 96).ok());
    tokens_ = wl.WordlistStats()->Overall_stats.running_words;
    for (int32_t i = 0; i < wl.MainWordlist()->EntryCount(); ++i)
      freq_[wl.MainWordlist()->Row(i)->MainWordOnly()] = wl.MainWordlist()->CorrectFreq(i, true);
  }
  // Only the folder is dropped; corpus_, lst_ and freq_ keep their values until the program ends.
  static void TearDownTestSuite() { folder_.reset(); }

  // Collocates of the search words over the lines of the same text.
  void Compute(TestHolder& h, const std::vector<std::u16string>& sws) {
    h.sws = sws;
    corpus_->FillLines(h.lines, sws);
    ASSERT_TRUE(h.collocs.ComputeCollocates(h.lines));
  }
  int32_t Freq(const std::u16string& w) const {
    // Keys are the list's own upper-cased forms, so the argument is upper-cased before lookup; -1
    // marks a word the list lacks.
    const auto it = freq_.find(platform::ToUpper(w));
    return it == freq_.end() ? -1 : it->second;
  }

  static std::unique_ptr<cv_test::TempFolder> folder_;
  static std::unique_ptr<Corpus> corpus_;
  static std::string lst_;
  static int32_t tokens_;
  static std::map<std::u16string, int32_t> freq_;
};
std::unique_ptr<cv_test::TempFolder> CollocAssociation::folder_;
std::unique_ptr<Corpus> CollocAssociation::corpus_;
std::string CollocAssociation::lst_;
int32_t CollocAssociation::tokens_ = 0;
std::map<std::u16string, int32_t> CollocAssociation::freq_;

TEST_F(CollocAssociation, ValuesEqualTheMeasuresOfTheFourCounts) {
  // The reference list counts the words as the lines do.
  ASSERT_EQ(Freq(u"GOD"), static_cast<int32_t>(corpus_->Hits({u"GOD"}).size()));
  // Both checks must hold for Reference to apply: the list's frequencies and running words are the
  // same counts the concordance lines are built from.
  ASSERT_EQ(tokens_, static_cast<int32_t>(corpus_->toks.size()));
  const struct {
    const char* name;
    int16_t left, right;
    int32_t joint_column;
  } cases[] = {{"total_5_5", 5, 5, kCollocTotalColumn},
               {"total_2_3", 2, 3, kCollocTotalColumn},
               {"right_total", 4, 4, kCollocRightColumn},
               {"position_R1", 5, 5, kCollocStandardColumns + 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHolder h;
    h.settings.CollocHorizons[0] = c.left;
    h.settings.CollocHorizons[1] = c.right;
    Compute(h, {u"God"});
    TCollocAssociationArgs args;
    args.horizons[0] = c.left;
    args.horizons[1] = c.right;
    args.joint_column = c.joint_column;
    std::u16string report;
    bool computed = false;
    const TIntegerAndBooleanRec r =
        REComputeCollocateAssociation(h.collocs, platform::FromUtf8(lst_), report, args, computed);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.flag, 1);
    EXPECT_TRUE(computed);
    EXPECT_TRUE(h.collocs.CollocateSettings.saved_relationships_computed);
    EXPECT_TRUE(h.collocs.GridHeadings().GetDatum(3).visible);
    int32_t valued = 0, not_applicable = 0;
    // Each row is checked against the same rule the computation keeps: no values without a joint
    // count of at least 1 and a reference row for the collocate.
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
      const TCollocateData d = h.collocs.CollocateData(i);
      double joint = 0;
      if (c.joint_column == kCollocTotalColumn) joint = d.rec.total;
      if (c.joint_column == kCollocRightColumn) joint = d.rec.right_total;
      // Position columns start at kCollocStandardColumns, so "position_R1" at +6 reads freqs[6].
      if (c.joint_column >= kCollocStandardColumns)
        joint = d.freqs[static_cast<size_t>(c.joint_column - kCollocStandardColumns)];
      const int32_t b = Freq(d.word);
      if (joint < 1 || b < 0) {
        for (int k = 0; k < 11; ++k)
          EXPECT_EQ(d.rec.relationships[k], kCollocNotApplicable) << platform::ToUtf8(d.word);
        ++not_applicable;
        continue;
      }
      ++valued;
      // w is the sum of the horizons, e.g. 2 + 3 = 5 for "total_2_3", matching the window the
      // collocates were counted in.
      const std::vector<double> want = Reference(joint, Freq(u"GOD"), b, tokens_, c.left + c.right);
      for (int k = 0; k < 11; ++k)
        EXPECT_NEAR(d.rec.relationships[k], want[static_cast<size_t>(k)],
                    1e-4 * std::max(1.0, std::fabs(want[k])))
            << platform::ToUtf8(d.word) << " kind " << k;
      // Column k + 3 shows kind k.
      EXPECT_EQ(h.collocs.NumericalData(3 + 4, i).value, d.rec.relationships[4]);
    }
    EXPECT_GT(valued, 20);
    // A single column or position counts fewer joint hits than the total, so some rows fall below
    // 1 and must be not applicable.
    if (c.joint_column != kCollocTotalColumn) {
      EXPECT_GT(not_applicable, 0);
    }
  }
}

TEST_F(CollocAssociation, MissingSearchWordsAndCollocates) {
  const std::u16string lst = platform::FromUtf8(lst_);
  // One search word the reference lacks: code 4700, no values, and values of
  // an earlier run do not survive.
  {
    TestHolder h;
    Compute(h, {u"God"});
    // A planted value proves the run resets every row rather than skipping rows it cannot value.
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) h.collocs.Row(i)->d.rec.relationships[2] = 7;
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) h.collocs.Row(i)->d.search_word = u"XYZZY";
    std::u16string report;
    bool computed = false;
    // Default arguments: one search word, horizons 5 and 5, the total column.
    const TIntegerAndBooleanRec r = REComputeCollocateAssociation(h.collocs, lst, report, {}, computed);
    EXPECT_EQ(r.code, kCodeSearchWordNotInReference);
    EXPECT_EQ(r.flag, 0);
    EXPECT_TRUE(computed);
    EXPECT_FALSE(h.collocs.CollocateSettings.saved_relationships_computed);
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
      EXPECT_EQ(h.collocs.CollocateData(i).rec.relationships[2], kCollocNotApplicable);
  }
  // Two search words, one missing: only its rows go without values.
  {
    TestHolder h;
    Compute(h, {u"God", u"Light"});
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i)
      if (h.collocs.Row(i)->d.search_word == u"Light") h.collocs.Row(i)->d.search_word = u"NOSUCH";
    TCollocAssociationArgs args;
    // The run is told the concordance had two search words, so rows are matched to their own
    // search word's frequency.
    args.search_word_count = 2;
    std::u16string report;
    bool computed = false;
    const TIntegerAndBooleanRec r = REComputeCollocateAssociation(h.collocs, lst, report, args, computed);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.flag, 1);
    int32_t god_valued = 0;
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) {
      const TCollocateData d = h.collocs.CollocateData(i);
      if (d.search_word == u"NOSUCH") {
        EXPECT_EQ(d.rec.relationships[0], kCollocNotApplicable);
      } else {
        god_valued += d.rec.relationships[0] != kCollocNotApplicable;
      }
    }
    EXPECT_GT(god_valued, 20);
  }
  // A search word of several words takes the user's frequency, asked again
  // for each change of search word; an answer of 0 is no frequency.
  for (const int32_t given : {50, 0}) {
    TestHolder h;
    Compute(h, {u"God"});
    for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) h.collocs.Row(i)->d.search_word = u"GOD SAID";
    TCollocAssociationArgs args;
    int asked = 0;
    args.user_frequency = [&](const std::u16string& sw) {
      ++asked;
      EXPECT_EQ(sw, u"GOD SAID");
      return given;
    };
    std::u16string report;
    bool computed = false;
    const TIntegerAndBooleanRec r = REComputeCollocateAssociation(h.collocs, lst, report, args, computed);
    // Every row shares the one search word, so the callback is asked once, not once per row.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.code, given > 0 ? 0 : kCodeSearchWordNotInReference);
    if (given > 0) {
      const int32_t row = h.collocs.Find_Word(u"CREATED");
      ASSERT_GE(row, 0);
      const TCollocateData d = h.collocs.CollocateData(row);
      // Kind 7 is joint / search-word frequency, e.g. a total of 5 against the given 50 is 0.1.
      EXPECT_NEAR(d.rec.relationships[7], static_cast<double>(d.rec.total) / given, 1e-6);
    }
  }
  // No file, an empty list: nothing happens. A file that is no word list: no
  // values, and no association values to sort on.
  {
    TestHolder h;
    Compute(h, {u"God"});
    std::u16string report;
    bool computed = false;
    // A missing file returns before any reading, so computed keeps its false.
    EXPECT_EQ(REComputeCollocateAssociation(h.collocs, u"/nonexistent/x.lst", report, {}, computed).flag, 0);
    EXPECT_FALSE(computed);
    const std::string junk = folder_->Write("junk.lst", "not a word list at all");
    // Both flags are preset to true to show that an unreadable file actively clears them.
    h.collocs.CollocateSettings.saved_relationships_computed = true;
    computed = true;
    EXPECT_EQ(REComputeCollocateAssociation(h.collocs, platform::FromUtf8(junk), report, {}, computed).flag,
              0);
    EXPECT_FALSE(computed);
    EXPECT_FALSE(h.collocs.CollocateSettings.saved_relationships_computed);
    TestHolder empty;
    computed = false;
    // An empty list returns at once; computed keeps the false it was given.
    EXPECT_EQ(REComputeCollocateAssociation(empty.collocs, lst, report, {}, computed).flag, 0);
    EXPECT_FALSE(computed);
  }
}

// A reference list is read in its own language. In Turkish, "i" and "ı"
// are two letters: the search words "ilik" and "ılık", typed in lower case,
// are the rows İLİK and ILIK of a Turkish reference list (upper-cased the
// default way both would be ILIK). Each collocate's values take its search
// word's frequency and its own from their own rows.
TEST_F(CollocAssociation, ATurkishReferenceValuesEachWordByItsOwnRow) {
  constexpr uint32_t kTurkish = 0x041F;
  const cv_test::ScopedTextSettings text_settings;
  text_settings.Language(kTurkish);
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "ilik su kar " + std::string(i % 3 ? "ilik " : "\xC4\xB1l\xC4\xB1k ") + "dere yol ilik\n";
  const std::string path = folder_->Write("turkish.txt", text);
  auto wl = colloc_test::MakeWordList(path);
  const std::string lst = folder_->File("turkish.lst");
  ASSERT_TRUE(wl->SaveToFile(platform::FromUtf8(lst), 0, 0, 96).ok());
  std::map<std::u16string, int32_t> freq;
  for (int32_t i = 0; i < wl->MainWordlist()->EntryCount(); ++i)
    freq[wl->MainWordlist()->Row(i)->MainWordOnly()] = wl->MainWordlist()->CorrectFreq(i, true);
  ASSERT_EQ(freq[u"\u0130L\u0130K"], 32);
  ASSERT_EQ(freq[u"ILIK"], 4);
  const std::map<std::u16string, std::u16string> row_of = {{u"ilik", u"\u0130L\u0130K"},
                                                           {u"\u0131l\u0131k", u"ILIK"}};

  auto tags = std::make_shared<TTextTagHandler>(kTurkish, 1254);
  tags->LoadCurrentTextMarkers();
  T_WholeConcordHolder h(nullptr, nullptr, tags, nullptr);
  // Marks the holder as an API run before it makes the concordance, as the other whole runs in
  // this code do.
  h.IsAPIRun = true;
  TCVFileDetails files(false, rt::kConcordTool);
  ASSERT_TRUE(files.ToolAddAFile(platform::FromUtf8(path)));
  rt::TSearchWordItems sws(kTurkish);
  for (const auto& [typed, row] : row_of) sws.AddedSearchWords(typed);
  rt::TContextWordItems cws(kTurkish);
  rt::TExclusionWordItems xws(kTurkish);
  rt::TTagContextWordItems tws(kTurkish);
  int32_t converted = 0;
  // The concordance run also computes the collocates, as the assertion after it requires.
  ASSERT_TRUE(h.MakeConcordance(nullptr, nullptr, files, sws, cws, xws, tws, 0, converted,
                                kConcordanceListType, 0, false, false)
                  .ok());
  ASSERT_TRUE(h.work_done.Collocates_computed);
  std::u16string report;
  const TIntegerAndBooleanRec r =
      h.REComputeCollocateAssociation(platform::FromUtf8(lst), report, kCollocTotalColumn, false, true, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.flag, 1);
  const TCollocateList& list = *h.Collocates();
  std::set<std::u16string> valued;
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const TCollocateData d = list.CollocateData(i);
    const auto sw = row_of.find(d.search_word);
    ASSERT_NE(sw, row_of.end()) << platform::ToUtf8(d.search_word);
    ASSERT_TRUE(freq.count(d.word)) << platform::ToUtf8(d.word);
    // a comes from the row the search word maps to, never from a default upper-casing of it.
    const double a = freq[sw->second], b = freq[d.word], j = d.rec.total;
    SCOPED_TRACE(platform::ToUtf8(d.word + u" of " + d.search_word));
    EXPECT_NEAR(d.rec.relationships[7], j / a, 1e-6);
    EXPECT_NEAR(d.rec.relationships[8], j / b, 1e-6);
    valued.insert(d.search_word);
  }
  // Both search words must reach rows, so neither merged into the other's row.
  EXPECT_EQ(valued.size(), 2u);
}

// The report read back by hand: BOM, CR LF, one line per collocate found in
// the reference, the four counts and the eleven values as the rows hold them.
TEST_F(CollocAssociation, DetailsReport) {
  TestHolder h;
  Compute(h, {u"God"});
  // A collocate the reference lacks gives no report line.
  h.collocs.Row(0)->d.word = u"NOTINTHELIST";
  std::u16string report = folder_->u16() + u"/assoc.txt";
  bool computed = false;
  ASSERT_EQ(REComputeCollocateAssociation(h.collocs, platform::FromUtf8(lst_), report, {}, computed).flag, 1);
  // The given extension is replaced, and the variable returns the name actually written.
  EXPECT_EQ(report, folder_->u16() + u"/assoc.details.txt");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(platform::ToUtf8(report), bytes));
  ASSERT_GE(bytes.size(), 2u);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string text;
  // Units are read little-endian in pairs after the two-byte BOM; an odd trailing byte would be
  // dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  std::vector<std::u16string> lines;
  size_t from = 0;
  for (size_t p; (p = text.find(u"\r\n", from)) != std::u16string::npos; from = p + 2)
    lines.push_back(text.substr(from, p - from));
  // from reaching the end proves the last line also ends in CR LF.
  EXPECT_EQ(from, text.size());
  int32_t found = 0;
  for (int32_t i = 0; i < h.collocs.EntryCount(); ++i) found += Freq(h.collocs.CollocateData(i).word) >= 0;
  // Four header lines (title, horizons, empty line, column names), then one per collocate found in
  // the reference.
  ASSERT_EQ(lines.size(), 4u + static_cast<size_t>(found));
  EXPECT_TRUE(lines[2].empty());
  const int32_t row = h.collocs.Find_Word(u"CREATED");
  ASSERT_GE(row, 0);
  const TCollocateData d = h.collocs.CollocateData(row);
  std::u16string line;
  for (const auto& l : lines)
    if (l.rfind(u"CREATED & God:\t", 0) == 0) line = l;
  ASSERT_FALSE(line.empty());
  std::vector<std::string> f;
  std::string s = platform::ToUtf8(line);
  // The loop runs once past the last tab, so the final field is kept even when empty.
  for (size_t p = 0, q; p <= s.size(); p = q + 1) {
    q = s.find('\t', p);
    if (q == std::string::npos) q = s.size();
    f.push_back(s.substr(p, q - p));
  }
  // The label, the four counts and the eleven values give sixteen fields.
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(std::stoi(f[1]), d.rec.total);
  EXPECT_EQ(std::stoi(f[2]), Freq(u"GOD"));
  EXPECT_EQ(std::stoi(f[3]), Freq(u"CREATED"));
  EXPECT_EQ(std::stoi(f[4]), tokens_);
  for (int k = 0; k < 11; ++k)
    EXPECT_NEAR(std::stod(f[5 + k]), d.rec.relationships[k],
                0.00005 + 1e-6 * std::fabs(d.rec.relationships[k]));
  // A folder that does not exist: no report, values all the same.
  std::u16string nowhere = u"/nonexistent/folder/r.txt";
  TestHolder h2;
  Compute(h2, {u"God"});
  EXPECT_EQ(REComputeCollocateAssociation(h2.collocs, platform::FromUtf8(lst_), nowhere, {}, computed).flag,
            1);
  // An unusable folder writes no report and leaves the name as passed; the values are computed
  // anyway, as the flag shows.
  EXPECT_EQ(nowhere, u"/nonexistent/folder/r.txt");
}

}  // namespace
}  // namespace cv
