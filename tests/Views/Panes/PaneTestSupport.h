#pragma once

#include "Models/AppSettings.h"
#include "Workspace/AppState.h"
#include "Workspace/WorkspaceTestDoubles.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "support/TestDeadline.h"

#include <QTest>

#include <memory>

namespace zenquil::testing {

inline constexpr int kProcessWaitMs = 10000;

using ProcessKind = TerminalController::ProcessState::Kind;

// A controller whose process has started: `cat` keeps running until terminated; a command
// line runs through /bin/sh and ends with its own status.
inline std::shared_ptr<TerminalController> runningController(const QStringList& command = {})
{
    auto controller = std::make_shared<TerminalController>();
    if (command.isEmpty()) {
        controller->setPendingShell(QStringLiteral("/bin/cat"));
    } else {
        controller->setPendingShell(QStringLiteral("/bin/sh"));
        controller->setPendingCommandArgs(command);
    }
    controller->startProcess();
    return controller;
}

inline bool waitForKind(const TerminalController& controller, ProcessKind kind)
{
    return zenquil::testing::waitForCondition([&] { return controller.processState().kind() == kind; }, kProcessWaitMs);
}

// Ends a controller's process (if any) and waits for it, so no child outlives the test.
inline void stopController(const std::shared_ptr<TerminalController>& controller)
{
    if (controller && controller->session()->isProcessRunning()) {
        controller->session()->terminate();
        waitForKind(*controller, ProcessKind::Exited);
    }
}

// A monitor the tests drive through its setters.
class ScriptedMonitor final : public PaneStatusMonitor {
public:
    explicit ScriptedMonitor(Harness harness = Harness::Claude)
        : harness_(harness)
    {
    }
    int settingsFileWrites = 0;
    Harness harness() const override { return harness_; }
    void start() override {}
    void stop() override {}
    void refreshLaunchFiles() override { ++settingsFileWrites; }

    void setSessionState(const std::optional<QString>& state)
    {
        StatusLineData data;
        data.sessionStatus = StatusLineData::SessionStatus{state};
        setCurrentData(data);
    }

private:
    Harness harness_;
};

inline PaneNotification notificationFor(const Pane& pane, bool isPriority,
                                        NotificationKind kind = NotificationKind::TerminalBell)
{
    PaneNotification notification;
    notification.id = Uuid::create();
    notification.paneID = pane.id();
    notification.paneName = pane.name();
    notification.isPriority = isPriority;
    notification.kind = kind;
    return notification;
}

} // namespace zenquil::testing
