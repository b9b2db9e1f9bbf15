/*
 * Lays out, parses, checks and enciphers the image's 512-byte header. The CRC over bytes 20..63
 * and the magic are how CheckHeader tells whether a method and key fit, since only a fitting pair
 * deciphers to values that match both.
 */
#include "service/vault/vault_header.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/crc32.h"

namespace quillet {

DerivedKey::~DerivedKey() {
  // Runs for every copy too, since each copy has its own destructor.
  CryptoPP::SecureWipeBuffer(key.data(), key.size());
  CryptoPP::SecureWipeBuffer(iv.data(), iv.size());
}

void BuildPlainHeader(const VaultHeaderFields& fields, std::span<const uint8_t> filler,
                      uint8_t header[kHeaderSize]) {
  // Zeroing first leaves reserved bytes 8..15 zero, and zero wherever the filler falls short.
  std::memset(header, 0, kHeaderSize);
  std::copy(fields.salt.begin(), fields.salt.end(), header + kHeaderSaltOffset);
  std::memcpy(header + kHeaderMagicOffset, kHeaderMagic, sizeof kHeaderMagic);
  std::copy(fields.vaultId.bytes.begin(), fields.vaultId.bytes.end(), header + kHeaderVaultIdOffset);
  StoreLe64(header + kHeaderVolumeSizeOffset, fields.volumeSize);
  std::copy(fields.sectorIvBase.begin(), fields.sectorIvBase.end(), header + kHeaderIvBaseOffset);
  // The CRC covers bytes 20..63 only, so the filler can be copied after it.
  StoreLe32(header + kHeaderCrcOffset,
            Crc32({header + kHeaderMagicOffset, kHeaderFillerOffset - kHeaderMagicOffset}));
  std::copy_n(filler.begin(), std::min(filler.size(), kHeaderFillerLength), header + kHeaderFillerOffset);
}

VaultHeaderFields ParsePlainHeader(const uint8_t header[kHeaderSize]) {
  VaultHeaderFields fields;
  std::copy_n(header + kHeaderSaltOffset, fields.salt.size(), fields.salt.begin());
  std::copy_n(header + kHeaderVaultIdOffset, fields.vaultId.bytes.size(), fields.vaultId.bytes.begin());
  fields.volumeSize = LoadLe64(header + kHeaderVolumeSizeOffset);
  std::copy_n(header + kHeaderIvBaseOffset, fields.sectorIvBase.size(), fields.sectorIvBase.begin());
  return fields;
}

bool CheckHeader(const MethodEntry& method, uint32_t keyLength, const DerivedKey& key,
                 const uint8_t header[kHeaderSize], uint8_t plain[kHeaderSize]) {
  // Bytes 0..15 (salt and reserved) are never enciphered, so they are copied as they stand.
  std::memcpy(plain, header, kHeaderEncipheredOffset);
  method.decrypt(key.key.data(), keyLength, key.iv.data(), header + kHeaderEncipheredOffset,
                 plain + kHeaderEncipheredOffset, uint32_t(kHeaderEncipheredLength));
  const uint32_t crc = Crc32({plain + kHeaderMagicOffset, kHeaderFillerOffset - kHeaderMagicOffset});
  return crc == LoadLe32(plain + kHeaderCrcOffset) &&
         std::memcmp(plain + kHeaderMagicOffset, kHeaderMagic, sizeof kHeaderMagic) == 0;
}

void EncipherHeader(const MethodEntry& method, uint32_t keyLength, const DerivedKey& key,
                    uint8_t header[kHeaderSize]) {
  // The 496 bytes are one unit under the key's own IV, not a per-sector IV.
  method.encrypt(key.key.data(), keyLength, key.iv.data(), header + kHeaderEncipheredOffset,
                 header + kHeaderEncipheredOffset, uint32_t(kHeaderEncipheredLength));
}

}  // namespace quillet
