// Requests 5 and 9-12: the password database and the change of a vault's password. None of them
// takes the mount lock or the table lock; the database has a lock of its own.
#include <cstring>

#include "common/text.h"
#include "platform/error.h"
#include "platform/impersonation.h"
#include "platform/paths.h"
#include "platform/window_message.h"
#include "service/channel/handlers.h"
#include "service/channel/request_channel.h"

namespace quillet {
namespace {

Status Reply(RequestChannel& channel, const RequestHeader& header, Status status) {
  channel.SendStatus(header.RequestId, status);
  return status;
}

platform::Guid LoadGuid(const uint8_t* p) {
  platform::Guid guid;
  std::memcpy(guid.bytes.data(), p, guid.bytes.size());
  return guid;
}

// A password field as a string wiped when the handler is done with it.
struct Password {
  explicit Password(const uint8_t* field) { buffer.text() = LoadPasswordField(field); }
  std::string_view view() const { return buffer.view(); }
  PasswordBuffer buffer;
};

}  // namespace

Status HandleForgetVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  return Reply(channel, header, Guarded([&] {
    const Password master(body.data() + ForgetVaultBody::kMasterPassword);
    return channel.passwordDb().RemoveRecord(master.view(), LoadGuid(body.data() + ForgetVaultBody::kVaultId));
  }));
}

Status HandleCreatePasswordDb(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  return Reply(channel, header, Guarded([&] {
    const Password master(body.data());
    return channel.passwordDb().CreateDb(master.view());
  }));
}

Status HandleChangeMasterPassword(RequestChannel& channel, const RequestHeader& header,
                                  const UserIdentity&, std::span<const uint8_t> body) {
  return Reply(channel, header, Guarded([&] {
    const Password oldMaster(body.data() + ChangeMasterBody::kOldPassword);
    const Password newMaster(body.data() + ChangeMasterBody::kNewPassword);
    return channel.passwordDb().ChangeMaster(oldMaster.view(), newMaster.view());
  }));
}

Status HandleVerifyMasterPassword(RequestChannel& channel, const RequestHeader& header,
                                  const UserIdentity&, std::span<const uint8_t> body) {
  return Reply(channel, header, Guarded([&] {
    const Password master(body.data());
    return channel.passwordDb().VerifyMaster(master.view());
  }));
}

Status HandleChangeVaultPassword(RequestChannel& channel, const RequestHeader& header,
                                 const UserIdentity& requester, std::span<const uint8_t> body) {
  // Runs as the requester, as everything that names a path does: the image, and the journal
  // made beside it, are reached with the requester's rights alone (the database is the
  // service's own and reached as the service). No slot, no mount lock: the image is opened
  // without sharing, so a mounted vault's image refuses the change.
  return Reply(channel, header, Guarded([&]() -> Status {
    platform::Impersonation impersonation;
    if (impersonation.Begin(requester) != platform::ERROR_SUCCESS) return STATUS_ACCESS_DENIED;
    const Password master(body.data() + ChangeVaultPasswordBody::kMasterPassword);
    const Password newPassword(body.data() + ChangeVaultPasswordBody::kNewPassword);
    const std::string path = Utf16ToUtf8(LoadUtf16Field(body.data() + ChangeVaultPasswordBody::kImagePath,
                                                         ChangeVaultPasswordBody::kImagePathBytes));
    if (platform::IsRelativePath(path)) return STATUS_OBJECT_PATH_INVALID;
    const platform::Guid vaultId = LoadGuid(body.data() + ChangeVaultPasswordBody::kVaultId);
    const uint32_t window = LoadLe32(body.data() + ChangeVaultPasswordBody::kWindow);
    VolumeRef volume(VaultVolume::New(channel.passwordDb()));
    if (!volume) return STATUS_INSUFFICIENT_RESOURCES;
    const VaultVolume::ProgressSink progress = [window, owner = requester.uid](uint32_t percent) {
      platform::PostWindowMessage(window, {WM_VAULT_REKEY_PROGRESS, percent, 0}, owner);
    };
    return volume->ChangeImagePassword(path, master.view(), newPassword.view(), vaultId, progress);
  }));
}

}  // namespace quillet
