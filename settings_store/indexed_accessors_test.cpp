// Indexed accessors, table-driven: every index in range writes only its own
// entry (at the layout's offset) and reads back; every index outside the
// range (the first ones past each end) changes no byte and reads as stated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/keelbox_test_fixture.h"

namespace {

using keelbox_test::KeelboxTest;

// One row of the indexed-scalar table. Valid indices run from first to last inclusive, and index
// i's entry starts at base + stride * (i - first). When compares is true, set returns false for a
// value already stored, so writing the same value twice gives true and then false.
struct IndexedCase {
  const char* name;
  int first, last;  // valid index range
  // stride is the step between neighbouring indices and width is how many bytes one write may
  // touch. stride is larger than width when each entry is one byte of a bigger record, as with the
  // match-list basis.
  size_t base, stride, width;
  // Returns whether the store accepted the write; the test requires false for every index outside
  // first..last.
  std::function<bool(int, int64_t)> set;
  std::function<int64_t(int)> get;
  int64_t get_outside;  // what the getter gives outside the range
  // False for rows whose set result stays true when the same value is written again.
  bool compares = true;
};

template <class T>
int64_t Distinct() {
  return sizeof(T) == 1 ? 0x5A : sizeof(T) == 2 ? 0x1234 : 0x12345678;
}

// Builds a row for a setter S(index, value) and a getter G(index) over element type T. #S names
// the row after the setter, stride and width are both sizeof(T) so entries sit back to back, and
// the value is narrowed to T before the call. For example, the int32_t row with base 12980 expects
// index 3 at 12980 + 4 * 3 = 12992.
#define IDX(G, S, T, first, last, base, outside)                                                            \
  IndexedCase {                                                                                             \
#S, first, last, base, sizeof(T), sizeof(T),                                                            \
        [](int i, int64_t v) { return S(i, static_cast<T>(v)); }, [](int i) { return int64_t(G(i)); },      \
                                                                                                    outside \
  }

// Builds a fresh vector on each call, so both tests that walk it get their own function objects.
std::vector<IndexedCase> Cases() {
  // The macro rows come first. The rows written out by hand cover setters that take the value
  // before the index, return nothing, write one byte of a larger record, or walk one axis of the
  // 11 by 21 column table. In that table, kind k at column 20 is at 54192 + 21k and column c of
  // kind 3 is at 54235 + c.
  std::vector<IndexedCase> cases = {
      IDX(GetOutputResultsCase, SetOutputResultsCase, uint8_t, 0, 2, 12780, 0),
      IDX(GetRemoveDuplicatesAutomatically, SetRemoveDuplicatesAutomatically, uint8_t, 0, 2, 12796, 0),
      IDX(GetWizardStartsAutomatically, SetWizardStartsAutomatically, uint8_t, 0, 2, 12792, 0),
      IDX(GetSettingsAlteredByTool, SetSettingsAlteredByTool, uint8_t, 0, 4, 12808, 0),
      IDX(GetRelationMatchAction, SetRelationMatchAction, uint8_t, 0, 3, 3848, 0),
      IDX(GetLemmaListSettings, SetLemmaListSettings, uint16_t, 0, 3, 4276, 0),
      IDX(GetStopListSettings, SetStopListSettings, int32_t, 0, 3, 4284, 0),
      IDX(GetKeypressMode, SetKeyPressMode, uint8_t, 0, 17, 12960, 0),
      IDX(GetToolsOpen, SetToolsOpen, int32_t, 0, 17, 12980, 0),
      IDX(GetActiveMainToolWindow, SetActiveMainToolWindow, uint32_t, 0, 17, 12816, 0),
      IDX(GetActiveChildToolWindow, SetActiveChildToolWindow, uint32_t, 0, 17, 12888, 0),
      IndexedCase{"SetFastMinimalProcessing", 0, 3, 12800, 1, 1,
                  [](int i, int64_t v) { return SetFastMinimalProcessing(static_cast<uint8_t>(v), i); },
                  [](int i) { return int64_t(GetFastMinimalProcessing(i)); }, 0},
      IndexedCase{"SetUseUserFilter", 0, 3, 12788, 1, 1,
                  [](int i, int64_t v) { return SetUseUserFilter(static_cast<uint8_t>(v), i); },
                  [](int i) { return int64_t(GetUseUserFilter(i)); }, 0, false},
      IndexedCase{"SetNewChoiceOfTextFiles", 0, 3, 12784, 1, 1,
                  [](int i, int64_t v) {
                    // The lambda reads the value back to decide success, and that read also
                    // succeeds for an unchanged value, so this row sets compares to false.
                    SetNewChoiceOfTextFiles(i, static_cast<uint8_t>(v));
                    return GetNewChoiceOfTextFiles(i) == static_cast<uint8_t>(v);  // no result of its own
                  },
                  [](int i) { return int64_t(GetNewChoiceOfTextFiles(i)); }, 0, false},
      IndexedCase{"SetMatchListBasis", 0, 3, 3852, 106, 1,
                  [](int i, int64_t v) { return SetMatchListBasis(i, static_cast<uint8_t>(v)); },
                  [](int i) {
                    // The basis is byte 0 of the 106-byte record, so the getter copies tool i's
                    // whole record and takes that byte. Tool 2's basis is expected at 3852 + 2 *
                    // 106 = 4064.
                    TMatchListSettings rec{};
                    GetMatchListSettings(i, &rec);
                    return int64_t(rec.basis);
                  },
                  0},
      // Heading types map 0 -> 86086, 1 -> 86082, 2 -> 86084: checked below.
      IndexedCase{"SetDefaultColumnVisible(k, 20)", 0, 10, 54172 + 20, 21, 1,
                  [](int k, int64_t v) { return SetDefaultColumnVisible(k, 20, static_cast<uint8_t>(v)); },
                  [](int k) { return int64_t(GetDefaultColumnVisible(k, 20)); }, 1},
      IndexedCase{"SetDefaultColumnVisible(3, c)", 0, 20, 54172 + 63, 1, 1,
                  [](int c, int64_t v) { return SetDefaultColumnVisible(3, c, static_cast<uint8_t>(v)); },
                  [](int c) { return int64_t(GetDefaultColumnVisible(3, c)); }, 1},
  };
  return cases;
}

using IndexedAccessors = KeelboxTest;

// In range, each write must land inside its own entry, read back, and be refused when repeated if
// the row compares. Past the end, the setter must fail, no byte of the block may change, and the
// getter must give get_outside.
TEST_F(IndexedAccessors, InRangeWritesItsEntryAndOutOfRangeWritesNothing) {
  for (const IndexedCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Zeroed for each row, so bytes written by earlier rows cannot hide or fake a change.
    std::memset(Raw(), 0, keelbox::kBlockSize);
    // Each value has a nonzero lowest byte (0x5A, 0x1234 or 0x12345678 by width), so writing it
    // into a zeroed entry always changes at least one byte.
    const int64_t v = c.width == 1 ? 0x5A : c.width == 2 ? 0x1234 : 0x12345678;
    for (int i = c.first; i <= c.last; ++i) {
      SCOPED_TRACE(i);
      // For the main-window row (stride 4), index 5 gives 12816 + 20 = 12836, and the write may
      // touch only 12836..12839.
      const size_t at = c.base + c.stride * (i - c.first);
      const auto before = Snapshot();
      EXPECT_TRUE(c.set(i, v));
      const auto changed = ChangedBytes(before, Snapshot());
      // Stops this row here so that front() and back() are never taken from an empty vector.
      ASSERT_FALSE(changed.empty());
      // Together with the next check, this requires the first and last changed bytes to lie in
      // [at, at + width), so a write that spills into a neighbour fails.
      EXPECT_GE(changed.front(), at);
      EXPECT_LT(changed.back(), at + c.width);
      EXPECT_EQ(c.get(i), v);
      // Comparing setters report an unchanged value as false; the others report true again.
      EXPECT_EQ(c.set(i, v), !c.compares);
    }
    // Indices past each end (a byte index cannot go below 0).
    for (int i : {c.last + 1, c.last + 2, 200, 255}) {
      SCOPED_TRACE(i);
      const auto before = Snapshot();
      // v + 1 differs from what the in-range loop stored, so a write that strayed into a
      // neighbouring entry would show up as a change.
      EXPECT_FALSE(c.set(i, v + 1));
      EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
      // The getter's value for an index it rejects, for example 1 for the column-visibility rows.
      EXPECT_EQ(c.get(i), c.get_outside);
    }
  }
}

// Column -1 is refused without touching the block and reads 0, while kind 11 (one past the 11
// kinds) reads 1.
TEST_F(IndexedAccessors, NegativeColumnsAndBaseHeadingWidths) {
  const auto before = Snapshot();
  EXPECT_FALSE(SetDefaultColumnVisible(0, -1, 1));
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
  EXPECT_EQ(GetDefaultColumnVisible(0, -1), 0);
  EXPECT_EQ(GetDefaultColumnVisible(11, 0), 1);

  // The fields are declared in the order 1, 2, 0, so type 0 is the last of the three slots.
  const size_t offsets[] = {86086, 86082, 86084};
  for (uint8_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(int(type));
    std::memset(Raw(), 0, keelbox::kBlockSize);
    const auto snapshot = Snapshot();
    // 0x0102 + type has two nonzero bytes, so both bytes of the zeroed slot change. Type 1 writes
    // 0x0103 into 86082 and 86083.
    EXPECT_TRUE(SetBaseHeadingsWidth(type, 0x0102 + type));
    EXPECT_EQ(ChangedBytes(snapshot, Snapshot()), (std::vector<size_t>{offsets[type], offsets[type] + 1}));
    EXPECT_EQ(GetBaseHeadingsWidth(type), 0x0102 + type);
    // Writing the width already stored reports false.
    EXPECT_FALSE(SetBaseHeadingsWidth(type, 0x0102 + type));
  }
  const auto snapshot = Snapshot();
  EXPECT_FALSE(SetBaseHeadingsWidth(3, 9));
  EXPECT_TRUE(ChangedBytes(snapshot, Snapshot()).empty());
  // An out-of-range type reads as 2. The patterned-block test repeats this check.
  EXPECT_EQ(GetBaseHeadingsWidth(3), 2);
}

// size is the distance between neighbouring records. For the loaded-record row it is the 32-byte
// span of one tool's four kinds, of which only one 8-byte record is written.
struct RecordIndexCase {
  const char* name;
  int first, last;
  size_t base, size;
  std::function<bool(int, const void*)> set;
  std::function<void(int, void*)> get;
};

// Each record table must accept whole records only at its valid indices, keep every write inside
// the record's slot, and leave both the block and the caller's buffer alone for a rejected index.
TEST_F(IndexedAccessors, IndexedRecordsStayInsideTheirTables) {
  const RecordIndexCase cases[] = {
      {"MatchListSettings", 0, 3, 3852, 106,
       [](int i, const void* p) {
         return SetMatchListSettings(i, static_cast<const TMatchListSettings*>(p));
       },
       [](int i, void* p) { GetMatchListSettings(i, static_cast<TMatchListSettings*>(p)); }},
      {"TextSelectWithinContext", 1, 28, 64200, 360,
       [](int i, const void* p) {
         return SetTextSelectWithinContext(i, static_cast<const TTextSelectContext*>(p));
       },
       [](int i, void* p) { GetTextSelectWithinContext(i, static_cast<TTextSelectContext*>(p)); }},
      {"TextSelectBetweenContext", 1, 15, 58800, 360,
       [](int i, const void* p) {
         return SetTextSelectBetweenContext(i, static_cast<const TTextSelectContext*>(p));
       },
       [](int i, void* p) { GetTextSelectBetweenContext(i, static_cast<TTextSelectContext*>(p)); }},
      {"LemmaMatchStopRelLoaded(t, 2)", 0, 3, 12652 + 16, 32,
       [](int t, const void* p) {
         // Kind 2 of tool t is at 12652 + 32t + 16, because each tool holds four 8-byte records;
         // tool 1's is at 12700.
         return SetLemmaMatchStopRelLoaded(t, 2, static_cast<const TListLoadedRec*>(p));
       },
       [](int t, void* p) { GetLemmaMatchStopRelLoaded(t, 2, static_cast<TListLoadedRec*>(p)); }},
  };
  for (const RecordIndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(Raw(), 0, keelbox::kBlockSize);
    const size_t size = c.size == 32 ? 8 : c.size;  // loaded records: 8 bytes every 32
    // Every byte is 0xA5, so every byte of a zeroed slot changes, and the read-back comparison
    // covers the whole record.
    std::vector<uint8_t> rec(size, 0xA5);
    for (int i = c.first; i <= c.last; ++i) {
      // For the within table, index 1 is at 64200 and index 28 at 64200 + 27 * 360 = 73920,
      // because the block stores index i at [i - 1].
      const size_t at = c.base + c.size * (i - c.first);
      const auto before = Snapshot();
      EXPECT_TRUE(c.set(i, rec.data())) << i;
      const auto changed = ChangedBytes(before, Snapshot());
      ASSERT_FALSE(changed.empty());
      EXPECT_GE(changed.front(), at);
      EXPECT_LT(changed.back(), at + size);
      std::vector<uint8_t> back(size, 0);
      c.get(i, back.data());
      EXPECT_EQ(back, rec);
      // A second identical write changes nothing and is reported as false.
      EXPECT_FALSE(c.set(i, rec.data()));
    }
    for (int i : {c.first - 1, c.last + 1, 255}) {
      // Tables that start at 0 skip index -1; tables that start at 1 probe index 0.
      if (i < 0 && c.first == 0) continue;
      const auto before = Snapshot();
      std::vector<uint8_t> other(size, 0x11);
      EXPECT_FALSE(c.set(i, other.data())) << i;
      EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty()) << i;
      // Pre-filled with 0x77, so a getter that wrote anything for a rejected index would show it.
      std::vector<uint8_t> untouched(size, 0x77);
      c.get(i, untouched.data());
      EXPECT_EQ(untouched, std::vector<uint8_t>(size, 0x77)) << i;
    }
  }
  // The kind index of the loaded records is checked too.
  const auto before = Snapshot();
  // Kind 4 and tool 4 are each one past the four kinds and four tools.
  const TListLoadedRec rec{1, 2};
  EXPECT_FALSE(SetLemmaMatchStopRelLoaded(0, 4, &rec));
  EXPECT_FALSE(SetLemmaMatchStopRelFilename(0, 4, u"x"));
  EXPECT_FALSE(SetLemmaMatchStopRelFilename(4, 0, u"x"));
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
  // Reading a file name with a rejected kind gives a null pointer rather than text.
  EXPECT_EQ(GetLemmaMatchStopRelFilename(0, 4), nullptr);
}

// The first index past each table, read from a block whose every byte holds a
// pattern: a getter that reads one entry too far would give the pattern (the
// next field) rather than its value for outside, which zeros could hide.
TEST_F(IndexedAccessors, OnePastTheTableReadsNothingFromAPatternedBlock) {
  for (const IndexedCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // 0xC3 in every byte means a valid entry reads as something other than zero.
    std::memset(Raw(), 0xC3, keelbox::kBlockSize);
    EXPECT_NE(c.get(c.last), c.get_outside);  // the pattern shows inside the table
    EXPECT_EQ(c.get(c.last + 1), c.get_outside);
    // Only tables whose range starts above 0 have an index just below it to probe.
    if (c.first > 0) {
      EXPECT_EQ(c.get(c.first - 1), c.get_outside);
    }
  }
  std::memset(Raw(), 0xC3, keelbox::kBlockSize);
  // Both bytes of the slot at 86084 hold the pattern, so the full 16-bit value is 0xC3C3.
  EXPECT_EQ(GetBaseHeadingsWidth(2), 0xC3C3);
  // A rejected type still reads 2 even with the pattern all around it.
  EXPECT_EQ(GetBaseHeadingsWidth(3), 2);
  EXPECT_EQ(GetDefaultColumnVisible(11, 0), 1);
  EXPECT_EQ(GetDefaultColumnVisible(0, -1), 0);
  // Pre-filled with 7s, so a getter that copied anything for tool 4 or kind 4 would change them.
  TListLoadedRec rec{7, 7};
  GetLemmaMatchStopRelLoaded(4, 0, &rec);
  GetLemmaMatchStopRelLoaded(0, 4, &rec);
  EXPECT_EQ(rec.value1, 7);
  EXPECT_EQ(rec.value2, 7);
  EXPECT_EQ(GetLemmaMatchStopRelFilename(0, 4), nullptr);
  EXPECT_EQ(GetLemmaMatchStopRelFilename(4, 0), nullptr);
}

}  // namespace
