// The vaults the driver shows, one slot per drive letter, and the operations on them that the
// control requests, the idle timer and a stop lead to.
//
// Locks: each letter has an operation lock that serialises everything that shows, mounts,
// unmounts or removes that letter, and is held across the relayed request that decides it (the
// service never needs anything of that letter's operation lock to answer). Transfers on the
// disks never take an operation lock. The table lock guards the slots only, never across a wait.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/status.h"
#include "driver/disk_provider.h"
#include "driver/service_relay.h"
#include "driver/vault_disk.h"

namespace quillet {

class VaultDrives {
 public:
  VaultDrives(ServiceRelay& relay, DiskProvider& provider);
  ~VaultDrives();
  VaultDrives(const VaultDrives&) = delete;
  VaultDrives& operator=(const VaultDrives&) = delete;

  std::mutex& OperationLock(char16_t letter);

  // The following take the letter's operation lock held by the caller.

  // Shows the disk of a vault the service has just mounted and mounts its drive. A disk left
  // over at that letter is removed first. Win32 error code; on failure nothing is shown.
  uint32_t Add(char16_t letter, uint64_t size, DiskOwner owner);
  // Removes the letter's disk, if shown.
  void Remove(char16_t letter);
  // Flushes the letter's drive, relays request 4 with `body` for `requester` and removes the
  // disk once the service has unmounted the vault. The service's status.
  Status Unmount(char16_t letter, std::span<const uint8_t> body, const UserIdentity& requester = {});
  // The owner of the letter's disk; false when none is shown.
  bool Owner(char16_t letter, DiskOwner* owner) const;
  // Win32 error codes; ERROR_INVALID_PARAMETER without a disk at the letter.
  uint32_t MountDrive(char16_t letter);
  uint32_t ReleaseDrive(char16_t letter);

  // Takes its own locks: unmounts the letter through the service when neither read nor written
  // for `idle`, checked again once its operation lock is held. True when it was unmounted.
  bool UnmountIfIdle(char16_t letter, std::chrono::steady_clock::duration idle);
  // The same, with the idle time of the letter's owner (seconds, 0 = never) asked of `idleOf`.
  bool UnmountIfIdle(char16_t letter, const std::function<uint64_t(uint32_t uid)>& idleOf);
  // Letters shown now.
  std::vector<char16_t> Letters() const;
  // Takes its own locks: unmounts every vault through the service (or, without one, just
  // removes its disk), e.g. when the driver stops.
  void UnmountAll();
  // Takes its own locks: removes every disk without asking the service, which is gone.
  void RemoveAll();

 private:
  struct Slot {
    std::unique_ptr<VaultDisk> disk;
    std::unique_ptr<AttachedDisk> attached;
    DiskOwner owner;
  };
  std::shared_ptr<Slot> Find(char16_t letter) const;
  static size_t Index(char16_t letter) { return size_t(letter - u'A'); }

  ServiceRelay& relay_;
  DiskProvider& provider_;
  std::array<std::mutex, 26> operationLocks_;
  mutable std::mutex tableMutex_;
  std::array<std::shared_ptr<Slot>, 26> slots_;
};

}  // namespace quillet
