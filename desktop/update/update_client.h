// Asks the update server which files have newer versions, and fetches them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/update/http_connection.h"
#include "desktop/update/http_message.h"
#include "desktop/update/update_list.h"

namespace quillet {

inline constexpr char kNoProductId[] = "No product ID specified";
inline constexpr char kNoVersion[] = "No version specified";
inline constexpr char kCouldNotSend[] = "Could not send request";

// The maker's server is configured by packaging; without it the client asks this machine.
inline constexpr char kDefaultUpdateServer[] = "127.0.0.1";

struct UpdateSettings {
  std::string server = kDefaultUpdateServer;
  uint16_t port = 80;
  std::string path = "/softwareUpdate/softwareUpdate.aspx";
  std::string protocolVersion = "1.0.0";
  unsigned productId = 2;
  unsigned subProductId = 0;  // the three optional ids are sent only when not 0
  unsigned resellerId = 0;
  unsigned languageId = 0;
  std::string installPath;       // "installPath" of the machine settings
  std::string installedVersion;  // "version" of the machine settings
  std::string keyFile;           // the list's public key; empty: UpdateKey.pub in the program folder
  std::chrono::milliseconds timeout = TCPConnection::kDefaultTimeout;
  HttpLimits limits;
};

class UpdateClient {
 public:
  explicit UpdateClient(UpdateSettings settings) : settings_(std::move(settings)) {}

  HttpRequest ListRequest() const;
  HttpRequest FileRequest(const UpdateEntry& entry) const;
  HttpRequest SignatureRequest() const;  // the list request asking for the list's signature

  // The list, once its signature has been verified with the update key and every entry names
  // the SHA-256 of its file. False with `*error` set to a client failure text, a server error
  // text, "Parsing error" or a trust failure (update_trust.h); `*serverError`, when given, is
  // then the server's error reply code, or 0 for other failures.
  bool RequestList(UpdateList* list, std::string* error, int* serverError = nullptr) const;
  // The file's bytes. `progress` sees the download as it arrives and may stop it.
  bool RequestFile(const UpdateEntry& entry, std::string* bytes, const HttpProgress& progress,
                   std::string* error) const;

  const UpdateSettings& Settings() const { return settings_; }
  std::string KeyFile() const;

 private:
  void AddOptionalIds(HttpRequest* request) const;
  HttpRequest ListQuery(const char* function) const;
  bool FetchSignature(std::string* signature, std::string* error) const;
  // Sends the request and checks the reply for transport failures and error replies.
  bool Fetch(const HttpRequest& request, const HttpProgress& progress, std::string* body,
             std::string* error, int* serverError = nullptr) const;

  UpdateSettings settings_;
};

}  // namespace quillet
