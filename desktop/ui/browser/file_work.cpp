/*
 * Runs file operations for the browser without blocking the GUI. Each request becomes a Job that
 * owns a JobRunner, runs a platform::FileOperation on the worker, and reports back through
 * CShellFileWork::Finished, which lowers the running count and emits OperationFinished. Copy, move
 * and delete show a delayed progress window that can also cancel. The operation's questions reach
 * the user through OperationQuestions and the job's prompts. Clipboard copy, cut and paste use the
 * file list formats of file_mime_data, while Open and ShowProperties hand paths to the desktop or
 * to a properties sheet.
 */
#include "desktop/ui/browser/file_work.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>
#include <atomic>

#include "desktop/app/job.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/browser/file_properties.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_operation.h"

namespace quillet::ui {
namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
// Takes the last component of a UTF-8 path, used to name the item in questions.
QString NameOf(const std::string& path) { return QFileInfo(FromUtf8(path)).fileName(); }

std::vector<std::string> Utf8List(const QStringList& paths) {
  std::vector<std::string> list;
  for (const QString& path : paths) list.push_back(Utf8(path));
  return list;
}

// The operation's questions, put to the user on the GUI thread through the job's prompts.
class OperationQuestions final : public platform::FileOperationQuestions {
 public:
  explicit OperationQuestions(UserPrompts& prompts) : prompts_(prompts) {}

  Answer Ask(const Asked& asked) override {
    QString text;
    switch (asked.question) {
      case Question::Overwrite:
        text = QStringLiteral("\"%1\" already exists in the destination folder.\nDo you want to replace it?")
                   .arg(NameOf(asked.path));
        break;
      case Question::Delete:
        if (asked.toTrash) {
          text = asked.count == 1
                     ? QStringLiteral("Are you sure you want to move \"%1\" to the trash?").arg(NameOf(asked.path))
                     : QStringLiteral("Are you sure you want to move these %1 items to the trash?").arg(asked.count);
        } else {
          text = asked.count == 1
                     ? QStringLiteral("Are you sure you want to permanently delete \"%1\"?").arg(NameOf(asked.path))
                     : QStringLiteral("Are you sure you want to permanently delete these %1 items?").arg(asked.count);
        }
        break;
      // Shows the platform error that stopped the move to the trash as text beside the name.
      case Question::DeleteForGood:
        text = QStringLiteral("\"%1\" cannot be moved to the trash (%2).\nDo you want to delete it permanently?")
                   .arg(NameOf(asked.path), FromUtf8(platform::Win32ErrorText(asked.error)).trimmed());
        break;
      case Question::MakeFolder:
        text = QStringLiteral("The folder \"%1\" does not exist.\nDo you want to create it?").arg(FromUtf8(asked.path));
        break;
    }
    const bool yes = prompts_.AskYesNo(Message::FromText(Utf8(text), CaptionRole::Question, MessageIcon::Question));
    if (yes) return Answer::Yes;
    // Declining an overwrite answers No; declining any other question answers Cancel.
    return asked.question == Question::Overwrite ? Answer::No : Answer::Cancel;
  }

 private:
  UserPrompts& prompts_;
};

// A new empty file in `parent`: "New File", else "New File (2)" and on.
platform::FileOperationResult MakeEmptyFile(const std::string& parent) {
  // Example: with New File and New File (2) already present, the third pass tries the numbered
  // name for 3; after 9999 taken names the result is ERROR_FILE_EXISTS on the parent folder.
  for (unsigned number = 1; number < 10000; ++number) {
    const std::string name = number == 1 ? std::string("New File") : platform::NumberedName("New File", false, number);
    const std::string path = parent + "/" + name;
    platform::File file;
    platform::OpenOptions options;
    options.exclusive = false;
    options.unbuffered = false;
    options.noFollow = true;
    options.mode = 0666;
    const uint32_t error = file.Open(path, platform::Disposition::CreateNew, options);
    // CreateNew fails with ERROR_FILE_EXISTS on a taken name, which moves on to the next number;
    // success or any other error ends the search with that path.
    if (error == platform::ERROR_FILE_EXISTS) continue;
    return {error, path};
  }
  return {platform::ERROR_FILE_EXISTS, parent};
}

}  // namespace

// One operation: its runner, its progress window, and the answers of its questions.
class CShellFileWork::Job final : public QObject, public UserPrompts, public ProgressSink {
 public:
  Job(CShellFileWork* work, Kind kind, QStringList sources, QString target, uint32_t flags)
      : QObject(work), work_(work), kind_(kind), sources_(std::move(sources)), target_(std::move(target)),
        flags_(flags) {
    // Only copy, move and delete get a progress window; rename and the new-item kinds run without
    // one.
    if (kind == Kind::Copy || kind == Kind::Move || kind == Kind::Delete) {
      dialog_ = new QProgressDialog(work->owner());
      dialog_->setObjectName(QStringLiteral("fileOperationProgress"));
      dialog_->setWindowTitle(work->env().Title());
      dialog_->setAccessibleName(QStringLiteral("File operation progress"));
      dialog_->setAutoClose(false);
      dialog_->setAutoReset(false);
      // The window appears only if the operation lasts beyond half a second; with auto close and
      // auto reset off, it stays until Done hides it.
      dialog_->setMinimumDuration(500);
      dialog_->setRange(0, 1000);
      dialog_->setValue(0);
      dialog_->setLabelText(StageText({}));
      // Cancel sets the flag handed to the operation through SetCancelFlag, and also cancels the
      // runner.
      connect(dialog_, &QProgressDialog::canceled, this, [this] {
        cancel_ = true;
        runner_.Cancel();
      });
    }
  }
  ~Job() override {
    // The window is parented to the owner widget, not to the job, so the job deletes it itself.
    delete dialog_;
    dialog_ = nullptr;
  }

  // False means the runner did not start; the caller then deletes the job and reports a failure.
  bool Start() {
    return runner_.Start([this](JobContext& context) { Work(context); }, [this] { Done(); });
  }

  // UserPrompts, on the GUI thread.
  void ShowMessage(const Message& message) override { ShowMessageBox(work_->owner(), work_->env(), message); }
  bool AskYesNo(const Message& question) override { return AskYesNoBox(work_->owner(), work_->env(), question); }
  std::optional<PasswordEntry> AskPassword(PasswordDialog) override { return std::nullopt; }
  std::optional<std::string> ChoosePath(PathDialog, const std::string&) override { return std::nullopt; }

  // ProgressSink, on the GUI thread.
  void Report(const JobProgress& progress) override {
    if (dialog_ == nullptr) return;
    dialog_->setLabelText(StageText(FromUtf8(progress.stage)));
    // The range is 0 to 1000, so 3 MB done of 12 MB sets 250; a zero total leaves the bar where it
    // is.
    if (progress.total > 0) dialog_->setValue(int(progress.done * 1000 / progress.total));
  }

 private:
  QString StageText(const QString& current) const {
    const QString name = current.isEmpty() ? QString() : QFileInfo(current).fileName();
    switch (kind_) {
      case Kind::Copy: return QStringLiteral("Copying %1").arg(name);
      case Kind::Move: return QStringLiteral("Moving %1").arg(name);
      // Covers Delete, which CShellFileWork always requests with FOF_ALLOWUNDO; an empty current
      // name leaves only the verb, as in Copying.
      default: return QStringLiteral("Moving %1 to the trash").arg(name);
    }
  }

  // Runs on the worker; progress and questions cross to the GUI thread through the context's sink
  // and prompts.
  void Work(JobContext& context) {
    OperationQuestions questions(context.prompts);
    platform::FileOperation operation(flags_, &questions);
    operation.SetCancelFlag(&cancel_);
    operation.SetProgress([&context](const platform::FileOperationProgress& progress) {
      context.progress.Report({progress.current, progress.bytesDone, progress.bytesTotal});
    });
    const std::vector<std::string> sources = Utf8List(sources_);
    const std::string target = Utf8(target_);
    switch (kind_) {
      case Kind::Copy: result_ = operation.Copy(sources, target); break;
      case Kind::Move: result_ = operation.Move(sources, target); break;
      case Kind::Delete: result_ = operation.Delete(sources); break;
      // Rename always gets exactly one source from CShellFileWork::Rename.
      case Kind::Rename: result_ = operation.Rename(sources.front(), target); break;
      case Kind::NewFolder: result_ = operation.NewFolder(target, "New Folder"); break;
      case Kind::NewFile: result_ = MakeEmptyFile(target); break;
      // The template is copied into the folder with FOF_RENAMEONCOLLISION.
      case Kind::NewFromTemplate: result_ = operation.Copy(sources, target); break;
    }
  }

  void Done() {
    if (dialog_ != nullptr) dialog_->hide();
    const QString path = FromUtf8(result_.path);
    // Cancellation ends silently; any other failure shows the result's path and the error's text.
    if (!result_.ok() && result_.error != platform::ERROR_CANCELLED) {
      const QString text = QStringLiteral("%1\n\n%2").arg(path, FromUtf8(platform::Win32ErrorText(result_.error)).trimmed());
      ShowMessage(Message::FromText(Utf8(text), CaptionRole::Error, MessageIcon::Error));
    }
    work_->Finished(result_.error, path);
    // Deletion is deferred because Done runs inside the runner's completion, and deleting now
    // would destroy runner_ beneath it.
    deleteLater();
  }

  CShellFileWork* work_;
  Kind kind_;
  QStringList sources_;
  QString target_;
  uint32_t flags_;
  QProgressDialog* dialog_ = nullptr;
  std::atomic<bool> cancel_{false};
  platform::FileOperationResult result_;
  // Last: destroyed first, so the worker has returned before anything it uses goes.
  JobRunner runner_{GuiThread(), *this, *this};
};

CShellFileWork::CShellFileWork(const UiEnvironment& env, QWidget* owner) : env_(env), owner_(owner) {}

CShellFileWork::~CShellFileWork() = default;

void CShellFileWork::Open(const QStringList& paths) {
  for (const QString& path : paths) {
    // An opener set on the object replaces the desktop's default handler for each path.
    if (opener_) opener_(path);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }
}

void CShellFileWork::Start(Kind kind, QStringList sources, QString target, uint32_t flags) {
  auto* job = new Job(this, kind, std::move(sources), std::move(target), flags);
  // Counted before starting, so the Finished call on the failure path below balances it.
  ++running_;
  if (!job->Start()) {
    delete job;
    Finished(platform::ERROR_NOT_ENOUGH_MEMORY, {});
  }
}

void CShellFileWork::Finished(uint32_t error, const QString& path) {
  --running_;
  emit OperationFinished(error, path);
}

void CShellFileWork::Copy(const QStringList& sources, const QString& folder, uint32_t flags) {
  if (!sources.isEmpty()) Start(Kind::Copy, sources, folder, flags);
}

void CShellFileWork::Move(const QStringList& sources, const QString& folder, uint32_t flags) {
  if (!sources.isEmpty()) Start(Kind::Move, sources, folder, flags);
}

void CShellFileWork::Delete(const QStringList& paths) {
  // Deletes always request the trash through FOF_ALLOWUNDO.
  if (!paths.isEmpty()) Start(Kind::Delete, paths, {}, platform::FOF_ALLOWUNDO);
}

void CShellFileWork::Rename(const QString& from, const QString& to) {
  // Renaming to the same name starts no job and emits nothing.
  if (from != to) Start(Kind::Rename, {from}, to, platform::FOF_ALLOWUNDO);
}

void CShellFileWork::NewFolder(const QString& parent) { Start(Kind::NewFolder, {}, parent, 0); }

void CShellFileWork::NewFile(const QString& parent, const QString& templatePath) {
  // With no template, an empty numbered file is created; otherwise the template is copied into the
  // folder.
  if (templatePath.isEmpty()) Start(Kind::NewFile, {}, parent, 0);
  else Start(Kind::NewFromTemplate, {templatePath}, parent, platform::FOF_RENAMEONCOLLISION);
}

void CShellFileWork::SetClipboard(const QStringList& paths, FileTransfer transfer) {
  if (paths.isEmpty()) return;
  // The clipboard takes ownership of the new data, which is built without the private drag type.
  QApplication::clipboard()->setMimeData(NewFileMimeData(paths, transfer, false));
}

bool CShellFileWork::ClipboardHasFiles() {
  return !FilePathsOf(QApplication::clipboard()->mimeData()).isEmpty();
}

void CShellFileWork::Paste(const QString& folder) {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  const QStringList paths = FilePathsOf(data);
  // Nothing happens for a clipboard without local files or for an empty target folder.
  if (paths.isEmpty() || folder.isEmpty()) return;
  // Data without the gnome list, such as data that only offers URLs, is treated as a copy.
  if (!IsCutData(data)) {
    Copy(paths, folder, 0);
    return;
  }
  Move(paths, folder, 0);
  // What was cut is pasted once: the clipboard no longer offers the moved files.
  QApplication::clipboard()->clear();
}

void CShellFileWork::ShowProperties(const QStringList& paths) {
  if (paths.isEmpty()) return;
  auto* sheet = new CFileProperties(env_, paths, owner_);
  // The sheet is modeless and deletes itself when closed.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->show();
}

}  // namespace quillet::ui
