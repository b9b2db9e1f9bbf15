// CUpdateWizardDialog, "Software update": asks the update server for its list when it opens (and
// every 60 seconds while there is nothing), shows what is available, and after the agreement
// installs it with progress. The work is the core's SoftwareUpdateJob on a worker: the check, then
// the download and install with backups put back on failure or cancel. Its failure texts are
// shown as the core words them; after an install the reboot or restart question is asked, and
// the answer carried out through UpdateActions.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "desktop/app/core_context.h"
#include "desktop/app/software_update.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quillet::ui {

inline constexpr uint32_t kMsgNoUpdatesAvailable = 2102;
inline constexpr uint32_t kMsgUpdatesInstalled = 2103;

// What the dialog does after a Yes to the question after installing. The program's own: the
// computer restarts with `systemctl reboot`; the program starts again once this process has
// ended. Tests put their own in, so that nothing restarts.
struct UpdateActions {
  std::function<void()> closeMainWindow;
  std::function<void()> reboot;
  std::function<void()> restart;
};
UpdateActions ProgramUpdateActions(std::function<void()> closeMainWindow);

class CUpdateWizardDialog : public CLanguageDialog, private ProgressSink, private UserPrompts {
  Q_OBJECT
 public:
  static constexpr uint32_t kUpdateNow = 1056;
  static constexpr uint32_t kExit = 1123;
  static constexpr uint32_t kStatusText = 1060;
  static constexpr uint32_t kStatusPicture = 1061;
  static constexpr uint32_t kProgressBar = 1057;
  static constexpr uint32_t kInstalling = 1058;
  static constexpr uint32_t kPercent = 1059;
  static constexpr uint32_t kCurrentVersion = 1063;
  static constexpr uint32_t kAvailableVersion = 1065;

  enum class State { Checking, NoUpdate, Available, Agreement, Installing, Done };

  // `versions` records the new version; it must outlive the dialog.
  CUpdateWizardDialog(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                      UpdateActions actions, QWidget* parent = nullptr);
  ~CUpdateWizardDialog() override;

  // Starts the list check unless a job runs; the dialog does this when it opens and on each tick
  // of its 60-second timer while there is no update.
  void StartCheck();
  // "Update now!": the agreement dialog, then the install.
  void OnUpdateNow();
  // The install, once the agreement was accepted.
  void StartInstall();

  State state() const { return state_; }
  QString StatusText() const;
  QString InstallingText() const;
  QString PercentText() const;
  int ProgressValue() const;
  bool Working() const;
  const SoftwareUpdateOutcome& Outcome() const { return outcome_; }
  // Every progress percentage shown while installing, for tests and screenshots.
  const std::vector<int>& PercentsShown() const { return percents_; }
  void SetCheckInterval(int milliseconds);
  // The state "update available" for `list`, as a check that found it leaves the dialog.
  void ShowAvailable(const UpdateList& list);

  void reject() override;

 signals:
  void CheckFinished();
  void InstallFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Report(const JobProgress& progress) override;
  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override { return prompts_.AskYesNo(question); }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override { return prompts_.AskPassword(dialog); }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return prompts_.ChoosePath(dialog, initial);
  }
  void CheckDone();
  void InstallDone();
  void ShowProgressControls(bool installing);
  void SetStatus(const QString& text, bool update);

  UpdateSettings settings_;
  VersionStore& versions_;
  UpdateActions actions_;
  QtUserPrompts prompts_;
  SoftwareUpdateOutcome outcome_;
  State state_ = State::Checking;
  bool started_ = false;
  bool closing_ = false;
  std::vector<int> percents_;
  QLabel* statusPicture_;
  QLabel* statusText_;
  QLabel* currentVersion_;
  QLabel* availableLabel_;
  QLabel* availableVersion_;
  QLabel* installing_;
  QLabel* percent_;
  QProgressBar* bar_;
  QPushButton* updateNow_;
  QPushButton* exit_;
  QTimer* timer_;
  JobRunner runner_;
};

// Check for update... (the Help menu's 32813) and Software updates (the file list's 32876): the
// update dialog, window-modal over `parent` and deleted when it closes. The settings are the
// machine's (server, port, installation folder, installed version).
void RunSoftwareUpdate(const UiEnvironment& env, CoreContext context, std::function<void()> closeMainWindow,
                       QWidget* parent);
// The same with everything given, for tests; the dialog, already shown.
CUpdateWizardDialog* OpenUpdateWizard(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                                      UpdateActions actions, QWidget* parent);

// The start-up check when "CheckForUpdates" is on: asks the server on a worker and opens the
// update dialog only when there is an update. A server that cannot be reached, refuses, or has
// nothing newer says nothing. Returns at once.
void CheckForUpdatesQuietly(const UiEnvironment& env, CoreContext context, std::function<void()> closeMainWindow,
                            QWidget* parent);
// The check itself with everything given; `opened` (may be empty) gets the dialog when one opens,
// and `finished` runs when the check has ended either way.
void CheckForUpdatesQuietly(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                            UpdateActions actions, QWidget* parent,
                            std::function<void(CUpdateWizardDialog*)> opened = {});

}  // namespace quillet::ui
