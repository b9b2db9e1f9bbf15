// The driver's side of the conversation with the attached service: numbered requests out, their
// completions back. One service at a time; without one every request ends at once with
// VAULT_STATUS_SERVICE_NOT_RUNNING.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/driver_protocol.h"
#include "common/status.h"
#include "common/user_identity.h"
#include "platform/unix_socket.h"

namespace quillet {

// Receives the completion of one request: the reply's status and data. Called exactly once.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void Complete(Status status, std::span<const uint8_t> data) = 0;
};

template <class F>
std::unique_ptr<ReplySink> MakeReplySink(F&& f) {
  struct Sink : ReplySink {
    explicit Sink(F&& fn) : fn(std::forward<F>(fn)) {}
    void Complete(Status status, std::span<const uint8_t> data) override { fn(status, data); }
    std::decay_t<F> fn;
  };
  return std::make_unique<Sink>(std::forward<F>(f));
}

// The largest read or write relayed as one request 7 or 8.
inline constexpr uint32_t kMaxTransfer = 1024 * 1024;
// A read's reply is one packet from the service, which its socket's send buffer bounds; this is
// assumed when that buffer cannot be asked about (the default buffer holds it).
inline constexpr uint32_t kFallbackReadTransfer = 128 * 1024;

class ServiceRelay {
 public:
  ServiceRelay() = default;
  ~ServiceRelay();
  ServiceRelay(const ServiceRelay&) = delete;
  ServiceRelay& operator=(const ServiceRelay&) = delete;

  // Takes a newly connected service and starts receiving its completions. `onGone` runs on the
  // receiving thread once the service has disconnected and every open request has ended.
  // False when a service is already attached. Attach and Detach are called from one thread.
  bool Attach(platform::UnixSocket connection, std::function<void()> onGone);
  bool Attached() const;
  // The largest read to relay as one request to the attached service: what its replies can hold.
  uint32_t MaxReadTransfer() const;

  // Relays one request whose body is the parts in order. The sink runs on the receiving thread
  // with the reply, or at once with VAULT_STATUS_SERVICE_NOT_RUNNING when no service takes
  // requests (none attached, or it announced its shutdown). The sink may not relay again
  // synchronously and wait for that reply: it would wait on its own thread.
  // `requester` goes with the request as its credentials record: the caller of a relayed
  // control request, or (by default) the driver itself, root.
  void Submit(RequestCode code, std::initializer_list<std::span<const uint8_t>> body,
              std::unique_ptr<ReplySink> sink, const UserIdentity& requester = {});

  // Relays and waits for the reply; the reply's data is copied to `data` when given.
  Status Call(RequestCode code, std::initializer_list<std::span<const uint8_t>> body,
              std::vector<uint8_t>* data = nullptr, const UserIdentity& requester = {});

  // Hangs up on the attached service, ends its open requests with
  // VAULT_STATUS_SERVICE_NOT_RUNNING and waits for the receiving thread.
  void Detach();

 private:
  void Receive();
  void StopSending();

  mutable std::mutex mutex_;  // guards everything below but the socket's sending
  std::shared_ptr<platform::UnixSocket> socket_;
  bool accepting_ = false;  // requests may be sent
  std::map<uint32_t, std::unique_ptr<ReplySink>> pending_;
  uint32_t nextId_ = 1;
  uint32_t maxRead_ = kFallbackReadTransfer;
  std::thread receiver_;
  std::function<void()> onGone_;

  // Held across the two packets of one request so requests never interleave. Never held while
  // waiting for a reply.
  std::mutex sendMutex_;
};

}  // namespace quillet
