/*
 * Keeps registry hives as text files, each parsed into a HiveTree. Reads take a shared flock on a
 * lock file beside the hive, and ModifyHive makes every change under an exclusive one, loading,
 * changing and writing back in one step. Each RegistryKey method first runs Resolve. When the
 * machine hive cannot be written and the key lies under SOFTWARE, writes go to a copy under the
 * virtual store in the user hive, and reads merge that copy over the machine key, the user's
 * values and names coming first.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry_hive.h"

namespace quillet::platform {
namespace {

using registry_detail::HiveKey;
using registry_detail::HiveTree;
using registry_detail::NamesEqual;
using Components = std::vector<std::string>;

constexpr std::string_view kVirtualStore = "Software\\Classes\\VirtualStore\\MACHINE";

// Holds flock on `<hive>.lock` beside the hive. The hive itself is replaced by rename on every
// write, so a lock on it would guard a file that no longer has the name.
class HiveLock {
 public:
  // The lock file is made when missing; a reader that may not write falls back to opening it
  // read-only.
  HiveLock(const std::string& hivePath, bool exclusive) {
    const std::string path = hivePath + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 && !exclusive) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      // A reader that cannot make the lock file (a machine hive it may not write) reads
      // unlocked: the rename on write means it still sees one whole version of the hive.
      error_ = exclusive ? LastError(path) : ERROR_SUCCESS;
      return;
    }
    // flock waits with no time limit; an interrupted wait is retried.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        error_ = LastError();
        break;
      }
    }
  }
  ~HiveLock() {
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as the object.
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  uint32_t error() const { return error_; }

 private:
  int fd_ = -1;
  uint32_t error_ = ERROR_SUCCESS;
};

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

uint32_t LoadHiveFile(const std::string& path, HiveTree* tree) {
  std::vector<uint8_t> bytes;
  const uint32_t error = ReadWholeFile(path, &bytes);
  // A hive that has never been written reads as an empty tree.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    *tree = HiveTree();
    return ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) return error;
  return HiveTree::Parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, tree);
}

uint32_t ReadHive(Hive hive, HiveTree* tree) {
  const std::string path = HivePath(hive);
  HiveLock lock(path, false);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  return LoadHiveFile(path, tree);
}

// Runs `change` on the current hive under the exclusive lock and writes the hive back when it
// reports a change. A hive file that does not parse is never overwritten.
uint32_t ModifyHive(Hive hive, const std::function<uint32_t(HiveTree&, bool*)>& change) {
  // A machine hive that cannot be written is refused before any lock is taken.
  if (hive == Hive::LocalMachine && !MachineHiveWritable()) return ERROR_ACCESS_DENIED;
  const std::string path = HivePath(hive);
  // The folder must exist before the lock file beside the hive can be created.
  if (uint32_t error = CreateDirectories(ParentPath(path)); error != ERROR_SUCCESS) return error;
  HiveLock lock(path, true);
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  HiveTree tree;
  if (uint32_t error = LoadHiveFile(path, &tree); error != ERROR_SUCCESS) return error;
  bool changed = false;
  const uint32_t result = change(tree, &changed);
  // An unchanged tree is not written back, and the change's own result, such as
  // ERROR_FILE_NOT_FOUND, is returned as it is.
  if (!changed) return result;
  if (hive == Hive::CurrentUser && !FileExists(path)) {
    // The user hive holds passwords kept as plain text; the rename keeps this mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const std::string text = tree.Serialize();
  const uint32_t error = WriteWholeFile(
      path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  // A failed write is reported in place of the change's result.
  return error != ERROR_SUCCESS ? error : result;
}

// A key resolved to the hive components it names, and, where the machine hive is seen through
// the user's virtual store, to the components of its copy in the user hive.
struct Target {
  uint32_t error = ERROR_SUCCESS;
  Hive hive = Hive::LocalMachine;
  Components components;
  // Set only for a key under SOFTWARE in the machine hive while that hive is not writable.
  bool virtualised = false;
  Components virtualComponents;
};

bool UnderSoftware(const Components& components) {
  return !components.empty() && NamesEqual(components[0], "SOFTWARE");
}

Target Resolve(Hive hive, const std::string& path) {
  Target target;
  target.hive = hive;
  // Every component is checked with ValidKeyName, and the first invalid one fails the whole path
  // with ERROR_INVALID_PARAMETER.
  target.components = registry_detail::SplitKeyPath(path);
  for (const auto& name : target.components) {
    if (!registry_detail::ValidKeyName(name)) {
      target.error = ERROR_INVALID_PARAMETER;
      return target;
    }
  }
  // For "SOFTWARE\App" the copy's components are Software, Classes, VirtualStore, MACHINE,
  // SOFTWARE, App. MachineHiveWritable is asked on each call, so a user who can write the machine
  // hive is not virtualised.
  if (hive == Hive::LocalMachine && UnderSoftware(target.components) && !MachineHiveWritable()) {
    target.virtualised = true;
    target.virtualComponents = registry_detail::SplitKeyPath(kVirtualStore);
    target.virtualComponents.insert(target.virtualComponents.end(), target.components.begin(),
                                    target.components.end());
  }
  return target;
}

bool ValidValueName(std::string_view name) {
  // Only the length is limited; any bytes are allowed in a value name.
  return name.size() <= registry_detail::kMaxValueNameBytes;
}

// The machine and virtual copies of a virtualised key, as read now (either may be null).
struct VirtualView {
  HiveTree machine;
  HiveTree user;
  HiveKey* machineKey = nullptr;
  HiveKey* userKey = nullptr;
};

uint32_t ReadView(const Target& target, VirtualView* view) {
  // The two hives are read one after the other, each under its own shared lock, so they are not
  // one snapshot. Either key may be null without that being an error.
  if (uint32_t error = ReadHive(Hive::CurrentUser, &view->user); error != ERROR_SUCCESS) {
    return error;
  }
  if (uint32_t error = ReadHive(Hive::LocalMachine, &view->machine); error != ERROR_SUCCESS) {
    return error;
  }
  view->userKey = view->user.Find(target.virtualComponents);
  view->machineKey = view->machine.Find(target.components);
  return ERROR_SUCCESS;
}

uint32_t ReadKey(const Target& target, HiveTree* tree, HiveKey** key) {
  if (uint32_t error = ReadHive(target.hive, tree); error != ERROR_SUCCESS) return error;
  *key = tree->Find(target.components);
  return *key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool MachineKeyExists(const Target& target, uint32_t* error) {
  HiveTree machine;
  *error = ReadHive(Hive::LocalMachine, &machine);
  // A hive that cannot be read gives false with *error set, so callers must check *error before
  // trusting false.
  return *error == ERROR_SUCCESS && machine.Find(target.components) != nullptr;
}

}  // namespace

std::string HivePath(Hive hive) {
  if (hive == Hive::LocalMachine) return MachinePath("registry/machine.reg");
  std::string config = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored: with HOME=/home/u the path is
  // /home/u/.config/quillet/user.reg.
  if (config.empty() || IsRelativePath(config)) config = JoinPath(HomeDir(), ".config");
  return JoinPath(config, "quillet/user.reg");
}

bool MachineHiveWritable() {
  const std::string hive = HivePath(Hive::LocalMachine);
  const std::string folder = ParentPath(hive);
  if (!DirectoryExists(folder)) CreateDirectories(folder);
  // AT_EACCESS checks with the effective ids. The folder needs write and search rights for the
  // lock file and the new hive file, and an existing hive must be writable too.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  return !FileExists(hive) || ::faccessat(AT_FDCWD, hive.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string VirtualStorePath(std::string_view machinePath) {
  const Components components = registry_detail::SplitKeyPath(machinePath);
  // Gives "" for a key outside SOFTWARE; "SOFTWARE\X" gives
  // "Software\Classes\VirtualStore\MACHINE\SOFTWARE\X".
  if (!UnderSoftware(components)) return "";
  std::string path(kVirtualStore);
  for (const auto& name : components) path += "\\" + name;
  return path;
}

RegistryKey RegistryKey::Subkey(std::string_view name) const {
  // Below the hive root, whose path is empty, the name is used alone, with no leading backslash.
  return RegistryKey(hive_, path_.empty() ? std::string(name) : path_ + "\\" + std::string(name));
}

uint32_t RegistryKey::Open() const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (target.virtualised) {
    VirtualView view;
    if (uint32_t error = ReadView(target, &view); error != ERROR_SUCCESS) return error;
    // A virtualised key exists when either copy of it does.
    return (view.userKey || view.machineKey) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  HiveTree tree;
  HiveKey* key = nullptr;
  return ReadKey(target, &tree, &key);
}

uint32_t RegistryKey::Create() const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (target.virtualised) {
    uint32_t error;
    // An existing machine key counts as created, and nothing is written to the user hive.
    if (MachineKeyExists(target, &error)) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
  }
  const Components& where = target.virtualised ? target.virtualComponents : target.components;
  return ModifyHive(target.virtualised ? Hive::CurrentUser : hive_,
                    [&](HiveTree& tree, bool* changed) {
                      *changed = tree.Find(where) == nullptr;
                      if (*changed) tree.Create(where);
                      return ERROR_SUCCESS;
                    });
}

uint32_t RegistryKey::QueryValue(std::string_view name, RegistryValue* value) const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
  if (target.virtualised) {
    VirtualView view;
    if (uint32_t error = ReadView(target, &view); error != ERROR_SUCCESS) return error;
    // The user's copy is searched first, so a value set through the virtual store hides the
    // machine's value of that name.
    for (const HiveKey* key : {view.userKey, view.machineKey}) {
      if (const RegistryValue* found = key ? key->FindValue(name) : nullptr) {
        *value = *found;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
  HiveTree tree;
  HiveKey* key = nullptr;
  if (uint32_t error = ReadKey(target, &tree, &key); error != ERROR_SUCCESS) return error;
  const RegistryValue* found = key->FindValue(name);
  if (found == nullptr) return ERROR_FILE_NOT_FOUND;
  *value = *found;
  return ERROR_SUCCESS;
}

uint32_t RegistryKey::SetValue(std::string_view name, uint32_t type,
                               std::span<const uint8_t> data) const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
  bool machineKeyExists = false;
  if (target.virtualised) {
    uint32_t error;
    // The machine key is looked up before ModifyHive, outside the user hive's exclusive lock.
    machineKeyExists = MachineKeyExists(target, &error);
    if (error != ERROR_SUCCESS) return error;
  }
  const Components& where = target.virtualised ? target.virtualComponents : target.components;
  return ModifyHive(target.virtualised ? Hive::CurrentUser : hive_,
                    [&](HiveTree& tree, bool* changed) {
                      HiveKey* key = tree.Find(where);
                      // The first change to a machine key seen through the virtual store makes
                      // the key's copy there.
                      if (key == nullptr && machineKeyExists) key = tree.Create(where);
                      // Values are set only on a key that already exists in one of the two copies.
                      if (key == nullptr) return ERROR_FILE_NOT_FOUND;
                      key->SetValue(name, RegistryValue{type, {data.begin(), data.end()}});
                      *changed = true;
                      return ERROR_SUCCESS;
                    });
}

uint32_t RegistryKey::GetDword(std::string_view name, uint32_t* value) const {
  RegistryValue raw;
  if (uint32_t error = QueryValue(name, &raw); error != ERROR_SUCCESS) return error;
  // Four bytes, little-endian: 01 00 00 00 reads as 1.
  if (raw.type != REG_DWORD || raw.data.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  *value = uint32_t(raw.data[0]) | uint32_t(raw.data[1]) << 8 | uint32_t(raw.data[2]) << 16 |
           uint32_t(raw.data[3]) << 24;
  return ERROR_SUCCESS;
}

uint32_t RegistryKey::SetDword(std::string_view name, uint32_t value) const {
  // 0x12345678 is stored as 78 56 34 12.
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  return SetValue(name, REG_DWORD, bytes);
}

uint32_t RegistryKey::GetString(std::string_view name, std::string* text) const {
  RegistryValue raw;
  if (uint32_t error = QueryValue(name, &raw); error != ERROR_SUCCESS) return error;
  if (raw.type != REG_SZ && raw.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  size_t units = 0;
  // Counts UTF-16 units up to the first zero unit or the end of the data; an odd last byte is
  // ignored. Data 41 00 42 00 00 00 gives 2 units, "AB".
  while (units < raw.data.size() / 2 && (raw.data[2 * units] | raw.data[2 * units + 1]) != 0) {
    ++units;
  }
  registry_detail::Utf16LeToUtf8(raw.data.data(), units, text, true);
  return ERROR_SUCCESS;
}

uint32_t RegistryKey::SetString(std::string_view name, std::string_view text,
                                uint32_t type) const {
  std::vector<uint8_t> bytes;
  if (!registry_detail::Utf8ToUtf16Le(text, &bytes)) return ERROR_INVALID_PARAMETER;
  // A zero unit is stored after the text, so the value carries its own terminator.
  bytes.push_back(0);
  bytes.push_back(0);
  return SetValue(name, type, bytes);
}

uint32_t RegistryKey::DeleteValue(std::string_view name) const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
  bool machineHasIt = false;
  bool machineKeyExists = false;
  if (target.virtualised) {
    HiveTree machine;
    // Only the machine hive is read here, to find out whether the machine key exists and whether
    // it holds the value.
    if (uint32_t error = ReadHive(Hive::LocalMachine, &machine); error != ERROR_SUCCESS) {
      return error;
    }
    const HiveKey* key = machine.Find(target.components);
    machineKeyExists = key != nullptr;
    machineHasIt = key != nullptr && key->FindValue(name) != nullptr;
  }
  const Components& where = target.virtualised ? target.virtualComponents : target.components;
  const uint32_t result = ModifyHive(target.virtualised ? Hive::CurrentUser : hive_,
                                     [&](HiveTree& tree, bool* changed) {
                                       HiveKey* key = tree.Find(where);
                                       if (key == nullptr) return ERROR_FILE_NOT_FOUND;
                                       *changed = key->RemoveValue(name);
                                       return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                                     });
  if (!target.virtualised) return result;
  // The machine's own value stays visible through the virtual store and cannot be removed.
  if (machineHasIt) return ERROR_ACCESS_DENIED;
  if (result == ERROR_FILE_NOT_FOUND && machineKeyExists) return ERROR_FILE_NOT_FOUND;
  return result;
}

uint32_t RegistryKey::DeleteTree() const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  // A hive's own root is never deleted.
  if (target.components.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  bool machineKeyExists = false;
  if (target.virtualised) {
    uint32_t error;
    machineKeyExists = MachineKeyExists(target, &error);
    if (error != ERROR_SUCCESS) return error;
  }
  const Components& where = target.virtualised ? target.virtualComponents : target.components;
  const uint32_t result = ModifyHive(target.virtualised ? Hive::CurrentUser : hive_,
                                     [&](HiveTree& tree, bool* changed) {
                                       *changed = tree.Remove(where);
                                       return *changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
                                     });
  // The machine key stays visible, so ERROR_ACCESS_DENIED comes back even after the user's copy
  // was removed.
  if (machineKeyExists) return ERROR_ACCESS_DENIED;
  return result;
}

uint32_t RegistryKey::EnumSubkeys(std::vector<std::string>* names) const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  names->clear();
  if (target.virtualised) {
    VirtualView view;
    if (uint32_t error = ReadView(target, &view); error != ERROR_SUCCESS) return error;
    if (!view.userKey && !view.machineKey) return ERROR_FILE_NOT_FOUND;
    for (const HiveKey* key : {view.userKey, view.machineKey}) {
      if (key == nullptr) continue;
      for (const auto& child : key->subkeys) {
        // Names are deduplicated with NamesEqual, so the user copy's spelling wins, and the merged
        // list is then sorted with NameLess. A key that is not virtualised lists its subkeys in
        // stored order.
        const bool seen = std::any_of(names->begin(), names->end(), [&](const std::string& n) {
          return NamesEqual(n, child->name);
        });
        if (!seen) names->push_back(child->name);
      }
    }
    std::sort(names->begin(), names->end(),
              [](const std::string& a, const std::string& b) { return registry_detail::NameLess(a, b); });
    return ERROR_SUCCESS;
  }
  HiveTree tree;
  HiveKey* key = nullptr;
  if (uint32_t error = ReadKey(target, &tree, &key); error != ERROR_SUCCESS) return error;
  for (const auto& child : key->subkeys) names->push_back(child->name);
  return ERROR_SUCCESS;
}

uint32_t RegistryKey::EnumValues(std::vector<std::pair<std::string, RegistryValue>>* values) const {
  const Target target = Resolve(hive_, path_);
  if (target.error != ERROR_SUCCESS) return target.error;
  values->clear();
  if (target.virtualised) {
    VirtualView view;
    if (uint32_t error = ReadView(target, &view); error != ERROR_SUCCESS) return error;
    if (!view.userKey && !view.machineKey) return ERROR_FILE_NOT_FOUND;
    if (view.userKey) *values = view.userKey->values;
    if (view.machineKey) {
      for (const auto& entry : view.machineKey->values) {
        // The user's values come first, then the machine values the user copy does not hide; the
        // list is not sorted.
        if (!view.userKey || !view.userKey->FindValue(entry.first)) values->push_back(entry);
      }
    }
    return ERROR_SUCCESS;
  }
  HiveTree tree;
  HiveKey* key = nullptr;
  if (uint32_t error = ReadKey(target, &tree, &key); error != ERROR_SUCCESS) return error;
  *values = key->values;
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
