#include "desktop/ui/browser/tree_file_ctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/browser/change_watcher.h"
#include "desktop/browser/watch_record.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/browser/tree_support.h"
#include "desktop/vaults/vault_jobs.h"
#include "desktop/vaults/vault_lifecycle.h"
#include "platform/directory.h"
#include "platform/drive_paths.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"

namespace quillet::ui {
namespace {

constexpr int kLetterRole = Qt::UserRole + 3;  // on a vault's node: its letter

// The label editor's end does not set the label: the folder is renamed, and the watcher's name
// change brings the new name.
class RenameDelegate final : public QStyledItemDelegate {
 public:
  explicit RenameDelegate(CTreeFileCtrl* tree) : QStyledItemDelegate(tree), tree_(tree) {}
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    const QByteArray property = editor->metaObject()->userProperty().name();
    const QString text = editor->property(property.constData()).toString();
    if (QTreeWidgetItem* node = tree_->itemFromIndex(index)) tree_->RenameFolder(node, text);
  }

 private:
  CTreeFileCtrl* tree_;
};

std::string Native(const QString& drivePath) { return platform::NativeDrivePath(FromQ(drivePath)).value_or(""); }

// The sub-folders of a folder, in enumeration order. Names a drive path cannot hold ('\') are left
// out. A plain directory read of the mounted volume: it runs on the GUI thread.
std::vector<QString> SubFolders(const QString& drivePath) {
  std::vector<QString> names;
  const std::string native = Native(drivePath);
  if (native.empty()) return names;
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(native, &entries) != 0) return names;
  for (const platform::DirectoryEntry& entry : entries) {
    if (!entry.isDirectory || entry.name == "." || entry.name == ".." || entry.name.find('\\') != std::string::npos) {
      continue;
    }
    names.push_back(ToQ(entry.name));
  }
  return names;
}

bool HasSubFolders(const QString& drivePath) { return !SubFolders(drivePath).empty(); }

// The change tests of a notification: the path is a folder, or is gone (so it may have been one).
bool FolderOrGone(const QString& drivePath) {
  const std::string native = Native(drivePath);
  if (native.empty()) return false;
  platform::FileInfo info;
  if (platform::QueryFileInfo(native, false, &info) != 0) return true;
  return info.kind == platform::FileKind::Directory;
}

QString ParentOf(const QString& drivePath) {
  const int slash = drivePath.lastIndexOf(QLatin1Char('\\'));
  if (slash < 0) return {};
  // The parent of "Q:\a" is the drive root "Q:\".
  return slash == 2 ? drivePath.left(3) : drivePath.left(slash);
}

QString LastComponent(const QString& drivePath) { return drivePath.mid(drivePath.lastIndexOf(QLatin1Char('\\')) + 1); }

}  // namespace

CTreeFileCtrl::CTreeFileCtrl(const UiEnvironment& env, std::function<CoreContext()> coreContext,
                             const SettingsStore* settings, QWidget* parent)
    : QTreeWidget(parent), env_(env), coreContext_(std::move(coreContext)), settings_(settings) {
  setObjectName(QStringLiteral("CTreeFileCtrl"));
  setAccessibleName(QStringLiteral("Vaults"));
  setProperty("ctrlId", 100);
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setExpandsOnDoubleClick(true);
  setItemDelegate(new RenameDelegate(this));
  header()->setAccessibleName(QStringLiteral("Vaults"));
  verticalScrollBar()->setAccessibleName(QStringLiteral("Vertical"));
  horizontalScrollBar()->setAccessibleName(QStringLiteral("Horizontal"));

  changes_ = new TreeChanges(this);
  for (size_t i = 0; i < watchers_.size(); ++i) {
    watchers_[i] = std::make_unique<CChangeWatcher>(GuiThread(), kFilterAskHandler);
    forwarders_[i] = new CDriveChangeForwarder(changes_);
  }
  prompts_ = std::make_unique<TreePrompts>(env_, this);
  jobs_ = std::make_unique<JobRunner>(GuiThread(), *prompts_, noProgress_);
  dropProgress_ = std::make_unique<DropProgress>(this, [this] { fileJobs_->Cancel(); });
  fileJobs_ = std::make_unique<JobRunner>(GuiThread(), *prompts_, *dropProgress_);

  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { PopulateFolder(node); });
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
  MapCommands();
  // Built once the window is in place, as the control's own first message.
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

CTreeFileCtrl::~CTreeFileCtrl() {
  // Stopping a watch delivers what it still queued: none of it reaches a half-destroyed tree.
  changes_->Detach();
  for (auto& watcher : watchers_) watcher.reset();
  for (CChangeHandler*& forwarder : forwarders_) std::exchange(forwarder, nullptr)->Release();
  changes_->Release();
  fileJobs_.reset();
  jobs_.reset();
  if (settings_ && settings_->LockAllDrives() != 0 && coreContext_) {
    // The window is going with the program: the locks are waited for (the runner's end waits for
    // its work), and their questions, if any, get the answer of a closed window.
    const CoreContext context = coreContext_();
    JobRunner runner(GuiThread(), *prompts_, noProgress_);
    runner.Start([context](JobContext& job) {
      CoreContext own = JobCoreContext(context, job);
      LockAllVaults(own);
    });
  }
}

void CTreeFileCtrl::SetFileView(FolderView* list) { list_ = list; }

// ---- Nodes ----

QString CTreeFileCtrl::NodePath(const QTreeWidgetItem* node) const {
  QStringList texts;
  for (const QTreeWidgetItem* n = node; n; n = n->parent()) texts.prepend(n->text(0));
  QString path;
  for (const QString& text : texts) {
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
    path += text;
  }
  return path;
}

bool CTreeFileCtrl::IsDriveRoot(const QString& drivePath) { return platform::IsDriveRootPath(FromQ(drivePath)); }

QTreeWidgetItem* CTreeFileCtrl::FindNode(const QString& drivePath) const {
  QString path = drivePath;
  if (path.size() > 3 && path.endsWith(QLatin1Char('\\'))) path.chop(1);
  if (path.size() < 3) return nullptr;
  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (topLevelItem(i)->text(0).compare(path.left(3), Qt::CaseInsensitive) == 0) node = topLevelItem(i);
  }
  if (!node) return nullptr;
  const QStringList parts = path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i) {
      if (node->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0) next = node->child(i);
    }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

QTreeWidgetItem* CTreeFileCtrl::VaultNode(DriveLetter letter) const { return FindNode(ToQ(letter.Root())); }

QTreeWidgetItem* CTreeFileCtrl::RootOf(QTreeWidgetItem* node) const {
  while (node && node->parent()) node = node->parent();
  return node;
}

bool CTreeFileCtrl::NodeUnlocked(const QTreeWidgetItem* node) const {
  while (node && node->parent()) node = node->parent();
  return node && node->data(0, kImageRole).toInt() == kUnlockedImage;
}

bool CTreeFileCtrl::HasChildIndicator(const QTreeWidgetItem* node) const {
  return node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void CTreeFileCtrl::SetChildIndicator(QTreeWidgetItem* node, bool hasChildren) {
  node->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicator);
}

void CTreeFileCtrl::UpdateChildIndicator(QTreeWidgetItem* node) {
  if (node && NodeUnlocked(node)) SetChildIndicator(node, HasSubFolders(NodePath(node)));
}

void CTreeFileCtrl::SetVaultImage(QTreeWidgetItem* node, bool unlocked) {
  const int image = unlocked ? kUnlockedImage : kLockedImage;
  node->setData(0, kImageRole, image);
  node->setIcon(0, QIcon(UiEnvironment::Bitmap(art::kTreeImages + uint32_t(image))));
}

QTreeWidgetItem* CTreeFileCtrl::AddVaultNode(DriveLetter letter, const QString& text, bool unlocked) {
  auto* node = new QTreeWidgetItem(this, QStringList{text});
  node->setData(0, kLetterRole, QChar(letter.letter()));
  node->setFlags(node->flags() & ~Qt::ItemIsEditable);
  SetVaultImage(node, unlocked);
  SetChildIndicator(node, unlocked && HasSubFolders(ToQ(letter.Root())));
  return node;
}

QTreeWidgetItem* CTreeFileCtrl::AddFolderNode(QTreeWidgetItem* parent, const QString& name) {
  auto* node = new QTreeWidgetItem(parent, QStringList{name});
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  node->setData(0, kImageRole, kFolderImage);
  node->setIcon(0, QIcon(UiEnvironment::Bitmap(art::kTreeImages + kFolderImage)));
  SetChildIndicator(node, HasSubFolders(NodePath(node)));
  return node;
}

std::optional<DriveLetter> CTreeFileCtrl::LetterOf(const QString& drivePath) const {
  if (drivePath.isEmpty()) return std::nullopt;
  return DriveLetter::FromChar(drivePath.at(0).unicode());
}

std::optional<DriveLetter> CTreeFileCtrl::SelectedLetter() const { return LetterOf(currentPath_); }

// ---- Refresh, populate, select ----

void CTreeFileCtrl::Refresh() {
  QTreeWidgetItem* selected = currentItem();
  const QString path = selected ? NodePath(selected) : QString();
  const bool hadChildren = selected && HasChildIndicator(selected);
  RefreshVaults();
  if (!path.isEmpty()) SelectPath(path, hadChildren);
}

void CTreeFileCtrl::RefreshVaults() {
  setUpdatesEnabled(true);
  clear();
  if (!coreContext_) return;
  const CoreContext context = coreContext_();
  // Reading the catalogue and the drives' names (links in the machine root's dosdevices/) asks
  // neither the driver nor the service.
  for (const CatalogueEntry& entry : context.catalogue.LoadAll()) {
    if (entry.driveLetter.empty()) continue;
    const std::optional<DriveLetter> letter = entry.drive();
    if (!letter) continue;
    if (!context.backend.DriveInUse(*letter)) {
      AddVaultNode(*letter, QString::fromStdU16String(entry.driveLetter), false);
    } else if (context.backend.IsVaultDrive(*letter)) {
      // The drive's folder may not be mounted yet (the disk just appeared): it then shows locked
      // until the next refresh, as the shell's answer for a drive root would.
      const bool mounted = platform::DirectoryExists(letter->NativeRoot());
      if (FindNode(ToQ(letter->Root()))) continue;  // a letter listed twice gets one node
      AddVaultNode(*letter, QString::fromStdU16String(entry.driveLetter), mounted);
      if (mounted) StartWatch(*letter);
    }
    // Any other device: the letter belongs to something else, and the vault gets no node.
  }
  if (QTreeWidgetItem* first = topLevelItem(0)) {
    setCurrentItem(first);
    currentPath_ = NodePath(first);
    // A refresh fills the list again even when it shows this folder already: it may have been
    // filled while the vault was still locked.
    if (list_ && syncListWithTree_) list_->ShowFolder(currentPath_);
  } else {
    currentPath_.clear();
  }
}

void CTreeFileCtrl::PopulateFolder(QTreeWidgetItem* node) {
  if (!node || !NodeUnlocked(node)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  qDeleteAll(node->takeChildren());
  const QString path = NodePath(node);
  for (const QString& name : SubFolders(path)) AddFolderNode(node, name);
  node->setData(0, kPopulatedRole, true);
  SetChildIndicator(node, node->childCount() > 0);
  QApplication::restoreOverrideCursor();
}

bool CTreeFileCtrl::SelectPath(const QString& drivePath, bool expand) {
  QString path = drivePath;
  if (path.size() > 3 && path.endsWith(QLatin1Char('\\'))) path.chop(1);
  if (path.size() < 3) return false;
  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < topLevelItemCount() && !node; ++i) {
    if (topLevelItem(i)->text(0).compare(path.left(3), Qt::CaseInsensitive) == 0) node = topLevelItem(i);
  }
  if (!node) return false;
  for (const QString& part : path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    node->setExpanded(true);  // populates it
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i) {
      if (node->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0) next = node->child(i);
    }
    if (!next) break;
    node = next;
  }
  setCurrentItem(node);
  if (expand) node->setExpanded(true);
  return NodePath(node).compare(path, Qt::CaseInsensitive) == 0;
}

void CTreeFileCtrl::SelectParent() {
  if (QTreeWidgetItem* node = currentItem(); node && node->parent()) setCurrentItem(node->parent());
}

void CTreeFileCtrl::OnSelectionChanged() {
  if (!syncListWithTree_) return;
  QTreeWidgetItem* node = currentItem();
  currentPath_ = node ? NodePath(node) : QString();
  ShowInList(currentPath_);
}

void CTreeFileCtrl::ShowInList(const QString& drivePath) {
  if (!list_ || drivePath.isEmpty()) return;
  if (list_->CurrentFolder().compare(drivePath, Qt::CaseInsensitive) != 0) list_->ShowFolder(drivePath);
}

// ---- Watches ----

bool CTreeFileCtrl::IsWatching(DriveLetter letter) const {
  return watchers_[letter.ascii() - 'A']->IsWatching(letter.NativeRoot());
}

void CTreeFileCtrl::StartWatch(DriveLetter letter) {
  const size_t i = size_t(letter.ascii() - 'A');
  const std::string root = letter.NativeRoot();
  if (watchers_[i]->IsWatching(root)) return;
  watchers_[i]->WatchDirectory(root, kVaultTreeChangeFilter, forwarders_[i], true);
}

void CTreeFileCtrl::StopWatch(DriveLetter letter) {
  const size_t i = size_t(letter.ascii() - 'A');
  const std::string root = letter.NativeRoot();
  if (watchers_[i]->IsWatching(root)) watchers_[i]->UnwatchDirectory(root);
}

void CTreeFileCtrl::ShowUnlocked(DriveLetter letter) {
  QTreeWidgetItem* node = VaultNode(letter);
  if (!node) return;
  SetVaultImage(node, true);
  PopulateFolder(node);
  StartWatch(letter);
  setCurrentItem(node);
  currentPath_ = NodePath(node);
  ShowInList(currentPath_);
}

void CTreeFileCtrl::MarkLocked(DriveLetter letter) {
  QTreeWidgetItem* node = VaultNode(letter);
  StopWatch(letter);
  if (!node) return;
  qDeleteAll(node->takeChildren());
  node->setData(0, kPopulatedRole, false);
  SetVaultImage(node, false);
  SetChildIndicator(node, false);
  if (currentItem() && RootOf(currentItem()) == node) {
    setCurrentItem(node);
    currentPath_ = NodePath(node);
  }
  if (list_ && LetterOf(list_->CurrentFolder()) == letter) list_->ShowFolder(QString());
}

void CTreeFileCtrl::OnVaultUnmounted(DriveLetter letter) { MarkLocked(letter); }

// The drive's folders listed anew (those that were open are opened again) and its watch started
// again: after a change queue that overflowed, the tree cannot know what it missed.
void CTreeFileCtrl::RefreshDrive(DriveLetter letter) {
  QTreeWidgetItem* node = VaultNode(letter);
  if (!node || !NodeUnlocked(node)) return;
  QStringList open;
  for (QTreeWidgetItemIterator it(node); *it && RootOf(*it) == node; ++it) {
    if ((*it)->isExpanded()) open << NodePath(*it);
  }
  const QString selected = currentItem() ? NodePath(currentItem()) : QString();
  const bool sync = std::exchange(syncListWithTree_, false);
  PopulateFolder(node);
  for (const QString& path : open) SelectPath(path, true);
  if (!selected.isEmpty()) SelectPath(selected, false);
  syncListWithTree_ = sync;
  StartWatch(letter);
}

// ---- Change notifications ----

void CTreeFileCtrl::OnAdded(const QString& path) {
  if (!FolderOrGone(path)) return;
  QTreeWidgetItem* parent = FindNode(ParentOf(path));
  if (!parent || !NodeUnlocked(parent)) return;
  // A folder the listing already found (it was made between the watch and the listing) keeps
  // its one node.
  if (!FindNode(path) && platform::DirectoryExists(Native(path))) AddFolderNode(parent, LastComponent(path));
  UpdateChildIndicator(parent);
}

void CTreeFileCtrl::OnRemoved(const QString& path) {
  if (!FolderOrGone(path)) return;
  if (QTreeWidgetItem* node = FindNode(path); node && node->parent()) {
    QTreeWidgetItem* parent = node->parent();
    if (currentItem() == node || (currentItem() && NodePath(currentItem()).startsWith(path + QLatin1Char('\\')))) {
      setCurrentItem(parent);
    }
    delete node;
    UpdateChildIndicator(parent);
  } else if (QTreeWidgetItem* parent = FindNode(ParentOf(path)); parent && !parent->data(0, kPopulatedRole).toBool()) {
    // A listed parent shows every sub-folder as a node: no node, no folder, no change.
    UpdateChildIndicator(parent);
  }
}

void CTreeFileCtrl::OnNameChanged(const QString& oldPath, const QString& newPath) {
  if (!FolderOrGone(oldPath) || !FolderOrGone(newPath)) return;
  QTreeWidgetItem* node = FindNode(oldPath);
  if (!node || !node->parent()) {
    // Not shown before (a file, or a folder of an unlisted parent): perhaps a folder now.
    OnAdded(newPath);
    return;
  }
  if (ParentOf(oldPath).compare(ParentOf(newPath), Qt::CaseInsensitive) == 0) {
    node->setText(0, LastComponent(newPath));
    return;
  }
  // Moved to another folder of the drive: the node follows it.
  OnRemoved(oldPath);
  OnAdded(newPath);
}

void CTreeFileCtrl::OnReadError(uint32_t error, const QString& directory) {
  if (error != platform::ERROR_NOTIFY_ENUM_DIR) return;
  if (const std::optional<DriveLetter> letter = LetterOf(directory)) RefreshDrive(*letter);
}

// ---- Mouse ----

void CTreeFileCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* under = itemAt(event->position().toPoint());
  QTreeWidget::mouseDoubleClickEvent(event);
  if (under && under == currentItem() && !HasChildIndicator(under)) Open();
}

void CTreeFileCtrl::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* under = itemAt(viewport()->mapFromGlobal(event->globalPos()));
  if (!under || !NodeUnlocked(under)) return;
  QTreeWidgetItem* before = currentItem();
  QMenu menu(this);
  menu.setAccessibleName(QStringLiteral("Folder"));
  QAction* open = menu.addAction(QStringLiteral("&Open"));
  QAction* rename = under->parent() ? menu.addAction(QStringLiteral("Re&name")) : nullptr;
  QAction* properties = under->parent() ? nullptr : menu.addAction(QStringLiteral("P&roperties"));
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen && chosen == rename) {
    EditLabel(under);
    return;
  }
  if (chosen == open) {
    opener_(ToQ(Native(NodePath(under))));
  } else if (chosen && chosen == properties) {
    setCurrentItem(under);
    Properties();
  }
  if (before) setCurrentItem(before);
}

bool CTreeFileCtrl::EditLabel(QTreeWidgetItem* node) {
  if (!node || !node->parent() || IsDriveRoot(NodePath(node))) return false;
  setCurrentItem(node);
  editItem(node);
  return true;
}

}  // namespace quillet::ui
