/*
 * Holds the small vault dialogs and the functions that run them. They cover unlocking a known
 * letter with a password, unlocking or locking from the tray with a letter chosen from the
 * catalogue, attaching an existing image file, and picking an image location. The dialogs only
 * collect input. The Run functions make a VaultPrompts for messages, build a context whose
 * questions those prompts answer, and run the core's unlock or lock job to its end. COpenVault
 * differs: it runs its attach job through its own JobRunner and stays open until the job's outcome
 * lets it close.
 */
#include "desktop/ui/vaults/vault_dialogs.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "common/text.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/vaults/drive_letters.h"
#include "desktop/vaults/vault_access.h"
#include "desktop/vaults/vault_jobs.h"
#include "platform/error.h"

namespace quillet::ui {

namespace {

// The lists of the tray dialogs show the letter alone ("E"); Open Existing Image shows "E:".
QStringList LetterTexts(const std::vector<DriveLetter>& letters, bool withColon) {
  QStringList texts;
  // std::string(1, c) makes a one-character string from the letter's ASCII code, for the tray form
  // without a colon.
  for (const DriveLetter letter : letters) texts << ToQ(withColon ? letter.Drive() : std::string(1, letter.ascii()));
  return texts;
}

// Returns the item texts in list order; each dialog's Letters() exposes its list through this.
QStringList ComboTexts(const QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}

QPushButton* BrowseButton(uint32_t id, QWidget* parent) {
  auto* button = WithId(new QPushButton(QStringLiteral("..."), parent), id);
  button->setAccessibleName(QStringLiteral("Browse"));
  return button;
}

// The copy of a context whose questions `prompts` answers.
CoreContext WithPrompts(const CoreContext& context, UserPrompts& prompts) {
  // Every field except the prompts comes from the caller, so questions the core asks during the
  // job go to `prompts`.
  return CoreContext{context.backend, prompts, context.login, context.catalogue, context.window,
                     context.programSettings};
}

bool UnlockThroughJob(VaultPrompts& prompts, const CoreContext& context, DriveLetter letter,
                      const std::u16string& password) {
  // The status starts as ERROR_CANCELLED, a failure code, so the unlock counts as done only when
  // the job stores 0. If the job cannot be run to its end, the function returns false before the
  // status is read.
  platform::Win32Error status = platform::ERROR_CANCELLED;
  NoProgress progress;
  if (!RunJobToEnd(prompts, progress, UnlockVaultJob(context, letter, password, &status))) return false;
  return status == 0;
}

}  // namespace

// ---- CMountVault ----

CMountVault::CMountVault(const UiEnvironment& env, QWidget* parent) : CLanguageDialog(env, parent) {
  auto* prompt = WithId(new QLabel(QStringLiteral("Please enter the password to unlock the drive"), this), kPrompt);
  password_ = PasswordEdit(kPasswordEdit, this);
  // The buddy ties the prompt label to the password edit.
  prompt->setBuddy(password_);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(password_);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kUnlockVaultCaption));
}

std::u16string CMountVault::Password() const { return password_->text().toStdU16String(); }

void CMountVault::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  // Focus is set after the base showEvent, so the password edit has it when the dialog appears.
  password_->setFocus();
}

// ---- CMountTray ----

CMountTray::CMountTray(const UiEnvironment& env, const std::vector<DriveLetter>& letters, QWidget* parent)
    : CLanguageDialog(env, parent) {
  drives_ = WithId(new QComboBox(this), kDriveList);
  drives_->addItems(LetterTexts(letters, false));
  // The first letter is preselected; an empty list leaves no selection.
  drives_->setCurrentIndex(drives_->count() > 0 ? 0 : -1);
  password_ = PasswordEdit(kPasswordEdit, this);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Drive:"), drives_);
  AddRow(grid, QStringLiteral("Password:"), password_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WithId(new QLabel(QStringLiteral("Please enter the password to unlock the drive"), this), kPrompt));
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(ok, &QPushButton::clicked, this, [this] {
    // OK closes only when the current text parses as a drive letter; otherwise the click does
    // nothing and the dialog stays open.
    if (Drive()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kUnlockVaultCaption));
}

std::optional<DriveLetter> CMountTray::Drive() const { return DriveLetter::Parse(FromQ(drives_->currentText())); }

std::u16string CMountTray::Password() const { return password_->text().toStdU16String(); }

QStringList CMountTray::Letters() const { return ComboTexts(drives_); }

void CMountTray::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  password_->setFocus();
}

// ---- CUnmountTray ----

CUnmountTray::CUnmountTray(const UiEnvironment& env, const std::vector<DriveLetter>& letters, QWidget* parent)
    : CLanguageDialog(env, parent) {
  auto* prompt =
      WithId(new QLabel(QStringLiteral("Please select the drive you would like to lock:"), this), kPrompt);
  drives_ = WithId(new QComboBox(this), kDriveList);
  // Editable, so a letter can be typed. NoInsert keeps typed text out of the list, so Letters()
  // still returns only the letters it was given.
  drives_->setEditable(true);
  drives_->setInsertPolicy(QComboBox::NoInsert);
  drives_->addItems(LetterTexts(letters, false));
  drives_->setCurrentIndex(drives_->count() > 0 ? 0 : -1);
  prompt->setBuddy(drives_);
  // The editable list's own edit and drop-down, named for screen readers as the list is.
  drives_->lineEdit()->setAccessibleName(QStringLiteral("Drive"));
  drives_->view()->setAccessibleName(QStringLiteral("Drives"));
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(drives_);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(ok, &QPushButton::clicked, this, &CUnmountTray::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(QStringLiteral("Lock vault"));
}

std::optional<DriveLetter> CUnmountTray::Drive() const {
  // The text is trimmed first, so " F " typed in the edit is read as "F".
  return DriveLetter::Parse(FromQ(drives_->currentText().trimmed()));
}

QStringList CUnmountTray::Letters() const { return ComboTexts(drives_); }

bool CUnmountTray::OnOk() {
  if (!Drive()) {
    // An entry that does not parse reports an invalid drive and puts focus back in the list
    // instead of closing.
    ShowMessageBox(this, env(), Message::FromError(platform::ERROR_INVALID_DRIVE));
    drives_->setFocus();
    return false;
  }
  accept();
  return true;
}

// ---- COpenVault ----

COpenVault::COpenVault(const UiEnvironment& env, const CoreContext& context, QWidget* parent)
    : CLanguageDialog(env, parent),
      prompts_(env, this),
      context_(WithPrompts(context, prompts_)),
      runner_(GuiThread(), prompts_, *this) {
  drives_ = WithId(new QComboBox(this), kDriveList);
  // The offered letters are computed from the catalogue's vaults and the backend, each shown with
  // its colon.
  drives_->addItems(LetterTexts(FreeDriveLetters(context_.catalogue.LoadAll(), context_.backend), true));
  drives_->setCurrentIndex(drives_->count() > 0 ? 0 : -1);
  path_ = WithId(new QLineEdit(this), kPathEdit);
  auto* browse = BrowseButton(kBrowse, this);
  password_ = PasswordEdit(kPasswordEdit, this);
  ok_ = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Drive letter:"), drives_);
  AddRow(grid, QStringLiteral("Image file path:"), path_);
  grid->addWidget(browse, grid->rowCount() - 1, 2);
  AddRow(grid, QStringLiteral("Type password:"), password_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(ok_, cancel_));
  connect(browse, &QPushButton::clicked, this, &COpenVault::OnBrowse);
  connect(ok_, &QPushButton::clicked, this, &COpenVault::OnOk);
  // Cancel goes through COpenVault::reject, so it is ignored while an attach runs.
  connect(cancel_, &QPushButton::clicked, this, &COpenVault::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kOpenImageCaption));
  path_->setMinimumWidth(320);
}

COpenVault::~COpenVault() = default;

QStringList COpenVault::Letters() const { return ComboTexts(drives_); }

void COpenVault::OnBrowse() {
  if (const auto chosen = BrowseForImage(context_, FromQ(path_->text()))) path_->setText(ToQ(*chosen));
}

bool COpenVault::OnOk() {
  // A second OK while the attach job runs is ignored.
  if (runner_.Running()) return false;
  const std::optional<DriveLetter> letter = DriveLetter::Parse(FromQ(drives_->currentText()));
  if (!letter) {
    prompts_.ShowMessage(Message::FromError(platform::ERROR_INVALID_DRIVE));
    return false;
  }
  const std::string path = FromQ(path_->text());
  const std::u16string password = password_->text().toStdU16String();
  // StayOpen is preset, so the dialog stays open unless the job stores Close.
  outcome_ = DialogOutcome::StayOpen;
  // The job gets its own copies of the context, letter, path and password. Through this it writes
  // its outcome and the id it received back into the dialog, which Attached reads once the job
  // ends.
  JobWork attach = [context = context_, letter = *letter, path, password, this](JobContext& job) {
    CoreContext jobContext = JobCoreContext(context, job);
    std::u16string id;
    outcome_ = AttachExistingImage(jobContext, letter, path, password, &id);
    vaultId_ = id;
  };
  // Both buttons stay disabled while the job runs. They are re-enabled in Attached, or at once if
  // the runner does not start.
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  if (!runner_.Start(std::move(attach), [this] { Attached(); })) {
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    return false;
  }
  return true;
}

void COpenVault::Attached() {
  ok_->setEnabled(true);
  cancel_->setEnabled(true);
  if (outcome_ == DialogOutcome::Close) {
    accept();
    return;
  }
  // Any outcome other than Close leaves the dialog open, with focus on the password for another
  // try.
  password_->setFocus();
}

void COpenVault::reject() {
  // The attach runs to its end: the vault it makes belongs in the catalogue.
  if (runner_.Running()) return;
  CLanguageDialog::reject();
}

// ---- CImagePath ----

CImagePath::CImagePath(const UiEnvironment& env, const std::string& initial, QWidget* parent)
    : CLanguageDialog(env, parent) {
  path_ = WithId(new QLineEdit(ToQ(initial), this), kPathEdit);
  path_->setMinimumWidth(320);
  auto* browse = BrowseButton(kBrowse, this);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Image file path:"), path_);
  grid->addWidget(browse, grid->rowCount() - 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(browse, &QPushButton::clicked, this, &CImagePath::OnBrowse);
  connect(ok, &QPushButton::clicked, this, &CImagePath::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kImageLocationCaption));
}

// Surrounding whitespace is dropped, so a path made only of spaces reads as empty.
std::string CImagePath::Path() const { return FromQ(path_->text().trimmed()); }

void CImagePath::SetPath(const std::string& path) { path_->setText(ToQ(path)); }

void CImagePath::OnBrowse() {
  if (const auto chosen = ChooseImageFile(env(), this, Path())) SetPath(*chosen);
}

bool CImagePath::OnOk() {
  // An empty path keeps the dialog open and puts focus in the edit.
  if (Path().empty()) {
    path_->setFocus();
    return false;
  }
  accept();
  return true;
}

// ---- entry points ----

std::optional<std::string> ChooseImageLocation(const UiEnvironment& env, QWidget* parent, const std::string& initial) {
  CImagePath dialog(env, initial, parent);
  // Cancel gives nullopt. OK always gives a non-empty path, because OnOk refuses an empty one.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Path();
}

bool RunMountVault(const UiEnvironment& env, const CoreContext& context, DriveLetter letter, QWidget* parent) {
  CMountVault dialog(env, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Messages from the unlock job are shown over `parent`, not over the password dialog, which has
  // already finished.
  VaultPrompts prompts(env, parent);
  return UnlockThroughJob(prompts, WithPrompts(context, prompts), letter, dialog.Password());
}

std::optional<DriveLetter> RunMountTray(const UiEnvironment& env, const CoreContext& context, QWidget* parent) {
  VaultPrompts prompts(env, parent);
  const std::vector<DriveLetter> locked = LockedVaultLetters(context.catalogue.LoadAll(), context.backend);
  if (locked.empty()) {
    // With no locked vault there is nothing to choose, so a message is shown instead of the
    // dialog.
    prompts.ShowMessage(Message::FromString(kNoDisksToMount));
    return std::nullopt;
  }
  CMountTray dialog(env, locked, parent);
  // Drive() is checked again here, since a rejected dialog or one left without a selection gives
  // no letter.
  if (dialog.exec() != QDialog::Accepted || !dialog.Drive()) return std::nullopt;
  const DriveLetter letter = *dialog.Drive();
  if (!UnlockThroughJob(prompts, WithPrompts(context, prompts), letter, dialog.Password())) return std::nullopt;
  return letter;
}

std::optional<DriveLetter> RunUnmountTray(const UiEnvironment& env, const CoreContext& context, QWidget* parent,
                                          const std::function<void(DriveLetter)>& beforeLock) {
  VaultPrompts prompts(env, parent);
  const std::vector<DriveLetter> unlocked = UnlockedVaultLetters(context.catalogue.LoadAll(), context.backend);
  if (unlocked.empty()) {
    prompts.ShowMessage(Message::FromString(kNoDisksToUnmount));
    return std::nullopt;
  }
  CUnmountTray dialog(env, unlocked, parent);
  if (dialog.exec() != QDialog::Accepted || !dialog.Drive()) return std::nullopt;
  const DriveLetter letter = *dialog.Drive();
  // beforeLock, when given, runs with the chosen letter before the lock job starts.
  if (beforeLock) beforeLock(letter);
  // As in UnlockThroughJob, the preset failure code means only a job that stores 0 counts as
  // locked.
  platform::Win32Error status = platform::ERROR_CANCELLED;
  NoProgress progress;
  if (!RunJobToEnd(prompts, progress, LockVaultJob(WithPrompts(context, prompts), letter, &status)) || status != 0) {
    return std::nullopt;
  }
  return letter;
}

bool RunOpenVaultDialog(const UiEnvironment& env, const CoreContext& context, QWidget* parent) {
  COpenVault dialog(env, context, parent);
  // True only when the attach job's outcome let the dialog accept.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace quillet::ui
