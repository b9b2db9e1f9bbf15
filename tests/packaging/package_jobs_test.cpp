// The package flows as jobs of the desktop core: building, extracting, and packing then mailing
// through a real SMTP server, each run from the test's thread, which plays the GUI thread. Every
// question and progress report must arrive there while the work runs on a worker; a cancelled
// build leaves nothing under the package's name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop/app/job.h"
#include "desktop/packaging/extract_job.h"
#include "desktop/packaging/mail_package_job.h"
#include "desktop/packaging/package_job.h"
#include "desktop/packaging/package_reader.h"
#include "tests/mail/python_server.h"
#include "tests/packaging/package_fixture.h"
#include "tests/support/gui_thread_user.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kPassword[] = u"Sesame 0pen";

// The user's words of every message shown.
std::string Texts(const test::ScriptedPrompts& user) {
  std::string all;
  for (const auto& m : user.messages) all += MessageText(m, LanguageStrings()) + "\n";
  return all;
}

// Runs `work` with a cancel token that the job's own first report of work done sets, so that the
// user's cancel lands at a known point: after the first file or entry.
JobWork CancelledAfterFirstStep(JobWork work) {
  return [work = std::move(work)](JobContext& job) {
    struct Cancelling : ProgressSink {
      ProgressSink* gui = nullptr;
      CancelToken token;
      void Report(const JobProgress& p) override {
        gui->Report(p);
        if (p.done > 0) token.Cancel();
      }
    } progress;
    progress.gui = &job.progress;
    JobContext inner{job.prompts, progress, progress.token};
    work(inner);
  };
}

class PackageJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src_ / "Reports/2006");
    test::WriteFileText(src_ / "a.txt", "first file\n");
    test::WriteBytes(src_ / "Reports/2006/May.doc", test::RandomBytes(70001, 7));
    test::WriteBytes(src_ / "Reports/June.doc", test::RandomBytes(4000, 9));
    test::WriteFileText(src_ / "Reports/empty", "");
    fs::create_directories(programDir_.path());
    fs::copy_file(test::BinDir() + "/UnsealStub.dat", programDir_ / "UnsealStub.dat");
  }

  // Runs `work` as a job from this thread and checks where everything ran.
  void Run(const JobWork& work) {
    QueueDispatcher gui;
    std::thread::id worker;
    RunJob(gui, user_, user_, [&](JobContext& job) {
      worker = std::this_thread::get_id();
      work(job);
    });
    EXPECT_NE(worker, std::this_thread::get_id()) << "the work runs on a worker";
    EXPECT_TRUE(user_.AllOn(std::this_thread::get_id())) << "every call on the GUI thread";
  }

  PackageRequest Request(PackageForm form, const std::string& destination) {
    return {.form = form, .folder = src_.path(), .names = {"a.txt", "Reports"}, .destination = destination,
            .password = kPassword, .replace = false};
  }

  std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> parts;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().find(".part-") != std::string::npos) parts.push_back(e.path());
    }
    return parts;
  }

  test::MachineRootScope machine_;
  test::TempDir src_;
  test::TempDir out_;
  test::TempDir programDir_;
  test::ProgramDirScope programScope_{programDir_.path()};
  test::GuiThreadUser user_;
};

TEST_F(PackageJobs, BuildReportsItsProgressAndExtractionGivesTheTreeBack) {
  const std::string package = out_ / "Reports.exe";
  PackageOutcome built;
  Run(PackageJob(Request(PackageForm::Exe, package), &built));
  ASSERT_TRUE(built.written) << Texts(user_);
  ASSERT_FALSE(user_.reports.empty());
  const JobProgress last = user_.reports.back();
  EXPECT_EQ(last.total, 4u + 11 + 70001 + 4000) << "four files, each its size plus one";
  EXPECT_EQ(last.done, last.total);
  EXPECT_TRUE(Leftovers(out_.path()).empty());

  user_.reports.clear();
  ExtractOutcome extracted;
  Run(ExtractJob({.package = package, .destination = out_ / "restored", .password = kPassword,
                  .overwrite = false, .listOnly = false},
                 &extracted));
  ASSERT_TRUE(extracted.Succeeded()) << Texts(user_);
  EXPECT_EQ(test::SnapshotTree(out_ / "restored"), test::SnapshotTree(src_.path()));
  ASSERT_FALSE(user_.reports.empty());
  EXPECT_EQ(user_.reports.back().done, user_.reports.back().total);

  // Cancelled after its first entry, the extraction stops there.
  ExtractOutcome stopped;
  Run(CancelledAfterFirstStep(ExtractJob({.package = package, .destination = out_ / "stopped",
                                          .password = kPassword, .overwrite = false, .listOnly = false},
                                         &stopped)));
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.report.files + stopped.report.folders, 1u);

  // A wrong password and a refused zip password are told, and nothing is written.
  ExtractOutcome wrong;
  Run(ExtractJob({.package = package, .destination = out_ / "wrong", .password = u"not it at all",
                  .overwrite = false, .listOnly = false},
                 &wrong));
  EXPECT_FALSE(wrong.Succeeded());
  EXPECT_FALSE(fs::exists(out_ / "wrong"));
  PackageOutcome zip;
  auto request = Request(PackageForm::Zip, out_ / "x.zip");
  request.password = u"pässword";
  Run(PackageJob(request, &zip));
  EXPECT_FALSE(zip.written);
  EXPECT_FALSE(fs::exists(out_ / "x.zip"));
  EXPECT_NE(Texts(user_).find("wrong password"), std::string::npos) << Texts(user_);
  EXPECT_NE(Texts(user_).find("ASCII characters only"), std::string::npos) << Texts(user_);
}

// The user cancels after the first file: no package under its name, no temporary beside it, and
// a file it was to replace is left as it was.
TEST_F(PackageJobs, ACancelledBuildLeavesNoFile) {
  for (const PackageForm form : {PackageForm::Exe, PackageForm::Zip}) {
    SCOPED_TRACE(form == PackageForm::Exe ? "exe" : "zip");
    for (const bool existing : {false, true}) {
      const std::string package = out_ / "cancelled.pkg";
      fs::remove(package);
      if (existing) test::WriteFileText(package, "keep me");
      auto request = Request(form, package);
      request.replace = true;
      PackageOutcome outcome;
      Run(CancelledAfterFirstStep(PackageJob(request, &outcome)));
      EXPECT_TRUE(outcome.cancelled);
      EXPECT_FALSE(outcome.written);
      if (existing) EXPECT_EQ(test::ReadFileText(package), "keep me");
      else EXPECT_FALSE(fs::exists(package));
      EXPECT_TRUE(Leftovers(out_.path()).empty());
      EXPECT_LT(user_.reports.back().done, user_.reports.back().total) << "it stopped before the end";
    }
  }
}

// Packing then mailing, against aiosmtpd: the package reaches the inbox, the user is told it was
// sent. A server that is not there is told in words, promptly.
TEST_F(PackageJobs, MailPacksAndSendsThroughTheServer) {
  test::TempDir inbox;
  test::PythonServer server("tests/mail/smtp_server.py", {inbox.path(), "mailer", "s3cret pass"});
  ASSERT_TRUE(server.Started()) << "python3-aiosmtpd is needed";
  test::TempDir temp;
  ::setenv("TEMP", temp.path().c_str(), 1);
  MailSettings settings{.server = "127.0.0.1", .from = "sender@example.test", .login = "mailer",
                        .password = "s3cret pass", .port = server.Port(), .authenticate = true};
  const MailRequest request{.form = PackageForm::Exe, .folder = src_.path(), .names = {"a.txt", "Reports"},
                            .password = kPassword, .recipient = "friend@example.test", .subject = "Q2 figures"};
  MailOutcome outcome;
  Run(MailPackageJob(request, settings, &outcome));
  ::unsetenv("TEMP");
  ASSERT_TRUE(outcome.sent) << Texts(user_);
  EXPECT_EQ(user_.MessageIds(), std::vector<uint32_t>{kMsgSent});
  const std::string message = test::ReadFileText(inbox / "message-1.eml");
  EXPECT_NE(message.find("\r\nSubject: Q2 figures\r\n"), std::string::npos);
  EXPECT_NE(message.find("filename=\"EncryptedFile.exe\""), std::string::npos);
  ASSERT_GE(user_.reports.size(), 3u);
  EXPECT_EQ(user_.reports.front().stage.rfind("Packing", 0), 0u);
  EXPECT_EQ(user_.reports.back(), (JobProgress{"Sending to friend@example.test through 127.0.0.1:" +
                                                   std::to_string(server.Port()), 1, 1}));

  // Refused login, and nobody listening: told with the server's status, nothing sent.
  struct Case {
    const char* name;
    uint16_t port;
    std::string login;
    const char* said;
  } cases[] = {
      {"refused", server.Port(), "wrong", "Error could not send email"},
      {"down", test::UnusedPort(), "mailer", "Could not connect to the SMTP server"},
  };
  for (const auto& c : cases) {
    user_.messages.clear();
    settings.port = c.port;
    settings.login = c.login;
    MailOutcome failed;
    Run(MailPackageJob(request, settings, &failed));
    EXPECT_FALSE(failed.sent) << c.name;
    EXPECT_NE(Texts(user_).find(c.said), std::string::npos) << c.name << "\n" << Texts(user_);
  }
  EXPECT_FALSE(fs::exists(inbox / "message-2.eml"));
}

}  // namespace
}  // namespace quillet
