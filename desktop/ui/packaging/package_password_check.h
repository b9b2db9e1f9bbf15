// The package password's checks shared by Encrypt files and Send as secure e-mail, in their
// order: at least six characters (204), the confirmation the same (205), then what the chosen
// package form can use of it.
#pragma once

#include <optional>
#include <string>

#include "desktop/app/user_prompts.h"
#include "desktop/packaging/package_job.h"

namespace quillet::ui {

struct PackagePasswordRefusal {
  Message message;
  bool onConfirmation = false;  // focus the confirmation edit, else the password edit
};

// Nothing when the password may be used; `note` gets a warning to show before going on.
std::optional<PackagePasswordRefusal> CheckPackagePasswordFields(const std::u16string& password,
                                                                 const std::u16string& confirmation, PackageForm form,
                                                                 std::string* note);

}  // namespace quillet::ui
