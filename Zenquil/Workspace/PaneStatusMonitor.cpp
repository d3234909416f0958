#include "Workspace/PaneStatusMonitor.h"

#include "Models/AssignIfChanged.h"

#include <QPointer>

namespace zenquil {

void PaneStatusMonitor::setCurrentData(const std::optional<StatusLineData>& value)
{
    if (assignIfChanged(currentData_, value))
        emit currentDataChanged();
}

void PaneStatusMonitor::setClaudeLifecycle(ClaudeLifecycle value)
{
    if (assignIfChanged(claudeLifecycle_, value))
        emit claudeLifecycleChanged();
}

void PaneStatusMonitor::setCursorLifecycle(CursorLifecycle value)
{
    if (assignIfChanged(cursorLifecycle_, value))
        emit cursorLifecycleChanged();
}

void PaneStatusMonitor::setIsOpenCodeWorking(bool value)
{
    if (assignIfChanged(isOpenCodeWorking_, value))
        emit isOpenCodeWorkingChanged();
}

void PaneStatusMonitor::setProfileName(const std::optional<QString>& value)
{
    if (assignIfChanged(profileName_, value))
        emit profileNameChanged();
}

namespace {

template <typename Callback, typename Signal, typename... Args>
void report(PaneStatusMonitor* monitor, const Callback& callback, Signal signal, const Args&... args)
{
    const QPointer<PaneStatusMonitor> alive(monitor);
    if (callback)
        callback(args...);
    if (alive)
        emit(monitor->*signal)(args...);
}

} // namespace

void PaneStatusMonitor::reportClaudeHookAttention(const PaneAttentionEvent& event)
{
    report(this, onClaudeHookAttention, &PaneStatusMonitor::claudeHookAttention, event);
}

void PaneStatusMonitor::reportClaudeStopped()
{
    report(this, onClaudeStopped, &PaneStatusMonitor::claudeStopped);
}

void PaneStatusMonitor::reportOpencodeStopped()
{
    report(this, onOpencodeStopped, &PaneStatusMonitor::opencodeStopped);
}

void PaneStatusMonitor::reportOpencodeActivityChanged(bool active)
{
    report(this, onOpencodeActivityChanged, &PaneStatusMonitor::opencodeActivityChanged, active);
}

void PaneStatusMonitor::reportOpencodeSessionBound(const QString& sessionID)
{
    report(this, onOpencodeSessionBound, &PaneStatusMonitor::opencodeSessionBound, sessionID);
}

void PaneStatusMonitor::reportOpencodePermissionReplied()
{
    report(this, onOpencodePermissionReplied, &PaneStatusMonitor::opencodePermissionReplied);
}

void PaneStatusMonitor::reportOpencodePortRaceLost()
{
    report(this, onOpencodePortRaceLost, &PaneStatusMonitor::opencodePortRaceLost);
}

void PaneStatusMonitor::reportPRMerged(qint64 number, const QString& title)
{
    report(this, onPRMerged, &PaneStatusMonitor::prMerged, number, title);
}

void PaneStatusMonitor::reportPRClosed(qint64 number, const QString& title)
{
    report(this, onPRClosed, &PaneStatusMonitor::prClosed, number, title);
}

void PaneStatusMonitor::reportPRReopened()
{
    report(this, onPRReopened, &PaneStatusMonitor::prReopened);
}

} // namespace zenquil
