// The main frame's close procedure: nothing to lock closes at once; otherwise the user is asked,
// the catalogue's mounted vaults are locked on a worker, and a failed lock asks again.
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/frame/main_frame.h"

namespace quillet::ui {
namespace {

inline constexpr uint32_t kConfirmCloseAndLock = 2126;
inline constexpr const char* kLockErrorCloseAnyway =
    "There was an error locking some vaults.  Would you like to close anyway?";

}  // namespace

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  RequestClose();
}

void CMainFrame::RequestClose() {
  if (closing_ || closeInProgress_) return;
  closeInProgress_ = true;
  if (context_.confirmOnClose != nullptr && !*context_.confirmOnClose) {
    FinishClose();
    return;
  }
  // Which catalogue vaults are mounted: the catalogue file and the drives are read on a worker.
  auto mounted = std::make_shared<std::vector<DriveLetter>>();
  VaultBackend& backend = context_.backend;
  JobWork work = [&backend, catalogue = context_.catalogue, mounted](JobContext&) {
    for (const CatalogueEntry& entry : catalogue.LoadAll()) {
      const std::optional<DriveLetter> letter = entry.drive();
      if (letter && backend.IsVaultDrive(*letter) &&
          std::find(mounted->begin(), mounted->end(), *letter) == mounted->end()) {
        mounted->push_back(*letter);
      }
    }
  };
  QPointer<CMainFrame> self(this);
  if (!jobs_->Start(std::move(work), [self, mounted] {
        if (self) self->AskToLockMounted(*mounted);
      })) {
    closeInProgress_ = false;
  }
}

void CMainFrame::AskToLockMounted(const std::vector<DriveLetter>& mounted) {
  if (mounted.empty()) {
    FinishClose();
    return;
  }
  if (!AskYesNoBox(this, context_.env,
                   Message::FromString(kConfirmCloseAndLock, CaptionRole::Question, MessageIcon::Question))) {
    closeInProgress_ = false;
    return;
  }
  LockAndClose(mounted);
}

void CMainFrame::LockAndClose(const std::vector<DriveLetter>& mounted) {
  auto failed = std::make_shared<bool>(false);
  VaultBackend& backend = context_.backend;
  JobWork work = [&backend, mounted, failed](JobContext&) {
    for (const DriveLetter letter : mounted) {
      if (backend.Unmount(letter) != 0) *failed = true;
    }
  };
  QPointer<CMainFrame> self(this);
  const bool started = jobs_->Start(std::move(work), [self, failed] {
    if (!self) return;
    if (*failed && !AskYesNoBox(self, self->context_.env,
                                Message::FromText(kLockErrorCloseAnyway, CaptionRole::Question, MessageIcon::Question))) {
      // The vaults already locked stay locked; nothing is retried.
      self->closeInProgress_ = false;
      return;
    }
    self->FinishClose();
  });
  if (!started) closeInProgress_ = false;
}

void CMainFrame::FinishClose() {
  closing_ = true;
  RemoveTrayIcon();
  // Not from inside the close event that may have started the procedure: the window closes from
  // the event loop.
  QTimer::singleShot(0, this, [this] {
    close();
    closeInProgress_ = false;
    emit closed();
  });
}

}  // namespace quillet::ui
