// Password changes cut short at every stage that leaves a different state on disk, each finished
// by the next open (through the master password or the vault password) or the next change.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/file.h"
#include "service/vault/vault_volume.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/test_methods.h"

namespace quillet {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr char kMaster[] = "master secret";
constexpr char kOld[] = "first";
constexpr uint64_t kDataOffset = kMiB;
constexpr size_t kDataLength = 9 * kMiB;  // blocks 0..2: an image of 13 re-keying chunks
constexpr int kChunks = 13;

// Where the machine dies: at the n-th write to the image or to the journal, after `partial`
// bytes of it. Nothing reaches the disk afterwards.
struct Crash {
  const char* name;
  bool inJournal;
  int write;
  size_t partial;
  bool changeTookEffect;  // whether recovery ends under the new password
};

const Crash kCrashes[] = {
    {"JournalNeverWritten", true, 1, 0, false},
    {"HeaderNotRewritten", false, 1, 0, true},
    {"ChunkTornInPlace", false, 4, 512 * 1024, true},
    {"ChunkRecordTornInJournal", true, 4, 600 * 1024, true},
    {"FinishedButNotMarked", true, 2 + kChunks, 0, true},
};

enum class Recovery { OpenWithMaster, OpenWithOldPasswordThenMaster, NextChange };

std::string RecoveryName(Recovery r) {
  switch (r) {
    case Recovery::OpenWithMaster: return "OpenWithMaster";
    case Recovery::OpenWithOldPasswordThenMaster: return "OpenWithOldPasswordThenMaster";
    case Recovery::NextChange: return "NextChange";
  }
  return "";
}

void PrintTo(const Crash& crash, std::ostream* os) { *os << crash.name; }
void PrintTo(Recovery recovery, std::ostream* os) { *os << RecoveryName(recovery); }

class RekeyFixture {
 protected:
  RekeyFixture() {
    EXPECT_EQ(db.CreateDb(kMaster), STATUS_SUCCESS);
    VolumeRef volume = NewVolume();
    EXPECT_EQ(volume->CreateImage(path, kMaster, kOld, 0, 32, 32 * kMiB, &id), STATUS_SUCCESS);
    EXPECT_EQ(volume->WriteVolume(kDataOffset, kDataLength, data.data()), STATUS_SUCCESS);
  }
  ~RekeyFixture() { ImageFile::SetFaultHook({}); }

  VolumeRef NewVolume() { return VolumeRef(VaultVolume::New(db, methods)); }

  Status Open(std::string_view password) {
    VolumeRef volume = NewVolume();
    uint64_t size = 0;
    return volume->OpenImage(path, password, id, &size);
  }

  // Opens through the master password and checks every byte written.
  void ExpectDataIntact() {
    VolumeRef volume = NewVolume();
    uint64_t size = 0;
    ASSERT_EQ(volume->OpenImage(path, kMaster, id, &size), STATUS_SUCCESS);
    std::vector<uint8_t> back(kDataLength);
    ASSERT_EQ(volume->ReadVolume(kDataOffset, kDataLength, back.data()), STATUS_SUCCESS);
    EXPECT_TRUE(back == data) << "data differs after recovery";
  }

  std::string Stored() {
    std::string password;
    EXPECT_EQ(db.LookupRecord(kMaster, id, &password), STATUS_SUCCESS);
    return password;
  }

  void ArmCrash(const Crash& crash, const std::string& image) {
    const std::string target = crash.inJournal ? RekeyJournalPath(image) : image;
    ImageFile::SetFaultHook([this, crash, target](const std::string& p, IoDirection d, uint64_t,
                                                  size_t length) {
      std::lock_guard<std::mutex> guard(mutex);
      if (dead) return IoFault{0, STATUS_IO_DEVICE_ERROR};
      if (d == IoDirection::Write && length != 0 && p == target &&
          ++writes == crash.write) {
        dead = true;
        return IoFault{std::min(crash.partial, length), STATUS_IO_DEVICE_ERROR};
      }
      return IoFault{};
    });
  }

  test::TempDir dir;
  MethodTable methods = test::CryptoppMethods();
  PasswordDb db{dir / "cxpdb.dat"};
  std::string path = dir / "vault.cfx";
  platform::Guid id;
  std::vector<uint8_t> data = test::Pattern(kDataLength, 77);
  std::mutex mutex;
  bool dead = false;
  int writes = 0;
};

class InterruptedChange : public RekeyFixture,
                          public ::testing::TestWithParam<std::tuple<Crash, Recovery, bool>> {};

TEST_P(InterruptedChange, IsFinished) {
  const auto [crash, recovery, randomPassword] = GetParam();
  const std::string target = randomPassword ? "" : "second";
  ArmCrash(crash, path);
  EXPECT_NE(NewVolume()->ChangeImagePassword(path, kMaster, target, id, {}), STATUS_SUCCESS);
  ImageFile::SetFaultHook({});
  ASSERT_EQ(Stored(), kOld) << "the database changes only after the last chunk";

  switch (recovery) {
    case Recovery::OpenWithMaster:
      ASSERT_EQ(Open(kMaster), STATUS_SUCCESS);
      break;
    case Recovery::OpenWithOldPasswordThenMaster:
      // Without the master password the image is finished but the database cannot follow; the
      // journal keeps both passwords working until an open through the master password.
      ASSERT_EQ(Open(kOld), STATUS_SUCCESS);
      ASSERT_EQ(Open(kOld), STATUS_SUCCESS);
      EXPECT_EQ(Stored(), kOld);
      ASSERT_EQ(Open(kMaster), STATUS_SUCCESS);
      break;
    case Recovery::NextChange:
      ASSERT_EQ(NewVolume()->ChangeImagePassword(path, kMaster, "third", id, {}), STATUS_SUCCESS);
      break;
  }
  EXPECT_FALSE(platform::FileExists(RekeyJournalPath(path)));
  const std::string stored = Stored();
  if (recovery == Recovery::NextChange) {
    EXPECT_EQ(stored, "third");
  } else if (!crash.changeTookEffect) {
    EXPECT_EQ(stored, kOld);
  } else if (randomPassword) {
    EXPECT_EQ(stored.size(), 63u);
  } else {
    EXPECT_EQ(stored, "second");
  }
  if (stored != kOld) {
    EXPECT_NE(Open(kOld), STATUS_SUCCESS) << "the old password no longer opens it";
  }
  EXPECT_EQ(Open(stored), STATUS_SUCCESS);
  ExpectDataIntact();
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, InterruptedChange,
    ::testing::Combine(::testing::ValuesIn(kCrashes),
                       ::testing::Values(Recovery::OpenWithMaster, Recovery::OpenWithOldPasswordThenMaster,
                                         Recovery::NextChange),
                       ::testing::Values(false, true)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + RecoveryName(std::get<1>(info.param)) +
             (std::get<2>(info.param) ? "_RandomPassword" : "");
    });

class RekeyJournalTest : public RekeyFixture, public ::testing::Test {};

// The database cannot be written when the image is done: the journal stays, in its finished
// state, and the master password still opens the vault, bringing the database along.
TEST_F(RekeyJournalTest, DatabaseUpdateRefusedAfterTheLastChunk) {
  platform::File holder;
  const Status status = NewVolume()->ChangeImagePassword(path, kMaster, "second", id, [&](uint32_t percent) {
    if (percent == 100) holder.Open(db.path(), platform::Disposition::OpenExisting);
  });
  EXPECT_EQ(status, STATUS_ACCESS_DENIED);
  holder.Close();
  EXPECT_TRUE(platform::FileExists(RekeyJournalPath(path)));
  EXPECT_EQ(Stored(), kOld);
  EXPECT_EQ(Open("second"), STATUS_SUCCESS);
  EXPECT_TRUE(platform::FileExists(RekeyJournalPath(path))) << "no master password, no database step";
  ASSERT_EQ(Open(kMaster), STATUS_SUCCESS);
  EXPECT_EQ(Stored(), "second");
  EXPECT_FALSE(platform::FileExists(RekeyJournalPath(path)));
  ExpectDataIntact();
}

// A journal that is damaged, or belongs to another image, is left out of the open and then
// removed.
TEST_F(RekeyJournalTest, ForeignOrDamagedJournalsAreIgnored) {
  const std::string journal = RekeyJournalPath(path);
  test::WriteFileBytes(journal, test::Pattern(4096, 1));
  ASSERT_EQ(Open(kMaster), STATUS_SUCCESS);
  EXPECT_FALSE(platform::FileExists(journal));

  // A real journal of another image, left beside this one.
  const std::string otherPath = dir / "other.cfx";
  platform::Guid otherId;
  ASSERT_EQ(NewVolume()->CreateImage(otherPath, kMaster, "other", 0, 16, 8 * kMiB, &otherId), STATUS_SUCCESS);
  ArmCrash({"", false, 2, 0, true}, otherPath);
  EXPECT_NE(NewVolume()->ChangeImagePassword(otherPath, kMaster, "changed", otherId, {}), STATUS_SUCCESS);
  ImageFile::SetFaultHook({});
  ASSERT_EQ(platform::CopyFile(RekeyJournalPath(otherPath), journal), 0u);
  ASSERT_EQ(Open(kOld), STATUS_SUCCESS);
  EXPECT_FALSE(platform::FileExists(journal));
  ExpectDataIntact();

  // The other image still recovers from its own journal.
  VolumeRef volume = NewVolume();
  uint64_t size = 0;
  EXPECT_EQ(volume->OpenImage(otherPath, kMaster, otherId, &size), STATUS_SUCCESS);
}

// Attaching an image whose change was cut short records the password that opens it now.
TEST_F(RekeyJournalTest, AttachRecordsTheNewPassword) {
  ArmCrash({"", false, 4, 0, true}, path);
  EXPECT_NE(NewVolume()->ChangeImagePassword(path, kMaster, "second", id, {}), STATUS_SUCCESS);
  ImageFile::SetFaultHook({});
  PasswordDb elsewhere(dir / "elsewhere.dat");
  ASSERT_EQ(elsewhere.CreateDb("their master"), STATUS_SUCCESS);
  platform::Guid attachedId;
  uint64_t size = 0;
  ASSERT_EQ(VolumeRef(VaultVolume::New(elsewhere, methods))
                ->AttachImage(path, "their master", kOld, &attachedId, &size),
            STATUS_SUCCESS);
  std::string stored;
  ASSERT_EQ(elsewhere.LookupRecord("their master", id, &stored), STATUS_SUCCESS);
  EXPECT_EQ(stored, "second");
  EXPECT_FALSE(platform::FileExists(RekeyJournalPath(path)));
}

}  // namespace
}  // namespace quillet
