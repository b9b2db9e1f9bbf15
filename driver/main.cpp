// cxdiskd: stands in for the kernel driver CxDiskDriver. Run by the service control manager for
// the driver's registration, or with --foreground by hand and by tests (stopped by SIGTERM or
// Ctrl+C). Either way it first clears what an earlier run that ended abruptly left mounted.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/disk_driver.h"
#include "driver/system_disks.h"
#include "platform/error.h"
#include "platform/scm.h"
#include "platform/sync.h"
#include "platform/termination_signal.h"

namespace {

using namespace quillet;

// The name under which the service control manager starts this program.
constexpr const char* kServiceName = "CxDiskDriver";

DiskDriverOptions Options() {
  DiskDriverOptions options;
  // Runs inside Start once both devices are held, so stale mounts are cleared before any caller
  // arrives.
  options.cleanUp = [] { SystemDisks::CleanUp(); };
  return options;
}

int RunInForeground() {
  // Done before the driver starts its threads, so they start with these signals blocked and only
  // the wait below takes them.
  platform::BlockTerminationSignals();
  SystemDisks disks;
  DiskDriver driver(disks);
  if (const uint32_t error = driver.Start(Options())) {
    std::fprintf(stderr, "cxdiskd: cannot start: %s\n", platform::Win32ErrorText(error).c_str());
    return 1;
  }
  platform::WaitForTerminationSignal();
  driver.Stop();
  return 0;
}

void ServiceMain(const std::string& name) {
  platform::Event stop(true);
  platform::ServiceStatusHandle* handle = nullptr;
  platform::ServiceStatus status;
  status.serviceType = platform::SERVICE_KERNEL_DRIVER;
  // On a stop request the handler only reports the stop as pending, with a 30-second hint and no
  // controls accepted, and wakes ServiceMain, which then stops the driver.
  handle = platform::RegisterServiceCtrlHandler(name, [&](uint32_t control) {
    if (control != platform::SERVICE_CONTROL_STOP) return;
    platform::ServiceStatus stopping = status;
    stopping.currentState = platform::SERVICE_STOP_PENDING;
    stopping.controlsAccepted = 0;
    stopping.waitHint = 30000;
    platform::SetServiceStatus(handle, stopping);
    stop.Set();
  });
  // Without a handle there is no way to report any state, so nothing starts.
  if (handle == nullptr) return;

  SystemDisks disks;
  DiskDriver driver(disks);
  // A failed start is reported as stopped, with the error as the exit code.
  if (const uint32_t error = driver.Start(Options())) {
    std::fprintf(stderr, "cxdiskd: cannot start: %s\n", platform::Win32ErrorText(error).c_str());
    status.currentState = platform::SERVICE_STOPPED;
    status.win32ExitCode = error;
    platform::SetServiceStatus(handle, status);
    return;
  }
  status.currentState = platform::SERVICE_RUNNING;
  status.controlsAccepted = platform::SERVICE_ACCEPT_STOP;
  platform::SetServiceStatus(handle, status);
  stop.Wait();
  driver.Stop();
  status.currentState = platform::SERVICE_STOPPED;
  status.controlsAccepted = 0;
  platform::SetServiceStatus(handle, status);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at; any other argument prints the usage and exits with 2.
  if (argc > 1 && std::strcmp(argv[1], "--foreground") == 0) return RunInForeground();
  if (argc > 1) {
    std::fprintf(stderr, "usage: cxdiskd [--foreground]\n");
    return 2;
  }
  // With no arguments the process runs as a service: the dispatcher calls ServiceMain with the
  // service's name.
  if (const uint32_t error = platform::StartServiceCtrlDispatcher(kServiceName, ServiceMain)) {
    std::fprintf(stderr, "cxdiskd: %s\n", platform::Win32ErrorText(error).c_str());
    return 1;
  }
  return 0;
}
