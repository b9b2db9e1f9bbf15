// The vault flows as jobs (desktop/app/job.h): each runs on a worker with the job's prompts and
// progress in place of the context's, and leaves its result where the caller points. The context
// given is copied; what it refers to (backend, login state) must outlive the job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/app/local_password_change.h"
#include "desktop/vaults/vault_lifecycle.h"

namespace quillet {

// The context of a job's flows: `base` with the job's prompts.
CoreContext JobCoreContext(const CoreContext& base, JobContext& job);

// The service's cipher methods, in its order. 0 or the request's status.
JobWork LoadMethodsJob(CoreContext context, std::vector<MethodInfo>* methods, platform::Win32Error* status);

struct NewVaultRequest {
  std::optional<DriveLetter> letter;  // none: refused with ERROR_INVALID_DRIVE
  std::u16string imagePath;
  std::u16string vaultPassword;  // empty: the vault is guarded by the master password alone
  uint64_t sizeMiB = 0;
  uint32_t methodIndex = 0;
  uint32_t keyBits = 0;          // 0: the method's default
  std::string fileSystem;        // empty: left unformatted
  bool quick = false;
  std::string label;             // empty: the image file's base name
  bool catalogue = true;         // false: the caller adds the result's entry when it sees fit
};

struct NewVaultResult {
  bool created = false;  // created, unlocked on the letter and catalogued (even when the format failed)
  platform::Win32Error status = 0;   // the first failure: methods, key length (ERROR_INVALID_PARAMETER), create, format
  std::u16string vaultId;
  CatalogueEntry entry;  // the created vault's catalogue entry
};

// Create vault: the method and key length checked against the service's methods, the image
// created with the current master password and unlocked on the letter, catalogued, then formatted
// with the format's percentages as progress. Cancelling before the format leaves the vault created,
// catalogued and unformatted (ERROR_CANCELLED). Failures are in the result, not shown.
JobWork CreateVaultJob(CoreContext context, NewVaultRequest request, NewVaultResult* result);

// Unlock: the password given, or asked with the master-password dialog when none is (Cancel:
// ERROR_CANCELLED); then UnlockVault, with its relocation question and its messages.
JobWork UnlockVaultJob(CoreContext context, DriveLetter letter, std::optional<std::u16string> password,
                       platform::Win32Error* status);

// Lock: LockVault.
JobWork LockVaultJob(CoreContext context, DriveLetter letter, platform::Win32Error* status);

// Delete vault: DeleteVault.
JobWork DeleteVaultJob(CoreContext context, DriveLetter letter, DeleteVaultOutcome* outcome);

// Forget: ForgetVault with the given master password, which becomes the current one.
JobWork ForgetVaultJob(CoreContext context, std::u16string vaultId, std::u16string masterPassword,
                       platform::Win32Error* status);

struct VaultPasswordResult {
  bool changed = false;
  platform::Win32Error status = 0;  // the service's status; 0 also when the entry was refused (its message shown)
};

// Change a vault's own password: the checks of LocalPasswordChange, then the change with a window
// of this process whose WM_VAULT_REKEY_PROGRESS percentages are the job's progress. The change
// cannot be stopped once the service has begun.
JobWork ChangeVaultPasswordJob(CoreContext context, std::u16string vaultId, std::u16string imagePath,
                               LocalPasswordFields fields, VaultPasswordResult* result);

}  // namespace quillet
