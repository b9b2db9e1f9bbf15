/*
 * Runs a packaging job through a JobRunner bound to the GUI thread. The runner gets this dialog,
 * which privately implements ProgressSink and UserPrompts. Report fills the stage label, bar and
 * amount; ShowMessage records each message and passes it on, as it does questions, to
 * QtUserPrompts parented on messageParent. Cancel, Escape and closing the window all lead to
 * OnCancel. The window keeps refusing to close while the runner is Running; the completion
 * callback sets finished_, runs done, emits Finished and closes it.
 */
#include "desktop/ui/packaging/job_progress_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {
namespace {

// Example: 1536 gives "1.5 KB", 20971520 gives "20.0 MB"; gigabytes get two decimals.
QString Bytes(uint64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
  if (bytes < 1024ull * 1024 * 1024) return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
  return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 2);
}

}  // namespace

QString AmountOfBytes(uint64_t done, uint64_t total) {
  return QStringLiteral("%1 of %2").arg(Bytes(done), Bytes(total));
}

CJobProgressDialog::CJobProgressDialog(const UiEnvironment& env, const QString& title, QWidget* messageParent)
    : CLanguageDialog(env, messageParent),
      prompts_(env, messageParent),
      runner_(GuiThread(), *this, *this) {
  stage_ = WithId(new QLabel(this), kStage);
  stage_->setWordWrap(true);
  stage_->setMinimumWidth(360);
  bar_ = WithId(new QProgressBar(this), kBar);
  // A 0..0 range shows Qt's busy bar, and Percent() then answers -1.
  bar_->setRange(0, 0);  // busy until the first amount is known
  bar_->setAccessibleName(QStringLiteral("Progress"));
  amount_ = WithId(new QLabel(this), kAmount);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stage_);
  layout->addWidget(bar_);
  layout->addWidget(amount_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(cancel_);
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &CJobProgressDialog::OnCancel);
  Translate();
  setWindowTitle(title);
  // A window of its own beside the program's, which stays usable meanwhile.
  setWindowFlag(Qt::Window);
  setModal(false);
}

CJobProgressDialog::~CJobProgressDialog() = default;

bool CJobProgressDialog::Start(JobWork work, std::function<void()> done) {
  show();
  // The completion lambda runs done before Finished is emitted and before close(), so done still
  // sees a live window.
  return runner_.Start(std::move(work), [this, done = std::move(done)] {
    finished_ = true;
    if (done) done();
    emit Finished();
    // close() goes through closeEvent, which lets the window go only when the runner no longer
    // reports Running.
    close();
  });
}

void CJobProgressDialog::OnCancel() {
  // With no job running, this does nothing. Otherwise it disables Cancel, which is also the signal
  // Report uses to stop overwriting the stage.
  if (!runner_.Running()) return;
  runner_.Cancel();
  cancel_->setEnabled(false);
  stage_->setText(stage_->text() + QStringLiteral("\nStopping..."));
}

QString CJobProgressDialog::StageText() const { return stage_->text(); }
QString CJobProgressDialog::AmountText() const { return amount_->text(); }
int CJobProgressDialog::Percent() const { return bar_->maximum() == 0 ? -1 : bar_->value(); }

void CJobProgressDialog::Report(const JobProgress& progress) {
  // Once stopping, later reports are dropped so the "Stopping..." line stays visible.
  if (!cancel_->isEnabled()) return;  // stopping: keep saying so
  stage_->setText(ToQ(progress.stage));
  if (progress.total == 0) {
    bar_->setRange(0, 0);
    amount_->clear();
    return;
  }
  bar_->setRange(0, 100);
  // Integer percent: 3 of 8 bytes gives 3*100/8 = 37. The product is computed in 64 bits.
  bar_->setValue(int(progress.done * 100 / progress.total));
  amount_->setText(AmountOfBytes(progress.done, progress.total));
}

void CJobProgressDialog::ShowMessage(const Message& message) {
  messages_.push_back(message);
  prompts_.ShowMessage(message);
}

void CJobProgressDialog::closeEvent(QCloseEvent* event) {
  // Closing during a job becomes a cancel and is refused; the completion callback closes the
  // window later.
  if (runner_.Running()) {
    OnCancel();
    event->ignore();
    return;
  }
  CLanguageDialog::closeEvent(event);
}

void CJobProgressDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  // Return and Enter are swallowed so that QDialog's default-button handling cannot close the
  // window mid-job; Escape is routed to OnCancel instead of reject.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  CLanguageDialog::keyPressEvent(event);
}

}  // namespace quillet::ui
