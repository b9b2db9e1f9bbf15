// The file list's commands that make packages: "Encrypt files" (505), "Decrypt..." (32809) and
// "Send as secure e-mail" (506). Each asks with its dialog on the GUI thread, then hands the work
// to the core's job (PackageJob, ExtractJob, MailPackageJob) in a progress window of its own, so
// the program stays usable while it runs; the commands return without waiting for it.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "desktop/app/core_context.h"
#include "desktop/packaging/extract_job.h"
#include "desktop/packaging/mail_package_job.h"
#include "desktop/packaging/package_job.h"
#include "desktop/ui/base/ui_environment.h"

class QWidget;

namespace quillet::ui {

class CJobProgressDialog;

inline constexpr uint32_t kMsgNotAPackage = 214;  // "That is not an encrypted file"

// The selection as the core takes it: the folder that holds the items and their plain names.
// False when the paths do not share one folder (or there are none).
bool SplitSelection(const std::vector<std::string>& nativePaths, std::string* folder,
                    std::vector<std::string>* names);

// The user's documents folder (XDG), else the home folder: where packages go by default.
QString DocumentsFolder();

// Encrypt files: CEncryptDialog, then the package in a progress window. Nothing happens for an
// empty selection.
void RunEncryptFiles(const UiEnvironment& env, CoreContext context, const std::vector<std::string>& nativePaths,
                     QWidget* parent);
// The build after the dialog: the progress window (deleted when it closes) running PackageJob;
// on success "The self extracting vault was created successfully". `outcome` may be null; it is
// filled before the window's Finished signal.
CJobProgressDialog* StartPackageBuild(const UiEnvironment& env, PackageRequest request, QWidget* parent,
                                      PackageOutcome* outcome = nullptr);

// Decrypt...: the open-file dialog, then DecryptPackageFile.
void RunDecrypt(const UiEnvironment& env, CoreContext context, QWidget* parent);
// A file that does not end in the package signature: "That is not an encrypted file", nothing
// else. A package: its password dialog, then the extraction in a progress window. The window, or
// null when nothing was started.
CJobProgressDialog* DecryptPackageFile(const UiEnvironment& env, const std::string& package, QWidget* parent,
                                       ExtractOutcome* outcome = nullptr);
// The extraction alone, once the password is known.
CJobProgressDialog* StartExtraction(const UiEnvironment& env, ExtractRequest request, QWidget* parent,
                                    ExtractOutcome* outcome = nullptr);

// Send as secure e-mail: CSendEMailDialog, then the package and the mailing in a progress window.
void RunSendEmail(const UiEnvironment& env, CoreContext context, const std::vector<std::string>& nativePaths,
                  QWidget* parent);
// The mailing after the dialog; the mail settings are read on the worker, as the job starts.
CJobProgressDialog* StartMailing(const UiEnvironment& env, MailRequest request, QWidget* parent,
                                 MailOutcome* outcome = nullptr);

}  // namespace quillet::ui
