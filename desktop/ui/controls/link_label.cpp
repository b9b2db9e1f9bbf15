/*
 * Two clickable labels share activation by a left-button release, Space, Return or Enter, and both
 * open targets through OpenLinkTarget, which hands a local path or an address to the desktop.
 * CLinkStatic's Kind picks what activation does. NotifyParent emits Clicked and LinkMinimized only
 * opens the target. Link toggles a window, runs a dialog, opens the target, marking the link
 * visited or beeping and showing an error box, then calls the click callback. CLinkLabel either
 * emits Clicked or opens its target, always marks itself visited, and takes its colour from
 * visited, hover or normal in that order.
 */
#include "desktop/ui/controls/link_label.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/ui_environment.h"
#include "platform/file_info.h"

namespace quillet::ui {

namespace {

// Text id of the message that precedes the target when it cannot be opened.
constexpr uint32_t kUnableToOpen = 2152;

bool IsActivationKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

bool OpenLinkTarget(const QString& target) {
  if (target.isEmpty()) return false;
  QUrl url;
  // A leading slash marks a local path; anything else is treated as an address.
  if (target.startsWith(QLatin1Char('/'))) {
    // The desktop's opener starts whether or not the file is there; a missing file is a failure
    // the user should hear about.
    platform::FileInfo info;
    // A non-zero result from the file query counts as a missing file.
    if (platform::QueryFileInfo(FromQ(target), true, &info) != 0) return false;
    url = QUrl::fromLocalFile(target);
  } else {
    url = QUrl(target, QUrl::StrictMode);
    // A target that strict parsing rejects, or one with a scheme shorter than two letters, goes
    // through fromUserInput instead. A bare host name, for instance, has an empty scheme and takes
    // this path.
    if (!url.isValid() || url.scheme().size() < 2) url = QUrl::fromUserInput(target);
  }
  return url.isValid() && QDesktopServices::openUrl(url);
}

// ---- CLinkStatic ----

CLinkStatic::CLinkStatic(const UiEnvironment& env, QWidget* parent) : QLabel(parent), env_(env) {
  setFocusPolicy(Qt::TabFocus);
  UpdateLook();
}

void CLinkStatic::SetKind(Kind kind) {
  kind_ = kind;
  UpdateLook();
}

void CLinkStatic::SetTarget(const QString& target) {
  target_ = target;
  UpdateLook();
}

void CLinkStatic::SetColours(QColor normal, QColor visited, QColor background) {
  normal_ = normal;
  visited_colour_ = visited;
  background_ = background;
  UpdateLook();
}

void CLinkStatic::SetToggledWindow(QWidget* window) { toggled_ = window; }

void CLinkStatic::SetDialog(std::function<void()> runDialog) { dialog_ = std::move(runDialog); }

void CLinkStatic::SetClickMessage(std::function<void()> send) { message_ = std::move(send); }

void CLinkStatic::UpdateLook() {
  // Only a Link with no target gets the arrow cursor; the other kinds always look clickable.
  const bool link = kind_ != Link || !target_.isEmpty();
  setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  SetTextColour(this, CurrentColour());
  update();
}

void CLinkStatic::Activate() {
  switch (kind_) {
    case NotifyParent:
      emit Clicked();
      return;
    case LinkMinimized:
      // A window cannot be asked to open minimised here; the desktop opens it as it likes.
      OpenLinkTarget(target_);
      return;
    case Link:
      break;
  }
  // For kind Link the steps run in a fixed order: toggle, dialog, open, then the click message.
  // Each step runs only when it is set.
  if (toggled_ != nullptr) toggled_->setVisible(!toggled_->isVisible());
  if (dialog_) dialog_();
  if (!target_.isEmpty()) {
    if (OpenLinkTarget(target_)) {
      // Visited is set only after a successful open, which switches the text to the visited
      // colour.
      visited_ = true;
      UpdateLook();
    } else {
      QApplication::beep();
      const std::string text = FromQ(env_.Text(kUnableToOpen) + target_ + QLatin1Char('.'));
      ShowMessageBox(this, env_, Message::FromText(text, CaptionRole::Information, MessageIcon::Information));
    }
  }
  if (message_) message_();
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the label activates it, so a press dragged off the label does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Activate();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void CLinkStatic::keyPressEvent(QKeyEvent* event) {
  if (IsActivationKey(event)) {
    Activate();
    return;
  }
  QLabel::keyPressEvent(event);
}

void CLinkStatic::paintEvent(QPaintEvent* event) {
  // An invalid background, which is the default, leaves painting to QLabel alone.
  if (background_.isValid()) {
    QPainter p(this);
    p.fillRect(rect(), background_);
  }
  QLabel::paintEvent(event);
}

// ---- CLinkLabel ----

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAutoFillBackground(false);
  UpdateLook();
}

void CLinkLabel::SetTarget(const QString& target) {
  target_ = target;
  setToolTip(target);
  setAccessibleDescription(target);
}

void CLinkLabel::SetNotifyParent(bool notify) { notifyParent_ = notify; }

QColor CLinkLabel::CurrentColour() const {
  // Visited is tested first, so a visited link keeps its visited colour even under the pointer.
  if (visited_) return QColor::fromRgb(kVisited);
  if (hover_) return QColor::fromRgb(kHover);
  return QColor::fromRgb(kNormal);
}

void CLinkLabel::UpdateLook() {
  SetTextColour(this, CurrentColour());
  update();
}

void CLinkLabel::Activate() {
  if (notifyParent_) emit Clicked();
  else OpenLinkTarget(target_);
  // Marked visited whether or not the open succeeded, and also when it only notifies.
  visited_ = true;
  UpdateLook();
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
  hover_ = true;
  UpdateLook();
  QLabel::enterEvent(event);
}

void CLinkLabel::leaveEvent(QEvent* event) {
  hover_ = false;
  UpdateLook();
  QLabel::leaveEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Activate();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void CLinkLabel::keyPressEvent(QKeyEvent* event) {
  if (IsActivationKey(event)) {
    Activate();
    return;
  }
  QLabel::keyPressEvent(event);
}

}  // namespace quillet::ui
