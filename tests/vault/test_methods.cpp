/*
 * Gives the vault tests cipher rows built on Crypto++ CBC modes for AES and Blowfish, plus helpers
 * for repeatable byte patterns, whole-file reads and writes, file lengths and hex text. Each row's
 * encrypt and decrypt point at a RunCbc instantiation. RunCbc keeps a per-thread cache of keyed
 * mode objects, so a later call with the same key only resets the IV.
 */
#include "tests/vault/test_methods.h"

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace quillet::test {
namespace {

// Keyed once per thread and key: Blowfish's key schedule would otherwise dominate every test.
template <class Mode>
int RunCbc(const uint8_t* key, uint32_t keyLength, const uint8_t* iv, const uint8_t* in, uint8_t* out,
           uint32_t length) {
  struct Cached {
    std::vector<uint8_t> key;
    Mode mode;
  };
  // The cache holds at most nine entries. A miss with nine already held drops the oldest one
  // first.
  thread_local std::vector<std::unique_ptr<Cached>> cache;
  Cached* hit = nullptr;
  for (auto& c : cache) {
    // Entries are added only on a miss, so no key appears twice and at most one entry matches.
    if (c->key.size() == keyLength && std::memcmp(c->key.data(), key, keyLength) == 0) hit = c.get();
  }
  if (hit == nullptr) {
    if (cache.size() > 8) cache.erase(cache.begin());
    cache.push_back(std::make_unique<Cached>());
    hit = cache.back().get();
    hit->key.assign(key, key + keyLength);
    hit->mode.SetKeyWithIV(key, keyLength, iv);
  } else {
    // Resynchronize restarts the CBC chain from this call's IV while keeping the key schedule, so
    // each call is enciphered independently of earlier ones.
    hit->mode.Resynchronize(iv);
  }
  hit->mode.ProcessData(out, in, length);
  return 0;
}

MethodEntry Row(const char16_t* name, uint32_t min, uint32_t max, uint32_t step, uint32_t iv,
                CxCipherFn encrypt, CxCipherFn decrypt) {
  MethodEntry entry{};
  // entry was value-initialized, so Name characters past the copied ones stay zero.
  for (size_t i = 0; name[i] != 0; ++i) entry.info.Name[i] = name[i];
  // The default key length is always the largest allowed.
  entry.info.DefaultKeyLength = max;
  entry.info.MinKeyLength = min;
  entry.info.MaxKeyLength = max;
  entry.info.KeyLengthStep = step;
  entry.info.IvLength = iv;
  entry.encrypt = encrypt;
  entry.decrypt = decrypt;
  return entry;
}

}  // namespace

MethodEntry AesRow() {
  return Row(u"AES (test)", 16, 32, 8, 16, &RunCbc<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>,
             &RunCbc<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>);
}

MethodEntry BlowfishRow() {
  return Row(u"Blowfish (test)", 8, 56, 8, 8, &RunCbc<CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption>,
             &RunCbc<CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption>);
}

MethodTable CryptoppMethods() {
  MethodTable table;
  table.Append(AesRow());
  table.Append(BlowfishRow());
  return table;
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  // The +1 keeps seed 0 from starting at a zero state. Xorshift maps zero to zero, so every byte
  // would be 0; with +1, seed 0 starts at x = 1.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low eight bits of the state after one xorshift round.
    bytes[i] = uint8_t(x);
  }
  return bytes;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint64_t FileLength(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A missing or unreadable file reports length 0 instead of failing.
  return ec ? 0 : uint64_t(size);
}

std::string Hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // The high nibble comes first, so byte 0x1f becomes "1f".
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

}  // namespace quillet::test
