// The message an SMTP connection sends: its header list, sender, texts, recipients and
// attachments, composed into a tree of MIME parts and rendered as 8-bit text with CR LF breaks.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/net/header_list.h"
#include "desktop/mail/mime_part.h"

namespace quillet {

inline constexpr char kOuterBoundary[] = "----=_Tervane_000_AB0_01CDDD2B.4BF45D90";
inline constexpr char kInnerBoundary[] = "----=_Tervane_001_AB0_01CDDD2B.4BF45D90";
inline constexpr char kDefaultOrganization[] = "Tervane Solutions Inc.";

// "Tue, 09 Jan 2007 14:05:09 GMT": UTC, English names, two-digit day, whatever the locale.
std::string FormatMailDate(std::time_t when);

// The plain text derived from an HTML text: "<BR>" in any case becomes CR LF, then every
// "<" ... ">" span goes.
std::string PlainTextFromHtml(std::string_view html);

struct MailAttachment {
  std::string name;
  std::string bytes;
};

class MailMessage {
 public:
  MailMessage();

  // Replaces "Organization" and "X-Mailer" with the text; an empty text removes both.
  void SetOrganization(std::string_view text);
  void SetFrom(std::string_view address, std::string_view name);
  void SetSubject(std::string_view text);
  // Keeps the HTML text; derives the plain text from it unless one was set.
  void SetHtmlBody(std::string_view html);
  void SetPlainText(std::string_view text) { plainText_ = text; }
  void AddRecipient(std::string_view address) { to_.emplace_back(address); }
  // Reads the whole file; false (and nothing added) when it cannot be opened or read.
  bool AddAttachment(const std::string& path);
  void AddAttachment(std::string name, std::string bytes);

  // Sets "To", "Date" and "Content-Type" and renders the message.
  std::string Compose();

  // The clock that dates the message (the current time unless replaced) and the two boundaries
  // can be replaced, so a rendering can be compared byte for byte.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetBoundaries(std::string outer, std::string inner);

  HeaderList& Headers() { return headers_; }
  const HeaderList& Headers() const { return headers_; }
  const std::string& FromAddress() const { return fromAddress_; }
  const std::string& FromName() const { return fromName_; }
  const std::string& PlainText() const { return plainText_; }
  const std::string& HtmlText() const { return htmlText_; }
  const std::vector<std::string>& Recipients() const { return to_; }
  const std::vector<MailAttachment>& Attachments() const { return attachments_; }

 private:
  MimePart BuildTree() const;

  HeaderList headers_;
  std::string fromAddress_;
  std::string fromName_;
  std::string plainText_;
  std::string htmlText_;
  std::vector<std::string> to_;
  std::vector<MailAttachment> attachments_;
  std::string outerBoundary_ = kOuterBoundary;
  std::string innerBoundary_ = kInnerBoundary;
  std::function<std::time_t()> clock_;
};

}  // namespace quillet
