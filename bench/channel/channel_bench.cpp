// 4 KiB reads and writes of a mounted vault through the request channel (an in-process driver
// queues the requests; the fetch loop, the work items, the handlers and the reply pool do the
// rest), against the same reads and writes made straight on the volume in the same run; and the
// reply pool's acquire and release against a plain heap allocation of the same size.
// The summary at the end gives the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/sync.h"
#include "service/channel/in_process_device.h"
#include "service/channel/request_channel.h"
#include "service/vault/method_table.h"

namespace {

using namespace quillet;

constexpr uint64_t kVolumeSize = 64ull << 20;
constexpr uint64_t kSpan = 4ull << 20;  // the reads and writes cycle through one allocated block
constexpr uint32_t kIo = 4096;
const char kMaster[] = "bench-master";

std::string BinDir() {
  const char* dir = std::getenv("QUILLET_BIN_DIR");
  return dir && *dir ? dir : QUILLET_DEFAULT_BIN_DIR;
}

// One mounted vault on E: behind a running channel.
class Service {
 public:
  static Service*& Instance() {
    static Service* service = nullptr;
    return service;
  }

  Service() : driver(InProcessDriver::Create()) {
    // On tmpfs by default, so the figures show the service's own work rather than the disk's
    // write-through latency; QUILLET_BENCH_DIR picks another file system.
    const char* base = std::getenv("QUILLET_BENCH_DIR");
    std::string parent = base && *base ? base : "/dev/shm";
    if (!std::filesystem::is_directory(parent)) parent = std::filesystem::temp_directory_path();
    folder = parent + "/quillet-channel-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder + "/machine");
    ::setenv("QUILLET_ROOT", (folder + "/machine").c_str(), 1);
    ::setenv("QUILLET_PROGRAM_DIR", folder.c_str(), 1);
    if (!LoadMethods(Methods(), BinDir())) Fail("no cipher plug-ins in " + BinDir());
    // Built once the program folder is set: the database path is taken then.
    channel = std::make_unique<RequestChannel>(stop, done);
    channel->Open(driver->NewDevice());
    platform::QueueWorkItem([this] { channel->RunLoop(); }, true);

    std::vector<uint8_t> master(kPasswordField);
    StorePasswordField(master.data(), kMaster);
    Expect(Call(RequestCreatePasswordDb, master), "create the password database");
    CreateVaultBody create;
    create.letter = u'E';
    create.imagePath = Utf8ToUtf16(folder + "/bench.cfx");
    create.volumeSize = kVolumeSize;
    create.methodIndex = 0;
    create.keyLength = Methods()[0].info.DefaultKeyLength;
    create.processId = uint32_t(::getpid());
    create.masterPassword = kMaster;
    create.vaultPassword = "bench-vault";
    std::vector<uint8_t> body(CreateVaultBody::kSize);
    create.Store(body.data());
    Expect(Call(RequestCreateVault, body), "create the vault");
    for (uint64_t offset = 0; offset < kSpan; offset += 64 * 1024)
      Expect(Call(RequestWriteVolume, IoBody(RequestWriteVolume, offset, 64 * 1024)), "fill the block");
  }
  ~Service() {
    std::vector<uint8_t> letter(2);
    StoreLe16(letter.data(), u'E');
    Call(RequestUnmountVault, letter);
    driver->EndRequests();
    channel->WaitUntilDone();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static std::vector<uint8_t> IoBody(uint32_t code, uint64_t offset, uint32_t length) {
    std::vector<uint8_t> body(VolumeIoBody::kSize + (code == RequestWriteVolume ? length : 0), 0x5A);
    VolumeIoBody{u'E', offset, length}.Store(body.data());
    return body;
  }
  Status Call(uint32_t code, const std::vector<uint8_t>& body) {
    InProcessDriver::Reply reply;
    if (!driver->WaitReply(driver->PushRequest(code, body), &reply)) return 0xFFFFFFFF;
    return reply.status;
  }
  static void Expect(Status status, const std::string& what) {
    if (status != STATUS_SUCCESS) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", status);
      Fail(what + " failed with " + text);
    }
  }
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "channel_bench: %s\n", why.c_str());
    std::exit(1);
  }

  platform::Event stop{true}, done{true};
  std::unique_ptr<RequestChannel> channel;
  std::shared_ptr<InProcessDriver> driver;
  std::string folder;
};

// Keeps `depth` requests in flight; one iteration is one completed request.
void ThroughChannel(benchmark::State& state, uint32_t code) {
  Service& service = *Service::Instance();
  const size_t depth = size_t(state.range(0));
  std::deque<uint32_t> inflight;
  std::vector<std::vector<uint8_t>> bodies;
  for (uint64_t o = 0; o < kSpan; o += kIo) bodies.push_back(Service::IoBody(code, o, kIo));
  size_t next = 0;
  for (auto _ : state) {
    while (inflight.size() < depth) {
      inflight.push_back(service.driver->PushRequest(code, bodies[next]));
      next = (next + 1) % bodies.size();
    }
    InProcessDriver::Reply reply;
    if (!service.driver->WaitReply(inflight.front(), &reply) || reply.status != STATUS_SUCCESS) {
      state.SkipWithError("request failed");
      break;
    }
    inflight.pop_front();
  }
  for (uint32_t id : inflight) {
    InProcessDriver::Reply reply;
    service.driver->WaitReply(id, &reply);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * kIo);
}

void Direct(benchmark::State& state, bool write) {
  Service& service = *Service::Instance();
  VolumeTable& volumes = service.channel->volumes();
  VolumeRef volume;
  {
    std::lock_guard lock(volumes.lock());
    volume = volumes.Reference(VolumeTable::SlotIndex(u'E'));
  }
  std::vector<uint8_t> buffer(kIo, 0x5A);
  uint64_t offset = 0;
  for (auto _ : state) {
    const Status status = write ? volume->WriteVolume(offset, kIo, buffer.data())
                                : volume->ReadVolume(offset, kIo, buffer.data());
    if (status != STATUS_SUCCESS) {
      state.SkipWithError("volume call failed");
      break;
    }
    offset = (offset + kIo) % kSpan;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * kIo);
}

void BM_ChannelRead4K(benchmark::State& state) { ThroughChannel(state, RequestReadVolume); }
void BM_ChannelWrite4K(benchmark::State& state) { ThroughChannel(state, RequestWriteVolume); }
void BM_DirectRead4K(benchmark::State& state) { Direct(state, false); }
void BM_DirectWrite4K(benchmark::State& state) { Direct(state, true); }

// A reply of a 4 KiB read: the pool as handlers use it, alone or behind entries of other sizes
// (the walk tries each), against new[]/delete[] of the same size.
void BM_ReplyPool(benchmark::State& state) {
  ReplyBufferPool pool;
  std::vector<ReplyBuffer*> others;
  const size_t sizes[] = {12, 160, 28, 65552, 8208, 20, 36, 524300};
  for (int64_t i = 0; i < state.range(0); ++i) others.push_back(pool.Acquire(sizes[i % 8]));
  for (ReplyBuffer* e : others) pool.Release(e);
  const size_t size = ReplyHeader::kSize + 4 + kIo;
  for (auto _ : state) {
    ReplyBuffer* entry = pool.Acquire(size);
    entry->data()[0] = 1;
    benchmark::DoNotOptimize(entry->data());
    pool.Release(entry);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HeapBuffer(benchmark::State& state) {
  const size_t size = ReplyHeader::kSize + 4 + kIo;
  for (auto _ : state) {
    auto* buffer = new uint8_t[size];
    buffer[0] = 1;
    benchmark::DoNotOptimize(buffer);
    delete[] buffer;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DirectRead4K)->UseRealTime();
BENCHMARK(BM_ChannelRead4K)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_DirectWrite4K)->UseRealTime();
BENCHMARK(BM_ChannelWrite4K)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_ReplyPool)->Arg(0)->Arg(8);
BENCHMARK(BM_HeapBuffer);

// Prints the ratios of each measurement to its reference from this run.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double perSecond = run.counters.count("items_per_second") ? double(run.counters.at("items_per_second")) : 0;
      rates_[run.benchmark_name()] = perSecond;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto rate = [this](const std::string& name) { return rates_.count(name) ? rates_[name] : 0.0; };
    std::printf("\nSummary (requests per second; ratio to the same call made straight on the volume)\n");
    for (const char* kind : {"Read", "Write"}) {
      const double direct = rate(std::string("BM_Direct") + kind + "4K/real_time");
      for (const char* depth : {"1", "16"}) {
        const double through = rate(std::string("BM_Channel") + kind + "4K/" + depth + "/real_time");
        if (direct > 0 && through > 0)
          std::printf("  4 KiB %-5s through the channel, %2s in flight: %9.0f/s  (%.2f of direct %.0f/s)\n", kind,
                      depth, through, through / direct, direct);
      }
    }
    const double heap = rate("BM_HeapBuffer");
    for (const char* others : {"0", "8"}) {
      const double pool = rate(std::string("BM_ReplyPool/") + others);
      if (pool > 0 && heap > 0)
        std::printf("  reply pool acquire+release, %s other entries: %.1f ns per request  (%.2f times "
                    "new[]+delete[] of %.1f ns)\n",
                    others, 1e9 / pool, heap / pool, 1e9 / heap);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Service::Instance() = new Service;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete Service::Instance();
  benchmark::Shutdown();
  return 0;
}
