// Command ids of the menus, tool bars and accelerators, and the resource ids of the pictures they
// show. A command id is what a menu entry or a button sends through the command chain; the same
// number is also the language module's string id of nothing in particular, so keep the two apart.
#pragma once

#include <cstdint>

namespace quillet::ui {

namespace cmd {
// Vaults
inline constexpr uint32_t kCreateVault = 32844;
inline constexpr uint32_t kOpenVault = 32869;
inline constexpr uint32_t kUnlock = 32789;
inline constexpr uint32_t kLock = 32790;
inline constexpr uint32_t kRename = 32791;
inline constexpr uint32_t kChangePassword = 32867;
inline constexpr uint32_t kFormat = 32792;
inline constexpr uint32_t kProperties = 32793;
inline constexpr uint32_t kDeleteVault = 32794;
inline constexpr uint32_t kExit = 57665;
// Edit
inline constexpr uint32_t kCut = 57635;
inline constexpr uint32_t kCopy = 57634;
inline constexpr uint32_t kPaste = 57637;
inline constexpr uint32_t kSelectAll = 32799;
inline constexpr uint32_t kInvertSelection = 32800;
// View
inline constexpr uint32_t kOpenExplorer = 57601;  // "Launch explorer", "Open in explorer window"
inline constexpr uint32_t kViewTitles = 32803;
inline constexpr uint32_t kViewList = 32816;
inline constexpr uint32_t kViewDetails = 32815;
inline constexpr uint32_t kRefresh = 32788;
inline constexpr uint32_t kToolbar = 59392;
inline constexpr uint32_t kViewMode = 32846;  // "View...": the View-mode popup at the pointer
// Tools
inline constexpr uint32_t kPreferences = 32807;
inline constexpr uint32_t kEncryptFiles = 505;
inline constexpr uint32_t kDecrypt = 32809;
inline constexpr uint32_t kEmailFiles = 506;
inline constexpr uint32_t kLanguageFirst = 21000;  // 21000 + the language's index
inline constexpr uint32_t kLanguageLast = 21050;
// Help
inline constexpr uint32_t kHelp = 32812;
inline constexpr uint32_t kHelpIndex = 57670;
inline constexpr uint32_t kHelpFinder = 3;
inline constexpr uint32_t kCheckForUpdate = 32813;
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kOnlineHelp = 32882;
inline constexpr uint32_t kRecommendFriend = 32872;
// Tray
inline constexpr uint32_t kShowVaults = 32852;
inline constexpr uint32_t kTrayUnlock = 32853;
inline constexpr uint32_t kTrayLock = 32854;
inline constexpr uint32_t kLockAndQuit = 32866;
}  // namespace cmd

// Pictures of the program's own artwork (resources/art/<id>.png, compiled into the program).
namespace art {
inline constexpr uint32_t kProgramIcon = 200;
inline constexpr uint32_t kToolbarNormal = 200;  // the main tool bar's strips, 32-pixel images
inline constexpr uint32_t kToolbarHot = 316;
inline constexpr uint32_t kToolbarDisabled = 302;
inline constexpr uint32_t kLinkNormal = 317;  // the link tool bar's strips, 16-pixel images
inline constexpr uint32_t kLinkHot = 319;
inline constexpr uint32_t kLinkDisabled = 318;
inline constexpr uint32_t kPageGeneral = 191;  // Preferences page icons, 32 x 32
inline constexpr uint32_t kPageSecurity = 190;
inline constexpr uint32_t kPageEmail = 207;
inline constexpr uint32_t kTreeImages = 194;  // the vault tree's images (194 to 196)
inline constexpr uint32_t kAboutPicture = 502;  // the branding module's
}  // namespace art

// Window messages the frame handles besides the service's.
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kWmTrayNotify = kWmUser + 1;
inline constexpr uint32_t kWmTrayAdd = kWmUser + 2;
inline constexpr uint32_t kWmTrayRemove = kWmUser + 3;

}  // namespace quillet::ui
