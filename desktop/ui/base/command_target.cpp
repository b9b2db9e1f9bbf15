/*
 * Looks up a target's command map and asks a chain of targets in order. CommandBinder connects
 * actions to that chain: a trigger calls route_ with the action's id. Update sets enabled and
 * checked from query_, and it runs at binding, before a watched menu shows, and every 250 ms on
 * the idle timer.
 */
#include "desktop/ui/base/command_target.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace quillet::ui {

bool CCmdTarget::OnCmdMsg(uint32_t id) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return false;
  it->second();
  return true;
}

bool CCmdTarget::OnUpdateCmdUI(CCmdUI& ui) {
  auto it = updates_.find(ui.id());
  if (it == updates_.end()) return false;
  it->second(ui);
  return true;
}

bool CCmdTarget::HasHandler(uint32_t id) const { return handlers_.count(id) != 0; }

void CCmdTarget::OnCommandRange(uint32_t first, uint32_t last, std::function<void(uint32_t)> handler) {
  for (uint32_t id = first; id <= last; ++id) {
    // Each id gets its own closure holding the id, so the shared handler learns which one fired;
    // OnCommandRange(21000, 21050, h) makes 51 entries.
    handlers_[id] = [handler, id] { handler(id); };
  }
}

void CCmdTarget::OnUpdateRange(uint32_t first, uint32_t last, UpdateRule rule) {
  for (uint32_t id = first; id <= last; ++id) updates_[id] = rule;
}

bool CommandChain::Execute(uint32_t id) const {
  for (CCmdTarget* target : targets_) {
    if (target != nullptr && target->OnCmdMsg(id)) return true;
  }
  return false;
}

CCmdUI CommandChain::Query(uint32_t id) const {
  CCmdUI ui(id);
  bool handled = false;
  for (CCmdTarget* target : targets_) {
    if (target == nullptr) continue;
    // The first target with an update rule decides and ends the search. A handler seen along the
    // way only keeps the default enabled state when no target has a rule.
    if (target->OnUpdateCmdUI(ui)) return ui;
    handled = handled || target->HasHandler(id);
  }
  if (!handled) ui.Enable(false);
  return ui;
}

CommandBinder::CommandBinder(Route route, StateQuery query, QObject* parent)
    : QObject(parent), route_(std::move(route)), query_(std::move(query)) {
  idle_ = new QTimer(this);
  idle_->setInterval(250);
  connect(idle_, &QTimer::timeout, this, &CommandBinder::UpdateAll);
  idle_->start();
}

void CommandBinder::Bind(QAction* action, uint32_t id) {
  action->setProperty("commandId", id);
  connect(action, &QAction::triggered, this, [this, id] { route_(id); });
  actions_.emplace_back(action);
  Update(action);
}

void CommandBinder::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* action : menu->actions()) {
      if (action->property("commandId").isValid()) Update(action);
    }
  });
}

void CommandBinder::UpdateAll() {
  // Actions deleted elsewhere leave null QPointers, which are dropped before updating.
  std::erase_if(actions_, [](const QPointer<QAction>& action) { return action.isNull(); });
  for (const QPointer<QAction>& action : actions_) Update(action);
}

uint32_t CommandBinder::CommandId(const QAction* action) {
  return action->property("commandId").toUInt();
}

void CommandBinder::Update(QAction* action) {
  CCmdUI ui = query_(CommandId(action));
  action->setEnabled(ui.enabled());
  // An action that was not checkable becomes checkable only when a rule checks it. Once checkable
  // it stays so, and it is unchecked when the rule no longer says checked.
  if (action->isCheckable() || ui.checked()) {
    action->setCheckable(true);
    action->setChecked(ui.checked());
  }
}

}  // namespace quillet::ui
