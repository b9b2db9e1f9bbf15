/*
 * Backs the real-system fixture. The constructor only builds a private program folder of links and
 * points QUILLET_PROGRAM_DIR at it. Start brings up the driver and the service through the shared
 * start path, adding their logs to any failure message. Stop unlocks every drive letter, stops
 * both services, kills whatever process of theirs is still running and clears leftover disks. The
 * destructor runs Stop and then restores the earlier QUILLET_PROGRAM_DIR.
 */
#include "tests/support/running_system.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/app/service_control.h"
#include "desktop/driverctl/vault_ctl.h"
#include "driver/system_disks.h"
#include "platform/dos_device.h"
#include "platform/paths.h"
#include "platform/scm.h"

namespace quillet::test {

namespace fs = std::filesystem;

std::string RunningSystem::WhyNotHere() {
  // The checks run in order, and the first one that fails gives the reason; an empty string means
  // the real system can run here.
  if (::geteuid() != 0) return "the real driver and service need root (FUSE disks, loop-device mounts)";
  if (!fs::exists("/dev/fuse")) return "there is no /dev/fuse for the driver's disks";
  if (!fs::exists("/dev/loop-control")) return "there are no loop devices for the vaults' file systems";
  return "";
}

RunningSystem::RunningSystem() {
  // The old value is kept so that the destructor can restore it, or unset the variable if it had
  // none.
  if (const char* old = std::getenv("QUILLET_PROGRAM_DIR")) {
    hadProgramDir_ = true;
    savedProgramDir_ = old;
  }
  ::setenv("QUILLET_PROGRAM_DIR", programs_.path().c_str(), 1);
  std::error_code ec;
  // Errors are collected in `ec` and not thrown, so a missing bin folder leaves an empty program
  // folder.
  for (const auto& entry : fs::directory_iterator(BinDir(), ec)) {
    const std::string name = entry.path().filename().string();
    // Everything of the program folder but a password database of another run.
    if (name.rfind("cxpdb.dat", 0) == 0) continue;
    fs::create_symlink(entry.path(), fs::path(programs_.path()) / name, ec);
  }
}

RunningSystem::~RunningSystem() {
  Stop();
  if (hadProgramDir_) {
    ::setenv("QUILLET_PROGRAM_DIR", savedProgramDir_.c_str(), 1);
  } else {
    ::unsetenv("QUILLET_PROGRAM_DIR");
  }
}

bool RunningSystem::Start(std::string* message) {
  std::string text;
  if (StartDriverAndService(&text)) return true;
  if (message) *message = text + "\n" + Logs();
  return false;
}

void RunningSystem::Stop() {
  // Every letter that still maps to a device is unmounted first, while the service can still
  // handle it.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (platform::QueryDosDevice(std::string(1, letter) + ":")) VaultCtlUnmount(char16_t(letter));
  }
  std::string message;
  StopServiceAndDriver(&message);
  // A process that would not stop is ended by its own id, never by name.
  for (const char* name : {kVaultServiceName, kDriverServiceName}) {
    platform::ServiceStatus status;
    // Only a service whose query returns 0, that is not yet stopped and that has a known process
    // id is killed.
    if (platform::QueryServiceStatus(name, &status) == 0 && status.currentState != platform::SERVICE_STOPPED &&
        status.processId != 0) {
      const std::string pid = std::to_string(status.processId);
      // After the kill, tail --pid waits until that process has exited, polling every 0.05 s for
      // at most 30 s.
      RunCommand("kill -9 " + pid + " 2>/dev/null; timeout 30 tail -s 0.05 --pid=" + pid + " -f /dev/null");
    }
  }
  SystemDisks::CleanUp();
}

std::string RunningSystem::Logs() const {
  std::string logs;
  for (const char* name : {kDriverServiceName, kVaultServiceName}) {
    logs += std::string("--- ") + name + " log:\n" +
            ReadFileText(platform::MachinePath(std::string("log/") + name + ".log"));
  }
  return logs;
}

}  // namespace quillet::test
