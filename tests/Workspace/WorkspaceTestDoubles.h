#pragma once

#include "Workspace/AppState.h"
#include "Workspace/Pane.h"
#include "Workspace/PaneRelaunchSupport.h"
#include "Workspace/PaneStatusMonitor.h"
#include "Workspace/Tab.h"
#include "Workspace/WorkspaceServices.h"
#include "Platform/Terminal/TerminalController.h"
#include "Platform/Terminal/TerminalSession.h"
#include "Platform/Tracing/TracingService.h"
#include "Support/Uuid.h"

#include <QList>
#include <QMetaMethod>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace zenquil::testing {

// Every call as one line, e.g. "removeDelivered <pane id>".
class RecordingNotifications final : public SystemNotificationCoordinator {
public:
    // One list for all methods, so the order between different kinds of calls can be checked too.
    QStringList calls;

    // Keeps the pane ID and reason; the names, the tab and the source are left out, so tests can't
    // tell calls apart by those.
    void postPaneAttentionIfNeeded(const QUuid& paneID, const QString&, const QUuid&, const QString&,
                                   const QString& reason, PaneAttentionEvent::Source) override
    {
        calls << QStringLiteral("postAttention ") + Uuid::format(paneID) + QStringLiteral(" ") + reason;
    }
    void postPRMergedBannerIfNeeded(const QUuid& paneID, const QString&, const QUuid&, const QString&, qint64,
                                    const QString&) override
    {
        calls << QStringLiteral("postMerged ") + Uuid::format(paneID);
    }
    void postPRClosedBannerIfNeeded(const QUuid& paneID, const QString&, const QUuid&, const QString&, qint64,
                                    const QString&) override
    {
        calls << QStringLiteral("postClosed ") + Uuid::format(paneID);
    }
    void removeDeliveredNotifications(const QUuid& paneID) override
    {
        calls << QStringLiteral("removeDelivered ") + Uuid::format(paneID);
    }
    void forgetOutstandingAttention(const QUuid& paneID) override
    {
        calls << QStringLiteral("forgetOutstanding ") + Uuid::format(paneID);
    }
    void forgetPane(const QUuid& paneID) override { calls << QStringLiteral("forgetPane ") + Uuid::format(paneID); }
};

class RecordingCredentials final : public AgentControlCredentialRevoker {
public:
    // Holds one entry for each call, in order, so revoking the same pane twice shows up as two
    // entries. The other arguments are not kept.
    QList<QUuid> revoked;
    void revoke(const QUuid& paneID, const std::optional<QString>&, const std::optional<QUuid>&,
                const std::optional<QString>&) override
    {
        revoked << paneID;
    }
};

// Counts saves and keeps the notification list each save saw.
class RecordingSessionSaver final : public WorkspaceSessionSaver {
public:
    QList<QList<PaneNotification>> savedNotifications;
    // Derived from the list, so the count can't drift from the recorded contents.
    int saves() const { return int(savedNotifications.size()); }
    void save(const AppState& appState) override { savedNotifications << appState.notifications(); }
    // Recorded as saves too; counted apart.
    int soonSaves = 0;
    // Goes through save, so it raises both counts: one save and one saveSoon give saves() 2 and
    // soonSaves 1. Nothing is delayed here.
    void saveSoon(const AppState& appState) override
    {
        ++soonSaves;
        save(appState);
    }
};

// Records each switch of a monitor's attention watcher.
class FakeCursorWatcher final {
public:
    // Keeps repeated values as well, so switching on twice gives two entries.
    QList<bool> configured;
    void configureAttentionWatcher(bool enabled) { configured << enabled; }
};

// A monitor that writes "<label> start" / "<label> stop" into a shared log.
class FakeStatusMonitor final : public PaneStatusMonitor {
public:
    // The log is written without a null check and must be given. The watcher may be null, and
    // attention switches are then ignored.
    FakeStatusMonitor(QString label, std::shared_ptr<QStringList> log, Harness harness = Harness::Claude,
                      std::shared_ptr<FakeCursorWatcher> cursor = nullptr)
        : label_(std::move(label))
        , log_(std::move(log))
        , harness_(harness)
        , cursor_(std::move(cursor))
    {
    }
    // Also tells which events still had listeners when the monitor went away.
    ~FakeStatusMonitor() override
    {
        // The connections can still be seen here because QObject drops them in its own destructor,
        // which runs after this body. A monitor "a" with a listener on toolEvent alone logs "a
        // destroyed [toolEvent]", and one with no listeners logs "a destroyed []".
        const std::pair<const char*, QMetaMethod> events[] = {
            {"toolEvent", QMetaMethod::fromSignal(&PaneStatusMonitor::toolEvent)},
            {"prMerged", QMetaMethod::fromSignal(&PaneStatusMonitor::prMerged)},
            {"prClosed", QMetaMethod::fromSignal(&PaneStatusMonitor::prClosed)},
            {"prReopened", QMetaMethod::fromSignal(&PaneStatusMonitor::prReopened)},
        };
        QStringList heard;
        for (const auto& [name, signal] : events) {
            // isSignalConnected is a protected member of QObject, so this check has to be made
            // from inside the monitor.
            if (isSignalConnected(signal))
                heard << QString::fromLatin1(name);
        }
        *log_ << label_ + QStringLiteral(" destroyed [") + heard.join(QLatin1Char(',')) + QStringLiteral("]");
    }

    Harness harness() const override { return harness_; }
    void start() override { *log_ << label_ + QStringLiteral(" start"); }
    void stop() override { *log_ << label_ + QStringLiteral(" stop"); }
    void configureAttentionWatcher(bool enabled) override
    {
        if (cursor_)
            cursor_->configureAttentionWatcher(enabled);
    }

private:
    QString label_;
    // Shared ownership keeps the log alive for the destructor's last line, even if the test has
    // let go of it.
    std::shared_ptr<QStringList> log_;
    Harness harness_;
    std::shared_ptr<FakeCursorWatcher> cursor_;
};

// Installs recording services and captures trace events for the life of a test; restores the
// previous services afterwards.
class ScopedWorkspaceDoubles {
public:
    // The override is built from the three recorders, so they must be initialized before it.
    // Services not named here, such as relaunch and the monitors, stay as they were.
    ScopedWorkspaceDoubles()
        : notifications(std::make_shared<RecordingNotifications>())
        , credentials(std::make_shared<RecordingCredentials>())
        , sessionSaver(std::make_shared<RecordingSessionSaver>())
        , services_(WorkspaceServices::Set{.notifications = notifications,
                                           .credentials = credentials,
                                           .sessionSaver = sessionSaver})
    {
        TracingService::shared().setTestCaptureEnabled(true);
        // Clears events left by earlier tests, so that events() starts empty.
        TracingService::shared().setRecordedEventsForTesting({});
    }
    ~ScopedWorkspaceDoubles()
    {
        // This body runs before the members are destroyed, so capture is already off when the
        // override puts the earlier services back.
        TracingService::shared().setTestCaptureEnabled(false);
        TracingService::shared().setRecordedEventsForTesting({});
    }
    // A copy would hold a second override and restore the services a second time.
    ScopedWorkspaceDoubles(const ScopedWorkspaceDoubles&) = delete;
    ScopedWorkspaceDoubles& operator=(const ScopedWorkspaceDoubles&) = delete;

    QList<TracingService::RecordedEvent> events() const { return TracingService::shared().recordedEventsForTesting(); }
    // Lets a test drop the events of its preparation and check just the step that follows. It can
    // be const because the events live in the tracing service.
    void clearEvents() const { TracingService::shared().setRecordedEventsForTesting({}); }

    const std::shared_ptr<RecordingNotifications> notifications;
    const std::shared_ptr<RecordingCredentials> credentials;
    const std::shared_ptr<RecordingSessionSaver> sessionSaver;

private:
    // Must stay the last member: members are initialized in declaration order and destroyed in
    // reverse, so the recorders exist before they are installed and the earlier services return
    // before the recorders are released.
    WorkspaceServices::ScopedOverride services_;
};

// A relaunch layer that starts nothing: each pane creation and tool relaunch becomes one
// line, "addPane <tab> <name> <harness> <folder>" ("-" for the tab's folder) or
// "launch <pane> <folder> <args>". A created pane is appended without a terminal; a relaunched
// tool gets an empty one, and a restart keeps the command as it is.
class RecordingPaneRelaunchSupport final : public PaneRelaunchSupport {
public:
    QStringList calls;

    // Returns false and leaves the pane untouched when it has no terminal. Otherwise the pending
    // values move to a new controller that replaces the old one; unlike a tool relaunch, this adds
    // no line to calls.
    bool restart(Tab&, Pane& pane, AppSettings*) override
    {
        const std::shared_ptr<TerminalController> current = pane.terminalController();
        if (!current)
            return false;
        auto next = std::make_shared<TerminalController>();
        // Everything the next start depends on is copied before the old session ends: directory,
        // shell, environment and command.
        next->setPendingDirectory(current->pendingDirectory());
        next->setPendingShell(current->pendingShell());
        next->setPendingEnvironment(current->pendingEnvironment());
        next->setPendingCommandArgs(current->pendingCommandArgs());
        // A controller that was never started has no session to end.
        if (TerminalSession* session = current->session())
            session->terminate();
        pane.installTerminalController(next);
        return true;
    }
    // Builds the controller and returns it without installing it on the pane, so that step is left
    // to the caller. The command is left unset, which keeps a tool from being started.
    std::shared_ptr<TerminalController> relaunchTool(Tab&, Pane& pane, const PaneToolRelaunch& relaunch) override
    {
        // The three-argument form of arg fills the places in one pass, so a "%2" inside a pane
        // name stays text. Pane "P" in "/w" with "--model" and "opus" gives "launch P /w --model
        // opus".
        calls << QStringLiteral("launch %1 %2 %3")
                     .arg(pane.name(), relaunch.workingDirectory, relaunch.extraArgs.join(QLatin1Char(' ')));
        auto next = std::make_shared<TerminalController>();
        next->setPendingEnvironment(QStringList{});
        // A kept place decides the terminal's directory, while the line in calls shows the
        // requested folder. A test that cares about the difference has to look at the controller.
        next->setPendingDirectory(relaunch.keptPlace ? relaunch.keptPlace->directory
                                                     : std::optional<QString>(relaunch.workingDirectory));
        if (relaunch.keptPlace)
            next->setPendingShell(relaunch.keptPlace->shell);
        return next;
    }
    // Forgets the stored path and leaves the disk alone.
    void tearDownToolState(Pane& pane) override { pane.setCursorAgentControlPluginDirectory(std::nullopt); }
    void openShellInPane(Pane&) override {}
    // Does the work at once and returns the new pane, already in the tab.
    std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const PaneLaunchRequest& request) override
    {
        // The dash appears only in the log line; the pane itself keeps an empty folder. Pane "P"
        // without a folder in tab "T" gives "addPane T P", then the harness value and "-".
        calls << QStringLiteral("addPane %1 %2 %3 %4")
                     .arg(tab->name(), request.name, harnessRawValue(request.harness),
                          request.worktreeDirectory.value_or(QStringLiteral("-")));
        Pane::Creation creation;
        creation.id = Uuid::create();
        creation.name = request.name;
        creation.harness = request.harness;
        creation.worktreeDirectory = request.worktreeDirectory;
        creation.tab = tab;
        std::shared_ptr<Pane> pane = Pane::create(creation);
        tab->appendPane(pane);
        return pane;
    }
};

// Installs a RecordingPaneRelaunchSupport for its lifetime and puts the previous one back.
class ScopedPaneRelaunchSupport {
public:
    // Names relaunch alone, so it can be combined with ScopedWorkspaceDoubles, which leaves that
    // service as it is.
    ScopedPaneRelaunchSupport()
        : support(std::make_shared<RecordingPaneRelaunchSupport>())
        , services_(WorkspaceServices::Set{.relaunch = support})
    {
    }
    ScopedPaneRelaunchSupport(const ScopedPaneRelaunchSupport&) = delete;
    ScopedPaneRelaunchSupport& operator=(const ScopedPaneRelaunchSupport&) = delete;

    const std::shared_ptr<RecordingPaneRelaunchSupport> support;

private:
    // Declared after the recorder for the same reason as in ScopedWorkspaceDoubles: it is built
    // from it and must end first.
    WorkspaceServices::ScopedOverride services_;
};

// Builders for workspaces in tests.
inline std::shared_ptr<Tab> makeTab(const QString& name, const QString& directory = QStringLiteral("/src/app"))
{
    // Each tab gets a new ID, so two tabs with the same name remain distinct.
    return Tab::create(Uuid::create(), name, directory);
}

// The managed flag and terminal controller are left for the test to set. Without a worktree
// folder, the pane belongs to the tab's own folder.
inline std::shared_ptr<Pane> addPane(const std::shared_ptr<Tab>& tab, const QString& name,
                                     Harness harness = Harness::Claude,
                                     std::optional<QString> worktreeDirectory = std::nullopt)
{
    Pane::Creation creation;
    creation.id = Uuid::create();
    creation.name = name;
    creation.harness = harness;
    creation.worktreeDirectory = std::move(worktreeDirectory);
    creation.tab = tab;
    std::shared_ptr<Pane> pane = Pane::create(creation);
    // Creation stores the tab on the pane, but the tab lists the pane only after this call; both
    // directions are needed.
    tab->appendPane(pane);
    return pane;
}

} // namespace zenquil::testing
