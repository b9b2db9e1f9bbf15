/*
 * Implements the caller's side of an in-process device: pushes add to a deque of packets that the
 * service's Device fetches one at a time, and the service's completions land in a map keyed by
 * request id for WaitReply to take. One mutex guards every field, and the single condition
 * variable changed_ is notified after each change, so fetches, reply waits and close waits all
 * wake and recheck their own condition. Each Device holds a shared_ptr to the driver, so the
 * driver outlives every device made from it.
 */
#include "service/channel/in_process_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/requester_record.h"
#include "platform/error.h"
#include "service/channel/request_records.h"

namespace quillet {

// Forwards each device call to the driver; its destructor is what sets closed_, so WaitClosed sees
// the service let go of its device.
class InProcessDriver::Device final : public CommunicationDevice {
 public:
  explicit Device(std::shared_ptr<InProcessDriver> driver) : driver_(std::move(driver)) {}
  ~Device() override { driver_->Close(); }

  uint32_t Fetch(std::span<uint8_t> buffer, size_t* bytesReturned) override {
    return driver_->Fetch(buffer, bytesReturned);
  }
  uint32_t Complete(std::span<const uint8_t> reply) override { return driver_->Complete(reply); }
  uint32_t Shutdown() override { return driver_->Shutdown(); }
  uint32_t Abort() override { return driver_->Abort(); }

 private:
  std::shared_ptr<InProcessDriver> driver_;
};

std::unique_ptr<CommunicationDevice> InProcessDriver::NewDevice() {
  // shared_from_this needs the driver to be owned by a shared_ptr, which the private constructor
  // and Create guarantee.
  return std::make_unique<Device>(shared_from_this());
}

void InProcessDriver::PushPacket(std::vector<uint8_t> packet) {
  {
    std::lock_guard lock(mutex_);
    packets_.push_back(std::move(packet));
  }
  changed_.notify_all();
}

// The header packet is RequestHeader::kSize bytes followed by the requester record, and the body
// is a second packet, matching the two fetches the channel makes per request.
uint32_t InProcessDriver::PushRequest(uint32_t code, std::span<const uint8_t> body,
                                      const UserIdentity& requester) {
  std::vector<uint8_t> header(RequestHeader::kSize);
  const std::vector<uint8_t> record = StoreRequesterRecord(requester);
  header.insert(header.end(), record.begin(), record.end());
  uint32_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextRequestId_++;
    // The id is taken and stored under the same lock that queues the packets, so ids 1, 2, 3
    // appear in the queue in that order.
    RequestHeader{id, code, uint32_t(body.size())}.Store(header.data());
    // Both packets go in under one lock so requests from several threads never interleave.
    packets_.push_back(std::move(header));
    packets_.emplace_back(body.begin(), body.end());
  }
  changed_.notify_all();
  return id;
}

void InProcessDriver::EndRequests() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

// Shutdown wins even over queued packets, while EndRequests gives end-of-file only once the queue
// is empty. The whole packet size is reported even when the buffer is smaller: a 100-byte packet
// fetched into 64 bytes copies 64 and reports 100, so the caller can tell the packet did not fit.
uint32_t InProcessDriver::Fetch(std::span<uint8_t> buffer, size_t* bytesReturned) {
  *bytesReturned = 0;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return shutdown_ || ended_ || !packets_.empty(); });
  if (shutdown_ || packets_.empty()) return platform::ERROR_HANDLE_EOF;
  std::vector<uint8_t> packet = std::move(packets_.front());
  packets_.pop_front();
  lock.unlock();
  // An empty packet or buffer may have no storage at all, which memcpy may not be given.
  if (const size_t n = std::min(buffer.size(), packet.size()); n != 0) std::memcpy(buffer.data(), packet.data(), n);
  *bytesReturned = packet.size();
  return platform::ERROR_SUCCESS;
}

uint32_t InProcessDriver::Complete(std::span<const uint8_t> packet) {
  if (packet.size() < ReplyHeader::kSize) return platform::ERROR_INVALID_PARAMETER;
  const ReplyHeader header = ReplyHeader::Load(packet.data());
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied out and called without the lock, so a hook that blocks to hold a reply
    // back does not stall fetches, pushes or other replies.
    hook = completeHook_;
  }
  if (hook) hook(header.RequestId);
  // dataLength keeps what the header claims, which may differ from the bytes actually sent after
  // the header.
  Reply reply{header.RequestId, header.Status,
              std::vector<uint8_t>(packet.begin() + ReplyHeader::kSize, packet.end()),
              header.DataLength, packet.size()};
  {
    std::lock_guard lock(mutex_);
    // A second reply with the same id replaces an uncollected first one, while replyCount_ still
    // counts both.
    replies_[header.RequestId] = std::move(reply);
    ++replyCount_;
  }
  changed_.notify_all();
  return platform::ERROR_SUCCESS;
}

uint32_t InProcessDriver::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    ++shutdownCalls_;
    shutdown_ = true;
  }
  changed_.notify_all();
  return platform::ERROR_SUCCESS;
}

// Only counted: unlike Shutdown, it neither wakes nor ends a waiting fetch.
uint32_t InProcessDriver::Abort() {
  std::lock_guard lock(mutex_);
  ++abortCalls_;
  return platform::ERROR_SUCCESS;
}

void InProcessDriver::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// The reply is taken out, so a second wait for the same id times out unless another completion for
// it arrives.
bool InProcessDriver::WaitReply(uint32_t requestId, Reply* reply, int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return replies_.count(requestId) != 0; }))
    return false;
  auto it = replies_.find(requestId);
  *reply = std::move(it->second);
  replies_.erase(it);
  return true;
}

size_t InProcessDriver::ReplyCount() const {
  std::lock_guard lock(mutex_);
  return replyCount_;
}

void InProcessDriver::SetCompleteHook(std::function<void(uint32_t)> hook) {
  std::lock_guard lock(mutex_);
  completeHook_ = std::move(hook);
}

int InProcessDriver::shutdownCalls() const {
  std::lock_guard lock(mutex_);
  return shutdownCalls_;
}

int InProcessDriver::abortCalls() const {
  std::lock_guard lock(mutex_);
  return abortCalls_;
}

bool InProcessDriver::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Returns false if the device was not destroyed within timeoutMs.
bool InProcessDriver::WaitClosed(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return closed_; });
}

}  // namespace quillet
