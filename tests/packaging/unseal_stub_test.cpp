// The self-extractor as users meet it: a package written with the built stub, run as a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "desktop/packaging/exe_package_writer.h"
#include "stub/unseal_command.h"
#include "tests/packaging/package_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileText;

// Builds a tree of four files and three folders, one file with a non-ASCII name. The tests run
// packages made with the real stub from BinDir, so the stub must be built first.
class UnsealStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stubPath_ = test::BinDir() + "/UnsealStub.dat";
    ASSERT_TRUE(fs::exists(stubPath_)) << "build UnsealStub first";
    fs::create_directories(source_ / "Reports/2006");
    fs::create_directories(source_ / "Reports/Empty");
    WriteFileText(source_ / "Reports/2006/May.doc", "May report");
    WriteFileText(source_ / "Reports/empty.txt", "");
    test::WriteBytes(source_ / "Reports/blob.bin", test::RandomBytes(200000, 7));
    WriteFileText(source_ / "notes \xC3\xA9t\xC3\xA9.txt", "summer");
  }

  // Points the program folder at BinDir, where the built stub lies, while the package is written;
  // the scope ends on return. ASSERT_* cannot be used in a function that returns a value, so a
  // failed Write is only recorded and the path is still returned.
  std::string WritePackage(const std::string& name, std::u16string_view password) {
    test::ProgramDirScope scope(test::BinDir());
    ExePackageWriter writer;
    writer.Begin(source_.path());
    writer.Add("Reports");
    writer.Add("notes \xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(writer.Write(out_ / name, password), ExeWriteResult::Written);
    writer.End();
    return out_ / name;
  }

  // Runs the package with the password on standard input; returns its exit status.
  int Run(const std::string& package, const std::string& password, const std::string& args = "",
          std::string* output = nullptr) {
    // The password and the package path go inside single quotes on a shell line, so neither may
    // contain a single quote. printf adds the newline that ends the typed line, and 2>&1 folds
    // error messages into output.
    return test::RunCommand("printf '%s\\n' '" + password + "' | '" + package +
                                "' --password-stdin " + args + " 2>&1",
                            output);
  }

  std::string stubPath_;
  TempDir source_;
  TempDir out_;
};

// With no --output, the tree lands beside the package in a folder named after it without its
// extension, here Quillet-Reports. The count line matches the files and folders made in SetUp.
TEST_F(UnsealStubTest, PackageRestoresTheTreeBesideItself) {
  const std::string package = WritePackage("Quillet-Reports.exe", u"s3cret pass");
  std::string output;
  ASSERT_EQ(Run(package, "s3cret pass", "", &output), kExitDone) << output;
  EXPECT_NE(output.find("Extracted 4 file(s) and 3 folder(s)"), std::string::npos) << output;
  EXPECT_EQ(test::SnapshotTree(out_ / "Quillet-Reports"), test::SnapshotTree(source_.path()));

  // A second run finds the files there and writes nothing; --output picks another folder.
  EXPECT_EQ(Run(package, "s3cret pass", "", &output), kExitFilesExist) << output;
  // -o takes the folder as its next argument, quoted for the shell.
  ASSERT_EQ(Run(package, "s3cret pass", "-o '" + (out_ / "second") + "'", &output), kExitDone) << output;
  EXPECT_EQ(test::SnapshotTree(out_ / "second"), test::SnapshotTree(source_.path()));
}

TEST_F(UnsealStubTest, WrongPasswordWritesNothing) {
  const std::string package = WritePackage("p.exe", u"right password");
  std::string output;
  EXPECT_EQ(Run(package, "wrong password", "", &output), kExitWrongPassword);
  EXPECT_NE(output.find("Wrong password"), std::string::npos) << output;
  // The default destination p must not even be created when the password is wrong.
  EXPECT_FALSE(fs::exists(out_ / "p"));
}

TEST_F(UnsealStubTest, ListsContents) {
  const std::string package = WritePackage("p.exe", u"pw");
  std::string output;
  ASSERT_EQ(Run(package, "pw", "--list", &output), kExitDone) << output;
  // --list prints a folder as "folder" and its name with a trailing slash, and a file as its size
  // and its name; nothing is extracted.
  EXPECT_NE(output.find("folder  Reports/2006/"), std::string::npos) << output;
  EXPECT_NE(output.find("200000  Reports/blob.bin"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(out_ / "p"));
}

TEST_F(UnsealStubTest, NonAsciiPasswordTypedAsUtf8) {
  // The writer takes "é" as the byte 0xE9; the stub gets UTF-8 from the terminal or a pipe.
  const std::string package = WritePackage("p.exe", u"caf\u00e9");
  EXPECT_EQ(Run(package, "caf\xC3\xA9"), kExitDone);
}

// The package is built from a raw payload around the real stub, so the stub itself must refuse the
// escaping names. A package named hostile.run extracts to the folder hostile beside it.
TEST_F(UnsealStubTest, HostileEntriesAreRefused) {
  const auto payload = test::BuildPayload({{false, u"..\\escaped.txt", "bad"},
                                           {false, u"inside.txt", "good"},
                                           {true, u"d", ""},
                                           {false, u"d\\..\\..\\escaped2.txt", "bad"}});
  // Keeping the package in its own subfolder means any escape to pkgdir or out_ would show in the
  // snapshot of out_.
  fs::create_directory(out_ / "pkgdir");
  const std::string package = out_ / "pkgdir/hostile.run";
  test::WriteRawPackage(package, test::ReadBytes(stubPath_), payload, "pw");
  std::string output;
  EXPECT_EQ(Run(package, "pw", "", &output), kExitSomeRefused) << output;
  EXPECT_NE(output.find("refused: ../escaped.txt"), std::string::npos) << output;
  std::vector<std::string> names;
  // Only names are compared; the expected list leaves no room for either escaped file.
  for (const auto& [name, content] : test::SnapshotTree(out_.path())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"pkgdir/", "pkgdir/hostile.run", "pkgdir/hostile/",
                                             "pkgdir/hostile/d/", "pkgdir/hostile/inside.txt"}));
}

// A package left in a folder others can write to finds its default destination prepared for it:
// a link to another user's folder, another user's folder, or a link planted inside. Nothing is
// written through any of them.
TEST_F(UnsealStubTest, PreparedDestinationsAreNotWrittenThrough) {
  const std::string package = WritePackage("shared.exe", u"pw");
  const std::string dest = out_ / "shared";
  const std::string victim = out_ / "victim";
  const struct {
    const char* name;
    int setup;  // 0 link as the destination, 1 another user's folder, 2 link inside
    int status;
    std::string said;
  } cases[] = {
      {"link as the destination", 0, kExitWriteFailed, dest + " is a symbolic link"},
      {"another user's folder", 1, kExitWriteFailed, dest + " belongs to another user"},
      {"link inside the destination", 2, kExitWriteFailed, "cannot write Reports/2006/May.doc"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest);
    fs::remove_all(victim);
    fs::create_directory(victim);
    if (c.setup == 0) {
      fs::create_directory_symlink(victim, dest);
    } else if (c.setup == 1) {
      fs::create_directory(dest);
      if (!test::GiveToAnotherUser(dest)) {
        std::cerr << "skipped \"" << c.name << "\": only root can give a folder away\n";
        continue;
      }
    } else {
      fs::create_directory(dest);
      // Reports is one of the package's top-level folders. The expected message names May.doc, the
      // file below the linked folder that could not be written.
      fs::create_directory_symlink(victim, dest + "/Reports");
    }
    std::string output;
    EXPECT_EQ(Run(package, "pw", "", &output), c.status) << c.name << "\n" << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << "\n" << output;
    // victim is the target of every link here, so if it stays empty, nothing was written through
    // one.
    EXPECT_TRUE(fs::is_empty(victim)) << c.name;
  }
}

TEST_F(UnsealStubTest, TheBareStubIsNoPackage) {
  std::string output;
  // With no package behind it, the bare stub says it is no package.
  EXPECT_EQ(Run(stubPath_, "pw", "", &output), kExitNotPackage);
  EXPECT_NE(output.find("not a self-extracting package"), std::string::npos) << output;
  // An unknown option gives the usage status; error output is discarded. --help succeeds.
  EXPECT_EQ(test::RunCommand("'" + stubPath_ + "' --bogus 2>/dev/null"), kExitUsage);
  EXPECT_EQ(test::RunCommand("'" + stubPath_ + "' --help >/dev/null"), kExitDone);
}

// The password prompt on a terminal: a pseudo-terminal stands in for the user's.
TEST_F(UnsealStubTest, AsksOnTheTerminalWithoutEcho) {
  // A fixed interpreter path is used, and the test is skipped where it is missing.
  const std::string python = "/usr/bin/python3";
  if (!fs::exists(python)) GTEST_SKIP() << "python3 missing";
  const std::string package = WritePackage("tty.exe", u"typed secret");
  const std::string script = out_ / "drive.py";
  // The driver types only once the terminal has echo off, as a person would after the prompt,
  // and gives up after a while instead of hanging the test.
  WriteFileText(script, R"(
import os, pty, select, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])
seen = b""
def read_until(marker, limit=30):
    global seen
    end = time.time() + limit
    while marker not in seen and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
def echo_off():
    return not (termios.tcgetattr(fd)[3] & termios.ECHO)
read_until(b"Password: ")
end = time.time() + 30
while not echo_off() and time.time() < end:
    time.sleep(0.01)
time.sleep(0.2)
os.write(fd, b"typed secret\n")
read_until(b"Extracted")
read_until(b"never", 1)
try:
    os.kill(pid, 9)
except ProcessLookupError:
    pass
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode("utf-8", "replace"))
sys.exit(os.waitstatus_to_exitcode(status))
)");
  std::string output;
  // The driver runs the package with no arguments, so the package must ask on the terminal. The
  // driver passes on the package's exit status, after killing it if it is still running a second
  // after Extracted.
  EXPECT_EQ(test::RunCommand(python + " '" + script + "' '" + package + "'", &output), kExitDone)
      << output;
  EXPECT_NE(output.find("Password: "), std::string::npos) << output;
  // Echo was off while the secret was typed, so the secret must not come back through the
  // terminal.
  EXPECT_EQ(output.find("typed secret"), std::string::npos) << "the password was echoed: " << output;
  // The default destination tty, beside tty.exe, holds the whole tree.
  EXPECT_EQ(test::SnapshotTree(out_ / "tty"), test::SnapshotTree(source_.path()));
}

// Only the last part of the path is looked at. A final extension is dropped. A name with no
// extension, one that is only a leading dot, or one that ends in a dot gets -files appended
// instead.
TEST(UnsealStubDestination, PackageNameWithoutExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/Report.exe", "/home/u/Report"},
      {"/home/u/archive.tar.exe", "/home/u/archive.tar"},
      {"/home/u/package", "/home/u/package-files"},
      {"/home/u/.hidden", "/home/u/.hidden-files"},
      {"/home/u.d/run", "/home/u.d/run-files"},
      {"/home/u/trailing.", "/home/u/trailing.-files"},
  };
  for (const auto& [package, folder] : cases) EXPECT_EQ(DefaultDestination(package), folder);
}

#ifdef QUILLET_STUB_STATIC
// readelf -lW lists the program headers. The stub must show neither an INTERP entry, which names a
// dynamic loader, nor a DYNAMIC segment.
TEST(UnsealStubBinary, IsStaticallyLinked) {
  std::string output;
  ASSERT_EQ(test::RunCommand("readelf -lW '" + test::BinDir() + "/UnsealStub.dat' 2>&1", &output), 0);
  EXPECT_EQ(output.find("INTERP"), std::string::npos) << "the stub needs a dynamic loader";
  EXPECT_EQ(output.find("DYNAMIC"), std::string::npos);
}
#endif

}  // namespace
}  // namespace quillet
