#include "platform/dialogs.h"

#include <mutex>

namespace platform {
namespace {

// The state is made on first use, because the runtime's static initialisers
// set the logger while the library loads, in an order no file controls; it is
// never destroyed, so that dialogs shown by shutdown code still work.
struct DialogState {
  std::recursive_mutex mutex;
  DialogHook hook;
  DialogLogger logger;
  std::vector<DialogCall> calls;
};

DialogState& State() {
  static DialogState* const state = new DialogState;
  return *state;
}

}  // namespace

DialogAnswer ShowDialog(DialogKind kind, std::u16string_view text, std::u16string_view caption) {
  DialogCall call{kind, std::u16string(text), std::u16string(caption)};
  DialogHook hook;
  DialogLogger logger;
  {
    DialogState& st = State();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    st.calls.push_back(call);
    hook = st.hook;
    logger = st.logger;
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
  DialogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.hook = std::move(hook);
}

void SetDialogLogger(DialogLogger logger) {
  DialogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.logger = std::move(logger);
}

std::vector<DialogCall> DialogCalls() {
  DialogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  return st.calls;
}

void ClearDialogCalls() {
  DialogState& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  st.calls.clear();
}

}  // namespace platform
