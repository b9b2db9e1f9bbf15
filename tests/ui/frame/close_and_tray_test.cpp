// The close procedure over an in-memory driver and service (the questions, which vaults end up
// locked, whether the window closes), minimizing with and without the tray icon, and the hot key.
#include <QSignalSpy>
#include <filesystem>

#include "common/text.h"
#include "tests/ui/frame/frame_fixture.h"

namespace quillet::ui {
namespace {

// The first question is matched against English string 2126; this second one is matched against
// its text, word for word.
constexpr const char* kSecondQuestion = "There was an error locking some vaults.  Would you like to close anyway?";

// Sets up vaults in the test's own catalogue and fake backend, and reads back which drive letters
// the backend still has mounted after the close procedure.
class FrameClose : public test::FrameFixture {
 protected:
  // A catalogue vault at `letter`, mounted or not.
  void Vault(char16_t letter, bool mounted) {
    // The image file is named after the drive letter, so vault E gives root()/E.cfx.
    const std::string image = root() + "/" + char(letter) + ".cfx";
    const std::u16string id = backend.AddImage(image);
    // The mount point is built from the letter, a colon and a backslash, so E gives u"E:\\".
    ASSERT_TRUE(VaultCatalogue(root() + "/Params.dat")
                    .Add({id, std::u16string{letter, u':', u'\\'}, 8, u"12345", Utf8ToUtf16(image), u"AES"}));
    // A mounted vault goes into both mountedImages and drivesInUse. Mounted() reads only
    // mountedImages.
    if (mounted) {
      backend.mountedImages[letter] = image;
      backend.drivesInUse.insert(letter);
    }
  }
  std::set<char16_t> Mounted() const {
    std::set<char16_t> letters;
    for (const auto& [letter, image] : backend.mountedImages) letters.insert(letter);
    return letters;
  }
};

// Example of the case "a failed lock and No stays open": E and F are mounted and the first unmount
// fails. Yes to the first question locks F only, so the second question follows. No keeps the
// window open with E still mounted.
TEST_F(FrameClose, QuestionsLocksAndWhetherTheWindowCloses) {
  const struct {
    const char* name;
    bool confirm;
    std::vector<std::pair<char16_t, bool>> vaults;  // letter, mounted
    int unmountFailures;
    std::deque<bool> answers;
    // Any box text that is neither known question is kept as raw text, so an unexpected box shows
    // up in the failure output.
    std::vector<std::string> questions;  // "2126" or "second"
    bool closes;
    std::set<char16_t> stillMounted;
  } cases[] = {
      {"nothing mounted closes at once", true, {{u'E', false}}, 0, {}, {}, true, {}},
      {"confirm flag clear closes at once", false, {{u'E', true}}, 0, {}, {}, true, {u'E'}},
      {"No keeps every vault", true, {{u'E', true}, {u'F', true}}, 0, {false}, {"2126"}, false, {u'E', u'F'}},
      {"Yes locks the mounted ones", true, {{u'E', true}, {u'F', false}, {u'G', true}}, 0, {true}, {"2126"}, true, {}},
      {"a failed lock and No stays open", true, {{u'E', true}, {u'F', true}}, 1, {true, false},
       {"2126", "second"}, false, {u'E'}},
      {"a failed lock and Yes closes", true, {{u'E', true}, {u'F', true}}, 1, {true, true}, {"2126", "second"},
       true, {u'E'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue, backend and recorded boxes are reset so that no vault, failure or box carries
    // over from the previous case.
    std::filesystem::remove(root() + "/Params.dat");  // a catalogue of the case's own
    backend = test::FakeVaultBackend();
    boxes.clear();
    confirmOnClose = c.confirm;
    for (const auto& [letter, mounted] : c.vaults) Vault(letter, mounted);
    // The first mounted vault's unmount fails (E sorts first in the catalogue).
    if (c.unmountFailures > 0) backend.failures["Unmount"] = {5};
    // The fixture's message box hook takes these answers from the front, one per box shown.
    answers = c.answers;

    // MakeFrame replaces, and so destroys, the frame from the previous case.
    CMainFrame& frame = MakeFrame();
    frame.show();
    QSignalSpy closed(&frame, &CMainFrame::closed);
    // The close event is refused while the procedure runs. Whether the window closes is only known
    // once closeInProgress() clears.
    EXPECT_FALSE(frame.close()) << "the procedure runs first";
    ASSERT_TRUE(test::WaitUntil([&] { return !frame.closeInProgress(); }));

    std::vector<std::string> questions;
    for (const MessageBoxRequest& box : boxes) {
      EXPECT_TRUE(box.yesNo);
      EXPECT_EQ(box.caption, "Quillet - Question");
      EXPECT_EQ(box.icon, MessageIcon::Question);
      questions.push_back(box.text.toStdString() == EnglishString(2126) ? "2126"
                          : box.text == kSecondQuestion                 ? "second"
                                                                        : box.text.toStdString());
    }
    EXPECT_EQ(questions, c.questions);
    // The closed signal must fire exactly once when the case closes, and never otherwise.
    EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
    EXPECT_EQ(frame.isVisible(), !c.closes);
    EXPECT_EQ(frame.closing(), c.closes);
    EXPECT_EQ(Mounted(), c.stillMounted);
  }
}

// Two RequestClose calls and a close() arrive while the first procedure is still running. Only one
// question and one closed signal may result.
TEST_F(FrameClose, SecondRequestWhileTheFirstRunsIsIgnored) {
  Vault(u'E', true);
  answers = {true};
  CMainFrame& frame = MakeFrame();
  frame.show();
  QSignalSpy closed(&frame, &CMainFrame::closed);
  frame.RequestClose();
  frame.RequestClose();
  frame.close();
  ASSERT_TRUE(closed.wait(5000));
  // The predicate never holds, so this just pumps events for about 100 ms. A late second procedure
  // then has time to show a box or emit closed. The false result is ignored.
  test::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(boxes.size(), 1u);
}

class FrameTray : public test::FrameFixture {};

TEST_F(FrameTray, MinimizeHidesToTheTrayOnlyWhenTheIconCanBeAdded) {
  const struct {
    // The showInTray setting, whether a tray icon can be added, and whether minimizing is expected
    // to hide the window to the tray.
    bool showInTray, available, toTray;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    // Each trace label joins the two flags as digits, e.g. "10" for showInTray on with no tray
    // available.
    SCOPED_TRACE(std::to_string(c.showInTray) + std::to_string(c.available));
    settings.SetShowInTray(c.showInTray ? 1 : 0);
    trayAvailable = c.available;
    CMainFrame& frame = MakeFrame();
    frame.show();
    // Minimizing goes to the tray only when both the setting and tray availability hold. Otherwise
    // the window stays visible and minimized.
    frame.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(frame.trayIconShown(), c.toTray);
    EXPECT_EQ(frame.isHidden(), c.toTray);
    EXPECT_EQ(frame.isMinimized(), !c.toTray);
    if (c.toTray) {
      // The hot key brings it back.
      frame.OnEncryptKeyDown();
      // The hot key shows the window again and also undoes the minimized state.
      EXPECT_TRUE(frame.isVisible());
      EXPECT_FALSE(frame.isMinimized());
    }
  }
}

TEST_F(FrameTray, PreferencesAddAndRemoveAndClosingRemovesTheIcon) {
  trayAvailable = true;
  CMainFrame& frame = MakeFrame();
  // AddTrayIcon reports false while the setting is off, even though a tray is available.
  EXPECT_FALSE(frame.AddTrayIcon()) << "ShowInTray is off by default";
  settings.SetShowInTray(1);
  EXPECT_TRUE(frame.AddTrayIcon());
  EXPECT_TRUE(frame.AddTrayIcon()) << "adding it again is harmless";
  EXPECT_TRUE(frame.trayIconShown());
  frame.RemoveTrayIcon();
  EXPECT_FALSE(frame.trayIconShown());

  // The icon is added again before closing, so that closing has an icon to remove.
  frame.AddTrayIcon();
  frame.show();
  QSignalSpy closed(&frame, &CMainFrame::closed);
  frame.close();
  // closed may already have fired during close(), so the count is checked before waiting.
  ASSERT_TRUE(closed.count() == 1 || closed.wait(5000));
  EXPECT_FALSE(frame.trayIconShown());
}

}  // namespace
}  // namespace quillet::ui
