// A communication device inside the process, for tests and benchmarks: the caller plays the
// driver, queuing requests (well-formed or not) and collecting the replies the channel sends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/user_identity.h"
#include "service/channel/communication_device.h"

namespace quillet {

class InProcessDriver : public std::enable_shared_from_this<InProcessDriver> {
 public:
  struct Reply {
    uint32_t requestId = 0;
    uint32_t status = 0;
    std::vector<uint8_t> data;  // DataLength bytes after the header
    uint32_t dataLength = 0;    // as the header gave it
    size_t packetSize = 0;
  };

  static std::shared_ptr<InProcessDriver> Create() { return std::shared_ptr<InProcessDriver>(new InProcessDriver); }

  // The service's end. Closing the device is destroying this object.
  std::unique_ptr<CommunicationDevice> NewDevice();

  // Queues one packet as the next thing a fetch returns, whatever its size.
  void PushPacket(std::vector<uint8_t> packet);
  // Queues a well-formed request (header with the requester's credentials record, then body)
  // and returns its RequestId. The requester is root unless given.
  uint32_t PushRequest(uint32_t code, std::span<const uint8_t> body, const UserIdentity& requester = {});
  // The driver closes its sending side: fetches fail once the queue is empty.
  void EndRequests();

  // Waits for the reply to `requestId` and takes it out; false after `timeoutMs`.
  bool WaitReply(uint32_t requestId, Reply* reply, int timeoutMs = 20000);
  size_t ReplyCount() const;
  // Called inside each completion before it is recorded (to hold a reply back in a test).
  void SetCompleteHook(std::function<void(uint32_t requestId)> hook);

  int shutdownCalls() const;
  int abortCalls() const;
  bool closed() const;
  bool WaitClosed(int timeoutMs = 20000);

 private:
  class Device;
  InProcessDriver() = default;

  uint32_t Fetch(std::span<uint8_t> buffer, size_t* bytesReturned);
  uint32_t Complete(std::span<const uint8_t> reply);
  uint32_t Shutdown();
  uint32_t Abort();
  void Close();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> packets_;
  bool ended_ = false;
  bool shutdown_ = false;
  bool closed_ = false;
  uint32_t nextRequestId_ = 1;
  std::unordered_map<uint32_t, Reply> replies_;
  size_t replyCount_ = 0;
  int shutdownCalls_ = 0;
  int abortCalls_ = 0;
  std::function<void(uint32_t)> completeHook_;
};

}  // namespace quillet
