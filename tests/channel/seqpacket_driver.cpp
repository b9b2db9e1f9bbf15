/*
 * Plays the driver's end of a Unix SOCK_SEQPACKET socket for tests. Listen binds a listener at a
 * path, Accept takes the service's single connection, and from then on requests go out as two
 * packets (header, then body) while ReceivePacket reads one packet at a time. WaitReply matches
 * kind-1 packets to a RequestId, keeps unmatched ones in pending_ for later calls, and counts
 * kind-2 and kind-3 packets. Both descriptors are -1 while closed, so Disconnect, StopListening
 * and the destructor may run in any order or more than once.
 */
#include "tests/channel/seqpacket_driver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "platform/unix_address.h"

namespace quillet::test {

SeqpacketDriver::~SeqpacketDriver() {
  Disconnect();
  StopListening();
}

bool SeqpacketDriver::Listen(const std::string& path) {
  platform::UnixAddress address;
  if (address.Set(path) != 0) return false;
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  ::unlink(path.c_str());
  if (::bind(listener_, address.address(), address.length()) != 0 || ::listen(listener_, 4) != 0)
    return false;
  ::chmod(path.c_str(), 0600);
  path_ = path;
  return true;
}

void SeqpacketDriver::StopListening() {
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
  }
}

// Waits up to timeoutMs for a connection; on time-out or poll error it returns false without
// calling accept4, so this never blocks past the time-out.
bool SeqpacketDriver::Accept(int timeoutMs) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return connection_ >= 0;
}

void SeqpacketDriver::Disconnect() {
  if (connection_ >= 0) {
    ::close(connection_);
    connection_ = -1;
  }
}

// On a seqpacket socket each send is one packet, so success means the whole span went out at once.
// MSG_NOSIGNAL turns a hung-up peer into a failed send instead of SIGPIPE.
bool SeqpacketDriver::SendPacket(std::span<const uint8_t> packet) {
  return ::send(connection_, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
}

// Header is 12 little-endian bytes (RequestId, code, body length) followed by the requester
// record. Ids count up from 100, one per call.
uint32_t SeqpacketDriver::SendRequest(uint32_t code, std::span<const uint8_t> body) {
  const uint32_t id = nextId_++;
  std::vector<uint8_t> header(12);
  StoreLe32(header.data(), id);
  StoreLe32(header.data() + 4, code);
  StoreLe32(header.data() + 8, uint32_t(body.size()));
  const std::vector<uint8_t> requester = StoreRequesterRecord({});  // root, as the driver's own
  header.insert(header.end(), requester.begin(), requester.end());
  SendPacket(header);
  SendPacket(body);
  return id;
}

// After SHUT_WR the service reads end-of-file on the connection, while this side can still
// receive.
void SeqpacketDriver::EndRequests() { ::shutdown(connection_, SHUT_WR); }

bool SeqpacketDriver::ReceivePacket(std::vector<uint8_t>* packet, int timeoutMs) {
  pollfd p{connection_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  // Receives into a 1 MiB (1048576-byte) buffer, then shrinks it to the packet's length. A recv of
  // 0 means the service hung up, and that is reported as false.
  packet->resize(1 << 20);
  const ssize_t n = ::recv(connection_, packet->data(), packet->size(), 0);
  if (n <= 0) return false;
  packet->resize(size_t(n));
  return true;
}

// The deadline is fixed once, so the whole wait, across every packet read, stays within timeoutMs.
bool SeqpacketDriver::WaitReply(uint32_t requestId, Reply* reply, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      // Reply layout: kind at offset 0, RequestId at 4, status at 8, data from 16. Only kind-1
      // packets of at least 16 bytes are queued, so these reads stay in bounds.
      if (LoadLe32(it->data() + 4) == requestId) {
        reply->status = LoadLe32(it->data() + 8);
        reply->data.assign(it->begin() + 16, it->end());
        pending_.erase(it);
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::vector<uint8_t> packet;
    // Leftover time is truncated to whole milliseconds, so 0.7 ms left counts as 0 and ends the
    // wait.
    if (left.count() <= 0 || !ReceivePacket(&packet, int(left.count()))) return false;
    // Packets too short to hold a kind are dropped. Kinds other than 1, 2 and 3 fall through
    // unrecorded.
    if (packet.size() < 4) continue;
    const uint32_t kind = LoadLe32(packet.data());
    if (kind == 1 && packet.size() >= 16) pending_.push_back(std::move(packet));
    else if (kind == 2) ++shutdowns_;
    else if (kind == 3) ++aborts_;
  }
}

}  // namespace quillet::test
