#pragma once

#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Models/Harness.h"
#include "Models/HarnessSet.h"
#include "Models/PaneCreationSummary.h"
#include "Models/Profile.h"
#include "Models/ScrollbackLimit.h"
#include "Platform/Git/GitWorktreeListEntry.h"
#include "Workspace/NewPane/OptionState.h"
#include "Workspace/PaneCreationRequest.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class Tab;

// The state behind the New Pane sheet: a new pane in a tab, or (with a refreshing pane) a
// relaunch of one of its panes with new options. The mode is fixed for the form's life.
//
// Stored fields have x(), setX() and xChanged(), emitting only on a real change. Everything
// else is computed afresh from the fields, the settings and the workspace on every read;
// derivedStateChanged() tells the sheet that an input of those (settings, tabs, panes) moved.
//
// An option or variable without a state counts as its catalog default everywhere (rows,
// command line, summary): see optionState()/envVarState(). GUI thread only.
class NewPaneFormModel : public QObject {
    Q_OBJECT

public:
    NewPaneFormModel(AppState& appState, AppSettings& appSettings, std::shared_ptr<Tab> tab,
                     std::shared_ptr<Pane> refreshingPane = nullptr, QObject* parent = nullptr);
    ~NewPaneFormModel() override;

    AppState* appState() const { return appState_; }
    AppSettings* appSettings() const { return appSettings_; }
    const std::shared_ptr<Tab>& tab() const { return tab_; }
    const std::shared_ptr<Pane>& refreshingPane() const { return refreshingPane_; }
    bool isRefreshing() const { return bool(refreshingPane_); }

    // ---- Stored fields ----
    const QString& sessionInput() const { return sessionInput_; }
    void setSessionInput(const QString& value);
    Harness selectedHarness() const { return selectedHarness_; }
    void setSelectedHarness(Harness value);
    const std::optional<QUuid>& selectedProfileID() const { return selectedProfileID_; }
    void setSelectedProfileID(const std::optional<QUuid>& value);
    const QMap<QString, OptionState>& optionStates() const { return optionStates_; }
    void setOptionStates(const QMap<QString, OptionState>& value);
    const QMap<QString, OptionState>& envVarStates() const { return envVarStates_; }
    void setEnvVarStates(const QMap<QString, OptionState>& value);
    bool isPriority() const { return isPriority_; }
    void setIsPriority(bool value);
    bool agentControlInjectionEnabled() const { return agentControlInjectionEnabled_; }
    void setAgentControlInjectionEnabled(bool value);
    const std::optional<ScrollbackLimit>& scrollbackOverride() const { return scrollbackOverride_; }
    void setScrollbackOverride(const std::optional<ScrollbackLimit>& value);
    const QString& scrollbackLinesText() const { return scrollbackLinesText_; }
    void setScrollbackLinesText(const QString& value);
    // The tools whose program a lookup did not find; a new pane cannot use them.
    const HarnessSet& missingTools() const { return missingTools_; }
    void setToolFound(Harness tool, bool found);

    // ---- One row of the options sheet ----
    // The option's state, or without one its default: on when isDefaultEnabled, no value.
    OptionState optionState(const CLIOptionConfig& option) const;
    // Replaces one option's state.
    void setOptionState(const QString& optionID, const OptionState& state);
    // The variable's state, or without one: on when isDefaultEnabled, its default value.
    OptionState envVarState(const EnvVarConfig& variable) const;
    void setEnvVarState(const QString& variableID, const OptionState& state);
    static OptionState defaultState(const CLIOptionConfig& option);
    static OptionState defaultState(const EnvVarConfig& variable);

    // ---- Computed ----
    // Claude Code, Codex, Cursor, OpenCode as far as they are active; never the shell.
    QList<Harness> activeToolList() const;
    // The selected tool's option and variable catalogs from the settings.
    QList<CLIOptionConfig> activeOptions() const;
    QList<EnvVarConfig> currentEnvVarOptions() const;
    // The selected profile when it still exists.
    std::optional<Profile> selectedProfile() const;
    // What the options sheet shows at once, and what it keeps behind a disclosure.
    QList<CLIOptionConfig> visibleCLIOptions() const;
    QList<EnvVarConfig> visibleEnvVars() const;
    QList<CLIOptionConfig> hiddenCLIOptions() const;
    QList<EnvVarConfig> hiddenEnvVarOptions() const;
    bool isFormModifiedFromProfile() const;
    // The session field trimmed of white space and line breaks.
    QString trimmedSessionInput() const;
    // The message shown under the session field, or none: for a new pane, first that the
    // selected tool was not found.
    std::optional<QString> validationError() const;
    bool canSubmit() const;
    // The repository's worktrees as git listed them for the sheet; until then the preview
    // cannot know an existing checkout.
    const std::optional<QList<GitWorktreeListEntry>>& checkouts() const { return checkouts_; }
    void setCheckouts(const QList<GitWorktreeListEntry>& checkouts);
    // The folder of a listed checkout outside the managed folder that the typed text names,
    // which the creation would take over rather than add a worktree.
    std::optional<QString> existingCheckoutToTakeOver() const;
    // "<folder>/.zenquil/worktrees/<typed text or <name>>"; for a checkout taken over, its
    // folder ("<folder>" for the tab's own) and whether the creation will ask to manage it.
    QString worktreePathPreview() const;
    PaneCreationSummary paneCreationSummary() const;
    // E.g. "Priority off • Control on • Global scrollback".
    QString advancedSettingsSummary() const;

    // Without a profile: the available options; with one: those it enables or shows on pane
    // creation, in catalog order either way.
    static QList<CLIOptionConfig> defaultVisibleCLIOptions(const QList<CLIOptionConfig>& catalog,
                                                           const std::optional<Profile>& profile);
    static QList<EnvVarConfig> defaultVisibleEnvVars(const QList<EnvVarConfig>& catalog,
                                                     const std::optional<Profile>& profile);

    // ---- Filling and reading the option states ----
    // The selected profile's states (switching to its tool first), else the global defaults.
    void applyProfileOrDefaults();
    // A state for every available option and variable of the selected tool from the catalog
    // defaults; a refresh also switches on "--continue".
    void initializeOptionStatesFromGlobal();
    // The enabled options' arguments in catalog order; a refreshed OpenCode pane bound to a
    // session resumes it unless "--session" is already given.
    QStringList buildExtraArgs() const;
    static QStringList buildExtraArgs(const QList<CLIOptionConfig>& options, const QMap<QString, OptionState>& states);
    // Enabled variables with a value that is not blank, trimmed of spaces and tabs.
    QMap<QString, QString> buildExtraEnvVars() const;

    // ---- Submission ----
    // Agent Control for the pane under the settings' policy and the form's switch, as the
    // creation will decide it; for the summary.
    bool effectiveAgentControlInjection() const;
    // The override with a typed line count applied (clamped); a text that does not read as a
    // whole number leaves the override's own count.
    std::optional<ScrollbackLimit> effectiveScrollback() const;
    // What a submission passes on, read from the current state.
    PaneCreationRequest makeRequest() const;
    // Clears the session field and asks the sheet to close.
    void finishSubmission();

    // ---- The sheet's handlers ----
    // When the sheet is shown: takes the refreshing pane's values, falls back to an active
    // tool, presets the Agent Control switch, preselects the first profile of an active tool
    // (new pane only) and fills the option states.
    void prepareForPresentation();
    // The user picked a profile ("Custom": none) or a tool.
    void chooseProfile(const std::optional<QUuid>& profileID);
    void chooseHarness(Harness harness);

signals:
    void sessionInputChanged();
    void selectedHarnessChanged();
    void selectedProfileIDChanged();
    void optionStatesChanged();
    void envVarStatesChanged();
    void isPriorityChanged();
    void agentControlInjectionEnabledChanged();
    void scrollbackOverrideChanged();
    void scrollbackLinesTextChanged();
    // Settings, tabs or panes that computed members read have changed.
    void derivedStateChanged();
    // The submission is done; the sheet closes.
    void dismissRequested();

private:
    // Follows the tabs and panes that validation reads; notifies unless told otherwise.
    void watchWorkspace(bool notify = true);

    QPointer<AppState> appState_;
    QPointer<AppSettings> appSettings_;
    std::shared_ptr<Tab> tab_;
    std::shared_ptr<Pane> refreshingPane_;

    QString sessionInput_;
    Harness selectedHarness_ = Harness::Claude;
    std::optional<QUuid> selectedProfileID_;
    QMap<QString, OptionState> optionStates_;
    QMap<QString, OptionState> envVarStates_;
    bool isPriority_ = false;
    bool agentControlInjectionEnabled_ = true;
    std::optional<ScrollbackLimit> scrollbackOverride_;
    QString scrollbackLinesText_;
    HarnessSet missingTools_;
    std::optional<QList<GitWorktreeListEntry>> checkouts_;
    QList<QMetaObject::Connection> workspaceConnections_;
};

} // namespace zenquil
