// Sends one composed message to an SMTP server over plain TCP, with optional AUTH LOGIN. Made for
// one message: created with server and port, filled, Send called once, then discarded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mail/mail_message.h"
#include "desktop/net/tcp_connection.h"

namespace quillet {

inline constexpr char kStatusTimeoutError[] = "Timeout error";
inline constexpr char kStatusInvalidReply[] = "Invalid reply";
inline constexpr char kStatusInvalidReplyCode[] = "Invalid reply code";
inline constexpr char kStatusCannotConnect[] = "Could not connect to the SMTP server";
inline constexpr char kStatusBadLogin[] = "Invalid username or password";
inline constexpr char kStatusSent[] = "The operation has been completed successfully";
inline constexpr char kStatusBadAddress[] = "An e-mail address holds a line break";
inline constexpr char kStatusPlainAuthRefused[] =
    "The SMTP server offers no encryption (STARTTLS), and the login and password are not sent "
    "unencrypted to a server on another machine unless unencrypted login is allowed in the mail "
    "settings (SMTPAllowPlainAuth)";
inline constexpr char kStatusStartTlsRefused[] = "The SMTP server offered STARTTLS, then refused it";
inline constexpr char kStatusNoTls[] = "No encrypted connection with the SMTP server";

// Whether the login and password may be sent with AUTH LOGIN: always inside TLS, and over plain
// TCP only to this machine (a loopback address or "localhost") or when the user allowed it.
bool PlainAuthPermitted(std::string_view server, bool encrypted, bool allowPlainAuth);
// A loopback address (127.0.0.0/8, ::1) or "localhost", by its text; no name is resolved.
bool IsLoopbackServer(std::string_view server);

class SMTPConnection : public TCPConnection {
 public:
  // A reply longer than this many lines is refused: a server cannot hold the client for ever by
  // sending continuation lines.
  static constexpr int kMaxReplyLines = 1000;

  SMTPConnection(std::string server, uint16_t port);
  ~SMTPConnection() override;

  // Runs the whole dialogue; true only when the server accepted the message.
  bool Send();

  void SetLogin(std::string_view login) { login_ = login; }
  void SetPassword(std::string_view password) { password_ = password; }
  // Lets AUTH LOGIN go over an unencrypted connection to another machine ("SMTPAllowPlainAuth").
  void SetAllowPlainAuth(bool allow) { allowPlainAuth_ = allow; }

  void SetOrganization(std::string_view text) { message_.SetOrganization(text); }
  void SetFrom(std::string_view address, std::string_view name) { message_.SetFrom(address, name); }
  void SetSubject(std::string_view text) { message_.SetSubject(text); }
  void SetHtmlBody(std::string_view html) { message_.SetHtmlBody(html); }
  void AddRecipient(std::string_view address) { message_.AddRecipient(address); }
  bool AddAttachment(const std::string& path) { return message_.AddAttachment(path); }
  std::string ComposeData() { return message_.Compose(); }

  MailMessage& Message() { return message_; }
  const MailMessage& Message() const { return message_; }

 private:
  // Reads lines until one whose fourth character is a space; that last line is the reply. All
  // its lines are kept in replyLines_.
  bool ReadReply(std::string* line);
  // Checks the reply code: true for 100 to 399. The text after the code becomes the status text.
  bool CheckReply(const std::string& line, int* code);
  enum class Outcome { Passed, Refused, Failed };  // Refused: a reply came and failed its check
  // Sends the command with CR LF, then reads and checks the reply.
  Outcome Exchange(std::string_view command, int* code = nullptr);
  bool Command(std::string_view command) { return Exchange(command) == Outcome::Passed; }
  bool Hello();
  // Whether the last reply (an EHLO reply) names the extension, as the first word of a line
  // after the first.
  bool Offers(std::string_view extension) const;
  // STARTTLS, the handshake, and the greeting `hello` again inside the encrypted session.
  bool Encrypt(const std::string& hello);
  bool Authenticate();
  bool SendMailFrom();
  bool SendRecipients();
  bool SendData();

  MailMessage message_;
  std::string login_;
  std::string password_;
  std::string greeting_;
  std::vector<std::string> replyLines_;
  bool allowPlainAuth_ = false;
};

// Doubles a "." that starts a line, so a body line "." cannot end the DATA section early.
std::string DotStuff(std::string_view text);

}  // namespace quillet
