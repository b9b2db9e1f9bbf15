// Makes one control call as whoever runs it, for tests that act as another user:
//   driver_control_call mount|release|reprobe LETTER
// Exit code 0 on success, 5 when access was denied, 1 otherwise.
#include <cstdio>
#include <cstring>

#include "tests/driver/control_client.h"

int main(int argc, char** argv) {
  using namespace quillet;
  if (argc != 3 || std::strlen(argv[2]) != 1) {
    std::fprintf(stderr, "usage: driver_control_call mount|release|reprobe LETTER\n");
    return 2;
  }
  const char letter = argv[2][0];
  uint32_t status;
  if (std::strcmp(argv[1], "mount") == 0) status = test::Mount(letter);
  else if (std::strcmp(argv[1], "release") == 0)
    status = test::CallControl(IOCTL_VAULT_RELEASE_DRIVE, test::LetterInput(2, letter));
  else status = test::CallControl(IOCTL_VAULT_REPROBE, test::LetterInput(2, letter));
  if (status == 0) return 0;
  std::fprintf(stderr, "status 0x%08X\n", status);
  return status == 0xC0000022 ? 5 : 1;
}
