// The browser's file work, as the desktop's file manager would do it for the vault tree and the
// file list: open with the default program, copy and move with a progress window and Cancel,
// delete to the trash, rename, new folders and files, the clipboard, and the properties sheet.
// Paths are native; the callers turn drive-root paths into native ones (NativePathOf).
//
// Everything that touches the disk runs as a job on a worker (platform::FileOperation), one
// JobRunner per operation, so several may run at once; questions (delete, replace, delete for
// good) come to the GUI thread as message boxes, and a failure is shown with the file it
// concerns.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/browser/file_mime_data.h"

class QWidget;

namespace quillet::ui {

class CShellFileWork : public QObject {
  Q_OBJECT
 public:
  CShellFileWork(const UiEnvironment& env, QWidget* owner);
  ~CShellFileWork() override;

  const UiEnvironment& env() const { return env_; }
  QWidget* owner() const { return owner_; }

  // Opens each path with the desktop's program for it (folders in the file manager).
  void Open(const QStringList& paths);

  // `flags` are FileOperation's FOF_* flags.
  void Copy(const QStringList& sources, const QString& folder, uint32_t flags);
  void Move(const QStringList& sources, const QString& folder, uint32_t flags);
  // To the trash, after asking.
  void Delete(const QStringList& paths);
  // `to` is the full new path in the same folder.
  void Rename(const QString& from, const QString& to);
  void NewFolder(const QString& parent);
  // An empty file "New File" (numbered when taken), or a copy of `templatePath`.
  void NewFile(const QString& parent, const QString& templatePath = {});

  // The clipboard: the paths for copying or cutting, and pasting into a folder (a cut is moved,
  // and the clipboard emptied as the desktop's file managers do).
  void SetClipboard(const QStringList& paths, FileTransfer transfer);
  static bool ClipboardHasFiles();
  void Paste(const QString& folder);

  void ShowProperties(const QStringList& paths);

  // Operations not yet finished.
  int Running() const { return running_; }

  // Tests replace opening (QDesktopServices) to see what would be opened.
  using Opener = std::function<void(const QString& nativePath)>;
  void SetOpener(Opener opener) { opener_ = std::move(opener); }

 signals:
  // One operation ended; `error` 0 or its Win32 code (ERROR_CANCELLED when cancelled).
  void OperationFinished(uint32_t error, const QString& path);

 private:
  class Job;
  enum class Kind { Copy, Move, Delete, Rename, NewFolder, NewFile, NewFromTemplate };
  void Start(Kind kind, QStringList sources, QString target, uint32_t flags);
  void Finished(uint32_t error, const QString& path);

  const UiEnvironment& env_;
  QPointer<QWidget> owner_;
  Opener opener_;
  int running_ = 0;
};

}  // namespace quillet::ui
