#pragma once

#include "Models/CustomStatusLineField.h"
#include "Models/Harness.h"
#include "Models/PaneActivity.h"
#include "Models/PaneAttentionEvent.h"
#include "Models/StatusLineData.h"
#include "Workspace/PaneToolEvent.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zenquil {

// One pane's status watcher as the pane sees it: it is started once after the pane listens to
// its events and stopped before the pane drops it. The pane owns it alone; any number of
// listeners may follow its events beside the pane. GUI thread only; every signal is emitted
// there. The observable state is
// kept here, so the views read one shape whichever provider feeds it.
class PaneStatusMonitor : public QObject {
    Q_OBJECT
public:
    // Claude Code activity from its hook events; Cursor activity from its lifecycle files. Both
    // are views of the one activity below.
    using ClaudeLifecycle = PaneActivity::State;
    using CursorLifecycle = PaneActivity::State;

    PaneStatusMonitor() = default;
    ~PaneStatusMonitor() override = default;
    PaneStatusMonitor(const PaneStatusMonitor&) = delete;
    PaneStatusMonitor& operator=(const PaneStatusMonitor&) = delete;

    // The tool of the pane the monitor serves, fixed at creation.
    virtual Harness harness() const = 0;
    // Begins watching (status files and hooks or the tool's provider, timers, pull requests).
    virtual void start() = 0;
    // Ends every timer, watcher and provider and deletes the pane's temporary files; from then
    // on no turn end or permission reply is reported.
    virtual void stop() = 0;
    // Drops any pending attention delivery of the tool's hooks and, with enabled, follows a
    // fresh attention file; nothing for a tool without such a watcher.
    virtual void configureAttentionWatcher(bool enabled) { Q_UNUSED(enabled); }
    // Keeps the fields this tool supports and (re)schedules them; results land in
    // currentData's customFields. Never fails.
    virtual void setCustomFields(const QList<CustomStatusLineField>& fields) { Q_UNUSED(fields); }
    // Rewrites the launch files that hold settings (after one of those settings changed).
    virtual void refreshLaunchFiles() {}

    // The pane's latest merged status; none before any status arrived.
    const std::optional<StatusLineData>& currentData() const { return currentData_; }
    void setCurrentData(const std::optional<StatusLineData>& value);
    // The agent's turn as the pane's tool last reported it; what every reader of activity reads.
    // Only what the tool's facts let the indicator show is kept (a tool whose reports are not
    // shown leaves it as it is).
    const PaneActivity& activity() const { return activity_; }
    void setActivity(PaneActivity value);
    // Each tool's own view of the activity. Setting one to unknown (false) while another tool's
    // activity is held leaves that activity alone, since the view already reads so.
    ClaudeLifecycle claudeLifecycle() const { return activity_.stateOf(Harness::Claude); }
    void setClaudeLifecycle(ClaudeLifecycle value);
    CursorLifecycle cursorLifecycle() const { return activity_.stateOf(Harness::Cursor); }
    void setCursorLifecycle(CursorLifecycle value);
    // True while the OpenCode provider reports activity.
    bool isOpenCodeWorking() const;
    void setIsOpenCodeWorking(bool value);
    // The pane's profile name, passed on to custom-field commands.
    const std::optional<QString>& profileName() const { return profileName_; }
    void setProfileName(const std::optional<QString>& value);

signals:
    void currentDataChanged();
    // activity, and with it every tool's view of it, changed.
    void activityChanged();
    void profileNameChanged();

    // What the tool reported beside its status; the activity state above is already set.
    void toolEvent(const PaneToolEvent& event);
    // The pull request's events.
    void prMerged(qint64 number, const QString& title);
    void prClosed(qint64 number, const QString& title);
    void prReopened();

protected:
    // Reports one event to every listener; an activity change first sets the state above.
    void reportToolEvent(const PaneToolEvent& event);
    // Sets the activity state of the tool without an event.
    void setActivity(Harness tool, PaneToolEvent::Activity activity);
    void reportPRMerged(qint64 number, const QString& title);
    void reportPRClosed(qint64 number, const QString& title);
    void reportPRReopened();

private:
    void setViewOf(Harness tool, PaneActivity::State state);

    std::optional<StatusLineData> currentData_;
    PaneActivity activity_;
    std::optional<QString> profileName_;
};

} // namespace zenquil
