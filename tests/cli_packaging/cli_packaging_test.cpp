// cofferctl pack, unpack, mail and update, run as a program in a machine root of the test's own,
// against the real stub, unzip, an aiosmtpd server and an HTTP update server on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "desktop/app/branding.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/update_settings.h"
#include "desktop/net/base64.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/package_reader.h"
#include "desktop/update/update_trust.h"
#include "platform/registry.h"
#include "tests/mail/python_server.h"
#include "tests/support/cofferctl_run.h"
#include "tests/support/temp_dir.h"
#include "tests/update/list_text.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Sesame 0pen";

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

using Outcome = test::CofferctlOutcome;

// Every file and folder below `root`, by relative path: a file's content, or "<folder>".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  if (!fs::is_directory(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? "<folder>" : test::ReadFileText(entry.path().string());
  }
  return tree;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 2654435761u + seed) >> 13);
  return bytes;
}

class CliPackaging : public ::testing::Test {
 protected:
  void SetUp() override {
    // The items to pack: files of several sizes, an empty file and folder, nested folders, and
    // a name outside ASCII.
    fs::create_directories(src_ / "Reports/2006");
    fs::create_directories(src_ / "Reports/Empty folder");
    test::WriteFileText(src_ / "a.txt", "first file\n");
    test::WriteFileText(src_ / "Reports/2006/May.doc", RandomBytes(70001, 7));
    test::WriteFileText(src_ / "Reports/empty", "");
    test::WriteFileText(src_ / "café.txt", "accented name");
    test::WriteFileText(work_ / "password", std::string(kPassword) + "\n");
  }

  // Runs cofferctl in `dir` with `env` (NAME=value words) in front and returns what it did.
  Outcome Cofferctl(const std::string& dir, const std::string& args, const std::string& env = {}) {
    return test::RunCofferctl(args, env, dir);
  }
  Outcome WithPassword(const std::string& args, const std::string& password = kPassword) {
    return Cofferctl(src_.path(), args, "QUILLET_PASSWORD=" + Quote(password));
  }

  test::MachineRootScope machine_;
  test::TempDir src_;
  test::TempDir work_;
};

TEST_F(CliPackaging, SelfExtractingPackageRestoresTheTree) {
  const std::string package = work_ / "Quillet-Reports.exe";
  const Outcome packed = WithPassword("pack --exe " + Quote(package) + " a.txt Reports/ café.txt");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, package + "\n");
  const auto expected = Tree(src_.path());

  // cofferctl reads it without running it; the password from a descriptor.
  Outcome unpacked = Cofferctl(work_.path(), "unpack Quillet-Reports.exe out --password-fd 3 3<password");
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, work_ / "out\n");
  EXPECT_EQ(Tree(work_ / "out"), expected);

  // The package runs as a program and restores the same tree.
  std::string ignored;
  ASSERT_EQ(test::RunCommand(Quote(package) + " --password-stdin -o " + Quote(work_ / "ran") +
                                 " <" + Quote(work_ / "password") + " 2>&1",
                             &ignored),
            0)
      << ignored;
  EXPECT_EQ(Tree(work_ / "ran"), expected);

  // A wrong password writes nothing at all; files already present stop the extraction.
  Outcome wrong = Cofferctl(work_.path(), "unpack Quillet-Reports.exe wrong", "QUILLET_PASSWORD=not-the-one");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / "wrong"));
  test::WriteFileText(work_ / "out/a.txt", "changed");
  unpacked = Cofferctl(work_.path(), "unpack Quillet-Reports.exe out --password-fd 3 3<password");
  EXPECT_EQ(unpacked.status, 1);
  EXPECT_EQ(test::ReadFileText(work_ / "out/a.txt"), "changed");
  unpacked = Cofferctl(work_.path(), "unpack Quillet-Reports.exe out --overwrite --password-fd 3 3<password");
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(Tree(work_ / "out"), expected);

  // The default folder is the package's name beside it.
  unpacked = Cofferctl(src_.path(), "unpack " + Quote(package) + " --password-fd 3 3<" + Quote(work_ / "password"));
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(Tree(work_ / "Quillet-Reports"), expected);
}

// A package someone left in a shared folder, with its default folder prepared beside it: a link
// to another user's folder (their ~/.ssh, say), or a folder of their own. Nothing is written
// there; a real folder of one's own, named as FOLDER, still takes the package.
TEST_F(CliPackaging, UnpackRefusesAPreparedDefaultFolder) {
  const std::string shared = work_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string package = shared + "/Report.exe";
  ASSERT_EQ(WithPassword("pack --exe " + Quote(package) + " a.txt Reports").status, 0);
  const std::string dest = shared + "/Report";
  const std::string victim = work_ / "victim-ssh";
  const struct {
    const char* name;
    bool link;  // else a folder of another user
    std::string said;
  } cases[] = {
      {"link", true, "cofferctl: nothing was extracted: " + dest + " is a symbolic link"},
      {"another user's folder", false, "cofferctl: nothing was extracted: " + dest + " belongs to another user"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest);
    fs::remove_all(victim);
    fs::create_directory(victim);
    test::WriteFileText(victim + "/authorized_keys", "ssh-ed25519 AAAA victim\n");
    if (c.link) {
      fs::create_directory_symlink(victim, dest);
    } else {
      fs::create_directory(dest);
      if (test::RunCommand("chown 54321:54321 " + Quote(dest) + " 2>/dev/null") != 0 || ::geteuid() == 54321) {
        std::cerr << "skipped \"" << c.name << "\": only root can give a folder away\n";
        continue;
      }
    }
    const Outcome o = WithPassword("unpack " + Quote(package));
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.err.rfind(c.said, 0), 0u) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(Tree(victim), (std::map<std::string, std::string>{{"authorized_keys", "ssh-ed25519 AAAA victim\n"}}))
        << c.name;
    if (!c.link) {
      EXPECT_TRUE(fs::is_empty(dest)) << c.name;
    }
  }

  fs::remove_all(dest);
  fs::create_directory(work_ / "mine");
  const Outcome named = WithPassword("unpack " + Quote(package) + " " + Quote(work_ / "mine"));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(Tree(work_ / "mine").count("Reports/2006/May.doc"), 1u);
}

// The items' whole tree comes back from unzip and 7-Zip: a file nested two folders down, an
// empty file, an empty folder, a name outside ASCII. A wrong password gives back no byte.
TEST_F(CliPackaging, ZipArchiveGivesBackTheWholeTree) {
  if (!test::HaveCommand("unzip") || !test::HaveCommand("7z")) GTEST_SKIP() << "unzip and 7z are needed";
  const std::string archive = work_ / "p.zip";
  const Outcome packed = WithPassword("pack --zip " + Quote(archive) + " a.txt café.txt Reports/");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, archive + "\n");
  const auto expected = Tree(src_.path());
  ASSERT_EQ(expected.count("Reports/Empty folder"), 1u);

  const struct {
    const char* tool;
    const char* extract;  // into the current folder: this, the password, the archive
  } tools[] = {{"unzip", "unzip -q -P "}, {"7z", "7z x -y -p"}};
  for (const auto& t : tools) {
    for (const bool right : {true, false}) {
      const std::string out = work_ / (std::string(t.tool) + (right ? "-right" : "-wrong"));
      fs::create_directory(out);
      const int status =
          test::RunCommand("cd " + Quote(out) + " && " + t.extract + Quote(right ? kPassword : "wrong-one") + " " +
                           Quote(archive) + " </dev/null >/dev/null 2>&1");
      if (right) {
        EXPECT_EQ(status, 0) << t.tool;
        const auto got = Tree(out);
        std::string paths;
        for (const auto& entry : got) paths += entry.first + "\n";
        EXPECT_TRUE(got == expected) << t.tool << " gave back:\n" << paths;
        continue;
      }
      EXPECT_NE(status, 0) << t.tool;
      for (const auto& [path, content] : Tree(out)) {
        EXPECT_TRUE(content == "" || content == "<folder>") << t.tool << " gave back " << path;
      }
    }
  }

  // The zip layer could not encrypt with this password: refused, nothing written.
  const Outcome refused = WithPassword("pack --zip " + Quote(work_ / "q.zip") + " a.txt", "pässwort-lang");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("ASCII characters only"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(work_ / "q.zip"));
}

TEST_F(CliPackaging, UsageErrorsAndFailures) {
  test::WriteFileText(src_ / "old.exe", "keep me");
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"pack --help", 0},
      {"unpack --help", 0},
      {"mail --help", 0},
      {"update --help", 0},
      {"pack new.exe a.txt", 2},                  // no form
      {"pack --exe --zip new.exe a.txt", 2},      // both forms
      {"pack --exe new.exe", 2},                  // nothing to pack
      {"pack --exe new.exe ../a.txt", 2},         // not an item of the current folder
      {"pack --exe new.exe a.txt a.txt", 2},      // named twice
      {"pack --exe --force a.txt a.txt", 2},      // the package would be an item
      {"pack --exe --bogus new.exe a.txt", 2},
      {"pack --exe new.exe missing.txt", 1},
      {"pack --exe old.exe a.txt", 1},            // exists, no --force
      {"pack --exe Reports a.txt", 1},            // a folder
      {"unpack", 2},
      {"unpack a.txt", 1},                        // not a package
      {"unpack nothing-here.exe", 1},
      {"mail --zip a.txt", 2},                    // no recipient
      {"mail --to x@example.test --subject '' --zip a.txt", 2},
      {"update surplus", 2},
      {"update --port 70000", 2},
  };
  for (const auto& c : cases) {
    const Outcome o = WithPassword(c.args);
    EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.err;
    if (c.status != 0) {
      EXPECT_FALSE(o.err.empty()) << c.args;
    }
  }
  EXPECT_FALSE(fs::exists(src_ / "new.exe"));
  EXPECT_EQ(test::ReadFileText(src_ / "old.exe"), "keep me");

  // Passwords: too short; cut to fewer than six characters by one above U+00FF.
  EXPECT_EQ(WithPassword("pack --exe new.exe a.txt", "short").status, 1);
  EXPECT_EQ(WithPassword("pack --exe new.exe a.txt", "ab€cdefgh").status, 1);
  EXPECT_FALSE(fs::exists(src_ / "new.exe"));
  // --force replaces the old file only with a complete package.
  const Outcome forced = WithPassword("pack --exe --force old.exe a.txt");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(HasPackageSignature(src_ / "old.exe"));
  std::string leftovers;
  test::RunCommand("ls " + Quote(src_.path()) + " | grep part", &leftovers);
  EXPECT_EQ(leftovers, "");
}

// The attachment of a message as the mail flow renders it.
std::string Attachment(const std::string& message, const std::string& fileName) {
  const std::string head = "filename=\"" + fileName + "\"\r\n\r\n";
  const size_t start = message.find(head);
  if (start == std::string::npos) return "<no attachment " + fileName + ">";
  const size_t end = message.find("\r\n--", start + head.size());
  return Base64Decode(message.substr(start + head.size(), end - start - head.size()));
}

TEST_F(CliPackaging, MailSendsThePackageThroughTheSettingsServer) {
  test::TempDir inbox;
  test::PythonServer server("tests/mail/smtp_server.py", {inbox.path(), "mailer", "s3cret pass"});
  ASSERT_TRUE(server.Started()) << "python3-aiosmtpd is needed";
  const SettingsStore settings;
  settings.SetSmtpServer("127.0.0.1");
  settings.SetSmtpPort(server.Port());
  settings.SetSmtpFrom("sender@example.test");
  settings.SetSmtpLogin("mailer");
  settings.SetSmtpPassword("s3cret pass");
  settings.SetPerformSmtpAuth(1);
  test::TempDir temp;
  const std::string env = "TEMP=" + Quote(temp.path()) + " QUILLET_PASSWORD=" + Quote(kPassword);
  const std::string kept = temp / ("quillet-" + std::to_string(::geteuid()));

  const Outcome exe = Cofferctl(src_.path(), "mail --to friend@example.test --subject 'Q2 figures' --exe a.txt Reports", env);
  ASSERT_EQ(exe.status, 0) << exe.err;
  EXPECT_EQ(test::ReadFileText(inbox / "envelope-1.json"),
            R"({"mail_from": "sender@example.test", "rcpt_tos": ["friend@example.test"], "login": "mailer", "tls": false})");
  const std::string message = test::ReadFileText(inbox / "message-1.eml");
  EXPECT_NE(message.find("\r\nSubject: Q2 figures\r\n"), std::string::npos);
  const std::string organization = LoadBranding(test::BinDir()).description;
  ASSERT_FALSE(organization.empty());
  EXPECT_NE(message.find("\r\nOrganization: " + organization + "\r\n"), std::string::npos);
  const std::string sent = Attachment(message, "EncryptedFile.exe");
  EXPECT_EQ(sent, test::ReadFileText(kept + "/EncryptedFile.exe")) << "the package stays in the temporary folder";
  PackageReader reader;
  ASSERT_EQ(reader.Load(std::span(reinterpret_cast<const uint8_t*>(sent.data()), sent.size())), PackageError::None);
  ASSERT_EQ(reader.Unseal(PackagePasswordBytes(Utf8ToUtf16(kPassword))), PackageError::None);
  ASSERT_EQ(reader.Entries().size(), 6u);
  const auto content = reader.Content(reader.Entries()[0]);
  EXPECT_EQ(std::string(content.begin(), content.end()), "first file\n");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);

  // The zip form, without authentication: empty login and password do not matter then.
  settings.SetPerformSmtpAuth(0);
  settings.SetSmtpLogin("");
  settings.SetSmtpPassword("");
  const Outcome zip = Cofferctl(src_.path(), "mail --to friend@example.test --zip a.txt", env);
  ASSERT_EQ(zip.status, 0) << zip.err;
  const std::string zipMessage = test::ReadFileText(inbox / "message-2.eml");
  EXPECT_NE(zipMessage.find("\r\nSubject: Shared file\r\n"), std::string::npos);
  test::WriteFileText(work_ / "sent.zip", Attachment(zipMessage, "EncryptedFile.zip"));
  if (test::HaveCommand("unzip")) {
    EXPECT_EQ(test::RunCommand("unzip -t -P " + Quote(kPassword) + " " + Quote(work_ / "sent.zip") + " >/dev/null 2>&1"), 0);
  }

  // Incomplete settings stop the mailing before anything is packed or sent.
  settings.SetSmtpFrom("");
  const Outcome incomplete = Cofferctl(src_.path(), "mail --to friend@example.test --zip a.txt", env);
  EXPECT_EQ(incomplete.status, 1);
  EXPECT_NE(incomplete.err.find("Your email settings have not been specified"), std::string::npos) << incomplete.err;
  // A server that refuses the login fails the command.
  settings.SetSmtpFrom("sender@example.test");
  settings.SetPerformSmtpAuth(1);
  settings.SetSmtpLogin("mailer");
  settings.SetSmtpPassword("wrong");
  const Outcome refused = Cofferctl(src_.path(), "mail --to friend@example.test --zip a.txt", env);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error could not send email"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(inbox / "message-3.eml"));
}

// The list reply: version, count, five lines per entry, reboot and restart flags.
std::string ListReply(const std::string& version, const std::vector<std::vector<std::string>>& entries) {
  std::string text = version + "\r\n" + std::to_string(entries.size()) + "\r\n";
  for (const auto& e : entries) {
    for (const auto& line : e) text += line + "\r\n";
  }
  return text + "no\r\nyes\r\n";
}

TEST_F(CliPackaging, UpdateListsAndInstallsFromTheConfiguredServer) {
  test::TempDir serverRoot;
  test::TempDir install;
  // The server signs its lists with a key of the test's own, whose public half is the program
  // folder's UpdateKey.pub.
  test::TempDir programs;
  ASSERT_TRUE(test::MakeUpdateKey(serverRoot / "update.key", programs / kUpdateKeyFileName));
  const std::string env = "QUILLET_PROGRAM_DIR=" + Quote(programs.path());
  test::PythonServer server("tests/update/http_server.py", {serverRoot.path()});
  ASSERT_TRUE(server.Started());
  const platform::RegistryKey key(platform::Hive::LocalMachine, SettingsStore::kKeyPath);
  ASSERT_EQ(key.Create(), 0u);
  key.SetString("version", "1.0");
  key.SetString("installPath", install.path());
  key.SetString(kUpdateServerValue, "127.0.0.1");
  key.SetDword(kUpdatePortValue, server.Port());

  test::WriteFileText(install / "Cofferdesk", "old program");
  fs::create_directories(serverRoot / "files/plugins");
  test::WriteFileText(serverRoot / "files/Cofferdesk", "new program");
  test::WriteFileText(serverRoot / "files/plugins/aes.so", "new plug-in");
  const std::string programHash = "sha256=" + Sha256Hex("new program");
  const std::string pluginHash = "sha256=" + Sha256Hex("new plug-in");
  test::WriteFileText(serverRoot / "list.txt",
                      ListReply("2.0", {{"Cofferdesk", "11", "2.0", "\\", programHash},
                                        {"aes.so", "11", "2.0", "plugins", pluginHash}}));

  Outcome listed = Cofferctl(work_.path(), "update", env);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "installed\t1.0\navailable\t2.0\nfile\tCofferdesk\t2.0\t11\nfile\tplugins/aes.so\t2.0\t11\n"
            "reboot\tno\nrestart\tyes\n");
  EXPECT_NE(listed.err.find("There are 2 new updates available"), std::string::npos);
  EXPECT_EQ(test::ReadFileText(install / "Cofferdesk"), "old program");
  EXPECT_NE(test::ReadFileText(serverRoot / "requests.log").find("version=1.0&productId=2&function=getListOfFiles"),
            std::string::npos);

  // A failed download restores what was replaced and records nothing.
  test::WriteFileText(serverRoot / "list.txt",
                      ListReply("2.0", {{"Cofferdesk", "11", "2.0", "\\", programHash},
                                        {"gone.so", "5", "2.0", "plugins", "sha256=" + Sha256Hex("")}}));
  Outcome failed = Cofferctl(work_.path(), "update --install", env);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(test::ReadFileText(install / "Cofferdesk"), "old program");
  EXPECT_EQ(SettingsStore().Version(), "1.0");

  test::WriteFileText(serverRoot / "list.txt",
                      ListReply("2.0", {{"Cofferdesk", "11", "2.0", "\\", programHash},
                                        {"aes.so", "11", "2.0", "plugins", pluginHash}}));
  Outcome installed = Cofferctl(work_.path(), "update --install", env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(Tree(install.path()), (std::map<std::string, std::string>{{"Cofferdesk", "new program"},
                                                                      {"plugins", "<folder>"},
                                                                      {"plugins/aes.so", "new plug-in"}}));
  EXPECT_EQ(SettingsStore().Version(), "2.0");
  EXPECT_NE(installed.err.find("A program restart is required"), std::string::npos) << installed.err;

  // "Error1": nothing to do, and that is no failure.
  test::WriteFileText(serverRoot / "list.txt", "Error1");
  listed = Cofferctl(work_.path(), "update", env);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "installed\t2.0\n");
}

TEST(SettingsVersionStore, RecordsOnlyVersionsItCanReadBack) {
  test::MachineRootScope machine;
  SettingsVersionStore store;
  EXPECT_TRUE(store.WriteInstalledVersion("3.1.4"));
  EXPECT_EQ(SettingsStore().Version(), "3.1.4");
  EXPECT_FALSE(store.WriteInstalledVersion(""));
  EXPECT_FALSE(store.WriteInstalledVersion(std::string(261, '9')));
  EXPECT_FALSE(store.WriteInstalledVersion(std::string("4\0", 2)));
  EXPECT_EQ(SettingsStore().Version(), "3.1.4");
}

}  // namespace
}  // namespace quillet
