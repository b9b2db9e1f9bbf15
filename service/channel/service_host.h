// The service's main routine and control handler: report status, load the cipher methods, open
// the driver's communication device, run the request loop, wait until the loop and every work
// item have ended, report the stop. A stop is refused while any vault is mounted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/scm.h"
#include "platform/sync.h"
#include "service/channel/request_channel.h"

namespace quillet {

inline constexpr char kServiceName[] = "CxService";

// Service-specific exit codes, reported with ERROR_SERVICE_SPECIFIC_ERROR (1066).
inline constexpr uint32_t kExitDeviceUnavailable = 1;  // the communication device could not be opened
inline constexpr uint32_t kExitNoMethods = 2;          // no cipher method library was found

// What the host asks of its surroundings: the service control manager, the method loader and the
// driver. The service uses the real ones; tests replace any of them.
struct ServiceHostPorts {
  // Registers the control handler; false when the manager does not know the service.
  std::function<bool(std::function<void(uint32_t)>)> registerHandler;
  // A status report; 0 or a Win32 error code.
  std::function<uint32_t(const platform::ServiceStatus&)> reportStatus;
  std::function<bool()> loadMethods;
  std::function<std::unique_ptr<CommunicationDevice>()> openDevice;
};

class ServiceHost {
 public:
  ServiceHost();
  explicit ServiceHost(const DispatchTable& table);
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  // The service main routine. Returns once SERVICE_STOPPED is reported.
  void Run(const ServiceHostPorts& ports);
  // The control handler: SERVICE_CONTROL_STOP only; other controls are ignored.
  void Control(uint32_t control);

  RequestChannel& channel() { return channel_; }
  platform::Event& stopEvent() { return stopEvent_; }
  platform::Event& doneEvent() { return doneEvent_; }
  platform::ServiceStatus status() const;

 private:
  uint32_t Report(uint32_t state, uint32_t win32ExitCode = 0, uint32_t specificExitCode = 0);

  platform::Event stopEvent_{true};
  platform::Event doneEvent_{true};
  RequestChannel channel_;

  mutable std::mutex statusLock_;  // reports go out one at a time and in order
  platform::ServiceStatus status_;
  std::function<uint32_t(const platform::ServiceStatus&)> reportStatus_;
  bool finished_ = false;
};

// The ports of the real service: the dispatcher's control handler and status reports, the
// plug-ins beside the executable, the driver's socket.
ServiceHostPorts SystemServicePorts(const std::string& serviceName);

}  // namespace quillet
