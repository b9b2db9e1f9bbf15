// Encrypt files and Decrypt... through their windows, against the real peers of a package: the
// stub run as a program, cofferctl unpack, unzip and 7-Zip.
#include <QCheckBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

#include "desktop/app/settings_store.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/dialogs/preference_pages.h"
#include "desktop/ui/packaging/decrypt_dialog.h"
#include "desktop/ui/packaging/encrypt_dialog.h"
#include "desktop/ui/packaging/job_progress_dialog.h"
#include "desktop/ui/packaging/packaging_commands.h"
#include "desktop/ui/packaging/packaging_window_shots.h"
#include "desktop/ui/packaging/send_email_dialog.h"
#include "tests/ui/packaging/packaging_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using ui::CEncryptDialog;

// The same password is given to the dialog, the stub, cofferctl, unzip and 7z.
constexpr char kPassword[] = "Sesame 0pen";

std::string Pattern(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  // The bytes come from a multiplicative hash of the index plus the seed, shifted right by 13. The
  // same size and seed always give the same content, without a short repeating run.
  for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 2654435761u + seed) >> 13);
  return bytes;
}

// Builds a source tree with a nested folder, an empty folder, an empty file, a large binary and a
// non-ASCII name, so packages are checked on each kind of entry. src_ is read from and work_
// receives packages.
class EncryptWindows : public test::PackagingWindowTest {
 protected:
  void SetUp() override {
    fs::create_directories(src_ / "Reports/2006");
    fs::create_directories(src_ / "Reports/Empty folder");
    test::WriteFileText(src_ / "a.txt", "first file\n");
    test::WriteFileText(src_ / "Reports/2006/May.doc", Pattern(300001, 7));
    test::WriteFileText(src_ / "Reports/empty", "");
    test::WriteFileText(src_ / "café.txt", "accented name");
  }

  // Only fills the fields. The dialog's checks run when OnOk is called.
  void Type(CEncryptDialog& dialog, const std::string& path, const QString& password, const QString& confirm) {
    dialog.Control<QLineEdit>(CEncryptDialog::kPath)->setText(QString::fromStdString(path));
    dialog.Control<QLineEdit>(CEncryptDialog::kPassword)->setText(password);
    dialog.Control<QLineEdit>(CEncryptDialog::kConfirm)->setText(confirm);
  }

  // The dialog's OK, then the build in its progress window, waited for; what the window last
  // said and the package's outcome.
  PackageOutcome Encrypt(const std::string& destination, bool zip, QString* stage = nullptr, QString* amount = nullptr) {
    // The accepted dialog's Form, Path, Password and Replace become the request. The Finished
    // handler copies the window's last stage and amount texts, and WaitFor keeps the loop running
    // until it fires.
    CEncryptDialog dialog(english.env, "a.txt", QString::fromStdString(work_.path()));
    Type(dialog, destination, kPassword, kPassword);
    if (zip) dialog.Control<QRadioButton>(CEncryptDialog::kZipForm)->click();
    EXPECT_TRUE(dialog.OnOk());
    EXPECT_EQ(dialog.Form(), zip ? PackageForm::Zip : PackageForm::Exe);
    // Reports brings its subfolders, so the request holds 4 files (a.txt, May.doc, empty,
    // café.txt) and 3 folders (Reports, 2006, Empty folder).
    PackageRequest request{.form = dialog.Form(), .folder = src_.path(), .names = {"a.txt", "Reports", "café.txt"},
                           .destination = dialog.Path(), .password = dialog.Password(), .replace = dialog.Replace()};
    PackageOutcome outcome;
    bool finished = false;
    ui::CJobProgressDialog* window = ui::StartPackageBuild(english.env, request, nullptr, &outcome);
    QObject::connect(window, &ui::CJobProgressDialog::Finished, [&] {
      finished = true;
      if (stage) *stage = window->StageText();
      if (amount) *amount = window->AmountText();
    });
    EXPECT_TRUE(WaitFor([&] { return finished; }));
    return outcome;
  }

  test::TempDir src_;
  test::TempDir work_;
};

TEST_F(EncryptWindows, DialogOpensWithTheDefaultPathAndFollowsTheForm) {
  // The default path is the folder, then "Quillet-", then the name without its last extension,
  // then the form's extension: "Quarterly.report.ods" becomes "Quillet-Quarterly.report.exe".
  CEncryptDialog dialog(english.env, "Quarterly.report.ods", "/home/ann/Documents");
  auto* path = dialog.Control<QLineEdit>(CEncryptDialog::kPath);
  EXPECT_EQ(dialog.windowTitle(), "Quillet - Encrypt files");
  EXPECT_EQ(path->text(), "/home/ann/Documents/Quillet-Quarterly.report.exe");
  EXPECT_TRUE(dialog.Control<QRadioButton>(CEncryptDialog::kExeForm)->isChecked());
  dialog.OnZipForm();
  EXPECT_EQ(path->text(), "/home/ann/Documents/Quillet-Quarterly.report.zip");
  path->setText("/tmp/my.docs/file");
  dialog.OnExeForm();
  // Switching form cuts at the last dot of the whole path, so "/tmp/my.docs/file" gives
  // "/tmp/my.exe". A path with no dot has the extension appended.
  EXPECT_EQ(path->text(), "/tmp/my.exe") << "everything after the last dot of the whole path";
  path->setText("/tmp/nodot");
  dialog.OnZipForm();
  EXPECT_EQ(path->text(), "/tmp/nodot.zip");
  EXPECT_EQ(ui::PackageFileFilters(english.env),
            "Self-extracted files (*.exe);;Protected ZIP archives (*.zip);;All files (*)");
  // An empty list means every control carries an accessible name.
  EXPECT_TRUE(ui::UnnamedControls(&dialog).isEmpty()) << ui::UnnamedControls(&dialog).join(", ").toStdString();
}

// Each failed check shows its message and leaves the dialog open, in the order of the checks.
TEST_F(EncryptWindows, OkChecksKeepTheDialogOpen) {
  // The cases follow the order of the checks: path, then password length, then confirmation, then
  // the existing file. "abc12" (5 characters) is refused and "abc123" (6) passes. answers queues
  // the replies to yes/no boxes: {false} keeps the dialog open, {true} accepts it.
  const std::string existing = work_ / "old.exe";
  test::WriteFileText(existing, "old package");
  struct Case {
    std::string path;
    QString password, confirm;
    std::vector<bool> answers;
    uint32_t message;  // 0: accepted without a message
    bool accepted;
  } cases[] = {
      {"relative/pkg.exe", "abc", "x", {}, 2110, false},  // the path comes first
      {work_.path(), "abc", "x", {}, 2111, false},
      {work_ / "p.exe", "abc12", "abc12", {}, 204, false},
      {work_ / "p.exe", "abc123", "abc124", {}, 205, false},
      {existing, "abc123", "abc123", {false}, 2112, false},
      {existing, "abc123", "abc123", {true}, 2112, true},
      {work_ / "p.exe", "abc123", "abc123", {}, 0, true},  // exactly six characters
  };
  for (const Case& c : cases) {
    // boxes and answers are reset, and each case gets a fresh dialog, so counts are per case.
    boxes.clear();
    answers.assign(c.answers.begin(), c.answers.end());
    CEncryptDialog dialog(english.env, "a.txt", "/tmp");
    Type(dialog, c.path, c.password, c.confirm);
    EXPECT_EQ(dialog.OnOk(), c.accepted) << c.path << " " << c.password.toStdString();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.message == 0) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.path;
      EXPECT_EQ(boxes[0].text, Text(c.message));
      // Only the case with an existing destination asks yes or no.
      EXPECT_EQ(boxes[0].yesNo, c.message == 2112);
    }
  }
  // Even the accepted replace leaves the old file untouched, since the dialog only records the
  // choice.
  EXPECT_EQ(test::ReadFileText(existing), "old package") << "nothing is deleted by the dialog";
}

TEST_F(EncryptWindows, SelfExtractingPackageOpensWithTheStubAndCofferctl) {
  const std::string package = work_ / "Quillet-a.exe";
  QString stage, amount;
  const PackageOutcome outcome = Encrypt(package, false, &stage, &amount);
  ASSERT_TRUE(outcome.written);
  // After the package is written, only one box appears.
  EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(2114)}) << "said once the package is whole";
  // 4 counts files only; folders are not in this number.
  EXPECT_EQ(stage.toStdString(), "Packing 4 file(s) into " + package);
  EXPECT_FALSE(amount.isEmpty());
  // The amount reads "done of total". At the end both parts match, so "12 of 12" starts with "12".
  EXPECT_TRUE(amount.startsWith(amount.section(" of ", 1))) << amount.toStdString() << ": all done at the end";

  const auto expected = test::Tree(src_.path());
  test::WriteFileText(work_ / "password", std::string(kPassword) + "\n");
  std::string output;
  // The stub, run as a program, reads the password from stdin, while cofferctl reads it from
  // descriptor 3. Both must rebuild the source tree exactly.
  ASSERT_EQ(test::RunCommand(test::Quote(package) + " --password-stdin -o " + test::Quote(work_ / "ran") + " <" +
                                 test::Quote(work_ / "password") + " 2>&1",
                             &output),
            0)
      << output;
  EXPECT_EQ(test::Tree(work_ / "ran"), expected);
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(work_.path()) + " && " + test::Quote(test::BinDir() + "/cofferctl") +
                                 " unpack Quillet-a.exe out --password-fd 3 3<password 2>&1",
                             &output),
            0)
      << output;
  EXPECT_EQ(test::Tree(work_ / "out"), expected);

  // Decrypt... opens the same package with its password and extracts it, with progress.
  boxes.clear();
  ExtractOutcome extracted;
  bool finished = false;
  ui::CJobProgressDialog* window = ui::StartExtraction(
      english.env, {.package = package, .destination = work_ / "decrypted", .password = u"Sesame 0pen"}, nullptr,
      &extracted);
  QObject::connect(window, &ui::CJobProgressDialog::Finished, [&] { finished = true; });
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_TRUE(extracted.Succeeded());
  EXPECT_EQ(test::Tree(work_ / "decrypted"), expected);
  ASSERT_EQ(boxes.size(), 1u);
  // 4 files and 3 folders, as counted for the request above.
  EXPECT_TRUE(boxes[0].text.startsWith("Extracted 4 file(s) and 3 folder(s)")) << boxes[0].text.toStdString();
}

TEST_F(EncryptWindows, ZipArchiveOpensWithUnzipAnd7z) {
  if (!test::HaveCommand("unzip") || !test::HaveCommand("7z")) GTEST_SKIP() << "unzip and 7z are needed";
  const std::string archive = work_ / "Quillet-a.zip";
  // Clicking the zip form after the path is typed turns the .exe into .zip, which the existence
  // check confirms.
  ASSERT_TRUE(Encrypt(work_ / "Quillet-a.exe", true).written);
  ASSERT_TRUE(fs::exists(archive)) << "the zip form names the archive .zip";
  const auto expected = test::Tree(src_.path());
  struct Tool {
    const char* name;
    std::string command;
  } tools[] = {{"unzip", "unzip -q -P " + test::Quote(kPassword)}, {"7z", "7z x -y -p" + test::Quote(kPassword)}};
  for (const Tool& tool : tools) {
    const std::string out = work_ / tool.name;
    fs::create_directories(out);
    std::string output;
    EXPECT_EQ(test::RunCommand("cd " + test::Quote(out) + " && " + tool.command + " " + test::Quote(archive) + " 2>&1",
                               &output),
              0)
        << output;
    EXPECT_EQ(test::Tree(out), expected) << tool.name;
  }
}

// A build stopped with Cancel, or one that fails, leaves nothing under the package's name, and
// an old package that was to be replaced stays as it was.
TEST_F(EncryptWindows, CancelledOrFailedBuildLeavesNoPackage) {
  // 40 << 20 is 40 MiB, so the build is still running when the button is clicked.
  test::WriteFileText(src_ / "big.bin", Pattern(40 << 20, 3));
  const std::string package = work_ / "big.exe";
  PackageOutcome outcome;
  bool finished = false;
  ui::CJobProgressDialog* window = ui::StartPackageBuild(
      english.env, {.folder = src_.path(), .names = {"big.bin", "a.txt"}, .destination = package, .password = u"abcdef"},
      nullptr, &outcome);
  QObject::connect(window, &ui::CJobProgressDialog::Finished, [&] { finished = true; });
  // The window's first push button is clicked before the build can end, so the outcome is marked
  // cancelled.
  QTest::mouseClick(window->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.written);
  std::string listing;
  test::RunCommand("ls -A " + test::Quote(work_.path()), &listing);
  // work_ held nothing before, so an empty listing means neither the package nor a partial file
  // exists.
  EXPECT_EQ(listing, "") << "no package and no partial file";

  // The stub is missing: the build fails with its message; the old file is left alone.
  test::TempDir emptyProgram;
  ::setenv("QUILLET_PROGRAM_DIR", emptyProgram.path().c_str(), 1);
  test::WriteFileText(package, "old");
  boxes.clear();
  finished = false;
  window = ui::StartPackageBuild(english.env,
                                 {.folder = src_.path(), .names = {"a.txt"}, .destination = package,
                                  .password = u"abcdef", .replace = true},
                                 nullptr, &outcome);
  QObject::connect(window, &ui::CJobProgressDialog::Finished, [&] { finished = true; });
  ASSERT_TRUE(WaitFor([&] { return finished; }));
  EXPECT_FALSE(outcome.written);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith(Text(258))) << boxes[0].text.toStdString();
  EXPECT_EQ(test::ReadFileText(package), "old");
  test::RunCommand("ls -A " + test::Quote(work_.path()), &listing);
  // Only the old file remains, unchanged, with no partial file beside it.
  EXPECT_EQ(listing, "big.exe\n");
}

TEST_F(EncryptWindows, DecryptOfAFileThatIsNoPackageSaysSo) {
  // Two non-package files of different sizes must each give one informational box and no window.
  for (const std::string& content : {std::string("just text, no signature"), std::string("Cx")}) {
    boxes.clear();
    test::WriteFileText(work_ / "plain.exe", content);
    EXPECT_EQ(ui::DecryptPackageFile(english.env, work_ / "plain.exe", nullptr), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(214));
    EXPECT_EQ(boxes[0].caption, english.env.Caption(CaptionRole::Information));
  }
  EXPECT_FALSE(fs::exists(work_ / "plain")) << "nothing extracted";
}

TEST_F(EncryptWindows, PackagePasswordDialogNeedsAPasswordAndAWholeFolder) {
  ui::CPackagePasswordDialog dialog(english.env, "/home/ann/Quillet-a.exe");
  auto* folder = dialog.Control<QLineEdit>(ui::CPackagePasswordDialog::kFolder);
  // The default folder is the package path without its extension.
  EXPECT_EQ(folder->text(), "/home/ann/Quillet-a");
  EXPECT_EQ(dialog.Control<QLineEdit>(ui::CPackagePasswordDialog::kPassword)->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dialog.OnOk());
  dialog.Control<QLineEdit>(ui::CPackagePasswordDialog::kPassword)->setText("pw");
  folder->setText("relative");
  EXPECT_FALSE(dialog.OnOk());
  folder->setText("/tmp/x");
  EXPECT_TRUE(dialog.OnOk());
  // An empty password and a relative folder are each refused with a box; the accepted OnOk adds
  // none, so the total is 2.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(ui::UnnamedControls(&dialog).isEmpty()) << ui::UnnamedControls(&dialog).join(", ").toStdString();
}

TEST_F(EncryptWindows, SelectionSplitsIntoFolderAndNames) {
  std::string folder;
  std::vector<std::string> names;
  // The folder is the shared parent and the names are relative to it. A trailing slash is dropped,
  // so "Reports/" gives "Reports".
  EXPECT_TRUE(ui::SplitSelection({"/v/E/a.txt", "/v/E/Reports/"}, &folder, &names));
  EXPECT_EQ(folder, "/v/E");
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "Reports"}));
  // Different parents, or an empty selection, give false.
  EXPECT_FALSE(ui::SplitSelection({"/v/E/a.txt", "/v/F/b.txt"}, &folder, &names));
  EXPECT_FALSE(ui::SplitSelection({}, &folder, &names));
}

TEST_F(EncryptWindows, EmailPageAllowsThePlainLoginOnlyWhenChecked) {
  const SettingsStore store;
  ui::CPrefEMail page(english.env);
  page.Load(store);
  auto* allow = page.Control<QCheckBox>(ui::CPrefEMail::kAllowPlainAuth);
  ASSERT_NE(allow, nullptr);
  EXPECT_FALSE(allow->isChecked()) << "off by default";
  // The plain-login box stays disabled until authentication is checked. Store then writes 1 for
  // both settings.
  EXPECT_FALSE(allow->isEnabled()) << "without authentication there is no login to allow";
  page.Control<QCheckBox>(ui::CPrefEMail::kAuthenticate)->click();
  EXPECT_TRUE(allow->isEnabled());
  allow->click();
  page.Store(store);
  EXPECT_EQ(store.SmtpAllowPlainAuth(), 1u);
  EXPECT_EQ(store.PerformSmtpAuth(), 1u);
  EXPECT_TRUE(ui::UnnamedControls(&page).isEmpty());
}

TEST_F(EncryptWindows, WindowShotsAreWritten) {
  test::TempDir shots;
  const QStringList written = ui::SavePackagingWindowShots(english.env, QString::fromStdString(shots.path()));
  EXPECT_EQ(written.size(), 4) << written.join(", ").toStdString();
  // More than 1000 bytes per file shows that each shot holds an image.
  for (const QString& file : written) EXPECT_GT(fs::file_size(file.toStdString()), 1000u) << file.toStdString();
}

}  // namespace
}  // namespace quillet
