/*
 * Builds an email and renders it as one MIME text. The setters only store state. Compose writes
 * "To" and "Date" into the shared header list, BuildTree picks a part layout from which texts and
 * attachments exist, and MimePart::Render writes the tree. PlainTextFromHtml and FormatMailDate
 * supply the derived plain text and the date.
 */
#include "desktop/mail/mail_message.h"

#include <cstdio>
#include <vector>

#include "platform/file.h"

namespace quillet {
namespace {

constexpr char kAttachmentEncoding[] = "BASE64";
constexpr char kMultipartPreamble[] = "This is a multi-part message in MIME format.\r\n";

// The value is folded: CR LF and a tab start a continuation line before the boundary parameter,
// which MimePart::Boundary reads back.
std::string MultipartType(std::string_view subtype, const std::string& boundary) {
  return "multipart/" + std::string(subtype) + "; \r\n\tboundary=\"" + boundary + "\"";
}

const std::string kPlainType = "text/plain;\r\n\tcharset=\"us-ascii\"";
const std::string kHtmlType = "text/html;\r\n\tcharset=\"us-ascii\"";

MimePart TextPart(const std::string& type, const std::string& text) {
  MimePart part;
  part.headers.Set("Content-Type", type);
  part.body = text;
  return part;
}

// RenderTo compares the transfer encoding without regard to case, so "BASE64" makes the raw bytes
// come out base64-encoded.
MimePart AttachmentPart(const MailAttachment& attachment) {
  MimePart part;
  part.headers.Set("Content-Type", "APPLICATION/octet-stream; name=" + attachment.name);
  part.headers.Set("Content-Transfer-Encoding", kAttachmentEncoding);
  part.headers.Set("Content-Disposition", "attachment; filename=\"" + attachment.name + "\"");
  part.body = attachment.bytes;
  return part;
}

// Matches exactly four characters, "<br>" in any case. "<br/>" is no match and later vanishes as
// an ordinary tag. The length test comes first so that at + 3 stays inside the text.
bool StartsWithBreakTag(std::string_view text, size_t at) {
  if (text.size() - at < 4 || text[at] != '<' || text[at + 3] != '>') return false;
  return (text[at + 1] == 'B' || text[at + 1] == 'b') && (text[at + 2] == 'R' || text[at + 2] == 'r');
}

}  // namespace

std::string FormatMailDate(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // A time that gmtime_r cannot convert gives an empty string. The % 7 and % 12 below keep each
  // table index in range.
  if (::gmtime_r(&when, &t) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday % 7],
                t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Works in two passes, breaks first, so a "<br>" becomes CR LF before tag stripping would drop it.
// For example, "a<BR>b<i>c</i>" gives "a\r\nb<i>c</i>", then "a\r\nbc".
std::string PlainTextFromHtml(std::string_view html) {
  std::string broken;
  broken.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    if (StartsWithBreakTag(html, i)) {
      broken += "\r\n";
      i += 4;
    } else {
      broken += html[i++];
    }
  }
  // Taking the first "<" and the first ">" after it, again and again, never finds a "<" before
  // the point last cut, so one pass from the front does the same.
  std::string plain;
  plain.reserve(broken.size());
  size_t i = 0;
  while (i < broken.size()) {
    const size_t open = broken.find('<', i);
    if (open == std::string::npos) break;
    const size_t close = broken.find('>', open + 1);
    // A "<" with no ">" after it ends the stripping, and the rest is kept with its "<": "x<y"
    // stays "x<y".
    if (close == std::string::npos) break;
    plain.append(broken, i, open - i);
    i = close + 1;
  }
  plain.append(broken, i, std::string::npos);
  return plain;
}

MailMessage::MailMessage() {
  headers_.Set("Subject", "");
  headers_.Set("Organization", kDefaultOrganization);
  headers_.Set("MIME-Version", "1.0");
  headers_.Set("X-Mailer", kDefaultOrganization);
}

void MailMessage::SetOrganization(std::string_view text) {
  headers_.Remove("Organization");
  headers_.Remove("X-Mailer");
  if (text.empty()) return;
  headers_.Set("Organization", text);
  headers_.Set("X-Mailer", text);
}

void MailMessage::SetFrom(std::string_view address, std::string_view name) {
  headers_.Remove("From");
  if (name.empty()) {
    headers_.Set("From", address);
  } else {
    headers_.Set("From", "\"" + std::string(name) + "\" <" + std::string(address) + ">");
  }
  fromAddress_ = address;
  fromName_ = name;
}

void MailMessage::SetSubject(std::string_view text) { headers_.Set("Subject", text); }

void MailMessage::SetHtmlBody(std::string_view html) {
  htmlText_ = html;
  // Only an empty plain text is replaced. So SetPlainText before this call wins, and a second call
  // keeps the plain text derived from the first HTML.
  if (plainText_.empty()) plainText_ = PlainTextFromHtml(html);
}

bool MailMessage::AddAttachment(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, &bytes) != 0) return false;
  // The name is what follows the last backslash, or, in a path with none, the last slash. Both
  // C:\d\a.txt and d/a.txt give "a.txt".
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) cut = path.find_last_of('/');
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  AddAttachment(std::move(name), std::string(bytes.begin(), bytes.end()));
  return true;
}

void MailMessage::AddAttachment(std::string name, std::string bytes) {
  attachments_.push_back({std::move(name), std::move(bytes)});
}

void MailMessage::SetBoundaries(std::string outer, std::string inner) {
  outerBoundary_ = std::move(outer);
  innerBoundary_ = std::move(inner);
}

// With attachments: a "mixed" part with a preamble body, then the text (nested "alternative" on
// the inner boundary when both texts exist), then one part per attachment. Without them:
// "alternative" on the outer boundary, or a single text body. With neither text set, the HTML
// branch gives an empty body.
MimePart MailMessage::BuildTree() const {
  const bool plain = !plainText_.empty();
  const bool html = !htmlText_.empty();
  MimePart top;
  top.headers = headers_;
  if (!attachments_.empty()) {
    top.headers.Set("Content-Type", MultipartType("mixed", outerBoundary_));
    top.body = kMultipartPreamble;
    if (plain && html) {
      MimePart alternative;
      alternative.headers.Set("Content-Type", MultipartType("alternative", innerBoundary_));
      alternative.subparts.push_back(TextPart(kPlainType, plainText_));
      alternative.subparts.push_back(TextPart(kHtmlType, htmlText_));
      top.subparts.push_back(std::move(alternative));
    } else if (plain) {
      top.subparts.push_back(TextPart(kPlainType, plainText_));
    } else {
      top.subparts.push_back(TextPart(kHtmlType, htmlText_));
    }
    for (const MailAttachment& a : attachments_) top.subparts.push_back(AttachmentPart(a));
  } else if (plain && html) {
    top.headers.Set("Content-Type", MultipartType("alternative", outerBoundary_));
    top.subparts.push_back(TextPart(kPlainType, plainText_));
    top.subparts.push_back(TextPart(kHtmlType, htmlText_));
  } else if (plain) {
    top.headers.Set("Content-Type", kPlainType);
    top.body = plainText_;
  } else {
    top.headers.Set("Content-Type", kHtmlType);
    top.body = htmlText_;
  }
  return top;
}

std::string MailMessage::Compose() {
  std::string to;
  for (size_t i = 0; i < to_.size(); ++i) {
    if (i > 0) to += ",\r\n\t";
    to += to_[i];
  }
  headers_.Set("To", to);
  headers_.Set("Date", FormatMailDate(clock_ ? clock_() : std::time(nullptr)));
  MimePart top = BuildTree();
  // Copies the chosen "Content-Type" back into the message headers so Headers() shows what was
  // rendered. Every BuildTree path sets it, so Find is not null here.
  headers_.Set("Content-Type", *top.headers.Find("Content-Type"));
  return top.Render();
}

}  // namespace quillet
