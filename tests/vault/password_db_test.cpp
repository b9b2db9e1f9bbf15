// The password database file and its operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/file.h"
#include "service/vault/image_file.h"
#include "service/vault/password_db.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

constexpr char kMaster[] = "master secret";

// Byte i of Id(n) is n*16 + i, so Id(1) runs from 0x10 to 0x1F and each n below 16 gives a
// distinct id.
platform::Guid Id(uint8_t n) {
  platform::Guid id;
  for (size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = uint8_t(n * 16 + i);
  return id;
}

class PasswordDbTest : public ::testing::Test {
 protected:
  // The fault hook is set through a static on ImageFile, so it is cleared here even when a test
  // stops early; otherwise it would go on failing writes in later tests.
  void TearDown() override { ImageFile::SetFaultHook({}); }
  // Uses EXPECT so the password is still returned when the status differs; on failure the password
  // is expected to stay empty.
  std::string Lookup(const platform::Guid& id, Status expected = STATUS_SUCCESS) {
    std::string password;
    EXPECT_EQ(db.LookupRecord(kMaster, id, &password), expected);
    return password;
  }
  std::vector<uint8_t> File() { return test::ReadFileBytes(db.path()); }

  test::TempDir dir;
  PasswordDb db{dir / kPasswordDbName};
};

TEST_F(PasswordDbTest, RecordsLiveAndDie) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  EXPECT_EQ(File().size(), 32u);
  EXPECT_EQ(db.VerifyMaster(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, std::string(63, 'z'), Id(2)), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "three", Id(3)), STATUS_SUCCESS);
  EXPECT_EQ(File().size(), 32u + 3 * 80);
  EXPECT_EQ(Lookup(Id(2)), std::string(63, 'z'));

  ASSERT_EQ(db.RemoveRecord(kMaster, Id(1)), STATUS_SUCCESS);
  EXPECT_EQ(File().size(), 32u + 2 * 80);
  EXPECT_EQ(Lookup(Id(1), STATUS_INVALID_PARAMETER), "");
  EXPECT_EQ(Lookup(Id(3)), "three");
  ASSERT_EQ(db.UpdateRecord(kMaster, "new three", Id(3)), STATUS_SUCCESS);
  EXPECT_EQ(Lookup(Id(3)), "new three");
  // Updating record 3 leaves the other records intact.
  EXPECT_EQ(Lookup(Id(2)), std::string(63, 'z'));
}

TEST_F(PasswordDbTest, MissingRecordsAndDuplicates) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  const auto before = File();
  // A duplicate id is refused before anything is written, and the backup equals the unchanged
  // file.
  EXPECT_EQ(db.AddRecord(kMaster, "again", Id(1)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(File(), before) << "nothing saved";
  EXPECT_EQ(test::ReadFileBytes(db.BackupPath()), before) << "the backup was refreshed";
  EXPECT_EQ(db.RemoveRecord(kMaster, Id(9)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(db.UpdateRecord(kMaster, "x", Id(9)), STATUS_INVALID_PARAMETER);
  Lookup(Id(9), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(db.AddRecord(kMaster, std::string(64, 'x'), Id(2)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(File(), before);
}

// Every operation, before the database exists and under a wrong master password.
TEST_F(PasswordDbTest, MissingDatabaseAndWrongMaster) {
  std::string password;
  // Each operation takes the master password as its only varying input, so one table drives both
  // the missing-database pass and the wrong-master pass.
  const std::function<Status(const char*)> operations[] = {
      [&](const char* m) { return db.ChangeMaster(m, "other"); },
      [&](const char* m) { return db.VerifyMaster(m); },
      [&](const char* m) { return db.AddRecord(m, "p", Id(5)); },
      [&](const char* m) { return db.RemoveRecord(m, Id(1)); },
      [&](const char* m) { return db.UpdateRecord(m, "p", Id(1)); },
      [&](const char* m) { return db.LookupRecord(m, Id(1), &password); },
  };
  for (const auto& operation : operations) EXPECT_EQ(operation(kMaster), STATUS_OBJECT_NAME_INVALID);
  // Failing operations do not create the database file.
  EXPECT_FALSE(platform::FileExists(db.path()));

  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  const auto before = File();
  // A wrong master is reported before any change, including by ChangeMaster, so the file stays
  // byte for byte the same.
  for (const auto& operation : operations) EXPECT_EQ(operation("wrong"), VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_EQ(File(), before);

  // An empty path is refused outright, even by CreateDb.
  PasswordDb nowhere("");
  EXPECT_EQ(nowhere.VerifyMaster(kMaster), STATUS_OBJECT_NAME_INVALID);
  EXPECT_EQ(nowhere.CreateDb(kMaster), STATUS_OBJECT_NAME_INVALID);
}

TEST_F(PasswordDbTest, DamagedFiles) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  const auto good = File();
  const std::vector<uint8_t> hash(good.begin(), good.begin() + 16);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto flipped = good;
  // Byte 40 lies past the 32-byte header, in the single 80-byte record of this 112-byte file.
  flipped[40] ^= 1;
  auto longer = good;
  longer.resize(good.size() + 4);
  auto extraBlock = good;
  extraBlock.resize(good.size() + 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> contents;
    Status verify;
    Status lookup;
  };
  // VerifyMaster succeeds on as little as 20 bytes, so it reads only the leading part of the file.
  // LookupRecord rejects every shortened or lengthened file (112 + 4 and 112 + 8 bytes) as an
  // invalid database. A changed record byte is reported as a wrong password instead.
  const Case cases[] = {
      {"10 bytes", cut(10), VAULT_STATUS_INVALID_PASSWORD_DB, VAULT_STATUS_INVALID_PASSWORD_DB},
      {"hash only", cut(20), STATUS_SUCCESS, VAULT_STATUS_INVALID_PASSWORD_DB},
      {"shorter than an empty database", cut(28), STATUS_SUCCESS, VAULT_STATUS_INVALID_PASSWORD_DB},
      {"not whole cipher blocks", longer, STATUS_SUCCESS, VAULT_STATUS_INVALID_PASSWORD_DB},
      {"not whole records", extraBlock, STATUS_SUCCESS, VAULT_STATUS_INVALID_PASSWORD_DB},
      {"a deciphered byte changed", flipped, STATUS_SUCCESS, VAULT_STATUS_WRONG_PASSWORD},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(db.path(), c.contents);
    EXPECT_EQ(db.VerifyMaster(kMaster), c.verify) << c.name;
    std::string password;
    EXPECT_EQ(db.LookupRecord(kMaster, Id(1), &password), c.lookup) << c.name;
  }
}

TEST_F(PasswordDbTest, ChangeMasterAndFreshSalts) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  const auto before = File();
  EXPECT_EQ(db.ChangeMaster("wrong", "new master"), VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_EQ(File(), before);

  // The same records saved again differ: a new salt every time.
  ASSERT_EQ(db.ChangeMaster(kMaster, kMaster), STATUS_SUCCESS);
  const auto again = File();
  EXPECT_EQ(again.size(), before.size());
  EXPECT_NE(again, before);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 16, again.begin()));

  ASSERT_EQ(db.ChangeMaster(kMaster, "new master"), STATUS_SUCCESS);
  EXPECT_EQ(db.VerifyMaster(kMaster), VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_EQ(db.VerifyMaster("new master"), STATUS_SUCCESS);
  std::string password;
  ASSERT_EQ(db.LookupRecord("new master", Id(1), &password), STATUS_SUCCESS);
  EXPECT_EQ(password, "one");
}

TEST_F(PasswordDbTest, FailedSaveIsUndoneFromTheBackup) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  ASSERT_EQ(db.AddRecord(kMaster, "one", Id(1)), STATUS_SUCCESS);
  const auto before = File();
  // The write of the new contents stops part-way, as a full disk or a crash would leave it.
  ImageFile::SetFaultHook([&](const std::string& p, IoDirection d, uint64_t, size_t length) {
    return p.rfind(db.path(), 0) == 0 && d == IoDirection::Write && length != 0 ? IoFault{20, STATUS_DISK_FULL}
                                                                                 : IoFault{};
  });
  EXPECT_EQ(db.AddRecord(kMaster, "two", Id(2)), STATUS_DISK_FULL);
  ImageFile::SetFaultHook({});
  // The database itself was never touched, and a second change starts from it, not from a
  // half-written copy.
  EXPECT_EQ(File(), before);
  // The failed save leaves no .new file behind.
  EXPECT_FALSE(platform::FileExists(db.path() + ".new"));
  // The next change starts from the intact file: record one survives and record two was never
  // stored.
  ASSERT_EQ(db.AddRecord(kMaster, "three", Id(3)), STATUS_SUCCESS);
  EXPECT_EQ(Lookup(Id(1)), "one");
  Lookup(Id(2), STATUS_INVALID_PARAMETER);
}

TEST_F(PasswordDbTest, LivesInTheProgramFolder) {
  ::setenv("QUILLET_PROGRAM_DIR", dir.path().c_str(), 1);
  PasswordDb programDb;
  ::unsetenv("QUILLET_PROGRAM_DIR");
  EXPECT_EQ(programDb.path(), dir / "cxpdb.dat");
  EXPECT_EQ(programDb.BackupPath(), dir / "cxpdb.dat.bak");
}

// Operations from many threads run one at a time under the database lock; none is lost.
TEST_F(PasswordDbTest, ConcurrentOperationsAreSerialized) {
  ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
  std::vector<std::thread> threads;
  // Four threads of three records each use ids 0 to 11, with no id shared between threads.
  for (uint8_t t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (uint8_t i = 0; i < 3; ++i) {
        const uint8_t n = uint8_t(t * 3 + i);
        EXPECT_EQ(db.AddRecord(kMaster, "pw" + std::to_string(n), Id(n)), STATUS_SUCCESS);
        std::string password;
        EXPECT_EQ(db.LookupRecord(kMaster, Id(n), &password), STATUS_SUCCESS);
        EXPECT_EQ(db.VerifyMaster(kMaster), STATUS_SUCCESS);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All 12 records were kept: 32 + 12 * 80 = 992 bytes.
  EXPECT_EQ(File().size(), 32u + 12 * 80);
  for (uint8_t n = 0; n < 12; ++n) EXPECT_EQ(Lookup(Id(n)), "pw" + std::to_string(n));
}

}  // namespace
}  // namespace quillet
