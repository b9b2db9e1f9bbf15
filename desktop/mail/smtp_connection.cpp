/*
 * Runs one SMTP dialogue for a MailMessage over the inherited TCP connection. Send checks the
 * addresses, connects and reads the greeting. It then calls Hello, Authenticate (only with a
 * login), SendMailFrom, SendRecipients and SendData in that order. Every step goes through
 * Exchange, which sends one line and classes the reply as passed, refused or failed. The free
 * helpers decide whether a login may cross an unencrypted link, and dot-stuff the data.
 */
#include "desktop/mail/smtp_connection.h"

#include <algorithm>

#include "common/text.h"
#include "desktop/net/base64.h"
#include "platform/tcp_socket.h"

namespace quillet {
namespace {

bool ContainsIgnoreCase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return false;
  for (size_t i = 0; i + what.size() <= text.size(); ++i) {
    if (EqualsIgnoreCase(text.substr(i, what.size()), what)) return true;
  }
  return false;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IsLoopbackServer(std::string_view server) {
  if (EqualsIgnoreCase(server, "localhost") || server == "::1" || server == "[::1]") return true;
  // Dotted IPv4 with four decimal parts, the first 127.
  int parts = 0;
  size_t pos = 0;
  while (pos <= server.size()) {
    size_t end = server.find('.', pos);
    if (end == std::string_view::npos) end = server.size();
    const std::string_view part = server.substr(pos, end - pos);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
    ++parts;
    pos = end + 1;
  }
  return parts == 4;
}

bool PlainAuthPermitted(std::string_view server, bool encrypted, bool allowPlainAuth) {
  return encrypted || allowPlainAuth || IsLoopbackServer(server);
}

std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // The first character counts as a line start, and so does each character after an LF: ".a\n.b"
  // becomes "..a\n..b".
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

SMTPConnection::SMTPConnection(std::string server, uint16_t port)
    : TCPConnection(std::move(server), port) {}

SMTPConnection::~SMTPConnection() { Disconnect(); }

// Lines under four characters are refused because the fourth character decides: "250-STARTTLS"
// continues the reply, "250 OK" ends it. With no end after kMaxReplyLines lines, the reply is
// invalid.
bool SMTPConnection::ReadReply(std::string* line) {
  replyLines_.clear();
  for (int count = 0; count < kMaxReplyLines; ++count) {
    if (!ReadLine(line)) {
      SetStatusText(kStatusTimeoutError);
      return false;
    }
    if (line->size() < 4) {
      SetStatusText(kStatusInvalidReply);
      return false;
    }
    replyLines_.push_back(*line);
    if ((*line)[3] == ' ') return true;
  }
  SetStatusText(kStatusInvalidReply);
  return false;
}

bool SMTPConnection::CheckReply(const std::string& line, int* code) {
  if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3,
                                      [](char c) { return c >= '0' && c <= '9'; })) {
    SetStatusText(kStatusInvalidReplyCode);
    return false;
  }
  // The three digits give the code; for example, "354 Go ahead" gives 354. The text after the code
  // becomes the status text even on success. Codes 400 and up come back false.
  const int value = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (code != nullptr) *code = value;
  SetStatusText(line.size() > 4 ? line.substr(4) : std::string());
  return value >= 100 && value <= 399;
}

SMTPConnection::Outcome SMTPConnection::Exchange(std::string_view command, int* code) {
  // Zeroed first so that a caller reading the code after a send or read failure sees 0, not an old
  // value.
  if (code != nullptr) *code = 0;
  std::string text(command);
  text += "\r\n";
  std::string reply;
  if (!SendText(text) || !ReadReply(&reply)) return Outcome::Failed;
  return CheckReply(reply, code) ? Outcome::Passed : Outcome::Refused;
}

bool SMTPConnection::Offers(std::string_view extension) const {
  // The first line of an EHLO reply is the server's greeting line, so extensions are read from the
  // second line on. ReadReply keeps only lines of four characters or more, so substr(4) is in
  // range.
  for (size_t i = 1; i < replyLines_.size(); ++i) {
    const std::string_view text = std::string_view(replyLines_[i]).substr(4);
    const std::string_view word = text.substr(0, text.find(' '));
    if (EqualsIgnoreCase(word, extension)) return true;
  }
  return false;
}

bool SMTPConnection::Encrypt(const std::string& hello) {
  const Outcome outcome = Exchange("STARTTLS");
  if (outcome == Outcome::Refused) SetStatusText(std::string(kStatusStartTlsRefused) + ": " + StatusText());
  if (outcome != Outcome::Passed) return false;
  if (!StartTls()) {
    SetStatusText(std::string(kStatusNoTls) + ": " + StatusText());
    return false;
  }
  // What the server said before the handshake may have been changed on the way; its extensions
  // are asked again.
  return Command(hello);
}

bool SMTPConnection::Hello() {
  const std::string host = platform::LocalHostName();
  // A login forces EHLO even when the greeting lacks "ESMTP".
  const bool extended = !login_.empty() || ContainsIgnoreCase(greeting_, "ESMTP");
  const std::string hello = (extended ? "EHLO " : "HELO ") + host;
  const Outcome first = Exchange(hello);
  // Whenever the server offers encryption it is used; a failure to set it up ends the dialogue
  // rather than going on in plain text.
  if (first == Outcome::Passed) return !extended || !Offers("STARTTLS") || Encrypt(hello);
  // Only a refused EHLO falls back to HELO. A failed exchange, or a refused plain HELO, ends the
  // dialogue.
  if (!extended || first == Outcome::Failed) return false;
  if (!Command("HELO " + host)) return false;
  // A server that knows only HELO knows no AUTH either.
  login_.clear();
  password_.clear();
  return true;
}

bool SMTPConnection::Authenticate() {
  // Checked before AUTH LOGIN is sent, so a refused case sends no credentials.
  if (!PlainAuthPermitted(Server(), IsEncrypted(), allowPlainAuth_)) {
    SetStatusText(kStatusPlainAuthRefused);
    return false;
  }
  if (!Command("AUTH LOGIN")) return false;
  if (!Command(Base64EncodeLine(login_))) return false;
  int code = 0;
  const Outcome outcome = Exchange(Base64EncodeLine(password_), &code);
  // Codes 535 and 421 get the bad-login text. Other refusals keep the server's reply text as the
  // status.
  if (outcome == Outcome::Refused && (code == 535 || code == 421)) SetStatusText(kStatusBadLogin);
  return outcome == Outcome::Passed;
}

bool SMTPConnection::SendMailFrom() {
  const std::string& address = message_.FromAddress();
  // While the server refuses, three forms are tried in turn: "<address>", the bare address, then
  // the form with the display name if there is one. A failed exchange stops at once.
  Outcome outcome = Exchange("MAIL FROM: <" + address + ">");
  if (outcome == Outcome::Refused) outcome = Exchange("MAIL FROM: " + address);
  if (outcome == Outcome::Refused && !message_.FromName().empty()) {
    outcome = Exchange("MAIL FROM: \"" + message_.FromName() + "\" <" + address + ">");
  }
  return outcome == Outcome::Passed;
}

bool SMTPConnection::SendRecipients() {
  for (const std::string& address : message_.Recipients()) {
    Outcome outcome = Exchange("RCPT TO: <" + address + ">");
    // Each recipient gets the same fallback to the bare address. One that still does not pass ends
    // the whole send.
    if (outcome == Outcome::Refused) outcome = Exchange("RCPT TO: " + address);
    if (outcome != Outcome::Passed) return false;
  }
  return true;
}

bool SMTPConnection::SendData() {
  if (!Command("DATA")) return false;
  // The command's own line end completes the terminator line ".".
  return Command(DotStuff(ComposeData()) + "\r\n\r\n.");
}

bool SMTPConnection::Send() {
  // An address with a line break would smuggle further commands into the dialogue.
  bool unsafe = HasLineBreak(message_.FromAddress()) || HasLineBreak(message_.FromName());
  for (const std::string& address : message_.Recipients()) unsafe = unsafe || HasLineBreak(address);
  if (unsafe) {
    SetStatusText(kStatusBadAddress);
    return false;
  }
  if (!Connect()) {
    SetStatusText(kStatusCannotConnect);
    return false;
  }
  if (!ReadReply(&greeting_)) return false;
  if (!Hello()) return false;
  if (!login_.empty() && !Authenticate()) return false;
  if (!SendMailFrom() || !SendRecipients() || !SendData()) return false;
  // The QUIT reply is not read. On the early returns above, the destructor's Disconnect closes the
  // connection.
  SendText("QUIT\r\n");
  Disconnect();
  SetStatusText(kStatusSent);
  return true;
}

}  // namespace quillet
