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

void PaneStatusMonitor::reportToolEvent(const PaneToolEvent& event)
{
    if (event.kind == PaneToolEvent::Kind::ActivityChanged)
        setActivity(event.tool, event.activity);
    emit toolEvent(event);
}

void PaneStatusMonitor::setActivity(Harness tool, PaneToolEvent::Activity activity)
{
    // The views read one state per kind of source: hook-driven turns, lifecycle files, a server.
    using Activity = PaneToolEvent::Activity;
    const auto lifecycle = [activity](auto unknown, auto working, auto stopped) {
        return activity == Activity::Working ? working : activity == Activity::Stopped ? stopped : unknown;
    };
    switch (tool) {
    case Harness::Claude:
        setClaudeLifecycle(lifecycle(ClaudeLifecycle::Unknown, ClaudeLifecycle::Working, ClaudeLifecycle::Stopped));
        break;
    case Harness::Cursor:
        setCursorLifecycle(lifecycle(CursorLifecycle::Unknown, CursorLifecycle::Working, CursorLifecycle::Stopped));
        break;
    case Harness::OpenCode:
        setIsOpenCodeWorking(activity == Activity::Working);
        break;
    case Harness::Codex:
    case Harness::Shell:
        break;
    }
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
