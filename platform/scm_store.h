// What the two sides of the service control manager share: where a service's run-time files
// live, the state file, the registration in the registry, and the control socket's records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "platform/scm.h"

namespace quillet::platform::scm {

// Service names become file names, so they may not hold path separators or control characters.
bool ValidServiceName(const std::string& name);

std::string StateFolder();  // run/scm under the machine root
std::string StatePath(const std::string& name);
std::string ControlSocketPath(const std::string& name);
std::string LockPath(const std::string& name);
std::string LogPath(const std::string& name);

// Set by the manager in a started service's environment: the name it was started under and a
// token that tells its first state report from any earlier one.
inline constexpr char kServiceNameVariable[] = "QUILLET_SERVICE_NAME";
inline constexpr char kLaunchTokenVariable[] = "QUILLET_SERVICE_LAUNCH";

// The state file: one "key=value" line per field, so that `cat` shows a service's state.
struct StateRecord {
  ServiceStatus status;
  uint64_t startTime = 0;  // of the process `status.processId`, see ProcessStartTime
  std::string launchToken;
};
std::string FormatState(const StateRecord& record);
bool ParseState(const std::string& text, StateRecord* record);
// Written to a temporary name and renamed, so readers see the old record or the new one.
uint32_t WriteState(const std::string& name, const StateRecord& record);
// False when there is no state file (the service never ran since it was registered).
bool ReadState(const std::string& name, StateRecord* record);

RegistryKey ServicesKey();
RegistryKey ServiceKey(const std::string& name);
// The registered spelling of the name, or empty when there is no such registration.
std::string RegisteredName(const std::string& name);
bool MarkedForDelete(const std::string& registeredName);
// Removes the registration and the run-time files of a stopped service.
void RemoveRegistration(const std::string& registeredName);

// Control socket: the manager sends a u32 control code; the service answers after its handler
// has returned with a reply of a result code and the status as it stands.
inline constexpr size_t kControlRequestSize = 4;
inline constexpr size_t kReplyResult = 0;
inline constexpr size_t kReplyServiceType = 4;
inline constexpr size_t kReplyCurrentState = 8;
inline constexpr size_t kReplyControlsAccepted = 12;
inline constexpr size_t kReplyWin32ExitCode = 16;
inline constexpr size_t kReplySpecificExitCode = 20;
inline constexpr size_t kReplyCheckPoint = 24;
inline constexpr size_t kReplyWaitHint = 28;
inline constexpr size_t kReplyProcessId = 32;
inline constexpr size_t kControlReplySize = 36;
static_assert(kReplyProcessId + 4 == kControlReplySize);

using ControlReply = std::array<uint8_t, kControlReplySize>;
ControlReply EncodeReply(uint32_t result, const ServiceStatus& status);
uint32_t DecodeReply(const ControlReply& reply, ServiceStatus* status);

}  // namespace quillet::platform::scm
