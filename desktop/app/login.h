// The login at program start: create or enter the master password, then unlock every vault of the
// catalogue with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/app/core_context.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kServiceNotRunningText = 257;  // "Service is not running"
inline constexpr uint32_t kNoDisksToMount = 231;         // "There is no disks to mount"
inline constexpr const char* kPasswordDbName = "cxpdb.dat";

// `cxpdb.dat` in the program folder, where the service keeps the password database.
std::string DefaultPasswordDbPath();

// Called after a catalogue vault failed to unlock, with the mount's status, the entry and the
// master password; true when the vault ended up unlocked (its image found elsewhere). The vault
// lifecycle supplies it (RelocateMissingImage); an empty handler counts every failure as final.
using MissingImageHandler =
    std::function<bool(platform::Win32Error status, const CatalogueEntry& entry, const std::u16string& masterPassword)>;

struct VaultUnlockResult {
  CatalogueEntry entry;
  platform::Win32Error status = 0;     // the first mount's status
  bool unlocked = false;   // mounted, at once or after its image was relocated
};

struct LoginUnlockResult {
  bool succeeded = false;
  platform::Win32Error verifyStatus = 0;  // the service's judgement of the master password
  std::vector<VaultUnlockResult> vaults;
};

// The login unlock: has the service judge the current master password, then mounts every
// catalogue vault with it, in catalogue order. Succeeds when a vault was unlocked or the password
// was confirmed; otherwise shows message 231 and fails. A service that is not running shows
// message 257 and fails. Other failures of single vaults are silent (they are in the result).
LoginUnlockResult LoginUnlock(CoreContext& context, const MissingImageHandler& missingImage);

// Whether a vault of the catalogue is unlocked already: its drive letter is in use. Vaults that
// an earlier run left unlocked stay unlocked.
bool AnyCatalogueVaultUnlocked(CoreContext& context);

// The two halves of the login, with the main window created between them (the unlock needs its
// handle).
class StartupLogin {
 public:
  explicit StartupLogin(CoreContext& context, std::string passwordDbPath = DefaultPasswordDbPath())
      : context_(context), passwordDbPath_(std::move(passwordDbPath)) {}

  // Creates the master password when there is no password database, otherwise asks for it unless
  // a catalogue vault is unlocked already. False when the user cancelled (or the database could
  // not be created): the program ends.
  bool AskPassword();
  // The login unlock, unless a vault was unlocked already. False: the program ends.
  bool Unlock(const MissingImageHandler& missingImage);
  bool Run(const MissingImageHandler& missingImage) { return AskPassword() && Unlock(missingImage); }

  bool vaultAlreadyUnlocked() const { return alreadyUnlocked_; }
  bool passwordCreated() const { return created_; }

 private:
  bool CreateMasterPassword();

  CoreContext& context_;
  std::string passwordDbPath_;
  std::u16string entered_;
  bool created_ = false;
  bool alreadyUnlocked_ = false;
};

}  // namespace quillet
