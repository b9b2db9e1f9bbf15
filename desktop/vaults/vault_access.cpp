/*
 * Unlocks and locks catalogue vaults through the backend, and attaches an existing image file and
 * adds it to the catalogue. Each failure is shown through the context's prompts before its status
 * or dialog outcome is returned. The exception is a missing image during unlock, which goes to the
 * relocation flow instead of being shown here.
 */
#include "desktop/vaults/vault_access.h"

#include "common/text.h"
#include "desktop/app/password_rules.h"
#include "desktop/vaults/catalogue_update.h"
#include "desktop/vaults/image_relocation.h"
#include "platform/file.h"
#include "platform/format_volume.h"

namespace quillet {

platform::Win32Error UnlockVault(CoreContext& context, DriveLetter letter, const std::u16string& password) {
  std::optional<CatalogueEntry> found;
  // Catalogue entries store the drive as its root string, so the letter is compared in that form;
  // the first match wins.
  for (const CatalogueEntry& entry : context.catalogue.LoadAll()) {
    if (entry.driveLetter == letter.Root16()) {
      found = entry;
      break;
    }
  }
  if (!found) {
    // Mounting with no image path would read as a missing image and ask to relocate a vault the
    // catalogue does not hold.
    context.prompts.ShowMessage(Message::FromError(platform::ERROR_INVALID_DRIVE));
    return platform::ERROR_INVALID_DRIVE;
  }
  const uint32_t status = context.backend.Mount(letter, found->realPath, password, found->driveGuid, context.window);
  if (status == 0) return 0;
  // RelocateMissingImage decides the result: 0 when it reports success, otherwise the mount's own
  // status, with no further message shown here.
  if (IsMissingImageStatus(status)) {
    return RelocateMissingImage(context, status, *found, password) ? 0 : status;
  }
  context.prompts.ShowMessage(Message::FromError(status));
  return status;
}

platform::Win32Error LockVault(CoreContext& context, DriveLetter letter) {
  const uint32_t status = context.backend.Unmount(letter);
  if (status != 0) context.prompts.ShowMessage(Message::FromError(status));
  return status;
}

DialogOutcome AttachExistingImage(CoreContext& context, DriveLetter letter,
                                  const std::string& imagePath, const std::u16string& password,
                                  std::u16string* vaultId) {
  // A directory at the path counts as missing too, so one message covers both cases.
  if (!platform::FileExists(imagePath) || platform::DirectoryExists(imagePath)) {
    context.prompts.ShowMessage(Message::FromString(kImageFileMissing));
    return DialogOutcome::StayOpen;
  }
  // The length counts UTF-16 code units of the typed password.
  if (password.size() < kMinimumPasswordLength) {
    context.prompts.ShowMessage(Message::FromString(kPasswordTooShort));
    return DialogOutcome::StayOpen;
  }
  std::u16string id;
  const std::u16string path = Utf8ToUtf16(imagePath);
  // The attach is given both the typed vault password and the current master password; a nonzero
  // status keeps the dialog open and leaves the catalogue untouched.
  if (const uint32_t status = context.backend.Attach(letter, path, password,
                                                     context.login.masterPassword, &id, context.window)) {
    context.prompts.ShowMessage(Message::FromError(status));
    return DialogOutcome::StayOpen;
  }
  // Only the id, the letter's root and the image path are filled in; every other entry field keeps
  // its default.
  CatalogueEntry entry;
  entry.driveGuid = id;
  entry.driveLetter = letter.Root16();
  entry.realPath = path;
  AddToCatalogue(context, entry);
  // vaultId may be null, as the header's default allows, and is written only after the vault has
  // joined the catalogue.
  if (vaultId) *vaultId = id;
  return DialogOutcome::Close;
}

std::optional<std::string> BrowseForImage(CoreContext& context, const std::string& currentPath) {
  return context.prompts.ChoosePath(PathDialog::ImageFile, currentPath);
}

}  // namespace quillet
