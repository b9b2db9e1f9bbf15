// Two real local users, made for the test and removed after, against the real driver stand-in
// and service running as root: one case per way a local user once got past them. Each attack is
// refused with the code the system names for it, and the victim's vault, database entry and
// files are unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_device.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tests/support/running_system.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

struct LocalUser {
  std::string name;
  uint32_t uid = 0;
  std::string home;
};

struct Outcome {
  int status = -1;
  std::string out;
};

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(path, &bytes);
  return bytes;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// The value after "key " in the output ("status 0x..." of the caller).
std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return text.substr(start, text.find_first_of(" \n", start) - start);
}

class LocalUsersTest : public test::RunningSystemTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0 || !test::HaveCommand("useradd") || !test::HaveCommand("setpriv")) return;
    homes_ = new test::TempDir;
    ::chmod(homes_->path().c_str(), 0755);
    const std::string tag = std::to_string(::getpid());
    for (LocalUser* user : {&alice_, &bob_}) {
      user->name = (user == &alice_ ? "qa" : "qb") + tag;
      user->home = *homes_ / user->name;
      if (test::RunCommand("useradd -M -U -s /usr/sbin/nologin -d '" + user->home + "' " + user->name) != 0) {
        return;
      }
      std::string id;
      test::RunCommand("id -u " + user->name, &id);
      user->uid = uint32_t(std::stoul(id));
      test::RunCommand("mkdir -m 700 '" + user->home + "' && chown " + user->name + ": '" + user->home + "'");
    }
    usersMade_ = true;
  }
  static void TearDownTestSuite() {
    for (LocalUser* user : {&alice_, &bob_}) {
      if (!user->name.empty()) test::RunCommand("userdel " + user->name + " 2>/dev/null");
    }
    delete homes_;
    homes_ = nullptr;
  }

  void SetUp() override {
    if (!usersMade_) GTEST_SKIP() << "needs root, useradd and setpriv to make the test's users";
    RunningSystemTest::SetUp();
    if (!Ready()) return;
    // Every case starts from empty homes.
    for (const LocalUser* user : {&alice_, &bob_}) {
      ASSERT_EQ(test::RunCommand("find '" + user->home + "' -mindepth 1 -delete"), 0);
    }
    // A program folder is every user's to read, as an installed one is; the database in it is not.
    ASSERT_EQ(::chmod(system_->programDir().c_str(), 0755), 0);
    ASSERT_EQ(Root("master create").status, 0) << system_->Logs();
  }

  // A command run as `user` with the environment the system's programs need.
  Outcome As(const LocalUser& user, const std::string& command, const std::string& environment = "") {
    Outcome run;
    const std::string env = "env HOME='" + user.home + "' XDG_CONFIG_HOME='" + user.home + "/.config' XDG_DATA_HOME='" +
                            user.home + "/.local/share' TMPDIR='" + user.home + "' QUILLET_ROOT='" +
                            platform::MachineRoot() + "' QUILLET_PROGRAM_DIR='" + system_->programDir() + "' " +
                            environment + " ";
    run.status = test::RunCommand("cd / && setpriv --reuid=" + user.name + " --regid=" + user.name +
                                      " --init-groups " + env + command + " 2>&1 </dev/null",
                                  &run.out);
    return run;
  }
  Outcome Cofferctl(const LocalUser& user, const std::string& arguments, const std::string& environment = kMaster) {
    return As(user, "setsid -w '" + test::BinDir() + "/cofferctl' " + arguments, environment);
  }
  Outcome Caller(const LocalUser& user, const std::string& arguments) {
    return As(user, std::string("'") + SECURITY_CALLER + "' " + arguments);
  }
  Outcome Root(const std::string& arguments) {
    Outcome run;
    run.status = test::RunCommand(std::string(kMaster) + " setsid -w '" + test::BinDir() + "/cofferctl' " +
                                      arguments + " 2>&1 </dev/null",
                                  &run.out);
    return run;
  }
  // A vault of `user`'s in the user's home, unlocked on `letter` (or locked again); its VaultId.
  std::string MakeVault(const LocalUser& user, char letter, const std::string& name, bool keepUnlocked) {
    const std::string image = user.home + "/" + name;
    const Outcome made = Cofferctl(user, std::string("create ") + letter + " '" + image + "' --size 16 --format none",
                                   std::string(kMaster) + " QUILLET_PASSWORD='vault password'");
    EXPECT_EQ(made.status, 0) << made.out << system_->Logs();
    if (!keepUnlocked) {
      EXPECT_EQ(Cofferctl(user, std::string("unmount ") + letter).status, 0);
    }
    // cofferctl prints the VaultId on a line of its own.
    std::string id, line;
    for (std::istringstream lines(made.out); std::getline(lines, line);) {
      if (line.size() >= 36 && std::count(line.begin(), line.end(), '-') == 4) id = line;
    }
    return id;
  }
  static std::string Status(const Outcome& run) { return Field(run.out, "status "); }

  static constexpr const char* kMaster = "QUILLET_MASTER_PASSWORD='the master'";
  static inline test::TempDir* homes_ = nullptr;
  static inline LocalUser alice_, bob_;
  static inline bool usersMade_ = false;
};

TEST_F(LocalUsersTest, PasswordChangeNeitherFollowsAPlantedJournalLinkNorReachesAnotherUsersImage) {
  // Alice plants "<image>.rekey" beside her own image, pointing at a root-owned file.
  const std::string id = MakeVault(alice_, 'Q', "a.cfx", false);
  ASSERT_FALSE(id.empty());
  test::TempDir rootOnly;
  const std::string precious = rootOnly / "precious";
  ASSERT_EQ(platform::WriteWholeFile(precious, std::vector<uint8_t>(3000, 0x42)), 0u);
  ::chmod(rootOnly.path().c_str(), 0755);
  ::chmod(precious.c_str(), 0644);
  ASSERT_EQ(As(alice_, "ln -s '" + precious + "' '" + alice_.home + "/a.cfx.rekey'").status, 0);
  const Outcome changed = Cofferctl(alice_, "passwd '" + alice_.home + "/a.cfx' --id " + id,
                                    std::string(kMaster) + " QUILLET_NEW_PASSWORD='renewed'");
  EXPECT_EQ(changed.status, 0) << changed.out;
  EXPECT_EQ(Bytes(precious), std::vector<uint8_t>(3000, 0x42)) << "the linked file is neither truncated nor written";
  EXPECT_EQ(Stat(precious).st_uid, 0u) << "and keeps its owner";
  EXPECT_EQ(Stat(precious).st_mode & 07777, 0644u);

  // Bob's image lies in his home, which Alice cannot enter: her request for it is refused.
  const std::string bobs = MakeVault(bob_, 'R', "b.cfx", false);
  const std::vector<uint8_t> before = Bytes(bob_.home + "/b.cfx");
  const Outcome refused = Caller(alice_, "passwd 'the master' stolen '" + bob_.home + "/b.cfx' " + bobs);
  EXPECT_EQ(Status(refused), "0xC0000022") << refused.out;
  EXPECT_EQ(Bytes(bob_.home + "/b.cfx"), before);
  EXPECT_EQ(Cofferctl(bob_, "mount R '" + bob_.home + "/b.cfx' --id " + bobs).status, 0) << "Bob's vault opens as before";
}

TEST_F(LocalUsersTest, ARequestIsServedAsTheUserWhoConnectedNotAsWhatThatProcessBecameSince) {
  // Alice connects, then her process runs su, set-user-id root, waiting for a password; only
  // then is her request to create an image in a folder only root may write complete.
  test::TempDir rootOnly;
  ::chmod(rootOnly.path().c_str(), 0755);
  const std::string image = rootOnly / "planted.cfx";
  const Outcome run = Caller(alice_, "create-then-exec S '" + image + "' 'the master' su root -c true");
  EXPECT_EQ(Status(run), "0xC0000022") << run.out << system_->Logs();
  EXPECT_FALSE(platform::FileExists(image)) << "nothing is made with root's rights";
}

TEST_F(LocalUsersTest, NoOneReplacesTheDatabaseAndItIsNoOnesToRead) {
  const std::string db = system_->programDir() + "/cxpdb.dat";
  MakeVault(alice_, 'Q', "a.cfx", false);  // a vault in it, and a backup beside it
  const std::vector<uint8_t> before = Bytes(db), backup = Bytes(db + ".bak");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(Status(Caller(bob_, "createdb mine")), "0xC0000035");
  EXPECT_EQ(Status(Caller(bob_, "createdb mine")), "0xC0000035") << "a second try replaces the backup no more";
  EXPECT_NE(Root("master create").status, 0) << "nor does root's cofferctl";
  EXPECT_EQ(Bytes(db), before);
  EXPECT_EQ(Bytes(db + ".bak"), backup);
  for (const std::string& file : {db, db + ".bak"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Stat(file).st_mode & 0777, 0600u);
    EXPECT_EQ(Stat(file).st_uid, 0u);
  }
  EXPECT_EQ(Stat(alice_.home + "/a.cfx").st_mode & 0777, 0600u) << "an image is its owner's alone";
  EXPECT_EQ(Stat(alice_.home + "/a.cfx").st_uid, alice_.uid);
  // Creating over an existing image is refused, and the image is kept.
  const std::vector<uint8_t> image = Bytes(alice_.home + "/a.cfx");
  EXPECT_EQ(Status(Caller(alice_, "create T '" + alice_.home + "/a.cfx' 'the master'")), "0xC0000035");
  EXPECT_EQ(Bytes(alice_.home + "/a.cfx"), image);
}

TEST_F(LocalUsersTest, AnotherUserNeitherLocksAVaultNorShortensItsIdleTime) {
  MakeVault(alice_, 'Q', "a.cfx", true);
  EXPECT_EQ(Status(Caller(bob_, "unmount Q")), "0xC0000022");
  EXPECT_EQ(Status(Caller(bob_, "release Q")), "0xC0000022");
  EXPECT_EQ(Status(Caller(bob_, "reprobe Q")), "0xC0000022");
  EXPECT_EQ(Status(Caller(bob_, "idle 1")), "0x00000000") << "Bob sets his own idle time";
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(platform::QueryDosDevice("Q:")) << "Alice's vault is still unlocked";
  EXPECT_EQ(Cofferctl(alice_, "unmount Q").status, 0);
}

TEST_F(LocalUsersTest, NoUserUnlocksAnImageOrCreatesThroughALinkHeCouldNotReachAlone) {
  // Bob knows the master password, but Alice's image lies in her home, closed to him.
  const std::string id = MakeVault(alice_, 'Q', "a.cfx", false);
  const std::vector<uint8_t> before = Bytes(alice_.home + "/a.cfx");
  const Outcome mount = Cofferctl(bob_, "mount R '" + alice_.home + "/a.cfx' --id " + id);
  EXPECT_NE(mount.status, 0) << mount.out;
  EXPECT_FALSE(platform::QueryDosDevice("R:"));
  EXPECT_EQ(Bytes(alice_.home + "/a.cfx"), before);

  // In a folder everyone may write, Bob plants the name Alice will create, as a link to a file of
  // root's: her create is refused and the file stays as it is.
  test::TempDir shared;
  ::chmod(shared.path().c_str(), 01777);
  const std::string precious = shared / "precious";
  ASSERT_EQ(platform::WriteWholeFile(precious, std::vector<uint8_t>(100, 7)), 0u);
  ::chmod(precious.c_str(), 0666);
  ASSERT_EQ(As(bob_, "ln -s '" + precious + "' '" + shared / "new.cfx" + "'").status, 0);
  EXPECT_EQ(Status(Caller(alice_, "create T '" + shared / "new.cfx" + "' 'the master'")), "0xC0000035");
  EXPECT_EQ(Bytes(precious), std::vector<uint8_t>(100, 7));
  EXPECT_FALSE(platform::QueryDosDevice("T:"));
}

TEST_F(LocalUsersTest, WrongPasswordsAreSlowedDownForTheGuesserOnly) {
  const auto timed = [&](const LocalUser& user, const std::string& password) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = Caller(user, "verify '" + password + "'");
    return std::make_pair(Status(run), std::chrono::steady_clock::now() - start);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(timed(bob_, "guess").first, "0xE0000007");
  const auto sixth = timed(bob_, "guess");
  EXPECT_EQ(sixth.first, "0xE0000007");
  EXPECT_GE(sixth.second, std::chrono::seconds(1)) << "the sixth wrong password in a row waits";
  const auto alice = timed(alice_, "the master");
  EXPECT_EQ(alice.first, "0x00000000");
  EXPECT_LT(alice.second, std::chrono::seconds(1)) << "another user is not held up";
  const auto right = timed(bob_, "the master");
  EXPECT_EQ(right.first, "0x00000000");
  EXPECT_LT(right.second, std::chrono::seconds(1)) << "a right password answers at once";
  EXPECT_LT(timed(bob_, "guess").second, std::chrono::seconds(1)) << "and resets the count";
}

}  // namespace
}  // namespace quillet
