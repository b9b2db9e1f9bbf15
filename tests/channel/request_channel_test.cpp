// The fetch loop, its framing checks, the work items and the stop, through an in-process driver.
#include "service/channel/request_channel.h"

#include <gtest/gtest.h>

#include <chrono>

#include <array>
#include <atomic>
#include <random>
#include <stdexcept>
#include <thread>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "tests/channel/channel_harness.h"

namespace quillet {
namespace {

using test::ChannelHarness;

// A header packet: the header, then a credentials record with `groups` groups, of which the
// record claims `claimed`.
std::vector<uint8_t> Header(uint32_t id, uint32_t code, uint32_t bodyLength, uint32_t groups = 0,
                            uint32_t claimed = 0) {
  // Builds the 12-byte header and then the serialised requester record. It then overwrites the
  // record's group count with `claimed` when that is non-zero. For example, Header(1, 6, 4, 2, 3)
  // holds two groups but claims three. With claimed 0 the count stays true, so a record holding
  // groups can never be made to claim zero.
  std::vector<uint8_t> bytes(RequestHeader::kSize);
  RequestHeader{id, code, bodyLength}.Store(bytes.data());
  UserIdentity requester{1000, 1000, std::vector<uint32_t>(groups, 7)};
  std::vector<uint8_t> record = StoreRequesterRecord(requester);
  StoreLe32(record.data() + kRequesterGroupCountOffset, claimed == 0 ? groups : claimed);
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// One malformed sequence of packets, with the name shown in the trace when it fails.
struct MalformedCase {
  const char* name;
  std::vector<std::vector<uint8_t>> packets;
};

TEST(RequestChannel, MalformedFramingAbortsAndStopsWithoutAReply) {
  // Each case gives the channel packets it must reject. The cases are header lengths off by one, a
  // header without its record, a group count that disagrees with the record, codes outside the
  // table, a create request whose body is 679 bytes, and bodies longer or shorter than BodyLength.
  const MalformedCase cases[] = {
      {"header of 11 bytes", {std::vector<uint8_t>(11)}},
      {"header of 13 bytes", {std::vector<uint8_t>(13)}},
      {"header without its credentials record", {std::vector<uint8_t>(12), std::vector<uint8_t>(4)}},
      {"record claiming more groups than it holds", {Header(1, 6, 4, 2, 3), std::vector<uint8_t>(4)}},
      {"record claiming fewer groups than it holds", {Header(1, 6, 4, 2, 1), std::vector<uint8_t>(4)}},
      {"record claiming 65537 groups", {Header(1, 6, 4, 0, 65537), std::vector<uint8_t>(4)}},
      {"code 13", {Header(1, 13, 4), std::vector<uint8_t>(4)}},
      {"code 0", {Header(1, 0, 4), std::vector<uint8_t>(4)}},
      {"create with a 679-byte body", {Header(1, 1, 679), std::vector<uint8_t>(679)}},
      {"body shorter than BodyLength", {Header(1, 6, 8), std::vector<uint8_t>(4)}},
      {"body longer than BodyLength", {Header(1, 6, 4), std::vector<uint8_t>(8)}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelHarness harness;
    for (const auto& packet : c.packets) harness.driver->PushPacket(packet);
    // A valid request is queued behind the bad packets, so a loop that went on past the bad
    // request would answer it.
    const uint32_t later = harness.driver->PushRequest(RequestListMethods, std::vector<uint8_t>(4));
    ASSERT_TRUE(harness.done.Wait(20000));
    EXPECT_TRUE(harness.stop.IsSet());
    // The channel aborts exactly once and closes the device.
    EXPECT_EQ(harness.driver->abortCalls(), 1);
    EXPECT_TRUE(harness.driver->closed());
    EXPECT_EQ(harness.driver->ReplyCount(), 0u) << "neither the bad request nor a later one is answered";
    InProcessDriver::Reply reply;
    // A zero wait only checks whether that reply has already arrived.
    EXPECT_FALSE(harness.driver->WaitReply(later, &reply, 0));
  }
}

// After one answered call, ending the requests makes the next fetch fail. The channel then stops
// without an abort, and no work remains counted.
TEST(RequestChannel, FailedFetchStopsQuietly) {
  ChannelHarness harness;
  const auto reply = harness.Call(RequestListMethods, std::vector<uint8_t>(4));
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  harness.driver->EndRequests();
  ASSERT_TRUE(harness.done.Wait(20000));
  EXPECT_TRUE(harness.stop.IsSet());
  EXPECT_EQ(harness.driver->abortCalls(), 0);
  EXPECT_TRUE(harness.driver->closed());
  EXPECT_EQ(harness.channel.outstanding(), 0);
}

// Handlers for code 6 that wait at a gate chosen by the body's first byte, then reply.
std::array<platform::Event, 3> gGates{platform::Event(true), platform::Event(true), platform::Event(true)};
std::atomic<int> gStarted{0};

Status GatedHandler(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  // Counted before waiting, so the test can tell when both handlers are blocked.
  ++gStarted;
  gGates[body[0] % gGates.size()].Wait();
  channel.SendStatus(header.RequestId, STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

TEST(RequestChannel, AfterShutdownRunningWorkItemsStillReplyAndTheDeviceClosesAfterTheLast) {
  DispatchTable table{};
  table[RequestListMethods] = {GatedHandler, 4};
  // The gates and the counter are globals, so they are reset before each run.
  for (auto& gate : gGates) gate.Reset();
  gStarted = 0;
  ChannelHarness harness(table);
  const uint32_t first = harness.driver->PushRequest(RequestListMethods, std::vector<uint8_t>{1, 0, 0, 0});
  const uint32_t second = harness.driver->PushRequest(RequestListMethods, std::vector<uint8_t>{2, 0, 0, 0});
  while (gStarted < 2) std::this_thread::yield();

  // Stop is asked for while both handlers wait. RequestStop shuts the driver down once.
  ASSERT_TRUE(harness.channel.RequestStop());
  EXPECT_EQ(harness.driver->shutdownCalls(), 1);
  ASSERT_TRUE(harness.stop.Wait(20000)) << "the loop's next fetch fails and it leaves";
  // The loop sets the stop event before it gives up its own count; let it finish leaving.
  for (int i = 0; i < 2000 && harness.channel.outstanding() != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Only the two running work items are counted, and the device stays open while either runs.
  EXPECT_EQ(harness.channel.outstanding(), 2);
  EXPECT_FALSE(harness.driver->closed());

  InProcessDriver::Reply reply;
  // Releasing only the first handler lets it reply. The channel must stay open until the second
  // handler finishes too.
  gGates[1].Set();
  ASSERT_TRUE(harness.driver->WaitReply(first, &reply));
  EXPECT_FALSE(harness.done.Wait(50));
  EXPECT_FALSE(harness.driver->closed()) << "one work item still runs";
  gGates[2].Set();
  ASSERT_TRUE(harness.driver->WaitReply(second, &reply));
  // The last reply ends the channel: done is set and the device is closed, with no abort.
  ASSERT_TRUE(harness.done.Wait(20000));
  EXPECT_TRUE(harness.driver->closed());
  EXPECT_EQ(harness.driver->abortCalls(), 0);
}

// Echoes the body back as reply data.
Status EchoHandler(RequestChannel& channel, const RequestHeader& header, const UserIdentity&, std::span<const uint8_t> body) {
  // Sized for the reply header plus the echoed body. The data is copied just past the header, and
  // SendReply is given only the body's length.
  ReplyBuffer* reply = channel.AcquireReplyBuffer(ReplyHeader::kSize + body.size());
  if (reply == nullptr) {
    // Without a buffer the request is still answered, with a status, so the requester is not left
    // waiting.
    channel.SendStatus(header.RequestId, STATUS_INSUFFICIENT_RESOURCES);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::copy(body.begin(), body.end(), reply->data() + ReplyHeader::kSize);
  channel.SendReply(header.RequestId, reply, uint32_t(body.size()));
  return STATUS_SUCCESS;
}

// Four threads each send 150 random bodies of 4 to 6003 bytes. Each thread waits on its own
// request id and counts any reply whose status, data or length differs from what it sent.
TEST(RequestChannel, ConcurrentRequestsEachGetTheirOwnReply) {
  DispatchTable table{};
  table[RequestListMethods] = {EchoHandler, 4};
  ChannelHarness harness(table);
  constexpr int kThreads = 4, kPerThread = 150;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      // Seeding with the thread index makes the bodies the same on every run.
      std::mt19937 random(t);
      for (int i = 0; i < kPerThread; ++i) {
        std::vector<uint8_t> body(4 + random() % 6000);
        for (auto& b : body) b = uint8_t(random());
        InProcessDriver::Reply reply;
        const uint32_t id = harness.driver->PushRequest(RequestListMethods, body);
        if (!harness.driver->WaitReply(id, &reply) || reply.status != 0 || reply.data != body ||
            reply.dataLength != body.size())
          ++wrong;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(wrong, 0);
  // About 600 replies are sent, yet the pool holds at most eight entries, so entries are reused
  // rather than added per request.
  EXPECT_LE(harness.channel.replyPool().EntryCount(), size_t(kThreads + 4));
  harness.driver->EndRequests();
  ASSERT_TRUE(harness.done.Wait(20000));
  EXPECT_TRUE(harness.driver->closed());
}

TEST(RequestChannel, RequestsOfOneSizeReuseOnePoolEntry) {
  ChannelHarness harness;
  // Three calls in a row with the same body size must share one pool entry.
  for (int i = 0; i < 3; ++i) {
    const auto reply = harness.Call(RequestListMethods, std::vector<uint8_t>(4));
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    // The entry is given back just after the reply is sent; the next request comes once the work
    // item has ended.
    while (harness.channel.outstanding() != 1) std::this_thread::yield();
  }
  EXPECT_EQ(harness.channel.replyPool().EntryCount(), 1u);
}

TEST(ReplyBufferPool, ExactSizeReusesTheEntry) {
  ReplyBufferPool pool;
  // Acquiring the same size after a release returns the same entry, and the same storage.
  ReplyBuffer* a = pool.Acquire(4108);
  ASSERT_NE(a, nullptr);
  uint8_t* storage = a->data();
  pool.Release(a);
  ReplyBuffer* b = pool.Acquire(4108);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->data(), storage) << "no new allocation for a size the entry has";
  pool.Release(b);
  EXPECT_EQ(pool.EntryCount(), 1u);
}

TEST(ReplyBufferPool, TakesTheSmallestLargerFreeEntryElseGrowsTheLargest) {
  ReplyBufferPool pool;
  ReplyBuffer* e100 = pool.Acquire(100);
  ReplyBuffer* e300 = pool.Acquire(300);
  ReplyBuffer* e200 = pool.Acquire(200);
  ASSERT_TRUE(e100 && e200 && e300);
  ASSERT_EQ(pool.EntryCount(), 3u);
  // All three entries are free before the cases run, with capacities of 100, 200 and 300.
  for (ReplyBuffer* e : {e100, e300, e200}) pool.Release(e);

  struct Case {
    size_t size;
    ReplyBuffer* expected;
    size_t capacityAfter;
  };
  const Case cases[] = {
      {150, e200, 200},  // the smallest entry above the size, not the first one found
      {250, e300, 300},
      {50, e100, 100},
      {200, e200, 200},  // exact
      {400, e300, 400},  // none large enough: the largest grows
      {350, e300, 400},  // the grown entry is now the smallest larger one
  };
  for (const Case& c : cases) {
    ReplyBuffer* got = pool.Acquire(c.size);
    EXPECT_EQ(got, c.expected) << "size " << c.size;
    EXPECT_EQ(got->capacity(), c.capacityAfter) << "size " << c.size;
    pool.Release(got);
  }

  // An entry in use is never handed out twice; with all held a new one is added.
  ReplyBuffer* held[3] = {pool.Acquire(100), pool.Acquire(200), pool.Acquire(400)};
  // With the entries of 100, 200 and 400 all held, a request for 100 adds a fourth entry of
  // exactly 100.
  ReplyBuffer* fresh = pool.Acquire(100);
  EXPECT_EQ(pool.EntryCount(), 4u);
  for (ReplyBuffer* e : held) EXPECT_NE(fresh, e);
  EXPECT_EQ(fresh->capacity(), 100u);
  for (ReplyBuffer* e : held) pool.Release(e);
  pool.Release(fresh);
}

// A password-checking handler that leaves without replying (it should never, but if it did).
Status SilentHandler(RequestChannel&, const RequestHeader&, const UserIdentity&, std::span<const uint8_t> body) {
  // With first byte 1 it throws before replying. Otherwise it returns success without ever
  // replying.
  if (body[0] == 1) throw std::runtime_error("left without a reply");
  return STATUS_SUCCESS;
}

TEST(RequestChannel, AUserWhoseCheckWentUnansweredIsNotHeldUpForEver) {
  DispatchTable table{};
  table[RequestVerifyMasterPassword] = {SilentHandler, 4, /*checksPassword=*/true};
  table[RequestListMethods] = {EchoHandler, 4, /*checksPassword=*/true};
  ChannelHarness harness(table);
  const UserIdentity user{1000, 1000, {}};
  // Both password checks from this user go unanswered, one by throwing and one by returning
  // silently.
  harness.driver->PushRequest(RequestVerifyMasterPassword, std::vector<uint8_t>{1, 0, 0, 0}, user);
  harness.driver->PushRequest(RequestVerifyMasterPassword, std::vector<uint8_t>{0, 0, 0, 0}, user);
  // The same user's next check still runs and is answered.
  const InProcessDriver::Reply reply = harness.Call(RequestListMethods, std::vector<uint8_t>{7, 7, 7, 7}, user);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.data, (std::vector<uint8_t>{7, 7, 7, 7}));
}

}  // namespace
}  // namespace quillet
