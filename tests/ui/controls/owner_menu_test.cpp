/*
 * Tests COwnerMenu. Each item is measured at the width and height in force when it was appended,
 * and separators take a height of 6. Layout widens each item to the widest label's need. Each item
 * keeps its label, its accelerator text split off at the tab, a bitmap id and an extra value. The
 * paint test grabs the menu and compares pixels of the icon box, the check mark and the selection
 * highlight.
 */
#include "desktop/ui/controls/owner_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>

#include "desktop/ui/base/accessibility.h"

namespace quillet::ui {
namespace {

// Forces alpha to 0xFF, so grabbed pixels compare equal to qRgb values whatever alpha the grab's
// format reports.
QRgb At(const QImage& image, QPoint point) { return image.pixel(point) | 0xFF000000; }

TEST(OwnerMenu, ItemsMeasureWithTheMenusSizeWhenTheyWereAdded) {
  COwnerMenu menu(QStringLiteral("&Vaults"));
  menu.SetItemWidth(120);
  menu.SetItemHeight(20);
  QAction* create = menu.AppendItem(32844, QStringLiteral("&Create..."), 206);
  QAction* separator = menu.AppendSeparator();
  // The new size applies only from here on: create and the separator keep 120x20 and 120x6, while
  // copy gets 140x24.
  menu.SetItemWidth(140);
  menu.SetItemHeight(24);
  // The tab splits the label into the action's text and the accelerator text. 309 is the bitmap id
  // and 7 the extra value.
  QAction* copy = menu.AppendItem(57634, QStringLiteral("&Copy\tCtrl+C"), 309, 7);

  EXPECT_EQ(menu.MeasureItem(create), QSize(120, 20));
  EXPECT_EQ(menu.MeasureItem(separator), QSize(120, 6));
  EXPECT_EQ(menu.MeasureItem(copy), QSize(140, 24));

  // The record: label, accelerator text apart, bitmap, id and extra value.
  EXPECT_EQ(copy->text(), QStringLiteral("&Copy"));
  EXPECT_EQ(COwnerMenu::AcceleratorText(copy), QStringLiteral("Ctrl+C"));
  EXPECT_EQ(COwnerMenu::BitmapId(copy), 309u);
  EXPECT_EQ(COwnerMenu::ExtraValue(copy), 7);
  EXPECT_EQ(copy->property("commandId").toUInt(), 57634u);
  EXPECT_FALSE(copy->icon().isNull()) << "bitmap 309 is part of the artwork";
  // A 300-character label is cut to kMaxLabel. The item is removed afterwards so that it does not
  // decide the widths checked below.
  QAction* longest = menu.AppendItem(1, QString(300, QLatin1Char('x')));
  EXPECT_TRUE(longest->text().size() == COwnerMenu::kMaxLabel);
  menu.removeAction(longest);

  // The laid-out menu uses the measured heights, and is wide enough for its longest entry even
  // when the record's width is narrower.
  QAction* wide = menu.AppendItem(2, QStringLiteral("&Change Password of a vault..."));
  // Resizing to sizeHint lays out every item, so actionGeometry returns final rectangles.
  menu.resize(menu.sizeHint());
  EXPECT_GE(menu.actionGeometry(wide).width(), menu.WidthNeeded(wide));
  EXPECT_GT(menu.WidthNeeded(wide), 140);
  EXPECT_EQ(menu.actionGeometry(create).height(), 20);
  EXPECT_EQ(menu.actionGeometry(separator).height(), 6);
  EXPECT_EQ(menu.actionGeometry(copy).height(), 24);
  // create, recorded at a width of 120, is laid out at least as wide as the widest need and at
  // most 10 pixels wider.
  EXPECT_GE(menu.actionGeometry(create).width(), menu.WidthNeeded(wide));
  EXPECT_LE(menu.actionGeometry(create).width(), menu.WidthNeeded(wide) + 10) << "no room added beyond the widest need";
  EXPECT_TRUE(UnnamedControls(&menu).isEmpty()) << UnnamedControls(&menu).join(QLatin1Char(',')).toStdString();
}

TEST(OwnerMenu, PaintsItsColoursCheckMarkAndBitmap) {
  COwnerMenu menu;
  menu.SetItemWidth(140);
  menu.SetItemHeight(20);
  QAction* plain = menu.AppendItem(1, QStringLiteral("&Titles"));
  QAction* checked = menu.AppendItem(2, QStringLiteral("&List"));
  checked->setCheckable(true);
  checked->setChecked(true);
  QAction* selected = menu.AppendItem(3, QStringLiteral("&Refresh"), 308);
  menu.resize(menu.sizeHint());
  // Making selected the active action paints it highlighted in the grab.
  menu.setActiveAction(selected);
  const QImage image = menu.grab().toImage();

  const QRgb cream = qRgb(255, 255, 240), lavender = qRgb(216, 216, 235), frame = qRgb(64, 64, 128);
  const QRgb face = menu.palette().color(QPalette::Button).rgb();

  const QRect p = menu.actionGeometry(plain);
  // On a plain item, the point (10, 10) in the icon box shows the palette's button face, and near
  // the right edge the text area is cream.
  EXPECT_EQ(At(image, p.topLeft() + QPoint(10, 10)), face) << "icon box";
  EXPECT_EQ(At(image, QPoint(p.right() - 3, p.top() + 1)), cream) << "text area";

  // Checked: a framed lavender icon box with the check mark's strokes from the corner + (5, 5).
  const QPoint c = menu.actionGeometry(checked).topLeft();
  EXPECT_EQ(At(image, c), frame);
  EXPECT_EQ(At(image, c + QPoint(1, 1)), lavender);
  // The stroke points are offsets from the item's top-left. Checking (11, 8), between strokes,
  // shows where a stroke ends.
  for (QPoint stroke : {QPoint(5, 7), QPoint(5, 9), QPoint(7, 11), QPoint(11, 5), QPoint(11, 7)}) {
    EXPECT_EQ(At(image, c + stroke), frame) << stroke.x() << "," << stroke.y();
  }
  EXPECT_EQ(At(image, c + QPoint(11, 8)), lavender) << "strokes are three pixels long";

  // Selected: the text area framed from 2 pixels in and filled lavender; the bitmap at + (2, 2)
  // inside a raised edge.
  const QRect s = menu.actionGeometry(selected);
  // The text area begins 20 pixels from the left and the highlight 2 pixels into it, so x + 21 is
  // cream and x + 22 is the frame.
  EXPECT_EQ(At(image, QPoint(s.left() + 20 + 1, s.top() + 5)), cream) << "left of the highlight";
  EXPECT_EQ(At(image, QPoint(s.left() + 20 + 2, s.top() + 5)), frame);
  EXPECT_EQ(At(image, QPoint(s.right() - 3, s.top() + 3)), lavender);
  const QImage bitmap = selected->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(bitmap.size(), QSize(16, 16));
  int compared = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Only fully opaque bitmap pixels are compared, since partly transparent ones blend with
      // what lies below.
      if (qAlpha(bitmap.pixel(x, y)) < 255) continue;
      EXPECT_EQ(At(image, s.topLeft() + QPoint(2 + x, 2 + y)), bitmap.pixel(x, y)) << x << "," << y;
      ++compared;
    }
  }
  // Requires more than 10 compared pixels, so a nearly transparent bitmap cannot pass unnoticed.
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace quillet::ui
