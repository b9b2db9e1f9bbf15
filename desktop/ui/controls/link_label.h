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
  bool visited() const;

 signals:
  // Kind NotifyParent: the click (notification 0x469).
  void Clicked();
};

class CLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLinkLabel(QWidget* parent = nullptr);
  void SetTarget(const QString& target);
  void SetNotifyParent(bool notify);
  bool visited() const;
  // The colour the text is drawn in now: visited wins over hover, hover over normal.
  QColor CurrentColour() const;

 signals:
  // With notify-parent set, the click goes here (message 1125 with the control id) instead of
  // opening the target.
  void Clicked();
};

}  // namespace quillet::ui
