// What the application core's flows work with: the driver and service, the user, the login state
// and the catalogue. The desktop program makes one per command from its application object; the
// command-line client and the tests make their own.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/app/program_settings.h"
#include "desktop/app/user_prompts.h"
#include "desktop/app/vault_backend.h"
#include "desktop/app/vault_catalogue.h"

namespace quillet {

// The program's hold on the master password, for the life of the process.
struct LoginState {
  // The master password last entered (or just created); sent with every create, attach, mount,
  // forget and change-local request. Empty until then.
  std::u16string masterPassword;
  // Set once the service accepted the current master password or a new one was created; never
  // cleared.
  bool confirmed = false;
};

struct CoreContext {
  VaultBackend& backend;
  UserPrompts& prompts;
  LoginState& login;
  VaultCatalogue catalogue;
  // The main window's handle, which the service posts its messages to; 0 for none.
  uint32_t window = 0;
  // The per-machine settings file, whose login counter the master-password dialog advances;
  // null: not counted.
  ProgramSettings* programSettings = nullptr;
};

}  // namespace quillet
