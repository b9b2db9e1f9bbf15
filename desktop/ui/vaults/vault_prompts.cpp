/*
 * Routes the core's path questions from a vault window: the image location and image file go to
 * the vault dialogs' own choosers, everything else to the general QtUserPrompts in base_, all
 * parented to the same window. RunJobToEnd runs a job from a local event loop, so the caller gets
 * a synchronous result while the window keeps painting.
 */
#include "desktop/ui/vaults/vault_prompts.h"

#include <QEventLoop>
#include <QFileDialog>

#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/vaults/vault_dialogs.h"

namespace quillet::ui {

namespace {
constexpr uint32_t kSelectImageTitle = 266;
}

VaultPrompts::VaultPrompts(const UiEnvironment& env, QWidget* parent) : env_(env), parent_(parent), base_(env, parent) {}

void VaultPrompts::SetParent(QWidget* parent) {
  // Both must be re-parented together, otherwise boxes from base_ would still open over the old
  // window.
  parent_ = parent;
  base_.SetParent(parent);
}

std::optional<std::string> VaultPrompts::ChoosePath(PathDialog dialog, const std::string& initial) {
  switch (dialog) {
    case PathDialog::ImageLocation:
      return ChooseImageLocation(env_, parent_, initial);
    case PathDialog::ImageFile:
      return ChooseImageFile(env_, parent_, initial);
    case PathDialog::VaultFolder:
      break;
  }
  // VaultFolder, and any case not listed above, falls through to the general chooser.
  return base_.ChoosePath(dialog, initial);
}

std::optional<std::string> ChooseImageFile(const UiEnvironment& env, QWidget* parent, const std::string& initial) {
  const QString chosen = QFileDialog::getOpenFileName(parent, env.Text(kSelectImageTitle), ToQ(initial),
                                                      QStringLiteral("Vault images (*.cfx);;All files (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return FromQ(chosen);
}

bool RunJobToEnd(UserPrompts& prompts, ProgressSink& progress, JobWork work) {
  QEventLoop loop;
  bool ended = false;
  JobRunner runner(GuiThread(), prompts, progress);
  if (!runner.Start(std::move(work), [&] {
        ended = true;
        loop.quit();
      })) {
    return false;
  }
  // `done` is posted to this thread, so it cannot have run before the loop turns.
  if (!ended) loop.exec();
  return true;
}

}  // namespace quillet::ui
