// The cipher method plug-ins as the service sees them: loaded from the program folder, described
// by MethodInfo, and enciphering exactly as OpenSSL does for every key length they offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/method_info.h"
#include "platform/module.h"
#include "tests/plugins/openssl_cbc.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using Bytes = std::vector<uint8_t>;

struct PluginCase {
  const char* file;
  std::u16string name;
  uint32_t defaultKeyLength, minKeyLength, maxKeyLength, keyLengthStep, ivLength;
  std::string (*openSslName)(uint32_t keyLength);
};

const PluginCase kPlugins[] = {
    {"CxAes.so", u"AES", 32, 16, 32, 8, 16,
     [](uint32_t k) { return "AES-" + std::to_string(k * 8) + "-CBC"; }},
    {"CxBlowfish.so", u"Blowfish", 56, 8, 56, 8, 8, [](uint32_t) { return std::string("BF-CBC"); }},
    {"CxTripleDes.so", u"Triple DES", 24, 16, 24, 8, 8,
     [](uint32_t k) { return std::string(k == 16 ? "DES-EDE-CBC" : "DES-EDE3-CBC"); }},
};

struct Plugin {
  CxGetMethodInfoFn getInfo = nullptr;
  CxCipherFn encrypt = nullptr;
  CxCipherFn decrypt = nullptr;
};

// Loaded as the service loads them, and like the service never unloaded.
Plugin Load(const PluginCase& c) {
  const std::string path = test::BinDir() + "/" + c.file;
  platform::ModuleHandle module = platform::LoadModule(path);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot load " << path;
    return {};
  }
  Plugin p;
  p.getInfo = reinterpret_cast<CxGetMethodInfoFn>(platform::ModuleSymbol(module, "CxGetMethodInfo"));
  p.encrypt = reinterpret_cast<CxCipherFn>(platform::ModuleSymbol(module, "CxEncrypt"));
  p.decrypt = reinterpret_cast<CxCipherFn>(platform::ModuleSymbol(module, "CxDecrypt"));
  EXPECT_TRUE(p.getInfo && p.encrypt && p.decrypt) << path << " lacks an entry point";
  return p;
}

std::vector<uint32_t> KeyLengths(const PluginCase& c) {
  std::vector<uint32_t> lengths;
  for (uint32_t k = c.minKeyLength; k <= c.maxKeyLength; k += c.keyLengthStep) lengths.push_back(k);
  return lengths;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

bool AllZero(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

TEST(CipherPlugins, DescribeThemselvesAndExportOnlyTheEntryPoints) {
  for (const auto& c : kPlugins) {
    SCOPED_TRACE(c.file);
    const Plugin p = Load(c);
    ASSERT_TRUE(p.getInfo);
    MethodInfo info;
    std::memset(&info, 0xCC, sizeof info);
    p.getInfo(&info);
    const std::u16string name(info.Name, std::find(info.Name, info.Name + 64, u'\0'));
    EXPECT_TRUE(name == c.name) << "name is not as expected";
    EXPECT_TRUE(std::all_of(info.Name + name.size(), info.Name + 64, [](char16_t u) { return u == 0; }));
    EXPECT_EQ(info.DefaultKeyLength, c.defaultKeyLength);
    EXPECT_EQ(info.MinKeyLength, c.minKeyLength);
    EXPECT_EQ(info.MaxKeyLength, c.maxKeyLength);
    EXPECT_EQ(info.KeyLengthStep, c.keyLengthStep);
    EXPECT_EQ(info.IvLength, c.ivLength);

    if (test::HaveCommand("nm")) {
      std::string symbols;
      ASSERT_EQ(test::RunCommand("nm -D --defined-only --format=just-symbols '" + test::BinDir() +
                                     "/" + c.file + "' | sort",
                                 &symbols),
                0);
      EXPECT_EQ(symbols, "CxDecrypt\nCxEncrypt\nCxGetMethodInfo\n");
    }
  }
}

// Every key length on offer, both service lengths, both directions, in place and not. All key
// lengths of a plug-in cut their key from one 64-byte buffer, as the service's trial of key
// lengths does, so a key cache that looked at the bytes but not at the length would show here.
TEST(CipherPlugins, AgreeWithOpenSslForEveryKeyLength) {
  std::mt19937 rng(2024);
  for (const auto& c : kPlugins) {
    const Plugin p = Load(c);
    ASSERT_TRUE(p.encrypt && p.decrypt);
    const Bytes key = RandomBytes(rng, kMaxMethodKeyLength);
    for (const uint32_t keyLength : KeyLengths(c)) {
      for (const size_t length : {496u, 512u}) {
        SCOPED_TRACE(c.openSslName(keyLength) + " key " + std::to_string(keyLength) + " length " +
                     std::to_string(length));
        const Bytes iv = RandomBytes(rng, c.ivLength);
        const Bytes plain = RandomBytes(rng, length);
        const Bytes expected = test::OpenSslCbc(c.openSslName(keyLength), true, key.data(),
                                                keyLength, iv.data(), plain);
        ASSERT_EQ(expected.size(), length);

        Bytes input = plain;
        Bytes out(length);
        EXPECT_EQ(p.encrypt(key.data(), keyLength, iv.data(), input.data(), out.data(), uint32_t(length)), 0);
        EXPECT_EQ(out, expected) << "encrypt";
        EXPECT_EQ(input, plain) << "encrypt changed its input";

        Bytes back(length);
        EXPECT_EQ(p.decrypt(key.data(), keyLength, iv.data(), expected.data(), back.data(), uint32_t(length)), 0);
        EXPECT_EQ(back, plain) << "decrypt";

        // Same key and IV again: a call that carried the chain over would differ now.
        Bytes buffer = plain;
        p.encrypt(key.data(), keyLength, iv.data(), buffer.data(), buffer.data(), uint32_t(length));
        EXPECT_EQ(buffer, expected) << "encrypt in place";
        p.decrypt(key.data(), keyLength, iv.data(), buffer.data(), buffer.data(), uint32_t(length));
        EXPECT_EQ(buffer, plain) << "decrypt in place";

        EXPECT_EQ(test::OpenSslCbc(c.openSslName(keyLength), false, key.data(), keyLength,
                                   iv.data(), out),
                  plain);
      }
    }
  }
}

// The service ignores return values, so a refused call must not leave plaintext where the
// ciphertext was to go: the output is wiped.
TEST(CipherPlugins, RefuseBadCallsAndWipeTheOutput) {
  struct BadCall {
    size_t plugin;
    uint32_t keyLength;
    uint32_t length;
  };
  const BadCall calls[] = {
      {0, 0, 512},  {0, 20, 512}, {0, 64, 512}, {0, 32, 500}, {0, 32, 8},
      {1, 4, 512},  {1, 12, 512}, {1, 64, 512}, {1, 56, 500},
      {2, 8, 512},  {2, 20, 512}, {2, 32, 512}, {2, 24, 4},
  };
  const Bytes key(kMaxMethodKeyLength, 0x5A);
  const Bytes iv(kMaxMethodIvLength, 0x11);
  for (const auto& call : calls) {
    const PluginCase& c = kPlugins[call.plugin];
    SCOPED_TRACE(std::string(c.file) + " key " + std::to_string(call.keyLength) + " length " +
                 std::to_string(call.length));
    const Plugin p = Load(c);
    ASSERT_TRUE(p.encrypt && p.decrypt);
    for (const CxCipherFn fn : {p.encrypt, p.decrypt}) {
      Bytes buffer(call.length, 0xA7);
      EXPECT_NE(fn(key.data(), call.keyLength, iv.data(), buffer.data(), buffer.data(), call.length), 0);
      EXPECT_TRUE(AllZero(buffer));
    }
  }
  for (const auto& c : kPlugins) {
    SCOPED_TRACE(c.file);
    const Plugin p = Load(c);
    ASSERT_TRUE(p.encrypt);
    const Bytes input(512, 0xA7);
    Bytes out(512, 0xA7);
    EXPECT_NE(p.encrypt(nullptr, c.defaultKeyLength, iv.data(), input.data(), out.data(), 512), 0);
    EXPECT_TRUE(AllZero(out));
    out.assign(512, 0xA7);
    EXPECT_NE(p.encrypt(key.data(), c.defaultKeyLength, nullptr, input.data(), out.data(), 512), 0);
    EXPECT_TRUE(AllZero(out));
    EXPECT_NE(p.encrypt(key.data(), c.defaultKeyLength, iv.data(), input.data(), nullptr, 512), 0);
    EXPECT_EQ(p.encrypt(key.data(), c.defaultKeyLength, iv.data(), nullptr, nullptr, 0), 0);
  }
}

// Many threads at once across all plug-ins, each thread with more keys per plug-in than it keeps
// keyed (so keys are evicted and come back) and each key used twice running (so cached keys are
// hit too). Every result is checked against OpenSSL's, computed beforehand.
TEST(CipherPlugins, ConcurrentCallsWithManyKeys) {
  constexpr int kThreads = 6;
  constexpr int kKeysPerThread = 30;  // 10 per plug-in
  constexpr int kRounds = 10;
  constexpr uint32_t kLength = 512;

  struct Job {
    Plugin plugin;
    uint32_t keyLength;
    Bytes key, iv, plain, cipher;
  };
  std::mt19937 rng(7);
  std::vector<Plugin> plugins;
  for (const auto& c : kPlugins) plugins.push_back(Load(c));
  std::vector<std::vector<Job>> jobs(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysPerThread; ++k) {
      const size_t which = size_t(t + k) % std::size(kPlugins);
      const PluginCase& c = kPlugins[which];
      ASSERT_TRUE(plugins[which].encrypt && plugins[which].decrypt);
      const std::vector<uint32_t> lengths = KeyLengths(c);
      Job job{plugins[which], lengths[rng() % lengths.size()], RandomBytes(rng, kMaxMethodKeyLength),
              RandomBytes(rng, c.ivLength), RandomBytes(rng, kLength), {}};
      job.cipher = test::OpenSslCbc(c.openSslName(job.keyLength), true, job.key.data(),
                                    job.keyLength, job.iv.data(), job.plain);
      ASSERT_EQ(job.cipher.size(), kLength);
      jobs[t].push_back(std::move(job));
    }
  }

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Bytes buffer(kLength);
      for (int round = 0; round < kRounds; ++round) {
        for (const Job& job : jobs[t]) {
          for (int repeat = 0; repeat < 2; ++repeat) {
            buffer = job.plain;
            job.plugin.encrypt(job.key.data(), job.keyLength, job.iv.data(), buffer.data(),
                               buffer.data(), kLength);
            if (buffer != job.cipher) ++wrong;
            job.plugin.decrypt(job.key.data(), job.keyLength, job.iv.data(), buffer.data(),
                               buffer.data(), kLength);
            if (buffer != job.plain) ++wrong;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quillet
