#define FUSE_USE_VERSION 314
#include "platform/fuse_disk.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace quillet::platform {

struct FuseDisk::Session {
  fuse_session* se = nullptr;
  DiskBackend* backend = nullptr;
  std::thread loop;
  bool mounted = false;
  bool createdFile = false;
  std::mutex mutex;
  std::condition_variable drained;
  size_t outstanding = 0;  // completions handed to the backend and not yet answered

  void Hand();
};

namespace {

int ErrnoFromWin32(uint32_t error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
  }
}

FuseDisk* DiskOf(fuse_req_t req) { return static_cast<FuseDisk*>(fuse_req_userdata(req)); }

struct stat DiskAttributes(const FuseDiskOptions& o) {
  struct stat st {};
  st.st_ino = FUSE_ROOT_ID;
  st.st_mode = S_IFREG | (o.mode & 07777);
  st.st_nlink = 1;
  st.st_uid = o.uid;
  st.st_gid = o.gid;
  st.st_size = off_t(o.size);
  st.st_blksize = 4096;
  st.st_blocks = blkcnt_t((o.size + 511) / 512);
  return st;
}

// The size never changes, so the kernel may keep the attributes for as long as it likes.
constexpr double kAttributeTimeout = 86400.0;

void OnInit(void* userdata, fuse_conn_info* conn) {
  const auto* disk = static_cast<FuseDisk*>(userdata);
  if (conn->max_write > disk->options().maxWrite) conn->max_write = unsigned(disk->options().maxWrite);
  conn->max_read = unsigned(disk->options().maxRead);
  // Many transfers in flight keep the backend busy; the loop device submits them asynchronously.
  conn->max_background = 64;
  conn->congestion_threshold = 48;
  if (conn->capable & FUSE_CAP_ASYNC_DIO) conn->want |= FUSE_CAP_ASYNC_DIO;
  conn->want &= ~unsigned(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

void OnGetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (ino != FUSE_ROOT_ID) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = DiskAttributes(DiskOf(req)->options());
  fuse_reply_attr(req, &st, kAttributeTimeout);
}

void OnSetAttr(fuse_req_t req, fuse_ino_t, struct stat*, int toSet, fuse_file_info*) {
  // A disk keeps its owner and rights; a size change is ignored as a block device ignores it, so
  // tools that truncate their output file (dd) still write in place.
  if (toSet & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
    fuse_reply_err(req, EPERM);
    return;
  }
  const struct stat st = DiskAttributes(DiskOf(req)->options());
  fuse_reply_attr(req, &st, kAttributeTimeout);
}

void OnOpen(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  // Every transfer goes to the backend: the vault's data must never sit in a cache of ours.
  fi->direct_io = 1;
  fi->keep_cache = 0;
  fuse_reply_open(req, fi);
}

void OnRead(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info*) {
  FuseDisk* disk = DiskOf(req);
  const uint64_t total = disk->options().size;
  if (off < 0 || uint64_t(off) >= total || size == 0) {
    fuse_reply_buf(req, nullptr, 0);
    return;
  }
  if (uint64_t(off) + size > total) size = size_t(total - uint64_t(off));
  disk->session()->Hand();
  disk->session()->backend->ReadDisk(uint64_t(off), size, DiskCompletion(disk, req));
}

void OnWrite(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
             fuse_file_info*) {
  FuseDisk* disk = DiskOf(req);
  const uint64_t total = disk->options().size;
  if (off < 0 || uint64_t(off) >= total) {
    fuse_reply_err(req, size == 0 ? 0 : ENOSPC);
    return;
  }
  if (uint64_t(off) + size > total) size = size_t(total - uint64_t(off));
  disk->session()->Hand();
  disk->session()->backend->WriteDisk(
      uint64_t(off), {reinterpret_cast<const uint8_t*>(buf), size}, DiskCompletion(disk, req));
}

void OnFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

// Writes are answered only once the backend has them, so there is nothing left to push.
void OnFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(req, 0); }

void OnRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

const fuse_lowlevel_ops kOperations = [] {
  fuse_lowlevel_ops ops{};
  ops.init = OnInit;
  ops.getattr = OnGetAttr;
  ops.setattr = OnSetAttr;
  ops.open = OnOpen;
  ops.read = OnRead;
  ops.write = OnWrite;
  ops.flush = OnFlush;
  ops.fsync = OnFsync;
  ops.release = OnRelease;
  return ops;
}();

bool SomethingMountedOn(const std::string& path) {
  struct stat self {}, parent {};
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (::stat(path.c_str(), &self) != 0 || ::stat(folder.empty() ? "/" : folder.c_str(), &parent) != 0)
    return false;
  return self.st_dev != parent.st_dev;
}

}  // namespace

void FuseDisk::Session::Hand() {
  std::lock_guard lock(mutex);
  ++outstanding;
}

DiskCompletion::~DiskCompletion() {
  if (request_) Fail(ERROR_IO_DEVICE);
}

DiskCompletion::DiskCompletion(DiskCompletion&& other) noexcept
    : disk_(std::exchange(other.disk_, nullptr)), request_(std::exchange(other.request_, nullptr)) {}

DiskCompletion& DiskCompletion::operator=(DiskCompletion&& other) noexcept {
  if (this != &other) {
    if (request_) Fail(ERROR_IO_DEVICE);
    disk_ = std::exchange(other.disk_, nullptr);
    request_ = std::exchange(other.request_, nullptr);
  }
  return *this;
}

void DiskCompletion::Read(std::span<const uint8_t> data) {
  if (!request_) return;
  fuse_reply_buf(static_cast<fuse_req_t>(request_), reinterpret_cast<const char*>(data.data()),
                 data.size());
  Finish();
}

void DiskCompletion::Written(size_t bytes) {
  if (!request_) return;
  fuse_reply_write(static_cast<fuse_req_t>(request_), bytes);
  Finish();
}

void DiskCompletion::Fail(uint32_t win32Error) {
  if (!request_) return;
  fuse_reply_err(static_cast<fuse_req_t>(request_), ErrnoFromWin32(win32Error));
  Finish();
}

void DiskCompletion::Finish() {
  request_ = nullptr;
  FuseDisk::Session* s = std::exchange(disk_, nullptr)->session();
  std::lock_guard lock(s->mutex);
  if (--s->outstanding == 0) s->drained.notify_all();
}

FuseDisk::FuseDisk(const FuseDiskOptions& options, DiskBackend* backend)
    : session_(std::make_unique<Session>()), options_(options) {
  session_->backend = backend;
}

FuseDisk::~FuseDisk() { Stop(); }

uint32_t FuseDisk::Serve(const FuseDiskOptions& options, DiskBackend* backend,
                         std::unique_ptr<FuseDisk>* out) {
  std::unique_ptr<FuseDisk> disk(new FuseDisk(options, backend));
  Session& s = *disk->session_;

  struct stat st {};
  if (::stat(options.path.c_str(), &st) != 0) {
    const int fd = ::open(options.path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return LastError(options.path);
    ::close(fd);
    s.createdFile = true;
  } else if (!S_ISREG(st.st_mode)) {
    return ERROR_ALREADY_EXISTS;
  }

  const std::string mountOptions =
      "-oallow_other,default_permissions,fsname=" + (options.name.empty() ? "disk" : options.name) +
      ",subtype=cxdisk,max_read=" + std::to_string(options.maxRead);
  std::vector<std::string> argStrings = {"cxdisk", mountOptions};
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
  s.se = fuse_session_new(&args, &kOperations, sizeof kOperations, disk.get());
  fuse_opt_free_args(&args);
  if (s.se == nullptr) return ERROR_GEN_FAILURE;
  if (fuse_session_mount(s.se, options.path.c_str()) != 0) {
    return SomethingMountedOn(options.path) ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
  }
  s.mounted = true;

  s.loop = std::thread([disk = disk.get()] {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, disk->options().maxThreads);
    // Keep every serving thread: starting and ending threads as the load swings costs more than
    // the transfers they serve.
    fuse_loop_cfg_set_idle_threads(config, disk->options().maxThreads);
    fuse_session_loop_mt(disk->session_->se, config);
    fuse_loop_cfg_destroy(config);
  });
  *out = std::move(disk);
  return ERROR_SUCCESS;
}

void FuseDisk::Stop() {
  Session& s = *session_;
  if (s.se == nullptr) return;
  fuse_session_exit(s.se);
  if (s.mounted) {
    // The loop device lets go of the disk a moment after the file system above it is unmounted;
    // give it that moment, then cut the connection so no one can keep the disk alive.
    bool gone = false;
    for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
      if (::umount2(options_.path.c_str(), UMOUNT_NOFOLLOW) == 0 || errno == EINVAL) gone = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone && ::umount2(options_.path.c_str(), MNT_FORCE | UMOUNT_NOFOLLOW) != 0) {
      ::umount2(options_.path.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    }
    s.mounted = false;
  }
  if (s.loop.joinable()) s.loop.join();
  {
    std::unique_lock lock(s.mutex);
    s.drained.wait(lock, [&] { return s.outstanding == 0; });
  }
  // The connection is gone by now, so this only lets go of the session's device and its record of
  // the mount point.
  fuse_session_unmount(s.se);
  fuse_session_destroy(s.se);
  s.se = nullptr;
  if (s.createdFile) ::unlink(options_.path.c_str());
}

}  // namespace quillet::platform
