// The cipher plug-ins as the service drives them (one call per 512-byte sector, the key handed
// over again on every call, a fresh IV per sector) against OpenSSL's EVP on the same cipher and
// mode in the same run: once re-keyed per sector as well, once keyed a single time.
// The summary at the end gives plug-in throughput over OpenSSL's.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "platform/module.h"

namespace {

using quillet::kMaxMethodIvLength;
using quillet::kMaxMethodKeyLength;

// Each iteration runs over kSectors sectors of kSector bytes, matching the 512-byte sector the
// service hands to the plug-ins.
constexpr size_t kSector = 512;
constexpr size_t kSectors = 128;  // 64 KiB per iteration
constexpr size_t kBytes = kSector * kSectors;

struct CipherCase {
  const char* label;
  const char* file;
  uint32_t keyLength;
  const char* openSslName;
  uint32_t ivLength;
};

// Both AES rows load the same CxAes.so; the plug-in is told the key length on each call, so one
// module serves 16- and 32-byte keys.
const CipherCase kCases[] = {
    {"AES-256", "CxAes.so", 32, "AES-256-CBC", 16},
    {"AES-128", "CxAes.so", 16, "AES-128-CBC", 16},
    {"Blowfish-448", "CxBlowfish.so", 56, "BF-CBC", 8},
    {"TripleDES-3key", "CxTripleDes.so", 24, "DES-EDE3-CBC", 8},
};

// The index order is relied on in main: registration and the summary both use kVariants[0..2], so
// Name builds the same string each time.
const char* const kVariants[] = {"plugin", "openssl-key-per-sector", "openssl-key-once"};

std::string BinDir() {
  const char* dir = std::getenv("QUILLET_BIN_DIR");
  return dir && *dir ? dir : QUILLET_DEFAULT_BIN_DIR;
}

// Fixed key and data patterns, so every contender starts from the same bytes; each case uses only
// the first keyLength bytes of key.
struct Data {
  uint8_t key[kMaxMethodKeyLength];
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBytes);
  Data() {
    for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 13);
  }
};

// The per-sector IV: cheap and the same for every contender.
inline void SectorIv(uint8_t* iv, size_t sector) {
  // Only the first 8 IV bytes hold the sector index, little-endian; callers zero the array once,
  // so for sector 3 a 16-byte AES IV is 03 followed by fifteen zero bytes.
  for (int i = 0; i < 8; ++i) iv[i] = uint8_t(sector >> (8 * i));
}

void RunPlugin(benchmark::State& state, CxCipherFn fn, const CipherCase& c) {
  Data d;
  uint8_t iv[kMaxMethodIvLength] = {};
  for (auto _ : state) {
    for (size_t s = 0; s < kSectors; ++s) {
      SectorIv(iv, s);
      uint8_t* sector = d.buffer.data() + s * kSector;
      // Enciphered in place, so each iteration works on the previous iteration's output; this
      // changes the bytes but not the work done.
      fn(d.key, c.keyLength, iv, sector, sector, kSector);
    }
    benchmark::DoNotOptimize(d.buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void RunOpenSsl(benchmark::State& state, const CipherCase& c, bool encrypt, bool keyPerSector) {
  Data d;
  uint8_t iv[kMaxMethodIvLength] = {};
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
      EVP_CIPHER_fetch(nullptr, c.openSslName, nullptr), EVP_CIPHER_free);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const int enc = encrypt ? 1 : 0;
  // Key length and padding can only be changed after a cipher is set and before the key is, hence
  // the first init without a key; Blowfish needs this to take 56 bytes instead of its default.
  if (!cipher || !ctx || !EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) ||
      !EVP_CIPHER_CTX_set_key_length(ctx.get(), int(c.keyLength)) ||
      !EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
      !EVP_CipherInit_ex2(ctx.get(), nullptr, d.key, iv, enc, nullptr)) {
    state.SkipWithError("OpenSSL cannot set up the cipher");
    return;
  }
  // A null key makes EVP_CipherInit_ex2 keep the key already scheduled and only reset the IV, so
  // the key-once variant times bare CBC per sector.
  const uint8_t* key = keyPerSector ? d.key : nullptr;
  for (auto _ : state) {
    for (size_t s = 0; s < kSectors; ++s) {
      SectorIv(iv, s);
      uint8_t* sector = d.buffer.data() + s * kSector;
      int written = 0;
      // Each sector starts a fresh CBC chain from its own IV; with padding off, 512 bytes (a whole
      // number of 8- and 16-byte blocks) come out in full from the update, so no final call is
      // needed.
      if (!EVP_CipherInit_ex2(ctx.get(), nullptr, key, iv, enc, nullptr) ||
          !EVP_CipherUpdate(ctx.get(), sector, &written, sector, int(kSector))) {
        state.SkipWithError("OpenSSL failed");
        return;
      }
    }
    benchmark::DoNotOptimize(d.buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// Keeps every run's CPU time per iteration, by benchmark name, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Skips aggregate rows and failed runs; the key is the registered name, and the time is per
      // iteration in the default unit, nanoseconds.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
      }
    }
  }

  // Median over repetitions; 0 when the benchmark did not run.
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    // With an even count this takes the upper middle value: four times give index 2.
    return t[t.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

std::string Name(const CipherCase& c, const char* direction, const char* variant) {
  return std::string(c.label) + "/" + direction + "/" + variant;
}

}  // namespace

int main(int argc, char** argv) {
  // Loading one provider by hand stops the default one from loading by itself.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loaded by hand as well, because loading legacy (needed for BF-CBC) would otherwise keep the
  // default provider from loading.
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");

  for (const CipherCase& c : kCases) {
    const std::string path = BinDir() + "/" + c.file;
    quillet::platform::ModuleHandle module = quillet::platform::LoadModule(path);
    auto* encrypt = module ? reinterpret_cast<CxCipherFn>(quillet::platform::ModuleSymbol(module, "CxEncrypt")) : nullptr;
    auto* decrypt = module ? reinterpret_cast<CxCipherFn>(quillet::platform::ModuleSymbol(module, "CxDecrypt")) : nullptr;
    if (!encrypt || !decrypt) {
      std::fprintf(stderr, "cannot load the plug-in %s\n", path.c_str());
      return 1;
    }
    // Registered before Initialize, so a benchmark filter can pick among them; a filtered-out
    // benchmark never reports, and its row is skipped in the summary.
    for (const bool enc : {true, false}) {
      const char* direction = enc ? "encrypt" : "decrypt";
      benchmark::RegisterBenchmark(Name(c, direction, kVariants[0]).c_str(),
                                   [=](benchmark::State& s) { RunPlugin(s, enc ? encrypt : decrypt, c); });
      benchmark::RegisterBenchmark(Name(c, direction, kVariants[1]).c_str(),
                                   [=](benchmark::State& s) { RunOpenSsl(s, c, enc, true); });
      benchmark::RegisterBenchmark(Name(c, direction, kVariants[2]).c_str(),
                                   [=](benchmark::State& s) { RunOpenSsl(s, c, enc, false); });
    }
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Names the AES implementation Crypto++ picks on this machine.
  std::printf("Crypto++ AES provider: %s\n",
              CryptoPP::AES::Encryption().AlgorithmProvider().c_str());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-15s %-8s %12s %12s %12s %12s %12s\n", "cipher", "dir", "plugin MB/s",
              "EVP rekey", "EVP once", "vs rekey", "vs once");
  for (const CipherCase& c : kCases) {
    for (const char* direction : {"encrypt", "decrypt"}) {
      const double plugin = reporter.Time(Name(c, direction, kVariants[0]));
      const double rekey = reporter.Time(Name(c, direction, kVariants[1]));
      const double once = reporter.Time(Name(c, direction, kVariants[2]));
      if (plugin == 0 || rekey == 0 || once == 0) continue;  // filtered out
      // Turns nanoseconds per 64 KiB iteration into MB/s: 65536 ns gives 1 byte per ns, so 1000
      // MB/s.
      const auto mbps = [](double ns) { return double(kBytes) / ns * 1e9 / 1e6; };
      std::printf("%-15s %-8s %12.1f %12.1f %12.1f %12.2f %12.2f\n", c.label, direction,
                  mbps(plugin), mbps(rekey), mbps(once), rekey / plugin, once / plugin);
    }
  }
  // Unloaded in the reverse order of loading.
  if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  return 0;
}
