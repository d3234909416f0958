/*
 * Runs the setup wizard as a dialog that shows one page at a time. setStep() records the step,
 * lets stepDidChange() begin the work it needs, then showPage() drops the old page, builds the new
 * one and places it. The Continue buttons lead to save functions that change the settings, mark
 * their files for writing and move to the next step. The shell choice and the ticked tools live in
 * the wizard rather than in widgets, so they outlast their page, while the widget pointers hold
 * only as long as the page does.
 */
#include "Views/Onboarding/OnboardingWizardView.h"

#include "Models/AppSettings.h"
#include "Platform/Process/BoundedHarnessProbe.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Settings/SettingsWriter.h"
#include "Support/Async.h"
#include "Support/TextTrim.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceServices.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Onboarding/OnboardingDrafts.h"
#include "Views/Onboarding/OnboardingWizardParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/SymbolIcon.h"
#include "Views/Theme.h"
#include "Views/ScreenRoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zenquil {

using Parts = OnboardingWizardParts;

// The sizes of each step, read by sheetSize() for the whole wizard and by placePage() for the
// single page. A step added to the enum needs a row here too, or placePage() gets a default-made
// layout from value().
const QMap<OnboardingWizardView::Step, OnboardingWizardView::StepLayout>& OnboardingWizardView::stepLayouts()
{
    // Built on the first call and kept, so the returned reference stays good and callers can loop
    // over it without a copy.
    static const QMap<Step, StepLayout> layouts{
        {Step::Welcome, {520, 520, 520, std::nullopt, std::nullopt, std::nullopt}},
        {Step::Shell, {520, 520, 520, std::nullopt, std::nullopt, std::nullopt}},
        {Step::Tools, {520, 520, 520, std::nullopt, std::nullopt, std::nullopt}},
        {Step::StatusLine, {760, 760, std::nullopt, 700, 420, std::nullopt}},
        {Step::CliFlags, {760, 760, std::nullopt, 720, 440, std::nullopt}},
        {Step::Profiles, {760, 760, std::nullopt, std::nullopt, std::nullopt, 380}},
    };
    return layouts;
}

QString OnboardingWizardView::title(Step step)
{
    // With no default case, a compiler can warn when a new step has no title. The empty string
    // below is reached only by a value outside the enum.
    switch (step) {
    case Step::Welcome: return QStringLiteral("Welcome to Zenquil");
    case Step::Shell: return QStringLiteral("Shell");
    case Step::Tools: return QStringLiteral("Harnesses");
    case Step::StatusLine: return QStringLiteral("Status Line");
    case Step::CliFlags: return QStringLiteral("CLI Flags");
    case Step::Profiles: return QStringLiteral("Profiles");
    }
    return QString();
}

OnboardingWizardView::OnboardingWizardView(AppState& appState, AppSettings& appSettings, QWidget* parent)
    : OnboardingWizardView(appState, appSettings, Environment(), parent)
{
}

// CustomizeWindowHint drops the default title bar controls and WindowTitleHint brings back the
// title alone, so no close button is asked for.
OnboardingWizardView::OnboardingWizardView(AppState& appState, AppSettings& appSettings, Environment environment,
                                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , appState_(&appState)
    , appSettings_(&appSettings)
    , environment_(std::move(environment))
{
    // Each factory is filled in by itself, so a caller can replace one editor and still get the
    // standard other.
    const OnboardingEditorFactories standard = OnboardingEditorFactories::standard();
    if (!environment_.editors.makeStatusLineEditor)
        environment_.editors.makeStatusLineEditor = standard.makeStatusLineEditor;
    if (!environment_.editors.makeProfilesContent)
        environment_.editors.makeProfilesContent = standard.makeProfilesContent;

    setObjectName(QStringLiteral("onboarding-wizard"));
    setWindowTitle(QStringLiteral("Set Up Zenquil"));
    SheetParts::prepareSheet(*this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // Where the screen is smaller than a step, the step scrolls inside the wizard.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("onboarding-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    column_ = new QVBoxLayout(host);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // The stretch gives row_ the whole height of the column. placePage() empties and refills this
    // row for each page, while the layouts around it stay.
    column_->addLayout(row_, 1);
    scroll->setWidget(host);
    frame->addWidget(scroll);
    // Needs row_, so it comes after the layouts. The wizard is not visible yet, and the first page
    // appears together with it.
    showPage();
    // boundedTo() takes the smaller value in each direction. A 760 wide sheet with room for 700
    // becomes 700 wide, and the outer scroll area takes up the difference.
    ScreenRoom::follow(this, [this](const QSize& room) { setFixedSize(sheetSize().boundedTo(room)); });
}

// One size for all steps, so the window does not jump between pages. Width and height are
// maximised separately and may come from different steps: the widths of 520 and 760 give 760, and
// a step without a fixed height counts as 0.
QSize OnboardingWizardView::sheetSize()
{
    QSize size;
    for (const StepLayout& layout : stepLayouts()) {
        size = size.expandedTo(QSize(int(layout.idealWidth), int(layout.fixedSheetHeight.value_or(0))));
    }
    return size;
}

OnboardingWizardView::~OnboardingWizardView() = default;

// ---- Derived ----

bool OnboardingWizardView::isDraftWizardDefault() const
{
    return OnboardingDrafts::isDraftWizardDefault(draftConfig_);
}

QList<Harness> OnboardingWizardView::enabledToolsList() const
{
    return OnboardingDrafts::enabledTools(checkedTools_);
}

bool OnboardingWizardView::currentHarnessSupportsEnvVars() const
{
    return OnboardingDrafts::supportsEnvVars(cliFlagsTool_);
}

// Compares the drafts of the tool now shown on the flags page with the recommended ones. Without
// settings there is nothing to compare against, and the answer is false.
bool OnboardingWizardView::isCurrentDraftRecommended() const
{
    if (!appSettings_)
        return false;
    const auto options = draftCliOptions_.constFind(cliFlagsTool_);
    const auto envVars = draftEnvVarOptions_.constFind(cliFlagsTool_);
    // A missing draft is passed as nullopt and not as an empty list, so a tool that was never
    // drafted stays distinct from one whose draft was emptied.
    return OnboardingDrafts::isRecommended(
        cliFlagsTool_,
        options == draftCliOptions_.constEnd() ? std::nullopt : std::optional<QList<CLIOptionConfig>>(*options),
        envVars == draftEnvVarOptions_.constEnd() ? std::nullopt : std::optional<QList<EnvVarConfig>>(*envVars),
        *appSettings_);
}

// ---- Steps ----

void OnboardingWizardView::setStep(Step step)
{
    // Setting the current step again does nothing: the page is not rebuilt, so its widgets keep
    // their state, and no signal goes out.
    if (step == step_)
        return;
    step_ = step;
    // The preparation comes before the page is built, because the page reads its result. On Tools,
    // isDetecting_ is already set when toolsStep() decides between the busy row and the tool rows.
    // The signal goes last, so listeners find the new page in place.
    stepDidChange();
    showPage();
    emit stepChanged(step_);
}

void OnboardingWizardView::stepDidChange()
{
    switch (step_) {
    case Step::Tools:
        // Detection runs once per wizard. Coming back to this step keeps the ticks as the user
        // left them instead of replacing them with a new result.
        if (!detectionRan_)
            startDetection();
        break;
    case Step::CliFlags: seedCliDrafts(); break;
    default: break;
    }
}

void OnboardingWizardView::showPage()
{
    if (page_) {
        // The page may be the sender of the click that got here.
        page_->hide();
        page_->deleteLater();
        page_ = nullptr;
    }
    // These point into the page that is going away. They are cleared so that code which may run
    // later can test them: a detection result that arrives on another page finds toolRows_ null
    // and changes only the stored ticks.
    shellPicker_ = nullptr;
    customShellField_ = nullptr;
    detectingIndicator_ = nullptr;
    toolRows_ = nullptr;
    toolToggles_.clear();
    toolsContinue_ = nullptr;
    statusLineClear_ = nullptr;
    statusLineReset_ = nullptr;
    cliFlagsClear_ = nullptr;
    cliFlagsReset_ = nullptr;
    toolPicker_ = nullptr;
    cliEditorHost_ = nullptr;
    cliOptionsContent_ = nullptr;

    switch (step_) {
    case Step::Welcome: page_ = welcomeStep(); break;
    case Step::Shell: page_ = shellStep(); break;
    case Step::Tools: page_ = toolsStep(); break;
    case Step::StatusLine: page_ = statusLineStep(); break;
    case Step::CliFlags: page_ = cliFlagsStep(); break;
    case Step::Profiles: page_ = profilesStep(); break;
    }
    page_->setObjectName(QStringLiteral("onboarding-page-") + QString::number(int(step_)));
    placePage();
    // At once rather than on the next turn, so the page and the wizard fit together.
    if (isVisible())
        page_->show();
}

// A step with a height of its own fills the wizard; the others stand in its middle, each at
// its own width.
void OnboardingWizardView::placePage()
{
    // takeAt() hands over the item, so it must be deleted here. Deleting an item does not delete
    // the widget it holds, and a nested layout from an earlier centred page goes with its own
    // item.
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    const StepLayout layout = stepLayouts().value(step_);
    page_->setMinimumWidth(int(layout.minWidth));
    // QWIDGETSIZE_MAX is Qt's value for no limit. It is what lets a step without a maximum width
    // grow with the wizard.
    page_->setMaximumWidth(layout.maxWidth ? int(*layout.maxWidth) : QWIDGETSIZE_MAX);
    if (layout.fixedSheetHeight) {
        page_->setMinimumHeight(0);
        row_->addWidget(page_, 1);
        return;
    }
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addStretch(1);
    middle->addWidget(page_);
    middle->addStretch(1);
    row_->addStretch(1);
    // The page's column outweighs the side stretches 1000 to 1, so it gets the width first, up to
    // the page's maximum. In a row 760 wide, a page capped at 520 leaves 240, which the two sides
    // share as 120 each.
    row_->addLayout(middle, 1000);
    row_->addStretch(1);
}

void OnboardingWizardView::keyPressEvent(QKeyEvent* event)
{
    // The wizard has no close control, and Escape does not stand in for one.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OnboardingWizardView::setUp()
{
    // Acts only on the first page, so a call that comes late cannot pull the wizard back from a
    // later step.
    if (step_ == Step::Welcome)
        setStep(Step::Shell);
}

// The Skip button ends here as well, so a skipped wizard counts as completed, with the shell and
// tool settings left alone.
void OnboardingWizardView::finish()
{
    if (appSettings_) {
        // Set before accept(), so whatever runs when the dialog is accepted already sees the flag.
        appSettings_->setHasCompletedOnboarding(true);
        writeFiles({"hasCompletedOnboarding"});
    }
    accept();
}

// A step's files are written on its button even when what it saves equals what was there
// (auto-detect is the default shell): the file records that the step was answered.
void OnboardingWizardView::writeFiles(std::initializer_list<const char*> properties)
{
    // Callers name properties and SettingsWriter decides which file holds each, so the steps need
    // not know file names.
    QStringList files;
    for (const char* property : properties)
        files << SettingsWriter::fileOf(property);
    writeFileNames(files);
}

void OnboardingWizardView::writeFileNames(const QStringList& files)
{
    const std::shared_ptr<SettingsWriter> writer = WorkspaceServices::settingsWriter();
    // Without a writer the settings object still holds the new values; only the marking of files
    // is skipped.
    if (!appSettings_ || !writer)
        return;
    for (const QString& file : files) {
        // An empty name is passed over, so a property without a file marks nothing.
        if (!file.isEmpty())
            writer->markForWrite(file, *appSettings_);
    }
}

// ---- Welcome ----

QWidget* OnboardingWizardView::welcomeStep()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);

    auto* group = new QVBoxLayout;
    group->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("onboarding-welcome-icon"));
    // The screen's pixel ratio is passed along with the 48 by 48 size, so the icon can be drawn
    // for a scaled display.
    icon->setPixmap(SymbolIcon::pixmap(u"wand.and.stars", Theme::accent(), QSize(48, 48), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    group->addWidget(icon);
    // The class name is needed here: the local variable title hides the static function of the
    // same name, even in its own initialiser.
    QLabel* title = Parts::title(OnboardingWizardView::title(Step::Welcome));
    title->setAlignment(Qt::AlignCenter);
    group->addWidget(title);
    QLabel* description = Parts::description(
        QStringLiteral("Set up your shell and detect which AI coding tools are installed. This only runs once — you "
                       "can change these settings later."));
    description->setAlignment(Qt::AlignCenter);
    group->addWidget(description);
    layout->addLayout(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* skip = Parts::borderedButton(QStringLiteral("Skip"), QStringLiteral("onboarding-skip-button"));
    connect(skip, &QPushButton::clicked, this, &OnboardingWizardView::finish);
    buttons->addWidget(skip);
    QPushButton* setUp = Parts::prominentButton(QStringLiteral("Set Up"), QStringLiteral("onboarding-setup-button"));
    connect(setUp, &QPushButton::clicked, this, &OnboardingWizardView::setUp);
    buttons->addWidget(setUp);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

// ---- Shell ----

QWidget* OnboardingWizardView::shellStep()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addWidget(pageHeading(
        title(Step::Shell),
        QStringLiteral("Agents run inside an interactive shell so tools on your PATH (nvm, homebrew, etc.) are "
                       "available.")));

    // Looked up once, so the label and the picker's first entry show the same shell.
    const QString detected = ShellResolver::detectedLoginShell();
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    QLabel* detectedLabel = SheetParts::monospacedLabel(QStringLiteral("Detected: ") + detected,
                                                        Fonts::pixelSize(TextStyle::Body), Theme::secondaryLabel());
    detectedLabel->setObjectName(QStringLiteral("onboarding-shell-detected-label"));
    controls->addWidget(detectedLabel);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(SheetParts::label(QStringLiteral("Shell"), TextStyle::Body, Theme::primaryLabel()));
    shellPicker_ = new QComboBox;
    shellPicker_->setObjectName(QStringLiteral("onboarding-shell-picker"));
    // The item data, not the visible text, is what ends up in the setting. It is empty for
    // auto-detect, the shell itself for a listed one, and a marker for Other, which chosenShell()
    // replaces with the typed path.
    shellPicker_->addItem(QStringLiteral("Auto-detect (") + detected + QStringLiteral(")"), QString());
    for (const QString& shell : ShellResolver::commonShells())
        shellPicker_->addItem(shell, shell);
    shellPicker_->addItem(QStringLiteral("Other…"), QLatin1String(kOtherShellTag));
    shellPicker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pickerRow->addWidget(shellPicker_, 1);
    controls->addLayout(pickerRow);

    customShellField_ = new QLineEdit;
    customShellField_->setObjectName(QStringLiteral("onboarding-shell-custom-field"));
    customShellField_->setPlaceholderText(QStringLiteral("Shell path, e.g. /bin/zsh"));
    customShellField_->setFont(Fonts::monospaced(Fonts::pixelSize(TextStyle::Body)));
    // Brings back a path typed on an earlier visit to this page. The field is connected further
    // down, so this does not count as an edit.
    customShellField_->setText(customShellPath_);
    controls->addWidget(customShellField_);
    layout->addLayout(controls);

    // Starts on auto-detect whatever the setting holds.
    shellPickerSelection_.clear();
    customShellField_->setVisible(false);
    // Connected only after the entries are in. Adding the first entry to an empty combo box moves
    // its index to 0, and the handler would then run while customShellField_ is still null. The
    // first entry is auto-detect, so the picker already agrees with the cleared selection.
    connect(shellPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!shellPicker_)
            return;
        shellPickerSelection_ = shellPicker_->itemData(index).toString();
        customShellField_->setVisible(shellPickerSelection_ == QLatin1String(kOtherShellTag));
    });
    // Stored on each edit, so the path survives a switch to another entry and back as well as the
    // loss of the page.
    connect(customShellField_, &QLineEdit::textChanged, this, [this](const QString& text) { customShellPath_ = text; });

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    QPushButton* next =
        Parts::prominentButton(QStringLiteral("Continue"), QStringLiteral("onboarding-shell-continue-button"));
    connect(next, &QPushButton::clicked, this, &OnboardingWizardView::saveShell);
    footer->addWidget(next);
    layout->addLayout(footer);
    return page;
}

// Reads only the wizard's members, so it still answers after the shell page is gone, as
// startDetection() needs. A typed path is trimmed, so " /bin/zsh " gives "/bin/zsh". A blank one
// comes out empty, which is the same as auto-detect.
QString OnboardingWizardView::chosenShell() const
{
    if (shellPickerSelection_ == QLatin1String(kOtherShellTag))
        return TextTrim::whitespaceAndNewlines(customShellPath_);
    return shellPickerSelection_;
}

void OnboardingWizardView::saveShell()
{
    if (step_ != Step::Shell)
        return;
    if (appSettings_) {
        appSettings_->setPreferredShell(chosenShell());
        writeFiles({"preferredShell"});
    }
    // This call also starts the detection, which takes the shell from the wizard and not from the
    // settings, so it works without appSettings_ too.
    setStep(Step::Tools);
}

// ---- Tools ----

QWidget* OnboardingWizardView::toolsStep()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);
    layout->addWidget(
        pageHeading(title(Step::Tools), QStringLiteral("Select which tools to enable. Detected tools are pre-checked.")));

    detectingIndicator_ = new QWidget;
    detectingIndicator_->setObjectName(QStringLiteral("onboarding-detecting-indicator"));
    auto* detectingRow = new QHBoxLayout(detectingIndicator_);
    detectingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 puts a QProgressBar into its busy state, with no percentage to show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16); // a small busy indicator
    detectingRow->addWidget(spinner);
    detectingRow->addWidget(
        SheetParts::label(QStringLiteral("Detecting installed tools…"), TextStyle::Body, Theme::secondaryLabel()));
    detectingRow->addStretch(1);
    layout->addWidget(detectingIndicator_);

    toolRows_ = new QWidget;
    auto* rows = new QVBoxLayout(toolRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (Harness tool : allHarnesses()) {
        auto* row = new QHBoxLayout;
        auto* toggle = new QCheckBox(PaneSettingsSheet::harnessDisplayName(tool));
        toggle->setObjectName(QStringLiteral("onboarding-tool-toggle-") + harnessRawValue(tool));
        toggle->setAccessibleName(PaneSettingsSheet::harnessDisplayName(tool));
        // The tool is captured by value, because the loop variable is gone by the time the box is
        // clicked.
        connect(toggle, &QCheckBox::toggled, this, [this, tool](bool on) { setToolChecked(tool, on); });
        row->addWidget(toggle);
        row->addWidget(SheetParts::monospacedLabel(HarnessDetector::programFor(tool),
                                                   Fonts::pixelSize(TextStyle::Caption), Theme::secondaryLabel()));
        row->addStretch(1);
        rows->addLayout(row);
        toolToggles_.insert(tool, toggle);
    }
    layout->addWidget(toolRows_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    toolsContinue_ = Parts::prominentButton(QStringLiteral("Continue"), QStringLiteral("onboarding-done-button"));
    connect(toolsContinue_, &QPushButton::clicked, this, &OnboardingWizardView::saveTools);
    footer->addWidget(toolsContinue_);
    layout->addLayout(footer);
    // Sets the first ticks and decides which parts show. All the widgets it touches must exist by
    // now, since it tests only toolRows_ before using the others.
    refreshToolsPage();
    return page;
}

// Brings the page in line with isDetecting_ and checkedTools_, which hold the truth; the boxes
// only mirror them. It can be called at any step and does nothing when the Tools page is not up.
void OnboardingWizardView::refreshToolsPage()
{
    if (!toolRows_)
        return;
    detectingIndicator_->setVisible(isDetecting_);
    toolRows_->setVisible(!isDetecting_);
    toolsContinue_->setEnabled(!isDetecting_);
    for (auto it = toolToggles_.constBegin(); it != toolToggles_.constEnd(); ++it) {
        // setChecked() would otherwise emit toggled, which leads to setToolChecked() and back here
        // in the middle of the loop. The blocker lasts for one pass, so the user's own clicks
        // still come through.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(checkedTools_.contains(it.key()));
    }
}

void OnboardingWizardView::setToolChecked(Harness tool, bool checked)
{
    // Edits are refused during detection because its result replaces the whole set. Shell is kept
    // out here and in detectionEnded(), so it never reaches the active tools through a tick.
    if (isDetecting_ || tool == Harness::Shell)
        return;
    if (checked)
        checkedTools_.insert(tool);
    else
        checkedTools_.remove(tool);
    refreshToolsPage();
}

void OnboardingWizardView::startDetection()
{
    if (detectionRan_)
        return;
    // Both flags are set before the task is created. A QCoro task runs at once up to its first
    // suspension, so a probe that finished without suspending would clear isDetecting_ first, and
    // setting it afterwards would leave the page busy for good.
    detectionRan_ = true;
    isDetecting_ = true;
    QString shell = chosenShell();
    // Auto-detect is stored as an empty choice, but the probe needs a real shell to run in.
    if (shell.isEmpty())
        shell = ShellResolver::detectedLoginShell();
    startDetached(runDetection(QPointer<OnboardingWizardView>(this), shell,
                               BoundedHarnessProbe::wrap(environment_.probe, environment_.probeLimit)));
}

// The parameters are taken by value because they must live in the coroutine's own frame: the
// caller has returned by the time the probe ends. The wizard is reached only through the QPointer,
// which becomes null when the wizard is destroyed.
QCoro::Task<void> OnboardingWizardView::runDetection(QPointer<OnboardingWizardView> self, QString shell,
                                                     HarnessDetector::ProbeRunner probe)
{
    const HarnessSet installed = co_await HarnessDetector::detectInstalled(std::move(shell), std::move(probe));
    // A result that arrives after the wizard closed has nothing to change.
    if (self)
        self->detectionEnded(installed);
}

void OnboardingWizardView::detectionEnded(const HarnessSet& installed)
{
    // Replacing the set loses no ticks, since setToolChecked() refuses them while detection runs.
    checkedTools_ = installed;
    checkedTools_.remove(Harness::Shell);
    // Cleared before the refresh, which reads it to show the rows and enable Continue. The signal
    // follows once the page is up to date.
    isDetecting_ = false;
    refreshToolsPage();
    emit detectionFinished();
}

void OnboardingWizardView::saveTools()
{
    // Until detection ends the ticks are not settled, so saving then would store an incomplete
    // set. The step check keeps a late call from moving a later page back to Status Line.
    if (step_ != Step::Tools || isDetecting_)
        return;
    if (appSettings_) {
        QSet<QString> active = appSettings_->activeTools();
        // Ticking adds; unticking never switches off a tool that was already on.
        for (Harness tool : checkedTools_)
            active.insert(harnessRawValue(tool));
        appSettings_->setActiveTools(active);
        // Asks the settings again rather than the local set, so the fallback rests on what they
        // now hold. With nothing active before and nothing ticked, Claude is switched on, so the
        // user does not leave the step without a tool.
        if (appSettings_->activeTools().isEmpty())
            appSettings_->setActive(Harness::Claude, true);
        // Marked after the fallback, so the file is due for the final set of tools.
        writeFiles({"activeTools"});
    }
    setStep(Step::StatusLine);
}

// ---- Shared pieces ----

QWidget* OnboardingWizardView::pageHeading(const QString& title, const QString& description)
{
    // Wrapped in a widget of its own, so a page adds the heading as one item and the gap of 8
    // between title and description stays apart from the page's wider spacing.
    auto* heading = new QWidget;
    auto* layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(Parts::title(title));
    layout->addWidget(Parts::description(description));
    return heading;
}

// Puts a step's content above a bar of footer controls. The scroll area takes ownership of the
// content and the bar becomes the parent of the controls, so the caller must not delete either or
// use them in another page.
QWidget* OnboardingWizardView::expandedStep(QWidget* content, const QList<QWidget*>& footer)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The content scrolls when the screen is too short for it; the footer never does.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("onboarding-step-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no sideways scrolling, the content has to fit the page's width; whatever is wider is
    // cut off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch sends all spare height to the scroll area, and the bar keeps its natural height
    // at the bottom.
    layout->addWidget(scroll, 1);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("onboarding-footer-bar"));
    // A plain widget does not paint its background by default, so without this the palette colour
    // set below would not show.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 24, 24, 24);
    // The leading stretch pushes the controls to the right edge, where they stand in the order of
    // the list.
    row->addStretch(1);
    for (QWidget* control : footer)
        row->addWidget(control);
    layout->addWidget(bar);
    return page;
}

} // namespace zenquil
