#include "desktop/ui/vaults/vault_window_shots.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/vaults/new_vault_pages.h"
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"
#include "desktop/ui/vaults/vault_dialogs.h"

namespace quillet::ui {

namespace {

// Turns the event loop until `ready` holds or the time is up.
bool WaitUntil(const std::function<bool()>& ready, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!ready()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

bool Save(QWidget* window, const QString& path, QStringList* written) {
  window->adjustSize();
  if (!window->grab().save(path, "PNG")) return false;
  written->append(path);
  return true;
}

}  // namespace

QStringList SaveVaultWindowShots(const UiEnvironment& env, const CoreContext& context, const QString& folder) {
  const QDir dir(folder);
  QStringList written;
  // A page's check that refuses (say an image path already taken) is answered without a window.
  const MessageBoxHook previous = SetMessageBoxHook([](const MessageBoxRequest&) { return false; });
  bool saved = true;
  {
    CNewVaultDialog wizard(env, context);
    wizard.show();
    WaitUntil([&] { return wizard.MethodsLoaded(); }, 10000);
    // A filled-in password page, as the user would leave it.
    for (QLineEdit* edit : wizard.step2()->findChildren<QLineEdit*>()) edit->setText(QStringLiteral("password"));
    for (int page = 0; page <= 3 && saved; ++page) {
      if (wizard.Page() != page) break;
      saved = Save(&wizard, dir.filePath(QStringLiteral("new-vault-page-%1.png").arg(page)), &written);
      if (page < 3) wizard.OnNext();
    }
    wizard.done(QDialog::Rejected);
  }
  if (saved) {
    CMountVault unlock(env);
    unlock.show();
    saved = Save(&unlock, dir.filePath(QStringLiteral("unlock-vault.png")), &written);
    unlock.done(QDialog::Rejected);
  }
  SetMessageBoxHook(previous);
  if (!saved || written.size() != 5) return {};
  return written;
}

}  // namespace quillet::ui
