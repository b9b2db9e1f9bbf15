// What cofferctl pack and cofferctl mail share: the choice of package form and the package
// password. The checks and the writing are the desktop core's (desktop/packaging/package_job.h).
#pragma once

#include <optional>
#include <string>

#include "cli/arguments.h"
#include "desktop/packaging/package_job.h"

namespace quillet::cli {

// --exe or --zip; nothing, with the reason in `problem`, when neither or both are given.
std::optional<PackageForm> ChosenPackageForm(const Arguments& args, std::string* problem);

// The package password, asked twice on a terminal; the core checks it.
std::optional<std::u16string> ReadPackagePassword(const Arguments& args);

}  // namespace quillet::cli
