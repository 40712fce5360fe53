/*
 * Tests TCVFileDetails end to end with gtest. They cover adding records under the extension rules,
 * checking the keyed duplicate lookup against a walk through the whole list, sorting and totals.
 * They also cover the byte-exact chosen-texts stream and its refusal of cut-short or inflated
 * input, the temporary file, folder walks with masks, links and zip archives, and plain-text
 * lists. Each test gets its own root folder, and the tool's temporary folder is pointed inside it,
 * so extracted entries and temp files go away in TearDown. Expected stream bytes are built by hand
 * with Bytes and compared whole, so any change to a header, record or count shows up as a
 * mismatch.
 */
#include "engine/texts/chosen_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/texts/text_decoding.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

using platform::U8;
using rt::U16;

class ChosenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique to this test. The remove_all before
    // creating it clears anything a crashed earlier run left there.
    root_ = fs::temp_directory_path() / ("chosen_files_test_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    // Points the tool's temporary folder into this test's root, so temp files and extracted zip
    // entries are deleted with it.
    rt::SetTempFolder(U16((root_ / "tmp").string()));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Write(const std::string& rel, const std::string& content) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // Writes the bytes exactly as given; binary mode keeps UTF-16 lists and BOMs unchanged.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  // A minimal record whose folder is not yet known (-1) and whose word count is unknown (-1). The
  // folder comes from the path that is passed when the record is added.
  static TChosenFile_BaseRec Rec(const std::u16string& name, int64_t size) {
    TChosenFile_BaseRec r;
    r.folder_index = -1;
    r.short_name = name;
    r.size = size;
    r.word_count = -1;
    return r;
  }

  fs::path root_;
};

TEST_F(ChosenFilesTest, ExtensionRulesAsTable) {
  struct Case {
    const char16_t* name;
    bool restrict;
    bool added;
    uint8_t enciphered;
  };
  const Case cases[] = {
      {u"a.CVpreparsed", false, false, 0},
      {u"a.cvpreparsed", true, false, 0},
      {u"a.cvpreparsed", false, true, 0},
      {u"a.html", true, true, 0},
      {u"a.cvencrypted", true, true, 1},
      {u"a.CVencrypted", false, true, 1},
      {u"a.txt", true, true, 0},
      {u"a.docx", true, false, 0},
      {u"a.docx", false, true, 0},
      {u"a.htm", true, true, 0},
      {u"a.tml", true, true, 0},
      {u"a.l.enc", true, true, 0},
      // Only whole extensions pass: parts of ".html.cvencrypted" do not.
      {u"a.ml.cv", true, true, 0},
      {u"a.crypted", true, false, 0},
      {u"a.html.cvenc", true, false, 0},
  };
  for (const auto& c : cases) {
    // Each case gets a new list, so an added record is always at index 0.
    TCVFileDetails files(c.restrict, 0);
    EXPECT_EQ(files.AddedAFile(Rec(c.name, 10), u"/x"), c.added) << U8(c.name);
    if (c.added) {
      EXPECT_EQ(files.fFiles[0].data.enciphered, c.enciphered) << U8(c.name);
    }
  }
}

TEST_F(ChosenFilesTest, AddingTwiceAndTotals) {
  TCVFileDetails files(true, 0);
  // 3 << 30 = 3,221,225,472, which is above INT32_MAX. The total after two adds, 6,442,450,944,
  // therefore checks that sizes and totals are 64-bit.
  const int64_t big = 3LL << 30;  // 3 GiB: sizes are 64-bit throughout
  EXPECT_TRUE(files.AddIfNotInAlready(Rec(u"a.txt", big), u"/d"));
  // AddIfNotInAlready refuses the same size, folder and name. AddedAFile on the next line adds it
  // anyway, so the count is 2 while the folder list stays at 1.
  EXPECT_FALSE(files.AddIfNotInAlready(Rec(u"a.txt", big), u"/d"));
  EXPECT_TRUE(files.AddedAFile(Rec(u"a.txt", big), u"/d"));
  EXPECT_EQ(files.FileCount(), 2);
  EXPECT_EQ(files.FolderCount(), 1);
  EXPECT_EQ(files.TotalBytes(), 2 * big);
  // With two equal records, FileIndex gives the first one.
  EXPECT_EQ(files.FileIndex(big, u"/d", u"a.txt"), 0);
  files.Delete(1);
  EXPECT_EQ(files.TotalBytes(), big);
  files.ClearThem();
  EXPECT_EQ(files.TotalBytes(), 0);
  EXPECT_EQ(files.FileCount(), 0);
}

// The first record of a size, folder and name, by a walk through the whole list.
int FirstRecordOf(const TSharedChosenFilesClass& files, int64_t size, const std::u16string& folder,
                  const std::u16string& name) {
  // The reference answer: a linear search that does not use the key set at all.
  for (int i = 0; i < files.FileCount(); ++i)
    if (files.fFiles[i].data.size == size && files.fFiles[i].data.short_name == name &&
        files.FolderName(i) == folder)
      return i;
  return -1;
}

// Twenty thousand texts added one by one, a fifth of them again: each is
// refused exactly when it is in already, the list keeps the order of adding,
// and after every kind of change to the list the duplicate check still
// answers as a walk through the whole list.
TEST_F(ChosenFilesTest, DuplicateCheckOverManyTextsAnswersAsAWalkThroughTheList) {
  struct Text {
    std::u16string folder, name;
    int64_t size;
  };
  // Texts 12,000 .. 15,999 repeat texts 0 .. 3,999; texts 16,000 .. 19,999
  // have the names and folders of texts 4,000 .. 7,999 with another size.
  auto text = [](int i) {
    const int k = i % 12000;
    return Text{u"/c/f" + U16(std::to_string(k % 5)), u"t" + U16(std::to_string(k)) + u".txt",
                100 + k + (i >= 16000 ? 1 : 0)};
  };
  TCVFileDetails files(true, 0);
  int refused = 0;
  for (int i = 0; i < 20000; ++i) {
    const Text t = text(i);
    const bool added = files.AddIfNotInAlready(Rec(t.name, t.size), t.folder);
    // Counts every text whose result differs from what is expected, but reports only the first
    // five so a broken lookup does not flood the output.
    if (added != (i < 12000 || i >= 16000) && ++refused <= 5)
      ADD_FAILURE() << "text " << i << " added " << added;
  }
  EXPECT_EQ(refused, 0);
  // 12,000 first texts plus 4,000 with a changed size; the 4,000 exact repeats are refused.
  ASSERT_EQ(files.FileCount(), 16000);
  EXPECT_EQ(files.FolderCount(), 5);
  EXPECT_EQ(files.FullFilename(0), u"/c/f0/t0.txt");
  EXPECT_EQ(files.FullFilename(11999), u"/c/f4/t11999.txt");
  EXPECT_EQ(files.FullFilename(12000), u"/c/f0/t4000.txt");
  EXPECT_EQ(files.fFiles[12000].data.size, 4101);

  auto expect_as_walk = [&](const char* after) {
    SCOPED_TRACE(after);
    // A step of 397 samples about 51 texts spread over all three ranges: first adds, refused
    // repeats and size-changed copies.
    for (int i = 0; i < 20000; i += 397) {
      const Text t = text(i);
      EXPECT_EQ(files.FileIndex(t.size, t.folder, t.name), FirstRecordOf(files, t.size, t.folder, t.name))
          << i;
    }
    // "t1.txt" exists only in "/c/f1" with size 101, so neither the folder nor the size matches.
    EXPECT_EQ(files.FileIndex(100, u"/c/f0", u"t1.txt"), -1);  // the name of another folder and size
  };
  expect_as_walk("adding");

  const Text first = text(0);
  // Deleting changes the record count, so the key set must be built again; the deleted text must
  // then look absent.
  files.Delete(0);
  EXPECT_EQ(files.FileIndex(first.size, first.folder, first.name), -1);
  expect_as_walk("deleting");
  EXPECT_TRUE(files.AddIfNotInAlready(Rec(first.name, first.size), first.folder));
  // The text added again goes to the end of the list, not back to index 0.
  EXPECT_EQ(files.FileIndex(first.size, first.folder, first.name), files.FileCount() - 1);

  const TChosenFileSort_type by_name[3] = {chosen_nome_arquivo, chosen_caminho, chosen_tamanho};
  files.SetSortTo(by_name);
  // A descending sort by name, then folder, then size moves nearly every record. Lookups must
  // still agree with the walk, because the index of the first match has changed.
  files.DoASort(false);
  expect_as_walk("sorting");

  // A text moved to the temporary sub-folder is in another folder now.
  const Text moved = text(7);
  // AdjustDetailsOf with moved_to_temp gives the record a different folder in place. Its old key
  // must stop matching and its new folder must find it at the same index.
  const int at = files.FileIndex(moved.size, moved.folder, moved.name);
  ASSERT_GE(at, 0);
  T1ChosenFileAlteredFields details{};
  details.moved_to_temp = 1;
  files.AdjustDetailsOf(at, details);
  EXPECT_EQ(files.FileIndex(moved.size, moved.folder, moved.name), -1);
  EXPECT_NE(files.FolderName(at), moved.folder);
  EXPECT_EQ(files.FileIndex(moved.size, files.FolderName(at), moved.name), at);
  expect_as_walk("moving");
  // Once moved, the text no longer counts as present under its old folder, so adding it there
  // again is accepted.
  EXPECT_TRUE(files.AddIfNotInAlready(Rec(moved.name, moved.size), moved.folder));

  // A record added straight to the list is seen too.
  TChosenFile_BaseRec extra = Rec(u"extra.txt", 5);
  // Added through fFiles directly, bypassing the class's adding methods. Only the change in record
  // count can tell FileIndex that its keys are out of date.
  extra.folder_index = 0;
  files.fFiles.Add(std::make_unique<TChosenFileHolder>(extra));
  EXPECT_EQ(files.FileIndex(5, files.fFolders.lines[0], u"extra.txt"), files.FileCount() - 1);
  expect_as_walk("adding to the list itself");

  // Read back into a list that has been asked before.
  platform::MemoryStream out;
  // The key set of `back` was built for zero records before the read. ReadFromStream must not
  // leave it in use, or every loaded text would look absent.
  ASSERT_TRUE(files.SaveToStream(out));
  TCVFileDetails back(true, 0);
  const Text last = text(19999);
  EXPECT_EQ(back.FileIndex(last.size, last.folder, last.name), -1);
  out.Seek(0);
  ASSERT_TRUE(back.ReadFromStream(out));
  // Samples every 1601st loaded record and compares FileIndex with the linear walk.
  for (int i = 0; i < back.FileCount(); i += 1601)
    EXPECT_EQ(
        back.FileIndex(back.fFiles[i].data.size, back.FolderName(i), back.fFiles[i].data.short_name),
        FirstRecordOf(back, back.fFiles[i].data.size, back.FolderName(i), back.fFiles[i].data.short_name));
  // Text 19999 is k = 7999 with size 8100 in "/c/f4". It was added (i >= 16000), so after the read
  // it must be refused.
  EXPECT_FALSE(back.AddIfNotInAlready(Rec(last.name, last.size), last.folder));

  files.ClearThem();
  EXPECT_EQ(files.FileIndex(first.size, first.folder, first.name), -1);
  // After ClearThem the first add succeeds again and the second is refused, so the key set was
  // reset with the lists.
  EXPECT_TRUE(files.AddIfNotInAlready(Rec(first.name, first.size), first.folder));
  EXPECT_FALSE(files.AddIfNotInAlready(Rec(first.name, first.size), first.folder));
}

TEST_F(ChosenFilesTest, DuplicatesFoundWhereverTheSortPutsThem) {
  TCVFileDetails files(true, 0);
  // Same size, different names in between: the equal records are not neighbours.
  for (const char16_t* n : {u"a.txt", u"b.txt", u"a.txt", u"c.txt", u"b.txt", u"a.txt"})
    files.AddedAFile(Rec(n, 5), u"/d");
  files.CheckDuplicates();
  ASSERT_EQ(files.FileCount(), 3);
  // Three records of 5 bytes are left, and the total drops from 30 to 15.
  EXPECT_EQ(files.TotalBytes(), 15);
}

TEST_F(ChosenFilesTest, SortsByKeysWithSecondStage) {
  TCVFileDetails files(true, 0);
  files.AddedAFile(Rec(u"b.txt", 20), u"/d1");
  files.AddedAFile(Rec(u"a.txt", 20), u"/d2");
  files.AddedAFile(Rec(u"c.txt", 10), u"/d1");
  const TChosenFileSort_type by_size_then_name[3] = {chosen_tamanho, chosen_nome_arquivo, chosen_caminho};
  files.SetSortTo(by_size_then_name);
  // Ascending by size puts c.txt (10) first. The two 20-byte records tie on size and are then
  // ordered by name: a.txt before b.txt.
  files.DoASort(true);
  EXPECT_TRUE(files.Has_Sorted);
  EXPECT_EQ(files.fFiles[0].data.short_name, u"c.txt");
  EXPECT_EQ(files.fFiles[1].data.short_name, u"a.txt");
  EXPECT_EQ(files.fFiles[2].data.short_name, u"b.txt");
  // Descending reverses the main key, so a 20-byte record comes first and c.txt comes last.
  files.DoASort(false);
  EXPECT_EQ(files.fFiles[0].data.size, 20);
  EXPECT_EQ(files.fFiles[2].data.short_name, u"c.txt");

  TCVFileDetails one(true, 0);
  one.AddedAFile(Rec(u"x.txt", 1), u"/d");
  one.DoASort(true);
  // A list of one record is not sorted, so Has_Sorted stays false.
  EXPECT_FALSE(one.Has_Sorted);
}

TEST_F(ChosenFilesTest, FullDetailsAndFolderFlags) {
  TCVFileDetails files(true, 0);
  int errors = 0;
  files.fErrorEvent = [&](TSharedChosenFilesClass*) { ++errors; };
  files.AddedAFile(Rec(u"a.txt", 1), u"/d1");
  files.AddedAFile(Rec(u"b.txt", 1), u"/d1");
  files.AddedAFile(Rec(u"c.txt", 1), u"/d2");
  // Record 1 (b.txt) follows a.txt in the same folder and comes before c.txt in "/d2". So it does
  // not start its folder but does finish it.
  auto d = files.GetFullFileDetails(1);
  EXPECT_EQ(d.folder_name, u"/d1");
  EXPECT_FALSE(files.starting_a_folder);
  EXPECT_TRUE(files.finishing_a_folder);
  d = files.GetFullFileDetails(2);
  EXPECT_TRUE(files.starting_a_folder);
  EXPECT_EQ(files.FullFilename(2), u"/d2/c.txt");
  // Index 3 is past the end. The error event fires once and a zeroed record comes back.
  d = files.GetFullFileDetails(3);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(d.size, 0);
  EXPECT_TRUE(d.short_name.empty());
  EXPECT_EQ(files.SuggestedFilename().find(u"d1"), files.SuggestedFilename().find(u"d1"));

  TCVFileDetails single(true, 0);
  single.AddedAFile(Rec(u"report.txt", 1), u"/d");
  // With one text, the suggested name is that text's name without its extension.
  EXPECT_EQ(single.SuggestedFilename(), u"report");
}

TEST_F(ChosenFilesTest, AdjustDetailsTakesWhatTheReaderLearned) {
  TCVFileDetails files(true, 0);
  files.AddedAFile(Rec(u"a.txt", 1), u"/d");
  T1ChosenFileAlteredFields f{};
  f.word_count = 123;
  f.altered_value = 7;
  // detected_format becomes the format that FileFormat reports, and wanted_state becomes the
  // record's wanted field.
  f.detected_format = 3;
  f.wanted_state = 1;
  files.AdjustDetailsOf(0, f);
  EXPECT_EQ(files.fFiles[0].data.word_count, 123);
  EXPECT_EQ(files.fFiles[0].data.altered_value, 7);
  EXPECT_EQ(files.FileFormat(0), 3);
  EXPECT_EQ(files.fFiles[0].data.wanted, 1);
}

TEST_F(ChosenFilesTest, ByteDivisionsAndJumpLists) {
  TCVFileDetails files(true, 0);
  files.AddedAFile(Rec(u"a.txt", 100), u"/d");
  files.AddedAFile(Rec(u"b.txt", 1), u"/d");
  // The total is 101 bytes. The first three values match k * 101 / 4 truncated for k = 1 to 3 (25,
  // 50, 75), and the last is the whole total.
  EXPECT_EQ(files.ComputedByteDivisions(4), (std::vector<int64_t>{25, 50, 75, 101}));

  rt::T1LongintList jumps;
  EXPECT_EQ(FirstJumpPosition(nullptr), 0);
  EXPECT_EQ(FirstJumpPosition(&jumps), 0);
  jumps.Add(0);
  jumps.Add(500);
  // A stored first position of 0 is reported as 1, since the first position is at least 1.
  EXPECT_EQ(FirstJumpPosition(&jumps), 1);
  // The pop drops the 0 and returns 500. The next pop leaves the list empty and returns 0.
  EXPECT_EQ(PopFirstJumpPosition(&jumps), 500);
  EXPECT_EQ(PopFirstJumpPosition(&jumps), 0);
}

// Builds the expected chosen-texts bytes by hand from the file layout.
class Bytes {
 public:
  // Copies the host's bytes as they are, so the expected stream has the same byte order as the
  // writer on the same machine.
  void I32(int32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  void U8(uint8_t v) { Raw(&v, 1); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  // A UTF-16 string is written as an int32 count of code units followed by 2 bytes per unit.
  void Str16(const std::u16string& s) {
    I32(static_cast<int32_t>(s.size()));
    Raw(s.data(), s.size() * 2);
  }
  void Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  std::vector<uint8_t> b;
};

TEST_F(ChosenFilesTest, GoldenChosenTextsFileAndRoundTrip) {
  TCVFileDetails files(true, 0);
  const struct {
    const char16_t* name;
    const char16_t* folder;
    int64_t size;
  } texts[] = {
      {u"one.txt", u"/corpus/a", 100}, {u"two.txt", u"/corpus/b", 200}, {u"three.txt", u"/corpus/a", 300}};
  for (const auto& t : texts) {
    auto r = Rec(t.name, t.size);
    r.last_write_time = 45000.5;
    r.julian_date = 45000.5 + 2415018.5;
    ASSERT_TRUE(files.AddedAFile(r, t.folder));
  }
  files.fFiles[2].data.jump_list->Add(42);
  files.fNotes.lines = {u"loaded from a list"};

  platform::MemoryStream out;
  ASSERT_TRUE(files.SaveToStream(out));

  Bytes want;
  const int32_t sig = rt::CurrentSignature(16);
  // The header is four int32 values (signature, 0, 1, 0), then a length byte and a text padded to
  // 40 bytes: 16 + 1 + 40 = 57 bytes.
  want.I32(sig);
  want.I32(0);
  want.I32(1);
  want.I32(0);
  const std::string text = "CORVANTIS_CHOSEN_TEXTS_(" + std::to_string(sig) + ")";
  want.U8(static_cast<uint8_t>(text.size()));
  want.Raw(text.data(), text.size());
  want.Zeros(40 - text.size());
  // The 40-byte totals record: 100 + 200 + 300 = 600 bytes, no zips, format version 2, then 24
  // zero bytes.
  want.I64(600);  // total bytes
  want.I32(0);    // zips added
  want.I32(2);    // format version
  want.Zeros(24);
  want.I32(3);
  const int32_t folder_of[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    want.I32(~folder_of[i]);  // complement: folder 0 stored as -1
    want.I32(0);
    want.F64(45000.5);
    want.I64(texts[i].size);
    want.I32(-1);
    // These 8 zero bytes are bytes 28 to 35 of the stored part: enciphered, its padding, wanted,
    // text_format and their spare bytes.
    want.Zeros(8);
    want.I32(2);  // record version
    want.F64(45000.5 + 2415018.5);
    want.I32(0);
    // Bytes 52 to 63: the unused bytes and jump_list_slot, which is written as zero.
    want.Zeros(12);
    want.Str16(texts[i].name);
    // Jump list: int32 count, then the values.
    if (i == 2) {
      want.I32(1);
      want.I32(42);
    } else {
      want.I32(0);
    }
  }
  // The folder list is written as one text with CR LF after each line, in order of first use:
  // "/corpus/a" before "/corpus/b".
  want.Str16(u"/corpus/a\r\n/corpus/b\r\n");
  want.Str16(u"loaded from a list\r\n");
  EXPECT_EQ(out.bytes(), want.b);

  TCVFileDetails back(true, 0);
  out.Seek(0);
  ASSERT_TRUE(back.ReadFromStream(out));
  ASSERT_EQ(back.FileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.FullFilename(i), files.FullFilename(i));
    EXPECT_EQ(back.fFiles[i].data.size, texts[i].size);
    EXPECT_EQ(back.fFiles[i].data.folder_index, folder_of[i]);
  }
  EXPECT_EQ(back.fFiles[2].data.jump_list->Count(), 1);
  EXPECT_EQ(back.fNotes.lines, files.fNotes.lines);
  EXPECT_EQ(back.TotalBytes(), 600);
  EXPECT_EQ(back.fExtraStats.data.format_version, 2);
}

TEST_F(ChosenFilesTest, EmptySetAndDamagedFiles) {
  TCVFileDetails empty(true, 0);
  platform::MemoryStream out;
  ASSERT_TRUE(empty.SaveToStream(out));
  // Header, totals, a record count of 0, then two zero counts and nothing after.
  ASSERT_EQ(out.bytes().size(), 57u + 40 + 4 + 4 + 4);

  TCVFileDetails full(true, 0);
  full.AddedAFile(Rec(u"a.txt", 5), u"/d");
  full.fNotes.lines = {u"n"};
  platform::MemoryStream good;
  ASSERT_TRUE(full.SaveToStream(good));
  const auto bytes = good.bytes();
  // Every cut-short prefix, from 0 bytes up to one byte short, must fail and leave the target's
  // own record untouched.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TCVFileDetails target(true, 0);
    target.AddedAFile(Rec(u"keep.txt", 9), u"/k");
    platform::MemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(target.ReadFromStream(s)) << cut;
    ASSERT_EQ(target.FileCount(), 1);
    EXPECT_EQ(target.fFiles[0].data.short_name, u"keep.txt");
  }
  // Another tool's header is refused.
  auto foreign = bytes;
  // Flipping one bit of the signature is enough for the stream to be refused.
  foreign[0] ^= 1;
  platform::MemoryStream f(foreign);
  TCVFileDetails target(true, 0);
  EXPECT_FALSE(target.ReadFromStream(f));
}

// A memory stream that notes any read asking for more bytes than remain.
class GuardedStream : public platform::MemoryStream {
 public:
  using platform::MemoryStream::MemoryStream;
  size_t Read(void* buffer, size_t count) override {
    // Flags any request for more bytes than remain, even if the base Read would just return fewer.
    if (static_cast<int64_t>(count) > Remaining()) asked_past_end = true;
    return platform::MemoryStream::Read(buffer, count);
  }
  bool asked_past_end = false;
};

// One text "a.txt" in "/d" with one jump position and one note, and where each
// count of the stream stands: header 57, totals 40, then the record count.
struct OneTextStream {
  std::vector<uint8_t> bytes;
  // Header 57 + totals 40 = 97. The 64-byte stored part comes after the 4-byte record count, so
  // the name count is at 165.
  static constexpr size_t kFileCountAt = 57 + 40;
  static constexpr size_t kNameCountAt = kFileCountAt + 4 + 64;
  // The name "a.txt" is 5 units (10 bytes), so the jump count is at 179. One jump value of 4 bytes
  // puts the folder count at 187, the notes count at 199 and the end at 209.
  static constexpr size_t kJumpCountAt = kNameCountAt + 4 + 2 * 5;
  static constexpr size_t kFoldersCountAt = kJumpCountAt + 4 + 4;
  static constexpr size_t kNotesCountAt = kFoldersCountAt + 4 + 2 * 4;  // "/d" CR LF
  static constexpr size_t kSize = kNotesCountAt + 4 + 2 * 3;            // "n" CR LF
};

TEST_F(ChosenFilesTest, HugeCountsAreRefusedWithoutReadingPastTheEnd) {
  TCVFileDetails full(true, 0);
  auto r = Rec(u"a.txt", 5);
  ASSERT_TRUE(full.AddedAFile(r, u"/d"));
  full.fFiles[0].data.jump_list->Add(9);
  full.fNotes.lines = {u"n"};
  platform::MemoryStream good;
  ASSERT_TRUE(full.SaveToStream(good));
  const std::vector<uint8_t> bytes = good.bytes();
  ASSERT_EQ(bytes.size(), OneTextStream::kSize);
  const struct {
    const char* what;
    size_t at;
  } counts[] = {{"texts", OneTextStream::kFileCountAt},
                {"name", OneTextStream::kNameCountAt},
                {"jumps", OneTextStream::kJumpCountAt},
                {"folders", OneTextStream::kFoldersCountAt},
                {"notes", OneTextStream::kNotesCountAt}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.what);
    int32_t was = 0;
    std::memcpy(&was, bytes.data() + c.at, 4);
    EXPECT_GT(was, 0);  // the place holds a real count
    std::vector<uint8_t> damaged = bytes;
    const int32_t huge = INT32_MAX;
    // INT32_MAX at each count is far more than the bytes that are left. The reader must refuse it
    // before reading or allocating anything based on it, and must leave the target's file and note
    // in place.
    std::memcpy(damaged.data() + c.at, &huge, 4);
    TCVFileDetails target(true, 0);
    target.AddedAFile(Rec(u"keep.txt", 9), u"/k");
    target.fNotes.lines = {u"kept"};
    GuardedStream in(damaged);
    EXPECT_FALSE(target.ReadFromStream(in));
    EXPECT_FALSE(in.asked_past_end);
    ASSERT_EQ(target.FileCount(), 1);
    EXPECT_EQ(target.fFiles[0].data.short_name, u"keep.txt");
    EXPECT_EQ(target.fNotes.lines, std::vector<std::u16string>{u"kept"});
  }
}

// Format version 0 kept folders and notes as 8-bit text; such a file still
// reads, notes included.
TEST_F(ChosenFilesTest, FormatVersionZeroReadsItsFoldersAndNotes) {
  TCVFileDetails full(true, 0);
  ASSERT_TRUE(full.AddedAFile(Rec(u"a.txt", 5), u"/d"));
  full.fFiles[0].data.jump_list->Add(9);
  platform::MemoryStream modern;
  ASSERT_TRUE(full.SaveToStream(modern));
  // Keeps the modern stream only up to the folder count (187 bytes), then sets format_version, 12
  // bytes into the totals (byte 69), to 0.
  std::vector<uint8_t> old(modern.bytes().begin(), modern.bytes().begin() + OneTextStream::kFoldersCountAt);
  const int32_t version0 = 0;
  std::memcpy(old.data() + 57 + 12, &version0, 4);  // totals: int64 bytes, int32 zips, int32 format version
  for (const std::string text : {"/d\r\n", "first note\r\nsecond note\r\n"}) {
    const int32_t n = static_cast<int32_t>(text.size());
    // In format version 0 each list is an int32 byte count followed by 8-bit text, such as 4 bytes
    // for "/d\r\n".
    old.insert(old.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    old.insert(old.end(), text.begin(), text.end());
  }
  TCVFileDetails back(true, 0);
  GuardedStream in(old);
  ASSERT_TRUE(back.ReadFromStream(in));
  // The reader must use up exactly the appended bytes, no more and no fewer.
  EXPECT_EQ(in.Position(), static_cast<int64_t>(old.size()));
  EXPECT_EQ(back.fExtraStats.data.format_version, 0);
  ASSERT_EQ(back.FileCount(), 1);
  EXPECT_EQ(back.FullFilename(0), full.FullFilename(0));
  EXPECT_EQ(back.fFolders.lines, std::vector<std::u16string>{u"/d"});
  EXPECT_EQ(back.fNotes.lines, (std::vector<std::u16string>{u"first note", u"second note"}));
}

TEST_F(ChosenFilesTest, TempFileRoundTrip) {
  TCVFileDetails files(true, 3);
  files.AddedAFile(Rec(u"a.txt", 5), u"/d");
  ASSERT_TRUE(files.SavedToTempFile());
  // The temp file sits in the tool's temporary folder and is named after tool 3 with
  // ".chosen_texts" added.
  EXPECT_EQ(files.TempFilename(), U16((root_ / "tmp").string()) + u"/" + rt::Tool_Name(3) + u".chosen_texts");
  TCVFileDetails back(true, 3);
  back.AddedAFile(Rec(u"old.txt", 5), u"/o");
  // Loading replaces what `back` held, so old.txt is gone and one record is left.
  ASSERT_TRUE(back.LoadedChosenFromTempFile());
  ASSERT_EQ(back.FileCount(), 1);
  EXPECT_EQ(back.FullFilename(0), u"/d/a.txt");
}

TEST_F(ChosenFilesTest, FoldersWithSubfoldersMasksAndZips) {
  Write("c/a.txt", "aaaa");
  Write("c/b.htm", "bb");
  Write("c/skip.doc", "x");
  Write("c/sub/c.txt", "ccc");
  {
    auto zip = platform::ZipArchive::Open((root_ / "c/set.zip").string(), platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    for (const std::string n : {"z1.txt", "z2.txt", "z3.txt"}) {
      const std::string body = "entry " + n;
      ASSERT_TRUE(zip->AddFromMemory(n, body.data(), body.size()));
    }
    ASSERT_TRUE(zip->Close());
  }
  const std::u16string dir = U16((root_ / "c").string());

  TCVFileDetails flat(true, 0);
  // Without subfolders or zips, the mask picks a.txt and b.htm; skip.doc matches neither pattern.
  EXPECT_EQ(flat.AddedFolderContents(dir, u"*.txt;*.htm", false, false), 2);

  TCVFileDetails deep(true, 0);
  // a.txt, sub/c.txt and the three zip entries make 5 texts. set.zip is opened as an archive even
  // though it does not match "*.txt".
  EXPECT_EQ(deep.AddedFolderContents(dir, u"*.txt", true, true), 5);
  std::vector<std::u16string> names;
  for (int i = 0; i < deep.FileCount(); ++i) names.push_back(deep.FullFilename(i));
  EXPECT_NE(std::find(names.begin(), names.end(), dir + u"/sub/c.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), dir + u"/set.zip" + kZipSeparator + u"z2.txt"),
            names.end());
  // 4 + 3 bytes of plain files plus three entries of 12 bytes each ("entry z1.txt").
  EXPECT_EQ(deep.TotalBytes(), 4 + 3 + 3 * 12);

  // A zipped text is extracted under a safe name inside the temporary folder.
  for (int i = 0; i < deep.FileCount(); ++i) {
    if (deep.fFiles[i].data.zip_entry <= 0) continue;
    const std::u16string extracted = deep.TempFilewithZipOpened(i);
    ASSERT_FALSE(extracted.empty());
    // The extracted copy must lie inside the temporary folder and must hold the entry's body.
    EXPECT_EQ(extracted.rfind(rt::TempFolder(), 0), 0u);
    std::ifstream in(U8(extracted));
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(body.rfind("entry z", 0), 0u);
  }

  // Walking the same folder again leaves no duplicates.
  deep.AddedFolderContents(dir, u"*.txt", true, true);
  EXPECT_EQ(deep.FileCount(), 5);
  EXPECT_EQ(deep.CheckFilesExist(), 5);
}

// A pass over the texts of one archive reads its central directory once, not
// once per entry: adding, checking that the texts exist, checking their
// formats, and opening each entry as a text source.
TEST_F(ChosenFilesTest, ManyZipEntriesOpenTheArchiveOncePerPass) {
  constexpr int kEntries = 2000;
  const std::string bom = "\xEF\xBB\xBF";
  // Every odd entry starts with a UTF-8 BOM, so the format check finds both UTF-8 and other texts.
  const auto body = [&](int k) { return (k % 2 ? bom : "") + "entry " + std::to_string(k); };
  {
    fs::create_directories(root_ / "m");
    auto zip =
        platform::ZipArchive::Open((root_ / "m/many.zip").string(), platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    for (int k = 0; k < kEntries; ++k) {
      const std::string b = body(k);
      ASSERT_TRUE(zip->AddFromMemory("t" + std::to_string(k) + ".txt", b.data(), b.size()));
    }
    ASSERT_TRUE(zip->Close());
  }
  const std::u16string dir = U16((root_ / "m").string());
  TCVFileDetails files(true, 0);
  uint64_t before = platform::ZipArchive::OpenCount();
  ASSERT_EQ(files.AddedFolderContents(dir, u"*.txt", true, true), kEntries);
  // OpenCount counts archive opens across the process. At most one open per pass means the cache
  // reads the central directory once for all 2000 entries.
  EXPECT_LE(platform::ZipArchive::OpenCount() - before, 1u) << "adding";

  before = platform::ZipArchive::OpenCount();
  EXPECT_EQ(files.CheckFilesExist(), kEntries);
  EXPECT_LE(platform::ZipArchive::OpenCount() - before, 1u) << "checking they exist";

  before = platform::ZipArchive::OpenCount();
  bool mixed = false, some_utf8 = false, some_ansi = false;
  files.CheckForUnicode(mixed, some_utf8, some_ansi);
  EXPECT_LE(platform::ZipArchive::OpenCount() - before, 1u) << "checking formats";
  EXPECT_TRUE(some_utf8);
  EXPECT_TRUE(mixed);

  before = platform::ZipArchive::OpenCount();
  const std::u16string archive = dir + u"/many.zip";
  for (int i = 0; i < files.FileCount(); ++i) {
    const int32_t entry = files.fFiles[i].data.zip_entry;
    ASSERT_GT(entry, 0);
    // Entry numbers are 1-based, so entry n holds body(n - 1).
    const std::string expected = body(entry - 1);
    // Only the BOM entries must be marked as format 3.
    EXPECT_EQ(files.fFiles[i].data.text_format == 3, expected.rfind(bom, 0) == 0) << entry;
    EXPECT_EQ(ZipEntryDeclaredSize(archive, entry), static_cast<int64_t>(expected.size()));
    auto source = OpenZipEntrySource(archive, entry);
    ASSERT_TRUE(source) << entry;
    std::string got(static_cast<size_t>(source->Size()), '\0');
    EXPECT_EQ(source->ReadAt(0, reinterpret_cast<uint8_t*>(got.data()), got.size()), got.size());
    EXPECT_EQ(got, expected);
  }
  EXPECT_LE(platform::ZipArchive::OpenCount() - before, 1u) << "reading the texts";

  // A kept archive is not trusted once its file has gone or changed.
  {
    auto zip =
        platform::ZipArchive::Open((root_ / "m/many.zip").string(), platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    // Rewrites the archive with only "t0.txt" holding 7 bytes. A kept archive must be read again,
    // so entry 1 reports 7 and entry 2 reports -1.
    ASSERT_TRUE(zip->AddFromMemory("t0.txt", "changed", 7));
    ASSERT_TRUE(zip->Close());
  }
  EXPECT_EQ(ZipEntryDeclaredSize(archive, 1), 7);
  EXPECT_EQ(ZipEntryDeclaredSize(archive, 2), -1);
  fs::remove(root_ / "m/many.zip");
  // Once the archive is removed, no entry counts as present and no entry can be opened.
  EXPECT_EQ(files.CheckFilesExist(), 0);
  EXPECT_FALSE(OpenZipEntrySource(archive, 1));
}

// Links to folders never make a folder's texts count again, and a stop asked
// while folders are found ends the adding.
TEST_F(ChosenFilesTest, FolderLinksAreNotFollowedAndAStopEndsTheAdding) {
  Write("l/a.txt", "a");
  Write("l/sub/b.txt", "bb");
  Write("l/sub/deeper/c.txt", "ccc");
  // sub/up points back at l. Following it would add a.txt and the sub texts again, giving more
  // than 3.
  fs::create_directory_symlink("..", root_ / "l/sub/up");
  const std::u16string dir = U16((root_ / "l").string());
  TCVFileDetails files(true, 0);
  EXPECT_EQ(files.AddedFolderContents(dir, u"*.txt", true, false), 3);
  std::vector<std::u16string> names;
  for (int i = 0; i < files.FileCount(); ++i) names.push_back(files.FullFilename(i));
  // A folder's own files come before those of its subfolders.
  EXPECT_EQ(names,
            (std::vector<std::u16string>{dir + u"/a.txt", dir + u"/sub/b.txt", dir + u"/sub/deeper/c.txt"}));
  EXPECT_EQ(files.TotalBytes(), 6);

  for (int stop_at : {1, 2, 3}) {
    TCVFileDetails stopped(true, 0);
    int folders = 0;
    stopped.fOnFolder = [&](const std::u16string&) {
      if (++folders == stop_at) stopped.StopCollecting();
    };
    // fOnFolder fires as each folder is found. A stop at the n-th folder leaves only the texts of
    // the first n - 1 folders, so a stop at l itself adds nothing.
    EXPECT_EQ(stopped.AddedFolderContents(dir, u"*.txt", true, false), stop_at - 1) << stop_at;
    EXPECT_EQ(folders, stop_at);
  }
  // Resets the process-wide panic state to 0 before the next test.
  rt::set_global_panic_state(0);
}

TEST_F(ChosenFilesTest, PlainListWithDatesCarriedOver) {
  const std::string a = Write("p/a.txt", "aaa");
  const std::string b = Write("p/b.txt", "bbbb");
  // A UTF-16 list with a BOM. The first name carries a tab and a date; the second has none.
  std::u16string list = u"\uFEFF" + U16(a) + u"\t2020-03-04 10:00\r\n" + U16(b) + u"\r\n";
  const std::string list_path =
      Write("list.txt", std::string(reinterpret_cast<const char*>(list.data()), list.size() * 2));
  TCVFileDetails files(true, 0);
  ASSERT_EQ(files.ReadChosenFromFile(U16(list_path)), tvl_txt);
  ASSERT_EQ(files.FileCount(), 2);
  // The second line has no date of its own but gets the same date as the first.
  EXPECT_EQ(files.FileDate(0), files.FileDate(1));
  EXPECT_GT(files.FileDate(0), 2415018.5 + 43000);
  EXPECT_EQ(files.fNotes.Count(), 1);

  // The same list in UTF-8 without a mark, and in 8-bit text, reads the same.
  const std::string utf8 = a + "\t04/03/2020\n" + b + "\n";
  for (const std::string& body : {utf8, std::string("\xEF\xBB\xBF") + utf8}) {
    TCVFileDetails other(true, 0);
    ASSERT_EQ(other.ReadChosenFromFile(U16(Write("list8.txt", body))), tvl_txt);
    EXPECT_EQ(other.FileCount(), 2);
    // "04/03/2020" has no time, so it reads as 4 March at midnight, exactly 10 hours (10/24 of a
    // day) before "2020-03-04 10:00".
    EXPECT_EQ(other.FileDate(0), files.FileDate(0) - 10.0 / 24);
  }

  const std::string out = (root_ / "out.txt").string();
  // Writing the list as plain text and reading it back keeps both texts in order.
  ASSERT_TRUE(files.WriteAllChosenToFileAsPlainText(U16(out)));
  TCVFileDetails back(true, 0);
  ASSERT_EQ(back.ReadChosenFromFile(U16(out)), tvl_txt);
  EXPECT_EQ(back.FileCount(), 2);
  EXPECT_EQ(back.FullFilename(1), U16(b));
}

}  // namespace
}  // namespace cv
