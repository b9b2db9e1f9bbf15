// The rules for new passwords: what the dialogs check before anything reaches the service.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "desktop/app/user_prompts.h"

namespace quillet {

inline constexpr size_t kMinimumPasswordLength = 6;

// String ids of the rule messages, for every dialog and command that checks an entry.
inline constexpr uint32_t kPasswordTooShort = 204;   // "Password must have at least 6 characters"
inline constexpr uint32_t kConfirmationDiffers = 205;  // "Confirm password must be same as password"
inline constexpr uint32_t kPathIsFolder = 2111;  // "You have entered a directory path, please enter a file path"

// A new master password (created or changed): at least 6 characters, confirmed exactly. The
// message to show when the rule is broken, nothing when the password is accepted.
std::optional<Message> CheckNewMasterPassword(const std::u16string& password,
                                              const std::u16string& confirmation);

// A new local (vault) password: empty, meaning the vault is guarded by the master password alone,
// or at least 6 characters; confirmed exactly.
std::optional<Message> CheckNewLocalPassword(const std::u16string& password,
                                             const std::u16string& confirmation);

}  // namespace quillet
