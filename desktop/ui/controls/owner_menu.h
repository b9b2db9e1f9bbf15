// COwnerMenu: the program's menus, drawn by the program (cream background, a 20-pixel icon box in
// the button-face colour, a framed lavender highlight, its own check mark). Item width and height
// are taken from the menu when an item is added (defaults 25 and 32; the main frame sets 20).
#pragma once

#include <QMenu>
#include <QSize>
#include <cstdint>

namespace quillet::ui {

class COwnerMenu : public QMenu {
  Q_OBJECT
 public:
  explicit COwnerMenu(const QString& title = {}, QWidget* parent = nullptr);

  // Appends an entry sending `commandId`. A tab in `text` splits the label from the accelerator
  // text; `bitmapId` names a 16 x 16 bitmap of the artwork (0: none); `extra` is kept with the
  // item. The action carries the id as its "commandId" property.
  QAction* AppendItem(uint32_t commandId, const QString& text, uint32_t bitmapId = 0, int extra = 0);
  QAction* AppendSeparator();
  // Appends `popup` as a sub-menu entry titled `text`.
  QAction* AppendPopup(COwnerMenu* popup, const QString& text);

  void SetItemWidth(int width) { itemWidth_ = width; }
  void SetItemHeight(int height) { itemHeight_ = height; }
  int itemWidth() const { return itemWidth_; }
  int itemHeight() const { return itemHeight_; }

  // The size an item measures: its width, and 6 for a separator or its height otherwise.
  QSize MeasureItem(const QAction* action) const;
  // The width the item's label and accelerator text need in this menu's font; the menu is laid
  // out at least that wide, so no entry is cut off.
  int WidthNeeded(const QAction* action) const;

  // What an appended item keeps: the label is the action's text (at most 127 characters), the
  // text after the tab is kept apart and drawn right-aligned.
  static QString AcceleratorText(const QAction* action);
  static uint32_t BitmapId(const QAction* action);
  static int ExtraValue(const QAction* action);
  // A popup's title without its mnemonic ampersands, for its accessible name.
  static QString PlainTitle(const QString& title);

  // The colours of the look.
  static constexpr QRgb kBackground = 0xFFFFFFF0;  // RGB(255,255,240)
  static constexpr QRgb kHighlight = 0xFFD8D8EB;   // RGB(216,216,235)
  static constexpr QRgb kFrame = 0xFF404080;       // RGB(64,64,128)
  static constexpr int kIconBox = 20;
  static constexpr int kMaxLabel = 127;

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

 private:
  // Records the menu's current item size on the action, as the item record does.
  void Adopt(QAction* action, uint32_t commandId, uint32_t bitmapId, int extra);

  int itemWidth_ = 25;
  int itemHeight_ = 32;
};

}  // namespace quillet::ui
