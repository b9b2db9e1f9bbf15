/*
 * Builds the password dialog for extracting a package: a masked password edit, an extract-into
 * folder prefilled from DefaultExtractFolder(package) with a browse button, and a replace-existing
 * check box. OK checks the entries before accepting. Password(), Folder() and Overwrite() read the
 * widgets at the time of the call, so the caller reads them after exec() returns and gets whatever
 * the fields held when OK passed.
 */
#include "desktop/ui/packaging/decrypt_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/packaging/extract_job.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "platform/paths.h"

namespace quillet::ui {

CPackagePasswordDialog::CPackagePasswordDialog(const UiEnvironment& env, const std::string& package, QWidget* parent)
    : CLanguageDialog(env, parent) {
  auto* intro = new QLabel(QStringLiteral("Type the password of %1 to extract its files.").arg(ToQ(package)), this);
  intro->setWordWrap(true);
  password_ = WithId(new QLineEdit(this), kPassword);
  password_->setEchoMode(QLineEdit::Password);
  folder_ = WithId(new QLineEdit(ToQ(DefaultExtractFolder(package)), this), kFolder);
  auto* browse = WithId(new QPushButton(QStringLiteral("..."), this), kBrowse);
  browse->setAccessibleName(QStringLiteral("Browse for the folder to extract into"));
  overwrite_ = WithId(new QCheckBox(QStringLiteral("Replace files that are there already"), this), kOverwrite);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);

  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Type password:"), password_);
  auto* folderLabel = new QLabel(QStringLiteral("Extract into:"), this);
  folderLabel->setBuddy(folder_);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse);
  // The folder row needs a label plus a two-widget layout, so it is added by hand at rowCount(),
  // the first row after every row already in the grid.
  const int row = grid->rowCount();
  grid->addWidget(folderLabel, row, 0);
  grid->addLayout(folderRow, row, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(grid);
  layout->addWidget(overwrite_);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(browse, &QPushButton::clicked, this, &CPackagePasswordDialog::OnBrowse);
  connect(ok, &QPushButton::clicked, this, &CPackagePasswordDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &CPackagePasswordDialog::reject);
  // Translate() runs only once every control and its English text exist.
  Translate();
  setWindowTitle(env.Title() + QStringLiteral(" - Decrypt"));
  // Focus starts in the password because the folder already has a default.
  password_->setFocus();
}

void CPackagePasswordDialog::OnBrowse() {
  // The picker starts at the folder typed so far; a cancelled picker returns an empty string,
  // which leaves the field as it was.
  const QString folder = QFileDialog::getExistingDirectory(this, env().Title(), folder_->text());
  if (!folder.isEmpty()) folder_->setText(folder);
}

bool CPackagePasswordDialog::OnOk() {
  // The checks run password first, then folder; each failure shows its message, puts focus on the
  // field at fault and returns false with the dialog still open.
  if (password_->text().isEmpty()) {
    ShowMessageBox(this, env(), Message::FromText("Type the package's password", CaptionRole::Information,
                                                  MessageIcon::Information));
    password_->setFocus();
    return false;
  }
  if (platform::IsRelativePath(Folder())) {
    ShowMessageBox(this, env(), Message::FromText("Give the whole path of the folder to extract into",
                                                  CaptionRole::Error, MessageIcon::Error));
    folder_->setFocus();
    return false;
  }
  // Both checks passed, so a caller that sees Accepted can rely on a non-empty password and a
  // folder path that is not relative.
  accept();
  return true;
}

// The password goes out as UTF-16, exactly as typed.
std::u16string CPackagePasswordDialog::Password() const { return password_->text().toStdU16String(); }
std::string CPackagePasswordDialog::Folder() const { return FromQ(folder_->text()); }
bool CPackagePasswordDialog::Overwrite() const { return overwrite_->isChecked(); }

}  // namespace quillet::ui
