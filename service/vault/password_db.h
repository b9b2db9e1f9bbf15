// The password database `cxpdb.dat` in the program folder: every vault's password, enciphered
// under the master password, and a hash of the master password for the manager's login.
//
// Layout: MD5 of the master password (16), `Salt` (8, new at every save), then Blowfish-CBC
// without padding (key 56 and IV 8 bytes derived from the master password and `Salt`) over
// n 80-byte records, their CRC-32 and a zero u32. A copy of the file before the last writing
// operation is kept beside it with ".bak" appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/random.h"
#include "service/vault/image_file.h"
#include "service/vault/service_random.h"
#include "service/vault/vault_password.h"

namespace quillet {

inline constexpr char kPasswordDbName[] = "cxpdb.dat";
inline constexpr char kPasswordDbBackupSuffix[] = ".bak";

inline constexpr size_t kDbHashOffset = 0;
inline constexpr size_t kDbSaltOffset = 16;
inline constexpr size_t kDbCipherOffset = 24;
inline constexpr size_t kDbTrailerSize = 8;  // CRC-32 of the records, then a zero u32
inline constexpr size_t kDbEmptySize = kDbCipherOffset + kDbTrailerSize;
static_assert(kDbSaltOffset == kDbHashOffset + 16 && kDbCipherOffset == kDbSaltOffset + 8);
static_assert(kDbEmptySize == 32);

// `PasswordRecord`: `VaultId`, then the vault password NUL-terminated in 64 bytes.
inline constexpr size_t kRecordIdOffset = 0;
inline constexpr size_t kRecordPasswordOffset = 16;
inline constexpr size_t kRecordSize = 80;
static_assert(kRecordPasswordOffset + kPasswordFieldSize == kRecordSize);
static_assert(kRecordSize % 8 == 0, "records keep the Blowfish blocks aligned");

class PasswordDb {
 public:
  // `cxpdb.dat` in the program folder; with no program folder every operation fails at open.
  PasswordDb();
  explicit PasswordDb(std::string path);
  ~PasswordDb();
  PasswordDb(const PasswordDb&) = delete;
  PasswordDb& operator=(const PasswordDb&) = delete;

  const std::string& path() const { return path_; }
  std::string BackupPath() const { return path_ + kPasswordDbBackupSuffix; }

  // Each operation runs alone under the database lock, opening the file without sharing and
  // closing it again; no record stays in memory afterwards.
  Status CreateDb(std::string_view master) noexcept;
  Status ChangeMaster(std::string_view oldMaster, std::string_view newMaster) noexcept;
  Status VerifyMaster(std::string_view master) noexcept;
  Status AddRecord(std::string_view master, std::string_view vaultPassword,
                   const platform::Guid& vaultId) noexcept;
  Status RemoveRecord(std::string_view master, const platform::Guid& vaultId) noexcept;
  Status UpdateRecord(std::string_view master, std::string_view newPassword,
                      const platform::Guid& vaultId) noexcept;
  Status LookupRecord(std::string_view master, const platform::Guid& vaultId,
                      std::string* password) noexcept;

 private:
  struct Record {
    platform::Guid id;
    std::array<char, kPasswordFieldSize> password{};
  };
  enum class Change { Create, Rewrite };

  template <class Edit>
  Status Modify(Change kind, std::string_view loadMaster, std::string_view saveMaster, Edit edit);
  Status OpenFile(bool create);
  void CloseFile();
  Status Load(std::string_view master);
  Status Save(std::string_view master);
  Record* Find(const platform::Guid& id);

  std::string path_;
  ImageFile file_;
  std::vector<Record> records_;
  ServiceRandom random_;
  std::mutex lock_;
};

}  // namespace quillet
