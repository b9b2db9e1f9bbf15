// Request 6, and the dispatch table.
#include <cstring>

#include "service/channel/handlers.h"
#include "service/channel/request_channel.h"
#include "service/vault/method_table.h"

namespace quillet {

// Built once on first call through a function-local static, so concurrent first calls still see a
// single fully filled table. Entry 0 keeps a null handler. Seven codes set checksPassword;
// unmount, list methods, volume reads and writes, and password-database creation do not.
const DispatchTable& StandardDispatchTable() {
  static const DispatchTable table = [] {
    DispatchTable t{};
    t[RequestCreateVault] = {HandleCreateVault, CreateVaultBody::kSize, /*checksPassword=*/true};
    t[RequestAttachVault] = {HandleAttachVault, AttachVaultBody::kSize, /*checksPassword=*/true};
    t[RequestMountVault] = {HandleMountVault, MountVaultBody::kSize, /*checksPassword=*/true};
    t[RequestUnmountVault] = {HandleUnmountVault, UnmountVaultBody::kSize};
    t[RequestForgetVault] = {HandleForgetVault, ForgetVaultBody::kSize, /*checksPassword=*/true};
    t[RequestListMethods] = {HandleListMethods, kListMethodsBodySize};
    t[RequestReadVolume] = {HandleReadVolume, VolumeIoBody::kSize};
    t[RequestWriteVolume] = {HandleWriteVolume, VolumeIoBody::kSize};
    t[RequestCreatePasswordDb] = {HandleCreatePasswordDb, kMasterPasswordBodySize};
    t[RequestChangeMasterPassword] = {HandleChangeMasterPassword, ChangeMasterBody::kSize, /*checksPassword=*/true};
    t[RequestVerifyMasterPassword] = {HandleVerifyMasterPassword, kMasterPasswordBodySize, /*checksPassword=*/true};
    t[RequestChangeVaultPassword] = {HandleChangeVaultPassword, ChangeVaultPasswordBody::kSize, /*checksPassword=*/true};
    return t;
  }();
  return table;
}

// The reply holds a header followed by one fixed-size record per method. For 3 methods, the data
// length sent is 3 × kRow, which excludes the header. If no buffer of that size is available, only
// a status reply goes back.
Status HandleListMethods(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t>) {
  // The table is filled before the loop starts and never changes while it runs.
  const MethodTable& methods = Methods();
  const size_t count = methods.MethodCount();
  constexpr size_t kRow = MethodInfoRecord::kSize;
  ReplyBuffer* reply = channel.AcquireReplyBuffer(ReplyHeader::kSize + kRow * count);
  if (reply == nullptr) {
    channel.SendStatus(header.RequestId, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  for (size_t i = 0; i < count; ++i) StoreMethodInfo(reply->data() + ReplyHeader::kSize + kRow * i, methods[i].info);
  channel.SendReply(header.RequestId, reply, uint32_t(kRow * count));
  return STATUS_SUCCESS;
}

}  // namespace quillet
