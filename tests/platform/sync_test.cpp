#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quillet::platform {
namespace {

TEST(Event, ManualAndAutoReset) {
  Event manual(true), automatic(false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays signalled
  automatic.Set();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(10));  // one waiter released it
}

TEST(ThreadPool, RunsItemsAndLongRunningDoesNotStarvePool) {
  Event release(true), done(true), released(true);
  std::atomic<int> count = 0, blocked = 8;
  // Long-running items that block must not hold up ordinary items.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(QueueWorkItem([&] {
      release.Wait();
      if (--blocked == 0) released.Set();
    }, true));
  }
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(QueueWorkItem([&] {
      if (++count == 100) done.Set();
    }));
  }
  EXPECT_TRUE(done.Wait(10000));
  release.Set();
  // The items still use the events on this stack until they leave.
  EXPECT_TRUE(released.Wait(10000));
}

TEST(ThreadPool, ItemsBlockedOnLaterItemsDoNotStarveThem) {
  // As a vault inside another vault: every early item waits for the one queued after them all.
  Event served(true), done(true);
  std::atomic<int> finished = 0;
  constexpr int kWaiting = 12;
  for (int i = 0; i < kWaiting; ++i) {
    ASSERT_TRUE(QueueWorkItem([&] {
      served.Wait();
      if (++finished == kWaiting) done.Set();
    }));
  }
  ASSERT_TRUE(QueueWorkItem([&] { served.Set(); }));
  EXPECT_TRUE(done.Wait(10000));
}

}  // namespace
}  // namespace quillet::platform
