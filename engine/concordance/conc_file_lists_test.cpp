/*
 * Checks the concordance file lists: sorting, lookups by position or original number, filename
 * search and replace, existence checks and the stream format of TConcordFilenamelist, then the
 * byte forms and error handling of TUnusedFileList, TConcordJumpToList's sorted saving and
 * TConcEntryMergeRecList lookup. Each fixture test starts from an empty list bound to the
 * fixture's holder. Fill loads it and allocates the order table before anything sorts or reads by
 * position. Expected bytes are built with memcpy of host values and compared with what the lists
 * write.
 */
#include "engine/concordance/conc_file_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "tests/support/scoped_log.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"
#include "tests/support/throwing_stream.h"

namespace cv {
namespace {

// Registers the settings block during static initialization, before any test runs; the value is
// kept only so that the call happens.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// One text to load: its path, word count, date as a Julian day number and its zero-based original
// file number.
struct Text {
  std::u16string name;
  int32_t words;
  double date;
  int32_t original;
};

class FileListTest : public ::testing::Test {
 protected:
  // Creates one entry per text with a file size of 1000 plus its words and hits of a tenth of its
  // words (integer division, so 30 words give 3 hits), adds them in the given order, then
  // allocates the order table once all entries are in.
  void Fill(const std::vector<Text>& texts) {
    for (const Text& t : texts) {
      auto e = TConcordFilenameEntry::Create(&list, 1000 + t.words, t.name, t.date, 3, 2, t.original);
      e->fData.base.words_in_source_file = t.words;
      e->fData.other_data.hits_this_file = t.words / 10;
      list.Add(std::move(e));
    }
    list.EnsureOrderTableAllocated();
  }
  // With false, FullFilename reads by row position, so this is the list in its current sorted
  // order.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> v;
    for (int32_t i = 0; i < list.EntryCount(); ++i) v.push_back(list.FullFilename(i, false));
    return v;
  }
  // Every list built in a test is constructed with a pointer to this one holder.
  rt::TCVBaseHolder holder;
  TConcordFilenamelist list{&holder};
};

TEST_F(FileListTest, SortedListIsFoundByOriginalNumber) {
  // c, a, b get original numbers 0, 1, 2; by name the order is a, b, c, by words a (10) then b and
  // c (30 each), and by date b, c, a, so each column gives its own order.
  Fill({{u"/t/c.txt", 30, 2460000.5, 0}, {u"/t/a.txt", 10, 2460002.5, 1}, {u"/t/b.txt", 30, 2459000.5, 2}});
  // col0 is the main sort column and col1 the tie-breaker, -1 for none.
  struct Case {
    int32_t col0, col1;
    std::vector<std::u16string> order;
  } cases[] = {
      {1, -1, {u"/t/a.txt", u"/t/b.txt", u"/t/c.txt"}},
      {2, 1, {u"/t/a.txt", u"/t/b.txt", u"/t/c.txt"}},   // 10, then the tie 30/30 by name
      {3, -1, {u"/t/b.txt", u"/t/c.txt", u"/t/a.txt"}},  // by date
  };
  for (const Case& c : cases) {
    // Each case sets its columns and then sorts the whole range, rows 0 to EntryCount() - 1.
    list.Set3Sorts(c.col0, c.col1, -1);
    list.DoASort(c.col0, 0, list.EntryCount() - 1);
    EXPECT_EQ(Names(), c.order) << c.col0;
    // Whatever the order, original numbers name the same texts.
    EXPECT_EQ(list.FullFilename(0, true), u"/t/c.txt");
    EXPECT_EQ(list.FullFilename(1, true), u"/t/a.txt");
    EXPECT_EQ(list.FullFilename(2, true), u"/t/b.txt");
    // These look up by original number too: number 1 is a.txt with 10 words, and number 2 is b.txt
    // dated 2459000.5, while the rows at positions 1 and 2 change with each case.
    EXPECT_EQ(list.TimelineWordCount(1), 10);
    EXPECT_EQ(list.TextualDateAndTime(2), 2459000.5);
  }
  // Descending on a second press of the same column.
  list.Set1Sort(0, 1, 0);
  list.Set1Sort(0, 1, 1);
  // The two Set1Sort calls differ only in their last argument; sorting all three rows by name
  // afterwards gives c, b, a.
  list.DoASort(1, 0, 2);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"/t/c.txt", u"/t/b.txt", u"/t/a.txt"}));
  // Lookup ignores case; with false the answer is the row position in the current order (a.txt is
  // last), with true its original number, and an unknown path gives -1.
  EXPECT_EQ(list.IndexOfAFilename(u"/T/A.TXT", false), 2);
  EXPECT_EQ(list.IndexOfAFilename(u"/t/a.txt", true), 1);  // original number 1
  EXPECT_EQ(list.IndexOfAFilename(u"/t/none", false), -1);
  // Indexes without a row read as empty and are ignored by the setters.
  EXPECT_EQ(list.FullFilename(3, true), u"");
  EXPECT_EQ(list.FileStatus(7, false), 0);
  EXPECT_EQ(list.FileRecord(-1, false).other_data.file_size, 0);
  // Only the row with original number 1 receives the 77 hits.
  list.SetHits(9, true, 5);
  list.SetHits(1, true, 77);
  EXPECT_EQ(list.FileRecord(1, true).other_data.hits_this_file, 77);
  list.SetStillInConcordance(2, true, true);
  EXPECT_TRUE(list.StillInConcordance(2, true));
  EXPECT_FALSE(list.StillInConcordance(0, true));
}

TEST_F(FileListTest, SearchAndReplaceInFoldersOrNames) {
  // One Windows-style path and two POSIX-style ones; only the first two contain data in any case.
  Fill({{u"C:\\Data\\texts\\a.txt", 1, 0, 0}, {u"/home/data/data.txt", 1, 0, 1}, {u"/x/y.txt", 1, 0, 2}});
  // With true only the folder parts are searched, ignoring case: Data and the folder data change,
  // but the name data.txt stays, and the result is 2 for the two paths changed.
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u"data", u"corpus", true), 2);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"C:\\corpus\\texts\\a.txt", u"/home/corpus/data.txt",
                                                  u"/x/y.txt"}));
  // With false only file names are searched, so texts, which appears only as a folder, gives 0,
  // while DATA matches the name data.txt whatever its case.
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u"texts", u"t", false), 0);
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u"DATA", u"d", false), 1);
  EXPECT_EQ(list.FullFilename(1, false), u"/home/corpus/d.txt");
  // Replacing a whole folder keeps its trailing delimiter.
  EXPECT_EQ(list.DoAFilenameSearchAndReplace(u"/x/", u"/z", true), 1);
  EXPECT_EQ(list.FullFilename(2, false), u"/z/y.txt");
}

TEST_F(FileListTest, FilesStillExistingProbesEachMissingFolderOnce) {
  // The temporary folder holds here.txt; gone.txt is named in it but never created.
  cv_test::TempFolder tmp("cfl");
  const std::string dir = tmp.path();
  std::ofstream(dir + "/here.txt") << "x";
  const std::u16string d = platform::FromUtf8(dir);
  Fill({{d + u"/here.txt", 1, 0, 0},
        {d + u"/gone.txt", 1, 0, 1},
        {u"/no/such/folder/a.txt", 1, 0, 2},
        {u"/no/such/folder/b.txt", 1, 0, 3},
        {u"//server/share/c.txt", 1, 0, 4}});
  // Only here.txt is present; both /no/such/folder paths are missing, the path beginning with //
  // stays fsNotChecked, and the count of present files is 1 with tbSomeFound.
  EXPECT_EQ(list.FilesStillExisting(false), 1);
  EXPECT_EQ(list.fTextFilesStillInPlace, tbSomeFound);
  const std::vector<uint8_t> want = {fsPresent, fsMissing, fsMissing, fsMissing, fsNotChecked};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(list.FileStatus(i, false), want[static_cast<size_t>(i)]) << i;

  // A list whose texts are all missing reports 0 present files and tbNoneFound, without an order
  // table having been allocated.
  TConcordFilenamelist none(&holder);
  for (int i = 0; i < 3; ++i)
    none.Add(TConcordFilenameEntry::Create(&none, 1, u"/no/such/folder/" + std::u16string(1, u'a' + i), 0, 1,
                                           0, i));
  EXPECT_EQ(none.FilesStillExisting(false), 0);
  EXPECT_EQ(none.fTextFilesStillInPlace, tbNoneFound);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(none.FileStatus(i, false), fsMissing);
}

// Bytes of one row as stored from list version 12 on.
std::vector<uint8_t> RowBytes(const Text& t, bool with_additional) {
  // Eight fixed bytes with byte 0 set to 1 and the word count at bytes 4 to 7, then a 4-byte
  // character count and the UTF-16 name with no terminator.
  std::vector<uint8_t> b(8, 0);
  b[0] = 1;
  std::memcpy(b.data() + 4, &t.words, 4);
  const int32_t n = static_cast<int32_t>(t.name.size());
  b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  b.insert(b.end(), reinterpret_cast<const uint8_t*>(t.name.data()),
           reinterpret_cast<const uint8_t*>(t.name.data()) + 2 * t.name.size());
  if (with_additional) {
    // The additional record is 112 bytes, zero except version 3 at 0, kind 2 at 8, the date at 16,
    // hits at 24, the 8-byte file size at 32 and the original number at 40; these match what Fill
    // passes to Create, so a saved list must reproduce them.
    std::vector<uint8_t> extra(112, 0);
    const int32_t version = 3;
    const int64_t size = 1000 + t.words;
    const int32_t hits = t.words / 10;
    std::memcpy(extra.data() + 0, &version, 4);
    extra[8] = 2;  // kind of file
    std::memcpy(extra.data() + 16, &t.date, 8);
    std::memcpy(extra.data() + 24, &hits, 4);
    std::memcpy(extra.data() + 32, &size, 8);
    std::memcpy(extra.data() + 40, &t.original, 4);
    b.insert(b.end(), extra.begin(), extra.end());
  }
  b.push_back(0);  // no private data
  b.push_back(0);  // no joined rows
  return b;
}

TEST_F(FileListTest, StreamBytesRoundTripAndOlderVersions) {
  // Stored order b then a, with original numbers 1 and 0, so position and original number disagree
  // for both rows.
  const std::vector<Text> texts = {{u"/t/b.txt", 30, 2460000.5, 1}, {u"/t/a.txt", 10, 2460002.5, 0}};
  Fill(texts);
  platform::MemoryStream s;
  ASSERT_TRUE(list.SaveToStream(s).ok());
  const std::vector<uint8_t> v = s.bytes();
  std::vector<uint8_t> rows;
  for (const Text& t : texts) {
    const auto r = RowBytes(t, true);
    rows.insert(rows.end(), r.begin(), r.end());
  }
  ASSERT_GE(v.size(), rows.size());
  // Whatever the header holds, the rows must be the last bytes of the stream; the version number
  // sits at bytes 4 to 7 of the header.
  const size_t head = v.size() - rows.size();
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(head), v.end()), rows);
  int32_t version = 0;
  std::memcpy(&version, v.data() + 4, 4);
  EXPECT_EQ(version, 22);

  TConcordFilenamelist back(&holder);
  platform::MemoryStream in(v);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  ASSERT_EQ(back.EntryCount(), 2);
  EXPECT_EQ(back.FullFilename(0, false), u"/t/b.txt");  // stored order kept
  EXPECT_TRUE(back.OriginalFilenumbersKnown);
  EXPECT_EQ(back.FullFilename(0, true), u"/t/a.txt");
  const TConcordFilenameEntryRecPlus r = back.FileRecord(0, false);
  EXPECT_EQ(r.base.words_in_source_file, 30);
  EXPECT_EQ(r.other_data.file_size, 1030);
  EXPECT_EQ(r.other_data.TextualDateAndTime, 2460000.5);
  EXPECT_EQ(r.base.filestatus, fsMissing);  // checked on reading: /t/b.txt is not there

  // Every cut from the end of the header up to one byte short of the full stream must fail to
  // read; at n == head the header is whole but no row follows.
  for (size_t n = head; n < v.size(); ++n) {
    TConcordFilenamelist cut(&holder);
    platform::MemoryStream t(std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(cut.ReadFromStream(t).ok()) << n;
  }

  // The same rows stored by list version 11: names without the additional record.
  std::vector<uint8_t> old(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(head));
  // Patching the version to 11 in a copy of the header makes the reader expect rows without the
  // additional record.
  const int32_t v11 = 11;
  std::memcpy(old.data() + 4, &v11, 4);
  for (const Text& t : texts) {
    const auto rb = RowBytes(t, false);
    old.insert(old.end(), rb.begin(), rb.end());
  }
  TConcordFilenamelist eleven(&holder);
  platform::MemoryStream in11(old);
  ASSERT_TRUE(eleven.ReadFromStream(in11).ok());
  ASSERT_EQ(eleven.EntryCount(), 2);
  EXPECT_FALSE(eleven.OriginalFilenumbersKnown);
  // Without the additional record its fields come back as zero and no original numbers are
  // claimed.
  const TConcordFilenameEntryRecPlus o = eleven.FileRecord(1, false);
  EXPECT_EQ(o.full_filename, u"/t/a.txt");
  EXPECT_EQ(o.base.words_in_source_file, 10);
  EXPECT_EQ(o.other_data.TextualDateAndTime, 0);
  EXPECT_EQ(o.other_data.file_size, 0);
  EXPECT_EQ(o.other_data.hits_this_file, 0);
  EXPECT_EQ(o.other_data.zero_based_filename_num, 0);
}

// A text's date outside the calendar (years -4000 to 9999) makes the list
// unreadable: a timeline over it would walk periods without end.
TEST_F(FileListTest, DatesOutsideTheCalendarAreRefused) {
  // after, 1 January 10000, is the lowest date refused and first, 1 January -4000, the lowest
  // accepted; one day past either bound is refused, as are ±1e300 and NaN.
  const double after = rt::JulianOfYMD({10000, 1, 1}), first = rt::JulianOfYMD({-4000, 1, 1});
  struct Case {
    double date;
    bool read;
  } cases[] = {{0, true},          {2460000.5, true}, {first, true},   {after - 1, true},    {after, false},
               {first - 1, false}, {1e300, false},    {-1e300, false}, {std::nan(""), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    TConcordFilenamelist texts(&holder);
    auto e = TConcordFilenameEntry::Create(&texts, 1000, u"/t/a.txt", c.date, 3, 2, 0);
    texts.Add(std::move(e));
    platform::MemoryStream s;
    // Saving succeeds in every case; the refusal happens only when the list is read back.
    ASSERT_TRUE(texts.SaveToStream(s).ok());
    TConcordFilenamelist back(&holder);
    platform::MemoryStream in(s.bytes());
    EXPECT_EQ(back.ReadFromStream(in).ok(), c.read);
  }
}

// ---- unused texts, merge records, jump places ---------------------------------

std::vector<uint8_t> I32(int32_t v) {
  // The four bytes of v in host byte order, as memcpy lays them out.
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST(UnusedFileList, ByteFormsAndReading) {
  TUnusedFileList empty;
  platform::MemoryStream s0;
  ASSERT_TRUE(empty.SaveToStream(s0, true));
  // An empty list saves as exactly these eight bytes.
  std::vector<uint8_t> want = I32(0x7FFFFFFF);
  const auto one = I32(1);
  want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(s0.bytes(), want);
  TUnusedFileList back0;
  // back0 starts with one record so that reading can be seen to replace the contents rather than
  // append to them.
  back0.Add(TUnusedFileRec{});
  platform::MemoryStream in0(s0.bytes());
  ASSERT_TRUE(back0.ReadFromStream(in0, true));
  EXPECT_EQ(back0.Count(), 0);  // replaced, not appended

  TUnusedFileList l;
  TUnusedFileRec a;
  a.old.Juliandate = 2460000.5;
  a.old.wordcount = 321;
  a.filename = u"/t/zeta.txt";
  TUnusedFileRec b;
  b.old.wordcount = 7;
  b.filename = u"/t/Alpha.txt";
  l.Add(a);
  l.Add(b);
  platform::MemoryStream s;
  ASSERT_TRUE(l.SaveToStream(s, true));
  const std::vector<uint8_t> v = s.bytes();
  // An 8-byte header, 56 bytes per record, and for each name its 11 or 12 UTF-16 units plus one
  // more unit, at 2 bytes each.
  ASSERT_EQ(v.size(), 8u + 2 * 56 + (11 + 1) * 2 + (12 + 1) * 2);
  int32_t head = 0, wc = 0;
  std::memcpy(&head, v.data(), 4);
  std::memcpy(&wc, v.data() + 8 + 8, 4);
  // The first value is minus the record count (2 records give -2); the first record's word count
  // lies at byte 8 of that record, just past the 8-byte header.
  EXPECT_EQ(head, -2);
  EXPECT_EQ(wc, 321);
  TUnusedFileList r;
  // r already holds b and must end with exactly the two stored records.
  r.Add(b);
  platform::MemoryStream in(v);
  ASSERT_TRUE(r.ReadFromStream(in, true));
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Item(0).filename, u"/t/zeta.txt");
  EXPECT_EQ(r.Item(0).old.Juliandate, 2460000.5);
  EXPECT_EQ(r.Item(1).old.wordcount, 7);
  // An index past the end reads as a zeroed record instead of failing.
  EXPECT_EQ(r.Item(5).old.wordcount, 0);
  // Name lookup ignores case.
  EXPECT_EQ(r.IndexOfAFilename(u"/T/ALPHA.TXT"), 1);
  r.SortAlphabetically();
  EXPECT_EQ(r.Item(0).filename, u"/t/Alpha.txt");
  // Every proper prefix of the stream, the empty one included, must fail to read.
  for (size_t n = 0; n < v.size(); ++n) {
    TUnusedFileList cut;
    platform::MemoryStream t(std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(cut.ReadFromStream(t, true)) << n;
  }
  // An old writer: a positive count, no version and no names.
  std::vector<uint8_t> old = I32(2);
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> rec(56, 0);
    const int32_t words = 100 + i;
    std::memcpy(rec.data() + 8, &words, 4);
    old.insert(old.end(), rec.begin(), rec.end());
  }
  TUnusedFileList o;
  platform::MemoryStream ino(old);
  // Read with false, a positive count means bare records: the words at byte 8 of each 56-byte
  // record, names left empty, and the stream left exactly at its end.
  ASSERT_TRUE(o.ReadFromStream(ino, false));
  ASSERT_EQ(o.Count(), 2);
  EXPECT_EQ(o.Item(1).old.wordcount, 101);
  EXPECT_EQ(o.Item(1).filename, u"");
  EXPECT_EQ(ino.Position(), static_cast<int64_t>(old.size()));
  // A huge count is refused before anything is read.
  platform::MemoryStream huge(I32(-1000000));
  TUnusedFileList h;
  EXPECT_FALSE(h.ReadFromStream(huge, true));
  // A refused read leaves the list empty.
  EXPECT_EQ(h.Count(), 0);
}

TEST(JumpList, SortedOnSavingAndDistinctTexts) {
  TConcordJumpToList j;
  // Entries are (file number, byte position); saving writes the count, then each pair in order of
  // position.
  j.Add({2, 900});
  j.Add({1, 100});
  j.Add({2, 50});
  j.Add({3, 0x90000000u});  // byte positions compare unsigned
  platform::MemoryStream s;
  ASSERT_TRUE(j.SaveToStream(s));
  std::vector<uint8_t> want = I32(4);
  for (auto [f, p] :
       std::vector<std::pair<int32_t, uint32_t>>{{2, 50}, {1, 100}, {2, 900}, {3, 0x90000000u}}) {
    const auto a = I32(f), b = I32(static_cast<int32_t>(p));
    want.insert(want.end(), a.begin(), a.end());
    want.insert(want.end(), b.begin(), b.end());
  }
  EXPECT_EQ(s.bytes(), want);
  TConcordJumpToList r;
  platform::MemoryStream in(s.bytes());
  ASSERT_TRUE(r.ReadFromStream(in));
  // Each file number appears once, in the order first met in the saved order: 2 (at 50), then 1,
  // then 3.
  const rt::T1LongintList f = r.Filenumbers();
  ASSERT_EQ(f.Count(), 3);
  EXPECT_EQ(f.Get(0), 2);
  EXPECT_EQ(f.Get(1), 1);
  EXPECT_EQ(f.Get(2), 3);
  // No prefix of the saved stream reads, and a failed read keeps no entries.
  for (size_t n = 0; n < want.size(); ++n) {
    TConcordJumpToList cut;
    platform::MemoryStream t(
        std::vector<uint8_t>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(cut.ReadFromStream(t)) << n;
    EXPECT_EQ(cut.Count(), 0);
  }
  TConcEntryMergeRecList m;
  // IndexOfN finds an entry by its first field and gives -1 when no entry has that value.
  m.Add({5, u"a", u"w"});
  m.Add({7, u"b", u"w"});
  EXPECT_EQ(m.IndexOfN(7), 1);
  EXPECT_EQ(m.IndexOfN(6), -1);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Running out of memory gives false and a log line; a programming error is
// not swallowed but reaches the caller (in the end the export guard).
TEST(UnusedFileList, MemoryFailureIsLoggedAndLogicErrorsPassThrough) {
  TUnusedFileList l;
  TUnusedFileRec a;
  a.filename = u"/t/zeta.txt";
  l.Add(a);
  platform::MemoryStream saved;
  ASSERT_TRUE(l.SaveToStream(saved, true));
  const auto no_memory = [] { throw std::bad_alloc(); };
  const auto logic = [] { throw std::logic_error("broken invariant"); };
  // For each of the two positions at which ThrowingStream is set to throw, bad_alloc makes both
  // reading and saving return false and log the method name with the exception, while logic_error
  // escapes both calls.
  for (int at : {0, 1}) {
    cv_test::ScopedLog log;
    TUnusedFileList back;
    cv_test::ThrowingStream in(saved.bytes(), at, no_memory);
    EXPECT_FALSE(back.ReadFromStream(in, true)) << at;
    cv_test::ThrowingStream out({}, at, no_memory);
    EXPECT_FALSE(l.SaveToStream(out, true)) << at;
    const std::string text = log.Text();
    EXPECT_NE(text.find("TUnusedFileList::ReadFromStream failed: std::bad_alloc"), std::string::npos) << text;
    EXPECT_NE(text.find("TUnusedFileList::SaveToStream failed: std::bad_alloc"), std::string::npos) << text;
    cv_test::ThrowingStream in2(saved.bytes(), at, logic);
    EXPECT_THROW((void)back.ReadFromStream(in2, true), std::logic_error) << at;
    cv_test::ThrowingStream out2({}, at, logic);
    EXPECT_THROW((void)l.SaveToStream(out2, true), std::logic_error) << at;
  }
}

}  // namespace
}  // namespace cv
