// Sequential 1 MiB reads and writes through ReadVolume and WriteVolume (AES-256, the image on the
// disk under the temporary folder) against what bounds them, measured in the same run: the bare
// plug-in enciphering and deciphering 1 MiB sector by sector, and unbuffered reads of the same
// image file. Also the time to open an image (key derivation and the trial of every method and
// key length) and to create and open large volumes.
//
// The summary gives: writes / encrypt speed, reads / min(decrypt speed, direct read speed).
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

// The plug-in as the engine drives it: one call per sector, a fresh IV each.
void Cipher(benchmark::State& state, bool encrypt) {
  Setup& s = TheSetup();
  const MethodEntry& aes = s.methods[s.aes];
  std::vector<uint8_t> key(64, 0x5A), base(16, 0xC3), buffer = s.data;
  uint8_t iv[16];
  uint64_t sector = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < buffer.size(); at += kSectorSize) {
      SectorCipher::MakeSectorIv(base.data(), 16, sector++, iv);
      (encrypt ? aes.encrypt : aes.decrypt)(key.data(), 32, iv, buffer.data() + at, buffer.data() + at, kSectorSize);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
}

void DirectRead(benchmark::State& state) {
  Setup& s = TheSetup();
  platform::File file;
  if (file.Open(s.path, platform::Disposition::OpenExisting, {.write = false, .exclusive = false}) != 0) {
    state.SkipWithError("cannot open the image");
    return;
  }
  platform::AlignedBuffer buffer(kChunk);
  const uint64_t start = 512 + 4 * 16384;
  uint64_t at = 0;
  for (auto _ : state) {
    if (file.ReadAt(start + at, buffer.span()) != 0) state.SkipWithError("read failed");
    at = (at + kChunk) % kWorkingSet;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
}

void VolumeRead(benchmark::State& state) {
  Setup& s = TheSetup();
  std::vector<uint8_t> out(kChunk);
  uint64_t at = 0;
  for (auto _ : state) {
    if (s.volume->ReadVolume(at, kChunk, out.data()) != STATUS_SUCCESS) state.SkipWithError("read failed");
    at = (at + kChunk) % kWorkingSet;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
}

void VolumeWrite(benchmark::State& state) {
  Setup& s = TheSetup();
  uint64_t at = 0;
  for (auto _ : state) {
    if (s.volume->WriteVolume(at, kChunk, s.data.data()) != STATUS_SUCCESS) state.SkipWithError("write failed");
    at = (at + kChunk) % kWorkingSet;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
}

// Writes into never-written blocks: each block's first write enciphers and writes all 4 MiB.
void VolumeFirstWrite(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = platform::JoinPath(s.folder, "fresh.cfx");
  platform::Guid id;
  VolumeRef volume(VaultVolume::New(*s.db, s.methods));
  platform::DeleteFile(path);
  if (volume->CreateImage(path, kMaster, kPassword, uint32_t(s.aes), 32, 64ull << 30, &id) != STATUS_SUCCESS) {
    state.SkipWithError("cannot create");
    return;
  }
  uint64_t at = 0;
  for (auto _ : state) {
    if (volume->WriteVolume(at, kChunk, s.data.data()) != STATUS_SUCCESS) state.SkipWithError("write failed");
    at += kChunk;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kChunk));
  volume = VolumeRef();
  s.db->RemoveRecord(kMaster, id);
  platform::DeleteFile(path);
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
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      }
    }
  }
  // Median real time per iteration in the run's unit; 0 when it did not run.
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> times_;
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
  benchmark::RegisterBenchmark("cipher/encrypt", Cipher, true)->Unit(us)->UseRealTime()->Repetitions(3);
  benchmark::RegisterBenchmark("cipher/decrypt", Cipher, false)->Unit(us)->UseRealTime()->Repetitions(3);
  benchmark::RegisterBenchmark("file/direct-read", DirectRead)->Unit(us)->UseRealTime()->Repetitions(3);
  benchmark::RegisterBenchmark("volume/write", VolumeWrite)->Unit(us)->UseRealTime()->Repetitions(3);
  benchmark::RegisterBenchmark("volume/read", VolumeRead)->Unit(us)->UseRealTime()->Repetitions(3);
  benchmark::RegisterBenchmark("volume/first-write", VolumeFirstWrite)->Unit(us)->UseRealTime()->Iterations(256);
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

  const auto mbps = [](double usPerMiB) { return usPerMiB > 0 ? double(kChunk) / usPerMiB : 0; };
  const double encrypt = mbps(reporter.Time("cipher/encrypt"));
  const double decrypt = mbps(reporter.Time("cipher/decrypt"));
  const double direct = mbps(reporter.Time("file/direct-read"));
  const double write = mbps(reporter.Time("volume/write"));
  const double read = mbps(reporter.Time("volume/read"));
  const double first = mbps(reporter.Time("volume/first-write"));
  std::printf("\n%-34s %10s\n", "", "MB/s");
  std::printf("%-34s %10.0f\n", "plug-in encrypt (AES-256)", encrypt);
  std::printf("%-34s %10.0f\n", "plug-in decrypt (AES-256)", decrypt);
  std::printf("%-34s %10.0f\n", "unbuffered read of the image", direct);
  std::printf("%-34s %10.0f\n", "WriteVolume, allocated blocks", write);
  std::printf("%-34s %10.0f\n", "ReadVolume", read);
  std::printf("%-34s %10.0f\n", "WriteVolume, first writes", first);
  if (encrypt > 0 && write > 0) std::printf("write / encrypt: %.2f (goal 0.70)\n", write / encrypt);
  if (first > 0 && encrypt > 0) {
    std::printf("first write / encrypt: %.2f (a block's first write enciphers all 4 MiB of it)\n", first / encrypt);
  }
  if (read > 0 && decrypt > 0 && direct > 0) {
    std::printf("read / min(decrypt, direct read): %.2f (goal 0.70)\n", read / std::min(decrypt, direct));
  }
  if (const double open = reporter.Time("open/image"); open > 0) {
    std::printf("opening an image: %.1f ms (of which key derivation %.1f ms)\n", open,
                reporter.Time("open/derive-key"));
  }
  return 0;
}
