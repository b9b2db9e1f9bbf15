// The service's side of the service control manager: the dispatcher, the control handler and the
// status reports.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/scm.h"
#include "platform/scm_store.h"
#include "platform/systemd_notify.h"
#include "platform/unix_stream_socket.h"

namespace quillet::platform {

// One per process: the dispatcher's state, handed to the service as its status handle.
class ServiceStatusHandle {
 public:
  std::string name;       // the name its run-time files are kept under
  std::string tableName;  // the name the program's dispatch table gives
  std::string launchToken;
  int pid = 0;
  uint64_t startTime = 0;

  std::mutex mutex;  // guards everything below
  ServiceStatus status;
  ServiceControlHandler handler;
  bool pendingStop = false;  // a SIGTERM that came before the service could take a stop
  int wakeWrite = -1;        // pokes the dispatcher's loop
};

namespace {

constexpr uint32_t kRequestTimeoutMs = 5000;
constexpr uint32_t kReplyTimeoutMs = 5000;

std::mutex gDispatcherMutex;
ServiceStatusHandle* gDispatcher = nullptr;

// The write end of the pipe that SIGTERM pokes; a signal handler may only write to it.
std::atomic<int> gTerminateWrite{-1};

void OnTerminate(int) {
  const int saved = errno;
  const int fd = gTerminateWrite.load();
  if (fd >= 0) {
    const char byte = 'T';
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

void Poke(int fd, char byte) {
  if (fd >= 0) (void)!::write(fd, &byte, 1);
}

void Drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

std::string TakeVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  // Programs the service starts in turn are not services under this name.
  if (value) ::unsetenv(name);
  return text;
}

void TellSystemd(const ServiceStatus& status) {
  std::string message;
  switch (status.currentState) {
    case SERVICE_START_PENDING:
      message = "STATUS=Starting";
      break;
    case SERVICE_RUNNING:
      message = "READY=1\nSTATUS=Running";
      break;
    case SERVICE_STOP_PENDING:
      message = "STOPPING=1\nSTATUS=Stopping";
      break;
    case SERVICE_STOPPED:
      message = "STATUS=Stopped";
      if (status.win32ExitCode != 0) {
        message += " (exit code " + std::to_string(status.win32ExitCode);
        if (status.win32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
          message += ", service-specific code " + std::to_string(status.serviceSpecificExitCode);
        }
        message += ")";
      }
      break;
    default:
      return;
  }
  NotifySystemd(message);
}

// Records a report; the caller holds the handle's mutex.
uint32_t ReportLocked(ServiceStatusHandle* handle, const ServiceStatus& status) {
  handle->status = status;
  handle->status.processId = uint32_t(handle->pid);
  scm::StateRecord record;
  record.status = handle->status;
  record.startTime = handle->startTime;
  record.launchToken = handle->launchToken;
  const uint32_t error = scm::WriteState(handle->name, record);
  TellSystemd(status);
  if (status.currentState == SERVICE_STOPPED) {
    // A registration marked for deletion goes once its service has stopped.
    const std::string registered = scm::RegisteredName(handle->name);
    if (!registered.empty() && scm::MarkedForDelete(registered)) {
      scm::RemoveRegistration(registered);
    }
  }
  return error;
}

// Hands a control to the service's handler on the calling (dispatcher) thread; returns the
// result the manager is told.
uint32_t Deliver(ServiceStatusHandle* handle, uint32_t control) {
  ServiceControlHandler handler;
  {
    std::lock_guard lock(handle->mutex);
    const ServiceStatus& s = handle->status;
    if (control == SERVICE_CONTROL_INTERROGATE) return ERROR_SUCCESS;
    if (s.currentState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (control != SERVICE_CONTROL_STOP) return ERROR_INVALID_SERVICE_CONTROL;
    if (s.currentState != SERVICE_RUNNING || !handle->handler) {
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    }
    if ((s.controlsAccepted & SERVICE_ACCEPT_STOP) == 0) return ERROR_INVALID_SERVICE_CONTROL;
    handler = handle->handler;
  }
  handler(control);
  return ERROR_SUCCESS;
}

void ServeConnection(ServiceStatusHandle* handle, const UnixStreamSocket& connection) {
  uint8_t request[scm::kControlRequestSize];
  if (connection.ReceiveAll(request, kRequestTimeoutMs) != ERROR_SUCCESS) return;
  const uint32_t control = LoadLe32(request);
  const uint32_t result = Deliver(handle, control);
  ServiceStatus status;
  {
    std::lock_guard lock(handle->mutex);
    status = handle->status;
  }
  const scm::ControlReply reply = scm::EncodeReply(result, status);
  connection.SendAll(reply, kReplyTimeoutMs);
}

// A SIGTERM is a stop; one that comes while the service cannot take a stop yet (still starting)
// waits until it can.
void TerminateRequested(ServiceStatusHandle* handle, bool fromSignal) {
  {
    std::lock_guard lock(handle->mutex);
    if (fromSignal) handle->pendingStop = true;
    if (!handle->pendingStop) return;
    const ServiceStatus& s = handle->status;
    if (s.currentState == SERVICE_START_PENDING) return;
    handle->pendingStop = false;
  }
  Deliver(handle, SERVICE_CONTROL_STOP);
}

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read_ >= 0; }
  int read() const { return read_; }
  int write() const { return write_; }

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace

uint32_t StartServiceCtrlDispatcher(const std::string& serviceName,
                                    ServiceMainFunction serviceMain) {
  ServiceStatusHandle handle;
  handle.tableName = serviceName;
  handle.name = TakeVariable(scm::kServiceNameVariable);
  if (handle.name.empty()) handle.name = serviceName;
  handle.launchToken = TakeVariable(scm::kLaunchTokenVariable);
  if (!scm::ValidServiceName(handle.name)) return ERROR_INVALID_NAME;
  handle.pid = CurrentProcessId();
  handle.startTime = ProcessStartTime(handle.pid);

  {
    std::lock_guard lock(gDispatcherMutex);
    if (gDispatcher != nullptr) return ERROR_SERVICE_ALREADY_RUNNING;
    gDispatcher = &handle;
  }
  struct Unregister {
    ~Unregister() {
      std::lock_guard lock(gDispatcherMutex);
      gDispatcher = nullptr;
    }
  } unregister;

  if (uint32_t error = CreateDirectories(scm::StateFolder())) return error;
  // Held for the life of the dispatcher: one process per service name.
  File instanceLock;
  const uint32_t lockError = instanceLock.Open(
      scm::LockPath(handle.name), Disposition::CreateAlways,
      OpenOptions{.write = true, .exclusive = true, .unbuffered = false});
  if (lockError == ERROR_SHARING_VIOLATION) return ERROR_SERVICE_ALREADY_RUNNING;
  if (lockError != ERROR_SUCCESS) return lockError;

  const std::string socketPath = scm::ControlSocketPath(handle.name);
  UnixStreamSocket listener;
  if (uint32_t error = listener.Listen(socketPath, 0600)) return error;

  Pipe wake, terminate;
  if (!wake.ok() || !terminate.ok()) return ERROR_NO_SYSTEM_RESOURCES;
  handle.wakeWrite = wake.write();

  {
    std::lock_guard lock(handle.mutex);
    ServiceStatus starting;
    starting.currentState = SERVICE_START_PENDING;
    if (uint32_t error = ReportLocked(&handle, starting)) {
      ::unlink(socketPath.c_str());
      return error;
    }
  }

  struct sigaction previous {};
  struct sigaction onTerminate {};
  onTerminate.sa_handler = OnTerminate;
  sigemptyset(&onTerminate.sa_mask);
  onTerminate.sa_flags = SA_RESTART;
  gTerminateWrite.store(terminate.write());
  ::sigaction(SIGTERM, &onTerminate, &previous);

  std::atomic<bool> mainEnded{false};
  std::thread mainThread;
  try {
    mainThread = std::thread([&] {
      serviceMain(handle.name);
      mainEnded.store(true);
      Poke(wake.write(), 'E');
    });
  } catch (const std::system_error&) {
    mainEnded.store(true);
  }

  while (!mainEnded.load()) {
    pollfd fds[3] = {{listener.NativeHandle(), POLLIN, 0},
                     {terminate.read(), POLLIN, 0},
                     {wake.read(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) Drain(wake.read());
    const bool signalled = fds[1].revents != 0;
    if (signalled) Drain(terminate.read());
    TerminateRequested(&handle, signalled);
    if (fds[0].revents != 0) {
      UnixStreamSocket connection;
      if (listener.Accept(0, &connection) == ERROR_SUCCESS) ServeConnection(&handle, connection);
    }
  }
  if (mainThread.joinable()) mainThread.join();

  {
    std::lock_guard lock(handle.mutex);
    if (handle.status.currentState != SERVICE_STOPPED) {
      // The service main ended without saying so: report it the way a crashed service reads.
      ServiceStatus stopped = handle.status;
      stopped.currentState = SERVICE_STOPPED;
      stopped.controlsAccepted = 0;
      stopped.checkPoint = 0;
      stopped.waitHint = 0;
      if (stopped.win32ExitCode == 0) stopped.win32ExitCode = ERROR_PROCESS_ABORTED;
      ReportLocked(&handle, stopped);
    }
    handle.wakeWrite = -1;
  }
  ::sigaction(SIGTERM, &previous, nullptr);
  gTerminateWrite.store(-1);
  // The socket goes before the instance lock, so a successor never loses its own socket.
  listener.Close();
  ::unlink(socketPath.c_str());
  return ERROR_SUCCESS;
}

ServiceStatusHandle* RegisterServiceCtrlHandler(const std::string& serviceName,
                                                ServiceControlHandler handler) {
  std::lock_guard lock(gDispatcherMutex);
  if (gDispatcher == nullptr || !handler) return nullptr;
  if (!EqualsIgnoreCase(serviceName, gDispatcher->name) && !EqualsIgnoreCase(serviceName, gDispatcher->tableName)) {
    return nullptr;
  }
  std::lock_guard handleLock(gDispatcher->mutex);
  gDispatcher->handler = std::move(handler);
  return gDispatcher;
}

uint32_t SetServiceStatus(ServiceStatusHandle* handle, const ServiceStatus& status) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(handle->mutex);
  const uint32_t error = ReportLocked(handle, status);
  // A stop that waited for the service to finish starting can be handed over now.
  if (handle->pendingStop) Poke(handle->wakeWrite, 'S');
  return error;
}

}  // namespace quillet::platform
