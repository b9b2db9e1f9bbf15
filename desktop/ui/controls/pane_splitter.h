// CPaneSplitter: two panes side by side (or one above the other) with a 4-pixel bar between them
// that the user drags; the first pane's size is kept in the per-user profile.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

class QRubberBand;

namespace quillet {
class ProfileStore;
}

namespace quillet::ui {

class CPaneSplitter : public QWidget {
  Q_OBJECT
 public:
  enum Mode { Vertical = 1, Horizontal = 2 };

  // The panes are re-parented to the splitter. The start position is read from `profile` (section
  // "splt\init_v<id>", entry "VertSplitPos"; horizontal: "splt\init_h<id>", "HorizSplitPos"),
  // default twice the first minimum; it is written back when the splitter is destroyed. A null
  // profile keeps nothing.
  CPaneSplitter(Mode mode, QWidget* parent, QWidget* first, QWidget* second, uint32_t id, int firstMinimum,
                int secondMinimum, ProfileStore* profile);
  ~CPaneSplitter() override;

  // Vertical: the first pane's right edge; horizontal: the top pane's height.
  int Position() const;
  // Moves the bar, clamped so both panes keep their minimums.
  void SetPosition(int position);
  static constexpr int kBarWidth = 4;
  // The bar answers the mouse this far either side of its centre.
  static constexpr int kHitMargin = 4;

  Mode mode() const { return mode_; }
  // The bar's rectangle in the splitter.
  QRect BarRect() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Along the split: x for the vertical mode, y for the horizontal one.
  int Along(QPoint point) const { return mode_ == Vertical ? point.x() : point.y(); }
  int Extent() const { return mode_ == Vertical ? width() : height(); }
  bool OnBar(QPoint point) const;
  int Clamp(int position) const;
  void PlaceBar(int position);
  void LayOut();
  void EndTracking();

  Mode mode_;
  QPointer<QWidget> first_;
  QPointer<QWidget> second_;
  int firstMinimum_;
  int secondMinimum_;
  ProfileStore* profile_;
  std::string section_;
  std::string entry_;
  // The first pane's size (vertical) or the second pane's (horizontal): what a resize keeps.
  int kept_ = 0;
  // The top pane's height read from the profile, turned into `kept_` at the first real size.
  int pendingTop_ = -1;
  bool tracking_ = false;
  int grabOffset_ = 0;
  int trackPosition_ = 0;
  QRubberBand* ghost_ = nullptr;
};

}  // namespace quillet::ui
