/*
 * Builds the modeless progress window: two lines of text and a bar stacked in a vertical layout,
 * in blue text on white. The format job drives it through the FormatProgressSink calls SetPosition
 * and SetFirstLine, which pass on to the bar and the first label. The owning window may also call
 * SetRange and SetPos directly.
 */
#include "desktop/ui/dialogs/format_progress_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

CFormatProgressDialog::CFormatProgressDialog(const UiEnvironment& env, QWidget* parent)
    : CLanguageDialog(env, parent) {
  setModal(false);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(colours);
  setAutoFillBackground(true);

  firstLine_ = WithId(new QLabel(QStringLiteral("Creating drive, please wait..."), this), kFirstLine);
  auto* secondLine = WithId(
      new QLabel(QStringLiteral("Depending on your processing speed, this may take several minutes"), this),
      kSecondLine);
  bar_ = WithId(new QProgressBar(this), kProgressBar);
  // The 0 to 100 scale is only the starting range. SetRange replaces it, and later positions are
  // read against whatever range is current then.
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(firstLine_);
  layout->addWidget(secondLine);
  layout->addWidget(bar_);
  Translate();
  bar_->setAccessibleName(QStringLiteral("Progress"));
}

void CFormatProgressDialog::SetRange(int lower, int upper) { bar_->setRange(lower, upper); }

// QProgressBar leaves its value unchanged when asked for one outside the range. For example, with
// the range 0 to 100, SetPos(150) keeps the old position.
void CFormatProgressDialog::SetPos(int position) { bar_->setValue(position); }

int CFormatProgressDialog::Pos() const { return bar_->value(); }

// The text comes from the environment's string table by id, not from the English text set in the
// constructor.
void CFormatProgressDialog::SetFirstLine(uint32_t stringId) { firstLine_->setText(env().Text(stringId)); }

void CFormatProgressDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The key is accepted and QDialog's handler is skipped. Without this, Escape would reject
      // and close the window, and Enter would press a default button.
      event->accept();
      return;
    default:
      CLanguageDialog::keyPressEvent(event);
  }
}

}  // namespace quillet::ui
