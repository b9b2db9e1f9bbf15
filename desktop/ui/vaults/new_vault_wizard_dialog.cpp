/*
 * Hosts the new-vault wizard: a banner, a stack of the four pages and a row of Previous, Next and
 * Cancel buttons. A NewVaultWizard owns the page number and every check. Each button calls into
 * that core object, and ShowPage then redraws the stack and the buttons from its page. A JobRunner
 * does the two slow parts: it loads the cipher methods during construction and creates the vault
 * after Finish, while the wizard is hidden behind a progress window. VaultMade hands the result
 * back to the core, then either accepts or returns to the pages.
 */
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/ui/dialogs/format_progress_dialog.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "desktop/ui/vaults/new_vault_pages.h"

namespace quillet::ui {

namespace {

// The stack index of page 3 (pages run from 0 to 3). On this page Next reads Finish and waits for
// the method load.
constexpr int kLastPage = 3;

// The band above the pages (they sit 50 pixels down): the program icon and the wizard's title.
QWidget* Banner(const QString& title, QWidget* parent) {
  auto* band = new QWidget(parent);
  band->setFixedHeight(50);
  // The white fill needs autoFillBackground; without it the palette's Window colour would not be
  // painted behind the band.
  band->setAutoFillBackground(true);
  QPalette colours = band->palette();
  colours.setColor(QPalette::Window, Qt::white);
  band->setPalette(colours);
  auto* icon = new QLabel(band);
  icon->setPixmap(UiEnvironment::ProgramIcon().pixmap(32, 32));
  auto* text = new QLabel(title, band);
  QFont bold = text->font();
  bold.setBold(true);
  text->setFont(bold);
  auto* row = new QHBoxLayout(band);
  row->addWidget(icon);
  row->addWidget(text, 1);
  return band;
}

}  // namespace

// Member order matters here. prompts_, context_ and settings_ are declared before wizard_, so they
// already exist when wizard_ is built from them. context_ takes the caller's context fields, with
// prompts_ in place of the caller's prompts.
CNewVaultDialog::CNewVaultDialog(const UiEnvironment& env, const CoreContext& context, QWidget* parent)
    : CLanguageDialog(env, parent),
      prompts_(env, this),
      context_{context.backend, prompts_, context.login, context.catalogue, context.window, context.programSettings},
      wizard_(std::make_unique<NewVaultWizard>(context_, settings_)),
      runner_(GuiThread(), prompts_, *this) {
  const QString title = QStringLiteral("Add a new encrypted vault");
  pages_ = new QStackedWidget(this);
  overview_ = new CNewVaultOverview(env, pages_);
  step1_ = new CNewVaultStep1(env, pages_);
  step2_ = new CNewVaultStep2(env, pages_);
  step3_ = new CNewVaultStep3(env, pages_);
  // ShowPage uses the core's page() directly as the stack index, so this order must be 0 overview,
  // then steps 1 to 3.
  for (QWidget* page : {static_cast<QWidget*>(overview_), static_cast<QWidget*>(step1_),
                        static_cast<QWidget*>(step2_), static_cast<QWidget*>(step3_)}) {
    pages_->addWidget(page);
  }
  next_ = WithId(new QPushButton(this), kNext);
  previous_ = WithId(new QPushButton(this), kPrevious);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(previous_);
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  next_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  // The outer layout has no side margins, so the banner spans the full width; the foot layout puts
  // back 10 pixels on each side of the buttons.
  layout->setContentsMargins(0, 0, 0, 10);
  layout->addWidget(Banner(title, this));
  layout->addWidget(pages_, 1);
  auto* foot = new QVBoxLayout;
  foot->setContentsMargins(10, 0, 10, 0);
  foot->addLayout(buttons);
  layout->addLayout(foot);

  connect(next_, &QPushButton::clicked, this, &CNewVaultDialog::OnNext);
  connect(previous_, &QPushButton::clicked, this, &CNewVaultDialog::OnPrevious);
  connect(cancel_, &QPushButton::clicked, this, &CNewVaultDialog::OnCancel);
  connect(step1_, &CNewVaultStep1::browseClicked, this, &CNewVaultDialog::OnBrowse);
  Translate();
  previous_->setText(env.Text(kPreviousText));
  setWindowTitle(title);
  setWindowIcon(UiEnvironment::ProgramIcon());

  // Page 1 as it starts: the free letters and a proposed image file (local look-ups only).
  step1_->SetLetters(wizard_->DriveLetters());
  step1_->SetImagePath(wizard_->DefaultImagePath());
  // Page 3's methods come from the service.
  runner_.Start([wizard = wizard_.get()](JobContext&) { wizard->LoadMethods(); },
                [this] {
                  step3_->SetMethods(wizard_->methods());
                  ShowPage();
                });
  // The overview shows at once; Finish stays disabled until the load above completes.
  ShowPage();
}

CNewVaultDialog::~CNewVaultDialog() = default;

bool CNewVaultDialog::MethodsLoaded() const { return step3_->MethodsSet(); }

// Collects every page's raw values on each Next, whatever the current page, so the core always
// sees all the fields as they stand.
NewVaultFields CNewVaultDialog::Fields() const {
  NewVaultFields fields;
  fields.driveLetter = step1_->Letter();
  fields.imagePath = step1_->ImagePath();
  fields.setLocalPassword = step2_->SetLocalPassword();
  fields.password = step2_->Password();
  fields.confirmation = step2_->Confirmation();
  fields.sizeText = step3_->SizeText();
  fields.methodIndex = step3_->MethodIndex();
  fields.keyLengthText = step3_->KeyLengthText();
  fields.manualFormat = step3_->ManualFormat();
  return fields;
}

void CNewVaultDialog::ShowPage() {
  const int page = Page();
  pages_->setCurrentIndex(page);
  previous_->setVisible(page > 0);
  // On pages 0 to 2 the button reads Next. On page 3 it reads Finish and is enabled only once
  // MethodsLoaded is true.
  next_->setText(env().Text(page == kLastPage ? kFinishText : kNextText));
  // Finish needs the service's methods, which a worker is still fetching.
  next_->setEnabled(page != kLastPage || MethodsLoaded());
}

void CNewVaultDialog::FocusRefusedField() {
  // The core names the field it refused; None leaves focus where it was.
  switch (wizard_->focus()) {
    case NewVaultField::ImagePath:
      step1_->pathEdit()->setFocus();
      break;
    case NewVaultField::Size:
      step3_->sizeEdit()->setFocus();
      break;
    case NewVaultField::KeyLength:
      step3_->keyLengthEdit()->setFocus();
      break;
    case NewVaultField::None:
      break;
  }
}

NewVaultWizard::Step CNewVaultDialog::OnNext() {
  // The worker fetching the methods, or making the vault, has the core's wizard meanwhile.
  if (Page() == kLastPage && (runner_.Running() || !MethodsLoaded())) return NewVaultWizard::Step::Refused;
  // Creating() is true whenever the runner has a job, so this also refuses Next on earlier pages
  // while the methods are still loading.
  if (Creating()) return NewVaultWizard::Step::Refused;
  // The core decides whether the fields pass, which page comes next and whether creation starts.
  const NewVaultWizard::Step step = wizard_->Next(Fields());
  switch (step) {
    case NewVaultWizard::Step::Moved:
      ShowPage();
      break;
    case NewVaultWizard::Step::Refused:
      ShowPage();
      // ShowPage runs first, so the page the core now reports is on view before its field takes
      // focus.
      FocusRefusedField();
      break;
    case NewVaultWizard::Step::Creating:
      StartCreate();
      break;
    case NewVaultWizard::Step::Closed:
      accept();
      break;
  }
  // Returns the step so callers can see what Next did.
  return step;
}

void CNewVaultDialog::OnPrevious() {
  // Previous is ignored only while the vault is being made from the last page.
  if (Creating() && Page() == kLastPage) return;
  wizard_->Previous();
  ShowPage();
}

bool CNewVaultDialog::OnCancel() {
  if (Creating() && Page() == kLastPage) return false;
  // The false argument marks the Cancel button; reject passes true for Escape and the close box.
  if (!wizard_->ConfirmCancel(false)) return false;
  done(QDialog::Rejected);
  return true;
}

void CNewVaultDialog::reject() {
  // There is no stopping once the vault is being made.
  if (Creating() && Page() == kLastPage) return;
  if (wizard_->ConfirmCancel(true)) CLanguageDialog::reject();
}

void CNewVaultDialog::OnBrowse() {
  if (const auto path = wizard_->BrowseImageFolder()) step1_->SetImagePath(*path);
}

void CNewVaultDialog::StartCreate() {
  JobWork work = wizard_->CreateJob();
  progressWindow_ = std::make_unique<CFormatProgressDialog>(env(), this);
  progressWindow_->setWindowTitle(windowTitle());
  progressWindow_->setWindowIcon(windowIcon());
  progressWindow_->SetRange(0, 100);
  progressWindow_->SetPos(0);
  // The centre is read before hide(). After show(), the progress window is moved so its own centre
  // lands there: with the wizard centred at (500, 400) and a 300 by 120 progress window, its
  // top-left goes to about (350, 340).
  const QPoint centre = frameGeometry().center();
  next_->setEnabled(false);
  previous_->setEnabled(false);
  cancel_->setEnabled(false);
  hide();
  progressWindow_->show();
  progressWindow_->move(centre - progressWindow_->rect().center());
  if (!runner_.Start(std::move(work), [this] { VaultMade(); })) {
    // No worker: nothing was sent; the core's wizard still waits for the job's end.
    VaultMade();
  }
}

void CNewVaultDialog::Report(const JobProgress& progress) {
  // A FormatProgressBar wraps the window for each report; the 0 to 100 range was set in
  // StartCreate.
  FormatProgressBar bar(progressWindow_.get());
  bar.Report(progress);
}

void CNewVaultDialog::VaultMade() {
  // The progress window is destroyed first, so ProgressWindow() returns null from here on.
  progressWindow_.reset();
  QWidget* owner = parentWidget();
  const NewVaultWizard::Step step =
      wizard_->Created([this, owner](DriveLetter drive) { RunFormatDialog(env(), context_, drive, owner); });
  // Next is not re-enabled here; when the wizard stays open, ShowPage below sets it for the page
  // the core is on.
  previous_->setEnabled(true);
  cancel_->setEnabled(true);
  if (step == NewVaultWizard::Step::Closed) {
    accept();
    return;
  }
  // When the core has not closed the wizard, it comes back on whatever page the core now reports.
  show();
  ShowPage();
}

bool RunNewVaultWizard(const UiEnvironment& env, const CoreContext& context, QWidget* parent) {
  CNewVaultDialog wizard(env, context, parent);
  QEventLoop loop;
  // finished is emitted only by done(), which accept() and reject() call. Hiding the wizard during
  // creation does not emit it, so the loop keeps running.
  QObject::connect(&wizard, &QDialog::finished, &loop, &QEventLoop::quit);
  wizard.open();
  loop.exec();
  // result() is read after the loop ends, when done() has set it to Accepted or Rejected.
  return wizard.result() == QDialog::Accepted;
}

}  // namespace quillet::ui
