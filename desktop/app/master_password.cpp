/*
 * Drives the master-password dialogs through UserPrompts and leaves every judgement of a password
 * to the backend's VerifyMasterPassword. MasterGate and ChangeMasterPassword record a confirmed
 * password in context.login, and later gated commands read that to skip asking.
 */
#include "desktop/app/master_password.h"

#include "desktop/app/password_rules.h"

namespace quillet {

std::optional<std::u16string> AskMasterPassword(CoreContext& context) {
  // The login counter advances only when program settings exist; without them the dialog is still
  // shown.
  if (context.programSettings != nullptr) CountLoginShown(*context.programSettings);
  const auto entry = context.prompts.AskPassword(PasswordDialog::EnterMaster);
  if (!entry) return std::nullopt;
  return entry->password;
}

std::optional<std::u16string> AskNewMasterPassword(CoreContext& context) {
  // Each refused entry shows its rule message and asks again, until the rules pass or the dialog
  // is cancelled.
  for (;;) {
    const auto entry = context.prompts.AskPassword(PasswordDialog::CreateMaster);
    if (!entry) return std::nullopt;
    const auto refusal = CheckNewMasterPassword(entry->password, entry->confirmation);
    if (!refusal) return entry->password;
    context.prompts.ShowMessage(*refusal);
  }
}

bool MasterGate(CoreContext& context) {
  if (context.login.confirmed) return true;
  const auto password = AskMasterPassword(context);
  if (!password) return false;
  // The entered text becomes the current password before the service has judged it.
  context.login.masterPassword = *password;
  // On refusal masterPassword keeps the wrong text and confirmed stays false, so the next gated
  // command asks again.
  if (context.backend.VerifyMasterPassword(*password) == 0) {
    context.login.confirmed = true;
    return true;
  }
  context.prompts.ShowMessage(Message::FromString(kMasterPasswordNotCorrect));
  return false;
}

DialogOutcome ChangeMasterPassword(CoreContext& context, const std::u16string& oldPassword,
                                   const std::u16string& newPassword, const std::u16string& confirmation) {
  if (context.backend.VerifyMasterPassword(oldPassword) != 0) {
    context.prompts.ShowMessage(Message::FromString(kWrongMasterPassword));
    return DialogOutcome::StayOpen;
  }
  if (const auto refusal = CheckNewMasterPassword(newPassword, confirmation)) {
    context.prompts.ShowMessage(*refusal);
    return DialogOutcome::StayOpen;
  }
  // The login state changes only after the service succeeds, so a refused change leaves the old
  // password current.
  if (const uint32_t status = context.backend.ChangeMasterPassword(oldPassword, newPassword)) {
    context.prompts.ShowMessage(Message::FromError(status));
    return DialogOutcome::StayOpen;
  }
  context.login.masterPassword = newPassword;
  context.login.confirmed = true;
  return DialogOutcome::Close;
}

}  // namespace quillet
