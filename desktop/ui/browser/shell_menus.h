// The browser's own versions of the shell's menus. CShellItemMenu is the context menu of one or
// more items (Open, Open With, Cut, Copy, Paste, Delete, Rename, Properties); its commands are
// numbered as the shell numbers them, command id = verb offset + 1, so callers invoke a verb
// directly by its offset and recognise the rename command (19) to start label editing
// themselves. CShellNewItemMenu is the "New" menu of a folder: a folder, an empty file and the
// files of the user's templates folder.
//
// Paths may be drive-root paths ("Q:\a") or native ones.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "desktop/ui/browser/mime_apps.h"

class QMenu;
class QWidget;

namespace quillet::ui {

class CShellFileWork;

class CShellItemMenu {
 public:
  // The verbs by their offsets in the shell's standard numbering.
  static constexpr int kOpenVerb = 0;
  static constexpr int kDeleteVerb = 17;
  static constexpr int kRenameVerb = 18;
  static constexpr int kPropertiesVerb = 19;
  static constexpr int kCutVerb = 24;
  static constexpr int kCopyVerb = 25;
  static constexpr int kPasteVerb = 26;
  // "Open With" applications: offsets from here on, in the menu's order.
  static constexpr int kFirstApplicationVerb = 100;
  // The command id ShowMenu returns for Rename: the caller starts editing the name.
  static constexpr int kRenameCommand = kRenameVerb + 1;

  explicit CShellItemMenu(CShellFileWork& work);
  ~CShellItemMenu();

  // At least one path; false (and no menu) when a path cannot be turned into a native one.
  bool SetPaths(const QStringList& paths);
  const QStringList& nativePaths() const { return paths_; }

  // Shows the menu at `globalPos`, runs the chosen command (except Rename) and returns its id;
  // 0 when the menu was dismissed.
  int ShowMenu(QWidget* owner, const QPoint& globalPos);
  // Runs a verb without showing anything; false for an offset that does nothing here (Rename,
  // an unknown offset, Paste onto anything but one folder).
  bool InvokeVerb(int offset);

  // The menu as it would show (built on first use, kept until the paths change).
  QMenu* Menu(QWidget* owner = nullptr);
  const std::vector<DesktopApplication>& applications() const { return applications_; }

 private:
  bool PasteTarget(QString* folder) const;

  CShellFileWork& work_;
  QStringList paths_;
  std::vector<DesktopApplication> applications_;
  std::unique_ptr<QMenu> menu_;
};

class CShellNewItemMenu {
 public:
  static constexpr int kNewFolderCommand = 1;
  static constexpr int kEmptyFileCommand = 2;
  static constexpr int kFirstTemplateCommand = 3;

  explicit CShellNewItemMenu(CShellFileWork& work);
  ~CShellNewItemMenu();

  bool SetFolder(const QString& path);
  int ShowMenu(QWidget* owner, const QPoint& globalPos);
  bool Invoke(int command);
  QMenu* Menu(QWidget* owner = nullptr);
  const QStringList& templates() const { return templates_; }

  // The user's templates folder (XDG_TEMPLATES_DIR of user-dirs.dirs); empty when there is none
  // or it is the home folder itself, which the user-dirs convention uses to switch it off.
  static QString TemplatesFolder();
  // The files of the templates folder, by name.
  static QStringList TemplateFiles();

 private:
  CShellFileWork& work_;
  QString folder_;
  QStringList templates_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace quillet::ui
