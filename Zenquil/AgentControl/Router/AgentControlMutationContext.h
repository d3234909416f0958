#pragma once

#include "AgentControl/Router/AgentControlMutationResult.h"
#include "AgentControl/Snapshots/AgentControlSnapshotBuilder.h"
#include "AgentControl/Tokens/AgentControlSource.h"
#include "Models/CLIOptionConfig.h"
#include "Models/EnvVarConfig.h"
#include "Platform/Git/GitCommandRunner.h"
#include "Platform/Tracing/SpanAttributes.h"

#include <QList>
#include <QString>

#include <memory>

namespace zenquil {

class AgentControlSettingsWriter;
class AppSettings;
class AppState;
class Pane;
class PaneSetupLaunch;
class Tab;
class TracingService;
struct Profile;

// What every mutation tool works with: the live workspace and settings, where changed
// settings are written, the span recorder, and the scope-checked lookups shared by the tools.
// GUI thread only; a call holds it only for its own duration.
class AgentControlMutationContext {
public:
    static constexpr const char* spanName = "agent_control.mutation";

    AgentControlMutationContext(AppState& appState, AppSettings& appSettings, AgentControlSettingsWriter& settings,
                                TracingService& tracing);

    AppState& appState() const { return appState_; }
    AppSettings& appSettings() const { return appSettings_; }
    AgentControlSettingsWriter& settingsWriter() const { return settings_; }
    AgentControlSnapshotBuilder snapshots() const { return AgentControlSnapshotBuilder(appState_, appSettings_); }

    // What launches a new pane's tool once its worktree is known; null until the application
    // (or a test) installs one, and "panes_create" then fails before changing anything.
    const std::shared_ptr<PaneSetupLaunch>& paneLaunch() const { return paneLaunch_; }
    void setPaneLaunch(std::shared_ptr<PaneSetupLaunch> launch) { paneLaunch_ = std::move(launch); }
    // git for the worktree steps; absent: the standard runner.
    const std::optional<GitCommandRunner::Options>& gitOptions() const { return gitOptions_; }
    void setGitOptions(std::optional<GitCommandRunner::Options> options) { gitOptions_ = std::move(options); }
    GitCommandRunner gitRunner(const QString& directory) const;

    // The session file, written whole from the workspace; failures are the writer's.
    void saveSession() const;

    // "tool", "result", "scope" and the caller's pane and tab.
    static SpanAttributes spanAttributes(const QString& tool, const QString& result, const AgentControlSource& source);
    void record(const SpanAttributes& attributes) const;
    // A tool's own span after its change was made; `extra` adds targets and the like.
    void recordSucceeded(const QString& tool, const AgentControlSource& source, const SpanAttributes& extra = {}) const;
    // The same with another outcome ("partial_failure", "failed").
    void recordOutcome(const QString& tool, const QString& result, const AgentControlSource& source,
                       const SpanAttributes& extra) const;

    // Returns for a global caller; otherwise records "scope_denied" and throws the scope error.
    void requireGlobal(const AgentControlSource& source, const QString& name) const;
    // The tab or pane with this id when the caller may reach it. Not found (also for an id
    // that is no UUID) before out of scope.
    std::shared_ptr<Tab> visibleTab(const QString& id, const AgentControlSource& source,
                                    const QString& operation) const;
    std::shared_ptr<Pane> visiblePane(const QString& id, const AgentControlSource& source,
                                      const QString& operation) const;

    // Copies of a tool's catalogues; empty where the tool has none.
    QList<CLIOptionConfig> optionCatalog(Harness harness) const;
    QList<EnvVarConfig> environmentCatalog(Harness harness) const;
    // One observable change; nothing for the shell.
    void setOptionCatalog(const QList<CLIOptionConfig>& catalog, Harness harness) const;

    // profileID, the profile's snapshot and every profile's id in list order.
    AgentControlMutationResult profileMutationResult(const QString& operation, const QString& status,
                                                     const Profile& profile) const;
    QList<QUuid> profileOrder() const;

    // At most the first 200 characters as a reader sees them (whole grapheme clusters).
    static QString truncatedDescription(const QString& description);

private:
    AppState& appState_;
    AppSettings& appSettings_;
    AgentControlSettingsWriter& settings_;
    TracingService& tracing_;
    std::shared_ptr<PaneSetupLaunch> paneLaunch_;
    std::optional<GitCommandRunner::Options> gitOptions_;
};

} // namespace zenquil
