// The file lists that travel by clipboard and by drag and drop: text/uri-list (every program
// that takes files reads it), x-special/gnome-copied-files (the desktop's file managers read
// "copy" or "cut" from its first line) and, on data that leaves the file list by dragging, the
// program's private type, by which its own drop targets know and refuse it.
#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace quillet::ui {

inline constexpr char kPrivateMimeType[] = "application/x-sheafer-3bcfe9d1-6d61-4cb6-9d0b-3bb3f643ca82";
inline constexpr char kUriListMimeType[] = "text/uri-list";
inline constexpr char kGnomeCopiedFilesMimeType[] = "x-special/gnome-copied-files";

enum class FileTransfer { Copy, Cut };

// New data for native paths; `ownDrag` adds the private type.
QMimeData* NewFileMimeData(const QStringList& nativePaths, FileTransfer transfer, bool ownDrag);

// The local paths the data carries (text/uri-list, else x-special/gnome-copied-files), in their
// order; remote URLs and empty entries are left out.
QStringList FilePathsOf(const QMimeData* data);
// Whether the data came from this program's own file list.
bool IsOwnData(const QMimeData* data);
// Cut data says "cut" on the first line of x-special/gnome-copied-files.
bool IsCutData(const QMimeData* data);

// The native path of a path the browser holds: drive-root paths ("Q:\a") are turned into the
// drive folder's path; anything else is taken as native already. Empty when refused.
QString NativePathOf(const QString& path);
// The drive-root path of a native path below the drives' folder; empty for any other.
QString DrivePathOf(const QString& nativePath);

}  // namespace quillet::ui
