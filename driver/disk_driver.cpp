#include "driver/disk_driver.h"

#include <cstdio>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/window_message.h"

namespace quillet {
namespace {

// A control call's header: code, input length, output capacity.
constexpr size_t kControlHeaderSize = 12;
// No control input comes near this; more is a caller that is not speaking the protocol.
constexpr uint32_t kMaxControlInput = 64 * 1024;
// A caller gets this long to send its request; the reply may take as long as the service needs.
constexpr uint32_t kControlReceiveTimeoutMs = 10000;
// Room for several of the largest writes in flight towards the service.
constexpr size_t kServiceSendBuffer = 8 * size_t(kMaxTransfer);

}  // namespace

DiskDriver::DiskDriver(DiskProvider& provider)
    : provider_(provider), drives_(relay_, provider_), handler_(relay_, drives_) {}

DiskDriver::~DiskDriver() { Stop(); }

uint32_t DiskDriver::Start(const DiskDriverOptions& options) {
  options_ = options;
  if (options_.controlPath.empty()) options_.controlPath = platform::MachinePath(kControlDevicePath);
  if (options_.communicationPath.empty()) {
    options_.communicationPath = platform::MachinePath(kCommunicationDevicePath);
  }
  if (const uint32_t error = platform::CreateDirectories(platform::ParentPath(options_.controlPath))) {
    return error;
  }
  if (const uint32_t error = platform::UnixSocket::Listen(
          options_.controlPath, platform::SocketKind::Stream, 0666, &controlListener_)) {
    return error;
  }
  if (const uint32_t error = platform::UnixSocket::Listen(
          options_.communicationPath, platform::SocketKind::SeqPacket, 0600, &serviceListener_)) {
    controlListener_.Close();
    return error;
  }
  if (options_.cleanUp) options_.cleanUp();
  // Each user's programs make their window endpoints there; without it they could make none.
  if (const uint32_t error = platform::PrepareWindowEndpoints()) {
    std::fprintf(stderr, "cxdiskd: cannot prepare the window endpoints' folder: %s\n",
                 platform::Win32ErrorText(error).c_str());
  }
  idle_ = std::make_unique<IdleLocker>(drives_, [this](uint32_t uid) { return handler_.IdleSeconds(uid); },
                                       options_.idlePeriod);
  controlThread_ = std::thread([this] { ServeControl(); });
  serviceThread_ = std::thread([this] { ServeService(); });
  return platform::ERROR_SUCCESS;
}

void DiskDriver::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !controlThread_.joinable()) return;
    stopping_ = true;
  }
  stop_.Raise();
  changed_.notify_all();
  if (controlThread_.joinable()) controlThread_.join();
  if (idle_) idle_->Stop();
  // Lock the vaults while the service can still close them properly.
  drives_.UnmountAll();
  if (serviceThread_.joinable()) serviceThread_.join();
  relay_.Detach();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return connections_ == 0; });
  }
  // A call that was mid-way when the service went may have shown a disk after all.
  drives_.RemoveAll();
  controlListener_.Close();
  serviceListener_.Close();
  platform::DeleteFile(options_.controlPath);
  platform::DeleteFile(options_.communicationPath);
}

void DiskDriver::ServeControl() {
  for (;;) {
    platform::UnixSocket connection;
    const uint32_t error = controlListener_.Accept(&connection, stop_);
    if (error == platform::ERROR_OPERATION_ABORTED) return;
    if (error != platform::ERROR_SUCCESS) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // One thread per call: a call waits as long as the service takes, and must not hold up others.
    std::thread([this, c = std::move(connection)]() mutable {
      ServeConnection(std::move(c));
      std::lock_guard lock(mutex_);
      if (--connections_ == 0) changed_.notify_all();
    }).detach();
  }
}

void DiskDriver::ServeConnection(platform::UnixSocket connection) {
  connection.SetReceiveTimeout(kControlReceiveTimeoutMs);
  uint8_t header[kControlHeaderSize];
  if (connection.ReceiveAll(header) != platform::ERROR_SUCCESS) return;
  ControlCall call;
  call.code = LoadLe32(header);
  const uint32_t inputLength = LoadLe32(header + 4);
  call.outputCapacity = LoadLe32(header + 8);
  ControlResult result;
  std::vector<uint8_t> input;
  if (inputLength > kMaxControlInput) {
    result.status = STATUS_INVALID_PARAMETER;
  } else {
    input.resize(inputLength);
    if (connection.ReceiveAll(input) != platform::ERROR_SUCCESS) return;
    if (connection.PeerCredentials(&call.caller) != platform::ERROR_SUCCESS) return;
    call.input = input;
    result = handler_.Handle(call);
  }
  uint8_t answer[8];
  StoreLe32(answer, result.status);
  StoreLe32(answer + 4, uint32_t(result.output.size()));
  if (connection.SendAll(answer) == platform::ERROR_SUCCESS) connection.SendAll(result.output);
}

bool DiskDriver::WaitWhileServiceAttached() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || serviceGone_; });
  return !stopping_;
}

void DiskDriver::ServeService() {
  for (;;) {
    if (!serviceListener_.IsOpen()) {
      const uint32_t error = platform::UnixSocket::Listen(
          options_.communicationPath, platform::SocketKind::SeqPacket, 0600, &serviceListener_);
      if (error != platform::ERROR_SUCCESS) {
        std::fprintf(stderr, "cxdiskd: cannot open the communication device: %s\n",
                     platform::Win32ErrorText(error).c_str());
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
        continue;
      }
    }
    platform::UnixSocket service;
    const uint32_t error = serviceListener_.Accept(&service, stop_);
    if (error == platform::ERROR_OPERATION_ABORTED) return;
    if (error != platform::ERROR_SUCCESS) continue;
    // With the listener closed, a second service's connection is refused while this one is here.
    serviceListener_.Close();
    service.SetSendBufferSize(kServiceSendBuffer);
    {
      std::lock_guard lock(mutex_);
      serviceGone_ = false;
    }
    relay_.Attach(std::move(service), [this] {
      std::lock_guard lock(mutex_);
      serviceGone_ = true;
      changed_.notify_all();
    });
    if (!WaitWhileServiceAttached()) return;
    relay_.Detach();
    // The service's vaults went with it: their disks have nothing left to answer them.
    drives_.RemoveAll();
  }
}

}  // namespace quillet
