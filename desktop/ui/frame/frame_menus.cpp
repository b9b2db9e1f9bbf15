/*
 * Holds the constant tables the frame builds its popups and tool bars from. Each MenuTable pairs a
 * title string id and an item width with a span over one of the entry arrays below, and BuildMenus
 * walks that span in order, turning each entry into an item. Each ToolBarTable gives the button
 * list, the button and image sizes, the three artwork strips and the width of one strip image.
 */
#include "desktop/ui/frame/frame_menus.h"

#include "desktop/ui/base/command_ids.h"

namespace quillet::ui {
namespace {

// A value-initialized entry has string id 0, which the menu builder turns into a separator; its
// command and bitmap ids are never read.
constexpr MenuEntry kSeparator{};

constexpr MenuEntry kVaults[] = {
    {203, cmd::kCreateVault, 206},
    {267, cmd::kOpenVault},
    kSeparator,
    {134, cmd::kUnlock, 305},
    {135, cmd::kLock, 306},
    kSeparator,
    {136, cmd::kRename},
    {249, cmd::kChangePassword},
    {137, cmd::kFormat},
    {138, cmd::kProperties},
    {139, cmd::kDeleteVault, 307},
    kSeparator,
    {140, cmd::kExit},
};

constexpr MenuEntry kEdit[] = {
    {141, cmd::kCut, 310},
    {142, cmd::kCopy, 309},
    {143, cmd::kPaste, 311},
    kSeparator,
    {144, cmd::kSelectAll},
    {145, cmd::kInvertSelection},
};

constexpr MenuEntry kView[] = {
    {146, cmd::kOpenExplorer},
    kSeparator,
    {148, cmd::kViewTitles},
    {149, cmd::kViewList},
    {150, cmd::kViewDetails},
    kSeparator,
    {151, cmd::kRefresh, 308},
    kSeparator,
    {237, cmd::kToolbar},
};

constexpr MenuEntry kTools[] = {
    {152, cmd::kPreferences},
    kSeparator,
    {153, cmd::kEncryptFiles, 313},
    {154, cmd::kDecrypt, 314},
    {155, cmd::kEmailFiles, 315},
};

constexpr MenuEntry kHelp[] = {
    {158, cmd::kCheckForUpdate},
    {159, cmd::kAbout, 304},
};

// The tray popup reuses the Unlock and Lock string and bitmap ids of the Vaults menu but carries
// its own tray command ids, so the two menus can be handled apart.
constexpr MenuEntry kTray[] = {
    {210, cmd::kShowVaults},
    {134, cmd::kTrayUnlock, 305},
    {135, cmd::kTrayLock, 306},
    {211, cmd::kLockAndQuit},
};

// The same three entries as in the View menu, for the popup that the kViewMode command opens at
// the cursor from the main tool bar's view-mode button.
constexpr MenuEntry kViewMode[] = {
    {148, cmd::kViewTitles},
    {149, cmd::kViewList},
    {150, cmd::kViewDetails},
};

constexpr ToolBarButton kMainButtons[] = {
    {cmd::kCreateVault, 222}, {cmd::kUnlock, 215},       {cmd::kLock, 216},       {cmd::kOpenExplorer, 217},
    {cmd::kViewMode, 218},    {cmd::kEncryptFiles, 153}, {cmd::kEmailFiles, 219},
};

constexpr ToolBarButton kLinkButtons[] = {
    {cmd::kRecommendFriend, 2128},
};

}  // namespace

// A title id of 0, as for Tray and ViewMode, gives an untitled popup; BuildMenus puts neither of
// these on the menu bar.
const MenuTable kVaultsMenu{133, 120, kVaults};
const MenuTable kEditMenu{132, 100, kEdit};
const MenuTable kViewMenu{131, 140, kView};
const MenuTable kToolsMenu{130, 130, kTools};
const MenuTable kHelpMenu{129, 115, kHelp};
const MenuTable kTrayMenu{0, 115, kTray};
const MenuTable kViewModeMenu{0, 140, kViewMode};

// Main bar: 110 by 60 buttons with 40-pixel square images and a strip image width of 32; the link
// bar uses 110 by 36 buttons with 16-pixel images and a width of 16.
const ToolBarTable kMainToolBar{kMainButtons, 110, 60, 40, art::kToolbarNormal, art::kToolbarHot,
                                art::kToolbarDisabled, 32};
const ToolBarTable kLinkToolBar{kLinkButtons, 110, 36, 16, art::kLinkNormal, art::kLinkHot, art::kLinkDisabled, 16};

}  // namespace quillet::ui
