// The body every cipher method plug-in shares: CBC without padding over a Crypto++ block cipher.
//
// The service hands over the key on every call (one call per 512-byte sector), so each thread
// keeps its keyed cipher objects in a small cache and a repeated key skips the key schedule.
// Nothing else survives a call: every call starts from the IV it is given.
#pragma once

#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "common/method_info.h"

// The three entry points are the only symbols a plug-in exports (see also exports.map).
#define QUILLET_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace quillet::plugin {

// Return values of the entry points. The service ignores them; tools and tests do not.
inline constexpr int kCipherOk = 0;
inline constexpr int kCipherBadArgument = 1;  // null pointer, key length or data length refused
inline constexpr int kCipherFailed = 2;       // the cipher library failed (out of memory)

// What a plug-in advertises in its MethodInfo, and what it then accepts.
struct MethodSpec {
  const char16_t* name;
  uint32_t defaultKeyLength;
  uint32_t minKeyLength;
  uint32_t maxKeyLength;
  uint32_t keyLengthStep;
  uint32_t ivLength;

  constexpr bool AcceptsKeyLength(uint32_t keyLength) const {
    return KeyLengthOffered(minKeyLength, maxKeyLength, keyLengthStep, keyLength);
  }
};

int FillMethodInfo(const MethodSpec& method, MethodInfo* info);

// Checks what every call must satisfy. A refused call wipes the output, so a caller that ignores
// the return value writes zeros rather than plaintext where ciphertext belongs.
int CheckCipherCall(const MethodSpec& method, const uint8_t* key, uint32_t keyLength,
                    const uint8_t* iv, const uint8_t* input, uint8_t* output, uint32_t length);
void WipeOutput(uint8_t* output, uint32_t length);

// Keyed CBC objects of one direction, least recently used evicted. Keys are compared in full and
// in constant time; slots keep the key in wiped-on-release memory.
template <class Mode>
class KeyedModeCache {
 public:
  // The object keyed with key[0, keyLength), positioned at iv.
  Mode& Get(const uint8_t* key, uint32_t keyLength, const uint8_t* iv, uint32_t ivLength) {
    if (Matches(slots_[recent_], key, keyLength)) return Resume(recent_, iv, ivLength);
    for (size_t i = 0; i < kSlots; ++i) {
      if (i != recent_ && Matches(slots_[i], key, keyLength)) return Resume(i, iv, ivLength);
    }
    const size_t victim = Victim();
    Slot& slot = slots_[victim];
    slot.keyLength = 0;  // stays empty if keying throws
    std::fill(slot.key.begin(), slot.key.end(), 0);  // no tail of the evicted key stays behind
    if (!slot.mode) slot.mode = std::make_unique<Mode>();
    slot.mode->SetKeyWithIV(key, keyLength, iv, ivLength);
    std::copy(key, key + keyLength, slot.key.begin());
    slot.keyLength = keyLength;
    slot.lastUse = ++clock_;
    recent_ = victim;
    return *slot.mode;
  }

 private:
  // A thread of the service works for a handful of mounted vaults at a time, each with one key.
  static constexpr size_t kSlots = 8;

  struct Slot {
    uint32_t keyLength = 0;  // 0: empty
    uint64_t lastUse = 0;
    CryptoPP::FixedSizeSecBlock<CryptoPP::byte, kMaxMethodKeyLength> key;
    std::unique_ptr<Mode> mode;
  };

  static bool Matches(const Slot& slot, const uint8_t* key, uint32_t keyLength) {
    return slot.keyLength == keyLength && CryptoPP::VerifyBufsEqual(slot.key.begin(), key, keyLength);
  }

  Mode& Resume(size_t index, const uint8_t* iv, uint32_t ivLength) {
    Slot& slot = slots_[index];
    slot.lastUse = ++clock_;
    recent_ = index;
    slot.mode->Resynchronize(iv, static_cast<int>(ivLength));
    return *slot.mode;
  }

  size_t Victim() const {
    size_t victim = 0;
    for (size_t i = 0; i < kSlots; ++i) {
      if (slots_[i].keyLength == 0) return i;
      if (slots_[i].lastUse < slots_[victim].lastUse) victim = i;
    }
    return victim;
  }

  std::array<Slot, kSlots> slots_;
  size_t recent_ = 0;
  uint64_t clock_ = 0;
};

// One whole CxEncrypt or CxDecrypt call; Mode is CryptoPP::CBC_Mode<Cipher>::Encryption or
// ::Decryption. Input and output may be the same buffer.
template <class Mode>
int RunCbc(const MethodSpec& method, const uint8_t* key, uint32_t keyLength, const uint8_t* iv,
           const uint8_t* input, uint8_t* output, uint32_t length) noexcept {
  if (const int status = CheckCipherCall(method, key, keyLength, iv, input, output, length);
      status != kCipherOk || length == 0) {
    return status;
  }
  try {
    thread_local KeyedModeCache<Mode> cache;
    cache.Get(key, keyLength, iv, method.ivLength).ProcessData(output, input, length);
    return kCipherOk;
  } catch (...) {
    WipeOutput(output, length);
    return kCipherFailed;
  }
}

}  // namespace quillet::plugin
