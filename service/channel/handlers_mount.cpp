// Requests 1-4: create, attach and mount a vault on a drive letter, and unmount it. All four
// hold the mount lock for their whole work; the table lock is taken after it, briefly, and never
// across the image operation (an image kept on another vault's drive needs that vault's reads
// and writes, which take the table lock). 1-3 run the image operation as the requester; 4 is
// refused to anyone but the user who mounted the letter, or root.
#include <cstring>
#include <functional>
#include <string>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/dos_device.h"
#include "platform/error.h"
#include "platform/impersonation.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "platform/window_message.h"
#include "service/channel/handlers.h"
#include "service/channel/request_channel.h"

namespace quillet {
namespace {

// The OS names use the letter exactly as the request gives it.
std::string DriveName(char16_t letter) { return Utf16ToUtf8(std::u16string(1, letter)) + ":"; }
std::string DiskDevice(char16_t letter) {
  return "\\Device\\Cofferix\\Disk_" + Utf16ToUtf8(std::u16string(1, letter));
}

// Image paths are native absolute paths: a relative one would name a file in the service's own
// working folder, which is never what the requester meant.
bool UsablePath(const std::string& path) { return !platform::IsRelativePath(path); }

// A letter's link that names this letter's disk while no volume of ours holds the slot was left
// by a service that ended without locking (killed, or the machine lost power): it is ours to
// clear. A link to anything else is another device's, and keeps the letter in use.
bool StaleLetter(const std::string& name, char16_t letter) {
  std::string target;
  return platform::QueryDosDevice(name, &target) && target == DiskDevice(letter);
}

// What one mount-type request does inside the common frame.
struct MountRequest {
  char16_t letter = 0;
  const UserIdentity* requester = nullptr;
  uint32_t window = 0;
  std::string path;
  size_t replyData = 0;  // bytes of reply data on success
  // The image operation on a fresh volume; runs as the requester, under the mount lock.
  std::function<Status(VaultVolume&)> operation;
  // Fills the reply data from the open volume.
  std::function<void(uint8_t* data, const VaultVolume&)> fillReply;
};

Status RunMountRequest(RequestChannel& channel, const RequestHeader& header, const MountRequest& request) {
  VolumeTable& volumes = channel.volumes();
  std::lock_guard mount(channel.mountLock());
  const int slot = VolumeTable::SlotIndex(request.letter);
  ReplyBuffer* reply = nullptr;
  VaultVolume* mounted = nullptr;  // the slot's volume; the mount lock keeps it there

  Status status = Guarded([&]() -> Status {
    const std::string name = DriveName(request.letter);
    {
      std::lock_guard table(volumes.lock());
      if (slot >= 0 && !volumes.Occupied(slot) && StaleLetter(name, request.letter)) {
        platform::RemoveDosDevice(name);
      }
    }
    if (platform::QueryDosDevice(name)) return VAULT_STATUS_LETTER_IN_USE;
    {
      std::lock_guard table(volumes.lock());
      if (slot < 0 || volumes.Occupied(slot)) return STATUS_INVALID_PARAMETER;
    }
    if (!UsablePath(request.path)) return STATUS_OBJECT_PATH_INVALID;
    VolumeRef volume(VaultVolume::New(channel.passwordDb()));
    if (!volume) return STATUS_INSUFFICIENT_RESOURCES;
    // The image is created or opened without the table lock: the mount lock alone keeps the slot
    // free meanwhile, and an image kept on another vault's drive needs that vault's reads and
    // writes, which take the table lock, to get there.
    Status result;
    {
      platform::Impersonation requester;
      if (requester.Begin(*request.requester) != platform::ERROR_SUCCESS) return STATUS_ACCESS_DENIED;
      result = request.operation(*volume.get());
    }
    if (result != STATUS_SUCCESS) return result;
    {
      std::lock_guard table(volumes.lock());
      mounted = volume.get();
      volumes.Fill(slot, std::move(volume), request.window, request.requester->uid);
    }
    reply = channel.AcquireReplyBuffer(ReplyHeader::kSize + request.replyData);
    if (reply == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // The drive-letter link comes just before the reply. Where it cannot be made the vault would
    // be mounted without its letter; it is taken down again instead.
    return MapWin32Error(platform::DefineDosDevice(name, DiskDevice(request.letter)));
  });

  if (status == STATUS_SUCCESS) {
    request.fillReply(reply->data() + ReplyHeader::kSize, *mounted);
    channel.SendReply(header.RequestId, reply, uint32_t(request.replyData));
    return status;
  }
  if (reply != nullptr) channel.ReleaseReplyBuffer(reply);
  if (mounted != nullptr) {
    std::lock_guard table(volumes.lock());
    volumes.Clear(slot);  // drops the slot's reference
  }
  channel.SendStatus(header.RequestId, status);
  return status;
}

platform::Guid ToGuid(const VaultIdBytes& bytes) {
  platform::Guid guid;
  std::memcpy(guid.bytes.data(), bytes.data(), bytes.size());
  return guid;
}

}  // namespace

Status HandleCreateVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body) {
  MountRequest request;
  CreateVaultBody fields;
  if (const Status status = Guarded([&] {
        fields = CreateVaultBody::Load(body);
        request.path = Utf16ToUtf8(fields.imagePath);
        return STATUS_SUCCESS;
      });
      status != STATUS_SUCCESS) {
    channel.SendStatus(header.RequestId, status);
    return status;
  }
  request.letter = fields.letter;
  request.requester = &requester;
  request.window = fields.window;
  request.replyData = kVaultIdField;
  request.operation = [&](VaultVolume& volume) {
    platform::Guid id;
    return volume.CreateImage(request.path, fields.masterPassword, fields.vaultPassword,
                              fields.methodIndex, fields.keyLength, fields.volumeSize, &id);
  };
  request.fillReply = [](uint8_t* data, const VaultVolume& volume) {
    std::memcpy(data, volume.VaultId().bytes.data(), kVaultIdField);
  };
  const Status status = RunMountRequest(channel, header, request);
  WipePassword(fields.masterPassword);
  WipePassword(fields.vaultPassword);
  return status;
}

Status HandleAttachVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body) {
  MountRequest request;
  AttachVaultBody fields;
  if (const Status status = Guarded([&] {
        fields = AttachVaultBody::Load(body);
        request.path = Utf16ToUtf8(fields.imagePath);
        return STATUS_SUCCESS;
      });
      status != STATUS_SUCCESS) {
    channel.SendStatus(header.RequestId, status);
    return status;
  }
  request.letter = fields.letter;
  request.requester = &requester;
  request.window = fields.window;
  request.replyData = AttachVaultReply::kSize;
  request.operation = [&](VaultVolume& volume) {
    platform::Guid id;
    uint64_t size = 0;
    return volume.AttachImage(request.path, fields.masterPassword, fields.vaultPassword, &id, &size);
  };
  request.fillReply = [](uint8_t* data, const VaultVolume& volume) {
    std::memcpy(data + AttachVaultReply::kVaultId, volume.VaultId().bytes.data(), kVaultIdField);
    StoreLe64(data + AttachVaultReply::kVolumeSize, volume.VolumeSize());
  };
  const Status status = RunMountRequest(channel, header, request);
  WipePassword(fields.masterPassword);
  WipePassword(fields.vaultPassword);
  return status;
}

Status HandleMountVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body) {
  MountRequest request;
  MountVaultBody fields;
  if (const Status status = Guarded([&] {
        fields = MountVaultBody::Load(body);
        request.path = Utf16ToUtf8(fields.imagePath);
        return STATUS_SUCCESS;
      });
      status != STATUS_SUCCESS) {
    channel.SendStatus(header.RequestId, status);
    return status;
  }
  request.letter = fields.letter;
  request.requester = &requester;
  request.window = fields.window;
  request.replyData = 8;
  const platform::Guid vaultId = ToGuid(fields.vaultId);
  request.operation = [&](VaultVolume& volume) {
    uint64_t size = 0;
    return volume.OpenImage(request.path, fields.password, vaultId, &size);
  };
  request.fillReply = [](uint8_t* data, const VaultVolume& volume) { StoreLe64(data, volume.VolumeSize()); };
  const Status status = RunMountRequest(channel, header, request);
  WipePassword(fields.password);
  return status;
}

Status HandleUnmountVault(RequestChannel& channel, const RequestHeader& header, const UserIdentity& requester, std::span<const uint8_t> body) {
  const char16_t letter = char16_t(LoadLe16(body.data() + UnmountVaultBody::kLetter));
  VolumeTable& volumes = channel.volumes();
  Status status;
  {
    std::lock_guard mount(channel.mountLock());
    status = Guarded([&]() -> Status {
      const int slot = VolumeTable::SlotIndex(letter);
      {
        std::lock_guard table(volumes.lock());
        if (slot < 0 || !volumes.Occupied(slot)) return STATUS_INVALID_PARAMETER;
        // A vault belongs to the user who unlocked it; only that user or root locks it.
        if (!requester.IsRoot() && volumes.Owner(slot) != requester.uid) return STATUS_ACCESS_DENIED;
      }
      // Flush the file system and detach it; a volume still in use is detached all the same.
      // Where the volume cannot even be opened for want of rights, the dismount is skipped and
      // the disk simply goes.
      platform::Volume volume;
      if (const uint32_t error = volume.Open(letter); error == platform::ERROR_SUCCESS) {
        volume.Lock();
        if (const uint32_t dismount = volume.Dismount()) return MapWin32Error(dismount);
      } else if (error != platform::ERROR_ACCESS_DENIED) {
        return MapWin32Error(error);
      }
      VolumeRef dropped;
      {
        std::lock_guard table(volumes.lock());
        if (const uint32_t window = volumes.Window(slot))
          platform::PostWindowMessage(window, {WM_VAULT_UNMOUNTED, letter, 0}, volumes.Owner(slot));
        dropped = volumes.Clear(slot);
      }
      // The image closes once the last running read or write lets go of it.
      dropped = VolumeRef();
      platform::RemoveDosDevice(DriveName(letter));
      return STATUS_SUCCESS;
    });
  }
  channel.SendStatus(header.RequestId, status);
  return status;
}

}  // namespace quillet
