// cofferctl mail: packs files and folders of the current folder into a password-protected
// package in the temporary folder and mails it through the SMTP server of the mail settings,
// as the file list's "Send as secure e-mail" does; the desktop core's mail job does the work.
#include <iostream>

#include "cli/command.h"
#include "cli/package_building.h"
#include "cli/terminal_prompts.h"
#include "desktop/app/language.h"
#include "desktop/packaging/mail_package_job.h"
#include "platform/paths.h"

namespace quillet::cli {
namespace {

int Mail(const std::vector<std::string>& words);

const Command kMail{"mail", "mail --to ADDRESS [--subject TEXT] --exe|--zip NAME... [--password-fd N] [--allow-plain-auth]",
                    "packs files and folders of the current folder into a password-protected package and mails it through the SMTP server of the settings (cofferctl config); "
                    "the login goes over STARTTLS, unencrypted to another machine only with --allow-plain-auth or SMTPAllowPlainAuth 1",
                    Mail};

int Mail(const std::vector<std::string>& words) {
  const Arguments args(words, {"to", "subject", "password-fd"}, {"exe", "zip", "allow-plain-auth"});
  if (!args.error().empty()) return Usage(kMail, args.error());
  if (args.help()) return Usage(kMail);
  std::string problem;
  const auto form = ChosenPackageForm(args, &problem);
  if (!form) return Usage(kMail, problem);
  MailRequest request{.form = *form, .folder = platform::CurrentDirectory(), .names = args.positional(),
                      .password = {},
                      .recipient = args.Value("to").value_or(""),
                      .subject = args.Value("subject").value_or(EnglishString(kMsgSharedFile))};
  if (const auto refusal = CheckMailAddressing(request)) return Usage(kMail, MessageText(*refusal, LanguageStrings()));
  problem = CheckItemNames(&request.names);
  if (!problem.empty()) return Usage(kMail, problem);

  // Told before the password is asked; the job checks again.
  MailSettings settings = ReadMailSettings();
  if (args.Has("allow-plain-auth")) settings.allowPlainAuth = true;
  if (!MailSettingsComplete(settings)) {
    std::cerr << "cofferctl: " << EnglishString(kMsgSettingsMissing)
              << " (cofferctl config SMTPServer, SMTPPort, SMTPFrom; with PerformSMTPAuth 1 also"
                 " SMTPLogin and SMTPPassword)\n";
    return 1;
  }
  const auto password = ReadPackagePassword(args);
  if (!password) return 1;
  request.password = *password;
  MailOutcome outcome;
  RunCoreJob(args, MailPackageJob(std::move(request), settings, &outcome));
  return outcome.sent ? 0 : 1;
}

}  // namespace

std::vector<Command> MailCommands() { return {kMail}; }

}  // namespace quillet::cli
