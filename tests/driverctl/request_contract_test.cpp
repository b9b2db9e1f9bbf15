// The desktop client, the driver and the service agree on every relayed request: an input built
// by the client goes through the driver's relay into a body, and the service reads back each
// field the client was given. Runs without the driver or the service.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "desktop/driverctl/vault_ctl.h"
#include "driver/control_requests.h"
#include "service/channel/dispatch_table.h"
#include "service/channel/request_records.h"

namespace quillet {
namespace {

// The text form of kVaultId: each of the first three groups lists its bytes in reverse (bytes 0 to
// 3 read as 03020100), and the last two groups keep byte order. The mount, forget and
// change-vault-password cases pass only if the client turns this text into exactly kVaultId.
const std::u16string kVaultIdText = u"{03020100-0504-0706-0809-0A0B0C0D0E0F}";
const VaultIdBytes kVaultId = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr char16_t kLetter = u'K';
// This value is never handed to the client's builders. It goes only to BuildRequestBody, so a
// processId equal to it shows that the driver wrote the caller into the body.
constexpr uint32_t kCallerPid = 0xCAFE0042;
constexpr uint32_t kWindow = 0x12345678;
constexpr uint32_t kKeyLength = 24;
constexpr uint32_t kMethod = 2;
// The client takes the size in MiB and the service reads it in bytes, so create expects kSizeMiB
// << 20.
constexpr uint64_t kSizeMiB = 3;

// What the client is given: an image path and two passwords, in their UTF-16 and 8-bit forms.
struct Given {
  // The path is left empty in the longest-fields test, where each case grows its own path and
  // passes it to CheckRoundTrip beside the Given.
  std::u16string path{};
  std::u16string first;
  std::u16string second;
  std::string first8;
  std::string second8;
};

// Every field a request can carry, as the service reads it; a request leaves the others empty.
struct Fields {
  char16_t letter = 0;
  std::u16string path{};
  uint64_t volumeSize = 0;
  uint32_t methodIndex = 0;
  uint32_t keyLength = 0;
  uint32_t processId = 0;
  uint32_t window = 0;
  std::string first{};  // the master password, or the old one
  std::string second{};  // the vault's password, or the new one
  VaultIdBytes vaultId{};
};

using Body = std::span<const uint8_t>;

// There is one row for each relayed control code. build makes the client's input, read decodes the
// relayed body with the service's loaders, and expect states what read must yield. hasLetter says
// whether the driver should find a drive letter in the input, and hasPath whether the
// longest-fields test grows an image path for the case.
struct Case {
  const char* name;
  uint32_t code;
  std::function<ControlInput(const std::u16string& path, const Given&)> build;
  std::function<Fields(Body)> read;                           // the service's reading
  std::function<Fields(const std::u16string& path, const Given&)> expect;
  bool hasLetter;
  bool hasPath;
};

const Case kCases[] = {
    {"create", IOCTL_VAULT_CREATE,
     [](const auto& path, const Given& g) {
       // The client takes the vault password before the master one, yet the expectation puts the
       // master in first. Crossing them checks that each password reaches its own body field and
       // is not swapped.
       return VaultCtlCreateInput(kLetter, path, g.second, g.first, kKeyLength, kSizeMiB, kMethod, kWindow);
     },
     [](Body body) {
       // Load decodes the whole body into named members. The unmount, forget and password-db cases
       // read fixed offsets directly with LoadLe16, LoadPasswordField and LoadVaultId.
       const CreateVaultBody b = CreateVaultBody::Load(body);
       return Fields{.letter = b.letter, .path = b.imagePath, .volumeSize = b.volumeSize,
                     .methodIndex = b.methodIndex, .keyLength = b.keyLength, .processId = b.processId,
                     .window = b.window, .first = b.masterPassword, .second = b.vaultPassword};
     },
     [](const auto& path, const Given& g) {
       // volumeSize is in bytes: 3 << 20 = 3145728. processId is expected although build never
       // received it, because the driver adds it.
       return Fields{.letter = kLetter, .path = path, .volumeSize = kSizeMiB << 20, .methodIndex = kMethod,
                     .keyLength = kKeyLength, .processId = kCallerPid, .window = kWindow,
                     .first = g.first8, .second = g.second8};
     },
     true, true},
    {"attach", IOCTL_VAULT_ATTACH,
     [](const auto& path, const Given& g) { return VaultCtlAttachInput(kLetter, path, g.second, g.first, kWindow); },
     [](Body body) {
       const AttachVaultBody b = AttachVaultBody::Load(body);
       return Fields{.letter = b.letter, .path = b.imagePath, .processId = b.processId, .window = b.window,
                     .first = b.masterPassword, .second = b.vaultPassword};
     },
     [](const auto& path, const Given& g) {
       return Fields{.letter = kLetter, .path = path, .processId = kCallerPid, .window = kWindow,
                     .first = g.first8, .second = g.second8};
     },
     true, true},
    {"mount", IOCTL_VAULT_MOUNT,
     [](const auto& path, const Given& g) { return VaultCtlMountInput(kLetter, path, g.first, kVaultIdText, kWindow); },
     [](Body body) {
       const MountVaultBody b = MountVaultBody::Load(body);
       return Fields{.letter = b.letter, .path = b.imagePath, .processId = b.processId, .window = b.window,
                     .first = b.password, .vaultId = b.vaultId};
     },
     [](const auto& path, const Given& g) {
       return Fields{.letter = kLetter, .path = path, .processId = kCallerPid, .window = kWindow,
                     .first = g.first8, .vaultId = kVaultId};
     },
     true, true},
    {"unmount", IOCTL_VAULT_UNMOUNT, [](const auto&, const Given&) { return VaultCtlUnmountInput(kLetter); },
     [](Body body) { return Fields{.letter = char16_t(LoadLe16(body.data() + UnmountVaultBody::kLetter))}; },
     [](const auto&, const Given&) { return Fields{.letter = kLetter}; }, true, false},
    {"forget", IOCTL_VAULT_FORGET,
     [](const auto&, const Given& g) { return VaultCtlForgetInput(kVaultIdText, g.first); },
     [](Body body) {
       // Forget carries neither letter nor path, so its hasLetter is false and the driver's
       // DriveLetterOf must give 0 for it.
       return Fields{.first = LoadPasswordField(body.data() + ForgetVaultBody::kMasterPassword),
                     .vaultId = LoadVaultId(body.data() + ForgetVaultBody::kVaultId)};
     },
     [](const auto&, const Given& g) { return Fields{.first = g.first8, .vaultId = kVaultId}; }, false, false},
    {"create password db", IOCTL_VAULT_CREATE_PASSWORD_DB,
     [](const auto&, const Given& g) { return VaultCtlMasterPasswordInput(g.first); },
     [](Body body) { return Fields{.first = LoadPasswordField(body.data())}; },
     [](const auto&, const Given& g) { return Fields{.first = g.first8}; }, false, false},
    {"verify master password", IOCTL_VAULT_VERIFY_MASTER_PASSWORD,
     [](const auto&, const Given& g) { return VaultCtlMasterPasswordInput(g.first); },
     [](Body body) { return Fields{.first = LoadPasswordField(body.data())}; },
     [](const auto&, const Given& g) { return Fields{.first = g.first8}; }, false, false},
    {"change master password", IOCTL_VAULT_CHANGE_MASTER_PASSWORD,
     [](const auto&, const Given& g) { return VaultCtlChangeMasterInput(g.first, g.second); },
     [](Body body) {
       // The old password is read as first and the new one as second, in the order
       // VaultCtlChangeMasterInput takes them.
       return Fields{.first = LoadPasswordField(body.data() + ChangeMasterBody::kOldPassword),
                     .second = LoadPasswordField(body.data() + ChangeMasterBody::kNewPassword)};
     },
     [](const auto&, const Given& g) { return Fields{.first = g.first8, .second = g.second8}; }, false, false},
    {"change vault password", IOCTL_VAULT_CHANGE_VAULT_PASSWORD,
     [](const auto& path, const Given& g) {
       // This case has an image path but no drive letter, so hasLetter is false and hasPath true.
       return VaultCtlChangeVaultPasswordInput(g.first, g.second, path, kVaultIdText, kWindow);
     },
     [](Body body) {
       const ChangeVaultPasswordBody b = ChangeVaultPasswordBody::Load(body);
       return Fields{.path = b.imagePath, .window = b.window, .first = b.masterPassword,
                     .second = b.newPassword, .vaultId = b.vaultId};
     },
     [](const auto& path, const Given& g) {
       return Fields{.path = path, .window = kWindow, .first = g.first8, .second = g.second8, .vaultId = kVaultId};
     },
     false, true},
};

// Builds the input with the client, relays it as the driver does, and compares what the service
// reads with what the client was given.
void CheckRoundTrip(const Case& c, const std::u16string& path, const Given& given) {
  // One test walks every case, so the case name is attached to any failure below.
  SCOPED_TRACE(c.name);
  const ControlInput input = c.build(path, given);
  // ASSERT returns from CheckRoundTrip only, so after a failure here the calling loop still goes
  // on to the next case.
  ASSERT_TRUE(input) << "the client refused the input";
  // A code the driver does not relay gives null. The entry found holds the driver's expected input
  // size and the service request the body is built for.
  const RelayedControl* control = FindRelayedControl(c.code);
  ASSERT_NE(control, nullptr);
  // The client's input must be exactly as long as the driver expects. A field widened on one side
  // alone changes this count.
  EXPECT_EQ(input->size(), control->inputSize);

  // This is the driver's relay step, given the caller's process id as the driver would supply it.
  const std::vector<uint8_t> body = BuildRequestBody(*control, *input, kCallerPid);
  // This is the dispatch entry the service routes this request through. A null handler means the
  // service has no handler for the request.
  const DispatchEntry& entry = StandardDispatchTable()[control->request];
  ASSERT_NE(entry.handler, nullptr);
  // The readers below take fields at fixed offsets, so a body shorter than the service's minimum
  // is stopped here first.
  ASSERT_GE(body.size(), entry.minimumBody);

  const Fields got = c.read(body);
  const Fields want = c.expect(path, given);
  // All ten fields are compared for every case. A field a request does not carry must stay at its
  // default on both sides.
  EXPECT_EQ(got.letter, want.letter);
  EXPECT_EQ(got.path, want.path);
  EXPECT_EQ(got.volumeSize, want.volumeSize);
  EXPECT_EQ(got.methodIndex, want.methodIndex);
  EXPECT_EQ(got.keyLength, want.keyLength);
  EXPECT_EQ(got.processId, want.processId);
  EXPECT_EQ(got.window, want.window);
  EXPECT_EQ(got.first, want.first);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.vaultId, want.vaultId);

  // The driver's own readings of the input.
  EXPECT_EQ(DriveLetterOf(*input), c.hasLetter ? kLetter : 0);
  // Only create carries a size. VolumeSizeOf is given an empty third argument, and must still give
  // bytes from the MiB the client was given.
  if (control->request == RequestCreateVault) {
    EXPECT_EQ(VolumeSizeOf(*control, *input, {}), kSizeMiB << 20);
  }
}

TEST(RequestContract, EveryRelayedRequestReadsBackFieldByField) {
  // The path holds U+00FC and a space, and the master password holds U+00E9 and U+00FF. This
  // exercises non-ASCII path units and the UTF-16 to 8-bit password conversion.
  const Given given{u"/home/j\u00FCrgen/Vaults/private vault.cfx", u"master-\u00E9\u00FF", u"vault pw",
                    "master-\xE9\xFF", "vault pw"};
  for (const Case& c : kCases) CheckRoundTrip(c, given.path, given);
}

// The longest path and passwords the client accepts arrive whole: the fields are as wide for the
// service as they are for the client.
TEST(RequestContract, LongestAcceptedFieldsArriveWhole) {
  const Given given{{}, std::u16string(63, u'\u00E4'), std::u16string(62, u'z') + u"!",
                    std::string(63, '\xE4'), std::string(62, 'z') + "!"};
  for (const Case& c : kCases) {
    std::u16string path;
    // The path grows one 'p' at a time until the client refuses the next one, so it ends as the
    // longest path the client accepts. Requiring over 200 units catches a limit that is far too
    // small.
    if (c.hasPath) {
      while (c.build(path + u'p', given)) path += u'p';
      ASSERT_GT(path.size(), 200u) << c.name;
    }
    // Cases without a path get the empty string, which their build and expect ignore.
    CheckRoundTrip(c, path, given);
    // Every case except unmount expects a first password, and those check that one unit more is
    // refused.
    if (!c.expect(path, given).first.empty()) {
      // Only the UTF-16 forms are used by build, so the 8-bit forms are left empty here.
      EXPECT_FALSE(c.build(path, Given{{}, given.first + u'x', given.second, {}, {}})) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillet
