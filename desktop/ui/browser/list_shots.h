// Pictures of the file list for the documentation: the three views and the context menu of an
// item, saved as PNG files.
#pragma once

#include <QString>
#include <QStringList>

namespace quillet::ui {

class CListFileCtrl;

// Grabs `list` (showing a folder with items) in Titles, List and Details, and the item menu of
// its first file, into `folder` as list-titles.png, list-list.png, list-details.png and
// list-menu.png; returns the files written. The list's view mode is put back afterwards.
QStringList SaveListWindowShots(CListFileCtrl& list, const QString& folder);

}  // namespace quillet::ui
