/*
 * Translates file-system change notifications from native paths into drive-root paths, updates the
 * vault tree with them, and passes each one on to the list control's change handler when that
 * handler's Filter accepts it. Notifications whose path has no drive-root form are dropped, and so
 * are those that arrive after the tree pointer is cleared. TreePrompts hands every prompt to the
 * Qt prompts except yes/no questions, which it shows itself so that the delete confirmations
 * default to No. DropProgress wraps a modeless progress dialog. Begin shows it, Report sets its
 * bar as a percentage and End hides it, and Cancel is forwarded to a callback.
 */
#include "desktop/ui/browser/tree_support.h"

#include <QProgressBar>
#include <QProgressDialog>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/vaults/vault_lifecycle.h"
#include "platform/drive_paths.h"

namespace quillet::ui {
namespace {

// Empty when the platform cannot map the native path to a drive-root path. Callers then drop the
// notification, or treat a rename as one-sided.
std::optional<QString> DrivePath(const std::string& native) {
  const std::optional<std::string> path = platform::DriveRootPath(native);
  if (!path) return std::nullopt;
  return ToQ(*path);
}

}  // namespace

// Reaches the list's handler through the tree, so it yields null once the tree is detached or has
// no list. Every forward below tests for that.
CChangeHandler* TreeChanges::List() const {
  return tree_ && tree_->list_ ? &tree_->list_->FolderChanges() : nullptr;
}

void TreeChanges::OnFileAdded(const std::string& native) {
  const auto path = DrivePath(native);
  if (!path || !tree_) return;
  // The tree is updated unconditionally. Only the list's copy of the notification is subject to
  // its handler's Filter.
  tree_->OnAdded(*path);
  if (CChangeHandler* list = List(); list && list->Filter(ChangeKind::Added, FromQ(*path), {})) {
    list->OnFileAdded(FromQ(*path));
  }
}

void TreeChanges::OnFileRemoved(const std::string& native) {
  const auto path = DrivePath(native);
  if (!path || !tree_) return;
  tree_->OnRemoved(*path);
  if (CChangeHandler* list = List(); list && list->Filter(ChangeKind::Removed, FromQ(*path), {})) {
    list->OnFileRemoved(FromQ(*path));
  }
}

void TreeChanges::OnFileNameChanged(const std::string& oldNative, const std::string& newNative) {
  const auto oldPath = DrivePath(oldNative);
  const auto newPath = DrivePath(newNative);
  if (!tree_) return;
  // A rename with only one side under a drive root becomes a removal or an addition. For example,
  // if the new name has no drive-root path, the tree gets OnRemoved of the old path.
  if (oldPath && newPath) {
    tree_->OnNameChanged(*oldPath, *newPath);
  } else if (oldPath) {
    tree_->OnRemoved(*oldPath);
  } else if (newPath) {
    tree_->OnAdded(*newPath);
  }
  CChangeHandler* list = List();
  if (!list) return;
  if (oldPath && newPath) {
    if (list->Filter(ChangeKind::NameChanged, FromQ(*oldPath), FromQ(*newPath))) {
      list->OnFileNameChanged(FromQ(*oldPath), FromQ(*newPath));
    }
  } else if (oldPath) {
    // One-sided renames reach the list as a plain removal or addition without passing through
    // Filter, unlike the paired case above.
    list->OnFileRemoved(FromQ(*oldPath));
  } else if (newPath) {
    list->OnFileAdded(FromQ(*newPath));
  }
}

void TreeChanges::OnFileModified(const std::string& native) {
  const auto path = DrivePath(native);
  if (!path || !tree_) return;
  if (CChangeHandler* list = List(); list && list->Filter(ChangeKind::Modified, FromQ(*path), {})) {
    list->OnFileModified(FromQ(*path));
  }
}

void TreeChanges::OnReadError(uint32_t error, const std::string& directory) {
  const auto path = DrivePath(directory);
  if (!path || !tree_) return;
  tree_->OnReadError(error, *path);
  // Read errors reach the list without a Filter test.
  if (CChangeHandler* list = List()) list->OnReadError(error, FromQ(*path));
}

// Watch start and stop touch only the list, never the tree. List() already yields null once tree_
// is cleared.
void TreeChanges::OnWatchStarted(uint32_t error, const std::string& directory) {
  const auto path = DrivePath(directory);
  if (CChangeHandler* list = List(); list && path) list->OnWatchStarted(error, FromQ(*path));
}

void TreeChanges::OnWatchStopped(const std::string& directory) {
  const auto path = DrivePath(directory);
  if (CChangeHandler* list = List(); list && path) list->OnWatchStopped(FromQ(*path));
}

TreePrompts::TreePrompts(const UiEnvironment& env, QWidget* parent) : env_(env), parent_(parent), base_(env, parent) {}

bool TreePrompts::AskYesNo(const Message& question) {
  // Only string messages carrying one of the two delete ids get No as the default. Every other
  // question is asked with defaultNo false.
  const bool deleting = question.kind == Message::Kind::String &&
                        (question.id == kConfirmDeleteVault || question.id == kConfirmDeleteAllData);
  return AskYesNoBox(parent_, env_, question, /*defaultNo=*/deleting);
}

DropProgress::DropProgress(QWidget* parent, std::function<void()> cancel) {
  window_ = new QProgressDialog(parent);
  window_->setObjectName(QStringLiteral("DropProgress"));
  window_->setAccessibleName(QStringLiteral("Copying files"));
  // With auto close and auto reset off, reaching 100 neither hides nor rewinds the dialog; only
  // End hides it.
  window_->setAutoClose(false);
  window_->setAutoReset(false);
  // A zero minimum duration lets Begin's show() display the dialog at once.
  window_->setMinimumDuration(0);
  window_->setRange(0, 100);
  for (QProgressBar* bar : window_->findChildren<QProgressBar*>()) bar->setAccessibleName(QStringLiteral("Progress"));
  // Resetting and hiding keep the freshly built dialog out of sight until Begin shows it.
  window_->reset();
  window_->hide();
  // The cancel callback is moved into the lambda, so it lives as long as the connection on the
  // dialog.
  QObject::connect(window_, &QProgressDialog::canceled, window_, [cancel = std::move(cancel)] { cancel(); });
}

// window_ is a QPointer, so if the parent has already destroyed the dialog this deletes null,
// which does nothing.
DropProgress::~DropProgress() { delete window_.data(); }

void DropProgress::Begin(const QString& title) {
  if (!window_) return;
  window_->setWindowTitle(title);
  window_->setLabelText(title);
  window_->setValue(0);
  window_->show();
}

void DropProgress::End() {
  if (window_) window_->hide();
}

void DropProgress::Report(const JobProgress& progress) {
  if (!window_) return;
  window_->setLabelText(ToQ(progress.stage));
  // A total of zero leaves the bar where it was and avoids dividing by zero. For example, done 3
  // of total 8 sets 37 after truncation to int.
  if (progress.total > 0) window_->setValue(int(progress.done * 100 / progress.total));
}

}  // namespace quillet::ui
