#include "desktop/app/login.h"

#include "common/status.h"
#include "desktop/app/master_password.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet {

std::string DefaultPasswordDbPath() { return platform::JoinPath(platform::ProgramDir(), kPasswordDbName); }

LoginUnlockResult LoginUnlock(CoreContext& context, const MissingImageHandler& missingImage) {
  LoginUnlockResult result;
  const std::vector<CatalogueEntry> entries = context.catalogue.LoadAll();
  const std::u16string master = context.login.masterPassword;
  result.verifyStatus = context.backend.VerifyMasterPassword(master);
  if (result.verifyStatus == VAULT_STATUS_SERVICE_NOT_RUNNING) {
    context.prompts.ShowMessage(
        Message::FromString(kServiceNotRunningText, CaptionRole::Information, MessageIcon::Error));
    return result;
  }
  if (result.verifyStatus == 0) context.login.confirmed = true;

  bool anyUnlocked = false;
  for (const CatalogueEntry& entry : entries) {
    VaultUnlockResult vault{entry};
    const std::optional<DriveLetter> letter = entry.drive();
    vault.status = letter ? context.backend.Mount(*letter, entry.realPath, master, entry.driveGuid, context.window)
                          : uint32_t(platform::ERROR_INVALID_DRIVE);
    vault.unlocked = vault.status == 0 || (missingImage && missingImage(vault.status, entry, master));
    anyUnlocked = anyUnlocked || vault.unlocked;
    result.vaults.push_back(std::move(vault));
  }
  if (anyUnlocked || context.login.confirmed) {
    result.succeeded = true;
    return result;
  }
  context.prompts.ShowMessage(Message::FromString(kNoDisksToMount, CaptionRole::Information, MessageIcon::Error));
  return result;
}

bool AnyCatalogueVaultUnlocked(CoreContext& context) {
  for (const CatalogueEntry& entry : context.catalogue.LoadAll()) {
    if (const auto letter = entry.drive(); letter && context.backend.DriveInUse(*letter)) return true;
  }
  return false;
}

bool StartupLogin::CreateMasterPassword() {
  const auto password = AskNewMasterPassword(context_);
  if (!password) return false;
  // A database the service could not make would leave the user with a password that guards
  // nothing and every later request failing; he is told now and the start ends.
  if (const uint32_t status = context_.backend.CreatePasswordDb(*password)) {
    context_.prompts.ShowMessage(Message::FromError(status));
    return false;
  }
  context_.login.confirmed = true;
  // The new password is current at once, also when a vault is unlocked already and no unlock
  // follows: a confirmed login must never send an empty master password.
  context_.login.masterPassword = *password;
  entered_ = *password;
  created_ = true;
  return true;
}

bool StartupLogin::AskPassword() {
  // The service keeps the database readable only to itself; that the file exists is what
  // counts, as asking for its attributes does.
  if (!platform::FileExists(passwordDbPath_) && !CreateMasterPassword()) return false;
  alreadyUnlocked_ = AnyCatalogueVaultUnlocked(context_);
  if (alreadyUnlocked_ || created_) return true;
  if (platform::FileExists(passwordDbPath_)) {
    const auto password = AskMasterPassword(context_);
    if (!password) return false;
    entered_ = *password;
    return true;
  }
  return CreateMasterPassword();
}

bool StartupLogin::Unlock(const MissingImageHandler& missingImage) {
  if (alreadyUnlocked_) return true;
  context_.login.masterPassword = entered_;
  return LoginUnlock(context_, missingImage).succeeded;
}

}  // namespace quillet
