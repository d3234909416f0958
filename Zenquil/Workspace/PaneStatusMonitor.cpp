#include "Workspace/PaneStatusMonitor.h"

#include "Models/AssignIfChanged.h"
#include "Models/HarnessFacts.h"

namespace zenquil {

void PaneStatusMonitor::setCurrentData(const std::optional<StatusLineData>& value)
{
    if (assignIfChanged(currentData_, value))
        emit currentDataChanged();
}

void PaneStatusMonitor::setActivity(PaneActivity value)
{
    using State = PaneActivity::State;
    switch (HarnessFacts::of(value.tool).activityForm) {
    case HarnessFacts::ActivityForm::None:
        return;
    case HarnessFacts::ActivityForm::WorkingFlag:
        if (value.state == State::Stopped)
            value.state = State::Unknown;
        break;
    case HarnessFacts::ActivityForm::Lifecycle:
        break;
    }
    if (assignIfChanged(activity_, value))
        emit activityChanged();
}

void PaneStatusMonitor::setViewOf(Harness tool, PaneActivity::State state)
{
    if (state == PaneActivity::State::Unknown && activity_.tool != tool)
        return;
    setActivity({.tool = tool, .state = state});
}

void PaneStatusMonitor::setClaudeLifecycle(ClaudeLifecycle value)
{
    setViewOf(Harness::Claude, value);
}

void PaneStatusMonitor::setCursorLifecycle(CursorLifecycle value)
{
    setViewOf(Harness::Cursor, value);
}

bool PaneStatusMonitor::isOpenCodeWorking() const
{
    return activity_.stateOf(Harness::OpenCode) == PaneActivity::State::Working;
}

void PaneStatusMonitor::setIsOpenCodeWorking(bool value)
{
    setViewOf(Harness::OpenCode, value ? PaneActivity::State::Working : PaneActivity::State::Unknown);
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
    setViewOf(tool, activity);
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
