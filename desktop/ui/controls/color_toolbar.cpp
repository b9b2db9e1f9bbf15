/*
 * Builds tool bar buttons whose icons come from three artwork strips (normal, hot, disabled)
 * loaded from resources by id. Each strip is cut into equal-width images after the colour of its
 * first pixel is made transparent. LoadImages replaces all the image sets at once and reapplies
 * them to the buttons already added. AddButton gives each new button the image at its own
 * position, so images and buttons can be set up in either order. SetSizes fixes each button's
 * height and a minimum width, widening any button whose label needs more room.
 */
#include "desktop/ui/controls/color_toolbar.h"

#include <algorithm>

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QToolButton>

#include "desktop/ui/base/accessibility.h"

namespace quillet::ui {

namespace {

// The strip of artwork `id`, cut into images `width` wide after masking; empty when the strip is
// missing or narrower than one image.
std::vector<QImage> CutStrip(uint32_t id, int width) {
  const QImage strip(QStringLiteral(":/art/%1.png").arg(id));
  // For example, a width of 40 on a 130-pixel strip cuts images at x 0, 40 and 80, and the last 10
  // pixels are dropped.
  if (strip.isNull() || width <= 0 || strip.width() < width) return {};
  const QImage masked = CColorToolBar::MaskFirstPixel(strip);
  std::vector<QImage> images;
  for (int x = 0; x + width <= masked.width(); x += width) images.push_back(masked.copy(x, 0, width, masked.height()));
  return images;
}

}  // namespace

CColorToolBar::CColorToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setAccessibleName(title);
}

QImage CColorToolBar::MaskFirstPixel(const QImage& strip) {
  QImage image = strip.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return image;
  // Alpha is masked off both the key and each pixel, so only the RGB value decides a match.
  // Matching pixels become fully transparent black.
  const QRgb key = image.pixel(0, 0) & 0x00FFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0x00FFFFFF) == key) line[x] = 0;
    }
  }
  return image;
}

bool CColorToolBar::LoadImages(int imageWidth, uint32_t normalId, uint32_t hotId, uint32_t disabledId) {
  std::vector<QImage> normal = CutStrip(normalId, imageWidth);
  std::vector<QImage> hot = CutStrip(hotId, imageWidth);
  std::vector<QImage> disabled;
  // Every strip is cut before any member changes, so a failure leaves the previous images in
  // place.
  if (normal.empty() || hot.empty()) return false;
  // A disabledId of 0 leaves disabled_ empty, so ApplyImage adds no Disabled pixmap and Qt derives
  // one.
  if (disabledId != 0) {
    disabled = CutStrip(disabledId, imageWidth);
    if (disabled.empty()) return false;
  }
  normal_ = std::move(normal);
  hot_ = std::move(hot);
  disabled_ = std::move(disabled);
  for (size_t i = 0; i < buttons_.size(); ++i) ApplyImage(buttons_[i], i);
  return true;
}

void CColorToolBar::ApplyImage(QAction* action, size_t index) {
  // A button whose index is past the normal images gets no icon until a longer strip is loaded.
  if (action == nullptr || index >= normal_.size()) return;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(normal_[index]), QIcon::Normal);
  if (index < hot_.size()) icon.addPixmap(QPixmap::fromImage(hot_[index]), QIcon::Active);
  if (index < disabled_.size()) icon.addPixmap(QPixmap::fromImage(disabled_[index]), QIcon::Disabled);
  action->setIcon(icon);
}

QAction* CColorToolBar::AddButton(uint32_t commandId, const QString& label) {
  const QString plain = PlainText(label);
  QAction* action = addAction(plain);
  action->setIconText(plain);
  action->setToolTip(plain);
  action->setProperty("commandId", commandId);
  // The image is applied before the append, so buttons_.size() is this button's index.
  ApplyImage(action, buttons_.size());
  buttons_.emplace_back(action);
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
    button->setAccessibleName(plain);
    // Before SetSizes, buttonSize_ is invalid and the button keeps Qt's own sizing.
    if (buttonSize_.isValid()) FitButton(button);
  }
  return action;
}

void CColorToolBar::FitButton(QWidget* button) const {
  // The button's size, wider where its label would be cut (the sizes were chosen for another
  // system's font).
  button->setFixedHeight(buttonSize_.height());
  button->setFixedWidth(std::max(buttonSize_.width(), button->sizeHint().width()));
}

void CColorToolBar::SetSizes(QSize button, QSize image) {
  buttonSize_ = button;
  setIconSize(image);
  for (QAction* action : buttons_) {
    if (auto* widget = widgetForAction(action)) FitButton(widget);
  }
}

}  // namespace quillet::ui
