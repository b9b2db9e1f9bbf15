/*
 * Holds the records both sides of the service manager share. Path helpers place each service's
 * state, control-socket, lock and log files. FormatState and ParseState turn a StateRecord into
 * key=value lines and back, and WriteState and ReadState carry that text through the state file.
 * Registrations are subkeys of the Services key, and RegisteredName finds them without regard to
 * case. EncodeReply and DecodeReply pack a result code and a ServiceStatus as little-endian u32
 * fields at the fixed offsets of a control reply.
 */
#include "platform/scm_store.h"

#include <cstdlib>
#include <span>
#include <sstream>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet::platform::scm {
namespace {

constexpr char kServicesPath[] = "SYSTEM\\CurrentControlSet\\Services";

// Accepts only decimal text that strtoull consumes to the end, so "" or "12x" fail and "42" gives
// 42. errno is not read, so an out-of-range value comes back as strtoull's maximum.
bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

}  // namespace

// Names are joined into file paths, so separators, "." and ".." are refused. The 256 limit and the
// check for bytes below 0x20 both count bytes, not characters.
bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string StateFolder() { return MachinePath("run/scm"); }
// For "Spooler" this gives Spooler.state in StateFolder, and the control socket and lock sit
// beside it as .ctl and .lock.
std::string StatePath(const std::string& name) { return JoinPath(StateFolder(), name + ".state"); }
std::string ControlSocketPath(const std::string& name) {
  return JoinPath(StateFolder(), name + ".ctl");
}
std::string LockPath(const std::string& name) { return JoinPath(StateFolder(), name + ".lock"); }
std::string LogPath(const std::string& name) { return MachinePath("log/" + name + ".log"); }

std::string FormatState(const StateRecord& record) {
  const ServiceStatus& s = record.status;
  std::ostringstream out;
  out << "state=" << s.currentState << "\n"
      << "type=" << s.serviceType << "\n"
      << "controls=" << s.controlsAccepted << "\n"
      << "win32_exit=" << s.win32ExitCode << "\n"
      << "service_exit=" << s.serviceSpecificExitCode << "\n"
      << "checkpoint=" << s.checkPoint << "\n"
      << "wait_hint=" << s.waitHint << "\n"
      << "pid=" << s.processId << "\n"
      << "start_time=" << record.startTime << "\n"
      << "launch=" << record.launchToken << "\n";
  return out.str();
}

// Starts from a default record, so absent keys stay zero or empty. Lines without '=', non-numeric
// values and unknown keys are skipped, and a repeated key keeps its last value. Only a state line
// makes it succeed. Numbers are cut to 32 bits except start_time, so pid=4294967297 stores 1.
bool ParseState(const std::string& text, StateRecord* record) {
  *record = StateRecord{};
  bool haveState = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // Checked before the numeric parse, because the token is text and would otherwise be skipped.
    if (key == "launch") {
      record->launchToken = value;
      continue;
    }
    uint64_t n = 0;
    if (!ParseNumber(value, &n)) continue;
    ServiceStatus& s = record->status;
    const auto u32 = uint32_t(n);
    if (key == "state") {
      s.currentState = u32;
      haveState = true;
    } else if (key == "type") {
      s.serviceType = u32;
    } else if (key == "controls") {
      s.controlsAccepted = u32;
    } else if (key == "win32_exit") {
      s.win32ExitCode = u32;
    } else if (key == "service_exit") {
      s.serviceSpecificExitCode = u32;
    } else if (key == "checkpoint") {
      s.checkPoint = u32;
    } else if (key == "wait_hint") {
      s.waitHint = u32;
    } else if (key == "pid") {
      s.processId = u32;
    } else if (key == "start_time") {
      record->startTime = n;
    }
  }
  return haveState;
}

uint32_t WriteState(const std::string& name, const StateRecord& record) {
  // The folder may not exist before any service has run; its creation error is returned unchanged.
  if (uint32_t error = CreateDirectories(StateFolder())) return error;
  const std::string text = FormatState(record);
  return WriteWholeFile(StatePath(name), std::span(reinterpret_cast<const uint8_t*>(text.data()),
                                                   text.size()));
}

bool ReadState(const std::string& name, StateRecord* record) {
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(StatePath(name), &bytes) != ERROR_SUCCESS) return false;
  return ParseState(std::string(bytes.begin(), bytes.end()), record);
}

RegistryKey ServicesKey() { return RegistryKey(Hive::LocalMachine, kServicesPath); }
RegistryKey ServiceKey(const std::string& name) { return ServicesKey().Subkey(name); }

// Every Services subkey is compared without case, and the first match is returned in its own
// spelling, so "spooler" may give "Spooler". An invalid name or a failed enumeration gives empty.
std::string RegisteredName(const std::string& name) {
  if (!ValidServiceName(name)) return "";
  std::vector<std::string> names;
  if (ServicesKey().EnumSubkeys(&names) != ERROR_SUCCESS) return "";
  for (const auto& registered : names) {
    if (EqualsIgnoreCase(registered, name)) return registered;
  }
  return "";
}

bool MarkedForDelete(const std::string& registeredName) {
  uint32_t flag = 0;
  // A missing value counts as not marked, and any nonzero DWORD counts as marked.
  return ServiceKey(registeredName).GetDword("DeleteFlag", &flag) == ERROR_SUCCESS && flag != 0;
}

void RemoveRegistration(const std::string& registeredName) {
  ServiceKey(registeredName).DeleteTree();
  DeleteFile(StatePath(registeredName));
}

// Starts zeroed and stores each field little-endian at its offset, so the 36-byte layout is the
// same on any host; DecodeReply reads back the same offsets.
ControlReply EncodeReply(uint32_t result, const ServiceStatus& status) {
  ControlReply reply{};
  StoreLe32(reply.data() + kReplyResult, result);
  StoreLe32(reply.data() + kReplyServiceType, status.serviceType);
  StoreLe32(reply.data() + kReplyCurrentState, status.currentState);
  StoreLe32(reply.data() + kReplyControlsAccepted, status.controlsAccepted);
  StoreLe32(reply.data() + kReplyWin32ExitCode, status.win32ExitCode);
  StoreLe32(reply.data() + kReplySpecificExitCode, status.serviceSpecificExitCode);
  StoreLe32(reply.data() + kReplyCheckPoint, status.checkPoint);
  StoreLe32(reply.data() + kReplyWaitHint, status.waitHint);
  StoreLe32(reply.data() + kReplyProcessId, status.processId);
  return reply;
}

uint32_t DecodeReply(const ControlReply& reply, ServiceStatus* status) {
  status->serviceType = LoadLe32(reply.data() + kReplyServiceType);
  status->currentState = LoadLe32(reply.data() + kReplyCurrentState);
  status->controlsAccepted = LoadLe32(reply.data() + kReplyControlsAccepted);
  status->win32ExitCode = LoadLe32(reply.data() + kReplyWin32ExitCode);
  status->serviceSpecificExitCode = LoadLe32(reply.data() + kReplySpecificExitCode);
  status->checkPoint = LoadLe32(reply.data() + kReplyCheckPoint);
  status->waitHint = LoadLe32(reply.data() + kReplyWaitHint);
  status->processId = LoadLe32(reply.data() + kReplyProcessId);
  return LoadLe32(reply.data() + kReplyResult);
}

}  // namespace quillet::platform::scm
