#include "service/vault/password_db.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/blowfish.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/key_derivation.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/folder_sync.h"
#include "platform/impersonation.h"
#include "platform/paths.h"

namespace quillet {
namespace {

constexpr size_t kDbKeyLength = 56;
constexpr size_t kDbIvLength = 8;

std::array<uint8_t, 16> MasterHash(std::string_view master) {
  std::array<uint8_t, 16> digest{};
  CryptoPP::Weak::MD5().CalculateDigest(digest.data(), reinterpret_cast<const uint8_t*>(master.data()),
                                        master.size());
  return digest;
}

std::string DefaultPath() {
  const std::string folder = platform::ProgramDir();
  return folder.empty() ? std::string() : platform::JoinPath(folder, kPasswordDbName);
}

// Blowfish-CBC without padding over a whole number of 8-byte blocks, in place.
void RunBlowfish(bool encrypt, std::string_view master, const uint8_t* salt, uint8_t* data,
                 size_t length, Status* status) {
  uint8_t key[kDbKeyLength];
  uint8_t iv[kDbIvLength];
  *status = DeriveKeyMaterial(master, std::span<const uint8_t, kSaltLength>(salt, kSaltLength),
                              key, iv);
  if (*status == STATUS_SUCCESS) {
    if (encrypt) {
      CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cbc(key, sizeof key, iv);
      cbc.ProcessData(data, data, length);
    } else {
      CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cbc(key, sizeof key, iv);
      cbc.ProcessData(data, data, length);
    }
  }
  CryptoPP::SecureWipeBuffer(key, sizeof key);
  CryptoPP::SecureWipeBuffer(iv, sizeof iv);
}

}  // namespace

PasswordDb::PasswordDb() : path_(DefaultPath()) {}
PasswordDb::PasswordDb(std::string path) : path_(std::move(path)) {}

PasswordDb::~PasswordDb() {
  for (Record& record : records_) CryptoPP::SecureWipeBuffer(record.password.data(), record.password.size());
}

Status PasswordDb::OpenFile(bool create) {
  if (path_.empty()) return STATUS_OBJECT_NAME_INVALID;
  // A database is never replaced by a create: changing the master password is the way to a new
  // one, and root removes the files by hand to start afresh.
  Status status = create ? file_.CreateNew(path_) : file_.Open(path_);
  // Its check value must be no one else's to read, also where an older version made it 0644.
  if (status == STATUS_SUCCESS) status = file_.RestrictToOwner();
  for (Record& record : records_) CryptoPP::SecureWipeBuffer(record.password.data(), record.password.size());
  records_.clear();
  return status;
}

void PasswordDb::CloseFile() {
  file_.Close();
  for (Record& record : records_) CryptoPP::SecureWipeBuffer(record.password.data(), record.password.size());
  records_.clear();
}

Status PasswordDb::Load(std::string_view master) {
  uint64_t length = 0;
  if (const Status status = file_.GetLength(&length); status != STATUS_SUCCESS) return status;
  if (length < kDbSaltOffset) return VAULT_STATUS_INVALID_PASSWORD_DB;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  size_t got = 0;
  if (const Status status = file_.ReadAt(0, bytes, &got); status != STATUS_SUCCESS) return status;
  if (got < bytes.size()) return VAULT_STATUS_INVALID_PASSWORD_DB;
  const auto hash = MasterHash(master);
  // Compared in constant time: no answer comes sooner for a guess that is partly right.
  if (!CryptoPP::VerifyBufsEqual(hash.data(), bytes.data() + kDbHashOffset, hash.size())) return VAULT_STATUS_WRONG_PASSWORD;
  if (length < kDbEmptySize || (length - kDbCipherOffset) % 8 != 0) return VAULT_STATUS_INVALID_PASSWORD_DB;

  Status status = STATUS_SUCCESS;
  uint8_t* const plain = bytes.data() + kDbCipherOffset;
  const size_t plainLength = size_t(length) - kDbCipherOffset;
  RunBlowfish(false, master, bytes.data() + kDbSaltOffset, plain, plainLength, &status);
  if (status == STATUS_SUCCESS) {
    const size_t recordBytes = plainLength - kDbTrailerSize;
    if (recordBytes % kRecordSize != 0) {
      status = VAULT_STATUS_INVALID_PASSWORD_DB;
    } else if (Crc32({plain, recordBytes}) != LoadLe32(plain + recordBytes)) {
      status = VAULT_STATUS_WRONG_PASSWORD;
    } else {
      records_.resize(recordBytes / kRecordSize);
      for (size_t i = 0; i < records_.size(); ++i) {
        const uint8_t* p = plain + i * kRecordSize;
        std::copy_n(p + kRecordIdOffset, 16, records_[i].id.bytes.begin());
        std::copy_n(p + kRecordPasswordOffset, kPasswordFieldSize, records_[i].password.begin());
      }
    }
  }
  CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
  return status;
}

Status PasswordDb::Save(std::string_view master) {
  const size_t recordBytes = records_.size() * kRecordSize;
  std::vector<uint8_t> bytes(kDbCipherOffset + recordBytes + kDbTrailerSize);
  const auto hash = MasterHash(master);
  std::copy(hash.begin(), hash.end(), bytes.begin() + kDbHashOffset);
  if (const Status status = random_.Generate({bytes.data() + kDbSaltOffset, kSaltLength});
      status != STATUS_SUCCESS) {
    return status;
  }
  uint8_t* const plain = bytes.data() + kDbCipherOffset;
  for (size_t i = 0; i < records_.size(); ++i) {
    uint8_t* p = plain + i * kRecordSize;
    std::copy(records_[i].id.bytes.begin(), records_[i].id.bytes.end(), p + kRecordIdOffset);
    std::copy(records_[i].password.begin(), records_[i].password.end(), p + kRecordPasswordOffset);
  }
  StoreLe32(plain + recordBytes, Crc32({plain, recordBytes}));
  StoreLe32(plain + recordBytes + 4, 0);
  Status status = STATUS_SUCCESS;
  RunBlowfish(true, master, bytes.data() + kDbSaltOffset, plain, recordBytes + kDbTrailerSize, &status);
  // The new contents go to a file beside the database, which then replaces it: a crash or a full
  // disk part-way leaves the old database whole (rewriting it in place could leave neither copy,
  // as the next change refreshes the backup from a damaged file).
  const std::string fresh = path_ + ".new";
  if (status == STATUS_SUCCESS) {
    ImageFile out;
    status = out.Create(fresh);
    if (status == STATUS_SUCCESS) status = out.WriteAt(0, bytes);
    out.Close();
    if (status == STATUS_SUCCESS) status = MapWin32Error(platform::RenameFile(fresh, path_));
    if (status == STATUS_SUCCESS) platform::SyncFolder(platform::ParentPath(path_));
    if (status != STATUS_SUCCESS) platform::DeleteFile(fresh);
  }
  CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
  return status;
}

PasswordDb::Record* PasswordDb::Find(const platform::Guid& id) {
  for (Record& record : records_) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// The shape of every writing operation: refresh the backup, open, load (unless creating),
// edit, save; a failed save puts the backup back. Failures before the save write nothing.
template <class Edit>
Status PasswordDb::Modify(Change kind, std::string_view loadMaster, std::string_view saveMaster,
                          Edit edit) {
  std::lock_guard<std::mutex> guard(lock_);
  // The database is the service's own, also while a handler acts for a requester.
  platform::ServiceIdentityScope serviceIdentity;
  bool saving = false;
  bool created = false;
  const Status status = Guarded([&]() -> Status {
    Status status = OpenFile(kind == Change::Create);
    created = status == STATUS_SUCCESS && kind == Change::Create;
    // The backup is refreshed from the database the change starts from; a create has none.
    if (status == STATUS_SUCCESS && kind == Change::Rewrite) platform::CopyFile(path_, BackupPath());
    if (status == STATUS_SUCCESS && kind == Change::Rewrite) status = Load(PasswordText(loadMaster));
    if (status == STATUS_SUCCESS) status = edit();
    if (status != STATUS_SUCCESS) return status;
    saving = true;
    return Save(PasswordText(saveMaster));
  });
  CloseFile();
  if (status != STATUS_SUCCESS && created) {
    platform::DeleteFile(path_);  // a create that failed leaves no database that would refuse the next
  } else if (saving && status != STATUS_SUCCESS) {
    platform::CopyFile(BackupPath(), path_);
  }
  return status;
}

Status PasswordDb::CreateDb(std::string_view master) noexcept {
  return Modify(Change::Create, master, master, [] { return STATUS_SUCCESS; });
}

Status PasswordDb::ChangeMaster(std::string_view oldMaster, std::string_view newMaster) noexcept {
  return Modify(Change::Rewrite, oldMaster, newMaster, [] { return STATUS_SUCCESS; });
}

Status PasswordDb::VerifyMaster(std::string_view master) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  // The database is the service's own, also while a handler acts for a requester.
  platform::ServiceIdentityScope serviceIdentity;
  const Status status = Guarded([&]() -> Status {
    if (const Status status = OpenFile(false); status != STATUS_SUCCESS) return status;
    uint8_t stored[16];
    size_t got = 0;
    if (const Status status = file_.ReadAt(kDbHashOffset, stored, &got); status != STATUS_SUCCESS) return status;
    if (got < sizeof stored) return VAULT_STATUS_INVALID_PASSWORD_DB;
    const auto hash = MasterHash(PasswordText(master));
    return CryptoPP::VerifyBufsEqual(hash.data(), stored, hash.size()) ? STATUS_SUCCESS : VAULT_STATUS_WRONG_PASSWORD;
  });
  CloseFile();
  return status;
}

Status PasswordDb::AddRecord(std::string_view master, std::string_view vaultPassword,
                             const platform::Guid& vaultId) noexcept {
  const std::string_view password = PasswordText(vaultPassword);
  if (password.size() > kMaxPasswordLength) return STATUS_INVALID_PARAMETER;
  return Modify(Change::Rewrite, master, master, [&]() -> Status {
    if (Find(vaultId) != nullptr) return STATUS_INVALID_PARAMETER;
    Record record;
    record.id = vaultId;
    std::copy(password.begin(), password.end(), record.password.begin());
    records_.push_back(record);
    CryptoPP::SecureWipeBuffer(record.password.data(), record.password.size());
    return STATUS_SUCCESS;
  });
}

Status PasswordDb::RemoveRecord(std::string_view master, const platform::Guid& vaultId) noexcept {
  return Modify(Change::Rewrite, master, master, [&]() -> Status {
    Record* record = Find(vaultId);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    CryptoPP::SecureWipeBuffer(record->password.data(), record->password.size());
    records_.erase(records_.begin() + (record - records_.data()));
    return STATUS_SUCCESS;
  });
}

Status PasswordDb::UpdateRecord(std::string_view master, std::string_view newPassword,
                                const platform::Guid& vaultId) noexcept {
  const std::string_view password = PasswordText(newPassword);
  if (password.size() > kMaxPasswordLength) return STATUS_INVALID_PARAMETER;
  return Modify(Change::Rewrite, master, master, [&]() -> Status {
    Record* record = Find(vaultId);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    record->password.fill(0);
    std::copy(password.begin(), password.end(), record->password.begin());
    return STATUS_SUCCESS;
  });
}

Status PasswordDb::LookupRecord(std::string_view master, const platform::Guid& vaultId,
                                std::string* password) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  // The database is the service's own, also while a handler acts for a requester.
  platform::ServiceIdentityScope serviceIdentity;
  const Status status = Guarded([&]() -> Status {
    Status status = OpenFile(false);
    if (status == STATUS_SUCCESS) status = Load(PasswordText(master));
    if (status != STATUS_SUCCESS) return status;
    const Record* record = Find(vaultId);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    const auto end = std::find(record->password.begin(), record->password.end(), '\0');
    password->assign(record->password.begin(), end);
    return STATUS_SUCCESS;
  });
  CloseFile();
  return status;
}

}  // namespace quillet
