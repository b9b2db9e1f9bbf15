// A client of an X server that presses function keys through XTest and may hold one itself. Kept
// apart from the test because Xlib's macros (None, Bool, Status) clash with Qt and GoogleTest.
#pragma once

#include <string>

namespace quillet::test {

class XKeyboard {
 public:
  explicit XKeyboard(const std::string& display);
  ~XKeyboard();
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;
  bool ok() const { return display_ != nullptr; }
  // Presses and releases function key F`n`.
  void Press(int n);
  // Grabs F`n` on the root window, as another program would.
  void Hold(int n);

 private:
  void* display_;
};

}  // namespace quillet::test
