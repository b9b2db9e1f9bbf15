/*
 * Builds the tree's drop target: hovering selects the node under the pointer while the list stops
 * following the tree, and a drop hands the paths to DropFiles; both a drop and a leave let the
 * list follow again.
 */
#include "desktop/ui/browser/tree_drop_target.h"

#include "desktop/ui/browser/drop_targets.h"
#include "desktop/ui/browser/tree_file_ctrl.h"

namespace quillet::ui {

CTreeDropTarget* AttachTreeDropTarget(CTreeFileCtrl* tree) {
  auto effect = [tree](const QPoint& pos, Qt::KeyboardModifiers keys) {
    QTreeWidgetItem* node = tree->itemAt(pos);
    if (node == nullptr) return Qt::IgnoreAction;
    // Sync goes off before the selection moves, so hovering does not refill the list.
    tree->SetSyncListWithTree(false);
    tree->setCurrentItem(node);
    return (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
  };
  auto drop = [tree](const QStringList& paths, const QPoint& pos, const DropState& state) {
    const bool taken = tree->DropFiles(paths, pos, state.rightButton, state.ctrlAtEnter);
    tree->SetSyncListWithTree(true);
    if (!taken) return Qt::IgnoreAction;
    // Copy when Ctrl was held at drag enter, or when the source does not allow a move. For
    // example, allowed = CopyAction alone gives CopyAction.
    return state.ctrlAtEnter || !(state.allowed & Qt::MoveAction) ? Qt::CopyAction : Qt::MoveAction;
  };
  auto* target = new CTreeDropTarget(tree->viewport(), effect, drop, tree);
  // Without this, a drag that leaves without dropping would keep the list from following.
  target->SetLeaveHandler([tree] { tree->SetSyncListWithTree(true); });
  return target;
}

}  // namespace quillet::ui
