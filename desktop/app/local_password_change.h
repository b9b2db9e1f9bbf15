// A vault's local password change (CChangeLocalPassword): the checks of its OK button, and the
// change itself, which the service performs while it re-enciphers the vault on a worker thread.
// The dialog shows the service's progress messages (WM_VAULT_REKEY_PROGRESS to its window) and
// polls done() on its timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "desktop/app/core_context.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kInvalidMasterPasswordEntered = 2108;  // "Invalid master password entered"
inline constexpr uint32_t kChangingLocalPassword = 2109;  // the progress window's caption

// The dialog's edits; focus() names the one to focus after a refusal.
enum class LocalPasswordField { Password, Confirmation, MasterPassword };

struct LocalPasswordFields {
  std::u16string password;      // empty: the vault is guarded by the master password alone
  std::u16string confirmation;
  std::u16string masterPassword;
};

class LocalPasswordChange {
 public:
  LocalPasswordChange(CoreContext& context, std::u16string vaultId, std::u16string imagePath)
      : context_(context), vaultId_(std::move(vaultId)), imagePath_(std::move(imagePath)) {}
  ~LocalPasswordChange();
  LocalPasswordChange(const LocalPasswordChange&) = delete;
  LocalPasswordChange& operator=(const LocalPasswordChange&) = delete;

  // OK: checks the entry (an empty master password gives message 204, one the service refuses
  // message 2108, then the new-password rules) and starts the change on a worker thread. False
  // when the entry was refused: a message was shown and the dialog stays in editing, with the
  // focus on focus(). `window` receives the service's progress messages.
  bool Start(const LocalPasswordFields& fields, uint32_t window);

  bool running() const { return worker_.joinable(); }
  // The worker has ended (set last by the worker).
  bool done() const { return done_.load(std::memory_order_acquire); }
  // Once done: collects the worker. True when the password was changed (the dialog closes);
  // false when the service refused the change, whose error was shown: the dialog returns to
  // editing, so the user may try again or cancel.
  bool Finish();

  platform::Win32Error status() const { return status_; }
  LocalPasswordField focus() const { return focus_; }

 private:
  CoreContext& context_;
  std::u16string vaultId_;
  std::u16string imagePath_;
  std::thread worker_;
  std::atomic<bool> done_ = false;
  platform::Win32Error status_ = 0;
  LocalPasswordField focus_ = LocalPasswordField::Password;
};

}  // namespace quillet
