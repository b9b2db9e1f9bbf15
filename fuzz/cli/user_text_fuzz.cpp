// Feeds arbitrary text to the small readers of what people type: cofferctl's words and numbers,
// drive letters and GUIDs, the wizard's and the settings' number fields, the decimal prefix of
// catalogue and settings values, and the UTF-8 / UTF-16 conversions every path and password goes
// through. Readers that take the same kind of text must agree with each other (and with the
// registry's strict UTF-8 reader, written separately), and what is read must print back as read.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/command.h"
#include "common/text.h"
#include "desktop/app/drive_letter.h"
#include "desktop/app/decimal_prefix.h"
#include "desktop/app/setting_values.h"
#include "desktop/vaults/new_vault_rules.h"
#include "platform/random.h"
#include "platform/registry_hive.h"

namespace q = quillet;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool StrictUtf8(std::string_view text) {
  std::vector<uint8_t> units;
  return q::platform::registry_detail::Utf8ToUtf16Le(text, &units);
}

void CheckConversions(const std::string& text) {
  const std::u16string wide = q::Utf8ToUtf16(text);
  const std::string narrow = q::Utf16ToUtf8(wide);
  Check(StrictUtf8(narrow));
  if (StrictUtf8(text)) Check(narrow == text);
  // Any UTF-16, lone surrogates included, gives well-formed UTF-8 that reads back the same apart
  // from the lone surrogates, which become U+FFFD.
  std::u16string units(text.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(uint8_t(text[2 * i]) | uint8_t(text[2 * i + 1]) << 8);
  const std::string fromUnits = q::Utf16ToUtf8(units);
  Check(StrictUtf8(fromUnits));
  Check(q::Utf8ToUtf16(fromUnits).size() == units.size());
  const std::optional<std::string> password = q::PasswordTo8Bit(units);
  if (password) Check(password->size() == units.size());
}

// The decimal prefix as the runtime's conversion gives it, saturating at the 32-bit range.
int32_t ReferencePrefix(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 40);
  }
  if (negative) value = -value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void CheckNumbers(const std::string& text) {
  const std::optional<uint64_t> number = q::cli::ParseNumber(text);
  if (number) Check(std::to_string(*number) == text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)));
  const std::optional<uint32_t> field = q::ParseUnsigned(text);
  Check(field.has_value() == (number && *number <= UINT32_MAX));
  if (field) Check(*field == *number);
  uint32_t port = 0;
  const bool portTaken = !q::CheckSmtpPortText(text, &port).has_value();
  Check(portTaken == (number && *number <= 9999));
  if (portTaken) Check(port == *number);

  Check(q::DecimalPrefix(std::string_view(text)) == ReferencePrefix(text));
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) Check(q::DecimalPrefix(std::u16string_view(q::Utf8ToUtf16(text))) == ReferencePrefix(text));
}

void CheckNames(const std::string& text) {
  if (const auto guid = q::platform::GuidFromString(text)) {
    const std::string printed = q::platform::GuidToString(*guid);
    Check(printed.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) Check(std::toupper(static_cast<unsigned char>(text[i])) == printed[i]);
  }
  // A drive letter: "X", "X:" or "X:\\", in either case; its forms read back as the same letter.
  if (const auto drive = q::DriveLetter::Parse(text)) {
    const char16_t letter = drive->letter();
    Check(letter >= u'A' && letter <= u'Z');
    Check(text.size() <= 3 && std::toupper(static_cast<unsigned char>(text[0])) == letter);
    Check(q::DriveLetter::Parse(drive->Drive()) == drive && q::DriveLetter::Parse(drive->Root()) == drive);
  }
}

// The words of a command line, split at NUL bytes.
void CheckArguments(const std::string& text) {
  std::vector<std::string> words;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const q::cli::Arguments args(words, {"size", "id", "password-fd"}, {"force", "exe"});
  if (!args.error().empty()) return;
  size_t options = 0;
  for (const char* name : {"size", "id", "password-fd", "force", "exe", "help"}) options += args.Has(name);
  Check(args.positional().size() + options <= words.size());
  for (const std::string& word : args.positional()) Check(word.size() < 3 || word.compare(0, 2, "--") != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckConversions(text);
  CheckNumbers(text);
  CheckNames(text);
  CheckArguments(text);
  return 0;
}
