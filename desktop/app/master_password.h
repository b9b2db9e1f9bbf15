// The master password: the dialogs that enter and create it, the gate that commands pass before
// they act, and the change of the Security page. The manager never judges a password itself; it
// asks the service (VerifyMasterPassword).
#pragma once

#include <optional>
#include <string>

#include "desktop/app/core_context.h"

namespace quillet {

inline constexpr uint32_t kWrongMasterPassword = 230;      // "Wrong master password"
inline constexpr uint32_t kMasterPasswordNotCorrect = 260;  // "Master password is not correct"

// Runs CMasterPassword, which advances the login counter "numLoginShown" each time it is shown.
// The entered text, or nothing on Cancel.
std::optional<std::u16string> AskMasterPassword(CoreContext& context);

// Runs CCreateMasterPassword until it is cancelled or its entry keeps the rules: a refused entry
// shows the rule's message and the dialog stays open. The new password, or nothing on Cancel.
std::optional<std::u16string> AskNewMasterPassword(CoreContext& context);

// Before Create vault, Open existing image, Delete vault and Change password: passes at once once
// the master password was confirmed in this run; otherwise asks for it and has the service judge
// it. A refused password shows message 260 and stops; the next gated command asks again. Cancel
// stops silently.
bool MasterGate(CoreContext& context);

enum class DialogOutcome { Close, StayOpen };

// OK of CChangeMasterPassword. The old password is judged by the service (message 230), the new one
// by the rules; then the service re-enciphers the database. After a successful change the new
// password is the current one (and confirmed), so later requests carry the password the service
// now knows; a change the service refuses is shown with its error and the dialog stays open.
DialogOutcome ChangeMasterPassword(CoreContext& context, const std::u16string& oldPassword,
                                   const std::u16string& newPassword, const std::u16string& confirmation);

}  // namespace quillet
