/*
 * Tests the result-list base through small word rows: the list stream's round trip and its
 * handling of damaged input, progress while reading, how a younger list takes the eldest's text
 * format, the overall row, sort state, and the lemma, match and stop passes. WordRow stores a
 * frequency and a word. Eldest, Younger and Overall wrap the three list classes with fixed
 * identities, and Eldest adds helpers that read back the words, the visible words and the joined
 * rows. All tests share one holder. Each test starts and ends with stop state 0 and no yield
 * callback, because reading and the passes consult both.
 */
#include "engine/cvm/work_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/string_stream.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

using rt::TCVBaseDataClass;

// A word-list-like row: a word and a frequency; its stream is the frequency
// and the word in the list's text format.
class WordRow : public TCVBaseListObject {
 public:
  WordRow(TCVBaseDataClass* list, TCVBaseHolder* holder) : TCVBaseListObject(list, holder) {}
  std::u16string MainWordOnly() const override { return word; }
  int32_t MainWordFrequency() const override { return freq; }
  void SetMainWord(const std::u16string& w) override { word = w; }
  // The frequency is written before the word. The word's width follows the list's text format,
  // with the same 1252 argument on the save side and the read side. The damage tests count a
  // one-letter 8-bit word as an int32 length plus one byte.
  bool SaveToStream(platform::Stream& s) override {
    return s.WriteValue(freq) && rt::WriteAString(s, word, List()->IsTextFormatUnicode(), 1252);
  }
  // Reads in the same order as the save. A false from either step makes the list treat the row as
  // damaged.
  bool ReadFromStream(platform::Stream& s) override {
    return s.ReadValue(freq) && rt::ReadAString(s, word, List()->IsTextFormatUnicode(), 1252);
  }
  std::u16string word;
  int32_t freq = 0;
};

// `type` becomes the list kind. The tests use it to pick how rows are ordered after reading (kinds
// 2 and 19 keep their stored order) and when progress moves to the tool window (kind 10).
class Eldest : public TCVEldestSister {
 public:
  explicit Eldest(TCVBaseHolder* h, uint8_t type = 0)
      : TCVEldestSister(h, rt::MakeRowOf<WordRow>, {TGridKind{6}, TListKind{type}, TListSignature{7}}) {}
  // The row is made with this list and its holder, so its stream follows this list's text format.
  // Returns whatever Add returns.
  int32_t AddWord(const std::u16string& w, int32_t f) {
    auto r = std::make_unique<WordRow>(this, Patrao);
    r->word = w;
    r->freq = f;
    return Add(std::move(r));
  }
  // Casts without checking, so it is only valid while every row of the list is a WordRow or
  // derives from one.
  WordRow* Row(int32_t i) const { return static_cast<WordRow*>(Get(i)); }
  std::vector<std::u16string> Words() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < EntryCount(); ++i) out.push_back(Row(i)->word);
    return out;
  }
  // The words of the rows that are neither joined nor deleted.
  std::vector<std::u16string> VisibleWords() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (!Row(i)->IsJoinedToAnother() && !Row(i)->GetDeleted()) out.push_back(Row(i)->word);
    return out;
  }
  // Collects the words joined under every row whose word equals `head`, in join order. It is empty
  // when no row has that word or nothing is joined to it.
  std::vector<std::u16string> JoinedUnder(const std::u16string& head) const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (Row(i)->word == head)
        for (auto* j : Row(i)->GetJoinListAndDetails()) out.push_back(static_cast<WordRow*>(j)->word);
    return out;
  }
};

class Younger : public TCVYoungerSister {
 public:
  Younger(TCVBaseHolder* h, TCVEldestSister* main)
      : TCVYoungerSister(h, main, rt::MakeRowOf<WordRow>, {TGridKind{1}, TListKind{5}, TListSignature{7}}) {}
};

class Overall : public TCVYoungerSister_W_Overall {
 public:
  Overall(TCVBaseHolder* h, TCVEldestSister* main)
      : TCVYoungerSister_W_Overall(h, main, rt::MakeRowOf<WordRow>,
                                   {TGridKind{8}, TListKind{19}, TListSignature{7}}) {}
};

using Words = std::vector<std::u16string>;

// Bytes of the outside base part of the stream and where its stored count is.
constexpr size_t kBasePartBytes = 4 + 4 + 1 + 4 + 4 + 4 + 4 + 4;
// The stored row count is an int32 at this offset. The stored base follows it at offset 13, which
// is where the damage cases write their values.
constexpr size_t kStoredCountOffset = 9;
// The 104 sort-setting bytes start right after the base part. The UTF-16 flag is at kSortOffset +
// 104 and the zero byte follows it, so rows begin at kBasePartBytes + 106.
constexpr size_t kSortOffset = kBasePartBytes;

// A failed save is recorded as a test failure, but the bytes written so far are still returned.
std::vector<uint8_t> Saved(TCVBaseLemmaMatchCapableList& l) {
  platform::MemoryStream s;
  EXPECT_TRUE(l.SaveToStream(s).ok());
  return s.bytes();
}

// memcpy avoids an unaligned read and copies in host byte order. `at` + 4 must lie inside `b`.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class WorkBaseTest : public ::testing::Test {
 protected:
  // A yield callback can set stop state 2, and that ends any reading. Both are reset before and
  // after each test so that one test's stop cannot reach the next.
  void SetUp() override {
    rt::set_global_panic_state(0);
    rt::SetYieldProcess(nullptr, 0);
  }
  void TearDown() override {
    rt::set_global_panic_state(0);
    rt::SetYieldProcess(nullptr, 0);
  }
  // A Unicode list of three rows as saved: IS joined under BE, DOG with a
  // category.
  std::vector<uint8_t> SavedJoinedList() {
    // With IS joined under BE, only two rows are stored: BE carrying IS, and DOG with its category
    // as private data. That is why the truncation and damage tests allow at most 2 rows back.
    Eldest l(&holder);
    l.SetTextFormat(4);
    l.AddWord(u"BE", 7);
    l.AddWord(u"IS", 5);
    l.AddWord(u"DOG", 2);
    l.Join(0, 1, false);
    l.Row(2)->SetCategory(u"x");
    return Saved(l);
  }
  TCVBaseHolder holder;
};

// ---- list stream ----

TEST_F(WorkBaseTest, EmptyListStreamHoldsBaseSortAndFlagsOnly) {
  Eldest l(&holder);
  // The junk flags show that saving clears ListModifications.
  l.ListModifications = 0xFF;
  const auto bytes = Saved(l);
  // With no rows, the stream holds only the base part, the 104 sort bytes and the two flag bytes.
  ASSERT_EQ(bytes.size(), kBasePartBytes + 104 + 2);
  EXPECT_EQ(l.ListModifications, 0);

  Eldest back(&holder);
  // Reading clears whatever flags the list had before.
  back.ListModifications = 0x3;
  platform::MemoryStream in(bytes);
  EXPECT_TRUE(back.ReadFromStream(in).ok());
  EXPECT_EQ(back.EntryCount(), 0);
  EXPECT_EQ(back.ListModifications, 0);
  // The reading consumes the stream exactly, leaving no bytes unread.
  EXPECT_EQ(in.Remaining(), 0);
}

// A row whose own stream is empty: all it stores is the list's flag bytes.
class EmptyRow : public TCVBaseListObject {
 public:
  using TCVBaseListObject::TCVBaseListObject;
  // Reads and writes nothing, so each row is placed by its two flag bytes alone.
  bool ReadFromStream(platform::Stream&) override { return true; }
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string MainWordOnly() const override { return {}; }
};

TEST_F(WorkBaseTest, RowsThatStoreNothingRoundTrip) {
  const TListIdentity id{TGridKind{6}, TListKind{1}, TListSignature{7}};
  TCVEldestSister l(&holder, rt::MakeRowOf<EmptyRow>, id);
  for (int i = 0; i < 3; ++i) l.Add(std::make_unique<EmptyRow>(&l, &holder));
  // Row 1 gets a category, so one row carrying private data sits between two that carry none.
  l.Get(1)->SetCategory(u"c");
  platform::MemoryStream out;
  ASSERT_TRUE(l.SaveToStream(out).ok());
  TCVEldestSister back(&holder, rt::MakeRowOf<EmptyRow>, id);
  platform::MemoryStream in(out.bytes());
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  ASSERT_EQ(back.EntryCount(), 3);
}

// Rows with private data (category, deleted mark) and joined rows come back
// as written; joined rows travel inside their head, not as rows.
TEST_F(WorkBaseTest, RowsWithPrivateDataAndJoinedRowsRoundTrip) {
  // Each case runs once with the 8-bit format and once with UTF-16.
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    Eldest l(&holder);
    if (unicode) l.SetTextFormat(4);
    l.AddWord(u"BE", 7);
    l.AddWord(u"IS", 5);
    l.AddWord(u"ARE", 1);
    l.AddWord(u"CAT", 3);
    // BE's join list receives IS and then ARE; JoinedUnder reports them in that order after
    // reading.
    ASSERT_TRUE(l.Join(0, 1, false));
    ASSERT_TRUE(l.Join(0, 2, false));
    l.Row(3)->SetCategory(u"animal");
    l.Row(3)->SetCategoryColour(0x00FF00);
    // CAT is now marked deleted; the mark travels in its private data together with the category
    // and its colour.
    l.DeleteOne(3, true);
    const auto bytes = Saved(l);
    // Joined rows are not counted: only the two heads are stored rows.
    EXPECT_EQ(Int32At(bytes, kStoredCountOffset), 2);  // BE and CAT
    // The flag byte after the sort settings follows the text format.
    EXPECT_EQ(bytes[kSortOffset + 104], unicode ? 1 : 0);

    Eldest back(&holder);
    platform::MemoryStream in(bytes);
    ASSERT_TRUE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.GetTextFormat(), unicode ? 4 : 0);
    EXPECT_EQ(back.Words(), (Words{u"BE", u"CAT"}));
    EXPECT_EQ(back.JoinedUnder(u"BE"), (Words{u"IS", u"ARE"}));
    // 6 is IS's 5 plus ARE's 1. The head's own 7 is not part of the joined total.
    EXPECT_EQ(back.Row(0)->GetTotalJoinedFreq(), 6);
    EXPECT_EQ(back.Row(1)->GetCategory(), u"animal");
    EXPECT_EQ(back.Row(1)->GetCategoryColour(), 0x00FF00u);
    EXPECT_TRUE(back.Row(1)->GetDeleted());
    // BE carries no deleted mark, whether or not it has private data at all.
    EXPECT_FALSE(back.Row(0)->PrivateObjExists() && back.Row(0)->GetDeleted());
  }
}

TEST_F(WorkBaseTest, RowsNotForSavingAreSkippedAndTheStoredCountCorrected) {
  Eldest l(&holder);
  for (auto w : {u"A", u"B", u"C", u"D"}) l.AddWord(w, 1);
  l.Row(1)->SetNotForSaving(true);
  l.Row(3)->SetNotForSaving(true);
  const auto bytes = Saved(l);
  // Both the count in the stream and StoredListInfo drop to the two rows actually written.
  EXPECT_EQ(Int32At(bytes, kStoredCountOffset), 2);
  EXPECT_EQ(l.StoredListInfo.StoredCount, 2);
  Eldest back(&holder);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  EXPECT_EQ(back.Words(), (Words{u"A", u"C"}));
}

TEST_F(WorkBaseTest, SortSettingsVersionZeroIsWrittenAsOneAndReadAsDefaults) {
  Eldest l(&holder);
  l.AddWord(u"X", 1);
  // A version of 0 in memory is replaced by 1 in the written bytes.
  l.SortSettings.SortSettingsVersion = 0;
  auto bytes = Saved(l);
  EXPECT_EQ(Int32At(bytes, kSortOffset + 12), 1);

  // An old stream: version 0 and odd sort levels.
  const int32_t zero = 0;
  // Patching the bytes back to version 0 and writing odd levels checks that such a stream's levels
  // are ignored. The list takes a fresh list's settings instead, version 1 included.
  std::memcpy(bytes.data() + kSortOffset + 12, &zero, 4);
  bytes[kSortOffset + 0] = 9;   // level 0 column
  bytes[kSortOffset + 3] = 0;   // descending
  bytes[kSortOffset + 16] = 3;  // three levels
  Eldest back(&holder);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  Eldest fresh(&holder);
  EXPECT_EQ(std::memcmp(&back.SortSettings, &fresh.SortSettings, sizeof(rt::TSortSettingsRec)), 0);
  const int32_t version = back.SortSettings.SortSettingsVersion;
  EXPECT_EQ(version, 1);
}

TEST_F(WorkBaseTest, StoredSortSettingsSurviveTheAlphabeticalSortAfterReading) {
  Eldest l(&holder);
  l.AddWord(u"B", 1);
  l.AddWord(u"A", 2);
  // Level 0 is made descending, a second level is set and case sensitivity is on, so the record
  // differs from the defaults in several places.
  l.Set1Sort(0, 2, 0);
  l.SetSortAscending(0, false);
  l.Set1Sort(1, 1, 0);
  l.SortSettings.case_sensitive = 1;
  const rt::TSortSettingsRec written = l.SortSettings;
  const auto bytes = Saved(l);
  Eldest back(&holder);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  // The rows still come back alphabetical, yet the stored record is kept whole. LastSortSettings
  // shows true column 1 at level 0: the sort used on reading, not the stored one.
  EXPECT_EQ(back.Words(), (Words{u"A", u"B"}));
  EXPECT_EQ(std::memcmp(&back.SortSettings, &written, sizeof written), 0);
  EXPECT_EQ(back.LastSortSettings.levels[0].true_col, 1);
}

TEST_F(WorkBaseTest, KeyWordDatabaseAndStatisticsListsKeepTheirStoredOrder) {
  const struct {
    uint8_t type;
    Words expected;
  } cases[] = {
      {0, {u"APPLE", u"BANANA", u"CHERRY"}},
      {1, {u"APPLE", u"BANANA", u"CHERRY"}},
      {2, {u"CHERRY", u"APPLE", u"BANANA"}},
      {19, {u"CHERRY", u"APPLE", u"BANANA"}},
  };
  // Kinds 0 and 1 come back in alphabetical order; kinds 2 and 19 keep the order in which the rows
  // were added.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Eldest l(&holder, c.type);
    l.AddWord(u"CHERRY", 1);
    l.AddWord(u"APPLE", 2);
    l.AddWord(u"BANANA", 3);
    const auto bytes = Saved(l);
    Eldest back(&holder, c.type);
    platform::MemoryStream in(bytes);
    ASSERT_TRUE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.Words(), c.expected);
  }
}

// Counts down once per yield. At zero the callback sets stop state 2, which reading treats as a
// stop request.
int g_rows_before_stop = 0;
void StopAfterSomeYields(intptr_t) {
  if (--g_rows_before_stop == 0) rt::set_global_panic_state(2);
}

TEST_F(WorkBaseTest, AStopRequestWhileReadingKeepsTheRowsReadAndReportsFalse) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  Eldest l(&holder);
  for (auto w : {u"E", u"D", u"C", u"B", u"A"}) l.AddWord(w, 1);
  const auto bytes = Saved(l);
  g_rows_before_stop = 3;  // one yield per row: the stop comes during row 3
  rt::SetYieldProcess(StopAfterSomeYields, 0);
  Eldest back(&holder);
  platform::MemoryStream in(bytes);
  // The read ends with false after three rows, keeps them as read, and still clears the
  // modification flags.
  EXPECT_FALSE(back.ReadFromStream(in).ok());
  // Rows 0..2 read, unsorted because the stop state is set.
  EXPECT_EQ(back.Words(), (Words{u"E", u"D", u"C"}));
  EXPECT_EQ(back.ListModifications, 0);
}

TEST_F(WorkBaseTest, EveryTruncationOfAStreamFailsWithoutACrash) {
  const auto bytes = SavedJoinedList();
  // Every proper prefix, from empty to one byte short, must fail; an ok here would mean a cut went
  // undetected.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Eldest back(&holder);
    platform::MemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    EXPECT_FALSE(back.ReadFromStream(in).ok()) << "length " << n;
    // A half-read row is never added: at most the complete rows before it.
    EXPECT_LE(back.EntryCount(), 2);
  }
}

TEST_F(WorkBaseTest, AnyDamagedByteIsReadWithoutACrash) {
  const auto bytes = SavedJoinedList();
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Each byte in turn takes five values: zero, one, both sides of the sign boundary and all
    // ones. The status is ignored; only the row bound is checked.
    for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      auto b = bytes;
      b[at] = value;
      Eldest back(&holder);
      platform::MemoryStream in(b);
      (void)back.ReadFromStream(in);  // ok or not; never a crash or a leak
      EXPECT_LE(back.EntryCount(), 2);
    }
  }
}

TEST_F(WorkBaseTest, DamagedCountsAndFlagsEndTheReadingAtTheDamagedRow) {
  Eldest l(&holder);
  l.AddWord(u"A", 1);
  l.AddWord(u"B", 2);
  l.AddWord(u"C", 3);
  const auto good = Saved(l);
  // Row streams here: int32 freq + string (int32 length + 1 byte) + 2 flags = 11 bytes.
  const size_t rows_at = kBasePartBytes + 106;
  const size_t row_bytes = 4 + 4 + 1 + 2;
  {  // A stored count that the stream cannot hold.
    auto b = good;
    // A count near the int32 maximum is refused before any row is read.
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(b.data() + kStoredCountOffset, &huge, 4);
    Eldest back(&holder);
    platform::MemoryStream in(b);
    EXPECT_FALSE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.EntryCount(), 0);
  }
  {  // A stored base above the stored count.
    auto b = good;
    // Offset kStoredCountOffset + 4 holds the stored base, and 5 exceeds the stored count of 3.
    const int32_t base = 5;
    std::memcpy(b.data() + kStoredCountOffset + 4, &base, 4);
    Eldest back(&holder);
    platform::MemoryStream in(b);
    EXPECT_FALSE(back.ReadFromStream(in).ok());
  }
  {  // The private flag of row 1 is neither 0 nor 1: rows 0 only.
    auto b = good;
    // Byte 9 of a row is its private flag: it follows the 4-byte frequency, the 4-byte length and
    // the one letter. The second row is the one damaged here.
    b[rows_at + row_bytes + 9] = 7;
    Eldest back(&holder);
    platform::MemoryStream in(b);
    EXPECT_FALSE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.Words(), (Words{u"A"}));
  }
  {  // Row 2 claims more joined rows than the stream can hold.
    auto b = good;
    // The stream is cut right after the third row's private flag. Then joined flag 1 and a count
    // of a million are written, with no rows behind them.
    b.resize(rows_at + 2 * row_bytes + 10);
    b.push_back(1);
    const int32_t n = 1000000;
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    Eldest back(&holder);
    platform::MemoryStream in(b);
    EXPECT_FALSE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.Words(), (Words{u"A", u"B"}));
  }
  {  // A different marker: nothing read.
    auto b = good;
    // Flipping bits of byte 0 breaks the marker the stream opens with, so no row is read.
    b[0] ^= 0x55;
    Eldest back(&holder);
    platform::MemoryStream in(b);
    EXPECT_FALSE(back.ReadFromStream(in).ok());
    EXPECT_EQ(back.EntryCount(), 0);
  }
}

// A list stream damaged at a table of places: the read fails with a status
// naming what was wrong, keeps the complete rows before the damage (none when
// the first part is damaged, which also leaves the version as it was) and
// leaves the list unmodified.
TEST_F(WorkBaseTest, ADamagedListStreamSaysWhatWasWrong) {
  Eldest l(&holder);
  // Version 24 lets each case show whether the first part was taken over; a refused first part
  // leaves the version at 0.
  l.SetVersionNumber(24);
  l.AddWord(u"A", 1);
  l.AddWord(u"B", 2);
  l.AddWord(u"C", 3);
  const auto good = Saved(l);
  // Each row: int32 freq, int32 length, 1 byte of word, then the private and
  // joined flags.
  const size_t rows_at = kBasePartBytes + 106;
  const size_t row_bytes = 4 + 4 + 1 + 2;
  // Three one-letter rows of 11 bytes each end the stream exactly.
  ASSERT_EQ(good.size(), rows_at + 3 * row_bytes);
  auto int32_to = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string reason;
    Words kept;
    bool stop = false;
  } cases[] = {
      {"bad marker", [](auto& b) { b[0] ^= 0x55; }, "list stream marker missing", {}},
      {"header cut short", [](auto& b) { b.resize(kStoredCountOffset + 2); }, "list header cut short", {}},
      {"negative version", [&](auto& b) { int32_to(b, 4, -3); }, "negative list version -3", {}},
      {"negative base",
       [&](auto& b) { int32_to(b, kStoredCountOffset + 4, -1); },
       "negative stored base -1",
       {}},
      {"base above count",
       [&](auto& b) { int32_to(b, kStoredCountOffset + 4, 5); },
       "stored row count 3 below stored base 5",
       {}},
      {"count over the stream",
       [&](auto& b) { int32_to(b, kStoredCountOffset, 100); },
       "stored row count 100 exceeds what the stream holds",
       {}},
      {"sort settings cut short", [](auto& b) { b.resize(kSortOffset + 50); }, "sort settings cut short", {}},
      {"row 2 cut short",
       [&](auto& b) { b.resize(rows_at + row_bytes + 6); },
       "row 2 cut short or damaged",
       {u"A"}},
      {"row 3's word too long",
       [&](auto& b) { int32_to(b, rows_at + 2 * row_bytes + 4, 1000); },
       "row 3 cut short or damaged",
       {u"A", u"B"}},
      {"row 2's private flag",
       [&](auto& b) { b[rows_at + row_bytes + 9] = 7; },
       "row 2: private-data flag missing or not 0 or 1",
       {u"A"}},
      {"row 1's joined flag",
       [&](auto& b) { b[rows_at + 10] = 2; },
       "row 1: joined-rows flag missing or not 0 or 1",
       {}},
      {"row 3's joined count",
       [&](auto& b) {
         // The stream's last byte is the third row's joined flag. It becomes 1, and a count is
         // appended that no stream of this size can hold.
         b[rows_at + 3 * row_bytes - 1] = 1;
         const int32_t n = 1000000;
         b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
       },
       "row 3: joined-row count",
       {u"A", u"B"}},
      {"row 3's joined row cut short",
       [&](auto& b) {
         // A joined count of 1 is followed by five bytes: a frequency and one byte of a length,
         // too few for a whole joined row.
         b[rows_at + 3 * row_bytes - 1] = 1;
         const int32_t n = 1;
         b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
         b.insert(b.end(), {9, 0, 0, 0, 1});
       },
       "row 3: joined row 1 cut short or damaged",
       {u"A", u"B"}},
      {"stop requested", [](auto&) {}, "stop requested", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = good;
    c.damage(b);
    Eldest back(&holder);
    // The flags start non-zero, so each case shows that a failed read still clears them.
    back.ListModifications = 0x3;
    platform::MemoryStream in(b);
    // Only the stop case sets the stop state. It is reset straight after the read, before any
    // assertion can return early and leave it set for the next case.
    if (c.stop) rt::set_global_panic_state(2);
    const rt::Status st = back.ReadFromStream(in);
    rt::set_global_panic_state(0);
    ASSERT_FALSE(st.ok());
    // Every failure, the stop included, reports kCorruption, with a message that holds the case's
    // reason; the row numbers in reasons count from 1.
    EXPECT_EQ(st.code(), rt::Status::Code::kCorruption);
    EXPECT_NE(st.message().find(c.reason), std::string::npos) << st.message();
    EXPECT_EQ(back.Words(), c.kept);
    EXPECT_EQ(back.ListModifications, 0);
    // A refused first part takes nothing over, not even the version.
    const bool first_part = c.reason.rfind("list ", 0) == 0 || c.reason.rfind("negative ", 0) == 0 ||
                            c.reason.find("below stored base") != std::string::npos;
    // Reasons starting "list " or "negative ", and the base-above-count reason, are the first-part
    // failures. Every other case, row damage and the stop included, keeps the version 24 it has
    // already read.
    EXPECT_EQ(back.GetVersionNumber(), first_part ? 0 : 24);
  }
  // The undamaged stream reads back whole.
  Eldest back(&holder);
  platform::MemoryStream in(good);
  const rt::Status st = back.ReadFromStream(in);
  EXPECT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(back.Words(), (Words{u"A", u"B", u"C"}));
}

// Records every percent, message and show call, and keeps the shell-or-tool flag so the test can
// see it switched off.
class FakeProgress : public rt::TListProgress {
 public:
  void ThisPercent(int32_t p) override { percents.push_back(p); }
  void ProgressShortMessage(const std::u16string& t) override { messages.push_back(t); }
  bool Hidden() const override { return hidden; }
  bool AtShellOrTool() const override { return at_shell; }
  void SetAtShellOrTool(bool s) override { at_shell = s; }
  void ClearAllAndShow(int32_t x, int32_t y, bool s) override { shown.push_back({x, y, s ? 1 : 0}); }
  std::vector<int32_t> percents;
  std::vector<std::u16string> messages;
  std::vector<std::vector<int32_t>> shown;
  bool hidden = false;
  bool at_shell = true;
};

// Large lists move progress from the shell to the tool window and report
// every 1024 rows; small ones do neither.
TEST_F(WorkBaseTest, ReadingReportsProgressAndMovesItToTheToolForLargeLists) {
  const struct {
    int rows;
    bool moved;
    std::vector<int32_t> reading_percents;
  } cases[] = {
      {1000, false, {}},
      {5000, true, {0, 20, 40, 61, 81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Eldest l(&holder, 10);  // concordance lines move at 5000 rows
    for (int i = 0; i < c.rows; ++i) l.AddWord(u"w", i);
    const auto bytes = Saved(l);
    FakeProgress progress;
    // The fake is installed only for the read and removed before the assertions, so a failing
    // ASSERT cannot leave a dead pointer installed globally.
    rt::SetListProgress(&progress);
    Eldest back(&holder, 10);
    // The form centre supplies the position given to ClearAllAndShow, which is recorded as {300,
    // 200, 0}.
    back.OnGetFormCentre = [](int32_t& x, int32_t& y) {
      x = 300;
      y = 200;
    };
    platform::MemoryStream in(bytes);
    const bool ok = back.ReadFromStream(in).ok();
    rt::SetListProgress(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.EntryCount(), c.rows);
    EXPECT_EQ(!progress.shown.empty(), c.moved);
    if (c.moved) {
      EXPECT_EQ(progress.shown[0], (std::vector<int32_t>{300, 200, 0}));
      EXPECT_FALSE(progress.at_shell);
    }
    // Reading percentages come before the sort's 0s.
    std::vector<int32_t> reading(progress.percents.begin(),
                                 progress.percents.begin() + static_cast<long>(c.reading_percents.size()));
    // At 5000 rows the reports fall at rows 0, 1024, 2048, 3072 and 4096. 100 * row / 5000,
    // truncated, gives 0, 20, 40, 61 and 81.
    EXPECT_EQ(reading, c.reading_percents);
  }
}

// ---- sisters ----

TEST_F(WorkBaseTest, AYoungerListTakesItsTextFormatFromTheEldest) {
  Eldest main(&holder);
  Younger young(&holder, &main);
  young.SetTextFormat(0);
  EXPECT_EQ(young.GetTextFormat(), 0);
  // Only the eldest's format changes, yet the younger list now reports 4 and counts as UTF-16.
  main.SetTextFormat(4);
  EXPECT_EQ(young.GetTextFormat(), 4);
  EXPECT_TRUE(young.IsTextFormatUnicode());
  young.AddABlankEntryWithMainWord(u"\u0436\u0443\u043a");
  const auto bytes = Saved(young);
  // The younger list's stream is flagged UTF-16 because its format comes from its eldest.
  EXPECT_EQ(bytes[kSortOffset + 104], 1);
  // Read back under an 8-bit eldest, the words would not survive; under a
  // UTF-16 eldest they do.
  Eldest main2(&holder);
  main2.SetTextFormat(4);
  Younger back(&holder, &main2);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  EXPECT_EQ(back.Get(0)->MainWordOnly(), u"\u0436\u0443\u043a");
}

TEST_F(WorkBaseTest, AYoungerListWithoutItsEldestFailsItsAssertion) {
  // Made with a null eldest, the list records that it has none.
  Younger orphan(&holder, nullptr);
  EXPECT_FALSE(orphan.fHasElderSister);
  EXPECT_THROW(orphan.GetTextFormat(), std::logic_error);
  platform::MemoryStream s;
  // The save returns a failed status rather than letting the assertion's exception escape.
  EXPECT_FALSE(orphan.SaveToStream(s).ok());
}

TEST_F(WorkBaseTest, OverallRowCountsAndGridRows) {
  Eldest main(&holder);
  // With fewer than two rows there is no overall row; from two rows on, OverallCount is 1.
  // Converted_Freq_Overall maps grid row 3 to 3 without the overall row and to 2 with it, while
  // grid row 0 maps to 0 either way.
  const struct {
    int rows;
    int32_t overall;
    int32_t row0;
    int32_t row3;
  } cases[] = {{0, 0, 0, 3}, {1, 0, 0, 3}, {2, 1, 0, 2}, {5, 1, 0, 2}};
  for (const auto& c : cases) {
    Overall o(&holder, &main);
    for (int i = 0; i < c.rows; ++i) o.AddABlankEntryWithMainWord(u"w");
    EXPECT_EQ(o.OverallCount(8), c.overall) << c.rows;
    EXPECT_EQ(o.Converted_Freq_Overall(0, 8), c.row0) << c.rows;
    EXPECT_EQ(o.Converted_Freq_Overall(3, 8), c.row3) << c.rows;
  }
}

TEST_F(WorkBaseTest, DoASortRecordsTheColumnStateAndTheWholeListFlag) {
  Eldest l(&holder);
  for (auto w : {u"b", u"C", u"a"}) l.AddWord(w, 1);
  // Sorting column 1 over rows 0..2 ascending puts "C" after "b" here. It marks the whole list
  // ascending and gives column 1 state 1; a column no level sorts on shows -1.
  l.DoASort(1, 0, 2);
  EXPECT_EQ(l.Words(), (Words{u"a", u"b", u"C"}));
  EXPECT_TRUE(l.WholeListSortedAscending);
  EXPECT_EQ(l.GetColumnSortState(1), 1);
  EXPECT_EQ(l.GetColumnSortState(4), -1);
  l.SetSortAscending(0, false);
  // With level 0 descending, the same call reverses the order and column 1's state becomes 0.
  l.DoASort(1, 0, 2);
  EXPECT_EQ(l.Words(), (Words{u"C", u"b", u"a"}));
  EXPECT_FALSE(l.WholeListSortedAscending);
  EXPECT_EQ(l.GetColumnSortState(1), 0);
  l.DoASort(4, 0, 1);  // a column no level sorts on
  EXPECT_EQ(l.GetColumnSortState(4), -1);
  // SortColumn keeps the column asked for even when no level uses it.
  EXPECT_EQ(l.SortColumn, 4);
}

// ---- lemma, match and stop passes ----

void Fill(Eldest& l, const std::vector<std::pair<std::u16string, int32_t>>& rows) {
  for (const auto& [w, f] : rows) l.AddWord(w, f);
}

TEST_F(WorkBaseTest, LemmaPassJoinsVariantsAndAddsMissingHeadwords) {
  TLemMatchStopRelHolder lists;
  lists.LoadFromText(rt::lmsrLemma,
                     u"// verbs\n"
                     u"GO -> GOES, GOING, WENT, GO\n"
                     u"BE -> IS, ARE, WAS\n"
                     u"RUN -> RUNS\n"
                     u"TAKE -> TAKES, TOOK\n");
  // The holder's own stage is "after", so only a pass asked for at that stage, or on request,
  // acts.
  lists.SetLemmaStage(waoAfter);
  Eldest l(&holder);
  Fill(l, {{u"WENT", 3},
           {u"GO", 10},
           {u"is", 5},
           {u"GOES", 4},
           {u"GOING", 2},
           {u"BE", 7},
           {u"ARE", 1},
           {u"TOOK", 2},
           {u"TAKES", 1},
           {u"CAT", 9}});
  // Runs at the holder's stage without case sensitivity, so the lowercase "is" joins under BE.
  l.CheckLemmas(lists, waoAfter, false, false);
  const struct {
    std::u16string head;
    Words joined;
  } expected[] = {
      {u"GO", {u"GOES", u"GOING", u"WENT"}},
      {u"BE", {u"is", u"ARE"}},
      {u"TAKE", {u"TAKES", u"TOOK"}},
      {u"CAT", {}},
      {u"RUN", {}},
  };
  // GO lists itself among its variants but is not joined to itself. Only headwords with a variant
  // present are added: TAKE gets a new row for TAKES and TOOK, while RUN gets none because RUNS is
  // absent.
  for (const auto& e : expected) EXPECT_EQ(l.JoinedUnder(e.head), e.joined) << platform::ToUtf8(e.head);
  // Seven rows are joined: three under GO, two under BE and two under TAKE.
  EXPECT_EQ(l.LemmatisedCount, 7);
  // The visible words come out alphabetical. The joined rows stay in the list, hidden, so 10 rows
  // plus TAKE make 11.
  EXPECT_EQ(l.VisibleWords(), (Words{u"BE", u"CAT", u"GO", u"TAKE"}));
  EXPECT_EQ(l.EntryCount(), 11);  // one new headword row

  // Case-sensitive: "is" is not "IS".
  Eldest cs(&holder);
  Fill(cs, {{u"BE", 7}, {u"is", 5}, {u"ARE", 1}});
  // waoOnRequest runs whatever stage the holder has. Here it runs case-sensitively, so "is" stays
  // apart from IS.
  cs.CheckLemmas(lists, waoOnRequest, true, false);
  EXPECT_EQ(cs.JoinedUnder(u"BE"), (Words{u"ARE"}));
}

TEST_F(WorkBaseTest, LemmaPassAtAnotherStageLeavesTheListUntouched) {
  TLemMatchStopRelHolder lists;
  lists.LoadFromText(rt::lmsrLemma, u"GO -> WENT\n");
  lists.SetLemmaStage(waoAfter);
  Eldest l(&holder);
  Fill(l, {{u"WENT", 3}, {u"GO", 10}});
  // waoWhile differs from the holder's waoAfter, so nothing changes; the waoOnRequest call that
  // follows does act.
  l.CheckLemmas(lists, waoWhile, false, false);
  EXPECT_EQ(l.Words(), (Words{u"WENT", u"GO"}));
  EXPECT_EQ(l.JoinedUnder(u"GO"), Words{});
  l.CheckLemmas(lists, waoOnRequest, false, false);
  EXPECT_EQ(l.JoinedUnder(u"GO"), (Words{u"WENT"}));
}

TEST_F(WorkBaseTest, AHeadwordListedAsItsOwnVariantIsNotJoinedToItself) {
  TLemMatchStopRelHolder lists;
  // A lowercase headword lists itself among its variants. Matching ignores case, so the GO row is
  // the head and stays unjoined.
  lists.LoadFromText(rt::lmsrLemma, u"go -> GO, Goes\n");
  Eldest l(&holder);
  Fill(l, {{u"GO", 10}, {u"GOES", 4}});
  l.CheckLemmas(lists, waoOnRequest, false, false);
  EXPECT_EQ(l.JoinedUnder(u"GO"), (Words{u"GOES"}));
  EXPECT_FALSE(l.Row(0)->IsJoinedToAnother());
  // Only GOES counts as lemmatised.
  EXPECT_EQ(l.LemmatisedCount, 1);
  // Saved and read back, the list is whole.
  const auto bytes = Saved(l);
  Eldest back(&holder);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  EXPECT_EQ(back.Words(), (Words{u"GO"}));
  EXPECT_EQ(back.JoinedUnder(u"GO"), (Words{u"GOES"}));
}

// A row's word, its matched and deleted marks, and its category (where the copy action puts the
// set-column text), compared field by field.
struct RowState {
  std::u16string word;
  bool matched;
  bool deleted;
  std::u16string category;
  bool operator==(const RowState&) const = default;
};
std::vector<RowState> States(const Eldest& l) {
  std::vector<RowState> out;
  for (int32_t i = 0; i < l.EntryCount(); ++i)
    out.push_back({l.Row(i)->word, l.Row(i)->GetMatched(), l.Row(i)->GetDeleted(), l.Row(i)->GetCategory()});
  return out;
}

TEST_F(WorkBaseTest, MatchPassByListAppliesEachAction) {
  TLemMatchStopRelHolder lists;
  // GO* matches by beginning, CAT matches exactly, and ZEBRA matches nothing in the list.
  lists.LoadFromText(rt::lmsrMatch, u"GO*\nCAT\nZEBRA\n");
  TMatchListSettingsRec settings{};
  settings.mode = 0;
  const struct {
    int32_t tag;
    int32_t result;
    std::vector<RowState> rows;  // in alphabetical order
  } cases[] = {
      {0, 3, {{u"CAT", 1, 0, u""}, {u"DOG", 0, 0, u""}, {u"GO", 1, 0, u""}, {u"GONE", 1, 0, u""}}},
      {1, 3, {{u"CAT", 0, 1, u""}, {u"DOG", 0, 0, u""}, {u"GO", 0, 1, u""}, {u"GONE", 0, 1, u""}}},
      {2, 3, {{u"CAT", 0, 0, u""}, {u"DOG", 0, 1, u""}, {u"GO", 0, 0, u""}, {u"GONE", 0, 0, u""}}},
      {3, 3, {{u"CAT", 0, 0, u"CAT"}, {u"DOG", 0, 0, u""}, {u"GO", 0, 0, u"GO"}, {u"GONE", 0, 0, u"GONE"}}},
      {4, 0, {{u"CAT", 0, 0, u""}, {u"DOG", 0, 0, u""}, {u"GO", 0, 0, u""}, {u"GONE", 0, 0, u""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Eldest l(&holder);
    Fill(l, {{u"GONE", 1}, {u"DOG", 2}, {u"GO", 3}, {u"CAT", 4}});
    // For unmatch all, the rows are matched first so there are marks to clear; the pass then
    // reports 0 rows acted on.
    if (c.tag == 4) l.MatchARange({0, 1, 2, 3});
    EXPECT_EQ(l.CheckMatches(lists, false, c.tag, settings, 0), c.result);
    EXPECT_EQ(States(l), c.rows);
    // The action taken is kept in fmatch_settings.
    EXPECT_EQ(l.fmatch_settings.action, c.tag);
    if (c.tag != 4) {
      // After the pass's sort, items_matched lists rows in the order the list words find them: GO*
      // finds GO (2) and GONE (3), then CAT finds 0.
      EXPECT_EQ(l.items_matched.items(), (std::vector<int32_t>{2, 3, 0}));
      // Every action except unmatch all leaves undo kind 2.
      EXPECT_EQ(l.UndoKind(), 2);
    }
  }
}

TEST_F(WorkBaseTest, KeepOnlyWithNoMatchingWordLeavesEveryRowDeleted) {
  TLemMatchStopRelHolder lists;
  lists.LoadFromText(rt::lmsrMatch, u"ZEBRA\n");
  TMatchListSettingsRec settings{};
  Eldest l(&holder);
  Fill(l, {{u"B", 1}, {u"A", 2}});
  // Keep only deletes every row that no list word finds. With no hit, every row ends up deleted
  // and 0 rows are counted as acted on.
  EXPECT_EQ(l.CheckMatches(lists, false, 2, settings, 0), 0);
  EXPECT_TRUE(l.Row(0)->GetDeleted());
  EXPECT_TRUE(l.Row(1)->GetDeleted());
}

TEST_F(WorkBaseTest, MatchPassByPatternUsesTheSearchWordRules) {
  TLemMatchStopRelHolder lists;
  TMatchListSettingsRec settings{};
  settings.mode = 1;
  const std::u16string pattern = u"go*";
  // The pattern is copied without a terminator; the zeroed rest of the record ends it.
  std::copy(pattern.begin(), pattern.end(), settings.pattern);
  const struct {
    int32_t tag;
    int32_t result;
    std::vector<RowState> rows;
  } cases[] = {
      {0, 2, {{u"DOG", 0, 0, u""}, {u"GO", 1, 0, u""}, {u"GONE", 1, 0, u""}}},
      {1, 2, {{u"DOG", 0, 0, u""}, {u"GO", 0, 1, u""}, {u"GONE", 0, 1, u""}}},
      {2, 2, {{u"DOG", 0, 1, u""}, {u"GO", 0, 0, u""}, {u"GONE", 0, 0, u""}}},
      {3, 2, {{u"DOG", 0, 0, u""}, {u"GO", 0, 0, u"GO"}, {u"GONE", 0, 0, u"GONE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Eldest l(&holder);
    Fill(l, {{u"GONE", 1}, {u"DOG", 2}, {u"GO", 3}});
    EXPECT_EQ(l.CheckMatches(lists, false, c.tag, settings, 0), c.result);
    EXPECT_EQ(States(l), c.rows);
  }
  settings.mode = 2;  // no such mode
  Eldest l(&holder);
  Fill(l, {{u"GO", 3}});
  // An unknown mode acts on no row and returns 0.
  EXPECT_EQ(l.CheckMatches(lists, false, 0, settings, 0), 0);
}

TEST_F(WorkBaseTest, StopPassRemovesWordsAndCountsTypesTokensAndLengths) {
  TLemMatchStopRelHolder lists;
  lists.LoadFromText(rt::lmsrStop, u"; stop words\nTHE\n*ING\n#\nUN*\n#TH\nTHE*\n");
  Eldest l(&holder);
  Fill(l, {{u"THE", 10},
           {u"GOING", 3},
           {u"RUNNING", 0},
           {u"1,000", 2},
           {u"5TH", 1},
           {u"UNDO", 4},
           {u"UNDER", 2},
           {u"BATHE", 1},
           {u"RUN", 6},
           {u"THEN", 5},
           {u"A1", 1}});
  // # removes words that start with a digit (1,000), #TH removes 5TH, *ING and UN* match by ending
  // and beginning, and THE* also takes THEN.
  l.CheckStops(lists, false);
  // Kept: BATHE (no rule), RUN, A1 (a number not at the start).
  EXPECT_EQ(l.Words(), (Words{u"A1", u"BATHE", u"RUN"}));
  // THE, GOING, RUNNING, 1,000, 5TH, UNDO, UNDER, THEN; THE is counted once
  // though "THE" and "THE*" both find it; RUNNING's frequency 0 counts 1.
  EXPECT_EQ(l.StopListTypes, 8);
  // Tokens sum the removed words' frequencies, with RUNNING's 0 counted as 1: 10+3+1+2+1+4+2+5 =
  // 28.
  EXPECT_EQ(l.StopListTokens, 10 + 3 + 1 + 2 + 1 + 4 + 2 + 5);
  std::map<int, int> lengths;
  for (int i = 0; i <= 50; ++i)
    if (l.StopListWordLengths[i]) lengths[i] = l.StopListWordLengths[i];
  // Lengths by character: THE and 5TH are 3, UNDO and THEN 4, GOING, 1,000 and UNDER 5, RUNNING 7,
  // which is eight types in all.
  EXPECT_EQ(lengths, (std::map<int, int>{{3, 2}, {4, 2}, {5, 3}, {7, 1}}));
}

TEST_F(WorkBaseTest, StopWordsCaseAndAffixes) {
  const struct {
    bool case_sensitive;
    bool affixes;
    std::u16string stop;
    Words rows;
    Words kept;
  } cases[] = {
      {false, false, u"the", {u"THE", u"cat"}, {u"cat"}},
      {true, false, u"the", {u"THE", u"the", u"cat"}, {u"THE", u"cat"}},
      {false, true, u"<b>the</b>", {u"<b>the</b>", u"the", u"cat"}, {u"the", u"cat"}},
      // Without affixes the tags belong to the word looked up, which no row has.
      {false, false, u"<b>the</b>", {u"<b>the</b>", u"cat"}, {u"<b>the</b>", u"cat"}},
  };
  // A row whose word is "the" with tags as prefix and suffix.
  class TaggedRow : public WordRow {
   public:
    using WordRow::WordRow;
    // Splits the stored word with PalavraFromString on each call, so the passes see "the" as the
    // main word of "<b>the</b>" and the tags as its prefix and suffix.
    std::u16string MainWordOnly() const override {
      std::u16string p, w, s;
      rt::PalavraFromString(word, p, w, s);
      return w;
    }
    std::u16string MainWordPrefix() const override {
      std::u16string p, w, s;
      rt::PalavraFromString(word, p, w, s);
      return p;
    }
    std::u16string MainWordSuffix() const override {
      std::u16string p, w, s;
      rt::PalavraFromString(word, p, w, s);
      return s;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.stop));
    TLemMatchStopRelHolder lists;
    lists.LoadFromText(rt::lmsrStop, c.stop);
    // Affix checking is switched on or off for the stop list only.
    lists.SetCheckAffixes(rt::lmsrStop, c.affixes);
    Eldest l(&holder);
    for (const auto& w : c.rows) {
      auto r = std::make_unique<TaggedRow>(&l, &holder);
      r->word = w;
      l.Add(std::move(r));
    }
    l.CheckStops(lists, c.case_sensitive);
    Words kept;
    for (int32_t i = 0; i < l.EntryCount(); ++i) kept.push_back(l.Row(i)->word);
    // Both sides are sorted, because the pass may reorder the rows it keeps.
    std::sort(kept.begin(), kept.end());
    Words want = c.kept;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kept, want);
  }
}

}  // namespace
}  // namespace cv
