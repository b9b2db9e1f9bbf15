/*
 * Keeps per-letter slots whose volume pointers each own one reference: Fill adopts the caller's,
 * Clear hands it back, Reference adds one, and the destructor releases what remains.
 */
#include "service/channel/volume_table.h"

#include "common/text.h"

namespace quillet {

VolumeTable::~VolumeTable() {
  for (VaultVolume*& volume : volumes_) {
    if (volume != nullptr) volume->Release();
    volume = nullptr;
  }
}

int VolumeTable::SlotIndex(char16_t letter) {
  // Only ASCII letters map into A..Z, so an ASCII upper-casing is all towupper would do here.
  letter = AsciiUpper(letter);
  if (letter < u'A' || letter > u'Z') return -1;
  return letter - u'A';
}

void VolumeTable::Fill(int slot, VolumeRef volume, uint32_t window, uint32_t owner) {
  // Detach passes the caller's reference in without an extra AddRef.
  volumes_[slot] = volume.Detach();
  windows_[slot] = window;
  owners_[slot] = owner;
  ++mounted_;
}

// Clearing an empty slot returns an empty reference and leaves the mounted count alone.
VolumeRef VolumeTable::Clear(int slot) {
  VolumeRef volume(volumes_[slot]);
  volumes_[slot] = nullptr;
  windows_[slot] = 0;
  owners_[slot] = 0;
  if (volume) --mounted_;
  return volume;
}

VolumeRef VolumeTable::Reference(int slot) const {
  VaultVolume* volume = volumes_[slot];
  if (volume != nullptr) volume->AddRef();
  return VolumeRef(volume);
}

uint32_t VolumeTable::MountedCount() {
  std::lock_guard lock(lock_);
  return mounted_;
}

}  // namespace quillet
