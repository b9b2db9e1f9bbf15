/*
 * Stores header fields as name/value pairs in insertion order; Find, Remove and Set match names
 * with EqualsIgnoreCase, so "To" and "TO" are one field.
 */
#include "desktop/net/header_list.h"

#include <algorithm>

namespace quillet {

void HeaderList::Set(std::string_view name, std::string_view value) {
  // Removing first means a name given three times ends as one field, placed last.
  Remove(name);
  Add(name, value);
}

void HeaderList::Add(std::string_view name, std::string_view value) {
  entries_.emplace_back(std::string(name), std::string(value));
}

void HeaderList::Remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return EqualsIgnoreCase(e.first, name); });
}

const std::string* HeaderList::Find(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (EqualsIgnoreCase(e.first, name)) return &e.second;
  }
  return nullptr;
}

}  // namespace quillet
