// The vault tree's drop target bound to CTreeFileCtrl: while a drag hovers, the node under the
// pointer is selected without the list following (copy with Ctrl, move without, none off the
// nodes); the drop goes to CTreeFileCtrl::DropFiles with the right-button and Ctrl flags of
// drag enter, and the list follows the tree again afterwards.
#pragma once

namespace quillet::ui {

class CTreeDropTarget;
class CTreeFileCtrl;

// Registers the tree's drop target on its viewport (owned by the tree).
CTreeDropTarget* AttachTreeDropTarget(CTreeFileCtrl* tree);

}  // namespace quillet::ui
