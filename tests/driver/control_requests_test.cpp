// How control inputs become request bodies and replies become the caller's output.
#include "driver/control_requests.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"

namespace quillet {
namespace {

// Fills a buffer with the bytes i * 7 + 1, wrapping at 256; since 7 shares no factor with 256, the
// first 256 positions all differ, so a byte copied to the wrong place fails the comparisons below.
// For example, index 2 holds 15.
std::vector<uint8_t> Numbered(size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

// For each mount-type control, the body is the input with the caller's pid spliced in as four
// little-endian bytes at pidOffset. The input bytes before that offset stay in place, and the rest
// follow shifted by four. For example, a 608-byte mount input becomes a 612-byte body with the pid
// in bytes 604 to 607.
TEST(ControlRequests, CallerPidGoesWhereEachMountTypeRequestTakesIt) {
  struct Case {
    uint32_t code;
    size_t input;
    size_t pidOffset;
    RequestCode request;
  } cases[] = {
      {IOCTL_VAULT_CREATE, 680, 544, RequestCreateVault},
      {IOCTL_VAULT_ATTACH, 656, 652, RequestAttachVault},
      {IOCTL_VAULT_MOUNT, 608, 604, RequestMountVault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const RelayedControl* control = FindRelayedControl(c.code);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->request, c.request);
    EXPECT_TRUE(ExposesDisk(*control));
    const std::vector<uint8_t> input = Numbered(c.input);
    const std::vector<uint8_t> body = BuildRequestBody(*control, input, 0x12345678);
    ASSERT_EQ(body.size(), c.input + 4);
    // Three checks cover the whole body: the prefix is unchanged, the pid sits at the offset, and
    // the suffix moved by exactly four bytes.
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + c.pidOffset, body.begin()));
    EXPECT_EQ(LoadLe32(body.data() + c.pidOffset), 0x12345678u);
    EXPECT_TRUE(std::equal(input.begin() + c.pidOffset, input.end(), body.begin() + c.pidOffset + 4));
  }
}

TEST(ControlRequests, OtherRequestsCarryTheInputUnchangedAndListMethodsFourBytes) {
  for (uint32_t code : {IOCTL_VAULT_UNMOUNT, IOCTL_VAULT_FORGET, IOCTL_VAULT_CREATE_PASSWORD_DB,
                        IOCTL_VAULT_CHANGE_MASTER_PASSWORD, IOCTL_VAULT_VERIFY_MASTER_PASSWORD,
                        IOCTL_VAULT_CHANGE_VAULT_PASSWORD}) {
    const RelayedControl* control = FindRelayedControl(code);
    ASSERT_NE(control, nullptr) << code;
    // The input is built at the table's own inputSize, so each control is tested at exactly the
    // length the table expects.
    const std::vector<uint8_t> input = Numbered(control->inputSize);
    EXPECT_EQ(BuildRequestBody(*control, input, 99), input) << code;
  }
  const RelayedControl* list = FindRelayedControl(IOCTL_VAULT_LIST_METHODS);
  ASSERT_NE(list, nullptr);
  // The list-methods body has four zero bytes even when the input is empty, so its length does not
  // depend on what the caller sent.
  EXPECT_EQ(BuildRequestBody(*list, {}, 99), std::vector<uint8_t>(4, 0));
  // Answered by the driver itself, or not known at all.
  for (uint32_t code : {IOCTL_VAULT_SET_IDLE_TIME, IOCTL_VAULT_REPROBE, IOCTL_VAULT_RELEASE_DRIVE,
                        IOCTL_CHANNEL_GET_REQUEST, 0x72030u}) {
    // A null entry means the driver does not relay the code. The driver tests show such codes
    // handled locally or refused with an invalid-parameter status.
    EXPECT_EQ(FindRelayedControl(code), nullptr) << code;
  }
}

// ShapeOutput limits what the caller receives. Create and attach keep at most 16 bytes and at most
// the capacity. Mount keeps nothing. List methods keeps whole 148-byte rows, and at most 16 of
// them.
TEST(ControlRequests, OutputRules) {
  const RelayedControl& create = *FindRelayedControl(IOCTL_VAULT_CREATE);
  const RelayedControl& attach = *FindRelayedControl(IOCTL_VAULT_ATTACH);
  const RelayedControl& list = *FindRelayedControl(IOCTL_VAULT_LIST_METHODS);
  const RelayedControl& mount = *FindRelayedControl(IOCTL_VAULT_MOUNT);
  const std::vector<uint8_t> attachReply = Numbered(24);
  // The VaultId only, however much more the reply holds.
  EXPECT_EQ(ShapeOutput(attach, attachReply, 16), std::vector<uint8_t>(attachReply.begin(), attachReply.begin() + 16));
  EXPECT_EQ(ShapeOutput(create, Numbered(16), 100).size(), 16u);
  EXPECT_EQ(ShapeOutput(create, Numbered(16), 8).size(), 8u);
  // The 8-byte mount reply holds the volume size, which VolumeSizeOf below reads; none of it goes
  // back to the caller.
  EXPECT_TRUE(ShapeOutput(mount, Numbered(8), 100).empty());

  struct Case {
    size_t rows;
    uint32_t capacity;
    size_t expected;
  } cases[] = {
      {3, 2368, 3 * 148},
      {0, 2368, 0},
      {16, 2368, 2368},
      {20, 4000, 2368},       // never more than 16 rows
      {5, 2 * 148 + 10, 2 * 148},  // a small buffer still gets whole rows
  };
  for (const Case& c : cases) {
    // Two worked cases: 5 rows with a capacity of 306 fit floor(306 / 148) = 2 rows, which is 296
    // bytes. 20 rows with a capacity of 4000 stop at 16 rows, which is 2368 bytes.
    EXPECT_EQ(ShapeOutput(list, Numbered(c.rows * 148), c.capacity).size(), c.expected)
        << c.rows << " rows, capacity " << c.capacity;
  }
}

// The volume size is read from a different place for each control: from the create input at offset
// 528, from bytes 16 to 23 of the attach reply, and from the first eight bytes of the mount reply.
TEST(ControlRequests, VolumeSizeAndLetter) {
  std::vector<uint8_t> createInput(680, 0);
  StoreLe64(createInput.data() + 528, 100 << 20);
  EXPECT_EQ(VolumeSizeOf(*FindRelayedControl(IOCTL_VAULT_CREATE), createInput, {}), 100u << 20);

  std::vector<uint8_t> attachReply(24, 0);
  StoreLe64(attachReply.data() + 16, 5 << 20);
  EXPECT_EQ(VolumeSizeOf(*FindRelayedControl(IOCTL_VAULT_ATTACH), {}, attachReply), 5u << 20);
  // An attach reply of only 16 bytes holds just the VaultId, so there is no size to read.
  EXPECT_EQ(VolumeSizeOf(*FindRelayedControl(IOCTL_VAULT_ATTACH), {}, std::vector<uint8_t>(16)),
            std::nullopt);
  std::vector<uint8_t> mountReply(8, 0);
  StoreLe64(mountReply.data(), 7 << 20);
  EXPECT_EQ(VolumeSizeOf(*FindRelayedControl(IOCTL_VAULT_MOUNT), {}, mountReply), 7u << 20);

  // The letter is one little-endian UTF-16 unit, and ASCII letters are upper-cased. A digit gives
  // 0. So does a set high byte ({'E', 1} is 0x0145, not 'E'), and so does an input shorter than
  // two bytes.
  const uint8_t lower[2] = {'e', 0}, upper[2] = {'Z', 0}, digit[2] = {'1', 0}, wide[2] = {'E', 1};
  EXPECT_EQ(DriveLetterOf(lower), u'E');
  EXPECT_EQ(DriveLetterOf(upper), u'Z');
  EXPECT_EQ(DriveLetterOf(digit), 0);
  EXPECT_EQ(DriveLetterOf(wide), 0);
  EXPECT_EQ(DriveLetterOf({}), 0);
}

}  // namespace
}  // namespace quillet
