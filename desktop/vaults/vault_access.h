// Unlocking and locking a catalogue vault (the callers of the Unlock and Lock dialogs), and
// bringing an existing image into the catalogue (Open Existing Image).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/master_password.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kImageFileMissing = 269;  // the image to attach does not exist

// Mounts the catalogue vault of `letter` with the typed password, which the service takes as the
// master password (and otherwise as the vault's own). A missing image leads to the relocation
// question; other failures are shown with the error's text. 0 when the vault is unlocked, else
// the mount's status (ERROR_INVALID_DRIVE when no catalogue vault has the letter).
platform::Win32Error UnlockVault(CoreContext& context, DriveLetter letter, const std::u16string& password);

// Unmounts the vault of `letter`; a failure is shown with the error's text. 0 or its status.
platform::Win32Error LockVault(CoreContext& context, DriveLetter letter);

// OK of Open Existing Image: the image must exist (message 269), the typed password, the vault's
// own, must have at least 6 characters (message 204); then the service attaches the image and
// leaves it unlocked on the letter, and the vault joins the catalogue. StayOpen after a refusal
// or a failed attach (its error shown).
DialogOutcome AttachExistingImage(CoreContext& context, DriveLetter letter,
                                  const std::string& imagePath, const std::u16string& password,
                                  std::u16string* vaultId = nullptr);

// The browse button of Open Existing Image: the chosen file replaces the path.
std::optional<std::string> BrowseForImage(CoreContext& context, const std::string& currentPath);

}  // namespace quillet
