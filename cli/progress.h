// Progress of long work on stderr: a rewritten line on a terminal, a line per 10% otherwise.
#pragma once

#include <string>

namespace quillet::cli {

class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
  ~ProgressLine();
  void Show(unsigned percent);

 private:
  std::string what_;
  int shown_ = -1;
  bool terminal_;
};

}  // namespace quillet::cli
