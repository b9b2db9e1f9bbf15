// Sends one composed message to an SMTP server over plain TCP, with optional AUTH LOGIN. Made for
// one message: created with server and port, filled, Send called once, then discarded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  // Reads lines until one whose fourth character is a space; that last line is the reply.
  bool ReadReply(std::string* line);
  // Checks the reply code: true for 100 to 399. The text after the code becomes the status text.
  bool CheckReply(const std::string& line, int* code);
  enum class Outcome { Passed, Refused, Failed };  // Refused: a reply came and failed its check
  // Sends the command with CR LF, then reads and checks the reply.
  Outcome Exchange(std::string_view command, int* code = nullptr);
  bool Command(std::string_view command) { return Exchange(command) == Outcome::Passed; }
  bool Hello();
  bool Authenticate();
  bool SendMailFrom();
  bool SendRecipients();
  bool SendData();

  MailMessage message_;
  std::string login_;
  std::string password_;
  std::string greeting_;
};

// Doubles a "." that starts a line, so a body line "." cannot end the DATA section early.
std::string DotStuff(std::string_view text);

}  // namespace quillet
