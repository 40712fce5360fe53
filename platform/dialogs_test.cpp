/*
 * Tests the recorded, non-blocking dialogs: with no hook every kind is answered at once with its
 * default and its text is logged, while a set hook's answer is passed straight back until an empty
 * hook restores the defaults. Hook, logger and record are process-wide, so the fixture clears the
 * record before each test and resets all three after it.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class DialogsTest : public testing::Test {
 protected:
  void SetUp() override { ClearDialogCalls(); }
  void TearDown() override {
    SetDialogHook(nullptr);
    // The logger lambda captures a test's local vector by reference, so leaving it installed would
    // let a later dialog write to a destroyed vector.
    SetDialogLogger(nullptr);
    ClearDialogCalls();
  }
};

TEST_F(DialogsTest, DefaultsAnswerAtOnceAndLogTheText) {
  std::vector<std::u16string> logged;
  SetDialogLogger([&](std::u16string_view text) { logged.emplace_back(text); });
  const struct {
    DialogKind kind;
    DialogAnswer answer;
  } cases[] = {
      {DialogKind::Information, DialogAnswer::Ok},     {DialogKind::Warning, DialogAnswer::Ok},
      {DialogKind::Error, DialogAnswer::Ok},           {DialogKind::Question, DialogAnswer::No},
      {DialogKind::QuestionWithAll, DialogAnswer::No},
  };
  // Five ShowDialog calls plus the AskYes below make six records and six logged texts, the last
  // being the question's.
  for (const auto& c : cases) EXPECT_EQ(ShowDialog(c.kind, u"text", u"caption"), c.answer);
  EXPECT_FALSE(AskYes(u"Overwrite?", u"Corvantis"));
  const auto calls = DialogCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5].kind, DialogKind::Question);
  EXPECT_EQ(calls[5].text, u"Overwrite?");
  EXPECT_EQ(calls[5].caption, u"Corvantis");
  EXPECT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged.back(), u"Overwrite?");
}

TEST_F(DialogsTest, HookAnswersAndAnEmptyHookRestoresDefaults) {
  std::vector<DialogKind> asked;
  DialogAnswer next = DialogAnswer::Yes;
  SetDialogHook([&](const DialogCall& call) {
    asked.push_back(call.kind);
    return next;
  });
  const struct {
    DialogAnswer answer;
    bool yes;
  } cases[] = {{DialogAnswer::Yes, true},
               {DialogAnswer::YesToAll, true},
               {DialogAnswer::No, false},
               {DialogAnswer::NoToAll, false},
               {DialogAnswer::Cancel, false}};
  // Cancel, No and NoToAll all make AskYes false; only Yes and YesToAll count.
  for (const auto& c : cases) {
    next = c.answer;
    EXPECT_EQ(AskYes(u"q"), c.yes);
  }
  next = DialogAnswer::Cancel;
  EXPECT_EQ(ShowDialog(DialogKind::Error, u"e"), DialogAnswer::Cancel);
  // Five AskYes calls plus this Error dialog reached the hook, so it saw six.
  EXPECT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked.back(), DialogKind::Error);
  SetDialogHook(nullptr);
  EXPECT_EQ(ShowDialog(DialogKind::Question, u"q"), DialogAnswer::No);
  EXPECT_EQ(asked.size(), 6u);
  // The seventh call is still recorded but skips the cleared hook, so asked stays at six.
  EXPECT_EQ(DialogCalls().size(), 7u);
}

}  // namespace
}  // namespace platform
