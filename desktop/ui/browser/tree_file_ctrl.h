// CTreeFileCtrl: the left pane of the main window. One node per catalogue vault, named by its
// drive root ("Q:\"), and below an unlocked vault the folders of its volume, listed as a node is
// expanded. Vaults are unlocked, locked, formatted and deleted here, folders renamed, and files
// dropped from outside land here. Every unlocked drive is watched (one CChangeWatcher per letter),
// and each change updates the tree and then reaches the file list.
//
// Paths are drive-root paths ("Q:\folder"); platform/drive_paths.h turns them into the native
// folders under the machine root's drives/ and back. Requests to the driver and the service run
// as jobs; listing a folder's sub-folders when a node is expanded runs on the GUI thread (a plain
// directory read of a mounted volume, as a file manager does).
#pragma once

#include <QPoint>
#include <QStringList>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/ui/browser/browser_links.h"
#include "desktop/ui/frame/main_panel.h"

class QMenu;
class QProgressDialog;

namespace quillet {
class CChangeHandler;
class CChangeWatcher;
class SettingsStore;
}  // namespace quillet

namespace quillet::ui {

class UiEnvironment;
class TreeChanges;
class TreePrompts;
class DropProgress;

class CTreeFileCtrl : public QTreeWidget, public CVaultTreeTarget, public FolderNavigator {
  Q_OBJECT
 public:
  // The node images of bitmaps 194, 195 and 196, in that order.
  enum Image { kUnlockedImage = 0, kLockedImage = 1, kFolderImage = 2 };
  // Item data: the image index (Image) and, on a vault's node, whether its folders are listed.
  static constexpr int kImageRole = Qt::UserRole + 1;
  static constexpr int kPopulatedRole = Qt::UserRole + 2;

  // The drop menu (menu 230's first popup).
  static constexpr uint32_t kCopyHere = 32873;
  static constexpr uint32_t kMoveHere = 32874;  // "More here", as the menu names it
  static constexpr uint32_t kDropCancel = 32875;
  static constexpr uint32_t kUnlockBeforeCopying = 2124;  // "Please unlock your vault before copying data"

  // `coreContext` makes a context for each command (with the main window's handle, its prompts
  // callable from any thread); `settings` gives LockALLDrives (null: never lock on destroy).
  CTreeFileCtrl(const UiEnvironment& env, std::function<CoreContext()> coreContext, const SettingsStore* settings,
                QWidget* parent = nullptr);
  ~CTreeFileCtrl() override;

  // The list the tree drives; null until there is one.
  void SetFileView(FolderView* list);

  // FolderNavigator
  bool SelectPath(const QString& drivePath, bool expand) override;
  void SelectParent() override;
  QString CurrentPath() const override { return currentPath_; }
  QWidget* TreeWidget() override { return this; }

  // WM_VAULT_UNMOUNTED: the node shows the vault locked at once; the drives are not asked again
  // (the message may arrive a moment before the letter's link is removed).
  void OnVaultUnmounted(DriveLetter letter) override;

  // Refresh: the vaults again, the selected node selected again (expanded if it had children).
  void Refresh();
  void RefreshVaults();
  // Lists the node's sub-folders anew.
  void PopulateFolder(QTreeWidgetItem* node);
  void MarkLocked(DriveLetter letter);

  // The node of a drive-root path (a trailing '\' ignored beyond the root), letters and names
  // matched without regard to case; null when there is none.
  QTreeWidgetItem* FindNode(const QString& drivePath) const;
  QString NodePath(const QTreeWidgetItem* node) const;
  QTreeWidgetItem* VaultNode(DriveLetter letter) const;
  static bool IsDriveRoot(const QString& drivePath);
  bool HasChildIndicator(const QTreeWidgetItem* node) const;
  bool IsWatching(DriveLetter letter) const;

  // The commands, as the menus run them.
  void Unlock();
  void Lock();
  void TrayUnlock();
  void TrayLock();
  void Format();
  void Properties();
  void ChangePassword();
  void DeleteVault();
  void Open();

  // Label editing: refused for drive roots (false), else the editor opens on the node.
  bool EditLabel(QTreeWidgetItem* node);
  // The end of a label edit: renames the folder on a worker; the watcher's name change then
  // updates the label. False when nothing was started (a drive root, an empty or unchanged name,
  // a name holding a separator, or a rename under way).
  bool RenameFolder(QTreeWidgetItem* node, const QString& newName);

  // The drop target's delivery: the dropped files (native paths), the drop point in viewport
  // coordinates, whether the drag was made with the right button (the drop menu asks), and
  // whether Ctrl was held when the drag entered (copy; without it, move). False when refused.
  bool DropFiles(const QStringList& nativePaths, const QPoint& at, bool rightButton, bool ctrlAtStart);
  // While a drag hovers: the node under the pointer is selected without the list following.
  void SetSyncListWithTree(bool on) { syncListWithTree_ = on; }
  bool SyncListWithTree() const { return syncListWithTree_; }

  // A device request (unlock, lock, delete, the master-password gate) or a file operation runs.
  bool Busy() const;
  QMenu* dropMenu() const { return dropMenu_; }

  // Opening a folder in the file manager; tests put their own in place of QDesktopServices.
  void SetFolderOpener(std::function<void(const QString& nativePath)> opener) { opener_ = std::move(opener); }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class TreeChanges;

  void MapCommands();
  void OnSelectionChanged();
  void ShowInList(const QString& drivePath);

  QTreeWidgetItem* AddVaultNode(DriveLetter letter, const QString& text, bool unlocked);
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, const QString& name);
  void SetVaultImage(QTreeWidgetItem* node, bool unlocked);
  void SetChildIndicator(QTreeWidgetItem* node, bool hasChildren);
  void UpdateChildIndicator(QTreeWidgetItem* node);
  bool NodeUnlocked(const QTreeWidgetItem* node) const;
  std::optional<DriveLetter> SelectedLetter() const;
  std::optional<DriveLetter> LetterOf(const QString& drivePath) const;
  QTreeWidgetItem* RootOf(QTreeWidgetItem* node) const;

  void StartWatch(DriveLetter letter);
  void StopWatch(DriveLetter letter);
  void ShowUnlocked(DriveLetter letter);
  void RefreshDrive(DriveLetter letter);

  // Change notifications, with drive-root paths.
  void OnAdded(const QString& path);
  void OnRemoved(const QString& path);
  void OnNameChanged(const QString& oldPath, const QString& newPath);
  void OnReadError(uint32_t error, const QString& directory);

  // Runs a device request as a job; false while another runs.
  bool StartJob(JobWork work, std::function<void()> done);
  void StartDropWorker(const QStringList& paths, bool move, const QString& destination);

  const UiEnvironment& env_;
  std::function<CoreContext()> coreContext_;
  const SettingsStore* settings_;
  FolderView* list_ = nullptr;
  QString currentPath_;
  bool syncListWithTree_ = true;

  // The change watchers, one per letter, each with a forwarder to the tree's own handler.
  TreeChanges* changes_ = nullptr;
  std::array<std::unique_ptr<CChangeWatcher>, 26> watchers_;
  std::array<CChangeHandler*, 26> forwarders_{};

  // Drop state: the right-button menu's pending list and where it was dropped.
  QStringList pendingDrop_;
  QString pendingDestination_;
  QMenu* dropMenu_ = nullptr;

  std::function<void(const QString&)> opener_;
  std::unique_ptr<TreePrompts> prompts_;
  NoProgress noProgress_;
  std::unique_ptr<DropProgress> dropProgress_;
  std::unique_ptr<JobRunner> jobs_;
  std::unique_ptr<JobRunner> fileJobs_;
};

}  // namespace quillet::ui
