#include "desktop/update/update_client.h"

namespace quillet {

void UpdateClient::AddOptionalIds(HttpRequest* request) const {
  if (settings_.subProductId != 0) request->AddParameter("subProductId", std::to_string(settings_.subProductId));
  if (settings_.resellerId != 0) request->AddParameter("resellerId", std::to_string(settings_.resellerId));
  if (settings_.languageId != 0) request->AddParameter("languageId", std::to_string(settings_.languageId));
}

HttpRequest UpdateClient::ListRequest() const {
  HttpRequest request("GET");
  request.SetTarget(settings_.path);
  request.AddParameter("softwareUpdateVersion", settings_.protocolVersion);
  request.AddParameter("version", settings_.installedVersion);
  request.AddParameter("productId", std::to_string(settings_.productId));
  AddOptionalIds(&request);
  request.AddParameter("function", "getListOfFiles");
  return request;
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
  if (const int code = ErrorReplyCode(response.body)) {
    *error = ErrorReplyText(code);
    if (serverError != nullptr) *serverError = code;
    return false;
  }
  *body = std::move(response.body);
  return true;
}

bool UpdateClient::RequestList(UpdateList* list, std::string* error, int* serverError) const {
  if (serverError != nullptr) *serverError = 0;
  if (settings_.installedVersion.empty()) {
    *error = kNoVersion;
    return false;
  }
  std::string body;
  return Fetch(ListRequest(), {}, &body, error, serverError) && ParseUpdateList(body, list, error);
}

bool UpdateClient::RequestFile(const UpdateEntry& entry, std::string* bytes,
                               const HttpProgress& progress, std::string* error) const {
  return Fetch(FileRequest(entry), progress, bytes, error);
}

}  // namespace quillet
