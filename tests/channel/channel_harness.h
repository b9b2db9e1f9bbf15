// A request channel running its fetch loop against an in-process driver.
#pragma once

#include <memory>

#include "platform/sync.h"
#include "service/channel/in_process_device.h"
#include "service/channel/request_channel.h"

namespace quillet::test {

class ChannelHarness {
 public:
  explicit ChannelHarness(const DispatchTable& table = StandardDispatchTable())
      : channel(stop, done, table), driver(InProcessDriver::Create()) {
    channel.Open(driver->NewDevice());
    platform::QueueWorkItem([this] { channel.RunLoop(); }, /*longRunning=*/true);
  }
  // The loop and every work item end before the channel goes.
  ~ChannelHarness() {
    driver->EndRequests();
    channel.WaitUntilDone();
  }

  // Sends a request and waits for its reply.
  InProcessDriver::Reply Call(uint32_t code, std::span<const uint8_t> body, const UserIdentity& requester = {}) {
    InProcessDriver::Reply reply;
    const uint32_t id = driver->PushRequest(code, body, requester);
    if (!driver->WaitReply(id, &reply)) reply.status = 0xFFFFFFFF;  // no reply came
    return reply;
  }

  platform::Event stop{true};
  platform::Event done{true};
  RequestChannel channel;
  std::shared_ptr<InProcessDriver> driver;
};

}  // namespace quillet::test
