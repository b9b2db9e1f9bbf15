// The desktop program's hold on the driver and the service: a thin wrapper over the service
// control manager, and the start-up checks that get both running.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace quillet {

inline constexpr const char* kDriverServiceName = "CxDiskDriver";
inline constexpr const char* kVaultServiceName = "CxService";

// Five operations, each true or false; a failure keeps its Win32 code in lastError().
class ServiceControl {
 public:
  bool IsRunning(const std::string& name);  // RUNNING or START_PENDING
  bool Start(const std::string& name);      // started, or already running
  bool Stop(const std::string& name);       // the stop control was taken
  bool Delete(const std::string& name);
  // Registers the driver (as the installer of the desktop program does) and starts it.
  bool CreateDriver();
  // Registers the service with the program folder's `cxservice` (as the installer does).
  bool CreateVaultService();
  platform::Win32Error lastError() const { return lastError_; }
  // Whether the driver's control device answers: a request that fails as a missing file fails so
  // because no driver is there.
  static bool DriverAnswers();

 private:
  bool Record(platform::Win32Error error);
  platform::Win32Error lastError_ = 0;
};

// The driver check, then the service check, of the program's start. On failure `message` holds
// the text the program shows ("Error, could not start CxDiskDriver. ..." and so on).
bool StartDriverAndService(std::string* message);

// Stops the service, then the driver. Refused (false) while the service keeps vaults unlocked.
bool StopServiceAndDriver(std::string* message);

}  // namespace quillet
