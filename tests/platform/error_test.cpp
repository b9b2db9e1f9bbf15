/*
 * Checks how errno values become the numeric codes the layer reports, and the texts for those
 * codes. Several errno values share one code. A missing entry is told apart by whether its parent
 * folder exists. A code with no known text gets a generated hex message.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

TEST(Win32FromErrno, Table) {
  // Some errno values collapse onto one code: EACCES, EPERM and EROFS all give 5; ENOSPC and
  // EDQUOT both give 112; 0 stays 0.
  const struct {
    int err;
    uint32_t code;
  } cases[] = {{0, 0},        {ENOTDIR, 3},      {EACCES, 5},  {EPERM, 5},     {EROFS, 5},
               {EBUSY, 32},   {ENOMEM, 8},       {EFAULT, 14}, {ENOSPC, 112},  {EDQUOT, 112},
               {EEXIST, 80},  {EINVAL, 87},      {ENAMETOOLONG, 206},          {EIO, 1117},
               {ENOTEMPTY, 145}, {ELOOP, 31}};
  for (const auto& c : cases) EXPECT_EQ(Win32FromErrno(c.err), c.code) << c.err;
}

TEST(Win32FromErrno, MissingFileOrMissingFolder) {
  test::TempDir dir;
  // ENOENT alone cannot tell a missing file from a missing folder. Given the path, an existing
  // parent yields ERROR_FILE_NOT_FOUND, and a missing "absent/" parent yields
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(Win32FromErrno(ENOENT, dir / "absent.cfx"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32FromErrno(ENOENT, dir / "absent/absent.cfx"), ERROR_PATH_NOT_FOUND);
}

TEST(Win32ErrorText, KnownAndUnknown) {
  EXPECT_EQ(Win32ErrorText(2), "The system cannot find the file specified.");
  // An unknown code becomes "Unknown error 0x" followed by eight upper-case hex digits,
  // zero-padded.
  EXPECT_EQ(Win32ErrorText(0xDEAD), "Unknown error 0x0000DEAD");
}

// The codes other parts of the layer report, by name and number, with the system's texts.
TEST(Win32ErrorText, LayerCodes) {
  const struct {
    uint32_t code;
    uint32_t number;
    const char* text;
  } cases[] = {
      {ERROR_INVALID_DRIVE, 15, "The system cannot find the drive specified."},
      {ERROR_NOT_SUPPORTED, 50, "The request is not supported."},
      {ERROR_BAD_EXE_FORMAT, 193, "%1 is not a valid Win32 application."},
      {ERROR_NO_DATA, 232, "The pipe is being closed."},
      {ERROR_OPERATION_ABORTED, 995,
       "The I/O operation has been aborted because of either a thread exit or an application request."},
      {ERROR_UNRECOGNIZED_VOLUME, 1005,
       "The volume does not contain a recognized file system.\nPlease make sure that all required file "
       "system drivers are loaded and that the volume is not corrupted."},
      {ERROR_BADDB, 1009, "The configuration registry database is corrupt."},
      {ERROR_INVALID_SERVICE_CONTROL, 1052, "The requested control is not valid for this service."},
      {ERROR_SERVICE_DOES_NOT_EXIST, 1060, "The specified service does not exist as an installed service."},
      {ERROR_SERVICE_NEVER_STARTED, 1077, "No attempts to start the service have been made since the last boot."},
      {ERROR_CANCELLED, 1223, "The operation was canceled by the user."},
      {ERROR_TIMEOUT, 1460, "This operation returned because the timeout period expired."},
      {ERROR_UNSUPPORTED_TYPE, 1630, "Data of this type is not supported."},
  };
  for (const auto& c : cases) {
    // Ties each named constant to its number, so a renumbered constant fails here and not only in
    // the text lookup.
    EXPECT_EQ(c.code, c.number);
    // The expected texts are compared verbatim: the "%1" placeholder and the embedded newline are
    // kept, and nothing is substituted.
    EXPECT_EQ(Win32ErrorText(c.code), c.text) << c.number;
  }
}

}  // namespace
}  // namespace quillet::platform
