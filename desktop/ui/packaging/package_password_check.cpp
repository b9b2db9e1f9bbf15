#include "desktop/ui/packaging/package_password_check.h"

#include "desktop/app/password_rules.h"

namespace quillet::ui {

std::optional<PackagePasswordRefusal> CheckPackagePasswordFields(const std::u16string& password,
                                                                 const std::u16string& confirmation, PackageForm form,
                                                                 std::string* note) {
  if (password.size() < kMinimumPasswordLength) {
    return PackagePasswordRefusal{
        Message::FromString(kPasswordTooShort, CaptionRole::Information, MessageIcon::Information), false};
  }
  if (password != confirmation) {
    return PackagePasswordRefusal{
        Message::FromString(kConfirmationDiffers, CaptionRole::Information, MessageIcon::Information), true};
  }
  // What the form cannot use of the password (a zip takes ASCII alone, a self-extracting package
  // the characters up to U+00FF) is refused here rather than after the packing.
  if (auto refusal = CheckPackagePassword(password, form, note)) return PackagePasswordRefusal{*refusal, false};
  return std::nullopt;
}

}  // namespace quillet::ui
