// The vault tree against the real driver stand-in and service in a machine root of the test's
// own: which vaults get nodes and how locked ones look, unlocking through CMountVault (by a
// double click), the watcher's changes reaching the nodes without a refresh, renames, the idle
// lock's message, and Delete vault's two questions. Needs root and /dev/fuse; skipped elsewhere.
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <filesystem>

#include "common/text.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/ui/vaults/vault_dialogs.h"
#include "desktop/vaults/service_messages.h"
#include "desktop/vaults/vault_lifecycle.h"
#include "platform/dos_device.h"
#include "platform/file.h"
#include "platform/volume.h"
#include "tests/support/running_system.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

// The folders a test makes "from outside", as another program would.
void MakeFolder(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

// Once the running system is ready, each SetUp creates a password database under kMaster, logs in
// with it and makes the vaults folder. Tests call MakeVault before MakeTree so that the tree's
// first refresh already sees the vault.
class RunningTree : public test::RunningSystemTest {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    // When Ready() is false the rest of the setup is skipped. Each test checks Ready() again and
    // returns before it touches the fixture.
    if (!Ready()) return;
    // The backend returns 0 on success. On any other value the running system's logs are printed
    // with the failed assertion.
    ASSERT_EQ(backend.CreatePasswordDb(kMaster), 0u) << system_->Logs();
    login.masterPassword = kMaster;
    login.confirmed = true;
    folder = system_->root() + "/vaults";
    ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  }

  // Builds a new CoreContext from the fixture's members on every call. Because MakeTree hands the
  // tree a lambda that calls this, a window handle set before MakeTree is what the tree's context
  // carries.
  CoreContext Context() { return CoreContext{backend, corePrompts, login, VaultCatalogue(), window, nullptr}; }

  // A catalogued vault on `letter`, formatted ext4 and left unlocked.
  void MakeVault(DriveLetter letter, std::u16string* image = nullptr) {
    // The image goes in the fixture's vaults folder, named from the letter's ascii() form plus
    // .cfx.
    const std::u16string path = Utf8ToUtf16(folder + "/" + letter.ascii() + ".cfx");
    std::u16string id;
    // Create reports the new vault's id through &id. The catalogue entry below records that id.
    ASSERT_EQ(backend.Create(letter, path, u"", kMaster, 32, 16, 0, &id, window), 0u) << system_->Logs();
    ASSERT_EQ(backend.FormatVolume(letter, "ext4", "", true, {}), 0u) << system_->Logs();
    // After formatting, the drive root must be a mount point: the vault is unlocked, which tests
    // that later call Unmount rely on.
    ASSERT_TRUE(platform::IsMountPoint(letter.NativeRoot()));
    // The vault is catalogued only after it exists, under the id from Create and the letter's
    // root.
    ASSERT_TRUE(VaultCatalogue().Add({id, letter.Root16(), 16, u"12345", path, u"AES"}));
    // Only callers that need the image path pass image; the others leave it null.
    if (image) *image = path;
  }

  std::unique_ptr<CTreeFileCtrl> MakeTree() {
    // The tree receives Context as a callback, so each time it asks, it reads the fixture's
    // current members.
    auto tree = std::make_unique<CTreeFileCtrl>(english.env, [this] { return Context(); }, nullptr);
    tree->resize(300, 400);
    tree->show();
    QCoreApplication::processEvents();  // the first refresh, posted by the control to itself
    return tree;
  }

  // Runs the Qt event loop until done returns true or the time runs out (10 s by default). This
  // lets queued work from the watcher and from background jobs reach the tree.
  static bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    return QTest::qWaitFor(done, milliseconds);
  }

  static constexpr const char16_t* kMaster = u"the master password";
  // The handle given to the backend and the context. It stays 0 unless a test sets it to a
  // ServiceWindow's handle before making vaults.
  uint32_t window = 0;
  std::string folder;
  test::EnglishUi english;
  SystemVaultBackend backend;
  test::ScriptedPrompts corePrompts;
  LoginState login;
  // Records each message box the tree raises; answers supplies the replies the tests expect, first
  // to last.
  test::BoxRecorder boxes;
};

TEST_F(RunningTree, LockedVaultsShowLockedTakenLettersNoneAndADoubleClickUnlocks) {
  if (!Ready()) return;
  const DriveLetter letter(u'K');
  MakeVault(letter);
  MakeFolder(letter.NativeRoot() + "/docs");
  // Unmounting after docs is made leaves K catalogued but locked, with docs on its image waiting
  // to show up after unlocking.
  ASSERT_EQ(backend.Unmount(letter), 0u) << system_->Logs();
  // A catalogue vault whose letter another device has taken.
  ASSERT_TRUE(VaultCatalogue().Add({u"{00000000-0000-0000-0000-000000000001}", u"T:\\", 16, u"", u"/nowhere/t.cfx", u"AES"}));
  // T: now belongs to another device, so the catalogued T: vault gets no node in the tree.
  ASSERT_EQ(platform::DefineDosDevice("T:", "\\Device\\HarddiskVolume7"), 0u);

  auto tree = MakeTree();
  // Only K has a node, because T's letter is taken.
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* node = tree->topLevelItem(0);
  EXPECT_EQ(node->text(0), QStringLiteral("K:\\"));
  EXPECT_EQ(node->data(0, CTreeFileCtrl::kImageRole).toInt(), CTreeFileCtrl::kLockedImage);
  // A locked vault shows no expand arrow, since its folders cannot be listed.
  EXPECT_FALSE(tree->HasChildIndicator(node));
  EXPECT_EQ(tree->CurrentPath(), QStringLiteral("K:\\"));
  EXPECT_FALSE(tree->IsWatching(letter));
  EXPECT_FALSE(tree->EditLabel(node));  // a drive root keeps its name

  // ModalAnswers answers the CMountVault dialog when it opens: it types the master password and
  // accepts. answered counts the dialogs it handled.
  test::ModalAnswers<CMountVault> unlock({[](CMountVault* dialog) {
    dialog->Control<QLineEdit>(CMountVault::kPasswordEdit)->setText(QString::fromStdU16String(kMaster));
    dialog->accept();
  }});
  // A double click on a locked node opens CMountVault. The mount finishes asynchronously, hence
  // the wait for the image role to change.
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
  ASSERT_EQ(unlock.answered, 1);
  ASSERT_TRUE(WaitFor([&] { return node->data(0, CTreeFileCtrl::kImageRole).toInt() == CTreeFileCtrl::kUnlockedImage; }))
      << system_->Logs();
  // The streamed message is only evaluated when the expectation fails, that is when boxes is not
  // empty, so Texts()[0] then exists.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString();
  EXPECT_NE(tree->FindNode(QStringLiteral("k:\\DOCS\\")), nullptr);
  // lost+found comes from the ext4 format done in MakeVault.
  EXPECT_NE(tree->FindNode(QStringLiteral("K:\\lost+found")), nullptr);
  EXPECT_TRUE(tree->IsWatching(letter));
}

TEST_F(RunningTree, FoldersMadeRenamedAndRemovedOutsideFollowWithoutARefresh) {
  if (!Ready()) return;
  const DriveLetter letter(u'M');
  MakeVault(letter);
  const std::string root = letter.NativeRoot();
  auto tree = MakeTree();
  QTreeWidgetItem* vault = tree->VaultNode(letter);
  ASSERT_NE(vault, nullptr);
  EXPECT_EQ(vault->data(0, CTreeFileCtrl::kImageRole).toInt(), CTreeFileCtrl::kUnlockedImage);
  EXPECT_TRUE(tree->HasChildIndicator(vault));  // lost+found
  ASSERT_TRUE(tree->IsWatching(letter));
  vault->setExpanded(true);
  // listed is the child count after expansion (lost+found); later counts are checked relative to
  // it.
  const int listed = vault->childCount();

  // The folder is made with std::filesystem rather than through the tree, so only the watcher can
  // bring it to the tree.
  MakeFolder(root + "/papers");
  ASSERT_TRUE(WaitFor([&] { return tree->FindNode(QStringLiteral("M:\\papers")) != nullptr; }));
  QTreeWidgetItem* papers = tree->FindNode(QStringLiteral("M:\\papers"));
  EXPECT_EQ(papers->parent(), vault);
  EXPECT_EQ(vault->childCount(), listed + 1);
  // papers is still empty, so it has no expand arrow until 2024 is made inside it.
  EXPECT_FALSE(tree->HasChildIndicator(papers));
  MakeFolder(root + "/papers/2024");
  ASSERT_TRUE(WaitFor([&] { return tree->FindNode(QStringLiteral("M:\\papers\\2024")) != nullptr; }));
  EXPECT_TRUE(tree->HasChildIndicator(papers));
  // A file is no folder: no node.
  test::WriteFileText(root + "/papers/note.txt", "x");

  // A rename outside the tree carries the whole subtree: 2024 must reappear under letters.
  std::filesystem::rename(root + "/papers", root + "/letters");
  ASSERT_TRUE(WaitFor([&] { return tree->FindNode(QStringLiteral("M:\\letters")) != nullptr; }));
  EXPECT_EQ(tree->FindNode(QStringLiteral("M:\\papers")), nullptr);
  EXPECT_EQ(tree->FindNode(QStringLiteral("M:\\letters\\2024"))->parent(), tree->FindNode(QStringLiteral("M:\\letters")));
  EXPECT_EQ(tree->FindNode(QStringLiteral("M:\\letters\\note.txt")), nullptr);

  // Moved into another folder of the drive: the node goes along.
  MakeFolder(root + "/archive");
  // 2024 changes parent. letters keeps only note.txt, a file, so it loses its expand arrow.
  std::filesystem::rename(root + "/letters/2024", root + "/archive/2024");
  ASSERT_TRUE(WaitFor([&] { return tree->FindNode(QStringLiteral("M:\\archive\\2024")) != nullptr; }));
  EXPECT_EQ(tree->FindNode(QStringLiteral("M:\\letters\\2024")), nullptr);
  EXPECT_FALSE(tree->HasChildIndicator(tree->FindNode(QStringLiteral("M:\\letters"))));

  // Renamed through the tree: the label changes when the watcher tells.
  QTreeWidgetItem* archive = tree->FindNode(QStringLiteral("M:\\archive"));
  ASSERT_TRUE(tree->RenameFolder(archive, QStringLiteral("old")));
  // Right after RenameFolder the label still reads archive. The same item pointer is checked again
  // later, so the node must be renamed in place, not replaced.
  EXPECT_EQ(archive->text(0), QStringLiteral("archive"));
  ASSERT_TRUE(WaitFor([&] { return archive->text(0) == QStringLiteral("old"); }));
  EXPECT_TRUE(platform::DirectoryExists(root + "/old/2024"));
  // A drive root cannot be renamed, and a name containing a backslash is refused.
  EXPECT_FALSE(tree->RenameFolder(vault, QStringLiteral("X")));
  EXPECT_FALSE(tree->RenameFolder(archive, QStringLiteral("a\\b")));

  // letters still holds note.txt; remove_all takes the folder and the file together.
  std::filesystem::remove_all(root + "/letters");
  ASSERT_TRUE(WaitFor([&] { return tree->FindNode(QStringLiteral("M:\\letters")) == nullptr; }));
  EXPECT_EQ(vault->childCount(), listed + 1);  // lost+found, old
  // None of these outside changes may raise a message box.
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunningTree, DropsCopyWithCtrlMoveWithoutAndTheRightButtonMenuChooses) {
  if (!Ready()) return;
  const DriveLetter letter(u'Q');
  MakeVault(letter);
  const std::string root = letter.NativeRoot();
  MakeFolder(root + "/in");
  auto tree = MakeTree();
  tree->VaultNode(letter)->setExpanded(true);
  QTreeWidgetItem* in = tree->FindNode(QStringLiteral("Q:\\in"));
  ASSERT_NE(in, nullptr);
  const QPoint at = tree->visualItemRect(in).center();
  const std::string outside = system_->root() + "/outside";
  ASSERT_EQ(platform::CreateDirectories(outside), 0u);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) test::WriteFileText(outside + "/" + name, name);
  // Builds the one-path list that DropFiles takes, for a file in the outside folder.
  auto dropped = [&](const char* name) { return QStringList{QString::fromStdString(outside + "/" + name)}; };

  // With Ctrl held when the drag starts, the file is copied: it lands in the folder and also stays
  // outside. The drop also makes the target folder current.
  ASSERT_TRUE(tree->DropFiles(dropped("a.txt"), at, false, /*ctrlAtStart=*/true));
  EXPECT_EQ(tree->CurrentPath(), QStringLiteral("Q:\\in"));
  // The copy runs in the background; Busy turns false when it ends.
  ASSERT_TRUE(WaitFor([&] { return !tree->Busy(); }));
  EXPECT_EQ(test::ReadFileText(root + "/in/a.txt"), "a.txt");
  EXPECT_TRUE(platform::FileExists(outside + "/a.txt"));

  // Without Ctrl the file is moved, so it is gone from outside afterwards.
  ASSERT_TRUE(tree->DropFiles(dropped("b.txt"), at, false, false));
  ASSERT_TRUE(WaitFor([&] { return !tree->Busy(); }));
  EXPECT_EQ(test::ReadFileText(root + "/in/b.txt"), "b.txt");
  EXPECT_FALSE(platform::FileExists(outside + "/b.txt"));

  // The right button's menu overrides Ctrl: "Copy here" copies.
  ASSERT_TRUE(tree->DropFiles(dropped("c.txt"), at, true, false));
  // A right-button drop only shows dropMenu; nothing is copied until an action is chosen.
  EXPECT_FALSE(platform::FileExists(root + "/in/c.txt"));
  // Triggering the first action picks it, as a click on that entry would.
  tree->dropMenu()->actions().at(0)->trigger();
  ASSERT_TRUE(WaitFor([&] { return !tree->Busy(); }));
  tree->dropMenu()->hide();
  EXPECT_EQ(test::ReadFileText(root + "/in/c.txt"), "c.txt");
  EXPECT_TRUE(platform::FileExists(outside + "/c.txt"));
  // As in the earlier tests, Texts()[0] is only read when a box exists.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString();
}

TEST_F(RunningTree, AnIdleLockByTheDriverTurnsTheNodeLocked) {
  if (!Ready()) return;
  ServiceWindow service;
  ASSERT_NE(service.handle(), 0u);
  // The service window's handle is set before MakeVault and MakeTree, so the backend and the
  // context both carry it. The VaultUnmounted message can then be read from service.
  window = service.handle();
  const DriveLetter letter(u'N');
  MakeVault(letter);
  auto tree = MakeTree();
  QTreeWidgetItem* vault = tree->VaultNode(letter);
  ASSERT_NE(vault, nullptr);
  vault->setExpanded(true);
  ASSERT_TRUE(tree->IsWatching(letter));

  // Lets the driver lock the vault once it has been idle. The wait below allows up to 60 s for the
  // lock to happen.
  ASSERT_EQ(backend.SetIdleTime(2), 0u);
  std::optional<ServiceEvent> event;
  // The frame reads the service's messages on its event loop; here the test does.
  ASSERT_TRUE(WaitFor(
      [&] {
        // Wait(0) polls without blocking, so qWaitFor keeps the Qt loop running between polls.
        // Events of any other kind are overwritten and polling goes on.
        event = service.Wait(0);
        return event && event->kind == ServiceEvent::Kind::VaultUnmounted;
      },
      60000))
      << system_->Logs();
  ASSERT_EQ(event->letter, letter);
  // The test tells the tree directly, as the frame would after reading the message. The node then
  // turns locked, loses its children and is no longer watched.
  tree->OnVaultUnmounted(letter);
  EXPECT_EQ(vault->data(0, CTreeFileCtrl::kImageRole).toInt(), CTreeFileCtrl::kLockedImage);
  EXPECT_EQ(vault->childCount(), 0);
  EXPECT_FALSE(tree->HasChildIndicator(vault));
  EXPECT_FALSE(tree->IsWatching(letter));
}

TEST_F(RunningTree, DeleteVaultAsksTwiceWithNoAsDefaultThenForgetsItAndRemovesItsImage) {
  if (!Ready()) return;
  const DriveLetter letter(u'P');
  std::u16string image;
  MakeVault(letter, &image);
  auto tree = MakeTree();
  ASSERT_TRUE(tree->SelectPath(QStringLiteral("P:\\"), false));

  // No to the second question: nothing changes, and the drive is watched again.
  boxes.answers = {true, false};
  // DeleteVault works in the background; the test waits for Busy to clear before looking at the
  // boxes.
  tree->DeleteVault();
  ASSERT_TRUE(WaitFor([&] { return !tree->Busy(); }));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  for (const MessageBoxRequest& box : boxes.boxes) {
    EXPECT_TRUE(box.yesNo);
    EXPECT_TRUE(box.defaultNo);
  }
  EXPECT_EQ(boxes.boxes[0].text, english.env.Text(kConfirmDeleteVault));
  EXPECT_EQ(boxes.boxes[1].text, english.env.Text(kConfirmDeleteAllData));
  EXPECT_NE(tree->VaultNode(letter), nullptr);
  EXPECT_TRUE(backend.IsVaultDrive(letter));
  EXPECT_TRUE(tree->IsWatching(letter));

  boxes.boxes.clear();
  // Yes to both questions: the catalogue entry, the node, the drive and the image all go. The 30 s
  // wait leaves time to unmount the drive and remove the image.
  boxes.answers = {true, true};
  tree->DeleteVault();
  ASSERT_TRUE(WaitFor([&] { return !tree->Busy(); }, 30000));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(tree->VaultNode(letter), nullptr);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_FALSE(backend.DriveInUse(letter));
  EXPECT_TRUE(VaultCatalogue().LoadAll().empty());
  EXPECT_FALSE(platform::FileExists(Utf16ToUtf8(image)));
  EXPECT_FALSE(tree->IsWatching(letter));
}

}  // namespace
}  // namespace quillet::ui
