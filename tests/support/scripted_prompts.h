// UserPrompts with scripted answers: records every message, question and dialog, and answers from
// queues the test fills. An exhausted queue answers No / Cancel and counts as unscripted.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app/user_prompts.h"

namespace quillet::test {

class ScriptedPrompts : public UserPrompts {
 public:
  void ShowMessage(const Message& message) override { messages.push_back(message); }

  bool AskYesNo(const Message& question) override {
    questions.push_back(question);
    if (yesNo.empty()) {
      ++unscripted;
      return false;
    }
    const bool answer = yesNo.front();
    yesNo.pop_front();
    return answer;
  }

  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override {
    passwordDialogs.push_back(dialog);
    if (passwords.empty()) {
      ++unscripted;
      return std::nullopt;
    }
    auto answer = passwords.front();
    passwords.pop_front();
    return answer;
  }

  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    pathDialogs.emplace_back(dialog, initial);
    if (paths.empty()) {
      ++unscripted;
      return std::nullopt;
    }
    auto answer = paths.front();
    paths.pop_front();
    return answer;
  }

  // Script helpers.
  void Enter(const std::u16string& password, const std::u16string& confirmation = {}) {
    passwords.push_back(PasswordEntry{password, confirmation});
  }
  void Cancel() { passwords.push_back(std::nullopt); }

  // The string ids of the messages shown, in order (0 for literal texts and error codes).
  std::vector<uint32_t> MessageIds() const {
    std::vector<uint32_t> ids;
    for (const auto& m : messages) ids.push_back(m.kind == Message::Kind::String ? m.id : 0);
    return ids;
  }

  std::deque<bool> yesNo;
  std::deque<std::optional<PasswordEntry>> passwords;
  std::deque<std::optional<std::string>> paths;

  std::vector<Message> messages;
  std::vector<Message> questions;
  std::vector<PasswordDialog> passwordDialogs;
  std::vector<std::pair<PathDialog, std::string>> pathDialogs;
  int unscripted = 0;
};

}  // namespace quillet::test
