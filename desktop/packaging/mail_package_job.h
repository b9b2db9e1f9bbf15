// "Send as secure e-mail": the selected items packed into a password-protected package in the
// user's own temporary folder, then mailed through the SMTP server of the mail settings, as one
// job with progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/job.h"
#include "desktop/packaging/package_job.h"

namespace quillet {

inline constexpr uint32_t kMsgSharedFile = 235;  // "Shared file": the dialog's default subject
inline constexpr uint32_t kMsgSettingsMissing = 2119;
inline constexpr uint32_t kMsgNoPackageToSend = 2120;
inline constexpr uint32_t kMsgNotSent = 2121;
inline constexpr uint32_t kMsgSent = 2122;
inline constexpr uint32_t kMsgNoSubject = 2148;
inline constexpr uint32_t kMsgNoRecipient = 2149;

// The mail dialog's fixed buffers hold this much of the subject and the recipient with their NUL.
inline constexpr size_t kMaxAddressText = 4095;

struct MailSettings {
  std::string server, from, login, password;
  uint32_t port = 0;
  bool authenticate = false;
  bool allowPlainAuth = false;  // "SMTPAllowPlainAuth": the login may go unencrypted to another machine
};

// The mail settings of the user's settings store.
MailSettings ReadMailSettings();
// What must be set before anything is packed: server, sender and a port in 1..65535, and with
// authentication the login and its password.
bool MailSettingsComplete(const MailSettings& settings);

struct MailRequest {
  PackageForm form = PackageForm::Exe;
  std::string folder;
  std::vector<std::string> names;
  std::u16string password;
  std::string recipient;
  std::string subject;
};

// The message for a subject or recipient the dialog refuses, nothing when both are fine.
std::optional<Message> CheckMailAddressing(const MailRequest& request);

struct MailOutcome {
  bool sent = false;
  bool cancelled = false;
  std::string package;  // where the package was written ("EncryptedFile.exe" or ".zip")
};

// Packs the items into the temporary folder (quillet-<user id> under TEMP), then sends the
// package to the recipient through `settings`' server. A server that is down, refuses or stays
// silent ends the job with its status text (no wait longer than the connection's time-out).
// Progress: the packing as BuildPackage reports it, then the sending.
JobWork MailPackageJob(MailRequest request, MailSettings settings, MailOutcome* outcome);

}  // namespace quillet
