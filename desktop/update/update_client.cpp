/*
 * Builds the update server's GET requests and runs them. List, signature and file requests go to
 * the same path with the same product parameters and differ in "function". RequestList reads the
 * key, fetches the list, fetches and verifies its signature, parses the list, then requires every
 * entry to name a SHA-256. RequestFile only fetches. Each fetch opens its own HttpConnection with
 * the settings' timeout and limits.
 */
#include "desktop/update/update_client.h"

#include "desktop/update/update_trust.h"
#include "platform/paths.h"

namespace quillet {

// Ids of 0 are left out of the query entirely.
void UpdateClient::AddOptionalIds(HttpRequest* request) const {
  if (settings_.subProductId != 0) request->AddParameter("subProductId", std::to_string(settings_.subProductId));
  if (settings_.resellerId != 0) request->AddParameter("resellerId", std::to_string(settings_.resellerId));
  if (settings_.languageId != 0) request->AddParameter("languageId", std::to_string(settings_.languageId));
}

// The list and signature requests share every parameter except "function", so the signature
// answers the same query as the list.
HttpRequest UpdateClient::ListQuery(const char* function) const {
  HttpRequest request("GET");
  request.SetTarget(settings_.path);
  request.AddParameter("softwareUpdateVersion", settings_.protocolVersion);
  request.AddParameter("version", settings_.installedVersion);
  request.AddParameter("productId", std::to_string(settings_.productId));
  AddOptionalIds(&request);
  request.AddParameter("function", function);
  return request;
}

HttpRequest UpdateClient::ListRequest() const { return ListQuery("getListOfFiles"); }
HttpRequest UpdateClient::SignatureRequest() const { return ListQuery("getListSignature"); }

std::string UpdateClient::KeyFile() const {
  return settings_.keyFile.empty() ? platform::JoinPath(platform::ProgramDir(), kUpdateKeyFileName)
                                   : settings_.keyFile;
}

HttpRequest UpdateClient::FileRequest(const UpdateEntry& entry) const {
  HttpRequest request("GET");
  request.SetTarget(settings_.path);
  request.AddParameter("softwareUpdateVersion", settings_.protocolVersion);
  request.AddParameter("directory", entry.folder);
  request.AddParameter("filename", entry.fileName);
  request.AddParameter("version", entry.version);
  request.AddParameter("productId", std::to_string(settings_.productId));
  AddOptionalIds(&request);
  request.AddParameter("function", "getFile");
  return request;
}

// `serverError` is reset first so callers see 0 for every failure that is not a server error
// reply. A productId of 0 fails before any connection is made.
bool UpdateClient::Fetch(const HttpRequest& request, const HttpProgress& progress,
                         std::string* body, std::string* error, int* serverError) const {
  if (serverError != nullptr) *serverError = 0;
  if (settings_.productId == 0) {
    *error = kNoProductId;
    return false;
  }
  HttpConnection connection(settings_.server, settings_.port, progress);
  connection.SetTimeout(settings_.timeout);
  connection.SetLimits(settings_.limits);
  HttpResponse response;
  // A page of another status (a 404 page, a proxy's notice) is not the reply asked for, and
  // must never be installed as a file.
  if (!connection.Send(request, &response) || response.statusCode != 200) {
    *error = kCouldNotSend;
    return false;
  }
  // A nonzero code means the body starts with "Error1" to "Error7". The code is passed out so that
  // a check can tell "no new updates" apart from other failures.
  if (const int code = ErrorReplyCode(response.body)) {
    *error = ErrorReplyText(code);
    if (serverError != nullptr) *serverError = code;
    return false;
  }
  *body = std::move(response.body);
  return true;
}

bool UpdateClient::FetchSignature(std::string* signature, std::string* error) const {
  // No progress callback and no productId check here: Fetch already checked the id for the list
  // request just made.
  HttpConnection connection(settings_.server, settings_.port, {});
  connection.SetTimeout(settings_.timeout);
  connection.SetLimits(settings_.limits);
  HttpResponse response;
  if (!connection.Send(SignatureRequest(), &response)) {
    *error = kCouldNotSend;
    return false;
  }
  // A server that answers with an error page or an error reply has no signature to give.
  if (response.statusCode != 200 || ErrorReplyCode(response.body) != 0) {
    *error = kListNotSigned;
    return false;
  }
  *signature = std::move(response.body);
  return true;
}

bool UpdateClient::RequestList(UpdateList* list, std::string* error, int* serverError) const {
  if (serverError != nullptr) *serverError = 0;
  // The installed version is a required query parameter, so nothing is sent without it.
  if (settings_.installedVersion.empty()) {
    *error = kNoVersion;
    return false;
  }
  // The key is read before any network use, so a missing key fails without contacting the server.
  const auto key = ReadUpdateKey(KeyFile());
  if (!key) {
    *error = kNoUpdateKey;
    return false;
  }
  std::string body, signature;
  // Only the list fetch passes `serverError`, so signature and parsing failures leave it 0.
  if (!Fetch(ListRequest(), {}, &body, error, serverError)) return false;
  // Nothing of the list is read before its signature holds: it names the files to install.
  if (!FetchSignature(&signature, error) || !VerifyListSignature(*key, body, signature, error)) return false;
  if (!ParseUpdateList(body, list, error)) return false;
  // When an entry lacks a hash, the list is cleared so the caller never holds a partly trusted
  // result.
  for (const UpdateEntry& entry : list->entries) {
    if (!EntrySha256(entry.extra)) {
      *error = kEntryWithoutHash;
      *list = UpdateList();
      return false;
    }
  }
  return true;
}

bool UpdateClient::RequestFile(const UpdateEntry& entry, std::string* bytes,
                               const HttpProgress& progress, std::string* error) const {
  // No `serverError` is collected; a file's error reply yields only its text.
  return Fetch(FileRequest(entry), progress, bytes, error);
}

}  // namespace quillet
