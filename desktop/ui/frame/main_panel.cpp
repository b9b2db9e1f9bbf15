#include "desktop/ui/frame/main_panel.h"

#include <QApplication>
#include <QVBoxLayout>

#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/controls/pane_splitter.h"
#include "desktop/ui/frame/placeholder_panes.h"

namespace quillet::ui {

CMainPanel::CMainPanel(ProfileStore* profile, QWidget* parent) : QWidget(parent), profile_(profile) {
  setObjectName(QStringLiteral("CMainPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  SetPanes(new CVaultTreePlaceholder, new CFileListPlaceholder);
}

void CMainPanel::SetPanes(QWidget* treeWidget, CVaultTreeTarget* tree, QWidget* listWidget, CCmdTarget* list) {
  // The old splitter stores its position as it goes, and the new one starts from it.
  delete splitter_;
  treeWidget_ = treeWidget;
  listWidget_ = listWidget;
  tree_ = tree;
  list_ = list;
  splitter_ = new CPaneSplitter(CPaneSplitter::Vertical, this, treeWidget, listWidget, kSplitterId, kTreeMinimum,
                                kListMinimum, profile_);
  layout()->addWidget(splitter_);
}

bool CMainPanel::OnCmdMsg(uint32_t id) {
  if (id == cmd::kOpenExplorer) {
    // Both panes can open; the one the user works in does, so that one command opens one
    // window: the list when it has the focus, else the tree (which also unlocks a locked vault).
    const QWidget* focus = QApplication::focusWidget();
    const bool inList = focus != nullptr && listWidget_ != nullptr && (focus == listWidget_ || listWidget_->isAncestorOf(focus));
    return inList ? list_->OnCmdMsg(id) || tree_->OnCmdMsg(id) : tree_->OnCmdMsg(id) || list_->OnCmdMsg(id);
  }
  const bool listActed = list_->OnCmdMsg(id);
  const bool treeActed = tree_->OnCmdMsg(id);
  return listActed || treeActed;
}

bool CMainPanel::OnUpdateCmdUI(CCmdUI& ui) {
  const bool listRan = list_->OnUpdateCmdUI(ui);
  const bool treeRan = tree_->OnUpdateCmdUI(ui);
  return listRan || treeRan;
}

bool CMainPanel::HasHandler(uint32_t id) const { return list_->HasHandler(id) || tree_->HasHandler(id); }

void CMainPanel::OnVaultUnmounted(DriveLetter letter) { tree_->OnVaultUnmounted(letter); }

}  // namespace quillet::ui
