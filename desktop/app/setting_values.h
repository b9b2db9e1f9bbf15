// The settings by their registry names, as text: for cofferctl config and anything else that
// edits them without the Preferences dialog. Writes keep the dialog's rules: the check boxes are 0
// or 1, the hot key and the lock time-out one of their list's entries, the port 0 to 9999, texts
// what their readers can hold; a language must be one of the installed modules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/app/settings_store.h"
#include "desktop/app/vault_backend.h"
#include "platform/error.h"

namespace quillet {

struct SettingName {
  const char* name;
  bool writable;  // false for the installer's "version" and "installPath"
};

// The settings store's values in the order of its table, then the installer's two.
const std::vector<SettingName>& SettingNames();

// The name as the registry spells it, for a name given in any case; nothing for an unknown one.
std::optional<std::string> FindSettingName(const std::string& name);

// The value as text (numbers in decimal). Reading creates a missing value with its default, as
// every read of the settings store does. `name` as FindSettingName gives it.
std::string ReadSettingText(const SettingsStore& store, const std::string& name);

// Checks the value against the setting's rule and writes it: nothing when written, otherwise the
// reason it was refused (nothing is written then).
std::optional<std::string> WriteSettingText(const SettingsStore& store, const std::string& name,
                                            const std::string& value);

// What follows a change of "LockAfterMin", as after the Preferences dialog's OK: the auto-lock
// time-out goes to the driver, which keeps it for the requesting user and applies it to that
// user's vaults. 0, or the driver client's code (the value stays stored either way, and the
// program sends it again when it starts).
platform::Win32Error SendAutoLockTimeout(const SettingsStore& store, VaultBackend& backend);

// The entries of the Preferences dialog's lists.
const std::vector<std::string>& HotKeyChoices();       // "None", "F1" ... "F12"
const std::vector<std::string>& LockAfterMinChoices();  // "None", "1", "2", "3", "5", "10", "30", "60"

// The port field's check: nothing when the text is an unsigned decimal number from 0 to 9999,
// otherwise the framework's message for it.
std::optional<std::string> CheckSmtpPortText(const std::string& text, uint32_t* port);

}  // namespace quillet
