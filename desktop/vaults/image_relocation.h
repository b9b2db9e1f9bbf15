// The missing-image handler: when a vault's image is not where the catalogue says, the user may
// point the catalogue at its new place, and the vault is unlocked from there.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/login.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kLookForMovedImage = 264;  // asks whether to look for the moved image

// The statuses with which a mount reports that the service found no image file (123) or no
// folder for it (161).
bool IsMissingImageStatus(platform::Win32Error status);

// For a missing-image status: asks (string 264, Yes/No) whether to look for the image, takes its
// new path (CImagePath, prefilled with the catalogue's path) and mounts the vault from there with
// `masterPassword`, asking again while the image stays missing. After a successful mount the
// catalogue entry takes the new path and moves to the end of the catalogue. True when the vault
// ended up unlocked; false at once, without a word, for any other status, and when the user says
// No or cancels the path, or the mount fails otherwise.
bool RelocateMissingImage(CoreContext& context, platform::Win32Error status, const CatalogueEntry& entry,
                          const std::u16string& masterPassword);

// The handler for LoginUnlock.
MissingImageHandler RelocationHandler(CoreContext& context);

}  // namespace quillet
