// cofferctl mail: packs files and folders of the current folder into a password-protected
// package in the temporary folder and mails it through the SMTP server of the mail settings,
// as the file list's "Send as secure e-mail" does.
#include <iostream>
#include <mutex>

#include "cli/command.h"
#include "cli/package_building.h"
#include "desktop/app/branding.h"
#include "desktop/app/language.h"
#include "desktop/app/settings_store.h"
#include "desktop/mail/smtp_connection.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/user_temp_folder.h"

namespace quillet::cli {
namespace {

constexpr uint32_t kMsgSharedFile = 235;          // the dialog's default subject
constexpr uint32_t kMsgSettingsMissing = 2119;
constexpr uint32_t kMsgNoPackageToSend = 2120;
constexpr uint32_t kMsgNotSent = 2121;
constexpr uint32_t kMsgSent = 2122;
constexpr uint32_t kMsgNoSubject = 2148;
constexpr uint32_t kMsgNoRecipient = 2149;

// The mail flow's fixed buffers hold this much of the subject and the recipient with their NUL.
constexpr size_t kMaxAddressText = 4095;

int Mail(const std::vector<std::string>& words);

const Command kMail{"mail", "mail --to ADDRESS [--subject TEXT] --exe|--zip NAME... [--password-fd N]",
                    "packs files and folders of the current folder into a password-protected package and mails it through the SMTP server of the settings (cofferctl config)",
                    Mail};

struct MailSettings {
  std::string server, from, login, password;
  uint32_t port = 0;
  bool authenticate = false;
};

MailSettings ReadMailSettings() {
  const SettingsStore store;
  MailSettings s;
  s.server = store.SmtpServer();
  s.login = store.SmtpLogin();
  s.password = store.SmtpPassword();
  s.from = store.SmtpFrom();
  s.port = store.SmtpPort();
  s.authenticate = store.PerformSmtpAuth() != 0;
  return s;
}

// What the worker checks before it connects; the port as well, which it would only find out
// from a failed connection.
bool Complete(const MailSettings& s) {
  if (s.server.empty() || s.from.empty()) return false;
  if (s.authenticate && (s.login.empty() || s.password.empty())) return false;
  return s.port >= 1 && s.port <= 65535;
}

int Mail(const std::vector<std::string>& words) {
  const Arguments args(words, {"to", "subject", "password-fd"}, {"exe", "zip"});
  if (!args.error().empty()) return Usage(kMail, args.error());
  if (args.help()) return Usage(kMail);
  std::string problem;
  const auto form = ChosenPackageForm(args, &problem);
  if (!form) return Usage(kMail, problem);
  const std::string subject = args.Value("subject").value_or(EnglishString(kMsgSharedFile));
  const std::string recipient = args.Value("to").value_or("");
  if (subject.empty()) return Usage(kMail, EnglishString(kMsgNoSubject));
  if (recipient.empty()) return Usage(kMail, EnglishString(kMsgNoRecipient));
  if (subject.size() > kMaxAddressText || recipient.size() > kMaxAddressText) {
    return Usage(kMail, "the subject and the address may hold at most 4095 bytes each");
  }
  std::vector<std::string> names = args.positional();
  problem = CheckItemNames(&names);
  if (!problem.empty()) return Usage(kMail, problem);

  const MailSettings settings = ReadMailSettings();
  if (!Complete(settings)) {
    std::cerr << "cofferctl: " << EnglishString(kMsgSettingsMissing)
              << " (cofferctl config SMTPServer, SMTPPort, SMTPFrom; with PerformSMTPAuth 1 also"
                 " SMTPLogin and SMTPPassword)\n";
    return 1;
  }
  const std::string folder = platform::CurrentDirectory();
  if (!ItemsExist(folder, names)) return 1;
  const auto password = NewPackagePassword(args, *form);
  if (!password) return 1;

  std::string tempFolder;
  if (const uint32_t error = platform::UserTempFolder("quillet", &tempFolder)) {
    std::cerr << "cofferctl: no temporary folder of your own under " << platform::TempDir() << ": "
              << platform::Win32ErrorText(error) << "\n";
    return 1;
  }
  const std::string package = platform::JoinPath(
      tempFolder, form == PackageForm::Exe ? "EncryptedFile.exe" : "EncryptedFile.zip");

  SMTPConnection smtp(settings.server, uint16_t(settings.port));
  {
    // Mailings share the package path: one must not attach what another is rewriting.
    platform::NamedLock lock("quillet-mail-" + tempFolder.substr(tempFolder.find_last_of('/') + 1));
    std::lock_guard hold(lock);
    platform::DeleteFile(package);
    std::cerr << "Packing " << names.size() << " item(s) into " << package << "...\n";
    if (const int result = WritePackage(*form, folder, names, package, *password)) return result;
    if (!smtp.AddAttachment(package)) {
      std::cerr << "cofferctl: " << EnglishString(kMsgNoPackageToSend) << "\n";
      return 1;
    }
  }
  smtp.SetOrganization(LoadBranding(platform::ProgramDir()).description);
  smtp.SetFrom(settings.from, "Encrypted file");
  if (settings.authenticate) {
    smtp.SetLogin(settings.login);
    smtp.SetPassword(settings.password);
  }
  smtp.SetHtmlBody("Encrypted file<BR>");
  smtp.SetSubject(subject);
  smtp.AddRecipient(recipient);
  std::cerr << "Sending to " << recipient << " through " << settings.server << ":" << settings.port << "...\n";
  if (!smtp.Send()) {
    std::cerr << "cofferctl: " << EnglishString(kMsgNotSent) << ": " << smtp.StatusText() << "\n";
    return 1;
  }
  std::cerr << EnglishString(kMsgSent) << "\n";
  return 0;
}

}  // namespace

std::vector<Command> MailCommands() { return {kMail}; }

}  // namespace quillet::cli
