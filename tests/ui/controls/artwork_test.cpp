// The pictures behind every bitmap id the windows use are compiled in, at their sizes, and the
// tool bar strips follow the first-pixel rule with a lighter hot state and a grey disabled one.
#include <gtest/gtest.h>

#include <QImage>
#include <array>

#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {
namespace {

// Loads a compiled-in picture under :/art/ and converts it to ARGB32, so pixel() always returns
// alpha and colour in one layout. A missing resource gives a null image whose size matches no
// expected size.
QImage Art(const QString& name) { return QImage(QStringLiteral(":/art/") + name).convertToFormat(QImage::Format_ARGB32); }

TEST(Artwork, EveryPictureIsThereAtItsSize) {
  struct Case {
    uint32_t id;
    QSize size;
  };
  // The main tool bar strips are seven 32-pixel images side by side (224x32); every other id is a
  // single image.
  const Case cases[] = {
      {200, {7 * 32, 32}}, {316, {7 * 32, 32}}, {302, {7 * 32, 32}},  // main tool bar
      {317, {16, 16}},     {319, {16, 16}},     {318, {16, 16}},      // link tool bar
      {206, {16, 16}},     {305, {16, 16}},     {306, {16, 16}},      {307, {16, 16}}, {308, {16, 16}},
      {309, {16, 16}},     {310, {16, 16}},     {311, {16, 16}},      {312, {16, 16}}, {313, {16, 16}},
      {314, {16, 16}},     {315, {16, 16}},     {304, {16, 16}},                        // menus
      {191, {32, 32}},     {190, {32, 32}},     {207, {32, 32}},                        // Preferences
      {194, {16, 16}},     {195, {16, 16}},     {196, {16, 16}},                        // vault tree
  };
  for (const Case& c : cases) EXPECT_EQ(UiEnvironment::Bitmap(c.id).size(), c.size) << c.id;

  // The program icon must hold one entry for each icon-N.png size, seven in all.
  const QIcon icon = UiEnvironment::ProgramIcon();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_EQ(Art(QStringLiteral("icon-%1.png").arg(size)).size(), QSize(size, size)) << size;
  }
  EXPECT_EQ(icon.availableSizes().size(), 7);
}

TEST(Artwork, StripsAreKeyedLighterWhenHotAndGreyWhenDisabled) {
  // Each triple holds the normal, hot and disabled strip ids, first for the main tool bar and then
  // for the link tool bar.
  for (auto [normalId, hotId, disabledId] : {std::array<int, 3>{200, 316, 302}, {317, 319, 318}}) {
    const QImage normal = Art(QStringLiteral("%1.png").arg(normalId));
    const QImage hot = Art(QStringLiteral("%1.png").arg(hotId));
    const QImage disabled = Art(QStringLiteral("%1.png").arg(disabledId));
    // Magenta is each strip's key colour, so every strip must start with it at (0, 0).
    const QRgb key = qRgb(255, 0, 255);
    long long normalLight = 0, hotLight = 0;
    int coloured = 0;
    for (const QImage* strip : {&normal, &hot, &disabled}) {
      EXPECT_EQ(strip->pixel(0, 0), key) << normalId;
      EXPECT_EQ(strip->size(), normal.size());
    }
    for (int y = 0; y < normal.height(); ++y) {
      for (int x = 0; x < normal.width(); ++x) {
        EXPECT_EQ(qAlpha(normal.pixel(x, y)), 255) << "strips are opaque";
        const QRgb n = normal.pixel(x, y), h = hot.pixel(x, y), d = disabled.pixel(x, y);
        // Key pixels must sit in the same places in all three states, so masking gives each state
        // the same outline.
        EXPECT_EQ(n == key, h == key) << "the same shapes in every state";
        EXPECT_EQ(n == key, d == key);
        if (n == key) continue;
        normalLight += qGray(n);
        hotLight += qGray(h);
        // A disabled pixel counts as coloured unless its red, green and blue are equal.
        if (qRed(d) != qGreen(d) || qGreen(d) != qBlue(d)) ++coloured;
      }
    }
    // In total grey, the hot strip must be over 10% lighter than normal: a normal total of 10000
    // needs a hot total above 11000.
    EXPECT_GT(hotLight, normalLight * 11 / 10) << hotId;
    EXPECT_EQ(coloured, 0) << disabledId;
  }
}

}  // namespace
}  // namespace quillet::ui
