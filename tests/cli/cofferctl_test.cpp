// cofferctl run as a program: config reads and writes the settings with the Preferences rules
// and the update server's address;
// create, attach, list, mount and unmount by letter, and login work with the catalogue against
// the real driver stand-in and service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/update_settings.h"
#include "desktop/app/vault_catalogue.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/running_system.h"
#include "tests/support/cofferctl_run.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using Outcome = test::CofferctlOutcome;

Outcome Cofferctl(const std::string& arguments, const std::string& environment = "") {
  return test::RunCofferctl(arguments, environment);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// With no driver listening (never started, or killed and its socket left behind), a request
// says so instead of "The system cannot find the file specified."
TEST(Cofferctl, RequestWithoutTheDriverSaysItIsNotRunning) {
  test::MachineRootScope root;
  const std::string expected = "cofferctl: the driver stand-in is not running under " + platform::MachineRoot() +
                               " (cofferctl start starts it and the service)\n";
  Outcome absent = Cofferctl("methods");
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, expected);

  ASSERT_EQ(platform::CreateDirectories(platform::MachinePath("run")), 0u);
  test::WriteFileText(platform::MachinePath("run/CxControlDevice"), "");  // a socket nobody serves
  Outcome stale = Cofferctl("methods");
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.err, expected);
}

// Mistakes a script can make are told plainly, before any password is asked or request sent.
TEST(Cofferctl, PlainRefusalsBeforeAnyRequest) {
  test::MachineRootScope root;
  const std::string missing = root.root() + "/missing.cfx";
  const struct {
    std::string arguments;
    int status;
    std::string firstLine;
  } cases[] = {
      {"attach R " + missing, 1, "cofferctl: " + missing + ": The system cannot find the file specified."},
      {"mount R " + missing + " --id {00000000-0000-0000-0000-000000000001}", 1,
       "cofferctl: " + missing + ": The system cannot find the file specified."},
      {"unmount Z", 1, "cofferctl: drive Z: is not unlocked"},
      {"forget 1234", 2, "cofferctl forget: that is no GUID such as {0A1B2C3D-...} (cofferctl list shows the vaults')"},
  };
  for (const auto& c : cases) {
    const Outcome run = Cofferctl(c.arguments, "QUILLET_MASTER_PASSWORD=master-pw QUILLET_PASSWORD=vault-pw");
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(Lines(run.err).at(0), c.firstLine) << c.arguments;
  }
}

// What a new vault or a new password database would replace is refused with the platform's text
// for 183, before any password is asked (none is given here) or request sent, and stays as it was.
TEST(Cofferctl, CreateNeverReplacesWhatExists) {
  test::MachineRootScope root;
  const std::string programs = root.root() + "/programs";
  ASSERT_EQ(platform::CreateDirectories(programs), 0u);
  const std::string database = programs + "/cxpdb.dat";
  test::WriteFileText(database, "a populated database");
  const std::string image = root.root() + "/old.cfx";
  test::WriteFileText(image, "an older vault");
  ASSERT_EQ(platform::CreateDirectories(root.root() + "/folder.cfx"), 0u);
  ASSERT_EQ(::symlink((root.root() + "/nowhere.cfx").c_str(), (root.root() + "/dangling.cfx").c_str()), 0);
  const std::string exists = ": Cannot create a file when that file already exists.";
  const struct {
    std::string arguments;
    std::string firstLine;
  } cases[] = {
      {"master create", "cofferctl: " + database + exists +
                            " A master password exists already; cofferctl master change changes it."},
      {"create R " + image + " --size 16", "cofferctl: " + image + exists},
      {"create R " + root.root() + "/folder.cfx --size 16", "cofferctl: " + root.root() + "/folder.cfx" + exists},
      {"create R " + root.root() + "/dangling.cfx --size 16", "cofferctl: " + root.root() + "/dangling.cfx" + exists},
  };
  for (const auto& c : cases) {
    const Outcome run = Cofferctl(c.arguments, "QUILLET_PROGRAM_DIR='" + programs + "'");
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(Lines(run.err).at(0).substr(0, c.firstLine.size()), c.firstLine) << c.arguments;
  }
  EXPECT_EQ(test::ReadFileText(database), "a populated database");
  EXPECT_EQ(test::ReadFileText(image), "an older vault");
  EXPECT_FALSE(platform::FileExists(root.root() + "/nowhere.cfx"));
}

TEST(CofferctlConfig, ListsReadsAndWritesByRegistryName) {
  test::MachineRootScope root;
  Outcome list = Cofferctl("config");
  ASSERT_EQ(list.status, 0) << list.err;
  const auto lines = Lines(list.out);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "CheckForUpdates\t0");
  EXPECT_EQ(lines[5], "SMTPAllowPlainAuth\t0");
  EXPECT_EQ(lines[6], "HotKey\tNone");
  EXPECT_EQ(lines[14], "version\t");
  EXPECT_EQ(lines[16], std::string("UpdateServer\t") + kDefaultUpdateServer + " (default)");
  EXPECT_EQ(lines[17], "UpdatePort\t80 (default)");

  EXPECT_EQ(Cofferctl("config hotkey f7").status, 0);
  EXPECT_EQ(SettingsStore().HotKey(), "F7");
  EXPECT_EQ(Cofferctl("config HotKey").out, "F7\n");

  const Outcome refused = Cofferctl("config SMTPPort 25000");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "cofferctl config: SMTPPort: Please enter an integer between 0 and 9999.\n");
  EXPECT_EQ(SettingsStore().SmtpPort(), 25u);

  // A relative folder is taken from the current one.
  EXPECT_EQ(test::RunCofferctl("config DefaultVaultPath vaults", "", root.root()).status, 0);
  EXPECT_EQ(SettingsStore().DefaultVaultPath(), root.root() + "/vaults");

  EXPECT_EQ(Cofferctl("config SMTPPassword s3cret").status, 0);
  EXPECT_NE(Cofferctl("config").out.find("SMTPPassword\t********\n"), std::string::npos);
  EXPECT_EQ(Cofferctl("config smtppassword").out, "s3cret\n");
  EXPECT_EQ(Cofferctl("config NoSuchThing").status, 2);
  EXPECT_EQ(Cofferctl("config version 1.0").status, 2);
  EXPECT_EQ(Cofferctl("config LockAfterMin 10").status, 0);  // the driver need not run
  EXPECT_EQ(SettingsStore().AutoLockTimeoutSeconds(), 600);

  // The update server's optional values, as the update client takes them.
  EXPECT_EQ(Cofferctl("config updateserver updates.example.org").status, 0);
  EXPECT_EQ(Cofferctl("config UpdatePort 8080").status, 0);
  UpdateSettings used = UpdateSettingsFromStore(SettingsStore());
  EXPECT_EQ(used.server, "updates.example.org");
  EXPECT_EQ(used.port, 8080);
  list = Cofferctl("config");
  EXPECT_NE(list.out.find("\nUpdateServer\tupdates.example.org\nUpdatePort\t8080\n"), std::string::npos) << list.out;

  const struct {
    const char* arguments;
    const char* error;
  } refusals[] = {
      {"UpdatePort 80a", "UpdatePort: Please enter a positive integer."},
      {"UpdatePort 0", "UpdatePort: Please enter an integer between 1 and 65535."},
      {"UpdatePort 65536", "UpdatePort: Please enter an integer between 1 and 65535."},
      {"UpdateServer http://updates.example.org/", "UpdateServer: takes a host name or address, not a URL"},
  };
  for (const auto& r : refusals) {
    const Outcome run = Cofferctl(std::string("config ") + r.arguments);
    EXPECT_EQ(run.status, 2) << r.arguments;
    EXPECT_EQ(run.err, std::string("cofferctl config: ") + r.error + "\n");
  }
  used = UpdateSettingsFromStore(SettingsStore());
  EXPECT_EQ(used.server, "updates.example.org");
  EXPECT_EQ(used.port, 8080);

  // An empty value unsets; a stored value the client cannot use is not passed off as set.
  EXPECT_EQ(Cofferctl("config UpdateServer ''").status, 0);
  EXPECT_EQ(Cofferctl("config UpdateServer").out, std::string(kDefaultUpdateServer) + " (default)\n");
  platform::RegistryKey(platform::Hive::LocalMachine, SettingsStore::kKeyPath).SetDword(kUpdatePortValue, 0);
  EXPECT_EQ(Cofferctl("config UpdatePort").out, "80 (default: the stored value is not usable)\n");
}

class CofferctlCatalogue : public test::RunningSystemTest {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    if (!Ready()) return;
    ASSERT_EQ(Cofferctl("master create", kMaster).status, 0) << system_->Logs();
  }

  std::string Image(const std::string& name) const { return system_->root() + "/" + name; }

  static constexpr const char* kMaster = "QUILLET_MASTER_PASSWORD='the master'";
};

TEST_F(CofferctlCatalogue, CreateAttachListMountUnmountAndLogin) {
  const Outcome created = Cofferctl("create E '" + Image("e.cfx") + "' --size 16 --no-local-password", kMaster);
  ASSERT_EQ(created.status, 0) << created.err << system_->Logs();
  const std::string eId = created.out.substr(0, created.out.find('\n'));

  // A vault the catalogue does not know yet, brought in with attach.
  const std::string withOwn = std::string(kMaster) + " QUILLET_PASSWORD='own password'";
  const Outcome other = Cofferctl("create F '" + Image("f.cfx") + "' --size 16 --format none", withOwn);
  ASSERT_EQ(other.status, 0) << other.err;
  const std::string fId = other.out.substr(0, other.out.find('\n'));
  ASSERT_EQ(Cofferctl("unmount F").status, 0);
  // As an image brought from another machine: neither this catalogue nor the database know it.
  ASSERT_EQ(Cofferctl("forget " + fId, kMaster).status, 0);
  ASSERT_TRUE(VaultCatalogue().RemoveByImagePath(Utf8ToUtf16(Image("f.cfx"))));
  const Outcome attached = Cofferctl("attach G '" + Image("f.cfx") + "'", withOwn);
  ASSERT_EQ(attached.status, 0) << attached.err;
  const std::string gId = attached.out.substr(0, attached.out.find('\n'));

  EXPECT_EQ(Cofferctl("list").out, "E:\tunlocked\tAES\t16\t" + eId + "\t" + Image("e.cfx") + "\n" +
                                       "G:\tunlocked\t-\t0\t" + gId + "\t" + Image("f.cfx") + "\n");
  // status shows the unlocked drives as the system serves them; G holds no file system.
  EXPECT_EQ(Lines(Cofferctl("status").out),
            (std::vector<std::string>{"driver  running", "service running",
                                      "E:\t" + Image("e.cfx") + "\t\\Device\\Cofferix\\Disk_E\t" + platform::DriveRoot('E'),
                                      "G:\t" + Image("f.cfx") + "\t\\Device\\Cofferix\\Disk_G\t(no file system mounted)"}));
  ASSERT_EQ(Cofferctl("unmount E").status, 0);
  EXPECT_EQ(Lines(Cofferctl("list").out)[0].substr(0, 9), "E:\tlocked");

  // mount by letter finds the vault in the catalogue; the master password opens it.
  const Outcome mounted = Cofferctl("mount e", kMaster);
  EXPECT_EQ(mounted.status, 0) << mounted.err;
  EXPECT_EQ(Lines(Cofferctl("list").out)[0].substr(0, 11), "E:\tunlocked");
  const Outcome unknown = Cofferctl("mount Q", kMaster);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no vault of the catalogue unlocks to Q:"), std::string::npos);

  // login unlocks every catalogue vault; a wrong password opens none.
  ASSERT_EQ(Cofferctl("unmount E").status, 0);
  EXPECT_EQ(Cofferctl("attach G '" + Image("e.cfx") + "'", withOwn).err, "cofferctl: drive G: is already in use\n");
  ASSERT_EQ(Cofferctl("unmount G").status, 0);
  // Attached once already: the database holds it, and says so in words.
  const Outcome twice = Cofferctl("attach H '" + Image("f.cfx") + "'", withOwn);
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("the password database already holds this vault"), std::string::npos) << twice.err;
  const Outcome wrong = Cofferctl("login", "QUILLET_MASTER_PASSWORD='not it'");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("There is no disks to mount"), std::string::npos) << wrong.err;
  const Outcome login = Cofferctl("login", kMaster);
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out, "E:\tunlocked\t" + Image("e.cfx") + "\nG:\tunlocked\t" + Image("f.cfx") + "\n");

  // A moved image, with no terminal to ask where it went: the error, and the catalogue unchanged.
  ASSERT_EQ(Cofferctl("unmount E").status, 0);
  ASSERT_EQ(platform::RenameFile(Image("e.cfx"), Image("moved.cfx")), 0u);
  const Outcome missing = Cofferctl("mount E", kMaster);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "cofferctl: the image of drive E:, " + Image("e.cfx") +
                             ", is not there (moved or removed?); run cofferctl mount E on a terminal "
                             "to say where it went\n");
  EXPECT_EQ(VaultCatalogue().FindImagePathByDrive(u"E:"), Utf8ToUtf16(Image("e.cfx")));
}

}  // namespace
}  // namespace quillet
