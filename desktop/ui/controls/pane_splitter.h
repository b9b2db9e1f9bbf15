// CPaneSplitter: two panes side by side (or one above the other) with a 4-pixel bar between them
// that the user drags; the first pane's size is kept in the per-user profile.
#pragma once

#include <QWidget>
#include <cstdint>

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
};

}  // namespace quillet::ui
