// The manager's side of the service control manager: registrations, starting, controlling and
// querying services.
#include "platform/scm.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/scm_store.h"
#include "platform/unix_stream_socket.h"

namespace quillet::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStartTimeoutMs = 30000;
constexpr uint32_t kControlTimeoutMs = 30000;
constexpr uint32_t kLingerTimeoutMs = 5000;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

constexpr char kDriverImageSuffix[] = "cxdiskdriver.sys";
constexpr char kDriverProgram[] = "cxdiskd";

bool IsDriver(uint32_t serviceType) { return (serviceType & 0x0F) != 0; }

std::string Lower(std::string text) {
  for (char& c : text) {
    c = AsciiLower(c);
  }
  return text;
}

struct Registration {
  std::string name;  // as registered
  ServiceConfig config;
};

// The status the run-time files tell, judged against the process they name.
ServiceStatus CurrentStatus(const std::string& name, uint32_t serviceType,
                            scm::StateRecord* recordOut = nullptr) {
  scm::StateRecord record;
  ServiceStatus status;
  status.serviceType = serviceType;
  if (!scm::ReadState(name, &record)) {
    status.win32ExitCode = ERROR_SERVICE_NEVER_STARTED;
    if (recordOut) *recordOut = record;
    return status;
  }
  status = record.status;
  if (status.currentState != SERVICE_STOPPED &&
      !ProcessAlive(int(status.processId), record.startTime)) {
    // Ended without reporting that it stopped: it crashed, was killed, or the machine restarted.
    status.currentState = SERVICE_STOPPED;
    status.win32ExitCode = ERROR_PROCESS_ABORTED;
    status.serviceSpecificExitCode = 0;
  }
  if (status.currentState == SERVICE_STOPPED) {
    status.controlsAccepted = 0;
    status.checkPoint = 0;
    status.waitHint = 0;
    status.processId = 0;
  }
  if (recordOut) *recordOut = record;
  return status;
}

bool Stopped(const std::string& name, uint32_t serviceType) {
  return CurrentStatus(name, serviceType).currentState == SERVICE_STOPPED;
}

uint32_t ReadRegistration(const std::string& registered, ServiceConfig* config) {
  const RegistryKey key = scm::ServiceKey(registered);
  *config = ServiceConfig{};
  if (uint32_t error = key.GetDword("Type", &config->serviceType)) return error;
  key.GetDword("Start", &config->startType);
  key.GetDword("ErrorControl", &config->errorControl);
  key.GetString("ImagePath", &config->binaryPath);
  key.GetString("DisplayName", &config->displayName);
  uint32_t flag = 0;
  config->markedForDelete = key.GetDword("DeleteFlag", &flag) == ERROR_SUCCESS && flag != 0;
  return ERROR_SUCCESS;
}

// Finds a registration. One marked for deletion whose service has stopped goes here, whatever
// ended that service.
uint32_t Lookup(const std::string& name, Registration* registration) {
  if (!scm::ValidServiceName(name)) return ERROR_INVALID_NAME;
  registration->name = scm::RegisteredName(name);
  if (registration->name.empty()) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (ReadRegistration(registration->name, &registration->config) != ERROR_SUCCESS) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  if (registration->config.markedForDelete &&
      Stopped(registration->name, registration->config.serviceType)) {
    scm::RemoveRegistration(registration->name);
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  return ERROR_SUCCESS;
}

std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    const std::string variable = text.substr(open + 1, close - open - 1);
    const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
    out += text.substr(i, open - i);
    if (value != nullptr) {
      out += value;
      i = close + 1;
    } else {
      // Unknown names stay as written, as Windows leaves them; the closing '%' may open the next.
      out += '%';
      out += variable;
      i = close;
    }
  }
  out += text.substr(i);
  return out;
}

// The command line of a binary path: words split at blanks, double quotes grouping (and removed).
std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The program and arguments a registration runs.
uint32_t CommandFor(const ServiceConfig& config, DetachedProcessOptions* options) {
  const std::string image = ExpandEnvironment(config.binaryPath);
  const std::string lower = Lower(image);
  const size_t suffix = sizeof kDriverImageSuffix - 1;
  if (IsDriver(config.serviceType) && lower.size() >= suffix &&
      lower.compare(lower.size() - suffix, suffix, kDriverImageSuffix) == 0) {
    options->program = JoinPath(ProgramDir(), kDriverProgram);
    return ERROR_SUCCESS;
  }
  // An unquoted path with blanks in it that names a file is that file, not a command line.
  if (!image.empty() && image[0] == '/' && FileExists(image)) {
    options->program = image;
    return ERROR_SUCCESS;
  }
  std::vector<std::string> words = SplitCommandLine(image);
  if (words.empty() || words[0].empty()) return ERROR_FILE_NOT_FOUND;
  options->program = IsRelativePath(words[0]) ? JoinPath(ProgramDir(), words[0]) : words[0];
  options->arguments.assign(words.begin() + 1, words.end());
  return ERROR_SUCCESS;
}

std::vector<std::string> ServiceEnvironment(const std::string& name, const std::string& token) {
  std::vector<std::string> environment;
  for (auto& entry : CurrentEnvironment()) {
    const std::string variable = entry.substr(0, entry.find('='));
    // NOTIFY_SOCKET belongs to the caller's own supervisor, not to the service it starts.
    if (variable == "NOTIFY_SOCKET" || variable == "QUILLET_ROOT" ||
        variable == scm::kServiceNameVariable || variable == scm::kLaunchTokenVariable) {
      continue;
    }
    environment.push_back(std::move(entry));
  }
  environment.push_back("QUILLET_ROOT=" + MachineRoot());
  environment.push_back(std::string(scm::kServiceNameVariable) + "=" + name);
  environment.push_back(std::string(scm::kLaunchTokenVariable) + "=" + token);
  return environment;
}

std::string NewLaunchToken() {
  std::string token = GuidToString(NewGuid());
  return token.substr(1, token.size() - 2);
}

bool ValidType(uint32_t serviceType, uint32_t startType, uint32_t errorControl) {
  const bool driver = serviceType == SERVICE_KERNEL_DRIVER ||
                      serviceType == SERVICE_FILE_SYSTEM_DRIVER;
  const bool program = serviceType == SERVICE_WIN32_OWN_PROCESS ||
                       serviceType == SERVICE_WIN32_SHARE_PROCESS;
  if (!driver && !program) return false;
  if (startType > SERVICE_DISABLED || errorControl > SERVICE_ERROR_CRITICAL) return false;
  // Only drivers load while the system boots.
  return driver || startType >= SERVICE_AUTO_START;
}

}  // namespace

uint32_t CreateService(const std::string& name, const std::string& displayName,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                       const std::string& binaryPath) {
  if (!scm::ValidServiceName(name)) return ERROR_INVALID_NAME;
  if (!ValidType(serviceType, startType, errorControl) || binaryPath.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  Registration existing;
  if (Lookup(name, &existing) == ERROR_SUCCESS) {
    return existing.config.markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE
                                           : ERROR_SERVICE_EXISTS;
  }
  const RegistryKey key = scm::ServiceKey(name);
  uint32_t error = key.Create();
  if (!error) error = key.SetDword("Type", serviceType);
  if (!error) error = key.SetDword("Start", startType);
  if (!error) error = key.SetDword("ErrorControl", errorControl);
  if (!error) error = key.SetString("ImagePath", binaryPath, REG_EXPAND_SZ);
  if (!error) error = key.SetString("DisplayName", displayName.empty() ? name : displayName);
  if (error) {
    key.DeleteTree();
    return error;
  }
  // What an earlier service of that name left behind says nothing about this one.
  DeleteFile(scm::StatePath(name));
  return ERROR_SUCCESS;
}

uint32_t OpenService(const std::string& name) {
  Registration registration;
  return Lookup(name, &registration);
}

uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* config) {
  Registration registration;
  if (uint32_t error = Lookup(name, &registration)) return error;
  *config = registration.config;
  return ERROR_SUCCESS;
}

uint32_t QueryServiceStatus(const std::string& name, ServiceStatus* status) {
  Registration registration;
  if (uint32_t error = Lookup(name, &registration)) return error;
  *status = CurrentStatus(registration.name, registration.config.serviceType);
  return ERROR_SUCCESS;
}

uint32_t StartService(const std::string& name) {
  Registration registration;
  if (uint32_t error = Lookup(name, &registration)) return error;
  const ServiceConfig& config = registration.config;
  const std::string& registered = registration.name;
  if (config.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (config.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;

  scm::StateRecord previous;
  if (CurrentStatus(registered, config.serviceType, &previous).currentState != SERVICE_STOPPED) {
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  // A process that has reported SERVICE_STOPPED may still be on its way out; give it a moment
  // to let go of the service's socket before a successor wants it.
  const auto lingerDeadline = Clock::now() + std::chrono::milliseconds(kLingerTimeoutMs);
  while (ProcessAlive(int(previous.status.processId), previous.startTime) &&
         previous.status.processId != uint32_t(CurrentProcessId()) &&
         Clock::now() < lingerDeadline) {
    std::this_thread::sleep_for(kPollInterval);
  }

  DetachedProcessOptions options;
  if (uint32_t error = CommandFor(config, &options)) return error;
  const std::string token = NewLaunchToken();
  options.environment = ServiceEnvironment(registered, token);
  options.outputPath = scm::LogPath(registered);
  if (uint32_t error = CreateDirectories(ParentPath(options.outputPath))) return error;
  if (uint32_t error = CreateDirectories(scm::StateFolder())) return error;
  int pid = 0;
  if (uint32_t error = StartDetachedProcess(options, &pid)) return error;
  const uint64_t startTime = ProcessStartTime(pid);

  // A service counts as started once its dispatcher has connected; a driver once it is up.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (Clock::now() < deadline) {
    const bool alive = ProcessAlive(pid, startTime);
    scm::StateRecord record;
    const ServiceStatus status = CurrentStatus(registered, config.serviceType, &record);
    if (record.launchToken == token) {
      if (!IsDriver(config.serviceType) || status.currentState == SERVICE_RUNNING) return 0;
      if (status.currentState == SERVICE_STOPPED) {
        return status.win32ExitCode != 0 ? status.win32ExitCode : ERROR_PROCESS_ABORTED;
      }
    } else if (!alive) {
      scm::StateRecord ended;
      ended.status.serviceType = config.serviceType;
      ended.status.win32ExitCode = ERROR_PROCESS_ABORTED;
      scm::WriteState(registered, ended);
      return ERROR_PROCESS_ABORTED;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

uint32_t ControlService(const std::string& name, uint32_t control, ServiceStatus* status) {
  Registration registration;
  if (uint32_t error = Lookup(name, &registration)) return error;
  const std::string& registered = registration.name;
  const uint32_t serviceType = registration.config.serviceType;
  *status = CurrentStatus(registered, serviceType);
  if (status->currentState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;

  UnixStreamSocket connection;
  if (uint32_t error = connection.Connect(scm::ControlSocketPath(registered))) {
    // A live process without its socket has not connected its dispatcher (yet).
    return error == ERROR_ACCESS_DENIED ? error : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  uint8_t request[scm::kControlRequestSize];
  StoreLe32(request, control);
  scm::ControlReply reply{};
  uint32_t error = connection.SendAll(request, kControlTimeoutMs);
  if (!error) error = connection.ReceiveAll(reply, kControlTimeoutMs);
  connection.Close();
  if (error) {
    // The service went away while handling the control, or never answered.
    *status = CurrentStatus(registered, serviceType);
    if (control == SERVICE_CONTROL_STOP && status->currentState == SERVICE_STOPPED) return 0;
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  const uint32_t result = scm::DecodeReply(reply, status);
  // Stopping a driver returns once it has unloaded, so the next start finds it gone.
  if (result == ERROR_SUCCESS && control == SERVICE_CONTROL_STOP && IsDriver(serviceType) &&
      status->currentState == SERVICE_STOP_PENDING) {
    ServiceStatus after;
    if (WaitForServiceState(registered, SERVICE_STOPPED, kControlTimeoutMs, &after) == 0) {
      *status = after;
    }
  }
  return result;
}

uint32_t DeleteService(const std::string& name) {
  Registration registration;
  if (uint32_t error = Lookup(name, &registration)) return error;
  if (registration.config.markedForDelete) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (uint32_t error = scm::ServiceKey(registration.name).SetDword("DeleteFlag", 1)) return error;
  // The flag goes in before the look at the state: a service stopping meanwhile either sees the
  // flag and removes the registration itself, or is seen stopped here.
  if (Stopped(registration.name, registration.config.serviceType)) {
    scm::RemoveRegistration(registration.name);
  }
  return ERROR_SUCCESS;
}

uint32_t WaitForServiceState(const std::string& name, uint32_t state, uint32_t timeoutMs,
                             ServiceStatus* status) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const uint32_t error = QueryServiceStatus(name, status);
    // A registration marked for deletion goes as its service stops, maybe before the first look.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST && state == SERVICE_STOPPED) {
      *status = ServiceStatus{};
      return ERROR_SUCCESS;
    }
    if (error) return error;
    if (status->currentState == state) return ERROR_SUCCESS;
    if (status->currentState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (Clock::now() >= deadline) return ERROR_SERVICE_REQUEST_TIMEOUT;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace quillet::platform
