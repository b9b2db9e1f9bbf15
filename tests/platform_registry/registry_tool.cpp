// registry_tool machine|user COMMAND ARGS...: one registry call, its result on stdout.
//   create PATH | open PATH | delete-tree PATH | subkeys PATH
//   set-sz PATH NAME TEXT | set-dword PATH NAME N | get PATH NAME | delete-value PATH NAME
//   fill PATH PREFIX COUNT   (sets PREFIX0..PREFIX<COUNT-1> to their index, one call each)
//   writable                 (whether this process may write the machine hive)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"

using namespace quillet::platform;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Hive hive = args[0] == "machine" ? Hive::LocalMachine : Hive::CurrentUser;
  const std::string& command = args[1];
  const auto arg = [&](size_t i) { return i + 2 < args.size() ? args[i + 2] : std::string(); };
  const RegistryKey key(hive, arg(0));
  uint32_t rc = 0;
  if (command == "writable") {
    std::printf("%d\n", MachineHiveWritable() ? 1 : 0);
    return 0;
  } else if (command == "create") {
    rc = key.Create();
  } else if (command == "open") {
    rc = key.Open();
  } else if (command == "delete-tree") {
    rc = key.DeleteTree();
  } else if (command == "delete-value") {
    rc = key.DeleteValue(arg(1));
  } else if (command == "set-sz") {
    rc = key.SetString(arg(1), arg(2));
  } else if (command == "set-dword") {
    rc = key.SetDword(arg(1), uint32_t(std::strtoul(arg(2).c_str(), nullptr, 10)));
  } else if (command == "get") {
    RegistryValue value;
    rc = key.QueryValue(arg(1), &value);
    std::string text;
    if (rc == 0 && value.type == REG_DWORD) {
      uint32_t n = 0;
      key.GetDword(arg(1), &n);
      text = std::to_string(n);
    } else if (rc == 0) {
      key.GetString(arg(1), &text);
    }
    std::printf("%u %s\n", rc, text.c_str());
    return 0;
  } else if (command == "subkeys") {
    std::vector<std::string> names;
    rc = key.EnumSubkeys(&names);
    std::printf("%u", rc);
    for (const auto& name : names) std::printf(" %s", name.c_str());
    std::printf("\n");
    return 0;
  } else if (command == "fill") {
    const unsigned long count = std::strtoul(arg(2).c_str(), nullptr, 10);
    for (unsigned long i = 0; i < count && rc == 0; ++i) {
      rc = key.SetDword(arg(1) + std::to_string(i), uint32_t(i));
    }
  } else {
    return 2;
  }
  std::printf("%u\n", rc);
  return 0;
}
