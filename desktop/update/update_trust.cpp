/*
 * Checks what the update server sends. The public key and the list's detached signature are
 * decoded from strict base64, and the list is verified with Crypto++'s Ed25519 verifier.
 * Downloaded bytes are hashed to SHA-256, and the expected hash is taken from an entry's further
 * text. ParseUpdateKey and VerifyListSignature share DecodeStrict. Sha256Hex and EntrySha256 both
 * give 64 lower-case hex digits, so their results compare as plain strings. The functions share no
 * state.
 */
#include "desktop/update/update_trust.h"

#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <vector>

#include "common/text.h"
#include "desktop/net/base64.h"
#include "platform/file.h"

namespace quillet {
namespace {

// An Ed25519 signature is 64 bytes. A decoded reply of any other length counts as no signature at
// all.
constexpr size_t kSignatureLength = 64;

// Text of blanks only gives an empty view. Otherwise the view runs from the first to the last
// non-blank, inclusive: "  ab\r\n" gives "ab".
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict base64: whole groups of four, "=" only as fill at the end. The lenient decoder of the
// mail code would turn any text into some bytes.
std::optional<std::string> DecodeStrict(std::string_view text) {
  // Blanks are trimmed before the length check, so a key file ending in a line break still passes
  // the multiple-of-four rule.
  text = Trim(text);
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t fill = 0;
  while (fill < 2 && text[text.size() - 1 - fill] == '=') ++fill;
  for (size_t i = 0; i < text.size() - fill; ++i) {
    if (!IsBase64Char(text[i])) return std::nullopt;
  }
  return Base64Decode(text);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<UpdateKey> ParseUpdateKey(std::string_view text) {
  const auto bytes = DecodeStrict(text);
  // The key must decode to exactly 32 bytes. Base64 of 32 bytes is 44 characters ending in one
  // '='.
  if (!bytes || bytes->size() != UpdateKey().size()) return std::nullopt;
  UpdateKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::optional<UpdateKey> ReadUpdateKey(const std::string& path) {
  std::vector<uint8_t> contents;
  // A key file is one short line; anything large is not one.
  if (platform::ReadWholeFile(path, &contents) != 0 || contents.size() > 4096) return std::nullopt;
  return ParseUpdateKey(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

bool VerifyListSignature(const UpdateKey& key, std::string_view list, std::string_view signatureText,
                         std::string* error) {
  const auto signature = DecodeStrict(signatureText);
  // Malformed base64 and a wrong length both report kListNotSigned. Only a well-formed 64-byte
  // signature that fails to verify gets kBadListSignature.
  if (!signature || signature->size() != kSignatureLength) {
    *error = kListNotSigned;
    return false;
  }
  bool valid = false;
  try {
    const CryptoPP::ed25519::Verifier verifier(key.data());
    valid = verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(list.data()), list.size(),
                                   reinterpret_cast<const CryptoPP::byte*>(signature->data()),
                                   signature->size());
  } catch (const CryptoPP::Exception&) {
    valid = false;  // a key that is no point of the curve verifies nothing
  }
  // `*error` is written only on failure; a valid signature leaves it as it was.
  if (!valid) *error = kBadListSignature;
  return valid;
}

std::string Sha256Hex(std::string_view bytes) {
  CryptoPP::SHA256 hash;
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  hash.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const CryptoPP::byte b : digest) {
    // The high nibble comes first, so the byte 0xAB becomes "ab".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::optional<std::string> EntrySha256(std::string_view extra) {
  constexpr std::string_view kPrefix = "sha256=";
  size_t pos = 0;
  while (pos < extra.size()) {
    // Separators that follow one another give empty words, which the length check below skips.
    size_t end = extra.find_first_of(" \t;,", pos);
    if (end == std::string_view::npos) end = extra.size();
    const std::string_view word = extra.substr(pos, end - pos);
    // This steps past the separator. At the end of the text pos becomes size + 1, which ends the
    // loop.
    pos = end + 1;
    // A candidate must be exactly 71 characters: the 7-character prefix plus 64 digits. The prefix
    // is compared without case, so "SHA256=" is accepted too.
    if (word.size() != kPrefix.size() + 64 || !EqualsIgnoreCase(word.substr(0, kPrefix.size()), kPrefix)) continue;
    std::string hex(word.substr(kPrefix.size()));
    bool ok = true;
    for (char& c : hex) {
      ok = ok && IsHexDigit(c);
      // Upper-case digits are lowered so the result matches Sha256Hex. A word with a non-hex
      // character is skipped and later words are still tried; the first well-formed word wins.
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ok) return hex;
  }
  return std::nullopt;
}

}  // namespace quillet
