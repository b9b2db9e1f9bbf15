// The image's first sector, `VaultHeader`. Bytes 0..15 are in plain; bytes 16..511 are
// enciphered as one unit with the key and IV derived from the vault password and `Salt`. The
// header does not name its cipher method: opening finds it by trial.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/random.h"
#include "service/vault/method_table.h"

namespace quillet {

inline constexpr size_t kHeaderSize = 512;
inline constexpr size_t kHeaderSaltOffset = 0;        // 8 random bytes, plain
inline constexpr size_t kHeaderReservedOffset = 8;    // 8 zero bytes, plain
inline constexpr size_t kHeaderCrcOffset = 16;        // u32 CRC-32 of bytes 20..63
inline constexpr size_t kHeaderMagicOffset = 20;      // "CXhd"
inline constexpr size_t kHeaderVaultIdOffset = 24;    // 16-byte GUID
inline constexpr size_t kHeaderVolumeSizeOffset = 40; // u64
inline constexpr size_t kHeaderIvBaseOffset = 48;     // 16 bytes, `SectorIvBase`
inline constexpr size_t kHeaderFillerOffset = 64;     // random to the end
inline constexpr size_t kHeaderEncipheredOffset = kHeaderCrcOffset;
inline constexpr size_t kHeaderEncipheredLength = kHeaderSize - kHeaderEncipheredOffset;
inline constexpr size_t kHeaderFillerLength = kHeaderSize - kHeaderFillerOffset;
inline constexpr char kHeaderMagic[4] = {'C', 'X', 'h', 'd'};

static_assert(kHeaderReservedOffset == kHeaderSaltOffset + 8);
static_assert(kHeaderCrcOffset == kHeaderReservedOffset + 8);
static_assert(kHeaderMagicOffset == kHeaderCrcOffset + 4);
static_assert(kHeaderVaultIdOffset == kHeaderMagicOffset + 4);
static_assert(kHeaderVolumeSizeOffset == kHeaderVaultIdOffset + 16);
static_assert(kHeaderIvBaseOffset == kHeaderVolumeSizeOffset + 8);
static_assert(kHeaderFillerOffset == kHeaderIvBaseOffset + 16);
static_assert(kHeaderEncipheredLength == 496 && kHeaderEncipheredLength % 16 == 0);

// Smallest and largest volume an image may describe.
inline constexpr uint64_t kMinVolumeSize = 1048576;
inline constexpr uint64_t kMaxVolumeSize = 0x7FFFFFFFFFFFFFFFull;

// Key material derived from a password and the image's `Salt`; the cipher uses the first
// key-length and IvLength bytes. Wiped when destroyed.
struct DerivedKey {
  std::array<uint8_t, 64> key{};
  std::array<uint8_t, 16> iv{};
  DerivedKey() = default;
  DerivedKey(const DerivedKey&) = default;
  DerivedKey& operator=(const DerivedKey&) = default;
  ~DerivedKey();
};

struct VaultHeaderFields {
  std::array<uint8_t, 8> salt{};
  platform::Guid vaultId;
  uint64_t volumeSize = 0;
  std::array<uint8_t, 16> sectorIvBase{};
};

// Lays out a plain header: the fields, their CRC and the filler.
void BuildPlainHeader(const VaultHeaderFields& fields, std::span<const uint8_t> filler,
                      uint8_t header[kHeaderSize]);
VaultHeaderFields ParsePlainHeader(const uint8_t header[kHeaderSize]);

// Deciphers bytes 16..511 of `header` with one method and key length into `plain` (bytes 0..15
// copied as they are); true when the CRC and the magic match.
bool CheckHeader(const MethodEntry& method, uint32_t keyLength, const DerivedKey& key,
                 const uint8_t header[kHeaderSize], uint8_t plain[kHeaderSize]);
// Enciphers bytes 16..511 of a plain header in place.
void EncipherHeader(const MethodEntry& method, uint32_t keyLength, const DerivedKey& key,
                    uint8_t header[kHeaderSize]);

}  // namespace quillet
