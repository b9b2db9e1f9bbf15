// What the application core asks of the user, and how it tells him things. The core never draws:
// it calls this small interface, which the desktop program implements with its dialogs and message
// boxes, the command-line client with the terminal, and the tests with scripted answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/app/language.h"
#include "platform/error.h"

namespace quillet {

// The four message-box captions (product title, " - ", string 2200..2203), and the literal
// "Error" of the messages shown before the captions exist.
enum class CaptionRole { Question, Error, Information, Warning, EarlyError };
enum class MessageIcon { Information, Error, Question, Warning };

struct Message {
  enum class Kind {
    String,     // string `id` of the active language
    Literal,    // `text` as it stands
    ErrorCode,  // the words for error code `id`, as VaultCtlShowError gives them
  };
  Kind kind = Kind::String;
  uint32_t id = 0;
  std::string text;
  CaptionRole caption = CaptionRole::Information;
  MessageIcon icon = MessageIcon::Information;

  static Message FromString(uint32_t id, CaptionRole caption = CaptionRole::Information,
                            MessageIcon icon = MessageIcon::Information) {
    return {Kind::String, id, {}, caption, icon};
  }
  static Message FromText(std::string text, CaptionRole caption, MessageIcon icon) {
    return {Kind::Literal, 0, std::move(text), caption, icon};
  }
  // VaultCtlShowError's box: the error text with the stop icon.
  static Message FromError(platform::Win32Error code) {
    return {Kind::ErrorCode, code, {}, CaptionRole::Error, MessageIcon::Error};
  }
  friend bool operator==(const Message&, const Message&) = default;
};

// The message's words in the given language.
std::string MessageText(const Message& message, const LanguageStrings& strings);
// The caption of a role; EarlyError is the literal "Error".
std::string CaptionText(CaptionRole role, const Captions& captions);

// The password dialogs of the login and the master-password gate.
enum class PasswordDialog {
  EnterMaster,   // CMasterPassword: one masked edit
  CreateMaster,  // CCreateMasterPassword: the new password and its confirmation
};

struct PasswordEntry {
  std::u16string password;
  std::u16string confirmation;  // CreateMaster only
};

// The path choosers of the vault dialogs.
enum class PathDialog {
  VaultFolder,    // browse for a folder for a new vault's image (new-vault wizard)
  ImageFile,      // browse for an existing image file (Open Existing Image)
  ImageLocation,  // CImagePath: the new location of a moved image, prefilled with the old one
};

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  virtual void ShowMessage(const Message& message) = 0;
  // A Yes/No box; true for Yes.
  virtual bool AskYesNo(const Message& question) = 0;
  // Nothing when the user cancels.
  virtual std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) = 0;
  // A native path; nothing when the user cancels.
  virtual std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) = 0;
};

}  // namespace quillet
