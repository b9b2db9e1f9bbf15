/*
 * Lists one folder's entries in a three-column item model that two views show, an icon or list
 * view and a details tree, sharing one selection model so selection, renaming and drops behave
 * alike whichever view the stacked layout shows. FillList rebuilds every row from a directory
 * listing; after that the change handler keeps rows current one at a time through OnFileAdded,
 * OnFileRemoved and OnFileNameChanged, each of which first reduces its path to a direct child name
 * of the shown folder. Keys, double clicks, menus, commands, drags and drops turn selected names
 * into drive-root paths with FullPath, then into native paths, before CShellFileWork gets them. A
 * right-button drop keeps its paths in pendingPaths_ until the drop menu's command reaches
 * OnDropMenu.
 */
#include "desktop/ui/browser/list_file_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "desktop/browser/change_handler.h"
#include "desktop/driverctl/vault_ctl.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/browser/file_mime_data.h"
#include "desktop/ui/browser/file_size_text.h"
#include "desktop/ui/browser/file_work.h"
#include "desktop/ui/browser/shell_menus.h"
#include "platform/directory.h"
#include "platform/file_info.h"
#include "platform/file_operation.h"

namespace quillet::ui {
namespace {

// Data roles on the name column's item: whether the row is a folder, and its byte size, kept so a
// renamed row can be rebuilt without reading the disk again.
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kSizeRole = Qt::UserRole + 2;
// The message HandleDrop shows when the shown folder's drive is not unlocked.
constexpr uint32_t kUnlockBeforeCopying = 2118;  // "Please unlock your vault before copying data"

// The end of a label edit renames the file; the item itself keeps its text until the watcher
// reports the new name.
class RenameDelegate final : public QStyledItemDelegate {
 public:
  RenameDelegate(CListFileCtrl* list) : QStyledItemDelegate(list), list_(list) {}
  // The model is never written here: the name column's text is still the old name, so the row
  // keeps it until OnFileNameChanged replaces the row. siblingAtColumn(0) reads the name whichever
  // column was edited.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // Editors other than line edits end without a rename.
    if (edit == nullptr) return;
    const QString name = model->data(index.siblingAtColumn(0)).toString();
    list_->RenameItem(name, edit->text());
  }

 private:
  CListFileCtrl* list_;
};

// The list's views hand keys and drags to the list first.
template <typename View>
class ListView final : public View {
 public:
  // One wrapper serves both QListView and QTreeView, so both views route keys and drags through
  // the list.
  explicit ListView(CListFileCtrl* list) : View(list), list_(list) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Keys HandleKey claims never reach the view; the rest get the view's own handling, such as
    // arrow navigation.
    if (list_->HandleKey(event->key(), event->modifiers())) {
      event->accept();
      return;
    }
    View::keyPressEvent(event);
  }
  // The view's own drag would carry model item data; StartDrag carries file paths instead, and the
  // offered actions are not used.
  void startDrag(Qt::DropActions) override { list_->StartDrag(); }

 private:
  CListFileCtrl* list_;
};

// Matches the drive letter without regard to case and the second character as spelled: "q:\a" and
// "Q:\b" match, "Q:\a" and "R:\a" do not. Strings shorter than two characters never match.
bool SameDrive(const QString& a, const QString& b) {
  return a.size() >= 2 && b.size() >= 2 && a[0].toUpper() == b[0].toUpper() && a.mid(1, 1) == b.mid(1, 1);
}

}  // namespace

// The list's own change handler; the tree forwards every notification of its drives to it.
class CListFileCtrl::Changes final : public CChangeHandler {
 public:
  explicit Changes(CListFileCtrl* list) : list_(list) {}
  // After Detach every notification is dropped, so calls that arrive once the list is destroyed
  // touch nothing.
  void Detach() { list_ = nullptr; }
  void OnFileAdded(const std::string& path) override {
    if (list_) list_->OnFileAdded(QString::fromStdString(path));
  }
  void OnFileRemoved(const std::string& path) override {
    if (list_) list_->OnFileRemoved(QString::fromStdString(path));
  }
  void OnFileNameChanged(const std::string& oldPath, const std::string& newPath) override {
    if (list_) list_->OnFileNameChanged(QString::fromStdString(oldPath), QString::fromStdString(newPath));
  }

 private:
  CListFileCtrl* list_;
};

// work_ gets this list as its owner widget, so the file work's questions and errors appear over
// the list.
CListFileCtrl::CListFileCtrl(const UiEnvironment& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      work_(std::make_unique<CShellFileWork>(env, this)),
      changes_(new Changes(this)),
      icons_(std::make_unique<QFileIconProvider>()) {
  setObjectName(QStringLiteral("fileList"));
  model_ = new QStandardItemModel(0, 3, this);
  model_->setHorizontalHeaderLabels({env.Text(206), env.Text(207), env.Text(208)});

  auto* delegate = new RenameDelegate(this);
  iconView_ = new ListView<QListView>(this);
  detailsView_ = new ListView<QTreeView>(this);
  iconView_->setObjectName(QStringLiteral("fileListIcons"));
  detailsView_->setObjectName(QStringLiteral("fileListDetails"));
  iconView_->setAccessibleName(QStringLiteral("Files"));
  detailsView_->setAccessibleName(QStringLiteral("Files"));
  iconView_->setModel(model_);
  detailsView_->setModel(model_);
  // With one selection model, a selection survives a change of view; for that reason every
  // selection query in this file reads iconView_'s model, even in Details mode.
  detailsView_->setSelectionModel(iconView_->selectionModel());
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailsView_)}) {
    view->setItemDelegate(delegate);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click on an item that is already selected starts the label edit that RenameDelegate turns
    // into a rename.
    view->setEditTriggers(QAbstractItemView::SelectedClicked);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
      // The name column is read whatever column was double-clicked, so a click on Size in Details
      // opens the same item.
      OpenItem(model_->item(index.row(), kNameColumn)->text());
    });
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
      ShowContextMenu(view->viewport()->mapToGlobal(pos));
    });
  }
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setMovement(QListView::Static);
  iconView_->setUniformItemSizes(false);
  detailsView_->setRootIsDecorated(false);
  detailsView_->setItemsExpandable(false);
  detailsView_->setUniformRowHeights(true);
  detailsView_->setAllColumnsShowFocus(true);
  detailsView_->header()->setSectionsMovable(false);
  detailsView_->header()->setStretchLastSection(false);
  detailsView_->header()->setAccessibleName(QStringLiteral("Columns"));

  auto effect = [this](const QPoint& pos, Qt::KeyboardModifiers keys) { return DropEffectAt(pos, keys); };
  auto drop = [this](const QStringList& paths, const QPoint& pos, const DropState& state) {
    return HandleDrop(paths, pos, state);
  };
  // Each viewport gets its own drop target, but both call the same two methods, which measure
  // positions against currentView(), the view that is shown.
  iconTarget_ = new CListDropTarget(iconView_->viewport(), effect, drop, this);
  detailsTarget_ = new CListDropTarget(detailsView_->viewport(), effect, drop, this);

  // Both views share this selection model, so one connection covers selection changes in either
  // view.
  connect(iconView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit SelectionChanged(); });

  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(iconView_);
  stack_->addWidget(detailsView_);
  SetViewMode(ViewMode::Titles);
  RegisterCommands();
}

CListFileCtrl::~CListFileCtrl() {
  // Detach comes before Release so that a handler still held by the tree after this call cannot
  // reach the destroyed list.
  changes_->Detach();
  changes_->Release();
}

CChangeHandler& CListFileCtrl::FolderChanges() { return *changes_; }

void CListFileCtrl::RegisterCommands() {
  const std::pair<uint32_t, ViewMode> modes[] = {
      {cmd::kViewTitles, ViewMode::Titles}, {cmd::kViewList, ViewMode::List}, {cmd::kViewDetails, ViewMode::Details}};
  for (const auto& [id, mode] : modes) {
    OnCommand(id, [this, mode] { SetViewMode(mode); });
    // Each view-mode entry shows a check only for the mode in use.
    OnUpdate(id, [this, mode](CCmdUI& ui) { ui.SetCheck(viewMode_ == mode); });
  }
  // Open: the tree's update rule decides whether the entry is enabled.
  OnCommand(cmd::kOpenExplorer, [this] {
    QStringList native;
    // With nothing selected SelectionPaths gives the current folder, so the folder itself is
    // opened; paths without a native form give empty strings, removed next.
    for (const QString& path : SelectionPaths()) native.push_back(NativePathOf(path));
    native.removeAll(QString());
    work_->Open(native);
  });
  // Cut, Copy and the packaging entries are enabled only while at least one item is selected.
  auto anySelected = [this](CCmdUI& ui) { ui.Enable(!SelectedNames().isEmpty()); };
  auto verb = [this](int offset) {
    // The verbs run through the shell item menu with the selection's drive-root paths; nothing
    // runs when SetPaths refuses them.
    CShellItemMenu menu(*work_);
    if (menu.SetPaths(SelectionPaths())) menu.InvokeVerb(offset);
  };
  OnCommand(cmd::kCut, [verb] { verb(CShellItemMenu::kCutVerb); });
  OnUpdate(cmd::kCut, anySelected);
  OnCommand(cmd::kCopy, [verb] { verb(CShellItemMenu::kCopyVerb); });
  OnUpdate(cmd::kCopy, anySelected);
  OnCommand(cmd::kPaste, [this] {
    if (!currentFolder_.isEmpty()) work_->Paste(NativePathOf(currentFolder_));
  });
  OnUpdate(cmd::kPaste, [this](CCmdUI& ui) {
    // Paste needs a shown folder on an unlocked drive and files on the clipboard.
    ui.Enable(!currentFolder_.isEmpty() && FolderMounted() && CShellFileWork::ClipboardHasFiles());
  });
  OnCommand(cmd::kSelectAll, [this] { SelectAll(); });
  OnCommand(cmd::kInvertSelection, [this] { InvertSelection(); });
  // Encrypt files (505), Email files (506) and Decrypt (32809): SetPackagingCommands.
  OnCommand(kCopyHere, [this] { OnDropMenu(kCopyHere); });
  OnCommand(kMoveHere, [this] { OnDropMenu(kMoveHere); });
  OnCommand(kCancelDrop, [this] { OnDropMenu(kCancelDrop); });
}

void CListFileCtrl::SetPackagingCommands(PackagingCommands commands) {
  // Builds the native paths of the selected items only, skipping those without a native form;
  // unlike SelectionPaths it never falls back to the current folder, so with nothing selected the
  // vector is empty.
  const auto selectedNative = [this] {
    std::vector<std::string> native;
    for (const QString& name : SelectedNames()) {
      const QString path = NativePathOf(FullPath(name));
      if (!path.isEmpty()) native.push_back(FromQ(path));
    }
    return native;
  };
  const auto anySelected = [this](CCmdUI& ui) { ui.Enable(!SelectedNames().isEmpty()); };
  if (commands.encrypt) {
    OnCommand(cmd::kEncryptFiles, [selectedNative, run = commands.encrypt] { run(selectedNative()); });
    OnUpdate(cmd::kEncryptFiles, anySelected);
  }
  if (commands.mail) {
    OnCommand(cmd::kEmailFiles, [selectedNative, run = commands.mail] { run(selectedNative()); });
    OnUpdate(cmd::kEmailFiles, anySelected);
  }
  // Decrypt gets no update rule here, only its command.
  if (commands.decrypt) OnCommand(cmd::kDecrypt, commands.decrypt);
}

QAbstractItemView* CListFileCtrl::currentView() const {
  return viewMode_ == ViewMode::Details ? static_cast<QAbstractItemView*>(detailsView_) : iconView_;
}

CListDropTarget* CListFileCtrl::dropTarget() const {
  return viewMode_ == ViewMode::Details ? detailsTarget_ : iconTarget_;
}

void CListFileCtrl::SetViewMode(ViewMode mode) {
  // Titles and List both reconfigure iconView_; only Details switches to the tree view.
  viewMode_ = mode;
  const bool hadFocus = currentView()->hasFocus() || hasFocus();
  switch (mode) {
    case ViewMode::Titles:
      iconView_->setViewMode(QListView::IconMode);
      iconView_->setIconSize(QSize(32, 32));
      iconView_->setGridSize(QSize(96, 72));
      iconView_->setWordWrap(true);
      iconView_->setFlow(QListView::LeftToRight);
      iconView_->setWrapping(true);
      stack_->setCurrentWidget(iconView_);
      break;
    case ViewMode::List:
      iconView_->setViewMode(QListView::ListMode);
      iconView_->setIconSize(QSize(16, 16));
      // An empty size clears the grid Titles set, so List items take their own size.
      iconView_->setGridSize(QSize());
      iconView_->setWordWrap(false);
      iconView_->setFlow(QListView::TopToBottom);
      iconView_->setWrapping(true);
      stack_->setCurrentWidget(iconView_);
      break;
    case ViewMode::Details:
      detailsView_->setIconSize(QSize(16, 16));
      // Column widths are set only the first time Details is shown, so widths the user changes
      // later are kept.
      if (!detailsSized_) {
        detailsView_->setColumnWidth(kNameColumn, 250);
        detailsView_->setColumnWidth(kSizeColumn, 70);
        detailsView_->setColumnWidth(kTypeColumn, 150);
        detailsSized_ = true;
      }
      stack_->setCurrentWidget(detailsView_);
      break;
  }
  // The list view in icon mode lets items be moved; the order is the list's own. A static list
  // view also stops dragging and dropping, which the list does itself.
  iconView_->setMovement(QListView::Static);
  iconView_->setDragEnabled(true);
  iconView_->viewport()->setAcceptDrops(true);
  // The focus proxy follows the shown view, so giving focus to the list gives it to that view.
  setFocusProxy(currentView());
  if (hadFocus) currentView()->setFocus();
}

void CListFileCtrl::ShowFolder(const QString& drivePath) {
  currentFolder_ = drivePath;
  FillList();
  update();
  if (parentWidget()) parentWidget()->update();
}

void CListFileCtrl::FillList() {
  // With no folder shown the list is emptied and nothing is read.
  if (currentFolder_.isEmpty()) {
    model_->removeRows(0, model_->rowCount());
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Updates stay off while rows are removed and inserted one by one, and the wait cursor lasts
  // until the listing is in.
  currentView()->setUpdatesEnabled(false);
  model_->removeRows(0, model_->rowCount());
  std::vector<platform::DirectoryEntry> entries;
  const QString native = NativePathOf(currentFolder_);
  // A folder without a native form, or one that cannot be read, leaves entries empty and so the
  // list empty.
  if (!native.isEmpty()) platform::ListDirectory(native.toStdString(), &entries);
  // Two passes, folders then files, skipping "." and ".."; Insert still places each row by
  // InsertPosition and decides folder or file from its own query, so the final order does not
  // depend on the listing's order.
  for (const bool folders : {true, false}) {
    for (const auto& entry : entries) {
      if (entry.isDirectory != folders || entry.name == "." || entry.name == "..") continue;
      const QString name = QString::fromStdString(entry.name);
      Insert(name, FullPath(name), entry.size);
    }
  }
  currentView()->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
}

QString CListFileCtrl::FullPath(const QString& name) const {
  // "Q:\" and "a.txt" give "Q:\a.txt"; "Q:\docs" and "a.txt" give "Q:\docs\a.txt".
  return currentFolder_.endsWith(u'\\') ? currentFolder_ + name : currentFolder_ + u'\\' + name;
}

int CListFileCtrl::RowOf(const QString& name) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    // Exact, case-sensitive match on the name column; the first matching row wins, -1 when none
    // does.
    if (model_->item(row, kNameColumn)->text() == name) return row;
  }
  return -1;
}

int CListFileCtrl::InsertPosition(const QString& name, bool folder) const {
  // Folders before files; within each, names without regard to case, as the folder is listed.
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QStandardItem* item = model_->item(row, kNameColumn);
    const bool itemFolder = item->data(kFolderRole).toBool();
    // A folder goes before the first file row; a file passes every folder row.
    if (folder && !itemFolder) return row;
    if (folder != itemFolder) continue;
    const int order = QString::compare(name, item->text(), Qt::CaseInsensitive);
    // Names equal without case are ordered by a case-sensitive compare: "Apple" goes before
    // "apple" because 'A' sorts before 'a'. The row count is returned to append.
    if (order < 0 || (order == 0 && name < item->text())) return row;
  }
  return model_->rowCount();
}

void CListFileCtrl::FillRow(int row, const QString& name, const QString& nativePath, bool folder, uint64_t size) {
  QStandardItem* item = model_->item(row, kNameColumn);
  item->setText(name);
  // The icon comes from the native path, so it reflects the actual file or folder.
  item->setIcon(icons_->icon(QFileInfo(nativePath)));
  item->setData(folder, kFolderRole);
  item->setData(qulonglong(size), kSizeRole);
  item->setToolTip(name);
  model_->item(row, kSizeColumn)->setText(folder ? QString() : FormatFileSize(size));
  // One database serves every row; the type is chosen by extension only, so no file is opened to
  // fill the Type column.
  static const QMimeDatabase types;
  const QMimeType type = folder ? types.mimeTypeForName(QStringLiteral("inode/directory"))
                                : types.mimeTypeForFile(nativePath, QMimeDatabase::MatchExtension);
  model_->item(row, kTypeColumn)->setText(type.isValid() ? type.comment() : QString());
}

bool CListFileCtrl::Insert(const QString& name, const QString& drivePath, uint64_t size) {
  const QString native = NativePathOf(drivePath);
  if (native.isEmpty()) return false;
  platform::FileInfo info;
  // A link is listed as what it points to; a dangling one as itself.
  if (platform::QueryFileInfo(native.toStdString(), true, &info) != 0 &&
      platform::QueryFileInfo(native.toStdString(), false, &info) != 0) {
    return false;
  }
  const bool folder = info.kind == platform::FileKind::Directory;
  const int row = InsertPosition(name, folder);
  QList<QStandardItem*> items{new QStandardItem, new QStandardItem, new QStandardItem};
  // Size and Type are read-only so only the name column can start the label edit.
  items[kSizeColumn]->setEditable(false);
  items[kTypeColumn]->setEditable(false);
  items[kSizeColumn]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  model_->insertRow(row, items);
  // Folders get size 0, which FillRow shows as an empty Size cell.
  FillRow(row, name, native, folder, folder ? 0 : size);
  return true;
}

QStringList CListFileCtrl::ItemNames() const {
  QStringList names;
  for (int row = 0; row < model_->rowCount(); ++row) names.push_back(model_->item(row, kNameColumn)->text());
  return names;
}

QString CListFileCtrl::ItemText(const QString& name, Column column) const {
  const int row = RowOf(name);
  // An unlisted name gives an empty string.
  return row < 0 ? QString() : model_->item(row, column)->text();
}

bool CListFileCtrl::SelectName(const QString& name, bool add) {
  const int row = RowOf(name);
  if (row < 0) return false;
  // Rows selects all three columns of the row; the current index moves without changing the
  // selection.
  auto flags = (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
  iconView_->selectionModel()->select(model_->index(row, 0), flags);
  iconView_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
  return true;
}

QStringList CListFileCtrl::SelectedNames() const {
  std::set<int> rows;
  // selectedIndexes gives one index per selected cell, three per row; the set keeps each row once
  // and in ascending order, so names come out in list order.
  for (const QModelIndex& index : iconView_->selectionModel()->selectedIndexes()) rows.insert(index.row());
  QStringList names;
  for (int row : rows) names.push_back(model_->item(row, kNameColumn)->text());
  return names;
}

QStringList CListFileCtrl::SelectionPaths() const {
  QStringList paths;
  for (const QString& name : SelectedNames()) paths.push_back(FullPath(name));
  // With nothing selected, the current folder stands for the selection.
  if (paths.isEmpty() && !currentFolder_.isEmpty()) paths.push_back(currentFolder_);
  return paths;
}

void CListFileCtrl::SelectAll() { iconView_->selectAll(); }

void CListFileCtrl::InvertSelection() {
  QItemSelection all(model_->index(0, 0), model_->index(model_->rowCount() - 1, kTypeColumn));
  // Toggle with Rows flips each row's selected state across all columns.
  iconView_->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void CListFileCtrl::DeleteSelection() {
  CShellItemMenu menu(*work_);
  // With nothing selected, the delete verb gets the current folder itself, through SelectionPaths.
  if (menu.SetPaths(SelectionPaths())) menu.InvokeVerb(CShellItemMenu::kDeleteVerb);
}

bool CListFileCtrl::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool alt = modifiers & Qt::AltModifier;
  const bool ctrl = modifiers & Qt::ControlModifier;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Alt+Return shows properties; plain Return runs the Open command with its update rule.
      if (alt) {
        CShellItemMenu menu(*work_);
        if (menu.SetPaths(SelectionPaths())) menu.InvokeVerb(CShellItemMenu::kPropertiesVerb);
      } else {
        OnCmdMsg(cmd::kOpenExplorer);
      }
      return true;
    case Qt::Key_Delete:
      DeleteSelection();
      return true;
    case Qt::Key_F2:
      StartRename();
      return true;
    case Qt::Key_F5:
      FillList();
      return true;
    case Qt::Key_F6:
      // F6 and Backspace are consumed even when no navigator is set.
      if (tree_ != nullptr && tree_->TreeWidget() != nullptr) tree_->TreeWidget()->setFocus(Qt::ShortcutFocusReason);
      return true;
    case Qt::Key_Backspace:
      if (tree_ != nullptr) tree_->SelectParent();
      return true;
    case Qt::Key_A:
      // Without Ctrl, A returns false so the view can use the key.
      if (!ctrl) return false;
      SelectAll();
      return true;
    default:
      return false;
  }
}

void CListFileCtrl::OpenItem(const QString& name) {
  const int row = RowOf(name);
  if (row < 0) return;
  // The clicked item becomes current without changing the selection.
  iconView_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
  const QString path = FullPath(name);
  if (model_->item(row, kNameColumn)->data(kFolderRole).toBool()) {
    // A folder is shown by asking the tree to select it, not opened in the file manager.
    if (tree_ != nullptr) tree_->SelectPath(path, false);
    return;
  }
  work_->Open({NativePathOf(path)});
}

bool CListFileCtrl::StartRename() {
  const QStringList names = SelectedNames();
  // Only exactly one selected item can be renamed.
  if (names.size() != 1) return false;
  const int row = RowOf(names.front());
  currentView()->edit(model_->index(row, kNameColumn));
  return true;
}

void CListFileCtrl::RenameItem(const QString& name, const QString& text) {
  // An empty or unchanged name, or no shown folder, renames nothing; no row changes here in any
  // case.
  if (text.isEmpty() || text == name || currentFolder_.isEmpty()) return;
  const QString from = NativePathOf(FullPath(name));
  const QString folder = NativePathOf(currentFolder_);
  if (from.isEmpty() || folder.isEmpty()) return;
  work_->Rename(from, folder + u'/' + text);
}

bool CListFileCtrl::FolderMounted() const {
  // Only "X:" paths qualify; "q:\docs" asks about 'Q'. A query set for tests takes precedence over
  // the driver.
  if (currentFolder_.size() < 2 || currentFolder_[1] != u':') return false;
  const char16_t letter = currentFolder_[0].toUpper().unicode();
  return mounted_ ? mounted_(letter) : VaultCtlIsMounted(letter) != 0;
}

void CListFileCtrl::ShowContextMenu(const QPoint& globalPos) {
  if (currentFolder_.isEmpty() || !FolderMounted()) return;
  const QStringList paths = SelectionPaths();
  // A selected path that cannot be queried, without following links, shows no menu; with nothing
  // selected this checks the current folder.
  for (const QString& path : paths) {
    platform::FileInfo info;
    if (platform::QueryFileInfo(NativePathOf(path).toStdString(), false, &info) != 0) return;
  }
  if (SelectedNames().isEmpty()) {
    CShellNewItemMenu menu(*work_);
    if (menu.SetFolder(currentFolder_)) menu.ShowMenu(this, globalPos);
  } else {
    CShellItemMenu menu(*work_);
    // The item menu returns the rename command to the list, which starts the label edit itself.
    if (menu.SetPaths(paths) && menu.ShowMenu(this, globalPos) == CShellItemMenu::kRenameCommand) StartRename();
  }
  currentView()->viewport()->update();
}

QMimeData* CListFileCtrl::NewDragData() const {
  QStringList native;
  for (const QString& name : SelectedNames()) native.push_back(NativePathOf(FullPath(name)));
  native.removeAll(QString());
  // The selected items' native paths, offered as a copy; items without a native form are left out.
  return NewFileMimeData(native, FileTransfer::Copy, true);
}

void CListFileCtrl::StartDrag() {
  if (SelectedNames().isEmpty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(NewDragData());
  const QModelIndex current = iconView_->selectionModel()->currentIndex();
  // The drag image is the current item's icon at 32 by 32; without one the default drag image is
  // used.
  const QIcon icon = current.isValid() ? model_->item(current.row(), kNameColumn)->icon() : QIcon();
  if (!icon.isNull()) drag->setPixmap(icon.pixmap(32, 32));
  // Copy and move are offered, copy being the default.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

Qt::DropAction CListFileCtrl::DropEffectAt(const QPoint& pos, Qt::KeyboardModifiers keys) {
  const QModelIndex index = currentView()->indexAt(pos);
  if (index.isValid()) {
    // Over a file nothing can be dropped; over a folder that folder is selected as the drop's
    // target, and over empty space the target is the shown folder.
    if (!model_->item(index.row(), kNameColumn)->data(kFolderRole).toBool()) return Qt::IgnoreAction;
    SelectName(model_->item(index.row(), kNameColumn)->text());
  }
  // Ctrl makes a copy, otherwise a move.
  return (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropAction CListFileCtrl::HandleDrop(const QStringList& nativePaths, const QPoint& pos, const DropState& state) {
  if (currentFolder_.isEmpty()) return Qt::IgnoreAction;
  if (!FolderMounted()) {
    // Dropping into a locked vault shows the unlock message and drops nothing.
    ShowMessageBox(this, env_, Message::FromString(kUnlockBeforeCopying, CaptionRole::Error, MessageIcon::Error));
    return Qt::IgnoreAction;
  }
  QString destination = currentFolder_;
  const QModelIndex index = currentView()->indexAt(pos);
  if (index.isValid()) {
    const QStandardItem* item = model_->item(index.row(), kNameColumn);
    // A drop on a file is refused; on a folder it goes into that folder.
    if (!item->data(kFolderRole).toBool()) return Qt::IgnoreAction;
    destination = FullPath(item->text());
  }
  // Ctrl held when the drag entered, or when it was dropped, makes a copy; so does a source that
  // does not allow moving.
  moveOnDrop_ = !state.ctrlAtEnter;
  // A right-button drop only records its paths and target here and reports a copy to the source.
  if (state.rightButton) {
    pendingPaths_ = nativePaths;
    pendingDestination_ = destination;
    // The menu is shown once the drop has returned to its source.
    QTimer::singleShot(0, this, [this] {
      const QPoint where = QCursor::pos();
      uint32_t command = 0;
      if (dropMenuChooser_) {
        command = dropMenuChooser_(where);
      } else if (QAction* chosen = DropMenu()->exec(where)) {
        command = chosen->data().toUInt();
      }
      // The list is read again before the chosen command runs; the command reaches OnDropMenu
      // through the commands RegisterCommands set up, and 0, no choice, runs nothing.
      FillList();
      if (command != 0) OnCmdMsg(command);
    });
    return Qt::CopyAction;
  }
  // Moves only when Ctrl was up at both enter and drop and the source allows moving; any Ctrl, or
  // a source without MoveAction, makes a copy.
  const bool move = moveOnDrop_ && !state.ctrlAtDrop && (state.allowed & Qt::MoveAction);
  RunDrop(nativePaths, destination, move);
  return move ? Qt::MoveAction : Qt::CopyAction;
}

void CListFileCtrl::OnDropMenu(uint32_t command) {
  // No pending drop, e.g. a second command after the first took the paths, does nothing.
  if (pendingPaths_.isEmpty()) return;
  if (command == kCancelDrop) {
    pendingPaths_.clear();
    return;
  }
  moveOnDrop_ = command == kMoveHere;
  // The pending paths are taken and emptied before the work starts, so the same drop cannot run
  // twice.
  const QStringList paths = std::exchange(pendingPaths_, {});
  RunDrop(paths, pendingDestination_, moveOnDrop_);
}

void CListFileCtrl::RunDrop(const QStringList& paths, const QString& destination, bool move) {
  const QString folder = NativePathOf(destination);
  if (folder.isEmpty() || paths.isEmpty()) return;
  // Folders are created without asking, and a name already present in the target gets a new name
  // instead of a replace question.
  const uint32_t flags = platform::FOF_NOCONFIRMMKDIR | platform::FOF_RENAMEONCOLLISION;
  if (move) work_->Move(paths, folder, flags);
  else work_->Copy(paths, folder, flags);
}

QMenu* CListFileCtrl::DropMenu() {
  // The menu is built once and kept; its actions' data carry the command ids HandleDrop reads
  // back.
  if (dropMenu_) return dropMenu_.get();
  dropMenu_ = std::make_unique<QMenu>(this);
  dropMenu_->setObjectName(QStringLiteral("dropMenu"));
  dropMenu_->setAccessibleName(QStringLiteral("Drop"));
  // Menu 230's own words.
  const std::pair<const char*, uint32_t> entries[] = {{"Copy here", kCopyHere}, {"More here", kMoveHere}, {"Cancel", kCancelDrop}};
  for (const auto& [text, id] : entries) {
    if (id == kCancelDrop) dropMenu_->addSeparator();
    dropMenu_->addAction(QString::fromLatin1(text))->setData(id);
  }
  return dropMenu_.get();
}

QString CListFileCtrl::DirectChildName(const QString& path) const {
  if (currentFolder_.isEmpty()) return {};
  QString drivePath = path;
  // Paths starting with '/' are native ones, turned into drive-root form first.
  if (path.startsWith(u'/')) drivePath = DrivePathOf(path);
  const QString prefix = currentFolder_.endsWith(u'\\') ? currentFolder_ : currentFolder_ + u'\\';
  // The drive letter in either case; the rest as it is spelled, since the vault's file system
  // tells "Docs" from "docs".
  if (drivePath.size() <= prefix.size() || !SameDrive(drivePath, prefix) || drivePath.mid(2, prefix.size() - 2) != prefix.mid(2)) {
    return {};
  }
  const QString rest = drivePath.mid(prefix.size());
  // "a.txt" is a direct child; "sub\b.txt" lies deeper and gives an empty name.
  return rest.contains(u'\\') ? QString() : rest;
}

void CListFileCtrl::OnFileAdded(const QString& path) {
  const QString name = DirectChildName(path);
  // Paths outside the shown folder, and names already listed such as repeated notifications, are
  // skipped.
  if (name.isEmpty() || RowOf(name) >= 0) return;
  platform::FileInfo info;
  const QString native = NativePathOf(FullPath(name));
  const bool known = platform::QueryFileInfo(native.toStdString(), true, &info) == 0;
  // The size comes from a link-following query; folders and failed queries get 0, and Insert still
  // refuses a path that is gone.
  Insert(name, FullPath(name), known && info.kind != platform::FileKind::Directory ? info.size : 0);
}

void CListFileCtrl::OnFileRemoved(const QString& path) {
  const QString name = DirectChildName(path);
  if (name.isEmpty()) return;
  // Rows are walked from the end so removing one does not shift rows still to be checked; every
  // row with the name goes.
  for (int row = model_->rowCount() - 1; row >= 0; --row) {
    if (model_->item(row, kNameColumn)->text() == name) model_->removeRow(row);
  }
}

void CListFileCtrl::OnFileNameChanged(const QString& oldPath, const QString& newPath) {
  const QString oldName = DirectChildName(oldPath);
  const QString newName = DirectChildName(newPath);
  // A move within the vault arrives as one name change: out of the shown folder it is a removal,
  // into it an addition.
  if (newName.isEmpty()) {
    if (!oldName.isEmpty()) OnFileRemoved(oldPath);
    return;
  }
  // An old name outside the folder or not listed means the item arrived here, so it is added.
  if (oldName.isEmpty() || RowOf(oldName) < 0) {
    OnFileAdded(newPath);
    return;
  }
  const bool selected = SelectedNames().contains(oldName);
  const int row = RowOf(oldName);
  // The folder flag and size are taken from the old row, so the new row needs no disk query.
  const bool folder = model_->item(row, kNameColumn)->data(kFolderRole).toBool();
  const uint64_t size = model_->item(row, kNameColumn)->data(kSizeRole).toULongLong();
  // The old row goes first so neither the next removal nor InsertPosition sees it.
  model_->removeRow(row);
  OnFileRemoved(newPath);  // a name that was replaced
  // A rename from "b.txt" to "a.txt" thus moves the row to its new sorted place.
  const int position = InsertPosition(newName, folder);
  QList<QStandardItem*> items{new QStandardItem, new QStandardItem, new QStandardItem};
  items[kSizeColumn]->setEditable(false);
  items[kTypeColumn]->setEditable(false);
  items[kSizeColumn]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  model_->insertRow(position, items);
  FillRow(position, newName, NativePathOf(FullPath(newName)), folder, size);
  // The renamed item is added back to the selection, leaving other selected items selected.
  if (selected) SelectName(newName, true);
}

}  // namespace quillet::ui
