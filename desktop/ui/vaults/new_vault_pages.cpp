/*
 * Builds the four pages that the new-vault wizard stacks: an introduction, the drive letter and
 * image file, the optional vault password, and the size, cipher method and key length. Each page
 * is a CLanguageDialog made into a plain child widget. Each constructor builds its layout and
 * calls Translate last, once every child and its id exist. The pages make no checks of their own.
 * Their getters return raw field text for the wizard to gather, and page 3 fills its key-length
 * fields from the chosen method each time the selection changes.
 */
#include "desktop/ui/vaults/new_vault_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/controls/link_label.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/vaults/new_vault_rules.h"

namespace quillet::ui {

namespace {

// The size and key length edits take digits only, as unsigned decimal numbers.
void DigitsOnly(QLineEdit* edit) {
  // The validator is parented to the edit, so it is deleted with it. The pattern also matches the
  // empty string, so a cleared edit stays allowed: "10" and "" pass, while typing "-" or "e" is
  // refused.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// A display-only field for page 3's minimum and maximum key lengths. With no focus policy it is
// left out of the tab order, so Tab skips it.
QLineEdit* ReadOnlyField(uint32_t id, QWidget* parent) {
  auto* field = WithId(new QLineEdit(parent), id);
  field->setReadOnly(true);
  field->setFocusPolicy(Qt::NoFocus);
  return field;
}

}  // namespace

CNewVaultPage::CNewVaultPage(const UiEnvironment& env, QWidget* parent) : CLanguageDialog(env, parent) {
  // QDialog defaults to the Qt::Dialog flag, which makes a top-level window even when the dialog
  // has a parent. Resetting the flags to Qt::Widget is what lets the wizard's stacked widget hold
  // the page.
  setWindowFlags(Qt::Widget);
}

// ---- page 0 ----

CNewVaultOverview::CNewVaultOverview(const UiEnvironment& env, QWidget* parent) : CNewVaultPage(env, parent) {
  auto* title = new QLabel(QStringLiteral("Add drive wizard"), this);
  QFont bold = title->font();
  bold.setBold(true);
  // The title is 1.3 times the inherited point size; for example, 9 pt becomes 11.7 pt.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  auto* guide = new QLabel(QStringLiteral("This wizard will guide you into adding your encrypted hard drive."), this);
  guide->setWordWrap(true);
  auto* steps = new QLabel(QStringLiteral("There are 3 easy steps.  Please press \"Next\" to continue."), this);
  steps->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addSpacing(12);
  layout->addWidget(guide);
  layout->addWidget(steps);
  layout->addStretch(1);
  Translate();
}

// ---- page 1 ----

CNewVaultStep1::CNewVaultStep1(const UiEnvironment& env, QWidget* parent) : CNewVaultPage(env, parent) {
  drives_ = WithId(new QComboBox(this), kDriveList);
  path_ = WithId(new QLineEdit(this), kPathEdit);
  path_->setMinimumWidth(300);
  // The button's visible text is only "...", so it gets an accessible name as well as its id.
  auto* browse = WithId(new QPushButton(QStringLiteral("..."), this), kBrowse);
  browse->setAccessibleName(QStringLiteral("Browse"));
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Drive letter:"), drives_);
  AddRow(grid, QStringLiteral("Image file path:"), path_);
  // rowCount() - 1 is the row AddRow just added for the path, so the browse button sits in column
  // 2 beside the path edit. Column 1 stretches, so the path edit takes the spare width.
  grid->addWidget(browse, grid->rowCount() - 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose the drive letter of the new vault and where its image file is kept."), this));
  layout->addLayout(grid);
  layout->addStretch(1);
  connect(browse, &QPushButton::clicked, this, &CNewVaultStep1::browseClicked);
  Translate();
}

// Replaces the whole list. With no letters the index becomes -1, which leaves the combo's current
// text empty.
void CNewVaultStep1::SetLetters(const std::vector<DriveLetter>& letters) {
  drives_->clear();
  for (const DriveLetter letter : letters) drives_->addItem(ToQ(letter.Drive()));
  drives_->setCurrentIndex(drives_->count() > 0 ? 0 : -1);
}

// Parses the selected entry's shown text back into a letter, so the result follows whatever text
// SetLetters wrote for it.
std::optional<DriveLetter> CNewVaultStep1::Letter() const { return DriveLetter::Parse(FromQ(drives_->currentText())); }

// Returns the text of every entry in list order, not only the selected one.
QStringList CNewVaultStep1::Letters() const {
  QStringList texts;
  for (int i = 0; i < drives_->count(); ++i) texts << drives_->itemText(i);
  return texts;
}

std::string CNewVaultStep1::ImagePath() const { return FromQ(path_->text()); }

void CNewVaultStep1::SetImagePath(const std::string& path) { path_->setText(ToQ(path)); }

// ---- page 2 ----

CNewVaultStep2::CNewVaultStep2(const UiEnvironment& env, QWidget* parent) : CNewVaultPage(env, parent) {
  setPassword_ = WithId(new QCheckBox(QStringLiteral("Set the local password for the Vault"), this), kSetPassword);
  // Starts checked, which matches the edits and labels being enabled when they are created.
  // OnSetPasswordChanged runs only on later toggles.
  setPassword_->setChecked(true);
  password_ = PasswordEdit(kPasswordEdit, this);
  confirmation_ = PasswordEdit(kConfirmEdit, this);
  auto* grid = new QGridLayout;
  // The label that AddRow returns gets its id and is kept, so OnSetPasswordChanged can grey it out
  // along with its edit.
  passwordLabel_ = WithId(AddRow(grid, QStringLiteral("Password:"), password_), kPasswordLabel);
  confirmLabel_ = WithId(AddRow(grid, QStringLiteral("Confirm password:"), confirmation_), kConfirmLabel);
  auto* note = WithId(new QLabel(QStringLiteral("You may enter the same password as the master password"), this), kNote);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(setPassword_);
  layout->addLayout(grid);
  layout->addWidget(note);
  layout->addStretch(1);
  connect(setPassword_, &QCheckBox::toggled, this, &CNewVaultStep2::OnSetPasswordChanged);
  Translate();
}

bool CNewVaultStep2::SetLocalPassword() const { return setPassword_->isChecked(); }

// Taken as UTF-16 straight from the edit. Nothing here compares it with Confirmation.
std::u16string CNewVaultStep2::Password() const { return password_->text().toStdU16String(); }

std::u16string CNewVaultStep2::Confirmation() const { return confirmation_->text().toStdU16String(); }

void CNewVaultStep2::OnSetPasswordChanged() {
  const bool on = setPassword_->isChecked();
  // The static_casts give the initializer list a single element type, QWidget*, so the four
  // differently typed pointers can share one loop.
  for (QWidget* widget : {static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_),
                          static_cast<QWidget*>(passwordLabel_), static_cast<QWidget*>(confirmLabel_)}) {
    widget->setEnabled(on);
  }
}

// ---- page 3 ----

CNewVaultStep3::CNewVaultStep3(const UiEnvironment& env, QWidget* parent) : CNewVaultPage(env, parent) {
  // The size starts at "10" (megabytes, by its row label). DigitsOnly limits both this edit and
  // the key length edit to digits.
  size_ = WithId(new QLineEdit(QStringLiteral("10"), this), kSizeEdit);
  DigitsOnly(size_);
  methodList_ = WithId(new QComboBox(this), kMethodList);
  keyLength_ = WithId(new QLineEdit(this), kKeyLengthEdit);
  DigitsOnly(keyLength_);
  minimum_ = ReadOnlyField(kMinimumKeyLength, this);
  maximum_ = ReadOnlyField(kMaximumKeyLength, this);
  hint_ = WithId(new QLabel(this), kHint);
  manualFormat_ = WithId(new QCheckBox(QStringLiteral("Format this drive manually (Advanced)"), this), kManualFormat);
  moreInformation_ = WithId(new CLinkStatic(env, this), kMoreInformation);
  moreInformation_->setText(QStringLiteral("More information..."));
  moreInformation_->SetKind(CLinkStatic::NotifyParent);
  moreInformation_->setAccessibleName(QStringLiteral("More information..."));

  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Size (MB):"), size_);
  AddRow(grid, QStringLiteral("Encryption method:"), methodList_);
  // Placed in column 2 of the row AddRow just added, beside the method list.
  grid->addWidget(moreInformation_, grid->rowCount() - 1, 2);
  AddRow(grid, QStringLiteral("Key length (bits):"), keyLength_);
  AddRow(grid, QStringLiteral("Minimum key length:"), minimum_);
  AddRow(grid, QStringLiteral("Maximum key length:"), maximum_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(hint_);
  layout->addWidget(manualFormat_);
  layout->addStretch(1);
  // Runs on every selection change the user makes. SetMethods blocks this signal while it refills
  // the list.
  connect(methodList_, &QComboBox::currentIndexChanged, this, &CNewVaultStep3::OnMethodChange);
  connect(moreInformation_, &CLinkStatic::Clicked, this, &CNewVaultStep3::OnMoreInformation);
  Translate();
}

void CNewVaultStep3::SetMethods(const std::vector<MethodInfo>& methods) {
  methods_ = methods;
  // Set even when the list comes back empty, so MethodsSet tells whether loading finished, not
  // whether any method exists.
  methodsSet_ = true;
  // Blocking signals while the list is cleared and refilled keeps OnMethodChange from running on
  // each intermediate index, such as -1 after clear() and 0 after the first addItem. The explicit
  // call at the end runs it once for the final selection.
  const QSignalBlocker quiet(methodList_);
  methodList_->clear();
  for (const MethodInfo& method : methods_) methodList_->addItem(QString::fromStdU16String(method.Name));
  methodList_->setCurrentIndex(methodList_->count() > 0 ? 0 : -1);
  OnMethodChange();
}

void CNewVaultStep3::OnMethodChange() {
  const int index = methodList_->currentIndex();
  // An empty list, or an index past methods_, clears all four fields, so no numbers from an
  // earlier method stay beside a blank choice.
  if (index < 0 || size_t(index) >= methods_.size()) {
    minimum_->clear();
    maximum_->clear();
    keyLength_->clear();
    hint_->clear();
    return;
  }
  const KeyLengthFields fields = KeyLengthFieldsFor(methods_[size_t(index)], env().strings());
  minimum_->setText(QString::number(fields.minimumBits));
  maximum_->setText(QString::number(fields.maximumBits));
  // Each change of method overwrites the key length with that method's default, discarding any
  // value typed for the previous method.
  keyLength_->setText(QString::number(fields.defaultBits));
  hint_->setText(ToQ(fields.hint));
}

void CNewVaultStep3::OnMoreInformation() {
  // The description is looked up by the method name shown, not by index. No box appears when the
  // lookup gives nothing.
  if (const auto description = MethodDescription(MethodName())) {
    ShowMessageBox(this, env(), Message::FromString(*description, CaptionRole::Information, MessageIcon::Information));
  }
}

// Raw text, possibly empty; no number is parsed here.
std::string CNewVaultStep3::SizeText() const { return FromQ(size_->text()); }

int CNewVaultStep3::MethodIndex() const { return methodList_->currentIndex(); }

std::u16string CNewVaultStep3::MethodName() const { return methodList_->currentText().toStdU16String(); }

std::string CNewVaultStep3::KeyLengthText() const { return FromQ(keyLength_->text()); }

bool CNewVaultStep3::ManualFormat() const { return manualFormat_->isChecked(); }

}  // namespace quillet::ui
