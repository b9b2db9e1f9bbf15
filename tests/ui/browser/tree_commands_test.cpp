// The vault tree's command states, names and refusals over a scripted driver and service: a
// locked vault can be unlocked but not locked or opened, a drop onto it is refused in words, and
// every control is named.
#include <QMenu>
#include <QTest>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

class TreeCommands : public test::VaultWindowTest {
 protected:
  std::unique_ptr<CTreeFileCtrl> MakeTree() {
    auto tree = std::make_unique<CTreeFileCtrl>(english.env, [this] { return context; }, nullptr);
    tree->show();
    QCoreApplication::processEvents();
    return tree;
  }
  static bool Enabled(CTreeFileCtrl& tree, uint32_t id) {
    CCmdUI ui(id);
    tree.OnUpdateCmdUI(ui);
    return ui.enabled();
  }
};

TEST_F(TreeCommands, ALockedVaultOffersUnlockAndRefusesDrops) {
  ASSERT_TRUE(context.catalogue.Add({u"{1}", u"R:\\", 16, u"", u"/nowhere/r.cfx", u"AES"}));
  ASSERT_TRUE(context.catalogue.Add({u"{2}", u"", 16, u"", u"/nowhere/none.cfx", u"AES"}));
  auto tree = MakeTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);  // the vault without a drive has no node
  EXPECT_EQ(tree->CurrentPath(), QStringLiteral("R:\\"));
  EXPECT_TRUE(Enabled(*tree, cmd::kUnlock));
  EXPECT_TRUE(Enabled(*tree, cmd::kChangePassword));
  EXPECT_TRUE(Enabled(*tree, cmd::kDeleteVault));
  for (uint32_t id : {cmd::kLock, cmd::kFormat, cmd::kProperties, cmd::kOpenExplorer}) {
    EXPECT_FALSE(Enabled(*tree, id)) << id;
  }
  EXPECT_TRUE(UnnamedControls(tree.get()).isEmpty()) << UnnamedControls(tree.get()).join(u' ').toStdString();
  for (QAction* action : tree->dropMenu()->actions()) EXPECT_FALSE(action->text().isEmpty());

  const QPoint at = tree->visualItemRect(tree->topLevelItem(0)).center();
  EXPECT_FALSE(tree->DropFiles({QString::fromStdString(root.root() + "/x.txt")}, at, false, false));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, Text(CTreeFileCtrl::kUnlockBeforeCopying));
  EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace quillet::ui
