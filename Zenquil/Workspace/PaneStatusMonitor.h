#pragma once

#include "Models/CustomStatusLineField.h"
#include "Models/Harness.h"
#include "Models/PaneAttentionEvent.h"
#include "Models/StatusLineData.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zenquil {

// One pane's status watcher as the pane sees it: it is started once after the pane has set
// its callbacks and stopped before the pane drops it. The pane owns it alone.
// GUI thread only; callbacks and change signals are invoked there. The observable state is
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
    // Ends every timer, watcher and provider, deletes the pane's temporary files and clears
    // onOpencodeStopped and onOpencodePermissionReplied.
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

    // The pane's callbacks, absent until the pane sets them. Each may be absent when the monitor
    // wants to call it; the monitor then skips it. Every event is also a signal below, for the
    // listeners beside the pane.
    std::function<void(const PaneAttentionEvent&)> onClaudeHookAttention;
    std::function<void()> onClaudeStopped;
    std::function<void()> onOpencodeStopped;
    std::function<void(bool active)> onOpencodeActivityChanged;
    std::function<void(const QString& sessionID)> onOpencodeSessionBound;
    std::function<void()> onOpencodePermissionReplied;
    std::function<void()> onOpencodePortRaceLost;
    std::function<void(qint64 number, const QString& title)> onPRMerged;
    std::function<void(qint64 number, const QString& title)> onPRClosed;
    std::function<void()> onPRReopened;

signals:
    void currentDataChanged();
    void claudeLifecycleChanged();
    void cursorLifecycleChanged();
    void isOpenCodeWorkingChanged();
    void profileNameChanged();

    // The same events as the callbacks, each emitted right after its callback ran.
    void claudeHookAttention(const PaneAttentionEvent& event);
    void claudeStopped();
    void opencodeStopped();
    void opencodeActivityChanged(bool active);
    void opencodeSessionBound(const QString& sessionID);
    void opencodePermissionReplied();
    void opencodePortRaceLost();
    void prMerged(qint64 number, const QString& title);
    void prClosed(qint64 number, const QString& title);
    void prReopened();

protected:
    // Hands one event to the pane's callback, when set, then to the signal's listeners (unless
    // the callback destroyed the monitor).
    void reportClaudeHookAttention(const PaneAttentionEvent& event);
    void reportClaudeStopped();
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
