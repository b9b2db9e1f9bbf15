// The cipher methods the service can use, loaded once from the plug-ins in its program folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/method_info.h"

namespace quillet {

// One row: the plug-in's record followed by its three entry points.
struct MethodEntry {
  MethodInfo info;
  CxGetMethodInfoFn getMethodInfo;
  CxCipherFn encrypt;
  CxCipherFn decrypt;
};

// Ordered as the program folder's enumeration returns the plug-ins; a method's index is its
// position. Filled before the request loop starts and read-only afterwards, so readers need no
// lock.
class MethodTable {
 public:
  size_t MethodCount() const { return rows_.size(); }
  const MethodEntry& operator[](size_t index) const { return rows_[index]; }
  const std::vector<MethodEntry>& rows() const { return rows_; }

  void Clear() { rows_.clear(); }
  void Append(const MethodEntry& entry) { rows_.push_back(entry); }

 private:
  std::vector<MethodEntry> rows_;
};

// The process-wide table.
MethodTable& Methods();

// Empties the table and loads every `*.so` of `folder` (default: the program folder) that
// exports all three entry points, in enumeration order. Libraries are never unloaded, including
// those skipped for a missing export. True if at least one method was loaded.
bool LoadMethods(MethodTable& table, const std::string& folder);
bool LoadMethods();

// The trial order used to open an image whose method is not recorded: rows in table order, and
// within a row the key lengths Min, Min + Step, ... up to Max. Stops when `attempt` returns true
// and gives back that (row, key length); false if none succeeded.
struct MethodChoice {
  size_t index = 0;
  uint32_t keyLength = 0;
};
bool TryMethods(const MethodTable& table, const std::function<bool(const MethodEntry&, uint32_t)>& attempt,
                MethodChoice* chosen);

}  // namespace quillet
