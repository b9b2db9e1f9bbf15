/*
 * Keeps the table of shown vault disks: one slot per letter, holding the VaultDisk, what the disk
 * provider attached for it and its owner. Add builds the disk, has the provider attach it,
 * publishes the slot under tableMutex_ and then mounts the drive; Remove takes the slot out and
 * tears the attachment down. Unmount flushes the drive, asks the service to dismount the vault and
 * drops the slot only when the service agrees. Idle unmounting, UnmountAll and RemoveAll take the
 * letter's operation lock, so no two of them work on one letter at once.
 */
#include "driver/vault_drives.h"

#include <algorithm>
#include <cstdio>

#include "common/byte_order.h"
#include "platform/error.h"

namespace quillet {
namespace {

// The unmount request body when the driver itself asks: just the letter, little-endian.
std::array<uint8_t, 2> UnmountBody(char16_t letter) {
  std::array<uint8_t, 2> body;
  StoreLe16(body.data(), letter);
  return body;
}

}  // namespace

VaultDrives::VaultDrives(ServiceRelay& relay, DiskProvider& provider)
    : relay_(relay), provider_(provider) {}

VaultDrives::~VaultDrives() { RemoveAll(); }

// One mutex per letter, held across whole relayed operations, while tableMutex_ is held only
// briefly. When both are taken, this one comes first.
std::mutex& VaultDrives::OperationLock(char16_t letter) { return operationLocks_[Index(letter)]; }

// The caller gets a shared reference, so the slot stays alive for it even if Remove takes it out
// of the table meanwhile.
std::shared_ptr<VaultDrives::Slot> VaultDrives::Find(char16_t letter) const {
  std::lock_guard lock(tableMutex_);
  return slots_[Index(letter)];
}

uint32_t VaultDrives::Add(char16_t letter, uint64_t size, DiskOwner owner) {
  // The service gave out the letter, so whatever we still show there is a leftover.
  Remove(letter);
  auto slot = std::make_shared<Slot>();
  slot->disk = std::make_unique<VaultDisk>(relay_, letter, size);
  slot->owner = owner;
  // Reads are capped at what the service's replies can hold and writes at kMaxTransfer, the same
  // limits VaultDisk splits by.
  const DiskShape shape{size, owner, relay_.MaxReadTransfer(), kMaxTransfer};
  if (const uint32_t error = provider_.Attach(letter, shape, slot->disk.get(), &slot->attached)) {
    std::fprintf(stderr, "cxdiskd: cannot show the disk of %c: %s\n", char(letter),
                 platform::Win32ErrorText(error).c_str());
    // The slot was never published, so it and its disk are destroyed on return.
    return error;
  }
  {
    // The slot is published before mounting, so a failed mount still leaves the disk shown.
    std::lock_guard lock(tableMutex_);
    slots_[Index(letter)] = slot;
  }
  // A file system that will not mount leaves the vault unlocked without a drive, as Windows
  // shows a volume it cannot read; the caller's request still succeeded.
  if (const uint32_t error = slot->attached->MountDrive()) {
    std::fprintf(stderr, "cxdiskd: cannot mount the drive of %c: %s\n", char(letter),
                 platform::Win32ErrorText(error).c_str());
  }
  return platform::ERROR_SUCCESS;
}

void VaultDrives::Remove(char16_t letter) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(tableMutex_);
    // The slot is taken out under the lock and torn down afterwards, keeping the attachment's
    // teardown outside tableMutex_. An empty slot makes this a no-op.
    slot = std::move(slots_[Index(letter)]);
  }
  if (slot) slot->attached->Remove();
}

Status VaultDrives::Unmount(char16_t letter, std::span<const uint8_t> body, const UserIdentity& requester) {
  const std::shared_ptr<Slot> slot = Find(letter);
  // Flush while the vault is still there to take the data; the service's own dismount follows.
  if (slot) slot->attached->SyncDrive();
  // The request is relayed even when no slot is shown, so the service's reply decides. A refused
  // dismount leaves the drive shown.
  const Status status = relay_.Call(RequestUnmountVault, {body}, nullptr, requester);
  if (status == STATUS_SUCCESS && slot) Remove(letter);
  return status;
}

bool VaultDrives::Owner(char16_t letter, DiskOwner* owner) const {
  const std::shared_ptr<Slot> slot = Find(letter);
  if (!slot) return false;
  *owner = slot->owner;
  return true;
}

uint32_t VaultDrives::MountDrive(char16_t letter) {
  const std::shared_ptr<Slot> slot = Find(letter);
  return slot ? slot->attached->MountDrive() : platform::ERROR_INVALID_PARAMETER;
}

uint32_t VaultDrives::ReleaseDrive(char16_t letter) {
  const std::shared_ptr<Slot> slot = Find(letter);
  if (!slot) return platform::ERROR_INVALID_PARAMETER;
  slot->attached->SyncDrive();
  return slot->attached->UnmountDrive(false);
}

bool VaultDrives::UnmountIfIdle(char16_t letter, std::chrono::steady_clock::duration idle) {
  std::lock_guard operation(OperationLock(letter));
  const std::shared_ptr<Slot> slot = Find(letter);
  // A disk used within `idle` stays: with idle at 600 s and the last activity 300 s ago, this
  // returns false.
  if (!slot || std::chrono::steady_clock::now() - slot->disk->LastActivity() < idle) return false;
  const auto body = UnmountBody(letter);
  return Unmount(letter, body) == STATUS_SUCCESS;
}

bool VaultDrives::UnmountIfIdle(char16_t letter, const std::function<uint64_t(uint32_t uid)>& idleOf) {
  DiskOwner owner;
  if (!Owner(letter, &owner)) return false;
  const uint64_t seconds = idleOf(owner.uid);
  // An idle limit of zero turns idle unmounting off for that owner.
  if (seconds == 0) return false;
  // Large values mean "practically never"; keep the duration arithmetic from overflowing.
  return UnmountIfIdle(letter, std::chrono::seconds(std::min<uint64_t>(seconds, uint64_t(1) << 40)));
}

std::vector<char16_t> VaultDrives::Letters() const {
  std::vector<char16_t> letters;
  std::lock_guard lock(tableMutex_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    // Index i stands for the letter A plus i.
    if (slots_[i]) letters.push_back(char16_t(u'A' + i));
  }
  return letters;
}

void VaultDrives::UnmountAll() {
  for (const char16_t letter : Letters()) {
    std::lock_guard operation(OperationLock(letter));
    const auto body = UnmountBody(letter);
    // A vault the service will not dismount, or any vault when no service runs, still has its
    // drive taken down locally.
    if (Unmount(letter, body) != STATUS_SUCCESS) Remove(letter);
  }
}

void VaultDrives::RemoveAll() {
  for (const char16_t letter : Letters()) {
    std::lock_guard operation(OperationLock(letter));
    // Local teardown only: no request reaches the service.
    Remove(letter);
  }
}

}  // namespace quillet
