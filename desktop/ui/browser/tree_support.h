// What the vault tree keeps beside its nodes: its own change handler (the letters' forwarders
// deliver to it), the answers to its jobs' questions, and the progress window of a drop.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "desktop/app/job.h"
#include "desktop/app/user_prompts.h"
#include "desktop/browser/change_handler.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

#include <QProgressDialog>

namespace quillet::ui {

class CTreeFileCtrl;
class UiEnvironment;

// The tree as a change handler. Handlers are reference counted and may outlive the window by a
// delivery, so the tree is reached through a pointer it clears when it goes. Native paths become
// drive-root paths here; each notification updates the tree, then reaches the list's handler.
class TreeChanges final : public CChangeHandler {
 public:
  explicit TreeChanges(CTreeFileCtrl* tree) : tree_(tree) {}
  void Detach() { tree_ = nullptr; }

  void OnFileAdded(const std::string& path) override;
  void OnFileRemoved(const std::string& path) override;
  void OnFileNameChanged(const std::string& oldPath, const std::string& newPath) override;
  void OnFileModified(const std::string& path) override;
  void OnReadError(uint32_t error, const std::string& directory) override;
  void OnWatchStarted(uint32_t error, const std::string& directory) override;
  void OnWatchStopped(const std::string& directory) override;

 private:
  CChangeHandler* List() const;
  CTreeFileCtrl* tree_;
};

// The program's boxes for the tree's jobs. Delete vault's two questions have No as the default
// button, so that a hurried Enter keeps the vault.
class TreePrompts final : public UserPrompts {
 public:
  TreePrompts(const UiEnvironment& env, QWidget* parent);
  void ShowMessage(const Message& message) override { base_.ShowMessage(message); }
  bool AskYesNo(const Message& question) override;
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override { return base_.AskPassword(dialog); }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return base_.ChoosePath(dialog, initial);
  }

 private:
  const UiEnvironment& env_;
  QPointer<QWidget> parent_;
  QtUserPrompts base_;
};

// The progress of a drop's copy or move: a modeless window with a bar and Cancel.
class DropProgress final : public ProgressSink {
 public:
  DropProgress(QWidget* parent, std::function<void()> cancel);
  ~DropProgress() override;
  void Begin(const QString& title);
  void End();
  void Report(const JobProgress& progress) override;
  QProgressDialog* window() const { return window_; }

 private:
  QPointer<QProgressDialog> window_;
};

}  // namespace quillet::ui
