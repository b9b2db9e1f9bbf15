// The service host's status reports with stand-in ports, for what the control manager cannot
// easily bring about: a stop control that arrives after the loop has already left on its own.
#include "service/channel/service_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "service/channel/in_process_device.h"

namespace quillet {
namespace {

using platform::ServiceStatus;

// Forwards to the in-process device but refuses the shutdown, as a driver that has gone would.
class RefusingShutdown final : public CommunicationDevice {
 public:
  explicit RefusingShutdown(std::unique_ptr<CommunicationDevice> inner) : inner_(std::move(inner)) {}
  uint32_t Fetch(std::span<uint8_t> buffer, size_t* bytes) override { return inner_->Fetch(buffer, bytes); }
  uint32_t Complete(std::span<const uint8_t> reply) override { return inner_->Complete(reply); }
  uint32_t Shutdown() override { return platform::ERROR_GEN_FAILURE; }
  uint32_t Abort() override { return inner_->Abort(); }

 private:
  std::unique_ptr<CommunicationDevice> inner_;
};

platform::Event gRelease(true);
std::atomic<bool> gRunning{false};

Status HeldHandler(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t>) {
  gRunning = true;
  gRelease.Wait();
  channel.SendStatus(header.RequestId, STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

TEST(ServiceHostLogic, AStopAfterTheLoopLeftOnItsOwnDoesNotClaimRunningAgain) {
  DispatchTable table{};
  table[RequestListMethods] = {HeldHandler, 4};
  ServiceHost host(table);
  auto driver = InProcessDriver::Create();

  std::mutex mutex;
  std::vector<uint32_t> states;
  std::function<void(uint32_t)> control;
  platform::Event running(true);
  ServiceHostPorts ports;
  ports.registerHandler = [&](std::function<void(uint32_t)> handler) {
    control = std::move(handler);
    return true;
  };
  ports.reportStatus = [&](const ServiceStatus& status) {
    std::lock_guard lock(mutex);
    states.push_back(status.currentState);
    if (status.currentState == platform::SERVICE_RUNNING) running.Set();
    return 0u;
  };
  ports.loadMethods = [] { return true; };
  ports.openDevice = [&] { return std::make_unique<RefusingShutdown>(driver->NewDevice()); };

  gRelease.Reset();
  gRunning = false;
  std::thread service([&] { host.Run(ports); });
  ASSERT_TRUE(running.Wait(20000));
  driver->PushRequest(RequestListMethods, std::vector<uint8_t>(4));
  while (!gRunning) std::this_thread::yield();
  driver->PushPacket(std::vector<uint8_t>(11));  // malformed: the loop aborts and leaves
  ASSERT_TRUE(host.stopEvent().Wait(20000));

  control(platform::SERVICE_CONTROL_STOP);  // the shutdown fails, but the service is stopping anyway
  gRelease.Set();
  service.join();
  control(platform::SERVICE_CONTROL_STOP);  // after SERVICE_STOPPED nothing more is said

  std::lock_guard lock(mutex);
  EXPECT_EQ(states, (std::vector<uint32_t>{platform::SERVICE_START_PENDING, platform::SERVICE_RUNNING,
                                           platform::SERVICE_STOP_PENDING, platform::SERVICE_STOPPED}));
  EXPECT_EQ(driver->abortCalls(), 1);
  EXPECT_TRUE(driver->closed());
}

}  // namespace
}  // namespace quillet
