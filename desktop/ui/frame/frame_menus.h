// The entries of the main frame's menus and tool bars: string ids of the language, command ids
// and bitmap ids of the artwork.
#pragma once

#include <cstdint>
#include <span>

namespace quillet::ui {

struct MenuEntry {
  uint32_t stringId = 0;  // 0: a separator
  uint32_t commandId = 0;
  uint32_t bitmapId = 0;  // 0: none
};

struct MenuTable {
  uint32_t titleId;  // 0 for the popups that hang nowhere (Tray, View-mode)
  int itemWidth;
  std::span<const MenuEntry> entries;
};

// Menu items are 20 pixels high in every popup of the frame.
inline constexpr int kFrameMenuItemHeight = 20;

extern const MenuTable kVaultsMenu;
extern const MenuTable kEditMenu;
extern const MenuTable kViewMenu;
extern const MenuTable kToolsMenu;  // "&Language..." is appended after these
extern const MenuTable kHelpMenu;   // "&Help..." 32812 is put first when the branding allows
extern const MenuTable kTrayMenu;
extern const MenuTable kViewModeMenu;
inline constexpr uint32_t kLanguagePopupText = 156;  // "&Language..."
inline constexpr MenuEntry kHelpEntry{157, 32812, 312};

struct ToolBarButton {
  uint32_t commandId;
  uint32_t labelId;
};

struct ToolBarTable {
  std::span<const ToolBarButton> buttons;
  int buttonWidth, buttonHeight;
  int imageSize;  // the images are square
  uint32_t normalStrip, hotStrip, disabledStrip;
  int stripImageWidth;
};

extern const ToolBarTable kMainToolBar;
extern const ToolBarTable kLinkToolBar;

}  // namespace quillet::ui
