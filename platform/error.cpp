/*
 * Translates errno values into Win32 error codes, and Win32 codes into the English texts the
 * system shows. Win32FromErrno maps each errno it knows to one code and anything else to
 * ERROR_GEN_FAILURE. For ENOENT it asks ParentExists whether the folder holding the path is there,
 * so a missing file and a missing folder get different codes. LastError reads errno at the moment
 * it is called, so callers take it before any other call can overwrite errno. Win32ErrorText gives
 * fixed texts for the listed codes and formats any other code in hex.
 */
#include "platform/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace quillet::platform {
namespace {

// The parent is everything before the last '/'. A name with no '/' counts as having a parent, the
// current folder. Example: "/a/b/c" checks "/a/b", which must exist and be a folder; a parent that
// exists but is a file gives false.
bool ParentExists(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return true;
  // For "/x" the slash is at 0, so the parent is kept as "/" rather than the empty string.
  const std::string parent(path.data(), slash == 0 ? 1 : slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t Win32FromErrno(int err, std::string_view path) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // Without a path, the file itself is taken as missing. Example: "/vault/x.img" gives 2 when
    // "/vault" is a folder and 3 when it is not.
    case ENOENT: return (path.empty() || ParentExists(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    // A component of the path that is not a folder reads as a missing path, not a missing file.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    // EWOULDBLOCK is what a non-blocking flock returns when another descriptor holds the lock, so
    // it reads as a sharing violation.
    case EBUSY: case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EFAULT: return ERROR_INVALID_ADDRESS;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_IO_DEVICE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    // Any errno not listed above becomes this one catch-all code, so distinct causes are no longer
    // told apart.
    default: return ERROR_GEN_FAILURE;
  }
}

// errno is read when this is called, so take it before a close or another call that may change
// errno.
uint32_t LastError(std::string_view path) { return Win32FromErrno(errno, path); }

// The ERROR_BAD_EXE_FORMAT text is returned with its "%1" placeholder as it stands; nothing fills
// it in.
std::string Win32ErrorText(uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_ADDRESS: return "Invalid access to memory location.";
    case ERROR_INVALID_DRIVE: return "The system cannot find the drive specified.";
    case ERROR_BAD_LENGTH: return "The program issued a command but the command length is incorrect.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION: return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_HANDLE_DISK_FULL: return "The disk is full.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_BAD_EXE_FORMAT: return "%1 is not a valid Win32 application.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_NO_DATA: return "The pipe is being closed.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_OPERATION_ABORTED:
      return "The I/O operation has been aborted because of either a thread exit or an application request.";
    // FormatMessage separates the two lines with CR LF; here, as on every Linux terminal, LF.
    case ERROR_UNRECOGNIZED_VOLUME:
      return "The volume does not contain a recognized file system.\n"
             "Please make sure that all required file system drivers are loaded and that the volume is not corrupted.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
    case ERROR_SERVICE_DISABLED: return "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: return "The service process could not connect to the service controller.";
    case ERROR_SERVICE_SPECIFIC_ERROR: return "The service has returned a service-specific error code.";
    case ERROR_PROCESS_ABORTED: return "The process terminated unexpectedly.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
    case ERROR_SERVICE_NEVER_STARTED: return "No attempts to start the service have been made since the last boot.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    case ERROR_CANCELLED: return "The operation was canceled by the user.";
    case ERROR_INTERNAL_ERROR: return "An internal error occurred.";
    case ERROR_NOTIFY_ENUM_DIR:
      return "A notify change request is being completed and the information is not being returned in the caller's buffer. The caller now needs to enumerate the files to find the changes.";
    case ERROR_NO_SYSTEM_RESOURCES: return "Insufficient system resources exist to complete the requested service.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    case ERROR_UNSUPPORTED_TYPE: return "Data of this type is not supported.";
    default: {
      char text[32];
      // Example: 1234 gives "Unknown error 0x000004D2". The longest result, 16 fixed characters
      // plus 8 hex digits, fits in 32 bytes with its terminator.
      std::snprintf(text, sizeof text, "Unknown error 0x%08X", code);
      return text;
    }
  }
}

}  // namespace quillet::platform
