/*
 * Checks the mapping in both directions between drive-letter paths and folders below
 * MachineRoot()/drives. NativeDrivePath accepts either separator and either letter case, and it
 * drops a trailing separator. DriveRootPath turns such a folder back into the "Q:\" form. Both
 * refuse ".", "..", empty components, a bad drive letter and any path outside the drive folders.
 */
#include "platform/drive_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

struct Case {
  const char* input;
  const char* expected;  // null: refused; else relative to the machine root for native paths
};

TEST(DrivePaths, DrivePathToNative) {
  test::MachineRootScope root;
  const Case cases[] = {
      {"Q:\\", "drives/Q"},
      {"Q:", "drives/Q"},
      {"q:\\", "drives/Q"},
      {"Q:\\folder", "drives/Q/folder"},
      {"q:\\Folder\\file.txt", "drives/Q/Folder/file.txt"},
      {"Q:\\folder\\", "drives/Q/folder"},
      {"Q:/folder/sub", "drives/Q/folder/sub"},
      {"Q:\\a b\\c.d e", "drives/Q/a b/c.d e"},
      {"Q:\\..", nullptr},
      {"Q:\\a\\..\\..\\etc", nullptr},
      {"Q:\\a\\.\\b", nullptr},
      {"Q:\\a/../b", nullptr},
      {"Q:\\a\\\\b", nullptr},
      {"Q:\\a\\\\", nullptr},
      {"Q:folder", nullptr},
      {"QQ:\\", nullptr},
      {"1:\\", nullptr},
      {":\\", nullptr},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> native = NativeDrivePath(c.input);
    if (c.expected == nullptr) {
      // The message is built only when the check fails, and that is exactly when native holds a
      // value that can be printed.
      EXPECT_FALSE(native) << c.input << " gave " << *native;
    } else {
      EXPECT_EQ(native.value_or("(refused)"), MachineRoot() + "/" + c.expected) << c.input;
    }
  }
  // The length of 7 keeps the bytes after the NUL in the string, and the embedded NUL makes the
  // path refused.
  EXPECT_FALSE(NativeDrivePath(std::string("Q:\\a\0b", 7)));
}

TEST(DrivePaths, NativeToDrivePath) {
  test::MachineRootScope root;
  const std::string r = MachineRoot() + "/";
  const Case cases[] = {
      {"drives/Q", "Q:\\"},
      {"drives/Q/", "Q:\\"},
      {"drives/q/folder", "Q:\\folder"},
      {"drives/Q/folder/file.txt", "Q:\\folder\\file.txt"},
      {"drives/Q/folder/", "Q:\\folder"},
      {"drives/Q/../../etc", nullptr},
      {"drives/Q/a/./b", nullptr},
      {"drives/Q/a//b", nullptr},
      {"drives/Q/back\\slash", nullptr},
      {"drives/QX/a", nullptr},
      {"drives/1/a", nullptr},
      {"drives/", nullptr},
      {"drives", nullptr},
      {"devices/Cofferix/Disk_Q", nullptr},
  };
  for (const Case& c : cases) {
    // Each input is first made absolute under the machine root, so only the part after "drives/"
    // differs from case to case.
    const std::optional<std::string> drive = DriveRootPath(r + c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(drive) << c.input << " gave " << *drive;
    } else {
      EXPECT_EQ(drive.value_or("(refused)"), c.expected) << c.input;
    }
  }
  EXPECT_FALSE(DriveRootPath("/etc/passwd"));
  EXPECT_FALSE(DriveRootPath("drives/Q/a"));  // relative: not below the machine root
}

TEST(DrivePaths, RoundTripAndDriveRoots) {
  test::MachineRootScope root;
  // Only the canonical forms are round-tripped: an upper-case letter, backslashes, and no trailing
  // separator except on the root. These are the forms DriveRootPath produced above, for example
  // "drives/q/folder" giving "Q:\folder".
  for (const char* path : {"Q:\\", "A:\\x", "Z:\\x\\y z\\w.txt"}) {
    const auto native = NativeDrivePath(path);
    ASSERT_TRUE(native) << path;
    EXPECT_EQ(DriveRootPath(*native).value_or(""), path);
  }
  // Only the exact "Q:\" form counts as a root. "Q:" maps to the same folder in NativeDrivePath
  // but is rejected here, and so is the forward-slash form.
  EXPECT_TRUE(IsDriveRootPath("Q:\\"));
  EXPECT_FALSE(IsDriveRootPath("Q:"));
  EXPECT_FALSE(IsDriveRootPath("Q:\\a"));
  EXPECT_FALSE(IsDriveRootPath("Q:/"));
}

}  // namespace
}  // namespace quillet::platform
