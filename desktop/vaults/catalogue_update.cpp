/*
 * Adds a vault's entry to the catalogue and tells the user when the catalogue file cannot be
 * written.
 */
#include "desktop/vaults/catalogue_update.h"

#include "common/text.h"

namespace quillet {

bool AddToCatalogue(CoreContext& context, const CatalogueEntry& entry) {
  // A true result from AddReplacing means the entry was stored. Otherwise the message names the
  // image path, the drive and the catalogue file.
  if (context.catalogue.AddReplacing(entry)) return true;
  context.prompts.ShowMessage(Message::FromText(
      "The vault " + Utf16ToUtf8(entry.realPath) + " is unlocked on " + Utf16ToUtf8(entry.driveLetter) +
          ", but the list of vaults (" + context.catalogue.path() + ") could not be written.",
      CaptionRole::Error, MessageIcon::Error));
  return false;
}

}  // namespace quillet
