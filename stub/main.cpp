// UnsealStub: the program at the start of every self-extracting package.
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "stub/unseal_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string name = quillet::platform::ExecutablePath();
  if (name.empty()) name = argc > 0 ? argv[0] : "package";
  return quillet::RunUnseal(args, "/proc/self/exe", name);
}
