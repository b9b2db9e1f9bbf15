/*
 * Switches a file list through its three view modes, saving a PNG of each into `folder`, and then
 * restores the mode it had before. It then picks one item, builds that item's context menu through
 * CShellItemMenu, pops it up near the list's corner and saves a picture of it too. The returned
 * list holds only the paths whose save succeeded, so a failed grab simply leaves its file out.
 */
#include "desktop/ui/browser/list_shots.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QStandardItemModel>

#include "desktop/ui/browser/list_file_ctrl.h"
#include "desktop/ui/browser/shell_menus.h"

namespace quillet::ui {

QStringList SaveListWindowShots(CListFileCtrl& list, const QString& folder) {
  QStringList written;
  const CListFileCtrl::ViewMode before = list.viewMode();
  const std::pair<CListFileCtrl::ViewMode, const char*> views[] = {
      {CListFileCtrl::ViewMode::Titles, "list-titles.png"},
      {CListFileCtrl::ViewMode::List, "list-list.png"},
      {CListFileCtrl::ViewMode::Details, "list-details.png"}};
  for (const auto& [mode, name] : views) {
    list.SetViewMode(mode);
    // Lets the list lay itself out and repaint in the new mode before the grab; without this the
    // picture could still show the previous layout.
    QApplication::processEvents();
    const QString path = folder + u'/' + QString::fromLatin1(name);
    if (list.grab().save(path)) written.push_back(path);
  }
  list.SetViewMode(before);

  // The item menu of the first file (else the first item), drawn as it would pop up.
  QStringList paths;
  for (const QString& name : list.ItemNames()) {
    // An item whose size column is empty is taken to be a folder. The first non-folder item
    // replaces any earlier pick and ends the loop. With items "a" (folder) and "b.txt" the result
    // is "<folder>\b.txt"; with only folders, the first folder stays.
    const bool folderItem = list.ItemText(name, CListFileCtrl::kSizeColumn).isEmpty();
    // A backslash is added only when the current folder lacks one, so "Q:\" plus "x" gives "Q:\x"
    // and not "Q:\\x".
    if (!folderItem || paths.isEmpty()) paths = {list.CurrentFolder() + (list.CurrentFolder().endsWith(u'\\') ? QString() : QStringLiteral("\\")) + name};
    if (!folderItem) break;
  }
  if (!paths.isEmpty()) {
    CShellItemMenu menu(list.fileWork());
    if (menu.SetPaths(paths)) {
      QMenu* popup = menu.Menu(&list);
      popup->popup(list.mapToGlobal(QPoint(20, 20)));
      QApplication::processEvents();
      const QString path = folder + QStringLiteral("/list-menu.png");
      if (popup->grab().save(path)) written.push_back(path);
      // The popup is hidden after the grab so it does not stay on screen once the pictures are
      // taken.
      popup->hide();
    }
  }
  return written;
}

}  // namespace quillet::ui
