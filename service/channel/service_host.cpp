/*
 * Drives the service's lifecycle through the control manager's ports. Run records the status
 * callback, registers Control and reports START_PENDING. It then loads the methods, opens the
 * device and queues the channel's loop, stopping at the first failure; once RUNNING it waits for
 * the channel to finish. Control turns a stop into STOP_PENDING and falls back to RUNNING when the
 * channel refuses. Report holds the status lock across each callback, so reports never interleave,
 * and none follows SERVICE_STOPPED.
 */
#include "service/channel/service_host.h"

#include "platform/error.h"
#include "service/vault/method_table.h"

namespace quillet {

ServiceHost::ServiceHost() : ServiceHost(StandardDispatchTable()) {}

// stopEvent_ and doneEvent_ are declared before channel_, so they already exist when the channel
// binds its references to them.
ServiceHost::ServiceHost(const DispatchTable& table) : channel_(stopEvent_, doneEvent_, table) {
  status_.serviceType = platform::SERVICE_WIN32;
  status_.currentState = platform::SERVICE_STOPPED;
}

platform::ServiceStatus ServiceHost::status() const {
  std::lock_guard lock(statusLock_);
  return status_;
}

uint32_t ServiceHost::Report(uint32_t state, uint32_t win32ExitCode, uint32_t specificExitCode) {
  std::lock_guard lock(statusLock_);
  // After SERVICE_STOPPED nothing more is said: a late word from the control handler must not
  // bring the state back.
  if (finished_ || !reportStatus_) return platform::ERROR_INVALID_HANDLE;
  status_.currentState = state;
  status_.controlsAccepted = platform::SERVICE_ACCEPT_STOP;
  status_.win32ExitCode = win32ExitCode;
  status_.serviceSpecificExitCode = specificExitCode;
  status_.checkPoint = 0;
  status_.waitHint = 0;
  const uint32_t error = reportStatus_(status_);
  if (state == platform::SERVICE_STOPPED) finished_ = true;
  return error;
}

void ServiceHost::Run(const ServiceHostPorts& ports) {
  {
    std::lock_guard lock(statusLock_);
    reportStatus_ = ports.reportStatus;
    finished_ = false;
  }
  // When no handler is registered, nothing at all is reported, not even SERVICE_STOPPED.
  if (!ports.registerHandler([this](uint32_t control) { Control(control); })) return;
  Report(platform::SERVICE_START_PENDING);

  uint32_t exitCode = 0, specific = 0;
  if (!ports.loadMethods()) {
    exitCode = platform::ERROR_SERVICE_SPECIFIC_ERROR;
    specific = kExitNoMethods;
  } else if (!channel_.Open(ports.openDevice())) {
    exitCode = platform::ERROR_SERVICE_SPECIFIC_ERROR;
    specific = kExitDeviceUnavailable;
  } else if (!platform::QueueWorkItem([this] { channel_.RunLoop(); }, /*longRunning=*/true)) {
    exitCode = platform::ERROR_NOT_ENOUGH_MEMORY;
  } else if (const uint32_t error = Report(platform::SERVICE_RUNNING)) {
    exitCode = error;
  } else {
    channel_.WaitUntilDone();
    Report(platform::SERVICE_STOPPED);
    return;
  }
  // For example, a device that will not open reports the current START_PENDING again with exit
  // code 1066 and specific code 1, then STOPPED with the same codes.
  Report(status().currentState, exitCode, specific);
  Report(platform::SERVICE_STOPPED, exitCode, specific);
}

void ServiceHost::Control(uint32_t control) {
  if (control != platform::SERVICE_CONTROL_STOP) return;
  Report(platform::SERVICE_STOP_PENDING);
  // True means the driver took the stop: the loop leaves, WaitUntilDone returns, and Run reports
  // SERVICE_STOPPED.
  if (channel_.RequestStop()) return;
  // A loop that already left on its own (a failed fetch, a malformed request) is stopping
  // anyway; saying RUNNING now would contradict the SERVICE_STOPPED that follows.
  if (stopEvent_.IsSet()) return;
  Report(platform::SERVICE_RUNNING);
}

ServiceHostPorts SystemServicePorts(const std::string& serviceName) {
  // Both lambdas share one handle, so reportStatus sees the handle registerHandler stored; it
  // stays null until registration.
  auto handle = std::make_shared<platform::ServiceStatusHandle*>(nullptr);
  ServiceHostPorts ports;
  ports.registerHandler = [serviceName, handle](std::function<void(uint32_t)> handler) {
    *handle = platform::RegisterServiceCtrlHandler(serviceName, std::move(handler));
    return *handle != nullptr;
  };
  ports.reportStatus = [handle](const platform::ServiceStatus& status) {
    return platform::SetServiceStatus(*handle, status);
  };
  ports.loadMethods = [] { return LoadMethods(); };
  ports.openDevice = [] { return OpenDriverDevice(); };
  return ports;
}

}  // namespace quillet
