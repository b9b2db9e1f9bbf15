// The desktop program's client of the driver: one function per control request, each building
// the fixed input record (common/control_records.h), making one synchronous call and returning 0
// or a Win32-style code. The records are built by the *Input functions, which call nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "platform/error.h"

namespace quillet {

// A control input as the driver takes it; empty when a field has no faithful form (see below), a
// path does not fit its field, a vault id is no GUID, or a volume size overflows.
using ControlInput = std::optional<std::vector<uint8_t>>;

ControlInput VaultCtlCreateInput(char16_t letter, const std::u16string& imagePath,
                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex, uint32_t window);
ControlInput VaultCtlAttachInput(char16_t letter, const std::u16string& imagePath,
                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                uint32_t window);
ControlInput VaultCtlMountInput(char16_t letter, const std::u16string& imagePath,
                               const std::u16string& masterPassword, const std::u16string& vaultId,
                               uint32_t window);
ControlInput VaultCtlUnmountInput(char16_t letter);
ControlInput VaultCtlForgetInput(const std::u16string& vaultId, const std::u16string& masterPassword);
ControlInput VaultCtlIdleTimeInput(uint64_t seconds);
// Create the password database, or verify the master password.
ControlInput VaultCtlMasterPasswordInput(const std::u16string& masterPassword);
ControlInput VaultCtlChangeMasterInput(const std::u16string& oldPassword, const std::u16string& newPassword);
ControlInput VaultCtlChangeVaultPasswordInput(const std::u16string& masterPassword,
                                             const std::u16string& newVaultPassword,
                                             const std::u16string& imagePath,
                                             const std::u16string& vaultId, uint32_t window);

// Drive letters this program has mounted (a successful create or mount) and not yet unmounted.
std::map<char16_t, uint8_t>& MountedLetters();

// Passwords travel as 8-bit strings of at most 63 characters in 64-byte fields. A longer one, or
// one with a character above U+00FF, has no faithful 8-bit form: such calls fail with
// ERROR_INVALID_PARAMETER (87) before anything is sent.

platform::Win32Error VaultCtlCreate(char16_t letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                    std::u16string* vaultId, uint32_t window);
platform::Win32Error VaultCtlAttach(char16_t letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    std::u16string* vaultId, uint32_t window);
platform::Win32Error VaultCtlMount(char16_t letter, const std::u16string& imagePath,
                                   const std::u16string& masterPassword, const std::u16string& vaultId,
                                   uint32_t window);
platform::Win32Error VaultCtlUnmount(char16_t letter);
platform::Win32Error VaultCtlForget(const std::u16string& vaultId, const std::u16string& masterPassword);
platform::Win32Error VaultCtlGetMethods(std::vector<MethodInfo>* methods);
platform::Win32Error VaultCtlSetIdleTime(uint64_t seconds);
platform::Win32Error VaultCtlCreatePasswordDb(const std::u16string& masterPassword);
platform::Win32Error VaultCtlChangeMasterPassword(const std::u16string& oldPassword,
                                                  const std::u16string& newPassword);
platform::Win32Error VaultCtlVerifyMasterPassword(const std::u16string& masterPassword);
platform::Win32Error VaultCtlChangeVaultPassword(const std::u16string& masterPassword,
                                                 const std::u16string& newVaultPassword,
                                                 const std::u16string& imagePath, const std::u16string& vaultId,
                                                 uint32_t window);

uint8_t VaultCtlIsMounted(char16_t letter);
// The catalogue's drive letters, in catalogue order, are the caller's to give.
bool VaultCtlAnyMounted(const std::vector<char16_t>& catalogueLetters);
bool VaultCtlUnmountAll(const std::vector<char16_t>& catalogueLetters);

// The text for an error code: the table of custom statuses by string id, anything else as the
// system words it. `lookup` gives a string of the active language by id (empty: English).
using StringLookup = std::function<std::string(uint32_t id)>;
std::string VaultCtlErrorText(platform::Win32Error code, const StringLookup& lookup = {});
// Shows the text through the caller's way of showing an error (a message box, stderr).
void VaultCtlShowError(platform::Win32Error code, const std::function<void(const std::string&)>& show,
                       const StringLookup& lookup = {});

}  // namespace quillet
