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

} // namespace zenquil
