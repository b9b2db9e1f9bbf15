// The vault tree's commands: unlocking, locking, formatting, deleting and opening vaults, the
// tray's variants, renaming folders and the drop of files from outside.
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <atomic>
#include <memory>

#include "common/text.h"
#include "desktop/app/master_password.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/ui/browser/tree_support.h"
#include "desktop/ui/dialogs/change_local_password.h"
#include "desktop/ui/vaults/drive_properties.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "desktop/ui/vaults/vault_dialogs.h"
#include "desktop/vaults/vault_jobs.h"
#include "platform/drive_paths.h"
#include "platform/error.h"
#include "platform/file_operation.h"

namespace quillet::ui {
namespace {

// A drive path with no native counterpart becomes an empty string, which every caller checks as
// failure.
std::string Native(const QString& drivePath) { return platform::NativeDrivePath(FromQ(drivePath)).value_or(""); }

}  // namespace

void CTreeFileCtrl::MapCommands() {
  // The default opener hands the native folder to the desktop's URL handler as a file URL.
  opener_ = [](const QString& nativePath) { QDesktopServices::openUrl(QUrl::fromLocalFile(nativePath)); };

  OnCommand(cmd::kRefresh, [this] { Refresh(); });
  OnCommand(cmd::kUnlock, [this] { Unlock(); });
  OnCommand(cmd::kLock, [this] { Lock(); });
  OnCommand(cmd::kFormat, [this] { Format(); });
  OnCommand(cmd::kProperties, [this] { Properties(); });
  OnCommand(cmd::kChangePassword, [this] { ChangePassword(); });
  OnCommand(cmd::kDeleteVault, [this] { DeleteVault(); });
  OnCommand(cmd::kTrayUnlock, [this] { TrayUnlock(); });
  OnCommand(cmd::kTrayLock, [this] { TrayLock(); });
  OnCommand(cmd::kOpenExplorer, [this] { Open(); });
  OnCommand(cmd::kExit, [this] { window()->close(); });
  // std::exchange takes the parked paths and leaves pendingDrop_ empty, so the same drop cannot
  // start twice.
  OnCommand(kCopyHere, [this] { StartDropWorker(std::exchange(pendingDrop_, {}), false, pendingDestination_); });
  OnCommand(kMoveHere, [this] { StartDropWorker(std::exchange(pendingDrop_, {}), true, pendingDestination_); });
  // Cancel only forgets the parked paths; nothing was copied yet.
  OnCommand(kDropCancel, [this] { pendingDrop_.clear(); });

  // The drive checks read the drives' names in the machine root; they ask no driver.
  auto driveInUse = [this] {
    const std::optional<DriveLetter> letter = SelectedLetter();
    // No selected letter or no core context counts as "not in use".
    return letter && coreContext_ && coreContext_().backend.DriveInUse(*letter);
  };
  auto selectedUnlocked = [this] { return currentItem() != nullptr && NodeUnlocked(currentItem()); };
  // Unlock needs a selected drive letter whose drive is not in use and no running job.
  OnUpdate(cmd::kUnlock, [this, driveInUse](CCmdUI& ui) { ui.Enable(SelectedLetter() && !Busy() && !driveInUse()); });
  OnUpdate(cmd::kLock, [this, driveInUse](CCmdUI& ui) { ui.Enable(!Busy() && driveInUse()); });
  OnUpdate(cmd::kFormat, [this, driveInUse](CCmdUI& ui) { ui.Enable(!Busy() && driveInUse()); });
  OnUpdate(cmd::kProperties, [selectedUnlocked](CCmdUI& ui) { ui.Enable(selectedUnlocked()); });
  OnUpdate(cmd::kOpenExplorer, [selectedUnlocked](CCmdUI& ui) { ui.Enable(selectedUnlocked()); });
  // Change Password is offered only for a selected node that is not unlocked.
  OnUpdate(cmd::kChangePassword, [this, selectedUnlocked](CCmdUI& ui) {
    ui.Enable(currentItem() != nullptr && !selectedUnlocked() && !Busy());
  });
  OnUpdate(cmd::kDeleteVault, [this](CCmdUI& ui) { ui.Enable(!currentPath_.isEmpty() && !Busy()); });

  dropMenu_ = new QMenu(this);
  dropMenu_->setObjectName(QStringLiteral("DropMenu"));
  dropMenu_->setAccessibleName(QStringLiteral("Drop"));
  const struct {
    uint32_t id;
    const char* text;
  } entries[] = {{kCopyHere, "Copy here"}, {kMoveHere, "Move here"}, {kDropCancel, "Cancel"}};
  for (const auto& entry : entries) {
    QAction* action = dropMenu_->addAction(QString::fromLatin1(entry.text));
    action->setProperty("commandId", entry.id);
    // Each drop action routes through OnCmdMsg with its id, so it reaches the kCopyHere, kMoveHere
    // and kDropCancel handlers mapped above.
    connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCmdMsg(id); });
  }
}

// Both job queues count as busy: vault jobs and file copy jobs. Most vault commands refuse to
// start while either one runs.
bool CTreeFileCtrl::Busy() const { return jobs_->Running() || fileJobs_->Running(); }

bool CTreeFileCtrl::StartJob(JobWork work, std::function<void()> done) {
  return jobs_->Start(std::move(work), std::move(done));
}

// ---- Vaults ----

void CTreeFileCtrl::Unlock() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_ || Busy()) return;
  if (RunMountVault(env_, coreContext_(), *letter, window())) ShowUnlocked(*letter);
}

void CTreeFileCtrl::Lock() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_ || Busy()) return;
  // The watch is stopped before the lock and restarted only if the lock fails or its job cannot
  // start.
  StopWatch(*letter);
  // The status starts as ERROR_CANCELLED, so a job that never sets it counts as failed. The
  // shared_ptr keeps it alive until the done callback reads it.
  auto status = std::make_shared<platform::Win32Error>(platform::ERROR_CANCELLED);
  const bool started = StartJob(LockVaultJob(coreContext_(), *letter, status.get()), [this, letter, status] {
    if (*status == 0) {
      MarkLocked(*letter);
    } else {
      StartWatch(*letter);  // LockVault has shown the error
    }
  });
  // The job did not start; this restores the watch stopped above.
  if (!started) StartWatch(*letter);
}

void CTreeFileCtrl::TrayUnlock() {
  if (!coreContext_ || Busy()) return;
  if (const std::optional<DriveLetter> letter = RunMountTray(env_, coreContext_(), window())) {
    // A vault without a node in the tree triggers a refresh first, so ShowUnlocked can find its
    // node.
    if (!VaultNode(*letter)) Refresh();
    ShowUnlocked(*letter);
  }
}

void CTreeFileCtrl::TrayLock() {
  if (!coreContext_ || Busy()) return;
  std::optional<DriveLetter> stopped;
  // The callback records which drive's watch was stopped, so the watch can be restored if no drive
  // ends up locked.
  const std::optional<DriveLetter> locked = RunUnmountTray(env_, coreContext_(), window(), [this, &stopped](DriveLetter l) {
    stopped = l;
    StopWatch(l);
  });
  if (locked) {
    MarkLocked(*locked);
  } else if (stopped && NodeUnlocked(VaultNode(*stopped))) {
    // The watch comes back only while the node still shows as unlocked.
    StartWatch(*stopped);
  }
}

void CTreeFileCtrl::Format() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_ || Busy()) return;
  StopWatch(*letter);
  // The dialog runs to completion here. Afterwards the node is redrawn with the unlocked image and
  // refilled, the watch is restarted and the list shows the drive's root.
  RunFormatDialog(env_, coreContext_(), *letter, window());
  if (QTreeWidgetItem* node = VaultNode(*letter)) {
    SetVaultImage(node, true);
    PopulateFolder(node);
  }
  StartWatch(*letter);
  ShowInList(ToQ(letter->Root()));
}

void CTreeFileCtrl::Properties() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_) return;
  RunDriveProperties(env_, coreContext_(), *letter, window());
}

void CTreeFileCtrl::ChangePassword() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_ || Busy()) return;
  const CoreContext context = coreContext_();
  // Shared between the job and its done callback, since the job writes it and the callback reads
  // it after the job ends.
  auto passed = std::make_shared<bool>(false);
  // The gate may ask the service to judge the master password: a job.
  StartJob(
      [context, passed](JobContext& job) {
        CoreContext own = JobCoreContext(context, job);
        *passed = MasterGate(own);
      },
      [this, context, passed, letter] {
        if (!*passed) return;
        const std::u16string id = context.catalogue.FindGuidByDrive(*letter);
        const std::u16string image = context.catalogue.FindImagePathByDrive(*letter);
        // Without a catalogue id for the drive, no dialog is shown.
        if (id.empty()) return;
        CChangeLocalPassword dialog(env_, context, id, image, window());
        dialog.exec();
      });
}

void CTreeFileCtrl::DeleteVault() {
  const std::optional<DriveLetter> letter = SelectedLetter();
  if (!letter || !coreContext_ || Busy()) return;
  // The watch goes before the drive does; it comes back when the vault stays.
  StopWatch(*letter);
  auto outcome = std::make_shared<DeleteVaultOutcome>(DeleteVaultOutcome::Declined);
  const bool started = StartJob(DeleteVaultJob(coreContext_(), *letter, outcome.get()), [this, letter, outcome] {
    if (*outcome != DeleteVaultOutcome::Deleted) {
      RefreshDrive(*letter);
      return;
    }
    // List syncing is switched off while the node is deleted, so the selection change this causes
    // does not drive the list; the old setting is restored afterwards.
    const bool sync = std::exchange(syncListWithTree_, false);
    delete VaultNode(*letter);
    syncListWithTree_ = sync;
    // The list is emptied, and currentPath_ follows whatever item the tree selected after the
    // deletion.
    if (list_) list_->ShowFolder(QString());
    currentPath_ = currentItem() ? NodePath(currentItem()) : QString();
  });
  if (!started) RefreshDrive(*letter);
}

void CTreeFileCtrl::Open() {
  QTreeWidgetItem* node = currentItem();
  if (!node) return;
  if (NodeUnlocked(node)) {
    // An unlocked node opens its native folder; a locked one runs Unlock instead.
    opener_(ToQ(Native(NodePath(node))));
  } else {
    Unlock();
  }
}

// ---- Folders ----

bool CTreeFileCtrl::RenameFolder(QTreeWidgetItem* node, const QString& newName) {
  // Top-level nodes (no parent) and locked nodes cannot be renamed.
  if (!node || !node->parent() || !NodeUnlocked(node)) return false;
  if (newName.isEmpty() || newName == node->text(0) || newName.contains(QLatin1Char('\\')) ||
      newName.contains(QLatin1Char('/')) || newName == QLatin1String(".") || newName == QLatin1String("..")) {
    return false;
  }
  QString parent = NodePath(node->parent());
  // The backslash is added only when missing, so a root path such as "Q:\" is not doubled.
  if (!parent.endsWith(QLatin1Char('\\'))) parent += QLatin1Char('\\');
  const std::string from = Native(NodePath(node));
  const std::string to = Native(parent + newName);
  if (from.empty() || to.empty()) return false;
  auto result = std::make_shared<platform::FileOperationResult>();
  // The return value only says whether the job started. A failed rename is reported later, in a
  // message box.
  return fileJobs_->Start(
      [from, to, result](JobContext&) { *result = platform::FileOperation(platform::FOF_ALLOWUNDO).Rename(from, to); },
      [this, result] {
        if (!result->ok()) ShowMessageBox(window(), env_, Message::FromError(result->error));
      });
}

// ---- Drops ----

bool CTreeFileCtrl::DropFiles(const QStringList& nativePaths, const QPoint& at, bool rightButton, bool ctrlAtStart) {
  QTreeWidgetItem* target = itemAt(at);
  // When the drop point is not on an item, the current item is the target.
  if (!target) target = currentItem();
  if (!target || nativePaths.isEmpty()) return false;
  const QString destination = NodePath(target);
  const std::optional<DriveLetter> letter = LetterOf(destination);
  // Only unlocked vault drives accept drops; anything else shows the unlock message.
  if (!letter || !coreContext_ || !coreContext_().backend.IsVaultDrive(*letter) || !NodeUnlocked(target)) {
    ShowMessageBox(window(), env_, Message::FromString(kUnlockBeforeCopying, CaptionRole::Error, MessageIcon::Error));
    return false;
  }
  setCurrentItem(target);
  currentPath_ = destination;
  ShowInList(currentPath_);
  // A right-button drop parks the paths and asks through the drop menu; the menu's commands
  // consume pendingDrop_.
  if (rightButton) {
    pendingDrop_ = nativePaths;
    pendingDestination_ = destination;
    dropMenu_->popup(QCursor::pos());
    return true;
  }
  // A plain drop moves the files, unless Ctrl was held when the drag began, in which case it
  // copies.
  StartDropWorker(nativePaths, !ctrlAtStart, destination);
  return true;
}

void CTreeFileCtrl::StartDropWorker(const QStringList& paths, bool move, const QString& destination) {
  const std::string folder = Native(destination);
  if (paths.isEmpty() || folder.empty()) return;
  std::vector<std::string> sources;
  for (const QString& path : paths) sources.push_back(FromQ(path));
  auto result = std::make_shared<platform::FileOperationResult>();
  const bool started = fileJobs_->Start(
      [sources, folder, move, result](JobContext& job) {
        std::atomic<bool> cancelled{false};
        platform::FileOperation operation(platform::FOF_NOCONFIRMMKDIR);
        operation.SetCancelFlag(&cancelled);
        operation.SetProgress([&](const platform::FileOperationProgress& p) {
          // The operation polls `cancelled`, which is set from the progress callback, so a cancel
          // request takes effect at the next progress report.
          if (job.cancel.Cancelled()) cancelled = true;
          job.progress.Report({p.current, p.bytesDone, p.bytesTotal});
        });
        *result = move ? operation.Move(sources, folder) : operation.Copy(sources, folder);
      },
      [this, result] {
        dropProgress_->End();
        // A cancelled operation is not reported as an error.
        if (!result->ok() && result->error != platform::ERROR_CANCELLED) {
          ShowMessageBox(window(), env_, Message::FromError(result->error));
        }
      });
  // Progress begins only when the job started; the done callback ends it.
  if (started) dropProgress_->Begin(move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."));
}

}  // namespace quillet::ui
