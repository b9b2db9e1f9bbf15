/*
 * Builds and reads the clipboard and drag payloads that carry lists of local files, and converts
 * between the browser's drive-root paths and native paths. NewFileMimeData writes each path as a
 * file URL into both text/uri-list and the gnome list, whose first line holds the transfer verb.
 * FilePathsOf reads those lists back, while IsCutData and IsOwnData inspect the verb and the
 * private marker.
 */
#include "desktop/ui/browser/file_mime_data.h"

#include <QMimeData>
#include <QUrl>

#include "platform/drive_paths.h"

namespace quillet::ui {

QMimeData* NewFileMimeData(const QStringList& nativePaths, FileTransfer transfer, bool ownDrag) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome = transfer == FileTransfer::Cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
  for (const QString& path : nativePaths) {
    const QUrl url = QUrl::fromLocalFile(path);
    urls.push_back(url);
    gnome += '\n';
    gnome += url.toEncoded();
  }
  data->setUrls(urls);
  data->setData(QString::fromLatin1(kGnomeCopiedFilesMimeType), gnome);
  // Only the presence of the private format matters; its one-byte content is never read.
  if (ownDrag) data->setData(QString::fromLatin1(kPrivateMimeType), QByteArray(1, '\0'));
  return data;
}

QStringList FilePathsOf(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr) return paths;
  QList<QUrl> urls;
  if (data->hasUrls()) {
    urls = data->urls();
  } else if (data->hasFormat(QString::fromLatin1(kGnomeCopiedFilesMimeType))) {
    const QList<QByteArray> lines = data->data(QString::fromLatin1(kGnomeCopiedFilesMimeType)).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      if (!line.isEmpty()) urls.push_back(QUrl::fromEncoded(line));
    }
  }
  for (const QUrl& url : urls) {
    // Remote URLs are dropped, and so are local ones that convert to an empty path.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths.push_back(path);
  }
  return paths;
}

bool IsOwnData(const QMimeData* data) {
  return data != nullptr && data->hasFormat(QString::fromLatin1(kPrivateMimeType));
}

bool IsCutData(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(QString::fromLatin1(kGnomeCopiedFilesMimeType))) return false;
  const QByteArray text = data->data(QString::fromLatin1(kGnomeCopiedFilesMimeType));
  return text.split('\n').value(0).trimmed() == "cut";
}

QString NativePathOf(const QString& path) {
  // A colon as the second character marks a drive-root path; a conversion the platform refuses
  // yields empty text.
  if (path.size() >= 2 && path[1] == u':') {
    const auto native = platform::NativeDrivePath(path.toStdString());
    return native ? QString::fromStdString(*native) : QString();
  }
  return path;
}

QString DrivePathOf(const QString& nativePath) {
  const auto drive = platform::DriveRootPath(nativePath.toStdString());
  return drive ? QString::fromStdString(*drive) : QString();
}

}  // namespace quillet::ui
