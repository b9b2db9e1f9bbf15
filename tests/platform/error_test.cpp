#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

TEST(Win32FromErrno, Table) {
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
  EXPECT_EQ(Win32FromErrno(ENOENT, dir / "absent.cfx"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32FromErrno(ENOENT, dir / "absent/absent.cfx"), ERROR_PATH_NOT_FOUND);
}

TEST(Win32ErrorText, KnownAndUnknown) {
  EXPECT_EQ(Win32ErrorText(2), "The system cannot find the file specified.");
  EXPECT_EQ(Win32ErrorText(0xDEAD), "Unknown error 0x0000DEAD");
}

}  // namespace
}  // namespace quillet::platform
