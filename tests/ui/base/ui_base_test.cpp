// The command chain, translation by control id and accessible names.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <vector>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/command_target.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/base/message_box.h"
#include "tests/support/ui_english.h"

namespace quillet::ui {
namespace {

// Test handler built on CCmdTarget. Every target writes to one log shared by all of them, adding
// "name:id" whenever it handles a command, so the log's order shows which target acted.
class Target : public CCmdTarget {
 public:
  explicit Target(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void Handle(uint32_t id) { OnCommand(id, [this, id] { log_->push_back(name_ + ":" + std::to_string(id)); }); }
  // Registers an update rule that sets both states. Because checked defaults to false, a rule
  // given only enabled also leaves the item unchecked.
  void Rule(uint32_t id, bool enabled, bool checked = false) {
    OnUpdate(id, [enabled, checked](CCmdUI& ui) {
      ui.Enable(enabled);
      ui.SetCheck(checked);
    });
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// The chain gets the targets in the order panel, frame, app. The first target with a handler for
// an id runs it and the search stops there; the first target with an update rule decides the
// item's state.
TEST(CommandChain, FirstHandlerActsFirstRuleDecidesUnhandledIsDisabled) {
  std::vector<std::string> log;
  Target panel(&log, "panel"), frame(&log, "frame"), app(&log, "app");
  panel.Handle(1);
  frame.Handle(1);  // hidden behind the panel's handler
  frame.Handle(2);
  app.Handle(3);
  app.Rule(3, false);
  frame.Rule(4, true, true);
  app.Rule(4, false);  // the frame's rule stands
  CommandChain chain({&panel, &frame, &app});

  // Id 1 has handlers in both panel and frame, yet only "panel:1" is logged. Id 9 has no handler
  // anywhere, so Execute returns false and nothing is logged.
  EXPECT_TRUE(chain.Execute(1));
  EXPECT_TRUE(chain.Execute(2));
  EXPECT_FALSE(chain.Execute(9));
  EXPECT_EQ(log, (std::vector<std::string>{"panel:1", "frame:2"}));

  struct Case {
    uint32_t id;
    bool enabled;
    bool checked;
  } cases[] = {{1, true, false}, {3, false, false}, {4, true, true}, {9, false, false}};
  for (const Case& c : cases) {
    CCmdUI ui = chain.Query(c.id);
    EXPECT_EQ(ui.enabled(), c.enabled) << c.id;
    EXPECT_EQ(ui.checked(), c.checked) << c.id;
  }
}

TEST(CommandBinder, ActionsRouteTheirIdAndTakeTheChainsState) {
  std::vector<std::string> log;
  Target frame(&log, "frame");
  frame.Handle(7);
  CommandChain chain({&frame});
  // The binder only sees two callbacks, one to run an id and one to query its state, so it does
  // not depend on the chain itself.
  CommandBinder binder([&](uint32_t id) { return chain.Execute(id); }, [&](uint32_t id) { return chain.Query(id); });
  QMenu menu;
  QAction* handled = menu.addAction(QStringLiteral("&Seven"));
  QAction* unhandled = menu.addAction(QStringLiteral("&Eight"));
  binder.Bind(handled, 7);
  binder.Bind(unhandled, 8);
  // Bind applies the queried state at once. Id 7 has a handler and is enabled; id 8 has none and
  // is disabled.
  EXPECT_TRUE(handled->isEnabled());
  EXPECT_FALSE(unhandled->isEnabled());
  handled->trigger();
  EXPECT_EQ(log, std::vector<std::string>{"frame:7"});
  // The id given to Bind can be read back from the action.
  EXPECT_EQ(CommandBinder::CommandId(unhandled), 8u);
}

TEST(LanguageDialog, ControlsWithAStringTakeItOthersKeepTheirText) {
  test::EnglishUi ui;
  CLanguageDialog dialog(ui.env);
  auto* known = new QPushButton(QStringLiteral("template"), &dialog);
  SetCtrlId(known, 2200);  // "Question" in the program's English table
  auto* unknown = new QCheckBox(QStringLiteral("kept"), &dialog);
  SetCtrlId(unknown, 999999);
  auto* edit = new QLineEdit(QStringLiteral("typed"), &dialog);
  SetCtrlId(edit, 2201);
  // The label's mnemonic ampersand is dropped when its text becomes the buddy's accessible name,
  // as the check on the edit shows.
  auto* label = new QLabel(QStringLiteral("&Name:"), &dialog);
  label->setBuddy(edit);
  // Only controls whose id has a string get new text. The unknown id keeps "kept", and the line
  // edit keeps the text typed into it.
  dialog.Translate();
  EXPECT_EQ(known->text(), QStringLiteral("Question"));
  EXPECT_EQ(unknown->text(), QStringLiteral("kept"));
  EXPECT_EQ(edit->text(), QStringLiteral("typed"));
  // Control<T> finds a child by the id set with SetCtrlId, whether or not Translate changed that
  // child's text.
  EXPECT_EQ(dialog.Control<QCheckBox>(999999), unknown);
  EXPECT_EQ(edit->accessibleName(), QStringLiteral("Name:"));
  EXPECT_TRUE(UnnamedControls(&dialog).isEmpty()) << UnnamedControls(&dialog).join(QStringLiteral(", ")).toStdString();
  new QPushButton(&dialog);  // an icon-only button without a name is found
  EXPECT_EQ(UnnamedControls(&dialog).size(), 1);
}

TEST(MessageBox, CaptionByRoleAndTheHookAnswers) {
  test::EnglishUi ui;
  std::vector<MessageBoxRequest> seen;
  // While the hook is set, it receives each request in place of a real box, and its return value
  // becomes the answer. The previous hook is kept so it can be put back after the call.
  MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& request) {
    seen.push_back(request);
    return false;
  });
  // The final true argument is recorded as defaultNo in the request.
  EXPECT_FALSE(AskYesNoBox(nullptr, ui.env, Message::FromString(2126, CaptionRole::Question, MessageIcon::Question), true));
  SetMessageBoxHook(previous);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, QStringLiteral("Quillet - Question"));
  EXPECT_TRUE(seen[0].text.startsWith(QStringLiteral("Are you sure you would like to close")));
  EXPECT_TRUE(seen[0].yesNo);
  EXPECT_TRUE(seen[0].defaultNo);
  // PlainText drops the mnemonic ampersand and everything from the tab onward, and turns a doubled
  // ampersand into a single one.
  EXPECT_EQ(PlainText(QStringLiteral("&Open...\tCtrl+O")), QStringLiteral("Open..."));
  EXPECT_EQ(PlainText(QStringLiteral("Save && &Quit")), QStringLiteral("Save & Quit"));
}

}  // namespace
}  // namespace quillet::ui
