// An ordered list of header fields (name, value), as mail messages, MIME parts and HTTP messages
// carry them. Names keep the letter case they were given; lookups ignore it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace quillet {

class HeaderList {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Removes every field of the name, then appends the new one, so the list keeps the order in
  // which fields were last set.
  void Set(std::string_view name, std::string_view value);
  // Appends without removing others of the name (received messages may repeat a field).
  void Add(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  // The first field of the name, or null.
  const std::string* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }

  const std::vector<Entry>& Entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace quillet
