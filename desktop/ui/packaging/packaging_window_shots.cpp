/*
 * Draws the packaging dialogs into PNG files in a given folder. Each dialog is built on the stack,
 * filled with sample entries, laid out and grabbed, in a fixed order. The first save that fails
 * ends the run with an empty list, but files saved before it stay on disk. The update dialog gets
 * an in-memory version store and an offered update through ShowAvailable, so no check starts. The
 * agreement is drawn only when its file loads.
 */
#include "desktop/ui/packaging/packaging_window_shots.h"

#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>

#include "desktop/ui/packaging/encrypt_dialog.h"
#include "desktop/ui/packaging/send_email_dialog.h"
#include "desktop/ui/packaging/software_agreement_dialog.h"
#include "desktop/ui/packaging/update_wizard_dialog.h"
#include "desktop/update/version_store.h"

namespace quillet::ui {
namespace {

// Draws `dialog` as laid out for showing, without showing it (a shown update dialog would start
// asking its server).
bool Save(QWidget* dialog, const QString& path, QStringList* written) {
  // Polishing the dialog and activating its layout before adjustSize give it the size it would
  // have on screen. grab() then renders a widget that was never shown.
  dialog->ensurePolished();
  if (dialog->layout()) dialog->layout()->activate();
  dialog->adjustSize();
  if (!dialog->grab().save(path, "PNG")) return false;
  written->append(path);
  return true;
}

void Fill(QWidget* dialog, uint32_t id, const QString& text) {
  // qobject_cast yields null when the id names no control or a control that is not a line edit;
  // then nothing is filled.
  if (auto* edit = qobject_cast<QLineEdit*>(FindControl(dialog, id))) edit->setText(text);
}

}  // namespace

QStringList SavePackagingWindowShots(const UiEnvironment& env, const QString& folder) {
  const QDir dir(folder);
  QStringList written;

  CEncryptDialog encrypt(env, "Quarterly report.ods", QStringLiteral("/home/ann/Documents"));
  Fill(&encrypt, CEncryptDialog::kPassword, QStringLiteral("correct horse"));
  Fill(&encrypt, CEncryptDialog::kConfirm, QStringLiteral("correct horse"));
  if (!Save(&encrypt, dir.filePath(QStringLiteral("encrypt-files.png")), &written)) return {};

  CSendEMailDialog mail(env);
  Fill(&mail, CSendEMailDialog::kRecipient, QStringLiteral("bob@example.org"));
  Fill(&mail, CSendEMailDialog::kPassword, QStringLiteral("correct horse"));
  Fill(&mail, CSendEMailDialog::kConfirm, QStringLiteral("correct horse"));
  if (!Save(&mail, dir.filePath(QStringLiteral("send-mail.png")), &written)) return {};

  MemoryVersionStore versions("1.0.0");
  UpdateSettings settings;
  settings.installedVersion = "1.0.0";
  // With empty UpdateActions, nothing in this dialog can reboot or restart.
  CUpdateWizardDialog update(env, settings, versions, {});
  UpdateList list;
  list.availableVersion = "1.1.0";
  // Three empty entries only set the count that the available-updates status text reports.
  list.entries.resize(3);
  update.ShowAvailable(list);
  if (!Save(&update, dir.filePath(QStringLiteral("software-update.png")), &written)) return {};

  CSoftwareAgreementDialog agreement(env);
  // A failed Load shows its own message box and skips this picture without failing the run.
  if (agreement.Load(AgreementFilePath()) &&
      !Save(&agreement, dir.filePath(QStringLiteral("update-agreement.png")), &written)) {
    return {};
  }
  return written;
}

}  // namespace quillet::ui
