// The relay against a raw peer: completions find their requests whatever their order, and every
// request ends exactly once when the service announces its shutdown or goes away.
#include "driver/service_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "platform/error.h"

namespace quillet {
namespace {

using platform::SocketKind;
using platform::UnixSocket;

// One request as the service side receives it.
struct Fetched {
  uint32_t id, code;
  std::vector<uint8_t> body;
};

// Reads a request the way the service does: a 24-byte packet of id, code and body length plus a
// 12-byte requester record, then a body packet of exactly the announced length.
Fetched Fetch(const UnixSocket& peer) {
  // The header, then the credentials record of the driver itself (root, no groups).
  uint8_t header[12 + 12];
  size_t size = 0;
  EXPECT_EQ(peer.ReceivePacket(header, &size), 0u);
  EXPECT_EQ(size, 24u);
  UserIdentity requester;
  EXPECT_TRUE(LoadRequesterRecord({header + 12, 12}, &requester));
  EXPECT_TRUE(requester.IsRoot());
  Fetched f{LoadLe32(header), LoadLe32(header + 4), std::vector<uint8_t>(LoadLe32(header + 8))};
  EXPECT_EQ(peer.ReceivePacket(f.body, &size), 0u);
  EXPECT_EQ(size, f.body.size());
  return f;
}

void Complete(const UnixSocket& peer, uint32_t id, Status status, std::vector<uint8_t> data) {
  // A completion is one packet: kind, id, status and data length, each four little-endian bytes,
  // then the data.
  uint8_t head[16];
  StoreLe32(head, kChannelPacketComplete);
  StoreLe32(head + 4, id);
  StoreLe32(head + 8, status);
  StoreLe32(head + 12, uint32_t(data.size()));
  ASSERT_EQ(peer.SendPacket({head, data}), 0u);
}

void SendKind(const UnixSocket& peer, uint32_t kind) {
  uint8_t packet[4];
  StoreLe32(packet, kind);
  ASSERT_EQ(peer.SendPacket({packet}), 0u);
}

// Bridges a reply sink to a future so a test can block on the relay's answer; future is
// initialised from promise, so promise must stay declared first, and each Outcome takes one reply.
struct Outcome {
  std::promise<std::pair<Status, std::vector<uint8_t>>> promise;
  std::future<std::pair<Status, std::vector<uint8_t>>> future = promise.get_future();
  std::unique_ptr<ReplySink> Sink() {
    return MakeReplySink([this](Status s, std::span<const uint8_t> d) {
      promise.set_value({s, std::vector<uint8_t>(d.begin(), d.end())});
    });
  }
};

class RelayTest : public ::testing::Test {
 protected:
  // The relay gets one end of a seqpacket pair and the test acts as the service on the other; the
  // departure callback only sets gone_.
  void SetUp() override {
    UnixSocket mine;
    ASSERT_EQ(UnixSocket::Pair(SocketKind::SeqPacket, &mine, &peer_), 0u);
    ASSERT_TRUE(relay_.Attach(std::move(mine), [this] { gone_ = true; }));
  }
  ServiceRelay relay_;
  UnixSocket peer_;
  std::atomic<bool> gone_{false};
};

TEST_F(RelayTest, CompletionsFindTheirRequestsInAnyOrder) {
  Outcome first, second;
  const uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5}, c[1] = {6};
  // Both requests are submitted before either is fetched, and each gets its own id.
  relay_.Submit(RequestForgetVault, {a}, first.Sink());
  relay_.Submit(RequestReadVolume, {b, c}, second.Sink());
  const Fetched f1 = Fetch(peer_), f2 = Fetch(peer_);
  EXPECT_EQ(f1.code, uint32_t(RequestForgetVault));
  EXPECT_EQ(f1.body, std::vector<uint8_t>(a, a + 3));
  EXPECT_EQ(f2.code, uint32_t(RequestReadVolume));
  EXPECT_EQ(f2.body, (std::vector<uint8_t>{4, 5, 6}));  // parts gathered into one body packet
  EXPECT_NE(f1.id, f2.id);

  // Answers arrive in reverse order with an unknown id between them, and each sink still gets its
  // own result.
  Complete(peer_, f2.id, STATUS_SUCCESS, {9, 9});
  Complete(peer_, 0xDEAD, STATUS_SUCCESS, {});  // unknown ids are ignored
  Complete(peer_, f1.id, VAULT_STATUS_WRONG_PASSWORD, {});
  EXPECT_EQ(second.future.get(), std::make_pair(STATUS_SUCCESS, std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(first.future.get().first, VAULT_STATUS_WRONG_PASSWORD);
}

TEST_F(RelayTest, AfterShutdownNothingIsSentButCompletionsStillArrive) {
  Outcome open;
  const uint8_t body[2] = {'E', 0};
  relay_.Submit(RequestUnmountVault, {body}, open.Sink());
  const Fetched f = Fetch(peer_);
  SendKind(peer_, kChannelPacketShutdown);

  // The service's next fetch fails: the driver closed its sending side.
  uint8_t buffer[12];
  size_t size = 0;
  EXPECT_EQ(peer_.ReceivePacket(buffer, &size), platform::ERROR_HANDLE_EOF);
  // A new call fails at once with service-not-running instead of waiting for an answer that cannot
  // be fetched.
  EXPECT_EQ(relay_.Call(RequestVerifyMasterPassword, {body}), VAULT_STATUS_SERVICE_NOT_RUNNING);

  // The request fetched before the shutdown still completes normally, and the shutdown does not
  // count as a departure.
  Complete(peer_, f.id, STATUS_SUCCESS, {});
  EXPECT_EQ(open.future.get().first, STATUS_SUCCESS);
  EXPECT_FALSE(gone_);
}

TEST_F(RelayTest, DepartureEndsOpenRequests) {
  Outcome open;
  const uint8_t body[2] = {'E', 0};
  relay_.Submit(RequestUnmountVault, {body}, open.Sink());
  Fetch(peer_);
  // Closing the peer is a departure: the open request ends with service-not-running and the
  // callback runs.
  peer_.Close();
  EXPECT_EQ(open.future.get().first, VAULT_STATUS_SERVICE_NOT_RUNNING);
  relay_.Detach();
  EXPECT_TRUE(gone_);
  EXPECT_FALSE(relay_.Attached());
  EXPECT_EQ(relay_.Call(RequestUnmountVault, {body}), VAULT_STATUS_SERVICE_NOT_RUNNING);

  // A new service can take its place.
  UnixSocket mine;
  ASSERT_EQ(UnixSocket::Pair(SocketKind::SeqPacket, &mine, &peer_), 0u);
  ASSERT_TRUE(relay_.Attach(std::move(mine), {}));
  UnixSocket spare, other;
  ASSERT_EQ(UnixSocket::Pair(SocketKind::SeqPacket, &spare, &other), 0u);
  // While one service is attached, a second Attach is refused.
  EXPECT_FALSE(relay_.Attach(std::move(spare), {}));
  // Call blocks until it is answered, so it runs on another thread while the test fetches and
  // completes it.
  auto call = std::async(std::launch::async, [&] { return relay_.Call(RequestUnmountVault, {body}); });
  Complete(peer_, Fetch(peer_).id, STATUS_INVALID_PARAMETER, {});
  EXPECT_EQ(call.get(), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Reads are relayed in pieces whose replies the service's socket can send as one packet.
TEST(RelayReadSize, FollowsWhatTheServiceCanSend) {
  // The default send buffer, a 48 KiB one, and a 4 MiB one, which must allow the full
  // kMaxTransfer.
  for (size_t buffer : {size_t(0), size_t(48 * 1024), size_t(4 << 20)}) {
    SCOPED_TRACE(buffer);
    UnixSocket mine, service;
    ASSERT_EQ(UnixSocket::Pair(SocketKind::SeqPacket, &mine, &service), 0u);
    if (buffer) {
      ASSERT_EQ(service.SetSendBufferSize(buffer), 0u);
    }
    ServiceRelay relay;
    ASSERT_TRUE(relay.Attach(std::move(mine), {}));
    const uint32_t size = relay.MaxReadTransfer();
    EXPECT_EQ(size % 4096, 0u);
    EXPECT_LE(size, kMaxTransfer);
    if (buffer == size_t(4 << 20)) {
      EXPECT_EQ(size, kMaxTransfer);
    }

    uint8_t body[24] = {};
    Outcome read;
    relay.Submit(RequestReadVolume, {body}, read.Sink());
    const Fetched f = Fetch(service);
    // A full reply of that size, 4-byte length plus data, must pass through the service's socket
    // in one packet.
    std::vector<uint8_t> data(4 + size);
    StoreLe32(data.data(), size);
    Complete(service, f.id, STATUS_SUCCESS, data);
    EXPECT_EQ(read.future.get().second.size(), 4 + size);
    relay.Detach();
  }
}

}  // namespace
}  // namespace quillet
