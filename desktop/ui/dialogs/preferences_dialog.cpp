/*
 * Assembles the Preferences window. The selector on the left decides which of the three stacked
 * pages is visible, and the buttons below run OnOk or reject. The pages are loaded once in the
 * constructor. OnOk checks the email page, writes every page, then hands the driver call to
 * runner_; its completion callback turns the buttons back on and accepts. While runner_ is
 * running, Cancel and the window's close are refused, so the dialog cannot go away under the job.
 */
#include "desktop/ui/dialogs/preferences_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/app/setting_values.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

CPrefSelector::CPrefSelector(const UiEnvironment& env, QWidget* parent) : QListWidget(parent) {
  SetCtrlId(this, kId);
  setViewMode(QListView::IconMode);
  setFlow(QListView::TopToBottom);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(32, 32));
  setSpacing(6);
  setFrameShape(QFrame::StyledPanel);
  // i indexes both kImages and kTitles, so the two lists must stay the same length.
  for (size_t i = 0; i < std::size(kTitles); ++i) {
    auto* item = new QListWidgetItem(QIcon(UiEnvironment::Bitmap(kImages[i])), env.Text(kTitles[i]), this);
    item->setTextAlignment(Qt::AlignHCenter);
  }
  setAccessibleName(QStringLiteral("Pages"));
  // Three items never scroll, but the view has its bars all the same.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setAccessibleName(QStringLiteral("Pages, horizontal scroll bar"));
  verticalScrollBar()->setAccessibleName(QStringLiteral("Pages, vertical scroll bar"));
}

CPreferencesDialog::CPreferencesDialog(const UiEnvironment& env, const SettingsStore& store,
                                       const CoreContext& context, std::function<void(bool show)> showTray,
                                       QWidget* parent)
    : CLanguageDialog(env, parent),
      store_(store),
      context_(context),
      showTray_(std::move(showTray)),
      prompts_(env, this),
      runner_(GuiThread(), prompts_, progress_) {
  selector_ = new CPrefSelector(env, this);
  selector_->setFixedWidth(110);
  general_ = new CPrefGeneral(env, this);
  security_ = new CPrefSecurity(env, context_, this);
  email_ = new CPrefEMail(env, this);
  ok_ = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);

  auto* pages = new QVBoxLayout;
  for (QWidget* page : {static_cast<QWidget*>(general_), static_cast<QWidget*>(security_),
                        static_cast<QWidget*>(email_)}) {
    // Hidden pages take no room in the layout. The common minimum keeps the page area from
    // shrinking when the user switches pages.
    page->setMinimumSize(400, 265);
    pages->addWidget(page);
  }
  auto* body = new QHBoxLayout;
  body->addWidget(selector_);
  body->addLayout(pages, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(ButtonRow(ok_, cancel_));

  connect(selector_, &QListWidget::currentRowChanged, this, &CPreferencesDialog::SelectPage);
  connect(ok_, &QPushButton::clicked, this, &CPreferencesDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &CPreferencesDialog::reject);

  general_->Load(store_);
  security_->Load(store_);
  email_->Load(store_);
  selector_->setCurrentRow(General);
  // setCurrentRow emits currentRowChanged only when the row changes. The direct call hides the
  // other pages even if row 0 was already current.
  SelectPage(General);
  Translate();
  setWindowTitle(env.DialogCaption(kCaption));
}

CPreferencesDialog::~CPreferencesDialog() = default;

void CPreferencesDialog::SelectPage(int page) {
  // Rows outside the three pages, such as the -1 sent when the selection clears, change nothing.
  if (page < General || page > Email) return;
  general_->setVisible(page == General);
  security_->setVisible(page == Security);
  email_->setVisible(page == Email);
  // When the selector itself calls, the row already matches and nothing is sent again. A direct
  // call, such as OnOk's switch to Email, moves the selector, whose signal returns here and stops
  // at this check.
  if (selector_->currentRow() != page) selector_->setCurrentRow(page);
}

int CPreferencesDialog::CurrentPage() const {
  // isVisibleTo tests visibility relative to the dialog, so the answer holds even while the dialog
  // is hidden.
  if (security_->isVisibleTo(this)) return Security;
  if (email_->isVisibleTo(this)) return Email;
  return General;
}

bool CPreferencesDialog::OnOk() {
  // OnOk is public, so a second call while the job runs is refused here as well as by the disabled
  // buttons.
  if (runner_.Running()) return false;
  if (const auto refusal = email_->CheckFields()) {
    // A refused port switches to the Email page, then selects the port text so the next keystroke
    // replaces it.
    SelectPage(Email);
    ShowMessageBox(this, env(), Message::FromText(*refusal, CaptionRole::Warning, MessageIcon::Warning));
    email_->PortEdit()->setFocus();
    email_->PortEdit()->selectAll();
    return false;
  }
  // The settings are written before the job starts, and the job reads them from the store.
  WriteSettings();
  // The driver keeps the time-out; the call may wait on it, so it runs as a job and the dialog
  // closes when it has returned. Its status is not examined: the program sends the value again
  // when it starts.
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  const bool started = runner_.Start(
      [&store = store_, &backend = context_.backend](JobContext&) { SendAutoLockTimeout(store, backend); },
      [this] {
        ok_->setEnabled(true);
        cancel_->setEnabled(true);
        accept();
      });
  // The tray follows the value just written, without waiting for the driver's answer.
  if (showTray_) showTray_(store_.ShowInTray() != 0);
  // If the runner does not take the job, the buttons come back and the dialog closes at once,
  // without sending the time-out.
  if (!started) {
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    accept();
  }
  return true;
}

void CPreferencesDialog::WriteSettings() const {
  general_->Store(store_);
  security_->Store(store_);
  email_->Store(store_);
}

void CPreferencesDialog::reject() {
  // Cancel and Escape both arrive here; they do nothing while the job runs.
  if (runner_.Running()) return;
  CLanguageDialog::reject();
}

void CPreferencesDialog::closeEvent(QCloseEvent* event) {
  if (runner_.Running()) {
    // Ignoring the close event keeps the window open when the title-bar close is pressed during
    // the job.
    event->ignore();
    return;
  }
  CLanguageDialog::closeEvent(event);
}

}  // namespace quillet::ui
