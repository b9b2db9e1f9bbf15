// The service's end of the conversation with the driver: the fetch loop that takes one request
// at a time from the communication device, checks its framing and hands it to a thread-pool work
// item; the replies; the stop check; and what all handlers share (the mount lock, the table of
// mounted volumes, the reply buffers, the password database).
//
// Lock order: the mount lock (requests 1-4 and the stop check) before the volume-table lock;
// the pool lock before any reply-buffer entry. The outstanding counter is one for the running
// loop plus one per queued or running work item; whoever brings it to 0 after the stop event is
// set closes the device and sets the done event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_map>

#include "common/status.h"
#include "platform/sync.h"
#include "service/channel/communication_device.h"
#include "service/channel/dispatch_table.h"
#include "service/channel/password_throttle.h"
#include "service/channel/reply_buffer_pool.h"
#include "service/channel/request_records.h"
#include "service/channel/volume_table.h"
#include "service/vault/password_db.h"

namespace quillet {

class RequestChannel {
 public:
  // The two manual-reset events belong to the service host: the loop sets `stopEvent` when it
  // leaves; the last activity to end after that sets `doneEvent`.
  RequestChannel(platform::Event& stopEvent, platform::Event& doneEvent,
                 const DispatchTable& table = StandardDispatchTable());
  ~RequestChannel();
  RequestChannel(const RequestChannel&) = delete;
  RequestChannel& operator=(const RequestChannel&) = delete;

  // Opens the driver's communication device; false when it is absent or held by another service.
  bool Open();
  // Takes any device (tests, benchmarks).
  bool Open(std::unique_ptr<CommunicationDevice> device);
  bool IsOpen() const;

  // The fetch loop; queued once as a long-running work item.
  void RunLoop();
  // Waits for the done event, and until whoever set it has finished with the channel.
  void WaitUntilDone();

  // A status-only reply.
  void SendStatus(uint32_t requestId, Status status);
  // A reply buffer of at least `size` bytes (12 header bytes included), held for the caller;
  // nothing when memory runs out.
  ReplyBuffer* AcquireReplyBuffer(size_t size);
  // Fills in the header (status 0), sends 12 + dataLength bytes and releases the buffer.
  void SendReply(uint32_t requestId, ReplyBuffer* entry, uint32_t dataLength);
  // Gives back a buffer that is not sent.
  void ReleaseReplyBuffer(ReplyBuffer* entry) { pool_.Release(entry); }

  // The stop check: false while any vault is mounted, else asks the driver to shut the channel
  // down and returns whether it took the request.
  bool RequestStop();

  std::mutex& mountLock() { return mountLock_; }
  VolumeTable& volumes() { return volumes_; }
  PasswordDb& passwordDb() { return passwordDb_; }
  ReplyBufferPool& replyPool() { return pool_; }
  int32_t outstanding() const { return outstanding_.load(); }

 private:
  struct WorkItem;
  static void RunWorkItem(WorkItem* item);
  void EndActivity();
  void Abort();
  uint32_t Send(std::span<const uint8_t> reply);

  // Password-checking requests go through the throttle: their replies report to it.
  void Throttle(WorkItem* item);
  // Takes the request out of the throttle's care; false for a request that never was in it
  // (every request but the password checks, found without a lock while none is open).
  bool TakeThrottled(uint32_t requestId, uint32_t* uid);
  void SendStatusNow(uint32_t requestId, Status status);
  void SendReplyNow(uint32_t requestId, ReplyBuffer* entry, uint32_t dataLength);

  platform::Event& stopEvent_;
  platform::Event& doneEvent_;
  const DispatchTable& table_;

  // Replies and the stop check send under the shared lock; closing takes it exclusively, so the
  // device never goes while a call is on it. The loop fetches without it: the device is closed
  // only after the loop has left.
  mutable std::shared_mutex deviceLock_;
  std::unique_ptr<CommunicationDevice> device_;

  ReplyBufferPool pool_;
  std::atomic<int32_t> outstanding_{0};
  std::mutex finishLock_;  // held by whoever closes the device and sets the done event
  std::mutex mountLock_;
  VolumeTable volumes_;
  PasswordDb passwordDb_;
  std::mutex throttledLock_;
  std::unordered_map<uint32_t, uint32_t> throttled_;  // open request id -> the requester's uid
  std::atomic<size_t> throttledOpen_{0};              // its size, read without the lock
  // Last, so that it goes first: its waiting answers are sent while everything else is there.
  PasswordThrottle throttle_;
};

}  // namespace quillet
