// One vault image: creating, attaching, opening and re-keying it, and the reads and writes of
// its volume once it is open. Shared between threads by reference count: the mounted volume's
// slot holds one reference and every read or write one more while it runs.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/status.h"
#include "platform/random.h"
#include "service/vault/block_map.h"
#include "service/vault/image_file.h"
#include "service/vault/method_table.h"
#include "service/vault/password_db.h"
#include "service/vault/rekey_journal.h"
#include "service/vault/sector_cipher.h"
#include "service/vault/service_random.h"
#include "service/vault/vault_header.h"
#include "service/vault/vault_password.h"

namespace quillet {

class VaultVolume {
 public:
  // Called with the percentage done after each 1 MiB of a password change.
  using ProgressSink = std::function<void(uint32_t percent)>;

  // A volume holding one reference, with no image yet; nullptr when memory runs out.
  static VaultVolume* New(PasswordDb& db, const MethodTable& methods = Methods()) noexcept;
  void AddRef() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept;

  // The image operations run while the volume is not shared. Paths are native; passwords are
  // 8-bit strings ended by the first zero byte, at most 63 characters.
  Status CreateImage(const std::string& path, std::string_view master, std::string_view vaultPassword,
                     uint32_t methodIndex, uint32_t keyLength, uint64_t volumeSize,
                     platform::Guid* vaultId) noexcept;
  Status AttachImage(const std::string& path, std::string_view master, std::string_view vaultPassword,
                     platform::Guid* vaultId, uint64_t* volumeSize) noexcept;
  Status OpenImage(const std::string& path, std::string_view password, const platform::Guid& vaultId,
                   uint64_t* volumeSize) noexcept;
  Status ChangeImagePassword(const std::string& path, std::string_view master,
                             std::string_view newPassword, const platform::Guid& vaultId,
                             const ProgressSink& progress) noexcept;

  // Reads and writes of the open volume, straight from or into the caller's buffer. Offset and
  // length must be whole sectors inside the volume (else STATUS_INVALID_PARAMETER). Calls on
  // one volume run one after the other under its map lock.
  Status ReadVolume(uint64_t offset, uint32_t length, uint8_t* out) noexcept;
  Status WriteVolume(uint64_t offset, uint32_t length, const uint8_t* in) noexcept;

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& ImagePath() const { return path_; }
  const platform::Guid& VaultId() const { return vaultId_; }
  uint64_t VolumeSize() const { return volumeSize_; }
  size_t MethodIndex() const { return methodIndex_; }
  uint32_t KeyLength() const { return keyLength_; }
  uint32_t IvLength() const { return ivLength_; }
  const BlockMap& Map() const { return map_; }

 private:
  enum class JournalState { None, Stale, Pending };

  // Growing ahead (BlockMap::SetGrowAhead) stays off: with several threads writing one volume it
  // lets a write fail under load (ConcurrencyTest.OneVolumeFromFourThreads beside a CPU hog).
  VaultVolume(PasswordDb& db, const MethodTable& methods) noexcept : db_(db), methods_(methods) {}
  ~VaultVolume();

  void Reset();
  Status OpenFile(const std::string& path, uint64_t* length);
  Status ReadHeader(platform::AlignedBuffer* header);
  Status CreateSteps(const std::string& path, std::string_view master, std::string_view password,
                     uint32_t methodIndex, uint32_t keyLength, uint64_t volumeSize);
  Status Unlock(std::string_view password, const platform::Guid* expected);
  Status Adopt(const uint8_t plain[kHeaderSize], const DerivedKey& key, size_t methodIndex,
               uint32_t keyLength, const platform::Guid* expected);
  bool TryHeader(const DerivedKey& key, const uint8_t header[kHeaderSize], uint8_t plain[kHeaderSize],
                 MethodChoice* choice) const;
  Status OpenSteps(const std::string& path, std::string_view password, const platform::Guid& vaultId);
  Status AttachSteps(const std::string& path, std::string_view master, std::string_view password);
  Status ChangeSteps(const std::string& path, std::string_view master, std::string_view newPassword,
                     const platform::Guid& vaultId, const ProgressSink& progress);

  // The interrupted password change (vault_rekey.cpp).
  Status LookForJournal(RekeyJournal& journal, const platform::Guid* vaultId, JournalState* state);
  Status Identify(const RekeyJournalHead& head, std::string_view candidate, PasswordBuffer& oldPassword,
                  PasswordBuffer& newPassword, DerivedKey& oldKey, DerivedKey& newKey, bool* found);
  Status ResumeChange(RekeyJournal& journal, std::string_view candidate, std::string_view master,
                      const platform::Guid* vaultId, PasswordBuffer& now, bool* databaseSettled,
                      const ProgressSink& progress);
  Status FinishRekey(RekeyJournal& journal, const DerivedKey& oldKey, const DerivedKey& newKey,
                     const ProgressSink& progress);
  Status RekeyChunks(RekeyJournal& journal, uint64_t from, uint64_t sequence, uint64_t end,
                     const SectorCipher& oldCipher, const SectorCipher& newCipher,
                     const ProgressSink& progress);

  std::atomic<uint32_t> references_{1};
  PasswordDb& db_;
  const MethodTable& methods_;
  ImageFile file_;
  SectorCipher cipher_{file_};
  BlockMap map_{cipher_};
  std::string path_;
  platform::Guid vaultId_;
  uint64_t volumeSize_ = 0;
  std::array<uint8_t, 8> salt_{};
  std::array<uint8_t, 16> sectorIvBase_{};
  DerivedKey key_;
  size_t methodIndex_ = 0;
  uint32_t ivLength_ = 0;
  uint32_t keyLength_ = 0;
  ServiceRandom random_;
};

// Holds one reference to a volume.
class VolumeRef {
 public:
  VolumeRef() = default;
  explicit VolumeRef(VaultVolume* adopted) : volume_(adopted) {}  // takes over one reference
  VolumeRef(const VolumeRef& other) : volume_(other.volume_) {
    if (volume_ != nullptr) volume_->AddRef();
  }
  VolumeRef(VolumeRef&& other) noexcept : volume_(std::exchange(other.volume_, nullptr)) {}
  VolumeRef& operator=(VolumeRef other) noexcept {
    std::swap(volume_, other.volume_);
    return *this;
  }
  ~VolumeRef() {
    if (volume_ != nullptr) volume_->Release();
  }

  VaultVolume* get() const { return volume_; }
  VaultVolume* operator->() const { return volume_; }
  explicit operator bool() const { return volume_ != nullptr; }
  // Gives up the reference without releasing it.
  VaultVolume* Detach() { return std::exchange(volume_, nullptr); }

 private:
  VaultVolume* volume_ = nullptr;
};

}  // namespace quillet
