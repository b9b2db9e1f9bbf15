// cofferctl's vault commands: each runs the desktop core's flow as a job, with the terminal's
// prompts and progress.
#include <iostream>
#include <optional>

#include "cli/command.h"
#include "cli/terminal_prompts.h"
#include "cli/passwords.h"
#include "common/text.h"
#include "desktop/app/login.h"
#include "desktop/app/password_rules.h"
#include "desktop/vaults/catalogue_update.h"
#include "desktop/vaults/image_relocation.h"
#include "desktop/vaults/vault_access.h"
#include "desktop/vaults/vault_jobs.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/random.h"

namespace quillet::cli {
namespace {

// A new password by the core's rules: the master password's, or a vault's (which may be empty
// only where no password is asked for).
std::optional<std::u16string> NewPassword(const Arguments& args, PasswordKind kind,
                                          const std::string& prompt) {
  // Asked twice on a terminal. Both arguments of the check are this one password, because the two
  // typings were already compared.
  auto password = ReadPassword(args, kind, prompt, /*confirm=*/true);
  if (!password) return std::nullopt;
  if (const auto refusal = CheckNewMasterPassword(*password, *password)) {
    // The refusal is a core message, put into words by the language strings.
    std::cerr << "cofferctl: " << MessageText(*refusal, LanguageStrings()) << "\n";
    return std::nullopt;
  }
  return password;
}

// The core as cofferctl holds it for one command: the system's driver and service, the user's
// catalogue, the master password once given.
struct CoreSession {
  // The prompts read --password-fd and the environment just as the command does, so a password the
  // core asks for mid-job comes from the same source.
  explicit CoreSession(const Arguments& args) : prompts(args) {}
  // Each call builds a fresh context over the session's members, so the session must outlive every
  // job given one.
  CoreContext Context() { return CoreContext{backend, prompts, login, VaultCatalogue(), 0, nullptr}; }
  // Runs `flow` on the core as a job; it gets the job's context.
  void Run(const Arguments& args, const std::function<void(CoreContext&)>& flow) {
    // `flow` is captured by reference, which holds because RunCoreJob returns only once the job
    // has ended.
    RunCoreJob(args, [this, &flow](JobContext& job) {
      CoreContext context = JobCoreContext(Context(), job);
      flow(context);
    });
  }
  SystemVaultBackend backend;
  TerminalPrompts prompts;
  // Empty until a command stores the master password in it, as create does before its job runs.
  LoginState login;
};

std::optional<std::u16string> Master(const Arguments& args) {
  // Never confirmed; only new passwords are typed twice.
  return ReadPassword(args, PasswordKind::Master, "Master password");
}

int Methods(const std::vector<std::string>& words);
int MasterCommand(const std::vector<std::string>& words);
int Create(const std::vector<std::string>& words);
int Attach(const std::vector<std::string>& words);
int Mount(const std::vector<std::string>& words);
int Unmount(const std::vector<std::string>& words);
int Forget(const std::vector<std::string>& words);
int ChangePassword(const std::vector<std::string>& words);

// These usage strings are what help prints; VaultCommands at the end of the file sets their order.
const Command kMethods{"methods", "methods", "lists the cipher methods: index, name, key bits (default, min, max, step), IV bytes", Methods};
const Command kMaster{"master", "master create | verify | change [--password-fd N]", "creates, checks or changes the master password", MasterCommand};
const Command kCreate{"create", "create X IMAGE --size MIB [--method NAME|INDEX] [--key-bits N] [--no-local-password] [--format ext4|ntfs|vfat|none] [--quick] [--password-fd N]",
                      "creates a vault image, unlocks it as drive X, adds it to the catalogue and prints its VaultId", Create};
const Command kAttach{"attach", "attach X IMAGE [--password-fd N]", "unlocks an existing image with its own password as drive X, adds it to the catalogue and prints its VaultId", Attach};
const Command kMount{"mount", "mount X [IMAGE --id GUID] [--password-fd N]", "unlocks the catalogue's vault of drive X, or the given image, as drive X (master password, or the vault's own)", Mount};
const Command kUnmount{"unmount", "unmount X", "locks the vault on drive X", Unmount};
const Command kForget{"forget", "forget GUID [--password-fd N]", "removes a vault's password from the password database", Forget};
const Command kPasswd{"passwd", "passwd IMAGE --id GUID [--random] [--password-fd N]", "changes a locked vault's own password, re-enciphering the image", ChangePassword};

int Methods(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  // Any word at all, or a parse error, refuses; the parse error's own text is used when there is
  // one.
  if (!args.error().empty() || !args.positional().empty()) return Usage(kMethods, args.error().empty() ? "takes no arguments" : args.error());
  if (args.help()) return Usage(kMethods);
  CoreSession session(args);
  std::vector<MethodInfo> methods;
  platform::Win32Error status = 0;
  // LoadMethodsJob fills `methods` and `status` while the job runs; both are read only after
  // RunCoreJob returns.
  RunCoreJob(args, LoadMethodsJob(session.Context(), &methods, &status));
  if (status != 0) return Fail(status);
  for (size_t i = 0; i < methods.size(); ++i) {
    const MethodInfo& m = methods[i];
    // Key lengths are held in bytes and printed in bits, so a length of 32 prints as 256. The row
    // index printed first is what --method accepts.
    std::cout << i << "\t" << Utf16ToUtf8(m.Name) << "\t" << m.DefaultKeyLength * 8 << "\t"
              << m.MinKeyLength * 8 << "\t" << m.MaxKeyLength * 8 << "\t" << m.KeyLengthStep * 8
              << "\t" << m.IvLength << "\n";
  }
  return 0;
}

// The file a new vault or database would take already exists: told before any password is
// asked, and the file is left as it is.
void ReportAlreadyExists(const std::string& path, const std::string& advice) {
  // Message form: the path, the system text for an existing file, then the advice.
  std::cerr << "cofferctl: " << path << ": " << platform::Win32ErrorText(platform::ERROR_ALREADY_EXISTS)
            << " " << advice << "\n";
}

// The desktop program knows a master password exists by the database file beside the service;
// creating another would replace a database that holds every vault's password.
bool ReportPasswordDbExists() {
  const std::string path = DefaultPasswordDbPath();
  if (!platform::FileExists(path)) return false;
  ReportAlreadyExists(path, "A master password exists already; cofferctl master change changes it.");
  return true;
}

// Any entry at the image path, a link or a folder too, is refused: a vault is created only as a
// new file.
bool ReportImageExists(const std::u16string& image) {
  const std::string path = Utf16ToUtf8(image);
  platform::FileInfo info;
  // Links are not followed, so a dangling link counts as taken too. Any failure of the query,
  // whatever its cause, is treated as no entry.
  if (platform::QueryFileInfo(path, /*followLinks=*/false, &info) != platform::ERROR_SUCCESS) return false;
  ReportAlreadyExists(path, "Choose a new image path, or cofferctl attach the vault it holds.");
  return true;
}

int MasterCommand(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {});
  if (!args.error().empty()) return Usage(kMaster, args.error());
  if (args.help()) return Usage(kMaster);
  // Exactly one word, the action, and nothing after it.
  if (args.positional().size() != 1) return Usage(kMaster, "say create, verify or change");
  const std::string& action = args.positional()[0];
  CoreSession session(args);
  platform::Win32Error status = 0;
  if (action == "create") {
    // Refused before the new password is read, so nobody types a password only to be turned away.
    if (ReportPasswordDbExists()) return 1;
    const auto password = NewPassword(args, PasswordKind::Master, "New master password");
    if (!password) return 1;
    // `status` is set inside the job and read here after Run has returned.
    session.Run(args, [&](CoreContext& core) { status = core.backend.CreatePasswordDb(*password); });
    if (status != 0) return Fail(status);
    std::cerr << "Master password created.\n";
    return 0;
  }
  if (action == "verify") {
    const auto password = Master(args);
    if (!password) return 1;
    session.Run(args, [&](CoreContext& core) { status = core.backend.VerifyMasterPassword(*password); });
    if (status != 0) return Fail(status);
    std::cerr << "The master password is correct.\n";
    return 0;
  }
  if (action == "change") {
    // The old password is verified before the new one is read. With --password-fd the lines are
    // therefore the old password, then the new one, and a wrong old password is reported before
    // any new one is typed.
    const auto old = ReadPassword(args, PasswordKind::Master, "Old master password");
    if (!old) return 1;
    session.Run(args, [&](CoreContext& core) { status = core.backend.VerifyMasterPassword(*old); });
    if (status != 0) {
      std::cerr << "cofferctl: Wrong master password\n";
      return 1;
    }
    const auto fresh = NewPassword(args, PasswordKind::NewVault, "New master password");
    if (!fresh) return 1;
    // The old password is passed again together with the new one.
    session.Run(args, [&](CoreContext& core) { status = core.backend.ChangeMasterPassword(*old, *fresh); });
    if (status != 0) return Fail(status);
    std::cerr << "Master password changed.\n";
    return 0;
  }
  return Usage(kMaster, "unknown action '" + action + "'");
}

// The method row named by --method (a name, case-insensitive, or an index); the first row when
// the option is absent.
std::optional<size_t> ChooseMethod(const std::vector<MethodInfo>& methods,
                                   const std::optional<std::string>& wanted) {
  // With three rows, "2" picks the third row and "5" picks none. A name is matched ignoring case,
  // and the first match wins. A word that parses as a number is always taken as an index, never as
  // a name.
  if (methods.empty()) return std::nullopt;
  if (!wanted) return 0;
  if (const auto index = ParseNumber(*wanted)) {
    if (*index < methods.size()) return size_t(*index);
    return std::nullopt;
  }
  for (size_t i = 0; i < methods.size(); ++i) {
    std::string name = Utf16ToUtf8(methods[i].Name);
    if (EqualsIgnoreCase(name, *wanted)) {
      return i;
    }
  }
  return std::nullopt;
}

int Create(const std::vector<std::string>& words) {
  const Arguments args(words, {"size", "method", "key-bits", "format", "password-fd"},
                       {"no-local-password", "quick"});
  if (!args.error().empty()) return Usage(kCreate, args.error());
  if (args.help()) return Usage(kCreate);
  std::optional<DriveLetter> letter;
  // Two words are required: a letter DriveLetter::Parse accepts, and the image path.
  if (args.positional().size() != 2 || !(letter = DriveLetter::Parse(args.positional()[0]))) {
    return Usage(kCreate, "give a drive letter and an image path");
  }
  // A missing or unparsable --size becomes 0 and gets the same refusal as an explicit 0; sizes
  // above 2^44 MiB are refused too.
  const uint64_t sizeMiB = ParseNumber(args.Value("size").value_or("")).value_or(0);
  if (sizeMiB == 0 || sizeMiB > (uint64_t(1) << 44)) return Usage(kCreate, "--size takes the volume size in MiB");
  // ext4 unless --format says otherwise; none leaves request.fileSystem unset below.
  const std::string format = args.Value("format").value_or("ext4");
  if (format != "ext4" && format != "ntfs" && format != "vfat" && format != "none") {
    return Usage(kCreate, "--format takes ext4, ntfs, vfat or none");
  }
  const std::u16string image = ImagePathArgument(args.positional()[1]);
  // Checked before the cipher methods load and before any password is read, so an existing path is
  // refused at once.
  if (ReportImageExists(image)) return 1;

  CoreSession session(args);
  std::vector<MethodInfo> methods;
  platform::Win32Error status = 0;
  // The methods are loaded so that --method and --key-bits are checked against the real list
  // before any password is read.
  RunCoreJob(args, LoadMethodsJob(session.Context(), &methods, &status));
  if (status != 0) return Fail(status);
  const auto index = ChooseMethod(methods, args.Value("method"));
  if (!index) return Usage(kCreate, "no such cipher method (cofferctl methods lists them)");
  NewVaultRequest request;
  request.letter = letter;
  request.imagePath = image;
  request.sizeMiB = sizeMiB;
  request.methodIndex = uint32_t(*index);
  // Without --key-bits, request.keyBits keeps its default.
  if (const auto bits = args.Value("key-bits")) {
    const auto value = ParseNumber(*bits);
    // --key-bits is checked against the chosen method's row, so its meaning depends on --method; a
    // non-number is refused the same way.
    if (!value || !KeyBitsOffered(methods[*index], *value)) {
      return Usage(kCreate, "--key-bits must be one of " + Utf16ToUtf8(methods[*index].Name) + "'s key lengths (cofferctl methods)");
    }
    request.keyBits = uint32_t(*value);
  }
  if (format != "none") request.fileSystem = format;
  request.quick = args.Has("quick");
  request.label = "Quillet";

  // With --password-fd the lines are the master password, then the vault password unless
  // --no-local-password is given.
  const auto master = Master(args);
  if (!master) return 1;
  // Stored in the session's login before the job runs, so the create flow finds it there.
  session.login.masterPassword = *master;
  if (!args.Has("no-local-password")) {  // without one the service makes a random one
    const auto password = NewPassword(args, PasswordKind::Vault, "Vault password");
    if (!password) return 1;
    request.vaultPassword = *password;
  }
  std::cerr << "Creating " << sizeMiB << " MiB vault " << args.positional()[1] << " as drive "
            << letter->ascii() << "...\n";
  NewVaultResult result;
  RunCoreJob(args, CreateVaultJob(session.Context(), request, &result));
  // The VaultId goes to stdout whenever the vault was created; the exit status follows
  // result.status on its own.
  if (result.created) std::cout << Utf16ToUtf8(result.vaultId) << "\n";
  return result.status == 0 ? 0 : Fail(result.status);
}

// An image path that names no file is told as such before any password is asked; the service
// would only say the name is not valid.
bool ReportMissingImage(const std::u16string& image) {
  const std::string path = Utf16ToUtf8(image);
  if (platform::FileExists(path)) return false;
  std::cerr << "cofferctl: " << path << ": " << platform::Win32ErrorText(platform::ERROR_FILE_NOT_FOUND) << "\n";
  return true;
}

bool ReportLetterInUse(DriveLetter letter) {
  // A fresh backend is asked here, separate from any session.
  if (!SystemVaultBackend().DriveInUse(letter)) return false;
  std::cerr << "cofferctl: drive " << letter.ascii() << ": is already in use\n";
  return true;
}

int Attach(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {});
  if (!args.error().empty()) return Usage(kAttach, args.error());
  if (args.help()) return Usage(kAttach);
  std::optional<DriveLetter> letter;
  if (args.positional().size() != 2 || !(letter = DriveLetter::Parse(args.positional()[0]))) {
    return Usage(kAttach, "give a drive letter and an image path");
  }
  const std::u16string image = ImagePathArgument(args.positional()[1]);
  // Both checks come before any password is read. The master password is read before the vault's
  // own, which fixes the order of --password-fd lines.
  if (ReportMissingImage(image) || ReportLetterInUse(*letter)) return 1;
  const auto master = Master(args);
  if (!master) return 1;
  const auto vault = ReadPassword(args, PasswordKind::Vault, "Vault password");
  if (!vault) return 1;
  CoreSession session(args);
  std::u16string vaultId;
  platform::Win32Error error = 0;
  // The catalogue entry is added in the same job, and only after the attach succeeded. It is keyed
  // by the new VaultId and holds the drive root and the image path.
  session.Run(args, [&](CoreContext& core) {
    error = core.backend.Attach(*letter, image, *vault, *master, &vaultId, core.window);
    if (error != 0) return;
    CatalogueEntry entry;
    entry.driveGuid = vaultId;
    entry.driveLetter = letter->Root16();
    entry.realPath = image;
    AddToCatalogue(core, entry);
  });
  if (error != 0) {
    // With the letter free, this is the database refusing a VaultId it already holds.
    if (error == platform::ERROR_INVALID_PARAMETER) {
      std::cerr << "cofferctl: the password database already holds this vault: unlock it with "
                   "cofferctl mount (the master password opens it), or cofferctl forget its GUID "
                   "before attaching it anew\n";
      return 1;
    }
    return Fail(error);
  }
  std::cout << Utf16ToUtf8(vaultId) << "\n";
  return 0;
}

// The catalogue's vault of the letter, with the relocation question when its image has moved.
int MountCatalogueVault(const Arguments& args, DriveLetter letter) {
  // The catalogue is read once here; it is asked for the path again only to name it in the error.
  const VaultCatalogue catalogue;
  if (catalogue.FindImagePathByDrive(letter).empty()) {
    std::cerr << "cofferctl: no vault of the catalogue unlocks to " << letter.ascii()
              << ": (cofferctl list shows them)\n";
    return 1;
  }
  const auto password = Master(args);
  if (!password) return 1;
  CoreSession session(args);
  platform::Win32Error status = 0;
  // The job may ask on the terminal where a moved image went; without a terminal, ChoosePath
  // declines that question.
  RunCoreJob(args, UnlockVaultJob(session.Context(), letter, *password, &status));
  if (status != 0) {
    // The desktop program passes a declined relocation over in silence; a script needs the reason.
    if (!IsMissingImageStatus(status)) return 1;
    std::cerr << "cofferctl: the image of drive " << letter.ascii() << ":, "
              << Utf16ToUtf8(catalogue.FindImagePathByDrive(letter))
              << ", is not there (moved or removed?); run cofferctl mount " << letter.ascii()
              << " on a terminal to say where it went\n";
    return 1;
  }
  std::cerr << "Drive " << letter.ascii() << " unlocked.\n";
  return 0;
}

int Mount(const std::vector<std::string>& words) {
  const Arguments args(words, {"id", "password-fd"}, {});
  if (!args.error().empty()) return Usage(kMount, args.error());
  if (args.help()) return Usage(kMount);
  std::optional<DriveLetter> letter;
  // One word that parses as a drive letter, with no --id, means the catalogue's vault. Anything
  // else must be the explicit form with letter, image and --id.
  if (args.positional().size() == 1 && (letter = DriveLetter::Parse(args.positional()[0])) && !args.Value("id")) {
    return MountCatalogueVault(args, *letter);
  }
  if (args.positional().size() != 2 || !(letter = DriveLetter::Parse(args.positional()[0])) || !args.Value("id")) {
    return Usage(kMount, "give a drive letter, or a drive letter, an image path and --id");
  }
  const std::u16string image = ImagePathArgument(args.positional()[1]);
  if (ReportMissingImage(image)) return 1;
  const auto password = Master(args);
  if (!password) return 1;
  CoreSession session(args);
  platform::Win32Error error = 0;
  session.Run(args, [&](CoreContext& core) {
    // The --id text is passed on as UTF-16 with no GUID check here.
    error = core.backend.Mount(*letter, image, *password, Utf8ToUtf16(*args.Value("id")), core.window);
  });
  if (error != 0) return Fail(error);
  std::cerr << "Drive " << letter->ascii() << " unlocked.\n";
  return 0;
}

int Unmount(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  if (!args.error().empty()) return Usage(kUnmount, args.error());
  if (args.help()) return Usage(kUnmount);
  std::optional<DriveLetter> letter;
  if (args.positional().size() != 1 || !(letter = DriveLetter::Parse(args.positional()[0]))) {
    return Usage(kUnmount, "give a drive letter");
  }
  CoreSession session(args);
  // A letter with nothing unlocked on it is refused before the lock job runs.
  if (!session.backend.DriveInUse(*letter)) {
    std::cerr << "cofferctl: drive " << letter->ascii() << ": is not unlocked\n";
    return 1;
  }
  platform::Win32Error status = 0;
  RunCoreJob(args, LockVaultJob(session.Context(), *letter, &status));
  if (status != 0) return 1;  // the core has told why
  std::cerr << "Drive " << letter->ascii() << " locked.\n";
  return 0;
}

int Forget(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {});
  if (!args.error().empty()) return Usage(kForget, args.error());
  if (args.help()) return Usage(kForget);
  if (args.positional().size() != 1) return Usage(kForget, "give the vault's GUID");
  // Only the GUID's form is checked here, before the master password is read; whether the database
  // holds it is learned from the job.
  if (!platform::GuidFromString(args.positional()[0])) {
    return Usage(kForget, "that is no GUID such as {0A1B2C3D-...} (cofferctl list shows the vaults')");
  }
  const auto master = Master(args);
  if (!master) return 1;
  CoreSession session(args);
  platform::Win32Error error = 0;
  RunCoreJob(args, ForgetVaultJob(session.Context(), Utf8ToUtf16(args.positional()[0]), *master, &error));
  // From this job, ERROR_INVALID_PARAMETER is read as an unknown vault; any other error gets the
  // general report.
  if (error == platform::ERROR_INVALID_PARAMETER) {
    std::cerr << "cofferctl: the password database holds no vault " << args.positional()[0] << "\n";
    return 1;
  }
  if (error != 0) return Fail(error);
  // Success prints nothing.
  return 0;
}

int ChangePassword(const std::vector<std::string>& words) {
  const Arguments args(words, {"id", "password-fd"}, {"random"});
  if (!args.error().empty()) return Usage(kPasswd, args.error());
  if (args.help()) return Usage(kPasswd);
  // One word, the image path, and an --id naming the vault are both required.
  if (args.positional().size() != 1 || !args.Value("id")) return Usage(kPasswd, "give an image path and --id");
  // The master password is read before the new vault password, which fixes the order of
  // --password-fd lines.
  const auto master = Master(args);
  if (!master) return 1;
  std::u16string fresh;  // empty: the service makes a random one
  if (!args.Has("random")) {
    const auto password = NewPassword(args, PasswordKind::NewVault, "New vault password");
    if (!password) return 1;
    fresh = *password;
  }
  CoreSession session(args);
  VaultPasswordResult result;
  // The new password fills both new-password fields, since NewPassword has already compared its
  // two typings.
  RunCoreJob(args, ChangeVaultPasswordJob(session.Context(), Utf8ToUtf16(*args.Value("id")),
                                          ImagePathArgument(args.positional()[0]),
                                          LocalPasswordFields{fresh, fresh, *master}, &result));
  if (!result.changed) return 1;  // the core has told why
  std::cerr << "Vault password changed.\n";
  return 0;
}

}  // namespace

std::vector<Command> VaultCommands() {
  // This order is the vault commands' order in the help listing, after the service commands.
  return {kMethods, kMaster, kCreate, kAttach, kMount, kUnmount, kForget, kPasswd};
}

}  // namespace quillet::cli
