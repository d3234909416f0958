/*
 * Builds the pane settings page, mostly from rows bound directly to a setting, and handles by hand
 * the two controls that need more. The shell picker works from shellSelection_, derived from the
 * stored shell whenever the page is shown, because "Other…" is a state of the page with no stored
 * value of its own. The scrollback editor only proposes limits: an equal or larger one is applied
 * at once, while a smaller one waits in pendingScrollback_ until the alert is answered.
 * AppSettings is held by reference and must outlive the page.
 */
#include "Views/Settings/PanesContent.h"

#include "Models/AppSettings.h"
#include "Platform/Process/ShellResolver.h"
#include "Platform/Settings/SettingsPersistence.h"
#include "Views/AlertBox.h"
#include "Views/ScrollbackLimitEditor.h"
#include "Views/Settings/BoundSettingRow.h"
#include "Views/Settings/SettingRow.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsFormSection.h"
#include "Views/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zenquil {

namespace {

using Option = BoundSettingRow::Option;
using Presentation = BoundSettingRow::Presentation;

constexpr int kShellControlWidth = 280;
constexpr int kBranchFieldWidth = 120;

// The control label may stay empty; the sidebar row under Focus Mode is the one that passes it.
Presentation toggleRow(const QString& title, const QString& description, const char* objectName,
                       const QString& controlLabel = {})
{
    Presentation p;
    p.title = title;
    p.description = description;
    p.objectName = QString::fromLatin1(objectName);
    p.controlLabel = controlLabel;
    return p;
}

// The row gets no description of its own because each option brings one. defaultCaption is the
// name shown for the default, such as "Fresh", not the value "fresh".
Presentation pickerRow(const QString& title, const QString& defaultCaption, const char* objectName,
                       QList<Option> options)
{
    Presentation p;
    p.title = title;
    p.defaultValue = defaultCaption;
    p.objectName = QString::fromLatin1(objectName);
    p.options = std::move(options);
    return p;
}

// A page row over a setting of the table; the table holds every plain setting of the page.
BoundSettingRow* tableRow(AppSettings& settings, const char* property, Presentation p)
{
    BoundSettingRow* row = BoundSettingRow::forProperty(settings, property, std::move(p));
    Q_ASSERT(row);
    return row;
}

} // namespace

// Hands over functions rather than results, so the shells are looked up again each time the picker
// is filled. Another environment can supply a fixed list instead.
PanesContent::Environment PanesContent::Environment::standard()
{
    return {[] { return ShellResolver::commonShells(); }, [] { return ShellResolver::detectedLoginShell(); }};
}

// The order of the sections here is their order on the page. The shell selection is derived last,
// since it needs both the picker and the custom path row to exist.
PanesContent::PanesContent(AppSettings& appSettings, AgentControlSettingsSection::ScopeUpdater updateScope,
                           Environment environment, QWidget* parent)
    : QWidget(parent)
    , appSettings_(appSettings)
    , environment_(std::move(environment))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new SettingsForm(this);
    layout->addWidget(form_);

    // ---- New Pane ----
    SettingsFormSection* newPane = form_->addSection(tr("New Pane"));
    // The default branch has a file of its own, outside the table: the rows name its members.
    newPane->addRow(new BoundSettingRow(
        appSettings_,
        {"isDefaultBranchEnabled", SettingsPersistence::defaultBranchFile, u"isEnabled", SettingsTableRow::Coding::Bool,
         true},
        toggleRow(tr("Default Branch"), tr("Start new panes from a specific branch by default."),
                  "settings-default-branch-toggle")));
    {
        Presentation p;
        p.title = tr("Branch Name");
        p.description = tr("Branch used as the base when creating new worktrees.");
        p.defaultValue = QStringLiteral("main");
        p.objectName = QStringLiteral("settings-default-branch-field");
        p.controlWidth = kBranchFieldWidth;
        p.monospaced = true;
        // "main" appears twice for different uses: above as the default shown to the user, here as
        // the default in the row's description of the setting. The two should be changed together.
        branchNameRow_ = new BoundSettingRow(appSettings_,
                                             {"defaultBranch", SettingsPersistence::defaultBranchFile, u"branchName",
                                              SettingsTableRow::Coding::String, QStringLiteral("main")},
                                             std::move(p));
        newPane->addRow(branchNameRow_);
        // Sets the state for the first display, as the signal connected below reports later
        // changes only.
        branchNameRow_->setVisible(appSettings_.isDefaultBranchEnabled());
        // Follows the setting and not the switch above, so a change made elsewhere also shows or
        // hides the name. Hiding the row leaves the stored name alone.
        connect(&appSettings_, &AppSettings::isDefaultBranchEnabledChanged, this,
                [this] { branchNameRow_->setVisible(appSettings_.isDefaultBranchEnabled()); });
    }
    // Each option lists the value, the name shown and the explanation. The values are not
    // translated; only the texts for the reader go through tr.
    newPane->addRow(tableRow(
        appSettings_, "worktreeBaseRef",
        pickerRow(tr("Starting Point"), tr("Fresh"), "settings-worktree-base-ref-picker",
                  {{QStringLiteral("fresh"), tr("Fresh"),
                    tr("Branch from origin/<default-branch> for a clean tree matching the remote.")},
                   {QStringLiteral("head"), tr("HEAD"),
                    tr("Branch from local HEAD, including unpushed commits and current branch state.")}})));
    newPane->addRow(tableRow(
        appSettings_, "existingWorktreeManagement",
        pickerRow(tr("If Branch Exists"), tr("Ask"), "settings-existing-worktree-management-picker",
                  {{QStringLiteral("ask"), tr("Ask"),
                    tr("Ask whether to take over management each time an existing worktree is reused.")},
                   {QStringLiteral("always"), tr("Always"),
                    tr("Automatically take over management of existing worktrees so they can be cleaned up later.")},
                   {QStringLiteral("never"), tr("Never"),
                    tr("Never manage existing worktrees \u2014 use them as-is without offering cleanup.")}})));

    // ---- Agent Control ----
    form_->addBlock(new AgentControlSettingsSection(appSettings_, std::move(updateScope)));

    // ---- Terminal ----
    SettingsFormSection* terminal = form_->addSection(tr("Terminal"));
    {
        // The picker keeps its own label in view, unlike the page's other controls.
        auto* shellControl = new QWidget;
        auto* shellLayout = new QHBoxLayout(shellControl);
        shellLayout->setContentsMargins(0, 0, 0, 0);
        shellLayout->setSpacing(8);
        auto* shellLabel = new QLabel(tr("Shell"), shellControl);
        shellPicker_ = new QComboBox(shellControl);
        shellPicker_->setObjectName(QStringLiteral("settings-shell-picker"));
        shellPicker_->setAccessibleName(tr("Shell"));
        shellPicker_->setFixedWidth(kShellControlWidth);
        shellLabel->setBuddy(shellPicker_);
        shellLayout->addWidget(shellLabel);
        shellLayout->addWidget(shellPicker_);
        terminal->addRow(new SettingRow(tr("Shell"), tr(kShellDescription), tr("Auto-detect"), shellControl));
        // activated is sent when the user chooses an entry, not when code sets the index, so
        // filling the picker does not count as a choice.
        connect(shellPicker_, &QComboBox::activated, this, &PanesContent::shellPicked);
    }
    {
        Presentation p;
        p.title = tr("Custom Path");
        p.description = tr("Full path to the shell executable.");
        p.objectName = QStringLiteral("settings-shell-custom-path-field");
        p.placeholder = QStringLiteral("/bin/zsh");
        p.monospaced = true;
        p.controlWidth = kShellControlWidth;
        // Also the writer of "shell-settings.json" for every change of the shell, whoever
        // makes it; only its visibility follows the picker.
        customShellRow_ = tableRow(appSettings_, "preferredShell", std::move(p));
        terminal->addRow(customShellRow_);
    }
    {
        // The callback goes to scrollbackProposed and not straight to the settings, so that a
        // reduction can be confirmed first.
        scrollbackEditor_ = new ScrollbackLimitEditor(
            appSettings_.defaultScrollback(), false, ScrollbackLimit::finite(ScrollbackLimit::defaultLines),
            QStringLiteral("settings-scrollback"),
            [this](const std::optional<ScrollbackLimit>& limit) { scrollbackProposed(limit); });
        scrollbackEditor_->setFixedWidth(kShellControlWidth);
        // The number is grouped by the user's locale: 10000 would read "10,000 lines" in US
        // English.
        const QString defaultCaption = tr("%1 lines").arg(QLocale().toString(ScrollbackLimit::defaultLines));
        auto* row = new SettingRow(tr("Scrollback History"),
                                   tr("Default history retained by terminal panes. Existing pane overrides are "
                                      "unchanged."),
                                   defaultCaption, scrollbackEditor_);
        terminal->addRow(row);
        // Brings the editor up to date after any change of the limit, including one applied by
        // this page.
        connect(&appSettings_, &AppSettings::defaultScrollbackChanged, this, [this] {
            scrollbackEditor_->setValue(appSettings_.defaultScrollback());
        });
    }
    terminal->addRow(tableRow(
        appSettings_, "autoSetSessionName",
        toggleRow(tr("Auto Session Name"),
                  tr("Passes --name <tab>/<pane> to Claude so sessions appear by name in claude resume and the "
                     "terminal title. Skipped if --name is set manually in CLI Options."),
                  "settings-auto-session-name-toggle")));
    // The caption "Show Prompt" names the default and matches the name of the "prompt" option;
    // renaming one means renaming the other.
    terminal->addRow(tableRow(
        appSettings_, "exitBehavior",
        pickerRow(tr("When Process Exits"), tr("Show Prompt"), "settings-exit-behavior-picker",
                  {{QStringLiteral("prompt"), tr("Show Prompt"),
                    tr("Show a prompt offering Restart, Open Shell, and Close when a process exits.")},
                   {QStringLiteral("autoShell"), tr("Open Shell"),
                    tr("Automatically replace the pane with a live shell when a process exits.")},
                   {QStringLiteral("close"), tr("Close Pane"), tr("Automatically close the pane when a process exits.")}})));

    // ---- Cleanup ----
    SettingsFormSection* cleanup = form_->addSection(tr("Cleanup"));
    cleanup->addRow(tableRow(
        appSettings_, "worktreeCleanupBehavior",
        pickerRow(tr("Worktree Cleanup"), tr("Ask"), "settings-worktree-cleanup-picker",
                  {{QStringLiteral("ask"), tr("Ask"), tr("Ask whether to clean up the worktree each time you close a pane.")},
                   {QStringLiteral("keep"), tr("Always Keep"), tr("Never delete worktrees when closing a pane.")},
                   {QStringLiteral("delete"), tr("Always Delete"),
                    tr("Automatically delete worktrees when closing a pane without asking.")}})));
    cleanup->addRow(tableRow(appSettings_, "continueOnRestart",
                             toggleRow(tr("Continue on Restart"),
                                       tr("Resume the last conversation when Claude, Cursor, or OpenCode panes reopen "
                                          "after a restart."),
                                       "settings-continue-on-restart-toggle")));

    // ---- Activity Indicators ----
    SettingsFormSection* activity = form_->addSection(tr("Activity Indicators"));
    activity->addRow(tableRow(appSettings_, "paneActivityIndicatorsEnabled",
                              toggleRow(tr("Show Activity Indicators"),
                                        tr("Show pane and tab activity indicators (idle ring, soft neutral working "
                                           "glow, crisp accent waiting dot)."),
                                        "settings-activity-indicators-toggle")));

    // ---- Focus Mode ----
    SettingsFormSection* focus = form_->addSection(tr("Focus Mode"));
    focus->addRow(tableRow(
        appSettings_, "focusModeTabSwitchBehavior",
        pickerRow(tr("When Switching Tabs"), tr("Remember Focus"), "settings-focus-mode-tab-switch-picker",
                  {{QStringLiteral("rememberFocus"), tr("Remember Focus"),
                    tr("Return to the focused pane when switching back to a tab.")},
                   {QStringLiteral("showAllPanes"), tr("Show All Panes"),
                    tr("Restore the pane grid whenever you leave a tab.")}})));
    // The extra control label adds "While Focused", a condition the short title leaves out.
    focus->addRow(tableRow(appSettings_, "hideNotificationSidebarWhileFocused",
                           toggleRow(tr("Hide Notification Sidebar"),
                                     tr("Use the full tab-body width while a pane is focused."),
                                     "settings-focus-mode-hide-sidebar-toggle",
                                     tr("Hide Notification Sidebar While Focused"))));

    deriveShellSelection();
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored, and leave the picker alone. If "/bin/bash" is stored and the user picks "Other…"
// without typing a path, that choice survives minimizing but is dropped when the page is hidden
// and shown again.
void PanesContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the page comes into view the picker starts again from the stored shell.
    if (!event->spontaneous())
        deriveShellSelection();
}

// Refills the picker and works out which entry stands for the stored shell, without changing the
// setting. With "/bin/bash" and "/bin/zsh" listed, a stored "/bin/zsh" selects itself, an empty
// text selects Auto-detect, and "/opt/fish" selects "Other…" and shows the path field.
void PanesContent::deriveShellSelection()
{
    // Either function may be unset; the list or the detected name is then empty and the picker
    // still gets its first and last entries.
    const QStringList shells = environment_.commonShells ? environment_.commonShells() : QStringList();
    const QString detected = environment_.detectedLoginShell ? environment_.detectedLoginShell() : QString();
    {
        // Clearing and adding entries moves the current index, which would otherwise be announced
        // as a change.
        const QSignalBlocker blocker(shellPicker_);
        shellPicker_->clear();
        // The entry's data is the empty text, the same value that means Auto-detect in the
        // settings, so shellPicked can store it as it is.
        shellPicker_->addItem(tr("Auto-detect (%1)").arg(detected), QString());
        for (const QString& shell : shells)
            shellPicker_->addItem(shell, shell);
        shellPicker_->addItem(tr("Other\u2026"), QString::fromLatin1(kOtherShellTag));
    }
    // Exact text: a value of blanks only is a custom path, not Auto-detect.
    const QString stored = appSettings_.preferredShell();
    // Tested before the list, so an empty setting means Auto-detect whatever the list contains.
    if (stored.isEmpty())
        shellSelection_ = QString();
    else if (shells.contains(stored))
        shellSelection_ = stored;
    else
        shellSelection_ = QString::fromLatin1(kOtherShellTag);
    showShellSelection();
}

// Finds the entry by its data and not by its text, since the Auto-detect text includes the
// detected shell. It relies on shellSelection_ being the data of an entry, which holds because
// both callers take it from the entries. A listed path typed into the custom field keeps "Other…"
// selected until the page is next shown.
void PanesContent::showShellSelection()
{
    const QSignalBlocker blocker(shellPicker_);
    shellPicker_->setCurrentIndex(shellPicker_->findData(shellSelection_));
    customShellRow_->setVisible(shellSelection_ == QLatin1String(kOtherShellTag));
}

void PanesContent::shellPicked(int index)
{
    const QString tag = shellPicker_->itemData(index).toString();
    // Choosing the current entry again changes nothing, so a custom path is not disturbed.
    if (tag == shellSelection_)
        return;
    // Updated first, so the path field appears or disappears for every choice, including "Other…",
    // which returns before the setting is touched.
    shellSelection_ = tag;
    showShellSelection();
    // "Other…" only opens the path field; the shell stays what it was until a path is typed.
    if (tag == QLatin1String(kOtherShellTag))
        return;
    // Replaces any custom path: the tag is a listed shell, or the empty text for Auto-detect.
    appSettings_.setPreferredShell(tag);
}

// Decides whether a proposed limit can be applied at once. With 10000 lines set, 10000 or 20000 is
// applied directly, while 5000 is held back and the alert opens. A proposal without a limit is
// ignored.
void PanesContent::scrollbackProposed(const std::optional<ScrollbackLimit>& limit)
{
    if (!limit)
        return;
    if (limit->effectiveLines() >= appSettings_.defaultScrollback().effectiveLines()) {
        applyScrollback(*limit);
        return;
    }
    // Fewer lines discard history at once: ask first.
    pendingScrollback_ = *limit;
    // While the alert is open a further reduction replaces the pending one without opening a
    // second alert. If 5000 is followed by 3000, confirming applies 3000.
    if (reductionAlert_)
        return;
    QMessageBox* alert = AlertBox::make(this, QStringLiteral("settings-scrollback-reduction-alert"));
    alert->setWindowModality(Qt::WindowModal);
    // open() below returns at once, so no code here waits to delete the alert; it goes away by
    // itself after closing.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(tr("Reduce Scrollback History?"));
    alert->setInformativeText(tr("Oldest retained terminal lines are discarded immediately and cannot be recovered."));
    QPushButton* reduce = alert->addButton(tr("Reduce History"), QMessageBox::DestructiveRole);
    reduce->setObjectName(QStringLiteral("settings-scrollback-reduce-button"));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("settings-scrollback-cancel-button"));
    // Enter therefore keeps the history; discarding it takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Any way of closing but "Reduce History" (Cancel, Escape, the window's close) cancels.
    connect(alert, &QMessageBox::finished, this, [this, alert, reduce] {
        if (alert->clickedButton() == reduce)
            confirmReduction();
        else
            cancelReduction();
    });
    reductionAlert_ = alert;
    alert->open();
}

// Both the direct path and the confirmed one end here. The editor is then refreshed by the
// defaultScrollbackChanged connection made in the constructor.
void PanesContent::applyScrollback(const ScrollbackLimit& limit)
{
    appSettings_.setDefaultScrollback(limit);
}

void PanesContent::confirmReduction()
{
    if (!pendingScrollback_)
        return;
    // Copied before the reset, which destroys the value held in the optional.
    const ScrollbackLimit limit = *pendingScrollback_;
    pendingScrollback_.reset();
    applyScrollback(limit);
    scrollbackEditor_->setFiniteLinesText(QString::number(limit.effectiveLines()));
}

void PanesContent::cancelReduction()
{
    // The setting was never changed, so no change signal will correct the editor. If 5000 was
    // typed over 10000, the field has to be put back to 10000 here.
    pendingScrollback_.reset();
    scrollbackEditor_->setFiniteLinesText(QString::number(appSettings_.defaultScrollback().effectiveLines()));
}

} // namespace zenquil
