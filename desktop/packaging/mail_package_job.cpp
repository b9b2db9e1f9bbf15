/*
 * Sends the selected items as a mailed package. MailPackageJob's lambda first checks the subject,
 * the recipient and the mail settings, so nothing is packed while these are wrong. PackForMail
 * then builds the package in the user's own temporary folder and attaches it to the SMTP
 * connection. Only after that are the sender, login, body and recipient set and the mail sent.
 * Each stop is told through the job's prompts, and MailOutcome records a cancel, where the package
 * went and whether it was sent.
 */
#include "desktop/packaging/mail_package_job.h"

#include <mutex>

#include "desktop/app/branding.h"
#include "desktop/app/language.h"
#include "desktop/app/settings_store.h"
#include "desktop/mail/smtp_connection.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/user_temp_folder.h"

namespace quillet {
namespace {

void TellError(JobContext& job, uint32_t id) {
  job.prompts.ShowMessage(Message::FromString(id, CaptionRole::Error, MessageIcon::Error));
}

// Packs into the temporary folder; the path of the package, nothing after a message or a cancel.
std::optional<std::string> PackForMail(JobContext& job, const MailRequest& request, SMTPConnection* smtp,
                                       MailOutcome* outcome) {
  std::string tempFolder;
  // A nonzero return is a Win32 error code. The message names the shared temporary directory so
  // the user sees where the per-user folder was expected.
  if (const uint32_t error = platform::UserTempFolder("quillet", &tempFolder)) {
    job.prompts.ShowMessage(Message::FromText("no temporary folder of your own under " + platform::TempDir() +
                                                  ": " + platform::Win32ErrorText(error),
                                              CaptionRole::Error, MessageIcon::Error));
    return std::nullopt;
  }
  const std::string package = platform::JoinPath(
      tempFolder, request.form == PackageForm::Exe ? "EncryptedFile.exe" : "EncryptedFile.zip");
  // Mailings share the package path: one must not attach what another is rewriting.
  platform::NamedLock lock("quillet-mail-" + tempFolder.substr(tempFolder.find_last_of('/') + 1));
  std::lock_guard hold(lock);
  // replace is set because every mailing reuses the same fixed file name. The cancel flag is
  // copied before the written check, so a cancelled packing is still reported as cancelled.
  const PackageOutcome packed = BuildPackage(
      job, {.form = request.form, .folder = request.folder, .names = request.names, .destination = package,
            .password = request.password, .replace = true});
  outcome->cancelled = packed.cancelled;
  if (!packed.written) return std::nullopt;
  outcome->package = package;
  if (!smtp->AddAttachment(package)) {
    TellError(job, kMsgNoPackageToSend);
    return std::nullopt;
  }
  return package;
}

}  // namespace

MailSettings ReadMailSettings() {
  const SettingsStore store;
  MailSettings s;
  s.server = store.SmtpServer();
  s.login = store.SmtpLogin();
  s.password = store.SmtpPassword();
  s.from = store.SmtpFrom();
  s.port = store.SmtpPort();
  // Integer flags from the store count as true when nonzero.
  s.authenticate = store.PerformSmtpAuth() != 0;
  s.allowPlainAuth = store.SmtpAllowPlainAuth() != 0;
  return s;
}

bool MailSettingsComplete(const MailSettings& s) {
  if (s.server.empty() || s.from.empty()) return false;
  // Login and password only matter with authentication on. A port of 0, the MailSettings default,
  // counts as not set.
  if (s.authenticate && (s.login.empty() || s.password.empty())) return false;
  return s.port >= 1 && s.port <= 65535;
}

std::optional<Message> CheckMailAddressing(const MailRequest& request) {
  if (request.subject.empty()) return Message::FromString(kMsgNoSubject, CaptionRole::Error, MessageIcon::Error);
  if (request.recipient.empty()) return Message::FromString(kMsgNoRecipient, CaptionRole::Error, MessageIcon::Error);
  // Checks run in this order and only the first problem is shown. size() counts bytes, so 4095
  // passes and 4096 is refused.
  if (request.subject.size() > kMaxAddressText || request.recipient.size() > kMaxAddressText) {
    return Message::FromText("the subject and the address may hold at most 4095 bytes each", CaptionRole::Error,
                             MessageIcon::Error);
  }
  return std::nullopt;
}

JobWork MailPackageJob(MailRequest request, MailSettings settings, MailOutcome* outcome) {
  return [request = std::move(request), settings = std::move(settings), outcome](JobContext& job) {
    *outcome = {};
    if (const auto refusal = CheckMailAddressing(request)) {
      job.prompts.ShowMessage(*refusal);
      return;
    }
    if (!MailSettingsComplete(settings)) {
      TellError(job, kMsgSettingsMissing);
      return;
    }
    // The port fits 16 bits because MailSettingsComplete already limited it to 1..65535.
    SMTPConnection smtp(settings.server, uint16_t(settings.port));
    // A cancel arriving after packing finished still stops the mail before anything is sent. The
    // flag then keeps either the packing's own cancel or the job's.
    if (!PackForMail(job, request, &smtp, outcome) || job.cancel.Cancelled()) {
      outcome->cancelled = outcome->cancelled || job.cancel.Cancelled();
      return;
    }
    smtp.SetOrganization(LoadBranding(platform::ProgramDir()).description);
    smtp.SetFrom(settings.from, "Encrypted file");
    // Stored credentials reach the connection only when authentication is on.
    if (settings.authenticate) {
      smtp.SetLogin(settings.login);
      smtp.SetPassword(settings.password);
      smtp.SetAllowPlainAuth(settings.allowPlainAuth);
    }
    smtp.SetHtmlBody("Encrypted file<BR>");
    smtp.SetSubject(request.subject);
    smtp.AddRecipient(request.recipient);
    const std::string stage = "Sending to " + request.recipient + " through " + settings.server + ":" +
                              std::to_string(settings.port);
    // Sending is one step: 0 of 1 before Send and 1 of 1 once it succeeds.
    job.progress.Report({stage, 0, 1});
    if (!smtp.Send()) {
      job.prompts.ShowMessage(Message::FromText(EnglishString(kMsgNotSent) + ": " + smtp.StatusText(),
                                                CaptionRole::Error, MessageIcon::Error));
      return;
    }
    job.progress.Report({stage, 1, 1});
    outcome->sent = true;
    job.prompts.ShowMessage(Message::FromString(kMsgSent, CaptionRole::Information, MessageIcon::Information));
  };
}

}  // namespace quillet
