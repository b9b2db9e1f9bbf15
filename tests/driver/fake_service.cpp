/*
 * Answers driver requests that arrive over a sequenced-packet Unix socket and keeps a vault disk
 * for each letter in memory. Connect starts a fetcher thread. It reads each request as a header
 * packet (id, code, body length, then a requester record) followed by a body packet, records it,
 * and either parks it when its code is held or passes it to the thread pool. Handle serves vault
 * create, attach, mount and unmount, the method list, and sector-aligned volume reads and writes;
 * Reply sends the completion packet. One mutex guards all shared tables, and its condition
 * variable wakes test waiters and Disconnect, which shuts the socket down, joins the fetcher, then
 * waits for pool work to finish.
 */
#include "tests/driver/fake_service.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "common/text.h"
#include "common/driver_protocol.h"
#include "platform/paths.h"
#include "platform/sync.h"

namespace quillet::test {
namespace {

// Reads the first little-endian UTF-16 unit of a body through AsciiUpper and keeps it only if it
// falls in A–Z; a body of bytes 'E', 0 gives 'E'. A body shorter than two bytes, or any other
// unit, gives 0, which Handle rejects.
char LetterOf(const std::vector<uint8_t>& body) {
  if (body.size() < 2) return 0;
  const char16_t c = AsciiUpper(char16_t(LoadLe16(body.data())));
  return c >= u'A' && c <= u'Z' ? char(c) : 0;
}

}  // namespace

// Disconnect returns at once when no fetcher was started, so destroying a service that never
// connected does nothing.
FakeService::~FakeService() { Disconnect(); }

uint32_t FakeService::Connect(const std::string& path) {
  // An empty path selects the machine root's communication device.
  const std::string target = path.empty() ? platform::MachinePath(kCommunicationDevicePath) : path;
  if (const uint32_t error =
          platform::UnixSocket::Connect(target, platform::SocketKind::SeqPacket, &socket_)) {
    return error;
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared before the new fetcher starts, so a failure from an earlier connection does not
    // satisfy WaitFetchFailed at once.
    fetchFailed_ = false;
  }
  fetcher_ = std::thread([this] { Fetch(); });
  return 0;
}

void FakeService::Disconnect() {
  if (!fetcher_.joinable()) return;
  // Shutting the socket down makes the fetcher's blocked receive fail and end its loop; without it
  // the join would wait forever.
  socket_.ShutdownBoth();
  fetcher_.join();
  {
    std::unique_lock lock(mutex_);
    // Pool items still answering use socket_ and this object, so the socket is closed only after
    // every one of them has finished.
    changed_.wait(lock, [this] { return working_ == 0; });
  }
  socket_.Close();
}

void FakeService::SendShutdown() { SendKind(kChannelPacketShutdown); }
void FakeService::SendAbort() { SendKind(kChannelPacketAbort); }

void FakeService::SendKind(uint32_t kind) {
  uint8_t packet[4];
  StoreLe32(packet, kind);
  socket_.SendPacket({packet});
}

void FakeService::Fetch() {
  std::vector<uint8_t> body;
  for (;;) {
    // The first packet holds the fixed header plus a requester record, so the buffer is sized for
    // the largest record; a shorter or larger packet ends fetching.
    std::vector<uint8_t> header(kRequestHeaderSize + kMaxRequesterRecord);
    size_t size = 0;
    if (socket_.ReceivePacket(header, &size) != 0 || size < kRequestHeaderSize || size > header.size()) break;
    Request request;
    if (!LoadRequesterRecord({header.data() + kRequestHeaderSize, size - kRequestHeaderSize}, &request.requester)) break;
    request.id = LoadLe32(header.data());
    request.code = LoadLe32(header.data() + 4);
    // Header layout: id at 0, code at 4, body length at 8, all little-endian; the body packet that
    // follows must have exactly that length.
    request.body.resize(LoadLe32(header.data() + 8));
    if (socket_.ReceivePacket(request.body, &size) != 0 || size != request.body.size()) break;
    bool hold;
    {
      std::lock_guard lock(mutex_);
      // Transfers are recorded by their 24-byte head only; their data goes to the disk.
      requests_.push_back(request);
      if (request.code == RequestWriteVolume && request.body.size() > 24) requests_.back().body.resize(24);
      hold = held_.count(request.code) != 0;
      // The held copy is taken from request, not from the trimmed record, so Release later handles
      // the full body.
      if (hold) heldRequests_.push_back(request);
      else ++working_;
      changed_.notify_all();
    }
    if (hold) continue;
    // Requests are answered on the thread pool, so answers may overtake each other.
    platform::QueueWorkItem([this, request] {
      Handle(request);
      std::lock_guard lock(mutex_);
      if (--working_ == 0) changed_.notify_all();
    });
  }
  // Reached on any receive or parse failure, including the one Disconnect causes.
  std::lock_guard lock(mutex_);
  fetchFailed_ = true;
  changed_.notify_all();
}

void FakeService::Reply(uint32_t id, Status status, std::vector<uint8_t> data) {
  // The kind and the reply go out in one SendPacket call; the reply holds id, status and data
  // length at 0, 4 and 8, and the data follows the reply header.
  std::vector<uint8_t> packet(kReplyHeaderSize + data.size());
  StoreLe32(packet.data(), id);
  StoreLe32(packet.data() + 4, status);
  StoreLe32(packet.data() + 8, uint32_t(data.size()));
  if (!data.empty()) std::memcpy(packet.data() + kReplyHeaderSize, data.data(), data.size());
  uint8_t kind[4];
  StoreLe32(kind, kChannelPacketComplete);
  socket_.SendPacket({kind, packet});
}

void FakeService::Handle(const Request& r) {
  std::unique_lock lock(mutex_);
  // A scripted failure takes precedence over every code's handling; the lock is dropped before the
  // send.
  if (auto f = failures_.find(r.code); f != failures_.end()) {
    const Status status = f->second;
    lock.unlock();
    Reply(r.id, status);
    return;
  }
  const char letter = LetterOf(r.body);
  std::vector<uint8_t> data;
  Status status = STATUS_SUCCESS;
  switch (r.code) {
    case RequestCreateVault:
    case RequestAttachVault:
    case RequestMountVault: {
      // The three codes share this check: a body with no valid letter, or a letter already
      // mounted, is rejected.
      if (letter == 0 || mounted_.count(letter)) {
        status = STATUS_INVALID_PARAMETER;
        break;
      }
      mounted_.insert(letter);
      auto& disk = disks_[letter];
      // Create always starts a zeroed disk sized from the body at offset 528; attach and mount
      // reuse an existing disk and make one of volumeSize_ bytes only when none exists, which is
      // how contents survive unmount and mount.
      if (r.code == RequestCreateVault || disk.empty()) {
        disk.assign(r.code == RequestCreateVault ? LoadLe64(r.body.data() + 528) : volumeSize_, 0);
      }
      const uint8_t vaultId[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, uint8_t(letter)};
      uint8_t size[8];
      StoreLe64(size, disk.size());
      // Create answers the 16-byte id only, mount the 8-byte size only, attach both with the id
      // first.
      if (r.code != RequestMountVault) data.assign(vaultId, vaultId + 16);
      if (r.code != RequestCreateVault) data.insert(data.end(), size, size + 8);
      break;
    }
    case RequestUnmountVault:
      // Only the mounted mark goes; the disk stays in disks_.
      if (mounted_.erase(letter) == 0) status = STATUS_INVALID_PARAMETER;
      break;
    case RequestListMethods:
      // Each row is 148 zero bytes with a UTF-16 letter first, so the default count of three gives
      // rows 'A', 'B', 'C'.
      for (uint32_t i = 0; i < methodCount_; ++i) {
        std::vector<uint8_t> row(148, 0);
        StoreLe16(row.data(), uint16_t('A' + i));
        data.insert(data.end(), row.begin(), row.end());
      }
      break;
    case RequestReadVolume:
    case RequestWriteVolume: {
      // Body layout read here: letter in the first two bytes, offset at 8, length at 16, write
      // data from 24.
      const uint64_t offset = LoadLe64(r.body.data() + 8);
      const uint32_t length = LoadLe32(r.body.data() + 16);
      auto disk = disks_.find(letter);
      // Offset and length must be multiples of 512 and end within the disk: offset 512 with length
      // 1024 on an 8 MiB disk passes, offset 100 is rejected.
      if (!mounted_.count(letter) || disk == disks_.end() || offset + length > disk->second.size() ||
          offset % 512 != 0 || length % 512 != 0) {
        status = STATUS_INVALID_PARAMETER;
        break;
      }
      if (r.code == RequestWriteVolume) {
        if (r.body.size() < 24 + size_t(length)) {
          status = STATUS_INVALID_PARAMETER;
          break;
        }
        std::memcpy(disk->second.data() + offset, r.body.data() + 24, length);
      } else {
        // A read reply is the 4-byte length followed by that many disk bytes.
        data.resize(4 + size_t(length));
        StoreLe32(data.data(), length);
        std::memcpy(data.data() + 4, disk->second.data() + offset, length);
      }
      break;
    }
    default:
      break;
  }
  lock.unlock();
  Reply(r.id, status, std::move(data));
}

std::vector<FakeService::Request> FakeService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeService::Count(uint32_t code) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& r : requests_) n += r.code == code;
  return n;
}

bool FakeService::WaitFor(uint32_t code, size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t n = 0;
    for (const auto& r : requests_) n += r.code == code;
    return n >= count;
  });
}

bool FakeService::WaitFetchFailed(int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return fetchFailed_; });
}

void FakeService::FailWith(uint32_t code, Status status) {
  std::lock_guard lock(mutex_);
  failures_[code] = status;
}

void FakeService::Hold(uint32_t code) {
  std::lock_guard lock(mutex_);
  held_.insert(code);
}

// Matching requests are taken out under the lock but handled after it is released, because Handle
// takes the same mutex; they are answered on the caller's thread in arrival order.
void FakeService::Release(uint32_t code) {
  std::vector<Request> release;
  {
    std::lock_guard lock(mutex_);
    held_.erase(code);
    for (auto it = heldRequests_.begin(); it != heldRequests_.end();) {
      if (it->code == code) {
        release.push_back(*it);
        it = heldRequests_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& r : release) Handle(r);
}

std::vector<uint8_t> FakeService::Disk(char letter) const {
  std::lock_guard lock(mutex_);
  auto it = disks_.find(letter);
  return it == disks_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<uint8_t> FakeService::Disk(char letter, uint64_t offset, size_t length) const {
  std::lock_guard lock(mutex_);
  auto it = disks_.find(letter);
  if (it == disks_.end() || offset >= it->second.size()) return {};
  // Clipped to the end: a 10-byte disk asked for offset 8 and length 5 returns 2 bytes, and an
  // offset at or past the end returns nothing.
  const size_t n = size_t(std::min<uint64_t>(length, it->second.size() - offset));
  return std::vector<uint8_t>(it->second.begin() + offset, it->second.begin() + offset + n);
}

bool FakeService::Mounted(char letter) const {
  std::lock_guard lock(mutex_);
  return mounted_.count(letter) != 0;
}

}  // namespace quillet::test
