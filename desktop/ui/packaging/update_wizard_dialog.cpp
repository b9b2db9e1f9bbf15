/*
 * Runs the software update wizard as a small state machine over one JobRunner. In Checking and
 * NoUpdate, a list-only SoftwareUpdateJob runs on first show and then every minute. Available
 * waits for "Update now!", Agreement runs the agreement dialog, Installing runs the install job
 * and shows its progress, and Done reports the result. The dialog itself is handed to the runner
 * for progress and prompts, and it filters messages so that mostly the install's prompts reach the
 * user. Exit during a job sets closing_ and cancels, and the dialog closes only when the job's
 * callback sees closing_.
 */
#include "desktop/ui/packaging/update_wizard_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/app/settings_store.h"
#include "desktop/app/update_settings.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/ui/packaging/software_agreement_dialog.h"
#include "desktop/update/update_texts.h"

namespace quillet::ui {
namespace {

// The check interval is 60,000 ms, one minute.
constexpr int kCheckIntervalMs = 60 * 1000;
constexpr char kCancelQuestion[] = "Are you sure you'd like to cancel your update?";

}  // namespace

UpdateActions ProgramUpdateActions(std::function<void()> closeMainWindow) {
  UpdateActions actions;
  actions.closeMainWindow = std::move(closeMainWindow);
  // Reboot is handed to systemctl as a detached process, and its result is not checked.
  actions.reboot = [] { QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("reboot")}); };
  actions.restart = [] {
    // The new copy would find this one's single-instance lock and give way to it: it starts once
    // this process has ended.
    const QString program = QCoreApplication::applicationFilePath();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The shell checks the old pid with kill -0 every 0.2 s and then execs the program. The
    // program path is passed as $0, so it is never spliced into the script text.
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0\"").arg(pid),
                             program});
  };
  return actions;
}

CUpdateWizardDialog::CUpdateWizardDialog(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                                         UpdateActions actions, QWidget* parent)
    : CLanguageDialog(env, parent),
      settings_(std::move(settings)),
      versions_(versions),
      actions_(std::move(actions)),
      prompts_(env, this),
      runner_(GuiThread(), *this, *this) {
  statusPicture_ = WithId(new QLabel(this), kStatusPicture);
  statusPicture_->setAccessibleName(QStringLiteral("Update status"));
  statusText_ = WithId(new QLabel(this), kStatusText);
  statusText_->setWordWrap(true);
  statusText_->setMinimumWidth(340);
  auto* currentLabel = WithId(new QLabel(QStringLiteral("Current version:"), this), 1062);
  currentVersion_ = WithId(new QLabel(ToQ(settings_.installedVersion), this), kCurrentVersion);
  availableLabel_ = WithId(new QLabel(QStringLiteral("Available version:"), this), 1064);
  availableVersion_ = WithId(new QLabel(this), kAvailableVersion);
  installing_ = WithId(new QLabel(this), kInstalling);
  percent_ = WithId(new QLabel(this), kPercent);
  bar_ = WithId(new QProgressBar(this), kProgressBar);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setAccessibleName(QStringLiteral("Update progress"));
  updateNow_ = WithId(new QPushButton(QStringLiteral("Update now!"), this), kUpdateNow);
  exit_ = WithId(new QPushButton(QStringLiteral("&Exit"), this), kExit);

  auto* status = new QHBoxLayout;
  status->addWidget(statusPicture_);
  status->addWidget(statusText_, 1);
  auto* versionsGrid = new QGridLayout;
  versionsGrid->addWidget(currentLabel, 0, 0);
  versionsGrid->addWidget(currentVersion_, 0, 1);
  versionsGrid->addWidget(availableLabel_, 1, 0);
  versionsGrid->addWidget(availableVersion_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(updateNow_);
  buttons->addWidget(exit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(status);
  layout->addLayout(versionsGrid);
  layout->addWidget(installing_);
  layout->addWidget(bar_);
  layout->addWidget(percent_);
  layout->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setInterval(kCheckIntervalMs);
  connect(timer_, &QTimer::timeout, this, &CUpdateWizardDialog::StartCheck);
  connect(updateNow_, &QPushButton::clicked, this, &CUpdateWizardDialog::OnUpdateNow);
  connect(exit_, &QPushButton::clicked, this, &CUpdateWizardDialog::reject);
  Translate();
  setWindowTitle(env.Title() + QStringLiteral(" - Software update"));

  // At first only the status and the current version show. The available rows and "Update now!"
  // appear when ShowAvailable runs.
  ShowProgressControls(false);
  availableLabel_->hide();
  availableVersion_->hide();
  updateNow_->hide();
  SetStatus(QStringLiteral("Checking for updates..."), false);
}

CUpdateWizardDialog::~CUpdateWizardDialog() = default;

void CUpdateWizardDialog::SetCheckInterval(int milliseconds) { timer_->setInterval(milliseconds); }

void CUpdateWizardDialog::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  // started_ means only the first show starts checking, so hiding and showing the dialog again
  // starts no second check.
  if (started_) return;
  started_ = true;
  StartCheck();
  timer_->start();
}

void CUpdateWizardDialog::StartCheck() {
  // A tick is dropped while a job runs, after Exit, and in every state other than Checking and
  // NoUpdate.
  if (runner_.Running() || closing_) return;
  if (state_ != State::Checking && state_ != State::NoUpdate) return;
  // install = false asks only for the list; nothing is downloaded or replaced.
  SoftwareUpdateRequest request{.settings = settings_, .install = false};
  // outcome_ is shared by the check and the install. The Running() guards let only one job at a
  // time write to it.
  runner_.Start(SoftwareUpdateJob(std::move(request), versions_, &outcome_), [this] { CheckDone(); });
}

void CUpdateWizardDialog::CheckDone() {
  // This completes the reject that reject() put off while the check was running.
  if (closing_) {
    CLanguageDialog::reject();
    return;
  }
  if (outcome_.result == SoftwareUpdateResult::Available) {
    ShowAvailable(outcome_.list);
  } else {
    // Nothing newer, or no answer: said in the status, asked again at the next tick.
    state_ = State::NoUpdate;
    QString text = env().Text(kMsgNoUpdatesAvailable);
    // The error is appended only for a failed check with error text, giving the no-updates text, a
    // newline, and then the error.
    if (outcome_.result == SoftwareUpdateResult::Failed && !outcome_.error.empty()) {
      text += QStringLiteral("\n") + ToQ(outcome_.error);
    }
    SetStatus(text, false);
    availableLabel_->hide();
    availableVersion_->hide();
    updateNow_->hide();
  }
  exit_->setEnabled(true);
  emit CheckFinished();
}

void CUpdateWizardDialog::ShowAvailable(const UpdateList& list) {
  // Stopping the timer keeps a later check from overwriting outcome_ and the status while the
  // offer stands.
  timer_->stop();
  state_ = State::Available;
  // update = true shows the down-arrow picture next to the available-updates text.
  SetStatus(ToQ(AvailableUpdatesText(list.entries.size())), true);
  availableVersion_->setText(ToQ(list.availableVersion));
  availableLabel_->show();
  availableVersion_->show();
  updateNow_->show();
  updateNow_->setEnabled(true);
  updateNow_->setFocus();
}

void CUpdateWizardDialog::OnUpdateNow() {
  if (state_ != State::Available || runner_.Running()) return;
  // The Agreement state makes a second click ignored while exec() below runs its own event loop.
  state_ = State::Agreement;
  CSoftwareAgreementDialog agreement(env(), this);
  // Whether the agreement failed to load or was cancelled, the state goes back to Available, so
  // "Update now!" works again.
  if (!agreement.Load(AgreementFilePath()) || agreement.exec() != QDialog::Accepted) {
    state_ = State::Available;
    return;
  }
  StartInstall();
}

void CUpdateWizardDialog::StartInstall() {
  if (runner_.Running()) return;
  // The state is set before the job starts, so Report and ShowMessage let the install's calls
  // through.
  state_ = State::Installing;
  timer_->stop();
  updateNow_->hide();
  ShowProgressControls(true);
  exit_->setEnabled(false);
  percents_.clear();
  bar_->setValue(0);
  installing_->clear();
  percent_->setText(ToQ(PercentCompleteText(0)));
  SoftwareUpdateRequest request{.settings = settings_, .install = true, .askAfterInstall = true};
  // If the runner refuses to start, the state goes back to Available and Exit is re-enabled. The
  // progress controls stay as they are.
  if (!runner_.Start(SoftwareUpdateJob(std::move(request), versions_, &outcome_), [this] { InstallDone(); })) {
    state_ = State::Available;
    exit_->setEnabled(true);
  }
}

void CUpdateWizardDialog::Report(const JobProgress& progress) {
  // Reports outside an install are dropped, and a total of 0 would divide by zero. Example: 3 done
  // of 8 gives 37.5, so the bar is set to 37 because int() truncates.
  if (state_ != State::Installing || progress.total == 0) return;
  const double percent = 100.0 * double(progress.done) / double(progress.total);
  installing_->setText(ToQ(progress.stage));
  percent_->setText(ToQ(PercentCompleteText(percent)));
  bar_->setValue(int(percent));
  percents_.push_back(int(percent));
}

void CUpdateWizardDialog::ShowMessage(const Message& message) {
  // The list check speaks through the status text; so does the install's own summary.
  if (state_ != State::Installing) return;
  // These two messages repeat what InstallDone and the status text already show, so they are
  // dropped instead of popping up.
  if (message.kind == Message::Kind::String && message.id == kMsgUpdatesInstalled) return;
  if (message.kind == Message::Kind::Literal && message.icon == MessageIcon::Information &&
      message.text == AvailableUpdatesText(outcome_.list.entries.size())) {
    return;
  }
  prompts_.ShowMessage(message);
}

void CUpdateWizardDialog::InstallDone() {
  ShowProgressControls(false);
  exit_->setEnabled(true);
  state_ = State::Done;
  switch (outcome_.result) {
    case SoftwareUpdateResult::Installed:
      // The bar is forced to 100 only for Installed; other endings leave it at the last reported
      // value.
      bar_->setValue(100);
      SetStatus(env().Text(kMsgUpdatesInstalled), false);
      break;
    case SoftwareUpdateResult::Cancelled:
      SetStatus(QStringLiteral("The update was cancelled"), false);
      break;
    case SoftwareUpdateResult::NoUpdates:
      SetStatus(env().Text(kMsgNoUpdatesAvailable), false);
      break;
    default:
      // Any other result shows outcome_.error, which may be empty.
      SetStatus(ToQ(outcome_.error), false);
      break;
  }
  // InstallFinished is emitted before the close check, so listeners hear of a cancelled install
  // too.
  emit InstallFinished();
  if (closing_) {
    CLanguageDialog::reject();
    return;
  }
  // Reboot and restart happen only after a completed install whose completion question the user
  // accepted.
  if (outcome_.result != SoftwareUpdateResult::Installed || !outcome_.questionAccepted) return;
  if (outcome_.question == CompletionQuestion::Reboot) {
    // Reboot is requested first and the main window closed after. For a restart the order is
    // reversed, because the restart script waits for this process to end.
    if (actions_.reboot) actions_.reboot();
    if (actions_.closeMainWindow) actions_.closeMainWindow();
  } else if (outcome_.question == CompletionQuestion::Restart) {
    if (actions_.closeMainWindow) actions_.closeMainWindow();
    if (actions_.restart) actions_.restart();
  }
}

void CUpdateWizardDialog::ShowProgressControls(bool installing) {
  installing_->setVisible(installing);
  percent_->setVisible(installing);
  bar_->setVisible(installing);
}

void CUpdateWizardDialog::SetStatus(const QString& text, bool update) {
  statusText_->setText(text);
  const QStyle::StandardPixmap picture = update ? QStyle::SP_ArrowDown : QStyle::SP_DialogApplyButton;
  statusPicture_->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
}

QString CUpdateWizardDialog::StatusText() const { return statusText_->text(); }
QString CUpdateWizardDialog::InstallingText() const { return installing_->text(); }
QString CUpdateWizardDialog::PercentText() const { return percent_->text(); }
int CUpdateWizardDialog::ProgressValue() const { return bar_->value(); }
bool CUpdateWizardDialog::Working() const { return runner_.Running(); }

void CUpdateWizardDialog::reject() {
  if (!runner_.Running()) {
    CLanguageDialog::reject();
    return;
  }
  // Only an install asks before cancelling; a running check is cancelled without a question. "No"
  // leaves the job running.
  if (state_ == State::Installing &&
      !AskYesNoBox(this, env(), Message::FromText(kCancelQuestion, CaptionRole::Question, MessageIcon::Question))) {
    return;
  }
  // The job stops at its next look at the cancel; the dialog goes when it has (an install puts
  // back what it replaced first).
  closing_ = true;
  runner_.Cancel();
  // Exit is disabled so the cancel cannot be asked for twice while the job winds down.
  exit_->setEnabled(false);
}

CUpdateWizardDialog* OpenUpdateWizard(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                                      UpdateActions actions, QWidget* parent) {
  auto* dialog = new CUpdateWizardDialog(env, std::move(settings), versions, std::move(actions), parent);
  // The dialog deletes itself after it finishes, so callers must not keep the returned pointer
  // beyond that.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  // With a parent, the dialog blocks only that window; without one, it blocks the whole
  // application.
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->show();
  return dialog;
}

void RunSoftwareUpdate(const UiEnvironment& env, CoreContext, std::function<void()> closeMainWindow,
                       QWidget* parent) {
  // The store is on the heap because the dialog outlives this function. It is deleted when the
  // dialog is destroyed.
  auto* versions = new SettingsVersionStore;
  CUpdateWizardDialog* dialog = OpenUpdateWizard(env, UpdateSettingsFromStore(SettingsStore()), *versions,
                                                 ProgramUpdateActions(std::move(closeMainWindow)), parent);
  // Destroyed after the dialog's job has returned.
  QObject::connect(dialog, &QObject::destroyed, [versions] { delete versions; });
}

namespace {

// The start-up check: the core's check as a job, every message of it kept quiet.
class QuietUpdateCheck final : public QObject, private ProgressSink, private UserPrompts {
 public:
  // The check is parented to `parent`, while parent_ is a QPointer: if that widget is gone, the
  // wizard opens with no parent and becomes application modal.
  QuietUpdateCheck(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions, UpdateActions actions,
                   QWidget* parent, std::function<void(CUpdateWizardDialog*)> opened)
      : QObject(parent),
        env_(env),
        settings_(std::move(settings)),
        versions_(versions),
        actions_(std::move(actions)),
        parent_(parent),
        opened_(std::move(opened)),
        runner_(GuiThread(), *this, *this) {}

  void Start() {
    const bool started = runner_.Start(
        SoftwareUpdateJob({.settings = settings_, .install = false}, versions_, &outcome_), [this] { Done(); });
    // When the runner refuses to start, Done runs at once with outcome_ as it stands, so the
    // caller's callback is still called.
    if (!started) Done();
  }

 private:
  void Done() {
    CUpdateWizardDialog* dialog = nullptr;
    if (outcome_.result == SoftwareUpdateResult::Available) {
      dialog = OpenUpdateWizard(env_, settings_, versions_, actions_, parent_);
    }
    // `opened` gets null when no update was found and no dialog was opened.
    if (opened_) opened_(dialog);
    // The object deletes itself once it has reported.
    deleteLater();
  }
  void Report(const JobProgress&) override {}
  void ShowMessage(const Message&) override {}
  // Every question is answered no or with nothing, so the check never waits for the user.
  bool AskYesNo(const Message&) override { return false; }
  std::optional<PasswordEntry> AskPassword(PasswordDialog) override { return std::nullopt; }
  std::optional<std::string> ChoosePath(PathDialog, const std::string&) override { return std::nullopt; }

  const UiEnvironment& env_;
  UpdateSettings settings_;
  VersionStore& versions_;
  UpdateActions actions_;
  QPointer<QWidget> parent_;
  std::function<void(CUpdateWizardDialog*)> opened_;
  SoftwareUpdateOutcome outcome_;
  JobRunner runner_;
};

}  // namespace

void CheckForUpdatesQuietly(const UiEnvironment& env, UpdateSettings settings, VersionStore& versions,
                            UpdateActions actions, QWidget* parent,
                            std::function<void(CUpdateWizardDialog*)> opened) {
  auto* check = new QuietUpdateCheck(env, std::move(settings), versions, std::move(actions), parent, std::move(opened));
  check->Start();
}

void CheckForUpdatesQuietly(const UiEnvironment& env, CoreContext, std::function<void()> closeMainWindow,
                            QWidget* parent) {
  const SettingsStore store;
  // A stored value of 0 turns the start-up check off.
  if (store.CheckForUpdates() == 0) return;
  // The store lives as long as the program: the dialog this may open keeps writing to it.
  static SettingsVersionStore versions;
  CheckForUpdatesQuietly(env, UpdateSettingsFromStore(store), versions, ProgramUpdateActions(std::move(closeMainWindow)),
                         parent);
}

}  // namespace quillet::ui
