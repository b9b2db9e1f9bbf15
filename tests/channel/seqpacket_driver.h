// The driver's side of the communication socket, enough for tests: listens at a path, accepts
// the service, sends request packets and reads what the service sends back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillet::test {

class SeqpacketDriver {
 public:
  SeqpacketDriver() = default;
  ~SeqpacketDriver();
  SeqpacketDriver(const SeqpacketDriver&) = delete;
  SeqpacketDriver& operator=(const SeqpacketDriver&) = delete;

  bool Listen(const std::string& path);
  void StopListening();  // how a driver with a service attached turns away a second one
  bool Accept(int timeoutMs = 10000);
  void Disconnect();

  bool SendPacket(std::span<const uint8_t> packet);
  // Sends a request's header and body; returns its RequestId.
  uint32_t SendRequest(uint32_t code, std::span<const uint8_t> body);
  // Closes the sending side, as the driver does after a shutdown.
  void EndRequests();

  // One packet from the service; false on time-out or hang-up.
  bool ReceivePacket(std::vector<uint8_t>* packet, int timeoutMs = 10000);

  // The service's answer to one request: waits for a kind-1 packet with that RequestId, keeping
  // any other packets for later calls. Other kinds (2 shutdown, 3 abort) are counted.
  struct Reply {
    uint32_t status = 0;
    std::vector<uint8_t> data;
  };
  bool WaitReply(uint32_t requestId, Reply* reply, int timeoutMs = 20000);
  int shutdowns() const { return shutdowns_; }
  int aborts() const { return aborts_; }

 private:
  int listener_ = -1;
  int connection_ = -1;
  std::string path_;
  uint32_t nextId_ = 100;
  std::vector<std::vector<uint8_t>> pending_;
  int shutdowns_ = 0;
  int aborts_ = 0;
};

}  // namespace quillet::test
