// What the packaging window tests share: an English environment, message boxes answered from a
// script and recorded, a machine root of the test's own with the built program folder, and a
// wait on the GUI thread that keeps the event loop turning.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/ui/base/message_box.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"

namespace quillet::test {

inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every file and folder below `root`, by relative path: a file's content, or "<folder>".
inline std::map<std::string, std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!fs::is_directory(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    tree[fs::relative(entry.path(), root).string()] =
        entry.is_directory() ? "<folder>" : ReadFileText(entry.path().string());
  }
  return tree;
}

class PackagingWindowTest : public ::testing::Test {
 protected:
  PackagingWindowTest() {
    ::setenv("QUILLET_PROGRAM_DIR", BinDir().c_str(), 1);
    previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request);
      if (!request.yesNo || answers.empty()) return true;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~PackagingWindowTest() override {
    ui::SetMessageBoxHook(std::move(previousHook_));
    ::unsetenv("QUILLET_PROGRAM_DIR");
  }

  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }
  QString Text(uint32_t id) const { return english.env.Text(id); }
  // Turns the event loop until `done` holds, at most `ms`.
  static bool WaitFor(const std::function<bool()>& done, int ms = 30000) { return QTest::qWaitFor(done, ms); }

  MachineRootScope machine;
  EnglishUi english;
  std::vector<ui::MessageBoxRequest> boxes;
  std::deque<bool> answers;  // Yes/No answers in order; Yes when none is left

 private:
  ui::MessageBoxHook previousHook_;
};

}  // namespace quillet::test
