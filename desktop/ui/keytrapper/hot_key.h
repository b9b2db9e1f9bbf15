// HotKey: the system-wide hot key of the HotKey setting, through the KeyTrapper module in the
// program folder. Anything missing (the module, its exports, an X display, the key) means no hot
// key, silently: the program runs without one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quillet::ui {

class HotKey {
 public:
  HotKey() = default;
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // Grabs `keyName` ("None", "F1" .. "F12"); `onKey` then runs on the GUI thread (GuiThread())
  // for each press. False when there is no hot key. A running key is released first.
  bool Start(const std::string& programFolder, const std::string& keyName, std::function<void()> onKey);
  void Stop();
  bool active() const { return state_ != nullptr; }

  static constexpr const char* kModuleName = "KeyTrapper.so";

 private:
  struct State;
  static void OnKey(void* context);

  std::shared_ptr<State> state_;
  void (*stop_)() = nullptr;
};

}  // namespace quillet::ui
