// Commands by number: menus, tool bar buttons and keys send a command id, and a chain of targets
// (frame -> panel -> file list -> vault tree -> frame -> application) offers it to each in turn.
// A target has command handlers (it acts) and update rules (it says whether the entry is enabled
// or checked). An id no target handles shows disabled; an id handled without an update rule shows
// enabled.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace quillet::ui {

// What the update rules decide for one command id.
class CCmdUI {
 public:
  explicit CCmdUI(uint32_t id) : id_(id) {}
  uint32_t id() const { return id_; }
  void Enable(bool on = true) { enabled_ = on; }
  void SetCheck(bool on = true) { checked_ = on; }
  bool enabled() const { return enabled_; }
  bool checked() const { return checked_; }

 private:
  uint32_t id_;
  bool enabled_ = true;
  bool checked_ = false;
};

class CCmdTarget {
 public:
  using Handler = std::function<void()>;
  using UpdateRule = std::function<void(CCmdUI&)>;

  virtual ~CCmdTarget() = default;

  // Offers the command: true when this target (or a target it passes commands to) acted.
  virtual bool OnCmdMsg(uint32_t id);
  // Runs this target's update rule for the id, if any: true when one ran.
  virtual bool OnUpdateCmdUI(CCmdUI& ui);
  // Whether this target (or one it passes commands to) has a handler for the id.
  virtual bool HasHandler(uint32_t id) const;

 protected:
  // The target's own command map.
  void OnCommand(uint32_t id, Handler handler) { handlers_[id] = std::move(handler); }
  void OnCommandRange(uint32_t first, uint32_t last, std::function<void(uint32_t)> handler);
  void OnUpdate(uint32_t id, UpdateRule rule) { updates_[id] = std::move(rule); }
  void OnUpdateRange(uint32_t first, uint32_t last, UpdateRule rule);

 private:
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, UpdateRule> updates_;
};

// A chain of targets, asked in order: the first that handles a command acts, and the first with an
// update rule for the id decides its state. A target that passes commands to several others (the
// main panel: file list, then vault tree) overrides OnCmdMsg and OnUpdateCmdUI to ask them all.
class CommandChain {
 public:
  explicit CommandChain(std::vector<CCmdTarget*> targets = {}) : targets_(std::move(targets)) {}
  void SetTargets(std::vector<CCmdTarget*> targets) { targets_ = std::move(targets); }

  // True when a target acted.
  bool Execute(uint32_t id) const;
  // The entry's state: the update rules' verdict; enabled when a handler exists without a rule;
  // disabled when no target handles the id.
  CCmdUI Query(uint32_t id) const;

 private:
  std::vector<CCmdTarget*> targets_;
};

// Binds actions (menu entries, tool bar buttons) to command ids: triggering an action executes its
// id through `route`; before a menu opens, and on a short idle timer for tool bars, each bound
// action takes the state `query` gives.
class CommandBinder : public QObject {
  Q_OBJECT
 public:
  using Route = std::function<bool(uint32_t)>;
  using StateQuery = std::function<CCmdUI(uint32_t)>;

  CommandBinder(Route route, StateQuery query, QObject* parent = nullptr);

  // The id is kept on the action as the property "commandId".
  void Bind(QAction* action, uint32_t id);
  // Updates the menu's bound actions each time it is about to show.
  void WatchMenu(QMenu* menu);
  // Updates every bound action now.
  void UpdateAll();
  static uint32_t CommandId(const QAction* action);

 private:
  void Update(QAction* action);

  Route route_;
  StateQuery query_;
  std::vector<QPointer<QAction>> actions_;
  QTimer* idle_ = nullptr;
};

}  // namespace quillet::ui
