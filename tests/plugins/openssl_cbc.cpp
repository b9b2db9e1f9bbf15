/*
 * Computes reference CBC results through OpenSSL's EVP interface for the plug-in tests. OpenSslCbc
 * first makes sure the legacy and default providers are loaded, through a function-local static
 * built once per process. It then fetches the named cipher, sets the key length, turns padding off
 * and runs one update and one final over the whole input. Any OpenSSL failure fails the current
 * gtest test and returns an empty vector, with the oldest queued OpenSSL error as its text.
 */
#include "tests/plugins/openssl_cbc.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace quillet::test {
namespace {

// Loaded on first use and unloaded at exit, before OpenSSL's own clean-up runs. Loading one
// provider by hand stops the default one from loading by itself, hence both.
class Providers {
 public:
  Providers()
      : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
        default_(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~Providers() {
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
  bool loaded() const { return legacy_ != nullptr && default_ != nullptr; }

 private:
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

bool LoadProviders() {
  // Built once even if a load fails, and never retried, so after a failed first load every later
  // call reports the same failure.
  static const Providers providers;
  return providers.loaded();
}

std::string OpenSslError() {
  char text[256] = "unknown";
  // Only the oldest queued error is read; with none queued the text stays "unknown".
  if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

std::vector<uint8_t> OpenSslCbc(const std::string& cipherName, bool encrypt, const uint8_t* key,
                                uint32_t keyLength, const uint8_t* iv,
                                const std::vector<uint8_t>& input) {
  if (!LoadProviders()) {
    ADD_FAILURE() << "cannot load OpenSSL's legacy and default providers";
    return {};
  }
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
      EVP_CIPHER_fetch(nullptr, cipherName.c_str(), nullptr), EVP_CIPHER_free);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const int enc = encrypt ? 1 : 0;
  // This first init binds only the cipher, with no key or IV, so the key length can still be
  // changed before keying.
  if (!cipher || !ctx || !EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr)) {
    ADD_FAILURE() << cipherName << ": " << OpenSslError();
    return {};
  }
  // Fixed-length ciphers already match and skip the setter; only variable-key ciphers such as
  // BF-CBC take the requested length, for example a 16-byte Blowfish key.
  if (EVP_CIPHER_CTX_get_key_length(ctx.get()) != int(keyLength) &&
      !EVP_CIPHER_CTX_set_key_length(ctx.get(), int(keyLength))) {
    ADD_FAILURE() << cipherName << " refuses a key of " << keyLength << " bytes";
    return {};
  }
  // Leaves one extra block of room, since update plus final may write up to that much beyond the
  // input; the resize below trims it, so 512 bytes in gives 512 out.
  std::vector<uint8_t> output(input.size() + EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  int last = 0;
  // Padding is turned off before the second init supplies key and IV; an input that is not a whole
  // number of blocks then makes the final fail instead of being padded.
  if (!EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
      !EVP_CipherInit_ex2(ctx.get(), nullptr, key, iv, enc, nullptr) ||
      !EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), int(input.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), output.data() + written, &last)) {
    ADD_FAILURE() << cipherName << ": " << OpenSslError();
    return {};
  }
  output.resize(size_t(written) + size_t(last));
  return output;
}

}  // namespace quillet::test
