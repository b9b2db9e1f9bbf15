// CMainPanel: the main frame's client pane, the vault tree on the left and the file list on the
// right with a splitter between them. Commands reach both panes: the file list first, then the
// vault tree.
#pragma once

#include <QWidget>
#include <cstdint>

#include "desktop/app/drive_letter.h"
#include "desktop/ui/base/command_target.h"

namespace quillet {
class ProfileStore;
}

namespace quillet::ui {

class CPaneSplitter;

// What the panel asks of its vault tree besides commands.
class CVaultTreeTarget : public CCmdTarget {
 public:
  // The service unmounted the vault of `letter` (WM_VAULT_UNMOUNTED): show it locked.
  virtual void OnVaultUnmounted(DriveLetter letter) = 0;
};

class CMainPanel : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  static constexpr uint32_t kSplitterId = 3000;
  static constexpr int kTreeMinimum = 90;
  static constexpr int kListMinimum = 110;

  // Starts with the two empty placeholder panes.
  CMainPanel(ProfileStore* profile, QWidget* parent = nullptr);

  // Puts the tree and the list in place of the current panes (which are destroyed). Each is a
  // widget and a command target: `Tree` derives from a QWidget class and CVaultTreeTarget,
  // `List` from a QWidget class and CCmdTarget.
  template <class Tree, class List>
  void SetPanes(Tree* tree, List* list) {
    SetPanes(tree, tree, list, list);
  }
  void SetPanes(QWidget* treeWidget, CVaultTreeTarget* tree, QWidget* listWidget, CCmdTarget* list);

  CPaneSplitter* splitter() const { return splitter_; }
  QWidget* treeWidget() const { return treeWidget_; }
  QWidget* listWidget() const { return listWidget_; }

  // Both panes are offered every command: true when either acted. Open (57601) goes to the pane
  // with the focus first and stops where it acted, so it opens one window.
  bool OnCmdMsg(uint32_t id) override;
  // Both update rules run, the list's first, so the tree's verdict stands where both have one.
  bool OnUpdateCmdUI(CCmdUI& ui) override;
  bool HasHandler(uint32_t id) const override;

  void OnVaultUnmounted(DriveLetter letter);

 private:
  ProfileStore* profile_;
  CPaneSplitter* splitter_ = nullptr;
  QWidget* treeWidget_ = nullptr;
  QWidget* listWidget_ = nullptr;
  CVaultTreeTarget* tree_ = nullptr;
  CCmdTarget* list_ = nullptr;
};

}  // namespace quillet::ui
