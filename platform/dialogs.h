// Message boxes and questions.
//
// No dialog ever appears: each call is recorded, its text is handed to the
// dialog logger (the runtime routes it to the log file), and it is answered at
// once by a hook. Without a hook, questions are answered No and other dialogs
// Ok, so no library call ever blocks on a person.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

enum class DialogKind { Information, Warning, Error, Question, QuestionWithAll };

enum class DialogAnswer { Ok, Cancel, Yes, No, YesToAll, NoToAll };

struct DialogCall {
  DialogKind kind;
  std::u16string text;
  std::u16string caption;
};

DialogAnswer ShowDialog(DialogKind kind, std::u16string_view text, std::u16string_view caption = {});
// True when a question was answered Yes or YesToAll.
bool AskYes(std::u16string_view question, std::u16string_view caption = {});

using DialogHook = std::function<DialogAnswer(const DialogCall&)>;
// An empty hook restores the default answers.
void SetDialogHook(DialogHook hook);
using DialogLogger = std::function<void(std::u16string_view)>;
void SetDialogLogger(DialogLogger logger);

std::vector<DialogCall> DialogCalls();
void ClearDialogCalls();

}  // namespace platform
CV_RT_END
