/*
 * Opens the disk or image read-only and hands the descriptor to a libblkid probe limited to
 * superblock type and label, then copies whatever it finds into `probe`, which is cleared first.
 */
#include "platform/block_probe.h"

#include <blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/error.h"

namespace quillet::platform {

uint32_t ProbeFileSystem(const std::string& path, FileSystemProbe* probe) {
  *probe = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError(path);
  blkid_probe pr = blkid_new_probe();
  if (pr == nullptr || blkid_probe_set_device(pr, fd, 0, 0) != 0) {
    if (pr) blkid_free_probe(pr);
    ::close(fd);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  // The safe probe gives nothing when two file systems claim the disk, rather than a guess.
  const int rc = blkid_do_safeprobe(pr);
  uint32_t error = ERROR_SUCCESS;
  if (rc == 0) {
    const char* value = nullptr;
    if (blkid_probe_lookup_value(pr, "TYPE", &value, nullptr) == 0 && value) probe->type = value;
    if (blkid_probe_lookup_value(pr, "LABEL", &value, nullptr) == 0 && value) probe->label = value;
  } else if (rc == -1) {
    error = ERROR_IO_DEVICE;
  }
  blkid_free_probe(pr);
  ::close(fd);
  return error;
}

}  // namespace quillet::platform
