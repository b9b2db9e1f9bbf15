// The modeless window that runs one of the core's packaging jobs (a package, an extraction, a
// mailing) on a worker: the job's stage in words, a bar and the amount done, and Cancel. The
// GUI thread stays free while the job works; the job's messages are the program's message boxes.
// The window closes itself when the job has ended, after `Finished`.
#pragma once

#include <functional>

#include "desktop/app/job.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillet::ui {

class CJobProgressDialog : public CLanguageDialog, private ProgressSink, private UserPrompts {
  Q_OBJECT
 public:
  static constexpr uint32_t kStage = 1201;
  static constexpr uint32_t kBar = 1202;
  static constexpr uint32_t kAmount = 1203;
  static constexpr uint32_t kCancel = 1204;

  // `messageParent` owns the job's message boxes (the window the command came from).
  CJobProgressDialog(const UiEnvironment& env, const QString& title, QWidget* messageParent);
  ~CJobProgressDialog() override;

  // Shows the window and starts `work`; `done` runs on the GUI thread once the job has returned,
  // then the window closes (and is deleted when it has WA_DeleteOnClose). False when the job
  // could not start.
  bool Start(JobWork work, std::function<void()> done = {});
  bool Running() const { return runner_.Running(); }
  // Cancel and closing the window: the job stops where its work allows; the window stays until
  // it has.
  void OnCancel();
  QString StageText() const;
  QString AmountText() const;
  int Percent() const;
  // Every message the job showed, in its words, for the command's own result.
  const std::vector<Message>& Messages() const { return messages_; }

 signals:
  void Finished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Report(const JobProgress& progress) override;
  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override { return prompts_.AskYesNo(question); }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override { return prompts_.AskPassword(dialog); }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return prompts_.ChoosePath(dialog, initial);
  }

  QtUserPrompts prompts_;
  std::vector<Message> messages_;
  QLabel* stage_;
  QProgressBar* bar_;
  QLabel* amount_;
  QPushButton* cancel_;
  bool finished_ = false;
  JobRunner runner_;
};

// "1.5 MB of 20.0 MB" for byte counts.
QString AmountOfBytes(uint64_t done, uint64_t total);

}  // namespace quillet::ui
