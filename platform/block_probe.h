// Recognising the file system on a disk (libblkid), as the system does before mounting it.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

struct FileSystemProbe {
  std::string type;   // "ext4", "ntfs", "vfat", ...; empty when none is recognised
  std::string label;  // the volume label, empty when it has none
};

// Reads the start of the disk or image at `path`. A disk with no (or no single) recognisable file
// system gives ERROR_SUCCESS with an empty type. Win32 error code.
uint32_t ProbeFileSystem(const std::string& path, FileSystemProbe* probe);

}  // namespace quillet::platform
