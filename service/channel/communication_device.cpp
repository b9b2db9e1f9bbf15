/*
 * Adapts platform::CommDeviceClient to CommunicationDevice. Fetch becomes Receive, and Complete,
 * Shutdown and Abort each become a Send with its own packet kind. OpenDriverDevice hands the
 * device out only after opening succeeds.
 */
#include "service/channel/communication_device.h"

#include "common/driver_protocol.h"
#include "platform/comm_device.h"

namespace quillet {
namespace {

class DriverDevice final : public CommunicationDevice {
 public:
  uint32_t Open() { return client_.Open(); }

  uint32_t Fetch(std::span<uint8_t> buffer, size_t* bytesReturned) override {
    return client_.Receive(buffer, bytesReturned);
  }
  uint32_t Complete(std::span<const uint8_t> reply) override {
    return client_.Send(kChannelPacketComplete, reply);
  }
  uint32_t Shutdown() override { return client_.Send(kChannelPacketShutdown); }
  uint32_t Abort() override { return client_.Send(kChannelPacketAbort); }

 private:
  platform::CommDeviceClient client_;
};

}  // namespace

std::unique_ptr<CommunicationDevice> OpenDriverDevice() {
  auto device = std::make_unique<DriverDevice>();
  // Any nonzero result from opening gives nullptr, so callers test the pointer rather than an
  // error code.
  if (device->Open() != 0) return nullptr;
  return device;
}

}  // namespace quillet
