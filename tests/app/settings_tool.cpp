// settings_tool COMMAND [VALUE]: one SettingsStore call, its result on stdout.
//   hotkey | set-hotkey TEXT | port | set-port N | read-all
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/app/settings_store.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  const std::string value = argc > 2 ? argv[2] : "";
  const quillet::SettingsStore settings;
  if (command == "hotkey") {
    std::printf("%s\n", settings.HotKey().c_str());
  } else if (command == "set-hotkey") {
    settings.SetHotKey(value);
  } else if (command == "port") {
    std::printf("%u\n", settings.SmtpPort());
  } else if (command == "set-port") {
    settings.SetSmtpPort(uint32_t(std::strtoul(value.c_str(), nullptr, 10)));
  } else if (command == "read-all") {
    settings.ReadAll();
  } else {
    return 2;
  }
  return 0;
}
