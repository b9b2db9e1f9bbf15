// The new-vault wizard: four pages (introduction; drive letter and image file; the vault's own
// password; size, cipher method and key length), Next/Finish, Previous and Cancel. The checks and
// the creation are the core's (desktop/vaults/new_vault_wizard.h); Finish runs its CreateVaultJob
// on a worker while the wizard hides and the progress window shows the format, and the wizard
// closes with Accepted once the vault is created (and formatted, or left to the user's own format
// dialog).
//
// Run it with RunNewVaultWizard or open(): exec() would end its loop when the wizard hides.
#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/vaults/vault_prompts.h"
#include "desktop/vaults/new_vault_wizard.h"

class QPushButton;
class QStackedWidget;

namespace quillet::ui {

class CFormatProgressDialog;
class CNewVaultOverview;
class CNewVaultStep1;
class CNewVaultStep2;
class CNewVaultStep3;

class CNewVaultDialog : public CLanguageDialog, private ProgressSink {
  Q_OBJECT
 public:
  static constexpr uint32_t kNext = 1117;
  static constexpr uint32_t kPrevious = 1118;
  static constexpr uint32_t kCancel = 1119;
  static constexpr uint32_t kNextText = 2130;
  static constexpr uint32_t kFinishText = 2131;
  static constexpr uint32_t kPreviousText = 2132;

  // `context`'s backend and login state must outlive the wizard; its questions are answered by
  // the wizard's own boxes. The catalogue snapshot, the free letters and the proposed image path
  // are taken now; the service's methods are fetched on a worker.
  CNewVaultDialog(const UiEnvironment& env, const CoreContext& context, QWidget* parent = nullptr);
  ~CNewVaultDialog() override;

  int Page() const { return wizard_->page(); }
  // Next (Finish on the last page): the core's step. Creating means the vault is being made.
  NewVaultWizard::Step OnNext();
  void OnPrevious();
  // The Cancel button: asks (2133) and closes with Rejected on Yes. False when it stays open.
  bool OnCancel();
  // Escape and the close box: ask (2134) and close with Rejected on Yes.
  void reject() override;
  void OnBrowse();

  bool MethodsLoaded() const;
  // True from Finish until the vault is made (or refused).
  bool Creating() const { return runner_.Running(); }
  bool Created() const { return wizard_->created(); }
  // The progress window while the vault is made; null otherwise.
  CFormatProgressDialog* ProgressWindow() const { return progressWindow_.get(); }

  CNewVaultStep1* step1() const { return step1_; }
  CNewVaultStep2* step2() const { return step2_; }
  CNewVaultStep3* step3() const { return step3_; }

 private:
  void Report(const JobProgress& progress) override;
  NewVaultFields Fields() const;
  void ShowPage();
  void FocusRefusedField();
  void StartCreate();
  void VaultMade();

  VaultPrompts prompts_;
  CoreContext context_;
  SettingsStore settings_;
  std::unique_ptr<NewVaultWizard> wizard_;
  QStackedWidget* pages_;
  CNewVaultOverview* overview_;
  CNewVaultStep1* step1_;
  CNewVaultStep2* step2_;
  CNewVaultStep3* step3_;
  QPushButton* next_;
  QPushButton* previous_;
  QPushButton* cancel_;
  std::unique_ptr<CFormatProgressDialog> progressWindow_;
  JobRunner runner_;
};

// Vaults > Create... and the start with an empty catalogue: runs the wizard over `parent` and
// returns once it closed; true when a vault was created (the caller refreshes its window).
bool RunNewVaultWizard(const UiEnvironment& env, const CoreContext& context, QWidget* parent);

}  // namespace quillet::ui
