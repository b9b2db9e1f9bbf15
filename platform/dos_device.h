// DOS device names ("E:") as the system defines and queries them. Each name is a symbolic link
// in `dosdevices/` under the machine root, named in lower case ("e:"), whose target text is the
// device path ("\Device\Cofferix\Disk_E"). Names are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

// The device path the name stands for; false when the name is not defined (or is no valid name:
// empty, or holding '/' or NUL).
bool QueryDosDevice(const std::string& name, std::string* target = nullptr);

// Defines the name, replacing a definition it may already have. 0 or a Win32 error code.
uint32_t DefineDosDevice(const std::string& name, const std::string& target);

// Removes the name's definition; ERROR_FILE_NOT_FOUND when it has none.
uint32_t RemoveDosDevice(const std::string& name);

std::string DosDevicesFolder();

}  // namespace quillet::platform
