/*
 * Drives a two-pane splitter with real mouse events and checks pane geometry, the sizing cursor,
 * the rubber-band ghost shown while dragging, and the position saved to and read back from the
 * profile. Make builds a new splitter over two new child widgets and waits until it is exposed.
 * Drag presses, passes a midpoint and releases along the vertical centre line.
 */
#include "desktop/ui/controls/pane_splitter.h"

#include <gtest/gtest.h>

#include <QRubberBand>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "desktop/app/profile_store.h"
#include "tests/support/temp_dir.h"

namespace quillet::ui {
namespace {

// The main panel's splitter: id 3000, minimums 90 and 110, in a profile of the test's own.
class PaneSplitterTest : public ::testing::Test {
 protected:
  // The splitter becomes the parent of first_ and second_, so both are deleted with it. Each Make
  // replaces both pointers, and they must not be used once their splitter is gone.
  std::unique_ptr<CPaneSplitter> Make(CPaneSplitter::Mode mode = CPaneSplitter::Vertical, QSize size = {600, 400}) {
    first_ = new QWidget;
    second_ = new QWidget;
    auto splitter = std::make_unique<CPaneSplitter>(mode, nullptr, first_, second_, 3000, 90, 110, &profile_);
    splitter->resize(size);
    splitter->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(splitter.get()));
    return splitter;
  }

  void Drag(CPaneSplitter* splitter, int from, int to) {
    const int y = splitter->height() / 2;
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(from, y));
    QTest::mouseMove(splitter, QPoint((from + to) / 2, y));
    QTest::mouseMove(splitter, QPoint(to, y));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(to, y));
  }

  // Declared before profile_, so the machine root is set up before the profile is built and
  // outlives it.
  test::MachineRootScope root_;
  ProfileStore profile_;
  QWidget* first_ = nullptr;
  QWidget* second_ = nullptr;
};

TEST_F(PaneSplitterTest, StartsAtTwiceTheFirstMinimumAndClampsDragsToBothMinimums) {
  auto splitter = Make();
  // Twice the first minimum is 2 × 90 = 180. The bar is 4 pixels wide, so the second pane starts
  // at 184 and takes 600 − 184 = 416.
  EXPECT_EQ(splitter->Position(), 180);
  EXPECT_EQ(first_->geometry(), QRect(0, 0, 180, 400));
  EXPECT_EQ(second_->geometry(), QRect(184, 0, 416, 400));
  EXPECT_EQ(first_->parentWidget(), splitter.get());

  // The bar answers within 4 pixels of its centre (182), with the sizing cursor.
  auto hover = [&](int x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 200), splitter->mapToGlobal(QPointF(x, 200)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(splitter.get(), &move);
    return splitter->cursor().shape();
  };
  EXPECT_EQ(hover(186), Qt::SizeHorCursor);
  EXPECT_EQ(hover(187), Qt::ArrowCursor);
  EXPECT_EQ(hover(178), Qt::SizeHorCursor);

  // While dragging only a ghost bar moves, clamped; the panes follow on release.
  QTest::mousePress(splitter.get(), Qt::LeftButton, {}, QPoint(186, 200));
  QTest::mouseMove(splitter.get(), QPoint(5, 200));
  auto* ghost = splitter->findChild<QRubberBand*>();
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->isVisible());
  EXPECT_EQ(ghost->geometry(), QRect(90, 0, 4, 400));
  EXPECT_EQ(first_->width(), 180);
  QTest::mouseRelease(splitter.get(), Qt::LeftButton, {}, QPoint(5, 200));
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_EQ(splitter->Position(), 90);
  EXPECT_EQ(first_->width(), 90);

  // A press at 92 is the bar's new centre (bar 90–94). The drag to 599 is clamped so the second
  // pane keeps 110, which gives 600 − 4 − 110 = 486.
  Drag(splitter.get(), 92, 599);
  EXPECT_EQ(second_->width(), 110);
  EXPECT_EQ(splitter->Position(), 600 - 4 - 110);

  // A press beside the bar does nothing.
  Drag(splitter.get(), 300, 200);
  // The bar now spans 486–490, so a press at 300 is out of its reach and the position stays.
  EXPECT_EQ(splitter->Position(), 486);
}

TEST_F(PaneSplitterTest, ResizeKeepsTheFirstPaneAndThePositionLivesInTheProfile) {
  {
    auto splitter = Make();
    // The press is at the bar's centre, 2 pixels right of the position, so ending at 252 puts the
    // position at 250.
    Drag(splitter.get(), 182, 252);
    EXPECT_EQ(splitter->Position(), 250);
    splitter->resize(900, 300);
    EXPECT_EQ(first_->width(), 250);
    EXPECT_EQ(second_->geometry(), QRect(254, 0, 646, 300));
  }
  // The splitter has been destroyed by now, but the profile still holds its last position for the
  // next splitter with the same id.
  EXPECT_EQ(profile_.GetInt("splt\\init_v3000", "VertSplitPos", 0), 250u);
  auto again = Make();
  EXPECT_EQ(again->Position(), 250);
  EXPECT_EQ(first_->width(), 250);
}

TEST_F(PaneSplitterTest, HorizontalKeepsTheBottomPaneAndStoresTheTopHeight) {
  {
    auto splitter = Make(CPaneSplitter::Horizontal, {300, 500});
    EXPECT_EQ(first_->geometry(), QRect(0, 0, 300, 180));
    splitter->SetPosition(200);
    // The taller splitter keeps the second pane's 500 − 200 − 4 = 296 pixels, so the position
    // becomes 600 − 4 − 296 = 300.
    splitter->resize(300, 600);
    EXPECT_EQ(second_->height(), 500 - 204);
    EXPECT_EQ(splitter->Position(), 300);
  }
  EXPECT_EQ(profile_.GetInt("splt\\init_h3000", "HorizSplitPos", 0), 300u);
  EXPECT_EQ(profile_.GetInt("splt\\init_v3000", "VertSplitPos", 0), 0u);
}

}  // namespace
}  // namespace quillet::ui
