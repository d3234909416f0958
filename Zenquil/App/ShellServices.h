#pragma once

#include "Views/WindowActivation.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace zenquil {

class AppSettings;
class AppState;
class TerminalOutputScheduler;

// What the application shell needs from services that other parts of the program provide.
// Each is optional: a missing one is a service this build does not run yet.

// The Agent Control server, which must stop before the process ends.
class AgentControlStopping {
public:
    virtual ~AgentControlStopping() = default;
    virtual QCoro::Task<void> stop() = 0;
};

// Writes (the session, the settings) that may still be waiting for the end of their turn.
class PendingSessionWrite {
public:
    virtual ~PendingSessionWrite() = default;
    virtual void flush() = 0;
};

// The system-notification coordinator's state.
class NotificationResponseState {
public:
    virtual ~NotificationResponseState() = default;
    // True while a click on a delivered notification is being handled.
    virtual bool isHandlingNotificationResponse() const = 0;
};

// The check for auxiliary windows that opened without being asked for.
class AuxiliaryWindowCheck {
public:
    virtual ~AuxiliaryWindowCheck() = default;
    virtual void checkOpenWindows() = 0;
};

// The contents of the shell's windows.
class ShellWindowContent {
public:
    virtual ~ShellWindowContent() = default;
    virtual QWidget* makeSettingsContent(AppState& appState, AppSettings& appSettings) = 0;
    // For the window ids "trace-dashboard" and "invariant-dashboard".
    virtual QWidget* makeDashboardContent(const QString& windowID, AppSettings& appSettings) = 0;
};

struct ShellServices {
    AgentControlStopping* agentControl = nullptr;
    PendingSessionWrite* sessionWrite = nullptr;
    NotificationResponseState* notificationResponses = nullptr;
    AuxiliaryWindowCheck* auxiliaryWindows = nullptr;
    ShellWindowContent* windowContent = nullptr;
    // Every pane's terminal output: quitting stops parsing it at once.
    TerminalOutputScheduler* terminalOutput = nullptr;
    // Activation requests; the real window system's when unset.
    WindowActivation::WindowSystem* windowSystem = nullptr;
};

} // namespace zenquil
