/*
 * Builds the three Preferences pages and the helpers they share. Each page puts its controls in a
 * titled group box. Load fills them from SettingsStore and Store writes them back; the pages touch
 * the store at no other time. ChoiceList wraps a non-editable combo box so that a stored value
 * missing from its list survives a Load and Store round trip unchanged. CPrefPage turns a dialog
 * into an embedded widget and hands Enter and Escape up to the dialog around it.
 */
#include "desktop/ui/dialogs/preference_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "desktop/app/setting_values.h"
#include "desktop/ui/dialogs/change_master_password.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

namespace {

// Installs the page's only layout: the group on top and a stretch below, so the group keeps its
// natural height and spare space gathers underneath. Each page calls it once, because a widget
// takes a single layout.
QGroupBox* Group(QWidget* page, uint32_t id, const QString& title) {
  auto* group = WithId(new QGroupBox(title, page), id);
  auto* outer = new QVBoxLayout(page);
  outer->addWidget(group);
  outer->addStretch(1);
  return group;
}

// The longest text each reader of the settings store takes back (its buffer less the NUL): a
// longer one would be stored, then read as unusable and replaced by the default.
constexpr int kShortTextLimit = int(SettingsStore::kShortLimit) - 1;
constexpr int kMailTextLimit = int(SettingsStore::kMailLimit) - 1;

// QLineEdit stops typing and pasting past the limit. It also cuts text given by setText, so Load
// shortens a longer stored value to the limit.
QLineEdit* TextEdit(uint32_t id, int limit, QWidget* parent) {
  auto* edit = WithId(new QLineEdit(parent), id);
  edit->setMaxLength(limit);
  return edit;
}

// Not editable, so the user can only pick a listed entry. Any other text reaches Store only
// through ChoiceList's unlisted value.
QComboBox* ChoiceBox(uint32_t id, QWidget* parent) {
  auto* box = WithId(new QComboBox(parent), id);
  box->setEditable(false);
  return box;
}

}  // namespace

CPrefPage::CPrefPage(const UiEnvironment& env, QWidget* parent) : CLanguageDialog(env, parent) {
  // The Qt::Widget flag makes the dialog an ordinary child that sits in the parent's layout
  // instead of opening its own window.
  setWindowFlags(Qt::Widget);
}

void CPrefPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ignoring the event lets it travel on to the Preferences dialog. QDialog's own handler
      // would instead reject, and so hide, the page itself on Escape.
      event->ignore();
      return;
    default:
      CLanguageDialog::keyPressEvent(event);
  }
}

ChoiceList::ChoiceList(QComboBox* box, const std::vector<std::string>& choices) : box_(box) {
  for (const std::string& choice : choices) box_->addItem(ToQ(choice));
}

void ChoiceList::Select(const std::string& text) {
  // MatchFixedString compares without regard to case, so a stored "abc" selects an entry "ABC".
  // findText returns -1 when no entry matches.
  const int index = box_->findText(ToQ(text), Qt::MatchFixedString);
  // Index -1 clears the box, so it shows nothing while the stored text waits in unlisted_.
  box_->setCurrentIndex(index);
  // A found entry clears unlisted_, so Text reports the box's own entry, with the entry's
  // spelling.
  unlisted_ = index < 0 ? text : std::string();
}

// currentIndex stays -1 until the user picks an entry, so an unlisted value is written back as it
// came. Once an entry is picked, its text wins.
std::string ChoiceList::Text() const { return box_->currentIndex() < 0 ? unlisted_ : FromQ(box_->currentText()); }

CPrefGeneral::CPrefGeneral(const UiEnvironment& env, QWidget* parent)
    : CPrefPage(env, parent), hotKey_(ChoiceBox(kHotKey, this), HotKeyChoices()) {
  QGroupBox* group = Group(this, kGroup, QStringLiteral("General Options"));
  showInTray_ = WithId(new QCheckBox(QStringLiteral("Show in system tray"), group), kShowInTray);
  noUpdateCheck_ =
      WithId(new QCheckBox(QStringLiteral("Do not check for updates when program starts"), group), kNoUpdateCheck);
  hotKey_.box()->setParent(group);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(showInTray_);
  layout->addWidget(noUpdateCheck_);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Hot key:"), hotKey_.box());
  // The stretch on the empty third column takes the spare width, so the label and the box keep
  // their natural sizes.
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);
}

void CPrefGeneral::Load(const SettingsStore& store) {
  hotKey_.Select(store.HotKey());
  // Any nonzero stored value counts as on.
  showInTray_->setChecked(store.ShowInTray() != 0);
  // The box reads the setting inverted: it is checked when CheckForUpdates is 0, and Store
  // reverses the same mapping.
  noUpdateCheck_->setChecked(store.CheckForUpdates() == 0);
}

void CPrefGeneral::Store(const SettingsStore& store) const {
  store.SetHotKey(hotKey_.Text());
  store.SetCheckForUpdates(noUpdateCheck_->isChecked() ? 0 : 1);
  store.SetShowInTray(showInTray_->isChecked() ? 1 : 0);
}

CPrefSecurity::CPrefSecurity(const UiEnvironment& env, const CoreContext& context, QWidget* parent)
    : CPrefPage(env, parent), context_(context), lockAfter_(ChoiceBox(kLockAfter, this), LockAfterMinChoices()) {
  QGroupBox* group = Group(this, kGroup, QStringLiteral("Security Options"));
  lockAllDrives_ =
      WithId(new QCheckBox(QStringLiteral("Lock all drives when this program closes"), group), kLockAllDrives);
  lockAfter_.box()->setParent(group);
  vaultFolder_ = TextEdit(kVaultFolder, kShortTextLimit, group);
  auto* browse = WithId(new QPushButton(QStringLiteral("..."), group), kBrowse);
  browse->setAccessibleName(QStringLiteral("Browse for the default directory of the vaults"));
  auto* change = WithId(new QPushButton(QStringLiteral("Change master password"), group), kChangeMasterPassword);

  auto* layout = new QVBoxLayout(group);
  layout->addWidget(lockAllDrives_);
  auto* lockRow = new QHBoxLayout;
  auto* lockLabel = new QLabel(QStringLiteral("Lock after"), group);
  lockLabel->setBuddy(lockAfter_.box());
  lockRow->addWidget(lockLabel);
  lockRow->addWidget(lockAfter_.box());
  lockRow->addWidget(new QLabel(QStringLiteral("min of inactivity"), group));
  lockRow->addStretch(1);
  layout->addLayout(lockRow);
  auto* folderLabel = new QLabel(QStringLiteral("Default directory of the vaults:"), group);
  folderLabel->setBuddy(vaultFolder_);
  layout->addWidget(folderLabel);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(vaultFolder_, 1);
  folderRow->addWidget(browse);
  layout->addLayout(folderRow);
  auto* changeRow = new QHBoxLayout;
  changeRow->addWidget(change);
  changeRow->addStretch(1);
  layout->addLayout(changeRow);

  connect(browse, &QPushButton::clicked, this, &CPrefSecurity::OnBrowse);
  connect(change, &QPushButton::clicked, this, &CPrefSecurity::OnChangeMasterPassword);
}

void CPrefSecurity::Load(const SettingsStore& store) {
  lockAfter_.Select(store.LockAfterMin());
  lockAllDrives_->setChecked(store.LockAllDrives() != 0);
  vaultFolder_->setText(ToQ(store.DefaultVaultPath()));
}

void CPrefSecurity::Store(const SettingsStore& store) const {
  store.SetLockAllDrives(lockAllDrives_->isChecked() ? 1 : 0);
  store.SetLockAfterMin(lockAfter_.Text());
  store.SetDefaultVaultPath(FromQ(vaultFolder_->text()));
}

void CPrefSecurity::OnBrowse() {
  // The chooser opens at the current text. Cancel returns an empty string, which leaves the edit
  // as it was.
  const QString folder = QFileDialog::getExistingDirectory(window(), QString(), vaultFolder_->text());
  if (!folder.isEmpty()) vaultFolder_->setText(folder);
}

void CPrefSecurity::OnChangeMasterPassword() {
  // Runs modally. The result of exec is not read, and the page keeps nothing from this dialog.
  CChangeMasterPassword dialog(env(), context_, window());
  dialog.exec();
}

CPrefEMail::CPrefEMail(const UiEnvironment& env, QWidget* parent) : CPrefPage(env, parent) {
  QGroupBox* group = Group(this, kGroup, QStringLiteral("Email Options"));
  server_ = TextEdit(kServer, kMailTextLimit, group);
  port_ = WithId(new QLineEdit(group), kPort);
  // The validator admits only digits, including an empty text, so signs and spaces cannot be
  // typed. Range checks, such as refusing 99999, are left to CheckFields. Parented to the edit,
  // the validator is deleted with it.
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
  from_ = TextEdit(kFrom, kMailTextLimit, group);
  authenticate_ = WithId(new QCheckBox(QStringLiteral("Perform SMTP Authentication"), group), kAuthenticate);
  login_ = TextEdit(kLogin, kMailTextLimit, group);
  password_ = TextEdit(kPassword, kMailTextLimit, group);
  password_->setEchoMode(QLineEdit::Password);
  // The login goes unencrypted only to this machine unless the user allows it here (a server
  // without STARTTLS elsewhere would otherwise see it in plain text).
  allowPlainAuth_ = WithId(new QCheckBox(QStringLiteral("Allow the login without encryption to other servers"), group),
                           kAllowPlainAuth);

  auto* grid = new QGridLayout(group);
  AddRow(grid, QStringLiteral("SMTP Server"), server_);
  AddRow(grid, QStringLiteral("Port"), port_);
  AddRow(grid, QStringLiteral("From email:"), from_);
  grid->addWidget(authenticate_, grid->rowCount(), 0, 1, 2);
  AddRow(grid, QStringLiteral("Login:"), login_);
  AddRow(grid, QStringLiteral("Password"), password_);
  grid->addWidget(allowPlainAuth_, grid->rowCount(), 0, 1, 2);

  // clicked fires only on user action, not on setChecked, so Load calls EnableLogin itself after
  // setting the box.
  connect(authenticate_, &QCheckBox::clicked, this, &CPrefEMail::EnableLogin);
}

void CPrefEMail::Load(const SettingsStore& store) {
  port_->setText(QString::number(store.SmtpPort()));
  login_->setText(ToQ(store.SmtpLogin()));
  password_->setText(ToQ(store.SmtpPassword()));
  server_->setText(ToQ(store.SmtpServer()));
  from_->setText(ToQ(store.SmtpFrom()));
  authenticate_->setChecked(store.PerformSmtpAuth() != 0);
  allowPlainAuth_->setChecked(store.SmtpAllowPlainAuth() != 0);
  EnableLogin();
}

std::optional<std::string> CPrefEMail::CheckFields() const {
  uint32_t port = 0;
  // The parsed port goes into a local and is thrown away; only the refusal message is returned.
  return CheckSmtpPortText(FromQ(port_->text()), &port);
}

void CPrefEMail::Store(const SettingsStore& store) const {
  uint32_t port = 0;
  // The parse is repeated just to get the number, and its result is ignored. The dialog's OK runs
  // CheckFields before Store is reached.
  CheckSmtpPortText(FromQ(port_->text()), &port);
  store.SetSmtpLogin(FromQ(login_->text()));
  store.SetSmtpPassword(FromQ(password_->text()));
  store.SetSmtpPort(port);
  store.SetSmtpServer(FromQ(server_->text()));
  store.SetSmtpFrom(FromQ(from_->text()));
  store.SetPerformSmtpAuth(authenticate_->isChecked() ? 1 : 0);
  store.SetSmtpAllowPlainAuth(allowPlainAuth_->isChecked() ? 1 : 0);
}

void CPrefEMail::EnableLogin() {
  // The fields are disabled, not cleared. Their values stay, and Store still writes them while
  // authentication is off.
  const bool on = authenticate_->isChecked();
  login_->setEnabled(on);
  password_->setEnabled(on);
  allowPlainAuth_->setEnabled(on);
}

}  // namespace quillet::ui
