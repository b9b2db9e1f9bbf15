/*
 * Shows one labelled percentage on stderr. On a terminal it is a single line redrawn in place;
 * elsewhere a new line appears only when the value reaches the next tens step. The destructor ends
 * a drawn terminal line.
 */
#include "cli/progress.h"

#include <iostream>

#include "platform/terminal.h"

namespace quillet::cli {

ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)), terminal_(platform::StandardErrorIsTerminal()) {}

ProgressLine::~ProgressLine() {
  if (terminal_ && shown_ >= 0) std::cerr << "\n";
}

void ProgressLine::Show(unsigned percent) {
  if (percent > 100) percent = 100;
  const int step = terminal_ ? int(percent) : int(percent / 10 * 10);
  if (step == shown_) return;
  shown_ = step;
  if (terminal_) std::cerr << "\r" << what_ << " " << percent << "%" << std::flush;
  else std::cerr << what_ << " " << step << "%\n";
}

}  // namespace quillet::cli
