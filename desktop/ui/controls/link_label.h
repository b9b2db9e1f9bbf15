// Static texts that act as links. CLinkStatic (the new-vault wizard's pages) opens a target,
// notifies its parent or toggles a window; CLinkLabel (the About box) is an underlined link in
// blue, red under the pointer and dark blue once visited.
#pragma once

#include <QColor>
#include <QLabel>
#include <cstdint>
#include <functional>

namespace quillet::ui {

class UiEnvironment;

class CLinkStatic : public QLabel {
  Q_OBJECT
 public:
  enum Kind { Link = 0, LinkMinimized = 1, NotifyParent = 2 };
  CLinkStatic(const UiEnvironment& env, QWidget* parent = nullptr);

  void SetKind(Kind kind);
  void SetTarget(const QString& target);
  void SetColours(QColor normal, QColor visited, QColor background);
  // Kind Link: the widget whose visibility a click toggles, and a dialog to run.
  void SetToggledWindow(QWidget* window);
  void SetDialog(std::function<void()> runDialog);
  // Kind Link: what a click does last, as the message sent to a configured window.
  void SetClickMessage(std::function<void()> send);
  bool visited() const { return visited_; }
  // The colour the text is drawn in now: visited once opened, else normal.
  QColor CurrentColour() const { return visited_ ? visited_colour_ : normal_; }
  // Does what a click does.
  void Activate();

 signals:
  // Kind NotifyParent: the click (notification 0x469).
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateLook();

  const UiEnvironment& env_;
  Kind kind_ = Link;
  QString target_;
  bool visited_ = false;
  QColor normal_{0, 0, 255};
  QColor visited_colour_{5, 34, 143};
  QColor background_;
  QWidget* toggled_ = nullptr;
  std::function<void()> dialog_;
  std::function<void()> message_;
};

class CLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLinkLabel(QWidget* parent = nullptr);
  void SetTarget(const QString& target);
  void SetNotifyParent(bool notify);
  bool visited() const { return visited_; }
  // The colour the text is drawn in now: visited wins over hover, hover over normal.
  QColor CurrentColour() const;
  // Does what a click does.
  void Activate();

  static constexpr QRgb kNormal = 0xFF0000FF;   // RGB(0,0,255)
  static constexpr QRgb kHover = 0xFFFF0000;    // RGB(255,0,0)
  static constexpr QRgb kVisited = 0xFF05228F;  // RGB(5,34,143)

 signals:
  // With notify-parent set, the click goes here (message 1125 with the control id) instead of
  // opening the target.
  void Clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateLook();

  QString target_;
  bool notifyParent_ = false;
  bool visited_ = false;
  bool hover_ = false;
};

// Opens a path or address with the desktop's handler; false when it cannot be opened (a local
// path that does not exist, or no handler could be started).
bool OpenLinkTarget(const QString& target);

}  // namespace quillet::ui
