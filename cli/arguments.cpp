/*
 * Splits a command's words into positional words and options in a single pass of the constructor.
 * The constructor stops at the first problem and keeps its text in error_. Value and the header's
 * accessors then read the collected map. ParseNumber turns an option's text into an unsigned
 * 64-bit number.
 */
#include "cli/arguments.h"

#include <charconv>
#include <cstdint>

namespace quillet::cli {

Arguments::Arguments(const std::vector<std::string>& words, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words shorter than three characters, or not starting with "--", are positional, so "--" and
    // "-x" stay positional.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      positional_.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> value;
    // Splits at the first '=': "--size=100" gives name "size" and value "100", and "--size=" gives
    // an empty value.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (valued.count(name)) {
      if (!value) {
        if (i + 1 >= words.size()) {
          error_ = "option --" + name + " needs a value";
          return;
        }
        // Takes the next word even if it starts with "--", so "--size --help" sets size to
        // "--help".
        value = words[++i];
      }
      // A repeated option keeps its last value.
      options_[name] = *value;
    } else if (flags.count(name) || name == "help") {
      if (value) {
        error_ = "option --" + name + " takes no value";
        return;
      }
      options_[name] = "";
    } else {
      error_ = "unknown option --" + name;
      return;
    }
  }
}

std::optional<std::string> Arguments::Value(const std::string& option) const {
  const auto found = options_.find(option);
  if (found == options_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint64_t> ParseNumber(const std::string& text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters such as "12a", a sign, an empty text, or an overflow past 2^64-1 all give
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace quillet::cli
