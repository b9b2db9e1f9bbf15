/*
 * Sends each UserPrompts call through OnGui. OnGui runs the call at once on the GUI thread, or
 * posts it to the GUI thread and blocks the calling worker until the dialog's answer arrives.
 */
#include "desktop/ui/app/gui_thread_prompts.h"

#include <future>

#include "desktop/ui/base/qt_dispatcher.h"

namespace quillet::ui {

namespace {

template <class Answer>
Answer OnGui(std::function<Answer()> ask) {
  if (GuiThread().OnGuiThread()) return ask();
  std::promise<Answer> answer;
  std::future<Answer> result = answer.get_future();
  // The promise and the prompt are captured by reference, which holds because the worker stays
  // blocked in result.get() until set_value has run.
  GuiThread().Post([&answer, &ask] { answer.set_value(ask()); });
  return result.get();
}

}  // namespace

void GuiThreadPrompts::ShowMessage(const Message& message) {
  OnGui<bool>([&] {
    gui_->ShowMessage(message);
    return true;
  });
}

bool GuiThreadPrompts::AskYesNo(const Message& question) {
  return OnGui<bool>([&] { return gui_->AskYesNo(question); });
}

std::optional<PasswordEntry> GuiThreadPrompts::AskPassword(PasswordDialog dialog) {
  return OnGui<std::optional<PasswordEntry>>([&] { return gui_->AskPassword(dialog); });
}

std::optional<std::string> GuiThreadPrompts::ChoosePath(PathDialog dialog, const std::string& initial) {
  return OnGui<std::optional<std::string>>([&] { return gui_->ChoosePath(dialog, initial); });
}

}  // namespace quillet::ui
