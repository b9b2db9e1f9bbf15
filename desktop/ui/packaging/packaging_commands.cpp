/*
 * Runs the packaging commands from a file selection. Each Run function splits the selection into
 * one folder and plain names, asks its dialog modally, and passes the filled request to a Start
 * function. Each Start function makes a progress window that deletes itself when closed, starts
 * the core's job in it and returns the window at once; a window whose job did not start is closed.
 * The job's outcome goes to the caller's object or, when none is given, to one that the window
 * keeps alive until it is destroyed.
 */
#include "desktop/ui/packaging/packaging_commands.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <memory>

#include "desktop/packaging/package_reader.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/packaging/decrypt_dialog.h"
#include "desktop/ui/packaging/encrypt_dialog.h"
#include "desktop/ui/packaging/job_progress_dialog.h"
#include "desktop/ui/packaging/send_email_dialog.h"
#include "platform/paths.h"

namespace quillet::ui {
namespace {

// A result the caller may not want: kept with the window when no place is given.
template <typename T>
T* Keep(CJobProgressDialog* window, T* given) {
  // A caller's object is used as it is, so keeping it alive until the job is done is up to the
  // caller.
  if (given) return given;
  // The shared_ptr lives on inside the lambda connected to the window's destroyed signal. The
  // connection holds it until the window goes, and the lambda does nothing else.
  auto owned = std::make_shared<T>();
  QObject::connect(window, &QObject::destroyed, [owned] {});
  return owned.get();
}

CJobProgressDialog* NewWindow(const UiEnvironment& env, const QString& title, QWidget* parent) {
  auto* window = new CJobProgressDialog(env, title, parent);
  // With WA_DeleteOnClose, any close frees the window, including the close after a failed start.
  window->setAttribute(Qt::WA_DeleteOnClose);
  return window;
}

}  // namespace

// Trailing slashes are trimmed, but a lone "/" stays, so a selected folder yields its own name.
// The first path's parent sets the folder, and any later path with another parent gives false. For
// example, "/a/b/" and "/a/c" give the folder ParentPath("/a/b") and the names "b" and "c".
bool SplitSelection(const std::vector<std::string>& nativePaths, std::string* folder, std::vector<std::string>* names) {
  folder->clear();
  names->clear();
  for (const std::string& path : nativePaths) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string parent = platform::ParentPath(trimmed);
    // This runs only for the first path, since names is still empty then.
    if (names->empty()) *folder = parent;
    // On this early return, names keeps the names pushed before the mismatch.
    if (parent != *folder) return false;
    // A path without '/' makes find_last_of return npos, and npos + 1 wraps to 0, so the whole
    // path becomes the name.
    names->push_back(trimmed.substr(trimmed.find_last_of('/') + 1));
  }
  // An empty input list gives false, with the folder left cleared.
  return !names->empty();
}

QString DocumentsFolder() {
  // writableLocation returns an empty string when the location cannot be determined.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = ToQ(platform::HomeDir());
  return folder;
}

void RunEncryptFiles(const UiEnvironment& env, CoreContext, const std::vector<std::string>& nativePaths,
                     QWidget* parent) {
  // An empty selection ends the command before any dialog is shown.
  if (nativePaths.empty()) return;
  PackageRequest request;
  if (!SplitSelection(nativePaths, &request.folder, &request.names)) return;
  // SplitSelection returned true, so names has at least one entry for front().
  CEncryptDialog dialog(env, request.names.front(), DocumentsFolder(), parent);
  if (dialog.exec() != QDialog::Accepted) return;
  request.form = dialog.Form();
  request.destination = dialog.Path();
  request.password = dialog.Password();
  request.replace = dialog.Replace();
  // The request is moved into the build here and is not used again.
  StartPackageBuild(env, std::move(request), parent);
}

CJobProgressDialog* StartPackageBuild(const UiEnvironment& env, PackageRequest request, QWidget* parent,
                                      PackageOutcome* outcome) {
  CJobProgressDialog* window = NewWindow(env, env.DialogCaption(kMsgEncryptFilesTitle), parent);
  PackageOutcome* result = Keep(window, outcome);
  QWidget* owner = parent;
  // The callback copies pointers, not the environment or the parent, so both must still exist when
  // the job finishes.
  const UiEnvironment* environment = &env;
  const bool started = window->Start(PackageJob(std::move(request), result), [result, owner, environment] {
    // Told only once the package is whole under its name.
    if (result->written) ShowMessageBox(owner, *environment, Message::FromString(kMsgPackageCreated));
  });
  // The failed window is still returned to the caller, and closing it starts its deletion through
  // WA_DeleteOnClose.
  if (!started) window->close();
  return window;
}

void RunDecrypt(const UiEnvironment& env, CoreContext, QWidget* parent) {
  QFileDialog dialog(parent, env.Title(), DocumentsFolder(), PackageFileFilters(env));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("exe"));
  dialog.selectFile(QStringLiteral("EncryptFiles"));
  // Cancel or an empty selection ends the command without a message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  DecryptPackageFile(env, FromQ(dialog.selectedFiles().first()), parent);
}

CJobProgressDialog* DecryptPackageFile(const UiEnvironment& env, const std::string& package, QWidget* parent,
                                       ExtractOutcome* outcome) {
  // Five bytes at the end of a file the user has just chosen.
  if (!HasPackageSignature(package)) {
    // When the file is not a package, the user sees only this message: no password dialog opens,
    // and the caller gets null.
    ShowMessageBox(parent, env, Message::FromString(kMsgNotAPackage));
    return nullptr;
  }
  CPackagePasswordDialog dialog(env, package, parent);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  // The ExtractRequest is built from the dialog's answers using designated initializers.
  return StartExtraction(env, {.package = package, .destination = dialog.Folder(), .password = dialog.Password(),
                               .overwrite = dialog.Overwrite()},
                         parent, outcome);
}

CJobProgressDialog* StartExtraction(const UiEnvironment& env, ExtractRequest request, QWidget* parent,
                                    ExtractOutcome* outcome) {
  CJobProgressDialog* window = NewWindow(env, env.Title() + QStringLiteral(" - Decrypt"), parent);
  ExtractOutcome* result = Keep(window, outcome);
  // Unlike the build, the extraction passes no completion callback, so no success box is shown.
  if (!window->Start(ExtractJob(std::move(request), result))) window->close();
  return window;
}

void RunSendEmail(const UiEnvironment& env, CoreContext, const std::vector<std::string>& nativePaths,
                  QWidget* parent) {
  if (nativePaths.empty()) return;
  MailRequest request;
  if (!SplitSelection(nativePaths, &request.folder, &request.names)) return;
  CSendEMailDialog dialog(env, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  request.form = dialog.Form();
  request.password = dialog.Password();
  request.recipient = dialog.Recipient();
  request.subject = dialog.Subject();
  StartMailing(env, std::move(request), parent);
}

CJobProgressDialog* StartMailing(const UiEnvironment& env, MailRequest request, QWidget* parent,
                                 MailOutcome* outcome) {
  CJobProgressDialog* window = NewWindow(env, env.DialogCaption(kMsgSendMailTitle), parent);
  MailOutcome* result = Keep(window, outcome);
  // The request is moved into the work, and result is captured as a pointer. ReadMailSettings is
  // called only when the work runs.
  JobWork work = [request = std::move(request), result](JobContext& job) {
    MailPackageJob(request, ReadMailSettings(), result)(job);
  };
  if (!window->Start(std::move(work))) window->close();
  return window;
}

}  // namespace quillet::ui
