#include "driver/system_disks.h"

#include <algorithm>
#include <cstdio>

#include "driver/vault_disk.h"
#include "platform/block_probe.h"
#include "platform/child_process.h"
#include "platform/directory.h"
#include "platform/dos_device.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_mode.h"
#include "platform/loop_device.h"
#include "platform/mount.h"
#include "platform/paths.h"
#include "platform/volume.h"

namespace quillet {
namespace {

constexpr const char* kDisksFolder = "devices/Cofferix";
constexpr const char* kDrivesFolder = "drives";
constexpr const char* kDiskDevicePrefix = "\\Device\\Cofferix\\";

// Files on file systems without Unix owners belong to the vault's user alone.
std::string OwnerOptions(DiskOwner owner) {
  return "uid=" + std::to_string(owner.uid) + ",gid=" + std::to_string(owner.gid) + ",umask=077";
}

class SystemDisk : public AttachedDisk {
 public:
  SystemDisk(char16_t letter, DiskOwner owner, std::unique_ptr<platform::FuseDisk> fuse)
      : disk_(DiskPath(letter)), drive_(DrivePath(letter)), owner_(owner), fuse_(std::move(fuse)) {}
  ~SystemDisk() override { Remove(); }

  uint32_t MountDrive() override {
    if (const uint32_t error = UnmountDrive(false)) return error;
    platform::FileSystemProbe probe;
    if (const uint32_t error = platform::ProbeFileSystem(disk_, &probe)) return error;
    if (probe.type.empty()) return platform::ERROR_SUCCESS;
    if (const uint32_t error = platform::CreateDirectories(drive_)) return error;
    // The drive is its user's alone, also where the file system's own root would let others in.
    if (const uint32_t error = platform::SetFolderOwner(drive_, owner_.uid, owner_.gid, 0700)) return error;
    if (probe.type == "ext2" || probe.type == "ext3" || probe.type == "ext4") {
      return MountOnLoop(probe.type, "");
    }
    if (probe.type == "ntfs") {
      return RunMounter({"ntfs-3g", "-o", "nosuid,nodev," + OwnerOptions(owner_), disk_, drive_});
    }
    if (probe.type == "vfat") {
      if (platform::KernelHasFileSystem("vfat")) {
        return MountOnLoop("vfat", OwnerOptions(owner_) + ",shortname=mixed,utf8");
      }
      return RunMounter(
          {"fusefat", "-o", "rw+,allow_other,nosuid,nodev," + OwnerOptions(owner_), disk_, drive_});
    }
    // Anything else stays a raw disk, as Windows leaves a volume it cannot read.
    return platform::ERROR_SUCCESS;
  }

  void SyncDrive() override {
    if (platform::IsMountPoint(drive_)) platform::SyncFileSystem(drive_);
  }

  uint32_t UnmountDrive(bool force) override {
    const platform::UnmountMode mode =
        force ? platform::UnmountMode::Detach : platform::UnmountMode::Normal;
    // Mounts may be stacked on the drive; take them all off.
    for (int i = 0; i < 16 && platform::IsMountPoint(drive_); ++i) {
      if (const uint32_t error = platform::UnmountFileSystem(drive_, mode)) {
        if (error == platform::ERROR_INVALID_PARAMETER) break;  // went meanwhile
        return error;
      }
    }
    return platform::ERROR_SUCCESS;
  }

  void Remove() override {
    if (!fuse_) return;
    UnmountDrive(true);
    fuse_->Stop();
    fuse_.reset();
    platform::RemoveEmptyDirectory(drive_);
  }

 private:
  uint32_t MountOnLoop(const std::string& type, const std::string& options) {
    platform::LoopDevice loop;
    if (const uint32_t error = platform::LoopDevice::Attach(disk_, true, &loop)) return error;
    // The loop device's own limit (1280 KiB) is no multiple of the disk's largest transfer, and
    // every read-ahead would reach the service as a whole request and a small remainder.
    const platform::FuseDiskOptions& disk = fuse_->options();
    loop.LimitTransfer(std::min(disk.maxRead, disk.maxWrite));
    // Closing our handle afterwards leaves the loop device to the mount, which frees it when it
    // goes; if the mount fails, closing it frees the device at once.
    return platform::MountFileSystem(loop.path(), drive_, type, options);
  }

  uint32_t RunMounter(const std::vector<std::string>& argv) {
    platform::ProgramResult result;
    if (const uint32_t error = platform::RunProgram(argv, &result)) return error;
    if (result.exitCode != 0 || !platform::IsMountPoint(drive_)) {
      std::fprintf(stderr, "cxdiskd: %s failed (%d): %s", argv[0].c_str(), result.exitCode,
                   result.output.c_str());
      return platform::ERROR_GEN_FAILURE;
    }
    return platform::ERROR_SUCCESS;
  }

  const std::string disk_;
  const std::string drive_;
  const DiskOwner owner_;
  std::unique_ptr<platform::FuseDisk> fuse_;
};

// Detaches the mounts at or below the drive and the disk (drives first: their file systems sit
// on the disks), then the loop devices the disks back.
void DetachLeftovers(const std::string& drive, const std::string& disk) {
  for (const std::string& folder : {drive, disk}) {
    for (const platform::MountEntry& m : platform::MountsAtOrBelow(folder)) {
      platform::UnmountFileSystem(m.mountPoint, platform::UnmountMode::Detach);
    }
  }
  for (const std::string& device : platform::LoopDevicesBackedBelow(disk)) platform::DetachLoopDevice(device);
}

}  // namespace

std::string DiskPath(char16_t letter) {
  return platform::MachinePath(std::string(kDisksFolder) + "/Disk_" + char(letter));
}

std::string DrivePath(char16_t letter) {
  return platform::MachinePath(std::string(kDrivesFolder) + "/" + char(letter));
}

uint32_t SystemDisks::Attach(char16_t letter, const DiskShape& shape,
                             platform::DiskBackend* backend, std::unique_ptr<AttachedDisk>* out) {
  if (const uint32_t error = platform::CreateDirectories(platform::MachinePath(kDisksFolder))) {
    return error;
  }
  // Whatever a driver that died left at this letter goes before the letter is used again.
  CleanUpLetter(letter);
  platform::FuseDiskOptions options;
  options.path = DiskPath(letter);
  options.name = std::string("Cofferix-Disk_") + char(letter);
  options.size = shape.size;
  options.uid = shape.owner.uid;
  options.gid = shape.owner.gid;
  options.mode = 0600;
  // Reads larger than one relayed request are split by the kernel, into requests it runs at once.
  options.maxRead = shape.maxRead;
  options.maxWrite = shape.maxWrite;
  std::unique_ptr<platform::FuseDisk> fuse;
  if (const uint32_t error = platform::FuseDisk::Serve(options, backend, &fuse)) return error;
  *out = std::make_unique<SystemDisk>(letter, shape.owner, std::move(fuse));
  return platform::ERROR_SUCCESS;
}

void SystemDisks::CleanUpLetter(char16_t letter) {
  const std::string drive = DrivePath(letter);
  const std::string disk = DiskPath(letter);
  DetachLeftovers(drive, disk);
  platform::DeleteFile(disk);
  platform::RemoveEmptyDirectory(drive);
}

void SystemDisks::CleanUp() {
  const std::string drives = platform::MachinePath(kDrivesFolder);
  const std::string disks = platform::MachinePath(kDisksFolder);
  DetachLeftovers(drives, disks);
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(disks, &entries) == platform::ERROR_SUCCESS) {
    for (const auto& e : entries) {
      if (e.name.rfind("Disk_", 0) == 0) platform::DeleteFile(disks + "/" + e.name);
    }
  }
  if (platform::ListDirectory(drives, &entries) == platform::ERROR_SUCCESS) {
    for (const auto& e : entries) {
      if (e.name != "." && e.name != "..") platform::RemoveEmptyDirectory(drives + "/" + e.name);
    }
  }
  // The letters of vaults whose service died with them: no service is attached yet, so every
  // letter that names one of our disks is a leftover.
  if (platform::ListDirectory(platform::DosDevicesFolder(), &entries) == platform::ERROR_SUCCESS) {
    for (const auto& e : entries) {
      std::string target;
      if (e.name != "." && e.name != ".." && platform::QueryDosDevice(e.name, &target) &&
          target.rfind(kDiskDevicePrefix, 0) == 0) {
        platform::RemoveDosDevice(e.name);
      }
    }
  }
}

}  // namespace quillet
