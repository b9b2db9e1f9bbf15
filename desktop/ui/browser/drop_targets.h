// The drop targets of the vault tree and the file list. A target watches its control's drop
// events (it is installed as an event filter on the control's viewport) and decides what is
// acceptable: data carrying a file list (text/uri-list of local files) and not the program's own
// drag data. The control computes the effect where the pointer is and handles the drop:
//
// - drag enter: records whether the right button and Ctrl were down; acceptable data is taken
//   with the copy effect, anything else refused;
// - drag move: for acceptable data the control's effect at the pointer (none refuses);
// - drop: the dropped files' native paths, non-empty and in order, go to the control's handler
//   with the flags recorded at drag enter.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMimeData;

namespace quillet::ui {

struct DropState {
  bool rightButton = false;   // the right button was down when the drag entered
  bool ctrlAtEnter = false;   // Ctrl was down when the drag entered
  bool ctrlAtDrop = false;    // Ctrl was down when the data was dropped
  Qt::DropActions allowed;    // what the source allows (a source offering copy only is not moved)
};

class CFileDropTarget : public QObject {
  Q_OBJECT
 public:
  // The effect at a point of the viewport with the keys held now: Qt::CopyAction,
  // Qt::MoveAction, or Qt::IgnoreAction for none.
  using EffectQuery = std::function<Qt::DropAction(const QPoint& pos, Qt::KeyboardModifiers keys)>;
  // Takes the dropped native paths; returns the effect the drop had (IgnoreAction: refused).
  using DropHandler = std::function<Qt::DropAction(const QStringList& paths, const QPoint& pos, const DropState& state)>;
  // Called when the drag leaves without a drop.
  using LeaveHandler = std::function<void()>;

  // Registers the target on `viewport` (which must accept drops; the target sets it).
  CFileDropTarget(QWidget* viewport, EffectQuery effect, DropHandler drop, QObject* parent = nullptr);

  void SetLeaveHandler(LeaveHandler leave) { leave_ = std::move(leave); }
  const DropState& state() const { return state_; }
  QWidget* viewport() const { return viewport_; }

  // Data the targets take: a file list that does not come from this program.
  static bool Acceptable(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> viewport_;
  EffectQuery effect_;
  DropHandler drop_;
  LeaveHandler leave_;
  DropState state_;
};

// The vault tree's target (the tree binds its drop handling: the node under the pointer, the
// message for a locked vault, the right-button menu and the worker).
class CTreeDropTarget final : public CFileDropTarget {
  Q_OBJECT
 public:
  using CFileDropTarget::CFileDropTarget;
  // "Move" as the drop found it (Ctrl not down at that moment); the tree overrides it with the
  // Ctrl state recorded at drag enter.
  bool MoveAtDrop() const { return !state().ctrlAtDrop; }
};

// The file list's target (CListFileCtrl binds it).
class CListDropTarget final : public CFileDropTarget {
  Q_OBJECT
 public:
  using CFileDropTarget::CFileDropTarget;
};

}  // namespace quillet::ui
