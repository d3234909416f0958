#include "Workspace/PaneStatusMonitor.h"

#include "Models/AssignIfChanged.h"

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

void PaneStatusMonitor::reportClaudeHookAttention(const PaneAttentionEvent& event)
{
    emit claudeHookAttention(event);
}

void PaneStatusMonitor::reportClaudeStopped(bool turnFailed)
{
    emit claudeStopped(turnFailed);
}

void PaneStatusMonitor::reportOpencodeStopped()
{
    emit opencodeStopped();
}

void PaneStatusMonitor::reportOpencodeActivityChanged(bool active)
{
    emit opencodeActivityChanged(active);
}

void PaneStatusMonitor::reportOpencodeSessionBound(const QString& sessionID)
{
    emit opencodeSessionBound(sessionID);
}

void PaneStatusMonitor::reportOpencodePermissionReplied()
{
    emit opencodePermissionReplied();
}

void PaneStatusMonitor::reportOpencodePortRaceLost()
{
    emit opencodePortRaceLost();
}

void PaneStatusMonitor::reportPRMerged(qint64 number, const QString& title)
{
    emit prMerged(number, title);
}

void PaneStatusMonitor::reportPRClosed(qint64 number, const QString& title)
{
    emit prClosed(number, title);
}

void PaneStatusMonitor::reportPRReopened()
{
    emit prReopened();
}

} // namespace zenquil
