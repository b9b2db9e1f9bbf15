// Requests 7 and 8: the reads and writes of a mounted vault's disk. They never take the mount
// lock; the table lock is held only for the checks and to take a reference on the volume.
#include "common/byte_order.h"
#include "service/channel/handlers.h"
#include "service/channel/request_channel.h"

namespace quillet {
namespace {

// The mounted volume of the request's letter with a reference for the caller, if the letter is
// mounted and the range lies inside its volume; else empty.
VolumeRef CheckedVolume(VolumeTable& volumes, const VolumeIoBody& request) {
  const int slot = VolumeTable::SlotIndex(request.letter);
  std::lock_guard table(volumes.lock());
  if (slot < 0 || !volumes.Occupied(slot)) return {};
  const uint64_t size = volumes.Volume(slot)->VolumeSize();
  if (request.offset > size || request.length > size - request.offset) return {};
  return volumes.Reference(slot);
}

}  // namespace

Status HandleReadVolume(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  const VolumeIoBody request = VolumeIoBody::Load(body);
  VolumeRef volume = CheckedVolume(channel.volumes(), request);
  if (!volume) {
    channel.SendStatus(header.RequestId, STATUS_INVALID_PARAMETER);
    return STATUS_INVALID_PARAMETER;
  }
  // Reply: the header, the length as u32, then the data.
  constexpr size_t kDataOffset = ReplyHeader::kSize + 4;
  ReplyBuffer* reply = channel.AcquireReplyBuffer(kDataOffset + size_t(request.length));
  if (reply == nullptr) {
    volume = VolumeRef();
    channel.SendStatus(header.RequestId, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  const Status status = volume->ReadVolume(request.offset, request.length, reply->data() + kDataOffset);
  volume = VolumeRef();  // the last reference of an unmounted volume closes its image here
  if (status != STATUS_SUCCESS) {
    channel.ReleaseReplyBuffer(reply);
    channel.SendStatus(header.RequestId, status);
    return status;
  }
  StoreLe32(reply->data() + ReplyHeader::kSize, request.length);
  channel.SendReply(header.RequestId, reply, request.length + 4);
  return STATUS_SUCCESS;
}

Status HandleWriteVolume(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  const VolumeIoBody request = VolumeIoBody::Load(body);
  Status status = STATUS_INVALID_PARAMETER;
  // A body too short for the length it announces is refused rather than read past its end.
  if (body.size() - VolumeIoBody::kData >= request.length) {
    if (VolumeRef volume = CheckedVolume(channel.volumes(), request))
      status = volume->WriteVolume(request.offset, request.length, body.data() + VolumeIoBody::kData);
  }
  channel.SendStatus(header.RequestId, status);
  return status;
}

}  // namespace quillet
