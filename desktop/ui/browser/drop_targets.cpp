/*
 * Filters drag and drop events arriving at a viewport and answers each with an effect. Acceptable
 * decides whether the data is taken, the control's EffectQuery gives the effect at each position,
 * and its DropHandler performs the drop. Drag enter resets the recorded DropState, and drop
 * completes it before the handler sees it. Answer is the one place where a proposed effect is
 * reconciled with what the source offers.
 */
#include "desktop/ui/browser/drop_targets.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

#include "desktop/ui/browser/file_mime_data.h"

namespace quillet::ui {

CFileDropTarget::CFileDropTarget(QWidget* viewport, EffectQuery effect, DropHandler drop, QObject* parent)
    : QObject(parent ? parent : viewport), viewport_(viewport), effect_(std::move(effect)), drop_(std::move(drop)) {
  viewport->setAcceptDrops(true);
  viewport->installEventFilter(this);
}

bool CFileDropTarget::Acceptable(const QMimeData* data) {
  // Refuses the program's own drag data even when it carries files, and refuses any data whose
  // URLs yield no local path.
  return data != nullptr && !IsOwnData(data) && !FilePathsOf(data).isEmpty();
}

namespace {

// Sets the effect; a move the source does not offer becomes a copy, anything else not offered
// is refused.
void Answer(QDropEvent* event, Qt::DropAction action) {
  // Example: a source offering only copy, asked for a move, gets copy; a source offering only
  // move, asked for a copy, is refused by the next test.
  if (action == Qt::MoveAction && !(event->possibleActions() & action)) action = Qt::CopyAction;
  if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  event->setDropAction(action);
  event->accept();
}

}  // namespace

bool CFileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  // Events of other objects pass through untouched; once the viewport is destroyed the QPointer is
  // null and nothing matches.
  if (watched != viewport_) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      // Clears the flags of the previous drag before recording this one's.
      state_ = {};
      state_.rightButton = enter->buttons() & Qt::RightButton;
      state_.ctrlAtEnter = enter->modifiers() & Qt::ControlModifier;
      if (Acceptable(enter->mimeData())) Answer(enter, Qt::CopyAction);
      else Answer(enter, Qt::IgnoreAction);
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      if (!Acceptable(move->mimeData())) {
        Answer(move, Qt::IgnoreAction);
        return true;
      }
      Answer(move, effect_ ? effect_(move->position().toPoint(), move->modifiers()) : Qt::CopyAction);
      // The answer holds for this one position only, so that moving onto another item asks again.
      move->ignore(QRect());
      // Accepts again with an empty rectangle, so an accepted effect stands without being cached
      // for an area.
      if (move->dropAction() != Qt::IgnoreAction) move->accept(QRect());
      return true;
    }
    case QEvent::DragLeave:
      if (leave_) leave_();
      // Returning true consumes the event, so the viewport's own drag handling never runs.
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      state_.ctrlAtDrop = drop->modifiers() & Qt::ControlModifier;
      state_.allowed = drop->possibleActions();
      // The data is checked again at the drop; unacceptable data or a missing handler refuses it,
      // and the handler's returned effect becomes the drop's answer.
      const QStringList paths = Acceptable(drop->mimeData()) ? FilePathsOf(drop->mimeData()) : QStringList();
      if (paths.isEmpty() || !drop_) {
        Answer(drop, Qt::IgnoreAction);
        return true;
      }
      Answer(drop, drop_(paths, drop->position().toPoint(), state_));
      return true;
    }
    default:
      // Every other event goes on to the viewport as usual.
      return false;
  }
}

}  // namespace quillet::ui
