/*
 * Drives the driver and the service through the service control manager and turns their states
 * into the messages the program shows. ServiceControl makes each call a true or false and keeps
 * the last failing Win32 code, which StopServiceAndDriver turns into its message.
 * StartDriverAndService escalates step by step and judges each step only through IsRunning, not
 * through the calls' own results.
 */
#include "desktop/app/service_control.h"

#include "platform/control_device.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/scm.h"

namespace quillet {
namespace {

// The longest wait, in milliseconds, for a service to reach a state: 30 seconds.
constexpr uint32_t kStateTimeoutMs = 30000;

const char kDriverStartFailed[] =
    "Error, could not start CxDiskDriver. Please reboot your computer.  If the problem persists, "
    "please re-install.";
const char kServiceStartFailed[] =
    "Error, could not start CxService. Please reboot your computer.  If the problem persists, "
    "please re-install.";

}  // namespace

bool ServiceControl::Record(platform::Win32Error error) {
  // A success leaves the code of an earlier failure in place, so lastError() is the last failure
  // of this object, not the result of its last call.
  if (error != 0) lastError_ = error;
  return error == 0;
}

bool ServiceControl::DriverAnswers() { return platform::ControlDeviceReachable(); }

bool ServiceControl::IsRunning(const std::string& name) {
  platform::ServiceStatus status;
  if (!Record(platform::QueryServiceStatus(name, &status))) return false;
  return status.currentState == platform::SERVICE_RUNNING ||
         status.currentState == platform::SERVICE_START_PENDING;
}

bool ServiceControl::Start(const std::string& name) {
  const uint32_t error = platform::StartService(name);
  return Record(error == platform::ERROR_SERVICE_ALREADY_RUNNING ? 0 : error);
}

bool ServiceControl::Stop(const std::string& name) {
  platform::ServiceStatus status;
  if (!Record(platform::ControlService(name, platform::SERVICE_CONTROL_STOP, &status))) return false;
  // A stop the service refuses leaves it running; the caller must not take it as stopped.
  if (status.currentState == platform::SERVICE_RUNNING) return Record(platform::ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  // A stop that was taken counts only once the service reports STOPPED within the time-out;
  // otherwise the wait's error is recorded.
  return Record(platform::WaitForServiceState(name, platform::SERVICE_STOPPED, kStateTimeoutMs, &status));
}

bool ServiceControl::Delete(const std::string& name) { return Record(platform::DeleteService(name)); }

bool ServiceControl::CreateDriver() {
  if (!Record(platform::CreateService(kDriverServiceName, kDriverServiceName,
                                      platform::SERVICE_FILE_SYSTEM_DRIVER, platform::SERVICE_SYSTEM_START,
                                      platform::SERVICE_ERROR_IGNORE,
                                      "%SystemRoot%\\system32\\drivers\\CxDiskDriver.sys"))) {
    return false;
  }
  return Start(kDriverServiceName);
}

bool ServiceControl::CreateVaultService() {
  return Record(platform::CreateService(kVaultServiceName, kVaultServiceName,
                                        platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_AUTO_START,
                                        platform::SERVICE_ERROR_NORMAL,
                                        platform::JoinPath(platform::ProgramDir(), "cxservice")));
}

bool StartDriverAndService(std::string* message) {
  ServiceControl control;
  // First try: stop the service, then the driver, and start the driver again. These calls' results
  // are not looked at; only the check that follows decides.
  if (!control.IsRunning(kDriverServiceName)) {
    control.Stop(kVaultServiceName);
    control.Stop(kDriverServiceName);
    control.Start(kDriverServiceName);
  }
  // Second try: remove the driver's registration, wait for it to stop, then register and start it
  // again.
  if (!control.IsRunning(kDriverServiceName)) {
    control.Delete(kDriverServiceName);
    // A registration marked for deletion goes once its driver has stopped.
    platform::ServiceStatus status;
    platform::WaitForServiceState(kDriverServiceName, platform::SERVICE_STOPPED, kStateTimeoutMs, &status);
    control.CreateDriver();
  }
  if (!control.IsRunning(kDriverServiceName)) {
    *message = kDriverStartFailed;
    return false;
  }
  // The service is registered only when the manager reports no such service; any other failure to
  // open it goes straight on to the start attempts.
  if (platform::OpenService(kVaultServiceName) == platform::ERROR_SERVICE_DOES_NOT_EXIST) {
    control.CreateVaultService();
  }
  // Up to two starts. IsRunning also counts START_PENDING, so a service that is still starting
  // ends the loop.
  for (int attempt = 0; attempt < 2 && !control.IsRunning(kVaultServiceName); ++attempt) {
    control.Start(kVaultServiceName);
  }
  if (!control.IsRunning(kVaultServiceName)) {
    *message = kServiceStartFailed;
    return false;
  }
  // The service answers requests once it reports RUNNING.
  platform::ServiceStatus status;
  // Waits up to 30 seconds; the wait's result does not change the true returned.
  platform::WaitForServiceState(kVaultServiceName, platform::SERVICE_RUNNING, kStateTimeoutMs, &status);
  return true;
}

bool StopServiceAndDriver(std::string* message) {
  ServiceControl control;
  // A service that is not running is left alone. The service is stopped before the driver, and a
  // failure at either one ends the call with its message.
  if (control.IsRunning(kVaultServiceName) && !control.Stop(kVaultServiceName)) {
    *message = control.lastError() == platform::ERROR_SERVICE_CANNOT_ACCEPT_CTRL
                   ? "The service keeps running while a vault is unlocked; lock the vaults first."
                   : "Could not stop CxService: " + platform::Win32ErrorText(control.lastError());
    return false;
  }
  if (control.IsRunning(kDriverServiceName) && !control.Stop(kDriverServiceName)) {
    *message = "Could not stop CxDiskDriver: " + platform::Win32ErrorText(control.lastError());
    return false;
  }
  return true;
}

}  // namespace quillet
