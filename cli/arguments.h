// A small argument reader for cofferctl's commands: positional words and --options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet::cli {

class Arguments {
 public:
  // `valued` names the options that take a value (--size 100 or --size=100); any other option
  // is a flag. Unknown options are an error, reported by error().
  Arguments(const std::vector<std::string>& words, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

  const std::string& error() const { return error_; }
  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(const std::string& option) const { return options_.count(option) != 0; }
  std::optional<std::string> Value(const std::string& option) const;
  bool help() const { return Has("help"); }

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
  std::string error_;
};

// Parses a whole decimal number; nothing for anything else or an overflow.
std::optional<uint64_t> ParseNumber(const std::string& text);

}  // namespace quillet::cli
