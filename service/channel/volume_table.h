// The 26 volume slots, one per drive letter A..Z, each empty or holding one reference to a
// mounted VaultVolume, with the window to notify for that letter and the user who mounted it,
// and the mounted count. All change together under the table lock. Lock order: the mount lock before this one.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "service/vault/vault_volume.h"

namespace quillet {

class VolumeTable {
 public:
  static constexpr int kSlotCount = 26;

  VolumeTable() = default;
  ~VolumeTable();  // drops the references still held at process exit
  VolumeTable(const VolumeTable&) = delete;
  VolumeTable& operator=(const VolumeTable&) = delete;

  // The slot of a drive letter: upper-cased, 'A'..'Z' give 0..25; any other letter gives -1.
  static int SlotIndex(char16_t letter);

  std::mutex& lock() { return lock_; }

  // The calls below need the table lock held.
  bool Occupied(int slot) const { return volumes_[slot] != nullptr; }
  VaultVolume* Volume(int slot) const { return volumes_[slot]; }
  uint32_t Window(int slot) const { return windows_[slot]; }
  uint32_t Owner(int slot) const { return owners_[slot]; }
  // Stores the volume, taking over the caller's reference, and counts it as mounted.
  void Fill(int slot, VolumeRef volume, uint32_t window, uint32_t owner);
  // Empties the slot and its window and hands back the slot's reference.
  VolumeRef Clear(int slot);
  // A new reference to the slot's volume (empty for an empty slot).
  VolumeRef Reference(int slot) const;
  uint32_t MountedCountLocked() const { return mounted_; }

  // Takes the table lock itself.
  uint32_t MountedCount();

 private:
  std::mutex lock_;
  std::array<VaultVolume*, kSlotCount> volumes_{};
  std::array<uint32_t, kSlotCount> windows_{};
  std::array<uint32_t, kSlotCount> owners_{};  // uid
  uint32_t mounted_ = 0;
};

}  // namespace quillet
