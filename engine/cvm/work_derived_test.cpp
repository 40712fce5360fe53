/*
 * Tests the tool holder's notes, its results file and its use of the shared settings, through a
 * small subclass that adds a notes part and a text settings part after the base parts. Each test
 * starts with a fresh holder, a temporary folder, the current tool set to 0 and the posted-message
 * and dialog logs cleared. Global settings are kept in a private settings block for the whole
 * suite, so tests that change them must set them back. Saves are checked by reading raw bytes at
 * fixed offsets and by reading the file back into a second holder.
 */
#include "engine/cvm/work_derived.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/texts/tag_swap_lists.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/dialogs.h"
#include "platform/message_sink.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// Zeroes all len UTF-16 units first, then copies at most len - 1 of them, so the last unit is
// always a terminator and longer text is cut.
void SetText(char16_t* slot, size_t len, std::u16string_view text) {
  std::memset(slot, 0, len * 2);
  std::memcpy(slot, text.data(), std::min(text.size(), len - 1) * 2);
}

TOne_text_stats_rec Text(const std::u16string& name, int32_t tokens, int32_t types, int32_t running) {
  TOne_text_stats_rec r;
  r.file_name = name;
  r.wordlist_tokens = tokens;
  r.types = types;
  r.running_words = running;
  return r;
}

// Settings whose notes are checked line by line in SettingsNotesAsGoldenText; max_texts is left at
// 0 so that TextSettingsAndClientSize can see how SetTextSettings treats it.
keelbox::TTextsett_rec32 SampleTextSettings() {
  keelbox::TTextsett_rec32 t;
  std::memset(&t, 0, sizeof t);
  t.lang.language = 0x0809;
  SetText(t.lang.language_name, keelbox::kLangNameLen, u"English");
  SetText(t.lang.font_name, keelbox::kLangFontNameLen, u"Arial");
  t.lang.value331 = 10;
  auto* raw = reinterpret_cast<uint8_t*>(&t.lang);
  raw[40] = 1;  // allowed at the start of a word
  raw[42] = 0;  // hyphens do not break words
  // The word-character slot starts 50 bytes into the language record and holds 140 units; here it
  // holds just the apostrophe.
  SetText(reinterpret_cast<char16_t*>(raw + 50), 140, u"'");
  t.numbers_included = 1;
  SetText(t.std_markers.markers[1].text, keelbox::kStdMarkerTextLen, u"</s>");
  t.std_markers.markers[2].auto_flag = 1;
  t.max_texts = 0;
  SetText(t.ignore_tags.opening, keelbox::kIgnoreTagTextLen, u"<");
  SetText(t.ignore_tags.closing, keelbox::kIgnoreTagTextLen, u">");
  return t;
}
// Built once at namespace scope because holders keep its address, so it must outlive every holder
// in the tests.
const keelbox::TTextsett_rec32 kSampleTextSettings = SampleTextSettings();

class HolderTest : public ::testing::Test {
 protected:
  // One settings block for the whole suite, made before the first test and freed after the last.
  static void SetUpTestSuite() { block_ = std::make_unique<cv_test::PrivateSettingsBlock>("holdertest"); }
  static void TearDownTestSuite() { block_.reset(); }
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
  void SetUp() override {
    rt::set_current_tool_var(0);
    // The same handle is expected as the target of the posted message in
    // ScriptProgressStoresThePairAndPostsToTheOwnWindow.
    rt::set_global_own_HWnd(0x7000);
    platform::ClearPostedMessages();
    platform::ClearDialogCalls();
    folder_ = std::make_unique<cv_test::TempFolder>("holder");
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  // Gives the UTF-16 path the holder API needs, by way of UTF-8.
  std::u16string Path(const std::string& name) { return platform::FromUtf8((dir_ / name).string()); }
  // Reads the whole file; a missing file gives an empty vector.
  std::vector<uint8_t> Bytes(const std::u16string& name) {
    std::ifstream f(platform::ToUtf8(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::filesystem::path dir_;
};

// A tool holder with one part of its own after the base's.
class TestHolder : public TCorvantisholder {
 public:
  TestHolder() : TCorvantisholder(nullptr, nullptr, &kSampleTextSettings, nullptr, nullptr) {}
  // Writes the base parts, then the notes, then the text settings, stopping at the first failure;
  // ReadWholeFromStream must read them in the same order.
  rt::Status SaveToStream(platform::Stream& s) override {
    rt::Status st = TCorvantisholder::SaveToStream(s);
    if (st.ok()) st = WriteStep(Notes().lines.SaveToStream(s), "the notes");
    if (st.ok())
      st = WriteStep(ResultsFile().SavedTextSettings(s, Settings().ftextsettings), "the text settings");
    return st;
  }
  // What every holder writes to read its file: its parts into a fresh
  // state, taken only when all were read.
  rt::Status ReadWholeFromStream(platform::Stream& s) override {
    // A failed read is applied only to this fresh state, so the holder keeps what it had; the
    // refused-file test relies on OpenedFilename staying empty.
    THolderFileState fresh;
    StartFileState(fresh);
    return THolderResultsFile::ReadAllOrNothing(
        "TestHolder::ReadWholeFromStream", fresh,
        [&](THolderFileState& f) {
          rt::Status st = ReadBaseParts(s, f);
          if (st.ok()) st = ReadStep(f.notes.ReadFromStream(s), "the notes");
          if (st.ok())
            st = ReadStep(ResultsFile().ReadTextSettings(s, f, TextSettingsInUse(*Taken())),
                          "the text settings");
          return st;
        },
        [&](THolderFileState& f) { TakeFileState(f); });
  }
};

TEST_F(HolderTest, SettingsNotesAsGoldenText) {
  TestHolder h;
  h.AddSettingsNotes();
  const std::u16string golden =
      u"current language settings\r\n"
      u"\tlanguage used: English\r\n"
      u"\tfont: Arial 10\r\n"
      u"\tcharacters within words: ' (at the start)\r\n"
      u"\tnumbers included: yes\r\n"
      u"\thyphens separate words: no\r\n"
      u"\tstart of sentences marked by not marked\r\n"
      u"\tend of sentences marked by </s>\r\n"
      u"\tstart of paragraphs marked by auto\r\n"
      u"\tend of paragraphs marked by not marked\r\n"
      u"\tstart of headings marked by not marked\r\n"
      u"\tend of headings marked by not marked\r\n"
      u"\tstart of sections marked by not marked\r\n"
      u"\tend of sections marked by not marked\r\n";
  // Compared as UTF-8 so a mismatch prints readably.
  EXPECT_EQ(platform::ToUtf8(h.Notes().Text()), platform::ToUtf8(golden));
  // A tool that does not parse texts notes only the number of texts.
  rt::set_current_tool_var(2);
  // Clear below does not reset this count, since it still shows up in the notes afterwards.
  h.Notes().fTotalFilesToProcess = 3;
  h.Notes().Clear();
  h.AddSettingsNotes();
  EXPECT_EQ(h.Notes().lines.lines.back(), u"\t3 total files to process");
  // For this tool there are four lines, the last being the file count.
  EXPECT_EQ(h.Notes().Count(), 4);
}

TEST_F(HolderTest, TimingNotesAtTheBoundaries) {
  struct Case {
    int64_t ms;
    std::u16string note;  // empty: no note
  };
  // Up to 200 ms gives no note; 201 to 999 ms gives milliseconds; from 1000 ms whole seconds, cut
  // down rather than rounded (59999 gives 59); from 60000 ms minutes:seconds, where minutes do not
  // roll into hours, so 3723 s gives 62:03.
  const Case cases[] = {
      {0, u""},
      {200, u""},
      {201, u"\tword list (took 201 milliseconds)"},
      {999, u"\tword list (took 999 milliseconds)"},
      {1000, u"\tword list (took 1 seconds)"},
      {59999, u"\tword list (took 59 seconds)"},
      {60000, u"\tword list (took 01:00)"},
      {(3600 + 120 + 3) * 1000, u"\tword list (took 62:03)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    TestHolder h;
    // Sets the time for tool 0, the tool that AddATimingNote reads here.
    rt::SetProcessTimeMs(0, c.ms);
    h.Notes().AddATimingNote(0);
    if (c.note.empty()) {
      EXPECT_EQ(h.Notes().Count(), 0);
    } else {
      ASSERT_EQ(h.Notes().Count(), 1);
      EXPECT_EQ(platform::ToUtf8(h.Notes().lines.lines[0]), platform::ToUtf8(c.note));
    }
  }
}

TEST_F(HolderTest, NoteDetailsAndLaterNotes) {
  TestHolder h;
  // Empty details are dropped and the second argument sets the indent, one tab per level, so level
  // 2 gives "\tthird" and "\t\tfourth".
  h.Notes().AddNoteDetails({u"first", u"", u"second"}, 0);
  h.Notes().AddNoteDetails({u"third", u"fourth"}, 2);
  // A later note with an empty message is dropped; otherwise the procedure name comes first and
  // the message after it, both at one tab.
  h.Notes().AddOneLaterNote(u"", u"ignored");
  h.Notes().AddOneLaterNote(u"message", u"Proc");
  const std::vector<std::u16string> expected = {u"first",      u"second", u"\tthird",
                                                u"\t\tfourth", u"\tProc", u"\tmessage"};
  EXPECT_EQ(h.Notes().lines.lines, expected);
}

TEST_F(HolderTest, ResultsFileRoundTripWithTheMarkAndTheVersionRaisedOnce) {
  TestHolder h;
  h.ResultsFile().MainFile.list_type = 0;
  h.Notes().Add(u"a note");
  h.ResultsFile().SetMainListCount(42);
  h.ResultsFile().SetParentFilename(u"/p/parent.lst");
  const std::u16string file = Path("out");
  // The name has no extension, so ".lst" is added, which is why the bytes are read from file +
  // ".lst".
  ASSERT_TRUE(h.SaveToFile(file, 600, 800, 96).ok());
  const std::vector<uint8_t> bytes = Bytes(file + u".lst");
  // At 0 is the signature and at 4 the pixels per inch, stored negated (96 becomes -96). Byte 56
  // holds 9 and the version is at 57; more than 464 bytes follow.
  ASSERT_GT(bytes.size(), 57u + 464u);
  EXPECT_EQ(bytes[56], 9);
  int32_t sig = 0, ppi = 0, version = 0;
  std::memcpy(&sig, bytes.data(), 4);
  std::memcpy(&ppi, bytes.data() + 4, 4);
  std::memcpy(&version, bytes.data() + 57, 4);
  EXPECT_EQ(sig, rt::CurrentSignature(0));
  EXPECT_EQ(ppi, -96);
  EXPECT_EQ(version, 19);

  int32_t told = -1;
  TestHolder back;
  // Reading calls this back with the main list count that was saved, 42.
  back.fOnMainListEntriesKnown = [&told](int32_t n) { told = n; };
  const T2_BooleanRec r = back.ReadWholeFromFile(file + u".lst", 0);
  EXPECT_TRUE(r.read_ok);
  EXPECT_TRUE(r.all_data_fields);
  EXPECT_EQ(told, 42);
  EXPECT_EQ(back.ResultsFile().Version(), 19);
  EXPECT_EQ(back.ResultsFile().ParentFilename(), u"/p/parent.lst");
  EXPECT_EQ(back.Notes().lines.lines, std::vector<std::u16string>{u"a note"});
  EXPECT_EQ(back.ResultsFile().OpenedFilename, file + u".lst");
  EXPECT_EQ(back.ResultsFile().MainFile.list_type, 0);

  // A higher version is kept on saving.
  back.ResultsFile().RaiseVersion(25);
  back.ResultsFile().RaiseVersion(3);
  ASSERT_TRUE(back.SaveToFile(Path("again.lst"), 1, 1, 96).ok());
  const std::vector<uint8_t> again = Bytes(Path("again.lst"));
  std::memcpy(&version, again.data() + 57, 4);
  EXPECT_EQ(version, 25);
}

TEST_F(HolderTest, ForeignShortAndDamagedFilesAreRefusedWithoutAnException) {
  TestHolder h;
  h.ResultsFile().MainFile.list_type = 0;
  const std::u16string good = Path("good.lst");
  ASSERT_TRUE(h.SaveToFile(good, 1, 1, 96).ok());
  std::vector<uint8_t> bytes = Bytes(good);
  auto write = [this](const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream f((dir_ / name).string(), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return Path(name);
  };
  std::vector<uint8_t> notes_count_huge = bytes;
  // The notes count sits after the 464-byte block at 57, a 4-byte length and the empty parent name
  // (zero units of two bytes each).
  const size_t notes_at = 57 + 464 + 4 + 2 * std::u16string(u"").size();
  const int32_t huge = 0x7FFFFFFF;
  std::memcpy(notes_count_huge.data() + notes_at, &huge, 4);
  // 40 bytes cut into the header and 300 cut into the 464-byte block; the huge count and the
  // missing file must fail as well, and none may throw.
  const std::vector<std::u16string> refused = {
      write("short.lst", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)),
      write("truncated.lst", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300)),
      write("counts.lst", notes_count_huge),
      Path("missing.lst"),
  };
  for (const auto& f : refused) {
    SCOPED_TRACE(platform::ToUtf8(f));
    TestHolder back;
    const T2_BooleanRec r = back.ReadWholeFromFile(f, 0);
    EXPECT_FALSE(r.read_ok);
    // A refused read leaves the holder as it was, so no file is recorded as opened.
    EXPECT_TRUE(back.ResultsFile().OpenedFilename.empty());
  }
  TestHolder other;
  // Tool 1 refuses a file whose signature was made for tool 0.
  EXPECT_FALSE(other.ReadWholeFromFile(good, 1).read_ok);  // another tool's file

  // A multi-tool file must carry the extra record.
  std::vector<uint8_t> multi = bytes;
  // The header is rewritten as the multi-tool list type, but the file lacks the extra record that
  // type needs, so the read must fail.
  rt::TCheckSignature header = rt::MakeCheckSignature(0, kListTypeMultiTool);
  std::memcpy(multi.data(), &header, sizeof header);
  TestHolder m;
  EXPECT_FALSE(m.ReadWholeFromFile(write("multi.lst", multi), 0).read_ok);
  // Saving where the file cannot be made is false, not an exception.
  EXPECT_FALSE(h.SaveToFile(Path("no/such/folder/x.lst"), 1, 1, 96).ok());
}

TEST_F(HolderTest, UnreadableTextsGoToTheNotesAndLogNeverToADialogInApiRuns) {
  TestHolder h;
  // In an API run, warnings go to the notes and the log, never to a dialog.
  h.IsAPIRun = true;
  h.fOnDudFile(u"/t/bad.txt");
  // The same unreadable file again adds neither a second entry nor a second note.
  h.fOnDudFile(u"/t/bad.txt");  // listed once
  EXPECT_EQ(h.Notes().dud_compute_files.items, std::vector<std::u16string>{u"/t/bad.txt"});
  EXPECT_EQ(h.Notes().lines.lines, std::vector<std::u16string>{u"\tFailed to read /t/bad.txt"});
  h.Notes().AllFilesHandledInfo.per_format[1] = 2;
  h.Notes().AllFilesHandledInfo.per_format[4] = 3;
  h.WarnAboutMixedFormats();
  h.WarnTooManyFilesInZipfile(9000);
  EXPECT_TRUE(platform::DialogCalls().empty());
  // One note for the unreadable file plus one each for the mixed-format and zip warnings.
  EXPECT_EQ(h.Notes().Count(), 3);
  // Counts only the formats with a non-zero file count, here slots 1 and 4; the string names them
  // as ANSI and Unicode.
  EXPECT_EQ(h.Notes().TotalCVFormats(), 2);
  EXPECT_EQ(h.Notes().TotalCVFormatStrs(), u"2 ANSI,3 Unicode");
}

TEST_F(HolderTest, FinishTextStatsDeviations) {
  TOne_text_stats_rec s;
  // Each expected value is the square root of the third field divided by the count minus one:
  // 40/4, 8/2, 250/10. A count of one or zero gives 0.
  s.sentences = {5, 3.0f, 40.0f};  // √(40/4) = √10
  s.paragraphs = {1, 3.0f, 9.0f};  // one unit: 0
  s.headings = {0, 0.0f, 0.0f};
  s.sections = {3, 1.0f, 8.0f};  // √4 = 2
  s.sttr_count = 11;
  s.sttr_sd = 250.0f;  // √25 = 5
  FinishTextStatsDeviations(s);
  EXPECT_NEAR(s.sentences.sd, std::sqrt(10.0), 1e-6);
  EXPECT_EQ(s.paragraphs.sd, 0.0f);
  EXPECT_EQ(s.headings.sd, 0.0f);
  EXPECT_FLOAT_EQ(s.sections.sd, 2.0f);
  EXPECT_FLOAT_EQ(s.sttr_sd, 5.0f);
}

TEST_F(HolderTest, ModifiedListsAndTheSortedOnlySet) {
  TestHolder h;
  // a uses the default kind; b and c are given kinds 47 and 48.
  TCVStatsList a(&h), b(&h, rt::TListKind{47}), c(&h, rt::TListKind{48});
  h.CVBaseLists().Add(&a, nullptr);
  h.CVBaseLists().Add(&b, nullptr);
  h.CVBaseLists().Add(&c, nullptr);
  // Indexes outside 0..2 give nullptr rather than failing.
  EXPECT_EQ(h.CVBaseLists().Get(3), nullptr);
  EXPECT_EQ(h.CVBaseLists().Get(-1), nullptr);
  a.ListModifications = rt::ModBit(rt::lmSorted);
  b.ListModifications = rt::ModBit(rt::lmDeleted);
  c.ListModifications = rt::ModBit(rt::lmDeleted);
  // With the flag at 0, a list that was only sorted counts as modified (bit 19 next to b's bit
  // 47); with it at 1 only the deleted entry remains.
  SetNoPromptAfterSort(0);
  EXPECT_EQ(h.GetModifiedLists(), (TListTypeSet{1} << 19) | (TListTypeSet{1} << 47));
  SetNoPromptAfterSort(1);
  EXPECT_EQ(h.GetModifiedLists(), TListTypeSet{1} << 47);
  EXPECT_FALSE(h.DoesListModifiedMatter(0));
  // Clearing the flags leaves an empty set.
  h.ClearListsModified(false);
  EXPECT_EQ(h.GetModifiedLists(), 0u);
}

TEST_F(HolderTest, ScriptProgressStoresThePairAndPostsToTheOwnWindow) {
  TestHolder h;
  h.HandleScriptProgress(3, 10);
  TTemp2Longint pair{};
  // The progress pair is stored where GetTemp2Longint can read it.
  GetTemp2Longint(&pair);
  EXPECT_EQ(pair.first, 3);
  EXPECT_EQ(pair.second, 10);
  // One message posted to the own window handle set in SetUp.
  const std::vector<platform::PostedMessage> expected = {{0x7000, 1025, 5640u, 0x7000}};
  EXPECT_EQ(platform::PostedMessages(), expected);
}

TEST_F(HolderTest, TextSettingsAndClientSize) {
  TestHolder h;
  EXPECT_EQ(h.Settings().ftextsettings.max_texts, 0);
  h.Settings().SetTextSettings(SampleTextSettings());
  EXPECT_EQ(h.Settings().ftextsettings.max_texts, INT32_MAX);
  EXPECT_EQ(h.GetLCID(), 0x0809u);
  h.ResultsFile().fCheck.value1 = -192;  // saved at 192 pixels per inch
  h.ResultsFile().fCheck.value2 = 800;
  h.ResultsFile().fCheck.value3 = 1000;
  const auto height = h.ResultsFile().TryToGetClientHeightOrWidth(2000, true);
  EXPECT_TRUE(height.valid);
  EXPECT_EQ(height.value, 400);
  EXPECT_EQ(h.ResultsFile().TryToGetClientHeightOrWidth(400, false).value, 300);
  h.ResultsFile().fCheck.value2 = 0;
  EXPECT_FALSE(h.ResultsFile().TryToGetClientHeightOrWidth(2000, true).valid);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(HolderTest, StandardNotesOfARun) {
  // The span the run's holder takes when it is made.
  SetIgnoreTagsSpan(1000);
  TestHolder h;
  h.BatchMode = true;
  h.Notes().fTotalFilesToProcess = 5;
  h.Notes().AllFilesHandledInfo.per_format[3] = 2;
  h.Notes().AllFilesHandledInfo.per_format[4] = 3;
  h.Notes().AllFilesHandledInfo.converted = 2;
  h.Notes().AllFilesHandledInfo.zipped = 1;
  // Marks a stop list as loaded for tool 0 so the "stop list" line is written; it is reset at the
  // end because the settings block is shared by the suite.
  const keelbox::TListLoadedRec loaded{1, 10};
  SetLemmaMatchStopRelLoaded(0, 2, &loaded);
  SetLemmaMatchStopRelFilename(0, 2, u"/lists/stop.txt");
  // The lists set since the holder was made reach it as an export takes
  // the settings.
  h.TakeSettings(THolderRunSettings::FromStore(0));
  h.StartStandardNotes(2, 0, u"MakeWordlist", u"a message");
  // Only the first ten lines are compared; the language settings begin at index 10.
  const std::vector<std::u16string> head(h.Notes().lines.lines.begin(), h.Notes().lines.lines.begin() + 10);
  const std::vector<std::u16string> expected = {u"word list",
                                                u"# 2",
                                                u"a message",
                                                u"\t5 total files to process",
                                                u"\t2 UTF-8",
                                                u"\t3 Unicode",
                                                u"\t2 files converted to Unicode",
                                                u"\t1 zipped",
                                                u"\ttags to ignore: <> (span 1000)",
                                                u"\tstop list: /lists/stop.txt"};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(h.Notes().lines.lines[10], u"current language settings");
  const keelbox::TListLoadedRec none{0, 0};
  SetLemmaMatchStopRelLoaded(0, 2, &none);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Overrides EldestSister so MergeWith finds a main list to copy the text format from and into.
class HolderWithList : public TestHolder {
 public:
  HolderWithList() : stats(this) {}
  TCVEldestSister* EldestSister() override { return &stats; }
  TCVStatsList stats;
};

TEST_F(HolderTest, MergingCopiesTheTextFormatAndTheOthersNotes) {
  HolderWithList mine, theirs;
  mine.stats.SetTextFormat(1);
  theirs.stats.SetTextFormat(rt::kTextFormatUnicode);
  theirs.Notes().Add(u"their note");
  // mine takes theirs' text format, then gets a "merged with <path> " line followed by their
  // notes.
  ASSERT_TRUE(mine.MergeWith(&theirs, u"/x/theirs.lst"));
  EXPECT_EQ(mine.stats.GetTextFormat(), rt::kTextFormatUnicode);
  ASSERT_EQ(mine.Notes().Count(), 2);
  EXPECT_EQ(mine.Notes().lines.lines[0].rfind(u"merged with /x/theirs.lst ", 0), 0u);
  EXPECT_EQ(mine.Notes().lines.lines[1], u"their note");
  // Without main lists nothing is copied and nothing fails.
  TestHolder a, b;
  EXPECT_TRUE(a.MergeWith(&b, u"b"));
}

TEST_F(HolderTest, ReadTextSettingsTakesTheDisplayFontOfTheSameLanguage) {
  keelbox::TTextsett_rec32 current = SampleTextSettings();
  SetText(current.lang.font_name, keelbox::kLangFontNameLen, u"Gentium");
  // The current settings use the same language as the sample but a different display font.
  SetTextSettings(&current);
  keelbox::TTextsett_rec32 stored_other = SampleTextSettings();
  stored_other.lang.language = 0x0407;
  // When the stored language matches the current one, the current font Gentium is used; with
  // another language the stored font Arial is kept.
  for (const auto& [stored, font] :
       {std::make_pair(SampleTextSettings(), u"Gentium"), std::make_pair(stored_other, u"Arial")}) {
    TestHolder writer;
    writer.Settings().ftextsettings = stored;
    platform::MemoryStream s;
    ASSERT_TRUE(writer.ResultsFile().SavedTextSettings(s, writer.Settings().ftextsettings));
    s.Seek(0);
    TestHolder reader;
    ASSERT_TRUE(reader.ResultsFile().ReadTextSettings(s, reader.Settings().ftextsettings));
    EXPECT_EQ(std::u16string(reader.Settings().ftextsettings.lang.font_name), font);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&reader.Settings().ftextsettings)[2], 1);
  }
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(HolderTest, TagRefreshReachesTheTextTagHandlerAndExportsReachTheListExport) {
  auto handler = std::make_shared<TTextTagHandler>(0x0809, 1252);
  auto shared_translate = std::make_shared<TTagsToTranslateList>(0x0809, 1252);
  shared_translate->items.resize(2);
  TTagsToTranslateList& translate = *shared_translate;
  // The holder is given shares of both handlers at construction.
  TCorvantisholder h(nullptr, nullptr, &kSampleTextSettings, handler, shared_translate);
  // Whoever else held the handlers lets go (as the state does when the texts
  // to process are freed): the holder's shares keep them alive.
  handler.reset();
  shared_translate.reset();
  ASSERT_EQ(h.TextTranslateTagHandler(), &translate);
  ASSERT_NE(h.TextTagHandler(), nullptr);
  h.TagsChecked = true;
  SetTagsTranslateWanted(0);
  SetTagTranslateModified(1);
  // The handler's settings taken again, as an export takes them.
  TTextTagHandler& tags = *h.TextTagHandler();
  // The handler takes its own settings again, built from the translate list, before the refresh.
  tags.TakeTagSettings(std::make_shared<const TTagSettingsTaken>(tags.TakenTagSettings(translate)));
  // Tag 1 leaves the lists and TagsChecked as they are; 233 clears TagsChecked and empties the
  // translate list, since it is marked changed and not wanted.
  h.UpdateSettingsFromTextbuf(1);  // other tags leave the tag lists alone
  EXPECT_EQ(translate.Count(), 2);
  EXPECT_TRUE(h.TagsChecked);
  h.UpdateSettingsFromTextbuf(233);
  EXPECT_FALSE(h.TagsChecked);
  EXPECT_EQ(translate.Count(), 0);  // marked changed and not wanted: emptied
  // Set back for later tests, since this is a shared global.
  SetTagTranslateModified(0);

  TCVStatsList list(&h);
  list.Add(TCVBaseStatsEntry::Create(Text(u"/t/a.txt", 10, 5, 12), &list, false));
  const std::u16string out = Path("stats.txt");
  // Writes a non-empty file for a real list and returns false for a null list.
  EXPECT_TRUE(h.SaveListAsTXT(&list, out));
  EXPECT_FALSE(Bytes(out).empty());
  EXPECT_FALSE(h.SaveListAsTXT(nullptr, out));
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(HolderTest, MenuItemsOfTheLoadedTagTreatmentAndTheItemRange) {
  TestHolder h;
  h.Settings().ftextsettings.wordlist_tag_treatment = 2;
  // Exactly the menu item of the loaded treatment, option 2 of 4, is checked.
  h.CheckMenuItemsAfterLoadFromFile();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(GetMenuItemChecked(WLTagTreatment_optionsToTagnumber(i)), i == 2 ? 1 : 0) << i;
  SetMenuItemChecked(224, 0);
  h.TryToSetAMenuItemChecked(224, true);
  EXPECT_EQ(GetMenuItemChecked(224), 1);
  // 225 and -1 lie outside the range the holder accepts, so neither changes a menu item.
  h.TryToSetAMenuItemChecked(225, true);  // ignored
  h.TryToSetAMenuItemChecked(-1, true);   // ignored
  EXPECT_EQ(GetMenuItemChecked(225), 0);
}

}  // namespace
}  // namespace cv
