/*
 * Measures and draws menus in a fixed owner-drawn look through a proxy style that COwnerMenu
 * installs on itself. Items are appended with their size, command id, bitmap id, extra value and
 * accelerator stored as properties on the QAction. initStyleOption places the action in the style
 * option so the style can read these back. A menu item's size starts from the stored record and is
 * widened to fit the label and accelerator. Drawing lays each item out as a 20-pixel icon box
 * beside a text area, with the check mark, highlight band, etched separator and sub-menu arrow
 * painted by hand. Other elements and other widgets fall through to the base style.
 */
#include "desktop/ui/controls/owner_menu.h"

#include <algorithm>

#include <QAction>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

namespace {

// Colour of disabled labels and disabled sub-menu arrows.
constexpr QRgb kGreyText = 0xFF808080;

// The parts of an item's rectangle. Items lower than 20 pixels start 2 pixels higher, so that the
// 20-pixel icon box keeps its picture centred in a 20-pixel menu; the menu clips to the item.
struct ItemGeometry {
  QRect item;
  QRect iconBox;
  QRect text;

  explicit ItemGeometry(QRect r) : item(r) {
    // For example, an 18-pixel item with top 40 becomes top 38 and 20 high, matching the icon box.
    if (item.height() < COwnerMenu::kIconBox) item.setTop(item.top() - 2);
    iconBox = QRect(item.left(), item.top(), COwnerMenu::kIconBox, COwnerMenu::kIconBox);
    // The text area runs from just right of the icon box to the item's right edge, so an item
    // spanning x 0 to 99 has text from 20 to 99. qMax keeps the width from going negative.
    text = QRect(iconBox.right() + 1, item.top(), qMax(0, item.right() - iconBox.right()), item.height());
  }
};

// Seven strokes of three pixels each, from the icon box's corner + (5, 5).
void DrawCheckMark(QPainter* p, QPoint corner) {
  // Column i gets a vertical stroke from row kTops[i] to kTops[i] + 2 below the start point.
  static constexpr int kTops[7] = {2, 3, 4, 3, 2, 1, 0};
  const int x = corner.x() + 5;
  const int y = corner.y() + 5;
  p->setPen(QPen(QColor::fromRgb(COwnerMenu::kFrame), 1));
  for (int i = 0; i < 7; ++i) p->drawLine(x + i, y + kTops[i], x + i, y + kTops[i] + 2);
}

// The look of COwnerMenu, on top of whatever style the application runs with.
class OwnerMenuStyle final : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    auto* menu = qobject_cast<const COwnerMenu*>(widget);
    // Only menu items of a COwnerMenu whose option carries the action are sized from the record.
    // Everything else gets the base style's size.
    if (type == CT_MenuItem && menu != nullptr) {
      if (auto* action = qobject_cast<const QAction*>(option->styleObject)) {
        // The record's width, widened where the label and accelerator would not fit in it: the
        // widths were chosen for another system's font, and a cut-off entry helps nobody.
        QSize measured = menu->MeasureItem(action);
        // Separators keep the recorded width and a height of 6, unwidened.
        if (!action->isSeparator()) measured.setWidth(std::max(measured.width(), menu->WidthNeeded(action)));
        return measured;
      }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      // Zero margins and a 1-pixel panel let the items fill the menu right up to the single
      // outline that drawPrimitive draws.
      case PM_MenuHMargin:
      case PM_MenuVMargin:
        return 0;
      case PM_MenuPanelWidth:
        return 1;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override {
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
      // Only the panel is filled, while both elements get the Dark outline. The rectangle is
      // shrunk by one so its right and bottom edges fall inside option->rect.
      if (element == PE_PanelMenu) p->fillRect(option->rect, QColor::fromRgb(COwnerMenu::kBackground));
      p->setPen(option->palette.color(QPalette::Dark));
      p->setBrush(Qt::NoBrush);
      p->drawRect(option->rect.adjusted(0, 0, -1, -1));
      return;
    }
    QProxyStyle::drawPrimitive(element, option, p, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    if (element == CE_MenuEmptyArea) {
      p->fillRect(option->rect, QColor::fromRgb(COwnerMenu::kBackground));
      return;
    }
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Only CE_MenuItem in a COwnerMenu is drawn here. Other controls and other menus keep the
    // proxied style.
    if (element != CE_MenuItem || item == nullptr || qobject_cast<const COwnerMenu*>(widget) == nullptr) {
      QProxyStyle::drawControl(element, option, p, widget);
      return;
    }
    DrawItem(*item, qobject_cast<const QAction*>(option->styleObject), p, widget);
  }

 private:
  void DrawItem(const QStyleOptionMenuItem& item, const QAction* action, QPainter* p, const QWidget* widget) const {
    const ItemGeometry g(item.rect);
    const QColor background = QColor::fromRgb(COwnerMenu::kBackground);
    const QColor buttonFace = item.palette.color(QPalette::Button);
    const bool enabled = item.state & State_Enabled;
    const bool selected = enabled && (item.state & State_Selected);
    const bool checked = item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked;
    // A 16-pixel image placed 2 pixels in from the icon box's corner, which leaves 2 pixels on
    // each side of the 20-pixel box.
    const QPixmap bitmap = item.icon.isNull() ? QPixmap() : item.icon.pixmap(QSize(16, 16), QIcon::Normal);

    p->save();
    // With antialiasing off, the 1-pixel lines and frames land on whole pixels.
    p->setRenderHint(QPainter::Antialiasing, false);
    p->fillRect(g.item, background);
    p->fillRect(g.iconBox, buttonFace);

    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
      // An etched line: shadow above, highlight below.
      const int y = g.text.top() + 3;
      p->setPen(item.palette.color(QPalette::Dark));
      p->drawLine(g.text.left() + 5, y, g.text.right(), y);
      p->setPen(item.palette.color(QPalette::Light));
      p->drawLine(g.text.left() + 5, y + 1, g.text.right(), y + 1);
      p->restore();
      return;
    }

    // A checked item's icon box gets the highlight fill, a frame and the check mark. Any bitmap is
    // then drawn over them.
    if (checked) {
      p->fillRect(g.iconBox, QColor::fromRgb(COwnerMenu::kHighlight));
      p->setPen(QColor::fromRgb(COwnerMenu::kFrame));
      p->setBrush(Qt::NoBrush);
      p->drawRect(g.iconBox.adjusted(0, 0, -1, -1));
      DrawCheckMark(p, g.iconBox.topLeft());
    }
    if (!bitmap.isNull()) {
      // A disabled item's bitmap is drawn in Qt's Disabled mode.
      p->drawPixmap(g.iconBox.topLeft() + QPoint(2, 2), enabled ? bitmap : item.icon.pixmap(QSize(16, 16), QIcon::Disabled));
    }

    if (selected) {
      // A selected item with a bitmap and no check gets a raised shade panel round its icon box.
      // The highlight band starts 2 pixels into the text area.
      if (!bitmap.isNull() && !checked) qDrawShadePanel(p, g.iconBox, item.palette, false, 1);
      const QRect band = g.text.adjusted(2, 0, 0, 0);
      p->fillRect(band, QColor::fromRgb(COwnerMenu::kHighlight));
      p->setPen(QColor::fromRgb(COwnerMenu::kFrame));
      p->setBrush(Qt::NoBrush);
      p->drawRect(band.adjusted(0, 0, -1, -1));
    }

    // Label and accelerator text, drawn transparently over whatever is beneath.
    QString label = item.text;
    QString accelerator = action ? COwnerMenu::AcceleratorText(action) : QString();
    // A tab splits the label. Text after the tab is used as the accelerator only when the action
    // carries none.
    const qsizetype tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
      if (accelerator.isEmpty()) accelerator = label.mid(tab + 1);
      label = label.left(tab);
    }
    p->setPen(enabled ? QColor(Qt::black) : QColor::fromRgb(kGreyText));
    p->setFont(item.font);
    // The label is inset 6 pixels from the left and 2 from the top, and the same amounts are
    // trimmed off the right and bottom.
    const QRect textRect = g.text.translated(6, 2).adjusted(0, 0, -6, -2);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine, label);
    if (!accelerator.isEmpty()) {
      // The accelerator is right-aligned in a 60-pixel box that ends 4 pixels before the text
      // area's right edge. WidthNeeded reserves the same 60 pixels.
      const QRect accelRect(g.text.right() - 60 - 4, textRect.top(), 60, textRect.height());
      p->drawText(accelRect, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, accelerator);
    }

    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
      QStyleOption arrow = item;
      // The arrow sits in a 10-pixel strip that ends 2 pixels before the item's right edge, within
      // the 16-pixel margin WidthNeeded adds.
      arrow.rect = QRect(g.item.right() - 12, g.item.top(), 10, g.item.height());
      arrow.palette.setColor(QPalette::ButtonText, enabled ? QColor(Qt::black) : QColor::fromRgb(kGreyText));
      QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, p, widget);
    }
    p->restore();
  }
};

}  // namespace

COwnerMenu::COwnerMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  auto* style = new OwnerMenuStyle;
  // Parented to the menu, so the style is destroyed along with it.
  style->setParent(this);
  setStyle(style);
  if (!title.isEmpty()) setAccessibleName(PlainTitle(title));
}

QString COwnerMenu::PlainTitle(const QString& title) {
  QString plain = title;
  plain.remove(QLatin1Char('&'));
  return plain;
}

void COwnerMenu::Adopt(QAction* action, uint32_t commandId, uint32_t bitmapId, int extra) {
  action->setProperty("commandId", commandId);
  // Each action keeps the menu's item size as it stands at append time, so later changes to
  // itemWidth_ or itemHeight_ do not reach earlier items.
  action->setProperty("ownerItemWidth", itemWidth_);
  action->setProperty("ownerItemHeight", itemHeight_);
  action->setProperty("ownerBitmapId", bitmapId);
  action->setProperty("ownerExtra", extra);
}

QAction* COwnerMenu::AppendItem(uint32_t commandId, const QString& text, uint32_t bitmapId, int extra) {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  QString label = tab >= 0 ? text.left(tab) : text;
  // The label is cut to kMaxLabel characters after the accelerator is split off, so the
  // accelerator is never truncated.
  label.truncate(kMaxLabel);
  QAction* action = addAction(label);
  Adopt(action, commandId, bitmapId, extra);
  if (tab >= 0) action->setProperty("ownerAccelerator", text.mid(tab + 1));
  if (bitmapId != 0) {
    // A bitmap id of 0, or a null bitmap, leaves the action without an icon, though the id is
    // still recorded.
    const QPixmap bitmap = UiEnvironment::Bitmap(bitmapId);
    if (!bitmap.isNull()) action->setIcon(QIcon(bitmap));
  }
  return action;
}

QAction* COwnerMenu::AppendSeparator() {
  QAction* action = addSeparator();
  Adopt(action, 0, 0, 0);
  return action;
}

QAction* COwnerMenu::AppendPopup(COwnerMenu* popup, const QString& text) {
  QAction* action = addMenu(popup);
  QString label = text;
  label.truncate(kMaxLabel);
  action->setText(label);
  // An accessible name already set on the popup is kept.
  if (popup->accessibleName().isEmpty()) popup->setAccessibleName(PlainTitle(label));
  Adopt(action, 0, 0, 0);
  // A popup's action carries no command id: the 0 stored by Adopt is replaced with an invalid
  // variant.
  action->setProperty("commandId", QVariant());
  return action;
}

QSize COwnerMenu::MeasureItem(const QAction* action) const {
  const QVariant width = action->property("ownerItemWidth");
  const QVariant height = action->property("ownerItemHeight");
  // Actions this menu did not adopt fall back to its current item size.
  const int w = width.isValid() ? width.toInt() : itemWidth_;
  if (action->isSeparator()) return QSize(w, 6);
  return QSize(w, height.isValid() ? height.toInt() : itemHeight_);
}

int COwnerMenu::WidthNeeded(const QAction* action) const {
  // Icon box, the label's offset, the label, the accelerator's 60-pixel box, a margin for the
  // sub-menu arrow.
  const int label = fontMetrics().horizontalAdvance(PlainTitle(action->text()));
  const int accelerator = AcceleratorText(action).isEmpty() ? 0 : 60;
  // For example, a 100-pixel label with an accelerator needs 20 + 6 + 100 + 60 + 16 = 202 pixels.
  return 20 + 6 + label + accelerator + 16;
}

QString COwnerMenu::AcceleratorText(const QAction* action) { return action->property("ownerAccelerator").toString(); }

uint32_t COwnerMenu::BitmapId(const QAction* action) { return action->property("ownerBitmapId").toUInt(); }

int COwnerMenu::ExtraValue(const QAction* action) { return action->property("ownerExtra").toInt(); }

void COwnerMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  // The style measures and draws by the item's own record, which it finds through the action.
  option->styleObject = const_cast<QAction*>(action);
}

}  // namespace quillet::ui
