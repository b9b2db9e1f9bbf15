// Sequential 1 MiB reads and writes through ReadVolume and WriteVolume (AES-256, the image on the
// disk under the temporary folder) against what bounds them, measured in the same run: the bare
// plug-in enciphering and deciphering 1 MiB sector by sector, and unbuffered reads of the same
// image file. Also the time to open an image (key derivation and the trial of every method and
// key length) and to create and open large volumes.
//
// The summary gives: writes / encrypt speed, reads / min(decrypt speed, direct read speed), each
// from the same iterations, so that other load on the machine weighs on both sides alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/key_derivation.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "service/vault/vault_volume.h"

namespace {

using namespace quillet;

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kChunk = kMiB;
constexpr uint64_t kWorkingSet = 256 * kMiB;  // written once, then read and overwritten in turn
constexpr char kMaster[] = "bench master";
constexpr char kPassword[] = "bench vault";

std::string BinDir() {
  const char* dir = std::getenv("QUILLET_BIN_DIR");
  return dir && *dir ? dir : QUILLET_DEFAULT_BIN_DIR;
}

struct Setup {
  std::string folder;
  MethodTable methods;
  size_t aes = 0;
  std::unique_ptr<PasswordDb> db;
  std::string path;
  platform::Guid id;
  VolumeRef volume;
  std::string slowPath;  // made with the last method at its longest key: opening tries all others
  platform::Guid slowId;
  std::vector<uint8_t> data = std::vector<uint8_t>(kChunk);
  bool ok = false;

  Setup() {
    folder = platform::JoinPath(platform::TempDir(), "quillet-vault-bench-" + platform::GuidToString(platform::NewGuid()));
    platform::CreateDirectories(folder);
    if (!LoadMethods(methods, BinDir())) return;
    for (size_t i = 0; i < methods.MethodCount(); ++i) {
      if (std::u16string(methods[i].info.Name).starts_with(u"AES")) aes = i;
    }
    db = std::make_unique<PasswordDb>(platform::JoinPath(folder, "cxpdb.dat"));
    if (db->CreateDb(kMaster) != STATUS_SUCCESS) return;
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    path = platform::JoinPath(folder, "bench.cfx");
    VolumeRef creator(VaultVolume::New(*db, methods));
    if (creator->CreateImage(path, kMaster, kPassword, uint32_t(aes), 32, 64ull << 30, &id) != STATUS_SUCCESS) return;
    creator = VolumeRef();
    volume = VolumeRef(VaultVolume::New(*db, methods));
    uint64_t size = 0;
    if (volume->OpenImage(path, kPassword, id, &size) != STATUS_SUCCESS) return;
    for (uint64_t at = 0; at < kWorkingSet; at += kChunk) {
      if (volume->WriteVolume(at, kChunk, data.data()) != STATUS_SUCCESS) return;
    }
    const size_t last = methods.MethodCount() - 1;
    slowPath = platform::JoinPath(folder, "slow.cfx");
    VolumeRef slow(VaultVolume::New(*db, methods));
    if (slow->CreateImage(slowPath, kMaster, kPassword, uint32_t(last), methods[last].info.MaxKeyLength,
                          kMiB, &slowId) != STATUS_SUCCESS) {
      return;
    }
    ok = true;
  }
  ~Setup() {
    volume = VolumeRef();
    for (const char* name : {"bench.cfx", "slow.cfx", "fresh.cfx", "large.cfx", "map.bin", "cxpdb.dat", "cxpdb.dat.bak"}) {
      platform::DeleteFile(platform::JoinPath(folder, name));
    }
    std::remove(folder.c_str());
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? 0 : sum / double(values.size());
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The plug-in as the engine drives it: one call per sector, a fresh IV each.
void RunCipher(const MethodEntry& aes, bool encrypt, uint8_t* buffer, uint64_t firstSector) {
  static const std::vector<uint8_t> key(64, 0x5A), base(16, 0xC3);
  uint8_t iv[16];
  for (size_t at = 0; at < kChunk; at += kSectorSize) {
    SectorCipher::MakeSectorIv(base.data(), 16, firstSector + at / kSectorSize, iv);
    (encrypt ? aes.encrypt : aes.decrypt)(key.data(), 32, iv, buffer + at, buffer + at, kSectorSize);
  }
}

// Each iteration times the references and the engine back to back on the same 1 MiB, so that a
// busy machine slows both alike; the counters give median speeds and their ratio.
void PairedWrite(benchmark::State& state, bool firstWrites) {
  Setup& s = TheSetup();
  const MethodEntry& aes = s.methods[s.aes];
  std::vector<uint8_t> buffer = s.data;
  VolumeRef fresh;
  platform::Guid freshId;
  const std::string freshPath = platform::JoinPath(s.folder, "fresh.cfx");
  if (firstWrites) {
    fresh = VolumeRef(VaultVolume::New(*s.db, s.methods));
    if (fresh->CreateImage(freshPath, kMaster, kPassword, uint32_t(s.aes), 32, 64ull << 30, &freshId) !=
        STATUS_SUCCESS) {
      state.SkipWithError("cannot create");
      return;
    }
  }
  VaultVolume* volume = firstWrites ? fresh.get() : s.volume.get();
  std::vector<double> cipher, engine;
  uint64_t at = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    RunCipher(aes, true, buffer.data(), at / kSectorSize);
    const auto t1 = Clock::now();
    if (volume->WriteVolume(at, kChunk, s.data.data()) != STATUS_SUCCESS) state.SkipWithError("write failed");
    const auto t2 = Clock::now();
    cipher.push_back(Seconds(t0, t1));
    engine.push_back(Seconds(t1, t2));
    state.SetIterationTime(Seconds(t1, t2));
    at = firstWrites ? at + kChunk : (at + kChunk) % kWorkingSet;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
  state.counters["encrypt_MBps"] = kChunk / Median(cipher) / 1e6;
  state.counters["engine_MBps"] = kChunk / Median(engine) / 1e6;
  state.counters["ratio"] = Median(cipher) / Median(engine);
  // Medians hide a block's first write among the three writes into it that follow; means don't.
  state.counters["engine_mean_MBps"] = kChunk / Mean(engine) / 1e6;
  state.counters["mean_ratio"] = Mean(cipher) / Mean(engine);
  if (firstWrites) {
    fresh = VolumeRef();
    s.db->RemoveRecord(kMaster, freshId);
    platform::DeleteFile(freshPath);
  }
}

// A burst of 1 MiB writes into a new image, back to back as the driver relays a file system's
// write-back, then the same range written again, now allocated: each pass timed whole, so the
// ratio counts every block's first write and whatever the image does beside the calls.
void FirstWriteBurst(benchmark::State& state) {
  Setup& s = TheSetup();
  constexpr uint64_t kBurst = 128 * kMiB;
  const std::string freshPath = platform::JoinPath(s.folder, "fresh.cfx");
  std::vector<double> first, again;
  for (auto _ : state) {
    state.PauseTiming();
    platform::Guid freshId;
    VolumeRef fresh(VaultVolume::New(*s.db, s.methods));
    if (fresh->CreateImage(freshPath, kMaster, kPassword, uint32_t(s.aes), 32, 64ull << 30, &freshId) !=
        STATUS_SUCCESS) {
      state.SkipWithError("cannot create");
      return;
    }
    state.ResumeTiming();
    for (int pass = 0; pass < 2; ++pass) {
      const auto t0 = Clock::now();
      for (uint64_t at = 0; at < kBurst; at += kChunk) {
        if (fresh->WriteVolume(at, kChunk, s.data.data()) != STATUS_SUCCESS) state.SkipWithError("write failed");
      }
      (pass == 0 ? first : again).push_back(Seconds(t0, Clock::now()));
    }
    state.SetIterationTime(first.back() + again.back());
    state.PauseTiming();
    fresh = VolumeRef();
    s.db->RemoveRecord(kMaster, freshId);
    platform::DeleteFile(freshPath);
    state.ResumeTiming();
  }
  state.counters["first_MBps"] = kBurst / Median(first) / 1e6;
  state.counters["allocated_MBps"] = kBurst / Median(again) / 1e6;
  state.counters["ratio"] = Median(again) / Median(first);
}

void PairedRead(benchmark::State& state) {
  Setup& s = TheSetup();
  const MethodEntry& aes = s.methods[s.aes];
  platform::File file;
  if (file.Open(s.path, platform::Disposition::OpenExisting, {.write = false, .exclusive = false}) != 0) {
    state.SkipWithError("cannot open the image");
    return;
  }
  platform::AlignedBuffer raw(kChunk);
  std::vector<uint8_t> buffer = s.data, out(kChunk);
  const uint64_t dataStart = s.volume->Map().DataStart();
  std::vector<double> decrypt, direct, engine;
  uint64_t at = 0;
  for (auto _ : state) {
    // The plain read takes the other half of the working set, so neither finds the other's
    // bytes in a cache below the file system.
    const uint64_t other = (at + kWorkingSet / 2) % kWorkingSet;
    const auto t0 = Clock::now();
    RunCipher(aes, false, buffer.data(), at / kSectorSize);
    const auto t1 = Clock::now();
    if (file.ReadAt(dataStart + other, raw.span()) != 0) state.SkipWithError("read failed");
    const auto t2 = Clock::now();
    if (s.volume->ReadVolume(at, kChunk, out.data()) != STATUS_SUCCESS) state.SkipWithError("read failed");
    const auto t3 = Clock::now();
    decrypt.push_back(Seconds(t0, t1));
    direct.push_back(Seconds(t1, t2));
    engine.push_back(Seconds(t2, t3));
    state.SetIterationTime(Seconds(t2, t3));
    at = (at + kChunk) % kWorkingSet;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
  state.counters["decrypt_MBps"] = kChunk / Median(decrypt) / 1e6;
  state.counters["direct_MBps"] = kChunk / Median(direct) / 1e6;
  state.counters["engine_MBps"] = kChunk / Median(engine) / 1e6;
  state.counters["ratio"] = std::max(Median(decrypt), Median(direct)) / Median(engine);
}

void DeriveOnly(benchmark::State& state) {
  uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[64], iv[16];
  for (auto _ : state) DeriveKeyMaterial(kPassword, salt, key, iv);
}

// Opening with the vault's own password: derivation, then every method and key length up to the
// last method's longest key, then the map.
void OpenImage(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    VolumeRef volume(VaultVolume::New(*s.db, s.methods));
    uint64_t size = 0;
    if (volume->OpenImage(s.slowPath, kPassword, s.slowId, &size) != STATUS_SUCCESS) state.SkipWithError("open failed");
  }
}

// Creating and then opening a 64 GiB volume (a 64 KiB map), as one unit.
void CreateAndOpenLarge(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = platform::JoinPath(s.folder, "large.cfx");
  const uint64_t size = uint64_t(state.range(0)) << 30;
  uint64_t available = 0;
  platform::FreeSpace(s.folder, &available);
  if (available < size) {
    state.SkipWithError("not enough free space for the free-space check");
    return;
  }
  for (auto _ : state) {
    platform::Guid id;
    VolumeRef creator(VaultVolume::New(*s.db, s.methods));
    if (creator->CreateImage(path, kMaster, kPassword, uint32_t(s.aes), 32, size, &id) != STATUS_SUCCESS) {
      state.SkipWithError("create failed");
      break;
    }
    creator = VolumeRef();
    VolumeRef volume(VaultVolume::New(*s.db, s.methods));
    uint64_t opened = 0;
    if (volume->OpenImage(path, kPassword, id, &opened) != STATUS_SUCCESS) state.SkipWithError("open failed");
    volume = VolumeRef();
    state.PauseTiming();
    s.db->RemoveRecord(kMaster, id);
    state.ResumeTiming();
  }
  platform::DeleteFile(path);
}

// The block map alone for a 1 TiB volume (a 1 MiB map): created, then read and checked.
void MapTerabyte(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = platform::JoinPath(s.folder, "map.bin");
  std::vector<uint8_t> key(64, 1), base(16, 2);
  for (auto _ : state) {
    ImageFile file;
    if (file.Create(path) != STATUS_SUCCESS) state.SkipWithError("cannot create");
    SectorCipher cipher(file);
    const MethodEntry& aes = s.methods[s.aes];
    cipher.Configure(base.data(), key.data(), 16, 32, aes.encrypt, aes.decrypt);
    BlockMap created(cipher);
    BlockMap opened(cipher);
    uint64_t length = 0;
    if (created.CreateMap(1ull << 40) != STATUS_SUCCESS || file.GetLength(&length) != STATUS_SUCCESS ||
        opened.OpenMap(length, 1ull << 40) != STATUS_SUCCESS) {
      state.SkipWithError("map failed");
    }
  }
  platform::DeleteFile(path);
}

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const std::string name = run.run_name.function_name;
      times_[name].push_back(run.GetAdjustedRealTime());
      for (const auto& [counter, value] : run.counters) counters_[name + "/" + counter].push_back(value);
    }
  }
  // Medians over repetitions; 0 when the benchmark did not run.
  double Time(const std::string& name) const { return MedianOf(times_, name); }
  double Counter(const std::string& name, const std::string& counter) const {
    return MedianOf(counters_, name + "/" + counter);
  }

 private:
  static double MedianOf(const std::map<std::string, std::vector<double>>& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? 0 : Median(it->second);
  }
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  Setup& s = TheSetup();
  if (!s.ok) {
    std::fprintf(stderr, "setup failed (are the cipher plug-ins built in %s?)\n", BinDir().c_str());
    return 1;
  }
  const auto us = benchmark::kMicrosecond;
  const auto ms = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("write", PairedWrite, false)->Unit(us)->UseManualTime()->Iterations(200)->Repetitions(3);
  benchmark::RegisterBenchmark("read", PairedRead)->Unit(us)->UseManualTime()->Iterations(200)->Repetitions(3);
  benchmark::RegisterBenchmark("first-write", PairedWrite, true)->Unit(us)->UseManualTime()->Iterations(128);
  benchmark::RegisterBenchmark("first-write-burst", FirstWriteBurst)->Unit(ms)->UseManualTime()->Iterations(3);
  benchmark::RegisterBenchmark("open/derive-key", DeriveOnly)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("open/image", OpenImage)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("scale/create-and-open-64GiB", CreateAndOpenLarge)->Arg(64)->Unit(ms)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("scale/map-1TiB", MapTerabyte)->Unit(ms)->UseRealTime()->Iterations(3);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("image folder: %s\n", s.folder.c_str());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto line = [&](const char* what, const std::string& name, const char* counter) {
    std::printf("%-46s %8.0f\n", what, reporter.Counter(name, counter));
  };
  std::printf("\nmedians of 1 MiB transfers, each timed beside its reference   MB/s\n");
  line("plug-in encrypt (AES-256, per sector)", "write", "encrypt_MBps");
  line("WriteVolume, allocated blocks", "write", "engine_MBps");
  line("plug-in encrypt, beside the first writes", "first-write", "encrypt_MBps");
  line("WriteVolume, first writes of new blocks", "first-write", "engine_MBps");
  line("plug-in decrypt (AES-256, per sector)", "read", "decrypt_MBps");
  line("unbuffered read of the image file", "read", "direct_MBps");
  line("ReadVolume", "read", "engine_MBps");
  if (const double r = reporter.Counter("write", "ratio"); r > 0) std::printf("write / encrypt: %.2f (goal 0.70)\n", r);
  if (const double r = reporter.Counter("first-write", "ratio"); r > 0) {
    std::printf("first write / encrypt: %.2f medians, %.2f means (write / encrypt means: %.2f)\n", r,
                reporter.Counter("first-write", "mean_ratio"), reporter.Counter("write", "mean_ratio"));
  }
  if (const double r = reporter.Counter("first-write-burst", "ratio"); r > 0) {
    std::printf("128 MiB burst into a new image: %.0f MB/s; the same range again: %.0f MB/s\n",
                reporter.Counter("first-write-burst", "first_MBps"),
                reporter.Counter("first-write-burst", "allocated_MBps"));
    std::printf("first writes / allocated writes: %.2f (goal 0.80)\n", r);
  }
  if (const double r = reporter.Counter("read", "ratio"); r > 0) {
    std::printf("read / min(decrypt, unbuffered read): %.2f (goal 0.70)\n", r);
  }
  if (const double open = reporter.Time("open/image"); open > 0) {
    std::printf("opening an image: %.1f ms (of which key derivation %.1f ms)\n", open,
                reporter.Time("open/derive-key"));
  }
  return 0;
}
