// Feeds arbitrary packets to the service's fetch loop as the driver's side of the communication
// device: request headers with the requester's credentials record, and bodies. The handlers only
// record what they are given.
//
// Input: byte 0 bit 0 chooses the form of the rest.
//   set:   well-framed requests, each: code (1 byte), uid (1), group count (1, at most 7), body
//          length (2), then the body; the target frames them as the driver does.
//   clear: raw packets, each: length (2), then its bytes (a header packet's body length is kept
//          below 1 MiB, as the driver's transfers are).
// No packet and no body is empty: the in-process device copies packets with memcpy, which must
// not be given the null pointer of an empty buffer even for no bytes.
//
// What must hold: the loop always ends; well-framed requests of known codes and long enough
// bodies reach their handler exactly once, with their header, requester and body as sent, and the
// loop never gives up on them; a handler never sees a request that was not sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "service/channel/in_process_device.h"
#include "service/channel/request_channel.h"

namespace q = quillet;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Seen {
  uint32_t code;
  q::UserIdentity requester;
  std::vector<uint8_t> body;
  int calls = 0;
};

std::mutex seenLock;
std::map<uint32_t, Seen> seen;  // by RequestId

q::Status Record(q::RequestChannel& channel, const q::RequestHeader& header, const q::UserIdentity& requester,
                 std::span<const uint8_t> body) {
  {
    std::lock_guard lock(seenLock);
    Seen& entry = seen[header.RequestId];
    entry.code = header.RequestCode;
    entry.requester = requester;
    entry.body.assign(body.begin(), body.end());
    ++entry.calls;
  }
  channel.SendStatus(header.RequestId, q::STATUS_SUCCESS);
  return q::STATUS_SUCCESS;
}

// The service's codes and minimum bodies, with recording handlers.
const q::DispatchTable& RecordingTable() {
  static const q::DispatchTable table = [] {
    q::DispatchTable t = q::StandardDispatchTable();
    for (auto& entry : t) {
      if (entry.handler != nullptr) entry = {Record, entry.minimumBody, false};
    }
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool framed = data[0] & 1;
  std::span<const uint8_t> rest(data + 1, size - 1);
  {
    std::lock_guard lock(seenLock);
    seen.clear();
  }

  auto driver = q::InProcessDriver::Create();
  std::map<uint32_t, Seen> sent;
  bool allValid = true;
  if (framed) {
    while (rest.size() >= 5) {
      Seen request;
      request.code = rest[0];
      request.requester.uid = rest[1];
      request.requester.gid = rest[1] + 1000u;
      for (uint32_t g = 0; g < (rest[2] & 7u); ++g) request.requester.groups.push_back(2000 + g);
      const size_t length = std::min<size_t>(q::LoadLe16(rest.data() + 3), rest.size() - 5);
      request.body.assign(rest.begin() + 5, rest.begin() + 5 + length);
      if (request.body.empty()) request.body.push_back(0);
      rest = rest.subspan(5 + length);
      const auto& entry = request.code <= q::kRequestCodeCount ? RecordingTable()[request.code] : q::DispatchEntry{};
      allValid = allValid && entry.handler != nullptr && request.body.size() >= entry.minimumBody;
      const uint32_t id = driver->PushRequest(request.code, request.body, request.requester);
      sent[id] = std::move(request);
    }
  } else {
    while (rest.size() >= 2) {
      const size_t length = std::min<size_t>(q::LoadLe16(rest.data()), rest.size() - 2);
      std::vector<uint8_t> packet(rest.begin() + 2, rest.begin() + 2 + length);
      rest = rest.subspan(2 + length);
      if (packet.empty()) continue;
      if (packet.size() >= q::RequestHeader::kSize) {
        q::StoreLe32(packet.data() + q::RequestHeader::kBodyLength,
                     std::max(1u, q::LoadLe32(packet.data() + q::RequestHeader::kBodyLength) % (1u << 20)));
      }
      driver->PushPacket(std::move(packet));
    }
    allValid = false;
  }
  driver->EndRequests();

  q::platform::Event stop(true);
  q::platform::Event done(true);
  {
    q::RequestChannel channel(stop, done, RecordingTable());
    Check(channel.Open(driver->NewDevice()));
    channel.RunLoop();
    channel.WaitUntilDone();
  }
  Check(driver->closed());

  std::lock_guard lock(seenLock);
  if (allValid) {
    Check(driver->abortCalls() == 0 && seen.size() == sent.size());
  }
  for (const auto& [id, entry] : seen) {
    // Raw packets carry whatever request ids the input gives them, repeats included; only the
    // driver's own numbering promises one handler call per id.
    if (!framed) continue;
    Check(entry.calls == 1);
    const auto it = sent.find(id);
    Check(it != sent.end() && it->second.code == entry.code && it->second.requester == entry.requester &&
          it->second.body == entry.body);
  }
  return 0;
}
