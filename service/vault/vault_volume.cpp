/*
 * Manages one encrypted vault image. Creating writes a random header, enciphered under a key
 * derived from the vault password. Attaching and opening read that header back, derive the key
 * from its salt and find the cipher method and key length by trial. Once a volume is open, reads
 * and writes pass through the block map to the sector cipher and the image file. Unlock derives
 * the key, TryHeader picks the method and Adopt copies the header fields into members and
 * configures the cipher. The public operations run their work through Guarded, and on failure
 * Reset returns file, path and size to the closed state.
 */
#include "service/vault/vault_volume.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/key_derivation.h"
#include "platform/error.h"
#include "platform/file.h"

namespace quillet {
namespace {

// Whether opening would find this key length by trial: a row's lengths run from its minimum in
// steps up to its maximum, and the derived key has 64 bytes.
bool RowUsable(const MethodInfo& info) {
  // Only the IV length is tested here; callers check the key length themselves, against
  // kMaxMethodKeyLength when opening and through KeyLengthOffered when creating.
  return info.IvLength != 0 && info.IvLength <= kMaxMethodIvLength;
}

// Fills both the key and IV halves of DerivedKey from the password and the 8-byte salt. Creating
// uses a fresh random salt and unlocking uses the one read from the header, so both paths must
// derive the same way.
Status Derive(std::string_view password, const std::array<uint8_t, 8>& salt, DerivedKey* key) {
  return DeriveKeyMaterial(password, salt, key->key, key->iv);
}

}  // namespace

VaultVolume* VaultVolume::New(PasswordDb& db, const MethodTable& methods) noexcept {
  // With nothrow new a failed allocation yields nullptr instead of throwing, and the caller
  // receives the single reference that references_ starts with.
  return new (std::nothrow) VaultVolume(db, methods);
}

VaultVolume::~VaultVolume() {
  // Before the members go: the map's background filling writes through the file.
  map_.StopGrowing();
  // The map has stopped growing first, so no background work still uses the IV base while it is
  // wiped.
  CryptoPP::SecureWipeBuffer(sectorIvBase_.data(), sectorIvBase_.size());
}

void VaultVolume::Release() noexcept {
  // Only the thread that takes the count from 1 to 0 deletes. The acq_rel ordering makes the other
  // holders' earlier writes visible before destruction.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void VaultVolume::Reset() {
  // Stops the map before closing the file, in the same order as the destructor. IsOpen then
  // reports false through file_, and the read and write checks reject every call.
  map_.StopGrowing();
  file_.Close();
  path_.clear();
  volumeSize_ = 0;
}

Status VaultVolume::OpenFile(const std::string& path, uint64_t* length) {
  Status status = file_.Open(path);
  // The length is queried only if the open succeeded, so a failed open reports its own status.
  if (status == STATUS_SUCCESS) status = file_.GetLength(length);
  return status;
}

Status VaultVolume::ReadHeader(platform::AlignedBuffer* header) {
  *header = platform::AlignedBuffer(kHeaderSize);
  // An empty buffer here means the aligned allocation failed.
  if (header->empty()) return STATUS_INSUFFICIENT_RESOURCES;
  size_t got = 0;
  if (const Status status = file_.ReadAt(0, header->span(), &got); status != STATUS_SUCCESS) return status;
  // A file shorter than the header is reported as an invalid image rather than a wrong password.
  return got < kHeaderSize ? VAULT_STATUS_INVALID_IMAGE : STATUS_SUCCESS;
}

bool VaultVolume::TryHeader(const DerivedKey& key, const uint8_t header[kHeaderSize],
                            uint8_t plain[kHeaderSize], MethodChoice* choice) const {
  // The lambda accepts a candidate only when CheckHeader accepts the deciphered header; the
  // accepted method and key length come back in choice.
  return TryMethods(methods_, [&](const MethodEntry& method, uint32_t keyLength) {
    // A row outside what the service assumes of plug-ins is never handed our buffers.
    if (!RowUsable(method.info) || keyLength > kMaxMethodKeyLength) return false;
    return CheckHeader(method, keyLength, key, header, plain);
  }, choice);
}

Status VaultVolume::Adopt(const uint8_t plain[kHeaderSize], const DerivedKey& key, size_t methodIndex,
                          uint32_t keyLength, const platform::Guid* expected) {
  const VaultHeaderFields fields = ParsePlainHeader(plain);
  // CreateSteps passes nullptr to skip this check, since the id was just generated.
  if (expected != nullptr && fields.vaultId != *expected) return VAULT_STATUS_INVALID_IMAGE;
  // Every adopted size lies in this range. ReadVolume and WriteVolume bound their requests by
  // volumeSize_.
  if (fields.volumeSize < kMinVolumeSize || fields.volumeSize > kMaxVolumeSize) {
    return VAULT_STATUS_INVALID_SIZE;
  }
  // The index comes from TryHeader or was validated in CreateImage, so it is not checked again
  // here.
  const MethodEntry& method = methods_[methodIndex];
  salt_ = fields.salt;
  vaultId_ = fields.vaultId;
  volumeSize_ = fields.volumeSize;
  sectorIvBase_ = fields.sectorIvBase;
  key_ = key;
  methodIndex_ = methodIndex;
  keyLength_ = keyLength;
  ivLength_ = method.info.IvLength;
  // Configure is handed the members' buffers, not the caller's locals, and only after those
  // members have been assigned.
  cipher_.Configure(sectorIvBase_.data(), key_.key.data(), ivLength_, keyLength_, method.encrypt,
                    method.decrypt);
  return STATUS_SUCCESS;
}

// Reads the header, derives the key from the password and its salt, and finds the method and
// key length by trial.
Status VaultVolume::Unlock(std::string_view password, const platform::Guid* expected) {
  platform::AlignedBuffer header;
  if (const Status status = ReadHeader(&header); status != STATUS_SUCCESS) return status;
  std::array<uint8_t, 8> salt{};
  // The salt is read from the still-enciphered header because the key cannot be derived without
  // it.
  std::copy_n(header.data() + kHeaderSaltOffset, salt.size(), salt.begin());
  DerivedKey key;
  if (const Status status = Derive(password, salt, &key); status != STATUS_SUCCESS) return status;
  uint8_t plain[kHeaderSize];
  MethodChoice choice;
  // A password that fits no method and a damaged header give the same status, because trial
  // decryption cannot tell them apart.
  Status status = VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
  if (TryHeader(key, header.data(), plain, &choice)) {
    status = Adopt(plain, key, choice.index, choice.keyLength, expected);
  }
  // The deciphered header is wiped on both the success and the failure path.
  CryptoPP::SecureWipeBuffer(plain, sizeof plain);
  return status;
}

Status VaultVolume::CreateImage(const std::string& path, std::string_view master,
                                std::string_view vaultPassword, uint32_t methodIndex, uint32_t keyLength,
                                uint64_t volumeSize, platform::Guid* vaultId) noexcept {
  // Cuts each password at its first zero byte before the length checks run.
  master = PasswordText(master);
  vaultPassword = PasswordText(vaultPassword);
  // Only the master password must be given; an empty vault password is replaced by a generated
  // one.
  if (master.empty()) return VAULT_STATUS_EMPTY_PASSWORD;
  if (volumeSize < kMinVolumeSize || volumeSize > kMaxVolumeSize) return VAULT_STATUS_INVALID_SIZE;
  // An index or key length that opening would never find makes an image nobody can open.
  if (master.size() > kMaxPasswordLength || vaultPassword.size() > kMaxPasswordLength ||
      methodIndex >= methods_.MethodCount() || !RowUsable(methods_[methodIndex].info) ||
      !KeyLengthOffered(methods_[methodIndex].info, keyLength)) {
    return STATUS_INVALID_PARAMETER;
  }
  return Guarded([&]() -> Status {
    PasswordBuffer password;
    if (vaultPassword.empty()) {
      // The generated password is stored in the database under the master password, which is the
      // only record of it.
      if (const Status status = random_.MakePassword(&password.text()); status != STATUS_SUCCESS) {
        return status;
      }
    } else {
      password.text() = vaultPassword;
    }
    uint64_t available = 0;
    // A failed free-space query is treated the same as too little space, and no file is created.
    if (platform::FreeSpace(path, &available) != platform::ERROR_SUCCESS || available < volumeSize) {
      return STATUS_DISK_FULL;
    }
    if (const Status status = file_.CreateNew(path); status != STATUS_SUCCESS) return status;
    Status status = STATUS_INTERNAL_ERROR;
    try {
      status = CreateSteps(path, master, password.view(), methodIndex, keyLength, volumeSize);
    } catch (...) {
      Reset();
      platform::DeleteFile(path);
      throw;
    }
    if (status != STATUS_SUCCESS) {
      Reset();
      platform::DeleteFile(path);
      return status;
    }
    // A journal left beside an earlier image of that name belongs to nothing now.
    platform::DeleteFile(RekeyJournalPath(path));
    *vaultId = vaultId_;
    return STATUS_SUCCESS;
  });
}

Status VaultVolume::CreateSteps(const std::string& path, std::string_view master,
                                std::string_view password, uint32_t methodIndex, uint32_t keyLength,
                                uint64_t volumeSize) {
  // The salt is generated before the key because derivation needs it, and the IV base and filler
  // also come from random_.
  VaultHeaderFields fields;
  if (const Status status = random_.Generate(fields.salt); status != STATUS_SUCCESS) return status;
  DerivedKey key;
  if (const Status status = Derive(password, fields.salt, &key); status != STATUS_SUCCESS) return status;
  fields.vaultId = platform::NewGuid();
  fields.volumeSize = volumeSize;
  if (const Status status = random_.Generate(fields.sectorIvBase); status != STATUS_SUCCESS) return status;

  platform::AlignedBuffer header(kHeaderSize);
  if (header.empty()) return STATUS_INSUFFICIENT_RESOURCES;
  uint8_t filler[kHeaderFillerLength];
  if (const Status status = random_.Generate(filler); status != STATUS_SUCCESS) return status;
  BuildPlainHeader(fields, filler, header.data());
  // Adopt runs on the plaintext header before EncipherHeader overwrites it in place, so a new
  // image passes the same field checks as an opened one.
  if (const Status status = Adopt(header.data(), key, methodIndex, keyLength, nullptr);
      status != STATUS_SUCCESS) {
    return status;
  }
  EncipherHeader(methods_[methodIndex], keyLength, key, header.data());
  if (const Status status = file_.WriteAt(0, header.span()); status != STATUS_SUCCESS) return status;
  // The map is created after the header is in place. The database record is added last, so any
  // failure leaves no record while CreateImage deletes the file.
  if (const Status status = map_.CreateMap(volumeSize); status != STATUS_SUCCESS) return status;
  if (const Status status = db_.AddRecord(master, password, vaultId_); status != STATUS_SUCCESS) {
    return status;
  }
  path_ = path;
  return STATUS_SUCCESS;
}

Status VaultVolume::AttachImage(const std::string& path, std::string_view master,
                                std::string_view vaultPassword, platform::Guid* vaultId,
                                uint64_t* volumeSize) noexcept {
  master = PasswordText(master);
  vaultPassword = PasswordText(vaultPassword);
  // Attaching needs both passwords: the vault password unlocks the image and the master password
  // files it in the database.
  if (master.empty() || vaultPassword.empty()) return VAULT_STATUS_EMPTY_PASSWORD;
  const Status status = Guarded([&] { return AttachSteps(path, master, vaultPassword); });
  if (status != STATUS_SUCCESS) {
    // The image is not deleted on failure, only closed, because it existed before attaching.
    Reset();
    return status;
  }
  *vaultId = vaultId_;
  *volumeSize = volumeSize_;
  return STATUS_SUCCESS;
}

Status VaultVolume::AttachSteps(const std::string& path, std::string_view master,
                                std::string_view password) {
  uint64_t length = 0;
  if (const Status status = OpenFile(path, &length); status != STATUS_SUCCESS) return status;
  RekeyJournal journal;
  JournalState state = JournalState::None;
  // No expected vault id is passed, since attaching does not know it yet.
  if (const Status status = LookForJournal(journal, nullptr, &state); status != STATUS_SUCCESS) {
    return status;
  }
  // An image whose password change was cut short is first brought under the new password,
  // which is then the one recorded.
  PasswordBuffer current;
  current.text() = password;
  // A pending change is resumed with the given password as candidate, and current receives the
  // password that unlocks the image afterwards.
  if (state == JournalState::Pending) {
    bool settled = false;
    if (const Status status = ResumeChange(journal, password, {}, nullptr, current, &settled, {});
        status != STATUS_SUCCESS) {
      return status;
    }
  }
  // Any vault id is accepted, as with the journal lookup above.
  if (const Status status = Unlock(current.view(), nullptr); status != STATUS_SUCCESS) return status;
  if (const Status status = map_.OpenMap(length, volumeSize_); status != STATUS_SUCCESS) return status;
  if (const Status status = db_.AddRecord(master, current.view(), vaultId_); status != STATUS_SUCCESS) {
    return status;
  }
  // Both stale and pending journals are removed, and only once the database record exists.
  if (state != JournalState::None) journal.Remove();
  path_ = path;
  return STATUS_SUCCESS;
}

Status VaultVolume::OpenImage(const std::string& path, std::string_view password,
                              const platform::Guid& vaultId, uint64_t* volumeSize) noexcept {
  password = PasswordText(password);
  if (password.empty()) return VAULT_STATUS_EMPTY_PASSWORD;
  const Status status = Guarded([&] { return OpenSteps(path, password, vaultId); });
  if (status != STATUS_SUCCESS) {
    Reset();
    return status;
  }
  *volumeSize = volumeSize_;
  return STATUS_SUCCESS;
}

Status VaultVolume::OpenSteps(const std::string& path, std::string_view password,
                              const platform::Guid& vaultId) {
  uint64_t length = 0;
  if (const Status status = OpenFile(path, &length); status != STATUS_SUCCESS) return status;
  RekeyJournal journal;
  JournalState state = JournalState::None;
  if (const Status status = LookForJournal(journal, &vaultId, &state); status != STATUS_SUCCESS) {
    return status;
  }
  Status status;
  if (state == JournalState::Pending) {
    PasswordBuffer current;
    bool settled = false;
    // Opening has a single password, which serves both as the resume candidate and as the master
    // password.
    status = ResumeChange(journal, password, password, &vaultId, current, &settled, {});
    if (status == STATUS_SUCCESS) status = Unlock(current.view(), &vaultId);
  } else {
    // The password may be the vault's own; otherwise it is the master password, under which
    // the database holds the vault's.
    status = Unlock(password, &vaultId);
    if (status != STATUS_SUCCESS) {
      PasswordBuffer stored;
      // Here the password is taken as the master password, and the stored vault password is tried
      // next.
      status = db_.LookupRecord(password, vaultId, &stored.text());
      if (status == STATUS_SUCCESS) status = Unlock(stored.view(), &vaultId);
    }
  }
  // The map is opened with both the file length and the volume size.
  if (status == STATUS_SUCCESS) status = map_.OpenMap(length, volumeSize_);
  if (status != STATUS_SUCCESS) return status;
  // Only a stale journal is removed on this path.
  if (state == JournalState::Stale) journal.Remove();
  path_ = path;
  return STATUS_SUCCESS;
}

Status VaultVolume::ChangeImagePassword(const std::string& path, std::string_view master,
                                        std::string_view newPassword, const platform::Guid& vaultId,
                                        const ProgressSink& progress) noexcept {
  const Status status = Guarded([&] {
    // On failure Reset closes the file, so the volume no longer reports itself open.
    return ChangeSteps(path, PasswordText(master), PasswordText(newPassword), vaultId, progress);
  });
  if (status != STATUS_SUCCESS) Reset();
  return status;
}

Status VaultVolume::ReadVolume(uint64_t offset, uint32_t length, uint8_t* out) noexcept {
  // Testing offset > volumeSize_ first keeps volumeSize_ - offset from wrapping. For example, with
  // a 1 MiB volume, offset 1 MiB and length 512 leave 0 bytes of room, so the call is rejected.
  if (!file_.IsOpen() || offset % kSectorSize != 0 || length % kSectorSize != 0 ||
      offset > volumeSize_ || length > volumeSize_ - offset) {
    return STATUS_INVALID_PARAMETER;
  }
  return Guarded([&] { return map_.ReadVolume(offset, length, out); });
}

Status VaultVolume::WriteVolume(uint64_t offset, uint32_t length, const uint8_t* in) noexcept {
  if (!file_.IsOpen() || offset % kSectorSize != 0 || length % kSectorSize != 0 ||
      offset > volumeSize_ || length > volumeSize_ - offset) {
    return STATUS_INVALID_PARAMETER;
  }
  // The same bounds apply as for reads, and a closed volume rejects every write.
  return Guarded([&] { return map_.WriteVolume(offset, length, in); });
}

}  // namespace quillet
