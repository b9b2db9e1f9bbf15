// What cofferctl pack and cofferctl mail share: the choice of package form, the items named on
// the command line, the package password and the writing of the package.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace quillet::cli {

enum class PackageForm { Exe, Zip };

// --exe or --zip; nothing, with the reason in `problem`, when neither or both are given.
std::optional<PackageForm> ChosenPackageForm(const Arguments& args, std::string* problem);

// The items as the file list would name them: plain names of the current folder's entries
// ("Reports/" is taken as "Reports"). A usage problem for anything else, or for a name given
// twice; an empty text when all are fine.
std::string CheckItemNames(std::vector<std::string>* names);

// Whether every item exists as a file or folder in `folder`; prints what is missing.
bool ItemsExist(const std::string& folder, const std::vector<std::string>& names);

// The package password, asked twice on a terminal. Refused with a message: fewer than 6
// characters, and any password the chosen form would not use whole (see docs/cli_packaging.md).
std::optional<std::u16string> NewPackagePassword(const Arguments& args, PackageForm form);

// Packs the items of `folder` into `destination`. The package is written under a temporary name
// beside it and renamed into place once complete: a file already at `destination` is replaced
// only then, and a failure leaves nothing behind. 0, or 1 after a message.
int WritePackage(PackageForm form, const std::string& folder, const std::vector<std::string>& names,
                 const std::string& destination, const std::u16string& password);

}  // namespace quillet::cli
