/*
 * Checks a new password against the length and confirmation rules, and returns the message of the
 * first rule broken.
 */
#include "desktop/app/password_rules.h"

namespace quillet {

std::optional<Message> CheckNewMasterPassword(const std::u16string& password,
                                              const std::u16string& confirmation) {
  if (password.size() < kMinimumPasswordLength) return Message::FromString(kPasswordTooShort);
  if (confirmation != password) return Message::FromString(kConfirmationDiffers);
  return std::nullopt;
}

std::optional<Message> CheckNewLocalPassword(const std::u16string& password,
                                             const std::u16string& confirmation) {
  // Unlike the master rule, empty is allowed: a 3-character entry is refused with 204, while an
  // empty one passes if its confirmation is empty too.
  if (!password.empty() && password.size() < kMinimumPasswordLength) {
    return Message::FromString(kPasswordTooShort);
  }
  if (confirmation != password) return Message::FromString(kConfirmationDiffers);
  return std::nullopt;
}

}  // namespace quillet
