// Changing a vault's password: every sector after the header is re-enciphered in place under a
// key derived from the new password, with a journal beside the image so that a change cut short
// is finished by the next open or change (see rekey_journal.h).
#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>

#include "common/key_derivation.h"
#include "service/vault/vault_volume.h"

namespace quillet {
namespace {

std::array<uint8_t, 64> PasswordField(std::string_view password) {
  std::array<uint8_t, 64> field{};
  std::copy_n(password.begin(), std::min(password.size(), kMaxPasswordLength), field.begin());
  return field;
}

// The password in an unwrapped field; false when the field holds no terminated password, which
// only a damaged journal gives.
bool PasswordFromField(const std::array<uint8_t, 64>& field, PasswordBuffer& password) {
  const auto end = std::find(field.begin(), field.end(), 0);
  if (end == field.end() || end == field.begin()) return false;
  password.text().assign(field.begin(), end);
  return true;
}

}  // namespace

Status VaultVolume::LookForJournal(RekeyJournal& journal, const platform::Guid* vaultId,
                                   JournalState* state) {
  *state = JournalState::None;
  RekeyJournal::Found found = RekeyJournal::Found::None;
  if (const Status status = journal.Open(file_.path(), &found); status != STATUS_SUCCESS) return status;
  if (found == RekeyJournal::Found::None) return STATUS_SUCCESS;
  *state = JournalState::Stale;
  if (found == RekeyJournal::Found::Unusable) return STATUS_SUCCESS;
  // The journal must belong to this very image: the salt is drawn anew for every image.
  platform::AlignedBuffer header;
  if (ReadHeader(&header) != STATUS_SUCCESS) return STATUS_SUCCESS;
  const RekeyJournalHead& head = journal.head();
  if (!std::equal(head.imageSalt.begin(), head.imageSalt.end(), header.data() + kHeaderSaltOffset) ||
      (vaultId != nullptr && head.vaultId != *vaultId)) {
    return STATUS_SUCCESS;
  }
  *state = JournalState::Pending;
  return STATUS_SUCCESS;
}

// Finds out whether `candidate` is the old or the new password of the interrupted change and,
// if so, recovers the other one and both keys.
Status VaultVolume::Identify(const RekeyJournalHead& head, std::string_view candidate,
                             PasswordBuffer& oldPassword, PasswordBuffer& newPassword,
                             DerivedKey& oldKey, DerivedKey& newKey, bool* found) {
  *found = false;
  DerivedKey key;
  if (const Status status = DeriveKeyMaterial(candidate, head.imageSalt, key.key, key.iv);
      status != STATUS_SUCCESS) {
    return status;
  }
  const auto check = JournalKeyCheck(key, head.journalSalt);
  const bool isOld = CryptoPP::VerifyBufsEqual(check.data(), head.checkOld.data(), check.size());
  const bool isNew = !isOld && CryptoPP::VerifyBufsEqual(check.data(), head.checkNew.data(), check.size());
  if (!isOld && !isNew) return STATUS_SUCCESS;

  std::array<uint8_t, 64> field{};
  WrapPassword(key, head.journalSalt, isOld ? head.newUnderOld : head.oldUnderNew, field);
  PasswordBuffer& other = isOld ? newPassword : oldPassword;
  const bool valid = PasswordFromField(field, other);
  CryptoPP::SecureWipeBuffer(field.data(), field.size());
  if (!valid) return VAULT_STATUS_INVALID_IMAGE;
  DerivedKey otherKey;
  if (const Status status = DeriveKeyMaterial(other.view(), head.imageSalt, otherKey.key, otherKey.iv);
      status != STATUS_SUCCESS) {
    return status;
  }
  const auto otherCheck = JournalKeyCheck(otherKey, head.journalSalt);
  if (!CryptoPP::VerifyBufsEqual(otherCheck.data(), (isOld ? head.checkNew : head.checkOld).data(),
                                 otherCheck.size())) {
    return VAULT_STATUS_INVALID_IMAGE;
  }
  (isOld ? oldPassword : newPassword).text() = candidate;
  oldKey = isOld ? key : otherKey;
  newKey = isOld ? otherKey : key;
  *found = true;
  return STATUS_SUCCESS;
}

// Finishes the change a journal records, given either of its two passwords, or the master
// password under which the database holds one of them. `now` receives the new password. With the
// master password the database is brought to the new password too and the journal removed;
// otherwise the journal stays, in its finished state, until an open or change that has it.
Status VaultVolume::ResumeChange(RekeyJournal& journal, std::string_view candidate,
                                 std::string_view master, const platform::Guid* vaultId,
                                 PasswordBuffer& now, bool* databaseSettled,
                                 const ProgressSink& progress) {
  *databaseSettled = false;
  PasswordBuffer oldPassword, newPassword, stored;
  DerivedKey oldKey, newKey;
  bool found = false;
  bool haveStored = false;
  Status status = Identify(journal.head(), candidate, oldPassword, newPassword, oldKey, newKey, &found);
  if (status != STATUS_SUCCESS) return status;
  const bool useDatabase = !master.empty() && vaultId != nullptr;
  if (!found && useDatabase) {
    status = db_.LookupRecord(master, *vaultId, &stored.text());
    if (status != STATUS_SUCCESS) return status;
    haveStored = true;
    status = Identify(journal.head(), stored.view(), oldPassword, newPassword, oldKey, newKey, &found);
    if (status != STATUS_SUCCESS) return status;
  }
  if (!found) return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;

  status = FinishRekey(journal, oldKey, newKey, progress);
  if (status != STATUS_SUCCESS) return status;
  now.text() = newPassword.view();

  if (useDatabase) {
    if (!haveStored) haveStored = db_.LookupRecord(master, *vaultId, &stored.text()) == STATUS_SUCCESS;
    if (haveStored) {
      status = stored.view() == newPassword.view() ? STATUS_SUCCESS
                                                   : db_.UpdateRecord(master, newPassword.view(), *vaultId);
      if (status != STATUS_SUCCESS) return status;
      *databaseSettled = true;
      journal.Remove();
    }
  }
  return STATUS_SUCCESS;
}

// Brings the header and every chunk not yet done under the new key.
Status VaultVolume::FinishRekey(RekeyJournal& journal, const DerivedKey& oldKey,
                                const DerivedKey& newKey, const ProgressSink& progress) {
  platform::AlignedBuffer header;
  if (const Status status = ReadHeader(&header); status != STATUS_SUCCESS) return status;
  uint8_t plain[kHeaderSize];
  MethodChoice choice;
  const bool headerDone = TryHeader(newKey, header.data(), plain, &choice);
  if (!headerDone && !TryHeader(oldKey, header.data(), plain, &choice)) {
    return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
  }
  const MethodEntry& method = methods_[choice.index];
  const VaultHeaderFields fields = ParsePlainHeader(plain);
  if (!headerDone) {
    std::memcpy(header.data(), plain, kHeaderSize);
    EncipherHeader(method, choice.keyLength, newKey, header.data());
    if (const Status status = file_.WriteAt(0, header.span()); status != STATUS_SUCCESS) return status;
  }
  CryptoPP::SecureWipeBuffer(plain, sizeof plain);

  const uint64_t end = journal.head().imageLength / kSectorSize * kSectorSize;
  uint64_t length = 0;
  if (const Status status = file_.GetLength(&length); status != STATUS_SUCCESS) return status;
  if (length < end) return VAULT_STATUS_INVALID_IMAGE;
  uint64_t from = kHeaderSize;
  uint64_t sequence = 1;
  if (journal.LastSequence() != 0) {
    if (journal.LastLength() == 0) return STATUS_SUCCESS;  // finished before
    if (journal.LastOffset() < kHeaderSize || journal.LastOffset() + journal.LastLength() > end) {
      return VAULT_STATUS_INVALID_IMAGE;
    }
    // The chunk that was being written may have reached the image only in part.
    if (const Status status = file_.WriteAt(journal.LastOffset(), {journal.ChunkData(), journal.LastLength()});
        status != STATUS_SUCCESS) {
      return status;
    }
    from = journal.LastOffset() + journal.LastLength();
    sequence = journal.LastSequence() + 1;
  }
  SectorCipher oldCipher(file_), newCipher(file_);
  oldCipher.Configure(fields.sectorIvBase.data(), oldKey.key.data(), method.info.IvLength,
                      choice.keyLength, method.encrypt, method.decrypt);
  newCipher.Configure(fields.sectorIvBase.data(), newKey.key.data(), method.info.IvLength,
                      choice.keyLength, method.encrypt, method.decrypt);
  return RekeyChunks(journal, from, sequence, end, oldCipher, newCipher, progress);
}

// Re-enciphers [from, end) chunk by chunk: each chunk's new ciphertext goes to the journal
// before it overwrites the image, and a final empty record marks the image as done.
Status VaultVolume::RekeyChunks(RekeyJournal& journal, uint64_t from, uint64_t sequence, uint64_t end,
                                const SectorCipher& oldCipher, const SectorCipher& newCipher,
                                const ProgressSink& progress) {
  const uint64_t total = std::max<uint64_t>(journal.head().imageLength, 1);
  uint8_t* const data = journal.ChunkData();
  for (uint64_t offset = from; offset < end; ++sequence) {
    const size_t length = size_t(std::min<uint64_t>(kRekeyChunkSize, end - offset));
    size_t got = 0;
    if (const Status status = file_.ReadAt(offset, {data, length}, &got); status != STATUS_SUCCESS) {
      return status;
    }
    if (got < length) return STATUS_IO_DEVICE_ERROR;
    // Sector by sector, so plain text never lies in the buffer for more than one sector.
    for (size_t at = 0; at < length; at += kSectorSize) {
      const uint64_t sector = (offset + at) / kSectorSize;
      oldCipher.DecryptSectors(sector, data + at, data + at, kSectorSize);
      newCipher.EncryptSectors(sector, data + at, data + at, kSectorSize);
    }
    if (const Status status = journal.WriteChunk(sequence, offset, length); status != STATUS_SUCCESS) {
      return status;
    }
    if (const Status status = file_.WriteAt(offset, {data, length}); status != STATUS_SUCCESS) return status;
    offset += length;
    if (progress) progress(uint32_t(offset * 100 / total));
  }
  return journal.WriteChunk(sequence, end, 0);
}

Status VaultVolume::ChangeSteps(const std::string& path, std::string_view master,
                                std::string_view newPassword, const platform::Guid& vaultId,
                                const ProgressSink& progress) {
  if (newPassword.size() > kMaxPasswordLength) return STATUS_INVALID_PARAMETER;
  PasswordBuffer target;
  if (newPassword.empty()) {
    if (const Status status = random_.MakePassword(&target.text()); status != STATUS_SUCCESS) return status;
  } else {
    target.text() = newPassword;
  }
  PasswordBuffer current;
  if (const Status status = db_.LookupRecord(master, vaultId, &current.text()); status != STATUS_SUCCESS) {
    return status;
  }
  uint64_t length = 0;
  if (const Status status = OpenFile(path, &length); status != STATUS_SUCCESS) return status;

  // A change cut short earlier is finished first, database included.
  RekeyJournal journal;
  JournalState state = JournalState::None;
  if (const Status status = LookForJournal(journal, &vaultId, &state); status != STATUS_SUCCESS) {
    return status;
  }
  if (state == JournalState::Pending) {
    PasswordBuffer now;
    bool settled = false;
    if (const Status status = ResumeChange(journal, current.view(), master, &vaultId, now, &settled, progress);
        status != STATUS_SUCCESS) {
      return status;
    }
    if (!settled) return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
    current.text() = now.view();
  }
  journal.Close();

  if (const Status status = Unlock(current.view(), &vaultId); status != STATUS_SUCCESS) return status;
  if (const Status status = map_.OpenMap(length, volumeSize_); status != STATUS_SUCCESS) return status;
  DerivedKey newKey;
  if (const Status status = DeriveKeyMaterial(target.view(), salt_, newKey.key, newKey.iv);
      status != STATUS_SUCCESS) {
    return status;
  }

  RekeyJournalHead head;
  head.vaultId = vaultId_;
  head.imageSalt = salt_;
  head.imageLength = length;
  if (const Status status = random_.Generate(head.journalSalt); status != STATUS_SUCCESS) return status;
  head.checkOld = JournalKeyCheck(key_, head.journalSalt);
  head.checkNew = JournalKeyCheck(newKey, head.journalSalt);
  auto oldField = PasswordField(current.view());
  auto newField = PasswordField(target.view());
  WrapPassword(key_, head.journalSalt, newField, head.newUnderOld);
  WrapPassword(newKey, head.journalSalt, oldField, head.oldUnderNew);
  CryptoPP::SecureWipeBuffer(oldField.data(), oldField.size());
  CryptoPP::SecureWipeBuffer(newField.data(), newField.size());
  if (const Status status = journal.Create(file_, head); status != STATUS_SUCCESS) return status;

  // From here on the journal says how to finish; the header goes first.
  const MethodEntry& method = methods_[methodIndex_];
  platform::AlignedBuffer header;
  if (const Status status = ReadHeader(&header); status != STATUS_SUCCESS) return status;
  uint8_t plain[kHeaderSize];
  if (!CheckHeader(method, keyLength_, key_, header.data(), plain)) return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
  std::memcpy(header.data(), plain, kHeaderSize);
  CryptoPP::SecureWipeBuffer(plain, sizeof plain);
  EncipherHeader(method, keyLength_, newKey, header.data());
  if (const Status status = file_.WriteAt(0, header.span()); status != STATUS_SUCCESS) return status;

  SectorCipher newCipher(file_);
  newCipher.Configure(sectorIvBase_.data(), newKey.key.data(), ivLength_, keyLength_, method.encrypt,
                      method.decrypt);
  if (const Status status = RekeyChunks(journal, kHeaderSize, 1, length / kSectorSize * kSectorSize,
                                        cipher_, newCipher, progress);
      status != STATUS_SUCCESS) {
    return status;
  }
  // Until the database names the new password, the finished journal is what lets the master
  // password open the vault.
  if (const Status status = db_.UpdateRecord(master, target.view(), vaultId); status != STATUS_SUCCESS) {
    return status;
  }
  journal.Remove();
  key_ = newKey;
  cipher_.Configure(sectorIvBase_.data(), key_.key.data(), 0, 0, nullptr, nullptr);
  path_ = path;
  return STATUS_SUCCESS;
}

}  // namespace quillet
