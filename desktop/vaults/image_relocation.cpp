#include "desktop/vaults/image_relocation.h"

#include "common/text.h"
#include "platform/error.h"

namespace quillet {

bool IsMissingImageStatus(platform::Win32Error status) {
  return status == platform::ERROR_INVALID_NAME || status == platform::ERROR_BAD_PATHNAME;
}

bool RelocateMissingImage(CoreContext& context, platform::Win32Error status, const CatalogueEntry& entry,
                          const std::u16string& masterPassword) {
  const std::optional<DriveLetter> letter = entry.drive();
  if (!letter) return false;
  while (IsMissingImageStatus(status)) {
    if (!context.prompts.AskYesNo(
            Message::FromString(kLookForMovedImage, CaptionRole::Question, MessageIcon::Error))) {
      return false;
    }
    const auto path = context.prompts.ChoosePath(PathDialog::ImageLocation, Utf16ToUtf8(entry.realPath));
    if (!path) return false;
    const std::u16string newPath = Utf8ToUtf16(*path);
    status = context.backend.Mount(*letter, newPath, masterPassword, entry.driveGuid, context.window);
    if (status != 0) continue;
    // The moved entry is appended before the old one goes, so a failed write never loses it;
    // removing the first entry with the old path then gives the same catalogue as removing first.
    CatalogueEntry moved = entry;
    moved.realPath = newPath;
    if (context.catalogue.Add(moved)) context.catalogue.RemoveByImagePath(entry.realPath);
    return true;
  }
  return false;
}

MissingImageHandler RelocationHandler(CoreContext& context) {
  return [&context](platform::Win32Error status, const CatalogueEntry& entry, const std::u16string& masterPassword) {
    return RelocateMissingImage(context, status, entry, masterPassword);
  };
}

}  // namespace quillet
