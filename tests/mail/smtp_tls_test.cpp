// Mail through a real aiosmtpd server that offers STARTTLS with a certificate of the test's own
// CA, and the rule that keeps a password off unencrypted connections to other machines.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/mail/smtp_connection.h"
#include "platform/file.h"
#include "tests/mail/python_server.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// An IPv4 address of this machine outside 127.0.0.0/8, or empty text.
std::string OtherLocalAddress() {
  std::string out;
  if (test::RunCommand("ip -4 -o addr show scope global 2>/dev/null", &out) != 0) return {};
  const size_t inet = out.find(" inet ");
  if (inet == std::string::npos) return {};
  const size_t start = inet + 6;
  return out.substr(start, out.find('/', start) - start);
}

class SmtpTls : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = OtherLocalAddress();
    std::vector<std::string> args = {test::SourceDir() + "/tests/mail/make_test_certs.py", certs_.path()};
    if (!other_.empty()) args.push_back(other_);
    std::string command = "/usr/bin/python3";
    for (const std::string& a : args) command += " " + a;
    ASSERT_EQ(test::RunCommand(command), 0);
    ::unsetenv(kExtraCaFileVariable);
  }
  void TearDown() override { ::unsetenv(kExtraCaFileVariable); }

  // A server with AUTH LOGIN; with a certificate name ("server", "other") it offers STARTTLS.
  std::unique_ptr<test::PythonServer> Start(const std::string& certificate, const std::string& listen = "127.0.0.1") {
    std::vector<std::string> args;
    if (!certificate.empty()) args = {"--tls", certs_ / (certificate + ".crt"), certs_ / (certificate + ".key")};
    args.insert(args.end(), {"--listen", listen, out_.path(), "mailer", "s3cret"});
    auto server = std::make_unique<test::PythonServer>("tests/mail/smtp_server.py", args);
    EXPECT_TRUE(server->Started()) << "python3-aiosmtpd is needed";
    return server;
  }

  bool Send(const std::string& host, uint16_t port, bool login, bool allowPlain, std::string* status) {
    SMTPConnection smtp(host, port);
    smtp.SetTimeout(std::chrono::seconds(10));
    smtp.SetFrom("sender@example.test", "Encrypted file");
    if (login) {
      smtp.SetLogin("mailer");
      smtp.SetPassword("s3cret");
    }
    smtp.SetAllowPlainAuth(allowPlain);
    smtp.SetSubject("Shared file");
    smtp.SetHtmlBody("Encrypted file<BR>");
    smtp.AddRecipient("friend@example.test");
    const bool sent = smtp.Send();
    *status = smtp.StatusText();
    return sent;
  }

  // The envelope record of the n-th message the server accepted, or empty text.
  std::string Envelope(int n) const {
    const std::string path = out_ / ("envelope-" + std::to_string(n) + ".json");
    return platform::FileExists(path) ? test::ReadFileText(path) : std::string();
  }

  test::TempDir certs_;
  test::TempDir out_;
  std::string other_;
};

TEST_F(SmtpTls, MessageTravelsEncryptedWhenTheServerOffersStartTls) {
  const auto server = Start("server");
  ASSERT_TRUE(server->Started());
  ::setenv(kExtraCaFileVariable, (certs_ / "ca.crt").c_str(), 1);
  std::string status;
  ASSERT_TRUE(Send("127.0.0.1", server->Port(), true, false, &status)) << status;
  EXPECT_EQ(status, kStatusSent);
  const std::string envelope = Envelope(1);
  EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("\"login\": \"mailer\""), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("friend@example.test"), std::string::npos) << envelope;
  // Encrypted, the login goes to another machine too without the user's leave.
  if (!other_.empty()) {
    // A second server numbers its messages from 1 again.
    platform::DeleteFile(out_ / "envelope-1.json");
    const auto remote = Start("server", other_);
    ASSERT_TRUE(Send(other_, remote->Port(), true, false, &status)) << status;
    EXPECT_NE(Envelope(1).find("\"tls\": true"), std::string::npos);
  }
}

// Certificates the client must refuse; the dialogue ends before anything is sent, and never
// falls back to plain text.
TEST_F(SmtpTls, UntrustedCertificatesAreRefused) {
  struct Case {
    const char* name;
    const char* certificate;
    const char* trusted;  // the extra CA file, or none
    const char* host;
    const char* reason;
  } cases[] = {
      {"unknown CA", "server", nullptr, "127.0.0.1", "not trusted"},
      {"another CA than the trusted one", "other", "ca.crt", "127.0.0.1", "not trusted"},
      {"certificate for another name", "server", "ca.crt", "localhost", "not trusted"},
  };
  for (const Case& c : cases) {
    const auto server = Start(c.certificate);
    ASSERT_TRUE(server->Started());
    if (c.trusted) ::setenv(kExtraCaFileVariable, (certs_ / c.trusted).c_str(), 1);
    else ::unsetenv(kExtraCaFileVariable);
    std::string status;
    EXPECT_FALSE(Send(c.host, server->Port(), true, true, &status)) << c.name;
    EXPECT_EQ(status.rfind(kStatusNoTls, 0), 0u) << c.name << ": " << status;
    EXPECT_NE(status.find(c.reason), std::string::npos) << c.name << ": " << status;
    EXPECT_EQ(Envelope(1), "") << c.name;
  }
}

TEST_F(SmtpTls, PasswordStaysOffUnencryptedConnectionsToOtherMachines) {
  if (other_.empty()) GTEST_SKIP() << "this machine has no address outside loopback";
  const auto server = Start("", other_);
  ASSERT_TRUE(server->Started());
  std::string status;
  EXPECT_FALSE(Send(other_, server->Port(), true, false, &status));
  EXPECT_EQ(status, kStatusPlainAuthRefused);
  EXPECT_EQ(Envelope(1), "");
  // Without a login nothing secret travels; with the user's leave the login goes.
  ASSERT_TRUE(Send(other_, server->Port(), false, false, &status)) << status;
  ASSERT_TRUE(Send(other_, server->Port(), true, true, &status)) << status;
  EXPECT_NE(Envelope(2).find("\"login\": \"mailer\""), std::string::npos);
  EXPECT_NE(Envelope(2).find("\"tls\": false"), std::string::npos);
  // To this machine the login goes unencrypted, as before.
  const auto local = Start("");
  ASSERT_TRUE(Send("127.0.0.1", local->Port(), true, false, &status)) << status;
}

TEST(SmtpPlainAuth, Decision) {
  struct Case {
    const char* server;
    bool encrypted, allowed, permitted;
  } cases[] = {
      {"127.0.0.1", false, false, true},   {"127.1.2.3", false, false, true},
      {"localhost", false, false, true},   {"LocalHost", false, false, true},
      {"::1", false, false, true},         {"smtp.example.com", false, false, false},
      {"192.0.2.2", false, false, false},  {"127.0.0.1.evil.test", false, false, false},
      {"127.0.0", false, false, false},    {"127.0.0.256", false, false, false},
      {"localhost.evil.test", false, false, false},
      {"smtp.example.com", true, false, true}, {"smtp.example.com", false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainAuthPermitted(c.server, c.encrypted, c.allowed), c.permitted) << c.server;
  }
}

}  // namespace
}  // namespace quillet
