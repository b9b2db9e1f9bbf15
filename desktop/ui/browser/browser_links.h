// How the vault tree and the file list know each other. The tree drives the list (which folder
// it shows, the change notifications of the watched drives); the list asks the tree to navigate
// (open a sub-folder, go to the parent, take the focus). Paths here are the system's drive-root
// paths ("Q:\folder\file"); platform/drive_paths.h turns them into native paths and back.
#pragma once

#include <QString>

class QWidget;

namespace quillet {
class CChangeHandler;
}

namespace quillet::ui {

// What the list asks of the tree.
class FolderNavigator {
 public:
  virtual ~FolderNavigator() = default;
  // Selects the node of `drivePath` (expanding the way there; `expand` also expands the node).
  virtual bool SelectPath(const QString& drivePath, bool expand) = 0;
  // Selects the parent of the selected node, if any (the list's Backspace).
  virtual void SelectParent() = 0;
  // The selected node's path; empty when none.
  virtual QString CurrentPath() const = 0;
  virtual QWidget* TreeWidget() = 0;
};

// What the tree asks of the list.
class FolderView {
 public:
  virtual ~FolderView() = default;
  // Shows the folder (empty: shows nothing).
  virtual void ShowFolder(const QString& drivePath) = 0;
  virtual QString CurrentFolder() const = 0;
  // The list's own change handler: the tree forwards every notification of the watched drives to
  // it, on the GUI thread, with drive-root paths.
  virtual CChangeHandler& FolderChanges() = 0;
  virtual void SetNavigator(FolderNavigator* tree) = 0;
};

}  // namespace quillet::ui
