// A drive letter, A to Z, kept in upper case, and its forms: the letter, the drive "X:", the
// drive root "X:\" (the catalogue's DriveLetter attribute and the volume tools' argument) and the
// folder its volume is mounted on. A value is always a valid letter: text from a user, a command
// line or a file goes through Parse, a literal through the constructor, which is checked when the
// program is compiled.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class DriveLetter {
 public:
  // A literal letter, either case ('q' or u'Q'); anything else does not compile.
  consteval DriveLetter(char16_t letter) : letter_(Upper(letter)) {
    if (letter_ == 0) throw "not a drive letter";
  }

  // "X", "X:" or "X:\" in either case; nothing else (no spaces, no "X:/", no "XY:").
  static std::optional<DriveLetter> Parse(std::string_view text);
  static std::optional<DriveLetter> Parse(std::u16string_view text);
  // One character, either case.
  static std::optional<DriveLetter> FromChar(char16_t letter);

  char16_t letter() const { return letter_; }   // upper case
  char ascii() const { return char(letter_); }

  std::string Drive() const { return {ascii(), ':'}; }                      // "X:"
  std::u16string Drive16() const { return {letter_, u':'}; }
  std::string Root() const { return {ascii(), ':', '\\'}; }                 // "X:\"
  std::u16string Root16() const { return {letter_, u':', u'\\'}; }
  // The folder the unlocked volume is mounted on (platform::DriveRoot).
  std::string NativeRoot() const;

  friend bool operator==(DriveLetter, DriveLetter) = default;
  friend auto operator<=>(DriveLetter, DriveLetter) = default;

 private:
  struct Checked {};
  constexpr DriveLetter(char16_t upper, Checked) : letter_(upper) {}
  static constexpr char16_t Upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - u'a' + u'A');
    return c >= u'A' && c <= u'Z' ? c : char16_t(0);
  }

  char16_t letter_;
};

}  // namespace quillet
