/*
 * Builds the "Encrypt files" dialog and two helpers it uses. The constructor lays out the path
 * row, the password and confirmation edits and the EXE/ZIP radio pair, then fills a default path
 * ending in ".exe" with EXE checked. Switching the form rewrites the path's extension through
 * WithPackageExtension, and Browse opens a save dialog with PackageFileFilters. OnOk validates the
 * entries and copies path, password and form into the members behind Path(), Password() and
 * Form(), then sets Replace(), so these are meant to be read after the dialog was accepted.
 */
#include "desktop/ui/packaging/encrypt_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/app/password_rules.h"
#include "desktop/ui/packaging/package_password_check.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/paths.h"

namespace quillet::ui {
namespace {

// The password edits take what a self-extracting package can use at most.
constexpr int kPackagePasswordLimit = 255;

}  // namespace

// Splitting "Self-extracted files(*.exe)|*.exe||" at '|' gives "Self-extracted files(*.exe)",
// "*.exe", "", "": parts[0] is the text and parts[1] the pattern.
QString PackageFileFilters(const UiEnvironment& env) {
  // "Self-extracted files(*.exe)|*.exe||": the text and the pattern.
  const QStringList parts = env.Text(kMsgPackageFilter).split(QLatin1Char('|'));
  QString exe = QStringLiteral("Self-extracted files (*.exe)");
  if (parts.size() >= 2 && !parts[0].isEmpty()) {
    QString text = parts[0];
    // The text is cut before its first '(' (when one follows other text) and trimmed, so the
    // example becomes "Self-extracted files (*.exe)". With fewer than two parts or an empty text,
    // the built-in English filter stays.
    const int paren = text.indexOf(QLatin1Char('('));
    if (paren > 0) text = text.left(paren).trimmed();
    exe = text + QStringLiteral(" (") + parts[1] + QLatin1Char(')');
  }
  // Qt separates filters with ";;". The exe filter stays first so that the zip filter is index 1,
  // which OnBrowse selects by position.
  return exe + QStringLiteral(";;Protected ZIP archives (*.zip);;All files (*)");
}

// Only the last '.' in the whole path counts: "/home/u/report.exe" with "zip" gives
// "/home/u/report.zip", and "report" gives "report.zip".
QString WithPackageExtension(const QString& path, const QString& extension) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return path + QLatin1Char('.') + extension;
  return path.left(dot + 1) + extension;
}

CEncryptDialog::CEncryptDialog(const UiEnvironment& env, const std::string& firstItem, const QString& documents,
                               QWidget* parent)
    : CLanguageDialog(env, parent) {
  auto* intro = WithId(new QLabel(QStringLiteral("Selected files will be encrypted with given password and saved as "
                                                 "executable file in the specified directory."),
                                  this),
                       1043);
  intro->setWordWrap(true);
  pathEdit_ = WithId(new QLineEdit(this), kPath);
  auto* browse = WithId(new QPushButton(QStringLiteral("..."), this), kBrowse);
  browse->setAccessibleName(QStringLiteral("Browse for the package path"));
  passwordEdit_ = WithId(new QLineEdit(this), kPassword);
  confirmEdit_ = WithId(new QLineEdit(this), kConfirm);
  // Both edits are masked and capped at kPackagePasswordLimit characters, so the confirmation
  // cannot hold a longer value than the password.
  for (QLineEdit* edit : {passwordEdit_, confirmEdit_}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPackagePasswordLimit);
  }
  auto* forms = new QGroupBox(this);
  // Radio buttons with the same parent are exclusive by default, so the group box lets only one
  // form be checked.
  exe_ = WithId(new QRadioButton(QStringLiteral("Self extracting EXE file"), forms), kExeForm);
  zip_ = WithId(new QRadioButton(QStringLiteral("Protected ZIP archive"), forms), kZipForm);
  auto* formsLayout = new QVBoxLayout(forms);
  formsLayout->addWidget(exe_);
  formsLayout->addWidget(zip_);
  auto* note = WithId(new QLabel(QStringLiteral("This option allows you to select a file from your vault and "
                                                "automatically encrypt it into a self extracting executable.  The "
                                                "file will only be able to be opened with the correct password."),
                                 this),
                      1128);
  note->setWordWrap(true);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);

  auto* grid = new QGridLayout;
  auto* pathLabel = WithId(new QLabel(QStringLiteral("Select file path:"), this), 1045);
  pathLabel->setBuddy(pathEdit_);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(pathEdit_, 1);
  pathRow->addWidget(browse);
  grid->addWidget(pathLabel, 0, 0);
  grid->addLayout(pathRow, 0, 1);
  WithId(AddRow(grid, QStringLiteral("Type password:"), passwordEdit_), 1031);
  WithId(AddRow(grid, QStringLiteral("Confirm password:"), confirmEdit_), 1046);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(grid);
  layout->addWidget(forms);
  layout->addWidget(note);
  layout->addLayout(ButtonRow(ok, cancel));

  connect(browse, &QPushButton::clicked, this, &CEncryptDialog::OnBrowse);
  connect(exe_, &QRadioButton::clicked, this, &CEncryptDialog::OnExeForm);
  connect(zip_, &QRadioButton::clicked, this, &CEncryptDialog::OnZipForm);
  connect(ok, &QPushButton::clicked, this, &CEncryptDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &CEncryptDialog::reject);
  Translate();

  setWindowTitle(env.DialogCaption(kMsgEncryptFilesTitle));
  // Documents folder, "/", product name, "-", the first item's name without its extension, ".exe".
  const QString item = ToQ(firstItem);
  const int dot = item.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? item.left(dot) : item;
  pathEdit_->setText(documents + QLatin1Char('/') + env.Title() + QLatin1Char('-') + stem + QStringLiteral(".exe"));
  // setChecked does not emit clicked, so OnExeForm does not run here; the path already ends in
  // ".exe".
  exe_->setChecked(true);
}

// These are tied to clicked, which also fires on a button that is already checked; rewriting the
// same extension changes nothing.
void CEncryptDialog::OnExeForm() { pathEdit_->setText(WithPackageExtension(pathEdit_->text(), QStringLiteral("exe"))); }
void CEncryptDialog::OnZipForm() { pathEdit_->setText(WithPackageExtension(pathEdit_->text(), QStringLiteral("zip"))); }

void CEncryptDialog::OnBrowse() {
  QFileDialog dialog(this, env().Title(), pathEdit_->text(), PackageFileFilters(env()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The default suffix is added when the chosen name has none, matching the form currently
  // checked.
  dialog.setDefaultSuffix(zip_->isChecked() ? QStringLiteral("zip") : QStringLiteral("exe"));
  // value(1) is the zip filter given the order built by PackageFileFilters; value() returns an
  // empty string when there is no such index.
  if (zip_->isChecked()) dialog.selectNameFilter(dialog.nameFilters().value(1));
  dialog.selectFile(pathEdit_->text());
  // Cancelling, or a dialog that returns no file, leaves the path as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  pathEdit_->setText(dialog.selectedFiles().first());
}

bool CEncryptDialog::OnOk() {
  // Each refusal shows its message, moves focus to the edit at fault and returns false, which
  // keeps the dialog open.
  const auto refuse = [this](const Message& message, QLineEdit* focus) {
    ShowMessageBox(this, env(), message);
    focus->setFocus();
    return false;
  };
  const std::string path = FromQ(pathEdit_->text());
  // The order of checks is: an absolute path, not an existing folder, then the password fields,
  // then the overwrite question.
  if (platform::IsRelativePath(path)) {
    return refuse(Message::FromString(kMsgInvalidPackagePath, CaptionRole::Error, MessageIcon::Error), pathEdit_);
  }
  if (platform::DirectoryExists(path)) {
    return refuse(Message::FromString(kPathIsFolder, CaptionRole::Error, MessageIcon::Error), pathEdit_);
  }
  const std::u16string password = passwordEdit_->text().toStdU16String();
  const PackageForm form = exe_->isChecked() ? PackageForm::Exe : PackageForm::Zip;
  std::string note;
  // A refusal says whether the confirmation edit or the password edit gets focus. A non-empty note
  // only warns and does not stop OK.
  if (const auto refusal =
          CheckPackagePasswordFields(password, confirmEdit_->text().toStdU16String(), form, &note)) {
    return refuse(refusal->message, refusal->onConfirmation ? confirmEdit_ : passwordEdit_);
  }
  if (!note.empty()) ShowMessageBox(this, env(), Message::FromText(note, CaptionRole::Warning, MessageIcon::Warning));
  path_ = path;
  password_ = password;
  form_ = form;
  // replace_ is reset on every attempt, so a Yes given to an earlier attempt does not carry over
  // to this one.
  replace_ = false;
  platform::FileInfo existing;
  // Success means something already exists at the path, and it cannot be a folder because that
  // case was refused earlier. Answering No keeps the dialog open with focus on the path.
  if (platform::QueryFileInfo(path, false, &existing) == platform::ERROR_SUCCESS) {
    if (!AskYesNoBox(this, env(), Message::FromString(kMsgOverwritePackage, CaptionRole::Question, MessageIcon::Question))) {
      pathEdit_->setFocus();
      return false;
    }
    // The old file goes only when the new package is whole: the build replaces it by renaming.
    replace_ = true;
  }
  accept();
  return true;
}

}  // namespace quillet::ui
