// The unlock, lock, Open Existing Image and new-image-location dialogs over the fake driver and
// service: the tray lists, the checks before an attach, the relocation loop through CImagePath,
// and an accessible name on every control of every vault window.
#include <QComboBox>
#include <QLineEdit>

#include "common/text.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/vaults/drive_properties.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"
#include "desktop/ui/vaults/vault_dialogs.h"
#include "desktop/vaults/image_relocation.h"
#include "desktop/vaults/vault_access.h"
#include "platform/file.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

// Fixture over test::VaultWindowTest; the catalogue entries it adds all carry size 10 and method
// AES, and backend.calls holds the recorded requests that Called searches.
class VaultDialogs : public test::VaultWindowTest {
 protected:
  // A catalogue vault on `letter` whose image lies in the machine root, guarded by the master
  // password alone.
  CatalogueEntry Catalogue(DriveLetter letter, const std::string& name) {
    // The image is placed directly in the machine root under the given name.
    const std::string path = root.root() + "/" + name;
    // AddImage registers the image with the fake backend, and its result becomes the entry's first
    // field, the vault id.
    CatalogueEntry entry{backend.AddImage(path), letter.Root16(), 10, u"12345", Utf8ToUtf16(path), u"AES"};
    // EXPECT rather than ASSERT because the helper returns a value; a failed Add is reported and
    // the test goes on.
    EXPECT_TRUE(context.catalogue.Add(entry));
    return entry;
  }
  // True when any recorded call starts with request, so "Attach" matches every call whose text
  // begins with it.
  bool Called(const std::string& request) const {
    for (const std::string& call : backend.calls) {
      if (call.rfind(request, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(VaultDialogs, TrayDialogsOfferTheLockedAndTheUnlockedVaults) {
  Catalogue(u'E', "e.cfx");
  Catalogue(u'F', "f.cfx");
  // E is unlocked first, which leaves only F locked for the unlock tray.
  ASSERT_EQ(backend.Mount(u'E', Utf8ToUtf16(root.root() + "/e.cfx"), u"master1", context.catalogue.FindGuidByDrive(DriveLetter(u'E')), 0), 0u);

  QStringList offered;
  // The answer runs once the unlock tray is the active modal dialog; it saves the offered letters
  // before typing the password.
  test::ModalAnswers<CMountTray> unlock({[&](CMountTray* dialog) {
    offered = dialog->Letters();
    dialog->Control<QLineEdit>(CMountTray::kPasswordEdit)->setText(QStringLiteral("master1"));
    dialog->accept();
  }});
  EXPECT_EQ(RunMountTray(english.env, context, nullptr), DriveLetter(u'F'));
  EXPECT_EQ(offered, QStringList{QStringLiteral("F")});
  EXPECT_TRUE(backend.DriveInUse(u'F'));

  // Both unlocked now: the lock list has both, and a typed letter counts as well.
  std::vector<DriveLetter> stopped;
  test::ModalAnswers<CUnmountTray> lock({[&](CUnmountTray* dialog) {
    offered = dialog->Letters();
    // A lower-case letter typed into the combo box's edit field is accepted as F.
    dialog->Control<QComboBox>(CUnmountTray::kDriveList)->setEditText(QStringLiteral("f"));
    dialog->OnOk();
  }});
  // The callback receives each letter that was locked.
  EXPECT_EQ(RunUnmountTray(english.env, context, nullptr, [&](DriveLetter letter) { stopped.push_back(letter); }),
            DriveLetter(u'F'));
  EXPECT_EQ(offered, (QStringList{QStringLiteral("E"), QStringLiteral("F")}));
  EXPECT_EQ(stopped, std::vector<DriveLetter>{DriveLetter(u'F')});
  EXPECT_FALSE(backend.DriveInUse(u'F'));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString();
}

TEST_F(VaultDialogs, TrayDialogsSayWhenThereIsNothingToOffer) {
  // No dialog comes up: a test without answers would hang in it.
  EXPECT_EQ(RunMountTray(english.env, context, nullptr), std::nullopt);
  EXPECT_EQ(RunUnmountTray(english.env, context, nullptr), std::nullopt);
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{Text(kNoDisksToMount), Text(kNoDisksToUnmount)}));
}

TEST_F(VaultDialogs, UnlockWithAWrongTypedLetterInTheLockListStaysOpen) {
  CUnmountTray dialog(english.env, {DriveLetter(u'E')});
  dialog.show();
  // "E:x" is not a drive letter, so OnOk returns false, shows one box and leaves the dialog open.
  dialog.Control<QComboBox>(CUnmountTray::kDriveList)->setEditText(QStringLiteral("E:x"));
  EXPECT_FALSE(dialog.OnOk());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(VaultDialogs, OpenExistingImageChecksTheFileAndPasswordBeforeAttaching) {
  const std::string image = root.root() + "/existing.cfx";
  backend.AddImage(image, u"secret1");
  // With C, D and E in use, the dialog's letter list starts at Z and ends at F.
  backend.drivesInUse = {u'C', u'D', u'E'};
  struct Case {
    std::string path;
    QString password;
    uint32_t message;  // 0: attached
  };
  // A missing file, a folder instead of a file, a wrong password and the right one; a message of 0
  // means the attach must succeed.
  const Case cases[] = {
      {root.root() + "/missing.cfx", QStringLiteral("secret1"), kImageFileMissing},
      {root.root(), QStringLiteral("secret1"), kImageFileMissing},
      {image, QStringLiteral("12345"), 204},
      {image, QStringLiteral("secret1"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.password.toStdString());
    // Boxes and calls are cleared for each case, so every case checks only its own attempt.
    boxes.boxes.clear();
    backend.calls.clear();
    COpenVault dialog(english.env, context);
    dialog.show();
    EXPECT_EQ(dialog.Letters().front(), QStringLiteral("Z:"));
    EXPECT_EQ(dialog.Letters().back(), QStringLiteral("F:"));
    dialog.Control<QLineEdit>(COpenVault::kPathEdit)->setText(ToQ(c.path));
    dialog.Control<QLineEdit>(COpenVault::kPasswordEdit)->setText(c.password);
    // OnOk only starts the checks; their outcome arrives after Attaching clears.
    ASSERT_TRUE(dialog.OnOk());
    ASSERT_TRUE(WaitFor([&] { return !dialog.Attaching(); }));
    if (c.message != 0) {
      EXPECT_EQ(boxes.Texts(), std::vector<QString>{Text(c.message)});
      // A refused case must never reach the attach request.
      EXPECT_FALSE(Called("Attach"));
      EXPECT_TRUE(dialog.isVisible());
      continue;
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(backend.DriveInUse(u'Z'));
    const auto catalogue = context.catalogue.LoadAll();
    ASSERT_EQ(catalogue.size(), 1u);
    // The new entry takes Z, the first letter the dialog offers.
    EXPECT_EQ(catalogue[0].driveLetter, u"Z:\\");
    EXPECT_EQ(catalogue[0].realPath, Utf8ToUtf16(image));
    // The catalogue keeps the id the dialog got when it attached the image.
    EXPECT_EQ(catalogue[0].driveGuid, dialog.VaultId());
  }
}

TEST_F(VaultDialogs, UnlockOfAMovedImageAsksForItsPlaceUntilTheMountSucceeds) {
  const CatalogueEntry entry = Catalogue(u'M', "m.cfx");
  const std::string moved = root.root() + "/moved/m.cfx";
  ASSERT_EQ(platform::CreateDirectories(root.root() + "/moved"), 0u);
  // Moving the image makes the mount fail, which starts the relocation loop.
  ASSERT_EQ(platform::RenameFile(root.root() + "/m.cfx", moved), 0u);

  // One Yes for each of the three boxes asking to look for the moved image; a fourth box would get
  // No.
  boxes.answers = {true, true, true};
  std::vector<std::string> prefilled;
  // Builds a CImagePath answer that notes the path the dialog came up with, then types path and
  // confirms.
  auto answer = [&](const std::string& path) {
    // path is copied into the answer because the answer outlives this call; prefilled is shared by
    // reference.
    return [&prefilled, path](CImagePath* dialog) {
      prefilled.push_back(dialog->Path());
      dialog->SetPath(path);
      dialog->OnOk();
    };
  };
  test::ModalAnswers<CMountVault> password({[](CMountVault* dialog) {
    dialog->Control<QLineEdit>(CMountVault::kPasswordEdit)->setText(QStringLiteral("master1"));
    dialog->accept();
  }});
  test::ModalAnswers<CImagePath> places(
      {answer(root.root() + "/not-there.cfx"), answer(root.root() + "/no-folder/m.cfx"), answer(moved)});
  EXPECT_TRUE(RunMountVault(english.env, context, DriveLetter(u'M'), nullptr));
  EXPECT_EQ(places.answered, 3);
  EXPECT_EQ(boxes.Texts(), std::vector<QString>(3, Text(kLookForMovedImage)));
  // Each time the dialog offers the catalogue's path, which changes only once the vault opened.
  EXPECT_EQ(prefilled, std::vector<std::string>(3, Utf16ToUtf8(entry.realPath)));
  EXPECT_TRUE(backend.DriveInUse(u'M'));
  // Relocation changes realPath alone; every other field of the entry stays.
  CatalogueEntry relocated = entry;
  relocated.realPath = Utf8ToUtf16(moved);
  EXPECT_EQ(context.catalogue.LoadAll(), std::vector<CatalogueEntry>{relocated});
}

TEST_F(VaultDialogs, FailedUnlockForAnotherReasonShowsTheErrorWithoutRelocating) {
  Catalogue(u'M', "m.cfx");
  // The fake Mount fails with code 2, which does not start the moved-image loop.
  backend.failures["Mount"] = {2};
  test::ModalAnswers<CMountVault> password({[](CMountVault* dialog) {
    dialog->Control<QLineEdit>(CMountVault::kPasswordEdit)->setText(QStringLiteral("master1"));
    dialog->accept();
  }});
  EXPECT_FALSE(RunMountVault(english.env, context, DriveLetter(u'M'), nullptr));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // A plain error box, not the Yes/No question that relocation asks.
  EXPECT_FALSE(boxes.boxes[0].yesNo);
  EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
}

TEST_F(VaultDialogs, EveryControlOfTheVaultWindowsHasAName) {
  Catalogue(u'E', "e.cfx");
  CMountVault mount(english.env);
  CMountTray mountTray(english.env, {DriveLetter(u'E')});
  CUnmountTray unmountTray(english.env, {DriveLetter(u'E')});
  COpenVault open(english.env, context);
  CImagePath imagePath(english.env, "/a/b.cfx");
  CNewVaultDialog wizard(english.env, context);
  CFormatDriveDialog format(english.env, context, DriveLetter(u'E'));
  CDriveProperties properties(english.env, context, DriveLetter(u'E'));
  // Three of the windows load asynchronously, and names are checked only once loading is done.
  ASSERT_TRUE(WaitFor([&] { return wizard.MethodsLoaded() && !format.Busy() && properties.Loaded(); }));
  for (QWidget* window : std::initializer_list<QWidget*>{&mount, &mountTray, &unmountTray, &open, &imagePath, &wizard,
                                                        &format, &properties}) {
    window->show();
    // UnnamedControls lists controls without an accessible name, so an empty joined string means
    // every control has one.
    EXPECT_EQ(UnnamedControls(window).join(QStringLiteral(", ")).toStdString(), "")
        << window->metaObject()->className();
  }
  wizard.done(QDialog::Rejected);
}

}  // namespace
}  // namespace quillet::ui
