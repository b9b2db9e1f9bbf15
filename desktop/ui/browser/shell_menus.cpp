/*
 * Builds and runs the browser's item context menu and its "New" menu as Qt menus.
 * CShellItemMenu::SetPaths turns the paths into native ones and, for a single file, looks up its
 * Open With applications. Menu then builds a QMenu once and caches it, with each action's data
 * holding a command id. ShowMenu and InvokeVerb map the chosen id back to a CShellFileWork call or
 * an application launch. CShellNewItemMenu works the same way for one folder and adds the files of
 * the user's templates folder. Both drop their cached menu when their input changes, so SetPaths
 * or SetFolder has to come before Menu.
 */
#include "desktop/ui/browser/shell_menus.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

#include "desktop/ui/browser/file_mime_data.h"
#include "desktop/ui/browser/file_work.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_info.h"

namespace quillet::ui {
namespace {

// The associations are read once per run: the desktop's applications change rarely, and the
// menu should not read a hundred files each time it opens.
const MimeApplications& Associations() {
  // A function-local static: it is loaded on the first call and then shared by every later menu.
  static const MimeApplications applications = MimeApplications::Load();
  return applications;
}

bool IsFolder(const QString& nativePath) {
  platform::FileInfo info;
  // Any failure of the query counts as "not a folder".
  return platform::QueryFileInfo(nativePath.toStdString(), true, &info) == 0 && info.kind == platform::FileKind::Directory;
}

QAction* AddCommand(QMenu* menu, const QString& text, int command, bool enabled = true) {
  QAction* action = menu->addAction(text);
  // The command id is stored in the action's data so ChosenCommand can read it back from whichever
  // action exec returns.
  action->setData(command);
  action->setEnabled(enabled);
  return action;
}

// A dismissed menu returns no action, which maps to command 0.
int ChosenCommand(QAction* chosen) { return chosen == nullptr ? 0 : chosen->data().toInt(); }

}  // namespace

CShellItemMenu::CShellItemMenu(CShellFileWork& work) : work_(work) {}
CShellItemMenu::~CShellItemMenu() = default;

bool CShellItemMenu::SetPaths(const QStringList& paths) {
  // The cached menu is dropped so Menu rebuilds for the new paths. Clearing applications_ means a
  // multi-item selection gets no Open With entries.
  menu_.reset();
  paths_.clear();
  applications_.clear();
  for (const QString& path : paths) {
    const QString native = NativePathOf(path);
    if (native.isEmpty()) {
      // One path that cannot be made native fails the whole set. paths_ is left empty, so ShowMenu
      // and InvokeVerb then do nothing.
      paths_.clear();
      return false;
    }
    paths_.push_back(native);
  }
  if (paths_.size() == 1 && !IsFolder(paths_.front())) applications_ = Associations().ForFile(paths_.front());
  return !paths_.isEmpty();
}

bool CShellItemMenu::PasteTarget(QString* folder) const {
  if (paths_.size() != 1 || !IsFolder(paths_.front())) return false;
  *folder = paths_.front();
  return true;
}

QMenu* CShellItemMenu::Menu(QWidget* owner) {
  // A cached menu is returned as it is; the owner passed on that first call remains its parent.
  if (menu_) return menu_.get();
  menu_ = std::make_unique<QMenu>(owner);
  menu_->setObjectName(QStringLiteral("shellItemMenu"));
  menu_->setAccessibleName(QStringLiteral("Item menu"));
  QMenu* menu = menu_.get();
  // With no paths the menu is left empty, with no commands in it.
  if (paths_.isEmpty()) return menu;
  AddCommand(menu, QStringLiteral("&Open"), kOpenVerb + 1);
  if (paths_.size() == 1 && !IsFolder(paths_.front())) {
    QMenu* with = menu->addMenu(QStringLiteral("Open Wit&h"));
    with->setObjectName(QStringLiteral("openWithMenu"));
    with->setAccessibleName(QStringLiteral("Open With"));
    for (size_t i = 0; i < applications_.size(); ++i) {
      const DesktopApplication& application = applications_[i];
      QAction* action = AddCommand(with, application.name.isEmpty() ? application.id : application.name,
                                   kFirstApplicationVerb + int(i) + 1);
      if (!application.icon.isEmpty()) action->setIcon(QIcon::fromTheme(application.icon));
    }
    // The submenu stays visible but is disabled when no application handles the type.
    with->setEnabled(!applications_.empty());
  }
  menu->addSeparator();
  QString pasteFolder;
  AddCommand(menu, QStringLiteral("Cu&t"), kCutVerb + 1);
  AddCommand(menu, QStringLiteral("&Copy"), kCopyVerb + 1);
  // Paste is enabled only when the selection is exactly one folder and the clipboard holds files.
  AddCommand(menu, QStringLiteral("&Paste"), kPasteVerb + 1, PasteTarget(&pasteFolder) && CShellFileWork::ClipboardHasFiles());
  menu->addSeparator();
  AddCommand(menu, QStringLiteral("&Delete"), kDeleteVerb + 1);
  // Rename uses command 19 (kRenameCommand) and is enabled only for a single item.
  AddCommand(menu, QStringLiteral("Rena&me"), kRenameCommand, paths_.size() == 1);
  menu->addSeparator();
  AddCommand(menu, QStringLiteral("P&roperties"), kPropertiesVerb + 1);
  return menu;
}

int CShellItemMenu::ShowMenu(QWidget* owner, const QPoint& globalPos) {
  if (paths_.isEmpty()) return 0;
  const int command = ChosenCommand(Menu(owner)->exec(globalPos));
  // Rename is not run here; the caller receives 19 and starts label editing itself. Every other id
  // is turned back into a verb offset.
  if (command >= 1 && command != kRenameCommand) InvokeVerb(command - 1);
  return command;
}

bool CShellItemMenu::InvokeVerb(int offset) {
  if (paths_.isEmpty()) return false;
  switch (offset) {
    case kOpenVerb: work_.Open(paths_); return true;
    case kDeleteVerb: work_.Delete(paths_); return true;
    case kPropertiesVerb: work_.ShowProperties(paths_); return true;
    case kCutVerb: work_.SetClipboard(paths_, FileTransfer::Cut); return true;
    case kCopyVerb: work_.SetClipboard(paths_, FileTransfer::Copy); return true;
    case kPasteVerb: {
      QString folder;
      if (!PasteTarget(&folder)) return false;
      work_.Paste(folder);
      return true;
    }
    default: break;
  }
  // Offsets past the fixed verbs index into applications_ in menu order; anything out of range
  // returns false.
  const int application = offset - kFirstApplicationVerb;
  if (application >= 0 && size_t(application) < applications_.size()) {
    return LaunchApplication(applications_[size_t(application)], paths_.front());
  }
  return false;
}

CShellNewItemMenu::CShellNewItemMenu(CShellFileWork& work) : work_(work) {}
CShellNewItemMenu::~CShellNewItemMenu() = default;

bool CShellNewItemMenu::SetFolder(const QString& path) {
  menu_.reset();
  // The templates are read again on every SetFolder, so files added to the templates folder show
  // up the next time.
  folder_ = NativePathOf(path);
  templates_ = TemplateFiles();
  return !folder_.isEmpty();
}

QMenu* CShellNewItemMenu::Menu(QWidget* owner) {
  if (menu_) return menu_.get();
  menu_ = std::make_unique<QMenu>(owner);
  menu_->setObjectName(QStringLiteral("shellNewMenu"));
  menu_->setAccessibleName(QStringLiteral("New"));
  QMenu* menu = menu_.get();
  QAction* title = menu->addSection(QStringLiteral("New"));
  title->setObjectName(QStringLiteral("newTitle"));
  AddCommand(menu, QStringLiteral("&Folder"), kNewFolderCommand)->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
  AddCommand(menu, QStringLiteral("&Empty File"), kEmptyFileCommand)->setIcon(QFileIconProvider().icon(QFileIconProvider::File));
  // The separator is added only when template entries follow it.
  if (!templates_.isEmpty()) menu->addSeparator();
  const QString folder = TemplatesFolder();
  for (int i = 0; i < templates_.size(); ++i) {
    // The label is the name without its extension, so "Report.odt" shows as "Report". Template i
    // gets id 3 + i.
    QAction* action = AddCommand(menu, QFileInfo(templates_[i]).completeBaseName(), kFirstTemplateCommand + i);
    action->setIcon(QFileIconProvider().icon(QFileInfo(folder + u'/' + templates_[i])));
  }
  return menu;
}

int CShellNewItemMenu::ShowMenu(QWidget* owner, const QPoint& globalPos) {
  if (folder_.isEmpty()) return 0;
  const int command = ChosenCommand(Menu(owner)->exec(globalPos));
  // Ids in the New menu are commands, not verb offsets, so they go to Invoke unchanged.
  if (command >= 1) Invoke(command);
  return command;
}

bool CShellNewItemMenu::Invoke(int command) {
  if (folder_.isEmpty()) return false;
  if (command == kNewFolderCommand) {
    work_.NewFolder(folder_);
    return true;
  }
  if (command == kEmptyFileCommand) {
    work_.NewFile(folder_);
    return true;
  }
  const int index = command - kFirstTemplateCommand;
  // Ids 1 and 2 were handled above; any other id outside the template range returns false.
  if (index < 0 || index >= templates_.size()) return false;
  work_.NewFile(folder_, TemplatesFolder() + u'/' + templates_[index]);
  return true;
}

QString CShellNewItemMenu::TemplatesFolder() {
  const QString home = QDir::homePath();
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = home + QStringLiteral("/.config");
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile((config + QStringLiteral("/user-dirs.dirs")).toStdString(), &bytes) != 0) return {};
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  for (QString line : text.split(u'\n')) {
    line = line.trimmed();
    if (!line.startsWith(QStringLiteral("XDG_TEMPLATES_DIR="))) continue;
    // sizeof on the literal counts its terminating NUL, hence the -1 to get the prefix's length.
    QString value = line.mid(int(sizeof("XDG_TEMPLATES_DIR=")) - 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
    // The format allows "$HOME/..." or an absolute path, nothing else.
    if (value.startsWith(QStringLiteral("$HOME"))) value = home + value.mid(5);
    else if (!value.startsWith(u'/')) return {};
    // Escaped quotes inside the value become plain quotes.
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    while (value.size() > 1 && value.endsWith(u'/')) value.chop(1);
    if (QDir::cleanPath(value) == QDir::cleanPath(home)) return {};
    return value;
  }
  return {};
}

QStringList CShellNewItemMenu::TemplateFiles() {
  const QString folder = TemplatesFolder();
  QStringList files;
  if (folder.isEmpty()) return files;
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(folder.toStdString(), &entries) != 0) return files;
  for (const auto& entry : entries) {
    // Subfolders and dot-named entries are skipped; the templates keep the order of the directory
    // listing.
    if (entry.isDirectory || entry.name.empty() || entry.name[0] == '.') continue;
    files.push_back(QString::fromStdString(entry.name));
  }
  return files;
}

}  // namespace quillet::ui
