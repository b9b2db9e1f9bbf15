/*
 * Tests the client's vault control calls against a fake control device that records each call and
 * answers through a responder each test installs with Serve. SetUp prepares the machine's run
 * directory and clears the process-wide MountedLetters map before each test. Results are checked
 * three ways: by the status each call returns, by the bytes the recorded inputs hold at fixed
 * offsets, and by how MountedLetters changes. A test that never calls Serve has no device, which
 * the first test relies on.
 */
#include "desktop/driverctl/vault_ctl.h"

#include <gtest/gtest.h>

#include <string>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "common/status.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tests/driverctl/fake_control_device.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

const std::u16string kId = u"{03020100-0504-0706-0809-0A0B0C0D0E0F}";

class VaultCtlTest : public ::testing::Test {
 protected:
  // MountedLetters is global and is changed by create, unmount and unmount-all, so clearing it
  // keeps tests independent.
  void SetUp() override {
    platform::CreateDirectories(platform::MachinePath("run"));
    MountedLetters().clear();
  }
  // The fake device is placed at kControlDevicePath under the machine root. The calls reach it
  // there.
  void Serve(test::FakeControlDevice::Responder responder) {
    device_ = std::make_unique<test::FakeControlDevice>(platform::MachinePath(kControlDevicePath),
                                                        std::move(responder));
  }
  test::MachineRootScope root_;
  std::unique_ptr<test::FakeControlDevice> device_;
};

// This reads a password field up to its first NUL, so the field must contain one within the
// vector.
std::string Field8(const std::vector<uint8_t>& in, size_t offset) {
  return reinterpret_cast<const char*>(&in[offset]);
}

TEST_F(VaultCtlTest, DriverAbsentEveryCallFailsWithFileNotFound) {
  std::u16string id = u"unchanged";
  std::vector<MethodInfo> methods;
  // With no device at the path, every call returns 2, file not found. The id is left untouched
  // when create fails.
  EXPECT_EQ(VaultCtlCreate(u'E', u"/v.cfx", u"vaultpw", u"master", 32, 100, 0, &id, 1), 2u);
  EXPECT_EQ(id, u"unchanged");
  EXPECT_EQ(VaultCtlMount(u'E', u"/v.cfx", u"master", kId, 1), 2u);
  EXPECT_EQ(VaultCtlUnmount(u'E'), 2u);
  EXPECT_EQ(VaultCtlGetMethods(&methods), 2u);
  EXPECT_EQ(VaultCtlVerifyMasterPassword(u"master"), 2u);
  EXPECT_TRUE(methods.empty());
  EXPECT_EQ(VaultCtlIsMounted(u'E'), 0);
}

TEST_F(VaultCtlTest, CreateRecordAndMountedLetters) {
  Serve([](const test::ControlCall& call) {
    // A call with no output room is the unmount at the end. Create asks for 16 bytes and gets
    // bytes 0 to 15, which the client turns into kId.
    if (call.outputCapacity == 0) return test::ControlAnswer{};
    return test::ControlAnswer{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
  });
  std::u16string id;
  ASSERT_EQ(VaultCtlCreate(u'E', u"/home/u/v\u00E9.cfx", u"vaultpw", u"master", 24, 100, 2, &id, 0x1234), 0u);
  EXPECT_EQ(id, kId);
  EXPECT_EQ(VaultCtlIsMounted(u'E'), 1);

  const auto calls = device_->calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& in = calls[0].input;
  EXPECT_EQ(calls[0].code, IOCTL_VAULT_CREATE);
  // The 680-byte create input is laid out as follows. The letter is at 0 and the UTF-16 path
  // starts at 2. The size in bytes is at 528 (100 MiB = 104857600) and the method index at 536.
  // The key length is at 540, the master password at 544, the vault password at 608 and the window
  // at 672.
  ASSERT_EQ(in.size(), 680u);
  EXPECT_EQ(calls[0].outputCapacity, 16u);
  EXPECT_EQ(LoadLe16(&in[0]), u'E');
  EXPECT_EQ(LoadLe16(&in[2]), u'/');
  // The tenth path unit sits at 2 + 2 * 9 = 20 and is U+00E9, stored as its 16-bit value.
  EXPECT_EQ(LoadLe16(&in[2 + 2 * 9]), 0xE9);
  EXPECT_EQ(LoadLe64(&in[528]), 104857600u);
  // Create takes 24, 100 and 2 as key length, size and method. The input stores them as size,
  // method and then key length.
  EXPECT_EQ(LoadLe32(&in[536]), 2u);
  EXPECT_EQ(LoadLe32(&in[540]), 24u);
  EXPECT_EQ(Field8(in, 544), "master");
  EXPECT_EQ(Field8(in, 608), "vaultpw");
  EXPECT_EQ(LoadLe32(&in[672]), 0x1234u);

  ASSERT_EQ(VaultCtlUnmount(u'E'), 0u);
  EXPECT_EQ(VaultCtlIsMounted(u'E'), 0);
}

TEST_F(VaultCtlTest, ServiceStoppedGivesItsOwnStatusAndText) {
  Serve([](const test::ControlCall&) { return test::ControlAnswer{VAULT_STATUS_SERVICE_NOT_RUNNING, {}}; });
  std::u16string id;
  // A failed attach still writes an id, here the all-zero one.
  EXPECT_EQ(VaultCtlAttach(u'F', u"/v.cfx", u"vaultpw", u"master", &id, 1), VAULT_STATUS_SERVICE_NOT_RUNNING);
  EXPECT_EQ(id, u"{00000000-0000-0000-0000-000000000000}");  // the device was reached
  EXPECT_EQ(VaultCtlMount(u'F', u"/v.cfx", u"master", kId, 1), VAULT_STATUS_SERVICE_NOT_RUNNING);
  EXPECT_EQ(VaultCtlIsMounted(u'F'), 0);
  EXPECT_EQ(VaultCtlErrorText(VAULT_STATUS_SERVICE_NOT_RUNNING), "Service is not running");
  std::string shown;
  VaultCtlShowError(VAULT_STATUS_INVALID_SIZE, [&](const std::string& t) { shown = t; });
  EXPECT_EQ(shown, "Invalid disk size");
  // The lookup is called with string id 256 for WRONG_PASSWORD, and the text it returns is used.
  EXPECT_EQ(VaultCtlErrorText(VAULT_STATUS_WRONG_PASSWORD,
                              [](uint32_t id) { return id == 256 ? "Falsches Passwort" : ""; }),
            "Falsches Passwort");
  // A code outside the vault statuses gets the system's text.
  EXPECT_EQ(VaultCtlErrorText(5), "Access is denied.");
}

TEST_F(VaultCtlTest, NtStatusesArriveAsWin32Codes) {
  // NT statuses from the device come back as Win32 codes, for example 0xC0000022 as 5. A vault
  // status passes through unchanged.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0xC000000D, 87},   {0xC0000022, 5},    {0xC0000033, 123}, {0xC0000039, 161},
      {0xC000007F, 112},  {0xC000009A, 1450}, {0xC00000E5, 1359}, {0xC0000185, 1117},
      {VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE, VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE}};
  for (const auto& [status, code] : cases) {
    Serve([status = status](const test::ControlCall&) { return test::ControlAnswer{status, {}}; });
    EXPECT_EQ(VaultCtlForget(kId, u"master"), code) << std::hex << status;
    // Resetting first means the next Serve does not create its device while the old one still
    // exists.
    device_.reset();
  }
}

TEST_F(VaultCtlTest, GetMethodsAppendsRowsInOrder) {
  Serve([](const test::ControlCall& call) {
    // 2368 is 16 rows of 148 bytes.
    EXPECT_EQ(call.outputCapacity, 2368u);
    // Three rows, each zero-filled so its UTF-16 name ends at a NUL. Each row holds 8 * (r + 1) at
    // offset 128 and 16 at offset 144.
    std::vector<uint8_t> rows(3 * 148);
    for (int r = 0; r < 3; ++r) {
      StoreLe16(&rows[148 * r], char16_t('A' + r));
      StoreLe32(&rows[148 * r + 128], 8u * (r + 1));
      StoreLe32(&rows[148 * r + 144], 16);
    }
    return test::ControlAnswer{0, rows};
  });
  // The vector starts with one element, and GetMethods appends after it, so rows 0 to 2 land at
  // indexes 1 to 3. That makes methods[3] row 2, named 'A' + 2 = "C".
  std::vector<MethodInfo> methods(1);
  ASSERT_EQ(VaultCtlGetMethods(&methods), 0u);
  ASSERT_EQ(methods.size(), 4u);
  EXPECT_EQ(std::u16string(methods[3].Name), u"C");
  EXPECT_EQ(methods[2].DefaultKeyLength, 16u);
  // Row 0 holds 8 at 128 and 16 at 144, so an IvLength of 16 here comes from offset 144.
  EXPECT_EQ(methods[1].IvLength, 16u);
}

TEST_F(VaultCtlTest, UnmountAllTriesEveryLetter) {
  Serve([](const test::ControlCall& call) {
    // Only G's unmount fails, with 0xC000000D.
    return test::ControlAnswer{LoadLe16(call.input.data()) == u'G' ? 0xC000000Du : 0u, {}};
  });
  MountedLetters() = {{u'F', 1}, {u'G', 1}, {u'H', 1}};
  // AnyMounted is true if any listed letter is in MountedLetters.
  EXPECT_TRUE(VaultCtlAnyMounted({u'X', u'G'}));
  EXPECT_FALSE(VaultCtlAnyMounted({u'X'}));
  // UnmountAll returns false because of G, yet still makes one call for each of the three letters.
  // Only the failed G stays in the map.
  EXPECT_FALSE(VaultCtlUnmountAll({u'F', u'G', u'H'}));
  EXPECT_EQ(device_->calls().size(), 3u);
  EXPECT_EQ(MountedLetters(), (std::map<char16_t, uint8_t>{{u'G', 1}}));
}

TEST_F(VaultCtlTest, PasswordsWithoutEightBitFormAreRefusedBeforeSending) {
  Serve([](const test::ControlCall&) { return test::ControlAnswer{}; });
  EXPECT_EQ(VaultCtlVerifyMasterPassword(std::u16string(64, u'x')), platform::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VaultCtlVerifyMasterPassword(u"\u20AC-euro"), platform::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VaultCtlMount(u'E', u"/v.cfx", u"master", u"not-a-guid", 1), platform::ERROR_INVALID_PARAMETER);
  // A size in MiB whose byte count overflows 64 bits is refused, not wrapped to a small volume.
  std::u16string id;
  // (2^44 + 1) MiB is 2^64 + 2^20 bytes. Wrapped to 64 bits, that would be 2^20, a 1 MiB volume.
  EXPECT_EQ(VaultCtlCreate(u'E', u"/v.cfx", u"", u"master", 32, (uint64_t(1) << 44) + 1, 0, &id, 1),
            platform::ERROR_INVALID_PARAMETER);
  // Every refusal above happens before the device is called.
  EXPECT_TRUE(device_->calls().empty());
  EXPECT_EQ(VaultCtlVerifyMasterPassword(std::u16string(63, u'x')), 0u);
}

}  // namespace
}  // namespace quillet
