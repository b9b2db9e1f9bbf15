/*
 * Drives an X server for tests: XKeyboard opens its own Xlib connection, maps a function key
 * number to a keycode, and either fakes a press and release through XTest or grabs the key on the
 * root window.
 */
#include "tests/ui/keytrapper/x_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillet::test {

namespace {
Display* D(void* display) { return static_cast<Display*>(display); }
// The function keysyms follow one another, so n = 9 gives XK_F9.
KeyCode Code(void* display, int n) { return XKeysymToKeycode(D(display), XK_F1 + (n - 1)); }
}  // namespace

XKeyboard::XKeyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XKeyboard::~XKeyboard() {
  if (display_) XCloseDisplay(D(display_));
}

void XKeyboard::Press(int n) {
  XTestFakeKeyEvent(D(display_), Code(display_, n), True, CurrentTime);
  XTestFakeKeyEvent(D(display_), Code(display_, n), False, CurrentTime);
  XFlush(D(display_));
}

void XKeyboard::Hold(int n) {
  XGrabKey(D(display_), Code(display_, n), 0, DefaultRootWindow(D(display_)), False, GrabModeAsync, GrabModeAsync);
  // XSync waits until the server has the grab, so the key is held when Hold returns. Press only
  // flushes.
  XSync(D(display_), False);
}

}  // namespace quillet::test
