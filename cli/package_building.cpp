/*
 * Settles the two choices that pack and mail both make before a package is written: exactly one of
 * --exe and --zip, which gives the package form, and the package password, which on a terminal is
 * typed twice.
 */
#include "cli/package_building.h"

#include "cli/passwords.h"

namespace quillet::cli {

std::optional<PackageForm> ChosenPackageForm(const Arguments& args, std::string* problem) {
  const bool exe = args.Has("exe");
  const bool zip = args.Has("zip");
  if (exe == zip) {
    *problem = exe ? "choose one of --exe and --zip" : "choose --exe (self-extracting program) or --zip (protected zip archive)";
    return std::nullopt;
  }
  return exe ? PackageForm::Exe : PackageForm::Zip;
}

std::optional<std::u16string> ReadPackagePassword(const Arguments& args) {
  return ReadPassword(args, PasswordKind::Vault, "Package password", /*confirm=*/true);
}

}  // namespace quillet::cli
