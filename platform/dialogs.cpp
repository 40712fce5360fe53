#include "platform/dialogs.h"

#include <mutex>

namespace platform {
namespace {

std::recursive_mutex g_mutex;
DialogHook g_hook;
DialogLogger g_logger;
std::vector<DialogCall>& Calls() {
  static std::vector<DialogCall> calls;
  return calls;
}

}  // namespace

DialogAnswer ShowDialog(DialogKind kind, std::u16string_view text, std::u16string_view caption) {
  DialogCall call{kind, std::u16string(text), std::u16string(caption)};
  DialogHook hook;
  DialogLogger logger;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Calls().push_back(call);
    hook = g_hook;
    logger = g_logger;
  }
  if (logger) logger(text);
  if (hook) return hook(call);
  return (kind == DialogKind::Question || kind == DialogKind::QuestionWithAll) ? DialogAnswer::No
                                                                               : DialogAnswer::Ok;
}

bool AskYes(std::u16string_view question, std::u16string_view caption) {
  const DialogAnswer a = ShowDialog(DialogKind::Question, question, caption);
  return a == DialogAnswer::Yes || a == DialogAnswer::YesToAll;
}

void SetDialogHook(DialogHook hook) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

void SetDialogLogger(DialogLogger logger) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_logger = std::move(logger);
}

std::vector<DialogCall> DialogCalls() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return Calls();
}

void ClearDialogCalls() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Calls().clear();
}

}  // namespace platform
