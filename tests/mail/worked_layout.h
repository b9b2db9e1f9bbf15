// The message the mail flow sends (one recipient, an HTML text, one attachment, an organization),
// written out line by line as its documented layout shows, independently of the composer.
#pragma once

#include <string>

#include "desktop/net/base64.h"

namespace quillet::test {

inline std::string WorkedLayout(const std::string& from, const std::string& subject,
                                const std::string& to, const std::string& date,
                                const std::string& fileName, const std::string& package) {
  const std::string outer = "----=_Tervane_000_AB0_01CDDD2B.4BF45D90";
  const std::string inner = "----=_Tervane_001_AB0_01CDDD2B.4BF45D90";
  std::string base64Lines;
  // 76 characters a line; the last line is followed by an empty one only for whole lines.
  const std::string all = Base64EncodeLine(package);
  for (size_t i = 0; i < all.size(); i += 76) base64Lines += all.substr(i, 76) + "\r\n";
  if (package.size() % 57 == 0 && !package.empty()) base64Lines += "\r\n";
  const char* lines[] = {
      "MIME-Version: 1.0",
      "Organization: Tervane Solutions Inc.",
      "X-Mailer: Tervane Solutions Inc.",
  };
  std::string m;
  for (const char* line : lines) m += std::string(line) + "\r\n";
  m += "From: \"Encrypted file\" <" + from + ">\r\n";
  m += "Subject: " + subject + "\r\n";
  m += "To: " + to + "\r\n";
  m += "Date: " + date + "\r\n";
  m += "Content-Type: multipart/mixed; \r\n";
  m += "\tboundary=\"" + outer + "\"\r\n";
  m += "\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  m += "\r\n";
  m += "--" + outer + "\r\n";
  m += "Content-Type: multipart/alternative; \r\n";
  m += "\tboundary=\"" + inner + "\"\r\n";
  m += "\r\n";
  m += "\r\n";
  m += "--" + inner + "\r\n";
  m += "Content-Type: text/plain;\r\n";
  m += "\tcharset=\"us-ascii\"\r\n";
  m += "\r\n";
  m += "Encrypted file\r\n";
  m += "\r\n";
  m += "--" + inner + "\r\n";
  m += "Content-Type: text/html;\r\n";
  m += "\tcharset=\"us-ascii\"\r\n";
  m += "\r\n";
  m += "Encrypted file<BR>\r\n";
  m += "--" + inner + "--\r\n";
  m += "\r\n";
  m += "--" + outer + "\r\n";
  m += "Content-Type: APPLICATION/octet-stream; name=" + fileName + "\r\n";
  m += "Content-Transfer-Encoding: BASE64\r\n";
  m += "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\n";
  m += "\r\n";
  m += base64Lines;
  m += "--" + outer + "--\r\n";
  return m;
}

}  // namespace quillet::test
