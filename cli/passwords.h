// Where cofferctl takes passwords from: --password-fd N, then the environment, then the terminal.
#pragma once

#include <optional>
#include <string>

#include "cli/arguments.h"

namespace quillet::cli {

enum class PasswordKind { Master, Vault, NewVault };

// The password as UTF-16, or nothing (with a message on stderr) when none could be read.
// With --password-fd, each password the command needs is one line of that descriptor, in the
// order the command asks for them. `confirm` asks twice on a terminal and compares.
std::optional<std::u16string> ReadPassword(const Arguments& args, PasswordKind kind,
                                           const std::string& prompt, bool confirm = false);

}  // namespace quillet::cli
