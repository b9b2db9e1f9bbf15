// CListFileCtrl, the main window's right pane: what one folder of an unlocked vault holds, in
// one of three views (Titles: large icons; List; Details: Name, Size and Type), folders first,
// each group in name order. The vault tree chooses the folder (FolderView) and forwards the
// drives' change notifications; the list asks the tree to navigate (FolderNavigator). From here
// the user opens, renames, cuts, copies, pastes and deletes through the browser's file work
// (CShellFileWork), drags files out and drops files in.
//
// Paths the list holds and hands out are drive-root paths ("Q:\folder\file"); the file work gets
// their native forms.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "desktop/ui/base/command_target.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/browser/browser_links.h"
#include "desktop/ui/browser/drop_targets.h"

class QAbstractItemView;
class QFileIconProvider;
class QListView;
class QMenu;
class QMimeData;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;

namespace quillet::ui {

class CShellFileWork;

class CListFileCtrl : public QWidget, public CCmdTarget, public FolderView {
  Q_OBJECT
 public:
  enum class ViewMode { Titles, List, Details };
  enum Column { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2 };
  // Menu 230's commands, the right-button drop menu.
  static constexpr uint32_t kCopyHere = 32873;
  static constexpr uint32_t kMoveHere = 32874;
  static constexpr uint32_t kCancelDrop = 32875;

  explicit CListFileCtrl(const UiEnvironment& env, QWidget* parent = nullptr);
  ~CListFileCtrl() override;

  // FolderView.
  void ShowFolder(const QString& drivePath) override;
  QString CurrentFolder() const override { return currentFolder_; }
  CChangeHandler& FolderChanges() override;
  void SetNavigator(FolderNavigator* tree) override { tree_ = tree; }

  // Encrypt files (505) and Email files (506) with the selected items' native paths, and Decrypt
  // (32809): the packaging windows. Until they are set the three entries show disabled.
  struct PackagingCommands {
    std::function<void(const std::vector<std::string>& nativePaths)> encrypt;
    std::function<void(const std::vector<std::string>& nativePaths)> mail;
    std::function<void()> decrypt;
  };
  void SetPackagingCommands(PackagingCommands commands);

  // Lists the current folder again: folders first, then files. A folder that cannot be read
  // gives an empty list.
  void FillList();
  // Adds an item at its place; false when the path is gone (it is then not listed).
  bool Insert(const QString& name, const QString& drivePath, uint64_t size);

  ViewMode viewMode() const { return viewMode_; }
  void SetViewMode(ViewMode mode);

  // Items in list order: names, and one column's text.
  QStringList ItemNames() const;
  QString ItemText(const QString& name, Column column) const;
  // Selects the named item (alone, or added to the selection).
  bool SelectName(const QString& name, bool add = false);
  // The selected items' full paths in list order, or the current folder when none is selected.
  QStringList SelectionPaths() const;
  QStringList SelectedNames() const;

  // The keys the list handles before its view: true when handled.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // A double click on the named item: a folder is opened in the tree, a file with its program.
  void OpenItem(const QString& name);
  // Right click at a global point: the "New" menu with nothing selected, else the item menu.
  void ShowContextMenu(const QPoint& globalPos);
  // F2: starts editing the name of the one selected item.
  bool StartRename();
  // The label edit of an item ended with `text`: renamed through the file work; the watcher's
  // notification then changes the item.
  void RenameItem(const QString& name, const QString& text);

  // The drag source's data for the selected items (file list plus the program's private type).
  QMimeData* NewDragData() const;
  void StartDrag();

  // The drop target's questions: the effect at a point of the current view's viewport, and the
  // drop itself.
  Qt::DropAction DropEffectAt(const QPoint& pos, Qt::KeyboardModifiers keys);
  Qt::DropAction HandleDrop(const QStringList& nativePaths, const QPoint& pos, const DropState& state);
  CListDropTarget* dropTarget() const;

  // Tests and the drop menu: how the right-button drop menu is shown (default: menu 230 at the
  // pointer); returns the chosen command, 0 for none.
  using DropMenuChooser = std::function<uint32_t(const QPoint& globalPos)>;
  void SetDropMenuChooser(DropMenuChooser chooser) { dropMenuChooser_ = std::move(chooser); }
  QMenu* DropMenu();
  // Whether a drive letter is unlocked by this program (default: VaultCtlIsMounted).
  using MountedQuery = std::function<bool(char16_t letter)>;
  void SetMountedQuery(MountedQuery query) { mounted_ = std::move(query); }

  CShellFileWork& fileWork() const { return *work_; }
  QAbstractItemView* currentView() const;
  QListView* iconView() const { return iconView_; }
  QTreeView* detailsView() const { return detailsView_; }
  QStandardItemModel* model() const { return model_; }

  // The change notifications, with drive-root paths (native paths below the drives' folder are
  // taken too).
  void OnFileAdded(const QString& path);
  void OnFileRemoved(const QString& path);
  void OnFileNameChanged(const QString& oldPath, const QString& newPath);

 signals:
  // The selection changed: the main tool bar's buttons follow.
  void SelectionChanged();

 private:
  class Changes;
  int RowOf(const QString& name) const;
  QString FullPath(const QString& name) const;
  QString DirectChildName(const QString& path) const;
  bool FolderMounted() const;
  int InsertPosition(const QString& name, bool folder) const;
  void FillRow(int row, const QString& name, const QString& nativePath, bool folder, uint64_t size);
  void SelectAll();
  void InvertSelection();
  void DeleteSelection();
  void RunDrop(const QStringList& paths, const QString& destination, bool move);
  void OnDropMenu(uint32_t command);
  void RegisterCommands();

  const UiEnvironment& env_;
  std::unique_ptr<CShellFileWork> work_;
  QString currentFolder_;
  ViewMode viewMode_ = ViewMode::Titles;
  FolderNavigator* tree_ = nullptr;
  Changes* changes_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QListView* iconView_ = nullptr;
  QTreeView* detailsView_ = nullptr;
  CListDropTarget* iconTarget_ = nullptr;
  CListDropTarget* detailsTarget_ = nullptr;
  std::unique_ptr<QFileIconProvider> icons_;
  std::unique_ptr<QMenu> dropMenu_;
  DropMenuChooser dropMenuChooser_;
  MountedQuery mounted_;
  // The right-button drop waiting for the menu's choice.
  QStringList pendingPaths_;
  QString pendingDestination_;
  bool moveOnDrop_ = false;
  bool detailsSized_ = false;
};

}  // namespace quillet::ui
