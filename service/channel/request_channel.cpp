#include "service/channel/request_channel.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/requester_record.h"
#include "platform/error.h"
#include "service/channel/request_exceptions.h"

namespace quillet {

// A request on its way to a pool thread. Owns its copy of the body.
struct RequestChannel::WorkItem {
  RequestChannel* channel;
  RequestHandler handler;
  RequestHeader header;
  UserIdentity requester;
  std::unique_ptr<uint8_t[]> body;
  uint32_t bodyLength;
};

RequestChannel::RequestChannel(platform::Event& stopEvent, platform::Event& doneEvent,
                               const DispatchTable& table)
    : stopEvent_(stopEvent), doneEvent_(doneEvent), table_(table) {}

RequestChannel::~RequestChannel() {
  std::unique_lock lock(deviceLock_);
  device_.reset();
}

bool RequestChannel::Open() { return Open(OpenDriverDevice()); }

bool RequestChannel::Open(std::unique_ptr<CommunicationDevice> device) {
  std::unique_lock lock(deviceLock_);
  device_ = std::move(device);
  return device_ != nullptr;
}

bool RequestChannel::IsOpen() const {
  std::shared_lock lock(deviceLock_);
  return device_ != nullptr;
}

void RequestChannel::RunLoop() {
  outstanding_.fetch_add(1);
  CommunicationDevice* device;
  {
    std::shared_lock lock(deviceLock_);
    device = device_.get();
  }
  try {
    if (device == nullptr) stopEvent_.Set();
    // The header packet: the 12-byte header, then the requester's credentials record.
    std::vector<uint8_t> headerPacket(RequestHeader::kSize + kMaxRequesterRecord);
    while (device != nullptr) {
      size_t got = 0;
      if (device->Fetch(headerPacket, &got) != 0) {
        stopEvent_.Set();
        break;
      }
      UserIdentity requester;
      if (got < RequestHeader::kSize || got > headerPacket.size() ||
          !LoadRequesterRecord({headerPacket.data() + RequestHeader::kSize, got - RequestHeader::kSize}, &requester)) {
        throw CInvalidRequestHeaderException();
      }
      const RequestHeader header = RequestHeader::Load(headerPacket.data());
      // The body is fetched straight into the buffer its work item keeps (not cleared: the fetch
      // fills it), so a 1 MiB write is not copied once more on its way to the pool.
      std::unique_ptr<uint8_t[]> body(new uint8_t[header.BodyLength]);
      if (device->Fetch({body.get(), header.BodyLength}, &got) != 0) {
        stopEvent_.Set();
        break;
      }
      const int code = int(header.RequestCode);
      if (got != header.BodyLength) throw CInvalidRequestBodyException(code);
      if (header.RequestCode == 0 || header.RequestCode > kRequestCodeCount ||
          table_[header.RequestCode].handler == nullptr)
        throw CInvalidRequestCode(code);
      const DispatchEntry& entry = table_[header.RequestCode];
      if (header.BodyLength < entry.minimumBody) throw CInvalidRequestBodyException(code);

      auto item = std::make_unique<WorkItem>(
          WorkItem{this, entry.handler, header, std::move(requester), std::move(body), header.BodyLength});
      outstanding_.fetch_add(1);
      WorkItem* raw = item.release();
      if (entry.checksPassword) {
        Throttle(raw);
      } else if (!platform::QueueWorkItem([raw] { RunWorkItem(raw); })) {
        // Dropped without a reply: with no memory for the item there is none for an answer.
        delete raw;
        EndActivity();
      }
    }
  } catch (const CRequestException&) {
    Abort();
  } catch (const std::bad_alloc&) {
    Abort();
  } catch (...) {
    // Nothing else is thrown here; should it be, the loop must still end the same orderly way.
    Abort();
  }
  EndActivity();
}

void RequestChannel::Abort() {
  {
    std::shared_lock lock(deviceLock_);
    if (device_) device_->Abort();
  }
  stopEvent_.Set();
}

void RequestChannel::Throttle(WorkItem* item) {
  const uint32_t uid = item->requester.uid;
  const uint32_t id = item->header.RequestId;
  {
    std::lock_guard lock(throttledLock_);
    throttled_[id] = uid;
    throttledOpen_.store(throttled_.size());
  }
  throttle_.Admit(uid, [this, item, uid, id] {
    if (platform::QueueWorkItem([item] { RunWorkItem(item); })) return;
    // Dropped without a reply, as any request without memory for its work item is; the
    // user's next check may go.
    uint32_t owner = 0;
    TakeThrottled(id, &owner);
    throttle_.Answer(uid, PasswordThrottle::Outcome::Other, {});
    delete item;
    EndActivity();
  });
}

namespace {

PasswordThrottle::Outcome OutcomeOf(Status status) {
  if (status == STATUS_SUCCESS) return PasswordThrottle::Outcome::Right;
  if (status == VAULT_STATUS_WRONG_PASSWORD || status == VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE) {
    return PasswordThrottle::Outcome::Wrong;
  }
  return PasswordThrottle::Outcome::Other;
}

}  // namespace

bool RequestChannel::TakeThrottled(uint32_t requestId, uint32_t* uid) {
  // The fetch loop records a password check before queuing it, so its handler's reply sees it.
  if (throttledOpen_.load() == 0) return false;
  std::lock_guard lock(throttledLock_);
  const auto it = throttled_.find(requestId);
  if (it == throttled_.end()) return false;
  *uid = it->second;
  throttled_.erase(it);
  throttledOpen_.store(throttled_.size());
  return true;
}

void RequestChannel::RunWorkItem(WorkItem* item) {
  RequestChannel& channel = *item->channel;
  try {
    item->handler(channel, item->header, item->requester, {item->body.get(), item->bodyLength});
  } catch (...) {
    // Handlers turn every failure into a status; nothing is left to answer here.
  }
  // Every handler replies; should one not have, its user's password checks must not wait for
  // that reply for ever.
  if (uint32_t uid = 0; channel.TakeThrottled(item->header.RequestId, &uid)) {
    channel.throttle_.Answer(uid, PasswordThrottle::Outcome::Other, {});
  }
  delete item;
  channel.EndActivity();
}

void RequestChannel::EndActivity() {
  if (outstanding_.fetch_sub(1) == 1 && stopEvent_.IsSet()) {
    std::lock_guard finishing(finishLock_);
    {
      std::unique_lock lock(deviceLock_);
      device_.reset();
    }
    doneEvent_.Set();
  }
}

void RequestChannel::WaitUntilDone() {
  doneEvent_.Wait();
  // The event lets waiters go before its setter has quite left it; once the setter lets go of
  // this lock, the channel and its events may go.
  std::lock_guard finished(finishLock_);
}

uint32_t RequestChannel::Send(std::span<const uint8_t> reply) {
  std::shared_lock lock(deviceLock_);
  if (!device_) return platform::ERROR_INVALID_HANDLE;
  return device_->Complete(reply);
}

void RequestChannel::SendStatus(uint32_t requestId, Status status) {
  if (uint32_t uid = 0; TakeThrottled(requestId, &uid)) {
    throttle_.Answer(uid, OutcomeOf(status), [this, requestId, status] { SendStatusNow(requestId, status); });
    return;
  }
  SendStatusNow(requestId, status);
}

void RequestChannel::SendStatusNow(uint32_t requestId, Status status) {
  uint8_t reply[ReplyHeader::kSize];
  ReplyHeader{requestId, status, 0}.Store(reply);
  Send(reply);
}

ReplyBuffer* RequestChannel::AcquireReplyBuffer(size_t size) { return pool_.Acquire(size); }

void RequestChannel::SendReply(uint32_t requestId, ReplyBuffer* entry, uint32_t dataLength) {
  if (uint32_t uid = 0; TakeThrottled(requestId, &uid)) {
    throttle_.Answer(uid, PasswordThrottle::Outcome::Right,
                     [this, requestId, entry, dataLength] { SendReplyNow(requestId, entry, dataLength); });
    return;
  }
  SendReplyNow(requestId, entry, dataLength);
}

void RequestChannel::SendReplyNow(uint32_t requestId, ReplyBuffer* entry, uint32_t dataLength) {
  ReplyHeader{requestId, STATUS_SUCCESS, dataLength}.Store(entry->data());
  Send({entry->data(), ReplyHeader::kSize + size_t(dataLength)});
  pool_.Release(entry);
}

bool RequestChannel::RequestStop() {
  std::lock_guard mount(mountLock_);
  if (volumes_.MountedCount() != 0) return false;  // takes the table lock after the mount lock
  std::shared_lock lock(deviceLock_);
  return device_ && device_->Shutdown() == 0;
}

}  // namespace quillet
