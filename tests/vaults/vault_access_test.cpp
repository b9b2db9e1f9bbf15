// Unlock, lock, attach and the relocation of a moved image, against a scripted user and an
// in-memory service.
#include "desktop/vaults/vault_access.h"

#include <gtest/gtest.h>

#include "common/status.h"
#include "common/text.h"
#include "desktop/vaults/image_relocation.h"
#include "platform/file.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// This fixture uses a fake backend whose password database exists with master password master-1,
// which the login also holds. Each test gets its own machine root.
class VaultAccess : public ::testing::Test {
 protected:
  VaultAccess() {
    backend_.databaseExists = true;
    backend_.master = u"master-1";
    login_.masterPassword = u"master-1";
  }
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0x9001, nullptr}; }
  // Adds an image to the fake backend, with its own password if one is given, and catalogues it
  // under the letter's root, such as "E:\\". The returned entry is what the catalogue should load
  // back.
  CatalogueEntry AddVault(char letter, const std::string& name, const std::u16string& ownPassword = {}) {
    const std::string path = root_.root() + "/" + name;
    CatalogueEntry entry{backend_.AddImage(path, ownPassword), Utf8ToUtf16(std::string(1, letter) + ":\\"),
                         10, u"12345", Utf8ToUtf16(path), u"AES"};
    EXPECT_TRUE(VaultCatalogue().Add(entry));
    return entry;
  }

  test::MachineRootScope root_;
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
};

TEST_F(VaultAccess, UnlockSendsTheTypedPasswordAsMasterAndReportsFailures) {
  CoreContext context = Context();
  const CatalogueEntry e = AddVault('E', "e.cfx", u"own-password");
  EXPECT_EQ(UnlockVault(context, u'E', u"wrong-one"), VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);
  EXPECT_EQ(prompts_.messages, std::vector<Message>{Message::FromError(VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE)});
  EXPECT_EQ(UnlockVault(context, u'E', u"own-password"), 0u);
  // The typed text goes to Mount as master= even though it is the vault's own password. The call
  // also carries the catalogue's path and id, and 0x9001 appears as window=36865.
  EXPECT_EQ(backend_.calls.back(), "Mount E " + Utf16ToUtf8(e.realPath) + " master=own-password id=" +
                                       Utf16ToUtf8(e.driveGuid) + " window=36865");
  EXPECT_EQ(LockVault(context, u'E'), 0u);
  EXPECT_EQ(UnlockVault(context, u'E', u"master-1"), 0u);

  // Failures other than a missing image never ask to relocate it.
  prompts_.messages.clear();
  // A status 2 is queued for Mount; the lock before the unlock lets that unlock reach Mount.
  backend_.failures["Mount"] = {2};
  EXPECT_EQ(LockVault(context, u'E'), 0u);
  EXPECT_EQ(UnlockVault(context, u'E', u"master-1"), 2u);
  EXPECT_TRUE(prompts_.questions.empty());
  // Status 2 is returned and shown as its error message, with no relocation question.
  EXPECT_EQ(prompts_.messages, std::vector<Message>{Message::FromError(2)});

  // A letter no catalogue vault has is no request at all.
  prompts_.messages.clear();
  // The unlock of Q returns 15 and the lock of Q returns 87, and each is shown as a message. The
  // last backend call is still the earlier Mount of E, so no request was sent.
  EXPECT_EQ(UnlockVault(context, u'Q', u"master-1"), 15u);
  EXPECT_EQ(backend_.calls.back().rfind("Mount E", 0), 0u);
  EXPECT_EQ(LockVault(context, u'Q'), 87u);
  EXPECT_EQ(prompts_.messages.size(), 2u);
}

TEST_F(VaultAccess, RelocationAsksAgainUntilTheImageIsFoundAndMovesTheEntryToTheEnd) {
  CoreContext context = Context();
  const CatalogueEntry moved = AddVault('E', "e.cfx");
  const CatalogueEntry other = AddVault('F', "f.cfx");
  const std::string newPath = root_.root() + "/moved/e.cfx";
  platform::CreateDirectories(root_.root() + "/moved");
  ASSERT_EQ(platform::RenameFile(Utf16ToUtf8(moved.realPath), newPath), 0u);

  prompts_.yesNo = {true, true, true};
  // First a missing file, then a missing folder, then the real new place; only the third opens the
  // vault.
  prompts_.paths = {root_.root() + "/nowhere.cfx", root_.root() + "/no/folder/e.cfx", newPath};
  EXPECT_EQ(UnlockVault(context, u'E', u"master-1"), 0u);
  EXPECT_EQ(prompts_.questions.size(), 3u);
  EXPECT_EQ(prompts_.questions[0], Message::FromString(264, CaptionRole::Question, MessageIcon::Error));
  // Each time the dialog offers the catalogue's path.
  for (const auto& [dialog, initial] : prompts_.pathDialogs) {
    EXPECT_EQ(dialog, PathDialog::ImageLocation);
    EXPECT_EQ(initial, Utf16ToUtf8(moved.realPath));
  }
  EXPECT_TRUE(prompts_.messages.empty());
  // The fake backend mounted E from the new path.
  EXPECT_EQ(backend_.mountedImages[u'E'], newPath);

  CatalogueEntry expected = moved;
  expected.realPath = Utf8ToUtf16(newPath);
  // The relocated entry is rewritten with its new path and placed after F's entry.
  EXPECT_EQ(VaultCatalogue().LoadAll(), (std::vector<CatalogueEntry>{other, expected}));
  EXPECT_EQ(prompts_.unscripted, 0);
}

TEST_F(VaultAccess, RelocationEndsSilentlyOnNoCancelOrAnotherFailure) {
  CoreContext context = Context();
  const CatalogueEntry e = AddVault('E', "e.cfx");
  platform::DeleteFile(Utf16ToUtf8(e.realPath));
  const auto before = VaultCatalogue().LoadAll();

  // Status 2 is not a missing image, so no question is asked.
  EXPECT_FALSE(RelocateMissingImage(context, 2, e, u"master-1"));  // not a missing image
  EXPECT_TRUE(prompts_.questions.empty());

  prompts_.yesNo = {false};
  // Both 123 and 161 start relocation. Answering No to the question ends it, and so does a
  // cancelled path dialog after Yes.
  EXPECT_FALSE(RelocateMissingImage(context, 123, e, u"master-1"));
  prompts_.yesNo = {true};
  prompts_.paths = {std::nullopt};
  EXPECT_FALSE(RelocateMissingImage(context, 161, e, u"master-1"));

  // Found, but the password does not open it: the loop ends there.
  const std::string copy = root_.root() + "/copy.cfx";
  test::WriteFileText(copy, Utf16ToUtf8(e.driveGuid));
  prompts_.yesNo = {true};
  prompts_.paths = {copy};
  EXPECT_FALSE(RelocateMissingImage(context, 123, e, u"not-master"));
  // One question was asked for each of the No, the cancelled dialog and the wrong password; status
  // 2 asked none.
  EXPECT_EQ(prompts_.questions.size(), 3u);
  EXPECT_TRUE(prompts_.messages.empty());
  // No failure in the loop changes the catalogue.
  EXPECT_EQ(VaultCatalogue().LoadAll(), before);
}

TEST_F(VaultAccess, AttachChecksTheImageAndPasswordBeforeAnyRequest) {
  CoreContext context = Context();
  const std::string image = root_.root() + "/found.cfx";
  const std::u16string id = backend_.AddImage(image, u"own-pass");

  EXPECT_EQ(AttachExistingImage(context, u'K', root_.root() + "/missing.cfx", u"own-pass"), DialogOutcome::StayOpen);
  EXPECT_EQ(AttachExistingImage(context, u'K', root_.root(), u"own-pass"), DialogOutcome::StayOpen);
  EXPECT_EQ(AttachExistingImage(context, u'K', image, u"12345"), DialogOutcome::StayOpen);
  // A missing file and a folder both give 269, and the password 12345 gives 204. None of the three
  // reaches the backend.
  EXPECT_EQ(prompts_.MessageIds(), (std::vector<uint32_t>{269, 269, 204}));
  EXPECT_TRUE(backend_.calls.empty());

  prompts_.messages.clear();
  EXPECT_EQ(AttachExistingImage(context, u'K', image, u"wrong-pass"), DialogOutcome::StayOpen);
  EXPECT_EQ(prompts_.messages, std::vector<Message>{Message::FromError(VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE)});
  // A wrong password reported by the backend leaves the catalogue empty.
  EXPECT_TRUE(VaultCatalogue().LoadAll().empty());

  std::u16string attached;
  EXPECT_EQ(AttachExistingImage(context, u'K', image, u"own-pass", &attached), DialogOutcome::Close);
  EXPECT_EQ(attached, id);
  // Attach carries the typed text as vault= and the login's master password as master=.
  EXPECT_EQ(backend_.calls.back(), "Attach K " + image + " vault=own-pass master=master-1 window=36865");
  // The new entry holds the id, "K:\\" and the image path, with 0 and empty strings in its other
  // fields.
  EXPECT_EQ(VaultCatalogue().LoadAll(),
            (std::vector<CatalogueEntry>{{id, u"K:\\", 0, u"", Utf8ToUtf16(image), u""}}));
}

}  // namespace
}  // namespace quillet
