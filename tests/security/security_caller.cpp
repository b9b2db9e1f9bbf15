// Makes control calls as whoever runs it, for the tests that play a local user against the
// running system. Prints the driver's answer as "status 0x%08X" and exits 0 once the device
// answered, 1 otherwise.
//   security_caller unmount X | release X | reprobe X | idle SECONDS | createdb PASSWORD | verify PASSWORD
//   security_caller passwd MASTER NEW-PASSWORD IMAGE GUID
//   security_caller create X IMAGE MASTER
//   security_caller create-then-exec X IMAGE MASTER PROGRAM [ARG...]
// The last one connects and sends all of a create request but its last byte, then runs PROGRAM
// (a set-user-id program waiting for input) in the same process; a child it leaves behind sends
// the last byte once PROGRAM runs and prints the answer. Whoever asks for the caller's identity
// only when the request is complete, by its process id, finds PROGRAM's.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "desktop/driverctl/vault_ctl.h"
#include "platform/random.h"
#include "tests/driver/control_client.h"

namespace {

using namespace quillet;

// Offsets of the control inputs (as the desktop program lays them out).
constexpr size_t kCreatePath = 2, kCreateSize = 528, kCreateMethod = 536, kCreateKeyLength = 540,
                 kCreateMaster = 544, kCreateVault = 608, kCreateLength = 680;
constexpr size_t kRekeyMaster = 0, kRekeyNew = 64, kRekeyPath = 128, kRekeyVaultId = 652, kRekeyLength = 672;

void PutPassword(std::vector<uint8_t>& input, size_t at, const std::string& password) {
  std::memcpy(input.data() + at, password.c_str(), std::min<size_t>(password.size(), 63));
}

void PutPath(std::vector<uint8_t>& input, size_t at, const std::string& path) {
  const std::u16string wide = Utf8ToUtf16(path);
  for (size_t i = 0; i < wide.size(); ++i) StoreLe16(input.data() + at + 2 * i, wide[i]);
}

std::vector<uint8_t> CreateInput(char letter, const std::string& image, const std::string& master) {
  std::vector<MethodInfo> methods;
  VaultCtlGetMethods(&methods);
  std::vector<uint8_t> input(kCreateLength, 0);
  StoreLe16(input.data(), uint16_t(letter));
  PutPath(input, kCreatePath, image);
  StoreLe64(input.data() + kCreateSize, 16 << 20);
  StoreLe32(input.data() + kCreateMethod, 0);
  StoreLe32(input.data() + kCreateKeyLength, methods.empty() ? 32 : methods[0].DefaultKeyLength);
  PutPassword(input, kCreateMaster, master);
  PutPassword(input, kCreateVault, "vault password");
  return input;
}

std::vector<uint8_t> Frame(uint32_t code, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> request(12 + input.size());
  StoreLe32(request.data(), code);
  StoreLe32(request.data() + 4, uint32_t(input.size()));
  StoreLe32(request.data() + 8, 64);
  std::copy(input.begin(), input.end(), request.begin() + 12);
  return request;
}

int Report(uint32_t status) {
  std::printf("status 0x%08X\n", status);
  return status == 0xFFFFFFFF ? 1 : 0;
}

int CreateThenExec(char letter, const std::string& image, const std::string& master, char** program) {
  const std::vector<uint8_t> request = Frame(IOCTL_VAULT_CREATE, CreateInput(letter, image, master));
  platform::UnixSocket device;
  if (platform::UnixSocket::Connect(platform::MachinePath(kControlDevicePath), platform::SocketKind::Stream,
                                    &device) != 0 ||
      device.SendAll({request.data(), request.size() - 1}) != 0) {
    return Report(0xFFFFFFFF);
  }
  int input[2];
  if (::pipe(input) != 0) return 1;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(input[0]);
    // Long enough for the parent to be running the program by now.
    ::usleep(1500 * 1000);
    uint8_t answer[8];
    const uint32_t status = device.SendAll({&request.back(), 1}) == 0 && device.ReceiveAll(answer) == 0
                                ? LoadLe32(answer)
                                : 0xFFFFFFFF;
    const int code = Report(status);
    std::fflush(stdout);
    ::close(input[1]);  // the program's input ends: it gives up and exits
    ::_exit(code);
  }
  // The program waits on the pipe's read end, which the child holds open.
  ::close(input[1]);
  ::dup2(input[0], 0);
  ::execvp(program[0], program);
  std::perror("exec");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string verb = argv[1];
  const auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
  if (verb == "unmount") return Report(test::Unmount(arg(2)[0]));
  if (verb == "reprobe") return Report(test::CallControl(IOCTL_VAULT_REPROBE, test::LetterInput(2, arg(2)[0])));
  if (verb == "release") return Report(test::CallControl(IOCTL_VAULT_RELEASE_DRIVE, test::LetterInput(2, arg(2)[0])));
  if (verb == "idle") return Report(test::SetIdleTime(std::stoull(arg(2))));
  if (verb == "createdb" || verb == "verify") {
    std::vector<uint8_t> input(64, 0);
    PutPassword(input, 0, arg(2));
    return Report(test::CallControl(verb == "createdb" ? IOCTL_VAULT_CREATE_PASSWORD_DB
                                                       : IOCTL_VAULT_VERIFY_MASTER_PASSWORD,
                                    input));
  }
  if (verb == "passwd") {
    std::vector<uint8_t> input(kRekeyLength, 0);
    PutPassword(input, kRekeyMaster, arg(2));
    PutPassword(input, kRekeyNew, arg(3));
    PutPath(input, kRekeyPath, arg(4));
    const auto guid = platform::GuidFromString(arg(5));
    if (!guid) return 2;
    std::memcpy(input.data() + kRekeyVaultId, guid->bytes.data(), guid->bytes.size());
    return Report(test::CallControl(IOCTL_VAULT_CHANGE_VAULT_PASSWORD, input));
  }
  if (verb == "create") return Report(test::CallControl(IOCTL_VAULT_CREATE, CreateInput(arg(2)[0], arg(3), arg(4)), 16));
  if (verb == "create-then-exec" && argc > 5) return CreateThenExec(arg(2)[0], arg(3), arg(4), argv + 5);
  std::fprintf(stderr, "usage: see the head of security_caller.cpp\n");
  return 2;
}
