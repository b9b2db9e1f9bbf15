/*
 * Turns a Message and a CaptionRole into display text for the given language.
 */
#include "desktop/app/user_prompts.h"

#include "desktop/driverctl/vault_ctl.h"

namespace quillet {

std::string MessageText(const Message& message, const LanguageStrings& strings) {
  switch (message.kind) {
    case Message::Kind::String: return strings.Text(message.id);
    case Message::Kind::Literal: return message.text;
    case Message::Kind::ErrorCode:
      // Error codes are worded by VaultCtlErrorText, which looks up the language's strings through
      // this lambda.
      return VaultCtlErrorText(message.id, [&](uint32_t id) { return strings.Text(id); });
  }
  // Reached only for a kind outside the enum, giving empty text.
  return {};
}

std::string CaptionText(CaptionRole role, const Captions& captions) {
  switch (role) {
    case CaptionRole::Question: return captions.question;
    case CaptionRole::Error: return captions.error;
    case CaptionRole::Information: return captions.information;
    case CaptionRole::Warning: return captions.warning;
    case CaptionRole::EarlyError: return kEarlyErrorCaption;
  }
  return {};
}

}  // namespace quillet
