// The new-vault wizard over the fake driver and service: what the pages offer, the page checks
// and Finish's refusals with the field they send the focus to, cancelling, and a vault made
// with the automatic format or the user's own format dialog. The pictures of the vault windows.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/dialogs/format_progress_dialog.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "desktop/ui/vaults/new_vault_pages.h"
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"
#include "desktop/ui/vaults/vault_window_shots.h"
#include "desktop/vaults/new_vault_rules.h"
#include "platform/file.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

// Fixture for the new-vault wizard. The default vault folder is set to root/vaults before any
// wizard opens, so page 1 proposes image names there.
class NewVaultDialog : public test::VaultWindowTest {
 protected:
  NewVaultDialog() {
    folder = root.root() + "/vaults";
    // This is set in the constructor, so it is stored before Open() runs in any test.
    SettingsStore().SetDefaultVaultPath(folder);
  }

  std::unique_ptr<CNewVaultDialog> Open() {
    auto wizard = std::make_unique<CNewVaultDialog>(english.env, context);
    wizard->show();
    // The wait for MethodsLoaded means page 3's method list is filled before any test reaches it.
    EXPECT_TRUE(WaitFor([&] { return wizard->MethodsLoaded(); }));
    return wizard;
  }
  // Through pages 0 to 2 with a local password, onto page 3.
  static void ToLastPage(CNewVaultDialog& wizard) {
    // The same text in both edits lets page 2's check pass. Each of the three OnNext calls must
    // report Moved, ending on page 3.
    wizard.step2()->Control<QLineEdit>(CNewVaultStep2::kPasswordEdit)->setText(QStringLiteral("vault pass"));
    wizard.step2()->Control<QLineEdit>(CNewVaultStep2::kConfirmEdit)->setText(QStringLiteral("vault pass"));
    for (int page = 0; page < 3; ++page) ASSERT_EQ(wizard.OnNext(), NewVaultWizard::Step::Moved);
    ASSERT_EQ(wizard.Page(), 3);
  }
  // Returns the first backend call whose text begins with "Create" (rfind at position 0 is a
  // prefix test), or an empty string when creation never started.
  std::string Create() const {
    for (const std::string& call : backend.calls) {
      if (call.rfind("Create", 0) == 0) return call;
    }
    return {};
  }

  std::string folder;
};

TEST_F(NewVaultDialog, FirstPagesOfferFreeLettersAFreeImageNameAndTheirButtons) {
  // C, D and E are busy, and the catalogue holds a vault on Y.
  backend.drivesInUse = {u'C', u'D', u'E'};
  ASSERT_TRUE(context.catalogue.Add({u"{id}", u"Y:\\", 10, u"12345", u"/elsewhere/y.cfx", u"AES"}));
  ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  // Vault1 and Vault2 already exist, so the first free image name is Vault3.
  test::WriteFileText(folder + "/Vault1.cfx", "");
  test::WriteFileText(folder + "/Vault2.cfx", "");
  auto wizard = Open();
  auto* next = wizard->Control<QPushButton>(CNewVaultDialog::kNext);
  auto* previous = wizard->Control<QPushButton>(CNewVaultDialog::kPrevious);
  EXPECT_EQ(next->text(), Text(CNewVaultDialog::kNextText));
  EXPECT_FALSE(previous->isVisible());

  const QStringList letters = wizard->step1()->Letters();
  // Letters run from Z down to F. Y is left out because a catalogued vault, even locked, holds it.
  EXPECT_EQ(letters.front(), QStringLiteral("Z:"));
  EXPECT_EQ(letters.back(), QStringLiteral("F:"));
  EXPECT_FALSE(letters.contains(QStringLiteral("Y:")));  // a locked catalogue vault's letter
  EXPECT_EQ(wizard->step1()->Letter(), DriveLetter(u'Z'));
  EXPECT_EQ(wizard->step1()->ImagePath(), folder + "/Vault3.cfx");
  // The browse button sits beside the path it fills in.
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  QWidget* browse = wizard->step1()->Control(CNewVaultStep1::kBrowse);
  // Equal vertical centres mean the browse button and the path edit share a row.
  EXPECT_EQ(browse->geometry().center().y(), wizard->step1()->pathEdit()->geometry().center().y());
  wizard->OnPrevious();

  // Page 2: clearing the check box turns the edits and their labels off.
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  EXPECT_TRUE(previous->isVisible());
  // Clearing the check box disables both password edits and their labels.
  wizard->step2()->Control<QCheckBox>(CNewVaultStep2::kSetPassword)->setChecked(false);
  for (uint32_t id : {CNewVaultStep2::kPasswordEdit, CNewVaultStep2::kConfirmEdit, CNewVaultStep2::kPasswordLabel,
                      CNewVaultStep2::kConfirmLabel}) {
    EXPECT_FALSE(wizard->step2()->Control(id)->isEnabled()) << id;
  }
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  // On the last page, Next reads Finish; going back restores page 2.
  EXPECT_EQ(next->text(), Text(CNewVaultDialog::kFinishText));
  wizard->OnPrevious();
  EXPECT_EQ(wizard->Page(), 2);
  wizard->done(QDialog::Rejected);
}

TEST_F(NewVaultDialog, PageChecksKeepThePageAndFocusTheField) {
  ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  test::WriteFileText(folder + "/taken.cfx", "");
  auto wizard = Open();
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  // An existing file is refused: the wizard stays on page 1 and focuses the path edit.
  wizard->step1()->SetImagePath(folder + "/taken.cfx");
  EXPECT_EQ(wizard->OnNext(), NewVaultWizard::Step::Refused);
  EXPECT_EQ(wizard->Page(), 1);
  EXPECT_TRUE(wizard->step1()->pathEdit()->hasFocus());
  wizard->step1()->SetImagePath(folder + "/new.cfx");
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Moved);
  // Matching but refused: page 2 stays, and the second box shows text 204.
  wizard->step2()->Control<QLineEdit>(CNewVaultStep2::kPasswordEdit)->setText(QStringLiteral("12345"));
  wizard->step2()->Control<QLineEdit>(CNewVaultStep2::kConfirmEdit)->setText(QStringLiteral("12345"));
  EXPECT_EQ(wizard->OnNext(), NewVaultWizard::Step::Refused);
  EXPECT_EQ(wizard->Page(), 2);
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{Text(kImagePathExists), Text(204)}));
  wizard->done(QDialog::Rejected);
}

TEST_F(NewVaultDialog, FinishRefusesBadSizesAndKeyLengths) {
  auto wizard = Open();
  ToLastPage(*wizard);
  QLineEdit* size = wizard->step3()->sizeEdit();
  QLineEdit* key = wizard->step3()->keyLengthEdit();
  struct Case {
    QString size;
    QString key;
    uint32_t message;
    QLineEdit* focus;
  };
  // The fake's AES: 16 to 32 bytes in steps of 8.
  const Case cases[] = {
      {"", "256", kEnterSize, size},
      {"10", "", kEnterKeyLength, key},
      {"0", "256", kSizeOutOfRange, nullptr},
      {"10", "120", kKeyLengthOutOfRange, nullptr},
      {"10", "264", kKeyLengthOutOfRange, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.toStdString() + " MB, " + c.key.toStdString() + " bits");
    // Each row clears earlier boxes and moves the focus to page 1, so hasFocus proves the refusal
    // set it.
    boxes.boxes.clear();
    wizard->step1()->setFocus();
    size->setText(c.size);
    key->setText(c.key);
    EXPECT_EQ(wizard->OnNext(), NewVaultWizard::Step::Refused);
    EXPECT_EQ(boxes.Texts(), std::vector<QString>{Text(c.message)});
    // The out-of-range rows expect no particular focus.
    if (c.focus) {
      EXPECT_TRUE(c.focus->hasFocus());
    }
    EXPECT_EQ(wizard->Page(), 3);
    EXPECT_TRUE(wizard->isVisible());
  }
  // Page 3 has a default of 256 bits; with 16 to 32 bytes in steps of 8, bit lengths run from 128
  // to 256 by 64. So 120 and 264 both fall outside, and no row reaches Create.
  EXPECT_EQ(Create(), "");
  wizard->done(QDialog::Rejected);
}

TEST_F(NewVaultDialog, MethodChoiceSetsTheKeyLengthsAndDescribesTheMethod) {
  auto wizard = Open();
  ToLastPage(*wizard);
  CNewVaultStep3* page = wizard->step3();
  EXPECT_EQ(page->Control<QComboBox>(CNewVaultStep3::kMethodList)->currentText(), QStringLiteral("AES"));
  EXPECT_EQ(page->keyLengthEdit()->text(), QStringLiteral("256"));
  // Choosing the second method resets the limits to 64 and 448, sets the key length to the
  // maximum, and updates the hint's divisor.
  page->methodList()->setCurrentIndex(1);
  EXPECT_EQ(page->Control<QLineEdit>(CNewVaultStep3::kMinimumKeyLength)->text(), QStringLiteral("64"));
  EXPECT_EQ(page->Control<QLineEdit>(CNewVaultStep3::kMaximumKeyLength)->text(), QStringLiteral("448"));
  EXPECT_EQ(page->keyLengthEdit()->text(), QStringLiteral("448"));
  EXPECT_EQ(page->Control<QLabel>(CNewVaultStep3::kHint)->text(), Text(kKeyLengthDivisibleBy) + " 64");
  page->OnMoreInformation();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Blowfish Encryption (max 448 bit):")));
  wizard->done(QDialog::Rejected);
}

TEST_F(NewVaultDialog, CancelAndEscapeAskBeforeClosing) {
  auto wizard = Open();
  // The first No keeps the wizard open; the following Yes closes it as Rejected. Both ask with the
  // same text.
  boxes.answers = {false, true};
  EXPECT_FALSE(wizard->OnCancel());
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_TRUE(wizard->OnCancel());
  EXPECT_EQ(wizard->result(), QDialog::Rejected);
  EXPECT_EQ(boxes.Texts(), std::vector<QString>(2, Text(kConfirmCancel)));

  auto again = Open();
  boxes.boxes.clear();
  boxes.answers = {true};
  // Escape asks with its own text, kConfirmCancelWizard.
  QTest::keyClick(again.get(), Qt::Key_Escape);
  EXPECT_FALSE(again->isVisible());
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{Text(kConfirmCancelWizard)});
}

TEST_F(NewVaultDialog, FinishMakesTheVaultWhileTheProgressWindowShowsAndCloses) {
  auto wizard = Open();
  ToLastPage(*wizard);
  // No local password: the master password alone guards the vault.
  wizard->step2()->Control<QCheckBox>(CNewVaultStep2::kSetPassword)->setChecked(false);
  wizard->step3()->sizeEdit()->setText(QStringLiteral("12"));
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Creating);
  ASSERT_NE(wizard->ProgressWindow(), nullptr);
  EXPECT_TRUE(wizard->ProgressWindow()->isVisible());
  // While creating, only the progress window shows; the wizard is hidden until creation ends.
  EXPECT_FALSE(wizard->isVisible());
  ASSERT_TRUE(WaitFor([&] { return !wizard->Creating(); }));
  EXPECT_EQ(wizard->result(), QDialog::Accepted);
  EXPECT_EQ(wizard->ProgressWindow(), nullptr);
  // gtest builds the failure message only when the check fails, so Texts()[0] is read only when a
  // box exists.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString();

  const std::string image = folder + "/Vault1.cfx";
  // The folder is empty, so the image is Vault1; key=32 is 256 bits / 8.
  EXPECT_EQ(Create(), "Create Z " + image + " vault= master=master1 key=32 size=12 method=0 window=0");
  EXPECT_TRUE(backend.formatted.count(u'Z'));
  const auto catalogue = context.catalogue.LoadAll();
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].realPath, Utf8ToUtf16(image));
  EXPECT_EQ(catalogue[0].encryption, u"AES");
  EXPECT_EQ(catalogue[0].maxSize, 12);
}

TEST_F(NewVaultDialog, ManualFormatOpensTheFormatDialogAndCataloguesOnceItCloses) {
  auto wizard = Open();
  ToLastPage(*wizard);
  wizard->step3()->Control<QCheckBox>(CNewVaultStep3::kManualFormat)->setChecked(true);
  // 99 remains if the format dialog was never answered. A 0 inside the answer shows cataloguing
  // waits for the dialog to close.
  size_t catalogued = 99;
  QString fileSystem;
  test::ModalAnswers<CFormatDriveDialog> format({[&](CFormatDriveDialog* dialog) {
    catalogued = context.catalogue.LoadAll().size();
    EXPECT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    fileSystem = dialog->fileSystemList()->currentText();
    dialog->OnClose();
  }});
  ASSERT_EQ(wizard->OnNext(), NewVaultWizard::Step::Creating);
  ASSERT_TRUE(WaitFor([&] { return !wizard->Creating() && format.answered == 1; }));
  ASSERT_TRUE(WaitFor([&] { return wizard->result() == QDialog::Accepted; }));
  EXPECT_EQ(catalogued, 0u);
  EXPECT_EQ(fileSystem, QStringLiteral("ext4 (Default)"));
  // The backend formatted nothing itself; the format dialog did the formatting.
  EXPECT_FALSE(backend.formatted.count(u'Z'));
  EXPECT_EQ(context.catalogue.LoadAll().size(), 1u);
}

TEST_F(NewVaultDialog, PicturesOfTheWizardAndTheUnlockDialogAreWritten) {
  test::TempDir pictures;
  const QStringList written = SaveVaultWindowShots(english.env, context, ToQ(pictures.path()));
  // Five pictures, among them the wizard's page 3. Making the pictures adds nothing to the
  // catalogue.
  ASSERT_EQ(written.size(), 5);
  for (const QString& path : written) {
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_GT(image.width(), 100) << path.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(ToQ(pictures.path())).filePath(QStringLiteral("new-vault-page-3.png"))));
  EXPECT_TRUE(context.catalogue.LoadAll().empty());
}

}  // namespace
}  // namespace quillet::ui
