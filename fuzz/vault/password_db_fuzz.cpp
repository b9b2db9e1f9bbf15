// Feeds arbitrary password databases (cxpdb.dat) to the service's database. The input is the
// database's deciphered part (records, CRC, zero word), which the target enciphers under a fixed
// master password as the service does, so that what varies is what the service finds after
// deciphering; byte 0 chooses whether the CRC is made right and which change follows.
//
// What must hold: a record that loads reads back as its bytes say; a change that succeeds keeps
// every other record as it was and makes its own change readable; a change that fails leaves the
// file byte for byte as it was.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/blowfish.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/key_derivation.h"
#include "fuzz/support/scratch_folder.h"
#include "platform/error.h"
#include "platform/file.h"
#include "service/vault/password_db.h"

namespace q = quillet;

namespace {

constexpr char kMaster[] = "master password";
constexpr char kNewMaster[] = "another master";
constexpr uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t> BuildFile(std::vector<uint8_t> plain) {
  std::vector<uint8_t> file(q::kDbCipherOffset);
  CryptoPP::Weak::MD5().CalculateDigest(file.data() + q::kDbHashOffset,
                                        reinterpret_cast<const uint8_t*>(kMaster), sizeof kMaster - 1);
  std::copy(std::begin(kSalt), std::end(kSalt), file.begin() + q::kDbSaltOffset);
  // Derived once: the derivation is slow on purpose, and the service derives enough per run.
  static uint8_t key[56];
  static uint8_t iv[8];
  static const bool derived =
      q::DeriveKeyMaterial(kMaster, std::span<const uint8_t, 8>(kSalt), key, iv) == q::STATUS_SUCCESS;
  if (!derived) __builtin_trap();
  const size_t whole = plain.size() - plain.size() % 8;  // a ragged end is left as it is
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption(key, sizeof key, iv).ProcessData(plain.data(), plain.data(), whole);
  file.insert(file.end(), plain.begin(), plain.end());
  return file;
}

struct Record {
  q::platform::Guid id;
  std::string password;
};

// The records as the service should see them: the first of each id, its password up to the
// first zero byte of its field.
std::vector<Record> ExpectedRecords(std::span<const uint8_t> records) {
  std::vector<Record> out;
  for (size_t at = 0; at + q::kRecordSize <= records.size(); at += q::kRecordSize) {
    Record record;
    std::copy_n(records.data() + at + q::kRecordIdOffset, 16, record.id.bytes.begin());
    const auto* field = reinterpret_cast<const char*>(records.data() + at + q::kRecordPasswordOffset);
    record.password.assign(field, std::find(field, field + q::kPasswordFieldSize, '\0'));
    if (std::none_of(out.begin(), out.end(), [&](const Record& r) { return r.id == record.id; })) out.push_back(record);
  }
  return out;
}

size_t CountOf(const std::vector<uint8_t>& plain, size_t recordBytes, const q::platform::Guid& id) {
  size_t count = 0;
  for (size_t at = 0; at + q::kRecordSize <= recordBytes; at += q::kRecordSize) {
    count += std::equal(id.bytes.begin(), id.bytes.end(), plain.begin() + at + q::kRecordIdOffset);
  }
  return count;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (q::platform::ReadWholeFile(path, &bytes) != q::platform::ERROR_SUCCESS) __builtin_trap();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  std::vector<uint8_t> plain(data + 1, data + size);
  const bool wellFormed = plain.size() >= q::kDbTrailerSize && plain.size() % 8 == 0 &&
                          (plain.size() - q::kDbTrailerSize) % q::kRecordSize == 0;
  const size_t recordBytes = wellFormed ? plain.size() - q::kDbTrailerSize : 0;
  if ((options & 1) && wellFormed) q::StoreLe32(plain.data() + recordBytes, q::Crc32({plain.data(), recordBytes}));
  const bool loads = wellFormed && q::LoadLe32(plain.data() + recordBytes) == q::Crc32({plain.data(), recordBytes});
  const std::vector<Record> records = loads ? ExpectedRecords({plain.data(), recordBytes}) : std::vector<Record>{};

  const std::string path = q::fuzz::ScratchPath("cxpdb.dat");
  q::platform::DeleteFile(path);
  q::platform::DeleteFile(path + q::kPasswordDbBackupSuffix);
  const std::vector<uint8_t> file = BuildFile(plain);
  if (q::platform::WriteWholeFile(path, file) != q::platform::ERROR_SUCCESS) __builtin_trap();

  q::PasswordDb db(path);
  q::platform::Guid probe;
  probe.bytes.fill(0xA5);
  const q::platform::Guid target = records.empty() ? probe : records[(options >> 3) % records.size()].id;
  std::string password;
  const q::Status lookup = db.LookupRecord(kMaster, target, &password);
  if (loads && !records.empty()) {
    Check(lookup == q::STATUS_SUCCESS && password == records[(options >> 3) % records.size()].password);
  } else if (!loads) {
    Check(lookup != q::STATUS_SUCCESS);
  }

  // One change, then the record it touched and one it did not.
  q::platform::Guid fresh = target;
  fresh.bytes[0] ^= 0x5A;
  const bool freshIsNew = std::none_of(records.begin(), records.end(), [&](const Record& r) { return r.id == fresh; });
  std::string master = kMaster;
  q::Status change;
  switch ((options >> 1) & 3) {
    case 0: change = db.AddRecord(kMaster, "added password", fresh); break;
    case 1: change = db.UpdateRecord(kMaster, "updated password", target); break;
    case 2: change = db.RemoveRecord(kMaster, target); break;
    default:
      change = db.ChangeMaster(kMaster, kNewMaster);
      if (change == q::STATUS_SUCCESS) master = kNewMaster;
      break;
  }
  if (change != q::STATUS_SUCCESS) {
    Check(ReadFile(path) == file);
    return 0;
  }
  Check(loads);
  switch ((options >> 1) & 3) {
    case 0:
      Check(freshIsNew && db.LookupRecord(master, fresh, &password) == q::STATUS_SUCCESS && password == "added password");
      break;
    case 1:
      Check(db.LookupRecord(master, target, &password) == q::STATUS_SUCCESS && password == "updated password");
      break;
    case 2:
      // A second record of the same id (only a damaged database has one) comes to light.
      if (CountOf(plain, recordBytes, target) == 1) Check(db.LookupRecord(master, target, &password) != q::STATUS_SUCCESS);
      break;
  }
  for (const Record& record : records) {
    if (record.id == target && ((options >> 1) & 3) != 3) continue;
    Check(db.LookupRecord(master, record.id, &password) == q::STATUS_SUCCESS && password == record.password);
    break;  // one untouched record is enough: each lookup derives the key again
  }
  return 0;
}
