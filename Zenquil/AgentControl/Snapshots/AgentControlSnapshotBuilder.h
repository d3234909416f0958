#pragma once

#include "AgentControl/Snapshots/AgentControlHarnessSnapshot.h"
#include "AgentControl/Snapshots/AgentControlNotificationSnapshot.h"
#include "AgentControl/Snapshots/AgentControlPaneStatusSnapshot.h"
#include "AgentControl/Snapshots/AgentControlProfileSnapshot.h"
#include "AgentControl/Snapshots/AgentControlScopeFilters.h"
#include "AgentControl/Snapshots/AgentControlStatusLineSnapshot.h"
#include "AgentControl/Snapshots/AgentControlWorkspaceSnapshot.h"
#include "AgentControl/Tokens/AgentControlSource.h"

#include <QList>
#include <QString>

namespace zenquil {

class AppSettings;
class AppState;
class Pane;
class Tab;
struct Profile;

// Turns the live workspace and settings into the records Agent Control hands out. Holds only
// the two references: every call reads the model as it is then, caches nothing and never
// fails, so any builder over the same workspace and settings answers the same. Building one
// costs nothing. GUI thread only.
class AgentControlSnapshotBuilder {
public:
    AgentControlSnapshotBuilder(const AppState& appState, const AppSettings& appSettings);

    const AgentControlScopeFilters& filters() const { return filters_; }

    // The visible tabs, each through tabSnapshot.
    AgentControlWorkspaceSnapshot workspaceSnapshot(const AgentControlSource& source) const;
    // One tab with the panes the caller sees (a pane caller only its own).
    AgentControlTabSnapshot tabSnapshot(const Tab& tab, const AgentControlSource& source) const;
    // One pane, without any scope check: the caller has established that it is visible.
    AgentControlPaneSnapshot paneSnapshot(const Pane& pane) const;

    // Reads nothing but its argument, so a profile just built or changed may be passed.
    static AgentControlProfileSnapshot profileSnapshot(const Profile& profile);
    QList<AgentControlProfileSnapshot> profileSnapshots(const AgentControlSource& source) const;
    // Exactly the four agent tools, in their fixed order; never the shell.
    QList<AgentControlHarnessSnapshot> harnessSnapshots() const;

    AgentControlStatusLineSnapshot statusLineSnapshot(const AgentControlSource& source) const;
    // One pane's live status, without any scope check.
    AgentControlPaneStatusSnapshot paneStatusSnapshot(const Pane& pane) const;
    // The workspace's notification list, kept by the pane and tab ids each entry recorded.
    QList<AgentControlNotificationSnapshot> notificationSnapshots(const AgentControlSource& source) const;

    // An extra argument with its value withheld: "--flag=value" keeps "--flag=<redacted>", a
    // short flag with its value glued on ("-pvalue") keeps "-p<redacted>", a flag alone stays,
    // anything else (the empty argument too) becomes "<redacted>".
    static QString redactedExtraArgument(const QString& argument);

private:
    QString paneActivity(const Pane& pane) const;
    static QString processState(const Pane& pane);

    const AppState& appState_;
    const AppSettings& appSettings_;
    AgentControlScopeFilters filters_;
};

} // namespace zenquil
