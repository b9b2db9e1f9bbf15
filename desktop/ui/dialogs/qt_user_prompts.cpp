/*
 * Answers the core's requests to the user with Qt dialogs parented to parent_. Messages and yes/no
 * questions go to the shared message boxes. Password requests open one of the two master-password
 * dialogs modally, and path requests open a file or folder chooser. Each request returns an empty
 * optional when the user cancels.
 */
#include "desktop/ui/dialogs/qt_user_prompts.h"

#include <QFileDialog>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/password_dialogs.h"

namespace quillet::ui {

QtUserPrompts::QtUserPrompts(const UiEnvironment& env, QWidget* parent, ProgramSettings* loginCounter)
    : env_(env), parent_(parent), loginCounter_(loginCounter) {}

void QtUserPrompts::ShowMessage(const Message& message) { ShowMessageBox(parent_, env_, message); }

bool QtUserPrompts::AskYesNo(const Message& question) { return AskYesNoBox(parent_, env_, question); }

std::optional<PasswordEntry> QtUserPrompts::AskPassword(PasswordDialog dialog) {
  switch (dialog) {
    case PasswordDialog::EnterMaster: {
      // The counter is passed on, so this showing is counted only when the prompts were built with
      // one.
      CMasterPassword box(env_, parent_, loginCounter_);
      if (box.exec() != QDialog::Accepted) return std::nullopt;
      // A login has no confirmation, so that part of the entry stays empty.
      return PasswordEntry{box.Password(), {}};
    }
    case PasswordDialog::CreateMaster: {
      CCreateMasterPassword box(env_, parent_);
      if (box.exec() != QDialog::Accepted) return std::nullopt;
      return PasswordEntry{box.Password(), box.Confirmation()};
    }
  }
  // Reached only for a value outside the listed kinds.
  return std::nullopt;
}

std::optional<std::string> QtUserPrompts::ChoosePath(PathDialog dialog, const std::string& initial) {
  static const QString kImageFilter = QStringLiteral("Vault images (*.cfx);;All files (*)");
  // A set imageLocation_ hook handles ImageLocation requests completely. Without one, they fall
  // back to the open-file chooser.
  if (dialog == PathDialog::ImageLocation && imageLocation_) return imageLocation_(parent_, initial);
  QString chosen;
  switch (dialog) {
    case PathDialog::VaultFolder:
      chosen = QFileDialog::getExistingDirectory(parent_, env_.Title(), ToQ(initial));
      break;
    case PathDialog::ImageFile:
    case PathDialog::ImageLocation:
      chosen = QFileDialog::getOpenFileName(parent_, env_.Title(), ToQ(initial), kImageFilter);
      break;
  }
  // A cancelled chooser returns an empty string, which is reported as no choice.
  if (chosen.isEmpty()) return std::nullopt;
  return FromQ(chosen);
}

}  // namespace quillet::ui
