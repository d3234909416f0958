// The setup wizard's status-line, CLI-flags and profiles pages.
#include "Views/Onboarding/OnboardingWizardView.h"

#include "Models/AppSettings.h"
#include "Models/HarnessFacts.h"
#include "Views/NewPane/SheetParts.h"
#include "Views/Onboarding/OnboardingDrafts.h"
#include "Views/Onboarding/OnboardingWizardParts.h"
#include "Views/Panes/PaneSettingsSheet.h"
#include "Views/Settings/Harnesses/CLIOptionsContent.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Theme.h"
#include "Workspace/AppState.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zenquil {

using Parts = OnboardingWizardParts;

namespace {

// Passing the widget to the constructor installs the layout on it, so a caller adds to the
// returned column and must not set another layout.
QVBoxLayout* contentColumn(QWidget* content)
{
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

} // namespace

// ---- Status line ----

QWidget* OnboardingWizardView::statusLineStep()
{
    auto* content = new QWidget;
    QVBoxLayout* column = contentColumn(content);
    column->addWidget(pageHeading(
        title(Step::StatusLine),
        QStringLiteral("Customize the bottom-of-pane status bar. Skip to turn it off — you can configure it later "
                       "in Settings.")));

    // Both lambdas hold a QPointer, so if the editor calls them after the wizard is gone, reading
    // gives a default config and writing does nothing.
    QPointer<OnboardingWizardView> self(this);
    ValueBinding<StatusLineConfig> draft{
        [self] { return self ? self->draftConfig_ : StatusLineConfig(); },
        [self](const StatusLineConfig& value) {
            if (!self)
                return;
            // Edits go straight into the draft; the settings get them only in saveStatusLine().
            self->draftConfig_ = value;
            // An edit can make the draft differ from the default or match it again, which swaps
            // the two links below the editor.
            self->refreshStatusLineButton();
        }};
    auto* form = new SettingsForm;
    form->setObjectName(QStringLiteral("onboarding-statusline-form"));
    // A step that sets no minimum editor height gives 0, which is no lower limit.
    form->setMinimumHeight(int(stepLayouts().value(Step::StatusLine).editorMinHeight.value_or(0)));
    form->addBlock(environment_.editors.makeStatusLineEditor(std::move(draft), nullptr));
    column->addWidget(form, 1);

    statusLineClear_ = Parts::linkButton(QStringLiteral("Clear"), QStringLiteral("onboarding-statusline-clear-button"));
    connect(statusLineClear_, &QPushButton::clicked, this, &OnboardingWizardView::clearStatusLine);
    column->addWidget(statusLineClear_);
    statusLineReset_ =
        Parts::linkButton(QStringLiteral("Reset to Default"), QStringLiteral("onboarding-statusline-reset-button"));
    connect(statusLineReset_, &QPushButton::clicked, this, &OnboardingWizardView::resetStatusLine);
    column->addWidget(statusLineReset_);

    QPushButton* skip = Parts::borderedButton(QStringLiteral("Skip"), QStringLiteral("onboarding-statusline-skip-button"));
    connect(skip, &QPushButton::clicked, this, &OnboardingWizardView::skipStatusLine);
    QPushButton* save = Parts::prominentButton(QStringLiteral("Save"), QStringLiteral("onboarding-statusline-save-button"));
    connect(save, &QPushButton::clicked, this, &OnboardingWizardView::saveStatusLine);
    QWidget* page = expandedStep(content, {skip, save});
    // Runs last because it needs both links; it decides which of them the new page shows.
    refreshStatusLineButton();
    return page;
}

void OnboardingWizardView::refreshStatusLineButton()
{
    // Without this link there is no page to update. The reset link is created right after it, so
    // one test covers both.
    if (!statusLineClear_)
        return;
    const bool isDefault = isDraftWizardDefault();
    statusLineClear_->setVisible(isDefault);
    statusLineReset_->setVisible(!isDefault);
}

void OnboardingWizardView::clearStatusLine()
{
    draftConfig_ = OnboardingDrafts::withoutRows(draftConfig_);
    // The editor shows the draft afresh.
    if (step_ == Step::StatusLine)
        showPage();
}

void OnboardingWizardView::resetStatusLine()
{
    // Replaces the whole draft, display choices included, whereas Clear removes the rows only.
    draftConfig_ = StatusLineConfig();
    if (step_ == Step::StatusLine)
        showPage();
}

void OnboardingWizardView::skipStatusLine()
{
    // The step test drops a call that arrives after the wizard has moved on, such as a second
    // click.
    if (step_ != Step::StatusLine)
        return;
    // No rows turns the status line off; the draft's fields and display choices are kept.
    draftConfig_ = OnboardingDrafts::withoutRows(draftConfig_);
    // Going through the save path means that skipping is stored in the settings too, and that the
    // wizard advances from one place.
    saveStatusLine();
}

void OnboardingWizardView::saveStatusLine()
{
    if (step_ != Step::StatusLine)
        return;
    // Without settings nothing is stored, but the wizard still moves on.
    if (appSettings_) {
        // The settings must hold the new value first, since writeFiles() is given only a name and
        // no data.
        appSettings_->setStatusLineConfig(draftConfig_);
        writeFiles({"statusLineConfig"});
    }
    setStep(Step::CliFlags);
}

// ---- CLI flags ----

void OnboardingWizardView::seedCliDrafts()
{
    if (!appSettings_)
        return;
    // Every enabled tool gets its drafts here, so switching tools on the page later finds them
    // ready.
    const QList<Harness> enabled = enabledToolsList();
    for (Harness tool : enabled) {
        // Only missing drafts are filled in; running this again does not overwrite edits the user
        // has made.
        if (!draftCliOptions_.contains(tool))
            draftCliOptions_.insert(tool, OnboardingDrafts::recommendedOptions(tool, *appSettings_));
    }
    for (Harness tool : enabled) {
        if (draftEnvVarOptions_.contains(tool))
            continue;
        const QList<EnvVarConfig> variables = OnboardingDrafts::recommendedEnvVars(tool, *appSettings_);
        // Tools without variables return an empty list and get no entry in the map.
        if (!variables.isEmpty())
            draftEnvVarOptions_.insert(tool, variables);
    }
    // Seeding puts the selection back on the first enabled tool; first() requires that the list is
    // not empty.
    cliFlagsTool_ = enabled.first();
}

QWidget* OnboardingWizardView::cliFlagsStep()
{
    auto* content = new QWidget;
    QVBoxLayout* column = contentColumn(content);
    column->addWidget(pageHeading(
        title(Step::CliFlags),
        QStringLiteral("Flags are passed when a pane starts. These recommendations surface the most-used options in "
                       "the New Pane sheet — you can configure them later in Settings → Harnesses.")));

    const QList<Harness> enabled = enabledToolsList();
    // A single tool leaves nothing to pick, so the row of segments appears from two tools on.
    if (enabled.size() >= 2) {
        auto* picker = new QWidget;
        picker->setObjectName(QStringLiteral("onboarding-cliflags-tool-picker"));
        picker->setAccessibleName(QStringLiteral("Tool"));
        auto* row = new QHBoxLayout(picker);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        toolPicker_ = new QButtonGroup(picker);
        // An exclusive group unchecks the old segment when another one is checked.
        toolPicker_->setExclusive(true);
        for (Harness tool : enabled) {
            QToolButton* segment = SheetParts::segment(PaneSettingsSheet::harnessDisplayName(tool));
            segment->setObjectName(QStringLiteral("onboarding-cliflags-tool-") + harnessRawValue(tool));
            segment->setChecked(tool == cliFlagsTool_);
            // The enum value serves as the button id, so a click can be cast back to a Harness and
            // setCliFlagsTool() can find the segment of a tool.
            toolPicker_->addButton(segment, int(tool));
            row->addWidget(segment);
        }
        row->addStretch(1);
        // idClicked comes from user clicks, not from setChecked(), so checking a segment in
        // setCliFlagsTool() does not call back into it.
        connect(toolPicker_, &QButtonGroup::idClicked, this,
                [this](int id) { setCliFlagsTool(static_cast<Harness>(id)); });
        column->addWidget(picker);
    }

    auto* host = new QWidget;
    host->setMinimumHeight(int(stepLayouts().value(Step::CliFlags).editorMinHeight.value_or(0)));
    // The host stays in place while rebuildCliOptionsEditor() swaps the form inside it, so
    // switching tools leaves the rest of the page alone.
    cliEditorHost_ = new QVBoxLayout(host);
    cliEditorHost_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host, 1);

    cliFlagsClear_ = Parts::linkButton(QStringLiteral("Clear"), QStringLiteral("onboarding-cliflags-clear-button"));
    connect(cliFlagsClear_, &QPushButton::clicked, this, &OnboardingWizardView::clearCliFlags);
    column->addWidget(cliFlagsClear_);
    cliFlagsReset_ =
        Parts::linkButton(QStringLiteral("Reset to Recommended"), QStringLiteral("onboarding-cliflags-reset-button"));
    connect(cliFlagsReset_, &QPushButton::clicked, this, &OnboardingWizardView::resetCliFlags);
    column->addWidget(cliFlagsReset_);

    QPushButton* skip = Parts::borderedButton(QStringLiteral("Skip"), QStringLiteral("onboarding-cliflags-skip-button"));
    connect(skip, &QPushButton::clicked, this, &OnboardingWizardView::skipCliFlags);
    QPushButton* save = Parts::prominentButton(QStringLiteral("Save"), QStringLiteral("onboarding-cliflags-save-button"));
    connect(save, &QPushButton::clicked, this, &OnboardingWizardView::saveCliFlags);
    QWidget* page = expandedStep(content, {skip, save});
    // Puts the first form into the host. It comes after the links are made because it ends by
    // choosing which of them is visible.
    rebuildCliOptionsEditor();
    return page;
}

void OnboardingWizardView::rebuildCliOptionsEditor()
{
    if (!cliEditorHost_)
        return;
    // takeAt() only detaches an item from the layout; the item and its widget both still have to
    // be disposed of.
    while (QLayoutItem* item = cliEditorHost_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding it the old form could be
            // seen beside the new one until then.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // The bindings capture this copy, not the member, so an editor keeps reading and writing the
    // drafts of the tool it was built for even after cliFlagsTool_ changes.
    const Harness tool = cliFlagsTool_;
    QPointer<OnboardingWizardView> self(this);
    CatalogBinding<CLIOptionConfig> options{
        [self, tool] { return self ? self->draftCliOptions_.value(tool) : QList<CLIOptionConfig>(); },
        [self, tool](const QList<CLIOptionConfig>& value) {
            if (!self)
                return;
            self->draftCliOptions_.insert(tool, value);
            self->refreshCliFlagsButton();
        }};
    // Stays unset for a tool without environment variables, so the editor receives no binding for
    // them.
    std::optional<CatalogBinding<EnvVarConfig>> envVars;
    if (currentHarnessSupportsEnvVars()) {
        envVars = CatalogBinding<EnvVarConfig>{
            [self, tool] { return self ? self->draftEnvVarOptions_.value(tool) : QList<EnvVarConfig>(); },
            [self, tool](const QList<EnvVarConfig>& value) {
                if (!self)
                    return;
                self->draftEnvVarOptions_.insert(tool, value);
                self->refreshCliFlagsButton();
            }};
    }
    auto* form = new SettingsForm;
    form->setObjectName(QStringLiteral("onboarding-cliflags-form"));
    cliOptionsContent_ = CLIOptionsContent::forSetupWizard(tool, std::move(options), std::move(envVars));
    form->addBlock(cliOptionsContent_);
    cliEditorHost_->addWidget(form);
    // A child added to a window already on screen is not visible right away, so it is shown here;
    // if the wizard is still hidden, the form appears along with it.
    if (isVisible())
        form->show();
    // Another tool's drafts may differ in whether they match the recommendation, so the links are
    // worked out again after a switch.
    refreshCliFlagsButton();
}

void OnboardingWizardView::refreshCliFlagsButton()
{
    // Edits reach this through the bindings; when the links do not exist, there is nothing to
    // update.
    if (!cliFlagsClear_)
        return;
    const bool recommended = isCurrentDraftRecommended();
    cliFlagsClear_->setVisible(recommended);
    cliFlagsReset_->setVisible(!recommended);
}

void OnboardingWizardView::setCliFlagsTool(Harness tool)
{
    // A tool that is not enabled has no segment, and choosing the current one again would rebuild
    // the editor for nothing.
    if (!enabledToolsList().contains(tool) || tool == cliFlagsTool_)
        return;
    cliFlagsTool_ = tool;
    // Matters when the switch is made by code; after a click the segment is already checked. With
    // a single tool there may be no picker at all.
    if (toolPicker_) {
        if (QAbstractButton* segment = toolPicker_->button(int(tool)))
            segment->setChecked(true);
    }
    rebuildCliOptionsEditor();
}

void OnboardingWizardView::clearCliFlags()
{
    const Harness tool = cliFlagsTool_;
    // Only an existing draft is cleared; a tool without one does not gain an empty entry.
    if (draftCliOptions_.contains(tool))
        draftCliOptions_.insert(tool, OnboardingDrafts::cleared(draftCliOptions_.value(tool)));
    if (currentHarnessSupportsEnvVars() && draftEnvVarOptions_.contains(tool))
        draftEnvVarOptions_.insert(tool, OnboardingDrafts::cleared(draftEnvVarOptions_.value(tool)));
    // The drafts were changed from outside the editor, so it has to be told. Unlike on the
    // status-line page, the page itself is not rebuilt.
    if (cliOptionsContent_)
        cliOptionsContent_->refresh();
    refreshCliFlagsButton();
}

void OnboardingWizardView::resetCliFlags()
{
    // The recommended state is merged into the user's stored catalog, so it cannot be worked out
    // without the settings.
    if (!appSettings_)
        return;
    const Harness tool = cliFlagsTool_;
    // Merges from the settings again, not from the draft: user-added options return as they were
    // last stored, and unsaved edits are dropped.
    draftCliOptions_.insert(tool, OnboardingDrafts::recommendedOptions(tool, *appSettings_));
    if (currentHarnessSupportsEnvVars())
        draftEnvVarOptions_.insert(tool, OnboardingDrafts::recommendedEnvVars(tool, *appSettings_));
    if (cliOptionsContent_)
        cliOptionsContent_->refresh();
    refreshCliFlagsButton();
}

void OnboardingWizardView::skipCliFlags()
{
    // Unlike Skip on the status-line page, this writes nothing: the settings keep their values and
    // the drafts stay in memory.
    if (step_ == Step::CliFlags)
        setStep(Step::Profiles);
}

void OnboardingWizardView::saveCliFlags()
{
    if (step_ != Step::CliFlags)
        return;
    if (appSettings_) {
        AppSettings& settings = *appSettings_;
        const QList<Harness> tools = enabledToolsList();
        QStringList files;
        // Walks the tools in their fixed order and leaves out those not enabled, so a draft left
        // over from a tool that was unchecked later is not saved.
        for (Harness tool : allHarnesses()) {
            if (!tools.contains(tool))
                continue;
            const HarnessFacts& facts = HarnessFacts::of(tool);
            if (draftCliOptions_.contains(tool)) {
                settings.setCliOptions(tool, draftCliOptions_.value(tool));
                // The draft goes into the settings in either case, but a file is listed only for a
                // tool that has options.
                if (facts.hasOptions())
                    files << QString::fromUtf8(facts.optionsFile);
            }
            if (facts.hasEnvVars() && draftEnvVarOptions_.contains(tool)) {
                settings.setEnvVarOptions(tool, draftEnvVarOptions_.value(tool));
                files << QString::fromUtf8(facts.envVarsFile);
            }
        }
        // A single call after the loop, when the settings already hold the drafts of every enabled
        // tool. Two tools with options, one of them with variables as well, give three names when
        // all their drafts exist.
        writeFileNames(files);
    }
    setStep(Step::Profiles);
}

// ---- Profiles ----

QWidget* OnboardingWizardView::profilesStep()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);

    auto* content = new QWidget;
    QVBoxLayout* column = contentColumn(content);
    column->addWidget(pageHeading(title(Step::Profiles),
                                  QStringLiteral("Profiles save a named set of flags and env vars so new panes start "
                                                 "preconfigured. Creating a profile is optional.")));
    // The list needs both objects; if either is missing, an empty widget takes its place so the
    // rest of the page is built the same way.
    QWidget* profiles = appSettings_ && appState_
                            ? environment_.editors.makeProfilesContent(*appState_, *appSettings_, nullptr)
                            : new QWidget;
    // QWIDGETSIZE_MAX is Qt's value for no maximum, used when the step sets no height limit.
    profiles->setMaximumHeight(int(stepLayouts().value(Step::Profiles).editorMaxHeight.value_or(QWIDGETSIZE_MAX)));
    profiles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(profiles);
    layout->addWidget(content);

    auto* bar = new QWidget;
    // A child widget paints the Window colour of its palette only with this switched on; otherwise
    // the parent shows through.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    // No top margin, because the content column above already ends with 24 pixels of its own.
    row->setContentsMargins(24, 0, 24, 24);
    row->addStretch(1);
    QPushButton* finishButton =
        Parts::prominentButton(QStringLiteral("Finish"), QStringLiteral("onboarding-profiles-finish-button"));
    // No draft is collected on this page, as the profile list saves its own changes; the button
    // therefore has nothing to store first.
    connect(finishButton, &QPushButton::clicked, this, &OnboardingWizardView::finish);
    row->addWidget(finishButton);
    layout->addWidget(bar);
    return page;
}

} // namespace zenquil
