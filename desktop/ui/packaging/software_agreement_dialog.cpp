/*
 * Shows the agreement text read-only and keeps "I Agree" disabled until CheckScrolledToEnd finds
 * the scroll bar at its maximum. That check runs on every change of the scroll value or range,
 * every 100 ms from a timer, and once after Load. Nothing in it disables the button again. Load
 * reads the whole file as UTF-8, reports a read failure in an error message box, and returns
 * whether the text was set.
 */
#include "desktop/ui/packaging/software_agreement_dialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet::ui {

QString AgreementFilePath() { return ToQ(platform::JoinPath(platform::ProgramDir(), "Agreement.txt")); }

CSoftwareAgreementDialog::CSoftwareAgreementDialog(const UiEnvironment& env, QWidget* parent)
    : CLanguageDialog(env, parent) {
  text_ = WithId(new QPlainTextEdit(this), kText);
  text_->setReadOnly(true);
  text_->setAccessibleName(QStringLiteral("Software update agreement"));
  text_->setMinimumSize(460, 260);
  agree_ = WithId(new QPushButton(QStringLiteral("I Agree"), this), kAgree);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  // The button stays disabled until CheckScrolledToEnd enables it.
  agree_->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(ButtonRow(agree_, cancel));
  connect(agree_, &QPushButton::clicked, this, &CSoftwareAgreementDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CSoftwareAgreementDialog::reject);
  connect(text_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CSoftwareAgreementDialog::CheckScrolledToEnd);
  connect(text_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CSoftwareAgreementDialog::CheckScrolledToEnd);
  // The poll covers a text that fits without scrolling. Its bar's maximum is 0, and no scroll
  // signal may come once the dialog shows, so the timer enables the button after the text becomes
  // visible.
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &CSoftwareAgreementDialog::CheckScrolledToEnd);
  poll_->start();
  Translate();
  setWindowTitle(QStringLiteral("Software update agreement"));
}

bool CSoftwareAgreementDialog::Load(const QString& path) {
  std::vector<uint8_t> bytes;
  const uint32_t error = platform::ReadWholeFile(FromQ(path), &bytes);
  if (error != platform::ERROR_SUCCESS) {
    // Not found, path not found and access denied choose the "missing" message; every other error
    // code chooses the "unreadable" one.
    const bool missing = error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND ||
                         error == platform::ERROR_ACCESS_DENIED;
    ShowMessageBox(this, env(), Message::FromString(missing ? kMsgAgreementMissing : kMsgAgreementUnreadable,
                                                    CaptionRole::Error, MessageIcon::Error));
    return false;
  }
  // QString::fromUtf8 replaces invalid byte sequences instead of failing, so any readable file
  // loads.
  text_->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  // Moving the cursor to the start puts the view at the top, so the scroll value begins at 0.
  text_->moveCursor(QTextCursor::Start);
  // Before the dialog is shown, the visibility test makes this call return early; the timer takes
  // over after the dialog appears.
  CheckScrolledToEnd();
  return true;
}

void CSoftwareAgreementDialog::CheckScrolledToEnd() {
  // Once agreed to, it stays enabled: scrolling back up to read again takes nothing away.
  // Only a text on screen has been seen, whatever its scroll bar says before it is laid out.
  if (agree_->isEnabled() || text_->toPlainText().isEmpty() || !text_->isVisible()) return;
  const QScrollBar* bar = text_->verticalScrollBar();
  // A text that fits has value 0 and maximum 0, which passes this test.
  if (bar->value() >= bar->maximum()) agree_->setEnabled(true);
}

bool CSoftwareAgreementDialog::AgreeEnabled() const { return agree_->isEnabled(); }

}  // namespace quillet::ui
