// The checks and proposals of the new-vault wizard's pages, as free functions its pages call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/method_info.h"
#include "desktop/app/language.h"
#include "desktop/app/password_rules.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/user_prompts.h"

namespace quillet {

// String ids the wizard's checks name.
inline constexpr uint32_t kEnterValidImagePath = 2137;
inline constexpr uint32_t kImagePathExists = 2138;
inline constexpr uint32_t kFileAlreadyExists = 220;
inline constexpr uint32_t kEnterSize = 2135;
inline constexpr uint32_t kEnterKeyLength = 2136;
inline constexpr uint32_t kKeyLengthOutOfRange = 234;
inline constexpr uint32_t kSizeOutOfRange = 223;
inline constexpr uint32_t kKeyLengthDivisibleBy = 262;
inline constexpr const char* kNoMethodText =
    "Error, could not obtain encryption method.  The vault will not be created";
inline constexpr const char* kNotAPositiveInteger = "Please enter a positive integer.";

// The "DefaultVaultPath" folder with a trailing '/', created when missing (a failure is left for
// the image path check to find).
std::string PrepareVaultFolder(const SettingsStore& settings);

// The first of `folder`/Vault1.cfx, Vault2.cfx, ... that does not exist. `folder` ends with '/'
// or gets one.
std::string FirstFreeImagePath(const std::string& folder);

// Page 1: a relative path (2137), an existing folder (2111) or an existing file (2138) is refused
// with an error box; the focus goes back to the path edit.
std::optional<Message> CheckImagePath(const std::string& path);

// Page 2, with "Set the local password for the Vault" checked: at least 6 characters (204),
// confirmed (205). Nothing to check when it is clear.
std::optional<Message> CheckVaultPassword(bool setLocalPassword, const std::u16string& password,
                                          const std::u16string& confirmation);

// Page 3's fields for a method: its key lengths in bits and the hint "The key length must be
// divisible by" and the step in bits.
struct KeyLengthFields {
  uint32_t minimumBits = 0;
  uint32_t maximumBits = 0;
  uint32_t defaultBits = 0;
  std::string hint;
};
KeyLengthFields KeyLengthFieldsFor(const MethodInfo& method, const LanguageStrings& strings);

// The key-length rule: at least the minimum, at most the maximum, and divisible by the step, all
// in bits. A method without a step takes any whole number of bytes in its range.
bool KeyLengthAllowed(uint64_t bits, const MethodInfo& method);

// An unsigned decimal number of at most 32 bits, as the digits-only edits hold; nothing otherwise.
std::optional<uint32_t> ParseUnsigned(const std::string& text);

// The description box of "More information...": 2139 for "AES", 2140 for "Blowfish", 2141 for
// "Triple DES"; nothing for another method.
std::optional<uint32_t> MethodDescription(const std::u16string& methodName);

// The volume label a new vault gets: the image file's name without folder and extension.
std::string ImageBaseName(const std::string& imagePath);

}  // namespace quillet
