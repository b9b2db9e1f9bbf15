/*
 * Wraps each vault flow in a JobWork closure that captures its inputs by value and its output by
 * pointer. On the worker it rebuilds a CoreContext that uses the job's prompts and writes the
 * result through that pointer. CreateVaultJob checks the method and key length, creates and
 * catalogues the vault, then formats it if asked. ChangeVaultPasswordJob polls a ServiceWindow for
 * rekey progress while LocalPasswordChange runs. The caller must keep every result pointer alive
 * until its job ends.
 */
#include "desktop/vaults/vault_jobs.h"

#include "common/text.h"
#include "desktop/app/master_password.h"
#include "desktop/vaults/catalogue_update.h"
#include "desktop/vaults/drive_letters.h"
#include "desktop/vaults/format_job.h"
#include "desktop/vaults/new_vault_wizard.h"
#include "desktop/vaults/service_messages.h"
#include "desktop/vaults/vault_access.h"
#include "platform/error.h"

namespace quillet {

CoreContext JobCoreContext(const CoreContext& base, JobContext& job) {
  // Only the prompts are swapped; the backend, login state, catalogue, window and program settings
  // all come from base.
  return CoreContext{base.backend, job.prompts, base.login, base.catalogue, base.window, base.programSettings};
}

JobWork LoadMethodsJob(CoreContext context, std::vector<MethodInfo>* methods, platform::Win32Error* status) {
  return [context, methods, status](JobContext&) {
    // The list is cleared first, so a failed request leaves it empty instead of holding an earlier
    // load.
    methods->clear();
    *status = context.backend.GetMethods(methods);
  };
}

JobWork CreateVaultJob(CoreContext base, NewVaultRequest request, NewVaultResult* result) {
  return [base, request, result](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    *result = NewVaultResult{};
    if (!request.letter) {
      result->status = platform::ERROR_INVALID_DRIVE;
      return;
    }
    std::vector<MethodInfo> methods;
    // The methods are fetched again on the worker, so the index is checked against the service's
    // current list rather than against an earlier copy.
    if ((result->status = context.backend.GetMethods(&methods)) != 0) return;
    if (request.methodIndex >= methods.size()) {
      result->status = platform::ERROR_INVALID_PARAMETER;
      return;
    }
    const MethodInfo& method = methods[request.methodIndex];
    // A keyBits of 0 takes the method's default, which is counted in bytes: a DefaultKeyLength of
    // 32 gives 256 bits, and Create is then given 256 / 8 = 32.
    const uint64_t bits = request.keyBits != 0 ? request.keyBits : uint64_t(method.DefaultKeyLength) * 8;
    if (!KeyBitsOffered(method, bits)) {
      result->status = platform::ERROR_INVALID_PARAMETER;
      return;
    }
    // This is the last cancel check before Create; cancelling here leaves nothing created.
    if (job.cancel.Cancelled()) {
      result->status = platform::ERROR_CANCELLED;
      return;
    }
    const DriveLetter letter = *request.letter;
    job.progress.Report({"Creating vault " + Utf16ToUtf8(request.imagePath), 0, 0});
    result->status = context.backend.Create(letter, request.imagePath, request.vaultPassword,
                                            context.login.masterPassword, uint32_t(bits / 8), request.sizeMiB,
                                            request.methodIndex, &result->vaultId, context.window);
    if (result->status != 0) return;
    // From this point created stays true even if a later step fails, so a caller can tell a
    // half-finished vault from a refused one.
    result->created = true;
    // Catalogued before the format: a vault whose format fails stays listed, to be formatted later.
    result->entry = NewVaultEntry(result->vaultId, letter, request.sizeMiB, request.imagePath, method.Name);
    if (request.catalogue) AddToCatalogue(context, result->entry);
    // An empty file system ends the job with status 0 and the volume left unformatted.
    if (request.fileSystem.empty()) return;
    if (job.cancel.Cancelled()) {
      result->status = platform::ERROR_CANCELLED;
      return;
    }
    const std::string stage = "Formatting drive " + std::string(1, letter.ascii()) + " (" + request.fileSystem + ")";
    result->status = context.backend.FormatVolume(letter, request.fileSystem, request.label, request.quick,
                                                  [&](uint32_t percent) {
                                                    job.progress.Report({stage, percent, 100});
                                                    return true;
                                                  });
    // Only a successful format that was given no label gets the label derived from the image path.
    if (result->status == 0 && request.label.empty()) {
      LabelNewVolume(context.backend, letter, Utf16ToUtf8(request.imagePath));
    }
  };
}

JobWork UnlockVaultJob(CoreContext base, DriveLetter letter, std::optional<std::u16string> password,
                       platform::Win32Error* status) {
  return [base, letter, password, status](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    std::optional<std::u16string> typed = password;
    // With no password given, the master-password dialog asks on the worker through the job's
    // prompts; no answer gives ERROR_CANCELLED.
    if (!typed) typed = AskMasterPassword(context);
    if (!typed) {
      *status = platform::ERROR_CANCELLED;
      return;
    }
    job.progress.Report({"Unlocking drive " + std::string(1, letter.ascii()), 0, 0});
    *status = UnlockVault(context, letter, *typed);
  };
}

JobWork LockVaultJob(CoreContext base, DriveLetter letter, platform::Win32Error* status) {
  return [base, letter, status](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    *status = LockVault(context, letter);
  };
}

JobWork DeleteVaultJob(CoreContext base, DriveLetter letter, DeleteVaultOutcome* outcome) {
  return [base, letter, outcome](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    *outcome = DeleteVault(context, letter);
  };
}

JobWork ForgetVaultJob(CoreContext base, std::u16string vaultId, std::u16string masterPassword, platform::Win32Error* status) {
  return [base, vaultId, masterPassword, status](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    // ForgetVault reads the master password from the context's login state, so it is set there
    // before the call.
    context.login.masterPassword = masterPassword;
    *status = ForgetVault(context, vaultId);
  };
}

JobWork ChangeVaultPasswordJob(CoreContext base, std::u16string vaultId, std::u16string imagePath,
                               LocalPasswordFields fields, VaultPasswordResult* result) {
  return [base, vaultId, imagePath, fields, result](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    *result = VaultPasswordResult{};
    // The window lives for the whole job, so its handle stays valid while the service posts to it;
    // with a handle of 0 no progress arrives and the stage stays at 0.
    ServiceWindow window;
    LocalPasswordChange change(context, vaultId, imagePath);
    // A false Start means the entry was refused; the result keeps its reset values, changed false
    // and status 0.
    if (!change.Start(fields, window.handle())) return;
    const std::string stage = "Re-enciphering " + Utf16ToUtf8(imagePath);
    job.progress.Report({stage, 0, 100});
    auto report = [&](const std::optional<ServiceEvent>& event) {
      if (event && event->kind == ServiceEvent::Kind::RekeyProgress) job.progress.Report({stage, event->percent, 100});
    };
    while (!change.done()) report(window.Wait(100));
    // What the service posted just before it replied.
    for (std::optional<ServiceEvent> event; (event = window.Wait(0));) report(event);
    // Finish is called only after done() has turned true and the queued messages have been
    // drained.
    result->changed = change.Finish();
    result->status = change.status();
  };
}

}  // namespace quillet
