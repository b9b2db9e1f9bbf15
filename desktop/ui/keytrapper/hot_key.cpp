#include "desktop/ui/keytrapper/hot_key.h"

#include "desktop/ui/base/qt_dispatcher.h"
#include "platform/module.h"

namespace quillet::ui {

namespace {

using StartFunction = int (*)(const char*, void (*)(void*), void*);
using StopFunction = void (*)();

}  // namespace

// What the module's thread reaches: presses are handed to the GUI thread, where they run only
// while the HotKey that asked for them still exists.
struct HotKey::State {
  std::function<void()> onKey;
  std::weak_ptr<State> self;
};

HotKey::~HotKey() { Stop(); }

void HotKey::OnKey(void* context) {
  std::weak_ptr<State> state = static_cast<State*>(context)->self;
  GuiThread().Post([state] {
    if (auto alive = state.lock()) alive->onKey();
  });
}

bool HotKey::Start(const std::string& programFolder, const std::string& keyName, std::function<void()> onKey) {
  Stop();
  if (keyName.empty() || keyName == "None" || !onKey) return false;
  // The module stays loaded for the life of the process.
  platform::ModuleHandle module = platform::LoadModule(programFolder + "/" + kModuleName);
  auto start = reinterpret_cast<StartFunction>(platform::ModuleSymbol(module, "KeyTrapperStart"));
  auto stop = reinterpret_cast<StopFunction>(platform::ModuleSymbol(module, "KeyTrapperStop"));
  if (start == nullptr || stop == nullptr) return false;

  auto state = std::make_shared<State>();
  state->onKey = std::move(onKey);
  state->self = state;
  if (start(keyName.c_str(), &HotKey::OnKey, state.get()) != 0) return false;
  state_ = std::move(state);
  stop_ = stop;
  return true;
}

void HotKey::Stop() {
  if (stop_ != nullptr) stop_();
  stop_ = nullptr;
  state_.reset();
}

}  // namespace quillet::ui
