// Feeds arbitrary server replies to the whole SMTP dialogue: every reply the client reads, from
// the greeting to the answer after the message, comes from the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/net/memory_connection.h"
#include "desktop/mail/smtp_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::string_view replies(reinterpret_cast<const char*>(data + 1), size - 1);
  quillet::MemoryConnection<quillet::SMTPConnection> smtp(replies, (options >> 2) + 1);
  smtp.SetFrom("sender@example.test", (options & 1) ? "Encrypted file" : "");
  if (options & 2) {
    smtp.SetLogin("user");
    smtp.SetPassword("secret");
    // The fuzz peer is no loopback address: allow the login so its exchange is fuzzed too.
    smtp.SetAllowPlainAuth(true);
  }
  smtp.AddRecipient("friend@example.test");
  smtp.AddRecipient("other@example.test");
  smtp.SetHtmlBody("Encrypted file<BR>");
  smtp.Message().AddAttachment("EncryptedFile.exe", "package bytes");
  smtp.Send();
  return 0;
}
