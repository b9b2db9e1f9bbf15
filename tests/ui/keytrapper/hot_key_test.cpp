/*
 * Checks HotKey against X: with no usable display, key or module, Start must refuse without
 * showing any window; with a private Xvfb server, F9 presses sent through XKeyboard must reach the
 * callback on the GUI thread. EnvScope limits each change to DISPLAY, WAYLAND_DISPLAY and
 * XDG_SESSION_TYPE to one scope. Xvfb learns its display name from a file the server writes.
 * WaitFor keeps the Qt event loop running, so callbacks queued by HotKey can arrive. In the second
 * test the server and the environment must be ready before XKeyboard and HotKey connect.
 */
#include "desktop/ui/keytrapper/hot_key.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/ui/base/message_box.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/keytrapper/x_keyboard.h"

namespace quillet::ui {
namespace {

// Sets or unsets environment variables for a scope.
class EnvScope {
 public:
  // Records the earlier value, or that there was none, before changing the variable. A null value
  // unsets it. Setting one name twice records two entries.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores in reverse order of Set, so a name set twice ends with the value it had before its
  // first Set.
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An X server of the test's own, on the first free display.
class Xvfb {
 public:
  // Starts Xvfb in the background through the shell. -displayfd 3 makes the server write its
  // display number and a newline to descriptor 3, which is redirected into a file, and echo $!
  // returns the background pid. The loop polls that file for up to 15 s and accepts only a line
  // ending in a newline, so "1\n" gives ":1". On time-out display_ stays empty, which the test
  // checks.
  Xvfb() {
    const std::string file = dir_ / "display";
    std::string pid;
    test::RunCommand("Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>'" + file +
                         "' >/dev/null 2>&1 & echo $!",
                     &pid);
    pid_ = std::stoi(pid);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
      std::string number = test::ReadFileText(file);
      if (!number.empty() && number.back() == '\n') {
        display_ = ":" + number.substr(0, number.size() - 1);
        return;
      }
      QTest::qWait(50);
    }
  }
  ~Xvfb() {
    // Only a pid read from the shell is killed, so a zero pid sends nothing.
    if (pid_ > 0) test::RunCommand("kill " + std::to_string(pid_));
  }
  const std::string& display() const { return display_; }

 private:
  test::TempDir dir_;
  int pid_ = 0;
  std::string display_;
};

// Runs the GUI thread's queue until `done` or a few seconds have passed.
template <typename Predicate>
bool WaitFor(Predicate done, int milliseconds = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QTest::qWait(20);
  return done();
}

TEST(HotKey, WithoutADisplayOrAModuleThereIsNoHotKeyAndNothingIsShown) {
  int boxes = 0;
  // The hook counts every message box and shows none. The test needs zero boxes at its end.
  MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest&) { return ++boxes, true; });
  test::TempDir emptyFolder;
  struct Case {
    const char* what;
    std::string folder;
    const char* key;
    const char* display;
    const char* wayland;
  };
  // ":99999" names a display where no server listens, F13 is outside the accepted keys, and the
  // last case gives a folder with no module in it.
  const Case cases[] = {
      {"no DISPLAY", test::BinDir(), "F9", nullptr, nullptr},
      {"no X server there", test::BinDir(), "F9", ":99999", nullptr},
      {"Wayland", test::BinDir(), "F9", ":0", "wayland-0"},
      {"key None", test::BinDir(), "None", ":0", nullptr},
      {"not a function key", test::BinDir(), "F13", ":0", nullptr},
      {"no module", emptyFolder.path(), "F9", ":0", nullptr},
  };
  for (const Case& c : cases) {
    // Each case gets its own scope, so both variables return to their earlier values at the end of
    // each iteration.
    EnvScope env;
    env.Set("DISPLAY", c.display);
    env.Set("WAYLAND_DISPLAY", c.wayland);
    HotKey hotKey;
    EXPECT_FALSE(hotKey.Start(c.folder, c.key, [] {})) << c.what;
    EXPECT_FALSE(hotKey.active()) << c.what;
  }
  // The short wait lets late events through before the count of boxes and the visibility of
  // top-level widgets are checked.
  QTest::qWait(50);
  EXPECT_EQ(boxes, 0);
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_FALSE(widget->isVisible());
  SetMessageBoxHook(previous);
}

TEST(HotKey, F9PressedOnTheXServerReachesTheGuiThread) {
  if (!test::HaveCommand("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  EnvScope env;
  env.Set("DISPLAY", server.display().c_str());
  // Both are cleared so that nothing in the environment points the session at Wayland.
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("XDG_SESSION_TYPE", nullptr);
  test::XKeyboard keyboard(server.display());
  ASSERT_TRUE(keyboard.ok());

  int presses = 0;
  bool onGuiThread = true;
  HotKey hotKey;
  ASSERT_TRUE(hotKey.Start(test::BinDir(), "F9", [&] {
    ++presses;
    // Once any call arrives off the GUI thread, onGuiThread stays false.
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
  }));
  keyboard.Press(9);
  EXPECT_TRUE(WaitFor([&] { return presses == 1; }));
  // F8 followed by F9 must raise the count only to 2. The 200 ms wait afterwards gives a stray F8
  // callback time to show.
  keyboard.Press(8);
  keyboard.Press(9);
  EXPECT_TRUE(WaitFor([&] { return presses == 2; }));
  QTest::qWait(200);
  EXPECT_EQ(presses, 2) << "F8 is not the hot key";
  EXPECT_TRUE(onGuiThread);

  // A second grab of the module while one runs is refused; after Stop the key is free again.
  HotKey second;
  // The first HotKey still holds the module, so a second one is refused even for another key.
  EXPECT_FALSE(second.Start(test::BinDir(), "F10", [] {}));
  hotKey.Stop();
  keyboard.Press(9);
  QTest::qWait(200);
  EXPECT_EQ(presses, 2);

  // A key another program holds is no hot key.
  keyboard.Hold(11);
  // The same object is reused after its refused Start. F11 is grabbed by the XKeyboard client and
  // is refused, while F12 is free.
  EXPECT_FALSE(second.Start(test::BinDir(), "F11", [] {}));
  EXPECT_TRUE(second.Start(test::BinDir(), "F12", [] {}));
}

}  // namespace
}  // namespace quillet::ui
