/*
 * Tests CColorToolBar. MaskFirstPixel makes every pixel that exactly matches the first pixel
 * transparent. LoadImages cuts three strips into square images to build the normal, hot and
 * disabled icons, in button order, and keeps the old icons when any strip is missing or too
 * narrow. Buttons show text under the icon at the set size, carrying accessible names and command
 * ids.
 */
#include "desktop/ui/controls/color_toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <array>

#include "desktop/ui/base/accessibility.h"

namespace quillet::ui {
namespace {

TEST(ColorToolBar, TheFirstPixelsColourIsTransparentWhereverItIs) {
  // Two 3-pixel images; the key colour is the first pixel and also sits inside the second image.
  const QRgb key = qRgb(10, 20, 30), near = qRgb(10, 20, 31), other = qRgb(200, 100, 50);
  // Format_RGB32 pixels read back with alpha 0xFF, hence the | 0xFF000000u in the comparisons
  // below.
  QImage strip(6, 2, QImage::Format_RGB32);
  strip.fill(other);
  strip.setPixel(0, 0, key);
  strip.setPixel(4, 1, key);
  strip.setPixel(5, 1, near);
  const QImage masked = CColorToolBar::MaskFirstPixel(strip);
  EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(masked.pixel(4, 1)), 0);
  EXPECT_EQ(masked.pixel(5, 1), near | 0xFF000000u) << "only the exact colour";
  EXPECT_EQ(masked.pixel(1, 0), other | 0xFF000000u);
}

TEST(ColorToolBar, LoadsThreeStatesAndFailsWholeOnAMissingStrip) {
  CColorToolBar bar(QStringLiteral("Main"));
  QAction* create = bar.AddButton(32844, QStringLiteral("Create..."));
  QAction* encrypt = bar.AddButton(505, QStringLiteral("&Encrypt files..."));
  // 32 is the image width. The three ids feed the Normal, Active and Disabled icon modes, as the
  // checks below show.
  ASSERT_TRUE(bar.LoadImages(32, 200, 316, 302));
  bar.SetSizes(QSize(110, 60), QSize(40, 40));

  const QIcon icon = encrypt->icon();
  const QImage normal = icon.pixmap(QSize(32, 32), QIcon::Normal).toImage();
  const QImage hot = icon.pixmap(QSize(32, 32), QIcon::Active).toImage();
  const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
  ASSERT_EQ(normal.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0) << "the key colour's background is transparent";
  EXPECT_NE(normal, hot);
  EXPECT_NE(normal, disabled);
  EXPECT_NE(create->icon().pixmap(32, 32).toImage(), normal) << "the n-th button shows the n-th image";

  // Failure changes nothing, whichever strip is missing.
  for (auto ids : {std::array<uint32_t, 3>{9999, 316, 302}, {200, 9999, 302}, {200, 316, 9999}}) {
    EXPECT_FALSE(bar.LoadImages(32, ids[0], ids[1], ids[2]));
  }
  // 300 is wider than strip 200 itself, which is 224 pixels.
  EXPECT_FALSE(bar.LoadImages(300, 200, 316, 302)) << "strip narrower than one image";
  // After every failed load, the hot icon is still the one from the good load.
  EXPECT_EQ(encrypt->icon().pixmap(QSize(32, 32), QIcon::Active).toImage(), hot);

  auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(encrypt));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(button->size(), QSize(110, 60));
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Encrypt files..."));
  EXPECT_EQ(encrypt->property("commandId").toUInt(), 505u);
  EXPECT_TRUE(UnnamedControls(&bar).isEmpty());
}

}  // namespace
}  // namespace quillet::ui
