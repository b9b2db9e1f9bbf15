// Command routing of the main frame: the panel offers every command to the file list and then to
// the vault tree (both act), then the frame's own map, then the application; update rules run
// for both panes, the list's first, so the tree's verdict stands.
#include <QSignalSpy>

#include "common/driver_protocol.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/controls/color_toolbar.h"
#include "desktop/ui/controls/owner_menu.h"
#include "desktop/ui/controls/pane_splitter.h"
#include "desktop/ui/frame/main_panel.h"
#include "tests/ui/frame/frame_fixture.h"

namespace quillet::ui {
namespace {

// A target that records what it did, with handlers and update rules given by the test.
class Recorder {
 public:
  explicit Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void Act(uint32_t id) { log_->push_back(name_ + " " + std::to_string(id)); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class TestTree : public QWidget, public CVaultTreeTarget, public Recorder {
 public:
  using Recorder::Recorder;
  void Handle(uint32_t id) { OnCommand(id, [this, id] { Act(id); }); }
  void Rule(uint32_t id, bool enable) { OnUpdate(id, [enable](CCmdUI& ui) { ui.Enable(enable); }); }
  void OnVaultUnmounted(DriveLetter letter) override { unmounted.push_back(letter); }
  std::vector<DriveLetter> unmounted;
};

class TestList : public QWidget, public CCmdTarget, public Recorder {
 public:
  using Recorder::Recorder;
  void Handle(uint32_t id) { OnCommand(id, [this, id] { Act(id); }); }
  void Rule(uint32_t id, bool enable) { OnUpdate(id, [enable](CCmdUI& ui) { ui.Enable(enable); }); }
};

class TestApp : public CCmdTarget, public Recorder {
 public:
  using Recorder::Recorder;
  void Handle(uint32_t id) { OnCommand(id, [this, id] { Act(id); }); }
  void Rule(uint32_t id, bool enable) { OnUpdate(id, [enable](CCmdUI& ui) { ui.Enable(enable); }); }
};

class FrameRouting : public test::FrameFixture {
 protected:
  void SetUp() override { application = &app_; }
  CMainFrame& MakeWithPanes() {
    CMainFrame& frame = MakeFrame();
    tree_ = new TestTree("tree", &log_);
    list_ = new TestList("list", &log_);
    frame.panel()->SetPanes(tree_, list_);
    return frame;
  }
  std::vector<std::string> log_;
  TestApp app_{"app", &log_};
  TestTree* tree_ = nullptr;
  TestList* list_ = nullptr;
};

TEST_F(FrameRouting, EachCommandActsWhereItsHandlerIs) {
  CMainFrame& frame = MakeWithPanes();
  tree_->Handle(cmd::kUnlock);
  tree_->Handle(cmd::kOpenExplorer);
  list_->Handle(cmd::kOpenExplorer);
  list_->Handle(cmd::kCut);
  app_.Handle(cmd::kPreferences);
  // The frame's own commands come before the application's.
  app_.Handle(cmd::kToolbar);
  const struct {
    uint32_t id;
    bool handled;
    std::vector<std::string> acted;
  } cases[] = {
      {cmd::kUnlock, true, {"tree 32789"}},
      {cmd::kCut, true, {"list 57635"}},
      {cmd::kOpenExplorer, true, {"tree 57601"}},  // the tree unless the list has the focus
      {cmd::kPreferences, true, {"app 32807"}},
      {cmd::kToolbar, true, {}},
      {cmd::kRename, false, {}},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(frame.OnCmdMsg(c.id), c.handled) << c.id;
    EXPECT_EQ(log_, c.acted) << c.id;
  }
  EXPECT_TRUE(frame.mainToolBar()->isHidden()) << "59392 toggled by the frame, not the application";
}

TEST_F(FrameRouting, UpdateVerdictsTreeStandsOverListThenFrameThenApplication) {
  CMainFrame& frame = MakeWithPanes();
  // Both rules: the tree's stands, whichever way.
  list_->Rule(cmd::kOpenExplorer, false);
  tree_->Rule(cmd::kOpenExplorer, true);
  list_->Rule(cmd::kRefresh, true);
  tree_->Rule(cmd::kRefresh, false);
  // Only the list's rule.
  list_->Rule(cmd::kCopy, false);
  list_->Handle(cmd::kCopy);
  // A handler and no rule: enabled.
  list_->Handle(cmd::kPaste);
  // A pane's rule comes before the application's.
  tree_->Rule(cmd::kAbout, false);
  app_.Handle(cmd::kAbout);
  app_.Rule(cmd::kCheckForUpdate, false);
  app_.Handle(cmd::kCheckForUpdate);
  app_.Handle(cmd::kPreferences);
  const struct {
    uint32_t id;
    bool enabled;
  } cases[] = {
      {cmd::kOpenExplorer, true}, {cmd::kRefresh, false},       {cmd::kCopy, false},
      {cmd::kPaste, true},        {cmd::kAbout, false},         {cmd::kCheckForUpdate, false},
      {cmd::kPreferences, true},  {cmd::kRename, false},        {cmd::kShowVaults, false},
      {cmd::kLockAndQuit, false}, {cmd::kToolbar, true},        {cmd::kViewMode, true},
  };
  for (const auto& c : cases) EXPECT_EQ(frame.QueryCommand(c.id).enabled(), c.enabled) << c.id;

  // The bound menu entries and buttons take the verdicts.
  frame.popup(CMainFrame::View)->aboutToShow();
  for (const QAction* action : frame.popup(CMainFrame::View)->actions()) {
    const uint32_t id = CommandBinder::CommandId(action);
    if (id == cmd::kRefresh || id == cmd::kOpenExplorer) {
      EXPECT_EQ(action->isEnabled(), id == cmd::kOpenExplorer) << id;
    }
  }
}

TEST_F(FrameRouting, F1RunsTheApplicationsHelpCommand) {
  app_.Handle(cmd::kHelp);
  CMainFrame& frame = MakeWithPanes();
  tree_->Handle(cmd::kHelp);  // the key goes to the application, whoever else has the command
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  QTest::keyClick(&frame, Qt::Key_F1);
  EXPECT_EQ(log_, std::vector<std::string>{"app 32812"});
}

TEST_F(FrameRouting, PlaceholderPanesHandleNothingButExit) {
  CMainFrame& frame = MakeFrame();
  frame.show();
  EXPECT_EQ(frame.panel()->treeWidget()->accessibleName(), "Vaults");
  EXPECT_EQ(frame.panel()->listWidget()->accessibleName(), "Files");
  EXPECT_EQ(frame.panel()->splitter()->Position(), 180);
  for (uint32_t id : {cmd::kUnlock, cmd::kLock, cmd::kCut, cmd::kCopy, cmd::kOpenExplorer, cmd::kRefresh,
                      cmd::kEncryptFiles, cmd::kDecrypt, cmd::kEmailFiles, cmd::kTrayUnlock}) {
    EXPECT_FALSE(frame.QueryCommand(id).enabled()) << id;
  }
  EXPECT_TRUE(frame.QueryCommand(cmd::kExit).enabled());
  // Exit closes the window through the close procedure: with nothing mounted, at once.
  QSignalSpy closed(&frame, &CMainFrame::closed);
  frame.popup(CMainFrame::Vaults)->actions().last()->trigger();
  ASSERT_TRUE(closed.count() == 1 || closed.wait(5000));
  EXPECT_FALSE(frame.isVisible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FrameRouting, ServiceUnmountMessageReachesTheTreeThroughThePanel) {
  CMainFrame& frame = MakeWithPanes();
  ASSERT_NE(frame.windowHandle(), 0u);
  QSignalSpy heard(&frame, &CMainFrame::vaultUnmounted);
  // A message that is not the service's, then the unmount.
  ASSERT_TRUE(platform::PostWindowMessage(frame.windowHandle(), {1036, 'F', 0}));
  ASSERT_TRUE(platform::PostWindowMessage(frame.windowHandle(), {WM_VAULT_UNMOUNTED, 'g', 0}));
  ASSERT_TRUE(heard.wait(5000));
  ASSERT_EQ(heard.count(), 1);
  EXPECT_EQ(heard[0][0].value<QChar>(), QChar('G'));
  EXPECT_EQ(tree_->unmounted, std::vector<DriveLetter>{DriveLetter(u'G')});
}

}  // namespace
}  // namespace quillet::ui
