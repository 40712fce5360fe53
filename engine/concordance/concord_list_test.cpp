/*
 * Tests of the concordance list against plain references: freeing with paced yields, three-level
 * and per-position sorts checked against std::stable_sort, case handling and the mapping between
 * columns and sort kinds, the file-name sort through the order table, the enough-lines limit and
 * merging, the stream round trip, re-reading lines from source, finding, and reading words at line
 * positions. Holder fakes the concordance holder and gives the settings, a file list and a
 * scripted re-read. ConcListTest builds lines with MakeLine and sorts them with SortOn. The yield
 * process is process-wide, so the test that sets it sets it back to none when it ends.
 */
#include "engine/concordance/concord_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/concordance/conc_clusters.h"
#include "platform/char_types.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

// Runs during static initialisation, before any test; the constant exists only so that the call is
// made.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// Stands in for both roles the list asks of its holder: rt::TCVBaseHolder as the list's owner, and
// TConcordHolderServices, which Services() reaches by cross-cast.
class Holder : public rt::TCVBaseHolder, public TConcordHolderServices {
 public:
  // Default levels are the hit word (0), then the word number (18), then the byte position (30);
  // the concordance column takes these through HeaderColumnToSortNeeded.
  Holder() { settings.sort_kinds[0] = 0, settings.sort_kinds[1] = 18, settings.sort_kinds[2] = 30; }
  keelbox::TConcSettingsRec32* ConcSettings() override { return &settings; }
  TConcordFilenamelist* ConcFileList() override { return &files; }
  bool OldLayoutMet() const override { return old; }
  void SetOldLayoutMet(bool on) override { old = on; }
  // Records each call and the length asked for, then answers a clone of reread_gives, or fails
  // when none is set, so a test scripts what the source text holds now.
  bool RereadLineFromSource(const TConcordEntryRec& stored, int32_t chars, TConcordEntryRec& fresh) override {
    ++rereads;
    asked_chars = chars;
    (void)stored;
    if (!reread_gives) return false;
    fresh = reread_gives->Clone();
    return true;
  }
  keelbox::TConcSettingsRec32 settings{};
  TConcordFilenamelist files{this};
  bool old = false;
  int rereads = 0;
  int32_t asked_chars = 0;
  // Not owned; it must outlive the ConcordData calls that re-read.
  const TConcordEntryRec* reread_gives = nullptr;
};

// A line "left hit right" with the hit word at position 50 and one word on
// each side at 49 and 51.
struct L {
  // Defaults are word number 0, the first text (1-based), byte position 0 and no context word.
  L(std::u16string l, std::u16string h, std::u16string r, int32_t wn = 0, int32_t f = 1, int32_t bp = 0,
    std::u16string c = {})
      : left(std::move(l)),
        hit(std::move(h)),
        right(std::move(r)),
        word_num(wn),
        file(f),
        byte_pos(bp),
        context(std::move(c)) {}
  std::u16string left, hit, right;
  int32_t word_num;
  int32_t file;
  int32_t byte_pos;
  std::u16string context;  // first context word, when any
};

// Builds the stored line with its word places measured from the hit: midpoint is the hit's 0-based
// index, and slots 4, 5 and 6 of fixed_sort_positions hold L1, the hit and R1 as a start from the
// hit and a length. For {"ab", "pear", "x"} the line is "ab pear x" with midpoint 3, L1 at -3
// length 2, the hit at 0 length 4, and R1 at 5 length 1.
TConcordEntryRec MakeLine(const L& l) {
  TConcordEntryRec r;
  r.conc_line = l.left + u" " + l.hit + u" " + l.right + (l.context.empty() ? u"" : u" " + l.context);
  r.base.midpoint = static_cast<int16_t>(l.left.size() + 1);
  r.base.hit_characters = static_cast<int32_t>(l.hit.size());
  r.base.word_num = l.word_num;
  r.base.filenum_1_based_original = l.file;
  r.base.byte_position = l.byte_pos;
  // Marked as having percentages, so reading derives none unless a test clears this flag.
  r.base.has_percent = 1;
  const int16_t hl = static_cast<int16_t>(l.hit.size());
  r.base.fixed_sort_positions[4] =
      TSortInfoRec{static_cast<int16_t>(-1 - l.left.size()), static_cast<int16_t>(l.left.size()), 0, 0};
  r.base.fixed_sort_positions[5] = TSortInfoRec{0, hl, 0, 0};
  r.base.fixed_sort_positions[6] =
      TSortInfoRec{static_cast<int16_t>(hl + 1), static_cast<int16_t>(l.right.size()), 0, 0};
  // The context word follows R1 after one space, so it starts at hl + 1 + the right word's length
  // + 1.
  if (!l.context.empty())
    r.other_context_words.push_back(TSortInfoRec{static_cast<int16_t>(hl + 2 + l.right.size()),
                                                 static_cast<int16_t>(l.context.size()), 0, 0});
  return r;
}

class ConcListTest : public ::testing::Test {
 protected:
  void Fill(const std::vector<L>& lines) {
    for (const L& l : lines) list.Add(TConcordanceEntry::Create(&list, MakeLine(l)));
  }
  std::vector<int32_t> WordNums() const {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < list.EntryCount(); ++i) v.push_back(list.Row(i)->fData.base.word_num);
    return v;
  }
  // The last argument is the highest level in use, so SortOn(0, 18) gives Set3ConcSorts(0, 18, -1,
  // 1); every row is then sorted.
  void SortOn(int32_t a, int32_t b = -1, int32_t c = -1) {
    list.Set3ConcSorts(a, b, c, c >= 0 ? 2 : (b >= 0 ? 1 : 0));
    list.DoASort(-1, 0, list.EntryCount() - 1);
  }
  Holder holder;
  TConcordanceList list{&holder};
};

// Many lines are freed with paced yields, by Clear and at the list's end,
// and the list takes lines again after Clear; a list freed while an
// exception is on its way never calls the host.
int g_calls_while_freeing = 0;
void CountCallsWhileFreeing(intptr_t) { ++g_calls_while_freeing; }

TEST_F(ConcListTest, ManyLinesAreFreedWithYields) {
  constexpr int32_t kLines = 20000;
  auto fill = [](TConcordanceList& l) {
    for (int32_t i = 0; i < kLines; ++i)
      l.Add(TConcordanceEntry::Create(&l, MakeLine(L(u"a", u"b", u"c", i))));
  };
  const cv_test::EveryYieldReachesTheHost every_yield;
  // The yield process is process-wide, so it is set back to none at the end of this test.
  rt::SetYieldProcess(&CountCallsWhileFreeing, 0);
  fill(list);
  g_calls_while_freeing = 0;
  list.Clear();
  EXPECT_EQ(list.EntryCount(), 0);
  // 20000 lines must give at least 77 yields (20000 / 256 - 1).
  EXPECT_GE(g_calls_while_freeing, kLines / 256 - 1) << "Clear";
  // Clear leaves the list usable: a new line is taken and read back.
  Fill({{u"x", u"y", u"z", 7}});
  EXPECT_EQ(WordNums(), std::vector<int32_t>{7});

  auto other = std::make_unique<TConcordanceList>(&holder);
  fill(*other);
  g_calls_while_freeing = 0;
  // Destroying the list frees its lines as Clear does.
  other.reset();
  EXPECT_GE(g_calls_while_freeing, kLines / 256 - 1) << "the list's end";

  g_calls_while_freeing = -1;
  try {
    TConcordanceList dying(&holder);
    fill(dying);
    g_calls_while_freeing = 0;
    // Unwinding destroys dying; no yield may reach the host then, so the count must stay 0.
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(g_calls_while_freeing, 0) << "freed while an exception was on its way";
  rt::SetYieldProcess(nullptr, 0);
}

TEST_F(ConcListTest, ThreeLevelSortsAgainstAReference) {
  // Hit words with ties, then word numbers with ties, then byte positions.
  const std::vector<L> lines = {
      {u"a", u"pear", u"x", 5, 1, 40}, {u"b", u"apple", u"y", 9, 1, 10}, {u"c", u"pear", u"z", 5, 1, 30},
      {u"d", u"fig", u"x", 1, 1, 20},  {u"e", u"apple", u"x", 2, 1, 50}, {u"f", u"pear", u"y", 7, 1, 60},
      {u"g", u"pear", u"y", 5, 1, 30}, {u"h", u"fig", u"z", 1, 1, 20},
  };
  Fill(lines);
  SortOn(0, 18, 30);
  std::vector<L> ref = lines;
  // The reference orders by hit, then word number, then byte position; lines equal on all three
  // keep their input order, as the list's stable sort must.
  std::stable_sort(ref.begin(), ref.end(), [](const L& x, const L& y) {
    return std::tie(x.hit, x.word_num, x.byte_pos) < std::tie(y.hit, y.word_num, y.byte_pos);
  });
  std::vector<std::u16string> want, got;
  for (const L& l : ref) want.push_back(l.left);
  // Each line's left word is one letter, which names the line.
  for (int32_t i = 0; i < list.EntryCount(); ++i) got.push_back(list.Row(i)->fData.conc_line.substr(0, 1));
  EXPECT_EQ(got, want);  // "d" before "h": equal on every level, order kept

  // Descending at level 1 only.
  list.Set1Sort(1, list.HeaderColumnFromConcSort(18), 1);
  list.DoASort(-1, 0, list.EntryCount() - 1);
  std::stable_sort(ref.begin(), ref.end(), [](const L& x, const L& y) {
    if (x.hit != y.hit) return x.hit < y.hit;
    if (x.word_num != y.word_num) return x.word_num > y.word_num;
    return x.byte_pos < y.byte_pos;
  });
  want.clear();
  got.clear();
  for (const L& l : ref) want.push_back(l.left);
  for (int32_t i = 0; i < list.EntryCount(); ++i) got.push_back(list.Row(i)->fData.conc_line.substr(0, 1));
  EXPECT_EQ(got, want);
}

// Sort kinds 1 to 10 sort on the words L1 .. L5 (kinds 1 to 5) and R1 ..
// R5 (kinds 6 to 10): each order equals a reference sort of the word at that
// position, ties keeping their order.
TEST_F(ConcListTest, EachContextPositionSortAgainstAReference) {
  const char16_t* const vocabulary[] = {u"ant", u"bee", u"cat", u"dog", u"elk", u"fox", u"gnu"};
  // words[i][k] is the word at position 45 + k; slot 5 (position 50) is the hit.
  std::vector<std::array<std::u16string, 11>> words(40);  // positions 45 .. 55 of each line
  uint32_t seed = 99;
  for (auto& line : words)
    for (auto& w : line) {
      // A fixed linear congruential sequence, so the lines are the same on every run.
      seed = seed * 1103515245u + 12345u;
      w = vocabulary[(seed >> 16) % 7];
    }
  for (size_t i = 0; i < words.size(); ++i) {
    TConcordEntryRec r;
    std::vector<int32_t> starts;
    std::u16string text;
    for (const std::u16string& w : words[i]) {
      if (!text.empty()) text += u' ';
      starts.push_back(static_cast<int32_t>(text.size()));
      text += w;
    }
    r.conc_line = text;
    // The hit is the sixth word, and each slot's start is measured from it: slot 0 is negative and
    // slot 10 lies farthest right.
    r.base.midpoint = static_cast<int16_t>(starts[5]);
    r.base.hit_characters = 3;
    r.base.word_num = static_cast<int32_t>(i);
    r.base.filenum_1_based_original = 1;
    for (int k = 0; k < 11; ++k)
      r.base.fixed_sort_positions[k] =
          TSortInfoRec{static_cast<int16_t>(starts[static_cast<size_t>(k)] - starts[5]), 3, 0, 0};
    list.Add(TConcordanceEntry::Create(&list, std::move(r)));
  }
  // Kinds 1 to 5 read leftward from L1 (49) to L5 (45), and kinds 6 to 10 read rightward from R1
  // (51) to R5 (55). Kind 3, for example, is L3 at position 47, which is index 2 of words.
  const int32_t position_of_kind[11] = {50, 49, 48, 47, 46, 45, 51, 52, 53, 54, 55};
  for (int32_t kind = 1; kind <= 10; ++kind) {
    SCOPED_TRACE(kind);
    // Back to text order first, so that ties keep it; the line column
    // sorts by the settings' kind of its level.
    SortOn(18);
    holder.settings.sort_kinds[0] = static_cast<uint8_t>(kind);
    SortOn(kind);
    std::vector<int32_t> want(words.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<int32_t>(i);
    const size_t at = static_cast<size_t>(position_of_kind[kind] - 45);
    std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) {
      return words[static_cast<size_t>(a)][at] < words[static_cast<size_t>(b)][at];
    });
    EXPECT_EQ(WordNums(), want);
  }
  holder.settings.sort_kinds[0] = 0;
}

TEST_F(ConcListTest, CaseOfWordSortsAndColumns) {
  Fill({{u"x", u"the", u"a", 2}, {u"x", u"The", u"a", 1}, {u"x", u"then", u"a", 0}});
  holder.settings.case_sensitive_sorting = 0;
  SortOn(0, 18);
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{1, 2, 0}));  // "The" = "the": the word number decides
  holder.settings.case_sensitive_sorting = 1;
  SortOn(0, 18);
  // The case-sensitive sort sets the process-wide compare flags to 0; TryToSetCaseSensitive with
  // the setting off then sets them to ignore case.
  EXPECT_EQ(rt::my_default_sort(), 0u);
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{2, 1, 0}));  // lower case first
  holder.settings.case_sensitive_sorting = 0;
  list.TryToSetCaseSensitive();
  EXPECT_EQ(rt::my_default_sort(), rt::kCompareIgnoreCase);

  // Column 1 takes the settings' sort kind of its level.
  EXPECT_EQ(list.HeaderColumnToSortNeeded(0, 1), 0);
  EXPECT_EQ(list.HeaderColumnToSortNeeded(1, 1), 18);
  // Column 129 at level 2 also gives that level's kind from the settings, 30.
  EXPECT_EQ(list.HeaderColumnToSortNeeded(2, 129), 30);
  // The default main sort column (-5) gives kind 6, R1.
  EXPECT_EQ(list.HeaderColumnToSortNeeded(0, list.DefaultMainSortColumn()), 6);
  // Columns 0 and 16 do not sort, so both give kNotSortingColumn.
  EXPECT_EQ(list.HeaderColumnToSortNeeded(0, 0), -999);
  EXPECT_EQ(list.HeaderColumnToSortNeeded(0, 16), -999);
  // Every other kind from 12 to 30 maps to a column and back to itself.
  for (int32_t kind = 12; kind <= 30; ++kind) {
    if (kind == 16) continue;  // reached only through the settings
    EXPECT_EQ(list.HeaderColumnToSortNeeded(0, list.HeaderColumnFromConcSort(kind)), kind) << kind;
  }
  // Kind 11 maps to the concordance column, which sorts by the settings' kind, so kinds 11 and 16
  // stay out of the round trip above.
  EXPECT_EQ(list.HeaderColumnFromConcSort(11), 1);
  EXPECT_EQ(list.HeaderColumnFromConcSort(16), 3);
}

TEST_F(ConcListTest, EmptyFirstContextWordAndOtherKinds) {
  Fill({{u"a", u"w", u"x", 1, 1, 3, u"zeta"},
        {u"b", u"w", u"x", 2, 1, 1, u""},
        {u"c", u"w", u"x", 3, 1, 2, u"alpha"}});
  // Kind 11 comes from the settings through column 1, with only level 0 in use.
  holder.settings.sort_kinds[0] = 11;
  list.Set1Sort(0, 1, 0);
  list.SortSettings.levels_in_use = 1;
  list.DoASort(-1, 0, 2);
  // The line without a context word sorts first, then "alpha", then "zeta": word numbers 2, 3, 1.
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{2, 3, 1}));
  SortOn(30);
  // Byte positions 3, 1 and 2 give the same order.
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{2, 3, 1}));
  // Kind 28 with a cleared highlight record counts 0 everywhere; with a word, its places.
  SortOn(28, 18);
  // Every count ties at 0, so level 1 (the word number) decides.
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{1, 2, 3}));
  list.HighlightRec.colloc_w = u"C";
  list.HighlightRec.span_pos = 101;
  // The counts are cleared before counting again with the new highlight record.
  list.ClearHighlightCollocFreqs();
  EXPECT_EQ(list.HighlightCount(*list.Row(2)), 1);  // "c" at L1
  EXPECT_TRUE(list.Row(2)->fhighlightnumAndPos.Highlight_span_pos_set.Has(49));
  // With only_right set, the match on the left no longer counts.
  list.HighlightRec.only_right = true;
  list.ClearHighlightCollocFreqs();
  EXPECT_EQ(list.HighlightCount(*list.Row(2)), 0);
}

TEST_F(ConcListTest, FileNameSortFollowsTheOrderTable) {
  // The last argument numbers each text in the order it was added; the rows hold c, a, b.
  for (auto [name, n] :
       std::vector<std::pair<std::u16string, int32_t>>{{u"/t/c", 0}, {u"/t/a", 1}, {u"/t/b", 2}})
    holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 1, name, 0, 1, 0, n));
  holder.files.Set1Sort(0, 1, 0);
  holder.files.DoASort(1, 0, 2);  // rows now a, b, c
  ASSERT_EQ(holder.files.FullFilename(0, false), u"/t/a");
  // The lines name texts 1, 2 and 3 by their original numbers, which are c, a and b.
  Fill({{u"x", u"w", u"y", 1, 1}, {u"x", u"w", u"y", 2, 2}, {u"x", u"w", u"y", 3, 3}});
  SortOn(13);
  EXPECT_EQ(WordNums(), (std::vector<int32_t>{2, 3, 1}));  // a, b, c
  // The file-name cell shows the name without its folder.
  EXPECT_EQ(list.Row(0)->GetAWordAsString(0, 13), u"a");
  // No text date is set, so the line's date is 0.
  EXPECT_EQ(list.TextualDateAndTime(0), 0);
}

TEST_F(ConcListTest, EnoughLinesAndMerging) {
  list.fsearch_words_to_seek = 4;
  for (int i = 0; i < 99; ++i) list.Add(TConcordanceEntry::Create(&list, MakeLine({u"a", u"b", u"c"})));
  // 99 lines against 4 searches × 25 = 100 is not enough; the hundredth line reaches the limit.
  EXPECT_FALSE(list.EnoughLinesFound(25));
  list.Add(TConcordanceEntry::Create(&list, MakeLine({u"a", u"bbbbb", u"c"})));
  EXPECT_TRUE(list.EnoughLinesFound(25));
  // Add keeps the longest hit seen: the 5 characters of "bbbbb".
  EXPECT_EQ(list.fFattest_hit, 5);
  // The limit is the integer product: exact at the edge, and no wrap for
  // the largest wanted count.
  list.fsearch_words_to_seek = 2;
  EXPECT_FALSE(list.EnoughLinesFound(0x7FFFFFFF));
  // 2 × 50 = 100 lines is exactly enough, while 2 × 51 = 102 is not.
  EXPECT_TRUE(list.EnoughLinesFound(50));
  EXPECT_FALSE(list.EnoughLinesFound(51));
  list.fsearch_words_to_seek = 4;

  TConcordanceList a(&holder), b(&holder);
  // b's lines name texts 1, 2 and 2.
  for (int32_t f : {1, 2, 2}) b.Add(TConcordanceEntry::Create(&b, MakeLine({u"a", u"b", u"c", 0, f})));
  a.Add(TConcordanceEntry::Create(&a, MakeLine({u"a", u"b", u"c", 0, 1})));
  EXPECT_FALSE(a.MergeWith(nullptr));
  EXPECT_FALSE(b.MergeWith(&b));
  EXPECT_EQ(b.Row(0)->fData.base.filenum_1_based_original, 1);  // untouched by the failed merge
  // Merging moves b's lines into a, after a's own line, and leaves b empty.
  ASSERT_TRUE(a.MergeWith(&b));
  ASSERT_EQ(a.EntryCount(), 4);
  EXPECT_EQ(b.EntryCount(), 0);
  EXPECT_EQ(a.Row(0)->fData.base.filenum_1_based_original, 1);
  // Each moved line gets kMergeNumberOffset added to its text number: 1 becomes 536870912 and 2
  // becomes 536870913, while a's own line keeps 1.
  EXPECT_EQ(a.Row(1)->fData.base.filenum_1_based_original, 536870912);
  EXPECT_EQ(a.Row(2)->fData.base.filenum_1_based_original, 536870913);
  EXPECT_EQ(a.Row(3)->fData.base.filenum_1_based_original, 536870913);
  // The moved line's search-word number becomes the offset itself, 536870911.
  EXPECT_EQ(a.Row(3)->fData.base.sw_number, 536870911);
  EXPECT_TRUE(a.ListModifications & rt::ModBit(rt::lmMerged));
}

TEST_F(ConcListTest, StreamWithColoursAndPercentages) {
  holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 1, u"/t/one", 0, 1, 0, 0));
  holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 1, u"/t/two", 0, 1, 0, 1));
  // Only the first text has a word count, 1000; the second text's count stays unknown.
  holder.files.SetWordsInSourceFile(0, false, 1000);
  Fill({{u"a", u"b", u"c", 50, 1, 7}, {u"d", u"e", u"f", 3, 2, 9}});
  // Cleared so that reading derives the percentages.
  for (int32_t i = 0; i < 2; ++i) list.Row(i)->fData.base.has_percent = 0;
  for (size_t i = 0; i < 192; ++i) list.fSpare_colours[i] = static_cast<uint8_t>(i);
  platform::MemoryStream s;
  ASSERT_TRUE(list.SaveToStream(s).ok());
  const std::vector<uint8_t> v = s.bytes();
  // The colours close the stream as its last 192 bytes.
  EXPECT_EQ(std::vector<uint8_t>(v.end() - 192, v.end()),
            std::vector<uint8_t>(list.fSpare_colours.begin(), list.fSpare_colours.end()));

  TConcordanceList back(&holder);
  platform::MemoryStream in(v);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  // Reading consumes the whole stream.
  EXPECT_EQ(in.Position(), static_cast<int64_t>(v.size()));
  ASSERT_EQ(back.EntryCount(), 2);
  EXPECT_EQ(back.fSpare_colours, list.fSpare_colours);
  const TConcordEntryRec* r0 = back.ConcordData(0, false);
  const TConcordEntryRec* r1 = back.ConcordData(1, false);
  ASSERT_TRUE(r0 && r1);
  EXPECT_EQ(r0->base.percent_of_file, 5.0f);   // word 50 of 1,000
  EXPECT_EQ(r1->base.percent_of_file, 0.01f);  // unknown size
  EXPECT_EQ(r0->conc_line, u"a b c");
  // A row past the end gives null.
  EXPECT_EQ(back.ConcordData(5, false), nullptr);

  // Every shorter prefix must fail to read: each length up to 400 bytes, then every seventh
  // length.
  for (size_t n = 0; n < v.size(); n += (n < 400 ? 1 : 7)) {
    TConcordanceList cut(&holder);
    platform::MemoryStream t(std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(cut.ReadFromStream(t).ok()) << n;
  }
}

TEST_F(ConcListTest, RereadingKeepsTheLineUnlessTheHitIsThere) {
  cv_test::TempFolder tmp("ccl");
  const std::string path = tmp.path() + "/text.txt";
  // A readable text for file 1; file 2 names a path that does not exist.
  std::ofstream(path) << "text";
  holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 1, platform::FromUtf8(path), 0, 1, 0, 0));
  holder.files.Add(TConcordFilenameEntry::Create(&holder.files, 1, u"/no/such/file", 0, 1, 0, 1));
  holder.files.EnsureOrderTableAllocated();
  Fill({{u"left", u"hit", u"right", 1, 1}, {u"l", u"hit", u"r", 2, 2}});
  // A stored line of 15 characters.
  list.Row(0)->fData.base.conc_line_chars = 15;

  TConcordEntryRec other = MakeLine({u"more left", u"hat", u"right"});
  holder.reread_gives = &other;
  const TConcordEntryRec* r = list.ConcordData(0, true);
  EXPECT_EQ(holder.rereads, 1);
  // The re-read asks for the stored length plus 2000: 15 + 2000 = 2015.
  EXPECT_EQ(holder.asked_chars, 2015);
  EXPECT_EQ(r->conc_line, u"left hit right");  // another word at the hit: kept
  EXPECT_EQ(r->base.conc_line_chars, 15);

  TConcordEntryRec same = MakeLine({u"more left", u"hit", u"right and more"});
  holder.reread_gives = &same;
  r = list.ConcordData(0, true);
  // The hit is the same, so the re-read line replaces the stored one with its own midpoint ("more
  // left " is 10 characters) and its length.
  EXPECT_EQ(r->conc_line, u"more left hit right and more");
  EXPECT_EQ(r->base.midpoint, 10);
  EXPECT_EQ(r->base.conc_line_chars, 2015);
  // The list is no longer busy after the re-read.
  EXPECT_EQ(list.ListBusy, 0);

  // A missing text is marked and never read; long lines are never read again.
  r = list.ConcordData(1, true);
  EXPECT_EQ(holder.rereads, 2);
  EXPECT_EQ(holder.files.FileStatus(1, true), fsMissing);
  list.Row(0)->fData.base.conc_line_chars = 5000;
  list.ConcordData(0, true);
  // At 5000 characters there is no re-read, so the count stays 2.
  EXPECT_EQ(holder.rereads, 2);
}

TEST_F(ConcListTest, FindingLines) {
  Fill({{u"the", u"Cat", u"sat", 1}, {u"a", u"dog", u"ran", 2}, {u"the", u"cat", u"ran", 3}});
  // Find_Word answers the first row whose hit matches.
  EXPECT_EQ(list.Find_Word(u"dog"), 1);
  EXPECT_EQ(list.Find_Word(u"CAT"), 0);   // case ignored by default
  EXPECT_EQ(list.Find_Word(u"sat"), -1);  // only the hit word is compared
  EXPECT_EQ(list.Find_PosWord(u"CAT RAN", false, false, false, false, 2), 2);
  EXPECT_EQ(list.Find_PosWord(u"cat ran", false, false, false, false, 0), -1);
  EXPECT_EQ(list.Find_PosWord(u"a dog", false, true, false, false, 1), 1);
  EXPECT_EQ(list.Find_PosWord(u"dog", false, true, false, false, 1), -1);  // not at the start
}

TEST_F(ConcListTest, WordAtPositionTrimsAndStaysInTheLine) {
  // The line is "cat, dogs --" with the hit at index 5.
  TConcordEntryRec r = MakeLine({u"cat,", u"dogs", u"--"});
  const TWordAtPosition w49 = list.WordAtPosition(r, 49, 100);
  EXPECT_EQ(w49.word, u"cat");
  EXPECT_EQ(list.WordAtPosition(r, 50, 100).word, u"dogs");
  EXPECT_EQ(list.WordAtPosition(r, 51, 100).word, u"");  // only non-alphanumerics
  EXPECT_EQ(list.WordAtPosition(r, 52, 100).word, u"");  // no word there
  // The hit ends at 9, past the limit of 8, so nothing is read.
  EXPECT_EQ(list.WordAtPosition(r, 50, 8).word, u"");    // beyond the limit
  TConcordEntryRec t = MakeLine({u"a", u"<b>dog</b>", u"c"});
  // With the tag flag set, the tags around the hit are left out of its word.
  t.base.sw_contains_a_tag = 1;
  EXPECT_EQ(list.WordAtPosition(t, 50, 100).word, u"dog");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// The clusters and patterns read each line's words through the upper-case
// table instead of from an upper-cased copy of the line: every word at every
// position must be the copy's (upper-cased as the copy's), on lines with
// characters whose capitals differ in form (sharp s, title-case letters, a
// combining mark whose capital is a letter, final sigma), in English and
// Turkish, with tag brackets around and inside the hit.
TEST_F(ConcListTest, WordsReadThroughTheUpperCaseTableEqualThoseOfTheUpperCasedCopy) {
  // Letters whose capitals differ in form, tag brackets, a digit, punctuation and a space.
  const char16_t pool[] = {u'a', u'z', u'\u00DF', u'\u01C5', u'\u0345', u'\u03C2', u'<',
                           u'>', u'1', u'.',      u' ',      u'\u00E9', u'-'};
  std::mt19937 rng(4711);
  for (uint32_t lcid : {0x0409u, 0x041Fu}) {
    const char16_t* table = platform::UpperCaseTableFor(lcid);
    for (int round = 0; round < 400; ++round) {
      TConcordEntryRec r;
      std::u16string text;
      // Lines of 20 to 79 characters, then two spaces.
      const size_t n = 20 + rng() % 60;
      for (size_t i = 0; i < n; ++i) text.push_back(pool[rng() % std::size(pool)]);
      text += u"  ";
      r.conc_line = text;
      r.base.midpoint = static_cast<int16_t>(rng() % n);
      r.base.sw_contains_a_tag = static_cast<uint8_t>(rng() % 2);
      // Word places anywhere in the line, some running past it.
      auto place = [&]() {
        // Starts range over the line and up to four characters past its end, measured from the
        // midpoint; lengths run from 0 to 8.
        const int32_t start = static_cast<int32_t>(rng() % (n + 4)) - r.base.midpoint;
        return TSortInfoRec{static_cast<int16_t>(start), static_cast<int16_t>(rng() % 9), 0, 0};
      };
      for (TSortInfoRec& p : r.base.fixed_sort_positions) p = place();
      for (int k = 0; k < 5; ++k) r.other_left_collocs.push_back(place());
      for (int k = 0; k < 5; ++k) r.other_right_collocs.push_back(place());
      // The limit runs from 0 to one past the line's end.
      const int32_t limit = static_cast<int32_t>(rng() % (text.size() + 2));
      TConcordEntryRec copy = r.Clone();
      // The upper-cased copy keeps the line's length, so positions and limits index the same
      // characters in both.
      ASSERT_EQ(PreparedLineLength(copy, false, lcid), static_cast<int32_t>(text.size()));
      for (int32_t p = 40; p <= 60; ++p) {
        // want reads the copy as it stands; got reads the original through the table.
        const TWordAtPosition want = list.WordAtPosition(copy, p, limit);
        const TWordAtPosition got = list.WordAtPosition(r, p, limit, table);
        EXPECT_EQ(got.word, want.word) << "round " << round << " position " << p;
        EXPECT_EQ(got.tag_number, want.tag_number);
        EXPECT_EQ(got.headword, want.headword);
        // Without the table: the line as it stands.
        EXPECT_EQ(list.WordAtPosition(r, p, limit).word, list.WordAtPosition(r.Clone(), p, limit).word);
      }
      // Stops at the first failing round instead of reporting the same failure again for later
      // rounds.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace cv
