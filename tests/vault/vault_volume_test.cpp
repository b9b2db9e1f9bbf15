// Creating, attaching, opening and re-keying images through VaultVolume, with the password
// database beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/key_derivation.h"
#include "platform/file.h"
#include "service/vault/vault_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

// One mebibyte; the refusal cases below show that the smallest volume CreateImage accepts is one
// kMiB, since kMiB - 1 gives VAULT_STATUS_INVALID_SIZE.
constexpr uint64_t kMiB = 1048576;
// Master password of the database that SetUp creates; some tests also pass it as a vault password,
// so that Open can match it either directly or through the database record.
constexpr char kMaster[] = "master secret";

// Each test gets a fresh temporary directory, the two-row Crypto++ method table and a password
// database already created under kMaster.
class VaultVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS); }
  // The fault hook is set through ImageFile itself and not through a volume, so it is cleared
  // here; otherwise a test that fails before its own reset would leave failing writes for the
  // tests after it.
  void TearDown() override { ImageFile::SetFaultHook({}); }

  // Every volume is built over the fixture's own database and method table, so any records a test
  // adds stay visible to its later opens.
  VolumeRef NewVolume() { return VolumeRef(VaultVolume::New(db, methods)); }

  // Creates an image and closes it again.
  platform::Guid Create(const std::string& path, std::string_view vaultPassword, uint32_t method = 0,
                        uint32_t keyLength = 32, uint64_t size = 16 * kMiB) {
    // The helper returns a value, so it can only use EXPECT and not ASSERT; if the create fails,
    // the default Guid comes back and the test's next Open is what fails.
    platform::Guid id;
    // The volume is released when the helper returns, which closes the image; a later Open would
    // otherwise get STATUS_ACCESS_DENIED (see AnOpenImageIsNotOpenedTwice).
    VolumeRef volume = NewVolume();
    EXPECT_EQ(volume->CreateImage(path, kMaster, vaultPassword, method, keyLength, size, &id), STATUS_SUCCESS);
    return id;
  }

  Status Open(VolumeRef& volume, const std::string& path, std::string_view password,
              const platform::Guid& id) {
    // Assigning a fresh volume releases whatever the caller's reference held before, so the
    // earlier image is closed before this one is opened.
    volume = NewVolume();
    // The size that OpenImage reports is dropped here; tests read it back through VolumeSize().
    uint64_t size = 0;
    return volume->OpenImage(path, password, id, &size);
  }

  // Deciphers the header with the AES test row, lets `edit` change the plain bytes, and writes
  // it back enciphered with a fresh CRC: a header a foreign build might have written.
  void RewriteHeader(const std::string& path, std::string_view password, uint32_t keyLength,
                     const std::function<void(uint8_t*)>& edit) {
    // The whole image is read, but only its first kHeaderSize bytes are changed and written back.
    auto bytes = test::ReadFileBytes(path);
    DerivedKey key;
    std::array<uint8_t, 8> salt;
    // The first 8 bytes of the image are the salt and are stored in plain form, so the key can be
    // derived again without deciphering anything.
    std::copy_n(bytes.begin(), 8, salt.begin());
    ASSERT_EQ(DeriveKeyMaterial(password, salt, key.key, key.iv), STATUS_SUCCESS);
    const MethodEntry aes = test::AesRow();
    uint8_t plain[kHeaderSize];
    // CheckHeader deciphers into `plain` and fails if this password and key length do not give a
    // valid header, which stops the test before it can write out garbage.
    ASSERT_TRUE(CheckHeader(aes, keyLength, key, bytes.data(), plain));
    edit(plain);
    // The CRC covers 44 bytes from the magic and is stored little-endian. Recomputing it after
    // `edit` keeps the integrity check passing, so Open judges only the field that was changed.
    StoreLe32(plain + kHeaderCrcOffset, Crc32({plain + kHeaderMagicOffset, 44}));
    EncipherHeader(aes, keyLength, key, plain);
    std::copy_n(plain, kHeaderSize, bytes.begin());
    test::WriteFileBytes(path, bytes);
  }

  // Members are initialised in the order they are declared, so `dir` must stay above `db`, whose
  // path is built from it.
  test::TempDir dir;
  MethodTable methods = test::CryptoppMethods();
  PasswordDb db{dir / "cxpdb.dat"};
};

// The expected lengths match a 512-byte header plus a map of one byte per MiB, rounded up to whole
// 512-byte sectors. 1 MiB gives 512 + 512 = 1024, and 800 MiB gives 800 map bytes, so 512 + 1024.
// No data blocks exist yet.
TEST_F(VaultVolumeTest, NewImageIsHeaderAndMap) {
  struct Case {
    uint64_t size;
    uint64_t length;
  };
  for (const Case c : {Case{kMiB, 1024}, Case{4 * kMiB * 200, 512 + 1024}}) {
    const std::string path = dir / ("size" + std::to_string(c.size) + ".cfx");
    platform::Guid id = Create(path, "vault pass", 0, 32, c.size);
    EXPECT_EQ(test::FileLength(path), c.length);
    const auto bytes = test::ReadFileBytes(path);
    // Bytes 8 to 15 follow the salt and are expected to be zero in the file itself, without any
    // deciphering.
    EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.begin() + 16, [](uint8_t b) { return b == 0; }));
    VolumeRef volume;
    ASSERT_EQ(Open(volume, path, "vault pass", id), STATUS_SUCCESS);
    EXPECT_EQ(volume->VolumeSize(), c.size);
    EXPECT_EQ(volume->VaultId(), id);
  }
}

// 64 GiB: a 64 KiB map, and the last sector written and read back after a reopen.
TEST_F(VaultVolumeTest, LargeVolumeLastSector) {
  // 64 GiB is 65536 MiB, so the map is 65536 bytes.
  const uint64_t size = 64ull << 30;
  uint64_t available = 0;
  // If FreeSpace fails, `available` stays 0 and the test is skipped; creation itself refuses sizes
  // beyond the free space with STATUS_DISK_FULL.
  platform::FreeSpace(dir.path(), &available);
  if (available < size) GTEST_SKIP() << "the free-space check needs 64 GiB free";
  const std::string path = dir / "large.cfx";
  const platform::Guid id = Create(path, "vault pass", 0, 32, size);
  EXPECT_EQ(test::FileLength(path), 512u + 65536u);
  const auto last = test::Pattern(512, 1);
  {
    VolumeRef volume;
    ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
    ASSERT_EQ(volume->WriteVolume(size - 512, 512, last.data()), STATUS_SUCCESS);
  }
  VolumeRef volume;
  ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
  std::vector<uint8_t> back(512);
  ASSERT_EQ(volume->ReadVolume(size - 512, 512, back.data()), STATUS_SUCCESS);
  EXPECT_EQ(back, last);
  // Writing the single last sector adds exactly one kBlockSize block after the map, so data blocks
  // are only allocated when they are written.
  EXPECT_EQ(test::FileLength(path), 512u + 65536u + kBlockSize);
}

TEST_F(VaultVolumeTest, CreateRefusesBadRequestsWithoutLeavingAFile) {
  // One character past the 63 that a vault password may have.
  const std::string longPassword(64, 'x');
  struct Case {
    const char* name;
    std::string master;
    std::string vaultPassword;
    uint32_t method;
    uint32_t keyLength;
    uint64_t size;
    Status status;
  };
  const Case cases[] = {
      {"empty master password", "", "v", 0, 32, kMiB, VAULT_STATUS_EMPTY_PASSWORD},
      {"volume below 1 MiB", kMaster, "v", 0, 32, kMiB - 1, VAULT_STATUS_INVALID_SIZE},
      {"method index past the table", kMaster, "v", 2, 32, kMiB, STATUS_INVALID_PARAMETER},
      {"key length between the steps", kMaster, "v", 0, 20, kMiB, STATUS_INVALID_PARAMETER},
      {"key length above the maximum", kMaster, "v", 0, 40, kMiB, STATUS_INVALID_PARAMETER},
      {"password longer than 63", kMaster, longPassword, 0, 32, kMiB, STATUS_INVALID_PARAMETER},
      {"more than the disk holds", kMaster, "v", 0, 32, 1ull << 55, STATUS_DISK_FULL},
  };
  // This snapshot is compared after every refusal, to show that no refused create added a database
  // record.
  const auto dbBefore = test::ReadFileBytes(db.path());
  for (const Case& c : cases) {
    // Every case reuses the same path. This works only because each refusal leaves no file; a
    // leftover would turn the later cases into STATUS_OBJECT_NAME_COLLISION.
    const std::string path = dir / "refused.cfx";
    VolumeRef volume = NewVolume();
    platform::Guid id;
    EXPECT_EQ(volume->CreateImage(path, c.master, c.vaultPassword, c.method, c.keyLength, c.size, &id),
              c.status)
        << c.name;
    EXPECT_FALSE(platform::FileExists(path)) << c.name;
  }
  EXPECT_EQ(test::ReadFileBytes(db.path()), dbBefore);
}

TEST_F(VaultVolumeTest, HalfCreatedImageIsDeleted) {
  // The database refuses the record (wrong master password): the image goes again.
  const std::string path = dir / "half.cfx";
  VolumeRef volume = NewVolume();
  platform::Guid id;
  // The master password is checked only when the record is added, after the image has been
  // written, so this case shows that a late failure also deletes the image.
  EXPECT_EQ(volume->CreateImage(path, "not the master", "v", 0, 32, kMiB, &id), VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_FALSE(platform::FileExists(path));

  // A failing map write, likewise.
  ImageFile::SetFaultHook([&](const std::string& p, IoDirection d, uint64_t offset, size_t) {
    // Only the write at kMapOffset on this one path fails; every other I/O gets the default
    // IoFault{} and goes through.
    return p == path && d == IoDirection::Write && offset == kMapOffset ? IoFault{0, STATUS_DISK_FULL}
                                                                         : IoFault{};
  });
  EXPECT_EQ(volume->CreateImage(path, kMaster, "v", 0, 32, kMiB, &id), STATUS_DISK_FULL);
  // The hook is reset before the file check, so the check does not depend on the hook.
  ImageFile::SetFaultHook({});
  EXPECT_FALSE(platform::FileExists(path));

  // A file held by a mounted volume is neither replaced nor deleted.
  const platform::Guid mountedId = Create(path, "v");
  const auto before = test::ReadFileBytes(path);
  VolumeRef mounted;
  ASSERT_EQ(Open(mounted, path, "v", mountedId), STATUS_SUCCESS);
  // A second create over an image that is mounted must fail with a collision and leave its bytes
  // unchanged.
  EXPECT_EQ(NewVolume()->CreateImage(path, kMaster, "w", 0, 32, kMiB, &id), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(test::ReadFileBytes(path), before);
}

TEST_F(VaultVolumeTest, CreateNeverReplacesWhatHasTheName) {
  // A file of the user's, or a link to someone else's: either stays as it is.
  const std::string file = dir / "kept.cfx", link = dir / "link.cfx", target = dir / "target";
  test::WriteFileBytes(file, test::Pattern(3 * kMiB, 2));
  test::WriteFileBytes(target, test::Pattern(4096, 3));
  // A link to another file counts as a taken name, and its target must not be written through the
  // link.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  platform::Guid id;
  for (const std::string& path : {file, link}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(NewVolume()->CreateImage(path, kMaster, "v", 0, 32, kMiB, &id), STATUS_OBJECT_NAME_COLLISION);
  }
  EXPECT_EQ(test::ReadFileBytes(file), test::Pattern(3 * kMiB, 2));
  EXPECT_EQ(test::ReadFileBytes(target), test::Pattern(4096, 3));
  const platform::Guid made = Create(dir / "new.cfx", "v", 0, 32, kMiB);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.cfx").c_str(), &st), 0);
  // Only the permission bits are compared, so file-type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new image is its owner's alone";
  VolumeRef volume;
  EXPECT_EQ(Open(volume, dir / "new.cfx", "v", made), STATUS_SUCCESS);
}

TEST_F(VaultVolumeTest, EmptyVaultPasswordGivesARandomOneKeptOnlyInTheDatabase) {
  const std::string path = dir / "random.cfx";
  const platform::Guid id = Create(path, "");
  std::string stored;
  ASSERT_EQ(db.LookupRecord(kMaster, id, &stored), STATUS_SUCCESS);
  // 63 characters, the longest vault password CreateImage accepts, with no NUL in it.
  EXPECT_EQ(stored.size(), 63u);
  EXPECT_EQ(stored.find('\0'), std::string::npos);
  VolumeRef volume;
  // The random password is known only to the database, so it can be reached through the master
  // password, or by using the stored text itself.
  EXPECT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
  EXPECT_EQ(Open(volume, path, stored, id), STATUS_SUCCESS);
  const platform::Guid other = Create(dir / "random2.cfx", "");
  std::string second;
  ASSERT_EQ(db.LookupRecord(kMaster, other, &second), STATUS_SUCCESS);
  // Two creates give different random passwords.
  EXPECT_NE(stored, second);
}

TEST_F(VaultVolumeTest, OpenTriesThePasswordThenTheDatabase) {
  const std::string path = dir / "open.cfx";
  const platform::Guid id = Create(path, "vault pass");
  const std::string masterPath = dir / "master.cfx";
  const platform::Guid masterId = Create(masterPath, kMaster);
  const std::string missing = dir / "missing.cfx";
  // Flipping one bit gives an identifier that differs from every identifier created here.
  platform::Guid unknown = id;
  unknown.bytes[0] ^= 1;
  struct Case {
    const char* name;
    const std::string* path;
    std::string password;
    platform::Guid id;
    Status status;
  };
  // Each case checks Open trying the password as the vault's own first, then as the master through
  // the database. A master password that is also the vault password opens directly. The header
  // carries the identifier, and a mismatch is STATUS_INVALID_PARAMETER.
  const Case cases[] = {
      {"the vault's own password", &path, "vault pass", id, STATUS_SUCCESS},
      {"the master password, through the database", &path, kMaster, id, STATUS_SUCCESS},
      {"neither", &path, "guess", id, VAULT_STATUS_WRONG_PASSWORD},
      {"empty", &path, "", id, VAULT_STATUS_EMPTY_PASSWORD},
      {"a vault whose password is the master", &masterPath, kMaster, masterId, STATUS_SUCCESS},
      {"that vault under an identifier it does not carry", &masterPath, kMaster, unknown,
       STATUS_INVALID_PARAMETER},
      {"missing image", &missing, kMaster, id, STATUS_OBJECT_NAME_INVALID},
  };
  for (const Case& c : cases) {
    VolumeRef volume;
    EXPECT_EQ(Open(volume, *c.path, c.password, c.id), c.status) << c.name;
    // A failed open must leave the volume closed; Open always assigns a new volume, so `volume` is
    // never null here.
    EXPECT_EQ(volume->IsOpen(), c.status == STATUS_SUCCESS) << c.name;
  }
}

TEST_F(VaultVolumeTest, OpenJudgesTheHeader) {
  const std::string path = dir / "header.cfx";
  const platform::Guid id = Create(path, "vault pass");
  const auto original = test::ReadFileBytes(path);
  VolumeRef volume;

  // Opening through the master password reports what the stored vault password met.
  auto bytes = original;
  bytes[30] ^= 0x40;  // an enciphered byte under the CRC: no method and key length accepts it
  test::WriteFileBytes(path, bytes);
  // Through the master password, the database supplies "vault pass", which now fails on the
  // damaged header. That gives the same combined status as AttachImage with the right password.
  EXPECT_EQ(Open(volume, path, kMaster, id), VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);
  platform::Guid attachedId;
  uint64_t attachedSize = 0;
  EXPECT_EQ(NewVolume()->AttachImage(path, kMaster, "vault pass", &attachedId, &attachedSize),
            VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);

  test::WriteFileBytes(path, original);
  // The header is re-enciphered with a valid CRC but a volume size below 1 MiB, so the size check
  // is reached after the CRC check.
  RewriteHeader(path, "vault pass", 32, [](uint8_t* h) { StoreLe64(h + kHeaderVolumeSizeOffset, kMiB - 512); });
  EXPECT_EQ(Open(volume, path, kMaster, id), VAULT_STATUS_INVALID_SIZE);

  // 300 bytes is shorter than the 512-byte header.
  test::WriteFileBytes(path, {original.begin(), original.begin() + 300});
  EXPECT_EQ(Open(volume, path, kMaster, id), VAULT_STATUS_INVALID_IMAGE);
}

TEST_F(VaultVolumeTest, TrialFindsALaterMethodAndKeyLength) {
  const std::string path = dir / "blowfish.cfx";
  // Blowfish with 24-byte keys: opening is not told the method, so it has to try rows and key
  // lengths until the header checks out. The IV length then comes from the Blowfish row (8).
  const platform::Guid id = Create(path, "vault pass", 1, 24);
  VolumeRef volume;
  ASSERT_EQ(Open(volume, path, "vault pass", id), STATUS_SUCCESS);
  EXPECT_EQ(volume->MethodIndex(), 1u);
  EXPECT_EQ(volume->KeyLength(), 24u);
  EXPECT_EQ(volume->IvLength(), 8u);
}

// The image is made under another database, so ours has no record of it until AttachImage checks
// the vault password and adds one.
TEST_F(VaultVolumeTest, AttachTakesAnImageMadeElsewhere) {
  PasswordDb elsewhere(dir / "elsewhere.dat");
  ASSERT_EQ(elsewhere.CreateDb("their master"), STATUS_SUCCESS);
  const std::string path = dir / "attach.cfx";
  platform::Guid madeId;
  ASSERT_EQ(VolumeRef(VaultVolume::New(elsewhere, methods))
                ->CreateImage(path, "their master", "vault pass", 1, 56, 8 * kMiB, &madeId),
            STATUS_SUCCESS);

  platform::Guid id;
  uint64_t size = 0;
  EXPECT_EQ(NewVolume()->AttachImage(path, kMaster, "", &id, &size), VAULT_STATUS_EMPTY_PASSWORD);
  EXPECT_EQ(NewVolume()->AttachImage(path, kMaster, "wrong", &id, &size), VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);
  VolumeRef attached = NewVolume();
  ASSERT_EQ(attached->AttachImage(path, kMaster, "vault pass", &id, &size), STATUS_SUCCESS);
  EXPECT_EQ(id, madeId);
  EXPECT_EQ(size, 8 * kMiB);
  const auto data = test::Pattern(4096, 3);
  EXPECT_EQ(attached->WriteVolume(8192, 4096, data.data()), STATUS_SUCCESS);
  // Releasing the attached volume closes the image, so the Open below is not refused as a second
  // opener.
  attached = VolumeRef();

  // Attaching the same image a second time is refused once the record exists.
  EXPECT_EQ(NewVolume()->AttachImage(path, kMaster, "vault pass", &id, &size), STATUS_INVALID_PARAMETER);
  VolumeRef volume;
  ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
  std::vector<uint8_t> back(4096);
  ASSERT_EQ(volume->ReadVolume(8192, 4096, back.data()), STATUS_SUCCESS);
  EXPECT_EQ(back, data);
}

TEST_F(VaultVolumeTest, ReadsAndWritesSurviveReopenAndStayInRange) {
  const std::string path = dir / "data.cfx";
  // 4096 bytes past a MiB boundary, so the 3 MiB write ends exactly at the last sector.
  const uint64_t size = 10 * kMiB + 4096;
  const platform::Guid id = Create(path, "vault pass", 0, 16, size);
  const auto data = test::Pattern(3 * kMiB, 4);
  {
    VolumeRef volume;
    ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
    ASSERT_EQ(volume->WriteVolume(size - 3 * kMiB, 3 * kMiB, data.data()), STATUS_SUCCESS);
    uint8_t sector[1024] = {};
    // This starts at the last sector but runs 512 bytes past the end.
    EXPECT_EQ(volume->WriteVolume(size - 512, 1024, sector), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->ReadVolume(size, 512, sector), STATUS_INVALID_PARAMETER);
    // Offset 100 is not sector-aligned, and in the next line a length of 100 is not a whole
    // sector; a zero-length read at the end succeeds.
    EXPECT_EQ(volume->ReadVolume(100, 512, sector), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->ReadVolume(0, 100, sector), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume->ReadVolume(size, 0, sector), STATUS_SUCCESS);
  }
  VolumeRef volume;
  // The reopen uses the vault's own password after a write made through the master password, so
  // both routes reach the same key.
  ASSERT_EQ(Open(volume, path, "vault pass", id), STATUS_SUCCESS);
  std::vector<uint8_t> back(3 * kMiB);
  ASSERT_EQ(volume->ReadVolume(size - 3 * kMiB, 3 * kMiB, back.data()), STATUS_SUCCESS);
  EXPECT_EQ(back, data);
  uint8_t sector[512];
  EXPECT_EQ(NewVolume()->ReadVolume(0, 512, sector), STATUS_INVALID_PARAMETER) << "no image open";
}

TEST_F(VaultVolumeTest, AnOpenImageIsNotOpenedTwice) {
  const std::string path = dir / "busy.cfx";
  const platform::Guid id = Create(path, "vault pass");
  VolumeRef mounted;
  ASSERT_EQ(Open(mounted, path, "vault pass", id), STATUS_SUCCESS);
  VolumeRef second;
  EXPECT_EQ(Open(second, path, "vault pass", id), STATUS_ACCESS_DENIED);
  EXPECT_EQ(NewVolume()->ChangeImagePassword(path, kMaster, "new", id, {}), STATUS_ACCESS_DENIED);
  // A refused re-key must not leave its journal behind.
  EXPECT_FALSE(platform::FileExists(RekeyJournalPath(path)));
}

TEST_F(VaultVolumeTest, ChangePasswordReenciphersEverything) {
  const std::string path = dir / "change.cfx";
  const platform::Guid id = Create(path, "first", 1, 32, 32 * kMiB);
  const auto data = test::Pattern(9 * kMiB, 5);
  {
    VolumeRef volume;
    ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
    // 9 MiB written from offset 1 MiB, so the data spans many map entries and blocks.
    ASSERT_EQ(volume->WriteVolume(kMiB, uint32_t(data.size()), data.data()), STATUS_SUCCESS);
  }
  const auto before = test::ReadFileBytes(path);

  // The database refuses the wrong master before anything is rewritten, so the image stays
  // byte-for-byte the same.
  EXPECT_EQ(NewVolume()->ChangeImagePassword(path, "not the master", "second", id, {}), VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_EQ(test::ReadFileBytes(path), before);

  std::vector<uint32_t> progress;
  ASSERT_EQ(NewVolume()->ChangeImagePassword(path, kMaster, "second", id,
                                             [&](uint32_t percent) { progress.push_back(percent); }),
            STATUS_SUCCESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100u);
  // One report per started MiB of what follows the 512-byte header; for example, 9 MiB + 512 bytes
  // after the header gives (9 MiB + 512 + kMiB - 1) / kMiB = 10.
  EXPECT_EQ(progress.size(), (before.size() - 512 + kMiB - 1) / kMiB);
  EXPECT_FALSE(platform::FileExists(RekeyJournalPath(path)));

  const auto after = test::ReadFileBytes(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 16, after.begin())) << "salt and reserved stay";
  size_t same = 0;
  // Every 512-byte sector after the header, the map included, must change under the new key.
  for (size_t at = 512; at < after.size(); at += 512) same += std::memcmp(&after[at], &before[at], 512) == 0;
  EXPECT_EQ(same, 0u) << "every sector is re-enciphered";

  std::string stored;
  ASSERT_EQ(db.LookupRecord(kMaster, id, &stored), STATUS_SUCCESS);
  EXPECT_EQ(stored, "second");
  VolumeRef volume;
  // The old password must no longer open the image, and the method and key length are kept in the
  // lines below.
  EXPECT_EQ(Open(volume, path, "first", id), VAULT_STATUS_WRONG_PASSWORD);
  ASSERT_EQ(Open(volume, path, "second", id), STATUS_SUCCESS);
  EXPECT_EQ(volume->MethodIndex(), 1u);
  EXPECT_EQ(volume->KeyLength(), 32u);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(volume->ReadVolume(kMiB, uint32_t(back.size()), back.data()), STATUS_SUCCESS);
  EXPECT_EQ(back, data);
  // Closing before the next change avoids STATUS_ACCESS_DENIED from an image that is still open.
  volume = VolumeRef();

  // An empty new password asks for a random one.
  ASSERT_EQ(NewVolume()->ChangeImagePassword(path, kMaster, "", id, {}), STATUS_SUCCESS);
  ASSERT_EQ(db.LookupRecord(kMaster, id, &stored), STATUS_SUCCESS);
  EXPECT_EQ(stored.size(), 63u);
  // The random password is known only to the database, so the open goes through the master.
  ASSERT_EQ(Open(volume, path, kMaster, id), STATUS_SUCCESS);
  ASSERT_EQ(volume->ReadVolume(kMiB, uint32_t(back.size()), back.data()), STATUS_SUCCESS);
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace quillet
