// A service for the service control manager's tests. Options (from the registered binary path):
//   --refuse-stop FILE   refuse stop controls while FILE exists
//   --fail W S           report a failed start with Win32 exit code W and service-specific code S
//   --die                end the process abruptly once running
//   --slow-start MS      stay in SERVICE_START_PENDING for MS milliseconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/scm.h"
#include "platform/sync.h"

namespace {

using namespace quillet::platform;

struct Options {
  std::string refuseFile;
  bool fail = false;
  uint32_t win32Exit = 0;
  uint32_t specificExit = 0;
  bool die = false;
  int slowStartMs = 0;
} options;

ServiceStatusHandle* statusHandle = nullptr;
Event stopEvent(true);

void Report(uint32_t state, uint32_t win32Exit = 0, uint32_t specificExit = 0) {
  ServiceStatus status;
  status.currentState = state;
  status.controlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.win32ExitCode = win32Exit;
  status.serviceSpecificExitCode = specificExit;
  SetServiceStatus(statusHandle, status);
}

void Handler(uint32_t control) {
  if (control != SERVICE_CONTROL_STOP) return;
  // The monotonic clock is the same for every process, so tests can order stops of two services.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("stop control at %lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stdout);
  Report(SERVICE_STOP_PENDING);
  if (!options.refuseFile.empty() && FileExists(options.refuseFile)) {
    std::printf("stop refused\n");
    std::fflush(stdout);
    Report(SERVICE_RUNNING);
    return;
  }
  stopEvent.Set();
}

void ServiceMain(const std::string& name) {
  statusHandle = RegisterServiceCtrlHandler(name, Handler);
  if (statusHandle == nullptr) return;
  Report(SERVICE_START_PENDING);
  if (options.fail) {
    Report(SERVICE_STOPPED, options.win32Exit, options.specificExit);
    return;
  }
  if (options.slowStartMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.slowStartMs));
  }
  Report(SERVICE_RUNNING);
  if (options.die) std::_Exit(3);
  stopEvent.Wait();
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--refuse-stop" && i + 1 < argc) {
      options.refuseFile = argv[++i];
    } else if (arg == "--fail" && i + 2 < argc) {
      options.fail = true;
      options.win32Exit = uint32_t(std::strtoul(argv[++i], nullptr, 10));
      options.specificExit = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--die") {
      options.die = true;
    } else if (arg == "--slow-start" && i + 1 < argc) {
      options.slowStartMs = std::atoi(argv[++i]);
    }
  }
  std::printf("started as %s\n", argv[0]);
  std::fflush(stdout);
  const uint32_t error = StartServiceCtrlDispatcher("ScmTestService", ServiceMain);
  std::printf("dispatcher returned %u\n", error);
  return error == 0 ? 0 : 1;
}
