/*
 * Formats a vault drive, and reads or sets its label, by working on the drive's disk rather than
 * on the mounted folder. Each entry point turns the drive root into a letter with LetterOf and
 * finds the disk with DiskOf. Formatting and relabelling ask the driver over its control socket to
 * release the drive, run an external tool on the disk, then ask it to reprobe whatever the
 * outcome. On a mounted ext4 drive, reading or setting the label first tries the kernel's label
 * ioctls and falls back to the disk.
 */
#include "platform/format_volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/block_probe.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/unix_socket.h"
#include "platform/volume.h"

namespace quillet::platform {
namespace {

enum class Kind { Ext4, Ntfs, Vfat, Unknown };

// Matching is exact and case-sensitive, so "fat32" or "Ext4" is Unknown; the system name "NTFS"
// and "ext4" both mean ext4.
Kind KindOf(const std::string& name) {
  if (name == kSystemFileSystem || name == kFileSystemExt4) return Kind::Ext4;
  if (name == kFileSystemNtfs) return Kind::Ntfs;
  if (name == kFileSystemVfat || name == "FAT" || name == "FAT32") return Kind::Vfat;
  return Kind::Unknown;
}

// Maps the type ProbeFileSystem reports; ext2 and ext3 also count as Ext4, so e2label and the
// 16-byte cut apply to them.
Kind KindOfProbe(const std::string& type) {
  if (type == "ext2" || type == "ext3" || type == "ext4") return Kind::Ext4;
  if (type == "ntfs") return Kind::Ntfs;
  if (type == "vfat") return Kind::Vfat;
  return Kind::Unknown;
}

// "drives/E", "/…/drives/E/", "E:\" or "E:" → 'E'; 0 for anything else.
char LetterOf(const std::string& root) {
  auto upper = [](char c) -> char {
    c = AsciiUpper(c);
    return c >= 'A' && c <= 'Z' ? c : 0;
  };
  // Windows form: exactly two characters ending in ':', or three with a trailing slash of either
  // kind; a non-letter first character yields 0.
  if ((root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/'))) &&
      root[1] == ':') {
    return upper(root[0]);
  }
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are dropped first, so "/m/drives/E/" splits into parent "/m/drives" and name
  // "E".
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  // Only one uppercase letter passes: for "e", upper gives 'E', which differs from 'e', so the
  // result is 0.
  if (name.size() != 1 || upper(name[0]) != name[0] || name[0] == 0) return 0;
  // The parent may be the relative "drives", the machine's drives folder, or any path ending in
  // "/drives".
  if (parent != "drives" && parent != MachinePath("drives") &&
      (parent.size() < 7 || parent.compare(parent.size() - 7, 7, "/drives") != 0)) {
    return 0;
  }
  return name[0];
}

std::string DiskOf(char letter) { return MachinePath(std::string("devices/Cofferix/Disk_") + letter); }
std::string DriveOf(char letter) { return DriveRoot(letter); }

// One private control call on the driver for the letter. Win32 error code.
uint32_t AskDriver(uint32_t code, char letter) {
  UnixSocket connection;
  if (const uint32_t error =
          UnixSocket::Connect(MachinePath(kControlDevicePath), SocketKind::Stream, &connection)) {
    return error;
  }
  // The request is 14 little-endian bytes: the control code, two 32-bit fields holding 2 and 0,
  // then the letter as 16 bits; only the first four of the answer's 8 bytes are read, as a status.
  uint8_t request[14];
  StoreLe32(request, code);
  StoreLe32(request + 4, 2);
  StoreLe32(request + 8, 0);
  StoreLe16(request + 12, uint16_t(letter));
  uint8_t answer[8];
  // A failed send or receive becomes ERROR_IO_DEVICE, not the socket's own code.
  if (connection.SendAll(request) != ERROR_SUCCESS || connection.ReceiveAll(answer) != ERROR_SUCCESS) {
    return ERROR_IO_DEVICE;
  }
  // Any status not listed here also becomes ERROR_IO_DEVICE.
  switch (LoadLe32(answer)) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_DRIVE;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    default: return ERROR_IO_DEVICE;
  }
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). Cutting "aé" (61
  // C3 A9) to 2 bytes: text[2] is A9, so end becomes 1; C3 stops the loop, and "a" remains.
  size_t end = bytes;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Byte limits per file system: ext4 16, FAT 11, anything else 128.
std::string LabelFor(Kind kind, const std::string& label) {
  switch (kind) {
    case Kind::Ext4: return CutUtf8(label, 16);
    case Kind::Vfat: return CutUtf8(label, 11);
    default: return CutUtf8(label, 128);
  }
}

uint32_t RunTool(const std::vector<std::string>& argv,
                 const std::function<void(std::string_view)>& onOutput = {}) {
  ProgramResult result;
  if (const uint32_t error = RunProgram(argv, &result, onOutput)) return error;
  // A tool that ran but exited nonzero becomes ERROR_GEN_FAILURE; a tool that could not be run
  // keeps RunProgram's error.
  return result.exitCode == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

// mke2fs reports "Allocating group tables: 3/8", "Writing inode tables: 3/8", then the journal
// and the superblocks; each of the four steps counts as a quarter.
class Mke2fsProgress {
 public:
  explicit Mke2fsProgress(std::function<void(double)> report) : report_(std::move(report)) {}
  void Feed(std::string_view chunk) {
    // Output arrives in arbitrary chunks, so it is appended and the whole kept text is searched
    // again on every chunk.
    text_.append(chunk);
    static constexpr const char* kSteps[] = {"Allocating group tables", "Writing inode tables",
                                             "Creating journal", "Writing superblocks"};
    for (int i = 0; i < 4; ++i) {
      // The furthest step name seen so far wins, and step_ never moves back.
      if (text_.rfind(kSteps[i]) != std::string::npos) step_ = std::max(step_, i);
    }
    double fraction = 0;
    // The last "a/b" the tool printed is how far the current step is.
    const size_t slash = text_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      size_t begin = slash;
      while (begin > 0 && std::isdigit(static_cast<unsigned char>(text_[begin - 1]))) --begin;
      size_t end = slash + 1;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
      if (begin < slash && end > slash + 1) {
        const double done = std::stod(text_.substr(begin, slash - begin));
        const double total = std::stod(text_.substr(slash + 1, end - slash - 1));
        if (total > 0) fraction = std::min(1.0, done / total);
      }
    }
    // Past 4096 bytes only the last 1024 are kept; steps already matched survive in step_.
    if (text_.size() > 4096) text_.erase(0, text_.size() - 1024);
    report_((step_ + fraction) / 4.0);
  }

 private:
  std::function<void(double)> report_;
  std::string text_;
  int step_ = 0;
};

// Writes zeros over the whole disk, reporting the share done.
uint32_t ZeroDisk(const std::string& disk, const std::function<bool(double)>& report) {
  File file;
  // The disk is opened for unbuffered writes, so the zeros come from an aligned buffer.
  if (const uint32_t error = file.Open(disk, Disposition::OpenExisting,
                                       OpenOptions{.write = true, .exclusive = false,
                                                   .unbuffered = true})) {
    return error;
  }
  uint64_t size = 0;
  if (const uint32_t error = file.Length(&size)) return error;
  constexpr size_t kChunk = 1 << 20;
  AlignedBuffer zeros(kChunk);
  if (zeros.empty()) return ERROR_NOT_ENOUGH_MEMORY;
  // One 1 MiB chunk at a time, with a shorter last chunk. Progress is reported after each chunk,
  // and a false answer stops with ERROR_CANCELLED, leaving the rest unwritten. A zero-length disk
  // writes and reports nothing.
  for (uint64_t done = 0; done < size;) {
    const size_t n = size_t(std::min<uint64_t>(kChunk, size - done));
    if (const uint32_t error = file.WriteAt(done, {zeros.data(), n})) return error;
    done += n;
    if (!report(double(done) / double(size))) return ERROR_CANCELLED;
  }
  return ERROR_SUCCESS;
}

uint32_t MakeFileSystem(Kind kind, const std::string& disk, const std::string& label,
                        const std::function<void(double)>& report) {
  struct stat st {};
  // The disk's owner and group go into root_owner, so the new ext4 root folder belongs to them.
  if (::stat(disk.c_str(), &st) != 0) return LastError(disk);
  const std::string fsLabel = LabelFor(kind, label);
  switch (kind) {
    case Kind::Ext4: {
      Mke2fsProgress progress(report);
      std::vector<std::string> argv = {
          "mkfs.ext4", "-F", "-m", "0",
          // Everything is written now, so no background initialisation keeps the disk busy
          // (and from ever counting as idle) after the first mount.
          "-E",
          "root_owner=" + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
              ",lazy_itable_init=0,lazy_journal_init=0,nodiscard"};
      // An empty label adds no -L option.
      if (!fsLabel.empty()) argv.insert(argv.end(), {"-L", fsLabel});
      argv.push_back(disk);
      // Only mke2fs output is parsed for progress. mkntfs and mkfs.vfat report nothing, so the bar
      // holds still until FormatVolume reports 100.
      return RunTool(argv, [&](std::string_view chunk) { progress.Feed(chunk); });
    }
    case Kind::Ntfs: {
      // Quick: a full format has already written the zeros mkntfs would write.
      std::vector<std::string> argv = {"mkntfs", "-F", "-Q"};
      if (!fsLabel.empty()) argv.insert(argv.end(), {"-L", fsLabel});
      argv.push_back(disk);
      return RunTool(argv);
    }
    case Kind::Vfat: {
      std::vector<std::string> argv = {"mkfs.vfat"};
      if (!fsLabel.empty()) argv.insert(argv.end(), {"-n", fsLabel});
      argv.push_back(disk);
      return RunTool(argv);
    }
    default:
      // Only reached for Unknown, which FormatVolume rejects before this point.
      return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace

uint32_t FormatVolume(const std::string& driveRoot, const std::string& fileSystem,
                      const std::string& label, bool quick, const FormatProgress& progress) {
  // The name, letter and disk are all checked before the driver is asked for anything.
  const Kind kind = KindOf(fileSystem);
  if (kind == Kind::Unknown) return ERROR_INVALID_PARAMETER;
  const char letter = LetterOf(driveRoot);
  if (letter == 0) return ERROR_INVALID_DRIVE;
  const std::string disk = DiskOf(letter);
  if (!FileExists(disk)) return ERROR_INVALID_DRIVE;

  uint32_t last = 0;
  bool cancelled = false;
  // Clamps to 100 and never lets the reported value fall. A lower percent is not passed on but
  // still answers whether the user cancelled. Once progress returns false, cancelled stays set and
  // every later call returns false.
  auto report = [&](uint32_t percent) {
    percent = std::min<uint32_t>(percent, 100);
    if (percent < last) return !cancelled;
    last = percent;
    if (progress && !progress(percent)) cancelled = true;
    return !cancelled;
  };
  if (!report(0)) return ERROR_CANCELLED;
  // The drive must be released before the disk is written. If the driver denies access while the
  // drive is still mounted, the result is ERROR_SHARING_VIOLATION.
  if (const uint32_t error = AskDriver(IOCTL_VAULT_RELEASE_DRIVE, letter)) {
    return error == ERROR_ACCESS_DENIED && IsMountPoint(DriveOf(letter)) ? ERROR_SHARING_VIOLATION
                                                                         : error;
  }

  // Writing zeros is most of a full format's time; the tool's own work is the rest.
  const double toolStart = quick ? 0.0 : 90.0;
  uint32_t error = ERROR_SUCCESS;
  if (!quick) {
    // In a full format, zeroing half the disk reports 45; the tool at share 0.5 then reports 90 +
    // 0.5 × 9 = 94.5, truncated to 94. A quick format maps the tool onto 0..99.
    error = ZeroDisk(disk, [&](double share) { return report(uint32_t(share * toolStart)); });
  }
  if (error == ERROR_SUCCESS) {
    error = MakeFileSystem(kind, disk, label, [&](double share) {
      // report's answer is dropped here, so a cancel during the tool does not stop the tool.
      report(uint32_t(toolStart + share * (99.0 - toolStart)));
    });
  }
  // Mount whatever the disk now holds, also after a failure, so the drive is never left down.
  const uint32_t mounted = AskDriver(IOCTL_VAULT_REPROBE, letter);
  // A reprobe failure is returned only when the format itself succeeded; otherwise the format's
  // error wins.
  if (error == ERROR_SUCCESS) error = mounted;
  // A new ext4 volume is its owner's alone, as the other file systems are mounted; the owner may
  // open it up later.
  if (error == ERROR_SUCCESS && kind == Kind::Ext4 && ::chmod(DriveOf(letter).c_str(), 0700) != 0) {
    error = LastError(DriveOf(letter));
  }
  // 100 is reported only on full success, after the remount and, for ext4, the chmod.
  if (error == ERROR_SUCCESS) report(100);
  return error;
}

uint32_t GetVolumeLabel(const std::string& driveRoot, std::string* label) {
  // Cleared first, so every error return leaves the label empty.
  label->clear();
  const char letter = LetterOf(driveRoot);
  if (letter == 0) return ERROR_INVALID_DRIVE;
  const std::string drive = DriveOf(letter);
  // A mounted ext4 answers from its own superblock, which may be newer than the disk's copy.
  if (IsMountPoint(drive)) {
    const int fd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the open or the ioctl fails, the label is read from the disk instead.
    if (fd >= 0) {
      char text[FSLABEL_MAX] = {};
      const int rc = ::ioctl(fd, FS_IOC_GETFSLABEL, text);
      ::close(fd);
      if (rc == 0) {
        *label = std::string(text, strnlen(text, sizeof text));
        return ERROR_SUCCESS;
      }
    }
  }
  const std::string disk = DiskOf(letter);
  if (!FileExists(disk)) return ERROR_INVALID_DRIVE;
  FileSystemProbe probe;
  if (const uint32_t error = ProbeFileSystem(disk, &probe)) return error;
  // An empty type means the probe recognised no file system on the disk.
  if (probe.type.empty()) return ERROR_UNRECOGNIZED_VOLUME;
  *label = probe.label;
  return ERROR_SUCCESS;
}

uint32_t SetVolumeLabel(const std::string& driveRoot, const std::string& label) {
  const char letter = LetterOf(driveRoot);
  if (letter == 0) return ERROR_INVALID_DRIVE;
  const std::string disk = DiskOf(letter);
  const std::string drive = DriveOf(letter);
  if (!FileExists(disk)) return ERROR_INVALID_DRIVE;
  FileSystemProbe probe;
  if (const uint32_t error = ProbeFileSystem(disk, &probe)) return error;
  const Kind kind = KindOfProbe(probe.type);
  // An unrecognised type stops here, before the drive is released.
  if (kind == Kind::Unknown) return ERROR_UNRECOGNIZED_VOLUME;
  const std::string fsLabel = LabelFor(kind, label);

  if (kind == Kind::Ext4 && IsMountPoint(drive)) {
    const int fd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      char text[FSLABEL_MAX] = {};
      // The buffer starts zeroed and fsLabel holds at most 16 bytes, so the copied label stays
      // terminated.
      std::memcpy(text, fsLabel.data(), fsLabel.size());
      const int rc = ::ioctl(fd, FS_IOC_SETFSLABEL, text);
      ::close(fd);
      if (rc == 0) return ERROR_SUCCESS;
    }
  }
  // Without the right to relabel in place, take the drive down, relabel the disk, remount.
  if (const uint32_t error = AskDriver(IOCTL_VAULT_RELEASE_DRIVE, letter)) {
    return error == ERROR_ACCESS_DENIED && IsMountPoint(drive) ? ERROR_SHARING_VIOLATION : error;
  }
  uint32_t error = ERROR_SUCCESS;
  switch (kind) {
    case Kind::Ext4: error = RunTool({"e2label", disk, fsLabel}); break;
    case Kind::Ntfs: error = RunTool({"ntfslabel", "--force", disk, fsLabel}); break;
    default:
      // An empty FAT label is cleared with fatlabel --reset rather than passed as an empty
      // argument.
      error = fsLabel.empty() ? RunTool({"fatlabel", "--reset", disk}) : RunTool({"fatlabel", disk, fsLabel});
      break;
  }
  const uint32_t mounted = AskDriver(IOCTL_VAULT_REPROBE, letter);
  // The reprobe runs even after a failed tool, and the tool's error takes precedence over the
  // reprobe's.
  return error != ERROR_SUCCESS ? error : mounted;
}

}  // namespace quillet::platform
