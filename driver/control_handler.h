// One call on the control device: the relayed requests, with the caller's process id put into
// the bodies that carry it (for the service's messages) and the caller's identity beside them,
// the vault's disk shown or removed around them, and the requests the driver answers itself
// (idle time, re-probe, release). A vault belongs to the user who unlocked it: only that user
// or root locks, releases or re-probes its letter.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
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

  // The idle time a user set with IOCTL_VAULT_SET_IDLE_TIME, in seconds, for that user's
  // vaults; 0 = never (also for a user who never set one).
  uint64_t IdleSeconds(uint32_t uid) const;

 private:
  ControlResult Relay(const RelayedControl& control, const ControlCall& call);
  Status DriveControl(const ControlCall& call);
  // Whether the caller may lock, release, re-probe or format the letter: its owner, or root.
  // STATUS_INVALID_PARAMETER when no vault is shown there. Needs the letter's operation lock.
  Status MayOperate(const ControlCall& call, char16_t letter) const;

  ServiceRelay& relay_;
  VaultDrives& drives_;
  mutable std::mutex idleLock_;
  std::map<uint32_t, uint64_t> idleSeconds_;  // by uid
};

}  // namespace quillet
