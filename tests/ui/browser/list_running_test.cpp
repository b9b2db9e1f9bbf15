// The file list against a real unlocked vault (driver stand-in and service in a machine root of
// the test's own, an ext4 drive): the order and columns of what it lists, the change
// notifications' direct-child rule, Delete to the trash, the drag source's data, drops from
// outside with the Ctrl and right-button rules, the program's own drag refused, drops onto a
// locked vault refused in words, and cut then paste. Needs root and /dev/fuse; skipped elsewhere.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "common/text.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/browser/drop_targets.h"
#include "desktop/ui/browser/file_mime_data.h"
#include "desktop/ui/browser/file_properties.h"
#include "desktop/ui/browser/file_work.h"
#include "desktop/ui/browser/list_file_ctrl.h"
#include "desktop/ui/browser/shell_menus.h"
#include "desktop/ui/browser/tree_drop_target.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/browser/change_handler.h"
#include "platform/file.h"
#include "platform/trash.h"
#include "platform/volume.h"
#include "tests/support/running_system.h"
#include "tests/ui/vaults/vault_window_test_support.h"

namespace quillet::ui {
namespace {

namespace fs = std::filesystem;

class RunningList : public test::RunningSystemTest {
 protected:
  // Each test starts from a new container image, formatted as ext4 and mounted at K's native root,
  // and recorded in the vault catalogue. Its docs folder holds the folders zeta and Alpha and the
  // files b.txt (1536 bytes) and A.bin (1 byte).
  void SetUp() override {
    RunningSystemTest::SetUp();
    // Without a running system, SetUp returns here and each test returns at its own Ready check,
    // so the tests pass without running anything.
    if (!Ready()) return;
    ASSERT_EQ(backend.CreatePasswordDb(kMaster), 0u) << system_->Logs();
    login.masterPassword = kMaster;
    login.confirmed = true;
    const std::string folder = system_->root() + "/vaults";
    ASSERT_EQ(platform::CreateDirectories(folder), 0u);
    image = Utf8ToUtf16(folder + "/k.cfx");
    std::u16string id;
    ASSERT_EQ(backend.Create(kLetter, image, u"", kMaster, 32, 16, 0, &id, 0), 0u) << system_->Logs();
    ASSERT_EQ(backend.FormatVolume(kLetter, "ext4", "", true, {}), 0u) << system_->Logs();
    ASSERT_TRUE(platform::IsMountPoint(kLetter.NativeRoot()));
    ASSERT_TRUE(VaultCatalogue().Add({id, kLetter.Root16(), 16, u"12345", image, u"AES"}));
    drive = kLetter.NativeRoot();
    outside = system_->root() + "/outside";
    fs::create_directories(outside);
    fs::create_directories(drive + "/docs/zeta");
    fs::create_directories(drive + "/docs/Alpha");
    // 1536 bytes is 1.5 × 1024, which the Size column shows as "1.500 KB".
    test::WriteFileText(drive + "/docs/b.txt", std::string(1536, 'b'));
    test::WriteFileText(drive + "/docs/A.bin", "a");
    list = std::make_unique<CListFileCtrl>(english.env);
    list->resize(600, 400);
    list->show();
    // The opener is replaced, so opening a file or folder records its path instead of launching
    // anything.
    list->fileWork().SetOpener([this](const QString& path) { opened.push_back(path); });
  }

  void TearDown() override {
    // The list is destroyed before the base class tears down the running system.
    list.reset();
    RunningSystemTest::TearDown();
  }

  // Waits until the list's file work has finished.
  bool Settled() { return QTest::qWaitFor([&] { return list->fileWork().Running() == 0; }, 30000); }

  // Returns the centre of the named item in the current view, or a null point if the model has no
  // item with that text.
  QPoint ItemPoint(const QString& name) {
    QAbstractItemView* view = list->currentView();
    const auto items = list->model()->findItems(name);
    return items.isEmpty() ? QPoint() : view->visualRect(items.front()->index()).center();
  }
  // A point five pixels in from the viewport's bottom-right corner, where these few items do not
  // reach, so a drop there goes to the folder shown.
  QPoint EmptyPoint() { return list->currentView()->viewport()->rect().bottomRight() - QPoint(5, 5); }

  // Sends a drag through the list's drop target the way the toolkit delivers one; the drop's
  // effect, or IgnoreAction when enter, move or drop refused.
  Qt::DropAction Drag(const QMimeData* data, const QPoint& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys,
                      Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction) {
    // The same data, point, buttons and keys go to all three events, and the buttons and keys are
    // what the copy, move and menu rules read.
    QWidget* viewport = list->currentView()->viewport();
    QDragEnterEvent enter(at, allowed, data, buttons, keys);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at, allowed, data, buttons, keys);
    QApplication::sendEvent(viewport, &move);
    if (!move.isAccepted()) return Qt::IgnoreAction;
    QDropEvent drop(at, allowed, data, buttons, keys);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }

  // Writes each name as a file in the outside folder, with content that names it so a later read
  // shows which file arrived. The paths are wrapped as a Copy transfer that is not marked as the
  // program's own.
  std::unique_ptr<QMimeData> OutsideFiles(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
      test::WriteFileText(outside + "/" + name.toStdString(), "from outside: " + name.toStdString());
      paths.push_back(QString::fromStdString(outside + "/") + name);
    }
    return std::unique_ptr<QMimeData>(NewFileMimeData(paths, FileTransfer::Copy, false));
  }

  static constexpr DriveLetter kLetter{u'K'};
  static constexpr const char16_t* kMaster = u"the master password";
  test::EnglishUi english;
  SystemVaultBackend backend;
  test::ScriptedPrompts corePrompts;
  LoginState login;
  test::BoxRecorder boxes;
  std::u16string image;
  std::string drive, outside;
  std::unique_ptr<CListFileCtrl> list;
  // Paths handed to the opener, in call order.
  QStringList opened;
};

TEST_F(RunningList, ListsFoldersBeforeFilesWithTheDetailsColumns) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  // Folders come first, then files, and each group is in name order.
  EXPECT_EQ(list->ItemNames(), (QStringList{"Alpha", "zeta", "A.bin", "b.txt"}));
  list->OnCmdMsg(cmd::kViewDetails);
  EXPECT_EQ(list->viewMode(), CListFileCtrl::ViewMode::Details);
  // Each CCmdUI built with an id is passed to the list's update handler. It checks Details, the
  // current mode, and leaves Titles unchecked.
  CCmdUI details(cmd::kViewDetails), titles(cmd::kViewTitles);
  list->OnUpdateCmdUI(details);
  list->OnUpdateCmdUI(titles);
  EXPECT_TRUE(details.checked());
  EXPECT_FALSE(titles.checked());
  QHeaderView* header = list->detailsView()->header();
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
  EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Type"));
  EXPECT_EQ(header->sectionSize(0), 250);
  EXPECT_EQ(header->sectionSize(1), 70);
  EXPECT_EQ(header->sectionSize(2), 150);
  EXPECT_EQ(list->ItemText(QStringLiteral("b.txt"), CListFileCtrl::kSizeColumn), QStringLiteral("1.500 KB"));
  EXPECT_EQ(list->ItemText(QStringLiteral("b.txt"), CListFileCtrl::kTypeColumn), QStringLiteral("plain text document"));
  // A folder shows no size but does have a type.
  EXPECT_EQ(list->ItemText(QStringLiteral("zeta"), CListFileCtrl::kSizeColumn), QString());
  EXPECT_FALSE(list->ItemText(QStringLiteral("zeta"), CListFileCtrl::kTypeColumn).isEmpty());
  EXPECT_TRUE(UnnamedControls(list.get()).isEmpty()) << UnnamedControls(list.get()).join(u' ').toStdString();

  // Open with nothing selected opens the folder shown; a double click on a folder asks the tree.
  list->OnCmdMsg(cmd::kOpenExplorer);
  EXPECT_EQ(opened, QStringList{QString::fromStdString(drive + "/docs")});
  // OpenItem on a file hands its full native path to the opener.
  list->OpenItem(QStringLiteral("b.txt"));
  EXPECT_EQ(opened.back(), QString::fromStdString(drive + "/docs/b.txt"));
}

TEST_F(RunningList, ChangeNotificationsFollowDirectChildrenOnly) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  // The handler takes drive-letter paths with backslashes, while the test writes the files through
  // the native mount.
  CChangeHandler& changes = list->FolderChanges();
  test::WriteFileText(drive + "/docs/new.txt", "12345");
  changes.OnFileAdded("K:\\docs\\new.txt");
  // Reporting the same addition twice still leaves one item.
  changes.OnFileAdded("K:\\docs\\new.txt");
  EXPECT_EQ(list->ItemNames().count(QStringLiteral("new.txt")), 1);
  // The new item's size is read from disk: five bytes give "5 B".
  EXPECT_EQ(list->ItemText(QStringLiteral("new.txt"), CListFileCtrl::kSizeColumn), QStringLiteral("5 B"));
  // Files sort among files, folders among folders.
  fs::create_directories(drive + "/docs/beta");
  changes.OnFileAdded("K:\\docs\\beta");
  // beta goes between Alpha and zeta among the folders, not after the files.
  EXPECT_EQ(list->ItemNames(), (QStringList{"Alpha", "beta", "zeta", "A.bin", "b.txt", "new.txt"}));

  test::WriteFileText(drive + "/docs/zeta/deep.txt", "x");
  changes.OnFileAdded("K:\\docs\\zeta\\deep.txt");
  // A grandchild, a sibling folder whose name begins with docs, and a path differing only in case
  // are all ignored. The count stays at six.
  changes.OnFileAdded("K:\\docs2\\other.txt");
  changes.OnFileAdded("K:\\DOCS\\new2.txt");  // another folder on a file system that tells case
  EXPECT_FALSE(list->ItemNames().contains(QStringLiteral("deep.txt")));
  EXPECT_EQ(list->ItemNames().size(), 6);

  fs::rename(drive + "/docs/new.txt", drive + "/docs/renamed.txt");
  // A rename within the folder shows the item under its new name, and a removal drops the item.
  // renamed.txt sorts after b.txt.
  changes.OnFileNameChanged("K:\\docs\\new.txt", "K:\\docs\\renamed.txt");
  fs::remove(drive + "/docs/A.bin");
  changes.OnFileRemoved("K:\\docs\\A.bin");
  EXPECT_EQ(list->ItemNames(), (QStringList{"Alpha", "beta", "zeta", "b.txt", "renamed.txt"}));
  // A move into a sub-folder, reported as one name change, takes the item away.
  fs::rename(drive + "/docs/b.txt", drive + "/docs/zeta/b.txt");
  // The old name was a direct child and the new one is not, so the item goes instead of being
  // renamed.
  changes.OnFileNameChanged("K:\\docs\\b.txt", "K:\\docs\\zeta\\b.txt");
  EXPECT_FALSE(list->ItemNames().contains(QStringLiteral("b.txt")));
}

TEST_F(RunningList, DeleteWithNothingSelectedSendsTheShownFolderToTheTrash) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  // The recorder answers the next box with Yes, which confirms the delete.
  boxes.answers = {true};
  // With nothing selected, Delete targets the folder shown, and HandleKey reports that it handled
  // the key.
  ASSERT_TRUE(list->HandleKey(Qt::Key_Delete, {}));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].yesNo);
  EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("\"docs\""))) << boxes.boxes[0].text.toStdString();
  EXPECT_FALSE(fs::exists(drive + "/docs"));
  platform::TrashFolder trash;
  // The trash is found from a path inside the drive. Its top directory is the drive root, and the
  // folder keeps its contents inside the trash.
  ASSERT_EQ(platform::FindTrashFolder(drive + "/lost+found", &trash), 0u);
  EXPECT_EQ(trash.topdir, drive);
  EXPECT_TRUE(fs::exists(trash.path + "/files/docs/b.txt"));
  // The .trashinfo file records the path relative to the top directory.
  EXPECT_NE(test::ReadFileText(trash.path + "/info/docs.trashinfo").find("Path=docs\n"), std::string::npos);

  // With an item selected only the item goes; No keeps it.
  fs::create_directories(drive + "/docs2");
  test::WriteFileText(drive + "/docs2/keep.txt", "k");
  list->ShowFolder(QStringLiteral("K:\\docs2"));
  ASSERT_TRUE(list->SelectName(QStringLiteral("keep.txt")));
  boxes.answers = {false};
  // HandleKey's result is not checked here; the test only checks that the file is kept after the
  // No answer.
  list->HandleKey(Qt::Key_Delete, {});
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(drive + "/docs2/keep.txt"));
}

TEST_F(RunningList, DragSourceOffersTheSelectionAndItsOwnTargetsRefuseIt) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  list->SelectName(QStringLiteral("A.bin"));
  // The second argument adds b.txt to the selection instead of replacing it.
  list->SelectName(QStringLiteral("b.txt"), true);
  std::unique_ptr<QMimeData> data(list->NewDragData());
  EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
  EXPECT_TRUE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
  EXPECT_TRUE(data->hasFormat(QStringLiteral("application/x-sheafer-3bcfe9d1-6d61-4cb6-9d0b-3bb3f643ca82")));
  // Both selected files come back as native paths, in the order A.bin, b.txt.
  EXPECT_EQ(FilePathsOf(data.get()),
            (QStringList{QString::fromStdString(drive + "/docs/A.bin"), QString::fromStdString(drive + "/docs/b.txt")}));
  // The list's own target refuses the program's own drag even over empty space. No box is shown
  // for this, as the check at the end confirms.
  EXPECT_EQ(Drag(data.get(), EmptyPoint(), Qt::LeftButton, {}), Qt::IgnoreAction);

  // The tree's target refuses it too, and a drag with text only.
  CTreeFileCtrl tree(english.env, [this] { return CoreContext{backend, corePrompts, login, VaultCatalogue(), 0, nullptr}; }, nullptr);
  AttachTreeDropTarget(&tree);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(tree.viewport(), &enter);
  // The tree's target refuses the data as soon as the drag enters.
  EXPECT_FALSE(enter.isAccepted());
  QMimeData text;
  text.setText(QString::fromStdString(outside));
  // A text-only drag is refused even when its text is a real folder path.
  EXPECT_EQ(Drag(&text, EmptyPoint(), Qt::LeftButton, {}), Qt::IgnoreAction);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunningList, DropsFromOutsideCopyOrMoveAsCtrlAndTheRightButtonSay) {
  if (!Ready()) return;
  // Each case drops one new outside file on empty space. A plain left drag moves the file and Ctrl
  // with the left button copies it. A right-button drag shows the drop menu, and the choice
  // decides whether or not Ctrl is held; Cancel leaves the file only at its source.
  const struct {
    const char* name;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers keys;
    uint32_t menuChoice;
    bool copied, moved;
  } cases[] = {
      {"left.txt", Qt::LeftButton, {}, 0, false, true},
      {"ctrl.txt", Qt::LeftButton, Qt::ControlModifier, 0, true, false},
      {"right-copy.txt", Qt::RightButton, {}, CListFileCtrl::kCopyHere, true, false},
      {"right-move.txt", Qt::RightButton, Qt::ControlModifier, CListFileCtrl::kMoveHere, false, true},
      {"right-cancel.txt", Qt::RightButton, {}, CListFileCtrl::kCancelDrop, false, false},
  };
  list->ShowFolder(QStringLiteral("K:\\docs"));
  list->OnCmdMsg(cmd::kViewDetails);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = OutsideFiles({QString::fromLatin1(c.name)});
    int menus = 0;
    // The chooser stands in for the popup menu. It counts its calls and returns the current case's
    // choice.
    list->SetDropMenuChooser([&](const QPoint&) {
      ++menus;
      return c.menuChoice;
    });
    EXPECT_NE(Drag(data.get(), EmptyPoint(), c.buttons, c.keys), Qt::IgnoreAction);
    // The chooser may run after Drag returns, so the test waits for its call before waiting for
    // the file work.
    if (c.buttons & Qt::RightButton) ASSERT_TRUE(QTest::qWaitFor([&] { return menus == 1; }));
    ASSERT_TRUE(Settled());
    const bool inVault = fs::exists(drive + "/docs/" + c.name);
    const bool atSource = fs::exists(outside + "/" + c.name);
    // Copy and move both put the file in the vault; only a move takes it from the source.
    EXPECT_EQ(inVault, c.copied || c.moved);
    EXPECT_EQ(atSource, !c.moved);
    // The content shows that the right file was written.
    if (inVault) EXPECT_EQ(test::ReadFileText(drive + "/docs/" + c.name), std::string("from outside: ") + c.name);
  }

  // Over a file the effect is none; over a folder the drop goes into it, which is selected.
  auto data = OutsideFiles({QStringLiteral("into.txt")});
  // Over a file the drop is refused.
  EXPECT_EQ(Drag(data.get(), ItemPoint(QStringLiteral("b.txt")), Qt::LeftButton, {}), Qt::IgnoreAction);
  // Over a folder with Ctrl held, the drop copies into zeta, and the list selects zeta.
  EXPECT_EQ(Drag(data.get(), ItemPoint(QStringLiteral("zeta")), Qt::LeftButton, Qt::ControlModifier), Qt::CopyAction);
  EXPECT_EQ(list->SelectedNames(), QStringList{QStringLiteral("zeta")});
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(drive + "/docs/zeta/into.txt"));
  // A name taken in the destination gets a number rather than replacing the file.
  EXPECT_EQ(Drag(data.get(), ItemPoint(QStringLiteral("zeta")), Qt::LeftButton, Qt::ControlModifier), Qt::CopyAction);
  ASSERT_TRUE(Settled());
  // The second copy is named "into (2).txt": the number goes before the extension.
  EXPECT_TRUE(fs::exists(drive + "/docs/zeta/into (2).txt"));
  // A source that allows copying only is not moved.
  auto only = OutsideFiles({QStringLiteral("copy-only.txt")});
  // When the source allows only CopyAction, a plain left drag that would otherwise move makes a
  // copy instead, and the source file stays.
  EXPECT_EQ(Drag(only.get(), EmptyPoint(), Qt::LeftButton, {}, Qt::CopyAction), Qt::CopyAction);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(outside + "/copy-only.txt"));
  EXPECT_TRUE(fs::exists(drive + "/docs/copy-only.txt"));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0].toStdString();
}

TEST_F(RunningList, DropsOntoALockedVaultAreRefusedInWordsAndCopyNothing) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  // The vault is unmounted after its folder is shown, so the list still shows docs.
  ASSERT_EQ(backend.Unmount(kLetter), 0u) << system_->Logs();
  auto data = OutsideFiles({QStringLiteral("late.txt")});
  // The list refuses at once with a single error box holding the program's string 2118, and starts
  // no file work.
  EXPECT_EQ(Drag(data.get(), EmptyPoint(), Qt::LeftButton, {}), Qt::IgnoreAction);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, english.env.Text(2118));
  EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(list->fileWork().Running(), 0);

  // The tree's target hands the drop to the tree, which refuses it with 2124.
  CTreeFileCtrl tree(english.env, [this] { return CoreContext{backend, corePrompts, login, VaultCatalogue(), 0, nullptr}; }, nullptr);
  tree.resize(300, 300);
  tree.show();
  QCoreApplication::processEvents();
  // The tree shows one top-level item, which is used as the drop point.
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  AttachTreeDropTarget(&tree);
  const QPoint at = tree.visualItemRect(tree.topLevelItem(0)).center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(tree.viewport(), &enter);
  // The enter over that item is accepted; the refusal comes only at the drop, with a second box.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(tree.viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, english.env.Text(2124));
  // The 200 ms wait gives any copy that had started time to appear before the files are checked.
  QTest::qWait(200);
  EXPECT_FALSE(fs::exists(drive + "/docs/late.txt"));
  EXPECT_TRUE(fs::exists(outside + "/late.txt"));
}

TEST_F(RunningList, CutThenPasteMovesAndCopyIntoTheSameFolderNumbers) {
  if (!Ready()) return;
  fs::create_directories(drive + "/other");
  list->ShowFolder(QStringLiteral("K:\\docs"));
  CCmdUI paste(cmd::kPaste);
  list->SelectName(QStringLiteral("b.txt"));
  // Cut puts cut-marked file data on the application clipboard.
  list->OnCmdMsg(cmd::kCut);
  EXPECT_TRUE(IsCutData(QApplication::clipboard()->mimeData()));
  list->ShowFolder(QStringLiteral("K:\\other"));
  // In another folder, Paste is enabled because the clipboard holds files.
  list->OnUpdateCmdUI(paste);
  EXPECT_TRUE(paste.enabled());
  list->OnCmdMsg(cmd::kPaste);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(drive + "/other/b.txt"));
  EXPECT_FALSE(fs::exists(drive + "/docs/b.txt"));
  CCmdUI after(cmd::kPaste);
  list->OnUpdateCmdUI(after);
  EXPECT_FALSE(after.enabled());  // what was cut is pasted once

  list->ShowFolder(QStringLiteral("K:\\docs"));
  list->SelectName(QStringLiteral("A.bin"));
  list->OnCmdMsg(cmd::kCopy);
  // Copy followed by Paste in the same folder numbers the copy "A (2).bin" and keeps the original.
  list->OnCmdMsg(cmd::kPaste);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(drive + "/docs/A.bin"));
  EXPECT_TRUE(fs::exists(drive + "/docs/A (2).bin"));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunningList, RenameNewItemsMenusAndProperties) {
  if (!Ready()) return;
  list->ShowFolder(QStringLiteral("K:\\docs"));
  // The rename runs as file work, so the test waits for it before checking.
  list->RenameItem(QStringLiteral("b.txt"), QStringLiteral("c.txt"));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::exists(drive + "/docs/c.txt"));
  // A taken name is refused and named with its file.
  list->RenameItem(QStringLiteral("A.bin"), QStringLiteral("c.txt"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The box names the taken name, and A.bin is kept.
  EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("c.txt"))) << boxes.boxes[0].text.toStdString();
  EXPECT_TRUE(fs::exists(drive + "/docs/A.bin"));

  CShellNewItemMenu newMenu(list->fileWork());
  // SetFolder takes the drive-letter path that the list uses.
  ASSERT_TRUE(newMenu.SetFolder(QStringLiteral("K:\\docs")));
  EXPECT_TRUE(UnnamedControls(newMenu.Menu()).isEmpty());
  ASSERT_TRUE(newMenu.Invoke(CShellNewItemMenu::kNewFolderCommand));
  ASSERT_TRUE(newMenu.Invoke(CShellNewItemMenu::kEmptyFileCommand));
  // The second empty file gets "New File (2)". All three commands run as file work, which the test
  // waits for.
  ASSERT_TRUE(newMenu.Invoke(CShellNewItemMenu::kEmptyFileCommand));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(fs::is_directory(drive + "/docs/New Folder"));
  EXPECT_EQ(fs::file_size(drive + "/docs/New File"), 0u);
  EXPECT_TRUE(fs::exists(drive + "/docs/New File (2)"));

  CShellItemMenu itemMenu(list->fileWork());
  // For one folder, the menu's entries keep their mnemonic ampersands and are compared without
  // separators.
  ASSERT_TRUE(itemMenu.SetPaths({QStringLiteral("K:\\docs\\zeta")}));
  QStringList entries;
  for (QAction* action : itemMenu.Menu()->actions()) {
    if (!action->isSeparator()) entries.push_back(action->text());
  }
  EXPECT_EQ(entries, (QStringList{"&Open", "Cu&t", "&Copy", "&Paste", "&Delete", "Rena&me", "P&roperties"}));
  EXPECT_TRUE(UnnamedControls(itemMenu.Menu()).isEmpty());
  EXPECT_FALSE(itemMenu.InvokeVerb(CShellItemMenu::kRenameVerb));  // the caller edits the name

  test::WriteFileText(drive + "/docs/zeta/inner.bin", std::string(2048, 'i'));
  fs::create_directories(drive + "/docs/zeta/sub");
  // The sheet counts the folder's contents while it is open, and the test waits up to ten seconds
  // for Counting to become false.
  CFileProperties sheet(english.env, {QString::fromStdString(drive + "/docs/zeta")});
  sheet.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.Counting(); }, 10000));
  EXPECT_EQ(sheet.FieldText(QStringLiteral("Name")), QStringLiteral("zeta"));
  EXPECT_EQ(sheet.FieldText(QStringLiteral("Type")), QStringLiteral("Folder"));
  // The size counts only inner.bin's 2048 bytes, so the empty sub folder adds nothing: 2048 / 1024
  // gives "2.000 KB", and the exact count is formatted in the current locale.
  EXPECT_EQ(sheet.FieldText(QStringLiteral("Size")), QStringLiteral("2.000 KB (%1 bytes)").arg(QLocale().toString(2048)));
  // Contains counts one file and one folder: inner.bin and sub.
  EXPECT_EQ(sheet.FieldText(QStringLiteral("Contains")), QStringLiteral("1 files, 1 folders"));
  EXPECT_TRUE(sheet.FieldText(QStringLiteral("Permissions")).startsWith(QStringLiteral("rwx")));
  EXPECT_TRUE(UnnamedControls(&sheet).isEmpty()) << UnnamedControls(&sheet).join(u' ').toStdString();
  // The drop menu must name every control too.
  EXPECT_TRUE(UnnamedControls(list->DropMenu()).isEmpty());
}

}  // namespace
}  // namespace quillet::ui
