// The desktop program's GUI thread for the core's jobs: tasks are posted to the application's
// event loop, and the GUI thread is the application's thread.
#pragma once

#include "desktop/app/job.h"

namespace quillet::ui {

class QtGuiDispatcher final : public GuiDispatcher {
 public:
  void Post(std::function<void()> task) override;
  bool OnGuiThread() const override;
};

// The one dispatcher of the program.
GuiDispatcher& GuiThread();

}  // namespace quillet::ui
