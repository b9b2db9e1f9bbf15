#include "driver/service_relay.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_order.h"
#include "common/requester_record.h"

namespace quillet {
namespace {

// A completion packet: kind, then the reply header (RequestId, Status, DataLength), then data.
constexpr size_t kCompletionHeader = 4 + kReplyHeaderSize;

// A read reply's packet: kind, reply header, the length, then the data; the kernel refuses a
// packet within 32 bytes of the sender's buffer size.
uint32_t ReadTransferFor(const platform::UnixSocket& service) {
  size_t buffer = 0;
  if (service.PeerSendBufferSize(&buffer) != 0) return kFallbackReadTransfer;
  constexpr size_t kOverhead = 32 + kCompletionHeader + 4;
  if (buffer < kOverhead + 4096) return 4096;
  const size_t fits = (buffer - kOverhead) / 4096 * 4096;
  return uint32_t(std::min<size_t>(fits, kMaxTransfer));
}

}  // namespace

ServiceRelay::~ServiceRelay() { Detach(); }

bool ServiceRelay::Attach(platform::UnixSocket connection, std::function<void()> onGone) {
  {
    std::lock_guard lock(mutex_);
    if (socket_) return false;
  }
  // A previous service's receiving thread has done all its work once its socket is gone.
  if (receiver_.joinable()) receiver_.join();
  const uint32_t maxRead = ReadTransferFor(connection);
  {
    std::lock_guard lock(mutex_);
    maxRead_ = maxRead;
    socket_ = std::make_shared<platform::UnixSocket>(std::move(connection));
    accepting_ = true;
    onGone_ = std::move(onGone);
  }
  receiver_ = std::thread([this] { Receive(); });
  return true;
}

uint32_t ServiceRelay::MaxReadTransfer() const {
  std::lock_guard lock(mutex_);
  return maxRead_;
}

bool ServiceRelay::Attached() const {
  std::lock_guard lock(mutex_);
  return socket_ != nullptr;
}

void ServiceRelay::Submit(RequestCode code, std::initializer_list<std::span<const uint8_t>> body,
                          std::unique_ptr<ReplySink> sink, const UserIdentity& requester) {
  uint32_t bodyLength = 0;
  for (const auto& part : body) bodyLength += uint32_t(part.size());

  std::shared_ptr<platform::UnixSocket> socket;
  uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (accepting_) {
      socket = socket_;
      // Ids are tags that only have to be unique among the requests still open.
      do {
        id = nextId_++;
      } while (id == 0 || pending_.count(id) != 0);
      pending_.emplace(id, std::move(sink));
    }
  }
  if (!socket) {
    sink->Complete(VAULT_STATUS_SERVICE_NOT_RUNNING, {});
    return;
  }

  uint8_t header[kRequestHeaderSize];
  StoreLe32(header, id);
  StoreLe32(header + 4, code);
  StoreLe32(header + 8, bodyLength);
  // Disk transfers, the bulk of the traffic, carry the driver's own identity: its record is made once.
  static const std::vector<uint8_t> kDriverRecord = StoreRequesterRecord({});
  const std::vector<uint8_t> callerRecord = requester == UserIdentity{} ? std::vector<uint8_t>() : StoreRequesterRecord(requester);
  const std::vector<uint8_t>& credentials = callerRecord.empty() ? kDriverRecord : callerRecord;
  uint32_t error;
  {
    std::lock_guard sending(sendMutex_);
    error = socket->SendPacket({header, credentials});
    if (error == 0) error = socket->SendPacket(body);
  }
  if (error == 0) return;

  // The service went away under us; unless its departure already ended this request, end it.
  std::unique_ptr<ReplySink> orphan;
  {
    std::lock_guard lock(mutex_);
    if (auto it = pending_.find(id); it != pending_.end()) {
      orphan = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (orphan) orphan->Complete(VAULT_STATUS_SERVICE_NOT_RUNNING, {});
}

Status ServiceRelay::Call(RequestCode code, std::initializer_list<std::span<const uint8_t>> body,
                          std::vector<uint8_t>* data, const UserIdentity& requester) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Status status = 0;
  };
  auto waiter = std::make_shared<Waiter>();
  Submit(code, body, MakeReplySink([waiter, data](Status status, std::span<const uint8_t> reply) {
           if (data) data->assign(reply.begin(), reply.end());
           std::lock_guard lock(waiter->mutex);
           waiter->status = status;
           waiter->done = true;
           waiter->cv.notify_all();
         }),
         requester);
  std::unique_lock lock(waiter->mutex);
  waiter->cv.wait(lock, [&] { return waiter->done; });
  return waiter->status;
}

void ServiceRelay::StopSending() {
  std::shared_ptr<platform::UnixSocket> socket;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    accepting_ = false;
    socket = socket_;
  }
  // Wait for a request being sent to go out whole, then close our sending side: the service's
  // next fetch fails, and its completions still come in.
  std::lock_guard sending(sendMutex_);
  socket->ShutdownWrite();
}

void ServiceRelay::Receive() {
  std::shared_ptr<platform::UnixSocket> socket;
  {
    std::lock_guard lock(mutex_);
    socket = socket_;
  }
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    size_t size = 0;
    if (socket->PeekPacketSize(&size) != 0) break;
    if (size > buffer.size()) buffer.resize(size);
    if (socket->ReceivePacket(buffer, &size) != 0) break;
    const std::span<const uint8_t> packet(buffer.data(), size);
    if (packet.size() < 4) continue;
    const uint32_t kind = LoadLe32(packet.data());
    if (kind == kChannelPacketShutdown || kind == kChannelPacketAbort) {
      StopSending();
      continue;
    }
    if (kind != kChannelPacketComplete || packet.size() < kCompletionHeader) continue;
    const uint32_t id = LoadLe32(packet.data() + 4);
    const Status status = LoadLe32(packet.data() + 8);
    const uint32_t dataLength = LoadLe32(packet.data() + 12);
    // Data the service announced but did not send is not made up.
    const size_t present = std::min<size_t>(dataLength, packet.size() - kCompletionHeader);
    std::unique_ptr<ReplySink> sink;
    {
      std::lock_guard lock(mutex_);
      if (auto it = pending_.find(id); it != pending_.end()) {
        sink = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (sink) sink->Complete(status, packet.subspan(kCompletionHeader, present));
  }

  std::function<void()> onGone;
  std::vector<std::unique_ptr<ReplySink>> orphans;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    socket_.reset();
    onGone = std::move(onGone_);
    for (auto& [id, sink] : pending_) orphans.push_back(std::move(sink));
    pending_.clear();
  }
  for (auto& sink : orphans) sink->Complete(VAULT_STATUS_SERVICE_NOT_RUNNING, {});
  if (onGone) onGone();
}

void ServiceRelay::Detach() {
  {
    std::lock_guard lock(mutex_);
    if (socket_) socket_->ShutdownBoth();
  }
  if (receiver_.joinable() && receiver_.get_id() != std::this_thread::get_id()) receiver_.join();
}

}  // namespace quillet
