// Send as secure e-mail through its window, against aiosmtpd on loopback: the message arrives with
// the package that opens with the password, with and without AUTH LOGIN; a server that is down is
// told in words while the GUI thread keeps answering.
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/net/base64.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/package_reader.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/packaging/job_progress_dialog.h"
#include "desktop/ui/packaging/packaging_commands.h"
#include "desktop/ui/packaging/send_email_dialog.h"
#include "tests/mail/python_server.h"
#include "tests/ui/packaging/packaging_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using ui::CSendEMailDialog;

constexpr char kPassword[] = "Sesame 0pen";

// Finds the MIME part whose header ends with filename="name" and a blank line, then decodes the
// base64 text up to the next "\r\n--" boundary. With no such part it returns a marker string that
// fails any comparison.
std::string Attachment(const std::string& message, const std::string& fileName) {
  const std::string head = "filename=\"" + fileName + "\"\r\n\r\n";
  const size_t start = message.find(head);
  if (start == std::string::npos) return "<no attachment " + fileName + ">";
  const size_t end = message.find("\r\n--", start + head.size());
  return Base64Decode(message.substr(start + head.size(), end - start - head.size()));
}

class MailWindow : public test::PackagingWindowTest {
 protected:
  void SetUp() override {
    ::setenv("TEMP", temp_.path().c_str(), 1);
    test::WriteFileText(src_ / "a.txt", "first file\n");
    const SettingsStore store;
    store.SetSmtpServer("127.0.0.1");
    store.SetSmtpFrom("sender@example.test");
  }
  void TearDown() override { ::unsetenv("TEMP"); }

  // The dialog filled and accepted, then the mailing, waited for; `ticks` counts a 5 ms timer of
  // the GUI thread while the job runs.
  MailOutcome Mail(bool zip, int* ticks = nullptr) {
    CSendEMailDialog dialog(english.env);
    dialog.Control<QLineEdit>(CSendEMailDialog::kRecipient)->setText("friend@example.test");
    dialog.Control<QLineEdit>(CSendEMailDialog::kPassword)->setText(kPassword);
    dialog.Control<QLineEdit>(CSendEMailDialog::kConfirm)->setText(kPassword);
    if (zip) dialog.Control<QRadioButton>(CSendEMailDialog::kZipForm)->click();
    EXPECT_TRUE(dialog.OnOk());
    MailRequest request{.form = dialog.Form(), .folder = src_.path(), .names = {"a.txt"},
                        .password = dialog.Password(), .recipient = dialog.Recipient(), .subject = dialog.Subject()};
    MailOutcome outcome;
    bool finished = false;
    QTimer timer;
    int count = 0;
    // The 5 ms timer counts only while the job is unfinished, so count shows whether the GUI loop
    // kept running during the job. It starts before StartMailing.
    QObject::connect(&timer, &QTimer::timeout, [&] { count += finished ? 0 : 1; });
    timer.start(5);
    ui::CJobProgressDialog* window = ui::StartMailing(english.env, request, nullptr, &outcome);
    QObject::connect(window, &ui::CJobProgressDialog::Finished, [&] { finished = true; });
    EXPECT_TRUE(WaitFor([&] { return finished; }));
    if (ticks) *ticks = count;
    return outcome;
  }

  test::TempDir src_;
  test::TempDir temp_;
};

// The checks run in order: subject, recipient, password length, confirmation. Each case first sees
// the default subject, then overwrites it. An accepted dialog keeps the recipient and the exe
// form.
TEST_F(MailWindow, DialogChecksInOrderAndKeepsItsEntries) {
  struct Case {
    QString subject, recipient, password, confirm;
    uint32_t message;
  } cases[] = {
      {"", "", "abc", "x", 2148},
      {"Hello", "", "abc", "x", 2149},
      {"Hello", "bob@example.test", "abc12", "abc12", 204},
      {"Hello", "bob@example.test", "abc123", "abc124", 205},
      {"Hello", "bob@example.test", "abc123", "abc123", 0},
  };
  for (const Case& c : cases) {
    boxes.clear();
    CSendEMailDialog dialog(english.env);
    EXPECT_EQ(dialog.Control<QLineEdit>(CSendEMailDialog::kSubject)->text(), Text(235)) << "Shared file";
    dialog.Control<QLineEdit>(CSendEMailDialog::kSubject)->setText(c.subject);
    dialog.Control<QLineEdit>(CSendEMailDialog::kRecipient)->setText(c.recipient);
    dialog.Control<QLineEdit>(CSendEMailDialog::kPassword)->setText(c.password);
    dialog.Control<QLineEdit>(CSendEMailDialog::kConfirm)->setText(c.confirm);
    EXPECT_EQ(dialog.OnOk(), c.message == 0);
    if (c.message == 0) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(dialog.Recipient(), "bob@example.test");
      EXPECT_EQ(dialog.Form(), PackageForm::Exe);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, Text(c.message));
    }
  }
  CSendEMailDialog dialog(english.env);
  EXPECT_EQ(dialog.windowTitle(), "Quillet - Send mail");
  EXPECT_TRUE(ui::UnnamedControls(&dialog).isEmpty()) << ui::UnnamedControls(&dialog).join(", ").toStdString();
}

TEST_F(MailWindow, MessageArrivesWithThePackageWithAndWithoutLogin) {
  const SettingsStore store;
  // With login the package is sent as exe, and without login as zip (Mail(!login)). Each pass gets
  // a fresh inbox and server.
  for (const bool login : {true, false}) {
    test::TempDir inbox;
    std::vector<std::string> args{inbox.path()};
    // The extra arguments are the login and password the server will require.
    if (login) args.insert(args.end(), {"mailer", "s3cret pass"});
    test::PythonServer server("tests/mail/smtp_server.py", args);
    ASSERT_TRUE(server.Started()) << "python3-aiosmtpd is needed";
    store.SetSmtpPort(server.Port());
    store.SetPerformSmtpAuth(login ? 1 : 0);
    store.SetSmtpLogin(login ? "mailer" : "");
    store.SetSmtpPassword(login ? "s3cret pass" : "");
    boxes.clear();
    const MailOutcome outcome = Mail(!login);
    ASSERT_TRUE(outcome.sent) << (boxes.empty() ? std::string() : boxes.back().text.toStdString());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(2122)});
    // The server writes the first message's envelope and body into the inbox. The envelope's login
    // field is "mailer", or null when there was no login.
    const std::string envelope = test::ReadFileText(inbox / "envelope-1.json");
    EXPECT_NE(envelope.find(login ? "\"login\": \"mailer\"" : "\"login\": null"), std::string::npos) << envelope;
    const std::string message = test::ReadFileText(inbox / "message-1.eml");
    EXPECT_NE(message.find("\r\nSubject: Shared file\r\n"), std::string::npos);
    if (login) {
      const std::string sent = Attachment(message, "EncryptedFile.exe");
      PackageReader reader;
      // The exe attachment is opened with PackageReader: Load, Unseal with the password bytes,
      // then one entry holding a.txt's text. The zip is only tested with unzip when that program
      // is present.
      ASSERT_EQ(reader.Load(std::span(reinterpret_cast<const uint8_t*>(sent.data()), sent.size())), PackageError::None);
      ASSERT_EQ(reader.Unseal(PackagePasswordBytes(Utf8ToUtf16(kPassword))), PackageError::None);
      ASSERT_EQ(reader.Entries().size(), 1u);
      const auto content = reader.Content(reader.Entries()[0]);
      EXPECT_EQ(std::string(content.begin(), content.end()), "first file\n");
    } else if (test::HaveCommand("unzip")) {
      test::WriteFileText(src_ / "sent.zip", Attachment(message, "EncryptedFile.zip"));
      EXPECT_EQ(test::RunCommand("unzip -t -P " + test::Quote(kPassword) + " " + test::Quote(src_ / "sent.zip") +
                                 " >/dev/null 2>&1"),
                0);
    }
  }
}

TEST_F(MailWindow, ServerDownIsToldWhileTheWindowAnswers) {
  // A selection that takes the worker a moment to pack, then a port where no one listens.
  test::WriteFileText(src_ / "a.txt", std::string(24 << 20, 'x'));
  const SettingsStore store;
  store.SetSmtpPort(test::UnusedPort());
  store.SetPerformSmtpAuth(0);
  int ticks = 0;
  const MailOutcome outcome = Mail(false, &ticks);
  EXPECT_FALSE(outcome.sent);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(Text(2121))) << boxes[0].text.toStdString();
  // The box starts with the fixed message and then adds the connection's own error text.
  EXPECT_GT(boxes[0].text.size(), Text(2121).size()) << "with the connection's own words";
  // More than 2 ticks shows the GUI thread was not blocked while the worker ran.
  EXPECT_GT(ticks, 2) << "the GUI thread's timer ran while the worker packed and connected";

  // Settings without a server: told before anything is packed.
  boxes.clear();
  // With an empty server, the only box is the one shown before packing.
  store.SetSmtpServer("");
  EXPECT_FALSE(Mail(false).sent);
  EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(2119)});
}

}  // namespace
}  // namespace quillet
