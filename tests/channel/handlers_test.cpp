// The request handlers through an in-process driver, on real images, the real cipher plug-ins and
// a password database in a program folder of the test's own.
#include "service/channel/handlers.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/dos_device.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "platform/window_message.h"
#include "service/vault/method_table.h"
#include "tests/channel/channel_harness.h"
#include "tests/channel/other_users.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Every created vault gets this size; the range checks below use it as the volume's end.
constexpr uint64_t kVolumeSize = 8 * 1048576;
// The window id placed in request bodies; SetUp opens an endpoint on it to receive the unmount and
// progress messages.
constexpr uint32_t kWindow = 0x00ABC001;
// SetUp creates the password database with this master password before any test runs.
const std::string kMaster = "master-password";
const std::string kVaultPassword = "vault-password";

using Reply = InProcessDriver::Reply;

// Each test gets its own program folder, holding the database, its own image folder, a running
// channel and a message endpoint.
class HandlerTest : public ::testing::Test {
 protected:
  // Loads the cipher methods once for the suite; every vault here uses method 0.
  static void SetUpTestSuite() { ASSERT_TRUE(LoadMethods(Methods(), test::BinDir())) << test::BinDir(); }

  void SetUp() override {
    ::setenv("QUILLET_PROGRAM_DIR", programDir_.path().c_str(), 1);
    harness_ = std::make_unique<test::ChannelHarness>();
    ASSERT_EQ(Call(RequestCreatePasswordDb, PasswordBody(kMaster)).status, STATUS_SUCCESS);
    ASSERT_EQ(window_.Open(kWindow), 0u);
  }
  void TearDown() override {
    // The harness is destroyed while the program folder is still set, so the loop and its work
    // items end before the variable goes.
    harness_.reset();
    ::unsetenv("QUILLET_PROGRAM_DIR");
  }

  Reply Call(uint32_t code, const std::vector<uint8_t>& body, const UserIdentity& requester = {}) {
    return harness_->Call(code, body, requester);
  }

  static std::vector<uint8_t> PasswordBody(const std::string& password) {
    std::vector<uint8_t> body(kPasswordField);
    StorePasswordField(body.data(), password);
    return body;
  }
  // The process id defaults to this process; the method is always 0 with that method's default key
  // length.
  std::vector<uint8_t> CreateBody(char16_t letter, const std::string& path,
                                  const std::string& vaultPassword = kVaultPassword,
                                  uint32_t processId = uint32_t(::getpid())) {
    CreateVaultBody b;
    b.letter = letter;
    b.imagePath = Utf8ToUtf16(path);
    b.volumeSize = kVolumeSize;
    b.methodIndex = 0;
    b.keyLength = Methods()[0].info.DefaultKeyLength;
    b.processId = processId;
    b.masterPassword = kMaster;
    b.vaultPassword = vaultPassword;
    b.window = kWindow;
    std::vector<uint8_t> body(CreateVaultBody::kSize);
    b.Store(body.data());
    return body;
  }
  std::vector<uint8_t> MountBody(char16_t letter, const std::string& path, const std::string& password,
                                 const VaultIdBytes& id) {
    MountVaultBody b;
    b.letter = letter;
    b.imagePath = Utf8ToUtf16(path);
    b.password = password;
    b.vaultId = id;
    b.processId = uint32_t(::getpid());
    b.window = kWindow;
    std::vector<uint8_t> body(MountVaultBody::kSize);
    b.Store(body.data());
    return body;
  }
  std::vector<uint8_t> AttachBody(char16_t letter, const std::string& path, const std::string& vaultPassword) {
    AttachVaultBody b;
    b.letter = letter;
    b.imagePath = Utf8ToUtf16(path);
    b.masterPassword = kMaster;
    b.vaultPassword = vaultPassword;
    b.processId = uint32_t(::getpid());
    b.window = kWindow;
    std::vector<uint8_t> body(AttachVaultBody::kSize);
    b.Store(body.data());
    return body;
  }
  // The letter is stored as a 16-bit little-endian value at the start of an unmount-sized body.
  static std::vector<uint8_t> LetterBody(char16_t letter) {
    std::vector<uint8_t> body(UnmountVaultBody::kSize);
    StoreLe16(body.data(), letter);
    return body;
  }
  // A fixed header, then for writes the data. Reads pass none, so their body is the header alone.
  static std::vector<uint8_t> IoBody(char16_t letter, uint64_t offset, uint32_t length,
                                     const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> body(VolumeIoBody::kSize);
    VolumeIoBody{letter, offset, length}.Store(body.data());
    body.insert(body.end(), data.begin(), data.end());
    return body;
  }
  // The master password, then the 16-byte vault id at its offset.
  static std::vector<uint8_t> ForgetBody(const VaultIdBytes& id) {
    std::vector<uint8_t> body(ForgetVaultBody::kSize);
    StorePasswordField(body.data(), kMaster);
    std::copy(id.begin(), id.end(), body.begin() + ForgetVaultBody::kVaultId);
    return body;
  }

  // Creates a vault on the letter and returns its VaultId.
  VaultIdBytes Create(char16_t letter, const std::string& path, const std::string& vaultPassword = kVaultPassword) {
    const Reply reply = Call(RequestCreateVault, CreateBody(letter, path, vaultPassword));
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.dataLength, 16u);
    VaultIdBytes id{};
    if (reply.data.size() >= 16) std::copy_n(reply.data.begin(), 16, id.begin());
    return id;
  }
  Status Unmount(char16_t letter) { return Call(RequestUnmountVault, LetterBody(letter)).status; }
  std::string Image(const std::string& name) const { return images_ / name; }
  // 0 when stat fails, such as when the file is missing.
  uint64_t FileLength(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  }

  test::MachineRootScope root_;
  test::TempDir programDir_;
  test::TempDir images_;
  platform::WindowMessageEndpoint window_;
  // Declared last, so it is destroyed before the folders and the endpoint; TearDown resets it
  // earlier still.
  std::unique_ptr<test::ChannelHarness> harness_;
};

// Byte i is seed + 7i modulo 256; for example, seed 3 gives 3, 10, 17 and so on. Different seeds
// give data that reads can be told apart by.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 7);
  return data;
}

TEST_F(HandlerTest, CreateThenReadWriteAndUnmount) {
  const std::string image = Image("a.cfx");
  const VaultIdBytes id = Create(u'E', image);
  EXPECT_NE(id, VaultIdBytes{});
  std::string target;
  // Creating on E links "E:" to the per-letter disk device.
  ASSERT_TRUE(platform::QueryDosDevice("E:", &target));
  EXPECT_EQ(target, "\\Device\\Cofferix\\Disk_E");
  EXPECT_EQ(harness_->channel.volumes().MountedCount(), 1u);

  const std::vector<uint8_t> data = Pattern(4096, 3);
  // Letters are taken in either case: written through 'e', read back through 'E'.
  EXPECT_EQ(Call(RequestWriteVolume, IoBody(u'e', 8192, 4096, data)).status, STATUS_SUCCESS);
  const Reply read = Call(RequestReadVolume, IoBody(u'E', 8192, 4096));
  ASSERT_EQ(read.status, STATUS_SUCCESS);
  // The reply is a 4-byte little-endian length followed by the data, so 4096 bytes give 4100.
  EXPECT_EQ(read.dataLength, 4100u) << "the length, then the data";
  ASSERT_EQ(read.data.size(), 4100u);
  EXPECT_EQ(LoadLe32(read.data.data()), 4096u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.data.begin() + 4));

  // Range checks: one byte past the end is refused and writes nothing.
  const uint64_t lengthBefore = FileLength(image);
  const struct {
    uint32_t code;
    char16_t letter;
    uint64_t offset;
    uint32_t length;
  } refused[] = {
      {RequestWriteVolume, u'E', kVolumeSize - 512, 513},
      {RequestReadVolume, u'E', kVolumeSize, 512},
      {RequestReadVolume, u'E', ~uint64_t(0) - 511, 1024},  // the end wraps around 2^64
      {RequestReadVolume, u'F', 0, 512},                     // not mounted
      {RequestWriteVolume, u'1', 0, 512},                    // no drive letter
  };
  for (const auto& r : refused) {
    const auto payload = r.code == RequestWriteVolume ? Pattern(r.length, 9) : std::vector<uint8_t>{};
    EXPECT_EQ(Call(r.code, IoBody(r.letter, r.offset, r.length, payload)).status, STATUS_INVALID_PARAMETER)
        << "offset " << r.offset << " length " << r.length;
  }
  // A length of 4096 with only 100 bytes of data is refused too.
  EXPECT_EQ(Call(RequestWriteVolume, IoBody(u'E', 0, 4096, Pattern(100, 1))).status, STATUS_INVALID_PARAMETER)
      << "a body shorter than its length";
  EXPECT_EQ(FileLength(image), lengthBefore);
  const Reply tail = Call(RequestReadVolume, IoBody(u'E', kVolumeSize - 512, 512));
  ASSERT_EQ(tail.status, STATUS_SUCCESS);
  // The last sector still reads as zeros, so the refused write at the volume's end changed
  // nothing.
  EXPECT_EQ(std::vector<uint8_t>(tail.data.begin() + 4, tail.data.end()), std::vector<uint8_t>(512, 0));

  // Unmounting posts WM_VAULT_UNMOUNTED to the window, with the letter in the case the request
  // used.
  EXPECT_EQ(Unmount(u'e'), STATUS_SUCCESS);
  platform::WindowMessage message;
  ASSERT_TRUE(window_.Receive(&message, 5000));
  EXPECT_EQ(message.message, WM_VAULT_UNMOUNTED);
  EXPECT_EQ(message.wParam, uint32_t(u'e')) << "the letter as the request gave it";
  EXPECT_FALSE(platform::QueryDosDevice("E:"));
  EXPECT_EQ(harness_->channel.volumes().MountedCount(), 0u);
  // Once unmounted, the letter has no vault: reads and a second unmount are refused.
  EXPECT_EQ(Call(RequestReadVolume, IoBody(u'E', 8192, 4096)).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Unmount(u'E'), STATUS_INVALID_PARAMETER);
}

TEST_F(HandlerTest, MountWithTheVaultPasswordOrThroughTheDatabase) {
  const std::string image = Image("b.cfx");
  const VaultIdBytes id = Create(u'E', image);
  ASSERT_EQ(Call(RequestWriteVolume, IoBody(u'E', 0, 512, Pattern(512, 5))).status, STATUS_SUCCESS);
  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);

  // Both passwords open the vault: its own, and the master password through the database entry
  // made by Create.
  for (const std::string& password : {kVaultPassword, kMaster}) {
    SCOPED_TRACE(password);
    const Reply mounted = Call(RequestMountVault, MountBody(u'K', image, password, id));
    ASSERT_EQ(mounted.status, STATUS_SUCCESS);
    // The mount reply holds the volume size as 8 little-endian bytes.
    ASSERT_EQ(mounted.dataLength, 8u);
    EXPECT_EQ(LoadLe64(mounted.data.data()), kVolumeSize);
    const Reply read = Call(RequestReadVolume, IoBody(u'k', 0, 512));
    ASSERT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(read.data.begin() + 4, read.data.end()), Pattern(512, 5));
    EXPECT_EQ(Unmount(u'K'), STATUS_SUCCESS);
  }
  EXPECT_EQ(Call(RequestMountVault, MountBody(u'K', image, "not-the-password", id)).status,
            VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_FALSE(platform::QueryDosDevice("K:")) << "a failed mount leaves no letter behind";

  // A random vault password nobody knows: only the database opens it.
  const std::string random = Image("random.cfx");
  // Only the master password is tried here, since no caller knows this vault's own password.
  const VaultIdBytes randomId = Create(u'R', random, "");
  ASSERT_EQ(Unmount(u'R'), STATUS_SUCCESS);
  EXPECT_EQ(Call(RequestMountVault, MountBody(u'R', random, kMaster, randomId)).status, STATUS_SUCCESS);
  EXPECT_EQ(Unmount(u'R'), STATUS_SUCCESS);
}

TEST_F(HandlerTest, AttachTakesAVaultIntoTheDatabaseAfterForget) {
  const std::string image = Image("c.cfx");
  const VaultIdBytes id = Create(u'E', image);
  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  // Forget removes the vault's database entry; the second forget is refused because the entry is
  // gone.
  EXPECT_EQ(Call(RequestForgetVault, ForgetBody(id)).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(RequestForgetVault, ForgetBody(id)).status, STATUS_INVALID_PARAMETER);
  EXPECT_NE(Call(RequestMountVault, MountBody(u'E', image, kMaster, id)).status, STATUS_SUCCESS)
      << "forgotten: the master password no longer opens it";

  // Attaching with the vault's own password both mounts the vault and puts it back in the
  // database. The 24-byte reply is the 16-byte id followed by the 8-byte size.
  const Reply attached = Call(RequestAttachVault, AttachBody(u'E', image, kVaultPassword));
  ASSERT_EQ(attached.status, STATUS_SUCCESS);
  ASSERT_EQ(attached.dataLength, 24u);
  EXPECT_TRUE(std::equal(id.begin(), id.end(), attached.data.begin()));
  EXPECT_EQ(LoadLe64(attached.data.data() + 16), kVolumeSize);
  EXPECT_EQ(Call(RequestReadVolume, IoBody(u'E', 0, 512)).status, STATUS_SUCCESS);
  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  // Attaching again is refused while the entry exists.
  EXPECT_EQ(Call(RequestAttachVault, AttachBody(u'E', image, kVaultPassword)).status, STATUS_INVALID_PARAMETER)
      << "already in the database";
  // The master password opens the vault again, showing that attach made a new entry.
  EXPECT_EQ(Call(RequestMountVault, MountBody(u'E', image, kMaster, id)).status, STATUS_SUCCESS);
  EXPECT_EQ(Unmount(u'E'), STATUS_SUCCESS);
}

TEST_F(HandlerTest, DriveLetterChecks) {
  // A letter the system already uses, whether or not a vault holds it.
  ASSERT_EQ(platform::DefineDosDevice("G:", "\\Device\\Elsewhere"), 0u);
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'g', Image("g.cfx"))).status, VAULT_STATUS_LETTER_IN_USE);
  // The letter is checked before the image is created.
  EXPECT_FALSE(platform::FileExists(Image("g.cfx"))) << "nothing is opened";

  Create(u'E', Image("e.cfx"));
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'e', Image("e2.cfx"))).status, VAULT_STATUS_LETTER_IN_USE);
  // Removing only the link leaves the vault mounted in E's slot. The next create is then refused
  // as a bad parameter rather than as a letter in use.
  ASSERT_EQ(platform::RemoveDosDevice("E:"), 0u);
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'e', Image("e2.cfx"))).status, STATUS_INVALID_PARAMETER)
      << "the slot of E is taken, whatever the case of the letter";
  EXPECT_FALSE(platform::FileExists(Image("e2.cfx")));

  // Neither a digit for a letter nor a relative image path is accepted, and the one mounted vault
  // stays the only one.
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'1', Image("1.cfx"))).status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'H', "relative.cfx")).status, STATUS_OBJECT_PATH_INVALID);
  EXPECT_EQ(harness_->channel.volumes().MountedCount(), 1u);
  EXPECT_EQ(Unmount(u'E'), STATUS_SUCCESS);
}

// Making the links' folder a plain file makes linking the letter fail after the mount. The create
// must then unmount again and return no data.
TEST_F(HandlerTest, AMountWhoseLetterCannotBeLinkedIsTakenDownAgain) {
  // Nothing can be linked where the links' folder is a plain file.
  test::WriteFileText(platform::DosDevicesFolder(), "");
  const Reply reply = Call(RequestCreateVault, CreateBody(u'E', Image("unlinked.cfx")));
  EXPECT_NE(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.dataLength, 0u);
  EXPECT_EQ(harness_->channel.volumes().MountedCount(), 0u) << "no vault stays mounted without its letter";
  EXPECT_EQ(Call(RequestReadVolume, IoBody(u'E', 0, 512)).status, STATUS_INVALID_PARAMETER);
}

TEST_F(HandlerTest, StopIsRefusedWhileAVaultIsMounted) {
  Create(u'E', Image("s.cfx"));
  // While a vault is mounted the stop is refused, and the driver is not told to shut down.
  EXPECT_FALSE(harness_->channel.RequestStop());
  EXPECT_EQ(harness_->driver->shutdownCalls(), 0);
  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  EXPECT_TRUE(harness_->channel.RequestStop());
  // Once nothing is mounted the stop goes through and the loop signals done.
  EXPECT_TRUE(harness_->done.Wait(20000));
}

// A tmpfs mounted on the drive's folder, with a file held open in it, must not keep the unmount
// from succeeding or leave the mount or the letter behind.
TEST_F(HandlerTest, UnmountDetachesAVolumeStillHeldOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system on the drive root needs root";
  Create(u'E', Image("busy.cfx"));
  const std::string drive = platform::MachinePath("drives/E");
  ASSERT_EQ(platform::CreateDirectories(drive), 0u);
  if (::mount("quillet-test", drive.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "this machine does not let the test mount tmpfs";
  const int held = ::open((drive + "/open-file").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  EXPECT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  EXPECT_FALSE(platform::IsMountPoint(drive));
  EXPECT_FALSE(platform::QueryDosDevice("E:"));
  ::close(held);
}

TEST_F(HandlerTest, ListMethodsCopiesEveryRowInTableOrder) {
  // The body is 4 zero bytes.
  const Reply reply = Call(RequestListMethods, std::vector<uint8_t>(4));
  ASSERT_EQ(reply.status, STATUS_SUCCESS);
  const size_t count = Methods().MethodCount();
  ASSERT_GE(count, 1u);
  // Every method takes 148 bytes in the reply, in table order.
  ASSERT_EQ(reply.dataLength, 148 * count);
  for (size_t i = 0; i < count; ++i) {
    const MethodInfo row = LoadMethodInfo(reply.data.data() + 148 * i);
    const MethodInfo& want = Methods()[i].info;
    EXPECT_EQ(std::u16string(row.Name), std::u16string(want.Name));
    EXPECT_EQ(row.DefaultKeyLength, want.DefaultKeyLength);
    EXPECT_EQ(row.MinKeyLength, want.MinKeyLength);
    EXPECT_EQ(row.MaxKeyLength, want.MaxKeyLength);
    EXPECT_EQ(row.KeyLengthStep, want.KeyLengthStep);
    EXPECT_EQ(row.IvLength, want.IvLength);
  }
}

TEST_F(HandlerTest, MasterPasswordRequests) {
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody(kMaster)).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody("other")).status, VAULT_STATUS_WRONG_PASSWORD);

  // One body holds the old and the new password at their offsets.
  std::vector<uint8_t> change(ChangeMasterBody::kSize);
  StorePasswordField(change.data() + ChangeMasterBody::kOldPassword, "other");
  StorePasswordField(change.data() + ChangeMasterBody::kNewPassword, "new-master");
  // A wrong old password changes nothing: the first master password still verifies.
  EXPECT_EQ(Call(RequestChangeMasterPassword, change).status, VAULT_STATUS_WRONG_PASSWORD);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody(kMaster)).status, STATUS_SUCCESS);

  // Only the old field is rewritten; the new one is kept from before.
  StorePasswordField(change.data() + ChangeMasterBody::kOldPassword, kMaster);
  EXPECT_EQ(Call(RequestChangeMasterPassword, change).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody("new-master")).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody(kMaster)).status, VAULT_STATUS_WRONG_PASSWORD);

  // A database is never replaced by a create; changing the master password is the way.
  EXPECT_EQ(Call(RequestCreatePasswordDb, PasswordBody("third")).status, STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody("new-master")).status, STATUS_SUCCESS);
}

TEST_F(HandlerTest, ChangeVaultPasswordReportsProgressAndIsRefusedWhileMounted) {
  const std::string image = Image("rekey.cfx");
  const VaultIdBytes id = Create(u'E', image);
  ASSERT_EQ(Call(RequestWriteVolume, IoBody(u'E', 4096, 4096, Pattern(4096, 11))).status, STATUS_SUCCESS);

  ChangeVaultPasswordBody change;
  change.masterPassword = kMaster;
  change.newPassword = "renewed-password";
  change.imagePath = Utf8ToUtf16(image);
  change.vaultId = id;
  change.window = kWindow;
  std::vector<uint8_t> body(ChangeVaultPasswordBody::kSize);
  change.Store(body.data());
  // The image cannot be rekeyed while it is mounted.
  EXPECT_EQ(Call(RequestChangeVaultPassword, body).status, STATUS_ACCESS_DENIED) << "the mounted image is in use";

  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  platform::WindowMessage message;
  // The unmount message is taken off first, so the loop below sees only progress messages.
  ASSERT_TRUE(window_.Receive(&message, 5000));
  ASSERT_EQ(message.message, WM_VAULT_UNMOUNTED);

  ASSERT_EQ(Call(RequestChangeVaultPassword, body).status, STATUS_SUCCESS);
  int progress = 0;
  uint32_t last = 0;
  // A zero timeout reads only messages already queued when the reply came. Values must never fall
  // and must stay at or below 100.
  while (window_.Receive(&message, 0)) {
    ASSERT_EQ(message.message, WM_VAULT_REKEY_PROGRESS);
    EXPECT_LE(message.wParam, 100u);
    EXPECT_GE(message.wParam, last);
    last = message.wParam;
    ++progress;
  }
  EXPECT_GE(progress, 1);

  // The old password fails and the new one opens the vault on another letter, with the data
  // written before the change intact.
  EXPECT_NE(Call(RequestMountVault, MountBody(u'E', image, kVaultPassword, id)).status, STATUS_SUCCESS)
      << "the old password no longer opens it";
  const Reply mounted = Call(RequestMountVault, MountBody(u'F', image, "renewed-password", id));
  ASSERT_EQ(mounted.status, STATUS_SUCCESS);
  const Reply read = Call(RequestReadVolume, IoBody(u'F', 4096, 4096));
  ASSERT_EQ(read.status, STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(read.data.begin() + 4, read.data.end()), Pattern(4096, 11));
  EXPECT_EQ(Unmount(u'F'), STATUS_SUCCESS);
}

TEST_F(HandlerTest, ImageOperationsRunAsTheRequester) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting for a requester of another user needs root";
  // nobody is a requester without root's rights, used to show that the service acts with the
  // requester's identity.
  const UserIdentity nobody{test::kNobody, test::kNogroup, {}};
  // The requester may enter both folders but write only the second.
  const std::string closed = images_ / "closed", open = images_ / "open";
  // Both folders can be entered by the requester, but only the second can be written.
  ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // chmod again, since mkdir's mode is reduced by the umask.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ::chmod(images_.path().c_str(), 0755);

  // Refused with the requester's rights, and no file is left.
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'E', closed + "/x.cfx"), nobody).status, STATUS_ACCESS_DENIED);
  EXPECT_FALSE(platform::FileExists(closed + "/x.cfx"));

  const Reply created = Call(RequestCreateVault, CreateBody(u'E', open + "/y.cfx"), nobody);
  // The image is the requester's, but the password database is the service's own: it is reached
  // with the service's identity, or no user but root could create, attach or mount through it.
  ASSERT_EQ(created.status, STATUS_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat((open + "/y.cfx").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, test::kNobody) << "the image belongs to the requester";
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "and no one else may read it";
  struct stat db {};
  ASSERT_EQ(::stat((programDir_ / "cxpdb.dat").c_str(), &db), 0);
  EXPECT_EQ(db.st_uid, 0u) << "the database stays the service's";
  EXPECT_EQ(db.st_mode & 0777, 0600u);

  // The vault is the requester's: another user may not lock it, its owner and root may.
  const UserIdentity other{4243, 4243, {}};
  // A third user may not unmount the requester's vault; the requester may.
  EXPECT_EQ(Call(RequestUnmountVault, LetterBody(u'E'), other).status, STATUS_ACCESS_DENIED);
  EXPECT_EQ(Call(RequestUnmountVault, LetterBody(u'E'), nobody).status, STATUS_SUCCESS);
}

TEST_F(HandlerTest, ExistingFilesAreNeverReplacedOrFollowed) {
  const std::string image = images_ / "kept.cfx";
  ASSERT_EQ(platform::WriteWholeFile(image, std::vector<uint8_t>{'o', 'l', 'd'}), 0u);
  // A file already at the image's name is refused as a collision and keeps its bytes.
  EXPECT_EQ(Call(RequestCreateVault, CreateBody(u'E', image)).status, STATUS_OBJECT_NAME_COLLISION);
  std::vector<uint8_t> kept;
  ASSERT_EQ(platform::ReadWholeFile(image, &kept), 0u);
  EXPECT_EQ(kept, (std::vector<uint8_t>{'o', 'l', 'd'})) << "the file that was there is untouched";

  // A link at the image's name is not followed to make the image.
  const std::string victim = images_ / "victim";
  ASSERT_EQ(platform::WriteWholeFile(victim, std::vector<uint8_t>{'v'}), 0u);
  ASSERT_EQ(::symlink(victim.c_str(), (images_ / "link.cfx").c_str()), 0);
  // With a link at the image's name, the create fails and the link's target is left unchanged.
  EXPECT_NE(Call(RequestCreateVault, CreateBody(u'E', images_ / "link.cfx")).status, STATUS_SUCCESS);
  ASSERT_EQ(platform::ReadWholeFile(victim, &kept), 0u);
  EXPECT_EQ(kept, std::vector<uint8_t>{'v'});

  // A second database is refused; the first keeps its master password and its backup.
  std::vector<uint8_t> before;
  ASSERT_EQ(platform::ReadWholeFile(programDir_ / "cxpdb.dat", &before), 0u);
  // A second create leaves the database's bytes unchanged, and the old master password still
  // verifies.
  EXPECT_EQ(Call(RequestCreatePasswordDb, PasswordBody("another")).status, STATUS_OBJECT_NAME_COLLISION);
  std::vector<uint8_t> after;
  ASSERT_EQ(platform::ReadWholeFile(programDir_ / "cxpdb.dat", &after), 0u);
  EXPECT_EQ(before, after);
  EXPECT_EQ(Call(RequestVerifyMasterPassword, PasswordBody(kMaster)).status, STATUS_SUCCESS);
}

TEST_F(HandlerTest, PasswordChangeJournalIgnoresAPlantedLink) {
  const std::string image = images_ / "v.cfx";
  const VaultIdBytes id = Create(u'E', image);
  ASSERT_EQ(Unmount(u'E'), STATUS_SUCCESS);
  // Someone plants "<image>.rekey" pointing at a file of value: the change must neither truncate
  // nor write it, and the change itself still works.
  const std::string target = images_ / "precious";
  const std::vector<uint8_t> precious(5000, 0x5A);
  ASSERT_EQ(platform::WriteWholeFile(target, precious), 0u);
  // The link takes the journal's name beside the image before the change runs.
  ASSERT_EQ(::symlink(target.c_str(), (image + ".rekey").c_str()), 0);
  ChangeVaultPasswordBody change;
  change.masterPassword = kMaster;
  change.newPassword = "renewed-password";
  change.imagePath = Utf8ToUtf16(image);
  change.vaultId = id;
  std::vector<uint8_t> body(ChangeVaultPasswordBody::kSize);
  change.Store(body.data());
  EXPECT_EQ(Call(RequestChangeVaultPassword, body).status, STATUS_SUCCESS);
  std::vector<uint8_t> kept;
  ASSERT_EQ(platform::ReadWholeFile(target, &kept), 0u);
  EXPECT_EQ(kept, precious);
  struct stat st {};
  // lstat looks at the name itself, so a link left behind would count even if its target were
  // gone.
  EXPECT_NE(::lstat((image + ".rekey").c_str(), &st), 0) << "the finished change leaves no journal";
  // The master password still opens the vault after the change.
  EXPECT_EQ(Call(RequestMountVault, MountBody(u'F', image, kMaster, id)).status, STATUS_SUCCESS);
  EXPECT_EQ(Unmount(u'F'), STATUS_SUCCESS);
}

TEST_F(HandlerTest, WrongPasswordsAreSlowedDownPerUser) {
  const UserIdentity guesser{4244, 4244, {}}, bystander{4245, 4245, {}};
  // Returns how long the request took and writes its status through the pointer.
  const auto timed = [&](const std::string& password, const UserIdentity& who, Status* status) {
    const auto start = std::chrono::steady_clock::now();
    *status = Call(RequestVerifyMasterPassword, PasswordBody(password), who).status;
    return std::chrono::steady_clock::now() - start;
  };
  Status status = 0;
  std::chrono::steady_clock::duration firstFive{};
  for (int i = 0; i < 5; ++i) {
    firstFive += timed("wrong", guesser, &status);
    EXPECT_EQ(status, VAULT_STATUS_WRONG_PASSWORD);
  }
  const auto sixth = timed("wrong", guesser, &status);
  EXPECT_EQ(status, VAULT_STATUS_WRONG_PASSWORD);
  // Five wrong passwords in a row cost no wait; the sixth costs at least one second.
  EXPECT_GE(sixth, std::chrono::seconds(1)) << "the sixth wrong password in a row waits a second";
  EXPECT_LT(firstFive, std::chrono::seconds(1)) << "the first five do not";
  // Another user is not held up by the guesser's count.
  EXPECT_LT(timed("wrong", bystander, &status), std::chrono::seconds(1));
  // Many guesses at once are answered one after another, each paying its wait: two more take
  // two and four seconds, so the second answer comes no sooner than six seconds from now.
  const auto start = std::chrono::steady_clock::now();
  // PushRequest returns at once, so both guesses are queued before either is answered.
  const uint32_t a = harness_->driver->PushRequest(RequestVerifyMasterPassword, PasswordBody("x1"), guesser);
  const uint32_t b = harness_->driver->PushRequest(RequestVerifyMasterPassword, PasswordBody("x2"), guesser);
  Reply ra, rb;
  ASSERT_TRUE(harness_->driver->WaitReply(a, &ra));
  ASSERT_TRUE(harness_->driver->WaitReply(b, &rb));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  // The right password answers at once and resets the count.
  EXPECT_LT(timed(kMaster, guesser, &status), std::chrono::seconds(1));
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_LT(timed("wrong", guesser, &status), std::chrono::seconds(1));
}

}  // namespace
}  // namespace quillet
