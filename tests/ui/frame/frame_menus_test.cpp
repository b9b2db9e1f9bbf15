// The main frame's menus, tool bars and window against the tables the program is specified by:
// texts, command ids, order, separators, item widths, bitmaps, and the branding flags.
#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/command_target.h"
#include "desktop/ui/controls/color_toolbar.h"
#include "desktop/ui/controls/owner_menu.h"
#include "tests/ui/frame/frame_fixture.h"

namespace quillet::ui {
namespace {

using Frame = CMainFrame;

// A zero command or bitmap means the entry is expected to report zero for it.
struct Item {
  const char* text;  // nullptr: a separator
  uint32_t command = 0;
  uint32_t bitmap = 0;
};
constexpr Item kSep{nullptr};

// Every entry of one popup is expected to measure the same width, e.g. 120 for Vaults.
struct PopupCase {
  Frame::Popup popup;
  const char* title;
  int width;
  std::vector<Item> items;
};

// The table is built once, on first call, and returned by reference. The Tools entry
// "&Language..." has no command because it opens the Language popup.
const std::vector<PopupCase>& Popups() {
  static const std::vector<PopupCase> cases = {
      {Frame::Vaults, "&Vaults", 120,
       {{"&Create...", 32844, 206}, {"&Open...", 32869}, kSep, {"&Unlock...", 32789, 305}, {"&Lock", 32790, 306},
        kSep, {"&Rename", 32791}, {"&Change Password...", 32867}, {"&Format...", 32792},
        {"&Properties...", 32793}, {"&Delete vault", 32794, 307}, kSep, {"&Exit", 57665}}},
      {Frame::Edit, "&Edit", 100,
       {{"&Cut", 57635, 310}, {"&Copy", 57634, 309}, {"&Paste", 57637, 311}, kSep, {"&Select All", 32799},
        {"&Invert Selection", 32800}}},
      {Frame::View, "&View", 140,
       {{"&Open in explorer window", 57601}, kSep, {"&Titles", 32803}, {"&List", 32816}, {"&Details", 32815}, kSep,
        {"&Refresh", 32788, 308}, kSep, {"&Toolbar", 59392}}},
      {Frame::Tools, "&Tools", 130,
       {{"&Preferences...", 32807}, kSep, {"&Encrypt files...", 505, 313}, {"&Decrypt...", 32809, 314},
        {"&Email files...", 506, 315}, {"&Language..."}}},
      {Frame::Help, "&Help", 115, {{"&Help...", 32812, 312}, {"&Check for update...", 32813}, {"&About", 57664, 304}}},
      {Frame::Tray, "", 115,
       {{"Show Vaults", 32852}, {"&Unlock...", 32853, 305}, {"&Lock", 32854, 306}, {"Lock and Quit", 32866}}},
      {Frame::ViewMode, "", 140, {{"&Titles", 32803}, {"&List", 32816}, {"&Details", 32815}}},
  };
  return cases;
}

// Formats an entry for trace output, e.g. "&Lock 32790 [306]"; a separator gives "---".
std::string Describe(const QAction* action) {
  if (action->isSeparator()) return "---";
  return action->text().toStdString() + " " + std::to_string(CommandBinder::CommandId(action)) + " [" +
         std::to_string(COwnerMenu::BitmapId(action)) + "]";
}

class FrameMenus : public test::FrameFixture {};

TEST_F(FrameMenus, PopupsMatchTheTablesEntryForEntry) {
  Frame& frame = MakeFrame();
  for (const PopupCase& c : Popups()) {
    SCOPED_TRACE(c.title);
    COwnerMenu* menu = frame.popup(c.popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QString::fromUtf8(c.title));
    const QList<QAction*> actions = menu->actions();
    // The counts must match before the loop indexes both lists.
    ASSERT_EQ(size_t(actions.size()), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const Item& want = c.items[i];
      const QAction* got = actions[qsizetype(i)];
      SCOPED_TRACE(Describe(got));
      // Separators measure 6 high and every other entry 20, at the popup's width.
      EXPECT_EQ(menu->MeasureItem(got), QSize(c.width, want.text == nullptr ? 6 : 20));
      if (want.text == nullptr) {
        EXPECT_TRUE(got->isSeparator());
        continue;
      }
      EXPECT_EQ(got->text(), QString::fromUtf8(want.text));
      // An entry with a submenu must open the Language popup, so its command and bitmap are not
      // checked.
      if (got->menu() != nullptr) {
        EXPECT_EQ(got->menu(), frame.popup(Frame::Language));
        continue;
      }
      EXPECT_EQ(CommandBinder::CommandId(got), want.command);
      EXPECT_EQ(COwnerMenu::BitmapId(got), want.bitmap);
      // A nonzero bitmap id must also resolve to an image.
      if (want.bitmap != 0) {
        EXPECT_FALSE(UiEnvironment::Bitmap(want.bitmap).isNull()) << "no artwork";
      }
    }
  }

  // The menu bar holds the five popups in order.
  QList<QAction*> bar = frame.menuBar()->actions();
  // Only five popups sit on the menu bar; Tray, ViewMode and Language are reached in other ways.
  ASSERT_EQ(bar.size(), 5);
  const Frame::Popup order[] = {Frame::Vaults, Frame::Edit, Frame::View, Frame::Tools, Frame::Help};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bar[i]->menu(), frame.popup(order[i])) << i;
}

TEST_F(FrameMenus, ToolBarsMatchTheirTables) {
  Frame& frame = MakeFrame();
  const struct {
    CColorToolBar* bar;
    std::vector<std::pair<uint32_t, const char*>> buttons;
    // The expected button size, then the expected icon size.
    QSize button, image;
  } cases[] = {
      {frame.mainToolBar(),
       {{32844, "Create..."}, {32789, "Unlock"}, {32790, "Lock"}, {57601, "Launch explorer"}, {32846, "View..."},
        {505, "&Encrypt files..."}, {506, "Email files..."}},
       {110, 60},
       {40, 40}},
      {frame.linkToolBar(), {{32872, "Recommend a friend"}}, {110, 36}, {16, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar->objectName().toStdString());
    EXPECT_EQ(frame.toolBarArea(c.bar), Qt::TopToolBarArea);
    EXPECT_EQ(c.bar->iconSize(), c.image);
    const QList<QAction*> actions = c.bar->actions();
    ASSERT_EQ(size_t(actions.size()), c.buttons.size());
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      const QAction* action = actions[qsizetype(i)];
      EXPECT_EQ(CommandBinder::CommandId(action), c.buttons[i].first);
      // Tool bar labels show no mnemonic.
      EXPECT_EQ(action->text(), PlainText(QString::fromUtf8(c.buttons[i].second)));
      // Each button needs an icon cut from the tool bar's image strip.
      EXPECT_FALSE(action->icon().isNull()) << "no image cut from the strip for button " << i;
      // widgetForAction takes a non-const action, so the const is cast away just for this lookup.
      // Actions without a widget skip the size checks.
      if (const QWidget* button = c.bar->widgetForAction(const_cast<QAction*>(action))) {
        // The height as given; the width as given, or wider where the label needs it.
        EXPECT_EQ(button->height(), c.button.height()) << i;
        EXPECT_GE(button->width(), c.button.width()) << i;
        // A button is never narrower than its own size hint, so the label fits.
        EXPECT_GE(button->width(), button->sizeHint().width()) << i;
      }
    }
  }
  // With the default branding the link tool bar is shown.
  EXPECT_FALSE(frame.linkToolBar()->isHidden());
}

// Turning off showHelp drops only the first Help entry, 32812, and leaves the other two in order.
// The main tool bar stays visible.
TEST_F(FrameMenus, BrandingFlagsHideHelpEntryAndLinkToolBar) {
  english.branding.showHelp = false;
  english.branding.showRecommend = false;
  Frame& frame = MakeFrame();
  std::vector<uint32_t> help;
  for (const QAction* action : frame.popup(Frame::Help)->actions()) help.push_back(CommandBinder::CommandId(action));
  EXPECT_EQ(help, (std::vector<uint32_t>{32813, 57664}));
  EXPECT_TRUE(frame.linkToolBar()->isHidden());
  EXPECT_FALSE(frame.mainToolBar()->isHidden());
}

TEST_F(FrameMenus, WindowStartsEightHundredWideNamedAndTitledWithEveryControlNamed) {
  Frame& frame = MakeFrame();
  EXPECT_EQ(frame.width(), 800);
  EXPECT_EQ(frame.objectName(), "CofferixMainWnd");
  EXPECT_EQ(frame.windowTitle(), "Quillet");
  QStringList names;
  // Each status bar indicator is found by object name and shows that same name as its text.
  for (const char* name : {"CAP", "NUM", "SCRL"}) {
    const auto* indicator = frame.statusBar()->findChild<QLabel*>(name);
    ASSERT_NE(indicator, nullptr) << name;
    EXPECT_EQ(indicator->text(), name);
  }
  frame.show();
  EXPECT_EQ(UnnamedControls(&frame), QStringList());
  // The tray, view mode and language popups are checked one by one as well as the frame.
  for (COwnerMenu* menu : {frame.popup(Frame::Tray), frame.popup(Frame::ViewMode), frame.popup(Frame::Language)}) {
    EXPECT_EQ(UnnamedControls(menu), QStringList()) << menu->objectName().toStdString();
  }
}

// 59392 is the last View entry. Its checked state follows whether the main tool bar is shown.
// Triggering the entry hides the bar, and OnCmdMsg with the same id shows it again.
TEST_F(FrameMenus, ToolbarCommandTogglesTheMainToolBarAndIsCheckedWhileShown) {
  Frame& frame = MakeFrame();
  frame.show();
  QAction* entry = frame.popup(Frame::View)->actions().last();
  ASSERT_EQ(CommandBinder::CommandId(entry), 59392u);
  // Right after show the main tool bar is visible, so the command reports checked.
  EXPECT_TRUE(frame.QueryCommand(59392).checked());
  entry->trigger();
  EXPECT_TRUE(frame.mainToolBar()->isHidden());
  EXPECT_FALSE(frame.QueryCommand(59392).checked());
  EXPECT_TRUE(frame.QueryCommand(59392).enabled());
  frame.OnCmdMsg(59392);
  EXPECT_FALSE(frame.mainToolBar()->isHidden());
}

// 32846 is the "View..." tool button's command. Handling it opens the view mode popup, which is
// closed again before the test ends.
TEST_F(FrameMenus, ViewCommandShowsTheViewModePopup) {
  Frame& frame = MakeFrame();
  frame.show();
  EXPECT_TRUE(frame.OnCmdMsg(32846));
  EXPECT_TRUE(frame.popup(Frame::ViewMode)->isVisible());
  frame.popup(Frame::ViewMode)->close();
}

}  // namespace
}  // namespace quillet::ui
