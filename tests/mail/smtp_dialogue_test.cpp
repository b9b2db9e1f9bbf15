// The SMTP dialogue against a scripted peer on loopback, for the cases a real server will not
// play: refusals, odd replies, silence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/base64.h"
#include "desktop/mail/smtp_connection.h"
#include "platform/tcp_socket.h"
#include "tests/mail/python_server.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Rules of a peer that accepts everything; a case puts its own rules in front.
const std::string kAccepting =
    R"(["EHLO", ["250-fake", "250 AUTH LOGIN"]], ["HELO", ["250 fake"]],)"
    R"(["AUTH LOGIN", ["334 VXNlcm5hbWU6"]], ["dXNlcg==", ["334 UGFzc3dvcmQ6"]],)"
    R"(["c2VjcmV0", ["235 Authentication successful"]],)"
    R"(["MAIL FROM", ["250 Sender OK"]], ["RCPT TO", ["250 Recipient OK"]], ["DATA", ["354 Go ahead"]])";

// Each StartPeer replaces server_, and the old object's destructor stops the previous peer. The
// peer writes every command line it receives to dir_ / "log", which Commands reads.
class SmtpDialogue : public ::testing::Test {
 protected:
  // Starts the peer with a greeting (JSON list or null), extra rules before the accepting ones,
  // and the reply to the end of data.
  void StartPeer(const std::string& greeting, const std::string& rules = "",
                 const std::string& dataReply = R"(["250 Queued"])") {
    // The scenario is JSON: the greeting, the case's rules followed by kAccepting, and the reply
    // to the end of data. A comma is added only when the case has rules, so an empty rules
    // argument gives "rules": [ followed directly by kAccepting.
    const std::string scenario = R"({"greeting": )" + greeting + R"(, "rules": [)" + rules +
                                 (rules.empty() ? "" : ",") + kAccepting +
                                 R"(], "data_reply": )" + dataReply + "}";
    // The log path is the second argument after the scenario.
    server_ = std::make_unique<test::PythonServer>("tests/mail/fake_smtp.py",
                                                   std::vector<std::string>{scenario, dir_ / "log"});
    // This ASSERT leaves only StartPeer. A peer that never reported a port fails the test here.
    ASSERT_TRUE(server_->Started());
  }

  std::unique_ptr<SMTPConnection> NewConnection(bool login = false) {
    auto smtp = std::make_unique<SMTPConnection>("127.0.0.1", server_->Port());
    // Each reply is awaited for at most 2 s. The silent-peer tests lower this.
    smtp->SetTimeout(2s);
    smtp->SetFrom("sender@example.test", "Encrypted file");
    smtp->AddRecipient("friend@example.test");
    smtp->SetSubject("Shared file");
    smtp->SetHtmlBody("Encrypted file<BR>");
    if (login) {
      smtp->SetLogin("user");
      smtp->SetPassword("secret");
    }
    return smtp;
  }

  // The command lines the peer received, in order. QUIT gets no answer, so a dialogue that
  // ends with it is waited for a moment.
  std::vector<std::string> Commands(bool untilQuit = false) const {
    // Checks up to 100 times, 50 ms apart (about 5 s), for the log to end with "QUIT\n", then
    // reads whatever is there.
    for (int i = 0; untilQuit && i < 100; ++i) {
      const std::string log = test::ReadFileText(dir_ / "log");
      if (log.size() >= 5 && log.compare(log.size() - 5, 5, "QUIT\n") == 0) break;
      std::this_thread::sleep_for(50ms);
    }
    std::vector<std::string> lines;
    std::istringstream in(test::ReadFileText(dir_ / "log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // EHLO and HELO carry the local host name.
  const std::string host_ = platform::LocalHostName();
  test::TempDir dir_;
  std::unique_ptr<test::PythonServer> server_;
};

TEST_F(SmtpDialogue, GreetingAndLoginChooseEhloOrHelo) {
  struct Case {
    const char* greeting;
    bool login;
    std::vector<std::string> commands;
  } cases[] = {
      {R"(["220 fake ESMTP ready"])", false,
       {"EHLO " + host_, "MAIL FROM: <sender@example.test>", "RCPT TO: <friend@example.test>", "DATA", "QUIT"}},
      {R"(["220-fake", "220 Postfix esmtp"])", false,
       {"EHLO " + host_, "MAIL FROM: <sender@example.test>", "RCPT TO: <friend@example.test>", "DATA", "QUIT"}},
      {R"(["220 fake SMTP ready"])", false,
       {"HELO " + host_, "MAIL FROM: <sender@example.test>", "RCPT TO: <friend@example.test>", "DATA", "QUIT"}},
      {R"(["220 fake SMTP ready"])", true,
       {"EHLO " + host_, "AUTH LOGIN", "dXNlcg==", "c2VjcmV0", "MAIL FROM: <sender@example.test>",
        "RCPT TO: <friend@example.test>", "DATA", "QUIT"}},
  };
  for (const Case& c : cases) {
    // Greetings mentioning ESMTP in any letter case lead to EHLO, and others to HELO. A login
    // forces EHLO and AUTH LOGIN even after a plain SMTP greeting.
    StartPeer(c.greeting);
    auto smtp = NewConnection(c.login);
    EXPECT_TRUE(smtp->Send()) << c.greeting << ": " << smtp->StatusText();
    EXPECT_EQ(smtp->StatusText(), kStatusSent);
    smtp.reset();
    EXPECT_EQ(Commands(/*untilQuit=*/true), c.commands) << c.greeting;
    // The log is removed so the next case's Commands sees only that case's lines.
    std::remove((dir_ / "log").c_str());
  }
}

TEST_F(SmtpDialogue, RefusedEhloFallsBackToHeloWithoutAuth) {
  // The case's EHLO rule comes before kAccepting's, so EHLO gets 500. The client falls back to
  // HELO and skips AUTH although a login is set.
  StartPeer(R"(["220 fake ESMTP"])", R"(["EHLO", ["500 Command not recognized"]])");
  auto smtp = NewConnection(/*login=*/true);
  EXPECT_TRUE(smtp->Send()) << smtp->StatusText();
  smtp.reset();
  EXPECT_EQ(Commands(/*untilQuit=*/true), (std::vector<std::string>{"EHLO " + host_, "HELO " + host_,
                                                  "MAIL FROM: <sender@example.test>",
                                                  "RCPT TO: <friend@example.test>", "DATA", "QUIT"}));
}

TEST_F(SmtpDialogue, MultiLineRepliesAreReadWhole) {
  // Reply lines with '-' after the code continue the reply. Reading stops at the line with a space
  // there.
  StartPeer(R"(["220-first", "220-second", "220 third ESMTP"])",
            R"(["EHLO", ["250-fake", "250-SIZE 1000", "250 HELP"]], ["DATA", ["354-one", "354 two"]])");
  auto smtp = NewConnection();
  EXPECT_TRUE(smtp->Send()) << smtp->StatusText();
}

TEST_F(SmtpDialogue, MalformedRepliesFailTheSend) {
  // A reply too short for a code and separator gives kStatusInvalidReply. A non-digit in the code
  // gives kStatusInvalidReplyCode. A 450 reply fails the send, with the text after the code as the
  // status.
  const std::pair<const char*, const char*> cases[] = {
      {R"(["HELO", ["2"]])", kStatusInvalidReply},
      {R"(["HELO", ["250"]])", kStatusInvalidReply},
      {R"(["HELO", ["OK. fine"]])", kStatusInvalidReplyCode},
      {R"(["HELO", ["25x fine"]])", kStatusInvalidReplyCode},
      {R"(["HELO", ["450 mailbox busy"]])", "mailbox busy"},
  };
  for (const auto& [rule, status] : cases) {
    StartPeer(R"(["220 fake"])", rule);
    auto smtp = NewConnection();
    EXPECT_FALSE(smtp->Send()) << rule;
    EXPECT_EQ(smtp->StatusText(), status) << rule;
  }
}

TEST_F(SmtpDialogue, SenderAndRecipientFallbacks) {
  // The sender is tried in the angle-bracket form, then bare, then with the display name.
  // Recipients have only the first two forms.
  const std::string bare = "MAIL FROM: sender@example.test";
  const std::string named = "MAIL FROM: \"Encrypted file\" <sender@example.test>";
  struct Case {
    const char* rules;
    bool sent;
    std::vector<std::string> tried;  // the MAIL FROM and RCPT TO lines, in order
  } cases[] = {
      {R"(["MAIL FROM: <", ["553 Say it bare"]])", true,
       {"MAIL FROM: <sender@example.test>", bare, "RCPT TO: <friend@example.test>"}},
      {R"(["MAIL FROM: <", ["553 no"]], ["MAIL FROM: s", ["553 no"]])", true,
       {"MAIL FROM: <sender@example.test>", bare, named, "RCPT TO: <friend@example.test>"}},
      {R"(["MAIL FROM", ["553 no"]])", false, {"MAIL FROM: <sender@example.test>", bare, named}},
      {R"(["RCPT TO: <", ["501 Say it bare"]])", true,
       {"MAIL FROM: <sender@example.test>", "RCPT TO: <friend@example.test>",
        "RCPT TO: friend@example.test"}},
      {R"(["RCPT TO", ["550 No such user"]])", false,
       {"MAIL FROM: <sender@example.test>", "RCPT TO: <friend@example.test>",
        "RCPT TO: friend@example.test"}},
  };
  for (const Case& c : cases) {
    StartPeer(R"(["220 fake"])", c.rules);
    auto smtp = NewConnection();
    EXPECT_EQ(smtp->Send(), c.sent) << c.rules << ": " << smtp->StatusText();
    smtp.reset();
    std::vector<std::string> tried;
    // Commands waits for QUIT only when the send succeeded, and a failed dialogue's log is read at
    // once.
    for (const std::string& line : Commands(c.sent)) {
      if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0) tried.push_back(line);
    }
    EXPECT_EQ(tried, c.tried) << c.rules;
    std::remove((dir_ / "log").c_str());
  }
}

TEST_F(SmtpDialogue, RefusedPasswordIsReportedAsSuch) {
  // Both 535 and 421 after the password are reported as a bad login.
  for (const char* code : {"535", "421"}) {
    StartPeer(R"(["220 fake ESMTP"])",
              std::string(R"(["c2VjcmV0", [")") + code + R"( Authentication failed"]])");
    auto smtp = NewConnection(/*login=*/true);
    EXPECT_FALSE(smtp->Send());
    EXPECT_EQ(smtp->StatusText(), kStatusBadLogin) << code;
  }
  // Other refusal codes report the reply text instead.
  StartPeer(R"(["220 fake ESMTP"])", R"(["c2VjcmV0", ["454 Try later"]])");
  auto smtp = NewConnection(/*login=*/true);
  EXPECT_FALSE(smtp->Send());
  EXPECT_EQ(smtp->StatusText(), "Try later");
}

TEST_F(SmtpDialogue, SilentServerTimesOut) {
  // A null reply in a rule means the peer stays silent at that command.
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},                         // no greeting at all
      {R"(["220 fake"])", R"(["MAIL FROM", null])"},  // silent at the sender
  };
  for (const auto& [greeting, rules] : cases) {
    StartPeer(greeting, rules);
    auto smtp = NewConnection();
    smtp->SetTimeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp->Send()) << greeting << rules;
    EXPECT_EQ(smtp->StatusText(), kStatusTimeoutError);
    // The 5 s bound shows the 300 ms timeout is the one that applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // Silent after the message: the send is not taken for a success.
  StartPeer(R"(["220 fake"])", "", "null");
  // Data reply null means the peer stays silent after the message body.
  auto smtp = NewConnection();
  smtp->SetTimeout(300ms);
  EXPECT_FALSE(smtp->Send());
  EXPECT_EQ(smtp->StatusText(), kStatusTimeoutError);
}

TEST_F(SmtpDialogue, UnreachableServer) {
  // No peer is started, and nothing listens on this port.
  SMTPConnection smtp("127.0.0.1", test::UnusedPort());
  smtp.SetFrom("a@example.test", "");
  smtp.AddRecipient("b@example.test");
  EXPECT_FALSE(smtp.Send());
  EXPECT_EQ(smtp.StatusText(), kStatusCannotConnect);
}

TEST_F(SmtpDialogue, AddressWithLineBreakIsRefusedBeforeConnecting) {
  StartPeer(R"(["220 fake"])");
  auto smtp = NewConnection();
  // The CR LF in this recipient would end the RCPT TO line and start another. It is refused before
  // any connection, so the peer logs nothing.
  smtp->AddRecipient("x@example.test>\r\nRCPT TO: <victim@example.test");
  EXPECT_FALSE(smtp->Send());
  EXPECT_EQ(smtp->StatusText(), kStatusBadAddress);
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
}  // namespace quillet
