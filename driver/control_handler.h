// One call on the control device: the relayed requests, with the caller's process id put into
// the bodies that carry it and the vault's disk shown or removed around them, and the requests
// the driver answers itself (idle time, re-probe, release).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "common/status.h"
#include "driver/service_relay.h"
#include "driver/vault_drives.h"
#include "platform/unix_socket.h"

namespace quillet {

struct RelayedControl;

struct ControlCall {
  uint32_t code = 0;
  std::span<const uint8_t> input;
  uint32_t outputCapacity = 0;
  platform::PeerIdentity caller;
};

struct ControlResult {
  Status status = STATUS_SUCCESS;
  std::vector<uint8_t> output;
};

class ControlHandler {
 public:
  ControlHandler(ServiceRelay& relay, VaultDrives& drives) : relay_(relay), drives_(drives) {}

  ControlResult Handle(const ControlCall& call);

  // The idle time set by IOCTL_VAULT_SET_IDLE_TIME, in seconds; 0 = never.
  uint64_t IdleSeconds() const { return idleSeconds_.load(); }

 private:
  ControlResult Relay(const RelayedControl& control, const ControlCall& call);
  Status DriveControl(const ControlCall& call);

  ServiceRelay& relay_;
  VaultDrives& drives_;
  std::atomic<uint64_t> idleSeconds_{0};
};

}  // namespace quillet
