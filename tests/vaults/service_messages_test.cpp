// Window handles of this process, and the service's messages read from a real window endpoint.
#include "desktop/vaults/service_messages.h"

#include <gtest/gtest.h>

#include <set>

#include "common/driver_protocol.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Handles put the process id above kWindowCounterBits and a counter below it. The tests treat the
// counter as 10 bits, so process 0x2A with counter 7 gives (42 << 10) | 7 = 43015.
TEST(WindowHandles, ProcessIdHighCounterLowNeverZeroNeverTwiceWhileInUse) {
  WindowHandleAllocator allocator(0x2A);
  std::set<uint32_t> handles;
  for (int i = 0; i < 1024; ++i) {
    const auto handle = allocator.Allocate();
    ASSERT_TRUE(handle) << i;
    EXPECT_EQ(*handle >> kWindowCounterBits, 0x2Au);
    handles.insert(*handle);
  }
  EXPECT_EQ(handles.size(), 1024u);
  // All 1024 counter values are taken, so the next allocation returns nothing.
  EXPECT_FALSE(allocator.Allocate()) << "all 1024 in use";
  allocator.Release((0x2Au << 10) | 7);
  // Releasing one handle makes exactly that value available again.
  EXPECT_EQ(allocator.Allocate(), (0x2Au << 10) | 7);

  // The process whose id fills no high bit still never gets handle 0.
  WindowHandleAllocator zero(0);
  // With id 0, counter 0 would give handle 0, so only 1023 handles can be allocated.
  for (int i = 0; i < 1023; ++i) EXPECT_NE(zero.Allocate().value_or(0), 0u);
  EXPECT_FALSE(zero.Allocate());
}

// An unmount message reads its wParam as a letter, with lowercase taken as uppercase. 0x145 and
// 0x10045 are refused even though their low byte is 'E'. Progress is accepted from 0 through 100,
// and message 1036 is not a service message.
TEST(ServiceMessages, DecodesTheTwoMessagesAndRefusesTheRest) {
  using Kind = ServiceEvent::Kind;
  const struct {
    platform::WindowMessage message;
    std::optional<ServiceEvent> event;
  } cases[] = {
      {{WM_VAULT_UNMOUNTED, 'E', 0}, ServiceEvent{Kind::VaultUnmounted, DriveLetter(u'E'), 0}},
      {{WM_VAULT_UNMOUNTED, 'e', 0}, ServiceEvent{Kind::VaultUnmounted, DriveLetter(u'E'), 0}},
      {{WM_VAULT_UNMOUNTED, '1', 0}, std::nullopt},
      {{WM_VAULT_UNMOUNTED, 0x145, 0}, std::nullopt},
      {{WM_VAULT_UNMOUNTED, 0x10045, 0}, std::nullopt},  // 'E' in its low 16 bits only
      {{WM_VAULT_REKEY_PROGRESS, 0, 0}, ServiceEvent{Kind::RekeyProgress, std::nullopt, 0}},
      {{WM_VAULT_REKEY_PROGRESS, 100, 0}, ServiceEvent{Kind::RekeyProgress, std::nullopt, 100}},
      {{WM_VAULT_REKEY_PROGRESS, 101, 0}, std::nullopt},
      {{1036, 5, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The message id and wParam identify the failing row of the table.
    EXPECT_EQ(DecodeServiceMessage(c.message), c.event) << c.message.message << " " << c.message.wParam;
  }
}

TEST(ServiceMessages, AWindowReceivesWhatIsPostedToItsHandleUntilItCloses) {
  test::MachineRootScope root;
  uint32_t handle;
  {
    ServiceWindow window;
    handle = window.handle();
    ASSERT_NE(handle, 0u);
    ServiceWindow other;
    EXPECT_NE(other.handle(), handle);
    ASSERT_TRUE(platform::PostWindowMessage(handle, {1036, 1, 0}));  // skipped: not the service's
    ASSERT_TRUE(platform::PostWindowMessage(handle, {WM_VAULT_REKEY_PROGRESS, 40, 0}));
    ASSERT_TRUE(platform::PostWindowMessage(handle, {WM_VAULT_UNMOUNTED, 'G', 0}));
    // The 1036 post is skipped, so the progress event comes first and the events arrive in posting
    // order.
    EXPECT_EQ(window.Wait(1000), (ServiceEvent{ServiceEvent::Kind::RekeyProgress, std::nullopt, 40}));
    EXPECT_EQ(window.Wait(1000), (ServiceEvent{ServiceEvent::Kind::VaultUnmounted, DriveLetter(u'G'), 0}));
    // Once the queue is drained, Wait(0) returns nothing; the second window never received
    // anything.
    EXPECT_FALSE(window.Wait(0));
    EXPECT_FALSE(other.Wait(0));
  }
  // The window is destroyed at the end of the block, and after that posting to its handle fails.
  EXPECT_FALSE(platform::PostWindowMessage(handle, {WM_VAULT_UNMOUNTED, 'G', 0})) << "the endpoint is gone";
}

}  // namespace
}  // namespace quillet
