// The new-vault wizard: page navigation and checks, Finish's refusals in their order, and the
// creation with automatic and manual format, against a scripted user and an in-memory service.
#include "desktop/vaults/new_vault_wizard.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/status.h"
#include "common/text.h"
#include "desktop/vaults/new_vault_rules.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

struct RecordingSink : FormatProgressSink {
  // Each call is recorded along with the thread it came on, so a test can check that progress
  // reached the window only on the GUI thread.
  void SetPosition(uint32_t position) override {
    positions.push_back(position);
    threads.insert(std::this_thread::get_id());
  }
  void SetFirstLine(uint32_t id) override {
    lines.push_back(id);
    threads.insert(std::this_thread::get_id());
  }
  std::vector<uint32_t> positions;
  std::vector<uint32_t> lines;
  std::set<std::thread::id> threads;  // where the window was called: the GUI thread only
};

class Wizard : public ::testing::Test {
 protected:
  Wizard() {
    // The backend's database master and the logged-in master are the same, so the create job's
    // master password is accepted.
    backend_.databaseExists = true;
    backend_.master = u"master-1";
    login_.masterPassword = u"master-1";
    login_.confirmed = true;
    settings_.SetDefaultVaultPath(root_.root() + "/vaults");
  }
  // 0x7001 is the window handle, and it appears in the Create call as window=28673.
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0x7001, nullptr}; }

  // Fields as the pages hold them after their initialisation.
  NewVaultFields Fields(NewVaultWizard& wizard) {
    NewVaultFields fields;
    fields.driveLetter = wizard.DriveLetters().front();
    fields.imagePath = wizard.DefaultImagePath();
    fields.password = fields.confirmation = u"vault-pass";
    // methods() is empty until LoadMethods has fetched the list from the backend.
    wizard.LoadMethods();
    // DefaultKeyLength is in bytes, while the page's field holds bits.
    fields.keyLengthText = std::to_string(wizard.methods()[0].DefaultKeyLength * 8);
    return fields;
  }
  // Moves to page 3.
  void ToLastPage(NewVaultWizard& wizard, const NewVaultFields& fields) {
    while (wizard.page() < 3) ASSERT_EQ(wizard.Next(fields), NewVaultWizard::Step::Moved);
  }
  // Finish as the wizard's window runs it: the checks, then the create job from this thread (the
  // GUI thread) with the progress window fed from the job, then what the job's end leads to.
  NewVaultWizard::Step Finish(NewVaultWizard& wizard, const NewVaultFields& fields,
                              FormatProgressSink* window = nullptr,
                              const NewVaultWizard::ManualFormat& manualFormat = {}) {
    // On page 3, Next runs Finish's checks; anything but Creating means no job was started.
    const NewVaultWizard::Step step = wizard.Next(fields);
    if (step != NewVaultWizard::Step::Creating) return step;
    FormatProgressBar bar(window);
    std::thread::id worker;
    JobWork job = wizard.CreateJob();
    RunJob(gui_, prompts_, bar, [&](JobContext& context) {
      worker = std::this_thread::get_id();
      job(context);
    });
    // The job must run on another thread so that the GUI thread stays free to deliver the progress
    // calls.
    EXPECT_NE(worker, std::this_thread::get_id());
    return wizard.Created(manualFormat);
  }

  test::MachineRootScope root_;
  QueueDispatcher gui_;
  SettingsStore settings_;
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
};

TEST_F(Wizard, PagesCheckWhatTheyLeave) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  NewVaultFields fields = Fields(wizard);
  // Z comes first because free letters are listed from Z downward.
  EXPECT_EQ(fields.driveLetter, DriveLetter(u'Z'));
  EXPECT_EQ(fields.imagePath, root_.root() + "/vaults/Vault1.cfx");

  wizard.Previous();
  EXPECT_EQ(wizard.page(), 0);
  EXPECT_EQ(wizard.Next(fields), NewVaultWizard::Step::Moved);
  NewVaultFields bad = fields;
  bad.imagePath = "Vault1.cfx";
  // A relative path is refused on page 1, which keeps the page and puts focus on the path field.
  EXPECT_EQ(wizard.Next(bad), NewVaultWizard::Step::Refused);
  EXPECT_EQ(wizard.page(), 1);
  EXPECT_EQ(wizard.focus(), NewVaultField::ImagePath);
  EXPECT_EQ(wizard.Next(fields), NewVaultWizard::Step::Moved);

  bad = fields;
  bad.confirmation = u"vault-pasS";
  // Confirmation is compared with its exact case, so one changed letter is a mismatch (205).
  EXPECT_EQ(wizard.Next(bad), NewVaultWizard::Step::Refused);
  EXPECT_EQ(wizard.page(), 2);
  bad.setLocalPassword = false;  // the password edits no longer count
  EXPECT_EQ(wizard.Next(bad), NewVaultWizard::Step::Moved);
  EXPECT_EQ(wizard.page(), 3);
  wizard.Previous();
  EXPECT_EQ(wizard.page(), 2);
  EXPECT_EQ(prompts_.MessageIds(), (std::vector<uint32_t>{2137, 205}));
  // Navigation alone reaches the backend only to load the methods; nothing is created.
  EXPECT_TRUE(backend_.calls.size() == 1 && backend_.calls[0] == "GetMethods");
}

TEST_F(Wizard, FinishRefusesInItsOrderAndCreatesNothing) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  const NewVaultFields good = Fields(wizard);
  ToLastPage(wizard, good);
  // The file is written after the pages were passed, so only Finish's own check can catch it.
  test::WriteFileText(root_.root() + "/vaults/taken.cfx", "");

  struct Case {
    const char* what;
    std::function<void(NewVaultFields&)> change;
    uint32_t message;  // string id, or 0 for a literal text
    std::string text;
    NewVaultField focus;
  } cases[] = {
      {"image appeared", [&](auto& f) { f.imagePath = root_.root() + "/vaults/taken.cfx"; }, 220, "", NewVaultField::None},
      {"no method", [](auto& f) { f.methodIndex = -1; }, 0, kNoMethodText, NewVaultField::None},
      {"no size", [](auto& f) { f.sizeText = ""; }, 2135, "", NewVaultField::Size},
      {"no key length", [](auto& f) { f.keyLengthText = ""; }, 2136, "", NewVaultField::KeyLength},
      {"size not a number", [](auto& f) { f.sizeText = "1O"; }, 0, kNotAPositiveInteger, NewVaultField::Size},
      {"key not a number", [](auto& f) { f.keyLengthText = "-128"; }, 0, kNotAPositiveInteger, NewVaultField::KeyLength},
      {"key below minimum", [](auto& f) { f.keyLengthText = "120"; }, 234, "", NewVaultField::None},
      {"key above maximum", [](auto& f) { f.keyLengthText = "264"; }, 234, "", NewVaultField::None},
      {"size 0", [](auto& f) { f.sizeText = "0"; }, 223, "", NewVaultField::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewVaultFields fields = good;
    c.change(fields);
    prompts_.messages.clear();
    // Each case changes a single field of `good`; the refusal shows exactly one message, and the
    // wizard stays on page 3.
    EXPECT_EQ(wizard.Next(fields), NewVaultWizard::Step::Refused);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].id, c.message);
    EXPECT_EQ(prompts_.messages[0].text, c.text);
    EXPECT_EQ(wizard.focus(), c.focus);
    EXPECT_EQ(wizard.page(), 3);
  }

  // A create the service refuses is shown with its error; nothing is catalogued.
  backend_.failures["Create"] = {VAULT_STATUS_INVALID_SIZE};
  prompts_.messages.clear();
  EXPECT_EQ(Finish(wizard, good), NewVaultWizard::Step::Refused);
  EXPECT_EQ(prompts_.messages, std::vector<Message>{Message::FromError(VAULT_STATUS_INVALID_SIZE)});
  // A refused create leaves the wizard able to try again, and nothing is catalogued.
  EXPECT_FALSE(wizard.created());
  EXPECT_TRUE(VaultCatalogue().LoadAll().empty());
}

TEST_F(Wizard, FinishCreatesFormatsLabelsAndCatalogues) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  NewVaultFields fields = Fields(wizard);
  fields.sizeText = "100";
  fields.methodIndex = 1;  // Blowfish, 8..56 bytes in steps of 8
  // 128 bits is 16 bytes, which is inside Blowfish's range and on a step; the call below sends
  // key=16.
  fields.keyLengthText = "128";
  ToLastPage(wizard, fields);
  RecordingSink sink;
  ASSERT_EQ(Finish(wizard, fields, &sink), NewVaultWizard::Step::Closed);
  EXPECT_TRUE(wizard.created());

  const std::string image = root_.root() + "/vaults/Vault1.cfx";
  // The job reads the methods again: the index it sends is checked against the service's list.
  EXPECT_EQ(backend_.calls[1], "GetMethods");
  EXPECT_EQ(backend_.calls[2], "Create Z " + image + " vault=vault-pass master=master-1 key=16 size=100 method=1 window=28673");
  EXPECT_EQ(backend_.calls[3], "Format Z:\\ NTFS label= full");
  // The label comes once the file system exists.
  EXPECT_EQ(backend_.labels[u'Z'], "Vault1");
  EXPECT_EQ(sink.positions, (std::vector<uint32_t>{0, 0, 0, 1, 48, 97, 98}));
  EXPECT_EQ(sink.lines, std::vector<uint32_t>{2129});
  // The job ran on another thread, yet every window call arrived on this one.
  EXPECT_EQ(sink.threads, std::set<std::thread::id>{std::this_thread::get_id()});

  const auto catalogue = VaultCatalogue().LoadAll();
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0], (CatalogueEntry{wizard.vaultId(), u"Z:\\", 100, u"12345", Utf8ToUtf16(image), u"Blowfish"}));
  EXPECT_TRUE(prompts_.messages.empty());
  // One vault per run: a second Finish does nothing.
  EXPECT_EQ(wizard.Next(fields), NewVaultWizard::Step::Refused);
  EXPECT_EQ(backend_.images.size(), 1u);
}

TEST_F(Wizard, WithoutLocalPasswordTheVaultIsGuardedByTheMasterAlone) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  NewVaultFields fields = Fields(wizard);
  fields.setLocalPassword = false;
  fields.manualFormat = true;
  ToLastPage(wizard, fields);
  std::vector<DriveLetter> formatDialogs;
  EXPECT_EQ(Finish(wizard, fields, nullptr,
                   [&](DriveLetter drive) {
                     formatDialogs.push_back(drive);
                     // The catalogue waits until the user closed the format dialog.
                     EXPECT_TRUE(VaultCatalogue().LoadAll().empty());
                     backend_.FormatVolume(drive, "ext4", "", true, {});
                   }),
            NewVaultWizard::Step::Closed);
  EXPECT_EQ(formatDialogs, std::vector<DriveLetter>{u'Z'});
  // Without a local password, the vault password sent is empty and the master alone is passed.
  EXPECT_NE(backend_.calls[2].find(" vault= master=master-1 "), std::string::npos) << backend_.calls[2];
  EXPECT_EQ(backend_.labels[u'Z'], "Vault1");
  EXPECT_EQ(VaultCatalogue().LoadAll().size(), 1u);
}

TEST_F(Wizard, FailedFormatIsReportedAndTheVaultStaysCatalogued) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  const NewVaultFields fields = Fields(wizard);
  ToLastPage(wizard, fields);
  // The format failure is shown through Message::FromError, but the created vault is still
  // catalogued and gets no label.
  backend_.failures["Format"] = {112};
  ASSERT_EQ(Finish(wizard, fields), NewVaultWizard::Step::Closed);
  EXPECT_EQ(prompts_.messages, std::vector<Message>{Message::FromError(112)});
  EXPECT_EQ(VaultCatalogue().LoadAll().size(), 1u);
  EXPECT_EQ(backend_.labels.count(u'Z'), 0u);
}

TEST_F(Wizard, CancelAsksWithTheButtonsOrTheWizardsQuestion) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  // The answers are used in order: the first question is declined, the second accepted.
  prompts_.yesNo = {false, true};
  EXPECT_FALSE(wizard.ConfirmCancel(false));
  EXPECT_TRUE(wizard.ConfirmCancel(true));
  // Without the buttons, the question uses string 2133 with a warning caption; with them, 2134
  // with a question caption.
  EXPECT_EQ(prompts_.questions, (std::vector<Message>{
                                    Message::FromString(2133, CaptionRole::Warning, MessageIcon::Question),
                                    Message::FromString(2134, CaptionRole::Question, MessageIcon::Question)}));
}

TEST_F(Wizard, BrowseProposesTheFirstFreeNameInTheChosenFolder) {
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings_);
  test::TempDir other;
  test::WriteFileText(other / "Vault1.cfx", "");
  // The second dialog returns no path, as a cancel would, so the second browse proposes nothing.
  prompts_.paths = {other.path(), std::nullopt};
  EXPECT_EQ(wizard.BrowseImageFolder(), other / "Vault2.cfx");
  EXPECT_FALSE(wizard.BrowseImageFolder());
  EXPECT_EQ(prompts_.pathDialogs[0].first, PathDialog::VaultFolder);
}

}  // namespace
}  // namespace quillet
