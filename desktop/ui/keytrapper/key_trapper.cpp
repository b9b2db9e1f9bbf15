// KeyTrapper.so: the system-wide hot key on X11. The key is grabbed on the root window through a
// connection of the module's own, which a thread of its own listens to; a pipe wakes that thread
// to stop.
#include "desktop/ui/keytrapper/key_trapper.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The lock modifiers (Caps Lock, Num Lock) must not stop the key from working.
constexpr unsigned kModifierSets[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct Trap {
  Display* display = nullptr;
  Window root = 0;
  KeyCode key = 0;
  int wake[2] = {-1, -1};
  void (*onKey)(void*) = nullptr;
  void* context = nullptr;
  std::thread listener;
};

std::mutex g_lock;
Trap* g_trap = nullptr;
bool g_grabFailed = false;

int NoteGrabError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_grabFailed = true;
  return 0;
}

KeySym FunctionKey(const char* name) {
  if (name == nullptr || (name[0] != 'F' && name[0] != 'f')) return NoSymbol;
  const std::string digits(name + 1);
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return NoSymbol;
  const int n = std::atoi(digits.c_str());
  return n >= 1 && n <= 12 ? static_cast<KeySym>(XK_F1 + (n - 1)) : NoSymbol;
}

bool OnWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (wayland != nullptr && *wayland != '\0') || (session != nullptr && std::strcmp(session, "wayland") == 0);
}

void Listen(Trap* trap) {
  const int xfd = ConnectionNumber(trap->display);
  for (;;) {
    while (XPending(trap->display) > 0) {
      XEvent event;
      XNextEvent(trap->display, &event);
      if (event.type == KeyPress && event.xkey.keycode == trap->key) trap->onKey(trap->context);
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {trap->wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
  }
}

void Release(Trap* trap) {
  if (trap->display != nullptr) {
    for (unsigned modifiers : kModifierSets) XUngrabKey(trap->display, trap->key, modifiers, trap->root);
    XCloseDisplay(trap->display);
  }
  for (int fd : trap->wake) {
    if (fd >= 0) ::close(fd);
  }
  delete trap;
}

}  // namespace

int KeyTrapperStart(const char* keyName, void (*onKey)(void* context), void* context) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_trap != nullptr) return KEYTRAPPER_BUSY;
  const KeySym symbol = FunctionKey(keyName);
  if (symbol == NoSymbol || onKey == nullptr) return KEYTRAPPER_NO_KEY;
  // A Wayland desktop gives no program the keyboard of the others, not even through XWayland.
  const char* name = std::getenv("DISPLAY");
  if (OnWayland() || name == nullptr || *name == '\0') return KEYTRAPPER_NO_DISPLAY;

  auto* trap = new Trap;
  trap->onKey = onKey;
  trap->context = context;
  trap->display = XOpenDisplay(nullptr);
  if (trap->display == nullptr) {
    Release(trap);
    return KEYTRAPPER_NO_DISPLAY;
  }
  trap->root = DefaultRootWindow(trap->display);
  trap->key = XKeysymToKeycode(trap->display, symbol);
  if (trap->key == 0) {
    Release(trap);
    return KEYTRAPPER_NO_KEY;
  }
  // A key another client grabbed answers BadAccess, asynchronously: wait for it here.
  g_grabFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteGrabError);
  for (unsigned modifiers : kModifierSets) {
    XGrabKey(trap->display, trap->key, modifiers, trap->root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(trap->display, False);
  XSetErrorHandler(previous);
  if (g_grabFailed) {
    Release(trap);
    return KEYTRAPPER_KEY_TAKEN;
  }
  if (::pipe2(trap->wake, O_CLOEXEC) != 0) {
    Release(trap);
    return KEYTRAPPER_FAILED;
  }
  trap->listener = std::thread(Listen, trap);
  g_trap = trap;
  return KEYTRAPPER_GRABBED;
}

void KeyTrapperStop(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  Trap* trap = g_trap;
  if (trap == nullptr) return;
  g_trap = nullptr;
  const char stop = 1;
  while (::write(trap->wake[1], &stop, 1) < 0 && errno == EINTR) {
  }
  trap->listener.join();
  Release(trap);
}
