/*
 * Checks the software update pieces on their own and then together against a Python HTTP server on
 * loopback. The standalone tests cover list parsing, folder normalising, error-reply codes,
 * numeric version order, dialog texts, hashes and keys, and the pause and cancel control. The
 * UpdateServer fixture starts the server on root_, makes a signing key pair, and points the
 * settings at it. Its tests steer the server by writing list.txt, files/ and control files into
 * root_, and read requests.log to see what the client asked. Each install test then checks the
 * installed bytes, leftovers, the recorded version and the reports the worker sent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/update/install_worker.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_client.h"
#include "desktop/update/update_list.h"
#include "desktop/update/update_trust.h"
#include "desktop/update/update_texts.h"
#include "desktop/update/update_version.h"
#include "desktop/update/version_store.h"
#include "desktop/update/worker_control.h"
#include "platform/file.h"
#include "tests/mail/python_server.h"
#include "tests/update/list_text.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using test::ListText;

TEST(UpdateList, Parsing) {
  UpdateList list;
  std::string error;
  // The version line "2.0.0 \t" loses its trailing whitespace. The count 2 is followed by two
  // entries of five lines each (name, size, version, folder, extra text), and then the reboot and
  // restart lines.
  ASSERT_TRUE(ParseUpdateList("2.0.0 \t\r\n2\r\nCofferdesk\r\n1234\r\n2.0.0\r\n\\\r\nmain\r\n"
                              "English.lng\r\nbig\r\n2.0.1\r\nLanguages\r\n\r\nYES\r\nyes  \r\n",
                              &list, &error))
      << error;
  EXPECT_EQ(list.availableVersion, "2.0.0");
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].fileName, "Cofferdesk");
  EXPECT_EQ(list.entries[0].size, 1234u);
  EXPECT_EQ(list.entries[0].folder, "\\");
  EXPECT_EQ(list.entries[0].extra, "main");
  EXPECT_EQ(list.entries[1].size, 0u);  // a size that does not parse counts as 0
  EXPECT_EQ(list.entries[1].folder, "Languages");
  // "YES" and "yes  " both read as true, so the flags ignore case and trailing spaces.
  EXPECT_TRUE(list.reboot);
  EXPECT_TRUE(list.restart);

  // Bare LF line endings parse too, and a count of 0 means the flags follow straight after the
  // count.
  ASSERT_TRUE(ParseUpdateList("1.1\n0\nno\nYes\n", &list, &error));
  EXPECT_FALSE(list.reboot);
  EXPECT_TRUE(list.restart);

  // Each case is rejected with the given error. The cases are: empty text, text ending after the
  // version, a count that is not a number, entries cut short, missing flag lines, and counts far
  // beyond the lines present. Any ".." in a folder or file name gives kUnsafeEntryError instead.
  const std::pair<std::string, const char*> bad[] = {
      {"", kParsingError},
      {"1.1\r\n", kParsingError},
      {"1.1\r\nmany\r\nyes\r\nyes\r\n", kParsingError},
      {"1.1\r\n1\r\nfile\r\n1\r\n1.1\r\n\r\n", kParsingError},         // entry cut short
      {"1.1\r\n1\r\nfile\r\n1\r\n1.1\r\n\r\n\r\nyes\r\n", kParsingError},  // no restart line
      {"1.1\r\n99999999999999999999\r\n", kParsingError},
      {"1.1\r\n4000000000\r\nx\r\n", kParsingError},
      {ListText("1.1", {{"evil", 1, "1", "..\\..\\etc", ""}}), kUnsafeEntryError},
      {ListText("1.1", {{"../evil", 1, "1", "", ""}}), kUnsafeEntryError},
      {ListText("1.1", {{"..", 1, "1", "x", ""}}), kUnsafeEntryError},
  };
  for (const auto& [text, expected] : bad) {
    // error is compared for every bad text, so each one must fail with exactly that error and not
    // another.
    EXPECT_FALSE(ParseUpdateList(text, &list, &error)) << text;
    EXPECT_EQ(error, expected) << text;
  }
}

// Backslashes become slashes, "." parts and outer slashes are dropped, and "" or "\\" mean the
// installation folder itself. For example, "a\\b/c\\" gives "a/b/c", and "/abs" gives "abs".
TEST(UpdateList, EntryFolders) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"\\", ""}, {"Languages", "Languages"}, {"a\\b/c\\", "a/b/c"}, {"./x/./y", "x/y"},
      {"/abs", "abs"}, {"C:\\Tools", "C:/Tools"},
  };
  for (const auto& [folder, relative] : good) {
    std::string out;
    EXPECT_TRUE(EntryRelativeFolder({"f", 0, "", folder, ""}, &out)) << folder;
    EXPECT_EQ(out, relative) << folder;
  }
  std::string out;
  // Rejected cases: a folder that climbs above the root ("a/../../b" goes up twice after one step
  // down), an empty file name, and a file name holding a separator.
  EXPECT_FALSE(EntryRelativeFolder({"f", 0, "", "a/../../b", ""}, &out));
  EXPECT_FALSE(EntryRelativeFolder({"", 0, "", "a", ""}, &out));
  EXPECT_FALSE(EntryRelativeFolder({"a\\b", 0, "", "", ""}, &out));
}

TEST(UpdateList, ErrorReplies) {
  // The code comes from a leading "error", in any case, followed by one digit from 1 to 7; text
  // after the digit is allowed. "Error", "Error0", "Error8", "Errand" and binary bytes all give 0,
  // which means the body is not an error reply.
  const std::pair<std::string, int> cases[] = {
      {"Error1", 1}, {"error4", 4}, {"ERROR7 and more", 7}, {"Error5\r\n", 5},
      {"Error", 0},  {"Error0", 0}, {"Error8", 0},          {"Errand", 0}, {"MZ\x90", 0},
  };
  for (const auto& [body, code] : cases) EXPECT_EQ(ErrorReplyCode(body), code) << body;
  EXPECT_EQ(ErrorReplyText(1), "There are no new updates");
  EXPECT_EQ(ErrorReplyText(4), "List of files not found");
  EXPECT_EQ(ErrorReplyText(5), "File not found for that imageFile specified");
  EXPECT_EQ(ErrorReplyText(6), "Unexpected Error Occurred");
  EXPECT_EQ(ErrorReplyText(7), "Database not available");
}

// Cases where comparing the texts gives the wrong order, and texts that are not versions.
TEST(UpdateVersion, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"1.10", "1.9", 1},            // "1.10" < "1.9" as text
      {"10.0", "9.5.3", 1},          // "10.0" < "9.5.3" as text
      {"2.0.0", "10.0.0", -1},       // "2.0.0" > "10.0.0" as text
      {"1.2", "1.2.0", 0},           // different texts, one version
      {"1.02", "1.2", 0},            // leading zeros
      {"1.2.0.1", "1.2", 1},
      {"1.0", "1.0", 0},
      {"3.99999999999999999999", "3.100000000000000000000", -1},  // parts longer than any integer
      {"2.0 beta", "1.0", std::nullopt},
      {"", "1.0", std::nullopt},
      {"1..2", "1.2", std::nullopt},
      {"1.2.", "1.2", std::nullopt},
      {"-1", "1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the order, and a text that is not a version stays
    // std::nullopt in both directions.
    const std::optional<int> reverse = c.order ? std::optional<int>(-*c.order) : std::nullopt;
    EXPECT_EQ(CompareVersions(c.b, c.a), reverse) << c.b << " vs " << c.a;
  }
}

TEST(UpdateTexts, DialogTexts) {
  EXPECT_EQ(AvailableUpdatesText(1), "There is 1 new update available");
  EXPECT_EQ(AvailableUpdatesText(3), "There are 3 new updates available");
  UpdateProgress progress;
  progress.entryCount = 3;
  progress.currentIndex = 1;
  // The shown number is currentIndex + 1, so index 1 of 3 reads "(2) of (3)".
  EXPECT_EQ(InstallingText(progress), "Installing updates (2) of (3).... Please wait...");
  // The percentage is written with two decimals: 42.5 becomes "42.50".
  EXPECT_EQ(PercentCompleteText(42.5), "42.50 % complete");

  // Flags as the server writes them: "YES" for reboot and "yes" for restart asks only to reboot.
  UpdateList list;
  std::string error;
  ASSERT_TRUE(ParseUpdateList(ListText("2.0", {}, "YES", "yes"), &list, &error));
  progress.done = true;
  progress.reboot = list.reboot;
  progress.restart = list.restart;
  // When both flags are set, the reboot question wins. Clearing reboot leaves restart, and
  // clearing both leaves no question.
  EXPECT_EQ(QuestionAfterInstall(progress), CompletionQuestion::Reboot);
  progress.reboot = false;
  EXPECT_EQ(QuestionAfterInstall(progress), CompletionQuestion::Restart);
  progress.restart = false;
  EXPECT_EQ(QuestionAfterInstall(progress), CompletionQuestion::None);
}

// An update server on loopback serving `root_`, and an installation folder.
class UpdateServer : public ::testing::Test {
 protected:
  // SetUp must finish before any test body runs, because every test uses the server, the settings
  // and the key made here.
  void SetUp() override {
    server_ = std::make_unique<test::PythonServer>("tests/update/http_server.py",
                                                   std::vector<std::string>{root_.path()});
    ASSERT_TRUE(server_->Started());
    settings_.server = "127.0.0.1";
    settings_.port = server_->Port();
    settings_.installPath = install_.path();
    // "1.0.0" appears in each request as both softwareUpdateVersion and version, as
    // ListAndFileRequests shows.
    settings_.installedVersion = "1.0.0";
    settings_.timeout = std::chrono::seconds(10);
    // The server signs its list with the key it holds; the client trusts the public half.
    ASSERT_TRUE(test::MakeUpdateKey(root_ / "update.key", program_ / kUpdateKeyFileName));
    settings_.keyFile = program_ / kUpdateKeyFileName;
  }

  void ServeList(const std::string& text) { test::WriteFileText(root_ / "list.txt", text); }
  // A list whose entries name the SHA-256 of the files served for them (ServeFile them first).
  std::string Listed(const std::string& version, std::vector<UpdateEntry> entries,
                     const std::string& reboot = "no", const std::string& restart = "no") const {
    return test::HashedListText(root_ / "files", version, std::move(entries), reboot, restart);
  }
  // An empty folder serves the file from files/ itself; any other folder becomes a subfolder of
  // files/.
  void ServeFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string dir = root_ / (folder.empty() ? "files" : "files/" + folder);
    platform::CreateDirectories(dir);
    test::WriteFileText(dir + "/" + name, bytes);
  }
  std::string Installed(const std::string& relative) const {
    return platform::FileExists(install_ / relative) ? test::ReadFileText(install_ / relative)
                                                     : "<missing>";
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::string text = test::ReadFileText(root_ / "requests.log");
    // The log is split at each '\n', one request line per entry. Text after the last newline is
    // not counted.
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
      lines.push_back(text.substr(pos, end - pos));
    }
    return lines;
  }
  std::string Leftovers() const {
    std::string out;
    test::RunCommand("find " + install_.path() + " -name '~~~*' -o -name '*.tmp*'", &out);
    return out;
  }

  test::TempDir root_;
  test::TempDir install_;
  test::TempDir program_;
  UpdateSettings settings_;
  std::unique_ptr<test::PythonServer> server_;
};

// Each list request is followed by a signature request. The file request sends the entry's folder
// "\\" URL-escaped as %5c, plus its name and version. resellerId and languageId appear only in the
// requests made after they were set, and reseller comes first.
TEST_F(UpdateServer, ListAndFileRequests) {
  ServeFile("", "Cofferdesk", "new");
  ServeList(Listed("2.0.0", {{"Cofferdesk", 3, "2.0.0", "\\", ""}}, "no", "yes"));
  UpdateClient client(settings_);
  UpdateList list;
  std::string error;
  ASSERT_TRUE(client.RequestList(&list, &error)) << error;
  EXPECT_EQ(list.availableVersion, "2.0.0");
  EXPECT_EQ(AvailableUpdatesText(list.entries.size()), "There is 1 new update available");

  std::string bytes;
  ASSERT_TRUE(client.RequestFile(list.entries[0], &bytes, {}, &error)) << error;
  EXPECT_EQ(bytes, "new");

  settings_.languageId = 9;
  settings_.resellerId = 4;
  UpdateClient withIds(settings_);
  ASSERT_TRUE(withIds.RequestList(&list, &error)) << error;
  // productId=2 is never set in this fixture, so it comes from the UpdateSettings the test starts
  // from.
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{
                "GET /softwareUpdate/softwareUpdate.aspx?softwareUpdateVersion=1.0.0&version=1.0.0"
                "&productId=2&function=getListOfFiles HTTP/1.1",
                "GET /softwareUpdate/softwareUpdate.aspx?softwareUpdateVersion=1.0.0&version=1.0.0"
                "&productId=2&function=getListSignature HTTP/1.1",
                "GET /softwareUpdate/softwareUpdate.aspx?softwareUpdateVersion=1.0.0&directory=%5c"
                "&filename=Cofferdesk&version=2.0.0&productId=2&function=getFile HTTP/1.1",
                "GET /softwareUpdate/softwareUpdate.aspx?softwareUpdateVersion=1.0.0&version=1.0.0"
                "&productId=2&resellerId=4&languageId=9&function=getListOfFiles HTTP/1.1",
                "GET /softwareUpdate/softwareUpdate.aspx?softwareUpdateVersion=1.0.0&version=1.0.0"
                "&productId=2&resellerId=4&languageId=9&function=getListSignature HTTP/1.1"}));
}

TEST_F(UpdateServer, ListFailures) {
  UpdateList list;
  std::string error;
  // No list on the server: a 404 page is no list.
  EXPECT_FALSE(UpdateClient(settings_).RequestList(&list, &error));
  EXPECT_EQ(error, kCouldNotSend);

  // The list file holds an error reply, so the error is its text, not a parse failure.
  ServeList("error4");
  EXPECT_FALSE(UpdateClient(settings_).RequestList(&list, &error));
  EXPECT_EQ(error, "List of files not found");

  ServeList("2.0\r\n");
  EXPECT_FALSE(UpdateClient(settings_).RequestList(&list, &error));
  EXPECT_EQ(error, kParsingError);

  // An empty installed version and a productId of 0 fail before anything is sent, so the request
  // count stays the same.
  const size_t asked = Requests().size();
  UpdateSettings noVersion = settings_;
  noVersion.installedVersion.clear();
  EXPECT_FALSE(UpdateClient(noVersion).RequestList(&list, &error));
  EXPECT_EQ(error, kNoVersion);
  UpdateSettings noProduct = settings_;
  noProduct.productId = 0;
  EXPECT_FALSE(UpdateClient(noProduct).RequestList(&list, &error));
  EXPECT_EQ(error, kNoProductId);
  EXPECT_EQ(Requests().size(), asked);

  UpdateSettings nobody = settings_;
  // No server listens on that port, and the error is the same as for a reply that is not a list.
  nobody.port = test::UnusedPort();
  EXPECT_FALSE(UpdateClient(nobody).RequestList(&list, &error));
  EXPECT_EQ(error, kCouldNotSend);
}

struct Report {
  UpdateReport kind;
  UpdateProgress progress;
};

TEST_F(UpdateServer, InstallReplacesFilesAndRecordsTheVersion) {
  // The server reads the mode file on each request, so each pass repeats the whole install under a
  // different way of sending the reply.
  for (const char* mode : {"length", "chunked", "close"}) {
    test::WriteFileText(root_ / "mode", mode);
    test::WriteFileText(install_ / "Cofferdesk", "old program");
    ::chmod((install_ / "Cofferdesk").c_str(), 0755);
    // English.lng is removed so each pass creates it again rather than replacing the one left by
    // the previous pass.
    std::remove((install_ / "Languages/English.lng").c_str());
    // The program is 200000 bytes, large enough that its download reports file progress between 0
    // and 100.
    const std::string program(200000, 'P');
    ServeFile("", "Cofferdesk", program);
    ServeFile("Languages", "English.lng", "new language");
    ServeFile("Plugins", "aes.so", "plug-in");
    ServeList(Listed("2.0.0",
                       {{"Cofferdesk", program.size(), "2.0.0", "\\", ""},
                        {"English.lng", 12, "2.0.0", "Languages", ""},
                        {"aes.so", 7, "2.0.0", "Plugins", ""}},
                       "no", "YES"));

    UpdateClient client(settings_);
    MemoryVersionStore versions("1.0.0");
    std::vector<Report> reports;
    InstallWorker worker(client, versions,
                         [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); });
    ASSERT_EQ(worker.Run(), InstallResult::Installed) << mode;

    EXPECT_EQ(Installed("Cofferdesk"), program);
    EXPECT_EQ(Installed("Languages/English.lng"), "new language");
    EXPECT_EQ(Installed("Plugins/aes.so"), "plug-in");
    struct stat st {};
    ::stat((install_ / "Cofferdesk").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the replaced program keeps its permissions";
    EXPECT_EQ(Leftovers(), "") << mode;
    EXPECT_EQ(versions.Version(), "2.0.0");

    ASSERT_FALSE(reports.empty());
    double last = 0;
    // overallPercent never goes down from one report to the next.
    for (const Report& r : reports) {
      EXPECT_EQ(r.kind, UpdateReport::Progress);
      EXPECT_GE(r.progress.overallPercent, last) << mode;
      last = r.progress.overallPercent;
      EXPECT_EQ(r.progress.entryCount, 3);
      // totalBytes is 200000 for the program plus 12 and 7 for the other two files: 200019.
      EXPECT_EQ(r.progress.totalBytes, program.size() + 19);
    }
    const UpdateProgress& done = reports.back().progress;
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.overallPercent, 100);
    EXPECT_EQ(PercentCompleteText(done.overallPercent), "100.00 % complete");
    EXPECT_EQ(QuestionAfterInstall(done), CompletionQuestion::Restart);
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const Report& r) {
      return r.progress.filePercent > 0 && r.progress.filePercent < 100;
    })) << "the download of the program reports its own progress";
  }
}

// In each case the first two entries succeed and the third fails, so currentIndex is 2
// (zero-based) in the last report. Everything replaced before that point must be put back.
TEST_F(UpdateServer, FailedDownloadRestoresEverything) {
  struct Case {
    const char* name;
    std::vector<UpdateEntry> entries;
    const char* errorText;
  } cases[] = {
      // The third file is missing on the server; the second was new.
      {"missing third file",
       {{"Cofferdesk", 3, "2", "", ""}, {"new.dat", 3, "2", "Data", ""}, {"gone.dll", 3, "2", "", ""}},
       kDownloadError},
      // A file whose content reads as an error reply.
      {"error reply as content",
       {{"Cofferdesk", 3, "2", "", ""}, {"new.dat", 3, "2", "Data", ""}, {"bad.bin", 3, "2", "", ""}},
       kDownloadError},
      // The same file twice: the backup taken first, of the original, is the one put back.
      {"same file twice",
       {{"Cofferdesk", 3, "2", "", ""}, {"Cofferdesk", 3, "2", "\\", ""}, {"gone.dll", 3, "2", "", ""}},
       kDownloadError},
      // A folder stands where the third file would go.
      {"cannot write",
       {{"Cofferdesk", 3, "2", "", ""}, {"new.dat", 3, "2", "Data", ""}, {"Busy", 3, "2", "", ""}},
       kInstallFileError},
  };
  ServeFile("", "Cofferdesk", "new");
  ServeFile("Data", "new.dat", "new");
  // The body starts with "Error3", so the client reads it as an error reply rather than as file
  // content.
  ServeFile("", "bad.bin", "Error3: this is what the file says");
  ServeFile("", "Busy", "new");
  for (const Case& c : cases) {
    // The original is rewritten on each pass, so every case starts from the same installed
    // Cofferdesk.
    test::WriteFileText(install_ / "Cofferdesk", "original");
    // Busy is a folder in the installation, so installing a file named Busy cannot write there;
    // that gives kInstallFileError. The other cases never touch it.
    platform::CreateDirectories(install_ / "Busy");
    ServeList(Listed("2.0.0", c.entries));
    UpdateClient client(settings_);
    MemoryVersionStore versions("1.0.0");
    std::vector<Report> reports;
    InstallWorker worker(client, versions,
                         [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); });
    // All four cases end with DownloadFailed as the result, including the one that fails on
    // writing.
    EXPECT_EQ(worker.Run(), InstallResult::DownloadFailed) << c.name;
    EXPECT_EQ(Installed("Cofferdesk"), "original") << c.name;
    EXPECT_EQ(Installed("Data/new.dat"), "<missing>") << c.name;
    EXPECT_EQ(Leftovers(), "") << c.name;
    EXPECT_EQ(versions.Writes(), 0) << c.name;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().kind, UpdateReport::DownloadFailed) << c.name;
    EXPECT_EQ(reports.back().progress.errorText, c.errorText) << c.name;
    EXPECT_EQ(reports.back().progress.currentIndex, 2) << c.name;
  }
}

TEST_F(UpdateServer, NoUpdatesWhenTheServerSaysSoOrOffersNothingNewer) {
  // With "1.9" installed: "1.9.0" equals it and "1.8" is older, so there are no updates. "1.10" is
  // newer by number. "2.0 beta" and "" are not versions and count as available. "Error4" and a
  // cut-off list fail.
  settings_.installedVersion = "1.9";
  struct Case {
    std::string reply;
    UpdateCheckResult result;
  } cases[] = {
      {"Error1", UpdateCheckResult::NoUpdates},
      {"error1 there is nothing", UpdateCheckResult::NoUpdates},
      {Listed("1.9.0", {{"a.bin", 1, "1.9.0", "", ""}}), UpdateCheckResult::NoUpdates},
      {Listed("1.8", {{"a.bin", 1, "1.8", "", ""}}), UpdateCheckResult::NoUpdates},
      {Listed("1.10", {{"a.bin", 1, "1.10", "", ""}}), UpdateCheckResult::Available},
      {Listed("2.0 beta", {{"a.bin", 1, "2", "", ""}}), UpdateCheckResult::Available},
      {Listed("", {{"a.bin", 1, "", "", ""}}), UpdateCheckResult::Available},
      {"Error4", UpdateCheckResult::Failed},
      {"1.10\r\n", UpdateCheckResult::Failed},
  };
  for (const Case& c : cases) {
    ServeList(c.reply);
    const UpdateCheck check = CheckForUpdates(UpdateClient(settings_));
    EXPECT_EQ(check.result, c.result) << c.reply;
  }
  // A server that does not answer is a failure, not "no updates".
  settings_.port = test::UnusedPort();
  EXPECT_EQ(CheckForUpdates(UpdateClient(settings_)).result, UpdateCheckResult::Failed);
}

TEST_F(UpdateServer, ListProblemsOfTheInstallWorker) {
  UpdateClient client(settings_);
  std::vector<Report> reports;
  // One sink and one version store serve all three parts, so reports are cleared before each part.
  const auto sink = [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); };

  // No list at all.
  MemoryVersionStore versions("1.0.0");
  EXPECT_EQ(InstallWorker(client, versions, sink).Run(), InstallResult::NoList);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, UpdateReport::NoList);
  // Nothing has been served yet, so the single report is NoList, and its text joins kNoListError
  // and the client's error with ": ".
  EXPECT_EQ(reports[0].progress.errorText, std::string(kNoListError) + ": " + kCouldNotSend);

  // A list without a version is reported, and installed all the same; no empty version is
  // recorded.
  reports.clear();
  ServeFile("", "readme.txt", "text");
  // An empty list version sends a NoVersion report first, yet the file still installs. The store
  // keeps "1.0.0" with no write.
  ServeList(Listed("", {{"readme.txt", 4, "", "", ""}}));
  EXPECT_EQ(InstallWorker(client, versions, sink).Run(), InstallResult::Installed);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, UpdateReport::NoVersion);
  EXPECT_EQ(reports[0].progress.errorText, kNoVersionError);
  EXPECT_TRUE(reports.back().progress.done);
  EXPECT_EQ(Installed("readme.txt"), "text");
  EXPECT_EQ(versions.Version(), "1.0.0");
  EXPECT_EQ(versions.Writes(), 0);

  // A list that would write outside the installation folder installs nothing.
  reports.clear();
  ServeFile("", "evil", "x");
  // The folder "../.." makes the list unsafe, so it is refused as a whole, just as if no list had
  // come.
  ServeList(Listed("3.0", {{"evil", 1, "3.0", "../..", ""}}));
  EXPECT_EQ(InstallWorker(client, versions, sink).Run(), InstallResult::NoList);
}

TEST_F(UpdateServer, CancelStopsAndRestores) {
  test::WriteFileText(install_ / "a.bin", "original a");
  ServeFile("", "a.bin", "new a");
  ServeFile("", "b.bin", "new b");
  ServeList(Listed("2.0.0", {{"a.bin", 5, "2", "", ""}, {"b.bin", 5, "2", "", ""}}));
  UpdateClient client(settings_);
  MemoryVersionStore versions("1.0.0");
  WorkerControl control;
  // Reports of the second entry carry currentIndex 1, so the cancel lands after a.bin was
  // replaced. a.bin must then come back to its original bytes.
  InstallWorker worker(
      client, versions,
      [&](UpdateReport, const UpdateProgress& p) {
        if (p.currentIndex == 1) control.Cancel();
      },
      &control);
  EXPECT_EQ(worker.Run(), InstallResult::Cancelled);
  EXPECT_EQ(Installed("a.bin"), "original a");
  EXPECT_EQ(Installed("b.bin"), "<missing>");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions.Writes(), 0);
}

// A list that cannot be trusted installs nothing, whatever it names, and says why.
TEST_F(UpdateServer, UntrustedListsInstallNothing) {
  ServeFile("", "Cofferdesk", "new program");
  const std::string list = Listed("2.0.0", {{"Cofferdesk", 11, "2.0.0", "", ""}});
  // The same list signed by another key, and this list's own signature kept while the list
  // changes on the way (a hash and a file name swapped for an attacker's).
  test::TempDir other;
  ASSERT_TRUE(test::MakeUpdateKey(other / "other.key", other / "other.pub"));
  test::WriteFileText(other / "list.txt", list);
  std::string foreign, own;
  // The tool writes the signature of list.txt made with the given key. foreign is signed by the
  // other key; own is signed by the server's key but over the list as it was before it was
  // altered.
  ASSERT_EQ(test::RunCommand(test::SignTool() + " " + (other / "other.key") + " " + (other / "list.txt"), &foreign), 0);
  ASSERT_EQ(test::RunCommand(test::SignTool() + " " + (root_ / "update.key") + " " + (other / "list.txt"), &own), 0);
  // altered keeps the entry but names the hash of other bytes, and it is served together with own,
  // the signature over the unaltered list.
  const std::string altered = test::ListText("2.0.0", {{"Cofferdesk", 11, "2.0.0", "", "sha256=" + Sha256Hex("evil")}});

  struct Case {
    const char* name;
    std::string list;
    std::optional<std::string> signature;  // nothing: the server's own, or none with `unsigned`
    bool unsignedServer;
    const char* error;
  } cases[] = {
      {"no signature offered", list, std::nullopt, true, kListNotSigned},
      {"empty signature", list, std::string(), false, kListNotSigned},
      {"not base64", list, std::string("this is not a signature!"), false, kListNotSigned},
      {"too short", list, std::string("AAAA"), false, kListNotSigned},
      {"signed by another key", list, foreign, false, kBadListSignature},
      {"changed after signing", altered, own, false, kBadListSignature},
      {"entry without hash", test::ListText("2.0.0", {{"Cofferdesk", 11, "2.0.0", "", "main"}}), std::nullopt,
       false, kEntryWithoutHash},
  };
  for (const Case& c : cases) {
    test::WriteFileText(install_ / "Cofferdesk", "original");
    ServeList(c.list);
    // Control files from the previous case are removed first, so each case serves exactly the
    // signature state it describes.
    std::remove((root_ / "signature").c_str());
    std::remove((root_ / "unsigned").c_str());
    if (c.signature) test::WriteFileText(root_ / "signature", *c.signature);
    if (c.unsignedServer) test::WriteFileText(root_ / "unsigned", "");

    // The check and the install worker must both refuse, each with the same error, and the check
    // must hand back no entries.
    const UpdateCheck check = CheckForUpdates(UpdateClient(settings_));
    EXPECT_EQ(check.result, UpdateCheckResult::Failed) << c.name;
    EXPECT_EQ(check.error, c.error) << c.name;
    EXPECT_TRUE(check.list.entries.empty()) << c.name;

    MemoryVersionStore versions("1.0.0");
    std::vector<Report> reports;
    // A fresh client is built for each case, so nothing from an earlier check carries over.
    const UpdateClient client(settings_);
    InstallWorker worker(client, versions,
                         [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); });
    EXPECT_EQ(worker.Run(), InstallResult::NoList) << c.name;
    ASSERT_FALSE(reports.empty()) << c.name;
    EXPECT_EQ(reports.back().progress.errorText, std::string(kNoListError) + ": " + c.error) << c.name;
    EXPECT_EQ(Installed("Cofferdesk"), "original") << c.name;
    EXPECT_EQ(versions.Writes(), 0) << c.name;
  }

  // Without the public key in the program folder nothing is trusted, and nothing is asked.
  std::remove((root_ / "signature").c_str());
  std::remove((root_ / "unsigned").c_str());
  ServeList(list);
  // A key file that is missing or does not parse gives kNoUpdateKey before any request is made, so
  // the request count stays unchanged.
  const size_t asked = Requests().size();
  UpdateSettings noKey = settings_;
  noKey.keyFile = program_ / "missing.pub";
  EXPECT_EQ(CheckForUpdates(UpdateClient(noKey)).error, kNoUpdateKey);
  test::WriteFileText(program_ / "garbage.pub", "not a key\n");
  noKey.keyFile = program_ / "garbage.pub";
  EXPECT_EQ(CheckForUpdates(UpdateClient(noKey)).error, kNoUpdateKey);
  EXPECT_EQ(Requests().size(), asked);
  // The same list, signed by the server's key, installs.
  MemoryVersionStore versions("1.0.0");
  const UpdateClient client(settings_);
  EXPECT_EQ(InstallWorker(client, versions, {}).Run(), InstallResult::Installed);
  EXPECT_EQ(Installed("Cofferdesk"), "new program");
  EXPECT_EQ(versions.Version(), "2.0.0");
}

// A file changed on the way, though its list is signed, is never installed: the files replaced
// before it are put back.
TEST_F(UpdateServer, FileWhoseHashDiffersInstallsNothing) {
  test::WriteFileText(install_ / "a.bin", "original a");
  ServeFile("", "a.bin", "new a");
  ServeFile("", "b.bin", "new b, changed on the way");
  // The extra text for b.bin is not empty, so Listed keeps it. It names the hash of "new b" while
  // the server sends other bytes; a.bin gets the hash of its real bytes.
  ServeList(Listed("2.0.0", {{"a.bin", 5, "2", "", ""},
                             {"b.bin", 5, "2", "", "version=2; sha256=" + Sha256Hex("new b")}}));
  MemoryVersionStore versions("1.0.0");
  std::vector<Report> reports;
  const UpdateClient client(settings_);
  InstallWorker worker(client, versions,
                       [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); });
  EXPECT_EQ(worker.Run(), InstallResult::DownloadFailed);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().kind, UpdateReport::DownloadFailed);
  // The failure comes after a.bin was replaced, so a.bin must be restored and b.bin never appear.
  EXPECT_EQ(reports.back().progress.errorText, kHashMismatch);
  EXPECT_EQ(Installed("a.bin"), "original a");
  EXPECT_EQ(Installed("b.bin"), "<missing>");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions.Writes(), 0);
}

// An installation this user may not change (as under /opt or /usr) is refused before anything
// is downloaded or replaced.
TEST_F(UpdateServer, FolderThisUserCannotWriteInstallsNothing) {
  ServeFile("", "a.bin", "new a");
  ServeFile("Languages", "b.lng", "new b");
  ServeList(Listed("2.0.0", {{"a.bin", 5, "2", "", ""}, {"b.lng", 5, "2", "Languages", ""}}));
  test::WriteFileText(install_ / "a.bin", "original a");
  platform::CreateDirectories(install_ / "Languages");
  // Root may write any folder of a writable file system; /proc/1 it may not.
  const bool root = ::geteuid() == 0;
  if (!root) ::chmod((install_ / "Languages").c_str(), 0555);
  settings_.installPath = root ? "/proc/1" : install_.path();
  const UpdateClient client(settings_);
  MemoryVersionStore versions("1.0.0");
  std::vector<Report> reports;
  InstallWorker worker(client, versions,
                       [&](UpdateReport kind, const UpdateProgress& p) { reports.push_back({kind, p}); });
  EXPECT_EQ(worker.Run(), InstallResult::NotPermitted);
  // Write permission is restored before the assertions, so a failed ASSERT cannot leave a folder
  // that cannot be cleaned up.
  if (!root) ::chmod((install_ / "Languages").c_str(), 0755);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().kind, UpdateReport::DownloadFailed);
  // rfind at position 0 returning 0 means the error text starts with kCannotInstallHere. The next
  // check requires that text to name the folder.
  EXPECT_EQ(reports.back().progress.errorText.rfind(kCannotInstallHere, 0), 0u) << reports.back().progress.errorText;
  EXPECT_NE(reports.back().progress.errorText.find(settings_.installPath), std::string::npos);
  // No getFile request may appear in the log, which shows the refusal came before any download.
  for (const std::string& request : Requests()) EXPECT_EQ(request.find("function=getFile"), std::string::npos);
  EXPECT_EQ(Installed("a.bin"), "original a");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions.Writes(), 0);
}

TEST(UpdateTrust, HashesKeysAndEntryTexts) {
  // Against Python's hashlib, through the signing tool.
  test::TempDir dir;
  // Each input's Sha256Hex must match the tool's "sha256=<hex>" line: empty bytes, "abc", and
  // 100000 bytes of 0xff.
  for (const std::string& bytes : {std::string(), std::string("abc"), std::string(100000, '\xff')}) {
    test::WriteFileText(dir / "f", bytes);
    std::string out;
    ASSERT_EQ(test::RunCommand(test::SignTool() + " --sha256 " + (dir / "f"), &out), 0);
    EXPECT_EQ("sha256=" + Sha256Hex(bytes) + "\n", out);
  }
  const std::string hex = Sha256Hex("abc");
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The hash is found after any other text, in either case, and may be written in upper-case hex.
  // Exactly 64 hex digits are needed, and "sha256=" must not follow a letter. Each accepted case
  // is expected to give the lower-case hex of Sha256Hex.
  const std::pair<std::string, std::optional<std::string>> extras[] = {
      {"sha256=" + hex, hex},
      {"main;sha256=" + upper + ", x", hex},
      {"SHA256=" + hex, hex},
      {"", std::nullopt},
      {"sha256=" + hex.substr(1), std::nullopt},
      {"sha256=" + hex + "0", std::nullopt},
      {"sha256=" + hex.substr(1) + "g", std::nullopt},
      {"xsha256=" + hex, std::nullopt},
  };
  for (const auto& [extra, expected] : extras) EXPECT_EQ(EntrySha256(extra), expected) << extra;

  std::string pub;
  ASSERT_TRUE(test::MakeUpdateKey(dir / "k", dir / "k.pub"));
  pub = test::ReadFileText(dir / "k.pub");
  EXPECT_TRUE(ParseUpdateKey(pub));
  // The first 44 characters of the key, with spaces and CR LF around them, still parse, and 40
  // characters do not. "AAAA" is valid base64 but decodes to only 3 bytes.
  EXPECT_TRUE(ParseUpdateKey("  " + pub.substr(0, 44) + " \r\n"));
  EXPECT_FALSE(ParseUpdateKey(pub.substr(0, 40)));
  EXPECT_FALSE(ParseUpdateKey("AAAA"));  // base64, but not 32 bytes
  EXPECT_FALSE(ParseUpdateKey(""));
  // The project's own key, shipped in the program folder, is one.
  EXPECT_TRUE(ReadUpdateKey(test::SourceDir() + "/resources/UpdateKey.pub"));
}

TEST(WorkerControl, PauseHoldsTheWorkerUntilResumedOrCancelled) {
  for (const bool cancel : {false, true}) {
    WorkerControl control;
    // Pause comes before the worker starts, so its first Proceed blocks. The 50 ms wait gives it
    // time to return if it were not blocked.
    control.Pause();
    std::atomic<int> result{-1};
    std::thread worker([&] { result = control.Proceed() ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), -1) << "a paused worker waits";
    if (cancel) control.Cancel();
    else control.Resume();
    worker.join();
    EXPECT_EQ(result.load(), cancel ? 0 : 1);
    // After Resume, Proceed returns true without waiting. After Cancel, it returns false.
    EXPECT_EQ(control.Proceed(), !cancel);
  }
}

}  // namespace
}  // namespace quillet
