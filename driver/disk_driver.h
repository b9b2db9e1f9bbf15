// cxdiskd's running parts: the control device that callers send requests to, the communication
// device the service attaches to, the relay between them, the vaults' disks and the idle timer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/control_handler.h"
#include "driver/disk_provider.h"
#include "driver/idle_locker.h"
#include "driver/service_relay.h"
#include "driver/vault_drives.h"
#include "platform/unix_socket.h"

namespace quillet {

struct DiskDriverOptions {
  std::string controlPath;        // default: run/CxControlDevice under the machine root
  std::string communicationPath;  // default: run/CxCommunicationDevice
  std::chrono::milliseconds idlePeriod = std::chrono::seconds(1);
  // Runs once both devices are ours and before either takes a caller: the place to clear what a
  // previous run left behind.
  std::function<void()> cleanUp;
};

class DiskDriver {
 public:
  explicit DiskDriver(DiskProvider& provider);
  ~DiskDriver();
  DiskDriver(const DiskDriver&) = delete;
  DiskDriver& operator=(const DiskDriver&) = delete;

  // Opens both devices and starts serving. ERROR_ALREADY_EXISTS when another driver serves them.
  uint32_t Start(const DiskDriverOptions& options);
  // Unmounts every vault (through the service while one is attached), hangs up on the service,
  // closes both devices and waits for every thread.
  void Stop();

 private:
  void ServeControl();
  void ServeConnection(platform::UnixSocket connection);
  void ServeService();
  bool WaitWhileServiceAttached();

  DiskProvider& provider_;
  ServiceRelay relay_;
  VaultDrives drives_;
  ControlHandler handler_;
  std::unique_ptr<IdleLocker> idle_;

  DiskDriverOptions options_;
  platform::UnixSocket controlListener_;
  platform::UnixSocket serviceListener_;
  platform::StopSignal stop_;
  std::thread controlThread_;
  std::thread serviceThread_;

  std::mutex mutex_;  // guards the flags and count below
  std::condition_variable changed_;
  bool stopping_ = false;
  bool serviceGone_ = false;
  size_t connections_ = 0;  // control calls being served
};

}  // namespace quillet
