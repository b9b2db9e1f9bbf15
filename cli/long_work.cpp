// The commands' long work: formatting a new vault and re-enciphering one under a new password.
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/command.h"
#include "cli/progress.h"
#include "common/driver_protocol.h"
#include "desktop/driverctl/vault_ctl.h"
#include "platform/format_volume.h"
#include "platform/process.h"
#include "platform/window_message.h"

namespace quillet::cli {

int FormatNewVault(char16_t letter, const std::string& fileSystem, bool quick) {
  ProgressLine progress(std::string("Formatting drive ") + char(letter) + " (" + fileSystem + ")");
  const std::string root = std::string(1, char(letter)) + ":";
  // The callback always returns true and only forwards each percentage to the progress line.
  const uint32_t error = platform::FormatVolume(root, fileSystem, "Quillet", quick, [&](uint32_t percent) {
    progress.Show(percent);
    return true;
  });
  // Any nonzero error goes through Fail, so it prints the error's text and exits with 1.
  if (error != 0) return Fail(error);
  // Shows 100 at the end, since the last callback may have reported less.
  progress.Show(100);
  return 0;
}

int ChangeVaultPasswordWithProgress(const std::u16string& master, const std::u16string& fresh,
                                    const std::u16string& imagePath, const std::u16string& vaultId) {
  // A window handle of this process: its id in the high 22 bits, a counter in the low 10.
  const uint32_t window = (uint32_t(platform::CurrentProcessId()) << 10) | 1;
  platform::WindowMessageEndpoint endpoint;
  // If the endpoint fails to open, the driver call is given window 0, and the loop below only
  // sleeps until the worker is done.
  const bool listening = endpoint.Open(window) == 0;

  // Atomic because the worker sets it while the main thread polls it. result is plain because it
  // is read only after join.
  std::atomic<bool> done = false;
  uint32_t result = 0;
  std::thread worker([&] {
    result = VaultCtlChangeVaultPassword(master, fresh, imagePath, vaultId, listening ? window : 0);
    done = true;
  });
  {
    // Scoped so the progress line is closed before the outcome is printed.
    ProgressLine progress("Re-enciphering");
    while (!done) {
      platform::WindowMessage message;
      // Receive waits up to 200 ms, so done is rechecked at least that often, and messages other
      // than rekey progress are dropped.
      if (listening && endpoint.Receive(&message, 200)) {
        if (message.message == WM_VAULT_REKEY_PROGRESS) progress.Show(message.wParam);
      } else if (!listening) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
  // Joins before reading result, which the worker wrote.
  worker.join();
  if (result != 0) return Fail(result);
  std::cerr << "Vault password changed.\n";
  return 0;
}

}  // namespace quillet::cli
