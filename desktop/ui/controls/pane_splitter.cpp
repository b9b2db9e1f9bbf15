/*
 * Lays out two child panes on either side of a kBarWidth-pixel bar and lets the user drag that
 * bar, with a rubber-band line showing where it will land until the mouse is released. Position()
 * derives the bar from kept_: in vertical mode kept_ is the first pane's width, and in horizontal
 * mode it is the bottom pane's height, so a resize keeps the bottom pane and moves the bar.
 * pendingTop_ holds a top height until the widget has a real height. PlaceBar and resizeEvent
 * convert between the two, and LayOut places the panes from Position(). The profile is read in the
 * constructor and written in the destructor.
 */
#include "desktop/ui/controls/pane_splitter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include "desktop/app/profile_store.h"

namespace quillet::ui {

CPaneSplitter::CPaneSplitter(Mode mode, QWidget* parent, QWidget* first, QWidget* second, uint32_t id,
                             int firstMinimum, int secondMinimum, ProfileStore* profile)
    : QWidget(parent),
      mode_(mode),
      first_(first),
      second_(second),
      firstMinimum_(firstMinimum),
      secondMinimum_(secondMinimum),
      profile_(profile) {
  const bool vertical = mode_ == Vertical;
  section_ = std::string(vertical ? "splt\\init_v" : "splt\\init_h") + std::to_string(id);
  entry_ = vertical ? "VertSplitPos" : "HorizSplitPos";
  // The default is twice the first minimum: a firstMinimum of 100 gives 200.
  const uint32_t fallback = static_cast<uint32_t>(2 * firstMinimum_);
  const uint32_t stored = profile_ ? profile_->GetInt(section_, entry_, fallback) : fallback;
  // A stored value above 0x7FFFFFFF would become negative as an int, so the fallback is used
  // instead; 0xFFFFFFFF, for example, becomes 2 * firstMinimum_.
  const int position = stored > 0x7FFFFFFFu ? static_cast<int>(fallback) : static_cast<int>(stored);
  // In horizontal mode the height is still 0 here, so the top height waits in pendingTop_ until
  // resizeEvent can turn it into kept_.
  if (vertical) kept_ = position;
  else pendingTop_ = position;

  if (first_) first_->setParent(this);
  if (second_) second_->setParent(this);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAccessibleName(QStringLiteral("Splitter"));
  ghost_ = new QRubberBand(QRubberBand::Line, this);
  // At zero size the qMax calls in LayOut give the panes zero extents rather than negative ones.
  LayOut();
}

CPaneSplitter::~CPaneSplitter() {
  if (profile_ == nullptr) return;
  // Only a pane that was laid out has a size worth keeping.
  const int top = Position();
  const int across = mode_ == Vertical ? height() : width();
  // A splitter that was never given a size has an `across` of 0, so the pending or default
  // position is not written back.
  if (top > 0 && across > 0) profile_->WriteInt(section_, entry_, static_cast<uint32_t>(top));
}

int CPaneSplitter::Position() const {
  if (mode_ == Vertical) return kept_;
  if (pendingTop_ >= 0) return pendingTop_;
  // The top is measured back from the bottom edge: a height of 300 with kept_ 96 gives 300 - 4 -
  // 96 = 200. qMax stops it going below 0 when the window shrinks.
  return qMax(0, height() - kBarWidth - kept_);
}

int CPaneSplitter::Clamp(int position) const {
  // The second pane's minimum gives way to the first's when the splitter is too small for both.
  position = qMin(position, Extent() - kBarWidth - secondMinimum_);
  return qMax(position, firstMinimum_);
}

// PlaceBar does no clamping of its own, so every caller passes a clamped value (the mouse release
// clamps as well).
void CPaneSplitter::SetPosition(int position) { PlaceBar(Clamp(position)); }

void CPaneSplitter::PlaceBar(int position) {
  if (mode_ == Vertical) {
    kept_ = position;
  } else if (height() > 0) {
    pendingTop_ = -1;
    // This is the inverse of Position(): a height of 300 and a position of 200 give kept_ = 96.
    kept_ = height() - kBarWidth - position;
  } else {
    // With no height yet, the top height waits as the profile value does.
    pendingTop_ = position;
  }
  LayOut();
}

QRect CPaneSplitter::BarRect() const {
  const int p = Position();
  return mode_ == Vertical ? QRect(p, 0, kBarWidth, height()) : QRect(0, p, width(), kBarWidth);
}

bool CPaneSplitter::OnBar(QPoint point) const {
  // The hit zone is centred on the bar: a position of 200 gives a centre of 202, and x or y from
  // 198 to 206 counts as on the bar.
  const int centre = Position() + kBarWidth / 2;
  return qAbs(Along(point) - centre) <= kHitMargin;
}

void CPaneSplitter::LayOut() {
  const int p = Position();
  if (mode_ == Vertical) {
    if (first_) first_->setGeometry(0, 0, qMax(0, p), height());
    // The second pane starts after the bar and gets what is left, never a negative width.
    if (second_) second_->setGeometry(p + kBarWidth, 0, qMax(0, width() - p - kBarWidth), height());
  } else {
    if (first_) first_->setGeometry(0, 0, width(), qMax(0, p));
    if (second_) second_->setGeometry(0, p + kBarWidth, width(), qMax(0, height() - p - kBarWidth));
  }
  update();
}

void CPaneSplitter::resizeEvent(QResizeEvent*) {
  // The first pane keeps its width (the bottom pane its height); the other pane takes the rest.
  if (mode_ == Horizontal && pendingTop_ >= 0 && height() > 0) {
    kept_ = height() - kBarWidth - pendingTop_;
    pendingTop_ = -1;
  }
  LayOut();
}

void CPaneSplitter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect bar = BarRect();
  p.fillRect(bar, palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::Dark));
  if (mode_ == Vertical) {
    p.drawLine(bar.left(), bar.top(), bar.left(), bar.bottom());
    p.drawLine(bar.right(), bar.top(), bar.right(), bar.bottom());
  } else {
    p.drawLine(bar.left(), bar.top(), bar.right(), bar.top());
    p.drawLine(bar.left(), bar.bottom(), bar.right(), bar.bottom());
  }
}

void CPaneSplitter::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !OnBar(at)) {
    QWidget::mousePressEvent(event);
    return;
  }
  tracking_ = true;
  // The offset is where inside the bar the press landed, so the bar follows the pointer without
  // jumping to it.
  grabOffset_ = Along(at) - Position();
  trackPosition_ = Position();
  // Qt keeps the pointer with the widget it was pressed on until the release.
  setFocus(Qt::MouseFocusReason);
  const QRect bar = BarRect();
  ghost_->setGeometry(bar);
  ghost_->show();
  // The ghost is raised so it draws above the panes, which are siblings created earlier.
  ghost_->raise();
}

void CPaneSplitter::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (!tracking_) {
    // The cursor is shown only over the bar and only while no drag is under way.
    if (OnBar(at)) setCursor(mode_ == Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else unsetCursor();
    return;
  }
  // During the drag only the ghost moves, clamped to the same range as the final position.
  trackPosition_ = Clamp(Along(at) - grabOffset_);
  ghost_->setGeometry(mode_ == Vertical ? QRect(trackPosition_, 0, kBarWidth, height())
                                        : QRect(0, trackPosition_, width(), kBarWidth));
}

void CPaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_ || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // The final position is taken from the release point, not from the last move event.
  trackPosition_ = Clamp(Along(event->position().toPoint()) - grabOffset_);
  EndTracking();
  PlaceBar(trackPosition_);
}

void CPaneSplitter::keyPressEvent(QKeyEvent* event) {
  // Escape while dragging leaves the bar where it was.
  if (tracking_ && event->key() == Qt::Key_Escape) {
    // The panes were never moved during the drag, so hiding the ghost is enough to leave the bar
    // where it was.
    EndTracking();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CPaneSplitter::EndTracking() {
  tracking_ = false;
  ghost_->hide();
}

}  // namespace quillet::ui
