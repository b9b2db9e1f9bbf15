// Cipher methods for the engine's tests that call Crypto++ directly, so the tests do not depend
// on the plug-ins, plus small helpers shared by the vault tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/random.h"
#include "service/vault/method_table.h"

namespace quillet::test {

// Row 0: AES-CBC, keys 16..32 in steps of 8, IV 16.
// Row 1: Blowfish-CBC, keys 8..56 in steps of 8, IV 8.
MethodTable CryptoppMethods();
MethodEntry AesRow();
MethodEntry BlowfishRow();

// Bytes that depend on a seed and their position, so any misplaced sector shows.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
uint64_t FileLength(const std::string& path);

std::string Hex(const uint8_t* data, size_t length);
inline std::string Hex(const platform::Guid& guid) { return Hex(guid.bytes.data(), guid.bytes.size()); }

}  // namespace quillet::test
