/*
 * Seals and unseals the catalogue file. The text is laid out as UTF-16LE in a zero-filled buffer,
 * enciphered in place with Blowfish-CBC under the fixed 8-byte key and IV, and read back up to the
 * first NUL.
 */
#include "desktop/app/catalogue_cipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

namespace quillet {
namespace {

const CryptoPP::byte* Bytes(const char* text) {
  return reinterpret_cast<const CryptoPP::byte*>(text);
}

}  // namespace

std::vector<uint8_t> SealCatalogue(std::u16string_view text) {
  // Three units take 6 bytes and are padded to 8. Four units fill exactly 8 bytes and get a
  // further zero block, making 16.
  std::vector<uint8_t> buffer(SealedCatalogueSize(text.size()), 0);
  for (size_t i = 0; i < text.size(); ++i) {
    buffer[2 * i] = uint8_t(text[i] & 0xFF);
    buffer[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher;
  cipher.SetKeyWithIV(Bytes(kCatalogueKey), 8, Bytes(kCatalogueIv), 8);
  cipher.ProcessData(buffer.data(), buffer.data(), buffer.size());
  return buffer;
}

std::optional<std::u16string> UnsealCatalogue(std::span<const uint8_t> file) {
  if (file.size() % CryptoPP::Blowfish::BLOCKSIZE != 0) return std::nullopt;
  std::vector<uint8_t> plain(file.begin(), file.end());
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cipher;
  cipher.SetKeyWithIV(Bytes(kCatalogueKey), 8, Bytes(kCatalogueIv), 8);
  cipher.ProcessData(plain.data(), plain.data(), plain.size());
  std::u16string text;
  for (size_t i = 0; i + 1 < plain.size(); i += 2) {
    const char16_t unit = char16_t(plain[i] | plain[i + 1] << 8);
    // A NUL unit inside the text also ends it here.
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

}  // namespace quillet
