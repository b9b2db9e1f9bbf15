/*
 * Holds an Xlib display connection and injects pointer motion and button presses through XTest.
 * Each call flushes at once, so the server has the event before the calling thread sleeps or moves
 * on.
 */
#include "tests/ui/browser/list_x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillet::test {
namespace {
Display* D(void* display) { return static_cast<Display*>(display); }
}  // namespace

XPointer::XPointer(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XPointer::~XPointer() {
  if (display_) XCloseDisplay(D(display_));
}

void XPointer::MoveTo(int x, int y) {
  XTestFakeMotionEvent(D(display_), -1, x, y, CurrentTime);
  XFlush(D(display_));
}

void XPointer::Button(int button, bool down) {
  XTestFakeButtonEvent(D(display_), unsigned(button), down ? True : False, CurrentTime);
  XFlush(D(display_));
}

}  // namespace quillet::test
