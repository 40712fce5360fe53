/*
 * Exercises the progress object and the posting helpers against a private settings block and the
 * platform's recorded list of posted messages. Each test starts with shell window 0x5000, own
 * window 0x7000, tool 3, stop state 0, a zeroed block record, and empty message and dialog logs.
 * Codes keeps only the WM_USER+1 code messages. BlockRecord reads the record as the shell would
 * see it. Tests check the order and packing of posted messages, what hiding suppresses, how
 * messages are cut, how errors are routed, status-bar output and the settings-reading helpers.
 */
#include "engine/cvm/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/message_sink.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

constexpr uint32_t kShell = 0x5000;
constexpr uint32_t kOwn = 0x7000;

class ProgressTest : public ::testing::Test {
 protected:
  // One block serves the whole suite; SetUp rezeroes its progress record before every test.
  static void SetUpTestSuite() { block_ = std::make_unique<cv_test::PrivateSettingsBlock>("progtest"); }
  static void TearDownTestSuite() { block_.reset(); }
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;

  void SetUp() override {
    SetShellWnd(kShell);
    rt::set_global_own_HWnd(kOwn);
    rt::set_current_tool_var(3);
    rt::set_global_panic_state(0);
    keelbox::tProgressParams zero;
    std::memset(&zero, 0, sizeof zero);
    SetProgressParams(&zero);
    platform::ClearPostedMessages();
    platform::ClearDialogCalls();
  }
  // Removes the hook so a lambda capturing a finished test's locals is never called later.
  void TearDown() override { rt::SetErrorMessageHook(nullptr); }

  static std::vector<platform::PostedMessage> Codes() {
    std::vector<platform::PostedMessage> codes;
    for (const auto& m : platform::PostedMessages())
      if (m.message == kMsgCode) codes.push_back(m);
    return codes;
  }
  static keelbox::tProgressParams BlockRecord() {
    keelbox::tProgressParams p;
    GetProgressParams(&p);
    return p;
  }
};

// Expects the notice 1252 (1024+228) with tool 3, then code message 1025 with 202712 = 6104 | (3
// << 16). The subscriber checks that the block already held 37 when the code was posted.
TEST_F(ProgressTest, ReportForTool3Code6104PostsTheNoticeThenTheCodeWithTheRecordInTheBlock) {
  TProgressClass p;
  int32_t percent_in_block_when_posted = -1;
  const int id = platform::SubscribePostedMessages([&](const platform::PostedMessage& m) {
    if (m.message == kMsgCode) percent_in_block_when_posted = BlockRecord().this_text_percent;
  });
  EXPECT_TRUE(p.ThisPercent(37));
  platform::UnsubscribePostedMessages(id);
  const std::vector<platform::PostedMessage> expected = {
      {kShell, 1252, 3, static_cast<int32_t>(kOwn)},
      {kShell, 1025, 202712, static_cast<int32_t>(kOwn)},
  };
  EXPECT_EQ(platform::PostedMessages(), expected);
  EXPECT_EQ(percent_in_block_when_posted, 37);
}

TEST_F(ProgressTest, APercentageReportedTwicePostsOnce) {
  TProgressClass p;
  EXPECT_TRUE(p.ThisPercent(5));
  EXPECT_FALSE(p.ThisPercent(5));
  ASSERT_EQ(Codes().size(), 1u);
  // The overall value reports its own change even when it equals this text's.
  EXPECT_TRUE(p.OverallPercent(5));
  EXPECT_FALSE(p.OverallPercent(5));
  ASSERT_EQ(Codes().size(), 2u);
  EXPECT_EQ(Codes()[1].wparam & 0xFFFF, kCodeOverallPercent);
}

// While hidden, the record changes but neither the block nor the message list does, until
// ShowWhere posts 6100 and copies the kept record.
TEST_F(ProgressTest, HiddenReportsPostNothingButUpdateTheRecord) {
  TProgressClass p;
  p.SetHidden(true);
  p.ProgressShortMessage(u"reading");
  EXPECT_TRUE(p.ThisPercent(50));
  p.RunningWords(1234);
  EXPECT_TRUE(platform::PostedMessages().empty());
  EXPECT_EQ(std::u16string(p.Params().short_message), u"reading");
  EXPECT_EQ(+p.Params().this_text_percent, 50);
  EXPECT_EQ(+p.Params().running_words, 1234);
  EXPECT_EQ(+BlockRecord().this_text_percent, 0);  // the block was not written
  // Showing again reports from the kept record.
  p.ShowWhere(kAtShell);
  ASSERT_EQ(Codes().size(), 1u);
  EXPECT_EQ(Codes()[0].wparam & 0xFFFF, kCodeShowProgress);
  EXPECT_EQ(+BlockRecord().running_words, 1234);
}

// Three cases: no own window, no shell window, and the shell being the own window. Neither reports
// nor a direct PostCodeToShell post anything.
TEST_F(ProgressTest, NothingIsPostedWithoutOwnWindowOrShellOrWhenTheyAreOne) {
  struct Case {
    uint32_t own, shell;
  };
  for (const Case& c : {Case{0, kShell}, Case{kOwn, 0}, Case{kShell, kShell}}) {
    SCOPED_TRACE(c.own);
    rt::set_global_own_HWnd(c.own);
    SetShellWnd(c.shell);
    platform::ClearPostedMessages();
    TProgressClass p;
    p.ThisPercent(12);
    p.ProgressLongMessage(u"long");
    EXPECT_FALSE(PostCodeToShell(kCodeMemory));
    EXPECT_TRUE(platform::PostedMessages().empty());
  }
}

// The 250-character text is overwritten by "ok" with zeros after it. The 300-character long
// message keeps exactly 200 characters and a terminator.
TEST_F(ProgressTest, ShortMessagesAreCutTo200CharactersWithZeroFill) {
  TProgressClass p;
  p.ProgressLongMessage(std::u16string(300, u'x'));
  p.ProgressShortMessage(std::u16string(250, u'a'));
  p.ProgressShortMessage(u"ok");
  const keelbox::tProgressParams r = BlockRecord();
  EXPECT_EQ(std::u16string(r.short_message), u"ok");
  for (size_t i = 2; i < 201; ++i) ASSERT_EQ(r.short_message[i], 0) << i;
  EXPECT_EQ(std::u16string(r.long_message, 200), std::u16string(200, u'x'));
  EXPECT_EQ(r.long_message[200], 0);
}

// Earlier values are wiped except the given centre. Show (6100) is posted before clear-all (6112).
TEST_F(ProgressTest, ClearAllAndShowZeroesTheRecordKeepsTheCentreAndPosts6112) {
  TProgressClass p;
  p.ThisPercent(40);
  p.RunningWords(99);
  platform::ClearPostedMessages();
  p.ClearAllAndShow(320, 240, kAtShell);
  const auto codes = Codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].wparam & 0xFFFF, kCodeShowProgress);
  EXPECT_EQ(codes[1].wparam & 0xFFFF, kCodeClearAllAndShow);
  const keelbox::tProgressParams r = BlockRecord();
  EXPECT_EQ(+r.centre_x, 320);
  EXPECT_EQ(+r.centre_y, 240);
  EXPECT_EQ(+r.this_text_percent, 0);
  EXPECT_EQ(+r.running_words, 0);
}

// Only the hide code is posted while hidden; the 20% report is dropped, and restoring posts Show.
// After freeing, both hide and restore report false.
TEST_F(ProgressTest, HideAndRestore) {
  TProgressClass* p = CreateGlobalProgress();
  ASSERT_EQ(global_progress(), p);
  p->ThisPercent(10);
  platform::ClearPostedMessages();
  ASSERT_TRUE(HideProgressTemporarily());
  ASSERT_EQ(Codes().size(), 1u);
  EXPECT_EQ(Codes()[0].wparam & 0xFFFF, kCodeHideProgress);
  EXPECT_TRUE(p->Hidden());
  p->ThisPercent(20);
  EXPECT_EQ(Codes().size(), 1u);
  ASSERT_TRUE(RestoreProgress());
  EXPECT_FALSE(p->Hidden());
  EXPECT_EQ(Codes().back().wparam & 0xFFFF, kCodeShowProgress);
  FreeGlobalProgress();
  EXPECT_EQ(global_progress(), nullptr);
  EXPECT_FALSE(HideProgressTemporarily());
  EXPECT_FALSE(RestoreProgress());
}

// A plain error leaves the stop state at 0; a fatal error sets 3 and returns. The error raised
// while hidden is still the third call the hook hears.
TEST_F(ProgressTest, ErrorsNeverShowADialogAndAFatalErrorReturnsWithTheRunStopped) {
  std::vector<std::pair<int, std::u16string>> heard;
  rt::SetErrorMessageHook(
      [&](int kind, std::u16string_view text) { heard.emplace_back(kind, std::u16string(text)); });
  TProgressClass p;
  p.ShowError(u"cannot read x.txt");
  EXPECT_EQ(rt::global_panic_state(), 0);
  p.FatalError(u"out of memory");  // returns: the process goes on
  EXPECT_EQ(rt::global_panic_state(), 3);
  p.SetHidden(true);
  p.ShowError(u"while hidden");
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], std::make_pair(11, std::u16string(u"cannot read x.txt")));
  EXPECT_EQ(heard[1], std::make_pair(12, std::u16string(u"out of memory")));
  EXPECT_TRUE(platform::DialogCalls().empty());
  EXPECT_TRUE(Codes().empty());  // errors post no code
}

// Claims 11 panels, enough for ReportProgress to choose the status bar, and logs each call as a
// short string.
class FakeBar : public TProgressStatusBar {
 public:
  int PanelCount() const override { return 11; }
  void ShowBar(int panel, int32_t percent) override {
    log.push_back("bar" + std::to_string(panel) + "=" + std::to_string(percent));
  }
  void ClearBar(int panel) override { log.push_back("clear" + std::to_string(panel)); }
  void SetPanelText(int panel, const std::u16string& text) override {
    log.push_back("text" + std::to_string(panel) + "=" + std::string(text.begin(), text.end()));
  }
  void SetPanelStyle(int panel, int style) override {
    log.push_back("style" + std::to_string(panel) + "=" + std::to_string(style));
  }
  std::vector<std::string> log;
};

// Traced: 7 with the bar off gives "text0=7%". Switching the bar on gives "style3=8", and 8 then
// gives "bar3=8". OverallPercent(0) equals the stored 0 and logs nothing; 3 gives "bar2=3". The
// earlier Show logs nothing at the tool.
TEST_F(ProgressTest, InsideTheToolReportsGoToTheStatusBarAndPostNothing) {
  TProgressClass p;
  FakeBar bar;
  p.SetProgressStatusBar(&bar);
  p.ShowWhere(kAtTool);
  platform::ClearPostedMessages();
  p.ThisPercent(7);  // text panel while the bar is not in use
  p.SetUsing_statusbar_progress_THIS(true);
  p.ThisPercent(8);
  p.OverallPercent(0);
  p.OverallPercent(3);
  p.ProgressShortMessage(u"hi");
  const std::vector<std::string> expected = {"text0=7%", "style3=8", "bar3=8", "bar2=3", "text1=hi"};
  EXPECT_EQ(bar.log, expected);
  EXPECT_TRUE(platform::PostedMessages().empty());
}

// The script code goes to the own window as 1025 with (3 << 16) | 5640. With no own window it
// returns false and posts nothing.
TEST_F(ProgressTest, ScriptCodeToOwnWindowAndShellNotice) {
  EXPECT_TRUE(PostCodeToOwnWindow(kCodeScriptProgress));
  const std::vector<platform::PostedMessage> expected = {
      {kOwn, 1025, (3u << 16) | 5640u, static_cast<int32_t>(kOwn)}};
  EXPECT_EQ(platform::PostedMessages(), expected);
  platform::ClearPostedMessages();
  rt::set_global_own_HWnd(0);
  EXPECT_FALSE(PostCodeToOwnWindow(kCodeScriptProgress));
  EXPECT_TRUE(platform::PostedMessages().empty());
}

// Each kind reads its own switch for tool 1; kind 3 and tool 2, which is not set here, are
// expected false. Clearing the high bytes turns the lemma and stop switches off.
TEST_F(ProgressTest, LemmaMatchStopRelLoadOptionReadsEachListKindsSwitch) {
  SetLemmaListSettings(1, 0x0100);
  TMatchListSettings m;
  std::memset(&m, 0, sizeof m);
  reinterpret_cast<uint8_t*>(&m)[104] = 1;
  SetMatchListSettings(1, &m);
  SetStopListSettings(1, 0x01000000);
  EXPECT_TRUE(LemmaMatchStopRelLoadOption(1, 0));
  EXPECT_TRUE(LemmaMatchStopRelLoadOption(1, 1));
  EXPECT_TRUE(LemmaMatchStopRelLoadOption(1, 2));
  EXPECT_FALSE(LemmaMatchStopRelLoadOption(1, 3));
  EXPECT_FALSE(LemmaMatchStopRelLoadOption(2, 0));
  SetLemmaListSettings(1, 0x00FF);
  SetStopListSettings(1, 0x00FFFFFF);
  EXPECT_FALSE(LemmaMatchStopRelLoadOption(1, 0));
  EXPECT_FALSE(LemmaMatchStopRelLoadOption(1, 2));
}

TEST_F(ProgressTest, BugRecordGivesTheReportText) {
  SetCurrentBugRec(u"preparing the buffer", u"SetupTheBuffer");
  EXPECT_EQ(CurrentBugReportText(), u"Problem while preparing the buffer (SetupTheBuffer)");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// For tool 3, the shell is expected to receive 1024+612 with the tool and the own window. For tool
// 16 nothing is posted, but the own window is still zeroed.
TEST_F(ProgressTest, UnsetOwnWindowTellsTheShellExceptForTheShellTool) {
  UnsetOwnWindow();
  EXPECT_EQ(rt::global_own_HWnd(), 0u);
  const std::vector<platform::PostedMessage> expected = {{kShell, 1024 + 612, 3, static_cast<int32_t>(kOwn)}};
  EXPECT_EQ(platform::PostedMessages(), expected);
  platform::ClearPostedMessages();
  rt::set_global_own_HWnd(kOwn);
  rt::set_current_tool_var(16);
  UnsetOwnWindow();
  EXPECT_EQ(rt::global_own_HWnd(), 0u);
  EXPECT_TRUE(platform::PostedMessages().empty());
}

// Logging stays off until the file exists. The bug record then writes its "caption: routine" line,
// which is read back after logging is switched off again.
TEST_F(ProgressTest, LoggingFromSettingsNeedsTheSwitchANameAndAnExistingFile) {
  const cv_test::TempFolder folder("progress_log");
  const std::string path = folder.File("progress_log.txt");
  const std::u16string name = platform::FromUtf8(path);
  SetTheLogFileName(name.c_str());
  SetLogging(1);
  SetupLoggingFromSettings();
  EXPECT_FALSE(rt::global_keeping_log());  // no such file yet
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  SetupLoggingFromSettings();
  EXPECT_TRUE(rt::global_keeping_log());
  SetCurrentBugRec(u"reading", u"ReadAndProcess");
  SetLogging(0);
  SetupLoggingFromSettings();
  EXPECT_FALSE(rt::global_keeping_log());
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(line, "reading: ReadAndProcess\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace cv
