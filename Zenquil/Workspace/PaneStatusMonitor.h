#pragma once

#include "Models/CustomStatusLineField.h"
#include "Models/Harness.h"
#include "Models/PaneAttentionEvent.h"
#include "Models/StatusLineData.h"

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
    // Claude Code activity from its hook events; Cursor activity from its lifecycle files.
    enum class ClaudeLifecycle { Unknown, Working, Stopped };
    enum class CursorLifecycle { Unknown, Working, Stopped };

    // The Cursor status provider's switch for its attention-file watcher.
    class CursorAttentionWatcher {
    public:
        virtual ~CursorAttentionWatcher() = default;
        // Drops any pending delivery and the current watcher; with enabled (and the provider
        // not stopping) starts a new one on a fresh, empty attention file.
        virtual void configureAttentionWatcher(bool enabled) = 0;
    };

    PaneStatusMonitor() = default;
    ~PaneStatusMonitor() override = default;
    PaneStatusMonitor(const PaneStatusMonitor&) = delete;
    PaneStatusMonitor& operator=(const PaneStatusMonitor&) = delete;

    // The tool of the pane the monitor serves, fixed at creation.
    virtual Harness harness() const = 0;
    // Begins watching (status files and hooks or the tool's provider, timers, pull requests).
    virtual void start() = 0;
    // Ends every timer, watcher and provider and deletes the pane's temporary files; from then
    // on no OpenCode stop or permission reply is reported.
    virtual void stop() = 0;
    // The tool's provider when it is Cursor's; null for every other provider and for none.
    virtual CursorAttentionWatcher* cursorAttentionWatcher() = 0;
    // Keeps the fields this tool supports and (re)schedules them; results land in
    // currentData's customFields. Never fails.
    virtual void setCustomFields(const QList<CustomStatusLineField>& fields) { Q_UNUSED(fields); }
    // Rewrites the pane's Claude Code settings file (status-line command and hooks).
    virtual void writeSettingsFile() {}

    // The pane's latest merged status; none before any status arrived.
    const std::optional<StatusLineData>& currentData() const { return currentData_; }
    void setCurrentData(const std::optional<StatusLineData>& value);
    ClaudeLifecycle claudeLifecycle() const { return claudeLifecycle_; }
    void setClaudeLifecycle(ClaudeLifecycle value);
    CursorLifecycle cursorLifecycle() const { return cursorLifecycle_; }
    void setCursorLifecycle(CursorLifecycle value);
    // True while the OpenCode provider reports activity.
    bool isOpenCodeWorking() const { return isOpenCodeWorking_; }
    void setIsOpenCodeWorking(bool value);
    // The pane's profile name, passed on to custom-field commands.
    const std::optional<QString>& profileName() const { return profileName_; }
    void setProfileName(const std::optional<QString>& value);

signals:
    void currentDataChanged();
    void claudeLifecycleChanged();
    void cursorLifecycleChanged();
    void isOpenCodeWorkingChanged();
    void profileNameChanged();

    // The tool's and the pull request's events.
    void claudeHookAttention(const PaneAttentionEvent& event);
    // A Claude Code turn ended; turnFailed when it ended in an error (StopFailure).
    void claudeStopped(bool turnFailed = false);
    void opencodeStopped();
    void opencodeActivityChanged(bool active);
    void opencodeSessionBound(const QString& sessionID);
    void opencodePermissionReplied();
    void opencodePortRaceLost();
    void prMerged(qint64 number, const QString& title);
    void prClosed(qint64 number, const QString& title);
    void prReopened();

protected:
    // Reports one event to every listener.
    void reportClaudeHookAttention(const PaneAttentionEvent& event);
    void reportClaudeStopped(bool turnFailed = false);
    void reportOpencodeStopped();
    void reportOpencodeActivityChanged(bool active);
    void reportOpencodeSessionBound(const QString& sessionID);
    void reportOpencodePermissionReplied();
    void reportOpencodePortRaceLost();
    void reportPRMerged(qint64 number, const QString& title);
    void reportPRClosed(qint64 number, const QString& title);
    void reportPRReopened();

private:
    std::optional<StatusLineData> currentData_;
    ClaudeLifecycle claudeLifecycle_ = ClaudeLifecycle::Unknown;
    CursorLifecycle cursorLifecycle_ = CursorLifecycle::Unknown;
    bool isOpenCodeWorking_ = false;
    std::optional<QString> profileName_;
};

} // namespace zenquil
