// A vault drive against gocryptfs on the same disk, in the same run: sequential write and read of
// 1 GiB, and the unpacking, listing and deletion of a tree of a few thousand small files. The
// vault is the whole system (cxdiskd, cxservice with AES-256, ext4 on the vault disk), set up with
// cofferctl as a user would; its disk is zero-filled first, as a full format does. A second vault
// is quick-formatted, so its writes go to blocks of the image never written before: its image is
// large enough that each run writes a new big file (big1.dat, big2.dat, ...) into new space, and
// reads the last one written. The raw vault
// disk `devices/Cofferix/Disk_X` is measured too, for the sequential lines, to show what the file
// system costs.
//
// Needs root, /dev/fuse, loop devices and gocryptfs; says so and does nothing otherwise. Both the
// vault image and gocryptfs's folder lie in one work folder under $TMPDIR (default /tmp). Every
// line is run three times and the fastest run counts (the machine is shared). Writes end with
// fsync, tree work with a sync of the file system (and, for gocryptfs, of the folder under it);
// reads and listings start from cold caches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/format_volume.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quillet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kFileSize = 1024 * kMiB;
constexpr uint64_t kVaultMiB = 1400;
constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 100;  // 4000 files of 1..16 KiB
constexpr char kLetter = 'Q';
constexpr char kQuickLetter = 'R';
constexpr uint64_t kQuickVaultMiB = 4000;  // sparse: costs only what is written
constexpr int kRuns = 3;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& command) {
  std::string output;
  const int rc = test::RunCommand(command + " 2>&1", &output);
  if (rc != 0) std::fprintf(stderr, "failed (%d): %s\n%s", rc, command.c_str(), output.c_str());
  return rc == 0;
}

void DropCaches() { Run("sync; echo 3 > /proc/sys/vm/drop_caches"); }

double Seconds(const std::function<bool()>& work) {
  const auto start = Clock::now();
  if (!work()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& chunk, bool create) {
  platform::File file;
  if (file.Open(path, create ? platform::Disposition::CreateAlways : platform::Disposition::OpenExisting,
                {.write = true, .exclusive = false, .unbuffered = false}) != 0) {
    return false;
  }
  for (uint64_t at = 0; at < kFileSize; at += chunk.size()) {
    if (file.WriteAt(at, chunk) != 0) return false;
  }
  return file.Flush() == 0;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& chunk) {
  platform::File file;
  if (file.Open(path, platform::Disposition::OpenExisting,
                {.write = false, .exclusive = false, .unbuffered = false}) != 0) {
    return false;
  }
  for (uint64_t at = 0; at < kFileSize; at += chunk.size()) {
    if (file.ReadAt(at, chunk) != 0) return false;
  }
  return true;
}

// One place the work is done: a folder on a file system, or the raw vault disk.
struct Target {
  std::string name;
  std::string folder;      // the tree and the big file go here
  std::string syncAlso;    // a folder whose file system also holds the data (gocryptfs)
  std::string rawDisk;     // set for the raw disk: sequential lines only
};

struct Bench {
  test::TempDir work;
  std::string bin = test::BinDir();
  std::string cofferctl = Quote(test::BinDir() + "/cofferctl");
  std::string tarball;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(kMiB);
  std::vector<Target> targets;
  std::map<std::string, std::map<std::string, double>> best;  // line -> target -> seconds
  bool vaultUp = false, gocryptfsUp = false, ready = false;

  std::string Gocryptfs() const { return work / "gocryptfs-plain"; }

  Bench() {
    // A program folder of our own, holding links to the built programs and plug-ins: the service
    // keeps its password database beside itself.
    const std::string programs = work / "programs";
    fs::create_directories(programs);
    for (const auto& entry : fs::directory_iterator(bin)) {
      if (entry.is_regular_file() && entry.path().filename().string().find("cxpdb") == std::string::npos) {
        fs::create_symlink(entry.path(), programs + "/" + entry.path().filename().string());
      }
    }
    ::setenv("QUILLET_ROOT", (work / "machine").c_str(), 1);
    ::setenv("QUILLET_PROGRAM_DIR", programs.c_str(), 1);
    // The vaults go into a catalogue of the bench's own, never the user's.
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("QUILLET_MASTER_PASSWORD", "bench master", 1);
    ::setenv("QUILLET_PASSWORD", "bench vault password", 1);
    platform::FillRandom(chunk);
    if (!MakeTree()) return;
    if (!StartVault() || !StartGocryptfs()) return;
    ready = true;
  }

  ~Bench() {
    if (vaultUp) {
      Run(cofferctl + " unmount " + kQuickLetter);
      Run(cofferctl + " unmount " + kLetter);
      Run(cofferctl + " stop");
    }
    if (gocryptfsUp) Run("fusermount3 -u " + Quote(Gocryptfs()));
  }

  bool MakeTree() {
    const std::string source = work / "source";
    std::vector<uint8_t> data(16 * 1024);
    platform::FillRandom(data);
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = source + "/tree/folder" + std::to_string(d);
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const size_t size = 1024 + size_t((d * kFilesPerFolder + f) * 2654435761u % (15 * 1024));
        if (platform::WriteWholeFile(folder + "/file" + std::to_string(f) + ".dat",
                                     {data.data(), size}) != 0) {
          return false;
        }
      }
    }
    tarball = work / "tree.tar";
    return Run("tar -cf " + Quote(tarball) + " -C " + Quote(source) + " tree");
  }

  bool StartVault() {
    if (!Run(cofferctl + " start") || !Run(cofferctl + " master create")) return false;
    vaultUp = true;
    if (!Run(cofferctl + " create " + kLetter + " " + Quote(work / "bench.cfx") + " --size " +
             std::to_string(kVaultMiB) + " --format none")) {
      return false;
    }
    const std::string disk = platform::MachinePath(std::string("devices/Cofferix/Disk_") + kLetter);
    // What a full format does: every block of the image written once.
    if (!Run("dd if=/dev/zero of=" + Quote(disk) + " bs=1M count=" + std::to_string(kVaultMiB) +
             " oflag=direct conv=notrunc status=none")) {
      return false;
    }
    targets.push_back({"raw disk", "", "", disk});
    return true;
  }

  bool FormatVault() {
    const std::string drive = platform::DriveRoot(kLetter);
    if (platform::FormatVolume(drive, platform::kSystemFileSystem, "Bench", true, {}) != 0) return false;
    targets.insert(targets.begin(), {"vault", drive, "", ""});
    return true;
  }

  bool StartQuickVault() {
    if (!Run(cofferctl + " create " + kQuickLetter + " " + Quote(work / "quick.cfx") + " --size " +
             std::to_string(kQuickVaultMiB) + " --format ext4 --quick")) {
      return false;
    }
    targets.insert(targets.begin() + 1, {"quick vault", platform::DriveRoot(kQuickLetter), "", ""});
    return true;
  }

  bool StartGocryptfs() {
    const std::string cipher = work / "gocryptfs-cipher";
    const std::string password = work / "gocryptfs-password";
    fs::create_directories(cipher);
    fs::create_directories(Gocryptfs());
    test::WriteFileText(password, "bench password\n");
    if (!Run("gocryptfs -init -q -passfile " + Quote(password) + " " + Quote(cipher)) ||
        !Run("gocryptfs -q -passfile " + Quote(password) + " " + Quote(cipher) + " " +
             Quote(Gocryptfs()))) {
      return false;
    }
    gocryptfsUp = true;
    targets.push_back({"gocryptfs", Gocryptfs(), cipher, ""});
    return true;
  }

  std::string SyncOf(const Target& t) const {
    std::string command = "sync -f " + Quote(t.folder);
    if (!t.syncAlso.empty()) command += " && sync -f " + Quote(t.syncAlso);
    return command;
  }

  std::map<std::string, std::string> lastBig;  // the quick vault's big file written last

  double Measure(const std::string& line, const Target& t, int run) {
    std::string big = t.rawDisk.empty() ? t.folder + "/big.dat" : t.rawDisk;
    if (t.name == "quick vault") {
      if (line == "sequential write 1 GiB") lastBig[t.name] = t.folder + "/big" + std::to_string(run + 1) + ".dat";
      big = lastBig[t.name];
    }
    const std::string tree = t.folder + "/tree";
    if (line == "sequential write 1 GiB") {
      return Seconds([&] { return WriteFile(big, chunk, t.rawDisk.empty()); });
    }
    if (line == "sequential read 1 GiB") {
      DropCaches();
      return Seconds([&] { return ReadFile(big, chunk); });
    }
    if (line == "untar 4000 files") {
      Run("rm -rf " + Quote(tree) + " && " + SyncOf(t));
      return Seconds([&] { return Run("tar -xf " + Quote(tarball) + " -C " + Quote(t.folder) + " && " + SyncOf(t)); });
    }
    if (line == "list 4000 files") {
      DropCaches();
      return Seconds([&] { return Run("ls -lR " + Quote(tree) + " > /dev/null"); });
    }
    if (line == "delete 4000 files") {
      const double s = Seconds([&] { return Run("rm -rf " + Quote(tree) + " && " + SyncOf(t)); });
      Run("tar -xf " + Quote(tarball) + " -C " + Quote(t.folder) + " && " + SyncOf(t));
      return s;
    }
    return -1;
  }
};

Bench* gBench = nullptr;

const char* const kLines[] = {"sequential write 1 GiB", "sequential read 1 GiB", "untar 4000 files",
                              "list 4000 files", "delete 4000 files"};

void Line(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    double total = 0;
    for (const Target& t : gBench->targets) {
      double fastest = -1;
      for (int run = 0; run < kRuns; ++run) {
        const double s = gBench->Measure(line, t, run);
        if (s < 0) {
          state.SkipWithError(("failed on " + t.name).c_str());
          return;
        }
        if (fastest < 0 || s < fastest) fastest = s;
      }
      gBench->best[line][t.name] = fastest;
      state.counters[t.name + " s"] = fastest;
      total += fastest;
    }
    state.SetIterationTime(total);
  }
}

void PrintSummary() {
  std::printf("\n%-24s %12s %12s %12s %12s   %s\n", "", "vault", "quick vault", "gocryptfs", "raw disk",
              "speed against gocryptfs: vault, quick vault");
  for (const char* line : kLines) {
    auto& row = gBench->best[line];
    if (!row.count("vault") || !row.count("gocryptfs")) continue;
    const bool sequential = std::string(line).rfind("sequential", 0) == 0;
    auto cell = [&](const char* name) -> std::string {
      if (!row.count(name)) return "-";
      char text[32];
      if (sequential) std::snprintf(text, sizeof text, "%.0f MB/s", double(kFileSize) / 1e6 / row[name]);
      else std::snprintf(text, sizeof text, "%.2f s", row[name]);
      return text;
    };
    auto ratio = [&](const char* name) { return row.count(name) ? row["gocryptfs"] / row[name] : 0.0; };
    std::printf("%-24s %12s %12s %12s %12s   %.2f  %.2f\n", line, cell("vault").c_str(), cell("quick vault").c_str(),
                cell("gocryptfs").c_str(), cell("raw disk").c_str(), ratio("vault"), ratio("quick vault"));
  }
  std::printf("(speed ratio > 1: the vault is faster; goals: above 1 on every line, the quick vault's\n"
              " sequential write at least 1.2; the raw disk against vault_bench's in-process speed: 0.6)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string why;
  if (::geteuid() != 0) why = "needs root (FUSE disks, loop devices, mounts)";
  else if (!fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control")) why = "needs /dev/fuse and loop devices";
  else if (!test::HaveCommand("gocryptfs")) why = "needs gocryptfs (Debian package gocryptfs)";
  if (!why.empty()) {
    std::printf("driver_bench skipped: %s\n", why.c_str());
    return 0;
  }
  Bench bench;
  gBench = &bench;
  if (!bench.ready) {
    std::fprintf(stderr, "driver_bench: setting up the vault or gocryptfs failed\n");
    return 1;
  }
  // The raw disk goes first: formatting the vault puts ext4 on the same disk.
  const Target raw = bench.targets.front();
  bench.targets.erase(bench.targets.begin());
  for (const char* line : {"sequential write 1 GiB", "sequential read 1 GiB"}) {
    double fastest = -1;
    for (int run = 0; run < kRuns; ++run) {
      const double s = bench.Measure(line, raw, run);
      if (s >= 0 && (fastest < 0 || s < fastest)) fastest = s;
    }
    if (fastest >= 0) bench.best[line][raw.name] = fastest;
  }
  if (!bench.FormatVault() || !bench.StartQuickVault()) {
    std::fprintf(stderr, "driver_bench: formatting the vaults failed\n");
    return 1;
  }
  for (const char* line : kLines) {
    benchmark::RegisterBenchmark(line, [line](benchmark::State& s) { Line(s, line); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
