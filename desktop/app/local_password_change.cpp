#include "desktop/app/local_password_change.h"

#include "desktop/app/password_rules.h"

namespace quillet {

LocalPasswordChange::~LocalPasswordChange() {
  // There is no cancelling a re-encipherment once started: the dialog's end waits for it.
  if (worker_.joinable()) worker_.join();
}

bool LocalPasswordChange::Start(const LocalPasswordFields& fields, uint32_t window) {
  if (running()) return false;
  if (fields.masterPassword.empty()) {
    focus_ = LocalPasswordField::MasterPassword;
    context_.prompts.ShowMessage(Message::FromString(kPasswordTooShort));
    return false;
  }
  if (context_.backend.VerifyMasterPassword(fields.masterPassword) != 0) {
    focus_ = LocalPasswordField::MasterPassword;
    context_.prompts.ShowMessage(
        Message::FromString(kInvalidMasterPasswordEntered, CaptionRole::Error, MessageIcon::Error));
    return false;
  }
  if (const auto refusal = CheckNewLocalPassword(fields.password, fields.confirmation)) {
    focus_ = LocalPasswordField::Password;
    context_.prompts.ShowMessage(*refusal);
    return false;
  }
  // The request carries the master password just verified: the current one may be empty (no
  // password was asked at start because a vault was unlocked already) or out of date.
  done_.store(false, std::memory_order_relaxed);
  status_ = 0;
  worker_ = std::thread([this, master = fields.masterPassword, fresh = fields.password, window] {
    const uint32_t status = context_.backend.ChangeVaultPassword(master, fresh, imagePath_, vaultId_, window);
    status_ = status;
    done_.store(true, std::memory_order_release);
  });
  return true;
}

bool LocalPasswordChange::Finish() {
  if (!worker_.joinable()) return status_ == 0;
  worker_.join();
  if (status_ != 0) {
    context_.prompts.ShowMessage(Message::FromError(status_));
    return false;
  }
  return true;
}

}  // namespace quillet
