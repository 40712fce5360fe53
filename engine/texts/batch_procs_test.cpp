// Batch record, Wine guard, saved-file tests and the framework's start-up.
#include "engine/texts/batch_procs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/texts/chosen_files_base_types.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/texts/texts_framework_state.h"
#include "platform/dialogs.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Covers an extension in any case, a different extension kept with ".zip" added after it, a dot
// inside a folder name, and the empty name, which takes the formatted message text.
TEST(BatchProcs, SetBatchZipName) {
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"results", u"results.zip"},
      {u"results.zip", u"results.zip"},
      {u"RESULTS.ZIP", u"RESULTS.ZIP"},
      {u"results.lst", u"results.lst.zip"},
      {u"folder.x/results", u"folder.x/results.zip"},
      {u"", u" batch.zip"},
  };
  for (const Case& c : cases) {
    TBatchProceduresRec rec;
    SetBatchZipName(rec, c.name);
    EXPECT_EQ(rec.ZipShortFilename, c.expected) << platform::ToUtf8(c.name);
  }
}

// InitBatchProcedures first resets the whole record, so earlier counts and names are gone, and it
// sets only three of the five handlers; calling those three must return without effect.
TEST(BatchProcs, DefaultHandlersAreSetAndHarmless) {
  TDummy dummy;
  TBatchProceduresRec rec;
  rec.files_saved = 7;
  rec.ZipShortFilename = u"old.zip";
  InitBatchProcedures(rec, dummy);
  EXPECT_EQ(rec.files_saved, 0);
  EXPECT_TRUE(rec.ZipShortFilename.empty());
  ASSERT_TRUE(rec.OnBatchFileNameAndMaxN);
  ASSERT_TRUE(rec.OnZippingASection);
  ASSERT_TRUE(rec.OnProgressing);
  EXPECT_FALSE(rec.OnAddingToZip);
  EXPECT_FALSE(rec.OnZipProgress);
  rec.OnBatchFileNameAndMaxN(u"b.zip", u"zipping", 3);
  rec.OnZippingASection(1, 2, true, false);
  rec.OnProgressing(5);
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id, so test processes running at once use separate
    // folders and logs.
    dir_ = fs::temp_directory_path() / ("texts_batch_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    log_ = dir_ / "run.log";
    // An empty log file exists before logging points at it, so LogLines reads only what the code
    // writes afterwards.
    std::ofstream(log_).close();
    rt::SetLogFilename(platform::FromUtf8(log_.string()));
  }
  void TearDown() override {
    // Logging and the dialog hook are global settings, so they are reset before the next test, and
    // the folder is removed last.
    rt::SetLoggingSwitch(false);
    platform::SetDialogHook({});
    platform::ClearDialogCalls();
    fs::remove_all(dir_);
  }
  std::vector<std::string> LogLines() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path dir_;
  fs::path log_;
};

TEST_F(LogFile, AvoidDodgyRoutine) {
  // Outside Wine, the one-argument call must neither avoid the routine nor ask a question, even
  // with logging on and a hook that answers yes.
  EXPECT_FALSE(DetectRunningUnderWine());
  rt::SetLoggingSwitch(true);
  platform::SetDialogHook([](const platform::DialogCall&) { return platform::DialogAnswer::Yes; });
  EXPECT_FALSE(AvoidDodgyRoutine(u"CheckforUnicode"));
  EXPECT_TRUE(platform::DialogCalls().empty());
  // Under Wine the question is asked only when logging is on. Without logging the routine is
  // avoided unasked; otherwise the answer decides, and the log records the check and the choice.
  struct Case {
    const char* name;
    bool wine;
    bool logging;
    platform::DialogAnswer answer;
    bool avoid;
    size_t questions;
    std::vector<std::string> log;
  } cases[] = {
      {"not under Wine", false, true, platform::DialogAnswer::Yes, false, 0, {}},
      {"Wine, no log", true, false, platform::DialogAnswer::No, true, 0, {}},
      {"Wine, log, yes",
       true,
       true,
       platform::DialogAnswer::Yes,
       true,
       1,
       {"check run in ZipFileExists", "avoiding"}},
      {"Wine, log, no",
       true,
       true,
       platform::DialogAnswer::No,
       false,
       1,
       {"check run in ZipFileExists", "trying dodgy routine"}},
  };
  for (const Case& c : cases) {
    // The log is emptied and the dialog record cleared for each case, so lines and questions are
    // counted per case.
    std::ofstream(log_, std::ios::trunc).close();
    platform::ClearDialogCalls();
    rt::SetLoggingSwitch(c.logging);
    const platform::DialogAnswer answer = c.answer;
    // The hook answers every question with this case's answer and is replaced for each case.
    platform::SetDialogHook([answer](const platform::DialogCall&) { return answer; });
    EXPECT_EQ(AvoidDodgyRoutine(u"ZipFileExists", c.wine), c.avoid) << c.name;
    const auto calls = platform::DialogCalls();
    ASSERT_EQ(calls.size(), c.questions) << c.name;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].kind, platform::DialogKind::Question);
      EXPECT_EQ(calls[0].text, u"Avoid a dodgy routine?");
    }
    // The dialog text may be logged as well; the guard's own lines come in order.
    std::vector<std::string> own;
    for (const std::string& line : LogLines()) {
      if (line.find("dodgy routine?") == std::string::npos) own.push_back(line);
    }
    EXPECT_EQ(own, c.log) << c.name;
  }
}

TEST_F(LogFile, FrameworkStartAndFinish) {
  TTextsFrameworkState state;
  state.BatchProcedures.files_saved = 3;
  // Starting resets the batch record (files_saved 3 becomes 0), sets its default handlers, builds
  // the global entity list and sets the temporary folder.
  StartTextsFramework(state);
  EXPECT_FALSE(state.RunningUnderWine);
  EXPECT_EQ(state.BatchProcedures.files_saved, 0);
  EXPECT_TRUE(state.BatchProcedures.OnProgressing);
  ASSERT_NE(state.GlobalEntityList, nullptr);
  EXPECT_EQ(state.GlobalEntityList->Count(), 3);
  EXPECT_EQ(state.BaseDataSet.list, 25);
  EXPECT_FALSE(rt::TempFolder().empty());

  // Logging is switched on only before finishing, so the log holds just the three quit lines, in
  // the order the framework finishes its parts. Finishing also sets the entity list to null and
  // clears the batch handlers.
  rt::SetLoggingSwitch(true);
  FinishTextsFramework(state);
  EXPECT_EQ(state.GlobalEntityList, nullptr);
  EXPECT_FALSE(state.BatchProcedures.OnProgressing);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"quit multi_tool_base, ", "quit chosenfilesBaseU, ",
                                                  "quit myTagSwapLists, "}));
}

// Saved-file tests against files written here: headers of each kind, damaged
// and foreign files, and batch zips.
class SavedFiles : public ::testing::Test {
 protected:
  // A folder named by process id holds every file a test writes, and TearDown removes it with all
  // its contents.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("texts_saved_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns the path as UTF-16, the form the checked functions take.
  std::u16string WriteBytes(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return platform::FromUtf8(p.string());
  }
  // A results file: header of `tool` and `list_type`, optionally finished
  // (mark 9 in byte 56), then some body bytes.
  std::u16string WriteResults(const std::string& name, int tool, int list_type, bool finished = true,
                              size_t keep = std::string::npos) {
    // The header is the raw bytes of the signature record, so the file starts with what
    // MakeCheckSignature gives for that tool and list type.
    rt::TCheckSignature h = rt::MakeCheckSignature(tool, list_type);
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    if (finished) bytes[rt::kExtraRecordMarkOffset] = static_cast<char>(rt::kExtraRecordMark);
    bytes += std::string(100, 'x');
    // keep cuts the file to its first keep bytes; a keep of 56 drops the finish mark and
    // everything after it.
    return WriteBytes(name, bytes.substr(0, keep));
  }
  std::u16string WriteZip(const std::string& name, const std::string& comment, int entries) {
    const fs::path p = dir_ / name;
    // Entries r0.lst, r1.lst and so on hold short text bodies, and the comment is set before
    // closing so it is in the written archive.
    auto zip = platform::ZipArchive::Open(p.string(), platform::ZipArchive::Mode::Create);
    EXPECT_NE(zip, nullptr);
    for (int i = 0; i < entries; ++i) {
      const std::string body = "entry " + std::to_string(i);
      EXPECT_TRUE(zip->AddFromMemory("r" + std::to_string(i) + ".lst", body.data(), body.size()));
    }
    EXPECT_TRUE(zip->SetComment(comment));
    EXPECT_TRUE(zip->Close());
    return platform::FromUtf8(p.string());
  }
  // An archive without entries: only its end record, with the comment.
  std::u16string WriteEmptyZip(const std::string& name, const std::string& comment) {
    std::string eocd("PK\x05\x06", 4);
    // The sixteen zero bytes are the disk numbers, entry counts, directory size and offset, all
    // zero; the comment length follows as two little-endian bytes.
    eocd += std::string(16, '\0');
    eocd.push_back(static_cast<char>(comment.size() & 0xFF));
    eocd.push_back(static_cast<char>(comment.size() >> 8));
    return WriteBytes(name, eocd + comment);
  }
  fs::path dir_;
};

TEST_F(SavedFiles, IsAToolFileOfType) {
  // An unfinished file still matches its tool. A batch zip needs both the word-list batch comment
  // and at least one entry. Missing files, folders and damaged archives answer false.
  struct Case {
    const char* name;
    std::u16string file;
    int tool;
    bool expected;
  } cases[] = {
      {"word list for tool 0", WriteResults("a.lst", 0, 0), 0, true},
      {"word list asked as concordance", WriteResults("b.lst", 0, 0), 1, false},
      {"unfinished word list", WriteResults("c.lst", 0, 0, false), 0, true},
      {"concordance for tool 1", WriteResults("d.cnc", 1, 10), 1, true},
      {"key words for tool 2", WriteResults("e.kws", 2, 1), 2, true},
      {"index for tool 0", WriteResults("f.tokens", 0, 23), 0, true},
      {"list type of another tool", WriteResults("g.lst", 0, 10), 0, false},
      {"signature of another tool", WriteResults("h.lst", 1, 0), 0, false},
      {"list type of no tool", WriteResults("i.dat", 0, 25), 0, false},
      {"header cut short", WriteResults("j.lst", 0, 0, true, 56), 0, false},
      {"unknown signature", WriteBytes("k.lst", std::string(200, '\x01')), 0, false},
      {"plain text", WriteBytes("l.txt", "just some words of a text, nothing more than that at all"), 0,
       false},
      {"missing", platform::FromUtf8((dir_ / "none.lst").string()), 0, false},
      {"folder", platform::FromUtf8(dir_.string()), 0, false},
      {"word-list batch zip", WriteZip("m.zip", "Corvan Batch file .lst", 2), 0, true},
      {"batch zip without entries", WriteEmptyZip("n.zip", "Corvan Batch file .lst"), 0, false},
      {"concordance batch zip asked as word lists", WriteZip("o.zip", "Corvan Batch file .cnc", 2), 0, false},
      {"zip of something else", WriteZip("p.zip", "holiday photos", 2), 0, false},
      {"zip without comment", WriteZip("q.zip", "", 1), 0, false},
      {"zip magic, damaged archive", WriteBytes("r.zip", std::string("PK\x03\x04", 4) + std::string(40, 'z')),
       0, false},
  };
  // Each case names itself in the failure message because all cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(IsAToolFileOfType(c.file, c.tool), c.expected) << c.name;
}

TEST_F(SavedFiles, RecordIsFilledFromTheHeaderAndTheZip) {
  TCV_MainFile_rec rec;
  rec.fname = WriteResults("a.cnc", 1, 10);
  // IsMainFileForTool reads the header into the record, filling its list type, tool and signature.
  ASSERT_TRUE(IsMainFileForTool(rec, 1));
  EXPECT_EQ(rec.list_type, 10);
  EXPECT_EQ(rec.tool, 1);
  EXPECT_EQ(rec.check.signature, rt::CurrentSignature(1));

  TCV_MainFile_rec zip;
  zip.fname = WriteZip("b.zip", BatchZipComment(10), 3);
  zip.list_type = 10;
  EXPECT_TRUE(IsAZipFile(zip.fname));
  // The batch check uses the list_type set on the record before the call and counts the archive's
  // entries into count.
  ASSERT_TRUE(IsABatchZipFileForListType(zip));
  EXPECT_EQ(zip.count, 3);
  // The comment for list type 0 is the same word-list batch comment the zips above were written
  // with.
  EXPECT_EQ(BatchZipComment(0), "Corvan Batch file .lst");
}

TEST(SavedFileTables, EveryListTypeOfAToolHasItsExtension) {
  // The loop runs from -1 through kListTypeCount inclusive, so -1 and kListTypeCount itself are
  // checked too.
  for (int lt = -1; lt <= rt::kListTypeCount; ++lt) {
    const uint8_t tool = ToolTypeFromListType(lt);
    const std::u16string ext = DefaultExtFromListType(lt);
    ASSERT_GE(ext.size(), 2u);
    EXPECT_EQ(ext[0], u'.');
    // A list type without a tool must fall back to ".dat". One with a tool must belong to tool 0,
    // 1 or 2 and have a name other than the generic "list type" text.
    if (tool == kNoTool) {
      EXPECT_EQ(ext, u".dat") << lt;
    } else {
      EXPECT_LT(tool, 3) << lt;
      EXPECT_NE(rt::ListTypeAsString(lt).rfind(u"list type", 0), 0u) << "unnamed list type " << lt;
    }
  }
}

}  // namespace
}  // namespace cv
