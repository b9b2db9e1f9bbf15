// Adding a vault the service has just created or attached to the user's catalogue.
#pragma once

#include "desktop/app/core_context.h"

namespace quillet {

// Appends the entry, in place of an older entry of the same vault (an image attached again after
// its password was forgotten would otherwise be listed twice, and every login would try to open
// it a second time and fail); when the catalogue cannot be written the user is told, since the vault
// exists (and is unlocked) but would otherwise vanish from his list without a word. True when
// the entry was added.
bool AddToCatalogue(CoreContext& context, const CatalogueEntry& entry);

}  // namespace quillet
