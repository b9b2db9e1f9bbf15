// The service control manager: service registrations, and the running services they start.
//
// Registrations live in the machine registry under SYSTEM\CurrentControlSet\Services\<name>
// (Type, Start, ErrorControl, ImagePath, DisplayName, and DeleteFlag once marked for deletion).
// A started service is a detached process of its own session whose output goes to
// `log/<name>.log` under the machine root. While it runs, its side of this library (the
// dispatcher) keeps `run/scm/<name>.state` current with every status report and serves the
// control socket `run/scm/<name>.ctl`. A service whose process is gone reads as stopped, however
// it ended.
//
// There are no handles: every manager call names its service. Names compare without regard to
// ASCII case, as registry keys do. Every call returns a Win32 error code, 0 on success.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"

namespace quillet::platform {

// Service types. A driver type (the low four bits) runs the driver stand-in; a registration whose
// binary path ends in "CxDiskDriver.sys" runs `cxdiskd` from the program folder.
inline constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr uint32_t SERVICE_FILE_SYSTEM_DRIVER = 0x02;
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr uint32_t SERVICE_WIN32 = 0x30;

// Start types (kept in the registration; nothing here starts services at boot).
inline constexpr uint32_t SERVICE_BOOT_START = 0;
inline constexpr uint32_t SERVICE_SYSTEM_START = 1;
inline constexpr uint32_t SERVICE_AUTO_START = 2;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_DISABLED = 4;

inline constexpr uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr uint32_t SERVICE_ERROR_NORMAL = 1;
inline constexpr uint32_t SERVICE_ERROR_SEVERE = 2;
inline constexpr uint32_t SERVICE_ERROR_CRITICAL = 3;

inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;

inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;

inline constexpr uint32_t SERVICE_ACCEPT_STOP = 1;

// What a service reports and what a query returns. `processId` is filled in by queries (0 once
// stopped) and ignored in reports.
struct ServiceStatus {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState = SERVICE_STOPPED;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;
};

struct ServiceConfig {
  uint32_t serviceType = 0;
  uint32_t startType = 0;
  uint32_t errorControl = 0;
  std::string binaryPath;
  std::string displayName;
  bool markedForDelete = false;
};

// ---- Manager side ----

// Registers a service. The binary path is the program to run, optionally in double quotes and
// followed by arguments (an unquoted absolute path that names a file is taken whole, blanks and
// all); %NAME% parts are expanded from the environment; a relative program is taken from the
// program folder. 1073 when the name is taken, 1072 when it is taken by a
// registration marked for deletion whose service still runs, 123 for a name that cannot be a
// service name.
uint32_t CreateService(const std::string& name, const std::string& displayName,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                       const std::string& binaryPath);

// 0 when the service is registered (also while marked for deletion and still running), 1060 when
// it is not.
uint32_t OpenService(const std::string& name);
uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* config);

// Starts the registered program and returns once it has connected its dispatcher (a service
// then reads START_PENDING or later) or, for a driver, once it reports RUNNING or STOPPED (a
// driver that stops at once fails with its exit code). 1056 when the service's process runs,
// 1058 disabled, 1072 marked for deletion, 1067 when the program ended before connecting, 1053
// when it did not connect within 30 seconds, or the error of starting the program (2, 5, 193).
uint32_t StartService(const std::string& name);

// A service that ended without reporting SERVICE_STOPPED, or whose process died, reads as
// stopped with exit code 1067; one never started reads as stopped with 1077.
uint32_t QueryServiceStatus(const std::string& name, ServiceStatus* status);

// Sends a control and waits (up to 30 seconds) until the service's handler has returned; `status`
// is the status the service reported by then. A stop the service refuses returns 0 with the
// state back at SERVICE_RUNNING. 1062 when the service is not running, 1052 for a control it does
// not accept, 1061 while it is starting or stopping, 1053 when it did not answer in time.
uint32_t ControlService(const std::string& name, uint32_t control, ServiceStatus* status);

// Marks the registration for deletion; it goes at once when the service is stopped, otherwise
// once it has stopped. 1072 when already marked.
uint32_t DeleteService(const std::string& name);

// Polls until the service reaches `state` (0), stops while another state is awaited (1062), or
// the time-out passes (1053). While SERVICE_STOPPED is awaited, a missing registration counts as
// stopped: one marked for deletion goes as its service stops. `status` holds the last status read.
uint32_t WaitForServiceState(const std::string& name, uint32_t state, uint32_t timeoutMs,
                             ServiceStatus* status);

// ---- Service side ----

// Runs in the service's own process. The dispatcher takes the service's control socket and
// state file (1056 when another process of that service holds them), starts `serviceMain` on a
// thread of its own, serves controls on the calling thread until `serviceMain` returns, and
// returns 0. The name is the one the manager started the process under, else `serviceName`.
// SIGTERM is taken as a stop control, so `systemctl stop` or a plain kill stops the service the
// same way; under systemd ($NOTIFY_SOCKET) status reports are also sent as READY=1 (running),
// STOPPING=1 (stopping) and STATUS= lines.
using ServiceMainFunction = std::function<void(const std::string& serviceName)>;
uint32_t StartServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain);

// Called from the service main. The handler runs on the dispatcher's thread, one control at a
// time; a stop arrives only while the last report was SERVICE_RUNNING with SERVICE_ACCEPT_STOP.
// Null when no dispatcher of that name runs in this process. The handle is valid until the
// dispatcher returns.
class ServiceStatusHandle;
using ServiceControlHandler = std::function<void(uint32_t control)>;
ServiceStatusHandle* RegisterServiceCtrlHandler(const std::string& serviceName,
                                                ServiceControlHandler handler);

// Reports the service's status: writes the state file atomically (the manager and other
// processes read it) and tells systemd when it supervises the service. Reporting
// SERVICE_STOPPED of a registration marked for deletion removes the registration.
uint32_t SetServiceStatus(ServiceStatusHandle* handle, const ServiceStatus& status);

}  // namespace quillet::platform
