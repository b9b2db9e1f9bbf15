// The vault windows against the real driver stand-in and service: an AES-256 vault made through
// the wizard's pages opens as a drive holding its file system; the format dialog formats a vault
// and the properties sheet shows and relabels it. Needs root and /dev/fuse; skipped elsewhere.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/dialogs/format_progress_dialog.h"
#include "desktop/ui/vaults/drive_properties.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "desktop/ui/vaults/new_vault_pages.h"
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"
#include "platform/file.h"
#include "platform/format_volume.h"
#include "platform/volume.h"
#include "tests/support/running_system.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

// Fixture over test::RunningSystemTest; every test repeats the Ready() check and returns early
// when the running system could not be set up, so it passes without asserting anything.
class RunningVaultWindows : public test::RunningSystemTest {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    // When the system is not ready SetUp stops here and context stays null, which is why each test
    // checks Ready() before touching it.
    if (!Ready()) return;
    // The password database has to exist before the context is built; on failure the system's logs
    // are printed to show why the backend refused.
    ASSERT_EQ(backend.CreatePasswordDb(kMaster), 0u) << system_->Logs();
    login.masterPassword = kMaster;
    // Marking the login confirmed with the master password lets the windows act without asking for
    // it.
    login.confirmed = true;
    // Made now that the system's machine root (and the XDG folders in it) is in place.
    context = std::make_unique<CoreContext>(CoreContext{backend, corePrompts, login, VaultCatalogue(), 0, nullptr});
    // rfind(prefix, 0) == 0 checks that the catalogue path starts with the machine root, so the
    // catalogue lives inside the test's own root.
    ASSERT_EQ(context->catalogue.path().rfind(system_->root(), 0), 0u) << context->catalogue.path();
  }
  // Runs the event loop until done holds, for up to two minutes by default, which leaves time for
  // a real format of a vault image.
  static bool WaitFor(const std::function<bool()>& done, int milliseconds = 120000) {
    return QTest::qWaitFor(done, milliseconds);
  }

  static constexpr const char16_t* kMaster = u"the master password";
  test::EnglishUi english;
  SystemVaultBackend backend;
  test::ScriptedPrompts corePrompts;
  LoginState login;
  // Held by pointer because it can only be built once the base SetUp has prepared the machine
  // root.
  std::unique_ptr<CoreContext> context;
  test::BoxRecorder boxes;
};

TEST_F(RunningVaultWindows, WizardMakesAnAes256VaultThatOpensAsADrive) {
  if (!Ready()) return;
  const std::string folder = system_->root() + "/vaults";
  // Points the wizard's default folder into the machine root, which makes the vault's path below
  // predictable.
  SettingsStore().SetDefaultVaultPath(folder);
  CNewVaultDialog wizard(english.env, *context);
  wizard.show();
  // The method list of step three fills in asynchronously, and nothing can be chosen from it
  // before it has loaded.
  ASSERT_TRUE(WaitFor([&] { return wizard.MethodsLoaded(); }));
  wizard.step2()->Control<QLineEdit>(CNewVaultStep2::kPasswordEdit)->setText(QStringLiteral("vault's own"));
  wizard.step2()->Control<QLineEdit>(CNewVaultStep2::kConfirmEdit)->setText(QStringLiteral("vault's own"));
  // The passwords are typed before the moves so that step two accepts them; each of the three
  // OnNext calls must report Moved.
  for (int page = 0; page < 3; ++page) ASSERT_EQ(wizard.OnNext(), NewVaultWizard::Step::Moved);
  CNewVaultStep3* options = wizard.step3();
  // A findText result of 0 shows AES is the first method offered, so index 0 selects it.
  ASSERT_EQ(options->methodList()->findText(QStringLiteral("AES")), 0) << system_->Logs();
  options->methodList()->setCurrentIndex(0);
  options->keyLengthEdit()->setText(QStringLiteral("256"));
  // The size of 24 is checked again as maxSize in the catalogue entry below.
  options->sizeEdit()->setText(QStringLiteral("24"));
  // Records the letter step one offered, so the test can check the vault appears on it.
  const DriveLetter letter = *wizard.step1()->Letter();

  // The fourth OnNext starts creation: the wizard hides and the format progress window takes its
  // place.
  ASSERT_EQ(wizard.OnNext(), NewVaultWizard::Step::Creating);
  CFormatProgressDialog* progress = wizard.ProgressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(wizard.isVisible());
  int highest = 0;
  // Keeps the highest value the bar reached, because the window may be gone by the time creation
  // ends.
  QObject::connect(progress->Control<QProgressBar>(CFormatProgressDialog::kProgressBar), &QProgressBar::valueChanged,
                   [&](int value) { highest = std::max(highest, value); });
  // Creating() turns false once the job's end reaches the wizard through the event loop.
  ASSERT_TRUE(WaitFor([&] { return !wizard.Creating(); })) << system_->Logs();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString() << system_->Logs();
  // The full format moved the bar to its end while the window showed.
  EXPECT_EQ(highest, 98);

  const auto catalogue = context->catalogue.LoadAll();
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].driveLetter, letter.Root16());
  // The vault file is Vault1.cfx in the default folder; the same name comes back as the volume
  // label at the end.
  EXPECT_EQ(catalogue[0].realPath, Utf8ToUtf16(folder + "/Vault1.cfx"));
  EXPECT_EQ(catalogue[0].encryption, u"AES");
  EXPECT_EQ(catalogue[0].maxSize, 24);
  EXPECT_TRUE(platform::FileExists(folder + "/Vault1.cfx"));

  // Unlocked on its letter, the drive folder holding the new ext4's root.
  const std::string drive = letter.NativeRoot();
  ASSERT_TRUE(platform::IsMountPoint(drive));
  // lost+found is made by ext4 formatting, so finding it shows the drive folder is the new file
  // system's root and not an empty directory.
  EXPECT_TRUE(platform::DirectoryExists(drive + "/lost+found"));
  // Writing a file and reading it back shows the mount is usable, not only listed.
  test::WriteFileText(drive + "/note.txt", "in the vault");
  EXPECT_EQ(test::ReadFileText(drive + "/note.txt"), "in the vault");
  std::string label;
  EXPECT_EQ(platform::GetVolumeLabel(letter.Root(), &label), 0u);
  EXPECT_EQ(label, "Vault1");
}

TEST_F(RunningVaultWindows, FormatDialogFormatsAVaultAndThePropertiesSheetRelabelsIt) {
  if (!Ready()) return;
  const std::string folder = system_->root() + "/vaults";
  // The folder must exist before Create writes the image into it.
  ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  const DriveLetter letter(u'K');
  const std::u16string image = Utf8ToUtf16(folder + "/k.cfx");
  std::u16string id;
  // Makes a 16 MB vault image on K straight through the backend, without the wizard, and gets back
  // the id the catalogue entry needs.
  ASSERT_EQ(backend.Create(letter, image, u"", kMaster, 32, 16, 0, &id, 0), 0u) << system_->Logs();
  // The entry's size of 16 matches the image, so the format dialog reads a capacity of 16.0 MB.
  ASSERT_TRUE(context->catalogue.Add({id, letter.Root16(), 16, u"12345", image, u"AES"}));

  {
    // Scoped so the format dialog is gone before the properties sheet opens on the same letter.
    CFormatDriveDialog format(english.env, *context, letter);
    format.show();
    // The dialog reads the drive's capacity in the background, and Busy clears once it has.
    ASSERT_TRUE(WaitFor([&] { return !format.Busy(); }));
    EXPECT_EQ(format.CapacityText(), QStringLiteral("16.0 MB"));
    format.fileSystemList()->setCurrentText(QStringLiteral("FAT"));
    format.labelEdit()->setText(QStringLiteral("PAPERS"));
    format.quickBox()->setChecked(true);
    // The single Yes answers the warning shown before formatting; with the script empty the
    // recorder would answer No.
    boxes.answers = {true};
    ASSERT_TRUE(format.OnStart());
    ASSERT_TRUE(WaitFor([&] { return !format.Busy(); }));
    EXPECT_EQ(format.Status(), 0u) << system_->Logs();
    EXPECT_TRUE(format.Formatted());
    EXPECT_EQ(boxes.Texts().size(), 2u);  // the warning, then "Format Complete."
  }
  // Formatting leaves the vault mounted on its letter.
  ASSERT_TRUE(platform::IsMountPoint(letter.NativeRoot()));

  CDriveProperties sheet(english.env, *context, letter);
  sheet.show();
  // Loaded turns true once the sheet has read the volume's details.
  ASSERT_TRUE(WaitFor([&] { return sheet.Loaded(); }));
  EXPECT_EQ(sheet.labelEdit()->text(), QStringLiteral("PAPERS"));
  EXPECT_EQ(sheet.FileSystemText(), QStringLiteral("FAT"));
  EXPECT_TRUE(sheet.CapacityText().endsWith(QStringLiteral(" MB"))) << sheet.CapacityText().toStdString();
  EXPECT_TRUE(sheet.FreeText().contains(QStringLiteral("bytes")));
  EXPECT_EQ(sheet.ImageText(), QString::fromStdU16String(image));
  EXPECT_EQ(sheet.MethodText(), QStringLiteral("AES"));
  sheet.labelEdit()->setText(QStringLiteral("LETTERS"));
  // OnOk only starts the relabel; its outcome is checked after Busy clears.
  ASSERT_TRUE(sheet.OnOk());
  ASSERT_TRUE(WaitFor([&] { return !sheet.Busy(); }));
  EXPECT_EQ(sheet.result(), QDialog::Accepted) << boxes.Texts().back().toStdString();
  std::string label;
  EXPECT_EQ(platform::GetVolumeLabel(letter.Root(), &label), 0u);
  EXPECT_EQ(label, "LETTERS");
}

}  // namespace
}  // namespace quillet::ui
