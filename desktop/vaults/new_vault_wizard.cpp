/*
 * Drives the new-vault wizard. Next checks pages 1 and 2, and on page 3 Finish turns the fields
 * into a pending NewVaultRequest. The caller then runs CreateJob, whose work writes result_, and
 * passes the outcome to Created. Created either ends there for the automatic format or runs the
 * manual-format callback, labels the volume and catalogues the vault. request_ marks a pending job
 * and created_ a finished vault; while either is set, Next refuses. The catalogue is read once at
 * construction, and DriveLetters works from that snapshot.
 */
#include "desktop/vaults/new_vault_wizard.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "desktop/vaults/catalogue_update.h"
#include "desktop/vaults/drive_letters.h"
#include "desktop/vaults/new_vault_rules.h"
#include "platform/error.h"
#include "platform/file.h"

namespace quillet {

// Builds the catalogue entry from the vault id, letter, size, image path and method name, with the
// fixed new-vault name.
CatalogueEntry NewVaultEntry(const std::u16string& vaultId, DriveLetter letter, uint64_t sizeMiB,
                             const std::u16string& imagePath, const std::u16string& methodName) {
  CatalogueEntry entry;
  entry.driveGuid = vaultId;
  entry.driveLetter = letter.Root16();
  // The catalogue keeps the size as a signed 32-bit number of megabytes.
  entry.maxSize = int32_t(std::min<uint64_t>(sizeMiB, INT32_MAX));
  entry.name = Utf8ToUtf16(kNewVaultName);
  entry.realPath = imagePath;
  entry.encryption = methodName;
  return entry;
}

// snapshot_ is loaded here only, so later catalogue changes do not alter the offered letters.
NewVaultWizard::NewVaultWizard(CoreContext& context, const SettingsStore& settings)
    : context_(context), settings_(settings), snapshot_(context.catalogue.LoadAll()) {}

NewVaultWizard::~NewVaultWizard() = default;

std::vector<DriveLetter> NewVaultWizard::DriveLetters() { return FreeDriveLetters(snapshot_, context_.backend); }

std::string NewVaultWizard::DefaultImagePath() { return FirstFreeImagePath(PrepareVaultFolder(settings_)); }

std::optional<std::string> NewVaultWizard::BrowseImageFolder() {
  const auto folder = context_.prompts.ChoosePath(PathDialog::VaultFolder, settings_.DefaultVaultPath());
  if (!folder) return std::nullopt;
  // The chosen folder gets its first free VaultN.cfx. A cancelled dialog gives nothing.
  return FirstFreeImagePath(*folder);
}

const std::vector<MethodInfo>& NewVaultWizard::LoadMethods() {
  // The list is cleared first, so a failing GetMethods leaves it empty, and Finish then refuses
  // every method index.
  methods_.clear();
  std::vector<MethodInfo> methods;
  if (context_.backend.GetMethods(&methods) == 0) methods_ = std::move(methods);
  return methods_;
}

// Records the field the page should focus, shows the message and reports Refused.
NewVaultWizard::Step NewVaultWizard::Refuse(const Message& message, NewVaultField focus) {
  focus_ = focus;
  context_.prompts.ShowMessage(message);
  return Step::Refused;
}

NewVaultWizard::Step NewVaultWizard::Next(const NewVaultFields& fields) {
  // One vault per run: Finish has done its work, or its job is running.
  if (created_ || request_) return Step::Refused;
  // Page 0 has no check and always moves on. Pages 1 and 2 move only once their check passes, and
  // page 3 never advances the page count.
  if (page_ == 1) {
    if (const auto refusal = CheckImagePath(fields.imagePath)) return Refuse(*refusal, NewVaultField::ImagePath);
  } else if (page_ == 2) {
    if (const auto refusal = CheckVaultPassword(fields.setLocalPassword, fields.password, fields.confirmation)) {
      return Refuse(*refusal);
    }
  } else if (page_ == 3) {
    return Finish(fields);
  }
  ++page_;
  return Step::Moved;
}

void NewVaultWizard::Previous() {
  if (page_ > 0) --page_;
}

bool NewVaultWizard::ConfirmCancel(bool escape) {
  return context_.prompts.AskYesNo(
      escape ? Message::FromString(kConfirmCancelWizard, CaptionRole::Question, MessageIcon::Question)
             : Message::FromString(kConfirmCancel, CaptionRole::Warning, MessageIcon::Question));
}

NewVaultWizard::Step NewVaultWizard::Finish(const NewVaultFields& fields) {
  // The path is checked again here, since a file may have appeared after page 1 accepted it.
  if (platform::FileExists(fields.imagePath) || platform::DirectoryExists(fields.imagePath)) {
    return Refuse(Message::FromString(kFileAlreadyExists));
  }
  // An unchecked local-password box sends an empty password, even when one was typed.
  const std::u16string password = fields.setLocalPassword ? fields.password : std::u16string();
  // The method index is checked before any number, which also refuses every index when no methods
  // were loaded.
  if (fields.methodIndex < 0 || size_t(fields.methodIndex) >= methods_.size()) {
    return Refuse(Message::FromText(kNoMethodText, CaptionRole::Error, MessageIcon::Error));
  }
  const auto error = [](uint32_t id) { return Message::FromString(id, CaptionRole::Error, MessageIcon::Error); };
  // Checks run in this order: empty edits, non-numbers, key length, zero size, drive letter, and
  // the first failure is shown. For example, size "0" with key length "abc" is refused as not a
  // number for the key length.
  if (fields.sizeText.empty()) return Refuse(error(kEnterSize), NewVaultField::Size);
  if (fields.keyLengthText.empty()) return Refuse(error(kEnterKeyLength), NewVaultField::KeyLength);
  const auto notNumber = Message::FromText(kNotAPositiveInteger, CaptionRole::Error, MessageIcon::Warning);
  const auto sizeMiB = ParseUnsigned(fields.sizeText);
  if (!sizeMiB) return Refuse(notNumber, NewVaultField::Size);
  const auto bits = ParseUnsigned(fields.keyLengthText);
  if (!bits) return Refuse(notNumber, NewVaultField::KeyLength);
  const MethodInfo& method = methods_[size_t(fields.methodIndex)];
  if (!KeyLengthAllowed(*bits, method)) return Refuse(Message::FromString(kKeyLengthOutOfRange));
  // "0" parses fine, so a zero size needs its own check.
  if (*sizeMiB == 0) return Refuse(Message::FromString(kSizeOutOfRange));
  if (!fields.driveLetter) return Refuse(Message::FromError(platform::ERROR_INVALID_DRIVE));

  NewVaultRequest request;
  request.letter = fields.driveLetter;
  request.imagePath = Utf8ToUtf16(fields.imagePath);
  request.vaultPassword = password;
  request.sizeMiB = *sizeMiB;
  request.methodIndex = uint32_t(fields.methodIndex);
  request.keyBits = *bits;
  // The automatic format: the system's file system, full, labelled after the image once written.
  // The manual one: the vault is catalogued once the user's format dialog has closed.
  request.fileSystem = fields.manualFormat ? std::string() : std::string(platform::kSystemFileSystem);
  request.catalogue = !fields.manualFormat;
  request_ = std::move(request);
  return Step::Creating;
}

JobWork NewVaultWizard::CreateJob() {
  // Without a pending request there is no work to run.
  if (!request_) return {};
  return CreateVaultJob(context_, *request_, &result_);
}

NewVaultWizard::Step NewVaultWizard::Created(const ManualFormat& manualFormat) {
  if (!request_) return Step::Refused;
  // request_ is cleared before anything else, so a second call to Created is refused.
  const NewVaultRequest request = *std::exchange(request_, std::nullopt);
  if (!result_.created) {
    // A cancelled job stays silent. Since created_ stays false and the page is still 3, the user
    // may press Finish again.
    if (result_.status != platform::ERROR_CANCELLED) context_.prompts.ShowMessage(Message::FromError(result_.status));
    return Step::Refused;
  }
  created_ = true;
  vaultId_ = result_.vaultId;
  if (request.catalogue) {
    // For the automatic format nothing is catalogued here. A nonzero status other than cancel is
    // still shown, even though the vault was created.
    if (result_.status != 0 && result_.status != platform::ERROR_CANCELLED) {
      context_.prompts.ShowMessage(Message::FromError(result_.status));
    }
    return Step::Closed;
  }
  // The manual-format callback is optional. A failed label is ignored, and a failed catalogue
  // write is reported by AddToCatalogue itself.
  if (manualFormat) manualFormat(*request.letter);
  // request.letter was checked in Finish, so dereferencing it here is sound.
  LabelNewVolume(context_.backend, *request.letter, Utf16ToUtf8(request.imagePath));
  AddToCatalogue(context_, result_.entry);
  return Step::Closed;
}

}  // namespace quillet
