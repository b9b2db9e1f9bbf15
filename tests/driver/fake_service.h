// A stand-in for the service on the driver's communication device: it answers every request the
// driver relays, keeps each letter's vault disk in memory (kept across unmount and mount, as an
// image file would be), and records what it was sent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"
#include "common/user_identity.h"
#include "platform/unix_socket.h"

namespace quillet::test {

class FakeService {
 public:
  explicit FakeService(uint64_t volumeSize = 8 << 20) : volumeSize_(volumeSize) {}
  ~FakeService();

  // Attaches to the driver's communication device (default: the machine root's).
  uint32_t Connect(const std::string& path = {});
  void Disconnect();
  void SendShutdown();
  void SendAbort();

  struct Request {
    uint32_t id = 0;
    uint32_t code = 0;
    std::vector<uint8_t> body;
    UserIdentity requester;  // from the credentials record beside the header
  };
  std::vector<Request> Requests() const;
  size_t Count(uint32_t code) const;
  // Waits until `count` requests of `code` have arrived; false after the time-out.
  bool WaitFor(uint32_t code, size_t count, int timeoutMs = 10000) const;
  // True once a fetch has failed (the driver closed its sending side or went away).
  bool WaitFetchFailed(int timeoutMs = 10000) const;

  // Replies to every later request of `code` with this status instead of handling it.
  void FailWith(uint32_t code, Status status);
  // Holds every later request of `code` unanswered until Release.
  void Hold(uint32_t code);
  void Release(uint32_t code);
  void SetMethodCount(uint32_t count) { methodCount_ = count; }

  // The vault disk of a letter (upper case), as last written.
  std::vector<uint8_t> Disk(char letter) const;
  // Part of it, clipped to its end.
  std::vector<uint8_t> Disk(char letter, uint64_t offset, size_t length) const;
  bool Mounted(char letter) const;

 private:
  void Fetch();
  void Handle(const Request& request);
  void Reply(uint32_t id, Status status, std::vector<uint8_t> data = {});
  void SendKind(uint32_t kind);

  const uint64_t volumeSize_;
  uint32_t methodCount_ = 3;
  platform::UnixSocket socket_;
  std::thread fetcher_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Request> requests_;
  std::map<uint32_t, Status> failures_;
  std::set<uint32_t> held_;
  std::vector<Request> heldRequests_;
  std::map<char, std::vector<uint8_t>> disks_;
  std::set<char> mounted_;
  bool fetchFailed_ = false;
  size_t working_ = 0;  // requests being answered on the thread pool
};

}  // namespace quillet::test
