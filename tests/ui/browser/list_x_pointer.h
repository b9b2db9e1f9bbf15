// A client of an X server that moves the pointer and presses its buttons through XTest, as a
// user's hand would. Kept apart from the tests because Xlib's macros (None, Bool, Status) clash
// with Qt and GoogleTest.
#pragma once

#include <string>

namespace quillet::test {

class XPointer {
 public:
  explicit XPointer(const std::string& display);
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;
  bool ok() const { return display_ != nullptr; }
  // Screen coordinates.
  void MoveTo(int x, int y);
  void Button(int button, bool down);

 private:
  void* display_;
};

}  // namespace quillet::test
